"""The expected texts of double-unit dimension values: a length in metres shown as metres with
their label over feet and inches, the tolerances and limits beside them, computed with exact
fractions from the definition of the inch (0.0254 m) and written with the value formatter's own
Python rules (dim_text_format_cases.py: single, master_sub).

usage: dim_text_double_unit_cases.py OUT. Writes one tab-separated row per case:

  kind  value  tolerance  lower  secondaryAccuracy  ratio  primaryTexts  secondaryTexts  primaryUnit

kind "V" is the simple text (value), "E" the equal tolerance (value, tolerance), "L" the limits
(upper, lower limit), "S" the stacked tolerances (value, upper, lower). ratio is 1 when the
secondary tolerances are multiplied by the secondary unit ratio (metres per foot), else 0. The
texts of a row are joined by "|", in the order the kind names them. Numbers are written as
float.hex() so that both sides read the same double. primaryUnit is "m" when the primary value
is shown in the model's metres, "mm" when a primary units option shows it in millimetres: the
primary tolerances are then stored in millimetres, so the primary tolerance and limits are the
stored values times the primary unit ratio (metres per millimetre), while the secondary ones do
not change."""

import math
import os
import sys
from fractions import Fraction

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from dim_text_format_cases import Style, master_sub, single  # noqa: E402

INCH = Fraction(254, 10000)  # metres
FOOT = 12 * INCH
PRIMARY_ACCURACY = 130  # two decimals
DECIMAL_STEP = {129: Fraction(1, 10), 130: Fraction(1, 100)}
FRACTION_STEP = {2: Fraction(1, 4), 4: Fraction(1, 8)}


def round_half_up(x, step):
    """|x| to the step, a remainder of half a step or more rounding up; the sign of x."""
    n = abs(x) / step
    k = math.floor(n)
    if n - k >= Fraction(1, 2):
        k += 1
    return (k * step) if x >= 0 else -(k * step)


# Metres per primary unit.
PRIMARY_UNIT = {"m": Fraction(1), "mm": Fraction(1, 1000)}


def primary_text(metres, prefix="", sign=False, unit="m"):
    """The length in the primary unit with two decimals and its label, leading zero."""
    st = Style(PRIMARY_ACCURACY, "LB", 0)
    text = single(st, float(Fraction(metres) / PRIMARY_UNIT[unit]), True, unit, False, "")[0]
    if sign and metres > 0:
        text = "+" + text
    return prefix + text


def secondary_text(metres, accuracy, prefix="", sign=False):
    """Feet and inches: the inches rounded to the accuracy; a round-up that reaches the next foot
    shows that foot with no inches."""
    inches = Fraction(metres) / INCH
    step = DECIMAL_STEP.get(accuracy) or FRACTION_STEP[accuracy]
    feet = math.trunc(inches / 12)
    rounded_feet = math.trunc(round_half_up(inches, step) / 12)
    rest = inches - 12 * feet if rounded_feet == feet else Fraction(0)
    st = Style(accuracy, "LZB", 0)
    text = master_sub(st, float(rounded_feet), float(rest), False, "'", "\"", "-")[0]
    if sign and metres > 0:
        text = "+" + text
    return prefix + text


def secondary_tolerance(stored, ratio):
    """The length a secondary tolerance part formats: the stored value, or that many feet."""
    return Fraction(stored) * FOOT if ratio else Fraction(stored)


VALUES = [1.0, 1.2345, 0.3048, 2.5, 0.05, 10.0, 0.9144, 3.7]
SECONDARY = [129, 4]
# (value, upper, lower)
TOLERANCES = [(2.5, 0.01, 0.02), (1.2345, 0.05, 0.006), (0.3048, 0.1, 0.1)]
# The same kinds with the primary value in millimetres; the tolerances stored in millimetres.
MM_TOLERANCES = [(2.5, 5.0, 2.0), (1.2345, 0.5, 0.25)]


def tolerance_rows(acc, ratio, v, up, low, unit):
    r = PRIMARY_UNIT[unit]
    tp, lp = Fraction(up) * r, Fraction(low) * r
    end = [unit]
    yield ["E", v.hex(), up.hex(), low.hex(), str(acc), str(ratio),
           primary_text(v, unit=unit) + "|" + primary_text(tp, "%%p", unit=unit),
           secondary_text(v, acc) + "|" + secondary_text(secondary_tolerance(up, ratio), acc, "%%p")] + end
    su = Fraction(v) + secondary_tolerance(up, ratio)
    sl = Fraction(v) - secondary_tolerance(low, ratio)
    yield ["L", v.hex(), up.hex(), low.hex(), str(acc), str(ratio),
           primary_text(Fraction(v) + tp, unit=unit) + "|" + primary_text(Fraction(v) - lp, unit=unit),
           secondary_text(su, acc) + "|" + secondary_text(sl, acc)] + end
    yield ["S", v.hex(), up.hex(), low.hex(), str(acc), str(ratio),
           "|".join([primary_text(v, unit=unit), primary_text(tp, sign=True, unit=unit),
                     primary_text(-lp, unit=unit)]),
           "|".join([secondary_text(v, acc), secondary_text(secondary_tolerance(up, ratio), acc, sign=True),
                     secondary_text(-secondary_tolerance(low, ratio), acc)])] + end


def rows():
    for acc in SECONDARY:
        for v in VALUES:
            yield ["V", v.hex(), (0.0).hex(), (0.0).hex(), str(acc), "0",
                   primary_text(v), secondary_text(v, acc), "m"]
        for ratio in (0, 1):
            for v, up, low in TOLERANCES:
                yield from tolerance_rows(acc, ratio, v, up, low, "m")
            for v, up, low in MM_TOLERANCES:
                yield from tolerance_rows(acc, ratio, v, up, low, "mm")


def check_anchors():
    """What a user reads off the drawing, so that the oracle itself cannot drift."""
    assert primary_text(1.2345) == "1.23m", primary_text(1.2345)
    assert secondary_text(0.3048, 129) == "1'-0\"", secondary_text(0.3048, 129)
    assert secondary_text(1.0, 129) == "3'-3.4\"", secondary_text(1.0, 129)
    assert secondary_text(1.0, 4) == "3'-3 3/8 \"", secondary_text(1.0, 4)
    assert secondary_text(0.05, 129) == "2\"", secondary_text(0.05, 129)
    assert primary_text(Fraction(2.5) + 5 * PRIMARY_UNIT["mm"], unit="mm") == "2505mm"


def main():
    check_anchors()
    text = "".join("\t".join(row) + "\n" for row in rows())
    with open(sys.argv[1], "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
