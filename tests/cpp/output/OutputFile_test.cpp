// Output files that replace their target only when complete: a failure leaves
// the old file, links stay links, devices and FIFOs are written in place.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "output/OutputFile.h"

namespace {

// A fresh, empty directory for one test.
class Dir {
public:
    // The name, the test's name and the process id together keep concurrent test programs out of
    // each other's directories; clear() runs first so leftovers of an earlier run with the same id
    // cannot make mkdir fail or show up in names().
    explicit Dir(const std::string& name) {
        path_ = testing::TempDir() + "outputfile_" + name + "_" + std::to_string(::getpid());
        clear();
        ::mkdir(path_.c_str(), 0755);
    }
    ~Dir() { clear(); }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }
    // The names in the directory, sorted.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        // readdir also reports "." and "..", which are dropped, and its order is unspecified, so
        // the list is sorted to compare equal to literal vectors.
        if (DIR* d = ::opendir(path_.c_str())) {
            while (const dirent* e = ::readdir(d)) {
                const std::string n = e->d_name;
                if (n != "." && n != "..") out.push_back(n);
            }
            ::closedir(d);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    // unlink removes files, FIFOs and links without following them, so a link into another Dir
    // leaves its target alone; when unlink fails the entry is tried as an empty subdirectory, then
    // the directory itself goes.
    void clear() {
        for (const std::string& n : names()) {
            const std::string p = path_ + "/" + n;
            if (::unlink(p.c_str()) != 0) ::rmdir(p.c_str());
        }
        ::rmdir(path_.c_str());
    }
    std::string path_;
};

// An unopened path gives an empty string, since nothing is inserted from the empty buffer.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The temporary stream is flushed and closed at the end of the statement, so the file is complete
// before the next line runs.
void put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// fputs's own result is ignored: a failed write can only show in commit()'s result, which is what
// the /dev/full test relies on.
bool writeAll(OutputFile& f, const std::string& text) {
    std::fputs(text.c_str(), f.stream());
    return f.commit();
}

// 0 on failure makes every S_IS test false for a missing path; stat follows links, unlike lstat in
// isLink.
mode_t modeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode : 0;
}

bool isLink(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

}  // namespace

TEST(OutputFile, ANewFileAppearsOnlyWhenCommitted) {
    Dir dir("new");
    OutputFile f;
    ASSERT_TRUE(f.open(dir / "out.txt")) << f.error();
    EXPECT_FALSE(f.inPlace());
    std::fputs("text\n", f.stream());
    // Until the commit only the temporary file exists, beside the target.
    ASSERT_EQ(dir.names().size(), 1u);
    // rfind with position 0 checks only that the name starts with ".out.txt.".
    EXPECT_EQ(dir.names()[0].rfind(".out.txt.", 0), 0u) << dir.names()[0];
    EXPECT_TRUE(f.commit()) << f.error();
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.txt"});
    EXPECT_EQ(slurp(dir / "out.txt"), "text\n");
    EXPECT_EQ(f.error(), "");
    // Permissions as fopen gives them: 0666 less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // umask can only be read by setting it, hence the set-and-restore above; with a mask of 022
    // the expected mode is 0644.
    EXPECT_EQ(modeOf(dir / "out.txt") & 0777, 0666 & ~mask);
}

TEST(OutputFile, ADiscardedFileLeavesTheOldOneAndNoTemporary) {
    Dir dir("discard");
    put(dir / "out.txt", "old\n");
    {
        OutputFile f;
        ASSERT_TRUE(f.open(dir / "out.txt"));
        std::fputs("half of a new", f.stream());
        f.discard();
    }
    {
        // Leaving the scope runs the destructor, which must drop the temporary just as discard()
        // does.
        OutputFile f;  // dropped without a commit: the same
        ASSERT_TRUE(f.open(dir / "out.txt"));
        std::fputs("half of a new", f.stream());
    }
    EXPECT_EQ(slurp(dir / "out.txt"), "old\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.txt"});
}

TEST(OutputFile, AReplacedFileKeepsItsPermissions) {
    Dir dir("mode");
    put(dir / "out.txt", "old\n");
    ::chmod((dir / "out.txt").c_str(), 0640);
    OutputFile f;
    ASSERT_TRUE(f.open(dir / "out.txt"));
    EXPECT_TRUE(writeAll(f, "new\n"));
    EXPECT_EQ(slurp(dir / "out.txt"), "new\n");
    // The 07777 mask also covers the setuid, setgid and sticky bits, so the replacement must add
    // none of them.
    EXPECT_EQ(modeOf(dir / "out.txt") & 07777, 0640u);
}

TEST(OutputFile, ThroughALinkTheTargetIsReplacedAndTheLinkStays) {
    Dir dir("link");
    Dir other("link_target");
    put(other / "real.txt", "old\n");
    // a relative link to a link in another directory, then an absolute one
    ASSERT_EQ(::symlink((other / "real.txt").c_str(), (other / "hop").c_str()), 0);
    ASSERT_EQ(::symlink("hop", (other / "relative").c_str()), 0);
    // The chain runs link.txt to other/relative to "hop", which resolves against other's
    // directory, not against dir or the working directory, and then to real.txt.
    ASSERT_EQ(::symlink((other / "relative").c_str(), (dir / "link.txt").c_str()), 0);
    OutputFile f;
    ASSERT_TRUE(f.open(dir / "link.txt")) << f.error();
    EXPECT_TRUE(writeAll(f, "new\n")) << f.error();
    EXPECT_TRUE(isLink(dir / "link.txt"));
    EXPECT_TRUE(isLink(other / "hop"));
    EXPECT_EQ(slurp(other / "real.txt"), "new\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"link.txt"});
    EXPECT_EQ(other.names(), (std::vector<std::string>{"hop", "real.txt", "relative"}));

    // A link to a file that does not exist yet creates that file.
    ASSERT_EQ(::symlink((other / "later.txt").c_str(), (dir / "dangling").c_str()), 0);
    // The same object is opened again after a commit.
    ASSERT_TRUE(f.open(dir / "dangling")) << f.error();
    EXPECT_TRUE(writeAll(f, "created\n"));
    EXPECT_TRUE(isLink(dir / "dangling"));
    EXPECT_EQ(slurp(other / "later.txt"), "created\n");

    // A loop of links is refused.
    ASSERT_EQ(::symlink("loop_b", (dir / "loop_a").c_str()), 0);
    ASSERT_EQ(::symlink("loop_a", (dir / "loop_b").c_str()), 0);
    EXPECT_FALSE(f.open(dir / "loop_a"));
    EXPECT_EQ(f.error(), "could not be opened (Too many levels of symbolic links)");
}

TEST(OutputFile, AFifoIsWrittenInPlaceNeverReplaced) {
    Dir dir("fifo");
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for writing blocks until a reader opens it, so the reader must run on its own
    // thread; slurp returns once the writer closes at commit.
    std::thread reader([&] { received = slurp(fifo); });
    OutputFile f;
    ASSERT_TRUE(f.open(fifo)) << f.error();
    EXPECT_TRUE(f.inPlace());
    EXPECT_TRUE(writeAll(f, "through the pipe\n"));
    reader.join();
    EXPECT_EQ(received, "through the pipe\n");
    EXPECT_TRUE(S_ISFIFO(modeOf(fifo)));
    EXPECT_EQ(dir.names(), std::vector<std::string>{"pipe"});
}

TEST(OutputFile, PathsThatCannotBeWritten) {
    Dir dir("refused");
    OutputFile f;
    struct Case {
        std::string path;
        const char* error;
    } cases[] = {
        {dir / "missing/out.txt", "could not be opened (No such file or directory)"},
        {dir.path(), "could not be opened (Is a directory)"},
        {dir / std::string(300, 'x'), "could not be opened (File name too long)"},
        {"", "could not be opened (No such file or directory)"},
    };
    for (const Case& k : cases) {
        EXPECT_FALSE(f.open(k.path)) << k.path;
        EXPECT_EQ(f.error(), k.error) << k.path;
        EXPECT_FALSE(f.isOpen());
        // A failed open leaves nothing to commit, so commit() returns false.
        EXPECT_FALSE(f.commit());
    }
    EXPECT_TRUE(dir.names().empty());
    // The longest name a directory takes still gets its temporary file.
    ASSERT_TRUE(f.open(dir / std::string(255, 'y'))) << f.error();
    EXPECT_TRUE(writeAll(f, "long\n"));
    EXPECT_EQ(dir.names(), std::vector<std::string>{std::string(255, 'y')});
}

TEST(OutputFile, AFullDeviceFailsAtTheCommitAndStaysADevice) {
    // Writes to /dev/full fail with ENOSPC; buffered output reaches the device only when commit
    // flushes it.
    if (!S_ISCHR(modeOf("/dev/full"))) GTEST_SKIP() << "no /dev/full";
    OutputFile f;
    ASSERT_TRUE(f.open("/dev/full"));
    EXPECT_TRUE(f.inPlace());
    EXPECT_EQ(f.temporaryPath(), "");
    EXPECT_FALSE(writeAll(f, "lost\n"));
    EXPECT_EQ(f.error(), "writing the file failed");
    EXPECT_TRUE(S_ISCHR(modeOf("/dev/full")));
}

TEST(OutputFile, TwoWritersOfOneTargetNeitherMixNorLeaveTemporaries) {
    Dir dir("two");
    OutputFile a, b;
    ASSERT_TRUE(a.open(dir / "out.txt"));
    ASSERT_TRUE(b.open(dir / "out.txt"));
    EXPECT_NE(a.temporaryPath(), b.temporaryPath());
    std::fputs("from a\n", a.stream());
    std::fputs("from b\n", b.stream());
    EXPECT_TRUE(b.commit());
    // b renames first and a last, so a's text is what stays; both temporaries are gone by then.
    EXPECT_TRUE(a.commit());
    EXPECT_EQ(slurp(dir / "out.txt"), "from a\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out.txt"});
}
