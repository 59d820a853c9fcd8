"""A solve that reports success is a real transfer.

Problems where the solver used to report answers that are no transfer
(negative times of flight, points that only looked converged, the wrong
initial mass, impossible definitions, a failed final propagation), each
checked against physics: closed forms where they exist, and otherwise the
trajectory file, which integrates the answer once more."""
import math

import pytest

import _main

MU = 398600.4418e9
RE = 6378137.0
G0 = 9.80665
GEO = 42164e3


def state(a, e=0.0, inc=0.0, aop=0.0, raan=0.0, mass=0.0):
    s = _main.State(a, e, inc, aop, raan, 0.0, None, MU)
    s.mass = mass
    return s


def definition(s0, sf, mass, thrust, isp, constraint, spacecraft_mass=None):
    d = _main.LtProblemDefinition()
    d.mu = MU
    d.radius = RE
    d.spacecraft = _main.SpacecraftData("sc", _main.ThrusterData(thrust, isp * G0),
                                        spacecraft_mass or mass)
    d.constraintType = constraint
    s0.mass = mass
    d.state0 = s0
    d.statef = sf
    return d


def context(guess=(0, 0, 0, 0, 0, 0), theta=0.0, attempts=0):
    c = _main.LtProblemContext()
    # The Newton paths these cases record (a backward root met, a code 4 far
    # from the target) are those of the difference Jacobian; another
    # Jacobian takes other paths from the same bad starts.
    c.variationalJacobian = False
    c.setInitialGuess(guess[0], guess[1], guess[2], guess[3], guess[4], theta, guess[5])
    if attempts:
        c.initGuessMultiStart = True
        c.initGuessMultiStartMaxAttempts = attempts
    return c


def solve(d, c, verbose=False):
    s = _main.LtProblemSolution()
    return _main.solve(d, c, s, verbose), s


def last_row(path):
    """Last sample of a Keplerian trajectory file: t (days), a (m), e,
    i, aop, raan, L (deg), mass (kg)."""
    row = None
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith("%"):
                row = [float(v) for v in line.split()[:8]]
    return row


def with_trajectory(c, tmp_path, name):
    c.outputFilename = str(tmp_path / name)
    c.outputFormat = _main.D_KEPLERIAN
    c.outputCostates = False
    c.outputNbOfPoints = 1
    return c


def circular_dv(a0, af):
    # Tangential thrust between circles: dv/dt = -F/m with v = sqrt(mu/a).
    return abs(math.sqrt(MU / a0) - math.sqrt(MU / af))


def assert_real_transfer(d, s, row, isp, thrust):
    """Positive figures that agree with each other and with the trajectory
    integrated once more."""
    assert s.solution[6] > 0
    assert s.duration > 0 and s.dvcost > 0
    m0 = d.state0.mass
    mf = m0 * math.exp(-s.dvcost / (isp * G0))
    assert s.duration == pytest.approx((m0 - mf) / (thrust / (isp * G0)) / 86400, rel=1e-12)
    assert row[0] == pytest.approx(s.duration, rel=1e-9)
    assert row[7] == pytest.approx(mf, rel=1e-9)


# ---------------------------------------------------------------- theta > 0

# Problems whose multi-start used to end at a root of the equations run
# backwards in longitude (theta < 0: negative time of flight, velocity
# increment and propellant).  Each now ends at the forward transfer (the
# restart from the mirrored point finds it); its end meets the target.
ZERO = ((0, 0, 0, 0, 0, 0), 0.0)
BACKWARD_ROOTS = {
    # GEO radius, e 0.1 -> 0, i 0 -> 20 deg, 2.4e-4 m/s^2 (0.24 N on 1000 kg),
    # from a zero guess
    "geo_e_and_i": (
        lambda: definition(state(GEO, 0.1), state(GEO, 0.0, math.radians(20)), 1000.0, 0.24,
                           3000.0, _main.C_SMA_ECC_INC),
        ZERO, {1: GEO, 2: 0.0, 3: 20.0}),
    # coplanar raise with only the final semi-major axis fixed, from a guess
    # that thrusts backwards (a negative costate of a); from a zero guess the
    # same happens at the fifth attempt, after a second one that wanders into
    # near-parabolic orbits for seconds
    "energy_raise": (
        lambda: definition(state(7000e3), state(8000e3), 1000.0, 0.24, 3000.0, _main.C_ENERGY),
        ((-1, 0, 0, 0, 0, 0.1), 0.1),
        {1: 8000e3}),
    # perigee rotation by 40 deg at e 0.1, i 30 deg, from a zero guess
    "perigee_rotation": (
        lambda: definition(state(26560e3, 0.1, math.radians(30), 0.0, 0.5),
                           state(26560e3, 0.1, math.radians(30), math.radians(40), 0.5),
                           1000.0, 0.5, 3000.0, _main.C_SMA_ECC_INC_AOP),
        ZERO, {1: 26560e3, 2: 0.1, 3: 30.0, 4: 40.0}),
}


@pytest.mark.parametrize("name", list(BACKWARD_ROOTS))
def test_multistart_never_returns_a_backward_root(name, tmp_path, capfd):
    make, (guess, theta), target = BACKWARD_ROOTS[name]
    d = make()
    c = with_trajectory(context(guess, theta, attempts=10), tmp_path, name + ".txt")
    r, s = solve(d, c, verbose=True)
    out = capfd.readouterr().out
    assert r == 0, out
    assert "answer rejected: theta" in out  # the backward root was met and refused
    row = last_row(c.outputFilename)
    prop = d.spacecraft.propulsion
    assert_real_transfer(d, s, row, prop.g0Isp / G0, prop.Fth)
    for column, value in target.items():
        scale = abs(value) if value else 1.0
        assert row[column] == pytest.approx(value, abs=1e-6 * scale), column
    if name == "energy_raise":
        assert s.dvcost == pytest.approx(circular_dv(7000e3, 8000e3), rel=1e-6)


def test_a_backward_root_is_no_answer_without_multistart(capfd):
    # From this guess Newton converges to the backward root of the e/i
    # problem (theta -0.4976, 81.6 days "before" the start).  One attempt,
    # no transfer.
    d = BACKWARD_ROOTS["geo_e_and_i"][0]()
    guess = [0.298595, 1.055466, 0.010215, 1.174568, -0.546841, -1.049443]
    r, s = solve(d, context(guess, 0.830341), verbose=True)
    out = capfd.readouterr().out
    assert "answer rejected: theta = -0.497564 is not positive" in out
    assert r == -1
    assert s.res == 0  # the Newton code of the attempt is still what users read
    assert s.duration == 0 and s.dvcost == 0 and s.solution == [0.0] * 7


# ---------------------------------------------------------- code 4 checked

def test_slowed_convergence_far_from_the_target_is_no_answer(tmp_path, capfd):
    # Lowering from GEO to an elliptic orbit (a 20000 km, e 0.3).  From this
    # guess Newton stops with code 4 ("convergence slowed down") at a point
    # whose trajectory misses the target by 4.3 in the residuals; it used to
    # be reported with dv 1610 m/s.
    d = definition(state(GEO), state(20000e3, 0.3), 1000.0, 0.5, 3000.0, _main.C_ORBIT)
    guess = [2.0362593833776526, 0.6583213354169978, 0.060988739522674945, 1.1444527403560563,
             -0.509503046382583, -0.19717289196559648]
    theta = 1.5313687745433737
    r, s = solve(d, context(guess, theta), verbose=True)
    out = capfd.readouterr().out
    assert r == -1 and s.res == 4
    assert "answer rejected: the residual" in out

    # Multi-start goes on and finds the transfer, which meets the target.
    c = with_trajectory(context(guess, theta, attempts=10), tmp_path, "lower.txt")
    r, s = solve(d, c)
    assert r == 0
    row = last_row(c.outputFilename)
    assert_real_transfer(d, s, row, 3000.0, 0.5)
    assert row[1] == pytest.approx(20000e3, rel=1e-6)
    assert row[2] == pytest.approx(0.3, abs=1e-6)
    assert row[3] == pytest.approx(0.0, abs=1e-5)


# ------------------------------------------------------ one initial mass

def test_the_initial_mass_is_the_mass_of_the_initial_state(tmp_path):
    # LEO to MEO with the spacecraft record saying 2000 kg and the initial
    # state 1500 kg: the transfer starts with 1500 kg, and every figure
    # follows from it (the trajectory file always did).
    a0, af, thrust, isp = 7000e3, 26560e3, 0.5, 2000.0
    d = definition(state(a0), state(af), 1500.0, thrust, isp, _main.C_ORBIT, spacecraft_mass=2000.0)
    c = with_trajectory(context((1, 0, 0, 0, 0, -1), 2.0), tmp_path, "meo.txt")
    r, s = solve(d, c)
    assert r == 0
    dv = circular_dv(a0, af)
    assert s.dvcost == pytest.approx(dv, rel=1e-6)
    c_ex = isp * G0
    propellant = 1500.0 * (1 - math.exp(-dv / c_ex))
    assert s.duration == pytest.approx(propellant / (thrust / c_ex) / 86400, rel=1e-6)
    row = last_row(c.outputFilename)
    assert row[0] == pytest.approx(s.duration, rel=1e-9)
    assert row[7] == pytest.approx(1500.0 - propellant, rel=1e-6)

    # The spacecraft record's mass plays no part.
    d.spacecraft.mass = 1500.0
    r2, s2 = solve(d, c)
    assert r2 == 0
    assert (s2.dvcost, s2.duration, s2.solution) == (s.dvcost, s.duration, s.solution)


# ------------------------------------------------------ bad definitions

def _coplanar():
    return definition(state(7000e3), state(GEO), 1000.0, 0.5, 3000.0, _main.C_ORBIT)


def _set_thrust(d, v):
    d.spacecraft.propulsion.Fth = v


def _set_isp(d, v):
    d.spacecraft.propulsion.g0Isp = v


def _set_mass(d, v):
    d.state0.mass = v


def _set_target_sma(d, v):
    d.statef.setSma(v)


def _set_ecc(d, v):
    d.state0.setEccentricity(v)


@pytest.mark.parametrize("field, spoil, value", [
    ("spacecraft.propulsion.Fth", _set_thrust, 0.0),
    ("spacecraft.propulsion.Fth", _set_thrust, -0.5),
    ("spacecraft.propulsion.Fth", _set_thrust, float("nan")),
    ("spacecraft.propulsion.g0Isp", _set_isp, 0.0),
    ("mu", lambda d, v: setattr(d, "mu", v), 0.0),
    ("mu", lambda d, v: setattr(d, "mu", v), float("nan")),
    ("radius", lambda d, v: setattr(d, "radius", v), 0.0),
    ("state0.mass", _set_mass, float("nan")),
    ("state0.mass", _set_mass, float("inf")),
    ("statef semi-major axis", _set_target_sma, -1.0),
    ("state0 eccentricity", _set_ecc, 1.0),
])
def test_definitions_that_describe_no_transfer_are_refused(field, spoil, value):
    d = _coplanar()
    spoil(d, value)
    with pytest.raises(RuntimeError, match="^Invalid problem definition: " + field + " must be"):
        solve(d, context((1, 0, 0, 0, 0, -1), 8.4))


@pytest.mark.parametrize("attribute, value", [
    ("outputFormat", _main.OrbitRepresentation(0)),
    ("outputNbOfPoints", 2_000_000_000),
])
def test_output_settings_that_cannot_be_written_are_refused(attribute, value):
    c = context((1, 0, 0, 0, 0, -1), 8.4)
    setattr(c, attribute, value)
    with pytest.raises(RuntimeError, match="^Invalid problem definition: " + attribute):
        solve(_coplanar(), c)


# ------------------------------------------------- the final propagation

def test_a_failed_final_propagation_is_a_failed_solve(tmp_path, capfd):
    # 2e7 points per revolution over 600 revolutions is beyond what the
    # trajectory recording accepts: the propagation after convergence fails.
    c = context((1, 0, 0, 0, 0, -1), 8.4)
    c.outputFilename = str(tmp_path / "dense.txt")
    c.outputNbOfPoints = 20_000_000
    r, s = solve(_coplanar(), c)
    out = capfd.readouterr().out
    assert r == -1
    assert "Exception during propagation" in out
    assert s.dvcost == 0 and s.duration == 0 and s.solution == [0.0] * 7


# ------------------------------------------- trial points that escape

def _coplanar_1n_exact():
    """LEO 7000 km -> GEO, 1000 kg, 1 N, Isp 3000 s: the closed-form
    unknowns (see the shooting tests) and velocity increment."""
    vu = math.sqrt(MU / GEO)
    c = 3000.0 * G0 / vu
    a0 = 7000e3 / GEO
    v0 = a0 ** -0.5
    mf = math.exp(-(v0 - 1) / c)

    def primitive(v):
        return c * math.exp((v - v0) / c) * (v ** 3 - 3 * c * v * v + 6 * c * c * v - 6 * c ** 3)

    guess = [mf / (2 * a0 ** 1.5), 0, 0, 0, 0, c * (mf - 1)]
    return guess, primitive(v0) - primitive(1.0), (v0 - 1) * vu


@pytest.mark.parametrize("factor", [0.9, 0.6])
def test_newton_retreats_from_trial_points_that_escape(factor, capfd):
    # theta too short: the first Newton step overshoots to trajectories that
    # escape before the end; the damping loop retreats and the solve
    # converges to the closed form.  Such a trial used to end the attempt.
    guess, theta, dv = _coplanar_1n_exact()
    d = definition(state(7000e3), state(GEO), 1000.0, 1.0, 3000.0, _main.C_ORBIT)
    c = context(guess, theta * factor)
    c.verbose = 2
    r, s = solve(d, c)
    out = capfd.readouterr().out
    assert "FCN could not be evaluated" in out
    assert r == 0
    assert s.dvcost == pytest.approx(dv, rel=1e-8)


def test_a_start_that_escapes_ends_the_attempt_with_code_82(capfd):
    # theta 3 % too long: the trajectory of the guess itself escapes near
    # s = 0.995.  The Newton solver has nothing to step from.
    guess, theta, _ = _coplanar_1n_exact()
    d = definition(state(7000e3), state(GEO), 1000.0, 1.0, 3000.0, _main.C_ORBIT)
    r, s = solve(d, context(guess, theta * 1.03))
    out = capfd.readouterr().out
    assert r == -1 and s.res == 82
    assert "no solution found due to exception" not in out
    assert " Error 1 signalled by user function FCN" in out
