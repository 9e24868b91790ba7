// What the stand-in's files share: the objects behind the handles, the pixel store of a bitmap and
// the device context's state.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/gdi/gdi.h"

namespace platform::gdi {

enum class kind { dc, bitmap, brush, pen, font, region, palette };

// Every handle points at one of these; the live set tells a handle from garbage.
struct object {
    explicit object(kind k) : type(k) {}
    virtual ~object() = default;
    kind type;
    bool stock = false;
    int selected = 0;  // contexts holding it
};

void register_object(object* o);
// The object behind a handle when it is live and of that kind.
object* lookup(const void* handle);
template <class T>
T* as(const void* handle, kind k) {
    object* o = lookup(handle);
    return o && o->type == k ? static_cast<T*>(o) : nullptr;
}

// Pixels: rows of `stride` bytes, top-down or bottom-up, 1, 4, 8, 16 (5-5-5), 24 (B, G, R) or 32
// (B, G, R, x) bits; indexed depths carry a colour table.
struct surface {
    int32_t width = 0, height = 0, bits = 1;
    int64_t stride = 0;
    bool top_down = true;
    uint8_t* data = nullptr;
    std::vector<uint8_t> own;
    std::vector<win::RGBQUAD> table;

    uint8_t* row(int32_t y) const { return data + (top_down ? y : height - 1 - y) * stride; }
    uint32_t get(int32_t x, int32_t y) const;
    void put(int32_t x, int32_t y, uint32_t value);
    uint32_t pixel_mask() const { return bits >= 32 ? 0xFFFFFFu : bits == 24 ? 0xFFFFFFu : (1u << bits) - 1; }
    // The pixel value for a colour (nearest table entry on indexed depths, no dithering) and back.
    uint32_t from_colour(win::COLORREF c) const;
    win::COLORREF to_colour(uint32_t value) const;
};

// Stride of a DIB row: a multiple of 4 bytes; -1 when it does not fit.
int64_t dib_stride(int64_t width, int64_t bits);
// Allocates the pixels of s (width, height, bits set), zeroed; false when the size is refused.
bool surface_alloc(surface* s);
const std::vector<win::RGBQUAD>& default_table(int bits);

// The indexed screen's hardware palette (system_palette.cpp): the table of a screen of `bits`
// (4 or 8) as it stands; realising writes a logical palette's entries into it from index 0 and
// answers how many went in (the table after it in *table_out); a reset goes back to the default
// table (a new screen).
std::vector<win::RGBQUAD> system_palette(int bits);
uint32_t system_palette_realise(const std::vector<win::PALETTEENTRY>& entries, int bits,
                                std::vector<win::RGBQUAD>* table_out);
void system_palette_reset();

struct bitmap_object : object {
    bitmap_object() : object(kind::bitmap) {}
    surface px;
    bool dib_section = false;
    bool mono_ddb = false;  // a monochrome device bitmap: 0 black, 1 white, text colours apply
};

struct brush_object : object {
    brush_object() : object(kind::brush) {}
    win::UINT style = win::BS_SOLID;
    win::COLORREF colour = 0;
    int hatch = 0;
    surface pattern;  // BS_PATTERN: a copy of the bitmap
    bool pattern_mono = false;
};

struct pen_object : object {
    pen_object() : object(kind::pen) {}
    int style = win::PS_SOLID, width = 1;
    win::COLORREF colour = 0;
};

struct region_object : object {
    region_object() : object(kind::region) {}
    std::vector<win::RECT> rects;  // disjoint, non-empty
};

struct font_object;
struct palette_object : object {
    palette_object() : object(kind::palette) {}
    std::vector<win::PALETTEENTRY> entries;
};

enum class dc_kind { memory, display, printer, window };

struct dc_state {
    win::HBITMAP bitmap = nullptr;
    win::HBRUSH brush = nullptr;
    win::HPEN pen = nullptr;
    win::HFONT font = nullptr;
    win::HPALETTE palette = nullptr;
    win::COLORREF text = 0, background = 0xFFFFFF;
    int bk_mode = win::OPAQUE, rop2 = win::R2_COPYPEN, stretch = win::BLACKONWHITE, map_mode = win::MM_TEXT;
    win::UINT align = 0;
    int poly_fill = win::ALTERNATE;
    win::POINT window_org{0, 0}, viewport_org{0, 0}, position{0, 0};
    win::POINT brush_org{0, 0};  // device pixel where pattern and hatch tiles start
    win::SIZE window_ext{1, 1}, viewport_ext{1, 1};
    std::optional<std::vector<win::RECT>> clip;  // device coordinates
};

struct dc_object : object {
    dc_object() : object(kind::dc) {}
    ~dc_object() override;
    dc_kind where = dc_kind::memory;
    dc_state s;
    std::vector<dc_state> saved;
    win::HBITMAP default_bitmap = nullptr;
    // The pixels drawn on: the selected bitmap, or the screen's store for a display context.
    surface* target() const;
    bool mono_target() const;
    std::unique_ptr<surface> screen_store;  // made on the first drawing call of a display context
    // A printer context: its page (in screen_store, made at creation), resolution, sink and where the
    // document stands.
    int printer_dpi = 0;
    std::function<void(win::HDC, int)> printer_sink;
    bool in_document = false, in_page = false;
    int pages_ended = 0;
    // A window context: the window's client surface, held (not selected) while the context lives.
    win::HBITMAP window_surface = nullptr;
    win::RECT window_client{0, 0, 0, 0};  // drawing stays inside it, whatever clip is selected
};

dc_object* dc_of(win::HDC dc);
bitmap_object* bitmap_of(win::HBITMAP b);

// Logical to device coordinates of dc.
win::POINT to_device(const dc_object& d, win::POINT p);
// The far corner of an extent from p (sums clamped to 32 bits).
win::POINT to_device_end(const dc_object& d, win::POINT p, int64_t w, int64_t h);
int32_t clamp32(int64_t v);
// A logical rectangle in device coordinates, normalised.
win::RECT rect_to_device(const dc_object& d, const win::RECT& r);

// The clip of a drawing on d: the target's bounds and the clip region; empty when nothing can be drawn.
std::vector<win::RECT> clip_rects(const dc_object& d);
bool rect_intersect(win::RECT* out, const win::RECT& a, const win::RECT& b);

// Pattern pixel of a brush at device (x, y), as a value of target t.
struct brush_sampler {
    brush_sampler(const dc_object& d, const brush_object* b, const surface& t);
    uint32_t at(int32_t x, int32_t y) const;
    bool solid = true;
    uint32_t value = 0;
    const brush_object* brush;
    const surface* target;
    uint32_t fore = 0, back = 0;
    win::POINT origin{0, 0};
};

// The ternary raster operation's index byte applied bitwise to pattern, source and destination.
inline uint32_t rop3(uint8_t index, uint32_t p, uint32_t s, uint32_t d) {
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        if (!((index >> i) & 1)) continue;
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r;
}
// Does the operation read the source / the pattern?
inline bool rop_uses_source(uint8_t index) { return ((index >> 2) & 0x33) != (index & 0x33); }
inline bool rop_uses_pattern(uint8_t index) { return ((index >> 4) & 0x0F) != (index & 0x0F); }

// A view of packed DIB bits as a store (the bits are not copied); false for a header the
// stand-in does not take (sizes checked, compressed DIBs refused).
bool dib_surface_view(const win::BITMAPINFO* info, win::UINT usage, void* bits, surface* out);

// Fills device rectangle r (already clipped to the target) of d with the brush under rop.
void pattern_fill(dc_object& d, const win::RECT& r, const brush_object* brush, uint8_t rop);
// The same within clip rectangles the caller took once (clip_rects) for many fills; banded (as
// clips_in_bands answers) lets each fill find its rectangles by a search.
void pattern_fill_within(dc_object& d, const win::RECT& r, const brush_object* brush, uint8_t rop,
                         const std::vector<win::RECT>& clips, bool banded);
// Whether rectangles lie in bands from the top, each band's rectangles sharing its top and bottom
// from the left, as regions keep them.
bool clips_in_bands(const std::vector<win::RECT>& v);

}  // namespace platform::gdi

namespace win {
// A printer context of a w x h page at dpi whose ended pages go to sink (the test printers).
HDC printer_dc_create(int w, int h, int dpi, std::function<void(HDC, int)> sink);
}  // namespace win
