// What the sensor-data decoders share: the DCRAW filter's control block, the most-significant-bit
// first bit reader over a block buffer, the Huffman trees of the coded layouts, the black-level
// statistics, the linearisation curve, and the loaders the dispatcher chooses from. All of it is
// per call: a loader keeps nothing after it returns but what it writes into the state.
#pragma once

#include <cstdint>
#include <vector>

#include "dcraw_pvt.h"
#include "io/fltrm.h"
#include "io/io_block.h"

class PXDIB;
struct JpgLosslessFrame;
struct JpgLosslessRow;

// The filter's control block: four int32 in this order.
struct DcrawControlBlock {
    int32_t reconstruct_colors;           // "RECONSTRUCT_COLORS"
    int32_t apply_colorspace_conversion;  // "APPLY_COLORSPACE_CONVERSION"
    int32_t apply_tone_correction;        // "APPLY_TONE_CORRECTION"
    int32_t caller_id;                    // "CALLER_ID" (internal)
};
static_assert(sizeof(DcrawControlBlock) == 16);

constexpr int32_t DCRAW_GROUP = 104;
constexpr const char* DCRAW_GROUP_NAME = "DCRAW";
// Sides of a stored or delivered sensor image: row buffers are sized by them.
constexpr int64_t DCRAW_SIDE_MAX = 65535;
// Nodes of one Huffman tree pool.
constexpr int32_t DCRAW_HUFF_NODES = 2048;

// ---- bit reader --------------------------------------------------------------------------------------

struct dc_bits {
    IOb_buffer* buffer = nullptr;
    uint32_t bits = 0;  // B
    int32_t valid = 0;  // V
    bool zero_after_ff = false;
    bool short_read = false;  // a bit from past the stream's end was taken
    int32_t phantom = 0;      // zero bits standing in for bytes past the end, still unread
};
// Empties the reader and fills it (at least 25 bits).
void dc_bits_reset(dc_bits* r, IOb_buffer* buffer, bool zero_after_ff);
// n bits (0 to 16), most significant first.
uint32_t dc_bits_get(dc_bits* r, int32_t n);

// ---- Huffman trees -----------------------------------------------------------------------------------

struct dc_huff_node {
    int32_t child[2];  // pool indices; child[0] == 0 marks a leaf (the root is never a child)
    int32_t leaf;
};
struct dc_huff_pool {
    dc_huff_node nodes[DCRAW_HUFF_NODES];
    int32_t used;
};
// Builds the tree of 16 code-length counts followed by the symbols into the pool (cleared here);
// 0, or -2061 recorded when it needs more than 2048 nodes.
int32_t huff_tree_build(dc_huff_pool* pool, const uint8_t* source, int32_t source_size);
// The leaf value reached from the root.
int32_t huff_leaf_get(dc_bits* r, const dc_huff_pool* pool);
// One signed difference (JPEG's sign rule on the leaf's bit length).
int64_t huff_diff_get(dc_bits* r, const dc_huff_pool* pool);
// JPEG's sign rule for a value of len bits.
inline int32_t dc_sign_extend(uint32_t d, int32_t len) {
    if (len == 0) return 0;
    if ((d & (1u << (len - 1))) == 0) return static_cast<int32_t>(d) + 1 - (1 << len);
    return static_cast<int32_t>(d);
}

// ---- black-level statistics and the curve -------------------------------------------------------------

void black_add(DCRaw_state* s, int64_t row, int64_t col, int64_t value);
void black_finalize(DCRaw_state* s);
// The full curve (16384 entries, the identity when new): the stored form identification may have
// left (six Sony points) is replaced, not written past. Null after -1000 was recorded.
uint16_t* dc_curve_full(DCRaw_state* s);
// The curve, identity unless the file stores one; leaves the buffer at data_offset. 0 or the code.
int32_t kodak_curve_read(IOb_buffer* b, DCRaw_state* s);
// A curve value for any decoded index: clamped to the curve's entries.
inline uint16_t dc_curve(const DCRaw_state* s, int64_t index) {
    if (!s->tone_curve || s->tone_curve_entries != DCRAW_CURVE_SIZE) return static_cast<uint16_t>(index & 0xFFFF);
    if (index < 0) index = 0;
    if (index >= DCRAW_CURVE_SIZE) index = DCRAW_CURVE_SIZE - 1;
    return s->tone_curve[index];
}

// ---- loaders ------------------------------------------------------------------------------------------

// One loader call: the stream, the load's tag, the raster being built and the state.
struct dc_load {
    IO_context* io;
    KR_memm_tag tag;
    const PXDIB* info;
    DCRaw_state* s;
    // When set, the rows are written here (rows of width x samples, in order) instead of being
    // delivered: for the previews that need the whole picture before their first row.
    uint16_t* collect = nullptr;
};
using dc_loader_fn = int64_t (*)(const dc_load& l);

int64_t DCRAW_unpacked_16_load_raw(const dc_load& l, int32_t shift);
int64_t panasonic_block_load_raw(const dc_load& l);
int64_t olympus_packed_12_load_raw(const dc_load& l);
int64_t olympus_cseries_load_raw(const dc_load& l);
int64_t olympus_compressed_load_raw(const dc_load& l);
int64_t nikon_load_raw(const dc_load& l);
int64_t nikon_huffman_load_raw(const dc_load& l);
int64_t pentax_huffman_load_raw(const dc_load& l);
int64_t canon_600_load_raw(const dc_load& l);
int64_t canon_a5_load_raw(const dc_load& l);
int64_t fuji_diagonal_load_raw(const dc_load& l);
int64_t kodak_easy_load_raw(const dc_load& l);
int64_t kodak_compressed_load_raw(const dc_load& l);
int64_t kodak_ycc_load_raw(const dc_load& l);
int64_t sony_load_raw(const dc_load& l);
int64_t sony_arw_raw(const dc_load& l);
int64_t sony_arw_blocks_raw(const dc_load& l);

// The loader of the camera (0 when it has none here) and the shift of the unpacked loader.
dc_loader_fn DCRAW_loader_of(const DCRaw_state* s, int32_t* shift);
// Runs the camera's loader; 0 when it has none.
int64_t DCRAW_load_raw_dispatch(const dc_load& l);
// Raster bytes a loader can make of one stream byte, for the allocation budget.
int64_t DCRAW_loader_expansion(const DCRaw_state* s);

// ---- the filter (dcrawinput.cpp, dcraw_metadata.cpp) ---------------------------------------------------

int32_t DCRAW_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t DCRAW_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                          fltrm_file_state* state);
int32_t DCRAW_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);
const DcrawControlBlock& DCRAW_control_defaults();
// The filter's named controls, which the headerless filter shares.
struct fltr_control;
const fltr_control* DCRAW_control_table(int32_t* count);
// The raster the read delivers: one CFA channel of the camera's depth, or its three samples.
int32_t DCRAW_raster_info(const DCRaw_state* s, PXDIB** out);
// The raster checked against the stream, created, and filled by the camera's loader.
int32_t DCRAW_own_loader_read(IO_context* io, KR_memm_tag tag, DCRaw_state* s);
// The file's own TIFF structure (at the start, or at the base offset for the cameras that keep it
// there) with its tags reported as an EXIF TIFF's; nothing when the camera has none. header: the
// header read's pass (every TIFF-based camera), else the own-loader read's. A structure the TIFF
// reader cannot describe a page of leaves a warning (-2451). The error count.
int32_t DCRAW_tiff_metadata_read(IO_context* io, KR_memm_tag tag, const DCRaw_state* s, bool header);
// The Fuji preview: thumbnail_offset becomes the end of the third directory of the TIFF structure
// at the base offset (its entries, link and values), where the preview JPEG begins; unchanged when
// the structure has fewer directories. 0 or the error count (-2052 for a short directory).
int32_t DCRAW_fuji_thumbnail_locate(IO_context* io, KR_memm_tag tag, DCRaw_state* s);
// Sensor data stored as a TIFF image, decoded by the TIFF reader (the two Leica/Panasonic rows by
// their loader), with the tags reported as an EXIF TIFF's.
int32_t DCRAW_tiff_raw_read(IO_context* io, KR_memm_tag tag, DCRaw_state* s);
// The Kodak DCS preview of the first directory into the load: its YCC runs as RGB of 10-bit
// samples, any other compression the TIFF reader's picture; with curve either is white-balanced,
// rescaled to 16 bits and put through DCRAW_thumbnail_curve_apply. The error count.
int32_t DCRAW_kodak_thumbnail_read(IO_context* io, KR_memm_tag tag, DCRaw_state* s, bool curve);
// The 16-bit output curve of the Kodak previews, over the inner pixels of an RGB picture.
void DCRAW_thumbnail_curve_apply(std::vector<uint16_t>& rgb, int64_t width, int64_t height);
// The file's preview into the load (the thumbnail slot).
int32_t DCRAW_thumbnail_read(IO_context* io, void* controls, int32_t flag, int64_t value);
// Group "Common" of group "DCRAW" with the camera's items (and tags): the sum of the item calls.
// headerless: the HLDCRAW form (AsShotNeutral from the camera's multipliers, else WhiteXY).
int32_t DCRAW_metad_report(IO_context* io, KR_memm_tag tag, DCRaw_state* s, bool headerless = false);
// Group "Statistics": the measured black levels, when there are any.
int32_t DCRAW_black_level_report(IO_context* io, KR_memm_tag tag, const DCRaw_state* s);

// ---- the lossless-JPEG read (dcraw_lossless.cpp) -------------------------------------------------------

// The whole read of sensor data stored as lossless JPEG at data_offset: the curve, the decode, the
// slices put together, the black levels averaged. The error count.
int32_t DCRAW_lossless_raw_read(IO_context* io, KR_memm_tag tag, DCRaw_state* s);
// The stream at data_offset through the JFIF reader with the callbacks below.
int32_t DCRAW_lossless_decode(IO_context* io, DCRaw_state* s);
// The JFIF reader's hooks (user: the decode's context): the frame (sRAW found, geometry checked,
// the page made) and one decoded row placed by the camera's row mode.
int32_t DCRAW_lossless_header_callback(void* user, const JpgLosslessFrame* frame);
int32_t DCRAW_lossless_row_callback(void* user, const JpgLosslessRow* row);
// Raster rows from the intermediate image: row y of every slice side by side (the slice table
// must add up to raw_width, else -2061).
int32_t DCRAW_cr2_slices_assemble(IO_context* io, DCRaw_state* s);
// The stream's frame header, read ahead of the decode: an sRAW frame gives the state its geometry
// (so that a header read describes what the read delivers). 1 for sRAW, else 0; nothing recorded.
int32_t DCRAW_lossless_frame_peek(IO_context* io, DCRaw_state* s);
// One row of width (Y, Cb, Cr) pixels into R, G, B in place, through the sRAW multipliers.
void DCRAW_sraw_row_convert(const DCRaw_state* s, uint16_t* row, int64_t width);
