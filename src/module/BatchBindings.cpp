// _main.solveBatch: converts the Python lists into the batch solver's
// records, solves with the interpreter's lock released, and hands the
// results back as dicts.
#include "module/BatchBindings.h"

#include <boost/python.hpp>
#include <cmath>
#include <string>
#include <vector>

#include "module/Docstrings.h"
#include "module/ModuleSupport.h"
#include "problem/ProblemCheck.h"
#include "records/LtProblem.h"
#include "shooting/BatchSolver.h"

namespace bp = boost::python;

namespace {

// Sets the Python exception and throws Boost.Python's error_already_set, which the binding layer
// turns back into that exception; the final throw is never reached and only satisfies
// [[noreturn]].
[[noreturn]] void raise(PyObject* type, const std::string& message) {
    PyErr_SetString(type, message.c_str());
    bp::throw_error_already_set();
    throw 0;  // not reached
}

double number(const bp::object& o, const std::string& what) {
    bp::extract<double> x(o);
    if (!x.check()) raise(PyExc_TypeError, what + " must be a number");
    return x();
}

// bool is a subclass of int in Python, so True and False are refused here instead of reading as 1
// and 0.
int index(const bp::object& o, const std::string& what) {
    if (PyBool_Check(o.ptr()) || !PyLong_Check(o.ptr()))
        raise(PyExc_TypeError, what + " must be an int");
    const long v = PyLong_AsLong(o.ptr());
    // An int too large for a long makes PyLong_AsLong fail with Python's OverflowError, which is
    // raised as it stands.
    if (PyErr_Occurred()) bp::throw_error_already_set();
    // Indices are kept between 0 and 100000000 so that the cast to int cannot overflow.
    if (v < 0 || v > 100000000L) raise(PyExc_ValueError, what + " must be a valid index");
    return static_cast<int>(v);
}

// Strings and bytes are sequences too, and are refused so that "abc" is not read as three items;
// any other sequence is copied into a list.
bp::list asList(const bp::object& o, const std::string& what) {
    if (!PySequence_Check(o.ptr()) || PyUnicode_Check(o.ptr()) || PyBytes_Check(o.ptr()))
        raise(PyExc_TypeError, what + " must be a sequence");
    return bp::list(o);
}

std::vector<Array7> seedsOf(const bp::object& seeds) {
    std::vector<Array7> out;
    bp::list list = asList(seeds, "seeds");
    for (long k = 0; k < bp::len(list); ++k) {
        const std::string what = "seeds[" + std::to_string(k) + "]";
        bp::list values = asList(list[k], what);
        // Each seed is one complete answer of seven unknowns, so a list of any other length is
        // refused rather than padded.
        if (bp::len(values) != 7) raise(PyExc_ValueError, what + " must hold seven numbers");
        Array7 x{};
        for (int j = 0; j < 7; ++j) x[j] = number(values[j], what);
        out.push_back(x);
    }
    return out;
}

// Builds one list per transfer, each holding that transfer's candidate starts as lists of (index,
// weight) terms. For example, [(1, 2.0), (0, -1.0)] asks for 2 * answer1 - answer0.
std::vector<std::vector<BatchPrediction>> predictionsOf(const bp::object& predictions) {
    std::vector<std::vector<BatchPrediction>> out;
    bp::list transfers = asList(predictions, "predictions");
    for (long k = 0; k < bp::len(transfers); ++k) {
        std::vector<BatchPrediction> starts;
        bp::list candidates = asList(transfers[k], "predictions[" + std::to_string(k) + "]");
        for (long s = 0; s < bp::len(candidates); ++s) {
            const std::string what =
                "predictions[" + std::to_string(k) + "][" + std::to_string(s) + "]";
            BatchPrediction p;
            bp::list terms = asList(candidates[s], what);
            for (long t = 0; t < bp::len(terms); ++t) {
                bp::list pair = asList(terms[t], what + " term");
                if (bp::len(pair) != 2)
                    raise(PyExc_ValueError, what + " terms must be (index, weight) pairs");
                p.push_back({index(pair[0], what + " index"), number(pair[1], what + " weight")});
            }
            starts.push_back(std::move(p));
        }
        out.push_back(std::move(starts));
    }
    return out;
}

bp::tuple unknowns(const double* x) {
    return bp::make_tuple(x[0], x[1], x[2], x[3], x[4], x[5], x[6]);
}

bp::list solveBatchPy(const bp::object& definitions, const LtProblemContext_& context,
                      const bp::object& predictions, const bp::object& seeds, bool stopAtFailure,
                      bool reuseJacobian) {
    qvpy::FlushOnReturn flush;
    std::vector<LtProblemDefinition> transfers;
    bp::list list = asList(definitions, "definitions");
    for (long k = 0; k < bp::len(list); ++k) {
        bp::extract<const LtProblemDefinition&> d(list[k]);
        if (!d.check())
            raise(PyExc_TypeError,
                  "definitions[" + std::to_string(k) + "] must be an LtProblemDefinition");
        transfers.push_back(d());
    }
    const std::vector<Array7> known = seedsOf(seeds);
    const std::vector<std::vector<BatchPrediction>> starts = predictionsOf(predictions);
    // Fewer prediction lists than definitions are accepted here; only more are refused.
    if (starts.size() > transfers.size())
        raise(PyExc_ValueError, "predictions: more entries than definitions");
    // Every transfer is checked before any solving starts, so one bad definition raises before the
    // interpreter lock is released and before any work is done.
    for (const LtProblemDefinition& d : transfers) {
        CheckSolveInput(d, context);
        if (d.eclipses.model != ECLIPSE_NONE)
            raise(PyExc_ValueError,
                  "solveBatch: transfers with the Earth's shadow are solved one by one");
    }

    // The settings shared by every transfer all come from the one context; its guess and output
    // fields are not read here.
    BatchOptions options;
    options.compute = context.compute();
    options.rTol = context.rTol;
    options.maxIter = context.maxIter;
    options.stopAtFailure = stopAtFailure;
    options.reuseJacobian = reuseJacobian;
    std::vector<BatchResult> results;
    {
        // The lock is released only around the solve: every Python object is read before it and
        // built after it, while the lock is held.
        qvpy::ReleaseGil release;
        results = BatchSolver(options).Solve(known, transfers, starts);
    }
    bp::list out;
    // One dict per result the solver returned, in its order, with the key names the solveBatch
    // docstring lists.
    for (const BatchResult& r : results) {
        bp::dict d;
        d["converged"] = r.converged;
        d["code"] = r.code;
        d["start"] = r.start;
        d["attempts"] = r.attempts;
        d["iterations"] = r.iterations;
        d["evaluations"] = r.evaluations;
        d["jacobians"] = r.jacobians;
        d["rhs"] = r.rhs;
        d["unknowns"] = unknowns(r.unknowns);
        d["residual"] = r.residual;
        d["dv"] = r.dv;
        d["propellant"] = r.propellant;
        d["finalMass"] = r.finalMass;
        d["timeOfFlight"] = r.timeOfFlight;
        d["revolutions"] = r.revolutions;
        d["seconds"] = r.seconds;
        d["reason"] = qvpy::text(r.reason);
        out.append(d);
    }
    return out;
}

}  // namespace

namespace qvpy {

void registerBatchBindings() {
    bp::def("solveBatch", solveBatchPy,
            (bp::arg("definitions"), bp::arg("context"), bp::arg("predictions"),
             bp::arg("seeds") = bp::list(), bp::arg("stopAtFailure") = true,
             bp::arg("reuseJacobian") = false),
            qvpy::docs::solveBatch);
}

}  // namespace qvpy
