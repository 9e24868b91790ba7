/*
 * Takes one declared operation and one set of call arguments through the region wrapper, the
 * entry, the dispatcher and the implementation. iPX_IP_run picks the image or its region copy,
 * iPX_IP_entry checks arguments and sends notifications, and ORb_IP_dispatch refuses unfit DIBs
 * and fills a PXIPWork that the row kernel or whole-DIB routine then reads. Failures below the
 * entry travel as exceptions and become recorded errors only there, so the helpers can refuse at
 * any depth without returning a status. The closing functions convert colour and intensity
 * arguments to the sample format of a DIB.
 */
#include "ip_frame.h"

#include <cstring>
#include <memory>
#include <new>

#include "ip_channels.h"
#include "model/nr_regions.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/pixel_access.h"
#include "model/px_palette.h"
#include "model/px_pixel.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"
#include "runtime/settings.h"

namespace {

// Line numbers recorded with a refusal. They are fixed values handed to PX_raise_error, not
// positions in this source, so moving code must not change them.
constexpr int32_t kLineEmpty = 222;
constexpr int32_t kLineRunEnds = 201;
constexpr int32_t kLinePalette = 70;
constexpr int32_t kLineNoPalette = 213;

// Ends in a throw, which is why callers go straight on to use what they have just checked, with no
// return after it.
[[noreturn]] void refuse(int32_t code, int32_t line, const char* module = PX_IP_MODULE_DISPATCH) {
    PX_raise_error(code, nullptr, 0, 0, module, line);
}

bool empty_dib(const PXDIB* dib) { return !dib || dib->IsEmpty(); }

// The pointer starts null and the call's own result is not looked at, so an option that fills in
// nothing reads as "no table".
const uint8_t* display_table(HIORRA image, int32_t option) {
    uint8_t* table = nullptr;
    iPX_display_option_get(image, option, &table);
    return table;
}

bool is_grey_image(HIORRA image) {
    int32_t grey = 0;
    iPX_image_is_gray(image, &grey);
    return grey != 0;
}

// Decides from the display tables and the summed bits of a pixel, which for one-channel grey is
// the sample depth. With a table under option 8, a 12-bit Gy image passes both invert and
// deep_grey; an 8-bit one passes invert only through option 22, and a 1-bit one passes neither.
bool window_route(const PXIPOperation& op, HIORRA image, const PXDIB* dib) {
    if (op.window == PXIPWindowRoute::none || !op.window_variant || !dib) return false;
    const bool lut16 = display_table(image, 8) != nullptr, lut8 = display_table(image, 22) != nullptr;
    const bool grey = dib->ColorSpaceGet().id() == PX_CS_GY;
    const int64_t bits = dib->BitsPerPixelGetSum();
    switch (op.window) {
        case PXIPWindowRoute::any_lut: return lut16 || lut8;
        case PXIPWindowRoute::invert:
            return grey && ((lut16 && bits >= 9 && bits <= 16) || (lut8 && bits >= 2 && bits <= 8));
        case PXIPWindowRoute::deep_grey: return grey && lut16 && bits >= 9 && bits <= 16;
        default: return false;
    }
}

// The working model and channels of the tone operations.
void tone_channels(const PXIPCall& call, const PXDIB* dib, PXIPWork& work) {
    const int32_t id = dib->ColorSpaceGet().id();
    const uint32_t flags = call.flags == 0 ? 7u : call.flags;
    // Any mode but 1 works on the palette, so a DIB without one is refused before channels are
    // chosen.
    if (call.mode != 1 && !dib->PaletteGet()) refuse(-3101, kLineNoPalette);
    work.colorspace = dib->ColorSpaceGet().value();
    work.channels.clear();
    if ((id == PX_CS_GY || id == PX_CS_INDEXED) && call.mode == 1) {
        // Grey or index samples in pixel mode have one channel to work on, whatever the flags say.
        work.channels.push_back(0);
    } else if (id == PX_CS_LAB && (call.flags == 7 || call.flags == 0x1E0)) {
        // This test reads the caller's flags, not the defaulted copy: flags 0 on a Lab image
        // therefore goes to the mask function below as 7.
        work.channels.push_back(0);
    } else {
        ORb_IP_channels_from_mask(flags, &work.channels, &work.colorspace);
    }
    // A selection that yields no channel falls back to all three RGB channels, so a tone kernel
    // never gets an empty list from here.
    if (work.channels.empty()) {
        work.colorspace = PX_CS_RGB;
        work.channels = {0, 1, 2};
    }
}

// The low byte of a colour space value is the model identifier and the bits above it are flags.
// Cases that switch the model to RGB either carry those flag bits over or drop them by assigning
// plain PX_CS_RGB. The mask function receives the colour space by pointer, so it has to be set
// before that call.
void choose_channels(const PXIPOperation& op, const PXIPCall& call, const PXDIB* dib, PXIPWork& work) {
    const int32_t own = dib->ColorSpaceGet().value();
    const int32_t flag_bits = own & ~0xFF;
    switch (op.channels) {
        case PXIPChannels::all:
            work.colorspace = own;
            ORb_IP_channel_list_all(own, &work.channels);
            break;
        case PXIPChannels::all_rgb_cmyk:
            work.colorspace = (own & 0xFF) == PX_CS_CMYK ? (flag_bits | PX_CS_RGB) : own;
            ORb_IP_channel_list_all(work.colorspace, &work.channels);
            break;
        case PXIPChannels::rgb3:
            work.colorspace = flag_bits | PX_CS_RGB;
            work.channels = {0, 1, 2};
            break;
        case PXIPChannels::selected:
            work.colorspace = own;
            ORb_IP_channels_from_mask(call.flags, &work.channels, &work.colorspace);
            break;
        case PXIPChannels::selected_rgb:
            work.colorspace = PX_CS_RGB;
            ORb_IP_channels_from_mask(call.flags, &work.channels, &work.colorspace);
            break;
        case PXIPChannels::tone: tone_channels(call, dib, work); break;
        case PXIPChannels::convolve: {
            const bool runends = dib->KindGet() == PX_DIB_KIND_RUNENDS;
            // Greyness comes from the image query, not from the model identifier, and is not asked
            // for run-ends DIBs, which are worked as Indexed.
            const bool grey = !runends && is_grey_image(call.image);
            uint32_t flags = call.flags;
            if (grey && (flags == 7 || flags == 0x10 || flags == 0x100000)) flags = 0;
            work.colorspace = runends ? PX_CS_INDEXED : (grey ? PX_CS_GY : PX_CS_RGB);
            ORb_IP_channels_from_mask(flags, &work.channels, &work.colorspace);
            break;
        }
        case PXIPChannels::blend:
            work.colorspace = dib->KindGet() == PX_DIB_KIND_RUNENDS ? PX_CS_INDEXED : own;
            ORb_IP_channels_from_mask(call.flags, &work.channels, &work.colorspace);
            break;
    }
}

// Returns the first row that fits in kind, model and storage bits, both bit limits included, or
// null. The pointer leads into op.formats, so it lives as long as that table.
const PXIPFormat* accepted_format(const PXIPOperation& op, const PXDIB* dib) {
    const bool runends = dib->KindGet() == PX_DIB_KIND_RUNENDS;
    for (const PXIPFormat& f : op.formats) {
        if (f.runends != runends) continue;
        if (f.model != 0 && f.model != dib->ColorSpaceGet().id()) continue;
        if (dib->StorageBitsGet() < f.min_bits || dib->StorageBitsGet() > f.max_bits) continue;
        return &f;
    }
    return nullptr;
}

// The DIB rows of a rectangle as they were, put back when the operation fails part-way.
class row_snapshot {
public:
    row_snapshot(PXDIB* dib, const PXIPRect& r) : dib_(dib), r_(r) {
        // Bytes per saved row: one per pixel for run-ends, otherwise width x bytes per sample x
        // channels. A rectangle 100 wide with three 16-bit channels takes 100 x 2 x 3 = 600.
        row_bytes_ = dib->KindGet() == PX_DIB_KIND_RUNENDS
                         ? r.width
                         : r.width * (dib->StorageBitsGet() / 8) * dib->ChannelCount();
        data_.resize(static_cast<std::size_t>(row_bytes_ * r.height));
        for (int64_t i = 0; i < r.height; ++i)
            dib->RowSegmentGet(r.left, r.top + i, r.width, data_.data() + i * row_bytes_, row_bytes_,
                               PX_PIXEL_UNPACKED);
    }
    // Called while another exception is being handled, so nothing may escape: a throw out of a
    // noexcept function would end the process and lose the first error. If one row fails, the rows
    // after it are not put back.
    void restore() noexcept {
        try {
            for (int64_t i = 0; i < r_.height; ++i)
                dib_->RowSegmentSet(r_.left, r_.top + i, r_.width, data_.data() + i * row_bytes_, row_bytes_,
                                    PX_PIXEL_UNPACKED);
        } catch (...) {
        }
    }

private:
    PXDIB* dib_;
    PXIPRect r_;
    int64_t row_bytes_ = 0;
    std::vector<uint8_t> data_;
};

void row_loop(const PXIPOperation& op, PXIPWork& work) {
    PXDIB* dib = work.dib;
    const PXIPRect r(dib, &work.area);
    PXIPCSOptions rows(dib, work.colorspace, &work.channels, op.working_depth);
    const PXIPProgress progress(op.module, op.progress_line);
    // A stop from the status callback leaves the image as it was: the rows are kept until the
    // last one is done (only when a callback can stop the operation).
    std::unique_ptr<row_snapshot> before;
    // Must come before the first row_put, or the copy would already hold processed pixels.
    if (progress.active()) before = std::make_unique<row_snapshot>(dib, r);
    try {
        // r.bottom is the last row itself, hence <=. For rows 10 to 19 the callback hears 9 left
        // after the first row and 0 after the last; a stop at that last call still undoes
        // everything.
        for (int64_t y = r.top; y <= r.bottom; ++y) {
            uint8_t* span = rows.row_get(y, r.left, r.width);
            op.row(op, work, rows, span, y, r.width);
            rows.row_put(y, r.left, r.width, span);
            dib->RowFlush(y);  // mapped rasters write back every few rows
            progress.tick(r.bottom - y, r.height);
        }
        // Inside the try block, so a failing flush also brings the saved rows back.
        dib->Flush();
    } catch (...) {
        // Any exception restores the rows when a copy exists, not just a stop by the callback; the
        // rethrow leaves recording to the entry.
        if (before) before->restore();
        throw;
    }
}

}  // namespace

// The callback and its user pointer are fetched once here, so one operation keeps the same pair
// from start to end.
PXIPProgress::PXIPProgress(const char* module, int32_t line) : module_(module), line_(line) {
    settings_status_fn fn = nullptr;
    ORr_status_callback_get(&fn, &user_);
    callback_ = fn;
}

void PXIPProgress::tick(int64_t progress, int64_t total, int64_t value1, int64_t value2) const {
    if (callback_ && callback_(user_, progress, total) == 0)
        PX_raise_error(-2113, nullptr, value1, value2, module_, line_);
}

// The order of the tests decides which error a caller sees when several apply. An operation with
// its own dispatcher leaves at once and gets neither these refusals nor the area.
void ORb_IP_dispatch(const PXIPOperation& op, const PXIPCall& call, const PXIPArea& area) {
    if (op.dispatcher) {
        op.dispatcher(op, call);
        return;
    }
    PXDIB* dib = page_dib(call.image);
    if (op.warp) {
        if (empty_dib(dib) || dib->KindGet() == PX_DIB_KIND_RUNENDS) refuse(-3210, op.model_line);
    } else if (empty_dib(dib)) {
        refuse(-1005, kLineEmpty);
    }
    if ((op.refusals & PX_IP_REFUSE_SECOND) && empty_dib(page_dib(call.second))) refuse(-1005, kLineEmpty);
    const bool runends = dib->KindGet() == PX_DIB_KIND_RUNENDS;
    if ((op.refusals & PX_IP_REFUSE_RUNENDS) && runends) refuse(-3210, kLineRunEnds);
    // A palette with no entries does not count, and a palette image that the grey query accepts
    // goes through.
    if ((op.refusals & PX_IP_REFUSE_PALETTE) && !runends && dib->PaletteGet() && dib->PaletteGet()->Count() > 0 &&
        !is_grey_image(call.image))
        refuse(-3210, op.warp ? op.model_line : kLinePalette);
    if ((op.refusals & PX_IP_REFUSE_DISPLAY_LUT) && !runends && display_table(call.image, 8))
        refuse(-3210, kLinePalette);
    // Each model is one bit of the mask: identifier 3 is tested against 1 << 3 = 8, so identifiers
    // must stay below 32. With models_std_only, run-ends DIBs skip this test.
    if (op.models != 0 && !(op.models_std_only && runends) && (op.models & PX_IP_MODEL(dib->ColorSpaceGet().id())) == 0)
        refuse(op.model_code, op.model_line);

    PXIPWork work;
    work.image = call.image;
    work.dib = dib;
    work.area = area;
    work.call = &call;
    work.colorspace = dib->ColorSpaceGet().value();
    // The check sees the DIB's own colour space and a still empty channel list, because the
    // channels are chosen after it.
    if (op.dispatch_check) op.dispatch_check(work);
    choose_channels(op, call, dib, work);

    if (op.implementation) {
        PXDIB* result = op.implementation(op, work);
        // Null or the same DIB means the work was done in place. A new DIB is handed to the page;
        // with no page to take it, it is deleted first, since refuse throws and the pointer would
        // be lost.
        if (result && result != dib) {
            PXPage* page = page_of(call.image);
            if (!page) {
                delete result;
                refuse(-1005, kLineEmpty);
            }
            page->DIBReplace(result);
        }
        return;
    }
    // A declared row whose implementation is not built yet.
    if (!op.row) refuse(-900, 0);
    // An operation that lists no formats accepts every DIB that got this far.
    if (!op.formats.empty() && !accepted_format(op, dib)) refuse(-3210, runends ? kLineRunEnds : kLinePalette);
    row_loop(op, work);
}

int32_t iPX_IP_entry(const PXIPOperation& op, const PXIPCall& call) {
    try {
        if (op.null_line != 0 && !call.image) refuse(-3380, op.null_line, PX_IP_MODULE_ENTRY);
        // checks_first only moves the argument check; it runs here or after the area is made, not
        // twice.
        if (op.checks_first && op.entry_check) op.entry_check(call);
        if (!op.vector_path) {
            if (iPX_image_is_vector(call.image)) {
                if (op.vector_refused) refuse(-3210, op.model_line);
                return 0;
            }
            if (call.second && iPX_image_is_vector(call.second)) return 0;
        }
        const PXDIB* dib = page_dib(call.image);
        const PXIPArea area = ORb_IP_area_from_rect(dib, call.rect);
        if (op.entry_check && !op.checks_first) op.entry_check(call);
        // The variant replaces the rest of the road, so neither notification is sent and its own
        // count is returned.
        if (window_route(op, call.image, dib)) return op.window_variant(call);
        PXPage* page = page_of(call.image);
        if (op.notify_before >= 0 && page) page->ChangeNotify(op.notify_before, call.notify_value);
        ORb_IP_dispatch(op, call, area);
        // Reached only when the dispatcher did not throw. A row value of 0 means "use the caller's
        // value", so a row cannot ask for 0 itself.
        if (op.notify_after >= 0 && page)
            page->ChangeNotify(op.notify_after, op.notify_after_value != 0 ? op.notify_after_value : call.notify_value);
    } catch (const PXException& e) {
        e.record();
    } catch (const std::bad_alloc&) {
        KR_ERR(-1000, 0, 0);
    } catch (...) {
        KR_ERR(-1005, 0, 0);
    }
    return KR_error_check();
}

// The call is taken by value, so clearing its rectangle for a whole-image operation does not touch
// the caller's copy.
int32_t iPX_IP_run(const PXIPOperation& op, PXIPCall call) {
    if (op.region == PXIPRegion::none) return iPX_IP_entry(op, call);
    if (op.region == PXIPRegion::whole) call.rect = nullptr;
    const HIORRA image = call.image;
    return NRA_region_call(image, [&](HIORRA target) {
        // The same handle coming back means there is no separate copy, and the caller's rectangle
        // still applies.
        if (target == image) return iPX_IP_entry(op, call);
        // On the region's copy: the whole copy, positions moved to its origin.
        PXIPCall inner = call;
        inner.image = target;
        inner.rect = nullptr;
        PXROIRecord record;
        int64_t bounds[4] = {0, 0, 0, 0};
        // Positions are shifted only if both the region record and its clipped bounds are
        // available. Bounds that start at 40, 25 arrive as dx 40 and dy 25.
        if (op.shift && ORr_NRA_get(image, &record) == 0 && NRA_clipped_rect_get(image, record, bounds))
            op.shift(inner, bounds[0], bounds[1]);
        return iPX_IP_entry(op, inner);
    });
}

// The name must be that of a row in the table. Mode, second image and notification value keep
// their defaults.
int32_t iPX_IP_run_named(const char* name, HIORRA image, const YT_RECT* rect, void* args, uint32_t flags) {
    PXIPCall call;
    call.image = image;
    call.rect = rect;
    call.flags = flags;
    call.args = args;
    return iPX_IP_run(*ORb_IP_operation_find(name), call);
}

void ORb_IP_pixel_check(const PXDIB* dib, const PXPixel* pixel) {
    if (!pixel || !dib) return;
    if (pixel->BytesPerSample() * 8 != dib->StorageBitsGet() || pixel->ChannelCount() != dib->ChannelCount())
        refuse(-3210, 84, PX_IP_MODULE_ENTRY);
}

// With no DIB the pixel comes back without Init. Otherwise bytes must hold one entry for each
// channel of the DIB.
std::unique_ptr<PXPixel> ORb_IP_pixel_from_bytes(const PXDIB* dib, const uint8_t* bytes) {
    auto pixel = std::make_unique<PXPixel>();
    if (!dib) return pixel;
    const int64_t n = dib->ChannelCount();
    pixel->Init(n, dib->StorageBitsGet());
    if (!bytes) return pixel;
    const int32_t id = dib->ColorSpaceGet().id();
    const bool scale = id != PX_CS_INDEXED && id != PX_CS_NONE;
    for (int64_t c = 0; c < n; ++c) {
        int64_t v = bytes[c];
        const int64_t depth = dib->DepthsGet()[c];
        // Scaling is a plain shift: 200 becomes 200 >> 4 = 12 at depth 4 and 200 << 4 = 3200 at
        // depth 12, while 255 at depth 12 gives 4080, not 4095. Index values stay as they are,
        // since shifting would name another palette entry.
        if (scale && depth < 8) v >>= 8 - depth;
        if (scale && depth > 8) v <<= depth - 8;
        pixel->ValueSet(c, v);
    }
    if (ORb_pix_access_legacy_mode_get() == 0 && id == PX_CS_RGB && n >= 3) {
        const int64_t first = pixel->ValueGet(0);
        pixel->ValueSet(0, pixel->ValueGet(2));
        pixel->ValueSet(2, first);
    }
    return pixel;
}

// Adding 1 before the shift and taking it off after makes full scale meet full scale: 255 on 16
// bits is (256 << 8) - 1 = 65535, though 0 becomes 255. At 8 bits, also assumed when there is no
// DIB, unsigned values are unchanged. Storage below 8 bits would make the shift count negative.
int64_t ORb_IP_intensity_scale(int64_t value, const PXDIB* dib) {
    const int64_t bits = dib ? dib->StorageBitsGet() : 8;
    int64_t v = ((value + 1) << (bits - 8)) - 1;
    if (dib && dib->IsSignedGet()) v -= (int64_t{1} << (bits - 1)) - 1;
    return v;
}
