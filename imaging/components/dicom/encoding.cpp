// Data elements and element lists in their stream form (encoding.h).
#include "encoding.h"

#include <algorithm>
#include <cstring>

#include "io/io_budget.h"
#include "med_core.h"
#include "tagutils.h"

namespace med {

namespace {

constexpr uint32_t kUndefined = DCM_UNDEFINED_LENGTH;
constexpr uint32_t kPixelData = 0x7FE00010u;
constexpr uint32_t kNumberOfFrames = 0x00280008u;
constexpr uint32_t kEncapsulatedDocument = 0x00420011u;
constexpr uint32_t kTransferSyntaxUid = 0x00020010u;
// The deepest level at which a container may stand. Its content is then at level 20, which the
// arrays indexed by level must still have room for.
constexpr uint32_t kMaxContainerLevel = 19;
// Size of the block writer's buffer. Longer values are cut into pieces of at most this size by
// write_pieces.
constexpr uint32_t kWriterBuffer = 10240;

uint16_t group_of(uint32_t tag) { return static_cast<uint16_t>(tag >> 16); }
// These tags carry no VR in the stream, not even in an explicit syntax: a 4-byte length follows
// the tag directly.
bool is_item_or_delimiter(uint32_t tag) {
    return tag == DCM_TAG_ITEM || tag == DCM_TAG_ITEM_DELIMITATION || tag == DCM_TAG_SEQUENCE_DELIMITATION;
}
bool is_delimiter(uint32_t tag) { return tag == DCM_TAG_ITEM_DELIMITATION || tag == DCM_TAG_SEQUENCE_DELIMITATION; }

// VRs whose explicit form has two reserved bytes and a 4-byte length.
bool long_form(uint16_t vr) {
    return vr == DCM_VR_OB || vr == DCM_VR_OF || vr == DCM_VR_OW || vr == DCM_VR_SQ || vr == DCM_VR_UN ||
           vr == DCM_VR_UT || vr == DCM_VR_OD || vr == DCM_VR_OL || vr == DCM_VR_OV || vr == DCM_VR_SV ||
           vr == DCM_VR_UV;
}
// Raw-byte VRs that may carry an undefined length (encapsulated or unknown content).
bool raw_vr(uint16_t vr) {
    return vr == DCM_VR_OB || vr == DCM_VR_OF || vr == DCM_VR_UN || vr == DCM_VR_UT || vr == DCM_VR_NONE;
}

struct ts_props {
    uint32_t id;
    uint8_t write;  // 1 written (and parsed by default), 0 read only
    uint8_t explicit_vr;
    uint8_t big_endian;
    uint8_t encapsulated;
    uint8_t codec;
};

// Syntax 0 has the same properties as 2, implicit little endian, so a data set without a known
// syntax can still be handled. Syntax 4 is the one big-endian row. Rows with 0 in the write column
// are found for reading but refused for writing.
constexpr ts_props kSyntaxes[] = {
    {0, 1, 0, 0, 0, DCM_CODEC_NONE},       {2, 1, 0, 0, 0, DCM_CODEC_NONE},       {3, 1, 1, 0, 0, DCM_CODEC_NONE},
    {4, 1, 1, 1, 0, DCM_CODEC_NONE},       {157, 1, 1, 0, 1, DCM_CODEC_JPEG2000}, {158, 1, 1, 0, 1, DCM_CODEC_JPEG2000},
    {159, 0, 1, 0, 1, DCM_CODEC_JPEG2000}, {160, 0, 1, 0, 1, DCM_CODEC_JPEG2000}, {522, 1, 1, 0, 1, DCM_CODEC_RLE},
    {127, 0, 1, 0, 0, DCM_CODEC_NONE},     {128, 0, 1, 0, 0, DCM_CODEC_NONE},     {161, 0, 1, 0, 0, DCM_CODEC_NONE},
    {162, 0, 1, 0, 0, DCM_CODEC_NONE},     {163, 0, 1, 0, 0, DCM_CODEC_NONE},     {168, 0, 1, 0, 0, DCM_CODEC_NONE},
    {523, 0, 1, 0, 0, DCM_CODEC_NONE},
};

// Ids 5 to 22 share one JPEG row and are not in the table. Elsewhere the write column decides: 159
// gives its row for reading and null for writing.
const ts_props* syntax_of(uint32_t id, bool writing) {
    static constexpr ts_props kJpeg = {0, 1, 1, 0, 1, DCM_CODEC_JPEG};
    if (id >= 5 && id <= 22) return &kJpeg;
    for (const ts_props& p : kSyntaxes)
        if (p.id == id) return !writing || p.write ? &p : nullptr;
    return nullptr;
}

// Outputs are optional, and they stay untouched when the syntax is refused. The result is the
// thread's error count, so an error recorded earlier makes it nonzero even though the syntax was
// found.
int32_t props(uint32_t id, bool writing, uint32_t* explicit_vr, uint32_t* big_endian, uint32_t* encapsulated,
              uint32_t* codec) {
    const ts_props* p = syntax_of(id, writing);
    if (!p) {
        MED_ERR(22095, 0, id);
        return error_count();
    }
    if (explicit_vr) *explicit_vr = p->explicit_vr;
    if (big_endian) *big_endian = p->big_endian;
    if (encapsulated) *encapsulated = p->encapsulated;
    if (codec) *codec = p->codec;
    return error_count();
}

uint16_t dictionary_vr(uint32_t tag) {
    uint16_t vr = DCM_VR_NONE;
    MED_DCM_util_tag_info_get(tag, &vr, nullptr, nullptr, nullptr);
    return vr;
}

// The VR of two letters, 999 when the table has none.
uint16_t vr_of_letters(const uint8_t letters[2]) {
    // The last row of the table is not compared. Letters that match none of the others give
    // DCM_VR_NONE.
    for (std::size_t i = 0; i + 1 < dcm_vr_table_rows; ++i) {
        const dcm_vr_row& row = dcm_vr_table[i];
        if (row.code[0] == static_cast<char>(letters[0]) && row.code[1] == static_cast<char>(letters[1])) return row.id;
    }
    return DCM_VR_NONE;
}
// Newer VRs without an id here that still use the reserved bytes and a 4-byte length.
bool long_form_letters(const uint8_t l[2]) {
    // Such an element keeps DCM_VR_NONE, but its length has to be read in the long form. Otherwise
    // the reserved bytes would be taken as the length and everything after it would be read at the
    // wrong place.
    static constexpr const char* kNames[] = {"UC", "UR"};
    for (const char* n : kNames)
        if (l[0] == static_cast<uint8_t>(n[0]) && l[1] == static_cast<uint8_t>(n[1])) return true;
    return false;
}

uint16_t swap16(uint16_t v) { return static_cast<uint16_t>(v << 8 | v >> 8); }
uint32_t load32(const uint8_t* p, bool big) {
    // The bytes 00 00 01 00 give 256 in big endian and 65536 in little endian. Widening before the
    // shift keeps a high first byte from running into the sign bit of an int.
    return big ? uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]
               : uint32_t{p[3]} << 24 | uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
}
uint16_t load16(const uint8_t* p, bool big) {
    return big ? static_cast<uint16_t>(p[0] << 8 | p[1]) : static_cast<uint16_t>(p[1] << 8 | p[0]);
}

bool read_exact(IO_context* io, void* buffer, uint64_t count) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        // The read call counts in 32-bit signed numbers, so longer values are read in steps of at
        // most 2^30 bytes. A short read gives false, with part of the buffer already filled.
        const int32_t chunk = count > (1u << 30) ? (1 << 30) : static_cast<int32_t>(count);
        if (p_IO_read(io, out, chunk) != chunk) return false;
        out += chunk;
        count -= static_cast<uint64_t>(chunk);
    }
    return true;
}

bool is_big_endian(IO_context* io) {
    uint32_t order = 0;
    p_IO_byte_order_get(io, &order);
    return order == IO_BYTE_ORDER_MM;
}

// The stream's end, its position left alone; -1 when it cannot be told.
int64_t stream_end(IO_context* io) {
    const int64_t here = p_IO_tell(io);
    if (here < 0) return -1;
    const int64_t end = p_IO_seek(io, 0, 2);
    p_IO_seek(io, here, 0);
    return end >= here ? end : -1;
}

// The explicit flag and the context's byte order for a syntax: the written syntaxes, and those only
// read when the pixel data is kept as it is (the refusal of the write table then cleared).
bool stream_encoding_set(IO_context* io, uint32_t ts_id, bool keep_pixel_data, uint32_t* explicit_vr) {
    uint32_t big_endian = 0;
    if (props(ts_id, true, explicit_vr, &big_endian, nullptr, nullptr) != 0) {
        if (!keep_pixel_data) return false;
        // The first lookup recorded 22095. Left standing, it would make the second lookup's result
        // nonzero too.
        p_KR_error_clear();
        if (props(ts_id, false, explicit_vr, &big_endian, nullptr, nullptr) != 0) return false;
    }
    // From here on the word and dword calls on this context follow the syntax, so the reader and
    // the writer need no swapping of their own for tags and lengths.
    p_IO_byte_order_set(io, big_endian ? IO_BYTE_ORDER_MM : IO_BYTE_ORDER_II);
    return true;
}

}  // namespace

int32_t DCM_TS_write_props(uint32_t ts_id, uint32_t* explicit_vr, uint32_t* big_endian, uint32_t* encapsulated,
                           uint32_t* codec) {
    return props(ts_id, true, explicit_vr, big_endian, encapsulated, codec);
}

int32_t DCM_TS_read_props(uint32_t ts_id, uint32_t* explicit_vr, uint32_t* big_endian, uint32_t* encapsulated,
                          uint32_t* codec) {
    return props(ts_id, false, explicit_vr, big_endian, encapsulated, codec);
}

// Judges just elements whose VR is unknown, where a huge length hints at bytes that are no
// element. A known VR or an item tag passes with any length.
int32_t DCM_element_plausible(uint32_t tag, uint16_t vr, uint32_t length) {
    if (vr != DCM_VR_NONE || is_item_or_delimiter(tag)) return 1;
    return length <= 1024000000u || length == kUndefined ? 1 : 0;
}

// Returns 1 for a complete header, 2 when the stream ends before the tag is complete and 0 when it
// ends later in the header. Tag, VR and length are set on 1, while consumed is set in all three
// cases and counts the fields read whole.
int32_t DCM_element_header_read(IO_context* io, int32_t explicit_vr, uint32_t* tag, uint16_t* vr, uint32_t* length,
                                uint32_t* consumed) {
    uint32_t used = 0;
    auto done = [&](int32_t result) {
        if (consumed) *consumed = used;
        return result;
    };
    uint16_t group = 0, element = 0;
    if (p_IO_word_read(io, &group) != 2) return done(2);
    used += 2;
    if (p_IO_word_read(io, &element) != 2) return done(2);
    used += 2;
    const uint32_t t = uint32_t{group} << 16 | element;
    uint16_t v = DCM_VR_NONE;
    uint32_t len = 0;
    // Without a VR in the stream, the dictionary supplies it and the length has 4 bytes: 8 bytes
    // of header in all.
    if (!explicit_vr || is_item_or_delimiter(t)) {
        v = dictionary_vr(t);
        if (p_IO_dword_read(io, &len) != 4) return done(0);
        used += 4;
    } else {
        uint8_t letters[2];
        if (p_IO_read(io, letters, 2) != 2) return done(0);
        used += 2;
        bool four = false;
        if (letters[0] == 0 && letters[1] == 0) {
            // No letters: the dictionary's VR, with the short or long form that VR has.
            v = dictionary_vr(t);
            four = long_form(v);
        } else {
            v = vr_of_letters(letters);
            four = long_form(v) || (v == DCM_VR_NONE && long_form_letters(letters));
        }
        // The long form makes a header of 4 + 2 + 2 + 4 = 12 bytes, as for OB. The short form
        // makes one of 4 + 2 + 2 = 8, as for PN.
        if (four) {
            uint16_t reserved = 0;
            if (p_IO_word_read(io, &reserved) != 2 || p_IO_dword_read(io, &len) != 4) return done(0);
            used += 6;
        } else {
            uint16_t short_length = 0;
            if (p_IO_word_read(io, &short_length) != 2) return done(0);
            used += 2;
            len = short_length;
        }
    }
    // Only something that runs to a delimiter can have this length, so an unknown element with it
    // is taken as a sequence. An item is left out because it is a container already.
    if (t != DCM_TAG_ITEM && v == DCM_VR_NONE && len == kUndefined) v = DCM_VR_SQ;
    if (tag) *tag = t;
    if (vr) *vr = v;
    if (length) *length = len;
    return done(1);
}

// Reads the value into the caller's buffer, which must hold length bytes, and turns binary values
// into host order in place. Returns 1 on success and 0 on a failed read. Containers and empty
// values succeed with nothing read and consumed at 0, which is how DCM_list_parse knows that there
// is no value.
int32_t DCM_element_value_read(IO_context* io, uint32_t tag, uint32_t length, uint16_t vr, uint8_t* buffer, int32_t* vm,
                               uint32_t* consumed) {
    if (vm) *vm = 1;
    if (consumed) *consumed = 0;
    // An item holds elements, but a fragment (an item read as OB) holds bytes.
    if (vr == DCM_VR_SQ || (tag == DCM_TAG_ITEM && vr != DCM_VR_OB) || length == 0) return 1;
    // No length to read by: raw content is left in the stream for the caller, and for other VRs
    // this is an error.
    if (length == kUndefined) return raw_vr(vr) ? 1 : 0;
    if (!buffer || !read_exact(io, buffer, length)) return 0;
    if (consumed) *consumed = length;
    const bool big = is_big_endian(io);
    const uint32_t size = DCM_util_value_size(vr);
    // Cuts off an incomplete last value: 10 bytes of 4-byte values give 8.
    const uint32_t whole = size ? length / size * size : length;
    switch (vr) {
        case DCM_VR_AT:
            for (uint32_t i = 0; i < whole; i += 4) {
                // A tag is stored as two 16-bit words, group first, so it cannot be swapped as one
                // 32-bit number. The little-endian bytes 28 00 10 00 become 0x00280010.
                const uint32_t value = uint32_t{load16(buffer + i, big)} << 16 | load16(buffer + i + 2, big);
                std::memcpy(buffer + i, &value, 4);
            }
            break;
        case DCM_VR_FL:
        case DCM_VR_OF:
        case DCM_VR_OL:
        case DCM_VR_SL:
        case DCM_VR_UL:
            for (uint32_t i = 0; i + 3 < length; i += 4) {
                const uint32_t value = load32(buffer + i, big);
                std::memcpy(buffer + i, &value, 4);
            }
            break;
        case DCM_VR_FD:
        case DCM_VR_OD:
        case DCM_VR_OV:
        case DCM_VR_SV:
        case DCM_VR_UV:
            // Doubles and 64-bit words in host order, as every other binary value.
            for (uint32_t i = 0; big && i + 7 < length; i += 8) std::reverse(buffer + i, buffer + i + 8);
            break;
        case DCM_VR_OW:
        case DCM_VR_SS:
        case DCM_VR_US:
            if (big) {
                for (uint32_t i = 0; i + 1 < length; i += 2) {
                    uint16_t value;
                    std::memcpy(&value, buffer + i, 2);
                    value = swap16(value);
                    std::memcpy(buffer + i, &value, 2);
                }
            }
            break;
        default: break;
    }
    // Counted after the conversion, on values in host order. An unknown VR keeps the count of 1.
    if (vm && vr != DCM_VR_NONE) *vm = DCM_util_value_count(buffer, length, vr, nullptr);
    return 1;
}

// Reads elements until the stream, the main pixel data or an error ends the loop. Each pass reads
// a header, checks its length against the stream and the open containers, inserts the element at
// the list's current position, and then closes the containers that end there. The position outputs
// are stream offsets of values, 0 when not found. Returns the thread's error count; elements
// inserted before an error stay in the list.
int32_t DCM_list_parse(IO_context* io, ElemList* list, const dcm_parse_params* params, uint32_t* group_lengths,
                       int64_t* frames_position, int64_t* pixel_position, int64_t* document_position) {
    if (group_lengths) *group_lengths = 0;
    if (frames_position) *frames_position = 0;
    if (pixel_position) *pixel_position = 0;
    if (document_position) *document_position = 0;
    if (!io || !list || !params) return error_count();

    uint32_t explicit_vr = 0;
    if (!stream_encoding_set(io, params->ts_id, params->keep_pixel_data != 0, &explicit_vr)) return error_count();
    uint32_t own_order = IO_BYTE_ORDER_II;
    p_IO_byte_order_get(io, &own_order);
    const int64_t end = stream_end(io);

    // Where each level's content ends in the stream (-1: undefined length, closed by a delimiter).
    int64_t level_end[kMaxContainerLevel + 3];
    // Indexed by the level of a container's content. Containers stop at level 19, so 20 is the
    // highest index set.
    for (int64_t& e : level_end) e = -1;
    uint32_t previous_tag = 0;
    uint16_t previous_vr = DCM_VR_NONE;
    bool pixel_module_seen = false;
    // Encapsulated Pixel Data open in the list: the level of its fragments (-1: none), and the end
    // of the innermost container of defined length around it (-1: none), which its fragments and
    // delimiter must not pass.
    int32_t fragments_level = -1;
    int64_t fragments_bound = -1;
    int64_t document = 0;
    uint32_t inserted = 0;

    // The level at which the next element will go, taken from the list's current entry. It is
    // asked again after each insertion, since entering or leaving a container changes it.
    auto current_level = [&]() -> uint16_t {
        if (list->count == 0) return 0;
        const uint32_t p = list->current < list->count ? list->current : 0;
        return list->entries[p].level;
    };

    // An explicit-VR UN element of undefined length holds a sequence encoded in implicit VR little
    // endian, whatever the data set's own byte order: the content from this level down, its
    // delimiter included, is read so, and the data set's encoding comes back after it.
    int32_t implicit_level = -1;
    auto implicit_end = [&]() {
        implicit_level = -1;
        p_IO_byte_order_set(io, own_order);
    };

    for (;;) {
        uint32_t tag = 0, length = 0, used = 0;
        uint16_t vr = DCM_VR_NONE;
        // Has to come before the header is read, because the header's form depends on it. For a UN
        // element at level 0 implicit_level is 1, and once its delimiter brings the position back
        // to level 0 the data set's own encoding returns.
        if (implicit_level >= 0 && current_level() < implicit_level) implicit_end();
        const int32_t explicit_now = explicit_vr && implicit_level < 0 ? 1 : 0;
        const int32_t header = DCM_element_header_read(io, explicit_now, &tag, &vr, &length, &used);
        // The stream ended before a further tag: the normal end of a list, with no error recorded.
        if (header == 2) break;
        if (header == 0) {
            MED_ERR(22052, explicit_vr, 0);
            break;
        }
        uint16_t level = current_level();
        // A zero tag after other elements at the top level is taken as trailing filler and ends
        // the list quietly. As the first element it is accepted as a group length.
        if (tag == 0 && inserted > 0 && level == 0) break;
        if ((tag & 0xFFFF) == 0 && group_lengths) *group_lengths = 1;
        const int64_t value_at = p_IO_tell(io);
        // The position is reported for a 12-byte value; with another length it goes back to 0.
        if (tag == kNumberOfFrames && frames_position) *frames_position = length == 12 ? value_at : 0;
        if (group_of(tag) == 0x0028 && level == 0) pixel_module_seen = true;

        if (vr == DCM_VR_SQ && group_of(tag) == 0x0002) {
            // The file meta holds no sequences: one would be written back with an undefined
            // length, which the file meta never carries.
            MED_ERR(22052, length, tag);
            break;
        }
        if (length == kUndefined) {
            // Only containers (an unknown element so is one) and encapsulated Pixel Data may run
            // to a delimiter, and never in the file meta.
            const bool may = is_item_or_delimiter(tag) || vr == DCM_VR_SQ || vr == DCM_VR_UN || vr == DCM_VR_NONE ||
                             tag == kPixelData;
            if (!may || group_of(tag) == 0x0002) {
                MED_ERR(22052, length, tag);
                break;
            }
        } else if (!is_delimiter(tag) && end >= 0 && int64_t{length} > end - value_at) {
            // A length past the end of the stream: nothing is allocated or read for it.
            MED_ERR(22052, length, tag);
            break;
        } else if (end < 0 && int64_t{length} > IO_BUDGET_FLOOR && vr != DCM_VR_SQ && tag != DCM_TAG_ITEM) {
            // The stream's end is unknown, so the length cannot be checked against it. Values
            // above the budget floor are refused before memory is taken for them; sequences and
            // items are exempt, as no buffer is allocated for them.
            MED_ERR(22036, length, 0);
            break;
        }

        // Inside encapsulated Pixel Data only fragments of defined length and the sequence
        // delimiter that ends them may follow, within the container of defined length around it.
        const bool in_fragments = fragments_level >= 0 && level == fragments_level;
        if (in_fragments) {
            const bool fragment = tag == DCM_TAG_ITEM && length != kUndefined;
            // Where the fragment would end, compared with the container around it: with a bound of
            // 100, a fragment whose value starts at 90 with length 12 reaches 102 and is refused.
            const int64_t reach = fragment ? value_at + int64_t{length} : value_at;
            if ((!fragment && tag != DCM_TAG_SEQUENCE_DELIMITATION) ||
                (fragments_bound >= 0 && reach > fragments_bound)) {
                MED_ERR(22052, length, tag);
                break;
            }
        }

        if (explicit_now && vr == DCM_VR_UN && length == kUndefined && tag != kPixelData) {
            // From here on it is handled like any sequence. Its content lies one level down, hence
            // the level set next.
            vr = DCM_VR_SQ;
            implicit_level = level + 1;
            p_IO_byte_order_set(io, IO_BYTE_ORDER_II);
        }

        bool pixel_top = false;
        if (tag == kPixelData) {
            if (pixel_position) {
                // The main pixel data replaces the position of one found earlier inside an item,
                // such as an icon's. Without group 0028 seen at the top level, the first position
                // found stays.
                if (level == 0 && pixel_module_seen) {
                    *pixel_position = value_at;
                    pixel_top = true;
                } else if (*pixel_position == 0) {
                    *pixel_position = value_at;
                }
            }
        }
        if (tag == kEncapsulatedDocument) document = value_at;

        int32_t status = 0;
        bool stop = false;
        if (is_delimiter(tag)) {
            status = DCM_list_insert(list, tag, vr, 0, nullptr, 1, false);
            // The delimiter has closed the pixel data, so ordinary elements may follow again.
            if (in_fragments) fragments_level = -1;
        } else if (tag == kPixelData && length == kUndefined && (params->keep_pixel_data || level > 0)) {
            // Encapsulated pixel data: a sequence of fragments. Only the top-level element is left
            // to the pixel reader; one in an item (an icon image) is kept whatever the flag.
            if (level > kMaxContainerLevel) {
                MED_ERR(22070, tag, level);
                break;
            }
            status = DCM_list_insert(list, tag, DCM_VR_SQ, kUndefined, nullptr, 1, false);
            // Its fragments end at their delimiter, not where an earlier container of this depth did.
            level_end[level + 1] = -1;
            fragments_level = level + 1;
            fragments_bound = -1;
            // Takes the nearest end among all open containers of defined length. If the item ends
            // at 500 but a sequence around it at 480, the bound is 480.
            for (uint16_t l = 1; l <= level && l <= kMaxContainerLevel + 1; ++l)
                if (level_end[l] >= 0 && (fragments_bound < 0 || level_end[l] < fragments_bound))
                    fragments_bound = level_end[l];
            vr = DCM_VR_SQ;
        } else if (!params->keep_pixel_data &&
                   ((tag == kPixelData && level == 0 && pixel_position) || tag == kEncapsulatedDocument)) {
            // Steps over the value without reading it. With an undefined length there is nothing
            // to step by, and the stream stays at the first fragment.
            if (length != kUndefined && p_IO_seek(io, int64_t{length}, 1) < 0) {
                MED_ERR(22052, length, 0);
                break;
            }
            // The entry marks the element's place without its bytes. Pixel data keeps its stream
            // length and ends the parsing, while a document gets length 0 and the parsing goes on
            // behind it.
            status = DCM_list_insert(list, tag, vr, tag == kEncapsulatedDocument ? 0 : length, nullptr, 1, false);
            stop = tag == kPixelData;
        } else {
            // As OB the fragment is read as plain bytes. With the item's own VR it would be opened
            // as a container.
            if (in_fragments) vr = DCM_VR_OB;
            const bool container = vr == DCM_VR_SQ || (tag == DCM_TAG_ITEM && !in_fragments);
            uint8_t* buffer = nullptr;
            int32_t vm = 1;
            uint32_t consumed = 0;
            // An odd binary value is stored with its zero pad (the list pads text with a blank).
            const bool zero_pad = (length & 1u) && length != kUndefined && !DCM_util_is_text_vr(vr);
            if (!container && length != kUndefined && length > 0) {
                const uint64_t size = uint64_t{length} + (zero_pad ? 1 : 0);
                // Belongs to this pass alone: it is freed after the insertion, and also when
                // reading the value fails.
                buffer = static_cast<uint8_t*>(p_KR_memm_alloc(list->mem_tag, size, __FILE__, __LINE__));
                if (!buffer) {
                    MED_ERR(22036, length, 0);
                    break;
                }
                if (zero_pad) buffer[length] = 0;
            }
            if (!container && DCM_element_value_read(io, tag, length, vr, buffer, &vm, &consumed) != 1) {
                if (buffer) p_KR_memm_free(list->mem_tag, buffer, __FILE__, __LINE__);
                MED_ERR(22052, length, 0);
                break;
            }
            const void* value = consumed ? buffer : nullptr;
            // A binary value of 3 bytes is stored as 4 with its zero pad. Containers are stored
            // with an undefined length whatever the stream said, since their end is a delimiter
            // entry in the list.
            const uint32_t stored = container ? kUndefined : consumed && zero_pad ? length + 1 : length;
            // Repeats of the same tag and VR directly after each other are joined into one element
            // when the caller asks for it. Items are excluded, because following fragments share
            // one tag and must stay separate entries.
            if (params->concatenate && !container && tag == previous_tag && vr == previous_vr &&
                !is_item_or_delimiter(previous_tag) && inserted > 0) {
                if (DCM_list_append_value(list, stored, value, vm, false) != 0) {
                    MED_ERR(22037, group_of(tag), tag & 0xFFFF);
                    stop = true;
                }
            } else {
                status = DCM_list_insert(list, tag, vr, stored, value, vm, false);
            }
            if (buffer) p_KR_memm_free(list->mem_tag, buffer, __FILE__, __LINE__);
            if (status == 0 && in_fragments) {
                // A fragment: its delimiter entry is not where the next fragment goes.
                DCM_list_move_ascend(list, nullptr, nullptr, nullptr, nullptr, nullptr);
            }
            if (status == 0 && container) {
                if (level > kMaxContainerLevel) {
                    MED_ERR(22070, tag, level);
                    break;
                }
                // No value has been read for a container, so the stream stands right behind its
                // header. With that position at 108 and a length of 20, the content ends at 128.
                level_end[level + 1] = length == kUndefined ? -1 : p_IO_tell(io) + int64_t{length};
            }
            if (tag == kPixelData && length == kUndefined && !params->keep_pixel_data) stop = true;
        }
        if (status != 0) {
            MED_ERR(22037, group_of(tag), tag & 0xFFFF);
            break;
        }
        ++inserted;
        previous_tag = tag;
        previous_vr = vr;
        // Main pixel data of defined length ends the list, and what follows it is not read. A
        // fragmented one has moved the position to level 1, so its fragments are still parsed. The
        // error count also catches errors that the calls above recorded without returning them.
        if (stop || (pixel_top && current_level() == 0) || error_count() != 0) break;

        // Containers of defined length close where the stream reaches their end.
        const int64_t here = p_IO_tell(io);
        // A loop, because one stream position can end several containers, such as the last item
        // and its sequence. It stops at a level of undefined length, which has to wait for its
        // delimiter.
        for (uint16_t l = current_level();
             l > 0 && l <= kMaxContainerLevel + 1 && level_end[l] >= 0 && here >= level_end[l]; l = current_level()) {
            DCM_list_move_ascend(list, nullptr, nullptr, nullptr, nullptr, nullptr);
            // Ends the loop if the position did not move up, which would otherwise repeat forever.
            if (current_level() >= l) break;
        }
    }
    // Every exit from the loop passes here, so the context gets its own byte order back even when
    // the parsing broke off inside an implicit sequence.
    if (implicit_level >= 0) implicit_end();
    if (document_position) *document_position = document;
    return error_count();
}

namespace {

// The block writer takes no more than its buffer at a time; values of any length go in pieces.
int32_t write_pieces(IOb_buffer* writer, const uint8_t* value, uint32_t length) {
    while (length > 0) {
        // With a buffer of 10240 bytes, a value of 25000 goes out as 10240, 10240 and 4520. A
        // buffer size of 0 is reported as a failure in the next line, as the loop could not
        // advance.
        const uint32_t piece = std::min(length, writer->size);
        if (piece == 0 || !p_IOb_write(writer, value, piece)) return 0;
        value += piece;
        length -= piece;
    }
    return 1;
}

}  // namespace

// Writes one header and its value and returns the number of bytes, or 0 on failure. Only the tag
// is taken from entry; VR, length and value come as arguments, in host order. Sequences and items
// get an undefined length here, so the caller has to write their delimiters as entries of their
// own.
uint32_t DCM_element_write(IOb_buffer* writer, const DCM_DE* entry, uint16_t vr, uint32_t length, const uint8_t* value,
                           int32_t explicit_vr) {
    if (!writer || !entry) return 0;
    const uint32_t tag = entry->tag;
    const bool item = tag == DCM_TAG_ITEM;
    const bool fragment = item && vr == DCM_VR_OB;
    const bool structure = vr == DCM_VR_SQ || (item && !fragment);
    const bool delimiter = is_delimiter(tag);
    const bool has_value = !structure && !delimiter && length != kUndefined && length > 0;
    if (has_value && !value) {
        MED_ERR_TEXT(-1005, tag, 0, "An internal error has occurred");
        return 0;
    }
    const uint32_t padded = has_value ? length + (length & 1u) : 0;
    const uint32_t before = static_cast<uint32_t>(writer->position);
    // The writer reports a failed write (a full memory block, a failing file) only in its results.
    int32_t ok = 1;
    // The results are joined bit by bit, so one failed write leaves ok at 0 to the end and a
    // single check after the value is enough.
    ok &= p_IOb_word_write(writer, group_of(tag));
    ok &= p_IOb_word_write(writer, static_cast<uint16_t>(tag & 0xFFFF));
    if (!explicit_vr || is_item_or_delimiter(tag)) {
        ok &= p_IOb_dword_write(writer, delimiter ? 0 : structure ? kUndefined : padded);
    } else {
        // Encapsulated pixel data is a sequence in the list, but the stream form names it OB with
        // an undefined length.
        const uint16_t written_vr = vr == DCM_VR_SQ && tag == kPixelData ? uint16_t{DCM_VR_OB} : vr;
        const dcm_vr_row& row = DCM_util_VR_row(written_vr == DCM_VR_NONE ? uint16_t{DCM_VR_UN} : written_vr);
        ok &= p_IOb_byte_write(writer, static_cast<uint8_t>(row.code[0]));
        ok &= p_IOb_byte_write(writer, static_cast<uint8_t>(row.code[1]));
        if (long_form(written_vr) || written_vr == DCM_VR_NONE) {
            ok &= p_IOb_word_write(writer, 0);
            ok &= p_IOb_dword_write(writer, structure ? kUndefined : padded);
        } else {
            ok &= p_IOb_word_write(writer, static_cast<uint16_t>(padded));
        }
    }
    if (has_value) {
        const uint32_t size = DCM_util_value_size(vr);
        const uint32_t whole = size ? length / size * size : 0;
        switch (vr) {
            case DCM_VR_AT:
                for (uint32_t i = 0; i < whole; i += 4) {
                    uint32_t v;
                    std::memcpy(&v, value + i, 4);
                    // Group before element: each word follows the writer's byte order, but their
                    // order is fixed. This undoes the joining in DCM_element_value_read.
                    ok &= p_IOb_word_write(writer, static_cast<uint16_t>(v >> 16));
                    ok &= p_IOb_word_write(writer, static_cast<uint16_t>(v));
                }
                break;
            case DCM_VR_FL:
            case DCM_VR_OF:
            case DCM_VR_OL:
            case DCM_VR_SL:
            case DCM_VR_UL:
                for (uint32_t i = 0; i + 3 < length; i += 4) {
                    uint32_t v;
                    std::memcpy(&v, value + i, 4);
                    ok &= p_IOb_dword_write(writer, v);
                }
                break;
            case DCM_VR_FD:
            case DCM_VR_OD:
            case DCM_VR_OV:
            case DCM_VR_SV:
            case DCM_VR_UV:
                for (uint32_t i = 0; i + 7 < length; i += 8) {
                    uint8_t v[8];
                    std::memcpy(v, value + i, 8);
                    // There is no 8-byte write that follows the byte order, so the bytes are
                    // turned by hand for a big-endian stream.
                    if (writer->byte_order == 1) std::reverse(v, v + 8);
                    ok &= write_pieces(writer, v, 8);
                }
                break;
            case DCM_VR_OW:
            case DCM_VR_SS:
            case DCM_VR_US:
                for (uint32_t i = 0; i + 1 < length; i += 2) {
                    uint16_t v;
                    std::memcpy(&v, value + i, 2);
                    ok &= p_IOb_word_write(writer, v);
                }
                break;
            default: ok &= write_pieces(writer, value, length); break;
        }
        // Bytes of an incomplete last binary value go out as they are; odd lengths get a pad.
        uint32_t tail = 0;
        if (vr == DCM_VR_AT || vr == DCM_VR_FL || vr == DCM_VR_SL || vr == DCM_VR_UL) tail = length - whole;
        if (vr == DCM_VR_OF || vr == DCM_VR_OL) tail = length % 4;
        if (vr == DCM_VR_FD || vr == DCM_VR_OD || vr == DCM_VR_OV || vr == DCM_VR_SV || vr == DCM_VR_UV)
            tail = length % 8;
        if (vr == DCM_VR_OW || vr == DCM_VR_SS || vr == DCM_VR_US) tail = length & 1u;
        // The value loops write whole units and leave this rest. A US value of 5 bytes goes out as
        // two words, this one byte and the pad below: 6 bytes, as the header announced.
        if (tail) ok &= p_IOb_write(writer, value + (length - tail), tail);
        if (length & 1u) ok &= p_IOb_byte_write(writer, 0);
    }
    if (!ok) {
        MED_ERR_TEXT(-2393, tag, 0, "Can't write file");
        return 0;
    }
    return static_cast<uint32_t>(writer->position) - before;
}

// Tells whether the entry opens a group within its container. The first entry of the list does,
// items and delimiters do not. For others the list is searched backwards: an entry of the same
// group at the same level gives 0, and reaching a lower level, where the container began, gives 1.
int32_t DCM_list_needs_group_length(uint32_t index, const ElemList* list) {
    if (!list || index >= list->count) return 0;
    if (index == 0) return 1;
    const DCM_DE* e = list->entries;
    if (group_of(e[index].tag) == 0xFFFE) return 0;
    // The first element inside an item, which has no earlier neighbours there to compare with.
    if (group_of(e[index - 1].tag) == 0xFFFE && e[index].level >= e[index - 1].level) return 1;
    const uint16_t level = e[index].level;
    const uint16_t group = group_of(e[index].tag);
    for (uint32_t i = index; i-- > 0;) {
        if (e[i].level < level) return 1;
        if (e[i].level == level && group_of(e[i].tag) == group) return 0;
    }
    return 1;
}

namespace {

// The list's delimiter entry of a fragment (an item holding bytes), which the stream has not.
bool fragment_delimiter(const ElemList* list, uint32_t i) {
    // Recognised by the entry directly before it: an item read as OB, one level higher. The writer
    // and the group length both leave it out, and they have to agree or the length would be wrong.
    const DCM_DE& e = list->entries[i];
    if (e.tag != DCM_TAG_ITEM_DELIMITATION || i == 0) return false;
    const DCM_DE& item = list->entries[i - 1];
    return item.tag == DCM_TAG_ITEM && item.vr == DCM_VR_OB && item.level + 1 == e.level;
}

// Must follow the forms that DCM_element_write chooses, since group lengths are computed from it
// before anything is written.
uint32_t header_size(const DCM_DE& e, int32_t explicit_vr) {
    if (!explicit_vr || is_item_or_delimiter(e.tag)) return 8;
    const uint16_t vr = e.vr == DCM_VR_SQ && e.tag == kPixelData ? uint16_t{DCM_VR_OB} : e.vr;
    return long_form(vr) || vr == DCM_VR_NONE ? 12 : 8;
}
uint32_t value_size(const DCM_DE& e) {
    const bool fragment = e.tag == DCM_TAG_ITEM && e.vr == DCM_VR_OB;
    if (e.vr == DCM_VR_SQ || (e.tag == DCM_TAG_ITEM && !fragment) || is_delimiter(e.tag)) return 0;
    if (e.length == kUndefined) return 0;
    // Rounded up to even as the writer pads it: 25 counts as 26.
    return e.length + (e.length & 1u);
}

}  // namespace

// Adds up the stream size of the group from start, nested content included, without the group
// length element itself. An explicit UI element of 25 bytes alone in its group gives 8 + 26 = 34.
// A total beyond 32 bits is capped at 0xFFFFFFFF.
uint32_t DCM_list_group_length(uint16_t group, uint32_t start, const ElemList* list, int32_t explicit_vr) {
    if (!list || start >= list->count) return 0;
    const DCM_DE* e = list->entries;
    const uint16_t level = e[start].level;
    uint64_t total = 0;
    for (uint32_t i = start; i < list->count; ++i) {
        const uint16_t g = group_of(e[i].tag);
        // The group ends at an entry of the same or a higher container that has another group, or
        // at the delimiter of the item. Sequence and item tags do not end it, as they are part of
        // the group's content.
        if (e[i].level <= level && ((g != group && g != 0xFFFE) || e[i].tag == DCM_TAG_ITEM_DELIMITATION) && i > start)
            break;
        // Groups inside nested items get a length element of their own, which takes 12 bytes in
        // either form: 4 + 4 + 4 implicit, 4 + 2 + 2 + 4 explicit.
        if (i > start && e[i].level > level && DCM_list_needs_group_length(i, list) && g != 0xFFFE) total += 12;
        if (!fragment_delimiter(list, i)) total += header_size(e[i], explicit_vr) + value_size(e[i]);
    }
    return total > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

// Writes the entries in list order through a buffered writer and stops at the first error. Since
// the result is the thread's error count, an error already standing when it is called keeps the
// loop from writing anything.
int32_t DCM_list_write(IO_context* io, const ElemList* list, const dcm_write_params* params) {
    if (!io || !list || !params) return error_count();
    uint32_t explicit_vr = 0;
    if (!stream_encoding_set(io, params->ts_id, params->keep_pixel_data != 0, &explicit_vr)) return error_count();
    const KR_memm_tag tag = p_KR_memm_unique_tag_get(__FILE__, __LINE__);
    IOb_buffer writer{};
    if (p_IOb_init(io, tag, &writer, kWriterBuffer, IOB_MODE_WRITE) != 0) {
        p_KR_memm_free_all(tag, __FILE__, __LINE__);
        return error_count();
    }
    for (uint32_t i = 0; i < list->count && error_count() == 0; ++i) {
        const DCM_DE& e = list->entries[i];
        // Every first element of a group within its container gets one; a group that comes back
        // at a level after a nested sequence wrote its own is such a first element too.
        if (params->group_lengths && DCM_list_needs_group_length(i, list)) {
            const uint16_t g = group_of(e.tag);
            const uint32_t value = DCM_list_group_length(g, i, list, static_cast<int32_t>(explicit_vr));
            // Exists for this write alone; the list itself is not changed and stays const.
            DCM_DE length_entry{};
            length_entry.tag = uint32_t{g} << 16;
            length_entry.vr = DCM_VR_UL;
            DCM_element_write(&writer, &length_entry, DCM_VR_UL, 4, reinterpret_cast<const uint8_t*>(&value),
                              static_cast<int32_t>(explicit_vr));
        }
        if (e.tag == kPixelData && e.level == 0 && !params->keep_pixel_data) {
            // Left to the pixel writer with its fragments, if any.
            while (i + 1 < list->count && list->entries[i + 1].level > e.level) ++i;
            continue;
        }
        if (fragment_delimiter(list, i)) continue;
        DCM_element_write(&writer, &e, e.vr, e.length, DCM_DE_value(e), static_cast<int32_t>(explicit_vr));
    }
    // Kept before the writer is finished. If the stream then stands short of this position, the
    // last buffered bytes did not arrive, which no earlier result would show.
    const int64_t end = writer.position;
    p_IOb_done(&writer);
    p_KR_memm_free_all(tag, __FILE__, __LINE__);
    if (error_count() == 0 && p_IO_tell(io) < end) MED_ERR_TEXT(-2393, end, p_IO_tell(io), "Can't write file");
    return error_count();
}

int32_t DCM_list_write_stream(IO_context* io, const ElemList* list, const dcm_write_params* params) {
    return DCM_list_write(io, list, params);
}

// Gives the id of the transfer syntax named in the file meta, or 0 when there is none. The table
// treats 0 as implicit little endian.
int32_t iMED_DCM_DS_TS_get(DCM_DS* ds, int32_t* ts_id) {
    if (ts_id) *ts_id = 0;
    if (!DCM_DS_is_valid(ds)) {
        MED_ERR(22035, 0, 0);
        return error_count();
    }
    char uid[65] = {};
    ElemList* meta = &ds->file_meta;
    int32_t found = 0;
    if (meta->count) {
        // The search moves the list's current position, so it is put back for the caller
        // afterwards.
        const uint32_t keep = meta->current;
        DCM_list_find(meta, 1, kTransferSyntaxUid, nullptr, nullptr, nullptr, nullptr, nullptr, &found);
        if (found) {
            uint32_t copied = 0;
            // At most 64 bytes go into 65 zeroed ones, so the text stays terminated.
            DCM_list_curr_data_get(meta, uid, 64, &copied);
        }
        meta->current = keep;
    }
    int32_t id = 0;
    if (uid[0]) DCM_util_UID_to_id(uid, &id, 0, nullptr);
    if (ts_id) *ts_id = id;
    return error_count();
}

int32_t iMED_DCM_DS_TS_set(DCM_DS* ds, int32_t ts_id) {
    if (!DCM_DS_is_valid(ds)) {
        MED_ERR(22035, 0, 0);
        return error_count();
    }
    // Limited to the three syntaxes without encapsulation: implicit little, explicit little and
    // explicit big endian.
    if (ts_id < 2 || ts_id > 4) {
        MED_ERR(22095, 0, ts_id);
        return error_count();
    }
    char uid[65] = {};
    DCM_util_id_to_UID(ts_id, uid, sizeof(uid));
    // These UIDs have 17 or 19 characters, so counting the terminator as the pad makes the length
    // even: 1.2.840.10008.1.2 gives 18.
    const uint32_t length = static_cast<uint32_t>(std::strlen(uid)) + 1;  // with the 0x00 pad
    return iMED_DCM_DS_DE_insert(ds, kTransferSyntaxUid, DCM_VR_UI, uid, length);
}

}  // namespace med
