#pragma once
// Multilines (type 36): parallel profile lines at their distances from the defining points, with
// caps, breaks, fill, hatch patterns and custom line styles, all in the element's body. The
// record keeps the bytes it was read from (`body`, as every raw element does) and decodes its
// fields from them, never past the element's data (the bytes before its linkages): a profile,
// point or break count that claims more than the element holds is cut to what it holds, a
// repair of the read.

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "v7/in_stream.h"
#include "v7/records.h"

struct DG_MLINE_PROFILE {
    double distance = 0;
    OdUInt32 symbology = 0;
};

struct DG_MLINE_BREAK {
    OdUInt16 lineMask = 0;  // bit k: profile k
    OdUInt16 breakFlags = 0;
    double offset = 0, length = 0;
};

struct DG_MLINE_POINT {
    DG_ASSOC_POINT position;  // `point` holds x, y, z of a plain point
    OdUInt16 pointFlags = 0;  // bits 0-1: 0 plain, 1 associated, 2 relative to point 0
    std::vector<DG_MLINE_BREAK> breaks;
};

namespace dgn7 {
// Line style table entries of the caps after the 16 profile entries.
constexpr int kMlineStartCapStyle = 16, kMlineEndCapStyle = 17, kMlineMiddleCapStyle = 18, kMlineStyleEntries = 19;
// The fixed part of the body: bytes 36 to 107 of the element.
constexpr OdUInt32 kMlineFixedBytes = 72;
}  // namespace dgn7

class I_dgMultiLine {
public:
    virtual const DG_MLINE_POINT& getPoint(int index, int& kind) const = 0;
    virtual double getEndCapAngle() const = 0;
    virtual void getEndCapSymbology(OdUInt32& out) const = 0;
    virtual void getMiddleCapSymbology(OdUInt32& out) const = 0;
    virtual int getProfileCount() const = 0;
    virtual void getProfile(int index, OdUInt32& symbology, double& distance) const = 0;
    virtual int getPointCount() const = 0;
    virtual double getStartCapAngle() const = 0;
    virtual void getStartCapSymbology(OdUInt32& out) const = 0;
    virtual bool isClosed() const = 0;
    virtual bool isFilled() const = 0;
    virtual void setEndCapAngle(double angle) = 0;
    virtual void setEndCapSymbology(const OdUInt32& value) = 0;
    virtual void setMiddleCapSymbology(const OdUInt32& value) = 0;
    virtual void setProfileCount(int count) = 0;
    virtual void setProfile(int index, const OdUInt32& symbology, double distance) = 0;
    virtual void setPoint(int index, const DG_ASSOC_POINT& position, int kind) = 0;
    virtual void setPointCount(int count) = 0;
    virtual void setStartCapAngle(double angle) = 0;
    virtual void setStartCapSymbology(const OdUInt32& value) = 0;
    virtual void setClosed(bool closed) = 0;
    virtual void setFilled(bool filled) = 0;
    virtual DG_MLINE_BREAK& getBreak(int point, int index) = 0;
    // 0 for a point index out of range.
    virtual int getBreakCount(int point) const = 0;
    virtual void setBreakCount(int point, int count) = 0;
    virtual void setPatternCount(OdUInt8 count) = 0;
    virtual OdUInt8 getPatternCount() const = 0;
    virtual I_dgPatternAttrib* getPattern(OdUInt8 index) = 0;
    // Entries 0-15 the profiles, 16-18 the start, end and middle caps; null when not made.
    virtual I_dgCustStyleAttrib* getLineStyle(int index) = 0;
    virtual I_dgCustStyleAttrib* getOrCreateLineStyle(int index) = 0;

protected:
    ~I_dgMultiLine() = default;
};

class CIsffMultiLine : public CIsffRawElement, public I_dgMultiLine {
public:
    // The reading constructor: the element's header word, every field zero.
    explicit CIsffMultiLine(OdUInt16 word);
    // The new record of the factory: type 36 at level 1, deleted until the caller clears the bit.
    CIsffMultiLine();

    void* getTypeInterface() override { return static_cast<I_dgMultiLine*>(this); }
    // The association id and the fill colour live in the body, not in linkages.
    bool getAssociationId(OdInt32& id) override;
    int getFillColor() override;
    void setAssociationId(OdInt32 id) override;
    void setFillColor(int colour) override;

    const DG_MLINE_POINT& getPoint(int index, int& kind) const override;
    double getEndCapAngle() const override { return endCapAngle; }
    void getEndCapSymbology(OdUInt32& out) const override { out = endCapSymbology; }
    void getMiddleCapSymbology(OdUInt32& out) const override { out = middleCapSymbology; }
    int getProfileCount() const override { return int(profiles.size()); }
    void getProfile(int index, OdUInt32& symbology, double& distance) const override;
    int getPointCount() const override { return int(points.size()); }
    double getStartCapAngle() const override { return startCapAngle; }
    void getStartCapSymbology(OdUInt32& out) const override { out = startCapSymbology; }
    bool isClosed() const override { return (multilineFlags & 1) != 0; }
    bool isFilled() const override { return (multilineFlags & 2) != 0; }
    void setEndCapAngle(double angle) override;
    void setEndCapSymbology(const OdUInt32& value) override;
    void setMiddleCapSymbology(const OdUInt32& value) override;
    void setProfileCount(int count) override;
    void setProfile(int index, const OdUInt32& symbology, double distance) override;
    void setPoint(int index, const DG_ASSOC_POINT& position, int kind) override;
    void setPointCount(int count) override;
    void setStartCapAngle(double angle) override;
    void setStartCapSymbology(const OdUInt32& value) override;
    void setClosed(bool closed) override;
    void setFilled(bool filled) override;
    DG_MLINE_BREAK& getBreak(int point, int index) override;
    int getBreakCount(int point) const override;
    void setBreakCount(int point, int count) override;
    void setPatternCount(OdUInt8 count) override;
    OdUInt8 getPatternCount() const override { return OdUInt8(patterns.size()); }
    I_dgPatternAttrib* getPattern(OdUInt8 index) override;
    I_dgCustStyleAttrib* getLineStyle(int index) override;
    I_dgCustStyleAttrib* getOrCreateLineStyle(int index) override;

    double startCapAngle = 0, endCapAngle = 0;
    std::array<OdUInt8, 3> extraBytes{};
    OdUInt8 fillColor = 0;
    OdUInt16 multilineFlags = 0;  // bit 0 closed, bit 1 filled
    std::array<OdUInt16, 5> extraWords1{};
    OdUInt32 startCapSymbology = 0, endCapSymbology = 0, middleCapSymbology = 0;
    std::array<OdUInt16, 8> extraWords2{};
    OdInt32 extraLong = 0;
    OdUInt32 associationId = 0;
    std::vector<DG_MLINE_PROFILE> profiles;
    std::vector<DG_MLINE_POINT> points;
    std::vector<std::unique_ptr<CPatternAttrib>> patterns;
    // Made on first use: 19 entries (see dgn7::kMlineStyleEntries).
    std::unique_ptr<std::array<std::unique_ptr<CCustStyleAttrib>, dgn7::kMlineStyleEntries>> lineStyles;
    // Set by every setter, and by the operations that hand out a writable break, pattern or line
    // style: `body` may no longer hold the fields and is encoded again before the record is written.
    bool changed = false;
    // The dimension and the coordinate divisor the record was read with; unset dimension for a
    // record made in memory, which goes out in the output's.
    std::optional<bool> threeD;
    double unitsDivisor = 1.0;
};

// Decodes the fields of `record` from its `body` (bytes 36 on, linkages included) and its
// attributes; `is3d` decides the pattern rotation's form and `divisor` divides coordinates and
// profile distances. Returns false when a count claimed more than the element holds (the count
// is cut, what is there is read). Error 46 when the body ends inside the fixed part.
bool decodeMultiLine(CIsffMultiLine& record, bool is3d, double divisor);
// The read loop's reader: display header, the bytes to the element's end, then the decoding; an
// overstated count is a repair of the stream (dgn7::kCountPastElement).
void readMultiLine(CIsffInStream& stream, CIsffMultiLine& record);
// The body of a multiline (bytes 36 on, without its linkages) in the form readMultiLine reads
// back: every field as the reader takes it, the point flags whole, the trailing records of its
// patterns and of the custom line styles it holds with their modifiers. Coordinates, distances,
// break offsets and lengths times the stream's scale. 5 for an element longer than 65535 words.
void encodeMultiLineBody(CIsffOutStream& out, const CIsffMultiLine& record);
// A changed record as the writer writes it: display header, its body encoded again in the
// dimension it was read in (the output's for a record made in memory) and in its own units,
// then its linkages as the linkage writer writes them. The record itself is left as it is.
void writeMultiLineForOutput(CIsffOutStream& out, const CIsffMultiLine& record);
// The same for the read loop: a new record of the element's header word, read.
std::unique_ptr<CRecHeader> readMultiLineElement(CIsffInStream& stream, OdUInt16 word);
