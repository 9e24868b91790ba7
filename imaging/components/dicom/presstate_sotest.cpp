// Presentation states, graphic annotations and overlays through the finished library, with the ART
// stand-in (libpxart.so of the test components, which records every call) attached by name as the
// DICOM component attaches it. Presentation states come from dcmpsmk and pydicom, pictures are
// judged against dcmp2pgm, written data sets against dcmdump and pydicom, the display function
// against its formula evaluated in Python.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <pxcore/pxcore.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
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

// Test CT that pydicom ships, 128 x 128 pixels by the layout the tests expect of it. It lies in a
// system folder, so a test that edits it works on a copy in its own temporary folder.
const std::string kCT = "/usr/lib/python3/dist-packages/pydicom/data/test_files/CT_small.dcm";
const std::string kArtDir = std::string(QVX_BINARY_DIR) + "/testcomponents";

// Packs a 32-bit argument into a 64-bit argument slot and leaves a pattern in the upper half:
// i32(3) is 0xA5A5A5A500000003. An entry point that reads more than the low 32 bits gets a wildly
// wrong value and the test shows it. The cast to unsigned comes first because a negative value
// would otherwise be sign-extended over the pattern.
uint64_t i32(int32_t v) { return 0xA5A5A5A500000000ull | static_cast<uint32_t>(v); }

// The library entry points these tests need beyond those of the shared base. Functions of the
// component tables are not members here: they are looked up by a dotted name through direct or
// call where they are used.
struct api : med_sotest::api_base {
    PX_GET(lib, PX_comm_comp_check);
    PX_GET(lib, PX_image_dimensions_get);
    PX_GET(lib, PX_gctrl_item_set);
    PX_GET(lib, PX_dspl_layout_get);
    PX_GET(lib, PX_dspl_orientation_get);

    void comm_path(const std::string& folder) {
        // The length passed counts the terminating null, hence size() + 1.
        PX_gctrl_item_set("COMM.PATH", 0x10001, folder.c_str(), static_cast<int32_t>(folder.size() + 1), nullptr);
    }
    void* row(HIORRA image, int64_t y) {
        // Looked up again on each call, so nothing has to be resolved before the first use. The
        // name and the C signature must both match the core's table, since the cast is not
        // checked.
        auto* fn = direct<void*(HIORRA, int64_t)>("CORE.ORb_image_row_pointer_get");
        return fn(image, y);
    }
};

// The ART stand-in's table as the DICOM component sees it.
struct art_slots {
    // Slots are used by index, in the order of art_table in presstate.h: 4 reads a mark's
    // attributes, 6 writes them, 10 renders, 13 saves, 14 loads and 15 gives the saved size. Each
    // use casts the slot to the exact function type, so a change of order in art_table must be
    // followed here.
    void* slot[16];
};

// A command run quietly; whether it succeeded.
bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Runs a script and returns what it prints, with the error stream merged in. A test that expects
// an empty string therefore also fails on a Python traceback. The script is quoted here, but args
// goes to the shell as it stands, so callers quote the paths in it.
std::string python(const std::string& script, const std::string& args = "") {
    return output_of("/usr/bin/python3 -c " + shell_quote(script) + " " + args + " 2>&1");
}

// Fixture of the tests. A presentation state is an ordinary small image whose data set holds the
// state's elements: state_of builds one from a file, the library applies it to or extracts it from
// a second image, and written or dump turns a data set back into a file that outside tools can
// read.
class PresState : public med_sotest::with_images<api> {
protected:
    void SetUp() override {
        ASSERT_TRUE(px.lib.handle);
        // MED has to be attached before the search path is pointed at the test components below,
        // because it is found in the library's own folder.
        ASSERT_EQ(px.PX_comm_comp_attach("MED"), 0);
        // MED is attached from the library's folder; ART comes from the test components.
        px.comm_path(kArtDir);
        // Clears what attaching may have recorded, so that the check for ART starts with an empty
        // error list.
        px.PX_error_clear();
        // A test may need ART not attached yet: the stand-in is reset only once it is there.
        if (px.PX_comm_comp_check("ART") == 1)
            if (auto* reset = px.direct<void()>("ART.ART_reset")) reset();
        // The tests compare the recorded codes as whole lists, so nothing that the check or the
        // reset left behind may reach them.
        px.PX_error_clear();
    }
    // A presentation-state image: a small image whose data set is read from a bare data set file.
    HIORRA state_of(const std::string& bare) { return read_into(made(1, 1, 8), bare); }
    // Replaces the data set of an image with the content of a bare data set file, going through a
    // temporary element list. It also runs on an image that already has a data set, and creation
    // must succeed then too. The checks do not stop the helper: on a failure the image is still
    // returned and the test is marked as failed.
    HIORRA read_into(HIORRA ps, const std::string& bare) {
        EXPECT_EQ(px.call("MED.MED_DCM_DS_create", {arg(ps), i32(3)}), 0);
        void* list = nullptr;
        EXPECT_EQ(px.call("MED.MED_ElemList_init", {arg(&list)}), 0);
        const uint32_t params[3] = {3, 0, 0};
        EXPECT_EQ(px.call("MED.MED_ElemList_read_file", {arg(bare.c_str()), arg(params), arg(list)}), 0) << bare;
        EXPECT_EQ(px.call("MED.MED_DCM_DS_update_from", {arg(ps), arg(list)}), 0);
        // The list belongs to this helper and is released once the image has been updated from it.
        px.call("MED.MED_ElemList_destroy", {arg(list)});
        return ps;
    }
    // The image's data set written as a bare explicit little endian data set.
    std::string written(HIORRA image, const std::string& path) {
        void* list = nullptr;
        // An empty string stands for failure here and after the write, so callers check for it
        // before they hand the path to a tool.
        if (px.call("MED.MED_DCM_DS_copy_get", {arg(image), arg(&list)}) != 0 || !list) return {};
        const uint32_t write[4] = {3, 0, 0, 0};
        // The result is kept rather than returned at once, so that the list is destroyed on the
        // failure path as well.
        const int32_t rc = px.call("MED.MED_ElemList_write_file", {arg(path.c_str()), arg(write), arg(list)});
        px.call("MED.MED_ElemList_destroy", {arg(list)});
        return rc == 0 ? path : std::string();
    }
    std::string dump(HIORRA image, const std::string& path) {
        const std::string file = written(image, path);
        EXPECT_FALSE(file.empty());
        // The file has no meta header, so dcmdump has to be told with -f to read a plain data set
        // and with -te that it is explicit little endian. Error output is merged in, which puts a
        // tool failure into the text that the assertions print.
        return output_of("/usr/bin/dcmdump -q -f -te " + shell_quote(file) + " 2>&1");
    }
    // The calls the ART test component has recorded since its last reset, as text with a line per
    // call. It is empty when the component is not attached, so a comparison fails instead of
    // calling through null.
    std::string journal() {
        auto* fn = px.direct<const char*()>("ART.ART_journal");
        return fn ? fn() : "";
    }
    // Collects the pixels of an 8-bit image into one packed vector. It copies w bytes of each row
    // through the row pointer, which leaves out whatever padding a row may have. One byte is taken
    // per pixel, so deeper images are first brought to 8 bits by the caller.
    std::vector<uint8_t> grey8(HIORRA image) {
        int64_t w = 0, h = 0, bits = 0;
        px.PX_image_dimensions_get(image, &w, &h, &bits);
        std::vector<uint8_t> out;
        for (int64_t y = 0; y < h; ++y) {
            const auto* r = static_cast<const uint8_t*>(px.row(image, y));
            out.insert(out.end(), r, r + w);
        }
        return out;
    }
    PXDsplRect layout(HIORRA image) {
        // Starts at -1 so that a call which fills nothing in cannot look like a real rectangle at
        // 0,0.
        PXDsplRect r{-1, -1, -1, -1};
        EXPECT_EQ(px.PX_dspl_layout_get(image, 0, &r, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
        return r;
    }
    // Belongs to the fixture object, and GoogleTest builds a new one for each test, so file names
    // can be reused between tests.
    temp_dir dir{"presstate"};
};

// Reads the pixels of a binary PGM written by dcmp2pgm. If the file cannot be opened, width and
// height stay 0 and the result is empty, which the callers' size comparison turns into a failure.
std::vector<uint8_t> pgm_pixels(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // Exactly one whitespace byte separates the maximum from the pixels. Without this read it
    // would become the first pixel and shift the whole picture by one.
    in.get();
    std::vector<uint8_t> out(static_cast<std::size_t>(w) * h);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return out;
}

// Text in the order x, y, width, height, where the last two are sizes and not a far corner.
// Comparing text makes a failed assertion show all four numbers at once.
std::string rect_text(const PXDsplRect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
           std::to_string(r.height);
}

// ---- without ART -----------------------------------------------------------------------------------

// In a child process, so that no earlier test has attached the stand-in yet.
TEST_F(PresState, WithoutArtTheOperationsFailAndLeaveTheImage) {
    // The child starts from the parent's state at this moment, including attached components, so
    // ART must not have been attached in this process before. What the child attaches or changes
    // stays in the child.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The parent cannot see assertion results of the child, so mismatches are counted and the
        // count becomes the exit status.
        int failures = 0;
        px.comm_path(dir.file(""));  // no libpxart.so here
        HIORRA image = loaded(kCT);
        HIORRA ps = made(1, 1, 8);
        px.call("MED.MED_DCM_DS_create", {arg(ps), i32(3)});
        // Taken before the four calls, to show afterwards that a refused operation has not touched
        // the display layout.
        const PXDsplRect before = layout(image);
        struct step {
            const char* name;
            std::vector<uint64_t> args;
        };
        const step steps[] = {{"MED.MED_PS_apply", {arg(image), arg(ps), i32(0x3E), i32(0), 0}},
                              {"MED.MED_PS_extract", {arg(image), arg(ps), i32(0), i32(0)}},
                              {"MED.MED_overlay_apply", {arg(image)}},
                              {"MED.MED_overlay_extract", {arg(image)}}};
        for (const step& s : steps) {
            px.PX_error_clear();
            const int32_t rc = px.call(s.name, s.args);
            const std::vector<int64_t> c = px.codes();
            const bool has = std::find(c.begin(), c.end(), -3700) != c.end();
            // Three things must hold: the call fails, -3700 is among the recorded codes, and its
            // text is the exact message. Other codes may stand beside -3700, which is why the list
            // is searched and not compared.
            if (rc == 0 || !has || px.text_of(-3700) != "ART component is required to decode annotations") {
                std::fprintf(stderr, "%s: %d\n", s.name, rc);
                ++failures;
            }
        }
        px.PX_error_clear();
        const PXDsplRect after = layout(image);
        if (rect_text(before) != rect_text(after)) ++failures;
        std::fflush(stderr);
        // Ends the child without returning into GoogleTest, which would otherwise go on and run
        // the remaining tests a second time. It also skips destructors and stream flushing, hence
        // the explicit flush before it.
        _exit(failures);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child that dies from a signal has no exit status, so a crash is told apart from a counted
    // mismatch here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// ---- presentation states from dcmpsmk --------------------------------------------------------------

// dcmp2pgm renders the pair; ours is the image after the state, brought to 8 bits through its
// display table. Cases: the state of an image without a window (no VOI: the identity over the
// stored range), of one with a window, and that state inverted.
TEST_F(PresState, AppliedStateRendersAsDcmp2pgm) {
    struct row {
        const char* image_edit;  // dcmodify arguments for the image ("" for none)
        const char* state_edit;  // dcmodify arguments for the state
    };
    const row rows[] = {
        {"", ""},
        {"-i '(0028,1050)=40' -i '(0028,1051)=400'", ""},
        {"-i '(0028,1050)=1100' -i '(0028,1051)=301'", "-m '(2050,0020)=INVERSE'"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.image_edit) + " " + r.state_edit);
        const std::string image_file = dir.file("ct.dcm"), ps_file = dir.file("ps.dcm"), bare = dir.file("ps_bare.dcm"),
                          pgm = dir.file("ref.pgm");
        // dcmodify edits in place, so each case starts from a fresh copy. The other files have the
        // same names in each pass and are overwritten.
        ASSERT_EQ(std::system(("cp " + shell_quote(kCT) + " " + shell_quote(image_file)).c_str()), 0);
        if (*r.image_edit) {
            // The window has to be in the image before dcmpsmk runs, since the state takes its
            // window from the image.
            ASSERT_TRUE(sh("/usr/bin/dcmodify -nb " + std::string(r.image_edit) + " " + shell_quote(image_file)));
        }
        ASSERT_EQ(std::system(("/usr/bin/dcmpsmk +Vw " + shell_quote(image_file) + " " + shell_quote(ps_file)).c_str()),
                  0);
        if (*r.state_edit) {
            // Edited before the conversion and the reference rendering below, so that both sides
            // work from the same state.
            ASSERT_TRUE(sh("/usr/bin/dcmodify -nb " + std::string(r.state_edit) + " " + shell_quote(ps_file)));
        }
        // Strips the meta header and writes explicit little endian, the form that read_into loads.
        ASSERT_EQ(std::system(("/usr/bin/dcmconv -F +te " + shell_quote(ps_file) + " " + shell_quote(bare)).c_str()),
                  0);
        ASSERT_EQ(std::system(("/usr/bin/dcmp2pgm -p " + shell_quote(ps_file) + " " + shell_quote(image_file) + " " +
                               shell_quote(pgm))
                                  .c_str()),
                  0);
        HIORRA image = loaded(image_file);
        HIORRA ps = state_of(bare);
        // The last argument is a null display table, so only the state itself shapes the picture.
        // The streamed front() is evaluated only when the assertion fails; on success the list may
        // be empty and front() would not be allowed.
        ASSERT_EQ(px.call("MED.MED_PS_apply", {arg(image), arg(ps), i32(0x3E), i32(0), 0}), 0) << px.codes().front();
        EXPECT_EQ(rect_text(layout(image)), "0,0,128,128");
        // Works the display table into the pixels and leaves 8 bits per pixel, which grey8 needs.
        // Before this step the state is only attached to the image's display settings.
        ASSERT_EQ(px.call("MED.MED_IP_reduce_depth_with_LUT", {arg(image), 0, i32(0)}), 0);
        const std::vector<uint8_t> ours = grey8(image), theirs = pgm_pixels(pgm);
        ASSERT_EQ(ours.size(), theirs.size());
        // worst is the largest difference between the two pictures, spread the largest distance of
        // a reference pixel from the first one. The subtraction is done in int, so 3 - 5 gives -2
        // and does not wrap.
        int worst = 0, spread = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            worst = std::max(worst, std::abs(ours[i] - theirs[i]));
            spread = std::max(spread, std::abs(theirs[i] - theirs[0]));
        }
        // One grey level is allowed for the two programs rounding differently.
        EXPECT_LE(worst, 1);
        if (*r.image_edit) {
            // Guards the comparison itself: with a nearly flat reference a difference of at most 1
            // would prove little. The case without a window is left out because its identity over
            // the stored range may use few grey levels.
            EXPECT_GT(spread, 100);  // a windowed picture uses the range
        }
    }
}

TEST_F(PresState, DisplayedAreaFromDcmodifyAndBack) {
    const std::string ps_file = dir.file("ps.dcm"), bare = dir.file("ps_bare.dcm");
    ASSERT_EQ(std::system(("/usr/bin/dcmpsmk +Vw " + shell_quote(kCT) + " " + shell_quote(ps_file)).c_str()), 0);
    // The doubled backslashes reach the shell as single ones, and the single quotes keep the shell
    // from reading them as escapes, so dcmodify sees the two values 10\20.
    ASSERT_EQ(std::system(("/usr/bin/dcmodify -nb -m '(0070,005a)[0].(0070,0052)=10\\20' -m "
                           "'(0070,005a)[0].(0070,0053)=100\\90' -m '(0070,005a)[0].(0070,0100)=TRUE SIZE' " +
                           shell_quote(ps_file) + " >/dev/null 2>&1")
                              .c_str()),
              0);
    // Confirms that the edit arrived in the file. Otherwise a failed dcmodify step could be
    // mistaken for a wrong layout later.
    const std::string shown = output_of("/usr/bin/dcmdump -q " + shell_quote(ps_file) + " | grep -E '0070,005[23]'");
    ASSERT_NE(shown.find("SL 10\\20"), std::string::npos) << shown;
    ASSERT_NE(shown.find("SL 100\\90"), std::string::npos) << shown;
    ASSERT_EQ(std::system(("/usr/bin/dcmconv -F +te " + shell_quote(ps_file) + " " + shell_quote(bare)).c_str()), 0);
    HIORRA image = loaded(kCT);
    HIORRA ps = state_of(bare);
    // From corners 10\20 and 100\90 the layout becomes x = 10 - 1 = 9, y = 20 - 1 = 19, width =
    // 100 - 10 + 1 = 91 and height = 90 - 20 + 1 = 71.
    ASSERT_EQ(px.call("MED.MED_PS_apply", {arg(image), arg(ps), i32(0x08), i32(0), 0}), 0);
    // Columns 10 to 100 and rows 20 to 90, 1-based and inclusive.
    EXPECT_EQ(rect_text(layout(image)), "9,19,91,71");

    // A new image without a data set of its own is enough as a target for extraction. The way back
    // undoes the shift: the left edge 9 is written as 10 and the right edge as 9 + 91 = 100.
    HIORRA out = made(1, 1, 8);
    ASSERT_EQ(px.call("MED.MED_PS_extract", {arg(image), arg(out), i32(0), i32(0)}), 0);
    const std::string back = dump(out, dir.file("out.dcm"));
    EXPECT_NE(back.find("(0070,0052) SL 10\\20"), std::string::npos) << back << px.codes().size();
    EXPECT_NE(back.find("(0070,0053) SL 100\\90"), std::string::npos) << back;
}

// Rotation and flip into the display orientation, and back.
TEST_F(PresState, OrientationFromRotationAndFlip) {
    struct row {
        const char* rotation;  // "" for none
        const char* flip;
        int32_t orientation;
        const char* written;  // what extraction writes ("" for nothing)
    };
    // The orientation numbers are those the core reports after the state is applied. A rotation of
    // 45 is no quarter turn and still gives a defined result: it ends as orientation 5, so
    // extraction writes Y 90 and not the values that went in. Orientation 1 writes no rotation at
    // all.
    const row rows[] = {
        {"", "", 1, ""},          {"90", "Y", 5, "Y 90"},   {"45", "N", 5, "Y 90"},
        {"180", "N", 3, "N 180"}, {"270", "Y", 7, "Y 270"}, {"90", "N", 6, "N 90"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.rotation) + " " + r.flip);
        const std::string bare = dir.file("o.dcm");
        std::string script =
            "import sys, pydicom\nfrom pydicom.dataset import Dataset\nds = Dataset()\n"
            "ds.is_little_endian = True\nds.is_implicit_VR = False\n";
        if (*r.flip) script += std::string("ds.ImageHorizontalFlip = '") + r.flip + "'\n";
        if (*r.rotation) script += std::string("ds.ImageRotation = ") + r.rotation + "\n";
        // The label gives the file some content in the first case, where neither flip nor rotation
        // is set. Saving like the original adds no preamble or meta header, so the result is
        // already a bare data set.
        script += "ds.ContentLabel = 'X'\nds.save_as(sys.argv[1], write_like_original=True)\n";
        ASSERT_EQ(python(script, shell_quote(bare)), "");
        // Width and height differ, so a quarter turn that swapped the sides of the layout would
        // show in the comparison below.
        HIORRA image = made(64, 32, 16);
        ASSERT_EQ(px.call("MED.MED_DCM_DS_create", {arg(image), i32(3)}), 0);
        HIORRA ps = state_of(bare);
        // With the displayed area asked for too: a state without one leaves the layout as it was.
        const std::string before = rect_text(layout(image));
        // The flags ask for orientation and displayed area together, although the state holds no
        // displayed area. The layout must then stay as it was instead of being reset.
        ASSERT_EQ(px.call("MED.MED_PS_apply", {arg(image), arg(ps), i32(0x18), i32(0), 0}), 0);
        EXPECT_EQ(rect_text(layout(image)), before);
        int32_t o = 0;
        ASSERT_EQ(px.PX_dspl_orientation_get(image, 0, &o), 0);
        EXPECT_EQ(o, r.orientation);
        HIORRA out = made(1, 1, 8);
        ASSERT_EQ(px.call("MED.MED_PS_extract", {arg(image), arg(out), i32(0), i32(0)}), 0);
        const std::string back = dump(out, dir.file("ob.dcm"));
        if (*r.written) {
            std::istringstream w(r.written);
            std::string flip, rotation;
            // Splits the expected text at the blank: "Y 90" gives the flip Y and the rotation 90,
            // which are looked up as separate attributes.
            w >> flip >> rotation;
            EXPECT_NE(back.find("(0070,0041) CS [" + flip + "]"), std::string::npos) << back;
            EXPECT_NE(back.find("(0070,0042) US " + rotation), std::string::npos) << back;
        } else {
            EXPECT_EQ(back.find("(0070,0042)"), std::string::npos) << back;
        }
    }
}

// ---- the Grayscale Standard Display Function --------------------------------------------------------

TEST_F(PresState, GsdfTableAgainstTheFormulaInPython) {
    // A display measured as 0.8 to 420 cd/m2 with a gamma of 2.2.
    std::vector<double> lum(256);
    // Rises strictly from 0.8 at level 0 to 0.8 + 419.2 = 420 at level 255, so both ends of the
    // range have one clear nearest level.
    for (int i = 0; i < 256; ++i) lum[i] = 0.8 + 419.2 * std::pow(i / 255.0, 2.2);
    // 0xFFFF is no level between 0 and 255, so an entry that the library leaves unwritten cannot
    // pass for a result.
    std::vector<uint16_t> entries(256, 0xFFFF);
    // Passed where the library takes a med_lut, so the order and the sizes of the fields must
    // agree with that type. The caller provides the storage for the entries and the library fills
    // it.
    struct record {
        uint32_t length, depth;
        uint16_t* entries;
        int64_t first;
    } rec{256, 8, entries.data(), 0};
    // The vector's 256 doubles are passed as the med_gsdf_table, whose only member is an array of
    // that shape. The count must be 256; the refusals below show that 255 is turned down.
    ASSERT_EQ(px.call("MED.MED_PS_GSDF_LUT_build", {i32(256), arg(lum.data()), arg(&rec)}), 0);

    // The standard's formulas, written out again here: the luminance of each P-value's JND index
    // and the driving level whose measured luminance is nearest.
    const std::string script = R"(
import math, sys
lum = [0.8 + 419.2 * (i / 255.0) ** 2.2 for i in range(256)]
def L(j):
    a,b,c,d,e,f,g,h,k,m = -1.3011877,-0.025840191,0.080242636,-0.10320229,0.13646699,0.02874562,-0.025468404,-0.0031978977,0.00012992634,0.0013635334
    x = math.log(j)
    return 10 ** ((a + c*x + e*x**2 + g*x**3 + m*x**4) / (1 + b*x + d*x**2 + f*x**3 + h*x**4 + k*x**5))
def J(l):
    A,B,C,D,E,F,G,H,I = 71.498068,94.593053,41.912053,9.8247004,0.28175407,-1.1878455,-0.18014349,0.14710899,-0.017046845
    y = math.log10(l)
    return A + B*y + C*y**2 + D*y**3 + E*y**4 + F*y**5 + G*y**6 + H*y**7 + I*y**8
j0, j1 = J(lum[0]), J(lum[255])
for p in range(256):
    t = L(j0 + (j1 - j0) * p / 255)
    best = min(range(256), key=lambda i: (abs(lum[i] - t), i))
    print(best, '%.6f' % t)
)";
    std::istringstream in(python(script));
    // Compares how far the chosen level's luminance lies from the target, not the level itself.
    // Two neighbouring levels can be almost equally near, and either is then a good answer. The
    // tolerance also covers the target being printed with six decimals.
    for (int p = 0; p < 256; ++p) {
        int best = -1;
        double target = 0;
        in >> best >> target;
        // The level chosen shows the target luminance as well as the formula's own choice does.
        EXPECT_NEAR(std::fabs(lum[entries[p]] - target), std::fabs(lum[best] - target), 1e-3) << p;
    }
    // The ends are fixed exactly: the lowest index maps to the darkest level and the highest to
    // the brightest.
    EXPECT_EQ(entries.front(), 0);
    EXPECT_EQ(entries.back(), 255);

    // Refusals: a table of 255 levels, a record without entries, a 16-bit record.
    rec.length = 256;
    EXPECT_NE(px.call("MED.MED_PS_GSDF_LUT_build", {i32(255), arg(lum.data()), arg(&rec)}), 0);
    EXPECT_EQ(px.codes(), std::vector<int64_t>{-200});
    rec.depth = 16;
    EXPECT_NE(px.call("MED.MED_PS_GSDF_LUT_build", {i32(256), arg(lum.data()), arg(&rec)}), 0);
    EXPECT_EQ(px.codes(), std::vector<int64_t>{-200});
    // The depth is still 16 from the case before, yet the code must now be -3330 and not -200. The
    // record without entries is therefore recognised ahead of the unsuitable depth.
    rec.length = 0;
    EXPECT_NE(px.call("MED.MED_PS_GSDF_LUT_build", {i32(256), arg(lum.data()), arg(&rec)}), 0);
    EXPECT_EQ(px.codes(), std::vector<int64_t>{-3330});
}

// A state applied with the display function's table as its display stage: every pixel goes through
// the table after the window (one step of rounding either side).
TEST_F(PresState, GsdfTableAsTheDisplayStage) {
    const std::string image_file = dir.file("ct.dcm"), ps_file = dir.file("ps.dcm"), bare = dir.file("ps_bare.dcm");
    ASSERT_TRUE(sh("cp " + shell_quote(kCT) + " " + shell_quote(image_file)));
    ASSERT_TRUE(sh("/usr/bin/dcmodify -nb -i '(0028,1050)=40' -i '(0028,1051)=400' " + shell_quote(image_file)));
    ASSERT_TRUE(sh("/usr/bin/dcmpsmk +Vw " + shell_quote(image_file) + " " + shell_quote(ps_file)));
    ASSERT_TRUE(sh("/usr/bin/dcmconv -F +te " + shell_quote(ps_file) + " " + shell_quote(bare)));
    std::vector<double> lum(256);
    // A steeper display than in the table test, from 0.5 to 300 cd/m2, so the table differs
    // clearly from the identity.
    for (int i = 0; i < 256; ++i) lum[i] = 0.5 + 299.5 * std::pow(i / 255.0, 2.6);
    auto* create = px.direct<int32_t(int64_t, int32_t, int64_t, int32_t, void**)>("CORE.iPX_LUT_create");
    auto* item = px.direct<int64_t(const void*, int32_t)>("CORE.iPX_LUT_item_get");
    auto* destroy = px.direct<int32_t(void*)>("CORE.iPX_LUT_destroy");
    // Checked before first use, because a name that is not found gives null and calling it would
    // end the whole test program.
    ASSERT_TRUE(create && item && destroy);
    void* lut = nullptr;
    ASSERT_EQ(create(8, 0, 8, 0, &lut), 0);
    // Fills a table that the caller has already created with 8 bits in and out; it does not
    // allocate one.
    ASSERT_EQ(px.call("MED.MED_PS_GSDF_LUT_init", {i32(256), arg(lum.data()), arg(lut)}), 0);
    std::vector<int64_t> table(256);
    // Copied out now because the table object is destroyed before the pixels are compared.
    for (int i = 0; i < 256; ++i) table[i] = item(lut, i);
    // The range check at the end relies on this order: only in a rising table is the entry below a
    // pixel's level the lower bound and the entry above it the upper one.
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
    EXPECT_NE(table[128], 128);  // the function bends a gamma display's levels

    // Two copies of the same file get the same state and flags. The display table is the only
    // difference, so the pixels of one can be predicted from the other.
    HIORRA plain = loaded(image_file), shown = loaded(image_file);
    HIORRA ps = state_of(bare);
    ASSERT_EQ(px.call("MED.MED_PS_apply", {arg(plain), arg(ps), i32(0x06), i32(0), 0}), 0);
    ASSERT_EQ(px.call("MED.MED_PS_pres_state_GSDF_apply", {arg(shown), arg(ps), i32(0x06), i32(0), arg(lut)}), 0);
    // Destroyed before the depth reduction, so the image must no longer depend on the caller's
    // table once the state has been applied.
    destroy(lut);
    ASSERT_EQ(px.call("MED.MED_IP_reduce_depth_with_LUT", {arg(plain), 0, i32(0)}), 0);
    ASSERT_EQ(px.call("MED.MED_IP_reduce_depth_with_LUT", {arg(shown), 0, i32(0)}), 0);
    const std::vector<uint8_t> a = grey8(plain), b = grey8(shown);
    int worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // A pixel of level 100 in the plain picture may become anything from table[99] to
        // table[101], since the window may have been rounded either way. At levels 0 and 255 the
        // index is clamped to stay inside the table.
        const int64_t lo = table[std::max(0, a[i] - 1)], hi = table[std::min(255, a[i] + 1)];
        if (b[i] < lo || b[i] > hi)
            worst = std::max<int>(worst, static_cast<int>(std::min(std::llabs(b[i] - lo), std::llabs(b[i] - hi))));
    }
    EXPECT_EQ(worst, 0);
}

// ---- graphic annotations ------------------------------------------------------------------------------

const char* kAnnotations = R"(
import sys, pydicom
from pydicom.dataset import Dataset
from pydicom.sequence import Sequence
ds = Dataset()
ds.is_little_endian = True
ds.is_implicit_VR = False
def text(box, anchor, value, visible='Y'):
    t = Dataset()
    t.BoundingBoxAnnotationUnits = 'PIXEL'
    t.UnformattedTextValue = value
    t.BoundingBoxTopLeftHandCorner = box[:2]
    t.BoundingBoxBottomRightHandCorner = box[2:]
    t.BoundingBoxTextHorizontalJustification = 'LEFT'
    if anchor:
        t.AnchorPoint = anchor
        t.AnchorPointAnnotationUnits = 'PIXEL'
        t.AnchorPointVisibility = visible
    return t
def graphic(kind, points, filled=None, units='PIXEL'):
    g = Dataset()
    g.GraphicAnnotationUnits = units
    g.GraphicDimensions = 2
    g.NumberOfGraphicPoints = len(points) // 2
    g.GraphicData = points
    g.GraphicType = kind
    if filled is not None:
        g.GraphicFilled = filled
    return g
a = Dataset()
a.GraphicLayer = 'TEXTS'
a.TextObjectSequence = Sequence([text([10, 10, 110, 30], None, 'Lesion'), text([20, 40, 60, 50], [30, 45], 'A')])
b = Dataset()
b.GraphicLayer = 'SHAPES'
b.GraphicObjectSequence = Sequence([
    graphic('POLYLINE', [5, 6, 40, 8, 20, 30]),
    graphic('POLYLINE', [50, 50, 60, 50, 60, 60, 50, 50], 'Y'),
    graphic('INTERPOLATED', [1, 2, 3, 4, 5, 1]),
    graphic('CIRCLE', [50, 50, 53, 54], 'N'),
    graphic('ELLIPSE', [30, 20, 30, 40, 25, 30, 35, 30], 'N'),
    graphic('ELLIPSE', [10, 10, 20, 20, 10, 20, 20, 10], 'N'),
    graphic('POINT', [70, 80]),
    graphic('POLYLINE', [0.5, 0.25, 0.75, 0.5], None, 'DISPLAY'),
])
ds.GraphicAnnotationSequence = Sequence([a, b])
la = Dataset()
la.GraphicLayer = 'TEXTS'
la.GraphicLayerOrder = 1
la.GraphicLayerRecommendedDisplayRGBValue = [255, 128, 0]
lb = Dataset()
lb.GraphicLayer = 'SHAPES'
lb.GraphicLayerOrder = 2
lb.GraphicLayerRecommendedDisplayGrayscaleValue = 200
ds.GraphicLayerSequence = Sequence([la, lb])
ds.save_as(sys.argv[1], write_like_original=True)
)";

// Follows a set of annotations through the whole circle: the state becomes marks, the recorded
// calls are compared, one mark is edited through the component's own table, and extraction writes
// the marks back as sequences that dcmdump and pydicom read.
TEST_F(PresState, AnnotationsBecomeMarksAndComeBack) {
    const std::string bare = dir.file("ann.dcm");
    ASSERT_EQ(python(kAnnotations, shell_quote(bare)), "");
    // The sides differ so that display units show which one scales which coordinate: 0.5,0.25
    // becomes 200,50 and 0.75,0.5 becomes 300,100.
    HIORRA image = made(400, 200, 8);
    ASSERT_EQ(px.call("MED.MED_DCM_DS_create", {arg(image), i32(3)}), 0);
    HIORRA ps = state_of(bare);
    ASSERT_EQ(px.call("MED.MED_PS_apply", {arg(image), arg(ps), i32(0x20), i32(0), 0}), 0) << px.codes().front();
    // Rectangles span the smallest and largest coordinates: points 5,6 40,8 20,30 give 5,6,40,30.
    // Marks are created with a fixed colour, and a pass over each layer's group then sets the
    // layer's own, written blue first: 255,128,0 appears as 0,128,255. Group names count their
    // terminating null, so TEXTS has size 6. Point data grows by 16 bytes a point: 40 for one, 56
    // for two, 72 for three.
    const std::string expected =
        "begin\n"
        // Box (10,10)-(110,30), no resolution: h = 20, pad = 4 + 60, font height -27.
        "create type=7 rect=10,10,110,94 colour=0,255,255\n"
        "item 1 OiGroup 6 TEXTS\n"
        "item 1 OiAnText 23\n"
        "create type=518 rect=20,40,60,83 colour=0,255,255\n"
        "item 2 OiGroup 6 TEXTS\n"
        "item 2 OiAnText 18\n"
        "item 2 OiAnoDat 40\n"
        "create type=502 rect=5,6,40,30 colour=255,0,0\n"
        "item 3 OiAnoDat 72\n"
        "item 3 OiGroup 7 SHAPES\n"
        "create type=500 rect=50,50,60,60 colour=255,0,0\n"
        "item 4 OiAnoDat 88\n"
        "item 4 OiGroup 7 SHAPES\n"
        "create type=517 rect=1,1,5,4 colour=255,0,0\n"
        "item 5 OiAnoDat 72\n"
        "item 5 OiGroup 7 SHAPES\n"
        // Centre (50,50) through (53,54): r = 5.
        "create type=505 rect=45,55,55,45 colour=255,0,0\n"
        "item 6 OiAnoDat 56\n"
        "item 6 OiGroup 7 SHAPES\n"
        "create type=505 rect=25,20,35,40 colour=255,0,0\n"
        "item 7 OiAnoDat 88\n"
        "item 7 OiGroup 7 SHAPES\n"
        // The rotated ellipse makes no mark; a point of a 200-pixel side is 2 pixels wide.
        "create type=516 rect=69,79,71,81 colour=255,0,0\n"
        "item 8 OiAnoDat 56\n"
        "item 8 OiGroup 7 SHAPES\n"
        // Display units on a 400 x 200 image.
        "create type=502 rect=200,50,300,100 colour=255,0,0\n"
        "item 9 OiAnoDat 56\n"
        "item 9 OiGroup 7 SHAPES\n"
        "group TEXTS colour=0,128,255\n"
        "attributes 1 type=7 rect=10,10,110,94 colour=0,128,255\n"
        "attributes 2 type=518 rect=20,40,60,83 colour=0,128,255\n"
        "group SHAPES colour=200,200,200\n";
    // Only the beginning is compared, so calls recorded after the last expected line do not
    // matter. The order inside that part does: identifiers 1 to 9 follow from the order of
    // creation.
    const std::string j = journal();
    ASSERT_EQ(j.substr(0, expected.size()), expected) << j;

    // The plain text mark's anchor visibility (offset 116) turned off through the table.
    auto* art = px.direct<art_slots>("ART.all");
    ASSERT_NE(art, nullptr);
    // The size must be that of kArtAttributeSize, since the component fills the whole block.
    uint8_t attributes[164];
    // Mark 1 is the text "Lesion", the first one created. Its whole attribute block is read,
    // changed in four bytes and written back, so the other attributes keep their values.
    ASSERT_EQ(reinterpret_cast<int32_t (*)(void*, int32_t, uint8_t*)>(art->slot[4])(image, 1, attributes), 0);
    std::memset(attributes + 116, 0, 4);
    // This change is the only source of the visibility N expected below: the one anchor in the
    // input is marked Y, and the first text had no anchor at all.
    ASSERT_EQ(reinterpret_cast<int32_t (*)(void*, int32_t, const uint8_t*)>(art->slot[6])(image, 1, attributes), 0);

    HIORRA out = made(1, 1, 8);
    ASSERT_EQ(px.call("MED.MED_PS_extract", {arg(image), arg(out), i32(0), i32(0)}), 0);
    const std::string path = written(out, dir.file("back.dcm"));
    ASSERT_FALSE(path.empty());
    const std::string back = output_of("/usr/bin/dcmdump -q -f -te " + shell_quote(path) + " 2>&1");
    // Some values come back in another form than they went in. The circle returns as the four axis
    // ends of its box 45 to 55, display units return as pixels, and the grey layer value 200
    // returns as 200\200\200. The lines are searched one by one, so their order in the dump is
    // free.
    for (const char* line :
         {"(0070,0002) CS [TEXTS]", "(0070,0006) ST [Lesion]", "(0070,0006) ST [A]", "(0070,0010) FL 10\\10",
          "(0070,0014) FL 30\\45", "(0070,0015) CS [Y]", "(0070,0015) CS [N]", "(0070,0002) CS [SHAPES]",
          "(0070,0022) FL 5\\6\\40\\8\\20\\30", "(0070,0022) FL 50\\50\\60\\50\\60\\60\\50\\50",
          "(0070,0022) FL 1\\2\\3\\4\\5\\1", "(0070,0023) CS [INTERPOLATED]",
          "(0070,0022) FL 45\\50\\55\\50\\50\\55\\50\\45", "(0070,0022) FL 25\\30\\35\\30\\30\\20\\30\\40",
          "(0070,0022) FL 70\\80", "(0070,0022) FL 200\\50\\300\\100", "(0070,0067) US 255\\128\\0",
          "(0070,0067) US 200\\200\\200"})
        EXPECT_NE(back.find(line), std::string::npos) << line << "\n" << back;
    // Applying the extracted state again gives the same marks.
    const std::string counted = python(
        "import sys, pydicom\nds = pydicom.dcmread(sys.argv[1], force=True)\n"
        "print(len(ds.GraphicAnnotationSequence), len(ds.GraphicLayerSequence),"
        " sum(len(getattr(i, 'TextObjectSequence', [])) for i in ds.GraphicAnnotationSequence),"
        " sum(len(getattr(i, 'GraphicObjectSequence', [])) for i in ds.GraphicAnnotationSequence))\n",
        shell_quote(path));
    // Two annotation items, two layers, two texts and seven graphics. Eight graphics went in; the
    // rotated ellipse made no mark, so there is nothing of it to extract.
    EXPECT_EQ(counted, "2 2 2 7\n");
}

// ---- lookup table sequences ---------------------------------------------------------------------------

const char* kLutSequences = R"(
import sys, pydicom, numpy as np
from pydicom.dataset import Dataset
from pydicom.sequence import Sequence
ds = Dataset()
ds.is_little_endian = True
ds.is_implicit_VR = False
def item(descriptor, data):
    i = Dataset()
    i.add_new(0x00283002, 'US', descriptor)
    i.add_new(0x00283006, 'OW', np.asarray(data, np.uint16).tobytes())
    return Sequence([i])
ds.PresentationLUTSequence = item([4096, 0, 16], range(4096))
ds.ModalityLUTSequence = item([256, 100, 16], [1000 + 3 * i for i in range(256)])
ds.VOILUTSequence = item([16, 0, 8], range(16))
ds.save_as(sys.argv[1], write_like_original=True)
)";

// Covers lookup tables in both directions: where a sequence is searched, how its entries become a
// table object, how such a table is written and read again, and the codes for unusable arguments.
TEST_F(PresState, LookupTableSequencesAsLutObjects) {
    const std::string bare = dir.file("luts.dcm");
    ASSERT_EQ(python(kLutSequences, shell_quote(bare)), "");
    HIORRA ps = state_of(bare);
    HIORRA image = made(8, 8, 16);
    ASSERT_EQ(px.call("MED.MED_DCM_DS_create", {arg(image), i32(3)}), 0);
    // The image gets the same three sequences as the state. A row that expects nothing to be found
    // thus shows that the tag is not looked up in that place, not that the data set lacks it.
    read_into(image, bare);
    auto* input_depth = px.direct<int64_t(const void*)>("CORE.iPX_LUT_input_depth_get");
    auto* output_depth = px.direct<int64_t(const void*)>("CORE.iPX_LUT_output_depth_get");
    auto* item = px.direct<int64_t(const void*, int32_t)>("CORE.iPX_LUT_item_get");
    auto* destroy = px.direct<int32_t(void*)>("CORE.iPX_LUT_destroy");
    ASSERT_TRUE(input_depth && output_depth && item && destroy);

    // Where each sequence is looked for: the state's own three, the image's Modality and VOI.
    struct where {
        uint32_t tag;
        bool with_image, with_state, found;
    };
    // The handle that is left out is passed as null. In the last row both are given, but the tag
    // names the window centre, which is no lookup table sequence.
    const where rows[] = {
        {0x20500010, false, true, true}, {0x20500010, true, false, false}, {0x00283010, false, true, false},
        {0x00283010, true, false, true}, {0x00283000, true, false, true},  {0x00283000, false, true, true},
        {0x00281050, true, true, false},
    };
    for (const where& w : rows)
        EXPECT_EQ(px.call("MED.MED_DCM_DS_LUT_exists", {w.with_image ? arg(image) : 0, w.with_state ? arg(ps) : 0,
                                                        i32(static_cast<int32_t>(w.tag))}),
                  w.found ? 1 : 0)
            << std::hex << w.tag << " " << w.with_image << w.with_state;

    // 4,096 entries of 16 bits below 4,096: 12 bits in and out.
    void* lut = nullptr;
    // The descriptor claims 16 bits, but the depths come from the content: 4,096 entries are 2 to
    // the power of 12, and the largest entry, 4,095, fits in 12 bits.
    ASSERT_EQ(px.call("MED.MED_DCM_DS_LUT_copy_get", {0, arg(ps), i32(0x20500010), arg(&lut)}), 0);
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(input_depth(lut), 12);
    EXPECT_EQ(output_depth(lut), 12);
    EXPECT_EQ(item(lut, 4095), 4095);
    // The caller owns the table that copy_get hands out and has to destroy it.
    destroy(lut);

    // First value mapped 100 on a 16-bit image: below it the first entry, past it the last.
    lut = nullptr;
    // The table covers the whole range of the 16-bit image and not just its 256 stored entries.
    // Input 101 is the second entry, 1000 + 3 = 1003, and input 355 the last one, 1000 + 3 * 255 =
    // 1765.
    ASSERT_EQ(px.call("MED.MED_DCM_DS_LUT_copy_get", {arg(image), 0, i32(0x00283000), arg(&lut)}), 0);
    ASSERT_NE(lut, nullptr);
    EXPECT_EQ(input_depth(lut), 16);
    for (const auto& [in, out] : std::vector<std::pair<int32_t, int64_t>>{
             {0, 1000}, {99, 1000}, {100, 1000}, {101, 1003}, {355, 1765}, {356, 1765}, {60000, 1765}})
        EXPECT_EQ(item(lut, in), out) << in;

    // Written into another image's data set and read back the same.
    HIORRA other = made(8, 8, 16);
    ASSERT_EQ(px.call("MED.MED_DCM_DS_create", {arg(other), i32(3)}), 0);
    // Writes the expanded table, so the first mapped value is now 0 and no longer 100. The
    // descriptor differs from the source file, but a lookup gives the same results, which is what
    // the second read checks.
    ASSERT_EQ(px.call("MED.MED_DCM_DS_LUT_update_from", {arg(other), i32(0x00283000), arg(lut)}), 0);
    const std::string written_once = dump(other, dir.file("lut1.dcm"));
    // 65,536 entries (written as 0) of the 11 bits that entries up to 1,765 need.
    EXPECT_NE(written_once.find("(0028,3002) US 0\\0\\11"), std::string::npos) << written_once;
    void* back = nullptr;
    ASSERT_EQ(px.call("MED.MED_DCM_DS_LUT_copy_get", {arg(other), 0, i32(0x00283000), arg(&back)}), 0);
    ASSERT_NE(back, nullptr);
    for (int32_t in : {0, 100, 101, 355, 65535}) EXPECT_EQ(item(back, in), item(lut, in)) << in;
    // A second write replaces the sequence.
    ASSERT_EQ(px.call("MED.MED_DCM_DS_LUT_update_from", {arg(other), i32(0x00283000), arg(lut)}), 0);
    const std::string written_twice = dump(other, dir.file("lut2.dcm"));
    // A second sequence beside the first would make the first and the last hit differ.
    EXPECT_EQ(written_twice.find("(0028,3000)"), written_twice.rfind("(0028,3000)"));
    destroy(back);
    destroy(lut);

    // The presentation record in and out: 256 entries of 8 bits.
    std::vector<uint16_t> in(256), out(256, 0);
    // A falling ramp, 255 down to 0, cannot be confused with an identity table or with the zeros
    // that out starts from.
    for (int i = 0; i < 256; ++i) in[i] = static_cast<uint16_t>(255 - i);
    struct record {
        uint32_t length, depth;
        uint16_t* entries;
        int64_t first;
    } r_in{256, 8, in.data(), 0}, r_out{256, 8, out.data(), 0}, r_bad{128, 8, out.data(), 0};
    // Written to and read from the same image, whose data set serves as the presentation state for
    // the second call.
    ASSERT_EQ(px.call("MED.MED_PS_pres_LUT_set", {arg(other), arg(&r_in)}), 0);
    ASSERT_EQ(px.call("MED.MED_PS_pres_LUT_get", {arg(other), arg(&r_out)}), 0);
    EXPECT_EQ(out, in);

    // Refusals.
    struct refusal {
        const char* name;
        std::vector<uint64_t> args;
        int64_t code;
    };
    // The arguments are evaluated when the array is built, so the 2 x 2 image exists before the
    // first call. It has no data set, which gives -2110. The record of 128 entries is refused with
    // -401 although its buffer holds 256.
    const refusal refusals[] = {
        {"MED.MED_PS_pres_LUT_get", {arg(other), arg(&r_bad)}, -401},
        {"MED.MED_PS_pres_LUT_get", {arg(other), 0}, -3330},
        {"MED.MED_DCM_DS_LUT_copy_get", {arg(image), 0, i32(0x00283000), 0}, -3330},
        {"MED.MED_DCM_DS_LUT_update_from", {arg(other), i32(0x00283000), 0}, -3330},
        {"MED.MED_PS_pres_LUT_set", {arg(made(2, 2, 8)), arg(&r_in)}, -2110},
    };
    for (const refusal& f : refusals) {
        EXPECT_NE(px.call(f.name, f.args), 0) << f.name;
        // The complete list is compared, so a refusal must record its own code and nothing
        // besides.
        EXPECT_EQ(px.codes(), std::vector<int64_t>{f.code}) << f.name;
    }
}

// ---- overlays -------------------------------------------------------------------------------------------

const char* kOverlay = R"(
import sys, pydicom, numpy as np
ds = pydicom.dcmread(sys.argv[1])
rng = np.random.default_rng(7)
rows, cols = int(sys.argv[3]), int(sys.argv[4])
bits = rng.integers(0, 2, rows * cols).astype(np.uint8)
data = np.packbits(bits, bitorder='little').tobytes()
if len(sys.argv) > 5:
    data = data[:int(sys.argv[5])]
if len(data) % 2:
    data += b'\0'
ds.add_new(0x60000010, 'US', rows)
ds.add_new(0x60000011, 'US', cols)
ds.add_new(0x60000040, 'CS', 'G')
ds.add_new(0x60000050, 'SS', [21, 9])
ds.add_new(0x60000100, 'US', 1)
ds.add_new(0x60000102, 'US', 0)
ds.add_new(0x60003000, 'OW', data)
ds.save_as(sys.argv[2])
)";

// Follows one overlay plane from the data set into a bitmap mark, onto a canvas, and back into the
// data set. Both the picture and the written attributes are compared with what pydicom and numpy
// make of the source file.
TEST_F(PresState, OverlayBecomesOneBitmapMarkAndComesBack) {
    const std::string file = dir.file("ov.dcm");
    // 17 rows of 30 columns are 510 bits in 64 bytes. Neither a row nor the plane ends on a byte
    // boundary, so rows starting in the middle of a byte are exercised.
    ASSERT_EQ(python(kOverlay, shell_quote(kCT) + " " + shell_quote(file) + " 17 30"), "");
    HIORRA image = loaded(file);
    ASSERT_EQ(px.call("MED.MED_overlay_apply", {arg(image)}), 0) << px.codes().front();
    auto* count = px.direct<int32_t(void*)>("ART.ART_mark_count");
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count(image), 1);
    // Origin row 21, column 9: the plane's top-left pixel is (8, 20).
    EXPECT_NE(journal().find("create type=1 rect=8,21,37,37"), std::string::npos) << journal();

    // The mark rendered through the stand-in against the overlay bits numpy unpacks at the origin.
    auto* art = px.direct<art_slots>("ART.all");
    ASSERT_NE(art, nullptr);
    using saved_size_fn = int32_t (*)(void*, int64_t*);
    using save_fn = int32_t (*)(void*, void*, int64_t);
    using load_fn = int32_t (*)(void*, int32_t, int32_t, const void*, int32_t);
    using render_fn = int32_t (*)(void*, int32_t, int32_t, int32_t, const char*, int32_t);
    // The size is asked for first because the caller provides the buffer for the saved marks.
    int64_t size = 0;
    ASSERT_EQ(reinterpret_cast<saved_size_fn>(art->slot[15])(image, &size), 0);
    std::vector<uint8_t> saved(static_cast<std::size_t>(size));
    ASSERT_EQ(reinterpret_cast<save_fn>(art->slot[13])(image, saved.data(), size), 0);
    // The marks are copied to a canvas of the same 128 x 128 size and rendered there. The source
    // image keeps its pixels and its mark, and the extraction below still needs the mark.
    HIORRA canvas = made(128, 128, 8);
    // Cleared by hand, so that the comparison expects 0 wherever the overlay has no set bit.
    for (int64_t y = 0; y < 128; ++y) std::memset(px.row(canvas, y), 0, 128);
    ASSERT_EQ(reinterpret_cast<load_fn>(art->slot[14])(canvas, 0, 0, saved.data(), 1), 0);
    ASSERT_EQ(reinterpret_cast<render_fn>(art->slot[10])(canvas, 0, 0, 2, "a", 0), 0);
    // The origin 21\9 counts from 1 and gives the row first, so the plane starts at row 20, column
    // 8. Set bits become 255, the value the rendered mark is expected to leave in the canvas.
    const std::string expected = python(
        "import sys, pydicom, numpy as np\nds = pydicom.dcmread(sys.argv[1])\n"
        "o = ds.overlay_array(0x6000)\nc = np.zeros((128, 128), np.uint8)\n"
        "r0, c0 = ds[0x60000050].value[0] - 1, ds[0x60000050].value[1] - 1\n"
        "c[r0:r0 + o.shape[0], c0:c0 + o.shape[1]] = o * 255\nsys.stdout.buffer.write(c.tobytes())\n",
        shell_quote(file));
    // Checked first because error output is merged into the same string: a traceback or warning
    // changes the length, and its beginning is then printed.
    ASSERT_EQ(expected.size(), 128u * 128u) << expected.substr(0, 200);
    EXPECT_EQ(grey8(canvas), std::vector<uint8_t>(expected.begin(), expected.end()));

    // Extraction writes the same plane back: data, origin, one bit allocated at position 0.
    ASSERT_EQ(px.call("MED.MED_overlay_extract", {arg(image)}), 0) << px.codes().front();
    const std::string path = written(image, dir.file("ov_back.dcm"));
    ASSERT_FALSE(path.empty());
    // Attributes are compared by value, as the two files differ in form: the written one has no
    // header, and pydicom reads it only with force.
    const std::string same = python(
        "import sys, pydicom\na = pydicom.dcmread(sys.argv[1])\nb = pydicom.dcmread(sys.argv[2], force=True)\n"
        "for t in (0x60000010, 0x60000011, 0x60000050, 0x60000100, 0x60000102, 0x60003000):\n"
        "    print(hex(t), a[t].value == b[t].value)\n",
        shell_quote(file) + " " + shell_quote(path));
    EXPECT_EQ(same,
              "0x60000010 True\n0x60000011 True\n0x60000050 True\n0x60000100 True\n0x60000102 True\n0x60003000 "
              "True\n");
}

// ---- hostile presentation states and overlays -----------------------------------------------------------

TEST_F(PresState, HostileFixturesAreRefusedFast) {
    // Overlay Data of 10 bytes for a 64 x 64 plane.
    const std::string file = dir.file("short.dcm");
    // The last argument cuts the data to 10 bytes, while 64 x 64 bits need 512.
    ASSERT_EQ(python(kOverlay, shell_quote(kCT) + " " + shell_quote(file) + " 64 64 10"), "");
    HIORRA image = loaded(file);
    auto start = std::chrono::steady_clock::now();
    EXPECT_NE(px.call("MED.MED_overlay_apply", {arg(image)}), 0);
    EXPECT_EQ(px.codes(), std::vector<int64_t>{22052});
    auto* count = px.direct<int32_t(void*)>("ART.ART_mark_count");
    // The refusal must come before a mark is created, so that no half-read plane stays on the
    // image.
    EXPECT_EQ(count(image), 0);

    // A graphic object claiming 2^30 points over three of them.
    const std::string bare = dir.file("huge.dcm");
    // The count is added by tag so that it can disagree with the data: it claims 1,073,741,824
    // points, while the six values hold three.
    ASSERT_EQ(python("import sys, pydicom\nfrom pydicom.dataset import Dataset\nfrom pydicom.sequence import Sequence\n"
                     "ds = Dataset()\nds.is_little_endian = True\nds.is_implicit_VR = False\n"
                     "g = Dataset()\ng.GraphicAnnotationUnits = 'PIXEL'\ng.GraphicDimensions = 2\n"
                     "g.add_new(0x00700021, 'UL', 2 ** 30)\ng.GraphicData = [1, 2, 3, 4, 5, 6]\n"
                     "g.GraphicType = 'POLYLINE'\na = Dataset()\na.GraphicLayer = 'L'\n"
                     "a.GraphicObjectSequence = Sequence([g])\nds.GraphicAnnotationSequence = Sequence([a])\n"
                     "ds.save_as(sys.argv[1], write_like_original=True)\n",
                     shell_quote(bare)),
              "");
    HIORRA target = made(64, 64, 8);
    px.call("MED.MED_DCM_DS_create", {arg(target), i32(3)});
    HIORRA ps = state_of(bare);
    // Restarted here so that only the call itself is timed and not the Python run that writes the
    // file.
    start = std::chrono::steady_clock::now();
    // Unlike the overlay above, an unusable graphic does not fail the call. The object is passed
    // over, its code is recorded and no mark is made.
    EXPECT_EQ(px.call("MED.MED_PS_apply", {arg(target), arg(ps), i32(0x20), i32(0), 0}), 0);
    EXPECT_EQ(px.codes(1), std::vector<int64_t>{22052});
    EXPECT_EQ(count(target), 0);
    // A generous limit for three points, but one that a loop or an allocation sized by the claimed
    // count would be likely to exceed.
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 1.0);
}

}  // namespace
