// Secular effect of the J2 zonal harmonic on the equinoctial elements, with the
// matching terms of the costate equations.
//
// Only the first-order secular drifts of the argument of pericentre, of the
// node and of the mean anomaly are modelled; the short-period (instantaneous)
// part is taken as zero.
#pragma once

class ZonalPerturbation {
public:
    // J the zonal coefficient, n its order (2..6), R the reference radius (m),
    // mu the gravitational parameter (m^3/s^2).  Throws QuorvelLibException for
    // an order outside 2..6.
    ZonalPerturbation(double J, int n, double R, double mu);

    // Scaled units: coefficient / DU^n and mu / muRef.
    void Rescale(double DU, double muRef);

    // Short-period part: writes 16 zeros (when out is given); returns false.
    // Inline, so that the per-longitude equations pay nothing for it.
    bool InstantaneousRates(double L, const double state[7], const double costate[7],
                            double out[16]) const {
        if (out != nullptr)
            for (int k = 0; k < 16; ++k) out[k] = 0.0;
        return false;
    }

    // Secular rates per unit scaled time of the 16-entry vector: element rates
    // in out[0..6], costate rates -dH_Z/dx in out[7..11], zeros elsewhere.
    // Returns false, writing nothing, for a zero coefficient or an equatorial
    // orbit.  state = (a, ex, ey, hx, hy, L, m), costate = (la, lex, ley, lhx,
    // lhy, l12, lm), scaled units.  When `hamiltonian` is given it receives
    // H_Z = lex ex' + ley ey' + lhx hx' + lhy hy' + l12 M' (per unit time).
    bool AveragedRates(const double state[7], const double costate[7], double out[16],
                       double* hamiltonian = nullptr) const;
    // The same rates with cos i, sin i and a^(7/2) evaluated algebraically
    // from tan(i/2) and sqrt(a) instead of by atan, cos, sin and pow: equal to
    // rounding, at a quarter of the cost (the vectorised averaging uses it).
    bool AveragedRatesAlgebraic(const double state[7], const double costate[7], double out[16],
                                double* hamiltonian = nullptr) const;

    double GetCoefficient() const { return coefficient; }
    double GetCoefficientScaled() const { return coefficientScaled; }
    int GetOrder() const { return order; }
    double GetMu() const { return mu; }
    double GetMuScaled() const { return muScaled; }

private:
    // The rates from tan(i/2) = eta, C = cos i, Sn = sin i and
    // P = a^(7/2) (1-e^2)^2.
    void SecularRates(const double state[7], const double costate[7], double eta, double C,
                      double Sn, double P, double out[16], double* hamiltonian) const;

    double coefficient;        // J_n R^n, physical
    double coefficientScaled;  // J_n (R/DU)^n
    int order;
    double mu;
    double muScaled;
};
