// Handles and device contexts: the live-object set, stock objects, selection, saved states,
// device capabilities of the configured screen, map modes and rectangle helpers, palettes.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <strings.h>
#include <utility>
#include <unordered_set>

#include "gdi_pvt.h"
#include "platform/gdi/testing.h"
#include "platform/common/kept_for_process.h"
#include "platform/common/win_last_error.h"

namespace platform::gdi {

namespace {

// Keeps every GDI handle as a pointer in one locked set and builds device contexts, selection,
// coordinate mapping, clipping and palettes on top of it. A call turns its handle back into an
// object through lookup(), so a handle that has been forgotten fails instead of being
// dereferenced. Selecting, saving and deleting work together through the `selected` count:
// contexts raise it for what they hold, and DeleteObject refuses an object while it is above zero.
// Mapping state set by the Set...Ex calls feeds to_device(), while target() and clip_rects() tell
// where a context draws and within which bounds. A printer context needs its calls in the order
// StartDocA, StartPage, EndPage, EndDoc.
std::mutex& objects_lock() {
    static std::mutex m;
    return m;
}
// Read and changed only with objects_lock() held. Both are function-local statics, so an object
// registered during another file's static initialisation still finds them constructed.
std::unordered_set<const object*>& live() {
    static std::unordered_set<const object*> s;
    return s;
}

// Guards the two variables below. screen_read turns true once the screen has been set or the
// environment looked at, and from then on the environment is not consulted.
std::mutex screen_lock;
bool screen_read = false;
screen screen_value;

}  // namespace

void register_object(object* o) {
    std::lock_guard<std::mutex> g(objects_lock());
    live().insert(o);
}

// The pointer is only compared with the set's members, not dereferenced, so a stale or foreign
// handle gives null. The lock ends on return: the caller must see to it that no other thread
// deletes the object while it is in use. The mutex is not recursive, so code that holds it must
// not call this.
object* lookup(const void* handle) {
    if (!handle) return nullptr;
    std::lock_guard<std::mutex> g(objects_lock());
    auto it = live().find(static_cast<const object*>(handle));
    return it == live().end() ? nullptr : const_cast<object*>(*it);
}

namespace {

void forget(object* o) {
    std::lock_guard<std::mutex> g(objects_lock());
    live().erase(o);
}

// Registers the object before its fields are filled in, which makes its address a valid handle at
// once. Whoever destroys it must call forget() first, or the set would keep a dangling pointer.
template <class T>
T* make() {
    auto* o = new T();
    register_object(o);
    return o;
}

}  // namespace

size_t live_object_count() {
    std::lock_guard<std::mutex> g(objects_lock());
    size_t n = 0;
    for (const object* o : live())
        if (!o->stock) ++n;
    return n;
}

// Takes text such as "1024x768x8@96": width, height, bits per pixel, dpi. The %c after the last
// number catches trailing text: "1024x768x8@96x" converts five items instead of four and is
// refused. *out is written only on success, so a caller's default survives bad input.
bool parse_screen(const char* text, screen* out) {
    if (!text) return false;
    screen s;
    char tail = 0;
    if (std::sscanf(text, "%dx%dx%d@%d%c", &s.width, &s.height, &s.bits, &s.dpi, &tail) != 4) return false;
    if (s.width <= 0 || s.height <= 0 || s.dpi <= 0 || s.width > 65535 || s.height > 65535) return false;
    if (s.bits != 1 && s.bits != 4 && s.bits != 8 && s.bits != 16 && s.bits != 24 && s.bits != 32) return false;
    *out = s;
    return true;
}

void set_screen(const screen& s) {
    {
        std::lock_guard<std::mutex> g(screen_lock);
        screen_value = s;
        screen_read = true;
    }
    // Runs after the inner block has released screen_lock, a non-recursive mutex, so palette code
    // may ask for current_screen() without locking itself out.
    system_palette_reset();
}

screen current_screen() {
    std::lock_guard<std::mutex> g(screen_lock);
    if (!screen_read) {
        screen s;
        // When the variable is unset or malformed, screen_value keeps its initial value. The
        // attempt still counts as the one read, so a later change of the environment has no
        // effect.
        if (parse_screen(std::getenv("QVX_GDI_SCREEN"), &s)) screen_value = s;
        screen_read = true;
    }
    return screen_value;
}

namespace {
std::atomic<window_surface_fn>& window_provider_slot() {
    static std::atomic<window_surface_fn> slot{nullptr};
    return slot;
}
}  // namespace

// Passing null removes the provider, after which GetDC fails for every window that is not null.
// Contexts already handed out keep the bitmap they were given.
void set_window_surface_provider(window_surface_fn fn) { window_provider_slot().store(fn); }

dc_object* dc_of(win::HDC dc) { return as<dc_object>(dc, kind::dc); }
bitmap_object* bitmap_of(win::HBITMAP b) { return as<bitmap_object>(b, kind::bitmap); }

// Gives back no selection counts. DeleteDC does that before it deletes the object.
dc_object::~dc_object() = default;

// Finds the pixels the context draws on, or null when there are none. Bitmaps are looked up by
// handle on each call, so no surface pointer is cached in the context.
surface* dc_object::target() const {
    if (where == dc_kind::printer) return screen_store.get();
    if (where == dc_kind::window) {
        bitmap_object* b = bitmap_of(window_surface);
        return b ? &b->px : nullptr;
    }
    if (where == dc_kind::display) {
        // A display context gets its own screen store on first use, with the screen size of that
        // moment; two display contexts therefore do not see each other's drawing. When allocation
        // fails screen_store stays empty and the next call tries again.
        auto* self = const_cast<dc_object*>(this);
        if (!self->screen_store) {
            auto s = std::make_unique<surface>();
            const screen sc = current_screen();
            s->width = sc.width;
            s->height = sc.height;
            // Only two depths are stored: a 1, 4 or 8 bit screen uses 8 bits per pixel, a 16, 24
            // or 32 bit screen uses 32.
            s->bits = sc.bits <= 8 ? 8 : 32;
            if (!surface_alloc(s.get())) return nullptr;
            self->screen_store = std::move(s);
        }
        return screen_store.get();
    }
    bitmap_object* b = bitmap_of(s.bitmap);
    return b ? &b->px : nullptr;
}

// Goes through target(), so asking this of a display context can allocate its screen store. No
// target counts as not monochrome.
bool dc_object::mono_target() const {
    const surface* t = target();
    return t && t->bits == 1;
}

// ---- stock objects ------------------------------------------------------------------------------------

namespace {

// Indexed by the stock object number. Slots of fonts stay null because GetStockObject takes those
// from stock_font(), and the last slot holds a bitmap that GetStockObject does not give out.
struct stock_set {
    object* items[20] = {};
};

// Stock objects are registered like others, so their handles pass lookup(). The stock flag makes
// DeleteObject report success without freeing them and keeps them out of live_object_count().
brush_object* stock_brush(win::UINT style, win::COLORREF c) {
    auto* b = make<brush_object>();
    b->stock = true;
    b->style = style;
    b->colour = c;
    return b;
}

pen_object* stock_pen(int style, win::COLORREF c) {
    auto* p = make<pen_object>();
    p->stock = true;
    p->style = style;
    p->colour = c;
    return p;
}

}  // namespace

namespace {

stock_set& stocks() {
    // Built once, on the first call, under the language's guarantee for static initialisation. The
    // lambda must not call stocks() or GetStockObject for one of these slots, since that would
    // enter the same initialisation again.
    static stock_set* s = [] {
        auto* t = platform::kept_for_process(new stock_set());
        t->items[win::WHITE_BRUSH] = stock_brush(win::BS_SOLID, win::RGB(255, 255, 255));
        t->items[win::LTGRAY_BRUSH] = stock_brush(win::BS_SOLID, win::RGB(192, 192, 192));
        t->items[win::GRAY_BRUSH] = stock_brush(win::BS_SOLID, win::RGB(128, 128, 128));
        t->items[win::DKGRAY_BRUSH] = stock_brush(win::BS_SOLID, win::RGB(64, 64, 64));
        t->items[win::BLACK_BRUSH] = stock_brush(win::BS_SOLID, 0);
        t->items[win::NULL_BRUSH] = stock_brush(win::BS_NULL, 0);
        t->items[win::WHITE_PEN] = stock_pen(win::PS_SOLID, win::RGB(255, 255, 255));
        t->items[win::BLACK_PEN] = stock_pen(win::PS_SOLID, 0);
        t->items[win::NULL_PEN] = stock_pen(win::PS_NULL, 0);
        auto* pal = make<palette_object>();
        pal->stock = true;
        // The default palette is the first ten and the last ten colours of the 8-bit default
        // table, 20 entries in all.
        for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 246, 247, 248, 249, 250, 251, 252, 253, 254, 255}) {
            const win::RGBQUAD q = default_table(8)[static_cast<size_t>(i)];
            pal->entries.push_back({q.rgbRed, q.rgbGreen, q.rgbBlue, 0});
        }
        t->items[win::DEFAULT_PALETTE] = pal;
        auto* mono = make<bitmap_object>();
        mono->stock = true;
        mono->mono_ddb = true;
        mono->px.width = mono->px.height = 1;
        mono->px.bits = 1;
        surface_alloc(&mono->px);
        t->items[19] = mono;  // the 1x1 monochrome bitmap of every new memory context
        return t;
    }();
    return *s;
}

}  // namespace

object* stock_font(int index);

}  // namespace platform::gdi

namespace win {

using namespace platform::gdi;

HGDIOBJ GetStockObject(int index) {
    // Index 9 lies between the pens and the fonts and has no object. The upper bound also keeps
    // the internal bitmap in slot 19 out of reach.
    if (index < 0 || index > DEFAULT_GUI_FONT || index == 9) return nullptr;
    if (index >= OEM_FIXED_FONT && index != DEFAULT_PALETTE) return stock_font(index);
    return stocks().items[index];
}

// ---- contexts -----------------------------------------------------------------------------------------

namespace {

// Fills in the default selections but does not count them. Each creator calls state_hold(d->s, 1)
// once the context is complete; without it the first SelectObject would take the count of a
// default object below zero.
dc_object* new_dc(dc_kind where) {
    auto* d = make<dc_object>();
    d->where = where;
    d->s.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    d->s.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
    d->s.font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    d->s.palette = static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE));
    if (where == dc_kind::memory) {
        d->default_bitmap = reinterpret_cast<HBITMAP>(stocks().items[19]);
        d->s.bitmap = d->default_bitmap;
    }
    return d;
}

// A null or no longer live handle is ignored, so a state without a bitmap needs no special case.
void select_count(HGDIOBJ o, int delta) {
    if (object* x = lookup(o)) x->selected += delta;
}

// Adds or removes one hold on each handle of a state. Every dc_state that exists, current or
// saved, must own exactly one hold, or objects become impossible to delete or can be deleted while
// still in use.
void state_hold(const dc_state& s, int delta) {
    select_count(s.bitmap, delta);
    select_count(s.brush, delta);
    select_count(s.pen, delta);
    select_count(s.font, delta);
    select_count(s.palette, delta);
}

}  // namespace

HDC CreateDCA(const char* driver, const char*, const char*, const void*) {
    if (!driver || strcasecmp(driver, "DISPLAY") != 0) {
        SetLastError(87);
        return nullptr;
    }
    dc_object* d = new_dc(dc_kind::display);
    state_hold(d->s, 1);
    return reinterpret_cast<HDC>(d);
}

// Each call makes a new context with default state; nothing carries over from an earlier context
// of the same window.
HDC GetDC(void* window) {
    if (!window) return CreateDCA("DISPLAY", nullptr, nullptr, nullptr);
    const platform::gdi::window_surface_fn provider = platform::gdi::window_provider_slot().load();
    platform::gdi::window_surface ws{};
    // The provider must both accept the window and supply a live bitmap; otherwise no context is
    // created.
    if (!provider || !provider(window, &ws) || !bitmap_of(ws.bitmap)) {
        SetLastError(1400);
        return nullptr;
    }
    dc_object* d = new_dc(dc_kind::window);
    d->window_surface = ws.bitmap;
    // This hold stops DeleteObject from freeing the window's bitmap, and SelectObject from putting
    // it in a memory context, while the window context exists. DeleteDC releases it.
    select_count(ws.bitmap, 1);
    d->window_client = ws.client;
    state_hold(d->s, 1);
    return reinterpret_cast<HDC>(d);
}

// The window argument is ignored and the context is destroyed, so its handle is invalid
// afterwards.
int ReleaseDC(void*, HDC dc) { return DeleteDC(dc); }

// The source context is only checked for being valid, and null is accepted. No colours, mapping or
// selections are copied from it: the new context starts with the defaults and the 1x1 monochrome
// bitmap.
HDC CreateCompatibleDC(HDC dc) {
    if (dc && !dc_of(dc)) {
        SetLastError(6);
        return nullptr;
    }
    dc_object* d = new_dc(dc_kind::memory);
    state_hold(d->s, 1);
    return reinterpret_cast<HDC>(d);
}

BOOL DeleteDC(HDC dc) {
    dc_object* d = dc_of(dc);
    if (!d) return 0;
    // The holds of the current state, of every saved state and of the window bitmap must all go
    // before the delete, because they are read from the context itself. A missed one would leave
    // its object undeletable.
    state_hold(d->s, -1);
    for (const auto& s : d->saved) state_hold(s, -1);
    if (d->window_surface) select_count(d->window_surface, -1);
    // Leaves the live set before the memory is freed, so lookup() does not return a dangling
    // pointer.
    forget(d);
    delete d;
    return 1;
}

int SaveDC(HDC dc) {
    dc_object* d = dc_of(dc);
    if (!d) return 0;
    d->saved.push_back(d->s);
    // The saved copy refers to the same objects as the current state, so each gets a second hold.
    // The returned level is the stack depth: 1 for the first save.
    state_hold(d->s, 1);
    return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
    dc_object* d = dc_of(dc);
    if (!d) return 0;
    const int n = static_cast<int>(d->saved.size());
    // A negative argument counts back from the newest save: with three saves, -1 gives level 3 and
    // -3 gives level 1. Zero stays level 0 and is refused below.
    const int level = saved < 0 ? n + saved + 1 : saved;
    if (level < 1 || level > n) return 0;
    // Restoring level 2 of 3 drops the holds of the current state, moves saved[1] into its place
    // together with the holds it already has, drops those of saved[2] and leaves one save on the
    // stack. Hence no new hold is taken for the restored state.
    state_hold(d->s, -1);
    d->s = d->saved[static_cast<size_t>(level - 1)];
    for (int i = level; i < n; ++i) state_hold(d->saved[static_cast<size_t>(i)], -1);
    d->saved.resize(static_cast<size_t>(level - 1));
    return 1;
}

// ---- printing -----------------------------------------------------------------------------------------

namespace {

dc_object* printer_of(HDC dc) {
    dc_object* d = dc_of(dc);
    return d && d->where == dc_kind::printer ? d : nullptr;
}

// Sets every byte to 0xFF, which is white in a 32-bit pixel, the fourth byte included.
void page_clear(surface& page) { std::fill(page.own.begin(), page.own.end(), uint8_t{0xFF}); }

}  // namespace

// Only one document can be open per context. Page numbers restart with each document, and the
// result is 1 for success rather than a job number.
int StartDocA(HDC dc, const DOCINFOA*) {
    dc_object* d = printer_of(dc);
    if (!d || d->in_document) return SP_ERROR;
    d->in_document = true;
    d->pages_ended = 0;
    return 1;
}

// Does not clear the page: it is already white from creation, the last EndPage or AbortDoc.
// Anything drawn before this call therefore appears on the page.
int StartPage(HDC dc) {
    dc_object* d = printer_of(dc);
    if (!d || !d->in_document || d->in_page) return SP_ERROR;
    d->in_page = true;
    return 1;
}

int EndPage(HDC dc) {
    dc_object* d = printer_of(dc);
    if (!d || !d->in_page) return SP_ERROR;
    d->in_page = false;
    ++d->pages_ended;
    // The counter is raised first, so the sink sees 1 for the first page. The page is cleared only
    // after the sink returns, because the sink reads its pixels; the sink must not delete the
    // context.
    if (d->printer_sink) d->printer_sink(dc, d->pages_ended);
    page_clear(*d->screen_store);
    return 1;
}

// Refused while a page is open, so an unfinished page has to be ended or the document aborted
// first.
int EndDoc(HDC dc) {
    dc_object* d = printer_of(dc);
    if (!d || !d->in_document || d->in_page) return SP_ERROR;
    d->in_document = false;
    return 1;
}

// Drops the open page without calling the sink. Pages ended earlier have already been handed over
// and are not taken back.
int AbortDoc(HDC dc) {
    dc_object* d = printer_of(dc);
    if (!d || !d->in_document) return SP_ERROR;
    d->in_document = d->in_page = false;
    page_clear(*d->screen_store);
    return 1;
}

int GetDeviceCaps(HDC dc, int index) {
    const dc_object* d = dc_of(dc);
    if (!d) return 0;
    if (d->where == dc_kind::printer) {
        const surface& page = *d->screen_store;
        switch (index) {
            case DRIVERVERSION: return 0x4000;
            case TECHNOLOGY: return DT_RASPRINTER;
            // Millimetres are pixels / dpi * 25.4, kept in integers by scaling both factors by
            // ten. A page 2480 pixels wide at 300 dpi gives 2480 * 254 / 3000 = 209.97, rounded to
            // 210.
            case HORZSIZE: return MulDiv(page.width, 254, d->printer_dpi * 10);
            case VERTSIZE: return MulDiv(page.height, 254, d->printer_dpi * 10);
            case HORZRES: return page.width;
            case VERTRES: return page.height;
            case BITSPIXEL: return 32;
            case PLANES: return 1;
            case NUMCOLORS: return -1;
            case RASTERCAPS: return RC_BITBLT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
            case LOGPIXELSX:
            case LOGPIXELSY: return d->printer_dpi;
            case COLORRES: return 24;
            default: return 0;
        }
    }
    // Display, window and memory contexts all answer with the configured screen; the size and
    // depth of a selected bitmap play no part.
    const screen sc = current_screen();
    switch (index) {
        case DRIVERVERSION: return 0x4000;
        case TECHNOLOGY: return DT_RASDISPLAY;
        case HORZSIZE: return MulDiv(sc.width, 254, sc.dpi * 10);
        case VERTSIZE: return MulDiv(sc.height, 254, sc.dpi * 10);
        case HORZRES: return sc.width;
        case VERTRES: return sc.height;
        case BITSPIXEL: return sc.bits;
        case PLANES: return 1;
        case NUMCOLORS: return sc.bits <= 8 ? 20 : -1;
        case RASTERCAPS:
            return RC_BITBLT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB |
                   (sc.bits <= 8 ? RC_PALETTE : 0);
        case LOGPIXELSX:
        case LOGPIXELSY: return sc.dpi;
        case SIZEPALETTE: return sc.bits <= 8 ? 256 : 0;
        case NUMRESERVED: return sc.bits <= 8 ? 20 : 0;
        case COLORRES: return sc.bits <= 8 ? 18 : 24;
        default: return 0;
    }
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ o) {
    dc_object* d = dc_of(dc);
    object* x = lookup(o);
    if (!d || !x) return nullptr;
    HGDIOBJ old = nullptr;
    switch (x->type) {
        // Only a memory context takes a bitmap. The stock 1x1 bitmap is exempt from the
        // single-context rule because every new memory context starts with it, and selecting the
        // current bitmap again is allowed.
        case kind::bitmap: {
            auto* b = static_cast<bitmap_object*>(x);
            if (d->where != dc_kind::memory) return nullptr;
            // A bitmap lives in one context at a time.
            if (b->selected > 0 && !b->stock && o != d->s.bitmap) return nullptr;
            old = d->s.bitmap;
            d->s.bitmap = static_cast<HBITMAP>(o);
            break;
        }
        case kind::brush: old = d->s.brush, d->s.brush = static_cast<HBRUSH>(o); break;
        case kind::pen: old = d->s.pen, d->s.pen = static_cast<HPEN>(o); break;
        case kind::font: old = d->s.font, d->s.font = static_cast<HFONT>(o); break;
        // The result is the int from SelectClipRgn cast to a handle, not a previous object. The
        // early return skips the counting, so a region gains no hold from being selected.
        case kind::region: {
            const int r = SelectClipRgn(dc, static_cast<HRGN>(o));
            return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(r));
        }
        // Palettes end up here as well; they are selected with SelectPalette.
        default: return nullptr;
    }
    // The new object gains the hold that the old one loses. Selecting the object already in place
    // nets to zero.
    select_count(o, 1);
    select_count(old, -1);
    return old;
}

HGDIOBJ GetCurrentObject(HDC dc, UINT k) {
    dc_object* d = dc_of(dc);
    if (!d) return nullptr;
    switch (k) {
        case 1: return d->s.pen;
        case 2: return d->s.brush;
        case 5: return d->s.palette;
        case 6: return d->s.font;
        case 7: return d->s.bitmap;
        default: return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ o) {
    object* x = lookup(o);
    if (!x || x->type == kind::dc) return 0;
    // Success is reported although nothing is freed, so code may pass every object it used to
    // DeleteObject without telling stock ones apart.
    if (x->stock) return 1;
    // Windows refuses to delete a selected object.
    if (x->selected > 0) return 0;
    forget(x);
    delete x;
    return 1;
}

// Answers for bitmaps and palettes; other kinds give 0. For a bitmap, a null out asks for the size
// needed, and a buffer smaller than a BITMAP gets nothing written.
int GetObjectA(HGDIOBJ o, int size, void* out) {
    object* x = lookup(o);
    if (!x) return 0;
    if (x->type == kind::bitmap) {
        const auto* b = static_cast<bitmap_object*>(x);
        if (!out) return sizeof(BITMAP);
        if (size < static_cast<int>(sizeof(BITMAP))) return 0;
        BITMAP m{};
        m.bmWidth = b->px.width;
        m.bmHeight = b->px.height;
        m.bmWidthBytes = static_cast<LONG>(b->px.stride);
        m.bmPlanes = 1;
        m.bmBitsPixel = static_cast<WORD>(b->px.bits);
        // Only a DIB section exposes its pixel address; for other bitmaps the field is null.
        m.bmBits = b->dib_section ? b->px.data : nullptr;
        std::memcpy(out, &m, sizeof(m));
        return sizeof(BITMAP);
    }
    if (x->type == kind::palette) {
        const auto* p = static_cast<palette_object*>(x);
        if (out && size >= 2) {
            // A palette reports its number of entries as a 16-bit value, not the entries
            // themselves; GetPaletteEntries returns those.
            const WORD n = static_cast<WORD>(p->entries.size());
            std::memcpy(out, &n, 2);
        }
        return 2;
    }
    return 0;
}

COLORREF SetTextColor(HDC dc, COLORREF c) {
    dc_object* d = dc_of(dc);
    if (!d) return CLR_INVALID;
    // The mask drops the top byte, so 0x02112233 is stored as 0x112233. A stored colour thus
    // cannot be mistaken for CLR_INVALID, which signals a bad context.
    return std::exchange(d->s.text, c & 0xFFFFFF);
}
COLORREF GetTextColor(HDC dc) {
    dc_object* d = dc_of(dc);
    return d ? d->s.text : CLR_INVALID;
}
COLORREF SetBkColor(HDC dc, COLORREF c) {
    dc_object* d = dc_of(dc);
    if (!d) return CLR_INVALID;
    return std::exchange(d->s.background, c & 0xFFFFFF);
}
COLORREF GetBkColor(HDC dc) {
    dc_object* d = dc_of(dc);
    return d ? d->s.background : CLR_INVALID;
}
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* old) {
    dc_object* d = dc_of(dc);
    if (!d) return 0;
    if (old) *old = d->s.brush_org;
    d->s.brush_org = {x, y};
    return 1;
}
// Both accepted modes are nonzero, so a result of 0 can only mean failure. The same holds for
// SetROP2 and SetStretchBltMode.
int SetBkMode(HDC dc, int mode) {
    dc_object* d = dc_of(dc);
    if (!d || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    return std::exchange(d->s.bk_mode, mode);
}
int GetBkMode(HDC dc) {
    dc_object* d = dc_of(dc);
    return d ? d->s.bk_mode : 0;
}
int SetROP2(HDC dc, int mode) {
    dc_object* d = dc_of(dc);
    if (!d || mode < R2_BLACK || mode > R2_WHITE) return 0;
    return std::exchange(d->s.rop2, mode);
}
int GetROP2(HDC dc) {
    dc_object* d = dc_of(dc);
    return d ? d->s.rop2 : 0;
}
int SetStretchBltMode(HDC dc, int mode) {
    dc_object* d = dc_of(dc);
    if (!d || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    return std::exchange(d->s.stretch, mode);
}
int GetStretchBltMode(HDC dc) {
    dc_object* d = dc_of(dc);
    return d ? d->s.stretch : 0;
}
UINT SetTextAlign(HDC dc, UINT align) {
    dc_object* d = dc_of(dc);
    // Zero is a valid alignment, so failure needs a different value here. The alignment bits are
    // stored unchecked.
    if (!d) return 0xFFFFFFFF;
    return std::exchange(d->s.align, align);
}

// ---- coordinates ----------------------------------------------------------------------------------------

int MulDiv(int number, int numerator, int denominator) {
    // The result is rounded half away from zero: for -5 * 1 / 2 the code computes (5 + 1) / 2 = 3
    // and negates it to -3. A zero denominator or a result outside 32 bits gives -1, which is also
    // a possible true result, so callers must exclude those cases beforehand.
    if (denominator == 0) return -1;
    const int64_t p = int64_t{number} * numerator;
    const int64_t half = std::abs(int64_t{denominator}) / 2;
    const bool negative = (p < 0) != (denominator < 0);
    const int64_t q = (std::abs(p) + half) / std::abs(int64_t{denominator});
    const int64_t r = negative ? -q : q;
    if (r > INT32_MAX || r < INT32_MIN) return -1;
    return static_cast<int>(r);
}

namespace {

// Fixed map modes: window units per inch against the device's dots per inch (a printer context's
// own resolution, the screen's otherwise), y up.
bool fixed_extents(const dc_object* d, int mode, SIZE* window, SIZE* viewport) {
    int per_inch = 0;
    switch (mode) {
        case MM_LOMETRIC: per_inch = 254; break;
        case MM_HIMETRIC: per_inch = 2540; break;
        case MM_LOENGLISH: per_inch = 100; break;
        case MM_HIENGLISH: per_inch = 1000; break;
        case MM_TWIPS: per_inch = 1440; break;
        default: return false;
    }
    // Only a printer context uses its own resolution; a memory context made from one maps with the
    // screen's dpi. At 96 dpi MM_LOMETRIC gets window 254 and viewport 96, -96, so the logical
    // point (254, 254) lands at (96, -96) with both origins at zero.
    const int dpi = d->where == dc_kind::printer && d->printer_dpi > 0 ? d->printer_dpi : current_screen().dpi;
    *window = {per_inch, per_inch};
    *viewport = {dpi, -dpi};
    return true;
}

// Isotropic mode keeps one scale on both axes: the smaller one, signs kept.
void isotropic_fix(dc_state& s) {
    // Zero window extents are skipped because both scales divide by them.
    if (s.map_mode != MM_ISOTROPIC || s.window_ext.cx == 0 || s.window_ext.cy == 0) return;
    const double sx = std::fabs(double(s.viewport_ext.cx) / s.window_ext.cx);
    const double sy = std::fabs(double(s.viewport_ext.cy) / s.window_ext.cy);
    // With window 100x100 and viewport 200x50 the scales are 2 and 0.5, so the viewport width
    // becomes 0.5 * 100 = 50. The reduced extent replaces the caller's value, so the window extent
    // should be set before the viewport extent.
    if (sx > sy) {
        const int v = static_cast<int>(std::lround(sy * std::abs(s.window_ext.cx)));
        s.viewport_ext.cx = s.viewport_ext.cx < 0 ? -v : v;
    } else if (sy > sx) {
        const int v = static_cast<int>(std::lround(sx * std::abs(s.window_ext.cy)));
        s.viewport_ext.cy = s.viewport_ext.cy < 0 ? -v : v;
    }
}

}  // namespace

int SetMapMode(HDC dc, int mode) {
    dc_object* d = dc_of(dc);
    if (!d || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
    const int old = d->s.map_mode;
    d->s.map_mode = mode;
    if (mode == MM_TEXT) {
        d->s.window_ext = d->s.viewport_ext = {1, 1};
    } else if (!fixed_extents(d, mode, &d->s.window_ext, &d->s.viewport_ext) && old != MM_ISOTROPIC &&
               old != MM_ANISOTROPIC) {
        // Switching to a scalable mode starts from the previous mode's extents.
        SIZE w, v;
        // MM_TEXT has no fixed extents, so coming from it starts at one unit per pixel.
        if (!fixed_extents(d, old, &w, &v)) w = v = {1, 1};
        d->s.window_ext = w;
        d->s.viewport_ext = v;
    }
    // Matters when MM_ANISOTROPIC changes to MM_ISOTROPIC, where the kept extents may have unequal
    // scales.
    isotropic_fix(d->s);
    return old;
}

int GetMapMode(HDC dc) {
    dc_object* d = dc_of(dc);
    return d ? d->s.map_mode : 0;
}

BOOL SetWindowOrgEx(HDC dc, int x, int y, POINT* previous) {
    dc_object* d = dc_of(dc);
    if (!d) return 0;
    if (previous) *previous = d->s.window_org;
    d->s.window_org = {x, y};
    return 1;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    dc_object* d = dc_of(dc);
    if (!d) return 0;
    if (previous) *previous = d->s.viewport_org;
    d->s.viewport_org = {x, y};
    return 1;
}

BOOL SetWindowExtEx(HDC dc, int x, int y, SIZE* previous) {
    dc_object* d = dc_of(dc);
    if (!d) return 0;
    if (previous) *previous = d->s.window_ext;
    // Only the scalable modes take extents; the others keep theirs and succeed.
    if (d->s.map_mode != MM_ISOTROPIC && d->s.map_mode != MM_ANISOTROPIC) return 1;
    // A window extent is the divisor in to_device(), so zero is refused and the old extents stay.
    // *previous has been filled in by then, even though the call fails.
    if (x == 0 || y == 0) return 0;
    d->s.window_ext = {x, y};
    isotropic_fix(d->s);
    return 1;
}

BOOL SetViewportExtEx(HDC dc, int x, int y, SIZE* previous) {
    dc_object* d = dc_of(dc);
    if (!d) return 0;
    if (previous) *previous = d->s.viewport_ext;
    if (d->s.map_mode != MM_ISOTROPIC && d->s.map_mode != MM_ANISOTROPIC) return 1;
    // A viewport extent is the divisor in DPtoLP, so zero must not be stored.
    if (x == 0 || y == 0) return 0;
    d->s.viewport_ext = {x, y};
    isotropic_fix(d->s);
    return 1;
}

BOOL GetWindowExtEx(HDC dc, SIZE* out) {
    dc_object* d = dc_of(dc);
    if (!d || !out) return 0;
    *out = d->s.window_ext;
    return 1;
}

BOOL GetWindowOrgEx(HDC dc, POINT* out) {
    dc_object* d = dc_of(dc);
    if (!d || !out) return 0;
    *out = d->s.window_org;
    return 1;
}

BOOL GetViewportOrgEx(HDC dc, POINT* out) {
    dc_object* d = dc_of(dc);
    if (!d || !out) return 0;
    *out = d->s.viewport_org;
    return 1;
}

BOOL GetViewportExtEx(HDC dc, SIZE* out) {
    dc_object* d = dc_of(dc);
    if (!d || !out) return 0;
    *out = d->s.viewport_ext;
    return 1;
}

BOOL LPtoDP(HDC dc, POINT* points, int count) {
    dc_object* d = dc_of(dc);
    if (!d || (!points && count > 0)) return 0;
    // Converts in place with the same mapping as drawing. A count of zero or less changes nothing
    // and succeeds.
    for (int i = 0; i < count; ++i) points[i] = to_device(*d, points[i]);
    return 1;
}

BOOL DPtoLP(HDC dc, POINT* points, int count) {
    dc_object* d = dc_of(dc);
    if (!d || (!points && count > 0)) return 0;
    const dc_state& s = d->s;
    for (int i = 0; i < count; ++i) {
        // The inverse of to_device(), but rounded on its own, so a round trip can be off by a
        // unit: in MM_LOMETRIC at 96 dpi, 100 maps to 38 and 38 maps back to 101.
        points[i].x = MulDiv(points[i].x - s.viewport_org.x, s.window_ext.cx, s.viewport_ext.cx) + s.window_org.x;
        points[i].y = MulDiv(points[i].y - s.viewport_org.y, s.window_ext.cy, s.viewport_ext.cy) + s.window_org.y;
    }
    return 1;
}

// ---- rectangles -------------------------------------------------------------------------------------------

BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
    if (!r) return 0;
    *r = {left, top, right, bottom};
    return 1;
}
BOOL SetRectEmpty(RECT* r) { return SetRect(r, 0, 0, 0, 0); }
// Right and bottom edges are exclusive, so equal edges, inverted edges and a null pointer all
// count as empty.
BOOL IsRectEmpty(const RECT* r) { return !r || r->left >= r->right || r->top >= r->bottom; }
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return 0;
    // rect_intersect leaves its output alone when nothing overlaps, so the empty result is written
    // here.
    if (!rect_intersect(out, *a, *b)) {
        *out = {0, 0, 0, 0};
        return 0;
    }
    return 1;
}
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
    if (!out || !a || !b) return 0;
    // An empty rectangle adds nothing to the union, wherever it lies; otherwise an empty one at
    // the origin would stretch the result to it. Two empty ones give a zeroed rectangle and 0.
    if (IsRectEmpty(a) && IsRectEmpty(b)) return SetRectEmpty(out), 0;
    if (IsRectEmpty(a)) return *out = *b, 1;
    if (IsRectEmpty(b)) return *out = *a, 1;
    *out = {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
    return 1;
}
BOOL OffsetRect(RECT* r, int dx, int dy) {
    if (!r) return 0;
    r->left += dx, r->right += dx, r->top += dy, r->bottom += dy;
    return 1;
}
BOOL InflateRect(RECT* r, int dx, int dy) {
    if (!r) return 0;
    // Each side moves, so the width grows by 2 * dx. Negative values may invert the rectangle:
    // {0,0,10,10} by -6 becomes {6,6,4,4}, which IsRectEmpty reports as empty.
    r->left -= dx, r->right += dx, r->top -= dy, r->bottom += dy;
    return 1;
}
BOOL PtInRect(const RECT* r, POINT p) {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom;
}

// ---- palettes ----------------------------------------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* lp) {
    if (!lp || lp->palVersion != 0x300 || lp->palNumEntries == 0) return nullptr;
    auto* p = make<palette_object>();
    // Copies palNumEntries entries, so the caller's array must really hold that many and may be
    // freed afterwards.
    p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
    return reinterpret_cast<HPALETTE>(p);
}

// Works on every kind of context and ignores the background flag. The selected palette cannot be
// deleted until another takes its place and no saved state holds it.
HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
    dc_object* d = dc_of(dc);
    if (!d || !as<palette_object>(palette, kind::palette)) return nullptr;
    HPALETTE old = d->s.palette;
    d->s.palette = palette;
    select_count(palette, 1);
    select_count(old, -1);
    return old;
}

// True colour has no hardware palette: realising maps nothing. An indexed screen takes the
// palette's entries into its hardware palette, and the indexed device bitmap (or screen store) the
// context draws on takes that table: its pixels are indices into the realised palette. A printer
// is true colour.
UINT RealizePalette(HDC dc) {
    dc_object* d = dc_of(dc);
    if (!d) return 0xFFFFFFFF;
    const int bits = current_screen().bits;
    if (bits != 4 && bits != 8) return 0;
    if (d->where == dc_kind::printer) return 0;
    const auto* p = as<palette_object>(d->s.palette, kind::palette);
    if (!p || p->stock) return 0;
    std::vector<RGBQUAD> table;
    const UINT n = system_palette_realise(p->entries, bits, &table);
    surface* t = nullptr;
    if (d->where == dc_kind::memory) {
        const bitmap_object* b = bitmap_of(d->s.bitmap);
        // DIB sections keep their own colour table, and the stock bitmap is shared between
        // contexts, so neither is changed.
        if (b && !b->dib_section && !b->stock) t = &bitmap_of(d->s.bitmap)->px;
    } else if (d->where == dc_kind::display) {
        t = d->screen_store.get();
    }
    if (t && (t->bits == 4 || t->bits == 8)) {
        // Gives every possible pixel value an entry: 16 for a 4-bit surface, 256 for an 8-bit one.
        // Missing entries become black and surplus ones are cut off.
        table.resize(size_t{1} << t->bits, RGBQUAD{0, 0, 0, 0});
        t->table = std::move(table);
    }
    return n;
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, PALETTEENTRY* out) {
    const auto* p = as<palette_object>(palette, kind::palette);
    if (!p) return 0;
    const UINT n = static_cast<UINT>(p->entries.size());
    if (!out) return n;
    // Must come before the subtraction, which would wrap around in unsigned arithmetic. With 20
    // entries, start 18 and count 5 the result is 2.
    if (start >= n) return 0;
    const UINT k = std::min(count, n - start);
    std::copy_n(p->entries.begin() + start, k, out);
    return k;
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF c) {
    const auto* p = as<palette_object>(palette, kind::palette);
    if (!p || p->entries.empty()) return CLR_INVALID;
    UINT best = 0;
    int best_d = INT32_MAX;
    for (UINT i = 0; i < p->entries.size(); ++i) {
        const auto& e = p->entries[i];
        const int dr = e.peRed - GetRValue(c), dg = e.peGreen - GetGValue(c), db = e.peBlue - GetBValue(c);
        // Squared distance in RGB, at most 3 * 255 * 255 = 195075, so it fits an int. The strict
        // comparison keeps the lowest index when several entries are equally near.
        const int dd = dr * dr + dg * dg + db * db;
        if (dd < best_d) best_d = dd, best = i;
    }
    return best;
}

UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, PALETTEENTRY* out) {
    const int bits = current_screen().bits;
    if (!dc_of(dc) || (bits != 4 && bits != 8)) return 0;
    const std::vector<RGBQUAD> t = system_palette(bits);
    const UINT size = static_cast<UINT>(t.size());
    if (!out) return size;
    UINT k = 0;
    // Copied field by field, because RGBQUAD and PALETTEENTRY order their colour bytes
    // differently. A start beyond the table copies nothing and returns 0.
    for (UINT i = start; i < size && k < count; ++i, ++k) out[k] = {t[i].rgbRed, t[i].rgbGreen, t[i].rgbBlue, 0};
    return k;
}

// The page is allocated before the context is made, so a refused size leaves no registered object
// behind. Every printer context thus has a screen_store, which GetDeviceCaps, EndPage and AbortDoc
// dereference without a check.
HDC printer_dc_create(int w, int h, int dpi, std::function<void(HDC, int)> sink) {
    if (dpi <= 0 || w <= 0 || h <= 0) return nullptr;
    auto page = std::make_unique<surface>();
    page->width = w;
    page->height = h;
    page->bits = 32;
    if (!surface_alloc(page.get())) return nullptr;
    page_clear(*page);
    dc_object* d = new_dc(dc_kind::printer);
    d->screen_store = std::move(page);
    d->printer_dpi = dpi;
    d->printer_sink = std::move(sink);
    state_hold(d->s, 1);
    return reinterpret_cast<HDC>(d);
}

}  // namespace win

namespace platform::gdi {

int32_t clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

namespace {

// One axis: (l - window origin) * viewport extent / window extent + viewport origin, rounded half
// away from zero, in 64 bits and clamped to 32, so coordinates far off any bitmap stay far off.
int32_t axis_to_device(int64_t l, int64_t window_org, int64_t viewport_org, int64_t vext, int64_t wext, bool text) {
    const int64_t rel = l - window_org;
    // MM_TEXT only shifts by the two origins and ignores the extents.
    if (text || wext == 0) return clamp32(rel + viewport_org);
    const int64_t p = rel * vext;
    // Rounds the magnitude and puts the sign back afterwards. For y = 100 in MM_LOMETRIC at 96
    // dpi, p is -9600, q is (9600 + 127) / 254 = 38, and the result is -38 plus the viewport
    // origin.
    const int64_t q = (std::abs(p) + std::abs(wext) / 2) / std::abs(wext);
    return clamp32(((p < 0) != (wext < 0) ? -q : q) + viewport_org);
}

}  // namespace

win::POINT to_device(const dc_object& d, win::POINT p) {
    const dc_state& s = d.s;
    const bool text = s.map_mode == win::MM_TEXT;
    return {axis_to_device(p.x, s.window_org.x, s.viewport_org.x, s.viewport_ext.cx, s.window_ext.cx, text),
            axis_to_device(p.y, s.window_org.y, s.viewport_org.y, s.viewport_ext.cy, s.window_ext.cy, text)};
}

// Maps the far corner as a point instead of scaling the size, so adjoining shapes share an edge.
// In MM_LOMETRIC at 96 dpi, x = 50 with w = 50 spans 19 to 38, and a shape starting at 100 begins
// at 38. The sum is formed in 64 bits and clamped.
win::POINT to_device_end(const dc_object& d, win::POINT p, int64_t w, int64_t h) {
    return to_device(d, {clamp32(int64_t{p.x} + w), clamp32(int64_t{p.y} + h)});
}

win::RECT rect_to_device(const dc_object& d, const win::RECT& r) {
    const win::POINT a = to_device(d, {r.left, r.top}), b = to_device(d, {r.right, r.bottom});
    // The corners are sorted because a negative extent flips an axis: {0,0,254,254} in MM_LOMETRIC
    // at 96 dpi becomes {0,-96,96,0}.
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

bool rect_intersect(win::RECT* out, const win::RECT& a, const win::RECT& b) {
    // Computed into a local first, so out may point to a or b. Rectangles that only touch have no
    // common pixel and return false with *out unchanged.
    const win::RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                      std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) return false;
    *out = r;
    return true;
}

// Returns the device rectangles drawing may touch. An empty list means draw nothing: there is no
// target, the client area misses the bitmap, or the clip leaves no pixel.
std::vector<win::RECT> clip_rects(const dc_object& d) {
    std::vector<win::RECT> out;
    const surface* t = d.target();
    if (!t) return out;
    win::RECT bounds{0, 0, t->width, t->height};
    if (d.where == dc_kind::window) {
        // The copy keeps the input apart from the output. A window context is confined to its
        // client rectangle within the bitmap it draws on.
        const win::RECT whole = bounds;
        if (!rect_intersect(&bounds, whole, d.window_client)) return out;
    }
    // No clip at all means the full bounds, whereas a clip with no rectangles yields an empty
    // list.
    if (!d.s.clip) {
        out.push_back(bounds);
        return out;
    }
    for (const win::RECT& r : *d.s.clip) {
        win::RECT c;
        if (rect_intersect(&c, r, bounds)) out.push_back(c);
    }
    return out;
}

}  // namespace platform::gdi

namespace platform::gdi::testing {

win::HDC create_printer_dc(int w, int h, int dpi, page_sink sink) {
    return win::printer_dc_create(w, h, dpi, std::move(sink));
}

}  // namespace platform::gdi::testing
