// Dual-unit and multiline dimensions exploded: the elements an explode gives draw what the
// dimension draws, record for record: both unit systems' values, their tolerances or limits, the
// symbols beside them, and every text item of a multiline text, linear and angular.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <regex>
#include <string>
#include <vector>

#include "cadkit/testing.h"
#include "dimensions/dim_drawing_testing.h"
#include "dimensions/dim_linear_testing.h"
#include "dimensions/dim_options.h"
#include "dimensions/dimension.h"
#include "dimensions/dimension_classes.h"
#include "linkages/dimension_linkages.h"
#include "linkages/linkage_classes.h"
#include "text/text_attributes.h"
#include "text/text_properties.h"
#include "text/text_testing.h"

namespace {

using dgn::dimtesting::count;
using dgn::dimtesting::drawablesOf;
using dgn::dimtesting::point;

// An arc record in one form for both drawings: a circular arc (as an angular dimension draws it)
// and the elliptical arc its arc element draws read as the centre, the start point and the sweep,
// to a millionth.
std::string arcLine(const OdGePoint3d& centre, const OdGeVector3d& from, double sweep) {
    const auto fixed = [](double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.6f", std::fabs(v) < 5e-7 ? 0.0 : v);
        return std::string(buf);
    };
    const OdGePoint3d first = centre + from;
    return "arc centre=(" + fixed(centre.x) + "," + fixed(centre.y) + "," + fixed(centre.z) + ") from=(" +
           fixed(first.x) + "," + fixed(first.y) + "," + fixed(first.z) + ") sweep=" + fixed(sweep);
}

std::string arcsInOneForm(const std::string& log) {
    static const std::regex circular(
        R"re(^circularArc center=\((\S+),(\S+),(\S+)\) radius=(\S+) normal=\(0,0,1\) start=\((\S+),(\S+),(\S+)\) sweep=(\S+) type=0$)re");
    static const std::regex elliptical(
        R"re(^ellipArc center=\((\S+),(\S+),(\S+)\) major=\((\S+),(\S+),(\S+)\) minor=\((\S+),(\S+),(\S+)\) start=(\S+) end=(\S+) ends=- type=0$)re");
    std::istringstream in(log);
    std::string out, line;
    std::smatch m;
    const auto num = [&m](int i) { return std::stod(m[i].str()); };
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, circular)) {
            const OdGeVector3d start(num(5), num(6), num(7));
            line = arcLine(OdGePoint3d(num(1), num(2), num(3)), start * num(4), num(8));
        } else if (std::regex_match(line, m, elliptical)) {
            const OdGeVector3d major(num(4), num(5), num(6)), minor(num(7), num(8), num(9));
            const double a = num(10);
            line = arcLine(OdGePoint3d(num(1), num(2), num(3)), major * std::cos(a) + minor * std::sin(a), num(11) - a);
        }
        out += line + "\n";
    }
    return out;
}

// What an exploded dimension and the dimension itself both draw: lines, arcs, shapes and texts,
// then the warnings of the drawing, arcs in one form.
std::string drawn(OdDgDatabase* db, const std::vector<const OdGiDrawable*>& drawables) {
    return arcsInOneForm(dgn::dimtesting::geometryLog(
        db, drawables, {"polyline ", "polygon ", "circularArc ", "ellipArc ", "shell", "text "}));
}

// The strings of the log's text records, in order.
std::vector<std::string> stringsOf(const std::string& log) {
    static const std::regex text(R"re(^text .* "(.*)"$)re");
    std::vector<std::string> out;
    std::smatch m;
    std::string line;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find('\n', at);
        line = log.substr(at, end - at);
        if (std::regex_match(line, m, text)) out.push_back(m[1]);
        at = end == std::string::npos ? log.size() : end + 1;
    }
    return out;
}

// A dimension in the text design (texts 2 high and 1.5 wide in DejaVu Sans), the sizes the
// dimension tests start from and a text lift of 0.5.
struct DualDesign : dgn::testing::TextDesign {
    OdDgDimensionPtr dim;

    explicit DualDesign(OdDgDimensionPtr d) : dim(std::move(d)) {
        dgn::dimtesting::placeWithTestText(*this, dim.get());
        OdDgDimSizes s = dgn::dimtesting::testSizes();
        s.textLift = 0.5;
        s.textMargin = 0.5;
        dim->setSizes(s);
    }
    EDimension* impl() { return dim->dimension(); }

    // Metres over feet and inches: both units options and the dual-units flag.
    void dualUnits() {
        OdDgDimUnitDefinition metre, millimetre, foot, inch;
        millimetre.numerator = 1000.0;
        foot.system = inch.system = 1;
        foot.numerator = inch.numerator = 10000.0;
        foot.denominator = 3048.0;
        inch.denominator = 254.0;
        OdSmartPtr<OdDgDimOptionPrimaryUnits> primary = OdDgDimOptionPrimaryUnits::create();
        primary->setMasterUnit(metre);
        primary->setSubUnit(millimetre);
        dim->setOption(primary.get());
        OdSmartPtr<OdDgDimOptionSecondaryUnits> secondary = OdDgDimOptionSecondaryUnits::create();
        secondary->setMasterUnit(foot);
        secondary->setSubUnit(inch);
        dim->setOption(secondary.get());
        dim->setFlagBit6(true);
    }
    void tolerance(double upper, double lower) {
        OdSmartPtr<OdDgDimOptionTolerance> t = OdDgDimOptionTolerance::create();
        t->setTextWidth(0.75);
        t->setTextHeight(1.0);
        t->setUpperValue(upper);
        t->setLowerValue(lower);
        dim->setOption(t.get());
    }
    // Text items under key 0 (the first segment): text, line break after it, justification,
    // slant (0: none).
    struct Item {
        const char* text;
        bool lineBreak;
        OdUInt32 justification;
        double slant;
    };
    void items(const std::vector<Item>& list) {
        OdDgAttributeLinkagePtrArray linkages;
        for (const Item& item : list) {
            OdDgDimensionTextItemLinkagePtr t = OdDgDimensionTextItemLinkage::createObject();
            t->setWord(1, trueType);
            t->setWord(2, item.justification);
            t->setWord(3, item.lineBreak ? 1 : 0);
            t->setValue(1, 2.0);
            t->setValue(2, 1.5);
            OdBinaryData bytes;
            for (const char* c = item.text; *c; ++c) bytes.push_back(static_cast<OdUInt8>(*c));
            t->setStringBytes(bytes);
            TextPropertyBlock b;
            b.SlantFlag = item.slant != 0.0;
            b.SlantAngle = item.slant;
            CDGAttribText record;
            b.packInto(record);
            dgn::writeTextItemAttributes(*t, record);
            linkages.push_back(OdDgAttributeLinkagePtr(t.get()));
        }
        impl()->setLinkagesById(dgn::linkageids::kDimension, linkages);
        impl()->translateLinkageIds();
    }

    std::string own() { return drawn(db.get(), {dim.get()}); }
    std::string explodedLog() {
        OdRxObjectPtrArray parts;
        EXPECT_EQ(dim->explodeToElements(parts), eOk);
        return drawn(db.get(), drawablesOf(parts));
    }
};

// The two points of a size dimension of 30 along x, its line 6 above them, its text centred.
void linearPoints(DualDesign& d) {
    for (const DimensionPointRecord& p : {point(0, 0, 6), point(30, 0, 0, 2 << 6)}) d.dim->addPoint(p);
}

TEST(DualExplode, DualUnitTextsExplodeIntoElementsThatDrawThem) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    const struct {
        const char* what;
        double upper, lower;  // no tolerance option when both are 0
        bool limit;
        OdUInt32 prefixSymbol;
        int texts;
    } cases[] = {
        // The value in metres and in feet and inches.
        {"simple", 0, 0, false, 0, 2},
        // Each value followed by its tolerance.
        {"equal tolerance", 0.05, 0.05, false, 0, 4},
        // Each value and the upper and lower tolerance stacked after it.
        {"stacked tolerance", 0.1, 0.2, false, 0, 6},
        // The upper and the lower limit of each unit system.
        {"limits", 0.1, 0.2, true, 0, 4},
        // The two values and the radius sign before them.
        {"a prefix symbol", 0, 0, false, 2, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DualDesign d(OdDgDimSizeArrow::createObject());
        linearPoints(d);
        d.dualUnits();
        if (c.upper != 0 || c.lower != 0) d.tolerance(c.upper, c.lower);
        d.dim->setFlagBit8(c.limit);
        ASSERT_EQ(d.impl()->setCodeC12(c.prefixSymbol), eOk);
        const std::string own = d.own();
        EXPECT_EQ(count(own, "text "), c.texts) << own;
        EXPECT_EQ(own.find("warning"), std::string::npos) << own;
        // Every value distinct: the secondary units are not the primary ones.
        const std::vector<std::string> strings = stringsOf(own);
        ASSERT_GE(strings.size(), 2u);
        EXPECT_NE(strings[0], strings[c.limit ? 2 : strings.size() / 2]) << own;
        EXPECT_EQ(d.explodedLog(), own);
    }
}

TEST(DualExplode, MultilineTextsExplodeIntoElementsThatDrawEveryItem) {
    CADKIT_SKIP_WITHOUT_PINNED_FONT();
    {
        SCOPED_TRACE("linear");
        DualDesign d(OdDgDimSizeArrow::createObject());
        linearPoints(d);
        d.items({{"Length *", true, 7, 0.0}, {"two", false, 7, 0.0}, {" lines", false, 7, 0.3}});
        const std::string own = d.own();
        EXPECT_EQ(stringsOf(own), (std::vector<std::string>{"Length 30", "two", " lines"})) << own;
        EXPECT_EQ(own.find("warning"), std::string::npos) << own;
        EXPECT_EQ(d.explodedLog(), own);
    }
    {
        SCOPED_TRACE("angular");
        DualDesign d(OdDgDimAngleSize::createObject());
        d.impl()->record().flagsC = (1u << 22) | (1u << 23);
        OdDgDimValueFormat format;
        d.dim->getValueFormat(format);
        format.setAngleMeasure(true);
        d.dim->setValueFormat(format);
        for (const DimensionPointRecord& p : {point(0, 0), point(20, 0, 5), point(0, 20, 0, 2 << 6)})
            d.dim->addPoint(p);
        d.items({{"Angle", true, 13, 0.0}, {"*", false, 13, 0.0}});
        const std::string own = d.own();
        const std::vector<std::string> strings = stringsOf(own);
        ASSERT_EQ(strings.size(), 2u) << own;
        EXPECT_EQ(strings[0], "Angle");
        EXPECT_EQ(strings[1].rfind("90", 0), 0u) << strings[1];
        EXPECT_EQ(own.find("warning"), std::string::npos) << own;
        EXPECT_EQ(d.explodedLog(), own);
    }
}

}  // namespace
