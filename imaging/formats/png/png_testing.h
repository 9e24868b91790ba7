// Helpers of the PNG tests: a page sink in place of the image module, a load through content
// detection and the filter manager as the library's load does it, and the pixels of a loaded DIB
// as 16-bit RGBA.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "io/fltrm_manager.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "io/io_testing.h"
#include "io/page_sink_testing.h"
#include "io/load_callbacks.h"
#include "model/dib_info.h"
#include "model/px_dib_runends.h"
#include "model/raster_pack.h"
#include "png_pvt.h"
#include "runtime/os_platform.h"

namespace png_test {

using pxcore_testing::kSink;
using pxcore_testing::sink_delete;
using pxcore_testing::sink_image;

// One metadata item as reported.
struct item {
    std::string name;
    int32_t id;
    int32_t kind;
    int32_t type;
    int32_t count;
    int32_t last;
    std::vector<uint8_t> value;
    std::string text() const { return std::string(value.begin(), value.end()); }
    // Nothing checks i against count, so the caller must stay inside the stored values. With type
    // 24 the width is 2, and number(3) reads bytes 6 and 7.
    uint32_t number(int32_t i = 0) const {
        uint32_t v = 0;
        const size_t size = type == 22 ? 1 : type == 24 ? 2 : 4;
        // The bytes have no alignment, hence the copy. They land in the lowest addresses of a
        // zeroed v, which gives the right number for 1- and 2-byte values on a little-endian host.
        std::memcpy(&v, value.data() + i * size, size);
        return v;
    }
};

// Metadata callback that load_file installs; user is the vector of the loaded object. The value
// bytes are copied, so an item can be examined after the read has ended.
inline int32_t collect(void* user, IO_metad_item* it) {
    // Bytes per element: a type 24 item with a count of 3 has 6 bytes copied. An item without a
    // value or with a count of 0 is still recorded, with an empty vector.
    const size_t size = it->type == 22 || it->type == 28 || it->type == 33 ? 1 : it->type == 24 ? 2 : 4;
    // The names differ between the two structures: level becomes kind, and flag becomes last.
    item i{it->name, it->id, it->level, it->type, it->count, it->flag, {}};
    if (it->value && it->count > 0) {
        const auto* p = static_cast<const uint8_t*>(it->value);
        i.value.assign(p, p + size * static_cast<size_t>(it->count));
    }
    static_cast<std::vector<item>*>(user)->push_back(std::move(i));
    return 0;
}

// Result of one load, and the owner of its image. Copying is disabled because two owners would
// delete the same image in their destructors.
struct loaded {
    void* image = nullptr;
    int32_t status = 0;
    uint32_t format = 0;
    std::vector<item> items;
    loaded() = default;
    loaded(const loaded&) = delete;
    loaded& operator=(const loaded&) = delete;
    ~loaded() { sink_delete(image); }
    sink_image* sink() const { return static_cast<sink_image*>(image); }
};

// Loads the file as the library does: detection, then the filter's read with the given controls
// (null: the filter's own). A failed load keeps no image.
inline void load_file(const std::string& name, loaded& out, void* controls = nullptr, bool header_only = false,
                      PXDIB** info = nullptr) {
    IO_context_scope io;
    // ASSERT_GE returns from this function alone, which is why it returns void. The calling test
    // runs on, with out still holding no image and a status of 0.
    ASSERT_GE(IO_open(io.get(), name.c_str(), OS_ACCESS_READ), 0) << name;
    io.close_on_exit();
    IO_buffered_set(io.get());
    // The callback has to be in place before the filter runs, since items are reported during the
    // read and are not kept for later.
    io->metad_item_get_cb = collect;
    io->metad_user = &out.items;
    int32_t position = -1;
    // An undetected file leaves status at 0 and image null, the same status as a good load, so a
    // test must look at the image or the format too.
    if (!ORb_fltrm_filter_detect(io.get(), &position, &out.format)) return;
    // A header read creates no page, so no load callbacks are attached. The PNG filter hands the
    // described DIB over through info, and the caller then has to delete it.
    if (header_only) {
        int32_t compression = 0;
        out.status = ORb_fltrm_HEADERREAD_call_param(FLTRM_KIND_FORMAT, out.format, io.get(), info, &compression, 1,
                                                     nullptr, controls);
        return;
    }
    load_CB_data data;
    ORr_load_CB_data_init(&data, &out.image);
    IO_load_CB_data_attach(io.get(), &data);
    out.status = controls ? ORb_fltrm_READ_call_param(FLTRM_KIND_FORMAT, out.format, io.get(), 1, 1, nullptr, controls)
                          : ORb_fltrm_READ_call(FLTRM_KIND_FORMAT, out.format, io.get(), 1, 1, nullptr);
    ORr_load_CB_data_done(&data);
    // The PNG read creates the image before it decodes the rows, so a failure can leave a partly
    // filled one. Setting the pointer to null keeps the destructor from deleting it a second time.
    if (out.status != 0) {
        sink_delete(out.image);
        out.image = nullptr;
    }
}

// The pixels as 16-bit RGBA (alpha 65535 without an alpha channel).
inline std::vector<uint16_t> rgba16(PXDIB* dib) {
    const int64_t w = dib->WidthGet(), h = dib->HeightGet();
    const int32_t cs = DIB_colorspace_get(dib);
    const int64_t channels = DIB_channel_count_get(dib);
    const int64_t depth = DIB_bits_per_channel_get(dib);
    const PXRGBQuad* palette = DIB_palette_pointer_get(dib);
    std::vector<uint16_t> out;
    out.reserve(static_cast<size_t>(w * h * 4));
    for (int64_t y = 0; y < h; ++y) {
        const void* row = dib->RowPtrGet(y);
        for (int64_t x = 0; x < w; ++x) {
            // Alpha starts opaque and is replaced below just where the DIB carries an alpha
            // channel.
            uint32_t s[4] = {0, 0, 0, 65535};
            if (dib->KindGet() == PX_DIB_KIND_RUNENDS) {
                // Run-ends rows hold positions of colour changes as 64-bit integers, not samples,
                // so the pixel value has to be looked up. Without a palette, 0 becomes black and 1
                // becomes white.
                const int v = runs_pixel_value(static_cast<const int64_t*>(row), x);
                const PXRGBQuad q = palette ? palette[v]
                                            : PXRGBQuad{static_cast<uint8_t>(v * 255), static_cast<uint8_t>(v * 255),
                                                        static_cast<uint8_t>(v * 255), 0};
                s[0] = q.red * 257u;
                s[1] = q.green * 257u;
                s[2] = q.blue * 257u;
            } else {
                uint32_t v[4] = {};
                for (int64_t c = 0; c < channels; ++c) {
                    v[c] = depth == 16 ? static_cast<const uint16_t*>(row)[x * channels + c]
                                       : static_cast<const uint8_t*>(row)[x * channels + c];
                }
                // Multiplying by 257 repeats the byte in both halves, so the ends of the scale
                // meet exactly: 255 gives 65535, and 128 gives 32896 (0x8080).
                const auto scale = [&](uint32_t value) { return depth == 16 ? value : value * 257u; };
                // The low byte is the colour space proper; the mask removes flags such as the
                // alpha flag, so grey with alpha still takes the grey branch below.
                if ((cs & 0xFF) == 3) {
                    const PXRGBQuad q = palette[v[0]];
                    s[0] = q.red * 257u;
                    s[1] = q.green * 257u;
                    s[2] = q.blue * 257u;
                } else if ((cs & 0xFF) == 2) {
                    s[0] = s[1] = s[2] = scale(v[0]);
                    if (channels == 2) s[3] = scale(v[1]);
                } else {
                    for (int c = 0; c < 3; ++c) s[c] = scale(v[c]);
                    if (channels == 4) s[3] = scale(v[3]);
                }
            }
            out.insert(out.end(), {static_cast<uint16_t>(s[0]), static_cast<uint16_t>(s[1]),
                                   static_cast<uint16_t>(s[2]), static_cast<uint16_t>(s[3])});
        }
    }
    return out;
}

// Returns what the command prints, zero bytes included. The exit status is dropped, so a command
// that fails silently looks the same as one that prints nothing.
inline std::string run(const std::string& command) {
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return text;
    char chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) text.append(chunk, n);
    ::pclose(pipe);
    return text;
}

// ImageMagick's reading of the file as 16-bit RGBA; empty when it refuses it. The samples are
// taken as they are stored: a file gamma of 1.0 would otherwise make it convert linear samples.
inline std::vector<uint16_t> magick_rgba16(const std::string& path) {
    const std::string raw =
        run("/usr/bin/convert '" + path + "' -set colorspace sRGB -endian MSB -depth 16 rgba:- 2>/dev/null");
    std::vector<uint16_t> out(raw.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        // The casts to uint8_t matter where char is signed: 0x80 would otherwise spread its sign
        // bit over the high byte. Bytes 0x12 and 0x34 give 0x1234.
        out[i] = static_cast<uint16_t>(static_cast<uint8_t>(raw[2 * i]) << 8 | static_cast<uint8_t>(raw[2 * i + 1]));
    }
    return out;
}

// python3's zlib: the image data of a PNG file inflated as raw Deflate (neither CRCs nor the
// Adler-32 looked at), as hex; empty when it does not inflate whole.
inline std::string python_inflate(const std::string& path) {
    // The walk starts behind the 8-byte signature and steps 12 + n bytes a chunk (length, type,
    // CRC and data). The joined IDAT data loses its 2-byte zlib header, and -15 selects raw
    // Deflate. The script stands between double quotes on the shell's command line, so it must
    // contain no double quote, dollar sign or backtick.
    const std::string script =
        "import sys, struct, zlib\n"
        "d = open(sys.argv[1], 'rb').read()\n"
        "i, z = 8, b''\n"
        "while i + 8 <= len(d):\n"
        "    n = struct.unpack('>I', d[i:i+4])[0]\n"
        "    if d[i+4:i+8] == b'IDAT': z += d[i+8:i+8+n]\n"
        "    i += 12 + n\n"
        "o = zlib.decompressobj(-15)\n"
        "out = o.decompress(z[2:])\n"
        "print(out.hex() if o.eof else '')\n";
    // print ends its output with a newline even for an empty result; it is stripped below so that
    // callers can test for an empty string.
    std::string hex = run("python3 -c \"" + script + "\" '" + path + "' 2>/dev/null");
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r')) hex.pop_back();
    return hex;
}

inline std::vector<uint8_t> from_hex(const std::string& hex) {
    std::vector<uint8_t> out;
    // Two digits make a byte, so "0aff" gives 10 and 255; an odd last digit is ignored.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

inline std::string suite_dir() { return std::string(QVX_TESTDATA_DIR) + "/pngsuite"; }

// The page hooks and the error state are global. Both are reset around a test, because a filter
// returns the recorded error state as its status and an error left by one test would fail the
// next.
class fixture : public ::testing::Test {
protected:
    void SetUp() override {
        KR_error_clear();
        IO_page_hooks_set(&kSink);
    }
    void TearDown() override {
        IO_page_hooks_set(nullptr);
        KR_error_clear();
    }
};

}  // namespace png_test
