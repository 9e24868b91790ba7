// Block, column and clock wipes: the client area in cells of S x S pixels, shown in a random order,
// column by column, or behind one or two turning clock hands.
#include <cmath>

#include "dspl_wipe.h"
#include "platform/crt/rand.h"

namespace dspl_wipe {

namespace {

constexpr double kPi = 3.141592654;

void show_block(const frame& f, int64_t c, int64_t r) {
    const int64_t S = f.S;
    f.show({S * c, S * r, S * c + S - 1, S * r + S - 1});
}

// The cells of the styles that count them from the inclusive client size.
int64_t cells_across(const frame& f) { return (f.right - f.left + 1) / f.S + 1; }
int64_t cells_down(const frame& f) { return (f.bottom - f.top + 1) / f.S + 1; }

}  // namespace

void random_blocks(frame& f) {
    const int64_t C = f.right / f.S + 1, R = f.bottom / f.S + 1, cells = C * R;
    table shown;
    if (!shown.allocate(cells)) return;
    f.prepare();
    f.start();
    for (int64_t i = 0; i < cells; ++i) shown[i] = 0;
    platform::crt::srand(platform::crt::time_seed());
    int64_t q = static_cast<int64_t>(std::sqrt(static_cast<double>(cells + 1)));
    while (q > 1 && q * q > cells + 1) --q;
    while ((q + 1) * (q + 1) <= cells + 1) ++q;
    if (q < 1) q = 1;
    for (int64_t i = 0; i < cells;) {
        const int64_t u = random_below(C), v = random_below(R);
        int32_t& flag = shown[u + C * v];
        if (flag) continue;
        flag = 1;
        show_block(f, u, v);
        ++i;
        if (i % q == 0) f.wait(cells / q, f.T * (i / q));
    }
}

void column_fill(frame& f) {
    const int64_t C = cells_across(f), R = cells_down(f), n = R * C;
    table level;
    if (!level.allocate(C)) return;
    for (int64_t c = 0; c < C; ++c) level[c] = -1;
    f.prepare();
    f.start();
    for (int64_t i = 0; i < n;) {
        const int64_t c = random_below(C);
        if (level[c] >= R - 1) continue;
        ++level[c];
        ++i;
        show_block(f, c, level[c]);
        f.wait(R + 1, f.T * (i / C + 1));
    }
}

void column_pour(frame& f) {
    const int64_t S = f.S, b = f.bottom;
    const int64_t C = cells_across(f), M = (f.bottom - f.top + 1) / S, total = (M + 1) * C;
    table level;
    if (!level.allocate(C)) return;
    for (int64_t c = 0; c < C; ++c) level[c] = -1;
    f.prepare();
    f.start();
    const int64_t batch = total / 400 == 0 ? 2 : total / 400;
    int64_t done = 0, checkpoint = batch;
    bool careful = true;
    while (done < total) {
        const int64_t c = random_below(C);
        const int64_t from = level[c];
        if (from >= M) continue;
        const int64_t to = careful ? from + 1 : (from + 3 > M ? M : from + 3);
        level[c] = static_cast<int32_t>(to);
        done += to - from;
        const int64_t h = b < S * (to + 1) - 1 ? b : S * (to + 1) - 1;
        frame::copy(f.window_dc, f.fresh.dc(), {S * c, 0, S * c + S - 1, h}, S * c, b - h);
        if (done >= checkpoint) {
            checkpoint += batch;
            // Ahead of the schedule: one level a pick; behind it: three.
            careful = f.wait(M + 2, f.T * (done / C + 1));
        }
    }
}

void clock_dissolve(frame& f) {
    const int64_t C = cells_across(f), R = cells_down(f), cells = C * R;
    table shown;
    if (!shown.allocate(cells)) return;
    f.prepare();
    for (int64_t i = 0; i < cells; ++i) shown[i] = 0;
    platform::crt::srand(platform::crt::time_seed());
    f.start();
    const int64_t picks = cells / 25;
    const double half_c = 0.5 * static_cast<double>(C), half_r = 0.5 * static_cast<double>(R);
    for (int64_t angle = 5; angle <= 360; ++angle) {
        const double a = static_cast<double>(angle) * kPi / 180;
        const double s = angle == 360 ? 0 : std::sin(a), o = angle == 360 ? 1 : std::cos(a);
        const int64_t count = angle == 360 ? 4 * cells : picks;
        for (int64_t p = 0; p < count; ++p) {
            const int64_t u = angle < 180 ? C - 1 - random_below(C / 2 + 1) : random_below(C);
            const int64_t v = angle < 90 ? random_below(R / 2 + 1) : random_below(R);
            const double dx = static_cast<double>(u) - half_c, dy = half_r - static_cast<double>(v);
            int32_t& flag = shown[u + C * v];
            if (!flag && (s <= 0 || dx >= 0) && dx * o - dy * s <= 0) {
                flag = 1;
                show_block(f, u, v);
            }
            f.wait(380, angle * f.T);
        }
    }
    for (int64_t u = 0; u < C; ++u)
        for (int64_t v = 0; v < R; ++v)
            if (!shown[u + C * v]) show_block(f, u, v);
}

namespace {

// The cell-aligned runs between two positions of a clock hand, in quarters of the turn.
struct clock_runs {
    const frame& f;
    int64_t C, R;
    double cx, cy;

    static int64_t cut(double v) { return static_cast<int64_t>(v); }
    static double tangent(int64_t degrees) { return std::tan(static_cast<double>(degrees) * kPi / 180); }
    void row_run(int64_t n, int64_t a, int64_t e) const {
        const int64_t S = f.S;
        f.show({S * a, S * n, S * (e + 1) - 1, S * n + S - 1});
    }
    void column_run(int64_t n, int64_t a, int64_t e) const {
        const int64_t S = f.S;
        f.show({S * n, S * a, S * n + S - 1, S * (e + 1) - 1});
    }
    // From 12 to 3 o'clock: the rows of the top half, from the centre row up.
    void first(int64_t j) const {
        for (int64_t n = R / 2; n >= 0; --n) {
            const double d = cy - static_cast<double>(n);
            int64_t e = j == 90 ? C - 1 : cut(cx + d * tangent(j));
            if (e >= C) e = C - 1;
            row_run(n, cut(cx + d * tangent(j - 1)), e);
        }
    }
    // From 3 to 6 o'clock: the columns of the right half, from the centre column on.
    void second(int64_t j) const {
        for (int64_t n = C / 2; n <= C - 1; ++n) {
            const double d = static_cast<double>(n) - cx;
            int64_t e = j == 90 ? R - 1 : cut(cy + d * tangent(j));
            if (e >= R) e = R - 1;
            column_run(n, cut(cy + d * tangent(j - 1)), e);
        }
    }
    // From 6 to 9 o'clock: the rows of the bottom half, from the centre row down.
    void third(int64_t j) const {
        for (int64_t n = R / 2; n <= R - 1; ++n) {
            const double d = cy - static_cast<double>(n);
            int64_t a = j == 90 ? 0 : cut(cx + d * tangent(j));
            if (a < 0) a = 0;
            row_run(n, a, cut(cx + d * tangent(j - 1)));
        }
    }
    // From 9 to 12 o'clock: the columns of the left half, from the centre column back.
    void fourth(int64_t j) const {
        for (int64_t n = C / 2; n >= 0; --n) {
            const double d = static_cast<double>(n) - cx;
            int64_t a = j == 90 ? 0 : cut(cy + d * tangent(j));
            if (a < 0) a = 0;
            column_run(n, a, cut(cy + d * tangent(j - 1)));
        }
    }
};

}  // namespace

void clock_sweep(frame& f) {
    const int64_t C = cells_across(f), R = cells_down(f);
    const clock_runs runs{f, C, R, 0.5 * static_cast<double>(C), 0.5 * static_cast<double>(R)};
    const int64_t T = f.T;
    if (f.args.style == 4) {
        using quarter = void (clock_runs::*)(int64_t) const;
        const quarter quarters[4] = {&clock_runs::first, &clock_runs::second, &clock_runs::third, &clock_runs::fourth};
        for (int64_t q = 0; q < 4; ++q)
            for (int64_t j = 1; j <= 90; ++j) {
                (runs.*quarters[q])(j);
                f.wait(360, (q * 90 + j) * T);
            }
        return;
    }
    // Two opposite hands, each through half a turn.
    for (int64_t i = 1; i <= 90; ++i) {
        runs.first(i);
        runs.third(i);
        f.wait(180, i * T);
    }
    for (int64_t j = 1; j <= 90; ++j) {
        runs.second(j);
        runs.fourth(j);
        f.wait(180, (j + 90) * T);
    }
}

}  // namespace dspl_wipe
