#pragma once
// OLE frames: cells of subtype 9 (2D) and 10 (3D) that place an embedded OLE object. The frame's
// settings and the object's natural size are in its OLE linkage (45086), the frame rectangle in a
// border shape (vertex 0 the first corner, 0 to 1 the width, 0 to 3 the height), and the object's
// bytes in store components (38) of 130870 bytes each, the last holding the rest.
//
// The lead piece carries the lead word n - 1, the tags "Ole " and "OleS" (read as big-endian numbers),
// the checksum (two or more pieces: the exclusive-or of the bytes' little-endian 32-bit words and
// of the 1 to 3 bytes left), the total size and its own size; piece i > 0 carries its byte count
// as lead word. Pieces are joined in ascending index (equal indexes in component order).
//
// Everything is read lazily: the linkage when the linkages are read, the border geometry and the
// object bytes on first use. Setting the bytes replaces the store components at once, so what is
// written is what was set. The bytes go to the kit's "OdOleItemHandler", which keeps them and
// never activates them; a frame whose pieces hold fewer bytes than the lead piece states has no item and
// draws as its cell (one warning).
//
// The OLE linkage (OdDgOleLinkage): words 3, 6, 4 and 5 are the item value, the link value and the
// natural width and height, flag bits 5 and 6 the display mode.

#include "cadkit/ole_item_handler.h"
#include "../cells/cell_classes.h"
#include "../linkages/linkage_classes.h"
#include "../models/units.h"

namespace dgn::ole {

constexpr OdUInt16 kOleLinkage = 45086;
constexpr OdUInt32 kPieceSize = 130870;
constexpr OdUInt32 kFirstTag = 0x4F6C6520;   // "Ole "
constexpr OdUInt32 kSecondTag = 0x4F6C6553;  // "OleS"

// The divisor of the stored object size from the model's master unit: 100000 x denominator /
// numerator; a numerator of 0, or a result that is no positive number, keeps `old`.
double sizeDivisor(const UnitDefinition& masterUnit, double old);

// The byte count of each piece for `size` bytes.
std::vector<OdUInt32> pieceSizes(OdUInt64 size);

}  // namespace dgn::ole

// The OLE frame data part of both implementations.
class OdDgOle2FrameImpl {
public:
    virtual ~OdDgOle2FrameImpl() = default;

    bool itemPresent = false, linkageLoaded = false, geometryDerived = false, modified = false, itemChanged = false;
    double width = 1.0, height = 1.0, sizeDivisor = 1.0;
    OdInt32 linkValue = 0, itemValue = 1;
    double objectWidth = 1.0, objectHeight = 1.0;
    bool flag7 = false, mode5 = false, mode6 = false, flag0 = false, flag2 = false, flag1 = false;
    OdOleItemHandlerPtr item;
    // The border's rotation against the cell's transformation (2D: about z).
    OdGeMatrix3d storedRotation;
    // What the pieces' words said when they did not hold together (for one warning).
    bool piecesShort = false;
    bool piecesTold = false;

    void copyFromLinkage(const OdDgOleLinkage& l);
    void copyToLinkage(OdDgOleLinkage& l) const;
};

class OdDgOle2Frame2dImpl : public ECell2D, public OdDgOle2FrameImpl {
public:
    OdResult readLinkageData(OdDgFiler* filer) override;
    // The size divisor from the master unit of the frame's model (100000 x denominator /
    // numerator; a unit of numerator 0 or a divisor that is not a positive number keeps the old
    // divisor), width and height times the factor, then the cell's scaling.
    OdResult scaleBy(double factor) override;
};

class OdDgOle2Frame3dImpl : public ECell3D, public OdDgOle2FrameImpl {
public:
    OdResult readLinkageData(OdDgFiler* filer) override;
    // The natural size times the factor as its setters take it (the modified flag as it was),
    // width and height times the factor, then the cell's scaling.
    OdResult scaleBy(double factor) override;
};

// The operations both frames share.
class OdDgOle2Frame {
public:
    virtual ~OdDgOle2Frame() = default;

    OdInt32 getLinkValue() const;
    void setLinkValue(OdInt32 v);
    OdInt32 getItemValue() const;
    void setItemValue(OdInt32 v);
    // 0 frame rectangle, 1 facing the view, 2 the view-aligned box.
    OdUInt32 getDisplayMode() const;
    // 0, 1 or 2; others change nothing.
    void setDisplayMode(OdUInt32 mode);
    double getObjectWidth() const;
    // Ignored unless above 0 (the old value stays); a stored width of 0 (as read) is written as 1.
    void setObjectWidth(double w);
    double getObjectHeight() const;
    void setObjectHeight(double h);

    OdUInt32 getItemDataSize() const;
    // The object's bytes (empty without item).
    OdBinaryData getItemData() const;
    // The item (made through "OdOleItemHandler", 254 when that class is missing) takes the bytes,
    // and the store components are replaced by pieces of them.
    void setItemData(const OdBinaryData& bytes);
    // The stream forms: the item writes its bytes to the stream (nothing without item); the item
    // (made when there is none) loads `size` bytes from the stream, which become the pieces.
    void getItemData(OdStreamBuf& stream) const;
    void setItemData(OdUInt32 size, OdStreamBuf& stream);
    // Null without bytes.
    OdOleItemHandlerPtr getItem() const;
    // True: the item's bytes are written into new pieces and the pieces are no longer read.
    void setItemModified(bool modified);

    // New width and height as the scales times the natural size: the first corner stays, the
    // origin moves to the new centre and the border shapes are refitted. Scales that are not
    // finite, or that give no new size, change nothing.
    void setScale(double sx, double sy);

    // Width and height of the frame in drawing units, their directions and the first corner.
    double getWidth() const;
    double getHeight() const;
    double getXScale() const;
    double getYScale() const;
    OdGeVector3d widthDirection() const;
    OdGeVector3d heightDirection() const;
    OdGePoint3d getCornerPoint3d() const;

    // The store components' bytes joined in index order; `statedTotal` gets the lead piece's total size.
    OdBinaryData joinedPieces(OdUInt64* statedTotal = nullptr) const;

protected:
    virtual OdDgOle2FrameImpl* frame() const = 0;
    virtual ECell* cell() const = 0;
    virtual const OdDgElement* element() const = 0;
    virtual bool threeD() const = 0;
    void writeCheck() const;
    void loadLinkage() const;
    void loadGeometry() const;
    void loadItem() const;
    void writePieces(const OdBinaryData& bytes);
    // The frame's axes: the width and height directions and their cross product.
    OdGeMatrix3d frameAxes() const;
    // Refits every border shape of more than three vertices to w x h from its vertex 0; true when
    // one was refitted.
    bool resizeBorderShapes(double w, double h);
    bool applySize(double w, double h);
    // Moves the border shapes (a 3D frame only its 3D shapes); true when one was moved.
    bool moveBorderShapes(const OdGeVector3d& offset);
    void moveOriginTo(const OdGePoint3d& origin);
    // The whole frame moved so that its first corner lies at `corner`.
    void moveCornerTo(const OdGePoint3d& corner);
    // The first border shape of the frame's dimension (made when there is none) takes the frame
    // rectangle, closed; nothing when the geometry came from a border.
    void updateBorderShape();
    void transformWhole(const OdGeMatrix3d& xform);
    // World and viewport draws of both frames.
    bool drawFrameGeometry(OdGiWorldDraw* draw, bool& handled) const;
    void drawFrameViewport(OdGiViewportDraw* draw) const;
};

class OdDgOle2Frame2d : public OdDgCellHeader2d, public OdDgOle2Frame {
    ODDG_RX_FAMILY(OdDgOle2Frame2d, ELEM)
    DGN_ELEMENT_PAIR(2, 9)

    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    void subViewportDraw(OdGiViewportDraw* draw) const override;
    OdGePoint2d getCornerPoint() const;
    // The angle of the frame: the cell's turn of the x axis plus the border's.
    double getRotation() const;
    // Turns the frame about its first corner to the angle (not finite: nothing).
    void setRotation(double angle);
    void setCornerPoint(const OdGePoint2d& corner);
    // The border shapes move with the origin.
    void setOrigin(const OdGePoint2d& origin);
    // As the cell's; the border is looked at again when the matrix scales.
    OdResult setTransformation(const OdGeMatrix2d& transformation);
    // A 3D frame of the same record, components and item.
    OdDgElementPtr convertTo3d() const;

protected:
    OdDgOle2FrameImpl* frame() const override;
    ECell* cell() const override { return cellImpl(); }
    const OdDgElement* element() const override { return this; }
    bool threeD() const override { return false; }
};
typedef OdSmartPtr<OdDgOle2Frame2d> OdDgOle2Frame2dPtr;

class OdDgOle2Frame3d : public OdDgCellHeader3d, public OdDgOle2Frame {
    ODDG_RX_FAMILY(OdDgOle2Frame3d, ELEM)
    DGN_ELEMENT_PAIR(2, 10)

    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    void subViewportDraw(OdGiViewportDraw* draw) const override;
    OdGePoint3d getCornerPoint() const { return getCornerPoint3d(); }
    void setCornerPoint(const OdGePoint3d& corner);
    // The frame's rotation as a matrix (axes of width, height and their normal).
    OdGeMatrix3d getRotation() const { return frameAxes(); }
    // Transforms the frame about its first corner so that its rotation becomes `rotation` (a
    // matrix whose axes are no orthonormal frame: nothing).
    void setRotation(const OdGeMatrix3d& rotation);
    void setOrigin(const OdGePoint3d& origin);
    OdResult setTransformation(const OdGeMatrix3d& transformation);
    // A 2D frame: the cell's turn about z kept, its components converted.
    OdDgElementPtr convertTo2d() const;

protected:
    OdDgOle2FrameImpl* frame() const override;
    ECell* cell() const override { return cellImpl(); }
    const OdDgElement* element() const override { return this; }
    bool threeD() const override { return true; }
};
typedef OdSmartPtr<OdDgOle2Frame3d> OdDgOle2Frame3dPtr;
