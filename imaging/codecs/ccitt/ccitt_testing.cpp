/*
 * Builds test pages, moves them through PBM and TIFF files and drives the CCITT encoders and
 * decoders with them. A page holds one byte per pixel, row after row, with 1 for black, so results
 * from each path compare directly. encode turns a page into a 1-bit image and saves it through a
 * test filter, whose writer encode_write finds its parameters through g_call. decode feeds bytes
 * from memory to one decoder and rebuilds the page from the rows that arrive in capture. Both
 * clear the KR_err stack before they start, so records left by earlier work are lost and those
 * they return belong to their own call.
 */
#include "ccitt_testing.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>

#include "ccitt.h"
#include "io/fltrm_manager.h"
#include "io/format_converter.h"
#include "io/writer_filter_testing.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "io/save_roads.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"

namespace ccitt_testing {

// The same size and seed give the same page, so a failing case can be repeated. Width and height
// must be at least 1, as both are used as divisors below. The + 1 gives seed 0 the state 1; from
// state 0 the xorshift steps would yield nothing but 0.
page sample_page(int64_t width, int64_t height, uint32_t seed) {
    page p{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height), 0)};
    uint32_t s = seed * 2654435761u + 1;
    auto next = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    // strokes
    for (int n = 0; n < width * height / 400 + 4; ++n) {
        // The draws stand in separate statements to fix their order; inside one call's arguments
        // the order would be up to the compiler. A 37 x 13 page gets 481 / 400 + 4 = 5 strokes.
        const int64_t x = next() % width;
        const int64_t y = next() % height;
        const int64_t w = 1 + next() % 40;
        const int64_t h = 1 + next() % 6;
        // Strokes may start near an edge, so both loops stop at the page's border.
        for (int64_t yy = y; yy < std::min(height, y + h); ++yy)
            for (int64_t xx = x; xx < std::min(width, x + w); ++xx) p.black[static_cast<size_t>(yy * width + xx)] = 1;
    }
    // a black band across the page, rows starting black, a column at the right edge
    for (int64_t y = 0; y < height; ++y) {
        // Rows 3, 20, 37 and so on turn fully black; a page of three rows or fewer has none. Row 0
        // meets both conditions below, so it starts and ends black on every sample page.
        if (y % 17 == 3)
            for (int64_t x = 0; x < width; ++x) p.black[static_cast<size_t>(y * width + x)] = 1;
        if (y % 5 == 0) p.black[static_cast<size_t>(y * width)] = 1;
        if (y % 7 == 0) p.black[static_cast<size_t>(y * width + width - 1)] = 1;
    }
    return p;
}

// Writes binary PBM, where 1 is black as in page, the leftmost pixel is the top bit and each row
// is padded to a whole byte: width 37 takes 5 bytes. A file that cannot be opened shows up as a
// false result.
bool write_pbm(const std::string& path, const page& p) {
    std::ofstream out(path, std::ios::binary);
    out << "P4\n" << p.width << " " << p.height << "\n";
    const int64_t stride = (p.width + 7) / 8;
    std::vector<char> row(static_cast<size_t>(stride));
    for (int64_t y = 0; y < p.height; ++y) {
        // Black bits are only OR-ed in, so without this reset they would carry over into the next
        // row.
        std::fill(row.begin(), row.end(), 0);
        for (int64_t x = 0; x < p.width; ++x)
            if (p.black[static_cast<size_t>(y * p.width + x)])
                row[static_cast<size_t>(x / 8)] |= static_cast<char>(0x80 >> (x & 7));
        out.write(row.data(), stride);
    }
    return static_cast<bool>(out);
}

// A header that is cut short, has another magic or gives a size that is not positive returns an
// empty page: a missing token is an empty string, which atoll reads as 0.
page read_pbm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    page p;
    // Header tokens, skipping comment lines (ImageMagick writes one).
    auto token = [&in] {
        std::string t;
        for (int c = in.get(); c != EOF; c = in.get()) {
            if (c == '#' && t.empty()) {
                while (c != EOF && c != '\n') c = in.get();
                continue;
            }
            // The break has consumed exactly one whitespace character. After the height token the
            // stream therefore stands on the first pixel byte, which must not be skipped even if
            // it looks like a space.
            if (std::isspace(c)) {
                if (!t.empty()) break;
                continue;
            }
            t.push_back(static_cast<char>(c));
        }
        return t;
    };
    const std::string magic = token();
    p.width = std::atoll(token().c_str());
    p.height = std::atoll(token().c_str());
    if (magic != "P4" || p.width <= 0 || p.height <= 0) return {};
    const int64_t stride = (p.width + 7) / 8;
    std::vector<char> row(static_cast<size_t>(stride));
    p.black.assign(static_cast<size_t>(p.width * p.height), 0);
    for (int64_t y = 0; y < p.height; ++y) {
        in.read(row.data(), stride);
        for (int64_t x = 0; x < p.width; ++x)
            p.black[static_cast<size_t>(y * p.width + x)] = (row[static_cast<size_t>(x / 8)] >> (7 - (x & 7))) & 1;
    }
    return p;
}

// True only for exit status 0. The command goes through the shell, and the added redirect touches
// stderr alone, so a command can still end in its own stdout redirect.
bool run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// With -t, differing tags do not count, so files with different compression can still match on
// their pixels.
bool tiff_holds(const std::string& tif, const std::string& source_tif) {
    // The source first: tiffcmp then compares each of its rows with the same row of the peer's
    // file and fails when the peer's file has fewer rows.
    return run("tiffcmp -t '" + source_tif + "' '" + tif + "' >/dev/null");
}

// Returns the raw bytes of strip 0 only, found through the offset and byte count that tiffinfo
// prints. The result is empty if the tool cannot be started or its output has no such entry.
std::vector<uint8_t> tiff_strip(const std::string& tiff) {
    FILE* f = ::popen(("tiffinfo -s '" + tiff + "' 2>/dev/null").c_str(), "r");
    if (!f) return {};
    std::string text;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    ::pclose(f);
    // "    0: [       8,     1234]"
    const size_t at = text.find("0: [");
    if (at == std::string::npos) return {};
    long long offset = 0, count = 0;
    if (std::sscanf(text.c_str() + at, "0: [ %lld, %lld]", &offset, &count) != 2) return {};
    std::ifstream in(tiff, std::ios::binary);
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    in.seekg(offset);
    in.read(reinterpret_cast<char*>(bytes.data()), count);
    return bytes;
}

namespace {

// State that decode hands to capture. runs tells which of two row forms the decoder delivers: run
// ends or packed bits.
struct sink {
    page* p;
    bool runs;
    int64_t delivered = 0;
    int32_t white_is_one;
};

// Returns 0 for a stored row and 1 for an index off the page or a malformed run row. In run form,
// entry 0 repeats the entry count and the rest are run ends, starting with 1 bits. With width 10,
// {4, 3, 7, 10} gives pixels 0-2 white, 3-6 black and 7-9 white; a row that starts black has 0 as
// its first end.
int32_t capture(void* user, const void* row, int64_t index, int64_t size) {
    auto* s = static_cast<sink*>(user);
    page& p = *s->p;
    if (index < 0 || index >= p.height) return 1;
    ++s->delivered;
    uint8_t* out = p.black.data() + index * p.width;
    if (s->runs) {
        const auto* r = static_cast<const int64_t*>(row);
        if (r[0] != size || size < 4) return 1;
        int64_t x = 0;
        int one = 1;
        for (int64_t i = 1; i < size && x < p.width; ++i) {
            const int64_t end = std::min(r[i], p.width);
            for (; x < end; ++x) out[x] = static_cast<uint8_t>(one ? 0 : 1);
            one ^= 1;
        }
    } else {
        const auto* b = static_cast<const uint8_t*>(row);
        for (int64_t x = 0; x < p.width; ++x) out[x] = static_cast<uint8_t>(((b[x / 8] >> (7 - (x & 7))) & 1) ? 0 : 1);
    }
    // Both forms above were read as 1 bits white; the flip corrects that when 1 bits are black.
    if (!s->white_is_one)
        for (int64_t x = 0; x < p.width; ++x) out[x] ^= 1;
    return 0;
}

}  // namespace

// leading_eol and strict reach only the mh_1d decoder and have no effect with the others.
decoded decode(decoder which, const std::vector<uint8_t>& data, uint32_t width, uint32_t rows, uint32_t code,
               int32_t fill_order, int32_t white_is_one, int32_t leading_eol, int32_t capacity, int32_t strict) {
    decoded d;
    // Pixels start as 2, which is neither colour, so a row that is never delivered cannot pass for
    // a correct one.
    d.pixels = {width, rows, std::vector<uint8_t>(static_cast<size_t>(width) * rows, 2)};
    // The mh_1d and g4 decoders deliver run ends, the others packed bits. The uncompressed decoder
    // takes no white_is_one argument, so its rows are read with the fixed value 1.
    sink s{&d.pixels, which == decoder::mh_1d || which == decoder::g4, 0,
           which == decoder::uncompressed ? 1 : white_is_one};
    std::vector<uint8_t> copy = data;  // exact size: a read past it shows under ASan
    IO_context_scope scope;
    IO_mem_IO_set(scope.get(), copy.empty() ? nullptr : copy.data(), static_cast<int64_t>(copy.size()),
                  static_cast<int64_t>(copy.size()));
    // Empty input still gets a non-null address, with both sizes 0.
    if (copy.empty()) IO_mem_IO_set(scope.get(), &s, 0, 0);
    scope->raster_set_cb = capture;
    scope->raster_set_user = &s;
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity));
    KR_err_stack_clear();
    // Framed input starts outside any field (the decoder looks for the first).
    const uint32_t framing = code == CCITT_IOCA || code == CCITT_IOCA_MODCA ? 0 : rows;
    switch (which) {
        case decoder::mh_1d:
            d.errors = CCITT_decode_1D(scope.get(), 0, buffer.data(), capacity, width, rows, framing, 0, fill_order,
                                       code, white_is_one, 0, leading_eol, 0, strict);
            break;
        case decoder::g3_2d:
            d.errors = CCITT_decode_2D(scope.get(), 0, buffer.data(), capacity, width, rows, framing, 0, fill_order,
                                       code, white_is_one, 2, 0);
            break;
        case decoder::mmr:
            d.errors = CCITT_decode_MMR(scope.get(), 0, buffer.data(), capacity, width, rows, framing, 0, fill_order,
                                        code, white_is_one, 0);
            break;
        case decoder::uncompressed:
            d.errors = CCITT_decode_uncompressed(scope.get(), 0, buffer.data(), capacity, width, rows, framing, 0,
                                                 fill_order, code, 0);
            break;
        case decoder::g4:
            d.errors = CCITT_decode_G4(scope.get(), 0, buffer.data(), capacity, width, rows, framing, 0, fill_order,
                                       code, white_is_one, 0, 0);
            break;
    }
    // Without any record first_error keeps its initial value.
    if (KR_err_count_get() > 0) {
        int64_t code64 = 0;
        KR_err_record_get(0, nullptr, 0, nullptr, &code64, nullptr, nullptr, nullptr, nullptr, 0);
        d.first_error = static_cast<int32_t>(code64);
    }
    d.rows_delivered = s.delivered;
    return d;
}

namespace {

// The filter registration and both save calls must use this same value, or the save would not
// reach encode_write.
constexpr uint32_t kEncodeFormat = 3131;
// The writer callback has no parameter for the encode_call, so encode leaves a pointer here during
// the save. Being thread_local, it is seen only if the writer runs on the thread that called
// encode.
thread_local const encode_call* g_call = nullptr;

int32_t grey_1bit(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    static const FC_layout kGrey1[] = {{2, 1}};
    return FC_layouts_choose(source, kGrey1, 1, out);
}

// Group 4 asks for its rows as run ends, the other encoders for plain rows. The encoders' own
// results are not used; errors reach the save through KR_error_check at the end.
int32_t encode_write(IO_context* io, void*, int32_t, int32_t, int32_t, fltrm_file_state*) {
    const encode_call& c = *g_call;
    PXDIB* info = nullptr;
    const int32_t status = c.which == encoder::g4 ? IO_DIB_convert_get_runends(io, &info, grey_1bit, nullptr, 0)
                                                  : IO_DIB_convert_get(io, &info, grey_1bit, nullptr, 0);
    if (status != 0 || !info) return status != 0 ? status : KR_error_check();
    // A row count of 0 means the full height whatever first_row is: first_row 50 on a 4-row page
    // asks for 4 rows from row 50, which the tests expect to be refused.
    const auto rows = c.rows ? c.rows : static_cast<uint32_t>(DIB_height_get(info));
    switch (c.which) {
        case encoder::e_1d:
            CCITT_encode_1D(io, 0, info, c.fill_order, c.code, c.white_is_one, rows, c.first_row, c.leading_eol,
                            c.no_eol_after_last, c.finish);
            break;
        case encoder::e_2d:
            CCITT_encode_2D(io, 0, info, c.fill_order, c.code, c.k_factor, c.white_is_one, rows, c.first_row, c.finish);
            break;
        case encoder::mmr:
            CCITT_encode_MMR(io, 0, info, c.fill_order, c.code, c.white_is_one, rows, c.first_row);
            break;
        case encoder::g4: CCITT_encode_G4(io, 0, info, c.fill_order, c.code, c.white_is_one, rows, c.first_row); break;
    }
    DIB_info_delete(info);
    return KR_error_check();
}

const io_test::writer_filter_names kEncoderNames = {"TCCITT", "Test CCITT encoder", "*.tccitt"};

}  // namespace

// errors stays -1 if the filter or the image cannot be set up, so such a call never looks like a
// success. A positive memory_capacity saves to a buffer of that size, and path is then not
// written.
encoded encode(const page& p, const encode_call& call, const std::string& path, uint32_t x_resolution,
               uint32_t y_resolution, int32_t unit, int64_t memory_capacity) {
    // Registration runs once per process; if it fails, every later call returns early too.
    static const bool registered =
        ORb_fltrm_filter_register(io_test::writer_filter_info<kEncodeFormat, kEncoderNames, encode_write>) == 0;
    encoded e;
    e.errors = -1;
    KR_err_stack_clear();
    if (!registered) return e;
    // A grey 1-bit page: 1 bits white, unless the call codes 1 bits as black.
    std::unique_ptr<PXDIB> info(DIB_object_create(p.width, p.height, PXColorSpace(2), PXChannelDepths(1, 1)));
    HIORRA image = nullptr;
    if (ORb_image_create(info.get(), &image) != 0) return e;
    std::vector<uint8_t> row(static_cast<size_t>(p.width));
    for (int64_t y = 0; y < p.height; ++y) {
        for (int64_t x = 0; x < p.width; ++x) {
            const uint8_t black = p.black[static_cast<size_t>(y * p.width + x)];
            // The stored bits flip together with white_is_one, so the coded picture stays the
            // same: a black pixel is stored as 0 when 1 bits are white, and as 1 otherwise.
            row[static_cast<size_t>(x)] = call.white_is_one ? static_cast<uint8_t>(black ^ 1) : black;
        }
        image->DIBGet()->RowSegmentSet(0, y, p.width, row.data(), p.width, PX_PIXEL_UNPACKED);
    }
    if (unit != 0) iPX_image_resolution_set(image, x_resolution, 1, y_resolution, 1, unit);
    // An older file at this path would otherwise be read back below as the output of a failed
    // save.
    std::remove(path.c_str());
    g_call = &call;
    // Drops anything recorded while the image was built, so records holds only what the save
    // reported.
    KR_err_stack_clear();
    std::vector<uint8_t> block(static_cast<size_t>(std::max<int64_t>(memory_capacity, 0)));
    int64_t size = 0;
    e.errors = memory_capacity > 0 ? iPX_save_mem(image, block.data(), 0, memory_capacity, 1, 1,
                                                  FLTR_format_word_make(kEncodeFormat, 0), &size, nullptr)
                                   : iPX_save_file_param(image, path.c_str(), FLTR_format_word_make(kEncodeFormat, 0),
                                                         nullptr, 1, 1, nullptr);
    g_call = nullptr;
    for (int32_t i = 0; i < KR_err_count_get(); ++i) {
        int64_t code = 0;
        KR_err_record_get(i, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0);
        e.records.push_back(code);
    }
    iPX_image_delete(image);
    if (memory_capacity > 0) {
        // The clamp keeps the copy inside block whatever size the save reports.
        e.bytes.assign(block.begin(), block.begin() + std::clamp<int64_t>(size, 0, memory_capacity));
        return e;
    }
    // If the save left no file, the stream yields nothing and bytes stays empty, which the refusal
    // tests rely on.
    std::ifstream in(path, std::ios::binary);
    e.bytes.assign(std::istreambuf_iterator<char>(in), {});
    return e;
}

}  // namespace ccitt_testing
