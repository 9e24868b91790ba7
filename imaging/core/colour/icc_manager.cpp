/*
 * Keeps parsed ICC profiles in lockable handles and decides which one applies to a page: a handle
 * the page owns, or the shared one in group 0 for its RGB or CMYK class. A page without its own
 * handle stores just the class and is listed in the shared handle's users, so an exchange of that
 * handle can find the page, convert it and carry it over. Switching colour management off fills
 * the slots with blank handles, a state ORr_cpm_global_profiles_loaded reads back. The hooks
 * installed by ORb_cpm_init run this bookkeeping when the image model creates a page, replaces its
 * DIB or destroys it.
 */
#include "icc_manager.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

#include "colorspace_engine.h"
#include "icc_converter.h"
#include "icc_transform.h"
#include "io_colour.h"
#include "io/io_context.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/px_palette.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err.h"
#include "runtime/settings.h"
#include "runtime/live_objects.h"
#include "runtime/px_exception.h"
#include "runtime/sync_obj.h"

// One parsed profile with its own lock and memory tag. Its owner is a global slot or a page;
// owning a handle does not enter the page in users. ORr_cph_delete refuses a handle while users
// has entries.
struct CPH {
    KR_memm_tag tag = 0;
    sync_obj* lock = nullptr;
    std::vector<PXPage*> users;  // pages using this handle as their group-0 profile
    icc_profile profile{};
    bool parsed = false;  // the profile record was handed to the parser and must be freed
};

namespace {

constexpr auto kLiveCph = static_cast<KR_object_kind>(0x4350);

// Held shared while a global handle is looked up and its user list changed, exclusively while a
// slot takes a new handle: a page being made on one thread never reaches a handle that another
// thread's exchange is deleting. Taken before any handle lock.
std::shared_mutex g_slots_lock;
constexpr int32_t kGroups = 3;

int32_t err(int32_t code, int64_t v1, int64_t v2, const char* text) {
    return static_cast<int32_t>(KR_err_record_set(__FILE__, __LINE__, code, 0, v1, v2, text));
}

// Answers null here and looks anything else up in the registry. Deletion removes the registry
// entry before the record goes, so a pointer still kept by a page or a slot fails this test
// instead of being read.
bool live(const CPH* h) { return h && KR_live_check(h, kLiveCph); }

// Three groups by two colour models. A slot owns its handle, and exchanging the slot deletes the
// old one, so one handle must not sit in two slots.
struct PXCPMGlobals {
    CPH* slots[kGroups][2] = {};  // [group][0 RGB, 1 CMYK]
};

// The column in slots, or -1 for any other signature, grey included. Test for the negative value
// before indexing.
int slot_of(icc_sig s) { return s == kCpmRGB ? 0 : (s == kCpmCMYK ? 1 : -1); }

// Takes apart a handle in any stage of construction: each part is released only if its field says
// it exists. The registry entry goes first so lookups fail from then on, and the tag's memory goes
// after the profile and the lock, which were both set up with that tag. It checks neither users
// nor locks; ORr_cph_delete does that for handles in use.
void cph_teardown(CPH* h) {
    if (!h) return;
    KR_live_erase(h);
    if (h->parsed) icc_profile_free(&h->profile);
    if (h->lock) ORb_sync_obj_cleanup(h->lock);
    if (h->tag) KR_memm_free_all(h->tag, __FILE__, __LINE__);
    delete h;
}

// A new handle record with its tag, lock and list; null when any of them cannot be had.
CPH* cph_new(int32_t* status) {
    CPH* h = new (std::nothrow) CPH;
    if (!h) {
        *status = -1000;
        return nullptr;
    }
    h->tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    if (ORb_sync_obj_init(h->tag, &h->lock) != 1) {
        // The lock counts as made only when the call returns 1. Clearing the field keeps
        // cph_teardown from cleaning up an object that was not initialised.
        h->lock = nullptr;
        *status = -4800;
        cph_teardown(h);
        return nullptr;
    }
    return h;
}

// Holds a handle's lock for reading until the end of the scope. The constructor can fail without
// any other sign, so test ok() before using the profile; the destructor releases only a lock that
// was obtained.
class read_hold {
public:
    explicit read_hold(CPH* h) : h_(h), ok_(ORb_sync_obj_lock_for_read(h->lock) == 1) {}
    ~read_hold() {
        if (ok_ && ORb_sync_obj_release_for_read(h_->lock) != 1) err(-1, 0, 0, "Can't release profile for read");
    }
    bool ok() const { return ok_; }

private:
    CPH* h_;
    bool ok_;
};

// The writing counterpart of read_hold, needed to change users. Like there, ok() has to be tested
// before going on.
class write_hold {
public:
    explicit write_hold(CPH* h) : h_(h), ok_(ORb_sync_obj_lock_for_write(h->lock) == 1) {}
    ~write_hold() {
        if (ok_ && ORb_sync_obj_release_for_write(h_->lock) != 1) err(-1, 0, 0, "Can't release profile for write");
    }
    bool ok() const { return ok_; }

private:
    CPH* h_;
    bool ok_;
};

// Fills all six slots with blank handles, so colour management starts out switched off and later
// exchanges find a handle to take over from.
PXCPMGlobals* globals_create() {
    auto* g = new (std::nothrow) PXCPMGlobals;
    if (!g) return nullptr;
    const int groups[3] = {0, 2, 1};
    for (int s = 0; s < 2; ++s)
        for (int group : groups) {
            if (ORr_cph_create_blank(&g->slots[group][s], s == 0 ? kCpmRGB : kCpmCMYK) != 0 || !g->slots[group][s]) {
                // One failure undoes everything made so far. Slots not reached yet are still null,
                // which cph_teardown accepts.
                for (auto& row : g->slots)
                    for (CPH*& h : row) cph_teardown(std::exchange(h, nullptr));
                delete g;
                return nullptr;
            }
        }
    return g;
}

}  // namespace

void* PXCPMGlobals_create() { return globals_create(); }

// Returns 1 when everything was deleted or there was nothing to release, and 0 when some handle
// refused deletion; this is not the 0-for-success convention of the handle functions.
int32_t PXCPMGlobals_release(void* data) {
    auto* g = static_cast<PXCPMGlobals*>(data);
    if (!g) return 1;
    bool clean = true;
    const int groups[3] = {0, 2, 1};
    for (int group : groups)
        for (int s = 0; s < 2; ++s) {
            CPH*& h = g->slots[group][s];
            if (!live(h)) continue;
            // Pages still alive keep their registration; the handle goes with the instance anyway.
            h->users.clear();
            if (ORr_cph_delete(&h) != 0) clean = false;
        }
    delete g;
    return clean ? 1 : 0;
}

namespace {

PXCPMGlobals* globals() { return static_cast<PXCPMGlobals*>(ORr_cpm_settings_get()); }

// The colour class of a colour-space value for the page records.
icc_sig page_class_of(int32_t value) {
    switch (value & 0xFF) {
        case PX_CS_RGB:
        case PX_CS_GY:
        case PX_CS_INDEXED: return kCpmRGB;
        case PX_CS_CMYK: return kCpmCMYK;
        default: return 0;
    }
}

// Gives 0 for a missing page, a page without a DIB and a model without a global slot, such as Lab.
// Grey and indexed pages count as RGB.
icc_sig page_class(const PXPage* page) {
    const PXDIB* dib = page ? page->DIBGetConst() : nullptr;
    return dib ? page_class_of(dib->ColorSpaceGet().value()) : 0;
}

// A copy of a handle made by exporting and parsing its profile.
int32_t cph_copy(CPH* from, CPH** copy) {
    *copy = nullptr;
    // The exported bytes live under a temporary tag, so one call frees them whether or not parsing
    // worked. The new handle has its own lock and an empty user list, which lets a page own it. A
    // result of 0 can still come with a null copy, as in ORr_cph_create.
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    void* bytes = nullptr;
    uint32_t size = 0;
    int32_t r = ORr_cph_profile_export(from, tag, &bytes, &size);
    if (r == 0) r = ORr_cph_create(copy, bytes, size);
    KR_memm_free_all(tag, __FILE__, __LINE__);
    return r;
}

// Makes the page follow the group 0 handle of its class. The page record then holds no handle,
// just the class, which is what user_lists_leave later needs to find the lists again. The page is
// entered once however often this runs. It takes g_slots_lock itself, so the calling thread must
// not hold that lock already.
int32_t global_register(PXPage* page, icc_sig cls) {
    std::shared_lock slots(g_slots_lock);
    CPH* h = nullptr;
    const int32_t r = ORr_cpm_global_cph_get(0, cls, &h);
    if (r != 0) return r;
    if (live(h)) {
        write_hold w(h);
        if (!w.ok()) return err(-1, 0, 0, "Can't open profile for write");
        if (std::find(h->users.begin(), h->users.end(), page) == h->users.end()) h->users.push_back(page);
    }
    PXPage::ColorProfileSet(page, nullptr, static_cast<int32_t>(cls));
    return 0;
}

// Takes the page out of the lists of all three groups, adding up the statuses so that a failure in
// one group does not stop the others. Any class other than RGB or CMYK has no lists and gives 0.
int32_t user_lists_leave(PXPage* page, icc_sig cls) {
    if (cls != kCpmRGB && cls != kCpmCMYK) return 0;
    int32_t r = 0;
    for (int group = 0; group < kGroups; ++group) r += ORr_cpm_global_user_remove(page, group, cls);
    return r;
}

// Clears the page record before deleting the handle, so the page never points at a deleted one.
// The stored class is reset to 0 as well: read it beforehand if it is still needed. Returns true
// when there was no live handle to delete.
bool delete_own(PXPage* page) {
    void* own = nullptr;
    PXPage::ColorProfileGet(page, &own, nullptr);
    auto* h = static_cast<CPH*>(own);
    PXPage::ColorProfileSet(page, nullptr, 0);
    if (live(h)) return ORr_cph_delete(&h) == 0;
    return true;
}

// The page operations the image model calls on creation, DIB replacement and destruction.
void ops_default_attach(PXPage* page) { PXPage_default_profile_attach(page); }
void ops_release(PXPage* page) {
    int32_t cls = 0;
    void* own = nullptr;
    // The class is read before delete_own, which resets it; otherwise user_lists_leave would get 0
    // and the page would stay in the shared lists after its destruction.
    PXPage::ColorProfileGet(page, &own, &cls);
    delete_own(page);
    user_lists_leave(page, static_cast<icc_sig>(cls));
}
const PXPageProfileOps kPageOps{ops_default_attach, ops_release};

int32_t enable_routine(int32_t flag) { return iPX_cpm_profiles_enable(flag); }
int32_t load_routine(uint32_t signature, int32_t convert) { return ORr_cpm_default_profile_load(signature, convert); }

}  // namespace

// ---- handles ------------------------------------------------------------------------------------------

int32_t ORr_cph_create(CPH** handle, const void* bytes, int64_t count) {
    // Taken before parsing and compared afterwards, to notice errors recorded along the way even
    // when the parser itself returns 0.
    const int32_t warnings = KR_err_error_check(1);
    if (!handle || !bytes || count <= 0 || count > UINT32_MAX) return err(-3330, 0, 0, nullptr);
    *handle = nullptr;
    int32_t status = 0;
    CPH* h = cph_new(&status);
    if (!h)
        return status == -1000 ? err(-1000, 0, 0, nullptr)
                               : err(-4800, 0, 0, "Failure initializing CPM synchronization object");
    // Set before the parser runs, so that cph_teardown also frees a record the parser left half
    // filled.
    h->parsed = true;
    const int32_t parsed = icc_profile_parse(bytes, static_cast<uint32_t>(count), h->tag, &h->profile);
    if (parsed != 0 || !icc_profile_is_valid(&h->profile)) {
        cph_teardown(h);
        return parsed != 0 ? parsed : err(-4880, 0, 0, "Invalid color profile handle");
    }
    if (KR_err_error_check(1) != warnings || !KR_live_insert(h, kLiveCph)) {
        // This path returns 0 with a null handle, so a status of 0 alone does not prove that a
        // handle exists. Callers have to test the handle too, as ORr_cpm_default_profile_load does
        // with ORr_cph_is_valid.
        cph_teardown(h);
        return 0;
    }
    *handle = h;
    return 0;
}

// Makes the placeholder that stands for "no profile loaded": it is valid and can sit in a slot and
// carry users, but has no tags, which ORr_cpm_global_profiles_loaded takes as switched off. Unlike
// ORr_cph_create it returns its codes without recording them through err.
int32_t ORr_cph_create_blank(CPH** handle, icc_sig colour_space) {
    if (!handle) return -3330;
    *handle = nullptr;
    int32_t status = 0;
    CPH* h = cph_new(&status);
    if (!h) return status;
    // A header without tags: the profile record is made by the parser like any other.
    uint8_t header[128] = {};
    // ICC numbers are big-endian. For the size, 128 or 0x80, the shifts 24, 16, 8 and 0 write the
    // bytes 00 00 00 80 whatever the byte order of the machine.
    auto put = [&](int at, uint32_t v) {
        for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put(0, sizeof(header));
    put(8, 0x02100000u);
    put(12, icc_sig_of("mntr"));
    put(16, colour_space);
    put(20, icc_sig_of("Lab "));
    put(36, icc_sig_of("acsp"));
    h->parsed = true;
    if (icc_profile_parse(header, sizeof(header), h->tag, &h->profile) != 0 || !icc_profile_is_valid(&h->profile) ||
        !KR_live_insert(h, kLiveCph)) {
        cph_teardown(h);
        return -1000;
    }
    *handle = h;
    return 0;
}

int32_t ORr_cph_is_valid(const CPH* handle) { return live(handle) && icc_profile_is_valid(&handle->profile) ? 1 : 0; }

// Returns a pointer into the handle, not a copy, and takes no lock. It holds good until the handle
// is deleted, so the caller must keep the handle alive, for instance with cph_read_lock.
const icc_profile* cph_profile(const CPH* handle) { return ORr_cph_is_valid(handle) ? &handle->profile : nullptr; }
// Returns 1 when the lock is held and 0 otherwise, not a status code. A result of 1 has to be
// paired with cph_read_release.
int32_t cph_read_lock(CPH* h) { return live(h) && ORb_sync_obj_lock_for_read(h->lock) == 1 ? 1 : 0; }
int32_t cph_read_release(CPH* h) { return live(h) && ORb_sync_obj_release_for_read(h->lock) == 1 ? 1 : 0; }

// Deletes a handle nobody is registered with and sets the caller's pointer to null. On failure the
// handle and the pointer stay as they were.
int32_t ORr_cph_delete(CPH** handle) {
    if (!handle || !live(*handle)) return err(-3330, 0, 0, "CPH object pointer is invalid");
    CPH* h = *handle;
    std::size_t users = 0;
    {
        read_hold r(h);
        if (!r.ok()) return err(-1, 0, 0, "Can't lock profile for read");
        users = h->users.size();
    }
    if (users != 0) return err(-1, 0, 0, "Failure deleting CPH object");
    // Getting the write lock waits until current readers have let go. The registry entry is
    // removed while the lock is held, so live() already fails for others when it is released; the
    // release must come before cph_teardown, which cleans up the lock object.
    if (ORb_sync_obj_lock_for_write(h->lock) != 1) return err(-1, 0, 0, "Can't open profile for write");
    KR_live_erase(h);
    ORb_sync_obj_release_for_write(h->lock);
    cph_teardown(h);
    *handle = nullptr;
    return 0;
}

// With a null buffer this serves as a size query, which is how ORr_cph_profile_data_get calls it
// first. Otherwise the bytes are allocated under the caller's tag and are the caller's to free.
int32_t ORr_cph_profile_export(CPH* handle, KR_memm_tag tag, void** buffer, uint32_t* size) {
    if (!ORr_cph_is_valid(handle)) return err(-4880, 0, 0, "Invalid color profile handle");
    read_hold r(handle);
    if (!r.ok()) return err(-1, 0, 0, "Can't lock profile for read");
    return icc_profile_serialize(&handle->profile, tag, buffer, size);
}

int32_t ORr_cph_profile_format_get(CPH* handle, icc_sig* colour_space, uint32_t* channels) {
    if (!ORr_cph_is_valid(handle)) return err(-4880, 0, 0, "Invalid color profile handle");
    read_hold r(handle);
    if (!r.ok()) return err(-1, 0, 0, "Can't lock profile for read");
    return icc_profile_colorspace_get(&handle->profile, colour_space, channels);
}

// Copies the serialised profile into a caller's buffer in two passes: the first measures, the
// second produces the bytes. With neither buffer nor size it returns 0 before the handle is even
// looked at.
int32_t ORr_cph_profile_data_get(CPH* handle, KR_memm_tag tag, void* buffer, uint32_t buffer_size, uint32_t* size) {
    if (!ORr_cpm_global_profiles_loaded()) return err(-1, 0, 0, "ICC support is disabled");
    if (!buffer && !size) return 0;
    if (!ORr_cph_is_valid(handle)) return err(-4880, 0, 0, "Invalid color profile handle");
    uint32_t needed = 0;
    int32_t r = ORr_cph_profile_export(handle, tag, nullptr, &needed);
    if (r != 0) return r;
    // Written before the buffer is checked, so a caller whose buffer is too small still learns the
    // size to allocate.
    if (size) *size = needed;
    if (!buffer) return 0;
    if (buffer_size < needed)
        return err(-4880, needed, buffer_size, "The profile data size less than actual profile size");
    void* bytes = nullptr;
    r = ORr_cph_profile_export(handle, tag, &bytes, &needed);
    if (r == 0 && bytes) std::memcpy(buffer, bytes, needed);
    if (bytes) KR_memm_free(tag, bytes, __FILE__, __LINE__);
    return r;
}

// Opens a query. A null output or an invalid handle ends the function with 0 and leaves the output
// untouched, so initialise it before calling. The statements are deliberately not wrapped in a
// block: hold_ has to live to the end of the calling function to cover its reads of the profile.
// The out argument may be an expression such as buffer || length.
#define QUIET_QUERY(handle, out)                       \
    if (!(out) || !ORr_cph_is_valid(handle)) return 0; \
    read_hold hold_(handle);                           \
    if (!hold_.ok()) return err(-1, 0, 0, "Can't lock profile for read");

int32_t ORr_cph_profile_class_get(CPH* handle, icc_sig* signature) {
    QUIET_QUERY(handle, signature);
    *signature = handle->profile.device_class;
    return 0;
}

int32_t ORr_cph_profile_connectionSpace_get(CPH* handle, icc_sig* signature) {
    QUIET_QUERY(handle, signature);
    *signature = handle->profile.connection_space;
    return 0;
}

int32_t ORr_cph_profile_colors_count_get(CPH* handle, int64_t* count) {
    QUIET_QUERY(handle, count);
    // An unknown colour space gives 0 channels. The 0 is stored in count before the error is
    // returned.
    const uint32_t n = icc_colorspace_channels(handle->profile.colour_space);
    *count = n;
    if (n == 0)
        return err(-4880, 0, handle->profile.colour_space,
                   "Unknown colour space signature found in embedded ICC profile (colr) box.");
    return 0;
}

int32_t ORr_cph_profile_gamma_get(CPH* handle, double* gamma) {
    QUIET_QUERY(handle, gamma);
    return icc_profile_gamma_estimate(&handle->profile, gamma);
}

int32_t ORr_cph_profile_chromaticities_get(CPH* handle, int32_t unused, double* white, double* red, double* green,
                                           double* blue) {
    QUIET_QUERY(handle, white || red || green || blue);
    return icc_profile_primaries_get(&handle->profile, unused, white, red, green, blue);
}

// Reads the description from a tag of type "desc"; if the tag is absent or of another type it
// returns 0 and writes nothing. The text is copied without a terminator, so use length to find its
// end. A stored "sRGB" with count 5 gives length 4; a buffer of 3 bytes gets "sRG" while length
// still says 4.
int32_t ORr_cph_profile_description_get(CPH* handle, char* buffer, uint32_t buffer_size, uint32_t* length) {
    QUIET_QUERY(handle, buffer || length);
    const icc_tag_entry* e = icc_profile_tag_find(&handle->profile, icc_sig_of("desc"));
    if (!e || !e->data) return 0;
    const auto* t = static_cast<const icc_text_description*>(e->data);
    if (t->base.type != icc_sig_of("desc")) return 0;
    uint32_t n = t->ascii_count;
    // The stored count includes the terminator.
    if (n > 0 && t->ascii && t->ascii[n - 1] == 0) --n;
    if (length) *length = n;
    if (buffer && n > 0 && t->ascii) std::memcpy(buffer, t->ascii, std::min(n, buffer_size));
    return 0;
}

// Answers 1 for a scanner-class profile that lacks usable curves or colorants for the matrix
// model, and 0 for other device classes whatever their tags.
int32_t ORr_cph_profile_are3DlutsUsed(CPH* handle, int32_t* used) {
    QUIET_QUERY(handle, used);
    const icc_profile& p = handle->profile;
    const uint32_t n = icc_colorspace_channels(p.colour_space);
    int32_t curves[3] = {0, 0, 0}, colorants[3] = {0, 0, 0};
    for (uint32_t i = 0; i < p.tag_count; ++i) {
        const icc_tag_entry& e = p.tags[i];
        const auto* c = static_cast<const icc_curve*>(e.data);
        // A usable curve fills its tag exactly: 12 bytes of type, reserved field and count, then 2
        // bytes per entry. With 256 entries that is 12 + 512 = 524 bytes. The size is tested
        // before the type and count are read.
        auto curve_ok = [&] {
            return c && e.size >= 12 && c->base.type == icc_sig_of("curv") && e.size == 12 + 2 * c->count;
        };
        // Grey and red share slot 0, so a one-channel profile, for which the loop below looks at
        // slot 0 alone, is judged by its kTRC.
        if (e.signature == icc_sig_of("rTRC") || e.signature == icc_sig_of("kTRC")) curves[0] = curve_ok();
        if (e.signature == icc_sig_of("gTRC")) curves[1] = curve_ok();
        if (e.signature == icc_sig_of("bTRC")) curves[2] = curve_ok();
        const auto* x = static_cast<const icc_tag_base*>(e.data);
        const int32_t xyz = x && e.size >= 20 && x->type == icc_sig_of("XYZ ");
        if (e.signature == icc_sig_of("rXYZ")) colorants[0] = xyz;
        if (e.signature == icc_sig_of("gXYZ")) colorants[1] = xyz;
        if (e.signature == icc_sig_of("bXYZ")) colorants[2] = xyz;
    }
    bool missing = false;
    // Capped at the three slots there are: a four-channel profile checks all three curves, and
    // colorants matter only with exactly three channels.
    for (uint32_t i = 0; i < std::min<uint32_t>(n, 3); ++i) missing |= curves[i] == 0;
    if (n == 3) missing |= !colorants[0] || !colorants[1] || !colorants[2];
    *used = p.device_class == icc_sig_of("scnr") && missing ? 1 : 0;
    return 0;
}

// ---- global profiles ------------------------------------------------------------------------------------

int32_t ORr_cpm_global_cph_get(int32_t group, icc_sig signature, CPH** handle) {
    // The handle returned still belongs to its slot, so do not delete it. No lock is taken here:
    // callers that go on to use the handle while another thread may exchange it hold g_slots_lock,
    // as global_register does. A null output is accepted and does nothing.
    if (!handle) return 0;
    *handle = nullptr;
    if (group < 0 || group >= kGroups) return err(-1, 0, group, "Invalid color profile group");
    const int s = slot_of(signature);
    if (s < 0) return err(-1, 0, signature, "Invalid profile color signature");
    PXCPMGlobals* g = globals();
    if (!g) return err(-1, 0, 0, "Invalid color profile group");
    *handle = g->slots[group][s];
    return 0;
}

// The mask drops the flag bits above the colour-space id. Grey, unlike in page_class_of, gets no
// handle here: the result is 0 with a null handle, so test the handle.
int32_t ORr_cpm_global_cph_get_for_colorspace(int32_t group, int32_t colorspace, CPH** handle) {
    if (handle) *handle = nullptr;
    switch (colorspace & 0xFF) {
        case PX_CS_RGB:
        case PX_CS_INDEXED: return ORr_cpm_global_cph_get(group, kCpmRGB, handle);
        case PX_CS_CMYK: return ORr_cpm_global_cph_get(group, kCpmCMYK, handle);
        default: return 0;
    }
}

icc_sig ORr_cpm_profile_space_for_colorspace(int32_t colorspace) {
    switch (colorspace & 0xFF) {
        case PX_CS_GY: return kCpmGRAY;
        case PX_CS_CMYK: return kCpmCMYK;
        case PX_CS_LAB: return icc_sig_of("Lab ");
        case PX_COLORSPACE_XYZ: return icc_sig_of("XYZ ");
        default: return kCpmRGB;
    }
}

// True only when all six slots hold a live handle with tags. A single blank one makes the answer
// 0, so a partly loaded set counts as switched off.
int32_t ORr_cpm_global_profiles_loaded() {
    PXCPMGlobals* g = globals();
    if (!g) return 0;
    for (int group : {2, 1, 0})
        for (int s : {1, 0}) {
            CPH* h = g->slots[group][s];
            if (!live(h)) return 0;
            read_hold r(h);
            if (!r.ok()) return 0;
            if (h->profile.tag_count == 0 || !h->profile.tags) return 0;
        }
    return 1;
}

// Puts a handle in the slot its colour space selects, moves the old handle's pages over and
// deletes the old one. After the exchange the slot owns the handle; when a check or a page
// conversion fails before it, the caller still does. With convert set, pixels are changed from the
// old profile to the new; otherwise pages keep their values and just follow the new handle.
int32_t ORr_cpm_global_cph_set(int32_t group, CPH* handle, int32_t convert) {
    if (!ORr_cph_is_valid(handle)) return err(-3330, 0, 0, "Invalid Color Profile handle");
    int32_t result = 0;
    {
        write_hold w(handle);
        if (!w.ok()) return err(-1, 0, 0, "Can't open profile for write");
        const icc_sig sig = handle->profile.colour_space;
        if (group < 0 || group >= kGroups) return err(-1, 0, group, "Invalid color profile group");
        const int s = slot_of(sig);
        if (s < 0) return err(-1, 0, sig, "Invalid profile color space");
        PXCPMGlobals* g = globals();
        if (!g) return err(-1, 0, group, "Invalid color profile group");
        CPH* old = g->slots[group][s];
        // Setting the handle that is already in the slot must stop here, or the code below would
        // delete the very handle it had installed.
        if (old == handle) return 0;
        if (live(old)) {
            write_hold ow(old);
            if (!ow.ok()) return err(-1, 0, 0, "Can't open profile for write");
            // The list is walked as it was: converting a page replaces its DIB, which re-registers it.
            const std::vector<PXPage*> users = old->users;
            for (PXPage* page : users) {
                if (!iPX_image_is_valid(page)) continue;
                if (convert && ORr_cph_is_valid(old)) {
                    // Success is judged by whether the error state changed, not by the return
                    // value, so errors recorded deeper in the conversion also stop the exchange.
                    const int32_t before = KR_error_check();
                    PXPage_profile_convert(page, &old->profile, &handle->profile);
                    if (KR_error_check() != before) {
                        result = err(-1, 0, 0, "Failure converting page to new profile");
                        break;
                    }
                }
                if (std::find(handle->users.begin(), handle->users.end(), page) == handle->users.end())
                    handle->users.push_back(page);
            }
            if (result != 0) {
                // The old handle stays in the slot. The list built so far is emptied because
                // ORr_cph_delete, which the caller will use on the rejected handle, refuses one
                // with users.
                handle->users.clear();
                return result;
            }
        }
        {
            std::unique_lock slots(g_slots_lock);
            // Pages that joined the old handle meanwhile move too; no one else holds it now.
            if (live(old)) {
                for (PXPage* page : old->users)
                    if (iPX_image_is_valid(page) &&
                        std::find(handle->users.begin(), handle->users.end(), page) == handle->users.end())
                        handle->users.push_back(page);
                // Without this the deletion below would be refused because of the remaining users.
                old->users.clear();
            }
            g->slots[group][s] = handle;
        }
        // Runs after the hold on the old handle and the slots lock have ended, since
        // ORr_cph_delete takes the old handle's lock for itself.
        if (live(old)) result += ORr_cph_delete(&old);
    }
    return result;
}

// Reads the file named in the settings for RGB or CMYK. Returns 1 or 0, not a status code; on 1
// the block belongs to the given tag.
int32_t ORr_cpm_default_profile_read(icc_sig signature, KR_memm_tag tag, void** bytes, uint32_t* size) {
    if (!bytes || !size) return 0;
    *bytes = nullptr;
    *size = 0;
    const char* item =
        signature == kCpmRGB ? "CPM.RGB_PROFILE_PATH" : (signature == kCpmCMYK ? "CPM.CMYK_PROFILE_PATH" : nullptr);
    if (!item) return 0;
    char path[1024];
    if (!gctrl_text_get(item, path, sizeof(path))) return 0;
    // An empty path counts as an answer: the result is 1 with null bytes and size 0, so the caller
    // has to test bytes as well.
    if (path[0] == '\0') return 1;
    IO_context_scope scope;
    IO_context* io = scope.get();
    if (IO_inst_lookup(io) != 0) return 0;
    if (IO_open(io, path, 0) < 0) return 0;
    bool ok = false;
    uint32_t declared = 0;
    // The size word is checked against the file before anything is allocated.
    const int64_t length = IO_seek(io, 0, 2);
    // An ICC file starts with its own size, big-endian. The file may be longer than that but not
    // shorter: 3200 bytes declaring 3144 are accepted and 3144 are read. The second seek goes back
    // to the start because the size word is part of the profile.
    if (IO_seek(io, 0, 0) == 0 && IO_mm_dword_read(io, &declared) == 4 && declared >= 127 && length >= declared &&
        IO_seek(io, 0, 0) == 0) {
        void* block = KR_MEMM_ALLOC(tag, declared);
        if (block && IO_read(io, block, static_cast<int32_t>(declared)) == static_cast<int32_t>(declared)) {
            *bytes = block;
            *size = declared;
            ok = true;
        } else if (block) {
            KR_memm_free(tag, block, __FILE__, __LINE__);
        }
    }
    IO_close(io);
    return ok ? 1 : 0;
}

// Loads one model's default profile into all three groups. Group 0 goes first because the pages
// are registered there.
int32_t ORr_cpm_default_profile_load(icc_sig signature, int32_t convert) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    void* bytes = nullptr;
    uint32_t size = 0;
    if (!ORr_cpm_default_profile_read(signature, tag, &bytes, &size)) {
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return err(-1, 0, 0, "Can not get default profile");
    }
    int32_t result = 0;
    CPH* h = nullptr;
    // The status is not used: creation can return 0 without a handle, so the handle itself is
    // tested next.
    if (bytes) ORr_cph_create(&h, bytes, size);
    if (!ORr_cph_is_valid(h)) {
        if (live(h)) ORr_cph_delete(&h);
        KR_memm_free_all(tag, __FILE__, __LINE__);
        return err(-1, 0, 0, "Can not create profile handle");
    }
    icc_sig space = 0;
    ORr_cph_profile_format_get(h, &space, nullptr);
    if (space != signature) {
        result = err(-1, 0, space, "Invalid profile color space");
        ORr_cph_delete(&h);
    } else if ((result = ORr_cpm_global_cph_set(0, h, convert)) != 0) {
        ORr_cph_delete(&h);
    } else {
        // The bytes are parsed again for each group, since every slot deletes its own handle. The
        // loop stops at the first failure; slots exchanged before it keep the new profile and the
        // result is not 0.
        for (int group : {2, 1}) {
            CPH* more = nullptr;
            int32_t r = ORr_cph_create(&more, bytes, size);
            if (r == 0 && ORr_cph_is_valid(more))
                r = ORr_cpm_global_cph_set(group, more, convert);
            else if (r == 0)
                r = err(-1, 0, 0, "Can not create profile handle");
            if (r != 0) {
                if (live(more)) ORr_cph_delete(&more);
                result += r;
                break;
            }
        }
    }
    KR_memm_free_all(tag, __FILE__, __LINE__);
    return result;
}

// Switches colour management off by exchanging all six handles for blank ones. Pixels are not
// converted, and the registered pages move to the blank handles, so a later load finds them in the
// lists.
int32_t ORr_cpm_global_profiles_clear() {
    int32_t result = 0;
    for (icc_sig s : {kCpmRGB, kCpmCMYK})
        for (int group : {0, 2, 1}) {
            CPH* h = nullptr;
            int32_t r = ORr_cph_create_blank(&h, s);
            if (r == 0) r = ORr_cpm_global_cph_set(group, h, 0);
            if (r != 0 && live(h)) ORr_cph_delete(&h);
            result += r;
        }
    return result;
}

// Enabling does nothing when profiles are already loaded, so profiles set by a caller are not
// replaced by the defaults.
int32_t iPX_cpm_profiles_enable(int32_t enable) {
    if (enable == 0) return ORr_cpm_global_profiles_clear();
    if (ORr_cpm_global_profiles_loaded()) return 0;
    const int32_t sum = ORr_cpm_default_profile_load(kCpmRGB, 0) + ORr_cpm_default_profile_load(kCpmCMYK, 0);
    if (sum == 0 && ORr_cpm_global_profiles_loaded()) return 0;
    const int32_t off = 0;
    // When loading did not succeed, the setting is turned off too, so that it agrees with the
    // actual state.
    return sum +
           iPX_gctrl_item_set("CPM.ENABLE_PROFILES", GCTRL_TYPE_SWITCH, &off, 4, "Enable/Disable color profiles.");
}

// Removes a page from one shared handle; a page that is not listed gives 0. The last entry is
// moved into the gap, so the list has no lasting order. One removal is enough because the code
// that adds pages checks for duplicates first. Takes g_slots_lock, so do not call it with that
// lock held.
int32_t ORr_cpm_global_user_remove(PXPage* page, int32_t group, icc_sig signature) {
    std::shared_lock slots(g_slots_lock);
    CPH* h = nullptr;
    const int32_t r = ORr_cpm_global_cph_get(group, signature, &h);
    if (r != 0 || !live(h)) return r;
    write_hold w(h);
    if (!w.ok()) return err(-1, 0, 0, "Can't open profile for write");
    auto it = std::find(h->users.begin(), h->users.end(), page);
    if (it != h->users.end()) {
        *it = h->users.back();
        h->users.pop_back();
    }
    return 0;
}

int32_t ORb_icc_color_converter_create_from_handles(CPH* source, CPH* destination, int32_t, int32_t,
                                                    PXColorConverter** converter) {
    if (!converter) return err(-4880, 0, 0, nullptr);
    *converter = nullptr;
    if ((source && !ORr_cph_is_valid(source)) || (destination && !ORr_cph_is_valid(destination)))
        return err(-4880, 0, 0, "Invalid color profile handle");
    // The holds are optional because either side may be null, and they must last until the
    // converter is built, which reads both profiles.
    std::unique_ptr<read_hold> s, d;
    if (source) {
        s.reset(new read_hold(source));
        if (!s->ok()) return err(-1, 0, 0, "Can't lock profile for read");
    }
    if (destination) {
        d.reset(new read_hold(destination));
        if (!d->ok()) return err(-1, 0, 0, "Can't lock profile for read");
    }
    PXColorConverter* made = nullptr;
    const int32_t r = ORb_icc_color_converter_create(source ? &source->profile : nullptr,
                                                     destination ? &destination->profile : nullptr, &made);
    if (r != 0) {
        ORb_icc_color_converter_delete(made);
        return r;
    }
    *converter = made;
    return 0;
}

// Builds a converter between two colour-space ids from the group 0 profiles, or returns null when
// profiles are off, an id is not handled or there is nothing to convert.
PXICCConverter* PXICCConverter_create_for_ids(int32_t source_id, int32_t destination_id) {
    // Lab has no handle and yields a null profile on purpose; the ok flag tells it from an id that
    // is not handled.
    auto profile_for = [](int32_t id, bool* ok) -> const icc_profile* {
        *ok = true;
        CPH* h = nullptr;
        if (id == PX_CS_RGB || id == 257 || id == 513)
            ORr_cpm_global_cph_get(0, kCpmRGB, &h);
        else if (id == PX_CS_CMYK)
            ORr_cpm_global_cph_get(0, kCpmCMYK, &h);
        else if (id != PX_CS_LAB)
            *ok = false;
        return cph_profile(h);
    };
    if (!ORr_cpm_global_profiles_loaded()) return nullptr;
    bool ok_s = false, ok_d = false;
    const icc_profile* s = profile_for(source_id, &ok_s);
    const icc_profile* d = profile_for(destination_id, &ok_d);
    // Equal pointers mean both ids use the same profile, such as PX_CS_RGB and 257, or that both
    // are Lab with null on each side.
    if (!ok_s || !ok_d || s == d) return nullptr;
    return PXICCConverter_create(s, d);
}

// ---- pages ------------------------------------------------------------------------------------------

int32_t PXPage_default_profile_attach(PXPage* page) {
    // Brings the page's profile in line with its present DIB, and is also the hook for new and
    // replaced DIBs. The stored class is read first because it names the lists the page may still
    // be in, while cls describes the DIB as it is now.
    if (!page) return err(-3330, 0, 0, "Invalid image handle");
    void* own_ptr = nullptr;
    int32_t stored = 0;
    PXPage::ColorProfileGet(page, &own_ptr, &stored);
    auto* own = static_cast<CPH*>(own_ptr);
    const icc_sig cls = page_class(page);
    if (ORr_cph_is_valid(own)) {
        icc_sig space = 0;
        {
            read_hold r(own);
            if (r.ok())
                space = own->profile.colour_space;
            else
                err(-1, 0, 0, "Can't lock profile for read");
        }
        // The page's own profile still fits the pixels, so it stays. The class is stored as 0
        // because a page with its own handle follows no shared one.
        if (space == cls && cls != 0) {
            PXPage::ColorProfileSet(page, own, 0);
            return 0;
        }
        // The own profile no longer fits. If a CMYK page with its own profile has become RGB, that
        // handle is deleted and, with profiles loaded, the page gets its own copy of the global
        // RGB profile, so it stays a page with a profile of its own. With profiles off it joins
        // the shared list instead.
        delete_own(page);
        if (cls == 0) return 0;
        if (ORr_cpm_global_profiles_loaded()) {
            CPH* global = nullptr;
            const int32_t r = ORr_cpm_global_cph_get(0, cls, &global);
            if (r != 0 || !ORr_cph_is_valid(global)) return r;
            CPH* copy = nullptr;
            const int32_t c = cph_copy(global, &copy);
            if (c == 0 && copy) PXPage::ColorProfileSet(page, copy, 0);
            return c;
        }
        return user_lists_leave(page, static_cast<icc_sig>(stored)) + global_register(page, cls);
    }
    // Without an own handle the page changes lists: it leaves those of the class stored before and
    // joins the one for the new class, or keeps no class at all if the model has no slot.
    int32_t r = user_lists_leave(page, static_cast<icc_sig>(stored));
    if (cls != 0)
        r += global_register(page, cls);
    else
        PXPage::ColorProfileSet(page, nullptr, 0);
    return r;
}

// Takes the page out of the shared lists only; a handle it owns and its stored class stay.
int32_t PXPage_color_profiles_release(PXPage* page) {
    if (!iPX_image_is_valid(page)) return err(-3330, 0, 0, "Invalid image handle");
    int32_t cls = 0;
    PXPage::ColorProfileGet(page, nullptr, &cls);
    return user_lists_leave(page, static_cast<icc_sig>(cls));
}

// Recalculates pixels or palette from one profile to another of the same colour space. The page's
// profile record is not set here; the callers look after it. Returns 0 also when there is nothing
// to convert.
int32_t PXPage_profile_convert(PXPage* page, const icc_profile* source, const icc_profile* destination) {
    if (!iPX_image_is_valid(page)) return err(-3330, 0, 0, "Invalid image handle");
    if (!source || !destination) return err(-3330, 0, 0, "Invalid Color Profile handle");
    if (source->colour_space != destination->colour_space)
        return err(-3330, 0, 0, "Invalid color space of Color Profile handle");
    PXDIB* dib = page->DIBGet();
    if (!dib) return err(-3330, 0, 0, "Invalid image handle");
    try {
        // Above 8 bits the samples themselves are converted as a whole image. At 8 bits or less
        // the colours come from the palette, so its entries are changed and the pixel indexes
        // stay; a page without a palette is left as it is.
        if (dib->BitsPerPixelGetSum() > 8) {
            const int32_t value = dib->ColorSpaceGet().value();
            const int32_t id = value & 0xFF;
            // Alpha and extra-channel flags are carried into the target colour space so the
            // conversion keeps those channels. For models other than RGB and grey just the extra
            // flag is kept.
            const int32_t flags = (id == PX_CS_RGB || id == PX_CS_GY)
                                      ? (value & (PX_CS_FLAG_ALPHA | PX_CS_FLAG_PALPHA | PX_CS_FLAG_EXTRA))
                                      : (value & PX_CS_FLAG_EXTRA);
            std::unique_ptr<PXICCConverter> converter(PXICCConverter_create(source, destination));
            if (!converter) return 0;
            PXConversionOptions options{};
            options.custom_converter = converter.get();
            return iPX_image_colorspace_convert(page, icc_profile_colorspace_value_get(destination) | flags, &options)
                       ? KR_error_check()
                       : 0;
        }
        PXPalette* palette = dib->PaletteGet();
        if (!palette || palette->Count() == 0) return 0;
        std::unique_ptr<PXICCConverter> converter(PXICCConverter_create(source, destination));
        if (!converter || converter->SourceChannelsGet() != 3 || converter->DestinationChannelsGet() != 3) return 0;
        const int64_t sd = converter->SourceDepthGet(), dd = converter->DestinationDepthGet();
        const uint32_t smax = PX_sample_max_for_depth(sd), dmax = PX_sample_max_for_depth(dd);
        PXRGBQuad* e = palette->Data();
        for (int64_t i = 0; i < palette->Count(); ++i) {
            // Scales a palette byte to the converter's input range with rounding: 128 with smax
            // 65535 becomes (8388480 + 127) / 255 = 32896.
            const uint32_t in[3] = {(e[i].red * smax + 127) / 255, (e[i].green * smax + 127) / 255,
                                    (e[i].blue * smax + 127) / 255};
            uint32_t out[3] = {0, 0, 0};
            converter->ConvertOne(in, out);
            // The way back, rounded by half of dmax: 32896 gives (8388480 + 32767) / 65535 = 128.
            // The 64-bit product leaves room for output depths above 16 bits.
            e[i].red = static_cast<uint8_t>((uint64_t{out[0]} * 255 + dmax / 2) / dmax);
            e[i].green = static_cast<uint8_t>((uint64_t{out[1]} * 255 + dmax / 2) / dmax);
            e[i].blue = static_cast<uint8_t>((uint64_t{out[2]} * 255 + dmax / 2) / dmax);
        }
        return 0;
    } catch (const PXException& e) {
        return static_cast<int32_t>(e.record());
    } catch (const std::bad_alloc&) {
        return err(-1000, 0, 0, nullptr);
    }
}

// Gives the page a profile of its own, or with a null handle returns it to the shared one. When
// this returns 0 the page owns the handle; on an error it stays with the caller, who has to delete
// it. With convert set the pixels are first changed from the profile in force to the new one.
int32_t iPX_cpm_image_profile_set(HIORRA image, CPH* handle, int32_t convert) {
    PXPage* page = page_of(image);
    if (!page) return err(-3330, 0, 0, "Invalid image handle");
    const PXDIB* dib = page->DIBGetConst();
    const int32_t id = dib ? dib->ColorSpaceGet().id() : 0;
    const icc_sig cls = id == PX_CS_GY ? kCpmGRAY : (id == PX_CS_CMYK ? kCpmCMYK : kCpmRGB);
    if (handle) {
        if (!ORr_cph_is_valid(handle)) return err(-3330, 0, 0, "Invalid Color Profile handle");
        icc_sig space = 0;
        {
            read_hold r(handle);
            if (!r.ok()) return err(-3330, 0, 0, "Invalid Color Profile handle");
            space = handle->profile.colour_space;
        }
        // A Lab or XYZ page also takes a profile of its own model (one its file carried). A grey
        // profile describes one channel: on a colour page every later conversion would read the
        // page's channels through it.
        if (space == kCpmGRAY && cls != kCpmGRAY) return err(-3330, 0, space, "Invalid color space of Color Profile");
        // Two answers are accepted. For a Lab page cls is RGB while its own model is Lab, so an
        // RGB and a Lab profile both pass, and a CMYK profile is refused.
        if (space != cls && space != ORr_cpm_profile_space_for_colorspace(id))
            return err(-1, 0, space, "Invalid color space of Color Profile");
    }
    void* own_ptr = nullptr;
    int32_t stored = 0;
    PXPage::ColorProfileGet(page, &own_ptr, &stored);
    auto* own = static_cast<CPH*>(own_ptr);
    // Setting the handle the page already owns keeps it.
    if (handle && handle == own) return 0;
    int32_t result = 0;
    if (convert && (handle || ORr_cph_is_valid(own))) {
        // The source is the page's own profile or, without one, a private copy of the global
        // profile for its class. The copy belongs to this function and is deleted below whatever
        // the conversion returned.
        CPH* source = ORr_cph_is_valid(own) ? own : nullptr;
        CPH* temporary = nullptr;
        if (!source) {
            CPH* global = nullptr;
            result = ORr_cpm_global_cph_get(0, cls, &global);
            if (result == 0 && ORr_cph_is_valid(global) && cph_copy(global, &temporary) != 0)
                result = err(-1, 0, 0, "Can't make temporary copy of global profile!");
            source = temporary;
        }
        CPH* destination = handle;
        if (!destination && result == 0) ORr_cpm_global_cph_get(0, cls, &destination);
        // Profiles of different colour spaces are not converted between. A Lab profile set on a
        // page whose source is the global RGB profile is attached with the pixels unchanged.
        if (result == 0 && ORr_cph_is_valid(source) && ORr_cph_is_valid(destination)) {
            read_hold s(source), d(destination);
            if (!s.ok() || !d.ok())
                result = err(-1, 0, 0, "Can't open profile for read");
            else if (source->profile.colour_space == destination->profile.colour_space)
                result = PXPage_profile_convert(page, &source->profile, &destination->profile);
        }
        if (temporary) ORr_cph_delete(&temporary);
        if (result != 0) return result;
    }
    // Read again because a conversion replaces the DIB, and the page hook may then have changed
    // the owned handle or the stored class.
    PXPage::ColorProfileGet(page, &own_ptr, &stored);
    if (ORr_cph_is_valid(static_cast<CPH*>(own_ptr))) delete_own(page);
    result += user_lists_leave(page, static_cast<icc_sig>(stored));
    PXPage::ColorProfileSet(page, nullptr, 0);
    // Returning before the handle is stored keeps the ownership rule: on an error the page does
    // not hold it.
    if (result != 0) return result;
    if (handle) {
        PXPage::ColorProfileSet(page, handle, 0);
        return 0;
    }
    // There is no global slot for grey, so a grey page cannot be handed to a shared profile.
    if (cls == kCpmGRAY) return err(-1, 0, cls, "Invalid profile color signature");
    return global_register(page, cls);
}

int32_t iPX_cpm_image_profile_get(HIORRA image, CPH** handle) {
    PXPage* page = page_of(image);
    if (!page) return err(-3330, 0, 0, "Invalid image handle");
    if (!handle) return err(-3330, 0, 0, "Invalid Color Profile handle pointer");
    *handle = nullptr;
    // The handle returned is borrowed, either from the page or from its group 0 slot, and must not
    // be deleted by the caller. A page with neither a handle nor a stored class ends in the
    // signature error of ORr_cpm_global_cph_get.
    void* own = nullptr;
    int32_t cls = 0;
    PXPage::ColorProfileGet(page, &own, &cls);
    if (ORr_cph_is_valid(static_cast<CPH*>(own))) {
        *handle = static_cast<CPH*>(own);
        return 0;
    }
    return ORr_cpm_global_cph_get(0, static_cast<icc_sig>(cls), handle);
}

// ---- start-up --------------------------------------------------------------------------------------------

int32_t ORb_cpm_init() {
    // Until this has run, the image model does not call the page hooks of this code and the
    // settings do not reach the enable and load routines. ORb_cpm_done takes both out again and
    // returns 1, not 0, on success.
    gctrl_colour_routines_set(enable_routine, load_routine);
    PXPage_profile_ops_set(&kPageOps);
    return 0;
}

int32_t ORb_cpm_done() {
    PXPage_profile_ops_set(nullptr);
    gctrl_colour_routines_set(nullptr, nullptr);
    return 1;
}

// ---- bodies of the exports -------------------------------------------------------------------------------

namespace {

// Maps the exported constants 0 and 7 to RGB and CMYK. Others give 0, which callers treat as an
// invalid id.
icc_sig signature_of_constant(int32_t constant) { return constant == 0 ? kCpmRGB : (constant == 7 ? kCpmCMYK : 0); }

// A handle for a profile the caller hands over, made only when its bytes hold what its header
// and tag table declare and every stage it describes can be built: a profile refused here never
// reaches a page or a conversion. False (nothing made) otherwise, the reason recorded.
bool caller_profile_create(CPH** handle, const void* bytes, int64_t count) {
    *handle = nullptr;
    if (!IO_ICC_bytes_plausible(bytes, count)) {
        err(-4880, count, 0, "Color profile structure does not fit its size");
        return false;
    }
    CPH* h = nullptr;
    // Creation may return 0 without a handle, so validity is tested before the profile is used. A
    // handle that parsed but cannot be used is deleted here, and the caller gets none.
    if (ORr_cph_create(&h, bytes, count) != 0 || !ORr_cph_is_valid(h) || icc_profile_usable(&h->profile) != 0) {
        if (live(h)) ORr_cph_delete(&h);
        return false;
    }
    *handle = h;
    return true;
}

}  // namespace

// Replaces one shared profile with the caller's bytes. Null bytes pass through with a null handle
// and are refused by ORr_cpm_global_cph_set. Once the handle exists, each failing exit must delete
// it, as it belongs to a slot only after the exchange.
int32_t cpm_profile_set(int32_t colorspace, int32_t group, const void* bytes, int64_t count, int32_t convert) {
    if (!ORr_cpm_global_profiles_loaded()) return err(-1, 0, 0, "ICC support is disabled");
    const icc_sig sig = signature_of_constant(colorspace);
    if (!sig) return err(-4880, 0, colorspace, "Invalid color space ID");
    CPH* h = nullptr;
    if (bytes) {
        if (!caller_profile_create(&h, bytes, count)) return err(-3330, 0, 0, "Invalid profile raw data buffer");
        if (h->profile.colour_space != sig) {
            // Copied before the deletion because the error record still needs it.
            const icc_sig got = h->profile.colour_space;
            ORr_cph_delete(&h);
            return err(-4880, got, sig, "Profile color space mismatch");
        }
    }
    if (group < 0 || group >= kGroups) {
        if (h) ORr_cph_delete(&h);
        return err(-4880, 0, group, "Invalid color profile group");
    }
    const int32_t r = ORr_cpm_global_cph_set(group, h, convert);
    if (r != 0 && live(h)) ORr_cph_delete(&h);
    return r;
}

// Puts the default profiles back in all groups. CMYK is not touched if RGB fails.
int32_t cpm_profiles_reset(int32_t convert) {
    if (!ORr_cpm_global_profiles_loaded()) return err(-1, 0, 0, "ICC support is disabled");
    const int32_t r = ORr_cpm_default_profile_load(kCpmRGB, convert);
    return r != 0 ? r : ORr_cpm_default_profile_load(kCpmCMYK, convert);
}

int32_t cpm_profile_get(int32_t colorspace, int32_t group, char* description, uint32_t description_size,
                        uint32_t* description_length, uint32_t* profile_size, void* profile,
                        uint32_t profile_buffer_size) {
    // Records an error for each bad argument before returning, so one call can report several. The
    // value returned is then a sum, to be tested against 0 rather than compared with one code.
    int32_t r = 0;
    if (!ORr_cpm_global_profiles_loaded()) r += err(-1, 0, 0, "ICC support is disabled");
    if (group < 0 || group >= kGroups) r += err(-4880, 0, group, "Invalid color profile group");
    const icc_sig sig = signature_of_constant(colorspace);
    if (!sig) r += err(-4880, 0, colorspace, "Invalid color space ID");
    if (r != 0) return r;
    CPH* h = nullptr;
    if ((r = ORr_cpm_global_cph_get(group, sig, &h)) != 0) return r;
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    r = ORr_cph_profile_data_get(h, tag, profile, profile_buffer_size, profile_size);
    KR_memm_free_all(tag, __FILE__, __LINE__);
    if (r == 0) r = ORr_cph_profile_description_get(h, description, description_size, description_length);
    return r;
}

int32_t cpm_image_profile_get(HIORRA image, int32_t* own_flag, int32_t* kind, char* description,
                              uint32_t description_size, uint32_t* description_length, uint32_t* profile_size,
                              void* profile, uint32_t profile_buffer_size) {
    PXPage* page = page_of(image);
    if (!page) return err(-3330, 0, 0, "Invalid image handle");
    if (!ORr_cpm_global_profiles_loaded()) return err(-1, 0, 0, "ICC support is disabled");
    void* own = nullptr;
    int32_t cls = 0;
    PXPage::ColorProfileGet(page, &own, &cls);
    CPH* h = static_cast<CPH*>(own);
    // Tells the page's own profile from the shared one it follows. A page with neither is an error
    // here.
    int32_t is_own = 1;
    if (!ORr_cph_is_valid(h)) {
        is_own = 0;
        h = nullptr;
        if (cls != 0) ORr_cpm_global_cph_get(0, static_cast<icc_sig>(cls), &h);
        if (!ORr_cph_is_valid(h)) return err(-1, 0, 0, "Invalid image profile");
    }
    if (own_flag) *own_flag = is_own;
    if (kind) {
        // Reports 7 for CMYK, 1 for grey and 0 for the rest, so a Lab profile also shows as 0.
        read_hold r(h);
        if (!r.ok()) return err(-1, 0, 0, "Can't lock profile for read");
        const icc_sig s = h->profile.colour_space;
        *kind = s == kCpmCMYK ? 7 : (s == kCpmGRAY ? 1 : 0);
    }
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    int32_t r = ORr_cph_profile_data_get(h, tag, profile, profile_buffer_size, profile_size);
    KR_memm_free_all(tag, __FILE__, __LINE__);
    if (r == 0) r = ORr_cph_profile_description_get(h, description, description_size, description_length);
    return r;
}

int32_t cpm_image_embedded_profile_check(HIORRA image, int32_t* flag) {
    PXPage* page = page_of(image);
    if (!page) return err(-3330, 0, 0, "Invalid image handle");
    if (!flag) return err(-4880, 0, 0, "Invalid parameter");
    void* own = nullptr;
    // The flag says whether the page owns a valid handle, not where it came from: the copy
    // PXPage_default_profile_attach makes of a global profile counts too.
    PXPage::ColorProfileGet(page, &own, nullptr);
    *flag = ORr_cph_is_valid(static_cast<CPH*>(own));
    return 0;
}

// Null bytes return the page to the shared profile of its class, and count is then ignored. If
// setting the profile fails, the new handle is still owned here and is deleted.
int32_t cpm_image_profile_set(HIORRA image, const void* bytes, int64_t count, int32_t convert) {
    if (!ORr_cpm_global_profiles_loaded()) return err(-1, 0, 0, "ICC support is disabled");
    CPH* h = nullptr;
    if (bytes && !caller_profile_create(&h, bytes, count)) return err(-3330, 0, 0, "Invalid profile raw data pointer");
    const int32_t r = iPX_cpm_image_profile_set(image, h, convert);
    if (r != 0 && live(h)) ORr_cph_delete(&h);
    return r;
}
