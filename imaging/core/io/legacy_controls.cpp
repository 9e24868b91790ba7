/*
 * Translates numeric image control identifiers into the named controls of the format filters.
 * Setting and getting both look the identifier up in one constant table, whose row gives the
 * format, the control name and how the value is converted. The converted value then goes to the
 * filter manager, and a failure is recorded with the identifier. Both calls end by returning the
 * calling thread's error check, so errors are reported through the error stack and not through
 * separate codes.
 */
#include "legacy_controls.h"

#include <cstring>
#include <iterator>

#include "fltrm_manager.h"
#include "runtime/kr_err.h"

namespace {

// Selects the conversion in iPX_image_control_set and iPX_image_control_get. A new kind needs a
// case in the setter, while the getter's default branch copies get_bytes bytes.
enum class kind : uint8_t {
    number,       // the value word, read back in get_bytes bytes
    text,         // address of NUL-terminated text
    word16,       // read as 32 bits, handed out as 16
    photometric,  // set: low 16 bits sign-extended; get: 16 bits
    cap99,        // set: values above 99 become 0
    set_only,     // cap99, and cannot be read
    size8,        // set with size 8
    unsupported,  // known identifiers that do nothing
    strips,       // the TIFF single-strip switch
    scan_info,    // the JPEG scan records
};

struct control {
    // The format is in the low 8 bits and the control's index above them.
    uint32_t id;
    uint32_t format;
    const char* name;
    // Bytes handed to the getter's default branch as the buffer size; the kinds with their own
    // case there do not use it.
    int32_t get_bytes;
    kind how;
};

// Builds the identifier from its parts: format 40 with index 6 gives 6 * 256 + 40 = 1576. The
// format must stay below 256, or it would run into the index.
constexpr control C(uint32_t format, uint32_t index, const char* name, int32_t bytes = 4, kind how = kind::number) {
    return {(index << 8) | format, format, name, bytes, how};
}

constexpr uint32_t kTiff = 40;
constexpr uint32_t kJfif = 21;
// Bytes per scan record; with at most 99 records, a read of SCAN_INFO asks for no more than 3960
// bytes.
constexpr int32_t kScanRecordSize = 40;
constexpr int32_t kScanCountMax = 99;

// Rows with a null name are of the kinds strips and unsupported, which both functions handle
// before a name would be used. Identifiers must be unique, because find stops at the first match.
constexpr control kControls[] = {
    C(2, 1, "TYPE"),
    C(2, 2, "UPSIDE_DOWN"),
    C(2, 3, "B16_GRAY_SCANNER"),
    C(2, 4, "B16_GRAY_SCANTYPE"),
    C(10, 1, "SAVE_PREVIEW"),
    C(10, 2, "FITTING_METHOD"),
    C(10, 3, "PIXEL_TO_PIXEL"),
    C(10, 4, "PAGE_WIDTH", 8),
    C(10, 5, "PAGE_HEIGHT", 8),
    C(10, 6, "X_DPI"),
    C(10, 7, "Y_DPI"),
    C(10, 8, "TEXT_ENCODING"),
    C(11, 1, "FILL_ORDER"),
    C(11, 2, "K_FACTOR"),
    C(kJfif, 1, "QUALITY"),
    C(kJfif, 2, "DECIMATION_TYPE", 2),
    C(kJfif, 3, "SAVE_THUMBNAIL"),
    C(kJfif, 4, "THUMBNAIL_WIDTH"),
    C(kJfif, 5, "THUMBNAIL_HEIGHT"),
    C(kJfif, 6, "KEEP_ALPHA"),
    C(kJfif, 7, "SAVE_TYPE"),
    C(kJfif, 8, "PREDICTOR"),
    C(kJfif, 9, "SCAN_INFO", 4, kind::scan_info),
    C(kJfif, 10, "SCAN_INFO_COUNT", 4, kind::cap99),
    C(kJfif, 11, "LOAD_SCANS", 4, kind::set_only),
    C(kJfif, 12, "ENTROPY_OPTIMIZE"),
    C(kJfif, 13, "OLD_LOSSLESS_READ"),
    C(22, 1, "BIT_SEX"),
    C(30, 1, "FORCE_VERSION"),
    C(33, 1, "COMP_LEVEL"),
    C(36, 1, "READ_LAYER_MASK"),
    C(38, 1, "SAVE_COMPRESSED"),
    C(39, 1, "THUMB_FLAG"),
    C(39, 2, "THUMB_WIDTH"),
    C(39, 3, "THUMB_HEIGHT"),
    C(39, 4, "KEEP_ALPHA"),
    C(39, 5, "CONV_TO_16"),
    C(kTiff, 5, nullptr, 4, kind::strips),
    C(kTiff, 6, "BUFFER_SIZE"),
    C(kTiff, 7, "FILL_ORDER", 4, kind::word16),
    C(kTiff, 8, "WRITE_CONFIG", 4, kind::word16),
    C(kTiff, 9, "PHOTOMETRIC", 4, kind::photometric),
    C(kTiff, 10, "BIG_ENDIAN"),
    C(kTiff, 11, "DOCUMENT_NAME", 4, kind::text),
    C(kTiff, 12, "DATETIME", 20, kind::text),
    C(kTiff, 13, "IMAGE_BEFORE_IFD"),
    C(kTiff, 14, "PLANAR"),
    C(kTiff, 15, "NUMBER_OF_STRIPS"),
    C(kTiff, 16, "WRITE_CLASS_F"),
    C(kTiff, 17, "UPDATE_LUT16"),
    C(kTiff, 18, "TILE_H_COUNT"),
    C(kTiff, 19, "TILE_V_COUNT"),
    C(kTiff, 20, "TILE_WIDTH"),
    C(kTiff, 21, "TILE_HEIGHT"),
    C(kTiff, 22, "MISSING_COMPRESSION"),
    C(kTiff, 23, "WRITE70"),
    C(kTiff, 24, "DO_NOT_WRITE_PALETTE"),
    C(kTiff, 25, "SAVE_DIFF_PREDICTOR"),
    C(kTiff, 160, nullptr, 4, kind::unsupported),
    C(kTiff, 161, nullptr, 4, kind::unsupported),
    C(41, 1, "XDPI"),
    C(41, 2, "YDPI"),
    C(41, 3, "MARGINS_LEFT"),
    C(41, 4, "MARGINS_TOP"),
    C(41, 5, "MARGINS_RIGHT"),
    C(41, 6, "MARGINS_BOTTOM"),
    C(41, 7, "PAGE_WIDTH", 8),
    C(41, 8, "PAGE_HEIGHT", 8),
    C(41, 9, "POINT_SIZE"),
    C(41, 10, "WEIGHT"),
    C(41, 11, "ITALIC"),
    C(41, 12, "TAB_STOP"),
    C(41, 13, "TYPE_FACE", 50, kind::text),
    C(41, 14, "LINES_PER_PAGE"),
    C(41, 15, "CHAR_PER_LINE"),
    C(41, 16, "COMPATIBILITY_MODE"),
    C(44, 1, "TRUE_METAFILE"),
    C(47, 1, "TYPE"),
    C(56, 1, "TEXT_ENCODING"),
    C(56, 2, "FILE_NAME", 256, kind::text),
    C(56, 4, "RESOLUTION_X"),
    C(56, 8, "RESOLUTION_Y"),
    C(56, 16, "DEPTH"),
    C(56, 32, "TEXT_ALPHA"),
    C(56, 64, "GRAPHICS_ALPHA"),
    C(56, 80, "PAGE_WIDTH"),
    C(56, 96, "PAGE_HEIGHT"),
    C(56, 112, "INDEPENDENT_PAGESIZE"),
    C(58, 1, "ALIGNMENT"),
    C(65, 1, "FACTOR", 8, kind::size8),
    C(71, 1, "SAVE_THUMBNAIL"),
    C(71, 2, "THUMBNAIL_WIDTH"),
    C(71, 3, "THUMBNAIL_HEIGHT"),
    C(71, 4, "THUMBNAIL_COMPRESSED"),
    C(71, 5, "FLASHPIX_READY"),
    C(74, 1, "SAVE_THUMBNAIL"),
    C(74, 2, "THUMBNAIL_WIDTH"),
    C(74, 3, "THUMBNAIL_HEIGHT"),
    C(112, 1, "READ_LAYER_MASK"),
};

// A linear search over the constant table, so the returned row stays valid for good; null means
// the identifier is not known.
const control* find(uint32_t id) {
    for (const control& c : kControls) {
        if (c.id == id) return &c;
    }
    return nullptr;
}

// An identifier outside the table: two records.
int32_t unknown(uint32_t id) {
    KR_ERR(-600, id, 0);
    KR_ERR(-1, id, 0);
    return KR_error_check();
}

// A failure of the filter's controls, recorded here once more with the identifier.
void check(int32_t code, uint32_t id) {
    if (code != 0) KR_ERR(code, id, 0);
}

// The size is 0 for plain values, 8 for size8 and the length with its NUL for text.
int32_t set(uint32_t format, const char* name, uint64_t value, uint32_t size) {
    return ORb_fltrm_ctrl_set(FLTRM_KIND_FORMAT, format, name, value, size);
}

// The selector is 0, and the type and size outputs are not requested.
int32_t get(uint32_t format, const char* name, void* buffer, int64_t bytes) {
    return ORb_fltrm_ctrl_get(FLTRM_KIND_FORMAT, format, name, 0, nullptr, nullptr, buffer, bytes);
}

}  // namespace

// Converts the value as the row's kind demands and then stores it in the shared call at the end.
// The kinds unsupported, strips and scan_info return early because they do not map to one plain
// store.
int32_t iPX_image_control_set(uint32_t id, uint64_t value) {
    const control* c = find(id);
    if (!c) return unknown(id);
    uint32_t size = 0;
    switch (c->how) {
        case kind::unsupported: KR_ERR(-1, id, 0); return KR_error_check();
        case kind::strips:
            // One strip means chunky rows in one strip; otherwise as many strips as the writer likes.
            set(kTiff, "WRITE_CONFIG", value == 0 ? 1 : 0, 0);
            // A nonzero value stores WRITE_CONFIG 0 and one strip; zero stores WRITE_CONFIG 1 and
            // 65536. The getter recognises the first pair.
            check(set(kTiff, "NUMBER_OF_STRIPS", value != 0 ? 1 : 65536, 0), id);
            return KR_error_check();
        case kind::scan_info: {
            // Scan records are read back only; setting looks the count up and stores nothing.
            int32_t count = 0;
            check(get(kJfif, "SCAN_INFO_COUNT", &count, 4), id);
            return KR_error_check();
        }
        case kind::photometric:
            // Keeps 16 bits and extends their sign: 0xFFFF becomes -1, carried as 64 one bits,
            // while 2 stays 2.
            value = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(value & 0xFFFFu)));
            break;
        case kind::cap99:
        case kind::set_only:
            // Out of range means 0, not 99: 99 is kept and 100 becomes 0. The value is unsigned,
            // so a negative number widened to 64 bits also ends as 0.
            if (value > static_cast<uint64_t>(kScanCountMax)) value = 0;
            break;
        case kind::text: {
            const auto* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(value));
            if (!text) {
                KR_ERR(-3330, id, 0);
                return KR_error_check();
            }
            // Counts the terminating NUL, so "ABC" is passed with size 4. The value itself stays
            // the address of the caller's text.
            size = static_cast<uint32_t>(std::strlen(text) + 1);
            break;
        }
        case kind::size8: size = 8; break;
        case kind::number:
        case kind::word16: break;
    }
    // Reached by the kinds that leave the switch with break; by now value and size are in the form
    // the filter expects.
    check(set(c->format, c->name, value, size), id);
    return KR_error_check();
}

// The buffer's size is not passed in, so the caller must provide what the identifier needs: 2
// bytes for word16 and photometric, 4 for strips, up to 3960 for scan_info and otherwise the row's
// get_bytes.
int32_t iPX_image_control_get(uint32_t id, void* buffer) {
    const control* c = find(id);
    if (!c) return unknown(id);
    // Tested before the buffer, so an identifier that cannot be read gives -1 even with a null
    // buffer.
    if (c->how == kind::unsupported || c->how == kind::set_only) {
        KR_ERR(-1, id, 0);
        return KR_error_check();
    }
    if (!buffer) {
        KR_ERR(-3330, id, 0);
        return KR_error_check();
    }
    switch (c->how) {
        case kind::word16:
        case kind::photometric: {
            // The filter is asked for 4 bytes, but only 2 may reach the caller's buffer, so the
            // value goes through a local first. On failure the buffer is left untouched.
            uint32_t whole = 0;
            const int32_t code = get(c->format, c->name, &whole, 4);
            if (code == 0) {
                // Narrowing the number, instead of copying its first two bytes, picks the low half
                // on any byte order.
                const auto low = static_cast<uint16_t>(whole);
                std::memcpy(buffer, &low, 2);
            }
            check(code, id);
            break;
        }
        case kind::strips: {
            // Starts at -1, which matches no stored pair, so if the configuration is not read the
            // answer is 0.
            int32_t config = -1;
            int32_t strips = 0;
            get(kTiff, "WRITE_CONFIG", &config, 4);
            const int32_t code = get(kTiff, "NUMBER_OF_STRIPS", &strips, 4);
            // Both halves must agree with what setting a nonzero value stores. The result is
            // written even when reading the strip count fails, and is then 0 because strips starts
            // at 0.
            const int32_t single = config == 0 && strips == 1 ? 1 : 0;
            std::memcpy(buffer, &single, 4);
            check(code, id);
            break;
        }
        case kind::scan_info: {
            int32_t count = 0;
            int32_t code = get(kJfif, "SCAN_INFO_COUNT", &count, 4);
            if (code == 0) {
                // The count is the filter's; the setter never lets it past 99 scans.
                if (count < 0) count = 0;
                // Bounds the length computed next, whatever count the filter reports.
                if (count > kScanCountMax) count = kScanCountMax;
                // Three scans ask for 120 bytes and none for 0.
                code = get(kJfif, "SCAN_INFO", buffer, static_cast<int64_t>(kScanRecordSize) * count);
            }
            check(code, id);
            break;
        }
        // Covers plain numbers, text, cap99 and size8: the filter fills the caller's buffer
        // directly, limited to get_bytes, such as 20 for DATETIME.
        default: check(get(c->format, c->name, buffer, c->get_bytes), id); break;
    }
    return KR_error_check();
}
