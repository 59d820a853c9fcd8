/*
 * Turns one integrated sample into one row of a trajectory table, with its column headers. A
 * TrajectoryColumns takes the dynamics type, mu, the optional control law and the unit scales
 * either directly or from a propagator. convertElements rewrites the six equinoctial elements in
 * the requested format. compute scales that result to physical units and lays out the row.
 * count(), names() and compute follow the same column order, so a change to one must be made in
 * all three.
 */
#include "output/TrajectoryColumns.h"

#include <cmath>

#include "dynamics/OptimalControl.h"
#include "orbit/EquinoctialOrbit.h"
#include "orbit/Constants.h"
#include "orbit/Frame.h"
#include "output/StateNumericalPropagator.h"
#include "records/LtProblem.h"

// A null controlLaw drops the five thrust-direction columns from count, names and compute alike.
TrajectoryColumns::TrajectoryColumns(int dynamicsType, DYNAMICALMODEL_TYPE format, double mu,
                                     MinTimeOptimalControl* controlLaw, bool costates,
                                     double lengthScale, double timeScale, double massScale,
                                     double inverseLongitudeScale)
    : dynamicsType_(dynamicsType),
      format_(format),
      mu_(mu),
      controlLaw_(controlLaw),
      costates_(costates),
      lengthScale_(lengthScale),
      timeScale_(timeScale),
      massScale_(massScale),
      inverseLongitudeScale_(inverseLongitudeScale) {}

TrajectoryColumns::TrajectoryColumns(const StateNumericalPropagator& propagator,
                                     DYNAMICALMODEL_TYPE format, bool costates,
                                     double lengthScale, double timeScale, double massScale,
                                     double inverseLongitudeScale)
    : TrajectoryColumns(propagator.getDynamics()->GetType(), format,
                        propagator.getReferenceValue(), propagator.getControlLaw(), costates,
                        lengthScale, timeScale, massScale, inverseLongitudeScale) {}

bool TrajectoryColumns::hasLayout(DYNAMICALMODEL_TYPE format) {
    return format == D_KEPLERIAN || format == D_CARTESIAN || format == D_EQUINOCTIAL ||
           format == D_EQUINOCTIAL_SMA;
}

// With costates and a control law: 1+6+1+7+1+5 = 21 columns; with neither, 9.
int TrajectoryColumns::count() const {
    return 1 + 6 + 1 + (costates_ ? 7 : 0) + 1 + (controlLaw_ ? 5 : 0);
}

std::vector<std::string> TrajectoryColumns::names() const {
    // The dynamics type, not the output format, decides whether the leading element is p or a.
    // This matches the value convertElements leaves in the first slot.
    const bool ledByP = dynamicsType_ == D_EQUINOCTIAL;
    std::vector<std::string> n{"time_days"};
    switch (format_) {
        case D_KEPLERIAN:
            n.insert(n.end(), {"sma_m", "ecc", "inc_deg", "aop_deg", "raan_deg", "longitude_deg"});
            break;
        case D_CARTESIAN:
            n.insert(n.end(), {"x_m", "y_m", "z_m", "vx_m_s", "vy_m_s", "vz_m_s"});
            break;
        // Covers both equinoctial formats, whose slots convertElements copies unchanged.
        default:
            n.insert(n.end(), {ledByP ? "p_m" : "sma_m", "ex", "ey", "hx", "hy", "longitude_deg"});
            break;
    }
    n.push_back("mass_kg");
    if (costates_)
        n.insert(n.end(), {ledByP ? "lambda_p" : "lambda_sma", "lambda_ex", "lambda_ey",
                           "lambda_hx", "lambda_hy", "lambda_longitude", "lambda_mass"});
    n.push_back("throttle");
    if (controlLaw_) n.insert(n.end(), {"u_t", "u_n", "u_w", "psi_deg", "xi_deg"});
    return n;
}

// in holds six elements, mass in[6] and costates in[7..13]. Only out[0..5] may differ from in.
void TrajectoryColumns::convertElements(double out[14], const double in[14]) const {
    const int type = dynamicsType_;
    if (type != D_EQUINOCTIAL && type != D_EQUINOCTIAL_SMA)
        throw LtException("Unknown dynamical model!");
    const int format = format_;
    if (!hasLayout(format_)) throw LtException("Unknown trajectory format!");
    // A set led by p has no D_EQUINOCTIAL_SMA output.
    if (type == D_EQUINOCTIAL && format == D_EQUINOCTIAL_SMA)
        throw LtException("Unknown trajectory format!");

    const double ex = in[1], ey = in[2], hx = in[3], hy = in[4];
    if (format == D_EQUINOCTIAL || format == D_EQUINOCTIAL_SMA) {
        for (int k = 0; k < 6; ++k) out[k] = in[k];
    } else {
        // For example, ex=0.3 and ey=0.4 give e2=0.25, so a leading p of 1.5 becomes a=2.
        const double e2 = ex * ex + ey * ey;
        // semi-major axis from the leading element (p = a (1 - e^2) for type 4)
        const double a = type == D_EQUINOCTIAL ? in[0] / (1.0 - e2) : in[0];
        if (format == D_CARTESIAN) {
            // The longitude slot of the averaged state is the cumulated
            // longitude times the thrust scale: place the point at the
            // longitude itself.
            const double L = in[5] * inverseLongitudeScale_;
            EquinoctialOrbit orbit(a, ex, ey, hx, hy, L, MEAN_LONGITUDE, EME2000, Epoch(), mu_);
            const CartesianCoordinates pv = orbit.cartesian();
            out[0] = pv.position.x;
            out[1] = pv.position.y;
            out[2] = pv.position.z;
            out[3] = pv.velocity.x;
            out[4] = pv.velocity.y;
            out[5] = pv.velocity.z;
        } else {
            // For example, hx=1 and hy=0 give raan 0 and inclination 2·atan(1) = π/2.
            const double raan = std::atan2(hy, hx);
            out[0] = a;
            out[1] = std::sqrt(e2);
            out[2] = 2.0 * std::atan(std::sqrt(hx * hx + hy * hy));
            // The longitude of periapsis atan2(ey, ex) minus raan gives the argument of periapsis.
            out[3] = std::atan2(ey, ex) - raan;  // no reduction to a range
            out[4] = raan;
            // Left scaled and in radians here; compute replaces this slot with degrees of the
            // unscaled longitude.
            out[5] = in[5];
        }
    }
    for (int k = 6; k < 14; ++k) out[k] = in[k];
}

void TrajectoryColumns::compute(const double* y, double throttle, double* row) const {
    using qv::PI;
    using qv::RAD2DEG;
    double out[14];
    // Throws LtException for an unknown type or format. That exception is not caught here, so it
    // reaches the caller.
    convertElements(out, y);

    double u[3] = {0.0, 0.0, 0.0};
    double psi = 0.0, xi = 0.0;
    if (controlLaw_) {
        try {
            // The law at the cumulated longitude itself, not at the
            // thrust-scaled longitude slot of the integrated state.
            double point[14];
            for (int k = 0; k < 14; ++k) point[k] = y[k];
            point[5] = y[5] * inverseLongitudeScale_;
            double cmd[3] = {0.0, 0.0, 0.0};
            controlLaw_->ComputeCommand(cmd, point);
            u[0] = cmd[0];
            u[1] = cmd[1];
            u[2] = cmd[2];
            psi = std::atan2(u[1], u[0]) * 180.0 / PI;
            // psi is the in-plane angle from u_t toward u_n. xi is the elevation out of the orbit
            // plane.
            xi = std::atan(u[2] / std::sqrt(u[0] * u[0] + u[1] * u[1])) * 180.0 / PI;
        } catch (...) {
            // a point where the law has no direction (all costates zero, a
            // hyperbolic state): the direction columns read zero
            u[0] = u[1] = u[2] = 0.0;
            psi = xi = 0.0;
        }
    }

    if (format_ == D_CARTESIAN) {
        for (int j = 0; j < 3; ++j) out[j] *= lengthScale_;
        // Velocity unit DU / TU; the time unit of the thrust-scaled time is
        // TU / F~, so TU = timeScale F~ = timeScale / inverseLongitudeScale.
        for (int j = 3; j < 6; ++j) out[j] *= lengthScale_ * inverseLongitudeScale_ / timeScale_;
    } else {
        // Only the leading element carries a length. ex, ey, hx and hy are dimensionless.
        out[0] *= lengthScale_;
        // out[5] is skipped because it is overwritten just below.
        if (format_ == D_KEPLERIAN) {
            out[2] *= RAD2DEG;
            out[3] *= RAD2DEG;
            out[4] *= RAD2DEG;
        }
        // For example, y[5] = 2π with inverseLongitudeScale 1 gives 360 degrees.
        out[5] = y[5] * 180.0 / PI * inverseLongitudeScale_;
    }

    int c = 0;
    // timeScale takes y[15] to seconds, for example timeScale 86400 and y[15] = 2 give 2 days.
    row[c++] = timeScale_ * y[15] / qv::SECONDS_PER_DAY;
    for (int j = 0; j < 6; ++j) row[c++] = out[j];
    row[c++] = out[6] * massScale_;
    // Costates are written in scaled units.
    if (costates_)
        for (int j = 7; j < 14; ++j) row[c++] = out[j];
    row[c++] = throttle;
    if (controlLaw_) {
        row[c++] = u[0];
        row[c++] = u[1];
        row[c++] = u[2];
        row[c++] = psi;
        row[c++] = xi;
    }
}
