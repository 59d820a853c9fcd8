"""Bounded fuzzing of readXml and readXmlChecked with mutated example files.

Every mutated file must read into a tuple or raise RuntimeError: never a crash,
a hang or another exception; the checked read never raises and lists a
problem wherever the plain read raises.  The reads run in a child interpreter so that a
crash is reported with the case that caused it instead of ending the session.
"""
import json
import os
import random
import re
import subprocess
import sys

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples")
EXAMPLE_FILES = ["leo_geo_coplanar.xml", "leo_geo_inclined.xml", "gto_geo.xml"]
SEED = 20261215
CASES_PER_KIND = int(os.environ.get("QV_XML_FUZZ_CASES", "60"))

NASTY_NUMBERS = ["", "abc", "1e999", "-1e999", "nan", "inf", "-0", "1e-400", "0x1p3", "  7  ",
                 "99999999999999999999", "-5", "1", "0", "1.0000000001", "-1e30", "1e30",
                 "4.2e7e7", "+", ".", "\u00e9", "1,5", "2147483648"]
NASTY_WORDS = ["", "orbit", "KEPLERIAN ", "cartesian", "EQUINOCTIAL_SMA", "MIN TIME", "yes",
               "%s%s%n%d", "x" * 3000, "\u00e9t\u00e9", "SMA_ECC_INC_AOP", "energy"]

LEAF = re.compile(rb"<([A-Za-z_]+)(\s[^<>]*)?(/>|>[^<]*</\1>)")
ATTRIBUTE_VALUE = re.compile(rb'="([^"]*)"')


def mutate(rng, data, kind):
    if kind == "truncate":
        return data[:rng.randrange(len(data))]
    if kind == "flip":
        b = bytearray(data)
        for _ in range(rng.randint(1, 8)):
            b[rng.randrange(len(b))] = rng.randrange(256)
        return bytes(b)
    leaves = list(LEAF.finditer(data))
    m = rng.choice(leaves)
    if kind == "delete":
        return data[:m.start()] + data[m.end():]
    if kind == "duplicate":
        return data[:m.end()] + data[m.start():m.end()] + data[m.end():]
    if kind == "number":
        text = m.group(0)
        inner = re.sub(rb">[^<]*<", b">" + rng.choice(NASTY_NUMBERS).encode() + b"<", text,
                       count=1)
        return data[:m.start()] + inner + data[m.end():]
    if kind == "keyword":
        values = list(ATTRIBUTE_VALUE.finditer(data))
        v = rng.choice(values)
        word = rng.choice(NASTY_WORDS).replace('"', "").encode()
        return data[:v.start(1)] + word + data[v.end(1):]
    if kind == "move":
        # a leaf moved to a random place between two tags
        piece = data[m.start():m.end()]
        rest = data[:m.start()] + data[m.end():]
        gaps = [g.end() for g in re.finditer(rb">", rest)]
        at = rng.choice(gaps)
        return rest[:at] + piece + rest[at:]
    raise ValueError(kind)


KINDS = ["truncate", "flip", "delete", "duplicate", "number", "keyword", "move"]

CHILD = r"""
import json, sys
sys.path.insert(0, sys.argv[3])
import _main
paths = json.load(open(sys.argv[1]))
progress = open(sys.argv[2], "w")
summary = {"tuple": 0, "RuntimeError": 0, "other": [], "checked_differs": [],
           "keyword_not_listed": [], "repeat_not_listed": [], "problems": 0}


def fields(d, c):
    # every exposed field: the strings must convert
    return repr((d.spacecraft.name, c.outputFilename, c.reportFilename, list(c.initguess),
                 d.state0.sma, d.statef.sma, int(c.outputFormat), int(d.constraintType),
                 d.mu, d.spacecraft.mass, c.rTol, c.maxIter, d.departure))


for p in paths:
    progress.write(p + "\n"); progress.flush()
    plain = None
    try:
        r = _main.readXml(p)
        assert isinstance(r, tuple) and len(r) == 2
        plain = fields(*r)
        summary["tuple"] += 1
    except RuntimeError:
        summary["RuntimeError"] += 1
    except BaseException as e:
        summary["other"].append([p, repr(e)])
    # the checked read: never raises, reads the same, lists what the plain read raises for
    try:
        d, c, problems = _main.readXmlChecked(p)
        assert all(set(q) == {"kind", "element", "line", "text", "suggestion", "message"}
                   for q in problems)
        summary["problems"] += bool(problems)
        if plain is not None and fields(d, c) != plain:
            summary["checked_differs"].append(p)
        if plain is None and not problems:
            summary["keyword_not_listed"].append(p)
        if p.endswith("_once.xml") and "duplicate_" in p and not problems:
            summary["repeat_not_listed"].append(p)
    except BaseException as e:
        summary["other"].append([p, "checked: " + repr(e)])
print("SUMMARY" + json.dumps(summary))
"""


def test_mutated_examples_never_crash(tmp_path):
    rng = random.Random(SEED)
    sources = [open(os.path.join(EXAMPLES, f), "rb").read() for f in EXAMPLE_FILES]
    paths = []
    for kind in KINDS:
        for k in range(CASES_PER_KIND):
            data = mutate(rng, rng.choice(sources), kind)
            once = True
            if rng.random() < 0.2:  # sometimes a second mutation of another kind
                once = False
                data = mutate(rng, data, rng.choice(KINDS[2:])) if LEAF.search(data) else data
            path = tmp_path / ("%s_%03d%s.xml" % (kind, k, "_once" if once else ""))
            path.write_bytes(data)
            paths.append(str(path))
    listing = tmp_path / "paths.json"
    listing.write_text(json.dumps(paths))
    progress = tmp_path / "progress.txt"
    import _main
    module_dir = os.path.dirname(os.path.abspath(_main.__file__))
    proc = subprocess.run([sys.executable, "-c", CHILD, str(listing), str(progress), module_dir],
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120,
                          cwd=str(tmp_path), env=dict(os.environ))
    last = progress.read_text().splitlines()[-1:] if progress.exists() else []
    assert proc.returncode == 0, "child died (code %d) on %s" % (proc.returncode, last)
    out = proc.stdout.decode("utf-8", "replace")
    line = [l for l in out.splitlines() if l.startswith("SUMMARY")]
    assert line, "no summary; last case %s" % last
    summary = json.loads(line[-1][len("SUMMARY"):])
    assert summary["other"] == []
    assert summary["tuple"] + summary["RuntimeError"] == len(paths)
    # the mutations reach both outcomes
    assert summary["tuple"] > 0 and summary["RuntimeError"] > 0
    # the checked read fills the records as the plain read, and lists every
    # keyword the plain read raises for and every repeated element
    assert summary["checked_differs"] == []
    assert summary["keyword_not_listed"] == []
    assert summary["repeat_not_listed"] == []
    assert summary["problems"] > summary["RuntimeError"]
