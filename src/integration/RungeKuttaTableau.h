// The pieces a Runge-Kutta tableau is written with: a row of coefficients is
// a constexpr array of terms (stage, coefficient) with the zero coefficients
// left out; a list of rows names the arrays as template arguments, so that the
// combinations of the stages are unrolled at compile time.
//
// A combination adds the terms from left to right, the first one without a
// leading zero: (((a_1 k_1 + a_2 k_2) + a_3 k_3) + ...), the order of the
// rows as written, so that its rounding is fixed by the table.
#pragma once

#include <cstddef>
#include <iterator>
#include <utility>

namespace rk {

struct Term {
    int stage;  // index of the stage (0 for k1)
    double a;
};

// A list of rows (references to constexpr Term arrays).
template <const auto&... R>
struct Rows {
    static constexpr std::size_t size = sizeof...(R);
};

namespace detail {
template <const auto& R, std::size_t... T>
inline double combine(double* const* k, unsigned i, std::index_sequence<T...>) {
    double s = R[0].a * k[R[0].stage][i];
    ((s += R[T + 1].a * k[R[T + 1].stage][i]), ...);
    return s;
}
}  // namespace detail

// Sum over the terms of row R of a_t k[stage_t][i].
template <const auto& R>
inline double combine(double* const* k, unsigned i) {
    return detail::combine<R>(k, i, std::make_index_sequence<std::size(R) - 1>());
}

// The input of a stage, y_i + h sum_t a_t k_t[i]; a row of one term is
// y_i + (h a) k[i].
template <const auto& R>
inline double stageInput(double y, double h, double* const* k, unsigned i) {
    if constexpr (std::size(R) == 1)
        return y + h * R[0].a * k[R[0].stage][i];
    else
        return y + h * combine<R>(k, i);
}

}  // namespace rk
