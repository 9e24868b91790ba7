// The lossless transform's coefficient operations: transpose, mirrors, replicas, quantization tables.
//
// Each component is gathered once from the coefficient image into a compact grid of 8x8 blocks
// (64 int16 each, natural order), every operation of a transform code runs on the compact grids,
// and the result is scattered back once, with the subsampled components replicated again. The
// compact grids make block moves plain 128-byte copies and a transpose a block-by-block walk.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "jpg_convert.h"
#include "model/px_dib.h"
#include "model/px_dib_std.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/px_exception.h"

namespace {

// The codec delivers each coefficient byte level-shifted by 0x80; in 8 bits that is a flip of
// the top bit, so a stored pair is the 16-bit value XOR 0x8080.
constexpr uint16_t kByteBias = 0x8080;

struct Component {
    int32_t h = 1, v = 1;    // sampling factors
    int32_t rh = 1, rv = 1;  // replication across and down in the coefficient image
    int64_t bw = 0, bh = 0;  // block grid
    std::vector<int16_t> blocks;  // bw * bh blocks of 64 coefficients, row-major grid

    int16_t* block(int64_t x, int64_t y) { return blocks.data() + (y * bw + x) * 64; }
};

// The image's raster and geometry, and the components' sampling; nullptr-free once valid.
struct CoefImage {
    PXPage* page = nullptr;
    PXDIBStd* dib = nullptr;
    int32_t channels = 0;
    int32_t hmax = 1, vmax = 1;
    int64_t mcus_x = 0, mcus_y = 0;
    Component comp[4];
};

// Records the error; the thread's error count.
int32_t fail(int32_t line, int32_t code, int64_t v1, int64_t v2) {
    KR_err_record_set(JPG_CONVERT_SOURCE, line, code, 0, v1, v2, nullptr);
    return KR_error_check();
}

// Checks the image against the sampling: 8-bit channels, one per component, whole MCUs of
// 16*Hmax samples by 8*Vmax rows, factors that divide the largest. 0 or the error count.
int32_t image_bind(HIORRA image, const uint8_t* sampling, int32_t components, CoefImage* out) {
    if (!sampling) return fail(__LINE__, KR_E_POINTER_PASSED_FUNCTION_PARAMETER_NULL, 0, 0);
    PXPage* page = page_checked(image, JPG_CONVERT_SOURCE, __LINE__);
    if (!page) return KR_error_check();
    auto* dib = dynamic_cast<PXDIBStd*>(page->DIBGet());
    if (!dib || dib->IsEmpty() || dib->StorageBitsGet() != 8) return fail(__LINE__, KR_E_INVALID_IMAGE_FORMAT, 0, 0);
    if (components < 1 || components > 4 || dib->ChannelCount() != components)
        return fail(__LINE__, KR_E_INVALID_IMAGE_FORMAT, components, dib->ChannelCount());
    out->page = page;
    out->dib = dib;
    out->channels = components;
    int32_t hmax = 1, vmax = 1;
    for (int32_t i = 0; i < components; ++i) {
        const int32_t h = sampling[i] >> 4, v = sampling[i] & 15;
        if (h < 1 || h > 4 || v < 1 || v > 4) return fail(__LINE__, KR_E_INVALID_PARAMETER, i, sampling[i]);
        hmax = std::max(hmax, h);
        vmax = std::max(vmax, v);
    }
    const int64_t w = dib->WidthGet(), hgt = dib->HeightGet();
    if (w % (16 * hmax) != 0 || hgt % (8 * vmax) != 0) return fail(__LINE__, KR_E_INVALID_IMAGE_FORMAT, w, hgt);
    out->hmax = hmax;
    out->vmax = vmax;
    out->mcus_x = w / (16 * hmax);
    out->mcus_y = hgt / (8 * vmax);
    for (int32_t i = 0; i < components; ++i) {
        Component& c = out->comp[i];
        c.h = sampling[i] >> 4;
        c.v = sampling[i] & 15;
        if (hmax % c.h != 0 || vmax % c.v != 0) return fail(__LINE__, KR_E_INVALID_PARAMETER, i, sampling[i]);
        c.rh = hmax / c.h;
        c.rv = vmax / c.v;
        c.bw = out->mcus_x * c.h;
        c.bh = out->mcus_y * c.v;
    }
    return 0;
}

// Component i of the raster into its compact grid (the first sample of every replica group).
void gather(PXDIBStd* dib, int32_t channels, int32_t i, Component& c) {
    c.blocks.assign(static_cast<size_t>(c.bw * c.bh * 64), 0);
    const auto* raster = static_cast<const uint8_t*>(dib->RasterPtrGet());
    const int64_t stride = dib->StrideGet();
    const int64_t step = int64_t{channels} * c.rh;  // bytes between samples of the component
    for (int64_t by = 0; by < c.bh; ++by)
        for (int32_t r = 0; r < 8; ++r) {
            const uint8_t* row = raster + (by * 8 + r) * c.rv * stride + i;
            int16_t* out = c.blocks.data() + by * c.bw * 64 + r * 8;
            if (step == 1) {
                for (int64_t bx = 0; bx < c.bw; ++bx, row += 16, out += 64) {
                    uint16_t word[8];
                    std::memcpy(word, row, 16);
                    for (int32_t u = 0; u < 8; ++u) out[u] = static_cast<int16_t>(word[u] ^ kByteBias);
                }
            } else {
                for (int64_t bx = 0; bx < c.bw; ++bx, row += 16 * step, out += 64)
                    for (int32_t u = 0; u < 8; ++u)
                        out[u] = static_cast<int16_t>((row[2 * u * step] | row[(2 * u + 1) * step] << 8) ^ kByteBias);
            }
        }
}

// The compact grid back into the raster, every replica written.
void scatter(PXDIBStd* dib, int32_t channels, int32_t i, const Component& c) {
    auto* raster = static_cast<uint8_t*>(dib->RasterPtrGetForWrite());
    const int64_t stride = dib->StrideGet();
    const int64_t step = int64_t{channels} * c.rh;
    for (int64_t by = 0; by < c.bh; ++by)
        for (int32_t r = 0; r < 8; ++r) {
            uint8_t* first = raster + (by * 8 + r) * c.rv * stride;
            uint8_t* row = first + i;
            const int16_t* in = c.blocks.data() + by * c.bw * 64 + r * 8;
            if (step == 1) {
                for (int64_t bx = 0; bx < c.bw; ++bx, row += 16, in += 64) {
                    uint16_t word[8];
                    for (int32_t u = 0; u < 8; ++u) word[u] = static_cast<uint16_t>(in[u]) ^ kByteBias;
                    std::memcpy(row, word, 16);
                }
            } else {
                for (int64_t bx = 0; bx < c.bw; ++bx, row += 16 * step, in += 64)
                    for (int32_t u = 0; u < 8; ++u) {
                        const auto value = static_cast<uint16_t>(static_cast<uint16_t>(in[u]) ^ kByteBias);
                        uint8_t* lo = row + 2 * u * step;
                        uint8_t* hi = lo + step;
                        for (int32_t k = 0; k < c.rh; ++k) {
                            lo[k * channels] = static_cast<uint8_t>(value);
                            hi[k * channels] = static_cast<uint8_t>(value >> 8);
                        }
                    }
            }
            // The rows below repeat this one in the component's channel.
            const int64_t bytes = c.bw * 16 * c.rh * channels;
            for (int32_t j = 1; j < c.rv; ++j) {
                uint8_t* copy = first + j * stride;
                if (channels == 1) {
                    std::memcpy(copy, first, static_cast<size_t>(bytes));
                } else {
                    for (int64_t x = i; x < bytes; x += channels) copy[x] = first[x];
                }
            }
        }
}

// Block (u, v) -> (v, u).
inline void block_transpose(const int16_t* in, int16_t* out) {
    for (int32_t r = 0; r < 8; ++r)
        for (int32_t u = 0; u < 8; ++u) out[u * 8 + r] = in[r * 8 + u];
}

// Odd horizontal frequencies negated (a block mirrored left-right).
inline void block_mirror_h(const int16_t* in, int16_t* out) {
    for (int32_t k = 0; k < 64; k += 2) {
        out[k] = in[k];
        out[k + 1] = static_cast<int16_t>(-static_cast<uint16_t>(in[k + 1]));
    }
}

// Odd vertical frequencies negated (a block mirrored top-bottom).
inline void block_mirror_v(const int16_t* in, int16_t* out) {
    for (int32_t r = 0; r < 8; r += 2) {
        std::memcpy(out + r * 8, in + r * 8, 16);
        for (int32_t u = 0; u < 8; ++u)
            out[(r + 1) * 8 + u] = static_cast<int16_t>(-static_cast<uint16_t>(in[(r + 1) * 8 + u]));
    }
}

void channel_transpose(Component& c) {
    std::vector<int16_t> out(c.blocks.size());
    // Source block (x, y) lands at (y, x) of a grid bh wide; walking the source in rows keeps the
    // reads sequential.
    for (int64_t y = 0; y < c.bh; ++y)
        for (int64_t x = 0; x < c.bw; ++x) block_transpose(c.block(x, y), out.data() + (x * c.bh + y) * 64);
    c.blocks.swap(out);
    std::swap(c.bw, c.bh);
    std::swap(c.h, c.v);
    std::swap(c.rh, c.rv);
}

// The first `columns` block columns mirrored; the columns after them (the incomplete MCU column)
// take the first blocks of the source's rows unchanged. `keep` columns remain in the grid.
void channel_mirror_h(Component& c, int64_t columns, int64_t keep) {
    std::vector<int16_t> out(static_cast<size_t>(keep * c.bh * 64));
    for (int64_t y = 0; y < c.bh; ++y) {
        const int16_t* in = c.block(0, y);
        int16_t* o = out.data() + y * keep * 64;
        for (int64_t x = 0; x < columns; ++x) block_mirror_h(in + (columns - 1 - x) * 64, o + x * 64);
        if (keep > columns) std::memcpy(o + columns * 64, in, static_cast<size_t>((keep - columns) * 128));
    }
    c.blocks.swap(out);
    c.bw = keep;
}

// The first `rows` block rows mirrored; the rows below take the source's first rows unchanged.
void channel_mirror_v(Component& c, int64_t rows) {
    std::vector<int16_t> out(c.blocks.size());
    const int64_t row_words = c.bw * 64;
    for (int64_t y = 0; y < rows; ++y) {
        const int16_t* in = c.blocks.data() + (rows - 1 - y) * row_words;
        int16_t* o = out.data() + y * row_words;
        for (int64_t x = 0; x < c.bw; ++x) block_mirror_v(in + x * 64, o + x * 64);
    }
    if (c.bh > rows)
        std::memcpy(out.data() + rows * row_words, c.blocks.data(), static_cast<size_t>((c.bh - rows) * row_words * 2));
    c.blocks.swap(out);
}

// The operations on the compact grids. The sampling and MCU counts follow each step.
struct Grids {
    CoefImage img;

    void transpose() {
        for (int32_t i = 0; i < img.channels; ++i) channel_transpose(img.comp[i]);
        std::swap(img.hmax, img.vmax);
        std::swap(img.mcus_x, img.mcus_y);
    }
    // width: the output's frame width in pixels.
    void mirror_h(int32_t width) {
        const int64_t mcu = 8 * img.hmax;
        const int64_t whole = std::min<int64_t>(width / mcu, img.mcus_x);
        // A width of whole MCUs short of the raster: the incomplete MCU column was trimmed away.
        const int64_t mcus = (width % mcu == 0 && whole < img.mcus_x) ? whole : img.mcus_x;
        for (int32_t i = 0; i < img.channels; ++i) channel_mirror_h(img.comp[i], whole * img.comp[i].h, mcus * img.comp[i].h);
        img.mcus_x = mcus;
    }
    void mirror_v(int32_t height) {
        const int64_t whole = std::min<int64_t>(height / (8 * img.vmax), img.mcus_y);
        for (int32_t i = 0; i < img.channels; ++i) channel_mirror_v(img.comp[i], whole * img.comp[i].v);
    }
};

void grids_load(Grids& g) {
    for (int32_t i = 0; i < g.img.channels; ++i) gather(g.img.dib, g.img.channels, i, g.img.comp[i]);
}

// The grids into the image: in place when the geometry is unchanged, else into a new raster of
// the same structure and attributes (resolution exchanged by a transpose) that replaces the old.
void grids_store(Grids& g, bool transposed) {
    PXDIBStd* dib = g.img.dib;
    const int64_t width = g.img.mcus_x * 16 * g.img.hmax, height = g.img.mcus_y * 8 * g.img.vmax;
    if (width != dib->WidthGet() || height != dib->HeightGet() || transposed) {
        std::unique_ptr<PXDIB> target(DIB_object_create(width, height, dib->ColorSpaceGet(), dib->DepthsGet()));
        target->RasterAlloc();
        auto* std_target = dynamic_cast<PXDIBStd*>(target.get());
        if (!std_target || target->IsEmpty()) PX_RAISE(KR_E_GLOBAL_MEMORY_DEPLETED, nullptr, width, height);
        PXDIB::AttributesCopy(target.get(), dib);
        if (transposed) {
            PXDIBResolution r = dib->ResolutionRecordGet();
            std::swap(r.x_numerator, r.y_numerator);
            std::swap(r.x_denominator, r.y_denominator);
            target->ResolutionRecordSet(r);
        }
        for (int32_t i = 0; i < g.img.channels; ++i) scatter(std_target, g.img.channels, i, g.img.comp[i]);
        target->Flush();
        g.img.page->DIBReplace(target.release());
        g.img.dib = std_target;
        return;
    }
    for (int32_t i = 0; i < g.img.channels; ++i) scatter(dib, g.img.channels, i, g.img.comp[i]);
    dib->Flush();
}

void sampling_store(const Grids& g, uint8_t* sampling) {
    for (int32_t i = 0; i < g.img.channels; ++i)
        sampling[i] = static_cast<uint8_t>(g.img.comp[i].h << 4 | g.img.comp[i].v);
}

// Runs body with the image bound; failures recorded once, the error count returned.
template <class Body>
int32_t run(HIORRA image, const uint8_t* sampling, int32_t components, Body&& body) {
    const int32_t before = KR_error_check();
    Grids g;
    if (image_bind(image, sampling, components, &g.img) != 0) return KR_error_check();
    try {
        grids_load(g);
        body(g);
    } catch (const PXException& e) {
        e.record();
    } catch (const std::bad_alloc&) {
        fail(__LINE__, KR_E_GLOBAL_MEMORY_DEPLETED, 0, 0);
    }
    return KR_error_check() > before ? KR_error_check() : 0;
}

}  // namespace

int32_t JPG_coef_transform(HIORRA* image, int32_t code, int32_t width, int32_t height, uint8_t* sampling,
                           int32_t components, JpgConvertContext* context) {
    if (!image) return fail(__LINE__, KR_E_POINTER_PASSED_FUNCTION_PARAMETER_NULL, 0, 0);
    if (code < JPG_TRANSFORM_ROTATE_90 || code > JPG_TRANSFORM_TRANSVERSE) return 0;
    if (width <= 0 || height <= 0) return fail(__LINE__, KR_E_INVALID_PARAMETER, width, height);
    const bool transposes = JPG_transform_transposes(code);
    const int32_t r = run(*image, sampling, components, [&](Grids& g) {
        if (transposes) g.transpose();
        if (code == 1 || code == 2 || code == 4 || code == 7) g.mirror_h(width);
        if (code == 2 || code == 3 || code == 5 || code == 7) g.mirror_v(height);
        grids_store(g, transposes);
        sampling_store(g, sampling);
    });
    if (r == 0 && transposes && context) {
        JPG_quant_table_transpose(context->quant[0]);
        JPG_quant_table_transpose(context->quant[1]);
    }
    return r;
}

int32_t JPG_coef_transpose(HIORRA* image, uint8_t* sampling, int32_t components) {
    if (!image) return fail(__LINE__, KR_E_POINTER_PASSED_FUNCTION_PARAMETER_NULL, 0, 0);
    return run(*image, sampling, components, [&](Grids& g) {
        g.transpose();
        grids_store(g, true);
        sampling_store(g, sampling);
    });
}

int32_t JPG_coef_mirror_h(HIORRA* image, int32_t width, const uint8_t* sampling, int32_t components) {
    if (!image) return fail(__LINE__, KR_E_POINTER_PASSED_FUNCTION_PARAMETER_NULL, 0, 0);
    if (width <= 0) return fail(__LINE__, KR_E_INVALID_PARAMETER, width, 0);
    return run(*image, sampling, components, [&](Grids& g) {
        g.mirror_h(width);
        grids_store(g, false);
    });
}

int32_t JPG_coef_mirror_v(HIORRA image, int32_t height, const uint8_t* sampling, int32_t components) {
    if (height <= 0) return fail(__LINE__, KR_E_INVALID_PARAMETER, height, 0);
    return run(image, sampling, components, [&](Grids& g) {
        g.mirror_v(height);
        grids_store(g, false);
    });
}

int32_t JPG_coef_replicas_restore(HIORRA image, const uint8_t* sampling, int32_t components) {
    CoefImage img;
    if (image_bind(image, sampling, components, &img) != 0) return KR_error_check();
    auto* raster = static_cast<uint8_t*>(img.dib->RasterPtrGetForWrite());
    const int64_t stride = img.dib->StrideGet(), width = img.dib->WidthGet(), height = img.dib->HeightGet();
    const int32_t n = img.channels;
    for (int32_t i = 1; i < n; ++i) {
        const Component& c = img.comp[i];
        if (c.rh == 1 && c.rv == 1) continue;
        for (int64_t y = 0; y < height; y += c.rv) {
            uint8_t* first = raster + y * stride;
            for (int64_t x = 0; x < width; x += c.rh)
                for (int32_t k = 1; k < c.rh; ++k) first[(x + k) * n + i] = first[x * n + i];
            for (int32_t j = 1; j < c.rv; ++j)
                for (int64_t x = 0; x < width; ++x) first[j * stride + x * n + i] = first[x * n + i];
        }
    }
    img.dib->Flush();
    return 0;
}

// Zig-zag order walks the anti-diagonals alternately up and down; transposing the matrix walks
// each of them the other way, so every diagonal of two or more entries is reversed in place.
void JPG_quant_table_transpose(uint8_t table[64]) {
    if (!table) return;
    int32_t at = 1;
    for (int32_t d = 1; d < 14; ++d) {
        const int32_t length = d < 8 ? d + 1 : 15 - d;
        std::reverse(table + at, table + at + length);
        at += length;
    }
}
