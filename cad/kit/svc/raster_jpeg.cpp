// JPEG through libjpeg. Its errors leave by longjmp: every call into it runs inside one of the
// plain functions below, which set the jump point themselves and hold nothing with a destructor,
// so a jump never crosses a C++ frame.

#include <cstdio>
// jpeglib.h needs FILE and size_t first.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <memory>

#include "raster_decoders.h"

namespace cadkit::svc::detail {
namespace {

struct JpegCall {
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
    bool created = false;
    char message[JMSG_LENGTH_MAX] = {};
};

void jpegError(j_common_ptr info) {
    auto* call = reinterpret_cast<JpegCall*>(info->client_data);
    (*info->err->format_message)(info, call->message);
    std::longjmp(call->jump, 1);
}

// Warnings go unheard, but data that ends early is an error: libjpeg would fill the rest grey.
void jpegMessage(j_common_ptr info, int level) {
    if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) jpegError(info);
}

bool readHeader(JpegCall* call, const std::uint8_t* data, std::size_t size) {
    if (setjmp(call->jump)) return false;
    call->info.err = jpeg_std_error(&call->errors);
    call->errors.error_exit = &jpegError;
    call->errors.emit_message = &jpegMessage;
    call->info.client_data = call;
    jpeg_create_decompress(&call->info);
    call->created = true;
    // Nothing beyond the image's own size: what would need more fails as an error.
    call->info.mem->max_memory_to_use = long(kMaxRasterBytes);
    jpeg_mem_src(&call->info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&call->info, TRUE);
    switch (call->info.jpeg_color_space) {
        case JCS_GRAYSCALE: call->info.out_color_space = JCS_GRAYSCALE; break;
        case JCS_CMYK:
        case JCS_YCCK: call->info.out_color_space = JCS_CMYK; break;
        default: call->info.out_color_space = JCS_EXT_BGR; break;
    }
    jpeg_calc_output_dimensions(&call->info);
    return true;
}

// Rows go to `top` and each next one `step` bytes on; CMYK rows pass through `cmyk` first.
bool readRows(JpegCall* call, OdUInt8* top, std::ptrdiff_t step, OdUInt8* cmyk) {
    if (setjmp(call->jump)) return false;
    jpeg_decompress_struct& info = call->info;
    jpeg_start_decompress(&info);
    const bool inverted = info.saw_Adobe_marker;
    while (info.output_scanline < info.output_height) {
        OdUInt8* out = top + std::ptrdiff_t(info.output_scanline) * step;
        JSAMPROW row = cmyk ? cmyk : out;
        jpeg_read_scanlines(&info, &row, 1);
        if (cmyk)
            for (JDIMENSION x = 0; x < info.output_width; ++x) {
                unsigned c = cmyk[4 * x], m = cmyk[4 * x + 1], y = cmyk[4 * x + 2], k = cmyk[4 * x + 3];
                if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
                out[3 * x] = OdUInt8((y * k + 127) / 255);
                out[3 * x + 1] = OdUInt8((m * k + 127) / 255);
                out[3 * x + 2] = OdUInt8((c * k + 127) / 255);
            }
    }
    jpeg_finish_decompress(&info);
    return true;
}

struct JpegDestroy {
    JpegCall* call;
    ~JpegDestroy() {
        if (call->created) jpeg_destroy_decompress(&call->info);
    }
};

}  // namespace

RasterImagePtr decodeJpeg(const std::uint8_t* data, std::size_t size, std::string& why) {
    auto call = std::make_unique<JpegCall>();
    JpegDestroy destroy{call.get()};
    if (!readHeader(call.get(), data, size)) {
        why = call->message;
        return RasterImagePtr();
    }
    const jpeg_decompress_struct& info = call->info;
    const bool grey = info.out_color_space == JCS_GRAYSCALE;
    const bool cmyk = info.out_color_space == JCS_CMYK;
    // Progressive images hold every coefficient (2 bytes a sample) while decoding; other buffers
    // beyond the kit's bound fail inside libjpeg (max_memory_to_use).
    const std::uint64_t coefficients =
        info.progressive_mode ? std::uint64_t(info.image_width) * info.image_height * unsigned(info.num_components) * 2
                              : 0;
    const char* refused = nullptr;
    RasterImagePtr image = RasterImage::create(info.output_width, info.output_height, grey ? 8 : 24, RasterFormat::jpeg,
                                               refused, coefficients);
    if (image.isNull()) {
        why = refused;
        return image;
    }
    std::unique_ptr<OdUInt8[]> cmykRow(cmyk ? new OdUInt8[std::size_t(info.output_width) * 4] : nullptr);
    if (!readRows(call.get(), image->rowFromTop(0), -std::ptrdiff_t(image->scanLineSize()), cmykRow.get())) {
        why = call->message;
        return RasterImagePtr();
    }
    if (grey) setGreyPalette(*image, 8);
    return image;
}

}  // namespace cadkit::svc::detail
