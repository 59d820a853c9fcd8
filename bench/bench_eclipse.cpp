// Cost of the shadow geometry, which the dynamics will evaluate once per
// averaged right-hand side: the arcs of a GTO in its eclipse season (shadow at
// apogee), at a Sun elevation where the quick test cannot decide (lit, but the
// quartic is solved), and where it can; the conical model (penumbra and umbra
// arcs); the season function; the lit fraction at one point; the Sun.
// Scaled units (DU = 42164 km), as in the dynamics.  Prints the median over
// repeated runs, in ns per call.  Optional arguments: calls per run and runs
// (small values for an instruction count under callgrind).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "eclipse/ConicalShadow.h"
#include "eclipse/ShadowArcs.h"
#include "eclipse/SunAlmanac.h"
#include "orbit/Constants.h"

#include "BenchTiming.h"

using benchtiming::MedianNsPerCall;

namespace {

// Unit vector at elevation beta above the equinoctial plane of (hx, hy), azimuth phi.
void SunAt(double hx, double hy, double beta, double phi, double s[3]) {
    const double chi = 1.0 + hx * hx + hy * hy;
    const double f[3] = {(1.0 + hx * hx - hy * hy) / chi, 2.0 * hx * hy / chi, -2.0 * hy / chi};
    const double g[3] = {2.0 * hx * hy / chi, (1.0 - hx * hx + hy * hy) / chi, 2.0 * hx / chi};
    const double w[3] = {f[1] * g[2] - f[2] * g[1], f[2] * g[0] - f[0] * g[2], f[0] * g[1] - f[1] * g[0]};
    for (int k = 0; k < 3; ++k)
        s[k] = std::cos(beta) * (std::cos(phi) * f[k] + std::sin(phi) * g[k]) + std::sin(beta) * w[k];
}

}  // namespace

int main(int argc, char** argv) {
    const double DU = 42164000.0;
    const double R = 6378137.0 / DU, Rs = qv::SUN_RADIUS / DU, D = qv::ASTRONOMICAL_UNIT / DU;
    // GTO: a = 24396 km, e = 0.7283, i = 7 deg, perigee at 178 deg from the node.
    const double e = 0.7283, w = 178.0 * qv::DEG2RAD, t = std::tan(3.5 * qv::DEG2RAD);
    double el[5] = {24396000.0 / DU, e * std::cos(w), e * std::sin(w), t, 0.0};
    // Sun in the plane towards the perigee: the shadow falls around apogee.
    double inSeason[3], undecided[3], clear[3];
    SunAt(el[3], el[4], 0.0, w, inSeason);
    SunAt(el[3], el[4], 0.3, w, undecided);  // |sin beta| r_p < R < |sin beta| r_a
    SunAt(el[3], el[4], 1.4, w, clear);      // |sin beta| r_p > R
    const qv::ShadowCone cylinder = qv::cylindricalShadow(R);

    double sink = 0.0;
    const int calls = argc > 1 ? std::atoi(argv[1]) : 200000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 21;
    const auto arcsNs = [&](const double* sun) {
        return MedianNsPerCall(
            [&](int i) {
                el[0] = 24396000.0 / DU + 1e-9 * (i & 7);
                const qv::ShadowArcs a = qv::shadowArcs(el, sun, cylinder);
                sink += a.count ? a.arcs[0].entry.L + a.arcs[0].entry.dElements[0] : 0.0;
            },
            calls, runs);
    };
    const double seasonNs = arcsNs(inSeason), undecidedNs = arcsNs(undecided), clearNs = arcsNs(clear);
    const double conicalNs = MedianNsPerCall(
        [&](int i) {
            el[0] = 24396000.0 / DU + 1e-9 * (i & 7);
            const qv::ConicalShadowArcs a = qv::conicalShadowArcs(el, inSeason, D, R, Rs);
            sink += a.penumbra.arcs[0].entry.L + a.umbra.arcs[0].exit.L;
        },
        calls, runs);
    const double depthNs = MedianNsPerCall(
        [&](int i) {
            el[0] = 24396000.0 / DU + 1e-9 * (i & 7);
            sink += qv::shadowDepth(el, inSeason, cylinder);
        },
        calls, runs);
    const double litNs = MedianNsPerCall(
        [&](int i) { sink += qv::litFractionOnOrbit(el, 3.1 + 1e-4 * (i & 63), inSeason, D, R, Rs); },
        calls, runs);
    const double sunNs = MedianNsPerCall(
        [&](int i) { sink += qv::sunPosition(2460754.875 + 0.01 * (i & 1023)).direction[0]; }, calls,
        runs);

    std::printf("shadow arcs, cylinder, GTO in season (1 arc):   %6.1f ns/call\n", seasonNs);
    std::printf("shadow arcs, cylinder, lit, quartic solved:      %6.1f ns/call\n", undecidedNs);
    std::printf("shadow arcs, cylinder, lit, decided at once:     %6.1f ns/call\n", clearNs);
    std::printf("shadow arcs, conical (penumbra + umbra):         %6.1f ns/call\n", conicalNs);
    std::printf("season function (shadow depth):                  %6.1f ns/call\n", depthNs);
    std::printf("lit fraction at one point:                       %6.1f ns/call\n", litNs);
    std::printf("Sun position (almanac):                          %6.1f ns/call\n", sunNs);
    std::printf("(medians of %d runs of %d calls; checksum %.6e)\n", runs, calls, sink);
    return 0;
}
