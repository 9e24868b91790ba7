#pragma once
// Stored linkage records packed by hand, and the road an element gives them: the object it hands
// out for a record, and the bytes it stores when an object is added back.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "elements/element_general.h"
#include "elements/linkage_bytes_test.h"
#include "platform/common/byte_order.h"
#include "module/classes.h"

namespace dgn::testing {

inline constexpr OdUInt32 kBit13 = 0x2000;

// A user-data linkage: the header word in the word form for the data rounded up to 8 bytes, the
// data, zero padding.
inline Bytes linkage(OdUInt16 id, const Bytes& data, OdUInt32 extraFlags = 0) {
    const OdUInt32 size = (4 + static_cast<OdUInt32>(data.size()) + 7) / 8 * 8;
    Bytes b;
    put(b, ((size - 2) / 2) | 0x1000u | extraFlags | (OdUInt32{id} << 16), 4);
    b = b + data;
    b.resize(size, 0);
    return b;
}
inline Bytes le(OdUInt64 v, int n) {
    Bytes b;
    put(b, v, n);
    return b;
}
inline Bytes real(double v) {
    OdUInt64 bits;
    std::memcpy(&bits, &v, 8);
    return le(bits, 8);
}

inline OdDgElementPtr newElement() { return OdDgElementPtr(OdDgLine2d::createObject()); }

// The one object an element gives for a stored record.
inline OdDgAttributeLinkagePtr objectFor(const Bytes& record) {
    OdDgElementPtr element = newElement();
    dgn::generalImpl(element)->linkageMap().insertRaw(record.data(), static_cast<OdUInt32>(record.size()));
    OdDgAttributeLinkagePtrArray list;
    element->getLinkages(list);
    EXPECT_EQ(list.size(), 1);
    return list.isEmpty() ? OdDgAttributeLinkagePtr() : list[0];
}

// What an element stores when the object is added back under its own primary id.
inline Bytes writtenBack(const OdDgAttributeLinkage* object) {
    OdDgElementPtr element = newElement();
    element->addLinkage(object->getPrimaryId(), const_cast<OdDgAttributeLinkage*>(object));
    return bytesOf(dgn::generalImpl(element)->linkageMap().entries().at(0).bytes);
}

inline std::string className(const OdRxObject* o) { return o && o->isA() ? o->isA()->name().toUtf8() : "(none)"; }

// Read and written back: the same bytes, but for bit 13 of the header word, which writing sets.
inline void expectSameBack(const Bytes& record, const OdDgAttributeLinkage* object) {
    Bytes back = writtenBack(object);
    ASSERT_EQ(back.size(), record.size());
    EXPECT_EQ(load_le32(back.data()) & ~kBit13, load_le32(record.data()) & ~kBit13);
    EXPECT_NE(load_le32(back.data()) & kBit13, 0u);
    EXPECT_EQ(Bytes(back.begin() + 4, back.end()), Bytes(record.begin() + 4, record.end()));
}

}  // namespace dgn::testing
