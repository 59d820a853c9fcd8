"""readXmlChecked: the problem file read as readXml reads it, with what is wrong
in it as data (the faults readXml passes over in silence or only prints)."""
import os
import subprocess
import sys

import pytest

import _main

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples")
EXAMPLE_NAMES = ("leo_geo_coplanar", "leo_geo_inclined", "gto_geo")


def example_text(name="leo_geo_coplanar"):
    with open(os.path.join(EXAMPLES, name + ".xml"), encoding="utf-8") as f:
        return f.read()


def line_of(text, fragment):
    return text[:text.index(fragment)].count("\n") + 1


@pytest.mark.parametrize("name", EXAMPLE_NAMES)
def test_examples_have_no_problem_and_read_as_read_xml(name, capfd):
    path = os.path.join(EXAMPLES, name + ".xml")
    d, c, problems = _main.readXmlChecked(path)
    assert problems == []
    assert capfd.readouterr() == ("", "")  # silent
    d0, c0 = _main.readXml(path)
    capfd.readouterr()
    assert (d.mu, d.cj2, d.spacecraft.mass, d.state0.sma, d.statef.inclination, d.departure) == \
        (d0.mu, d0.cj2, d0.spacecraft.mass, d0.state0.sma, d0.statef.inclination, d0.departure)
    assert (list(c.initguess), c.outputFilename, c.outputNbOfPoints) == \
        (list(c0.initguess), c0.outputFilename, c0.outputNbOfPoints)


# The faults of the issue, each in the coplanar example: (name, text replaced,
# replacement, kind, element, suggestion, words of the message)
FAULTS = [
    ("misspelt mass", "<mass>1000</mass>", "<mas>1000</mas>", "unknown-element", "mas",
     "mass", "<mas> is not an element of a problem file; did you mean <mass>?"),
    ("misspelt tolerance", "<rtol>1e-9</rtol>", "<rtoll>1e-9</rtoll>", "unknown-element",
     "rtoll", "rtol", "did you mean <rtol>?"),
    ("capital J2", "<radius>6378137</radius>", "<radius>6378137</radius><J2>1.08e-3</J2>",
     "unknown-element", "J2", "j2", "did you mean <j2>?"),
    ("eclipse for eclipses", "</output>",
     '</output>\n<eclipse model="conical"><departure>2025-09-22</departure></eclipse>',
     "unknown-element", "eclipse", "eclipses", "did you mean <eclipses>?"),
    ("eclipses without a date", "</output>", '</output>\n<eclipses model="conical"/>',
     "missing-departure", "eclipses", "", "has no <departure>"),
    ("a unit in a number", "<thrust>0.5</thrust>", "<thrust>0.5 N</thrust>", "bad-number",
     "thrust", "", '<thrust> holds "0.5 N", not a number (read as 0.5)'),
    ("missing item", "<costate_ex>0.000000</costate_ex>", "", "missing-item", "initguess", "",
     "<initguess> has no <costate_ex>"),
    ("missing Isp", "<Isp>3000</Isp>", "", "missing-item", "spacecraft", "",
     "<spacecraft> has no <Isp>"),
]


@pytest.mark.parametrize("name,old,new,kind,element,suggestion,words", FAULTS,
                         ids=[f[0] for f in FAULTS])
def test_faults_are_named_with_their_line(tmp_path, name, old, new, kind, element, suggestion,
                                          words):
    text = example_text().replace(old, new)
    assert text != example_text()
    path = tmp_path / "p.xml"
    path.write_text(text)
    d, c, problems = _main.readXmlChecked(str(path))
    # a misspelt required item is also a missing one, listed first
    missing = ["missing-item"] if name == "misspelt mass" else []
    assert [q["kind"] for q in problems[:-1]] == missing, problems
    p = problems[-1]
    assert (p["kind"], p["element"], p["suggestion"]) == (kind, element, suggestion)
    start_tag = f"<{element}>" if f"<{element}>" in text else f"<{element} "
    assert p["line"] == line_of(text, start_tag)
    assert p["message"].startswith(f"line {p['line']}: ")
    assert words in p["message"]


def test_the_plain_reader_is_unchanged_by_the_checked_one(tmp_path, capfd):
    # readXml keeps its lenient reading and its console text
    text = example_text().replace("<mass>1000</mass>", "<mas>1000</mas>")
    path = tmp_path / "p.xml"
    path.write_text(text)
    d, c = _main.readXml(str(path))
    out, err = capfd.readouterr()
    assert "An error occured when reading spacecraft\n" in out
    assert d.spacecraft.mass == 1.0  # the record's default: the file's mass was not read
    d2, c2, problems = _main.readXmlChecked(str(path))
    assert capfd.readouterr() == ("", "")
    assert d2.spacecraft.mass == 1.0
    assert [p["kind"] for p in problems] == ["missing-item", "unknown-element"]


def test_a_keyword_is_a_problem_not_an_exception(tmp_path):
    path = tmp_path / "p.xml"
    path.write_text(example_text().replace('type="ORBIT"', 'type="SMA_EX_EY"'))
    with pytest.raises(RuntimeError, match="Target/type type is not properly defined"):
        _main.readXml(str(path))
    d, c, problems = _main.readXmlChecked(str(path))
    assert [(p["kind"], p["text"]) for p in problems] == [("bad-keyword", "SMA_EX_EY")]


def test_unreadable_files(tmp_path):
    path = tmp_path / "p.xml"
    path.write_text("<problem>\n<dynamics>\n</problem>\n")
    _, _, problems = _main.readXmlChecked(str(path))
    assert problems and problems[0]["kind"] == "parse-error" and problems[0]["line"] == 3
    _, _, problems = _main.readXmlChecked(str(tmp_path / "none.xml"))
    assert [p["kind"] for p in problems] == ["parse-error"]
    _, _, problems = _main.readXmlChecked("")
    assert [p["message"] for p in problems] == ["no file named"]
    with pytest.raises(ValueError, match="null character"):
        _main.readXmlChecked("a\0b.xml")


BIG_ENTITY_CHILD = r"""
import sys, time
sys.path.insert(0, sys.argv[2])
import _main
start = time.monotonic()
d, c = _main.readXml(sys.argv[1])
d2, c2, problems = _main.readXmlChecked(sys.argv[1])
print("SECONDS", time.monotonic() - start)
# the peak of this process since it started (ru_maxrss would count the parent's too)
peak = [line for line in open("/proc/self/status") if line.startswith("VmHWM:")]
print("MAXRSS_KB", peak[0].split()[1])
print("NAME", len(d.spacecraft.name), len(d2.spacecraft.name))
print("KINDS", [p["kind"] for p in problems])
"""


def test_an_entity_expanded_many_times_is_refused_before_it_grows(tmp_path):
    # 162 kB: an entity of 100 kB referenced 20,000 times (2 GB of text)
    f = tmp_path / "expand.xml"
    f.write_text('<?xml version="1.0"?>\n<!DOCTYPE problem [<!ENTITY big "' + "x" * 100_000 +
                 '">]>\n<problem><spacecraft name="s"><thrust>' + "&big;" * 20_000 +
                 "</thrust></spacecraft></problem>\n")
    module_dir = os.path.dirname(os.path.abspath(_main.__file__))
    proc = subprocess.run([sys.executable, "-c", BIG_ENTITY_CHILD, str(f), module_dir],
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr[-2000:]
    lines = dict(line.split(" ", 1) for line in proc.stdout.splitlines())
    assert float(lines["SECONDS"]) < 5.0
    assert int(lines["MAXRSS_KB"]) < 200_000  # the interpreter and the module, no text
    assert lines["NAME"] == "0 0"
    assert lines["KINDS"] == "['parse-error']"
    assert "declares the entity 'big'" in proc.stderr  # readXml says so on stderr
