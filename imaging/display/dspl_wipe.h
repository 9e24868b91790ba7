// Image wipes: the wipe entry and the frame its 29 styles share. A style draws the new image once
// into an off-screen picture of the client size and then only copies, stretches and frames portions
// of it (and of a few pictures of its own) onto the window, pacing its steps on the tick count.
#pragma once

#include <cstdint>

#include "dspl_types.h"
#include "platform/user/user.h"

// The count of level-0 error records on the calling thread's stack after the wipe.
int32_t iPX_dspl_image_wipe(HIORRA old_image, int32_t old_group, HIORRA new_image, int32_t new_group, win::HWND window,
                            int32_t style, int32_t size, int32_t duration);

namespace dspl_wipe {

constexpr int32_t kStyleCount = 29;
constexpr int64_t kSizeMin = 1, kSizeMax = 120;

struct arguments {
    HIORRA old_image;
    int32_t old_group;
    HIORRA new_image;
    int32_t new_group;
    win::HWND window;
    int32_t style;
    int64_t size;  // clamped
    int64_t duration;
};

// A rectangle with inclusive corners, as every copy and stretch of a wipe takes it.
struct box {
    int64_t x0, y0, x1, y1;
};

// A memory device context holding a bitmap of its own, deleted at the end of its scope.
class picture {
public:
    picture() = default;
    picture(win::HDC like, int64_t width, int64_t height);
    ~picture();
    picture(picture&& other) noexcept;
    picture& operator=(picture&& other) noexcept;
    picture(const picture&) = delete;
    picture& operator=(const picture&) = delete;
    win::HDC dc() const { return static_cast<win::HDC>(dc_); }

private:
    void* dc_ = nullptr;
    void* previous_ = nullptr;
};

// A table of signed 32-bit values under a memory tag of its own; everything under the tag is freed
// at the end of its scope.
class table {
public:
    ~table();
    // False, with -1000 recorded (the bytes asked for and the tag), when the table cannot be had.
    bool allocate(int64_t count);
    int32_t& operator[](int64_t i) { return values_[i]; }
    int64_t count() const { return count_; }

private:
    KR_memm_tag tag_ = 0;
    int32_t* values_ = nullptr;
    int64_t count_ = 0;
};

// The working state of one wipe: the window's context and client rectangle R (enlarged by shown
// scroll bars), the new picture and the pacing clock.
class frame {
public:
    explicit frame(const arguments& a);
    ~frame();
    frame(const frame&) = delete;
    frame& operator=(const frame&) = delete;

    const arguments& args;
    int64_t left = 0, top = 0, right = 0, bottom = 0;
    int64_t S, T;
    win::HDC window_dc = nullptr;
    picture fresh;  // the new image, drawn once

    // A picture of the client size with the image drawn into it as the window would show it.
    picture drawn(HIORRA image, int32_t group) const;
    // Draws the new picture.
    void prepare();
    // A picture of w x h pixels (the client size when not given), compatible with the window.
    picture blank(int64_t w = -1, int64_t h = -1) const;
    // Takes the start tick (again, for a second phase).
    void start();

    // Copy q (inclusive corners) from the point (px, py) of the source; nothing for an empty q.
    static void copy(win::HDC to, win::HDC from, const box& q, int64_t px, int64_t py, uint32_t rop = 0x00CC0020);
    // A portion of the new picture onto the window at its own place.
    void show(const box& q) const { copy(window_dc, fresh.dc(), q, q.x0, q.y0); }
    // Stretch `from` into q; a source whose x0 exceeds x1 is mirrored left to right.
    static void stretch(win::HDC to, win::HDC from, const box& q, const box& source);
    // A black one-pixel frame whose right and bottom edges are exclusive.
    static void outline(win::HDC dc, const box& r);
    // The window processes the paint messages pending for it.
    void flush() const;
    // Polls the tick count until n x elapsed reaches x; true when it had to wait.
    bool wait(int64_t n, int64_t x) const;

private:
    uint32_t start_ = 0;
};

// The family routines; each runs one style on a frame that has drawn the new picture and taken the
// start tick, except the styles that first allocate a table or make pictures of their own, which
// prepare and start it themselves.
void bands(frame& f);
void diagonal(frame& f);
void random_blocks(frame& f);
void column_fill(frame& f);
void column_pour(frame& f);
void clock_dissolve(frame& f);
void clock_sweep(frame& f);
void zoom(frame& f);
void blinds(frame& f);
void page_turn(frame& f);
void roll_up(frame& f);
void unroll(frame& f);
void balls(frame& f);
void wheels(frame& f);

// A random value 0 .. n - 1 (n >= 1) from the calling thread's 15-bit generator; two draws make
// one where n exceeds a single draw's range, so that every value can come up.
int64_t random_below(int64_t n);

}  // namespace dspl_wipe
