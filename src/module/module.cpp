// The Python module _main: enumerations, problem records, State and the
// module functions propagate, solve, solveWithStatistics, readXml, solveAuto,
// trajectory and solutionData.  The message scopes, the outcomes and the
// control law have files of their own; every docstring is in Docstrings.cpp.
#include <boost/python.hpp>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "eclipse/ShadowModels.h"
#include "records/EclipseSettings.h"
#include "io/XmlReader.h"
#include "messages/Messages.h"
#include "module/BatchBindings.h"
#include "module/Docstrings.h"
#include "module/ModuleSupport.h"
#include "module/SequenceConverters.h"
#include "module/XmlBindings.h"
#include "orbit/Frame.h"
#include "orbit/State.h"
#include "records/LtProblem.h"
#include "problem/PropagateDriver.h"
#include "problem/SolveDriver.h"
#include "guess/AutoSolve.h"

namespace bp = boost::python;
namespace docs = qvpy::docs;

namespace {

using qvpy::FlushOnReturn;
using qvpy::requireFileName;

// Propagates the problem and returns the driver's integer code; the output file name is checked
// before anything runs.
int propagatePy(const LtProblemDefinition& definition, const LtProblemContext_& context,
                bool verbose, double* finalState) {
    requireFileName(context.outputFilename, "outputFilename");
    // Declared before the call, so its destructor runs both on a normal return and when propagate
    // throws.
    FlushOnReturn flush;
    // All six scale factors handed to propagate are 1.0, so the state goes in with unit scaling.
    const double scale[6] = {1.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    return propagate(definition, context, verbose, finalState, scale);
}

// Definition and context arrive by value, so the solve works on copies and the caller's Python
// objects are left unchanged; only solution, passed by reference, receives the result. Both file
// names are checked before the solve starts.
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
    // Saving the thread state releases the interpreter lock at construction, and the destructor
    // takes it back even when solveAuto throws. Because release is declared after flush, it is
    // destroyed first: the lock is held again before flush's destructor runs and before any C++
    // exception becomes a Python error.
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
    requireFileName(context.outputFilename, "outputFilename");
    requireFileName(context.reportFilename, "reportFilename");
    FlushOnReturn flush;
    // outcome collects the counts of work done by the solve; code holds the solve's return value
    // so that it outlives the inner block.
    SolveOutcome outcome;
    int code = 0;
    {
        // The braces end the lock release before the dict below is built, because creating Python
        // objects needs the interpreter lock.
        struct ReleaseGil {
            PyThreadState* state = PyEval_SaveThread();
            ~ReleaseGil() { PyEval_RestoreThread(state); }
        } release;
        code = solve(definition, context, solution, verbose, outcome);
    }
    // The result is the tuple (code, work), with work holding the four counters read from
    // outcome.work.
    bp::dict work;
    work["attempts"] = outcome.work.attempts;
    work["newtonIterations"] = outcome.work.newtonIterations;
    work["residualEvaluations"] = outcome.work.residualEvaluations;
    work["rhsEvaluations"] = outcome.work.rhsEvaluations;
    return bp::make_tuple(code, work);
}

// Reads a problem file into a default-constructed definition and context and returns them as the
// pair (definition, context); the name is checked first, under the label readXml.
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
    // values is filled by the callback below; it is declared out here so that the bytes object it
    // receives outlives the callback and reaches the result.
    bp::object values;
    bp::list names;
    // The eighth unknown of a solve with a shadow rides in the context.
    LtProblemContext_ solved = context;
    // A time costate that is not finite (NaN or infinite) becomes 0.0 on the copy, while a finite
    // one, such as 2.5, is used as it stands. The caller's context is left as it was.
    solved.initguessTimeCostate = std::isfinite(solution.timeCostate) ? solution.timeCostate : 0.0;
    // propagateTrajectory asks the callback for storage, passing the row count n and the column
    // names, then writes the doubles through the returned pointer and returns the row count. The
    // callback records the names and allocates a bytes object of exactly n times columns times
    // sizeof(double) bytes: 100 rows of 8 columns with 8-byte doubles give 6400 bytes.
    const std::size_t rows = propagateTrajectory(
        definition, solved, solution.solution.data(), solution.scaling.data(),
        [&](std::size_t n, const std::vector<std::string>& columnNames) -> double* {
            for (const std::string& name : columnNames) names.append(name);
            const std::size_t bytes = n * columnNames.size() * sizeof(double);
            // A null source pointer makes CPython allocate the bytes object without copying
            // anything into it; its contents are written through the pointer returned below before
            // the object is handed back to Python.
            PyObject* raw = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(bytes));
            // On allocation failure, the Python error already set is raised as a C++ exception, so
            // the callback never returns a pointer.
            if (!raw) bp::throw_error_already_set();
            // The handle takes ownership of the new reference, so values keeps the object alive
            // and releases it if an exception unwinds the call.
            values = bp::object(bp::handle<>(raw));
            return reinterpret_cast<double*>(PyBytes_AS_STRING(raw));
        });
    return bp::make_tuple(bp::tuple(names), values, rows);
}

// Copies each element of any range of doubles, such as Array7 or a vector, into a new Python list
// of floats.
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
// A text the parser rejects raises ValueError carrying the parser's own explanation, and the
// departure date is left unchanged; only a parsed date is stored.
void setDeparture(LtProblemDefinition& d, const std::string& text) {
    std::string why;
    CalendarDate date;
    if (!qv::parseUtcDate(text, date, &why)) {
        PyErr_SetString(PyExc_ValueError, why.c_str());
        bp::throw_error_already_set();
    }
    d.eclipses.departure = date;
}
// These two accessors expose the model nested in the definition's eclipses record as a flat
// eclipseModel property.
EclipseModel getEclipseModel(const LtProblemDefinition& d) { return d.eclipses.model; }
void setEclipseModel(LtProblemDefinition& d, EclipseModel m) { d.eclipses.model = m; }

// The initguess property reads through getInitialGuess and writes through setInitialGuessArray, so
// it goes through the context's own methods rather than a field.
Array7 getInitialGuess(const LtProblemContext_& c) { return c.getInitialGuess(); }
// Forwards to the context's applyPreset, which decides which names it accepts.
void applyPreset(LtProblemContext_& c, const std::string& name) { c.applyPreset(name); }
void setInitialGuessArray(LtProblemContext_& c, const Array7& v) { c.setInitialGuess(v); }
// Backs the seven-argument form of setInitialGuess, taking its values in the order l1 to l5,
// theta, lm.
void setInitialGuessSeven(LtProblemContext_& c, double l1, double l2, double l3, double l4,
                          double l5, double theta, double lm) {
    c.setInitialGuess(l1, l2, l3, l4, l5, theta, lm);
}

// The list form: the first seven items, each converted to a float, go into the
// guess in order.  A shorter list has no source for the missing entries and is
// refused.
void setInitialGuessList(LtProblemContext_& c, const bp::list& values) {
    // Items past the seventh are ignored, so a list of nine numbers sets the guess from its first
    // seven. A list of six raises ValueError ending "it holds 6".
    const Py_ssize_t n = bp::len(values);
    if (n < 7) {
        PyErr_Format(PyExc_ValueError,
                     "setInitialGuess: the list must hold seven numbers, it holds %zd", n);
        bp::throw_error_already_set();
    }
    // The whole guess is built before setInitialGuess is called. An item that cannot become a
    // float makes bp::extract raise TypeError, and the context is left unchanged.
    Array7 guess;
    for (int k = 0; k < 7; ++k) guess[k] = bp::extract<double>(values[k]);
    c.setInitialGuess(guess);
}

// The solution array is returned by value and has no setter below, so the solution property is
// read-only from Python.
Array7 getSolution(const LtProblemSolution& s) { return s.solution; }

// The shadow models in the order of their codes: the one table of names that
// the enumeration, the problem file and the package read.  The codes count
// from 0; the name of a code past the last model is "unknown".
bp::tuple eclipseModelNamesPy() {
    bp::list names;
    for (const qv::ShadowModelEntry& e : qv::shadowModels()) names.append(std::string(e.name));
    return bp::tuple(names);
}

}  // namespace

// Module initialisation runs in this order: docstring settings, sequence converters, module
// functions, enumerations, record classes, and last the bindings registered from their own files.
BOOST_PYTHON_MODULE(_main) {
    Py_Initialize();
    // Docstrings show the Python signature (argument names and types) and the
    // text of Docstrings.cpp; the C++ signatures say nothing to a Python user.
    bp::docstring_options options(true, true, false);
    bp::scope().attr("__doc__") = docs::module;
    // Installs the conversions between Python sequences and the seven-double array and vector of
    // doubles, which the Array7 values of initguess and solution pass through.
    registerSequenceConverters();

    // The four argument names shared by solve and solveAuto; solveWithStatistics spells the same
    // list out.
    const auto solveArgs =
        (bp::arg("definition"), bp::arg("context"), bp::arg("solution"), bp::arg("verbose"));
    bp::def("propagate", propagatePy,
            (bp::arg("definition"), bp::arg("context"), bp::arg("verbose"), bp::arg("finalState")),
            docs::propagate);
    bp::def("solve", solvePy, solveArgs, docs::solve);
    bp::def("solveWithStatistics", solveWithStatisticsPy,
            (bp::arg("definition"), bp::arg("context"), bp::arg("solution"), bp::arg("verbose")),
            docs::solveWithStatistics);
    bp::def("readXml", readXmlPy, bp::arg("filename"), docs::readXml);
    // Adds readXmlChecked to the same module scope, beside readXml.
    registerXmlBindings();
    bp::def("solveAuto", solveAutoPy, solveArgs, docs::solveAuto);
    bp::def("trajectory", trajectoryPy,
            (bp::arg("definition"), bp::arg("context"), bp::arg("solution")), docs::trajectory);
    bp::def("solutionData", solutionDataPy, bp::arg("solution"), docs::solutionData);
    bp::def("eclipseModelNames", eclipseModelNamesPy, docs::eclipseModelNames);
    qvpy::registerBatchBindings();

    // export_values also places each value at module level, so C_ORBIT is reachable both as
    // _main.C_ORBIT and as _main.TerminalConstraintType.C_ORBIT; the same holds for the two
    // enumerations below.
    bp::enum_<TerminalConstraintType>("TerminalConstraintType", docs::TerminalConstraintType)
        .value("C_ENERGY", C_ENERGY)
        .value("C_ORBIT", C_ORBIT)
        .value("C_SMA_ECC_INC", C_SMA_ECC_INC)
        .value("C_SMA_ECC_INC_AOP", C_SMA_ECC_INC_AOP)
        .value("C_SMA_ECC_INC_RAAN", C_SMA_ECC_INC_RAAN)
        .export_values();

    {
        // The values come from the shadowModels table, with each entry giving its symbol as the
        // Python name and its code as the value. This keeps the enumeration and eclipseModelNames
        // in step with the same table.
        bp::enum_<EclipseModel> models("EclipseModel", docs::EclipseModel);
        for (const qv::ShadowModelEntry& e : qv::shadowModels()) models.value(e.symbol, e.code);
        models.export_values();
    }

    bp::enum_<DYNAMICALMODEL_TYPE>("OrbitRepresentation", docs::OrbitRepresentation)
        .value("D_EQUINOCTIAL", D_EQUINOCTIAL)
        .value("D_KEPLERIAN", D_KEPLERIAN)
        .export_values();

    // In the context class, plain fields map one to one to attributes and initguess goes through
    // the accessor functions above. setInitialGuess is overloaded on argument count: it takes
    // either seven numbers or one list.
    bp::class_<LtProblemContext_>("LtProblemContext", docs::LtProblemContext,
                                  bp::init<>(docs::LtProblemContext_init))
        .def_readwrite("sProblemName", &LtProblemContext_::sProblemName,
                       docs::LtProblemContext_sProblemName)
        .def_readwrite("initGuessMultiStart", &LtProblemContext_::initGuessMultiStart,
                       docs::LtProblemContext_initGuessMultiStart)
        .def_readwrite("initGuessMultiStartMaxAttempts",
                       &LtProblemContext_::initGuessMultiStartMaxAttempts,
                       docs::LtProblemContext_initGuessMultiStartMaxAttempts)
        .add_property("initguess", getInitialGuess, setInitialGuessArray,
                      docs::LtProblemContext_initguess)
        .def_readwrite("initguess_duration", &LtProblemContext_::initguess_duration,
                       docs::LtProblemContext_initguess_duration)
        .def("getInitialGuess", getInitialGuess, bp::arg("self"),
             docs::LtProblemContext_getInitialGuess)
        .def("setInitialGuess", setInitialGuessSeven,
             (bp::arg("self"), bp::arg("l1"), bp::arg("l2"), bp::arg("l3"), bp::arg("l4"),
              bp::arg("l5"), bp::arg("theta"), bp::arg("lm")),
             docs::LtProblemContext_setInitialGuess)
        .def("setInitialGuess", setInitialGuessList, (bp::arg("self"), bp::arg("values")),
             docs::LtProblemContext_setInitialGuessList)
        .def_readwrite("rTol", &LtProblemContext_::rTol, docs::LtProblemContext_rTol)
        .def_readwrite("maxIter", &LtProblemContext_::maxIter, docs::LtProblemContext_maxIter)
        .def_readwrite("maxRhsEvaluations", &LtProblemContext_::maxRhsEvaluations,
                       docs::LtProblemContext_maxRhsEvaluations)
        .def_readwrite("verbose", &LtProblemContext_::verbose, docs::LtProblemContext_verbose)
        .def_readwrite("outputFilename", &LtProblemContext_::outputFilename,
                       docs::LtProblemContext_outputFilename)
        .def_readwrite("outputFormat", &LtProblemContext_::outputFormat,
                       docs::LtProblemContext_outputFormat)
        .def_readwrite("outputCostates", &LtProblemContext_::outputCostates,
                       docs::LtProblemContext_outputCostates)
        .def_readwrite("outputNbOfPoints", &LtProblemContext_::outputNbOfPoints,
                       docs::LtProblemContext_outputNbOfPoints)
        .def_readwrite("reportFilename", &LtProblemContext_::reportFilename,
                       docs::LtProblemContext_reportFilename)
        .def_readwrite("averagingNodes", &LtProblemContext_::averagingNodes,
                       docs::LtProblemContext_averagingNodes)
        .def_readwrite("vectorisedAveraging", &LtProblemContext_::vectorisedAveraging,
                       docs::LtProblemContext_vectorisedAveraging)
        .def_readwrite("integrationMethod", &LtProblemContext_::integrationMethod,
                       docs::LtProblemContext_integrationMethod)
        .def_readwrite("jacobianThreads", &LtProblemContext_::jacobianThreads,
                       docs::LtProblemContext_jacobianThreads)
        .def_readwrite("variationalJacobian", &LtProblemContext_::variationalJacobian,
                       docs::LtProblemContext_variationalJacobian)
        .def_readwrite("clampGuess", &LtProblemContext_::clampGuess,
                       docs::LtProblemContext_clampGuess)
        .def_readwrite("eclipseBoundaryTerms", &LtProblemContext_::eclipseBoundaryTerms,
                       docs::LtProblemContext_eclipseBoundaryTerms)
        .def_readwrite("initguessTimeCostate", &LtProblemContext_::initguessTimeCostate,
                       docs::LtProblemContext_initguessTimeCostate)
        .def_readwrite("eclipseContinuation", &LtProblemContext_::eclipseContinuation,
                       docs::LtProblemContext_eclipseContinuation)
        .def("applyPreset", applyPreset, (bp::arg("self"), bp::arg("name")),
             docs::LtProblemContext_applyPreset);

    // spacecraft, state0 and statef are returned with return_internal_reference, so the Python
    // object refers into the definition itself. For example, d.state0.mass = 500.0 changes d, and
    // d stays alive while that object does. Assigning the property assigns the given object to the
    // member.
    bp::class_<LtProblemDefinition>("LtProblemDefinition", docs::LtProblemDefinition,
                                    bp::init<>(docs::LtProblemDefinition_init))
        .def_readwrite("objtype", &LtProblemDefinition::objtype, docs::LtProblemDefinition_objtype)
        .def_readwrite("constraintType", &LtProblemDefinition::constraintType,
                       docs::LtProblemDefinition_constraintType)
        .def_readwrite("dynamicalFormulation", &LtProblemDefinition::dynamicalFormulation,
                       docs::LtProblemDefinition_dynamicalFormulation)
        .add_property("spacecraft",
                      bp::make_getter(&LtProblemDefinition::spacecraft, bp::return_internal_reference<>()),
                      bp::make_setter(&LtProblemDefinition::spacecraft),
                      docs::LtProblemDefinition_spacecraft)
        .def_readwrite("mu", &LtProblemDefinition::mu, docs::LtProblemDefinition_mu)
        .def_readwrite("cj2", &LtProblemDefinition::cj2, docs::LtProblemDefinition_cj2)
        .def_readwrite("radius", &LtProblemDefinition::radius, docs::LtProblemDefinition_radius)
        .add_property("state0",
                      bp::make_getter(&LtProblemDefinition::state0, bp::return_internal_reference<>()),
                      bp::make_setter(&LtProblemDefinition::state0),
                      docs::LtProblemDefinition_state0)
        .add_property("statef",
                      bp::make_getter(&LtProblemDefinition::statef, bp::return_internal_reference<>()),
                      bp::make_setter(&LtProblemDefinition::statef),
                      docs::LtProblemDefinition_statef)
        .add_property("eclipseModel", getEclipseModel, setEclipseModel,
                      docs::LtProblemDefinition_eclipseModel)
        .add_property("departure", getDeparture, setDeparture,
                      docs::LtProblemDefinition_departure);

    // The constructor takes only Fth and g0Isp; eff, maxSEPFth and rscale keep the values the C++
    // constructor gives them until they are set as attributes.
    bp::class_<ThrusterData>("ThrusterData", docs::ThrusterData,
                             bp::init<double, double>((bp::arg("self"), bp::arg("Fth"),
                                                       bp::arg("g0Isp")),
                                                      docs::ThrusterData_init))
        .def_readwrite("Fth", &ThrusterData::Fth, docs::ThrusterData_Fth)
        .def_readwrite("g0Isp", &ThrusterData::g0Isp, docs::ThrusterData_g0Isp)
        .def_readwrite("eff", &ThrusterData::eff, docs::ThrusterData_eff)
        .def_readwrite("maxSEPFth", &ThrusterData::maxSEPFth, docs::ThrusterData_maxSEPFth)
        .def_readwrite("rscale", &ThrusterData::rscale, docs::ThrusterData_rscale);

    // propulsion is handed out by internal reference, like the definition's members, so
    // sc.propulsion.Fth = 0.2 changes the spacecraft itself.
    bp::class_<SpacecraftData>(
        "SpacecraftData", docs::SpacecraftData,
        bp::init<std::string, ThrusterData, double>(
            (bp::arg("self"), bp::arg("name"), bp::arg("propulsion"), bp::arg("mass")),
            docs::SpacecraftData_init))
        .def_readwrite("name", &SpacecraftData::name, docs::SpacecraftData_name)
        .add_property("propulsion",
                      bp::make_getter(&SpacecraftData::propulsion, bp::return_internal_reference<>()),
                      bp::make_setter(&SpacecraftData::propulsion),
                      docs::SpacecraftData_propulsion)
        .def_readwrite("mass", &SpacecraftData::mass, docs::SpacecraftData_mass);

    // Only sProblemName, dvcost, nbRevolutions and res are writable. The other fields are
    // read-only attributes, and solution is a read-only property copied through getSolution.
    bp::class_<LtProblemSolution>("LtProblemSolution", docs::LtProblemSolution,
                                  bp::init<>(docs::LtProblemSolution_init))
        .def_readwrite("sProblemName", &LtProblemSolution::sProblemName,
                       docs::LtProblemSolution_sProblemName)
        .def_readwrite("dvcost", &LtProblemSolution::dvcost, docs::LtProblemSolution_dvcost)
        .def_readonly("duration", &LtProblemSolution::duration, docs::LtProblemSolution_duration)
        .def_readwrite("nbRevolutions", &LtProblemSolution::nbRevolutions,
                       docs::LtProblemSolution_nbRevolutions)
        .add_property("solution", getSolution, docs::LtProblemSolution_solution)
        .def_readonly("finalLongitude", &LtProblemSolution::finalLongitude,
                      docs::LtProblemSolution_finalLongitude)
        .def_readwrite("res", &LtProblemSolution::res, docs::LtProblemSolution_res)
        .def_readonly("foundBy", &LtProblemSolution::foundBy, docs::LtProblemSolution_foundBy)
        .def_readonly("stages", &LtProblemSolution::stages, docs::LtProblemSolution_stages)
        .def_readonly("attempts", &LtProblemSolution::attempts, docs::LtProblemSolution_attempts)
        .def_readonly("thrustDuration", &LtProblemSolution::thrustDuration,
                      docs::LtProblemSolution_thrustDuration)
        .def_readonly("coastDuration", &LtProblemSolution::coastDuration,
                      docs::LtProblemSolution_coastDuration)
        .def_readonly("timeCostate", &LtProblemSolution::timeCostate,
                      docs::LtProblemSolution_timeCostate)
        .def_readonly("launchSensitivity", &LtProblemSolution::launchSensitivity,
                      docs::LtProblemSolution_launchSensitivity);

    // There are two constructors: the default one and a Keplerian one taking a, e, i, aop, raan,
    // M, a Frame pointer and mu. Each setter is bound both as a method and as the write side of
    // the matching property, so s.setSma(v) and s.sma = v call the same function.
    bp::class_<State>("State", docs::State, bp::init<>(docs::State_init))
        .def(bp::init<double, double, double, double, double, double, Frame*, double>(
            (bp::arg("self"), bp::arg("a"), bp::arg("e"), bp::arg("i"), bp::arg("aop"),
             bp::arg("raan"), bp::arg("M"), bp::arg("frame"), bp::arg("mu")),
            docs::State_initKeplerian))
        .def_readwrite("type", &State::type, docs::State_type)
        .def_readwrite("mass", &State::mass, docs::State_mass)
        .def("setMass", &State::setMass, (bp::arg("self"), bp::arg("m")), docs::State_setMass)
        .def("getSma", &State::getSma, bp::arg("self"), docs::State_getSma)
        .def("setSma", &State::setSma, (bp::arg("self"), bp::arg("x")), docs::State_setSma)
        .def("setInclination", &State::setInclination, (bp::arg("self"), bp::arg("x")),
             docs::State_setInclination)
        .def("setEccentricity", &State::setEccentricity, (bp::arg("self"), bp::arg("x")),
             docs::State_setEccentricity)
        .def("setArgumentOfPericenter", &State::setArgumentOfPericenter,
             (bp::arg("self"), bp::arg("x")), docs::State_setArgumentOfPericenter)
        .def("setRightAscensionOfAscendingNode", &State::setRightAscensionOfAscendingNode,
             (bp::arg("self"), bp::arg("x")), docs::State_setRightAscensionOfAscendingNode)
        .add_property("sma", &State::getSma, &State::setSma, docs::State_sma)
        .add_property("inclination", &State::inclination, &State::setInclination,
                      docs::State_inclination)
        .add_property("eccentricity", &State::eccentricity, &State::setEccentricity,
                      docs::State_eccentricity)
        .add_property("argumentOfPericenter", &State::argumentOfPericenter,
                      &State::setArgumentOfPericenter, docs::State_argumentOfPericenter)
        .add_property("rightAscensionOfAscendingNode", &State::rightAscensionOfAscendingNode,
                      &State::setRightAscensionOfAscendingNode,
                      docs::State_rightAscensionOfAscendingNode);

    // The remaining groups, registered from their own files, add to the same module once the
    // classes above exist.
    qvpy::registerMessageBindings();
    qvpy::registerOutcomeBindings();
    qvpy::registerControlLawBindings();
    qvpy::registerOsculatingBindings();
}
