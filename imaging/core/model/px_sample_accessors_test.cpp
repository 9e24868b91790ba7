/*
 * Checks the accessors in two ways: rescaling is compared with netpbm's pamdepth over whole value
 * ranges, and clamping, run lists, channel access and factory choices are compared with values
 * worked out by hand. The pamdepth tests skip when the tool is absent. Most cases attach a small
 * local row, read or write through the base interface, and then inspect the raw storage. One case
 * goes through a PXDIB and its row accessors instead.
 */
#include "px_sample_accessors.h"

#include <gtest/gtest.h>

#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "model_testing.h"
#include "px_dib.h"
#include "px_dib_accessor.h"

namespace {

using model_test::plain_pgm;
using model_test::plain_samples;
using model_test::read_text;
using model_test::run;
using model_test::temp_dir;
using model_test::write_text;

// Every value of the source depth through netpbm's pamdepth, the reference for rescaling samples
// between depths.
std::vector<uint32_t> pamdepth(const temp_dir& dir, int64_t from_depth, int64_t to_depth) {
    const uint32_t from_max = (1u << from_depth) - 1;
    std::vector<uint32_t> all(from_max + 1);
    std::iota(all.begin(), all.end(), 0u);
    // The value count is a power of two, so 256 columns divide it exactly: 4096 values become 256
    // by 16. Smaller sets fit in one row.
    const int64_t width = all.size() >= 256 ? 256 : static_cast<int64_t>(all.size());
    write_text(dir.file("in.pgm"), plain_pgm(width, static_cast<int64_t>(all.size()) / width, from_max, all));
    const std::string cmd = "pamdepth " + std::to_string((1u << to_depth) - 1) + " " + dir.file("in.pgm") +
                            " | pnmtoplainpnm > " + dir.file("out.txt");
    // An empty result makes the callers' assertions fail, so a command that could not run does not
    // pass as agreement.
    if (!run(cmd)) return {};
    return plain_samples(read_text(dir.file("out.txt")), true);
}

// Element i holds value i, so a converted row can be compared with the reference by index. T must
// be able to hold 2^depth - 1.
template <class T>
std::vector<T> row_of_all_values(int64_t depth) {
    std::vector<T> row(std::size_t{1} << depth);
    std::iota(row.begin(), row.end(), T{0});
    return row;
}

// Storage must be the type the factory chooses for ds, because Attach takes an untyped pointer: 12
// bits needs uint16_t and 4 bits uint8_t. A failed ASSERT leaves only this function, so the
// calling test goes on to its next pair.
template <class Storage>
void check_pair(const temp_dir& dir, int64_t ds, int64_t dw) {
    SCOPED_TRACE("storage " + std::to_string(ds) + " working " + std::to_string(dw));
    const PXChannelDepths storage(1, ds), working(1, dw);
    std::unique_ptr<PXRasterAccessor> a(storage.NormalizingAccessorCreate(working));
    // Makes sure the scaling accessor is under test and not the unscaled one used for equal
    // depths.
    ASSERT_NE(dynamic_cast<PXNormalizingAccessor*>(a.get()), nullptr);

    // Reading: every stored value to the working depth.
    const auto expect_read = pamdepth(dir, ds, dw);
    ASSERT_EQ(expect_read.size(), std::size_t{1} << ds);
    auto stored = row_of_all_values<Storage>(ds);
    a->Attach(stored.data(), static_cast<int64_t>(stored.size()));
    a->UnpackRow();
    // The row length has not changed since UnpackRow, so this returns the buffer it filled.
    const int32_t* work = a->WorkBuffer();
    for (std::size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(static_cast<uint32_t>(work[i]), expect_read[i]) << i;
    a->Attach(stored.data(), static_cast<int64_t>(stored.size()));
    // The smallest set has four values, giving probe 1, so the following ReadNext at probe + 1 is
    // still inside the row.
    const int64_t probe = static_cast<int64_t>(stored.size()) / 3;
    EXPECT_EQ(static_cast<uint32_t>(a->Seek(probe)[0]), expect_read[static_cast<std::size_t>(probe)]);
    EXPECT_EQ(static_cast<uint32_t>(a->ReadNext()[0]), expect_read[static_cast<std::size_t>(probe + 1)]);

    // Writing: every working value back to the stored depth.
    const auto expect_write = pamdepth(dir, dw, ds);
    ASSERT_EQ(expect_write.size(), std::size_t{1} << dw);
    std::vector<Storage> out(expect_write.size());
    // One stored sample is needed per working value, 65536 of them for 8-bit storage and 16-bit
    // working depth. Attach comes before filling because the new length decides the buffer size.
    a->Attach(out.data(), static_cast<int64_t>(out.size()));
    int32_t* w = a->WorkBuffer();
    for (std::size_t i = 0; i < out.size(); ++i) w[i] = static_cast<int32_t>(i);
    a->PackRow();
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i], expect_write[i]) << i;
}

TEST(SampleAccessorPeer, NormalizingAgreesWithPamdepth) {
    if (!model_test::tool_available("pamdepth")) GTEST_SKIP() << "netpbm not installed";
    temp_dir dir;
    // Depth pairs sharing a factor: there the rounding terms and pamdepth's round to nearest agree
    // exactly (for coprime depths the rounding term can round a value just below one half up).
    check_pair<uint8_t>(dir, 8, 16);
    check_pair<uint16_t>(dir, 16, 8);
    check_pair<uint16_t>(dir, 12, 8);
    check_pair<uint8_t>(dir, 8, 12);
    // Four-bit samples sit in bytes but scale by 15, not 255, so this pair shows that depth and
    // not storage width sets the maximum.
    check_pair<uint8_t>(dir, 4, 8);
    check_pair<uint8_t>(dir, 8, 4);
    check_pair<uint8_t>(dir, 2, 8);
    check_pair<uint16_t>(dir, 10, 16);
    check_pair<uint16_t>(dir, 16, 10);
    check_pair<uint16_t>(dir, 12, 16);
}

TEST(SampleAccessorPeer, RunEndsNormalizingReadsLikePamdepth) {
    if (!model_test::tool_available("pamdepth")) GTEST_SKIP() << "netpbm not installed";
    temp_dir dir;
    const auto expect = pamdepth(dir, 1, 8);
    ASSERT_EQ(expect, (std::vector<uint32_t>{0, 255}));
    std::unique_ptr<PXRasterAccessor> a(PXChannelDepths(1, 1).NormalizingAccessorCreate(PXChannelDepths(1, 8)));
    ASSERT_NE(dynamic_cast<PXRunEndsNormalizingAccessor*>(a.get()), nullptr);
    // The first word counts six used words. The run of ones ends at 0, zeros run to 2 and ones to
    // 4; the two trailing words are spare.
    int64_t row[8] = {6, 0, 2, 4, 4, 4};  // 0 0 1 1
    a->Attach(row, 4);
    std::vector<int32_t> got;
    for (int i = 0; i < 4; ++i) got.push_back(a->ReadNext()[0]);
    EXPECT_EQ(got, (std::vector<int32_t>{0, 0, 255, 255}));
    // Writing takes values from Mw - Rw (127) upward as 1.
    int64_t out[8] = {};
    a->Attach(out, 4);
    // The samples become 0, 1, 0, 1, which records a transition at each of 0, 1, 2 and 3.
    for (int32_t v : {126, 127, 0, 255}) a->WriteValues(&v);
    a->FinishRow();
    // Four transitions, three closing widths and the length word fill all eight words, the width +
    // 4 worst case.
    EXPECT_EQ((std::vector<int64_t>(out, out + out[0])), (std::vector<int64_t>{8, 0, 1, 2, 3, 4, 4, 4}));
}

TEST(SampleAccessor, SimpleAndChannelClamping) {
    const PXChannelDepths rgb(3, 8);
    std::unique_ptr<PXRasterAccessor> simple(rgb.SimpleAccessorCreate());
    uint8_t row[6] = {};
    simple->Attach(row, 2);
    const int32_t values[3] = {-1, 300, 7};
    simple->WriteValues(values);
    EXPECT_EQ(row[0], 255);  // negative working values compare as unsigned
    EXPECT_EQ(row[1], 255);
    EXPECT_EQ(row[2], 7);
    int32_t* w = simple->WorkBuffer();
    for (int i = 0; i < 6; ++i) w[i] = -1;
    simple->PackRow();
    EXPECT_EQ(row[5], 255);
    // The pointer from the earlier WorkBuffer call is still good because the row length is
    // unchanged.
    for (int i = 0; i < 6; ++i) w[i] = 0x1FE;
    simple->ClampSet(0);
    simple->PackRow();
    EXPECT_EQ(row[4], 0xFE);  // low bits once the clamp is cleared

    // Unequal depths in one row: the 12-bit channel calls for 16-bit storage, which the other two
    // channels share.
    const int64_t depths[3] = {5, 12, 3};
    const PXChannelDepths mixed(depths, 3);
    std::unique_ptr<PXRasterAccessor> ch(mixed.ChannelAccessorCreate(1));
    uint16_t row16[6] = {1, 2, 3, 4, 5, 6};
    ch->Attach(row16, 2);
    // Channel 1 of three sits at elements 1 and 4, which hold 2 and 5.
    EXPECT_EQ(ch->ReadNext()[0], 2);
    EXPECT_EQ(ch->ReadNext()[0], 5);
    EXPECT_EQ(ch->Seek(0)[0], 2);
    // Attaching again puts the position before pixel 0, so the write below lands on row16[1] and
    // not on the pixel after the last one read.
    ch->Attach(row16, 2);
    const int32_t big = 0x7FFFFFFF;
    ch->WriteValues(&big);
    // The limit is the 12-bit maximum, not what 16-bit storage could hold.
    EXPECT_EQ(row16[1], 4095);
    EXPECT_EQ(row16[0], 1);
    ch->UnpackRow();
    // The working buffer is indexed by pixel, so entry 1 is row16[4], which the write left alone.
    EXPECT_EQ(ch->WorkBuffer()[1], 5);
}

TEST(SampleAccessor, RunEndsAccessorRows) {
    std::unique_ptr<PXRasterAccessor> a(PXChannelDepths(1, 1).SimpleAccessorCreate());
    int64_t row[10] = {};
    a->Attach(row, 5);
    for (int32_t v : {0, 0, 1, 1, 1}) a->WriteValues(&v);
    a->FinishRow();
    // The leading 0 is the empty first run of ones; the comparison covers exactly the six words
    // counted in the first one.
    EXPECT_EQ((std::vector<int64_t>(row, row + 6)), (std::vector<int64_t>{6, 0, 2, 5, 5, 5}));
    a->Attach(row, 5);
    // No transition is recorded, so the list is just the length word and three widths.
    for (int i = 0; i < 5; ++i) a->WriteCurrent();  // pixel samples start at 1
    a->FinishRow();
    EXPECT_EQ((std::vector<int64_t>(row, row + 4)), (std::vector<int64_t>{4, 5, 5, 5}));
    a->Attach(row, 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a->ReadNext()[0], 1);
    a->Attach(row, 5);
    a->UnpackRow();
    EXPECT_EQ(a->WorkBuffer()[4], 1);

    // Seeking forward continues the scan; seeking back to an earlier run restarts it.
    int64_t runs[8] = {7, 1, 2, 4, 6, 6, 6};  // 1 0 1 1 0 0
    a->Attach(runs, 6);
    // Position 4 is past the ends 1, 2 and 4, so the scan stops in run 4, an even run holding 0.
    EXPECT_EQ(a->Seek(4)[0], 0);
    // Run 4 begins at 4, so seeking to 0 starts again from run 1.
    EXPECT_EQ(a->Seek(0)[0], 1);
    EXPECT_EQ(a->Seek(1)[0], 0);
    EXPECT_EQ(a->ReadNext()[0], 1);
    EXPECT_EQ(a->Seek(5)[0], 0);
    // Position 3 lies just before run 4, and even this short step back rescans from the first run
    // to reach run 3.
    EXPECT_EQ(a->Seek(3)[0], 1);
}

TEST(SampleAccessor, StandardDIBChannelWriter) {
    const int64_t depths[3] = {8, 8, 8};
    std::unique_ptr<PXDIB> dib(DIB_object_create(4, 2, PXColorSpace(PX_CS_RGB), PXChannelDepths(depths, 3)));
    dib->RasterAlloc();
    std::unique_ptr<PXDIBAccessor> green(dib->ChannelWriterCreate(1));
    green->RowBegin(1);
    // Writes the second channel of row 1, one value per pixel across the width of 4.
    for (int32_t v : {10, 20, 30, 40}) green->Accessor()->WriteValues(&v);
    green->RowEnd();
    std::unique_ptr<PXDIBAccessor> all(dib->ReaderCreate());
    all->RowBegin(1);
    // Pixel 2 carries the third written value in its middle channel; the zeros around it show that
    // the channel writer left its neighbours alone.
    const int32_t* px = all->Accessor()->Seek(2);
    EXPECT_EQ(px[0], 0);
    EXPECT_EQ(px[1], 30);
    EXPECT_EQ(px[2], 0);
    EXPECT_PX_CODE(dib->ChannelReaderCreate(3), -401);
}

TEST(SampleAccessor, FactoryChoices) {
    const int64_t a[3] = {8, 8, 8}, b[3] = {8, 16, 8};
    // The structures differ in channel 1 but agree in channel 0, which is what the factory
    // compares, so no scaling accessor is made.
    std::unique_ptr<PXRasterAccessor> same(PXChannelDepths(a, 3).NormalizingAccessorCreate(PXChannelDepths(b, 3)));
    EXPECT_NE(dynamic_cast<PXSimpleStdAccessor<uint8_t>*>(same.get()), nullptr);
    EXPECT_PX_CODE(PXChannelDepths(1, 1).NormalizingAccessorCreate(PXChannelDepths(3, 8)), -1005);
    // This mismatch is raised inside the converter's constructor and reaches the caller because
    // its code is not -1000.
    EXPECT_PX_CODE(PXChannelDepths(3, 8).NormalizingAccessorCreate(PXChannelDepths(2, 16)), -1005);
    EXPECT_PX_CODE(PXChannelDepths(1, 40).SimpleAccessorCreate(), -1);

    // 32-bit storage read as 16 bits is computed in 64-bit arithmetic.
    std::unique_ptr<PXRasterAccessor> wide(PXChannelDepths(1, 32).NormalizingAccessorCreate(PXChannelDepths(1, 16)));
    EXPECT_NE((dynamic_cast<PXNormalizingStdAccessor<uint32_t, uint64_t>*>(wide.get())), nullptr);
    // 0x80000000 scales to (65535 * 2^31 + 2^31) / (2^32 - 1), and the 2^47 numerator needs 64-bit
    // arithmetic; the quotient is 32768.
    uint32_t s[2] = {0xFFFFFFFFu, 0x80000000u};
    wide->Attach(s, 2);
    EXPECT_EQ(wide->ReadNext()[0], 65535);
    EXPECT_EQ(wide->ReadNext()[0], 32768);

    std::unique_ptr<PXRasterAccessor> narrow(PXChannelDepths(1, 8).NormalizingAccessorCreate(PXChannelDepths(1, 16)));
    EXPECT_NE((dynamic_cast<PXNormalizingStdAccessor<uint8_t, uint32_t>*>(narrow.get())), nullptr);
    // From 8 to 16 bits the factor is exactly 65535 / 255 = 257, so 1 reads as 257 and 128 as
    // 32896.
    uint8_t s8[4] = {0, 1, 128, 255};
    narrow->Attach(s8, 4);
    std::vector<int32_t> got;
    for (int i = 0; i < 4; ++i) got.push_back(narrow->ReadNext()[0]);
    EXPECT_EQ(got, (std::vector<int32_t>{0, 257, 32896, 65535}));
}

}  // namespace
