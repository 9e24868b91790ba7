// Text control codes and layout.

#include "cadkit/text_layout.h"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <memory>

#include "cadkit/code_pages.h"
#include "cadkit/font_services.h"
#include "cadkit/path_policy.h"
#include "cadkit/truetype_font.h"

OdMTextIterator::OdMTextIterator(const OdChar* text, int length, bool raw, OdCodePageId codePage, const OdFont*,
                                 const OdFont*)
    : at_(text), raw_(raw), codePage_(codePage) {
    std::size_t n = 0;
    if (text && length < 0)
        while (text[n]) ++n;
    else if (text)
        n = std::size_t(length);
    end_ = text + n;
}

OdUInt32 OdMTextIterator::nextCode() {
    for (;;) {
        if (at_ >= end_) {
            properties_.bLastChar = true;
            return 0;
        }
        const OdChar c = *at_;
        if (!raw_ && c == u'%' && end_ - at_ >= 3 && at_[1] == u'%') {
            const OdChar k = at_[2];
            OdUInt32 out = 0;
            switch (k) {
                case u'd':
                case u'D': out = 0x00B0; break;
                case u'p':
                case u'P': out = 0x00B1; break;
                case u'c':
                case u'C': out = 0x2300; break;
                case u'%': out = u'%'; break;
                case u'u':
                case u'U':
                    properties_.bUnderlined = !properties_.bUnderlined;
                    at_ += 3;
                    continue;
                case u'o':
                case u'O':
                    properties_.bOverlined = !properties_.bOverlined;
                    at_ += 3;
                    continue;
                default: break;
            }
            if (out) {
                at_ += 3;
                properties_.bLastChar = at_ >= end_;
                return out;
            }
            if (k >= u'0' && k <= u'9') {
                OdUInt32 code = 0;
                const OdChar* p = at_ + 2;
                for (int digits = 0; digits < 3 && p < end_ && *p >= u'0' && *p <= u'9'; ++digits, ++p)
                    code = code * 10 + (*p - u'0');
                at_ = p;
                if (code == 0) continue;  // no character: 0 would end the text
                if (code >= 0x80 && code < 0x100) {
                    const char byte = char(code);
                    const OdString wide = cadkit::multiByteToWide(&byte, 1, codePage_);
                    if (wide.getLength() == 1) code = wide.c_str()[0];
                }
                properties_.bLastChar = at_ >= end_;
                return code;
            }
        }
        ++at_;
        if (c == 0) continue;  // a zero inside a counted text draws nothing and ends nothing
        OdUInt32 code = c;
        if (c >= 0xD800 && c < 0xDC00 && at_ < end_ && *at_ >= 0xDC00 && *at_ < 0xE000) {
            code = 0x10000 + ((OdUInt32(c) - 0xD800) << 10) + (OdUInt32(*at_) - 0xDC00);
            ++at_;
        }
        properties_.bLastChar = at_ >= end_;
        return code;
    }
}

namespace cadkit {

namespace {

// Under- and overlines below and above the baseline, as parts of the text size.
constexpr double kUnderline = -0.2, kOverline = 1.2;
// Obliquing beyond this (85°) is taken as this.
constexpr double kMaxOblique = 1.4835298641951802;

double positiveOr(double v, double otherwise) { return v > 0 && std::isfinite(v) ? v : otherwise; }

struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    void add(double x, double y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
};

// What one glyph of the first codes gives a layout at one scale: its step (advance × a) and the
// step with the tracking, its ink's left and right × a, its bottom and top × shear × d and × d.
// The layout adds these products to the pen exactly as it would have formed them, so a text
// measured from them has the same extents to the last bit.
struct ScaledGlyph {
    double step = 0, tracked = 0;
    double inkX[2] = {0, 0}, inkShear[2] = {0, 0}, inkY[2] = {0, 0};
    bool ink = false;
    bool unslanted = false;  // both shears are zeros
};

// The glyphs of codes 0-255 of one font at one scale, filled as the layouts of a thread meet
// them: a drawing's texts share a few faces and sizes, so each glyph's box is read and scaled
// once instead of once for every character.
struct ScaledFace {
    static constexpr OdUInt32 kCodes = 256;
    std::uint64_t font = 0;  // the font's glyph serial; 0 for an unused slot
    std::uint64_t scale[4] = {0, 0, 0, 0};
    std::bitset<kCodes> known;
    std::array<ScaledGlyph, kCodes> glyphs;
};

class ScaledFaces {
public:
    // The slot of the font and scale, emptied when it had another (the oldest goes).
    ScaledFace& at(std::uint64_t font, const double (&scale)[4]) {
        std::uint64_t bits[4];
        for (int i = 0; i < 4; ++i) bits[i] = std::bit_cast<std::uint64_t>(scale[i]);
        for (ScaledFace& f : faces_)
            if (f.font == font && std::equal(bits, bits + 4, f.scale)) return f;
        ScaledFace& f = faces_[next_];
        next_ = (next_ + 1) % kSlots;
        f.font = font;
        std::copy(bits, bits + 4, f.scale);
        f.known.reset();
        return f;
    }
    // A layout the thread runs inside another (a sink that lays out text) leaves the slots alone.
    bool busy = false;

private:
    static constexpr std::size_t kSlots = 8;
    std::array<ScaledFace, kSlots> faces_;
    std::size_t next_ = 0;
};

ScaledFaces& scaledFaces() {
    thread_local const std::unique_ptr<ScaledFaces> faces = std::make_unique<ScaledFaces>();
    return *faces;
}

// Marks the thread's faces in use for one layout, when no other layout of the thread has them.
class FacesInUse {
public:
    FacesInUse() : faces_(scaledFaces()), owner_(!faces_.busy) { faces_.busy = true; }
    ~FacesInUse() {
        if (owner_) faces_.busy = false;
    }
    FacesInUse(const FacesInUse&) = delete;
    FacesInUse& operator=(const FacesInUse&) = delete;
    ScaledFaces* faces() const { return owner_ ? &faces_ : nullptr; }

private:
    ScaledFaces& faces_;
    bool owner_;
};

}  // namespace

TextLayout::TextLayout(const OdGiTextStyle& style, OdDbBaseDatabase* db) : style_(style), db_(db) {
    if (!style.getFont()) style.loadStyleRec(db);
    if (!style.getFont()) fontServices().loadStyle(style, db);
    font_ = style.getFont();
    const double above = font_ ? font_->getAbove() : 0;
    const double size = style.textSize();
    scale_ = above > 0 && std::isfinite(size) ? size / above : 0;
}

TextExtents TextLayout::run(const OdChar* text, int length, bool raw, TextSink* sink) const {
    if (db_) {
        OdRxObjectPtr pe(db_->queryX(OdDbBaseDatabasePE::desc()), kAttach);
        if (auto* base = static_cast<OdDbBaseDatabasePE*>(pe.get())) {
            OdBaseTextIteratorPtr own = base->createTextIterator(db_, text, length, raw, &style_);
            if (!own.isNull()) return layOut(*own, sink);
        }
    }
    OdMTextIterator characters(text, length, raw, style_.getCodePage(), font_, style_.getBigFont());
    return layOut(characters, sink);
}

TextExtents TextLayout::run(OdBaseTextIterator& characters, TextSink* sink) const { return layOut(characters, sink); }

template <class Characters>
TextExtents TextLayout::layOut(Characters& characters, TextSink* sink) const {
    TextExtents out;
    if (!font_) return out;
    OdFont* bigFont = style_.getBigFont();
    const double s = scale_;
    const double size = s * font_->getAbove();
    const double xs = positiveOr(style_.xScale(), 1.0), tracking = positiveOr(style_.trackingPercent(), 1.0);
    const double oblique =
        std::clamp(std::isfinite(style_.obliquingAngle()) ? style_.obliquingAngle() : 0.0, -kMaxOblique, kMaxOblique);
    const double shear = std::tan(oblique);
    const double mx = style_.isBackward() ? -1 : 1, my = style_.isUpsideDown() ? -1 : 1;
    const bool vertical = style_.isVertical();
    const double below = s * font_->getBelow(), above = size;
    const FacesInUse inUse;
    ScaledFace* face = nullptr;
    if (ScaledFaces* faces = inUse.faces()) face = &faces->at(font_->glyphSerial(), {s, xs, shear, tracking});
    Box box;
    box.add(0, -below);
    box.add(0, above);
    double penX = 0, penY = 0;
    // Open under- and overline runs: where they started, and whether open.
    double underFrom = 0, overFrom = 0;
    bool under = false, over = false;
    auto closeLine = [&](bool& open, double from, double y) {
        if (!open) return;
        open = false;
        if (sink && penX != from) sink->line(OdGePoint2d(mx * from, my * y), OdGePoint2d(mx * penX, my * y));
        box.add(from, y);
        box.add(penX, y);
    };
    const bool styleUnderlined = style_.isUnderlined(), styleOverlined = style_.isOverlined();
    ScaledGlyph scaled;
    for (OdUInt32 code; (code = characters.nextChar()) != 0;) {
        const OdCharacterProperties& props = characters.currProperties();
        if (!vertical) {
            // The style's lines, toggled by the text's codes.
            const bool underlined = props.bUnderlined != styleUnderlined;
            const bool overlined = props.bOverlined != styleOverlined;
            if (underlined && !under) under = true, underFrom = penX;
            if (!underlined) closeLine(under, underFrom, kUnderline * size);
            if (overlined && !over) over = true, overFrom = penX;
            if (!overlined) closeLine(over, overFrom, kOverline * size);
        }
        OdFont* font = font_;
        double gs = s;
        if (bigFont && code > 0xFF && bigFont->containsCharacter(code) && bigFont->getAbove() > 0) {
            font = bigFont;
            gs = size / bigFont->getAbove();
        }
        const double a = gs * xs, d = gs;
        // The first codes always come from the style's own font (the big font only takes codes
        // above them).
        const bool kept = face && code < ScaledFace::kCodes;
        ScaledGlyph* g = kept ? &face->glyphs[code] : &scaled;
        if (!kept || !face->known[code]) {
            const GlyphBox glyph = font->glyphBox(code);
            ScaledGlyph& e = *g;
            e.step = glyph.advance.x * a;
            e.tracked = e.step * tracking;
            e.ink = glyph.hasInk();
            const double gx[2] = {glyph.inkMin.x, glyph.inkMax.x}, gy[2] = {glyph.inkMin.y, glyph.inkMax.y};
            for (int i = 0; i < 2; ++i) {
                e.inkX[i] = a * gx[i];
                e.inkShear[i] = shear * d * gy[i];
                e.inkY[i] = d * gy[i];
            }
            e.unslanted = e.inkShear[0] == 0 && e.inkShear[1] == 0;
            if (kept) face->known.set(code);
        }
        const double step = g->step;
        // The glyph's cell and its ink, before mirroring. A box given a value it holds already
        // keeps what it has (zeros of either sign and NaNs never replace its first zeros), so
        // what would repeat is left out.
        const auto addX = [&box](double x) {
            box.x0 = std::min(box.x0, x);
            box.x1 = std::max(box.x1, x);
        };
        if (vertical) {
            box.add(penX, penY - below);
            box.add(penX + step, penY + above);
        } else {
            // Along a line the pen stays on the baseline: the cell's bottom and top are the box's
            // first heights.
            addX(penX);
            addX(penX + step);
        }
        if (g->ink) {
            // The corners of the ink: unslanted, its left and right edges (a shear of zero adds
            // nothing); its two heights once each.
            const double left = penX + g->inkX[0], right = penX + g->inkX[1];
            if (g->unslanted) {
                addX(left);
                addX(right);
            } else {
                addX(left + g->inkShear[0]);
                addX(left + g->inkShear[1]);
                addX(right + g->inkShear[0]);
                addX(right + g->inkShear[1]);
            }
            for (double y : {penY + g->inkY[0], penY + g->inkY[1]}) {
                box.y0 = std::min(box.y0, y);
                box.y1 = std::max(box.y1, y);
            }
        }
        if (sink) {
            PlacedGlyph placed;
            placed.font = font;
            placed.code = code;
            placed.m[0] = mx * a;
            placed.m[1] = 0;
            placed.m[2] = mx * shear * d;
            placed.m[3] = my * d;
            placed.m[4] = mx * penX;
            placed.m[5] = my * penY;
            sink->glyph(placed);
        }
        if (vertical)
            penY -= (above + below) * tracking;
        else
            penX += g->tracked;
    }
    closeLine(under, underFrom, kUnderline * size);
    closeLine(over, overFrom, kOverline * size);
    box.add(penX, penY);
    out.end = OdGePoint2d(mx * penX, my * penY);
    out.min = OdGePoint2d(mx > 0 ? box.x0 : -box.x1, my > 0 ? box.y0 : -box.y1);
    out.max = OdGePoint2d(mx > 0 ? box.x1 : -box.x0, my > 0 ? box.y1 : -box.y0);
    return out;
}

void describeFont(const OdGiTextStyle& style, record::Record& fontLine) {
    if (!style.getFont()) style.loadStyleRec(nullptr);
    if (!style.getFont()) fontServices().loadStyle(style, nullptr);
    const std::string path = fontServices().fileOf(style.getFont());
    if (path.empty()) return;
    fontLine.put("face", record::Value::string(PathPolicy::lastComponent(OdString::fromUtf8(path))));
    if (const auto* tt = dynamic_cast<const TrueTypeFont*>(style.getFont())) {
        fontLine.put("family", record::Value::string(OdString::fromUtf8(tt->family())))
            .put("version", record::Value::string(OdString::fromUtf8(tt->version())));
    }
}

}  // namespace cadkit
