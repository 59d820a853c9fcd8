// The costates of an averaged answer along its transfer, as functions of the
// scaled time tau: what the osculating flight steers by.  The averaged
// transfer is integrated once more by the propagate driver and its samples
// (several per revolution) are interpolated linearly in tau; the costates
// vary over the whole transfer, not within a revolution, so that the
// interpolation error is far below the integration's.
#pragma once

#include <vector>

#include "records/LtProblem.h"

namespace qv {

class AveragedSteering {
public:
    // The averaged transfer of `solution` (solved for `definition` with
    // `context`), sampled `pointsPerRevolution` times a revolution.
    AveragedSteering(const LtProblemDefinition& definition, const LtProblemContext_& context,
                     const LtProblemSolution& solution, int pointsPerRevolution = 8);
    // From samples: tau (ascending) and rows of 7 costates (la .. lhy, l12, lm).
    AveragedSteering(std::vector<double> tau, std::vector<double> costates);

    // The element costates (la, lex, ley, lhx, lhy) at tau into lambda[0..4],
    // and lambda[5] = 0 (the averaged answer has no costate of the true
    // longitude); the ends hold beyond the samples.
    void Costates(double tau, double lambda[6]) const;
    // The averaged mass costate at tau.
    double MassCostate(double tau) const;
    // The last sample's tau (the averaged time of flight).
    double EndTau() const { return tau_.empty() ? 0.0 : tau_.back(); }
    int samples() const { return static_cast<int>(tau_.size()); }

private:
    // Index i and weight w of the interval [tau_i, tau_i+1] holding tau.
    void Locate(double tau, std::size_t& i, double& w) const;

    std::vector<double> tau_;
    std::vector<double> costates_;  // 7 per sample
    mutable std::size_t last_ = 0;  // the interval of the last query (queries move slowly)
};

}  // namespace qv
