"""Solving with the package: the same answers as the core's own path, checked
as physics (the transfer flown again reaches its target; the rocket equation
holds), failures raised with their reason, and the console kept quiet."""
import logging
import math
import os
import warnings

import pytest

import _main
import quorvel as qv
from pkg_support import EXAMPLE_NAMES, example, no_files

HAS_GUESS_FREE = hasattr(_main, "solveAuto")


def core_solution(name):
    """The example solved by the core's own path, from the file's records."""
    d, c = _main.readXml(example(name))
    c.outputFilename = ""
    c.reportFilename = ""
    s = _main.LtProblemSolution()
    assert _main.solve(d, c, s, False) == 0
    return s, _main.solutionData(s)


def assert_real_transfer(sol, rel=1e-7):
    """The answer flown again: the trajectory ends on the target elements
    that are fixed, with the mass, time and longitude the figures claim."""
    t = sol.transfer
    tr = sol.trajectory
    assert tr.time[0] == 0.0 and tr.mass[0] == t.spacecraft.mass_kg
    assert tr.sma[0] == pytest.approx(t.initial.sma, rel=1e-14)
    assert tr.time[-1] == pytest.approx(sol.time_of_flight, rel=1e-12)
    assert tr.mass[-1] == pytest.approx(sol.final_mass, rel=1e-14)
    assert tr.revolutions[-1] == pytest.approx(sol.revolutions, rel=1e-8)
    assert tr.sma[-1] == pytest.approx(t.target.sma, rel=rel)
    if "ecc" in t.fixed.elements:
        assert tr.ecc[-1] == pytest.approx(t.target.ecc, abs=1e-6)
    if "inc" in t.fixed.elements:
        assert tr.inc[-1] == pytest.approx(t.target.inc, abs=1e-6)
    # rocket equation and constant flow: independent of the solver
    sc = t.spacecraft
    assert sol.propellant == pytest.approx(sc.mass_kg - sol.final_mass, rel=1e-12)
    assert sol.dv == pytest.approx(sc.exhaust_velocity * math.log(sc.mass_kg / sol.final_mass),
                                   rel=1e-12)
    assert sol.time_of_flight * 86400 == pytest.approx(sol.propellant / sc.mass_flow, rel=1e-12)
    # the mass falls steadily, the thrust is always on
    assert (tr.mass[1:] <= tr.mass[:-1]).all()
    assert (tr.throttle == 1.0).all()


@pytest.mark.parametrize("name", EXAMPLE_NAMES)
def test_examples_from_their_guess_match_the_core(name, capfd, solved_example):
    sol = solved_example(name)
    rec, data = core_solution(name)
    capfd.readouterr()
    assert sol.dv == pytest.approx(rec.dvcost, rel=1e-9)
    assert sol.time_of_flight == pytest.approx(rec.duration, rel=1e-9)
    assert sol.propellant == pytest.approx(data["dmcost"], rel=1e-9)
    assert sol.revolutions == pytest.approx(rec.nbRevolutions, rel=1e-9)
    assert sol.guess.unknowns == pytest.approx(rec.solution, rel=1e-6, abs=1e-9)
    assert sol.found_by == "guess" and _main.isSolutionUsable(sol.newton_code)
    assert sol.newton_iterations >= 1 and sol.warnings == ()
    assert_real_transfer(sol)


def test_final_orbit_is_the_target(inclined):
    fo = inclined.final_orbit
    assert fo.sma == pytest.approx(42164e3, rel=1e-7)
    assert fo.ecc < 1e-6 and fo.inc < 1e-6
    assert inclined.time_of_flight_s == inclined.time_of_flight * 86400
    assert inclined.final_longitude == pytest.approx(inclined.revolutions * 2 * math.pi)


def test_solution_guess_restarts_a_solve_at_once(coplanar):
    again = coplanar.transfer.solve(guess=coplanar.guess)
    assert again.dv == pytest.approx(coplanar.dv, rel=1e-12)
    assert again.guess.unknowns == pytest.approx(coplanar.guess.unknowns, rel=1e-9, abs=1e-12)


def test_a_transfer_built_in_python(capfd):
    # Coplanar raise 7000 -> 8000 km: Edelbaum's dv is the difference of the
    # circular speeds; the guess is a rough one (lambda_a 1, lambda_m -1).
    t = qv.Transfer(qv.Orbit.circular(radius_km=7000), qv.Orbit.circular(radius_km=8000),
                    qv.Spacecraft(1000, 0.5, 3000), body=qv.Body.earth(j2=False),
                    output=qv.Output(points_per_revolution=10))
    sol = t.solve(guess=qv.Guess([1, 0, 0, 0, 0, -1], 0.3))
    edelbaum = math.sqrt(qv.EARTH_MU / 7000e3) - math.sqrt(qv.EARTH_MU / 8000e3)
    assert sol.dv == pytest.approx(edelbaum, rel=1e-6)
    assert_real_transfer(sol)
    assert capfd.readouterr() == ("", "")


def test_no_transfer_found_raises_with_the_reason(capfd):
    t = qv.Transfer(qv.Orbit.circular(radius_km=7000), qv.Orbit.geostationary(),
                    qv.Spacecraft(1000, 0.5, 3000), solver=qv.SolverOptions(max_iter=2))
    with pytest.raises(qv.SolveError) as info:
        t.solve(guess=qv.Guess([0.1, 0.5, 0.5, 0.5, 0.5, 0.5], 0.2))
    e = info.value
    assert e.code is not None and not _main.isSolutionUsable(e.code)
    assert f"Newton code {e.code}" in str(e)
    assert qv.newton_code_meaning(e.code) in str(e)
    assert "from the given guess" in str(e)
    assert e.reason == "no-convergence" and e.attempts == 1 and e.newton_iterations >= 2
    assert capfd.readouterr() == ("", "")


@pytest.mark.parametrize("guess", [qv.Guess([1, 0, 0, 0, 0, -1], 8.4), None])
def test_too_little_propellant_above_the_dry_mass_is_no_transfer(guess, capfd):
    # LEO to GEO needs 14 % of the mass at Isp 3000 s: 5 % is not enough.
    t = qv.Transfer(qv.Orbit.circular(radius_km=7000), qv.Orbit.geostationary(),
                    qv.Spacecraft(1000, 0.5, 3000, dry_mass_kg=950), body=qv.Body.earth(j2=False))
    with pytest.raises(qv.SolveError) as info:
        t.solve(guess=guess)
    e = info.value
    assert str(e).startswith("no transfer found")
    assert e.reason in _main.outcomeReasonNames() and e.reason != "solved"
    if guess is not None:
        # and how much it would need: the transfer solved without the stop
        assert e.reason == "dry-mass-reached"
        assert "reaches its dry mass of 950.000 kg" in str(e)
        assert "the transfer needs 140.999 kg of propellant" in str(e)
    assert capfd.readouterr() == ("", "")


def test_newton_codes_in_words():
    assert qv.newton_code_meaning(3) == "damping factor too small"
    assert qv.newton_code_meaning(-7) == "unknown code"


def test_a_problem_the_core_refuses_raises_with_its_words(coplanar, monkeypatch):
    # The package checks its arguments first, so the core's own refusal is
    # rare; when it comes, its text is the error's.
    def refuse(*args):
        raise RuntimeError("Invalid problem definition: mu must be finite and positive (got 0)\n")
    monkeypatch.setattr(_main, "solveOutcome", refuse)
    with pytest.raises(qv.SolveError) as info:
        coplanar.transfer.solve(guess=coplanar.guess)
    e = info.value
    assert str(e) == ("the core refused the problem: Invalid problem definition: mu must be "
                      "finite and positive (got 0)")
    assert e.reason == "invalid-input" and e.code is None


@pytest.mark.skipif(not HAS_GUESS_FREE, reason="this core has no guess-free solve yet")
@pytest.mark.parametrize("name", EXAMPLE_NAMES)
def test_examples_without_a_guess(name, capfd):
    t = no_files(qv.Transfer.from_xml(example(name)))
    sol = t.solve()
    rec, _ = core_solution(name)
    capfd.readouterr()
    assert sol.dv == pytest.approx(rec.dvcost, rel=1e-6)
    assert sol.found_by != "guess" and sol.found_by
    # the guess-free solve's iterations are counted too, over all its stages
    assert sol.newton_iterations >= sol.stages >= 1
    assert_real_transfer(sol)


class TestConsole:
    def test_log_mode_sends_the_core_text_to_logging(self, coplanar, caplog, capfd):
        t = coplanar.transfer
        with caplog.at_level(logging.INFO, logger="quorvel.core"):
            sol = t.solve(guess=coplanar.guess, verbose=True)
        assert "Initializing Dynamics..." in caplog.messages
        assert any(m.startswith("   dv        =") for m in caplog.messages)
        assert "Initializing Dynamics..." in sol.console
        assert capfd.readouterr() == ("", "")

    def test_silent_and_print_modes(self, coplanar, capfd, caplog):
        t = coplanar.transfer
        with caplog.at_level(logging.INFO, logger="quorvel.core"):
            t.solve(guess=coplanar.guess, verbose=True, console="silent")
        assert caplog.messages == []
        assert capfd.readouterr() == ("", "")
        t.solve(guess=coplanar.guess, verbose=True, console="print")
        out = capfd.readouterr().out
        assert out.startswith("Initializing Dynamics...\n")
        assert "   tof       = " in out


class TestFiles:
    def test_trajectory_and_report_files(self, coplanar, tmp_path):
        traj, rep = tmp_path / "traj.txt", tmp_path / "report.xml"
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            sol = coplanar.transfer.solve(guess=coplanar.guess, trajectory_file=traj,
                                          report_file=rep)
        assert traj.read_text().endswith("\n%END\n")
        assert f"<dv unit=m/s>{sol.dv:.3f}</dv>" in rep.read_text()
        assert sol.output_files == (qv.OutputFile("trajectory", str(traj), True, ""),
                                    qv.OutputFile("report", str(rep), True, ""))
        assert sol.warnings == ()
        assert sorted(os.listdir(tmp_path)) == ["report.xml", "traj.txt"]

    def test_a_file_that_cannot_be_written_warns_and_the_solution_stands(self, coplanar):
        full = os.path.exists("/dev/full")
        report = "/dev/full" if full else "/nonexistent-dir/r.xml"
        with pytest.warns(RuntimeWarning, match="could not be written") as record:
            sol = coplanar.transfer.solve(guess=coplanar.guess,
                                          trajectory_file="/nonexistent-dir/t.txt",
                                          report_file=report)
        assert len(record) == 2
        # each with the core's reason
        said = [str(w.message) for w in record]
        assert said[0] == ("the trajectory file /nonexistent-dir/t.txt could not be written: "
                           "could not be opened (No such file or directory)")
        if full:
            assert said[1] == "the report /dev/full could not be written: writing the file failed"
        assert sol.dv == pytest.approx(coplanar.dv, rel=1e-12)
        # the core's own lines, as data
        assert len(sol.warnings) == 2
        assert "/nonexistent-dir/t.txt" in sol.warnings[0] and report in sol.warnings[1]
        assert [(f.kind, f.written) for f in sol.output_files] == [("trajectory", False),
                                                                   ("report", False)]
        assert sol.output_files[0].error == "could not be opened (No such file or directory)"

    def test_a_failed_solve_leaves_the_old_files(self, tmp_path):
        t = qv.Transfer(qv.Orbit.circular(radius_km=7000), qv.Orbit.geostationary(),
                        qv.Spacecraft(1000, 0.5, 3000), solver=qv.SolverOptions(max_iter=2))
        traj = tmp_path / "traj.txt"
        traj.write_text("yesterday's trajectory\n")
        with pytest.raises(qv.SolveError):
            t.solve(guess=qv.Guess([0.1, 0.5, 0.5, 0.5, 0.5, 0.5], 0.2), trajectory_file=traj)
        assert traj.read_text() == "yesterday's trajectory\n"
        assert os.listdir(tmp_path) == ["traj.txt"]

    def test_empty_names_write_nothing(self, tmp_path, monkeypatch):
        monkeypatch.chdir(tmp_path)
        t = qv.Transfer.from_xml(example("leo_geo_coplanar"))
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            t.solve(guess=t.guess, trajectory_file="", report_file="")
        assert os.listdir(tmp_path) == []


@pytest.mark.parametrize("j2", [True, False])
@pytest.mark.parametrize("with_guess", [True, False])
def test_an_orbit_already_on_the_target_is_a_transfer_of_zero_time(j2, with_guess, tmp_path):
    orbit = qv.Orbit.circular(altitude_km=700, inclination_deg=28.5)
    t = qv.Transfer(orbit, orbit, qv.Spacecraft(1000, 0.5, 3000), body=qv.Body.earth(j2=j2))
    guess = qv.Guess([1, 0, 0, 0, 0, -1], 1.0) if with_guess else None
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        sol = t.solve(guess=guess, trajectory_file=tmp_path / "t.txt",
                      report_file=tmp_path / "r.xml")
    assert (sol.time_of_flight, sol.dv, sol.propellant, sol.revolutions) == (0, 0, 0, 0)
    assert sol.final_mass == 1000.0 and sol.final_orbit.sma == pytest.approx(orbit.sma, rel=1e-15)
    assert sol.guess.theta == 0.0 and sol.guess.costates == (0.0,) * 6
    assert sol.found_by == ("guess" if with_guess else "on-target")
    assert len(sol.trajectory) == 1 and sol.trajectory.time[0] == 0.0
    assert sol.trajectory.mass[0] == 1000.0
    assert all(f.written for f in sol.output_files)
    assert "<dv unit=m/s>0.000</dv>" in (tmp_path / "r.xml").read_text()
