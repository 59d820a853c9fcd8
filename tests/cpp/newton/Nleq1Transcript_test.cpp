// Full transcripts of NLEQ1 runs, pinned: the text printed at every message
// level (monitor levels 1, 2, 3 and 6 with matching error and solution
// levels, and silence at 0), the code, the final iterate and scaling bit for
// bit, the counters and every point FCN was evaluated at, for a table of
// problems and options that reaches each stage of the iteration (user,
// difference and feedback Jacobians in full and band storage, damping with
// a-priori and a-posteriori estimates, bounded damping, rank-1 updates,
// ordinary and simplified Newton, the order monitor, the one-step mode, FCN
// and JAC failures and every stopping reason).
//
// The transcripts are in golden/nleq1_transcripts.txt.  A change of the
// solver meant to alter them is recorded again with
//   QV_RECORD_NLEQ1_TRANSCRIPTS=1 test_newton --gtest_filter='Nleq1Transcript*'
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
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "NewtonTestUtil.h"
#include "Problems.h"

using namespace newton_test;

namespace {

// The golden file sits in a golden directory next to this source file, found by cutting __FILE__
// at its last '/'.
std::string goldenPath() {
    std::string here = __FILE__;
    return here.substr(0, here.find_last_of('/')) + "/golden/nleq1_transcripts.txt";
}

// %a prints the exact binary value in hexadecimal floating-point form, so two doubles print the
// same only when their bits agree.
std::string hex(double d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%a", d);
    return buf;
}

// Hashes the bits of every coordinate of every point in call order, so a different point, order or
// number of evaluations changes the value.
std::uint64_t hashPoints(const std::vector<std::vector<double>>& points) {
    std::uint64_t h = 1469598103934665603ull;
    for (const auto& p : points)
        for (double d : p) {
            // memcpy reads the bit pattern of the double without breaking aliasing rules.
            std::uint64_t v;
            std::memcpy(&v, &d, sizeof v);
            // Each of the eight bytes, lowest first, is folded in by an xor followed by a
            // multiply.
            for (int b = 0; b < 8; ++b) {
                h ^= (v >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        }
    return h;
}

// ---------------------------------------------------------------- problems

// A 1-D problem whose residual cannot be evaluated far out: exp(x) - 2,
// not evaluable (code 1) above 10, evaluable with a suggested reduction
// (code 2, factor 0.3) between 5 and 10.
int restrictedExp(int, const double* x, double* f) {
    if (x[0] > 10.0) return 1;
    // Between 5 and 10 the residual is not computed: 0.3 is written to f[0] and returned with code
    // 2.
    if (x[0] > 5.0) {
        f[0] = 0.3;
        return 2;
    }
    f[0] = std::exp(x[0]) - 2.0;
    return 0;
}

// Linear convergence near the root (see the order-monitor tests).
constexpr double kDelta = 1e-9;
// For |t| much larger than kDelta, f is close to expm1(t); for |t| much smaller, f is about t^3 /
// kDelta^2. That is a triple root, on which a Newton step takes t to 2t/3, so convergence near 1
// is only linear.
int slowFcn(int, const double* x, double* f) {
    const double t = x[0] - 1.0;
    f[0] = std::expm1(t) * t * t / (t * t + kDelta * kDelta);
    return 0;
}
// The exact derivative of slowFcn by the product and quotient rules, with q = t^2 + kDelta^2.
int slowJac(int, int, const double* x, double* a) {
    const double t = x[0] - 1.0, q = t * t + kDelta * kDelta;
    a[0] = std::exp(t) * t * t / q + std::expm1(t) * 2.0 * t * kDelta * kDelta / (q * q);
    return 0;
}

// Scripted residuals (one per FCN call), Jacobian 1: fixes every norm.
Fcn scripted(std::vector<double> residuals) {
    // The count lives in a shared_ptr, so every copy of the returned std::function advances the
    // same counter while the lambda itself stays const.
    auto count = std::make_shared<std::size_t>(0);
    return [residuals, count](int, const double*, double* f) {
        const std::size_t k = (*count)++;
        // Past the end of the list, the last residual is repeated for every further call.
        f[0] = k < residuals.size() ? residuals[k] : residuals.back();
        return 0;
    };
}
// With a Jacobian of 1 and scripted residuals, each step and norm follows from the script alone.
int unitJac(int, int, const double*, double* a) {
    a[0] = 1.0;
    return 0;
}

// Two systems on which a rank-1 step fails the monotonicity test and is
// rejected before the iteration converges.
int cubicExp(int, const double* x, double* f) {
    f[0] = x[0] * x[0] * x[0] - 2.0 + x[1];
    f[1] = std::exp(x[1]) - 1.0 - 0.3 * x[0];
    return 0;
}
int sinCos(int, const double* x, double* f) {
    f[0] = x[0] - 1.0 + 0.5 * std::sin(3.0 * x[0]) * x[1];
    f[1] = x[1] - 0.5 + 0.3 * std::cos(2.0 * x[0] + x[1]);
    return 0;
}

// A mildly nonlinear 3x3 system with a cubic term.
int cubic3(int, const double* x, double* f) {
    f[0] = 4.0 * x[0] - x[1] + 0.1 * x[0] * x[0] * x[0] - 1.0;
    f[1] = -x[0] + 4.0 * x[1] - x[2] + 0.1 * x[1] * x[1] * x[1] - 2.0;
    f[2] = -x[1] + 4.0 * x[2] + 0.1 * x[2] * x[2] * x[2] - 3.0;
    return 0;
}

// One row of the table: the system, its start and scaling, the tolerance, the options and how the
// solver is entered.
struct Case {
    std::string name;
    int n;
    std::vector<double> start, xscal;
    double rtol;
    std::function<NleqOptions()> options;  // message levels are set per run
    Fcn f;
    Jac j;
    int liwkExtra = 60;  // liwk = n + liwkExtra
    bool entry = false;  // through nleq1() instead of the driver on own arrays
    // Sharing one stateful residual would start the later runs of a case partway through its
    // script.
    std::function<Fcn()> freshF = nullptr;  // a residual with state: a new one per run
};

// Options with the given JACGEN and NONLIN, and every other field at its default.
NleqOptions base(int jacgen, int nonlin) {
    NleqOptions o;
    o.JACGEN = jacgen;
    o.NONLIN = nonlin;
    return o;
}

// Wraps the band Jacobian of the tridiagonal system in the Jac type.
Jac bandJac = [](int n, int ld, const double* x, double* a) {
    return broydenTridiagonalBandJac(n, ld, x, a);
};

std::vector<Case> cases() {
    std::vector<Case> c;
    const TestSystem ros = rosenbrock(), pow = powellBadlyScaled(), hel = helicalValley();
    const TestSystem tri10 = broydenTridiagonal(10), tri6 = broydenTridiagonal(6);
    // Band storage with one sub- and one superdiagonal, paired with NONLIN 3.
    auto band = [](int jacgen) {
        NleqOptions o = base(jacgen, 3);
        o.MSTOR = 1;
        o.ML = 1;
        o.MU = 1;
        return o;
    };
    // Fields are given in Case order; fields left out keep their defaults: liwkExtra 60, the
    // driver path and no fresh residual.
    c.push_back({"rosenbrock user jacobian", 2, ros.start, {1, 1}, 1e-10, [] { return base(1, 3); }, ros.f, ros.j});
    c.push_back({"rosenbrock entry", 2, ros.start, {1, 1}, 1e-10, [] { return base(1, 3); }, ros.f, ros.j, 60, true});
    c.push_back({"rosenbrock extremely nonlinear", 2, ros.start, {1, 1}, 1e-10, [] { return base(2, 4); }, ros.f, ros.j});
    c.push_back({"rosenbrock bounded damping", 2, ros.start, {1, 1}, 1e-10,
                 [] {
                     NleqOptions o = base(1, 3);
                     o.IBDAMP = 1;
                     o.FCBND = 2.0;
                     return o;
                 },
                 ros.f, ros.j});
    c.push_back({"rosenbrock rank-1", 2, ros.start, {1, 1}, 1e-10,
                 [] {
                     NleqOptions o = base(1, 3);
                     o.QRANK1 = true;
                     return o;
                 },
                 ros.f, ros.j});
    c.push_back({"rosenbrock iteration limit", 2, ros.start, {1, 1}, 1e-10,
                 [] {
                     NleqOptions o = base(1, 3);
                     o.NITMAX = 3;
                     return o;
                 },
                 ros.f, ros.j});
    c.push_back({"powell feedback jacobian", 2, pow.start, {1, 1}, 1e-10, [] { return base(3, 3); }, pow.f, pow.j});
    c.push_back({"powell rank-1", 2, pow.start, {1, 1}, 1e-10,
                 [] {
                     NleqOptions o = base(2, 3);
                     o.QRANK1 = true;
                     return o;
                 },
                 pow.f, pow.j});
    c.push_back({"helical valley order stop", 3, hel.start, {1, 1, 1}, 1e-12,
                 [] {
                     NleqOptions o = base(2, 3);
                     o.IORMON = 3;
                     return o;
                 },
                 hel.f, nullptr});
    c.push_back({"helical valley given scaling", 3, hel.start, {0.5, 2.0, 1.0}, 1e-10,
                 [] {
                     NleqOptions o = base(2, 3);
                     o.ISCAL = 1;
                     o.QNSCAL = true;
                     return o;
                 },
                 hel.f, nullptr});
    // xscal starts as zeros; each run records what the solver leaves in it.
    c.push_back({"tridiagonal band user", 10, tri10.start, std::vector<double>(10, 0.0), 1e-10,
                 [band] { return band(1); }, tri10.f, bandJac});
    c.push_back({"tridiagonal band difference", 10, tri10.start, std::vector<double>(10, 0.0), 1e-10,
                 [band] { return band(2); }, tri10.f, nullptr});
    c.push_back({"tridiagonal band feedback", 10, tri10.start, std::vector<double>(10, 0.0), 1e-10,
                 [band] { return band(3); }, tri10.f, nullptr});
    c.push_back({"tridiagonal full feedback", 6, tri6.start, std::vector<double>(6, 0.0), 1e-10,
                 [] { return base(3, 3); }, tri6.f, nullptr});
    c.push_back({"tridiagonal rank-1", 6, tri6.start, std::vector<double>(6, 1.0), 1e-10,
                 [] {
                     NleqOptions o = base(2, 2);
                     o.QRANK1 = true;
                     return o;
                 },
                 tri6.f, nullptr});
    c.push_back({"tridiagonal rank-1 short storage", 6, tri6.start, std::vector<double>(6, 1.0), 1e-12,
                 [] {
                     NleqOptions o = base(2, 2);
                     o.QRANK1 = true;
                     o.NBROY = 3;
                     o.SIGMA = 1.0;
                     return o;
                 },
                 tri6.f, nullptr});
    c.push_back({"cubic rank-1", 3, {5.0, -5.0, 5.0}, {1, 1, 1}, 1e-12,
                 [] {
                     NleqOptions o = base(2, 3);
                     o.QRANK1 = true;
                     o.SIGMA = 1.0;
                     return o;
                 },
                 cubic3, nullptr});
    c.push_back({"cubic-exp rank-1 rejected", 2, {-5.0, -1.0}, {1, 1}, 1e-10,
                 [] {
                     NleqOptions o = base(2, 3);
                     o.QRANK1 = true;
                     return o;
                 },
                 cubicExp, nullptr});
    c.push_back({"sin-cos rank-1 rejected", 2, {0.75, 1.5}, {1, 1}, 1e-10,
                 [] {
                     NleqOptions o = base(2, 3);
                     o.QRANK1 = true;
                     o.SIGMA = 1.0;
                     return o;
                 },
                 sinCos, nullptr});
    c.push_back({"tridiagonal ordinary newton", 6, tri6.start, std::vector<double>(6, 1.0), 1e-10,
                 [] {
                     NleqOptions o = base(2, 2);
                     o.QORDI = true;
                     return o;
                 },
                 tri6.f, nullptr});
    c.push_back({"tridiagonal simplified newton", 6, tri6.start, std::vector<double>(6, 1.0), 1e-8,
                 [] {
                     NleqOptions o = base(2, 2);
                     o.QSIMPL = true;
                     o.NITMAX = 30;
                     return o;
                 },
                 tri6.f, nullptr});
    c.push_back({"linear system", 3, {0, 0, 0}, {1, 1, 1}, 1e-10, [] { return base(2, 1); },
                 [](int, const double* x, double* f) {
                     f[0] = 2.0 * x[0] + x[1] - 1.0;
                     f[1] = x[0] + 3.0 * x[1] + x[2] - 2.0;
                     f[2] = x[1] + 4.0 * x[2] - 3.0;
                     return 0;
                 },
                 nullptr});
    c.push_back({"restricted domain", 1, {-3.0}, {1.0}, 1e-10, [] { return base(1, 2); }, restrictedExp,
                 [](int, int, const double* x, double* a) {
                     a[0] = std::exp(x[0]);
                     return 0;
                 }});
    c.push_back({"restricted domain bounded", 1, {-3.0}, {1.0}, 1e-10,
                 [] {
                     NleqOptions o = base(1, 4);
                     o.FCSTART = 1.0;
                     return o;
                 },
                 restrictedExp,
                 [](int, int, const double* x, double* a) {
                     a[0] = std::exp(x[0]);
                     return 0;
                 }});
    c.push_back({"damping too small", 1, {0.0}, {1.0}, 1e-10,
                 [] {
                     NleqOptions o = base(2, 3);
                     o.FCSTART = 0.01;
                     o.FCMIN = 0.01;
                     return o;
                 },
                 [](int, const double* x, double* f) {
                     f[0] = x[0] >= 0.0 ? 1.0 + x[0] : 10.0;
                     return 0;
                 },
                 nullptr});
    c.push_back({"order slowdown stop", 1, {3.0}, {1.0}, 1e-14,
                 [] {
                     NleqOptions o = base(1, 2);
                     o.IORMON = 3;
                     return o;
                 },
                 slowFcn, slowJac});
    // f is null because freshF supplies a new scripted residual for each run; the script falls to
    // 0.5e-8 and then rises to 1e-7.
    c.push_back({"monotonicity after slowdown", 1, {0.0}, {1.0}, 1e-15, [] { return base(1, 2); }, nullptr,
                 unitJac, 60, false, [] { return scripted({1e-1, 1e-2, 1e-4, 1e-8, 0.5e-8, 1e-7}); }});
    // The residual halves with each call, so the iteration sees a steady linear rate.
    c.push_back({"linear convergence only", 1, {0.0}, {1.0}, 1e-6, [] { return base(1, 2); }, nullptr, unitJac,
                 60, false, [] {
                     return scripted({1e-1, 5e-2, 2.5e-2, 1.25e-2, 6.25e-3, 3.125e-3, 1.5625e-3, 7.8e-4, 3.9e-4,
                                      1.95e-4, 9.8e-5, 4.9e-5, 2.4e-5, 1.2e-5, 6e-6, 3e-6, 1.5e-6, 7.5e-7});
                 }});
    // f[1] is the constant 1, whatever x is.
    c.push_back({"singular band", 2, {0.0, 0.0}, {1, 1}, 1e-10,
                 [] {
                     NleqOptions o = base(2, 2);
                     o.MSTOR = 1;
                     o.ML = 1;
                     o.MU = 1;
                     return o;
                 },
                 [](int, const double* x, double* f) {
                     f[0] = x[0] - 1.0;
                     f[1] = 1.0;
                     return 0;
                 },
                 nullptr});
    // FCN fails with code -4 at every point, the start included.
    c.push_back({"fcn fails at start", 2, ros.start, {1, 1}, 1e-10, [] { return base(1, 3); },
                 [](int, const double*, double*) { return -4; }, ros.j});
    c.push_back({"fcn fails in jacobian", 2, ros.start, {1, 1}, 1e-10, [] { return base(2, 3); },
                 [](int n, const double* x, double* f) {
                     // Fails with code 1 at any point where x[1] is exactly 1.0, unless x[0] is
                     // exactly -1.2; everywhere else it evaluates normally.
                     if (x[0] != -1.2 && x[1] == 1.0) return 1;
                     f[0] = 10.0 * (x[1] - x[0] * x[0]);
                     f[1] = 1.0 - x[0];
                     (void)n;
                     return 0;
                 },
                 nullptr});
    // JAC fails with code -7 on every call.
    c.push_back({"jac fails", 2, ros.start, {1, 1}, 1e-10, [] { return base(1, 3); }, ros.f,
                 [](int, int, const double*, double*) { return -7; }});
    // liwkExtra is below the default 60, so the driver gets less integer workspace than in the
    // other cases; the next case goes lower still.
    c.push_back({"linear solver workspace", 2, ros.start, {1, 1}, 1e-10, [] { return base(1, 3); }, ros.f, ros.j,
                 49});
    c.push_back({"integer workspace", 2, ros.start, {1, 1}, 1e-10, [] { return base(1, 3); }, ros.f, ros.j, 47});
    // A relative tolerance of 1e-30.
    c.push_back({"tiny rtol", 2, ros.start, {1, 1}, 1e-30, [] { return base(1, 3); }, ros.f, ros.j});
    return c;
}

struct Levels {
    int err, mon, sol;
};

// Runs one case at one set of message levels and returns a text block: a header, the code and
// counters, call counts, the point hash, the final x and xscal in hex, then everything printed to
// stdout.
std::string runOnce(const Case& k, Levels lv, bool oneStep) {
    // A new problem per run keeps the call counts and points from earlier runs out of this one,
    // and freshF gives a stateful residual that starts from its first value.
    LambdaProblem p(k.freshF ? k.freshF() : k.f, k.j);
    NleqOptions o = k.options();
    o.MPRERR = lv.err;
    o.MPRMON = lv.mon;
    o.MPRSOL = lv.sol;
    // MODE 1 selects the one-step mode, which the loop below keeps calling.
    if (oneStep) o.MODE = 1;
    std::vector<double> x = k.start, xscal = k.xscal;
    std::ostringstream s;
    s << "run levels " << lv.err << " " << lv.mon << " " << lv.sol << (oneStep ? " one-step" : "") << "\n";
    // Capture starts before the solver runs, so every line it prints lands in the transcript.
    startCapture();
    int ierr;
    std::vector<long> counters;
    // The entry path reads its counters from lastStatistics and the driver path reads them from
    // IWK, so the two kinds of record list six and seven counters.
    if (k.entry) {
        ierr = p.nleq1(k.n, x.data(), xscal.data(), k.rtol, o);
        const NleqStatistics& st = p.lastStatistics;
        counters = {st.iterations, st.correctorSteps, st.fcnEvaluations, st.jacobianEvaluations, st.fcnForJacobian,
                    st.rejectedRank1};
    } else {
        const int liwk = k.n + k.liwkExtra;
        // The real workspace size follows from n alone; the integer size comes from the case, so
        // too-small values can be tried.
        const int lrwk = (k.n + 16 + 12) * k.n + 61 + k.n;
        DriverRun d(liwk, lrwk);
        d.setOptions(o);
        ierr = d.run(p, k.n, x.data(), xscal.data(), k.rtol);
        int calls = 1;
        // Each further call continues the same run while the code is 0 and iopt[1] is still 1; the
        // iterate is recorded before each call, and 200 calls is a hard cap.
        while (oneStep && ierr == 0 && d.iopt[1] == 1 && calls < 200) {
            s << "step " << calls << " x";
            for (double v : x) s << " " << hex(v);
            s << "\n";
            ierr = d.run(p, k.n, x.data(), xscal.data(), k.rtol);
            ++calls;
        }
        // Seven IWK entries, read after the last call.
        counters = {d.iwk[1], d.iwk[3], d.iwk[4], d.iwk[5], d.iwk[8], d.iwk[9], d.iwk[23]};
    }
    const std::string out = endCapture();
    s << "ierr " << ierr << " counters";
    for (long v : counters) s << " " << v;
    // The point hash is written in hex, then the stream is put back to decimal.
    s << " fcn " << p.fcnCalls << " jac " << p.jacCalls << " points " << std::hex << hashPoints(p.points) << std::dec
      << "\nx";
    for (double v : x) s << " " << hex(v);
    s << "\nxscal";
    for (double v : xscal) s << " " << hex(v);
    // The captured output sits between the x and xscal lines and "end run", so the record keeps a
    // fixed line order.
    s << "\n" << out << "end run\n";
    return s.str();
}

std::string record(const Case& k) {
    std::string r = "case " + k.name + "\n";
    // Silence, equal levels 1, 2 and 3, and monitor level 6 with error and solution levels 3.
    for (Levels lv : {Levels{0, 0, 0}, Levels{1, 1, 1}, Levels{2, 2, 2}, Levels{3, 3, 3}, Levels{3, 6, 3}})
        r += runOnce(k, lv, false);
    // The one-step run is recorded only for driver cases, since the loop that continues it needs
    // iopt.
    if (!k.entry) r += runOnce(k, Levels{2, 2, 1}, true);
    return r;
}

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
        // With factor 3.9 the logistic map does not settle, so over 20000 steps u spreads over (0,
        // 1) and a over (-20, 20).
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
    // The line starts with "libm ", which is how readGolden tells it apart from case blocks.
    std::snprintf(buf, sizeof buf, "libm %016llx", (unsigned long long)h);
    return buf;
}

// Splits the golden file into blocks keyed by their "case ..." line, each block including its own
// case line as record() writes it; a missing file gives an empty map.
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
            // A new case line closes the block before it.
            if (!key.empty()) blocks[key] = block;
            key = line;
            block.clear();
        }
        block += line + "\n";
    }
    // The last block has no following case line, so it is closed here.
    if (!key.empty()) blocks[key] = block;
    return blocks;
}

TEST(Nleq1Transcript, EveryLevelRepeatsTheRecordedTranscript) {
    std::vector<std::string> recorded;
    // Every case is run first, whether recording or comparing.
    for (const Case& k : cases()) recorded.push_back(record(k));
    // When the variable is set, the file is rewritten with the fingerprint line and all records,
    // and the test is skipped instead of compared.
    if (std::getenv("QV_RECORD_NLEQ1_TRANSCRIPTS")) {
        std::ofstream out(goldenPath());
        out << libmFingerprint() << "\n";
        for (const std::string& r : recorded) out << r;
        GTEST_SKIP() << "recorded " << goldenPath();
    }
    const std::map<std::string, std::string> golden = readGolden();
    const auto libm = golden.find("libm");
    // A file without a libm line is compared anyway.
    if (libm != golden.end() && libm->second != libmFingerprint())
        GTEST_SKIP() << "recorded with another math library (" << libm->second << ", here "
                     << libmFingerprint() << ")";
    // An empty or missing golden file fails here, since it also has no libm line that could cause
    // a skip.
    ASSERT_FALSE(golden.empty()) << "no recorded transcripts in " << goldenPath();
    for (const std::string& r : recorded) {
        // The key is the "case ..." line, the first line of each record.
        const std::string key = r.substr(0, r.find('\n'));
        const auto it = golden.find(key);
        ASSERT_NE(it, golden.end()) << "not recorded: " << key;
        const std::vector<std::string> now = splitLines(r), then = splitLines(it->second);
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
