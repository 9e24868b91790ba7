// The number of distinct colours in a rectangle: a presence map of one bit per colour for RGB of
// up to 8 bits a channel, a hashed set of the pixels' colour bytes for every other form.
#include <bit>
#include <cstring>

#include "ip_filter.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "runtime/settings.h"

// The number of slots must be a power of two, since positions are found with a mask of size - 1.
PXIPColorSet::PXIPColorSet(int64_t key_size) : key_size_(key_size) { slots_.assign(1024, 0); }

// FNV-1a over the key bytes. The last step folds high bits into the low ones, which are the bits
// that pick a slot.
uint64_t PXIPColorSet::hash(const uint8_t* key) const {
    uint64_t h = 14695981039346656037ull;
    for (int64_t i = 0; i < key_size_; ++i) h = (h ^ key[i]) * 1099511628211ull;
    return h ^ (h >> 29);
}

void PXIPColorSet::grow() {
    std::vector<int64_t> slots(slots_.size() * 2, 0);
    const uint64_t mask = slots.size() - 1;
    // The stored keys are already distinct, so each only needs a free slot and no comparison.
    for (int64_t index = 0; index < count_; ++index) {
        uint64_t at = hash(keys_.data() + index * key_size_) & mask;
        while (slots[at] != 0) at = (at + 1) & mask;
        // Slots hold the key's index plus one, which leaves 0 to mean empty.
        slots[at] = index + 1;
    }
    slots_.swap(slots);
}

bool PXIPColorSet::insert(const uint8_t* key) {
    const uint64_t mask = slots_.size() - 1;
    uint64_t at = hash(key) & mask;
    // Linear probing; it ends because at least half of the slots are empty.
    while (slots_[at] != 0) {
        if (std::memcmp(keys_.data() + (slots_[at] - 1) * key_size_, key, static_cast<std::size_t>(key_size_)) == 0)
            return false;
        at = (at + 1) & mask;
    }
    slots_[at] = count_ + 1;
    keys_.insert(keys_.end(), key, key + key_size_);
    ++count_;
    // With 1024 slots the 513th colour triggers the doubling.
    if (count_ * 2 > static_cast<int64_t>(slots_.size())) grow();
    return true;
}

int64_t ORb_IP_color_count_get_std(PXDIB* dib, int32_t colorspace, const std::vector<int64_t>* channels,
                                   const PXIPArea& area) {
    const PXIPRect r(dib, &area);
    PXIPCSOptions rows(dib, colorspace, channels, (colorspace & 0xFF) == PX_CS_INDEXED ? dib->StorageBitsGet() : 0);
    // The status callback is told each row; a count has nothing to undo, so its answer is ignored.
    settings_status_fn callback = nullptr;
    void* user = nullptr;
    ORr_status_callback_get(&callback, &user);
    // Reports the rows still to come, reaching 0 at the last one.
    const auto report = [&](int64_t y) {
        if (callback) callback(user, r.bottom - y, r.height);
    };
    const int64_t ps = rows.working_pixel_size;
    // The map needs exactly one byte per sample in red, green, blue order; run-end images go to
    // the hashed set.
    const bool rgb8 = (colorspace & 0xFF) == PX_CS_RGB && dib->KindGet() != PX_DIB_KIND_RUNENDS &&
                      dib->ChannelCount() >= 3 && dib->DepthsGet()[0] <= 8 && dib->DepthsGet()[1] <= 8 &&
                      dib->DepthsGet()[2] <= 8 && rows.working_sample_size == 1;
    if (rgb8) {
        // 2^18 words of 64 bits hold one bit for each of the 2^24 colours, 2 MiB whatever the
        // area.
        std::vector<uint64_t> seen(size_t{1} << 18, 0);
        for (int64_t y = r.top; y <= r.bottom; ++y) {
            const uint8_t* p = rows.row_get(y, r.left, r.width);
            for (int64_t x = 0; x < r.width; ++x, p += ps) {
                // Colour (1, 2, 3) is 66051, which is bit 3 of word 1032.
                const uint32_t bit = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
                seen[bit >> 6] |= uint64_t{1} << (bit & 63);
            }
            report(y);
        }
        int64_t count = 0;
        for (uint64_t word : seen) count += std::popcount(word);
        return count;
    }
    // The key covers only as many samples as there are listed channels, though p steps by whole
    // pixels.
    const int64_t key = rows.working_sample_size * std::ssize(rows.channels);
    PXIPColorSet set(key);
    for (int64_t y = r.top; y <= r.bottom; ++y) {
        const uint8_t* p = rows.row_get(y, r.left, r.width);
        for (int64_t x = 0; x < r.width; ++x, p += ps) set.insert(p);
        report(y);
    }
    return set.count();
}
