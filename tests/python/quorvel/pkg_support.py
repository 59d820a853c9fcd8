"""Shared pieces of the package's tests: the bundled examples."""
import os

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


# The solved examples are session fixtures of ../conftest.py; these names stay
# importable for the modules that import them from here (an imported name
# that is not a fixture leaves pytest to find conftest's).
coplanar = inclined = None
