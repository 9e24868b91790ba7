#pragma once
// Text elements (type 17): one run of text in one font, size and position. EText2D and EText3D
// hold the record; OdDgText2d and OdDgText3d are the public classes over them.
//
// Record data after the element header (little-endian): font number (u32), justification (u16),
// N = text byte count (u16), length and height multipliers, text length and height (reals), the
// rotation (2D: one angle; 3D: a quaternion w, x, y, z), the origin (2D: x, y; 3D: x, y, z), M =
// enter data field count (u16), the N text bytes, M fields of 3 bytes, and a zero byte when the
// position is odd. The text bytes are one of three forms: 8-bit text in the font's code page;
// 0xFF 0xFD (or 0xFF 0xFE) and UTF-16LE; 0xFF 0xFE 0x01 0x00 and 8-bit text (TrueType fonts).
// The extended properties live in the text attribute linkage (32980).

#include <vector>

#include "../elements/text_node.h"
#include "cadkit/code_page_id.h"
#include "text_draw_service.h"
#include "text_properties.h"

class OdDgView;

struct EnterDataField {
    OdUInt8 startPosition = 0;  // 1-based character position
    OdUInt8 length = 0;         // characters
    OdUInt8 extraByte = 0;      // kept
    bool operator==(const EnterDataField&) const = default;
};

namespace dgn {
// The form the text bytes had when read.
enum class TextEncoding { kNone, kEightBit, kUtf16, kMarkedEightBit };
const char* textEncodingName(TextEncoding encoding);

// The code page of a font: 0 for font 0; else the code page the configured big-font table gives
// the font's file name (the font table's record of that number, or the resource font map's name
// for 0 to 255; ".shx" added when the name has no dot); 0 when none is known.
OdCodePageId fontCodePage(OdRxObject* database, OdUInt32 fontNumber);

// The text bytes decoded: 8-bit text through the code page (bad bytes become U+FFFD), UTF-16LE
// behind 0xFF 0xFD or 0xFF 0xFE (an odd last byte becomes U+FFFD), and the marked 8-bit form.
OdString decodeTextBytes(const OdUInt8* bytes, OdUInt32 n, OdCodePageId codePage, TextEncoding* form = nullptr);
// The text bytes of a text in a font: below 1024 the 8-bit form when the code page converts it
// and back unchanged, else 0xFF 0xFD and UTF-16LE; from 1024 on 0xFF 0xFE and UTF-16LE when a
// unit is above 255 or the low bytes do not read back as the text, else 0xFF 0xFE 0x01 0x00 and
// the low bytes.
OdBinaryData encodeTextBytes(const OdString& text, OdUInt32 fontNumber, OdCodePageId codePage);

// The quaternion of a rotation by `angle` about z.
OdDgQuaternion quaternionAboutZ(double angle);
// The rotation matrix of a quaternion (not normalised first).
OdGeMatrix3d quaternionMatrix(const OdDgQuaternion& q);
// The quaternion of the rotation matrix whose columns are the three unit axes.
OdDgQuaternion quaternionOfAxes(const OdGeVector3d (&axes)[3]);

// The rotation and the origin of a text or text node record (`record` has rotation, quaternion,
// origin, convertedAngle and convertedRotation): under a converting filer the rotation of the
// other dimension, the origin in the record's own.
template <class Record>
void writeTextPlacement(OdDgFiler* filer, const Record& record, bool threeD) {
    const int kind = filer->filerType();
    if (kind == OdDgFiler::k3dTo2dFiler)
        filer->writeDouble(record.convertedAngle);
    else if (kind == OdDgFiler::k2dTo3dFiler)
        filer->writeQuaternion(record.convertedRotation);
    else if (threeD)
        filer->writeQuaternion(record.quaternion);
    else
        filer->writeDouble(record.rotation);
    if (threeD)
        filer->writePoint3d(record.origin);
    else
        filer->writePoint2d(OdGePoint2d(record.origin.x, record.origin.y));
}

// The view under `viewId`: null for the null id and for an id under which nothing opens; an
// element of another kind throws 63 (not that kind of class).
OdSmartPtr<OdDgView> openView(const OdDgElementId& viewId);
}  // namespace dgn

// What 2D and 3D texts share; `is3d()` tells the record forms apart.
class ETextBase : public CDGElementGeneral {
public:
    explicit ETextBase(bool threeD);

    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult readLinkageData(OdDgFiler* filer) override;
    void writeLinkageData(OdDgFiler* filer) override;
    OdResult scaleBy(double factor) override;
    OdResult transformBy(const OdGeMatrix3d& xform) override;

    bool threeD() const { return threeD_; }
    // The text, decoded from the bytes read first when they are still pending.
    const OdString& text() const;
    void setText(const OdString& text);
    // The form of the bytes as read (kNone for a text made in memory).
    dgn::TextEncoding encodingRead() const { return encodingRead_; }
    OdUInt16 rawTextByteCount() const { return rawTextByteCount_; }
    // The font's code page for this element's database.
    OdCodePageId codePage() const;
    // Turns the bytes read into the text now, in the font's code page (see decodeTextBytes);
    // nothing when no bytes are pending (a text made in memory or decoded already).
    void decodeTextString() { text(); }

    double charWidth() const { return lengthMultiplier * 0.006; }
    double charHeight() const { return heightMultiplier * 0.006; }

    OdUInt32 fontNumber = 127;
    OdUInt16 justification = 0;
    double lengthMultiplier = 25400000.0;
    double heightMultiplier = 25400000.0;
    double textLength = 0.0;
    double textHeight = 0.0;
    double rotation = 0.0;             // 2D
    OdDgQuaternion quaternion;         // 3D
    OdGePoint3d origin;                // z 0 for 2D
    double convertedAngle = 0.0;       // written by the 3D→2D filer
    OdDgQuaternion convertedRotation;  // written by the 2D→3D filer
    std::vector<EnterDataField> enterDataFields;
    TextPropertyBlock properties;
    CDGAttribText textAttributes;
    // Set by every property setter: a 32980 linkage that did not parse is written back as read
    // until then.
    bool propertiesChanged = false;

    // The text's box in its own coordinates: width × characters (or the stored length) by height.
    OdGeExtents3d textBox() const;

    // Whether the text shows in a view: always without a view id or when nothing opens under it;
    // in a view while the view's fast text flag (which hides texts) is clear. An id of another
    // kind of element throws 63.
    bool acceptsView(const OdDgElementId& viewId) const;

private:
    bool threeD_;
    mutable OdString text_;
    // The text's bytes as read, kept until the text is set.
    mutable OdBinaryData rawText_;
    mutable bool rawPending_ = false;
    bool bytesKept_ = false;
    OdUInt32 fontRead_ = 0;
    // The body's bytes behind the enter data fields as read, and where they began.
    OdBinaryData tail_;
    OdUInt64 tailAt_ = 0;
    dgn::TextEncoding encodingRead_ = dgn::TextEncoding::kNone;
    OdUInt16 rawTextByteCount_ = 0;
    bool attributesUnread_ = false;  // the 32980 linkage was there but too short to parse
};

class EText2D : public ETextBase {
public:
    EText2D() : ETextBase(false) {}
};
class EText3D : public ETextBase {
public:
    EText3D() : ETextBase(true) {}
};

namespace dgn {
// The stored bytes of a text into its string before it is measured or written: FF FE (or FF
// FD) 01 00 and 8-bit text, FF FE or FF FD and UTF-16LE, else 8-bit text in the font's code
// page; a zero byte (unit) ends the text.
inline void decodeTextString2d(EText2D& text) { text.decodeTextString(); }
inline void decodeTextString3d(EText3D& text) { text.decodeTextString(); }
}  // namespace dgn

// The public operations of both text classes (each setter runs the write check first, 62).
#define DGN_TEXT_BOOL_DECLARE(N, W, B) \
    bool get##N() const;               \
    void set##N(bool on);
#define DGN_TEXT_OVERRIDE_DECLARE(N, K) \
    bool get##N() const;                \
    void set##N(bool on);
#define DGN_TEXT_MEMBERS                                                                                              \
    DGN_TEXT_BOOL_PROPERTIES(DGN_TEXT_BOOL_DECLARE)                                                                   \
    DGN_TEXT_OVERRIDE_FLAGS(DGN_TEXT_OVERRIDE_DECLARE)                                                                \
    OdString getText() const;                                                                                         \
    void setText(const OdString& text);                                                                               \
    OdUInt32 getFontEntryId() const;                                                                                  \
    /* A number neither the font table nor the resource range (0–255) knows changes nothing. */                     \
    void setFontEntryId(OdUInt32 number);                                                                             \
    OdUInt16 getJustification() const;                                                                                \
    void setJustification(OdUInt16 code);                                                                             \
    double getTextLength() const;                                                                                     \
    void setTextLength(double length);                                                                                \
    double getTextHeight() const;                                                                                     \
    void setTextHeight(double height);                                                                                \
    /* The character width and height: the stored multipliers × 0.006. */                                            \
    double getLengthMultiplier() const;                                                                               \
    void setLengthMultiplier(double width);                                                                           \
    double getHeightMultiplier() const;                                                                               \
    void setHeightMultiplier(double height);                                                                          \
    OdUInt32 getEnterDataFieldCount() const;                                                                          \
    /* Three zero bytes for an index out of range (a negative index is one). */                                       \
    EnterDataField getEnterDataField(OdInt16 index) const;                                                            \
    OdResult setEnterDataField(OdInt16 index, const EnterDataField& field);                                           \
    OdResult addEnterDataField(const EnterDataField& field);                                                          \
    OdResult removeEnterDataField(OdInt16 index);                                                                     \
    OdUInt8 getAuxModeA() const;                                                                                      \
    void setAuxModeA(OdUInt8 mode);                                                                                   \
    OdUInt8 getAuxModeB() const;                                                                                      \
    void setAuxModeB(OdUInt8 mode);                                                                                   \
    OdUInt8 getAuxModeC() const;                                                                                      \
    void setAuxModeC(OdUInt8 mode);                                                                                   \
    OdUInt8 getAuxModeD() const;                                                                                      \
    void setAuxModeD(OdUInt8 mode);                                                                                   \
    OdUInt8 getAuxByteB() const;                                                                                      \
    void setAuxByteB(OdUInt8 value);                                                                                  \
    double getCharacterSpacing(int& mode) const;                                                                      \
    void setCharacterSpacing(double value, int mode);                                                                 \
    double getSlantAngle() const;                                                                                     \
    void setSlantAngle(double angle);                                                                                 \
    /* true sets the slant flag; false clears it and the angle; raises SlantOverride either way. */                   \
    void setSlant(bool on);                                                                                           \
    double getUnderlineOffset() const;                                                                                \
    void setUnderlineOffset(double offset);                                                                           \
    double getOverlineOffset() const;                                                                                 \
    void setOverlineOffset(double offset);                                                                            \
    OdGeVector2d getTextOffset() const;                                                                               \
    void setTextOffset(const OdGeVector2d& offset);                                                                   \
    OdUInt32 getAuxValue() const;                                                                                     \
    void setAuxValue(OdUInt32 value);                                                                                 \
    OdUInt32 getBigFont() const;                                                                                      \
    /* A number the font table does not know changes nothing; 0 clears the big font flag. */                          \
    void setBigFont(OdUInt32 number);                                                                                 \
    OdUInt32 getBackgroundBorderLineStyle() const;                                                                    \
    OdUInt32 getBackgroundBorderLineWeight() const;                                                                   \
    OdUInt32 getBackgroundBorderColor() const;                                                                        \
    OdUInt32 getBackgroundFillColor() const;                                                                          \
    OdGeVector2d getBackgroundBorderOffset() const;                                                                   \
    void setBackground(OdUInt32 borderLineStyle, OdUInt32 borderLineWeight, OdUInt32 borderColor, OdUInt32 fillColor, \
                       const OdGeVector2d& borderOffset);                                                             \
    OdUInt32 getTextStyleId() const;                                                                                  \
    /* In a database, an entry id its text style table does not know changes nothing. */                              \
    void setTextStyleId(OdUInt32 entryId);                                                                            \
    OdUInt32 getUnderlineColor() const;                                                                               \
    OdUInt32 getUnderlineLineStyle() const;                                                                           \
    OdUInt32 getUnderlineLineWeight() const;                                                                          \
    void setUnderlineStyle(OdUInt32 color, OdUInt32 lineStyle, OdUInt32 lineWeight);                                  \
    OdUInt32 getOverlineColor() const;                                                                                \
    OdUInt32 getOverlineLineStyle() const;                                                                            \
    OdUInt32 getOverlineLineWeight() const;                                                                           \
    void setOverlineStyle(OdUInt32 color, OdUInt32 lineStyle, OdUInt32 lineWeight);                                   \
    double getAuxLength() const;                                                                                      \
    void setAuxLength(double length);                                                                                 \
    /* The text's own colour while its colour flag is set, else the element's. */                                     \
    OdUInt32 getColorIndex() const;                                                                                   \
    /* With a text style the text's own colour too (colour flag, ColorOverride). */                                   \
    void setColorIndex(OdUInt32 color);                                                                               \
    /* The text box placed at the origin and turned by the rotation. */                                               \
    OdResult computeExtents(OdGeExtents3d& extents) const;                                                            \
    /* 35 in a view that hides texts; a view-independent 3D text turns its box against the view. */                   \
    OdResult computeViewExtents(const OdDgElementId& viewId, OdGeExtents3d& extents) const;                           \
    ETextBase* textImpl() const { return static_cast<ETextBase*>(impl()); }                                           \
    /* The style's values into the text (see dgn::text::applyTextStyle); false without the drawing service. */        \
    bool applyTextStyle(const OdDgElementId& styleId);                                                                \
    /* Through the drawing area's service (nothing drawn without it). */                                              \
    bool subWorldDraw(OdGiWorldDraw* worldDraw) const override;                                                       \
    /* The text box placed and turned, as computeExtents gives it. */                                                 \
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override { return computeExtents(extents); }              \
    /* Its glyphs as filled shapes (cells of them), strokes as lines, through the explode service. */                 \
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;                                       \
    void subViewportDraw(OdGiViewportDraw* viewportDraw) const override;

class OdDgText3d;
typedef OdSmartPtr<OdDgText3d> OdDgText3dPtr;
class OdDgText2d;
typedef OdSmartPtr<OdDgText2d> OdDgText2dPtr;

class OdDgText2d : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgText2d, ELEM)
    DGN_ELEMENT_PAIR(17, 0)
    DGN_TEXT_MEMBERS
    double getRotation() const;
    void setRotation(double angle);
    OdGePoint2d getOrigin() const;
    void setOrigin(const OdGePoint2d& origin);
    // The point the justification code names, and the origin that puts it on a point (write
    // check first); without the drawing service the origin, and nothing changes.
    OdGePoint2d getJustificationPoint() const;
    void setJustificationPoint(const OdGePoint2d& point);
    // A 3D text of the same record: the quaternion of the angle about z.
    OdDgText3dPtr convertTo3d() const;
};

class OdDgText3d : public OdDgGraphicsElement {
    ODDG_RX_FAMILY(OdDgText3d, ELEM)
    DGN_ELEMENT_PAIR(17, 1)
    DGN_TEXT_MEMBERS
    OdDgQuaternion getRotation() const;
    void setRotation(const OdDgQuaternion& q);
    OdGePoint3d getOrigin() const;
    void setOrigin(const OdGePoint3d& origin);
    OdGePoint3d getJustificationPoint() const;
    void setJustificationPoint(const OdGePoint3d& point);
    // A 2D text of the same record; this text's multipliers are as they were afterwards.
    OdDgText2dPtr convertTo2d() const;
};
#undef DGN_TEXT_MEMBERS
#undef DGN_TEXT_BOOL_DECLARE
#undef DGN_TEXT_OVERRIDE_DECLARE
