// Metafile handles: a copy of the bytes and whether they are a standard or an enhanced metafile.
// A live set tells handles from garbage; playing goes to the record players.
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "platform/common/byte_order.h"
#include "platform/metafile/metafile.h"
#include "player_pvt.h"

namespace platform::metafile {

namespace {

// Turns caller bytes into opaque handles and back into bytes for the players. A handle is the
// address of a heap object, entered in one process-wide set when made and taken out when deleted.
// The set and the objects are reached under a single mutex. A play copies the bytes out under that
// mutex and then draws from the copy, so another thread may delete the handle meanwhile.
struct metafile_object {
    std::vector<uint8_t> bytes;
    bool enhanced = false;
};

// Not recursive: code that already holds it must not call make, release or bytes_of.
std::mutex& lock() {
    static std::mutex m;
    return m;
}

std::unordered_set<const metafile_object*>& live() {
    static std::unordered_set<const metafile_object*> s;
    return s;
}

metafile_object* make(const win::BYTE* data, win::UINT size, bool enhanced) {
    auto* o = new metafile_object{std::vector<uint8_t>(data, data + size), enhanced};
    std::lock_guard g(lock());
    live().insert(o);
    return o;
}

// The object behind a handle while it is live; the caller holds the lock.
metafile_object* find(const void* h) {
    // The pointer is only looked up here, never dereferenced, so a null, stale or made-up handle
    // gives null rather than a bad read.
    auto* o = static_cast<const metafile_object*>(h);
    return live().count(o) ? const_cast<metafile_object*>(o) : nullptr;
}

bool release(const void* h) {
    // Declared before the guard, so it is destroyed after it: the bytes are freed once the mutex
    // is released.
    std::unique_ptr<metafile_object> gone;
    std::lock_guard g(lock());
    metafile_object* o = find(h);
    if (!o) return false;
    live().erase(o);
    gone.reset(o);
    return true;
}

// A snapshot of the bytes, so that the play runs without the lock.
bool bytes_of(const void* h, std::vector<uint8_t>* out, bool* enhanced) {
    std::lock_guard g(lock());
    metafile_object* o = find(h);
    if (!o) return false;
    *out = o->bytes;
    *enhanced = o->enhanced;
    return true;
}

// The second field counts 16-bit words, so its minimum of 9 matches the 18 bytes required. The
// size test comes first because both loads read from the data.
bool standard_header(const win::BYTE* data, win::UINT size) {
    if (!data || size < 18) return false;
    const uint16_t type = load_le16(data), words = load_le16(data + 2);
    return (type == 1 || type == 2) && words >= 9;
}

}  // namespace

}  // namespace platform::metafile

namespace win {

using namespace platform::metafile;

HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data) {
    enhanced_header h;
    if (!enhanced_header_read(data, size, &h)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return reinterpret_cast<HENHMETAFILE>(make(data, size, true));
}

HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* data, HDC, const METAFILEPICT*) {
    if (!standard_header(data, size)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return reinterpret_cast<HENHMETAFILE>(make(data, size, false));
}

HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* data) {
    if (!standard_header(data, size)) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    return reinterpret_cast<HMETAFILE>(make(data, size, false));
}

UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* out) {
    std::lock_guard g(lock());
    metafile_object* o = find(metafile);
    // Standard bytes behind an enhanced handle count as a bad handle here.
    if (!o || !o->enhanced) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const auto n = static_cast<UINT>(o->bytes.size());
    if (!out) return n;
    // A short buffer gets a prefix and no error: of 100 bytes, size 40 copies 40 and size 200
    // copies 100.
    const UINT copied = size < n ? size : n;
    std::memcpy(out, o->bytes.data(), copied);
    return copied;
}

BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* rect) {
    std::vector<uint8_t> bytes;
    bool enhanced = false;
    // A null rect is reported as a bad handle too.
    if (!rect || !bytes_of(metafile, &bytes, &enhanced)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    // The kind is tested first, so standard bytes never reach the enhanced player.
    if (!enhanced || !play_enhanced(dc, bytes.data(), bytes.size(), *rect)) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    return 1;
}

BOOL PlayMetaFile(HDC dc, HMETAFILE metafile) {
    std::vector<uint8_t> bytes;
    bool enhanced = false;
    // An enhanced object is a handle error here, while PlayEnhMetaFile reports the opposite mix-up
    // as a data error.
    if (!bytes_of(metafile, &bytes, &enhanced) || enhanced) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    if (!play_standard(dc, bytes.data(), bytes.size())) {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    return 1;
}

// Either delete accepts either kind; a second delete returns 0 and leaves the last error as it
// was.
BOOL DeleteEnhMetaFile(HENHMETAFILE metafile) { return release(metafile) ? 1 : 0; }
BOOL DeleteMetaFile(HMETAFILE metafile) { return release(metafile) ? 1 : 0; }

}  // namespace win
