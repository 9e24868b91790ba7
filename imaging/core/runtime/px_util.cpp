/*
 * Small conversions for plain callers: version numbers, image resolutions between units, numbers
 * to text, and upper case. The resolution functions share one table of per-inch factors and one
 * clamping cast, but they differ in whether they round or cut, so they are not interchangeable.
 */
#include "px_util.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>

#include "kr_err.h"

// Null outputs are skipped, and the return value is that of KR_error_check rather than a fixed
// success code.
int32_t iPX_version_numbers(int32_t* major, int32_t* minor, int32_t* update) {
    if (major) *major = PX_VERSION_MAJOR;
    if (minor) *minor = PX_VERSION_MINOR;
    if (update) *update = PX_VERSION_UPDATE;
    return KR_error_check();
}

const char* iPX_version_compile_date() { return "Feb  5 2014"; }

namespace {

int32_t to_int32(double v) {
    // The limits come before the cast, which is undefined for values outside int32_t. The negated
    // test sends not-a-number to INT32_MIN.
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return static_cast<int32_t>(v);
}

// The factor that turns a resolution per `unit` into one per inch; 0 for no unit or an unknown one.
double per_inch_factor(int32_t unit) {
    switch (unit) {
        case 2: return 0.0254;
        case 3: return 1.0;
        case 4: return 2.54;
        case 5: return 0.1;
        case 6: return 0.254;
        default: return 0.0;
    }
}

}  // namespace

// Adding 0.5 before the cut rounds positive values: 3780 gives 96.012 + 0.5, cut to 96, and 96
// goes back through 3779.52 to 3780.
int32_t iPX_convert_PPM_to_DPI(int32_t pixels_per_metre) { return to_int32(pixels_per_metre * 0.0254 + 0.5); }

int32_t iPX_convert_DPI_to_PPM(int32_t dots_per_inch) { return to_int32(dots_per_inch * 39.37 + 0.5); }

int32_t ORr_convert_resolution(PX_resolution_record* r, int32_t target_unit, int32_t* x, int32_t* y) {
    int32_t xv = 0;
    int32_t yv = 0;
    if (r) {
        // This writes to the caller's record: a zero denominator stays replaced by 1 after the
        // call, even when the call then fails.
        if (r->x_denominator == 0) r->x_denominator = 1;
        if (r->y_denominator == 0) r->y_denominator = 1;
    }
    const double xr = r ? static_cast<double>(r->x_numerator) / r->x_denominator : 0.0;
    const double yr = r ? static_cast<double>(r->y_numerator) / r->y_denominator : 0.0;
    // Reads r without a test, so it may run only after the null check below.
    auto plain = [&] {
        xv = static_cast<int32_t>(r->x_numerator / r->x_denominator);
        yv = static_cast<int32_t>(r->y_numerator / r->y_denominator);
    };
    if (!r || (target_unit != 2 && target_unit != 3)) {
        KR_ERR(-2445, 100, 1);
        if (x) *x = 0;
        if (y) *y = 0;
        return -2445;
    }
    if (target_unit == 2) {
        // A factor of 0 means the unit is already 2 or has no conversion, and the plain quotient
        // is used.
        double factor = 0.0;
        switch (r->unit) {
            case 3: factor = 39.37; break;
            case 4: factor = 100.0; break;
            case 5: factor = 3.937; break;
            case 6: factor = 10.0; break;
            default: break;
        }
        if (factor != 0.0) {
            // The product is cut, not rounded: 72 with unit 3 gives 2834.64 and so 2834, while
            // iPX_convert_DPI_to_PPM returns 2835.
            xv = to_int32(xr * factor);
            yv = to_int32(yr * factor);
        } else {
            plain();
        }
    } else {
        const double f = per_inch_factor(static_cast<int32_t>(r->unit));
        switch (r->unit) {
            case 2:
            case 4:
            case 6:
                // Rounded: 118 with unit 4 gives 299.72 + 0.5, cut to 300.
                xv = to_int32(xr * f + 0.5);
                yv = to_int32(yr * f + 0.5);
                break;
            // Per ten inches is cut, not rounded.
            case 5:
                xv = to_int32(xr * f);
                yv = to_int32(yr * f);
                break;
            default: plain(); break;
        }
    }
    if (x) *x = xv;
    if (y) *y = yv;
    return 0;
}

bool ORr_resolution_per_inch_rational(uint32_t numerator, uint32_t denominator, int32_t unit, uint32_t* out_numerator,
                                      uint32_t* out_denominator) {
    // Unit 3 is refused as well, its factor being 1. On false the outputs are left untouched.
    if (unit != 2 && unit != 4 && unit != 5 && unit != 6) return false;
    if (numerator == 0 || denominator == 0 || !out_numerator || !out_denominator) return false;
    // The fixed denominator of 100 keeps two decimals: 2835 / 1 with unit 2 is 72.009 per inch and
    // becomes 7201 / 100. The lower bound of 1 stops a tiny resolution from turning into zero.
    const double v = std::round(double(numerator) / denominator * per_inch_factor(unit) * 100);
    *out_numerator = static_cast<uint32_t>(std::clamp(v, 1.0, double(UINT32_MAX)));
    *out_denominator = 100;
    return true;
}

void ORr_double_to_string(double value, int32_t decimals, char* buffer, uint32_t buffer_size) {
    if (!buffer || buffer_size == 0) return;
    // With at most 15 decimals the scaled fraction fits int64_t. Zero or negative counts print no
    // decimal point.
    if (decimals > 15) decimals = 15;
    const double scale = decimals > 0 ? std::pow(10.0, decimals) : 1.0;
    std::string text;
    // Values this large come close to the int64_t limit of about 9.22e18, so they are written as 0
    // instead of being cast.
    if (!std::isfinite(value) || std::fabs(value) >= 9.0e18) {
        text = "0";
    } else {
        const double v = value + 0.5 / scale;
        const auto whole = static_cast<int64_t>(v);  // toward zero
        char digits[32];
        // A value between -1 and 0 has an integer part of 0 and keeps its sign in front of it.
        if (v < 0.0 && whole == 0) text = "-";
        auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), whole);
        text.append(digits, end);
        if (decimals > 0) {
            auto fraction = static_cast<int64_t>(std::fabs((v - static_cast<double>(whole)) * scale));
            auto [fend, fec] = std::to_chars(digits, digits + sizeof(digits), fraction);
            text += '.';
            const auto length = static_cast<int32_t>(fend - digits);
            // The fraction is printed as an integer and loses its leading zeros: 2.05 with 2
            // decimals yields 5, and one zero is put back to give 2.05.
            if (length < decimals) text.append(static_cast<std::size_t>(decimals - length), '0');
            text.append(digits, fend);
        }
    }
    std::size_t n = text.size();
    // Too long a text is cut to fit: 3.14 in a buffer of 4 bytes becomes 3.1. A size of 0 was
    // refused above, so the subtraction cannot wrap.
    if (n > buffer_size - 1) n = buffer_size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

// Works in place, so the text must be writable. Only a to z change, whatever the locale; bytes of
// multi-byte characters stay as they are.
char* ORb_str_upper(char* text) {
    if (!text) return text;
    for (char* p = text; *p; ++p) {
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    }
    return text;
}
