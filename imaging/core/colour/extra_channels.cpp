/*
 * Implements channel visibility flags, the sample copier and the flat descriptor routines. Each
 * routine runs inside colour_guarded, which turns a raised error into the answer 1, so the helpers
 * can simply raise and need no status of their own. A descriptor passes through checked before it
 * is used, and of_kind narrows it to the class whose getters are wanted. Getters read the value
 * first and test the output pointer second, while creators test the output pointer before they
 * allocate.
 */
#include "extra_channels.h"

#include <new>

#include "colour_guard.h"
#include "model/px_dib.h"
#include "model/px_extra_channels.h"
#include "model/px_pixel.h"
#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

// Without memory for the flags the object reports no channels.
PXDisplayChannels::PXDisplayChannels(int64_t count) {
    // A negative count is treated as 0, because a direct cast to size_t would turn -1 into an
    // enormous request.
    try {
        flags_.assign(static_cast<std::size_t>(count > 0 ? count : 0), 1);
    } catch (const std::bad_alloc&) {
        flags_.clear();
    }
}

PXDisplayChannels::PXDisplayChannels(const PXDIB& dib, uint32_t mask) : PXDisplayChannels(dib.ChannelCount()) {
    if (!dib.ExtraChannelsGet()) return;
    // The delegated constructor has already set the flags to 1, and none exist if memory ran out,
    // in which case the loop does nothing. With mask 5, channels 0 and 2 are shown and 1 is
    // hidden; channel 32 reads bit 0 again.
    for (std::size_t i = 0; i < flags_.size(); ++i) flags_[i] = static_cast<int32_t>((mask >> (i % 32)) & 1u);
}

void PXExtraChannelCopier::ConvertMany(const uint32_t* s, int64_t ss, uint32_t* d, int64_t ds, int64_t n) const {
    if (count_ <= 0 || source_ == -1 || destination_ == -1) return;
    // Steps are counted in uint32_t samples, not bytes. With source position 3, destination
    // position 4, count 1 and steps 4 and 5, pixel 0 copies s[3] to d[4] and pixel 1 copies s[7]
    // to d[9]. Samples outside the copied range are left alone.
    for (int64_t p = 0; p < n; ++p, s += ss, d += ds)
        for (int64_t c = 0; c < count_; ++c) d[destination_ + c] = s[source_ + c];
}

namespace {

// Marked noreturn so that callers can go on as if the check had passed; PX_RAISE must therefore
// always leave by exception.
[[noreturn]] void incorrect() { PX_RAISE(-401, "##Incorrect extra channel.", 0, 0); }

// The descriptor when it is live and passes the test; an absent, deleted or wrong-kind
// descriptor is refused the same way.
template <class Test>
PXExtraChannelInfo* checked(PXExtraChannelInfo* info, Test&& test) {
    // The order matters: IsLive runs first and the short circuit keeps the test from touching a
    // pointer that is not a live descriptor.
    if (!PXExtraChannelInfo::IsLive(info) || !test(*info)) incorrect();
    return info;
}

PXExtraChannelInfo* any(PXExtraChannelInfo* info) {
    return checked(info, [](const PXExtraChannelInfo&) { return true; });
}

// The class is checked as well as the kind, so no cast goes to an object of another class.
template <class T>
T* of_kind(PXExtraChannelInfo* info, int32_t kind, int32_t type = -1) {
    // A negative type, the default, skips the type comparison, so spot and colour look only at the
    // kind and the class.
    PXExtraChannelInfo* i = checked(info, [&](const PXExtraChannelInfo& d) {
        return d.ColorTypeGet() == kind && (type < 0 || d.TypeGet() == type);
    });
    auto* typed = dynamic_cast<T*>(i);
    if (!typed) incorrect();
    return typed;
}

PXSpotChannelInfo* spot(PXExtraChannelInfo* info) { return of_kind<PXSpotChannelInfo>(info, 2); }
PXColorChannelInfo* colour(PXExtraChannelInfo* info) { return of_kind<PXColorChannelInfo>(info, 1); }

template <class T>
void out(T* target) {
    if (!target) PX_RAISE(-3330, nullptr, 0, 1);
}

template <class Make>
int32_t create(PXExtraChannelInfo** info, Make&& make) {
    // Testing the output first means no object is built without a place to store it. If make
    // raises, *info is not assigned.
    return colour_guarded([&] {
        out(info);
        *info = make();
    });
}

}  // namespace

int32_t iPX_extra_unknown_channel_info_create(PXExtraChannelInfo** info) {
    return create(info, [] { return new PXExtraChannelInfo(); });
}

int32_t iPX_extra_cbook_channel_info_create(int32_t vendor_id, int64_t color_id, PXExtraChannelInfo** info) {
    return create(info, [&] { return new PXSpotChannelInfo(vendor_id, color_id); });
}

int32_t iPX_extra_color_channel_info_create(int32_t colorspace, PXPixel* color, PXExtraChannelInfo** info) {
    return create(info, [&] {
        if (!color) PX_RAISE(-3380, nullptr, 0, 0);
        return new PXColorChannelInfo(colorspace, *color);
    });
}

int32_t iPX_extra_mask_color_channel_info_create(int32_t mode, int32_t colorspace, PXPixel* color,
                                                 PXExtraChannelInfo** info) {
    return create(info, [&] {
        if (!color) PX_RAISE(-3380, nullptr, 0, 0);
        return new PXMaskColorChannelInfo(mode, colorspace, *color);
    });
}

int32_t iPX_extra_mask_cbook_channel_info_create(int32_t mode, int32_t vendor_id, int64_t color_id,
                                                 PXExtraChannelInfo** info) {
    return create(info, [&] { return new PXMaskSpotChannelInfo(mode, vendor_id, color_id); });
}

int32_t iPX_extra_channel_type_get(PXExtraChannelInfo* info, int32_t* type) {
    return colour_guarded([&] {
        // The descriptor is judged before the output pointer, so when both are bad the recorded
        // code is -401 and not -3330.
        const int32_t v = any(info)->TypeGet();
        out(type);
        *type = v;
    });
}

int32_t iPX_extra_channel_color_type_get(PXExtraChannelInfo* info, int32_t* color_type) {
    return colour_guarded([&] {
        const int32_t v = any(info)->ColorTypeGet();
        out(color_type);
        *color_type = v;
    });
}

int32_t iPX_extra_channel_name_get(PXExtraChannelInfo* info, const char** name) {
    return colour_guarded([&] {
        const char* v = any(info)->NameGet().c_str();
        out(name);
        *name = v;
    });
}

int32_t iPX_extra_channel_name_set(PXExtraChannelInfo* info, const char* name) {
    return colour_guarded([&] { any(info)->NameSet(name); });
}

int32_t iPX_extra_channel_vendor_ID_get(PXExtraChannelInfo* info, int32_t* vendor_id) {
    return colour_guarded([&] {
        const int32_t v = spot(info)->VendorIdGet();
        out(vendor_id);
        *vendor_id = v;
    });
}

int32_t iPX_extra_channel_color_ID_get(PXExtraChannelInfo* info, int64_t* color_id) {
    return colour_guarded([&] {
        const int64_t v = spot(info)->ColorIdGet();
        out(color_id);
        *color_id = v;
    });
}

int32_t iPX_extra_channel_opacity_get(PXExtraChannelInfo* info, int16_t* opacity) {
    return colour_guarded([&] {
        const int32_t kind = any(info)->ColorTypeGet();
        // Kinds other than 1 go to spot, which refuses everything but 2, so an unsuitable
        // descriptor ends in -401 without a separate branch.
        const int16_t v = kind == 1 ? colour(info)->OpacityGet() : spot(info)->OpacityGet();
        out(opacity);
        *opacity = v;
    });
}

int32_t iPX_extra_channel_opacity_set(PXExtraChannelInfo* info, int32_t opacity) {
    return colour_guarded([&] {
        // Masking keeps the low 16 bits, and the cast then reads them as signed: 65535 becomes -1.
        const auto v = static_cast<int16_t>(opacity & 0xFFFF);
        if (any(info)->ColorTypeGet() == 1)
            colour(info)->OpacitySet(v);
        else
            spot(info)->OpacitySet(v);
    });
}

int32_t iPX_extra_channel_colorspace_get(PXExtraChannelInfo* info, int32_t* colorspace) {
    return colour_guarded([&] {
        const int32_t v = colour(info)->ColorSpaceGet().value();
        out(colorspace);
        *colorspace = v;
    });
}

namespace {

template <class Copy>
int32_t colour_copy(PXExtraChannelInfo* info, PXPixel** color, Copy&& copy) {
    return colour_guarded([&] {
        PXColorChannelInfo* c = colour(info);
        // Must stay ahead of the copy, since a copy made for a null output would have no owner.
        out(color);
        *color = copy(*c);
    });
}

}  // namespace

int32_t iPX_extra_channel_color_value_copy_get(PXExtraChannelInfo* info, PXPixel** color) {
    return colour_copy(info, color, [](const PXColorChannelInfo& c) { return c.ColorValueCopy(); });
}

int32_t iPX_extra_channel_color_value_copy8_get(PXExtraChannelInfo* info, PXPixel** color) {
    return colour_copy(info, color, [](const PXColorChannelInfo& c) { return c.ColorValueCopy8(); });
}

int32_t iPX_extra_channel_color_value_copy16_get(PXExtraChannelInfo* info, PXPixel** color) {
    return colour_copy(info, color, [](const PXColorChannelInfo& c) { return c.ColorValueCopy16(); });
}

int32_t iPX_extra_channel_mode_get(PXExtraChannelInfo* info, int32_t* mode) {
    return colour_guarded([&] {
        // The final 1 demands type 1 as well as the matching kind, so plain colour and spot
        // channels are refused here.
        const int32_t v = any(info)->ColorTypeGet() == 1 ? of_kind<PXMaskColorChannelInfo>(info, 1, 1)->ModeGet()
                                                         : of_kind<PXMaskSpotChannelInfo>(info, 2, 1)->ModeGet();
        out(mode);
        *mode = v;
    });
}

int32_t iPX_extra_channel_delete(PXExtraChannelInfo* info) {
    return colour_guarded([&] {
        if (!info) return;
        // any raises before delete is reached, so a pointer that is not live never gets to the
        // destructor.
        delete any(info);
    });
}
