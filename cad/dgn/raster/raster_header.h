#pragma once
// Raster headers (type 87, subtype 0 in 2D and 1 in 3D) and their raster components (type 88):
// an image kept inside the design. The header holds size, format, placement, colours, flags and a
// vertex list; each component a run of pixel data at a column and row offset.
//
// Header element data (little-endian): flags (u16), word B (u16), background and foreground
// colour index bytes (a colour index plus 1, 0 for 255), width and height (u16), word C (u16),
// value A (double, a length), pixel size (double), origin (3 doubles), then the vertex list
// (count, reserved word, 2D or 3D points; the count bounded by the points the record holds).
// Component element data: flags, word B, background, foreground, column and row offsets, pixel
// count, then the data to the end of the element data (never into the linkages); written back
// padded with one zero byte to an even length.
//
// Flags (header and component alike): bit 0 origin at right, bit 1 origin at bottom, bit 2 data
// stored row by row (clear: column by column), bits 3-7 the format (1 bits, 2 bytes, 9 run
// lengths), bit 8 kept, bit 9 transparent, bit 10 polarity; other bits kept as read.
//
// Decoding (raster_header_image.cpp) writes a BMP of 1 bit (formats 1 and 9: palette entry 0
// white, entry 1 black) or 8 bits (format 2: the design's colours) that "RxRasterServices" loads.
// Bit order: format-1 data holds pixel i in bit (i mod 8), counted from the least significant
// bit, of byte i / 8; the BMP rows hold the leftmost pixel in the most significant bit, as BMP
// readers expect. Palette entries are written B, G, R, 0. A decoder stops at the data a component
// holds; W × H is counted in 64 bits and an image above 256 MiB is refused before anything of its
// size is allocated.

#include <cstdint>
#include <string>
#include <vector>

#include "cadkit/gi_drawable.h"
#include "../elements/complex.h"
#include "../elements/text_node.h"
#include "../geometry/elements.h"

namespace dgn::raster {

constexpr OdInt32 kHeaderType = 87;
constexpr OdInt32 kDataType = 88;
// Bytes of the header's fixed fields before the vertex list.
constexpr OdUInt32 kHeaderFieldBytes = 52;
constexpr OdUInt32 kDataFieldBytes = 12;
// Decoded images (BMP pixel rows) above this are refused.
constexpr std::uint64_t kMaxDecodedBytes = std::uint64_t(256) << 20;

enum RasterFormat : OdUInt8 { kFormatBitmap = 1, kFormatBytes = 2, kFormatRunLengths = 9 };

namespace flagbits {
constexpr OdUInt16 kOriginRight = 1u << 0;
constexpr OdUInt16 kOriginBottom = 1u << 1;
constexpr OdUInt16 kHorizontal = 1u << 2;
constexpr OdUInt16 kFormatShift = 3;
constexpr OdUInt16 kFormatMask = 0x1Fu << kFormatShift;
constexpr OdUInt16 kFlag8 = 1u << 8;
constexpr OdUInt16 kTransparent = 1u << 9;
constexpr OdUInt16 kPolarity = 1u << 10;
}  // namespace flagbits

// The flag word with its accessors, shared by the header and the component. Boolean setters set
// their bit only for the value 1.
struct RasterFlagWord {
    OdUInt16 flags = 0;

    OdUInt8 originFlags() const { return OdUInt8(flags & 3u); }
    void setOriginFlags(OdUInt32 v) { flags = OdUInt16((flags & ~3u) | (v & 3u)); }
    bool bit(OdUInt16 b) const { return (flags & b) != 0; }
    void setBit(OdUInt16 b, OdUInt32 v) { flags = v == 1 ? OdUInt16(flags | b) : OdUInt16(flags & ~b); }
    OdUInt8 format() const { return OdUInt8((flags & flagbits::kFormatMask) >> flagbits::kFormatShift); }
    void setFormat(OdUInt32 v) {
        flags = OdUInt16((flags & ~flagbits::kFormatMask) | ((v & 0x1Fu) << flagbits::kFormatShift));
    }
};

// One BMP built from a header: its bytes, or why there is none.
struct BmpResult {
    std::vector<OdUInt8> bytes;
    std::string refusal;  // empty when built or for a format without image
};

}  // namespace dgn::raster

// ---- implementations ----

class ERasterComponent : public CDGElementGeneral, public dgn::raster::RasterFlagWord {
public:
    ERasterComponent();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;

    OdUInt32 getDataSize() const { return static_cast<OdUInt32>(data.size()); }
    // 1 to 65535: bytes kept up to the new size, bytes added zero; other sizes 5, nothing changes.
    OdResult setDataSize(OdUInt32 size);
    // Copies min(count, size) bytes, count lowered to that; 5 (OdError) without buffer or count.
    OdResult getData(OdUInt8* buffer, OdUInt32* count) const;
    // 5 (OdError) without source (unless count is 0).
    OdResult setData(const OdUInt8* bytes, OdUInt32 count);

    OdUInt16 wordB = 0;
    OdUInt8 background = 0, foreground = 0;
    OdUInt16 columnOffset = 0, rowOffset = 0, pixelCount = 0;
    OdBinaryData data;

private:
    bool raw_ = false;  // a body shorter than the fields, kept as read
};

class OdGiRasterImage;

class ERasterHeader : public CDGComplexGeneral, public dgn::raster::RasterFlagWord {
public:
    ERasterHeader();
    ~ERasterHeader() override;

    OdResult scaleBy(double factor) override;
    // Adding a component marks the image for rebuilding.
    OdDgElementId addComponent(OdDgElement* component) override;

    // ---- accessors (setters answer 0; those that change the pixels mark the image) ----
    void setFormatValue(OdUInt32 v);
    void setTransparencyFlag(OdUInt32 v);
    void setBackgroundIndex(OdUInt32 v);
    void setForegroundIndex(OdUInt32 v);
    void setWidth(OdUInt32 v);
    void setHeight(OdUInt32 v);
    void setRasterValueA(double v);

    // ---- raw data ----
    // The sum of the data sizes, each rounded up to the alignment (0 counts as 1).
    OdUInt64 getRasterDataSize(OdUInt32 alignment) const;
    // The components' data ordered by row offset × width + column offset (a stable order: equal
    // keys keep component order), each zero-filled to the alignment. 5 without `required` or
    // without buffer, 9 when the buffer is smaller than what is required (nothing copied).
    OdResult getRasterData(OdUInt8* buffer, OdUInt64 bufferSize, OdUInt64* required, OdUInt32 alignment) const;

    // ---- decoding (raster_header_image.cpp) ----
    struct Piece {
        OdUInt16 column = 0, row = 0, pixels = 0;
        OdBinaryData data;
    };
    // The components in component order (erased ones and non-components left out).
    std::vector<Piece> pieces() const;
    // The BMP of the header's format; empty bytes for formats without image or when refused.
    dgn::raster::BmpResult buildBmp(bool invert) const;
    // The cached image, rebuilt when marked or when `invert` differs from the cached one; null
    // without raster services, for other formats or when refused (one warning an image).
    OdGiRasterImagePtr getImage(bool invert) const;
    void markImage() { rebuild_ = true; }
    bool imageMarked() const { return rebuild_; }

    OdUInt16 wordB = 0;
    OdUInt8 background = 0, foreground = 0;
    OdUInt16 width = 0, height = 0;
    OdUInt16 wordC = 0;
    double valueA = 0.0, pixelSize = 0.0;
    OdGePoint3d origin;

protected:
    void readFields(OdDgFiler* filer);
    void writeFields(OdDgFiler* filer) const;

private:
    mutable OdGiRasterImagePtr image_;
    mutable bool rebuild_ = true;
    mutable bool cachedInvert_ = false;
};

class ERasterHeader2D : public ERasterHeader, public OdDgMultivertex2dData {
public:
    ERasterHeader2D();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult scaleBy(double factor) override;
    OdResult transformBy(const OdGeMatrix3d& xform) override;
};

class ERasterHeader3D : public ERasterHeader, public OdDgMultivertex3dData {
public:
    ERasterHeader3D();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult scaleBy(double factor) override;
    OdResult transformBy(const OdGeMatrix3d& xform) override;
};

// ---- the raster interface of headers and components ----

class OdDgRaster {
public:
    virtual ~OdDgRaster() = default;
    virtual bool getOriginRight() const = 0;
    virtual void setOriginRight(bool on) = 0;
    virtual bool getOriginBottom() const = 0;
    virtual void setOriginBottom(bool on) = 0;
    virtual bool getHorizontalData() const = 0;
    virtual void setHorizontalData(bool on) = 0;
    virtual bool getRasterFlag8() const = 0;
    virtual void setRasterFlag8(bool on) = 0;
    virtual bool getTransparencyFlag() const = 0;
    virtual void setTransparencyFlag(bool on) = 0;
    virtual bool getPolarityFlag() const = 0;
    virtual void setPolarityFlag(bool on) = 0;
    virtual OdUInt8 getFormat() const = 0;
    virtual void setFormat(OdUInt8 format) = 0;
    virtual OdUInt8 getForegroundIndex() const = 0;
    virtual void setForegroundIndex(OdUInt32 index) = 0;
    virtual OdUInt8 getBackgroundIndex() const = 0;
    virtual void setBackgroundIndex(OdUInt32 index) = 0;
};

// The header's public operations, shared by its 2D and 3D classes.
class OdDgRasterHeaderOps : public OdDgRaster {
public:
    bool getOriginRight() const override;
    void setOriginRight(bool on) override;
    bool getOriginBottom() const override;
    void setOriginBottom(bool on) override;
    bool getHorizontalData() const override { return header()->bit(dgn::raster::flagbits::kHorizontal); }
    void setHorizontalData(bool on) override;
    bool getRasterFlag8() const override { return header()->bit(dgn::raster::flagbits::kFlag8); }
    void setRasterFlag8(bool on) override;
    bool getTransparencyFlag() const override { return header()->bit(dgn::raster::flagbits::kTransparent); }
    void setTransparencyFlag(bool on) override;
    bool getPolarityFlag() const override { return header()->bit(dgn::raster::flagbits::kPolarity); }
    // The cached image follows the polarity at its next draw.
    void setPolarityFlag(bool on) override;
    OdUInt8 getFormat() const override { return header()->format(); }
    void setFormat(OdUInt8 format) override;
    OdUInt8 getForegroundIndex() const override { return header()->foreground; }
    void setForegroundIndex(OdUInt32 index) override;
    OdUInt8 getBackgroundIndex() const override { return header()->background; }
    void setBackgroundIndex(OdUInt32 index) override;

    OdUInt16 getWidth() const { return header()->width; }
    void setWidth(OdUInt32 width);
    OdUInt16 getHeight() const { return header()->height; }
    void setHeight(OdUInt32 height);
    double getRasterValueA() const { return header()->valueA; }
    void setRasterValueA(double value);
    double getPixelSize() const { return header()->pixelSize; }
    void setPixelSize(double size);
    OdGePoint3d getOrigin() const { return header()->origin; }
    void setOrigin(const OdGePoint3d& origin);
    OdUInt16 getWordB() const { return header()->wordB; }
    OdUInt16 getWordC() const { return header()->wordC; }

    OdUInt64 getRasterDataSize(OdUInt32 alignment) const { return header()->getRasterDataSize(alignment); }
    OdResult getRasterData(OdUInt8* buffer, OdUInt64 bufferSize, OdUInt64* required, OdUInt32 alignment) const {
        return header()->getRasterData(buffer, bufferSize, required, alignment);
    }
    // The BMP the header decodes to (its bytes; empty for other formats or when refused).
    dgn::raster::BmpResult buildBmp(bool invert) const { return header()->buildBmp(invert); }
    OdGiRasterImagePtr getImage(bool invert) const { return header()->getImage(invert); }

    // The box from the origin to the opposite corner, which the origin flags choose.
    OdResult headerExtents(OdGeExtents3d& extents) const;

protected:
    virtual ERasterHeader* header() const = 0;
    virtual void writeCheck() const = 0;
    virtual const OdDgGraphicsElement* element() const = 0;
    // The vertices as 2D points (X and Y of 3D ones).
    virtual std::vector<OdGePoint2d> boundary() const = 0;
    void drawHeader(OdGiViewportDraw* draw, bool threeD) const;
    // The extents pass: a line from the maximum to the minimum corner; false otherwise, so that
    // the viewport draw runs.
    bool drawExtentsLine(OdGiWorldDraw* draw) const;
};

class OdDgRasterHeader3d;

class OdDgRasterHeader2d : public OdDgGraphicsElement, public OdDgRasterHeaderOps {
    ODDG_RX_FAMILY(OdDgRasterHeader2d, ELEM)
    DGN_ELEMENT_PAIR(87, 0)

    // A new 3D header (in no database) of the record and a 3D copy of every component.
    OdSmartPtr<OdDgRasterHeader3d> convertTo3d() const;

    ERasterHeader2D* headerImpl() const;
    OdArray<OdGePoint2d> getVertices() const;
    OdDgElementId addComponent(OdDgElement* component);
    OdDgElementIteratorPtr createIterator(bool atBeginning = true, bool skipErased = true) const;

    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    void subViewportDraw(OdGiViewportDraw* draw) const override;
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override { return headerExtents(extents); }

protected:
    ERasterHeader* header() const override;
    void writeCheck() const override;
    const OdDgGraphicsElement* element() const override { return this; }
    std::vector<OdGePoint2d> boundary() const override;
};
typedef OdSmartPtr<OdDgRasterHeader2d> OdDgRasterHeader2dPtr;

class OdDgRasterHeader3d : public OdDgGraphicsElement, public OdDgRasterHeaderOps {
    ODDG_RX_FAMILY(OdDgRasterHeader3d, ELEM)
    DGN_ELEMENT_PAIR(87, 1)

    // A new 2D header (in no database): the vertices lose their z, the origin keeps it.
    OdSmartPtr<OdDgRasterHeader2d> convertTo2d() const;

    ERasterHeader3D* headerImpl() const;
    OdGePoint3dArray getVertices() const;
    OdDgElementId addComponent(OdDgElement* component);
    OdDgElementIteratorPtr createIterator(bool atBeginning = true, bool skipErased = true) const;

    bool subWorldDraw(OdGiWorldDraw* draw) const override;
    void subViewportDraw(OdGiViewportDraw* draw) const override;
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override { return headerExtents(extents); }

protected:
    ERasterHeader* header() const override;
    void writeCheck() const override;
    const OdDgGraphicsElement* element() const override { return this; }
    std::vector<OdGePoint2d> boundary() const override;
};
typedef OdSmartPtr<OdDgRasterHeader3d> OdDgRasterHeader3dPtr;

class OdDgRasterComponent : public OdDgGraphicsElement, public OdDgRaster {
    ODDG_RX_FAMILY(OdDgRasterComponent, ELEM)
    DGN_ELEMENT_PAIR(88, 0)

    ERasterComponent* componentImpl() const;

    bool getOriginRight() const override;
    void setOriginRight(bool on) override;
    bool getOriginBottom() const override;
    void setOriginBottom(bool on) override;
    bool getHorizontalData() const override;
    void setHorizontalData(bool on) override;
    bool getRasterFlag8() const override;
    void setRasterFlag8(bool on) override;
    bool getTransparencyFlag() const override;
    void setTransparencyFlag(bool on) override;
    bool getPolarityFlag() const override;
    void setPolarityFlag(bool on) override;
    OdUInt8 getFormat() const override;
    void setFormat(OdUInt8 format) override;
    OdUInt8 getForegroundIndex() const override;
    void setForegroundIndex(OdUInt32 index) override;
    OdUInt8 getBackgroundIndex() const override;
    void setBackgroundIndex(OdUInt32 index) override;

    OdUInt16 getColumnOffset() const { return componentImpl()->columnOffset; }
    void setColumnOffset(OdUInt32 v);
    OdUInt16 getRowOffset() const { return componentImpl()->rowOffset; }
    void setRowOffset(OdUInt32 v);
    OdUInt16 getPixelCount() const { return componentImpl()->pixelCount; }
    void setPixelCount(OdUInt32 v);
    OdUInt32 getDataSize() const { return componentImpl()->getDataSize(); }
    OdResult setDataSize(OdUInt32 size);
    // Copies min(size, data size) bytes; answers the number copied.
    OdUInt32 getData(OdUInt8* buffer, OdUInt32 size) const;
    void setData(const OdUInt8* bytes, OdUInt32 size);

    // A component draws nothing of its own: its header draws the picture.
    bool subWorldDraw(OdGiWorldDraw*) const override { return true; }
};
typedef OdSmartPtr<OdDgRasterComponent> OdDgRasterComponentPtr;

namespace dgn::raster {
// The colour decision of a two-colour raster: whether the pixels are inverted, the background
// left transparent and the two colours exchanged.
struct ColorDecision {
    bool invert = false, transparent = false, swap = false;
    OdUInt8 foreground = 0, background = 0;  // the index bytes used (equal bytes: foreground 1)
};
ColorDecision decideColors(bool transparencyFlag, bool polarityFlag, OdUInt8 foreground, OdUInt8 background);
}  // namespace dgn::raster
