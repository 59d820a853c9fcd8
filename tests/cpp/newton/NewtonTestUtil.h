// Helpers of the Newton solver tests: problems defined by lambdas, stdout
// capture, and matching of printed lines against printf formats.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "newton/Nleq1.h"
#include "newton/NonLinearEquationSolver.h"

namespace newton_test {

using Fcn = std::function<int(int, const double*, double*)>;
using Jac = std::function<int(int, int, const double*, double*)>;

class LambdaProblem : public NonLinearEquationSolver {
public:
    explicit LambdaProblem(Fcn f, Jac j = nullptr) : f_(std::move(f)), j_(std::move(j)) {}
    int FCN(int n, const double* x, double* f) override {
        ++fcnCalls;
        points.emplace_back(x, x + n);
        return f_(n, x, f);
    }
    int JAC(int n, int ldjac, const double* x, double* a) override {
        ++jacCalls;
        if (!j_) return -99;
        return j_(n, ldjac, x, a);
    }
    int fcnCalls = 0;
    int jacCalls = 0;
    std::vector<std::vector<double>> points;  // every point FCN was called at

private:
    Fcn f_;
    Jac j_;
};

// Options that print nothing.
inline NleqOptions quietOptions() {
    NleqOptions o;
    o.MPRERR = 0;
    o.MPRMON = 0;
    o.MPRSOL = 0;
    return o;
}

// Runs the driver directly on arrays sized by the caller, so that workspace
// needs beyond the default entry can be met and the outputs in IWK read.
struct DriverRun {
    std::vector<int> iopt = std::vector<int>(newton::NLEQ1_LIOPT, 0);
    std::vector<int> iwk;
    std::vector<double> rwk;
    int liwk, lrwk;
    int ierr = -1;
    DriverRun(int liwk_, int lrwk_) : iwk(liwk_ + 1, 0), rwk(lrwk_ + 1, 0.0), liwk(liwk_), lrwk(lrwk_) {}
    void setOptions(const NleqOptions& o) {
        newton::loadOptions(o, iopt.data(), iwk.data(), rwk.data());
    }
    int run(NonLinearEquationSolver& p, int n, double* x, double* xscal, double rtol) {
        newton::NLEQ1(p, n, x, xscal, rtol, iopt.data(), ierr, liwk, iwk.data(), lrwk, rwk.data());
        return ierr;
    }
};

inline void startCapture() { testing::internal::CaptureStdout(); }
inline std::string endCapture() {
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

inline std::vector<std::string> splitLines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// Regular expression matching exactly the text a printf format produces:
// literal characters stand for themselves; each numeric conversion becomes a
// field of at least its width made of blanks, a sign, digits, '.', exponent
// letters, or inf/nan; a %c field is one non-blank character.
inline std::string formatRegex(const std::string& fmt) {
    std::string re;
    for (size_t i = 0; i < fmt.size(); ++i) {
        const char c = fmt[i];
        if (c == '%') {
            size_t j = i + 1;
            while (j < fmt.size() && (fmt[j] == '-' || fmt[j] == '+' || fmt[j] == ' ')) ++j;
            int width = 0;
            while (j < fmt.size() && isdigit((unsigned char)fmt[j])) width = width * 10 + (fmt[j++] - '0');
            if (j < fmt.size() && fmt[j] == '.') {
                ++j;
                while (j < fmt.size() && isdigit((unsigned char)fmt[j])) ++j;
            }
            while (j < fmt.size() && fmt[j] == 'l') ++j;
            const char conv = fmt[j];
            if (conv == 'c') {
                re += "[^ ]";
            } else if (conv == 's') {
                re += " *[^ ]+";
            } else {
                const std::string chars = (conv == 'd') ? "[0-9-]" : "[+0-9.eEinfa-]";
                if (width > 0) re += "(?=[ +0-9.eEinfa-]{" + std::to_string(width) + "})";
                re += " *" + chars + "+";
            }
            i = j;
        } else if (c == '\n') {
            // lines are compared one at a time
        } else if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            re += '\\';
            re += c;
        } else {
            re += c;
        }
    }
    return re;
}

inline bool matchesFormat(const std::string& line, const std::string& fmt) {
    return std::regex_match(line, std::regex(formatRegex(fmt)));
}

}  // namespace newton_test
