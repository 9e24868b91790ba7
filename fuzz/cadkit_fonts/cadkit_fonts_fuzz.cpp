// A font file on outside bytes; the first byte picks the reader: 'T' a TrueType face, 'S' a shape
// file, anything else raw shape codes. A font that loads has its codes listed, its glyphs outlined
// and boxed, and a string laid out with every mirror and a slant.
// What must hold: no read leaves the bytes given, a refusal is an OdError, and a layout's extents
// hold its end.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "cadkit/shape_font.h"
#include "cadkit/text_layout.h"
#include "cadkit/truetype_font.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    OdFontPtr font;
    try {
        if (data[0] == 'T')
            font = OdFontPtr(cadkit::TrueTypeFont::fromBytes(bytes, "fuzz.ttf"));
        else if (data[0] == 'S')
            font = OdFontPtr(cadkit::ShapeFont::fromFileBytes(bytes, "fuzz.shx"));
        else
            cadkit::ShapeFont::decode(bytes);
    } catch (const OdError&) {
        return 0;
    }
    if (font.isNull()) return 0;
    OdArray<OdUInt32> codes;
    font->listCharacterCodes(codes);
    cadkit::GlyphOutline outline;
    for (int i = 0; i < codes.length() && i < 64; ++i) {
        font->glyphOutline(codes[i], font->getHeight() / 100, outline);
        font->glyphBox(codes[i]);
        font->containsCharacter(codes[i]);
    }
    OdGiTextStyle style;
    style.setTextSize(10);
    style.setObliquingAngle(0.3);
    style.setBackward(true);
    style.setUpsideDown(true);
    style.setFontObjects(font.get(), nullptr);
    const cadkit::TextExtents e = cadkit::TextLayout(style).measure(u"AHo %%d%%u1\u20AC", -1, false);
    if (std::isfinite(e.end.x) && std::isfinite(e.min.x) && std::isfinite(e.max.x) &&
        !(e.min.x <= e.end.x && e.end.x <= e.max.x))
        std::abort();
    return 0;
}
