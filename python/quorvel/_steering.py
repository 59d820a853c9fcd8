"""The minimum-time thrust direction at a given true longitude, vectorised.

The thrust points along S = G^T lambda, the costate-weighted columns of the
Gauss matrix of the equinoctial elements (rows a, ex, ey, hx, hy; columns
along the velocity T, normal to it in the orbit plane N, along the angular
momentum W), in the solver's scaled units (mu = 1, a in its length unit).
The direction maximises the Hamiltonian over unit vectors.
"""
from __future__ import annotations

import numpy as np


def thrust_direction(a: np.ndarray, ex: np.ndarray, ey: np.ndarray, hx: np.ndarray,
                     hy: np.ndarray, L: np.ndarray, costates: np.ndarray) -> np.ndarray:
    """Unit thrust directions (..., 3) as (T, N, W).

    a: semi-major axis in the scaled length unit; ex, ey, hx, hy: equinoctial
    elements; L: true longitude, rad; costates: (..., 5) costates of a, ex,
    ey, hx, hy in the scaled units.  Arrays broadcast together.
    """
    la, lex, ley, lhx, lhy = (costates[..., k] for k in range(5))
    c, s = np.cos(L), np.sin(L)
    e2 = ex * ex + ey * ey
    A = np.sqrt(1.0 - e2)
    B = np.sqrt(2.0 * (s * ey + c * ex) + 1.0 + e2)
    O = c * ex + 1.0 + s * ey
    r = np.sqrt(a)
    dex = ex * ex - ey * ey
    Mx = 2.0 * ex * ey * c - dex * s + 2.0 * ey + s
    My = dex * c + 2.0 * ex * ey * s + 2.0 * ex + c
    K = hx * s - hy * c
    chi = 1.0 + hx * hx + hy * hy
    ST = 2.0 * r * ((A / B) * ((s + ey) * ley + (c + ex) * lex) + a * (B / A) * la)
    SN = (A / B) * (r / O) * (My * ley - Mx * lex)
    SW = (A * r / O) * (0.5 * chi * (s * lhy + c * lhx) + K * (ley * ex - lex * ey))
    S = np.stack(np.broadcast_arrays(ST, SN, SW), axis=-1)
    return S / np.linalg.norm(S, axis=-1, keepdims=True)


def angles(u: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    """In-plane angle atan2(N, T) and out-of-plane angle atan(W / |(T, N)|), rad."""
    return (np.arctan2(u[..., 1], u[..., 0]),
            np.arctan(u[..., 2] / np.hypot(u[..., 0], u[..., 1])))
