"""readXml: the problem context file read into a definition and a context."""
import math
import os
import re

import pytest

import _main

G0 = 9.80665
DEG = 0.017453292519943295
EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples")


def write(tmp_path, body, name="problem.xml", root="problem"):
    path = tmp_path / name
    path.write_text('<?xml version="1.0"?>\n<%s>\n%s\n</%s>\n' % (root, body, root))
    return str(path)


def read(capfd, path):
    d, c = _main.readXml(path)
    out, err = capfd.readouterr()
    return d, c, out, err


COMPLETE_SPACECRAFT = ('<spacecraft name="sc"><thrust>0.5</thrust><Isp>3000</Isp>'
                       '<mass>1000</mass></spacecraft>')
FULL_OCP = """<ocp objective="MIN TIME">
  <initguess allow_multi_start="%s">%s
    <costate_sma>-1</costate_sma><costate_ex>0.01</costate_ex><costate_ey>-0.02</costate_ey>
    <costate_hx>0.03</costate_hx><costate_hy>-0.04</costate_hy><costate_mass>0.5</costate_mass>
    <nrev>12.5</nrev>
  </initguess>
  <terminal_constraint type="%s"/>
  <solver><rtol>1e-10</rtol><max_iter>30</max_iter><verbose>2</verbose></solver>
</ocp>"""


def ocp(multi="no", attempts="<max_attempts>3</max_attempts>", constraint="ORBIT"):
    return FULL_OCP % (multi, attempts, constraint)


# Each case: file body, expected console text, and the expected fields as
# (object, attribute, value) with object "d" (definition) or "c" (context).
CASES = {
    "output_only": (
        '<output><ephemerides filename="t.txt"/><format>KEPLERIAN</format></output>',
        "   filename: t.txt\n",
        [("c", "outputFilename", "t.txt"), ("c", "outputFormat", _main.D_KEPLERIAN),
         ("c", "outputCostates", True), ("c", "outputNbOfPoints", -1),
         ("c", "reportFilename", "")]),
    "ephemerides_without_filename": (
        "<output><ephemerides/><density>50</density><print_costate>TRUE</print_costate>"
        '<report filename=""/></output>',
        "No output file defined!\n   print_costate: TRUE\nNo report file defined!\n",
        [("c", "outputFilename", ""), ("c", "outputNbOfPoints", 50),
         ("c", "outputCostates", True), ("c", "reportFilename", "")]),
    "output_items_need_ephemerides": (
        '<output><format>KEPLERIAN</format><density>50</density>'
        '<print_costate>no</print_costate><report filename="r.xml"/></output>',
        "   report  : r.xml\n",
        [("c", "outputFormat", _main.D_EQUINOCTIAL), ("c", "outputNbOfPoints", -1),
         ("c", "outputCostates", True), ("c", "reportFilename", "r.xml")]),
    "print_costate_no": (
        '<output><ephemerides filename="o.txt"/><print_costate>no</print_costate>'
        '<format>equinoctial</format></output>',
        "   filename: o.txt\n   print_costate: no\n",
        [("c", "outputCostates", False), ("c", "outputFormat", _main.D_EQUINOCTIAL)]),
    "isp_times_g0": (
        COMPLETE_SPACECRAFT, "",
        [("d", "spacecraft.propulsion.g0Isp", 3000 * G0), ("d", "spacecraft.name", "sc"),
         ("d", "spacecraft.propulsion.Fth", 0.5), ("d", "spacecraft.mass", 1000.0),
         ("d", "state0.mass", 1000.0)]),
    "spacecraft_empty_name_missing_thrust": (
        '<spacecraft name=""><Isp>1500</Isp><mass>300</mass></spacecraft>',
        "An error occured when reading spacecraft\n",
        [("d", "spacecraft.name", ""), ("d", "spacecraft.propulsion.Fth", 0.0),
         ("d", "spacecraft.mass", 300.0)]),
    "dynamics_defaults": (
        "<dynamics><mu>3.986e14</mu></dynamics>", "",
        [("d", "mu", 3.986e14), ("d", "cj2", 0.0), ("d", "radius", 6378137.0)]),
    "dynamics_without_mu": (
        "<dynamics><j2>1.08263e-3</j2><radius>6.4e6</radius></dynamics>",
        "An error occured when reading dynamics\n",
        [("d", "mu", 0.0), ("d", "cj2", 1.08263e-3), ("d", "radius", 6.4e6)]),
    "no_dynamics_keeps_record_defaults": (
        COMPLETE_SPACECRAFT, "", [("d", "mu", 0.0), ("d", "radius", 0.0)]),
    "full_ocp": (
        ocp(), "",
        [("c", "initguess", [-1, 0.01, -0.02, 0.03, -0.04, 0.5, 12.5]),
         ("c", "initguess_duration", 12.5), ("c", "initGuessMultiStart", False),
         ("c", "initGuessMultiStartMaxAttempts", 3), ("c", "rTol", 1e-10),
         ("c", "maxIter", 30), ("c", "verbose", 2),
         ("d", "constraintType", _main.C_ORBIT)]),
    "max_attempts_zero": (
        ocp(attempts="<max_attempts>0</max_attempts>"), "",
        [("c", "initGuessMultiStartMaxAttempts", 1)]),
    "max_attempts_absent": (
        ocp(attempts=""), "", [("c", "initGuessMultiStartMaxAttempts", 5)]),
    "multi_start_YES": (ocp(multi="YES"), "", [("c", "initGuessMultiStart", True)]),
    "multi_start_true": (ocp(multi="True"), "", [("c", "initGuessMultiStart", True)]),
    "multi_start_1": (ocp(multi="1"), "", [("c", "initGuessMultiStart", False)]),
    "constraint_lower_case": (
        ocp(constraint="sma_ecc_inc"), "", [("d", "constraintType", _main.C_SMA_ECC_INC)]),
    "constraint_aop": (
        ocp(constraint="SMA_ECC_INC_AOP"), "",
        [("d", "constraintType", _main.C_SMA_ECC_INC_AOP)]),
    "constraint_raan": (
        ocp(constraint="sma_ecc_inc_raan"), "",
        [("d", "constraintType", _main.C_SMA_ECC_INC_RAAN)]),
    "constraint_energy": (
        ocp(constraint="Energy"), "", [("d", "constraintType", _main.C_ENERGY)]),
    "ocp_missing_items": (
        '<ocp><initguess><nrev>3</nrev></initguess><terminal_constraint type="ORBIT"/>'
        "<solver/></ocp>",
        "An error occured when reading ocp\n",
        [("c", "initguess", [0, 0, 0, 0, 0, 0, 3]), ("c", "initguess_duration", 3.0),
         ("c", "rTol", 1e-9), ("c", "maxIter", 50), ("c", "verbose", 0)]),
    "ocp_without_sub_sections": (
        "<ocp/>",
        "ocp/initguess section is missing\nocp/terminal_constraint section is missing\n"
        "ocp/solver section is missing\nAn error occured when reading ocp\n",
        [("c", "rTol", 1e-8), ("c", "maxIter", 100), ("c", "initGuessMultiStartMaxAttempts", 0),
         ("d", "constraintType", _main.C_ENERGY)]),
    "ocp_without_solver": (
        '<ocp><initguess/><terminal_constraint type="ORBIT"/></ocp>',
        "ocp/solver section is missing\nAn error occured when reading ocp\n",
        [("c", "rTol", 1e-8), ("c", "initGuessMultiStartMaxAttempts", 5),
         ("d", "constraintType", _main.C_ORBIT)]),
    "cartesian_orbit_read_only": (
        COMPLETE_SPACECRAFT + '<orbit type="CARTESIAN"><x>7e6</x><y>0</y><z>0</z>'
        "<vx>0</vx><vy>7546</vy><vz>0</vz></orbit>",
        "",
        [("d", "state0.type", 0), ("d", "state0.sma", 0.0), ("d", "state0.mass", 1000.0)]),
    "cartesian_target_refused": (
        '<target type="cartesian"><x>7e6</x><y>0</y><z>0</z>'
        "<vx>0</vx><vy>7546</vy><vz>0</vz></target>",
        "An error occured when reading target (100)\n",
        [("d", "statef.type", 0), ("d", "statef.sma", 0.0)]),
    "orbit_missing_items": (
        '<orbit type="KEPLERIAN"><sma>7e6</sma><ecc>0</ecc><inc>0</inc></orbit>',
        "An error occured when reading orbit (3)\n", [("d", "state0.type", 0)]),
    "mode_lower_case": ('<mode value="simulation"/>', "", []),
    "bad_mode_with_complete_spacecraft": (
        '<mode value="Simulate"/>' + COMPLETE_SPACECRAFT,
        "Mode/value type is not defined {Simulation, Optimisation}\n",
        [("d", "spacecraft.mass", 1000.0)]),
    "absurd_numbers": (
        "<spacecraft name=\"x\"><thrust>lots</thrust><Isp>1e999</Isp><mass>-0x10</mass>"
        "</spacecraft><output><ephemerides filename=\"t\"/><density>1e30</density></output>"
        "<ocp><initguess><max_attempts>-1e30</max_attempts></initguess>"
        '<terminal_constraint type="ORBIT"/><solver><max_iter>nan</max_iter>'
        "<verbose>-7.9</verbose></solver></ocp>",
        "An error occured when reading ocp\n   filename: t\n",
        [("d", "spacecraft.propulsion.Fth", 0.0),
         ("d", "spacecraft.propulsion.g0Isp", math.inf), ("d", "spacecraft.mass", -0.0),
         ("c", "outputNbOfPoints", 2147483647), ("c", "initGuessMultiStartMaxAttempts", 1),
         ("c", "maxIter", 0), ("c", "verbose", -7)]),
    "numbers_with_spaces_and_suffixes": (
        "<dynamics><mu>\n   3.986e14 m3/s2</mu><radius> 6378.137e3m </radius>"
        "<j2>+1.08e-3e</j2></dynamics>",
        "", [("d", "mu", 3.986e14), ("d", "radius", 6378137.0), ("d", "cj2", 1.08e-3)]),
    "non_ascii_names": (
        '<spacecraft name="Sonde été №1"><thrust>1</thrust><Isp>1</Isp><mass>1</mass>'
        '</spacecraft><output><ephemerides filename="sortie/trajet_é.txt"/></output>',
        "   filename: sortie/trajet_é.txt\n",
        [("d", "spacecraft.name", "Sonde été №1"),
         ("c", "outputFilename", "sortie/trajet_é.txt")]),
}


def field(d, c, path):
    obj, attr = path
    value = {"d": d, "c": c}[obj]
    for part in attr.split("."):
        value = getattr(value, part)
    return value


@pytest.mark.parametrize("name", sorted(CASES))
def test_reader_cases(tmp_path, capfd, name):
    body, expected_out, checks = CASES[name]
    d, c, out, err = read(capfd, write(tmp_path, body))
    assert out == expected_out
    assert err == ""
    for obj, attr, expected in checks:
        got = field(d, c, (obj, attr))
        if isinstance(expected, float):
            assert got == pytest.approx(expected, rel=1e-15), attr
        else:
            assert got == expected, attr


def test_empty_file_name_returns_defaults(capfd):
    d, c, out, err = read(capfd, "")
    assert (out, err) == ("", "")
    assert c.outputNbOfPoints == 100
    assert c.outputFormat == _main.D_EQUINOCTIAL
    assert c.rTol == 1e-8 and c.maxIter == 100
    assert d.mu == 0.0 and d.spacecraft.mass == 1.0


def test_result_is_a_new_tuple_of_records(tmp_path):
    path = write(tmp_path, COMPLETE_SPACECRAFT)
    first = _main.readXml(path)
    second = _main.readXml(path)
    assert isinstance(first, tuple) and len(first) == 2
    assert isinstance(first[0], _main.LtProblemDefinition)
    assert isinstance(first[1], _main.LtProblemContext)
    first[0].spacecraft.mass = 5.0
    assert second[0].spacecraft.mass == 1000.0


def test_keplerian_orbit_from_altitudes_uses_radius_read_before(tmp_path, capfd):
    body = COMPLETE_SPACECRAFT + """
      <dynamics><mu>398600.4418e9</mu><radius>6378000</radius></dynamics>
      <orbit type="KEPLERIAN"><ha>35786e3</ha><hp>250e3</hp>
        <inc>7</inc><aop>178</aop><raan>20</raan><L>0</L></orbit>"""
    d, c, out, _ = read(capfd, write(tmp_path, body))
    assert out == ""
    a = (35786e3 + 250e3) / 2 + 6378000.0
    assert d.state0.sma == pytest.approx(a, rel=1e-15)
    assert d.state0.eccentricity == pytest.approx((35786e3 - 250e3) / (2 * a), rel=1e-15)
    assert d.state0.inclination == pytest.approx(7 * DEG, rel=1e-15)
    assert d.state0.argumentOfPericenter == pytest.approx(178 * DEG, rel=1e-15)
    assert d.state0.rightAscensionOfAscendingNode == pytest.approx(20 * DEG, rel=1e-15)
    assert int(d.state0.type) == 63
    assert d.state0.mass == 1000.0


def test_sections_are_read_in_a_fixed_order(tmp_path, capfd):
    # The dynamics section is read before the orbit whatever their places in
    # the file, so the altitudes are above the radius given after the orbit.
    body = """<orbit type="KEPLERIAN"><ha>1000e3</ha><hp>1000e3</hp>
        <inc>0</inc><aop>0</aop><raan>0</raan><L>0</L></orbit>
      <dynamics><mu>1</mu><radius>6000e3</radius></dynamics>"""
    d, _, out, _ = read(capfd, write(tmp_path, body))
    assert out == ""
    assert d.state0.sma == pytest.approx(7000e3)
    assert d.state0.eccentricity == 0.0


KEYWORD_ERRORS = {
    "constraint": ('<ocp><initguess/><terminal_constraint type="SMA_EX_EY_INC"/></ocp>',
                   "Target/type type is not properly defined: SMA_EX_EY_INC {ORBIT, ENERGY, "
                   "SMA_ECC_INC, C_SMA_ECC_INC_AOP, SMA_ECC_INC_RAAN}\n"),
    "orbit": ('<orbit type="Hyperbolic"/>',
              "Orbit type is not properly defined: Hyperbolic {CARTESIAN, EQUINOCTIAL, KEPLERIAN}\n"),
    "target_without_type": ("<target><sma>1</sma></target>",
                            "Orbit type is not properly defined:  {CARTESIAN, EQUINOCTIAL, "
                            "KEPLERIAN}\n"),
    "output_format": ('<output><ephemerides filename="t.txt"/><format>ECI</format></output>',
                      "Orbit type is not properly defined: ECI {CARTESIAN, EQUINOCTIAL, "
                      "KEPLERIAN}\n"),
}


@pytest.mark.parametrize("name", sorted(KEYWORD_ERRORS))
def test_unknown_keywords_raise_runtime_error(tmp_path, capfd, name):
    body, message = KEYWORD_ERRORS[name]
    with pytest.raises(RuntimeError) as info:
        _main.readXml(write(tmp_path, body))
    assert str(info.value) == message
    out, _ = capfd.readouterr()
    assert out.endswith(message + "\n")
    # the library was terminated on the way out: a next read works
    d, _ = _main.readXml(write(tmp_path, COMPLETE_SPACECRAFT, name="next.xml"))
    assert d.spacecraft.mass == 1000.0


def test_objective_letter_case_is_read_without_error(tmp_path, capfd):
    # objtype has no Python conversion; both spellings read quietly.
    for objective in ("MIN TIME", "min time"):
        body = ocp().replace('objective="MIN TIME"', 'objective="%s"' % objective)
        _, c, out, err = read(capfd, write(tmp_path, body))
        assert (out, err) == ("", "")
        assert c.maxIter == 30


BAD_FILES = {
    "empty": b"",
    "malformed": b"<problem><dynamics><mu>1</mu></problem>",
    "truncated": b'<?xml version="1.0"?><problem><spacecraft name="x"><thrust>1</thr',
    "binary": bytes(range(256)) * 4,
    "wrong_encoding": '<?xml version="1.0" encoding="UTF-8"?><p><spacecraft name="Sonde été"/></p>'
    .encode("latin-1"),
    "undefined_entity": b"<p><spacecraft name='&nope;'/></p>",
    "two_roots": b"<a/><b/>",
}


@pytest.mark.parametrize("name", sorted(BAD_FILES))
def test_unreadable_files_end_the_read(tmp_path, capfd, name):
    path = tmp_path / (name + ".xml")
    path.write_bytes(BAD_FILES[name])
    d, c, out, err = read(capfd, str(path))
    assert out == ""
    assert "Fatal Error at file \"" in err and "\n   Message: " in err
    # the records as the reader's first step leaves them
    assert c.outputNbOfPoints == -1 and c.outputFilename == "" and c.reportFilename == ""
    assert c.outputFormat == _main.D_EQUINOCTIAL
    assert d.spacecraft.name == "" and d.spacecraft.mass == 1.0


@pytest.mark.parametrize("kind", ["missing", "directory"])
def test_missing_file_and_directory(tmp_path, capfd, kind):
    path = str(tmp_path / "absent.xml") if kind == "missing" else str(tmp_path)
    d, c, out, err = read(capfd, path)
    assert out == ""
    assert err.startswith("Fatal Error at file ")
    assert c.outputNbOfPoints == -1


def test_non_string_argument_is_a_type_error():
    with pytest.raises(TypeError):
        _main.readXml(None)
    with pytest.raises(TypeError):
        _main.readXml(3)


# ---------------------------------------------------------------- examples

def example(name):
    return os.path.join(EXAMPLES, name)


def check_common(d, c):
    assert d.mu == 398600.4418e9
    assert d.radius == 6378137.0
    assert d.constraintType == _main.C_ORBIT
    assert d.statef.sma == 42164e3
    assert d.statef.eccentricity == 0.0 and d.statef.inclination == 0.0
    assert d.statef.mass == 0.0
    assert d.state0.mass == d.spacecraft.mass
    assert c.initguess[0] > 0.0  # raising the orbit: positive costate of a
    assert c.initguess[6] == c.initguess_duration
    assert c.rTol == 1e-9


def test_example_leo_geo_coplanar(capfd):
    d, c, out, err = read(capfd, example("leo_geo_coplanar.xml"))
    assert err == ""
    assert out == ("   filename: out/leo_geo_coplanar_traj.txt\n   print_costate: yes\n"
                   "   report  : out/leo_geo_coplanar_report.xml\n")
    check_common(d, c)
    assert d.spacecraft.name == "LEO-GEO demonstrator"
    assert (d.spacecraft.mass, d.spacecraft.propulsion.Fth) == (1000.0, 0.5)
    assert d.spacecraft.propulsion.g0Isp == pytest.approx(3000 * G0)
    assert d.cj2 == 0.0
    s0 = d.state0
    assert (s0.sma, s0.eccentricity, s0.inclination) == (7000e3, 0.0, 0.0)
    assert c.initguess == [6.349353, 0.0, 0.0, 0.0, 0.0, -1.349146, 8.413967]
    assert (c.initGuessMultiStart, c.initGuessMultiStartMaxAttempts) == (False, 1)
    assert (c.maxIter, c.verbose) == (50, 0)
    assert c.outputFilename == "out/leo_geo_coplanar_traj.txt"
    assert c.reportFilename == "out/leo_geo_coplanar_report.xml"
    assert c.outputFormat == _main.D_KEPLERIAN
    assert (c.outputNbOfPoints, c.outputCostates) == (20, True)


def test_example_leo_geo_inclined(capfd):
    d, c, out, err = read(capfd, example("leo_geo_inclined.xml"))
    assert err == ""
    assert "   filename: out/leo_geo_inclined_traj.txt\n" in out
    check_common(d, c)
    assert d.cj2 == 1.08263e-3
    assert (d.spacecraft.mass, d.spacecraft.propulsion.Fth) == (1500.0, 1.0)
    s0 = d.state0
    assert s0.type == _main.D_EQUINOCTIAL
    assert s0.sma == 7000e3 and s0.eccentricity == 0.0
    assert math.degrees(s0.inclination) == pytest.approx(28.5, abs=1e-6)
    assert s0.rightAscensionOfAscendingNode == 0.0
    assert c.initguess_duration == 9.668751
    assert (c.initGuessMultiStart, c.initGuessMultiStartMaxAttempts) == (True, 5)
    assert c.outputFormat == _main.D_EQUINOCTIAL
    assert c.reportFilename == "out/leo_geo_inclined_report.xml"


def test_example_gto_geo(capfd):
    d, c, out, err = read(capfd, example("gto_geo.xml"))
    assert err == ""
    assert out == ("   filename: out/gto_geo_traj.txt\n   print_costate: no\n"
                   "   report  : out/gto_geo_report.xml\n")
    check_common(d, c)
    assert d.cj2 == 1.08263e-3
    assert (d.spacecraft.mass, d.spacecraft.propulsion.Fth) == (2500.0, 0.6)
    assert d.spacecraft.propulsion.g0Isp == pytest.approx(1800 * G0)
    s0 = d.state0
    # perigee and apogee radii from the altitudes above the Earth radius
    rp = s0.sma * (1 - s0.eccentricity)
    ra = s0.sma * (1 + s0.eccentricity)
    assert rp == pytest.approx(6378137.0 + 250e3, rel=1e-12)
    assert ra == pytest.approx(6378137.0 + 35786e3, rel=1e-12)
    assert math.degrees(s0.inclination) == pytest.approx(7.0)
    assert math.degrees(s0.argumentOfPericenter) == pytest.approx(178.0)
    assert d.statef.type == _main.D_EQUINOCTIAL
    assert (c.initGuessMultiStart, c.initGuessMultiStartMaxAttempts) == (True, 10)
    assert (c.maxIter, c.verbose) == (100, 1)
    assert (c.outputNbOfPoints, c.outputCostates) == (10, False)
    assert c.outputFormat == _main.D_KEPLERIAN


# ---------------------------------------------------------------- section placement

RECORD_FIELDS = [
    ("d", a) for a in ("spacecraft.name", "spacecraft.mass", "spacecraft.propulsion.Fth",
                       "spacecraft.propulsion.g0Isp", "mu", "cj2", "radius", "constraintType",
                       "state0.sma", "state0.eccentricity", "state0.inclination", "state0.mass",
                       "statef.sma", "statef.eccentricity", "statef.inclination")
] + [
    ("c", a) for a in ("initGuessMultiStart", "initGuessMultiStartMaxAttempts", "initguess",
                       "initguess_duration", "rTol", "maxIter", "verbose", "outputFilename",
                       "outputFormat", "outputCostates", "outputNbOfPoints", "reportFilename")
]

OCP_SUB_SECTIONS = re.compile(
    r"\s*<(initguess|terminal_constraint|solver)\b.*?(?:/>|</\1>)", re.S)


@pytest.mark.parametrize("name", ["leo_geo_coplanar.xml", "leo_geo_inclined.xml",
                                  "gto_geo.xml"])
def test_ocp_sections_beside_ocp_read_as_inside(tmp_path, capfd, name):
    # The guess, the constraint and the solver settings are sections of their
    # own: moved out of <ocp> to its siblings, the file means the same.
    text = open(example(name)).read()
    start, end = text.index("<ocp"), text.index("</ocp>") + len("</ocp>")
    inner = text[start:end]
    moved = OCP_SUB_SECTIONS.findall(inner)
    assert sorted(moved) == ["initguess", "solver", "terminal_constraint"]
    pieces = "".join(m.group(0) for m in OCP_SUB_SECTIONS.finditer(inner))
    outside = text[:start] + OCP_SUB_SECTIONS.sub("", inner) + pieces + text[end:]
    path = tmp_path / name
    path.write_text(outside)
    d0, c0, out0, err0 = read(capfd, example(name))
    d1, c1, out1, err1 = read(capfd, str(path))
    assert (out1, err1) == (out0, err0)
    for f in RECORD_FIELDS:
        assert field(d1, c1, f) == field(d0, c0, f), f
