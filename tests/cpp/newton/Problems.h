// Classic nonlinear systems with known roots used by the solver tests.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "NewtonTestUtil.h"

namespace newton_test {

struct TestSystem {
    std::string name;
    int n;
    std::vector<double> start;
    std::vector<double> root;  // empty when only the residual is checked
    Fcn f;
    Jac j;  // full storage
};

// Rosenbrock: F1 = 10 (x2 - x1^2), F2 = 1 - x1; root (1, 1).
inline TestSystem rosenbrock() {
    return {"Rosenbrock", 2, {-1.2, 1.0}, {1.0, 1.0},
            [](int, const double* x, double* f) {
                f[0] = 10.0 * (x[1] - x[0] * x[0]);
                f[1] = 1.0 - x[0];
                return 0;
            },
            [](int, int ld, const double* x, double* a) {
                a[0] = -20.0 * x[0];
                a[1] = 10.0;
                a[ld + 0] = -1.0;
                a[ld + 1] = 0.0;
                return 0;
            }};
}

// Powell's badly scaled system: F1 = 1e4 x1 x2 - 1, F2 = exp(-x1) + exp(-x2) - 1.0001.
inline TestSystem powellBadlyScaled() {
    return {"PowellBadlyScaled", 2, {0.0, 1.0}, {1.098159329699759e-05, 9.106146739866789},
            [](int, const double* x, double* f) {
                f[0] = 1e4 * x[0] * x[1] - 1.0;
                f[1] = std::exp(-x[0]) + std::exp(-x[1]) - 1.0001;
                return 0;
            },
            [](int, int ld, const double* x, double* a) {
                a[0] = 1e4 * x[1];
                a[1] = 1e4 * x[0];
                a[ld + 0] = -std::exp(-x[0]);
                a[ld + 1] = -std::exp(-x[1]);
                return 0;
            }};
}

// Broyden tridiagonal: F_i = (3 - 2 x_i) x_i - x_{i-1} - 2 x_{i+1} + 1.
inline void broydenTridiagonalF(int n, const double* x, double* f) {
    for (int i = 0; i < n; ++i) {
        const double xm = i > 0 ? x[i - 1] : 0.0;
        const double xp = i < n - 1 ? x[i + 1] : 0.0;
        f[i] = (3.0 - 2.0 * x[i]) * x[i] - xm - 2.0 * xp + 1.0;
    }
}

inline TestSystem broydenTridiagonal(int n) {
    return {"BroydenTridiagonal", n, std::vector<double>(n, -1.0), {},
            [](int n, const double* x, double* f) {
                broydenTridiagonalF(n, x, f);
                return 0;
            },
            [](int n, int ld, const double* x, double* a) {
                for (int i = 0; i < n; ++i) {
                    for (int j = 0; j < n; ++j) a[i * ld + j] = 0.0;
                    a[i * ld + i] = 3.0 - 4.0 * x[i];
                    if (i > 0) a[i * ld + i - 1] = -1.0;
                    if (i < n - 1) a[i * ld + i + 1] = -2.0;
                }
                return 0;
            }};
}

// Band Jacobian of the Broyden tridiagonal system (ml = mu = 1): element
// (i, j) at (ml + mu + i - j) + j*ld.
inline int broydenTridiagonalBandJac(int n, int ld, const double* x, double* a) {
    const int ml = 1, mu = 1;
    auto at = [&](int i, int j) -> double& { return a[(ml + mu + i - j) + j * ld]; };
    for (int i = 0; i < n; ++i) {
        at(i, i) = 3.0 - 4.0 * x[i];
        if (i > 0) at(i, i - 1) = -1.0;
        if (i < n - 1) at(i, i + 1) = -2.0;
    }
    return 0;
}

// Helical valley (Fletcher-Powell): root (1, 0, 0).
inline TestSystem helicalValley() {
    return {"HelicalValley", 3, {-1.0, 0.0, 0.0}, {1.0, 0.0, 0.0},
            [](int, const double* x, double* f) {
                const double pi = 3.14159265358979323846;
                double th = std::atan(x[1] / x[0]) / (2.0 * pi);
                if (x[0] < 0.0) th += 0.5;
                f[0] = 10.0 * (x[2] - 10.0 * th);
                f[1] = 10.0 * (std::sqrt(x[0] * x[0] + x[1] * x[1]) - 1.0);
                f[2] = x[2];
                return 0;
            },
            nullptr};
}

}  // namespace newton_test
