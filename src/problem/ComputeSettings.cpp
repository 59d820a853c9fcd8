/*
 * Checks the compute settings of a context and copies them onto the averaged dynamics or onto the
 * shooting options. Each Apply runs the check first, so an out-of-range setting throws before
 * anything is changed. ApplyShadow passes the eclipse model, a departure Julian day and the
 * context's boundary-terms choice to the dynamics.
 */
#include "problem/ComputeSettings.h"

#include <cstdio>

#include "dynamics/TDynamicsAveragedEquinoctial.h"
#include "shooting/ShootingOptions.h"

namespace {
// The message is built in a 256-byte buffer; snprintf truncates a longer text instead of
// overflowing.
[[noreturn]] void refuse(const char* field, const char* rule, long value) {
    char text[256];
    std::snprintf(text, sizeof text, "Invalid problem context: %s must be %s (got %ld)", field,
                  rule, value);
    throw LtException(text);
}
}  // namespace

void CheckComputeSettings(const LtProblemContext& context) {
    const long nodes = context.averagingNodes;
    // Zero selects the fixed table; any other count must be a positive multiple of
    // AveragingRule::kLanes and no more than 4096.
    if (nodes != 0 && (nodes < AveragingRule::kLanes || nodes % AveragingRule::kLanes != 0 ||
                       nodes > 4096))
        refuse("averagingNodes", "0 (the 24-point table) or a multiple of 8 up to 4096", nodes);
    if (context.integrationMethod != 51 && context.integrationMethod != 853)
        refuse("integrationMethod", "51 (DOPRI5) or 853 (DOP853)", context.integrationMethod);
    if (context.jacobianThreads < 0 || context.jacobianThreads > 1024)
        refuse("jacobianThreads", "between 0 (one per core) and 1024", context.jacobianThreads);
}

void ApplyComputeSettings(const LtProblemContext& context, TDynamicsAveragedEquinoctial& dynamics) {
    CheckComputeSettings(context);
    dynamics.SetAveragingRule(context.averagingNodes == 0
                                  ? AveragingRule::GaussLegendre24()
                                  : AveragingRule::Uniform(context.averagingNodes));
    dynamics.SetAveragingKernel(context.vectorisedAveraging ? AveragingKernel::Vectorised
                                                            : AveragingKernel::Scalar);
    // With the shadow, the sunlit arcs get as many Gauss-Legendre nodes as
    // the revolution has (24 with the table).
    const int litNodes = context.averagingNodes == 0 ? ShadowQuadrature::kDefaultLitNodes
                                                     : context.averagingNodes;
    // The shadow nodes are reset only when the lit count changes, and the penumbra count then goes
    // back to its default.
    if (litNodes != dynamics.GetShadowLitNodes())
        dynamics.SetShadowNodes(litNodes, ShadowQuadrature::kDefaultPenumbraNodes);
}

void ApplyComputeSettings(const LtProblemContext& context, ShootingOptions& options) {
    CheckComputeSettings(context);
    options.integrationMethod = context.integrationMethod;
    options.jacobianThreads = context.jacobianThreads;
    options.clampGuess = context.clampGuess;
}

void ApplyShadow(const LtProblemDefinition& definition, const LtProblemContext& context,
                 TDynamicsAveragedEquinoctial& dynamics) {
    const EclipseSettings& e = definition.eclipses;
    // With no eclipse model, the departure is not converted and a fixed Julian day is passed
    // instead.
    dynamics.SetShadow(e.model, e.model == ECLIPSE_NONE ? 2451544.5 : qv::departureJulianDay(e),
                       context.eclipseBoundaryTerms);
}
