// The horizontal predictor undone on 8-bit rows: the vector stage and the plain loop against the
// definition (each sample plus the decoded one a pixel before, modulo 256), for every pixel size
// the vector stage takes and one it does not, rows of every length around the vectors' widths, at
// offsets that misalign them.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "runtime/settings.h"
#include "tiff_pvt.h"

namespace {

std::vector<uint8_t> undone(std::vector<uint8_t> v, int32_t samples) {
    for (size_t i = static_cast<size_t>(samples); i < v.size(); ++i)
        v[i] = static_cast<uint8_t>(v[i] + v[i - static_cast<size_t>(samples)]);
    return v;
}

TEST(TiffPredictor, EightBitRowsAgreeWithTheDefinitionWithVectorsOnAndOff) {
    const bool started_here = settings_globals_init() == 0;
    std::mt19937 rng(11);
    for (const int32_t usage : {1, 0}) {
        ASSERT_EQ(ORr_MMX_usage_set(usage), 0);
        ASSERT_EQ(ORr_vector_code_on(), usage == 1);
        for (const int32_t samples : {1, 2, 3, 4, 5}) {
            for (const size_t pixels : {0, 1, 2, 5, 6, 7, 11, 15, 16, 17, 21, 22, 23, 31, 32, 33, 64, 65, 4000}) {
                const size_t n = pixels * static_cast<size_t>(samples);
                for (const size_t offset : {0, 1, 7}) {
                    std::vector<uint8_t> buffer(n + offset + 32, 0xA5);
                    for (size_t i = 0; i < n; ++i) buffer[offset + i] = static_cast<uint8_t>(rng());
                    const std::vector<uint8_t> row(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                                                   buffer.begin() + static_cast<std::ptrdiff_t>(offset + n));
                    TIF_predictor_undo(buffer.data() + offset, static_cast<int64_t>(n), 8, samples, 2);
                    const std::vector<uint8_t> got(buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                                                   buffer.begin() + static_cast<std::ptrdiff_t>(offset + n));
                    ASSERT_EQ(got, undone(row, samples))
                        << "vectors " << usage << ", " << samples << " samples, " << n << " bytes, offset " << offset;
                    // Nothing past the row is written.
                    for (size_t i = offset + n; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], 0xA5) << i;
                    for (size_t i = 0; i < offset; ++i) ASSERT_EQ(buffer[i], 0xA5) << i;
                }
            }
        }
    }
    ORr_MMX_usage_set(1);
    if (started_here) settings_globals_done();
}

}  // namespace
