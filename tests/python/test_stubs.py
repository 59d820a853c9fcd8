"""The type stubs python/_main.pyi against the module itself: the same
functions, classes, methods and attributes, the same argument names (read
from the signatures Boost.Python writes into each docstring), read-only
attributes as read-only properties; and every one of them documented."""
import ast
import os
import re

import pytest

import _main
from conftest import ROOT

STUB = os.path.join(ROOT, "python", "_main.pyi")
# What Boost.Python puts into every class or module by itself.
MACHINERY = {"__doc__", "__module__", "__instance_size__", "__reduce__", "__slots__",
             "__dict__", "__weakref__", "__file__", "__loader__", "__name__", "__package__",
             "__spec__", "__safe_for_unpickling__", "__getinitargs__"}
ENUMS = (_main.TerminalConstraintType, _main.OrbitRepresentation, _main.EclipseModel)


def signatures(function, name):
    """The argument names of each overload, from the docstring's signatures
    'name( (type)arg, (type)arg) -> result :'."""
    found = []
    for line in (function.__doc__ or "").splitlines():
        m = re.match(rf"{re.escape(name)}\((.*)\) -> \S+( :)?$", line.strip())
        if m:
            found.append(tuple(re.findall(r"\([^()]*\)(\w+)", m.group(1))))
    return found


def stub_signature(node):
    args = [a.arg for a in node.args.posonlyargs + node.args.args]
    return tuple(args)


def decorators(node):
    return {d.id if isinstance(d, ast.Name) else ast.unparse(d) for d in node.decorator_list}


def parse_stub():
    """{name: ('function', [signatures]) | ('value', None) | ('class', members, bases)}."""
    tree = ast.parse(open(STUB).read())
    out = {}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            out.setdefault(node.name, ("function", []))[1].append(stub_signature(node))
        elif isinstance(node, ast.AnnAssign):
            out[node.target.id] = ("value", None)
        elif isinstance(node, ast.ClassDef):
            members = {}
            for item in node.body:
                if isinstance(item, ast.FunctionDef):
                    kind = "property" if "property" in decorators(item) else "method"
                    entry = members.setdefault(item.name, [kind, []])
                    entry[1].append(stub_signature(item))
                elif isinstance(item, ast.AnnAssign):
                    kind = "classvar" if "ClassVar" in ast.unparse(item.annotation) else "attribute"
                    members[item.target.id] = [kind, []]
            out[node.name] = ("class", members, [ast.unparse(b) for b in node.bases])
    return out


STUBS = parse_stub()
PUBLIC = sorted(n for n in vars(_main) if n not in MACHINERY)


def test_the_stub_names_exactly_what_the_module_has():
    assert sorted(STUBS) == PUBLIC


@pytest.mark.parametrize("name", [n for n in PUBLIC if callable(getattr(_main, n))
                                  and not isinstance(getattr(_main, n), type)])
def test_functions_have_the_stubs_argument_names(name):
    kind, stubbed = STUBS[name]
    assert kind == "function"
    module = signatures(getattr(_main, name), name)
    assert module, f"{name} has no signature in its docstring"
    assert sorted(module) == sorted(stubbed)
    for args in module:
        assert not any(re.fullmatch(r"arg\d+", a) for a in args), f"{name}{args} unnamed"


@pytest.mark.parametrize("name", [n for n in PUBLIC if isinstance(getattr(_main, n), type)])
def test_classes_have_the_stubs_members(name):
    cls = getattr(_main, name)
    kind, members, bases = STUBS[name]
    assert kind == "class"
    if cls in ENUMS:
        assert bases == ["int"]
        assert {m for m, (k, _) in members.items() if k == "classvar"} == set(cls.names) | {
            "names", "values"}
        return
    # A class made only by the module has an __init__ that refuses to run:
    # the stub leaves it out.
    own = {n: v for n, v in vars(cls).items() if n not in MACHINERY
           and not (n == "__init__" and type(v).__name__ != "function")}
    assert sorted(own) == sorted(members), name
    assert bases == [b.__name__ for b in cls.__bases__ if b.__module__ == "_main"]
    for member, value in own.items():
        stub_kind, stubbed = members[member]
        if isinstance(value, property):
            # read-only in the module exactly when a read-only property in the stub
            assert (value.fset is None) == (stub_kind == "property"), f"{name}.{member}"
            continue
        assert stub_kind == "method", f"{name}.{member}"
        module = signatures(value, member)
        assert module, f"{name}.{member} has no signature"
        # the first argument is the instance, whatever the module calls it
        assert sorted(("self",) + a[1:] for a in module) == sorted(stubbed), f"{name}.{member}"
        for args in module:
            assert not any(re.fullmatch(r"arg\d+", a) for a in args[1:]), f"{name}.{member}"


def documented(obj):
    """The text of a docstring beyond the signatures Boost.Python writes."""
    lines = [ln.strip() for ln in (obj.__doc__ or "").splitlines()]
    return [ln for ln in lines if ln and not re.match(r"\w+\(.*\) -> \S+( :)?$", ln)]


@pytest.mark.parametrize("name", PUBLIC)
def test_everything_is_documented(name):
    obj = getattr(_main, name)
    if isinstance(obj, ENUMS):
        return  # an exported enumeration value: its enumeration is documented
    assert documented(obj), name
    if isinstance(obj, type) and obj not in ENUMS:
        for member, value in vars(obj).items():
            if member not in MACHINERY and member != "__repr__" and (
                    member != "__init__" or type(value).__name__ == "function"):
                assert documented(value), f"{name}.{member}"


def test_the_module_and_its_functions_say_their_units_and_results():
    assert "SI" in _main.__doc__ and "Example" in _main.__doc__
    for name in ("propagate", "solve", "readXml", "solveOutcome", "thrustDirections"):
        text = getattr(_main, name).__doc__
        assert "Returns" in text and "Example" in text, name
