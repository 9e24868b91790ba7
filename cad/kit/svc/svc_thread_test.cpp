// Eight threads decoding different images at once (PNG, interlaced PNG, JPEG, progressive JPEG,
// G4 and LZW TIFF, BMP, and a damaged file) get what one thread gets. Run under ThreadSanitizer
// with ctest -L tsan.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "cadkit/raster_services.h"
#include "cadkit/testing.h"
#include "svc_test_support.h"

namespace {

using cadkit::svc::testing::havePeers;
using cadkit::svc::testing::pixelsOf;
using cadkit::svc::testing::readFile;
using cadkit::svc::testing::run;

TEST(RasterThreads, EightThreadsDecodeDifferentImages) {
    if (!havePeers()) GTEST_SKIP() << "ImageMagick, libjpeg-progs or libtiff-tools is missing";
    cadkit::testing::TestHost host;
    const std::string r = host.root();
    // The fixed seed makes the same picture on each run. 203 is not a multiple of 8 (25 * 8 + 3),
    // so the rows of the bilevel TIFF made from it end inside a byte.
    ASSERT_TRUE(run("/usr/bin/convert", {"-seed", "5", "-size", "203x101", "plasma:", "-depth", "8", r + "/a.png"}));
    ASSERT_TRUE(run("/usr/bin/convert", {r + "/a.png", r + "/a.ppm"}));
    ASSERT_TRUE(run("/usr/bin/convert", {r + "/a.png", "-interlace", "PNG", r + "/b.png"}));
    ASSERT_TRUE(run("/usr/bin/cjpeg", {"-outfile", r + "/c.jpg", r + "/a.ppm"}));
    ASSERT_TRUE(run("/usr/bin/cjpeg", {"-progressive", "-outfile", r + "/d.jpg", r + "/a.ppm"}));
    ASSERT_TRUE(
        run("/usr/bin/convert", {r + "/a.png", "-monochrome", "-depth", "1", "-compress", "group4", r + "/e.tif"}));
    ASSERT_TRUE(run("/usr/bin/convert", {r + "/a.png", "-depth", "8", "-compress", "lzw", r + "/f.tif"}));
    ASSERT_TRUE(run("/usr/bin/convert", {r + "/a.png", "-colors", "200", "BMP3:" + r + "/g.bmp"}));
    const std::string damaged = readFile(r + "/d.jpg");
    // Half of a valid progressive JPEG keeps its header but loses its later data, so decoding
    // starts and then has to give up.
    cadkit::svc::testing::writeFile(r + "/h.jpg", damaged.substr(0, damaged.size() / 2));
    const std::vector<std::string> names = {"a.png", "b.png", "c.jpg", "d.jpg", "e.tif", "f.tif", "g.bmp", "h.jpg"};

    OdRxRasterServicesPtr services = cadkit::svc::testing::rasterServices();
    std::vector<std::vector<std::uint8_t>> expected;
    for (const auto& name : names) {
        const std::string bytes = readFile(r + "/" + name);
        auto image = cadkit::svc::decodeRaster(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        // An image that does not decode is kept as an empty vector, so a failure is compared like
        // a result and the indexes stay in step with names.
        expected.push_back(image.isNull() ? std::vector<std::uint8_t>() : pixelsOf(*image).rgba);
    }
    ASSERT_TRUE(expected.back().empty());
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < names.size(); ++t)
        threads.emplace_back([&, t] {
            // Each thread has its own roots, as a worker's conversion has.
            const cadkit::FileAccessScope scope({r});
            for (int round = 0; round < 6; ++round) {
                // Threads start one file apart and move on by one each round: thread 6 begins at
                // g.bmp and in round 3 takes (6 + 3) % 8 = 1, b.png. No two threads have the same
                // file in the same round number.
                const std::string& name = names[(t + std::size_t(round)) % names.size()];
                const std::size_t i = (t + std::size_t(round)) % names.size();
                OdGiRasterImagePtr image = services->loadRasterImage(OdString::fromUtf8(name));
                const auto got = image.isNull() ? std::vector<std::uint8_t>() : pixelsOf(*image).rgba;
                // Threads only count here, and the test's own thread judges the total after the
                // joins. The expected vectors are filled before the first thread starts and only
                // read from then on.
                if (got != expected[i]) ++mismatches;
            }
        });
    // The threads hold references to locals of this test and read files in the host's folder, so
    // they must end before either goes.
    for (auto& t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
