// The row accessor in each working model: rows round-trip, carried channels stay, run-ends rows
// pass through their unpacked form, and converted rows equal the colour converters' results.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "colour/colour_converters.h"
#include "ip_channels.h"
#include "ip_row_accessor.h"
#include "ip_testing.h"
#include "runtime/px_exception.h"

namespace {

using ip_test::image_ref;

// what names the form in failure messages. depths includes alpha and extra channels.
struct Form {
    const char* what;
    int32_t colorspace;
    std::vector<int64_t> depths;
};

// Depths such as 5-6-5, 4 and 12 do not fill their storage unit, so they test scaling by channel
// depth instead of by storage size. The forms with alpha or an extra channel bring in the flags.
const Form kForms[] = {
    {"RGB 8", PX_CS_RGB, {8, 8, 8}},
    {"RGB 16", PX_CS_RGB, {16, 16, 16}},
    {"RGB 5-6-5", PX_CS_RGB, {5, 6, 5}},
    {"RGBA 8", PX_CS_RGB | PX_CS_FLAG_ALPHA, {8, 8, 8, 8}},
    {"RGB + extra 16", PX_CS_RGB | PX_CS_FLAG_EXTRA, {16, 16, 16, 16}},
    {"Gy 1", PX_CS_GY, {1}},
    {"Gy 4", PX_CS_GY, {4}},
    {"Gy 8", PX_CS_GY, {8}},
    {"Gy 12", PX_CS_GY, {12}},
    {"Gy 32", PX_CS_GY, {32}},
    {"Gy A 16", PX_CS_GY | PX_CS_FLAG_ALPHA, {16, 16}},
    {"CMYK 8", PX_CS_CMYK, {8, 8, 8, 8}},
    {"CMYK 16", PX_CS_CMYK, {16, 16, 16, 16}},
    {"run-ends", PX_CS_GY, {1}},
};

// Reads every row in the working form and writes it back unchanged.
void read_and_put_back(HIORRA image, int32_t working, int64_t depth) {
    PXDIB* dib = page_dib(image);
    PXIPCSOptions rows(dib, working, nullptr, depth);
    // Sized by the working pixel, which can be wider than the DIB's own.
    std::vector<uint8_t> copy(static_cast<std::size_t>(rows.working_pixel_size * dib->WidthGet()));
    for (int64_t y = 0; y < dib->HeightGet(); ++y) {
        // Two spans per row, so that spans that do not start at column 0 are covered.
        const int64_t half = dib->WidthGet() / 2;
        // The first span is written back from a foreign buffer and the second from the pointer
        // row_get returned, so both ways through row_put run. Each write directly follows its own
        // read, which the carried channels depend on. At width 13 the spans are 6 and 7 pixels.
        rows.row_copy(y, 0, half, copy.data());
        rows.row_put(y, 0, half, copy.data());
        uint8_t* span = rows.row_get(y, half, dib->WidthGet() - half);
        rows.row_put(y, half, dib->WidthGet() - half, span);
    }
}

// Scaling to a finer depth and back must give the same level. A 5-bit 16 becomes 33825 at 16 bits,
// and (33825 * 31 + 32767) / 65535 is 16 again.
TEST(ProcessingRows, RowsRoundTripInTheirOwnModelAtEveryWorkingDepth) {
    for (const Form& f : kForms) {
        for (const int64_t depth : {int64_t{0}, int64_t{16}, int64_t{32}}) {
            // A working depth below the stored one loses levels by nature.
            if (depth != 0 && depth < *std::max_element(f.depths.begin(), f.depths.end())) continue;
            image_ref image(ip_test::page(13, 5, f.colorspace, f.depths, 7));
            const auto before = ip_test::bytes(image.h);
            // Just the model byte is passed; the accessor takes the alpha and extra flags from the
            // DIB itself.
            read_and_put_back(image.h, f.colorspace & 0xFF, depth);
            EXPECT_EQ(ip_test::bytes(image.h), before) << f.what << " at working depth " << depth;
        }
    }
}

TEST(ProcessingRows, GreyAndRgbRoundTripThroughEachOther) {
    for (const Form& f : kForms) {
        const int32_t id = f.colorspace & 0xFF;
        if (id != PX_CS_GY) continue;
        image_ref image(ip_test::page(13, 5, f.colorspace, f.depths, 8));
        const auto before = ip_test::bytes(image.h);
        // The requested model differs from the page's, so these rows convert even though depth 0
        // asks for no special depth.
        read_and_put_back(image.h, PX_CS_RGB, 0);
        EXPECT_EQ(ip_test::bytes(image.h), before) << f.what << " through RGB";
    }
    // RGB through CMYK and back lands within one level of 8 bits.
    image_ref image(ip_test::page(13, 5, PX_CS_RGB, {8, 8, 8}, 9));
    const auto before = ip_test::bytes(image.h);
    read_and_put_back(image.h, PX_CS_CMYK, 0);
    const auto after = ip_test::bytes(image.h);
    // Unlike the grey pages above, this path may round in the colour conversion, so it is compared
    // with a tolerance.
    for (std::size_t i = 0; i < before.size(); ++i) ASSERT_NEAR(after[i], before[i], 1) << i;
}

TEST(ProcessingRows, WorkingRgbRowsOfACmykPageEqualTheConverter) {
    image_ref image(ip_test::page(17, 3, PX_CS_CMYK, {8, 8, 8, 8}, 12));
    PXDIB* dib = page_dib(image.h);
    PXIPCSOptions rows(dib, PX_CS_RGB, nullptr, 0);
    ASSERT_TRUE(rows.converts());
    EXPECT_EQ(rows.working_sample_size, 2);  // 8-bit storage works at 16 bits
    // Three channels of 2 bytes each.
    EXPECT_EQ(rows.working_pixel_size, 6);
    EXPECT_EQ(rows.max_values, (std::vector<int64_t>{65535, 65535, 65535}));
    // The reference runs at 16 bits because the accessor also computes at the larger of the two
    // depths, 8 and 16. Another depth could round differently and break the exact comparison.
    std::unique_ptr<PXColorConverter> cmyk(PX_converter_to_rgb_create(PX_CS_CMYK, 16, nullptr));
    const auto raw = ip_test::bytes(image.h);
    for (int64_t y = 0; y < 3; ++y) {
        const auto* span = reinterpret_cast<const uint16_t*>(rows.row_get(y, 0, 17));
        for (int64_t x = 0; x < 17; ++x) {
            uint32_t in[4], out[3];
            // 257 is 65535 / 255, so it scales 8 bits to 16 exactly: 128 becomes 32896, the same
            // value the accessor's rounding gives.
            for (int c = 0; c < 4; ++c) in[c] = raw[static_cast<std::size_t>((y * 17 + x) * 4 + c)] * 257u;
            cmyk->ConvertOne(in, out);
            for (int c = 0; c < 3; ++c) ASSERT_EQ(span[x * 3 + c], out[c]) << x << "," << y << "," << c;
        }
    }
}

TEST(ProcessingRows, CarriedChannelsStayAndPremultipliedAlphaConverts) {
    // Straight alpha and extra channels are carried: a working change to them is not written.
    for (const int32_t cs : {PX_CS_RGB | PX_CS_FLAG_ALPHA, PX_CS_RGB | PX_CS_FLAG_EXTRA}) {
        image_ref image(ip_test::page(6, 2, cs, {8, 8, 8, 8}, 13));
        const auto before = ip_test::bytes(image.h);
        // Grey work on an RGB page forces a conversion, without which nothing is carried. Of the 4
        // channels 3 are colours, so channel 3 is the one carried.
        PXIPCSOptions rows(page_dib(image.h), PX_CS_GY, nullptr, 0);
        EXPECT_TRUE(rows.carry);
        EXPECT_EQ(rows.first_carried, 3);
        EXPECT_EQ(rows.last_carried, 3);
        for (int64_t y = 0; y < 2; ++y) {
            uint8_t* span = rows.row_get(y, 0, 6);
            // Clears every working sample, alpha included if the working form has one, so a
            // carried channel written from the working row would turn up as 0.
            std::memset(span, 0, static_cast<std::size_t>(rows.working_pixel_size * 6));
            // The span is a converted copy, so the zeros reach the DIB only through this flush.
            rows.row_flush(y, 0, 6);
        }
        const auto after = ip_test::bytes(image.h);
        for (std::size_t i = 0; i < after.size(); ++i) {
            // Pixels have four one-byte samples, so index 3 of each group is the carried one and
            // the others are colours.
            if (i % 4 == 3)
                ASSERT_EQ(after[i], before[i]) << "carried sample " << i;
            else
                ASSERT_EQ(after[i], 0) << i;
        }
    }
    image_ref image(ip_test::page(6, 2, PX_CS_RGB | PX_CS_FLAG_PALPHA, {8, 8, 8, 8}, 14));
    PXIPCSOptions rows(page_dib(image.h), PX_CS_GY, nullptr, 0);
    // Premultiplied alpha is not counted as carried: 4 channels less 3 colours less 1 alpha leaves
    // 0.
    EXPECT_FALSE(rows.carry);
    EXPECT_EQ(rows.working_channel_count, 2);  // grey and the converted alpha
}

TEST(ProcessingRows, RunEndsRowsPassThroughTheirUnpackedForm) {
    image_ref image(ip_test::page(11, 3, PX_CS_GY, {1}, 15));
    PXDIB* dib = page_dib(image.h);
    // The blocks below rely on unpacked one-byte pixels, so the test stops if the page is of
    // another kind.
    ASSERT_EQ(dib->KindGet(), PX_DIB_KIND_RUNENDS);
    {
        // Without conversion only bit 0 of each byte counts.
        PXIPCSOptions rows(dib, PX_CS_GY, nullptr, 0);
        const uint8_t values[11] = {0, 1, 2, 3, 4, 5, 254, 255, 0, 1, 2};
        // No read is needed before this write, because nothing is converted or carried.
        rows.row_put(1, 0, 11, values);
        const uint8_t* back = rows.row_get(1, 0, 11);
        for (int i = 0; i < 11; ++i) EXPECT_EQ(back[i], values[i] & 1) << i;
    }
    {
        // Through a conversion: 0 and 1 read as the ends of the working range, written back by level.
        PXIPCSOptions rows(dib, PX_CS_GY, nullptr, 16);
        // The model is the same, so it is the depth of 16 alone that causes the conversion.
        ASSERT_TRUE(rows.converts());
        // Reads the row the previous block wrote, so the order of the two blocks matters and
        // values must match that block's list.
        const auto* span = reinterpret_cast<uint16_t*>(rows.row_get(1, 0, 11));
        const uint8_t values[11] = {0, 1, 2, 3, 4, 5, 254, 255, 0, 1, 2};
        for (int i = 0; i < 11; ++i) EXPECT_EQ(span[i], (values[i] & 1) ? 65535 : 0) << i;
        // Levels on both sides of the middle: (30000 + 32767) / 65535 is 0 and (40000 + 32767) /
        // 65535 is 1.
        const uint16_t levels[4] = {0, 30000, 40000, 65535};
        rows.row_put(2, 3, 4, levels);
        uint8_t out[4];
        // The DIB takes the column first and the row second, the reverse of the accessor, so this
        // is row 2 from column 3.
        dib->RowSegmentGet(3, 2, 4, out, 4, PX_PIXEL_UNPACKED);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{0, 0, 1, 1}));
    }
}

TEST(ProcessingRows, EdgesOfTheAccessor) {
    // No DIB: an empty accessor.
    PXIPCSOptions none(nullptr, PX_CS_RGB, nullptr, 0);
    EXPECT_EQ(none.row_get(0, 0, 1), nullptr);
    EXPECT_EQ(none.working_color_space(), nullptr);

    image_ref image(ip_test::page(8, 2, PX_CS_RGB, {8, 8, 8}, 16));
    PXDIB* dib = page_dib(image.h);
    const std::vector<int64_t> long_list{0, 1, 2, 3, 4, 5};
    PXIPCSOptions own(dib, PX_CS_RGB, &long_list, 0);
    // Six entries are cut to the three channels of RGB.
    EXPECT_EQ(own.channels.size(), 3u);
    // The list is cut to the working model's channels, not the DIB's: RGB work on a grey page
    // keeps all three.
    image_ref grey(ip_test::page(8, 2, PX_CS_GY, {8}, 18));
    const std::vector<int64_t> rgb{0, 1, 2};
    PXIPCSOptions converted(page_dib(grey.h), PX_CS_RGB, &rgb, 0);
    EXPECT_EQ(converted.channels, rgb);
    // Here the working form is the DIB's own single channel, so the same list shrinks to its first
    // entry.
    PXIPCSOptions own_grey(page_dib(grey.h), PX_CS_GY, &rgb, 0);
    EXPECT_EQ(own_grey.channels, std::vector<int64_t>{0});
    EXPECT_FALSE(own.converts());
    // Column 2 times 3 bytes per pixel gives the offset 6. Equal pointers prove that no copy was
    // made.
    EXPECT_EQ(own.row_get(1, 2, 3), static_cast<uint8_t*>(dib->RowPtrGetForWrite(1)) + 6);  // in place
    EXPECT_EQ(own.working_color_space(), &dib->ColorSpaceGet());

    // Returns the code of a thrown PXException, or 0 if nothing was thrown, so a call that wrongly
    // succeeds cannot match -401.
    const auto code = [](auto&& routine) {
        try {
            routine();
        } catch (const PXException& e) {
            return e.code_get();
        }
        return 0;
    };
    // The page is 8x2, so row 2 and column 8 are each the first position outside.
    EXPECT_EQ(code([&] { own.row_get(2, 0, 1); }), -401);
    EXPECT_EQ(code([&] { own.row_get(0, 8, 1); }), -401);
    // The unknown model must be refused by the constructor itself, before any row is asked for.
    EXPECT_EQ(code([&] { PXIPCSOptions bad(dib, 0x7F, nullptr, 0); }), -401);

    image_ref deep(ip_test::page(4, 1, PX_CS_GY, {32}, 17));
    PXIPCSOptions wide(page_dib(deep.h), PX_CS_GY, nullptr, 0);
    EXPECT_TRUE(wide.deep_grey);
    // The 32-bit maximum is beyond a signed 32-bit integer, which is why the limits are held as
    // int64_t.
    EXPECT_EQ(wide.max_values, (std::vector<int64_t>{4294967295}));
}

}  // namespace
