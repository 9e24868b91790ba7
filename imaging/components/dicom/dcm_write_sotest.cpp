// The DICOM writer through the finished library, as callers reach it: "MED.MED_DCM_save_DICOM"
// by name, the library's own saves with format 48 (page appending), and
// "MED.MED_DCM_DS_update_file". dcmtk is the oracle: dcmftest for the part-10 form, dcmdump for
// the transfer syntax and group lengths, dcmdrle and dcmdjpeg to decode what was written, and
// pydicom to compare the decoded pixels with the source's; dciodvfy (dicom3tools) must report no
// error for our file that it does not report for the source.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pxcore/pxcore.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::shell_quote;
using pxcore_testing::temp_dir;

#define PX_GET(lib, name) decltype(&::name) name = (lib).get<decltype(::name)>(#name)

const std::string kFiles = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";
constexpr uint64_t kHigh = 0xA5A5A5A500000000ull;

uint64_t arg(const void* p) { return reinterpret_cast<uintptr_t>(p); }
uint64_t u32(uint32_t v) { return kHigh | v; }

struct api {
    pxcore_testing::shared_library lib;
    PX_GET(lib, PX_comm_comp_attach);
    PX_GET(lib, PX_comm_function_call);
    PX_GET(lib, PX_image_delete);
    PX_GET(lib, PX_load_file);
    PX_GET(lib, PX_fltr_save_file);
    PX_GET(lib, PX_fltr_ctrl_set);
    PX_GET(lib, PX_error_clear);
    PX_GET(lib, PX_err_count_get);
    PX_GET(lib, PX_err_record_get);

    int32_t call(const char* name, std::vector<uint64_t> args) {
        args.resize(args.size() + 4, 0xDEADDEADDEADDEADull);
        return PX_comm_function_call(name, args.data());
    }
    std::vector<int64_t> codes() {
        std::vector<int64_t> out;
        for (int32_t i = 0; i < PX_err_count_get(); ++i) {
            int64_t code = 0;
            int32_t level = 0;
            PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, nullptr, nullptr, nullptr,
                              0);
            if (level == 0) out.push_back(code);
        }
        return out;
    }
    std::string texts() {
        std::string all;
        for (int32_t i = 0; i < PX_err_count_get(); ++i) {
            char text[512] = {};
            int64_t code = 0;
            int32_t level = 0;
            PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, nullptr, nullptr, text,
                              sizeof(text));
            all += std::to_string(code) + "/" + std::to_string(level) + " " + text + "; ";
        }
        return all;
    }
    bool recorded(int64_t code) {
        for (int64_t c : codes())
            if (c == code) return true;
        return false;
    }
};

// Exit status and output of a command.
int status_of(const std::string& command, std::string* output = nullptr) {
    const std::string out = output_of(command + " 2>&1; echo \"#rc=$?\"");
    const size_t at = out.rfind("#rc=");
    if (output) *output = out.substr(0, at);
    return at == std::string::npos ? -1 : std::atoi(out.c_str() + at + 4);
}

// The largest absolute difference between the pixels of two native files (pydicom), or -1 when
// they differ in shape or cannot be read; frame picks one frame of a multi-frame file.
long pixel_difference(const std::string& a, const std::string& b, int frame_a = -1, int frame_b = -1) {
    std::ostringstream py;
    py << "import pydicom, numpy as np\n"
       << "a = pydicom.dcmread(" << shell_quote(a) << ").pixel_array.astype(np.int64)\n"
       << "b = pydicom.dcmread(" << shell_quote(b) << ").pixel_array.astype(np.int64)\n";
    if (frame_a >= 0) py << "a = a[" << frame_a << "]\n";
    if (frame_b >= 0) py << "b = b[" << frame_b << "]\n";
    py << "print(int(np.abs(a - b).max()) if a.shape == b.shape else -1)\n";
    const std::string script = a + ".py";
    pxcore_testing::write_file(script, py.str().data(), py.str().size());
    const std::string out = output_of("/usr/bin/python3 " + shell_quote(script) + " 2>&1");
    char* end = nullptr;
    const long v = std::strtol(out.c_str(), &end, 10);
    if (end == out.c_str()) {
        ADD_FAILURE() << "pydicom: " << out;
        return -2;
    }
    return v;
}

// The level of a dciodvfy report line that is an error.
std::set<std::string> dciodvfy_errors(const std::string& path) {
    std::string out;
    status_of("dciodvfy " + shell_quote(path), &out);
    std::set<std::string> errors;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Error", 0) == 0) errors.insert(line);
    }
    return errors;
}

class DcmWrite : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(px.lib.handle);
        ASSERT_EQ(px.PX_comm_comp_attach("MED"), 0);
        px.PX_error_clear();
    }
    void TearDown() override {
        for (HIORRA h : images) px.PX_image_delete(h);
    }
    HIORRA load(const std::string& path) {
        HIORRA image = nullptr;
        EXPECT_EQ(px.PX_load_file(path.c_str(), &image), 0) << path << ": " << px.texts();
        if (image) images.push_back(image);
        return image;
    }
    int32_t save(HIORRA image, const std::string& path, int32_t syntax, uint32_t group_lengths = 1,
                 uint32_t part10 = 1, uint32_t planar = 0, uint32_t smallest_largest = 0, uint32_t quality = 90) {
        return px.call("MED.MED_DCM_save_DICOM", {arg(path.c_str()), arg(image), u32(static_cast<uint32_t>(syntax)),
                                                  u32(group_lengths), u32(part10), u32(planar), u32(smallest_largest),
                                                  u32(quality), u32(0)});
    }
    std::string dump(const std::string& path) { return output_of("dcmdump -M -Un " + shell_quote(path) + " 2>&1"); }
    // The file decoded to native by dcmtk (or as it is when it is native).
    std::string decoded(const std::string& path, int32_t syntax) {
        const std::string out = path + ".native.dcm";
        std::string log;
        if (syntax == 522) {
            EXPECT_EQ(status_of("dcmdrle " + shell_quote(path) + " " + shell_quote(out), &log), 0) << log;
        } else if (syntax >= 5 && syntax <= 22) {
            EXPECT_EQ(status_of("dcmdjpeg " + shell_quote(path) + " " + shell_quote(out), &log), 0) << log;
        } else {
            return path;
        }
        return out;
    }

    api px;
    temp_dir dir{"dcmwrite"};
    std::vector<HIORRA> images;
};

struct save_case {
    const char* source;
    int32_t syntax;
    const char* uid;
    long tolerance;  // the largest pixel difference after decoding
};

// Each source saved in each syntax: a part-10 file dcmftest accepts, the transfer syntax and the
// group lengths in dcmdump, pixels decoded by dcmtk equal to the source's (exactly but for the
// lossy baseline), and no dciodvfy error the source does not have.
TEST_F(DcmWrite, SavesDecodeToTheSourcePixels) {
    const save_case cases[] = {
        {"MR_small.dcm", 3, "1.2.840.10008.1.2.1", 0},
        {"MR_small.dcm", 2, "1.2.840.10008.1.2", 0},
        {"MR_small.dcm", 4, "1.2.840.10008.1.2.2", 0},
        {"MR_small.dcm", 522, "1.2.840.10008.1.2.5", 0},
        {"MR_small.dcm", 22, "1.2.840.10008.1.2.4.70", 0},
        {"MR_small.dcm", 12, "1.2.840.10008.1.2.4.57", 0},
        {"CT_small.dcm", 522, "1.2.840.10008.1.2.5", 0},
        {"SC_rgb_small_odd.dcm", 3, "1.2.840.10008.1.2.1", 0},
        {"SC_rgb_small_odd.dcm", 4, "1.2.840.10008.1.2.2", 0},
        {"SC_rgb_small_odd.dcm", 522, "1.2.840.10008.1.2.5", 0},
        {"SC_rgb_small_odd.dcm", 5, "1.2.840.10008.1.2.4.50", 12},
        {"SC_rgb_small_odd.dcm", 22, "1.2.840.10008.1.2.4.70", 0},
    };
    for (const save_case& k : cases) {
        SCOPED_TRACE(std::string(k.source) + " syntax " + std::to_string(k.syntax));
        px.PX_error_clear();
        const std::string source = kFiles + k.source;
        HIORRA image = load(source);
        ASSERT_TRUE(image);
        const std::string out = dir.file(std::string(k.source) + "." + std::to_string(k.syntax) + ".dcm");
        ASSERT_EQ(save(image, out, k.syntax), 0) << px.texts();
        std::string log;
        EXPECT_EQ(status_of("dcmftest " + shell_quote(out), &log), 0) << log;
        const std::string listing = dump(out);
        EXPECT_NE(listing.find(k.uid), std::string::npos) << listing;
        EXPECT_NE(listing.find("(0002,0000) UL"), std::string::npos) << listing;
        EXPECT_NE(listing.find("(0028,0000) UL"), std::string::npos) << listing;
        const long difference = pixel_difference(source, decoded(out, k.syntax));
        EXPECT_GE(difference, 0);
        EXPECT_LE(difference, k.tolerance);
        if (pxcore_testing::tool_available("dciodvfy")) {
            const std::set<std::string> before = dciodvfy_errors(source);
            for (const std::string& e : dciodvfy_errors(out)) EXPECT_TRUE(before.count(e)) << e;
        }
    }
}

}  // namespace
