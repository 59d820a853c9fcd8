"""The minimum-time thrust direction at a given true longitude, vectorised.

The thrust points along S = G^T lambda, the costate-weighted columns of the
Gauss matrix of the equinoctial elements (rows a, ex, ey, hx, hy; columns
along the velocity T, normal to it in the orbit plane N, along the angular
momentum W), in the solver's scaled units (mu = 1, a in its length unit).
The direction maximises the Hamiltonian over unit vectors.  The law is the
core's own (``_main.thrustDirections``), evaluated over numpy arrays.
"""
from __future__ import annotations

import numpy as np


def thrust_direction(a: np.ndarray, ex: np.ndarray, ey: np.ndarray, hx: np.ndarray,
                     hy: np.ndarray, L: np.ndarray, costates: np.ndarray) -> np.ndarray:
    """Unit thrust directions (..., 3) as (T, N, W).

    a: semi-major axis in the scaled length unit; ex, ey, hx, hy: equinoctial
    elements; L: true longitude, rad; costates: (..., 5) costates of a, ex,
    ey, hx, hy in the scaled units.  Arrays broadcast together.  Where the
    law gives no direction (a hyperbolic orbit, all costates zero) the
    direction is NaN.
    """
    import _main
    lam = np.asarray(costates, dtype=np.float64)
    parts = np.broadcast_arrays(*(np.asarray(v, dtype=np.float64) for v in (a, ex, ey, hx, hy, L)),
                                *(lam[..., k] for k in range(5)))
    shape = parts[0].shape
    # Rows of the core's state-costate vector: a, ex, ey, hx, hy, L, m, then
    # the costates of a, ex, ey, hx, hy, L and m (the mass and the last two
    # costates do not enter the direction).
    rows = np.zeros(shape + (14,))
    for column, values in zip((0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11), parts):
        rows[..., column] = values
    rows[..., 6] = 1.0
    u = np.empty(shape + (3,))
    _main.thrustDirections(rows, u)
    return u


def angles(u: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """In-plane angle atan2(N, T) and out-of-plane angle atan(W / |(T, N)|), rad."""
    return (np.arctan2(u[..., 1], u[..., 0]),
            np.arctan(u[..., 2] / np.hypot(u[..., 0], u[..., 1])))
