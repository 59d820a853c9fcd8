// Interface of the dynamics integrated by the propagators, and the evaluation
// record that carries one point of the 16-entry state vector.  A dynamics is
// an ODE system (integration/OdeSystem.h): its derivatives are LoadState then
// ComputeDerivatives.
//
// State vector (16 doubles), scaled units (mu = 1):
//   0 a, 1 ex, 2 ey, 3 hx, 4 hy, 5 L (longitude slot), 6 m,
//   7..11 costates of a, ex, ey, hx, hy, 12 costate of the longitude slot
//   (accumulator of the theta transversality condition), 13 mass costate,
//   14 theta (scaled final cumulated longitude), 15 tau (scaled thrust time).
// A dynamics whose rates depend on the elapsed time (the Earth's shadow with a
// moving Sun) carries a 17th entry, 16 the costate of tau; StateSize() says
// how many entries its vectors hold.
#pragma once

#include <utility>

#include "integration/OdeSystem.h"
#include "records/LtProblem.h"

class Frame;
class Thruster;
class TOptimalControlBase;

struct DynamicsRecord {
    double time = 0.0;                // y[15]
    double x = 0.0;                   // independent variable given to LoadState
    double state[7] = {0, 0, 0, 0, 0, 0, 0};    // y[0..6]
    double costate[7] = {0, 0, 0, 0, 0, 0, 0};  // y[7..13]
    double positionVelocity[6] = {0, 0, 0, 0, 0, 0};  // handed to the thruster queries
    double elements[6] = {0, 0, 0, 0, 0, 0};          // y[0..5]
    double elementCostates[7] = {0, 0, 0, 0, 0, 0, 0};  // y[7..13]
    double mass = 0.0;                // y[6]
    double theta = 0.0;               // y[14]
    double thrustValue = 0.0;
    double massFlowValue = 0.0;
    double exhaustVelocityValue = 0.0;
    double timeCostate = 0.0;         // y[16] when the state has 17 entries, else 0
};

class TDynamicsBase : public OdeSystem {
public:
    TDynamicsBase(int dynamicsType, const ThrusterData& thrusterData, double mu);

    // Unit thrust direction for the point of the record.
    virtual double* ComputeControl(double u[3], const DynamicsRecord& record) = 0;
    virtual ~TDynamicsBase();
    virtual void SetInitialConditions(const double y[16]) = 0;
    virtual void SetInitialConditionsAndThruster(const double y[16], const ThrusterData& data) = 0;
    // Fills the record from the state vector y at the independent variable x.
    virtual bool LoadState(double x, const double y[16], DynamicsRecord& record) = 0;
    // Writes the 16 derivatives for the point loaded into the record.
    virtual void ComputeDerivatives(double x, const DynamicsRecord& record, double f[16]) = 0;
    virtual TOptimalControlBase* GetControlLaw() = 0;

    int GetType() const { return dynamicsType; }
    int GetMode() const { return mode; }
    void SetMode(int m) { mode = m; }
    // (mu, mu in scaled units)
    std::pair<double, double> GetMu() const { return {mu, muScaled}; }
    void SetMuScale(double factor) { muScaled = factor * mu; }
    Thruster* GetThruster() const { return thruster; }

    // Loads the 14 values into a local record and reports the thruster's two
    // throttle values (full thrust: both 1).
    void GetThrottle(double x, const double state[7], const double costate[7], double& out1,
                     double& out2);

    // Entries of the vectors this dynamics integrates: 16, or 17 when the
    // costate of the elapsed time is carried.
    virtual int StateSize() const { return 16; }
    // The two throttle values of an output sample: the whole vector y
    // (StateSize() entries) at the abscissa x.  By default GetThrottle.
    virtual void SampleThrottle(double x, const double* y, double& out1, double& out2) {
        GetThrottle(x, y, y + 7, out1, out2);
    }

    // The ODE system of StateSize() entries: LoadState into a record of this
    // object, then ComputeDerivatives.
    int dimension() const override { return StateSize(); }
    void derivatives(double x, const double* y, double* dy) override;
    // The system a propagator integrates for this dynamics: the dynamics
    // itself, unless it cuts its integrations at events of its own (a longer
    // vector then).
    virtual OdeSystem& PropagatedSystem() { return *this; }
    // The five units (DU, mu_ref, MU, F~, VU) into out; a dynamics without
    // units leaves out alone (TDynamicsEquinoctial::GetScales has them).
    virtual void GetScales(double out[5]) const {}

    TDynamicsBase(const TDynamicsBase&) = delete;
    TDynamicsBase& operator=(const TDynamicsBase&) = delete;

protected:
    int dynamicsType;
    Frame* frame = nullptr;
    double mu;
    double muScaled;
    int thrusterType;
    Thruster* thruster = nullptr;
    double initialState[16] = {};
    int mode = 0;

private:
    DynamicsRecord odeRecord;  // the point of derivatives()
};
