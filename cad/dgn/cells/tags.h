#pragma once
// Tags: a tag definition set (type 39) names its definitions (name, id, prompt, value type and
// default); a tag element (type 37) carries one value of its definition's type (1 text, 2 16-bit,
// 3 32-bit, 4 double, 5 bytes) and draws it as one line of text at its origin.
//
// Set record after the header, little-endian: store word, signature ('tSet', or 'dStr' for a block
// kept whole), application word, checksum, data size, first chunk size (32 bits each), then the
// block: per definition its name (8-bit, zero-ended), id (16), prompt (zero-ended), type (16),
// value size (16), flags word (16, kept), an extra text kept as read, and the default value. A set
// whose block does not parse (a type outside 1-5, a count past the bytes left, an unknown
// signature) is kept as read and written back unchanged.
//
// Tag record after the display header: 216 bytes of fields, then the value (text or bytes of its
// stated size, a number by its type) and a pad byte to a 16-bit boundary. Texts are kept as read;
// a new text that 8 bits would change is written in the 16-bit form. A record cut short, or of a
// type outside 1-5, is kept as read.

#include <string>
#include <vector>

#include "../elements/complex.h"
#include "../elements/text_node.h"

namespace dgn::tags {

constexpr OdUInt32 kSetSignature = 0x74536574;  // 'tSet'
constexpr OdUInt16 kTagSetDependency = 10007;

struct Definition {
    OdUInt16 id = 0;
    OdUInt16 type = 1;
    OdUInt16 valueSize = 0;
    OdUInt16 flags = 0;
    std::string name, prompt;  // 8-bit, as stored
    OdBinaryData extraText;    // kept as read
    OdBinaryData value;        // the default value's bytes as stored
};

// The value bytes of a text as stored: 8-bit and zero-ended when every character is below 128,
// else FF FE and 16-bit units, zero-ended.
OdBinaryData encodeText(const OdString& text);
// A value's bytes shown as text: texts decoded, numbers in decimal, bytes in hex.
OdString valueText(OdUInt16 type, const OdBinaryData& bytes);

// Set on this thread while a shared cell definition draws a tag as one of its elements: the tag
// then shows its value, and a tag flagged hidden in shared cells (tag flag 0x10) is not drawn.
bool& inSharedCellDraw();

}  // namespace dgn::tags

class CDGAttribDefSet : public CDGComplexGeneral {
public:
    CDGAttribDefSet();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;

    const dgn::tags::Definition* definitionById(OdUInt16 id) const;
    const dgn::tags::Definition* definitionByName(const std::string& name) const;
    // A new definition of type 1-5 with the next id (5 for another type or an empty name, 27 for a
    // name the set has).
    const dgn::tags::Definition& addDefinition(OdUInt16 type, const std::string& name);

    OdInt32 storeWord = 0;
    OdUInt32 signature = dgn::tags::kSetSignature;
    OdInt32 applicationWord = 3969;
    std::vector<dgn::tags::Definition> definitions;
    bool rawKept = false;
    OdBinaryData raw;  // the body as read, when it was not parsed
};

class EAttribute : public CDGElementGeneral {
public:
    EAttribute();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // Origin, offset and the text's sizes by the factor (the model's unit pass calls it).
    OdResult scaleBy(double factor) override;
    // The origin and offset move with the transform; the rotation turns with it and the text's
    // lengths take its scale along the text's own axes (a 2D tag: the larger of the scales of the
    // plane's two axes).
    OdResult transformBy(const OdGeMatrix3d& xform) override;

    // A type outside 1-5 is refused with OdError 5 before anything changes; the type it has keeps
    // its value; a new type starts empty (text: valueSize 1, numbers 0, bytes none).
    void setValueType(OdUInt16 type);
    void setTextValue(const OdString& text);
    OdString displayString(const OdDgElement* self) const;
    // The tag set this tag names (dependency 10007), or the null id.
    OdDgElementId tagSet(const OdDgElement* self) const;
    // The element the tag describes, from its dependency linkages in order (a later one wins):
    // the last element id of an element-id dependency that names no tag set, else the first
    // association point of an association dependency whose element is in the database. Null
    // without one.
    OdDgElementId associatedElement(const OdDgElement* self) const;
    // An association dependency (10000) naming the element by handle.
    void setAssociation(OdUInt64 handle);

    OdGePoint3d rangeLow, rangeHigh;
    OdInt16 headerWord = 3;
    OdUInt16 tagFlags = 0;
    OdInt32 headerLong = 0;
    OdGePoint3d origin;
    OdGeVector3d offset;
    OdUInt16 definitionId = 0;
    OdUInt16 valueType = 3;
    OdInt16 spareWord = 0;
    OdUInt16 textFlags = 0;
    double slantAngle = 0, charSpacing = 0, underlineSpacing = 0, storedWidth = 0, storedHeight = 0;
    double rotation[4] = {1, 0, 0, 0};
    OdUInt32 textFlags2 = 0;
    OdInt32 textStyleId = 0, secondFontId = 0, fontId = 0;
    OdUInt16 justification = 0;
    OdUInt8 spareByte1 = 0, spareByte2 = 0;
    OdInt32 spareLong1 = 0;
    OdUInt16 valueSize = 4;
    OdInt16 spareWord2 = 0;
    OdInt32 spareLong2 = 0;
    OdBinaryData value;  // as stored (4 zero bytes for a new tag)
    OdBinaryData tail;   // what follows the value, as read
    bool rawKept = false;
    OdBinaryData raw;
};

class OdDgTagDefinitionSet : public OdDgElement {
    ODDG_RX_FAMILY(OdDgTagDefinitionSet, ELEM)
    DGN_ELEMENT_PAIR(39, 0)
    OdString getName() const;
    void setName(const OdString& name);
    CDGAttribDefSet* tagSetImpl() const { return static_cast<CDGAttribDefSet*>(impl()); }
};
typedef OdSmartPtr<OdDgTagDefinitionSet> OdDgTagDefinitionSetPtr;

class OdDgTagElement : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgTagElement, ELEM)
    DGN_ELEMENT_PAIR(37, 0)
    // Its display string as one line of text in its own font (by number, else the host's default
    // font), at the origin shifted by its justification along its own axes (when its flag says
    // the justification counts) and then by the offset, turned by its rotation, at its height,
    // with its scripts, slant, spacing and under- and overlines, on what its text style (by
    // entry id, else the design's active settings) leaves to it; nothing while it shows an empty
    // string or, showing its name, while its model draws through a reference. A tag left on the
    // default level that describes a shared cell instance draws on the instance's level (the
    // tag keeps its own). False, drawing nothing, when no font is found.
    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    // The box of the text it draws (its glyphs' layout at the justified, offset position, turned
    // with the tag), so that a model's extents, and the page fitted to them, take it in; 35 for a
    // tag that draws nothing (an empty string, no font, hidden).
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override { return calculateExtents(extents); }
    OdUInt16 getValueType() const { return tagImpl()->valueType; }
    // 5 (OdError) for a type outside 1-5; the value stays.
    void setValueType(OdUInt16 type);
    OdString getDisplayString() const { return tagImpl()->displayString(this); }
    OdDgElementId getAssociatedElementId() const { return tagImpl()->associatedElement(this); }
    void setAssociation(const OdDgElementId& target);
    // The tag in the other dimension, in no database: a 2D tag's angle becomes the quaternion
    // about z; a 3D tag drops its z and takes the angle of its projected x axis, in (0, 2π], its
    // text sizes shrunk by the projected y axis's length. The tag itself when it has that
    // dimension already; the tag converted is left as it was.
    OdSmartPtr<OdDgTagElement> convertTo3d() const;
    OdSmartPtr<OdDgTagElement> convertTo2d() const;
    EAttribute* tagImpl() const { return static_cast<EAttribute*>(impl()); }
};
typedef OdSmartPtr<OdDgTagElement> OdDgTagElementPtr;
