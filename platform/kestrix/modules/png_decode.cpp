// Opcode 49010: PNG decoding through libpng into bottom-up BGR(A) rows.
//
// Request 1 takes the whole PNG from the input queue (asking for more with response 8 while the
// stream is not marked ended), reads its header and reports the image: a 40-byte header with 24
// bits per pixel, or 32 when the decoder option 0x1000 asks for alpha; u16 width, u16 height and
// the s16 row stride (rows padded to 4 bytes) in the opcode parameters. Request 2 decodes into the
// output queue, last image row first. Request 4 frees the instance.
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <new>
#include <vector>

#include "module.h"

namespace {

using namespace kxm_module;

constexpr std::size_t kDecoderOptions = 0x28, kWidthOut = 0x32, kHeightOut = 0x34, kStrideOut = 0x36;
constexpr uint32_t kWantAlpha = 0x1000;
constexpr std::size_t kMaxInput = std::size_t{1} << 30;

constexpr int32_t kBadImage = -1009, kBadSize = -1020, kNoRoom = -1572, kNoMemory = -1007, kBadRequest = -1301;

struct instance {
    std::vector<uint8_t> png;
    uint32_t width = 0, height = 0;
    int bits = 24;
    int stride = 0;
};

struct reader {
    const std::vector<uint8_t>* data;
    std::size_t at;
};

void read_bytes(png_structp png, png_bytep out, png_size_t size) {
    auto* r = static_cast<reader*>(png_get_io_ptr(png));
    if (size > r->data->size() - r->at) png_error(png, "truncated");
    std::memcpy(out, r->data->data() + r->at, size);
    r->at += size;
}

void quiet_warning(png_structp, png_const_charp) {}
void fail_jump(png_structp png, png_const_charp) { png_longjmp(png, 1); }

struct png_reader_guard {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~png_reader_guard() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Sets libpng up to deliver 8-bit BGR or BGRA whatever the file holds.
void set_transforms(png_structp png, png_infop info, int bits) {
    const int colour = png_get_color_type(png, info);
    png_set_expand(png);  // palette to RGB, low grey depths to 8, tRNS to alpha
    png_set_scale_16(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (bits == 24) {
        png_set_strip_alpha(png);
    } else if (!(colour & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    }
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

// libpng reports errors by longjmp: only plain data lives in the frames it jumps over.
int read_header(instance* inst) {
    png_reader_guard g;
    reader r{&inst->png, 0};
    g.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail_jump, quiet_warning);
    if (!g.png) return kNoMemory;
    g.info = png_create_info_struct(g.png);
    if (!g.info) return kNoMemory;
    if (setjmp(png_jmpbuf(g.png))) return kBadImage;
    png_set_read_fn(g.png, &r, read_bytes);
    png_read_info(g.png, g.info);
    inst->width = png_get_image_width(g.png, g.info);
    inst->height = png_get_image_height(g.png, g.info);
    return 0;
}

int decode_rows(instance* inst, uint8_t* bottom_row) {
    png_reader_guard g;
    reader r{&inst->png, 0};
    std::vector<png_bytep> rows;
    g.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, fail_jump, quiet_warning);
    if (!g.png) return kNoMemory;
    g.info = png_create_info_struct(g.png);
    if (!g.info) return kNoMemory;
    try {
        rows.resize(inst->height);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    // Bottom-up: image row y lands (height - 1 - y) strides after the first output row.
    for (uint32_t y = 0; y < inst->height; ++y) {
        rows[y] = bottom_row + static_cast<std::size_t>(inst->height - 1 - y) * static_cast<std::size_t>(inst->stride);
    }
    if (setjmp(png_jmpbuf(g.png))) return kBadImage;
    png_set_read_fn(g.png, &r, read_bytes);
    png_read_info(g.png, g.info);
    set_transforms(g.png, g.info, inst->bits);
    if (png_get_rowbytes(g.png, g.info) != static_cast<png_size_t>(inst->width) * (inst->bits / 8)) return kBadImage;
    png_read_image(g.png, rows.data());
    png_read_end(g.png, nullptr);
    return 0;
}

int initialise(KxmRequestBlock* block) {
    auto* inst = new (std::nothrow) instance;
    if (!inst) return fail(block, kNoMemory);
    int status = collect_input(block, inst->png, kMaxInput);
    if (status == 0) status = read_header(inst);
    if (status == 0) {
        inst->bits = (param<uint32_t>(block, kDecoderOptions) & kWantAlpha) ? 32 : 24;
        const uint64_t stride = (static_cast<uint64_t>(inst->width) * (inst->bits / 8) + 3) & ~uint64_t{3};
        if (inst->width == 0 || inst->height == 0 || inst->width > 0xFFFF || inst->height > 0xFFFF || stride > 0x7FFF) {
            status = kBadSize;
        } else {
            inst->stride = static_cast<int>(stride);
        }
    }
    if (status != 0) {
        delete inst;
        return fail(block, status);
    }
    KxmImageHeader header{};
    header.size = 40;
    header.width = static_cast<int32_t>(inst->width);
    header.height = static_cast<int32_t>(inst->height);
    header.planes = 1;
    header.bit_count = static_cast<uint16_t>(inst->bits);
    block->image_header = header;
    set_param<uint16_t>(block, kWidthOut, static_cast<uint16_t>(inst->width));
    set_param<uint16_t>(block, kHeightOut, static_cast<uint16_t>(inst->height));
    set_param<int16_t>(block, kStrideOut, static_cast<int16_t>(inst->stride));
    block->opcode_instance = reinterpret_cast<uint64_t>(inst);
    block->status = 0;
    return kxm::kComplete;
}

int execute(KxmRequestBlock* block, instance* inst) {
    const std::size_t total = static_cast<std::size_t>(inst->stride) * inst->height;
    if (output_room(block) < total) return fail(block, kNoRoom);
    auto* first = reinterpret_cast<uint8_t*>(block->output_rear);
    const int status = decode_rows(inst, first);
    if (status != 0) return fail(block, status);
    // Row padding is part of the delivered bytes: clear it.
    const std::size_t used = static_cast<std::size_t>(inst->width) * (inst->bits / 8);
    for (uint32_t y = 0; y < inst->height; ++y) {
        std::memset(first + static_cast<std::size_t>(y) * inst->stride + used, 0,
                    static_cast<std::size_t>(inst->stride) - used);
    }
    block->output_rear += total;
    block->status = 0;
    return kxm::kComplete;
}

}  // namespace

KXM_MODULE_EXPORT int KxmModuleMain(void*, int) { return 1; }

KXM_MODULE_EXPORT int KxmModuleEntry(KxmRequestBlock* block, int request) {
    auto* inst = reinterpret_cast<instance*>(block->opcode_instance);
    switch (request) {
        case kxm::kInitialise: return initialise(block);
        case kxm::kExecute: {
            if (!inst) return fail(block, kBadRequest);
            const int answer = execute(block, inst);
            if (answer == kxm::kError) {
                // A failed execution ends the request: nothing is left for request 4 to free.
                delete inst;
                block->opcode_instance = 0;
            }
            return answer;
        }
        case kxm::kContinue: return kxm::kComplete;
        case kxm::kEnd:
            delete inst;
            block->opcode_instance = 0;
            return kxm::kComplete;
        default: return fail(block, kBadRequest);
    }
}
