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


# --------------------------------------------------------------------------- GTO to GEO

@pytest.fixture(scope="module")
def gto():
    from pkg_support import example, no_files
    t = no_files(qv.Transfer.from_xml(example("gto_geo")))
    return t.solve(guess=t.guess)


@pytest.fixture(scope="module")
def gto_shadow(gto):
    t = gto.transfer.replace(eclipses="conical", departure="2025-09-22")
    return t.solve(guess=gto.guess)


def test_unwrapped_degrees_follow_the_angle_through_half_a_turn():
    turning = np.radians(np.linspace(170.0, 530.0, 73))  # a full turn through +-180
    wrapped = np.arctan2(np.sin(turning), np.cos(turning))
    a = plot.unwrapped_degrees(wrapped)
    assert np.abs(np.diff(a)).max() < 6.0
    assert a[-1] - a[0] == pytest.approx(360.0)
    assert -180.0 < a.mean() <= 180.0
    # a swing around the back of the circle is a narrow band about 180, not +-180
    swing = np.radians(180.0 + 20.0 * np.sin(np.linspace(0, 2 * math.pi, 73)))
    b = plot.unwrapped_degrees(np.arctan2(np.sin(swing), np.cos(swing)))
    assert b.max() - b.min() == pytest.approx(40.0, rel=1e-3)
    # near a given centre
    assert plot.unwrapped_degrees(np.radians([10.0, 20.0]), near=700.0) == \
        pytest.approx([730.0, 740.0])


def test_the_in_plane_band_of_a_gto_is_not_the_whole_circle(gto):
    # Past day 40 the thrust turns all the way round the orbit plane in each
    # revolution (prograde at apogee, retrograde at perigee): the band runs
    # from there without folding at +-180 deg.
    t, lo, hi, _, _ = plot.angle_ranges(gto.trajectory)
    before, after = t < 35.0, t > 45.0
    assert np.abs(lo[before]).max() < 60.0 and np.abs(hi[before]).max() < 60.0
    assert (hi[after] < 20.0).all() and (hi[after] > -20.0).all()  # prograde at apogee
    assert (hi[after] - lo[after] > 340.0).all() and (lo[after] > -370.0).all()
    fig = gto.plot("thrust_angles")
    texts = [x.get_text() for x in fig.get_axes()[0].texts]
    assert len(texts) == 1 and "full turn" in texts[0]
    assert 38.0 < float(texts[0].split()[2].rstrip(":")) < 45.0


def test_summary_shades_the_eclipse_seasons_and_draws_the_shadow_arcs(gto, gto_shadow):
    tr = gto_shadow.trajectory
    fig = gto_shadow.plot("summary")
    axes = fig.get_axes()
    sma_ax, orbit_ax = axes[0], axes[-1]
    shades = [c for c in sma_ax.collections if c.get_label() == plot._SHADOW_LABEL]
    assert len(shades) == 1
    # every sample in the shadow is in a shaded season; the seasons end
    season = plot.shadow_revolutions(tr)
    assert season[tr.throttle < 1.0].all() and not season.all()
    # the arcs on the orbits lie behind the Earth, away from the Sun (at the
    # September equinox along -x)
    (arc,) = [ln for ln in orbit_ax.get_lines() if ln.get_label() == "in the Earth's shadow"]
    x, y, z = (np.asarray(v, dtype=float) for v in arc.get_data_3d())
    ok = ~np.isnan(x)
    assert ok.sum() >= 5
    # (to the sampling's resolution: 20 samples a revolution)
    off_axis = np.hypot(y[ok], z[ok]) / (qv.EARTH_RADIUS / 1e3)
    assert (x[ok] > 0.0).all() and off_axis.min() < 1.1 and off_axis.max() < 3.0
    # without eclipses nothing is shaded
    fig = gto.plot("summary")
    assert not [c for ax in fig.get_axes() for c in ax.collections
                if c.get_label() == plot._SHADOW_LABEL]


def test_thrust_angles_by_its_readme_name(inclined):
    fig = inclined.plot("thrust_angles")
    assert [ax.get_ylabel() for ax in fig.get_axes()] == ["in-plane angle [deg]",
                                                         "out-of-plane angle [deg]"]
