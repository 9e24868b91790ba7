// The descriptors of the fax family: the three raw filters share one control block and one write
// function (the format each answers for comes from its own list row); the header formats CAL, BTR,
// NCR, IMT, IMR, KFX and LV each have their own.
#include <cstddef>
#include <cstring>
#include <iterator>

#include "fax_pvt.h"
#include "io/fltr_descriptor.h"
#include "io/format_ids.h"
#include "model/dib_info.h"

namespace {

// Tells the filter framework what each fax format can do. The raw formats build their descriptors
// from the fax_descriptor template on first use, while the header formats start from header_format
// and are adjusted where they have controls. Each of the _info functions passes its own descriptor
// to fltr_describe, which answers the query. The default control blocks serve both the descriptors
// and the accessor functions, so a reader or writer called without controls can use the same
// values a query reports.
const FaxControlBlock kDefaults = {0, 0, 1, 0, 2, 0};

// WIDTH and HEIGHT keep the whole 64-bit value.
int32_t store_u64(void* block, const fltrm_ctrl_set_params* request, size_t offset) {
    // Copies all 8 bytes of the request's value, so the field at offset must be 8 bytes wide, as
    // width and height are declared in the control table.
    std::memcpy(static_cast<uint8_t*>(block) + offset, &request->value, 8);
    return 0;
}

// WIDTH and HEIGHT bring their own setters; the other rows give just a type and an offset and
// leave the storing to the framework. Offsets come from offsetof, so fields may move inside the
// block without changes here.
const fltr_control kControls[] = {
    {"WIDTH", FLTR_CTRL_INT64, offsetof(FaxControlBlock, width), 8, true,
     [](void* b, const fltrm_ctrl_set_params* r) { return store_u64(b, r, offsetof(FaxControlBlock, width)); }},
    {"HEIGHT", FLTR_CTRL_INT64, offsetof(FaxControlBlock, height), 8, true,
     [](void* b, const fltrm_ctrl_set_params* r) { return store_u64(b, r, offsetof(FaxControlBlock, height)); }},
    {"FILL_ORDER", FLTR_CTRL_UINT32, offsetof(FaxControlBlock, fill_order)},
    {"PACKED", FLTR_CTRL_SWITCH, offsetof(FaxControlBlock, packed)},
    {"K_FACTOR", FLTR_CTRL_UINT32, offsetof(FaxControlBlock, k_factor)},
};

// Answers which compressions can save this image: the return value is the number of codes filled
// in. A null image or any depth but one bit gives 0 and leaves codes untouched.
template <int32_t Code>
int32_t one_bit_only(const PXDIB* info, int32_t codes[4]) {
    if (!info || DIB_bit_depth_get(info) != 1) return 0;
    codes[0] = Code;
    return 1;
}

// Each pair of format and code is a separate type with its own static descriptor, so the three raw
// formats share this text without sharing state.
template <uint32_t Format, int32_t Code>
struct fax_descriptor {
    static constexpr int32_t save_codes[] = {Code};
    // The descriptor is built once, at the first call, and later calls get the same object
    // whatever read they pass. That works because each instantiation is used from a single _info
    // function with a single reader.
    static const fltr_descriptor& get(fltrm_read_fn read) {
        static const fltr_descriptor d = {
            .format = Format,
            .detect = nullptr,
            .header_read = nullptr,
            .read = read,
            .write = reinterpret_cast<fltr_generic_fn>(FAX_write),
            .page_count = nullptr,
            .save_compressions = save_codes,
            .save_compression_count = 1,
            .image_codes = one_bit_only<Code>,
            .control_size = sizeof(FaxControlBlock),
            .controls = kControls,
            .control_count = static_cast<int32_t>(std::size(kControls)),
            .defaults = [] { return static_cast<const void*>(&kDefaults); },
            .init = nullptr,
            .release = nullptr,
            .error_file = "g34write",
        };
        return d;
    }
};

// ---- the header formats --------------------------------------------------------------------------------

const FaxWordControlBlock kBtrDefaults = {0, 1, 0};
const FaxWordControlBlock kNcrDefaults = {0, 0, 0};

const fltr_control kWordControls[] = {
    {"COMRESSION", FLTR_CTRL_INT16, offsetof(FaxWordControlBlock, compression), 2, true,
     [](void* b, const fltrm_ctrl_set_params* r) {
         // Keeps the low 16 bits and accepts any value; for BTR the check comes at save time, when
         // BTR_write refuses a storage format other than its two.
         static_cast<FaxWordControlBlock*>(b)->compression = static_cast<uint16_t>(r->value);
         return 0;
     }},
};
// KFX keeps a block of 8 bytes that names nothing.
const fltr_control kNoControls[1] = {};

constexpr int32_t kG4[] = {FLTR_COMPRESSION_CCITT_G4};
// Holds the same codes in the same order as g3_both; change the two together.
constexpr int32_t kG3Both[] = {FLTR_COMPRESSION_CCITT_G3, FLTR_COMPRESSION_CCITT_G3_2D};

// Offers both Group 3 forms for a one-bit image, so the caller needs room for at least two codes;
// other images get 0.
int32_t g3_both(const PXDIB* info, int32_t codes[4]) {
    if (!info || DIB_bit_depth_get(info) != 1) return 0;
    codes[0] = FLTR_COMPRESSION_CCITT_G3;
    codes[1] = FLTR_COMPRESSION_CCITT_G3_2D;
    return 2;
}

// A reader only: nothing to save, for any image.
int32_t none(const PXDIB*, int32_t[4]) { return 0; }

// Fills in what the header formats have in common: a single page, and by default no controls.
// Formats with a control block must replace control_size, controls and their companions
// afterwards, as with_word_control and kfx_descriptor do.
constexpr fltr_descriptor header_format(uint32_t format, fltrm_detect_fn detect, fltrm_headerread_fn header_read,
                                        fltrm_read_fn read, fltr_generic_fn write, const int32_t* saves,
                                        int32_t save_count, fltr_image_codes_fn codes) {
    return fltr_descriptor{
        .format = format,
        .detect = detect,
        .header_read = header_read,
        .read = read,
        .write = write,
        .page_count = single_page_count,
        .save_compressions = saves,
        .save_compression_count = save_count,
        .image_codes = codes,
        .control_size = 4,
        .controls = nullptr,
        .control_count = 0,
        .defaults = nullptr,
        .init = nullptr,
        .release = nullptr,
    };
}

// Casts a write function to the generic pointer type the descriptor stores. It must be cast back
// to its real signature before it is called, since calling through the wrong type is undefined.
template <class Write>
fltr_generic_fn writer(Write w) {
    return reinterpret_cast<fltr_generic_fn>(w);
}

const fltr_descriptor kCal = header_format(FMT_CAL, CAL_detect, CAL_header_read, CAL_read, writer(CAL_write), kG4, 1,
                                           one_bit_only<FLTR_COMPRESSION_CCITT_G4>);
const fltr_descriptor kImt = header_format(FMT_IMT, IMT_detect, IMT_header_read, IMT_read, writer(IMT_write), kG4, 1,
                                           one_bit_only<FLTR_COMPRESSION_CCITT_G4>);
// A null write, an empty list of save codes and none go together for formats that are only read,
// as for LV and KFX below.
const fltr_descriptor kImr = header_format(FMT_IMR, IMR_detect, IMR_header_read, IMR_read, nullptr, nullptr, 0, none);
const fltr_descriptor kLv = header_format(FMT_LV, LV_detect, LV_header_read, LV_read, nullptr, nullptr, 0, none);

// Takes the descriptor by value and returns the changed copy, so the one passed in stays as it
// was. The count of 1 must match the rows of kWordControls.
fltr_descriptor with_word_control(fltr_descriptor d, const void* (*defaults)()) {
    d.control_size = sizeof(FaxWordControlBlock);
    d.controls = kWordControls;
    d.control_count = 1;
    d.defaults = defaults;
    return d;
}

// The lambda captures nothing, which is what lets it convert to the plain function pointer that
// defaults needs. It returns the address of a namespace constant, so the pointer stays valid.
const fltr_descriptor kBtr = with_word_control(
    header_format(FMT_BTR, BTR_detect, BTR_header_read, BTR_read, writer(BTR_write), kG3Both, 2, g3_both),
    [] { return static_cast<const void*>(&kBtrDefaults); });
// Shares the control table with BTR but has its own default block, and saves Group 4 alone.
const fltr_descriptor kNcr =
    with_word_control(header_format(FMT_NCR, NCR_detect, NCR_header_read, NCR_read, writer(NCR_write), kG4, 1,
                                    one_bit_only<FLTR_COMPRESSION_CCITT_G4>),
                      [] { return static_cast<const void*>(&kNcrDefaults); });

// Sets the block size and a non-null table but leaves control_count at 0, so the single empty
// element is not counted as a control. The element is there because C++ has no arrays of length
// zero.
fltr_descriptor kfx_descriptor() {
    fltr_descriptor d = header_format(FMT_KFX, KFX_detect, KFX_header_read, KFX_read, nullptr, nullptr, 0, none);
    d.control_size = 8;
    d.controls = kNoControls;
    return d;
}
const fltr_descriptor kKfx = kfx_descriptor();

}  // namespace

// Hands out the same object the raw descriptors name as their defaults.
const FaxControlBlock& FAX_control_defaults() { return kDefaults; }

// The template arguments decide the format and its one save code; the reader is passed in
// separately, and the unnamed parameters are ignored.
int32_t G3_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(fax_descriptor<FMT_G3, FLTR_COMPRESSION_CCITT_G3>::get(G3_read), query, params, out, out_size);
}

int32_t G32D_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(fax_descriptor<FMT_G32D, FLTR_COMPRESSION_CCITT_G3_2D>::get(G32D_read), query, params, out,
                         out_size);
}

int32_t G4_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(fax_descriptor<FMT_G4, FLTR_COMPRESSION_CCITT_G4>::get(G4_read), query, params, out, out_size);
}

// BTR_write falls back to this block when it is called without controls.
const FaxWordControlBlock& BTR_control_defaults() { return kBtrDefaults; }
const FaxWordControlBlock& NCR_control_defaults() { return kNcrDefaults; }

// Unlike the raw formats, the header formats answer from descriptors built at namespace scope, so
// no construction happens here.
int32_t CAL_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kCal, query, params, out, out_size);
}

int32_t BTR_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kBtr, query, params, out, out_size);
}

int32_t NCR_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kNcr, query, params, out, out_size);
}

int32_t IMT_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kImt, query, params, out, out_size);
}

int32_t IMR_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kImr, query, params, out, out_size);
}

int32_t KFX_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kKfx, query, params, out, out_size);
}

int32_t LV_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return fltr_describe(kLv, query, params, out, out_size);
}
