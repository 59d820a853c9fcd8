// A sample sink that keeps the trajectory's columns in memory: one row of
// TrajectoryColumns::count() doubles per sample, rows contiguous, the same
// values the trajectory file prints.  It grows its own array, or fills a
// caller's buffer of known size (no copy to hand the values over).
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "output/SampleSink.h"
#include "output/TrajectoryColumns.h"

class TrajectoryTable : public SampleSink {
public:
    explicit TrajectoryTable(const TrajectoryColumns& columns) : columns_(columns) {}
    // Fills buffer, room for capacityRows rows; a row beyond them raises
    // LtException and nothing is written outside the buffer.
    TrajectoryTable(const TrajectoryColumns& columns, double* buffer, std::size_t capacityRows)
        : columns_(columns), buffer_(buffer), capacityRows_(capacityRows) {}

    // Raises what the element conversion raises (the propagation then fails).
    void addSample(double s, const double* y, double throttle1, double throttle2) override;

    const TrajectoryColumns& columns() const { return columns_; }
    std::size_t rows() const { return rows_; }
    // Row-major: value (row r, column c) at r * columns().count() + c.  Only
    // for a table that grows its own array.
    const std::vector<double>& values() const { return values_; }
    // Hands the values over (the table is left empty).
    std::vector<double> takeValues() {
        rows_ = 0;
        return std::move(values_);
    }

private:
    TrajectoryColumns columns_;
    std::vector<double> values_;
    double* buffer_ = nullptr;
    std::size_t capacityRows_ = 0;
    std::size_t rows_ = 0;
};
