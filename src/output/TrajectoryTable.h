// A sample sink that keeps the trajectory's columns in memory: one row of
// TrajectoryColumns::count() doubles per sample, rows contiguous, the same
// values the trajectory file prints.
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

    // Raises what the element conversion raises (the propagation then fails).
    void addSample(double s, const double* y, double throttle1, double throttle2) override;

    const TrajectoryColumns& columns() const { return columns_; }
    std::size_t rows() const { return rows_; }
    // Row-major: value (row r, column c) at r * columns().count() + c.
    const std::vector<double>& values() const { return values_; }
    // Hands the values over (the table is left empty).
    std::vector<double> takeValues() {
        rows_ = 0;
        return std::move(values_);
    }

private:
    TrajectoryColumns columns_;
    std::vector<double> values_;
    std::size_t rows_ = 0;
};
