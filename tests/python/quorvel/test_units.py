"""Values from other libraries: astropy quantities and times (optional: those
tests skip without astropy) and numpy's datetime64; and the dates a transfer
refuses, with the reason."""
import datetime as dt
import math
import subprocess
import sys

import numpy as np
import pytest

import quorvel as qv

LEO = qv.Orbit.circular(radius_km=7000)
GEO = qv.Orbit.geostationary()
SC = qv.Spacecraft(1000, 0.5, 3000)


def with_shadow(departure):
    return qv.Transfer(LEO, GEO, SC, eclipses="conical", departure=departure)


class TestDates:
    @pytest.mark.parametrize("value,expected", [
        (np.datetime64("2025-09-22T06:30:15.250"), dt.datetime(2025, 9, 22, 6, 30, 15, 250000)),
        (np.datetime64("2025-09-22"), dt.datetime(2025, 9, 22)),
        (np.datetime64("2025-09-22T06:30:15.123456789", "ns"),
         dt.datetime(2025, 9, 22, 6, 30, 15, 123456)),
    ])
    def test_numpy_datetime64_is_a_utc_date(self, value, expected):
        assert with_shadow(value).departure == expected

    @pytest.mark.parametrize("value,error,words", [
        (np.datetime64("NaT"), ValueError, "NaT"),
        (np.datetime64("12000-01-01"), ValueError, "beyond the years 1 to 9999"),
        ("2025-09-31", ValueError, "departure '2025-09-31': day 31 is outside 1..30 for 2025-09"),
        ("2024-02-30T00:00Z", ValueError, "day 30 is outside 1..29 for 2024-02"),
        ("2025-00-10", ValueError, "month 0 is outside 1..12"),
        ("2025-09-22T25:00", ValueError, "the time of day is outside"),
        ("22/09/2025", ValueError, "must be an ISO 8601 date"),
        (20250922, TypeError, "numpy.datetime64 or an astropy Time"),
    ])
    def test_dates_refused_with_the_reason(self, value, error, words):
        with pytest.raises(error, match=words):
            with_shadow(value)


def test_astropy_is_never_imported_by_the_package():
    code = ("import sys, quorvel as qv; qv.Transfer(qv.Orbit.circular(radius_km=7000), "
            "qv.Orbit.geostationary(), qv.Spacecraft(1000, 0.5, 3000), eclipses='conical', "
            "departure='2025-09-22'); print('astropy' in sys.modules)")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                         check=True).stdout
    assert out.strip() == "False"


class TestAstropy:
    @pytest.fixture(autouse=True)
    def units(self):
        self.u = pytest.importorskip("astropy.units")
        self.time = pytest.importorskip("astropy.time")

    def test_quantities_in_any_unit_of_their_kind(self):
        u = self.u
        assert qv.Orbit.circular(altitude_km=622 * u.km) == qv.Orbit.circular(altitude_km=622)
        assert qv.Orbit.circular(radius_km=7e6 * u.m).sma == pytest.approx(7e6, rel=1e-15)
        o = qv.Orbit.keplerian(sma_km=24000 * u.km, ecc=0.3 * u.one,
                               inclination_deg=0.5 * u.rad, raan_deg=75 * u.deg)
        assert o.inc == pytest.approx(0.5, rel=1e-15)
        assert o.raan_deg == pytest.approx(75.0, rel=1e-15)
        assert qv.Orbit(sma=42164 * u.km, inc=10 * u.deg).inclination_deg == pytest.approx(10.0)
        sc = qv.Spacecraft(1.5 * u.t, thrust_n=250 * u.mN, isp_s=0.5 * u.h,
                           dry_mass_kg=300000 * u.g)
        assert (sc.mass_kg, sc.thrust_n, sc.isp_s, sc.dry_mass_kg) == pytest.approx(
            (1500.0, 0.25, 1800.0, 300.0), rel=1e-15)
        body = qv.Body(398600.4418 * u.km ** 3 / u.s ** 2, 6378.137 * u.km)
        assert body.mu == pytest.approx(qv.EARTH_MU, rel=1e-15)
        assert body.radius == pytest.approx(qv.EARTH_RADIUS, rel=1e-15)
        e = qv.Orbit.elliptic(perigee_altitude_km=250 * u.km, apogee_altitude_km=35786 * u.km)
        assert e == qv.Orbit.elliptic(perigee_altitude_km=250, apogee_altitude_km=35786)

    @pytest.mark.parametrize("make,words", [
        (lambda u: qv.Spacecraft(1000 * u.m, 0.5, 3000), "mass_kg must be a mass"),
        (lambda u: qv.Spacecraft(1000, 0.5 * u.kg, 3000), "thrust_n must be a force"),
        (lambda u: qv.Orbit.circular(altitude_km=1 * u.s), "altitude_km must be a length"),
        (lambda u: qv.Orbit.keplerian(sma_km=7000, inclination_deg=3 * u.km),
         "inclination_deg must be an angle"),
    ])
    def test_a_quantity_of_another_kind_is_refused(self, make, words):
        with pytest.raises(ValueError, match=words):
            make(self.u)

    def test_an_array_is_not_one_value(self):
        with pytest.raises(TypeError, match="one value"):
            qv.Spacecraft([1000, 2000] * self.u.kg, 0.5, 3000)

    def test_times_as_dates(self):
        Time = self.time.Time
        t = with_shadow(Time("2025-09-22T06:30:00", scale="utc"))
        assert t.departure == dt.datetime(2025, 9, 22, 6, 30)
        # another time scale: converted to UTC (TT is 69.184 s ahead in 2025)
        tt = with_shadow(Time("2025-09-22T06:31:09.184", scale="tt"))
        assert abs((tt.departure - dt.datetime(2025, 9, 22, 6, 30)).total_seconds()) < 1e-3
        with pytest.raises(TypeError, match="one date"):
            with_shadow(Time(["2025-09-22", "2025-09-23"]))

    def test_sweep_grid_values_with_units(self):
        from quorvel._sweep_grid import build_grid
        u = self.u
        grid = build_grid(qv.Transfer(LEO, GEO, SC), {"thrust_n": [500, 1000] * u.mN,
                                                      "initial_altitude_km": 600 * u.km})
        assert [p.values for p in sorted(grid.points, key=lambda p: p.id)] == [
            (0.5, 600.0), (1.0, 600.0)]
        with pytest.raises(ValueError, match="must be a force"):
            build_grid(qv.Transfer(LEO, GEO, SC), {"thrust_n": [1, 2] * u.kg})
