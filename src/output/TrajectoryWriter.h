// The trajectory file, written as the propagation goes: a two-line header,
// one line per output sample (time, six elements in the chosen representation,
// mass, optionally the costates, the throttle and the thrust direction) and an
// end marker.  Memory stays bounded whatever the number of samples.  The file
// replaces its target only when it is complete (OutputFile): a propagation
// that fails leaves an existing file as it was.
#pragma once

#include <cstddef>
#include <cstdio>
#include <exception>
#include <string>

#include "output/OutputFile.h"
#include "output/SampleSink.h"
#include "output/TrajectoryColumns.h"

class TrajectoryWriter : public SampleSink {
public:
    explicit TrajectoryWriter(const TrajectoryColumns& columns);
    // Discards a file still open: its target is left as it was.
    ~TrajectoryWriter() override = default;
    TrajectoryWriter(const TrajectoryWriter&) = delete;
    TrajectoryWriter& operator=(const TrajectoryWriter&) = delete;

    // Opens the file (a temporary one beside the target, see OutputFile) and
    // writes the header.  False when the format has no file layout (nothing
    // is created; openError() is empty) or the file cannot be opened
    // (error() says why: "could not be opened (<reason>)").
    bool open(const std::string& path);
    // Why the last open or finish failed ("" after a success).
    const std::string& error() const { return file_.error(); }

    // Writes the sample's line.  After a write error nothing more is written;
    // an error of the element conversion is kept and raised by finish(), the
    // lines before it staying in the file.
    void addSample(double s, const double* y, double throttle1, double throttle2) override;
    bool accepting() const override { return file_.isOpen() && !writeError_ && !pending_; }

    // Writes the end marker, closes the file and moves it over its target.
    // True only when the file was opened and every write, the flush, the
    // close and the rename succeeded (otherwise the target is left as it
    // was).  Raises the kept conversion error, if any, after discarding the
    // file.
    bool finish();
    // For a propagation that failed: closes the file and drops it, so that
    // no incomplete trajectory replaces the target.
    void discard();

    std::size_t linesWritten() const { return lines_; }

private:
    void writeLine(const double* row);

    TrajectoryColumns columns_;
    OutputFile file_;
    bool writeError_ = false;
    std::exception_ptr pending_;
    std::size_t lines_ = 0;
    double row_[24];
};
