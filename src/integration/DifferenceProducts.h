// Jacobian-vector products of an ODE system by forward differences of its
// derivatives, for a system without exact ones (and for the variational
// integrations where differences of a fast right-hand side cost less than
// differentiating it).  Header only: the layers above the integrators use it
// without linking them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <exception>
#include <new>
#include <vector>

#include "integration/OdeSystem.h"

// Jacobian-vector products by forward differences of the system's
// derivatives, for a system without exact ones: column j of jv is
// (f(x, y + h_j v_j) - f(x, y)) / h_j, with f = f(x, y) given and h_j such
// that no entry of y moves by more than `relativeStep` of max(1, |y_i|).
// About relativeStep of the product exactly (the rounding of f stays below
// 1e-9 of it); one evaluation of f per column.  False when f cannot be
// evaluated at a shifted point (its exception is caught).
inline bool DifferenceJacobianProducts(OdeSystem& system, double x, const double* y,
                                       const double* f, int count, const double* v, double* jv,
                                       double relativeStep = 1e-7) {
    const int n = system.dimension();
    constexpr int kMaxStack = 64;
    double stackShifted[kMaxStack], stackValues[kMaxStack];
    std::vector<double> heap;
    double* shifted = stackShifted;
    double* values = stackValues;
    if (n > kMaxStack) {
        heap.resize(2 * static_cast<std::size_t>(n));
        shifted = heap.data();
        values = heap.data() + n;
    }
    for (int j = 0; j < count; ++j) {
        const double* c = v + static_cast<std::size_t>(j) * n;
        double* out = jv + static_cast<std::size_t>(j) * n;
        double size = 0.0;
        for (int i = 0; i < n; ++i) {
            const double r = std::fabs(c[i]) / std::max(1.0, std::fabs(y[i]));
            size = r > size ? r : size;
        }
        if (!std::isfinite(size)) return false;
        if (size == 0.0) {
            for (int i = 0; i < n; ++i) out[i] = 0.0;
            continue;
        }
        const double h = relativeStep / size;
        for (int i = 0; i < n; ++i) shifted[i] = y[i] + h * c[i];
        try {
            system.derivatives(x, shifted, values);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception&) {
            return false;
        }
        for (int i = 0; i < n; ++i) out[i] = (values[i] - f[i]) / h;
    }
    return true;
}

