// The trajectory file: a two-line header, one line per recorded sample (time,
// six elements in the chosen representation, mass, optionally the costates,
// the throttle and the thrust direction) and an end marker.
#include <cmath>
#include <cstdio>

#include "dynamics/OptimalControl.h"
#include "orbit/EquinoctialOrbit.h"
#include "orbit/Frame.h"
#include "output/StateNumericalPropagator.h"
#include "problem/LtProblem.h"

namespace {

const char* const ELEMENT_HEADER_CARTESIAN =
    "%%\n%%     t (MJD)                  X[DU]              Y[DU]             Z[DU]             "
    "Vx[VU]             Vy[VU]             Vz[VU]             mass[kg]";
const char* const ELEMENT_HEADER_EQUINOCTIAL =
    "%%\n%%     t (MJD)                  p[DU]                ex[-]                 ey[-]        "
    "         hx[-]                 hy[-]                 L[rad]               mass[kg]";
const char* const ELEMENT_HEADER_KEPLERIAN =
    "%%\n%%     t (MJD)                   sma[m]                ecc[-]             inc[deg]      "
    "         aop[deg]             raan[deg]                 L[deg]             mass[kg]";

const char* const COSTATE_HEADER_CARTESIAN =
    "            lx            ly            lz            lvx            lvy            lvz     "
    "       lm";
const char* const COSTATE_HEADER_EQUINOCTIAL =
    "            lp                lex              ley               lhx                lhy      "
    "         lL                lm   ";
const char* const COSTATE_HEADER_EQUINOCTIAL_SMA =
    "             lsma              lex              ley               lhx                lhy     "
    "          lL                lm   ";

// Closes the file on every way out, exceptions included.
struct FileCloser {
    FILE* f;
    ~FileCloser() {
        if (f) std::fclose(f);
    }
};

}  // namespace

void StateNumericalPropagator::convertSample(double out[14], const double in[14]) const {
    const int type = dynamics->GetType();
    if (type != D_EQUINOCTIAL && type != D_EQUINOCTIAL_SMA)
        throw LtException("Unknown dynamical model!");
    const int format = outputFormat;
    if (format != D_KEPLERIAN && format != D_CARTESIAN && format != D_EQUINOCTIAL &&
        format != D_EQUINOCTIAL_SMA)
        throw LtException("Unknown trajectory format!");
    // A set led by p has no D_EQUINOCTIAL_SMA output.
    if (type == D_EQUINOCTIAL && format == D_EQUINOCTIAL_SMA)
        throw LtException("Unknown trajectory format!");

    const double ex = in[1], ey = in[2], hx = in[3], hy = in[4];
    if (format == D_EQUINOCTIAL || format == D_EQUINOCTIAL_SMA) {
        for (int k = 0; k < 6; ++k) out[k] = in[k];
    } else {
        const double e2 = ex * ex + ey * ey;
        // semi-major axis from the leading element (p = a (1 - e^2) for type 4)
        const double a = type == D_EQUINOCTIAL ? in[0] / (1.0 - e2) : in[0];
        if (format == D_CARTESIAN) {
            EquinoctialOrbit orbit(a, ex, ey, hx, hy, in[5], MEAN_LONGITUDE, EME2000, Epoch(),
                                   referenceValue);
            const CartesianCoordinates pv = orbit.cartesian();
            out[0] = pv.position.x;
            out[1] = pv.position.y;
            out[2] = pv.position.z;
            out[3] = pv.velocity.x;
            out[4] = pv.velocity.y;
            out[5] = pv.velocity.z;
        } else {
            const double raan = std::atan2(hy, hx);
            out[0] = a;
            out[1] = std::sqrt(e2);
            out[2] = 2.0 * std::atan(std::sqrt(hx * hx + hy * hy));
            out[3] = std::atan2(ey, ex) - raan;  // no reduction to a range
            out[4] = raan;
            out[5] = in[5];
        }
    }
    for (int k = 6; k < 14; ++k) out[k] = in[k];
}

bool StateNumericalPropagator::writeTrajectory(const std::string& path, bool costates,
                                               double lengthScale, double timeScale,
                                               double massScale, double inverseLongitudeScale) {
    const char* elementHeader = nullptr;
    switch (outputFormat) {
        case D_CARTESIAN: elementHeader = ELEMENT_HEADER_CARTESIAN; break;
        case D_EQUINOCTIAL:
        case D_EQUINOCTIAL_SMA: elementHeader = ELEMENT_HEADER_EQUINOCTIAL; break;
        case D_KEPLERIAN: elementHeader = ELEMENT_HEADER_KEPLERIAN; break;
        default: return false;
    }
    FILE* file = std::fopen(path.c_str(), "w");
    if (!file) return false;
    FileCloser closer{file};

    std::fprintf(file, elementHeader);
    if (costates) {
        switch (dynamics->GetType()) {
            case D_CARTESIAN: std::fprintf(file, COSTATE_HEADER_CARTESIAN); break;
            case D_EQUINOCTIAL: std::fprintf(file, COSTATE_HEADER_EQUINOCTIAL); break;
            case D_EQUINOCTIAL_SMA: std::fprintf(file, COSTATE_HEADER_EQUINOCTIAL_SMA); break;
            default: break;
        }
    }
    std::fprintf(file, "          |u|");
    if (controlLaw) std::fprintf(file, "          uT          uN          uW          psi(deg)          xi(deg)");
    std::fprintf(file, "\n");

    const double RAD2DEG = 57.29577951308232;
    for (std::size_t k = 0; k < sampleStates.size(); ++k) {
        const std::array<double, SAMPLE_SIZE>& rec = sampleStates[k];
        double out[14];
        convertSample(out, rec.data());

        double u[3] = {0.0, 0.0, 0.0};
        double psi = 0.0, xi = 0.0;
        if (controlLaw) {
            try {
                double cmd[3] = {0.0, 0.0, 0.0};
                controlLaw->ComputeCommand(cmd, rec.data());
                u[0] = cmd[0];
                u[1] = cmd[1];
                u[2] = cmd[2];
                psi = std::atan2(u[1], u[0]) * 180.0 / 3.141592653589793;
                xi = std::atan(u[2] / std::sqrt(u[0] * u[0] + u[1] * u[1])) * 180.0 /
                     3.141592653589793;
            } catch (...) {
                u[0] = u[1] = u[2] = 0.0;
                psi = xi = 0.0;
            }
        }

        if (outputFormat == D_CARTESIAN) {
            for (int j = 0; j < 3; ++j) out[j] *= lengthScale;
            for (int j = 3; j < 6; ++j) out[j] *= lengthScale / timeScale;
        } else {
            out[0] *= lengthScale;
            if (outputFormat == D_KEPLERIAN) {
                out[2] *= RAD2DEG;
                out[3] *= RAD2DEG;
                out[4] *= RAD2DEG;
            }
            out[5] = sampleLongitudes[k] * 180.0 / 3.141592653589793 * inverseLongitudeScale;
        }

        std::fprintf(file, "%17.11f", timeScale * sampleTimes[k] / 86400.0);
        std::fprintf(file, " %21.15g %21.15g %21.15g %21.15g %21.15g %21.15g", out[0], out[1],
                     out[2], out[3], out[4], out[5]);
        std::fprintf(file, " %21.15g", out[6] * massScale);
        if (costates)
            std::fprintf(file, " %17.11g %17.11g %17.11g %17.11g %17.11g %17.11g %17.11g", out[7],
                         out[8], out[9], out[10], out[11], out[12], out[13]);
        std::fprintf(file, " %12.8f", sampleThrottles[k]);
        if (controlLaw) {
            std::fprintf(file, " %12.8f %12.8f %12.8f", u[0], u[1], u[2]);
            std::fprintf(file, " %12.8f %12.8f", psi, xi);
        }
        std::fprintf(file, "\n");
    }
    std::fprintf(file, "\n%%END\n");
    return true;
}
