#pragma once
// OLE frames: cells of subtype 9 (2D) and 10 (3D) that place an embedded OLE object. The frame's
// settings and the object's natural size are in its OLE linkage (45086), the frame rectangle in a
// border shape (vertex 0 the first corner, 0 to 1 the width, 0 to 3 the height), and the object's
// bytes in store components (38) of 130870 bytes each, the last holding the rest.
//
// Piece 0 carries the lead word n - 1, the tags "Ole " and "OleS" (read as big-endian numbers),
// the checksum (two or more pieces: the exclusive-or of the bytes' little-endian 32-bit words and
// of the 1 to 3 bytes left), the total size and its own size; piece i > 0 carries its byte count
// as lead word. Pieces are joined in ascending index (equal indexes in component order).
//
// Everything is read lazily: the linkage when the linkages are read, the border geometry and the
// object bytes on first use. Setting the bytes replaces the store components at once, so what is
// written is what was set. The bytes go to the kit's "OdOleItemHandler", which keeps them and
// never activates them; a frame whose pieces hold fewer bytes than piece 0 states has no item and
// draws as its cell (one warning).
//
// The OLE linkage record (after the header word): words 1 to 6, the flags and ten reserved words,
// each read only when the stored linkage is long enough; words 3, 6, 4 and 5 are the item value,
// the link value and the natural width and height, flag bits 5 and 6 the display mode.

#include <array>

#include "cadkit/ole_item_handler.h"
#include "../cells/cell_classes.h"

namespace dgn::ole {

constexpr OdUInt16 kOleLinkage = 45086;
constexpr OdUInt32 kPieceSize = 130870;
constexpr OdUInt32 kFirstTag = 0x4F6C6520;   // "Ole "
constexpr OdUInt32 kSecondTag = 0x4F6C6553;  // "OleS"

// The OLE linkage's words, defaults as for a new linkage.
struct OleLinkage {
    OdUInt32 word1 = 2, word2 = 0, word3 = 1, word4 = 1, word5 = 1, word6 = 3, flags = 2;
    std::array<OdUInt32, 10> reserved{};

    // From the stored linkage (header word first): each field only when the record reaches its end.
    void read(const OdUInt8* bytes, OdUInt32 length);
    // The 68 bytes after the header word.
    OdBinaryData data() const;
    bool flag(int bit) const { return (flags >> bit) & 1u; }
    void setFlag(int bit, bool on) { flags = on ? flags | (1u << bit) : flags & ~(1u << bit); }
};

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

    void copyFromLinkage(const dgn::ole::OleLinkage& l);
    void copyToLinkage(dgn::ole::OleLinkage& l) const;
};

class OdDgOle2Frame2dImpl : public ECell2D, public OdDgOle2FrameImpl {
public:
    OdResult readLinkageData(OdDgFiler* filer) override;
};

class OdDgOle2Frame3dImpl : public ECell3D, public OdDgOle2FrameImpl {
public:
    OdResult readLinkageData(OdDgFiler* filer) override;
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
    // Null without bytes.
    OdOleItemHandlerPtr getItem() const;

    // Width and height of the frame in drawing units, their directions and the first corner.
    double getWidth() const;
    double getHeight() const;
    double getXScale() const;
    double getYScale() const;
    OdGeVector3d widthDirection() const;
    OdGeVector3d heightDirection() const;
    OdGePoint3d getCornerPoint3d() const;

    // The store components' bytes joined in index order; `statedTotal` gets piece 0's total size.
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

protected:
    OdDgOle2FrameImpl* frame() const override;
    ECell* cell() const override { return cellImpl(); }
    const OdDgElement* element() const override { return this; }
    bool threeD() const override { return true; }
};
typedef OdSmartPtr<OdDgOle2Frame3d> OdDgOle2Frame3dPtr;
