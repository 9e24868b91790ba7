// Small metafile generators for tests, fuzz seeds and benchmarks: standard and enhanced metafiles
// built record by record, and packed DIBs to put in them. Production code never includes this.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace platform::metafile::testing {

using bytes = std::vector<uint8_t>;
using rgb_fn = std::function<uint32_t(int x, int y)>;  // 0xRRGGBB

// A packed DIB (40-byte header, table, rows) of w x h: 24 bits, or 8 bits with a grey table when
// grey is set. top_down writes a negative height.
bytes dib(int w, int h, const rgb_fn& pixel, bool grey = false, bool top_down = false);

// A standard metafile. Parameters are given in the file's order (the call's arguments reversed).
class wmf_writer {
public:
    explicit wmf_writer(uint16_t objects = 16) : objects_(objects) {}
    wmf_writer& record(uint16_t function, const std::vector<int16_t>& params);
    wmf_writer& record_bytes(uint16_t function, const bytes& params);
    // A record with a size field of the caller's (for damaged files).
    wmf_writer& raw(const bytes& record_bytes);

    wmf_writer& window(int x, int y, int w, int h);  // SETWINDOWORG, SETWINDOWEXT
    wmf_writer& map_mode(int mode) { return record(0x0103, {static_cast<int16_t>(mode)}); }
    wmf_writer& pen(int style, int width, uint32_t colour);  // CREATEPENINDIRECT (next free slot)
    wmf_writer& brush(uint32_t colour, int style = 0, int hatch = 0);
    wmf_writer& font(int height, const std::string& face);
    wmf_writer& select(int slot) { return record(0x012D, {static_cast<int16_t>(slot)}); }
    wmf_writer& remove(int slot) { return record(0x01F0, {static_cast<int16_t>(slot)}); }
    wmf_writer& text_colour(uint32_t c);
    wmf_writer& bk_mode(int mode) { return record(0x0102, {static_cast<int16_t>(mode)}); }
    wmf_writer& rectangle(int l, int t, int r, int b);
    wmf_writer& ellipse(int l, int t, int r, int b);
    wmf_writer& polygon(const std::vector<std::pair<int, int>>& pts);
    wmf_writer& polyline(const std::vector<std::pair<int, int>>& pts);
    wmf_writer& text(int x, int y, const std::string& s);
    // META_EXTTEXTOUT without options; dx, when not empty, the spacing array after the string.
    wmf_writer& ext_text(int x, int y, const std::string& s, const std::vector<int16_t>& dx = {});
    // META_STRETCHDIB of a packed DIB into (x, y, w, h), the whole bitmap as source.
    wmf_writer& stretch_dib(int x, int y, int w, int h, const bytes& packed_dib);
    wmf_writer& escape(uint16_t code, const bytes& data);

    // The file: an optional placeable header with this box and units per inch, the standard
    // header, the records and the end-of-file record.
    bytes build() const;
    bytes build_placeable(int16_t l, int16_t t, int16_t r, int16_t b, uint16_t inch) const;

private:
    uint16_t objects_;
    bytes records_;
    uint32_t max_words_ = 3;
};

// An enhanced metafile: frame in hundredths of a millimetre, recorded on a reference device of
// device_px pixels and device_mm millimetres.
class emf_writer {
public:
    emf_writer(int32_t frame_w, int32_t frame_h, uint32_t px_w = 1024, uint32_t px_h = 768, uint32_t mm_w = 270,
               uint32_t mm_h = 203)
        : frame_w_(frame_w), frame_h_(frame_h), px_{px_w, px_h}, mm_{mm_w, mm_h} {}
    emf_writer& record(uint32_t type, const std::vector<int32_t>& fields);
    emf_writer& record_bytes(uint32_t type, const bytes& fields);
    emf_writer& raw(const bytes& record_bytes);

    emf_writer& pen(uint32_t slot, int style, int width, uint32_t colour);
    emf_writer& brush(uint32_t slot, uint32_t colour);
    emf_writer& select(uint32_t slot) { return record(37, {static_cast<int32_t>(slot)}); }
    emf_writer& rectangle(int l, int t, int r, int b) { return record(43, {l, t, r, b}); }
    emf_writer& ellipse(int l, int t, int r, int b) { return record(42, {l, t, r, b}); }
    emf_writer& polygon16(const std::vector<std::pair<int, int>>& pts);
    emf_writer& font(uint32_t slot, int height, const std::string& face);
    // EMR_EXTTEXTOUTW; dx, when not empty, the spacing array after the string.
    // options and rect (left, top, right, bottom): the record's ETO_ flags and rectangle.
    emf_writer& text_w(int x, int y, const std::u16string& s, const std::vector<int32_t>& dx = {}, uint32_t options = 0,
                       const std::vector<int32_t>& rect = {});
    // EMR_STRETCHDIBITS of a packed DIB into (x, y, w, h).
    emf_writer& stretch_dibits(int x, int y, int w, int h, const bytes& packed_dib);
    // EMR_BITBLT of a packed DIB at (x, y), its own size.
    emf_writer& bitblt(int x, int y, const bytes& packed_dib);

    bytes build(uint16_t handles = 16) const;

private:
    int32_t frame_w_, frame_h_;
    uint32_t px_[2], mm_[2];
    bytes records_;
    uint32_t count_ = 0;
};

}  // namespace platform::metafile::testing
