// TGA reading: detection (the footer's signature, or a plausible header), the header step with
// the image identifier, colour map, footer and extension area, the page description (alpha kept
// as a fourth channel on request) and the rows, raw or run-length packets that may cross rows.
#include <algorithm>
#include <cstring>
#include <vector>

#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "tga_pvt.h"

namespace {

constexpr const char* kOwner = "TGA";

// Each item is converted under a tag unique to this call, and everything allocated under that tag
// is released before returning, so callers have nothing to free, and value need stay valid just
// for the call.
void metad(IO_context* io, const char* name, int32_t number, int32_t kind, const void* value, int32_t type,
           int32_t count, int32_t read_only) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    ORr_IO_metad_item_convert_get(io, tag, kOwner, name, number, kind, value, type, count, read_only);
    KR_memm_free_all(tag, __FILE__, __LINE__);
}

// Kind 1 opens a group and kind 3 closes it, while the value helpers below pass kind 2. Each
// opening must be matched on every way out, which is why header_step also closes its outer group
// when the header is short.
void group(IO_context* io, const char* name, int32_t number, int32_t kind) {
    metad(io, name, number, kind, nullptr, 0, 0, 1);
}

void item8(IO_context* io, const char* name, int32_t number, uint8_t v, int32_t read_only = 1) {
    metad(io, name, number, 2, &v, METAD_UINT8, 1, read_only);
}
void item16(IO_context* io, const char* name, int32_t number, uint16_t v) {
    metad(io, name, number, 2, &v, METAD_UINT16, 1, 1);
}
void item32(IO_context* io, const char* name, int32_t number, uint32_t v) {
    metad(io, name, number, 2, &v, METAD_UINT32, 1, 1);
}
// The count stops at the first zero byte or at room, so a field filled to its end without a
// terminator is still read within bounds. The terminator is not counted.
void text(IO_context* io, const char* name, int32_t number, const uint8_t* p, int32_t room) {
    const int32_t n = static_cast<int32_t>(strnlen(reinterpret_cast<const char*>(p), static_cast<size_t>(room)));
    metad(io, name, number, 2, p, METAD_ASCII, n, 1);
}

bool rle(const TgaHeader& h) { return h.image_type > TGA_TYPE_RLE; }
// The low three bits drop the run-length flag: type 10 gives 2, the same as raw true colour. Stray
// high bits are dropped too (18 also gives 2), so describe checks the whole byte as well.
uint8_t base_type(const TgaHeader& h) { return static_cast<uint8_t>(h.image_type & 7); }

// The stored map begins with the entry for index cmap_start, so the source is indexed from 0 and
// the palette from cmap_start. With start 16 and length 16, entries 16 to 31 are filled and the
// others keep their zeros. Entries past 255 are dropped. The caller must supply cmap_length whole
// entries.
void colormap_take(TgaHeader* h, const uint8_t* map) {
    // Entry size is rounded up to whole bytes, so 15 bits take 2.
    const int64_t entry = (h->cmap_depth + 7) / 8;
    for (int64_t i = 0; i < h->cmap_length && h->cmap_start + i < 256; ++i) {
        const uint8_t* e = map + i * entry;
        PXRGBQuad& q = h->palette[h->cmap_start + i];
        switch (h->cmap_depth) {
            case 8: q = PXRGBQuad{e[0], e[0], e[0], 0}; break;
            case 15:
            case 16: {
                // Five bits per colour, lowest bits first, which matches the byte order of the
                // 24-bit entries. The shift by 3 scales 31 to 248, not 255.
                const uint16_t v = load_le16(e);
                q = PXRGBQuad{static_cast<uint8_t>((v & 0x1F) << 3), static_cast<uint8_t>(((v >> 5) & 0x1F) << 3),
                              static_cast<uint8_t>(((v >> 10) & 0x1F) << 3), 0};
                break;
            }
            case 24: q = PXRGBQuad{e[0], e[1], e[2], 0}; break;
            case 32: q = PXRGBQuad{e[0], e[1], e[2], e[3]}; break;
            default: return;
        }
    }
}

// Leaves the buffer wherever its last read ended, so the caller must have noted the start of the
// pixels first. A file without the signature is no error: the footer and extension flags simply
// stay false.
void footer_read(IO_context* io, IOb_buffer* b, TgaHeader* h) {
    // Below this size the footer would overlap the header.
    if (b->end < TGA_HEADER_SIZE + TGA_FOOTER_SIZE) return;
    IOb_seek64(b, b->end - TGA_FOOTER_SIZE, OS_SEEK_BEGIN);
    uint8_t foot[TGA_FOOTER_SIZE];
    // The signature follows two 32-bit offsets, hence the comparison from byte 8.
    if (!IOb_read(b, foot, TGA_FOOTER_SIZE) || std::memcmp(foot + 8, TGA_SIGNATURE, TGA_SIGNATURE_SIZE) != 0) return;
    h->footer = true;
    h->extension_offset = load_le32(foot);
    h->developer_offset = load_le32(foot + 4);
    group(io, "Footer", 14, 1);
    item32(io, "ExtensionOffset", 15, h->extension_offset);
    item32(io, "DeveloperOffset", 16, h->developer_offset);
    text(io, "Signature", 17, foot + 8, 17);
    group(io, "Footer", 14, 3);
    if (h->extension_offset == 0) return;
    // Zero-filled so that fields a short read does not reach are 0. A zero denominator then makes
    // describe ignore the pixel ratio.
    uint8_t e[TGA_EXTENSION_SIZE] = {};
    int64_t got = 0;
    // The offset comes from the file, so it is checked against the end of the data before the
    // seek, and the seek must land exactly there.
    if (h->extension_offset < b->end && IOb_seek64(b, h->extension_offset, OS_SEEK_BEGIN) == h->extension_offset) {
        const int64_t before = IOb_tell64(b);
        IOb_read(b, e, TGA_EXTENSION_SIZE);
        got = IOb_tell64(b) - before;
    }
    // What could be read is used all the same.
    h->pixel_numerator = load_le16(e + 474);
    h->pixel_denominator = load_le16(e + 476);
    h->attributes_type = e[494];
    // A short extension area is a warning, not an error, and the image is still read. Its items
    // are not recorded and the extension flag stays false, so alpha_space ignores attributes_type,
    // while describe may still use the pixel ratio.
    if (got != TGA_EXTENSION_SIZE) {
        KR_WARN(KR_E_CANT_READ_FILE, TGA_EXTENSION_SIZE, got, "TGA Extension info is broken.");
        return;
    }
    h->extension = true;
    group(io, "Extension", 18, 1);
    item16(io, "Size", 19, load_le16(e));
    // The room given is one less than the field, which leaves out its last byte: the name occupies
    // bytes 2 to 42, and the comment starts at 43.
    text(io, "AuthorName", 20, e + 2, 40);
    text(io, "AuthorComment", 21, e + 43, 323);
    static const char* const kStamp[] = {"StampMonth", "StampDay",    "StampYear",
                                         "StampHour",  "StampMinute", "StampSecond"};
    // Item numbers run on through the loops: 22 to 27 here, then 28 for the job name. Inserting an
    // item would shift every number after it. The last word is read at 377, just before the job
    // name at 379.
    for (int i = 0; i < 6; ++i) item16(io, kStamp[i], 22 + i, load_le16(e + 367 + 2 * i));
    text(io, "JobName", 28, e + 379, 40);
    static const char* const kJob[] = {"JobHour", "JobMinute", "JobSecond"};
    for (int i = 0; i < 3; ++i) item16(io, kJob[i], 29 + i, load_le16(e + 420 + 2 * i));
    text(io, "SoftwareID", 32, e + 426, 40);
    item16(io, "VersionNumber", 33, load_le16(e + 467));
    item8(io, "VersionLetter", 34, e[469]);
    item32(io, "KeyColor", 35, load_le32(e + 470));
    static const char* const kRatio[] = {"PixelNumerator", "PixelDenominator", "GammaNumerator", "GammaDenominator"};
    for (int i = 0; i < 4; ++i) item16(io, kRatio[i], 36 + i, load_le16(e + 474 + 2 * i));
    static const char* const kOffsets[] = {"ColorOffset", "StampOffset", "ScanOffset"};
    for (int i = 0; i < 3; ++i) item32(io, kOffsets[i], 40 + i, load_le32(e + 482 + 4 * i));
    item8(io, "AttributesType", 43, e[494]);
    group(io, "Extension", 18, 3);
}

// Fills h and records the metadata in one pass, reading the stream strictly in order: header,
// identifier, colour map, then a jump to the footer. Returns 0 when no error is pending. Both
// TGA_header_read and TGA_read begin with it.
int32_t header_step(IO_context* io, IOb_buffer* b, TgaHeader* h) {
    // Clears the palette and the footer and extension flags, which later code relies on when those
    // parts are absent.
    std::memset(h, 0, sizeof(*h));
    group(io, kOwner, static_cast<int32_t>(FMT_TGA), 1);
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    uint8_t p[TGA_HEADER_SIZE];
    const int64_t before = IOb_tell64(b);
    IOb_read(b, p, TGA_HEADER_SIZE);
    // The distance the position moved tells whether the header was whole.
    if (IOb_tell64(b) - before != TGA_HEADER_SIZE) {
        KR_ERR(KR_E_CANT_READ_HEADER, TGA_HEADER_SIZE, IOb_tell64(b) - before);
        group(io, kOwner, static_cast<int32_t>(FMT_TGA), 3);
        return KR_error_check();
    }
    h->id_length = p[0];
    h->colormap_type = p[1];
    h->image_type = p[2];
    h->cmap_start = load_le16(p + 3);
    h->cmap_length = load_le16(p + 5);
    h->cmap_depth = p[7];
    h->x_offset = load_le16(p + 8);
    h->y_offset = load_le16(p + 10);
    h->width = load_le16(p + 12);
    h->height = load_le16(p + 14);
    h->pixel_depth = p[16];
    h->descriptor = p[17];
    if (h->id_length) {
        // The length is one byte, so at most 255 characters go into 256. Reading them also moves
        // the stream on to the colour map.
        uint8_t id[256] = {};
        IOb_read(b, id, h->id_length);
        text(io, "ImageID", 44, id, h->id_length);
    }
    // The map is read whatever the image type, because the pixels lie behind it even when a
    // true-colour image makes no use of it.
    if (h->colormap_type) {
        // Computed in 64 bits: 256 entries of 24 bits give 768 bytes, and the largest possible
        // header values stay near 2 MB, so the later cast to 32 bits loses nothing.
        const int64_t bytes = int64_t{h->cmap_length} * ((h->cmap_depth + 7) / 8);
        const int64_t at = IOb_tell64(b);
        // A map the stream cannot hold is refused before its buffer is allocated.
        const int64_t rest = std::max<int64_t>(b->end - at, 0);
        if (bytes > rest) {
            // The error does not return at once: the header items below are still recorded and the
            // outer group closed. The footer is then skipped, and the final check reports the
            // failure.
            KR_ERR(KR_E_CANT_READ_HEADER, bytes, rest);
        } else {
            std::vector<uint8_t> map(static_cast<size_t>(bytes));
            if (bytes > 0) IOb_read(b, map.data(), static_cast<uint32_t>(bytes));
            if (IOb_tell64(b) - at != bytes) {
                KR_ERR(KR_E_CANT_READ_HEADER, bytes, IOb_tell64(b) - at);
            } else {
                colormap_take(h, map.data());
            }
        }
    }
    const uint8_t type = base_type(*h);
    // Grey images get an identity ramp, so their samples can go through the palette like mapped
    // ones. For run-length grey it replaces even a map just read, while raw grey keeps its own map
    // if it has one.
    if (h->image_type == TGA_TYPE_GREY + TGA_TYPE_RLE || (type == TGA_TYPE_GREY && h->colormap_type == 0)) {
        for (int i = 0; i < 256; ++i) {
            const uint8_t v = static_cast<uint8_t>(i);
            h->palette[i] = PXRGBQuad{v, v, v, 0};
        }
    }
    group(io, "Header", 1, 1);
    item8(io, "IDLength", 2, h->id_length);
    item8(io, "ColorMapType", 3, h->colormap_type);
    item8(io, "ImageType", 4, h->image_type);
    item16(io, "CMapStart", 5, h->cmap_start);
    item16(io, "CMapLength", 6, h->cmap_length);
    item8(io, "CMapDepth", 7, h->cmap_depth);
    item16(io, "XOffset", 8, h->x_offset);
    item16(io, "YOffset", 9, h->y_offset);
    item16(io, "Width", 10, h->width);
    item16(io, "Height", 11, h->height);
    item8(io, "PixelDepth", 12, h->pixel_depth);
    // The one header item not marked read-only.
    item8(io, "ImageDescriptor", 13, h->descriptor, 0);
    group(io, "Header", 1, 3);
    // Must be taken before footer_read, which moves the buffer to the end of the file. rows_read
    // seeks back to this place.
    h->data_start = IOb_tell64(b);
    if (!KR_error_check()) footer_read(io, b, h);
    group(io, kOwner, static_cast<int32_t>(FMT_TGA), 3);
    return KR_error_check();
}

// The attribute type counts only if the extension area was read whole. Without one it is taken as
// 0, which gives 0x101.
int32_t alpha_space(const TgaHeader& h) {
    const uint8_t a = h.extension ? h.attributes_type : 0;
    if (a == 1 || a == 2) return 0x401;
    return a == 4 ? 0x201 : 0x101;
}

bool grey(const TgaHeader& h) { return base_type(h) == TGA_TYPE_GREY; }

// Whether the page has a fourth channel.
bool four_channels(const TgaHeader& h, const TgaControlBlock& c) {
    const uint8_t d = h.pixel_depth;
    if (!c.keep_alpha) return false;
    // Grey of 15 or 16 bits is excluded because its top bit belongs to the sample. Depths 25 to 31
    // have a fourth stored byte but no fourth channel.
    return d == 32 || ((d == 15 || d == 16) && !grey(h));
}

// Turns the parsed header into a page description owned by the caller, or returns null with an
// error registered. The layout chosen here must agree with what rows_read writes, so a change to a
// depth case has to be made in both.
PXDIB* describe(const TgaHeader& h, const TgaControlBlock& c) {
    const uint8_t type = base_type(h);
    const uint8_t d = h.pixel_depth;
    // Two tests are needed: 4 and 12 fail on the base type, while 18 has a valid base type of 2
    // and fails on the mask, which admits bits 0, 1 and 3.
    if (type < TGA_TYPE_MAPPED || type > TGA_TYPE_GREY || (h.image_type & ~0x0B) != 0) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, h.image_type, 0);
        return nullptr;
    }
    if (h.width == 0 || h.height == 0 || d == 0 || d > TGA_DEPTH_MAX) {
        KR_ERR(KR_E_INVALID_FILE_HEADER, h.width, d);
        return nullptr;
    }
    // Needs the footer and a nonzero denominator but not a complete extension area, so a ratio
    // that was read before the data broke off is still used.
    const bool resolved = h.footer && h.extension_offset != 0 && h.pixel_denominator != 0;
    const PXResolution res =
        resolved ? PXResolution{h.pixel_numerator, 1, h.pixel_denominator, 1, 3} : PXResolution{0, 1, 0, 1, 1};
    PXDIB* info = nullptr;
    int32_t status = 0;
    // Depth 1 stays packed, and 2 to 8 become 8-bit palette indices. Depths 9 to 14, and grey 15
    // or 16, keep one channel of d bits. Other 15 and 16 bit pixels become 5-5-5 with an optional
    // 1-bit fourth channel, and anything deeper becomes three or four 8-bit channels.
    if (d == 1) {
        status = DIB_info_create_cnvt_res(&info, h.width, h.height, 1, 0, &res);
    } else if (d <= 8) {
        status = DIB_info_create_cnvt_res(&info, h.width, h.height, 8, 0, &res);
    } else if (d <= 14 || (d <= 16 && grey(h))) {
        status = DIB_info_create_cnvt_res(&info, h.width, h.height, d, 503, &res);
    } else if (d <= 16) {
        const int64_t depths[4] = {5, 5, 5, 1};
        const bool alpha = four_channels(h, c);
        // The extension's attribute type is consulted when the descriptor declares exactly one
        // alpha bit. Any other count gives 0x401.
        const int32_t space = (h.descriptor & TGA_DESC_ALPHA_BITS) == 1 ? alpha_space(h) : 0x401;
        status = DIB_info_create(&info, h.width, h.height, alpha ? space : 1, alpha ? 4 : 3, depths);
    } else if (d < 32 || !four_channels(h, c)) {
        status = DIB_info_create_equal_channels(&info, h.width, h.height, 1, 3, 8);
    } else {
        status = DIB_info_create_equal_channels(&info, h.width, h.height, alpha_space(h), 4, 8);
    }
    if (status != 0 || !info) {
        // Registers an error just when the failed call left none, so the first cause is kept and
        // null is not returned without an error.
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, h.width, h.height);
        DIB_info_delete(info);
        return nullptr;
    }
    DIB_resolution_set(info, &res);
    if (d <= 8) {
        DIB_palette_alloc(info);
        PXRGBQuad* entries = DIB_palette_pointer_get(info);
        if (entries && d == 1) {
            // One-bit pages get fixed black and white entries, and h.palette is not consulted.
            entries[0] = PXRGBQuad{0, 0, 0, 0};
            entries[1] = PXRGBQuad{255, 255, 255, 0};
        } else if (entries) {
            // Capped at 256, the number of entries in h.palette, so the copy cannot run past its
            // source.
            const int64_t n = std::min<int64_t>(DIB_palette_entries_get(info), 256);
            std::memcpy(entries, h.palette, static_cast<size_t>(n) * sizeof(PXRGBQuad));
        }
    }
    return info;
}

// The stored lines: raw, or run-length packets whose remainder carries into the next line. A
// packet is read into a buffer of its own, so one longer than the block buffer's window is whole.
class line_source {
public:
    // The buffer is borrowed and must already stand at the first pixel. pixel_bytes may be at most
    // 4, since packet_ is sized for that.
    line_source(IOb_buffer* b, bool coded, int64_t pixel_bytes) : b_(b), coded_(coded), bpp_(pixel_bytes) {}
    // Fills n pixels; what the data does not reach is zero. False once the data ended before the
    // line was full.
    bool fill(uint8_t* line, int64_t n) {
        // After the end has been met nothing more is read, and every further line is blank.
        if (ended_) {
            std::memset(line, 0, static_cast<size_t>(n * bpp_));
            return false;
        }
        if (!coded_) {
            const int64_t before = IOb_tell64(b_);
            IOb_read(b_, line, static_cast<uint32_t>(n * bpp_));
            const int64_t got = std::max<int64_t>(IOb_tell64(b_) - before, 0);
            if (got == n * bpp_) return true;
            // The bytes that did arrive are kept and the rest of the line is cleared, because the
            // caller reuses the same line buffer.
            std::memset(line + got, 0, static_cast<size_t>(n * bpp_ - got));
            ended_ = true;
            return false;
        }
        int64_t i = 0;
        // Takes as much of the current packet as the line has room for. With lines of 10 pixels, a
        // literal packet of 16 gives 10 to the first line and leaves pending_ at 6 and used_ at
        // 10, so the next line resumes at the eleventh pixel.
        while (i < n) {
            if (pending_ == 0 && !packet()) {
                std::memset(line + i * bpp_, 0, static_cast<size_t>((n - i) * bpp_));
                ended_ = true;
                return false;
            }
            const int64_t k = std::min(pending_, n - i);
            uint8_t* out = line + i * bpp_;
            // A run holds a single pixel in packet_, so used_ stays 0 and a run crossing into the
            // next line repeats the same pixel. The 1 and 3 byte branches give the same result as
            // the general one.
            if (run_) {
                if (bpp_ == 1) {
                    std::memset(out, packet_[0], static_cast<size_t>(k));
                } else if (bpp_ == 3) {
                    const uint8_t p0 = packet_[0], p1 = packet_[1], p2 = packet_[2];
                    for (int64_t j = 0; j < k; ++j, out += 3) out[0] = p0, out[1] = p1, out[2] = p2;
                } else {
                    for (int64_t j = 0; j < k; ++j) std::memcpy(out + j * bpp_, packet_, static_cast<size_t>(bpp_));
                }
            } else {
                std::memcpy(out, packet_ + used_ * bpp_, static_cast<size_t>(k * bpp_));
                used_ += k;
            }
            pending_ -= k;
            i += k;
        }
        return true;
    }

private:
    // Loads the next packet, to be called when pending_ is 0. On false, pending_ may already be
    // set although the payload is incomplete, so fill marks the source as ended and the broken
    // packet is not used.
    bool packet() {
        uint8_t head = 0;
        if (!IOb_byte_read(b_, &head)) return false;
        run_ = head >= TGA_PACKET_RUN;
        // The low seven bits hold the count less one: 0x83 is a run of 4, and 0x02 is three
        // literal pixels. A packet therefore has 1 to 128 pixels and cannot be empty.
        pending_ = (head & 0x7F) + 1;
        used_ = 0;
        const int64_t want = run_ ? bpp_ : pending_ * bpp_;
        // The packet whole in the buffer's window (nearly always): taken from it without a call.
        if (b_->mode == IOB_MODE_READ && b_->available >= want) {
            std::memcpy(packet_, b_->buffer + b_->offset, static_cast<size_t>(want));
            // All three counters must move by the same amount, or later calls on the buffer would
            // disagree about where the stream stands.
            b_->offset += want;
            b_->position += want;
            b_->available -= want;
            return true;
        }
        const int64_t before = IOb_tell64(b_);
        IOb_read(b_, packet_, static_cast<uint32_t>(want));
        return IOb_tell64(b_) - before == want;
    }

    IOb_buffer* b_;
    bool coded_;
    int64_t bpp_;
    bool ended_ = false;
    bool run_ = false;
    int64_t pending_ = 0;
    int64_t used_ = 0;
    // Room for the longest literal packet at the widest stored pixel.
    uint8_t packet_[TGA_PACKET_MAX * 4];
};

// Reverses the w pixels of a converted row in place and leaves the padding alone. unit is the size
// of an output pixel in bytes and is not used when bits is 1.
void mirror(uint8_t* row, int64_t w, int64_t unit, int64_t bits) {
    if (bits == 1) {
        // Single bits are gathered from a copy, since the row is overwritten as it goes. For w =
        // 10, output pixel 0 comes from bit 9, found in byte 1 at shift 6, and sets 0x80 in byte
        // 0. Unused bits stay at the end of the last byte, as zeros.
        std::vector<uint8_t> copy(row, row + (w + 7) / 8);
        std::memset(row, 0, copy.size());
        for (int64_t x = 0; x < w; ++x) {
            const int64_t from = w - 1 - x;
            if ((copy[static_cast<size_t>(from >> 3)] >> (7 - (from & 7))) & 1) row[x >> 3] |= 0x80 >> (x & 7);
        }
        return;
    }
    // Stopping at half the width keeps pairs from being swapped back. In a row of 5 the middle
    // pixel stays put.
    for (int64_t x = 0; x < w / 2; ++x) {
        std::swap_ranges(row + x * unit, row + (x + 1) * unit, row + (w - 1 - x) * unit);
    }
}

// Decodes each stored line, converts it to the layout describe chose, mirrors it if asked, and
// writes it to its place in the raster. info must come from describe with the same h and c.
int32_t rows_read(IO_context* io, IOb_buffer* b, const TgaHeader& h, const TgaControlBlock& c, PXDIB* info) {
    const int64_t w = h.width, height = h.height;
    const int64_t d = h.pixel_depth;
    const int64_t bpp = d == 1 ? 1 : (d + 7) / 8;
    // Four bytes a pixel for depths 25 to 31 as well; the fourth goes.
    const int64_t pixel_bytes = d > 24 ? 4 : bpp;
    // At depth 1 the unit of storage, and of run-length packets, is a byte of eight pixels: a
    // width of 10 gives 2 units a line.
    const int64_t line_pixels = d == 1 ? (w + 7) / 8 : w;
    const int64_t row_size = IO_raster_size_get(info);
    const bool four = four_channels(h, c);
    std::vector<uint8_t> line(static_cast<size_t>(line_pixels * pixel_bytes));
    std::vector<uint8_t> row(static_cast<size_t>(row_size));
    // Reading the footer left the buffer elsewhere.
    IOb_seek64(b, h.data_start, OS_SEEK_BEGIN);
    line_source source(b, rle(h), pixel_bytes);
    bool warned = false;
    const bool mapped16 = !grey(h) && (d == 15 || d == 16);
    for (int64_t i = 0; i < height; ++i) {
        // Missing data is warned about once. The remaining rows are still written, blank where
        // nothing was decoded, so the raster is filled to its full height.
        if (!source.fill(line.data(), line_pixels) && !warned) {
            KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, height - i, 0, "Unexpected end of data");
            warned = true;
        }
        const uint8_t* in = line.data();
        uint8_t* out = row.data();
        int64_t unit = 1;
        // What the conversion below leaves of the row is zero (padding, an absent fourth sample).
        const int64_t written =
            mapped16 || d > 16 ? w * (four ? 4 : 3) : std::min<int64_t>(row_size, line_pixels * pixel_bytes);
        // row is shared by all lines, so bytes the conversion does not write have to be cleared.
        // For 5 pixels of 3 bytes in a 16-byte row, that is the last byte.
        if (written < row_size) std::memset(out + written, 0, static_cast<size_t>(row_size - written));
        if (mapped16) {
            unit = four ? 4 : 3;
            for (int64_t x = 0; x < w; ++x) {
                const uint16_t v = load_le16(in + 2 * x);
                uint8_t* o = out + unit * x;
                // Samples keep their 5-bit range, as the description declares depths of 5: 0x7C00
                // becomes 31, 0, 0. The top bit becomes a fourth sample of 0 or 1.
                o[0] = (v >> 10) & 0x1F;
                o[1] = (v >> 5) & 0x1F;
                o[2] = v & 0x1F;
                if (four) o[3] = v >> 15;
            }
        } else if (d > 16) {
            unit = four ? 4 : 3;
            for (int64_t x = 0; x < w; ++x) {
                const uint8_t* s = in + pixel_bytes * x;
                uint8_t* o = out + unit * x;
                // Stored pixels have blue first, and the raster takes red first. The source
                // advances by pixel_bytes, which can be 4 while the output has 3.
                o[0] = s[2];
                o[1] = s[1];
                o[2] = s[0];
                if (four) o[3] = s[3];
            }
        } else {
            unit = d == 1 ? 1 : bpp;
            // Packed bits, palette indices and 9 to 16 bit single samples are copied as stored.
            std::memcpy(out, in, static_cast<size_t>(std::min<int64_t>(row_size, line_pixels * pixel_bytes)));
        }
        // Done after conversion, so unit must be the size of the output pixel, not the stored one.
        if (h.descriptor & TGA_DESC_RIGHT_TO_LEFT) mirror(out, w, unit, d == 1 ? 1 : 8);
        // Without the top-first flag the file starts at the bottom: in an image 100 rows high, the
        // first stored line goes to row 99.
        const int64_t y = (h.descriptor & TGA_DESC_TOP_FIRST) ? i : height - 1 - i;
        // Writing stops at the first row refused, and the final error check decides what is
        // returned.
        if (IO_raster_set(io, out, y, row_size) != 0) break;
    }
    return KR_error_check();
}

// controls must be null or point to a TgaControlBlock, as the cast cannot check it.
const TgaControlBlock& controls_of(void* controls) {
    return controls ? *static_cast<const TgaControlBlock*>(controls) : TGA_control_defaults();
}

// A Halo CUT file's header of 1 to 11 lines gives a TGA header's image type; its first line decides
// between the two: its byte count, then codes that reach exactly the width before the end code.
bool first_line_of_a_cut(IO_context* io, const uint8_t* bytes, int32_t count) {
    // Six header bytes and the two-byte length of the first line.
    if (count < 8) return false;
    const int64_t width = load_le16(bytes), height = load_le16(bytes + 2);
    if (width < 1 || width > 32768 || height < 1 || height > 32768 || load_le16(bytes + 4) != 0) return false;
    const int32_t n = load_le16(bytes + 6);
    std::vector<uint8_t> line;
    // The line is taken from the bytes at hand if they hold all of it, otherwise from the stream
    // at offset 8. If it cannot be read whole, the file is not taken for a CUT.
    if (8 + n <= count) {
        line.assign(bytes + 8, bytes + 8 + n);
    } else {
        line.resize(static_cast<size_t>(n));
        if (!io || IO_seek(io, 8, OS_SEEK_BEGIN) != 8 || IO_read(io, line.data(), n) != n) return false;
    }
    int64_t x = 0;
    for (size_t i = 0; i < line.size();) {
        // The low seven bits are a pixel count and 0 ends the line. With the high bit set one
        // value byte follows, otherwise that many literal bytes. For a width of 10, the bytes
        // 0x8A, value, 0 reach x = 10 and match.
        const uint8_t c = line[i++];
        const int64_t k = c & 0x7F;
        if (k == 0) break;
        x += k;
        i += c & 0x80 ? 1 : static_cast<size_t>(k);
        // Overshooting the width, or a code that needs more bytes than the line has, rules the
        // format out.
        if (x > width || i > line.size()) return false;
    }
    return x == width;
}

}  // namespace

// A signature at the end of the stream settles it at once. Without one, or without a stream, the
// header fields must form a plausible combination. Returns 1 for a match and 0 otherwise.
int32_t TGA_detect(IO_context* io, const uint8_t* bytes, int32_t count) {
    const int64_t length = io ? IO_stream_length_get(io) : -1;
    if (length >= TGA_SIGNATURE_SIZE) {
        uint8_t tail[TGA_SIGNATURE_SIZE];
        if (IO_seek(io, length - TGA_SIGNATURE_SIZE, OS_SEEK_BEGIN) == length - TGA_SIGNATURE_SIZE &&
            IO_read(io, tail, TGA_SIGNATURE_SIZE) == TGA_SIGNATURE_SIZE &&
            std::memcmp(tail, TGA_SIGNATURE, TGA_SIGNATURE_SIZE) == 0) {
            return 1;
        }
    }
    // The pixel depth is at index 16, so 17 bytes are the least that can be judged. The CUT test
    // comes first because such a file could also satisfy the checks below.
    if (!bytes || count < 17 || first_line_of_a_cut(io, bytes, count)) return 0;
    const uint8_t map = bytes[1], type = bytes[2], cmap_depth = bytes[7], depth = bytes[16];
    switch (type) {
        case 1:
        case 9: return map == 1 && depth == 8 ? 1 : 0;
        case 2:
        case 10:
            // True colour may carry a map, but it is accepted just when the map's depth equals the
            // pixel depth.
            return (map == 0 || (map == 1 && cmap_depth == depth)) &&
                           (depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32)
                       ? 1
                       : 0;
        case 3:
        case 11: return map == 0 && (depth == 1 || (depth >= 8 && depth <= 16)) ? 1 : 0;
        default: return 0;
    }
}

int32_t TGA_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t,
                        fltrm_file_state*) {
    // Cleared first, so the caller sees null on every failure.
    if (info) *info = nullptr;
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, 4096, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    TgaHeader h;
    if (header_step(io, b.get(), &h) != 0) return KR_error_check();
    // Set before the page is described, so it holds a value even if describe then refuses the
    // header.
    if (compression) *compression = rle(h) ? FLTR_COMPRESSION_RLE : FLTR_COMPRESSION_NONE;
    PXDIB* described = describe(h, controls_of(controls));
    // Ownership passes to the caller when it asked for the description and no error is pending. In
    // the other cases the description is deleted here.
    if (described && info && !KR_error_check()) {
        *info = described;
    } else {
        DIB_info_delete(described);
    }
    return KR_error_check();
}

// Parses the header afresh and takes nothing from an earlier TGA_header_read, so it does not
// depend on that call having been made.
int32_t TGA_read(IO_context* io, void* controls, int32_t, int32_t, fltrm_file_state*) {
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IOb_scope b(io, t.tag, 65536, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    TgaHeader h;
    if (header_step(io, b.get(), &h) != 0) return KR_error_check();
    const TgaControlBlock& c = controls_of(controls);
    fltr_info_scope info{describe(h, c)};
    if (!info.info) return KR_error_check();
    // Must precede the creation of the raster: the size claimed by the header is weighed against
    // the length of the stream before memory is committed to it.
    if (IO_raster_budget_check(info.info, b.get()->end, TGA_RASTER_BYTES_PER_STREAM_BYTE) != 0) {
        return KR_error_check();
    }
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    PXResolution res{};
    DIB_resolution_get(info.info, &res);
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &res);
    return rows_read(io, b.get(), h, c, info.info);
}
