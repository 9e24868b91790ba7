// The TIFF filter's read entries (header read, read, page and tile counts), the per-file page
// cache that keeps every page's IFD between calls, and the page operations that relink the IFD
// chain (delete, swap). The chain is walked with a set of visited offsets and a page cap: a file
// whose chain loops back fails with an error instead of hanging.
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "io/fltr_scopes.h"
#include "io/io_budget.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "tiff_pvt.h"

namespace {

// A null controls pointer falls back to the shared defaults, so the entry points can use the
// returned reference without testing it. It refers to the caller's block, not to a copy.
const TiffControlBlock& controls_of(const void* controls) {
    return controls ? *static_cast<const TiffControlBlock*>(controls) : TIF_control_defaults();
}

// A null or unrecognised state becomes nullptr, which the read entries take as "no cache" and the
// page delete as a cue to build its own.
TIF_FILE_STATE* state_of(fltrm_file_state* state) {
    auto* s = reinterpret_cast<TIF_FILE_STATE*>(state);
    return TIF_file_state_valid(s) ? s : nullptr;
}

int32_t chain_loop(uint32_t offset) {
    return TIF_ERR_TEXT(KR_E_CANT_READ_HEADER, 4, offset, "The IFD chain of this file loops back on itself");
}

// Whether the stream can be placed at base + offset, i.e. the offset lies inside the data.
bool reachable(IO_context* io, int64_t length, uint32_t base, uint32_t offset) {
    // The sum is made in 64 bits because a large base plus a large offset would wrap in 32.
    const int64_t at = int64_t{base} + offset;
    // The two bytes are the entry count that opens an IFD. With a length of 100, position 98
    // passes (98 + 2 = 100) and 99 fails. A negative length skips this test and leaves the
    // decision to the seek.
    if (length >= 0 && at + 2 > length) return false;
    // On success the stream stands at the IFD, and the page count relies on that to read the entry
    // count next.
    return IO_seek(io, at, OS_SEEK_BEGIN) >= 0;
}

// The header of a page count: byte order and first IFD offset; false (nothing recorded) when the
// data does not start with a byte-order mark.
bool header_read(IO_context* io, TIF_FILE_STATE* s, uint16_t* version, uint32_t* first, int32_t* order) {
    // Both bytes of either mark are equal, so the mark reads the same in any byte order. The real
    // order is set once the mark is known.
    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    uint16_t mark = 0;
    // This exit raises no error of its own, so data that is not TIFF can end as a count of zero
    // pages instead of a failure.
    if (IO_word_read(io, &mark) != 2 || (mark != 0x4949 && mark != 0x4D4D)) return false;
    *order = mark == 0x4949 ? 0 : 1;
    // This must come before the version and the offset are read, since both are stored in the
    // file's own order.
    IO_byte_order_set(io, static_cast<uint32_t>(*order));
    int32_t got = IO_word_read(io, version);
    if (got == 2 && *version == 43) {
        TIF_ERR_TEXT(KR_E_INVALID_FILE_HEADER, 43, 0, "BigTIFF files are not supported");
        return false;
    }
    // got adds up the 2 version bytes and the 4 offset bytes, so 6 means a complete header. The
    // offset is not tried when the version came up short.
    if (got == 2) got += IO_dword_read(io, first);
    if (got < 6) {
        // The 2 mark bytes are added back for the report: a header that stops one byte into the
        // offset has got = 3 and reports 5 bytes.
        TIF_ERR(KR_E_CANT_READ_HEADER, 2, got + 2);
        return false;
    }
    // The state is filled after every check has passed, so a rejected header leaves its earlier
    // values alone. The byte order kept here is the one page delete and page swap write their
    // links in.
    if (s) {
        s->byte_order = *order;
        s->byte_order_mark = mark;
        s->version = *version;
    }
    return true;
}

// Position of the 32-bit link that names page i of the cache: the header's field for page 0, else
// the next-IFD field of page i - 1. -1 when that page's IFD is not cached.
int64_t link_position(const TIF_FILE_STATE* s, uint32_t i, const uint32_t* offsets) {
    // The first IFD offset follows the 2-byte mark and the 2-byte version.
    if (i == 0) return int64_t{s->base_offset} + 4;
    const TIF_IFD* before = s->pages[i - 1];
    if (!before) return -1;
    // An IFD is a 2-byte count, 12 bytes per entry, then the link. With base 0, an IFD at 8 and 10
    // entries, the link sits at 8 + 2 + 120 = 130. offsets must already be filled up to i - 1.
    return int64_t{s->base_offset} + offsets[i - 1] + 2 + 12 * int64_t{before->count};
}

// The value goes out in the stream's current byte order, so callers set the file's order first. A
// seek that lands anywhere but the wanted position counts as failure, and nothing is written.
bool dword_write(IO_context* io, int64_t at, uint32_t value) {
    return IO_seek(io, at, OS_SEEK_BEGIN) == at && IO_dword_write(io, &value) == 4;
}

// Offsets of the cached pages, from the first IFD offset along the cached next offsets.
bool page_offsets(const TIF_FILE_STATE* s, uint32_t* offsets) {
    uint32_t at = s->first_ifd_offset;
    for (uint32_t i = 0; i < s->page_count; ++i) {
        // One gap in the cache fails the whole walk, because the offset of each later page is
        // known only from the page before it. The array is then partly filled and must not be
        // used.
        if (!s->pages[i]) return false;
        offsets[i] = at;
        at = s->pages[i]->next_ifd_offset;
    }
    return true;
}

}  // namespace

TIF_FILE_STATE* TIF_file_state_create() {
    // The state, its page array and the cached IFDs are all allocated under this one tag, which
    // lets the release free them with a single call.
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* s = static_cast<TIF_FILE_STATE*>(KR_MEMM_ALLOC(tag, sizeof(TIF_FILE_STATE)));
    auto** pages = static_cast<TIF_IFD**>(KR_MEMM_ALLOC(tag, sizeof(TIF_IFD*) * 10));
    // Either allocation may have succeeded alone; freeing by tag covers both cases.
    if (!s || !pages) {
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return nullptr;
    }
    std::memset(s, 0, sizeof(*s));
    std::memset(pages, 0, sizeof(TIF_IFD*) * 10);
    // Size and signature are what TIF_file_state_valid tests, so every function that takes a state
    // depends on these two fields.
    s->size = sizeof(TIF_FILE_STATE);
    s->signature = TIF_STATE_SIGNATURE;
    s->memory_tag = tag;
    s->capacity = 10;
    s->pages = pages;
    return s;
}

int32_t TIF_file_state_valid(const TIF_FILE_STATE* s) {
    return s && s->size == sizeof(TIF_FILE_STATE) && s->signature == TIF_STATE_SIGNATURE ? 1 : 0;
}

// Sets the page count and adjusts the pointer array. It does not free IFDs: entries from n upward
// must have been deleted by the caller, as the page count and the page delete do.
int32_t TIF_file_state_resize(TIF_FILE_STATE* s, uint32_t n) {
    if (!TIF_file_state_valid(s)) return KR_error_check();
    uint32_t capacity = s->capacity;
    // Growth leaves ten spare slots: 11 pages in a 10-slot array give 21. An array more than twice
    // as large as needed shrinks to fit, so 100 slots for 20 pages become 20. Arrays of ten or
    // fewer slots, and a new count of zero, do not shrink.
    if (capacity < n)
        capacity = n + 10;
    else if (capacity > 2 * n && capacity > 10 && n > 0)
        capacity = n;
    if (capacity != s->capacity) {
        auto** pages = static_cast<TIF_IFD**>(KR_MEMM_ALLOC(s->memory_tag, sizeof(TIF_IFD*) * capacity));
        // The old array is still in place here, so a failed allocation leaves the state usable
        // with its former count.
        if (!pages) return TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, s->memory_tag, sizeof(TIF_IFD*) * capacity);
        std::memset(pages, 0, sizeof(TIF_IFD*) * capacity);
        // The smaller of the old count and the new capacity bounds the copy, so shrinking cannot
        // write past the new array. Slots beyond the copied ones stay null from the memset.
        std::memcpy(pages, s->pages, sizeof(TIF_IFD*) * std::min(s->page_count, capacity));
        KR_MEMM_FREE(s->memory_tag, s->pages);
        s->pages = pages;
        s->capacity = capacity;
    } else {
        // Without a new array, the slots being taken into use may hold old pointers, so they are
        // cleared before the count covers them.
        for (uint32_t i = s->page_count; i < n; ++i) s->pages[i] = nullptr;
    }
    s->page_count = n;
    return KR_error_check();
}

int32_t TIF_info_from_state(KR_memm_tag tag, TIF_INFO* info, int32_t page, TIF_FILE_STATE* s) {
    // Pages are numbered from 1, and zero or a negative number means the first page.
    const uint32_t p = static_cast<uint32_t>(std::max(page, 1));
    if (p > s->page_count || !s->pages[p - 1]) {
        return TIF_ERR(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, 0, p - 1);
    }
    info->byte_order = static_cast<uint32_t>(s->byte_order);
    info->byte_order_mark = s->byte_order_mark;
    info->version = s->version;
    info->first_ifd_offset = s->first_ifd_offset;
    info->page_count = s->page_count;
    info->base_offset = s->base_offset;
    info->ifd_data_end = s->ifd_data_end;
    info->ifd_offset = s->ifd_offset;
    const TIF_IFD* cached = s->pages[p - 1];
    // The size depends on the entry count because the entries are copied along with the fixed part
    // of the IFD.
    const uint64_t size = TIF_IFD_size(cached->count);
    auto* copy = static_cast<TIF_IFD*>(KR_MEMM_ALLOC(tag, size));
    if (!copy) return TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(size));
    // The caller gets a copy under its own tag, so work on the page leaves the cached IFD
    // unchanged for later calls.
    std::memcpy(copy, cached, size);
    // The copy starts with the standard slot table, whatever the cached IFD's slots hold.
    std::memcpy(copy->slots, TIF_TIFF_TAG_SLOTS, sizeof(copy->slots));
    info->ifd = copy;
    // Tells later steps that this IFD came from the cache and was not read from the stream.
    info->ifd_from_cache = 1;
    return KR_error_check();
}

int32_t TIF_filter_header_read(IO_context* io, PXDIB** out, int32_t* compression, void* controls, int32_t page,
                               fltrm_file_state* state) {
    // Cleared first so that the caller sees null on every failure path.
    if (out) *out = nullptr;
    PXRGBQuad palette[256] = {};
    TIF_INFO info;
    TIF_info_init(&info);
    const int64_t base = IO_tell(io);
    // A failed tell gives a negative position, which is taken as base 0.
    info.base_offset = static_cast<uint32_t>(std::max<int64_t>(base, 0));
    fltr_tag_scope t;
    TIF_FILE_STATE* s = state_of(state);
    const TiffControlBlock& c = controls_of(controls);
    PXDIB* dib = nullptr;
    if (TIF_info_from_IFD(io, t.tag, &c, &info, palette, page, s) == 0 &&
        TIF_extra_channels_set(t.tag, &c, &info, palette, &dib) == 0) {
        // A tiled page described whole is the page the stitch makes from its tiles.
        if (c.stitch_tiles != 0 && !info.tiled) TIF_stitched_page_check(io, &info, dib);
        if (compression) *compression = TIF_compression_map(&info);
    }
    // Runs after success and failure alike, since a step that failed may already have attached
    // memory to info.
    TIF_info_free(t.tag, &info, s);
    // The description passes to the caller only when no error is pending and there is somewhere to
    // put it; otherwise it is deleted here.
    if (KR_error_check() != 0 || !out) {
        DIB_info_delete(dib);
    } else {
        *out = dib;
    }
    IO_seek(io, base, OS_SEEK_BEGIN);
    return KR_error_check();
}

int32_t TIF_filter_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state) {
    PXRGBQuad palette[256] = {};
    TIF_INFO info;
    TIF_info_init(&info);
    info.base_offset = static_cast<uint32_t>(std::max<int64_t>(IO_tell(io), 0));
    // Tiles are numbered from 1 for the caller and from 0 inside, so tile 3 becomes 2. Zero or
    // less selects the first tile.
    info.first_tile = tile > 0 ? static_cast<uint32_t>(tile - 1) : 0;
    fltr_tag_scope t;
    TIF_FILE_STATE* s = state_of(state);
    const TiffControlBlock& c = controls_of(controls);
    fltr_info_scope dib;
    if (TIF_info_from_IFD(io, t.tag, &c, &info, palette, page, s) == 0 &&
        TIF_extra_channels_set(t.tag, &c, &info, palette, &dib.info) == 0) {
        TIF_decode_dispatch(io, t.tag, &c, &info, dib.info);
    }
    TIF_info_free(t.tag, &info, s);
    return KR_error_check();
}

// Walks the chain once to count pages and, when a state is wanted, a second time to read the IFDs
// into it. A valid state is reused and refilled; otherwise a new one is stored through the
// pointer, and the caller must release it.
int32_t TIF_page_count(IO_context* io, void* controls, uint32_t* pages, fltrm_file_state** state) {
    const TiffControlBlock& c = controls_of(controls);
    if (pages) *pages = 0;
    TIF_FILE_STATE* s = nullptr;
    bool created = false;
    if (state) {
        s = reinterpret_cast<TIF_FILE_STATE*>(*state);
        if (!TIF_file_state_valid(s)) {
            s = TIF_file_state_create();
            if (!s) return TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, 0, sizeof(TIF_FILE_STATE));
            *state = reinterpret_cast<fltrm_file_state*>(s);
            created = true;
        }
    }
    // A count that fails hands no cache of its own making back: nothing is left to release.
    const auto drop_created = [&] {
        if (created && KR_error_check() != 0) {
            TIF_file_state_release(*state);
            *state = nullptr;
        }
    };
    const int64_t base = IO_tell(io);
    const int64_t length = IO_stream_length_get(io);
    uint16_t version = 0;
    uint32_t first = 0;
    int32_t order = 0;
    if (!header_read(io, s, &version, &first, &order)) {
        IO_seek(io, base, OS_SEEK_BEGIN);
        drop_created();
        return KR_error_check();
    }
    const auto ubase = static_cast<uint32_t>(std::max<int64_t>(base, 0));
    uint32_t count = 0;
    std::unordered_set<uint32_t> visited;
    // The loop has no step expression: the offset advances at the end of the body, after the link
    // has been read. It ends at offset zero or at the page cap.
    for (uint32_t offset = first; offset != 0 && visited.size() < TIF_PAGE_MAX;) {
        if (!visited.insert(offset).second) {
            chain_loop(offset);
            break;
        }
        // A link that points outside the data ends the walk without an error from this loop, and
        // the pages found so far still count.
        if (!reachable(io, length, ubase, offset)) break;
        uint16_t entries = 0;
        if (IO_word_read(io, &entries) != 2) {
            TIF_WARN(KR_E_CANT_READ_HEADER, 2, 0, "Can't read number of tag entries");
            break;
        }
        // Position of the next-IFD field, taken before the entries are read because the tag scan
        // may stop partway. Ten entries starting at 10 put it at 130.
        const int64_t after = IO_tell(io) + 12 * int64_t{entries};
        // The fast count takes each IFD as a page without looking at its tags.
        if (c.fast_page_count) {
            ++count;
        } else {
            for (uint32_t i = 0; i < entries; ++i) {
                uint16_t tag = 0;
                uint8_t rest[10];
                if (IO_word_read(io, &tag) != 2 || IO_read(io, rest, 10) != 10) {
                    TIF_WARN(KR_E_CANT_READ_HEADER, 12, i, "Can't read IFD entry");
                    break;
                }
                // An IFD counts as a page when it names image data. The break keeps one that
                // carries several of these tags from counting twice.
                if (tag == TIF_TAG_STRIP_OFFSETS || tag == TIF_TAG_TILE_OFFSETS || tag == TIF_TAG_JPEG_IF) {
                    ++count;
                    break;
                }
            }
        }
        uint32_t next = 0;
        if (entries == 0 || IO_seek(io, after, OS_SEEK_BEGIN) < 0 || IO_dword_read(io, &next) != 4) {
            TIF_WARN(KR_E_CANT_READ_HEADER, 4, 0, "Error reading number of tag entries");
            break;
        }
        offset = next;
    }
    if (pages) *pages = count;
    // An error in the walk, such as a looping chain, leaves the cached pages of an existing state
    // as they were.
    if (s && KR_error_check() == 0) {
        s->first_ifd_offset = s->ifd_offset = first;
        s->base_offset = ubase;
        for (uint32_t i = 0; i < s->page_count; ++i) TIF_IFD_delete(s->memory_tag, s->pages[i]);
        // With the count at zero, the resize copies none of the pointers just freed and leaves
        // every slot it takes into use null.
        s->page_count = 0;
        TIF_file_state_resize(s, count);
        uint32_t offset = first;
        visited.clear();
        for (uint32_t i = 0; i < count && offset != 0; ++i) {
            if (!visited.insert(offset).second || !reachable(io, length, ubase, offset)) break;
            TIF_IFD* ifd = nullptr;
            int32_t end = 0;
            if (TIF_IFD_read(io, s->memory_tag, ubase, TIF_TIFF_TAG_SLOTS, TIF_SLOT_COUNT, &ifd, &end) != 0) {
                // An unreadable IFD ends the filling but not the call: its error is cleared, the
                // count stands, and the remaining slots stay null. Those pages are later reported
                // as not existing.
                TIF_IFD_delete(s->memory_tag, ifd);
                KR_error_clear();
                break;
            }
            // Stored before the empty check, so the cache owns the IFD and frees it even when the
            // walk stops here.
            s->pages[i] = ifd;
            if (!ifd) break;
            if (ifd->count == 0) {
                TIF_WARN(KR_E_CANT_READ_HEADER, 4, 0, "Error reading number of tag entries");
                break;
            }
            offset = ifd->next_ifd_offset;
        }
    }
    IO_seek(io, base, OS_SEEK_BEGIN);
    // Comes last so that an error raised while filling the cache also discards a state made by
    // this call.
    drop_created();
    return KR_error_check();
}

namespace {

// The page's layout from its directory (fltrm_tilegeometry_fn): the tile grid that covers the
// page, 1 x 1 for a page in strips.
int32_t page_layout(IO_context* io, const TiffControlBlock& c, int32_t page, fltrm_file_state* state,
                    int64_t geometry[6]) {
    // The slots are tiles across, tiles down, tile width, tile length, page width and page height.
    // The 1 x 1 grid with zero sizes is also what the caller sees when the directory cannot be
    // read.
    geometry[0] = geometry[1] = 1;
    geometry[2] = geometry[3] = geometry[4] = geometry[5] = 0;
    const int64_t base = IO_tell(io);
    fltr_tag_scope t;
    TIF_INFO info;
    TIF_info_init(&info);
    info.base_offset = static_cast<uint32_t>(std::max<int64_t>(base, 0));
    TIF_FILE_STATE* s = state_of(state);
    // Comparing with this value later lets an error that was already pending pass without being
    // mistaken for a failure of this read.
    const int32_t before = KR_error_check();
    if (s) {
        const uint32_t p = static_cast<uint32_t>(std::max(page, 1));
        // The test comes first so that a page the cache lacks leaves the default layout instead of
        // raising the error TIF_info_from_state would raise.
        if (p <= s->page_count && s->pages[p - 1]) TIF_info_from_state(t.tag, &info, page, s);
    } else if (TIF_header_read(io, &info, page) == 0) {
        TIF_info_IFD_read(io, t.tag, &info);
    }
    if (KR_error_check() == before && info.ifd) {
        // A path that names no image is refused here as the header read refuses it.
        const bool path_found = !c.subifd_path[0] || TIF_SubIFD_path_apply(io, &info, c.subifd_path) != -1;
        if (!path_found) TIF_ERR(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, TIF_path_number_get(1, c.subifd_path), page);
        // The sizes and the tile places as the header read and the tile read take them.
        TIF_PAGE_SIZES sizes{};
        if (path_found && TIF_page_sizes_read(&info, &sizes) == 0) {
            const int64_t w = sizes.width, h = sizes.height, tw = sizes.tile_width, tl = sizes.tile_length;
            geometry[4] = w;
            geometry[5] = h;
            // A page in strips skips this block, keeping the 1 x 1 grid and a tile size of zero
            // while its page size is still reported.
            if (sizes.tiles && tw > 0 && tl > 0 && w > 0 && h > 0) {
                geometry[2] = tw;
                geometry[3] = tl;
                // The whole grid, as the header read describes the page: a tile the file names no
                // place for fails its own read rather than making the page smaller.
                geometry[0] = (w + tw - 1) / tw;
                // Both divisions round up so that a partial tile at the edge counts: a width of
                // 1000 with tiles of 256 gives (1000 + 255) / 256 = 4.
                geometry[1] = (h + tl - 1) / tl;
            }
        }
    }
    TIF_info_free(t.tag, &info, s);
    IO_seek(io, base, OS_SEEK_BEGIN);
    return KR_error_check();
}

}  // namespace

int32_t TIF_dimensions_get(IO_context* io, void* controls, int32_t page, uint32_t* across, uint32_t* down,
                           fltrm_file_state* state) {
    const TiffControlBlock& c = controls_of(controls);
    // The directory is read whatever STITCH_TILES says: a page it cannot read is refused here too.
    int64_t geometry[6];
    // The result is not tested here: the geometry holds usable defaults even on failure, and the
    // final error check reports the error.
    page_layout(io, c, page, state, geometry);
    const bool stitched = c.stitch_tiles != 0;
    *across = stitched ? 1 : static_cast<uint32_t>(geometry[0]);
    *down = stitched ? 1 : static_cast<uint32_t>(geometry[1]);
    return KR_error_check();
}

int32_t TIF_tile_geometry_get(IO_context* io, void* controls, int32_t page, int64_t geometry[6],
                              fltrm_file_state* state) {
    // Stitching is not applied here, so a tiled page shows its real grid even when
    // TIF_dimensions_get answers 1 x 1.
    return page_layout(io, controls_of(controls), page, state, geometry);
}

int32_t TIF_file_state_release(fltrm_file_state* state) {
    auto* s = reinterpret_cast<TIF_FILE_STATE*>(state);
    // Null or an unrecognised state is accepted and ignored, so callers can release a pointer that
    // was never filled.
    if (!TIF_file_state_valid(s)) return 0;
    for (uint32_t i = 0; i < s->page_count; ++i) TIF_IFD_delete(s->memory_tag, s->pages[i]);
    // The tag is copied out because the state itself lives under it and is gone after the free.
    const KR_memm_tag tag = s->memory_tag;
    s->signature = 0;
    KR_memm_free_all(tag, __FILE__, __LINE__);
    return 0;
}

// Removes pages by pointing the link before the range at the IFD after it. One 32-bit value
// changes in the file; the removed pages' data stays where it is, no longer linked.
int32_t TIF_page_delete(IO_context* io, void* controls, int32_t first, int32_t number, fltrm_file_state* state) {
    TIF_FILE_STATE* s = state_of(state);
    fltrm_file_state* own = nullptr;
    if (!s) {
        uint32_t pages = 0;
        if (TIF_page_count(io, controls, &pages, &own) != 0) {
            TIF_file_state_release(own);
            return KR_error_check();
        }
        s = state_of(own);
        if (!s) return KR_error_check();
    }
    uint32_t saved_order = 0;
    // The links are written in the file's byte order, so the stream's current order is kept and
    // put back at the end.
    IO_byte_order_get(io, &saved_order);
    const int64_t start = std::max(first, 1) - 1;
    int64_t k = number;
    if (start < s->page_count && k > 0) {
        // The range is cut at the last page: with 5 pages, first 4 and number 10, start is 3 and k
        // becomes 2.
        k = std::min<int64_t>(k, s->page_count - start);
        const auto sp = static_cast<uint32_t>(start);
        auto* offsets = static_cast<uint32_t*>(KR_MEMM_ALLOC(s->memory_tag, sizeof(uint32_t) * (s->page_count + 1)));
        if (!offsets) {
            TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, s->memory_tag, s->page_count);
        } else if (!page_offsets(s, offsets)) {
            TIF_ERR(KR_E_CANT_READ_HEADER, 0, start);
        } else {
            const uint32_t last = sp + static_cast<uint32_t>(k) - 1;
            // Zero when the last removed page ended the chain, which makes the page before the
            // range the new end.
            const uint32_t next = s->pages[last]->next_ifd_offset;
            const int64_t link = link_position(s, sp, offsets);
            IO_byte_order_set(io, static_cast<uint32_t>(s->byte_order));
            // The file is written before the cache is touched, so a failed write leaves the cache
            // describing the old chain.
            if (link < 0 || !dword_write(io, link, next)) {
                TIF_ERR_TEXT(KR_E_CANT_WRITE_PIXEL_DATA, link, next, "Can't write pixel data");
            } else {
                if (sp == 0) {
                    s->first_ifd_offset = next;
                } else {
                    s->pages[sp - 1]->next_ifd_offset = next;
                }
                for (uint32_t i = sp; i <= last; ++i) TIF_IFD_delete(s->memory_tag, s->pages[i]);
                // With 5 pages and pages 2 and 3 removed, sp is 1 and last is 2, so the two
                // pointers from index 3 move to index 1. The ranges can overlap, hence memmove.
                std::memmove(s->pages + sp, s->pages + last + 1, sizeof(TIF_IFD*) * (s->page_count - last - 1));
                const uint32_t left = s->page_count - static_cast<uint32_t>(k);
                // The vacated slots still repeat pointers that were moved down; clearing them
                // leaves each IFD with one owning slot.
                for (uint32_t i = left; i < s->page_count; ++i) s->pages[i] = nullptr;
                s->page_count = left;
                // The count is already the new one, so if the array shrinks, just the remaining
                // pages are copied.
                TIF_file_state_resize(s, left);
            }
        }
        if (offsets) KR_MEMM_FREE(s->memory_tag, offsets);
    }
    IO_byte_order_set(io, saved_order);
    if (own) TIF_file_state_release(own);
    return KR_error_check();
}

int32_t TIF_page_swap(IO_context* io, void*, int32_t page, int32_t other, fltrm_file_state* state) {
    TIF_FILE_STATE* s = state_of(state);
    // Unlike the delete, a swap does not build a cache of its own and fails without a valid state.
    if (!s) return TIF_ERR(KR_E_INTERNAL_ERROR_OCCURRED, page, other);
    // Equal or out-of-range page numbers change nothing and raise no new error.
    if (page < 1 || other < 1 || page == other || static_cast<uint32_t>(std::max(page, other)) > s->page_count) {
        return KR_error_check();
    }
    // Ordering the two makes a the earlier page, which the handling of neighbouring pages depends
    // on.
    const uint32_t a = static_cast<uint32_t>(std::min(page, other)) - 1;
    const uint32_t b = static_cast<uint32_t>(std::max(page, other)) - 1;
    auto* offsets = static_cast<uint32_t*>(KR_MEMM_ALLOC(s->memory_tag, sizeof(uint32_t) * (s->page_count + 1)));
    if (!offsets) return TIF_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, s->memory_tag, s->page_count);
    if (!page_offsets(s, offsets)) {
        KR_MEMM_FREE(s->memory_tag, offsets);
        return TIF_ERR(KR_E_CANT_READ_HEADER, a, b);
    }
    TIF_IFD* A = s->pages[a];
    TIF_IFD* B = s->pages[b];
    const uint32_t offA = offsets[a], offB = offsets[b];
    // B takes A's place and so A's old next, except when that next is B itself. For a chain 100,
    // 200, 300 with the first two swapped, B at 200 must point to 100 and A at 100 to 300.
    const uint32_t nextB = A->next_ifd_offset == offB ? offA : A->next_ifd_offset;
    const uint32_t nextA = B->next_ifd_offset == offA ? offB : B->next_ifd_offset;
    const int64_t linkA = link_position(s, a, offsets);
    const int64_t linkB = link_position(s, b, offsets);
    // These are the next fields inside A and B themselves, whereas linkA and linkB are the fields
    // that point to them.
    const int64_t fieldA = int64_t{s->base_offset} + offA + 2 + 12 * int64_t{A->count};
    const int64_t fieldB = int64_t{s->base_offset} + offB + 2 + 12 * int64_t{B->count};
    uint32_t saved_order = 0;
    IO_byte_order_get(io, &saved_order);
    IO_byte_order_set(io, static_cast<uint32_t>(s->byte_order));
    // The link to B may be A's own next field: A's new next is written after it.
    const bool written = linkA >= 0 && linkB >= 0 && dword_write(io, linkA, offB) && dword_write(io, linkB, offA) &&
                         dword_write(io, fieldB, nextB) && dword_write(io, fieldA, nextA);
    // Restored before the result is tested, so the failure path also returns with the caller's
    // byte order.
    IO_byte_order_set(io, saved_order);
    if (!written) {
        KR_MEMM_FREE(s->memory_tag, offsets);
        return TIF_ERR_TEXT(KR_E_CANT_WRITE_PIXEL_DATA, a + 1, b + 1, "Can't write pixel data");
    }
    // The cache follows the new chain order; the IFD after the last cached page stays.
    const uint32_t tail = s->pages[s->page_count - 1]->next_ifd_offset;
    // Offsets and pages are swapped together so that offsets[i] remains the place of pages[i],
    // which the relinking below reads.
    std::swap(offsets[a], offsets[b]);
    std::swap(s->pages[a], s->pages[b]);
    s->first_ifd_offset = offsets[0];
    // Relinking every cached page covers neighbouring and distant swaps alike; the last page is
    // left out because it has no offsets[i + 1].
    for (uint32_t i = 0; i + 1 < s->page_count; ++i) s->pages[i]->next_ifd_offset = offsets[i + 1];
    // If B was the last cached page, A is last now and takes the next written to the file for it.
    // Otherwise the last page did not move and keeps its own.
    s->pages[s->page_count - 1]->next_ifd_offset = b == s->page_count - 1 ? nextA : tail;
    KR_MEMM_FREE(s->memory_tag, offsets);
    return KR_error_check();
}
