// The TIFF directories of camera files: a chain of at most five directories with their EXIF
// directory and the maker's sub-directories, written into the decoding state. Value offsets and
// counts come from the file: every read is bounded by the stream, nothing is allocated for a value
// the walk does not use, and a walk that leads back into a TIFF chain stops at a fixed depth.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstring>
#include <strings.h>

#include "dcraw_dir.h"
#include "io/io_budget.h"
#include "runtime/kr_memm.h"

namespace {

// A memory stream over a block in the file's byte order.
struct mem_stream {
    IO_context_scope scope;
    // The stream reads the caller's own buffer, so the buffer must outlive it: both users close
    // the stream in an inner block and free the bytes after that. The order is passed in, taken
    // from the file's context by order_of.
    mem_stream(uint8_t* data, int64_t size, uint32_t order) {
        IO_mem_IO_set(scope.get(), data, size, size);
        IO_byte_order_set(scope.get(), order);
    }
    IO_context* get() { return scope.get(); }
};

uint32_t order_of(IO_context* io) {
    uint32_t order = 0;
    IO_byte_order_get(io, &order);
    return order;
}

// The Leaf records of tag 34310, read from a copy of their bytes.
void leaf_data_parse(IO_context* io, DCRaw_state* s, const dc_dir& d, const TIF_ENTRY* e) {
    const int64_t length = IO_stream_length_get(io);
    // The count is cut to what the stream still holds: with 10000 bytes, a value at 9000 and a
    // count of 5000, n is 1000. A position past the end gives 0, and the return below then leaves
    // the compression and the size untouched too.
    const int64_t at = d.value_position(e);
    // Leaf records are a few kilobytes; a block beyond the budget's floor is read that far.
    const int64_t n = std::min<int64_t>({int64_t{e->count}, std::max<int64_t>(0, length - at), IO_BUDGET_FLOOR});
    if (n <= 0 || !dc_seek(io, at)) return;
    auto* data = static_cast<uint8_t*>(KR_MEMM_ALLOC(s->memory_tag, static_cast<uint64_t>(n)));
    if (!data) {
        DCRAW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, s->memory_tag, n);
        return;
    }
    const int32_t got = IO_read(io, data, static_cast<int32_t>(n));
    DCRaw_leaf_params leaf{0, -1, 0};
    {
        // A short read parses just the bytes that arrived, and a negative answer becomes an empty
        // stream.
        mem_stream mem(data, std::max(got, 0), order_of(io));
        pkts_records_parse(mem.get(), s, 0, std::max(got, 0), &leaf);
    }
    KR_MEMM_FREE(s->memory_tag, data);
    // A negative mosaic means the records named none, and the filter pattern stays as it was.
    if (leaf.mosaic >= 0) {
        static const uint32_t kFilters[4] = {0x94949494, 0x61616161, 0x16161616, 0x49494949};
        // The rotation counts in quarter turns. The second remainder keeps the index in 0 to 3
        // when the sum is negative: mosaic 1 with rotation -180 gives -1, then 3.
        s->cfa_filters = kFilters[((leaf.mosaic + leaf.rotation / 90) % 4 + 4) % 4];
    }
    // The directory that carries the records describes the sensor image: its coding decides the
    // read, and its size is the raw size unless a sub-directory gives one (it is walked later).
    if (const TIF_ENTRY* c = d.find(259)) s->compression = static_cast<uint16_t>(d.value(c));
    const int64_t width = d.value(256), height = d.value(257);
    // Both sizes must still be zero, so a size found by an earlier directory is kept.
    if (s->raw_width == 0 && s->raw_height == 0 && width > 0 && height > 0) {
        s->raw_width = width;
        s->raw_height = height;
    }
}

// Tag 330: one sub-directory copied into the state. Writers store the list as LONG or as IFD
// (type 13) values, which the entry table does not keep: the raw entry gives count and field.
void subifd_copy(IO_context* io, DCRaw_state* s, const dc_dir& d, int64_t width) {
    uint32_t count = 0;
    const uint32_t field = ifd_tag_value_find(io, d.position, 330, &count);
    // For this model at this width the field is itself the place of the image data, not of a
    // sub-directory, so nothing is parsed there.
    if (dc_same(s->model, "DSLR-A100") && width == 3872) {
        s->data_offset = static_cast<int32_t>(std::min<int64_t>(d.base + field, INT32_MAX));
        return;
    }
    if (count == 0) return;
    // The last sub-directory is the default pick; the two makers below put theirs first or second.
    uint32_t pick = count - 1;
    if (dc_same(s->make, "Mamiya"))
        pick = 0;
    else if (dc_same(s->make, "Kodak") && count > 2)
        pick = 1;
    // With one entry the field is the sub-directory's offset itself; with more it points to a list
    // of 4-byte offsets. For base 0, field 1000 and pick 1, the offset is read at 1004.
    int64_t at = d.base + field;
    if (count > 1) {
        bool ok = true;
        if (!dc_seek(io, d.base + field + 4 * int64_t{pick})) return;
        at = d.base + dc_get4(io, &ok);
        if (!ok) return;
    }
    if (!dc_seek(io, at)) return;
    TIF_IFD* sub = nullptr;
    // The read succeeded if its answer equals the error count taken before it; the state is filled
    // only then. The delete below runs on both paths.
    const int32_t before = KR_error_check();
    if (TIF_IFD_read(io, s->memory_tag, static_cast<uint32_t>(d.base), nullptr, 0, &sub, nullptr) == before && sub)
        tiff_ifd_state_fill(io, s, sub);
    TIF_IFD_delete(s->memory_tag, sub);
}

bool cr2_slice_model(const char* model) {
    return dc_same(model, "Canon EOS-1Ds Mark II") || dc_same(model, "Canon EOS 40D") ||
           dc_same(model, "Canon PowerShot G9") || dc_same(model, "Canon EOS-1D Mark III") ||
           dc_same(model, "Canon EOS-1Ds Mark III");
}

// The steps of one directory that is not a DNG directory.
void directory_apply(IO_context* io, DCRaw_state* s, const dc_dir& d, int32_t index, int64_t b) {
    // The steps run for each non-DNG directory of a chain on one shared state, so a later
    // directory replaces what an earlier one wrote unless a step guards against it. Make and model
    // come first because the steps below test them. All 64 bytes of the buffer are copied, so
    // make, model and model2 must each have at least that much room.
    char text[64];
    // The model tested here is the one directory 0 left, so the second directory of that camera
    // can't rename it.
    if (!(index == 1 && dc_same(s->model, "DSLR-A100"))) {
        if (d.text(271, text, sizeof text)) std::memcpy(s->make, text, sizeof text);
        if (d.text(272, text, sizeof text)) {
            // This name is accepted only from a first directory without tag 262; elsewhere the
            // model stays as it was, which also decides whether cr2_slice_model matches further
            // down.
            const bool g9 = dc_same(text, "Canon PowerShot G9");
            if (!g9 || (index == 0 && !d.find(262))) std::memcpy(s->model, text, sizeof text);
        }
    }
    if (dc_same(s->make, "Panasonic") || dc_same(s->make, "LEICA")) {
        if (const TIF_ENTRY* e = d.find(2)) s->raw_width = s->height = d.value(e);
        if (const TIF_ENTRY* e = d.find(3)) s->raw_height = s->height = d.value(e);
        if (const TIF_ENTRY* e = d.find(7)) s->height = d.value(e);
        const TIF_ENTRY *r = d.find(36), *g = d.find(37), *bl = d.find(38);
        // Multipliers are relative to green and need all three tags: 400, 256 and 512 give 0.64, 1
        // and 0.5. A zero red or blue gives 0 instead of a division by zero.
        if (r && g && bl) {
            const double rv = static_cast<double>(d.value(r)), gv = static_cast<double>(d.value(g)),
                         bv = static_cast<double>(d.value(bl));
            s->camera_multipliers[0] = rv != 0 ? gv / rv : 0;
            s->camera_multipliers[1] = 1;
            s->camera_multipliers[2] = bv != 0 ? gv / bv : 0;
            s->camera_multipliers[3] = 0;
        }
    }
    if (d.text(33405, text, sizeof text)) std::memcpy(s->model2, text, sizeof text);
    const int64_t width = d.value(256), height = d.value(257), strip_bytes = d.value(279);
    if (const TIF_ENTRY* e = d.find(277)) s->samples_per_pixel = static_cast<uint16_t>(d.value(e));
    if (const TIF_ENTRY* e = d.find(273)) {
        if (!dc_same(s->model, "Canon EOS-1D") && !dc_same(s->model, "Canon EOS-1DS")) {
            // The sign is dropped and the value capped to fit the field: -8 becomes 8, and
            // 5000000000 becomes 2147483647.
            const int64_t v = d.value(e);
            s->data_offset = static_cast<int32_t>(std::min<int64_t>(v < 0 ? -v : v, INT32_MAX) & 0x7FFFFFFF);
        }
    }
    if (const TIF_ENTRY* e = d.find(279))
        s->data_length = static_cast<int32_t>(std::min<int64_t>(d.value(e), INT32_MAX));
    // Twenty bytes hold "YYYY:MM:DD HH:MM:SS" and its terminator. This date is a fallback: the
    // EXIF directory, parsed further down, overwrites it when it has its own.
    char stamp[20];
    if (d.text(306, stamp, sizeof stamp)) std::memcpy(s->timestamp, stamp, sizeof stamp);
    // Both scales are fixed-point with 256 as one: 384 gives 1.5.
    if (const TIF_ENTRY* e = d.find(17)) s->red_scale = static_cast<double>(d.value(e)) / 256.0;
    if (const TIF_ENTRY* e = d.find(18)) s->blue_scale = static_cast<double>(d.value(e)) / 256.0;
    // This can decrypt a private directory and parse it into the same state, so directory_apply
    // may be entered again, one level deeper, before the steps below run.
    if (dc_starts(s->make, "SONY")) DCRaw_sony_sr2_parse(io, s, d.ifd, d.position, d.base, s->memory_tag);
    // When several of these tags are present the last in the list wins, as each one overwrites the
    // offset and length. An empty entry is skipped, since its last sample would lie before its
    // first.
    for (uint16_t curve : {uint16_t{291}, uint16_t{2317}, uint16_t{50712}}) {
        const TIF_ENTRY* e = d.find(curve);
        if (!e || e->count == 0) continue;
        s->tone_curve_offset = static_cast<int32_t>(std::min<int64_t>(d.value_position(e), INT32_MAX));
        s->tone_curve_length = static_cast<int32_t>(std::min<uint32_t>(e->count, INT32_MAX));
        // The last 16-bit sample of the curve becomes the white level. If the size limit doesn't
        // cut the count, 256 samples at 1000 put it at 1000 + 512 - 2 = 1510.
        const int64_t last = d.value_position(e) + 2 * int64_t{std::min<uint32_t>(e->count, DCRAW_CURVE_SIZE)} - 2;
        bool ok = true;
        if (dc_seek(io, last)) {
            const uint16_t v = dc_get2(io, &ok);
            if (ok) s->white_level = v;
        }
    }
    if (d.find(1020) && strcasecmp(s->make, "Kodak") == 0 && strcasecmp(s->model, "DCS760C") == 0) {
        TIF_IFD* full = nullptr;
        const int32_t before = KR_error_check();
        // The chain stops at its first failure, so the multipliers are taken only from a directory
        // that read without a new error.
        if (dc_seek(io, d.position) &&
            TIF_IFD_read(io, s->memory_tag, static_cast<uint32_t>(d.base), nullptr, 0, &full, nullptr) == before)
            kodak_dcs760c_multipliers(full, s);
        TIF_IFD_delete(s->memory_tag, full);
    }
    // In a tiled directory the first tile's offset replaces the strip offset set above, and this
    // directory's size becomes the raw size.
    if (const TIF_ENTRY* e = d.find(324)) {
        s->raw_width = width;
        s->raw_height = height;
        s->data_offset = static_cast<int32_t>(std::min<int64_t>(d.value(e), INT32_MAX));
    }
    if (const TIF_ENTRY* e = d.find(50740)) {
        const uint32_t at = d.field(e);
        if (dc_same(s->model, "DSLR-A100") && e->type == TIF_BYTE) minolta_header_parse(io, s, at);
        DCRaw_tiff_parse(io, s, at, b);
    }
    const TIF_ENTRY* a700 = d.find(29264);
    if (dc_same(s->model, "DSLR-A700") && a700 && a700->type == TIF_SHORT) {
        minolta_header_parse(io, s, d.value_position(a700));
        DCRaw_tiff_parse(io, s, d.field(a700), b);
    }
    if (const TIF_ENTRY* e = d.find(34310)) leaf_data_parse(io, s, d, e);
    // Coming after the Leaf step, a sub-directory's compression replaces the one that step took
    // from this directory.
    if (d.find(330)) subifd_copy(io, s, d, width);
    // The presence flag is separate because 0 is a valid photometric value. The index counts
    // within one chain, so the first directory of a nested parse passes this test as well.
    if (index == 0 && d.find(262)) {
        s->first_photometric = static_cast<uint16_t>(d.value(262));
        s->first_photometric_present = 1;
    }
    if (const TIF_ENTRY* e = d.find(34665)) {
        // The names compare over their own length: every camera model of that line begins
        // "DiMAGE" ("DiMAGE A1", "DiMAGE 7Hi"), and none is that word alone.
        const size_t n = std::strlen(s->model);
        const bool based =
            dc_starts(s->model, "DiMAGE") || dc_starts(s->make, "KONICA MINOLTA") || dc_starts(s->make, "FUJIFILM") ||
            (n && (std::strncmp(s->model, "DMC-FZ8", n) == 0 || std::strncmp(s->model, "DMC-FZ18", n) == 0));
        DCRaw_exif_parse(io, s->memory_tag, s, d.value(e) + (based ? b : 0));
    }
    if (const TIF_ENTRY* e = d.find(531)) {
        bool ok = true;
        // A zero word followed by four skipped words puts the preview 20 bytes past the value: a
        // value at 1000 gives 1020.
        if (dc_seek(io, d.value_position(e)) && dc_get4(io, &ok) == 0 && ok) {
            for (int i = 0; i < 4; ++i) dc_get4(io, &ok);
            if (ok) s->thumbnail_offset = static_cast<int32_t>(std::min<int64_t>(IO_tell(io), INT32_MAX));
        }
    }
    // Placed after tag 531, so this offset wins when a directory has both.
    if (const TIF_ENTRY* e = d.find(513)) {
        const bool second_only = dc_starts(s->make, "PENTAX") || dc_same(s->model, "DSLR-A100");
        if (!second_only || index == 1) s->thumbnail_offset = static_cast<int32_t>(d.value(e) & 0x7FFFFFFF);
    }
    if (dc_starts(s->make, "OLYMPUS")) {
        // Cuts the name to its first seven letters, "OLYMPUS", so longer forms compare equal to
        // it. An odd height is rounded up: 2401 becomes 2402.
        s->make[7] = 0;
        s->raw_width = width;
        s->raw_height = height + (height & 1);
        s->data_offset = static_cast<int32_t>(d.value(273) & 0x7FFFFFFF);
    }
    if (index == 0 && (dc_same(s->model, "DSC-V3") || dc_same(s->model, "DSC-F828"))) {
        // The size is accepted only if the strip holds exactly two bytes per pixel, as 3000 x 2000
        // with 12000000 bytes. Otherwise the changed first letter ("_SC-V3") keeps later
        // comparisons by name from matching.
        if (width * height * 2 == strip_bytes) {
            s->raw_width = width;
            s->raw_height = height;
        } else {
            s->model[0] = '_';
        }
    }
    if ((dc_same(s->model, "Canon EOS DIGITAL REBEL XT") || dc_same(s->model, "EOS Kiss Digital N")) &&
        s->raw_width == 0 && s->raw_height == 0) {
        s->raw_width = width;
        s->raw_height = height;
    }
    // Must follow the steps for tags 273 and 324, whose offset it clears.
    if (dc_same(s->model, "Canon")) s->data_offset = 0;
    // With no maker name so far, a 680 x 680 directory serves as the sign of this camera, and the
    // names are filled in for it.
    if (s->make[0] == 0 && width == 680 && height == 680) {
        std::strcpy(s->make, "Imacon");
        std::strcpy(s->model, "Ixpress");
    }
    // Only the fourth directory of the chain is asked, and only once a data offset is known.
    if (index == 3 && cr2_slice_model(s->model) && s->data_offset) {
        if (const TIF_ENTRY* e = d.find(50752)) {
            for (uint32_t k = 0; k < 3; ++k) s->cr2_slices[k] = d.value(e, k);
        }
    }
    imacon_tags_apply(s, d.ifd, io, d.position, 0, 0);
}

}  // namespace

// Walks one chain and returns the number of errors it added. It is re-entered through
// sub-structures such as private blocks, with s->depth shared by all levels. Offsets are stream
// positions; base is what must be added to a stored link to get one, and it may be negative for a
// block held in memory.
int32_t DCRaw_tiff_parse(IO_context* io, DCRaw_state* s, int64_t offset, int64_t base) {
    const int32_t before = KR_error_check();
    // Maker data can lead back into a TIFF chain; the walk goes only so deep.
    if (s->depth >= DCRAW_DEPTH_MAX) {
        // Recorded at level 1 with an answer of 0, so the walk ends here but what was already
        // gathered stays usable.
        dcraw_record(DCRAW_SOURCE, __LINE__, KR_E_INVALID_TIFF_IFD, 1, offset, s->depth, "Directories nest too deep");
        return 0;
    }
    ++s->depth;
    int64_t visited[DCRAW_CHAIN_MAX] = {};
    // Offset 0 is valid only in the first round, for a block whose directory starts at its first
    // byte.
    for (int32_t i = 0; i < DCRAW_CHAIN_MAX && (offset > 0 || (i == 0 && offset == 0)); ++i) {
        // Only the i offsets already walked are searched: a chain A, B, A stops in the third
        // round.
        if (std::find(visited, visited + i, offset) != visited + i) {
            dcraw_record(DCRAW_SOURCE, __LINE__, KR_E_INVALID_TIFF_IFD, 1, offset, i, "Directory chain loops");
            break;
        }
        visited[i] = offset;
        const dc_dir d(io, s->memory_tag, offset, base);
        if (!d.ok()) break;
        // A directory with tag 50706 is passed over, but its link is still followed.
        if (!d.find(50706)) directory_apply(io, s, d, i, base);
        const uint32_t next = d.next();
        // This model's links already count from the start of the stream. The zero test below must
        // look at the raw link: with base 100, an end mark of 0 would otherwise lead to offset
        // 100.
        offset = dc_same(s->model, "DSC-R1") ? int64_t{next} : base + next;
        if (next == 0) break;
    }
    // Each way out of the loop is a break, so this always undoes the increment. A return inside
    // the loop would leave the state one level too deep.
    --s->depth;
    return KR_error_check() - before;
}

int32_t DCRaw_exif_parse(IO_context* io, KR_memm_tag tag, DCRaw_state* s, int64_t offset) {
    // The stream position is put back at the end, so callers can go on reading from where they
    // were.
    const int64_t saved = IO_tell(io);
    const int32_t before = KR_error_check();
    {
        const dc_dir d(io, tag, offset, 0);
        if (d.ok()) {
            char stamp[20];
            if (d.text(36867, stamp, sizeof stamp)) std::memcpy(s->timestamp, stamp, sizeof stamp);
            // Read after 36867, so this date wins when both are present.
            if (d.text(36868, stamp, sizeof stamp)) std::memcpy(s->timestamp, stamp, sizeof stamp);
            if (d.find(0x9000)) s->exif_present = 1;
            if (strcasecmp(s->make, "EASTMAN KODAK COMPANY") == 0) {
                if (const TIF_ENTRY* e = d.find(40962)) s->raw_width = d.value(e);
                if (const TIF_ENTRY* e = d.find(40963)) s->raw_height = d.value(e);
            }
            if (const TIF_ENTRY* e = d.find(37500)) {
                if (dc_starts(s->make, "NIKON") || dc_starts(s->make, "OLYMPUS"))
                    s->exif_maker_note_offset = static_cast<int32_t>(d.field(e) & 0x7FFFFFFF);
                if (dc_same(s->make, "SONY")) {
                    // The image data starts right after the maker note: a note at 2000 of 500
                    // bytes gives 2500. The note of this maker isn't parsed.
                    if (!dc_same(s->model, "DSC-R1"))
                        s->data_offset =
                            static_cast<int32_t>(std::min<int64_t>(d.value_position(e) + e->count, INT32_MAX));
                } else {
                    const bool based = dc_starts(s->model, "DiMAGE") || dc_starts(s->make, "KONICA MINOLTA");
                    DCRaw_makernote_parse(io, tag, s, d.value_position(e) + (based ? s->base_offset : 0));
                }
            }
        }
    }
    dc_seek(io, saved);
    return KR_error_check() - before;
}

// Decrypts the private block in memory and hands it to DCRaw_tiff_parse. If the make starts with
// "SONY", that walk comes back here for each directory of the block, so multipliers stored inside
// the encrypted part are picked up by the same code; the depth limit bounds the nesting.
int32_t DCRaw_sony_sr2_parse(IO_context* io, DCRaw_state* s, TIF_IFD* ifd, int64_t dir_pos, int64_t base,
                             KR_memm_tag tag) {
    if (!ifd) return 0;
    // The caller's directory again, with its position, for the value reads.
    const dc_dir d(io, tag, dir_pos, base);
    if (!d.ok()) return 0;
    const int64_t offset = d.value(0x7200), length = d.value(0x7201);
    const uint32_t key = static_cast<uint32_t>(d.value(0x7221));
    // Done before the block's bounds are looked at, so a directory without a private block still
    // gives its multipliers.
    if (const TIF_ENTRY* e = d.find(0x7303)) {
        static const int kOrder[4] = {1, 0, 2, 3};  // green, red, blue, second green
        for (uint32_t k = 0; k < 4; ++k) s->camera_multipliers[kOrder[k]] = static_cast<double>(d.value(e, k));
    }
    if (offset <= 0 || length <= 0) return 0;
    const int64_t stream = IO_stream_length_get(io);
    // The block must lie in the file; a private block of more than the budget's floor is refused.
    if (length > IO_BUDGET_FLOOR || (stream >= 0 && (offset > stream || length > stream - offset)))
        return DCRAW_ERR(KR_E_INVALID_FILE_HEADER, offset, length);
    auto* block = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, static_cast<uint64_t>(length) + 4));
    if (!block) return DCRAW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, length);
    std::memset(block, 0, static_cast<size_t>(length) + 4);
    if (!dc_seek(io, offset) || IO_read(io, block, static_cast<int32_t>(length)) != length) {
        KR_MEMM_FREE(tag, block);
        return DCRAW_ERR(KR_E_INVALID_FILE_HEADER, offset, length);
    }
    // The cipher runs over big-endian words.
    const int64_t words = length / 4;
    auto* w = reinterpret_cast<uint32_t*>(block);
    // The words overlay the block, each loaded from the four bytes it then replaces. The loop
    // after decryption stores them back big-endian, so the block again has the file's byte layout.
    for (int64_t i = 0; i < words; ++i) w[i] = load_be32(block + 4 * i);
    DCRaw_sony_pad pad{};
    sony_stream_decrypt(&pad, w, words, 1, key);
    for (int64_t i = 0; i < words; ++i) store_be32(block + 4 * i, w[i]);
    {
        mem_stream mem(block, length, order_of(io));
        // Offsets inside the block are file positions, so the base is negative: for a block at
        // 50000, a link to 50400 becomes 400.
        DCRaw_tiff_parse(mem.get(), s, 0, -offset);
    }
    KR_MEMM_FREE(tag, block);
    return 0;
}

// XORs the words in place with a running key stream. A nonzero start builds the pad from the seed;
// a zero start goes on from the pad and position that p kept, so a long block can be done in
// pieces.
void sony_stream_decrypt(DCRaw_sony_pad* p, uint32_t* words, int64_t count, int32_t start, uint32_t seed) {
    if (start) {
        // Each word feeds the next and wraps at 32 bits: seed 0 gives 1, then 48828126.
        for (int i = 0; i < 4; ++i) p->pad[i] = seed = seed * 48828125u + 1u;
        // The fourth word is shifted left by one, with the top bit of the XOR of words 0 and 2
        // coming in below. The words up to 126 follow the same pattern from the four before them.
        p->pad[3] = p->pad[3] << 1 | (p->pad[0] ^ p->pad[2]) >> 31;
        for (int i = 4; i < 127; ++i)
            p->pad[i] = (p->pad[i - 4] ^ p->pad[i - 2]) << 1 | (p->pad[i - 3] ^ p->pad[i - 1]) >> 31;
        // The pad is kept as the bytes a big-endian store gives.
        for (int i = 0; i < 127; ++i) {
            uint8_t b[4];
            store_be32(b, p->pad[i]);
            std::memcpy(&p->pad[i], b, 4);
        }
        p->position = 127;
    }
    for (int64_t i = 0; i < count; ++i) {
        const uint32_t at = p->position;
        // The pad is a ring of 128 slots, of which 127 are seeded. The first step, at position
        // 127, fills the last one from slots 0 and 64. XOR works byte by byte, so it holds for
        // words kept in big-endian form, and load_be32 turns the result into a number.
        p->pad[at & 127] = p->pad[(at + 1) & 127] ^ p->pad[(at + 65) & 127];
        uint32_t native = 0;
        std::memcpy(&native, &p->pad[at & 127], 4);
        uint8_t b[4];
        std::memcpy(b, &native, 4);
        words[i] ^= load_be32(b);
        p->position = at + 1;
    }
}

// Copies the tags that are present; a missing one leaves the state's field alone. The lambda first
// puts its value in the shared v, which each step must use before the next call.
int32_t tiff_ifd_state_fill(IO_context*, DCRaw_state* s, TIF_IFD* ifd) {
    int64_t v = 0;
    auto first = [ifd, &v](uint16_t tag) { return TIF_entry_first_value(TIF_IFD_tag_find(ifd, 0, tag), &v); };
    if (first(256)) s->raw_width = v;
    if (first(257)) s->raw_height = v;
    auto at_sum = [ifd](uint16_t tag, int64_t* out) {
        const TIF_ENTRY* e = TIF_IFD_tag_find(ifd, 0, tag);
        if (!e || !e->value) return false;
        // The two words lie at bytes 16 and 48, so the value needs 52 bytes: 13 entries of four
        // bytes pass, 12 don't.
        const uint64_t bytes = uint64_t{e->count} * TIF_type_size_get(e->type);
        if (bytes < 52) return false;
        const auto* p = reinterpret_cast<const uint8_t*>(e->value);
        uint32_t a = 0, b = 0;
        std::memcpy(&a, p + 16, 4);
        std::memcpy(&b, p + 48, 4);
        *out = int64_t{a} + b;
        return true;
    };
    // Tag 273, handled below, replaces this offset when both are present.
    if (at_sum(64772, &v)) s->data_offset = static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
    if (strcasecmp(s->make, "EASTMAN KODAK COMPANY") == 0 && at_sum(513, &v))
        s->thumbnail_offset = static_cast<int32_t>(std::min<int64_t>(v, INT32_MAX));
    if (first(277)) s->samples_per_pixel = static_cast<uint16_t>(v);
    if (first(258)) s->bits_per_sample = static_cast<int32_t>(v & 0xFFFF);
    if (first(259)) s->compression = static_cast<uint16_t>(v);
    if (first(262)) s->photometric = static_cast<uint16_t>(v);
    // Callers narrow the value to 32 signed bits first, so 4294967280 is seen as -16 and gives 16.
    auto magnitude = [](int64_t x) { return static_cast<int32_t>(std::min<int64_t>(x < 0 ? -x : x, INT32_MAX)); };
    if (first(273)) s->data_offset = magnitude(static_cast<int32_t>(v));
    const TIF_ENTRY* curve = TIF_IFD_tag_find(ifd, 0, 291);
    if (curve && TIF_entry_first_value(curve, &v)) {
        s->tone_curve_offset = magnitude(static_cast<int32_t>(v));
        s->tone_curve_length = static_cast<int32_t>(std::min<uint32_t>(curve->count, INT32_MAX));
    }
    if (dc_same(s->model, "DSLR-A700") || dc_same(s->model, "MAMIYA ZD")) {
        if (first(273)) s->data_offset = magnitude(static_cast<int32_t>(v));
        const TIF_ENTRY* e = TIF_IFD_tag_find(ifd, 0, 28688);
        if (e && e->type == TIF_SHORT && e->count >= 4) {
            // Builds a curve of six points, four from the tag between the fixed ends 0 and 4095.
            // Each loses its two low bits: 8000 becomes 2000. The state takes over the block, and
            // the length of 6 replaces one set from tag 291.
            auto* curve6 = static_cast<uint16_t*>(KR_MEMM_ALLOC(s->memory_tag, 6 * sizeof(uint16_t)));
            if (!curve6) return DCRAW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, s->memory_tag, 12);
            curve6[0] = 0;
            for (uint32_t i = 0; i < 4; ++i) {
                int64_t x = 0;
                TIF_entry_value(e, i, &x);
                curve6[i + 1] = static_cast<uint16_t>((x >> 2) & 0xFFF);
            }
            curve6[5] = 4095;
            s->tone_curve = curve6;
            s->tone_curve_length = 6;
        }
    }
    return 0;
}

// Parses a complete TIFF file embedded at offset, with its inner offsets counted from there: a
// header at 3000 with first directory 8 gives 3008. The base offset and the byte order set here
// stay in force after the return.
int32_t makernote_tiff_parse(IO_context* io, DCRaw_state* s, int64_t offset) {
    uint8_t mark[2] = {};
    if (!dc_seek(io, offset) || IO_read(io, mark, 2) != 2) {
        dcraw_record(DCRAW_SOURCE, __LINE__, KR_E_INVALID_TIFF_IFD, 1, offset, 0, "TIFF header past the end");
        return 0;
    }
    s->base_offset = static_cast<int32_t>(std::min<int64_t>(offset, INT32_MAX));
    bool ok = true;
    // Both letters of a mark are the same, so it reads alike in either byte order.
    s->byte_order_mark = load_le16(mark);
    IO_byte_order_set(io, s->byte_order_mark == 0x4949 ? IO_BYTE_ORDER_II : IO_BYTE_ORDER_MM);
    // Steps over the version word without checking it, so that the next read is the first
    // directory's offset.
    dc_get2(io, &ok);
    const uint32_t first = dc_get4(io, &ok);
    if (!ok) return 0;
    return DCRaw_tiff_parse(io, s, offset + first, offset);
}
