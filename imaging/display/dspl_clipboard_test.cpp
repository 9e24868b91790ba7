// The clipboard entries through their exports on the clipboard stand-in: what they put reads in
// ImageMagick, pastes give back pixels and regions, paste-merge combines as netpbm's pamarith does,
// hook 18 runs for DICOM targets, and blocks other programs may leave are checked before import.
#include <pxcore/pxclipboard.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dspl_clipboard.h"
#include "dspl_stage_testing.h"
#include "io/load_roads.h"
#include "model/dib_exchange.h"
#include "model/nr_regions.h"
#include "model/page_attributes.h"
#include "model/page_testing.h"
#include "platform/clipboard/clipboard.h"
#include "platform/metafile/metafile.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"
#include "runtime/settings.h"

using dspl_stage_test::exported_rgb;
using dspl_stage_test::magick_rgb;
using dspl_stage_test::packed_dib_rgb;
using dspl_stage_test::scratch;
using dspl_stage_test::worst_difference;

namespace {

int64_t top_error() {
    int64_t code = 0;
    KR_err_record_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr, 0);
    return code;
}

// The clipboard's bytes of a format (empty when it has none).
std::vector<uint8_t> clipboard_bytes(win::UINT format) {
    std::vector<uint8_t> out;
    if (!win::OpenClipboard(nullptr)) return out;
    auto block = static_cast<win::HGLOBAL>(win::GetClipboardData(format));
    if (block) {
        const auto* p = static_cast<const uint8_t*>(win::GlobalLock(block));
        out.assign(p, p + win::GlobalSize(block));
        win::GlobalUnlock(block);
    }
    win::CloseClipboard();
    return out;
}

void clipboard_put(win::UINT format, const std::vector<uint8_t>& bytes, bool empty = true) {
    ASSERT_TRUE(win::OpenClipboard(nullptr));
    if (empty) win::EmptyClipboard();
    win::HGLOBAL block = win::GlobalAlloc(win::GHND, bytes.size());
    if (!bytes.empty()) std::memcpy(win::GlobalLock(block), bytes.data(), bytes.size());
    win::GlobalUnlock(block);
    ASSERT_NE(win::SetClipboardData(format, block), nullptr);
    win::CloseClipboard();
}

// A 24-bit packed DIB of w x h with the given header fields changed afterwards.
std::vector<uint8_t> packed(int32_t w, int32_t h) {
    const int64_t stride = (w * 3 + 3) & ~3;
    std::vector<uint8_t> b(static_cast<size_t>(40 + stride * h), 0x5A);
    const win::BITMAPINFOHEADER head{40, w, h, 1, 24, 0, static_cast<win::DWORD>(stride * h), 0, 0, 0, 0};
    std::memcpy(b.data(), &head, 40);
    return b;
}

void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }
void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { std::memcpy(b.data() + at, &v, 2); }

int g_hook_calls = 0;
int64_t g_hook_width = 0;
void paste_hook(HIORRA pasted) {
    ++g_hook_calls;
    g_hook_width = ORb_width_get(pasted);
}

class DsplClipboard : public ::testing::Test {
protected:
    void SetUp() override {
        IO_page_hooks_ensure();
        win::testing::reset();
        KR_error_clear();
    }
    void TearDown() override { win::testing::reset(); }
    HIORRA load(const std::string& make, const std::string& name) {
        const std::string file = scratch(name);
        files_.push_back(file);
        // The last word of `make` is the output type, written in front of the name.
        const size_t cut = make.rfind(' ');
        if (!pxcore_testing::run("convert " + make.substr(0, cut + 1) + make.substr(cut + 1) + file)) return nullptr;
        images_.emplace_back();
        if (iPX_load_file(0, file.c_str(), 1, &images_.back().h, nullptr) != 0) return nullptr;
        return images_.back().h;
    }
    HIORRA own(HIORRA image) {
        images_.emplace_back();
        images_.back().h = image;
        return image;
    }
    ~DsplClipboard() override {
        for (const std::string& f : files_) std::remove(f.c_str());
    }
    std::deque<page_test::image_ref> images_;
    std::vector<std::string> files_;
};

}  // namespace

TEST_F(DsplClipboard, CopyPutsADibImageMagickReadsAndPasteGivesItBack) {
    HIORRA image = load("rose: PNG24:", "rose.png");
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(PX_clipboard_copy(image, nullptr), 0);
    const std::vector<uint8_t> file = magick_rgb(files_.back());
    EXPECT_EQ(worst_difference(packed_dib_rgb(clipboard_bytes(win::CF_DIB)), file), 0);
    int32_t flag = 0, kind = 0;
    EXPECT_EQ(PX_clipboard_paste_available_ex(&flag, &kind), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(kind, 0);
    int64_t w = 0, h = 0, bits = 0;
    EXPECT_EQ(PX_clipboard_dimensions(&w, &h, &bits), 0);
    EXPECT_EQ(w, 70);
    EXPECT_EQ(h, 46);
    EXPECT_EQ(bits, 24);
    HIORRA pasted = nullptr;
    ASSERT_EQ(PX_clipboard_paste(&pasted), 0);
    ASSERT_NE(own(pasted), nullptr);
    EXPECT_EQ(worst_difference(exported_rgb(pasted), file), 0);

    // A rectangle reaching past the right and bottom edges gives only what lies inside.
    const YT_RECT past{60, 40, 99, 99};
    ASSERT_EQ(PX_clipboard_copy(image, &past), 0);
    EXPECT_EQ(worst_difference(packed_dib_rgb(clipboard_bytes(win::CF_DIB)),
                               magick_rgb(files_.back(), "-crop 10x6+60+40 +repage")),
              0);
    // One that holds nothing is an error and leaves the clipboard as it was.
    const std::vector<uint8_t> before = clipboard_bytes(win::CF_DIB);
    const YT_RECT outside{80, 50, 90, 60};
    EXPECT_EQ(PX_clipboard_copy(image, &outside), 1);
    EXPECT_EQ(top_error(), -4880);
    EXPECT_EQ(clipboard_bytes(win::CF_DIB), before);

    // Another program holding the clipboard: -1009, nothing put.
    win::testing::hold_by_other_owner(true);
    EXPECT_EQ(PX_clipboard_copy(image, nullptr), 1);
    EXPECT_EQ(top_error(), -1009);
    win::testing::hold_by_other_owner(false);

    // Cut fills the copied part with the pixel given.
    const uint8_t white[3] = {255, 255, 255};
    const YT_RECT corner{0, 0, 9, 4};
    ASSERT_EQ(PX_clipboard_cut(image, &corner, white), 0);
    const std::vector<uint8_t> after = exported_rgb(image);
    ASSERT_EQ(after.size(), file.size());
    for (int y = 0; y < 46; ++y)
        for (int x = 0; x < 70; ++x)
            for (int c = 0; c < 3; ++c) {
                const size_t k = static_cast<size_t>((y * 70 + x) * 3 + c);
                ASSERT_EQ(after[k], x < 10 && y < 5 ? 255 : file[k]) << x << "," << y;
            }
}

TEST_F(DsplClipboard, EmptyClipboardsAndMetafilesGiveNoPicture) {
    HIORRA pasted = reinterpret_cast<HIORRA>(1);
    EXPECT_EQ(PX_clipboard_paste(&pasted), 1);
    EXPECT_EQ(top_error(), -1008);
    EXPECT_EQ(pasted, nullptr);
    int32_t flag = 1, kind = 0;
    EXPECT_EQ(PX_clipboard_paste_available_ex(&flag, &kind), 0);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(kind, 255);
    EXPECT_EQ(PX_clipboard_dimensions(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(top_error(), -1008);

    // An enhanced metafile alone is offered as a picture but its bytes never reach the import.
    std::vector<uint8_t> emf(108, 0);
    put32(emf, 0, 1);    // EMR_HEADER
    put32(emf, 4, 108);  // record size
    put32(emf, 40, 0x464D4520);
    put32(emf, 44, 0x10000);
    put32(emf, 48, 108 + 20);
    put32(emf, 52, 2);
    std::vector<uint8_t> eof(20, 0);
    put32(eof, 0, 14);
    put32(eof, 4, 20);
    emf.insert(emf.end(), eof.begin(), eof.end());
    win::HENHMETAFILE metafile = win::SetEnhMetaFileBits(static_cast<win::UINT>(emf.size()), emf.data());
    ASSERT_NE(metafile, nullptr);
    ASSERT_TRUE(win::OpenClipboard(nullptr));
    win::EmptyClipboard();
    ASSERT_NE(win::SetClipboardData(win::CF_ENHMETAFILE, metafile), nullptr);
    win::CloseClipboard();
    EXPECT_EQ(PX_clipboard_paste_available(&flag), 0);
    EXPECT_EQ(flag, 1);
    pasted = nullptr;
    EXPECT_EQ(PX_clipboard_paste(&pasted), 1);
    EXPECT_EQ(top_error(), -1008);
    EXPECT_EQ(pasted, nullptr);
}

TEST_F(DsplClipboard, HostileBlocksAreRefusedAndNothingIsImported) {
    struct row {
        const char* what;
        std::vector<uint8_t> block;
    };
    std::vector<row> rows;
    rows.push_back({"empty block", {}});
    rows.push_back({"header only part", std::vector<uint8_t>(20, 0)});
    {
        auto b = packed(8, 8);
        put32(b, 0, 4000);  // header size past the block
        rows.push_back({"header size past the block", b});
    }
    {
        auto b = packed(8, 8);
        put32(b, 4, 100000);  // width whose rows go past the block
        rows.push_back({"width past the block", b});
    }
    {
        auto b = packed(8, 8);
        put16(b, 14, 33);
        rows.push_back({"bit count 33", b});
    }
    {
        auto b = packed(8, 8);
        put16(b, 14, 8);
        put32(b, 32, 0x80000000u);  // 2^31 colour-table entries
        rows.push_back({"2^31 colours", b});
    }
    {
        auto b = packed(8, 8);
        put32(b, 8, 9);  // one row more than the block holds
        rows.push_back({"rows past the end", b});
    }
    {
        auto b = packed(8, 8);
        put32(b, 8, 0x80000000u);
        rows.push_back({"height -2^31", b});
    }
    {
        auto b = packed(8, 8);
        put32(b, 16, 1);  // RLE8 on a 24-bit picture
        rows.push_back({"compression the depth cannot have", b});
    }
    const size_t live = win::testing::live_global_blocks();
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_FALSE(dspl_packed_dib_check(r.block.data(), static_cast<int64_t>(r.block.size())));
        if (r.block.empty()) {
            // A zero-sized block.
            clipboard_put(win::CF_DIB, {});
        } else {
            clipboard_put(win::CF_DIB, r.block);
        }
        HIORRA pasted = reinterpret_cast<HIORRA>(1);
        EXPECT_EQ(PX_clipboard_paste(&pasted), 1);
        // A block without bytes cannot even be locked: the data could not be got.
        EXPECT_EQ(top_error(), r.block.empty() ? -1009 : -1008);
        EXPECT_EQ(pasted, nullptr);
        int64_t w = -1;
        EXPECT_EQ(PX_clipboard_dimensions(&w, nullptr, nullptr), 1);
        EXPECT_EQ(w, -1);

        // The same block as the region's mask beside a sound picture: the paste fails whole.
        clipboard_put(win::CF_DIB, packed(8, 8));
        clipboard_put(ORb_clipboard_region_format(), r.block, false);
        pasted = reinterpret_cast<HIORRA>(1);
        EXPECT_GE(PX_clipboard_paste(&pasted), 1);
        EXPECT_EQ(pasted, nullptr);
    }
    EXPECT_TRUE(dspl_packed_dib_check(packed(8, 8).data(), static_cast<int64_t>(packed(8, 8).size())));
    // A sound picture that is no mask (24 bits) as the region's item: no paste.
    clipboard_put(win::CF_DIB, packed(8, 8));
    clipboard_put(ORb_clipboard_region_format(), packed(8, 8), false);
    HIORRA pasted = reinterpret_cast<HIORRA>(1);
    EXPECT_GE(PX_clipboard_paste(&pasted), 1);
    EXPECT_EQ(top_error(), -1009);
    EXPECT_EQ(pasted, nullptr);
    win::testing::reset();
    EXPECT_EQ(win::testing::live_global_blocks(), live);
}

TEST_F(DsplClipboard, RegionTravelsAsASecondItemAndPasteRestoresIt) {
    HIORRA image = load("rose: PNG24:", "rose.png");
    ASSERT_NE(image, nullptr);
    const PXNRAPoint corners[2] = {{10, 6}, {49, 35}};
    PXROIRecord record;
    ASSERT_EQ(iPX_IP_NR_ROI_to_HIORRA_mask(NRA_SHAPE_ELLIPSE, corners, &record), 0);
    ASSERT_EQ(iPX_IP_NR_ROI_mask_associate(image, &record, 1), 0);
    const int64_t mw = ORb_width_get(record.mask), mh = ORb_height_get(record.mask);
    const std::vector<uint8_t> mask = exported_rgb(record.mask);
    ASSERT_EQ(PX_clipboard_copy(image, nullptr), 0);
    EXPECT_FALSE(clipboard_bytes(ORb_clipboard_region_format()).empty());
    int32_t flag = 0, kind = 0;
    EXPECT_EQ(PX_clipboard_paste_available_ex(&flag, &kind), 0);
    EXPECT_EQ(kind, 1);

    HIORRA pasted = nullptr;
    ASSERT_EQ(PX_clipboard_paste(&pasted), 0);
    ASSERT_NE(own(pasted), nullptr);
    EXPECT_EQ(ORb_width_get(pasted), mw);
    EXPECT_EQ(ORb_height_get(pasted), mh);
    EXPECT_EQ(worst_difference(exported_rgb(pasted),
                               magick_rgb(files_.back(), "-crop " + std::to_string(mw) + "x" + std::to_string(mh) +
                                                             "+" + std::to_string(record.x) + "+" +
                                                             std::to_string(record.y) + " +repage")),
              0);
    EXPECT_EQ(ORr_NRA_flag_get(pasted), 1);
    PXROIRecord back;
    ASSERT_EQ(ORr_NRA_get(pasted, &back), 0);
    EXPECT_EQ(back.x, 0);
    EXPECT_EQ(back.y, 0);
    ASSERT_TRUE(ORr_NRA_mask_validate(&back));
    EXPECT_EQ(exported_rgb(back.mask), mask);

    // Cut with the region: the region's pixels become 0, the rest stays.
    const std::vector<uint8_t> full = exported_rgb(image);
    ASSERT_EQ(PX_clipboard_cut(image, nullptr, nullptr), 0);
    const std::vector<uint8_t> cut = exported_rgb(image);
    ASSERT_EQ(cut.size(), full.size());
    int zeroed = 0, kept = 0;
    for (int64_t y = 0; y < 46; ++y)
        for (int64_t x = 0; x < 70; ++x) {
            const size_t k = static_cast<size_t>((y * 70 + x) * 3);
            const int64_t mx = x - record.x, my = y - record.y;
            const bool in = mx >= 0 && my >= 0 && mx < mw && my < mh && mask[static_cast<size_t>((my * mw + mx) * 3)];
            if (in) {
                zeroed += cut[k] == 0 && cut[k + 1] == 0 && cut[k + 2] == 0;
            } else {
                kept += std::memcmp(&cut[k], &full[k], 3) == 0;
            }
        }
    EXPECT_GT(zeroed, 100);
    EXPECT_EQ(zeroed + kept, 70 * 46);
}

TEST_F(DsplClipboard, PasteMergeCombinesAsPamarithAndRunsHook18ForDicomTargets) {
    HIORRA pasted_source = load("rose: -flop PNG24:", "flopped.png");
    const std::string flopped = files_.back();
    ASSERT_NE(pasted_source, nullptr);
    struct op {
        int32_t code;
        const char* pamarith;  // empty: the pasted pixels themselves
    };
    const op kOps[] = {{0, ""}, {1, "-add"}, {2, "-subtract"}, {5, "-and"}, {6, "-or"}, {7, "-xor"}, {10, ""}};
    const std::string a = scratch("a.ppm"), b = scratch("b.ppm"), out = scratch("out.ppm");
    ASSERT_TRUE(pxcore_testing::run("convert rose: " + a + " && convert " + flopped + " " + b));
    for (const op& o : kOps) {
        SCOPED_TRACE(o.code);
        ASSERT_EQ(PX_clipboard_copy(pasted_source, nullptr), 0);
        HIORRA target = load("rose: PNG24:", "target.png");
        ASSERT_NE(target, nullptr);
        ASSERT_EQ(PX_clipboard_paste_op_set(target, o.code), 0);
        ASSERT_EQ(PX_clipboard_paste_merge(target, 0, 0), 0);
        const std::string expected_file = *o.pamarith ? out : b;
        if (*o.pamarith) {
            ASSERT_TRUE(
                pxcore_testing::run(std::string("(pamarith ") + o.pamarith + " " + a + " " + b + " > " + out + ")"));
        }
        EXPECT_EQ(worst_difference(exported_rgb(target), magick_rgb(expected_file)), 0);
    }

    // Placed at (30, 20): only the overlap changes.
    ASSERT_EQ(PX_clipboard_copy(pasted_source, nullptr), 0);
    HIORRA target = load("rose: PNG24:", "target.png");
    ASSERT_EQ(PX_clipboard_paste_merge(target, 30, 20), 0);
    ASSERT_TRUE(pxcore_testing::run("convert rose: \\( " + flopped +
                                    " -crop 40x26+0+0 +repage \\) -geometry +30+20 "
                                    "-composite " +
                                    out));
    EXPECT_EQ(worst_difference(exported_rgb(target), magick_rgb(out)), 0);

    // A 24-bit picture into a 1-bit target is reduced first.
    HIORRA bilevel = load("rose: -colorspace Gray -threshold 50% -type Bilevel PNG:", "bilevel.png");
    ASSERT_NE(bilevel, nullptr);
    ASSERT_EQ(PX_clipboard_paste_merge(bilevel, 0, 0), 0);
    EXPECT_EQ(ORb_bit_depth_get(bilevel), 1);

    // Hook 18 runs once on the pasted image for a target with DICOM information only.
    ORb_settings_hook_func_set(18, reinterpret_cast<settings_hook_fn>(paste_hook));
    g_hook_calls = 0;
    ASSERT_EQ(PX_clipboard_paste_merge(target, 0, 0), 0);
    EXPECT_EQ(g_hook_calls, 0);
    ASSERT_EQ(ORb_image_info_type_set(target, 48), 0);
    ASSERT_EQ(PX_clipboard_paste_merge(target, 0, 0), 0);
    EXPECT_EQ(g_hook_calls, 1);
    EXPECT_EQ(g_hook_width, 70);
    ORb_image_info_type_set(target, 0);
    ORb_settings_hook_func_set(18, nullptr);
    for (const std::string& f : {a, b, out}) std::remove(f.c_str());
}
