"""Flying an answer and refining it, from the package: the flight's figures
against the averaged answer, the shadow's events, the exact transfer and its
continuation on the thrust, the OEM file read back by two readers, the plots
and the command line's --fly and --oem."""
import json
import math
import os

import numpy as np
import pytest

import quorvel as qv
from quorvel import oem as qoem
from quorvel.flight import ExactSolution, Flight

MU = 398600.4418e9


@pytest.fixture(scope="module")
def coplanar_answer():
    """A short coplanar transfer between circles (some forty revolutions)."""
    t = qv.Transfer(qv.Orbit.circular(radius_km=7000), qv.Orbit.circular(radius_km=7800),
                    qv.Spacecraft(1000, thrust_n=1.0, isp_s=3000), body=qv.Body(MU, 6378137.0),
                    fixed="sma, ecc, inc")
    return t.solve()


@pytest.fixture(scope="module")
def flight(coplanar_answer):
    return coplanar_answer.fly(points_per_revolution=24)


def test_a_flight_ends_near_the_target_with_the_averaged_time_and_propellant(coplanar_answer,
                                                                            flight):
    assert isinstance(flight, Flight)
    assert flight.end == "time"
    assert flight.time_of_flight == pytest.approx(coplanar_answer.time_of_flight, rel=1e-12)
    assert flight.propellant == pytest.approx(coplanar_answer.propellant, rel=1e-6)
    assert flight.miss.position_km < 20.0
    assert abs(flight.final_orbit.sma - 7800e3) < 20e3
    assert flight.lowest_altitude_km == pytest.approx(7000 - 6378.137, abs=2.0)
    assert flight.events == ()
    assert "miss" in str(flight)
    s = flight.summary()
    assert s["miss_position_km"] == pytest.approx(flight.miss.position_km)


def test_the_flown_trajectory_is_consistent(flight):
    tr = flight.trajectory
    assert len(tr) > 40 * 24
    assert np.all(np.diff(tr.time) > 0)
    # Cartesian and elements describe the same point.
    r = np.linalg.norm(tr.position, axis=1)
    p = tr.sma * (1 - tr.ecc ** 2)
    L = tr.longitude
    assert np.allclose(r, p / (1 + tr.ex * np.cos(L) + tr.ey * np.sin(L)), rtol=1e-12)
    assert np.allclose(tr.altitude, r - 6378137.0, atol=1e-3)
    # Unit thrust directions, along the velocity for a tangential spiral.
    assert np.allclose(np.linalg.norm(tr.thrust_inertial, axis=1), 1.0, atol=1e-12)
    assert np.all(tr.thrust_direction[:, 0] > 0.99)
    assert np.all(tr.throttle == 1.0)
    assert tr.costates is None
    assert tr.epoch[0] == np.datetime64("2000-01-01T00:00:00")
    assert tr.epoch[-1] > tr.epoch[0]


def test_a_flight_through_the_shadow_records_its_events(coplanar_answer):
    shadowed = coplanar_answer.transfer.replace(eclipses="cylindrical", departure="2025-03-20")
    answer = shadowed.solve(guess=coplanar_answer.guess)
    f = answer.fly(duration_days=1.0)
    kinds = [e.kind for e in f.events]
    assert len(kinds) >= 10
    assert kinds[::2] == ["shadow-entry"] * len(kinds[::2])
    assert kinds[1::2] == ["shadow-exit"] * len(kinds[1::2])
    assert 0.3 < f.shadow_time / f.time_of_flight < 0.42
    assert np.any(f.trajectory.throttle == 0.0)
    with pytest.raises(ValueError, match="shadow"):
        answer.refine()


def test_refine_gives_the_exact_transfer_and_follows_it_in_thrust(coplanar_answer):
    exact = coplanar_answer.refine()
    assert isinstance(exact, ExactSolution)
    assert exact.time_of_flight == pytest.approx(coplanar_answer.time_of_flight, rel=2e-3)
    assert exact.miss.position < 10.0
    assert exact.residual < 1e-7
    assert exact.trajectory.costates.shape == (len(exact.trajectory), 7)
    assert exact.arcs > 1
    assert "averaged" in str(exact)
    # A little more thrust: a little faster.
    faster = exact.with_thrust(1.05)
    assert faster.thrust == pytest.approx(1.05)
    assert faster.time_of_flight < exact.time_of_flight
    assert faster.time_of_flight * 1.05 == pytest.approx(exact.time_of_flight, rel=2e-2)


def test_bad_options_are_refused_before_the_core_runs(coplanar_answer):
    with pytest.raises(ValueError):
        coplanar_answer.fly(points_per_revolution=0)
    with pytest.raises(ValueError):
        coplanar_answer.fly(duration_days=-1.0)
    with pytest.raises(ValueError):
        coplanar_answer.refine(revolutions_per_arc=-1)
    with pytest.raises(TypeError):
        coplanar_answer.fly(tolerance="tight")


def test_oem_file_reads_back(flight, tmp_path):
    path = tmp_path / "flight.oem"
    flight.to_oem(path, object_name="TEST SAT", object_id="2025-001A")
    header, segments = qoem.read_oem(path)
    assert header["CCSDS_OEM_VERS"] == "2.0"
    assert len(segments) == 1
    seg = segments[0]
    assert seg.metadata["REF_FRAME"] == "EME2000"
    assert seg.metadata["TIME_SYSTEM"] == "UTC"
    assert seg.metadata["CENTER_NAME"] == "EARTH"
    assert seg.metadata["INTERPOLATION"] == "HERMITE"
    assert seg.metadata["OBJECT_NAME"] == "TEST SAT"
    tr = flight.trajectory
    assert len(seg.epochs) == len(tr)
    assert np.all(seg.epochs == tr.epoch.astype("datetime64[us]"))
    assert np.allclose(seg.position, tr.position, atol=1e-5)
    assert np.allclose(seg.velocity, tr.velocity, atol=1e-8)
    # No temporary file is left beside it.
    assert os.listdir(tmp_path) == ["flight.oem"]


def test_oem_file_reads_back_with_the_oem_package(flight, tmp_path):
    oem = pytest.importorskip("oem")
    path = tmp_path / "flight.oem"
    flight.to_oem(path)
    message = oem.OrbitEphemerisMessage.open(str(path))
    states = [s for segment in message for s in segment.states]
    tr = flight.trajectory
    assert len(states) == len(tr)
    first, last = states[0], states[-1]
    assert np.allclose(np.asarray(first.position) * 1e3, tr.position[0], atol=1e-5)
    assert np.allclose(np.asarray(last.velocity) * 1e3, tr.velocity[-1], atol=1e-8)


def test_oem_writer_refuses_what_the_format_cannot_hold(tmp_path):
    t = np.array(["2025-01-01T00:00:00", "2025-01-01T00:01:00"], dtype="datetime64[us]")
    r = np.zeros((2, 3)) + 7e6
    with pytest.raises(ValueError, match="one line"):
        qoem.write_oem(tmp_path / "x.oem", t, r, r, object_name="A\nB = C", interpolation_degree=1)
    with pytest.raises(ValueError, match="increase"):
        qoem.write_oem(tmp_path / "x.oem", t[::-1], r, r, interpolation_degree=1)
    with pytest.raises(ValueError, match="interpolation"):
        qoem.write_oem(tmp_path / "x.oem", t, r, r, interpolation="SPLINE", interpolation_degree=1)
    with pytest.raises(ValueError, match="interpolation_degree"):
        qoem.write_oem(tmp_path / "x.oem", t, r, r, interpolation_degree=2)
    assert not (tmp_path / "x.oem").exists()


def test_plots_of_a_flight(flight):
    pytest.importorskip("matplotlib")
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    for kind in ("elements", "steering"):
        fig = flight.plot(kind)
        assert fig.axes
        plt.close(fig)
    with pytest.raises(ValueError):
        flight.plot("nonsense")


def test_command_line_flies_and_writes_the_oem(tmp_path, capsys):
    from quorvel import cli
    problem = tmp_path / "p.xml"
    t = qv.Transfer(qv.Orbit.circular(radius_km=7000), qv.Orbit.circular(radius_km=7300),
                    qv.Spacecraft(1000, thrust_n=1.0, isp_s=3000), fixed="sma, ecc, inc")
    t.to_xml(problem)
    path = tmp_path / "out.oem"
    code = cli.main(["solve", str(problem), "--no-guess", "--json", "--oem", str(path)])
    out = capsys.readouterr().out
    assert code == 0
    summary = json.loads(out)
    assert summary["flight"]["miss_position_km"] < 20.0
    header, segments = qoem.read_oem(path)
    assert len(segments[0].epochs) > 10
