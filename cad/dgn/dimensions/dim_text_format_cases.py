"""The expected texts of the dimension value formatter, written by Python's own formatting
(decimal's exact value rounded half away from zero for "%.*f", "%0.*E", format(n, ",") for the
groups, fractions.Fraction for the reduction).

usage: dim_text_format_cases.py OUT. Writes one tab-separated row per case:

  routine  value  value2  grouping  label  subOnly  masterLabel  subLabel  separator  accuracy
  flags  thousandsMode  main  numerator  denominator  trailing

routine "S" is the single-unit form (value, grouping, label, subOnly, masterLabel), "M" the
master-sub form (value = whole, value2 = remainder, grouping, masterLabel, subLabel, separator).
Numbers are written as float.hex() so that both sides read the same double. flags holds one letter
a setting: K keep the denominator, L leading zero, T trailing zeros, M show a zero master part,
Z show a zero sub part, C decimal comma, S stacked fraction, B blank before a label. Strings are
UTF-8 and hold no tab or line break."""

import math
import sys
from decimal import ROUND_HALF_UP, Context, Decimal
from fractions import Fraction

DECIMALS = {129: 1, 130: 2, 132: 3, 136: 4, 144: 5, 160: 6, 192: 7, 128: 8}
FRACTIONS = {1: 2, 2: 4, 4: 8, 8: 16, 16: 32, 32: 64}
# The fraction of a unit at which a value's whole part moves one further from zero.
THRESHOLDS = {0: 0.5, 1: 0.75, 2: 0.875, 4: 0.9375, 8: 0.96875, 16: 0.984375, 32: 0.9921875,
              129: 0.95, 130: 0.995, 132: 0.9995, 136: 0.99995, 144: 0.999995, 160: 0.9999995,
              192: 0.99999995, 128: 0.999999995}


def scientific(code):
    return 64 <= code <= 71


def fixed(x, n):
    """x written with n decimals, an exact half going away from zero (Decimal holds the double's
    exact value; its ROUND_HALF_UP is away from zero)."""
    exact = Context(prec=2000)
    return format(Decimal(x).quantize(Decimal(1).scaleb(-n), rounding=ROUND_HALF_UP, context=exact), "f")


def truncate(x, code):
    t = float(math.trunc(x))
    if code in THRESHOLDS and abs(x - t) >= THRESHOLDS[code]:
        t += 1.0 if x >= 0 else -1.0
    return t


class Style:
    def __init__(self, accuracy, flags, thousands):
        self.accuracy = accuracy
        self.keep = "K" in flags
        self.lz = "L" in flags
        self.tz = "T" in flags
        self.zero_master = "M" in flags
        self.zero_sub = "Z" in flags
        self.comma = "C" in flags
        self.stack = "S" in flags
        self.blank = "B" in flags
        self.thousands = thousands


def grouped(text, st, grouping):
    """The sign stays in front of the groups (a "-" is no digit)."""
    if not grouping or st.thousands == 0:
        return text
    sign = "-" if text.startswith("-") else ""
    digits = text[len(sign):]
    if not digits:
        return text
    sep = " " if st.thousands == 1 else ("." if st.comma else ",")
    return sign + format(int(digits), ",").replace(",", sep)


def decimal_sep(st, grouping):
    return "," if grouping and st.comma else "."


def whole_text(x, st):
    p = truncate(x, st.accuracy)
    if abs(p) > 1e-10:
        return fixed(p, 0)
    if st.lz:
        return "-0" if x < 0 else "0"
    return "-" if x < 0 else ""


def carried(x, code):
    """The whole part moved up, so the part below it shows as zero."""
    return truncate(x, code) != float(math.trunc(x))


def digits_of(x, st):
    n = DECIMALS[st.accuracy]
    if carried(x, st.accuracy):
        d = "0" * n
    else:
        d = fixed(abs(x - math.trunc(x)), n)[2:]
    return d if st.tz else d.rstrip("0")


def fraction_of(x, st):
    """(n, d) of the part below the whole number; n = 0 when there is none."""
    if st.accuracy not in FRACTIONS or carried(x, st.accuracy):
        return 0, 2
    den = FRACTIONS[st.accuracy]
    scaled = abs(x - math.trunc(x)) * den
    n = math.floor(scaled)
    if scaled - n > 0.5:
        n += 1
    if n == den or n == 0:
        return 0, 2
    if st.keep:
        return n, den
    f = Fraction(n, den)
    return f.numerator, f.denominator


def sci_text(x, st, grouping):
    s = "%0.*E" % (st.accuracy - 64 + 1, x)
    return s.replace(".", ",", 1) if grouping and st.comma else s


def single(st, x, grouping, label, sub_only, master_label):
    out = ["", "", "", ""]
    if not math.isfinite(x):
        return out
    head = "0" + master_label + " " if sub_only and st.zero_master else ""
    code = st.accuracy
    if code == 0:
        main = grouped(fixed(x, 0), st, grouping) + label
    elif code in DECIMALS:
        main = grouped(whole_text(x, st), st, grouping)
        d = digits_of(x, st)
        if d:
            main += decimal_sep(st, grouping) + d
        if main == "":
            main = "0"
        elif main == "-":
            main = "-0"
        main += label
    elif scientific(code):
        main = sci_text(x, st, grouping) + label
    else:
        main = whole_text(x, st)
        n, d = fraction_of(x, st)
        if st.stack and n:
            out[1], out[2] = str(n), str(d)
            out[3] = label
        elif st.stack:
            main = {"-": "-0", "": "0"}.get(main, main) + label
        else:
            if main == "-":
                main = "-%d/%d" % (n, d) if n else "-0"
            elif main:
                main += " %d/%d" % (n, d) if n else ""
            else:
                main = "%d/%d" % (n, d) if n else "0"
            if label:
                main += (" " if st.blank and n else "") + label
    out[0] = head + main
    return out


def master_sub(st, whole, rest, grouping, master_label, sub_label, separator):
    if not (math.isfinite(whole) and math.isfinite(rest)):
        return ["", "", "", ""]
    if abs(whole) <= 1e-10 and not st.zero_master:
        return single(st, rest, False, sub_label, False, "")
    out = ["", "", "", ""]
    if abs(whole) <= 1e-10:
        main = "-0" if rest < 0 else "0"
    else:
        main = grouped(fixed(whole, 0), st, grouping)
    main += master_label + separator
    b = abs(rest)
    code = st.accuracy
    r = truncate(b, code)
    f = b - math.floor(b)

    def lead(zero):
        if r != 0:
            return fixed(r, 0)
        if zero and st.zero_sub:
            return "0"
        return "0" if st.lz else ""

    if code == 0 or code in DECIMALS or scientific(code):
        if code == 0:
            s = fixed(b, 0)
        elif scientific(code):
            s = sci_text(b, st, grouping)
        else:
            d = digits_of(b, st)
            s = lead(not d.strip("0"))
            if d:
                s += decimal_sep(st, grouping) + d
        if s:
            main += s + sub_label
        out[0] = main
        return out
    s = lead(b == 0)
    n, d = fraction_of(b, st)
    if st.stack and n:
        out[1], out[2], out[3] = str(n), str(d), sub_label
        if not s and st.zero_sub:
            s = "0"
        main += s
    elif st.stack:
        if not s and st.zero_sub:
            s = "0"
        if s:
            main += s + sub_label
    else:
        if s and n:
            s += " %d/%d" % (n, d)
        elif not s and n:
            s = ("0 %d/%d" if st.zero_sub else "%d/%d") % (n, d)
        elif not s and st.zero_sub:
            s = "0"
        if s:
            main += s
            if sub_label:
                main += (" " if st.blank and n else "") + sub_label
    out[0] = main
    return out


# (value, accuracy, flags, thousands, grouping, label, subOnly, masterLabel)
PI = 3.14159265358979
SINGLE = [
    (12.3456, 130, "L", 0, False, "", False, ""),
    (0.5, 130, "", 0, False, "", False, ""),
    (0.0, 130, "", 0, False, "", False, ""),
    (0.0, 130, "LT", 0, False, "", False, ""),
    (0.0, 130, "T", 0, False, "", False, ""),
    (1.999, 130, "L", 0, False, "", False, ""),
    (0.995, 130, "L", 0, False, "", False, ""),
    (-0.995, 130, "", 0, False, "", False, ""),
    (0.95, 129, "L", 0, False, "", False, ""),
    (0.994, 130, "L", 0, False, "", False, ""),
    (-0.5, 130, "", 0, False, "", False, ""),
    (-0.5, 130, "L", 0, False, "", False, ""),
    (-0.001, 130, "", 0, False, "", False, ""),
    (-0.001, 130, "L", 0, False, "", False, ""),
    (12.3, 136, "LT", 0, False, "", False, ""),
    (12.3, 136, "L", 0, False, "", False, ""),
    (1234567.5, 129, "LC", 2, True, "", False, ""),
    (1234567.5, 129, "L", 2, True, "", False, ""),
    (1234567.5, 129, "L", 1, True, "", False, ""),
    (1234567.5, 129, "LC", 1, True, "", False, ""),
    (1234567.5, 129, "LC", 0, True, "", False, ""),
    (1234567.5, 129, "LC", 2, False, "", False, ""),
    (-1234.5, 129, "L", 2, True, "", False, ""),
    (-123.25, 130, "L", 2, True, "", False, ""),
    (-123456.0, 0, "", 2, True, "", False, ""),
    (999.96, 129, "L", 2, True, "", False, ""),
    (1234567.0, 0, "C", 2, True, "m", False, ""),
    (2.5, 0, "", 0, False, "", False, ""),
    (3.5, 0, "", 0, False, "", False, ""),
    (-2.5, 0, "", 0, False, "", False, ""),
    (0.125, 130, "L", 0, False, "", False, ""),
    (-1.03125, 136, "L", 0, False, "", False, ""),
    (0.001953125, 128, "L", 0, False, "", False, ""),
    (-0.3, 0, "", 0, False, "", False, ""),
    (12.5, 129, "L", 0, False, "mm", False, ""),
    (3.5, 2, "L", 0, False, "", False, ""),
    (3.5, 2, "LK", 0, False, "", False, ""),
    (3.25, 1, "L", 0, False, "", False, ""),
    (3.75, 1, "L", 0, False, "", False, ""),
    (3.875, 2, "L", 0, False, "", False, ""),
    (3.8, 2, "L", 0, False, "", False, ""),
    (3.5, 2, "LB", 0, False, "in", False, ""),
    (3.5, 2, "L", 0, False, "in", False, ""),
    (3.0, 2, "LB", 0, False, "in", False, ""),
    (3.5, 2, "LS", 0, False, "\u2033", False, ""),
    (3.0, 2, "LS", 0, False, "in", False, ""),
    (0.0, 2, "S", 0, False, "", False, ""),
    (-0.25, 2, "S", 0, False, "", False, ""),
    (-0.0001, 4, "S", 0, False, "", False, ""),
    (0.5, 2, "", 0, False, "", False, ""),
    (-0.5, 2, "", 0, False, "", False, ""),
    (0.5, 2, "L", 0, False, "", False, ""),
    (-0.5, 2, "L", 0, False, "", False, ""),
    (0.0, 2, "", 0, False, "", False, ""),
    (-0.01, 2, "", 0, False, "", False, ""),
    (0.015625, 32, "", 0, False, "", False, ""),
    (0.015625, 16, "", 0, False, "", False, ""),
    (5.375, 32, "L", 0, False, "", False, ""),
    (5.375, 32, "LK", 0, False, "", False, ""),
    (7.9, 8, "LS", 0, False, "", False, ""),
    (1234.5, 2, "LC", 2, True, "", False, ""),
    (6.5, 129, "LM", 0, False, "\"", True, "'"),
    (6.5, 129, "L", 0, False, "\"", True, "'"),
    (6.5, 2, "LMB", 0, False, "\"", True, "'"),
    (6.5, 2, "LMS", 0, False, "\"", True, "'"),
    (1234.5, 65, "", 0, False, "", False, ""),
    (1234.5, 65, "C", 0, True, "", False, ""),
    (1234.5, 65, "C", 0, False, "mm", False, ""),
    (-0.000123456, 71, "", 0, False, "", False, ""),
    (0.0, 64, "", 0, False, "", False, ""),
    (1e300, 66, "", 2, True, "", False, ""),
    (5e-324, 70, "", 0, False, "", False, ""),
    (1e300, 0, "", 2, True, "", False, ""),
    (-1e300, 130, "L", 1, True, "", False, ""),
    (1e300, 2, "L", 0, False, "", False, ""),
    (5e-324, 130, "", 0, False, "", False, ""),
    (0.0, 130, "M", 0, False, "mm", True, "m"),
]
SINGLE += [(PI, code, "L", 0, False, "", False, "") for code in sorted(DECIMALS)]
SINGLE += [(-PI * 1000, code, "L", 0, False, "", False, "") for code in range(64, 72)]
SINGLE += [(PI + 10, code, "LK", 0, False, "", False, "") for code in sorted(FRACTIONS)]
SINGLE += [(2.9999, code, "L", 0, False, "", False, "") for code in sorted(THRESHOLDS)]
# Codes outside every range: a whole number, as a fraction code without a fraction.
OTHER = [-2147483648, -1, 3, 5, 63, 72, 127, 131, 193, 256, 2147483647]
SINGLE += [(3.7, code, "LB", 0, False, "in", False, "") for code in OTHER]
SINGLE += [(-0.7, code, "S", 0, False, "", False, "") for code in OTHER]

# (whole, remainder, accuracy, flags, thousands, grouping, masterLabel, subLabel, separator)
MASTER = [
    (0.0, 6.25, 130, "L", 0, False, "'", "\"", " "),
    (0.0, 6.25, 130, "LC", 2, True, "'", "\"", " "),
    (3.0, 6.25, 130, "L", 0, False, "'", "\"", "-"),
    (3.0, 0.0, 130, "", 0, False, "'", "\"", "-"),
    (3.0, 0.0, 130, "Z", 0, False, "'", "\"", "-"),
    (3.0, 0.0, 130, "L", 0, False, "'", "\"", "-"),
    (3.0, 0.0, 130, "T", 0, False, "'", "\"", "-"),
    (3.0, 0.25, 130, "", 0, False, "'", "\"", "-"),
    (3.0, 11.999, 130, "L", 0, False, "'", "\"", "-"),
    (3.0, 0.995, 130, "L", 0, False, "'", "\"", "-"),
    (3.0, 0.04, 129, "Z", 0, False, "'", "\"", "-"),
    (3.0, 0.04, 129, "", 0, False, "'", "\"", "-"),
    (3.0, 0.04, 129, "ZT", 0, False, "'", "\"", "-"),
    (3.0, 2.25, 129, "L", 0, False, "'", "\"", "-"),
    (0.0, -6.0, 130, "LM", 0, False, "'", "\"", "-"),
    (0.0, 6.0, 130, "LM", 0, False, "'", "\"", "-"),
    (-3.0, -6.5, 129, "L", 0, False, "'", "\"", "-"),
    (1234.0, 6.5, 129, "LC", 2, True, "m", "cm", " "),
    (1234.0, 6.5, 129, "L", 1, True, "m", "cm", " "),
    (1234.0, 6.5, 129, "LC", 2, False, "m", "cm", " "),
    (3.0, 6.5, 2, "LB", 0, False, "'", "\"", "-"),
    (3.0, 6.5, 2, "L", 0, False, "'", "\"", "-"),
    (3.0, 6.5, 2, "LS", 0, False, "'", "\"", "-"),
    (3.0, 0.5, 2, "S", 0, False, "'", "\"", "-"),
    (3.0, 0.5, 2, "SZ", 0, False, "'", "\"", "-"),
    (3.0, 0.0, 2, "SZ", 0, False, "'", "\"", "-"),
    (3.0, 0.0, 2, "S", 0, False, "'", "\"", "-"),
    (3.0, 0.0, 2, "SL", 0, False, "'", "\"", "-"),
    (3.0, 0.5, 2, "Z", 0, False, "'", "\"", "-"),
    (3.0, 0.5, 2, "B", 0, False, "'", "\"", "-"),
    (3.0, 0.0, 2, "Z", 0, False, "'", "\"", "-"),
    (3.0, 0.0, 2, "", 0, False, "'", "\"", "-"),
    (3.0, 0.0, 2, "L", 0, False, "'", "\"", "-"),
    (3.0, 11.9, 2, "LK", 0, False, "'", "\"", "-"),
    (3.0, 11.875, 2, "L", 0, False, "'", "\"", "-"),
    (3.0, 6.5, 0, "", 0, False, "'", "\"", "-"),
    (3.0, 7.5, 0, "", 0, False, "'", "\"", "-"),
    (3.0, 6.5, 66, "", 0, False, "'", "\"", "-"),
    (3.0, 6.5, 66, "C", 0, True, "'", "\"", "-"),
    (1e300, 6.5, 130, "L", 2, True, "'", "\"", "-"),
    (-1e300, -1e300, 2, "L", 0, False, "'", "\"", "-"),
    (0.0, 0.0, 130, "", 0, False, "", "", "-"),
    (5.0, 6.7, 0, "", 0, False, "", "", "-"),
    (5.0, 6.7, 130, "L", 0, False, "", "", "-"),
]
MASTER += [(3.0, 6.7, code, "LB", 0, False, "'", "\"", "-") for code in OTHER]


def rows():
    for x, code, flags, th, grouping, label, sub_only, master_label in SINGLE:
        st = Style(code, flags, th)
        got = single(st, x, grouping, label, sub_only, master_label)
        yield ["S", x.hex(), (0.0).hex(), str(int(grouping)), label, str(int(sub_only)), master_label, "", "",
               str(code), flags, str(th)] + got
    for whole, rest, code, flags, th, grouping, master_label, sub_label, sep in MASTER:
        st = Style(code, flags, th)
        got = master_sub(st, whole, rest, grouping, master_label, sub_label, sep)
        yield ["M", whole.hex(), rest.hex(), str(int(grouping)), "", "0", master_label, sub_label, sep,
               str(code), flags, str(th)] + got


def check_anchors():
    """The texts a user reads off a drawing, so that the oracle itself cannot drift."""
    def one(x, code, flags, th=0, grouping=False):
        return single(Style(code, flags, th), x, grouping, "", False, "")[0]
    assert one(12.3456, 130, "L") == "12.35"
    assert one(0.5, 130, "") == ".5"
    assert one(0.0, 130, "") == "0"
    assert one(1.999, 130, "L") == "2"
    assert one(1234567.5, 129, "LC", 2, True) == "1.234.567,5"
    assert one(3.5, 2, "L") == "3 1/2"
    assert one(3.5, 2, "LK") == "3 2/4"
    assert one(3.25, 1, "L") == "3"
    assert one(1234.5, 65, "") == "1.23E+03"
    st = Style(130, "", 0)
    assert master_sub(st, 3.0, 0.0, False, "'", "\"", "-")[0] == "3'-"
    assert master_sub(st, 0.0, 6.25, True, "'", "\"", "-")[0] == "6.25\""
    # Halves away from zero, as stored drawings show them.
    assert one(2.5, 0, "") == "3" and one(-2.5, 0, "") == "-3" and one(0.125, 130, "L") == "0.13"
    # A sub part whose digits round away is a zero sub part, shown when zero sub parts are.
    assert master_sub(Style(129, "Z", 0), 3.0, 0.04, False, "'", "\"", "-")[0] == "3'-0\""


def main():
    check_anchors()
    text = "".join("\t".join(row) + "\n" for row in rows())
    assert all("\t" not in s and "\n" not in s for row in rows() for s in row)
    with open(sys.argv[1], "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
