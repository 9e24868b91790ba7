// The EXIF structure writer: the TIFF header, IFD0, the EXIF IFD with its interoperability IFD and
// maker note, the GPS IFD and (through the thumbnail writer) IFD1 with the thumbnail data, built
// from the image being saved and the application's metadata items, then laid out and written.
// The JPEG writer calls XIF_APP1_write twice on one record: a counting pass that builds the IFDs
// and measures the payload, then a pass that lays the same IFDs out again into its buffer.
#include "xifwrite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "colour/icc_manager.h"
#include "colour/io_colour.h"
#include "exif_pvt.h"
#include "io/fltr_scopes.h"
#include "io/fltrm_manager.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "metadata/xmp_reader.h"
#include "metadata/xmp_writer.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "model/px_colorspace.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"
#include "runtime/px_util.h"
#include "tif_ifd_metadata.h"
#include "tif_page_calls.h"
#include "xif_file.h"

namespace {

// Takes one image and the application's metadata items through fixed stages on a shared XIF_INFO
// record: describe the image, build the directories in memory, reserve an offset for each, then
// write them. While building, the writer sets its own entries and offers some of them to the
// application, then merges the application's "IFD" groups over the result. The items form one
// forward stream, and the `more` flag passed down by pointer tells the routines whether it still
// has anything to give. Pointer entries and strip tables are created at full size with zeros, so
// filling them in later does not change a directory's size. Failures are kept in the KR error
// state, which the stages test before going on.
constexpr const char* kOwner = "EXIF";
constexpr const char* kBadColorspace = "Unsupported colorspace.";
constexpr const char* kNullItem = "Metadata value is NULL";
constexpr const char* kUnexpected = "Unexpected metadata";
constexpr const char* kBadKind = "Invalid metadata item type";
constexpr const char* kTooManyStrips = "Too many strips for the EXIF structure";
constexpr const char* kPassesDiffer = "EXIF marker segment size differs from its measurement";
// Format id under which the SAVE_TYPE control is read, both for choosing the photometric value and
// for deciding whether tag 531 is written.
constexpr int32_t kFormatJfif = 21;
// An IFD created for writing has room for this many entries and grows by ten.
constexpr uint32_t kIfdCapacity = 30;
// Deeper than IFD0 > EXIF > maker-note header > maker-note IFD no group is entered.
constexpr int32_t kNestingMax = 4;

// TIF_tag_metad_apply is addressed by a row of the TIFF slot table, not by tag number, so numbers
// pass through here first.
int32_t tiff_slot(uint16_t number) { return XIF_slot_of(TIF_TIFF_TAG_SLOTS, TIF_SLOT_COUNT, number); }

// Sets an entry by tag, replacing the value of one that exists.
int32_t entry_put(KR_memm_tag tag, TIF_IFD** ifd, uint16_t number, uint16_t type, uint32_t count, const void* bytes,
                  uint32_t length) {
    // When the byte length is unchanged the new value is copied over the old one and the entry
    // stays where it is. Code that runs after layout depends on this: replacing a 4-byte offset of
    // 0 by a real one leaves the reserved directory size as it was.
    if (TIF_ENTRY* e = TIF_IFD_tag_find(*ifd, 0, number)) {
        // The product is taken in 64 bits so that a huge count cannot wrap round and match
        // `length` by chance.
        const uint64_t have = uint64_t{e->count} * static_cast<uint64_t>(TIF_type_size_get(e->type));
        if (e->value && have == length) {
            std::memcpy(reinterpret_cast<void*>(e->value), bytes, length);
            e->type = type;
            e->count = count;
            return KR_error_check();
        }
        // A value of another length cannot reuse the buffer, so the entry is dropped and set anew;
        // `e` must not be used after this.
        TIF_IFD_entry_remove(*ifd, number);
    }
    return TIF_IFD_entry_set(tag, ifd, 0, number, type, count, bytes, length);
}
// The value is stored as it lies in memory. The file's byte order is set on the stream, so callers
// do not swap anything.
int32_t put_short(KR_memm_tag tag, TIF_IFD** ifd, uint16_t number, uint16_t value) {
    return entry_put(tag, ifd, number, TIF_SHORT, 1, &value, 2);
}
int32_t put_long(KR_memm_tag tag, TIF_IFD** ifd, uint16_t number, uint32_t value) {
    return entry_put(tag, ifd, number, TIF_LONG, 1, &value, 4);
}

// ---- metadata items ------------------------------------------------------------------------------

// The item a walk stands at, kept past the next one: name, id and kind.
struct item_ref {
    std::string name;
    // Keeps a null name apart from an empty one, which the string alone cannot do; the merge
    // refuses the null name.
    bool named = false;
    int32_t id = 0, kind = 0;
};

item_ref ref_of(const metad_item_cursor& it) { return {it.name ? it.name : "", it.name != nullptr, it.id, it.kind}; }

// The next item; false (and the flag cleared) when the application has none left or the
// conversion failed.
bool take(metad_item_cursor& it, int32_t* more) {
    if (it.next()) return true;
    *more = 0;
    // The flag is shared by pointer, so clearing it here also ends the loops of the enclosing
    // callers and stops later offers.
    return false;
}

// A group opening (1) or closing (3) told to the application while it may still answer.
bool group_report(IO_context* io, const char* name, int32_t id, int32_t kind, const int32_t* more) {
    // The result says whether the report went out. Callers that keep it send a closing report only
    // for a group whose opening was sent.
    if (!*more) return false;
    IO_metad_item report{kOwner, name, id, kind, nullptr, 0, 0, 0};
    IO_metad_item_set(io, &report);
    return true;
}

// Closes a group told to the application on every way out of the scope, even when the items
// ended inside it.
class group_report_scope {
public:
    // Only the pointer to the name is kept, so the name must outlive the scope; a string literal
    // does.
    group_report_scope(IO_context* io, const char* name, int32_t id, const int32_t* more)
        : io_(io), name_(name), id_(id), open_(group_report(io, name, id, 1, more)) {}
    ~group_report_scope() {
        // The items may have ended since the opening, which clears the caller's flag, so the
        // closing report goes out under a flag of its own.
        const int32_t always = 1;
        if (open_) group_report(io_, name_, id_, 3, &always);
    }
    group_report_scope(const group_report_scope&) = delete;
    group_report_scope& operator=(const group_report_scope&) = delete;

private:
    IO_context* io_;
    const char* name_;
    int32_t id_;
    bool open_;
};

// Items up to the close of the group just opened (name and id), nested ones of the same kind
// counted; the flag is cleared when the items run out first.
void group_skip(IO_context* io, KR_memm_tag tag, const std::string& name, int32_t id, int32_t* more) {
    metad_item_cursor it(io, tag, kOwner);
    // The caller has already taken the opening, so depth starts at 0. For the sequence open,
    // close, close of the same name and id, the inner opening makes it 1, its close brings it back
    // to 0, and the last close returns. Groups with another name or id do not change the count.
    for (int32_t depth = 0; *more && KR_error_check() == 0 && take(it, more);) {
        const bool same = it.is(name.c_str()) && it.id == id;
        if (it.kind == 1 && same) ++depth;
        if (it.kind == 3 && same) {
            if (depth == 0) return;
            --depth;
        }
    }
}

// The maker-note groups fall to the default and have no dictionary, so read_only_in reports none
// of their tags as read-only.
const TIF_TAG_NAME* dictionary_of(int32_t ifd_id, int32_t* rows) {
    switch (ifd_id) {
        case 0:
        case XIF_GROUP_THUMBNAIL: *rows = 171; return TIF_TIFF_TAG_NAMES;
        case XIF_TAG_EXIF_IFD: *rows = XIF_EXIF_ROWS; return XIF_EXIF_TAG_NAMES;
        case XIF_TAG_GPS_IFD: *rows = XIF_GPS_ROWS; return XIF_GPS_TAG_NAMES;
        case XIF_TAG_INTEROP_IFD: *rows = XIF_INTEROP_ROWS; return XIF_INTEROP_TAG_NAMES;
        default: *rows = 0; return nullptr;
    }
}

bool read_only_in(int32_t ifd_id, uint16_t number) {
    int32_t rows = 0;
    const TIF_TAG_NAME* dictionary = dictionary_of(ifd_id, &rows);
    const TIF_TAG_NAME* row = dictionary ? TIF_tag_name_find(dictionary, rows, -1, number) : nullptr;
    // A row counts only if it carries exactly this number; a missing dictionary or row means the
    // tag may be written.
    return row && row->tag == number && row->read_only != 0;
}

// Offers an entry of the EXIF IFD under the EXIF dictionary; a replacement of a tag that is not
// read-only is taken, in the entry's own type.
int32_t exif_offer(IO_context* io, KR_memm_tag tag, TIF_IFD** ifd, uint16_t number, int32_t value_type,
                   const int32_t* more) {
    if (!*more) return 0;
    TIF_ENTRY* e = TIF_IFD_tag_find(*ifd, 0, number);
    // Only an entry that already exists with a value can be offered, so callers must set their
    // default first.
    if (!e || !e->value) return 0;
    const TIF_TAG_NAME* row = TIF_tag_name_find(XIF_EXIF_TAG_NAMES, XIF_EXIF_ROWS, -1, number);
    const bool known = row && row->tag == number;
    const int32_t locked = known && row->read_only ? 1 : 0;
    void* value = nullptr;
    int32_t out_type = 0, out_count = 0, answer = 0;
    uint32_t out_size = 0;
    ORr_IO_metad_item_convert_set(io, tag, kOwner, known ? row->name : "UNDEFINED", number, 2,
                                  reinterpret_cast<const void*>(e->value), value_type, static_cast<int32_t>(e->count),
                                  locked, &value, &out_type, &out_count, &out_size, &answer);
    // Read-only is enforced here as well as announced to the application: an answer for a locked
    // tag is freed below without being used.
    if (answer && value && !locked) {
        // The entry keeps its type; the count follows the bytes given, never past them.
        const uint16_t field = e->type;
        // The floor of 1 keeps the division below defined for a field type whose size comes back
        // as 0.
        const uint32_t unit = static_cast<uint32_t>(std::max(TIF_type_size_get(field), 1));
        // With a 2-byte type, an answer claiming 3 values in 4 bytes gives min(3, 4 / 2) = 2, so 4
        // bytes are read. A negative or zero count gives 0 and the entry keeps its old value.
        const uint32_t n = std::min<uint32_t>(static_cast<uint32_t>(std::max(out_count, 0)), out_size / unit);
        if (n > 0) entry_put(tag, ifd, number, field, n, value, n * unit);
    }
    // The converted value belongs to this function whether or not it was taken.
    if (value) KR_MEMM_FREE(tag, value);
    return KR_error_check();
}

// Creates a sub-IFD at its first use, with the pointer entry (0 until laid out) in its parent.
TIF_IFD** sub_ifd(XIF_INFO* xif, KR_memm_tag tag, int32_t id) {
    // The address of the record's own field is returned, not the IFD pointer itself, so that the
    // entry setters work on the pointer the record holds.
    const auto make = [&](TIF_IFD** ifd, const TIF_TAG_SLOT* table, int32_t rows, TIF_IFD** parent,
                          uint16_t pointer) -> TIF_IFD** {
        if (!*ifd) {
            if (TIF_IFD_create_with_slots(tag, ifd, table, rows, kIfdCapacity) != 0 || !*ifd) return nullptr;
            // The pointer entry has to exist before layout, which measures the parent before the
            // child's offset is known. Adding it afterwards would make the parent larger than the
            // space reserved for it.
            if (parent && *parent) put_long(tag, parent, pointer, 0);
        }
        return ifd;
    };
    switch (id) {
        // These three are not created on demand. IFD0 and the EXIF IFD come from XIF_IFD0_build
        // and the thumbnail IFD from the thumbnail step, so a null result means there is none to
        // put items into.
        case 0: return xif->ifd0 ? &xif->ifd0 : nullptr;
        case XIF_GROUP_THUMBNAIL: return xif->thumb_ifd ? &xif->thumb_ifd : nullptr;
        case XIF_TAG_EXIF_IFD: return xif->exif_ifd ? &xif->exif_ifd : nullptr;
        case XIF_TAG_GPS_IFD: return make(&xif->gps_ifd, XIF_GPS_TAG_SLOTS, XIF_GPS_ROWS, &xif->ifd0, XIF_TAG_GPS_IFD);
        case XIF_TAG_INTEROP_IFD:
            return make(&xif->interop_ifd, XIF_INTEROP_TAG_SLOTS, XIF_INTEROP_ROWS, &xif->exif_ifd,
                        XIF_TAG_INTEROP_IFD);
        // The two maker-note directories get no pointer entry in a parent, because
        // XIF_makernote_prepare works them into the value of the EXIF IFD's MakerNote entry.
        case XIF_TAG_MAKERNOTE:
            return make(&xif->makernote.header_ifd, XIF_MAKERNOTE_TAG_SLOTS, XIF_MAKERNOTE_ROWS, nullptr, 0);
        case XIF_GROUP_MAKERNOTE_IFD:
            return make(&xif->makernote.ifd, XIF_MAKERNOTE_TAG_SLOTS, XIF_MAKERNOTE_ROWS, nullptr, 0);
        default: return nullptr;
    }
}

// The nested groups an IFD holds.
bool nested_allowed(int32_t parent, int32_t child) {
    switch (parent) {
        case 0: return child == XIF_TAG_EXIF_IFD || child == XIF_TAG_GPS_IFD;
        case XIF_TAG_EXIF_IFD: return child == XIF_TAG_INTEROP_IFD || child == XIF_TAG_MAKERNOTE;
        case XIF_TAG_MAKERNOTE: return child == XIF_GROUP_MAKERNOTE_IFD;
        // The GPS, interoperability, thumbnail and maker-note IFDs are leaves; a group opened
        // inside one of them is skipped whole.
        default: return false;
    }
}

// Carried unchanged through the recursion. `more` points to the caller's flag, so items that run
// out in a nested IFD end the outer loops too.
struct collect_context {
    IO_context* io;
    KR_memm_tag tag;
    int32_t format;
    XIF_INFO* xif;
    int32_t* more;
};

// An IFD that no longer fits an APP1 segment is refused while it grows, before its entries pile up.
bool app1_overgrown(const collect_context& c, const TIF_IFD* ifd) {
    if (c.format != XIF_FORMAT_EXIF_JPEG || !ifd) return false;
    // A directory entry takes 12 bytes, and values stored outside the entries are not counted, so
    // this is a lower bound: 100 entries count as 1214 bytes. The whole block is measured in
    // XIF_APP1_write.
    const uint64_t bytes = 12 * uint64_t{ifd->count} + 14;
    if (bytes <= XIF_APP1_PAYLOAD_MAX) return false;
    XIFW_ERR_TEXT(KR_E_FAILURE, static_cast<int64_t>(bytes), 65535, XIF_APP1_TOO_BIG);
    return true;
}

// The entries the writer sets before the items come that an item stands for: the versions and the
// colour space the items' tags were written to (ExifVersion 0220 would disown a LensModel of 2.3),
// and, in a metadata update (no page to take them from), the resolution and the chroma siting of
// the data the source holds.
bool item_replaces(const collect_context& c, int32_t ifd_id, uint16_t number) {
    if (ifd_id == XIF_TAG_EXIF_IFD) return number == 36864 || number == 40960 || number == 40961;
    if (ifd_id == 0) return c.xif->source_copied && (number == 282 || number == 283 || number == 296 || number == 531);
    return false;
}

// The items of one "IFD" group into its IFD until the group closes, the block ends or a nested
// group was taken (the items after it go back to the merge).
int32_t XIF_metad_IFD_collect(collect_context& c, TIF_IFD** ifd, int32_t ifd_id, int32_t depth) {
    const KR_memm_tag rtag = XIF_record_tag(c.xif, c.tag);
    metad_item_cursor it(c.io, c.tag, kOwner);
    while (*c.more && KR_error_check() == 0 && take(it, c.more)) {
        if (!it.name) {
            return XIFW_ERR_TEXT(KR_E_POINTER_PASSED_FUNCTION_PARAMETER_NULL, 0, 0, kNullItem);
        }
        if (it.kind == 3) {
            if (it.is("IFD")) return KR_error_check();
            // The close of the whole EXIF block can arrive before the IFD's own close. It ends the
            // item stream for everyone, where the close of an "IFD" ends only this loop.
            if (it.is("EXIF") && (it.id == XIF_FORMAT_EXIF_JPEG || it.id == XIF_FORMAT_EXIF_TIFF)) {
                *c.more = 0;
                return KR_error_check();
            }
            // Closings of other groups are passed over, as nothing is kept open for them here.
            continue;
        }
        if (it.kind == 2) {
            // Tag numbers are 16 bits wide, so the range is checked before the casts. An item
            // outside it, or for a read-only tag, is dropped without an error.
            if (it.id >= 0 && it.id <= 65535 && !read_only_in(ifd_id, static_cast<uint16_t>(it.id))) {
                if (item_replaces(c, ifd_id, static_cast<uint16_t>(it.id))) TIF_IFD_entry_remove(*ifd, it.id);
                TIF_metad_item_to_tag(c.io, rtag, c.format, ifd, ifd_id, it.name, 2, it.id, it.type, it.value, it.count,
                                      it.size);
            }
            // The value has been used, so it is released before the cursor moves to the next item.
            it.release();
            // The error is already set at this point; the break only leaves the loop so that the
            // return below reports it.
            if (app1_overgrown(c, *ifd)) break;
            continue;
        }
        if (it.kind != 1) {
            // Kinds 2 and 3 were handled above, so anything but a group opening is malformed input
            // and stops the save.
            return XIFW_ERR_TEXT(KR_E_INCOMING_PARAMETER_INVALID_4880, it.kind, 0, kBadKind);
        }
        // The name and id are still read in the branches below, so release may give up the value
        // but must leave those two standing.
        it.release();
        // When one of these conditions fails, the group goes on to the general handling below,
        // where a group that is not an "IFD" is handed to TIF_metad_item_to_tag as an opening
        // without a value.
        if (it.is("XMP") && ifd_id == 0 && c.format == XIF_FORMAT_EXIF_TIFF && ORr_PX_XMP_parse_on()) {
            // The XMP group becomes one packet in tag 700.
            char* packet = nullptr;
            uint32_t length = 0;
            ORr_PX_XMP_write(c.io, c.tag, 0, &packet, &length);
            if (packet && length > 0 && KR_error_check() == 0)
                TIF_metad_item_to_tag(c.io, rtag, c.format, ifd, ifd_id, "XMP", 2, 700, METAD_UINT8, packet,
                                      static_cast<int32_t>(length), length);
            // The packet goes back through the XMP writer's own release function, not
            // KR_MEMM_FREE, and does so even after an error.
            if (packet) ORr_PX_XMP_write_delete_buffer(packet);
            continue;
        }
        if (!it.is("IFD")) {
            TIF_metad_item_to_tag(c.io, rtag, c.format, ifd, ifd_id, it.name, 1, it.id, it.type, nullptr, 0, 0);
            continue;
        }
        // IFD0 collects at depth 0, EXIF at 1, the maker-note header at 2 and the maker-note IFD
        // at 3. From there 3 + 1 < 4 is false, so nothing deeper is entered. sub_ifd runs only
        // after both tests, so a refused group creates no directory.
        TIF_IFD** nested =
            depth + 1 < kNestingMax && nested_allowed(ifd_id, it.id) ? sub_ifd(c.xif, rtag, it.id) : nullptr;
        if (!nested) {
            // A group this IFD does not hold is passed over whole.
            group_skip(c.io, c.tag, it.name, it.id, c.more);
            continue;
        }
        XIF_metad_IFD_collect(c, nested, it.id, depth + 1);
        return KR_error_check();
    }
    return KR_error_check();
}

// The application's "IFD" groups into the IFDs, from the current item on.
int32_t XIF_metad_merge(collect_context& c, const item_ref* current) {
    // Without a starting group there is nothing to merge, and clearing the flag tells the callers
    // the same.
    if (!current) {
        *c.more = 0;
        return KR_error_check();
    }
    const KR_memm_tag rtag = XIF_record_tag(c.xif, c.tag);
    metad_item_cursor next(c.io, c.tag, kOwner);
    item_ref it = *current;
    // The starting item was already taken by the caller and a cursor cannot go back, so the first
    // round uses the copy and later rounds fetch.
    bool first = true;
    while (*c.more && KR_error_check() == 0) {
        if (!first) {
            if (!take(next, c.more)) break;
            // Name, id and kind are copied before the release, because they are needed after the
            // cursor has let the item go.
            it = ref_of(next);
            next.release();
        }
        first = false;
        if (!it.named) return XIFW_ERR_TEXT(KR_E_POINTER_PASSED_FUNCTION_PARAMETER_NULL, 0, 0, kNullItem);
        if (it.kind == 1 && it.name == "IFD") {
            // The maker-note IFD is missing from this list, so it is accepted only nested in the
            // maker-note header. An unknown id is an error at this level, whereas inside an IFD it
            // is skipped.
            const bool known = it.id == 0 || it.id == XIF_GROUP_THUMBNAIL || it.id == XIF_TAG_EXIF_IFD ||
                               it.id == XIF_TAG_GPS_IFD || it.id == XIF_TAG_MAKERNOTE || it.id == XIF_TAG_INTEROP_IFD;
            if (!known) return XIFW_ERR_TEXT(KR_E_INCOMING_PARAMETER_INVALID_4880, it.id, 0, kUnexpected);
            TIF_IFD** target = sub_ifd(c.xif, rtag, it.id);
            // A null target with an error pending is a directory that could not be created;
            // nothing is skipped then and the loop condition ends the merge.
            if (!target) {
                // No IFD1 is written: its items have nowhere to go.
                if (KR_error_check() == 0) group_skip(c.io, c.tag, it.name, it.id, c.more);
                continue;
            }
            XIF_metad_IFD_collect(c, target, it.id, 0);
            int32_t on = 0;
            // Only IFD0's group can switch this on. The sync runs after the items are in, because
            // it works on the directory as they left it.
            if (KR_error_check() == 0 && it.id == 0) TIF_IPTC_save_check(nullptr, 1, &on);
            if (on && KR_error_check() == 0) TIF_IPTC_to_PSIR_sync(rtag, c.xif->ifd0, c.xif->byte_order);
            continue;
        }
        if (it.kind == 3 && (it.name == "EXIF" || it.name == "APP1")) {
            // The close of "APP1" ends only this merge, while the close of "EXIF" also marks the
            // items as finished.
            if (it.name == "EXIF") *c.more = 0;
            break;
        }
        // Single items and closings of other groups are passed over at this level; only a kind
        // outside 1 to 3 is an error.
        if (it.kind < 1 || it.kind > 3)
            return XIFW_ERR_TEXT(KR_E_INCOMING_PARAMETER_INVALID_4880, it.kind, 0, kBadKind);
    }
    return KR_error_check();
}

// ---- building --------------------------------------------------------------------------------------

int32_t XIF_ICC_profile_add(IO_context* io, KR_memm_tag tag, XIF_INFO* xif) {
    const void* given = nullptr;
    int64_t length = 0;
    IO_ICC_set(io, &given, &length);
    // An entry's count is 32 bits wide. A longer profile fails this test and the output profile is
    // tried in its place.
    if (given && length > 0 && length <= UINT32_MAX)
        return TIF_IFD_entry_set(tag, &xif->ifd0, 0, 34675, TIF_UNDEFINED, static_cast<uint32_t>(length), given,
                                 static_cast<uint32_t>(length));
    CPH* profile = nullptr;
    IO_ICC_output_profile_get(io, &profile);
    if (!profile || !ORr_cph_is_valid(profile)) return KR_error_check();
    void* exported = nullptr;
    uint32_t size = 0;
    if (ORr_cph_profile_export(profile, tag, &exported, &size) == 0 && exported && size > 0)
        TIF_IFD_entry_set(tag, &xif->ifd0, 0, 34675, TIF_UNDEFINED, size, exported, size);
    // The buffer is freed whenever there is one, including when the export reported a failure
    // after allocating it.
    if (exported) KR_MEMM_FREE(tag, exported);
    return KR_error_check();
}

// The pixel dimensions and the components configuration describe the compressed data of an APP1
// block; an EXIF-TIFF file's IFD0 already says both, and readers that validate refuse them there.
int32_t XIF_EXIF_IFD_build(IO_context* io, KR_memm_tag tag, int32_t format, int32_t compression, XIF_INFO* xif,
                           int32_t* more) {
    if (TIF_IFD_create_with_slots(tag, &xif->exif_ifd, XIF_EXIF_TAG_SLOTS, XIF_EXIF_ROWS, kIfdCapacity) != 0)
        return KR_error_check();
    group_report(io, "IFD", XIF_TAG_EXIF_IFD, 1, more);
    TIF_IFD** ifd = &xif->exif_ifd;
    // The version is four characters without a terminating zero, so the count is 4.
    entry_put(tag, ifd, 36864, TIF_UNDEFINED, 4, "0220", 4);
    // The offer follows the put because exif_offer reads the current value out of the directory
    // and returns at once if the entry is missing.
    exif_offer(io, tag, ifd, 36864, METAD_UNDEFINED, more);
    entry_put(tag, ifd, 40960, TIF_UNDEFINED, 4, "0100", 4);
    exif_offer(io, tag, ifd, 40960, METAD_UNDEFINED, more);
    put_short(tag, ifd, 40961, 1);
    exif_offer(io, tag, ifd, 40961, METAD_UINT16, more);
    const bool app1 = format != XIF_FORMAT_EXIF_TIFF;
    // A dimension of 0 means unknown and the tag is left out.
    if (app1 && xif->pixel_x) put_long(tag, ifd, XIF_TAG_PIXEL_X, static_cast<uint32_t>(xif->pixel_x));
    if (app1 && xif->pixel_y) put_long(tag, ifd, XIF_TAG_PIXEL_Y, static_cast<uint32_t>(xif->pixel_y));
    if (app1 && compression == 6) {
        const uint8_t components[4] = {1, 2, 3, 0};
        entry_put(tag, ifd, 37121, TIF_UNDEFINED, 4, components, 4);
    }
    group_report(io, "IFD", XIF_TAG_EXIF_IFD, 3, more);
    return KR_error_check();
}

// Needs the image fields that XIF_image_describe fills in. Each default is set first and then
// offered, so an answer from the application replaces it, and the EXIF IFD is built at the end
// inside the still open IFD0 group.
int32_t XIF_IFD0_build(IO_context* io, KR_memm_tag tag, int32_t format, const PXDIB* info, int32_t compression,
                       XIF_INFO* xif, int32_t* more) {
    if (TIF_IFD_create_with_slots(tag, &xif->ifd0, TIF_TIFF_TAG_SLOTS, TIF_SLOT_COUNT, kIfdCapacity) != 0)
        return KR_error_check();
    // Declared before the early returns below so that each of them still closes the group.
    const group_report_scope ifd0_group(io, "IFD", 0, more);
    TIF_IFD** ifd = &xif->ifd0;
    XIF_IMAGE_INFO& m = xif->main_info;
    // The flag is tested on every call because an earlier offer may have ended the items.
    const auto offer = [&](uint16_t number) {
        if (*more && KR_error_check() == 0) TIF_tag_metad_apply(io, tag, format, ifd, tiff_slot(number), 0);
    };
    const bool tiff = format == XIF_FORMAT_EXIF_TIFF;
    if (tiff) {
        put_long(tag, ifd, 256, static_cast<uint32_t>(m.width));
        put_long(tag, ifd, 257, static_cast<uint32_t>(m.height));
        put_short(tag, ifd, 277, m.samples);
        put_short(tag, ifd, 262, m.photometric);
        // Bilevel data, with a total of one bit, gets no planar entry and no offer for it.
        if (m.total_bits > 1) {
            put_short(tag, ifd, 284, m.planar);
            offer(284);
        }
        put_short(tag, ifd, 259, m.compression);
        // One SHORT per sample: three samples give a count of 3 and 6 bytes.
        if (m.samples > 0 && m.bits) entry_put(tag, ifd, 258, TIF_SHORT, m.samples, m.bits, 2u * m.samples);
        if (m.photometric == 6) {
            const uint16_t sub[2] = {2, 1};
            entry_put(tag, ifd, 530, TIF_SHORT, 2, sub, 4);
            offer(530);
        }
        put_long(tag, ifd, 278, m.rows_per_strip);
        offer(278);
        // The strip tables hold zeros until the strips are written.
        const uint64_t bytes = uint64_t{m.strip_count} * 4;
        // The count is checked before either table is allocated, so this return leaves nothing
        // behind to free.
        if (m.strip_count == 0 || m.strip_count > XIF_STRIPS_MAX)
            return XIFW_ERR_TEXT(KR_E_CANT_WRITE_FILE, m.strip_count, XIF_STRIPS_MAX, kTooManyStrips);
        m.strip_offsets = static_cast<uint32_t*>(KR_MEMM_ALLOC(tag, bytes));
        m.strip_byte_counts = static_cast<uint32_t*>(KR_MEMM_ALLOC(tag, bytes));
        // Ownership is recorded before the null test. If only one of the two allocations succeeds,
        // the record still knows which table it has to free.
        m.offsets_owned = m.strip_offsets ? 1 : 0;
        m.counts_owned = m.strip_byte_counts ? 1 : 0;
        if (!m.strip_offsets || !m.strip_byte_counts) return XIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, bytes * 2);
        std::memset(m.strip_offsets, 0, bytes);
        std::memset(m.strip_byte_counts, 0, bytes);
        // The table goes in at its final length, 40 bytes for 10 strips, so the real offsets that
        // XIF_IFDs_write puts in later fit the space already reserved.
        entry_put(tag, ifd, 273, TIF_LONG, m.strip_count, m.strip_offsets, static_cast<uint32_t>(bytes));
        entry_put(tag, ifd, 279, TIF_LONG, m.strip_count, m.strip_byte_counts, static_cast<uint32_t>(bytes));
        if (m.compression == 5) put_short(tag, ifd, 317, static_cast<uint16_t>(m.predictor));
    }
    if (m.photometric == 6 || (compression == 6 && fltr_control_get(kFormatJfif, "SAVE_TYPE") == 0)) {
        put_short(tag, ifd, 531, 2);
        offer(531);
    }
    // 2 means inches, which is what XIF_image_describe converted both resolutions to; the unit and
    // the two values have to stay in step.
    put_short(tag, ifd, 296, 2);
    offer(296);
    // A RATIONAL is two 32-bit numbers, numerator first, hence 8 bytes for a count of 1.
    const uint32_t x[2] = {m.x_res_num, m.x_res_den}, y[2] = {m.y_res_num, m.y_res_den};
    entry_put(tag, ifd, 282, TIF_RATIONAL, 1, x, 8);
    offer(282);
    entry_put(tag, ifd, 283, TIF_RATIONAL, 1, y, 8);
    offer(283);
    if (m.photometric == 3 && KR_error_check() == 0)
        TIF_colormap_set(io, tag, ifd, info, DIB_palette_pointer_get(info));
    // Holds the entry's place until XIF_IFDs_layout knows the offset of the EXIF IFD.
    put_long(tag, ifd, XIF_TAG_EXIF_IFD, 0);
    // Only images with compression 0 and more than 8 bits get a profile entry. An APP1 block is
    // built with compression 6 and so never has one.
    if (compression == 0 && DIB_bit_depth_get(info) > 8 && KR_error_check() == 0) XIF_ICC_profile_add(io, tag, xif);
    if (KR_error_check() == 0) XIF_EXIF_IFD_build(io, tag, format, compression, xif, more);
    return KR_error_check();
}

// ---- the maker note ----------------------------------------------------------------------------------

const TIF_ENTRY* header_entry(const XIF_INFO* xif, uint16_t number) {
    return xif->makernote.header_ifd ? TIF_IFD_tag_find(xif->makernote.header_ifd, 0, number) : nullptr;
}

// Returns 0 for a missing entry, one without a value, or one whose size does not fit 32 bits; the
// callers treat all three as having no data.
uint32_t entry_bytes(const TIF_ENTRY* e) {
    if (!e || !e->value) return 0;
    const uint64_t n = uint64_t{e->count} * static_cast<uint64_t>(TIF_type_size_get(e->type));
    return n > UINT32_MAX ? 0 : static_cast<uint32_t>(n);
}

// Bytes between the start of the MakerNote value and the note's own IFD.
uint32_t makernote_lead(const XIF_MAKERNOTE& mn) {
    switch (mn.kind) {
        case XIF_MAKERNOTE_PREFIX_IFD: return mn.prefix_length;
        case XIF_MAKERNOTE_PREFIX_TIFF: return mn.prefix_length + 8;
        case XIF_MAKERNOTE_OFFSET_IFD: return mn.prefix_length + 4;
        default: return 0;
    }
}

// Decides what the MakerNote value will be and reserves its room in the EXIF IFD. It must run
// before that IFD is laid out, because the value counts towards its size.
int32_t XIF_makernote_prepare(KR_memm_tag tag, XIF_INFO* xif) {
    // Layout runs again on the same record in the write pass, so the value left by the earlier
    // pass is removed and made afresh.
    TIF_IFD_entry_remove(xif->exif_ifd, XIF_TAG_MAKERNOTE);
    XIF_MAKERNOTE& mn = xif->makernote;
    if (!mn.header_ifd) {
        mn.kind = XIF_MAKERNOTE_NONE;
        return KR_error_check();
    }
    int64_t kind = 0;
    if (!TIF_entry_first_value(header_entry(xif, XIF_TAG_MAKERNOTE_TYPE), &kind)) kind = 0;
    // A type outside 0 to 4 becomes 0xFFFF, which the test for more than 4 below catches; the
    // entry was removed above, so no MakerNote is written.
    mn.kind = kind >= 0 && kind <= 4 ? static_cast<uint32_t>(kind) : 0xFFFF;
    // Without a directory structure the note is opaque: its bytes become the value as they are,
    // and XIF_IFDs_write skips the maker-note step.
    if (mn.kind == XIF_MAKERNOTE_NONE) {
        const TIF_ENTRY* binary = header_entry(xif, XIF_TAG_MAKERNOTE_BINARY);
        const uint32_t n = entry_bytes(binary);
        if (n > 0)
            TIF_IFD_entry_set(tag, &xif->exif_ifd, 0, XIF_TAG_MAKERNOTE, TIF_UNDEFINED, n,
                              reinterpret_cast<const void*>(binary->value), n);
        return KR_error_check();
    }
    if (mn.kind > 4 || !mn.ifd) return KR_error_check();
    // Relies on the order of the kind constants: the ones from XIF_MAKERNOTE_PREFIX_IFD upwards
    // have a prefix, the ones below do not.
    mn.prefix_length =
        mn.kind >= XIF_MAKERNOTE_PREFIX_IFD ? entry_bytes(header_entry(xif, XIF_TAG_MAKERNOTE_PREFIX)) : 0;
    uint64_t directory = 0;
    if (!TIF_IFD_disk_size(mn.ifd, &directory)) return KR_error_check();
    const uint64_t lead = makernote_lead(mn);
    // A directory that starts on an odd offset may need one more byte for the padding of its values.
    const uint64_t size = lead + directory + (lead & 1);
    // Below 2^31 the size survives the casts to 32 bits that follow.
    if (size >= (uint64_t{1} << 31)) return XIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(size));
    // The zeros only hold the room; XIF_makernote_write puts the real bytes over them in the file.
    auto* zeros = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, size));
    if (!zeros) return XIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(size));
    std::memset(zeros, 0, size);
    TIF_IFD_entry_set(tag, &xif->exif_ifd, 0, XIF_TAG_MAKERNOTE, TIF_UNDEFINED, static_cast<uint32_t>(size), zeros,
                      static_cast<uint32_t>(size));
    KR_MEMM_FREE(tag, zeros);
    return KR_error_check();
}

// Writes the note directly into the stream at the place of the MakerNote value, staying within the
// room that XIF_makernote_prepare reserved. The EXIF IFD must have its offset by now, as the
// value's position is worked out from it.
int32_t XIF_makernote_write(IO_context* io, XIF_INFO* xif) {
    XIF_MAKERNOTE& mn = xif->makernote;
    if (mn.kind < XIF_MAKERNOTE_IFD || mn.kind > XIF_MAKERNOTE_OFFSET_IFD || !mn.ifd) return KR_error_check();
    uint32_t block_order = IO_BYTE_ORDER_II;
    IO_byte_order_get(io, &block_order);
    // The kind that starts with an offset is written little-endian whatever the block uses; the
    // other kinds follow the block.
    mn.byte_order = mn.kind == XIF_MAKERNOTE_OFFSET_IFD ? IO_BYTE_ORDER_II : block_order;
    uint32_t at = 0;
    if (TIF_IFD_value_offset_get(xif->exif_ifd, xif->exif_offset, XIF_TAG_MAKERNOTE, &at) != 0) return KR_error_check();
    mn.offset = at;
    const int64_t start = int64_t{xif->header_offset} + at;
    IO_seek(io, start, OS_SEEK_BEGIN);
    IO_byte_order_set(io, mn.byte_order);
    const TIF_ENTRY* prefix = header_entry(xif, XIF_TAG_MAKERNOTE_PREFIX);
    if (mn.kind >= XIF_MAKERNOTE_PREFIX_IFD && mn.prefix_length > 0) {
        if (!prefix || entry_bytes(prefix) < mn.prefix_length ||
            IO_write(io, reinterpret_cast<const void*>(prefix->value), static_cast<int32_t>(mn.prefix_length)) !=
                static_cast<int32_t>(mn.prefix_length))
            XIFW_ERR(KR_E_CANT_WRITE_HEADER, mn.prefix_length, 0);
    }
    // `base` is the point the note's own offsets count from. With header_offset 6, the value at
    // 200 and a 10-byte prefix, plain and prefixed IFDs count from 6, the kind with a TIFF header
    // from 6 + 200 + 10 = 216, and the kind with an offset from 206.
    uint32_t base = xif->header_offset;
    if (mn.kind == XIF_MAKERNOTE_PREFIX_TIFF && KR_error_check() == 0) {
        base = static_cast<uint32_t>(IO_tell(io));
        const uint8_t mark = mn.byte_order == IO_BYTE_ORDER_MM ? 'M' : 'I';
        const uint8_t marks[2] = {mark, mark};
        const uint16_t magic = 42;
        const uint32_t first = 8;
        if (IO_write(io, marks, 2) + IO_word_write(io, &magic) + IO_dword_write(io, &first) != 8)
            XIFW_ERR(KR_E_CANT_WRITE_HEADER, 0, 8);
    } else if (mn.kind == XIF_MAKERNOTE_OFFSET_IFD && KR_error_check() == 0) {
        base = static_cast<uint32_t>(start);
        // The offset counts the prefix and its own four bytes, so a 10-byte prefix gives 14, the
        // same figure as makernote_lead.
        const uint32_t offset = mn.prefix_length + 4;
        if (IO_ii_dword_write(io, &offset) != 4) XIFW_ERR(KR_E_CANT_WRITE_HEADER, 0, 4);
    }
    if (KR_error_check() == 0) {
        // TIFF wants the entries in ascending tag order, while items arrive in whatever order the
        // application gives them.
        TIF_IFD_sort(mn.ifd, 1, mn.ifd->count);
        mn.ifd->next_ifd_offset = 0;
        TIF_IFD_write(io, mn.ifd, 0, base, nullptr);
    }
    // The note may have used another order than the block, and IFD0 is still to be written after
    // it.
    IO_byte_order_set(io, block_order);
    return KR_error_check();
}

}  // namespace

// ---- the steps ---------------------------------------------------------------------------------------

void XIF_byte_order_choose(IO_context* io, KR_memm_tag tag, XIF_INFO* xif, int32_t* more) {
    xif->byte_order = TIF_controls_current().big_endian != 0 ? IO_BYTE_ORDER_MM : IO_BYTE_ORDER_II;
    // Without items the order set in the TIFF controls stands.
    if (!more || !*more) return;
    // Both bytes are equal, so the 16-bit value is the same on a machine of either byte order.
    const char mark[2] = {xif->byte_order == IO_BYTE_ORDER_MM ? 'M' : 'I',
                          xif->byte_order == IO_BYTE_ORDER_MM ? 'M' : 'I'};
    void* value = nullptr;
    int32_t type = 0, count = 0, answer = 0;
    uint32_t size = 0;
    ORr_IO_metad_item_convert_set(io, tag, kOwner, "TIF_HEADER", XIF_ITEM_TIF_HEADER, 2, mark, METAD_UINT16, 1, 0,
                                  &value, &type, &count, &size, &answer);
    if (answer && value && size >= 2) {
        // Only "II" or "MM" changes the order; any other answer leaves the choice made above.
        const auto* b = static_cast<const uint8_t*>(value);
        if (b[0] == 'I' && b[1] == 'I') xif->byte_order = IO_BYTE_ORDER_II;
        if (b[0] == 'M' && b[1] == 'M') xif->byte_order = IO_BYTE_ORDER_MM;
    }
    if (value) KR_MEMM_FREE(tag, value);
}

int32_t XIF_photometric_set(KR_memm_tag tag, const PXDIB* info, int32_t compression, XIF_IMAGE_INFO* image) {
    const int64_t channels = std::clamp<int64_t>(DIB_channel_count_get(info), 0, 64);
    image->samples = static_cast<uint16_t>(channels);
    // The record may be described more than once, so the earlier table is freed. The pointer is
    // cleared before the new allocation, so a failure leaves no stale address.
    if (image->bits) KR_MEMM_FREE(tag, image->bits);
    image->bits = nullptr;
    if (channels > 0) {
        image->bits = static_cast<uint16_t*>(KR_MEMM_ALLOC(tag, sizeof(uint16_t) * channels));
        if (!image->bits)
            return XIFW_ERR(KR_E_GLOBAL_MEMORY_DEPLETED, tag, static_cast<int64_t>(sizeof(uint16_t) * channels));
        for (int64_t i = 0; i < channels; ++i) image->bits[i] = static_cast<uint16_t>(DIB_channel_depth_get(info, i));
    }
    const int32_t word = DIB_colorspace_get(info);
    // The photometric follows the base colour space. RGB, grey, CMYK and Lab keep theirs with an
    // alpha channel (straight or premultiplied) or extra channels: the JPEG writer itself hands
    // RGBA over when it may save it. Indexed and "none" have no such forms; any other flag bit or
    // base is refused.
    constexpr int32_t kChannelFlags = PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA | PX_CS_FLAG_EXTRA;
    // The low byte is the base colour space and the remaining bits are flags; the two are judged
    // separately.
    const int32_t base = word & 0xFF;
    const int32_t flags = word & ~0xFF;
    const bool plain = flags == 0;
    const auto refuse = [&] { return XIFW_ERR_TEXT(KR_E_NOT_IMPLEMENTED, word, 0, kBadColorspace); };
    if ((flags & ~kChannelFlags) != 0) return refuse();
    switch (base) {
        case PX_CS_RGB:
            // RGB handed to the JPEG path is recorded as 6 (YCbCr) unless SAVE_TYPE is 1; in every
            // other case it stays 2 (RGB).
            image->photometric = compression == 6 && fltr_control_get(kFormatJfif, "SAVE_TYPE") != 1 ? 6 : 2;
            break;
        case PX_CS_GY: image->photometric = 1; break;
        case PX_CS_CMYK: image->photometric = 5; break;
        case PX_CS_LAB: image->photometric = 8; break;
        case PX_CS_INDEXED:
            if (!plain) return refuse();
            image->photometric = 3;
            break;
        case PX_CS_NONE:
            if (!plain) return refuse();
            image->photometric = 0;
            break;
        default: return refuse();
    }
    // Three 8-bit channels add up to 24. With no channels `bits` is null, but `samples` is 0 as
    // well, so the loop does not touch it.
    uint32_t total = 0;
    for (uint16_t i = 0; i < image->samples; ++i) total += image->bits[i];
    image->total_bits = static_cast<uint16_t>(total);
    return KR_error_check();
}

namespace {

// A coefficient image's rows cover whole MCUs (two samples a coefficient); the frame may be
// smaller. The application is asked for the frame's own value of a JFIF item (as the JPEG writer
// asks it), which is taken only when it shrinks what the rows hold.
int64_t coefficient_frame_size(IO_context* io, KR_memm_tag tag, const char* name, int32_t id, int64_t held) {
    if (!io || held <= 0) return held;
    // The item is 16 bits wide, so a larger size is offered as 65535; `held` itself keeps its full
    // value for the comparison at the end.
    const auto offered = static_cast<uint16_t>(std::min<int64_t>(held, 65535));
    void* value = nullptr;
    int32_t type = 0, count = 0, answer = 0;
    uint32_t size = 0;
    ORr_IO_metad_item_convert_set(io, tag, "JFIF", name, id, 2, &offered, METAD_UINT16, 1, 0, &value, &type, &count,
                                  &size, &answer);
    int64_t v = 0;
    if (answer && value && count >= 1) {
        // The answer may come in any integer width. It is read only if the buffer holds that many
        // bytes, and signed types are read as unsigned.
        if ((type == METAD_UINT8 || type == METAD_INT8) && size >= 1) {
            v = *static_cast<const uint8_t*>(value);
        } else if ((type == METAD_UINT16 || type == METAD_INT16) && size >= 2) {
            uint16_t x;
            // Copied rather than dereferenced, since nothing here promises that the buffer is
            // aligned for the wider type.
            std::memcpy(&x, value, 2);
            v = x;
        } else if ((type == METAD_UINT32 || type == METAD_INT32) && size >= 4) {
            uint32_t x;
            std::memcpy(&x, value, 4);
            v = x;
        }
    }
    if (value) KR_MEMM_FREE(tag, value);
    // With 1928 held, an answer of 1921 is taken, while 0 or 2000 leaves 1928. An answer that
    // could not be read stays 0 and so is refused too.
    return v >= 1 && v < held ? v : held;
}

}  // namespace

void XIF_resolution_per_inch(uint32_t* num, uint32_t* den, int32_t unit) {
    ORr_resolution_per_inch_rational(*num, *den, unit, num, den);
    // Numerator and denominator are replaced together, so a resolution that is missing or unusable
    // becomes 72 per inch and never a division by zero.
    if (*num == 0 || *den == 0) *num = 72, *den = 1;
}

int32_t XIF_image_describe(IO_context* io, KR_memm_tag tag, XIF_CONTROLS* controls, const PXDIB* info,
                           int32_t compression, XIF_INFO* xif) {
    const TiffControlBlock tiff = TIF_controls_current();
    const int32_t planar = static_cast<int32_t>(tiff.planar);
    const int32_t strips = tiff.number_of_strips;
    XIF_IMAGE_INFO& m = xif->main_info;
    PXResolution r{0, 1, 0, 1, 1};
    IO_attribute_get(io, PX_PAGE_ATTR_RESOLUTION, &r);
    // A negative part becomes 0, which XIF_resolution_per_inch then turns into 72 per inch.
    const auto u = [](int32_t v) { return static_cast<uint32_t>(std::max(v, 0)); };
    m.x_res_num = u(r.x_numerator), m.x_res_den = u(r.x_denominator);
    m.y_res_num = u(r.y_numerator), m.y_res_den = u(r.y_denominator);
    // Keeps the unit the source gave, although the rationals beside it are converted to inches
    // just below.
    m.res_unit = u(r.unit);
    // The block always says inches: a resolution given per metre, centimetre or ten of either is
    // converted, so that a 118 per centimetre page is not labelled 118 per inch.
    XIF_resolution_per_inch(&m.x_res_num, &m.x_res_den, r.unit);
    XIF_resolution_per_inch(&m.y_res_num, &m.y_res_den, r.unit);
    const int64_t width = DIB_width_get(info), height = DIB_height_get(info);
    if (controls && controls->load_save_dct) {
        // Two samples stand for one coefficient, so a DIB 3856 wide holds 1928 columns before the
        // application's own frame width is considered.
        m.width = coefficient_frame_size(io, tag, "SamplesPerLine", 214, width / 2);
        m.height = coefficient_frame_size(io, tag, "Lines", 213, height);
    } else {
        m.width = width;
        m.height = height;
    }
    xif->pixel_x = static_cast<uint64_t>(std::max<int64_t>(m.width, 0));
    xif->pixel_y = static_cast<uint64_t>(std::max<int64_t>(m.height, 0));
    m.planar = 1;
    const int64_t bits = DIB_bit_depth_get(info);
    switch (bits) {
        case 0:
        case 8:
        case 12:
        case 16:
        case 24:
        case 32:
        case 36:
        case 48:
        case 64: break;
        // Other depths are refused here, before the channel table is allocated.
        default: return XIFW_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, bits);
    }
    if (XIF_photometric_set(tag, info, compression, &m) != 0) return KR_error_check();
    if (planar) m.planar = 2;
    // With no image data to write there are no strips, so the strip fields are left alone.
    if (!xif->image_data) return KR_error_check();
    // Besides fitting the 32-bit fields, a height of at least 1 is required by the clamp below,
    // whose upper bound may not be under its lower one.
    if (m.height <= 0 || m.height > UINT32_MAX || m.width <= 0 || m.width > UINT32_MAX)
        return XIFW_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, m.width, m.height);
    // Fewer than one strip is one strip.
    const int64_t n = std::clamp<int64_t>(strips, 1, m.height);
    // Both divisions round up. For 10 lines, 4 strips asked for give 3 rows each and 4 strips,
    // while 6 asked for give 2 rows each and only 5 strips.
    const int64_t rows = (m.height + n - 1) / n;
    m.rows_per_strip = static_cast<uint32_t>(rows);
    m.strips_per_plane = static_cast<uint32_t>((m.height + rows - 1) / rows);
    m.plane_stride = m.strips_per_plane;
    // Separate planes have their own strips: 4 per plane and 3 samples make 12.
    const uint64_t strips_total = uint64_t{m.strips_per_plane} * (m.planar == 2 ? std::max<uint32_t>(m.samples, 1) : 1);
    if (strips_total > XIF_STRIPS_MAX)
        return XIFW_ERR_TEXT(KR_E_CANT_WRITE_FILE, static_cast<int64_t>(strips_total), XIF_STRIPS_MAX, kTooManyStrips);
    m.strip_count = static_cast<uint32_t>(strips_total);
    m.predictor = 1;
    switch (compression) {
        case 0: m.compression = 1; break;
        case 8: {
            m.compression = 5;
            const PXRGBQuad* palette = DIB_palette_pointer_get(info);
            const bool grey = bits == 8 && palette && DIB_palette_is_gray_scale(info, palette);
            // Predictor 2 stores differences between neighbouring samples, which helps only where
            // near values mean near tones. So 8-bit data qualifies only with a grey palette.
            if (TIF_controls_current().save_diff_predictor && (bits > 15 || grey)) m.predictor = 2;
            break;
        }
        case 14: m.compression = 8; break;
        // JPEG strips set their own Compression value when they are written.
        default: m.compression = 7; break;
    }
    return KR_error_check();
}

int32_t XIF_IFDs_build(IO_context* io, KR_memm_tag tag, int32_t format, XIF_CONTROLS* controls, const PXDIB* info,
                       int32_t compression, XIF_INFO* xif, const IO_metad_item* current, int32_t* more) {
    if (!TIF_page_calls_present()) return XIFW_ERR(KR_E_NOT_IMPLEMENTED, 0, 0);
    int32_t no_items = 0;
    // A caller without items gets a local flag of 0, so the code below can dereference `more`
    // freely.
    if (!more) more = &no_items;
    int32_t group_id = format;
    bool exif_found = false, app1 = false, have_current = false;
    item_ref found;
    if (current) {
        // The item structure calls its kind `level`; it lands in item_ref::kind.
        found = {current->name ? current->name : "", current->name != nullptr, current->id, current->level};
        have_current = true;
    } else if (*more) {
        metad_item_cursor it(io, tag, kOwner);
        // Two walks on one cursor: the first stops at the opening of an "EXIF" group, the second
        // at the first "APP1" or "IFD" item after it. What comes before those is consumed and
        // cannot be read again.
        while (*more && KR_error_check() == 0 && take(it, more)) {
            if (it.kind == 1 && it.is("EXIF")) {
                exif_found = true;
                group_id = it.id;
                break;
            }
        }
        while (exif_found && *more && KR_error_check() == 0 && take(it, more)) {
            if (it.is("APP1") || it.is("IFD")) {
                found = ref_of(it);
                have_current = true;
                app1 = it.is("APP1") && it.id == XIF_GROUP_APP1;
                break;
            }
        }
    }
    // A group told to the application is closed for it too, even when the items ended inside.
    bool exif_open = false, app1_open = false;
    // When the caller passes the current item, no EXIF or APP1 group is reported from here,
    // neither opened nor closed.
    if (!current) {
        exif_open = group_report(io, "EXIF", group_id, 1, more);
        if (app1) app1_open = group_report(io, "APP1", XIF_GROUP_APP1, 1, more);
    }
    if (KR_error_check() == 0) XIF_IFD0_build(io, XIF_record_tag(xif, tag), format, info, compression, xif, more);
    if (KR_error_check() == 0) {
        // The thumbnail IFD has to exist before the merge, because sub_ifd does not create it and
        // its items would otherwise be skipped. Only images whose first channel has 8 bits get
        // one.
        if (controls && controls->save_thumbnail && xif->main_info.bits && xif->main_info.bits[0] == 8)
            XIF_thumbnail_IFD_build(io, XIF_record_tag(xif, tag), format, controls, compression, xif, more);
        collect_context c{io, tag, format, xif, more};
        // The merge comes last for two reasons: its items go over the entries set above, and it
        // clears the flag at the end of the group, after which no default could be offered any
        // more.
        if (KR_error_check() == 0 && *more) XIF_metad_merge(c, have_current ? &found : nullptr);
    }
    const int32_t always = 1;
    if (app1_open) group_report(io, "APP1", XIF_GROUP_APP1, 3, &always);
    if (exif_open) group_report(io, "EXIF", group_id, 3, &always);
    return KR_error_check();
}

// Reserves room for IFD0, EXIF, interoperability and GPS in that order and fills each child's
// offset into its parent. The offsets hold only as long as no entry is added or changes length
// before XIF_IFDs_write.
int32_t XIF_IFDs_layout(IO_context* io, KR_memm_tag tag, XIF_INFO* xif) {
    const uint32_t base = xif->header_offset;
    uint32_t end = 0;
    const KR_memm_tag rtag = XIF_record_tag(xif, tag);
    if (!xif->ifd0 || !xif->exif_ifd) return XIFW_ERR(KR_E_INTERNAL_ERROR_OCCURRED, 0, 0);
    if (TIF_IFD_space_reserve(io, tag, xif->ifd0, base, nullptr, &xif->ifd0_offset, &end) != 0) return KR_error_check();
    xif->ifd_end = static_cast<int32_t>(end);
    // Must come between the two reservations, because the size of the MakerNote value is part of
    // the EXIF directory measured next.
    if (XIF_makernote_prepare(rtag, xif) != 0) return KR_error_check();
    if (TIF_IFD_space_reserve(io, tag, xif->exif_ifd, base, nullptr, &xif->exif_offset, &end) != 0)
        return KR_error_check();
    xif->ifd_end = static_cast<int32_t>(end);
    put_long(rtag, &xif->ifd0, XIF_TAG_EXIF_IFD, xif->exif_offset);
    if (xif->interop_ifd) {
        if (TIF_IFD_space_reserve(io, tag, xif->interop_ifd, base, nullptr, &xif->interop_offset, &end) != 0)
            return KR_error_check();
        xif->ifd_end = static_cast<int32_t>(end);
        put_long(rtag, &xif->exif_ifd, XIF_TAG_INTEROP_IFD, xif->interop_offset);
    }
    if (xif->gps_ifd) {
        if (TIF_IFD_space_reserve(io, tag, xif->gps_ifd, base, nullptr, &xif->gps_offset, &end) != 0)
            return KR_error_check();
        xif->ifd_end = static_cast<int32_t>(end);
        put_long(rtag, &xif->ifd0, XIF_TAG_GPS_IFD, xif->gps_offset);
    }
    return KR_error_check();
}

// Expects XIF_IFDs_layout to have succeeded, as it uses ifd0 and exif_ifd without a null test and
// seeks to the stored offsets.
int32_t XIF_IFDs_write(IO_context* io, KR_memm_tag tag, int32_t compression, XIF_INFO* xif) {
    const KR_memm_tag rtag = XIF_record_tag(xif, tag);
    const uint32_t base = xif->header_offset;
    put_long(rtag, &xif->ifd0, XIF_TAG_EXIF_IFD, xif->exif_offset);
    XIF_IMAGE_INFO& m = xif->main_info;
    if (xif->image_data && m.strip_offsets && m.strip_byte_counts) {
        // The strip tables now hold the real positions and replace the zeros at equal length.
        const uint32_t bytes = m.strip_count * 4;
        entry_put(rtag, &xif->ifd0, 273, TIF_LONG, m.strip_count, m.strip_offsets, bytes);
        entry_put(rtag, &xif->ifd0, 279, TIF_LONG, m.strip_count, m.strip_byte_counts, bytes);
        if (compression == 8) put_short(rtag, &xif->ifd0, 317, static_cast<uint16_t>(m.predictor));
        // Writing JPEG strips may change the compression value, so the entry made during the build
        // is refreshed.
        if (compression == 6) put_short(rtag, &xif->ifd0, 259, m.compression);
    }
    // Offsets are relative to the TIFF header, so `base` is added for the seek. A missing
    // directory, or any earlier error, makes the call do nothing.
    const auto write_at = [&](TIF_IFD* ifd, uint32_t offset) {
        if (!ifd || KR_error_check() != 0) return;
        TIF_IFD_sort(ifd, 1, ifd->count);
        IO_seek(io, int64_t{base} + offset, OS_SEEK_BEGIN);
        TIF_IFD_write(io, ifd, 0, base, nullptr);
    };
    // Only IFD0 may link to a following directory, the thumbnail's; the others end their chain
    // with 0.
    xif->exif_ifd->next_ifd_offset = 0;
    write_at(xif->exif_ifd, xif->exif_offset);
    if (xif->interop_ifd) xif->interop_ifd->next_ifd_offset = 0;
    write_at(xif->interop_ifd, xif->interop_offset);
    if (xif->gps_ifd) xif->gps_ifd->next_ifd_offset = 0;
    write_at(xif->gps_ifd, xif->gps_offset);
    // The EXIF IFD was written above with the zero placeholder as its MakerNote value, so the note
    // has to be written after it or it would be wiped out.
    if (KR_error_check() == 0 && xif->makernote.kind != XIF_MAKERNOTE_NONE) XIF_makernote_write(io, xif);
    write_at(xif->ifd0, xif->ifd0_offset);
    return KR_error_check();
}

int32_t XIF_TIFF_structure_write(IO_context* io, KR_memm_tag tag, int32_t format, XIF_CONTROLS* controls,
                                 const PXDIB* info, int32_t compression, XIF_INFO* xif, int32_t build,
                                 const IO_metad_item* current, int32_t* more) {
    if (!io || !xif || !info) return XIFW_ERR(KR_E_POINTER_PASSED_FUNCTION_PARAMETER_NULL, 0, 0);
    // Without the TIFF family (tif_page_calls.h) no EXIF-TIFF structure can be made or read.
    if (!TIF_page_calls_present()) return XIFW_ERR(KR_E_NOT_IMPLEMENTED, 0, 0);
    int32_t no_items = 0;
    if (!more) more = &no_items;
    const uint32_t base = xif->header_offset;
    IO_seek(io, base, OS_SEEK_BEGIN);
    uint32_t stream_order = IO_BYTE_ORDER_II;
    // The caller's byte order is kept here and put back at the very end; a return added in between
    // would leave the stream in the block's order.
    IO_byte_order_get(io, &stream_order);
    // This changes the caller's own controls, so the thumbnail stays off in a later pass that uses
    // them.
    if (controls && DIB_colorspace_get(info) != 1) controls->save_thumbnail = 0;
    // Only the building call chooses; the second pass takes the order from the record, so that
    // both produce the same bytes.
    if (build) XIF_byte_order_choose(io, tag, xif, more);
    if (KR_error_check() == 0) {
        IO_byte_order_set(io, xif->byte_order);
        const uint8_t mark = xif->byte_order == IO_BYTE_ORDER_MM ? 'M' : 'I';
        const uint8_t marks[2] = {mark, mark};
        const uint16_t magic = 42;
        const uint32_t first = 8;
        const int32_t written = IO_write(io, marks, 2) + IO_word_write(io, &magic) + IO_dword_write(io, &first);
        if (written != 8) XIFW_ERR(KR_E_CANT_WRITE_HEADER, written, 8);
    }
    if (build && KR_error_check() == 0) {
        if (XIF_image_describe(io, XIF_record_tag(xif, tag), controls, info, compression, xif) == 0)
            XIF_IFDs_build(io, tag, format, controls, info, compression, xif, current, more);
    }
    if (KR_error_check() == 0) XIF_IFDs_layout(io, tag, xif);
    if (KR_error_check() == 0) {
        if (xif->thumb_ifd && xif->ifd0) {
            uint32_t end = 0;
            if (TIF_IFD_space_reserve(io, tag, xif->thumb_ifd, base, nullptr, &xif->thumb_offset, &end) == 0) {
                // Set before XIF_IFDs_write runs, because that is what writes IFD0 with this link.
                xif->ifd0->next_ifd_offset = xif->thumb_offset;
                xif->ifd_end = static_cast<int32_t>(end);
                // Starts right behind the thumbnail's directory and is passed by address, so the
                // data writer can hand back where the data ended.
                uint32_t data_end = end;
                if (XIF_thumbnail_data_write(io, tag, controls, info, compression, xif, &data_end) == 0) {
                    // The directory is written after its data, so that entries filled in while the
                    // data is written are included.
                    TIF_IFD_sort(xif->thumb_ifd, 1, xif->thumb_ifd->count);
                    xif->thumb_ifd->next_ifd_offset = 0;
                    IO_seek(io, int64_t{base} + xif->thumb_offset, OS_SEEK_BEGIN);
                    if (TIF_IFD_write(io, xif->thumb_ifd, 0, base, nullptr) == 0)
                        xif->ifd_end = static_cast<int32_t>(data_end);
                }
            }
        } else if (xif->ifd0) {
            xif->ifd0->next_ifd_offset = 0;
        }
    }
    // ifd_end now lies behind the directories and any thumbnail data, which is where strips can
    // start.
    if (KR_error_check() == 0) IO_seek(io, static_cast<uint32_t>(xif->ifd_end), OS_SEEK_BEGIN);
    if (KR_error_check() == 0) {
        if (format == XIF_FORMAT_EXIF_TIFF && xif->image_data) {
            // The strips go behind the structure; the IFDs then name where they landed.
            if (XIF_TIFF_strips_write(io, tag, info, compression, xif) == 0) {
                // XIF_IFDs_write seeks back to the directories, so the end of the strips is
                // remembered and the stream returned there for whatever follows.
                const int64_t end = IO_tell(io);
                XIF_IFDs_write(io, tag, compression, xif);
                if (KR_error_check() == 0) IO_seek(io, end, OS_SEEK_BEGIN);
            }
        } else {
            XIF_IFDs_write(io, tag, compression, xif);
        }
    }
    IO_byte_order_set(io, stream_order);
    return KR_error_check();
}

// Marks a metadata update. item_replaces then lets the items override resolution and chroma siting
// as well.
void XIF_info_source_copied_set(XIF_INFO* info) {
    if (info) info->source_copied = 1;
}

int32_t XIF_APP1_write(IO_context* io, KR_memm_tag tag, XIF_CONTROLS* controls, const PXDIB* info, XIF_INFO* xif,
                       uint8_t* buffer, uint32_t* size, const IO_metad_item* current, int32_t* more) {
    if (!io || !xif || !info || !size) return XIFW_ERR(KR_E_POINTER_PASSED_FUNCTION_PARAMETER_NULL, 0, 0);
    if (!TIF_page_calls_present()) return XIFW_ERR(KR_E_NOT_IMPLEMENTED, 0, 0);
    // `size` is the capacity on entry and the measured length on return, so it is read before it
    // is overwritten. The counting pass ignores the value given.
    const uint32_t capacity = *size;
    // The structure's stream state comes back on every path out.
    io_memory_redirect redirect(io);
    // Memory writes stop at the stream's capacity: the write pass goes into one byte more than
    // the measurement, so that a pass that came out longer shows instead of being cut off.
    std::vector<uint8_t> scratch;
    if (buffer) {
        if (capacity == 0) return XIFW_ERR(KR_E_CANT_WRITE_HEADER, 0, XIF_APP1_HEADER_OFFSET);
        // For a capacity of 5000 the stream holds 5001 bytes, so a pass that runs over ends at
        // 5001 and fails the comparison with 5000 below.
        scratch.assign(size_t{capacity} + 1, 0);
        if (!redirect.into(scratch.data(), static_cast<int64_t>(scratch.size())))
            return XIFW_ERR(KR_E_CANT_WRITE_HEADER, 0, XIF_APP1_HEADER_OFFSET);
    } else {
        redirect.count_only();
    }
    static const uint8_t kExif[6] = {'E', 'x', 'i', 'f', 0, 0};
    const int32_t written = IO_write(io, kExif, 6);
    if (written != 6) return XIFW_ERR(KR_E_CANT_WRITE_HEADER, written, 6);
    xif->header_offset = XIF_APP1_HEADER_OFFSET;
    // A null buffer means count and build; a buffer means write only. The counting call must
    // therefore come first and the record must not be changed in between.
    XIF_TIFF_structure_write(io, tag, XIF_FORMAT_EXIF_JPEG, controls, info, 6, xif, buffer ? 0 : 1, current, more);
    const int64_t high = redirect.written();
    *size = static_cast<uint32_t>(std::clamp<int64_t>(high, 0, UINT32_MAX));
    if (KR_error_check() == 0 && high > XIF_APP1_PAYLOAD_MAX)
        XIFW_ERR_TEXT(KR_E_FAILURE, high, 65535, XIF_APP1_TOO_BIG);
    // The write pass fills exactly the bytes the build pass measured: anything else is a block
    // whose offsets do not match its segment.
    if (KR_error_check() == 0 && buffer && high != capacity)
        XIFW_ERR_TEXT(KR_E_CANT_WRITE_HEADER, high, capacity, kPassesDiffer);
    // The caller's buffer is filled only once every check has passed; after an error it is left
    // untouched.
    if (KR_error_check() == 0 && buffer) std::memcpy(buffer, scratch.data(), capacity);
    return KR_error_check();
}
