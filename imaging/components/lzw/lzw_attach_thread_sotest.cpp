// The first LZW use of a process, a TIFF LZW save on one thread, while eight others load files,
// through the TIFF filter by its number (the filter lists read under the read hold) until the save
// is done and by detection after it: the component's filters join every instance's list under the
// API write hold, so no thread reads a list being changed (the tsan build's ThreadSanitizer
// watches for it), every load succeeds and the saved file is the page libtiff reads back.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "lzw_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using namespace lzw_test;

#define PX_GET(lib, name) decltype(&::name) name = (lib).get<decltype(::name)>(#name)

TEST(LzwAttachThreads, FirstUseIsASaveBesideEightDetectingThreads) {
    if (!tool("/usr/bin/convert") || !tool("/usr/bin/tiffcmp")) GTEST_SKIP() << "ImageMagick or libtiff tools missing";
    pxcore_testing::shared_library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    PX_GET(lib, PX_comm_comp_check);
    PX_GET(lib, PX_load_file);
    PX_GET(lib, PX_load_mem);
    PX_GET(lib, PX_fltr_load_file_format);
    PX_GET(lib, PX_save_file);
    PX_GET(lib, PX_image_delete);
    ASSERT_TRUE(PX_comm_comp_check && PX_load_file && PX_load_mem && PX_fltr_load_file_format && PX_save_file &&
                PX_image_delete);
    // Each test runs in a process of its own: nothing has attached the component yet.
    if (PX_comm_comp_check("LZW")) GTEST_SKIP() << "the component is attached already";

    temp_dir dir;
    const std::string tif = dir.file("page.tif"), png = dir.file("page.png"), out = dir.file("lzw.tif");
    ASSERT_TRUE(run("convert -seed 4 -size 96x64 plasma:fractal -compress none TIFF:" + tif));
    ASSERT_TRUE(run("convert " + tif + " " + png));
    const std::vector<uint8_t> files[2] = {read_file(tif), read_file(png)};
    HIORRA page = nullptr;
    // By the filter's number: detection would attach the component.
    ASSERT_EQ(PX_fltr_load_file_format(40, tif.c_str(), 1, &page), 0);
    ASSERT_EQ(PX_comm_comp_check("LZW"), 0);

    constexpr int kReaders = 8;
    std::atomic<int> started{0};
    std::atomic<bool> saved_already{false};
    std::atomic<int> failed{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < kReaders; ++t) {
        readers.emplace_back([&, t] {
            ++started;
            // Detection attaches the component itself: it waits for the save.
            for (int i = 0; i < 400 && !saved_already.load(); ++i) {
                HIORRA image = nullptr;
                if (PX_fltr_load_file_format(40, tif.c_str(), 1, &image) != 0 || !image) ++failed;
                PX_image_delete(image);
            }
            for (int i = 0; i < 20; ++i) {
                const std::vector<uint8_t>& f = files[(t + i) % 2];
                HIORRA image = nullptr;
                if (PX_load_mem(f.data(), static_cast<int64_t>(f.size()), 1, 0, &image) != 0 || !image) ++failed;
                PX_image_delete(image);
            }
        });
    }
    while (started.load() < kReaders) std::this_thread::yield();
    // TIFF (40) with LZW strips (compression 8): the save attaches the component.
    const int32_t saved = PX_save_file(page, out.c_str(), 40u | (8u << 16));
    saved_already = true;
    for (std::thread& r : readers) r.join();
    PX_image_delete(page);
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(PX_comm_comp_check("LZW"), 1);
    const std::vector<uint8_t> info = output_of("tiffinfo " + out + " 2>&1");
    EXPECT_NE(std::string(info.begin(), info.end()).find("Compression Scheme: LZW"), std::string::npos);
    EXPECT_TRUE(run("tiffcmp " + tif + " " + out));
}

}  // namespace
