// Detection through the finished library as a caller meets it: with the component attached,
// PX_fltr_detect_file names DICOM (48) for part-10 files and bare data sets in each uncompressed
// encoding, follows the LOAD_SYNTAX and LOAD_DETECTSKIPDIMSE controls, and leaves PNG, TIFF and
// text to other formats or none.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <string>
#include <vector>

#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

#define PX_GET(lib, name) decltype(&::name) name = (lib).get<decltype(::name)>(#name)

struct detect_api {
    pxcore_testing::shared_library lib;
    PX_GET(lib, PX_comm_comp_attach);
    PX_GET(lib, PX_fltr_detect_file);
    PX_GET(lib, PX_fltr_ctrl_set);
    PX_GET(lib, PX_fltr_detect_set);
    PX_GET(lib, PX_error_clear);
    uint32_t detect(const std::string& path) {
        uint32_t format = 0;
        if (PX_fltr_detect_file(path.c_str(), &format) != 0) format = 0;
        PX_error_clear();
        return format;
    }
};

const std::string kPydicom = "/usr/lib/python3/dist-packages/pydicom/data/test_files/";

using bytes = std::vector<uint8_t>;
bytes of(std::initializer_list<int> values) {
    bytes out;
    for (int v : values) out.push_back(static_cast<uint8_t>(v));
    return out;
}

// Implicit VR little endian: (0008,0005) CS, (0008,0008) CS, (0008,0016) UI, (0010,0010) PN.
const bytes kImplicitBody =
    of({0x08, 0,    0x05, 0, 10,  0,   0,   0,   'I',  'S', 'O',  '_', 'I', 'R', ' ', '1',  '0', '0',  0x08,
        0,    0x08, 0,    8, 0,   0,   0,   'O', 'R',  'I', 'G',  'I', 'N', 'A', 'L', 0x08, 0,   0x16, 0,
        4,    0,    0,    0, '1', '.', '2', 0,   0x10, 0,   0x10, 0,   2,   0,   0,   0,    'A', 'B'});

bytes with_command_group(const bytes& body) {
    // (0000,0000) UL 4, (0000,0002) UI "1.2" padded, then the body.
    bytes out = of({0, 0, 0, 0, 4, 0, 0, 0, 12, 0, 0, 0, 0, 0, 2, 0, 4, 0, 0, 0, '1', '.', '2', 0});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// A part-10 header whose first meta element claims more bytes than the file holds.
bytes meta_past_the_end() {
    bytes out(128, 0);
    for (char c : std::string("DICM")) out.push_back(static_cast<uint8_t>(c));
    const bytes e = of({0x02, 0, 0x01, 0, 'O', 'B', 0, 0, 0xF0, 0xFF, 0xFF, 0x7F, 0, 1});
    out.insert(out.end(), e.begin(), e.end());
    return out;
}

TEST(MedDetect, FilesAndDataSetsThroughTheLibrary) {
    detect_api px;
    ASSERT_TRUE(px.lib.handle);
    ASSERT_EQ(px.PX_comm_comp_attach("MED"), 0);
    pxcore_testing::temp_dir dir("dcmdetect");
    const std::string implicit = dir.file("implicit.raw");
    const std::string dimse = dir.file("dimse.raw");
    const std::string past_end = dir.file("past_end.dcm");
    const std::string text = dir.file("notes.txt");
    const std::string tiny = dir.file("tiny.dcm");
    pxcore_testing::write_file(implicit, kImplicitBody);
    pxcore_testing::write_file(dimse, with_command_group(kImplicitBody));
    pxcore_testing::write_file(past_end, meta_past_the_end());
    const std::string words = "Plain text, not an image at all.\nSecond line.\n";
    pxcore_testing::write_file(text, words.data(), words.size());
    pxcore_testing::write_file(tiny, of({0x08, 0, 0x10, 0}));
    const std::string png = "/work/shared/testdata/pngsuite/basn0g08.png";
    const std::string tiff = dir.file("page.tif");
    const bool have_tiff = pxcore_testing::run("/usr/bin/convert " + png + " " + tiff);

    // Automatic detection.
    for (const char* name :
         {"rtplan.dcm", "rtstruct.dcm", "priv_SQ.dcm", "nested_priv_SQ.dcm", "UN_sequence.dcm",
          "meta_missing_tsyntax.dcm", "image_dfl.dcm", "ExplVR_LitEndNoMeta.dcm", "ExplVR_BigEndNoMeta.dcm"}) {
        EXPECT_EQ(px.detect(kPydicom + name), 48u) << name;
    }
    // These files' preambles are TIFF headers: TIFF, tried first, leaves them to DICOM while the
    // component is attached, and so does every order of detection.
    const char* const kTiffPreamble[] = {"CT_small.dcm", "MR_small.dcm", "MR_small_implicit.dcm", "MR_small_expb.dcm",
                                         "MR_small_bigendian.dcm"};
    for (const char* name : kTiffPreamble) EXPECT_EQ(px.detect(kPydicom + name), 48u) << name;
    ASSERT_EQ(px.PX_fltr_detect_set(40, 0, 1010), 0);
    for (const char* name : kTiffPreamble) EXPECT_EQ(px.detect(kPydicom + name), 48u) << name;
    EXPECT_EQ(px.detect(implicit), 48u);
    EXPECT_EQ(px.detect(past_end), 48u);
    EXPECT_NE(px.detect(dimse), 48u);
    EXPECT_NE(px.detect(text), 48u);
    EXPECT_NE(px.detect(tiny), 48u);
    EXPECT_NE(px.detect(png), 48u);
    EXPECT_NE(px.detect(png), 0u);
    if (have_tiff) {
        EXPECT_NE(px.detect(tiff), 48u);
    }

    // A leading command group is skipped when asked.
    ASSERT_EQ(px.PX_fltr_ctrl_set(48, "LOAD_DETECTSKIPDIMSE", 1, 4), 0);
    EXPECT_EQ(px.detect(dimse), 48u);
    EXPECT_EQ(px.detect(implicit), 48u);
    ASSERT_EQ(px.PX_fltr_ctrl_set(48, "LOAD_DETECTSKIPDIMSE", 0, 4), 0);

    // Forced encodings: a part-10 file by the syntax its meta names; bare data sets by theirs.
    const struct {
        int32_t syntax;
        const std::string path;
        bool accepted;
    } forced[] = {
        {3, kPydicom + "CT_small.dcm", true},
        {2, kPydicom + "CT_small.dcm", false},
        {2, kPydicom + "MR_small_implicit.dcm", true},
        {4, kPydicom + "MR_small_bigendian.dcm", true},
        {3, kPydicom + "MR_small_bigendian.dcm", false},
        {3, kPydicom + "meta_missing_tsyntax.dcm", false},
        {2, kPydicom + "meta_missing_tsyntax.dcm", false},
        {3, past_end, false},
        {2, implicit, true},
        {3, implicit, false},
        {3, kPydicom + "ExplVR_LitEndNoMeta.dcm", true},
        {4, kPydicom + "ExplVR_LitEndNoMeta.dcm", false},
        {9997, kPydicom + "CT_small.dcm", true},
        {9997, implicit, false},
    };
    for (const auto& f : forced) {
        SCOPED_TRACE(f.path + " syntax " + std::to_string(f.syntax));
        ASSERT_EQ(px.PX_fltr_ctrl_set(48, "LOAD_SYNTAX", static_cast<uint64_t>(f.syntax), 4), 0);
        EXPECT_EQ(px.detect(f.path) == 48u, f.accepted);
    }
    ASSERT_EQ(px.PX_fltr_ctrl_set(48, "LOAD_SYNTAX", 9998, 4), 0);
    ASSERT_EQ(px.PX_fltr_detect_set(40, 1, 1010), 0);
    if (have_tiff) {
        EXPECT_EQ(px.detect(tiff), 40u);
        EXPECT_EQ(px.detect(kPydicom + "CT_small.dcm"), 48u);
    }
}

}  // namespace
