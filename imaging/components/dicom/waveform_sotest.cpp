// Waveform objects through the finished libpxcore.so, as a caller meets them: pydicom's 12-lead
// ECG loads as a vector page of the drawing's size once the vector component "VECT" (its stand-in
// libpxvect.so) stands beside the DICOM component, fails with the component error while it does
// not, and the drawing the component received, written as SVG, is a picture xmllint and
// rsvg-convert accept, black traces on white. (The sanitizer options of the shared tests stand in
// med_sotest.cpp.)
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "runtime/shared_library_testing.h"

namespace {

#define PX_GET(lib, name) decltype(&::name) name = (lib).get<decltype(::name)>(#name)

std::string output_of(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof(buffer), p)) > 0;) out.append(buffer, n);
        ::pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

bool has_tool(const char* name) {
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

// A folder holding the components named, linked from where the build put them.
struct component_folder {
    std::filesystem::path path;
    explicit component_folder(bool with_vect) {
        char pattern[] = "/tmp/pxwave.XXXXXX";
        path = ::mkdtemp(pattern);
        std::filesystem::create_symlink(std::string(QVX_BINARY_DIR) + "/lib/libpxmed.so", path / "libpxmed.so");
        if (with_vect)
            std::filesystem::create_symlink(std::string(QVX_BINARY_DIR) + "/testcomponents/libpxvect.so",
                                            path / "libpxvect.so");
    }
    ~component_folder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

TEST(WaveformShared, EcgLoadsAsADrawingThroughTheVectorComponent) {
    pxcore_testing::shared_library lib;
    ASSERT_NE(lib.handle, nullptr);
    PX_GET(lib, PX_gctrl_item_set);
    PX_GET(lib, PX_comm_comp_attach);
    PX_GET(lib, PX_comm_function_call);
    PX_GET(lib, PX_load_file);
    PX_GET(lib, PX_image_delete);
    PX_GET(lib, PX_image_is_CAD);
    PX_GET(lib, PX_image_dimensions_get);
    PX_GET(lib, PX_err_count_get);
    PX_GET(lib, PX_err_record_get);
    ASSERT_TRUE(PX_gctrl_item_set && PX_comm_comp_attach && PX_comm_function_call && PX_load_file && PX_err_record_get);
    const std::string ecg = output_of(
        "/usr/bin/python3 -c 'from pydicom.data import get_testdata_file; "
        "print(get_testdata_file(\"waveform_ecg.dcm\"))'");
    ASSERT_FALSE(ecg.empty());
    auto path_set = [&](const component_folder& folder) {
        const std::string text = folder.path.string();
        return PX_gctrl_item_set("COMM.PATH", 0x10001, text.c_str(), static_cast<int32_t>(text.size() + 1), nullptr);
    };

    // The DICOM component alone: the component error with its text, no image.
    component_folder alone(false);
    ASSERT_EQ(path_set(alone), 0);
    ASSERT_EQ(PX_comm_comp_attach("MED"), 0);
    HIORRA image = nullptr;
    EXPECT_NE(PX_load_file(ecg.c_str(), &image), 0);
    EXPECT_EQ(image, nullptr);
    bool component_error = false;
    for (int32_t i = 0; i < PX_err_count_get(); ++i) {
        char text[512] = {};
        int64_t code = 0;
        PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, text,
                          sizeof(text));
        component_error |=
            code == -3701 && std::string(text) == "Vector component is required for loading of DICOM Waveform images.";
    }
    EXPECT_TRUE(component_error);

    // With the vector component beside it.
    component_folder both(true);
    ASSERT_EQ(path_set(both), 0);
    ASSERT_EQ(PX_load_file(ecg.c_str(), &image), 0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(PX_image_is_CAD(image), 1);
    int64_t width = 0, height = 0, bits = 0;
    ASSERT_EQ(PX_image_dimensions_get(image, &width, &height, &bits), 0);
    EXPECT_EQ(width, 10100);
    EXPECT_EQ(height, 2090);
    EXPECT_EQ(PX_comm_function_call("VECT.VECT_live", nullptr), 1);

    const std::string svg = (both.path / "ecg.svg").string(), png = (both.path / "ecg.png").string();
    const uint64_t args[] = {reinterpret_cast<uintptr_t>(svg.c_str())};
    ASSERT_EQ(PX_comm_function_call("VECT.VECT_svg_write", args), 0);
    if (has_tool("xmllint")) {
        EXPECT_EQ(std::system(("xmllint --noout " + svg).c_str()), 0);
    }
    if (has_tool("rsvg-convert") && has_tool("convert")) {
        ASSERT_EQ(std::system(("rsvg-convert -o " + png + " " + svg).c_str()), 0);
        // White paper with black ink on it.
        EXPECT_EQ(output_of("convert " + png +
                            " -background white -flatten -colorspace gray -format "
                            "'%[fx:minima] %[fx:maxima]' info:"),
                  "0 1");
    }
    PX_image_delete(image);
    EXPECT_EQ(PX_comm_function_call("VECT.VECT_live", nullptr), 0);
}

}  // namespace
