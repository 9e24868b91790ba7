// The enhanced metafile player: records of a 32-bit type and a 32-bit size in bytes. The frame
// (hundredths of a millimetre on the reference device) is fitted to the play rectangle; state,
// object, drawing, path, clipping, text and bitmap records are played, comments and every other
// record skipped by their size; a record shorter than its head or reaching past the data, or
// counts and offsets leaving the record, end the play.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/common/byte_order.h"
#include "player_pvt.h"

namespace platform::metafile {

namespace {

constexpr uint64_t kHeaderBytes = 88;
constexpr uint64_t kMinRecord = 8;
constexpr uint32_t kSignature = 0x464D4520;

point pt32(record_view& v, uint64_t o) { return {static_cast<double>(v.s32(o)), static_cast<double>(v.s32(o + 4))}; }

// count points of 32-bit (wide) or 16-bit pairs at offset o; false when they leave the record.
bool points(record_view& v, uint64_t o, uint64_t count, bool wide, std::vector<point>* out) {
    const uint64_t each = wide ? 8 : 4;
    if (count > v.size() / each || !v.has(o, count * each)) return false;
    out->clear();
    out->reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t at = o + i * each;
        if (wide)
            out->push_back(pt32(v, at));
        else
            out->push_back({static_cast<double>(v.s16(at)), static_cast<double>(v.s16(at + 2))});
    }
    return true;
}

// A DIB given by offsets and sizes (from the record's start) of its header and bits.
bool dib_at(record_view& v, uint64_t off_bmi, uint64_t cb_bmi, uint64_t off_bits, uint64_t cb_bits, const uint8_t** bmi,
            const uint8_t** bits) {
    if (!v.has(off_bmi, cb_bmi) || !v.has(off_bits, cb_bits)) return false;
    *bmi = v.data() + off_bmi;
    *bits = v.data() + off_bits;
    return true;
}

affine xform(record_view& v, uint64_t o) {
    return {v.f32(o), v.f32(o + 4), v.f32(o + 8), v.f32(o + 12), v.f32(o + 16), v.f32(o + 20)};
}

bool poly(canvas& c, record_view& v, uint32_t type) {
    const bool wide = type < 85;
    const uint32_t kind = wide ? type : type - 83;  // 85..89 → 2..6
    std::vector<point> pts;
    if (!points(v, 28, v.u32(24), wide, &pts)) return false;
    switch (kind) {
        case 2: c.bezier(pts, false); break;
        case 3: c.polygons({pts}); break;
        case 4: c.polyline(pts); break;
        case 5: c.bezier(pts, true); break;
        case 6: c.polyline_to(pts); break;
        default: break;
    }
    return true;
}

bool poly_poly(canvas& c, record_view& v, bool wide, bool polygon) {
    const uint32_t polys = v.u32(24), total = v.u32(28);
    if (!v.ok() || !v.has(32, uint64_t{polys} * 4)) return false;
    const uint64_t first = 32 + uint64_t{polys} * 4;
    std::vector<point> pts;
    if (!points(v, first, total, wide, &pts)) return false;
    std::vector<std::vector<point>> all;
    uint64_t used = 0;
    for (uint32_t k = 0; k < polys; ++k) {
        const uint32_t n = v.u32(32 + 4 * uint64_t{k});
        if (n > total - used) return false;
        all.emplace_back(pts.begin() + static_cast<int64_t>(used), pts.begin() + static_cast<int64_t>(used + n));
        used += n;
    }
    if (polygon) {
        c.polygons(all);
    } else {
        for (const auto& p : all) c.polyline(p);
    }
    return true;
}

mf_object font_record(record_view& v) {
    const int32_t numbers[5] = {v.s32(12), v.s32(16), v.s32(20), v.s32(24), v.s32(28)};
    mf_object o = font_object(numbers, v.has(32, 8) ? v.data() + 32 : nullptr);
    win::LOGFONTA& lf = o.logfont;
    for (uint64_t i = 0; i < 31 && v.has(40 + 2 * i, 2); ++i) {
        const uint16_t ch = v.u16(40 + 2 * i);
        if (!ch) break;
        lf.lfFaceName[i] = ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    return o;
}

// EMR_EXTTEXTOUTA/W: the reference point, the count, the string's offset, the options, a rectangle
// and the spacing array's offset (0: none). With ETO_PDY the array holds (x, y) pairs. An array
// the record cannot hold is not read and the record not drawn.
bool text(canvas& c, record_view& v, uint32_t type) {
    constexpr uint32_t kPdy = 0x2000;
    const bool wide = type == 84;
    const point at = pt32(v, 36);
    const uint32_t n = v.u32(44), off = v.u32(48);
    // A record too short to name its options and array has neither.
    const uint32_t options = v.has(52, 4) ? v.u32(52) : 0, off_dx = v.has(72, 4) ? v.u32(72) : 0;
    const uint64_t bytes = uint64_t{n} * (wide ? 2 : 1);
    if (!v.ok() || !v.has(off, bytes)) return false;
    // The opaque and clipping rectangle, in logical units.
    const bool boxed = v.has(56, 16);
    const point box[2] = {boxed ? pt32(v, 56) : point{}, boxed ? pt32(v, 64) : point{}};
    const point* rect = boxed ? box : nullptr;
    if (off_dx == 0 || n == 0) {
        c.text(at, v.data() + off, n, wide, nullptr, options, rect);
        return true;
    }
    const uint64_t each = options & kPdy ? 8 : 4;
    if (!v.has(off_dx, uint64_t{n} * each)) {
        undrawn(type);
        return true;
    }
    std::vector<int32_t> dx(n * each / 4);
    for (size_t i = 0; i < dx.size(); ++i) dx[i] = v.s32(off_dx + 4 * i);
    c.text(at, v.data() + off, n, wide, &dx, options, rect);
    return true;
}

// A DIB record's bitmap; one of a coding the canvas does not draw is listed as not drawn.
bool dib(canvas& c, uint32_t type, point dst, double dw, double dh, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
         const uint8_t* bmi, uint64_t cb_bmi, const uint8_t* bits, uint64_t cb_bits, uint32_t rop) {
    bool skipped = false;
    const bool ok = c.stretch_dib(dst, dw, dh, sx, sy, sw, sh, bmi, cb_bmi, bits, cb_bits, rop, &skipped);
    if (skipped) undrawn(type);
    return ok;
}

// Records that draw nothing on this canvas and change nothing it would draw: the header, comments,
// palettes (bookkeeping on a true-colour bitmap), colour management, font mapping hints, pixel
// formats, escapes, and state records at the values the canvas keeps anyway. The others a play
// skips are listed as not drawn.
bool draws_nothing(record_view& v, uint32_t type) {
    switch (type) {
        case 1:    // header
        case 16:   // SETMAPPERFLAGS
        case 23:   // SETCOLORADJUSTMENT
        case 28:   // SETMETARGN
        case 48:   // SELECTPALETTE
        case 50:   // SETPALETTEENTRIES
        case 51:   // RESIZEPALETTE
        case 52:   // REALIZEPALETTE
        case 65:   // FLATTENPATH: paths are flattened as they are made
        case 70:   // GDICOMMENT
        case 98:   // SETICMMODE
        case 99:   // CREATECOLORSPACE
        case 100:  // SETCOLORSPACE
        case 101:  // DELETECOLORSPACE
        case 104:  // PIXELFORMAT
        case 105:  // DRAWESCAPE
        case 106:  // EXTESCAPE
        case 109:  // FORCEUFIMAPPING
        case 110:  // NAMEDESCAPE
        case 111:  // COLORCORRECTPALETTE
        case 112:  // SETICMPROFILEA
        case 113:  // SETICMPROFILEW
        case 119:  // SETLINKEDUFIS
        case 121:  // COLORMATCHTOPROFILEW
        case 122:  // CREATECOLORSPACEW
            return true;
        case 58: return v.u32(8) == 10 || v.u32(8) == 0x41200000u;  // SETMITERLIMIT 10 (integer or float)
        case 115: return v.u32(8) == 0;                             // SETLAYOUT left to right
        case 120: return v.u32(8) == 0 && v.u32(12) == 0;           // SETTEXTJUSTIFICATION of nothing
        default: return false;
    }
}

bool play_record(canvas& c, record_view& v, uint32_t type) {
    switch (type) {
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 85:
        case 86:
        case 87:
        case 88:
        case 89:
            if (!poly(c, v, type)) return false;
            break;
        case 7: return poly_poly(c, v, true, false);
        case 8: return poly_poly(c, v, true, true);
        case 90: return poly_poly(c, v, false, false);
        case 91: return poly_poly(c, v, false, true);
        case 9: c.set_window_ext(v.s32(8), v.s32(12)); break;
        case 10: c.set_window_org(v.s32(8), v.s32(12)); break;
        case 11: c.set_viewport_ext(v.s32(8), v.s32(12)); break;
        case 12: c.set_viewport_org(v.s32(8), v.s32(12)); break;
        case 15: c.set_pixel(pt32(v, 8), colour_of(v.u32(16))); break;
        case 53: c.flood_fill(pt32(v, 8), colour_of(v.u32(16)), v.u32(20)); break;  // EMR_EXTFLOODFILL
        case 17: c.set_map_mode(static_cast<int>(v.u32(8))); break;
        case 13: c.set_brush_origin(pt32(v, 8)); break;  // SETBRUSHORGEX, in device pixels
        case 18: c.set_bk_mode(static_cast<int>(v.u32(8))); break;
        case 19: c.set_poly_fill(static_cast<int>(v.u32(8))); break;
        case 20: c.set_rop2(static_cast<int>(v.u32(8))); break;
        case 21: c.set_stretch_mode(static_cast<int>(v.u32(8))); break;
        case 22: c.set_text_align(v.u32(8)); break;
        case 24: c.set_text_colour(colour_of(v.u32(8))); break;
        case 25: c.set_bk_colour(colour_of(v.u32(8))); break;
        case 26: c.offset_clip(v.s32(8), v.s32(12)); break;
        case 27: c.move_to(pt32(v, 8)); break;
        case 29: c.exclude_clip(pt32(v, 8), pt32(v, 16)); break;
        case 30: c.intersect_clip(pt32(v, 8), pt32(v, 16)); break;
        case 31: c.scale_viewport_ext(v.s32(8), v.s32(12), v.s32(16), v.s32(20)); break;
        case 32: c.scale_window_ext(v.s32(8), v.s32(12), v.s32(16), v.s32(20)); break;
        case 33: c.save(); break;
        case 34: c.restore(v.s32(8)); break;
        case 35: c.set_world(xform(v, 8)); break;
        case 36: c.modify_world(xform(v, 8), v.u32(32)); break;
        case 37: {
            const uint32_t ih = v.u32(8);
            if (ih & 0x80000000u)
                c.select_stock(ih & 0x7FFFFFFFu);
            else
                c.select_object(ih);
            break;
        }
        case 38: {
            mf_object o;
            o.kind = mf_object::pen;
            o.style = static_cast<int>(v.u32(12));
            o.width = v.s32(16);
            o.colour = colour_of(v.u32(24));
            c.put_object(v.u32(8), o);
            break;
        }
        case 95: {
            mf_object o;
            o.kind = mf_object::pen;
            o.style = static_cast<int>(v.u32(28));
            // Cosmetic pens (type bits 0) are one pixel wide whatever the transform.
            o.width = (o.style & 0x000F0000) ? v.u32(32) : 0;
            o.colour = colour_of(v.u32(40));
            if (v.u32(36) == win::BS_NULL) o.style = win::PS_NULL;
            c.put_object(v.u32(8), o);
            break;
        }
        case 39: {
            mf_object o;
            o.kind = mf_object::brush;
            o.style = static_cast<int>(v.u32(12));
            o.colour = colour_of(v.u32(16));
            o.hatch = static_cast<int>(v.u32(20));
            if (o.style == static_cast<int>(win::BS_PATTERN)) o.style = static_cast<int>(win::BS_SOLID);
            c.put_object(v.u32(8), o);
            break;
        }
        case 93:
        case 94: {
            mf_object o;
            o.kind = mf_object::brush;
            o.style = static_cast<int>(win::BS_PATTERN);
            o.colour = 0x808080;
            const uint8_t *bmi = nullptr, *bits = nullptr;
            const uint32_t cb_bmi = v.u32(20), cb_bits = v.u32(28);
            if (!dib_at(v, v.u32(16), cb_bmi, v.u32(24), cb_bits, &bmi, &bits)) return false;
            if (!pattern_from_dib(bmi, cb_bmi, bits, cb_bits, &o.pattern)) return false;
            c.put_object(v.u32(8), o);
            break;
        }
        case 82: c.put_object(v.u32(8), font_record(v)); break;
        case 49: {
            mf_object o;
            o.kind = mf_object::other;
            c.put_object(v.u32(8), o);
            break;
        }
        case 40: c.delete_object(v.u32(8)); break;
        case 41: {  // angle arc: centre, radius, start and sweep in degrees
            const point m = pt32(v, 8);
            const double r = v.u32(16), start = v.f32(20) * std::numbers::pi / 180,
                         sweep = v.f32(24) * std::numbers::pi / 180;
            const point s{m.x + r * std::cos(start), m.y - r * std::sin(start)};
            std::vector<point> pts{s};
            const int n = bounded(std::fabs(sweep) * 16, 2, 720);
            for (int k = 1; k <= n; ++k) {
                const double t = start + sweep * k / n;
                pts.push_back({m.x + r * std::cos(t), m.y - r * std::sin(t)});
            }
            c.line_to(s);
            c.polyline_to(pts);
            break;
        }
        case 42: c.ellipse(pt32(v, 8), pt32(v, 16)); break;
        case 43: c.rectangle(pt32(v, 8), pt32(v, 16)); break;
        case 44: c.round_rect(pt32(v, 8), pt32(v, 16), v.s32(24), v.s32(28)); break;
        case 45: c.arc(pt32(v, 8), pt32(v, 16), pt32(v, 24), pt32(v, 32), 0, false); break;
        case 46: c.arc(pt32(v, 8), pt32(v, 16), pt32(v, 24), pt32(v, 32), 1, false); break;
        case 47: c.arc(pt32(v, 8), pt32(v, 16), pt32(v, 24), pt32(v, 32), 2, false); break;
        case 55: c.arc(pt32(v, 8), pt32(v, 16), pt32(v, 24), pt32(v, 32), 0, true); break;
        case 54: c.line_to(pt32(v, 8)); break;
        case 57: c.set_arc_direction(static_cast<int>(v.u32(8))); break;
        case 59: c.begin_path(); break;
        case 60: c.end_path(); break;
        case 61: c.close_figure(); break;
        case 62: c.fill_path(false, true); break;
        case 63: c.fill_path(true, true); break;
        case 64: c.fill_path(true, false); break;
        case 67: c.select_clip_path(static_cast<int>(v.u32(8))); break;
        case 68: c.abort_path(); break;
        case 75:  // region data is in device units; only the reset is taken
            if (v.u32(8) == 0 && v.u32(12) == win::RGN_COPY)
                c.reset_clip();
            else
                undrawn(type);
            break;
        case 76:
        case 77: {  // bit-block transfer and its stretched form
            const point dst = pt32(v, 24);
            const int32_t cx = v.s32(32), cy = v.s32(36);
            const uint32_t rop = v.u32(40);
            const int32_t sx = v.s32(44), sy = v.s32(48);
            const uint32_t cb_bmi = v.u32(88), cb_bits = v.u32(96);
            const int32_t sw = type == 77 ? v.s32(100) : cx, sh = type == 77 ? v.s32(104) : cy;
            if (!v.ok()) return false;
            if (cb_bmi == 0) {
                c.pat_blt(dst, cx, cy, rop);
                break;
            }
            const uint8_t *bmi = nullptr, *bits = nullptr;
            if (!dib_at(v, v.u32(84), cb_bmi, v.u32(92), cb_bits, &bmi, &bits)) return false;
            return dib(c, type, dst, cx, cy, sx, sy, sw, sh, bmi, cb_bmi, bits, cb_bits, rop);
        }
        case 80:
        case 81: {  // DIB bits to the device, stretched DIB bits
            const point dst = pt32(v, 24);
            const int32_t sx = v.s32(32), sy = v.s32(36), sw = v.s32(40), sh = v.s32(44);
            const uint32_t cb_bmi = v.u32(52), cb_bits = v.u32(60);
            const uint32_t rop = type == 81 ? v.u32(68) : win::SRCCOPY;
            const double dw = type == 81 ? v.s32(72) : sw, dh = type == 81 ? v.s32(76) : sh;
            if (!v.ok()) return false;
            const uint8_t *bmi = nullptr, *bits = nullptr;
            if (!dib_at(v, v.u32(48), cb_bmi, v.u32(56), cb_bits, &bmi, &bits)) return false;
            return dib(c, type, dst, dw, dh, sx, sy, sw, sh, bmi, cb_bmi, bits, cb_bits, rop);
        }
        case 83:
        case 84: return text(c, v, type);
        default:  // skipped by its size
            if (!draws_nothing(v, type)) undrawn(type);
            break;
    }
    return v.ok();
}

}  // namespace

bool enhanced_header_read(const uint8_t* data, uint64_t size, enhanced_header* h) {
    if (!data || size < kHeaderBytes) return false;
    record_view v(data, size);
    if (v.u32(0) != 1) return false;
    const uint32_t record = v.u32(4);
    if (record < kHeaderBytes || record > size || v.u32(40) != kSignature) return false;
    for (int i = 0; i < 4; ++i) h->bounds[i] = v.s32(8 + 4 * static_cast<uint64_t>(i));
    for (int i = 0; i < 4; ++i) h->frame[i] = v.s32(24 + 4 * static_cast<uint64_t>(i));
    h->signature = v.u32(40);
    h->version = v.u32(44);
    h->bytes = v.u32(48);
    h->records = v.u32(52);
    h->handles = v.u16(56);
    h->device_px[0] = v.u32(72);
    h->device_px[1] = v.u32(76);
    h->device_mm[0] = v.u32(80);
    h->device_mm[1] = v.u32(84);
    return v.ok();
}

bool play_enhanced(win::HDC dc, const uint8_t* data, uint64_t size, const win::RECT& rect) {
    undrawn_clear();
    enhanced_header h{};
    if (!enhanced_header_read(data, size, &h)) return false;
    // Reference pixels per hundredth of a millimetre; a header without the device's size counts
    // 96 dots per inch.
    const double px_x = h.device_mm[0] ? static_cast<double>(h.device_px[0]) / (h.device_mm[0] * 100.0) : 96 / 2540.0;
    const double px_y = h.device_mm[1] ? static_cast<double>(h.device_px[1]) / (h.device_mm[1] * 100.0) : 96 / 2540.0;
    double fl = h.frame[0] * px_x, ft = h.frame[1] * px_y, fr = h.frame[2] * px_x, fb = h.frame[3] * px_y;
    if (fr == fl || fb == ft) fl = h.bounds[0], ft = h.bounds[1], fr = h.bounds[2], fb = h.bounds[3];
    win::POINT corners[2] = {{rect.left, rect.top}, {rect.right, rect.bottom}};
    win::LPtoDP(dc, corners, 2);
    affine frame;
    frame.a = fr != fl ? (corners[1].x - corners[0].x) / (fr - fl) : 1;
    frame.d = fb != ft ? (corners[1].y - corners[0].y) / (fb - ft) : 1;
    frame.e = corners[0].x - fl * frame.a;
    frame.f = corners[0].y - ft * frame.d;
    // Handle 0 is the metafile itself; the table is bounded by the header and by the records the
    // file could hold.
    const uint32_t handles = std::min<uint64_t>(h.handles, size / kMinRecord + 1);
    canvas c(dc, frame, px_x * 2540, px_y * 2540, handles);
    uint64_t at = load_le32(data + 4);
    while (true) {
        if (size - at < kMinRecord) return false;  // the end-of-file record is missing
        const uint32_t type = load_le32(data + at), n = load_le32(data + at + 4);
        if (n < kMinRecord || n > size - at) return false;
        if (type == 14) return true;
        record_view v(data + at, n);
        if (!play_record(c, v, type)) return false;
        if (c.exhausted()) return false;
        at += n;
    }
}

}  // namespace platform::metafile
