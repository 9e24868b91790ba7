"""The expected texts of angles in dimension text, written by Python's own formatting (decimal's
exact value rounded half away from zero for the decimals, "%d" and "%02d" for whole degrees and minutes, math.trunc for the parts).

usage: dim_text_angle_cases.py OUT. Writes one tab-separated row per case:

  mode  accuracy  flags  radians  text

mode: 0 decimal degrees, 1 degrees and minutes, 2 degrees, minutes and seconds, 3 centesimal
degrees, 4 radians. accuracy: the angle accuracy code (0, 129, 130, 132, 136, 144, 160). flags:
L leading zero, T trailing zeros ("-" for none). radians as float.hex() so that both sides read the
same double. text is ASCII."""

import math
import random
import sys
from decimal import ROUND_HALF_UP, Context, Decimal

DECIMALS = {0: 0, 129: 1, 130: 2, 132: 3, 136: 4, 144: 5, 160: 6, 192: 7, 128: 8}
# The fraction at which a rounded value's whole part moves one further from zero.
THRESHOLDS = {0: 0.5, 129: 0.95, 130: 0.995, 132: 0.9995, 136: 0.99995, 144: 0.999995, 160: 0.9999995,
              192: 0.99999995, 128: 0.999999995}


def fixed(x, n):
    """x written with n decimals, an exact half going away from zero."""
    exact = Context(prec=2000)
    return format(Decimal(x).quantize(Decimal(1).scaleb(-n), rounding=ROUND_HALF_UP, context=exact), "f")


def truncate(x, code):
    t = float(math.trunc(x))
    if abs(x - t) >= THRESHOLDS[code]:
        t += 1.0 if x >= 0 else -1.0
    return t


def trim(s, lz, tz, leading):
    if not tz and "." in s:
        s = s.rstrip("0")
    if not s:
        s = "0"
    if s.endswith("."):
        s = s[:-1]
    if not s:
        s = "0"
    if leading and not lz and len(s) > 1 and s[0] == "0" and "." in s:
        s = s[1:]
    return s


def whole(v, negative, lz):
    """Whole degrees or minutes; a negative angle below one degree keeps its sign."""
    n = int(v)
    s = ("%02d" if lz else "%d") % n
    if negative and n == 0:
        s = "-0"
    return s


def angle(v, mode, code, lz, tz):
    n = DECIMALS[code]
    d = v * 180.0 / math.pi
    if mode == 0:
        return trim(fixed(d, n), lz, tz, True) + "%%d"
    if mode == 3:
        return trim(fixed(d / 0.9, n), lz, tz, True) + "g"
    if mode == 4:
        return trim(fixed(v, n), lz, tz, True) + "r"
    negative = d < 0
    t = float(math.trunc(d))
    further = t - 1 if negative else t + 1
    m = abs(d - t) * 60
    if mode == 1:
        mm = truncate(m, code)
        deg = t
        if mm >= 60:
            mm -= 60
            deg = further
        return whole(deg, negative, lz) + "%%d" + whole(mm, False, lz) + "'"
    m0 = float(math.trunc(m))
    s = (m - m0) * 60
    mm = m0
    if truncate(s, code) >= 60:
        s = abs(s - 60)
        mm = m0 + 1
    deg = t
    if mm >= 60:
        mm -= 60
        deg = further
    return whole(deg, negative, lz) + "%%d" + whole(mm, False, lz) + "'" + trim(fixed(s, n), lz, tz, False) + '"'


def values(rng):
    """Angles the formats meet: random ones, whole and half degrees, and angles a hair below a
    whole minute or second, where the carried minute or degree shows."""
    out = [0.0, math.pi / 4, math.pi / 2, math.pi, -math.pi / 6, 2 * math.pi, 0.5, -0.5]
    for _ in range(10):
        out.append(rng.uniform(-2 * math.pi, 2 * math.pi))
    for deg in (29.7, 29.995, 10.5, 45.25, 359.9999, -0.25, -12.999999):
        out.append(math.radians(deg))
    for _ in range(6):
        d = rng.randint(-90, 359)
        m = rng.randint(0, 59)
        out.append((d + (m + 1 - rng.choice((1e-3, 1e-5, 1e-7))) / 60.0) * math.pi / 180.0)
    return out


def main():
    rng = random.Random(35)
    rows = []
    vs = values(rng)
    for mode in range(5):
        for code in DECIMALS:
            for flags in ("-", "L", "T", "LT"):
                lz, tz = "L" in flags, "T" in flags
                for v in vs:
                    rows.append("%d\t%d\t%s\t%s\t%s" % (mode, code, flags, v.hex(), angle(v, mode, code, lz, tz)))
    with open(sys.argv[1], "w", encoding="ascii") as f:
        f.write("\n".join(rows) + "\n")


if __name__ == "__main__":
    main()
