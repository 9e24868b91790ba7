// The DICOM component's element lists read from a file and written back, against dcmtk's
// DcmFileFormat load and save of the same bare data set in the same run: pydicom's rtstruct.dcm
// (its data set as dcmtk writes it without the file meta) and a generated data set of 100,000
// elements (a sequence of items of three short values). Both sides read every value and write
// explicit VR little endian with group lengths; at the end the ratios ours / dcmtk of the best
// repetitions are printed, one a line.
#include <benchmark/benchmark.h>

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/oflog/oflog.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../common/best_times.h"
#include "../common/scratch_folder.h"
#include "dicom_component.h"
#include "elemlist.h"

namespace {

using namespace med;

const bench_picture::scratch_folder& scratch() {
    static const bench_picture::scratch_folder folder("dicom_list_bench");
    return folder;
}

std::string g_rtstruct;
std::string g_large;
constexpr uint32_t kGeneratedElements = 100000;

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
void put_tag(std::vector<uint8_t>& out, uint32_t tag) {
    put16(out, tag >> 16);
    put16(out, tag & 0xFFFF);
}
void put_short(std::vector<uint8_t>& out, uint32_t tag, const char* vr, const std::string& value) {
    put_tag(out, tag);
    out.push_back(static_cast<uint8_t>(vr[0]));
    out.push_back(static_cast<uint8_t>(vr[1]));
    put16(out, static_cast<uint32_t>(value.size()));
    out.insert(out.end(), value.begin(), value.end());
}

// A sequence of items, each with a code value, scheme and meaning: items, elements and
// delimiters together make kGeneratedElements entries (explicit VR little endian).
std::vector<uint8_t> generated_data_set() {
    std::vector<uint8_t> out;
    put_short(out, 0x00080016u, "UI", "1.2.840.10008.5.1.4.1.1.7");
    put_tag(out, 0x0040A730u);  // Content Sequence
    out.insert(out.end(), {'S', 'Q', 0, 0});
    put32(out, 0xFFFFFFFFu);
    const uint32_t items = (kGeneratedElements - 3) / 5;
    for (uint32_t i = 0; i < items; ++i) {
        put_tag(out, 0xFFFEE000u);
        put32(out, 0xFFFFFFFFu);
        std::string code = "C" + std::to_string(100000 + i);
        if (code.size() & 1) code += ' ';
        put_short(out, 0x00080100u, "SH", code);
        put_short(out, 0x00080102u, "SH", "SCHEME01");
        put_short(out, 0x00080104u, "LO", "Generated meaning " + std::to_string(10000 + i % 90000));
        put_tag(out, 0xFFFEE00Du);
        put32(out, 0);
    }
    put_tag(out, 0xFFFEE0DDu);
    put32(out, 0);
    return out;
}

void ours(benchmark::State& state, const std::string* input, bool write) {
    const dcm_parse_params read{3, 0, 1};
    const dcm_write_params written{3, 0, 1, 1};
    const std::string out = scratch().path() + "/ours.dcm";
    uint64_t entries = 0;
    for (auto _ : state) {
        ElemList* list = nullptr;
        if (MED_ElemList_init(&list) != 0 || MED_ElemList_read_file(input->c_str(), &read, list) != 0) {
            state.SkipWithError("the element list was not read");
            return;
        }
        entries = list->count;
        if (write && MED_ElemList_write_file(out.c_str(), &written, list) != 0) {
            state.SkipWithError("the element list was not written");
            return;
        }
        MED_ElemList_destroy(list);
    }
    state.counters["entries"] = static_cast<double>(entries);
}

void dcmtk(benchmark::State& state, const std::string* input, bool write) {
    const std::string out = scratch().path() + "/dcmtk.dcm";
    for (auto _ : state) {
        DcmFileFormat file;
        if (file.loadFile(input->c_str(), EXS_LittleEndianExplicit, EGL_noChange, 0xFFFFFFFFu, ERM_dataset).bad()) {
            state.SkipWithError("dcmtk did not load the data set");
            return;
        }
        if (write && file.saveFile(out.c_str(), EXS_LittleEndianExplicit, EET_UndefinedLength, EGL_recalcGL,
                                   EPD_noChange, 0, 0, EWM_dataset)
                         .bad()) {
            state.SkipWithError("dcmtk did not save the data set");
            return;
        }
    }
}

void register_all() {
    const struct {
        const char* name;
        const std::string* input;
    } inputs[] = {{"rtstruct", &g_rtstruct}, {"generated_100k", &g_large}};
    for (const auto& in : inputs) {
        for (const bool write : {false, true}) {
            const std::string what = std::string(write ? "read_write_" : "read_") + in.name;
            benchmark::RegisterBenchmark(("ours_" + what).c_str(), ours, in.input, write)
                ->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark(("dcmtk_" + what).c_str(), dcmtk, in.input, write)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
    dicom_fuzz::start();
    const char* pydicom = std::getenv("QVX_PYDICOM_DATA");
    const std::string source =
        std::string(pydicom ? pydicom : "/usr/lib/python3/dist-packages/pydicom/data/test_files") + "/rtstruct.dcm";
    // rtstruct's data set without its file meta, as dcmtk writes it.
    g_rtstruct = scratch().path() + "/rtstruct_raw.dcm";
    DcmFileFormat file;
    if (file.loadFile(source.c_str()).bad() ||
        file.saveFile(g_rtstruct.c_str(), EXS_LittleEndianExplicit, EET_UndefinedLength, EGL_recalcGL, EPD_noChange, 0,
                      0, EWM_dataset)
            .bad()) {
        std::fprintf(stderr, "rtstruct.dcm could not be prepared from %s\n", source.c_str());
        return 1;
    }
    g_large = scratch().write("generated_100k.dcm", generated_data_set());
    register_all();
    benchmark::Initialize(&argc, argv);
    bench_picture::best_times reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* what :
         {"read_rtstruct", "read_write_rtstruct", "read_generated_100k", "read_write_generated_100k"})
        reporter.ratio(std::string(what) + " ours/dcmtk", std::string("ours_") + what, std::string("dcmtk_") + what);
    benchmark::Shutdown();
    return 0;
}
