// The metafile generators of the tests.
#include <cstdlib>
#include <cstring>

#include "platform/common/byte_order.h"
#include "platform/metafile/testing.h"

namespace platform::metafile::testing {

namespace {

// The cast keeps the low 16 bits, so negative values go out in two's complement: -24 becomes
// 0xFFE8. Larger values lose their high bits silently.
void put16(bytes& b, int v) { append_le16(b, static_cast<uint16_t>(v)); }
void put32(bytes& b, int64_t v) { append_le32(b, static_cast<uint32_t>(v)); }

// Offset of the bits inside a packed DIB.
size_t dib_head(const bytes& d) {
    // The bit count sits at byte 14 of the header, after three 32-bit fields and the 16-bit plane
    // count, so d must hold at least 16 bytes.
    const uint16_t bpp = load_le16(d.data() + 14);
    // Up to 8 bits a pixel a full colour table of four-byte entries is assumed, as dib() writes
    // it: 40 + 256 * 4 = 1064 at 8 bits, plain 40 at 24. The header's own colour count is not
    // consulted.
    return 40 + (bpp <= 8 ? (size_t{1} << bpp) * 4 : 0);
}

}  // namespace

// Asks pixel for each point with y counted from the top of the picture in both row orders, so
// top_down changes the storage and not the image.
bytes dib(int w, int h, const rgb_fn& pixel, bool grey, bool top_down) {
    const int bpp = grey ? 8 : 24;
    // Rows are padded to whole 32-bit units: 5 pixels at 24 bits are 120 bits, (120 + 31) / 32 = 4
    // units, 16 bytes.
    const size_t stride = ((static_cast<size_t>(w) * bpp + 31) / 32) * 4;
    bytes d;
    put32(d, 40);
    put32(d, w);
    // A negative height is how a DIB says that its first stored row is the top one.
    put32(d, top_down ? -h : h);
    put16(d, 1);
    put16(d, bpp);
    put32(d, 0);
    put32(d, static_cast<int64_t>(stride * static_cast<size_t>(h)));
    put32(d, 3780);
    put32(d, 3780);
    put32(d, 0);
    put32(d, 0);
    if (grey)
        for (int i = 0; i < 256; ++i) d.insert(d.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
    for (int row = 0; row < h; ++row) {
        const int y = top_down ? row : h - 1 - row;
        bytes line(stride, 0);
        for (int x = 0; x < w; ++x) {
            const uint32_t c = pixel(x, y);
            if (grey) {
                // The grey table maps each index to the same level, so the low byte of the colour
                // serves as the index directly.
                line[static_cast<size_t>(x)] = static_cast<uint8_t>(c & 0xFF);
            } else {
                // Pixels are stored blue, green, red, so the callback's colour is read as
                // 0xRRGGBB, unlike a COLORREF.
                line[3 * static_cast<size_t>(x)] = static_cast<uint8_t>(c);
                line[3 * static_cast<size_t>(x) + 1] = static_cast<uint8_t>(c >> 8);
                line[3 * static_cast<size_t>(x) + 2] = static_cast<uint8_t>(c >> 16);
            }
        }
        d.insert(d.end(), line.begin(), line.end());
    }
    return d;
}

// ---- standard metafiles -------------------------------------------------------------------------------

wmf_writer& wmf_writer::record_bytes(uint16_t function, const bytes& params) {
    // Sizes are in 16-bit words and include the three words of size and function. Five parameter
    // bytes are padded to six and give 3 + 3 = 6 words. The largest size is kept for the header
    // that build() writes.
    bytes p = params;
    if (p.size() % 2) p.push_back(0);
    const uint32_t words = static_cast<uint32_t>(3 + p.size() / 2);
    put32(records_, words);
    put16(records_, function);
    records_.insert(records_.end(), p.begin(), p.end());
    if (words > max_words_) max_words_ = words;
    return *this;
}

wmf_writer& wmf_writer::record(uint16_t function, const std::vector<int16_t>& params) {
    bytes p;
    for (int16_t v : params) put16(p, v);
    return record_bytes(function, p);
}

// Appends the bytes as they are, with no padding and no update of max_words_, so a test can supply
// its own record head.
wmf_writer& wmf_writer::raw(const bytes& r) {
    records_.insert(records_.end(), r.begin(), r.end());
    return *this;
}

// Parameters of these records run in reverse of the usual argument order: y before x, height
// before width.
wmf_writer& wmf_writer::window(int x, int y, int w, int h) {
    record(0x020B, {static_cast<int16_t>(y), static_cast<int16_t>(x)});
    return record(0x020C, {static_cast<int16_t>(h), static_cast<int16_t>(w)});
}

// The width is stored as a point whose y is 0, and the colour follows as two words, low one first:
// 0x00FF4000 becomes 0x4000, 0x00FF.
wmf_writer& wmf_writer::pen(int style, int width, uint32_t c) {
    return record(0x02FA, {static_cast<int16_t>(style), static_cast<int16_t>(width), 0,
                           static_cast<int16_t>(c & 0xFFFF), static_cast<int16_t>(c >> 16)});
}

wmf_writer& wmf_writer::brush(uint32_t c, int style, int hatch) {
    return record(0x02FC, {static_cast<int16_t>(style), static_cast<int16_t>(c & 0xFFFF), static_cast<int16_t>(c >> 16),
                           static_cast<int16_t>(hatch)});
}

wmf_writer& wmf_writer::font(int height, const std::string& face) {
    bytes p;
    put16(p, height);
    // Width, escapement and orientation stay zero, and the weight follows them.
    for (int i = 0; i < 3; ++i) put16(p, 0);
    put16(p, 400);
    p.insert(p.end(), 8, 0);
    p.insert(p.end(), face.begin(), face.end());
    // The terminator belongs to the parameters; record_bytes then adds a further zero if the
    // length is odd.
    p.push_back(0);
    return record_bytes(0x02FB, p);
}

wmf_writer& wmf_writer::text_colour(uint32_t c) {
    return record(0x0209, {static_cast<int16_t>(c & 0xFFFF), static_cast<int16_t>(c >> 16)});
}

wmf_writer& wmf_writer::rectangle(int l, int t, int r, int b) {
    return record(0x041B,
                  {static_cast<int16_t>(b), static_cast<int16_t>(r), static_cast<int16_t>(t), static_cast<int16_t>(l)});
}

wmf_writer& wmf_writer::ellipse(int l, int t, int r, int b) {
    return record(0x0418,
                  {static_cast<int16_t>(b), static_cast<int16_t>(r), static_cast<int16_t>(t), static_cast<int16_t>(l)});
}

// The count comes first, then the points as x, y, not reversed as in the rectangle records.
wmf_writer& wmf_writer::polygon(const std::vector<std::pair<int, int>>& pts) {
    std::vector<int16_t> p{static_cast<int16_t>(pts.size())};
    for (auto [x, y] : pts) p.push_back(static_cast<int16_t>(x)), p.push_back(static_cast<int16_t>(y));
    return record(0x0324, p);
}

wmf_writer& wmf_writer::polyline(const std::vector<std::pair<int, int>>& pts) {
    std::vector<int16_t> p{static_cast<int16_t>(pts.size())};
    for (auto [x, y] : pts) p.push_back(static_cast<int16_t>(x)), p.push_back(static_cast<int16_t>(y));
    return record(0x0325, p);
}

wmf_writer& wmf_writer::text(int x, int y, const std::string& s) {
    bytes p;
    put16(p, static_cast<int>(s.size()));
    p.insert(p.end(), s.begin(), s.end());
    // The position follows the string here, so an odd string is padded to keep y on a word
    // boundary. The count written before it stays the unpadded one.
    if (s.size() % 2) p.push_back(0);
    put16(p, y);
    put16(p, x);
    return record_bytes(0x0521, p);
}

// Unlike text(), this puts the position before the string. The length of dx is not checked against
// s, so a test can write an array that is too short.
wmf_writer& wmf_writer::ext_text(int x, int y, const std::string& s, const std::vector<int16_t>& dx) {
    bytes p;
    put16(p, y);
    put16(p, x);
    put16(p, static_cast<int>(s.size()));
    put16(p, 0);  // no options, so no rectangle
    p.insert(p.end(), s.begin(), s.end());
    if (s.size() % 2) p.push_back(0);
    for (int16_t d : dx) put16(p, d);
    return record_bytes(0x0A32, p);
}

wmf_writer& wmf_writer::stretch_dib(int x, int y, int w, int h, const bytes& d) {
    const int sw = static_cast<int32_t>(load_le32(d.data() + 4));
    // A top-down DIB has a negative height, while the source extent written here must be positive.
    const int sh = std::abs(static_cast<int32_t>(load_le32(d.data() + 8)));
    bytes p;
    put32(p, 0x00CC0020);
    put16(p, 0);
    put16(p, sh);
    put16(p, sw);
    put16(p, 0);
    put16(p, 0);
    put16(p, h);
    put16(p, w);
    put16(p, y);
    put16(p, x);
    p.insert(p.end(), d.begin(), d.end());
    return record_bytes(0x0F43, p);
}

wmf_writer& wmf_writer::escape(uint16_t code, const bytes& data) {
    bytes p;
    put16(p, code);
    // The count is that of the data alone; a padding byte added by record_bytes is not included.
    put16(p, static_cast<int>(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    return record_bytes(0x0626, p);
}

bytes wmf_writer::build() const {
    bytes f;
    // The total in words covers the 9-word header, the records and the 3-word end record: with no
    // records, 12 words or 24 bytes.
    const uint32_t words = static_cast<uint32_t>(9 + records_.size() / 2 + 3);
    put16(f, 1);
    put16(f, 9);
    put16(f, 0x0300);
    put32(f, words);
    put16(f, objects_);
    put32(f, max_words_);
    put16(f, 0);
    f.insert(f.end(), records_.begin(), records_.end());
    put32(f, 3);
    put16(f, 0);
    return f;
}

bytes wmf_writer::build_placeable(int16_t l, int16_t t, int16_t r, int16_t b, uint16_t inch) const {
    bytes f;
    put32(f, 0x9AC6CDD7);
    put16(f, 0);
    put16(f, l);
    put16(f, t);
    put16(f, r);
    put16(f, b);
    put16(f, inch);
    put32(f, 0);
    uint16_t sum = 0;
    // The checksum is the XOR of the ten words before it, so it can only be taken once those 20
    // bytes are written. The 22-byte header is not counted in the size inside the body.
    for (size_t i = 0; i < 20; i += 2) sum ^= load_le16(f.data() + i);
    put16(f, sum);
    const bytes body = build();
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

// ---- enhanced metafiles -----------------------------------------------------------------------------

emf_writer& emf_writer::record_bytes(uint32_t type, const bytes& fields) {
    // Sizes here are in bytes, include the 8-byte head and must be multiples of four: 5 bytes of
    // fields are padded to 8 and give a record of 16.
    bytes p = fields;
    while (p.size() % 4) p.push_back(0);
    put32(records_, type);
    put32(records_, static_cast<int64_t>(8 + p.size()));
    records_.insert(records_.end(), p.begin(), p.end());
    ++count_;
    return *this;
}

emf_writer& emf_writer::record(uint32_t type, const std::vector<int32_t>& fields) {
    bytes p;
    for (int32_t v : fields) put32(p, v);
    return record_bytes(type, p);
}

// Counts as exactly one record whatever r holds, so pass one whole record a call to keep the
// header's count right. Nothing is padded.
emf_writer& emf_writer::raw(const bytes& r) {
    records_.insert(records_.end(), r.begin(), r.end());
    ++count_;
    return *this;
}

emf_writer& emf_writer::pen(uint32_t slot, int style, int width, uint32_t colour) {
    return record(38, {static_cast<int32_t>(slot), style, width, 0, static_cast<int32_t>(colour)});
}

emf_writer& emf_writer::brush(uint32_t slot, uint32_t colour) {
    return record(39, {static_cast<int32_t>(slot), 0, static_cast<int32_t>(colour), 0});
}

// The bounds are left zero. Each point takes two 16-bit values, four bytes, so the record needs no
// padding.
emf_writer& emf_writer::polygon16(const std::vector<std::pair<int, int>>& pts) {
    bytes p;
    for (int i = 0; i < 4; ++i) put32(p, 0);
    put32(p, static_cast<int64_t>(pts.size()));
    for (auto [x, y] : pts) put16(p, x), put16(p, y);
    return record_bytes(86, p);
}

emf_writer& emf_writer::font(uint32_t slot, int height, const std::string& face) {
    bytes p;
    put32(p, slot);
    put32(p, height);
    for (int i = 0; i < 3; ++i) put32(p, 0);
    put32(p, 400);
    p.insert(p.end(), 8, 0);
    // The face field is a fixed 32 UTF-16 units, filled up with zeros. Each byte of the name
    // becomes one unit, and a name must stay under 32 characters to keep a terminator.
    for (size_t i = 0; i < 32; ++i) put16(p, i < face.size() ? face[i] : 0);
    return record_bytes(82, p);
}

emf_writer& emf_writer::text_w(int x, int y, const std::u16string& s, const std::vector<int32_t>& dx, uint32_t options,
                               const std::vector<int32_t>& rect) {
    bytes p;
    for (int i = 0; i < 4; ++i) put32(p, 0);  // bounds
    put32(p, 1);                              // GM_COMPATIBLE
    float one = 1.0f;
    uint32_t bits;
    std::memcpy(&bits, &one, 4);
    put32(p, bits);
    put32(p, bits);
    put32(p, x);
    put32(p, y);
    put32(p, static_cast<int64_t>(s.size()));
    // Offsets count from the start of the record: 8 bytes of head and 68 of fixed fields put the
    // string at 76.
    const uint32_t off_string = 76;
    put32(p, off_string);
    put32(p, options);
    for (size_t i = 0; i < 4; ++i) put32(p, i < rect.size() ? rect[i] : 0);
    // The spacing array after the string (padded to 4 bytes); 0 for none.
    const size_t text_bytes = (2 * s.size() + 3) / 4 * 4;
    // For three characters the string takes 6 bytes, rounded to 8, so the array starts at 76 + 8 =
    // 84.
    put32(p, dx.empty() ? 0 : static_cast<int64_t>(off_string + text_bytes));
    for (char16_t c : s) put16(p, c);
    if (!dx.empty()) {
        // p lacks the 8-byte head that record_bytes adds, hence the subtraction. With three
        // characters p grows from 74 to 76 bytes, which is offset 84 in the record.
        p.resize(off_string - 8 + text_bytes, 0);
        for (int32_t d : dx) put32(p, d);
    }
    return record_bytes(84, p);
}

emf_writer& emf_writer::stretch_dibits(int x, int y, int w, int h, const bytes& d) {
    const size_t head = dib_head(d);
    const int sw = static_cast<int32_t>(load_le32(d.data() + 4));
    const int sh = std::abs(static_cast<int32_t>(load_le32(d.data() + 8)));
    bytes p;
    for (int i = 0; i < 4; ++i) put32(p, 0);
    for (int v : {x, y, 0, 0, sw, sh}) put32(p, v);
    // The fixed part is 8 bytes of head and 72 of fields. Adding a field before the DIB means
    // changing this offset too.
    const uint32_t off_bmi = 80;
    put32(p, off_bmi);
    put32(p, static_cast<int64_t>(head));
    // The packed DIB is copied whole, so its bits start right after its header and colour table.
    put32(p, static_cast<int64_t>(off_bmi + head));
    put32(p, static_cast<int64_t>(d.size() - head));
    put32(p, 0);
    put32(p, 0x00CC0020);
    put32(p, w);
    put32(p, h);
    p.insert(p.end(), d.begin(), d.end());
    return record_bytes(81, p);
}

// Draws the DIB at its own size: the destination extent is the source's width and height.
emf_writer& emf_writer::bitblt(int x, int y, const bytes& d) {
    const size_t head = dib_head(d);
    const int sw = static_cast<int32_t>(load_le32(d.data() + 4));
    const int sh = std::abs(static_cast<int32_t>(load_le32(d.data() + 8)));
    bytes p;
    for (int i = 0; i < 4; ++i) put32(p, 0);
    for (int v : {x, y, sw, sh}) put32(p, v);
    put32(p, 0x00CC0020);
    put32(p, 0);
    put32(p, 0);
    // The identity transform for the source, stored as the bit patterns of six floats.
    float xf[6] = {1, 0, 0, 1, 0, 0};
    for (float f : xf) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        put32(p, bits);
    }
    put32(p, 0);
    put32(p, 0);
    const uint32_t off_bmi = 100;
    put32(p, off_bmi);
    put32(p, static_cast<int64_t>(head));
    put32(p, static_cast<int64_t>(off_bmi + head));
    put32(p, static_cast<int64_t>(d.size() - head));
    p.insert(p.end(), d.begin(), d.end());
    return record_bytes(76, p);
}

bytes emf_writer::build(uint16_t handles) const {
    bytes f;
    // The frame is in hundredths of a millimetre, the bounds in device pixels: 2540 * 1000 / (254
    // * 100) = 100. The 64-bit product avoids overflow, and mm_ must not be zero.
    const int32_t bw = static_cast<int32_t>(int64_t{frame_w_} * px_[0] / (int64_t{mm_[0]} * 100));
    const int32_t bh = static_cast<int32_t>(int64_t{frame_h_} * px_[1] / (int64_t{mm_[1]} * 100));
    put32(f, 1);
    put32(f, 88);
    for (int32_t v : {0, 0, bw, bh, 0, 0, frame_w_, frame_h_}) put32(f, v);
    put32(f, 0x464D4520);
    put32(f, 0x10000);
    put32(f, static_cast<int64_t>(88 + records_.size() + 20));
    // The two extra records are the header and the end record, which never pass through
    // record_bytes.
    put32(f, count_ + 2);
    put16(f, handles);
    put16(f, 0);
    put32(f, 0);
    put32(f, 0);
    put32(f, 0);
    put32(f, px_[0]);
    put32(f, px_[1]);
    put32(f, mm_[0]);
    put32(f, mm_[1]);
    f.insert(f.end(), records_.begin(), records_.end());
    // The end record has no palette entries and repeats its size of 20 in its last field.
    for (int v : {14, 20, 0, 16, 20}) put32(f, v);
    return f;
}

}  // namespace platform::metafile::testing
