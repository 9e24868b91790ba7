// The DICOM writer in process, saved to memory through the core's save road: JPEG 2000 through a
// fake "JPEG2K" filter (format 100) that records what it is handed, the part-10 header and its
// preamble, the smallest and largest pixel values, odd lengths and the RLE refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dcm_write.h"
#include "file_header.h"
#include "image_dataset.h"
#include "io/fltrm_manager.h"
#include "io/io_block.h"
#include "io/io_context.h"
#include "io/save_roads.h"
#include "kit/component_filter.h"
#include "med_testing.h"
#include "model/page_attributes.h"
#include "model/px_page.h"

namespace {

using med_test::error_codes;
using med_test::image_ref;
using med_test::recorded;

// ---- the fake JPEG 2000 filter ------------------------------------------------------------------

struct j2k_controls {
    int32_t rate_bytes;
    int32_t pad;
    uint64_t wavelet_filter;
    int32_t file_format;
};
const j2k_controls kJ2kDefaults = {1000, 0, 7, 1};

struct j2k_call {
    int32_t compression;
    j2k_controls controls;
};
std::vector<j2k_call> g_j2k_calls;

// Writes an odd number of bytes, so the writer must pad the fragment.
int32_t j2k_write(IO_context* io, void* controls, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    g_j2k_calls.push_back({compression, *static_cast<const j2k_controls*>(controls)});
    const uint8_t codestream[5] = {0xFF, 0x4F, 0xFF, 0x51, 0x00};
    IO_write(io, codestream, 5);
    return 0;
}

const pxkit::format_row kJ2kRow = {100, "JPEG2K", "JPEG2000", "JPEG 2000", "*.j2k", 2, 980, 0, "W"};
const pxkit::control kJ2kControlList[] = {
    {"RATE_BYTES", 6, offsetof(j2k_controls, rate_bytes), 4},
    {"WAVELET_FILTER", 6, offsetof(j2k_controls, wavelet_filter), 8},
    {"FILE_FORMAT", 6, offsetof(j2k_controls, file_format), 4},
};
const pxkit::core_calls kJ2kCore = {&med::p_KR_err_record_set,
                                    &med::p__Orr_fltrm_HDibI_from_params_get,
                                    &med::p__Orr_fltrm_HDibI_from_params_free,
                                    &med::p_DIB_bit_depth_get,
                                    nullptr,
                                    nullptr};
const pxkit::filter kJ2k = {
    .row = &kJ2kRow,
    .detect = nullptr,
    .header_read = nullptr,
    .read = nullptr,
    .write = j2k_write,
    .page_count = nullptr,
    .compression = 25,
    .writes_depth = [](int64_t) { return true; },
    .control_size = sizeof(j2k_controls),
    .defaults = &kJ2kDefaults,
    .controls = kJ2kControlList,
    .control_count = 3,
    .unknown_text = nullptr,
    .core = &kJ2kCore,
    .error_file = __FILE__,
};
int32_t j2k_info(uint32_t, int32_t query, void* params, uint64_t, void* out, int32_t out_size) {
    return pxkit::describe(kJ2k, query, params, out, out_size);
}

// The TIFF writer's PackBits encoder is not in this program: copy packets only, enough for the
// header and framing checked here (the real one is checked through the library with dcmtk).
int32_t literal_packbits(IOb_buffer* writer, const uint8_t* bytes, uint32_t length) {
    for (uint32_t at = 0; at < length; at += 128) {
        const uint32_t n = length - at < 128 ? length - at : 128;
        if (!IOb_byte_write(writer, static_cast<uint8_t>(n - 1)) || !IOb_write(writer, bytes + at, n)) return -1;
    }
    return 0;
}

bool g_j2k_attached = false;
int32_t fake_attach(const char* name) { return g_j2k_attached && std::strcmp(name, "JPEG2K") == 0 ? 0 : -3700; }

// ---- the fixture ---------------------------------------------------------------------------------

class DcmWriteInProcess : public med_test::Hooked {
protected:
    static void SetUpTestSuite() {
        Hooked::SetUpTestSuite();
        ASSERT_EQ(med::p_ORb_fltrm_filter_register(med::DCM_filter_info), 0);
        ASSERT_EQ(ORb_fltrm_filter_register(j2k_info), 0);
        if (!med::p_ORb_TIF_encode_packedbits) med::p_ORb_TIF_encode_packedbits = literal_packbits;
        real_attach_ = med::p_iPX_comm_comp_attach;
        med::p_iPX_comm_comp_attach = fake_attach;
    }
    static void TearDownTestSuite() {
        med::p_iPX_comm_comp_attach = real_attach_;
        ORb_fltrm_filter_unregister(FLTRM_KIND_FORMAT, 100);
        ORb_fltrm_filter_unregister(FLTRM_KIND_FORMAT, 48);
        Hooked::TearDownTestSuite();
    }
    void SetUp() override {
        Hooked::SetUp();
        g_j2k_calls.clear();
        g_j2k_attached = true;
    }

    // A grey image of the depth with a data set in explicit VR little endian, samples from fill.
    HIORRA grey(image_ref& image, int64_t width, int64_t height, int32_t bits, uint32_t (*fill)(int64_t, int64_t)) {
        for (int64_t y = 0; y < height; ++y) {
            auto* row = static_cast<uint8_t*>(ORb_image_row_pointer_get(image.h, y));
            for (int64_t x = 0; x < width; ++x) {
                const uint32_t v = fill(x, y);
                if (bits == 8) row[x] = static_cast<uint8_t>(v);
                if (bits == 16) std::memcpy(row + 2 * x, &v, 2);
                if (bits == 32) std::memcpy(row + 4 * x, &v, 4);
            }
        }
        EXPECT_EQ(med::iMED_DCM_DS_create(image.h, 3), 0);
        return image.h;
    }
    // The image saved to memory with the DICOM filter's controls given; the bytes (empty on error).
    std::vector<uint8_t> saved(HIORRA image, std::initializer_list<std::pair<const char*, uint64_t>> settings,
                               uint32_t compression = 0) {
        void* block = nullptr;
        EXPECT_EQ(ORb_fltrm_local_ctrl_create(FLTRM_KIND_FORMAT, 48, &block), 0);
        for (const auto& [name, value] : settings)
            EXPECT_EQ(ORb_fltrm_local_ctrl_set(FLTRM_KIND_FORMAT, 48, name, value, 4, block), 0) << name;
        std::vector<uint8_t> out(1 << 20);
        int64_t size = 0;
        const int32_t r = iPX_save_mem_param(image, out.data(), 0, static_cast<int64_t>(out.size()), 1, 1,
                                             48u | (compression << 16), &size, nullptr, block);
        ORb_fltrm_local_ctrl_delete(block);
        if (r != 0) return {};
        out.resize(static_cast<size_t>(size));
        return out;
    }
    static size_t find(const std::vector<uint8_t>& bytes, std::initializer_list<uint8_t> what) {
        const std::vector<uint8_t> w(what);
        for (size_t i = 0; i + w.size() <= bytes.size(); ++i)
            if (std::memcmp(bytes.data() + i, w.data(), w.size()) == 0) return i;
        return std::string::npos;
    }
    static uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
    }

    static decltype(med::p_iPX_comm_comp_attach) real_attach_;
};
decltype(med::p_iPX_comm_comp_attach) DcmWriteInProcess::real_attach_ = nullptr;

uint32_t ramp(int64_t x, int64_t y) { return static_cast<uint32_t>(100 + x * 7 + y * 131); }

// SAVE_SYNTAX 157 and 158 (and compression 25, whose WAVELET_FILTER picks between them) hand the
// fake JPEG 2000 filter compression 25 and its controls: a bare codestream, the reversible wavelet
// without a rate for 157, the irreversible one for 158. Its odd output is padded inside the item.
TEST_F(DcmWriteInProcess, Jpeg2000ThroughTheComponentFilter) {
    image_ref image(6, 4, 16, 503);
    grey(image, 6, 4, 16, ramp);
    const std::vector<uint8_t> reversible = saved(image.h, {{"SAVE_SYNTAX", 157}});
    ASSERT_FALSE(reversible.empty()) << ::testing::PrintToString(error_codes());
    ASSERT_EQ(g_j2k_calls.size(), 1u);
    EXPECT_EQ(g_j2k_calls[0].compression, 25);
    EXPECT_EQ(g_j2k_calls[0].controls.rate_bytes, 0);
    EXPECT_EQ(g_j2k_calls[0].controls.wavelet_filter, 0u);
    EXPECT_EQ(g_j2k_calls[0].controls.file_format, 0);
    const size_t codestream = find(reversible, {0xFF, 0x4F, 0xFF, 0x51});
    ASSERT_NE(codestream, std::string::npos);
    // The fragment item: FFFE,E000 and length 6 (5 bytes and the pad), then the delimiter.
    EXPECT_EQ(le32(reversible, codestream - 8), 0xE000FFFEu);
    EXPECT_EQ(le32(reversible, codestream - 4), 6u);
    EXPECT_EQ(reversible[codestream + 5], 0);
    EXPECT_EQ(le32(reversible, codestream + 6), 0xE0DDFFFEu);
    EXPECT_EQ(codestream + 14, reversible.size());
    EXPECT_NE(find(reversible, {'1', '.', '2', '.', '8', '4', '0', '.', '1', '0', '0',
                                '0', '8', '.', '1', '.', '2', '.', '4', '.', '9', '0'}),
              std::string::npos);

    ASSERT_FALSE(saved(image.h, {{"SAVE_SYNTAX", 158}}).empty());
    ASSERT_EQ(g_j2k_calls.size(), 2u);
    EXPECT_EQ(g_j2k_calls[1].controls.wavelet_filter, 1u);
    EXPECT_EQ(g_j2k_calls[1].controls.rate_bytes, 1000);  // left alone for the irreversible wavelet

    // Without the component: its error and text, nothing handed to a filter.
    g_j2k_attached = false;
    KR_error_clear();
    EXPECT_TRUE(saved(image.h, {{"SAVE_SYNTAX", 157}}).empty());
    EXPECT_TRUE(recorded(-3700));
    EXPECT_EQ(g_j2k_calls.size(), 2u);
}

// The part-10 header of a data set without file meta holds (0002,0000), (0002,0001) and
// (0002,0010); a preamble of the caller's goes out as it is, while a read one that is neither
// zeros nor a TIFF header is not passed on.
TEST_F(DcmWriteInProcess, Part10HeaderAndPreamble) {
    image_ref image(3, 3, 8, 503);
    grey(image, 3, 3, 8, ramp);
    std::vector<uint8_t> bytes = saved(image.h, {{"SAVE_SYNTAX", 3}});
    ASSERT_GT(bytes.size(), 132u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 128), std::vector<uint8_t>(128, 0));
    EXPECT_EQ(std::memcmp(bytes.data() + 128, "DICM", 4), 0);
    // (0002,0000) UL 4 = the bytes of (0002,0001) and (0002,0010), then group 0008 or later.
    EXPECT_EQ(le32(bytes, 132), 0x00000002u);
    const uint32_t group = le32(bytes, 140);
    const size_t after = 144 + group;
    EXPECT_EQ(le32(bytes, 144), 0x00010002u);
    EXPECT_EQ(le32(bytes, 158), 0x00100002u);
    EXPECT_NE(bytes[after] | bytes[after + 1] << 8, 0x0002);  // the next group is the data set's

    med::DCM_DS* ds = med_test::data_set_of(image.h);
    uint8_t mark[128];
    for (int i = 0; i < 128; ++i) mark[i] = static_cast<uint8_t>(i + 1);
    ASSERT_EQ(med::iMED_DCM_DS_preamble_set(image.h, mark, 128), 0);
    bytes = saved(image.h, {{"SAVE_SYNTAX", 3}});
    ASSERT_GT(bytes.size(), 132u);
    EXPECT_EQ(std::memcmp(bytes.data(), mark, 128), 0);
    // The same bytes as if read from a file: not written again; a TIFF header is.
    ds->preamble_from_caller = 0;
    bytes = saved(image.h, {{"SAVE_SYNTAX", 3}});
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 128), std::vector<uint8_t>(128, 0));
    std::memcpy(ds->preamble, "II*\0", 4);
    bytes = saved(image.h, {{"SAVE_SYNTAX", 3}});
    EXPECT_EQ(std::memcmp(bytes.data(), ds->preamble, 128), 0);
}

// Odd lengths, big-endian samples, the smallest and largest values, the RLE header, and an unknown
// compression refused.
TEST_F(DcmWriteInProcess, LengthsValuesAndRefusals) {
    // 8-bit grey of 3 x 3: Pixel Data length 10 and one pad byte after the nine samples.
    image_ref odd(3, 3, 8, 503);
    grey(odd, 3, 3, 8, ramp);
    std::vector<uint8_t> bytes = saved(odd.h, {{"SAVE_SYNTAX", 3}, {"SAVE_ASPART10", 0}});
    size_t pixel = find(bytes, {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0});
    ASSERT_NE(pixel, std::string::npos);
    EXPECT_EQ(le32(bytes, pixel + 8), 10u);
    EXPECT_EQ(bytes.size(), pixel + 12 + 10);
    EXPECT_EQ(bytes.back(), 0);
    EXPECT_EQ(bytes[pixel + 12], 100);
    // The group length before it counts the element with its pad.
    ASSERT_EQ(find(bytes, {0xE0, 0x7F, 0x00, 0x00, 'U', 'L', 4, 0}), pixel - 12);
    EXPECT_EQ(le32(bytes, pixel - 4), 22u);
    // Encapsulated: the length is known once the fragments are out.
    const std::vector<uint8_t> rle = saved(odd.h, {{"SAVE_SYNTAX", 522}, {"SAVE_ASPART10", 0}});
    const size_t rle_pixel = find(rle, {0xE0, 0x7F, 0x10, 0x00, 'O', 'B', 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    ASSERT_NE(rle_pixel, std::string::npos);
    EXPECT_EQ(le32(rle, rle_pixel - 4), rle.size() - rle_pixel);

    // 16-bit grey in big endian: high byte first; SAVE_SMALLEST and SAVE_LARGEST as US.
    image_ref deep(4, 2, 16, 503);
    grey(deep, 4, 2, 16, [](int64_t x, int64_t y) { return static_cast<uint32_t>(x == 0 && y == 0 ? 100 : 4000 - x); });
    bytes = saved(deep.h, {{"SAVE_SYNTAX", 4}, {"SAVE_SMALLEST", 1}, {"SAVE_LARGEST", 1}, {"SAVE_ASPART10", 0}});
    EXPECT_NE(find(bytes, {0x00, 0x28, 0x01, 0x06, 'U', 'S', 0, 2, 0, 100}), std::string::npos);
    EXPECT_NE(find(bytes, {0x00, 0x28, 0x01, 0x07, 'U', 'S', 0, 2, 0x0F, 0xA0}), std::string::npos);
    pixel = find(bytes, {0x7F, 0xE0, 0x00, 0x10, 'O', 'W', 0, 0});
    ASSERT_NE(pixel, std::string::npos);
    EXPECT_EQ(bytes[pixel + 12], 0x00);
    EXPECT_EQ(bytes[pixel + 13], 100);

    // The RLE header of 8-bit grey: one segment at offset 64.
    bytes = saved(odd.h, {{"SAVE_SYNTAX", 522}, {"SAVE_ASPART10", 0}});
    ASSERT_FALSE(bytes.empty()) << ::testing::PrintToString(error_codes());
    const size_t item = find(bytes, {0xFE, 0xFF, 0x00, 0xE0, 0, 0, 0, 0, 0xFE, 0xFF, 0x00, 0xE0});
    ASSERT_NE(item, std::string::npos);
    EXPECT_EQ(le32(bytes, item + 16), 1u);
    EXPECT_EQ(le32(bytes, item + 20), 64u);
    EXPECT_EQ(le32(bytes, item + 24), 0u);

    // An unknown compression is refused.
    KR_error_clear();
    EXPECT_TRUE(saved(odd.h, {}, 9).empty());
    EXPECT_TRUE(recorded(-2080));
}

}  // namespace
