// The osculating (non-averaged) dynamics in Python: fly flies an averaged
// answer, solveExact refines it into the exact minimum-time transfer,
// continueExact follows an exact transfer to another thrust.  Each returns a
// dict of plain values, the trajectory's samples as one block of doubles.
#include <cmath>
#include <limits>

#include "messages/Messages.h"
#include "module/Docstrings.h"
#include "module/ModuleSupport.h"
#include "osculating/ExactSolve.h"
#include "osculating/Flight.h"

namespace bp = boost::python;

namespace qvpy {

namespace {

// NaN is the default for departureLongitude in fly and solveExact and for duration in fly, so the
// core gets NaN whenever the caller leaves these out.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Copies exactly count items from a fixed C array into a list of floats; count must not exceed the
// array's length, and the calls here pass 6, 3 and 8 to match the fields they read.
template <class T>
bp::list listOf(const T* values, int count) {
    bp::list out;
    for (int k = 0; k < count; ++k) out.append(values[k]);
    return out;
}

// Hands the samples to Python as the raw bytes of the doubles in native byte order, one copy with
// no per-item objects; with the usual 8-byte double, 12 values become 96 bytes, and an empty
// vector becomes empty bytes.
bp::object bytesOf(const std::vector<double>& values) {
    PyObject* raw = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(values.data()),
                                              static_cast<Py_ssize_t>(values.size() * sizeof(double)));
    if (!raw) bp::throw_error_already_set();
    return bp::object(bp::handle<>(raw));
}

// The samples travel as the block in "values" together with "names" and "rows"; every other field
// is copied as a plain number, list or nested dict.
bp::dict flightDict(const qv::FlightResult& f) {
    bp::dict d;
    bp::list names;
    for (const std::string& n : f.names) names.append(n);
    d["names"] = bp::tuple(names);
    d["values"] = bytesOf(f.values);
    d["rows"] = f.rows;
    bp::list events;
    // Each event becomes a small dict of its own, kept in the core's order.
    for (const qv::FlightEvent& e : f.events) {
        bp::dict ev;
        ev["time"] = e.time;
        ev["longitude"] = e.longitude;
        ev["kind"] = e.kind;
        events.append(ev);
    }
    d["events"] = events;
    d["end"] = f.end;
    d["departureLongitude"] = f.departureLongitude;
    d["time"] = f.time;
    d["averagedTime"] = f.averagedTime;
    d["propellant"] = f.propellant;
    d["averagedPropellant"] = f.averagedPropellant;
    d["finalElements"] = listOf(f.finalElements, 6);
    d["finalMass"] = f.finalMass;
    d["finalPosition"] = listOf(f.finalPosition, 3);
    d["finalVelocity"] = listOf(f.finalVelocity, 3);
    // The misses at the end are grouped under one key instead of spread over the top level.
    bp::dict miss;
    miss["sma"] = f.miss.sma;
    miss["ecc"] = f.miss.ecc;
    miss["inc"] = f.miss.inc;
    miss["raan"] = f.miss.raan;
    miss["aop"] = f.miss.aop;
    miss["position"] = f.miss.position;
    miss["velocity"] = f.miss.velocity;
    d["miss"] = miss;
    d["lowestAltitude"] = f.lowestAltitude;
    d["lowestAltitudeTime"] = f.lowestAltitudeTime;
    d["shadowTime"] = f.shadowTime;
    d["steps"] = f.steps;
    d["rhsEvaluations"] = f.rhsEvaluations;
    return d;
}

// The flight is nested under "trajectory" through flightDict, so solveExact and continueExact
// return it in the same layout that fly does.
bp::dict exactDict(const qv::ExactSolution& e) {
    bp::dict d;
    d["solved"] = e.solved;
    d["newtonCode"] = e.newtonCode;
    d["message"] = e.message;
    d["thrust"] = e.thrust;
    d["time"] = e.time;
    d["propellant"] = e.propellant;
    d["revolutions"] = e.revolutions;
    d["averagedTime"] = e.averagedTime;
    d["averagedPropellant"] = e.averagedPropellant;
    d["unknowns"] = listOf(e.unknowns, 8);
    d["scaling"] = listOf(e.scaling, 6);
    d["departureLongitude"] = e.departureLongitude;
    d["arcs"] = e.arcs;
    d["newtonIterations"] = e.newtonIterations;
    d["rhsEvaluations"] = e.rhsEvaluations;
    d["residual"] = e.residual;
    d["continuationSteps"] = e.continuationSteps;
    d["trajectory"] = flightDict(e.trajectory);
    return d;
}

// The length is checked before any write, so out never takes more than count values; an item that
// is not a number makes the extract throw, and nan or inf is refused by index, e.g. a 7-item
// unknowns gives "unknowns must hold 8 numbers, it holds 7".
void readDoubles(const bp::object& seq, int count, double* out, const char* name) {
    if (bp::len(seq) != count) {
        PyErr_Format(PyExc_ValueError, "%s must hold %d numbers, it holds %zd", name, count,
                     static_cast<Py_ssize_t>(bp::len(seq)));
        bp::throw_error_already_set();
    }
    for (int k = 0; k < count; ++k) {
        out[k] = bp::extract<double>(seq[k]);
        if (!std::isfinite(out[k])) {
            PyErr_Format(PyExc_ValueError, "%s[%d] must be finite", name, k);
            bp::throw_error_already_set();
        }
    }
}

bp::dict flyPy(const LtProblemDefinition& definition, const LtProblemContext_& context,
               const LtProblemSolution& solution, int pointsPerRevolution, double tolerance,
               double departureLongitude, double duration) {
    // Declared first so that its destructor runs last, after the dict is built and the lock is
    // held again.
    FlushOnReturn flush;
    qv::FlightSettings s;
    s.pointsPerRevolution = pointsPerRevolution;
    s.tolerance = tolerance;
    s.departureLongitude = departureLongitude;
    s.duration = duration;
    qv::FlightResult result;
    {
        // The lock is released only around the core call, because building the result dict creates
        // Python objects and must wait until the lock is back.
        ReleaseGil release;
        result = qv::Fly(definition, context, solution, s);
    }
    return flightDict(result);
}

qv::ExactSettings exactSettings(bool verbose, double revolutionsPerArc, double tolerance,
                                double newtonTolerance, int maxIterations, int points,
                                double departureLongitude) {
    qv::ExactSettings s;
    // The core takes a monitor level rather than a flag: verbose maps to 1 and quiet to 0.
    s.monitor = verbose ? 1 : 0;
    s.revolutionsPerArc = revolutionsPerArc;
    s.tolerance = tolerance;
    s.newtonTolerance = newtonTolerance;
    s.maxIterations = maxIterations;
    s.pointsPerRevolution = points;
    s.departureLongitude = departureLongitude;
    return s;
}

bp::dict solveExactPy(const LtProblemDefinition& definition, const LtProblemContext_& context,
                      const LtProblemSolution& solution, bool verbose, double revolutionsPerArc,
                      double tolerance, double newtonTolerance, int maxIterations,
                      int pointsPerRevolution, double departureLongitude) {
    FlushOnReturn flush;
    const qv::ExactSettings s = exactSettings(verbose, revolutionsPerArc, tolerance,
                                              newtonTolerance, maxIterations,
                                              pointsPerRevolution, departureLongitude);
    qv::ExactSolution result;
    {
        ReleaseGil release;
        result = qv::SolveExact(definition, context, solution, s);
    }
    return exactDict(result);
}

// Builds only the part of a solved transfer that the continuation reads (unknowns, scaling,
// thrust, departure longitude, solved) from plain Python values; every other field of from keeps
// its default.
bp::dict continueExactPy(const LtProblemDefinition& definition, const bp::object& unknowns,
                         const bp::object& scaling, double departureLongitude, double fromThrust,
                         double thrust, bool verbose, double tolerance, double newtonTolerance,
                         int pointsPerRevolution) {
    FlushOnReturn flush;
    qv::ExactSolution from;
    // All Python inputs are read and checked here, before the lock is released.
    readDoubles(unknowns, 8, from.unknowns, "unknowns");
    readDoubles(scaling, 6, from.scaling, "scaling");
    // The negated comparison also refuses NaN, since any comparison with NaN is false; isfinite
    // refuses infinity.
    if (!(fromThrust > 0.0) || !std::isfinite(fromThrust)) {
        PyErr_SetString(PyExc_ValueError, "fromThrust must be a positive thrust (N)");
        bp::throw_error_already_set();
    }
    from.thrust = fromThrust;
    from.departureLongitude = departureLongitude;
    from.solved = true;
    // Continuation takes no revolutionsPerArc or maxIterations from Python: they are fixed at 0.0
    // and 50 here.
    const qv::ExactSettings s = exactSettings(verbose, 0.0, tolerance, newtonTolerance, 50,
                                              pointsPerRevolution, departureLongitude);
    qv::ExactSolution result;
    {
        ReleaseGil release;
        result = qv::ContinueOnThrust(definition, from, thrust, s);
    }
    return exactDict(result);
}

}  // namespace

// Arguments after the required ones carry defaults, so Python callers may give any subset of them
// by keyword.
void registerOsculatingBindings() {
    bp::def("fly", flyPy,
            (bp::arg("definition"), bp::arg("context"), bp::arg("solution"),
             bp::arg("pointsPerRevolution") = 36, bp::arg("tolerance") = 1e-11,
             bp::arg("departureLongitude") = kNaN, bp::arg("duration") = kNaN),
            docs::fly);
    bp::def("solveExact", solveExactPy,
            (bp::arg("definition"), bp::arg("context"), bp::arg("solution"),
             bp::arg("verbose") = false, bp::arg("revolutionsPerArc") = 3.0,
             bp::arg("tolerance") = 1e-12, bp::arg("newtonTolerance") = 1e-10,
             bp::arg("maxIterations") = 50, bp::arg("pointsPerRevolution") = 36,
             bp::arg("departureLongitude") = kNaN),
            docs::solveExact);
    bp::def("continueExact", continueExactPy,
            (bp::arg("definition"), bp::arg("unknowns"), bp::arg("scaling"),
             bp::arg("departureLongitude"), bp::arg("fromThrust"), bp::arg("thrust"),
             bp::arg("verbose") = false, bp::arg("tolerance") = 1e-12,
             bp::arg("newtonTolerance") = 1e-10, bp::arg("pointsPerRevolution") = 36),
            docs::continueExact);
}

}  // namespace qvpy
