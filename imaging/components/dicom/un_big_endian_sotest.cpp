// Explicit VR big endian files holding UN elements of undefined length, whose items are encoded in
// implicit VR little endian (un_fixtures.py writes them with pydicom), through the finished
// library: loaded, their pixels and elements equal those of dcmconv's explicit little endian twin
// of the same file, with no warning; read as a bare element list; and updated, the destination
// listed by dcmdump as the twin is.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "dataset.h"
#include "encoding.h"
#include "med_sotesting.h"
#include "runtime/file_testing.h"

namespace {

using med::ElemList;
using med_sotest::arg;
using pxcore_testing::output_of;
using pxcore_testing::shell_quote;

const std::string kMaker = "/usr/bin/python3 " QVX_SOURCE_DIR "/imaging/components/dicom/un_fixtures.py ";
const std::string kFault = QVX_TESTDATA_DIR "/faults/dicom-big-endian-un-undefined-length.dcm";

// One element as a list holds it: header, level and value bytes (host order for binary values).
struct element {
    uint32_t tag = 0;
    uint16_t vr = 0;
    uint32_t length = 0;
    uint16_t level = 0;
    std::vector<uint8_t> value;
    bool operator==(const element&) const = default;
};
std::ostream& operator<<(std::ostream& os, const element& e) {
    char text[80];
    std::snprintf(text, sizeof(text), "(%04X,%04X) vr %u len %u @%u [", e.tag >> 16, e.tag & 0xFFFF, e.vr, e.length,
                  e.level);
    os << text;
    for (size_t i = 0; i < e.value.size() && i < 16; ++i) os << (i ? " " : "") << int{e.value[i]};
    return os << "]";
}

using info_fn = int32_t(ElemList*, uint32_t*, uint16_t*, uint32_t*, uint16_t*, int32_t*);
using data_get_fn = int32_t(ElemList*, void*, uint32_t, uint32_t*);
using move_index_fn = int32_t(ElemList*, uint32_t);
using list_info_fn = int32_t(const ElemList*, uint32_t*, uint16_t*);
using init_fn = int32_t(ElemList**);
using read_file_fn = int32_t(const char*, const med::dcm_parse_params*, ElemList*);
using destroy_fn = int32_t(ElemList*);

struct api : med_sotest::api_base {
    PX_GET(lib, PX_image_dimensions_get);
    comm_direct_fn* slots = nullptr;
    template <class F>
    F* slot(int n) {
        return reinterpret_cast<F*>(slots[n]);
    }
    // Every element of a list but the Pixel Data and what follows it, which the load leaves to
    // the pixel reader.
    std::vector<element> elements(ElemList* list) {
        std::vector<element> out;
        uint32_t count = 0;
        slot<list_info_fn>(40)(list, &count, nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            element e;
            slot<move_index_fn>(6)(list, i);
            int32_t vm = 0;
            slot<info_fn>(8)(list, &e.tag, &e.vr, &e.length, &e.level, &vm);
            if (e.tag >= 0x7FE00000u && e.level == 0) break;
            if (e.length != med::DCM_UNDEFINED_LENGTH && e.length > 0) {
                e.value.resize(e.length);
                uint32_t copied = 0;
                slot<data_get_fn>(3)(list, e.value.data(), e.length, &copied);
                e.value.resize(copied);
            }
            out.push_back(std::move(e));
        }
        return out;
    }
    std::vector<element> elements_of(HIORRA image) {
        ElemList* list = nullptr;
        if (call("MED.MED_DCM_DS_copy_get", {arg(image), arg(&list)}) != 0 || !list) return {};
        std::vector<element> out = elements(list);
        slot<destroy_fn>(16)(list);
        return out;
    }
    std::vector<uint8_t> raster(HIORRA image) {
        int64_t width = 0, height = 0, bits = 0;
        PX_image_dimensions_get(image, &width, &height, &bits);
        auto* row_pointer = direct<void*(HIORRA, int64_t)>("CORE.ORb_image_row_pointer_get");
        std::vector<uint8_t> out;
        for (int64_t y = 0; y < height && row_pointer; ++y) {
            const auto* row = static_cast<const uint8_t*>(row_pointer(image, y));
            out.insert(out.end(), row, row + width * bits / 8);
        }
        return out;
    }
};

// dcmdump's listing of the data set without what legitimately differs between two encodings of it:
// group lengths (the update writes them), lengths, the length form of sequences and items, and
// the delimiters of explicit lengths.
std::string listing(const std::string& path) {
    const std::string dump = output_of("/usr/bin/dcmdump -q +L " + shell_quote(path));
    std::istringstream in(dump);
    std::ostringstream out;
    static const std::regex structure(R"(\((Sequence|Item) with (explicit|undefined) length #=(\d+)\).*)");
    static const std::regex delimiter(R"(\(fffe,e0[0d]d\))");
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, delimiter) || line.find("(0002,") != std::string::npos ||
            line.find(",0000) UL") != std::string::npos || line.rfind("# ", 0) == 0 || line.empty())
            continue;
        line = std::regex_replace(line, structure, "($1 #=$3)");
        out << line.substr(0, line.find(" #")) << "\n";
    }
    return out.str();
}

class UnBigEndian : public med_sotest::with_images<api> {
protected:
    void SetUp() override {
        if (!pxcore_testing::tool_available("dcmconv") || !pxcore_testing::tool_available("dcmdump"))
            GTEST_SKIP() << "dcmconv and dcmdump (dcmtk) not installed";
        ASSERT_TRUE(px.lib.handle);
        ASSERT_EQ(px.PX_comm_comp_attach("MED"), 0);
        comm_direct_fn table = nullptr;
        ASSERT_EQ(px.PX_comm_entry_request("MED.ElemList", &table), 0);
        px.slots = reinterpret_cast<comm_direct_fn*>(table);
    }
    pxcore_testing::temp_dir dir{"unbe"};
};

// Each fixture (the shared fault file among them) loads with no warning as its little-endian twin
// loads: the same pixels and the same elements, the UN read as the sequence it holds; the update
// reads it again and writes what dcmdump lists as the twin.
TEST_F(UnBigEndian, ReadsAsItsLittleEndianTwin) {
    std::vector<std::string> kinds = {"fault"};
    std::istringstream listed(output_of(kMaker + "kinds"));
    for (std::string kind; std::getline(listed, kind);) kinds.push_back(kind);
    ASSERT_EQ(kinds.size(), 6u);
    for (const std::string& kind : kinds) {
        SCOPED_TRACE(kind);
        const std::string source = dir.file(kind + ".dcm"), twin = dir.file(kind + ".le.dcm");
        if (kind == "fault") {
            if (!std::filesystem::exists(kFault)) {
                std::fprintf(stderr, "no %s: its row is skipped\n", kFault.c_str());
                continue;
            }
            std::filesystem::copy_file(kFault, source);
        } else {
            ASSERT_TRUE(pxcore_testing::run(kMaker + kind + " " + shell_quote(source)));
        }
        ASSERT_TRUE(pxcore_testing::run("/usr/bin/dcmconv +te " + shell_quote(source) + " " + shell_quote(twin)));

        px.PX_error_clear();
        HIORRA expected = loaded(twin);
        ASSERT_TRUE(expected);
        px.PX_error_clear();
        HIORRA image = loaded(source);
        EXPECT_TRUE(image) << ::testing::PrintToString(px.codes());
        if (!image) continue;
        EXPECT_EQ(px.codes(1), std::vector<int64_t>{});
        EXPECT_EQ(px.raster(image), px.raster(expected));
        const std::vector<element> twin_elements = px.elements_of(expected);
        EXPECT_GT(twin_elements.size(), 12u);
        EXPECT_EQ(px.elements_of(image), twin_elements);

        // The update reads the source's data set again for its pixel data.
        const std::string updated = dir.file(kind + ".updated.dcm");
        EXPECT_EQ(px.call("MED.MED_DCM_DS_update_file", {arg(image), arg(source.c_str()), arg(updated.c_str())}), 0)
            << ::testing::PrintToString(px.codes());
        EXPECT_EQ(listing(updated), listing(twin));
        EXPECT_NE(listing(twin).find("(7fe0,0010) OW"), std::string::npos);
    }
}

// A bare data set read as an element list in explicit big endian: the elements the load of the
// little-endian twin gives.
TEST_F(UnBigEndian, BareDataSetReadsAsAnElementList) {
    for (const char* kind : {"nested", "inside_a_sequence"}) {
        SCOPED_TRACE(kind);
        const std::string source = dir.file(std::string(kind) + ".dcm"), bare = dir.file(std::string(kind) + ".bare");
        const std::string twin = dir.file(std::string(kind) + ".le.dcm");
        ASSERT_TRUE(pxcore_testing::run(kMaker + kind + " " + shell_quote(source)));
        ASSERT_TRUE(pxcore_testing::run("/usr/bin/dcmconv +te " + shell_quote(source) + " " + shell_quote(twin)));
        HIORRA expected = loaded(twin);
        ASSERT_TRUE(expected);
        // The source's own bytes after its file meta (its group length at 140).
        const std::vector<uint8_t> file = pxcore_testing::read_file(source);
        uint32_t meta_length = 0;
        std::memcpy(&meta_length, file.data() + 140, 4);
        const std::vector<uint8_t> data_set(file.begin() + 144 + meta_length, file.end());
        pxcore_testing::write_file(bare, data_set);

        ElemList* list = nullptr;
        ASSERT_EQ(px.slot<init_fn>(0)(&list), 0);
        const med::dcm_parse_params params{4, 0, 0};
        EXPECT_EQ(px.slot<read_file_fn>(10)(bare.c_str(), &params, list), 0) << ::testing::PrintToString(px.codes());
        EXPECT_EQ(px.elements(list), px.elements_of(expected));
        px.slot<destroy_fn>(16)(list);
    }
}

}  // namespace
