"""The points of a sweep before anything is solved: parameters applied to the
transfer, the solving order, chunks, and the starts predicted from solved
neighbours."""
import math

import pytest

import quorvel as qv
from quorvel import _sweep_grid as g
from quorvel._sweep_solve import _guess, _Solved, predictions

BASE = qv.Transfer(qv.Orbit.circular(radius_km=7000, inclination_deg=28.5),
                   qv.Orbit.geostationary(), qv.Spacecraft(1500, thrust_n=1.0, isp_s=3000))
R = qv.EARTH_RADIUS


# --------------------------------------------------------------------------- parameters

@pytest.mark.parametrize("name, value, read, expected", [
    ("thrust_n", 0.5, lambda t: t.spacecraft.thrust_n, 0.5),
    ("mass_kg", 2000, lambda t: t.spacecraft.mass_kg, 2000.0),
    ("isp_s", 1800, lambda t: t.spacecraft.isp_s, 1800.0),
    ("dry_mass_kg", 400, lambda t: t.spacecraft.dry_mass, 400.0),
    ("initial_altitude_km", 500, lambda t: t.initial.sma, 500e3 + R),
    ("initial_sma_km", 8000, lambda t: t.initial.sma, 8e6),
    ("initial_ecc", 0.05, lambda t: t.initial.ecc, 0.05),  # 0.1 dips inside the Earth
    ("initial_inclination_deg", 10, lambda t: t.initial.inc, math.radians(10)),
    ("initial_raan_deg", 40, lambda t: t.initial.raan, math.radians(40)),
    ("initial_aop_deg", 90, lambda t: t.initial.aop, math.radians(90)),
    ("target_altitude_km", 35786, lambda t: t.target.sma, 35786e3 + R),
    ("target_sma_km", 30000, lambda t: t.target.sma, 3e7),
    ("target_inclination_deg", 5, lambda t: t.target.inc, math.radians(5)),
])
def test_each_parameter_sets_its_field_and_reads_back(name, value, read, expected):
    t = g.apply(BASE, (name,), (value,))
    assert read(t) == pytest.approx(expected, rel=1e-15)
    assert g.value_of(name, t) == pytest.approx(value, rel=1e-12)
    # nothing else moved
    rest = [n for n in g.PARAMETERS if g.PARAMETERS[n].part != g.PARAMETERS[name].part]
    assert [g.value_of(n, t) for n in rest] == [g.value_of(n, BASE) for n in rest]


def test_mass_keeps_the_default_dry_fraction_and_an_explicit_dry_mass():
    assert g.apply(BASE, ("mass_kg",), (2000,)).spacecraft.dry_mass == pytest.approx(300)
    fixed = BASE.replace(spacecraft=qv.Spacecraft(1500, 1.0, 3000, dry_mass_kg=500))
    assert g.apply(fixed, ("mass_kg",), (2000,)).spacecraft.dry_mass == 500


@pytest.mark.parametrize("grid, error, words", [
    ({"thrust": [1.0]}, ValueError, ["unknown sweep parameter 'thrust'", "thrust_n"]),
    ({"initial_altitude_km": [500], "initial_sma_km": [7000]}, ValueError,
     ["initial_altitude_km", "initial_sma_km", "both set"]),
    ({"thrust_n": []}, ValueError, ["'thrust_n' has no values"]),
    ({"thrust_n": [1.0, 1.0]}, ValueError, ["repeats a value"]),
    ({"thrust_n": ["1"]}, TypeError, ["thrust_n", "number"]),
    ({"thrust_n": [1.0, math.nan]}, ValueError, ["thrust_n", "finite"]),
    ({"thrust_n": [1.0, -0.5]}, ValueError, ["thrust_n = -0.5", "thrust_n must be positive"]),
    ({"initial_inclination_deg": [200]}, ValueError, ["initial_inclination_deg = 200", "inc"]),
    ({"mass_kg": [100], "dry_mass_kg": [200]}, ValueError,
     ["mass_kg = 100.0, dry_mass_kg = 200.0", "below"]),
    ({}, ValueError, ["names no parameter"]),
    ({1: [1.0]}, TypeError, ["names must be str"]),
    ([], ValueError, ["holds no point"]),
    ("thrust_n", TypeError, ["grid must be"]),
    ([{"thrust_n": 1.0}, BASE], TypeError, ["only Transfers or only mappings"]),
    ([{"thrust_n": 1.0}, {"isp_s": 2000.0}], ValueError, ["every point must give the same"]),
])
def test_bad_grids_are_refused_naming_what_is_wrong(grid, error, words):
    with pytest.raises(error) as e:
        g.build_grid(BASE, grid)
    for w in words:
        assert w in str(e.value)


# --------------------------------------------------------------------------- order and chunks

@pytest.mark.parametrize("shape", [(1,), (5,), (3, 4), (4, 1), (2, 3, 4)])
def test_serpentine_visits_every_index_once_one_step_at_a_time(shape):
    path = g.serpentine(shape)
    assert len(path) == math.prod(shape) == len(set(path))
    for a, b in zip(path, path[1:]):
        assert sum(abs(x - y) for x, y in zip(a, b)) == 1


def test_grid_points_are_numbered_row_major_and_keyed_by_their_problem():
    grid = g.build_grid(BASE, {"thrust_n": [0.5, 1.0, 2.0], "initial_inclination_deg": [0, 10]})
    assert grid.regular and grid.names == ("thrust_n", "initial_inclination_deg")
    by_id = {p.id: p for p in grid.points}
    assert sorted(by_id) == list(range(6))
    assert by_id[3].values == (1.0, 10.0) and by_id[3].coords == (1.0, 1.0)
    assert len({p.key for p in grid.points}) == 6
    # the key is the problem's, not its guess's or its files'
    t = by_id[3].transfer
    assert g.fingerprint(t.replace(guess=qv.Guess((1, 0, 0, 0, 0, -1), 9.0),
                                   output=qv.Output(report_file="r.xml"))) == by_id[3].key
    assert g.fingerprint(t.replace(solver=qv.SolverOptions(rtol=1e-7))) != by_id[3].key


def test_scattered_points_follow_nearest_neighbours_from_the_base():
    pts = [{"thrust_n": th, "initial_inclination_deg": inc}
           for th, inc in [(2.0, 0.0), (1.0, 28.0), (1.9, 2.0), (1.1, 26.0), (1.5, 14.0)]]
    grid = g.build_grid(BASE, pts)
    assert not grid.regular
    assert [p.id for p in grid.points] == [1, 3, 4, 2, 0]


def test_a_list_of_transfers_reports_what_varies():
    ts = [BASE, g.apply(BASE, ("thrust_n",), (2.0,)), g.apply(BASE, ("isp_s",), (2000.0,))]
    grid = g.build_grid(BASE, ts)
    assert grid.names == ("thrust_n", "isp_s")
    assert sorted(p.values for p in grid.points) == [(1.0, 2000.0), (1.0, 3000.0), (2.0, 3000.0)]


@pytest.mark.parametrize("points, workers, sizes", [
    (20, 1, [20]), (20, 2, [10, 10]), (3, 8, [1, 1, 1]),
    (1000, 2, [200, 200, 150, 113, 85, 63, 48, 36, 27, 20, 16, 16, 16, 10]),
])
def test_chunks_shrink_towards_the_end_so_that_workers_finish_together(points, workers, sizes):
    assert g.chunk_sizes(points, workers) == sizes
    many = g.chunk_sizes(10000, 64)
    assert sum(many) == 10000 and max(many) == 79 and min(many[:-1]) == 16
    assert many == sorted(many, reverse=True)


def test_chunks_are_contiguous_pieces_of_the_order():
    grid = g.build_grid(BASE, {"thrust_n": [0.6, 0.8, 1.0], "initial_inclination_deg": [20, 24]})
    pieces = g.chunk(grid.points, [4, 1])
    assert [len(c) for c in pieces] == [4, 1, 1]
    assert [p for c in pieces for p in c] == list(grid.points)


def test_a_chunk_starts_near_the_base_and_each_point_follows_a_neighbour():
    grid = g.build_grid(BASE, {"thrust_n": [0.6, 0.8, 1.0, 1.2],
                               "initial_inclination_deg": [20, 24, 28, 32, 36]})
    for c in g.chunk(grid.points, [7]):
        order = g.chunk_order(BASE, grid.names, c, (), True).points
        assert sorted(p.id for p in order) == sorted(p.id for p in c)
        for k, p in enumerate(order[1:], 1):
            assert any(sum(abs(a - b) for a, b in zip(p.coords, q.coords)) == 1
                       for q in order[:k])
    whole = g.chunk_order(BASE, grid.names, list(grid.points), (), True).points
    assert whole[0].values == (1.0, 28.0)


def test_a_chunk_next_to_solved_points_is_seeded_by_them_and_starts_beside_them():
    grid = g.build_grid(BASE, {"thrust_n": [0.6, 0.8, 1.0], "initial_inclination_deg": [20, 24]})
    by_id = {p.id: p for p in grid.points}
    solved = {by_id[k].coords: (by_id[k], (float(k),) * 7) for k in (0, 1)}
    rest = [by_id[k] for k in (5, 4, 3, 2)]
    seeds = g.seeds_for(rest, solved, True)
    assert sorted(p.id for p, _ in seeds) == [0, 1]
    c = g.chunk_order(BASE, grid.names, rest, seeds, True)
    assert c.points[0].id in (2, 3) and c.seeds == seeds
    # scattered points: the nearest solved point
    assert [p.id for p, _ in g.seeds_for([by_id[5]], solved, False)] == [1]


# --------------------------------------------------------------------------- predicted starts

def _solved(grid, f):
    s = _Solved()
    for p in grid:
        s.add(p, f(*p.values))
    return s


def test_predictions_are_exact_where_the_unknowns_are_linear_along_the_step_or_additive():
    grid = {p.id: p for p in g.build_grid(BASE, {"thrust_n": [0.5, 0.7, 1.0],
                                                 "initial_inclination_deg": [10, 20, 25]}).points}

    def linear_in_inclination(thrust, inc):
        return tuple(k + inc * (k + 1) * math.sin(thrust) for k in range(7))

    def additive(thrust, inc):  # the effects of the two parameters add
        return tuple(k + thrust ** 2 * (k + 1) + math.sin(0.1 * inc) for k in range(7))

    # along a row (uneven steps): points 0, 1 solved; point 2 from the secant
    (x, src), *_ = predictions(grid[2], _solved([grid[0], grid[1]], linear_in_inclination), True)
    assert x == pytest.approx(linear_in_inclination(*grid[2].values), rel=1e-12) and src == 1
    # across a cell: 0, 1, 3 solved; point 4 from the parallelogram
    (x, src), *rest = predictions(grid[4], _solved([grid[0], grid[1], grid[3]], additive), True)
    assert x == pytest.approx(additive(*grid[4].values), rel=1e-12)
    # the plain neighbour's unknowns always come last
    assert rest[-1][0] == additive(*grid[src].values)
    # nothing solved near: the nearest solved point
    (x, src), = predictions(grid[8], _solved([grid[0], grid[4]], additive), True)
    assert src == 4


def test_a_predicted_start_needs_a_positive_theta():
    assert _guess((0.1,) * 6 + (2.0,)) == qv.Guess((0.1,) * 6, 2.0)
    assert _guess((0.1,) * 6 + (-1e-3,)) is None
    assert _guess((math.nan,) + (0.1,) * 5 + (2.0,)) is None


def test_importing_the_package_imports_none_of_the_sweeps_dependencies():
    import subprocess
    import sys
    code = ("import sys, quorvel; quorvel.sweep; quorvel.describe_parameters(); "
            "print(' '.join(m for m in ('pandas', 'dask', 'distributed', 'tqdm', 'pyarrow', "
            "'matplotlib') if m in sys.modules))")
    r = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=60)
    assert r.returncode == 0 and r.stdout.strip() == "", r.stdout + r.stderr


# --------------------------------------------------------------------------- size

@pytest.mark.parametrize("grid, words", [
    # 10,000 x 1,000: refused from the lengths of the axes, before a point is made
    ({"thrust_n": [0.5 + k * 1e-5 for k in range(10_000)],
      "mass_kg": [1000.0 + k for k in range(1_000)]},
     "the grid has 10,000,000 points (10,000 x 1,000); a sweep takes at most 1,000,000 points"),
    ({"thrust_n": range(1, 10**12)}, "the grid has 999,999,999,999 values of thrust_n alone"),
    ({"thrust_n": (0.5 + k for k in range(10**12))},
     "the grid has more than 1,000,000 values of thrust_n alone"),
    ((({"thrust_n": 1.0 + k}) for k in range(10**12)), "the grid has more than 1,000,000 points"),
])
def test_a_grid_beyond_the_limit_is_refused_at_once(grid, words):
    import resource
    import time
    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    start = time.monotonic()
    with pytest.raises(ValueError) as e:
        g.build_grid(BASE, grid)
    assert words in str(e.value) and "max_points" in str(e.value)
    assert time.monotonic() - start < 5.0
    assert resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before < 200_000  # kB


def test_the_limit_can_be_raised_or_lowered():
    grid = {"thrust_n": [0.5, 0.6, 0.7], "mass_kg": [1000.0, 1100.0]}
    assert len(g.build_grid(BASE, grid, max_points=6)) == 6
    with pytest.raises(ValueError, match="the grid has 6 points .3 x 2.; a sweep takes at most 5 points"):
        g.build_grid(BASE, grid, max_points=5)
    with pytest.raises(ValueError, match="at most 2"):
        g.build_grid(BASE, [{"thrust_n": 1.0}, {"thrust_n": 2.0}, {"thrust_n": 3.0}],
                     max_points=2)
    with pytest.raises(ValueError, match="max_points must be at least 1"):
        qv.sweep(BASE, grid, max_points=0)
