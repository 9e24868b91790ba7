#pragma once
// X-attributes whose data is one XML text, and the text field X-attribute that keeps its bytes.
//
// The XML envelope: a format word (2 plain UTF-16LE text, 3 a zlib stream of the UTF-16LE text
// and one zero code unit), a length word (format 2 the text's bytes, format 3 the inflated
// length) and the text or the stream. Written always as format 3.

#include "cadkit/array.h"
#include "../elements/xattributes.h"

namespace dgn {
// What one envelope read found.
struct XmlEnvelope {
    OdString text;
    // False when the data did not decode (too short, a stream that does not inflate within its
    // stored length or 64 MiB): the text is then empty.
    bool decoded = true;
};
// Compressed text inflates to its stored length and never past this.
constexpr OdUInt32 kMaxInflatedXml = 64u * 1024 * 1024;
// The text of an envelope. A failure to decode warns (cadkit::warning) once and gives the empty
// text; a stored length of 0 is the empty text without a warning.
XmlEnvelope readXmlEnvelope(const OdUInt8* data, OdUInt32 size);
// Format 3, the inflated length 2n + 2 and the zlib stream of the text and its terminator.
OdBinaryData writeXmlEnvelope(const OdString& text);
}  // namespace dgn

class OdDgXmlXAttribute : public OdDgXAttribute {
public:
    ODDG_RX_FAMILY(OdDgXmlXAttribute, IFACE)
    virtual OdString getXmlString() const { return text_; }
    virtual bool setXmlString(const OdString& text);
    // The envelope read into the text. Data that does not decode is kept as it came and written
    // back unchanged until a new text is set, so a damaged record loses nothing.
    void readData(const OdBinaryData& data) override;
    void writeData(OdBinaryData& data) const override;
    // The raw accessors of the base read and write the envelope too.
    void setData(const OdBinaryData& data) override { readData(data); }
    OdBinaryData getData() const override;
    // Whether the last read decoded its data.
    bool decoded() const { return !keptAsRead_; }

protected:
    explicit OdDgXmlXAttribute(OdUInt32 handlerId) { handlerId_ = handlerId; }
    // The text as it stands, without the checks a family adds to setXmlString.
    void storeXmlString(const OdString& text) { OdDgXmlXAttribute::setXmlString(text); }

private:
    OdString text_;
    bool keptAsRead_ = false;
    OdBinaryData asRead_;
};
typedef OdSmartPtr<OdDgXmlXAttribute> OdDgXmlXAttributePtr;

// Handler 0x57050000: the bytes of a text field, kept as they are.
class OdDgTextFieldXAttribute : public OdDgXAttribute {
public:
    ODDG_RX_FAMILY(OdDgTextFieldXAttribute, COUNTED)
    OdDgTextFieldXAttribute() { handlerId_ = 0x57050000u; }
};
typedef OdSmartPtr<OdDgTextFieldXAttribute> OdDgTextFieldXAttributePtr;

// The XML classes that differ in their handler id only (the true colour one reads its colours:
// tables/color_xattributes.h).
// X(class, handler id)
#define DGN_XML_XATTRIBUTES(X)                   \
    X(OdDgDgnLinkNodeXAttribute, 0x56F50000u)    \
    X(OdDgMaterialXAttribute, 0x57080000u)       \
    X(OdDgEnvironmentMapXAttribute, 0x58750001u) \
    X(OdDgLuxologySetupXAttribute, 0x58750000u)  \
    X(OdDgDisplayStyleXAttribute, 0x58660000u)

#define DGN_DECLARE_XML_XATTRIBUTE(N, ID) \
    class N : public OdDgXmlXAttribute {  \
    public:                               \
        ODDG_RX_FAMILY(N, COUNTED)        \
        N() : OdDgXmlXAttribute(ID) {}    \
    };                                    \
    typedef OdSmartPtr<N> N##Ptr;
DGN_XML_XATTRIBUTES(DGN_DECLARE_XML_XATTRIBUTE)
#undef DGN_DECLARE_XML_XATTRIBUTE
