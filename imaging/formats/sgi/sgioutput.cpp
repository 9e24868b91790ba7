// SGI writing: grey, grey with alpha, RGB and RGBA pages of 8 bits a channel, verbatim planes or
// run-length rows with their offset and length tables.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/format_converter.h"
#include "io/io_block.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "sgi_pvt.h"

// Saves a page as an SGI file, bottom row first and one plane for each channel. SGI_write has the
// page converted to a layout chosen by sgi_layouts, fills the header, lets the application see and
// partly change it through offer, and then writes the rows. Verbatim planes must follow one
// another, so those after the first wait in memory. Run-length rows are coded by SGI_rle_encode,
// which appends to its output, and go out at once; their tables are first written as zeros and
// filled in by a seek back at the end.
void SGI_rle_encode(const uint8_t* r, int64_t n, std::vector<uint8_t>* out) {
    int64_t i = 0;
    while (i < n) {
        int64_t k = 1;
        // Two equal bytes start a run; anything else starts a literal, which ends before a byte
        // that equals its predecessor. The literal therefore takes the first byte of a run that
        // follows: A B C C C becomes a literal of A B C and a run of two C.
        if (n - i >= 2 && r[i] == r[i + 1]) {
            while (i + k < n && k < SGI_RLE_COUNT_MAX && r[i + k] == r[i]) ++k;
            // A run's count stays at 127 or less, so its top bit is clear and cannot be taken for
            // a literal. 200 equal bytes become a run of 127 and one of 73.
            out->push_back(static_cast<uint8_t>(k));
            out->push_back(r[i]);
        } else {
            while (i + k < n && k < SGI_RLE_COUNT_MAX && r[i + k] != r[i + k - 1]) ++k;
            // The top bit marks a literal and the low seven hold its count, so a single last byte
            // 7 is stored as 0x81 7.
            out->push_back(static_cast<uint8_t>(SGI_RLE_LITERAL | k));
            out->insert(out->end(), r + i, r + i + k);
        }
        i += k;
    }
    // Each row gets its end code, even an empty one, whose code is this single 0.
    out->push_back(0);
}

namespace {

constexpr const char* kOwner = "SGI";

int32_t sgi_layouts(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    // The order matters, since the calls below pass parts of this table by position: the first
    // entry, all four, or the last two.
    static const FC_layout kGrey[] = {{PX_COLORSPACE_GY, 8},
                                      {PX_COLORSPACE_GY | PX_COLORSPACE_ALPHA, 8},
                                      {PX_COLORSPACE_RGB, 8},
                                      {PX_COLORSPACE_RGB | PX_COLORSPACE_ALPHA, 8}};
    const int32_t cs = DIB_colorspace_get(source) & 0xFF;
    // A 1-bit page has two levels of ink: grey.
    if (DIB_bit_depth_get(source) == 1) return FC_layouts_choose(source, kGrey, 1, out);
    if (cs == PX_COLORSPACE_GY) return FC_layouts_choose(source, kGrey, 4, out);
    // A page that is neither 1-bit nor grey is offered the two RGB layouts alone, so it is not
    // turned into grey.
    return FC_layouts_choose(source, kGrey + 2, 2, out);
}

// Offers one field as its tag and item. Structural fields keep the page's value (a different
// one from the application is answered with a warning); the others take the application's.
void offer(IO_context* io, const char* name, int32_t number, int32_t type, void* value, int32_t size, bool read_only) {
    bool changed = false;
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    // The field as the page has it, kept so that a change from either source, tag or metadata
    // item, can be found at the end.
    std::vector<uint8_t> before(static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + size);
    std::vector<uint8_t> offered = before;
    if (type == METAD_UINT32) {
        // v starts as the field's own value and replaces it just when the tag exists. The result
        // is then offered as the metadata item, so an answer there wins over the tag.
        uint32_t v = 0;
        std::memcpy(&v, value, 4);
        if (IO_tag_dword_get(io, static_cast<uint32_t>(number), &v)) std::memcpy(offered.data(), &v, 4);
    } else if (type == METAD_UINT16) {
        uint16_t v = 0;
        std::memcpy(&v, value, 2);
        if (IO_tag_word_get(io, static_cast<uint32_t>(number), &v)) std::memcpy(offered.data(), &v, 2);
    } else if (type == METAD_UINT8) {
        uint8_t v = offered[0];
        if (IO_tag_byte_get(io, static_cast<uint32_t>(number), &v)) offered[0] = v;
    }
    void* answer_value = nullptr;
    int32_t answer_type = 0, count = 0, answer = 0;
    uint32_t answer_size = 0;
    // Text and raw bytes are counted in bytes, while a number is one item whatever its size.
    const int32_t item_count = type == METAD_ASCII || type == METAD_UNDEFINED ? size : 1;
    ORr_IO_metad_item_convert_set(io, tag, kOwner, name, number, 2, offered.data(), type, item_count, read_only ? 1 : 0,
                                  &answer_value, &answer_type, &count, &answer_size, &answer);
    if (answer && answer_value && count >= 1) {
        if (type == METAD_ASCII || type == METAD_UNDEFINED) {
            // Cleared first, so an answer shorter than the field is padded with zeros and keeps no
            // tail of the old text. A longer answer is cut to the field.
            std::fill(offered.begin(), offered.end(), 0);
            std::memcpy(offered.data(), answer_value, std::min<size_t>(answer_size, offered.size()));
        } else if (answer_size >= static_cast<uint32_t>(size)) {
            std::memcpy(offered.data(), answer_value, static_cast<size_t>(size));
        }
    }
    // Freed only after the answer has been copied into offered, because the exchange was given
    // this tag for its memory.
    KR_memm_free_all(tag, __FILE__, __LINE__);
    changed = offered != before;
    // A read-only field keeps its value and the save goes on. Taking another xSize or Storage
    // would make the header disagree with the rows written after it.
    if (changed && read_only) {
        const std::string text = std::string("Metadata: R/O property \"") + name + "\" can't be changed";
        KR_WARN(KR_E_4750, FMT_SGI, number, text.c_str());
    } else if (changed) {
        std::memcpy(value, offered.data(), static_cast<size_t>(size));
    }
}

// Plane c of a converted row of w pixels.
void plane_of(const uint8_t* row, int64_t w, int64_t channels, int64_t c, uint8_t* out) {
    // The reverse of the reader's interleave: with 3 channels, sample 2 of plane 1 comes from byte
    // 2 x 3 + 1 = 7 of the row.
    if (channels == 1) {
        std::memcpy(out, row, static_cast<size_t>(w));
    } else {
        for (int64_t x = 0; x < w; ++x) out[x] = row[x * channels + c];
    }
}

}  // namespace

int32_t SGI_write(IO_context* io, void* controls, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    fltr_tag_scope t;
    fltr_info_scope converted;
    if (IO_DIB_convert_get(io, &converted.info, sgi_layouts, nullptr, compression) != 0 || !converted.info) {
        // Makes sure that a failed conversion is returned as an error even if it recorded none
        // itself.
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t depth = DIB_bit_depth_get(info);
    const int64_t w = DIB_width_get(info), h = DIB_height_get(info);
    if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
        return KR_FAIL(KR_E_BIT_DEPTH_NOT_SUPPORTED_WRITE, depth, 0);
    // Sizes are 16-bit fields.
    if (w <= 0 || h <= 0 || w > UINT16_MAX || h > UINT16_MAX) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);
    // At 8 bits a channel the depth gives the plane count: 8, 16, 24 and 32 bits are 1, 2, 3 and 4
    // planes. The depth test above keeps other values out.
    const int64_t channels = depth / 8;
    // Either the compression asked for or the control alone is enough to choose run-length rows.
    const bool rle = compression == FLTR_COMPRESSION_RLE ||
                     (controls && static_cast<const SgiControlBlock*>(controls)->save_compressed != 0);
    // Zeroed so that the filler fields and the rest of the name after its text go out as zeros
    // unless the application supplies them.
    SgiHeader hd{};
    hd.magic = SGI_MAGIC;
    hd.storage = rle ? SGI_STORAGE_RLE : SGI_STORAGE_VERBATIM;
    hd.bpc = 1;
    // Grey with alpha is written as Dimension 3 with zSize 2, which the reader's page_channels
    // turns back into two channels.
    hd.dimension = channels == 1 ? 2 : 3;
    hd.x_size = static_cast<uint16_t>(w);
    hd.y_size = static_cast<uint16_t>(h);
    hd.z_size = static_cast<uint16_t>(channels);
    // The full range of an 8-bit sample, not the smallest and largest values found in the page.
    hd.pix_min = 0;
    hd.pix_max = 255;
    std::strcpy(hd.image_name, "no name");
    hd.color_map = 0;
    // Opens the group of header items for the application; the item of kind 3 below closes it
    // after all the fields have been offered.
    IO_metad_item open{kOwner, kOwner, static_cast<int32_t>(FMT_SGI), 1, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &open);
    offer(io, "Magic", 1400, METAD_UINT16, &hd.magic, 2, true);
    offer(io, "Storage", 1401, METAD_UINT8, &hd.storage, 1, true);
    offer(io, "BPC", 1402, METAD_UINT8, &hd.bpc, 1, true);
    offer(io, "Dimension", 1403, METAD_UINT16, &hd.dimension, 2, true);
    offer(io, "xSize", 1404, METAD_UINT16, &hd.x_size, 2, true);
    offer(io, "ySize", 1405, METAD_UINT16, &hd.y_size, 2, true);
    offer(io, "zSize", 1406, METAD_UINT16, &hd.z_size, 2, true);
    offer(io, "PixMin", 1407, METAD_UINT32, &hd.pix_min, 4, false);
    offer(io, "PixMax", 1408, METAD_UINT32, &hd.pix_max, 4, false);
    offer(io, "Dummy1", 1409, METAD_UNDEFINED, hd.dummy1, SGI_DUMMY1_SIZE, false);
    offer(io, "ImageName", 1410, METAD_ASCII, hd.image_name, SGI_IMAGE_NAME_SIZE, false);
    offer(io, "ColorMap", 1411, METAD_UINT32, &hd.color_map, 4, true);
    offer(io, "Dummy2", 1412, METAD_UNDEFINED, hd.dummy2, SGI_DUMMY2_SIZE, false);
    // Built byte by byte after the offers, so it holds the application's changes. The order and
    // sizes must match the offsets that header_step reads from.
    std::vector<uint8_t> head;
    append_be16(head, hd.magic);
    head.push_back(hd.storage);
    head.push_back(hd.bpc);
    for (uint16_t v : {hd.dimension, hd.x_size, hd.y_size, hd.z_size}) append_be16(head, v);
    append_be32(head, hd.pix_min);
    append_be32(head, hd.pix_max);
    head.insert(head.end(), hd.dummy1, hd.dummy1 + SGI_DUMMY1_SIZE);
    head.insert(head.end(), hd.image_name, hd.image_name + SGI_IMAGE_NAME_SIZE);
    append_be32(head, hd.color_map);
    head.insert(head.end(), hd.dummy2, hd.dummy2 + SGI_DUMMY2_SIZE);
    IO_metad_item close{kOwner, kOwner, static_cast<int32_t>(FMT_SGI), 3, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &close);
    // The last stop before output: an error raised while offering fields ends the save before the
    // header is written.
    if (KR_error_check()) return KR_error_check();

    const int64_t start = IO_tell(io);
    const int64_t table_entries = channels * h;
    std::vector<uint8_t> tables;
    {
        // The buffer lives in its own block so that it is finished before the tables are written
        // straight to io at an earlier position.
        IOb_scope b(io, t.tag, 1 << 16, IOB_MODE_WRITE);
        if (b.status() != 0) return KR_error_check();
        if (!IOb_write_all(b.get(), head.data(), SGI_HEADER_SIZE))
            return KR_FAIL(KR_E_CANT_WRITE_HEADER, SGI_HEADER_SIZE, 0);
        std::vector<uint8_t> plane(static_cast<size_t>(w));
        if (rle) {
            // Holds the place of the tables, whose contents are not known until the rows are
            // coded. Three planes of 46 rows take 8 x 138 = 1104 bytes, and the first row follows
            // them.
            tables.assign(static_cast<size_t>(8 * table_entries), 0);
            if (!IOb_write_all(b.get(), tables.data(), 8 * table_entries))
                return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, 8 * table_entries, 0);
        }
        // Each page row is fetched and converted once. Run-length rows go out as they are made,
        // the tables saying where each lies; verbatim planes follow one another, so the first goes
        // out as it is made and the others wait in memory.
        const int64_t waiting = rle ? 0 : (channels - 1) * h * w;
        uint8_t* later = nullptr;
        if (waiting > 0) {
            later = static_cast<uint8_t*>(KR_MEMM_ALLOC(t.tag, static_cast<uint64_t>(waiting)));
            if (!later) return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, waiting, 0);
        }
        int64_t offset = SGI_HEADER_SIZE + 8 * table_entries;
        std::vector<uint8_t> coded;
        for (int64_t r = 0; r < h; ++r) {
            void* converted = nullptr;
            if (IO_raster_convert_get(io, h - 1 - r, &converted) != 0 || !converted) {
                if (!KR_error_check()) KR_ERR(KR_E_CANT_WRITE_PIXEL_DATA, r, 0);
                return KR_error_check();
            }
            const auto* row = static_cast<const uint8_t*>(converted);
            for (int64_t c = 0; c < channels; ++c) {
                if (!rle) {
                    if (c > 0) {
                        // Plane 1 is the first one kept in memory, hence c - 1. Each sample lands
                        // where it will lie in the file, so the whole block can go out in one
                        // write after the loop.
                        plane_of(row, w, channels, c, later + ((c - 1) * h + r) * w);
                        continue;
                    }
                    plane_of(row, w, channels, c, plane.data());
                    if (!IOb_write_all(b.get(), plane.data(), w)) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, w, r);
                    continue;
                }
                plane_of(row, w, channels, c, plane.data());
                coded.clear();
                SGI_rle_encode(plane.data(), w, &coded);
                const int64_t n = static_cast<int64_t>(coded.size());
                // Offsets are 32-bit fields: a file they cannot address is refused.
                if (offset + n > UINT32_MAX) return KR_FAIL(KR_E_EITHER_HEIGHT_WIDTH_DIB_WRONG, w, h);
                if (!IOb_write_all(b.get(), coded.data(), n)) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, n, r);
                // Rows are written with the planes taking turns, but the tables are ordered by
                // plane, so the entry is c x h + r and not the order of writing. All the lengths
                // follow all the offsets.
                store_be32(tables.data() + 4 * (c * h + r), static_cast<uint32_t>(offset));
                store_be32(tables.data() + 4 * (table_entries + c * h + r), static_cast<uint32_t>(n));
                offset += n;
            }
        }
        if (waiting > 0 && !IOb_write_all(b.get(), later, waiting))
            return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, waiting, 0);
        // Taken before done() finishes the buffer. Comparing it with the stream's own position
        // afterwards catches output that did not all arrive.
        const int64_t expected = IOb_tell64(b.get());
        if (b.done() != 0) return KR_error_check();
        if (IO_tell(io) != expected) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, IO_tell(io), expected);
    }
    if (rle) {
        const int64_t end = IO_tell(io);
        const int64_t n = static_cast<int64_t>(tables.size());
        const bool ok = IO_seek(io, start + SGI_HEADER_SIZE, OS_SEEK_BEGIN) == start + SGI_HEADER_SIZE &&
                        IO_write(io, tables.data(), static_cast<int32_t>(n)) == n;
        // The stream is left at the end of the file, as after any save.
        const bool back = IO_seek(io, end, OS_SEEK_BEGIN) == end;
        // Tested after the seek back to the end, so the return to the end is tried even when
        // writing the tables failed.
        if (!ok) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, n, 0);
        if (!back) return KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, end, 0);
    }
    return KR_error_check();
}
