// The ICC profile reader and writer: header, tag table and tag data in the version-2 file layout.
#include "icc_profile.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "icc_tag_codecs.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/live_objects.h"

namespace {

constexpr auto kLiveProfile = static_cast<KR_object_kind>(0x4943);  // parsed profile records
// The tag count sits at bytes 128 to 131 and the tag table starts at 132 with 12 bytes per entry,
// which is where the 132 used below comes from.
constexpr uint32_t kHeaderSize = 128;
// Caps the count taken from the input, because the table is allocated before that count is
// compared with the bytes present.
constexpr uint32_t kMaxTags = 10000;

// Callers pass their own __LINE__ so the record points at the failing statement. Level 1 is used
// where the caller carries on or ignores the returned value.
int32_t fail(int32_t line, int64_t code, int64_t v1, int64_t v2, const char* text, int32_t level = 0) {
    return static_cast<int32_t>(KR_err_record_set(__FILE__, line, code, level, v1, v2, text));
}

// Reads bytes 0 to 127 without a bounds check, so the caller must have checked the length first.
void header_read(const uint8_t* b, icc_profile* p) {
    p->size = load_be32(b + 0);
    p->cmm_type = load_be32(b + 4);
    p->version = load_be32(b + 8);
    p->device_class = load_be32(b + 12);
    p->colour_space = load_be32(b + 16);
    p->connection_space = load_be32(b + 20);
    p->date = {load_be16(b + 24), load_be16(b + 26), load_be16(b + 28),
               load_be16(b + 30), load_be16(b + 32), load_be16(b + 34)};
    p->magic = load_be32(b + 36);
    p->platform = load_be32(b + 40);
    p->flags = load_be32(b + 44);
    p->manufacturer = load_be32(b + 48);
    p->model = load_be32(b + 52);
    p->attributes[0] = load_be32(b + 56);
    p->attributes[1] = load_be32(b + 60);
    p->rendering_intent = load_be32(b + 64);
    for (int i = 0; i < 3; ++i) p->illuminant[i] = icc_s15f16_to_double(load_be32(b + 68 + 4 * i));
    p->creator = load_be32(b + 80);
    // The 44 bytes end exactly at offset 128. They are kept in the record only; header_write does
    // not put them back.
    std::memcpy(p->header_tail, b + 84, sizeof(p->header_tail));
}

// Writes up to byte 131, so the buffer needs at least 132 zeroed bytes. Size and tag count are
// parameters because the values in the record describe the source bytes, and tags without decoded
// data are dropped on writing.
void header_write(const icc_profile* p, uint32_t size, uint32_t tags, uint8_t* b) {
    store_be32(b + 0, size);
    store_be32(b + 4, p->cmm_type);
    store_be32(b + 8, p->version);
    store_be32(b + 12, p->device_class);
    store_be32(b + 16, p->colour_space);
    store_be32(b + 20, p->connection_space);
    const uint16_t date[6] = {p->date.year,  p->date.month,   p->date.day,
                              p->date.hours, p->date.minutes, p->date.seconds};
    for (int i = 0; i < 6; ++i) store_be16(b + 24 + 2 * i, date[i]);
    store_be32(b + 36, p->magic);
    store_be32(b + 40, p->platform);
    store_be32(b + 44, p->flags);
    store_be32(b + 48, p->manufacturer);
    store_be32(b + 52, p->model);
    store_be32(b + 56, p->attributes[0]);
    store_be32(b + 60, p->attributes[1]);
    store_be32(b + 64, p->rendering_intent);
    for (int i = 0; i < 3; ++i) store_be32(b + 68 + 4 * i, icc_double_to_s15f16(p->illuminant[i]));
    store_be32(b + 80, p->creator);
    // Bytes 84-127 (profile ID and reserved) stay zero.
    store_be32(b + 128, tags);
}

// Rounds up to a multiple of four: 13 gives 16, while 16 and 0 stay as they are.
uint32_t padded(uint32_t n) { return (n + 3u) & ~3u; }

}  // namespace

int32_t icc_tag_decode(const uint8_t* bytes, uint32_t size, icc_sig signature, KR_memm_tag tag, void** out) {
    if (!out) return -3330;
    *out = nullptr;
    const icc_tag_codec* codec = icc_tag_codec_find(signature);
    // A signature without a codec is not an error: the entry stays in the table with null data,
    // and the size and write passes skip it.
    if (!codec) return 0;
    return codec->decode(bytes, size, signature, tag, out);
}

int32_t icc_profile_parse(const void* data, uint32_t count, KR_memm_tag tag, icc_profile* profile) {
    if (!profile) return fail(__LINE__, -3330, 0, 0, nullptr);
    // Any pointers already in the record are lost here, so a filled record must be freed before it
    // is parsed into again.
    std::memset(profile, 0, sizeof(*profile));
    profile->tag = tag;
    // Registered before the first check of the input, so that icc_profile_free accepts the record
    // after a failed parse too.
    KR_live_insert(profile, kLiveProfile);
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || count < kHeaderSize)
        return fail(__LINE__, -1, count, kHeaderSize, "Can not read color profile header");
    header_read(bytes, profile);
    // Input of 128 to 131 bytes counts as a header-only profile and succeeds with no tags.
    if (count - kHeaderSize < 4) return 0;
    const uint32_t n = load_be32(bytes + kHeaderSize);
    if (n == 0 || n > kMaxTags) return fail(__LINE__, -1, n, kMaxTags, "Invalid color profile tag table");
    auto* table =
        static_cast<icc_tag_entry*>(KR_memm_alloc(tag, uint64_t{n} * sizeof(icc_tag_entry), __FILE__, __LINE__));
    if (!table) return fail(__LINE__, -1000, n, 0, "Failure allocating color profile tag table");
    // Entries the loop never reaches keep null data, which icc_profile_tags_free relies on to skip
    // them.
    std::memset(table, 0, uint64_t{n} * sizeof(icc_tag_entry));
    // Attached before the remaining checks, so every later return leaves the table and the records
    // decoded so far reachable for icc_profile_free.
    profile->tags = table;
    profile->tag_count = n;
    if (uint64_t{count} - 132 < uint64_t{n} * 12)
        return fail(__LINE__, -1, count, 132 + uint64_t{n} * 12, "Can not read color profile tag table");
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = bytes + 132 + 12 * uint64_t{i};
        icc_tag_entry& entry = table[i];
        entry.signature = load_be32(e);
        entry.offset = load_be32(e + 4);
        const uint32_t size = load_be32(e + 8);
        // The sum is 64-bit so it cannot wrap: offset 0xFFFFFFF0 with size 0x20 gives 0x100000010
        // and is rejected, where 32 bits would give 0x10 and pass.
        const uint64_t end = uint64_t{entry.offset} + size;
        if (end > count) {
            fail(__LINE__, -1, static_cast<int64_t>(end), count, "Can not read color profile tag table", 1);
            // An entry reaching past the input ends the parse but still reports success. Earlier
            // tags stay usable; this entry has null data and later ones remain zeroed.
            return 0;
        }
        const int32_t rc = icc_tag_decode(bytes + entry.offset, size, entry.signature, tag, &entry.data);
        entry.size = entry.data ? size : 0;
        if (rc != 0) return rc;
    }
    return 0;
}

// Measures what icc_profile_serialize will write. Encoded sizes of 20 and 13 give 132 + 20 + 16 +
// 2 * 12 = 192 bytes and two tags.
int32_t icc_profile_encoded_size(const icc_profile* profile, uint32_t* size, uint32_t* tags_written) {
    uint64_t total = 132;
    uint32_t written = 0;
    int32_t result = 0;
    if (profile && profile->tags) {
        for (uint32_t i = 0; i < profile->tag_count; ++i) {
            const icc_tag_entry& e = profile->tags[i];
            const icc_tag_codec* codec = e.data ? icc_tag_codec_find(e.signature) : nullptr;
            if (!codec) continue;
            uint32_t s = 0;
            // A null buffer with zero capacity asks the codec for the size alone.
            result += codec->encode(e.signature, e.data, nullptr, 0, &s);
            total += padded(s);
            if (s != 0) ++written;
        }
    }
    total += 12 * uint64_t{written};
    // Offsets and the size field are 32-bit, so a larger total is reported as 0 together with an
    // error.
    if (total > UINT32_MAX) {
        total = 0;
        result += fail(__LINE__, -1, 0, 0, "Failure color profile");
    }
    if (size) *size = static_cast<uint32_t>(total);
    if (tags_written) *tags_written = written;
    return result;
}

int32_t icc_profile_serialize(const icc_profile* profile, KR_memm_tag tag, void** buffer, uint32_t* size) {
    if (!profile) return fail(__LINE__, -1, 0, 0, "Failure color profile");
    uint32_t total = 0, n = 0;
    const int32_t measured = icc_profile_encoded_size(profile, &total, &n);
    if (size) *size = total;
    // The size has been stored by now, but no buffer is allocated and *buffer is left untouched.
    if (measured != 0) return measured;
    if (!buffer) return 0;
    auto* out = static_cast<uint8_t*>(KR_memm_alloc(tag, total, __FILE__, __LINE__));
    *buffer = out;
    if (!out) return fail(__LINE__, -1000, total, 0, "Failure allocating color profile data for encoding");
    // Supplies the zero padding between tags as well as the header bytes that header_write leaves
    // alone.
    std::memset(out, 0, total);
    header_write(profile, total, n, out);
    int32_t result = 0;
    // Data starts right after a table of n entries. With two tags of 20 and 13 bytes, the first
    // lands at 156 and the second at 176, and its padding ends at 192.
    uint32_t offset = 132 + 12 * n;
    uint32_t slot = 0;
    for (uint32_t i = 0; profile->tags && i < profile->tag_count; ++i) {
        const icc_tag_entry& e = profile->tags[i];
        // This must select the same entries as icc_profile_encoded_size, or n and total no longer
        // fit what is written.
        const icc_tag_codec* codec = e.data ? icc_tag_codec_find(e.signature) : nullptr;
        if (!codec) continue;
        uint32_t s = 0;
        const int32_t rc = codec->encode(e.signature, e.data, out + offset, total - offset, &s);
        if (rc != 0) {
            result += rc;
            continue;
        }
        // Empty encodings were not counted in n, so they must not take a slot. After a failure the
        // remaining codecs still run and add to the result, but no further entries are recorded.
        if (result != 0 || s == 0 || slot >= n) continue;
        uint8_t* entry = out + 132 + 12 * slot++;
        store_be32(entry, e.signature);
        store_be32(entry + 4, offset);
        store_be32(entry + 8, s);
        offset += padded(s);
    }
    return result;
}

int32_t icc_profile_tags_free(icc_profile* profile) {
    if (!profile) {
        fail(__LINE__, -3330, 0, 0, nullptr);
        return -3330;
    }
    // Makes a repeated call harmless, since the table pointer is cleared at the end.
    if (!profile->tags) return 0;
    int32_t result = 0;
    for (uint32_t i = 0; i < profile->tag_count; ++i) {
        icc_tag_entry& e = profile->tags[i];
        if (!e.data) continue;
        if (const icc_tag_codec* codec = icc_tag_codec_find(e.signature)) {
            // Records are released under the profile's own memory tag, the one they were decoded
            // with. Failures are summed so that one bad record does not stop the rest from being
            // released.
            result += codec->release(e.signature, profile->tag, e.data);
        } else {
            char text[96];
            std::snprintf(text, sizeof(text), "Memory deleting function for tag %" PRIX32 "h is not defined",
                          e.signature);
            fail(__LINE__, -1, e.signature, 0, text, 1);
        }
        e.data = nullptr;
        e.size = 0;
    }
    KR_memm_free(profile->tag, profile->tags, __FILE__, __LINE__);
    profile->tags = nullptr;
    profile->tag_count = 0;
    return result;
}

int32_t icc_profile_free(icc_profile* profile) {
    // The live check comes before any field is read, so a second free of the same record ends here
    // with -3330.
    if (!profile || !KR_live_check(profile, kLiveProfile)) {
        fail(__LINE__, -3330, 0, 0, nullptr);
        return -3330;
    }
    const int32_t rc = icc_profile_tags_free(profile);
    // Unregisters the record even if a release failed. The record's own memory stays with the
    // caller.
    KR_live_erase(profile);
    return rc;
}

// Parsing does not test the magic field, so a profile can parse successfully and still be reported
// as invalid here.
int32_t icc_profile_is_valid(const icc_profile* profile) {
    if (!profile || reinterpret_cast<uintptr_t>(profile) < 256) return 0;
    if (!KR_live_check(profile, kLiveProfile)) return 0;
    return profile->magic == icc_sig_of("acsp") ? 1 : 0;
}

int32_t icc_profile_size_check(const void* /*bytes*/, uint32_t count) { return count >= kHeaderSize ? 1 : 0; }

uint32_t icc_colorspace_channels(icc_sig s) {
    switch (s) {
        case icc_sig_of("GRAY"): return 1;
        case icc_sig_of("RGB "):
        case icc_sig_of("Lab "):
        case icc_sig_of("XYZ "):
        case icc_sig_of("Luv "):
        case icc_sig_of("YCbr"):
        case icc_sig_of("Yxy "):
        case icc_sig_of("HSV "):
        case icc_sig_of("HLS "):
        case icc_sig_of("CMY "): return 3;
        case icc_sig_of("CMYK"): return 4;
        default: break;
    }
    // "2CLR" to "9CLR", "ACLR" to "FCLR".
    if ((s & 0x00FFFFFFu) == (icc_sig_of("0CLR") & 0x00FFFFFFu)) {
        // The first character is a hexadecimal digit for the count: "6CLR" gives 6 and "FCLR"
        // gives 'F' - 'A' + 10 = 15. "0CLR" and "1CLR" fall through to 0.
        const uint32_t c = s >> 24;
        if (c >= '2' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    }
    return 0;
}

int32_t icc_profile_colorspace_get(const icc_profile* profile, icc_sig* colour_space, uint32_t* channels) {
    // A null profile yields signature 0 and therefore 0 channels, still with result 0, so callers
    // must look at the channel count.
    const icc_sig s = profile ? profile->colour_space : 0;
    if (colour_space) *colour_space = s;
    if (channels) *channels = icc_colorspace_channels(s);
    return 0;
}

// The result points into the profile's table and is valid only until the tags are freed. Its data
// may be null.
const icc_tag_entry* icc_profile_tag_find(const icc_profile* profile, icc_sig signature) {
    if (!profile || !profile->tags) return nullptr;
    for (uint32_t i = 0; i < profile->tag_count; ++i)
        if (profile->tags[i].signature == signature) return &profile->tags[i];
    return nullptr;
}
