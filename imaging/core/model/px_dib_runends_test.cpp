/*
 * Checks the run-list bitmap from the outside: edits go in as pixels, segments, areas, lines,
 * copied rows or accessor rows, and the result is compared with a hand-written word list or a
 * plain byte-per-pixel model. Comparing the stored words as well as the pixels matters, because a
 * list with a needless pair of equal boundaries would still read back correctly. The random tests
 * use fixed seeds, so the iteration number in a failure message can be reached again. Refused
 * calls must raise a specific error code, mostly -401.
 */
#include "px_dib_runends.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <random>
#include <vector>

#include "model_testing.h"
#include "px_dib_accessor.h"
#include "px_dib_std.h"
#include "raster_pack.h"

namespace {

std::unique_ptr<PXDIBRunEnds> make(int64_t w, int64_t h, bool alloc = true) {
    auto d = std::make_unique<PXDIBRunEnds>(w, h, PXColorSpace(PX_CS_INDEXED));
    if (alloc) d->RasterAlloc();
    return d;
}

// Copies the list out, count word included, so the result stays valid when a later edit replaces
// the row's storage. The length comes from word 0, so a wrong count shows up as a size mismatch.
std::vector<int64_t> row_of(PXDIBRunEnds& d, int64_t y) {
    const auto* r = static_cast<const int64_t*>(d.RowPtrGet(y));
    return std::vector<int64_t>(r, r + r[0]);
}

void set_pixel(PXDIBRunEnds& d, int64_t x, int64_t y, uint8_t v) { d.PixelSet(x, y, &v, 1); }

TEST(RunEndsDIB, NewRasterReadsOnes) {
    auto d = make(10, 2, false);
    // Starts at 0 so that reading 1 proves the call wrote the byte.
    uint8_t v = 0;
    d->PixelGet(3, 1, &v, 1);  // an empty DIB reads 1 everywhere
    EXPECT_EQ(v, 1);
    d->RasterAlloc();
    uint8_t packed[2] = {};
    d->RowSegmentGet(0, 0, 10, packed, 2, PX_PIXEL_PACKED);
    EXPECT_EQ(packed[0], 0xFF);
    // Packed pixels start at the high bit: pixels 8 and 9 give 1100 0000, and the six bits past
    // the width come back as 0.
    EXPECT_EQ(packed[1], 0xC0);
    EXPECT_EQ(row_of(*d, 0), (std::vector<int64_t>{4, 10, 10, 10}));
    EXPECT_EQ(d->RowPtrGet(0), d->RowPtrGet(1));  // untouched rows share the all-ones row
}

TEST(RunEndsDIB, PixelEditsKeepTheRowMinimal) {
    struct step {
        int64_t x;
        uint8_t value;
        std::vector<int64_t> row;
    };
    // Clearing pixel 4 of ten ones gives boundaries 4 and 5. Clearing 5 moves the second to 6,
    // setting 4 moves the first to 5, and setting 5 makes them meet, so both go and 4 words
    // remain. Pixel 9 needs one boundary only, because its zeros end at the width, hence the odd
    // count of 5.
    const std::vector<std::vector<step>> sequences = {
        {{0, 0, {6, 0, 1, 10, 10, 10}}, {0, 1, {4, 10, 10, 10}}},
        {{9, 0, {5, 9, 10, 10, 10}}, {9, 1, {4, 10, 10, 10}}},
        {{4, 0, {6, 4, 5, 10, 10, 10}},
         {5, 0, {6, 4, 6, 10, 10, 10}},
         {4, 1, {6, 5, 6, 10, 10, 10}},
         {5, 1, {4, 10, 10, 10}}},
        {{3, 0, {6, 3, 4, 10, 10, 10}}, {2, 0, {6, 2, 4, 10, 10, 10}}, {3, 1, {6, 2, 3, 10, 10, 10}}},
        {{1, 1, {4, 10, 10, 10}}},  // no change
    };
    for (const auto& sequence : sequences) {
        // Each sequence starts from a fresh all-ones row; the steps inside it build on each other.
        auto d = make(10, 1);
        for (const auto& s : sequence) {
            set_pixel(*d, s.x, 0, s.value);
            EXPECT_EQ(row_of(*d, 0), s.row) << "after x " << s.x << " = " << int(s.value);
        }
    }
}

TEST(RunEndsDIB, SegmentWrites) {
    auto d = make(10, 1);
    set_pixel(*d, 4, 0, 0);
    const uint8_t seg[4] = {1, 1, 0, 0};
    // Pixels 2 and 3 are already 1 and pixel 4 is already 0, so only pixel 5 changes and the zeros
    // grow from 4..4 to 4..5.
    d->RowSegmentSet(2, 0, 4, seg, 4, PX_PIXEL_UNPACKED);
    EXPECT_EQ(row_of(*d, 0), (std::vector<int64_t>{6, 4, 6, 10, 10, 10}));
    const uint8_t packed = 0x0F;  // 0 0 0 0 1 1 1 1
    // The segment covers pixels 2 to 9: zeros at 2..5, ones at 6..9. The old start at 4 moves down
    // to 2 and the boundary at 6 stays.
    d->RowSegmentSet(2, 0, 8, &packed, 1, PX_PIXEL_PACKED);
    EXPECT_EQ(row_of(*d, 0), (std::vector<int64_t>{6, 2, 6, 10, 10, 10}));
    // A short source limits the count instead of being read past its end.
    const uint8_t zero = 0;
    // Only pixel 0 is written, which puts boundaries 0 and 1 in front of 2 and 6. Had the count of
    // 10 been kept, pixels 1 and 6 to 9 could have changed too.
    d->RowSegmentSet(0, 0, 10, &zero, 1, PX_PIXEL_UNPACKED);
    EXPECT_EQ(row_of(*d, 0), (std::vector<int64_t>{8, 0, 1, 2, 6, 10, 10, 10}));
    uint8_t v = 9;
    d->PixelGet(0, 0, &v, 1);
    EXPECT_EQ(v, 0);
    d->PixelGet(1, 0, &v, 1);
    EXPECT_EQ(v, 1);
    // Format 3 is neither packed nor unpacked, so it is refused although the position, count and
    // length fit.
    EXPECT_PX_CODE(d->RowSegmentSet(0, 0, 1, seg, 1, 3), -401);
}

// Random pixel, segment and area edits against a plain byte-per-pixel model: every row must stay
// a valid, minimal run list and read back as the model.
TEST(RunEndsDIB, RandomEditsMatchAPlainBitmap) {
    std::mt19937 rng(2024);
    // Widths 1 and 2 make nearly every edit touch a row end. Packed, 64 fills its bytes exactly,
    // while 13 and 130 leave a partly used last byte.
    for (int64_t width : {1, 2, 13, 64, 130}) {
        const int64_t height = 3;
        auto d = make(width, height);
        std::vector<uint8_t> model(static_cast<std::size_t>(width * height), 1);
        for (int iter = 0; iter < 2000; ++iter) {
            const int64_t y = static_cast<int64_t>(rng() % height);
            const int64_t x = static_cast<int64_t>(rng() % width);
            const int kind = static_cast<int>(rng() % 3);
            if (kind == 0) {
                const uint8_t v = rng() & 1;
                set_pixel(*d, x, y, v);
                model[static_cast<std::size_t>(y * width + x)] = v;
            } else {
                // Between 1 and width - x pixels, so the segment never runs past the row end.
                const int64_t count = 1 + static_cast<int64_t>(rng() % (width - x));
                std::vector<uint8_t> seg(static_cast<std::size_t>(count));
                const bool runs = rng() & 1;
                // Half of the segments are mostly 0 with a 1 at about every eighth pixel, which
                // gives long runs; the others are coin flips with many boundaries.
                for (auto& s : seg) s = runs ? (rng() % 8 == 0) : (rng() & 1);
                if (kind == 1) {
                    d->RowSegmentSet(x, y, count, seg.data(), count, PX_PIXEL_UNPACKED);
                } else {
                    std::vector<uint8_t> packed(static_cast<std::size_t>((count + 7) / 8));
                    raster_samples_pack(count, 1, 1, seg.data(), packed.data(), static_cast<int64_t>(packed.size()));
                    // The end coordinates are inclusive, hence x + count - 1, and y twice for a
                    // single row.
                    d->AreaSet(x, y, x + count - 1, y, packed.data(), static_cast<int64_t>(packed.size()),
                               PX_PIXEL_PACKED, 0);
                }
                std::copy(seg.begin(), seg.end(), model.begin() + y * width + x);
            }
            const auto row = row_of(*d, y);
            const int64_t n = row[0];
            // Must come before the checks below, which index back from n and need at least the
            // count word and the three closing widths.
            ASSERT_GE(n, 4);
            ASSERT_EQ(row[n - 1], width);
            ASSERT_EQ(row[n - 2], width);
            ASSERT_EQ(row[n - 3], width);
            // Words 1 to n - 4 are the boundaries. They must rise strictly, since two equal ones
            // would enclose an empty run.
            for (int64_t i = 1; i < n - 3; ++i) {
                ASSERT_LT(row[i], width);
                if (i > 1) {
                    ASSERT_LT(row[i - 1], row[i]);
                }
            }
            std::vector<uint8_t> got(static_cast<std::size_t>(width));
            d->RowSegmentGet(0, y, width, got.data(), width, PX_PIXEL_UNPACKED);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), model.begin() + y * width)) << "iteration " << iter;
            // Minimal: exactly one boundary per change of value.
            int64_t changes = 0;
            // Starts at 1 because pixels before the first boundary are 1. A row beginning with 0
            // thus counts a change at pixel 0, matching its boundary 0.
            uint8_t prev = 1;
            for (int64_t i = 0; i < width; ++i) {
                if (got[static_cast<std::size_t>(i)] != prev) ++changes;
                prev = got[static_cast<std::size_t>(i)];
            }
            // Four of the n words are not boundaries: the count and the three widths.
            ASSERT_EQ(n - 4, changes);
        }
        // The whole image through AreaGet in both formats.
        std::vector<uint8_t> area(static_cast<std::size_t>(width * height));
        d->AreaGet(0, 0, width - 1, height - 1, area.data(), static_cast<int64_t>(area.size()), PX_PIXEL_UNPACKED, 0);
        EXPECT_EQ(area, model);
        // With padding each row starts on a multiple of 8 bytes: 13 pixels need 2 bytes but take
        // 8, 130 need 17 but take 24. Only the bytes that hold pixels are compared below.
        const int64_t padded = PXDIBRunEnds::PackedRowSize(width, PX_PIXEL_PACKED, 1);
        std::vector<uint8_t> packed(static_cast<std::size_t>(padded * height), 0xEE);
        d->AreaGet(0, 0, width - 1, height - 1, packed.data(), static_cast<int64_t>(packed.size()), PX_PIXEL_PACKED, 1);
        for (int64_t y = 0; y < height; ++y) {
            std::vector<uint8_t> expect(static_cast<std::size_t>((width + 7) / 8));
            raster_samples_pack(width, 1, 1, model.data() + y * width, expect.data(),
                                static_cast<int64_t>(expect.size()));
            EXPECT_TRUE(std::equal(expect.begin(), expect.end(), packed.begin() + y * padded)) << "row " << y;
        }
    }
}

// Rows copied in (the loaders' road) share pool blocks with their neighbours: replacing them with
// shorter or longer lists, editing pixels, setting, swapping and copying rows must keep every
// row's content and free each block exactly once (the sanitizer build sees a double free or leak).
TEST(RunEndsDIB, RowsCopiedInMixWithEveryRowEdit) {
    std::mt19937 rng(74);
    const int64_t width = 3000, height = 400;  // enough rows to fill several pool blocks
    auto d = make(width, height);
    std::vector<std::vector<uint8_t>> model(height, std::vector<uint8_t>(width, 1));
    auto random_row = [&](std::vector<uint8_t>& bits) {
        // Density 1/2 gives lists near the width's worst case, 1/64 short ones.
        const uint32_t density = std::array<uint32_t, 3>{2, 9, 64}[rng() % 3];
        uint8_t v = 1;
        for (auto& b : bits) {
            if (rng() % density == 0) v ^= 1;
            b = v;
        }
    };
    auto runs_of = [&](const std::vector<uint8_t>& bits) {
        std::vector<uint8_t> packed(static_cast<std::size_t>((width + 7) / 8));
        raster_samples_pack(width, 1, 1, bits.data(), packed.data(), static_cast<int64_t>(packed.size()));
        // Room for the worst case: a row that starts with 0 and alternates has a boundary at every
        // pixel, so width of them plus the count and three widths.
        std::vector<int64_t> runs(static_cast<std::size_t>(width + 4));
        runs.resize(static_cast<std::size_t>(packed_to_runs(packed.data(), runs.data(), width)));
        return runs;
    };
    for (int iter = 0; iter < 6000; ++iter) {
        const int64_t y = static_cast<int64_t>(rng() % height);
        // The first 800 iterations only copy rows in, so the pool is well filled before other
        // edits mix in. After that, copying in still gets two of the six kinds.
        const int kind = iter < 2 * height ? 0 : static_cast<int>(rng() % 6);
        if (kind <= 1) {
            random_row(model[y]);
            const auto runs = runs_of(model[y]);
            d->RowCopyIn(y, runs.data());
            ASSERT_EQ(row_of(*d, y), runs) << "iteration " << iter;
        } else if (kind == 2) {
            const int64_t x = static_cast<int64_t>(rng() % width);
            const uint8_t v = rng() & 1;
            set_pixel(*d, x, y, v);  // may grow the list into a block of its own
            model[y][x] = v;
        } else if (kind == 3) {
            const int64_t b = static_cast<int64_t>(rng() % height);
            // The mark that says a list lies in the pool has to move with the list. Otherwise a
            // later replacement would free a pointer into a pool block, or leak a heap block.
            d->RowsSwap(y, b);
            std::swap(model[y], model[b]);
        } else if (kind == 4) {
            random_row(model[y]);
            const auto runs = runs_of(model[y]);
            // RowSet takes this list over, so the test must not free it.
            int64_t* own = runs_row_alloc_words(runs[0]);
            std::copy(runs.begin(), runs.end(), own);
            d->RowSet(y, own);
        } else {
            d->RowSet(y, nullptr);
            model[y].assign(width, 1);
        }
        std::vector<uint8_t> got(static_cast<std::size_t>(width));
        d->RowSegmentGet(0, y, width, got.data(), width, PX_PIXEL_UNPACKED);
        ASSERT_EQ(got, model[y]) << "iteration " << iter << " kind " << kind;
    }
    // A copy holds the same rows, filling its own pool over rows it already had.
    auto copy = make(width, height);
    // The first pass copies onto untouched rows, the second onto lists the copy already holds. The
    // row reset in between must also return to the shared row in the copy.
    for (int pass = 0; pass < 2; ++pass) {
        d->RasterCopyTo(copy.get());
        for (int64_t y = 0; y < height; ++y) {
            ASSERT_EQ(row_of(*copy, y), row_of(*d, y)) << "row " << y;
            // Each DIB owns its own all-ones row, so the pointers are compared within each DIB and
            // only the answers across the two.
            EXPECT_EQ(d->RowPtrGet(y) == d->EmptyRowGet(), copy->RowPtrGet(y) == copy->EmptyRowGet()) << "row " << y;
        }
        d->RowSet(static_cast<int64_t>(rng() % height), nullptr);
    }
    // A valid list has at least 4 words, so a count of 3 is refused.
    const int64_t bad[] = {3, width, width};
    EXPECT_PX_CODE(d->RowCopyIn(0, bad), -401);
    const int64_t empty[] = {4, width, width, width};
    // The list is valid here; the row is one past the last, height - 1.
    EXPECT_PX_CODE(d->RowCopyIn(height, empty), -401);
}

TEST(RunEndsDIB, ColumnsLinesAndCopies) {
    auto d = make(6, 6);
    const uint8_t diagonal[6] = {0, 0, 0, 0, 0, 0};
    d->LineSet(0, 0, 5, 5, diagonal, 6);  // the end point is not transferred
    uint8_t v = 9;
    d->PixelGet(4, 4, &v, 1);
    EXPECT_EQ(v, 0);
    d->PixelGet(5, 5, &v, 1);
    EXPECT_EQ(v, 1);
    uint8_t column[6] = {};
    // Ten pixels are asked for, but the column and the buffer both end at 6. The 0 at index 2 is
    // the diagonal's pixel (2, 2).
    d->ColumnGet(2, 0, 10, column, 6);
    EXPECT_EQ((std::vector<uint8_t>(column, column + 6)), (std::vector<uint8_t>{1, 1, 0, 1, 1, 1}));
    // The length is the longer of the two distances, max(3, 1), with the end point left out. In
    // the next call x 6 lies outside the width of 6.
    EXPECT_EQ(d->LineLengthGet(0, 0, 3, 1), 3);
    EXPECT_PX_CODE(d->LineLengthGet(0, 0, 6, 1), -401);

    std::unique_ptr<PXDIB> copy(d->Duplicate());
    auto* c = dynamic_cast<PXDIBRunEnds*>(copy.get());
    ASSERT_NE(c, nullptr);
    for (int64_t y = 0; y < 6; ++y) {
        EXPECT_EQ(row_of(*c, y), row_of(*d, y));
        // Row 5 is still all ones with 4 words, as the line stopped before (5, 5), so it is left
        // out of the pointer check.
        if (row_of(*d, y).size() > 4) {
            EXPECT_NE(c->RowPtrGet(y), d->RowPtrGet(y));  // deep copy
        }
    }
    c->RowsSwap(0, 2);
    // The row of d is unchanged by the swap in its copy, so it still serves as the expected value.
    EXPECT_EQ(row_of(*c, 0), row_of(*d, 2));
    c->RowSet(0, nullptr);
    EXPECT_EQ(c->RowPtrGet(0), c->EmptyRowGet());

    // Same 6 by 6 size, so the refusals below come from the kind of DIB and not from its
    // dimensions.
    auto std_dib = std::make_unique<PXDIBStd>(6, 6, PXColorSpace(PX_CS_GY), PXChannelDepths(1, 8));
    std_dib->RasterAlloc();
    EXPECT_PX_CODE(d->RasterCopyTo(std_dib.get()), -401);
    EXPECT_PX_CODE(std_dib->RasterCopyTo(d.get()), -401);
}

TEST(RunEndsDIB, Refusals) {
    auto d = make(10, 2);
    EXPECT_PX_CODE(d->IsSignedSet(1), -401);
    uint8_t buffer[64] = {};
    // Stays 0 if nothing is thrown, so the checks after the catch also fail when the call is
    // wrongly accepted.
    int32_t code = 0;
    int64_t value1 = 0;
    try {
        d->AreaGet(5, 0, 3, 1, buffer, 64, PX_PIXEL_UNPACKED, 0);
    } catch (const PXException& e) {
        code = e.code_get();
        value1 = e.value1_get();
        EXPECT_STREQ(e.description_get(), "requested width is <= 0.");
    }
    EXPECT_EQ(code, -401);
    // The reported value is the computed width, 3 - 5 + 1 = -1.
    EXPECT_EQ(value1, -1);
    EXPECT_PX_CODE(d->AreaGet(0, 1, 3, 0, buffer, 64, PX_PIXEL_UNPACKED, 0), -401);
    // A destination shorter than the area is refused rather than overrun.
    EXPECT_PX_CODE(d->AreaGet(0, 0, 9, 1, buffer, 19, PX_PIXEL_UNPACKED, 0), -401);
    EXPECT_PX_CODE(d->PixelGet(10, 0, buffer, 1), -401);
    EXPECT_PX_CODE(d->AreaSizeGet(0, 0, 9, 0, 7, 0), -401);
    // Ten pixels take (10 + 7) >> 3 = 2 bytes, and 8 once padded.
    EXPECT_EQ(d->AreaSizeGet(0, 0, 9, 0, PX_PIXEL_PACKED, 0), 2);
    EXPECT_EQ(d->AreaSizeGet(0, 0, 9, 0, PX_PIXEL_PACKED, 1), 8);
    // Hostile sizes: refused with an error, never a crash or a wrapped allocation.
    for (auto [w, h] : {std::pair<int64_t, int64_t>{10, int64_t{1} << 62}, {int64_t{1} << 61, 10}, {10, -1}}) {
        // Constructing with such a size is accepted; it is RasterAlloc that refuses. With 8-byte
        // pointers, 2^62 rows would need 2^65 bytes, which wraps to 0 in 64 bits.
        PXDIBRunEnds hostile(w, h, PXColorSpace(PX_CS_INDEXED));
        EXPECT_PX_CODE(hostile.RasterAlloc(), -401) << w << "x" << h;
        // A refused allocation must leave the row table null, so the object still counts as empty
        // and can be destroyed normally.
        EXPECT_TRUE(hostile.IsEmpty());
    }
}

TEST(DIBAccessor, RunEndsWriterAndReader) {
    auto d = make(5, 2);
    std::unique_ptr<PXDIBAccessor> w(d->WriterCreate());
    // Rows may be visited in any order: row 1 is written first, then row 0 with the same writer.
    w->RowBegin(1);
    for (int32_t v : {0, 0, 1, 1, 1}) w->Accessor()->WriteValues(&v);
    w->RowEnd();
    EXPECT_EQ(row_of(*d, 1), (std::vector<int64_t>{6, 0, 2, 5, 5, 5}));
    w->RowBegin(0);
    int32_t* work = w->Accessor()->WorkBuffer();
    for (int i = 0; i < 5; ++i) work[i] = i == 3 ? 0 : 1;
    // Values placed straight in the work buffer have to be packed before RowEnd, whereas the row
    // above went through WriteValues and needed no such call.
    w->Accessor()->PackRow();
    w->RowEnd();
    EXPECT_EQ(row_of(*d, 0), (std::vector<int64_t>{6, 3, 4, 5, 5, 5}));

    std::unique_ptr<PXDIBAccessor> r(d->ReaderCreate());
    r->RowBegin(1);
    std::vector<int32_t> read;
    for (int i = 0; i < 5; ++i) read.push_back(r->Accessor()->ReadNext()[0]);
    EXPECT_EQ(read, (std::vector<int32_t>{0, 0, 1, 1, 1}));
    int32_t code = 0;
    try {
        // Ending a row means flushing it, which a reader refuses with its own code, -1005, rather
        // than -401.
        r->RowEnd();
    } catch (const PXException& e) {
        code = e.code_get();
        EXPECT_STREQ(e.description_get(), "Flush not permited for read-only accessor.");
    }
    EXPECT_EQ(code, -1005);
    EXPECT_PX_CODE(r->RowBegin(2), -401);
}

}  // namespace
