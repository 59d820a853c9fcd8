"""A seeded suite of random Earth transfers for the guess-free solve.

Seven kinds of transfer (raising with plane changes, GTO to GEO, GNSS-like
targets, lowering, near-polar starts, elliptic targets under every constraint
kind, energy-only raising), J2 on every other one.  Each is solved by
`_main.solveAuto` without a guess, and every answer is checked independently:
the transfer is integrated once more by `_main.propagate` (in the solver's
scaled units, so the costates mean the same thing) and the last line of its
trajectory file is held against the target and the transversality conditions
of the constraint kind, written out again here.

    python bench/python/auto_suite.py [--count N] [--seed S] [--kind K] [--index I ...]
                                      [--preset reference|fast] [--set FIELD=VALUE ...]
                                      [--show] [--verbose] [--tolerance T]

prints one line per transfer (with --show) and a table by kind: count,
converged, median and worst solve time (CPU seconds of the process: on a
shared machine it leaves out the time spent waiting for a core; the wall
time's median is printed under the table), stages used.  --set changes a
field of the context after the preset (integrationMethod=853,
variationalJacobian=0, ...).
"""
import argparse
import json
import math
import os
import random
import statistics
import sys
import tempfile
import time

import _main

MU = 398600.4418e9
RE = 6378137.0
G0 = 9.80665
J2 = 1.08263e-3
GEO = 42164e3

KINDS = ("raise-plane", "gto-geo", "gnss", "lowering", "near-polar", "elliptic-target", "energy")
KIND_NAMES = {_main.C_ENERGY: "ENERGY", _main.C_ORBIT: "ORBIT", _main.C_SMA_ECC_INC: "SMA_ECC_INC",
              _main.C_SMA_ECC_INC_AOP: "SMA_ECC_INC_AOP",
              _main.C_SMA_ECC_INC_RAAN: "SMA_ECC_INC_RAAN"}


class Case:
    """One transfer: Keplerian elements in km and degrees, spacecraft, constraint."""

    def __init__(self, index, kind, initial, target, constraint, mass, thrust, isp, j2):
        self.index, self.kind = index, kind
        self.initial, self.target = initial, target  # (a_km, e, i_deg, aop_deg, raan_deg)
        self.constraint = constraint
        self.mass, self.thrust, self.isp, self.j2 = mass, thrust, isp, j2

    def __repr__(self):
        return (f"Case({self.index}, {self.kind!r}, initial={self.initial}, target={self.target}, "
                f"constraint={KIND_NAMES[self.constraint]}, mass={self.mass:.1f}, "
                f"thrust={self.thrust:.4f}, isp={self.isp:.0f}, j2={self.j2})")

    def definition(self):
        d = _main.LtProblemDefinition()
        d.mu, d.radius, d.cj2 = MU, RE, self.j2
        d.spacecraft = _main.SpacecraftData("sc", _main.ThrusterData(self.thrust, self.isp * G0),
                                            self.mass)
        d.constraintType = self.constraint
        d.state0 = state(*self.initial, mass=self.mass)
        d.statef = state(*self.target)
        return d


def state(a_km, e, i_deg, aop_deg, raan_deg, mass=0.0, mu=MU, unit=1e3):
    s = _main.State(a_km * unit, e, math.radians(i_deg), math.radians(aop_deg),
                    math.radians(raan_deg), 0.0, None, mu)
    s.mass = mass
    return s


def _spacecraft(rng):
    mass = rng.uniform(500.0, 3000.0)
    accel = math.exp(rng.uniform(math.log(5e-5), math.log(5e-4)))  # m/s^2
    return mass, accel * mass, rng.uniform(1500.0, 4000.0)


def _perigee_safe_e(rng, a_km, lo, hi):
    """An eccentricity in [lo, hi] keeping the perigee 200 km above the surface."""
    emax = 1.0 - (RE / 1e3 + 200.0) / a_km
    return rng.uniform(lo, max(lo, min(hi, emax)))


def make_case(index, kind, rng):
    j2 = J2 if index % 2 == 0 else 0.0
    mass, thrust, isp = _spacecraft(rng)
    ang = lambda: rng.uniform(0.0, 360.0)
    leo = lambda: RE / 1e3 + rng.uniform(300.0, 1600.0)
    circular_kinds = (_main.C_ORBIT, _main.C_SMA_ECC_INC, _main.C_SMA_ECC_INC_RAAN,
                      _main.C_SMA_ECC_INC_AOP)
    if kind == "raise-plane":
        i0 = 0.0 if rng.random() < 0.15 else rng.uniform(0.0, 60.0)
        i_f = 0.0 if rng.random() < 0.2 else min(70.0, max(0.0, i0 + rng.uniform(-30.0, 30.0)))
        initial = (leo(), 0.0, i0, 0.0, ang())
        target = (rng.uniform(10000.0, GEO / 1e3), 0.0, i_f, 0.0, ang())
        constraint = rng.choice(circular_kinds)
    elif kind == "gto-geo":
        hp = rng.uniform(200.0, 600.0)
        a0 = RE / 1e3 + (hp + 35786.0) / 2.0
        e0 = (35786.0 - hp) / 2.0 / a0
        aop = rng.uniform(170.0, 190.0) if rng.random() < 0.5 else ang()
        initial = (a0, e0, rng.uniform(5.0, 30.0), aop, ang())
        target = (GEO / 1e3, 0.0, 0.0, 0.0, 0.0)
        constraint = rng.choice((_main.C_ORBIT, _main.C_SMA_ECC_INC))
    elif kind == "gnss":
        if rng.random() < 0.7:
            initial = (leo(), 0.0, rng.uniform(20.0, 56.0), 0.0, ang())
        else:
            hp = rng.uniform(200.0, 600.0)
            a0 = RE / 1e3 + (hp + 35786.0) / 2.0
            initial = (a0, (35786.0 - hp) / 2.0 / a0, rng.uniform(5.0, 30.0), 180.0, ang())
        target = (rng.uniform(25500.0, 29600.0), 0.0, rng.uniform(54.0, 56.0), 0.0, ang())
        constraint = rng.choice((_main.C_ORBIT, _main.C_SMA_ECC_INC))
    elif kind == "lowering":
        a0 = rng.uniform(15000.0, GEO / 1e3)
        i0 = rng.uniform(0.0, 60.0)
        initial = (a0, rng.uniform(0.0, 0.05), i0, ang(), ang())
        target = (rng.uniform(7000.0, 12000.0), 0.0, max(0.0, i0 + rng.uniform(-10.0, 10.0)),
                  0.0, ang())
        constraint = rng.choice((_main.C_ORBIT, _main.C_SMA_ECC_INC, _main.C_ENERGY))
    elif kind == "near-polar":
        # A polar or sun-synchronous start raised to a higher near-polar orbit.
        # On a polar orbit a node change is a plane change of the same angle:
        # a fixed target node is drawn within 45 deg of the initial one (a
        # random node would ask for plane reversals of up to 180 deg).
        i0 = rng.uniform(80.0, 100.0)
        raan0 = ang()
        initial = (leo(), 0.0, i0, 0.0, raan0)
        target = (rng.uniform(8000.0, 30000.0), 0.0, i0 + rng.uniform(-10.0, 10.0), 0.0,
                  (raan0 + rng.uniform(-45.0, 45.0)) % 360.0)
        constraint = rng.choice((_main.C_ORBIT, _main.C_SMA_ECC_INC, _main.C_SMA_ECC_INC_RAAN))
    elif kind == "elliptic-target":
        a0 = leo() if rng.random() < 0.6 else rng.uniform(9000.0, 20000.0)
        initial = (a0, _perigee_safe_e(rng, a0, 0.0, 0.2), rng.uniform(0.0, 40.0), ang(), ang())
        af = rng.uniform(10000.0, 40000.0)
        target = (af, _perigee_safe_e(rng, af, 0.05, 0.6), rng.uniform(0.0, 60.0), ang(), ang())
        constraint = circular_kinds[index % 4]
    elif kind == "energy":
        a0 = rng.uniform(6800.0, 20000.0)
        initial = (a0, _perigee_safe_e(rng, a0, 0.0, 0.5), rng.uniform(0.0, 98.0), ang(), ang())
        target = (a0 * rng.uniform(1.2, 4.0), 0.0, 0.0, 0.0, 0.0)
        constraint = _main.C_ENERGY
    else:
        raise ValueError(kind)
    return Case(index, kind, initial, target, constraint, mass, thrust, isp, j2)


def make_suite(count=126, seed=12):
    rng = random.Random(seed)
    return [make_case(k, KINDS[k % len(KINDS)], rng) for k in range(count)]


def _last_sample(path):
    last = None
    with open(path) as f:
        for line in f:
            if line.strip() and not line.startswith("%"):
                last = line
    return [float(v) for v in last.split()]


def verify(case, solution, tolerance=1e-6, workdir=None):
    """Integrates the answer once more and returns (ok, why)."""
    x = list(solution.solution)
    if not all(math.isfinite(v) for v in x) or not x[6] > 0.0:
        return False, "theta not positive"
    if not (solution.dvcost > 0.0 and solution.duration > 0.0 and solution.nbRevolutions > 0.0):
        return False, "figures not positive"
    # The solver's units: DU the target semi-major axis, MU the initial mass,
    # mu = 1, thrust acceleration F~ at unit mass.  With every scale factor 1
    # the propagate driver integrates exactly those equations when the
    # definition is written in them; the J2 term, converted to rates per unit
    # s through theta / F~, needs its radius divided by sqrt(F~).
    du = case.target[0] * 1e3
    vu = math.sqrt(MU / du)
    ft = du * du / MU * case.thrust / case.mass
    c = case.isp * G0 / vu
    d = _main.LtProblemDefinition()
    d.mu, d.cj2 = 1.0, case.j2
    d.radius = RE / du / math.sqrt(ft)
    d.spacecraft = _main.SpacecraftData("sc", _main.ThrusterData(1.0, c), 1.0)
    d.state0 = state(*case.initial, mass=1.0, mu=1.0, unit=1e3 / du)
    ctx = _main.LtProblemContext()
    ctx.setInitialGuess(x[0], x[1], x[2], x[3], x[4], x[6], x[5])
    ctx.outputFormat = _main.D_EQUINOCTIAL
    ctx.outputCostates = True
    ctx.outputNbOfPoints = 0
    with tempfile.TemporaryDirectory(dir=workdir) as tmp:
        ctx.outputFilename = os.path.join(tmp, "check.txt")
        if _main.propagate(d, ctx, False, None) != 1:
            return False, "propagation failed"
        row = _last_sample(ctx.outputFilename)
    a, ex, ey, hx, hy = row[1:6]
    m = row[7]
    lam = dict(zip(("a", "ex", "ey", "hx", "hy", "L", "m"), row[8:15]))
    t = state(*case.target, mu=1.0, unit=1e3 / du)
    te, ti, traan = t.eccentricity, t.inclination, t.rightAscensionOfAscendingNode
    taop = t.argumentOfPericenter
    tex, tey = te * math.cos(taop + traan), te * math.sin(taop + traan)
    thx, thy = math.tan(ti / 2) * math.cos(traan), math.tan(ti / 2) * math.sin(traan)
    e2, eta2 = ex * ex + ey * ey, hx * hx + hy * hy
    inc = 2.0 * math.atan(math.sqrt(eta2))
    rot_e = ex * lam["ey"] - ey * lam["ex"]  # costate along a turn of the apsidal line
    rot_h = hx * lam["hy"] - hy * lam["hx"]  # costate along a turn of the node
    wrap = lambda v: math.remainder(v, 2.0 * math.pi)
    elements = [a - 1.0]
    costates = [lam["L"], lam["m"]]
    k = case.constraint
    if k == _main.C_ENERGY:
        costates += [lam["ex"], lam["ey"], lam["hx"], lam["hy"]]
    elif k == _main.C_ORBIT:
        elements += [ex - tex, ey - tey, hx - thx, hy - thy]
    elif k == _main.C_SMA_ECC_INC:
        elements += [e2 - te * te, inc - ti]
        costates += [rot_e, rot_h]
    elif k == _main.C_SMA_ECC_INC_AOP:
        elements += [e2 - te * te, eta2 - math.tan(ti / 2) ** 2]
        if te > 1e-6 and ti > 1e-6:
            elements.append(wrap(math.atan2(ey, ex) - math.atan2(hy, hx) - taop))
        costates.append(rot_e + rot_h)
    elif k == _main.C_SMA_ECC_INC_RAAN:
        elements += [e2 - te * te, hx - thx, hy - thy]
        costates.append(rot_e)
    # A circular target is reached only if e itself is small, not just e^2.
    if k != _main.C_ENERGY and te < 1e-6:
        elements.append(math.sqrt(e2))
    if k != _main.C_ENERGY and ti < 1e-6:
        elements.append(math.sqrt(eta2))
    scale = max(1.0, max(abs(v) for v in x[:6]))
    worst_el = max(abs(v) for v in elements)
    worst_co = max(abs(v) for v in costates) / scale
    if not (worst_el <= tolerance and worst_co <= tolerance):
        return False, f"residuals: elements {worst_el:.1e}, costates {worst_co:.1e}"
    dv = case.isp * G0 * math.log(1.0 / m)
    if not (0.0 < m < 1.0) or abs(dv - solution.dvcost) > 1e-6 * dv:
        return False, f"dv {solution.dvcost:.6f} against {dv:.6f} from the final mass"
    return True, ""


def regular_for_its_kind(case):
    """Whether the constraint kind's own residuals are regular at the target
    (the guess-given solve can then be started next to the answer)."""
    e, i = case.target[1], case.target[2]
    k = case.constraint
    if k in (_main.C_ENERGY, _main.C_ORBIT):
        return True
    if k == _main.C_SMA_ECC_INC_RAAN:
        return e > 1e-6
    return e > 1e-6 and i > 1e-6


def configure(context, preset=None, settings=()):
    """The preset, then each FIELD=VALUE of settings, on a context."""
    if preset:
        context.applyPreset(preset)
    for item in settings:
        name, _, value = item.partition("=")
        current = getattr(context, name)
        if isinstance(current, bool):
            setattr(context, name, value.lower() in ("1", "true", "yes"))
        else:
            setattr(context, name, type(current)(value))
    return context


def agrees(case, solution, preset=None, settings=()):
    """The guess-given solve started next to the answer (each unknown moved by
    1e-6 of itself, no clamping) converges to the same dv: relative difference,
    or None when the kind is degenerate at the target."""
    if not regular_for_its_kind(case):
        return None
    c = configure(_main.LtProblemContext(), preset, settings)
    c.clampGuess = False
    c.rTol = 1e-10
    y = [v * (1.0 + (1e-6 if k % 2 else -1e-6)) for k, v in enumerate(solution.solution)]
    c.setInitialGuess(y[0], y[1], y[2], y[3], y[4], y[6], y[5])
    given = _main.LtProblemSolution()
    if _main.solve(case.definition(), c, given, False) != 0:
        return float("inf")
    return abs(given.dvcost - solution.dvcost) / solution.dvcost


def run(cases, show=False, verbose=False, preset=None, agree=False, settings=()):
    rows = []
    for case in cases:
        d = case.definition()
        ctx = configure(_main.LtProblemContext(), preset, settings)
        sol = _main.LtProblemSolution()
        t0 = time.perf_counter()
        c0 = time.process_time()
        try:
            r = _main.solveAuto(d, ctx, sol, verbose)
            error = ""
        except RuntimeError as e:  # a refused definition is a failure to report
            r, error = -2, str(e)
        elapsed = time.process_time() - c0
        wall = time.perf_counter() - t0
        ok, why = verify(case, sol) if r == 0 else (False, error or "not found")
        diff = agrees(case, sol, preset, settings) if (agree and ok) else None
        if diff is not None and not diff <= 1e-8:
            why += f" guess-given solve differs: {diff:.1e}"
        rows.append(dict(case=case, result=r, ok=ok, why=why, time=elapsed, wall=wall,
                         stages=sol.stages,
                         attempts=sol.attempts, by=sol.foundBy, dv=sol.dvcost, agree=diff,
                         tof=sol.duration, unknowns=list(sol.solution) if r == 0 else []))
        if show or (not ok):
            print(f"{case.index:4d} {case.kind:16s} {KIND_NAMES[case.constraint]:17s} j2={case.j2 > 0:d} "
                  f"r={r:2d} {'ok ' if ok else 'BAD'} {elapsed:7.3f}s stages={sol.stages:2d} "
                  f"attempts={sol.attempts:2d} {sol.foundBy:12s} dv={sol.dvcost:9.2f} {why}",
                  flush=True)
            if not ok:
                print("     ", case, flush=True)
    return rows


def table(rows):
    lines = [f"{'kind':16s} {'count':>5s} {'conv':>5s} {'false':>5s} {'median_s':>9s} "
             f"{'worst_s':>8s} {'total_s':>8s} {'stages':>10s}   (CPU seconds)"]
    groups = [(k, [r for r in rows if r["case"].kind == k]) for k in KINDS] + [("all", rows)]
    for name, g in groups:
        if not g:
            continue
        times = [r["time"] for r in g]
        stages = [r["stages"] for r in g if r["ok"]]
        false = sum(1 for r in g if r["result"] == 0 and not r["ok"])
        st = f"{min(stages)}-{statistics.median(stages):g}-{max(stages)}" if stages else "-"
        lines.append(f"{name:16s} {len(g):5d} {sum(r['ok'] for r in g):5d} {false:5d} "
                     f"{statistics.median(times):9.3f} {max(times):8.3f} {sum(times):8.2f} "
                     f"{st:>10s}")
    lines.append(f"wall-time median {statistics.median(r['wall'] for r in rows):.3f} s, "
                 f"total {sum(r['wall'] for r in rows):.2f} s")
    return "\n".join(lines)


def main(argv=None):
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--count", type=int, default=126)
    p.add_argument("--seed", type=int, default=12)
    p.add_argument("--kind", choices=KINDS)
    p.add_argument("--index", type=int, nargs="*")
    p.add_argument("--show", action="store_true")
    p.add_argument("--verbose", action="store_true")
    p.add_argument("--agree", action="store_true",
                   help="also start the guess-given solve next to each answer (same dv to 1e-8)")
    p.add_argument("--preset", choices=("reference", "fast"),
                   help="compute settings of the solves (default: the context's defaults)")
    p.add_argument("--set", nargs="*", default=(), metavar="FIELD=VALUE",
                   help="context fields set after the preset")
    p.add_argument("--tolerance", type=float, default=1e-12,
                   help="largest difference --compare accepts")
    p.add_argument("--answers", metavar="JSON",
                   help="write every transfer's answer (dv, time of flight, unknowns) to JSON")
    p.add_argument("--compare", metavar="JSON",
                   help="compare the answers with those of an earlier --answers file")
    a = p.parse_args(argv)
    cases = make_suite(a.count, a.seed)
    if a.kind:
        cases = [c for c in cases if c.kind == a.kind]
    if a.index:
        cases = [c for c in cases if c.index in a.index]
    rows = run(cases, show=a.show, verbose=a.verbose, preset=a.preset, agree=a.agree,
               settings=a.set)
    print()
    if a.agree:
        checked = [r["agree"] for r in rows if r["agree"] is not None]
        print(f"guess-given solve from next to the answer: {sum(d <= 1e-8 for d in checked)} "
              f"of {len(checked)} agree in dv to 1e-8 (largest difference "
              f"{max(checked) if checked else 0:.1e}); {len(rows) - len(checked)} targets "
              f"degenerate for their kind or unsolved")
    print("stages: min-median-max over the converged transfers")
    print(table(rows))
    answers = {str(r["case"].index): dict(result=r["result"], dv=r["dv"], tof=r["tof"],
                                          unknowns=r["unknowns"]) for r in rows}
    if a.answers:
        with open(a.answers, "w") as f:
            json.dump(answers, f, indent=1)
    same = True
    if a.compare:
        same = compare_answers(answers, a.compare, a.tolerance)
    return 0 if all(r["ok"] for r in rows) and same else 1


def compare_answers(answers, path, tolerance=1e-12):
    """Prints how far the answers are from an earlier run's (relative in dv
    and time of flight, absolute in the unknowns scaled by their size)."""
    with open(path) as f:
        before = json.load(f)
    worst, changed = 0.0, []
    for key, now in answers.items():
        old = before.get(key)
        if old is None:
            continue
        if (old["result"] == 0) != (now["result"] == 0):
            changed.append(f"{key}: result {old['result']} -> {now['result']}")
            continue
        if now["result"] != 0:
            continue
        d = max(abs(now["dv"] - old["dv"]) / old["dv"], abs(now["tof"] - old["tof"]) / old["tof"],
                max(abs(u - v) / max(1.0, abs(v)) for u, v in zip(now["unknowns"], old["unknowns"])))
        worst = max(worst, d)
        if not d <= tolerance:
            changed.append(f"{key}: differs by {d:.1e}")
    print(f"against {path}: largest difference {worst:.1e} over {len(answers)} transfers; "
          f"{len(changed)} beyond {tolerance:g}")
    for line in changed:
        print("   ", line)
    return not changed


if __name__ == "__main__":
    sys.exit(main())
