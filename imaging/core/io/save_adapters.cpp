// Adapters between caller row callbacks and the save callbacks of a writer.
#include "save_adapters.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fltrm_manager.h"
#include "io_exchange.h"
#include "model/dib_info.h"
#include "model/model_guard.h"
#include "model/px_dib.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"

namespace {

save_adapter* adapter_of(void* user) { return static_cast<save_adapter*>(user); }

// A caller's failure goes to the writer unchanged, and is recorded too, so that the save reports
// it even when the writer only stops.
int32_t caller_failed(int32_t code, int64_t row) {
    // A negative code is recorded as it is; a positive one, say 7, is recorded as -1005 with 7 as
    // detail, while the writer still gets 7 back. Zero records nothing.
    if (code != 0) KR_ERR(code < 0 ? code : -1005, row, code);
    return code;
}

// The high half of each byte is the left pixel: bytes 0xAB 0xC0 at width 3 give 0x0A, 0x0B, 0x0C.
// Input and output must not overlap, since out[0] would destroy the second pixel before it is
// read.
void unpack4(const uint8_t* in, uint8_t* out, int64_t width) {
    for (int64_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(x % 2 ? in[x / 2] & 0x0F : in[x / 2] >> 4);
}

// Swaps the first and third byte of each pixel in place and leaves any padding after the last
// pixel alone.
void swap_red_blue(uint8_t* row, int64_t width) {
    for (int64_t x = 0; x < width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
}

// Gets the image description from the caller and records the row layout that the row callbacks
// depend on. With info_cb, bits stays 0 and no buffer is made, which is what lets rows through
// unconverted.
int32_t describe(save_adapter* a, PXDIB** out) {
    if (a->info_cb) {
        // Rows pass unchanged.
        const int32_t rc = a->info_cb(a->user, out);
        if (rc == 0 && out && *out) a->row_size = IO_raster_size_get(*out);
        return caller_failed(rc, -1);
    }
    if (!a->header_cb) return KR_FAIL(-3380, 0, 0);
    YTDIB header{};
    PXRGBQuad palette[256] = {};
    const int32_t rc = a->header_cb(a->user, &header, palette);
    if (rc != 0) return caller_failed(rc, -1);
    PXDIB* info = nullptr;
    if (DIB_info_create_from_YTDIB(&info, &header) != 0 || !info) return KR_error_check();
    if (header.bit_count <= 8 && YTDIB_colorspace_get(&header) == PX_CS_INDEXED) {
        // At most 8 bits here, so at most 256 entries are copied, the size of the local palette.
        const int64_t entries = int64_t{1} << header.bit_count;
        info->PaletteAlloc(entries);
        std::memcpy(info->PaletteGet()->Data(), palette, static_cast<size_t>(entries) * sizeof(PXRGBQuad));
    }
    a->width = header.width;
    a->bits = header.bit_count;
    a->row_size = IO_raster_size_get(info);
    // Only these two depths are converted on the way to the writer; the others pass through
    // without a buffer.
    if (a->bits == 4 || a->bits == 24) {
        // The caller is asked for rows of this size, not of row_size, which is the size on the
        // writer's side.
        a->buffer_size = YTDIB_row_size_calc(&header);
        // Room for the caller's row, and for a 4-bit row unpacked to a byte a pixel (direct rows).
        const int64_t room = std::max<int64_t>(a->buffer_size, a->width) + 8;
        a->buffer = static_cast<uint8_t*>(KR_MEMM_ALLOC(a->tag, static_cast<uint64_t>(room)));
        if (!a->buffer) {
            // Not yet handed to the caller, so it has to be released here.
            DIB_info_delete(info);
            return KR_FAIL(-1000, a->buffer_size, 0);
        }
    }
    if (out)
        *out = info;
    else
        DIB_info_delete(info);
    return 0;
}

}  // namespace

// Must run before the row callbacks, because it fills in their width, depth and buffer. The output
// is cleared first, so a failure before a description is made leaves null there.
int32_t ORr_DIB_get_CB_ex(void* user, PXDIB** out) {
    save_adapter* a = adapter_of(user);
    if (out) *out = nullptr;
    if (!a) return KR_FAIL(-1005, 0, 0);
    int32_t rc = 0;
    model_guard([&] { rc = describe(a, out); });
    // A returned code takes precedence; without one, an error recorded during the call is still
    // reported.
    return rc != 0 ? rc : KR_error_check();
}

// Delivers one row in the writer's layout. Converted depths go through the adapter's buffer; the
// rest are written by the caller straight into the writer's.
int32_t ORr_raster_get_CB(void* user, int64_t row, void* buffer) {
    save_adapter* a = adapter_of(user);
    if (!a || !a->row_cb) return KR_FAIL(-1005, 0, 0);
    auto* fn = reinterpret_cast<save_CB_row_fn>(a->row_cb);
    if ((a->bits == 4 || a->bits == 24) && a->buffer) {
        const int32_t rc = fn(a->user, a->buffer, row, a->buffer_size);
        if (rc != 0) return caller_failed(rc, row);
        if (a->bits == 4) {
            unpack4(a->buffer, static_cast<uint8_t*>(buffer), a->width);
        } else {
            swap_red_blue(a->buffer, a->width);
            // Copies the pixels only; padding in the caller's row does not reach the writer.
            std::memcpy(buffer, a->buffer, static_cast<size_t>(a->width * 3));
        }
        return 0;
    }
    return caller_failed(fn(a->user, buffer, row, a->row_size), row);
}

int32_t ORr_direct_raster_get_CB(void* user, int64_t row, void** out, int64_t /*flags*/) {
    save_adapter* a = adapter_of(user);
    if (out) *out = nullptr;
    if (!a || !a->row_cb) return KR_FAIL(-1005, 0, 0);
    auto* fn = reinterpret_cast<save_CB_direct_row_fn>(a->row_cb);
    // A buffer exists only for converted depths, where the caller's row has its own size.
    const int64_t count = a->buffer ? a->buffer_size : a->row_size;
    int32_t error = 0;
    void* pointer = fn(a->user, row, count, &error);
    // A null pointer without an error code still counts as a failure, so the writer never gets a
    // null row with a result of 0.
    if (error != 0 || !pointer) return error != 0 ? caller_failed(error, row) : KR_FAIL(-1005, row, 0);
    if (a->bits == 4 && a->buffer) {
        // The caller's row stays untouched: the unpacked row goes to our buffer.
        std::vector<uint8_t> packed(static_cast<const uint8_t*>(pointer),
                                    static_cast<const uint8_t*>(pointer) + (a->width + 1) / 2);
        unpack4(packed.data(), a->buffer, a->width);
        pointer = a->buffer;
    } else if (a->bits == 24 && a->buffer) {
        // Converted in our copy, so the caller's row is not altered. Each call reuses the buffer,
        // so the writer has to finish with a row before it asks for the next.
        std::memcpy(a->buffer, pointer, static_cast<size_t>(a->width * 3));
        swap_red_blue(a->buffer, a->width);
        pointer = a->buffer;
    }
    if (out) *out = pointer;
    return 0;
}

// Saves an image that exists only as callbacks, to memory when address is given and otherwise to
// handle. Form 1 pairs an info description with copied rows, form 2 a header with direct rows, and
// other values a header with copied rows.
int32_t iPX_save_CB(int64_t handle, void* address, int64_t initial, int64_t capacity, int32_t page, int32_t count,
                    uint32_t word, void* row_cb, void* description_cb, void* user, int32_t form, int64_t* size) {
    // Cleared first, so every failure leaves 0; only a completed memory save sets it.
    if (size) *size = 0;
    const uint32_t format = FLTR_format_word_format(word);
    if (format == 0) return (KR_ERR(-2110, 0, 0), KR_error_check());
    if (address && (capacity <= 0 || initial < 0 || initial > capacity)) {
        return (KR_ERR(-3320, initial, capacity), KR_error_check());
    }
    // Zeroed, so bits and buffer mean "no conversion" until describe sets them.
    save_adapter a{};
    a.user = user;
    a.row_cb = row_cb;
    if (form == 1)
        a.info_cb = reinterpret_cast<save_CB_info_fn>(description_cb);
    else
        a.header_cb = reinterpret_cast<save_CB_header_fn>(description_cb);
    a.tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    {
        // This scope ends before the tagged memory is freed, because the context still refers to
        // the staging block and the row buffer.
        IO_context_scope io;
        if (io.status() != 0) {
            KR_ERR(-1005, io.status(), 0);
        } else {
            io->DIB_get_cb = ORr_DIB_get_CB_ex;
            io->raster_get_cb = form == 2 ? nullptr : ORr_raster_get_CB;
            io->direct_raster_get_cb = form == 2 ? ORr_direct_raster_get_CB : nullptr;
            // There is no image: nothing answers attribute or emptiness questions.
            io->attribute_get_cb = nullptr;
            io->DIB_is_empty_cb = nullptr;
            io->DIB_has_alpha_cb = nullptr;
            io->save_image_user = &a;
            io->raster_get_user = &a;
            io->attribute_get_user = nullptr;
            // A memory save writes into a block one byte larger than the caller's, so that output
            // which does not fit is told from output that fills the block exactly; the result is
            // copied over only when it fits. (The caller's row callbacks are asked only once.)
            uint8_t* staging = nullptr;
            if (address) {
                staging = static_cast<uint8_t*>(KR_MEMM_ALLOC(a.tag, static_cast<uint64_t>(capacity) + 1));
                if (!staging) {
                    KR_ERR(-1000, capacity + 1, 0);
                } else {
                    // Bytes already in the caller's block go in first, so a writer that adds a
                    // page finds the existing ones.
                    if (initial > 0) std::memcpy(staging, address, static_cast<size_t>(initial));
                    IO_mem_IO_set(io.get(), staging, capacity + 1, initial);
                }
            } else {
                io->handle = handle;
            }
            // Skips the write when the staging block could not be allocated.
            if (KR_error_check() == 0) {
                ORb_fltrm_WRITE_call_param(FLTRM_KIND_FORMAT, format, io.get(), page, count,
                                           FLTR_format_word_compression(word), nullptr, nullptr);
            }
            if (staging && KR_error_check() == 0) {
                const int64_t length = IO_mem_file_size_get(io.get());
                // With a capacity of 100, an output of 100 bytes passes, while one that reaches
                // the extra byte gives 101 and fails. The caller's block then keeps its old
                // content.
                if (length > capacity) {
                    KR_ERR_TEXT(-2393, length, capacity, "The memory block is too small for the saved image");
                } else {
                    std::memcpy(address, staging, static_cast<size_t>(length));
                    if (size) *size = length;
                }
            }
        }
    }
    // Releases the staging block and the row buffers on success and failure alike; neither is
    // freed one by one.
    KR_memm_free_all(a.tag, __FILE__, __LINE__);
    return KR_error_check();
}
