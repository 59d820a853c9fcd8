// The Python module _main: enumerations, problem records, State and the
// module functions propagate, solve, solveWithStatistics, readXml, trajectory and
// solutionData.
#include <boost/python.hpp>
#include <cmath>
#include <cstdio>
#include <string>

#include "eclipse/ShadowModels.h"
#include "records/EclipseSettings.h"
#include "io/XmlReader.h"
#include "messages/Messages.h"
#include "module/SequenceConverters.h"
#include "module/XmlBindings.h"
#include "orbit/Frame.h"
#include "orbit/State.h"
#include "records/LtProblem.h"
#include "problem/PropagateDriver.h"
#include "problem/SolveDriver.h"
#include "guess/AutoSolve.h"

namespace bp = boost::python;

namespace {

// C and Python buffer standard output separately: flush ours before control
// returns to the interpreter so that the console keeps the order of events.
struct FlushOnReturn {
    ~FlushOnReturn() {
        qv::messages().flush();
    }
};

// File names go to the C library and the XML parser as C strings, which end
// at the first NUL character: "a\0b.txt" would open "a".  Such a name is
// refused where it enters, before anything runs, as Python's own open() does.
void requireFileName(const std::string& name, const char* field) {
    if (name.find('\0') == std::string::npos) return;
    PyErr_Format(PyExc_ValueError, "%s: embedded null character in the file name", field);
    bp::throw_error_already_set();
}

int propagatePy(const LtProblemDefinition& definition, const LtProblemContext_& context,
                bool verbose, double* finalState) {
    requireFileName(context.outputFilename, "outputFilename");
    FlushOnReturn flush;
    const double scale[6] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    return propagate(definition, context, verbose, finalState, scale);
}

int solvePy(LtProblemDefinition definition, LtProblemContext_ context, LtProblemSolution& solution,
            bool verbose) {
    requireFileName(context.outputFilename, "outputFilename");
    requireFileName(context.reportFilename, "reportFilename");
    FlushOnReturn flush;
    return solve(definition, context, solution, verbose);
}

// The guess-free solve; the interpreter's lock is released while the core
// works, as for solveWithStatistics.
int solveAutoPy(LtProblemDefinition definition, LtProblemContext_ context,
                LtProblemSolution& solution, bool verbose) {
    requireFileName(context.outputFilename, "outputFilename");
    requireFileName(context.reportFilename, "reportFilename");
    FlushOnReturn flush;
    struct ReleaseGil {
        PyThreadState* state = PyEval_SaveThread();
        ~ReleaseGil() { PyEval_RestoreThread(state); }
    } release;
    return solveAuto(definition, context, solution, verbose);
}

// The solve, with the work it did.  The interpreter's lock is released while
// the core works (it touches no Python object): other Python threads of the
// process, such as a Dask worker's, keep running.
bp::tuple solveWithStatisticsPy(LtProblemDefinition definition, LtProblemContext_ context,
                                LtProblemSolution& solution, bool verbose) {
    FlushOnReturn flush;
    SolveOutcome outcome;
    int code = 0;
    {
        struct ReleaseGil {
            PyThreadState* state = PyEval_SaveThread();
            ~ReleaseGil() { PyEval_RestoreThread(state); }
        } release;
        code = solve(definition, context, solution, verbose, outcome);
    }
    bp::dict work;
    work["attempts"] = outcome.work.attempts;
    work["newtonIterations"] = outcome.work.newtonIterations;
    work["residualEvaluations"] = outcome.work.residualEvaluations;
    work["rhsEvaluations"] = outcome.work.rhsEvaluations;
    return bp::make_tuple(code, work);
}

bp::tuple readXmlPy(const std::string& filename) {
    requireFileName(filename, "readXml");
    FlushOnReturn flush;
    LtProblemDefinition definition;
    LtProblemContext_ context;
    readXmlFile(filename, definition, context);
    return bp::make_tuple(definition, context);
}

// The columns of a solved transfer's trajectory as one block of doubles,
// filled in place inside a bytes object of the exact size.
bp::tuple trajectoryPy(const LtProblemDefinition& definition, const LtProblemContext_& context,
                       const LtProblemSolution& solution) {
    FlushOnReturn flush;
    bp::object values;
    bp::list names;
    // The eighth unknown of a solve with a shadow rides in the context.
    LtProblemContext_ solved = context;
    solved.initguessTimeCostate = std::isfinite(solution.timeCostate) ? solution.timeCostate : 0.0;
    const std::size_t rows = propagateTrajectory(
        definition, solved, solution.solution.data(), solution.scaling.data(),
        [&](std::size_t n, const std::vector<std::string>& columnNames) -> double* {
            for (const std::string& name : columnNames) names.append(name);
            const std::size_t bytes = n * columnNames.size() * sizeof(double);
            PyObject* raw = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(bytes));
            if (!raw) bp::throw_error_already_set();
            values = bp::object(bp::handle<>(raw));
            return reinterpret_cast<double*>(PyBytes_AS_STRING(raw));
        });
    return bp::make_tuple(bp::tuple(names), values, rows);
}

template <class Array>
bp::list toList(const Array& a) {
    bp::list out;
    for (double v : a) out.append(v);
    return out;
}

// Every field of a solution record, the ones without an attribute included.
bp::dict solutionDataPy(const LtProblemSolution& s) {
    bp::dict d;
    d["sProblemName"] = s.sProblemName;
    d["dmcost"] = s.dmcost;
    d["dvcost"] = s.dvcost;
    d["duration"] = s.duration;
    d["nbRevolutions"] = s.nbRevolutions;
    d["finalState"] = toList(s.finalState);
    d["solution"] = toList(s.solution);
    d["finalLongitude"] = s.finalLongitude;
    d["scaling"] = toList(s.scaling);
    d["res"] = s.res;
    d["thrustDuration"] = s.thrustDuration;
    d["coastDuration"] = s.coastDuration;
    d["timeCostate"] = s.timeCostate;
    d["launchSensitivity"] = s.launchSensitivity;
    d["foundBy"] = s.foundBy;
    d["stages"] = s.stages;
    d["attempts"] = s.attempts;
    return d;
}

// The departure date as ISO 8601 text (UTC).
std::string getDeparture(const LtProblemDefinition& d) {
    return qv::formatUtcDate(d.eclipses.departure);
}
void setDeparture(LtProblemDefinition& d, const std::string& text) {
    std::string why;
    CalendarDate date;
    if (!qv::parseUtcDate(text, date, &why)) {
        PyErr_SetString(PyExc_ValueError, why.c_str());
        bp::throw_error_already_set();
    }
    d.eclipses.departure = date;
}
EclipseModel getEclipseModel(const LtProblemDefinition& d) { return d.eclipses.model; }
void setEclipseModel(LtProblemDefinition& d, EclipseModel m) { d.eclipses.model = m; }

const char* const TRAJECTORY_DOC =
    "trajectory(definition, context, solution) -> (names, values, rows)\n\n"
    "The trajectory of a solved transfer, in memory.  Integrates the transfer once more\n"
    "exactly as solve's final propagation does, from the converged unknowns\n"
    "solution.solution in the units of that solve, sampled with context.outputFormat,\n"
    "context.outputCostates and context.outputNbOfPoints (the context's file names are\n"
    "ignored; nothing is written).  Returns the values the trajectory file would hold:\n"
    "  names  tuple of column names with their units: time_days, six elements\n"
    "         (sma_m, ecc, inc_deg, aop_deg, raan_deg, longitude_deg for D_KEPLERIAN;\n"
    "         sma_m, ex, ey, hx, hy, longitude_deg for D_EQUINOCTIAL; x ... vz\n"
    "         for the Cartesian format, scaled as in the file), mass_kg, the seven\n"
    "         costates lambda_* (scaled, when outputCostates), throttle, u_t, u_n,\n"
    "         u_w, psi_deg, xi_deg\n"
    "  values bytes holding rows * len(names) native doubles, row-major\n"
    "  rows   number of samples\n"
    "numpy.frombuffer(values).reshape(rows, len(names)) views them without a copy.\n"
    "Raises RuntimeError when the propagation fails or the format has no layout.";

const char* const SOLVE_WITH_STATISTICS_DOC =
    "solveWithStatistics(definition, context, solution, verbose) -> (code, work)\n\n"
    "solve, returning beside its code (0 found, -1 not) the work it did: a dict with\n"
    "attempts (Newton attempts, multi-start restarts included), newtonIterations (over\n"
    "all attempts), residualEvaluations (shooting-function evaluations, difference\n"
    "Jacobian columns included) and rhsEvaluations (averaged right-hand sides).  Other\n"
    "Python threads run while it works.";

const char* const SOLUTION_DATA_DOC =
    "solutionData(solution) -> dict\n\n"
    "Every field of a solution record by its name, those without an attribute included:\n"
    "sProblemName, dmcost (kg), dvcost (m/s), duration (days), nbRevolutions,\n"
    "finalState (a m, ex, ey, hx, hy, L rad, mass kg), solution (the seven unknowns),\n"
    "finalLongitude, scaling (DU, mu_ref, MU, F~, VU, MU*VU/Fth) and res; with an eclipse\n"
    "model thrustDuration and coastDuration (days), timeCostate (the eighth unknown) and\n"
    "launchSensitivity (d tof / d launch date, days per day), NaN where not computed.";

Array7 getInitialGuess(const LtProblemContext_& c) { return c.getInitialGuess(); }
void applyPreset(LtProblemContext_& c, const std::string& name) { c.applyPreset(name); }
void setInitialGuessArray(LtProblemContext_& c, const Array7& v) { c.setInitialGuess(v); }
void setInitialGuessSeven(LtProblemContext_& c, double l1, double l2, double l3, double l4,
                          double l5, double theta, double lm) {
    c.setInitialGuess(l1, l2, l3, l4, l5, theta, lm);
}

// The list form: the first seven items, each converted to a float, go into the
// guess in order.  A shorter list has no source for the missing entries and is
// refused.
void setInitialGuessList(LtProblemContext_& c, const bp::list& values) {
    const Py_ssize_t n = bp::len(values);
    if (n < 7) {
        PyErr_Format(PyExc_ValueError,
                     "setInitialGuess: the list must hold seven numbers, it holds %zd", n);
        bp::throw_error_already_set();
    }
    Array7 guess;
    for (int k = 0; k < 7; ++k) guess[k] = bp::extract<double>(values[k]);
    c.setInitialGuess(guess);
}

Array7 getSolution(const LtProblemSolution& s) { return s.solution; }

}  // namespace

BOOST_PYTHON_MODULE(_main) {
    Py_Initialize();
    registerSequenceConverters();

    bp::def("propagate", propagatePy, "Propagate a minimum-time solution");
    bp::def("solve", solvePy, "Solve the low-thrust average minimum-time optimal control problem");
    bp::def("solveWithStatistics", solveWithStatisticsPy,
            (bp::arg("definition"), bp::arg("context"), bp::arg("solution"), bp::arg("verbose")),
            SOLVE_WITH_STATISTICS_DOC);
    bp::def("readXml", readXmlPy, "Read XML problem context file");
    registerXmlBindings();
    bp::def("solveAuto", solveAutoPy,
            "Solve the low-thrust average minimum-time optimal control problem without a costate "
            "guess.\n\nsolveAuto(definition, context, solution, verbose) -> int: 0 when a transfer "
            "was found, -1 when not.  The context's guess and multi-start settings are ignored; "
            "its tolerance, iteration limit, compute settings and output settings are used.  The "
            "solution record is filled as by solve, and its foundBy ('closed-form', "
            "'continuation' or 'multi-start'), stages and attempts say how the answer was found.  "
            "Other Python threads run while it works.");
    bp::def("trajectory", trajectoryPy, TRAJECTORY_DOC);
    bp::def("solutionData", solutionDataPy, SOLUTION_DATA_DOC);

    bp::enum_<TerminalConstraintType>("TerminalConstraintType")
        .value("C_ENERGY", C_ENERGY)
        .value("C_ORBIT", C_ORBIT)
        .value("C_SMA_ECC_INC", C_SMA_ECC_INC)
        .value("C_SMA_ECC_INC_AOP", C_SMA_ECC_INC_AOP)
        .value("C_SMA_ECC_INC_RAAN", C_SMA_ECC_INC_RAAN)
        .export_values();

    {
        bp::enum_<EclipseModel> models("EclipseModel");
        for (const qv::ShadowModelEntry& e : qv::shadowModels()) models.value(e.symbol, e.code);
        models.export_values();
    }

    bp::enum_<DYNAMICALMODEL_TYPE>("OrbitRepresentation")
        .value("D_EQUINOCTIAL", D_EQUINOCTIAL)
        .value("D_KEPLERIAN", D_KEPLERIAN)
        .export_values();

    bp::class_<LtProblemContext_>("LtProblemContext", bp::init<>())
        .def_readwrite("sProblemName", &LtProblemContext_::sProblemName)
        .def_readwrite("initGuessMultiStart", &LtProblemContext_::initGuessMultiStart)
        .def_readwrite("initGuessMultiStartMaxAttempts",
                       &LtProblemContext_::initGuessMultiStartMaxAttempts)
        .add_property("initguess", getInitialGuess, setInitialGuessArray)
        .def_readwrite("initguess_duration", &LtProblemContext_::initguess_duration)
        .def("getInitialGuess", getInitialGuess)
        .def("setInitialGuess", setInitialGuessSeven)
        .def("setInitialGuess", setInitialGuessList)
        .def_readwrite("rTol", &LtProblemContext_::rTol)
        .def_readwrite("maxIter", &LtProblemContext_::maxIter)
        .def_readwrite("verbose", &LtProblemContext_::verbose)
        .def_readwrite("outputFilename", &LtProblemContext_::outputFilename)
        .def_readwrite("outputFormat", &LtProblemContext_::outputFormat)
        .def_readwrite("outputCostates", &LtProblemContext_::outputCostates)
        .def_readwrite("outputNbOfPoints", &LtProblemContext_::outputNbOfPoints)
        .def_readwrite("reportFilename", &LtProblemContext_::reportFilename)
        .def_readwrite("averagingNodes", &LtProblemContext_::averagingNodes)
        .def_readwrite("vectorisedAveraging", &LtProblemContext_::vectorisedAveraging)
        .def_readwrite("integrationMethod", &LtProblemContext_::integrationMethod)
        .def_readwrite("jacobianThreads", &LtProblemContext_::jacobianThreads)
        .def_readwrite("clampGuess", &LtProblemContext_::clampGuess)
        .def_readwrite("eclipseBoundaryTerms", &LtProblemContext_::eclipseBoundaryTerms)
        .def_readwrite("initguessTimeCostate", &LtProblemContext_::initguessTimeCostate)
        .def_readwrite("eclipseContinuation", &LtProblemContext_::eclipseContinuation)
        .def("applyPreset", applyPreset, bp::arg("name"),
             "Sets averagingNodes, vectorisedAveraging, integrationMethod and jacobianThreads by "
             "name: 'reference' (the defaults) or 'fast' (vectorised averaging, every core for "
             "the Jacobian; the reference answers to 1e-8 in dv).");

    bp::class_<LtProblemDefinition>("LtProblemDefinition", bp::init<>())
        .def_readwrite("objtype", &LtProblemDefinition::objtype)
        .def_readwrite("constraintType", &LtProblemDefinition::constraintType)
        .def_readwrite("dynamicalFormulation", &LtProblemDefinition::dynamicalFormulation)
        .add_property("spacecraft",
                      bp::make_getter(&LtProblemDefinition::spacecraft, bp::return_internal_reference<>()),
                      bp::make_setter(&LtProblemDefinition::spacecraft))
        .def_readwrite("mu", &LtProblemDefinition::mu)
        .def_readwrite("cj2", &LtProblemDefinition::cj2)
        .def_readwrite("radius", &LtProblemDefinition::radius)
        .add_property("state0",
                      bp::make_getter(&LtProblemDefinition::state0, bp::return_internal_reference<>()),
                      bp::make_setter(&LtProblemDefinition::state0))
        .add_property("statef",
                      bp::make_getter(&LtProblemDefinition::statef, bp::return_internal_reference<>()),
                      bp::make_setter(&LtProblemDefinition::statef))
        .add_property("eclipseModel", getEclipseModel, setEclipseModel,
                      "The Earth's shadow: ECLIPSE_NONE (thrust all the way round, the default), "
                      "ECLIPSE_CYLINDRICAL or ECLIPSE_CONICAL (umbra and penumbra).")
        .add_property("departure", getDeparture, setDeparture,
                      "UTC date of departure, ISO 8601 text ('2025-03-20', "
                      "'2025-03-20T06:30', '2025-03-20T06:30:00.000Z'); it places the Sun.");

    bp::class_<ThrusterData>("ThrusterData", bp::init<double, double>())
        .def_readwrite("Fth", &ThrusterData::Fth)
        .def_readwrite("g0Isp", &ThrusterData::g0Isp)
        .def_readwrite("eff", &ThrusterData::eff)
        .def_readwrite("maxSEPFth", &ThrusterData::maxSEPFth)
        .def_readwrite("rscale", &ThrusterData::rscale);

    bp::class_<SpacecraftData>("SpacecraftData",
                               bp::init<std::string, ThrusterData, double>())
        .def_readwrite("name", &SpacecraftData::name)
        .add_property("propulsion",
                      bp::make_getter(&SpacecraftData::propulsion, bp::return_internal_reference<>()),
                      bp::make_setter(&SpacecraftData::propulsion))
        .def_readwrite("mass", &SpacecraftData::mass);

    bp::class_<LtProblemSolution>("LtProblemSolution", bp::init<>())
        .def_readwrite("sProblemName", &LtProblemSolution::sProblemName)
        .def_readwrite("dvcost", &LtProblemSolution::dvcost)
        .def_readonly("duration", &LtProblemSolution::duration)
        .def_readwrite("nbRevolutions", &LtProblemSolution::nbRevolutions)
        .add_property("solution", getSolution)
        .def_readonly("finalLongitude", &LtProblemSolution::finalLongitude)
        .def_readwrite("res", &LtProblemSolution::res)
        .def_readonly("foundBy", &LtProblemSolution::foundBy)
        .def_readonly("stages", &LtProblemSolution::stages)
        .def_readonly("attempts", &LtProblemSolution::attempts)
        .def_readonly("thrustDuration", &LtProblemSolution::thrustDuration)
        .def_readonly("coastDuration", &LtProblemSolution::coastDuration)
        .def_readonly("timeCostate", &LtProblemSolution::timeCostate)
        .def_readonly("launchSensitivity", &LtProblemSolution::launchSensitivity);

    bp::class_<State>("State", bp::init<>())
        .def(bp::init<double, double, double, double, double, double, Frame*, double>())
        .def_readwrite("type", &State::type)
        .def_readwrite("mass", &State::mass)
        .def("setMass", &State::setMass)
        .def("getSma", &State::getSma)
        .def("setSma", &State::setSma)
        .def("setInclination", &State::setInclination)
        .def("setEccentricity", &State::setEccentricity)
        .def("setArgumentOfPericenter", &State::setArgumentOfPericenter)
        .def("setRightAscensionOfAscendingNode", &State::setRightAscensionOfAscendingNode)
        .add_property("sma", &State::getSma, &State::setSma)
        .add_property("inclination", &State::inclination, &State::setInclination)
        .add_property("eccentricity", &State::eccentricity, &State::setEccentricity)
        .add_property("argumentOfPericenter", &State::argumentOfPericenter,
                      &State::setArgumentOfPericenter)
        .add_property("rightAscensionOfAscendingNode", &State::rightAscensionOfAscendingNode,
                      &State::setRightAscensionOfAscendingNode);
}
