// NCR reading: the 94-byte header, then uncompressed rows of 1, 4, 8 or 24 bits or Group 4 data
// of a bilevel page.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ccitt.h"
#include "fax_pvt.h"
#include "io/io_exchange.h"
#include "model/page_attributes.h"
#include "model/raster_pack.h"
#include "ncr_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

// Describes a page from its header, then delivers it either as raw rows or through the Group 4
// decoder. ncr_parse serves both entry points and settles depth, palette and row layout, so
// rows_read can rely on a known depth and a width above zero. A header naming another compression
// can still be described; it is NCR_read that refuses to decode it. Orientation is set last, and
// only if no error was recorded.
constexpr const char* kOwner = "NCR";

struct NcrHeader {
    uint8_t bytes[NCR_HEADER_SIZE];
    // Offsets count from the start of the file, preamble included, as the NCR_AT constants do.
    uint16_t at(int32_t offset) const { return load_le16(bytes + offset); }
    uint16_t data_format() const { return at(NCR_AT_DATA_FORMAT); }
    uint16_t depth() const { return at(NCR_AT_STORE_BPP); }
    bool g4() const { return data_format() == NCR_DATA_G4; }
};

// The compression a data format names; false for one no reader of the library names.
bool compression_of(uint16_t format, int32_t* code) {
    // Wider than what can be decoded: only formats 1 and 4 are read here. The others are named so
    // that the header call can tell the caller what the file holds.
    switch (format) {
        case 1: *code = FLTR_COMPRESSION_NONE; return true;
        case 2: *code = FLTR_COMPRESSION_CCITT_HUFFMAN; return true;
        case 3: *code = FLTR_COMPRESSION_CCITT_G3; return true;
        case 4: *code = FLTR_COMPRESSION_CCITT_G4; return true;
        case 5: *code = FLTR_COMPRESSION_LZW; return true;
        case 0x8005: *code = FLTR_COMPRESSION_PACKBITS; return true;
        case 0x80E7: *code = FLTR_COMPRESSION_JPEG; return true;
        case 0x80E8: *code = FLTR_COMPRESSION_RLE; return true;
        // The code is set even when the format is unknown, because ncr_parse uses it without
        // looking at the result.
        default: *code = FLTR_COMPRESSION_NONE; return false;
    }
}

PXResolution resolution_of(const NcrHeader& h) {
    const int32_t x = h.at(NCR_AT_X_RES), y = h.at(NCR_AT_Y_RES);
    switch (h.at(NCR_AT_RES_UNIT)) {
        case 1: return {x, 1, y, 1, 1};
        case 3: return {x, 1, y, 1, 4};
        // Kept as a fraction, so nothing is rounded: 1800 is passed on as 1800/1200.
        case NCR_UNIT_1200: return {x, 1200, y, 1200, 3};
        default: return {x, 1, y, 1, 3};
    }
}

// Reads preamble and body in one go. Field errors are recorded rather than returned at once, so
// that the group is closed at a single place further down.
int32_t ncr_parse(IO_context* io, KR_memm_tag tag, FaxPage* page, void* out) {
    auto* h = static_cast<NcrHeader*>(out);
    FAX_metad_group(io, kOwner, FMT_NCR, 1);
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    if (!FAX_read_exact(io, h->bytes, NCR_HEADER_SIZE)) {
        KR_ERR(KR_E_CANT_READ_HEADER, NCR_BODY_SIZE, 0);
        FAX_metad_group(io, kOwner, FMT_NCR, 3);
        return KR_error_check();
    }
    const int32_t depth = h->depth();
    const int64_t width = h->at(NCR_AT_STORE_WIDTH);
    // Depths without a sample layout of their own, a bilevel code of more than one bit and a page
    // without width are refused here, before anything is described.
    const bool depth_known = depth == 1 || depth == 4 || depth == 8 || depth == 24;
    if (!depth_known || (h->g4() && depth != 1) || width == 0) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, depth, width);
    } else {
        page->width = width;
        page->height = h->at(NCR_AT_REAL_HEIGHT);
        page->resolution = resolution_of(*h);
        // The result is ignored on purpose of description: an unknown format leaves the page
        // marked as uncompressed, and NCR_read reports it.
        compression_of(h->data_format(), &page->compression);
        page->bits = depth;
        // The Group 4 decoder delivers run-ends, rows_read delivers rows of samples, so the layout
        // has to follow the format.
        page->layout = h->g4() ? FAX_DIB_RUNENDS : FAX_DIB_ROWS;
        page->palette_entries = depth == 24 ? 0 : 1 << depth;
        // Spreads the grey levels over 0 to 255: two entries with step 255, sixteen with step 17
        // as 15 * 17 = 255, and 256 with step 1. Index 0 is therefore black at these depths. At 24
        // bits there are no entries and the loop does not run.
        const int32_t step = depth == 1 ? 255 : depth == 4 ? 17 : 1;
        for (int32_t i = 0; i < page->palette_entries; ++i) {
            const auto g = static_cast<uint8_t>(i * step);
            page->palette[i] = PXRGBQuad{g, g, g, 0};
        }
        page->raster_per_byte = h->g4() ? 0 : depth == 4 ? 2 : 1;
    }
    static const fax_item kItems[] = {
        {"DataFormat", 2001, METAD_UINT16, 0},  {"Options", 2002, METAD_UINT16, 0},
        {"Encryption", 2003, METAD_UINT16, 0},  {"Authentication", 2004, METAD_UINT16, 0},
        {"AuthMac", 2005, METAD_UINT32, 0},     {"DataSize", 2006, METAD_UINT32, 0},
        {"RealBpp", 2007, METAD_UINT16, 0},     {"StoreBpp", 2008, METAD_UINT16, 0},
        {"RealWidth", 2009, METAD_UINT16, 0},   {"StoreWidth", 2010, METAD_UINT16, 0},
        {"RealHeight", 2011, METAD_UINT16, 0},  {"StoreHeight", 2012, METAD_UINT16, 0},
        {"Orient", 2013, METAD_UINT16, 0},      {"PMI", 2014, METAD_UINT16, 0},
        {"DataEndian", 2015, METAD_UINT16, 0},  {"FillOrder", 2016, METAD_UINT16, 0},
        {"Granularity", 2017, METAD_UINT16, 0}, {"MinPixValue", 2018, METAD_UINT16, 0},
        {"MaxPixValue", 2019, METAD_UINT16, 0}, {"X_Res", 2020, METAD_UINT16, 0},
        {"Y_Res", 2021, METAD_UINT16, 0},       {"ResUnit", 2022, METAD_UINT16, 0},
        {"Error", 2023, METAD_UINT16, 0},
    };
    uint32_t values[23];
    // The fields are not one unbroken run of words: four words from offset 20, two dwords at 52
    // and 56, then seventeen words from 60 to the last at 92. The indexes must stay in step with
    // kItems.
    for (int32_t i = 0; i < 4; ++i) values[i] = h->at(NCR_AT_DATA_FORMAT + 2 * i);
    values[4] = load_le32(h->bytes + 52);
    values[5] = load_le32(h->bytes + NCR_AT_DATA_SIZE);
    for (int32_t i = 6; i < 23; ++i) values[i] = h->at(NCR_AT_REAL_BPP + 2 * (i - 6));
    if (!KR_error_check()) FAX_report_numbers(io, tag, kOwner, kItems, values, 23);
    FAX_metad_group(io, kOwner, FMT_NCR, 3);
    return KR_error_check();
}

// Uncompressed rows in chunks of whole rows; what the stream lacks comes as zero rows with the
// warning.
int32_t rows_read(const FaxRead& r, const NcrHeader& h) {
    IO_context* io = r.io;
    const FaxPage& p = r.page;
    const int64_t width = p.width;
    const int32_t depth = p.bits;
    // Rows are packed to whole bytes with no further padding: 5 pixels at 4 bits take 3 bytes,
    // 1728 pixels at 1 bit take 216.
    const int64_t row_bytes = depth == 1   ? (width + 7) / 8
                              : depth == 4 ? (width + 1) / 2
                              : depth == 8 ? width
                                           : 3 * width;
    // As many whole rows as fit in 65534 bytes: rows of 216 bytes give 303 per chunk. A longer row
    // gets a chunk of its own. The division needs a width above zero, which ncr_parse has ensured.
    const int64_t chunk_rows = row_bytes < 65535 ? std::max<int64_t>(65534 / row_bytes, 1) : 1;
    const int64_t chunk_bytes = chunk_rows * row_bytes;
    uint8_t* chunk = FAX_buffer(r, static_cast<int32_t>(chunk_bytes));
    const int64_t out_size = IO_raster_size_get(r.info);
    // Only 4-bit rows are unpacked before delivery, so other depths leave this empty.
    std::vector<uint8_t> unpacked(depth == 4 ? static_cast<size_t>(out_size) : 0);
    if (!chunk) return KR_error_check();
    // A zero here means the samples are stored inverted relative to the palette, where 0 is black,
    // so they are complemented.
    const bool invert = h.at(NCR_AT_PMI) == 0;
    bool short_data = false;
    // The row number is advanced in the inner loop, which is why this one has no step of its own.
    for (int64_t y = 0; y < p.height;) {
        const int64_t n = std::min(chunk_rows, p.height - y);
        int64_t got = 0;
        // Once the data has run out the stream is not read again, so the warning comes once and
        // later chunks are all zero.
        if (!short_data) {
            got = std::max<int32_t>(IO_read(io, chunk, static_cast<int32_t>(n * row_bytes)), 0);
            if (invert) {
                for (int64_t i = 0; i < got; ++i) chunk[i] = static_cast<uint8_t>(~chunk[i]);
            }
            if (got < n * row_bytes) {
                short_data = true;
                // Names the first incomplete row: with 216-byte rows, 1000 bytes in the first
                // chunk make 4 full rows, so it reports 4.
                KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, y + got / row_bytes, p.height, "Unexpected end of data");
            }
        }
        // Done after the inversion, so missing samples stay 0 whichever way the file stores its
        // colours. A row cut in the middle keeps the bytes that arrived.
        std::memset(chunk + got, 0, static_cast<size_t>(n * row_bytes - got));
        for (int64_t i = 0; i < n; ++i, ++y) {
            const uint8_t* row = chunk + i * row_bytes;
            if (depth == 4) {
                raster_samples_unpack(1, 0, 4, width, row, unpacked.data(), out_size);
                row = unpacked.data();
            }
            // A refused row ends the load early; the caller learns of it through the error state.
            if (IO_raster_set(io, row, y, depth == 4 ? out_size : row_bytes) != 0) return KR_error_check();
        }
    }
    return KR_error_check();
}

}  // namespace

// Uses the bytes handed in if there are at least four, otherwise reads four from the stream. They
// are combined as little-endian, so the test does not depend on the machine.
int32_t NCR_detect(IO_context* io, const uint8_t* bytes, int32_t count) {
    uint8_t head[4] = {};
    if (bytes && count >= 4) {
        std::memcpy(head, bytes, 4);
    } else if (!io || IO_read(io, head, 4) != 4) {
        return 0;
    }
    return load_le32(head) == NCR_MAGIC;
}

int32_t NCR_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    return FAX_header_read<NcrHeader>(io, info, compression, ncr_parse);
}

int32_t NCR_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    return FAX_read<NcrHeader>(io, ncr_parse, [](const FaxRead& r, const NcrHeader& h) {
        const uint16_t format = h.data_format();
        int32_t code = 0;
        if (format == NCR_DATA_RAW) {
            rows_read(r, h);
        } else if (format == NCR_DATA_G4) {
            uint8_t* buffer = FAX_buffer(r, CCITT_INPUT_BUFFER);
            if (!buffer) return;
            // The value 1 means most significant bit first; others are taken as least significant
            // first.
            const int32_t fill = h.at(NCR_AT_FILL_ORDER) == 1 ? CCITT_FILL_MSB : CCITT_FILL_LSB;
            // The decoder is told the colour sense here, so Group 4 pages need no inversion like
            // the one in rows_read.
            const int32_t white = h.at(NCR_AT_PMI) != 0 ? 1 : 0;
            CCITT_decode_G4(r.io, r.tag, buffer, CCITT_INPUT_BUFFER, static_cast<uint32_t>(r.page.width),
                            static_cast<uint32_t>(r.page.height), 0, 0, fill, CCITT_G4, white, 0, 0);
            FAX_short_rows_warn(r.page.width);
        } else if (compression_of(format, &code)) {
            KR_ERR(KR_E_TIFF_COMPRESSION_NOT_SUPPORTED, format, 0);
        } else {
            KR_ERR(KR_E_INVALID_COMPRESSION_2080, format, 0);
        }
        const uint16_t orient = h.at(NCR_AT_ORIENT);
        // Values 2 to 4 are passed on as they are, while 6, 7 and 8 become 2, 3 and 4. Values 1
        // and 5, and those out of range, set no attribute.
        if (!KR_error_check() && orient >= 2 && orient <= 8 && orient != 5)
            IO_attribute_set(r.io, PX_PAGE_ATTR_ORIENTATION, orient <= 4 ? orient : orient - 4);
    });
}
