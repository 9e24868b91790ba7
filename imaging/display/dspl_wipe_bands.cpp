// Band, slide and diagonal wipes: straight portions of the new picture copied onto the window.
#include "dspl_wipe.h"

namespace dspl_wipe {

namespace {

// Bands that advance from one edge, S + 1 pixels wide so that neighbours overlap by one.
void band_steps(frame& f) {
    const int64_t S = f.S, T = f.T, l = f.left, t = f.top, r = f.right, b = f.bottom;
    switch (f.args.style) {
        case 0:
            for (int64_t k = 0; l + k * S < r; ++k) {
                f.show({l + k * S, t, l + k * S + S, b});
                f.flush();
                // With r = 100 and S = 16 seven bands (k = 0 to 6) meet six units, so the first
                // wait is due at once and the last at the full duration.
                f.wait(r / S, k * T);
            }
            break;
        case 1:
            for (int64_t k = 0; r - k * S > l; ++k) {
                f.flush();
                // Counting back from r, the last band may overhang the left edge: r = 100, S = 16,
                // k = 6 spans -12 to 4.
                f.show({r - (k + 1) * S, t, r - k * S, b});
                f.wait(r / S + 1, k * T);
            }
            break;
        case 22:
            for (int64_t k = 0; t + k * S < b; ++k) {
                f.flush();
                f.show({l, t + k * S, r, t + k * S + S});
                // With b = 80 and S = 16 the last of five bands has k = 4, so its wait is due at
                // four fifths of the duration.
                f.wait(b / S, k * T);
            }
            break;
        case 23:
            for (int64_t k = 0; b - k * S > t; ++k) {
                f.flush();
                f.show({l, b - (k + 1) * S, r, b - k * S});
                f.wait(b / S, k * T);
            }
            break;
        default: break;
    }
}

// The picture slides in from one edge: a growing part taken from the opposite edge.
void slide_steps(frame& f) {
    const int64_t S = f.S, T = f.T, l = f.left, t = f.top, r = f.right, b = f.bottom;
    const win::HDC to = f.window_dc, from = f.fresh.dc();
    const int64_t across = (r - l + 1) / S + 1, down = (b - t + 1) / S + 1;
    switch (f.args.style) {
        case 7:
            for (int64_t k = 0; k <= across; ++k) {
                f.flush();
                // h is the last column covered. The cap at r - 1 brings the source column r - h -
                // 1 down to exactly 0, so the picture ends in place. With r = 100 and S = 16, k =
                // 1 puts source columns 83 to 99 at 0 to 16.
                const int64_t h = k * S < r ? k * S : r - 1;
                frame::copy(to, from, {l, t, h, b}, r - h - 1, t);
                f.wait(across, k * T);
            }
            break;
        case 8:
            for (int64_t k = 0; k <= across; ++k) {
                f.flush();
                // The loop must include k = across: only there does the left edge reach 0 and the
                // picture line up with the window.
                frame::copy(to, from, {S * (across - k), t, r, b}, 0, t);
                f.wait(across, k * T);
            }
            break;
        case 27:
            for (int64_t k = 0; k < down; ++k) {
                f.flush();
                // Without the floor at 0 the last step would shift the picture up: b = 80, S = 16,
                // k = 5 gives -16.
                const int64_t y = b - (k + 1) * S < 0 ? 0 : b - (k + 1) * S;
                frame::copy(to, from, {l, y, r, b}, l, t);
                // Counting from k + 1 makes the first step last a full unit and the last one end
                // with the duration.
                f.wait(down, (k + 1) * T);
            }
            break;
        case 28:
            for (int64_t k = 0; k < down; ++k) {
                f.flush();
                const int64_t h = (k + 1) * S < b ? (k + 1) * S : b - 1;
                frame::copy(to, from, {l, t, r, h}, l, b - h - 1);
                f.wait(down, (k + 1) * T);
            }
            break;
        default: break;
    }
}

}  // namespace

void bands(frame& f) {
    const int32_t style = f.args.style;
    // Any style not listed here goes to slide_steps, which draws nothing for one it does not know.
    if (style == 0 || style == 1 || style == 22 || style == 23)
        band_steps(f);
    else
        slide_steps(f);
}

// Square blocks of S + 1 pixels anchored at one corner, added diagonal by diagonal.
void diagonal(frame& f) {
    const int64_t S = f.S, T = f.T, l = f.left, t = f.top, r = f.right, b = f.bottom;
    // Rounded up so that a partial block at the far edge counts: 100 pixels at S = 16 make 7
    // columns.
    const int64_t nc = r - l > 0 ? (r - l + S - 1) / S : 0;
    const int64_t nr = b - t > 0 ? (b - t + S - 1) / S : 0;
    const int64_t n = (b - t + 1) / S + (r - l + 1) / S + 1;
    const int32_t style = f.args.style;
    // c and row count away from the anchored corner, so the loop below serves all four directions.
    auto block = [&](int64_t c, int64_t row) -> box {
        switch (style) {
            case 25: return {r - (c + 1) * S, t + row * S, r - c * S, t + (row + 1) * S};
            case 26: return {l + c * S, b - (row + 1) * S, l + (c + 1) * S, b - row * S};
            case 24: return {r - (c + 1) * S, b - (row + 1) * S, r - c * S, b - row * S};
            default: return {l + c * S, t + row * S, l + (c + 1) * S, t + (row + 1) * S};
        }
    };
    // Pass 0 has d = -1 and only waits; the last pass reaches the single block in the opposite
    // corner.
    for (int64_t s = 0; s < nc + nr; ++s) {
        const int64_t d = s - 1;
        // The lower bound keeps the column d - row below nc: with nc = 7, nr = 5 and d = 8, rows 2
        // to 4 pair with columns 6 to 4.
        for (int64_t row = d - (nc - 1) > 0 ? d - (nc - 1) : 0; row <= d && row < nr; ++row)
            f.show(block(d - row, row));
        f.wait(n, s * T);
    }
}

}  // namespace dspl_wipe
