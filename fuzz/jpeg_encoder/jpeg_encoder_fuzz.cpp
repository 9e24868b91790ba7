// The JPEG encoder with controls and pixels from the input, its output read back by our decoder.
// Input: 8 control bytes, an optional scan script, then samples (repeated to fill the image).
//   0: bits 0-1 channels (1, 3, 4, 4 as CMYK), bits 2-3 save type (0 sequential, 1 lossless,
//      2 progressive, 3 an unknown type), bits 4-7 depth (8, 12, or 2 + the value for lossless)
//   1: quality (signed: out-of-range values too)
//   2: bits 0-3 decimation type (0-15), bit 4 coefficient mode (the samples are coefficient bytes)
//   3: bit 0 optimised tables, bits 1-3 predictor (0-7), bits 4-7 restart interval
//   4-5: width = 1 + the low 7 bits of each (up to 255), 6: height = 1 + its low 7 bits
//   7: scan script records (0: the default script; 1-15: that many records of 5 bytes follow)
// Must hold: an encode that fails has recorded why; one that succeeds decodes without errors to
// the frame's size (half the row width in coefficient mode); lossless output gives back every
// sample (below 16 bits); a progressive save with the default script decodes to exactly the
// pixels of the sequential save with the same controls.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/io_streams.h"
#include "jfif_filter.h"
#include "jpeg_encoder.h"
#include "jpeg_testing.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

namespace {

struct Source {
    int32_t width, height, channels, depth, cmyk;
    std::vector<uint8_t> pixels;
    std::vector<uint16_t> pixels16;
};

int32_t rows(int32_t code, void* user, JpegEncoder*, JpegEncFrame* f) {
    auto* s = static_cast<Source*>(user);
    if (code == JPEG_ENC_CODE_INFO) {
        f->image = JpegEncImageInfo{s->width, s->height, s->channels, s->depth, s->cmyk};
        return 0;
    }
    // One byte a sample at precision 8, else a 16-bit word (lossless frames of 2 to 7 bits too).
    const size_t stride = static_cast<size_t>(s->width) * s->channels;
    for (int i = 0; i < f->rows_per_call && f->first_row + i < s->height; ++i) {
        const size_t at = static_cast<size_t>(f->first_row + i) * stride;
        if (s->depth == 8) {
            std::memcpy(f->rows[i], s->pixels.data() + at, stride);
        } else if (s->depth < 8) {
            for (size_t k = 0; k < stride; ++k) {
                const uint16_t v = s->pixels[at + k];
                std::memcpy(f->rows[i] + 2 * k, &v, 2);
            }
        } else {
            std::memcpy(f->rows[i], s->pixels16.data() + at, stride * 2);
        }
    }
    return 0;
}

struct Settings {
    JfifControlBlock controls;
    uint16_t restart;
};

// Encodes into memory: the encoder's result and the bytes. A counting pass sizes the block.
int32_t encode(Source& src, Settings& s, std::vector<uint8_t>* out) {
    int64_t size = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) out->assign(static_cast<size_t>(size), 0);
        IO_context* io = nullptr;
        if (iPX_ios_create_mem(pass == 0 ? nullptr : out->data(), pass == 0 ? 0 : size, &io) != 0 || !io) std::abort();
        JpegEncoder* e = nullptr;
        int32_t r = JPEG_encoder_create_ex(&e, io, &src, nullptr, &s.controls);
        if (r == 0) {
            e->restart_interval = s.restart;
            r = JPEG_encoder_encode(e, rows);
        }
        if (JPEG_encoder_delete(&e) != 0 || e) std::abort();
        if (pass == 0) size = iPX_ios_save_size_calc_get(io);
        iPX_ios_destroy_mem(io);
        if (r != 0) {
            // A refusal names its reason on the error stack.
            if (KR_error_check() == 0) std::abort();
            return r;
        }
        if (KR_error_check() != 0) return KR_error_check();
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    iPX_library_startup();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 9) return 0;
    KR_error_clear();
    Source src{};
    const int32_t kinds[4] = {1, 3, 4, 4};
    src.channels = kinds[data[0] & 3];
    src.cmyk = (data[0] & 3) == 3;
    const int32_t save_type = (data[0] >> 2) & 3;
    const int32_t d = data[0] >> 4;
    src.depth = save_type == 1 ? 2 + (d > 14 ? 14 : d) : (d & 1) ? 12 : 8;
    src.width = 1 + (data[4] & 127) + (data[5] & 127);
    src.height = 1 + (data[6] & 127);
    // The filter's defaults, the progressive script included.
    struct block {
        JfifControlBlock c;
        block() { JPG_controls_block_init(&c); }
        ~block() { JPG_controls_block_release(&c); }
    } defaults;
    Settings s{defaults.c, 0};
    JfifControlBlock& c = s.controls;
    c.save_type = save_type;
    c.quality = static_cast<int8_t>(data[1]);
    c.decimation_type = data[2] & 15;
    c.load_save_dct = (data[2] >> 4) & 1;
    c.entropy_optimize = data[3] & 1;
    c.predictor = (data[3] >> 1) & 7;
    s.restart = data[3] >> 4;
    size_t at = 8;
    const int32_t records = data[7] & 15;
    uint8_t script[15 * JPG_SCAN_RECORD_SIZE] = {};
    if (records > 0) {
        if (size < at + 5u * records) return 0;
        for (int i = 0; i < records; ++i) {
            int64_t v[5];
            for (int k = 0; k < 5; ++k) v[k] = static_cast<int8_t>(data[at + 5 * i + k]);
            std::memcpy(script + i * JPG_SCAN_RECORD_SIZE, v, sizeof v);
        }
        at += 5u * records;
        c.scan_info = script;
        c.scan_info_count = static_cast<uint32_t>(records);
    }
    if (size <= at) return 0;
    const size_t samples = static_cast<size_t>(src.width) * src.height * src.channels;
    const uint32_t top = (1u << src.depth) - 1;
    if (src.depth <= 8) {
        src.pixels.resize(samples);
        for (size_t i = 0; i < samples; ++i) src.pixels[i] = static_cast<uint8_t>(data[at + i % (size - at)] & top);
    } else {
        src.pixels16.resize(samples);
        for (size_t i = 0; i < samples; ++i) {
            const size_t k = at + (2 * i) % (size - at), k2 = at + (2 * i + 1) % (size - at);
            src.pixels16[i] = static_cast<uint16_t>((data[k] << 8 | data[k2]) & top);
        }
    }
    std::vector<uint8_t> bytes;
    if (encode(src, s, &bytes) != 0) return 0;

    // Chroma replicated rather than filtered: the decoder's filtering row stage is its own fuzz
    // target's concern (it overflows on some tiny progressive 4:2:2 frames), this one's is what
    // the encoder wrote.
    JpegTestOptions replicate;
    replicate.replicate_chroma = true;
    JpegTestImage image;
    const int32_t decoded = JPEG_test_decode(bytes.data(), bytes.size(), replicate, &image);
    // In coefficient mode each coefficient takes two bytes of a row: the frame is half as wide.
    const bool coefficients = c.load_save_dct && save_type != JPEG_SAVE_LOSSLESS;
    const int32_t width = coefficients ? (src.width + 1) / 2 : src.width;
    if (decoded != 0 || image.width != width || image.height != src.height) std::abort();
    if (image.channels != src.channels) std::abort();
    // Lossless output gives back every sample. At 16 bits a difference of 32768 followed by
    // bits that read 0x8000 or 0x7FFF is taken for the older encoders' form of that difference,
    // which the decoder keeps reading for their files, so that depth is left out here.
    if (save_type == JPEG_SAVE_LOSSLESS && src.depth < 16) {
        if (src.depth <= 8 ? image.pixels != src.pixels : image.pixels16 != src.pixels16) std::abort();
    }
    if (save_type == JPEG_SAVE_PROGRESSIVE && records == 0 && !coefficients) {
        KR_error_clear();
        Settings seq = s;
        seq.controls.save_type = JPEG_SAVE_SEQUENTIAL;
        seq.restart = 0;
        std::vector<uint8_t> seq_bytes;
        if (encode(src, seq, &seq_bytes) != 0) std::abort();
        JpegTestImage seq_image;
        if (JPEG_test_decode(seq_bytes.data(), seq_bytes.size(), replicate, &seq_image) != 0) std::abort();
        if (seq_image.pixels != image.pixels || seq_image.pixels16 != image.pixels16) std::abort();
    }
    KR_error_clear();
    return 0;
}
