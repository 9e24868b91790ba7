// The pixels of raster headers: the three decoders into BMP rows, the BMP files, the cached image
// from "RxRasterServices", the colour decision and the world and viewport drawing.

#include <cmath>
#include <cstdio>
#include <cstring>

#include "cadkit/gi_vectorizer.h"
#include "cadkit/raster_services.h"
#include "cadkit/rx_module.h"
#include "cadkit/path_policy.h"
#include "raster/raster_header.h"
#include "../tables/color_table.h"

namespace {

using dgn::raster::BmpResult;
using Piece = ERasterHeader::Piece;

// The BMP rows: bottom row first, `stride` bytes a row.
struct Rows {
    // Borrowed pointer to the first pixel row, past the file headers, in the buffer that buildBmp
    // allocates. That vector must not be resized while the rows are in use.
    OdUInt8* bytes = nullptr;
    std::uint64_t stride = 0;
    OdUInt32 width = 0, height = 0;
    bool horizontal = true;

    // Pixel i of a component at (x, y): its column and row, false when outside the raster.
    bool place(const Piece& p, std::uint64_t i, OdUInt32& c, OdUInt32& r) const {
        // Width and height must not be zero here; buildBmp checks that before decoding. The column
        // offset shifts a row without wrapping it: for row data at width 20 and column offset 8,
        // pixel 12 comes to column 20 and is dropped, while pixel 20 lands in column 8 of the next
        // row.
        std::uint64_t cc, rr;
        if (horizontal) {
            cc = p.column + i % width;
            rr = p.row + i / width;
        } else {
            cc = p.column + i / height;
            rr = p.row + i % height;
        }
        if (cc >= width || rr >= height) return false;
        c = OdUInt32(cc);
        r = OdUInt32(rr);
        return true;
    }
    // The buffer position of a raster pixel: the row turned upside down; column data runs from
    // the right.
    void target(OdUInt32 c, OdUInt32 r, std::uint64_t& R, std::uint64_t& C) const {
        // R counts from the bottom of the picture, C from its left. In a raster 4 wide and 3 high,
        // column 1 of row 0 goes to R 2, C 1 for row data but to R 0, C 2 for column data, which
        // is half a turn away.
        if (horizontal) {
            R = height - r - 1;
            C = c;
        } else {
            R = r;
            C = width - c - 1;
        }
    }
    void setBit(std::uint64_t R, std::uint64_t C, bool on) const {
        // Clears as well as sets, so where components overlap the later one decides. Position 10
        // is byte 1 of the row with mask 0x80 >> 2 = 0x20.
        OdUInt8& b = bytes[stride * R + C / 8];
        const OdUInt8 mask = OdUInt8(0x80u >> (C % 8));
        b = on ? OdUInt8(b | mask) : OdUInt8(b & ~mask);
    }
};

// The bits of a byte in the other order.
struct Reversed {
    OdUInt8 table[256];
    Reversed() {
        // Bit k moves to bit 7 - k, so 0x01 becomes 0x80 and 0x06 becomes 0x60.
        for (int b = 0; b < 256; ++b) {
            OdUInt8 r = 0;
            for (int k = 0; k < 8; ++k)
                if (b & (1 << k)) r |= OdUInt8(0x80u >> k);
            table[b] = r;
        }
    }
};

// Row data whose source and target both start on a byte: whole bytes with their bit order turned,
// the last few bits one by one. Answers the pixels done.
std::uint64_t copyAlignedRun(const Rows& rows, const OdUInt8* d, std::uint64_t i, std::uint64_t count, std::uint64_t R,
                             std::uint64_t C, bool invert) {
    static const Reversed reversed;
    const std::uint64_t whole = count / 8;
    OdUInt8* out = rows.bytes + rows.stride * R + C / 8;
    const OdUInt8 flip = invert ? 0xFF : 0x00;
    // The caller passes i and C as multiples of 8 and a count bounded by both the data and the
    // rest of the row, so neither side runs past its end. The XOR with 0xFF inverts eight pixels
    // at once.
    for (std::uint64_t k = 0; k < whole; ++k) out[k] = OdUInt8(reversed.table[d[i / 8 + k]] ^ flip);
    return whole * 8;
}

void decodeBitmap(const Rows& rows, const std::vector<Piece>& pieces, bool invert) {
    for (const Piece& p : pieces) {
        // The data's bits bound the pixels as much as the count does.
        const std::uint64_t n = std::min<std::uint64_t>(p.pixels, std::uint64_t(p.data.size()) * 8);
        const OdUInt8* d = p.data.getPtr();
        for (std::uint64_t i = 0; i < n; ++i) {
            if (rows.horizontal && i % 8 == 0) {
                // The rest of this row of the component, when it starts on a byte on both sides.
                const std::uint64_t c = p.column + i % rows.width, r = p.row + i / rows.width;
                // The fast path skips place(), so it has to make the same range checks itself.
                if (c % 8 == 0 && c < rows.width && r < rows.height) {
                    const std::uint64_t run = std::min<std::uint64_t>(n - i, rows.width - c);
                    const std::uint64_t done = copyAlignedRun(rows, d, i, run, rows.height - r - 1, c, invert);
                    if (done) {
                        // The loop's own ++i adds the last pixel. With fewer than 8 pixels left in
                        // the run nothing is copied, done is 0 and the code below handles them
                        // singly: a run of 12 gives 8 copied and 4 placed one by one.
                        i += done - 1;
                        continue;
                    }
                }
            }
            OdUInt32 c, r;
            if (!rows.place(p, i, c, r)) continue;
            const bool v = ((d[i / 8] >> (i % 8)) & 1u) != 0;
            std::uint64_t R, C;
            rows.target(c, r, R, C);
            rows.setBit(R, C, v != invert);
        }
    }
}

// Run lengths: the row turned upside down and the column kept, in both scan directions.
void decodeRunLengths(const Rows& rows, const std::vector<Piece>& pieces, bool invert) {
    for (const Piece& p : pieces) {
        const OdUInt8* d = p.data.getPtr();
        // Each run is two bytes, low byte first; an odd byte at the end is ignored.
        const std::size_t runs = std::size_t(p.data.size()) / 2;
        std::uint64_t j = 0;
        bool value = false;
        // The first run is off and the value flips after each run, even one of length 0, which is
        // how data can begin with on pixels. Lengths 3, 2, 4 with 8 pixels give 0-2 off, 3-4 on
        // and 5-7 off, the last run being cut short.
        for (std::size_t k = 0; k < runs && j < p.pixels; ++k, value = !value) {
            const OdUInt32 length = OdUInt32(d[2 * k]) | OdUInt32(d[2 * k + 1]) << 8;
            // A run past the component's pixels stops there.
            const std::uint64_t end = std::min<std::uint64_t>(j + length, p.pixels);
            const bool on = value != invert;
            for (; j < end; ++j) {
                OdUInt32 c, r;
                if (!rows.place(p, j, c, r)) continue;
                rows.setBit(rows.height - r - 1, c, on);
            }
        }
    }
}

void decodeBytes(const Rows& rows, const std::vector<Piece>& pieces) {
    for (const Piece& p : pieces) {
        const std::uint64_t n = std::min<std::uint64_t>(p.pixels, std::uint64_t(p.data.size()));
        const OdUInt8* d = p.data.getPtr();
        for (std::uint64_t i = 0; i < n; ++i) {
            OdUInt32 c, r;
            if (!rows.place(p, i, c, r)) continue;
            std::uint64_t R, C;
            rows.target(c, r, R, C);
            // Data bytes are colour indexes plus 1 while the palette is indexed from 0: 5 is
            // stored as 4, and 0 wraps to 255.
            rows.bytes[rows.stride * R + C] = OdUInt8(d[i] - 1);
        }
    }
}

void put16(std::vector<OdUInt8>& b, std::size_t at, OdUInt32 v) {
    b[at] = OdUInt8(v);
    b[at + 1] = OdUInt8(v >> 8);
}
void put32(std::vector<OdUInt8>& b, std::size_t at, OdUInt32 v) {
    put16(b, at, v & 0xFFFFu);
    put16(b, at + 2, v >> 16);
}

}  // namespace

namespace dgn::raster {

ColorDecision decideColors(bool t, bool p, OdUInt8 fg, OdUInt8 bg) {
    ColorDecision d;
    // Equal index bytes would give one colour for both, so the foreground falls back to 1. With
    // both at 7, transparency on and polarity off, the pair becomes 1 and 7; the second branch
    // then sets transparent and swap, and drawHeader paints with foreground 7 and background 1.
    const OdUInt8 m = fg == bg ? 1 : fg;
    d.foreground = m;
    d.background = bg;
    // Index bytes 0 and 1, that is colours 255 and 0, form one class here; the branches below
    // depend only on which of the two bytes belong to it.
    const auto small = [](OdUInt8 v) { return v <= 1; };
    if (!t || (small(m) && small(bg))) {
        d.invert = !p;
    } else if (small(m)) {
        d.transparent = !p;
        d.swap = !p;
    } else if (!small(bg)) {
        d.invert = true;
        d.transparent = true;
        d.swap = p;
    } else {
        d.invert = !p;
        d.transparent = p;
    }
    return d;
}

}  // namespace dgn::raster

BmpResult ERasterHeader::buildBmp(bool invert) const {
    BmpResult out;
    const OdUInt8 f = format();
    // Bytes and refusal both stay empty here, which lets getImage tell a format without image from
    // a refused one and give no warning.
    if (f != dgn::raster::kFormatBitmap && f != dgn::raster::kFormatBytes && f != dgn::raster::kFormatRunLengths)
        return out;
    const bool palette = f == dgn::raster::kFormatBytes;
    const std::uint64_t w = width, h = height;
    // BMP rows are padded to a multiple of 4 bytes. A width of 10 takes 12 bytes at 8 bits a
    // pixel, and 2 bytes padded to 4 at 1 bit.
    const std::uint64_t stride = palette ? (w + 3) / 4 * 4 : ((w + 7) / 8 + 3) / 4 * 4;
    const std::uint64_t pixels = stride * h;
    if (pixels > dgn::raster::kMaxDecodedBytes) {
        char text[96];
        std::snprintf(text, sizeof text, "%llu x %llu pixels, more than 256 MiB decoded", (unsigned long long)w,
                      (unsigned long long)h);
        out.refusal = text;
        return out;
    }
    // 14 bytes of file header and 40 of info header, then the palette: 256 entries of 4 bytes make
    // 1078, 2 entries make 62.
    const std::uint64_t offset = palette ? 1078 : 62;
    // The zero fill matters: header fields not written below stay 0, palette entry 1 of a
    // two-colour image stays black, and pixels that no component reaches keep index 0.
    out.bytes.assign(std::size_t(offset + pixels), 0);
    std::vector<OdUInt8>& b = out.bytes;
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, OdUInt32(offset + pixels));
    put32(b, 10, OdUInt32(offset));
    put32(b, 14, 40);
    put32(b, 18, OdUInt32(w));
    // A positive height tells BMP readers that the bottom row comes first, which is the order the
    // decoders write.
    put32(b, 22, OdUInt32(h));
    put16(b, 26, 1);
    put16(b, 28, palette ? 8 : 1);
    put32(b, 34, OdUInt32(pixels));
    put32(b, 46, palette ? 256 : 2);
    if (palette) {
        // Entries B, G, R, 0 from the design's colour words (red in the low byte).
        const dgn::ColorPalette colors = dgn::getColorPalette(static_cast<OdRxObject*>(database()));
        for (std::size_t i = 0; i < 256; ++i) {
            const OdUInt32 c = colors[i];
            b[54 + 4 * i] = OdUInt8(c >> 16);
            b[55 + 4 * i] = OdUInt8(c >> 8);
            b[56 + 4 * i] = OdUInt8(c);
        }
    } else {
        std::memset(&b[54], 255, 4);
    }
    Rows rows{b.data() + offset, stride, width, height, bit(dgn::raster::flagbits::kHorizontal)};
    // An empty raster yields headers without pixels; the decoders would divide by zero on it.
    if (w && h) {
        const std::vector<Piece> list = pieces();
        if (f == dgn::raster::kFormatBitmap) decodeBitmap(rows, list, invert);
        if (f == dgn::raster::kFormatRunLengths) decodeRunLengths(rows, list, invert);
        if (palette) decodeBytes(rows, list);
    }
    return out;
}

OdGiRasterImagePtr ERasterHeader::getImage(bool invert) const {
    // One image is cached, for one value of invert, so callers alternating between the two rebuild
    // it each time.
    if (!rebuild_ && invert == cachedInvert_) return image_;
    // Recorded before any work, so a refused image is not decoded again, nor warned about again,
    // until it is marked or invert changes.
    rebuild_ = false;
    cachedInvert_ = invert;
    OdRxModulePtr module = cadkit::dynamicLinker().loadModule(OdString(u"RxRasterServices"), true);
    // A module that did not load and one of another type both end as null here.
    auto* rasters = dynamic_cast<OdRxRasterServices*>(module.get());
    if (!rasters) return image_;
    BmpResult bmp = buildBmp(invert);
    if (!bmp.refusal.empty()) {
        char text[160];
        std::snprintf(text, sizeof text, "raster header h=%llX not decoded: %s",
                      static_cast<unsigned long long>(OdUInt64(OdDgElementId(id).getHandle())), bmp.refusal.c_str());
        cadkit::warning(OdString::fromUtf8(text));
        image_ = nullptr;
        return image_;
    }
    if (bmp.bytes.empty()) return image_;
    const OdSmartPtr<OdFlatMemStream> stream = OdFlatMemStream::createNew(bmp.bytes.data(), bmp.bytes.size());
    image_ = rasters->loadRasterImage(stream.get());
    return image_;
}

// ---- drawing ----

namespace {
// Equal coordinates pass, since a raster lying flat has no depth; a box with its minimum above its
// maximum on some axis does not.
bool validBox(const OdGeExtents3d& e) {
    const OdGePoint3d a = e.minPoint(), b = e.maxPoint();
    return b.x >= a.x && b.y >= a.y && b.z >= a.z;
}
}  // namespace

void OdDgRasterHeaderOps::drawHeader(OdGiViewportDraw* draw, bool threeD) const {
    const ERasterHeader* h = header();
    const double s = h->pixelSize;
    // u and v are the steps of one pixel to the right and up.
    OdGeVector3d u(s, 0, 0), v(0, s, 0);
    const dgn::raster::ColorDecision d =
        dgn::raster::decideColors(h->bit(dgn::raster::flagbits::kTransparent), h->bit(dgn::raster::flagbits::kPolarity),
                                  h->foreground, h->background);
    OdGePoint3d origin = h->origin;
    // In 3D this property bit makes the picture follow the view's axes. The steps must be turned
    // before the origin is moved along them.
    if (threeD && (h->header().getProperties() & 0x1000u) != 0) {
        const OdGeMatrix3d eyeToWorld = draw->viewport().getEyeToWorldTransform();
        u = eyeToWorld * u;
        v = eyeToWorld * v;
    }
    // The image is drawn from its lower left corner, so other origins are moved there. At 100 × 50
    // pixels of size 0.5, an origin (10, 20) at the top right becomes (-40, -5).
    if ((h->originFlags() & 2u) == 0) origin -= v * double(h->height);
    if ((h->originFlags() & 1u) != 0) origin -= u * double(h->width);
    const bool twoColour = h->format() != dgn::raster::kFormatBytes;
    // Byte images always ask for invert false, so their colour bytes and polarity cannot force a
    // rebuild.
    const OdGiRasterImagePtr image = h->getImage(twoColour && d.invert);
    if (!image) return;
    // The vertices are places in the model (they scale and move with the element); the geometry
    // takes a boundary in pixels from the drawn origin along u and v.
    std::vector<OdGePoint2d> points;
    // The squared lengths are divisors below; with a pixel size of 0 the boundary is left out.
    const double uu = u.dotProduct(u), vv = v.dotProduct(v);
    if (uu > 0.0 && vv > 0.0)
        for (const OdGePoint2d& p : boundary()) {
            const OdGeVector3d d(p.x - origin.x, p.y - origin.y, 0.0);
            // Projecting on u and dividing by its squared length gives pixels: at pixel size 0.5,
            // a vertex 5 units to the right is 2.5 / 0.25 = 10 pixels along.
            points.emplace_back(d.dotProduct(u) / uu, d.dotProduct(v) / vv);
        }
    // Fewer than three points enclose no area, so the image is drawn without a boundary.
    if (points.size() < 3) points.clear();
    const OdGiRasterImage* drawn = image.get();
    OdGiBitonalRasterTransformer bitonal;
    bool transparent = false;
    if (twoColour) {
        OdUInt8 fore = d.foreground, back = d.background;
        if (d.swap) std::swap(fore, back);
        OdRxObject* db = static_cast<OdRxObject*>(h->database());
        // Index bytes are colour indexes plus 1; 0 stands for 255.
        const OdUInt32 fg = dgn::getColorRGB(db, fore ? fore - 1u : 255u);
        const OdUInt32 bg = dgn::getColorRGB(db, back ? back - 1u : 255u);
        transparent = d.transparent;
        if (auto* traits = &draw->subEntityTraits()) {
            OdCmEntityColor c;
            // The colour word holds red in its low byte, then green, then blue.
            c.setRGB(OdUInt8(fg), OdUInt8(fg >> 8), OdUInt8(fg >> 16));
            traits->setTrueColor(c);
        }
        bitonal.setOriginal(image.get());
        bitonal.setColors(fg, bg, transparent);
        drawn = &bitonal;
    }
    draw->geometry().image(origin, u, v, drawn, points.empty() ? nullptr : points.data(),
                           static_cast<OdUInt32>(points.size()), transparent, 50.0, 50.0, 0.0);
}

bool OdDgRasterHeaderOps::drawExtentsLine(OdGiWorldDraw* draw) const {
    // Two opposite corners are enough for the extents, so this pass decodes no image.
    if (draw->regenType() != kOdGiForExtents) return false;
    OdGeExtents3d e;
    headerExtents(e);
    if (!validBox(e)) return false;
    const OdGePoint3d line[2] = {e.maxPoint(), e.minPoint()};
    draw->geometry().polyline(2, line);
    return true;
}

bool OdDgRasterHeader2d::subWorldDraw(OdGiWorldDraw* draw) const { return drawExtentsLine(draw); }
void OdDgRasterHeader2d::subViewportDraw(OdGiViewportDraw* draw) const { drawHeader(draw, false); }

bool OdDgRasterHeader3d::subWorldDraw(OdGiWorldDraw* draw) const { return drawExtentsLine(draw); }
// Passing true lets drawHeader turn the picture with the view; the 2D header never does.
void OdDgRasterHeader3d::subViewportDraw(OdGiViewportDraw* draw) const { drawHeader(draw, true); }
