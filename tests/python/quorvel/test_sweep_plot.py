"""The heat map of a sweep, drawn with the Agg backend from a made-up frame."""
import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
import pandas as pd  # noqa: E402
import pytest  # noqa: E402

from quorvel.plot import sweep_map  # noqa: E402

THRUSTS = [0.5, 1.0, 2.0]          # uneven steps
INCS = [0.0, 10.0, 20.0, 30.0]


def frame(extra=None):
    rows = []
    for i, th in enumerate(THRUSTS):
        for j, inc in enumerate(INCS):
            ok = not (i == 1 and j == 2)
            rows.append({"point": len(rows), "thrust_n": th, "initial_inclination_deg": inc,
                         "converged": ok, "time_of_flight_days": 90.0 / th + inc if ok else
                         np.nan, "dv_mps": 4000 + 60 * inc})
    f = pd.DataFrame(rows)
    if extra:
        f = pd.concat([f, f.assign(isp_s=extra)], ignore_index=True).fillna({"isp_s": 3000.0})
    return f


@pytest.fixture(autouse=True)
def close_figures():
    yield
    plt.close("all")


def test_the_map_holds_each_point_in_its_cell_and_crosses_failures():
    fig = sweep_map(frame())
    ax, bar = fig.get_axes()
    mesh = ax.collections[0]
    values = mesh.get_array()
    assert values.shape == (len(INCS), len(THRUSTS))   # y rows, x columns
    for i, th in enumerate(THRUSTS):
        for j, inc in enumerate(INCS):
            if (i, j) == (1, 2):
                assert values.mask[j, i]
            else:
                assert values[j, i] == pytest.approx(90.0 / th + inc)
    # cells of an uneven axis are centred between the midpoints
    xs = list(mesh.get_coordinates()[0, :, 0])
    assert xs == pytest.approx([0.25, 0.75, 1.5, 2.5])
    crossed = ax.collections[1].get_offsets()
    assert crossed.tolist() == [[1.0, 20.0]]
    assert ax.get_xlabel() == "thrust [N]" and ax.get_ylabel() == "initial inclination [deg]"
    assert bar.get_ylabel() == "time of flight [days]"
    assert ax.get_title() == "time of flight [days]: 11 of 12 points converged"


def test_axes_and_value_can_be_chosen():
    fig = sweep_map(frame(), x="initial_inclination_deg", y="thrust_n", value="dv_mps")
    ax, bar = fig.get_axes()
    assert ax.collections[0].get_array().shape == (len(THRUSTS), len(INCS))
    assert ax.get_xlabel() == "initial inclination [deg]"
    assert bar.get_ylabel() == "velocity increment [m/s]"


def test_a_sweep_over_one_parameter_is_a_line():
    f = frame()
    one = f[f["initial_inclination_deg"] == 20.0][["point", "thrust_n", "converged",
                                                   "time_of_flight_days"]]
    ax = sweep_map(one).get_axes()[0]
    line, crosses = ax.get_lines()
    assert list(line.get_xdata()) == [0.5, 2.0] and list(crosses.get_xdata()) == [1.0]
    assert list(line.get_ydata()) == pytest.approx([200.0, 65.0])
    assert ax.get_xlabel() == "thrust [N]" and ax.get_ylabel() == "time of flight [days]"


@pytest.mark.parametrize("make, options, words", [
    (lambda: frame()[["point", "converged", "time_of_flight_days"]], {},
     ["no parameter column"]),
    (frame, {"value": "speed"}, ["value 'speed' is not a column"]),
    (frame, {"x": "thrust_n", "y": "thrust_n"}, ["x and y are both"]),
    (lambda: frame(extra=2000.0), {}, ["several points share", "isp_s"]),
])
def test_maps_that_cannot_be_drawn_say_why(make, options, words):
    with pytest.raises(ValueError) as e:
        sweep_map(make(), **options)
    for w in words:
        assert w in str(e.value)
