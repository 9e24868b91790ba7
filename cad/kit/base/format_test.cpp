/*
 * Checks the formatter in two ways: single numbers against the C library's snprintf, and longer
 * samples against fixed text. The samples are formatted under the C locale and again under a
 * German one, whose decimal comma would show any dependence on the locale. The locale belongs to
 * the whole process, so a guard class switches it and goes back to C when the test ends. The last
 * test covers widths and precisions taken from arguments, and the size modifiers.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "cadkit/ansi_string.h"
#include "cadkit/wide_string.h"

namespace {

std::u16string units(const OdString& s) { return std::u16string(s.c_str(), s.getLength()); }

// One formatted value per row: our 8-bit formatter against the C library's in the C locale.
struct NumberCase {
    const char* fmt;
    double d;
    long long i;
    // Selects d or i; for integers, "ll" in the format then decides between long long and int.
    bool isDouble;
};

// A variadic call must pass the type that the directive reads, so the value is narrowed to int
// unless the format says "ll". libc chooses in the same way, which keeps the two results
// comparable.
std::string ours(const NumberCase& c) {
    OdAnsiString s;
    if (c.isDouble)
        s.format(c.fmt, c.d);
    else if (std::string(c.fmt).find("ll") != std::string::npos)
        s.format(c.fmt, c.i);
    else
        s.format(c.fmt, static_cast<int>(c.i));
    return s.c_str();
}

std::string libc(const NumberCase& c) {
    // The longest row, 1e300 under "%f", needs 308 characters and the terminator.
    char buf[512];
    if (c.isDouble)
        std::snprintf(buf, sizeof buf, c.fmt, c.d);
    else if (std::string(c.fmt).find("ll") != std::string::npos)
        std::snprintf(buf, sizeof buf, c.fmt, c.i);
    else
        std::snprintf(buf, sizeof buf, c.fmt, static_cast<int>(c.i));
    return buf;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat"
// A closing '|' makes padding on the right visible. The smallest integers are written as a
// subtraction because their positive counterparts do not fit the type. Values such as 1e6 and
// 0.00001 sit where %g changes to scientific form.
const NumberCase kNumbers[] = {
    {"%d", 0, 42, false},
    {"%5d", 0, -42, false},
    {"%-5d|", 0, 42, false},
    {"%05d", 0, -42, false},
    {"%+d", 0, 0, false},
    {"% d", 0, 7, false},
    {"%.3d", 0, 7, false},
    {"%.0d|", 0, 0, false},
    {"%5.3d", 0, -7, false},
    {"%-05d|", 0, 3, false},
    {"%i", 0, -2147483647 - 1, false},
    {"%u", 0, -1, false},
    {"%x", 0, 255, false},
    {"%X", 0, 0xABC, false},
    {"%o", 0, 8, false},
    {"%#x", 0, 255, false},
    {"%#x", 0, 0, false},
    {"%#o", 0, 8, false},
    {"%#o", 0, 0, false},
    {"%#.3o", 0, 8, false},
    {"%08.3x", 0, 255, false},
    {"%hd", 0, 70000, false},
    {"%hhu", 0, 511, false},
    {"%lld", 0, -9223372036854775807LL - 1, false},
    {"%llx", 0, -1, false},
    {"%f", 1234.5, 0, true},
    {"%.2f", 2.345, 0, true},
    {"%.2f", 2.335, 0, true},
    {"%e", 1234.5, 0, true},
    {"%E", 0.000123, 0, true},
    {"%.3e", 9.9996e10, 0, true},
    {"%g", 100000, 0, true},
    {"%g", 1e6, 0, true},
    {"%g", 0.0001, 0, true},
    {"%g", 0.00001, 0, true},
    {"%.3g", 123456789.0, 0, true},
    {"%#g", 1.0, 0, true},
    {"%g", 0.0, 0, true},
    {"%g", -0.0, 0, true},
    {"%G", 1.5e-10, 0, true},
    {"%.0g", 0.5, 0, true},
    {"%#.3g", 100, 0, true},
    {"%g", 9.9999996, 0, true},
    {"%+.1f", 2.25, 0, true},
    {"% .0f", 2.5, 0, true},
    {"%#.0f", 3.0, 0, true},
    {"%08.2f", -3.14159, 0, true},
    {"%-8.2f|", 3.14159, 0, true},
    {"%.0e", 12345.0, 0, true},
    {"%#.0e", 12345.0, 0, true},
    {"%.17g", 0.1, 0, true},
    {"%.20f", 0.1, 0, true},
    {"%f", 1e300, 0, true},
    {"%.3f", 1e-300, 0, true},
    {"%f", std::numeric_limits<double>::infinity(), 0, true},
    {"%F", -std::numeric_limits<double>::infinity(), 0, true},
    {"%06f", std::numeric_limits<double>::infinity(), 0, true},
    {"%e", std::numeric_limits<double>::quiet_NaN(), 0, true},
    {"%5.1G", -std::numeric_limits<double>::quiet_NaN(), 0, true},
};
#pragma GCC diagnostic pop

// The same text in every locale: these are formatted under C and under a German locale.
OdString wideSamples() {
    OdString out, s;
    // format overwrites s and returns it, so each line is appended to out before the next call
    // replaces it.
    out += s.format(OD_T("%d|%5.2f|%e|%g|%G"), 1234567, 3.14159, 1234.5, 0.5, 1e-7);
    // U+1F600 takes two units, so "x\U0001F600y" has length 4 and gets two spaces to reach width
    // 6. The ".2" would split the pair and leaves only "x".
    out += s.format(OD_T("|%*ls|%-*ls|%.2ls|"), 6, u"x\U0001F600y", 6, u"x\U0001F600y", u"x\U0001F600");
    out += s.format(OD_T("%*d|%-*d|%.*f|%*.*f|"), 5, 42, -5, 42, 3, 2.5, 8, 2, -1.005);
    // "%q" takes no argument, so the null pointer belongs to the final "%ls". The byte E9 is read
    // in the configured page, expected to be 1252.
    out += s.format(OD_T("%s|%c|%lc|%%|%q|%ls"), "caf\xE9", u'\u00E9', u'\u20AC', static_cast<const OdChar*>(nullptr));
    return out;
}
const std::u16string kWideExpected =
    u"1234567| 3.14|1.234500e+03|0.5|1E-07"
    u"|  x\U0001F600y|x\U0001F600y  |x|"
    u"   42|42   |2.500|   -1.00|"
    u"caf\u00E9|\u00E9|\u20AC|%|%q|(null)";

// A German UTF-8 locale: the system's, or one made with localedef into a temporary LOCPATH.
class GermanLocale {
public:
    // Tries the installed locale before building one. If neither works, active_ stays false and
    // the test reports it.
    GermanLocale() {
        if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
            active_ = true;
            return;
        }
        char dir[] = "/tmp/qvx-locale-XXXXXX";
        if (!::mkdtemp(dir)) return;
        dir_ = dir;
        // With -c, localedef writes its output in spite of warnings. Success is judged by
        // setlocale below, not by the exit code.
        const std::string cmd = "localedef -c -i de_DE -f UTF-8 " + dir_ + "/de_DE.UTF-8 >/dev/null 2>&1";
        [[maybe_unused]] const int rc = std::system(cmd.c_str());  // warnings give a non-zero code
        const char* old = std::getenv("LOCPATH");
        // The flag keeps a variable that was set but empty apart from one that was not set at all,
        // so the destructor can restore either state.
        if (old) oldLocpath_ = old, hadLocpath_ = true;
        ::setenv("LOCPATH", dir_.c_str(), 1);
        active_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanLocale() {
        // Returns to "C" rather than to the earlier locale, and does so before the directory with
        // the locale data is removed.
        std::setlocale(LC_ALL, "C");
        if (!dir_.empty()) {
            if (hadLocpath_)
                ::setenv("LOCPATH", oldLocpath_.c_str(), 1);
            else
                ::unsetenv("LOCPATH");
            std::filesystem::remove_all(dir_);
        }
    }
    bool active() const { return active_; }

private:
    bool active_ = false;
    bool hadLocpath_ = false;
    std::string dir_, oldLocpath_;
};

}  // namespace

TEST(Format, NumbersMatchTheCLibraryInTheCLocale) {
    // The C library is a valid reference only here, since its decimal point follows the locale.
    ASSERT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
    for (const auto& c : kNumbers) EXPECT_EQ(ours(c), libc(c)) << c.fmt;
}

TEST(Format, TheSameTextUnderAGermanLocale) {
    // Both reference strings are made before GermanLocale exists, so they come from the C locale.
    const OdString underC = wideSamples();
    EXPECT_EQ(units(underC), kWideExpected);
    OdAnsiString narrowC;
    // Under 1252 the euro sign becomes byte 80 and U+1F600 a '?'. "2.5e+01" has seven characters,
    // so width 6 adds nothing.
    narrowC.format("%.3f|%ls|%s|%-6.1e|", 1.5, u"\u20AC\U0001F600", "\xE9", 25.0);
    EXPECT_EQ(std::string(narrowC.c_str()), "1.500|\x80?|\xE9|2.5e+01|");

    GermanLocale german;
    ASSERT_TRUE(german.active()) << "could not make de_DE.UTF-8 with localedef";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");  // the locale really is in force

    EXPECT_EQ(units(wideSamples()), kWideExpected);
    OdAnsiString narrowDe;
    narrowDe.format("%.3f|%ls|%s|%-6.1e|", 1.5, u"\u20AC\U0001F600", "\xE9", 25.0);
    EXPECT_EQ(narrowDe, narrowC);
}

TEST(Format, WidthsAndPrecisionsFromArguments) {
    OdString s;
    EXPECT_EQ(units(s.format(OD_T("[%*s]"), -4, "ab")), u"[ab  ]");
    EXPECT_EQ(units(s.format(OD_T("[%.*s]"), -1, "abc")), u"[abc]");  // negative precision: none
    EXPECT_EQ(units(s.format(OD_T("[%.1s]"), "abc")), u"[a]");
    // There is no terminator, so the precision of 2 is all that ends the read.
    const char unterminated[2] = {'x', 'y'};
    EXPECT_EQ(units(s.format(OD_T("[%.2s]"), unterminated)), u"[xy]");  // reads no further
    EXPECT_EQ(units(s.format(OD_T("%d%"), 5)), u"5%");
    // 2^40 does not fit in 32 bits, so it proves that I64 reads the full width, while "%ld" takes
    // the plain int -1.
    EXPECT_EQ(units(s.format(OD_T("%I64d %I64X %ld"), 1LL << 40, 0xFFFFFFFFFFLL, -1)), u"1099511627776 FFFFFFFFFF -1");
    // 2^33 would print as 0 if only 32 bits were read.
    EXPECT_EQ(units(s.format(OD_T("%zu"), std::size_t(1) << 33)), u"8589934592");
}
