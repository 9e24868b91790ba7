// PNG through libpng. libpng reports errors by longjmp: each call into it runs inside one of the
// plain functions below, which set the jump point themselves and hold nothing with a destructor,
// so a jump never crosses a C++ frame. What they need lives in the caller's PngCall.

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <new>

#include "raster_decoders.h"

namespace cadkit::svc::detail {
namespace {

struct PngCall {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0, position = 0;
    char message[160] = {};
};

// What the header and the transforms give.
struct PngLayout {
    png_uint_32 width = 0, height = 0;
    unsigned depth = 0;   // of the image: 1, 4, 8, 24 or 32
    bool twoBit = false;  // 2-bit indexes that libpng hands on as bytes, packed to 4 bits here
    bool grey = false;    // indexes of a grey ramp rather than a palette
    bool alpha = false;
    int paletteSize = 0;
    png_color palette[256] = {};
};

void pngError(png_structp png, png_const_charp message) {
    auto* call = static_cast<PngCall*>(png_get_error_ptr(png));
    std::strncpy(call->message, message ? message : "damaged data", sizeof call->message - 1);
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp) {}

void pngRead(png_structp png, png_bytep out, png_size_t n) {
    auto* call = static_cast<PngCall*>(png_get_io_ptr(png));
    if (n > call->size - call->position) png_error(png, "the file ends early");
    std::memcpy(out, call->data + call->position, n);
    call->position += n;
}

// 16-bit samples to 8 as ImageMagick reads them: colours v / 257 rounded down, alpha rounded up
// (it keeps opacity, the complement). libpng's own scaling rounds to nearest and so differs in
// about half the levels.
void scale16(png_structp, png_row_infop row, png_bytep data) {
    if (row->bit_depth != 16) return;
    const png_size_t n = png_size_t(row->width) * row->channels;
    const unsigned alphaAt = (row->color_type & PNG_COLOR_MASK_ALPHA) ? row->channels - 1u : 256u;
    for (png_size_t i = 0; i < n; ++i) {
        const unsigned v = unsigned(data[2 * i] << 8 | data[2 * i + 1]);
        data[i] = png_byte(i % row->channels == alphaAt ? 255 - (65535 - v) / 257 : v / 257);
    }
    row->bit_depth = 8;
    row->pixel_depth = png_byte(8 * row->channels);
    row->rowbytes = n;
}

bool readHeader(PngCall* call, PngLayout* layout) {
    png_structp png = call->png;
    png_infop info = call->info;
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, call, &pngRead);
    png_read_info(png, info);
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &layout->width, &layout->height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    const bool trns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (bitDepth == 16) {
        png_set_read_user_transform_fn(png, &scale16);
        png_set_user_transform_info(png, nullptr, 8, 0);
    }
    if (colorType == PNG_COLOR_TYPE_PALETTE && !trns) {
        png_colorp entries = nullptr;
        int n = 0;
        if (!png_get_PLTE(png, info, &entries, &n) || n <= 0) png_error(png, "the palette is missing");
        // Entries beyond what the depth can index are never used.
        const int most = 1 << (bitDepth < 8 ? bitDepth : 8);
        layout->paletteSize = n > most ? most : n;
        std::memcpy(layout->palette, entries, sizeof(png_color) * std::size_t(layout->paletteSize));
        layout->depth = bitDepth == 2 ? 4 : unsigned(bitDepth);
        layout->twoBit = bitDepth == 2;
    } else if (colorType == PNG_COLOR_TYPE_GRAY && !trns) {
        layout->grey = true;
        layout->depth = bitDepth == 2 ? 4 : bitDepth == 16 ? 8 : unsigned(bitDepth);
        layout->twoBit = bitDepth == 2;
    } else {
        // Colour, alpha and transparent entries: B, G, R(, A) bytes.
        if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
        if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
            png_set_expand_gray_1_2_4_to_8(png);
            png_set_gray_to_rgb(png);
        }
        if (trns) png_set_tRNS_to_alpha(png);
        png_set_bgr(png);
        layout->alpha = trns || (colorType & PNG_COLOR_MASK_ALPHA) != 0;
        layout->depth = layout->alpha ? 32 : 24;
    }
    if (layout->twoBit) png_set_packing(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return true;
}

bool readRows(PngCall* call, png_bytepp rows) {
    if (setjmp(png_jmpbuf(call->png))) return false;
    png_read_image(call->png, rows);
    png_read_end(call->png, nullptr);
    return true;
}

struct PngDestroy {
    PngCall* call;
    ~PngDestroy() { png_destroy_read_struct(&call->png, call->info ? &call->info : nullptr, nullptr); }
};

}  // namespace

RasterImagePtr decodePng(const std::uint8_t* data, std::size_t size, std::string& why) {
    PngCall call;
    call.data = data;
    call.size = size;
    call.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &call, &pngError, &pngWarning);
    if (!call.png) {
        why = "out of memory";
        return RasterImagePtr();
    }
    PngDestroy destroy{&call};
    call.info = png_create_info_struct(call.png);
    if (!call.info) {
        why = "out of memory";
        return RasterImagePtr();
    }
    PngLayout layout;
    if (!readHeader(&call, &layout)) {
        why = call.message;
        return RasterImagePtr();
    }
    const char* refused = nullptr;
    // The row table, and the bytes of 2-bit indexes before they are packed.
    const std::uint64_t spare = (layout.twoBit ? std::uint64_t(layout.width) * layout.height : 0) +
                                std::uint64_t(layout.height) * sizeof(png_bytep);
    RasterImagePtr image =
        RasterImage::create(layout.width, layout.height, layout.depth, RasterFormat::png, refused, spare);
    if (image.isNull()) {
        why = refused;
        return image;
    }
    std::unique_ptr<png_byte[]> bytes;
    std::unique_ptr<png_bytep[]> rows(new png_bytep[layout.height]);
    if (layout.twoBit) {
        bytes.reset(new png_byte[std::size_t(layout.width) * layout.height]);
        for (png_uint_32 y = 0; y < layout.height; ++y) rows[y] = bytes.get() + std::size_t(y) * layout.width;
    } else {
        for (png_uint_32 y = 0; y < layout.height; ++y) rows[y] = image->rowFromTop(y);
    }
    if (!readRows(&call, rows.get())) {
        why = call.message;
        return RasterImagePtr();
    }
    if (layout.twoBit)
        for (png_uint_32 y = 0; y < layout.height; ++y) {
            OdUInt8* out = image->rowFromTop(y);
            const png_byte* in = rows[y];
            for (png_uint_32 x = 0; x < layout.width; x += 2)
                out[x / 2] = OdUInt8((in[x] & 15) << 4 | (x + 1 < layout.width ? in[x + 1] & 15 : 0));
        }
    if (layout.grey) {
        // A 2-bit ramp is indexed by 4-bit entries: its 4 greys, then black.
        setGreyPalette(*image, layout.twoBit ? 2 : layout.depth);
    } else if (layout.paletteSize) {
        auto& p = image->palette();
        for (int i = 0; i < layout.paletteSize; ++i)
            p.push_back(
                OdColorRef(layout.palette[i].red | layout.palette[i].green << 8 | layout.palette[i].blue << 16));
    }
    image->setAlpha(layout.alpha);
    return image;
}

}  // namespace cadkit::svc::detail
