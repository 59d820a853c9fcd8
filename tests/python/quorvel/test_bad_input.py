"""Bad input is refused with an error that names the argument, before the core
is called, and never takes the interpreter down."""
import math
import os

import pytest

import _main
import quorvel as qv

LEO = qv.Orbit.circular(radius_km=7000)
GEO = qv.Orbit.geostationary()
SC = qv.Spacecraft(1000, 0.5, 3000)

BAD = [
    # (what, call, error, words the message holds)
    ("negative mass", lambda: qv.Spacecraft(-1000, 0.5, 3000), ValueError, "mass_kg"),
    ("zero thrust", lambda: qv.Spacecraft(1000, 0.0, 3000), ValueError, "thrust_n"),
    ("mass as a string", lambda: qv.Spacecraft("1000", 0.5, 3000), TypeError, "mass_kg"),
    ("isp as a bool", lambda: qv.Spacecraft(1000, 0.5, True), TypeError, "isp_s"),
    ("NaN thrust", lambda: qv.Spacecraft(1000, math.nan, 3000), ValueError, "thrust_n"),
    ("dry mass above wet", lambda: qv.Spacecraft(1000, 0.5, 3000, dry_mass_kg=1000), ValueError,
     "dry_mass_kg"),
    ("name not a str", lambda: qv.Spacecraft(1000, 0.5, 3000, name=5), TypeError, "name"),
    ("hyperbolic orbit", lambda: qv.Orbit(7e6, 1.2), ValueError, "hyperbolic"),
    ("parabolic orbit", lambda: qv.Orbit(7e6, 1.0), ValueError, "parabolic"),
    ("hyperbolic equinoctial", lambda: qv.Orbit.equinoctial(7e6, 0.9, 0.9, 0, 0), ValueError,
     "eccentricity"),
    ("negative eccentricity", lambda: qv.Orbit(7e6, -0.1), ValueError, "ecc"),
    ("negative semi-major axis", lambda: qv.Orbit(-7e6), ValueError, "sma"),
    ("infinite semi-major axis", lambda: qv.Orbit(math.inf), ValueError, "sma"),
    ("sma as a string", lambda: qv.Orbit.keplerian(sma_km="7000"), TypeError, "sma_km"),
    ("retrograde beyond 180 deg", lambda: qv.Orbit.keplerian(sma_km=7000, inclination_deg=180),
     ValueError, "inc"),
    ("inclination as None", lambda: qv.Orbit.circular(radius_km=7000, inclination_deg=None),
     TypeError, "inclination_deg"),
    ("altitude and radius", lambda: qv.Orbit.circular(altitude_km=600, radius_km=7000),
     TypeError, "altitude_km"),
    ("below the centre", lambda: qv.Orbit.circular(altitude_km=-7000), ValueError, "altitude_km"),
    ("apogee below perigee",
     lambda: qv.Orbit.elliptic(perigee_altitude_km=1000, apogee_altitude_km=500), ValueError,
     "apogee_altitude_km"),
    ("zero mu", lambda: qv.Body(0.0, 6.4e6), ValueError, "mu"),
    ("radius as a list", lambda: qv.Body(3.9e14, [6.4e6]), TypeError, "radius"),
    ("unknown element name", lambda: qv.Transfer(LEO, GEO, SC, fixed="sma, eccentricity"),
     ValueError, "eccentricity"),
    ("fixed as a number", lambda: qv.Transfer(LEO, GEO, SC, fixed=1), TypeError, "fixed"),
    ("orbit as a string", lambda: qv.Transfer("LEO", GEO, SC), TypeError, "initial"),
    ("spacecraft as a dict", lambda: qv.Transfer(LEO, GEO, {"mass": 1}), TypeError, "spacecraft"),
    ("guess as a tuple", lambda: qv.Transfer(LEO, GEO, SC, guess=(1, 2)), TypeError, "guess"),
    ("five costates", lambda: qv.Guess([1, 2, 3, 4, 5], 1.0), ValueError, "six"),
    ("costates as a string", lambda: qv.Guess("abcdef", 1.0), TypeError, "costates"),
    ("a costate as a string", lambda: qv.Guess([1, 0, 0, 0, "x", 0], 1.0), TypeError,
     "costates[4]"),
    ("negative theta", lambda: qv.Guess([1, 0, 0, 0, 0, -1], -2.0), ValueError, "theta"),
    ("zero tolerance", lambda: qv.SolverOptions(rtol=0), ValueError, "rtol"),
    ("fractional iterations", lambda: qv.SolverOptions(max_iter=2.5), TypeError, "max_iter"),
    ("no attempts", lambda: qv.SolverOptions(max_attempts=0), ValueError, "max_attempts"),
    ("monitor level too high", lambda: qv.SolverOptions(monitor=9), ValueError, "monitor"),
    ("huge iteration count", lambda: qv.SolverOptions(max_iter=2**40), ValueError, "max_iter"),
    ("unknown format", lambda: qv.Output(format="polar"), ValueError, "format"),
    ("density as a string", lambda: qv.Output(points_per_revolution="20"), TypeError,
     "points_per_revolution"),
    ("absurd density", lambda: qv.Output(points_per_revolution=10**9), ValueError,
     "points_per_revolution"),
    ("NUL in a file name", lambda: qv.Output(trajectory_file="a\0b.txt"), ValueError,
     "trajectory_file"),
    ("one file for two outputs", lambda: qv.Output(trajectory_file="out/x", report_file="out/x"),
     ValueError, "trajectory_file and report_file name the same file"),
    ("absurd tolerance", lambda: qv.SolverOptions(rtol=0.5), ValueError, "rtol must be at most 0.1"),
    ("below the surface", lambda: qv.Orbit.circular(altitude_km=-100), ValueError,
     "altitude_km -100 puts the orbit inside the body"),
    ("perigee below the surface",
     lambda: qv.Orbit.elliptic(perigee_altitude_km=-500, apogee_altitude_km=35786), ValueError,
     "perigee_altitude_km -500 puts the perigee inside the body"),
    # orbits inside the body, named, with a hint for kilometres given as metres
    ("a target of 6000 km", lambda: qv.Transfer(LEO, qv.Orbit.circular(radius_km=6000), SC),
     ValueError, "target orbit passes inside the body: its perigee radius 6000.000 km is below "
                 "the body's radius 6378.137 km"),
    ("e 0.9 at 7000 km", lambda: qv.Transfer(qv.Orbit(7000e3, 0.9), GEO, SC), ValueError,
     "initial orbit passes inside the body"),
    ("sma in km", lambda: qv.Transfer(qv.Orbit(7000), GEO, SC), ValueError,
     "sma 7000 m looks like kilometres"),
    ("an energy target inside", lambda: qv.Transfer(LEO, qv.Orbit(6000e3), SC, fixed="energy"),
     ValueError, "target orbit lies inside the body: its semi-major axis 6000.000 km"),
    ("inside a small body", lambda: qv.Transfer(LEO, GEO, SC, body=qv.Body(3.9e14, 8000e3)),
     ValueError, "initial orbit passes inside the body"),
    ("file name as a number", lambda: qv.Output(report_file=3), TypeError, "report_file"),
]


@pytest.mark.parametrize("what,call,error,words", BAD, ids=[b[0] for b in BAD])
def test_refused_with_the_argument_named(what, call, error, words):
    with pytest.raises(error) as info:
        call()
    assert words in str(info.value)


def test_orbits_that_stay_outside_are_accepted():
    # a perigee at the surface; an energy target's shape does not matter
    qv.Transfer(qv.Orbit(qv.EARTH_RADIUS / 0.8, 0.2), GEO, SC)
    qv.Transfer(LEO, qv.Orbit(7000e3, 0.9), SC, fixed="energy")
    qv.Orbit.circular(altitude_km=0)
    assert qv.SolverOptions(rtol=0.1).rtol == 0.1
    assert qv.Guess([0] * 6, 0).theta == 0.0  # the unknowns of the transfer of zero time
    with pytest.raises(ValueError, match="theta"):
        qv.Guess([0] * 6, -1.0)
    with pytest.raises(TypeError, match="theta"):
        qv.Guess([0] * 6, False)


@pytest.fixture
def core_never_called(monkeypatch):
    """Replaces the core's solve functions by ones that fail the test."""
    calls = []

    def called(*args):
        calls.append(args)
        raise AssertionError("the core was called")

    for name in ("solve", "solveAuto", "solveWithStatistics", "solveOutcome",
                 "solveAutoOutcome"):
        monkeypatch.setattr(_main, name, called)
    yield
    assert calls == []


@pytest.mark.parametrize("kwargs,error,words", [
    ({"guess": (1, 0, 0, 0, 0, -1, 2)}, TypeError, "guess"),
    ({"console": "loud"}, ValueError, "console"),
    ({"verbose": "yes"}, TypeError, "verbose"),
    ({"points_per_revolution": 2.5}, TypeError, "points_per_revolution"),
    ({"trajectory_file": 42}, TypeError, "trajectory_file"),
    ({"report_file": "r\0.xml"}, ValueError, "report_file"),
])
def test_solve_arguments_refused_before_the_core(core_never_called, kwargs, error, words):
    t = qv.Transfer(LEO, GEO, SC)
    with pytest.raises(error, match=words):
        t.solve(**kwargs)


def test_solve_of_something_else_than_a_transfer(core_never_called):
    with pytest.raises(TypeError, match="transfer"):
        qv.solve("LEO to GEO")


class TestBadFiles:
    def test_missing_file_and_directory(self, tmp_path):
        with pytest.raises(FileNotFoundError):
            qv.Transfer.from_xml(tmp_path / "nothing.xml")
        with pytest.raises(FileNotFoundError):
            qv.Transfer.from_xml("")
        with pytest.raises(IsADirectoryError):
            qv.Transfer.from_xml(tmp_path)
        with pytest.raises(ValueError, match="NUL"):
            qv.Transfer.from_xml("a\0b.xml")
        with pytest.raises(TypeError):
            qv.Transfer.from_xml(12)

    @pytest.mark.parametrize("content,words", [
        (b"\x00\x01\x02 not xml at all", "not a readable problem file"),
        (b"<problem_context><spacecraft>", "not a readable problem file"),
        (b"<foo/>", "the file has no <dynamics> section"),
        (b'<p><dynamics><mu>3.9e14</mu><radius>6.4e6</radius></dynamics></p>',
         "the file has no <spacecraft> section"),
    ])
    def test_unreadable_or_empty_files(self, tmp_path, capfd, content, words):
        path = tmp_path / "bad.xml"
        path.write_bytes(content)
        with pytest.raises(ValueError, match=words):
            qv.Transfer.from_xml(path)
        # the core's complaints are not printed
        assert capfd.readouterr() == ("", "")

    def test_reader_complaints_are_named(self, tmp_path, capfd):
        t = qv.Transfer(LEO, GEO, SC)
        text = t.to_xml().replace("<sma>7000000.0</sma>", "")
        path = tmp_path / "no_sma.xml"
        path.write_text(text)
        with pytest.raises(ValueError) as info:
            qv.Transfer.from_xml(path)
        line = text[:text.index('<orbit type=')].count("\n") + 1
        ecc_line = text[:text.index('<ecc>')].count("\n") + 1
        assert str(info.value) == (f"{path}: 2 problems:\n"
                                   f"  line {line}: <orbit> has no <sma> (nor <ha> and <hp>)\n"
                                   f"  line {ecc_line}: <ecc> is not read: <ecc> goes with <sma>, "
                                   "which the orbit does not give")
        assert [p["kind"] for p in info.value.problems] == ["missing-item", "unread-element"]
        assert capfd.readouterr() == ("", "")

    @pytest.mark.parametrize("old,new,words", [
        # a misspelt item would give a 1 kg spacecraft; a unit would be dropped
        ("<mass>1000.0</mass>", "<mas>1000.0</mas>",
         "<mas> is not an element of a problem file; did you mean <mass>?"),
        ("<thrust>0.5</thrust>", "<thrust>0.5 N</thrust>",
         '<thrust> holds "0.5 N", not a number (read as 0.5)'),
        ("<rtol>1e-09</rtol>", "<rtoll>1e-09</rtoll>", "did you mean <rtol>?"),
        ("<j2>0.00108263</j2>", "<J2>0.00108263</J2>", "did you mean <j2>?"),
        ("</problem_context>", '<eclipses model="conical"/>\n</problem_context>',
         "has no <departure>"),
    ])
    def test_a_file_with_any_problem_is_refused(self, tmp_path, capfd, old, new, words):
        text = qv.Transfer(LEO, GEO, SC).to_xml()
        assert old in text
        path = tmp_path / "p.xml"
        path.write_text(text.replace(old, new))
        with pytest.raises(ValueError) as info:
            qv.Transfer.from_xml(path)
        message = str(info.value)
        assert message.startswith(f"{path}: ") and "line " in message and words in message
        assert capfd.readouterr() == ("", "")

    def test_several_problems_are_listed_one_a_line(self, tmp_path):
        text = qv.Transfer(LEO, GEO, SC).to_xml()
        path = tmp_path / "p.xml"
        path.write_text(text.replace("<mass>1000.0</mass>", "<mas>1000.0</mas>")
                        .replace("<Isp>3000.0</Isp>", "<Isp>3e3 s</Isp>"))
        with pytest.raises(ValueError) as info:
            qv.Transfer.from_xml(path)
        first, *rest = str(info.value).splitlines()
        assert first == f"{path}: 3 problems:"
        assert [ln.split(": ", 1)[1] for ln in rest] == [
            '<Isp> holds "3e3 s", not a number (read as 3000)', "<spacecraft> has no <mass>",
            "<mas> is not an element of a problem file; did you mean <mass>?"]

    def test_not_a_regular_file(self):
        with pytest.raises(ValueError, match="not a regular file"):
            qv.Transfer.from_xml("/dev/null")

    def test_an_orbit_the_reader_does_not_convert(self, tmp_path, capfd):
        # A Cartesian initial orbit is read but not converted: no orbit.
        text = qv.Transfer(LEO, GEO, SC).to_xml()
        start, end = text.index('  <orbit type="KEPLERIAN">'), text.index("  </orbit>")
        cartesian = ('  <orbit type="CARTESIAN"><x>7e6</x><y>0</y><z>0</z><vx>0</vx>'
                     "<vy>7500</vy><vz>0</vz>\n")
        path = tmp_path / "cartesian.xml"
        path.write_text(text[:start] + cartesian + text[end:])
        with pytest.raises(ValueError, match='<orbit type="CARTESIAN"> is read but not used'):
            qv.Transfer.from_xml(path)
        assert capfd.readouterr() == ("", "")

    def test_unknown_keyword_in_the_file(self, tmp_path, capfd):
        text = qv.Transfer(LEO, GEO, SC).to_xml().replace('type="ORBIT"', 'type="SMA_EX_EY_INC"')
        path = tmp_path / "kw.xml"
        path.write_text(text)
        with pytest.raises(ValueError, match=r'kw.xml: line \d+: <terminal_constraint '
                                             r'type="SMA_EX_EY_INC"> is not ORBIT, ENERGY'):
            qv.Transfer.from_xml(path)
        assert capfd.readouterr() == ("", "")

    def test_guess_with_costates_but_no_theta(self, tmp_path):
        t = qv.Transfer(LEO, GEO, SC, guess=qv.Guess([1, 0, 0, 0, 0, -1], 1.0))
        path = tmp_path / "theta.xml"
        path.write_text(t.to_xml().replace("<nrev>1.0</nrev>", "<nrev>0</nrev>"))
        with pytest.raises(ValueError, match="theta"):
            qv.Transfer.from_xml(path)
