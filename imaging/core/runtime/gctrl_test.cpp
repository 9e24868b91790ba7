/*
 * Tests the control items through the exported PX_ calls, and uses the internal header for the
 * colour routines and gctrl_text_get. Nothing here calls gctrl_init or gctrl_defaults_set, so the
 * tests count on the library having started with its 14 default items. Items cannot be removed,
 * and changes last beyond a test. Run in one process, the tests therefore depend on their order:
 * the ones that expect 14 items and default values come before those that add or alter some.
 */
#include "gctrl.h"

#include <gtest/gtest.h>

#include <pxcore/pxsettings.h>

#include <cstring>
#include <string>
#include <vector>

#include "kr_err.h"
#include "os_module.h"

namespace {

// The buffer is zeroed and longer than the names used here, so the result is terminated although
// the call itself does not promise it. An index outside the list gives an empty string.
std::string item_name(uint32_t index) {
    char name[64] = {};
    PX_gctrl_item_id_get(index, name, sizeof(name));
    return name;
}

// Also checks that the stored size counts the terminator. A missing item gives a marker text, so a
// comparison fails with a readable message.
std::string text_item(const char* name) {
    char value[300] = {};
    uint32_t size = 0;
    if (!PX_gctrl_item_get(name, nullptr, value, sizeof(value), &size, nullptr, 0, nullptr)) return "<missing>";
    EXPECT_EQ(size, std::strlen(value) + 1) << name;
    return value;
}

template <class T>
T number_item(const char* name, int32_t* type = nullptr, uint32_t* size = nullptr) {
    T value{};
    EXPECT_EQ(PX_gctrl_item_get(name, type, &value, sizeof(value), size, nullptr, 0, nullptr), 1) << name;
    return value;
}

TEST(ControlItems, DefaultsListInNameOrderWithTheirValues) {
    ASSERT_EQ(PX_gctrl_item_count_get(), 14u);
    const std::vector<std::string> expected = {
        "COMM.PATH",
        "CPM.CMYK_PROFILE_PATH",
        "CPM.ENABLE_PROFILES",
        "CPM.ENABLE_RENDERING_INTENTS",
        "CPM.RGB_PROFILE_PATH",
        "DIB.FILE_MAPPING.FLUSH_SIZE",
        "DIB.FILE_MAPPING.PATH",
        "DIB.FILE_MAPPING.THRESHOLD",
        "DIB.PIX_ACCESS_USE_LEGACY_MODE",
        "FLTR.METADATA_FORMAT",
        "IO.BUFFER_SIZE",
        "MULT.PREFER_DIRECTSHOW_FOR_AVI_MPEG",
        "PDF.ENABLE_POSTSCRIPT",
        "XMP.PARSE",
    };
    for (uint32_t i = 0; i < expected.size(); ++i) EXPECT_EQ(item_name(i), expected[i]) << i;
    // The last valid index is 13, so 14 is the first one outside the list.
    EXPECT_EQ(PX_gctrl_item_id_get(14, nullptr, 0), 0u);

    // The folder is the one holding the library's code.
    char folder[256];
    ASSERT_GT(OS_module_own_folder_get(folder, sizeof(folder)), 0u);
    EXPECT_EQ(text_item("COMM.PATH"), folder);
    EXPECT_EQ(text_item("CPM.RGB_PROFILE_PATH"), std::string(folder) + "/px_rgb_profile.icm");
    EXPECT_EQ(text_item("CPM.CMYK_PROFILE_PATH"), std::string(folder) + "/px_cmyk_profile.icm");
    EXPECT_EQ(text_item("FLTR.METADATA_FORMAT"), "binary");
    EXPECT_EQ(text_item("DIB.FILE_MAPPING.PATH"), "");

    struct row {
        const char* name;
        int32_t type;
        uint32_t size;
        int64_t value;
    };
    const row numbers[] = {
        {"IO.BUFFER_SIZE", 8, 4, 0x40000},
        {"CPM.ENABLE_PROFILES", 10, 4, 0},
        {"CPM.ENABLE_RENDERING_INTENTS", 10, 4, 0},
        {"PDF.ENABLE_POSTSCRIPT", 10, 4, 1},
        {"DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, 4, 0},
        {"XMP.Parse", 10, 4, 1},
        {"MULT.PREFER_DIRECTSHOW_FOR_AVI_MPEG", 10, 4, 1},
        {"DIB.FILE_MAPPING.THRESHOLD", 5, 8, 0},
        {"DIB.FILE_MAPPING.FLUSH_SIZE", 5, 8, 200},
    };
    for (const row& r : numbers) {
        int32_t type = 0;
        uint32_t size = 0;
        const int64_t value =
            r.size == 4 ? number_item<int32_t>(r.name, &type, &size) : number_item<int64_t>(r.name, &type, &size);
        EXPECT_EQ(value, r.value) << r.name;
        EXPECT_EQ(type, r.type) << r.name;
        EXPECT_EQ(size, r.size) << r.name;
    }
    char description[128];
    uint32_t length = 0;
    // Asks for the description alone, with a null value and size 0, and by a lower-case name. The
    // length does not count the terminator.
    ASSERT_EQ(PX_gctrl_item_get("comm.path", nullptr, nullptr, 0, nullptr, description, sizeof(description), &length),
              1);
    EXPECT_STREQ(description, "Default path to search for components");
    EXPECT_EQ(length, std::strlen(description));
}

TEST(ControlItems, NamesAreFoundWithoutRegardToCase) {
    EXPECT_EQ(number_item<int32_t>("xmp.parse"), 1);
    // Setting keeps the caller's type, whatever it is, and replaces the value.
    const int32_t size = 1 << 20;
    // The lower-case name must hit the existing item; if it created a second one, the count below
    // would be 15.
    ASSERT_EQ(PX_gctrl_item_set("io.buffer_size", 1234, &size, 4, nullptr), 0);
    int32_t type = 0;
    EXPECT_EQ(number_item<int32_t>("IO.BUFFER_SIZE", &type), size);
    EXPECT_EQ(type, 1234);
    EXPECT_EQ(PX_gctrl_item_count_get(), 14u);
    // The description stays when none is given.
    char description[128];
    PX_gctrl_item_get("IO.BUFFER_SIZE", nullptr, nullptr, 0, nullptr, description, sizeof(description), nullptr);
    EXPECT_STREQ(description, "Default IO buffer size for file stream operations");
}

TEST(ControlItems, UnknownNamesAreCreatedInTheirSortedPlace) {
    const char value[] = "twelve bytes";  // 13 with its terminator: held in a block of its own
    ASSERT_EQ(PX_gctrl_item_set("Fax.Mode", 7, value, sizeof(value), "A caller's item"), 0);
    ASSERT_EQ(PX_gctrl_item_count_get(), 15u);
    // Nine names sort before it: one COMM, four CPM and four DIB items. It takes index 9 and moves
    // FLTR.METADATA_FORMAT from 9 to 10.
    EXPECT_EQ(item_name(9), "FAX.MODE");
    EXPECT_EQ(item_name(10), "FLTR.METADATA_FORMAT");
    // Read by index like by name, values longer than 8 bytes included.
    char name[5];
    char read[32] = {};
    uint32_t size = 0;
    char description[6];
    uint32_t length = 0;
    ASSERT_EQ(PX_gctrl_item_by_index_get(9, name, sizeof(name), nullptr, read, sizeof(read), &size, description,
                                         sizeof(description), &length),
              1);
    EXPECT_STREQ(read, value);
    EXPECT_EQ(size, sizeof(value));
    // Names and descriptions are cut to the buffer, unterminated, and the lengths tell what is needed.
    EXPECT_EQ(std::string(name, sizeof(name)), "FAX.M");
    EXPECT_EQ(std::string(description, sizeof(description)), "A call");
    EXPECT_EQ(length, 15u);
    // A value larger than the buffer is cut to it.
    char small[4] = {};
    ASSERT_EQ(PX_gctrl_item_get("FAX.MODE", nullptr, small, sizeof(small), &size, nullptr, 0, nullptr), 1);
    EXPECT_EQ(std::string(small, 4), "twel");
    // With 15 items the last index is 14, so 15 must be refused.
    EXPECT_EQ(PX_gctrl_item_by_index_get(15, nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr), 0);
    EXPECT_EQ(PX_gctrl_item_get("NO.SUCH", nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr), 0);
}

TEST(ControlItems, BadValueArgumentsAreRefused) {
    const uint32_t count = PX_gctrl_item_count_get();
    // Bytes are announced but there is no address for them. This and the next two calls are turned
    // down before any lookup, which is why the count stays the same.
    EXPECT_EQ(PX_gctrl_item_set("X.Y", 1, nullptr, 4, nullptr), -3330);
    const int32_t v = 1;
    EXPECT_EQ(PX_gctrl_item_set("X.Y", 1, &v, -1, nullptr), -3330);
    EXPECT_EQ(PX_gctrl_item_set(nullptr, 1, &v, 4, nullptr), -3330);
    EXPECT_EQ(PX_gctrl_item_count_get(), count);
    EXPECT_EQ(PX_gctrl_item_set("X.EMPTY", 1, nullptr, 0, nullptr), 0);  // an empty value is a value
}

// The colour manager's side of the built-in callbacks.
std::vector<std::string> g_calls;
// A non-zero value makes enable_profiles act as if switching on had failed, and is what it
// returns.
int32_t g_enable_result = 0;
int32_t enable_profiles(int32_t enable) {
    g_calls.push_back("enable " + std::to_string(enable));
    if (enable && g_enable_result) {
        // As the colour manager does when the profiles cannot be loaded: the switch goes back to 0.
        const int32_t off = 0;
        // Sets the item from within its own callback, on the thread that already holds the list's
        // lock. The nested callback gets 0 and skips this branch, so the recursion ends after one
        // level.
        iPX_gctrl_item_set("CPM.ENABLE_PROFILES", GCTRL_TYPE_SWITCH, &off, 4, nullptr);
    }
    return g_enable_result;
}
// Records its arguments, so the test can tell which of the two profile paths caused the call.
int32_t load_profile(uint32_t signature, int32_t flag) {
    g_calls.push_back("load " + std::to_string(signature) + " " + std::to_string(flag));
    return 0;
}

TEST(ControlItems, ChangeCallbacksRunWhenTheBuiltInItemsAreSetAgain) {
    g_calls.clear();
    const int32_t on = 1;
    // Without the colour manager the callbacks do nothing (the library installs it at start-up).
    gctrl_colour_routines_set(nullptr, nullptr);
    EXPECT_EQ(PX_gctrl_item_set("CPM.ENABLE_PROFILES", 10, &on, 4, nullptr), 0);
    gctrl_colour_routines_set(enable_profiles, load_profile);
    g_enable_result = -1;
    // The outer call returns the callback's -1, yet the item reads 0 afterwards, because the
    // nested set has replaced the 1.
    EXPECT_EQ(PX_gctrl_item_set("CPM.ENABLE_PROFILES", 10, &on, 4, nullptr), -1);
    EXPECT_EQ(number_item<int32_t>("CPM.ENABLE_PROFILES"), 0);
    g_enable_result = 0;
    EXPECT_EQ(PX_gctrl_item_set("CPM.CMYK_PROFILE_PATH", GCTRL_TYPE_TEXT, "/x.icm", 7, nullptr), 0);
    // The callback is still found for the lower-case spelling: it belongs to the stored item and
    // receives the stored upper-case name.
    EXPECT_EQ(PX_gctrl_item_set("cpm.rgb_profile_path", GCTRL_TYPE_TEXT, "/y.icm", 7, nullptr), 0);
    // Other items have no callback.
    EXPECT_EQ(PX_gctrl_item_set("IO.BUFFER_SIZE", 8, &on, 4, nullptr), 0);
    // Takes the routines out again, so that later sets do not reach this test's recorders.
    gctrl_colour_routines_set(nullptr, nullptr);
    const std::vector<std::string> expected = {
        "enable 1", "enable 0",  // the set back inside the callback runs it again
        "load " + std::to_string(0x434D594Bu) + " 0", "load " + std::to_string(0x52474220u) + " 0"};
    EXPECT_EQ(g_calls, expected);
}

TEST(ControlItems, MappedStorageFolderComesFromItsItem) {
    char folder[260];
    // An item holding an empty text exists, so the result is 1. Only a missing item gives 0, as
    // the last check shows.
    ASSERT_EQ(gctrl_text_get("DIB.FILE_MAPPING.PATH", folder, sizeof(folder)), 1);
    EXPECT_STREQ(folder, "");
    // The size 5 is the four characters of "/tmp" and the terminator.
    ASSERT_EQ(PX_gctrl_item_set("DIB.FILE_MAPPING.PATH", GCTRL_TYPE_TEXT, "/tmp", 5, nullptr), 0);
    ASSERT_EQ(gctrl_text_get("DIB.FILE_MAPPING.PATH", folder, sizeof(folder)), 1);
    EXPECT_STREQ(folder, "/tmp");
    EXPECT_EQ(gctrl_text_get("NO.SUCH", folder, sizeof(folder)), 0);
}

}  // namespace
