/*
 * Implements the minimum-time low-thrust equations in equinoctial elements together with their
 * costates, evaluated at a given true longitude. SetInitialConditions stores the 16-entry vector.
 * LoadState unpacks such a vector into a DynamicsRecord and queries the thruster.
 * ComputeDerivatives reads that record, asks the owned control law for the thrust direction using
 * the shared trigonometric terms, and fills the 16 rates. SetScaling or SetScales fix the units,
 * and UpdateScaling then rewrites inverseExhaustVelocity, the thruster's scaled members and the
 * zonal model from the physical values, so it must run before the rates are used.
 */
#include "dynamics/TDynamicsEquinoctial.h"

#include <cmath>

#include "dynamics/Thruster.h"
#include "orbit/Frame.h"

namespace {
// Masses below this threshold count as zero: SetInitialConditions and LoadState throw rather than
// let the 1/m factors in the rates blow up.
const double kMinimumMass = 1e-14;
}  // namespace

TDynamicsEquinoctial::TDynamicsEquinoctial(double mu_, double cj2, double radius,
                                           const ThrusterData& thrusterData)
    : TDynamicsBase(4, thrusterData, mu_) {
    controlLaw.reset(new MinTimeOptimalControl(this, 0));
    zonal.reset(new ZonalPerturbation(cj2, 2, radius, mu_));
    frame = EME2000;
    // Unit scales of 1 make UpdateScaling leave the scaled thrust, exhaust velocity and mu equal
    // to their physical values until SetScaling or SetScales is called.
    distanceUnit = muReference = massUnit = thrustScale = velocityUnit = 1.0;
    UpdateScaling();
}

TDynamicsEquinoctial::~TDynamicsEquinoctial() = default;

double* TDynamicsEquinoctial::ComputeControl(double u[3], const DynamicsRecord& record) {
    return controlLaw->ComputeCommand(u, record.state, record.costate);
}

void TDynamicsEquinoctial::SetInitialConditions(const double y[16]) {
    mode = 0;
    // Layout of the 16 entries: 0-4 elements, 5 longitude, 6 mass, 7-13 costates, 14 theta, 15
    // thrust time.
    for (int k = 0; k < 16; ++k) initialState[k] = y[k];
    // The longitude and thrust-time slots are cleared so that both accumulate from zero, whatever
    // the caller passed.
    initialState[5] = 0.0;
    initialState[15] = 0.0;
    // The check runs on the stored copy, so initialState is already overwritten when it throws.
    if (initialState[6] < kMinimumMass)
        throw LtException("TDynamicsEquinoctial: mass is zero in SetInitialConditions!");
}

void TDynamicsEquinoctial::SetInitialConditionsAndThruster(const double y[16],
                                                           const ThrusterData& data) {
    // A zero mass throws here, before SetData, so the thruster keeps its old data in that case.
    SetInitialConditions(y);
    // No UpdateScaling follows, so the scaling must be updated before integrating with the new
    // data.
    thruster->SetData(data);
}

bool TDynamicsEquinoctial::LoadState(double x, const double y[16], DynamicsRecord& record) {
    record.time = y[15];
    record.x = x;
    for (int k = 0; k < 7; ++k) {
        record.state[k] = y[k];
        record.costate[k] = y[7 + k];
    }
    for (int k = 0; k < 6; ++k) record.elements[k] = y[k];
    record.mass = y[6];
    if (record.mass < kMinimumMass) throw LtException("TDynamicsEquinoctial: mass is zero!");
    for (int k = 0; k < 7; ++k) record.elementCostates[k] = y[7 + k];
    record.theta = y[14];
    // The thrust and the mass flow come from the thruster at its current scaling.
    record.thrustValue = thruster->Thrust(x, record.positionVelocity);
    record.massFlowValue = thruster->MassFlowRate(x, record.positionVelocity);
    record.exhaustVelocityValue = thruster->exhaustVelocity;
    return true;
}

// Row a has only a T entry, and rows hx and hy only a W entry, so in-plane thrust never moves hx
// or hy.
void TDynamicsEquinoctial::GaussMatrix(const double el[5], double L, double G[5][3]) {
    const double a = el[0], ex = el[1], ey = el[2];
    EquinoctialTerms b;
    ComputeEquinoctialTerms(el, L, b);
    // sqrt(a)·A is the factor shared by every entry except G_aT.
    const double rA = b.sqa * b.A;
    G[0][0] = 2.0 * a * b.sqa * b.B / b.A;
    G[0][1] = 0.0;
    G[0][2] = 0.0;
    G[1][0] = 2.0 * rA * (ex + b.c) / b.B;
    G[1][1] = -rA * b.Mx / (b.B * b.O);
    G[1][2] = -rA * b.K * ey / b.O;
    G[2][0] = 2.0 * rA * (ey + b.s) / b.B;
    G[2][1] = rA * b.My / (b.B * b.O);
    G[2][2] = rA * b.K * ex / b.O;
    G[3][0] = 0.0;
    G[3][1] = 0.0;
    G[3][2] = rA * b.chi * b.c / (2.0 * b.O);
    G[4][0] = 0.0;
    G[4][1] = 0.0;
    G[4][2] = rA * b.chi * b.s / (2.0 * b.O);
}

void TDynamicsEquinoctial::ComputeDerivatives(double x, const DynamicsRecord& record,
                                              double f[16]) {
    // The point at this longitude, for the control law.
    double y[14];
    for (int k = 0; k < 7; ++k) {
        y[k] = record.state[k];
        y[7 + k] = record.costate[k];
    }
    // Slot 5 of the local copy is replaced by x, so the control law sees the requested longitude
    // rather than the accumulated one in the record.
    y[5] = x;
    // Terms of the Gauss equations, shared with the control law.
    EquinoctialTerms b;
    ComputeEquinoctialTerms(y, x, b);
    double u[3];
    controlLaw->ComputeCommandWithTerms(u, y, b);
    const double normS = controlLaw->GetSwitchingNorm();
    const double uT = u[0], uN = u[1], uW = u[2];

    const double a = record.elements[0], ex = record.elements[1], ey = record.elements[2],
                 hx = record.elements[3], hy = record.elements[4];
    const double la = record.elementCostates[0], lex = record.elementCostates[1],
                 ley = record.elementCostates[2], lhx = record.elementCostates[3],
                 lhy = record.elementCostates[4], lm = record.elementCostates[6];
    const double m = record.mass;
    // LoadState has already rejected masses below 1e-14, so this division is bounded.
    const double invM = 1.0 / m;
    const double invC = inverseExhaustVelocity;

    const double c = b.c, s = b.s, A = b.A, O = b.O, B = b.B, K = b.K, chi = b.chi, Mx = b.Mx,
                 My = b.My, sqa = b.sqa;
    const double a32 = a * sqa;
    const double rA = sqa * A;
    // Reciprocals shared by the matrix and its derivatives (multiplications
    // instead of some fifty divisions).
    const double iA = 1.0 / A, iB = 1.0 / B, iO = 1.0 / O;
    const double iAB = iA * iB, iB3 = iB * iB * iB, iO2 = iO * iO, iAO = iA * iO, iBO = iB * iO,
                 iABO = iAB * iO, iB3O = iB3 * iO, iBO2 = iB * iO2, iA2 = iA * iA, iA3 = iA2 * iA;

    // Gauss matrix (rows a, ex, ey, hx, hy; columns T, N, W).
    const double GaT = 2.0 * a32 * B * iA;
    const double GexT = 2.0 * rA * (ex + c) * iB;
    const double GexN = -rA * Mx * iBO;
    const double GexW = -rA * K * ey * iO;
    const double GeyT = 2.0 * rA * (ey + s) * iB;
    const double GeyN = rA * My * iBO;
    const double GeyW = rA * K * ex * iO;
    const double GhxW = 0.5 * rA * chi * c * iO;
    const double GhyW = 0.5 * rA * chi * s * iO;

    // State rates per unit scaled thrust time.
    f[0] = GaT * uT * invM;
    f[1] = (GexT * uT + GexN * uN + GexW * uW) * invM;
    f[2] = (GeyT * uT + GeyN * uN + GeyW * uW) * invM;
    f[3] = GhxW * uW * invM;
    f[4] = GhyW * uW * invM;
    f[5] = O * O * iA3 / a32;  // Keplerian true-longitude rate
    f[6] = -invC;

    // D = -H with H = |S|/m - lm/c - 1 (time-optimal Hamiltonian).
    const double D = 1.0 + lm * invC - normS * invM;

    // Costate rates: f[7+k] = -L' d(H/L')/dx_k, L' the longitude rate.
    // Every entry of G except G_aT scales as sqrt(a), G_aT as a^(3/2).
    f[7] = 1.5 * D / a - (normS + 2.0 * la * GaT * uT) / (2.0 * a * m);

    // These sums recur in both derivative blocks below.
    const double exc = ex + c, eys = ey + s;
    const double AMx = A * Mx, AMy = A * My;

    // Partial derivatives of G with respect to ex.
    const double dGaT_ex = 2.0 * a32 * (exc * iAB + B * ex * iA3);
    const double dGexT_ex = 2.0 * sqa * (A * iB - ex * exc * iAB - A * exc * exc * iB3);
    const double dGeyT_ex = -2.0 * sqa * eys * (ex * iAB + A * exc * iB3);
    const double dGexN_ex = -sqa * (2.0 * A * (ey * c - ex * s) * iBO - ex * Mx * iABO -
                                    AMx * exc * iB3O - AMx * c * iBO2);
    const double dGeyN_ex =
        sqa * (2.0 * A * iB - ex * My * iABO - AMy * exc * iB3O - AMy * c * iBO2);
    // Shared factor of the ex-derivatives of the three W entries that depend on ex only through O.
    const double wex = ex * iAO + A * c * iO2;
    const double dGexW_ex = sqa * K * ey * wex;
    const double dGeyW_ex = sqa * K * (A * iO - ex * ex * iAO - A * ex * c * iO2);
    const double dGhxW_ex = -(0.5 * sqa * chi * c) * wex;
    const double dGhyW_ex = -(0.5 * sqa * chi * s) * wex;

    // Partial derivatives of G with respect to ey.
    const double dGaT_ey = 2.0 * a32 * (eys * iAB + B * ey * iA3);
    const double dGexT_ey = -2.0 * sqa * exc * (ey * iAB + A * eys * iB3);
    const double dGeyT_ey = 2.0 * sqa * (A * iB - ey * eys * iAB - A * eys * eys * iB3);
    const double dGexN_ey =
        -sqa * (2.0 * A * iB - ey * Mx * iABO - AMx * eys * iB3O - AMx * s * iBO2);
    const double dGeyN_ey = sqa * (2.0 * A * (ex * s - ey * c) * iBO - ey * My * iABO -
                                   AMy * eys * iB3O - AMy * s * iBO2);
    const double wey = ey * iAO + A * s * iO2;
    const double dGexW_ey = -sqa * K * (A * iO - ey * ey * iAO - A * ey * s * iO2);
    const double dGeyW_ey = -sqa * K * ex * wey;
    const double dGhxW_ey = -(0.5 * sqa * chi * c) * wey;
    const double dGhyW_ey = -(0.5 * sqa * chi * s) * wey;

    const double uSex = uT * (la * dGaT_ex + lex * dGexT_ex + ley * dGeyT_ex) +
                        uN * (lex * dGexN_ex + ley * dGeyN_ex) +
                        uW * (lex * dGexW_ex + ley * dGeyW_ex + lhx * dGhxW_ex + lhy * dGhyW_ex);
    const double uSey = uT * (la * dGaT_ey + lex * dGexT_ey + ley * dGeyT_ey) +
                        uN * (lex * dGexN_ey + ley * dGeyN_ey) +
                        uW * (lex * dGexW_ey + ley * dGeyW_ey + lhx * dGhxW_ey + lhy * dGhyW_ey);
    // The first term is the costate times dG/dex times u over m; the second is D times the
    // ex-derivative of the longitude-rate term.
    f[8] = -uSex * invM - D * (2.0 * c * iO + 3.0 * ex * iA2);
    f[9] = -uSey * invM - D * (2.0 * s * iO + 3.0 * ey * iA2);

    // hx and hy enter only the out-of-plane column (through K and chi).
    const double Pe = ex * ley - ey * lex;
    const double Lh = lhx * c + lhy * s;
    // Both h costate rates carry the same out-of-plane factor, so it is computed once.
    const double wFactor = -(uW * invM) * (rA * iO);
    f[10] = wFactor * (Pe * s + hx * Lh);
    f[11] = wFactor * (-Pe * c + hy * Lh);

    // theta's costate rate equals D, which is why the terminal conditions treat the accumulated
    // value as lambda_L.
    f[12] = D;
    f[13] = normS * invM * invM;  // -dH/dm
    f[14] = 0.0;
    // Time advances at unit rate in scaled thrust time.
    f[15] = 1.0;

    // Short-period zonal part (none in this model).
    double z[16];
    // When InstantaneousRates returns false, z goes unused and f keeps only the thrust rates.
    if (zonal->InstantaneousRates(x, y, y + 7, z))
        for (int k = 0; k < 16; ++k) f[k] += z[k];
}

void TDynamicsEquinoctial::SetScaling(double a, double b, double massUnit_) {
    // The larger of the two distances becomes DU. For example, a = 7e6 m and b = 4.2e7 m give DU =
    // 4.2e7 m; with mu = 3.986e14 this gives VU = sqrt(3.986e14/4.2e7) ≈ 3081 m/s.
    distanceUnit = (b > a) ? b : a;
    massUnit = massUnit_;
    muReference = mu;
    velocityUnit = std::sqrt(muReference / distanceUnit);
    // thrustScale is built from thrustPhysical, not the scaled thrust, so repeated calls give the
    // same value.
    thrustScale = (distanceUnit * distanceUnit / muReference) * (thruster->thrustPhysical / massUnit);
    UpdateScaling();
}

// The order (DU, mu_ref, MU, F~, VU) matches SetScales, so the two round-trip.
void TDynamicsEquinoctial::GetScales(double out[5]) const {
    out[0] = distanceUnit;
    out[1] = muReference;
    out[2] = massUnit;
    out[3] = thrustScale;
    out[4] = velocityUnit;
}

void TDynamicsEquinoctial::SetScales(const double in[5]) {
    distanceUnit = in[0];
    muReference = in[1];
    massUnit = in[2];
    thrustScale = in[3];
    velocityUnit = in[4];
    UpdateScaling();
    zonal->Rescale(distanceUnit, muReference);
}

void TDynamicsEquinoctial::UpdateScaling() {
    // This equals 1/(scaled exhaust velocity) and is the mass rate per unit scaled thrust time.
    inverseExhaustVelocity = velocityUnit / thruster->exhaustVelocityPhysical;
    muScaled = mu / muReference;
    // Since VU² = mu_ref/DU whenever SetScaling set VU, this equals thrustScale; through SetScales
    // the two can differ.
    thruster->thrust =
        thruster->thrustPhysical * distanceUnit / (velocityUnit * velocityUnit * massUnit);
    thruster->exhaustVelocity = thruster->exhaustVelocityPhysical / velocityUnit;
    zonal->Rescale(distanceUnit, muReference);
}
