#include "output/TrajectoryTable.h"

void TrajectoryTable::addSample(double, const double* y, double throttle1, double) {
    double row[24];
    columns_.compute(y, throttle1, row);
    values_.insert(values_.end(), row, row + columns_.count());
    ++rows_;
}
