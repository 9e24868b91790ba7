// Pages of FillOrder 2 in every compression the reader decodes, and Group 3 strips with bytes after
// them, through the finished libpxcore.so (whose LZW component the unit program lacks), each
// against libtiff's own reading of the same file. Grey pages of 1, 2, 4 and 8 bits and planar RGB
// pages are written here from a formula, uncompressed and most significant bit first, then turned
// by tiffcp into strips or tiles of each compression with `-f lsb2msb` (libtiff reverses the bits
// of every coded byte, a PackBits control byte and a zlib header as much as the data, and leaves
// JPEG and CCITT codes to their codecs); ThunderScan strips, which libtiff reads but does not
// write, and PackBits strips whose reversed controls also read as other controls are coded here.
// libtiff's reading is `tiffcp -c none -f msb2lsb` into one strip (planar pages: tiff2rgba). Every
// page is loaded through the file, memory and both callback roads, with STITCH_TILES 1 and 0, and
// must hold libtiff's samples without a word. Beside the table: Group 3 strips whose byte count
// ends inside their codes, and FillOrder 2 Deflate streams that read only as they stand.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>
#include <pxcore/pxio.h>
#include <pxcore/pxloadcb.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "io/format_ids.h"
#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"
#include "tiff_library_testing.h"

// The program's sanitizer options (for programs that open the library) are in tif_jpeg_sotest.cpp.

using pxcore_testing::read_file;
using pxcore_testing::run;
using pxcore_testing::shell_quote;
using pxcore_testing::temp_dir;
using pxcore_testing::tool_available;

namespace {

using bytes = std::vector<uint8_t>;

using tiff_library_testing::ifd_entry;
using tiff_library_testing::library;
using tiff_library_testing::tiff_file;

// The SHORT and LONG entries and the blocks of the first page of a little-endian TIFF (as tiffcp
// writes on this host); false when it is not one.
bool tiff_parse(const bytes& f, std::vector<ifd_entry>* entries, std::vector<bytes>* blocks, bool* tiled) {
    const auto le = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int k = n - 1; k >= 0; --k) v = (v << 8) | f.at(at + k);
        return v;
    };
    if (f.size() < 8 || f[0] != 'I') return false;
    const uint32_t ifd = le(4, 4);
    entries->clear();
    std::vector<uint32_t> offsets, counts;
    *tiled = false;
    for (uint32_t i = 0, n = le(ifd, 2); i < n; ++i) {
        const size_t at = ifd + 2 + 12 * i;
        const auto tag = static_cast<uint16_t>(le(at, 2)), type = static_cast<uint16_t>(le(at + 2, 2));
        if (type != 3 && type != 4) continue;
        const int size = type == 3 ? 2 : 4;
        const uint32_t count = le(at + 4, 4);
        const size_t from = count * size <= 4 ? at + 8 : le(at + 8, 4);
        ifd_entry e{tag, type, {}};
        for (uint32_t k = 0; k < count; ++k) e.values.push_back(le(from + k * size, size));
        if (tag == 273 || tag == 324) offsets = e.values;
        if (tag == 279 || tag == 325) counts = e.values;
        if (tag == 324) *tiled = true;
        entries->push_back(e);
    }
    if (offsets.size() != counts.size() || offsets.empty()) return false;
    blocks->clear();
    for (size_t k = 0; k < offsets.size(); ++k) {
        if (size_t{offsets[k]} + counts[k] > f.size()) return false;
        blocks->emplace_back(f.begin() + offsets[k], f.begin() + offsets[k] + counts[k]);
    }
    return true;
}

constexpr int64_t W = 37, H = 21;  // rows end inside a byte at every depth below 8
constexpr int64_t kTile = 16;

uint32_t mask_of(int32_t depth) { return (1u << depth) - 1; }

// Samples that use every bit of the depth, neighbours differing; at 8 bits smooth enough for JPEG.
// x counts samples along the row.
uint32_t spread(int64_t x, int64_t y, int32_t depth) {
    if (depth == 8) return static_cast<uint32_t>((x * 3 + y * 4) & 0xFF);
    const uint64_t h = static_cast<uint64_t>(y * W + x + 1) * 0x9E3779B97F4A7C15ull;
    return static_cast<uint32_t>(h >> 40) & mask_of(depth);
}

uint8_t bit_reversed(uint8_t b) {
    uint8_t r = 0;
    for (int k = 0; k < 8; ++k) r |= static_cast<uint8_t>(((b >> k) & 1) << (7 - k));
    return r;
}

// ThunderScan rows change by at most one level a pixel: deltas the codes carry three to a byte.
uint32_t ramp(int64_t x, int64_t y) { return static_cast<uint32_t>((x / 3 + y) & 15); }

// Samples of depth bits, rows starting on a byte, most significant bit first.
bytes packed_rows(int32_t depth, const std::vector<uint32_t>& samples, int64_t width, int64_t height) {
    bytes out;
    for (int64_t y = 0; y < height; ++y) {
        uint32_t acc = 0;
        int32_t held = 0;
        for (int64_t x = 0; x < width; ++x) {
            acc = (acc << depth) | samples[static_cast<size_t>(y * width + x)];
            held += depth;
            while (held >= 8) {
                held -= 8;
                out.push_back(static_cast<uint8_t>(acc >> held));
            }
        }
        if (held > 0) out.push_back(static_cast<uint8_t>(acc << (8 - held)));
    }
    return out;
}

std::vector<uint32_t> unpacked_rows(int32_t depth, const bytes& data, int64_t width, int64_t height) {
    std::vector<uint32_t> out;
    const int64_t row = (width * depth + 7) / 8;
    if (static_cast<int64_t>(data.size()) < row * height) return out;
    for (int64_t y = 0; y < height; ++y)
        for (int64_t x = 0; x < width; ++x) {
            const int64_t bit = x * depth;
            const uint32_t word = (uint32_t{data[static_cast<size_t>(y * row + bit / 8)]} << 8) |
                                  (bit / 8 + 1 < row ? data[static_cast<size_t>(y * row + bit / 8 + 1)] : 0);
            out.push_back((word >> (16 - depth - bit % 8)) & mask_of(depth));
        }
    return out;
}

// A grey page, or with three samples an RGB one; RowsPerStrip last.
std::vector<ifd_entry> grey_entries(int32_t depth, uint32_t compression, uint32_t fill_order, uint32_t samples = 1) {
    return {{256, 4, {static_cast<uint32_t>(W)}},
            {257, 4, {static_cast<uint32_t>(H)}},
            {258, 3, std::vector<uint32_t>(samples, static_cast<uint32_t>(depth))},
            {259, 3, {compression}},
            {262, 3, {samples == 3 ? 2u : 1u}},
            {266, 3, {fill_order}},
            {277, 3, {samples}},
            {278, 4, {static_cast<uint32_t>(H)}}};
}

// ThunderScan strips of rows_per_strip rows, stored bit-reversed for FillOrder 2: each row of
// ramp() a raw value, then two-bit deltas three to a byte (a skip pads the last); with raw, each
// row of spread() a raw value a pixel, twice the bytes the row's pixels fill.
bytes thunderscan_file(int64_t rows_per_strip, bool raw, uint32_t fill_order) {
    static const uint8_t kDelta[3] = {3, 0, 1};  // -1, 0, +1
    std::vector<bytes> strips;
    for (int64_t y0 = 0; y0 < H; y0 += rows_per_strip) {
        bytes s;
        for (int64_t y = y0; y < std::min(H, y0 + rows_per_strip); ++y) {
            if (raw) {
                for (int64_t x = 0; x < W; ++x) s.push_back(static_cast<uint8_t>(0xC0 | spread(x, y, 4)));
                continue;
            }
            s.push_back(static_cast<uint8_t>(0xC0 | ramp(0, y)));
            for (int64_t x = 1; x < W; x += 3) {
                uint8_t code = 0x40;
                for (int64_t k = 0; k < 3; ++k) {
                    const uint8_t d = x + k < W ? kDelta[(ramp(x + k, y) - ramp(x + k - 1, y) + 17) % 16] : uint8_t{2};
                    code |= static_cast<uint8_t>(d << (4 - 2 * k));
                }
                s.push_back(code);
            }
        }
        if (fill_order == 2)
            for (uint8_t& b : s) b = bit_reversed(b);
        strips.push_back(s);
    }
    std::vector<ifd_entry> e = grey_entries(4, 32809, fill_order);
    e.back().values = {static_cast<uint32_t>(rows_per_strip)};
    return tiff_file(strips, e, false);
}

// ---- the table ---------------------------------------------------------------------------------------

struct page_case {
    std::string name;
    int32_t depth;
    std::string
        compression;  // tiffcp's -c; "thunderscan" ("... raw") and "packbits literals" coded here; "" a fault file
    int32_t fill_order = 2;
    bool tiles = false;
    int32_t rows = 5;       // rows a strip
    uint32_t samples = 1;   // 3: RGB
    bool planar = false;    // PlanarConfiguration 2
    uint32_t relabel = 0;   // a compression value put in place of the one tiffcp wrote
    bytes after;            // bytes after each block
    int32_t tolerance = 0;  // levels a sample may differ from libtiff's (JPEG)
    std::string fault;      // a file of the shared test data
};

page_case a_case(std::string name, int32_t depth, std::string compression, int32_t fill_order = 2, bool tiles = false) {
    page_case p;
    p.name = std::move(name);
    p.depth = depth;
    p.compression = std::move(compression);
    p.fill_order = fill_order;
    p.tiles = tiles;
    return p;
}

std::vector<page_case> cases() {
    std::vector<page_case> all;
    for (const bool tiles : {false, true}) {
        const std::string layout = tiles ? " tiles" : " strips";
        for (const int32_t depth : {1, 2, 4, 8}) {
            const std::string d = std::to_string(depth) + "-bit ";
            std::vector<std::string> list = {"none", "packbits", "lzw", "zip"};
            if (depth == 8) list.insert(list.end(), {"zip:2", "lzw:2", "jpeg"});
            if (depth == 1) list.insert(list.end(), {"g3", "g3:2d", "g4"});
            for (const std::string& c : list) {
                page_case p = a_case(d + c + layout, depth, c, 2, tiles);
                // JPEG strips are whole blocks of rows.
                if (c == "jpeg") p.tolerance = 2, p.rows = 8;
                all.push_back(p);
                // The old Deflate code, read alike.
                if (c == "zip") {
                    p.name = d + "zip as 32946" + layout;
                    p.relabel = 32946;
                    all.push_back(p);
                }
            }
        }
    }
    // Planes of an RGB page, each plane's strips or tiles on their own.
    for (const bool tiles : {false, true}) {
        for (const char* c : {"none", "packbits", "lzw", "zip", "zip:2"}) {
            // (tiffcp writes uncompressed planar tiles with counts of four planes each.)
            if (tiles && std::strcmp(c, "none") == 0) continue;
            page_case p = a_case(std::string("8-bit RGB planar ") + c + (tiles ? " tiles" : " strips"), 8, c, 2, tiles);
            p.samples = 3;
            p.planar = true;
            all.push_back(p);
        }
    }
    // Two-dimensional Group 3 strips, one and several, each followed by bytes of 1 bits.
    for (const bool one : {true, false}) {
        page_case p =
            a_case(std::string("1-bit g3:2d, 0xFF after ") + (one ? "the strip" : "each strip"), 1, "g3:2d", 1);
        p.after = bytes(9, 0xFF);
        p.rows = one ? static_cast<int32_t>(H) : 5;
        all.push_back(p);
        p.compression = "g3";
        p.name = std::string("1-bit g3, 0xFF after ") + (one ? "the strip" : "each strip");
        all.push_back(p);
        p.compression = "g4";
        p.name = std::string("1-bit g4, 0xFF after ") + (one ? "the strip" : "each strip");
        all.push_back(p);
    }
    all.push_back(a_case("4-bit thunderscan strips", 4, "thunderscan"));
    all.push_back(a_case("4-bit thunderscan raw codes, fill order 1", 4, "thunderscan raw", 1));
    all.push_back(a_case("4-bit thunderscan raw codes", 4, "thunderscan raw"));
    all.push_back(a_case("1-bit packbits literals strips", 1, "packbits literals"));
    all.push_back(a_case("1-bit packbits literals tiles", 1, "packbits literals", 2, true));
    for (const char* f :
         {"tiff-fillorder2-deflate.tif", "tiff-fillorder2-packbits.tif", "tiff-g3-2d-bytes-after-strip.tif"}) {
        page_case p = a_case(std::string("fault file ") + f, 1, "");
        p.fault = f;
        all.push_back(p);
    }
    return all;
}

class TiffFillOrder : public ::testing::Test, protected library {
protected:
    void SetUp() override {
        ASSERT_TRUE(complete()) << dlerror();
        if (!tool_available("tiffcp")) GTEST_SKIP() << "libtiff-tools missing";
        const int32_t legacy = 1;
        PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
    }
    void TearDown() override { PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", 0, 4); }

    // The page's samples (of at most 8 bits), as the page holds them; width, height and samples a
    // pixel out.
    std::vector<uint32_t> samples_of(HIORRA image, int64_t* w, int64_t* h, int64_t* channels) const {
        int64_t bits = 0, size = 0;
        PX_image_dimensions_get(image, w, h, &bits);
        PX_image_channel_count_get(image, channels);
        PX_DIB_raster_size_get(image, PX_PIXEL_FORMAT_UNPACKED, &size);
        std::vector<uint32_t> all;
        bytes row(static_cast<size_t>(size) + 8);
        for (int64_t y = 0; y < *h; ++y) {
            if (PX_DIB_raster_get(image, y, row.data(), PX_PIXEL_FORMAT_UNPACKED) != 0) return {};
            for (int64_t x = 0; x < *w * *channels; ++x) all.push_back(row[static_cast<size_t>(x)]);
        }
        return all;
    }

    // The reader's own rows, as the _ex callback loads hand them over.
    struct caller_rows {
        const library* owner = nullptr;
        int64_t width = 0, height = 0, rows = 0, bits = 0;
        std::vector<bytes> data;
        std::string records;  // what the load recorded up to the page's description
        static int32_t info(void* user, const PXDIB* dib) {
            auto* self = static_cast<caller_rows*>(user);
            self->records = self->owner->records();
            self->width = self->owner->PX_DIB_width_get(dib);
            self->height = self->owner->PX_DIB_height_get(dib);
            self->bits = self->owner->PX_DIB_bit_depth_get(dib);
            self->data.assign(static_cast<size_t>(std::max<int64_t>(self->height, 0)), bytes());
            return 0;
        }
        static int32_t row(void* user, const void* row, int64_t index, int64_t count) {
            auto* self = static_cast<caller_rows*>(user);
            if (index < 0 || index >= self->height || count <= 0) return -1;
            self->data[static_cast<size_t>(index)].assign(static_cast<const uint8_t*>(row),
                                                          static_cast<const uint8_t*>(row) + count);
            ++self->rows;
            return 0;
        }
    };

    int32_t load_rows(const std::string& file, const bytes& data, bool handle, caller_rows* out) const {
        out->owner = this;
        return own_rows_load(file, data, handle, caller_rows::row, caller_rows::info, out);
    }

    // The case's file in the folder; "" when it cannot be made.
    std::string make(const page_case& c) {
        if (!c.fault.empty()) return std::string(QVX_TESTDATA_DIR) + "/faults/" + c.fault;
        const std::string file = dir.file("page.tif");
        if (c.compression.rfind("thunderscan", 0) == 0) {
            pxcore_testing::write_file(file, thunderscan_file(5, c.compression != "thunderscan", c.fill_order));
            return file;
        }
        if (c.compression == "packbits literals") {
            // Rows of literals of two bytes, whose control byte 1 is stored reversed as 0x80, the
            // no-op; its two bytes read as a run of the second when that is taken for a control.
            const bytes pair = {0x80, 0xFF, 0x7E};
            std::vector<bytes> blocks;
            const int64_t count = c.tiles ? ((W + kTile - 1) / kTile) * ((H + kTile - 1) / kTile) : (H + 4) / 5;
            for (int64_t k = 0; k < count; ++k) {
                bytes block;
                for (int64_t y = 0; y < (c.tiles ? kTile : std::min<int64_t>(5, H - 5 * k)); ++y) {
                    block.insert(block.end(), pair.begin(), pair.end());
                    if (c.tiles) continue;
                    block.insert(block.end(), pair.begin(), pair.end());
                    block.insert(block.end(), {0x00, static_cast<uint8_t>(0x11 * (y + 1))});
                }
                blocks.push_back(block);
            }
            std::vector<ifd_entry> e = grey_entries(1, 32773, 2);
            e.back() = c.tiles ? ifd_entry{322, 4, {kTile}} : ifd_entry{278, 4, {5}};
            if (c.tiles) e.push_back({323, 4, {kTile}});
            pxcore_testing::write_file(file, tiff_file(blocks, e, c.tiles));
            return file;
        }
        const int64_t n = W * c.samples;
        std::vector<uint32_t> samples;
        for (int64_t y = 0; y < H; ++y)
            for (int64_t x = 0; x < n; ++x) samples.push_back(spread(x, y, c.depth));
        const std::string source = dir.file("source.tif");
        pxcore_testing::write_file(
            source, tiff_file({packed_rows(c.depth, samples, n, H)}, grey_entries(c.depth, 1, 1, c.samples), false));
        const std::string layout = (c.tiles ? " -t -w " + std::to_string(kTile) + " -l " + std::to_string(kTile)
                                            : " -r " + std::to_string(c.rows)) +
                                   (c.planar ? " -p separate" : "");
        if (!run("/usr/bin/tiffcp -c " + c.compression + layout + " -f " + (c.fill_order == 2 ? "lsb2msb" : "msb2lsb") +
                 " " + source + " " + file + " 2>/dev/null"))
            return "";
        if (c.relabel == 0 && c.after.empty()) return file;
        std::vector<ifd_entry> entries;
        std::vector<bytes> blocks;
        bool tiled = false;
        if (!tiff_parse(read_file(file), &entries, &blocks, &tiled)) return "";
        for (ifd_entry& e : entries)
            if (e.tag == 259 && c.relabel != 0) e.values = {c.relabel};
        pxcore_testing::write_file(file, tiff_file(blocks, entries, tiled, false, c.after));
        return file;
    }

    // The page holds a grey sample of 2 bits at 4 (0, 5, 10, 15).
    static uint32_t held(uint32_t v, int32_t depth) { return depth == 2 ? v * 5 : v; }

    // What the loads of the file get wrong against libtiff's samples, "" when nothing. The callback
    // loads' rows are set beside the rows of `reference` (libtiff's reading, uncompressed) loaded
    // the same way.
    std::string faults(const std::string& file, const std::string& reference, const std::vector<uint32_t>& theirs,
                       int32_t depth, int32_t tolerance, int64_t width, int64_t height, int64_t samples) {
        std::string found;
        const bytes data = read_file(file), reference_data = read_file(reference);
        for (const int32_t stitch : {1, 0}) {
            PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", stitch, 4);
            const std::string when = " (STITCH_TILES " + std::to_string(stitch) + ")";
            for (const bool memory : {false, true}) {
                const std::string road = (memory ? " PX_load_mem" : " PX_load_file") + when;
                image_holder page(this);
                const int32_t status =
                    memory ? PX_load_mem(data.data(), static_cast<int64_t>(data.size()), 1, 1, &page.image)
                           : PX_load_file(file.c_str(), &page.image);
                if (status != 0) {
                    found += road + " fails:" + records() + ";";
                    continue;
                }
                if (PX_err_count_get() != 0) found += road + " warns" + records() + ";";
                int64_t w = 0, h = 0, channels = 0;
                const std::vector<uint32_t> ours = samples_of(page.image, &w, &h, &channels);
                // Stitched, the page; else the page or its first tile.
                const bool whole = w == width && h == height;
                if ((!whole && !(stitch == 0 && w == kTile && h == kTile)) || channels != samples) {
                    found += road + " is " + std::to_string(w) + " x " + std::to_string(h) + " x " +
                             std::to_string(channels) + ";";
                    continue;
                }
                int64_t wrong = 0;
                for (int64_t y = 0; y < std::min(h, height); ++y)
                    for (int64_t x = 0; x < std::min(w, width) * samples; ++x) {
                        const auto a = static_cast<int64_t>(ours[static_cast<size_t>(y * w * samples + x)]);
                        const auto b =
                            static_cast<int64_t>(held(theirs[static_cast<size_t>(y * width * samples + x)], depth));
                        wrong += std::abs(a - b) > tolerance;
                    }
                if (wrong != 0) found += road + " has " + std::to_string(wrong) + " samples unlike libtiff's;";
            }
            for (const bool handle : {false, true}) {
                const std::string road = (handle ? " PX_load_FD_CB_ex" : " PX_load_mem_CB_ex") + when;
                caller_rows ours, base;
                const int32_t status = load_rows(file, data, handle, &ours);
                if (status != 0 || ours.rows != ours.height || !ours.records.empty()) {
                    found += road + " gives " + std::to_string(ours.rows) + " rows, status " + std::to_string(status) +
                             ours.records + records() + ";";
                    continue;
                }
                if (load_rows(reference, reference_data, handle, &base) != 0 || base.rows != height) {
                    found += road + " cannot read libtiff's reading;";
                    continue;
                }
                int64_t wrong = 0;
                for (int64_t y = 0; y < std::min(ours.height, base.height); ++y) {
                    const bytes& a = ours.data[static_cast<size_t>(y)];
                    const bytes& b = base.data[static_cast<size_t>(y)];
                    // A tile's rows are the start of the page's rows (tile widths are whole bytes);
                    // the bits past the width are no pixel's.
                    const int64_t bits = ours.width * ours.bits;
                    const auto n = static_cast<size_t>((bits + 7) / 8);
                    if (ours.bits != base.bits) ++wrong;
                    for (size_t k = 0; k < n; ++k) {
                        const int keep = k + 1 == n && bits % 8 != 0 ? 0xFF00 >> (bits % 8) : 0xFF;
                        wrong += k >= a.size() || k >= b.size() || std::abs((a[k] & keep) - (b[k] & keep)) > tolerance;
                    }
                }
                if (wrong != 0) found += road + " has " + std::to_string(wrong) + " bytes of rows unlike libtiff's;";
            }
        }
        return found;
    }

    temp_dir dir{"pxtiffillorder"};
};

TEST_F(TiffFillOrder, PagesReadAsLibtiffReadsThem) {
    std::vector<std::string> failures;
    for (const page_case& c : cases()) {
        SCOPED_TRACE(c.name);
        // The shared test data lies beside the checkout, when it is there.
        if (!c.fault.empty() && ::access(make(c).c_str(), R_OK) != 0) continue;
        const std::string file = make(c);
        ASSERT_FALSE(file.empty()) << c.name << ": tiffcp could not write it";
        // The fault files are 8 or 16 pixels wide, one row.
        int64_t width = W, height = H;
        if (!c.fault.empty()) width = c.fault.find("packbits") != std::string::npos ? 16 : 8, height = 1;
        std::vector<uint32_t> theirs;
        const std::string reference = dir.file("reference.tif"), out = dir.file("libtiff.tif");
        std::vector<ifd_entry> entries;
        std::vector<bytes> blocks;
        bool tiled = false;
        if (!c.planar) {
            ASSERT_TRUE(run("/usr/bin/tiffcp -c none -f msb2lsb -s -r 100000 " + shell_quote(file) + " " + out +
                            " 2>/dev/null"));
            ASSERT_TRUE(tiff_parse(read_file(out), &entries, &blocks, &tiled));
            ASSERT_EQ(blocks.size(), 1u);
            theirs = unpacked_rows(c.depth, blocks[0], width, height);
            pxcore_testing::write_file(reference, tiff_file(blocks, entries, false));
        } else {
            // tiffcp does not re-lay compressed planes as chunky rows: tiff2rgba's RGBA, the alpha left out.
            ASSERT_TRUE(run("/usr/bin/tiff2rgba -c none " + shell_quote(file) + " " + out + " 2>/dev/null"));
            ASSERT_TRUE(tiff_parse(read_file(out), &entries, &blocks, &tiled));
            // It keeps the fill order: its own bytes are reversed then.
            const bool reversed = std::any_of(entries.begin(), entries.end(), [](const ifd_entry& e) {
                return e.tag == 266 && e.values == std::vector<uint32_t>{2};
            });
            for (const bytes& b : blocks)
                for (size_t i = 0; i < b.size(); ++i)
                    if (i % 4 != 3) theirs.push_back(reversed ? bit_reversed(b[i]) : b[i]);
            pxcore_testing::write_file(reference, tiff_file({packed_rows(8, theirs, width * c.samples, height)},
                                                            grey_entries(8, 1, 1, c.samples), false));
        }
        ASSERT_EQ(theirs.size(), static_cast<size_t>(width * c.samples * height));
        // The files hold the formula's samples as libtiff reads them.
        if (c.fault.empty() && c.compression != "packbits literals") {
            int64_t unlike = 0;
            for (int64_t y = 0; y < H; ++y)
                for (int64_t x = 0; x < W * c.samples; ++x) {
                    const int64_t want = c.compression == "thunderscan" ? ramp(x, y) : spread(x, y, c.depth);
                    // JPEG blocks that the page's edge cuts take more than the tolerance.
                    unlike +=
                        std::abs(int64_t{theirs[static_cast<size_t>(y * W * c.samples + x)]} - want) > 8 * c.tolerance;
                }
            EXPECT_EQ(unlike, 0) << "libtiff does not read the fixture's samples";
        }
        const std::string found = faults(file, reference, theirs, c.depth, c.tolerance, width, height, c.samples);
        if (!found.empty()) failures.push_back(c.name + ":" + found);
    }
    std::string all;
    for (const std::string& f : failures) all += "\n  " + f;
    EXPECT_TRUE(failures.empty()) << failures.size() << " pages read otherwise than libtiff reads them:" << all;
}

// A Group 3 strip whose byte count ends halfway through its codes, the rest of them still after
// it in the file: the rows past the count are decoded from nothing, as libtiff's tiff2rgba reads
// them (with a word from both), not from the bytes that follow the strip.
TEST_F(TiffFillOrder, Group3StripsEndAtTheirByteCount) {
    if (!tool_available("tiff2rgba")) GTEST_SKIP() << "tiff2rgba missing";
    std::vector<uint32_t> samples;
    for (int64_t y = 0; y < H; ++y)
        for (int64_t x = 0; x < W; ++x) samples.push_back(spread(x, y, 1));
    const std::string source = dir.file("source.tif");
    pxcore_testing::write_file(source, tiff_file({packed_rows(1, samples, W, H)}, grey_entries(1, 1, 1), false));
    for (const char* compression : {"g3", "g3:2d"}) {
        SCOPED_TRACE(compression);
        const std::string coded = dir.file("coded.tif"), file = dir.file("cut.tif"), rgba = dir.file("rgba.tif");
        ASSERT_TRUE(run("/usr/bin/tiffcp -c " + std::string(compression) + " -r 100000 " + source + " " + coded));
        std::vector<ifd_entry> entries;
        std::vector<bytes> blocks;
        bool tiled = false;
        ASSERT_TRUE(tiff_parse(read_file(coded), &entries, &blocks, &tiled));
        ASSERT_EQ(blocks.size(), 1u);
        const bytes whole = blocks[0];
        const auto half = static_cast<std::ptrdiff_t>(whole.size() / 2);
        pxcore_testing::write_file(file, tiff_file({bytes(whole.begin(), whole.begin() + half)}, entries, false, false,
                                                   bytes(whole.begin() + half, whole.end())));
        ASSERT_TRUE(run("/usr/bin/tiff2rgba -c none " + file + " " + rgba));
        ASSERT_TRUE(tiff_parse(read_file(rgba), &entries, &blocks, &tiled));
        bytes theirs;
        for (const bytes& b : blocks) theirs.insert(theirs.end(), b.begin(), b.end());
        ASSERT_EQ(theirs.size(), static_cast<size_t>(W * H * 4));
        const bytes data = read_file(file);
        for (const bool memory : {false, true}) {
            SCOPED_TRACE(memory ? "PX_load_mem" : "PX_load_file");
            image_holder page(this);
            ASSERT_EQ(memory ? PX_load_mem(data.data(), static_cast<int64_t>(data.size()), 1, 1, &page.image)
                             : PX_load_file(file.c_str(), &page.image),
                      0);
            EXPECT_GT(PX_err_count_get(), 0) << "the strip's rows are not all there";
            int64_t w = 0, h = 0, channels = 0;
            const std::vector<uint32_t> ours = samples_of(page.image, &w, &h, &channels);
            ASSERT_EQ(ours.size(), static_cast<size_t>(W * H));
            int64_t unlike = 0, kept = 0;
            for (int64_t i = 0; i < W * H; ++i) {
                unlike += (ours[static_cast<size_t>(i)] != 0) != (theirs[static_cast<size_t>(i * 4)] != 0);
                kept += ours[static_cast<size_t>(i)] == samples[static_cast<size_t>(i)];
            }
            EXPECT_EQ(unlike, 0);
            EXPECT_LT(kept, W * H) << "rows past the byte count came from the bytes after it";
        }
    }
}

// A FillOrder 2 Deflate page whose zlib streams read only as they stand (the stream not reversed,
// which libtiff refuses) loads as it always has: inflated as it stands, its rows then reversed.
TEST_F(TiffFillOrder, DeflateStreamsNotReversedStillLoad) {
    std::vector<uint32_t> samples;
    for (int64_t y = 0; y < H; ++y)
        for (int64_t x = 0; x < W; ++x) samples.push_back(spread(x, y, 1));
    const bytes packed = packed_rows(1, samples, W, H);
    const std::string source = dir.file("source.tif"), coded = dir.file("coded.tif"), file = dir.file("page.tif");
    pxcore_testing::write_file(source, tiff_file({packed}, grey_entries(1, 1, 1), false));
    ASSERT_TRUE(run("/usr/bin/tiffcp -c zip -r 5 " + source + " " + coded));
    std::vector<ifd_entry> entries;
    std::vector<bytes> blocks;
    bool tiled = false;
    ASSERT_TRUE(tiff_parse(read_file(coded), &entries, &blocks, &tiled));
    bool relabelled = false;
    for (ifd_entry& e : entries)
        if (e.tag == 266) e.values = {2}, relabelled = true;
    if (!relabelled) entries.push_back({266, 3, {2}});
    pxcore_testing::write_file(file, tiff_file(blocks, entries, false));
    bytes turned = packed;
    for (uint8_t& b : turned) b = bit_reversed(b);
    const std::vector<uint32_t> want = unpacked_rows(1, turned, W, H);
    image_holder page(this);
    ASSERT_EQ(PX_load_file(file.c_str(), &page.image), 0) << records();
    EXPECT_EQ(PX_err_count_get(), 0) << records();
    int64_t w = 0, h = 0, channels = 0;
    EXPECT_EQ(samples_of(page.image, &w, &h, &channels), want);
}

}  // namespace
