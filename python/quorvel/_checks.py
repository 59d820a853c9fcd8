"""Argument checks shared by the model: every bad value is refused with an
error that names the argument, before anything reaches the core."""
from __future__ import annotations

import math
import numbers
import os
from typing import Any


def number(name: str, value: Any) -> float:
    """A real number (bool and str refused), as a finite float."""
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, got {type(value).__name__} {value!r}")
    v = float(value)
    if not math.isfinite(v):
        raise ValueError(f"{name} must be finite, got {v}")
    return v


def positive(name: str, value: Any) -> float:
    v = number(name, value)
    if v <= 0.0:
        raise ValueError(f"{name} must be positive, got {v}")
    return v


def non_negative(name: str, value: Any) -> float:
    v = number(name, value)
    if v < 0.0:
        raise ValueError(f"{name} must not be negative, got {v}")
    return v


def integer(name: str, value: Any, minimum: int | None = None,
            maximum: int | None = None) -> int:
    """An integer (bool and float refused) within [minimum, maximum]."""
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise TypeError(f"{name} must be an integer, got {type(value).__name__} {value!r}")
    v = int(value)
    if minimum is not None and v < minimum:
        raise ValueError(f"{name} must be at least {minimum}, got {v}")
    if maximum is not None and v > maximum:
        raise ValueError(f"{name} must be at most {maximum}, got {v}")
    # the core keeps these in 32-bit integers
    if not -2**31 <= v < 2**31:
        raise ValueError(f"{name} is out of range, got {v}")
    return v


def flag(name: str, value: Any) -> bool:
    if not isinstance(value, bool):
        raise TypeError(f"{name} must be True or False, got {type(value).__name__} {value!r}")
    return value


def text(name: str, value: Any) -> str:
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a str, got {type(value).__name__} {value!r}")
    if "\0" in value:
        raise ValueError(f"{name} must not contain a NUL character")
    return value


def path_or_none(name: str, value: Any) -> str | None:
    """None, or a file name (str or os.PathLike) as a str."""
    if value is None:
        return None
    if isinstance(value, os.PathLike):
        value = os.fspath(value)
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a file name, got {type(value).__name__} {value!r}")
    if value == "":
        return None
    if "\0" in value:
        raise ValueError(f"{name} must not contain a NUL character")
    return value


def preimage(target: float, factor: float) -> float:
    """A value v with v * factor == target exactly (so that a value the core
    multiplies by `factor` comes back bit for bit), the one with the
    shortest decimal form near target / factor; target / factor when there
    is none."""
    guess = target / factor
    for digits in range(1, 18):
        candidate = float(f"{guess:.{digits}g}")
        if candidate * factor == target:
            return candidate
    candidate = guess
    for _ in range(4):
        candidate = math.nextafter(candidate, math.inf if candidate * factor < target else -math.inf)
        if candidate * factor == target:
            return candidate
    return guess
