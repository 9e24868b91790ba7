#pragma once
// Primary id 22237: one member of a level filter, a 32-bit member number, a 16-bit member type
// and two texts (a name and an expression). The stored data: the number, the type's low 16 bits,
// a 16-bit 0, the two texts' byte lengths L1 and L2 and their sum (u32 each), the texts' UTF-8
// bytes without terminators, then zero bytes up to a multiple of 8 of L1 + L2.

#include "cadkit/array.h"
#include "../elements/linkages.h"

class OdDgFilterMemberLinkage : public OdDgAttributeLinkage {
public:
    ODDG_RX_FAMILY(OdDgFilterMemberLinkage, COUNTED)
    OdDgFilterMemberLinkage();
    OdUInt16 getPrimaryId() const override { return 22237; }
    // Only bits 13 and 15 of a header handed over are taken.
    void setHeader(const OdDgAttributeLinkageHeader& header) override;

    virtual OdUInt32 getMemberNumber() const { return number_; }
    virtual void setMemberNumber(OdUInt32 v) { number_ = v; }
    // The stored type is 16 bits wide and reads back sign-extended.
    virtual OdInt32 getMemberType() const { return type_; }
    virtual void setMemberType(OdInt32 v) { type_ = static_cast<OdInt16>(v & 0xFFFF); }
    virtual OdString getFirstText() const { return first_; }
    virtual void setFirstText(const OdString& text) { first_ = text; }
    virtual OdString getSecondText() const { return second_; }
    virtual void setSecondText(const OdString& text) { second_ = text; }

    OdBinaryData getData() const override;
    // The whole record, header word first: 5 (OdError) for 4 bytes or less and for texts whose
    // lengths run past the record; nothing changes then.
    void setData(const OdUInt8* block, OdUInt32 length);
    // The creator's step: false (the record stays a proxy) where setData throws.
    bool readLinkage(const OdUInt8* block, OdUInt32 length);

private:
    OdUInt32 number_ = 0;
    OdInt16 type_ = 0;
    OdString first_, second_;
};
typedef OdSmartPtr<OdDgFilterMemberLinkage> OdDgFilterMemberLinkagePtr;
