/*
 * Turns each sample into one row of column values and stores it, either in the caller's fixed
 * buffer or appended to the table's own growing array.
 */
#include "output/TrajectoryTable.h"

#include "records/LtProblem.h"

void TrajectoryTable::addSample(double, const double* y, double throttle1, double) {
    double row[24];
    columns_.compute(y, throttle1, row);
    const int n = columns_.count();
    if (buffer_) {
        if (rows_ >= capacityRows_)
            throw LtException("*** More trajectory samples than the buffer holds in TrajectoryTable\n");
        double* out = buffer_ + rows_ * static_cast<std::size_t>(n);
        for (int k = 0; k < n; ++k) out[k] = row[k];
    } else {
        values_.insert(values_.end(), row, row + n);
    }
    ++rows_;
}
