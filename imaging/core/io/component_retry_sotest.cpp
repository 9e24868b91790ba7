// Detection and a component that could not be loaded, through the finished libpxcore.so: the
// component is not looked for at every detection while it is missing, but it is looked for again
// once ten seconds have passed, so that a failure that was passing (descriptors or memory short
// for a moment, the component installed late) does not disable its formats for the process' life.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "runtime/shared_library_testing.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(ComponentRetry, AMissingComponentIsLookedForAgainAfterTenSeconds) {
    pxcore_testing::shared_library lib;
    ASSERT_NE(lib.handle, nullptr) << dlerror();
    auto* item_set = lib.get<decltype(PX_gctrl_item_set)>("PX_gctrl_item_set");
    auto* load = lib.get<decltype(PX_load_file)>("PX_load_file");
    auto* destroy = lib.get<decltype(PX_image_delete)>("PX_image_delete");
    ASSERT_TRUE(item_set && load && destroy);
    const std::string component = std::string(QVX_BINARY_DIR) + "/lib/libpxlzw.so";
    ASSERT_TRUE(fs::exists(component)) << component;

    char name[] = "/tmp/pxretryXXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    const std::string dir = name;
    const std::string gif = dir + "/a.gif", folder = dir + "/components";
    ASSERT_EQ(std::system(("/usr/bin/convert -size 9x7 gradient: -colors 8 " + gif).c_str()), 0);
    fs::create_directory(folder);
    // The components' folder holds nothing yet: the GIF filter's component is missing.
    ASSERT_EQ(item_set("COMM.PATH", 0x10001, folder.c_str(), static_cast<int32_t>(folder.size() + 1), nullptr), 0);
    const auto loads = [&] {
        HIORRA image = nullptr;
        const int32_t status = load(gif.c_str(), &image);
        if (image) destroy(image);
        return status == 0 && image != nullptr;
    };

    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(loads());
    const auto failed = std::chrono::steady_clock::now();
    // It appears: detection does not look for it again at once ...
    fs::create_symlink(component, folder + "/libpxlzw.so");
    EXPECT_FALSE(loads());
    ASSERT_LT(std::chrono::steady_clock::now() - started, 9s) << "the machine is too slow for the step before 10 s";
    // ... but once ten seconds have passed since it was found missing.
    std::this_thread::sleep_until(failed + 10s + 200ms);
    EXPECT_TRUE(loads());

    const std::string none;
    item_set("COMM.PATH", 0x10001, none.c_str(), 1, nullptr);
    fs::remove_all(dir);
}

}  // namespace
