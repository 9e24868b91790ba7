// Helpers of the processing tests: pages of a given structure, their bytes, error records.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "model/page_attributes.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/px_palette.h"
#include "platform/crt/testing.h"
#include "runtime/child_testing.h"
#include "runtime/kr_err.h"

namespace ip_test {

// Owns an image handle for the length of a test.
struct image_ref {
    HIORRA h = nullptr;
    image_ref() = default;
    explicit image_ref(HIORRA image) : h(image) {}
    image_ref(const image_ref&) = delete;
    ~image_ref() {
        if (h && iPX_image_is_valid(h)) iPX_image_delete(h);
    }
};

// A page of random pixels (samples held to each channel's depth); run-ends for one 1-bit channel.
inline HIORRA page(int64_t w, int64_t h, int32_t colorspace, std::vector<int64_t> depths, uint32_t seed) {
    KR_error_clear();
    PXDIB* dib = DIB_object_create(w, h, PXColorSpace(colorspace), PXChannelDepths(depths.data(), std::ssize(depths)));
    dib->RasterAlloc();
    std::mt19937 rng(seed);
    const bool runends = dib->KindGet() == PX_DIB_KIND_RUNENDS;
    const int64_t unit = runends ? 1 : dib->StorageBitsGet() / 8;
    const int64_t n = std::ssize(depths);
    std::vector<uint8_t> row(static_cast<std::size_t>(w * n * unit));
    for (int64_t y = 0; y < h; ++y) {
        for (int64_t i = 0; i < w * n; ++i) {
            const int64_t d = depths[static_cast<std::size_t>(i % n)];
            const uint64_t max = d >= 32 ? 0xFFFFFFFFull : ((uint64_t{1} << d) - 1);
            const uint32_t v = static_cast<uint32_t>(rng() % (max + 1));
            for (int64_t b = 0; b < unit; ++b)
                row[static_cast<std::size_t>(i * unit + b)] = static_cast<uint8_t>(v >> (8 * b));
        }
        dib->RowSegmentSet(0, y, w, row.data(), std::ssize(row), PX_PIXEL_UNPACKED);
    }
    HIORRA image = nullptr;
    EXPECT_EQ(ORb_image_create_from_DIB(dib, &image), 0);
    return image;
}

// A page whose rows are the given bytes, one row after another (16-bit samples as two bytes, low
// first).
inline HIORRA page_with(int64_t w, int64_t h, int32_t colorspace, std::vector<int64_t> depths,
                        const std::vector<uint8_t>& samples) {
    HIORRA image = page(w, h, colorspace, depths, 1);
    PXDIB* dib = page_dib(image);
    const int64_t row = std::ssize(samples) / h;
    for (int64_t y = 0; y < h; ++y) dib->RowSegmentSet(0, y, w, samples.data() + y * row, row, PX_PIXEL_UNPACKED);
    return image;
}

// Every row of the page's DIB in its own form (run-ends unpacked).
inline std::vector<uint8_t> bytes(HIORRA image) {
    PXDIB* dib = page_dib(image);
    const int64_t w = dib->WidthGet();
    const int64_t row = dib->KindGet() == PX_DIB_KIND_RUNENDS ? w : w * dib->StorageBitsGet() / 8 * dib->ChannelCount();
    std::vector<uint8_t> out(static_cast<std::size_t>(row * dib->HeightGet()));
    for (int64_t y = 0; y < dib->HeightGet(); ++y)
        dib->RowSegmentGet(0, y, w, out.data() + y * row, row, PX_PIXEL_UNPACKED);
    return out;
}

struct record {
    std::string file;
    int32_t line = 0;
    int64_t code = 0;
    int64_t value1 = 0;
    int64_t value2 = 0;
};

// The last record on the calling thread's stack.
inline record last_record() {
    record r;
    const int32_t n = KR_err_count_get();
    if (n <= 0) return r;
    char file[256] = {};
    int32_t level = 0;
    KR_err_record_get(static_cast<uint32_t>(n - 1), file, sizeof(file), &r.line, &r.code, &level, &r.value1, &r.value2,
                      nullptr, 0);
    r.file = file;
    return r;
}

// Runs every call on a fresh RGB page of each side, in a child with `bytes` of address space: true
// when the child finished and no call recorded -1000 (an allocation sized by a hostile argument).
inline bool calls_stay_within(uint64_t bytes, const std::vector<int64_t>& sides,
                              const std::vector<std::function<int32_t(HIORRA)>>& calls) {
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        test_child::limit_address_space(bytes);
        int failures = 0;
        for (const int64_t side : sides)
            for (const auto& call : calls) {
                HIORRA image = page(side, side, PX_CS_RGB, {8, 8, 8}, 6);
                call(image);
                for (int32_t i = 0; i < KR_err_count_get(); ++i) {
                    int64_t code = 0;
                    KR_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr,
                                      nullptr, 0);
                    failures += code == -1000;
                }
                if (image && iPX_image_is_valid(image)) iPX_image_delete(image);
            }
        ::_exit(failures == 0 ? 0 : 1);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Seeds every time-seeded effect with one value for the length of a test.
struct fixed_seed {
    explicit fixed_seed(uint32_t s) { platform::crt::testing::time_seed_override(s); }
    ~fixed_seed() { platform::crt::testing::time_seed_override(std::nullopt); }
    fixed_seed(const fixed_seed&) = delete;
    fixed_seed& operator=(const fixed_seed&) = delete;
};

}  // namespace ip_test
