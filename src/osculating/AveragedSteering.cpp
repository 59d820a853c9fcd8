/*
 * Builds a table of the averaged answer's seven costates against the scaled time tau, and answers
 * queries from it. The first constructor propagates the averaged transfer again with costate
 * output in the equinoctial format. It finds the time column and the seven columns that start at
 * lambda_sma by name, converts days to tau and keeps one row per distinct instant; the second
 * constructor takes samples that are already made. Costates and MassCostate both go through
 * Locate, which clamps tau to the sampled range and weights two rows linearly. Locate remembers
 * the last interval, so queries that move slowly skip the binary search.
 */
#include "osculating/AveragedSteering.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "orbit/Constants.h"
#include "problem/PropagateDriver.h"

namespace qv {

namespace {
constexpr int kCostates = 7;
}

AveragedSteering::AveragedSteering(const LtProblemDefinition& definition,
                                   const LtProblemContext_& context,
                                   const LtProblemSolution& solution, int pointsPerRevolution) {
    LtProblemContext_ c = context;
    c.outputFormat = D_EQUINOCTIAL;
    c.outputCostates = true;
    // At least one point per revolution, so a count of 0 or less still samples.
    c.outputNbOfPoints = std::max(1, pointsPerRevolution);
    c.outputFilename.clear();
    c.reportFilename.clear();
    c.initguessTimeCostate = std::isfinite(solution.timeCostate) ? solution.timeCostate : 0.0;
    const TrajectoryData data =
        propagateTrajectory(definition, c, solution.solution.data(), solution.scaling.data());
    const std::size_t width = data.names.size();
    // width marks a column that was not found; the check below then throws.
    std::size_t time = width, first = width;
    for (std::size_t k = 0; k < width; ++k) {
        if (data.names[k] == "time_days") time = k;
        if (data.names[k] == "lambda_sma") first = k;
    }
    if (time == width || first + kCostates > width)
        throw LtException("AveragedSteering: the averaged trajectory has no costate columns");
    // scaling[5] is the number of seconds per unit of tau; for example, with 1000 s per tau a row
    // at 1 day gives tau = 86.4.
    const double secondsPerTau = solution.scaling[5];
    tau_.reserve(data.rows);
    costates_.reserve(data.rows * kCostates);
    for (std::size_t r = 0; r < data.rows; ++r) {
        const double* row = data.values.data() + r * width;
        const double t = row[time] * SECONDS_PER_DAY / secondsPerTau;
        // Samples at one instant (an integration's end and the next one's
        // start): keep the later.
        if (!tau_.empty() && !(t > tau_.back())) {
            tau_.pop_back();
            costates_.resize(costates_.size() - kCostates);
        }
        tau_.push_back(t);
        for (int j = 0; j < kCostates; ++j) costates_.push_back(row[first + j]);
    }
    if (tau_.empty()) throw LtException("AveragedSteering: the averaged trajectory is empty");
}

AveragedSteering::AveragedSteering(std::vector<double> tau, std::vector<double> costates)
    : tau_(std::move(tau)), costates_(std::move(costates)) {
    if (tau_.empty() || costates_.size() != tau_.size() * kCostates)
        throw LtException("AveragedSteering: one row of 7 costates per sample is needed");
}

void AveragedSteering::Locate(double tau, std::size_t& i, double& w) const {
    const std::size_t n = tau_.size();
    // A single sample, or a tau at or before the first sample, gives the first row with weight 0.
    if (n == 1 || tau <= tau_.front()) {
        i = 0;
        w = 0.0;
        return;
    }
    // Beyond the last sample: the last interval at weight 1, which is the last row.
    if (tau >= tau_.back()) {
        i = n - 2;
        w = 1.0;
        return;
    }
    std::size_t k = std::min(last_, n - 2);
    // On a miss of the cached interval, upper_bound finds the first sample above tau and the
    // interval starts one before it; for example, samples 0, 1, 2 and tau = 1.5 give k = 1 and w =
    // 0.5.
    if (!(tau_[k] <= tau && tau <= tau_[k + 1])) {
        k = static_cast<std::size_t>(std::upper_bound(tau_.begin(), tau_.end(), tau) -
                                     tau_.begin()) - 1;
        last_ = k;
    }
    i = k;
    w = (tau - tau_[k]) / (tau_[k + 1] - tau_[k]);
}

void AveragedSteering::Costates(double tau, double lambda[6]) const {
    std::size_t i;
    double w;
    Locate(tau, i, w);
    const double* a = costates_.data() + i * kCostates;
    // With one sample both ends point to the same row, and Locate has set w to 0.
    const double* b = tau_.size() > 1 ? a + kCostates : a;
    for (int j = 0; j < 5; ++j) lambda[j] = a[j] + w * (b[j] - a[j]);
    lambda[5] = 0.0;
}

double AveragedSteering::MassCostate(double tau) const {
    std::size_t i;
    double w;
    Locate(tau, i, w);
    const double* a = costates_.data() + i * kCostates;
    const double* b = tau_.size() > 1 ? a + kCostates : a;
    return a[6] + w * (b[6] - a[6]);
}

}  // namespace qv
