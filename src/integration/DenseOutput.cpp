/*
 * Evaluates a stored step interpolant for all dense components at once, using the same nested form
 * in s and 1 - s as rk::interpolate, so both give the same values.
 */
#include "integration/DenseOutput.h"

void DenseOutputSnapshot::evaluate(double x, double* out) const {
    // The arithmetic of rk::interpolate, with the order tested once.
    const double s = (x - xold) / h;
    const double s1 = 1.0 - s;
    const double* r1 = coefficients[0].data();
    const double* r2 = coefficients[1].data();
    const double* r3 = coefficients[2].data();
    const double* r4 = coefficients[3].data();
    const double* r5 = coefficients[4].data();
    if (order == 8) {
        const double* r6 = coefficients[5].data();
        const double* r7 = coefficients[6].data();
        const double* r8 = coefficients[7].data();
        for (unsigned j = 0; j < count; ++j) {
            const double last = r5[j] + s * (r6[j] + s1 * (r7[j] + s * r8[j]));
            // At s = 0 this gives r1, and at s = 1, where s1 = 0, it gives r1 + r2; the other
            // arrays only shape the curve in between.
            out[j] = r1[j] + s * (r2[j] + s1 * (r3[j] + s * (r4[j] + s1 * last)));
        }
        return;
    }
    for (unsigned j = 0; j < count; ++j)
        out[j] = r1[j] + s * (r2[j] + s1 * (r3[j] + s * (r4[j] + s1 * r5[j])));
}
