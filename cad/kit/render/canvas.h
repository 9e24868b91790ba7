#pragma once
// What the log replay hands a renderer: geometry already in page space (points, y up, origin at
// the page's lower left), flattened, with colours resolved.

#include <cstdint>
#include <functional>
#include <string_view>

#include "cadkit/errors.h"
#include "cadkit/font.h"
#include "cadkit/gi_log.h"
#include <set>
#include <string>
#include <vector>

namespace cadkit::render::detail {

struct Pt {
    double x, y;
};
struct Rgba {
    double r = 0, g = 0, b = 0, a = 1;
};
// Rings drawn together: a fill takes them even-odd, or by the non-zero rule.
using Rings = std::vector<std::vector<Pt>>;
enum class FillRule { evenOdd, nonZero };

struct Path {
    Rings rings;
    bool closed = false;
};

struct Stroke {
    Rgba color;
    double width = 1;  // points
    // On and off lengths in points, starting with on; empty for a continuous line.
    std::vector<double> dashes;
    double dashOffset = 0;
};

struct ColorTriangle {
    Pt p[3];
    Rgba c[3];
};

struct Image {
    int width = 0, height = 0;
    const std::uint8_t* rgba = nullptr;  // rows top first, not premultiplied
    // Pixel (x right, y down) to page: x' = m[0]x + m[2]y + m[4], y' = m[1]x + m[3]y + m[5].
    double m[6] = {1, 0, 0, 1, 0, 0};
};

// A glyph on the page: x' = m[0]·x + m[2]·y + m[4], y' = m[1]·x + m[3]·y + m[5] from font units.
struct GlyphDraw {
    OdFont* font = nullptr;
    std::uint32_t code = 0;
    double m[6] = {1, 0, 0, 1, 0, 0};
};

// Glyphs drawn together, in one colour.
struct GlyphRun {
    std::vector<GlyphDraw> glyphs;
    // Closed outlines filled (by the non-zero rule, TrueType, or the even-odd rule, filled
    // resource fonts); a glyph whose outline is open is stroked. Not filled: every outline stroked.
    bool filled = false;
    bool evenOdd = false;
    Rgba color;
    Stroke stroke;            // of outlines that are not filled
    double deviation = 0.25;  // page units a flattened outline may stray
};

// A glyph's outline on the page, flattened at the run's deviation; `closed` when its rings close.
void glyphRings(const GlyphDraw& glyph, double deviation, Rings& rings, bool& closed);
class Canvas;
// Strokes every glyph's outline in the run's stroke (outlined TrueType text, shape fonts).
void strokeGlyphs(Canvas& canvas, const GlyphRun& run);

class Canvas {
public:
    virtual ~Canvas() = default;
    virtual void beginPage(double width, double height, const Rgba& background) = 0;
    virtual void endPage() = 0;
    // The clips now in force, each a set of rings taken even-odd; empty: the whole page.
    virtual void setClip(const std::vector<Rings>& clips) = 0;
    virtual void stroke(const Path& path, const Stroke& stroke) = 0;
    virtual void fill(const Rings& rings, const Rgba& color, FillRule rule) = 0;
    // Colours blend across each triangle (PNG, PDF) or take their mean (SVG).
    virtual void colorTriangles(const std::vector<ColorTriangle>& triangles) = 0;
    // False when the image cannot be drawn (too large for the surface or its encoding).
    virtual bool image(const Image& image) = 0;
    virtual void glyphs(const GlyphRun& run) = 0;
};

// What a renderer warns about, each kind once a log.
class Warnings {
public:
    explicit Warnings(const std::function<void(const std::string&)>* sink, bool leaveOutFailing = false)
        : sink_(sink), leaveOutFailing_(leaveOutFailing) {}
    void once(const std::string& text);
    // Whether geometry the renderer cannot draw is left out with a warning, not an error.
    bool leavesOutFailing() const { return leaveOutFailing_; }
    // Records of a kind the renderer does not know: one warning for all of them, at flush,
    // naming the first few.
    void unknownRecord(const std::string& name);
    void flush();

private:
    static constexpr std::size_t kUnknownNamed = 3;
    const std::function<void(const std::string&)>* sink_;
    bool leaveOutFailing_;
    std::set<std::string> told_;
    std::vector<std::string> unknown_;
    bool moreUnknown_ = false;
};

struct PageSize {
    double width, height;
};

// A log to replay: its text, or its records already parsed (a device's, which then need no text
// round trip). A record stands at the line it would have in the text (the header is line 1).
struct LogSource {
    LogSource(std::string_view logText) : text(logText) {}
    LogSource(const std::vector<record::Record>& logRecords) : records(&logRecords) {}
    // A log made while it is drawn: its first record, and what hands on the others.
    LogSource(const record::Record& firstRecord,
              const std::function<void(const std::function<void(const record::Record&)>&)>& restOfLog)
        : first(&firstRecord), rest(&restOfLog) {}
    std::string_view text;
    const std::vector<record::Record>* records = nullptr;
    const record::Record* first = nullptr;
    const std::function<void(const std::function<void(const record::Record&)>&)>* rest = nullptr;
};

// Replays the log onto the canvas, one page per view (or one fitted page); `firstOnly`
// stops after the first. `minWidth` is the thinnest line in points; `unitsPerPoint` the device units
// (pixels) a point spans. Throws OdError naming the line.
void replay(const LogSource& log, Canvas& canvas, Warnings& warnings, double minWidth, bool firstOnly,
            const std::function<void(const PageSize&)>& checkPage, double unitsPerPoint = 1);

std::string svgOf(const LogSource& log, Warnings& warnings);
std::string pngOf(const LogSource& log, Warnings& warnings, double dpi);
std::string pdfOf(const LogSource& log, Warnings& warnings);
// RGBA rows (not premultiplied) as PNG bytes; empty when they cannot be encoded.
std::string encodePng(const Image& image);

}  // namespace cadkit::render::detail
