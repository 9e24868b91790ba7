/*
 * Decodes an in-memory JPEG into per-component coefficient grids and converts those grids to and
 * from the raster of a coefficient image. decode_coefs hands the decoder a callback that sizes the
 * grids when the frame is announced and fills them as bands arrive. page_make and page_read are
 * inverse mappings between grid and raster, both driven by the sampling factors. Grid indexing
 * depends on the MCU counts, so the geometry has to be set before a coefficient is stored or
 * looked up.
 */
#include "jpg_coef_testing.h"

#include <algorithm>

#include "io/io_context.h"
#include "jpeg_codec.h"
#include "model/dib_info.h"
#include "model/px_colorspace.h"
#include "model/px_dib_std.h"
#include "model/px_page.h"

namespace jpg_coef_testing {

namespace {

// The codec's coefficient mode straight from the decoder: its bands carry each component's block
// rows at the component's own resolution, every coefficient two bytes each + 0x80.
struct DecodeState {
    Coefs* out;
    static int32_t band(int32_t code, void* user, JpegDecoder*, JpegFrame* f) {
        auto* s = static_cast<DecodeState*>(user);
        Coefs& c = *s->out;
        if (code == JPEG_CODE_FRAME) {
            c.width = f->samples_per_line;
            c.height = f->lines;
            c.n = f->component_count;
            // A lone component is stored as 1x1 whatever factors the frame gives, so its MCU is a
            // single block: a width of 20 makes 3 block columns.
            for (int i = 0; i < c.n; ++i)
                c.sampling[i] = static_cast<uint8_t>(c.n == 1 ? 0x11 : f->components[i].h << 4 | f->components[i].v);
            geometry_set(&c);
            return 0;
        }
        if (code != JPEG_CODE_BAND) return 0;
        // An MCU row spans 8 * vmax rows at full resolution, so with vmax 2 a band_row of 32 is
        // MCU row 2.
        const int64_t mcu_row = f->band_row / (8 * c.vmax);
        for (int k = 0; k < f->scan_component_count; ++k) {
            const JpegComponent& st = f->states[k];
            // Scan order may differ from frame order; grids are indexed by frame position.
            const int i = st.frame_index;
            const int32_t v = c.n == 1 ? 1 : c.v(i);
            for (int64_t r = 0; r < 8 * v; ++r) {
                const int64_t by = mcu_row * v + r / 8;
                const uint8_t* row = st.current + r * st.stride;
                for (int64_t bx = 0; bx < c.bw(i); ++bx)
                    for (int u = 0; u < 8; ++u) {
                        // Flipping the top bit undoes the 0x80 bias byte by byte: stored 0x7F,
                        // 0x7F become 0xFF, 0xFF, which is -1.
                        const int lo = row[bx * 16 + 2 * u] ^ 0x80, hi = row[bx * 16 + 2 * u + 1] ^ 0x80;
                        c.grid[i][static_cast<size_t>((by * c.bw(i) + bx) * 64 + (r % 8) * 8 + u)] =
                            static_cast<int16_t>(hi << 8 | lo);
                    }
            }
        }
        return 0;
    }
};

}  // namespace

void geometry_set(Coefs* c) {
    c->hmax = c->vmax = 1;
    for (int i = 0; i < c->n; ++i) {
        c->hmax = std::max(c->hmax, c->h(i));
        c->vmax = std::max(c->vmax, c->v(i));
    }
    // Rounds up to whole MCUs, after the loop has found the largest factors: width 33 with hmax 2
    // gives (33 + 15) / 16 = 3.
    c->mcus_x = (c->width + 8 * c->hmax - 1) / (8 * c->hmax);
    c->mcus_y = (c->height + 8 * c->vmax - 1) / (8 * c->vmax);
    for (int i = 0; i < c->n; ++i) c->grid[i].assign(static_cast<size_t>(c->bw(i) * c->bh(i) * 64), 0);
}

bool decode_coefs(const std::vector<uint8_t>& file, Coefs* out) {
    *out = Coefs{};
    IO_context_scope ctx;
    IO_mem_IO_set(ctx.get(), const_cast<uint8_t*>(file.data()), static_cast<int64_t>(file.size()),
                  static_cast<int64_t>(file.size()));
    JfifControlBlock controls;
    JPG_controls_default_set(&controls);
    // The band callback reads two bytes a coefficient and depends on this mode.
    controls.load_save_dct = 1;
    DecodeState s{out};
    JpegDecoder* d = nullptr;
    if (JPEG_decoder_create(&d, ctx.get(), &s, nullptr, &controls) != 0) return false;
    uint16_t m = 0;
    // Walks the header segments up to the start-of-scan marker; a failed read also ends the loop,
    // leaving the verdict to the decode call.
    while (JPEG_decoder_marker_next(d, 0, &m) == 0 && m != 0xFFDA) {
    }
    const bool ok = JPEG_decoder_decode(d, DecodeState::band) == 0;
    // The tables belong to the decoder, so they are copied before it is deleted; an absent one
    // stays zero.
    for (int t = 0; t < 2; ++t)
        if (d->quant[t])
            for (int k = 0; k < 64; ++k) out->quant[t][k] = static_cast<uint8_t>(d->quant[t][k]);
    JPEG_decoder_delete(&d);
    // n is still 0 if no frame was announced.
    return ok && out->n > 0;
}

// The coefficient image the reader delivers: 8-bit channels, two samples a coefficient (low byte
// first), subsampled components replicated.
HIORRA page_make(const Coefs& c) {
    PXDIB* info = nullptr;
    const int64_t w = c.mcus_x * 16 * c.hmax, h = c.mcus_y * 8 * c.vmax;
    if (DIB_info_create_equal_channels(&info, w, h,
                                       c.n == 1   ? PX_CS_GY
                                       : c.n == 4 ? PX_CS_CMYK
                                                  : PX_CS_RGB,
                                       c.n, 8) != 0)
        return nullptr;
    HIORRA image = nullptr;
    const int32_t r = ORb_image_create(info, &image);
    // Released before the result is checked, so both outcomes free it.
    delete info;
    if (r != 0) return nullptr;
    auto* dib = static_cast<PXDIBStd*>(page_dib(image));
    for (int i = 0; i < c.n; ++i) {
        const int64_t rh = c.hmax / c.h(i), rv = c.vmax / c.v(i);
        for (int64_t y = 0; y < h; ++y) {
            auto* row = static_cast<uint8_t*>(dib->RowPtrGetForWrite(y));
            const int64_t by = y / rv / 8, vr = y / rv % 8;
            for (int64_t x = 0; x < w; ++x) {
                // With rh 2, x = 37 gives s = 18: block 1, coefficient column 1, and the even s
                // selects the low byte.
                const int64_t s = x / rh, bx = s / 16, u = s % 16 / 2;
                const auto value = static_cast<uint16_t>(c.block(i, bx, by)[vr * 8 + u]);
                row[x * c.n + i] = static_cast<uint8_t>((s % 2) ? value >> 8 : value);
            }
        }
    }
    return image;
}

// The coefficients of a coefficient image; false when a replica differs from its group's first.
bool page_read(HIORRA image, const uint8_t* sampling, int n, int32_t width, int32_t height, Coefs* c) {
    *c = Coefs{};
    c->n = n;
    std::copy(sampling, sampling + n, c->sampling);
    PXDIB* dib = page_dib(image);
    c->width = width;
    c->height = height;
    // Needed here for hmax and vmax; its MCU counts and grid sizes are replaced below.
    geometry_set(c);
    // The raster's own MCU counts, which may exceed the frame's (untrimmed edges).
    c->mcus_x = dib->WidthGet() / (16 * c->hmax);
    c->mcus_y = dib->HeightGet() / (8 * c->vmax);
    // The block counts follow the MCU counts, so the grids are sized again.
    for (int i = 0; i < n; ++i) c->grid[i].assign(static_cast<size_t>(c->bw(i) * c->bh(i) * 64), 0);
    bool replicas = true;
    for (int i = 0; i < n; ++i) {
        const int64_t rh = c->hmax / c->h(i), rv = c->vmax / c->v(i);
        for (int64_t y = 0; y < dib->HeightGet(); ++y) {
            const auto* row = static_cast<const uint8_t*>(dib->RowPtrGet(y));
            const auto* first = static_cast<const uint8_t*>(dib->RowPtrGet(y - y % rv));
            for (int64_t x = 0; x < dib->WidthGet(); ++x) {
                const uint8_t b = row[x * n + i];
                // A mismatch is only noted, so the grids are filled completely even when the
                // result is false.
                if (b != first[(x - x % rh) * n + i]) replicas = false;
                // The top left sample of each replica group supplies the value; the others are
                // just compared.
                if (y % rv || x % rh) continue;
                const int64_t s = x / rh, bx = s / 16, u = s % 16 / 2, by = y / rv / 8, vr = y / rv % 8;
                auto& value = c->grid[i][static_cast<size_t>((by * c->bw(i) + bx) * 64 + vr * 8 + u)];
                const int v = b;
                // Each byte is merged without disturbing the other: 0xFE then 0xFF builds 0x00FE,
                // then 0xFFFE, which is -2.
                value = static_cast<int16_t>((s % 2) ? (static_cast<uint16_t>(value) & 0xFF) | v << 8
                                                     : (static_cast<uint16_t>(value) & 0xFF00) | v);
            }
        }
    }
    return replicas;
}

}  // namespace jpg_coef_testing
