// Photo CD reading: detection (the pack information's signature), the page count from the pack
// attributes, the header step (the attributes and the pack information as tags and items of the
// group "PCD"), and the pages: the three stored resolutions row pair by row pair, the two largest
// rebuilt from the Base image and residuals.
#include <cstring>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "pcd_pvt.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

namespace {

// Loads a Photo CD image pack page by page. PCD_detect and PCD_page_count take a quick look and
// put the stream back where it was. PCD_header_read and PCD_read both go through header_step,
// which reports the metadata, checks the page and fills the PcdPack and PcdPage used later, and
// then through describe for the 24-bit image description. Only PCD_read creates the image and
// fills it, with stored_decode for pages 1 to 3 and the residual decoders for the two largest.
constexpr const char* kOwner = "PCD";
constexpr int32_t kTagBytes = 13;
constexpr int32_t kFirstTag = 4000;
// Rows of the stored resolutions pass through a block buffer of six row pairs.
constexpr int64_t kPairsBuffered = 6;

// Memory taken under the unique tag lives only for this call, so nothing the conversion returns
// under it may be kept. As kind, 1 opens the group, 2 is an item and 3 closes the group.
void metad(IO_context* io, const char* name, int32_t number, int32_t kind, const void* value, int32_t type,
           int32_t count) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ORr_IO_metad_item_convert_get(io, tag, kOwner, name, number, kind, value, type, count, 0);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

void group(IO_context* io, int32_t kind) { metad(io, kOwner, static_cast<int32_t>(FMT_PCD), kind, nullptr, 0, 0); }

// One item and, with a load tag callback, its tag: numbers of 8, 16 or 32 bits, or a byte string.
void report(IO_context* io, const char* name, int32_t number, int32_t type, const uint8_t* field, int32_t size) {
    const bool tags = IO_tag_set_exists(io) != 0;
    switch (type) {
        case METAD_UINT8: {
            const uint8_t v = field[0];
            if (tags) IO_tag_byte_set(io, static_cast<uint32_t>(number), v);
            metad(io, name, number, 2, &v, type, 1);
            break;
        }
        case METAD_UINT16: {
            // Numbers lie high byte first in the pack, so the bytes 01 02 become 258 on any host,
            // and the tag and the item both get that host value.
            const uint16_t v = load_be16(field);
            if (tags) IO_tag_word_set(io, static_cast<uint32_t>(number), v);
            metad(io, name, number, 2, &v, type, 1);
            break;
        }
        case METAD_UINT32: {
            const uint32_t v = load_be32(field);
            if (tags) IO_tag_dword_set(io, static_cast<uint32_t>(number), v);
            metad(io, name, number, 2, &v, type, 1);
            break;
        }
        default:
            if (tags) IO_tag_set(io, static_cast<uint32_t>(number), kTagBytes, field, size);
            metad(io, name, number, 2, field, METAD_UNDEFINED, size);
            break;
    }
}

struct ipi_field {
    const char* name;
    int32_t offset, size, type;
};
// The rows lie end to end: each offset is the previous one plus its size (2048 + 7 = 2055). Tag
// numbers follow the row order, from 4006 to 4026, so a row inserted in the middle renumbers all
// those after it.
const ipi_field kIpi[] = {
    {"ipi_Signature", 2048, 7, METAD_UNDEFINED},
    {"ipi_VersionNumber", 2055, 2, METAD_UINT16},
    {"ipi_SoftwareRelease", 2057, 2, METAD_UINT16},
    {"ipi_ImageMagDesription", 2059, 2, METAD_UINT16},
    {"ipi_ImageScanTime", 2061, 4, METAD_UINT32},
    {"ipi_LastModificationDate", 2065, 4, METAD_UINT32},
    {"ipi_MedOriginalRecording", 2069, 1, METAD_UINT8},
    {"ipi_TypeOriginalRecording", 2070, 20, METAD_UNDEFINED},
    {"ipi_Scanner", 2090, 20, METAD_UNDEFINED},
    {"ipi_ScannerProduct", 2110, 16, METAD_UNDEFINED},
    {"ipi_ScannerFirmwareLevel", 2126, 4, METAD_UNDEFINED},
    {"ipi_ScannerFirmwareDate", 2130, 8, METAD_UNDEFINED},
    {"ipi_ScannerSerialNumber", 2138, 20, METAD_UNDEFINED},
    {"ipi_ScannerPixelSize", 2158, 2, METAD_UINT16},
    {"ipi_EquipmentManufacturer", 2160, 20, METAD_UNDEFINED},
    {"ipi_PhotonameCharSet", 2180, 1, METAD_UINT8},
    {"ipi_PhotonameEscSeq", 2181, 32, METAD_UNDEFINED},
    {"ipi_Photoname", 2213, 60, METAD_UNDEFINED},
    {"ipi_SBAData", 2273, 106, METAD_UNDEFINED},
    {"ipi_CopyrightStatus", 2379, 1, METAD_UINT8},
    {"ipi_CopyrightFilename", 2380, 12, METAD_UNDEFINED},
};
// The last field ends at 2392, exactly where the buffer filled from PCD_IPI_AT ends. header_step
// indexes that buffer by offset with no further check.
static_assert(PCD_IPI_AT + PCD_IPI_SIZE == 2380 + 12);

// The ten attribute bytes; the bytes the stream lacks read as 0.
bool attributes_read(IO_context* io, PcdPack* pack) {
    std::memset(pack, 0, sizeof(*pack));
    pack->length = IO_stream_length_get(io);
    // Each attribute is the first byte of a group of four, hence the factor here and the step of 4
    // in the loop below.
    uint8_t raw[4 * PCD_ATTRIBUTE_COUNT] = {};
    const int64_t at = IO_tell(io);
    const bool read = IO_seek(io, PCD_ATTRIBUTES_AT, OS_SEEK_BEGIN) == PCD_ATTRIBUTES_AT &&
                      IO_read(io, raw, static_cast<int32_t>(sizeof raw)) > 0;
    // The old position comes back whether or not the read worked, which lets PCD_page_count do
    // without a position guard.
    IO_seek(io, at, OS_SEEK_BEGIN);
    for (int32_t i = 0; i < PCD_ATTRIBUTE_COUNT; ++i) pack->b[i] = raw[4 * i];
    return read;
}

// Reports the headers and positions the stream at the page's data; the page's geometry.
int32_t header_step(IO_context* io, int32_t page, PcdPack* pack, PcdPage* geometry) {
    // Opens the metadata group. The failures below only set status, so the closing group(io, 3)
    // still runs before the return.
    group(io, 1);
    IO_byte_order_set(io, IO_BYTE_ORDER_MM);
    attributes_read(io, pack);
    const uint8_t* b = pack->b;
    // Two-byte values are paired high byte first for report. Entries 1 and 5 are single bytes, and
    // their size of 1 keeps the 0 filler out.
    const uint8_t attributes[6][2] = {{b[0], b[1]}, {b[2], 0}, {b[3], b[4]}, {b[5], b[6]}, {b[7], b[8]}, {b[9], 0}};
    static const char* const kNames[6] = {"ipica_Reserved",         "ipica_PackParams",    "ipica_Base4StopOffset",
                                          "ipica_Base16StopOffset", "ipica_IPEStopOffset", "ipica_IPinterleaveRatio"};
    for (int32_t i = 0; i < 6; ++i) {
        const bool byte = i == 1 || i == 5;
        report(io, kNames[i], kFirstTag + i, byte ? METAD_UINT8 : METAD_UINT16, attributes[i], byte ? 1 : 2);
    }
    // Zeroed first, so a pack information that is cut short is still reported, with zeros for the
    // bytes that did not arrive.
    uint8_t ipi[PCD_IPI_SIZE] = {};
    if (IO_seek(io, PCD_IPI_AT, OS_SEEK_BEGIN) == PCD_IPI_AT) IO_read(io, ipi, static_cast<int32_t>(sizeof ipi));
    int32_t number = kFirstTag + 6;
    for (const ipi_field& f : kIpi) report(io, f.name, number++, f.type, ipi + (f.offset - PCD_IPI_AT), f.size);
    int32_t status = 0;
    // PCD_page_geometry comes first because it refuses pages below 1, so the unsigned cast sees
    // only positive numbers. The second test refuses a page this pack does not hold, such as page
    // 5 when the count is 3.
    if (!PCD_page_geometry(page, geometry) || static_cast<uint32_t>(page) > PCD_page_count_of(*pack)) {
        status = KR_FAIL(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, page, 0);
    } else if (geometry->offset >= pack->length || IO_seek(io, geometry->offset, OS_SEEK_BEGIN) != geometry->offset) {
        // For pages 4 and 5 the offset is that of the Base image, so this check covers where Base
        // begins and not the residuals.
        status = KR_FAIL(KR_E_INVALID_FILE_HEADER, geometry->offset, pack->length);
    }
    group(io, 3);
    return status != 0 ? status : KR_error_check();
}

// The caller owns the returned description and must delete it. Null means failure: KR_ERR is used
// only when no error is recorded yet, so the first cause is kept.
PXDIB* describe(const PcdPage& g) {
    const PXResolution res{300, 1, 300, 1, 3};
    PXDIB* info = nullptr;
    if (DIB_info_create_cnvt_res(&info, g.width, g.height, 24, 0, &res) != 0 || !info) {
        DIB_info_delete(info);
        if (!KR_error_check()) KR_ERR(KR_E_CANT_SETUP_DIB_HEADER, g.width, g.height);
        return nullptr;
    }
    DIB_resolution_set(info, &res);
    return info;
}

// Pages 1 to 3: per row pair, two luminance rows, then one row of each chrominance.
int32_t stored_decode(IO_context* io, KR_memm_tag tag, const PcdPage& g, const PXDIB* info) {
    const int64_t w = g.width;
    // Two luminance rows of w bytes and two chrominance rows of w / 2. For page 1 that is 2 * 768
    // + 2 * 384 = 2304 bytes, and the read buffer holds six such pairs, 13824 bytes.
    const int64_t pair = 3 * w;
    IOb_scope b(io, tag, static_cast<uint32_t>(kPairsBuffered * pair), IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    IOb_seek64(b.get(), g.offset, OS_SEEK_BEGIN);
    std::vector<uint8_t> row(static_cast<size_t>(IO_raster_size_get(info)), 0);
    std::vector<uint8_t> data(static_cast<size_t>(pair));
    for (int64_t k = 0; k < g.height / 2; ++k) {
        const int64_t before = IOb_tell64(b.get());
        IOb_read(b.get(), data.data(), static_cast<uint32_t>(pair));
        // The distance moved tells how many bytes arrived, so a stream that ends inside a pair
        // fails here before any row is made from leftovers of the previous pair.
        if (IOb_tell64(b.get()) - before != pair) return KR_FAIL(KR_E_CANT_READ_PIXEL_DATA, k, g.height / 2);
        // On page 1 the first chrominance starts at byte 1536 and the second at 1920. Both
        // luminance rows use the same two, so one sample of each serves two by two pixels.
        const uint8_t* c1 = data.data() + 2 * w;
        const uint8_t* c2 = c1 + w / 2;
        for (int64_t i = 0; i < 2; ++i) {
            PCD_row_convert(data.data() + i * w, c1, c2, row.data(), w);
            if (IO_raster_set(io, row.data(), 2 * k + i, static_cast<int64_t>(row.size())) != 0 || KR_error_check())
                return KR_error_check();
        }
    }
    return KR_error_check();
}

}  // namespace

// Page order is not size order: page 1 is Base, 2 and 3 are smaller, 4 and 5 larger. The larger
// two carry Base's offset because their decoding starts from it. When the page is refused, out is
// left untouched.
bool PCD_page_geometry(int32_t page, PcdPage* out) {
    static const PcdPage kPages[PCD_PAGES_MAX] = {{768, 512, PCD_BASE_AT},
                                                  {384, 256, PCD_BASE4_AT},
                                                  {192, 128, PCD_BASE16_AT},
                                                  {1536, 1024, PCD_BASE_AT},
                                                  {3072, 2048, PCD_BASE_AT}};
    if (page < 1 || page > PCD_PAGES_MAX) return false;
    *out = kPages[page - 1];
    return true;
}

// The three stored images always count and each non-zero stop offset adds one, so the result runs
// from 3 to 5.
uint32_t PCD_page_count_of(const PcdPack& pack) {
    return 3 + (pack.base4_stop() != 0 ? 1 : 0) + (pack.base16_stop() != 0 ? 1 : 0);
}

// Ignores the bytes handed in and reads the signature from the stream itself. A null context or a
// stream too short for it gives 0.
int32_t PCD_detect(IO_context* io, const uint8_t*, int32_t) {
    if (!io) return 0;
    const int64_t at = IO_tell(io);
    char signature[PCD_SIGNATURE_SIZE] = {};
    const bool read = IO_seek(io, PCD_IPI_AT, OS_SEEK_BEGIN) == PCD_IPI_AT &&
                      IO_read(io, signature, PCD_SIGNATURE_SIZE) == PCD_SIGNATURE_SIZE;
    IO_seek(io, at, OS_SEEK_BEGIN);
    return read && std::memcmp(signature, PCD_SIGNATURE, PCD_SIGNATURE_SIZE) == 0 ? 1 : 0;
}

int32_t PCD_page_count(IO_context* io, void*, uint32_t* pages, fltrm_file_state**) {
    PcdPack pack;
    attributes_read(io, &pack);
    if (pages) *pages = PCD_page_count_of(pack);
    return KR_error_check();
}

int32_t PCD_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t page, fltrm_file_state*) {
    if (info) *info = nullptr;
    fltr_position_guard guard(io);
    PcdPack pack;
    PcdPage g{};
    if (header_step(io, page, &pack, &g) != 0) return KR_error_check();
    if (compression) *compression = page <= 3 ? PCD_COMPRESSION_STORED : PCD_COMPRESSION_RESIDUALS;
    PXDIB* described = describe(g);
    // Ownership passes to the caller only when no error is recorded. Otherwise, and also when info
    // is null, the description is deleted here and a given *info stays null.
    if (described && info && !KR_error_check()) {
        *info = described;
    } else {
        DIB_info_delete(described);
    }
    return KR_error_check();
}

int32_t PCD_read(IO_context* io, void*, int32_t page, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    PcdPack pack;
    PcdPage g{};
    if (header_step(io, page, &pack, &g) != 0) return KR_error_check();
    fltr_info_scope info{describe(g)};
    if (!info.info) return KR_error_check();
    // The image has to exist before the decoders run, since they hand their rows over with
    // IO_raster_set.
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    if (page <= 3) {
        stored_decode(io, t.tag, g, info.info);
    } else if (page == 4) {
        PCD_4base_decode(io, t.tag, pack, info.info);
    } else {
        PCD_16base_decode(io, t.tag, pack, info.info);
    }
    if (KR_error_check()) return KR_error_check();
    PXResolution res{};
    DIB_resolution_get(info.info, &res);
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &res);
    // Indexed by orientation_bits(), which must stay within 0 to 3. Bits of 2, for example, give
    // the attribute value 3, while 0 leaves the attribute unset.
    static const int32_t kOrientation[4] = {0, 8, 3, 6};
    const int32_t orientation = kOrientation[pack.orientation_bits()];
    if (orientation != 0) IO_attribute_set(io, PX_PAGE_ATTR_ORIENTATION, orientation);
    return KR_error_check();
}
