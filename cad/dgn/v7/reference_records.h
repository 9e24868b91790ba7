#pragma once
// Reference attachments (type 5 level 9, and the same body under type 66 level 5): another
// design placed by two origins, a transformation and a scale, clipped by a polygon, with a level
// mask per view and level symbology overrides. The record keeps the element's bytes as every raw
// record does (`body`: word 18 to the element's end, linkages included), so that a read record is
// written back byte for byte, and decodes its fields from them, never past the element's data
// before its linkages. A record changed through its setters, or made by `Create`, re-encodes
// `body` from its fields (refreshBody) in the form its reader reads, the linkages kept after it,
// and with the bytes no field holds as read (display flags, the 2D matrix's unread part, what
// follows the clip points). A record cut short is kept as read: its setters refuse to change it.
//
// The body, from byte 36 of the element (longs high word first, coordinates in units of
// resolution over the stream's divisor):
//     0 file name length (word), 2 file name (65 bytes, a zero byte ends it early), 67 file
//     number (byte), 68 file options (word), 70 display options (word), 72 display flags (16
//     bytes, not decoded: kept as read, fixed bytes in a created record), 88 eight level masks
//     (8 bytes each, little-endian, bit j-1 for level j), 152 reference origin (three longs),
//     164 transformation (3D nine D-floats row by row; 2D four D-floats, the 2x2 part, then 40
//     bytes not decoded, kept), 236 scale (D-float), 244 master origin (three longs, in 2D
//     too), 256 logical name length and 258 logical name (22 bytes), 280 description length and
//     282 description (42 bytes), 324 symbology overrides (word), 326 63 level symbology words,
//     452 a long kept, 456 the clip point count (signed word), 458 the clip points (x and y
//     longs each), then bytes kept up to the linkages.
// The reference name is data only: nothing here resolves or opens it.

#include "in_stream.h"
#include "records.h"

class CIsffOutStream;

class I_dgReference {
public:
    virtual OdString getDescription() const = 0;
    virtual OdString getFileName() const = 0;
    virtual OdUInt8 getFileNumber() const = 0;
    virtual OdString getLogicalName() const = 0;
    virtual OdGePoint3d getMasterOrigin() const = 0;
    virtual OdGePoint3d getReferenceOrigin() const = 0;
    virtual void getTransformation(double m[9]) const = 0;
    virtual double getScale() const = 0;
    // Bit 1 of the display options and of the file options.
    virtual bool getDisplayFlag() const = 0;
    virtual bool getFileFlag() const = 0;
    virtual void setFileFlag(bool on) = 0;
    virtual void setDescription(const OdString& text) = 0;
    virtual void setDisplayFlag(bool on) = 0;
    virtual void setFileName(const OdString& name) = 0;
    virtual void setFileNumber(OdUInt8 number) = 0;
    virtual void setLogicalName(const OdString& name) = 0;
    virtual void setMasterOrigin(const OdGePoint3d& origin) = 0;
    virtual void setReferenceOrigin(const OdGePoint3d& origin) = 0;
    virtual void setTransformation(const double m[9]) = 0;
    virtual void setScale(double scale) = 0;
    // The raw entry of view `view`; 28 for a view not below 8.
    virtual OdUInt64 getLevelMask(int view) const = 0;
    // The colour (high byte), weight (bits 3-7) and style (bits 0-2) override flags; answers the
    // style flag.
    virtual bool getSymbologyOverrides(bool& color, bool& weight, bool& style) const = 0;
    // Entry `index` (0 to 62, level index + 1) into `word`; answers it; 28 past the end.
    virtual OdUInt16 getLevelSymbology(OdUInt16& word, int index) const = 0;
    virtual int getClipPointCount() const = 0;
    // The 2D point with z 0; 28 past the end.
    virtual void getClipPoint(int index, OdGePoint3d& point) const = 0;
    virtual void setLevelMask(int view, OdUInt64 mask) = 0;
    // Colour sets the high byte to 0xFF (or 0), weight bits 3-7 to ones (or 0), style bits 0-2.
    virtual void setSymbologyOverrides(bool color, bool weight, bool style) = 0;
    virtual void setLevelSymbology(int index, OdUInt16 word) = 0;
    // A negative count is 0; more than 32767 (the count is a signed word) is error 5.
    virtual void setClipPointCount(int count) = 0;
    virtual void setClipPoint(int index, const OdGePoint2d& point) = 0;

protected:
    ~I_dgReference() = default;
};

namespace dgn7 {
constexpr int kReferenceFileNameWidth = 65;
constexpr int kReferenceLogicalNameWidth = 22;
constexpr int kReferenceDescriptionWidth = 42;
// The fixed part of the body, up to and with the clip point count.
constexpr OdUInt32 kReferenceFixedBytes = 458;
constexpr int kReferenceLevels = 63;
}  // namespace dgn7

class CIsffReference : public CIsffRawElement, public I_dgReference {
public:
    explicit CIsffReference(OdUInt16 word);
    void* getTypeInterface() override { return static_cast<I_dgReference*>(this); }

    OdString getDescription() const override { return description; }
    OdString getFileName() const override { return fileName; }
    OdUInt8 getFileNumber() const override { return fileNumber; }
    OdString getLogicalName() const override { return logicalName; }
    OdGePoint3d getMasterOrigin() const override { return masterOrigin; }
    OdGePoint3d getReferenceOrigin() const override { return referenceOrigin; }
    void getTransformation(double m[9]) const override;
    double getScale() const override { return scale; }
    bool getDisplayFlag() const override { return (displayOptions & 0x0002) != 0; }
    bool getFileFlag() const override { return (fileOptions & 0x0002) != 0; }
    void setFileFlag(bool on) override;
    void setDescription(const OdString& text) override;
    void setDisplayFlag(bool on) override;
    void setFileName(const OdString& name) override;
    void setFileNumber(OdUInt8 number) override;
    void setLogicalName(const OdString& name) override;
    void setMasterOrigin(const OdGePoint3d& origin) override;
    void setReferenceOrigin(const OdGePoint3d& origin) override;
    void setTransformation(const double m[9]) override;
    void setScale(double value) override;
    OdUInt64 getLevelMask(int view) const override;
    bool getSymbologyOverrides(bool& color, bool& weight, bool& style) const override;
    OdUInt16 getLevelSymbology(OdUInt16& word, int index) const override;
    int getClipPointCount() const override { return int(clipPoints.size()); }
    void getClipPoint(int index, OdGePoint3d& point) const override;
    void setLevelMask(int view, OdUInt64 mask) override;
    void setSymbologyOverrides(bool color, bool weight, bool style) override;
    void setLevelSymbology(int index, OdUInt16 word) override;
    void setClipPointCount(int count) override;
    void setClipPoint(int index, const OdGePoint2d& point) override;

    // Encodes `body` from the fields (the linkages kept at its end), in units of resolution; on a
    // record read incomplete, and so from every setter, OdError(eNotApplicable), nothing changed.
    void refreshBody();

    bool threeD = false;  // the design's dimension, which the transformation's form follows
    double divisor = 1.0;
    OdInt16 fileNameChars = 0;
    OdString fileName;
    OdUInt8 fileNumber = 0;
    OdUInt16 fileOptions = 0x0076;
    OdUInt16 displayOptions = 0x0002;
    OdArray<OdUInt64> levelMasks;
    OdGePoint3d referenceOrigin;
    double transformation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double scale = 1.0;
    OdGePoint3d masterOrigin;
    OdInt16 logicalNameChars = 0;
    OdString logicalName;
    OdInt16 descriptionChars = 0;
    OdString description;
    OdUInt16 symbologyOverrides = 0;
    OdArray<OdUInt16> levelSymbology;
    OdInt32 tailLong = 2147483647;
    OdArray<OdGePoint2d> clipPoints;
    // The bytes no field decodes, as read (a created record: the writer's fixed flag bytes, zeros,
    // nothing after the points).
    OdUInt8 displayFlags[16];
    OdUInt8 matrixGap[40] = {};
    OdArray<OdUInt8> tailBytes;

    // What the decoder found: the fixed fields whole (false: the fields after the cut keep their
    // defaults), and the clip point count as stored when it was negative or ran past the data
    // (the points kept are those the data holds).
    bool complete = true;
    bool clipCountBounded = false;
    OdInt16 storedClipCount = 0;

private:
    void requireComplete() const;
};

// The fields from `body` (its data before the linkages); never throws: a body cut short decodes
// what it holds (`complete` false), a negative clip count is 0 and one past the data is cut there
// (`clipCountBounded`).
void decodeReference(CIsffReference& record, bool threeD, double divisor);
// The fields in the reader's layout (coordinates × out.scale), without the linkages: the kept
// bytes where no field is, a bounded clip count as stored, and without clip points (and no
// bounded count) the five-point polygon around the whole range.
void encodeReferenceBody(CIsffOutStream& out, const CIsffReference& record);

// The read loop's reader, after the element header: the display header, the bytes kept, the
// fields decoded.
std::unique_ptr<CRecHeader> readReference(CIsffInStream& stream, OdUInt16 word);
// The record `Create` makes for 5/9 and 66/5: that header word, the defaults, the body encoded.
std::unique_ptr<CRecHeader> makeReferenceRecord(int type, int level);
