#pragma once
// The embedded B-rep attribute a B-rep linkage is built on: a kind word, a type word, a 64-bit
// value and the linkage header under primary id 21038.

#include "../file/filer.h"

class CDGAttribEmbeddedBRep {
public:
    static constexpr OdUInt16 kPrimaryId = 21038;

    CDGAttribEmbeddedBRep() { linkageHeader.setPrimaryId(kPrimaryId); }
    virtual ~CDGAttribEmbeddedBRep() = default;

    // Type word 0 or 1: 0; 2: 1; any other: 0x7FFFFFFF.
    virtual OdInt32 getTypeCode() const {
        if (type == 0 || type == 1) return 0;
        return type == 2 ? 1 : 0x7FFFFFFF;
    }

    OdUInt16 kind = 4;
    OdUInt16 type = 0;
    OdUInt64 value = 0;
    OdDgAttributeLinkageHeader linkageHeader;
};
