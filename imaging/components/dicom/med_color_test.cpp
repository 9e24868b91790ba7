// RGB to full-range YCbCr, the conversion YBR output uses, against pydicom's convert_color_space
// of the same pixels: both round, so they agree but for values at a half step. One component into a plane
// of its own gives the same bytes as the conversion in place.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "med_color.h"
#include "med_testing.h"

namespace {

constexpr const char* kPython = "/usr/bin/python3";

constexpr const char* kPeer = R"(import sys
import numpy as np
from pydicom.pixel_data_handlers.util import convert_color_space
rgb = np.fromfile(sys.argv[1], dtype=np.uint8).reshape(1, -1, 3)
sys.stdout.buffer.write(convert_color_space(rgb, "RGB", "YBR_FULL").astype(np.uint8).tobytes())
)";

class MedColor : public med_test::Bound {};

TEST_F(MedColor, RgbToYbrAgreesWithPydicom) {
    if (::access(kPython, X_OK) != 0) GTEST_SKIP() << "no python3";
    // The corners of the cube, the greys, and a spread of other colours.
    std::vector<uint8_t> rgb;
    for (int corner = 0; corner < 8; ++corner)
        for (int c = 0; c < 3; ++c) rgb.push_back((corner >> c) & 1 ? 255 : 0);
    for (int v = 0; v < 256; v += 15) rgb.insert(rgb.end(), {uint8_t(v), uint8_t(v), uint8_t(v)});
    for (uint32_t i = 0, x = 12345; i < 2000; ++i) {
        x = x * 1103515245u + 12345u;
        rgb.insert(rgb.end(), {uint8_t(x >> 8), uint8_t(x >> 16), uint8_t(x >> 24)});
    }
    med_test::temp_dir dir;
    std::ofstream(dir.file("rgb.raw"), std::ios::binary)
        .write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
    std::ofstream(dir.file("peer.py")) << kPeer;
    const std::string theirs =
        med_test::output_of(std::string(kPython) + " '" + dir.file("peer.py") + "' '" + dir.file("rgb.raw") + "'");
    ASSERT_EQ(theirs.size(), rgb.size());

    const int64_t count = static_cast<int64_t>(rgb.size() / 3);
    std::vector<uint8_t> ours = rgb;
    EXPECT_EQ(med::med_rgb_to_ybr(ours.data(), count), 0);
    int worst = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        worst = std::max(worst, std::abs(int{ours[i]} - int{static_cast<uint8_t>(theirs[i])}));
    EXPECT_LE(worst, 1);
    // Truncating would leave about half of the samples a step below.
    size_t differing = 0;
    for (size_t i = 0; i < ours.size(); ++i) differing += ours[i] != static_cast<uint8_t>(theirs[i]);
    EXPECT_LT(differing, ours.size() / 50) << differing;
    // Black keeps neutral chroma.
    EXPECT_EQ(std::vector<uint8_t>(ours.begin(), ours.begin() + 3), (std::vector<uint8_t>{0, 128, 128}));

    for (int32_t component = 0; component < 3; ++component) {
        std::vector<uint8_t> plane(static_cast<size_t>(count), 7);
        EXPECT_EQ(med::med_rgb_to_ybr_component(component, count, rgb.data(), plane.data()), 0);
        size_t differ = 0;
        for (int64_t i = 0; i < count; ++i)
            differ += plane[static_cast<size_t>(i)] != ours[static_cast<size_t>(3 * i + component)];
        EXPECT_EQ(differ, 0u) << component;
    }
    // Another component writes nothing.
    std::vector<uint8_t> untouched(static_cast<size_t>(count), 7);
    med::med_rgb_to_ybr_component(3, count, rgb.data(), untouched.data());
    EXPECT_TRUE(std::all_of(untouched.begin(), untouched.end(), [](uint8_t v) { return v == 7; }));
}

}  // namespace
