// The averaged Hamiltonian of the minimum-time problem with the Earth's
// shadow, computed independently of the dynamics under test: the Sun from the
// almanac at the elapsed time, the throttle along the orbit from the shadow
// geometry (0/1 in the cylinder, the lit fraction of the discs in the cone),
// and a dense composite Gauss-Legendre quadrature on the pieces between the
// limits, whose positions follow the state; the thrust direction is the
// maximising one, so the thrusting integrand is |G^T lambda|/m - lm/c.
//   Hbar = theta [ (1/2 pi) int nu H_T/L' dL + (p_tau - 1) a^(3/2) ]
// (a^(3/2) = <1/L'> in closed form).  Its central differences give the
// rates the dynamics must produce, switching terms included.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "dynamics/GaussLegendreQuad.h"
#include "dynamics/ShadowQuadrature.h"
#include "dynamics/TDynamicsEquinoctial.h"
#include "eclipse/ConicalShadow.h"
#include "eclipse/ShadowArcs.h"
#include "eclipse/SunAlmanac.h"
#include "orbit/Constants.h"

namespace shadowtest {

constexpr double kTwoPi = qv::TWO_PI;

struct Setup {
    EclipseModel model;
    ShadowUnits units;
    double invC;  // 1/c, scaled
};

// y: the 17-entry state (a, ex, ey, hx, hy, L, m, costates, theta, tau, p_tau).
inline double AveragedHamiltonian(const double* y, const Setup& s, int panels = 24) {
    const double el[5] = {y[0], y[1], y[2], y[3], y[4]};
    const double m = y[6], lm = y[13], theta = y[14], tau = y[15], ptau = y[16];
    const qv::SunPosition sp = qv::sunPosition(s.units.departureJd + tau * s.units.daysPerTau);
    const double D = sp.distance / s.units.lengthUnit;
    const double R = s.units.earthRadius, Rs = s.units.sunRadius;

    std::vector<double> cuts;
    qv::ShadowArcs cylinder;
    if (s.model == ECLIPSE_NONE) {
        // thrust all the way round: no cuts, nu = 1
    } else if (s.model == ECLIPSE_CYLINDRICAL) {
        cylinder = qv::shadowArcs(el, sp.direction, qv::cylindricalShadow(R));
        for (int i = 0; i < cylinder.count; ++i) {
            cuts.push_back(cylinder.arcs[i].entry.L);
            cuts.push_back(cylinder.arcs[i].exit.L);
        }
    } else {
        const qv::ConicalShadowArcs c = qv::conicalShadowArcs(el, sp.direction, D, R, Rs);
        for (const qv::ShadowArcs* set : {&c.penumbra, &c.umbra})
            for (int i = 0; i < set->count; ++i) {
                cuts.push_back(set->arcs[i].entry.L);
                cuts.push_back(set->arcs[i].exit.L);
            }
    }
    if (cuts.empty()) cuts.push_back(-qv::PI);
    std::sort(cuts.begin(), cuts.end());
    const int q = 16;
    double x[q], w[q];
    GaussLegendreRule(q, x, w);
    double sum = 0.0;
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        const double a = cuts[i];
        double length = (i + 1 < cuts.size() ? cuts[i + 1] : cuts[0] + kTwoPi) - a;
        if (cuts.size() == 1) length = kTwoPi;
        const double h = length / panels;
        for (int p = 0; p < panels; ++p)
            for (int j = 0; j < q; ++j) {
                const double L = a + h * (p + 0.5 * (x[j] + 1.0));
                double nu;
                if (s.model == ECLIPSE_NONE)
                    nu = 1.0;
                else if (s.model == ECLIPSE_CYLINDRICAL)
                    nu = cylinder.contains(a + 0.5 * length) ? 0.0 : 1.0;
                else
                    nu = qv::litFractionOnOrbit(el, L, sp.direction, D, R, Rs);
                if (nu == 0.0) continue;
                double G[5][3];
                TDynamicsEquinoctial::GaussMatrix(el, L, G);
                double S[3] = {0.0, 0.0, 0.0};
                for (int r = 0; r < 5; ++r)
                    for (int c = 0; c < 3; ++c) S[c] += y[7 + r] * G[r][c];
                const double normS = std::sqrt(S[0] * S[0] + S[1] * S[1] + S[2] * S[2]);
                const double e2 = el[1] * el[1] + el[2] * el[2], A = std::sqrt(1.0 - e2);
                const double O = 1.0 + el[1] * std::cos(L) + el[2] * std::sin(L);
                const double inverseRate = A * A * A * el[0] * std::sqrt(el[0]) / (O * O);
                sum += 0.5 * h * w[j] * nu * (normS / m - lm * s.invC) * inverseRate;
            }
    }
    return theta * (sum / kTwoPi + (ptau - 1.0) * el[0] * std::sqrt(el[0]));
}

}  // namespace shadowtest
