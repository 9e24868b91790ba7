#include "dimensions/dim_text_format.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <system_error>

#include "dimensions/dim_text_measurer.h"

namespace dgn::dimtext {

namespace {

constexpr double kZero = 1e-10;

using Text = std::u16string;

std::u16string_view view(const OdString& s) { return {s.c_str(), static_cast<size_t>(s.getLength())}; }
OdString toOdString(const Text& s) { return OdString(s.data(), static_cast<int>(s.size())); }

void appendAscii(Text& out, std::string_view ascii) {
    for (const char c : ascii) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

// Every caller passes a finite value: the largest double has 309 digits before the point, and
// the precision is at most 8 (fixed) or 9 (scientific).
constexpr size_t kNumberChars = 400;

Text fixedText(double value, int decimals) {
    Text out;
    appendAscii(out, fixedDecimals(value, decimals));
    return out;
}

// "%0.*E" without the locale: the exponent is written with its sign and at least two digits.
Text scientificText(double value, int precision, bool decimalComma) {
    char buffer[kNumberChars];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, precision);
    Text out;
    if (r.ec != std::errc()) return out;
    bool pointSeen = false;
    for (const char* p = buffer; p != r.ptr; ++p) {
        char c = *p;
        if (c == 'e') c = 'E';
        if (c == '.' && decimalComma && !pointSeen) c = ',';
        if (*p == '.') pointSeen = true;
        out.push_back(static_cast<char16_t>(c));
    }
    return out;
}

Text integerText(int n) {
    char buffer[16];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, n);
    Text out;
    appendAscii(out, std::string_view(buffer, static_cast<size_t>(r.ptr - buffer)));
    return out;
}

// The settings of the part that shape a number, and the separators they choose.
struct Style {
    Style(const OdDgDimTextPart& part, bool grouping)
        : accuracy(part.accuracy),
          keepDenominator(part.keepDenominator),
          leadingZero(part.leadingZero),
          trailingZeros(part.trailingZeros),
          showZeroSub(part.showZeroSub),
          fractionAsStack(part.fractionAsStack),
          blankBeforeLabel(part.blankBeforeLabel),
          group(grouping && part.thousandsMode != 0),
          thousandsSeparator(part.thousandsMode == 1 ? u' ' : (part.decimalComma ? u'.' : u',')),
          decimalSeparator(grouping && part.decimalComma ? u',' : u'.'),
          scientificComma(grouping && part.decimalComma) {}

    OdInt32 accuracy;
    bool keepDenominator;
    bool leadingZero;
    bool trailingZeros;
    bool showZeroSub;
    bool fractionAsStack;
    bool blankBeforeLabel;
    bool group;
    char16_t thousandsSeparator;
    char16_t decimalSeparator;
    bool scientificComma;
};

// Groups of three digits from the right, the separator before each but the leftmost. A leading
// "-" stays in front of the first group: counted as a digit it made "-,123".
Text grouped(const Text& number, const Style& style) {
    if (!style.group) return number;
    const size_t signChars = (!number.empty() && number[0] == u'-') ? 1 : 0;
    const size_t digits = number.size() - signChars;
    Text out = number.substr(0, signChars);
    for (size_t i = 0; i < digits; ++i) {
        if (i > 0 && (digits - i) % 3 == 0) out.push_back(style.thousandsSeparator);
        out.push_back(number[signChars + i]);
    }
    return out;
}

// A number split at its whole part as the accuracy shows it.
struct Split {
    double whole;     // truncated toward zero, moved one further out at the code's threshold
    double fraction;  // |value - value truncated toward zero|
    bool carried;     // the whole part moved: the part below it shows as zero
};

Split split(double value, OdInt32 accuracy) {
    const double t = std::trunc(value);
    const double p = truncateForAccuracy(value, accuracy);
    return {p, std::fabs(value - t), p != t};
}

// The whole part: "%.0f" of it, or for a zero whole part "0" ("-0") with a leading zero, else
// nothing ("-").
Text wholeText(double value, const Split& s, const Style& style) {
    if (s.whole > kZero || s.whole < -kZero) return fixedText(s.whole, 0);
    Text out;
    if (value < 0) out.push_back(u'-');
    if (style.leadingZero) out.push_back(u'0');
    return out;
}

// The digits after the decimal separator, without trailing zeros unless the style keeps them.
// At the threshold the value rounds up and the whole part has moved, so every digit is 0 (the
// digits of the fraction itself, "%.2f" of 0.995 being "0.99", would show 0.995 as 1.99).
Text decimalDigitsText(const Split& s, const Style& style) {
    const int n = decimalDigits(style.accuracy);
    Text digits;
    if (s.carried) {
        digits.assign(static_cast<size_t>(n), u'0');
    } else {
        const Text written = fixedText(s.fraction, n);  // "0.dd" or "1.dd"
        if (written.size() > 2) digits = written.substr(2);
    }
    if (!style.trailingZeros) {
        while (!digits.empty() && digits.back() == u'0') digits.pop_back();
    }
    return digits;
}

struct Fraction {
    int numerator = 0;  // 0: no fraction
    int denominator = 2;
};

// The fraction below the whole part in steps of the code's denominator, an exact half step
// rounding down; none when the whole part has moved up or for codes without a fraction.
Fraction fractionOf(const Split& s, const Style& style) {
    Fraction f;
    if (!isFractionAccuracy(style.accuracy) || s.carried) return f;
    const int denominator = 2 * style.accuracy;
    const double scaled = s.fraction * denominator;
    int n = static_cast<int>(std::floor(scaled));
    if (scaled - n > 0.5) ++n;
    if (n <= 0 || n >= denominator) return f;
    f.numerator = n;
    f.denominator = denominator;
    if (!style.keepDenominator) {
        while (f.numerator % 2 == 0) {
            f.numerator /= 2;
            f.denominator /= 2;
        }
    }
    return f;
}

Text fractionText(const Fraction& f) { return integerText(f.numerator) + u'/' + integerText(f.denominator); }

struct Strings {
    Text main, numerator, denominator, trailing;
};

void store(OdDgDimTextPart& part, const Strings& s) {
    part.mainString = toOdString(s.main);
    part.numeratorString = toOdString(s.numerator);
    part.denominatorString = toOdString(s.denominator);
    part.trailingString = toOdString(s.trailing);
}

Strings single(const OdDgDimTextPart& part, double value, bool grouping, std::u16string_view label, bool subOnly,
               std::u16string_view masterLabel) {
    Strings out;
    // Not a number to show: nothing is written, so nothing is drawn.
    if (!std::isfinite(value)) return out;
    const Style style(part, grouping);
    const OdInt32 accuracy = style.accuracy;
    Text& main = out.main;
    if (accuracy == 0) {
        main = grouped(fixedText(value, 0), style);
        main += label;
    } else if (isDecimalAccuracy(accuracy)) {
        const Split s = split(value, accuracy);
        main = grouped(wholeText(value, s, style), style);
        const Text digits = decimalDigitsText(s, style);
        if (!digits.empty()) main += style.decimalSeparator + digits;
        // A negative value that shows as zero without a leading zero would be a lone "-".
        if (main.empty()) {
            main = u"0";
        } else if (main == u"-") {
            main = u"-0";
        }
        main += label;
    } else if (isScientificAccuracy(accuracy)) {
        main = scientificText(value, accuracy - 64 + 1, style.scientificComma);
        main += label;
    } else {
        const Split s = split(value, accuracy);
        main = wholeText(value, s, style);
        const Fraction f = fractionOf(s, style);
        if (style.fractionAsStack && f.numerator != 0) {
            out.numerator = integerText(f.numerator);
            out.denominator = integerText(f.denominator);
            out.trailing = label;
        } else if (style.fractionAsStack) {
            if (main.empty()) {
                main = u"0";
            } else if (main == u"-") {
                main = u"-0";
            }
            main += label;
        } else {
            if (main == u"-") {
                main += f.numerator != 0 ? fractionText(f) : Text(u"0");
            } else if (!main.empty()) {
                if (f.numerator != 0) main += u' ' + fractionText(f);
            } else {
                main = f.numerator != 0 ? fractionText(f) : Text(u"0");
            }
            if (!label.empty()) {
                if (style.blankBeforeLabel && f.numerator != 0) main += u' ';
                main += label;
            }
        }
    }
    if (subOnly && part.showZeroMaster) {
        Text head = u"0";
        head += masterLabel;
        head += u' ';
        main = head + main;
    }
    return out;
}

Strings masterSub(const OdDgDimTextPart& part, double whole, double remainder, bool grouping,
                  std::u16string_view masterLabel, std::u16string_view subLabel, std::u16string_view separator) {
    if (!std::isfinite(whole) || !std::isfinite(remainder)) return {};
    const bool zeroWhole = std::fabs(whole) <= kZero;
    if (zeroWhole && !part.showZeroMaster) return single(part, remainder, false, subLabel, false, {});
    Strings out;
    const Style style(part, grouping);
    const OdInt32 accuracy = style.accuracy;
    Text& main = out.main;
    if (zeroWhole) {
        main = remainder < 0 ? u"-0" : u"0";
    } else {
        main = grouped(fixedText(whole, 0), style);
    }
    main += masterLabel;
    main += separator;

    const double b = std::fabs(remainder);
    const Split s = split(b, accuracy);
    // The sub part's whole number: written when not zero; a zero one as "0" when the whole sub
    // part is zero and shown, or with a leading zero; else nothing.
    auto lead = [&](bool zero) -> Text {
        if (s.whole != 0) return fixedText(s.whole, 0);
        if (zero && style.showZeroSub) return u"0";
        return style.leadingZero ? u"0" : u"";
    };

    if (accuracy == 0 || isDecimalAccuracy(accuracy) || isScientificAccuracy(accuracy)) {
        Text sub;
        if (accuracy == 0) {
            sub = fixedText(b, 0);
        } else if (isScientificAccuracy(accuracy)) {
            sub = scientificText(b, accuracy - 64 + 1, style.scientificComma);
        } else {
            // A remainder whose digits all round away shows as a zero sub part, not as nothing
            // after the separator.
            const Text digits = decimalDigitsText(s, style);
            sub = lead(digits.find_first_not_of(u'0') == Text::npos);
            if (!digits.empty()) sub += style.decimalSeparator + digits;
        }
        if (!sub.empty()) {
            main += sub;
            main += subLabel;
        }
        return out;
    }

    // Fraction codes, and the codes of no form (a whole number without a fraction).
    Text sub = lead(b == 0);
    const Fraction f = fractionOf(s, style);
    if (style.fractionAsStack && f.numerator != 0) {
        out.numerator = integerText(f.numerator);
        out.denominator = integerText(f.denominator);
        out.trailing = subLabel;
        if (sub.empty() && style.showZeroSub) sub = u"0";
        main += sub;
    } else if (style.fractionAsStack) {
        if (sub.empty() && style.showZeroSub) sub = u"0";
        if (!sub.empty()) {
            main += sub;
            main += subLabel;
        }
    } else {
        if (!sub.empty()) {
            if (f.numerator != 0) sub += u' ' + fractionText(f);
        } else if (f.numerator != 0) {
            sub = (style.showZeroSub ? Text(u"0 ") : Text()) + fractionText(f);
        } else if (style.showZeroSub) {
            sub = u"0";
        }
        if (!sub.empty()) {
            main += sub;
            if (!subLabel.empty()) {
                if (style.blankBeforeLabel && f.numerator != 0) main += u' ';
                main += subLabel;
            }
        }
    }
    return out;
}

}  // namespace

std::string fixedDecimals(double value, int decimals) {
    if (!std::isfinite(value) || decimals < 0 || decimals > 9) return {};
    char buffer[kNumberChars];
    // A half step is a value of at most decimals + 1 binary places: written with one digit more
    // it is exact, and it is a tie when that digit is 5. The correctly rounded writing takes a tie
    // to the even digit; the neighbour beyond it rounds away from zero.
    const double scaled = std::ldexp(value, decimals + 1);
    if (std::isfinite(scaled) && scaled == std::trunc(scaled)) {
        const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals + 1);
        if (r.ec == std::errc() && r.ptr[-1] == '5') value = std::nextafter(value, value < 0 ? -HUGE_VAL : HUGE_VAL);
    }
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return r.ec == std::errc() ? std::string(buffer, r.ptr) : std::string();
}

void formatSingleUnit(OdDgDimTextPart& part, double value, bool grouping, const OdString& label, bool subOnly,
                      const OdString& masterLabel) {
    store(part, single(part, value, grouping, view(label), subOnly, view(masterLabel)));
}

void formatMasterSub(OdDgDimTextPart& part, double whole, double remainder, bool grouping, const OdString& masterLabel,
                     const OdString& subLabel, const OdString& separator) {
    store(part, masterSub(part, whole, remainder, grouping, view(masterLabel), view(subLabel), view(separator)));
}

}  // namespace dgn::dimtext
