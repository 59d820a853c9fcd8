// Fixed Gauss-Legendre rules for averaging a vector-valued function over one
// revolution.  The weights are stored halved, so that
//     sum_j w_j g(pi xi_j)
// approximates the mean of g over [-pi, pi].
#pragma once

#include <vector>

template <int N>
class GaussLegendreQuad {
public:
    explicit GaussLegendreQuad(int dimension_)
        : pointCount(N), nodes(N, 0.0), weights(N, 0.0), dimension(dimension_),
          values(dimension_ > 0 ? dimension_ : 0, 0.0) {}
    virtual ~GaussLegendreQuad() = default;

    // Writes the integrand vector (dimension entries) at abscissa L.
    virtual void Integrand(double L, double* out) = 0;

    int GetPointCount() const { return pointCount; }
    int GetDimension() const { return dimension; }
    const double* GetNodes() const { return nodes.data(); }
    const double* GetWeights() const { return weights.data(); }

    // result = sum_j w_j Integrand(halfWidth xi_j), nodes in table order.
    void Average(double halfWidth, double* result) {
        for (int k = 0; k < dimension; ++k) result[k] = 0.0;
        double* v = values.data();
        for (int j = 0; j < pointCount; ++j) {
            Integrand(halfWidth * nodes[j], v);
            const double w = weights[j];
            for (int k = 0; k < dimension; ++k) result[k] += v[k] * w;
        }
    }

protected:
    int pointCount;
    std::vector<double> nodes;    // on [-1, 1]
    std::vector<double> weights;  // halved
    int dimension;
    std::vector<double> values;   // work array, one integrand vector
};

// Nodes x (ascending) and weights w (summing to 2) of the n-point
// Gauss-Legendre rule on [-1, 1], to full precision (Newton's method on the
// Legendre polynomial from Tricomi's estimate).
void GaussLegendreRule(int n, double* x, double* w);

// The 24-point rule used to average the dynamics over the true longitude.
class GaussLegendreQuad24 : public GaussLegendreQuad<24> {
public:
    explicit GaussLegendreQuad24(int dimension);

    // The tables, roots of P24 in decreasing order and half weights.  They are
    // used exactly as stored (results depend on them).
    static const double kNodes[24];
    static const double kWeights[24];
};
