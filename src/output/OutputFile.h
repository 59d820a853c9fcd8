// An output file that replaces its target only once it is complete: the text
// goes to a temporary file beside the target, which is renamed over the
// target on commit().  A run that fails leaves the old file as it was and no
// temporary file behind.
//
// Where the target is a symbolic link, the file the link finally names is
// replaced and the link stays.  A target that exists and is no regular file
// (a device such as /dev/null or /dev/full, a FIFO) is written where it is:
// renaming a regular file over it would remove the device.
#pragma once

#include <cstdio>
#include <string>

class OutputFile {
public:
    OutputFile() = default;
    // Discards a file that was not committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens the file for writing (discarding one still open).  False when it
    // cannot, with the reason in error(): "could not be opened (<why>)".  A
    // regular target that this process may not write is refused as fopen
    // would refuse it, not replaced.
    bool open(const std::string& path);

    // The stream to write to; null when not open.
    std::FILE* stream() const { return file_; }
    bool isOpen() const { return file_ != nullptr; }
    // True when the target is no regular file and is written in place.
    bool inPlace() const { return inPlace_; }

    // Flushes, closes and moves the file into place.  True when every write,
    // the flush, the close and the rename succeeded; otherwise the target is
    // left as it was (in place: holds what was written), the temporary file
    // is removed and error() is "writing the file failed" (or says why the
    // rename failed).
    bool commit();

    // Closes the file and removes the temporary one: the target is left as
    // it was.  (A target written in place keeps what was written.)
    void discard();

    // Why the last open or commit failed; empty after a success.
    const std::string& error() const { return error_; }

    // The temporary file being written ("" when none): for tests.
    const std::string& temporaryPath() const { return temporary_; }

private:
    std::FILE* file_ = nullptr;
    bool inPlace_ = false;
    std::string target_;     // the file to replace, links followed
    std::string temporary_;  // beside target_
    std::string error_;
};
