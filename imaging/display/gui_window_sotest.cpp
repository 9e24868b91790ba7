// The window calls as a host program reaches them through libpxcore.so: the classes are there once
// the library has loaded, an image window opens with the attributes it starts with, and the
// failures answer as the calls promise.
#include <pxcore/pxcore.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

// Loads the library, looks up its exported calls by name and runs one window through them: create,
// read the starting attributes, change one, then fail on purpose and let go. The steps share one
// image and one window, so their order matters; the failures come last but for the release, which
// shows that the window still works after them.
TEST(GuiShared, ImageWindowThroughTheLibrary) {
    pxcore_testing::pxcore_api api;
    ASSERT_NE(api.lib.handle, nullptr) << dlerror();
    const auto create = api.lib.get<decltype(PX_GUI_window_create)>("PX_GUI_window_create");
    const auto get = api.lib.get<decltype(PX_GUI_window_attribute_get)>("PX_GUI_window_attribute_get");
    const auto set = api.lib.get<decltype(PX_GUI_window_attribute_set)>("PX_GUI_window_attribute_set");
    const auto associate = api.lib.get<decltype(PX_GUI_window_associate)>("PX_GUI_window_associate");
    const auto select = api.lib.get<decltype(PX_GUI_select_attribute_set)>("PX_GUI_select_attribute_set");
    ASSERT_TRUE(create && get && set && associate && select);
    // The process id keeps parallel runs from writing the same picture.
    const std::string file = ::testing::TempDir() + "gui_shared_" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(pxcore_testing::run("convert rose: PNG24:" + file));
    HIORRA image = nullptr;
    ASSERT_EQ(api.load(file.c_str(), &image), 0);
    std::remove(file.c_str());
    void* window = nullptr;
    ASSERT_EQ(create(image, 0, nullptr, "rose", 0, 0, 70, 46, &window), 0);
    ASSERT_NE(window, nullptr);
    struct attribute_case {
        int32_t code, want;
    };
    for (const auto& a : {attribute_case{0, 1}, {1, 1}, {4, 1}, {5, 0}}) {
        // Starts at a value no attribute is expected to have, so a call that writes nothing is
        // noticed.
        int32_t value = -1;
        EXPECT_EQ(get(window, a.code, &value), 0);
        EXPECT_EQ(value, a.want) << a.code;
    }
    EXPECT_EQ(set(window, 4, 0, 0), 0);
    int32_t value = -1;
    EXPECT_EQ(get(window, 4, &value), 0);
    EXPECT_EQ(value, 0);
    void* bogus = reinterpret_cast<void*>(static_cast<uintptr_t>(0x7777));
    // Each failure answers 1, even the second and third in a row, so the status is not a running
    // error count.
    EXPECT_EQ(set(bogus, 0, 0, 1), 1);
    EXPECT_EQ(associate(image, 0, bogus, 1), 1);
    EXPECT_EQ(select(bogus, 0, 1), 1);
    // This call must leave window alone, because the next line still releases the first one
    // through it.
    EXPECT_EQ(create(nullptr, 0, nullptr, "none", 0, 0, 10, 10, &window), 0) << "an invalid image does nothing";
    EXPECT_EQ(associate(image, 0, window, 0), 0) << "letting go of the window made above";
    api.destroy(image);
}
