#pragma once
// Linkage objects: what a client works with while it reads or changes one linkage of an element.
// They are made from the raw bytes of the element's linkage store on request and turned back
// into bytes when added. The base keeps the header word and the data of any linkage whose class
// has no layout of its own yet; the string, thickness, B-rep and proxy linkages are built here.
// Also the text of string linkages and the factories that map primary ids and handler ids to
// classes, which the DGN module fills.

#include "cadkit/array.h"
#include "cadkit/rx_class.h"
#include "../file/filer.h"
#include "../classes/rx_family.h"

namespace dgn::linkageids {
constexpr OdUInt16 kString = 22226;     // 0x56D2
constexpr OdUInt16 kThickness = 22228;  // 0x56D4
constexpr OdUInt16 kBrep = 21038;       // 0x522E
constexpr OdUInt16 kPattern = 32040;    // 0x7D28
}  // namespace dgn::linkageids

class OdDgAttributeLinkage : public OdRxObject {
public:
    ODDG_RX_FAMILY(OdDgAttributeLinkage, IFACE)
    virtual OdUInt16 getPrimaryId() const { return header_.getPrimaryId(); }
    // The linkage block without its 4-byte header word.
    virtual OdBinaryData getData() const { return data_; }
    // The header word; with withSize, its size set to 4 + the data's length.
    virtual OdDgAttributeLinkageHeader getHeader(bool withSize = false) const;
    // Takes the other header's primary id and bits 13 and 15.
    virtual void setHeader(const OdDgAttributeLinkageHeader& header);
    // The raw form, for classes without a layout of their own: header word and the data after it.
    void setRaw(const OdUInt8* block, OdUInt32 length);

protected:
    OdDgAttributeLinkageHeader header_;
    OdBinaryData data_;
};
typedef OdSmartPtr<OdDgAttributeLinkage> OdDgAttributeLinkagePtr;
typedef OdArray<OdDgAttributeLinkagePtr> OdDgAttributeLinkagePtrArray;

// Primary id 22226: a 32-bit string id and a text.
class OdDgStringLinkage : public OdDgAttributeLinkage {
public:
    ODDG_RX_FAMILY(OdDgStringLinkage, COUNTED)
    OdDgStringLinkage() { header_.setPrimaryId(dgn::linkageids::kString); }
    virtual OdUInt32 getStringId() const { return stringId_; }
    virtual void setStringId(OdUInt32 id) { stringId_ = id; }
    virtual OdString getString() const { return text_; }
    virtual void setString(const OdString& text) { text_ = text; }
    // String id, byte count 2n + 2, the marker FF FD and the n UTF-16LE units, zero-padded to
    // the block size.
    OdBinaryData getData() const override;
    OdDgAttributeLinkageHeader getHeader(bool withSize = false) const override;

private:
    OdUInt32 stringId_ = 0;
    OdString text_;
};
typedef OdSmartPtr<OdDgStringLinkage> OdDgStringLinkagePtr;

// Primary id 22228: the extrusion thickness; data 4 zero bytes and the double.
class OdDgThicknessLinkage : public OdDgAttributeLinkage {
public:
    ODDG_RX_FAMILY(OdDgThicknessLinkage, COUNTED)
    OdDgThicknessLinkage() { header_.setPrimaryId(dgn::linkageids::kThickness); }
    virtual double getThickness() const { return thickness_; }
    virtual void setThickness(double value) { thickness_ = value; }
    OdBinaryData getData() const override;

private:
    double thickness_ = 0.0;
};
typedef OdSmartPtr<OdDgThicknessLinkage> OdDgThicknessLinkagePtr;

// Any linkage whose primary id has no class: the id it was made for, its header word and data.
class OdDgProxyLinkage : public OdDgAttributeLinkage {
public:
    ODDG_RX_FAMILY(OdDgProxyLinkage, COUNTED)
    // The header word with the primary id set to the one the proxy was made for.
    OdDgAttributeLinkageHeader getHeader(bool withSize = false) const override;
    OdUInt16 getPrimaryId() const override { return primaryId_; }
    // Replaces the data bytes (shared, not copied).
    virtual void setData(const OdBinaryData& data) { data_ = data; }
    void setMadeFor(OdUInt16 primaryId) { primaryId_ = primaryId; }

private:
    OdUInt16 primaryId_ = 0;
};
typedef OdSmartPtr<OdDgProxyLinkage> OdDgProxyLinkagePtr;

// Primary id 21038: the embedded B-rep attribute (A, B, C); a 16-byte block.
class OdDgBrepLinkage : public OdDgAttributeLinkage {
public:
    ODDG_RX_FAMILY(OdDgBrepLinkage, COUNTED)
    OdDgBrepLinkage() { header_.setPrimaryId(dgn::linkageids::kBrep); }
    virtual OdUInt16 getA() const { return a_; }
    virtual OdUInt16 getB() const { return b_; }
    virtual double getC() const { return c_; }
    virtual void setA(OdUInt16 v) { a_ = v; }
    virtual void setB(OdUInt16 v) { b_ = v; }
    virtual void setC(double v) { c_ = v; }
    // 0 when B is 0 or 1, 1 when B is 2, 0x7FFFFFFF otherwise.
    OdUInt32 kind() const { return b_ <= 1 ? 0u : b_ == 2 ? 1u : 0x7FFFFFFFu; }
    OdBinaryData getData() const override;
    OdDgAttributeLinkageHeader getHeader(bool withSize = false) const override;

private:
    OdUInt16 a_ = 4;
    OdUInt16 b_ = 0;
    double c_ = 0.0;
};
typedef OdSmartPtr<OdDgBrepLinkage> OdDgBrepLinkagePtr;

namespace dgn {

// A stored double of a linkage or X-attribute: a value whose exponent field is all zeros or all
// ones (zero, subnormal, infinite, not a number) reads as 0.0. Writers store doubles as they are.
double storedReal(const OdUInt8* p);
void storeReal(OdUInt8* p, double value);

// The text of a string linkage block (header word first): the UTF-16LE form behind FF and a byte
// above F0, else 8-bit text through code page 45. A count n that runs past the block, or a wide
// form shorter than its two lead bytes, gives the empty text.
OdString decodeStringLinkageText(const OdUInt8* block, OdUInt32 length);

OdDgStringLinkagePtr createStringLinkage(OdUInt32 stringId);
OdDgBrepLinkagePtr createBrepLinkage(OdUInt16 a, OdUInt16 b, double c);
// A proxy for `primaryId` from a whole block: header word and data when the block is longer than
// 4 bytes, else header word 0 and no data.
OdDgProxyLinkagePtr createProxyLinkage(OdUInt16 primaryId, const OdUInt8* block, OdUInt32 length);

typedef OdRxObjectPtr (*LinkageCreator)(const OdUInt8* block, OdUInt32 length);
// The creators of the linkage classes built here (string, thickness, B-rep); null for other ids.
// A creator answers null for a block too short for its class.
LinkageCreator builtinLinkageCreator(OdUInt16 primaryId);

// A linkage object for a stored block: the creator of its key, or a proxy when there is none or
// it declines. 254 (OdError) while no linkage factory exists (no DGN module).
OdDgAttributeLinkagePtr makeLinkage(OdUInt16 key, const OdUInt8* block, OdUInt32 length);

namespace detail {
// The factories of the DGN module, reached through hooks it installs while it exists, so the
// element base does not call into the runtime. A lookup answers false when there is no factory.
typedef bool (*LinkageLookup)(OdUInt16 primaryId, LinkageCreator* creator);
typedef bool (*XAttributeLookup)(OdUInt32 handlerId, OdRxClass** cls);
inline LinkageLookup& linkageLookup() {
    static LinkageLookup hook = nullptr;
    return hook;
}
inline XAttributeLookup& xAttributeLookup() {
    static XAttributeLookup hook = nullptr;
    return hook;
}
}  // namespace detail
}  // namespace dgn
