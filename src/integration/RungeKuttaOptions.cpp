/*
 * Completes and checks the step-control options: CompleteDefaults turns zero settings into
 * defaults, the two Append methods add one message per suspicious setting, and IsValid gathers
 * both lists, returning true only when none was added.
 */
#include "integration/RungeKuttaOptions.h"

#include <climits>
#include <cstdio>

namespace {

std::string formatted(const char* format, double value) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string formatted(const char* format, int value) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

void RungeKuttaOptions::CompleteDefaults() {
    if (nmax == 0) nmax = 100000;
    if (meth == 0) meth = 1;
    // nmax is completed first because a negative nstiff is derived from it: nmax 100 gives 110,
    // and the INT_MAX cap keeps nmax + 10 from overflowing.
    if (nstiff == 0)
        nstiff = 1000;
    else if (nstiff < 0)
        nstiff = nmax > INT_MAX - 10 ? INT_MAX : nmax + 10;  // no test within the step limit
    if (uround == 0.0) uround = 2.3e-16;
    if (safe == 0.0) safe = 0.9;
    if (facmin == 0.0) facmin = 0.333;
    if (facmax == 0.0) facmax = 6.0;
    if (beta < 0.0) beta = 0.0;
}

void RungeKuttaOptions::AppendStepLimitProblems(std::vector<std::string>& out) const {
    if (nmax < 0) out.push_back(formatted("Wrong input, nmax = %i\n", nmax));
    if (meth != 0 && meth != 1) out.push_back(formatted("Curious input, meth = %i\n", meth));
}

void RungeKuttaOptions::AppendStepControlProblems(std::vector<std::string>& out) const {
    // Zero is skipped here because it stands for the default that CompleteDefaults supplies.
    if (uround != 0.0 && (uround <= 1.0e-35 || uround >= 1.0))
        out.push_back(formatted("Which machine do you have ? Your uround was : %.16e\n", uround));
    if (safe != 0.0 && (safe >= 1.0 || safe <= 1.0e-4))
        out.push_back(formatted("Curious input for safety factor, safe = %.16e\n", safe));
    if (beta > 0.2) out.push_back(formatted("Curious input for beta : beta = %.16e\n", beta));
    if (errorComponents < 0)
        out.push_back(formatted("Curious input, errorComponents = %i\n", errorComponents));
    // The lengths are compared only with each other, not with the dimension.
    if (atolPerComponent.size() != rtolPerComponent.size())
        out.push_back("Curious input, per-component atol and rtol of different lengths\n");
}

bool RungeKuttaOptions::IsValid(std::string* why) const {
    std::vector<std::string> problems;
    AppendStepLimitProblems(problems);
    AppendStepControlProblems(problems);
    // why is optional; when given, it is cleared and then receives every message in order.
    if (why) {
        why->clear();
        for (const std::string& p : problems) *why += p;
    }
    return problems.empty();
}
