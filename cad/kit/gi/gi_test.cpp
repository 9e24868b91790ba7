/*
 * Checks the bit layout of the colour and transparency words, the defaults of fresh plot style
 * data, and how an overrule combines with the drawable's own step. The value tests use only local
 * objects and need no set-up. The overrule test depends on shared state: it initialises the
 * library, creates a runtime class, registers an overrule on it and undoes these steps in reverse
 * at its end.
 */
#include <gtest/gtest.h>

#include "cadkit/gi_drawable.h"
#include "cadkit/rx_init.h"

namespace {

TEST(CmEntityColor, SetColorMethodKeepsOnlyWhatTheMethodHolds) {
    struct Row {
        OdCmEntityColor::ColorMethod method;
        OdUInt32 expectedWord;  // after starting from 0xC2ABCDEF
        OdCmEntityColor::ColorMethod readsAs;
    };
    const Row rows[] = {
        {OdCmEntityColor::kByLayer, 0xC0000000, OdCmEntityColor::kByLayer},
        {OdCmEntityColor::kByBlock, 0xC1000000, OdCmEntityColor::kByBlock},
        {OdCmEntityColor::kNone, 0xC8000000, OdCmEntityColor::kNone},
        {OdCmEntityColor::kByColor, 0xC2ABCDEF, OdCmEntityColor::kByColor},
        {OdCmEntityColor::kByACI, 0xC700CDEF, OdCmEntityColor::kByDgnIndex},
        {OdCmEntityColor::kByDgnIndex, 0xC700CDEF, OdCmEntityColor::kByDgnIndex},
    };
    for (const Row& r : rows) {
        OdCmEntityColor c;
        // A fresh colour per row keeps one method's masking out of the next. For kByACI,
        // 0xC2ABCDEF loses AB, keeps CDEF and is stored under 0xC7.
        c.setRGB(0xAB, 0xCD, 0xEF);
        c.setColorMethod(r.method);
        EXPECT_EQ(c.color(), r.expectedWord) << std::hex << int(r.method);
        EXPECT_EQ(c.colorMethod(), r.readsAs) << std::hex << int(r.method);
    }
    // A word stored with the plain index method reads as the DGN index, with its 16 bits.
    OdCmEntityColor raw;
    // setColor stores the word unchanged, so the 0xC3 to 0xC7 mapping happens on reading, in
    // colorMethod.
    raw.setColor(0xC3001234);
    EXPECT_EQ(raw.colorMethod(), OdCmEntityColor::kByDgnIndex);
    EXPECT_TRUE(raw.isByACI());
    EXPECT_EQ(raw.colorIndex(), 0x1234);
}

TEST(CmEntityColor, ChannelsAndDefaults) {
    OdCmEntityColor c;
    EXPECT_TRUE(c.isByLayer());
    c.setColorIndex(7);
    c.setRed(0x10);  // switching a channel makes the colour RGB from the current value bits
    EXPECT_TRUE(c.isByColor());
    EXPECT_EQ(c.red(), 0x10);
    EXPECT_EQ(ODRGB(1, 2, 3), 0x030201u);
    EXPECT_EQ(ODGETBLUE(ODRGB(1, 2, 3)), 3);
}

TEST(CmTransparency, WordAndAlpha) {
    OdCmTransparency t;
    EXPECT_EQ(t.serializeOut(), 0x020000FFu);
    EXPECT_TRUE(t.isSolid());
    t.setAlphaPercent(0.0);
    EXPECT_TRUE(t.isClear());
    // NaN must end as alpha 0, while the out-of-range 7.0 below is limited to 1 and gives alpha
    // 255.
    t.setAlphaPercent(std::nan(""));
    EXPECT_EQ(t.serializeOut(), 0x02000000u);
    t.setAlphaPercent(7.0);
    EXPECT_EQ(t.serializeOut(), 0x020000FFu);
    // Leaving the by-alpha method also drops the alpha byte, hence a word of zero.
    t.setMethod(OdCmTransparency::kByLayer);
    EXPECT_EQ(t.serializeOut(), 0u);
}

TEST(PlotStyleData, FreshObjectHoldsTheDefaults) {
    OdPsPlotStyleData d;
    EXPECT_EQ(d.color().color(), 0xC2FFFFFFu);
    EXPECT_EQ(d.colorPolicy(), 0);
    EXPECT_EQ(d.screening(), 100);
    EXPECT_EQ(d.physicalPenNumber(), -1);
    EXPECT_EQ(d.virtualPenNumber(), -1);
    EXPECT_EQ(d.linetype(), 31);
    EXPECT_EQ(d.fillStyle(), 73);
    EXPECT_EQ(d.endStyle(), 4);
    EXPECT_EQ(d.joinStyle(), 5);
    EXPECT_EQ(d.lineweight(), -1.0);
}

class Element : public OdGiDrawable {
public:
    static OdRxClass* desc() { return cls; }
    OdRxClass* isA() const override { return cls; }
    OdUInt32 subSetAttributes(OdGiDrawableTraits*) const override { return kDrawableIsAnEntity; }
    // Null until the test creates the class, so isA is meaningful only after that.
    static inline OdRxClass* cls = nullptr;
};

class Hide : public OdGiDrawableOverrule {
public:
    OdUInt32 setAttributes(const OdGiDrawable* d, OdGiDrawableTraits* t) override {
        // The base call runs the rest of the chain first, so the element's flags survive: 0x1 |
        // 0x10 = 0x11.
        return OdGiDrawableOverrule::setAttributes(d, t) | kDrawableIsInvisible;
    }
};

TEST(DrawableOverrule, ChainEndsInTheDrawablesOwnStepAndRunsOnlyWhileOverruling) {
    cadkit::initialize();
    // Stops here on null, because the next check dereferences the descriptor.
    ASSERT_NE(OdGiDrawableOverrule::desc(), nullptr);
    EXPECT_TRUE(OdGiDrawableOverrule::desc()->isDerivedFrom(OdRxOverrule::desc()));
    Element::cls = cadkit::newRxClass(OD_T("TestGiElement"), OdGiDrawable::desc());
    OdStaticRxObject<Element> e;
    OdStaticRxObject<Hide> hide;
    OdRxOverrule::addOverrule(Element::cls, &hide);
    // Registration alone changes nothing; the overrule runs only once overruling is switched on.
    EXPECT_EQ(e.setAttributes(nullptr), 0x1u);
    OdRxOverrule::setIsOverruling(true);
    EXPECT_EQ(e.setAttributes(nullptr), 0x11u);
    EXPECT_TRUE(e.worldDraw(nullptr));  // the default body goes on to the element
    OdRxOverrule::setIsOverruling(false);
    // Needs the class pointer, so it comes before deleteRxClass.
    OdRxOverrule::removeOverrule(Element::cls, &hide);
    cadkit::deleteRxClass(Element::cls);
    cadkit::uninitialize();
}

}  // namespace
