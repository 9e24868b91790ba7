// Sprite wipes: two black balls bounce down the window, or rows of yellow wheels roll to the left,
// composited through masks so that what lies around a sprite is never disturbed; the new picture
// stays in their trail.
#include <algorithm>
#include <cstdlib>

#include "dspl_wipe.h"
#include "platform/crt/rand.h"
#include "runtime/os_platform.h"

namespace dspl_wipe {

namespace {

constexpr uint32_t kAnd = 0x008800C6, kOr = 0x00EE0086;
constexpr uint8_t kWhite[3] = {255, 255, 255}, kBlack[3] = {0, 0, 0};

// Fills {x0, y0, x1, y1} (right and bottom exclusive) with a solid colour.
void fill(win::HDC dc, int64_t x0, int64_t y0, int64_t x1, int64_t y1, const uint8_t* colour) {
    if (x1 <= x0 || y1 <= y0) return;
    const int64_t r[4] = {x0, y0, x1 - 1, y1 - 1};
    OS_rect_pattern_fill(dc, r, nullptr, colour, colour);
}

// ---- bouncing balls ------------------------------------------------------------------------------

struct ball {
    box previous;
    int64_t xs, ys, dx, n;
    bool vertical;
    int64_t i = 0;

    void segment(int64_t b) {
        n = std::max<int64_t>(std::max<int64_t>(std::llabs(dx), b - 1), 1);
        vertical = b - 1 > std::llabs(dx);
        i = 0;
    }
};

struct ball_pictures {
    int64_t b;
    picture hole, mask, work;
};

// The ball moves from its previous rectangle to c: the new picture shows inside the old ellipse
// except where the next one covers it, which stays black.
void ball_step(const frame& f, ball_pictures& p, ball& ball, const box& c) {
    const int64_t b = p.b;
    const box& B = ball.previous;
    const box A{0, 0, b, b};
    frame::copy(p.work.dc(), f.fresh.dc(), A, B.x0, B.y0);
    frame::copy(p.work.dc(), p.mask.dc(), A, 0, 0, kAnd);
    const int64_t ox = c.x0 - B.x0, oy = c.y0 - B.y0;
    frame::copy(p.work.dc(), p.hole.dc(), {ox, oy, ox + b, oy + b}, 0, 0, kAnd);
    frame::copy(f.window_dc, p.hole.dc(), B, 0, 0, kAnd);
    frame::copy(f.window_dc, p.work.dc(), B, 0, 0, kOr);
    ball.previous = c;
}

// One pass of a ball along its zig-zag: a new segment when it is past the end of this one, else a
// step to its next point.
void ball_pass(const frame& f, ball_pictures& p, ball& ball, int64_t far_end) {
    const int64_t b = p.b;
    if (ball.i > ball.n) {
        ball.xs += ball.dx;
        ball.dx = (ball.xs == far_end ? 0 : far_end) - ball.xs;
        ball.ys += b - 1;
        ball.segment(b);
        return;
    }
    int64_t x, y;
    if (ball.vertical) {
        x = ball.xs + ball.dx * ball.i / ball.n;
        y = ball.ys + ball.i;
    } else {
        x = ball.dx > 0 ? ball.xs + ball.i : ball.xs - ball.i;
        y = ball.ys + (b - 1) * ball.i / ball.n;
    }
    ball_step(f, p, ball, {x, y, x + b, y + b});
    ball.i += 2;
}

}  // namespace

void balls(frame& f) {
    const int64_t b = std::max<int64_t>(f.S, 14), r = f.right, bottom = f.bottom;
    f.prepare();
    ball_pictures p{b, f.blank(b, b), f.blank(b, b), f.blank(b, b)};
    const int64_t square[4] = {0, 0, b - 1, b - 1};
    OS_rect_pattern_fill(p.hole.dc(), square, nullptr, kWhite, kWhite);
    OS_ellipse_fill(p.hole.dc(), square, kBlack);
    OS_rect_pattern_fill(p.mask.dc(), square, nullptr, kBlack, kBlack);
    OS_ellipse_fill(p.mask.dc(), square, kWhite);
    f.start();

    const int64_t end = r - b + 1;
    ball one{{0, 2 - b, b, 2}, 0, 1 - b, end, 0, false};
    ball two{{r - b, 6 - 5 * b, r, 6 - 4 * b}, end, 5 - 5 * b, -end, 0, false};
    one.segment(b);
    two.segment(b);
    const int64_t T1 = std::max<int64_t>(f.T - 1000, 0), Q = bottom / (b - 1);
    const int64_t c1 = std::max<int64_t>((Q + 6) * T1 / (Q + 7), 0), K = std::max<int64_t>(r * (Q + 6) / 2, 1);
    int64_t X = 0;
    // Each ball heads for the other end of its zig-zag: ball 1 starts at 0, ball 2 at the far end.
    while (one.ys < bottom || two.ys < bottom) {
        ball_pass(f, p, one, end);
        ball_pass(f, p, two, end);
        X += c1;
        f.wait(K, X);
    }

    // Both balls run straight down the window's edges.
    f.start();
    X = 0;
    const int64_t c2 = T1 - c1, units = std::max<int64_t>(bottom / 2, 1);
    for (int64_t j = 0; j <= bottom + 2 * b - 1; j += 2) {
        ball_step(f, p, one, {0, 1 - b + j, b, 1 + j});
        ball_step(f, p, two, {r - b + 1, 1 - b + j, r + 1, 1 + j});
        X += c2;
        f.wait(units, X);
    }
}

// ---- rolling wheels ------------------------------------------------------------------------------

namespace {

constexpr int64_t kWheelW = 12, kWheelH = 13;
constexpr uint8_t kDarkYellow[3] = {0, 127, 127}, kYellow[3] = {0, 255, 255};

struct glyph_rect {
    int8_t x0, y0, x1, y1;
};
// Spoked wheels in three phases of rotation, each a list of rectangles (right and bottom exclusive).
constexpr glyph_rect kGlyphA[] = {{1, 1, 3, 4},  {2, 3, 4, 5},  {0, 5, 3, 8},  {2, 8, 4, 10},
                                  {1, 9, 3, 12}, {4, 0, 6, 4},  {4, 9, 6, 13}, {6, 3, 8, 5},
                                  {7, 1, 9, 4},  {7, 5, 10, 8}, {6, 8, 8, 10}, {7, 9, 9, 12}};
constexpr glyph_rect kGlyphB[] = {{0, 2, 2, 5},  {2, 3, 4, 5}, {0, 7, 2, 10}, {2, 5, 3, 8},  {2, 8, 4, 13},
                                  {3, 0, 5, 3},  {4, 3, 6, 4}, {4, 9, 6, 10}, {6, 0, 8, 5},  {5, 10, 7, 13},
                                  {6, 8, 8, 10}, {7, 5, 8, 8}, {8, 3, 10, 6}, {8, 8, 10, 11}};
constexpr glyph_rect kGlyphC[] = {{0, 3, 2, 6},   {0, 8, 2, 11}, {2, 0, 4, 5},  {2, 5, 3, 8},  {2, 8, 4, 10},
                                  {3, 10, 5, 13}, {4, 3, 6, 4},  {4, 9, 6, 10}, {5, 0, 7, 3},  {6, 8, 8, 13},
                                  {6, 3, 8, 5},   {7, 5, 8, 8},  {8, 2, 10, 5}, {8, 7, 10, 10}};

struct glyph {
    const glyph_rect* rects;
    int count;
};

void paint_glyph(win::HDC dc, const glyph& g, int64_t a, const uint8_t* colour) {
    for (int i = 0; i < g.count; ++i) {
        const glyph_rect& q = g.rects[i];
        fill(dc, a + q.x0, q.y0, a + q.x1, q.y1, colour);
    }
}

// One animation frame of a wheel: its mask (white, the glyph black), the inverse mask and the
// colour sprite (black, the glyph dark yellow under yellow), the glyph made bold by shifted copies.
struct wheel_frame {
    picture mask, inverse, colour;
};

wheel_frame wheel_frame_make(const frame& f, const glyph& g, bool narrow) {
    wheel_frame w{f.blank(kWheelW, kWheelH), f.blank(kWheelW, kWheelH), f.blank(kWheelW, kWheelH)};
    fill(w.mask.dc(), 0, 0, kWheelW, kWheelH, kWhite);
    fill(w.inverse.dc(), 0, 0, kWheelW, kWheelH, kBlack);
    fill(w.colour.dc(), 0, 0, kWheelW, kWheelH, kBlack);
    for (int64_t a = 0; a <= 2; ++a) {
        if (narrow && a == 1) continue;
        paint_glyph(w.mask.dc(), g, a, kBlack);
        paint_glyph(w.inverse.dc(), g, a, kWhite);
    }
    paint_glyph(w.colour.dc(), g, 2, kDarkYellow);
    if (!narrow) paint_glyph(w.colour.dc(), g, 1, kDarkYellow);
    paint_glyph(w.colour.dc(), g, 0, kYellow);
    return w;
}

struct wheel {
    int32_t x, y, steps, done;
};
static_assert(sizeof(wheel) == 4 * sizeof(int32_t), "a wheel's record is four 32-bit values");

struct wheel_pictures {
    wheel_frame frames[3];
    picture wide, narrow;  // 13 x 13 and 12 x 13 work pictures
};

void wheel_step(const frame& f, wheel_pictures& p, wheel& w, int g, bool careful) {
    if (w.done > w.steps) return;
    const int64_t X = int64_t{w.x} - w.done, y = w.y;
    if (X + 13 < 0) return;
    const wheel_frame& now = p.frames[g];
    const wheel_frame& before = p.frames[g == 0 ? 2 : g - 1];
    const win::HDC window = f.window_dc, wide = p.wide.dc(), narrow = p.narrow.dc();
    if (careful) {
        frame::copy(wide, window, {0, 0, 13, 13}, X, y);
        frame::copy(narrow, f.fresh.dc(), {0, 0, 12, 13}, X + 1, y);
        frame::copy(narrow, before.inverse.dc(), {0, 0, 12, 13}, 0, 0, kAnd);
        frame::copy(wide, before.mask.dc(), {1, 0, 13, 13}, 0, 0, kAnd);
        frame::copy(wide, narrow, {1, 0, 13, 13}, 0, 0, kOr);
        frame::copy(wide, now.mask.dc(), {0, 0, 12, 13}, 0, 0, kAnd);
        frame::copy(wide, now.colour.dc(), {0, 0, 12, 13}, 0, 0, kOr);
        frame::copy(window, wide, {X, y, X + 13, y + 13}, 0, 0);
    } else {
        frame::copy(narrow, f.fresh.dc(), {0, 0, 12, 13}, X + 1, y);
        frame::copy(narrow, before.inverse.dc(), {0, 0, 12, 13}, 0, 0, kAnd);
        frame::copy(narrow, now.mask.dc(), {-1, 0, 11, 13}, 0, 0, kAnd);
        frame::copy(window, before.mask.dc(), {X + 1, y, X + 13, y + 13}, 0, 0, kAnd);
        frame::copy(window, narrow, {X + 1, y, X + 13, y + 13}, 0, 0, kOr);
        frame::copy(window, now.mask.dc(), {X, y, X + 12, y + 13}, 0, 0, kAnd);
        frame::copy(window, now.colour.dc(), {X, y, X + 12, y + 13}, 0, 0, kOr);
    }
    ++w.done;
    if (w.done > w.steps) {
        // Arrived: the wheel leaves the new picture within its glyph's shape.
        frame::copy(narrow, f.fresh.dc(), {0, 0, 12, 13}, X, y);
        frame::copy(narrow, now.inverse.dc(), {0, 0, 12, 13}, 0, 0, kAnd);
        frame::copy(window, now.mask.dc(), {X, y, X + 12, y + 13}, 0, 0, kAnd);
        frame::copy(window, narrow, {X, y, X + 12, y + 13}, 0, 0, kOr);
    }
}

}  // namespace

void wheels(frame& f) {
    const int64_t r = f.right;
    // Without a column to share out there is no slot to place a wheel in.
    if (r - f.left <= 0) return;
    const int64_t P = std::max<int64_t>(f.S, 14);
    const int64_t per_row = std::max<int64_t>((2 * (r - f.left) + 2) / (12 * P) + 1, 2);
    const int64_t rows = (f.bottom - f.top + 13) / 13;
    // Both counts come from a client size held in 32 bits, so their product stays far from 63.
    const int64_t count = rows * per_row;
    table records;
    if (!records.allocate(count * 4)) return;
    auto* table = reinterpret_cast<wheel*>(&records[0]);

    f.prepare();
    static constexpr glyph kGlyphs[3] = {{kGlyphA, 12}, {kGlyphB, 14}, {kGlyphC, 14}};
    wheel_pictures p{{wheel_frame_make(f, kGlyphs[0], true), wheel_frame_make(f, kGlyphs[1], false),
                      wheel_frame_make(f, kGlyphs[2], false)},
                     f.blank(13, 13),
                     f.blank(12, 13)};

    const int64_t slot = r / (per_row - 1);
    int64_t longest = 0;
    for (int64_t row = 0; row < rows; ++row)
        for (int64_t i = 0; i < per_row; ++i) {
            const int64_t k = row * per_row + i;
            const int64_t x = platform::crt::rand() % slot + i * r / (per_row - 1);
            const int64_t previous = i == 0 ? -12 : table[k - 1].x;
            table[k] = wheel{static_cast<int32_t>(x), static_cast<int32_t>(13 * row),
                             static_cast<int32_t>(std::max<int64_t>(std::llabs(previous - x), 1)), 0};
            if (table[k].steps > table[longest].steps) longest = k;
        }
    f.start();
    int g = 0;
    bool careful = false;
    const wheel& E = table[longest];
    while (E.done < E.steps) {
        f.flush();
        for (int64_t k = 0; k < count; ++k) wheel_step(f, p, table[k], g, careful);
        g = g == 2 ? 0 : g + 1;
        careful = f.wait(E.steps, int64_t{E.done} * f.T);
    }
    f.show({f.left, f.top, r, f.bottom});
}

}  // namespace dspl_wipe
