// The standard metafile player: records of a 32-bit size in 16-bit words, a function number and
// parameters in reverse order of the call's arguments. Drawing and state records are played,
// escapes and every other record are skipped by their size; a record shorter than its head or
// reaching past the data, or counts leaving the record, end the play.
#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/common/byte_order.h"
#include "player_pvt.h"

namespace platform::metafile {

namespace {

thread_local std::vector<uint32_t> g_undrawn;

}  // namespace

void undrawn(uint32_t kind) {
    if (std::find(g_undrawn.begin(), g_undrawn.end(), kind) == g_undrawn.end()) g_undrawn.push_back(kind);
}

void undrawn_clear() { g_undrawn.clear(); }

namespace {

constexpr uint64_t kHeaderBytes = 18;
constexpr uint32_t kMinRecordWords = 3;

// One record: its bytes from the head on; parameters are 16-bit words from offset 6.
struct wmf_record {
    record_view v;
    uint16_t function;
    uint64_t words;  // parameter words
    int16_t p(uint64_t i) { return v.s16(6 + 2 * i); }
    uint16_t up(uint64_t i) { return v.u16(6 + 2 * i); }
    uint32_t p32(uint64_t i) { return v.u32(6 + 2 * i); }
    point at(uint64_t i) { return {static_cast<double>(p(i + 1)), static_cast<double>(p(i))}; }  // y, x
};

// Points of (x, y) pairs from parameter word first; false when they leave the record.
bool points(wmf_record& r, uint64_t first, uint64_t count, std::vector<point>* out) {
    if (count > r.words || first + 2 * count > r.words) return false;
    out->clear();
    out->reserve(count);
    for (uint64_t i = 0; i < count; ++i)
        out->push_back({static_cast<double>(r.p(first + 2 * i)), static_cast<double>(r.p(first + 2 * i + 1))});
    return true;
}

// The corners of a (bottom, right, top, left) rectangle at parameter word first.
void box(wmf_record& r, uint64_t first, point* a, point* b) {
    *b = {static_cast<double>(r.p(first + 1)), static_cast<double>(r.p(first))};
    *a = {static_cast<double>(r.p(first + 3)), static_cast<double>(r.p(first + 2))};
}

// A DIB from parameter word first to the record's end.
bool blit(canvas& c, wmf_record& r, uint64_t first, point dst, double dw, double dh, int32_t sx, int32_t sy, int32_t sw,
          int32_t sh, uint32_t rop) {
    const uint64_t off = 6 + 2 * first;
    if (off > r.v.size()) return false;
    const uint8_t* bmi = r.v.data() + off;
    const uint64_t n = r.v.size() - off;
    dib_layout L;
    if (!dib_layout_read(bmi, n, &L)) return false;
    bool skipped = false;
    const bool ok =
        c.stretch_dib(dst, dw, dh, sx, sy, sw, sh, bmi, n, bmi + L.head_bytes(), n - L.head_bytes(), rop, &skipped);
    if (skipped) undrawn(r.function);
    return ok;
}

mf_object font_record(wmf_record& r) {
    const int32_t numbers[5] = {r.p(0), r.p(1), r.p(2), r.p(3), r.p(4)};
    const uint64_t bytes = 6 + 10;
    mf_object o = font_object(numbers, r.v.has(bytes, 8) ? r.v.data() + bytes : nullptr);
    win::LOGFONTA& lf = o.logfont;
    const uint64_t face = bytes + 8;
    if (face < r.v.size()) {
        const uint64_t n = std::min<uint64_t>(31, r.v.size() - face);
        for (uint64_t i = 0; i < n && r.v.data()[face + i]; ++i)
            lf.lfFaceName[i] = static_cast<char>(r.v.data()[face + i]);
    }
    return o;
}

// Plays one record; false when it is malformed.
bool play_record(canvas& c, wmf_record& r) {
    std::vector<point> pts;
    point a, b;
    switch (r.function) {
        case 0x001E: c.save(); break;
        case 0x0127: c.restore(r.p(0)); break;
        case 0x0102: c.set_bk_mode(r.up(0)); break;
        case 0x0103: c.set_map_mode(r.up(0)); break;
        case 0x0104: c.set_rop2(r.up(0)); break;
        case 0x0106: c.set_poly_fill(r.up(0)); break;
        case 0x0107: c.set_stretch_mode(r.up(0)); break;
        case 0x012E: c.set_text_align(r.up(0)); break;
        case 0x0201: c.set_bk_colour(colour_of(r.p32(0))); break;
        case 0x0209: c.set_text_colour(colour_of(r.p32(0))); break;
        case 0x020B: c.set_window_org(r.p(1), r.p(0)); break;
        case 0x020C: c.set_window_ext(r.p(1), r.p(0)); break;
        case 0x020D: c.set_viewport_org(r.p(1), r.p(0)); break;
        case 0x020E: c.set_viewport_ext(r.p(1), r.p(0)); break;
        case 0x020F: c.offset_window_org(r.p(1), r.p(0)); break;
        case 0x0211: c.offset_viewport_org(r.p(1), r.p(0)); break;
        case 0x0410: c.scale_window_ext(r.p(3), r.p(2), r.p(1), r.p(0)); break;
        case 0x0412: c.scale_viewport_ext(r.p(3), r.p(2), r.p(1), r.p(0)); break;
        case 0x0213: c.line_to(r.at(0)); break;
        case 0x0214: c.move_to(r.at(0)); break;
        case 0x0220: c.offset_clip(r.p(1), r.p(0)); break;
        case 0x0415: box(r, 0, &a, &b), c.exclude_clip(a, b); break;
        case 0x0416: box(r, 0, &a, &b), c.intersect_clip(a, b); break;
        case 0x0418: box(r, 0, &a, &b), c.ellipse(a, b); break;
        case 0x041B: box(r, 0, &a, &b), c.rectangle(a, b); break;
        case 0x041F: c.set_pixel(r.at(2), colour_of(r.p32(0))); break;
        case 0x061C: box(r, 2, &a, &b), c.round_rect(a, b, r.p(1), r.p(0)); break;
        case 0x061D:
            c.pat_blt({static_cast<double>(r.p(5)), static_cast<double>(r.p(4))}, r.p(3), r.p(2), r.p32(0));
            break;
        case 0x0817:
        case 0x0830:
        case 0x081A: {
            box(r, 4, &a, &b);
            const int kind = r.function == 0x0817 ? 0 : r.function == 0x0830 ? 1 : 2;
            c.arc(a, b, r.at(2), r.at(0), kind, false);
            break;
        }
        case 0x0324:
        case 0x0325: {
            const uint16_t n = r.up(0);
            if (!points(r, 1, n, &pts)) return false;
            if (r.function == 0x0324)
                c.polygons({pts});
            else
                c.polyline(pts);
            break;
        }
        case 0x0538: {
            const uint16_t polys = r.up(0);
            if (polys > r.words) return false;
            std::vector<std::vector<point>> all;
            uint64_t next = 1 + polys;
            for (uint16_t k = 0; k < polys; ++k) {
                const uint16_t n = r.up(1 + k);
                if (!points(r, next, n, &pts)) return false;
                all.push_back(pts);
                next += 2 * uint64_t{n};
            }
            c.polygons(all);
            break;
        }
        case 0x0521: {
            const uint16_t n = r.up(0);
            const uint64_t text_words = (uint64_t{n} + 1) / 2;
            if (1 + text_words + 2 > r.words) return false;
            const point at{static_cast<double>(r.p(2 + text_words)), static_cast<double>(r.p(1 + text_words))};
            c.text(at, r.v.data() + 8, n, false);
            break;
        }
        case 0x0A32: {
            const point at{static_cast<double>(r.p(1)), static_cast<double>(r.p(0))};
            const uint16_t n = r.up(2), options = r.up(3);
            uint64_t first = 4;
            if (options & 0x0006) first += 4;  // ETO_OPAQUE, ETO_CLIPPED: a rectangle follows
            const uint64_t text_words = (uint64_t{n} + 1) / 2;
            if (first + text_words > r.words) return false;
            point box[2] = {};
            if (first == 8) {
                box[0] = {static_cast<double>(r.p(4)), static_cast<double>(r.p(5))};
                box[1] = {static_cast<double>(r.p(6)), static_cast<double>(r.p(7))};
            }
            const point* rect = first == 8 ? box : nullptr;
            // The spacing array, one advance a byte (a pair with ETO_PDY), fills the rest of the
            // record when it is there; one the record cannot hold is not read and the record not
            // drawn.
            const uint64_t dx_at = first + text_words, rest = r.words - dx_at;
            if (rest == 0 || n == 0) {
                c.text(at, r.v.data() + 6 + 2 * first, n, false, nullptr, options, rect);
                break;
            }
            // With ETO_PDY the array holds (x, y) pairs.
            const uint64_t each = options & 0x2000 ? 2 : 1;
            if (rest < each * n) {
                undrawn(r.function);
                break;
            }
            std::vector<int32_t> dx(each * n);
            for (uint64_t i = 0; i < dx.size(); ++i) dx[i] = r.p(dx_at + i);
            c.text(at, r.v.data() + 6 + 2 * first, n, false, &dx, options, rect);
            break;
        }
        case 0x012D: {
            if (!c.select_object(r.up(0))) return true;  // an empty slot selects nothing
            break;
        }
        case 0x01F0: c.delete_object(r.up(0)); break;
        case 0x02FA: {
            mf_object o;
            o.kind = mf_object::pen;
            o.style = r.up(0);
            o.width = r.p(1);
            o.colour = colour_of(r.p32(3));
            c.add_object(o);
            break;
        }
        case 0x02FC: {
            mf_object o;
            o.kind = mf_object::brush;
            o.style = r.up(0);
            o.colour = colour_of(r.p32(1));
            o.hatch = r.up(3);
            if (o.style == static_cast<int>(win::BS_PATTERN)) o.style = static_cast<int>(win::BS_SOLID);
            c.add_object(o);
            break;
        }
        case 0x02FB: c.add_object(font_record(r)); break;
        case 0x0142: {
            mf_object o;
            o.kind = mf_object::brush;
            o.style = static_cast<int>(win::BS_PATTERN);
            o.colour = 0x808080;
            const uint64_t off = 10;
            if (off <= r.v.size()) {
                dib_layout L;
                const uint8_t* bmi = r.v.data() + off;
                const uint64_t n = r.v.size() - off;
                if (!dib_layout_read(bmi, n, &L)) return false;
                if (!pattern_from_dib(bmi, n, bmi + L.head_bytes(), n - L.head_bytes(), &o.pattern)) return false;
            }
            c.add_object(o);
            break;
        }
        case 0x06FF: {  // region: a header of 11 words, then scans (count, top, bottom, pairs, count)
            mf_object o;
            o.kind = mf_object::region;
            auto rects = std::make_shared<std::vector<win::RECT>>();
            if (r.words >= 11) {
                const uint16_t scans = r.up(5);
                uint64_t at = 11;
                for (uint16_t k = 0; k < scans; ++k) {
                    if (at + 3 > r.words) return false;
                    const uint16_t count = r.up(at);
                    const int16_t top = r.p(at + 1), bottom = r.p(at + 2);
                    if (count % 2 || at + 3 + count + 1 > r.words) return false;
                    for (uint64_t i = 0; i < count; i += 2)
                        rects->push_back({r.p(at + 3 + i), top, r.p(at + 4 + i), bottom});
                    at += 3 + uint64_t{count} + 1;
                }
            }
            o.rects = std::move(rects);
            c.add_object(o);
            break;
        }
        case 0x0228: c.fill_region(r.up(0), r.up(1)); break;  // region, brush
        case 0x012B: c.paint_region(r.up(0)); break;
        case 0x012A: c.invert_region(r.up(0)); break;
        case 0x012C: c.select_clip_region(r.up(0)); break;
        case 0x00F7:  // palette
        case 0x01F9:  // device-dependent pattern brush
        {
            mf_object o;
            o.kind = mf_object::other;
            c.add_object(o);
            break;
        }
        case 0x0940:                             // DIB bit-block transfer: rop, y, x src, height, width, y, x dest, DIB
            if (r.words == (r.function >> 8)) {  // no bitmap: rop, y, x src, reserved, h, w, y, x dest
                c.pat_blt({static_cast<double>(r.p(8)), static_cast<double>(r.p(7))}, r.p(6), r.p(5), r.p32(0));
                break;
            }
            return blit(c, r, 8, {static_cast<double>(r.p(7)), static_cast<double>(r.p(6))}, r.p(5), r.p(4), r.p(3),
                        r.p(2), r.p(5), r.p(4), r.p32(0));
        case 0x0B41:                             // DIB stretch: rop, src h, w, y, x, dest h, w, y, x, DIB
            if (r.words == (r.function >> 8)) {  // no bitmap: a reserved word before the destination
                c.pat_blt({static_cast<double>(r.p(10)), static_cast<double>(r.p(9))}, r.p(8), r.p(7), r.p32(0));
                break;
            }
            return blit(c, r, 10, {static_cast<double>(r.p(9)), static_cast<double>(r.p(8))}, r.p(7), r.p(6), r.p(5),
                        r.p(4), r.p(3), r.p(2), r.p32(0));
        case 0x0F43:  // stretched DIB: rop, usage, src h, w, y, x, dest h, w, y, x, DIB
            return blit(c, r, 11, {static_cast<double>(r.p(10)), static_cast<double>(r.p(9))}, r.p(8), r.p(7), r.p(6),
                        r.p(5), r.p(4), r.p(3), r.p32(0));
        case 0x0D33:  // DIB to device: usage, scans, start, y, x dib, height, width, y, x dest, DIB
            return blit(c, r, 9, {static_cast<double>(r.p(8)), static_cast<double>(r.p(7))}, r.p(6), r.p(5), r.p(4),
                        r.p(3), r.p(6), r.p(5), win::SRCCOPY);
        case 0x0419:  // flood fill to a border: colour, y, x
            c.flood_fill(r.at(2), colour_of(r.p32(0)), win::FLOODFILLBORDER);
            break;
        case 0x0548:  // flood fill to a border or over a colour: mode, colour, y, x
            c.flood_fill(r.at(3), colour_of(r.p32(1)), r.up(0));
            break;
        case 0x0429:  // region framed
            undrawn(r.function);
            break;
        default: break;  // escapes and records that draw nothing: skipped
    }
    return r.v.ok();
}

}  // namespace

const std::vector<uint32_t>& undrawn_records() { return g_undrawn; }

bool play_standard(win::HDC dc, const uint8_t* data, uint64_t size) {
    undrawn_clear();
    if (!data || size < kHeaderBytes) return false;
    const uint16_t type = load_le16(data), header_words = load_le16(data + 2);
    if ((type != 1 && type != 2) || header_words < 9 || uint64_t{header_words} * 2 > size) return false;
    // The object table: as large as the header says, but never more than the file could fill
    // with the smallest records.
    const uint32_t objects = std::min<uint64_t>(load_le16(data + 10), size / (kMinRecordWords * 2));
    win::POINT wo{0, 0}, vo{0, 0};
    win::SIZE we{1, 1}, ve{1, 1};
    win::GetWindowOrgEx(dc, &wo);
    win::GetViewportOrgEx(dc, &vo);
    win::GetWindowExtEx(dc, &we);
    win::GetViewportExtEx(dc, &ve);
    const int mode = win::GetMapMode(dc);
    canvas c(dc, affine{}, win::GetDeviceCaps(dc, win::LOGPIXELSX), win::GetDeviceCaps(dc, win::LOGPIXELSY), objects);
    c.set_map_mode(mode);
    c.set_window_org(wo.x, wo.y);
    c.set_viewport_org(vo.x, vo.y);
    c.set_window_ext(we.cx, we.cy);
    c.set_viewport_ext(ve.cx, ve.cy);
    uint64_t at = uint64_t{header_words} * 2;
    while (true) {
        if (size - at < 6) return false;  // the end-of-file record is missing
        const uint64_t words = load_le32(data + at);
        if (words < kMinRecordWords || words > (size - at) / 2) return false;
        wmf_record r{record_view(data + at, words * 2), load_le16(data + at + 4), words - kMinRecordWords};
        if (r.function == 0) return true;
        if (!play_record(c, r)) return false;
        if (c.exhausted()) return false;
        at += words * 2;
    }
}

}  // namespace platform::metafile
