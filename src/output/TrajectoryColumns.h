// The columns of a trajectory: one output sample (the integrated state and
// costates in the units of the dynamics) turned into time, six elements in the
// chosen representation, mass, optionally the costates, the throttle and the
// thrust direction, all scaled to the caller's units.  The trajectory file
// prints these values and the in-memory table keeps them, so both hold the
// same numbers.
#pragma once

#include <string>
#include <vector>

#include "orbit/Representation.h"

class MinTimeOptimalControl;
class StateNumericalPropagator;

class TrajectoryColumns {
public:
    // dynamicsType: GetType() of the integrated dynamics (4: set led by p,
    // 8: led by a); mu: the gravitational parameter of the integrated units
    // (for the Cartesian conversion); controlLaw: may be null (no direction
    // columns).  lengthScale, timeScale, massScale: the units of the
    // integration in m, s and kg; inverseLongitudeScale: 1 / F~ (the
    // cumulated longitude slot is theta-scaled).  The Cartesian point and the
    // thrust direction are evaluated at the cumulated longitude itself (slot
    // times 1 / F~), and Cartesian velocities are in length units per second.
    TrajectoryColumns(int dynamicsType, DYNAMICALMODEL_TYPE format, double mu,
                      MinTimeOptimalControl* controlLaw, bool costates, double lengthScale,
                      double timeScale, double massScale, double inverseLongitudeScale);
    // The same for the dynamics, reference mu and control law of a propagator.
    TrajectoryColumns(const StateNumericalPropagator& propagator, DYNAMICALMODEL_TYPE format,
                      bool costates, double lengthScale, double timeScale, double massScale,
                      double inverseLongitudeScale);

    // Formats with a file layout: 1 Keplerian, 2 Cartesian, 4 and 8 equinoctial.
    static bool hasLayout(DYNAMICALMODEL_TYPE format);

    DYNAMICALMODEL_TYPE format() const { return format_; }
    int dynamicsType() const { return dynamicsType_; }
    bool costates() const { return costates_; }
    bool hasControlLaw() const { return controlLaw_ != nullptr; }

    // Number of values per sample: time, 6 elements, mass, [7 costates],
    // throttle, [uT, uN, uW, psi, xi].
    int count() const;
    // Their names with units (time_days, sma_m, ..., mass_kg, ..., psi_deg).
    std::vector<std::string> names() const;

    // One sample (16-entry vector y and its first throttle) into count()
    // values.  Raises what the element conversion raises; a failing
    // thrust-direction query only zeroes the direction columns.
    void compute(const double* y, double throttle, double* row) const;

    // The 14 recorded values y[0..13] as six output elements, mass and
    // costates, unscaled.  Raises LtException "Unknown dynamical model!" or
    // "Unknown trajectory format!" for a combination without conversion.
    void convertElements(double out[14], const double in[14]) const;

private:
    int dynamicsType_;
    DYNAMICALMODEL_TYPE format_;
    double mu_;
    MinTimeOptimalControl* controlLaw_;
    bool costates_;
    double lengthScale_, timeScale_, massScale_, inverseLongitudeScale_;
};
