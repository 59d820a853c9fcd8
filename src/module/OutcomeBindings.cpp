// What a solve did, as data: the classes SolveOutcome, SolveWork and
// OutputFileStatus, the solves that return an outcome (solveOutcome,
// solveAutoOutcome), and the meaning of the Newton codes
// (newtonCodeDescription, isSolutionUsable, outcomeReasonNames).
#include <string>

#include "guess/AutoSolve.h"
#include "module/Docstrings.h"
#include "module/ModuleSupport.h"
#include "newton/NonLinearEquationSolver.h"
#include "problem/SolveDriver.h"
#include "records/LtProblem.h"
#include "records/Outcome.h"

namespace bp = boost::python;

namespace qvpy {

namespace {

using SolveFunction = int (*)(LtProblemDefinition, LtProblemContext_, LtProblemSolution&, bool,
                              SolveOutcome&);

// The solve with its outcome.  The records are copied under the lock, the
// core works without it (other Python threads run meanwhile, each with its
// own message sink), and the outcome is handed over under it again.
SolveOutcome solveWith(SolveFunction run, const LtProblemDefinition& definition,
                       const LtProblemContext_& context, LtProblemSolution& solution,
                       bool verbose) {
    // Both names are checked before any copy or solve, so a bad name raises ValueError and nothing
    // runs.
    requireFileName(context.outputFilename, "outputFilename");
    requireFileName(context.reportFilename, "reportFilename");
    FlushOnReturn flush;
    // The copies are made while the lock is held, because the core must not read Python-owned
    // records once other threads run; d and c are then moved into run, which takes them by value.
    LtProblemDefinition d = definition;
    LtProblemContext_ c = context;
    LtProblemSolution s = solution;
    SolveOutcome outcome;
    {
        ReleaseGil release;
        run(std::move(d), std::move(c), s, verbose, outcome);
    }
    // The caller's solution is replaced only after the core returns and the lock is held again;
    // the int that run returns is not kept here, and callers read the outcome instead.
    solution = s;
    return outcome;
}

SolveOutcome solveOutcomePy(const LtProblemDefinition& definition,
                            const LtProblemContext_& context, LtProblemSolution& solution,
                            bool verbose) {
    // The cast picks the overload of solve whose signature is exactly SolveFunction, and fails to
    // compile if there is none.
    return solveWith(static_cast<SolveFunction>(&solve), definition, context, solution, verbose);
}

SolveOutcome solveAutoOutcomePy(const LtProblemDefinition& definition,
                                const LtProblemContext_& context, LtProblemSolution& solution,
                                bool verbose) {
    return solveWith(static_cast<SolveFunction>(&solveAuto), definition, context, solution,
                     verbose);
}

std::string reasonName(const SolveOutcome& o) { return OutcomeReasonName(o.reason); }
bp::object message(const SolveOutcome& o) { return text(o.message); }
// Each warning is decoded on its own with replacement characters, so one bad byte does not fail
// the whole tuple.
bp::tuple warnings(const SolveOutcome& o) {
    bp::list out;
    for (const std::string& w : o.warnings) out.append(text(w));
    return bp::tuple(out);
}
bool usable(const SolveOutcome& o) { return o.IsSolutionUsable(); }
bp::object briefReport(const SolveOutcome& o) { return text(o.BriefReport()); }
// With code 2 and Newton code 4, for example, it reads "<SolveOutcome …, code 2, Newton code 4>",
// where … is the reason's name.
std::string outcomeRepr(const SolveOutcome& o) {
    return "<SolveOutcome " + std::string(OutcomeReasonName(o.reason)) + ", code " +
           std::to_string(o.code) + ", Newton code " + std::to_string(o.newtonCode) + ">";
}

bp::object filePath(const OutputFileStatus& f) { return text(f.path); }
bp::object fileError(const OutputFileStatus& f) { return text(f.error); }
bool fileRequested(const OutputFileStatus& f) { return f.requested(); }
bool fileFailed(const OutputFileStatus& f) { return f.failed(); }
// Has three forms: not requested, written, and requested but not written.
std::string fileRepr(const OutputFileStatus& f) {
    if (!f.requested()) return "<OutputFileStatus not requested>";
    return std::string("<OutputFileStatus ") + (f.written ? "written" : "not written") + ">";
}

bp::dict workDict(const SolveWork& w) {
    bp::dict d;
    d["attempts"] = w.attempts;
    d["stages"] = w.stages;
    d["newtonIterations"] = w.newtonIterations;
    d["residualEvaluations"] = w.residualEvaluations;
    d["rhsEvaluations"] = w.rhsEvaluations;
    return d;
}

std::string newtonCodeDescription(int code) { return Nleq1CodeDescription(code); }
bool isSolutionUsablePy(int code) { return IsSolutionUsable(code); }

// Every reason's name, in the order of the enumeration (its values count
// from 0; the name of a value past the last one is "unknown").
bp::tuple outcomeReasonNames() {
    bp::list names;
    for (int k = 0; k < 256; ++k) {
        const std::string name = OutcomeReasonName(static_cast<OutcomeReason>(k));
        if (name == "unknown") break;
        names.append(name);
    }
    return bp::tuple(names);
}

}  // namespace

void registerOutcomeBindings() {
    // All three classes use no_init, so Python cannot construct them; instances come only from the
    // solves below.
    bp::class_<SolveWork>("SolveWork", docs::SolveWork, bp::no_init)
        .def_readonly("attempts", &SolveWork::attempts, docs::SolveWork_attempts)
        .def_readonly("stages", &SolveWork::stages, docs::SolveWork_stages)
        .def_readonly("newtonIterations", &SolveWork::newtonIterations,
                      docs::SolveWork_newtonIterations)
        .def_readonly("residualEvaluations", &SolveWork::residualEvaluations,
                      docs::SolveWork_residualEvaluations)
        .def_readonly("rhsEvaluations", &SolveWork::rhsEvaluations,
                      docs::SolveWork_rhsEvaluations)
        .def("asDict", workDict, bp::arg("self"), docs::SolveWork_asDict);

    bp::class_<OutputFileStatus>("OutputFileStatus", docs::OutputFileStatus, bp::no_init)
        .add_property("path", filePath, docs::OutputFileStatus_path)
        .def_readonly("written", &OutputFileStatus::written, docs::OutputFileStatus_written)
        .add_property("error", fileError, docs::OutputFileStatus_error)
        .add_property("requested", fileRequested, docs::OutputFileStatus_requested)
        .add_property("failed", fileFailed, docs::OutputFileStatus_failed)
        .def("__repr__", fileRepr, bp::arg("self"));

    bp::class_<SolveOutcome>("SolveOutcome", docs::SolveOutcome, bp::no_init)
        .add_property("reason", reasonName, docs::SolveOutcome_reason)
        .def_readonly("code", &SolveOutcome::code, docs::SolveOutcome_code)
        .def_readonly("newtonCode", &SolveOutcome::newtonCode, docs::SolveOutcome_newtonCode)
        .add_property("message", message, docs::SolveOutcome_message)
        .add_property("work",
                      bp::make_getter(&SolveOutcome::work, bp::return_internal_reference<>()),
                      docs::SolveOutcome_work)
        .add_property("trajectory",
                      bp::make_getter(&SolveOutcome::trajectory,
                                      bp::return_internal_reference<>()),
                      docs::SolveOutcome_trajectory)
        .add_property("report",
                      bp::make_getter(&SolveOutcome::report, bp::return_internal_reference<>()),
                      docs::SolveOutcome_report)
        .add_property("warnings", warnings, docs::SolveOutcome_warnings)
        .def("isSolutionUsable", usable, bp::arg("self"), docs::SolveOutcome_isSolutionUsable)
        .def("briefReport", briefReport, bp::arg("self"), docs::SolveOutcome_briefReport)
        .def("__repr__", outcomeRepr, bp::arg("self"));

    // The four names are shared by both solves; verbose has no default, so every call must give
    // all four.
    const auto solveArgs =
        (bp::arg("definition"), bp::arg("context"), bp::arg("solution"), bp::arg("verbose"));
    bp::def("solveOutcome", solveOutcomePy, solveArgs, docs::solveOutcome);
    bp::def("solveAutoOutcome", solveAutoOutcomePy, solveArgs, docs::solveAutoOutcome);
    bp::def("newtonCodeDescription", newtonCodeDescription, bp::arg("code"),
            docs::newtonCodeDescription);
    bp::def("isSolutionUsable", isSolutionUsablePy, bp::arg("code"), docs::isSolutionUsable);
    bp::def("outcomeReasonNames", outcomeReasonNames, docs::outcomeReasonNames);
}

}  // namespace qvpy
