"""Values with units and dates from other libraries: astropy's ``Quantity``
and ``Time``, numpy's ``datetime64``.

astropy is optional and never imported here: a value can only be one of its
objects when the caller has imported it, so the check looks in
``sys.modules``.  A quantity is converted to the unit the argument's name
says (``altitude_km`` takes ``500 * u.km`` or ``500000 * u.m``); a quantity
of another kind (a mass for a length) is refused naming the argument.
"""
from __future__ import annotations

import datetime as _dt
import sys
from typing import Any

__all__ = ["to_unit", "to_datetime"]

# What each unit measures, for the messages.
_KINDS = {"m": "a length", "km": "a length", "kg": "a mass", "N": "a force", "s": "a time",
          "rad": "an angle", "deg": "an angle", "m3 / s2": "a gravitational parameter",
          "": "a pure number"}


def _quantity_class() -> Any:
    units = sys.modules.get("astropy.units")
    return getattr(units, "Quantity", None) if units is not None else None


def is_quantity(value: Any) -> bool:
    """Whether the value is an astropy Quantity."""
    cls = _quantity_class()
    return cls is not None and isinstance(value, cls)


def to_unit(name: str, value: Any, unit: str) -> Any:
    """The value in ``unit`` (an astropy unit string: "m", "km", "kg", "N",
    "s", "deg", "rad", "m3 / s2") when it is a Quantity; any other value
    as it stands (the model's checks then take it)."""
    if not is_quantity(value):
        return value
    from astropy import units as u
    try:
        converted = value.to_value(u.Unit(unit))
    except u.UnitConversionError:
        kind = _KINDS.get(unit, f"in {unit}")
        raise ValueError(f"{name} must be {kind} ({unit or 'no unit'}), got {value}") from None
    if getattr(converted, "ndim", 0) != 0:
        raise TypeError(f"{name} must be one value, got an array of {value.size}")
    return float(converted)


def _astropy_time(value: Any) -> bool:
    time = sys.modules.get("astropy.time")
    cls = getattr(time, "Time", None) if time is not None else None
    return cls is not None and isinstance(value, cls)


def to_datetime(name: str, value: Any) -> Any:
    """An astropy Time or a numpy datetime64 as a naive datetime in UTC; any
    other value as it stands."""
    if _astropy_time(value):
        if not value.isscalar:
            raise TypeError(f"{name} must be one date, got a Time array of {value.size}")
        try:
            return value.utc.to_datetime()
        except ValueError as e:  # a leap second, a year beyond 9999
            raise ValueError(f"{name} {value.utc.isot} cannot be a date: {e}") from None
    numpy = sys.modules.get("numpy")
    if numpy is not None and isinstance(value, numpy.datetime64):
        if numpy.isnat(value):
            raise ValueError(f"{name} must be a date, got NaT")
        moment = value.astype("datetime64[us]").item()
        if not isinstance(moment, _dt.datetime):
            if isinstance(moment, _dt.date):
                return _dt.datetime(moment.year, moment.month, moment.day)
            raise ValueError(f"{name} {value} is beyond the years 1 to 9999")
        return moment
    return value
