// Dimension value formatting: every row of the table that dim_text_format_cases.py writes with
// Python's own number formatting, under the C locale and under de_DE.UTF-8; values that are not
// numbers, huge and tiny values and accuracy codes of no form.

#include <gtest/gtest.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <locale>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "dimensions/dim_text_draw.h"
#include "dimensions/dim_text_format.h"

namespace {

using dgn::dimtext::formatMasterSub;
using dgn::dimtext::formatSingleUnit;

std::vector<std::string> fields(const std::string& line) {
    std::vector<std::string> out(1);
    for (const char c : line) {
        if (c == '\t') {
            out.emplace_back();
        } else {
            out.back() += c;
        }
    }
    return out;
}

// float.hex() as Python writes it ("-0x1.8p+3"); strtod would read the point by the locale.
double fromHex(std::string s) {
    const bool negative = !s.empty() && s[0] == '-';
    if (negative) s.erase(0, 1);
    if (s.rfind("0x", 0) == 0) s.erase(0, 2);
    double v = std::numeric_limits<double>::quiet_NaN();
    std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::hex);
    return negative ? -v : v;
}

struct Case {
    int line = 0;
    std::string text;  // the row as written, for the failure message
    std::vector<std::string> f;
};

std::vector<Case> readCases() {
    std::vector<Case> cases;
    std::ifstream in(DIM_TEXT_FORMAT_CASES);
    std::string line;
    int n = 0;
    while (std::getline(in, line)) {
        ++n;
        if (line.empty()) continue;
        cases.push_back({n, line, fields(line)});
    }
    return cases;
}

OdString od(const std::string& utf8) { return OdString::fromUtf8(utf8); }

// The part as a layout leaves it before formatting, with strings that formatting must replace.
OdDgDimTextPart partOf(const std::string& accuracy, const std::string& flags, const std::string& thousands) {
    OdDgDimTextPart part;
    part.accuracy = std::stoi(accuracy);
    auto has = [&](char c) { return flags.find(c) != std::string::npos; };
    part.keepDenominator = has('K');
    part.leadingZero = has('L');
    part.trailingZeros = has('T');
    part.showZeroMaster = has('M');
    part.showZeroSub = has('Z');
    part.decimalComma = has('C');
    part.fractionAsStack = has('S');
    part.blankBeforeLabel = has('B');
    part.thousandsMode = std::stoi(thousands);
    part.mainString = u"stale";
    part.numeratorString = u"9";
    part.denominatorString = u"9";
    part.trailingString = u"stale";
    return part;
}

// Runs every row; returns how many were checked.
size_t checkTable() {
    const std::vector<Case> cases = readCases();
    for (const Case& c : cases) {
        const auto& f = c.f;
        if (f.size() != 16) {
            ADD_FAILURE() << "line " << c.line << " has " << f.size() << " fields";
            continue;
        }
        OdDgDimTextPart part = partOf(f[9], f[10], f[11]);
        const bool grouping = f[3] == "1";
        if (f[0] == "S") {
            formatSingleUnit(part, fromHex(f[1]), grouping, od(f[4]), f[5] == "1", od(f[6]));
        } else {
            formatMasterSub(part, fromHex(f[1]), fromHex(f[2]), grouping, od(f[6]), od(f[7]), od(f[8]));
        }
        const std::string got[4] = {part.mainString.toUtf8(), part.numeratorString.toUtf8(),
                                    part.denominatorString.toUtf8(), part.trailingString.toUtf8()};
        const char* names[4] = {"main", "numerator", "denominator", "trailing"};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(got[i], f[12 + i]) << names[i] << " string, line " << c.line << ": " << c.text;
        }
    }
    return cases.size();
}

TEST(DimTextFormat, EqualsPythonFormatting) {
    const size_t rows = checkTable();
    // The generator writes well over a hundred rows; an empty or missing file must not pass.
    EXPECT_GT(rows, 100u) << DIM_TEXT_FORMAT_CASES;
}

// The process locale and the C++ global locale set to German for one scope; LC_ALL too, for
// anything that reads the environment.
class GermanLocale {
public:
    GermanLocale() {
        const char* env = std::getenv("LC_ALL");
        hadEnv_ = env != nullptr;
        if (env) savedEnv_ = env;
        const char* c = std::setlocale(LC_ALL, nullptr);
        savedC_ = c ? c : "C";
        try {
            savedCpp_ = std::locale();
            std::locale::global(std::locale("de_DE.UTF-8"));
        } catch (const std::runtime_error&) {
            return;
        }
        setenv("LC_ALL", "de_DE.UTF-8", 1);
        ok_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }
    ~GermanLocale() {
        std::locale::global(savedCpp_);
        std::setlocale(LC_ALL, savedC_.c_str());
        if (hadEnv_) {
            setenv("LC_ALL", savedEnv_.c_str(), 1);
        } else {
            unsetenv("LC_ALL");
        }
    }
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
    bool hadEnv_ = false;
    std::string savedEnv_, savedC_;
    std::locale savedCpp_;
};

TEST(DimTextFormat, SameTableUnderAGermanLocale) {
    GermanLocale german;
    if (!german.ok()) GTEST_SKIP() << "de_DE.UTF-8 is not generated here (locales-all provides it)";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 0.5);
    ASSERT_STREQ(probe, "0,5") << "the C locale is German";
    std::ostringstream stream;
    stream << 1234.5;
    ASSERT_EQ(stream.str(), "1.234,5") << "the C++ global locale is German";
    EXPECT_GT(checkTable(), 100u);
}

// Digits, signs, separators, "/", the exponent's "E" and the labels the cases use.
bool plainAscii(const OdString& s) {
    const std::u16string allowed = u"0123456789-+., /E'\"";
    for (int i = 0; i < s.getLength(); ++i) {
        if (allowed.find(s[i]) == std::u16string::npos) return false;
    }
    return true;
}

// Codes of every form and of none, the edges of the int range among them.
std::vector<OdInt32> everyCode() {
    std::vector<OdInt32> codes = {std::numeric_limits<OdInt32>::min(), std::numeric_limits<OdInt32>::max(), -65536,
                                  65536};
    for (OdInt32 c = -300; c <= 300; ++c) codes.push_back(c);
    return codes;
}

TEST(DimTextFormat, ValuesThatAreNoNumbersWriteNothing) {
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(), inf,
                             -inf};
    for (const OdInt32 code : everyCode()) {
        for (const double v : values) {
            for (const bool stack : {false, true}) {
                OdDgDimTextPart part = partOf(std::to_string(code), stack ? "LMZS" : "LMZ", "2");
                formatSingleUnit(part, v, true, u"mm", true, u"m");
                const bool emptySingle = part.mainString.isEmpty() && part.numeratorString.isEmpty() &&
                                         part.denominatorString.isEmpty() && part.trailingString.isEmpty();
                EXPECT_TRUE(emptySingle) << "code " << code << " value " << v << ": " << part.mainString.toUtf8();
                for (const auto& [whole, rest] : {std::pair{v, 1.5}, std::pair{3.0, v}, std::pair{0.0, v}}) {
                    part = partOf(std::to_string(code), stack ? "LMZS" : "LMZ", "2");
                    formatMasterSub(part, whole, rest, true, u"'", u"\"", u"-");
                    const bool empty = part.mainString.isEmpty() && part.numeratorString.isEmpty() &&
                                       part.denominatorString.isEmpty() && part.trailingString.isEmpty();
                    EXPECT_TRUE(empty) << "code " << code << " whole " << whole << " remainder " << rest << ": "
                                       << part.mainString.toUtf8();
                }
            }
        }
    }
}

TEST(DimTextFormat, HugeTinyAndOddCodesGiveBoundedPlainText) {
    const double big = std::numeric_limits<double>::max();
    const double values[] = {0.0,  -0.0,   -0.7,    3.7,    1e300,          -1e300, big,
                             -big, 5e-324, -5e-324, 1e-300, 0.999999999999, 2.5};
    for (const OdInt32 code : everyCode()) {
        for (const double v : values) {
            for (const char* flags : {"", "LTMZKCSB", "LB"}) {
                for (const char* thousands : {"0", "1", "2"}) {
                    OdDgDimTextPart part = partOf(std::to_string(code), flags, thousands);
                    formatSingleUnit(part, v, true, u"", true, u"");
                    // 309 digits, their groups, a point, eight decimals and the zero master head.
                    EXPECT_LE(part.mainString.getLength(), 440) << code << " " << v;
                    EXPECT_TRUE(plainAscii(part.mainString)) << code << " " << v << ": " << part.mainString.toUtf8();
                    EXPECT_FALSE(part.mainString.isEmpty()) << code << " " << v;
                    formatMasterSub(part, std::trunc(v), v - std::trunc(v), true, u"'", u"\"", u"-");
                    EXPECT_LE(part.mainString.getLength(), 480) << code << " " << v;
                    EXPECT_TRUE(plainAscii(part.mainString)) << code << " " << v << ": " << part.mainString.toUtf8();
                    EXPECT_TRUE(plainAscii(part.numeratorString) && plainAscii(part.denominatorString));
                    EXPECT_LE(part.numeratorString.getLength(), 2);
                    EXPECT_LE(part.denominatorString.getLength(), 2);
                }
            }
        }
    }
}

// Through the layout as the text classes call it: feet over inches stored in inches.
TEST(DimTextFormat, LayoutHandsTheSplitValueToTheFormatter) {
    struct Row {
        OdInt32 unitsMode;
        OdInt32 accuracy;
        double value;
        const char* main;
    };
    const Row rows[] = {
        {7, 130, 42.5, "3'-6.5\""},    // 3 feet and 6.5 inches
        {7, 130, 47.999, "4'-0\""},    // the inches round up to a whole foot
        {7, 2, 42.875, "3'-7\""},      // 6 7/8 in quarters: a whole inch more, no "3/4" left over
        {7, 2, 42.8, "3'-6 3/4\""},    // 6.8 in quarters
        {3, 130, 6.25, "6.25\""},      // no whole foot: the inches alone
        {2, 130, 42.5, "3.54'"},       // feet alone
        {11, 130, 42.5, "0' 42.5\""},  // inches alone, after a zero foot
    };
    for (const Row& r : rows) {
        OdDgDimTextPart part;
        part.pattern = u"*";
        part.unitsMode = r.unitsMode;
        part.accuracy = r.accuracy;
        part.leadingZero = true;
        part.showZeroMaster = r.unitsMode == 11;
        part.masterUnit.denominator = 12.0;
        part.masterUnit.label = u"'";
        part.subUnit.label = u"\"";
        part.textHeight = part.textWidth = 1.0;
        part.layout(nullptr, nullptr, r.value, false);
        EXPECT_EQ(part.mainString.toUtf8(), r.main) << "units mode " << r.unitsMode << ", " << r.value;
    }
}

// Units whose numerator or denominator is 0 and values past every range: each mode writes plain
// text or nothing, never "nan" or "inf".
TEST(DimTextFormat, LayoutWithDegenerateUnitsWritesPlainText) {
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0,   1.5,    -2.75,
                             1e300, -1e300, std::numeric_limits<double>::max(),
                             inf,   -inf,   std::numeric_limits<double>::quiet_NaN()};
    for (const OdInt32 mode : {0, 2, 3, 5, 7, 9, 11}) {
        for (const OdInt32 code : {0, 2, 32, 130, 128, 66, 3, -1}) {
            for (const auto& [masterNum, subNum, subDen] : {std::tuple{0.0, 1.0, 1.0}, std::tuple{1.0, 0.0, 1.0},
                                                            std::tuple{1.0, 12.0, 0.0}, std::tuple{0.0, 0.0, 0.0}}) {
                for (const double v : values) {
                    OdDgDimTextPart part;
                    part.pattern = u"*";
                    part.unitsMode = mode;
                    part.accuracy = code;
                    part.leadingZero = part.showZeroMaster = part.showZeroSub = true;
                    part.thousandsMode = 2;
                    part.masterUnit.numerator = masterNum;
                    part.subUnit.numerator = subNum;
                    part.subUnit.denominator = subDen;
                    part.masterUnit.label = u"'";
                    part.subUnit.label = u"\"";
                    part.textHeight = part.textWidth = 1.0;
                    part.layout(nullptr, nullptr, v, false);
                    for (const OdString* s :
                         {&part.mainString, &part.numeratorString, &part.denominatorString, &part.trailingString}) {
                        EXPECT_TRUE(plainAscii(*s))
                            << "mode " << mode << " code " << code << " units " << masterNum << "/" << subNum << "/"
                            << subDen << " value " << v << ": " << s->toUtf8();
                    }
                }
            }
        }
    }
}

}  // namespace
