"""Fills a problem definition for a low-thrust transfer and prints it."""
import math

import _main


def main():
    d = _main.LtProblemDefinition()
    d.mu = 398600.4418e9
    d.radius = 6378137.0
    d.spacecraft = _main.SpacecraftData("demo", _main.ThrusterData(0.5, 3000 * 9.80665), 1000.0)
    d.constraintType = _main.C_ORBIT
    ctx = _main.LtProblemContext()
    ctx.setInitialGuess(-1.0, 0.0, 0.0, 0.0, 0.0, 100.0, 0.1)
    print("spacecraft  :", d.spacecraft.name, d.spacecraft.mass, "kg,",
          d.spacecraft.propulsion.Fth, "N, g0Isp", d.spacecraft.propulsion.g0Isp, "m/s")
    print("constraint  :", d.constraintType)
    print("guess       :", ctx.getInitialGuess(), "theta", ctx.initguess_duration)
    print("tolerance   :", ctx.rTol, "max iterations", ctx.maxIter)


if __name__ == "__main__":
    main()
