// A JPEG frame of another size than the data set's Columns and Rows (an edge tile of a tiled image
// coded at its true size), through the finished library: the frame is refused with a text naming
// both sizes, and the frames of the data set's size in the same file still load.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "med_sotesting.h"
#include "runtime/file_testing.h"

namespace {

using pxcore_testing::shell_quote;

// Two 8-bit JPEG baseline frames (Pillow) in a 64 x 64 data set (pydicom); argv: out, then the
// width and height of each frame.
const char kMaker[] = R"(
import io, sys
import numpy as np
from PIL import Image
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import encapsulate
from pydicom.uid import JPEGBaseline8Bit, SecondaryCaptureImageStorage, generate_uid
out, sizes = sys.argv[1], [int(v) for v in sys.argv[2:]]
frames = []
for w, h in zip(sizes[0::2], sizes[1::2]):
    b = io.BytesIO()
    Image.fromarray((np.arange(w * h) % 251).astype(np.uint8).reshape(h, w)).save(b, "JPEG", quality=95)
    frames.append(b.getvalue())
ds = Dataset()
ds.file_meta = FileMetaDataset()
ds.file_meta.MediaStorageSOPClassUID = SecondaryCaptureImageStorage
ds.file_meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID = generate_uid()
ds.file_meta.TransferSyntaxUID = JPEGBaseline8Bit
ds.SOPClassUID = SecondaryCaptureImageStorage
ds.SamplesPerPixel, ds.PhotometricInterpretation, ds.NumberOfFrames = 1, "MONOCHROME2", len(frames)
ds.Rows = ds.Columns = 64
ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
ds.PixelData = encapsulate(frames)
ds["PixelData"].VR = "OB"
ds.is_little_endian, ds.is_implicit_VR = True, False
ds.save_as(out, write_like_original=False)
)";

struct api : med_sotest::api_base {
    PX_GET(lib, PX_fltr_load_file);
};

class JpegFrameSize : public med_sotest::with_images<api> {
protected:
    void SetUp() override {
        ASSERT_TRUE(px.lib.handle);
        ASSERT_EQ(px.PX_comm_comp_attach("MED"), 0);
    }
    // Page `page` of the file: 0 when it loads, else its first error.
    int64_t load(const std::string& path, int32_t page) {
        px.PX_error_clear();
        HIORRA image = nullptr;
        const int32_t result = px.PX_fltr_load_file(path.c_str(), page, &image);
        if (image) images.push_back(image);
        if (result == 0) return 0;
        const std::vector<int64_t> errors = px.codes();
        return errors.empty() ? -1 : errors.front();
    }
    pxcore_testing::temp_dir dir{"jpegsize"};
};

TEST_F(JpegFrameSize, AFrameOfAnotherSizeIsRefusedWithBothSizes) {
    struct row {
        const char* name;
        const char* frames;  // width and height of each frame
        int32_t refused;     // the page refused
        const char* says;
    };
    const row rows[] = {
        {"second narrower", "64 64 20 64", 2,
         "JPEG frame of 20 x 64 pixels where the data set's Columns x Rows is 64 x 64"},
        {"first shorter", "64 40 64 64", 1,
         "JPEG frame of 64 x 40 pixels where the data set's Columns x Rows is 64 x 64"},
        {"shared fault file", nullptr, 2,
         "JPEG frame of 20 x 64 pixels where the data set's Columns x Rows is 64 x 64"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string path = dir.file(std::string(r.name) + ".dcm");
        if (!r.frames) {
            path = QVX_TESTDATA_DIR "/faults/dicom-jpeg-frame-narrower-than-columns.dcm";
            if (!std::filesystem::exists(path)) {
                std::fprintf(stderr, "no %s: its row is skipped\n", path.c_str());
                continue;
            }
        } else {
            ASSERT_TRUE(pxcore_testing::run("/usr/bin/python3 -c " + shell_quote(kMaker) + " " + shell_quote(path) +
                                            " " + r.frames));
        }
        EXPECT_EQ(load(path, r.refused), 22013);
        EXPECT_NE(px.text_of(22013).find(r.says), std::string::npos) << px.text_of(22013);
        EXPECT_EQ(load(path, 3 - r.refused), 0) << ::testing::PrintToString(px.codes());
    }
}

}  // namespace
