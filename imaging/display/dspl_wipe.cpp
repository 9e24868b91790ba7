#include "dspl_wipe.h"

#include <utility>

#include "dspl_draw.h"
#include "model/px_page.h"
#include "platform/crt/rand.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "runtime/os_platform.h"

namespace dspl_wipe {

// ---- pictures and tables -------------------------------------------------------------------------

picture::picture(win::HDC like, int64_t width, int64_t height) {
    dc_ = OS_memory_dc_create(like, width, height, nullptr, &previous_);
}

picture::~picture() {
    if (dc_) OS_memory_dc_delete(dc_, previous_);
}

picture::picture(picture&& other) noexcept
    : dc_(std::exchange(other.dc_, nullptr)), previous_(std::exchange(other.previous_, nullptr)) {}

picture& picture::operator=(picture&& other) noexcept {
    if (this != &other) {
        if (dc_) OS_memory_dc_delete(dc_, previous_);
        dc_ = std::exchange(other.dc_, nullptr);
        previous_ = std::exchange(other.previous_, nullptr);
    }
    return *this;
}

table::~table() {
    if (!tag_) return;
    if (values_) KR_memm_free(tag_, values_, __FILE__, __LINE__);
    KR_memm_free_all(tag_, __FILE__, __LINE__);
}

bool table::allocate(int64_t count) {
    tag_ = KR_memm_unique_tag_get(__FILE__, __LINE__);
    // Counts come from the client size: a product past 63 bits is asked for as the largest size,
    // which the memory manager refuses like any size it cannot have.
    const int64_t limit = INT64_MAX / static_cast<int64_t>(sizeof(int32_t));
    const int64_t bytes = count < 0 || count > limit ? INT64_MAX : count * static_cast<int64_t>(sizeof(int32_t));
    values_ = bytes == INT64_MAX
                  ? nullptr
                  : static_cast<int32_t*>(KR_memm_alloc(tag_, static_cast<uint64_t>(bytes), __FILE__, __LINE__));
    if (!values_) {
        KR_ERR(-1000, bytes, tag_);
        return false;
    }
    count_ = count;
    return true;
}

int64_t random_below(int64_t n) {
    if (n <= 1) return 0;
    int64_t r = platform::crt::rand();
    if (n > platform::crt::rand_max + 1) r = r * (platform::crt::rand_max + 1) + platform::crt::rand();
    return r % n;
}

// ---- the frame -----------------------------------------------------------------------------------

frame::frame(const arguments& a) : args(a), S(a.size), T(a.duration) {
    int64_t r[4] = {0, 0, 0, 0};
    OS_client_rect_get_ex(a.window, r);
    left = r[0], top = r[1], right = r[2], bottom = r[3];
    window_dc = win::GetDC(a.window);
}

frame::~frame() {
    // The pictures go before the window's context they were made compatible with.
    fresh = picture();
    if (window_dc) win::ReleaseDC(args.window, window_dc);
}

picture frame::blank(int64_t w, int64_t h) const {
    return picture(window_dc, w < 0 ? right - left + 1 : w, h < 0 ? bottom - top + 1 : h);
}

picture frame::drawn(HIORRA image, int32_t group) const {
    picture p = blank();
    if (p.dc()) iPX_dspl_image_draw(image, group, args.window, p.dc(), nullptr);
    return p;
}

void frame::prepare() { fresh = drawn(args.new_image, args.new_group); }

void frame::start() { start_ = OS_tick_count_get(nullptr); }

void frame::copy(win::HDC to, win::HDC from, const box& q, int64_t px, int64_t py, uint32_t rop) {
    if (q.x1 < q.x0 || q.y1 < q.y0) return;
    const int64_t point[2] = {px, py};
    const int64_t rect[4] = {q.x0, q.y0, q.x1, q.y1};
    OS_bitblt(to, from, rect, point, rop);
}

void frame::stretch(win::HDC to, win::HDC from, const box& q, const box& source) {
    if (q.x1 < q.x0 || q.y1 < q.y0 || source.y1 < source.y0) return;
    const int64_t rect[4] = {q.x0, q.y0, q.x1, q.y1};
    const int64_t from_rect[4] = {source.x0, source.y0, source.x1, source.y1};
    OS_stretchblt(to, from, rect, from_rect, 0x00CC0020);
}

void frame::outline(win::HDC dc, const box& r) {
    if (!dc) return;
    const win::RECT edges{static_cast<win::LONG>(r.x0), static_cast<win::LONG>(r.y0), static_cast<win::LONG>(r.x1),
                          static_cast<win::LONG>(r.y1)};
    win::HBRUSH black = win::CreateSolidBrush(win::RGB(0, 0, 0));
    win::FrameRect(dc, &edges, black);
    win::DeleteObject(black);
}

void frame::flush() const {
    const int64_t empty[4] = {0, 0, -1, -1};
    OS_window_rect_update(args.window, empty);
}

bool frame::wait(int64_t n, int64_t x) const {
    // n x elapsed < x, with elapsed an integer: elapsed < ceil(x / n). Without units or target
    // there is nothing to wait for (a target no count of units could reach would never end).
    if (n <= 0 || x <= 0) {
        OS_tick_count_get(nullptr);
        return false;
    }
    const int64_t target = x / n + (x % n != 0 ? 1 : 0);
    const uint32_t goal = target > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(target);
    bool waited = false;
    // The difference modulo 2^32 keeps its meaning across the counter's wrap.
    while (static_cast<uint32_t>(OS_tick_count_get(nullptr) - start_) < goal) waited = true;
    return waited;
}

}  // namespace dspl_wipe

// ---- the entry -----------------------------------------------------------------------------------

namespace {

using namespace dspl_wipe;

bool image_valid(HIORRA image) { return iPX_image_is_valid && iPX_image_is_valid(image); }

// The routine of each style, and whether it draws the new picture and takes the start tick itself
// (after allocating its table or making pictures of its own).
struct style_entry {
    void (*run)(frame&);
    bool own_start;
};
constexpr style_entry kStyles[kStyleCount] = {
    {bands, false},          // 0 bands from the left
    {bands, false},          // 1 bands from the right
    {random_blocks, true},   // 2
    {diagonal, false},       // 3 from the top-left corner
    {clock_sweep, false},    // 4
    {clock_dissolve, true},  // 5
    {clock_sweep, false},    // 6 double
    {bands, false},          // 7 slide in from the left
    {bands, false},          // 8 slide in from the right
    {column_fill, true},     // 9
    {column_pour, true},     // 10
    {page_turn, true},       // 11
    {roll_up, true},         // 12
    {unroll, true},          // 13
    {zoom, false},           // 14 from the centre
    {zoom, false},           // 15 horizontal
    {zoom, false},           // 16 vertical
    {blinds, false},         // 17 horizontal
    {blinds, false},         // 18 vertical
    {blinds, false},         // 19 checker cells
    {balls, true},           // 20
    {wheels, true},          // 21
    {bands, false},          // 22 bands from the top
    {bands, false},          // 23 bands from the bottom
    {diagonal, false},       // 24 from the bottom-right corner
    {diagonal, false},       // 25 from the top-right corner
    {diagonal, false},       // 26 from the bottom-left corner
    {bands, false},          // 27 slide in from the bottom
    {bands, false},          // 28 slide in from the top
};

void run_style(const arguments& a) {
    if (!win::IsWindow(a.window)) {
        KR_ERR_TEXT(-4880, 0, 0, "Incoming parameter is invalid");
        return;
    }
    const style_entry& entry = kStyles[a.style];
    frame f(a);
    if (!entry.own_start) {
        f.prepare();
        f.start();
    }
    entry.run(f);
}

}  // namespace

int32_t iPX_dspl_image_wipe(HIORRA old_image, int32_t old_group, HIORRA new_image, int32_t new_group, win::HWND window,
                            int32_t style, int32_t size, int32_t duration) {
    if (!image_valid(old_image) || !image_valid(new_image)) {
        KR_ERR(-4870, 0, 0);
        return KR_error_check();
    }
    const int64_t s = size < kSizeMin ? kSizeMin : (size > kSizeMax ? kSizeMax : size);
    if (style >= 0 && style < kStyleCount)
        run_style(arguments{old_image, old_group, new_image, new_group, window, style, s, duration});
    return KR_error_check();
}
