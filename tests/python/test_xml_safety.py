"""A problem file cannot make the reader open other files or expand without bound."""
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
