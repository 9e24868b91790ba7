// The MED entries through the finished library, as callers reach them: by name with an argument
// record (PX_comm_function_call) and in their direct form (PX_comm_entry_request). Records carry
// doubles by their bits and narrow integers in the low bytes of slots whose other bytes are
// garbage here, so a form that reads a slot wider than its argument goes wrong. The grey pictures
// are checked against dcm2pnm and pydicom, the depth operations against numpy, the values written
// into a data set against dcmdump.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/file_testing.h"
#include "med_sotesting.h"
#include "runtime/shared_library_testing.h"

namespace {

using med_sotest::arg;
using pxcore_testing::output_of;
using pxcore_testing::shell_quote;
using pxcore_testing::temp_dir;

// Ends in a slash because the tests append bare file names. The files are only read here; where a
// tool writes its output beside its input, the test first copies the file to a temporary
// directory.
const std::string kFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

// Garbage above a narrow integer's bytes: a form must read only the low ones.
constexpr uint64_t kHigh = 0xA5A5A5A500000000ull;

// The cast to 32 bits comes first so that a negative value is not sign-extended over the garbage:
// i32(-1) gives 0xA5A5A5A5FFFFFFFF, and i32(5) gives 0xA5A5A5A500000005. A form that took the
// whole slot as a count or tag would see a huge number.
uint64_t i32(int32_t v) { return kHigh | static_cast<uint32_t>(v); }
// Here six bytes are garbage instead of four, so a form that reads a 16-bit argument as 32 bits
// also goes wrong: u16(12) read that way is 0xA5A5000C.
uint64_t u16(uint16_t v) { return 0xA5A5A5A5A5A50000ull | v; }
// Copies the bit pattern; a plain conversion to uint64_t would pass 2.5 as the integer 2. No
// garbage is added, since a double fills its slot.
uint64_t dbl(double d) {
    uint64_t bits = 0;
    std::memcpy(&bits, &d, sizeof(d));
    return bits;
}

// Adds to the test base the core functions these tests call themselves, and helpers that reach an
// image's raster directly. Expected samples can so be written and read without going through the
// MED entries under test.
struct api : med_sotest::api_base {
    PX_GET(lib, PX_image_dimensions_get);
    PX_GET(lib, PX_image_is_signed_set);
    PX_GET(lib, PX_fltr_ctrl_set);
    PX_GET(lib, PX_display_LUT16_get);
    PX_GET(lib, PX_status_bar_CB_register);
    PX_GET(lib, PX_error_get);

    // Takes the text of error record 0 and passes null for the fields it has no use for. The
    // buffer starts zeroed, so the result is an empty string when the call writes nothing.
    std::string first_text() {
        char text[512] = {};
        PX_err_record_get(0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof(text));
        return text;
    }
    // The entry is looked up on the first call and kept in a static, so all later calls, from
    // whichever test, use the same pointer. The library must therefore stay loaded between tests.
    void* row(HIORRA image, int64_t y) {
        static auto* fn = direct<void*(HIORRA, int64_t)>("CORE.ORb_image_row_pointer_get");
        return fn(image, y);
    }
    // The call's result is not checked; the zeros set beforehand mean that a call which writes
    // nothing gives depth 0, which matches no depth expected in these tests.
    int64_t depth(HIORRA image) {
        int64_t w = 0, h = 0, bits = 0;
        PX_image_dimensions_get(image, &w, &h, &bits);
        return bits;
    }
    // Every sample of a grey image, as stored, widened.
    std::vector<uint32_t> samples(HIORRA image) {
        // Asks for the address of each row, so nothing here depends on how far apart rows lie or
        // in what order. Depths 9 to 16 are read as whole 16-bit words and widened without sign: a
        // signed -32768 comes back as 32768, which is how the expected values are written.
        int64_t w = 0, h = 0, bits = 0;
        PX_image_dimensions_get(image, &w, &h, &bits);
        std::vector<uint32_t> out;
        for (int64_t y = 0; y < h; ++y) {
            const void* r = row(image, y);
            for (int64_t x = 0; x < w; ++x) {
                if (bits <= 8)
                    out.push_back(static_cast<const uint8_t*>(r)[x]);
                else if (bits <= 16)
                    out.push_back(static_cast<const uint16_t*>(r)[x]);
                else
                    out.push_back(static_cast<const uint32_t*>(r)[x]);
            }
        }
        return out;
    }
    // The counterpart of samples: values run row by row from row 0 and must number at least width
    // times height, as the index is not checked. Each value is cut to the word size but not to the
    // depth, so a 12-bit image can be given bits above its twelfth.
    void fill(HIORRA image, const std::vector<uint32_t>& values) {
        int64_t w = 0, h = 0, bits = 0;
        PX_image_dimensions_get(image, &w, &h, &bits);
        size_t i = 0;
        for (int64_t y = 0; y < h; ++y) {
            void* r = row(image, y);
            for (int64_t x = 0; x < w; ++x, ++i) {
                if (bits <= 8)
                    static_cast<uint8_t*>(r)[x] = static_cast<uint8_t>(values[i]);
                else if (bits <= 16)
                    static_cast<uint16_t*>(r)[x] = static_cast<uint16_t>(values[i]);
                else
                    static_cast<uint32_t*>(r)[x] = values[i];
            }
        }
    }
};

// The image's data set written to a bare data set file through the element-list rows and listed by
// dcmdump.
std::string dcmdump_of(api& px, HIORRA image, const std::string& path) {
    // The copy is a list of its own that this function has to destroy; the image's data set is
    // left as it is, so a test can dump the same image several times between operations.
    void* list = nullptr;
    if (px.call("MED.MED_DCM_DS_copy_get", {arg(image), arg(&list)}) != 0 || !list) {
        ADD_FAILURE() << "copy: " << px.first_text();
        return {};
    }
    // Explicit little endian, the pixel data left out (its writer's), no group lengths.
    const uint32_t write[4] = {3, 0, 0, 0};
    // The list is destroyed before the result is looked at, so it is released on the failing path
    // too. The result is kept in a variable because the destroy call comes in between.
    const int32_t written = px.call("MED.MED_ElemList_write_file", {arg(path.c_str()), arg(write), arg(list)});
    px.call("MED.MED_ElemList_destroy", {arg(list)});
    if (written != 0) {
        ADD_FAILURE() << "write: " << written << " " << px.codes().front() << " " << px.first_text();
        return {};
    }
    // The file is a bare data set without a file header, so dcmdump is told to read it without one
    // (-f) and as explicit little endian (-te), the form chosen for the write above. Error output
    // is joined to the listing so that it shows up in a failed comparison.
    return output_of("/usr/bin/dcmdump -q -f -te " + shell_quote(path) + " 2>&1");
}

// Gives each test a loaded library with the MED component attached and an empty error list. The
// tests compare whole lists of error codes, so a record left over from the set-up would make them
// fail.
class MedEntries : public med_sotest::with_images<api> {
protected:
    // The order matters: nothing can be called without the library handle, the MED entries need
    // their component attached, and the error list is cleared last so that records made by the
    // earlier steps are gone too.
    void SetUp() override {
        ASSERT_TRUE(px.lib.handle);
        ASSERT_EQ(px.PX_comm_comp_attach("MED"), 0);
        rows_as_stored();
        px.PX_error_clear();
    }
    // A 32-bit grey page: the dose file's first frame, its samples as stored.
    HIORRA deep_grey() {
        // Switches off the load-time table for 32-bit grey, then sets it back to 1 straight after
        // the load, so that later loads do not inherit the change. EXPECT is used because ASSERT
        // cannot be used in a function that returns a value.
        EXPECT_EQ(px.PX_fltr_ctrl_set(48, "LOAD_APPLY_LUT_FOR_32G", 0, 4), 0);
        HIORRA image = loaded(kFiles + "rtdose.dcm");
        px.PX_fltr_ctrl_set(48, "LOAD_APPLY_LUT_FOR_32G", 1, 4);
        return image;
    }
};

// ---- frames, argument values and depth bounds ---------------------------------------------------

TEST_F(MedEntries, VersionAndDataSetPresence) {
    // The first call passes null for all four numbers and must still succeed. The -1 start values
    // make sure that the 0 in the third place was really written.
    int32_t n[4] = {-1, -1, -1, -1};
    EXPECT_EQ(px.call("MED.MED_version_numbers", {0, 0, 0, 0}), 0);
    EXPECT_EQ(px.call("MED.MED_version_numbers", {arg(&n[0]), arg(&n[1]), arg(&n[2]), arg(&n[3])}), 0);
    EXPECT_EQ(std::vector<int32_t>(n, n + 4), (std::vector<int32_t>{18, 1, 0, 1}));
    auto* version = px.direct<int32_t(int32_t*, int32_t*, int32_t*, int32_t*)>("MED.MED_version_numbers");
    ASSERT_NE(version, nullptr);
    // The direct form gets one real pointer among nulls, which shows that each output is optional
    // by itself and not just all of them together.
    int32_t major = 0;
    EXPECT_EQ(version(&major, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(major, 18);

    // Four kinds of slot are tried: an image without a data set, one with it, a null, and memory
    // that is no image. The last two are not errors: the call returns 0 and answers that there is
    // no data set.
    HIORRA plain = made(4, 4, 8);
    HIORRA dicom = loaded(kFiles + "MR_small.dcm");
    const int32_t garbage = 0x5A5A5A5A;  // a slot that holds no image
    for (const auto& [image, expected] :
         std::vector<std::pair<uint64_t, int32_t>>{{arg(plain), 0}, {arg(dicom), 1}, {0, 0}, {arg(&garbage), 0}}) {
        // Set to -1 on each round so that an answer of 0 cannot be a leftover from the round
        // before.
        int32_t exists = -1;
        EXPECT_EQ(px.call("MED.MED_DCM_DS_exists", {image, arg(&exists)}), 0);
        EXPECT_EQ(exists, expected) << image;
    }
}

// One row of each family by name, with narrow integers over garbage, doubles and 64-bit values.
TEST_F(MedEntries, EveryFamilyByNameWithItsArgumentValues) {
    HIORRA mr = loaded(kFiles + "MR_small.dcm");
    // F2: the first Rows anywhere, then its value and the data set's size.
    uint32_t tag = 0, length = 0;
    // The outputs have mixed widths, 16 bits for vr and level and 32 for the others, and each has
    // a variable of its own size. Level starts at 9 because the expected answer is 0.
    uint16_t vr = 0, level = 9;
    int32_t vm = 0, found = 0;
    ASSERT_EQ(px.call("MED.MED_DCM_DS_move_find", {arg(mr), i32(1), i32(0x00280010), arg(&tag), arg(&vr), arg(&length),
                                                   arg(&level), arg(&vm), arg(&found)}),
              0);
    EXPECT_EQ(std::vector<uint32_t>({tag, vr, length, level, uint32_t(vm), uint32_t(found)}),
              (std::vector<uint32_t>{0x00280010, 24, 2, 0, 1, 1}));
    // Reads the element that the find just above made current, so it has to follow that call
    // directly. The limit of 2 is the size of the variable in bytes, and copied reports how many
    // were delivered.
    uint16_t rows = 0;
    uint32_t copied = 0;
    ASSERT_EQ(px.call("MED.MED_DCM_DS_curr_data_get", {arg(mr), arg(&rows), i32(2), arg(&copied)}), 0);
    EXPECT_EQ(std::vector<uint32_t>({rows, copied}), (std::vector<uint32_t>{64, 2}));
    int32_t count = 0;
    // Starts with all bits set so that a 16-bit write shows: it would leave 0xFFFF in the upper
    // half, giving at least 4294901760 and failing the comparison with 20.
    uint32_t deepest = 0xFFFFFFFF;
    ASSERT_EQ(px.call("MED.MED_DCM_DS_info_get", {arg(mr), arg(&count), arg(&deepest)}), 0);
    EXPECT_GT(count, 20);
    EXPECT_LT(deepest, 20u);  // written whole, not as 16 bits

    // F3: an unknown transfer syntax is refused.
    EXPECT_EQ(px.call("MED.MED_DCM_DS_TS_set", {arg(mr), i32(5)}), 1);
    EXPECT_EQ(px.codes(), std::vector<int64_t>{22095});
    // Read after the refused change to 5: the answer is still 3, so a refusal leaves the transfer
    // syntax alone.
    int32_t ts = 0;
    ASSERT_EQ(px.call("MED.MED_DCM_DS_TS_get", {arg(mr), arg(&ts)}), 0);
    EXPECT_EQ(ts, 3);  // explicit little endian
    // An output pointer of null is an error here, unlike a missing image in the first slot, which
    // this entry answers with success.
    EXPECT_EQ(px.call("MED.MED_DCM_DS_exists", {arg(mr), 0}), 1);
    EXPECT_EQ(px.codes(), std::vector<int64_t>{-3380});

    // F4: the dictionary's answer for a tag whose slot has garbage above it (the result is the
    // operation's own).
    uint16_t tag_vr = 0, flags = 0;
    int16_t tag_vm = 0;
    char name[128] = {};
    px.call("MED.MED_DCM_util_tag_info_get", {i32(0x00280010), arg(&tag_vr), arg(&tag_vm), arg(&flags), arg(name)});
    EXPECT_EQ(tag_vr, 24);
    EXPECT_STREQ(name, "Rows");

    // F6 and F7: doubles and 64-bit values.
    const double rescale[2] = {2.5, -1024.0};
    int64_t result = 0;
    EXPECT_EQ(px.call("MED.MED_modality_transform_apply_64", {arg(rescale), 3000000000ull, arg(&result)}), 0);
    EXPECT_EQ(result, 7499998976);
    HIORRA deep = deep_grey();
    int64_t center = 0, width = 0;
    // Eight slots: the ignored integer keeps its own.
    ASSERT_EQ(px.call("MED.MED_PS_display_contrast_auto_64",
                      {arg(deep), 0, dbl(1.0), dbl(0.0), dbl(1.0), i32(0), arg(&center), arg(&width)}),
              0);
    // The window spans the frame's samples, 795000 to 1254000: the width counts both ends, 1254000
    // - 795000 + 1 = 459001, and the center is their middle, 2049000 / 2 = 1024500.
    EXPECT_EQ(std::vector<int64_t>({center, width}), std::vector<int64_t>({1024500, 459001}));

    // F8: an element list by name, its deepest level written as 32 bits.
    void* list = nullptr;
    // The copied list must report as many elements as the data set did through the image, which is
    // why count is kept from the earlier call. The list belongs to the caller and is destroyed at
    // the end.
    ASSERT_EQ(px.call("MED.MED_DCM_DS_copy_get", {arg(mr), arg(&list)}), 0);
    int32_t list_count = 0;
    deepest = 0xFFFFFFFF;
    EXPECT_EQ(px.call("MED.MED_ElemList_info_get", {arg(list), arg(&list_count), arg(&deepest)}), 0);
    EXPECT_EQ(list_count, count);
    EXPECT_LT(deepest, 20u);
    EXPECT_EQ(px.call("MED.MED_ElemList_destroy", {arg(list)}), 0);
}

// On an image without a data set the two forms differ on purpose: by name the call returns 0,
// while the direct form returns at least 2 and leaves error records. Both still fill in slope 1,
// intercept 0 and found 0.
TEST_F(MedEntries, ValueReadersRecordFormsGiveDefaultsDirectFormsReportTheMissingDataSet) {
    HIORRA plain = made(4, 4, 16);
    double slope = 7, intercept = 7;
    int32_t found = 7;
    EXPECT_EQ(px.call("MED.MED_DCM_DS_Rescale_get", {arg(plain), arg(&slope), arg(&intercept), arg(&found)}), 0);
    EXPECT_EQ(std::vector<double>({slope, intercept, double(found)}), std::vector<double>({1.0, 0.0, 0.0}));
    auto* rescale = px.direct<int32_t(HIORRA, double*, double*, int32_t*)>("MED.MED_DCM_DS_Rescale_get");
    ASSERT_NE(rescale, nullptr);
    // Set back to 7, since the record form has already written the defaults and they would
    // otherwise pass as the direct form's own answer.
    slope = intercept = 7;
    found = 7;
    EXPECT_GE(rescale(plain, &slope, &intercept, &found), 2);
    const std::vector<int64_t> codes = px.codes();
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), 22020);
    EXPECT_NE(std::find(codes.begin(), codes.end(), 22035), codes.end());
    EXPECT_EQ(std::vector<double>({slope, intercept, double(found)}), std::vector<double>({1.0, 0.0, 0.0}));

    // The default window is width 1 and center 0, in that order: this entry gives the width first,
    // whereas MED_display_contrast takes the center first.
    int32_t width = 7, center = 7;
    EXPECT_EQ(px.call("MED.MED_DCM_DS_Window_Level_get", {arg(plain), arg(&width), arg(&center), arg(&found)}), 0);
    EXPECT_EQ(std::vector<int32_t>({width, center, found}), std::vector<int32_t>({1, 0, 0}));
    // The padding reader has no defaults: it returns 0 and leaves its outputs alone, so the 7s
    // must survive. Callers have to set the variables before the call.
    int32_t enabled = 7, value = 7;
    uint8_t display = 7;
    EXPECT_EQ(px.call("MED.MED_DCM_DS_PixPadVal_get", {arg(plain), arg(&enabled), arg(&value), arg(&display)}), 0);
    EXPECT_EQ(std::vector<int32_t>({enabled, value, display}), std::vector<int32_t>({7, 7, 7}));
    // The searches set found to 0 and record only the missing data set.
    found = 7;
    EXPECT_EQ(px.call("MED.MED_DCM_DS_move_find", {arg(plain), i32(1), i32(0x00280010), 0, 0, 0, 0, 0, arg(&found)}),
              1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(px.codes(), std::vector<int64_t>{22020});
}

TEST_F(MedEntries, ValuesOfLoadedFiles) {
    const struct {
        const char* file;
        double slope, intercept;
        int32_t rescale_found;
        int64_t width, center;
        int32_t window_found;
    } kCases[] = {// CT: rescale, no window; the window of 128..2191 through the rescale.
                  {"CT_small.dcm", 1.0, -1024.0, 1, 2064, 136, 0},
                  {"MR_small.dcm", 1.0, 0.0, 0, 1600, 600, 1},
                  // 32-bit dose: 795000..1254000.
                  {"rtdose.dcm", 1.0, 0.0, 0, 459001, 1024500, 0}};
    // For the CT file, samples 128 to 2191 become -896 to 1167 through the intercept of -1024. The
    // width is 2191 - 128 + 1 = 2064, and the middle, 135.5, is given as 136. The found value of 0
    // tells that the window was computed and not read from the file.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file);
        // The dose file needs the special load, because its expected window is in the stored
        // 32-bit samples.
        HIORRA image = std::string(c.file) == "rtdose.dcm" ? deep_grey() : loaded(kFiles + c.file);
        double slope = 0, intercept = 0;
        int32_t found = -1;
        ASSERT_EQ(px.call("MED.MED_DCM_DS_Rescale_get", {arg(image), arg(&slope), arg(&intercept), arg(&found)}), 0);
        EXPECT_EQ(std::vector<double>({slope, intercept, double(found)}),
                  std::vector<double>({c.slope, c.intercept, double(c.rescale_found)}));
        int64_t width = 0, center = 0;
        ASSERT_EQ(px.call("MED.MED_DCM_DS_Window_Level_get_64", {arg(image), arg(&width), arg(&center), arg(&found)}),
                  0);
        EXPECT_EQ(std::vector<int64_t>({width, center, found}),
                  std::vector<int64_t>({c.width, c.center, c.window_found}));
        int32_t w32 = 0, c32 = 0;
        auto* window = px.direct<int32_t(HIORRA, int32_t*, int32_t*, int32_t*)>("MED.MED_DCM_DS_Window_Level_get");
        // Up to 16 bits the narrow entry must give the same window as the 64-bit one; above that
        // it must refuse, even though the dose window would fit in 32 bits. The rule goes by depth
        // and not by value.
        if (px.depth(image) <= 16) {
            EXPECT_EQ(px.call("MED.MED_DCM_DS_Window_Level_get", {arg(image), arg(&w32), arg(&c32), arg(&found)}), 0);
            EXPECT_EQ(std::vector<int64_t>({w32, c32}), std::vector<int64_t>({c.width, c.center}));
        } else {
            // Both forms refuse a depth above 16 with the text that names the wide form.
            EXPECT_EQ(px.call("MED.MED_DCM_DS_Window_Level_get", {arg(image), arg(&w32), arg(&c32), arg(&found)}), 1);
            EXPECT_EQ(px.first_text(), "For such bit depth use MED_DCM_DS_Window_Level_get_64.");
            EXPECT_EQ(window(image, &w32, &c32, &found), 1);
            EXPECT_EQ(px.codes(), std::vector<int64_t>{-3300});
        }
    }
}

// Checks that an operation given a depth it cannot handle refuses with its own code, and that a
// slot without an image is passed over silently. The 32-bit page serves for several refusals in a
// row, so none of them may change it.
TEST_F(MedEntries, DepthBoundsAndRefusals) {
    HIORRA deep = deep_grey();
    HIORRA grey12 = made(3, 2, 12);
    int32_t lo = 0, hi = 0, sign = 0;
    // Minimum and maximum of 32-bit samples: the record form names the wide entry, the direct
    // form reaches the core's 16-bit routine.
    EXPECT_EQ(px.call("MED.MED_IP_min_max", {arg(deep), 0, arg(&lo), arg(&hi), arg(&sign)}), 1);
    EXPECT_EQ(px.codes(), std::vector<int64_t>{-3300});
    EXPECT_EQ(px.first_text(), "For such bit depth use MED_IP_min_max_64.");
    auto* min_max = px.direct<int32_t(HIORRA, const YT_RECT*, int32_t*, int32_t*, int32_t*)>("MED.MED_IP_min_max");
    EXPECT_EQ(min_max(deep, nullptr, &lo, &hi, &sign), 1);
    EXPECT_EQ(px.first_text(), "Bit count not supported by this function");
    // Filled by hand so that both extremes are known; the page must have no more than these 100
    // samples. 4000000000 lies above the signed 32-bit range and would read as -294967296 if the
    // samples were taken as signed.
    std::vector<uint32_t> values(100, 9);
    values[3] = 5;
    values[77] = 4000000000u;
    px.fill(deep, values);
    int64_t lo64 = 0, hi64 = 0;
    EXPECT_EQ(px.call("MED.MED_IP_min_max_64", {arg(deep), 0, arg(&lo64), arg(&hi64), arg(&sign)}), 0);
    EXPECT_EQ(std::vector<int64_t>({lo64, hi64}), std::vector<int64_t>({5, 4000000000}));

    // The reduction leaves a 32-bit image as it was.
    const std::vector<uint32_t> before = px.samples(deep);
    EXPECT_EQ(px.call("MED.MED_IP_reduce_depth_with_LUT", {arg(deep), 0, 0}), 1);
    EXPECT_EQ(px.codes(), std::vector<int64_t>{22110});
    EXPECT_EQ(px.depth(deep), 32);
    EXPECT_EQ(px.samples(deep), before);

    // Operations refused by depth (22110), a high bit out of range (22048), a bin width of 0.
    const struct {
        const char* name;
        // Holds the whole record including the image slot, so that one loop can serve entries with
        // different argument lists.
        std::vector<uint64_t> args;
        int64_t code;
    } kCases[] = {
        {"MED.MED_IP_reduce_depth_with_downshift", {arg(deep), i32(4)}, 22110},
        {"MED.MED_IP_promote_to_16_gray", {arg(grey12), u16(12), u16(0)}, 22110},
        {"MED.MED_IP_swap_bytes", {arg(deep)}, 22110},
        {"MED.MED_IP_high_bit_transform", {arg(grey12), i32(7)}, 22048},
        {"MED.MED_IP_high_bit_transform", {arg(deep), i32(12)}, 22110},
        {"MED.MED_IP_normalize", {arg(made(2, 2, 4)), i32(0)}, 22110},
        {"MED.MED_IP_histo_tabulate", {arg(grey12), 0, arg(&lo), u16(0), i32(1), arg(&sign), arg(&hi)}, -3320}};
    // A high bit of 7 is refused for 12-bit samples with the range code, while the same entry
    // given a 32-bit page answers with the depth code. Each call must leave exactly one record, so
    // a second one added on the way out would fail the test.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(px.call(c.name, c.args), 1);
        EXPECT_EQ(px.codes(), std::vector<int64_t>{c.code});
    }
    // A slot without an image does nothing and records nothing.
    const int32_t not_an_image[8] = {};
    for (const char* name : {"MED.MED_IP_swap_bytes", "MED.MED_IP_reduce_depth_with_LUT", "MED.MED_display_contrast"}) {
        // Six slots are passed because MED_display_contrast takes six; the other two entries read
        // fewer and ignore the rest.
        EXPECT_EQ(px.call(name, {arg(not_an_image), 0, 0, 0, 0, 0}), 0) << name;
        EXPECT_EQ(px.PX_err_count_get(), 0) << name;
    }
}

TEST_F(MedEntries, HistogramCountsAre32BitInBothForms) {
    // The count of 65536 does not fit in 16 bits: cut to that width it would be 0 and no bin would
    // be cleared. The 9s make an untouched bin visible.
    std::vector<uint32_t> bins(65536, 9);
    EXPECT_EQ(px.call("MED.MED_IP_histo_clear", {arg(bins.data()), i32(65536)}), 0);
    EXPECT_EQ(std::count(bins.begin(), bins.end(), 0u), 65536);
    std::fill(bins.begin(), bins.end(), 9u);
    auto* clear = px.direct<int32_t(uint32_t*, uint32_t)>("MED.MED_IP_histo_clear");
    EXPECT_EQ(clear(bins.data(), 65536), 0);
    EXPECT_EQ(std::count(bins.begin(), bins.end(), 0u), 65536);

    HIORRA grey12 = made(4, 2, 12);
    // With a bin width of 2, a sample's bin is its value divided by 2: 0 to 5 fill bins 0, 1 and 2
    // with two samples each. 4094 and 4095 belong to bin 2047, beyond the four asked for, so they
    // are dropped and also left out of the pixel total of 6.
    px.fill(grey12, {0, 1, 2, 3, 4, 5, 4095, 4094});
    int32_t sign = -1, pixels = -1;
    EXPECT_EQ(px.call("MED.MED_IP_histo_tabulate",
                      {arg(grey12), 0, arg(bins.data()), u16(2), i32(4), arg(&sign), arg(&pixels)}),
              0);
    // Bins of two values; only the four first count.
    EXPECT_EQ(std::vector<uint32_t>(bins.begin(), bins.begin() + 5), (std::vector<uint32_t>{2, 2, 2, 0, 0}));
    EXPECT_EQ(pixels, 6);
}

// ---- windows burnt into 8-bit grey against dcm2pnm and pydicom ------------------------------------

std::vector<uint8_t> dcm2pnm_of(const std::string& path, const std::string& options) {
    // The picture is written beside the input, so path must lie in a writable directory. When the
    // tool fails the result is empty, which differing reports as a mismatch.
    const std::string png = path + ".png";
    if (std::system(("/usr/bin/dcm2pnm +on " + options + " " + shell_quote(path) + " " + shell_quote(png)).c_str()) !=
        0)
        return {};
    const std::string pam = output_of("/usr/bin/pngtopam " + shell_quote(png));
    return std::vector<uint8_t>(pam.begin(), pam.end());
}

// The samples of pydicom's apply_voi_lut with the given window, scaled to 8 bits.
std::vector<uint8_t> pydicom_window_of(const std::string& path, int32_t center, int32_t width) {
    // apply_voi_lut returns values spread over the range of the stored bits, so the script works
    // out that range and scales it to 0 to 255. For signed 16-bit samples it is -32768 to 32767:
    // the lowest becomes 0 and the highest 255.
    const std::string script =
        "import sys, numpy as np, pydicom\n"
        "from pydicom.pixel_data_handlers.util import apply_voi_lut\n"
        "ds = pydicom.dcmread(sys.argv[1]); ds.WindowCenter = sys.argv[2]; ds.WindowWidth = sys.argv[3]\n"
        "bits = ds.BitsStored\n"
        "lo, hi = (-(1 << (bits - 1)), (1 << (bits - 1)) - 1) if ds.PixelRepresentation else (0, (1 << bits) - 1)\n"
        "v = apply_voi_lut(ds.pixel_array, ds).astype(np.float64)\n"
        "sys.stdout.buffer.write(np.rint((v - lo) / (hi - lo) * 255).astype(np.uint8).tobytes())\n";
    const std::string out = output_of("/usr/bin/python3 -c " + shell_quote(script) + " " + shell_quote(path) + " " +
                                      std::to_string(center) + " " + std::to_string(width));
    return std::vector<uint8_t>(out.begin(), out.end());
}

// Counts samples that are more than one grey level apart; a difference of one is allowed for
// rounding. When there is nothing to compare it returns the size plus one, which is never 0, so
// missing tool output cannot pass as agreement.
size_t differing(const std::vector<uint8_t>& ours, const std::vector<uint8_t>& theirs) {
    if (theirs.size() < ours.size() || ours.empty()) return ours.size() + 1;
    const uint8_t* t = theirs.data() + (theirs.size() - ours.size());  // a PAM's samples are its last bytes
    size_t bad = 0;
    // The bytes are widened to int before the subtraction so that the difference can be negative.
    for (size_t i = 0; i < ours.size(); ++i) bad += std::abs(int{ours[i]} - int{t[i]}) > 1;
    return bad;
}

// Keeps the low byte of each value, so it is meant for images already reduced to 8 bits; the test
// checks the depth before it relies on the result.
std::vector<uint8_t> bytes_of(const std::vector<uint32_t>& v) { return std::vector<uint8_t>(v.begin(), v.end()); }

TEST_F(MedEntries, ExplicitWindowThenReductionAgreesWithDcm2pnmAndPydicom) {
    const struct {
        const char* file;
        // Passed to the entry by hand, while dcm2pnm takes the rescale from the file. For CT the
        // window 40/400 is in rescaled units, so with -1024 it is centered on the stored value 40
        // + 1024 = 1064.
        double intercept;
        int32_t center, width;
        bool pydicom;  // pydicom's windowing of the stored samples applies (no rescale)
    } kCases[] = {{"MR_small.dcm", 0, 600, 1600, true},
                  {"MR_small.dcm", 0, 1000, 301, true},
                  {"CT_small.dcm", -1024, 40, 400, false}};
    using contrast_fn = int32_t(HIORRA, double, double, int32_t, int32_t, double);
    auto* contrast = px.direct<contrast_fn>("MED.MED_display_contrast");
    auto* reduce = px.direct<int32_t(HIORRA, const uint8_t*, uint32_t)>("MED.MED_IP_reduce_depth_with_LUT");
    ASSERT_TRUE(contrast && reduce);
    temp_dir dir;
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.center) + " " + std::to_string(c.width));
        const std::string path = kFiles + c.file;
        HIORRA by_name = loaded(path);
        // The window must be set before the reduction: with a null table in its second slot, the
        // reduction goes by the window the image already has.
        ASSERT_EQ(px.call("MED.MED_display_contrast",
                          {arg(by_name), dbl(1.0), dbl(c.intercept), i32(c.center), i32(c.width), dbl(1.0)}),
                  0);
        ASSERT_EQ(px.call("MED.MED_IP_reduce_depth_with_LUT", {arg(by_name), 0, i32(0)}), 0);
        ASSERT_EQ(px.depth(by_name), 8);
        const std::vector<uint8_t> ours = bytes_of(px.samples(by_name));

        // Loaded afresh because the reduction changed the first image in place; it has only 8 bits
        // left.
        HIORRA direct = loaded(path);
        ASSERT_EQ(contrast(direct, 1.0, c.intercept, c.center, c.width, 1.0), 0);
        ASSERT_EQ(reduce(direct, nullptr, 0), 0);
        EXPECT_EQ(bytes_of(px.samples(direct)), ours);

        // The width is part of the name, so the two MR_small cases do not share a copy or the
        // picture made from it.
        const std::string copy = dir.file(std::string("w") + std::to_string(c.width) + c.file);
        ASSERT_EQ(std::system(("cp " + shell_quote(path) + " " + shell_quote(copy)).c_str()), 0);
        EXPECT_EQ(differing(ours, dcm2pnm_of(copy, "+Ww " + std::to_string(c.center) + " " + std::to_string(c.width))),
                  0u);
        if (c.pydicom) {
            EXPECT_EQ(differing(ours, pydicom_window_of(path, c.center, c.width)), 0u);
        }
    }
}

// ---- values set through the entries, in the data set written out -----------------------------------

TEST_F(MedEntries, ValuesSetThroughTheEntriesAppearInTheWrittenDataSet) {
    HIORRA image = made(4, 3, 16);
    // The insertions below need a data set to go into, and an image made from scratch gets one
    // here. Transfer syntax 3 is explicit little endian, as dcmdump_of writes it.
    ASSERT_EQ(px.call("MED.MED_DCM_DS_create", {arg(image), i32(3)}), 0);
    constexpr uint16_t kDS = 5;  // decimal string
    const struct {
        uint32_t tag;
        // DICOM values have an even length, so the odd ones carry a trailing space. The length
        // passed is strlen, which counts that space but not the terminating zero.
        const char* value;
    } kValues[] = {{0x00281050, "40\\60 "}, {0x00281051, "400\\1500"}, {0x00281052, "-1024 "}, {0x00281053, "2 "}};
    for (const auto& v : kValues) {
        ASSERT_EQ(px.call("MED.MED_DCM_DS_DE_insert", {arg(image), i32(static_cast<int32_t>(v.tag)), u16(kDS),
                                                       arg(v.value), i32(static_cast<int32_t>(std::strlen(v.value)))}),
                  0);
    }
    constexpr uint16_t kUS = 24, kPadding = 0xFFFF;
    ASSERT_EQ(px.call("MED.MED_DCM_DS_DE_insert", {arg(image), i32(0x00280120), u16(kUS), arg(&kPadding), i32(2)}), 0);
    // The arguments are the enabling flag, the padding value and the grey to display for it. The
    // element was inserted beforehand and still has to read 65535 in the dump at the end.
    ASSERT_EQ(px.call("MED.MED_DCM_DS_PixPadVal_set", {arg(image), i32(1), i32(0xFFFF), u16(0)}), 0);

    double slope = 0, intercept = 0;
    int32_t found = 0, width = 0, center = 0, enabled = 0, value = 0;
    uint8_t display = 9;
    ASSERT_EQ(px.call("MED.MED_DCM_DS_Rescale_get", {arg(image), arg(&slope), arg(&intercept), arg(&found)}), 0);
    EXPECT_EQ(std::vector<double>({slope, intercept, double(found)}), std::vector<double>({2.0, -1024.0, 1.0}));
    // The window elements hold two values each, 40\60 and 400\1500; the first of each is the one
    // used, giving width 400 and center 40.
    ASSERT_EQ(px.call("MED.MED_DCM_DS_Window_Level_get", {arg(image), arg(&width), arg(&center), arg(&found)}), 0);
    EXPECT_EQ(std::vector<int32_t>({width, center, found}), std::vector<int32_t>({400, 40, 1}));
    ASSERT_EQ(px.call("MED.MED_DCM_DS_PixPadVal_get", {arg(image), arg(&enabled), arg(&value), arg(&display)}), 0);
    EXPECT_EQ(std::vector<int32_t>({enabled, value, display}), std::vector<int32_t>({1, 0xFFFF, 0}));

    // The padding entry of the display table shows the display value; disabled, its neighbour's.
    uint8_t* table = nullptr;
    // The pointer leads to the image's own table, one byte for each 16-bit word. What the test
    // writes through it is seen by the entries, and their changes are seen here without asking
    // again.
    ASSERT_EQ(px.PX_display_LUT16_get(image, &table), 0);
    ASSERT_NE(table, nullptr);
    // 0xFFFF is the last entry and has no neighbour above, so switching the padding off takes the
    // look of the one below: 77 from 0xFFFE.
    table[0xFFFE] = 77;
    EXPECT_EQ(table[0xFFFF], 0);
    ASSERT_EQ(px.call("MED.MED_DCM_DS_PixPadVal_set", {arg(image), i32(0), i32(0xFFFF), u16(0)}), 0);
    EXPECT_EQ(table[0xFFFF], 77);
    ASSERT_EQ(px.call("MED.MED_DCM_DS_PixPadVal_set", {arg(image), i32(1), i32(1000), u16(5)}), 0);
    EXPECT_EQ(table[1000], 5);
    // Both neighbours get different greys to show which one is used: switching off takes 33 from
    // entry 1001 above, not 44 from 999. The entry below serves only at the end of the table.
    table[999] = 44;
    table[1001] = 33;
    ASSERT_EQ(px.call("MED.MED_DCM_DS_PixPadVal_set", {arg(image), i32(0), i32(1000), u16(5)}), 0);
    EXPECT_EQ(table[1000], 33);
    // An 8-bit image stores the setting and keeps its table.
    HIORRA grey8 = made(2, 2, 8);
    ASSERT_EQ(px.call("MED.MED_DCM_DS_create", {arg(grey8), i32(3)}), 0);
    ASSERT_EQ(px.call("MED.MED_DCM_DS_PixPadVal_set", {arg(grey8), i32(1), i32(3), u16(9)}), 0);
    ASSERT_EQ(px.call("MED.MED_DCM_DS_PixPadVal_get", {arg(grey8), arg(&enabled), arg(&value), arg(&display)}), 0);
    EXPECT_EQ(std::vector<int32_t>({enabled, value, display}), std::vector<int32_t>({1, 3, 9}));

    temp_dir dir;
    // The dump checks what was really written, apart from the entries' own readers. dcmdump leaves
    // out the padding space, so -1024 appears without it.
    const std::string dump = dcmdump_of(px, image, dir.file("values.dcm"));
    for (const char* line : {"(0028,1050) DS [40\\60]", "(0028,1051) DS [400\\1500]", "(0028,1052) DS [-1024]",
                             "(0028,1053) DS [2]", "(0028,0120) US 65535"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
}

// ---- depth operations against numpy ---------------------------------------------------------------

// numpy's answer for the samples of a 16-bit (or 8-bit) array: expression in a (the samples) and
// the parameter k, as 32-bit words.
std::vector<uint32_t> numpy_of(const std::vector<uint32_t>& samples, const char* type, const std::string& expression) {
    temp_dir dir;
    const std::string path = dir.file("samples.u4");
    {
        // The inner block closes the file before Python is started, so that all samples have
        // reached the disk.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()),
                  static_cast<std::streamsize>(samples.size() * sizeof(uint32_t)));
    }
    // The type decides how the arithmetic behaves. In uint16 a left shift drops bits above the
    // sixteenth, as the image's words do; the normalising cases use int64 and mask the result to
    // the word size themselves.
    const std::string script =
        std::string("import sys, numpy as np\n") + "a = np.fromfile(sys.argv[1], dtype=np.uint32).astype(np." + type +
        ")\n" + "r = (" + expression + ")\n" + "sys.stdout.buffer.write(np.asarray(r).astype(np.uint32).tobytes())\n";
    const std::string out = output_of("/usr/bin/python3 -c " + shell_quote(script) + " " + shell_quote(path));
    // If Python fails there is no output and the vector is empty, which does not equal the image's
    // samples, so the test fails.
    std::vector<uint32_t> words(out.size() / 4);
    std::memcpy(words.data(), out.data(), words.size() * 4);
    return words;
}

// A fixed generator, so each run tests the same samples. The product wraps at 32 bits; the lowest
// eight bits are dropped because they repeat after short cycles, leaving 24 to draw from. The mask
// keeps samples within the depth: for 12 bits it is 4095.
std::vector<uint32_t> pseudo_random(size_t n, uint32_t bits, uint32_t seed) {
    std::vector<uint32_t> v(n);
    for (auto& x : v) {
        seed = seed * 1103515245u + 12345u;
        x = (seed >> 8) & ((1u << bits) - 1);
    }
    return v;
}

TEST_F(MedEntries, DepthOperationsAgreeWithNumpy) {
    const struct {
        const char* name;
        int32_t depth;
        std::vector<uint64_t> rest;  // the slots after the image
        const char* type;            // numpy type of the samples
        const char* expression;
        // Not always the depth in the name: promoting to 16-bit grey with 12 gives an image of
        // depth 12 in 16-bit words, and moving the high bit leaves the depth as it was.
        int64_t depth_after;
    } kCases[] = {{"MED.MED_IP_reduce_depth_with_downshift", 12, {i32(4)}, "uint16", "(a >> 4) & 255", 8},
                  {"MED.MED_IP_reduce_depth_with_downshift", 16, {i32(4)}, "uint16", "(a >> 4) & 255", 8},
                  {"MED.MED_IP_reduce_depth_with_downshift", 16, {i32(36)}, "uint16", "(a >> 4) & 255", 8},
                  {"MED.MED_IP_promote_to_16_gray", 8, {u16(12), u16(0)}, "uint16", "a << 4", 12},
                  {"MED.MED_IP_normalize", 12, {i32(5)}, "int64", "(a - a.min() + 5) & 0xFFFF", 12},
                  {"MED.MED_IP_normalize", 8, {i32(3)}, "int64", "(a - a.min() + 3) & 0xFF", 8},
                  {"MED.MED_IP_high_bit_transform", 12, {i32(15)}, "uint16", "(a << 4) & 0xFFFF", 12},
                  {"MED.MED_IP_high_bit_transform", 16, {i32(11)}, "uint16", "a >> 4", 16},
                  {"MED.MED_IP_swap_bytes", 16, {}, "uint16", "a.byteswap()", 16}};
    // The high bit cases show both directions: 12-bit samples end at bit 11, so 15 shifts them up
    // by 4, while 16-bit samples end at bit 15, so 11 shifts them down by 4 and loses the low
    // bits. A downshift of 36 gives the same samples as one of 4.
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.depth));
        HIORRA image = made(13, 7, c.depth);
        std::vector<uint32_t> samples = pseudo_random(13 * 7, static_cast<uint32_t>(c.depth), 7u + c.depth);
        // With a minimum of at least 20 and targets of 5 and 3, normalising has to move the
        // samples down by 15 or more, so no result leaves its word.
        for (auto& s : samples) s = std::max<uint32_t>(s, 20);  // a minimum above 0 for the normalisation
        px.fill(image, samples);
        std::vector<uint64_t> args{arg(image)};
        args.insert(args.end(), c.rest.begin(), c.rest.end());
        ASSERT_EQ(px.call(c.name, args), 0) << px.first_text();
        EXPECT_EQ(px.depth(image), c.depth_after);
        EXPECT_EQ(px.samples(image), numpy_of(samples, c.type, c.expression));
    }
}

TEST_F(MedEntries, NormalisingReindexesTheDisplayTableAndClearsTheSign) {
    HIORRA image = made(4, 2, 12);
    px.fill(image, {100, 200, 300, 4095, 100, 101, 102, 103});
    uint8_t* table = nullptr;
    ASSERT_EQ(px.PX_display_LUT16_get(image, &table), 0);
    ASSERT_NE(table, nullptr);
    // Each entry gets a grey derived from its index, modulo 256, so the test can tell where an
    // entry came from after the table has been moved.
    for (int u = 0; u < 65536; ++u) table[u] = static_cast<uint8_t>(u * 7);
    // The minimum 100 goes to 0, so each sample drops by 100 and the table moves with it: entry v
    // now holds what v + 100 held. Entry 0 has 700 modulo 256 = 188, the old look of sample 100.
    // The last 100 entries have no source and become 255.
    ASSERT_EQ(px.call("MED.MED_IP_normalize", {arg(image), i32(0)}), 0);
    EXPECT_EQ(px.samples(image), (std::vector<uint32_t>{0, 100, 200, 3995, 0, 1, 2, 3}));
    EXPECT_EQ(table[0], static_cast<uint8_t>(100 * 7));
    EXPECT_EQ(table[3995], static_cast<uint8_t>(4095 * 7));
    EXPECT_EQ(std::count(table + 65436, table + 65536, 255), 100);

    // Signed 16-bit: -32768 becomes 0, every sample keeps its look.
    HIORRA s16 = made(2, 2, 16);
    ASSERT_EQ(px.PX_image_is_signed_set(s16, 1), 0);
    // The words stand for -32768, -1, 0 and 32767. Normalising to 0 adds 32768 to each, giving 0,
    // 32767, 32768 and 65535, which need all 16 bits as unsigned values.
    px.fill(s16, {0x8000, 0xFFFF, 0, 0x7FFF});
    ASSERT_EQ(px.PX_display_LUT16_get(s16, &table), 0);
    for (int u = 0; u < 65536; ++u) table[u] = static_cast<uint8_t>(u * 13 + 1);
    // The table is indexed by the raw word and not by the signed value, so the look of -32768 is
    // found at 0x8000. It has to be read before the call, which rewrites the table.
    const std::vector<uint8_t> look{table[0x8000], table[0xFFFF], table[0], table[0x7FFF]};
    ASSERT_EQ(px.call("MED.MED_IP_normalize", {arg(s16), i32(0)}), 0);
    const std::vector<uint32_t> after = px.samples(s16);
    EXPECT_EQ(after, (std::vector<uint32_t>{0, 32767, 32768, 65535}));
    std::vector<uint8_t> now;
    for (uint32_t v : after) now.push_back(table[v]);
    EXPECT_EQ(now, look);
    // The sign starts at 1 so that the expected 0 must have been written. A maximum of 65535 also
    // depends on it: read as signed, that word would be -1.
    int32_t lo = 0, hi = 0, sign = 1;
    ASSERT_EQ(px.call("MED.MED_IP_min_max", {arg(s16), 0, arg(&lo), arg(&hi), arg(&sign)}), 0);
    EXPECT_EQ(std::vector<int32_t>({lo, hi, sign}), std::vector<int32_t>({0, 65535, 0}));
}

TEST_F(MedEntries, DownshiftAndHighBitKeepTheDataSetInStep) {
    HIORRA image = loaded(kFiles + "CT_small.dcm");
    temp_dir dir;
    // CT_small's samples are signed: normalised, they and the data set are not.
    EXPECT_NE(dcmdump_of(px, image, dir.file("before.dcm")).find("(0028,0103) US 1"), std::string::npos);
    // The steps build on each other: normalising changes Pixel Representation (0028,0103) from 1
    // to 0, and the last check expects it still to be 0 after the high bit and downshift steps.
    ASSERT_EQ(px.call("MED.MED_IP_normalize", {arg(image), i32(0)}), 0);
    EXPECT_NE(dcmdump_of(px, image, dir.file("norm.dcm")).find("(0028,0103) US 0"), std::string::npos);
    ASSERT_EQ(px.call("MED.MED_IP_high_bit_transform", {arg(image), i32(11)}), 0);
    EXPECT_NE(dcmdump_of(px, image, dir.file("hb.dcm")).find("(0028,0102) US 11"), std::string::npos);

    // The raster is now 8 bits deep, so Bits Allocated and Bits Stored become 8 and High Bit
    // becomes 7, replacing the 11 written a step earlier. Both the entry that reads the attributes
    // and the written file must show it.
    ASSERT_EQ(px.call("MED.MED_IP_reduce_depth_with_downshift", {arg(image), i32(8)}), 0);
    // The pixel attributes of the raster as it now is.
    int32_t allocated = 0, stored = 0, high = 0, samples = 0;
    ASSERT_EQ(
        px.call("MED.MED_DCM_DS_bits_get", {arg(image), arg(&allocated), arg(&stored), arg(&high), arg(&samples)}), 0);
    EXPECT_EQ(std::vector<int32_t>({allocated, stored, high, samples}), std::vector<int32_t>({8, 8, 7, 1}));
    const std::string dump = dcmdump_of(px, image, dir.file("down.dcm"));
    for (const char* line : {"(0028,0100) US 8", "(0028,0101) US 8", "(0028,0102) US 7", "(0028,0103) US 0"})
        EXPECT_NE(dump.find(line), std::string::npos) << line << "\n" << dump;
}

// Shared by the callback and the test, and set to 0 before the callback is registered, since its
// stopping point depends on the count.
int32_t g_calls = 0;
// Returns 1 to go on for the first two calls and 0 to stop at the third, so the operation is
// interrupted after it has already made progress.
int32_t stop_at_third(void*, int64_t, int64_t) { return ++g_calls < 3 ? 1 : 0; }
int32_t go_on(void*, int64_t, int64_t) { return 1; }

TEST_F(MedEntries, AStoppedDownshiftLeavesRasterAndDataSetAsTheyWere) {
    // Raster and data set are both recorded first, as the operation changes both when it runs to
    // its end.
    HIORRA image = loaded(kFiles + "MR_small.dcm");
    temp_dir dir;
    const std::vector<uint32_t> raster = px.samples(image);
    const std::string before = dcmdump_of(px, image, dir.file("before.dcm"));
    ASSERT_FALSE(before.empty());
    g_calls = 0;
    ASSERT_EQ(px.PX_status_bar_CB_register(stop_at_third, nullptr), 0);
    EXPECT_EQ(px.call("MED.MED_IP_reduce_depth_with_downshift", {arg(image), i32(4)}), 1);
    EXPECT_EQ(px.codes(), std::vector<int64_t>{-2113});
    // Registered in place of the stopping callback so that neither the dump below nor a later test
    // is interrupted. It does not count, so g_calls keeps the operation's own number.
    px.PX_status_bar_CB_register(go_on, nullptr);
    // Exactly three calls: the operation must not report progress again once it has been told to
    // stop.
    EXPECT_EQ(g_calls, 3);
    EXPECT_EQ(px.depth(image), 16);
    EXPECT_EQ(px.samples(image), raster);
    // Written under a name of its own so that before.dcm is still there for the byte comparison
    // that follows.
    EXPECT_EQ(dcmdump_of(px, image, dir.file("after.dcm")), before);
    // The data set written before and after, byte for byte.
    EXPECT_EQ(pxcore_testing::read_file(dir.file("after.dcm")), pxcore_testing::read_file(dir.file("before.dcm")));
}

}  // namespace
