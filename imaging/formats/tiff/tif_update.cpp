// The metadata update: a TIFF file copied page by page into a new one without decoding any pixel,
// every page's strips copied byte for byte, and the chosen page's metadata replaced by the
// caller's (items, profile) while everything else the page says stays.
#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "tif_metadata.h"
#include "tiff_pvt.h"

namespace {

bool write32_at(IO_context* io, int64_t at, uint32_t v) {
    return IO_seek(io, at, OS_SEEK_BEGIN) >= 0 && IO_dword_write(io, &v) == 4;
}

// Tags whose values are places in the source file: meaningless in the copy.
bool offset_valued(const TIF_ENTRY& e) {
    switch (e.tag) {
        case 288:  // FreeOffsets
        case 289:  // FreeByteCounts
        case 330:  // SubIFDs
        case 513:  // JPEGInterchangeFormat
        case 514:
        case 519:  // old-style JPEG tables
        case 520:
        case 521:
        case 34665:  // ExifIFDPointer
        case 34853:  // GPSInfoIFDPointer
        case 40965:  // InteroperabilityIFDPointer
            return true;
        default: return e.type == TIF_FIELD_SUBIFDS;
    }
}

// The old-style JPEG tags that place data in the file: the interchange stream (513, its length
// 514) and the quantization and Huffman tables (519, 520, 521). A JPEG page copies them with its
// strips.
bool old_jpeg_place(uint16_t tag) { return tag == 513 || tag == 514 || (tag >= 519 && tag <= 521); }

// Leaves the IFD with entries that can be written as they are; offset-valued ones go with a warning
// (the old-style JPEG places are kept when the page copies them).
void entries_clean(TIF_IFD* ifd, bool keep_jpeg_places = false) {
    for (uint32_t i = ifd->count; i-- > 0;) {
        const TIF_ENTRY& e = ifd->entries[i];
        const bool unusable = e.type < 1 || e.type > 12 || e.count == 0 || !e.value;
        if (keep_jpeg_places && old_jpeg_place(e.tag) && !unusable) continue;
        if (offset_valued(e) || unusable) {
            if (offset_valued(e))
                TIFW_WARN(KR_E_CANT_READ_FILE, e.tag, 0, "A tag holding a place in the source file was left out.");
            TIF_IFD_entry_remove(ifd, e.tag);
        }
    }
}

// The known-tag slot of each of these tags: a value set through its slot replaces the entry in its
// place in the sorted IFD.
int32_t jpeg_slot(uint16_t tag) {
    switch (tag) {
        case 513: return TIF_SLOT_JPEG_IF;
        case 514: return TIF_SLOT_JPEG_IF + 1;
        case 519: return TIF_SLOT_JPEG_Q_TABLES;
        case 520: return TIF_SLOT_JPEG_DC_TABLES;
        default: return TIF_SLOT_JPEG_AC_TABLES;
    }
}

}  // namespace

std::vector<TIF_OLD_JPEG_BLOCK> TIF_old_jpeg_blocks(IO_context* src, TIF_IFD* ifd,
                                                    const std::vector<uint32_t>& strips) {
    std::vector<TIF_OLD_JPEG_BLOCK> tables;
    const int64_t length = IO_stream_length_get(src);
    int64_t at = 0, bytes = 0;
    const TIF_ENTRY* stream = TIF_IFD_tag_find(ifd, 0, 513);
    if (stream && TIF_entry_value(stream, 0, &at) && at >= 0 && at <= UINT32_MAX) {
        TIF_entry_first_value(TIF_IFD_tag_find(ifd, 0, 514), &bytes);
        if (bytes <= 0) {
            // Without a length the stream runs up to the page's next block behind it (a strip, a
            // table), or else to the end of the file.
            int64_t end = length;
            for (const uint32_t o : strips)
                if (o > at) end = std::min<int64_t>(end, o);
            for (uint16_t tag : {uint16_t{519}, uint16_t{520}, uint16_t{521}}) {
                const TIF_ENTRY* e = TIF_IFD_tag_find(ifd, 0, tag);
                int64_t o = 0;
                for (uint32_t k = 0; e && k < e->count && k < 4 && TIF_entry_value(e, k, &o); ++k)
                    if (o > at) end = std::min(end, o);
            }
            bytes = std::max<int64_t>(end - at, 0);
        }
        tables.push_back(
            {513, {static_cast<uint32_t>(at)}, {static_cast<uint32_t>(std::min<int64_t>(bytes, UINT32_MAX))}});
    }
    for (uint16_t tag : {uint16_t{519}, uint16_t{520}, uint16_t{521}}) {
        const TIF_ENTRY* e = TIF_IFD_tag_find(ifd, 0, tag);
        if (!e) continue;
        TIF_OLD_JPEG_BLOCK t{tag, {}, {}};
        for (uint32_t k = 0; k < e->count && k < 4 && TIF_entry_value(e, k, &at); ++k) {
            if (at < 0 || at > UINT32_MAX) break;
            uint32_t size = 64;
            if (tag != 519) {
                uint8_t counts[16] = {};
                IO_seek(src, at, OS_SEEK_BEGIN);
                size = 16;
                if (IO_read(src, counts, 16) == 16)
                    for (uint8_t n : counts) size += n;
            }
            t.offsets.push_back(static_cast<uint32_t>(at));
            t.counts.push_back(size);
        }
        tables.push_back(std::move(t));
    }
    return tables;
}

void TIF_old_jpeg_places_hold(KR_memm_tag tag, TIF_IFD** ifd, const std::vector<TIF_OLD_JPEG_BLOCK>& blocks) {
    for (const TIF_OLD_JPEG_BLOCK& b : blocks) {
        const std::vector<uint32_t> zeros(b.offsets.size(), 0);
        const auto n = static_cast<uint32_t>(zeros.size());
        TIF_IFD_entry_remove(*ifd, b.tag);
        TIF_IFD_entry_set(tag, ifd, jpeg_slot(b.tag), b.tag, TIF_LONG, n, zeros.data(), n * 4);
        if (b.tag == 513) {
            TIF_IFD_entry_remove(*ifd, 514);
            TIF_IFD_entry_set(tag, ifd, jpeg_slot(514), 514, TIF_LONG, 1, zeros.data(), 4);
        }
    }
}

int32_t TIF_old_jpeg_blocks_copy(IO_context* src, IO_context* dst, KR_memm_tag tag, TIF_IFD** ifd,
                                 const std::vector<TIF_OLD_JPEG_BLOCK>& blocks, int64_t* budget,
                                 TIF_COPY_SHARES* shares) {
    for (const TIF_OLD_JPEG_BLOCK& b : blocks) {
        const auto n = static_cast<uint32_t>(b.offsets.size());
        std::vector<uint32_t> places(n), copied(n);
        if (TIF_strips_copy(src, dst, b.offsets.data(), b.counts.data(), n, places.data(), copied.data(), 6, budget,
                            shares) != 0)
            return KR_error_check();
        TIF_IFD_entry_set(tag, ifd, jpeg_slot(b.tag), b.tag, TIF_LONG, n, places.data(), n * 4);
        if (b.tag == 513) TIF_IFD_entry_set(tag, ifd, jpeg_slot(514), 514, TIF_LONG, 1, copied.data(), 4);
    }
    return KR_error_check();
}

namespace {

// Blocks and tag values may share bytes, but a file that names the same bytes over and over would
// make a copy many times its size: nothing is written past the end the allowance sets.
bool budget_charge(IO_context* dst, const int64_t* budget, int64_t bytes) {
    if (!budget) return true;
    const int64_t end = IO_tell(dst);
    if (bytes > *budget - end) {
        TIFW_ERR_TEXT(KR_E_CANT_READ_FILE, bytes, *budget - end,
                      "The file names its data more often than a copy can hold");
        return false;
    }
    return true;
}

using VALUE_KEY = std::tuple<uint32_t, uint16_t, uint32_t>;  // offset, type and count in the source

// Entries whose values are set after the IFD's place is taken: they are never shared.
bool placed_late(uint16_t tag) { return tag == 273 || tag == 279 || old_jpeg_place(tag); }

uint64_t entry_bytes(const TIF_ENTRY& e) {
    return e.type >= 1 && e.type <= 12 ? uint64_t{e.count} * static_cast<uint64_t>(TIF_type_size_get(e.type)) : 0;
}

// Out-of-line values that an earlier page of the copy wrote from the same place in the source,
// with the same bytes, are shared: placed gets their places (0 for a value written here), keys
// each entry's place in the source (count 0 where it has none).
void values_place(IO_context* src, uint32_t order, int64_t ifd_at, const TIF_IFD* ifd, TIF_COPY_SHARES& shares,
                  std::vector<uint32_t>* placed, std::vector<VALUE_KEY>* keys) {
    placed->assign(ifd->count, 0);
    keys->assign(ifd->count, VALUE_KEY{});
    // The source's entries as it names them (the IFD as read holds values, not their places): by
    // tag, type and count, a doubled tag's entries in file order.
    std::multimap<std::tuple<uint16_t, uint16_t, uint32_t>, uint32_t> raw;
    // The count and the entries in one read (as many as were read, a second read for any the reader
    // left out), no more than the source holds.
    if (shares.source_length < 0) shares.source_length = IO_stream_length_get(src);
    const int64_t room = std::max<int64_t>(shares.source_length - ifd_at, 0);
    std::vector<uint8_t> table(static_cast<size_t>(std::min<int64_t>(2 + 12 * int64_t{ifd->count}, room)));
    if (table.size() < 2 || IO_seek(src, ifd_at, OS_SEEK_BEGIN) < 0 ||
        IO_read(src, table.data(), static_cast<int32_t>(table.size())) != static_cast<int32_t>(table.size()))
        return;
    const uint16_t n = order == IO_BYTE_ORDER_MM ? static_cast<uint16_t>(table[0] << 8 | table[1])
                                                 : static_cast<uint16_t>(table[1] << 8 | table[0]);
    const size_t whole = static_cast<size_t>(std::min<int64_t>(2 + 12 * int64_t{n}, room));
    if (whole > table.size()) {
        const size_t had = table.size();
        table.resize(whole);
        if (IO_read(src, table.data() + had, static_cast<int32_t>(whole - had)) != static_cast<int32_t>(whole - had))
            table.resize(had);
    }
    const int32_t got = static_cast<int32_t>(std::min(table.size(), whole)) - 2;
    const auto get = [&](size_t at, int bytes) {
        uint32_t v = 0;
        for (int k = 0; k < bytes; ++k) {
            const int shift = order == IO_BYTE_ORDER_MM ? 8 * (bytes - 1 - k) : 8 * k;
            v |= uint32_t{table[2 + at + static_cast<size_t>(k)]} << shift;
        }
        return v;
    };
    for (size_t at = 0; got > 0 && at + 12 <= static_cast<size_t>(got); at += 12) {
        const TIF_ENTRY as_read{static_cast<uint16_t>(get(at, 2)), static_cast<uint16_t>(get(at + 2, 2)),
                                get(at + 4, 4), 0};
        if (entry_bytes(as_read) > 4) raw.emplace(std::tuple{as_read.tag, as_read.type, as_read.count}, get(at + 8, 4));
    }
    for (uint32_t i = 0; i < ifd->count; ++i) {
        const TIF_ENTRY& e = ifd->entries[i];
        const uint64_t bytes = entry_bytes(e);
        if (bytes <= 4 || !e.value || placed_late(e.tag)) continue;
        const auto r = raw.find(std::tuple{e.tag, e.type, e.count});
        if (r == raw.end()) continue;
        (*keys)[i] = {r->second, e.type, e.count};
        // Each source entry names one value: a doubled tag's second entry is not the first's.
        raw.erase(r);
        const auto copy = shares.values.find((*keys)[i]);
        if (copy != shares.values.end() && copy->second.bytes.size() == bytes &&
            std::memcmp(copy->second.bytes.data(), reinterpret_cast<const void*>(e.value), bytes) == 0)
            (*placed)[i] = copy->second.place;
    }
}

// The values this page wrote, for the pages after it.
void values_keep(const TIF_IFD* ifd, const std::vector<uint32_t>& placed, const std::vector<VALUE_KEY>& keys,
                 TIF_COPY_SHARES& shares) {
    for (uint32_t i = 0; i < ifd->count && i < keys.size(); ++i) {
        if (std::get<2>(keys[i]) == 0 || placed[i] == 0 || shares.values.count(keys[i])) continue;
        const auto* p = reinterpret_cast<const uint8_t*>(ifd->entries[i].value);
        shares.values.emplace(keys[i], TIF_COPY_SHARES::VALUE{placed[i], {p, p + entry_bytes(ifd->entries[i])}});
    }
}

}  // namespace

int32_t TIF_strips_copy(IO_context* src, IO_context* dst, const uint32_t* old_offsets, const uint32_t* old_counts,
                        uint32_t n, uint32_t* offsets, uint32_t* counts, uint16_t compression, int64_t* budget,
                        TIF_COPY_SHARES* shares) {
    const int64_t length = IO_stream_length_get(src);
    std::fill(offsets, offsets + n, 0u);
    std::fill(counts, counts + n, 0u);
    std::vector<uint8_t> buffer;
    // Strips that name the same bytes (blank strips a writer stored once) share one copy, as they
    // share them in the source: such a file copies to about its own size.
    decltype(TIF_COPY_SHARES::blocks) own;
    auto& copied = shares ? shares->blocks : own;
    for (uint32_t k = 0; k < n && KR_error_check() == 0; ++k) {
        const int64_t at = old_offsets[k], bytes = old_counts[k];
        const uint64_t key = uint64_t{old_offsets[k]} << 32 | old_counts[k];
        if (bytes > 0) {
            if (const auto same = copied.find(key); same != copied.end()) {
                offsets[k] = same->second.first;
                counts[k] = same->second.second;
                continue;
            }
        }
        // The count is held to the bytes the source has: a count read from the file never sizes
        // a buffer beyond them.
        const int64_t present = std::clamp<int64_t>(length - at, 0, bytes);
        const int64_t where = IO_tell(dst);
        if (!budget_charge(dst, budget, present)) break;
        if (TIF_strip_offset_check(static_cast<uint64_t>(where)) != 0) break;
        int64_t written = 0;
        IO_seek(src, at, OS_SEEK_BEGIN);
        for (int64_t left = present; left > 0 && KR_error_check() == 0;) {
            const int32_t piece = static_cast<int32_t>(std::min<int64_t>(left, 1 << 20));
            buffer.resize(static_cast<size_t>(piece));
            const int32_t got = IO_read(src, buffer.data(), piece);
            if (got <= 0) break;
            if (IO_write(dst, buffer.data(), got) != got) {
                TIFW_ERR(KR_E_CANT_WRITE_FILE, got, 0);
                break;
            }
            written += got;
            left -= got;
        }
        if (written < bytes) {
            if (compression == 3 || compression == 4) {
                // A fax strip keeps the bytes present and records that length: the decoder reads the
                // missing end as white, and a count from the file never sizes what is written.
                TIFW_WARN(KR_E_CANT_READ_FILE, bytes, written, "Error reading file");
            } else {
                TIFW_ERR_TEXT(KR_E_CANT_READ_FILE, bytes, written, "Can't read file");
            }
        }
        offsets[k] = static_cast<uint32_t>(where);
        counts[k] = static_cast<uint32_t>(written);
        if (bytes > 0) copied.emplace(key, std::pair{offsets[k], counts[k]});
    }
    return KR_error_check();
}

int64_t TIF_copy_budget(IO_context* src) {
    // Twice the source (every block once, strip tables widened to LONG, blocks or values that pages
    // share) and 64 KiB, less 256 bytes kept for the caller's first new entries, which come on top.
    return 2 * std::max<int64_t>(IO_stream_length_get(src), 0) + 65536 - 256;
}

TIF_IFD* TIF_page_IFD_read(IO_context* src, KR_memm_tag tag, int32_t page, int64_t* ifd_at) {
    TIF_INFO info;
    TIF_info_init(&info);
    IO_seek(src, 0, OS_SEEK_BEGIN);
    TIF_IFD* ifd = nullptr;
    int32_t end = 0;
    const bool headed = TIF_header_read(src, &info, page) == 0;
    if (ifd_at) *ifd_at = IO_tell(src);
    if (!headed || TIF_IFD_read(src, tag, 0, TIF_TIFF_TAG_SLOTS, TIF_SLOT_COUNT, &ifd, &end) != 0 || !ifd) {
        if (ifd) TIF_IFD_delete(tag, ifd);
        return nullptr;
    }
    return ifd;
}

bool TIF_header_put(IO_context* dst, uint32_t order, uint32_t first_ifd) {
    IO_byte_order_set(dst, order);
    IO_seek(dst, 0, OS_SEEK_BEGIN);
    const uint8_t mark = order == IO_BYTE_ORDER_MM ? 'M' : 'I';
    const uint8_t marks[2] = {mark, mark};
    const uint16_t magic = 42;
    return IO_write(dst, marks, 2) + IO_word_write(dst, &magic) + IO_dword_write(dst, &first_ifd) == 8;
}

int32_t TIF_page_copy(IO_context* src, IO_context* dst, KR_memm_tag tag, uint32_t order, int32_t page,
                      const TiffControlBlock* update, int64_t* link, int64_t* budget, TIF_COPY_SHARES* shares) {
    IO_byte_order_set(src, order);
    int64_t ifd_at = 0;
    TIF_IFD* ifd = TIF_page_IFD_read(src, tag, page, &ifd_at);
    if (!ifd) {
        if (KR_error_check() == 0) TIFW_ERR_TEXT(KR_E_CANT_READ_FILE, page, 0, "Can't read file");
        return KR_error_check();
    }
    int64_t compression = 1;
    TIF_entry_first_value(TIF_IFD_tag_find(ifd, TIF_SLOT_COMPRESSION, 259), &compression);
    // JPEG pages are copied as they are: their streams (and, old-style, the blocks their tags
    // name) move with the strips, nothing is decoded or coded again.
    const bool old_jpeg = compression == 6;
    const TIF_ENTRY* offsets_entry = TIF_IFD_tag_find(ifd, TIF_SLOT_STRIP_OFFSETS, 273);
    if (!offsets_entry) {
        TIFW_ERR_TEXT(KR_E_CANT_READ_FILE, page, 0, "Strip offsets tag not found.");
        TIFW_ERR_TEXT(KR_E_NOT_IMPLEMENTED, page, 0, "Metadata updating is not supported for tiled TIFF images.");
        return KR_error_check();
    }
    const uint32_t strips = offsets_entry->count;
    if (strips == 0) {
        TIFW_ERR_TEXT(KR_E_TIFF_CANT_READ_TAG_DATA, page, 0, "Unsupported Strip offsets tag value.");
        return KR_error_check();
    }
    // The strip tables as read, before their entries become LONG placeholders.
    std::vector<uint32_t> old_offsets(strips), old_counts(strips);
    const TIF_ENTRY* counts_entry = TIF_IFD_tag_find(ifd, TIF_SLOT_STRIP_BYTE_COUNTS, 279);
    const uint32_t unread =
        TIF_strip_table_get(offsets_entry, counts_entry, strips, old_offsets.data(), old_counts.data());
    if (unread != strips) return TIFW_ERR_TEXT(KR_E_CANT_READ_FILE, unread, 0, "Can't read file");
    std::vector<TIF_OLD_JPEG_BLOCK> jpeg_blocks;
    if (old_jpeg) jpeg_blocks = TIF_old_jpeg_blocks(src, ifd, old_offsets);
    entries_clean(ifd, old_jpeg);
    if (update) {
        // The caller's metadata over the page's own: what the caller does not give stays. What
        // its entries add to the page comes on top of the source's allowance.
        uint64_t before = 0, after = 0;
        const bool sized = TIF_IFD_disk_size(ifd, &before);
        TIF_INFO out;
        TIF_info_init(&out);
        out.ifd = ifd;
        out.byte_order = order;
        TIF_metadata_tags_set_update(src, tag, &out, update);
        ifd = out.ifd;
        entries_clean(ifd, old_jpeg);
        if (budget && sized && TIF_IFD_disk_size(ifd, &after) && after > before)
            *budget += static_cast<int64_t>(std::min<uint64_t>(after - before, INT32_MAX));
    }
    // Their places as LONG placeholders too, the stream's with its length.
    TIF_old_jpeg_places_hold(tag, &ifd, jpeg_blocks);
    if (KR_error_check() != 0) return KR_error_check();
    // Strip tables as LONG placeholders, so that the IFD's size is final before its place is taken.
    const std::vector<uint32_t> zeros(strips, 0);
    TIF_IFD_entry_remove(ifd, 273);
    TIF_IFD_entry_remove(ifd, 279);
    TIF_IFD_entry_set(tag, &ifd, TIF_SLOT_STRIP_OFFSETS, 273, TIF_LONG, strips, zeros.data(), strips * 4);
    TIF_IFD_entry_set(tag, &ifd, TIF_SLOT_STRIP_BYTE_COUNTS, 279, TIF_LONG, strips, zeros.data(), strips * 4);
    TIF_IFD_sort(ifd, 1, ifd->count);
    ifd->next_ifd_offset = 0;
    std::vector<uint32_t> placed;
    std::vector<VALUE_KEY> keys;
    if (shares) values_place(src, order, ifd_at, ifd, *shares, &placed, &keys);
    uint32_t* const places = shares ? placed.data() : nullptr;
    // The IFD itself (entries, values out of line, strip tables) counts as well: thousands of
    // pages naming one large tag value would otherwise write it thousands of times.
    uint64_t ifd_bytes = 0;
    IO_seek(dst, 0, OS_SEEK_END);
    if (!TIF_IFD_disk_size(ifd, &ifd_bytes, places) ||
        !budget_charge(dst, budget, static_cast<int64_t>(std::min<uint64_t>(ifd_bytes, INT64_MAX))))
        return KR_error_check();
    uint32_t size = 0, ifd_offset = 0, ifd_end = 0;
    if (TIF_IFD_space_reserve(dst, tag, ifd, 0, &size, &ifd_offset, &ifd_end, places) != 0) return KR_error_check();
    // The strips, from the tables as read.
    std::vector<uint32_t> offsets(strips), counts(strips);
    if (TIF_strips_copy(src, dst, old_offsets.data(), old_counts.data(), strips, offsets.data(), counts.data(),
                        static_cast<uint16_t>(compression), budget, shares) != 0)
        return KR_error_check();
    if (TIF_old_jpeg_blocks_copy(src, dst, tag, &ifd, jpeg_blocks, budget, shares) != 0) return KR_error_check();
    const int64_t after = IO_tell(dst);
    TIF_IFD_entry_set(tag, &ifd, TIF_SLOT_STRIP_OFFSETS, 273, TIF_LONG, strips, offsets.data(), strips * 4);
    TIF_IFD_entry_set(tag, &ifd, TIF_SLOT_STRIP_BYTE_COUNTS, 279, TIF_LONG, strips, counts.data(), strips * 4);
    IO_seek(dst, ifd_offset, OS_SEEK_BEGIN);
    if (TIF_IFD_write(dst, ifd, ifd_offset, 0, nullptr, places) != 0) return KR_error_check();
    if (shares) values_keep(ifd, placed, keys, *shares);
    if (!write32_at(dst, *link, ifd_offset)) {
        TIFW_ERR(KR_E_CANT_WRITE_HEADER, 4, 0);
        return KR_error_check();
    }
    *link = int64_t{ifd_offset} + 2 + 12 * int64_t{ifd->count};
    IO_seek(dst, after, OS_SEEK_BEGIN);
    return KR_error_check();
}

int32_t TIF_metadata_update(IO_context* src, IO_context* dst, void* controls, int32_t page) {
    fltr_tag_scope t;
    const TiffControlBlock c = controls ? *static_cast<const TiffControlBlock*>(controls) : TIF_control_defaults();
    uint32_t pages = 0;
    fltrm_file_state* state = nullptr;
    IO_seek(src, 0, OS_SEEK_BEGIN);
    TIF_page_count(src, const_cast<TiffControlBlock*>(&c), &pages, &state);
    if (state) TIF_file_state_release(state);
    if (KR_error_check() != 0) return KR_error_check();
    if (page < 1 || static_cast<uint32_t>(page) > pages)
        return TIFW_ERR(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, page, pages);

    // The copy keeps the source's byte order: raw strips of 16-bit samples stay right.
    TIF_INFO first;
    TIF_info_init(&first);
    IO_seek(src, 0, OS_SEEK_BEGIN);
    if (TIF_header_read(src, &first, 1) != 0) return KR_error_check();
    const uint32_t order = first.byte_order;
    if (!TIF_header_put(dst, order, 0)) return TIFW_ERR(KR_E_CANT_WRITE_HEADER, 8, 0);
    int64_t link = 4;
    int64_t budget = TIF_copy_budget(src);
    TIF_COPY_SHARES shares;
    for (uint32_t i = 1; i <= pages && KR_error_check() == 0; ++i)
        TIF_page_copy(src, dst, t.tag, order, static_cast<int32_t>(i), i == static_cast<uint32_t>(page) ? &c : nullptr,
                      &link, &budget, &shares);
    return KR_error_check();
}

uint32_t TIF_strip_table_get(const TIF_ENTRY* offsets, const TIF_ENTRY* counts, uint32_t strips, uint32_t* offsets_out,
                             uint32_t* counts_out) {
    for (uint32_t k = 0; k < strips; ++k) {
        int64_t at = 0, bytes = 0;
        if (!TIF_entry_value(offsets, k, &at) || !TIF_entry_value(counts, k, &bytes) || at < 0 || bytes < 0 ||
            at > UINT32_MAX || bytes > UINT32_MAX)
            return k;
        offsets_out[k] = static_cast<uint32_t>(at);
        counts_out[k] = static_cast<uint32_t>(bytes);
    }
    return strips;
}
