// CALS Type 1 writing: eleven records (each from the application's metadata item or tag, else
// generated), five blank records, then the page as Group 4 data.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "cal_pvt.h"
#include "ccitt.h"
#include "fax_pvt.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

constexpr const char* kOwner = "CAL";
constexpr const char* kNotes = "The image is produced using Pixorra, Zentrova Inc., https://www.zentrova.com";
// Dots per inch written for a page without a resolution.
constexpr int64_t kDefaultDensity = 200;
// rpelcnt holds six digits a number.
constexpr int64_t kPelCountMax = 999999;

// The records in the order they are written: their rows of the keyword table.
constexpr int32_t kWritten[CAL_RECORDS] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11};

// Dots per inch of the resolution, as the rdensty record holds it.
int64_t density_of(const PXResolution& r) {
    const int64_t den = r.x_denominator > 0 ? r.x_denominator : 1;
    const double n = r.x_numerator, d = static_cast<double>(den);
    switch (r.unit) {
        case 2: return static_cast<int64_t>(n * 0.0254 / d + 0.5);
        case 4: return static_cast<int64_t>(n * 2.54 / d + 0.5);
        case 5: return r.x_numerator / den / 10;
        case 6: return static_cast<int64_t>(n * 2.54 / d / 10 + 0.5);
        default: return r.x_numerator / den;
    }
}

// The record the writer makes itself: the keyword, ": " and the value.
void generated(uint8_t* r, const cal_keyword& k, const PXDIB* info, int32_t orientation, int64_t density) {
    char value[CAL_RECORD_SIZE];
    const std::string_view name = k.keyword;
    if (name == "rtype") {
        std::snprintf(value, sizeof value, "1");
    } else if (name == "rorient") {
        std::snprintf(value, sizeof value, "%s",
                      CAL_ORIENTATIONS[orientation >= 1 && orientation <= 8 ? orientation - 1 : 0]);
    } else if (name == "rpelcnt") {
        std::snprintf(value, sizeof value, "%06lld,%06lld", static_cast<long long>(DIB_width_get(info)),
                      static_cast<long long>(DIB_height_get(info)));
    } else if (name == "rdensty") {
        std::snprintf(value, sizeof value, "%04d", static_cast<int>(((density % 10000) + 10000) % 10000));
    } else if (name == "notes") {
        std::snprintf(value, sizeof value, "%s", kNotes);
    } else {
        std::snprintf(value, sizeof value, "NONE");
    }
    char text[2 * CAL_RECORD_SIZE];
    const int n = std::snprintf(text, sizeof text, "%s: %s", k.keyword, value);
    std::memcpy(r, text, static_cast<size_t>(std::min(n, CAL_RECORD_SIZE)));
}

// One record: the application's item, else its tag, else the generated text; the page size is the
// image's whatever is offered for it.
void record_make(IO_context* io, const cal_keyword& k, const PXDIB* info, int32_t orientation, int64_t density,
                 uint8_t* r) {
    std::memset(r, ' ', CAL_RECORD_SIZE);
    const bool read_only = std::strcmp(k.keyword, "rpelcnt") == 0;
    generated(r, k, info, orientation, density);
    uint8_t offered[CAL_RECORD_SIZE];
    std::memcpy(offered, r, CAL_RECORD_SIZE);
    bool taken = false;
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    void* value = nullptr;
    int32_t type = 0, count = 0, answer = 0;
    uint32_t size = 0;
    ORr_IO_metad_item_convert_set(io, tag, kOwner, k.item, k.tag, 2, offered, METAD_ASCII, CAL_RECORD_SIZE,
                                  read_only ? 1 : 0, &value, &type, &count, &size, &answer);
    if (answer && value && size > 0) {
        if (read_only) {
            FAX_read_only_warning(FMT_CAL, k.item, k.tag);
        } else {
            std::memset(r, ' ', CAL_RECORD_SIZE);
            const size_t n = std::min<size_t>(strnlen(static_cast<const char*>(value), size), CAL_RECORD_SIZE);
            std::memcpy(r, value, n);
            taken = true;
        }
    }
    KR_memm_free_all(tag, __FILE__, __LINE__);
    if (!taken && !read_only && IO_tag_get_exists(io)) {
        uint8_t from_tag[CAL_RECORD_SIZE];
        std::memset(from_tag, ' ', CAL_RECORD_SIZE);
        int32_t tag_type = 13;
        if (IO_tag_get(io, static_cast<uint32_t>(k.tag), &tag_type, from_tag, CAL_RECORD_SIZE)) {
            std::memcpy(r, from_tag, CAL_RECORD_SIZE);
        }
    }
}

}  // namespace

int32_t CAL_write(IO_context* io, void*, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    fltr_info_scope converted;
    converted.info = FAX_save_convert(io, true, compression);
    if (!converted.info) return KR_error_check();
    const PXDIB* info = converted.info;
    if (DIB_width_get(info) > kPelCountMax || DIB_height_get(info) > kPelCountMax) {
        return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, DIB_width_get(info), DIB_height_get(info));
    }
    int32_t orientation = 1;
    if (!IO_attribute_get(io, PX_PAGE_ATTR_ORIENTATION, &orientation)) orientation = 1;
    PXResolution r{};
    if (!FAX_save_resolution(io, &r)) {
        DIB_resolution_get(info, &r);
        r.x_denominator = 1;
        r.unit = 2;
    }
    // A page without a resolution is taken for a fax page: readers refuse a density of 0.
    const int64_t found = density_of(r);
    const int64_t density = found > 0 ? found : kDefaultDensity;
    FAX_save_group(io, kOwner, FMT_CAL, 1);
    uint8_t header[CAL_HEADER_SIZE];
    std::memset(header, ' ', sizeof header);
    for (int32_t i = 0; i < CAL_RECORDS; ++i) {
        record_make(io, CAL_KEYWORDS[kWritten[i]], info, orientation, density, header + i * CAL_RECORD_SIZE);
    }
    FAX_save_group(io, kOwner, FMT_CAL, 3);
    if (!FAX_write_all(io, header, int64_t{CAL_RECORD_SIZE} * CAL_RECORDS)) {
        KR_ERR(KR_E_CANT_WRITE_FILE, CAL_RECORD_SIZE, 0);
    }
    if (!FAX_write_all(io, header + CAL_RECORD_SIZE * CAL_RECORDS, int64_t{CAL_RECORD_SIZE} * CAL_BLANK_RECORDS)) {
        KR_ERR(KR_E_CANT_WRITE_FILE, CAL_RECORD_SIZE * CAL_BLANK_RECORDS, 0);
    }
    if (KR_error_check()) return KR_error_check();
    return CCITT_encode_G4(io, t.tag, info, CCITT_FILL_MSB, CCITT_G4, FAX_white_is_one(info),
                           static_cast<uint32_t>(DIB_height_get(info)), 0);
}
