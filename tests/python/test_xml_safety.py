"""A problem file cannot make the reader open other files, expand without bound or
exhaust the call stack."""
import os
import subprocess
import sys
import time

import _main


def test_external_entities_are_not_resolved(tmp_path):
    secret = tmp_path / "secret.txt"
    secret.write_text("TOP-SECRET")
    f = tmp_path / "xxe.xml"
    f.write_text(
        '<?xml version="1.0"?>\n'
        f'<!DOCTYPE problem [<!ENTITY leak SYSTEM "file://{secret}">]>\n'
        '<problem><spacecraft name="&leak;"><thrust>0.5</thrust><Isp>3000</Isp>'
        '<mass>1000</mass></spacecraft></problem>\n')
    d, _ = _main.readXml(str(f))
    assert "TOP-SECRET" not in d.spacecraft.name


def test_external_dtd_is_not_loaded(tmp_path):
    dtd = tmp_path / "evil.dtd"
    dtd.write_text('<!ENTITY name "FROM-DTD">')
    f = tmp_path / "dtd.xml"
    f.write_text(
        '<?xml version="1.0"?>\n'
        f'<!DOCTYPE problem SYSTEM "file://{dtd}">\n'
        '<problem><spacecraft name="sc"><thrust>0.5</thrust><Isp>3000</Isp>'
        '<mass>1000</mass></spacecraft></problem>\n')
    d, _ = _main.readXml(str(f))
    assert d.spacecraft.name == "sc"


def test_entity_expansion_is_bounded(tmp_path):
    levels = ['<!ENTITY e0 "lollollollollollollollollol">']
    for k in range(1, 10):
        levels.append(f'<!ENTITY e{k} "' + f"&e{k - 1};" * 10 + '">')
    f = tmp_path / "laughs.xml"
    f.write_text('<?xml version="1.0"?>\n<!DOCTYPE problem [' + "".join(levels) + ']>\n'
                 '<problem><spacecraft name="&e9;"><mass>1</mass></spacecraft></problem>\n')
    start = time.monotonic()
    d, _ = _main.readXml(str(f))
    assert time.monotonic() - start < 10
    assert len(d.spacecraft.name) < 1_000_000


DEEP_CHILD = r"""
import sys
sys.path.insert(0, sys.argv[2])
import _main
d, c = _main.readXml(sys.argv[1])
print("MASS", d.spacecraft.mass, "MU", d.mu)
"""


def test_markup_nested_deep_inside_items_is_read(tmp_path):
    # 150,000 levels inside a number item, and as many around a section: read
    # in a child interpreter, since the failure this guards against is a crash.
    depth = 150_000
    f = tmp_path / "deep.xml"
    f.write_text('<?xml version="1.0"?>\n<problem>'
                 '<spacecraft name="s"><thrust>1</thrust><Isp>1</Isp><mass>'
                 + "<b>" * depth + "1000" + "</b>" * depth + "</mass></spacecraft>"
                 + "<g>" * depth + "<dynamics><mu>42</mu></dynamics>" + "</g>" * depth
                 + "</problem>\n")
    module_dir = os.path.dirname(os.path.abspath(_main.__file__))
    proc = subprocess.run([sys.executable, "-c", DEEP_CHILD, str(f), module_dir],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
    assert proc.returncode == 0, proc.stderr.decode(errors="replace")[-2000:]
    assert "MASS 1000.0 MU 42.0" in proc.stdout.decode()
