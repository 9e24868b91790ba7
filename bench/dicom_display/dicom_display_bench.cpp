// A 512 x 512 12-bit CT page loaded from its file and made into 8-bit display rows with the file's
// window, against dcmtk's DicomImage (getOutputData with the same window) in the same run; then
// page k of a 100-frame file for k = 1, 50 and 100, whose times must not grow with k. The files
// are written by dcmtk at the start; the ratios ours / dcmtk of the best repetitions are printed.
#include <benchmark/benchmark.h>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/oflog/oflog.h>

#include <pxcore/pxcore.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/scratch_folder.h"
#include "dicom_component.h"
#include "med_core.h"

namespace {

// The folder is made on the first call, from main, and as a function static it lives until the
// program exits, so the paths below it stay usable through all the runs.
const bench_picture::scratch_folder& scratch() {
    static const bench_picture::scratch_folder folder("dicom_display_bench");
    return folder;
}

// Paths of the single-frame and the 100-frame file. The benchmarks are registered with the
// addresses of these strings, so they must outlive the runs; main fills them before it registers
// anything.
std::string g_ct;
std::string g_frames;
constexpr int kSide = 512;
constexpr int kFrameSide = 128;
constexpr int kFrames = 100;
// Used twice: written into the files as whole numbers, which our side reads back, and handed to
// dcmtk as doubles. A fractional value would be cut by the int cast in write_ct and the two sides
// would then display different windows. 1040 and 400 span about 840 to 1240.
constexpr double kCenter = 1040, kWidth = 400;

// A CT-like part-10 file: a disc of soft tissue on air with a ramp of bone, 12 bits stored.
bool write_ct(const std::string& path, int side, int frames) {
    DcmFileFormat file;
    DcmDataset* ds = file.getDataset();
    char uid[100];
    ds->putAndInsertString(DCM_SOPClassUID, UID_CTImageStorage);
    ds->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid, SITE_INSTANCE_UID_ROOT));
    ds->putAndInsertString(DCM_Modality, "CT");
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    if (frames > 1) ds->putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
    ds->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(side));
    ds->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(side));
    // Unsigned samples of 12 bits in 16-bit words, so the pixels made below must stay under 4096;
    // the largest is 1599.
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 12);
    ds->putAndInsertUint16(DCM_HighBit, 11);
    ds->putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds->putAndInsertString(DCM_WindowCenter, std::to_string(static_cast<int>(kCenter)).c_str());
    ds->putAndInsertString(DCM_WindowWidth, std::to_string(static_cast<int>(kWidth)).c_str());
    std::vector<Uint16> pixels(static_cast<size_t>(side) * side * frames);
    for (int f = 0; f < frames; ++f)
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const int dx = x - side / 2, dy = y - side / 2;
                // The squared radius is a fifth of the squared side: for 512 it is 52428, a disc
                // of about 229 pixels radius; for 128 it is 3276, about 57 pixels.
                const bool inside = dx * dx + dy * dy < side * side / 5;
                // Inside the disc values run from 1000 to 1599, outside from 0 to 39, which falls
                // below the window. At the centre of the 512 image, x = y = 256 in frame 0, the
                // sum is 2560, 2560 % 600 is 160 and the pixel is 1160. Adding f makes
                // neighbouring frames differ.
                pixels[(static_cast<size_t>(f) * side + y) * side + x] =
                    static_cast<Uint16>(inside ? 1000 + (x * 7 + y * 3 + f) % 600 : (x + y) % 40);
            }
    // The length is a count of 16-bit values, not of bytes.
    ds->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    return file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good();
}

// Ours: the page through the load road (its display table built from the file's window), then
// the table burnt into 8-bit rows.
void ours(benchmark::State& state, const std::string* path, int page) {
    // Each iteration starts again from the path, so opening and parsing the file are timed along
    // with the pixel work, as in dcmtk() below.
    for (auto _ : state) {
        HIORRA image = nullptr;
        if (PX_fltr_load_file(path->c_str(), page, &image) != 0 || !image) {
            state.SkipWithError("the page did not load");
            return;
        }
        // The reduction is reached through a function pointer that may be null; -1 then stands in
        // for a status, and the benchmark is skipped with a message instead of calling through
        // null.
        const int32_t reduced =
            med::p_ORb_reduce_with_LUT_16_to_8 ? med::p_ORb_reduce_with_LUT_16_to_8(image, nullptr, 0) : -1;
        if (reduced != 0) {
            state.SkipWithError(("the display rows were not made: " + std::to_string(reduced)).c_str());
            PX_image_delete(image);
            return;
        }
        // Row 0 alone is fetched, to give the optimizer a visible use of the result.
        void* row = nullptr;
        PX_image_DIB_raster_pntr_get(image, 0, &row);
        benchmark::DoNotOptimize(row);
        // Deleting inside the loop keeps one image alive at a time and counts its release in our
        // time, just as the DicomImage destructor counts in dcmtk's.
        PX_image_delete(image);
    }
}

void dcmtk(benchmark::State& state, const std::string* path, int page) {
    for (auto _ : state) {
        // Pages count from 1 here and dcmtk's frames from 0, so page 50 becomes frame 49. The
        // count of 1 with partial access lets dcmtk avoid holding all 100 frames for one.
        DicomImage image(path->c_str(), CIF_UsePartialAccessToPixelData, static_cast<unsigned long>(page - 1), 1);
        if (image.getStatus() != EIS_Normal) {
            state.SkipWithError("dcmtk did not load the page");
            return;
        }
        // DicomImage does not apply the file's window by itself, so it is set here to match ours.
        image.setWindow(kCenter, kWidth);
        // The rows belong to the image and go with it at the end of the iteration.
        const void* rows = image.getOutputData(8);
        if (!rows) {
            state.SkipWithError("dcmtk made no output");
            return;
        }
        benchmark::DoNotOptimize(rows);
    }
}

// The names built here are looked up again by main for the ratios, so a change to one must be made
// in both places.
void register_all() {
    benchmark::RegisterBenchmark("ours_ct512", ours, &g_ct, 1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("dcmtk_ct512", dcmtk, &g_ct, 1)->Unit(benchmark::kMillisecond);
    for (const int page : {1, 50, 100}) {
        const std::string k = std::to_string(page);
        benchmark::RegisterBenchmark(("ours_frame" + k).c_str(), ours, &g_frames, page)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("dcmtk_frame" + k).c_str(), dcmtk, &g_frames, page)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) {
    OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
    dicom_fuzz::start();
    g_ct = scratch().path() + "/ct512.dcm";
    g_frames = scratch().path() + "/frames100.dcm";
    // Both files are written before any benchmark runs; a failure ends the program with status 1
    // instead of timing missing files.
    if (!write_ct(g_ct, kSide, 1) || !write_ct(g_frames, kFrameSide, kFrames)) {
        std::fprintf(stderr, "the CT files could not be written\n");
        return 1;
    }
    register_all();
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.ratio("ct512 load and display rows ours/dcmtk", "ours_ct512", "dcmtk_ct512");
    for (const char* k : {"1", "50", "100"})
        reporter.ratio(std::string("frame ") + k + " of 100 ours/dcmtk", std::string("ours_frame") + k,
                       std::string("dcmtk_frame") + k);
    // Our own times against our own frame 1: a ratio near 1 means that reaching a late frame costs
    // no more than reaching the first.
    for (const char* k : {"50", "100"})
        reporter.ratio(std::string("ours frame ") + k + " / frame 1", std::string("ours_frame") + k, "ours_frame1");
    benchmark::Shutdown();
    return 0;
}
