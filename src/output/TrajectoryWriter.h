// The trajectory file, written as the propagation goes: a two-line header,
// one line per output sample (time, six elements in the chosen representation,
// mass, optionally the costates, the throttle and the thrust direction) and an
// end marker.  Memory stays bounded whatever the number of samples.
#pragma once

#include <cstddef>
#include <cstdio>
#include <exception>
#include <string>

#include "output/SampleSink.h"
#include "output/TrajectoryColumns.h"

class TrajectoryWriter : public SampleSink {
public:
    explicit TrajectoryWriter(const TrajectoryColumns& columns);
    // Closes a file still open; nothing more is written to it.
    ~TrajectoryWriter() override;
    TrajectoryWriter(const TrajectoryWriter&) = delete;
    TrajectoryWriter& operator=(const TrajectoryWriter&) = delete;

    // Creates or truncates the file (mode "w") and writes the header.  False
    // when the format has no file layout (nothing is created) or the file
    // cannot be opened.
    bool open(const std::string& path);

    // Writes the sample's line.  After a write error nothing more is written;
    // an error of the element conversion is kept and raised by finish(), the
    // lines before it staying in the file.
    void addSample(double s, const double* y, double throttle1, double throttle2) override;
    bool accepting() const override { return file_ && !writeError_ && !pending_; }

    // Writes the end marker and closes the file.  True only when the file was
    // opened and every write, the flush and the close succeeded.  Raises the
    // kept conversion error, if any, after closing the file.
    bool finish();
    // For a propagation that failed: closes the file and removes it when it is
    // a regular file, so that no incomplete trajectory is left behind.
    void discard();

    std::size_t linesWritten() const { return lines_; }

private:
    void writeLine(const double* row);

    TrajectoryColumns columns_;
    std::FILE* file_ = nullptr;
    std::string path_;
    bool writeError_ = false;
    std::exception_ptr pending_;
    std::size_t lines_ = 0;
    double row_[24];
};
