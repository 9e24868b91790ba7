// Opcode 10010: JPEG encoding of 24-bit BGR rows through libjpeg-turbo.
//
// Request 1 takes the image header (24 bits per pixel only; a positive height means bottom-up
// rows) and the bytes per row from the opcode parameters. Request 2 reads the rows from the input
// queue (asking for more with response 8 while the stream is not marked ended), encodes them at
// quality 75 with 4:2:0 chroma and optimised Huffman tables into the module's own buffer and copies
// the result to the output queue; when it does not fit, what fits is copied and the answer is 7,
// and request 3 goes on with the rest.
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <new>
#include <vector>

#include "module.h"

namespace {

using namespace kxm_module;

constexpr std::size_t kBytesPerRow = 0x5C;
constexpr int kQuality = 75;
constexpr int32_t kCodecFailure = -1009, kBadParameter = -1572, kNoMemory = -1007, kBadRequest = -1301;

struct instance {
    int32_t width = 0, height = 0;
    bool bottom_up = true;
    std::size_t bytes_per_row = 0;
    unsigned char* jpeg = nullptr;
    unsigned long jpeg_size = 0;
    std::size_t sent = 0;
    bool encoded = false;
    ~instance() { std::free(jpeg); }
};

struct error_jump {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void jump_out(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<error_jump*>(cinfo->err)->jump, 1); }
void no_message(j_common_ptr) {}

struct compressor {
    jpeg_compress_struct cinfo{};
    error_jump error{};
    bool made = false;
    ~compressor() {
        if (made) jpeg_destroy_compress(&cinfo);
    }
};

// libjpeg reports errors by longjmp: only plain data lives in the frames it jumps over.
int encode(instance* inst, const uint8_t* raster) {
    compressor c;
    c.cinfo.err = jpeg_std_error(&c.error.base);
    c.error.base.error_exit = jump_out;
    c.error.base.output_message = no_message;
    if (setjmp(c.error.jump)) return kCodecFailure;
    jpeg_create_compress(&c.cinfo);
    c.made = true;
    jpeg_mem_dest(&c.cinfo, &inst->jpeg, &inst->jpeg_size);
    c.cinfo.image_width = static_cast<JDIMENSION>(inst->width);
    c.cinfo.image_height = static_cast<JDIMENSION>(inst->height);
    c.cinfo.input_components = 3;
    c.cinfo.in_color_space = JCS_EXT_BGR;
    jpeg_set_defaults(&c.cinfo);
    jpeg_set_quality(&c.cinfo, kQuality, TRUE);
    c.cinfo.optimize_coding = TRUE;
    c.cinfo.comp_info[0].h_samp_factor = 2;
    c.cinfo.comp_info[0].v_samp_factor = 2;
    jpeg_start_compress(&c.cinfo, TRUE);
    while (c.cinfo.next_scanline < c.cinfo.image_height) {
        const std::size_t y = c.cinfo.next_scanline;
        const std::size_t stored = inst->bottom_up ? static_cast<std::size_t>(inst->height) - 1 - y : y;
        JSAMPROW row = const_cast<JSAMPROW>(raster + stored * inst->bytes_per_row);
        jpeg_write_scanlines(&c.cinfo, &row, 1);
    }
    jpeg_finish_compress(&c.cinfo);
    return 0;
}

int initialise(KxmRequestBlock* block) {
    const KxmImageHeader header = block->image_header;
    if (header.bit_count != 24 || header.width <= 0 || header.height == 0 || header.height == INT32_MIN) {
        return fail(block, kBadParameter);
    }
    const uint32_t bytes_per_row = param<uint32_t>(block, kBytesPerRow);
    if (bytes_per_row < static_cast<uint64_t>(header.width) * 3) return fail(block, kBadParameter);
    auto* inst = new (std::nothrow) instance;
    if (!inst) return fail(block, kNoMemory);
    inst->width = header.width;
    inst->bottom_up = header.height > 0;
    inst->height = header.height > 0 ? header.height : -header.height;
    inst->bytes_per_row = bytes_per_row;
    block->opcode_instance = reinterpret_cast<uint64_t>(inst);
    block->status = 0;
    return kxm::kComplete;
}

// Copies what fits of the encoded stream; 1 when all is out, 7 when the client must make room.
int send(KxmRequestBlock* block, instance* inst) {
    for (;;) {
        const std::size_t left = inst->jpeg_size - inst->sent;
        std::size_t n = output_room(block);
        if (n > left) n = left;
        put_output(block, inst->jpeg + inst->sent, n);
        inst->sent += n;
        if (inst->sent == inst->jpeg_size) {
            block->status = 0;
            return kxm::kComplete;
        }
        // In callback mode the client drains the queue during the response; otherwise the response
        // goes back to the client and request 3 resumes here.
        if (!block->callback) return kxm::kOutputReady;
        if (!respond(block, kxm::kOutputReady)) return kxm::kOutputReady;
    }
}

int execute(KxmRequestBlock* block, instance* inst) {
    if (inst->encoded) return send(block, inst);
    const std::size_t total = inst->bytes_per_row * static_cast<std::size_t>(inst->height);
    std::vector<uint8_t> raster;
    try {
        raster.resize(total);
    } catch (const std::bad_alloc&) {
        return fail(block, kNoMemory);
    }
    std::size_t have = 0;
    while (have < total) {
        have += take_input(block, raster.data() + have, total - have);
        if (have == total) break;
        if ((block->input_flags & kxm::kQueueEnd) || !respond(block, kxm::kInputWanted)) break;
        if (input_available(block) == 0 && (block->input_flags & kxm::kQueueEnd)) break;
    }
    if (have < total) return fail(block, kBadParameter);
    const int status = encode(inst, raster.data());
    if (status != 0) return fail(block, status);
    inst->encoded = true;
    return send(block, inst);
}

}  // namespace

KXM_MODULE_EXPORT int KxmModuleMain(void*, int) { return 1; }

KXM_MODULE_EXPORT int KxmModuleEntry(KxmRequestBlock* block, int request) {
    auto* inst = reinterpret_cast<instance*>(block->opcode_instance);
    switch (request) {
        case kxm::kInitialise: return initialise(block);
        case kxm::kExecute:
        case kxm::kContinue: {
            if (!inst) return fail(block, kBadRequest);
            const int answer = execute(block, inst);
            if (answer == kxm::kError) {
                // A failed execution ends the request: nothing is left for request 4 to free.
                delete inst;
                block->opcode_instance = 0;
            }
            return answer;
        }
        case kxm::kEnd:
            delete inst;
            block->opcode_instance = 0;
            return kxm::kComplete;
        default: return fail(block, kBadRequest);
    }
}
