// Oilify: every sample becomes the most frequent value of its channel in an n x n window, kept in
// a histogram whose items are linked in count order (PXOilifyColors) and updated one column at a
// time.
#include <algorithm>
#include <cstring>
#include <memory>

#include "ip_fx.h"
#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "colour/depth_changer.h"
#include "runtime/px_exception.h"
#include "runtime/settings.h"

PXOilifyColors::PXOilifyColors(int64_t items) : items_(static_cast<std::size_t>(items)) {
    top_.count = 268435455;
    bottom_.up = &top_;
    top_.down = &bottom_;
}

void PXOilifyColors::reset() {
    // Only the items in the list can hold anything: the others were cleared when they left it.
    for (item* p = bottom_.up; p != &top_;) {
        item* next = p->up;
        *p = item{};
        p = next;
    }
    bottom_.up = &top_;
    top_.down = &bottom_;
}

namespace {

using item = PXOilifyColors::item;

void unlink(item* it) {
    it->down->up = it->up;
    it->up->down = it->down;
}

// Links the item between two neighbours (below toward lower counts, above toward higher).
void link(item* it, item* below, item* above) {
    it->down = below;
    it->up = above;
    below->up = it;
    above->down = it;
}

}  // namespace

void PXOilifyColors::add_index(int64_t i) {
    item* it = &items_[static_cast<std::size_t>(i)];
    it->value = i;
    if (++it->count == 1) {
        link(it, &bottom_, bottom_.up);
        return;
    }
    // Up past every item of a smaller count: it stays below those of its own count.
    item* p = it->up;
    while (p->count < it->count) p = p->up;
    if (p == it->up) return;
    unlink(it);
    link(it, p->down, p);
}

void PXOilifyColors::remove_index(int64_t i) {
    item* it = &items_[static_cast<std::size_t>(i)];
    if (it->count <= 0) return;
    if (--it->count == 0) {
        unlink(it);
        it->up = it->down = nullptr;
        return;
    }
    // Down past every item of a larger count: it stays above those of its own count.
    item* p = it->down;
    while (p->count > it->count) p = p->down;
    if (p == it->down) return;
    unlink(it);
    link(it, p, p->up);
}

int64_t PXOilifyColorsWord::index_get(const uint8_t* sample) const {
    uint16_t v;
    std::memcpy(&v, sample, 2);
    return v;
}

void PXOilifyColorsWord::mode_put(uint8_t* out) const {
    const auto v = static_cast<uint16_t>(mode());
    std::memcpy(out, &v, 2);
}

PXDIB* ORb_FX_oilify_std(PXDIB* dib, int64_t n, const PXIPArea& area) {
    if (n < 2) return dib;
    if (n > std::min(dib->WidthGet(), dib->HeightGet())) PX_raise_error(-401, nullptr, n, 0, PX_FX_MODULE, 0);
    const int64_t bytes = dib->StorageBitsGet() / 8;
    if (dib->KindGet() == PX_DIB_KIND_RUNENDS || bytes < 1 || bytes > 2)
        PX_raise_error(-3000, nullptr, dib->StorageBitsGet(), 0, PX_FX_MODULE, 0);
    const PXIPRect r(dib, &area);
    const bool is_signed = dib->IsSignedGet() != 0;
    std::unique_ptr<PXOilifyColors> histogram;
    if (bytes == 2)
        histogram = is_signed ? std::make_unique<PXOilifyColorsInt16>() : std::make_unique<PXOilifyColorsWord>();
    else
        histogram = is_signed ? std::make_unique<PXOilifyColorsInt8>() : std::make_unique<PXOilifyColorsByte>();

    const int64_t channels = dib->ChannelCount(), ps = bytes * channels, w = r.width;
    const int64_t pad = (n + 1) / 2, row_pixels = w + 2 * pad + n, last = dib->HeightGet() - 1;
    // The window's rows: the area's top row above it, the image's last row below it. A source row
    // is read once, into the slot of its number, and replicated pad pixels on each side.
    const int64_t slots = std::min(n, last - r.top + 1) + 1;
    std::vector<std::vector<uint8_t>> rows(static_cast<std::size_t>(slots),
                                           std::vector<uint8_t>(static_cast<std::size_t>(row_pixels * ps)));
    int64_t loaded = r.top - 1;
    const auto slot = [&](int64_t row) -> uint8_t* {
        row = std::clamp(row, r.top, last);
        return rows[static_cast<std::size_t>((row - r.top) % slots)].data();
    };
    const auto load = [&](int64_t row) {
        row = std::min(row, last);
        for (; loaded < row; ++loaded) {
            ORb_FX_row_read_padded(dib, r.left, loaded + 1, w, pad, row_pixels - pad - w, ps, slot(loaded + 1));
        }
    };
    std::vector<const uint8_t*> window(static_cast<std::size_t>(n));
    std::vector<uint8_t> out(static_cast<std::size_t>(w * ps));
    settings_status_fn fn = nullptr;
    void* user = nullptr;
    ORr_status_callback_get(&fn, &user);
    for (int64_t y = r.top; y <= r.bottom; ++y) {
        load(y + n / 2);
        for (int64_t i = 0; i < n; ++i) window[static_cast<std::size_t>(i)] = slot(y - (n - 1) / 2 + i);
        // Every histogram class indexes by the sample's unsigned bit pattern: read it inline.
        const auto index = [bytes](const uint8_t* p) -> int64_t {
            if (bytes == 1) return *p;
            uint16_t v;
            std::memcpy(&v, p, 2);
            return v;
        };
        for (int64_t c = 0; c < channels; ++c) {
            PXOilifyColors& h = *histogram;
            h.reset();
            const int64_t o = c * bytes;
            for (const uint8_t* row : window)
                for (int64_t p = 0; p < n; ++p) h.add_index(index(row + p * ps + o));
            h.mode_put(out.data() + o);
            for (int64_t k = 1; k < w; ++k) {
                for (const uint8_t* row : window) {
                    h.remove_index(index(row + (k - 1) * ps + o));
                    h.add_index(index(row + (k - 1 + n) * ps + o));
                }
                h.mode_put(out.data() + k * ps + o);
            }
        }
        dib->RowSegmentSet(r.left, y, w, out.data(), w * ps, PX_PIXEL_UNPACKED);
        dib->RowFlush(y);
        // Oilify cannot be interrupted: the answer is not consulted.
        if (fn) (void)fn(user, r.height - (y - r.top) - 1, r.height);
    }
    dib->Flush();
    return dib;
}

void ORb_FX_oilify_dispatch(const PXIPOperation& op, const PXIPCall& call) {
    PXIPOperation plain = op;
    plain.dispatcher = nullptr;
    PXDIB* dib = page_dib(call.image);
    // Samples of 9 to 23 bits go through 8 bits; 24 and more are refused by the dispatcher (-3000)
    // before anything changes.
    const bool deep = dib && !dib->IsEmpty() && dib->KindGet() != PX_DIB_KIND_RUNENDS && dib->StorageBitsGet() > 8 &&
                      dib->StorageBitsGet() < 24 && dib->ColorSpaceGet().id() != PX_CS_INDEXED;
    if (!deep) {
        ORb_IP_dispatch(plain, call, ORb_IP_area_from_rect(dib, call.rect));
        return;
    }
    // Deeper samples go through 8 bits and back. The display table that the depth change would
    // clear is refused first, and the page gets its own DIB back whenever a step fails.
    uint8_t* lut = nullptr;
    iPX_display_option_get(call.image, 8, &lut);
    if (lut) PX_raise_error(-3210, nullptr, 0, 0, PX_IP_MODULE_DISPATCH, 70);
    PXPage* page = page_of(call.image);
    if (!page) PX_raise_error(-1005, nullptr, 0, 0, PX_IP_MODULE_DISPATCH, 222);
    std::vector<int64_t> kept(static_cast<std::size_t>(dib->ChannelCount()));
    for (int64_t c = 0; c < dib->ChannelCount(); ++c) kept[static_cast<std::size_t>(c)] = dib->DepthsGet()[c];
    std::unique_ptr<PXDIB> original(dib->Duplicate());
    const std::vector<int64_t> eight(kept.size(), 8);
    const auto restore = [&] { page->DIBReplace(original.release()); };
    if (iPX_image_channel_depths_change(call.image, eight.data(), 0) != 0) {
        restore();
        return;
    }
    try {
        PXDIB* narrow = page_dib(call.image);
        ORb_IP_dispatch(plain, call, ORb_IP_area_from_rect(narrow, call.rect));
    } catch (...) {
        restore();
        throw;
    }
    if (iPX_image_channel_depths_change(call.image, kept.data(), 0) != 0) restore();
}
