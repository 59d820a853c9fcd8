// Helpers of the trajectory-output tests: a dynamics with simple prescribed
// rates, a propagator whose initial step can be set, and file readers.
#pragma once

#include <dirent.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "dynamics/TDynamicsBase.h"
#include "orbit/Constants.h"
#include "output/SampleRecorder.h"
#include "output/StateNumericalPropagator.h"
#include "output/TrajectoryWriter.h"

namespace outtest {

constexpr double PI = qv::PI;

// Rates given by a function of (x, y); by default the longitude slot turns
// one revolution per unit of x and the thrust time grows like x.
class FakeDynamics : public TDynamicsBase {
public:
    using Rates = std::function<void(double, const double*, double*)>;

    explicit FakeDynamics(int type = 8, double mu = 1.0)
        : TDynamicsBase(type, ThrusterData(1.0, 1.0), mu) {
        rates = [](double, const double*, double* f) {
            for (int k = 0; k < 16; ++k) f[k] = 0.0;
            f[5] = 2.0 * PI;
            f[15] = 1.0;
        };
    }

    double* ComputeControl(double u[3], const DynamicsRecord&) override {
        u[0] = 1.0;
        u[1] = u[2] = 0.0;
        return u;
    }
    void SetInitialConditions(const double*) override {}
    void SetInitialConditionsAndThruster(const double*, const ThrusterData&) override {}
    bool LoadState(double x, const double y[16], DynamicsRecord& r) override {
        r.x = x;
        r.time = y[15];
        for (int k = 0; k < 7; ++k) {
            r.state[k] = y[k];
            r.costate[k] = y[7 + k];
        }
        r.theta = y[14];
        ++loads;
        return true;
    }
    void ComputeDerivatives(double x, const DynamicsRecord& r, double f[16]) override {
        double y[16];
        for (int k = 0; k < 7; ++k) {
            y[k] = r.state[k];
            y[7 + k] = r.costate[k];
        }
        y[14] = r.theta;
        y[15] = r.time;
        rates(x, y, f);
    }
    TOptimalControlBase* GetControlLaw() override { return nullptr; }

    Rates rates;
    int loads = 0;
};

// Exposes the initial step of the integration.
class TestPropagator : public StateNumericalPropagator {
public:
    using StateNumericalPropagator::StateNumericalPropagator;
    void setInitialStep(double v) { h = v; }
};

// One propagation with its trajectory file written as it goes and the raw
// samples recorded beside it.
struct FiledRun {
    int rc = 0;
    bool opened = false;   // the writer created the file
    bool written = false;  // finish() reported every write
    SampleRecorder samples;
};

// Propagates y from 0 to tf in `format`, writing `path` with the given flags
// and scales; the writer's kept conversion error leaves as an exception.
inline FiledRun propagateToFile(StateNumericalPropagator& p, const double* y, double tf,
                                DYNAMICALMODEL_TYPE format, const std::string& path,
                                bool costates, double lengthScale = 1.0, double timeScale = 1.0,
                                double massScale = 1.0, double inverseLongitudeScale = 1.0) {
    FiledRun run;
    TrajectoryWriter writer(TrajectoryColumns(p, format, costates, lengthScale, timeScale,
                                              massScale, inverseLongitudeScale));
    run.opened = writer.open(path);
    p.clearSampleSinks();
    p.addSampleSink(&run.samples);
    if (run.opened) p.addSampleSink(&writer);
    run.rc = p.propagateState(0.0, y, tf, format);
    p.clearSampleSinks();
    run.written = writer.finish();
    return run;
}

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

inline std::vector<double> numbers(const std::string& line) {
    std::vector<double> v;
    std::istringstream in(line);
    double d;
    while (in >> d) v.push_back(d);
    return v;
}

inline bool fileExists(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    std::fclose(f);
    return true;
}

inline void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path);
    out << text;
}

// Whether a temporary file of an OutputFile for `path` ("." + its name +
// ".") is left in the directory of path.
inline bool temporaryLeftBeside(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    const std::string prefix =
        "." + (slash == std::string::npos ? path : path.substr(slash + 1)) + ".";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return false;
    bool found = false;
    while (const dirent* e = ::readdir(d))
        if (std::string(e->d_name).rfind(prefix, 0) == 0) found = true;
    ::closedir(d);
    return found;
}

// A fresh path in the working directory of the test program.
inline std::string tempPath(const std::string& name) {
    const std::string path = "traj_test_" + name + ".txt";
    std::remove(path.c_str());
    return path;
}

}  // namespace outtest
