# %% [markdown]
# # LEO to GEO with a plane change, 1 N of electric thrust
#
# A 1500 kg spacecraft leaves a circular orbit of 7000 km radius inclined at
# 28.5 deg (a launch from Cape Canaveral) for the geostationary orbit, with a
# 1 N thruster of specific impulse 3000 s, under the Earth's J2.  Run it as a
# script (`python examples/leo_geo_plane_change.py`, it writes
# `out/leo_geo_plane_change.png`) or cell by cell in a notebook.

# %%
import math
import os

import quorvel as qv

leo = qv.Orbit.circular(radius_km=7000, inclination_deg=28.5)
geo = qv.Orbit.geostationary()
spacecraft = qv.Spacecraft(mass_kg=1500, thrust_n=1.0, isp_s=3000, name="EP-GEO 1500")
transfer = qv.Transfer(leo, geo, spacecraft)          # the Earth with J2, whole orbit fixed
print(transfer.body, transfer.fixed.elements)

# %% [markdown]
# Edelbaum's closed form for a circle-to-circle transfer with a plane change
# gives the order of magnitude of the velocity increment to expect.

# %%
v0 = math.sqrt(qv.EARTH_MU / leo.sma)
v1 = math.sqrt(qv.EARTH_MU / geo.sma)
edelbaum = math.sqrt(v0**2 + v1**2 - 2 * v0 * v1 * math.cos(math.pi / 2 * leo.inc))
print(f"Edelbaum: {edelbaum:.0f} m/s")

# %% [markdown]
# Solve it.  No costate guess is needed: the guess-free solve finds one.

# %%
try:
    solution = transfer.solve()
except qv.SolveError as e:
    # A core built without the guess-free solve: start from the converged
    # costates that the bundled problem file carries.
    print(e)
    solution = transfer.solve(guess=qv.Transfer.from_xml("examples/leo_geo_inclined.xml").guess)
print(solution)

# %% [markdown]
# The figures in plain numbers, and the trajectory as arrays or a DataFrame.

# %%
print(f"{solution.time_of_flight:.2f} days, {solution.dv:.1f} m/s, "
      f"{solution.propellant:.1f} kg of propellant, {solution.revolutions:.0f} revolutions")
trajectory = solution.trajectory
print(trajectory, "columns:", ", ".join(trajectory.names[:8]), "...")
frame = solution.to_dataframe()
print(frame[["sma_m", "inc_deg", "mass_kg", "out_of_plane_deg"]].iloc[:: len(frame) // 5])

# %% [markdown]
# The inclination is removed mostly at the end, where the orbital velocity
# is small: the out-of-plane thrust angle grows as the orbit rises.

# %%
half = trajectory.inc <= leo.inc / 2
print(f"half the plane change done after {trajectory.time[half][0]:.1f} of "
      f"{solution.time_of_flight:.1f} days")

# %% [markdown]
# Figures: elements and mass, thrust angles (their range over each
# revolution, and the steering law over one revolution), and the orbits.

# %%
import matplotlib

if __name__ == "__main__":
    matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

qv.plot.thrust_angles(solution, against="longitude", instants=4)
figure = solution.plot("summary")
os.makedirs("out", exist_ok=True)
figure.savefig("out/leo_geo_plane_change.png", dpi=80)
plt.close("all")
print("figure: out/leo_geo_plane_change.png")
