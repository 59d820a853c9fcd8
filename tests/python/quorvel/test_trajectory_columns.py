"""The thrust direction's columns: the same names in the DataFrame and in the
command line's CSV, none of them a thrust in newtons."""
import csv

import numpy as np
import pytest

from pkg_support import coplanar  # noqa: F401

NAMES = ["thrust_dir_t", "thrust_dir_n", "thrust_dir_w", "in_plane_deg", "out_of_plane_deg"]


def test_dataframe_and_csv_name_the_direction_alike(coplanar, tmp_path):
    pytest.importorskip("pandas")
    from quorvel.cli import _write_csv
    frame = coplanar.to_dataframe()
    assert set(NAMES) <= set(frame.columns)
    assert "thrust_n" not in frame.columns  # the sweep's thrust in newtons
    path = tmp_path / "t.csv"
    _write_csv(coplanar, str(path))
    with open(path, newline="") as f:
        rows = list(csv.reader(f))
    header = rows[0]
    assert header[-5:] == NAMES
    # the same values: the core's columns and the package's direction agree
    table = np.array(rows[1:], dtype=float)
    for name in NAMES:
        np.testing.assert_allclose(table[:, header.index(name)], frame[name].to_numpy(),
                                   atol=1e-9, err_msg=name)
