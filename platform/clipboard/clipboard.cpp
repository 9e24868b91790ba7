/*
 * Keeps a clipboard and its global memory blocks inside the process, behind the Win32 function
 * names. A block's handle is its address, honoured only while it is in the set of live blocks; the
 * clipboard is one shared store of a handle per format. A writer opens, empties, sets and closes,
 * and a reader opens, gets and closes, on the thread that opened. Bitmaps and DIBs are converted
 * into each other when the missing one is asked for. Two mutexes guard this, and the store's is
 * taken before the blocks' one, so code holding g_blocks_mutex must not enter a clipboard
 * function.
 */
#include "platform/clipboard/clipboard.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/common/win_last_error.h"
#include "platform/metafile/metafile.h"

namespace win {

namespace {

// The vector is sized once, at allocation, so the address GlobalLock returns holds until the block
// is freed. The lock count only feeds GlobalUnlock's result.
struct global_block {
    std::vector<uint8_t> bytes;
    int locks = 0;
};

std::mutex g_blocks_mutex;
std::set<global_block*>& blocks() {
    static std::set<global_block*> live;
    return live;
}

// Looks the address up without reading through it, so a freed or foreign handle gives null. The
// caller holds g_blocks_mutex, and must keep it while using the result.
global_block* block_of(HGLOBAL h) {
    auto* b = reinterpret_cast<global_block*>(h);
    return blocks().count(b) ? b : nullptr;
}

// The store: one opener at a time (a window, or none for a null owner, on one thread), the owner,
// and one handle a format.
struct store {
    std::mutex mutex;
    // A separate flag, because a null opener is a valid one.
    bool open = false;
    bool held_by_other = false;
    std::thread::id opener_thread;
    HWND opener = nullptr;
    HWND owner = nullptr;
    // The store owns these handles from SetClipboardData until they are replaced, emptied or
    // reset.
    std::map<UINT, HANDLE> formats;
    std::map<std::string, UINT> registered;
    // Handles made by the synthesis, dropped with the store's next change.
    std::vector<HANDLE> synthesised;
};

store& the_store() {
    static store s;
    return s;
}

// Reads the opener's fields, so the caller holds the store's mutex.
bool opened_here(const store& s) { return s.open && s.opener_thread == std::this_thread::get_id(); }

// The format decides how a handle dies; registered formats and CF_DIB fall to GlobalFree. That
// call locks g_blocks_mutex, so the caller must not hold it.
void release(UINT format, HANDLE h) {
    if (!h) return;
    switch (format) {
        case CF_BITMAP:
        case CF_PALETTE: DeleteObject(h); break;
        case CF_ENHMETAFILE: DeleteEnhMetaFile(static_cast<HENHMETAFILE>(h)); break;
        default: GlobalFree(static_cast<HGLOBAL>(h)); break;
    }
}

// The list mixes blocks and bitmaps, told apart by membership in the live set. A block is erased
// here by hand because GlobalFree would lock the same non-recursive mutex again.
void drop_synthesised(store& s) {
    for (HANDLE h : s.synthesised) {
        std::lock_guard<std::mutex> lock(g_blocks_mutex);
        if (block_of(static_cast<HGLOBAL>(h))) {
            auto* b = reinterpret_cast<global_block*>(h);
            blocks().erase(b);
            delete b;
            continue;
        }
        DeleteObject(h);
    }
    s.synthesised.clear();
}

// A bitmap of a packed DIB held in a global block, or null when the block does not hold one whole.
HANDLE bitmap_from_dib(HGLOBAL dib) {
    const SIZE_T size = GlobalSize(dib);
    const auto* p = static_cast<const uint8_t*>(GlobalLock(dib));
    HANDLE made = nullptr;
    if (p && size >= sizeof(BITMAPINFOHEADER)) {
        BITMAPINFOHEADER h;
        std::memcpy(&h, p, sizeof h);
        const int64_t bits = h.biBitCount;
        // A zero biClrUsed means a full table: 256 entries at 8 bits. Above 8 bits no table is
        // counted.
        const int64_t colours = bits <= 8 ? (h.biClrUsed ? h.biClrUsed : int64_t{1} << bits) : 0;
        const int64_t width = h.biWidth, height = h.biHeight < 0 ? -int64_t{h.biHeight} : h.biHeight;
        // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, rounded up to 16 bytes.
        const int64_t stride = ((width * bits + 31) / 32) * 4;
        const bool sane = h.biSize >= 40 && h.biSize <= size && width > 0 && height > 0 && width <= 0x7FFFFFFF &&
                          (bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32) && h.biCompression == 0 &&
                          colours <= 256;
        if (sane) {
            const int64_t offset = h.biSize + colours * 4;
            // Dividing first keeps stride * height within 2^40, so the product cannot overflow. A
            // 5 x 3 DIB of 24 bits needs 40 + 16 * 3 = 88 bytes; a shorter block gives null.
            if (stride <= (int64_t{1} << 40) / height && offset + stride * height <= static_cast<int64_t>(size)) {
                HDC screen = GetDC(nullptr);
                made = CreateDIBitmap(screen, &h, 0x04, p + offset, reinterpret_cast<const BITMAPINFO*>(p),
                                      DIB_RGB_COLORS);
                ReleaseDC(nullptr, screen);
            }
        }
    }
    GlobalUnlock(dib);
    return made;
}

// A packed 24- or 32-bit DIB of a bitmap (the depth the bitmap has, 24 below), or null.
HGLOBAL dib_from_bitmap(HANDLE bitmap) {
    BITMAP info{};
    if (GetObjectA(bitmap, sizeof info, &info) == 0) return nullptr;
    const int64_t depth = int64_t{info.bmPlanes} * info.bmBitsPixel;
    // Rounds up to the next depth handled here, so a 16-bit bitmap is read out as 24.
    const WORD bits = depth <= 1 ? 1 : depth <= 4 ? 4 : depth <= 8 ? 8 : depth <= 24 ? 24 : 32;
    const int64_t colours = bits <= 8 ? int64_t{1} << bits : 0;
    const int64_t stride = ((int64_t{info.bmWidth} * bits + 31) / 32) * 4;
    const int64_t size = 40 + colours * 4 + stride * info.bmHeight;
    HGLOBAL block = GlobalAlloc(GHND, static_cast<SIZE_T>(size));
    auto* p = static_cast<uint8_t*>(GlobalLock(block));
    // Also catches a failed GlobalAlloc, since GlobalLock gives null for a null handle.
    if (!p) return nullptr;
    auto* header = reinterpret_cast<BITMAPINFO*>(p);
    header->bmiHeader = BITMAPINFOHEADER{40, info.bmWidth, info.bmHeight, 1, bits, 0, 0, 0, 0, 0, 0};
    HDC screen = GetDC(nullptr);
    const int read = GetDIBits(screen, static_cast<HBITMAP>(bitmap), 0, static_cast<UINT>(info.bmHeight),
                               p + 40 + colours * 4, header, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    header->bmiHeader.biSizeImage = static_cast<DWORD>(stride * info.bmHeight);
    GlobalUnlock(block);
    // A partial read counts as failure, and the block goes back before anyone sees it.
    if (read != info.bmHeight) {
        GlobalFree(block);
        return nullptr;
    }
    return block;
}

}  // namespace

// The flags are ignored and the bytes are zeroed whatever they say. The block is filled before the
// mutex is taken, so a large one does not hold up other threads.
HGLOBAL GlobalAlloc(UINT, SIZE_T bytes) {
    auto* b = new (std::nothrow) global_block;
    if (!b) return nullptr;
    try {
        b->bytes.assign(bytes, 0);
    } catch (const std::bad_alloc&) {
        delete b;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(g_blocks_mutex);
    blocks().insert(b);
    return reinterpret_cast<HGLOBAL>(b);
}

void* GlobalLock(HGLOBAL h) {
    std::lock_guard<std::mutex> lock(g_blocks_mutex);
    global_block* b = block_of(h);
    if (!b) return nullptr;
    ++b->locks;
    return b->bytes.data();
}

// Nonzero means still locked: after two locks the calls return 1, then 0. Zero also answers an
// unlocked or dead block.
BOOL GlobalUnlock(HGLOBAL h) {
    std::lock_guard<std::mutex> lock(g_blocks_mutex);
    global_block* b = block_of(h);
    if (!b || b->locks == 0) return 0;
    return --b->locks > 0;
}

SIZE_T GlobalSize(HGLOBAL h) {
    std::lock_guard<std::mutex> lock(g_blocks_mutex);
    global_block* b = block_of(h);
    return b ? b->bytes.size() : 0;
}

// Follows the Win32 convention: null for success, the handle itself when it is not a live block.
// Outstanding locks do not prevent the release.
HGLOBAL GlobalFree(HGLOBAL h) {
    std::lock_guard<std::mutex> lock(g_blocks_mutex);
    global_block* b = block_of(h);
    if (!b) return h;
    blocks().erase(b);
    delete b;
    return nullptr;
}

BOOL OpenClipboard(HWND owner) {
    store& s = the_store();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The same thread may open again with the same owner, but openings do not nest: one
    // CloseClipboard ends them.
    if (s.held_by_other || (s.open && !(opened_here(s) && s.opener == owner))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    s.open = true;
    s.opener = owner;
    s.opener_thread = std::this_thread::get_id();
    return 1;
}

BOOL CloseClipboard() {
    store& s = the_store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!opened_here(s)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return 0;
    }
    s.open = false;
    s.opener = nullptr;
    return 1;
}

BOOL EmptyClipboard() {
    store& s = the_store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!opened_here(s)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return 0;
    }
    for (auto& [format, h] : s.formats) release(format, h);
    s.formats.clear();
    drop_synthesised(s);
    // Opening alone does not change the owner; emptying hands it to the current opener, which may
    // be null.
    s.owner = s.opener;
    return 1;
}

// On success the store owns the handle; on failure it stays the caller's to free. Null data is
// refused, so there is no delayed rendering.
HANDLE SetClipboardData(UINT format, HANDLE data) {
    store& s = the_store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!opened_here(s)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (!data || format == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto it = s.formats.find(format);
    // Setting the same handle again must not release it, or the store would keep a dead one.
    if (it != s.formats.end() && it->second != data) release(format, it->second);
    s.formats[format] = data;
    // Conversions were made from the earlier contents, so handles a reader got that way end here.
    drop_synthesised(s);
    return data;
}

// The handle stays the clipboard's, and the caller must not free it. A converted one outlives
// CloseClipboard and lasts until the next set, empty or reset; asking again converts again.
HANDLE GetClipboardData(UINT format) {
    store& s = the_store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!opened_here(s)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    auto it = s.formats.find(format);
    if (it != s.formats.end()) return it->second;
    HANDLE made = nullptr;
    if (format == CF_BITMAP && s.formats.count(CF_DIB))
        made = bitmap_from_dib(static_cast<HGLOBAL>(s.formats[CF_DIB]));
    else if (format == CF_DIB && s.formats.count(CF_BITMAP))
        made = dib_from_bitmap(s.formats[CF_BITMAP]);
    if (made) s.synthesised.push_back(made);
    return made;
}

// Needs no open clipboard. For the counterpart format it reports that a source is present, without
// trying the conversion, so GetClipboardData can still return null for a malformed DIB.
BOOL IsClipboardFormatAvailable(UINT format) {
    store& s = the_store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.formats.count(format)) return 1;
    if (format == CF_BITMAP) return s.formats.count(CF_DIB) != 0;
    if (format == CF_DIB) return s.formats.count(CF_BITMAP) != 0;
    return 0;
}

// Counts what was set: a lone DIB gives 1, though CF_BITMAP is available as well.
int CountClipboardFormats() {
    store& s = the_store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.formats.size());
}

UINT RegisterClipboardFormatA(const char* name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    store& s = the_store();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.registered.find(key);
    if (it != s.registered.end()) return it->second;
    // Names are never removed, so the size is the next free index: 0xC000, then 0xC001. Ids
    // therefore survive emptying and reset.
    const UINT id = 0xC000 + static_cast<UINT>(s.registered.size());
    s.registered[key] = id;
    return id;
}

HWND GetClipboardOwner() {
    store& s = the_store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.owner;
}

namespace testing {

void hold_by_other_owner(bool held) {
    store& s = the_store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.held_by_other = held;
}

// Works from any thread and without opening. Registered names stay, as do blocks the clipboard
// does not own.
void reset() {
    store& s = the_store();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto& [format, h] : s.formats) release(format, h);
    s.formats.clear();
    drop_synthesised(s);
    s.open = false;
    s.opener = nullptr;
    s.owner = nullptr;
    s.held_by_other = false;
}

std::size_t live_global_blocks() {
    std::lock_guard<std::mutex> lock(g_blocks_mutex);
    return blocks().size();
}

}  // namespace testing

}  // namespace win
