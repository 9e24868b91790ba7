// The umbrella header and target, used the way a DGN writer uses the base layer.
#include "cadkit/Kit.h"

#include <gtest/gtest.h>

TEST(Kit, LossyTextFallsBackToUtf16) {
    const OdString text(OD_T("Stra\u00DFe \u5927\u962A"));
    OdArray<OdVariant> stored;
    bool lossy = false;
    OdAnsiString ansi = cadkit::wideToMultiByte(text, CP_UNDEFINED, &lossy);
    ASSERT_TRUE(lossy);  // the 1252 default lacks the Kanji
    ansi = cadkit::wideToMultiByte(text, CP_UTF16LE, &lossy);
    ASSERT_FALSE(lossy);
    OdBinaryData raw;
    for (int i = 0; i < ansi.getLength(); ++i) raw.append(static_cast<OdUInt8>(ansi[i]));
    stored.append(OdVariant(raw));

    const OdBinaryData& back = stored.first().getBinaryData();
    const OdString read = cadkit::multiByteToWide(reinterpret_cast<const char*>(back.asArrayPtr()),
                                                  static_cast<std::size_t>(back.length()), CP_UTF16LE);
    EXPECT_EQ(read, text);
}

// A program on the umbrella that names nothing of the fonts layer still measures text: the layer's
// hooks come with its link, and a style always ends with a font.
TEST(Kit, TextMeasuresThroughTheContextAlone) {
    cadkit::initialize();
    OdStaticRxObject<OdGiDefaultContext> context;
    OdGiTextStyle style;
    context.getDefaultTextStyle(style);
    OdGePoint3d min, max, end;
    context.textExtents(style, OD_T("Text"), -1, 0, min, max, &end);
    EXPECT_GT(end.x, 0);
    EXPECT_NEAR(max.y, 1.0, 1e-9);  // the default size, as capital height
    EXPECT_NE(style.getFont(), nullptr);
    cadkit::uninitialize();
}
