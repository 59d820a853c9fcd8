#include "output/OutputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <vector>

namespace {

// Links followed at most, as the system does before it gives up (ELOOP).
constexpr int MAX_LINKS = 40;
// The part of the target's name kept in the temporary file's name, so that
// the temporary name fits wherever the target's does.
constexpr std::size_t NAME_PART = 64;

std::atomic<unsigned> temporaryCounter{0};

std::string reason(int code) {
    return "could not be opened (" + std::error_code(code, std::generic_category()).message() +
           ")";
}

// The directory part of a path ("" for a bare name, "/" for the root).
std::string directoryOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return "";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path finally names: symbolic links followed one by one (a
// relative link is read from the link's own directory).  A name that does
// not exist, or a link to one, is that name.  False, with errno, for a loop
// of links.
bool followLinks(const std::string& path, std::string& target) {
    target = path;
    for (int hops = 0; hops <= MAX_LINKS; ++hops) {
        struct stat st;
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        std::vector<char> text(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 4096);
        const ssize_t n = ::readlink(target.c_str(), text.data(), text.size());
        if (n < 0) return true;  // let the open say what is wrong
        const std::string link(text.data(), static_cast<std::size_t>(n));
        if (!link.empty() && link[0] == '/') {
            target = link;
        } else {
            const std::string dir = directoryOf(target);
            target = dir.empty() ? link : (dir == "/" ? "/" : dir + "/") + link;
        }
    }
    errno = ELOOP;
    return false;
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& path) {
    discard();
    error_.clear();
    inPlace_ = false;
    if (path.empty()) {
        error_ = reason(ENOENT);
        return false;
    }
    if (!followLinks(path, target_)) {
        error_ = reason(errno);
        return false;
    }

    struct stat st;
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        // A name too long, a path through a file, a directory that may not
        // be searched: the name cannot be written whatever the temporary.
        error_ = reason(errno);
        return false;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        // A device, a FIFO, a directory: written (or refused) where it is.
        inPlace_ = true;
        file_ = std::fopen(path.c_str(), "w");
        if (!file_) error_ = reason(errno);
        return file_ != nullptr;
    }
    // A file this process may not write is not replaced behind its back.
    if (exists && ::access(target_.c_str(), W_OK) != 0) {
        error_ = reason(errno);
        return false;
    }

    const std::string dir = directoryOf(target_);
    const std::string prefix =
        (dir.empty() ? "" : (dir == "/" ? "/" : dir + "/")) + "." +
        nameOf(target_).substr(0, NAME_PART) + "." + std::to_string(::getpid()) + ".";
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; ++tries) {
        temporary_ = prefix + std::to_string(temporaryCounter.fetch_add(1)) + ".tmp";
        // 0666 less the umask, as fopen creates a file.
        fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        error_ = reason(errno);
        temporary_.clear();
        return false;
    }
    if (exists) {
        // The new file takes the old one's permissions (and, where this
        // process may, its owner).
        (void)::fchmod(fd, st.st_mode & 07777);
        if (::geteuid() == 0) (void)::fchown(fd, st.st_uid, st.st_gid);
    }
    file_ = ::fdopen(fd, "w");
    if (!file_) {
        error_ = reason(errno);
        ::close(fd);
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    return true;
}

bool OutputFile::commit() {
    if (!file_) return false;
    bool written = std::fflush(file_) == 0 && !std::ferror(file_);
    // On disk before the rename, so that a crash leaves the old file or the
    // new one, never an empty one.
    if (written && !inPlace_ && ::fsync(::fileno(file_)) != 0) written = false;
    if (std::fclose(file_) != 0) written = false;
    file_ = nullptr;
    if (!written) {
        error_ = "writing the file failed";
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    if (!inPlace_ && std::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = "could not be renamed over the old file (" +
                 std::error_code(errno, std::generic_category()).message() + ")";
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    temporary_.clear();
    error_.clear();
    return true;
}

void OutputFile::discard() {
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}
