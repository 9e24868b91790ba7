#pragma once
// Text layout, shared by OdGiContext::textExtents, the renderers and the vectorizer, so that what
// is measured is what is drawn. The text plane has x along the text and y up, in drawing units.
//
// Text size is the capital height: glyphs scale by s = size / font.getAbove(). A glyph's step is
// its advance × s × xScale × tracking; obliquing shears x by tan(angle)·y; backward mirrors x and
// upside down mirrors y about the insertion point; vertical text stacks each character below the
// one before. Extents: from (0, −below·s) to (end x, above·s), grown to every glyph's ink and to
// under- and overlines; the end is the pen after the last character.

#include <cstdint>
#include <string>

#include "cadkit/db_extensions.h"
#include "cadkit/font.h"
#include "cadkit/gi_log.h"
#include "cadkit/gi_text_style.h"

// Reads "%%" codes unless raw: "%%d" °, "%%p" ±, "%%c" ⌀, "%%%" %, "%%u" and "%%o" toggle under-
// and overline, "%%nnn" the character nnn of the code page. Surrogate pairs give one code point.
class OdMTextIterator final : public OdBaseTextIterator {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    // length -1: up to the terminator. The fonts are kept for the DGN callers; they do not change
    // what is read.
    OdMTextIterator(const OdChar* text, int length, bool raw, OdCodePageId codePage, const OdFont* font = nullptr,
                    const OdFont* bigFont = nullptr);
    // A plain character (no "%%", no surrogate, no zero) is read here; the rest by nextCode.
    OdUInt32 nextChar() override {
        if (at_ < end_) {
            const OdChar c = *at_;
            if (c != u'%' && c != 0 && (c < 0xD800 || c >= 0xDC00)) {
                ++at_;
                properties_.bLastChar = at_ >= end_;
                return c;
            }
        }
        return nextCode();
    }
    const OdCharacterProperties& currProperties() const override { return properties_; }
    const OdChar* currPos() const override { return at_; }
    void addRef() override {}
    void release() override {}
    OdUInt32 numRefs() const override { return 1; }

private:
    OdUInt32 nextCode();

    const OdChar* at_;
    const OdChar* end_;
    bool raw_;
    OdCodePageId codePage_;
    OdCharacterProperties properties_;
};

namespace cadkit {

// A glyph placed in the text plane: x' = m[0]·x + m[2]·y + m[4], y' = m[1]·x + m[3]·y + m[5]
// from the font's units.
struct PlacedGlyph {
    OdFont* font = nullptr;
    OdUInt32 code = 0;
    double m[6] = {1, 0, 0, 1, 0, 0};
};

struct TextExtents {
    OdGePoint2d min, max, end;
};

// What a layout hands its caller, glyph by glyph, so that no string is held whole.
class TextSink {
public:
    virtual ~TextSink() = default;
    virtual void glyph(const PlacedGlyph& glyph) = 0;
    // An under- or overline.
    virtual void line(const OdGePoint2d& from, const OdGePoint2d& to) = 0;
};

class TextLayout {
public:
    // Resolves the style's font when it has none yet (the database may be null).
    explicit TextLayout(const OdGiTextStyle& style, OdDbBaseDatabase* db = nullptr);

    // Lays out the text (length -1: up to the terminator; raw: no "%%" codes), glyph by glyph into
    // the sink (may be null), and answers the extents.
    TextExtents run(const OdChar* text, int length, bool raw, TextSink* sink) const;
    // Over an iterator that has read the control codes already.
    TextExtents run(OdBaseTextIterator& characters, TextSink* sink) const;
    TextExtents measure(const OdChar* text, int length, bool raw) const { return run(text, length, raw, nullptr); }

    OdFont* font() const { return font_; }
    // Text-plane units per font unit.
    double scale() const { return scale_; }

private:
    // The layout over any iterator; over the layer's own its characters are read without a
    // virtual call each.
    template <class Characters>
    TextExtents layOut(Characters& characters, TextSink* sink) const;

    const OdGiTextStyle& style_;
    OdDbBaseDatabase* db_;
    OdFont* font_ = nullptr;
    double scale_ = 0;
};

// Adds what the resolution gave to a recorder's font line: face (the file's base name), family
// and version, so that a log renders with the face it was laid out with. For
// RecorderOptions::describeFont.
void describeFont(const OdGiTextStyle& style, record::Record& fontLine);

// The fonts layer's hooks (the style loader and the text measurer) are installed whenever this
// library is linked; a host may call this to be sure of it. Answers true.
bool fontsLayerInstalled();

}  // namespace cadkit
