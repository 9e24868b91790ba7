#pragma once
// The typed linkage classes beyond the element base's string, thickness and B-rep linkages.
// Those with a fixed layout read and write their fields: the byte, double and bit-mask arrays,
// the text white space codes, the boundary clip, the note signature, the DMRS and DB row
// references. The others are chosen by their creators (by primary id and the selector words of
// their data) and keep the header word and data they were read with until their families give
// them fields; written back, they give the same bytes.

#include "cadkit/array.h"
#include "cadkit/ge_basic.h"
#include "../elements/linkages.h"

namespace dgn::linkageids {
constexpr OdUInt16 kDmrs = 0;
constexpr OdUInt16 kFill = 65;                // 0x0041
constexpr OdUInt16 kNote = 22062;             // 0x562E
constexpr OdUInt16 kDependency = 22224;       // 0x56D0
constexpr OdUInt16 kTextWhiteSpace = 22227;   // 0x56D3, kind byte 6; any other kind: bit mask
constexpr OdUInt16 kDoubleArray = 22229;      // 0x56D5
constexpr OdUInt16 kSeedPoints = 22234;       // 0x56DA
constexpr OdUInt16 kBoundaryClip = 22236;     // 0x56DC
constexpr OdUInt16 kFilterMember = 22237;     // 0x56DD
constexpr OdUInt16 kDimension = 22238;        // 0x56DE
constexpr OdUInt16 kSheetModel = 22253;       // 0x56ED
constexpr OdUInt16 kSheetAnnotation = 22254;  // 0x56EE
constexpr OdUInt16 kReferencePath = 22257;    // 0x56F1
constexpr OdUInt16 kSheetExtension = 22273;   // 0x5701
constexpr OdUInt16 kByteArray = 22353;        // 0x5751
constexpr OdUInt16 kTextIndentation = 22544;  // 0x5810
constexpr OdUInt16 kMaterial = 20314;         // 0x4F5A
constexpr OdUInt16 kLineStyleMod = 31225;     // 0x79F9
constexpr OdUInt16 kOle = 45086;              // 0xB01E
// The DB linkage's primary id by database type 0 to 9.
constexpr OdUInt16 kDatabase[10] = {3969, 32, 14664, 14967, 24162, 22528, 24721, 29179, 20312, 6513};
}  // namespace dgn::linkageids

namespace dgn {
// The database type of a DB linkage's primary id, or -1.
int databaseTypeOf(OdUInt16 primaryId);

// A linkage class with a primary id of its own: a header handed over gives only bits 13 and 15.
class OwnIdLinkage : public OdDgAttributeLinkage {
public:
    void setHeader(const OdDgAttributeLinkageHeader& header) override;

protected:
    explicit OwnIdLinkage(OdUInt16 primaryId) { header_.setPrimaryId(primaryId); }
};
}  // namespace dgn

// Primary id 22353: two 16-bit numbers and a byte array. Its header may carry another primary
// id (it takes the id of a header handed over); its own id stays 22353.
class OdDgByteArrayLinkage : public OdDgAttributeLinkage {
public:
    ODDG_RX_FAMILY(OdDgByteArrayLinkage, COUNTED)
    OdDgByteArrayLinkage() { header_.setPrimaryId(dgn::linkageids::kByteArray); }
    OdUInt16 getPrimaryId() const override { return dgn::linkageids::kByteArray; }
    virtual OdUInt16 getLeadingNumber() const { return leading_; }
    virtual void setLeadingNumber(OdUInt16 v) { leading_ = v; }
    virtual OdBinaryData getBytes() const { return bytes_; }
    virtual void setBytes(const OdBinaryData& bytes) { bytes_ = bytes; }
    OdUInt16 secondNumber() const { return second_; }
    // Leading number, second number, the count n and n bytes.
    OdBinaryData getData() const override;
    // False (nothing taken) for a block too short for its count.
    bool readLinkage(const OdUInt8* block, OdUInt32 length);

private:
    OdUInt16 leading_ = 0;
    OdUInt16 second_ = 0;
    OdBinaryData bytes_;
};
typedef OdSmartPtr<OdDgByteArrayLinkage> OdDgByteArrayLinkagePtr;

// Primary id 22229: a 32-bit number and doubles.
class OdDgDoubleArrayLinkage : public dgn::OwnIdLinkage {
public:
    ODDG_RX_FAMILY(OdDgDoubleArrayLinkage, COUNTED)
    OdDgDoubleArrayLinkage() : OwnIdLinkage(dgn::linkageids::kDoubleArray) {}
    virtual bool readLinkage(const OdUInt8* block, OdUInt32 length);
    virtual OdUInt32 getNumber() const { return number_; }
    virtual void setNumber(OdUInt32 v) { number_ = v; }
    virtual OdUInt32 getValueCount() const { return static_cast<OdUInt32>(values_.size()); }
    // 0.0 at or past the count; the setter and the remover ignore such an index.
    virtual double getValue(OdUInt32 index) const;
    virtual void setValue(OdUInt32 index, double value);
    virtual void addValue(double value) { values_.append(value); }
    virtual void removeValue(OdUInt32 index);
    // The number, the count, the values and a 32-bit 0.
    OdBinaryData getData() const override;

private:
    OdUInt32 number_ = 0;
    OdArray<double> values_;
};
typedef OdSmartPtr<OdDgDoubleArrayLinkage> OdDgDoubleArrayLinkagePtr;

// Primary id 22227 with a kind whose low byte is not 6: a kind, a number and mask bytes, stored
// as a count of 16-bit words and the bytes padded to a multiple of 8.
class OdDgBitMaskLinkage : public dgn::OwnIdLinkage {
public:
    ODDG_RX_FAMILY(OdDgBitMaskLinkage, COUNTED)
    OdDgBitMaskLinkage() : OwnIdLinkage(dgn::linkageids::kTextWhiteSpace) {}
    virtual bool readLinkage(const OdUInt8* block, OdUInt32 length);
    virtual OdUInt32 getMaskKind() const { return kind_; }
    virtual void setMaskKind(OdUInt32 v) { kind_ = v; }
    virtual OdUInt32 getMaskNumber() const { return number_; }
    virtual void setMaskNumber(OdUInt32 v) { number_ = v; }
    virtual OdBinaryData getMaskBytes() const { return bytes_; }
    virtual void setMaskBytes(const OdBinaryData& bytes) { bytes_ = bytes; }
    OdBinaryData getData() const override;

private:
    OdUInt32 kind_ = 0;
    OdUInt32 number_ = 0;
    OdBinaryData bytes_;
};
typedef OdSmartPtr<OdDgBitMaskLinkage> OdDgBitMaskLinkagePtr;

// Primary id 22227 with kind 6: the white space codes of a text (0 tab, 1 paragraph, 2 line
// break, 3 kept without meaning), two bits each.
class OdDgTextWhiteSpaceLinkage : public dgn::OwnIdLinkage {
public:
    ODDG_RX_FAMILY(OdDgTextWhiteSpaceLinkage, COUNTED)
    OdDgTextWhiteSpaceLinkage() : OwnIdLinkage(dgn::linkageids::kTextWhiteSpace) {}
    virtual bool readLinkage(const OdUInt8* block, OdUInt32 length);
    virtual OdUInt32 getCodeCount() const { return static_cast<OdUInt32>(codes_.size()); }
    virtual OdUInt32 getCode(OdUInt32 index) const { return index < getCodeCount() ? codes_[index] : 0; }
    virtual void setCode(OdUInt32 code, OdUInt32 index) {
        if (index < getCodeCount()) codes_[index] = code;
    }
    virtual void removeCode(OdUInt32 index) {
        if (index < getCodeCount()) codes_.removeAt(static_cast<int>(index));
    }
    virtual void addCode(OdUInt32 code) { codes_.append(code); }
    // "\t" for a tab, "\n" for a line break, "\p" for a paragraph break, nothing for code 3.
    virtual OdString getCodesText() const;
    OdBinaryData getData() const override;

private:
    OdArray<OdUInt32> codes_;
};
typedef OdSmartPtr<OdDgTextWhiteSpaceLinkage> OdDgTextWhiteSpaceLinkagePtr;

// Primary id 22236: the clip boundary of a cell: a plane (rotation row by row and origin), two
// limit distances, a clip word and a closed polygon in the plane.
class OdDgBoundaryClipLinkage : public dgn::OwnIdLinkage {
public:
    ODDG_RX_FAMILY(OdDgBoundaryClipLinkage, COUNTED)
    OdDgBoundaryClipLinkage();
    virtual bool readLinkage(const OdUInt8* block, OdUInt32 length);
    virtual OdGeMatrix3d getRotation() const;
    virtual void setRotation(const OdGeMatrix3d& rotation);
    virtual OdGePoint3d getOrigin() const { return origin_; }
    virtual void setOrigin(const OdGePoint3d& origin) { origin_ = origin; }
    virtual OdUInt32 getPointCount() const { return static_cast<OdUInt32>(points_.size()); }
    // (0, 0) at or past the count; the setter and the remover ignore such an index.
    virtual OdGePoint2d getPoint(OdUInt32 index) const;
    virtual void setPoint(const OdGePoint2d& point, OdUInt32 index);
    virtual void removePoint(OdUInt32 index);
    virtual void addPoint(const OdGePoint2d& point) { points_.append(point); }
    double firstLimit() const { return limits_[0]; }
    double secondLimit() const { return limits_[1]; }
    OdUInt32 clipWord() const { return clipWord_; }
    OdBinaryData getData() const override;

private:
    double rotation_[9];
    OdGePoint3d origin_;
    double limits_[2] = {1e300, 1e300};
    OdUInt32 clipWord_ = 0;
    OdArray<OdGePoint2d> points_;
};
typedef OdSmartPtr<OdDgBoundaryClipLinkage> OdDgBoundaryClipLinkagePtr;

// Primary id 22062: the signature a note's text carries: kind 4, "Note" and five words, 32 bytes.
class OdDgNoteLinkage : public dgn::OwnIdLinkage {
public:
    ODDG_RX_FAMILY(OdDgNoteLinkage, COUNTED)
    OdDgNoteLinkage() : OwnIdLinkage(dgn::linkageids::kNote) {}
    virtual bool readLinkage(const OdBinaryData& record) { return readNoteRecord(record.getPtr(), record.size()); }
    // Takes a record of exactly 32 bytes with kind 4 and the signature "Note"; anything else
    // leaves the fields as they were and answers false.
    virtual bool readNoteRecord(const OdUInt8* bytes, OdUInt32 size);
    OdUInt32 noteKind() const { return kind_; }
    OdBinaryData getData() const override;

private:
    OdUInt32 kind_ = 4;
    OdUInt8 signature_[4] = {'N', 'o', 't', 'e'};
    OdUInt32 words_[5] = {0, 0x0020F1A8, 0x501EDA79, 0x001EEC30, 0};
};
typedef OdSmartPtr<OdDgNoteLinkage> OdDgNoteLinkagePtr;

// Primary id 0, the record that is no user data: a 16-bit flag word, then table number, row key
// (24 bits) and row type in 8 bytes. Every flag bit is kept through a read and a write.
class OdDgDMRSLinkage : public OdDgAttributeLinkage {
public:
    ODDG_RX_FAMILY(OdDgDMRSLinkage, COUNTED)
    OdUInt16 getPrimaryId() const override { return dgn::linkageids::kDmrs; }
    // The header as held, without a size.
    OdDgAttributeLinkageHeader getHeader(bool withSize = false) const override;
    // Takes the other header's flag word (its lower 16 bits) with bit 12 clear.
    void setHeader(const OdDgAttributeLinkageHeader& header) override;
    virtual OdUInt16 getTableNumber() const { return table_; }
    virtual void setTableNumber(OdUInt16 v) { table_ = v; }
    virtual OdUInt32 getRowKey() const { return rowKey_; }
    // OdError 5 above 0xFFFFFF.
    virtual void setRowKey(OdUInt32 v);
    virtual OdUInt8 getRowType() const { return rowType_; }
    virtual void setRowType(OdUInt8 v) { rowType_ = v; }
    // Table number, row key bits 0 to 15, bits 16 to 23, row type: 6 bytes behind the flag word.
    OdBinaryData getData() const override;

private:
    OdUInt16 table_ = 0;
    OdUInt32 rowKey_ = 0;
    OdUInt8 rowType_ = 0;
};
typedef OdSmartPtr<OdDgDMRSLinkage> OdDgDMRSLinkagePtr;

// Ten primary ids, one per database type: the marker 0x0F81, a table number, a row key and an
// extra word, 16 bytes.
class OdDgDBLinkage : public dgn::OwnIdLinkage {
public:
    ODDG_RX_FAMILY(OdDgDBLinkage, COUNTED)
    OdDgDBLinkage() : OwnIdLinkage(dgn::linkageids::kDatabase[0]) {}
    // The primary id of the database type; OdError 25 for a type outside 0 to 9.
    OdUInt16 getPrimaryId() const override;
    OdDgAttributeLinkageHeader getHeader(bool withSize = false) const override;
    virtual OdUInt32 getDatabaseType() const { return type_; }
    virtual OdUInt16 getTableNumber() const { return table_; }
    virtual void setTableNumber(OdUInt16 v) { table_ = v; }
    virtual OdUInt32 getRowKey() const { return rowKey_; }
    // OdError 5 above 0x7FFFFFFF.
    virtual void setRowKey(OdUInt32 v);
    OdUInt32 extraWord() const { return extra_; }
    OdBinaryData getData() const override;
    // Made with its database type (OdDgDBLinkage::createObject gives type 0).
    static OdSmartPtr<OdDgDBLinkage> createWithType(OdUInt32 databaseType);
    // False (the record stays a proxy) without the marker or with a row key above 0x7FFFFFFF.
    bool readLinkage(const OdUInt8* block, OdUInt32 length);

private:
    OdUInt32 type_ = 0;
    OdUInt16 table_ = 0;
    OdUInt32 rowKey_ = 0;
    OdUInt32 extra_ = 0;
};
typedef OdSmartPtr<OdDgDBLinkage> OdDgDBLinkagePtr;

// Primary id 20314: a material by name. The stored record: the name's length in characters, 30
// name bytes (zero-filled), a second number, the material number and two tags. A record read
// from a file is written back as it was read until a setter changes a field, so that a shorter
// record of an older writer, or bytes past the name's end, survive a rewrite.
class OdDgMaterialLinkage : public OdDgAttributeLinkage {
public:
    ODDG_RX_FAMILY(OdDgMaterialLinkage, COUNTED)
    OdDgMaterialLinkage() { header_.setPrimaryId(dgn::linkageids::kMaterial); }
    virtual OdString getMaterialName() const { return name_; }
    // Keeps the first 29 characters.
    virtual void setMaterialName(const OdString& name);
    virtual OdUInt16 getMaterialNumber() const { return number_; }
    virtual void setMaterialNumber(OdUInt16 v);
    OdBinaryData getData() const override;
    // The fields a short record lacks keep their defaults; false (a proxy) for a record without
    // the name's length and bytes.
    bool readLinkage(const OdUInt8* block, OdUInt32 length);

    static constexpr OdUInt32 kFirstTag = 0x4F5A1017u;
    static constexpr OdUInt32 kSecondTag = 0x0020EBA0u;

private:
    OdString name_;
    OdUInt16 number_ = 0;
    OdUInt16 secondNumber_ = 0;
    OdUInt32 firstTag_ = kFirstTag;
    OdUInt32 secondTag_ = kSecondTag;
    bool asRead_ = false;  // data_ holds the record as read, unchanged since
};
typedef OdSmartPtr<OdDgMaterialLinkage> OdDgMaterialLinkagePtr;

// Primary id 45086: the settings of an OLE frame: six words (3 to 6 with accessors), the flags
// (bits 0, 1, 2, 5, 6 and 7 with accessors) and ten reserved words. Each field is read only when
// the stored record (header word included) reaches its end; the others keep their defaults.
class OdDgOleLinkage : public dgn::OwnIdLinkage {
public:
    ODDG_RX_FAMILY(OdDgOleLinkage, COUNTED)
    OdDgOleLinkage() : OwnIdLinkage(dgn::linkageids::kOle) {}
    // Always true: a record too short for a field keeps that field's default.
    virtual bool readLinkage(const OdUInt8* block, OdUInt32 length);
    virtual OdUInt32 getWord3() const { return words_[2]; }
    virtual void setWord3(OdUInt32 v) { set(words_[2], v); }
    virtual OdUInt32 getWord6() const { return words_[5]; }
    virtual void setWord6(OdUInt32 v) { set(words_[5], v); }
    virtual OdUInt32 getWord4() const { return words_[3]; }
    virtual void setWord4(OdUInt32 v) { set(words_[3], v); }
    virtual OdUInt32 getWord5() const { return words_[4]; }
    virtual void setWord5(OdUInt32 v) { set(words_[4], v); }
    // Bits 0, 1, 2, 5, 6 and 7 of the flags.
    virtual bool getFlag(int bit) const { return (flags_ >> bit) & 1u; }
    virtual void setFlag(int bit, bool on) { set(flags_, on ? flags_ | (1u << bit) : flags_ & ~(1u << bit)); }
    // The six words, the flags and the reserved words: 68 bytes; a record read from a file is
    // written back as it was read until a setter changes a field, so that a shorter record of an
    // older writer survives a rewrite.
    OdBinaryData getData() const override;

private:
    void set(OdUInt32& field, OdUInt32 v) {
        if (field != v) asRead_ = false;
        field = v;
    }
    bool asRead_ = false;
    OdUInt32 words_[6] = {2, 0, 1, 1, 1, 3};
    OdUInt32 flags_ = 2;
    OdUInt32 reserved_[10] = {};
};
typedef OdSmartPtr<OdDgOleLinkage> OdDgOleLinkagePtr;

// The classes whose creators choose them but whose fields come with their families: each keeps
// the header word and data it was read with (OdDgAttributeLinkage::setRaw); a new one starts with
// its primary id and no data.
// X(class, parent, kind, primary id)
#define DGN_RAW_KEPT_LINKAGES(X)                                             \
    X(OdDgSheetModelLinkage, OdDgAttributeLinkage, COUNTED, 22253)           \
    X(OdDgSheetAnnotationScaleLinkage, OdDgAttributeLinkage, COUNTED, 22254) \
    X(OdDgSheetModelExtensionLinkage, OdDgAttributeLinkage, COUNTED, 22273)  \
    X(OdDgTextIndentationLinkage, OdDgAttributeLinkage, COUNTED, 22544)

#define DGN_DECLARE_RAW_KEPT(N, P, K, ID)                        \
    class N : public P {                                         \
    public:                                                      \
        ODDG_RX_FAMILY(N, K)                                     \
        N() { header_.setPrimaryId(static_cast<OdUInt16>(ID)); } \
    };                                                           \
    typedef OdSmartPtr<N> N##Ptr;
DGN_RAW_KEPT_LINKAGES(DGN_DECLARE_RAW_KEPT)
#undef DGN_DECLARE_RAW_KEPT

// The families with fields of their own.
#include "dependency_linkages.h"
#include "dimension_linkages.h"
#include "filter_member_linkage.h"
#include "fill_pattern_linkages.h"
#include "point_style_linkages.h"
