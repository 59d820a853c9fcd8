// A DOPRI5 whose right-hand side and callback are given as functions.
#pragma once

#include <functional>

#include "integration/DOPRI5.h"

// Lets tests pass the right-hand side and callback as lambdas instead of overriding DOPRI5's
// virtual hooks.
class OdeIntegrator : public DOPRI5 {
public:
    using Rhs = std::function<void(double, const double*, double*)>;
    using Output = std::function<int(int, double, double, const double*)>;

    OdeIntegrator(unsigned n, Rhs f, Output out = nullptr)
        : DOPRI5(n), f_(std::move(f)), out_(std::move(out)) {}
    void rhs(double x, const double* y, double* dy) override { f_(x, y, dy); }
    int solutionOutput(int nr, double xold, double x, const double* y) override {
        // Without a callback it returns 0, which lets the integration go on.
        return out_ ? out_(nr, xold, x, y) : 0;
    }
    void setOutput(Output out) { out_ = std::move(out); }

private:
    Rhs f_;
    Output out_;
};
