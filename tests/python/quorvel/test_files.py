"""The package's outputs replace their file only once complete: a failure
leaves the old file and no temporary one, a link stays a link, a FIFO or
device is written in place; and no output replaces the problem it came from."""
import math
import os
import stat
import threading

import pytest

import quorvel as qv
from quorvel._files import replacing, same_file
from quorvel._sweep_store import Store, columns, read
from pkg_support import example


def write(path, text):
    with replacing(path) as tmp, open(tmp, "w") as f:
        f.write(text)


def test_a_failure_leaves_the_old_file_and_no_temporary(tmp_path):
    out = tmp_path / "out.csv"
    out.write_text("old\n")
    os.chmod(out, 0o640)
    with pytest.raises(RuntimeError, match="half-way"):
        with replacing(out) as tmp, open(tmp, "w") as f:
            f.write("half of the new")
            raise RuntimeError("half-way")
    assert out.read_text() == "old\n" and os.listdir(tmp_path) == ["out.csv"]
    write(out, "new\n")
    assert out.read_text() == "new\n" and os.listdir(tmp_path) == ["out.csv"]
    assert stat.S_IMODE(os.stat(out).st_mode) == 0o640  # its permissions kept


def test_through_a_link_the_target_is_replaced_and_the_link_stays(tmp_path):
    (tmp_path / "data").mkdir()
    real = tmp_path / "data" / "real.csv"
    real.write_text("old\n")
    link = tmp_path / "link.csv"
    link.symlink_to(os.path.join("data", "real.csv"))
    write(link, "new\n")
    assert link.is_symlink() and real.read_text() == "new\n"
    assert sorted(os.listdir(tmp_path / "data")) == ["real.csv"]
    dangling = tmp_path / "dangling.csv"
    dangling.symlink_to(tmp_path / "data" / "later.csv")
    write(dangling, "made\n")
    assert dangling.is_symlink() and (tmp_path / "data" / "later.csv").read_text() == "made\n"


def test_a_fifo_is_written_in_place_and_a_missing_directory_refused(tmp_path):
    fifo = tmp_path / "pipe"
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=lambda: got.append(open(fifo).read()))
    reader.start()
    write(fifo, "through\n")
    reader.join()
    assert got == ["through\n"] and stat.S_ISFIFO(os.stat(fifo).st_mode)
    with pytest.raises(FileNotFoundError):
        write(tmp_path / "missing" / "x.csv", "x")
    assert os.listdir(tmp_path) == ["pipe"]


def test_same_file_sees_through_links_and_relative_names(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    (tmp_path / "a.xml").write_text("x")
    (tmp_path / "b.xml").symlink_to("a.xml")
    assert same_file("a.xml", str(tmp_path / "a.xml"))
    assert same_file("b.xml", "./a.xml")
    assert same_file("new.txt", str(tmp_path / "new.txt"))  # neither exists
    assert not same_file("a.xml", "c.xml")


def test_a_problem_file_naming_itself_as_an_output_is_refused(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    text = open(example("leo_geo_coplanar")).read()
    for old, what in (("out/leo_geo_coplanar_traj.txt", "its trajectory file"),
                      ("out/leo_geo_coplanar_report.xml", "its report")):
        (tmp_path / "p.xml").write_text(text.replace(old, "p.xml"))
        with pytest.raises(ValueError, match=f"names itself as .*{what} \\('p.xml'\\)"):
            qv.Transfer.from_xml("p.xml")
        assert (tmp_path / "p.xml").read_text() == text.replace(old, "p.xml")


def test_to_xml_replaces_the_file_only_once_written(tmp_path):
    t = qv.Transfer(qv.Orbit.circular(radius_km=7000), qv.Orbit.geostationary(),
                    qv.Spacecraft(1000, 0.5, 3000))
    path = tmp_path / "p.xml"
    path.write_text("old")
    t.to_xml(path)
    assert qv.Transfer.from_xml(path).initial == t.initial
    assert os.listdir(tmp_path) == ["p.xml"]


# --------------------------------------------------------------------------- a sweep's file

def _row(k):
    row = {c: math.nan for c in columns(("thrust_n",))}
    row.update(point=k, thrust_n=1.0 + k, key=f"{k:020d}", converged=True, reason="",
               start="warm", neighbour=-1, newton_iterations=2, attempts=1)
    return row


@pytest.mark.parametrize("suffix", [".csv", ".parquet"])
def test_starting_anew_keeps_the_old_sweep_until_the_first_new_row(tmp_path, suffix):
    if suffix == ".parquet":
        pytest.importorskip("pyarrow")
    path = str(tmp_path / f"rows{suffix}")
    cols = columns(("thrust_n",))
    old = Store(path, cols, resume=False, overwrite=False)
    for k in range(3):
        old.write(_row(k))
    old.close(complete=True)
    before = open(path, "rb").read()
    # a sweep that fails before its first row: the old file as it was
    failed = Store(path, cols, resume=False, overwrite=True)
    failed.close(complete=False)
    assert open(path, "rb").read() == before
    assert sorted(os.listdir(tmp_path)) == [f"rows{suffix}"]
    # with a row the new sweep takes the file's place
    new = Store(path, cols, resume=False, overwrite=True)
    new.write(_row(7))
    new.close(complete=True)
    assert list(read(path)["point"]) == [7]
    assert sorted(os.listdir(tmp_path)) == [f"rows{suffix}"]


def test_a_sweep_through_a_link_writes_the_file_it_names(tmp_path):
    real = tmp_path / "real.csv"
    link = tmp_path / "rows.csv"
    old = Store(str(real), columns(("thrust_n",)), resume=False, overwrite=False)
    old.write(_row(1))
    old.close(complete=True)
    link.symlink_to(real)
    new = Store(str(link), columns(("thrust_n",)), resume=False, overwrite=True)
    new.write(_row(2))
    new.close(complete=True)
    assert link.is_symlink() and list(read(str(real))["point"]) == [2]
