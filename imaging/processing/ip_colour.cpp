/*
 * Swaps red and blue, converts pages to grey, promotes them to richer formats and reduces them to
 * two colours. Several entry points pack their arguments into a PXIPCall and run a named
 * operation, whose worker gets them back through PXIPWork; the promotions work on the page
 * directly. A worker returns null when it changed the image in place and a new DIB when the result
 * replaces it. Row work goes through PXIPContrastOptions or ReductionContext, which convert
 * samples to a working form and back.
 */
#include "ip_colour.h"

#include <cstring>
#include <new>

#include "colour/colorspace_engine.h"
#include "ip_kept_rows.h"
#include "model/page_attributes.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_dib_runends.h"
#include "model/px_page.h"
#include "model/px_palette.h"
#include "runtime/core_names.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

namespace {

constexpr const char* kContrastModule = "contraststd";
constexpr const char* kPromoteModule = "promote";
constexpr const char* kDitherModule = "dithering";

// The name must be a registered one, since the result is dereferenced without a check.
const PXIPOperation& operation(const char* name) { return *ORb_IP_operation_find(name); }

}  // namespace

// ---- the tone base and the swap ----

void ORb_IP_palette_route(PXDIB* dib, const PXIPWork& work, const std::function<void(PXIPWork&)>& operation) {
    // Runs an operation on the palette instead of the pixels: the n entries become an RGB image of
    // n x 1, the operation works on that, and the result is written back into the entries. The
    // indices in the raster stay as they are.
    PXPalette* palette = dib->PaletteGet();
    const int64_t n = palette->Count();
    std::unique_ptr<PXDIB> row(DIB_object_create_equal_channels(n, 1, PXColorSpace(PX_CS_RGB), 3, 8));
    row->RasterAlloc();
    std::vector<uint8_t> bytes(static_cast<std::size_t>(n * 3));
    for (int64_t i = 0; i < n; ++i) {
        bytes[i * 3] = palette->Data()[i].red;
        bytes[i * 3 + 1] = palette->Data()[i].green;
        bytes[i * 3 + 2] = palette->Data()[i].blue;
    }
    row->RowSegmentSet(0, 0, n, bytes.data(), n * 3, PX_PIXEL_UNPACKED);
    // A copy, so the caller's work keeps its own DIB, area and channels.
    PXIPWork inner = work;
    inner.dib = row.get();
    inner.area = PXIPArea{0, 0, n, 1};
    // A channel choice made for another model means nothing for RGB, so all three are taken; a
    // choice already made for RGB is kept.
    if ((inner.colorspace & 0xFF) != PX_CS_RGB) inner.channels = {0, 1, 2};
    inner.colorspace = PX_CS_RGB;
    // If this raises an error the palette is still untouched, because the entries are written only
    // after it returns.
    operation(inner);
    row->RowSegmentGet(0, 0, n, bytes.data(), n * 3, PX_PIXEL_UNPACKED);
    for (int64_t i = 0; i < n; ++i) {
        palette->Data()[i].red = bytes[i * 3];
        palette->Data()[i].green = bytes[i * 3 + 1];
        palette->Data()[i].blue = bytes[i * 3 + 2];
    }
}

PXIPContrastOptions::PXIPContrastOptions(PXDIB* dib, int32_t colorspace, const std::vector<int64_t>* channels,
                                         int64_t depth, const PXIPArea* area)
    : PXIPCSOptions(dib, colorspace, channels, depth), PXIPRect(dib, area) {}

PXIPContrastOptions::~PXIPContrastOptions() = default;

// Takes each row of the rectangle in its working form, lets process_row change it in place and
// puts it back. Derived classes supply only process_row.
void PXIPContrastOptions::run(bool polled) {
    PXDIB* d = dib;
    if (!d || PXIPRect::width <= 0 || PXIPRect::height <= 0) return;
    const PXIPProgress progress(kContrastModule, 221);
    // The copy of the rectangle costs memory and time, so it is made only when progress is active
    // and a stop can come.
    polled = polled && progress.active();
    std::unique_ptr<kept_rows> before;
    if (polled) before = std::make_unique<kept_rows>(d, left, top, PXIPRect::width, PXIPRect::height);
    try {
        for (int64_t y = top; y <= bottom; ++y) {
            uint8_t* span = row_get(y, left, PXIPRect::width);
            process_row(span, PXIPRect::width);
            row_put(y, left, PXIPRect::width, span);
            d->RowFlush(y);
            // Comes after the row is written, so a stop raised here finds changed rows, and the
            // copy below undoes them.
            if (polled) progress.tick(bottom - y, PXIPRect::height);
        }
        d->Flush();
    } catch (...) {
        // Puts the old rows back before the error travels on, so a stopped run leaves the image as
        // it was.
        if (before) before->restore();
        throw;
    }
}

// Exchanges the first and third samples of each pixel and leaves any others alone. With two-byte
// samples, bytes 0 and 1 change places with 4 and 5. The pixel must have at least three samples,
// and t allows samples of up to 4 bytes.
void PXIPContrastSwapOptionsRGB::process_row(uint8_t* span, int64_t count) {
    const int64_t size = working_sample_size;
    const int64_t pixel = working_pixel_size;
    for (int64_t i = 0; i < count; ++i) {
        uint8_t* p = span + i * pixel;
        uint8_t t[4];
        std::memcpy(t, p, static_cast<std::size_t>(size));
        std::memcpy(p, p + 2 * size, static_cast<std::size_t>(size));
        std::memcpy(p + 2 * size, t, static_cast<std::size_t>(size));
    }
}

PXDIB* ORb_IP_swap_red_blue_std(const PXIPOperation&, PXIPWork& work) {
    PXDIB* dib = work.dib;
    PXPalette* palette = dib->PaletteGet();
    // With a palette only the entries are swapped; the samples are indices and must not be
    // exchanged.
    if (palette && palette->Count() > 0) {
        ORb_IP_palette_route(dib, work, [](PXIPWork& row) {
            PXIPContrastSwapOptionsRGB(row.dib, row.colorspace, &row.channels, 0, &row.area).run();
        });
        return nullptr;
    }
    PXIPContrastSwapOptionsRGB swap(dib, work.colorspace, &work.channels, 0, &work.area);
    swap.run();
    return nullptr;
}

int32_t iPX_IP_swap_red_blue(HIORRA image) {
    PXIPCall call;
    call.image = image;
    return iPX_IP_run(operation("PX_IP_swap_red_blue"), call);
}

// ---- grey conversion ----

PXDIB* ORb_IP_convert_to_gray_std(const PXIPOperation&, PXIPWork& work) {
    // The converter works on the whole image handle rather than on work.dib, so the area plays no
    // part here.
    std::unique_ptr<PXColorSpaceConverter> engine(
        PXColorSpaceConverter_new_from_image(work.image, PXColorSpace(PX_CS_GY), nullptr, 0, nullptr));
    engine->ApplyToImage(work.image);
    return nullptr;
}

int32_t iPX_IP_convert_to_gray(HIORRA image) {
    PXIPCall call;
    call.image = image;
    return iPX_IP_run(operation("PX_IP_convert_to_gray"), call);
}

// ---- promotion ----

int32_t iPX_IP_color_promote(HIORRA image, int32_t type) {
    PXPage* page = page_of(image);
    if (!page) {
        KR_err_record_set(PX_IP_MODULE_ENTRY, 1997, -3060, 0, 0, 0, "Invalid image handle specified.");
        return KR_error_check();
    }
    return ORb_IP_recorded([&] {
        // A vector page is left alone, and no error is raised for it.
        if (iPX_image_is_vector(image)) return;
        const PXDIB* dib = page->DIBGetConst();
        if (!dib || dib->IsEmpty()) PX_raise_error(-1005, nullptr, 0, 0, PX_IP_MODULE_DISPATCH, 222);
        // CMYK at 8 bits is the form for type values other than 1, 2 and 3.
        int64_t n = 4, d = 8;
        int32_t id = PX_CS_CMYK;
        if (type == 1)
            n = 1, d = 4, id = PX_CS_INDEXED;
        else if (type == 2)
            n = 1, d = 8, id = PX_CS_INDEXED;
        else if (type == 3)
            n = 3, d = 8, id = PX_CS_RGB;
        const PXColorSpace& old = dib->ColorSpaceGet();
        // Only the model changes; the flags above the low byte pass to the target, so RGB with
        // alpha becomes CMYK with alpha.
        const int32_t target = id | (old.value() & ~0xFF);
        // Alpha and extra channels keep their own depths, found by their role in the source.
        const int64_t colours = old.ColorChannelCount();
        const int64_t alpha = old.AlphaCount();
        const int64_t extra = std::max<int64_t>(0, dib->ChannelCount() - alpha - colours);
        std::vector<int64_t> depths(static_cast<std::size_t>(n), d);
        // Carried channels start right after the source's colour channels. For RGB at 8 bits with
        // a 16-bit alpha and type 2, the list is {8} plus the depth at index 3, giving {8, 16}.
        for (int64_t i = 0; i < alpha + extra && colours + i < dib->ChannelCount(); ++i)
            depths.push_back(dib->DepthsGet()[colours + i]);
        PXColorSpaceConverter* engine = nullptr;
        if (iPX_colorspace_conversion_create_from_image(image, target, depths.data(),
                                                        static_cast<int64_t>(depths.size()), nullptr, &engine) != 0 ||
            !engine)
            return;
        // The status is kept in a variable so that the engine is destroyed whether or not the
        // conversion worked.
        const int32_t applied = iPX_colorspace_conversion_apply_to_image(engine, image);
        iPX_colorspace_conversion_destroy(engine);
        // Listeners are told only after a successful conversion. The cast through 32 bits keeps a
        // negative type from filling the upper half of the value: -1 is sent as 0xFFFFFFFF.
        if (applied == 0) page->ChangeNotify(6, static_cast<uint64_t>(static_cast<uint32_t>(type)));
    });
}

int32_t ORb_IP_color_promote_to_16g_ex(HIORRA image, uint32_t bits, void* /*reserved*/, int32_t shift) {
    PXPage* page = page_of(image);
    const PXDIB* dib = page && !page->IsVector() ? page->DIBGetConst() : nullptr;
    int32_t grey = 0;
    // The null test has to come first, as the others read the DIB. Accepted are grey images of the
    // standard kind with 8-bit storage.
    if (!dib || dib->IsEmpty() || dib->KindGet() != PX_DIB_KIND_STD || dib->StorageBitsGet() != 8 ||
        iPX_image_is_gray(image, &grey) != 0 || !grey) {
        KR_err_record_set(kPromoteModule, 1431, -3360, 0, 0, 0, nullptr);
        return -3360;
    }
    // Bits are held to 9 to 16 rather than refused.
    if (bits < 9) bits = 9;
    if (bits > 16) bits = 16;
    // Any nonzero shift moves the 8-bit value to the top of the new depth: at 12 bits s is 4 and
    // 255 becomes 4080. With shift 0 the numbers stay and only the depth grows.
    const int32_t s = shift != 0 ? static_cast<int32_t>(bits) - 8 : 0;
    return ORb_IP_recorded([&] {
        const int64_t w = dib->WidthGet(), h = dib->HeightGet(), channels = dib->ChannelCount();
        std::unique_ptr<PXDIB> made(
            DIB_object_create(w, h, PXColorSpace(PX_CS_GY), PXChannelDepths(1, static_cast<int64_t>(bits))));
        made->RasterAlloc();
        made->ResolutionRecordSet(dib->ResolutionRecordGet());
        PXDIB* source = page->DIBGet();
        std::vector<uint8_t> in(static_cast<std::size_t>(w * channels));
        std::vector<uint16_t> out(static_cast<std::size_t>(w));
        const PXIPProgress progress(kPromoteModule, 1494);
        for (int64_t y = 0; y < h; ++y) {
            source->RowSegmentGet(0, y, w, in.data(), w * channels, PX_PIXEL_UNPACKED);
            // Takes the first sample of each pixel. At 16 bits white comes out as 255 << 8 =
            // 65280.
            for (int64_t x = 0; x < w; ++x) out[x] = static_cast<uint16_t>(in[x * channels] << s);
            made->RowSegmentSet(0, y, w, out.data(), w * 2, PX_PIXEL_UNPACKED);
            // A stop leaves the original DIB: nothing half converted is installed.
            progress.tick(h - y - 1, h, h - y - 1, h);
        }
        made->Flush();
        // The page takes over the new DIB, so dib and source must not be used after this.
        page->DIBReplace(made.release());
    });
}

int32_t ORb_IP_color_promote_to_16g(HIORRA image, int32_t bits) {
    // A negative number turns into a very large unsigned one and so ends at 16 bits.
    return ORb_IP_color_promote_to_16g_ex(image, static_cast<uint32_t>(bits), nullptr, 1);
}

// ---- reduction to two colours ----

ReductionContext::ReductionContext(PXDIB* dib, int64_t depth) : source(dib), target_depth(depth) {
    const PXColorSpace& cs = dib->ColorSpaceGet();
    const int32_t id = cs.id();
    const int32_t own_flags = cs.value() & ~0xFF;
    working = (id == PX_CS_RGB || id == PX_CS_GY || id == PX_CS_INDEXED) ? cs.value() : (PX_CS_RGB | own_flags);
    flags = working & ~0xFF;
    // An Indexed result cannot carry alpha.
    if (flags & (PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA))
        PX_raise_error(-401, "PXColorSpace identifier or combunation is invalid.", 0, 0, kDitherModule, 0);
    result_colorspace = PX_CS_INDEXED | flags;
    colour_channels = PXColorSpace::ColorChannelCountOf(working & 0xFF);
    extra_channels = std::max<int64_t>(0, dib->ChannelCount() - cs.ColorChannelCount());
    // One depth for the index and one for each extra channel, all at the target depth.
    result_depths.assign(static_cast<std::size_t>(1 + extra_channels), depth);
    // Marks single-channel 4-bit sources, whose samples are later stretched from 0 to 15 to the
    // full 0 to 255.
    four_bit = dib->ChannelCount() == 1 && dib->DepthsGet()[0] == 4;
    // The source's own form when its model is a working one (8-bit samples already), else RGB at 8.
    const bool own = working == cs.value();
    rows = std::make_unique<PXIPCSOptions>(dib, working, nullptr, own ? 0 : 8);
    stride = rows->working_channel_count;
    // Extra channels sit at the end of the working pixel: with a stride of 4 and one extra, it is
    // at 3.
    first_extra = stride - extra_channels;
}

// Makes an empty result of the source's size and resolution; the caller owns it. One-bit results
// without flags use the run-end form.
PXDIB* ReductionContext::result_create(const PXRGBQuad* entries, int64_t count) const {
    const int64_t w = source->WidthGet(), h = source->HeightGet();
    std::unique_ptr<PXDIB> made;
    if (target_depth == 1 && flags == 0)
        made = std::make_unique<PXDIBRunEnds>(w, h, PXColorSpace(PX_CS_INDEXED));
    else
        made.reset(
            DIB_object_create(w, h, PXColorSpace(result_colorspace),
                              PXChannelDepths(result_depths.data(), static_cast<int64_t>(result_depths.size()))));
    made->RasterAlloc();
    // One-bit results get black and white whatever entries are passed, so a set bit means white.
    if (target_depth == 1) {
        const PXRGBQuad bw[2] = {{0, 0, 0, 0}, {255, 255, 255, 0}};
        std::unique_ptr<PXPalette> p(PXPalette::PXPalette_from_entries(bw, 2));
        made->PaletteSet(p.get());
    } else if (entries && count > 0) {
        std::unique_ptr<PXPalette> p(PXPalette::PXPalette_from_entries(entries, count));
        made->PaletteSet(p.get());
    }
    made->ResolutionRecordSet(source->ResolutionRecordGet());
    return made.release();
}

// Gives the colour of pixel x as 8-bit red, green and blue from a working row, whatever the model.
void ReductionContext::rgb(const uint8_t* row, int64_t x, int32_t* r, int32_t* g, int32_t* b) const {
    const uint8_t* p = row + x * stride;
    const int32_t id = working & 0xFF;
    if (id == PX_CS_RGB) {
        *r = p[0], *g = p[1], *b = p[2];
    } else if (id == PX_CS_INDEXED) {
        const PXPalette* palette = source->PaletteGet();
        // An index past the end of the palette, or a missing palette, reads as a grey level.
        if (palette && p[0] < palette->Count()) {
            const PXRGBQuad& q = palette->Data()[p[0]];
            *r = q.red, *g = q.green, *b = q.blue;
        } else {
            const int32_t v = four_bit ? p[0] * 17 : p[0];
            *r = *g = *b = v;
        }
    } else {
        // 17 is 255 / 15, so the 4-bit values 0, 5 and 15 become 0, 85 and 255.
        const int32_t v = four_bit ? p[0] * 17 : p[0];
        *r = *g = *b = v;
    }
}

void ReductionContext::extras(const uint8_t* row, int64_t x, uint8_t* out) const {
    const uint8_t* p = row + x * stride + first_extra;
    for (int64_t e = 0; e < extra_channels; ++e) {
        // For one bit, anything but 0 counts as set; for four bits the low half is kept, so 0x1F
        // becomes 0x0F.
        if (target_depth == 1)
            out[e] = p[e] != 0 ? 1 : 0;
        else if (target_depth == 4)
            out[e] = p[e] & 0x0F;
        else
            out[e] = p[e];
    }
}

// Refuses what the reduction cannot take before any work is done: depths other than 8 on all
// channels or a single 4-bit channel, and unknown modes.
void ORb_IP_color_reduce_to_bitonal_check(const PXIPWork& work) {
    const PXDIB* dib = work.dib;
    bool eight = true;
    for (int64_t c = 0; c < dib->ChannelCount(); ++c) eight = eight && dib->DepthsGet()[c] == 8;
    if (!eight && !(dib->ChannelCount() == 1 && dib->DepthsGet()[0] == 4))
        PX_raise_error(-2413, nullptr, 0, 0, PX_IP_MODULE_DISPATCH, 962);
    const auto* a = static_cast<const PXIPBitonalArgs*>(work.call->args);
    if (a->mode < 0 || a->mode > 2) PX_raise_error(-401, nullptr, a->mode, 0, PX_IP_MODULE_DISPATCH, 962);
    // Weights that are all 0 would make the weighted mean of mode 2 divide by zero.
    if (a->mode == 2 && a->red == 0 && a->green == 0 && a->blue == 0)
        PX_raise_error(-401, nullptr, 0, 0, PX_IP_MODULE_DISPATCH, 962);
}

PXDIB* ORb_IP_color_reduce_to_bitonal_std(const PXIPOperation&, PXIPWork& work) {
    const auto& a = *static_cast<const PXIPBitonalArgs*>(work.call->args);
    ReductionContext ctx(work.dib, 1);
    std::unique_ptr<PXDIB> result(ctx.result_create());
    const int64_t w = work.dib->WidthGet(), h = work.dib->HeightGet();
    const int64_t outs = ctx.result_samples();
    std::vector<uint8_t> out(static_cast<std::size_t>(w * outs));
    // Summed in 64 bits, since three 32-bit weights can exceed 32 bits together.
    const uint64_t weights = uint64_t{a.red} + a.green + a.blue;
    const auto bit = [&](int32_t r, int32_t g, int32_t b) -> uint8_t {
        uint32_t v;
        if (a.mode == 0)
            v = static_cast<uint32_t>(ORb_IP_luminance(r, g, b));
        else if (a.mode == 1)
            v = static_cast<uint32_t>((r + g + b) / 3);
        else
            v = static_cast<uint32_t>(((uint64_t{a.red} * r + uint64_t{a.green} * g + uint64_t{a.blue} * b) / weights) &
                                      0xFF);
        // The threshold itself counts as white. In mode 2 with weights 1, 2, 1 the colour (100,
        // 200, 50) gives 550 / 4 = 137: threshold 137 yields 1, 138 yields 0.
        return v >= a.threshold ? 1 : 0;
    };
    // One-sample sources (grey and palette) take their bit from a table of the 256 sample values.
    const bool one_sample = ctx.colour_channels == 1;
    uint8_t table[256] = {};
    if (one_sample) {
        for (int32_t sample = 0; sample < 256; ++sample) {
            // A whole pixel of the row's stride, so that ctx.rgb can read it like a row; only
            // sample 0 takes part in the colour.
            std::vector<uint8_t> pixel(static_cast<std::size_t>(ctx.stride), 0);
            pixel[0] = static_cast<uint8_t>(sample);
            int32_t r, g, b;
            ctx.rgb(pixel.data(), 0, &r, &g, &b);
            table[sample] = bit(r, g, b);
        }
    }
    const PXIPProgress progress(kDitherModule, 0);
    // Runs from the last row up, so y is also the number of rows still to do, as progress wants
    // it.
    for (int64_t y = h - 1; y >= 0; --y) {
        const uint8_t* row = ctx.rows->row_get(y, 0, w);
        for (int64_t x = 0; x < w; ++x) {
            uint8_t* o = out.data() + x * outs;
            if (one_sample) {
                o[0] = table[row[x * ctx.stride]];
            } else {
                const uint8_t* p = row + x * ctx.stride;
                o[0] = bit(p[0], p[1], p[2]);
            }
            // Extras follow the index sample, which is why the output step is result_samples
            // rather than 1.
            ctx.extras(row, x, o + 1);
        }
        result->RowSegmentSet(0, y, w, out.data(), w * outs, PX_PIXEL_UNPACKED);
        progress.tick(y, h, y, h);
    }
    // The source was only read, so an error before this point frees the new image and leaves the
    // page as it was.
    return result.release();
}

int32_t iPX_IP_color_reduce_to_bitonal(HIORRA image, int32_t mode, uint32_t threshold, uint32_t red, uint32_t green,
                                       uint32_t blue) {
    // The check and the worker both cast work.call->args back to this type without a test, so the
    // struct and both casts must change together.
    PXIPBitonalArgs args{mode, threshold, red, green, blue};
    PXIPCall call;
    call.image = image;
    call.args = &args;
    return iPX_IP_run(operation("PX_IP_color_reduce_to_bitonal"), call);
}
