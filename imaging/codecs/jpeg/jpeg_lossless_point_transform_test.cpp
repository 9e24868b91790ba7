// Lossless scans with a point transform: the predictors work on the shifted-down samples, the
// samples come out shifted back up. Streams are written here from that definition for each of the
// decoder's row loops (one component, several interleaved, and the MCU loop that restart
// intervals take); the DICOM component's tests hold the same frames against dcmdjpeg.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "jpeg_stream_builder_testing.h"
#include "jpeg_testing.h"

namespace {

using namespace jpeg_build;

// ra is the sample to the left, rb the one above and rc the one above left, all already shifted
// down by the caller. The shifts in 5 and 6 round towards minus infinity: a difference of -3
// halves to -2, where a division would give -1. Selection 7 takes the default branch.
int predict(int predictor, int ra, int rb, int rc) {
    switch (predictor) {
        case 1: return ra;
        case 2: return rb;
        case 3: return rc;
        case 4: return ra + rb - rc;
        case 5: return ra + ((rb - rc) >> 1);
        case 6: return rb + ((ra - rc) >> 1);
        default: return (ra + rb) >> 1;
    }
}

// SOF3 of the planes (all 1 x 1) with point transform pt, a restart every restart_rows rows.
bytes point_transform_image(int width, int height, int precision, int predictor, int pt, int restart_rows,
                            const std::vector<std::vector<int>>& planes) {
    const int nc = static_cast<int>(planes.size());
    bytes f = soi();
    append(f, dht_flat(0x00, 5, 17));
    bytes sof{static_cast<uint8_t>(precision),  static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
              static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),       static_cast<uint8_t>(nc)};
    // Component ids count from 1 and have to recur in the scan header below; 0x11 is 1 x 1
    // sampling.
    for (int c = 0; c < nc; ++c) append(sof, {static_cast<uint8_t>(c + 1), 0x11, 0});
    append(f, segment(0xFFC3, sof));
    if (restart_rows > 0) {
        // The interval counts MCUs. With every component 1 x 1 an MCU is one pixel position, so 4
        // rows of 17 pixels make 68, whatever the number of components.
        const int interval = restart_rows * width;
        append(f, segment(0xFFDD, {static_cast<uint8_t>(interval >> 8), static_cast<uint8_t>(interval)}));
    }
    bytes sos{static_cast<uint8_t>(nc)};
    for (int c = 0; c < nc; ++c) append(sos, {static_cast<uint8_t>(c + 1), 0x00});
    // In a lossless scan the spectral selection start carries the predictor, and the low four bits
    // of the last byte carry the point transform.
    append(sos, {static_cast<uint8_t>(predictor), 0, static_cast<uint8_t>(pt)});
    append(f, segment(0xFFDA, sos));
    bit_writer w;
    int marker = 0;
    for (int y = 0; y < height; ++y) {
        // A restart resets the prediction, so the row after a marker is predicted like the first
        // row of the scan.
        const bool first = y == 0 || (restart_rows > 0 && y % restart_rows == 0);
        if (y > 0 && first) {
            // The marker has to begin on a byte boundary, so the pending bits go out first. With
            // 11 rows and a restart every 2, markers 0 to 4 precede rows 2, 4, 6, 8 and 10; after
            // marker 7 the count returns to 0.
            w.flush();
            append(w.out, {0xFF, static_cast<uint8_t>(0xD0 + marker)});
            marker = (marker + 1) % 8;
        }
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < nc; ++c) {
                // Shifting here makes both the neighbours and the coded sample shifted values, so
                // the prediction never sees the bits that the transform drops.
                const auto at = [&](int xx, int yy) { return planes[c][static_cast<size_t>(yy * width + xx)] >> pt; };
                // The scan and each restart interval open with half the shifted range: 64 for
                // precision 8 and pt 1, whose samples run from 0 to 127. The rest of such a row
                // uses the left neighbour and the first column of other rows the one above; the
                // chosen predictor applies only where all three neighbours exist.
                int p;
                if (x == 0)
                    p = first ? 1 << (precision - pt - 1) : at(0, y - 1);
                else if (first)
                    p = at(x - 1, y);
                else
                    p = predict(predictor, at(x - 1, y), at(x, y - 1), at(x - 1, y - 1));
                // Modulo 2^16, taken in -32767..32768.
                int diff = (at(x, y) - p) & 0xFFFF;
                // A difference of -3 is 65533 after the mask and becomes -3 again here, while
                // 32768 stays positive.
                if (diff > 32768) diff -= 65536;
                put_difference(w, diff, 5);
            }
    }
    w.flush();
    append(f, w.out);
    append(f, eoi());
    return f;
}

TEST(JpegLosslessPointTransform, SamplesAreTheShiftedDownOnesShiftedUp) {
    std::mt19937 rng(11);
    struct Layout {
        int components, precision, restart_rows;
    };
    // The three layouts with restarts repeat sample formats that also run without them, so a
    // failure in just one of a pair points at the restart handling.
    const Layout layouts[] = {{1, 8, 0}, {1, 12, 0}, {1, 16, 0}, {3, 8, 0}, {1, 8, 3}, {1, 16, 2}, {3, 8, 4}};
    for (const Layout& l : layouts) {
        // 11 rows are no multiple of 2, 3 or 4, so the last restart interval is always shorter
        // than the others.
        const int w = l.components == 1 ? 45 : 17, h = 11;
        const int max = (1 << l.precision) - 1;
        // Noise with runs of black and white: neighbours far apart, odd differences to halve.
        std::vector<std::vector<int>> planes(static_cast<size_t>(l.components), std::vector<int>(w * h));
        // Of every 20 samples the first 5 are a run, by turns 0 and max: samples 0 to 4 are black,
        // 20 to 24 white. The runs fall at the same places in each plane, but the noise differs
        // because the planes draw from one generator in turn. Its fixed seed repeats the same data
        // on every run.
        for (auto& plane : planes)
            for (int i = 0; i < w * h; ++i)
                plane[static_cast<size_t>(i)] =
                    (i / 5) % 4 == 0 ? max * ((i / 20) % 2) : static_cast<int>(rng() % (max + 1u));
        for (int pt = 1; pt <= 3; ++pt)
            for (int predictor = 1; predictor <= 7; ++predictor) {
                SCOPED_TRACE(std::to_string(l.components) + " components, precision " + std::to_string(l.precision) +
                             ", restart every " + std::to_string(l.restart_rows) + " rows, predictor " +
                             std::to_string(predictor) + ", point transform " + std::to_string(pt));
                const bytes f = point_transform_image(w, h, l.precision, predictor, pt, l.restart_rows, planes);
                JpegTestImage img;
                // The loop below indexes the decoded pixels, so a failed decode or a wrong channel
                // count has to end the test here.
                ASSERT_EQ(JPEG_test_decode(f.data(), f.size(), JpegTestOptions{}, &img), 0);
                ASSERT_EQ(img.channels, l.components);
                int wrong = 0, first = -1;
                for (int i = 0; i < w * h; ++i)
                    for (int c = 0; c < l.components; ++c) {
                        const int got = img.wide ? img.pixels16[static_cast<size_t>(i * l.components + c)]
                                                 : img.pixels[static_cast<size_t>(i * l.components + c)];
                        // The shifts apply from left to right and clear the lowest pt bits: 173
                        // with pt 2 becomes 43, then 172.
                        const int want = planes[static_cast<size_t>(c)][static_cast<size_t>(i)] >> pt << pt;
                        // The increment runs only on a mismatch, and the old count is 0 just once,
                        // so first keeps the earliest wrong pixel while wrong counts every sample
                        // that differs.
                        if (got != want && wrong++ == 0) first = i;
                    }
                EXPECT_EQ(wrong, 0) << "first at pixel " << first;
            }
    }
}

}  // namespace
