// The pseudo-colour entries through the finished library, as a viewer calls them: the colour
// scales made with "MED.MED_display_color_create", laid over a display group with
// "MED.MED_display_color_set" and "MED.MED_display_color_limits", and read back from the group
// with PX_dspl_LUT_get.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <array>
#include <cstdint>
#include <vector>

#include "runtime/shared_library_testing.h"

namespace {

// Declares a member with the function's own name and its type from the header, loaded from the
// library by that name. A changed signature then shows up when the calls are compiled.
#define PX_GET(lib, name) decltype(&::name) name = (lib).get<decltype(::name)>(#name)

using tables = std::array<std::array<uint8_t, 256>, 3>;

// The library and the functions taken from it. Members are initialised in the order they are
// declared, so lib has to stay ahead of the PX_GET lines that use it.
struct api {
    pxcore_testing::shared_library lib;
    PX_GET(lib, PX_comm_comp_attach);
    PX_GET(lib, PX_comm_entry_request);
    PX_GET(lib, PX_comm_function_call);
    PX_GET(lib, PX_image_create_DIB_ex);
    PX_GET(lib, PX_image_delete);
    PX_GET(lib, PX_dspl_LUT_get);
    PX_GET(lib, PX_error_get);
    PX_GET(lib, PX_error_clear);
    // Reads the entry at index 0 without clearing the stack; code stays 0 if nothing is written to
    // it.
    int64_t first_error() {
        int64_t code = 0;
        PX_error_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr);
        return code;
    }
    // Each argument takes one 64-bit slot, in the order of the direct function. The vector must
    // hold all the slots the entry reads, as no count goes along.
    int32_t call(const char* name, std::vector<uint64_t> args) { return PX_comm_function_call(name, args.data()); }
    static uint64_t arg(const void* p) { return reinterpret_cast<uintptr_t>(p); }
    // Going through uint32_t leaves the upper half of the slot zero, so -1 travels as 0xFFFFFFFF
    // without sign extension.
    static uint64_t i32(int32_t v) { return static_cast<uint32_t>(v); }

    // EXPECT is used because ASSERT needs a function that returns void. After a failed call the
    // test goes on with whatever the tables hold, zeros at the start.
    tables created(int32_t type) {
        tables t{};
        EXPECT_EQ(call("MED.MED_display_color_create",
                       {i32(type), 0, 0, 0, arg(t[0].data()), arg(t[1].data()), arg(t[2].data())}),
                  0);
        return t;
    }
    tables of_group(HIORRA image, int32_t group) {
        tables t{};
        EXPECT_EQ(PX_dspl_LUT_get(image, group, t[0].data(), t[1].data(), t[2].data()), 0);
        return t;
    }
};

// Turns the three channel tables sideways: the red, green and blue of one entry, to compare as a
// colour.
std::array<uint8_t, 3> entry(const tables& t, int i) {
    const auto u = static_cast<size_t>(i);
    return {t[0][u], t[1][u], t[2][u]};
}

tables identity() {
    tables t{};
    for (auto& c : t)
        for (int i = 0; i < 256; ++i) c[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    return t;
}

// Each test gets its own loaded interface and image, so display tables set on one test's image are
// not carried to another's.
class MedColorShared : public ::testing::Test {
protected:
    void SetUp() override {
        // The handle is checked before any loaded function is called, and the component is
        // attached before its entries are asked for by name.
        ASSERT_TRUE(px.lib.handle);
        ASSERT_EQ(px.PX_comm_comp_attach("MED"), 0);
        ASSERT_EQ(px.PX_image_create_DIB_ex(8, 4, 8, 503, nullptr, 0, &image), 0);
    }
    void TearDown() override {
        // TearDown also runs when SetUp stopped early, in which case the image is still null.
        if (image) px.PX_image_delete(image);
    }
    api px;
    HIORRA image = nullptr;
};

TEST_F(MedColorShared, ScalesHaveTheirColours) {
    // The entries sit at the ends, turns and wraps of each scale. For type 6, entry 247 is the
    // ninth of the first downward segment: green is 8 * 66 / 15 = 35.2, cut to 35. Types 0 and 9
    // stand for those that give grey.
    const struct {
        int32_t type;
        int index;
        std::array<uint8_t, 3> rgb;
    } kCases[] = {
        // Two tents of slope 2 and 3; blue the ramp.
        {1, 0, {0, 0, 0}},
        {1, 84, {168, 252, 84}},
        {1, 85, {170, 255, 85}},
        {1, 128, {255, 126, 128}},
        {1, 170, {171, 0, 170}},
        {1, 255, {1, 255, 255}},
        {2, 100, {100, 100, 200}},
        {2, 200, {200, 55, 111}},
        {3, 0, {0, 240, 0}},
        {3, 15, {15, 240, 7}},
        {3, 240, {240, 0, 120}},
        {3, 255, {255, 0, 127}},
        // The spectrum runs backwards through its 26 rows.
        {4, 0, {255, 75, 75}},
        {4, 255, {60, 90, 255}},
        {4, 130, {138, 255, 112}},
        // Interpolated key points, upward with a fixed last entry, downward with a black first.
        {5, 15, {53, 0, 1}},
        {5, 16, {53, 0, 1}},
        {5, 17, {53, 0, 1}},
        {5, 8, {28, 0, 0}},
        {5, 255, {255, 255, 10}},
        {6, 255, {255, 0, 0}},
        {6, 247, {255, 35, 0}},
        {6, 0, {0, 0, 0}},
        {6, 1, {0, 0, 0}},
        {0, 77, {77, 77, 77}},
        {9, 200, {200, 200, 200}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " entry " << c.index);
        EXPECT_EQ(entry(px.created(c.type), c.index), c.rgb);
    }
    // Null tables are refused, nothing written.
    std::array<uint8_t, 256> red{};
    // Only red gets a real table. The call returns the error count, 1, and red[100] stays 0 where
    // type 1 would have stored 200.
    EXPECT_EQ(px.call("MED.MED_display_color_create", {1, 0, 0, 0, api::arg(red.data()), 0, 0}), 1);
    EXPECT_EQ(px.first_error(), -3380);
    EXPECT_EQ(red[100], 0);
}

// The hot scale suits this test because its three channels differ, so tables handed over in the
// wrong order would show.
TEST_F(MedColorShared, TablesGoToTheDisplayGroup) {
    const tables hot = px.created(5);
    ASSERT_EQ(px.call("MED.MED_display_color_set",
                      {api::arg(image), 2, api::arg(hot[0].data()), api::arg(hot[1].data()), api::arg(hot[2].data())}),
              0)
        << px.first_error();
    EXPECT_EQ(px.of_group(image, 2), hot);
    // A null table is the identity for its channel; the direct form does the same as the record's.
    comm_direct_fn fn = nullptr;
    ASSERT_EQ(px.PX_comm_entry_request("MED.MED_display_color_set", &fn), 0);
    // The entry comes back as a generic function pointer and must be cast to its exact signature
    // before the call.
    auto* set = reinterpret_cast<int32_t (*)(HIORRA, uint32_t, const uint8_t*, const uint8_t*, const uint8_t*)>(fn);
    ASSERT_EQ(set(image, 2, hot[0].data(), nullptr, hot[2].data()), 0);
    tables expected = hot;
    expected[1] = identity()[1];
    EXPECT_EQ(px.of_group(image, 2), expected);
    // An image that is not one records nothing.
    EXPECT_EQ(set(nullptr, 2, hot[0].data(), hot[1].data(), hot[2].data()), 0);
}

TEST_F(MedColorShared, LimitsBandTheEnds) {
    // The band colours are fixed and differ in every channel, so only the two limits vary from
    // call to call.
    const auto limits = [&](int32_t low, int32_t high) {
        return px.call("MED.MED_display_color_limits",
                       {api::arg(image), 0, api::i32(low), 10, 20, 30, api::i32(high), 200, 210, 220});
    };
    // A negative low and a high of 256 leave both bands empty, so the whole table is the grey
    // ramp.
    ASSERT_EQ(limits(-1, 256), 0);
    EXPECT_EQ(px.of_group(image, 0), identity());

    ASSERT_EQ(limits(9, 200), 0);
    const tables t = px.of_group(image, 0);
    for (int i = 0; i < 256; ++i) {
        SCOPED_TRACE(i);
        const auto v = static_cast<uint8_t>(i);
        // Entry 9 still has the low colour and entry 200 already has the high one, which pins down
        // both edges.
        const std::array<uint8_t, 3> want = i <= 9    ? std::array<uint8_t, 3>{10, 20, 30}
                                            : i < 200 ? std::array<uint8_t, 3>{v, v, v}
                                                      : std::array<uint8_t, 3>{200, 210, 220};
        ASSERT_EQ(entry(t, i), want);
    }
    // A high limit at or below the low band: everything after the band is the high colour.
    ASSERT_EQ(limits(50, 20), 0);
    EXPECT_EQ(entry(px.of_group(image, 0), 51), (std::array<uint8_t, 3>{200, 210, 220}));

    // Each pair has one limit a single step past what is allowed: low 256, then high 257.
    for (const auto& bad : {std::array<int32_t, 2>{256, 256}, std::array<int32_t, 2>{0, 257}}) {
        EXPECT_EQ(limits(bad[0], bad[1]), 1);
        EXPECT_EQ(px.first_error(), -3320);
    }
    // The stack is emptied first, so the last read starts without the refused call's error. The
    // group must still hold the table from limits(50, 20), as a refused call sets nothing.
    px.PX_error_clear();
    EXPECT_EQ(entry(px.of_group(image, 0), 51), (std::array<uint8_t, 3>{200, 210, 220}));
}

}  // namespace
