// The lossless transform's coefficient operations: transpose, mirrors, replicas, quantization tables.
//
// The operations of a transform code are composed before any coefficient moves: each block of the
// result is traced back through them to one block of the source and one of eight coefficient
// maps (transposed or not, odd horizontal and/or odd vertical frequencies negated). The result is
// then written in one pass from the source raster into a new raster, every replica of a subsampled
// component included, and replaces the old one in the page.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "jpg_coef_vector.h"
#include "jpg_convert.h"
#include "model/px_dib.h"
#include "model/px_dib_std.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/px_exception.h"
#include "runtime/settings.h"

namespace {

struct Component {
    int32_t h = 1, v = 1;    // sampling factors
    int32_t rh = 1, rv = 1;  // replication across and down in the coefficient image
};

// The image's raster and geometry, and the components' sampling.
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
    }
    return 0;
}

enum OpKind : int32_t { OP_TRANSPOSE, OP_MIRROR_H, OP_MIRROR_V };

// One operation at its place in the sequence: `whole` is the count of whole MCU columns (rows)
// it mirrors (the blocks of an incomplete MCU column or row beyond them cannot move and stay where
// they are, unchanged); `transposed` tells whether a transpose came before it (the components' factors are
// then exchanged).
struct Op {
    OpKind kind;
    int64_t whole = 0;
    bool transposed = false;
};

// The sequence and the geometry it leads to.
struct Plan {
    CoefImage in;
    Op ops[3];
    int32_t count = 0;
    bool transposed = false;
    int32_t hmax = 1, vmax = 1;
    int64_t mcus_x = 0, mcus_y = 0;

    explicit Plan(const CoefImage& image)
        : in(image), hmax(image.hmax), vmax(image.vmax), mcus_x(image.mcus_x), mcus_y(image.mcus_y) {}

    void transpose() {
        ops[count++] = Op{OP_TRANSPOSE, 0, transposed};
        transposed = !transposed;
        std::swap(hmax, vmax);
        std::swap(mcus_x, mcus_y);
    }
    // width: the output's frame width in pixels.
    void mirror_h(int32_t width) {
        const int64_t mcu = 8 * int64_t{hmax};
        const int64_t whole = std::min<int64_t>(width / mcu, mcus_x);
        ops[count++] = Op{OP_MIRROR_H, whole, transposed};
        // A width of whole MCUs short of the raster: the incomplete MCU column was trimmed away.
        if (width % mcu == 0 && whole < mcus_x) mcus_x = whole;
    }
    void mirror_v(int32_t height) {
        const int64_t whole = std::min<int64_t>(height / (8 * int64_t{vmax}), mcus_y);
        ops[count++] = Op{OP_MIRROR_V, whole, transposed};
    }
};

// Where a block of the result comes from: the source block and the coefficient map (bit 0:
// transposed, bit 1: odd horizontal frequencies negated, bit 2: odd vertical ones, in the
// result's frequencies).
struct Origin {
    int64_t x, y;
    int32_t map;
};

Origin origin_of(const Plan& plan, const Component& c, int64_t x, int64_t y) {
    int32_t t = 0, nu = 0, nv = 0;
    for (int32_t k = plan.count - 1; k >= 0; --k) {
        const Op& op = plan.ops[k];
        // The component's factors where the operation runs.
        const int32_t h = op.transposed ? c.v : c.h, v = op.transposed ? c.h : c.v;
        switch (op.kind) {
            case OP_TRANSPOSE:
                std::swap(x, y);
                t ^= 1;
                break;
            case OP_MIRROR_H: {
                const int64_t columns = op.whole * h;
                if (x < columns) {
                    x = columns - 1 - x;
                    (t ? nv : nu) ^= 1;
                }
                break;
            }
            case OP_MIRROR_V: {
                const int64_t rows = op.whole * v;
                if (y < rows) {
                    y = rows - 1 - y;
                    (t ? nu : nv) ^= 1;
                }
                break;
            }
        }
    }
    return Origin{x, y, t | nu << 1 | nv << 2};
}

// For each of the eight maps: the mask that negates each coefficient of the result (all ones) or
// keeps it (zero).
struct CoefMaps {
    uint16_t negate[8][64];
    CoefMaps() {
        for (int32_t m = 0; m < 8; ++m)
            for (int32_t v = 0; v < 8; ++v)
                for (int32_t u = 0; u < 8; ++u) {
                    const bool neg = (((m >> 1) & 1) && (u & 1)) != (((m >> 2) & 1) && (v & 1));
                    negate[m][v * 8 + u] = neg ? 0xFFFF : 0;
                }
    }
};
const CoefMaps kMaps;

// One block of a channel's plane (p: its first byte; width: the plane's bytes a row; rh, rv: the
// component's replication) as 64 coefficients in natural order. The first replica of each
// coefficient's two bytes stands for all of them.
template <int RH>
inline void block_gather(const uint8_t* p, int64_t width, int32_t rh_runtime, int32_t rv, uint16_t* natural) {
    const int32_t rh = RH ? RH : rh_runtime;
    for (int32_t r = 0; r < 8; ++r, p += rv * width)
        for (int32_t u = 0; u < 8; ++u)
            natural[8 * r + u] = static_cast<uint16_t>(p[2 * u * rh] | p[(2 * u + 1) * rh] << 8);
}

// The block under map m: transposed when bit 0 is set, then the masked coefficients negated
// (two's complement: (x ^ m) - m).
inline void block_map(const uint16_t* natural, int32_t m, uint16_t* out) {
    const uint16_t* negate = kMaps.negate[m];
    if (m & 1) {
        for (int32_t v = 0; v < 8; ++v)
            for (int32_t u = 0; u < 8; ++u) out[8 * v + u] = natural[8 * u + v];
    } else {
        std::memcpy(out, natural, 64 * sizeof(uint16_t));
    }
    for (int32_t k = 0; k < 64; ++k) out[k] = static_cast<uint16_t>((out[k] ^ negate[k]) - negate[k]);
}

// The block into a channel's plane (q: its first byte), every replica written.
template <int RH>
inline void block_put(const uint16_t* coefs, uint8_t* q, int64_t width, int32_t rh_runtime, int32_t rv) {
    const int32_t rh = RH ? RH : rh_runtime;
    const int64_t bytes = 16 * int64_t{rh};
    for (int32_t r = 0; r < 8; ++r) {
        uint8_t* first = q + r * rv * width;
        for (int32_t u = 0; u < 8; ++u) {
            const auto lo = static_cast<uint8_t>(coefs[8 * r + u]), hi = static_cast<uint8_t>(coefs[8 * r + u] >> 8);
            for (int32_t s = 0; s < rh; ++s) {
                first[2 * u * rh + s] = lo;
                first[(2 * u + 1) * rh + s] = hi;
            }
        }
        for (int32_t j = 1; j < rv; ++j) std::memcpy(first + j * width, first, static_cast<size_t>(bytes));
    }
}

// The result, MCU by MCU, from the source raster into the target raster. Each MCU of the result
// comes from blocks of one MCU of the source (a whole MCU moves, or stays where it is at an
// incomplete edge): that MCU's rows are split into one plane per channel once, each block of the
// result is taken from its plane, mapped and put into the result's planes, which are then joined
// into the target's rows, each row of the MCU written whole.
void result_write(const Plan& plan, const uint8_t* src, int64_t src_stride, uint8_t* dst, int64_t dst_stride,
                  bool vector) {
    const int32_t n = plan.in.channels;
    // An MCU's samples across and rows, in the source and in the result.
    const int64_t sw = 16 * int64_t{plan.in.hmax}, sh = 8 * int64_t{plan.in.vmax};
    const int64_t tw = 16 * int64_t{plan.hmax}, th = 8 * int64_t{plan.vmax};
    std::vector<uint8_t> in_stage(static_cast<size_t>(n * sw * sh)), out_stage(static_cast<size_t>(n * tw * th));
    uint8_t* in_planes[4] = {};
    uint8_t* out_planes[4] = {};
    int32_t hs[4], vs[4], rh[4], rv[4];
    for (int32_t i = 0; i < n; ++i) {
        in_planes[i] = in_stage.data() + i * sw * sh;
        out_planes[i] = out_stage.data() + i * tw * th;
        const Component& c = plan.in.comp[i];
        // In the result the factors are exchanged when the sequence transposes.
        hs[i] = plan.transposed ? c.v : c.h;
        vs[i] = plan.transposed ? c.h : c.v;
        rh[i] = plan.hmax / hs[i];
        rv[i] = plan.vmax / vs[i];
    }
    int64_t cached_x = -1, cached_y = -1;  // the source MCU in in_planes
    const int64_t row_bytes = sw * n;
    const auto source_mcu = [&](int64_t x, int64_t y) {
        if (x == cached_x && y == cached_y) return;
        // The rows of the MCU two steps further the same way are asked for ahead: a run's MCUs
        // are 16 or more rows of a few cache lines each, which the processor's own prefetching
        // starts on late.
        const int64_t ax = x + 2 * (x - cached_x), ay = y + 2 * (y - cached_y);
        if (cached_x >= 0 && ax >= 0 && ax < plan.in.mcus_x && ay >= 0 && ay < plan.in.mcus_y)
            for (int64_t r = 0; r < sh; ++r) {
                const uint8_t* ahead = src + (ay * sh + r) * src_stride + ax * row_bytes;
                for (int64_t b = 0; b < row_bytes; b += 64) __builtin_prefetch(ahead + b);
                __builtin_prefetch(ahead + row_bytes - 1);
            }
        for (int64_t r = 0; r < sh; ++r) {
            uint8_t* rows[4];
            for (int32_t i = 0; i < n; ++i) rows[i] = in_planes[i] + r * sw;
            JPG_coef_split(src + (y * sh + r) * src_stride + x * row_bytes, sw, n, rows, vector);
        }
        cached_x = x;
        cached_y = y;
    };
    alignas(32) uint16_t natural[64], mapped[64];
    // The MCUs of the result in runs along its columns when the sequence transposes, along its rows
    // otherwise: each run then reads a row of MCUs of the source from left to right, which the
    // processor's prefetching follows, while the writes, which do not wait, go where they must.
    constexpr int64_t kRun = 32;
    const int64_t outer_count = plan.transposed ? plan.mcus_x : plan.mcus_y;
    const int64_t inner_count = plan.transposed ? plan.mcus_y : plan.mcus_x;
    for (int64_t run = 0; run < inner_count; run += kRun)
        for (int64_t outer = 0; outer < outer_count; ++outer)
            for (int64_t inner = run; inner < std::min(inner_count, run + kRun); ++inner) {
                const int64_t mx = plan.transposed ? outer : inner, my = plan.transposed ? inner : outer;
                for (int32_t i = 0; i < n; ++i) {
                    const Component& c = plan.in.comp[i];
                    for (int64_t y = my * vs[i]; y < (my + 1) * vs[i]; ++y)
                        for (int64_t x = mx * hs[i]; x < (mx + 1) * hs[i]; ++x) {
                            const Origin o = origin_of(plan, c, x, y);
                            const int64_t sx = o.x / c.h, sy = o.y / c.v;
                            source_mcu(sx, sy);
                            const uint8_t* p =
                                in_planes[i] + (o.y - sy * c.v) * 8 * c.rv * sw + (o.x - sx * c.h) * 16 * c.rh;
                            uint8_t* q =
                                out_planes[i] + (y - my * vs[i]) * 8 * rv[i] * tw + (x - mx * hs[i]) * 16 * rh[i];
                            if (vector &&
                                JPG_coef_block_move(p, sw, c.rh, c.rv, o.map, kMaps.negate[o.map], q, tw, rh[i], rv[i]))
                                continue;
                            if (c.rh == 1)
                                block_gather<1>(p, sw, 1, c.rv, natural);
                            else if (c.rh == 2)
                                block_gather<2>(p, sw, 2, c.rv, natural);
                            else
                                block_gather<0>(p, sw, c.rh, c.rv, natural);
                            block_map(natural, o.map, mapped);
                            if (rh[i] == 1)
                                block_put<1>(mapped, q, tw, 1, rv[i]);
                            else if (rh[i] == 2)
                                block_put<2>(mapped, q, tw, 2, rv[i]);
                            else
                                block_put<0>(mapped, q, tw, rh[i], rv[i]);
                        }
                }
                for (int64_t r = 0; r < th; ++r) {
                    const uint8_t* rows[4];
                    for (int32_t i = 0; i < n; ++i) rows[i] = out_planes[i] + r * tw;
                    JPG_coef_join(rows, tw, n, dst + (my * th + r) * dst_stride + mx * tw * n, vector);
                }
            }
}

// The result of the plan into a new raster of the same structure and attributes (resolution
// exchanged by a transpose), which replaces the page's raster.
void plan_run(const Plan& plan) {
    PXDIBStd* dib = plan.in.dib;
    const int64_t width = plan.mcus_x * 16 * plan.hmax, height = plan.mcus_y * 8 * plan.vmax;
    std::unique_ptr<PXDIB> target(DIB_object_create(width, height, dib->ColorSpaceGet(), dib->DepthsGet()));
    target->RasterAlloc();
    auto* out = dynamic_cast<PXDIBStd*>(target.get());
    if (!out || target->IsEmpty()) PX_RAISE(KR_E_GLOBAL_MEMORY_DEPLETED, nullptr, width, height);
    PXDIB::AttributesCopy(target.get(), dib);
    if (plan.transposed) {
        PXDIBResolution r = dib->ResolutionRecordGet();
        std::swap(r.x_numerator, r.y_numerator);
        std::swap(r.x_denominator, r.y_denominator);
        target->ResolutionRecordSet(r);
    }
    const auto* src = static_cast<const uint8_t*>(dib->RasterPtrGet());
    auto* dst = static_cast<uint8_t*>(out->RasterPtrGetForWrite());
    const int64_t ss = dib->StrideGet(), ds = out->StrideGet();
    result_write(plan, src, ss, dst, ds, ORr_vector_code_on());
    target->Flush();
    plan.in.page->DIBReplace(target.release());
}

// H << 4 | V becomes V << 4 | H.
void sampling_transpose(uint8_t* sampling, int32_t components) {
    for (int32_t i = 0; i < components; ++i) sampling[i] = static_cast<uint8_t>(sampling[i] << 4 | sampling[i] >> 4);
}

// Binds the image, lets build add the operations, and runs them; failures recorded once, the
// error count returned.
template <class Build>
int32_t run(HIORRA image, const uint8_t* sampling, int32_t components, Build&& build) {
    const int32_t before = KR_error_check();
    CoefImage img;
    if (image_bind(image, sampling, components, &img) != 0) return KR_error_check();
    try {
        Plan plan(img);
        build(plan);
        plan_run(plan);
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
    const int32_t r = run(*image, sampling, components, [&](Plan& plan) {
        if (transposes) plan.transpose();
        if (code == 1 || code == 2 || code == 4 || code == 7) plan.mirror_h(width);
        if (code == 2 || code == 3 || code == 5 || code == 7) plan.mirror_v(height);
    });
    if (r == 0 && transposes) {
        sampling_transpose(sampling, components);
        if (context) {
            JPG_quant_table_transpose(context->quant[0]);
            JPG_quant_table_transpose(context->quant[1]);
        }
    }
    return r;
}

int32_t JPG_coef_transpose(HIORRA* image, uint8_t* sampling, int32_t components) {
    if (!image) return fail(__LINE__, KR_E_POINTER_PASSED_FUNCTION_PARAMETER_NULL, 0, 0);
    const int32_t r = run(*image, sampling, components, [](Plan& plan) { plan.transpose(); });
    if (r == 0) sampling_transpose(sampling, components);
    return r;
}

int32_t JPG_coef_mirror_h(HIORRA* image, int32_t width, const uint8_t* sampling, int32_t components) {
    if (!image) return fail(__LINE__, KR_E_POINTER_PASSED_FUNCTION_PARAMETER_NULL, 0, 0);
    if (width <= 0) return fail(__LINE__, KR_E_INVALID_PARAMETER, width, 0);
    return run(*image, sampling, components, [&](Plan& plan) { plan.mirror_h(width); });
}

int32_t JPG_coef_mirror_v(HIORRA image, int32_t height, const uint8_t* sampling, int32_t components) {
    if (height <= 0) return fail(__LINE__, KR_E_INVALID_PARAMETER, height, 0);
    return run(image, sampling, components, [&](Plan& plan) { plan.mirror_v(height); });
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
