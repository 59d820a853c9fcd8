"""The figures, drawn with the Agg backend: what each panel holds."""
import math

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pytest  # noqa: E402

import quorvel as qv  # noqa: E402
from quorvel import plot  # noqa: E402
from pkg_support import inclined  # noqa: E402,F401


@pytest.fixture(autouse=True)
def close_figures():
    yield
    plt.close("all")


def lines_of(ax):
    return [ln for ln in ax.get_lines()]


def test_elements_against_time(inclined):
    tr = inclined.trajectory
    fig = inclined.plot("elements")
    axes = fig.get_axes()
    assert [ax.get_ylabel() for ax in axes] == ["semi-major axis [km]", "eccentricity",
                                                 "inclination [deg]", "mass [kg]"]
    assert [ax.get_xlabel() for ax in axes[2:]] == ["time [days]", "time [days]"]
    for ax, values in zip(axes, (tr.sma / 1e3, tr.ecc, np.degrees(tr.inc), tr.mass)):
        (line,) = lines_of(ax)
        np.testing.assert_array_equal(line.get_xdata(), tr.time)
        np.testing.assert_allclose(line.get_ydata(), values)
    # the physics the panels show: a raised, plane changed, mass spent
    assert axes[0].get_lines()[0].get_ydata()[-1] == pytest.approx(42164, rel=1e-6)
    assert axes[2].get_lines()[0].get_ydata()[0] == pytest.approx(28.5, rel=1e-9)
    assert "89.0 days" in fig._suptitle.get_text()


def test_thrust_angle_ranges_against_time(inclined):
    tr = inclined.trajectory
    fig = qv.plot.thrust_angles(inclined, against="time")
    top, bottom = fig.get_axes()
    assert (top.get_ylabel(), bottom.get_ylabel()) == ("in-plane angle [deg]",
                                                      "out-of-plane angle [deg]")
    assert bottom.get_xlabel() == "time [days]"
    t, in_lo, in_hi, out_lo, out_hi = qv.plot.angle_ranges(tr)
    assert 250 <= len(t) <= 300 and t[0] == 0.0 and t[-1] == tr.time[-1]
    (hi, lo) = lines_of(bottom)
    np.testing.assert_array_equal(hi.get_xdata(), t)
    np.testing.assert_allclose(hi.get_ydata(), out_hi)
    np.testing.assert_allclose(lo.get_ydata(), out_lo)
    # the plane change: out of the plane both ways within each revolution
    assert (out_hi > 10.0).all() and (out_lo < -10.0).all()
    # in the plane the thrust stays near the velocity
    assert np.abs(in_lo).max() < 20.0 and np.abs(in_hi).max() < 20.0
    assert len(top.collections) == 1  # the shaded range


def test_steering_law_against_longitude(inclined):
    tr = inclined.trajectory
    fig = qv.plot.thrust_angles(inclined, against="longitude", instants=3)
    top, bottom = fig.get_axes()
    assert bottom.get_xlabel() == "true longitude [deg]"
    curves = lines_of(bottom)
    assert len(curves) == 3
    L, u = tr.steering(0)
    np.testing.assert_allclose(curves[0].get_xdata(), np.degrees(L))
    np.testing.assert_allclose(curves[0].get_ydata(),
                               np.degrees(np.arctan(u[:, 2] / np.hypot(u[:, 0], u[:, 1]))))
    assert [t.get_text() for t in top.get_legend().get_texts()] == [
        f"day {tr.time[k]:.1f}" for k in (0, (len(tr) - 1) // 2, len(tr) - 1)]


def test_orbits_in_3d(inclined):
    fig = inclined.plot("orbits", instants=4)
    (ax,) = fig.get_axes()
    assert ax.name == "3d"
    curves = lines_of(ax)
    assert len(curves) == 4
    first, last = (np.array(c.get_data_3d()).T for c in (curves[0], curves[-1]))
    # the departure circle at 7000 km inclined 28.5 deg, the arrival GEO in the equator
    np.testing.assert_allclose(np.linalg.norm(first, axis=1), 7000.0, rtol=1e-9)
    assert np.abs(first[:, 2]).max() == pytest.approx(7000 * math.sin(math.radians(28.5)),
                                                      rel=1e-3)
    np.testing.assert_allclose(np.linalg.norm(last, axis=1), 42164.0, rtol=1e-6)
    assert np.abs(last[:, 2]).max() < 1e-3
    assert [t.get_text() for t in ax.get_legend().get_texts()][0] == "day 0.0"


def test_summary_figure_and_png(inclined, tmp_path):
    fig = inclined.plot("summary")
    assert len(fig.get_axes()) == 7
    path = tmp_path / "summary.png"
    fig.savefig(path, dpi=40)
    assert path.read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_orbit_points_geometry():
    # A circle inclined by i with node at raan: every point at radius a, all in
    # the plane whose normal is (sin i sin raan, -sin i cos raan, cos i).
    o = qv.Orbit.circular(radius_km=8000, inclination_deg=40, raan_deg=70)
    pts = plot.orbit_points(o.sma, o.ex, o.ey, o.hx, o.hy, n=50)
    np.testing.assert_allclose(np.linalg.norm(pts, axis=1), 8000e3, rtol=1e-14)
    i, w = o.inc, o.raan
    normal = np.array([math.sin(i) * math.sin(w), -math.sin(i) * math.cos(w), math.cos(i)])
    np.testing.assert_allclose(pts @ normal / 8000e3, 0.0, atol=1e-14)
    # an ellipse: perigee along the eccentricity vector at a(1 - e)
    e = qv.Orbit.keplerian(sma_km=20000, ecc=0.5, aop_deg=30)
    pts = plot.orbit_points(e.sma, e.ex, e.ey, e.hx, e.hy, n=3601)
    r = np.linalg.norm(pts, axis=1)
    assert r.min() == pytest.approx(10000e3, rel=1e-6)
    k = int(np.argmin(r))
    assert math.degrees(math.atan2(pts[k, 1], pts[k, 0])) == pytest.approx(30.0, abs=0.2)


def test_bad_plot_arguments(inclined):
    with pytest.raises(ValueError, match="against"):
        qv.plot.thrust_angles(inclined, against="mass")
    with pytest.raises(ValueError, match="instants"):
        qv.plot.orbits(inclined, instants=0)
    with pytest.raises(ValueError, match="kind"):
        inclined.plot("spectrum")
    with pytest.raises(TypeError, match="Solution or a Trajectory"):
        qv.plot.elements("a solution")


def test_plots_of_a_trajectory_and_into_a_given_figure(inclined):
    fig = plt.figure()
    out = qv.plot.elements(inclined.trajectory, fig=fig)
    assert out is fig and len(fig.get_axes()) == 4
