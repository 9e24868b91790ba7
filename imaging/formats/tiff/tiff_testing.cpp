/*
 * Builds TIFF files in memory as a single growing byte vector, in either byte order. The header
 * goes first, then each page appends its strip data, its IFD, the values too long for their
 * entries, and its sub-IFDs by recursion. Offsets not yet known are written as zero and patched
 * once the target's position is settled, so bytes are appended or overwritten in place but never
 * moved.
 */
#include "tiff_testing.h"

#include <algorithm>

namespace tiff_testing {

namespace {

struct writer {
    bool mm;
    bytes out;
    void u16(uint32_t v) {
        if (mm)
            out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
        else
            out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    }
    void u32(uint32_t v) {
        if (mm)
            out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        else
            out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    }
    // Overwrites four bytes that must already exist at that position; the length stays the same. A
    // temporary writer gives them the same byte order as the rest.
    void put32(size_t at, uint32_t v) {
        writer w{mm, {}};
        w.u32(v);
        std::copy(w.out.begin(), w.out.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
    }
};

bytes value_bytes(const entry& e, bool mm) {
    writer w{mm, {}};
    // Types without a 16-bit or 32-bit case keep just the low byte of each value, so 0x1FF is
    // written as 0xFF.
    for (uint32_t v : e.values) {
        if (e.type == 3 || e.type == 8)
            w.u16(v);
        else if (e.type == 4 || e.type == 9 || e.type == 5 || e.type == 10)
            w.u32(v);
        else
            w.out.push_back(static_cast<uint8_t>(v));
    }
    return w.out;
}

}  // namespace

namespace {

// Writes the page's data, its IFD (next offset 0) and its sub-IFDs; the IFD's offset, and where
// its next-IFD field is.
uint32_t page_write(writer& w, const page& p, size_t* next_field) {
    const auto data_at = static_cast<uint32_t>(w.out.size());
    w.out.insert(w.out.end(), p.data.begin(), p.data.end());
    if (w.out.size() % 2) w.out.push_back(0);
    std::vector<entry> entries = p.entries;
    const bool has_offsets = std::any_of(entries.begin(), entries.end(), [](const entry& e) { return e.tag == 273; });
    // A caller's own tag 273 entry suppresses both generated entries, so a page can name any
    // offsets it likes.
    if (!has_offsets && !p.data.empty()) {
        entries.push_back({273, 4, {data_at}});
        entries.push_back({279, 4, {static_cast<uint32_t>(p.data.size())}});
    }
    const size_t subs = p.subifds.size() + (p.subifd_self ? 1 : 0);
    if (subs) entries.push_back({330, 4, std::vector<uint32_t>(subs, 0)});
    // TIFF wants entries in ascending tag order, and the generated ones were appended last.
    std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) { return a.tag < b.tag; });
    const auto ifd_at = static_cast<uint32_t>(w.out.size());
    w.u16(static_cast<uint32_t>(entries.size()));
    std::vector<std::pair<size_t, bytes>> later;
    size_t subifd_values = 0;
    for (const entry& e : entries) {
        w.u16(e.tag);
        w.u16(e.type);
        const uint32_t n =
            e.count ? e.count
                    : static_cast<uint32_t>(e.type == 5 || e.type == 10 ? e.values.size() / 2 : e.values.size());
        w.u32(n);
        bytes v = value_bytes(e, w.mm);
        if (e.tag == 330 && subs) subifd_values = w.out.size();
        // An explicit count sends even a short value out of line, with the entry holding an offset
        // to it.
        if (v.size() <= 4 && e.count == 0) {
            v.resize(4, 0);
            w.out.insert(w.out.end(), v.begin(), v.end());
        } else {
            later.push_back({w.out.size(), v});
            w.u32(0);
        }
    }
    *next_field = w.out.size();
    w.u32(0);
    for (auto& [at, v] : later) {
        // With two or more sub-IFD slots the array lies after the IFD, so the patch position moves
        // there from the entry; a single slot stays in the entry.
        if (at == subifd_values) subifd_values = w.out.size();
        w.put32(at, static_cast<uint32_t>(w.out.size()));
        w.out.insert(w.out.end(), v.begin(), v.end());
        if (w.out.size() % 2) w.out.push_back(0);
    }
    for (size_t i = 0; i < p.subifds.size(); ++i) {
        size_t ignored = 0;
        // The nested next-IFD field is dropped and stays 0, keeping sub-IFDs out of the main
        // chain.
        w.put32(subifd_values + 4 * i, page_write(w, p.subifds[i], &ignored));
    }
    if (p.subifd_self) w.put32(subifd_values + 4 * p.subifds.size(), ifd_at);
    return ifd_at;
}

}  // namespace

bytes tiff_make(const std::vector<page>& pages, bool big_endian, bool loop) {
    writer w{big_endian, {}};
    w.out.insert(w.out.end(), {uint8_t(big_endian ? 'M' : 'I'), uint8_t(big_endian ? 'M' : 'I')});
    w.u16(42);
    w.u32(0);
    size_t link = 4;
    uint32_t first_ifd = 0;
    for (const page& p : pages) {
        size_t next_field = 0;
        const uint32_t at = page_write(w, p, &next_field);
        // Zero can mean "none yet" because the 8-byte header keeps any IFD from starting there.
        if (!first_ifd) first_ifd = at;
        w.put32(link, at);
        link = next_field;
    }
    // With no pages this leaves the header's own link at 0.
    w.put32(link, loop ? first_ifd : 0);
    return w.out;
}

page simple_page(uint32_t width, uint32_t height, uint32_t samples, uint32_t bits, uint32_t photometric,
                 const bytes& data) {
    page p;
    p.entries = {{256, 4, {width}}, {257, 4, {height}},      {258, 3, std::vector<uint32_t>(samples, bits)},
                 {259, 3, {1}},     {262, 3, {photometric}}, {277, 3, {samples}},
                 {278, 4, {height}}};
    p.data = data;
    return p;
}

}  // namespace tiff_testing
