"""The trajectory in memory against the core's trajectory file of the same
solve: same samples, same values (to 1e-12 and to the file's last digit), and
the Keplerian elements the package derives against the file's own."""
import math

import numpy as np
import pytest

import quorvel as qv
from pkg_support import example, no_files

FILE_FORMATS = {"time_days": "%17.11f", "throttle": "%12.8f", "u_t": "%12.8f", "u_n": "%12.8f",
                "u_w": "%12.8f", "psi_deg": "%12.8f", "xi_deg": "%12.8f"}


def read_file(path):
    lines = path.read_text().split("\n")
    assert lines[0] == "%" and lines[-2:] == ["%END", ""]
    return [ln.split() for ln in lines[2:-3]]


def solved_with_file(tmp_path, name, fmt, density):
    t = no_files(qv.Transfer.from_xml(example(name)))
    t = t.replace(output=qv.Output(format=fmt, points_per_revolution=density))
    path = tmp_path / f"{name}_{fmt}.txt"
    return t.solve(guess=t.guess, trajectory_file=path), read_file(path)


@pytest.mark.parametrize("name,density", [("leo_geo_coplanar", 20), ("leo_geo_inclined", -1),
                                          ("gto_geo", 7)])
def test_arrays_hold_the_numbers_of_the_trajectory_file(tmp_path, name, density):
    sol, rows = solved_with_file(tmp_path, name, "equinoctial", density)
    tr = sol.trajectory
    assert len(tr) == len(rows) > 50
    table = np.array(rows, dtype=float)
    assert tr.table.shape == table.shape == (len(rows), 21)
    for k, col in enumerate(tr.names):
        fmt = FILE_FORMATS.get(col, "%17.11g" if col.startswith("lambda_") else "%21.15g")
        mine = tr.table[:, k]
        # printed as the file prints it, every value is the file's text
        assert [fmt % v for v in mine] == [fmt % float(r[k]) for r in rows], col
        if fmt == "%21.15g":
            np.testing.assert_allclose(mine, table[:, k], rtol=1e-12, atol=0, err_msg=col)
    # the named views are columns of the same block
    np.testing.assert_allclose(tr.sma, table[:, 1], rtol=1e-14)
    np.testing.assert_allclose(tr.mass, table[:, 7], rtol=1e-14)
    np.testing.assert_allclose(np.degrees(tr.longitude), table[:, 6], rtol=1e-14)
    np.testing.assert_allclose(tr.costates, table[:, 8:15], rtol=1e-10, atol=1e-300)
    assert np.shares_memory(tr.sma, tr.table)


def test_keplerian_elements_against_the_keplerian_file(tmp_path):
    # The GTO is eccentric and inclined, so every angle is well defined.
    sol, rows = solved_with_file(tmp_path, "gto_geo", "keplerian", 7)
    tr = sol.trajectory
    f = np.array(rows, dtype=float)
    assert len(tr) == len(f)
    np.testing.assert_allclose(tr.sma, f[:, 1], rtol=1e-12)
    np.testing.assert_allclose(tr.ecc, f[:, 2], rtol=1e-12)
    np.testing.assert_allclose(np.degrees(tr.inc), f[:, 3], rtol=1e-12)
    well = tr.ecc > 1e-3  # the perigee is defined
    np.testing.assert_allclose(np.degrees(tr.aop)[well], f[well, 4], rtol=1e-11, atol=1e-9)
    np.testing.assert_allclose(np.degrees(tr.raan), f[:, 5], rtol=1e-11, atol=1e-9)
    np.testing.assert_allclose(tr.mass, f[:, 7], rtol=1e-14)


def test_cartesian_file_positions_lie_on_the_orbit_of_the_elements(tmp_path):
    # Each Cartesian position lies in the plane of the sample's elements,
    # between its perigee and apogee radii.
    sol, rows = solved_with_file(tmp_path, "gto_geo", "cartesian", 3)
    tr = sol.trajectory
    f = np.array(rows, dtype=float)
    assert len(tr) == len(f)
    r = np.linalg.norm(f[:, 1:4], axis=1)
    assert (r >= tr.sma * (1 - tr.ecc) * (1 - 1e-12)).all()
    assert (r <= tr.sma * (1 + tr.ecc) * (1 + 1e-12)).all()
    s2 = 1 + tr.hx ** 2 + tr.hy ** 2
    normal = np.stack([2 * tr.hy, -2 * tr.hx, 1 - tr.hx ** 2 - tr.hy ** 2], axis=1) / s2[:, None]
    np.testing.assert_allclose(np.einsum("ij,ij->i", f[:, 1:4], normal) / r, 0.0, atol=1e-12)
    # velocities in m/s: vis-viva with the problem's mu
    mu = sol.transfer.body.mu
    v2 = np.einsum("ij,ij->i", f[:, 4:7], f[:, 4:7])
    np.testing.assert_allclose(v2, mu * (2.0 / r - 1.0 / tr.sma), rtol=1e-10)


def test_dataframe_view(coplanar_solution):
    pytest.importorskip("pandas")
    tr = coplanar_solution.trajectory
    df = coplanar_solution.to_dataframe()
    assert df.index.name == "time_days"
    assert len(df) == len(tr)
    assert list(df.columns[:7]) == ["sma_m", "ex", "ey", "hx", "hy", "longitude_deg", "mass_kg"]
    assert {"ecc", "inc_deg", "raan_deg", "aop_deg", "lambda_mass", "out_of_plane_deg"} <= set(df.columns)
    assert not {"u_t", "psi_deg"} & set(df.columns)  # the package names its own direction columns
    np.testing.assert_array_equal(df["mass_kg"].to_numpy(), tr.mass)
    np.testing.assert_array_equal(df.index.to_numpy(), tr.time)


def test_arrays_are_read_only_and_computed_once(coplanar_solution):
    tr = coplanar_solution.trajectory
    assert coplanar_solution.trajectory is tr
    with pytest.raises(ValueError):
        tr.sma[0] = 1.0
    with pytest.raises(KeyError, match="no column 'x_m'"):
        tr.column("x_m")
    last = tr.orbit(-1)
    assert last.sma == pytest.approx(42164e3, rel=1e-7)


@pytest.fixture(scope="module")
def coplanar_solution():
    t = no_files(qv.Transfer.from_xml(example("leo_geo_coplanar")))
    return t.solve(guess=t.guess, points_per_revolution=5)
