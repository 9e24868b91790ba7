// Zoom, blind, page and roll wipes: portions of the new picture (and of the old one) moved or
// squeezed rather than only uncovered.
#include <algorithm>

#include "dspl_wipe.h"

namespace dspl_wipe {

void zoom(frame& f) {
    const int64_t S = f.S, T = f.T, l = f.left, t = f.top;
    const int64_t r1 = f.right - 1, b1 = f.bottom - 1;  // the last column and row
    const int64_t half = std::max<int64_t>(std::max(f.right - l + 1, f.bottom - t + 1) / 2, 1);
    const box whole{l, t, r1, b1};
    const int32_t style = f.args.style;
    for (int64_t k = 0; k * S <= half; ++k) {
        const int64_t u = k * S, v = half - u;
        box q{l, t, r1, b1};
        if (style != 16) q.x0 = (r1 / 2 * v + l * u) / half, q.x1 = (r1 / 2 * v + r1 * u) / half;
        if (style != 15) q.y0 = (b1 / 2 * v + t * u) / half, q.y1 = (b1 / 2 * v + b1 * u) / half;
        f.flush();
        frame::stretch(f.window_dc, f.fresh.dc(), q, whole);
        f.wait(half, k * S * T);
    }
    f.show(whole);
}

// Bands or cells of P pixels that fill within themselves in P steps. A band cut by the client's
// edge fills up to that edge, so its last step shows it in place like the whole bands.
void blinds(frame& f) {
    const int64_t P = std::max<int64_t>(f.S, 14), T = f.T, l = f.left, t = f.top, r = f.right, b = f.bottom;
    const win::HDC to = f.window_dc, from = f.fresh.dc();
    const int32_t style = f.args.style;
    for (int64_t k = 0; k < P; ++k) {
        if (style == 17) {
            for (int64_t j = 0; j * P <= b; ++j) {
                f.flush();
                const int64_t y0 = j * P, last = std::min(b - 1, y0 + P - 1);
                frame::stretch(to, from, {l, y0, r, std::min(last, y0 + k)}, {l, y0, r, last});
            }
        } else if (style == 18) {
            for (int64_t j = 0; j * P <= r; ++j) {
                f.flush();
                const int64_t x0 = j * P, last = std::min(r - 1, x0 + P - 1), shown = std::min(last, x0 + k);
                frame::copy(to, from, {x0, t, shown, b}, last - (shown - x0), t);
            }
        } else {
            for (int64_t j = 0; j * P <= b; ++j) {
                f.flush();
                for (int64_t i = 0; i * P <= r; ++i)
                    frame::copy(to, from, {i * P, j * P, i * P + k, j * P + k}, i * P + P - 1 - k, j * P + P - 1 - k);
            }
        }
        f.wait(P, (k + 1) * T);
    }
}

void page_turn(frame& f) {
    const int64_t S = f.S, T = f.T, l = f.left, t = f.top, r = f.right, b = f.bottom;
    f.prepare();
    const picture old = f.drawn(f.args.old_image, f.args.old_group);
    f.start();
    const win::HDC to = f.window_dc;
    const int64_t m = r / 2, n = (r - l + 1) / S + 1;
    int64_t o = m + (r - m + S - 1) / S * S - S, edge = r, k = 0;
    while (o > m) {
        f.flush();
        f.show({o, t, edge, b});
        frame::stretch(to, old.dc(), {m, t + 1, o, b - 2}, {m, t + 1, r, b - 2});
        frame::outline(to, {m - 1, t, o + 1, b});
        f.wait(n, k * T);
        ++k, edge = o, o -= S;
    }
    f.show({m, t, edge, b});
    while (o > 0) {
        f.flush();
        frame::stretch(to, f.fresh.dc(), {o, t + 1, m, b - 2}, {l, t + 1, m, b - 2});
        frame::outline(to, {o - 1, t, m + 2, b});
        f.wait(n, k * T);
        ++k, o -= S;
    }
    f.show({l, t, m + 1, b - 1});
}

namespace {

// The three mirrored, squeezed slices of a roll at position p onto the scratch picture: the
// slices of width v after p, from the source picture, into [p, near], [p - v, p] and [far, p - v].
void roll_slices(win::HDC scratch, win::HDC source, int64_t p, int64_t v, int64_t near, int64_t far, int64_t t,
                 int64_t b) {
    frame::stretch(scratch, source, {p, t, near, b}, {p + 2 * v, t, p + v, b});
    frame::stretch(scratch, source, {p - v, t, p, b}, {p + 3 * v, t, p + 2 * v, b});
    frame::stretch(scratch, source, {far, t, p - v, b}, {p + 4 * v, t, p + 3 * v, b});
}

}  // namespace

void roll_up(frame& f) {
    const int64_t T = f.T, l = f.left, t = f.top, r = f.right, b = f.bottom;
    const int64_t S2 = std::max<int64_t>(f.S, 2);
    f.prepare();
    const picture old = f.blank();
    frame::copy(old.dc(), f.window_dc, {l, t, r, b}, l, t);
    const picture scratch = f.blank();
    f.start();
    int64_t at = r, until = r, m = r;
    while (at > -S2) {
        const int64_t w = std::min(16 * S2, r - at), v = w / 4;
        m = at + w / 8;
        const int64_t e = at - v - w / 8;
        roll_slices(scratch.dc(), old.dc(), at, v, m, e, t, b);
        if (m < r) frame::copy(scratch.dc(), f.fresh.dc(), {m, t, until, b}, m, t);
        frame::outline(scratch.dc(), {e, t, m, b});
        frame::copy(f.window_dc, scratch.dc(), {e, t, until, b}, e, t);
        f.flush();
        f.wait(S2 + r, (r - at - S2) * T);
        at -= S2 / 2;
        until = m;
    }
    f.show({l, t, m, b});
}

void unroll(frame& f) {
    const int64_t T = f.T, t = f.top, r = f.right, b = f.bottom;
    f.prepare();
    const picture scratch = f.blank();
    f.start();
    int64_t at = 0, from = f.left;
    while (at < r) {
        const int64_t S2 = std::max<int64_t>(f.S, 2);
        const int64_t w = std::min(16 * S2, r - at), v = w / 4, a = at + w / 8, c = at - v - w / 8;
        roll_slices(scratch.dc(), f.fresh.dc(), at, v, a, c, t, b);
        if (c > 0) frame::copy(scratch.dc(), f.fresh.dc(), {from, t, c, b}, from, t);
        frame::outline(scratch.dc(), {c + 1, t, a + 2, b});
        frame::copy(f.window_dc, scratch.dc(), {from, t, a + 1, b}, from, t);
        f.flush();
        f.wait(r, at * T);
        at += S2 / 2;
        from = c;
    }
    f.show({from, t, r, b});
}

}  // namespace dspl_wipe
