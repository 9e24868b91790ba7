#pragma once
// Text nodes (type 7): a complex element whose components are the texts of one block of lines.
// The node keeps what its lines share: origin, rotation, character size, line spacing,
// justification, font and the text properties. ETextNode2D and ETextNode3D hold the record;
// OdDgTextNode2d and OdDgTextNode3d are the public classes over them.
//
// Record data after the element header, the display header and the component count
// (little-endian, 60 bytes in 2D, 92 in 3D): node number (i32), font number (u32), line length
// (u16), justification (u16), line spacing, length and height multipliers (reals), the rotation
// (2D: one angle; 3D: a quaternion w, x, y, z) and the origin (2D: x, y; 3D: x, y, z). Bytes
// after them are kept as read. The properties travel in the text attribute linkage (32980), the
// auxiliary length with them.

#include "text_element.h"

// What 2D and 3D nodes share; `threeD()` tells the record forms apart.
class ETextNodeBase : public ETextNode {
public:
    static constexpr OdUInt32 kData2d = 60;
    static constexpr OdUInt32 kData3d = 92;

    explicit ETextNodeBase(bool threeD);

    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult readLinkageData(OdDgFiler* filer) override;
    void writeLinkageData(OdDgFiler* filer) override;
    // Own fields, then every component.
    OdResult scaleBy(double factor) override;
    OdResult transformBy(const OdGeMatrix3d& xform) override;

    bool threeD() const { return threeD_; }
    OdUInt32 dataSize() const { return threeD_ ? kData3d : kData2d; }
    // Whether the record's data was shorter than its fields: then it is kept and written as read.
    bool shortData() const { return short_; }

    // The implementation's setters store without the write check and answer 5 for a value they
    // refuse (nothing changes): a negative line spacing, a length or height of 0 or less.
    double getLineSpacing() const { return lineSpacing; }
    OdResult setLineSpacing(double spacing);
    // Length and height in storage units: the stored multipliers × 0.006.
    double getLengthMultiplier() const { return lengthMultiplier * 0.006; }
    OdResult setLengthMultiplier(double length);
    double getHeightMultiplier() const { return heightMultiplier * 0.006; }
    OdResult setHeightMultiplier(double height);

    // The line spacing is a length unless AuxModeD is 3.
    bool lineSpacingIsLength() const { return properties.AuxModeD != 3; }

    OdUInt32 fontNumber = 0;
    OdUInt16 lineLength = 0;
    OdUInt16 justification = 0;
    double lineSpacing = 0.0;
    double lengthMultiplier = 0.0;
    double heightMultiplier = 0.0;
    double rotation = 0.0;             // 2D
    OdDgQuaternion quaternion;         // 3D
    OdGePoint3d origin;                // z 0 for 2D
    double convertedAngle = 0.0;       // written by the 3D→2D filer
    OdDgQuaternion convertedRotation;  // written by the 2D→3D filer
    TextPropertyBlock properties;
    CDGAttribText textAttributes;
    // Set by every property setter: a 32980 linkage that did not parse is written back as read
    // until then.
    bool propertiesChanged = false;

private:
    bool threeD_;
    bool short_ = false;
    OdBinaryData tail_;              // bytes after the fields (or the whole short data)
    bool attributesUnread_ = false;  // the 32980 linkage was there but too short to parse
};

class ETextNode2D : public ETextNodeBase {
public:
    ETextNode2D() : ETextNodeBase(false) {}
};
class ETextNode3D : public ETextNodeBase {
public:
    ETextNode3D() : ETextNodeBase(true) {}
};

namespace dgn {
// Text parameters scaled: every length times f (nothing for f ≤ 0), as a node or text scales.
void scaleTextParameters(TextPropertyBlock& block, double factor);
// x lengths by a, y lengths by b; nothing only when both are ≤ 0.
void scaleTextParametersXY(TextPropertyBlock& block, double a, double b);
// A node's axes: x along its lines, y up its height, n its normal (2D: turned by its rotation).
struct TextNodeAxes {
    OdGeVector3d x, y, n;
};
TextNodeAxes textNodeAxes(const ETextNodeBase& node);
}  // namespace dgn

class OdDgTextNode2d;
class OdDgTextNode3d;
typedef OdSmartPtr<OdDgTextNode2d> OdDgTextNode2dPtr;
typedef OdSmartPtr<OdDgTextNode3d> OdDgTextNode3dPtr;

// The public operations of both node classes (each setter runs the write check first).
#define DGN_TEXT_NODE_BOOL_DECLARE(N, W, B) \
    bool get##N() const;                    \
    void set##N(bool on);
#define DGN_TEXT_NODE_MEMBERS                                                                                         \
    DGN_TEXT_BOOL_PROPERTIES(DGN_TEXT_NODE_BOOL_DECLARE)                                                              \
    DGN_TEXT_OVERRIDE_FLAGS(DGN_TEXT_NODE_BOOL_DECLARE_K)                                                             \
    ETextNodeBase* nodeImpl() const { return static_cast<ETextNodeBase*>(impl()); }                                   \
    OdUInt32 getTextNodeNumber() const { return nodeImpl()->textNodeNumber; }                                         \
    void setTextNodeNumber(OdUInt32 number);                                                                          \
    OdInt32 getNodeNumber() const { return static_cast<OdInt32>(nodeImpl()->textNodeNumber); }                        \
    void setNodeNumber(OdInt32 number) { setTextNodeNumber(static_cast<OdUInt32>(number)); }                          \
    double getLineSpacing() const { return nodeImpl()->lineSpacing; }                                                 \
    /* A negative spacing changes nothing; OverrideFlag5 is raised either way. */                                     \
    void setLineSpacing(double spacing);                                                                              \
    OdUInt16 getLineLength() const { return nodeImpl()->lineLength; }                                                 \
    void setLineLength(OdUInt16 length);                                                                              \
    OdUInt16 getJustification() const { return nodeImpl()->justification; }                                           \
    void setJustification(OdUInt16 code);                                                                             \
    OdUInt32 getFontEntryId() const { return nodeImpl()->fontNumber; }                                                \
    /* In a database, a number of 256 or more its font table does not know changes nothing. */                        \
    void setFontEntryId(OdUInt32 number);                                                                             \
    /* The character length and height: the stored multipliers × 0.006. A value ≤ 0 changes nothing; */            \
    /* WidthOverride (HeightOverride) is raised either way. */                                                        \
    double getLengthMultiplier() const { return nodeImpl()->getLengthMultiplier(); }                                  \
    void setLengthMultiplier(double length);                                                                          \
    double getHeightMultiplier() const { return nodeImpl()->getHeightMultiplier(); }                                  \
    void setHeightMultiplier(double height);                                                                          \
    OdUInt8 getAuxModeA() const { return nodeImpl()->properties.AuxModeA; }                                           \
    void setAuxModeA(OdUInt8 mode);                                                                                   \
    OdUInt8 getAuxModeB() const { return nodeImpl()->properties.AuxModeB; }                                           \
    void setAuxModeB(OdUInt8 mode);                                                                                   \
    OdUInt8 getAuxModeC() const { return nodeImpl()->properties.AuxModeC; }                                           \
    void setAuxModeC(OdUInt8 mode);                                                                                   \
    OdUInt8 getAuxModeD() const { return nodeImpl()->properties.AuxModeD; }                                           \
    void setAuxModeD(OdUInt8 mode);                                                                                   \
    double getAuxLength() const { return nodeImpl()->properties.AuxLength; }                                          \
    void setAuxLength(double length);                                                                                 \
    OdUInt32 getTextStyleId() const { return nodeImpl()->properties.TextStyleId; }                                    \
    /* In a database, an entry id its text style table does not know changes nothing. */                              \
    void setTextStyleId(OdUInt32 entryId);                                                                            \
    OdUInt8 getAuxByteB() const { return nodeImpl()->properties.AuxByteB; }                                           \
    void setAuxByteB(OdUInt8 value);                                                                                  \
    double getCharacterSpacing(int& mode) const;                                                                      \
    void setCharacterSpacing(double value, int mode);                                                                 \
    double getSlantAngle() const { return nodeImpl()->properties.SlantAngle; }                                        \
    void setSlantAngle(double angle);                                                                                 \
    /* true sets the slant flag; false clears it and the angle; raises SlantOverride either way. */                   \
    void setSlant(bool on);                                                                                           \
    double getUnderlineOffset() const { return nodeImpl()->properties.UnderlineOffset; }                              \
    void setUnderlineOffset(double offset);                                                                           \
    double getOverlineOffset() const { return nodeImpl()->properties.OverlineOffset; }                                \
    void setOverlineOffset(double offset);                                                                            \
    OdGeVector2d getTextOffset() const;                                                                               \
    void setTextOffset(const OdGeVector2d& offset);                                                                   \
    OdUInt32 getAuxValue() const { return nodeImpl()->properties.AuxValue; }                                          \
    void setAuxValue(OdUInt32 value);                                                                                 \
    OdUInt32 getBigFont() const { return nodeImpl()->properties.BigFont; }                                            \
    /* A number the font table does not know (256 or more) changes nothing; 0 clears the big font flag. */            \
    void setBigFont(OdUInt32 number);                                                                                 \
    OdUInt32 getBackgroundBorderLineStyle() const { return nodeImpl()->properties.BackgroundBorderLineStyle; }        \
    OdUInt32 getBackgroundBorderLineWeight() const { return nodeImpl()->properties.BackgroundBorderLineWeight; }      \
    OdUInt32 getBackgroundBorderColor() const { return nodeImpl()->properties.BackgroundBorderColor; }                \
    OdUInt32 getBackgroundFillColor() const { return nodeImpl()->properties.BackgroundFillColor; }                    \
    OdGeVector2d getBackgroundBorderOffset() const;                                                                   \
    void setBackground(OdUInt32 borderLineStyle, OdUInt32 borderLineWeight, OdUInt32 borderColor, OdUInt32 fillColor, \
                       const OdGeVector2d& borderOffset);                                                             \
    OdUInt32 getUnderlineColor() const { return nodeImpl()->properties.UnderlineColor; }                              \
    OdUInt32 getUnderlineLineStyle() const { return nodeImpl()->properties.UnderlineLineStyle; }                      \
    OdUInt32 getUnderlineLineWeight() const { return nodeImpl()->properties.UnderlineLineWeight; }                    \
    void setUnderlineStyle(OdUInt32 color, OdUInt32 lineStyle, OdUInt32 lineWeight);                                  \
    OdUInt32 getOverlineColor() const { return nodeImpl()->properties.OverlineColor; }                                \
    OdUInt32 getOverlineLineStyle() const { return nodeImpl()->properties.OverlineLineStyle; }                        \
    OdUInt32 getOverlineLineWeight() const { return nodeImpl()->properties.OverlineLineWeight; }                      \
    void setOverlineStyle(OdUInt32 color, OdUInt32 lineStyle, OdUInt32 lineWeight);                                   \
    /* The node's own colour while its colour flag is set, else the element's. */                                     \
    OdUInt32 getColorIndex() const;                                                                                   \
    /* The node's own colour (colour flag, ColorOverride) and the element's. */                                       \
    void setColorIndex(OdUInt32 color);                                                                               \
    /* Appends the text (or any element) as the next component. */                                                    \
    void add(OdDgElement* component);                                                                                 \
    OdDgElementIteratorPtr createIterator(bool atBeginning = true, bool skipDeleted = true) const;                    \
    /* The marker (where the view shows text nodes) and the components, through the drawing service. */               \
    /* A copy of the node's record (no id, no owner) with copies of its components; another class 63. */              \
    void copyFrom(const OdRxObject* source) override;                                                                 \
    bool subWorldDraw(OdGiWorldDraw* worldDraw) const override;                                                       \
    /* The style record's values into the node (see dgn::text::applyTextStyleToNode); false without the */            \
    /* drawing service. */                                                                                            \
    bool applyTextStyle(const OdDgElementId& styleId);                                                                \
    /* Without a view: the marker's cross (2D) or box (3D) and the components' extents. */                            \
    OdResult computeExtents(OdGeExtents3d& extents) const;                                                            \
    /* In a view that hides text nodes the components' extents alone. */                                              \
    OdResult computeViewExtents(const OdDgElementId& viewId, OdGeExtents3d& extents) const;                           \
    /* 35 when the extents hold nothing. */                                                                           \
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;                                                 \
    /* A copy of every graphic component, in order; 0 (an empty node appends nothing). */                             \
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;

class OdDgTextNode2d : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgTextNode2d, ELEM)
    DGN_ELEMENT_PAIR(7, 0)
#define DGN_TEXT_NODE_BOOL_DECLARE_K(N, K) DGN_TEXT_NODE_BOOL_DECLARE(N, 0, 0)
    DGN_TEXT_NODE_MEMBERS
    double getRotation() const { return nodeImpl()->rotation; }
    void setRotation(double angle);
    OdGePoint2d getOrigin() const { return {nodeImpl()->origin.x, nodeImpl()->origin.y}; }
    void setOrigin(const OdGePoint2d& origin);
    // The 3D node of the same record with its texts converted, in no database yet; this node's
    // fields are as they were afterwards.
    OdDgTextNode3dPtr convertTo3d() const;
};

class OdDgTextNode3d : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgTextNode3d, ELEM)
    DGN_ELEMENT_PAIR(7, 1)
    DGN_TEXT_NODE_MEMBERS
    OdDgQuaternion getRotation() const { return nodeImpl()->quaternion; }
    void setRotation(const OdDgQuaternion& q);
    OdGePoint3d getOrigin() const { return nodeImpl()->origin; }
    void setOrigin(const OdGePoint3d& origin);
    // The 2D node of the same record: the x axis projected on the plane sets the angle and scales
    // the length, the projected y axis the height; this node's multipliers are restored on every
    // path, an error's included.
    OdDgTextNode2dPtr convertTo2d() const;
};
#undef DGN_TEXT_NODE_BOOL_DECLARE_K
#undef DGN_TEXT_NODE_BOOL_DECLARE
#undef DGN_TEXT_NODE_MEMBERS
