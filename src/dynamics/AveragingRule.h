// The nodes and weights that average the equations over one revolution in
// true longitude: the fixed 24-point Gauss-Legendre table, the uniform
// periodic (trapezoidal) rule with N nodes, or any set of longitudes and
// weights (a rule mapped onto an arc of the orbit, for instance).  The sines
// and cosines of the nodes are kept with them, so the kernels never evaluate
// them for a fixed rule.
//
// Storage is padded to a multiple of the SIMD lane count with nodes of zero
// weight (copies of the last node), so the vectorised kernel always works on
// full packs.
#pragma once

#include <string>
#include <vector>

class AveragingRule {
public:
    enum class Kind { GaussLegendre24, Uniform, Nodes };

    // The SIMD lane count: the node count of a uniform rule is a multiple of it.
    static const int kLanes;

    // The 24-point table (nodes pi xi_j, weights w_j as stored), the default.
    AveragingRule();
    static AveragingRule GaussLegendre24();
    // L_j = 2 pi (j + 1/2) / n, w_j = 1/n.  The half-spacing offset keeps the
    // nodes off L = 0, pi/2, pi, 3pi/2 (n being a multiple of 8), where the
    // thrust of symmetric transfers switches (the out-of-plane thrust of a
    // plane change reverses at the antinodes): a node on a switching point
    // makes the averaged rates kinked at the solution and the difference
    // Newton method stall.  Throws LtException unless n is a positive
    // multiple of kLanes (at most 4096).
    static AveragingRule Uniform(int n);
    // Arbitrary nodes: n longitudes (rad) and weights, copied; their sines
    // and cosines come from the vectorised sincos.  Reuses its storage, so a
    // rule whose nodes move with the state (an arc) allocates nothing once it
    // has held that many nodes.  Throws LtException for n < 1.
    void SetNodes(const double* longitudes, const double* weights, int n);

    Kind GetKind() const { return kind; }
    // Nodes with their weights; PaddedCount() >= Count() entries are stored.
    int Count() const { return count; }
    int PaddedCount() const { return static_cast<int>(longitude.size()); }
    double WeightSum() const { return weightSum; }
    const double* Longitudes() const { return longitude.data(); }
    const double* Weights() const { return weight.data(); }
    const double* Cosines() const { return cosine.data(); }
    const double* Sines() const { return sine.data(); }
    // "gauss-legendre-24", "uniform-N" or "nodes-N".
    std::string Name() const;

private:
    void Resize(int n);
    void PadAndSum();

    Kind kind = Kind::GaussLegendre24;
    int count = 0;
    double weightSum = 0.0;
    std::vector<double> longitude, weight, cosine, sine;
};
