// CALS Type 1 reading: eleven text records of 128 bytes (then five blank ones) name the page's
// size, density and orientation; Group 4 data from byte 2048 holds the rows.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cal_pvt.h"
#include "ccitt.h"
#include "fax_pvt.h"
#include "io/io_exchange.h"
#include "model/page_attributes.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

// Reads CALS pages: cal_parse takes the header record by record, finds each keyword through this
// table and fills the page description and CalHeader, and both CAL_header_read and CAL_read run
// it, so they see the same page. CAL_read then decodes the rows from where the parse left the
// stream. The CALS writer picks its records from this table by row index, so inserting or moving a
// row here also means changing its kWritten list.
const cal_keyword CAL_KEYWORDS[14] = {
    {"srcdocid", 301, "SourceDocId"},
    {"dstdocid", 302, "DestinationDocId"},
    {"txtfilid", 303, "TxtFilId"},
    {"figid", 304, "FigId"},
    {"srcgph", 309, "SRCGPH"},
    {"doccls", 310, "DOCCLS"},
    {"rtype", 305, "RType"},
    {"rorient", 306, "RORIENT"},
    {"rpelcnt", 307, "RPELCNT"},
    {"rdensity", 308, "RDensity"},
    {"rdensty", 308, "RDensity"},
    {"notes", 312, "Notes"},
    {"specversion", 300, "SpecVersion"},
    {"fosipubid", 311, "FOSIPUBID"},
};

// Index 0 stands for attribute 1: a page with "180,270", at index 2, gets orientation 3.
const char* const CAL_ORIENTATIONS[8] = {"000,270", "000,090", "180,270", "180,090",
                                         "090,090", "270,270", "270,090", "090,270"};

namespace {

constexpr const char* kOwner = "CAL";

// Keeps orientation 1 when the rorient record is absent, incomplete or holds an unlisted pair.
struct CalHeader {
    int32_t orientation = 1;
};

// The numbers of a record: the first starts at its first digit, the second at the next digit after
// the first ends. Values beyond any page size saturate (they are refused as sizes later).
int32_t record_numbers(const uint8_t* r, int64_t out[2]) {
    // For "rpelcnt: 001728,002200" the result is 2 with out holding 1728 and 2200. Slots without a
    // number are left alone, so callers preset them. A minus sign is skipped like any other
    // non-digit.
    int32_t found = 0;
    int32_t i = 0;
    while (found < 2 && i < CAL_RECORD_SIZE) {
        while (i < CAL_RECORD_SIZE && (r[i] < '0' || r[i] > '9')) ++i;
        if (i == CAL_RECORD_SIZE) break;
        int64_t v = 0;
        // The cap is applied at each digit, so even a record full of digits cannot overflow: 2^40
        // times 10 still fits in 64 bits.
        for (; i < CAL_RECORD_SIZE && r[i] >= '0' && r[i] <= '9'; ++i)
            v = std::min<int64_t>(v * 10 + (r[i] - '0'), int64_t{1} << 40);
        out[found++] = v;
    }
    return found;
}

// Compares exact letters from the record's first byte, so a leading space or a capital prevents a
// match. Returns null when no row fits.
const cal_keyword* keyword_of(const uint8_t* r) {
    for (const cal_keyword& k : CAL_KEYWORDS) {
        if (std::memcmp(r, k.keyword, std::strlen(k.keyword)) == 0) return &k;
    }
    return nullptr;
}

int32_t cal_parse(IO_context* io, KR_memm_tag tag, FaxPage* page, void* out) {
    auto* h = static_cast<CalHeader*>(out);
    FAX_metad_group(io, kOwner, FMT_CAL, 1);
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    page->compression = FLTR_COMPRESSION_CCITT_G4;
    page->resolution = PXResolution{0, 1, 0, 1, 3};
    bool whole = true;
    for (int32_t n = 0; n < CAL_RECORDS; ++n) {
        uint8_t r[CAL_RECORD_SIZE];
        // A short record ends the loop with an error, but control still reaches the closing
        // metadata group below.
        if (!FAX_read_exact(io, r, CAL_RECORD_SIZE)) {
            KR_ERR(KR_E_INVALID_FILE_HEADER, n, CAL_RECORDS);
            whole = false;
            break;
        }
        const cal_keyword* k = keyword_of(r);
        int64_t v[2] = {0, 0};
        const std::string_view name = k ? k->keyword : "";
        if (name == "rorient") {
            int64_t angles[2] = {-1, -1};
            if (record_numbers(r, angles) == 2) {
                char pair[16];
                // Brings the angles to the table's three-digit form: "0,270" becomes "000,270" and
                // gives orientation 1. The limit of 999 keeps the pair at seven characters.
                std::snprintf(pair, sizeof pair, "%03d,%03d", static_cast<int>(std::min<int64_t>(angles[0], 999)),
                              static_cast<int>(std::min<int64_t>(angles[1], 999)));
                for (int32_t o = 0; o < 8; ++o) {
                    if (std::strcmp(pair, CAL_ORIENTATIONS[o]) == 0) h->orientation = o + 1;
                }
            }
        } else if (name == "rpelcnt") {
            record_numbers(r, v);
            page->width = v[0];
            page->height = v[1];
        } else if (name == "rdensity" || name == "rdensty") {
            record_numbers(r, v);
            // The number can be as large as 2^40, so it is limited before it is narrowed to 32
            // bits.
            const auto dpi = static_cast<int32_t>(std::min<int64_t>(v[0], INT32_MAX));
            page->resolution = PXResolution{dpi, 1, dpi, 1, 3};
        }
        if (k) {
            FAX_report(io, tag, kOwner, k->item, k->tag, METAD_ASCII, r, CAL_RECORD_SIZE, 0);
        } else {
            FAX_report(io, tag, kOwner, nullptr, CAL_TAG_OTHER, METAD_ASCII, r, CAL_RECORD_SIZE, 0);
        }
    }
    if (whole) {
        if (page->width != 0 && page->height != 0) {
            // The eleven records end at byte 1408; skipping 5 * 128 = 640 more puts the stream at
            // 2048, where CAL_read starts decoding.
            IO_seek(io, int64_t{CAL_RECORD_SIZE} * CAL_BLANK_RECORDS, OS_SEEK_CURRENT);
        } else {
            KR_ERR(KR_E_INVALID_FILE_HEADER, page->width, page->height);
        }
    }
    FAX_metad_group(io, kOwner, FMT_CAL, 3);
    return KR_error_check();
}

// Finds needle wholly inside the given bytes.
bool holds(const uint8_t* bytes, int32_t count, std::string_view needle) {
    // A negative count becomes 0 here; cast directly to size_t it would turn into a huge length.
    const std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(std::max(count, 0)));
    return text.find(needle) != std::string_view::npos;
}

}  // namespace

int32_t CAL_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    if (!bytes) return 0;
    return holds(bytes, count, "srcsys:") || holds(bytes, count, "srcdocid:") || holds(bytes, count, "specversion:");
}

int32_t CAL_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t, fltrm_file_state*) {
    return FAX_header_read<CalHeader>(io, info, compression, cal_parse);
}

int32_t CAL_read(IO_context* io, void*, int32_t, int32_t, fltrm_file_state*) {
    return FAX_read<CalHeader>(io, cal_parse, [](const FaxRead& r, const CalHeader& h) {
        uint8_t* buffer = FAX_buffer(r, FAX_INPUT_BUFFER);
        // FAX_buffer has already recorded the error.
        if (!buffer) return;
        CCITT_decode_G4(r.io, r.tag, buffer, FAX_INPUT_BUFFER, static_cast<uint32_t>(r.page.width),
                        static_cast<uint32_t>(r.page.height), 0, 0, CCITT_FILL_MSB, CCITT_G4, 1, 0, 0);
        FAX_short_rows_warn(r.page.width);
        // The orientation is set only when the rows decoded without an error.
        if (!KR_error_check()) IO_attribute_set(r.io, PX_PAGE_ATTR_ORIENTATION, h.orientation);
    });
}
