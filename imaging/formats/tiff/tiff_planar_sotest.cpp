// Planar and chunky twins of one picture at every depth the reader reads, through the finished
// libpxcore.so (whose LZW component the unit program lacks): pages written here bit by bit from a
// known formula (grey and RGB, with and without an extra sample; strips and tiles; either byte
// order), recompressed by tiffcp (Deflate, LZW, PackBits, and the horizontal predictor where libtiff
// takes it), each first read by ImageMagick to show the file holds the formula's samples, then
// loaded through the file, memory and both callback roads. Depths the reader refuses are refused
// alike in both layouts. The shared fault files of planar 10- and 2-bit pages load as ImageMagick
// reads them.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>
#include <pxcore/pxio.h>
#include <pxcore/pxloadcb.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "io/format_ids.h"
#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"
#include "tiff_library_testing.h"

// The program's sanitizer options (for programs that open the library) are in tif_jpeg_sotest.cpp.

using pxcore_testing::output_of;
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

// ---- the pictures --------------------------------------------------------------------------------

using formula = std::function<uint32_t(int64_t x, int64_t y, int32_t sample)>;

uint32_t mask_of(int32_t depth) { return depth >= 32 ? 0xFFFFFFFFu : (1u << depth) - 1; }

// Samples that use every bit of every depth: neighbours and samples of one pixel differ.
formula spread(int64_t width, int32_t depth) {
    return [width, depth](int64_t x, int64_t y, int32_t s) {
        const uint64_t i = static_cast<uint64_t>(y * width + x) + 1;
        const uint64_t h = i * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(s) * 0xC2B2AE3D27D4EB4Full;
        return static_cast<uint32_t>(h >> 23) & mask_of(depth);
    };
}

struct shape {
    int32_t depth;
    int32_t colour;            // colour samples: 1 grey (BlackIsZero), 3 RGB
    int32_t extra;             // extra samples after them (unassociated alpha)
    uint32_t photometric = 0;  // 0: BlackIsZero for grey, RGB for colour
    bool white = false;        // a grey page in WhiteIsZero
    int32_t samples() const { return colour + extra; }
};

struct layout {
    bool planar = false;
    int32_t tile = 0;  // tile width and length; 0: strips of `rows` rows
    int32_t rows = 5;
    bool big = false;  // big-endian file
};

// Bits most significant first, rows and blocks starting on a byte. 16- and 32-bit samples of a
// little-endian file are words in its order, as TIFF stores them.
struct bit_writer {
    bytes out;
    uint64_t acc = 0;
    int32_t held = 0;
    void put(uint32_t v, int32_t depth, bool big) {
        if ((depth == 16 || depth == 32) && !big) {
            for (int32_t k = 0; k < depth / 8; ++k) out.push_back(static_cast<uint8_t>(v >> (8 * k)));
            return;
        }
        for (int32_t b = depth - 1; b >= 0; --b) {
            acc = (acc << 1) | ((v >> b) & 1u);
            if (++held == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                acc = 0;
                held = 0;
            }
        }
    }
    void align() {
        if (held > 0) out.push_back(static_cast<uint8_t>(acc << (8 - held)));
        acc = 0;
        held = 0;
    }
};

// PackBits as the format describes it, each row of row_bytes on its own: runs of three or more
// equal bytes, literals between.
bytes packbits(const bytes& all, size_t row_bytes) {
    bytes out;
    for (size_t at = 0; at < all.size(); at += row_bytes) {
        const bytes in(all.begin() + static_cast<std::ptrdiff_t>(at),
                       all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), at + row_bytes)));
        for (size_t i = 0; i < in.size();) {
            size_t run = 1;
            while (i + run < in.size() && run < 128 && in[i + run] == in[i]) ++run;
            if (run >= 3) {
                out.push_back(static_cast<uint8_t>(257 - run));
                out.push_back(in[i]);
                i += run;
                continue;
            }
            size_t n = 0;
            while (i + n < in.size() && n < 128 &&
                   !(i + n + 2 < in.size() && in[i + n] == in[i + n + 1] && in[i + n] == in[i + n + 2]))
                ++n;
            out.push_back(static_cast<uint8_t>(n - 1));
            out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(i),
                       in.begin() + static_cast<std::ptrdiff_t>(i + n));
            i += n;
        }
    }
    return out;
}

// Each block through Python's zlib (one call for all), in the folder `scratch`; false on failure.
bool zlib_blocks(std::vector<bytes>* blocks, const std::string& scratch) {
    bytes framed;
    for (const bytes& b : *blocks) {
        for (int k = 0; k < 4; ++k) framed.push_back(static_cast<uint8_t>(b.size() >> (8 * k)));
        framed.insert(framed.end(), b.begin(), b.end());
    }
    const std::string in = scratch + ".blocks", out = scratch + ".z";
    pxcore_testing::write_file(in, framed);
    if (!run("/usr/bin/python3 -c \"import sys,zlib,struct\nd=open(sys.argv[1],'rb').read()\no=b''\ni=0\n"
             "while i<len(d):\n n=struct.unpack('<I',d[i:i+4])[0]; z=zlib.compress(d[i+4:i+4+n],9); "
             "o+=struct.pack('<I',len(z))+z; i+=4+n\nopen(sys.argv[2],'wb').write(o)\" " +
             in + " " + out))
        return false;
    const bytes z = read_file(out);
    size_t at = 0;
    for (bytes& b : *blocks) {
        if (at + 4 > z.size()) return false;
        const size_t n = z[at] | (z[at + 1] << 8) | (z[at + 2] << 16) | (size_t{z[at + 3]} << 24);
        if (at + 4 + n > z.size()) return false;
        b.assign(z.begin() + static_cast<std::ptrdiff_t>(at + 4), z.begin() + static_cast<std::ptrdiff_t>(at + 4 + n));
        at += 4 + n;
    }
    return true;
}

// The page of the shape in the layout, every sample from the formula; its blocks uncompressed, or
// (compression 8 or 32773, with a scratch folder for Deflate) compressed here.
bytes page_file(const shape& sh, const layout& lo, int64_t width, int64_t height, const formula& value,
                uint32_t compression = 1, const std::string& scratch = "") {
    const int32_t n = sh.samples();
    const int32_t planes = lo.planar ? n : 1;
    std::vector<bytes> blocks;
    // One row of `count` pixels from (x0, y) of plane p (all samples when chunky); past the page, 0.
    auto row = [&](bit_writer& w, int64_t x0, int64_t y, int64_t count, int32_t p) {
        for (int64_t x = x0; x < x0 + count; ++x) {
            for (int32_t s = lo.planar ? p : 0; s < (lo.planar ? p + 1 : n); ++s)
                w.put(x < width && y < height ? value(x, y, s) : 0, sh.depth, lo.big);
        }
        w.align();
    };
    for (int32_t p = 0; p < planes; ++p) {
        if (lo.tile == 0) {
            for (int64_t y0 = 0; y0 < height; y0 += lo.rows) {
                bit_writer w;
                for (int64_t y = y0; y < std::min<int64_t>(height, y0 + lo.rows); ++y) row(w, 0, y, width, p);
                blocks.push_back(w.out);
            }
        } else {
            for (int64_t ty = 0; ty < height; ty += lo.tile) {
                for (int64_t tx = 0; tx < width; tx += lo.tile) {
                    bit_writer w;
                    for (int64_t y = ty; y < ty + lo.tile; ++y) row(w, tx, y, lo.tile, p);
                    blocks.push_back(w.out);
                }
            }
        }
    }
    if (compression == 32773) {
        const int64_t row_bits = int64_t{lo.tile ? lo.tile : width} * sh.depth * (lo.planar ? 1 : n);
        for (bytes& b : blocks) b = packbits(b, static_cast<size_t>((row_bits + 7) / 8));
    } else if (compression == 8 && !zlib_blocks(&blocks, scratch)) {
        return {};
    }
    std::vector<ifd_entry> e = {
        {256, 4, {static_cast<uint32_t>(width)}},
        {257, 4, {static_cast<uint32_t>(height)}},
        {258, 3, std::vector<uint32_t>(static_cast<size_t>(n), static_cast<uint32_t>(sh.depth))},
        {259, 3, {compression}},
        {262,
         3,
         {sh.white              ? 0u
          : sh.photometric != 0 ? sh.photometric
          : sh.colour == 3      ? 2u
                                : 1u}},
        {277, 3, {static_cast<uint32_t>(n)}},
        {284, 3, {lo.planar ? 2u : 1u}},
    };
    if (lo.tile == 0) {
        e.push_back({278, 4, {static_cast<uint32_t>(lo.rows)}});
    } else {
        e.push_back({322, 4, {static_cast<uint32_t>(lo.tile)}});
        e.push_back({323, 4, {static_cast<uint32_t>(lo.tile)}});
    }
    if (sh.extra > 0) e.push_back({338, 3, std::vector<uint32_t>(static_cast<size_t>(sh.extra), 2u)});
    return tiff_file(blocks, e, lo.tile != 0, lo.big);
}

// ---- what ImageMagick reads ------------------------------------------------------------------------

struct picture {
    int64_t width = 0, height = 0, channels = 0;
    uint32_t maxval = 0;
    std::vector<uint32_t> samples;
};

// ImageMagick's samples of the file, at 16 bits (a PAM of maximum value 65535).
picture magick_read(const std::string& file) {
    picture p;
    const std::string out = output_of("/usr/bin/convert " + shell_quote(file) + " -depth 16 PAM:-");
    const size_t end = out.find("ENDHDR\n");
    if (end == std::string::npos) return p;
    const std::string header = out.substr(0, end);
    auto field = [&](const char* name) {
        const size_t at = header.find(std::string("\n") + name + " ");
        return at == std::string::npos ? int64_t{0} : std::stoll(header.substr(at + std::strlen(name) + 2));
    };
    p.width = field("WIDTH");
    p.height = field("HEIGHT");
    p.channels = field("DEPTH");
    p.maxval = static_cast<uint32_t>(field("MAXVAL"));
    const size_t count = static_cast<size_t>(p.width * p.height * p.channels);
    const size_t first = end + 7;
    if (p.maxval != 65535 || out.size() < first + count * 2) return {};
    for (size_t i = 0; i < count; ++i) {
        const auto* b = reinterpret_cast<const uint8_t*>(out.data() + first + i * 2);
        p.samples.push_back((uint32_t{b[0]} << 8) | b[1]);
    }
    return p;
}

// Samples of the picture ImageMagick reads that are not the formula's at `depth` bits scaled to
// 16 (within a step of its rounding); -1 when the sizes differ.
int64_t magick_differs(const picture& p, int64_t width, int64_t height, int32_t samples, const formula& value,
                       int32_t depth) {
    if (p.width != width || p.height != height || p.channels != samples) return -1;
    const uint64_t top = mask_of(depth);
    int64_t wrong = 0;
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            for (int32_t s = 0; s < samples; ++s) {
                const uint64_t v = value(x, y, s);
                const uint64_t want = depth > 16 ? v >> (depth - 16) : (v * 65535 + top / 2) / top;
                const uint64_t got = p.samples[static_cast<size_t>((y * width + x) * samples + s)];
                if ((got > want ? got - want : want - got) > (depth == 16 ? 0u : 1u)) ++wrong;
            }
        }
    }
    return wrong;
}

// Pages ImageMagick reads otherwise than the file lays them out (and libtiff hands them over):
// 24-bit samples in another bit order, a planar grey page's alpha plane (and a 1-, 10- or 12-bit
// one's in either layout) as a colour sample with the page opaque, 10-bit chunky RGBA samples
// misplaced, WhiteIsZero grey not inverted but at 8 and 16 bits without alpha (libtiff inverts it
// at every depth it reads, and keeps an alpha sample as it is: libtiff_differs).
bool magick_reads_otherwise(const shape& sh, bool planar) {
    if (sh.depth == 24) return true;
    if (sh.white) return sh.extra > 0 || (sh.depth != 8 && sh.depth != 16);
    if (sh.colour == 1 && sh.extra > 0 && (planar || sh.depth == 1 || sh.depth == 10 || sh.depth == 12)) return true;
    return sh.depth == 10 && sh.colour == 3 && sh.extra > 0 && !planar;
}

// Grey samples of the picture libtiff's tiff2rgba reads (8 bits, through ImageMagick) that are not
// the formula's at `depth` bits within a step; -2 when libtiff does not read the page (depths
// beside 1, 2, 4, 8 and 16, planar grey), -1 when the sizes differ.
int64_t libtiff_differs(const std::string& file, const std::string& scratch, int64_t width, int64_t height,
                        const formula& value, int32_t depth) {
    if (!run("/usr/bin/tiff2rgba -c none " + shell_quote(file) + " " + shell_quote(scratch) + " 2>/dev/null"))
        return -2;
    const picture p = magick_read(scratch);
    if (p.width != width || p.height != height || p.channels < 3) return -1;
    const uint64_t top = mask_of(depth);
    int64_t wrong = 0;
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            const uint64_t v = value(x, y, 0);
            const uint64_t want = depth > 8 ? v >> (depth - 8) : (v * 255 + top / 2) / top;
            const uint64_t got = p.samples[static_cast<size_t>((y * width + x) * p.channels)] / 257;
            if ((got > want ? got - want : want - got) > 1) ++wrong;
        }
    }
    return wrong;
}

// ---- what the library loads --------------------------------------------------------------------

class TiffPlanarDepths : public ::testing::Test, protected library {
protected:
    void SetUp() override {
        ASSERT_TRUE(complete()) << dlerror();
        if (!tool_available("tiffcp") || ::access("/usr/bin/convert", X_OK) != 0)
            GTEST_SKIP() << "libtiff-tools or ImageMagick missing";
        const int32_t legacy = 1;
        PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
        // As the conversion service loads: tiled pages stitched whole.
        PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", 1, 4);
    }
    void TearDown() override { PX_fltr_ctrl_set(FMT_TIFF, "STITCH_TILES", 0, 4); }

    // The page's samples, one storage unit each, rows from the top.
    std::vector<uint32_t> samples_of(HIORRA image) const {
        int64_t w = 0, h = 0, bits = 0, size = 0, channels = 0, unit = 0;
        PX_image_dimensions_get(image, &w, &h, &bits);
        PX_DIB_raster_size_get(image, PX_PIXEL_FORMAT_UNPACKED, &size);
        PX_image_channel_count_get(image, &channels);
        PX_image_bits_per_channel_get(image, &unit);
        unit /= 8;
        std::vector<uint32_t> all;
        bytes row(static_cast<size_t>(size) + 8);
        for (int64_t y = 0; y < h; ++y) {
            if (PX_DIB_raster_get(image, y, row.data(), PX_PIXEL_FORMAT_UNPACKED) != 0) return {};
            for (int64_t i = 0; i < w * channels; ++i) {
                uint32_t v = 0;
                std::memcpy(&v, row.data() + i * unit, static_cast<size_t>(std::clamp<int64_t>(unit, 1, 4)));
                all.push_back(v);
            }
        }
        return all;
    }

    // What the page holds of a file sample: 2-bit samples of a grey or colour page at 4 bits (0, 5,
    // 10, 15), 24-bit ones widened to 32 with the top byte repeated below.
    static uint32_t stored(uint32_t v, int32_t depth, bool indexed) {
        if (depth == 2 && !indexed) return v * 5;
        if (depth == 24) return (v << 8) | (v >> 16);
        return v;
    }

    // Samples of the loaded page unlike the formula; -1 when the page's size or channels differ.
    int64_t page_differs(HIORRA image, int64_t width, int64_t height, const shape& sh, const formula& value) const {
        int64_t w = 0, h = 0, bits = 0, channels = 0;
        int32_t cs = 0;
        PX_image_dimensions_get(image, &w, &h, &bits);
        PX_image_channel_count_get(image, &channels);
        PX_image_colorspace_get(image, &cs);
        if (w != width || h != height || channels != sh.samples()) return -1;
        const bool indexed = (cs & 0xFF) == PX_COLORSPACE_INDEXED;
        const std::vector<uint32_t> ours = samples_of(image);
        if (ours.size() != static_cast<size_t>(width * height * channels)) return -1;
        int64_t wrong = 0;
        for (int64_t y = 0; y < height; ++y)
            for (int64_t x = 0; x < width; ++x)
                for (int32_t s = 0; s < sh.samples(); ++s)
                    wrong += ours[static_cast<size_t>((y * width + x) * channels + s)] !=
                             stored(value(x, y, s), sh.depth, indexed);
        return wrong;
    }

    // Rows a caller's callbacks get: the reader's own rows, as they are (the _ex forms), or as a
    // bitmap's rows (the others).
    struct caller_rows {
        int64_t width = 0, height = 0, rows = 0;
        int32_t status = 0;
        std::vector<bytes> data;
        static int32_t header(void* user, const PXBitmapHeader* h, const PXRGBQuad*) {
            auto* self = static_cast<caller_rows*>(user);
            self->width = h->width;
            self->height = h->height < 0 ? -int64_t{h->height} : h->height;
            self->data.assign(static_cast<size_t>(self->height), bytes());
            return 0;
        }
        static int32_t info(void* user, const PXDIB* dib) {
            auto* self = static_cast<caller_rows*>(user);
            self->width = self->owner->PX_DIB_width_get(dib);
            self->height = self->owner->PX_DIB_height_get(dib);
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
        const library* owner = nullptr;
    };

    // The callback loads, in the order of kCallbackRoads.
    static constexpr const char* kCallbackRoads[4] = {"PX_load_FD_CB_ex", "PX_load_mem_CB_ex", "PX_load_FD_CB",
                                                      "PX_load_mem_CB"};
    int32_t load_rows(const std::string& file, const bytes& data, int32_t road, caller_rows* out) const {
        out->owner = this;
        const bool handle = road % 2 == 0, own_rows = road < 2;
        if (own_rows) return out->status = own_rows_load(file, data, handle, caller_rows::row, caller_rows::info, out);
        if (handle) {
            const int fd = ::open(file.c_str(), O_RDONLY);
            if (fd < 0) return -1;
            out->status = PX_load_FD_CB(fd, 0, 1, 1, caller_rows::row, caller_rows::header, out);
            ::close(fd);
        } else {
            out->status = PX_load_mem_CB(data.data(), static_cast<int64_t>(data.size()), 1, 1, caller_rows::row,
                                         caller_rows::header, out);
        }
        return out->status;
    }

    // What the file and memory loads get wrong against the formula (a status, a warning, samples
    // unlike it), "" when nothing; the callback loads' rows land in rows (kCallbackRoads) for the
    // caller to set beside its twin's.
    std::string load_faults(const std::string& file, int64_t width, int64_t height, const shape& sh,
                            const formula& value, caller_rows rows[4]) {
        std::string faults;
        const bytes data = read_file(file);
        for (const bool memory : {false, true}) {
            const std::string road = memory ? " PX_load_mem" : " PX_load_file";
            image_holder page(this);
            const int32_t status = memory
                                       ? PX_load_mem(data.data(), static_cast<int64_t>(data.size()), 1, 1, &page.image)
                                       : PX_load_file(file.c_str(), &page.image);
            if (status != 0) {
                faults += road + " fails with " + std::to_string(first_error()) + ";";
                continue;
            }
            if (PX_err_count_get() != 0) faults += road + " warns " + std::to_string(PX_err_count_get()) + " times;";
            const int64_t wrong = page_differs(page.image, width, height, sh, value);
            if (wrong != 0) faults += road + " has " + std::to_string(wrong) + " samples wrong;";
        }
        for (int32_t road = 0; road < 4; ++road) {
            // The page's own rows reach the caller whole; the bitmap forms are set beside the twin's.
            const int32_t status = load_rows(file, data, road, &rows[road]);
            if (road < 2 && (status != 0 || rows[road].rows != height))
                faults += std::string(" ") + kCallbackRoads[road] + " gives " + std::to_string(rows[road].rows) +
                          " rows, status " + std::to_string(status) + ";";
        }
        return faults;
    }

    temp_dir dir{"pxtifplanar"};
};

std::string shape_name(const shape& sh) {
    return std::to_string(sh.depth) + "-bit " +
           (sh.colour == 3 ? "RGB"
            : sh.white     ? "WhiteIsZero grey"
                           : "grey") +
           (sh.extra ? "+alpha" : "");
}

// Every depth read, in both layouts, in strips and tiles, plain and recompressed: the planar page
// equals its chunky twin and both equal the formula ImageMagick reads from them. WhiteIsZero
// pages hold their grey inverted and their alpha as it is.
TEST_F(TiffPlanarDepths, PlanarPagesHoldTheSamplesOfTheirChunkyTwinsAtEveryDepth) {
    constexpr int64_t W = 37, H = 21;  // rows end inside a byte at every depth below 8
    struct road {
        const char* name;
        int32_t tile;
        bool big;
    };
    const road roads[] = {{"strips", 0, false}, {"tiles", 16, false}, {"big-endian strips", 0, true}};
    int64_t checked = 0;
    int64_t bitmap_whole = 0;  // pages the bitmap form handed over whole
    int64_t libtiff_read = 0;  // WhiteIsZero pages libtiff's reading was set beside
    std::vector<std::string> fixtures_wrong, faults;
    for (const int32_t depth : {1, 2, 4, 8, 10, 12, 14, 16, 24, 32}) {
        for (const shape sh : {shape{depth, 1, 0}, shape{depth, 1, 1}, shape{depth, 3, 0}, shape{depth, 3, 1},
                               shape{depth, 1, 0, 0, true}, shape{depth, 1, 1, 0, true}}) {
            const formula value = spread(W, depth);
            // What the page holds (and ImageMagick reads): a WhiteIsZero grey inverted.
            const formula held = [&](int64_t x, int64_t y, int32_t s) {
                const uint32_t v = value(x, y, s);
                return sh.white && s == 0 ? mask_of(depth) - v : v;
            };
            for (const road& rd : roads) {
                if (rd.big && depth != 16 && depth != 10 && depth != 32) continue;
                std::vector<std::string> compressions = {"none", "zip", "lzw", "packbits"};
                // libtiff's horizontal predictor takes whole-byte samples only.
                if (depth == 8 || depth == 16 || depth == 32)
                    compressions.insert(compressions.end(), {"zip:2", "lzw:2"});
                for (const std::string& compression : compressions) {
                    // tiffcp re-lays planar tiles only of 8-bit samples (it refuses other depths
                    // below 16 and shifts the planes of wider ones): other tiles are compressed here.
                    const bool own = rd.tile != 0 && depth != 8 && compression != "none";
                    if (own && compression != "zip" && compression != "packbits") continue;
                    const std::string name = shape_name(sh) + ", " + rd.name + ", " + compression;
                    caller_rows twins[2][4];
                    for (const bool planar : {false, true}) {
                        const std::string what = name + (planar ? ", planar:" : ", chunky:");
                        const layout lo{planar, rd.tile, 5, rd.big};
                        std::string file = dir.file("page.tif");
                        const uint32_t made = own ? (compression == "zip" ? 8u : 32773u) : 1u;
                        const bytes page = page_file(sh, lo, W, H, value, made, dir.file("deflate"));
                        ASSERT_FALSE(page.empty()) << what;
                        pxcore_testing::write_file(file, page);
                        if (compression != "none" && !own) {
                            const std::string packed = dir.file("packed.tif");
                            ASSERT_TRUE(run("/usr/bin/tiffcp -c " + compression + (rd.tile ? "" : " -r 5") + " " +
                                            file + " " + packed))
                                << what;
                            file = packed;
                        }
                        // The file holds the formula's samples as ImageMagick reads them.
                        const int64_t unlike = magick_reads_otherwise(sh, planar)
                                                   ? 0
                                                   : magick_differs(magick_read(file), W, H, sh.samples(), held, depth);
                        if (unlike != 0)
                            fixtures_wrong.push_back(what + " ImageMagick reads " + std::to_string(unlike) +
                                                     " samples unlike the formula");
                        // WhiteIsZero grey where ImageMagick does not invert it: as libtiff reads it.
                        if (sh.white && sh.extra == 0 && magick_reads_otherwise(sh, planar)) {
                            const int64_t differs = libtiff_differs(file, dir.file("rgba.tif"), W, H, held, depth);
                            if (differs != 0 && differs != -2)
                                fixtures_wrong.push_back(what + " libtiff reads " + std::to_string(differs) +
                                                         " samples unlike the formula");
                            libtiff_read += differs == 0;
                        }
                        // The LZW component takes the depths it names, in both layouts alike.
                        if (compression.rfind("lzw", 0) == 0 && (depth == 10 || depth == 14 || depth == 24)) {
                            image_holder page(this);
                            if (PX_load_file(file.c_str(), &page.image) == 0 || first_error() != -3300)
                                faults.push_back(what + " the LZW component does not refuse the depth");
                            continue;
                        }
                        const std::string wrong = load_faults(file, W, H, sh, held, twins[planar ? 1 : 0]);
                        if (!wrong.empty()) faults.push_back(what + wrong);
                        ++checked;
                    }
                    bitmap_whole += twins[0][3].status == 0 && twins[0][3].rows == H;
                    for (int k = 0; k < 4; ++k) {
                        if (twins[1][k].data != twins[0][k].data || twins[1][k].status != twins[0][k].status)
                            faults.push_back(name + ": the rows of " + kCallbackRoads[k] +
                                             " differ between the layouts");
                    }
                }
            }
        }
    }
    auto listed = [](const std::vector<std::string>& lines) {
        std::string all;
        for (const std::string& line : lines) all += "\n  " + line;
        return all;
    };
    EXPECT_TRUE(fixtures_wrong.empty()) << fixtures_wrong.size() << " fixtures:" << listed(fixtures_wrong);
    EXPECT_TRUE(faults.empty()) << faults.size() << " pages:" << listed(faults);
    EXPECT_GT(checked, 1000);
    EXPECT_GT(bitmap_whole, 300) << "the bitmap forms' rows are set beside each other";
    EXPECT_GT(libtiff_read, 20) << "WhiteIsZero pages libtiff reads";
}

// Depths the reader does not read are refused alike in both layouts, with or without alpha, in
// strips and tiles, plain and compressed: by the header read and every load, before any page is
// made, with the message that names the depth.
TEST_F(TiffPlanarDepths, DepthsNotReadAreRefusedInBothLayouts) {
    int64_t checked = 0;
    for (const int32_t depth : {3, 5, 6, 7, 9, 11, 13, 15}) {
        const std::string want = "-2456 TIFF pages of " + std::to_string(depth) + " bits a sample are not read";
        for (const shape sh : {shape{depth, 1, 0}, shape{depth, 3, 0}, shape{depth, 3, 1}}) {
            for (const int32_t tile : {0, 16}) {
                for (const uint32_t compression : {1u, 8u, 32773u}) {
                    for (const bool planar : {false, true}) {
                        const std::string what = shape_name(sh) + (tile ? ", tiles" : ", strips") + ", compression " +
                                                 std::to_string(compression) + (planar ? ", planar" : ", chunky");
                        SCOPED_TRACE(what);
                        const std::string file = dir.file("refused.tif");
                        const bytes data = page_file(sh, layout{planar, tile, 5, false}, 19, 7, spread(19, depth),
                                                     compression, dir.file("deflate"));
                        ASSERT_FALSE(data.empty());
                        pxcore_testing::write_file(file, data);
                        {
                            image_holder page(this);
                            EXPECT_NE(PX_load_file(file.c_str(), &page.image), 0);
                            EXPECT_EQ(page.image, nullptr);
                            EXPECT_EQ(first_refusal(), want) << "PX_load_file";
                        }
                        {
                            image_holder page(this);
                            EXPECT_NE(PX_load_mem(data.data(), static_cast<int64_t>(data.size()), 1, 1, &page.image),
                                      0);
                            EXPECT_EQ(page.image, nullptr);
                            EXPECT_EQ(first_refusal(), want) << "PX_load_mem";
                        }
                        for (int32_t road = 0; road < 4; ++road) {
                            caller_rows rows;
                            EXPECT_NE(load_rows(file, data, road, &rows), 0) << kCallbackRoads[road];
                            EXPECT_EQ(rows.rows, 0) << kCallbackRoads[road];
                            EXPECT_EQ(first_refusal(), want) << kCallbackRoads[road];
                        }
                        uint32_t format = 0;
                        int32_t kind = 0;
                        PXDIB* info = nullptr;
                        EXPECT_NE(PX_info_get_ex(file.c_str(), 1, &format, &kind, &info), 0);
                        if (info) PX_DIB_info_delete(info);
                        EXPECT_EQ(first_refusal(), want) << "PX_info_get_ex";
                        info = nullptr;
                        EXPECT_NE(PX_info_get_mem_ex(data.data(), static_cast<int64_t>(data.size()), 1, &format, &kind,
                                                     &info),
                                  0);
                        if (info) PX_DIB_info_delete(info);
                        EXPECT_EQ(first_refusal(), want) << "PX_info_get_mem_ex";
                        ++checked;
                    }
                }
            }
        }
    }
    EXPECT_EQ(checked, 8 * 3 * 2 * 3 * 2);
}

// The shared planar fault pages (16 x 16 RGB, sample s of pixel (x, y) = ((16y + x) x 3 + 101s)
// mod 2^bits) load with the samples ImageMagick reads.
TEST_F(TiffPlanarDepths, PlanarFaultPagesLoadAsImageMagickReadsThem) {
    const formula fault[2] = {
        [](int64_t x, int64_t y, int32_t s) { return static_cast<uint32_t>(((16 * y + x) * 3 + 101 * s) % 1024); },
        [](int64_t x, int64_t y, int32_t s) { return static_cast<uint32_t>(((16 * y + x) * 3 + 101 * s) % 4); },
    };
    const char* names[2] = {"tiff-planar-rgb-10bit.tif", "tiff-planar-rgb-2bit.tif"};
    const int32_t depths[2] = {10, 2};
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(names[k]);
        const std::string file = std::string(QVX_TESTDATA_DIR) + "/faults/" + names[k];
        if (read_file(file).empty()) GTEST_SKIP() << "the shared fault file is missing";
        const shape sh{depths[k], 3, 0};
        EXPECT_EQ(magick_differs(magick_read(file), 16, 16, 3, fault[k], depths[k]), 0);
        caller_rows rows[4];
        EXPECT_EQ(load_faults(file, 16, 16, sh, fault[k], rows), "");
    }
}

// CIELab pages: the a* and b* planes of a planar page are held unsigned as a chunky page's samples
// are (each added half its range), whatever the strips' compression.
TEST_F(TiffPlanarDepths, LabPlanesAreHeldAsChunkyLabSamples) {
    constexpr int64_t W = 23, H = 9;
    for (const int32_t depth : {8, 16}) {
        const shape sh{depth, 3, 0, 8};
        const formula value = spread(W, depth);
        const formula held = [&](int64_t x, int64_t y, int32_t s) {
            const uint32_t v = value(x, y, s);
            return s == 0 ? v : (v + (1u << (depth - 1))) & mask_of(depth);
        };
        for (const char* compression : {"none", "zip", "lzw", "packbits"}) {
            for (const bool planar : {false, true}) {
                const std::string what =
                    std::to_string(depth) + "-bit Lab, " + compression + (planar ? ", planar" : ", chunky");
                SCOPED_TRACE(what);
                std::string file = dir.file("lab.tif");
                pxcore_testing::write_file(file, page_file(sh, layout{planar, 0, 4, false}, W, H, value));
                if (std::string(compression) != "none") {
                    ASSERT_TRUE(run("/usr/bin/tiffcp -c " + std::string(compression) + " -r 4 " + file + " " +
                                    dir.file("lab-packed.tif")));
                    file = dir.file("lab-packed.tif");
                }
                caller_rows rows[4];
                EXPECT_EQ(load_faults(file, W, H, sh, held, rows), "");
            }
        }
    }
}

}  // namespace
