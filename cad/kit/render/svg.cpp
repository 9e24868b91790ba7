// The SVG writer: sizes in points, a viewBox in page points, y flipped once in the top group,
// numbers with at most 3 decimals whatever the locale, ids in order of first use.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <string>

#include "canvas.h"

namespace cadkit::render::detail {

namespace {

// Page coordinates stay far inside this; anything beyond it is clamped, so that a number
// always fits the buffer.
constexpr double kLargestNumber = 1e15;

void number(std::string& out, double v) {
    if (!std::isfinite(v)) v = 0;
    v = std::clamp(v, -kLargestNumber, kLargestNumber);
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
    if (r.ec != std::errc()) {
        out += '0';
        return;
    }
    std::string_view s(buf, std::size_t(r.ptr - buf));
    while (s.back() == '0') s.remove_suffix(1);
    if (s.back() == '.') s.remove_suffix(1);
    if (s == "-0") s = "0";
    out += s;
}

// A transform's scale and shear: nine significant digits, since a glyph's font unit is a small
// part of a point.
void factor(std::string& out, double v) {
    if (!std::isfinite(v)) v = 0;
    char buf[48];
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 9);
    out.append(buf, r.ec == std::errc() ? std::size_t(r.ptr - buf) : 0);
    if (r.ec != std::errc()) out += '0';
}

void hexColor(std::string& out, const Rgba& c) {
    static const char kHex[] = "0123456789abcdef";
    out += '#';
    for (double v : {c.r, c.g, c.b}) {
        const int b = int(std::lround(std::clamp(v, 0.0, 1.0) * 255));
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
}

void base64(std::string& out, std::string_view bytes) {
    static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return std::uint32_t(std::uint8_t(bytes[k])); };
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8) | at(i + 2);
        for (int s = 18; s >= 0; s -= 6) out += kB64[(v >> s) & 63];
    }
    if (bytes.size() - i == 1) {
        const std::uint32_t v = at(i) << 16;
        out += kB64[(v >> 18) & 63];
        out += kB64[(v >> 12) & 63];
        out += "==";
    } else if (bytes.size() - i == 2) {
        const std::uint32_t v = (at(i) << 16) | (at(i + 1) << 8);
        out += kB64[(v >> 18) & 63];
        out += kB64[(v >> 12) & 63];
        out += kB64[(v >> 6) & 63];
        out += '=';
    }
}

class SvgCanvas : public Canvas {
public:
    std::string out;

    void beginPage(double width, double height, const Rgba& background) override {
        std::string w, h;
        number(w, width);
        number(h, height);
        out +=
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
            "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" width=\"" +
            w + "pt\" height=\"" + h + "pt\" viewBox=\"0 0 " + w + ' ' + h + "\">\n<rect width=\"" + w +
            "\" height=\"" + h + "\" fill=\"";
        hexColor(out, background);
        out += "\"/>\n<g transform=\"matrix(1 0 0 -1 0 " + h + ")\">\n";
    }
    void endPage() override {
        closeClip();
        out += "</g>\n</svg>\n";
    }
    void setClip(const std::vector<Rings>& clips) override {
        closeClip();
        if (clips.empty()) return;
        std::string previous;
        for (const Rings& rings : clips) {
            // A clip within the same clips as one written before is that one again (every view
            // of a page opens inside the page's clips): it is used, not written twice.
            const std::size_t mark = out.size();
            out += "d=\"";
            pathData(rings, true);
            std::string key = previous + ' ' + out.substr(mark);
            out.resize(mark);
            if (const auto found = clipPaths_.find(key); found != clipPaths_.end()) {
                previous = found->second;
                continue;
            }
            const std::string id = "c" + std::to_string(++clipIds_);
            out += "<clipPath id=\"" + id + "\"";
            if (!previous.empty()) out += " clip-path=\"url(#" + previous + ")\"";
            out += "><path clip-rule=\"evenodd\" " + key.substr(previous.size() + 1) + "\"/></clipPath>\n";
            clipPaths_.emplace(std::move(key), id);
            previous = id;
        }
        out += "<g clip-path=\"url(#" + previous + ")\">\n";
        clipOpen_ = true;
    }
    void stroke(const Path& path, const Stroke& s) override {
        out += "<path fill=\"none\" stroke=\"";
        hexColor(out, s.color);
        out += '"';
        opacity(" stroke-opacity=\"", s.color.a);
        out += " stroke-width=\"";
        number(out, s.width);
        out += "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"";
        if (!s.dashes.empty()) {
            out += " stroke-dasharray=\"";
            for (std::size_t i = 0; i < s.dashes.size(); ++i) {
                if (i) out += ' ';
                number(out, s.dashes[i]);
            }
            out += "\" stroke-dashoffset=\"";
            number(out, s.dashOffset);
            out += '"';
        }
        out += " d=\"";
        pathData(path.rings, path.closed);
        out += "\"/>\n";
    }
    void fill(const Rings& rings, const Rgba& c, FillRule rule) override {
        out += rule == FillRule::evenOdd ? "<path fill-rule=\"evenodd\" fill=\"" : "<path fill=\"";
        hexColor(out, c);
        out += '"';
        opacity(" fill-opacity=\"", c.a);
        out += " d=\"";
        pathData(rings, true);
        out += "\"/>\n";
    }
    void colorTriangles(const std::vector<ColorTriangle>& triangles) override {
        for (const ColorTriangle& t : triangles) {
            Rgba mean;
            mean.r = (t.c[0].r + t.c[1].r + t.c[2].r) / 3;
            mean.g = (t.c[0].g + t.c[1].g + t.c[2].g) / 3;
            mean.b = (t.c[0].b + t.c[1].b + t.c[2].b) / 3;
            mean.a = (t.c[0].a + t.c[1].a + t.c[2].a) / 3;
            if (mean.a < 1) {
                fill({{t.p[0], t.p[1], t.p[2]}}, mean, FillRule::evenOdd);
                continue;
            }
            // An opaque triangle also strokes its edges in its own colour: a viewer anti-aliases
            // each triangle on its own, and the half-covered pixels along shared edges would
            // otherwise show the page through as a mesh of seams.
            out += "<path fill=\"";
            hexColor(out, mean);
            out += "\" stroke=\"";
            hexColor(out, mean);
            out += "\" stroke-width=\"0.5\" stroke-linejoin=\"round\" d=\"";
            pathData({{t.p[0], t.p[1], t.p[2]}}, true);
            out += "\"/>\n";
        }
    }
    bool image(const Image& im) override {
        const std::string png = encodePng(im);
        if (png.empty()) return false;
        out += "<image image-rendering=\"optimizeSpeed\" preserveAspectRatio=\"none\" width=\"";
        number(out, im.width);
        out += "\" height=\"";
        number(out, im.height);
        out += "\" transform=\"matrix(";
        for (int i = 0; i < 6; ++i) {
            if (i) out += ' ';
            number(out, im.m[i]);
        }
        out += ")\" xlink:href=\"data:image/png;base64,";
        base64(out, png);
        out += "\"/>\n";
        return true;
    }

    // Filled glyphs become symbols in defs, drawn by use elements inside a group that carries only
    // the style (the form an SVG font tool turns into an embedded font); glyphs of open strokes
    // are stroked after the group.
    void glyphs(const GlyphRun& run) override {
        if (!run.filled) {
            strokeGlyphs(*this, run);
            return;
        }
        static const std::string kOpen = "-";
        std::string uses;
        GlyphRun open = run;
        open.glyphs.clear();
        for (const GlyphDraw& g : run.glyphs) {
            auto [it, added] = symbols_.try_emplace({g.font, g.code}, std::string());
            if (added) {
                GlyphOutline outline;
                g.font->glyphOutline(g.code, g.font->getHeight() / 2000, outline);
                if (outline.rings.empty()) continue;
                if (!outline.closed) {
                    it->second = kOpen;
                } else {
                    it->second = "g" + std::to_string(++glyphIds_);
                    Rings rings;
                    for (const auto& ring : outline.rings) {
                        rings.emplace_back();
                        for (const OdGePoint2d& p : ring) rings.back().push_back(Pt{p.x, p.y});
                    }
                    out += "<defs><symbol id=\"" + it->second + "\" overflow=\"visible\"><path d=\"";
                    pathData(rings, true);
                    out += "\"/></symbol></defs>\n";
                }
            }
            if (it->second == kOpen) {
                open.glyphs.push_back(g);
                continue;
            }
            if (it->second.empty()) continue;
            uses += "<use xlink:href=\"#" + it->second + "\" transform=\"matrix(";
            for (int i = 0; i < 4; ++i) {
                factor(uses, g.m[i]);
                uses += ' ';
            }
            number(uses, g.m[4]);
            uses += ' ';
            number(uses, g.m[5]);
            uses += ")\"/>\n";
        }
        if (!open.glyphs.empty()) strokeGlyphs(*this, open);
        if (uses.empty()) return;
        out += "<g style=\"fill:";
        hexColor(out, run.color);
        if (run.color.a < 1) {
            out += ";fill-opacity:";
            number(out, run.color.a);
        }
        out += run.evenOdd ? ";fill-rule:evenodd;stroke:none\">\n" : ";fill-rule:nonzero;stroke:none\">\n";
        out += uses + "</g>\n";
    }

private:
    void opacity(const char* attribute, double a) {
        if (a >= 1) return;
        out += attribute;
        number(out, a);
        out += '"';
    }
    void closeClip() {
        if (clipOpen_) out += "</g>\n";
        clipOpen_ = false;
    }
    void pathData(const Rings& rings, bool closed) {
        for (const auto& ring : rings) {
            for (std::size_t i = 0; i < ring.size(); ++i) {
                out += i ? (i == 1 ? " L" : " ") : (out.back() == '"' ? "M" : " M");
                number(out, ring[i].x);
                out += ' ';
                number(out, ring[i].y);
            }
            if (closed && !ring.empty()) out += " Z";
        }
    }
    int clipIds_ = 0;
    bool clipOpen_ = false;
    // The clips written, by the clip they lie in and their path data.
    std::map<std::string, std::string> clipPaths_;
    // Symbol ids by glyph; empty for a blank glyph.
    std::map<std::pair<const OdFont*, std::uint32_t>, std::string> symbols_;
    int glyphIds_ = 0;
};

}  // namespace

std::string svgOf(const LogSource& log, Warnings& warnings) {
    SvgCanvas canvas;
    replay(log, canvas, warnings, 0.25, true, [](const PageSize& p) {
        if (p.width > 16384 || p.height > 16384)
            throw OdError(eInvalidInput, OD_T("the page is larger than 16384 points a side"));
    });
    return std::move(canvas.out);
}

}  // namespace cadkit::render::detail
