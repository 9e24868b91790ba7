// The VR, transfer-syntax and photometric tables, the lookups over them and the generated
// dictionary and registry, the user tag store, and the value count and text conversion.
#include "tagutils.h"

#include <cinttypes>
#include <cstdio>
#include <algorithm>
#include <cstring>

#include "med_core.h"

namespace med {

// The "--" row must stay last: the lookups stop at its id and check no other bound. The order of
// the other rows is free, since they are searched one by one.
const dcm_vr_row dcm_vr_table[] = {
    {"AE", 16, 0, 1, 1, DCM_VR_AE}, {"AS", 4, 1, 1, 1, DCM_VR_AS},    {"AT", 4, 1, 1, 0, DCM_VR_AT},
    {"CS", 16, 0, 1, 1, DCM_VR_CS}, {"DA", 8, 1, 1, 1, DCM_VR_DA},    {"DS", 16, 0, 1, 1, DCM_VR_DS},
    {"DT", 26, 0, 1, 1, DCM_VR_DT}, {"FL", 4, 1, 1, 0, DCM_VR_FL},    {"FD", 8, 1, 1, 0, DCM_VR_FD},
    {"IS", 12, 0, 1, 1, DCM_VR_IS}, {"LO", 64, 0, 1, 1, DCM_VR_LO},   {"LT", 10240, 0, 1, 1, DCM_VR_LT},
    {"OB", 0, 4, 0, 0, DCM_VR_OB},  {"OW", 0, 4, 0, 0, DCM_VR_OW},    {"PN", 64, 0, 1, 1, DCM_VR_PN},
    {"SH", 16, 0, 1, 1, DCM_VR_SH}, {"SL", 4, 1, 1, 0, DCM_VR_SL},    {"SQ", 0, 3, 1, 0, DCM_VR_SQ},
    {"SS", 2, 1, 1, 0, DCM_VR_SS},  {"ST", 1024, 0, 1, 1, DCM_VR_ST}, {"TM", 16, 0, 1, 1, DCM_VR_TM},
    {"UI", 64, 0, 1, 1, DCM_VR_UI}, {"UL", 4, 1, 0, 0, DCM_VR_UL},    {"US", 2, 1, 0, 0, DCM_VR_US},
    {"UN", 0, 4, 0, 0, DCM_VR_UN},  {"UT", 0, 4, 0, 1, DCM_VR_UT},    {"OF", 0, 4, 0, 0, DCM_VR_OF},
    {"OD", 0, 4, 0, 0, DCM_VR_OD},  {"OL", 0, 4, 0, 0, DCM_VR_OL},    {"OV", 0, 4, 0, 0, DCM_VR_OV},
    {"SV", 8, 1, 1, 0, DCM_VR_SV},  {"UV", 8, 1, 0, 0, DCM_VR_UV},    {"--", 0, 3, 1, 0, DCM_VR_NONE},
};
// Counts the "--" row too, so the last index is that of the end marker.
const std::size_t dcm_vr_table_rows = sizeof(dcm_vr_table) / sizeof(dcm_vr_table[0]);

// Searched from the top until a ts_id of 0, so new rows go before the last one, whose other values
// are not handed out.
const dcm_ts_encoding_row dcm_ts_encoding_table[] = {
    {2, 1, 1},   {4, 2, 2},   {3, 2, 1},   {149, 2, 1}, {5, 2, 1},   {6, 2, 1},   {7, 2, 1},   {8, 2, 1},   {9, 2, 1},
    {10, 2, 1},  {11, 2, 1},  {12, 2, 1},  {13, 2, 1},  {14, 2, 1},  {15, 2, 1},  {16, 2, 1},  {17, 2, 1},  {18, 2, 1},
    {19, 2, 1},  {20, 2, 1},  {21, 2, 1},  {22, 2, 1},  {127, 2, 1}, {128, 2, 1}, {157, 2, 1}, {158, 2, 1}, {159, 2, 1},
    {160, 2, 1}, {161, 2, 1}, {162, 2, 1}, {163, 2, 1}, {522, 2, 1}, {523, 2, 1}, {168, 2, 1}, {0, 999, 0},
};

// Order matters to DCM_util_photometric_from_name, which takes the first name that fits:
// "YBR_FULL" has to stand before "YBR_FULL_422". The row with id 0 ends the searches and supplies
// the name for unknown ids.
const dcm_photometric_row dcm_photometric_table[] = {
    {1, "MONOCHROME1"}, {2, "MONOCHROME2"}, {3, "PALETTE COLOR"}, {4, "RGB"},          {5, "HSV"},
    {6, "ARGB"},        {7, "CMYK"},        {8, "YBR_FULL"},      {9, "YBR_FULL_422"}, {10, "YBR_PARTIAL_422"},
    {11, "YBR_ICT"},    {12, "YBR_RCT"},    {0, "Unknown"},
};

namespace {

// Copies at most size - 1 bytes of text and terminates (nothing at all for size 0).
void copy_cut(char* destination, std::size_t size, const char* text, std::size_t length) {
    if (!destination || size == 0) return;
    // The length decides, not a terminator, so a raw element value can be passed. With size 4,
    // "HELLO" becomes "HEL".
    if (length > size - 1) length = size - 1;
    if (length) std::memcpy(destination, text, length);
    destination[length] = 0;
}
// For terminated text; a null pointer counts as length 0 and gives an empty string.
void copy_cut(char* destination, std::size_t size, const char* text) {
    copy_cut(destination, size, text, text ? std::strlen(text) : 0);
}

// ---- the user tag store ----------------------------------------------------------------------

struct user_tag {
    dcm_tag_info info;
    user_tag* next;
};

// The list is kept in ascending tag order with at most one entry per tag; the lookup relies on
// this to stop early. The lock guards the list and its entries.
struct user_tag_store {
    KR_memm_tag tag;       // the store and its entries
    KR_memm_tag link_tag;  // the list links
    user_tag* first;
    OS_cs lock;
};

// Null until dcm_tag_utils_init and again after dcm_tag_utils_done. The functions test it before
// they take the lock, so neither of those two may run while another thread uses the store.
user_tag_store* g_store = nullptr;

// Holds the store's lock for a scope, early returns included. It keeps its own pointer, so
// dcm_tag_utils_done can clear g_store while the lock is still held.
struct store_lock {
    explicit store_lock(user_tag_store* s) : store(s) { p_OS_sync_cs_enter(store->lock); }
    ~store_lock() { p_OS_sync_cs_leave(store->lock); }
    store_lock(const store_lock&) = delete;
    store_lock& operator=(const store_lock&) = delete;
    user_tag_store* store;
};

// The caller holds the lock. The successor is read before an entry is freed, and the head is
// cleared at the end so that the store can be filled again.
void store_empty(user_tag_store* store) {
    user_tag* entry = store->first;
    while (entry) {
        user_tag* next = entry->next;
        p_KR_memm_free(store->tag, entry, __FILE__, __LINE__);
        entry = next;
    }
    store->first = nullptr;
}

// Serves new and replaced entries alike, so every field is set; a name too long for its array is
// cut.
void fill_info(dcm_tag_info* info, uint32_t tag, uint16_t vr, int16_t vm, uint16_t flags, const char* name) {
    info->tag = tag;
    info->vr = vr;
    info->vm = vm;
    info->flags = flags;
    copy_cut(info->name, sizeof(info->name), name);
}

// The bytes of a value of a binary VR read as that VR's type, as text (at most size bytes).
int format_binary(uint16_t vr, const uint8_t* at, char* out, std::size_t size) {
    // The caller guarantees DCM_util_value_size(vr) readable bytes. Values are copied out because
    // the address may be unaligned, and they are taken in host byte order. The result is
    // snprintf's: the length the full text would need, not what was stored.
    switch (vr) {
        case DCM_VR_AT: {
            uint32_t v;
            std::memcpy(&v, at, 4);
            // The group is expected in the upper 16 bits: 0x00280010 prints as (0028,0010).
            return std::snprintf(out, size, "(%04X,%04X)", v >> 16, v & 0xFFFF);
        }
        case DCM_VR_UL: {
            uint32_t v;
            std::memcpy(&v, at, 4);
            return std::snprintf(out, size, "%" PRIu32, v);
        }
        case DCM_VR_SL: {
            int32_t v;
            std::memcpy(&v, at, 4);
            return std::snprintf(out, size, "%" PRId32, v);
        }
        case DCM_VR_FL: {
            float v;
            std::memcpy(&v, at, 4);
            return std::snprintf(out, size, "%g", static_cast<double>(v));
        }
        case DCM_VR_FD: {
            double v;
            std::memcpy(&v, at, 8);
            return std::snprintf(out, size, "%g", v);
        }
        case DCM_VR_SV: {
            int64_t v;
            std::memcpy(&v, at, 8);
            return std::snprintf(out, size, "%" PRId64, v);
        }
        case DCM_VR_UV: {
            uint64_t v;
            std::memcpy(&v, at, 8);
            return std::snprintf(out, size, "%" PRIu64, v);
        }
        case DCM_VR_OB: return std::snprintf(out, size, "0x%02X", at[0]);
        case DCM_VR_OW: {
            uint16_t v;
            std::memcpy(&v, at, 2);
            return std::snprintf(out, size, "0x%04X", v);
        }
        case DCM_VR_SS: {
            int16_t v;
            std::memcpy(&v, at, 2);
            return std::snprintf(out, size, "%d", v);
        }
        // Any VR without a case of its own would also be read as two bytes here.
        default: {  // US
            uint16_t v;
            std::memcpy(&v, at, 2);
            return std::snprintf(out, size, "%u", v);
        }
    }
}

// The widest text of one value of a binary VR; 0 for the others (which have no binary text form).
int32_t binary_reserve(uint16_t vr) {
    // MED_DCM_util_data_to_string uses this only as a yes or no: a non-zero width sends the VR
    // down its binary path. A VR added here therefore also needs a case in format_binary and a
    // size in DCM_util_value_size, by which the length is divided.
    switch (vr) {
        case DCM_VR_AT:
        // "(FFFF,FFFF)" and "-2147483648" both take 11 characters.
        case DCM_VR_SL: return 11;
        case DCM_VR_FL:
        case DCM_VR_FD: return 12;
        case DCM_VR_OB: return 4;
        case DCM_VR_OW:
        case DCM_VR_SS: return 6;
        case DCM_VR_UL: return 10;
        case DCM_VR_US: return 5;
        case DCM_VR_SV:
        case DCM_VR_UV: return 20;
        default: return 0;
    }
}

}  // namespace

// ---- VR table ------------------------------------------------------------------------------------

const dcm_vr_row& DCM_util_VR_row(uint16_t id) {
    // An id that is not in the table ends on the "--" row, so the reference is valid for any input
    // and callers see DCM_VR_NONE.
    std::size_t i = 0;
    while (dcm_vr_table[i].id != DCM_VR_NONE && dcm_vr_table[i].id != id) ++i;
    return dcm_vr_table[i];
}

bool DCM_util_is_text_vr(uint16_t vr) { return DCM_util_VR_row(vr).text_flag == 1; }

int32_t MED_DCM_util_VR_info_string(const char* code, int16_t* max_length, int16_t* length_kind, int32_t* flag,
                                    int32_t* text_flag, uint16_t* id) {
    // Exactly two characters are compared, so text after them is ignored and a single letter finds
    // nothing. A null, empty or unknown code yields the "--" row. The return value is the error
    // count, so a caller recognises an unknown code by the id DCM_VR_NONE.
    std::size_t i = 0;
    if (code && code[0]) {
        while (dcm_vr_table[i].id != DCM_VR_NONE &&
               (dcm_vr_table[i].code[0] != code[0] || dcm_vr_table[i].code[1] != code[1]))
            ++i;
    } else {
        i = dcm_vr_table_rows - 1;
    }
    const dcm_vr_row& row = dcm_vr_table[i];
    if (max_length) *max_length = row.max_length;
    if (length_kind) *length_kind = row.length_kind;
    if (flag) *flag = row.flag;
    if (text_flag) *text_flag = row.text_flag;
    if (id) *id = row.id;
    return error_count();
}

int32_t MED_DCM_util_VR_info_mode(int16_t id, char* code, int16_t* max_length, int16_t* length_kind, int32_t* flag,
                                  int32_t* text_flag) {
    // The cast restores the unsigned id the table holds. An unknown id fills the outputs from the
    // "--" row.
    const dcm_vr_row& row = DCM_util_VR_row(static_cast<uint16_t>(id));
    // The caller's array needs three bytes, two letters and the terminator.
    if (code) {
        code[0] = row.code[0];
        code[1] = row.code[1];
        code[2] = 0;
    }
    if (max_length) *max_length = row.max_length;
    if (length_kind) *length_kind = row.length_kind;
    if (flag) *flag = row.flag;
    if (text_flag) *text_flag = row.text_flag;
    return error_count();
}

void DCM_util_VR_item_type_get(uint16_t vr, int32_t* item_type, int32_t* item_size) {
    // Both stay 0 for a VR without a case, such as SQ, OD or SV.
    int32_t type = 0, size = 0;
    switch (vr) {
        case DCM_VR_AT:
        case DCM_VR_UL: type = 8, size = 4; break;
        case DCM_VR_FL:
        case DCM_VR_OF: type = 17, size = 4; break;
        case DCM_VR_FD: type = 14, size = 8; break;
        case DCM_VR_OB:
        case DCM_VR_UN: type = 2, size = 1; break;
        case DCM_VR_OW:
        case DCM_VR_US: type = 4, size = 2; break;
        case DCM_VR_SL: type = 7, size = 4; break;
        case DCM_VR_SS: type = 3, size = 2; break;
        default:
            // Text has no fixed item size, so only the type is set and the size stays 0.
            if (vr <= DCM_VR_UT && DCM_util_is_text_vr(vr)) type = 16;
            break;
    }
    if (item_type) *item_type = type;
    if (item_size) *item_size = size;
}

// Gives 0 for text, SQ and unknown VRs, so a caller must rule these out before dividing by it.
uint32_t DCM_util_value_size(uint16_t vr) {
    switch (vr) {
        case DCM_VR_AT:
        case DCM_VR_FL:
        case DCM_VR_OF:
        case DCM_VR_OL:
        case DCM_VR_SL:
        case DCM_VR_UL: return 4;
        case DCM_VR_FD:
        case DCM_VR_OD:
        case DCM_VR_OV:
        case DCM_VR_SV:
        case DCM_VR_UV: return 8;
        case DCM_VR_OB:
        case DCM_VR_UN: return 1;
        case DCM_VR_OW:
        case DCM_VR_SS:
        case DCM_VR_US: return 2;
        default: return 0;
    }
}

int32_t DCM_util_value_count(const uint8_t* data, uint32_t length, uint16_t vr, int32_t* remainder) {
    // A VR that no case counts, such as OB, UN or SQ, is one value whatever its length, even an
    // empty one.
    int32_t count = 1;
    uint32_t rest = 0;
    switch (vr) {
        case DCM_VR_AT:
        case DCM_VR_FL:
        case DCM_VR_SL:
        // Ten bytes of UL are two values with a remainder of 2; the remainder tells the caller
        // that the length does not fit the VR.
        case DCM_VR_UL: count = static_cast<int32_t>(length / 4), rest = length % 4; break;
        case DCM_VR_FD:
        case DCM_VR_SV:
        case DCM_VR_UV: count = static_cast<int32_t>(length / 8), rest = length % 8; break;
        case DCM_VR_SS:
        case DCM_VR_US: count = static_cast<int32_t>(length / 2), rest = length % 2; break;
        case DCM_VR_OF:
        // The array VRs stay a single value; only the remainder is worked out, from the size of
        // their elements.
        case DCM_VR_OL: rest = length % 4; break;
        case DCM_VR_OD:
        case DCM_VR_OV: rest = length % 8; break;
        case DCM_VR_OW: rest = length % 2; break;
        case DCM_VR_LT:
        case DCM_VR_ST:
        // A backslash is an ordinary character in these VRs, so any text at all is one value.
        case DCM_VR_UT: count = length > 0 ? 1 : 0; break;
        default:
            if (vr <= DCM_VR_UT && DCM_util_is_text_vr(vr)) {
                // One more than the number of backslashes, empty values included: "A\B\C" gives 3
                // and "A\" gives 2. Without data a non-zero length counts as 1.
                count = length > 0 ? 1 : 0;
                for (uint32_t i = 0; data && i < length; ++i)
                    if (data[i] == '\\') ++count;
            }
            break;
    }
    if (remainder) *remainder = static_cast<int32_t>(rest);
    return count;
}

// ---- values as text --------------------------------------------------------------------------

int32_t MED_DCM_util_data_to_string(const uint8_t* data, uint16_t vr, uint32_t length, uint32_t first, int32_t end,
                                    char* text, int32_t size, uint8_t separator) {
    // The destination is not touched here, so a caller that passes null data must not read its
    // text afterwards.
    if (!data) return 1;
    // Without a destination the call only answers whether the VR has a text form: 1 for text,
    // binary and SQ, 0 for such as UN or OF. Past this line the size is at least 1, so room - 1
    // cannot wrap.
    if (!text || size <= 0) return DCM_util_is_text_vr(vr) || binary_reserve(vr) || vr == DCM_VR_SQ ? 1 : 0;
    const std::size_t room = static_cast<std::size_t>(size);
    // Used between binary values only; text values keep their backslashes.
    const char sep = separator ? static_cast<char>(separator) : ' ';

    if (binary_reserve(vr)) {
        // Only whole values inside the length are read, whatever end the caller gives; a value
        // that does not fit is cut at the destination.
        const uint32_t value_size = DCM_util_value_size(vr);
        // Seven bytes of US hold 3 whole values, so an end of 10 becomes 3 while an end of 2
        // stays. A start at or past the end, or a negative end, gives an empty string.
        int64_t last = length / value_size;
        if (end < last) last = end;
        std::size_t used = 0;
        char one[32];
        for (int64_t i = first; i < last && used < room - 1; ++i) {
            const int n = format_binary(vr, data + i * value_size, one, sizeof(one));
            const std::size_t width = n > 0 ? static_cast<std::size_t>(n) : 0;
            // One place stays free for the terminator. With room 7 the US values 100, 200, 300
            // become "100 20": a cut number looks like a whole one, so the caller has to provide
            // enough room.
            const std::size_t fits = width < room - 1 - used ? width : room - 1 - used;
            std::memcpy(text + used, one, fits);
            used += fits;
            if (i < last - 1 && used < room - 1) text[used++] = sep;
        }
        text[used] = 0;
        return 1;
    }
    if (vr == DCM_VR_SQ) {
        // Eight characters and the terminator need 9 bytes; a smaller buffer is left as it was.
        if (size >= 9) copy_cut(text, room, "** SQ **");
        return 1;
    }
    if (!DCM_util_is_text_vr(vr)) {
        if (size > 12) copy_cut(text, room, "Unknown VR");
        return 0;
    }
    const char* chars = reinterpret_cast<const char*>(data);
    // A start of 0xFFFFFFFF asks for the whole value with its backslashes. The three long text VRs
    // take this way too, whatever range is given, since they hold a single value.
    if (first == 0xFFFFFFFFu || vr == DCM_VR_LT || vr == DCM_VR_ST || vr == DCM_VR_UT) {
        copy_cut(text, room, chars, length);
        return 1;
    }
    uint32_t at = 0;
    // Stops just behind the backslash that ends the last skipped value: in "A\B\C" a start of 1
    // leaves the position at 2, on the B.
    for (uint32_t skipped = 0; skipped < first && at < length; ++at)
        if (chars[at] == '\\') ++skipped;
    std::size_t used = 0;
    // For "A\B\C" with start 1 and end 3, the first pass copies B and the second writes a
    // backslash, steps over the one in the data and copies C, giving "B\C".
    for (int64_t value = first; value < end && at < length && used < room - 1; ++value) {
        if (value > first) {
            text[used++] = '\\';
            ++at;  // the backslash that ended the previous value
        }
        while (at < length && chars[at] != '\\' && used < room - 1) text[used++] = chars[at++];
        while (at < length && chars[at] != '\\') ++at;  // what did not fit
    }
    text[used] = 0;
    return 1;
}

// ---- tags ------------------------------------------------------------------------------------

int32_t MED_DCM_util_tag_info_get(uint32_t tag, uint16_t* vr, int16_t* vm, uint16_t* flags, char* name) {
    // Every output is optional, but a name buffer must have 256 bytes, as no size is passed in.
    auto answer = [&](uint16_t r, int16_t m, uint16_t f, const char* n) {
        if (vr) *vr = r;
        if (vm) *vm = m;
        if (flags) *flags = f;
        if (name) copy_cut(name, 256, n);
    };
    // A missing store is recorded, yet the search goes on in the generated dictionary, so a result
    // of 1 can come with an error record.
    if (!g_store) {
        MED_ERR(-1005, 0, 0);
    } else {
        store_lock lock(g_store);
        // User entries are searched first and so override the dictionary. The ascending order lets
        // the loop stop at the first larger tag.
        for (const user_tag* e = g_store->first; e && e->info.tag <= tag; e = e->next) {
            if (e->info.tag == tag) {
                // Copied while the lock is held, because the entry may be overwritten or freed
                // once it is released.
                answer(e->info.vr, e->info.vm, e->info.flags, e->info.name);
                return 1;
            }
        }
    }
    // The rows are in tag order (the generator sorts them), the end marker last: a binary search.
    const dcm_dictionary_row* rows_end =
        dcm_tag_dictionary + (dcm_tag_dictionary_rows ? dcm_tag_dictionary_rows - 1 : 0);
    const dcm_dictionary_row* row = std::lower_bound(dcm_tag_dictionary, rows_end, tag,
                                                     [](const dcm_dictionary_row& r, uint32_t t) { return r.tag < t; });
    // The search yields the first row not below the tag, which may be a larger one, hence the
    // second comparison.
    if (row != rows_end && row->tag == tag) {
        answer(row->vr, row->vm, static_cast<uint16_t>(row->flags & 0xFFFF), row->name);
        return 1;
    }
    // Bit 16 is the lowest bit of the group, and odd groups are private: 0x00290010 has it set,
    // 0x00280010 does not. The outputs are filled here as well, although the result is 0.
    answer(DCM_VR_NONE, 1, 0, (tag & 0x10000u) ? "**private**" : "**unknown**");
    return 0;
}

int32_t MED_DCM_util_tag_info_add(uint32_t tag, uint16_t vr, uint16_t vm, uint16_t flags, const char* name) {
    if (!g_store) {
        MED_ERR(-1005, 0, 0);
        return 0;
    }
    store_lock lock(g_store);
    // Walks the links rather than the entries, so inserting at the head needs no case of its own.
    // With tags 3 and 8 in the list, adding 5 stops at the link inside 3 that points to 8.
    user_tag** link = &g_store->first;
    while (*link && (*link)->info.tag < tag) link = &(*link)->next;
    // A known tag is overwritten in place, which keeps the entries unique.
    if (*link && (*link)->info.tag == tag) {
        fill_info(&(*link)->info, tag, vr, static_cast<int16_t>(vm), flags, name);
        return 1;
    }
    auto* entry = static_cast<user_tag*>(p_KR_memm_alloc(g_store->tag, sizeof(user_tag), __FILE__, __LINE__));
    if (!entry) {
        MED_ERR(-1000, static_cast<int64_t>(sizeof(user_tag)), 0);
        return 0;
    }
    std::memset(entry, 0, sizeof(*entry));
    fill_info(&entry->info, tag, vr, static_cast<int16_t>(vm), flags, name);
    // The entry is complete before it is linked in, and a failed allocation has returned by now
    // with the list unchanged.
    entry->next = *link;
    *link = entry;
    return 1;
}

// Drops the entries but keeps the store and its lock, so tags can be added again straight away.
int32_t MED_DCM_util_tag_info_free() {
    if (!g_store) {
        MED_ERR(-1005, 0, 0);
        return 0;
    }
    store_lock lock(g_store);
    store_empty(g_store);
    return 1;
}

int32_t dcm_tag_utils_init() {
    // Calls are not counted: a repeated one changes nothing, and a single dcm_tag_utils_done ends
    // the store.
    if (g_store) return 1;
    const KR_memm_tag tag = p_KR_memm_unique_tag_get(__FILE__, __LINE__);
    auto* store = static_cast<user_tag_store*>(p_KR_memm_alloc(tag, sizeof(user_tag_store), __FILE__, __LINE__));
    if (!store) return 0;
    std::memset(store, 0, sizeof(*store));
    store->tag = tag;
    if (!p_OS_sync_cs_allocate(tag, &store->lock) || !store->lock) {
        // The store itself was allocated under this tag, so this releases it as well.
        p_KR_memm_free_all(tag, __FILE__, __LINE__);
        return 0;
    }
    // The entries carry their own links, so the second tag holds nothing; it is kept so that the
    // store's memory is released the same way whatever it holds.
    store->link_tag = p_KR_memm_unique_tag_get(__FILE__, __LINE__);
    // Set only when the lock exists, because store_lock enters it without a check.
    g_store = store;
    return 1;
}

int32_t dcm_tag_utils_done() {
    user_tag_store* store = g_store;
    if (!store) return 0;
    {
        // The inner scope makes the guard leave the lock before it is freed below.
        store_lock lock(store);
        store_empty(store);
        g_store = nullptr;
    }
    // The order counts: the lock and the link tag are read from the store, whose own memory goes
    // with the last call.
    const KR_memm_tag tag = store->tag;
    p_OS_sync_cs_free(tag, store->lock);
    p_KR_memm_free_all(store->link_tag, __FILE__, __LINE__);
    p_KR_memm_free_all(tag, __FILE__, __LINE__);
    return 1;
}

// ---- UIDs, transfer syntaxes, photometric names ----------------------------------------------

int32_t DCM_util_UID_to_id(const char* uid, int32_t* id, uint16_t copy_size, char* copy) {
    // Emptied first, so an unknown or null UID leaves an empty string rather than old text.
    if (copy) copy_cut(copy, copy_size, "");
    int32_t found = 0;
    if (uid) {
        // At most 64 characters are read, so a full-length UID needs no terminator. Trailing
        // blanks are dropped: "1.2.840.10008.1.2 " is compared with 17 characters.
        std::size_t n = 0;
        while (n < 64 && uid[n]) ++n;
        while (n > 0 && uid[n - 1] == ' ') --n;
        for (std::size_t i = 0; dcm_uid_registry[i].uid; ++i) {
            const char* candidate = dcm_uid_registry[i].uid;
            // The lengths must agree as well, otherwise "1.2.840.10008.1.2" would also match the
            // longer "1.2.840.10008.1.2.1".
            if (std::strlen(candidate) == n && std::memcmp(candidate, uid, n) == 0) {
                found = static_cast<int32_t>(dcm_uid_registry[i].id);
                if (copy) copy_cut(copy, copy_size, candidate);
                break;
            }
        }
    }
    if (id) *id = found;
    return found;
}

void DCM_util_id_to_UID(int32_t id, char* text, uint16_t size) {
    // The first row with the id wins; an unknown id gives an empty string.
    for (std::size_t i = 0; dcm_uid_registry[i].uid; ++i) {
        if (static_cast<int32_t>(dcm_uid_registry[i].id) == id) {
            copy_cut(text, size, dcm_uid_registry[i].uid);
            return;
        }
    }
    copy_cut(text, size, "");
}

int32_t DCM_util_TS_encoding_get(int32_t ts_id, int32_t* vr_mode, int32_t* byte_order, dcm_ts_encoding* record) {
    for (std::size_t i = 0; dcm_ts_encoding_table[i].ts_id != 0; ++i) {
        const dcm_ts_encoding_row& row = dcm_ts_encoding_table[i];
        if (static_cast<int32_t>(row.ts_id) != ts_id) continue;
        if (vr_mode) *vr_mode = static_cast<int32_t>(row.vr_mode);
        if (byte_order) *byte_order = static_cast<int32_t>(row.byte_order);
        if (record) *record = {static_cast<int32_t>(row.vr_mode), static_cast<int32_t>(row.byte_order), ts_id};
        return 1;
    }
    // The outputs keep their former values for an unknown syntax, so a caller has to check the
    // result or set defaults beforehand.
    return 0;
}

int32_t DCM_util_photometric_from_name(const char* text, uint32_t* id) {
    if (id) *id = 0;
    if (!text) return 0;
    std::size_t n = 0;
    while (text[n] && text[n] != ' ') ++n;
    // Comparing zero characters would match the very first row, so empty text or a leading blank
    // is refused here.
    if (n == 0) return 0;
    // The first name that begins with the text's first word (so "MONOCHROME2 " is 2; the names
    // are no prefix of each other where it matters: "YBR_FULL_422" is 9, not 8).
    const dcm_photometric_row* best = nullptr;
    // Only the length of the given word is compared, so a shortened name is accepted too: "MONO"
    // gives 1, the first row it fits.
    for (std::size_t i = 0; dcm_photometric_table[i].id != 0 && !best; ++i)
        if (std::strncmp(dcm_photometric_table[i].name, text, n) == 0) best = &dcm_photometric_table[i];
    if (!best) return 0;
    if (id) *id = best->id;
    return 1;
}

int32_t DCM_util_photometric_name_get(uint32_t id, char* text, uint32_t size) {
    std::size_t i = 0;
    while (dcm_photometric_table[i].id != 0 && dcm_photometric_table[i].id != id) ++i;
    // An unknown id, 0 included, ends on the last row, so the text becomes "Unknown" while the
    // result is 0.
    copy_cut(text, size, dcm_photometric_table[i].name);
    return dcm_photometric_table[i].id != 0 ? 1 : 0;
}

}  // namespace med
