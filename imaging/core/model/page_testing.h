// Pages for the tests: an owning handle, a page made from samples, its samples read back, and the
// PAM form the peer tools read and write.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "model/px_dib.h"
#include "model/px_page.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"

namespace page_test {

// Deletes the image (when still live) at the end of its scope.
struct image_ref {
    HIORRA h = nullptr;
    ~image_ref() {
        if (h && iPX_image_is_valid(h)) iPX_image_delete(h);
    }
};

// A page of colour-space value cs with n channels of that depth, rows from the samples (one storage
// unit per sample, channels interleaved).
inline HIORRA page_from_samples(int64_t w, int64_t h, int32_t cs, int64_t n, const std::vector<uint8_t>& px,
                                int64_t depth = 8) {
    KR_error_clear();
    PXDIB* dib = DIB_object_create(w, h, PXColorSpace(cs), PXChannelDepths(n, depth));
    dib->RasterAlloc();
    const int64_t row = w * n * (dib->StorageBitsGet() / 8);
    for (int64_t r = 0; r < h; ++r) dib->RowSegmentSet(0, r, w, px.data() + r * row, row, PX_PIXEL_UNPACKED);
    HIORRA image = nullptr;
    EXPECT_EQ(ORb_image_create_from_DIB(dib, &image), 0);
    return image;
}

// Every sample of the page, rows from the top, one storage unit per sample.
inline std::vector<uint8_t> samples_of(HIORRA image) {
    PXDIB* dib = page_dib(image);
    const int64_t w = dib->WidthGet(), h = dib->HeightGet();
    const int64_t row = w * dib->ChannelCount() * (dib->StorageBitsGet() / 8);
    std::vector<uint8_t> out(static_cast<std::size_t>(row * h));
    for (int64_t r = 0; r < h; ++r) dib->RowSegmentGet(0, r, w, out.data() + r * row, row, PX_PIXEL_UNPACKED);
    return out;
}

// A PAM file of 8-bit samples: 3 channels RGB, 4 RGB_ALPHA.
inline std::string pam(int64_t w, int64_t h, int64_t n, const std::vector<uint8_t>& px) {
    std::string s = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) + "\nDEPTH " +
                    std::to_string(n) + "\nMAXVAL 255\nTUPLTYPE " + (n == 4 ? "RGB_ALPHA" : "RGB") + "\nENDHDR\n";
    s.append(reinterpret_cast<const char*>(px.data()), px.size());
    return s;
}

// The samples of a PAM file a peer wrote.
inline std::vector<uint8_t> pam_samples(const std::string& path) {
    const std::vector<uint8_t> bytes = pxcore_testing::read_file(path);
    const std::string text(bytes.begin(), bytes.end());
    const std::size_t end = text.find("ENDHDR\n");
    if (end == std::string::npos) return {};
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(end + 7), bytes.end());
}

}  // namespace page_test
