// The hardware palette of an indexed screen: the colours its device bitmaps index. Realising a
// logical palette in a context of such a screen writes its entries into the table from index 0
// (as many as the depth holds), so that the indices a painting puts into a device bitmap are the
// entries of the palette it realised; the stock palette's twenty static colours are always
// present and realising it changes nothing.
#include <algorithm>
#include <mutex>

#include "gdi_pvt.h"

namespace platform::gdi {

namespace {

std::mutex table_lock;
std::vector<win::RGBQUAD> table_value;
int table_bits = 0;

// Under table_lock: the table of a screen of `bits`, made from the default one on first use or
// when the screen's depth changed.
std::vector<win::RGBQUAD>& table_for(int bits) {
    if (table_bits != bits || table_value.empty()) {
        table_value = default_table(bits);
        table_bits = bits;
    }
    return table_value;
}

}  // namespace

std::vector<win::RGBQUAD> system_palette(int bits) {
    std::lock_guard<std::mutex> g(table_lock);
    return table_for(bits);
}

uint32_t system_palette_realise(const std::vector<win::PALETTEENTRY>& entries, int bits,
                                std::vector<win::RGBQUAD>* table_out) {
    std::lock_guard<std::mutex> g(table_lock);
    std::vector<win::RGBQUAD>& t = table_for(bits);
    const size_t n = std::min(entries.size(), t.size());
    for (size_t i = 0; i < n; ++i) t[i] = {entries[i].peBlue, entries[i].peGreen, entries[i].peRed, 0};
    if (table_out) *table_out = t;
    return static_cast<uint32_t>(n);
}

void system_palette_reset() {
    std::lock_guard<std::mutex> g(table_lock);
    table_value.clear();
    table_bits = 0;
}

}  // namespace platform::gdi
