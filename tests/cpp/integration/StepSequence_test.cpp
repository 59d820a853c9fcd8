// The exact step sequences of DOPRI5 and DOP853, pinned bit for bit: every
// right-hand-side call (abscissa and state), every callback (abscissa, step,
// counters, state, the dense-output coefficients), the codes, the counters
// and the text printed, for a table of problems and options that reach each
// branch of the step control (rejections, the last step, hmax, a given first
// step, backward integration, beta, the stiffness test, the step limit, a
// step too small, a callback stop, an exception from the right-hand side).
//
// The recorded sequences are in golden/step_sequences.txt.  A change of the
// integrators that is meant to alter them (a new step-size rule, say) is
// recorded again with
//   QV_RECORD_STEP_SEQUENCES=1 test_integration --gtest_filter='StepSequence*'
// and the difference of the file reviewed.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "integration/DOP853.h"
#include "integration/DOPRI5.h"
#include "orbit/Constants.h"

namespace {

using qv::PI;

std::string goldenPath() {
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/golden/step_sequences.txt";
}

// FNV-1a over the bits of doubles and integers.
struct Hash {
    std::uint64_t h = 1469598103934665603ull;
    void add(std::uint64_t v) {
        for (int b = 0; b < 8; ++b) {
            h ^= (v >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    void add(double d) {
        std::uint64_t v;
        std::memcpy(&v, &d, sizeof v);
        add(v);
    }
};

std::string hex(double d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%a", d);
    return buf;
}

std::string hex(std::uint64_t h) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%016" PRIx64, h);
    return buf;
}

using Rhs = std::function<void(double, const double*, double*)>;

// What a case records, filled by the two integrator wrappers below.
struct Recorder {
    std::ostringstream out;
    Hash calls;       // right-hand-side calls since the last callback
    long callCount = 0;
    long throwAt = -1;  // index of the call that throws (-1: none)
    int stopAt = -1;    // nr at which the callback asks to stop (-1: never)

    void rhsCalled(double x, const double* y, unsigned n) {
        if (callCount++ == throwAt) throw std::runtime_error("rhs failure");
        calls.add(x);
        for (unsigned i = 0; i < n; ++i) calls.add(y[i]);
    }
};

// The state of an integrator as one line: counters, abscissae, steps.
template <class I>
std::string counters(const I& ode) {
    std::ostringstream s;
    s << "nfcn " << ode.nfcn << " nstep " << ode.nstep << " naccpt " << ode.naccpt << " nrejct "
      << ode.nrejct << " xold " << hex(ode.xold) << " xout " << hex(ode.xout) << " hout "
      << hex(ode.hout);
    return s.str();
}

template <class I>
int callbackLine(Recorder& r, I& ode, int nr, double xold, double x, const double* y, unsigned n,
                 bool dense, const std::vector<unsigned>& comps) {
    Hash state;
    for (unsigned i = 0; i < n; ++i) state.add(y[i]);
    // xold is the x of the line before and xout is x: both are checked at the end.
    r.out << "cb " << nr << " " << hex(x) << " " << hex(ode.hout) << " " << ode.nfcn << " "
          << ode.nstep << " " << ode.naccpt << " " << ode.nrejct << " y " << hex(state.h)
          << " calls " << hex(r.calls.h);
    r.calls = Hash();
    if (dense && nr >= 2) {
        DenseOutputSnapshot snap;
        ode.takeDenseSnapshot(snap);
        Hash coef;
        for (int k = 0; k < snap.order; ++k)
            for (unsigned j = 0; j < snap.count; ++j) coef.add(snap.coefficients[k][j]);
        Hash values;
        const double xm = xold + 0.37 * (x - xold);
        if (comps.empty())
            for (unsigned i = 0; i < n; ++i) values.add(ode.denseValue(i, xm));
        for (unsigned i : comps) values.add(ode.denseValue(i, xm));
        r.out << " dense " << snap.order << " " << snap.count << " " << hex(coef.h) << " "
              << hex(values.h);
    }
    r.out << "\n";
    return nr == r.stopAt ? -1 : 0;
}

class Dopri5Rec : public DOPRI5 {
public:
    Dopri5Rec(unsigned n, Rhs f, Recorder& r) : DOPRI5(n), f(std::move(f)), rec(r) {}
    void rhs(double x, const double* y, double* dy) override {
        rec.rhsCalled(x, y, dimension());
        f(x, y, dy);
    }
    int solutionOutput(int nr, double xold_, double x, const double* y) override {
        return callbackLine(rec, *this, nr, xold_, x, y, dimension(), dense, comps);
    }
    bool dense = false;
    std::vector<unsigned> comps;  // dense components (empty: all)

private:
    Rhs f;
    Recorder& rec;
};

class Dop853Rec : public DOP853 {
public:
    Dop853Rec(unsigned n, Rhs f, Recorder& r) : DOP853(n), f(std::move(f)), rec(r) {}
    void rhs(double x, const double* y, double* dy) override {
        rec.rhsCalled(x, y, dimension());
        f(x, y, dy);
    }
    int solutionOutput(int nr, double xold_, double x, const double* y) override {
        return callbackLine(rec, *this, nr, xold_, x, y, dimension(), dense, comps);
    }
    bool dense = false;
    std::vector<unsigned> comps;  // dense components (empty: all)

private:
    Rhs f;
    Recorder& rec;
};

// ---------------------------------------------------------------- problems

struct Problem {
    unsigned n;
    Rhs f;
    std::vector<double> y0;
};

Problem kepler(double e) {
    // Planar two-body problem (mu = 1) from the pericentre of a = 1.
    return {4,
            [](double, const double* y, double* f) {
                const double r2 = y[0] * y[0] + y[1] * y[1];
                const double r3 = r2 * std::sqrt(r2);
                f[0] = y[2];
                f[1] = y[3];
                f[2] = -y[0] / r3;
                f[3] = -y[1] / r3;
            },
            {1.0 - e, 0.0, 0.0, std::sqrt((1.0 + e) / (1.0 - e))}};
}

Problem vanDerPol(double mu) {
    return {2,
            [mu](double, const double* y, double* f) {
                f[0] = y[1];
                f[1] = mu * (1.0 - y[0] * y[0]) * y[1] - y[0];
            },
            {2.0, 0.0}};
}

Problem stiffRelaxation() {
    return {1, [](double x, const double* y, double* f) { f[0] = -2000.0 * (y[0] - std::cos(x)); },
            {1.0}};
}

Problem blowUp() {
    return {1, [](double, const double* y, double* f) { f[0] = y[0] * y[0]; }, {1.0}};
}

Problem oscillators() {
    return {4,
            [](double x, const double* y, double* f) {
                f[0] = y[1];
                f[1] = -y[0] + 0.1 * std::sin(x);
                f[2] = y[3];
                f[3] = -9.0 * y[2];
            },
            {1.0, 0.0, 0.5, 0.0}};
}

// ---------------------------------------------------------------- cases

struct Case {
    Case(std::string name, Problem problem, double x0, double xend, int stepflags, double hmax,
         double h, double atol, double rtol)
        : name(std::move(name)), problem(std::move(problem)), x0(x0), xend(xend),
          stepflags(stepflags), hmax(hmax), h(h), atol(atol), rtol(rtol) {}
    std::string name;
    Problem problem;
    double x0, xend;
    int stepflags;
    double hmax, h;
    double atol, rtol;
    // Options set before init (both methods have these members).
    int nmax = 0, nstiff = 0, verbose = 0;
    double uround = 0.0, safe = 0.0, beta = 0.0, facmin = 0.0, facmax = 0.0;
    int stopAt = -1;
    long throwAt = -1;
    // DOPRI5 only: per-component tolerances and a dense component list.
    std::vector<double> atolv, rtolv;
    std::vector<unsigned> icont;
    bool dop853 = true;  // also run with DOP853
};

std::vector<Case> cases() {
    std::vector<Case> c;
    auto add = [&](Case k) { c.push_back(std::move(k)); };
    {
        Case k("kepler e=0.6 dense", kepler(0.6), 0.0, 6.0 * PI, 2, 0.0, 0.0, 1e-9, 1e-9);
        add(k);
    }
    {
        Case k("kepler e=0.9 loose", kepler(0.9), 0.0, 4.0 * PI, 2, 0.0, 0.0, 1e-5, 1e-5);
        add(k);
    }
    {
        Case k("kepler backward", kepler(0.5), 0.0, -4.0 * PI, 1, 0.0, 0.0, 1e-7, 1e-8);
        add(k);
    }
    {
        Case k("kepler beta safe facmin facmax", kepler(0.7), 0.0, 4.0 * PI, 2, 0.0, 0.0, 1e-6, 1e-6);
        k.beta = 0.04;
        k.safe = 0.8;
        k.facmin = 0.2;
        k.facmax = 10.0;
        add(k);
    }
    {
        Case k("oscillators hmax given h", oscillators(), 0.0, 12.0, 1, 0.25, 0.01, 1e-8, 1e-8);
        add(k);
    }
    {
        Case k("oscillators no callback", oscillators(), 0.0, 12.0, 0, 0.0, 0.0, 1e-8, 1e-8);
        add(k);
    }
    {
        Case k("van der pol", vanDerPol(5.0), 0.0, 20.0, 2, 0.0, 0.0, 1e-6, 1e-6);
        add(k);
    }
    {
        Case k("stiff detection", stiffRelaxation(), 0.0, 0.3, 1, 0.0, 0.0, 1e-6, 1e-6);
        k.nstiff = 1;
        add(k);
    }
    {
        Case k("stiff verbose", stiffRelaxation(), 0.0, 0.3, 1, 0.0, 0.0, 1e-6, 1e-6);
        k.nstiff = 1;
        k.verbose = 1;
        add(k);
    }
    {
        Case k("step limit", kepler(0.6), 0.0, 6.0 * PI, 1, 0.0, 0.0, 1e-9, 1e-9);
        k.nmax = 25;
        k.verbose = 1;
        add(k);
    }
    {
        Case k("step too small", blowUp(), 0.0, 2.0, 1, 0.0, 0.0, 1e-8, 1e-8);
        k.verbose = 1;
        add(k);
    }
    {
        Case k("step too small uround", kepler(0.3), 0.0, 2.0, 1, 0.0, 0.0, 1e-12, 1e-12);
        k.uround = 1e-3;
        add(k);
    }
    {
        Case k("xend equals x", kepler(0.3), 1.0, 1.0, 1, 0.0, 0.0, 1e-9, 1e-9);
        add(k);
    }
    {
        Case k("callback stop", kepler(0.6), 0.0, 6.0 * PI, 2, 0.0, 0.0, 1e-9, 1e-9);
        k.stopAt = 12;
        k.verbose = 1;
        add(k);
    }
    {
        Case k("rhs throws", kepler(0.6), 0.0, 6.0 * PI, 2, 0.0, 0.0, 1e-9, 1e-9);
        k.throwAt = 200;
        add(k);
    }
    {
        Case k("per-component tolerances", oscillators(), 0.0, 5.0, 2, 0.0, 0.0, 0.0, 0.0);
        k.atolv = {1e-8, 1e-6, 1e-3, 1e-9};
        k.rtolv = {1e-7, 1e-7, 1e-4, 1e-9};
        k.dop853 = false;
        add(k);
    }
    {
        Case k("dense component list", oscillators(), 0.0, 10.0, 2, 0.0, 0.0, 1e-7, 1e-7);
        k.icont = {3, 0};
        k.dop853 = false;
        add(k);
    }
    return c;
}

template <class I>
void setOptions(I& ode, const Case& k) {
    ode.nmax = k.nmax;
    ode.nstiff = k.nstiff;
    ode.verbose = k.verbose;
    ode.uround = k.uround;
    ode.safe = k.safe;
    ode.beta = k.beta;
    ode.facmin = k.facmin;
    ode.facmax = k.facmax;
}

template <class I>
void runCase(I& ode, Recorder& rec, const Case& k, int initResult) {
    rec.out << "init " << initResult << "\n";
    std::vector<double> y = k.problem.y0;
    double x = k.x0;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int rc = 0;
    std::string thrown;
    try {
        rc = ode.solve(x, y.data(), k.xend, k.stepflags, k.hmax, k.h);
    } catch (const std::exception& e) {
        thrown = e.what();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    rec.out << "end rc " << rc << " thrown '" << thrown << "' x " << hex(x) << " " << counters(ode)
            << " calls " << hex(rec.calls.h) << "\n";
    rec.out << "y";
    for (double v : y) rec.out << " " << hex(v);
    rec.out << "\nstdout '" << out << "'\nstderr '" << err << "'\n";
}

std::string record(const Case& k, bool dop853) {
    Recorder rec;
    rec.stopAt = k.stopAt;
    rec.throwAt = k.throwAt;
    rec.out << "case " << k.name << (dop853 ? " / DOP853" : " / DOPRI5") << "\n";
    const Problem& p = k.problem;
    const bool dense = k.stepflags == 2;
    if (dop853) {
        Dop853Rec ode(p.n, p.f, rec);
        ode.dense = dense;
        ode.setTolerances(k.atol, k.rtol);
        setOptions(ode, k);
        runCase(ode, rec, k, ode.init());
    } else {
        Dopri5Rec ode(p.n, p.f, rec);
        ode.dense = dense;
        if (!k.atolv.empty())
            ode.setTolerances(k.atolv.data(), k.rtolv.data());
        else
            ode.setTolerances(k.atol, k.rtol);
        if (!k.icont.empty()) {
            ode.setDenseComponents(static_cast<unsigned>(k.icont.size()));
            for (std::size_t j = 0; j < k.icont.size(); ++j) ode.icont[j] = k.icont[j];
            ode.comps = k.icont;
        } else if (dense) {
            ode.setDenseComponents(p.n);
        }
        setOptions(ode, k);
        runCase(ode, rec, k, ode.init(k.stepflags));
    }
    return rec.out.str();
}

// The golden file as one block of text per case, keyed by its first line.
// A fingerprint of the math library: the bits of the functions the recorded
// runs call, over a spread of arguments.  The records are bit for bit those
// of one math library; where another one rounds differently (x86-64 glibc
// picks its variants by processor, other systems have their own), the
// comparison is skipped rather than failed.
std::string libmFingerprint() {
    std::uint64_t h = 1469598103934665603ull;
    auto add = [&h](double d) {
        std::uint64_t v;
        std::memcpy(&v, &d, sizeof v);
        for (int b = 0; b < 8; ++b) {
            h ^= (v >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
    };
    double u = 0.123456789;
    for (int k = 0; k < 20000; ++k) {
        u = u * 3.9 * (1.0 - u);  // logistic map: spread over (0, 1)
        const double a = 40.0 * u - 20.0;
        add(std::pow(u, 0.125 - 0.2 * u));
        add(std::pow(1e-3 + u, 1.0 / 8.0));
        add(std::exp(a));
        add(std::expm1(a * 1e-3));
        add(std::log(u));
        add(std::sin(a));
        add(std::cos(a));
        add(std::atan(a));
        add(std::sqrt(u));
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "libm %016llx", (unsigned long long)h);
    return buf;
}

std::map<std::string, std::string> readGolden() {
    std::map<std::string, std::string> blocks;
    std::ifstream in(goldenPath());
    std::string line, key, block;
    while (std::getline(in, line)) {
        if (line.rfind("libm ", 0) == 0) {
            blocks["libm"] = line;
            continue;
        }
        if (line.rfind("case ", 0) == 0) {
            if (!key.empty()) blocks[key] = block;
            key = line;
            block.clear();
        }
        block += line + "\n";
    }
    if (!key.empty()) blocks[key] = block;
    return blocks;
}

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    std::string l;
    while (std::getline(in, l)) v.push_back(l);
    return v;
}

TEST(StepSequence, BothMethodsRepeatTheRecordedSequencesBitForBit) {
    std::vector<std::string> recorded;
    for (const Case& k : cases()) {
        recorded.push_back(record(k, false));
        if (k.dop853) recorded.push_back(record(k, true));
    }
    if (std::getenv("QV_RECORD_STEP_SEQUENCES")) {
        std::ofstream out(goldenPath());
        out << libmFingerprint() << "\n";
        for (const std::string& r : recorded) out << r;
        GTEST_SKIP() << "recorded " << goldenPath();
    }
    const std::map<std::string, std::string> golden = readGolden();
    const auto libm = golden.find("libm");
    if (libm != golden.end() && libm->second != libmFingerprint())
        GTEST_SKIP() << "recorded with another math library (" << libm->second << ", here "
                     << libmFingerprint() << ")";
    ASSERT_FALSE(golden.empty()) << "no recorded sequences in " << goldenPath();
    for (const std::string& r : recorded) {
        const std::string key = r.substr(0, r.find('\n'));
        const auto it = golden.find(key);
        ASSERT_NE(it, golden.end()) << "not recorded: " << key;
        const std::vector<std::string> now = lines(r), then = lines(it->second);
        for (std::size_t i = 0; i < std::max(now.size(), then.size()); ++i) {
            const std::string a = i < now.size() ? now[i] : "<none>";
            const std::string b = i < then.size() ? then[i] : "<none>";
            if (a != b) {
                ADD_FAILURE() << key << ", line " << i << ":\n  now      " << a << "\n  recorded " << b;
                break;
            }
        }
    }
}

}  // namespace
