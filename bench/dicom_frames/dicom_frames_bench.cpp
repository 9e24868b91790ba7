// Frames of 16-bit grey files loaded through the library's road (PX_fltr_load_file with the DICOM
// component beside the library) against dcm2pnm on the same files in the same run: frame 100 of a
// 200-frame 512 x 512 file, all 200 frames (ours through the multi-page file, dcm2pnm +Fa), and
// a single 4,096 x 4,096 frame; each native, RLE (dcmcrle) and lossless JPEG (dcmcjpeg +e1).
// A signed 16-bit CT series of 200 512 x 512 frames (air around a noisy body, as a scanner gives
// it) in lossless JPEG: every frame decoded by ours against dcmdjpeg decoding the file.
// Ours twice: the file's format found by the library's detection (road "detected"), and named
// (format 48, road "named"), which shows the component's own cost. Reports wall time and the
// peak resident memory ("peak_MiB").
// Run: dicom_frames_bench [--benchmark_repetitions=3]; needs dcmtk and python3-pydicom.
#include <benchmark/benchmark.h>

#include <pxcore/pxcomponent.h>
#include <pxcore/pxcore.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../common/proc_status.h"
#include "../common/quiet_run.h"
#include "../common/scratch_folder.h"

namespace {

// A smooth 16-bit field per frame, shifted from frame to frame, as pydicom writes it.
const char* const kMake =
    "import sys, numpy as np, pydicom\n"
    "from pydicom.dataset import Dataset, FileMetaDataset\n"
    "from pydicom.uid import ExplicitVRLittleEndian, generate_uid\n"
    "side, frames = int(sys.argv[2]), int(sys.argv[3])\n"
    "y, x = np.mgrid[0:side, 0:side]\n"
    "base = ((np.sin(x / 37.0) + np.cos(y / 23.0)) * 900 + 2000).astype(np.int64)\n"
    "meta = FileMetaDataset(); meta.TransferSyntaxUID = ExplicitVRLittleEndian\n"
    "meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'; meta.MediaStorageSOPInstanceUID = generate_uid()\n"
    "ds = Dataset(); ds.file_meta = meta; ds.is_little_endian = True; ds.is_implicit_VR = False\n"
    "ds.SOPClassUID = meta.MediaStorageSOPClassUID; ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID\n"
    "ds.Rows = ds.Columns = side; ds.SamplesPerPixel = 1; ds.PhotometricInterpretation = 'MONOCHROME2'\n"
    "ds.BitsAllocated = 16; ds.BitsStored = 16; ds.HighBit = 15; ds.PixelRepresentation = 0\n"
    "if frames > 1: ds.NumberOfFrames = frames\n"
    "with open(sys.argv[1] + '.raw', 'wb') as raw:\n"
    "    for f in range(frames): raw.write(((base + f * 7 + (x * y) % 97) % 65536).astype('<u2').tobytes())\n"
    "ds.PixelData = open(sys.argv[1] + '.raw', 'rb').read()\n"
    "ds.save_as(sys.argv[1], write_like_original=False)\n";

// Signed CT frames: air (-1000) around an elliptic body of soft tissue with bone, grain on all of it.
const char* const kMakeCt =
    "import sys, numpy as np, pydicom\n"
    "from pydicom.dataset import Dataset, FileMetaDataset\n"
    "from pydicom.uid import ExplicitVRLittleEndian, generate_uid\n"
    "side, frames = int(sys.argv[2]), int(sys.argv[3])\n"
    "rng = np.random.default_rng(7)\n"
    "y, x = np.mgrid[0:side, 0:side] / side - 0.5\n"
    "meta = FileMetaDataset(); meta.TransferSyntaxUID = ExplicitVRLittleEndian\n"
    "meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.2'; meta.MediaStorageSOPInstanceUID = generate_uid()\n"
    "ds = Dataset(); ds.file_meta = meta; ds.is_little_endian = True; ds.is_implicit_VR = False\n"
    "ds.SOPClassUID = meta.MediaStorageSOPClassUID; ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID\n"
    "ds.Modality = 'CT'; ds.RescaleIntercept = '0'; ds.RescaleSlope = '1'\n"
    "ds.Rows = ds.Columns = side; ds.SamplesPerPixel = 1; ds.PhotometricInterpretation = 'MONOCHROME2'\n"
    "ds.BitsAllocated = 16; ds.BitsStored = 16; ds.HighBit = 15; ds.PixelRepresentation = 1\n"
    "ds.NumberOfFrames = frames\n"
    "with open(sys.argv[1] + '.raw', 'wb') as raw:\n"
    "    for f in range(frames):\n"
    "        r = (x / 0.42) ** 2 + (y / (0.33 + 0.02 * np.sin(f / 9.0))) ** 2\n"
    "        v = np.where(r < 1, 40 + 30 * np.cos(9 * x + f / 5.0), -1000.0)\n"
    "        v = np.where((r < 0.15) & (r > 0.1), 900.0, v) + rng.normal(0, 12, x.shape)\n"
    "        raw.write(np.round(v).astype('<i2').tobytes())\n"
    "ds.PixelData = open(sys.argv[1] + '.raw', 'rb').read()\n"
    "ds.save_as(sys.argv[1], write_like_original=False)\n";

// Given to both generator scripts and checked again by load_all_pages, so the files and the
// expected page count cannot drift apart.
constexpr int kFrames = 200;
// Counted from 1, both for PX_fltr_load_file and for the peer's +F option. The multi-page calls in
// load_all_pages count from 0 instead.
constexpr int kPage = 100;

// Builds all the input files once, in its constructor, and holds the folder they live in. A step
// that fails returns early and leaves ready false, and the benchmarks check that flag before they
// use a path.
struct files {
    bench_picture::scratch_folder folder{"dicom-frames-bench"};
    // Indexed like kKinds: 0 native, 1 RLE, 2 lossless JPEG. The first benchmark argument is used
    // directly as this index.
    std::string series[3], big[3];
    std::string ct;  // the signed CT series in lossless JPEG
    bool ready = false;

    files() {
        // The component is attached before the costly generation, so when it is not available the
        // constructor gives up at once.
        if (folder.path().empty() || PX_comm_comp_attach("MED") != 0) return;
        const std::string native = folder.path() + "/series.dcm", large = folder.path() + "/big.dcm";
        // The script's arguments are the output path, the side and the number of frames.
        if (bench_picture::run_quiet({"/usr/bin/python3", "-c", kMake, native, "512", std::to_string(kFrames)}) != 0 ||
            bench_picture::run_quiet({"/usr/bin/python3", "-c", kMake, large, "4096", "1"}) != 0)
            return;
        // The script leaves its pixel data in a side file next to the output. For the series that
        // is 512 x 512 x 2 x 200 bytes, 100 MiB, and for the big frame 32 MiB, neither needed once
        // the DICOM file is written.
        std::remove((native + ".raw").c_str());
        std::remove((large + ".raw").c_str());
        series[0] = native;
        big[0] = large;
        // Both native files go through the two encoders in turn. Pass 0 makes the RLE copies and
        // pass 1 the JPEG ones, stored at i + 1 because index 0 holds the native file.
        for (int i = 0; i < 2; ++i) {
            const std::string tool = i == 0 ? "/usr/bin/dcmcrle" : "/usr/bin/dcmcjpeg";
            const std::string suffix = i == 0 ? ".rle.dcm" : ".jpeg.dcm";
            std::vector<std::string> s{tool}, b{tool};
            if (i == 1) s.push_back("+e1"), b.push_back("+e1");
            s.insert(s.end(), {native, native + suffix});
            b.insert(b.end(), {large, large + suffix});
            // One failed encoding leaves every benchmark skipped, even those whose own files were
            // made, so a run does not give a partial comparison.
            if (bench_picture::run_quiet(s) != 0 || bench_picture::run_quiet(b) != 0) return;
            series[i + 1] = native + suffix;
            big[i + 1] = large + suffix;
        }
        const std::string ct_native = folder.path() + "/ct.dcm";
        if (bench_picture::run_quiet({"/usr/bin/python3", "-c", kMakeCt, ct_native, "512", std::to_string(kFrames)}) !=
                0 ||
            bench_picture::run_quiet({"/usr/bin/dcmcjpeg", "+e1", ct_native, ct_native + ".jpeg.dcm"}) != 0)
            return;
        // Only the compressed series is measured, so the raw side file and the native file, about
        // 100 MiB each, are dropped.
        std::remove((ct_native + ".raw").c_str());
        std::remove(ct_native.c_str());
        ct = ct_native + ".jpeg.dcm";
        // Set last, after every file is in place.
        ready = true;
    }
};

// Built on the first call. The framework may call a benchmark function several times while it
// settles the iteration count, and the static keeps the files from being generated again. The
// benchmarks call this before their timing loop, so the set-up is not measured.
files& shared() {
    static files f;
    return f;
}

// Names for the first benchmark argument, in the order of files::series and files::big.
const char* const kKinds[] = {"native", "rle", "jpeg_lossless"};
// Names for the second benchmark argument. The peers pass -1 there, since they have no road to
// choose.
const char* const kRoads[] = {"detected", "named"};
constexpr uint32_t kDicomFormat = 48;

// Turns the arguments into words for the report: (2, 1) gives "jpeg_lossless named", while a
// peer's (2, -1) gives "jpeg_lossless" alone. Both arguments must be registered, because range(1)
// is read in either case.
void label(benchmark::State& state) {
    state.SetLabel(std::string(kKinds[state.range(0)]) +
                   (state.range(1) >= 0 ? std::string(" ") + kRoads[state.range(1)] : ""));
}

// VmHWM is the kernel's high-water mark of resident memory for the whole process, in KiB; 204800
// becomes 200 MiB. It covers whatever else the process holds, not the image alone.
void peak_counter(benchmark::State& state) {
    state.counters["peak_MiB"] = static_cast<double>(bench_picture::status_kib("self", "VmHWM:")) / 1024;
}

// Loads one page again and again by the road that the second argument picks. The page counts from
// 1.
void load_page(benchmark::State& state, const std::string& path, int32_t page) {
    // Reset before the loop, so that a higher peak left by an earlier benchmark in this process is
    // not reported for this one.
    bench_picture::peak_reset("self");
    const bool named = state.range(1) == 1;
    for (auto _ : state) {
        HIORRA image = nullptr;
        const int32_t status = named ? PX_fltr_load_file_format(kDicomFormat, path.c_str(), page, &image)
                                     : PX_fltr_load_file(path.c_str(), page, &image);
        // A zero status with no image also counts as a failure. Returning here leaves out the peak
        // counter, so a skipped run reports no memory figure.
        if (status != 0 || !image) {
            state.SkipWithError("the load failed");
            return;
        }
        // Released within the iteration, so the peak reflects one loaded image and not a pile
        // growing with the iteration count.
        PX_image_delete(image);
    }
    peak_counter(state);
}

void BM_ours_one_frame(benchmark::State& state) {
    files& f = shared();
    if (!f.ready) return state.SkipWithError("no files");
    label(state);
    load_page(state, f.series[state.range(0)], kPage);
}
// Three encodings by two roads, six runs in all.
BENCHMARK(BM_ours_one_frame)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_dcm2pnm_one_frame(benchmark::State& state) {
    files& f = shared();
    if (!f.ready) return state.SkipWithError("no files");
    label(state);
    const std::string out = f.folder.path() + "/one.pgm";
    // dcmj2pnm is the variant of dcm2pnm that also reads JPEG files, so one tool serves all three
    // encodings. Its time includes writing the picture to disk, which ours does not do.
    bench_picture::time_peer(state, {"/usr/bin/dcmj2pnm", "+F", std::to_string(kPage), f.series[state.range(0)], out});
}
// Wall time is essential for the peers: their work happens in another process, and this process's
// CPU time would miss it. The -1 fills the second argument that label() reads.
BENCHMARK(BM_dcm2pnm_one_frame)->ArgsProduct({{0, 1, 2}, {-1}})->Unit(benchmark::kMillisecond)->UseRealTime();

// Every page of the file through the multi-page road.
void load_all_pages(benchmark::State& state, const std::string& path) {
    bench_picture::peak_reset("self");
    for (auto _ : state) {
        // A fresh handle for each iteration, so opening the file and finding its pages are part of
        // the measured time.
        HMPI mpi = nullptr;
        uint32_t pages = 0;
        // Format 0 leaves the detection to the library; 48 names DICOM outright.
        const uint32_t format = state.range(1) == 1 ? kDicomFormat : 0;
        // The page count is part of the check: a file that opened with fewer than 200 pages would
        // otherwise look faster than the peer, which decodes them all.
        if (PX_mpi_create(&mpi, 0) != 0 || PX_mpi_file_open(path.c_str(), mpi, format, 1) != 0 ||
            PX_mpf_page_count_get(mpi, &pages) != 0 || pages != kFrames) {
            state.SkipWithError("the file did not open");
            return;
        }
        // Pages count from 0 here, so the last of the 200 is p = 199.
        for (uint32_t p = 0; p < pages; ++p) {
            HIORRA image = nullptr;
            if (PX_mpf_page_get(mpi, p, &image) != 0 || !image) {
                state.SkipWithError("a page did not load");
                return;
            }
            // Each page goes before the next is fetched. A frame takes 512 KiB of pixels, so
            // keeping all 200 would add about 100 MiB to the reported peak.
            PX_image_delete(image);
        }
        // The file is closed first, while the handle that refers to it still exists.
        PX_mpi_close(mpi);
        PX_mpi_delete(mpi);
    }
    peak_counter(state);
}

void BM_ours_all_frames(benchmark::State& state) {
    files& f = shared();
    if (!f.ready) return state.SkipWithError("no files");
    label(state);
    load_all_pages(state, f.series[state.range(0)]);
}
BENCHMARK(BM_ours_all_frames)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_dcm2pnm_all_frames(benchmark::State& state) {
    files& f = shared();
    if (!f.ready) return state.SkipWithError("no files");
    label(state);
    const std::string out = f.folder.path() + "/all";
    // With +Fa the output path serves as a stem from which the tool names one picture per frame,
    // so the peer's time holds 200 file writes as well as the decoding.
    bench_picture::time_peer(state, {"/usr/bin/dcmj2pnm", "+Fa", f.series[state.range(0)], out});
}
BENCHMARK(BM_dcm2pnm_all_frames)->ArgsProduct({{0, 1, 2}, {-1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ours_ct_frames(benchmark::State& state) {
    files& f = shared();
    if (!f.ready) return state.SkipWithError("no files");
    label(state);
    // The CT series exists in one encoding, so the path is fixed and the first argument serves the
    // label alone.
    load_all_pages(state, f.ct);
}
// The single value 2 makes label() say "jpeg_lossless", which is what files::ct holds; another
// value would mislabel the run without changing the file.
BENCHMARK(BM_ours_ct_frames)->ArgsProduct({{2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

// dcmtk's decode of every frame, written out as a native file.
void BM_dcmdjpeg_ct_frames(benchmark::State& state) {
    files& f = shared();
    if (!f.ready) return state.SkipWithError("no files");
    label(state);
    const std::string out = f.folder.path() + "/ct.native.dcm";
    // The result goes to a name of its own, so the compressed input stays intact for the next
    // iteration.
    bench_picture::time_peer(state, {"/usr/bin/dcmdjpeg", f.ct, out});
}
BENCHMARK(BM_dcmdjpeg_ct_frames)->ArgsProduct({{2}, {-1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ours_big_frame(benchmark::State& state) {
    files& f = shared();
    if (!f.ready) return state.SkipWithError("no files");
    label(state);
    // The file has a single frame, hence page 1 and not kPage. Its pixels take 4096 x 4096 x 2
    // bytes, 32 MiB, which is the scale to read peak_MiB against.
    load_page(state, f.big[state.range(0)], 1);
}
BENCHMARK(BM_ours_big_frame)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_dcm2pnm_big_frame(benchmark::State& state) {
    files& f = shared();
    if (!f.ready) return state.SkipWithError("no files");
    label(state);
    const std::string out = f.folder.path() + "/big.pgm";
    // No frame option is needed, as the file holds one frame.
    bench_picture::time_peer(state, {"/usr/bin/dcmj2pnm", f.big[state.range(0)], out});
}
BENCHMARK(BM_dcm2pnm_big_frame)->ArgsProduct({{0, 1, 2}, {-1}})->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// The stock main is enough: the files are made on first use, so listing the benchmarks does not
// generate them.
BENCHMARK_MAIN();
