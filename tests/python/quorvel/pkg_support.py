"""Shared pieces of the package's tests: the bundled examples, solved once."""
import os

import pytest

import quorvel as qv

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
EXAMPLES = os.path.join(ROOT, "examples")
EXAMPLE_NAMES = ("leo_geo_coplanar", "leo_geo_inclined", "gto_geo")


def example(name):
    return os.path.join(EXAMPLES, name + ".xml")


def no_files(transfer):
    """The transfer without the output files its problem file names."""
    return transfer.replace(output=qv.Output(points_per_revolution=transfer.output.points_per_revolution))


@pytest.fixture(scope="module")
def coplanar():
    """The coplanar LEO-GEO example solved from its guess."""
    t = no_files(qv.Transfer.from_xml(example("leo_geo_coplanar")))
    return t.solve(guess=t.guess)


@pytest.fixture(scope="module")
def inclined():
    """The LEO-GEO example with a plane change solved from its guess."""
    t = no_files(qv.Transfer.from_xml(example("leo_geo_inclined")))
    return t.solve(guess=t.guess)
