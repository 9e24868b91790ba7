// The elements of V8 point symbol data: records without their first four bytes read one after
// another into a cell, hostile word counts and fragments bounded with a warning.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cells/cell_classes.h"
#include "elements/complex.h"
#include "elements/element_record.h"
#include "geometry/elements.h"
#include "symbols/symbol_elements.h"
#include "testing/dgn_test_host.h"

namespace {

dgn::testing::DgnEnvironment* const gEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

// A 2D line's record without its first four bytes, as symbol data holds it.
std::vector<OdUInt8> lineData(double x) {
    OdDgLine2dPtr line = OdDgLine2d::createObject();
    dgn::generalImpl(line)->header().createDisplayData();
    line->setStartPoint(OdGePoint2d(x, 0));
    line->setEndPoint(OdGePoint2d(x + 1, 1));
    const OdBinaryData record = dgn::writeElementRecord(line.get());
    return std::vector<OdUInt8>(record.getPtr() + 4, record.getPtr() + record.size());
}

void setWords(std::vector<OdUInt8>& data, std::size_t at, OdUInt32 words) {
    for (int i = 0; i < 4; ++i) data[at + 4 + static_cast<std::size_t>(i)] = static_cast<OdUInt8>(words >> (8 * i));
}

TEST(SymbolElements, RecordsReadIntoTheCellUntilOneCannotBe) {
    const std::vector<OdUInt8> one = lineData(0), two = lineData(5);
    // The words the writer states are the record's bytes after its first four, halved.
    ASSERT_EQ(one.size() % 2, 0u);
    const OdUInt32 words = one[4] | one[5] << 8 | one[6] << 16 | static_cast<OdUInt32>(one[7]) << 24;
    ASSERT_EQ(2 * words, one.size());
    struct Row {
        const char* name;
        std::size_t tail;      // bytes of a third record's start appended
        OdUInt32 secondWords;  // 0: as written
        bool zeroSecond;       // the second record states 0 words
        std::size_t added;
        const char* warning;  // part of the one warning, or null for none
    };
    const Row rows[] = {
        {"two whole records", 0, 0, false, 2, nullptr},
        {"a fragment after them too short for a header", 6, 0, false, 2, "too short"},
        {"the second states 0 words", 0, 0, true, 1, "0 words"},
        {"the second states more words than are left", 0, 0x7FFFFFFF, false, 1, "longer than the data"},
        {"the second states one word more than are left", 0, words + 1, false, 1, "longer than the data"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<OdUInt8> bytes = one;
        bytes.insert(bytes.end(), two.begin(), two.end());
        if (row.secondWords) setWords(bytes, one.size(), row.secondWords);
        if (row.zeroSecond) setWords(bytes, one.size(), 0);
        bytes.insert(bytes.end(), one.begin(), one.begin() + static_cast<std::ptrdiff_t>(row.tail));
        OdBinaryData data;
        for (OdUInt8 b : bytes) data.append(b);
        gEnv->host().clearWarnings();
        OdDgElementPtr cell = OdDgCellHeader2d::createObject();
        EXPECT_EQ(dgn::addV8SymbolElements(cell.get(), data), row.added);
        EXPECT_EQ(static_cast<CDGComplexGeneral*>(dgn::generalImpl(cell))->getComponentCount(true), row.added);
        const std::vector<std::string> told = gEnv->host().warningTexts();
        if (!row.warning) {
            EXPECT_TRUE(told.empty());
        } else {
            ASSERT_EQ(told.size(), 1u);
            EXPECT_NE(told[0].find(row.warning), std::string::npos) << told[0];
        }
    }
    // Nothing to read, or no cell to read into.
    OdDgElementPtr cell = OdDgCellHeader2d::createObject();
    EXPECT_EQ(dgn::addV8SymbolElements(cell.get(), OdBinaryData()), 0u);
    OdBinaryData some;
    for (OdUInt8 b : one) some.append(b);
    EXPECT_EQ(dgn::addV8SymbolElements(nullptr, some), 0u);
}

}  // namespace
