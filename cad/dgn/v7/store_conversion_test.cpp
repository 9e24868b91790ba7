// V7 DgnStore records read from built designs convert to V8 store components with every word in
// place, the data kept and the bytes after it dropped; a record cut short converts what it holds.

#include <gtest/gtest.h>

#include "cells/stores.h"
#include "elements/element_record.h"
#include "testing/dgn_test_host.h"
#include "v7/read_loop.h"
#include "v7/store_conversion.h"
#include "v7/testing/v7_builder.h"

using namespace dgn7::testing;

namespace {

auto* const kEnv =
    static_cast<dgn::testing::DgnEnvironment*>(::testing::AddGlobalTestEnvironment(new dgn::testing::DgnEnvironment));

Bytes storeElement(OdUInt32 shortForm, OdUInt32 dataSize, std::size_t following) {
    Display d;
    d.type = 38;
    Bytes body(4, 0);
    for (OdUInt32 v : {dataSize, 0x11u, 0x22u, shortForm}) putNativeLong(body, OdInt32(v));
    if (shortForm == 0)
        for (OdUInt32 v : {0x55u, 0x66u, 0x77u}) putNativeLong(body, OdInt32(v));
    for (std::size_t i = 0; i < following; ++i) body.push_back(OdUInt8(0xA0 + i));
    d.body = body;
    return displayElement(d);
}

TEST(V7StoreConversion, EveryWordInPlaceExtraDataDropped) {
    struct Case {
        OdUInt32 shortForm, dataSize;
        std::size_t following, data;
    } cases[] = {
        {1, 10, 14, 10},         // four extra bytes after the data
        {0, 6, 6, 6},            // the long form with its three words
        {1, 0xFFFF0000u, 8, 8},  // a size past the element: the bytes it holds
        {1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dataSize);
        Bytes file = settingsElement({});
        putBytes(file, storeElement(c.shortForm, c.dataSize, c.following));
        putBytes(file, endOfDesign());
        CIsffRecordsList list;
        CIsffInStream in(file.data(), file.size());
        readRecords(in, -1, list, -1);
        ASSERT_EQ(list.count(), 2);
        auto* record = dynamic_cast<CIsffDgnStoreComponent*>(list.at(1));
        ASSERT_NE(record, nullptr);
        OdDgElementPtr element = convertDgnStoreComponent(*record);
        ASSERT_EQ(element->getElementType(), 38u);
        const auto& store = *dynamic_cast<EDgnStoreComponent*>(element->impl());
        EXPECT_EQ(store.sizeOrCount, c.dataSize);
        EXPECT_EQ(store.chunkIndex, c.shortForm);
        EXPECT_EQ(store.storeSignature, 0x11u);
        EXPECT_EQ(store.applicationWord, 0x22u);
        EXPECT_EQ(store.ownSize, c.shortForm ? 0u : 0x55u);
        EXPECT_EQ(store.dataSize, c.shortForm ? 0u : 0x66u);
        EXPECT_EQ(store.checksum, c.shortForm ? 0u : 0x77u);
        ASSERT_EQ(store.data.size(), c.data);
        for (std::size_t i = 0; i < c.data; ++i) EXPECT_EQ(store.data[i], OdUInt8(0xA0 + i));
        EXPECT_EQ(store.trailingBytes.size(), c.data % 2);
        // The V8 record it makes reads back as written.
        const OdBinaryData v8 = dgn::writeElementRecord(element);
        OdDgElementPtr again = OdDgElement::cast(element->isA()->create().get());
        dgn::readElementRecord(again, v8.getPtr(), v8.size());
        EXPECT_EQ(dgn::firstDifference(dgn::writeElementRecord(again), v8), -1);
    }
}

}  // namespace
