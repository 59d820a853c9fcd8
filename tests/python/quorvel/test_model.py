"""The model: orbits from every helper, the fixed-element kinds, and problem
files written and read back to the same numbers."""
import dataclasses
import math

import pytest

import _main
import quorvel as qv
from pkg_support import EXAMPLES, example

MU, RE = qv.EARTH_MU, qv.EARTH_RADIUS


class TestOrbit:
    def test_circular_by_altitude_or_radius(self):
        o = qv.Orbit.circular(altitude_km=622, inclination_deg=28.5, raan_deg=40)
        assert o.sma == 622e3 + RE
        assert o.ecc == 0.0 and o.inclination_deg == pytest.approx(28.5)
        assert o.raan_deg == pytest.approx(40.0)
        assert qv.Orbit.circular(radius_km=7000).sma == 7000e3
        moon = qv.Body(4.9048695e12, 1737.4e3)
        assert qv.Orbit.circular(altitude_km=100, body=moon).sma == 100e3 + 1737.4e3

    def test_elliptic_from_apsides_as_the_problem_file_defines_them(self):
        # a = (ha + hp)/2 + R, e = (ha - hp)/(2a)
        o = qv.Orbit.elliptic(perigee_altitude_km=250, apogee_altitude_km=35786,
                              inclination_deg=7, aop_deg=178)
        a = (35786e3 + 250e3) / 2 + RE
        assert o.sma == pytest.approx(a, rel=1e-15)
        assert o.ecc == pytest.approx((35786e3 - 250e3) / (2 * a), rel=1e-14)
        assert o.perigee_radius == pytest.approx(250e3 + RE, rel=1e-14)
        assert o.apogee_radius == pytest.approx(35786e3 + RE, rel=1e-14)
        assert o.aop_deg == pytest.approx(178.0)

    def test_keplerian_and_equinoctial_describe_the_same_orbit(self):
        o = qv.Orbit.keplerian(sma_km=24000, ecc=0.3, inclination_deg=50, aop_deg=-120,
                               raan_deg=75)
        assert o.ex == pytest.approx(0.3 * math.cos(math.radians(-45)))
        assert o.ey == pytest.approx(0.3 * math.sin(math.radians(-45)))
        assert math.hypot(o.hx, o.hy) == pytest.approx(math.tan(math.radians(25)))
        back = qv.Orbit.equinoctial(o.sma, o.ex, o.ey, o.hx, o.hy)
        for name in ("sma", "ecc", "inc", "raan"):
            assert getattr(back, name) == pytest.approx(getattr(o, name), rel=1e-14)
        # the perigee is the same direction, whatever the branch of the angle
        assert math.cos(back.aop) == pytest.approx(math.cos(o.aop), abs=1e-14)
        assert math.sin(back.aop) == pytest.approx(math.sin(o.aop), abs=1e-14)

    def test_the_core_builds_the_same_equinoctial_elements(self):
        # The package hands the core Keplerian elements; the core's state must
        # hold the equinoctial elements the model computes.
        from quorvel import _records
        o = qv.Orbit.keplerian(sma_km=24000, ecc=0.3, inclination_deg=50, aop_deg=-120,
                               raan_deg=75)
        s = _records.state(o, qv.EARTH, 1000.0)
        assert (s.sma, s.eccentricity, s.inclination) == (o.sma, o.ecc, o.inc)
        assert (s.argumentOfPericenter, s.rightAscensionOfAscendingNode) == (o.aop, o.raan)
        assert s.mass == 1000.0

    def test_geostationary_and_period(self):
        geo = qv.Orbit.geostationary()
        assert geo.sma == 42164e3
        # a sidereal day within the radius' rounding
        assert geo.period() == pytest.approx(86164.09, rel=1e-5)
        leo = qv.Orbit.circular(radius_km=7000)
        assert leo.period() == pytest.approx(2 * math.pi * math.sqrt(7000e3 ** 3 / MU))

    def test_objects_are_immutable_and_compare_by_value(self):
        o = qv.Orbit.circular(radius_km=7000)
        with pytest.raises(dataclasses.FrozenInstanceError):
            o.sma = 1.0
        assert o == qv.Orbit(7000e3)
        assert hash(o) == hash(qv.Orbit(7000e3))
        sc = qv.Spacecraft(1000, 0.5, 3000)
        with pytest.raises(dataclasses.FrozenInstanceError):
            sc.mass_kg = 5


    @pytest.mark.parametrize("orbit,text", [
        # a circle has no perigee, an equatorial orbit no node (but a perigee longitude)
        (qv.Orbit.geostationary(), "a 42164.000 km, e 0.000000, i 0.0000 deg"),
        (qv.Orbit.circular(radius_km=7000, inclination_deg=28.5, raan_deg=40),
         "a 7000.000 km, e 0.000000, i 28.5000 deg, raan 40.0000 deg"),
        (qv.Orbit.keplerian(sma_km=24000, ecc=0.7, aop_deg=178, raan_deg=10),
         "a 24000.000 km, e 0.700000, i 0.0000 deg, perigee longitude 188.0000 deg"),
        (qv.Orbit.keplerian(sma_km=24000, ecc=0.7, inclination_deg=7, aop_deg=178, raan_deg=10),
         "a 24000.000 km, e 0.700000, i 7.0000 deg, aop 178.0000 deg, raan 10.0000 deg"),
        # below the thresholds: what a solve reaches when it aims at a circle
        (qv.Orbit(42164e3, 3e-9, 2e-9, 1.3, -2.0), "a 42164.000 km, e 0.000000, i 0.0000 deg"),
    ])
    def test_text_names_only_the_angles_the_orbit_defines(self, orbit, text):
        assert str(orbit) == text


class TestSpacecraftAndBody:
    def test_spacecraft_figures(self):
        sc = qv.Spacecraft(mass_kg=1000, thrust_n=0.5, isp_s=3000)
        assert sc.exhaust_velocity == 3000 * 9.80665
        assert sc.mass_flow == pytest.approx(0.5 / (3000 * 9.80665))
        assert sc.dry_mass == 150.0
        assert qv.Spacecraft(1000, 0.5, 3000, dry_mass_kg=400).dry_mass == 400.0

    def test_earth_with_and_without_j2(self):
        assert qv.Body.earth() == qv.EARTH
        assert qv.EARTH.j2 == 1.08263e-3 and qv.EARTH.mu == MU and qv.EARTH.radius == RE
        assert qv.Body.earth(j2=False).j2 == 0.0


class TestFixed:
    @pytest.mark.parametrize("text,kind", [
        ("orbit", qv.Fixed.ORBIT), ("ORBIT", qv.Fixed.ORBIT), ("all", qv.Fixed.ORBIT),
        ("sma, ecc, inc, aop, raan", qv.Fixed.ORBIT),
        ("energy", qv.Fixed.SMA), ("sma", qv.Fixed.SMA), ("a", qv.Fixed.SMA),
        ("sma, ecc, inc", qv.Fixed.SMA_ECC_INC), ("i e a", qv.Fixed.SMA_ECC_INC),
        ("sma+ecc+inc+aop", qv.Fixed.SMA_ECC_INC_AOP), ("a,e,i,perigee", qv.Fixed.SMA_ECC_INC_AOP),
        ("sma ecc inc raan", qv.Fixed.SMA_ECC_INC_RAAN), ("a e i node", qv.Fixed.SMA_ECC_INC_RAAN),
        (("sma", "ecc", "inc"), qv.Fixed.SMA_ECC_INC), (qv.Fixed.SMA, qv.Fixed.SMA),
    ])
    def test_readable_names(self, text, kind):
        assert qv.Fixed.parse(text) is kind

    def test_the_kinds_are_the_cores_constraint_codes(self):
        assert qv.Fixed.SMA.value == int(_main.C_ENERGY)
        assert qv.Fixed.ORBIT.value == int(_main.C_ORBIT)
        assert qv.Fixed.SMA_ECC_INC.value == int(_main.C_SMA_ECC_INC)
        assert qv.Fixed.SMA_ECC_INC_AOP.value == int(_main.C_SMA_ECC_INC_AOP)
        assert qv.Fixed.SMA_ECC_INC_RAAN.value == int(_main.C_SMA_ECC_INC_RAAN)
        assert qv.Fixed.SMA_ECC_INC_RAAN.elements == ("sma", "ecc", "inc", "raan")

    @pytest.mark.parametrize("text,message", [
        ("sma, ecc, inclination", "unknown element name 'inclination'"),
        ("sma, ecc", "not a kind the solver knows"),
        ("ecc, inc, aop, raan", "not a kind the solver knows"),
        ("", "not a kind"),
    ])
    def test_unknown_names_and_combinations(self, text, message):
        with pytest.raises(ValueError, match=message):
            qv.Fixed.parse(text)

    def test_transfer_takes_the_names(self):
        t = qv.Transfer(qv.Orbit(7e6), qv.Orbit(8e6), qv.Spacecraft(1000, 1, 3000),
                        fixed="sma, ecc, inc")
        assert t.fixed is qv.Fixed.SMA_ECC_INC


def full_transfer():
    return qv.Transfer(
        qv.Orbit.elliptic(perigee_altitude_km=250, apogee_altitude_km=35786, inclination_deg=7,
                          aop_deg=178, raan_deg=33.3),
        qv.Orbit.keplerian(sma_km=42164, ecc=0.01, inclination_deg=1.5, aop_deg=12,
                           raan_deg=-7.25),
        qv.Spacecraft(2500, 0.6, 1800, name='GEO <&> "EP"'),
        qv.Body(3.986e14, 6.371e6, 1.1e-3),
        fixed="sma, ecc, inc, raan",
        guess=qv.Guess([0.7, 0.7, -0.02, -0.3, 0.03, -0.67], 0.93),
        solver=qv.SolverOptions(rtol=1e-10, max_iter=30, multi_start=True, max_attempts=7,
                                monitor=1),
        output=qv.Output("traj.txt", "report.xml", "keplerian", 17, False))


class TestProblemFiles:
    def test_written_and_read_back_to_the_same_transfer(self, tmp_path):
        t = full_transfer()
        path = tmp_path / "t.xml"
        text = t.to_xml(path)
        assert path.read_text() == text
        assert qv.Transfer.from_xml(path) == t
        for fixed in qv.Fixed:
            u = t.replace(fixed=fixed, guess=None, output=qv.Output(points_per_revolution=-1))
            u.to_xml(tmp_path / "u.xml")
            assert qv.Transfer.from_xml(tmp_path / "u.xml") == u

    def test_the_core_reads_the_written_file_to_the_records_the_package_builds(self, tmp_path):
        from quorvel import _records
        t = full_transfer()
        t.to_xml(tmp_path / "t.xml")
        d, c = _main.readXml(str(tmp_path / "t.xml"))
        mine = _records.definition(t)
        for s_core, s_mine in ((d.state0, mine.state0), (d.statef, mine.statef)):
            for name in ("sma", "eccentricity", "inclination", "argumentOfPericenter",
                         "rightAscensionOfAscendingNode"):
                assert getattr(s_core, name) == getattr(s_mine, name), name
        assert d.state0.mass == mine.state0.mass == 2500.0
        assert d.spacecraft.propulsion.g0Isp == mine.spacecraft.propulsion.g0Isp
        assert (d.mu, d.cj2, d.radius) == (mine.mu, mine.cj2, mine.radius)
        assert int(d.constraintType) == int(mine.constraintType) == 4
        assert list(c.initguess)[:6] == [0.7, 0.7, -0.02, -0.3, 0.03, -0.67]
        assert c.initguess_duration == 0.93
        assert (c.rTol, c.maxIter, c.verbose) == (1e-10, 30, 1)
        assert c.initGuessMultiStart and c.initGuessMultiStartMaxAttempts == 7
        assert (c.outputFilename, c.reportFilename) == ("traj.txt", "report.xml")
        assert (int(c.outputFormat), c.outputNbOfPoints, c.outputCostates) == (1, 17, False)

    @pytest.mark.parametrize("name", ["leo_geo_coplanar", "leo_geo_inclined", "gto_geo"])
    def test_bundled_examples(self, name):
        t = qv.Transfer.from_xml(example(name))
        assert t.fixed is qv.Fixed.ORBIT
        assert t.guess is not None and t.guess.theta > 0
        assert t.target.sma == 42164e3 and t.target.ecc == 0.0
        assert t.output.trajectory_file.startswith("out/")

    def test_gto_example_in_detail(self):
        t = qv.Transfer.from_xml(example("gto_geo"))
        a = (35786e3 + 250e3) / 2 + RE
        assert t.initial.sma == a
        assert t.initial.inclination_deg == pytest.approx(7.0)
        assert t.initial.aop_deg == pytest.approx(178.0)
        assert t.spacecraft == qv.Spacecraft(2500, 0.6, 1800, name="GEO-EP 2500")
        assert t.body == qv.Body(398600.4418e9, 6378137, 1.08263e-3)
        assert t.guess.costates == (0.712306, 0.728061, -0.022917, -0.316749, 0.030323, -0.675976)
        assert t.solver == qv.SolverOptions(1e-9, 100, True, 10, 1)
        assert t.output == qv.Output("out/gto_geo_traj.txt", "out/gto_geo_report.xml",
                                     "keplerian", 10, False)

    def test_a_file_without_guess_costates_has_no_guess(self, tmp_path):
        t = full_transfer().replace(guess=None)
        t.to_xml(tmp_path / "g.xml")
        assert qv.Transfer.from_xml(tmp_path / "g.xml").guess is None
