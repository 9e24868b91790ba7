/*
 * Converts rows and whole images between colour models through PXColorSpaceConverter, whose
 * constructor fixes everything in advance: channel depths, working depths, row accessors and the
 * stages for alpha, colour and extra channels. Converting a row then means attaching it to the
 * source accessor, unpacking it to a work buffer, running the stages over the shared buffers and
 * packing the result. The exported routines wrap building, using and deleting such an engine in
 * colour_guarded. The display routines at the end build an engine to 8-bit RGB that blends over a
 * background, and hand out rows with red and blue swapped.
 */
#include "colorspace_engine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "colour_guard.h"
#include "icc_converter.h"
#include "icc_manager.h"
#include "model/gray_window.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_dib_runends.h"
#include "model/px_extra_channels.h"
#include "model/px_page.h"
#include "model/px_palette.h"
#include "model/px_pixel.h"
#include "model/px_raster_accessor.h"
#include "model/raster_pack.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"
#include "runtime/settings.h"

namespace {

const PXConversionOptions kNoOptions{};
// Smallest image, in pixels, that takes the device-link path in ConvertDIB: 262,144, so a 512 by
// 512 image just qualifies and a 512 by 511 one does not.
constexpr int64_t kLinkedPixels = int64_t{1} << 18;

int64_t colour_count(int32_t value) { return PXColorSpace::ColorChannelCountOf(value); }
// Either alpha flag, or both together, stands for a single channel. Together with the colour count
// this gives the index at which extra channels start, which the rest of the file relies on.
int64_t alpha_count(int32_t value) { return (value & (PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA)) ? 1 : 0; }
bool has_extra(int32_t value) { return (value & PX_CS_FLAG_EXTRA) != 0; }

// The largest of the first n depths (0 without any).
int64_t max_of(const int64_t* depths, int64_t count, int64_t n) {
    int64_t m = 0;
    // Bounding by count lets callers ask for the leading channels of a structure that has fewer
    // than its colour model calls for.
    for (int64_t i = 0; i < std::min(n, count); ++i) m = std::max(m, depths[i]);
    return m;
}

// First carried source extra channel and how many are carried.
void carried_extras(int32_t source, int64_t count, int32_t destination, const PXConversionOptions& o, int64_t* first,
                    int64_t* n) {
    // Extras follow the colour and alpha channels. With 7 source channels, 3 of them colour and 1
    // alpha, 3 are available; a range starting at 1 and asking for 5 is cut to min(5, 3 - 1) = 2.
    // A start beyond the end makes the difference negative, and the clamp turns that into none
    // carried.
    const int64_t lead = colour_count(source) + alpha_count(source);
    const int64_t available = std::max<int64_t>(count - lead, 0);
    *first = 0;
    *n = 0;
    if (!has_extra(destination)) return;
    if (o.extra_range) {
        *first = std::max<int64_t>(o.extra_first, 0);
        *n = std::clamp<int64_t>(std::min(o.extra_count, available - *first), 0, available);
    } else {
        *n = available;
    }
}

// Being noreturn, this lets callers use the page or image pointer straight after the check without
// another branch.
[[noreturn]] void not_raster() {
    PX_RAISE(-401, "Colorspace conversion could not be applied to NULL or non-raster images.", 0, 0);
}
[[noreturn]] void bad_engine() { PX_RAISE(-401, "Invalid conversion engine handle specified.", 0, 0); }

}  // namespace

bool PX_conversion_applicable(int32_t source, const int64_t* depths, int64_t count, int32_t destination,
                              const PXConversionOptions& o) {
    // Raw mode ignores the colour models and compares channel counts alone. Five channels going to
    // a three-colour destination pass only if it has the extra flag, which absorbs the surplus
    // two.
    if (o.raw) {
        const int64_t c = colour_count(destination) + alpha_count(destination);
        return c == count || (has_extra(destination) && c < count);
    }
    // Extra channels can be dropped but not made up, so a destination that wants them needs a
    // source that has them.
    if (has_extra(destination) && !has_extra(source)) return false;
    // An indexed result needs a source with at most one colour channel of no more than 8 bits; a
    // three-colour source is refused. The count test has to precede the read of depths[0].
    if ((destination & 0xFF) == PX_CS_INDEXED) return colour_count(source) <= 1 && count > 0 && depths[0] <= 8;
    return true;
}

// An empty vector is the signal for "not applicable", and both callers test for it. Otherwise the
// colour and alpha channels share one depth, the largest among the source's leading channels: 5,
// 6, 5 becomes 6, 6, 6 for a three-colour result.
std::vector<int64_t> PX_conversion_result_depths(int32_t source, const int64_t* depths, int64_t count,
                                                 int32_t destination, const PXConversionOptions& o) {
    if (!PX_conversion_applicable(source, depths, count, destination, o)) return {};
    if (o.raw) return std::vector<int64_t>(depths, depths + count);
    int64_t d = max_of(depths, count, colour_count(source) + alpha_count(source));
    // Leaving the indexed model means the samples stop being palette indexes, so the index depth
    // says nothing about the colours: a 1-bit indexed source gives 8-bit channels.
    if ((source & 0xFF) == PX_CS_INDEXED && (destination & 0xFF) != PX_CS_INDEXED) d = 8;
    if (d == 0) d = 8;
    std::vector<int64_t> out(static_cast<std::size_t>(colour_count(destination) + alpha_count(destination)), d);
    int64_t first = 0, n = 0;
    carried_extras(source, count, destination, o, &first, &n);
    const int64_t lead = colour_count(source) + alpha_count(source);
    // Carried extras keep their own depths instead of the shared one. The index stays below count
    // because carried_extras limits first + n to the number available whenever n is above zero.
    for (int64_t i = 0; i < n; ++i) out.push_back(depths[lead + first + i]);
    return out;
}

// Builds the complete pipeline or raises; no later call changes its structure. The numbered steps
// depend on their order, since the converter chosen in step 5 may change the working depths from
// which the accessors and the alpha stage are made.
PXColorSpaceConverter::PXColorSpaceConverter(const PXColorSpace& source, const PXColorSpaceAttribs& source_attribs,
                                             const PXChannelDepths& source_depths, const PXColorSpace& destination,
                                             const int64_t* destination_depths, int64_t destination_count,
                                             const PXConversionOptions* options, int32_t integer_mode,
                                             const PXMedLinearGrayLUT* window,
                                             const PXExtraChannelInfoArray* descriptors, PXColorConverter* adopted)
    : source_(source), source_attribs_(source_attribs), source_depths_(source_depths), destination_(destination) {
    // Takes ownership before the first check that can raise, so the adopted converter is deleted
    // on failure, and also when raw mode or a custom converter leaves it unused.
    std::unique_ptr<PXColorConverter> adopted_holder(adopted);
    if (options) options_ = *options;
    const int32_t sv = source.value(), dv = destination.value();
    const int64_t sn = source_depths.Count();
    if (sn <= 0) PX_RAISE(-401, "Source channels have invalid structure.", 0, 0);
    const int64_t* sd = source_depths.Data();

    // 1, 2: the destination structure.
    std::vector<int64_t> dd = destination_depths
                                  ? std::vector<int64_t>(destination_depths, destination_depths + destination_count)
                                  : PX_conversion_result_depths(sv, sd, sn, dv, options_);
    // Reached by an inapplicable pair of colour spaces and also by a caller's own depth list of
    // length zero. A list given by the caller is not put through PX_conversion_applicable, so its
    // layout has to fit the destination already.
    if (dd.empty())
        PX_RAISE(-401, "Couldn't build result colorspace attributes due to incompatible colorspaces specified.", sv,
                 dv);
    if (destination.id() == PX_CS_INDEXED && dd[0] > 8)
        PX_RAISE(-1005, "Result channel bit depth is invalid for result indexed colorspace.", dd[0], 0);
    destination_depths_ = PXChannelDepths(dd.data(), static_cast<int64_t>(dd.size()));

    // 3: raw copies channels one to one.
    if (options_.raw) {
        if (static_cast<int64_t>(dd.size()) != sn)
            PX_RAISE(-401, "Raw conversion assumes equal channels quantity.", 0, 0);
        // The early return leaves the converter, alpha stage and copier unbuilt. ApplyToRaster
        // tests raw_ before anything else touches them, since ConvertRow uses converter_ and
        // copier_ without a null check.
        raw_ = true;
        // The source accessor is given the destination depths as its working form, so the values
        // it reads can be handed to the destination accessor as they are.
        source_accessor_.reset(source_depths_.NormalizingAccessorCreate(destination_depths_));
        destination_accessor_.reset(destination_depths_.SimpleAccessorCreate());
        if (!source_accessor_ || !destination_accessor_) PX_RAISE(-1000, nullptr, 0, 0);
        return;
    }

    // 4: working depths.
    const int64_t s_lead = colour_count(sv) + alpha_count(sv);
    const int64_t d_lead = colour_count(dv) + alpha_count(dv);
    // g is the working depth on the source side and m the one on the destination side. For direct
    // colour both take the larger of the two structures, so 8-bit RGB to 16-bit gray works at 16
    // on both sides. An indexed source keeps its index depth: 4-bit indexed to RGB gives g = 4 and
    // m = 8, while indexed to indexed gives 4 and 4.
    int64_t g = max_of(sd, sn, s_lead);
    const int64_t l = max_of(dd.data(), static_cast<int64_t>(dd.size()), d_lead);
    int64_t m = 0;
    if (source.id() == PX_CS_INDEXED) {
        m = destination.id() == PX_CS_INDEXED ? g : 8;
    } else {
        g = m = std::max(g, l);
    }
    // Covers a source without any leading channel depth, such as one holding extras alone: both
    // sides then use the destination's depth, but at least 8.
    if (g == 0) g = m = std::max<int64_t>(l, 8);
    if (m == 0) m = g;

    // 5: the colour converter.
    if (options_.custom_converter) {
        converter_ = options_.custom_converter;
    } else if (adopted_holder) {
        owned_converter_ = std::move(adopted_holder);
        converter_ = owned_converter_.get();
    } else if (!options_.icc_off) {
        owned_converter_.reset(PXICCConverter_create_for_ids(source.id(), destination.id()));
        converter_ = owned_converter_.get();
    }
    // A converter that reports a depth above zero overrides the computed one. With g = m = 16 and
    // reported depths of 8 and 0, the pair becomes 8 and 16, and DepthCheck sees that final pair.
    // This has to happen before the accessors are created from g and m.
    if (auto* custom = dynamic_cast<PXCustomColorConverter*>(converter_)) {
        if (custom->SourceDepthGet() > 0) g = custom->SourceDepthGet();
        if (custom->DestinationDepthGet() > 0) m = custom->DestinationDepthGet();
        custom->DepthCheck(g, m);
    }

    // 6, 7: working structures and accessors.
    std::vector<int64_t> sw(sd, sd + sn);
    // Only colour and alpha channels move to the common working depth; extras stay at their stored
    // depth because no colour arithmetic is done on them.
    for (int64_t i = 0; i < std::min(s_lead, sn); ++i) sw[i] = g;
    const PXChannelDepths source_working(sw.data(), sn);
    int64_t first = 0, carried = 0;
    carried_extras(sv, sn, dv, options_, &first, &carried);
    std::vector<int64_t> dw = dd;
    for (int64_t i = 0; i < std::min<int64_t>(d_lead, static_cast<int64_t>(dw.size())); ++i) dw[i] = m;
    // A carried extra works at the depth of the source channel it comes from, so the copier can
    // move it unscaled and the destination accessor makes the change of depth. A 16-bit extra
    // bound for an 8-bit slot is 16 bits wide in both work buffers. The extra bounds are needed
    // because a caller's depth list may have fewer slots than there are channels to carry.
    for (int64_t i = 0; i < carried && d_lead + i < static_cast<int64_t>(dw.size()) && s_lead + first + i < sn; ++i)
        dw[d_lead + i] = sw[s_lead + first + i];
    const PXChannelDepths destination_working(dw.data(), static_cast<int64_t>(dw.size()));
    // With a gray window, its accessor takes the place of the normalizing one, so the samples are
    // already windowed when the stages see them.
    source_accessor_.reset(window ? window->AccessorCreate(source_depths_, source_working)
                                  : source_depths_.NormalizingAccessorCreate(source_working));
    destination_accessor_.reset(destination_depths_.NormalizingAccessorCreate(destination_working));
    if (!source_accessor_ || !destination_accessor_) PX_RAISE(-1000, nullptr, 0, 0);

    // 8: the extra-channel copier.
    const int64_t t = has_extra(sv) ? s_lead + first : -1;
    const int64_t dest_index = has_extra(dv) ? d_lead : -1;
    // Limits the copy to the slots the destination really has after its colour and alpha channels:
    // with 5 destination channels, 4 of them leading, 3 carried extras are cut to 1.
    const int64_t n = std::clamp<int64_t>(carried, 0, std::max<int64_t>(static_cast<int64_t>(dd.size()) - d_lead, 0));
    copier_.reset(new PXExtraChannelCopier(t, dest_index, n));

    // 9: the built-in converter.
    if (!converter_) {
        // The built-in converter is the last resort, and integer_mode reaches no other kind: for a
        // custom, adopted or profile converter the argument has no effect.
        owned_converter_.reset(PXColorSpace::ConverterCreate(source_, source_attribs_, destination_, m));
        converter_ = owned_converter_.get();
        if (!converter_) PX_RAISE(-1005, nullptr, sv, dv);
        if (integer_mode) converter_->IntegerModeSet(1);
    }

    // 10: the alpha stage.
    if (PXColorSpace::SpotBlendNeeded(source_, destination_, descriptors != nullptr)) {
        alpha_.reset(new PXSpotChannelsBlender(source_, g, nullptr, descriptors, descriptors->Count()));
    } else {
        alpha_.reset(PXColorSpace::AlphaConverterCreate(source_, destination_, g,
                                                        PXAlphaBlendOptions{options_.blend, options_.background}));
    }

    // 11: colour samples only, stored at the profile transform's own depths.
    auto* icc = dynamic_cast<PXICCConverter*>(converter_);
    const auto plain = [](const PXChannelDepths& depths, int64_t channels, int64_t depth) {
        // Accepts a structure whose channels are all 8 bits or all 16 bits, in the exact number
        // the transform expects. Mixed depths such as 8, 8, 16 fail, and so do run-ends rows,
        // which do not hold one sample per pixel.
        if (depths.IsRunEnds() || depths.Count() != channels || (depth != 8 && depth != 16)) return false;
        for (int64_t i = 0; i < channels; ++i)
            if (depths[i] != depth) return false;
        return true;
    };
    // ConvertStoredRow works on stored rows and skips accessors, alpha stage and copier, so
    // anything those would contribute rules it out: a window, alpha, extras or a change of depth.
    // The StorageBits tests also refuse samples kept in wider storage than their depth.
    if (icc && !window && s_lead == colour_count(sv) && d_lead == colour_count(dv) && !has_extra(sv) &&
        !has_extra(dv) && plain(source_depths_, icc->SourceChannelsGet(), icc->SourceDepthGet()) &&
        plain(destination_depths_, icc->DestinationChannelsGet(), icc->DestinationDepthGet()) &&
        source_depths_.StorageBits() == icc->SourceDepthGet() &&
        destination_depths_.StorageBits() == icc->DestinationDepthGet())
        stored_ = icc;
}

PXColorSpaceConverter::~PXColorSpaceConverter() = default;

// Expects ApplyToRaster to have attached both accessors and set row_pixels_. The stages share the
// two work buffers, so what an earlier one writes is seen by those after it; moving the alpha
// stage behind the colour converter would feed it different data.
void PXColorSpaceConverter::ConvertRow() {
    source_accessor_->UnpackRow();
    // One stage asking for clamping is enough to switch it on for the whole row. It must be set
    // before PackRow, which writes the samples out.
    const int32_t clamp = (alpha_ && alpha_->ClampGet()) || converter_->ClampGet() || copier_->ClampGet();
    destination_accessor_->ClampSet(clamp);
    auto* s = reinterpret_cast<uint32_t*>(source_accessor_->WorkBuffer());
    auto* d = reinterpret_cast<uint32_t*>(destination_accessor_->WorkBuffer());
    const int64_t ss = source_accessor_->SampleCount(), ds = destination_accessor_->SampleCount();
    const int64_t pixels = row_pixels_;
    if (alpha_) alpha_->ConvertMany(s, ss, d, ds, pixels);
    converter_->ConvertMany(s, ss, d, ds, pixels);
    copier_->ConvertMany(s, ss, d, ds, pixels);
    destination_accessor_->PackRow();
}

// count is in pixels. A null pointer or a count of zero or less returns quietly, with nothing
// written and no error. The attached rows and row_pixels_ live in the engine, so two threads must
// not use one engine at the same time.
void PXColorSpaceConverter::ApplyToRaster(const void* source, void* destination, int64_t count) {
    if (!source || !destination || count <= 0) return;
    source_accessor_->Attach(const_cast<void*>(source), count);
    destination_accessor_->Attach(destination, count);
    if (raw_) {
        for (int64_t i = 0; i < count; ++i) destination_accessor_->WriteValues(source_accessor_->ReadNext());
    } else {
        row_pixels_ = count;
        ConvertRow();
    }
    destination_accessor_->FinishRow();
}

// Returns a new image that the caller owns. The result stays in a unique_ptr until the end, so a
// raise part-way, including a cancelled run, frees it.
PXDIB* PXColorSpaceConverter::ConvertDIB(PXDIB* dib) {
    if (!dib || dib->IsEmpty()) not_raster();
    const int64_t w = dib->WidthGet(), h = dib->HeightGet();
    std::unique_ptr<PXDIB> result(DIB_object_create(w, h, destination_, destination_depths_));
    result->RasterAlloc();
    PXDIB::AttributesCopy(result.get(), dib);
    settings_status_fn status = nullptr;
    void* user = nullptr;
    ORr_status_callback_get(&status, &user);
    auto* runends = dynamic_cast<PXDIBRunEnds*>(result.get());
    // Run-ends rows vary in length, so such a row is first assembled in this buffer and a
    // duplicate of it is handed to the result. The buffer is reused for the next row, which is why
    // it cannot be given away itself.
    void* assembled = runends ? destination_depths_.RowBufferAlloc(w) : nullptr;
    // Returns the row buffer on every way out, including exceptions raised inside the loop.
    struct buffer_guard {
        const PXChannelDepths& depths;
        void* data;
        ~buffer_guard() { depths.RowBufferFree(data); }
    } guard{destination_depths_, assembled};
    // A profile transform's device link costs about as much to build as converting 140,000
    // pixels the exact way: smaller images keep the exact path.
    const bool linked = stored_ && !runends && w * h >= kLinkedPixels;
    for (int64_t y = 0; y < h; ++y) {
        void* row = runends ? assembled : result->RowPtrGetForWrite(y);
        // The fallback is decided row by row: if ConvertStoredRow declines, the same row goes
        // through the ordinary stages.
        if (!linked || !stored_->ConvertStoredRow(dib->RowPtrGet(y), row, w)) ApplyToRaster(dib->RowPtrGet(y), row, w);
        if (runends)
            runends->RowSet(y, runs_row_duplicate(static_cast<const int64_t*>(assembled)));
        else
            result->RowFlush(y);
        dib->RowFlush(y);
        // The callback runs after a row is done, with y from 0 to h - 1. A return of 0 cancels the
        // conversion with -2113.
        if (status && status(user, y, h) == 0) PX_RAISE(-2113, nullptr, y, h);
    }
    result->Flush();
    // A palette has meaning only for indexed samples, so other results drop any palette they hold.
    if (destination_.id() == PX_CS_INDEXED) {
        PXColorSpaceAttribs holder;
        ResultPaletteGet(&holder);
        if (holder.Palette()) result->PaletteSet(holder.Palette());
    } else {
        result->PaletteFree();
    }
    return result.release();
}

void PXColorSpaceConverter::ApplyToImage(HIORRA image) {
    PXPage* page = page_of(image);
    if (!page || page->IsVector() || !page->DIBGet()) not_raster();
    // The page gets its new image only once conversion has finished, so an error or a cancel
    // leaves the old one in place. The rows are read by this engine's source structure, so the
    // engine must have been built for the same layout as the image.
    PXDIB* converted = ConvertDIB(page->DIBGet());
    page->DIBReplace(converted);
    iPX_display_option_set(image, 2, nullptr);
}

// Leaves holder untouched unless the destination is indexed, so callers test Palette() for null.
// An indexed source that has a palette gets it reduced to the destination depth; in other cases a
// stock palette for that depth is made.
void PXColorSpaceConverter::ResultPaletteGet(PXColorSpaceAttribs* holder) const {
    if (!holder || destination_.id() != PX_CS_INDEXED) return;
    const int64_t d = destination_depths_[0];
    PXPalette* made = nullptr;
    if (source_.id() == PX_CS_INDEXED && source_attribs_.Palette())
        made = PXPalette_reduce(source_attribs_.Palette(), d);
    else
        made = PXPalette_new_for_depth(d);
    holder->AttribSet(made, true);
}

// Works from the image data alone: unlike the variant for a page, it applies no gray window and
// does not look up the page's own profile.
PXColorSpaceConverter* PXColorSpaceConverter_new_from_dib(const PXDIB* dib, const PXColorSpace& destination,
                                                          const int64_t* depths, int64_t count,
                                                          const PXConversionOptions* options) {
    if (!dib) PX_RAISE(-401, "Invalid dib information handle specified.", 0, 0);
    return new PXColorSpaceConverter(dib->ColorSpaceGet(), PXColorSpaceAttribs(dib), dib->DepthsGet(), destination,
                                     depths, count, options, 0, nullptr, dib->ExtraChannelsGet());
}

PXColorSpaceConverter* PXColorSpaceConverter_new_from_image(HIORRA image, const PXColorSpace& destination,
                                                            const int64_t* depths, int64_t count,
                                                            const PXConversionOptions* options) {
    PXPage* page = page_of(image);
    if (!page || page->IsVector() || !page->DIBGet()) not_raster();
    const PXDIB* dib = page->DIBGetConst();
    const PXConversionOptions& o = options ? *options : kNoOptions;
    std::unique_ptr<PXMedLinearGrayLUT> window;
    // The window is looked up just for single-channel 16-bit standard images, and not in raw mode,
    // whose branch in the constructor does not use one.
    if (!o.raw && dib->ChannelCount() == 1 && dib->DepthsGet()[0] == 16 && dib->KindGet() == PX_DIB_KIND_STD)
        window.reset(PXPage_MedLinearGrayAccessorCreate(image));
    // A page with its own profile converted to another model goes through that profile to the
    // working profile of the destination model.
    std::unique_ptr<PXColorConverter> profile_converter;
    // Raw mode, a custom converter and icc_off each rule out the profile route, as does staying
    // within the same model. If it yields nothing, the constructor chooses a converter itself.
    if (!o.raw && !o.custom_converter && !o.icc_off && dib->ColorSpaceGet().id() != destination.id() &&
        ORr_cpm_global_profiles_loaded()) {
        void* own = nullptr;
        PXPage::ColorProfileGet(page, &own, nullptr);
        CPH* global = nullptr;
        ORr_cpm_global_cph_get_for_colorspace(0, destination.id(), &global);
        const icc_profile* from = cph_profile(static_cast<CPH*>(own));
        const icc_profile* to = cph_profile(global);
        // The page's profile must describe the data: a CMYK image needs a CMYK profile, and any
        // other model is compared with "RGB ", whose trailing space belongs to the four-character
        // ICC signature. A gray profile therefore does not match here.
        if (from && to && from->colour_space == icc_sig_of(dib->ColorSpaceGet().id() == PX_CS_CMYK ? "CMYK" : "RGB "))
            profile_converter.reset(PXICCConverter_create(from, to));
    }
    return new PXColorSpaceConverter(dib->ColorSpaceGet(), PXColorSpaceAttribs(dib), dib->DepthsGet(), destination,
                                     depths, count, options, 0, window.get(), dib->ExtraChannelsGet(),
                                     profile_converter.release());
}

// ---- routines ----------------------------------------------------------------------------------------------

int32_t iPX_image_colorspace_convert(HIORRA image, int32_t colorspace, const PXConversionOptions* options) {
    return colour_guarded([&] {
        if (!iPX_image_is_raster(image)) not_raster();
        std::unique_ptr<PXColorSpaceConverter> engine(
            PXColorSpaceConverter_new_from_image(image, PXColorSpace(colorspace), nullptr, 0, options));
        engine->ApplyToImage(image);
    });
}

int32_t iPX_colorspace_conversion_is_applicable(int32_t source, const int64_t* depths, int64_t count,
                                                int32_t destination, const PXConversionOptions* options,
                                                int32_t* applicable) {
    return colour_guarded([&] {
        if (!depths || count <= 0) PX_RAISE(-401, "Source channels have invalid structure.", 0, 0);
        PXColorSpace s(source), d(destination);
        const bool ok = PX_conversion_applicable(source, depths, count, destination, options ? *options : kNoOptions);
        // An unsuitable pair is an ordinary answer of 0 here, not an error; bad source depths do
        // raise.
        if (applicable) *applicable = ok ? 1 : 0;
    });
}

int32_t iPX_colorspace_conversion_result_channels_build(int32_t source, const int64_t* depths, int64_t count,
                                                        int32_t destination, int64_t* out, int64_t* out_count,
                                                        const PXConversionOptions* options) {
    return colour_guarded([&] {
        if (!depths || count <= 0) PX_RAISE(-401, "Source channels have invalid structure.", 0, 0);
        PXColorSpace s(source), d(destination);
        const auto result =
            PX_conversion_result_depths(source, depths, count, destination, options ? *options : kNoOptions);
        if (result.empty())
            PX_RAISE(-401, "Conversion is not applicable for specified combination of source and result colorspaces.",
                     0, 0);
        // out_count is written but never read as a capacity, so out must already have room for the
        // colour, alpha and carried extra channels together.
        if (out && out_count) {
            std::copy(result.begin(), result.end(), out);
            *out_count = static_cast<int64_t>(result.size());
        }
    });
}

int32_t iPX_colorspace_conversion_create_using_extra(int32_t source, const PXRGBQuad* palette, const int64_t* depths,
                                                     int64_t count, int32_t destination,
                                                     const int64_t* destination_depths, int64_t destination_count,
                                                     const PXConversionOptions* options, int32_t integer_mode,
                                                     PXColorSpaceConverter** engine,
                                                     PXExtraChannelInfo* const* descriptors, int64_t descriptor_count) {
    return colour_guarded([&] {
        if (!depths || count <= 0) PX_RAISE(-401, "Source channels have invalid structure.", 0, 0);
        const PXColorSpace s(source), d(destination);
        PXColorSpaceAttribs attribs;
        if (palette) {
            // How many palette entries are read follows from the first channel's depth, so the
            // caller's array must be at least that long.
            const int64_t entries = palette_entries_for_depth(depths[0]);
            if (entries > 0) attribs.AttribSet(PXPalette::PXPalette_from_entries(palette, entries), true);
        }
        std::unique_ptr<PXExtraChannelInfoArray> described(
            descriptors && descriptor_count > 0 ? new PXExtraChannelInfoArray(descriptors, descriptor_count) : nullptr);
        std::unique_ptr<PXColorSpaceConverter> made(
            new PXColorSpaceConverter(s, attribs, PXChannelDepths(depths, count), d, destination_depths,
                                      destination_count, options, integer_mode, nullptr, described.get()));
        // With a null engine pointer the finished converter is deleted again, so such a call
        // merely checks that the arguments can be built.
        if (engine) *engine = made.release();
    });
}

int32_t iPX_colorspace_conversion_create(int32_t source, const PXRGBQuad* palette, const int64_t* depths, int64_t count,
                                         int32_t destination, const int64_t* destination_depths,
                                         int64_t destination_count, const PXConversionOptions* options,
                                         int32_t integer_mode, PXColorSpaceConverter** engine) {
    return iPX_colorspace_conversion_create_using_extra(source, palette, depths, count, destination, destination_depths,
                                                        destination_count, options, integer_mode, engine, nullptr, 0);
}

int32_t iPX_colorspace_conversion_create_from_image(HIORRA image, int32_t destination, const int64_t* depths,
                                                    int64_t count, const PXConversionOptions* options,
                                                    PXColorSpaceConverter** engine) {
    return colour_guarded([&] {
        std::unique_ptr<PXColorSpaceConverter> made(
            PXColorSpaceConverter_new_from_image(image, PXColorSpace(destination), depths, count, options));
        if (engine) *engine = made.release();
    });
}

int32_t iPX_colorspace_conversion_create_from_dib_info(const PXDIB* info, int32_t destination, const int64_t* depths,
                                                       int64_t count, const PXConversionOptions* options,
                                                       PXColorSpaceConverter** engine) {
    return colour_guarded([&] {
        std::unique_ptr<PXColorSpaceConverter> made(
            PXColorSpaceConverter_new_from_dib(info, PXColorSpace(destination), depths, count, options));
        if (engine) *engine = made.release();
    });
}

int32_t iPX_colorspace_conversion_destroy(PXColorSpaceConverter* engine) {
    return colour_guarded([&] { delete engine; });
}

int32_t iPX_colorspace_conversion_apply_to_raster(PXColorSpaceConverter* engine, const void* source, void* destination,
                                                  int64_t count) {
    return colour_guarded([&] {
        if (!engine) bad_engine();
        engine->ApplyToRaster(source, destination, count);
    });
}

int32_t iPX_colorspace_conversion_apply_to_image(PXColorSpaceConverter* engine, HIORRA image) {
    return colour_guarded([&] {
        if (!engine) bad_engine();
        if (!iPX_image_is_raster(image)) not_raster();
        engine->ApplyToImage(image);
    });
}

int32_t iPX_colorspace_conversion_result_palette_get(PXColorSpaceConverter* engine, PXRGBQuad* entries,
                                                     int64_t* count) {
    return colour_guarded([&] {
        if (!engine) bad_engine();
        PXColorSpaceAttribs holder;
        engine->ResultPaletteGet(&holder);
        // When there is no palette, or entries is null, count is left as it was, so the caller
        // should set it beforehand. The size cannot be asked for first: entries must have room for
        // the whole palette.
        if (!holder.Palette() || !entries) return;
        if (count) *count = holder.Palette()->Count();
        std::memcpy(entries, holder.Palette()->Data(),
                    static_cast<std::size_t>(holder.Palette()->Count()) * sizeof(PXRGBQuad));
    });
}

// ---- display conversion ----------------------------------------------------------------------------------

namespace {

// Makes the converter used for display. The background is first turned into the image's own colour
// model, because the alpha stage works on the source side, before conversion to RGB.
PXColorSpaceConverter* display_engine(HIORRA image, const uint8_t* background, PXCustomColorConverter* converter) {
    PXPage* page = page_of(image);
    if (!page || !page->DIBGet()) PX_RAISE(-3380, nullptr, 0, 0);
    const PXDIB* dib = page->DIBGetConst();
    const PXColorSpace& space = dib->ColorSpaceGet();
    // The background in the image's colour model, at its colour channels' depths.
    const uint8_t rgb[3] = {background ? background[2] : uint8_t{127}, background ? background[1] : uint8_t{127},
                            background ? background[0] : uint8_t{255}};
    const int64_t colours = std::max<int64_t>(space.ColorChannelCount(), 1);
    std::vector<int64_t> depths(static_cast<std::size_t>(colours));
    // Repeats the last channel's depth if the image has fewer channels than its model has colours.
    for (int64_t i = 0; i < colours; ++i) depths[i] = dib->DepthsGet()[std::min(i, dib->ChannelCount() - 1)];
    const int64_t eight[3] = {8, 8, 8};
    PXColorSpaceConverter to_model(PXColorSpace(PX_CS_RGB), PXColorSpaceAttribs(), PXChannelDepths(eight, 3),
                                   PXColorSpace(space.id()), depths.data(), colours, nullptr, 1, nullptr, nullptr);
    const int64_t bytes = (*std::max_element(depths.begin(), depths.end()) + 7) / 8;
    const int64_t storage = to_model.DestinationDepthsGet().StorageBits() / 8;
    std::vector<uint8_t> converted(static_cast<std::size_t>(colours * storage));
    to_model.ApplyToRaster(rgb, converted.data(), 1);
    auto pixel = std::make_unique<PXPixel>();
    // The pixel's sample size is the deepest channel rounded up to 8, 16 or 32 bits: a depth of 12
    // takes (12 + 7) / 8 = 2 bytes and so 16 bits.
    pixel->Init(colours, bytes <= 1 ? 8 : (bytes <= 2 ? 16 : 32));
    for (int64_t i = 0; i < colours; ++i) {
        int64_t v = 0;
        // Samples may be narrower than v, so v starts at zero and the copy fills its first bytes,
        // which are the low ones on a little-endian machine.
        std::memcpy(&v, converted.data() + i * storage, static_cast<std::size_t>(storage));
        pixel->ValueSet(i, v);
    }
    PXConversionOptions options{};
    options.blend = 1;
    options.background = pixel.get();
    options.custom_converter = converter;
    // Three 8-bit channels without alpha or extras: ORb_display_conversion_raster_get counts on
    // exactly 3 bytes per pixel.
    const int64_t target[3] = {8, 8, 8};
    return PXColorSpaceConverter_new_from_image(image, PXColorSpace(PX_CS_RGB), target, 3, &options);
}

}  // namespace

int32_t ORb_display_conversion_create(HIORRA image, const uint8_t* background, PXCustomColorConverter* converter,
                                      PXDisplayConversion* record) {
    return colour_guarded([&] {
        if (!record) PX_RAISE(-3330, nullptr, 0, 0);
        // Any engine already in the record is overwritten, not deleted, so release it first with
        // ORb_display_conversion_free.
        record->engine = display_engine(image, background, converter);
    });
}

void ORb_display_conversion_free(PXColorSpaceConverter* engine) { delete engine; }

int32_t ORb_display_conversion_raster_get(HIORRA image, int64_t row, uint8_t* destination,
                                          PXDisplayConversion* record) {
    return colour_guarded([&] {
        PXDIB* dib = page_dib(image);
        if (!dib || dib->IsEmpty() || !destination) PX_RAISE(-3380, nullptr, 0, 0);
        if (row < 0 || row >= dib->HeightGet()) PX_RAISE(-401, "Y coordinate is out of image bounds.", row, 0);
        std::unique_ptr<PXColorSpaceConverter> temporary;
        PXColorSpaceConverter* engine = record ? record->engine : nullptr;
        // Without a prepared engine, one is built for this single row, with the default background
        // and no custom converter. When drawing many rows, pass a record so that this cost is paid
        // once.
        if (!engine) {
            try {
                temporary.reset(display_engine(image, nullptr, nullptr));
            } catch (const PXException&) {
                PX_RAISE(-401, "Failed to allocate conversion engine to display image.", 0, 0);
            }
            engine = temporary.get();
        }
        const int64_t w = dib->WidthGet();
        engine->ApplyToRaster(dib->RowPtrGet(row), destination, w);
        // Turns RGB into BGR in place: 10, 20, 30 becomes 30, 20, 10. destination must hold 3 * w
        // bytes.
        for (int64_t x = 0; x < w; ++x) std::swap(destination[x * 3], destination[x * 3 + 2]);
    });
}
