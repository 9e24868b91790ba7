#pragma once
// Handler 0x56FF0001: a small XML document in a compact binary form, kept as a flat list of
// entries, each the element path below the root down to a value and the value. Element templates
// keep their property values in one under the root name "Ustn_ElementParams".
//
// The stream: 00 00 01 01, the root name in UTF-16LE with a zero unit, u32 1, u32 0, 18 fixed
// bytes, the string table (a compact count, then per string FA, a compact length and its UTF-8
// bytes), the root element in token form, the element tokens of the entries and a closing 04.
// Compact counts: 0-239 one byte; 240-255 F1 and the byte; larger F2 and 16 bits, which read back
// signed, so lengths and indices above 32767 do not survive a write: the writer refuses them
// (5), as it refuses a colour index that does not fit its byte. A record that does not decode
// whole is kept as read and written back unchanged; so is a record whose entries nobody changed.

#include <vector>

#include "cadkit/array.h"
#include "cadkit/ge_basic.h"
#include "../elements/xattributes.h"

namespace dgn::binxml {
// The presence bits of a value.
enum : OdUInt32 {
    kBool = 0x0001,
    kByte = 0x0002,
    kShort = 0x0004,
    kDouble = 0x0008,
    kString = 0x0010,
    kRgb = 0x0020,
    kColorIndex = 0x0040,
    kColorFlags = 0x0080,
    kBookName = 0x0100,
    kBookWord1 = 0x0200,
    kBookWord2 = 0x0400,
    kPoint = 0x0800,
    kExtraBytes = 0x1000,
};
// Paths deeper than this stop the reading (the record is then kept as read).
constexpr std::size_t kMaxDepth = 64;
// The largest count that reads back as written.
constexpr OdUInt32 kMaxCount = 0x7FFF;
void writeCompactCount(OdBinaryData& out, OdUInt32 n);
}  // namespace dgn::binxml

class OdDgBECXMLVariant {
public:
    virtual ~OdDgBECXMLVariant() = default;
    OdUInt32 flags = 0;
    bool boolValue = false;
    OdUInt8 byteValue = 0;
    OdInt16 shortValue = 0;
    double doubleValue = 0.0;
    OdString stringValue;
    OdUInt32 stringIndex = 0;
    OdUInt32 rgb = 0;  // red in bits 0-7, green 8-15, blue 16-23
    OdUInt32 colorIndex = 0;
    OdUInt8 colorFlags = 0;
    OdString bookName;
    OdUInt32 bookWord1 = 0;
    OdUInt32 bookWord2 = 0;
    OdGePoint3d point{0, 0, 0};
    OdBinaryData extraBytes;
};

struct OdDgBinXMLPathValue {
    std::vector<OdString> path;
    std::vector<OdUInt32> pathIndices;
    OdDgBECXMLVariant value;
};

class OdDgBinXMLXAttribute : public OdDgXAttribute {
public:
    ODDG_RX_FAMILY(OdDgBinXMLXAttribute, COUNTED)
    OdDgBinXMLXAttribute() { handlerId_ = 0x56FF0001u; }

    OdString getRootName() const { return root_; }
    void setRootName(const OdString& name);
    OdUInt32 getValueCount() const { return static_cast<OdUInt32>(entries_.size()); }
    // Nothing happens out of range.
    void getValue(OdUInt32 index, OdDgBinXMLPathValue& out) const;
    void setValue(OdUInt32 index, const OdDgBinXMLPathValue& entry);
    void appendValue(const OdDgBinXMLPathValue& entry);
    void removeValue(OdUInt32 index);

    // Entries read are appended. False (and the bytes kept as read) for a stream that does not
    // decode whole.
    void readData(const OdBinaryData& data) override;
    // The stream of the entries; 5 (OdError) for a count, string or colour index that does not
    // fit its field.
    void writeData(OdBinaryData& data) const override;
    void setData(const OdBinaryData& data) override { readData(data); }
    OdBinaryData getData() const override;
    // Whether the last read decoded its stream whole.
    bool decoded() const { return decoded_; }
    // The stream written from the entries, whatever was read.
    OdBinaryData encode() const;

private:
    OdString root_;
    std::vector<OdDgBinXMLPathValue> entries_;
    bool decoded_ = true;
    bool keptAsRead_ = false;
    OdBinaryData asRead_;
};
typedef OdSmartPtr<OdDgBinXMLXAttribute> OdDgBinXMLXAttributePtr;
