/*
 * Builds the three kinds of averaging rule. Each path sets the node count through Resize, which
 * rounds storage up to a multiple of the lane count, fills the real nodes and then calls PadAndSum
 * to copy the last node into the padding with weight zero and total the weights. The fixed rules
 * take their sines and cosines from std::cos and std::sin node by node; SetNodes takes them from
 * the vectorised sincos over the whole padded length.
 */
#include "dynamics/AveragingRule.h"

#include <cmath>

#include "dynamics/GaussLegendreQuad.h"
#include "dynamics/SimdPack.h"
#include "dynamics/VectorisedAveraging.h"
#include "records/LtProblem.h"

namespace {
constexpr double kPi = 3.141592653589793;
constexpr int kMaxUniformNodes = 4096;
}  // namespace

const int AveragingRule::kLanes = simd::kLanes;

AveragingRule::AveragingRule() {
    Resize(24);
    for (int j = 0; j < 24; ++j) {
        // The same products pi xi_j as the scalar quadrature forms.
        longitude[j] = kPi * GaussLegendreQuad24::kNodes[j];
        weight[j] = GaussLegendreQuad24::kWeights[j];
        cosine[j] = std::cos(longitude[j]);
        sine[j] = std::sin(longitude[j]);
    }
    PadAndSum();
}

AveragingRule AveragingRule::GaussLegendre24() { return AveragingRule(); }

AveragingRule AveragingRule::Uniform(int n) {
    if (n < kLanes || n % kLanes != 0 || n > kMaxUniformNodes)
        throw LtException(
            "Uniform averaging rule: the node count must be a multiple of 8 between 8 and 4096");
    AveragingRule rule;
    rule.kind = Kind::Uniform;
    rule.Resize(n);
    for (int j = 0; j < n; ++j) {
        // For n = 8: L_0 = pi/8, with the nodes pi/4 apart.
        rule.longitude[j] = 2.0 * kPi * (j + 0.5) / n;
        rule.weight[j] = 1.0 / n;
        rule.cosine[j] = std::cos(rule.longitude[j]);
        rule.sine[j] = std::sin(rule.longitude[j]);
    }
    rule.PadAndSum();
    return rule;
}

void AveragingRule::SetNodes(const double* longitudes, const double* weights, int n) {
    if (n < 1) throw LtException("Averaging rule: at least one node is needed");
    kind = Kind::Nodes;
    Resize(n);
    for (int j = 0; j < n; ++j) {
        longitude[j] = longitudes[j];
        weight[j] = weights[j];
    }
    PadAndSum();
    // Runs after padding over PaddedCount, so the padded copies get their sines and cosines from
    // their own longitudes.
    SinCosVectorised(longitude.data(), sine.data(), cosine.data(), PaddedCount(), BestSimdIsa());
}

void AveragingRule::Resize(int n) {
    count = n;
    // Rounds up: with 8 lanes, 24 stays 24 and 25 becomes 32. Shrinking vectors keeps their
    // capacity, so a rule reused with fewer nodes does not reallocate.
    const int padded = (n + kLanes - 1) / kLanes * kLanes;
    longitude.resize(padded);
    weight.resize(padded);
    cosine.resize(padded);
    sine.resize(padded);
}

void AveragingRule::PadAndSum() {
    for (int j = count; j < PaddedCount(); ++j) {
        // Needs count at least 1; Uniform and SetNodes enforce it.
        longitude[j] = longitude[count - 1];
        weight[j] = 0.0;
        cosine[j] = cosine[count - 1];
        sine[j] = sine[count - 1];
    }
    weightSum = 0.0;
    for (int j = 0; j < count; ++j) weightSum += weight[j];
}

std::string AveragingRule::Name() const {
    switch (kind) {
        case Kind::GaussLegendre24:
            return "gauss-legendre-24";
        case Kind::Uniform:
            return "uniform-" + std::to_string(count);
        case Kind::Nodes:
            break;
    }
    // The Nodes kind falls through to here.
    return "nodes-" + std::to_string(count);
}
