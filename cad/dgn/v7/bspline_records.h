#pragma once
// B-spline curves and surfaces: not one element but a run of them. A curve is its header (type 27),
// an optional knot element (26), one pole element (21) and, when rational, one weight element
// (28); a surface is its header (24), a knot element (26, present when either knot count is not
// 0), its boundary elements (25) and one pole element (21) per row, each followed by a weight
// element (28) when rational. The run reader consumes the elements after the header itself.
//
// Like every raw record, the header keeps its bytes in `body` (word 18 to the element's end,
// linkages included), and every further element of the run is kept whole in `run`, so that a read
// run is written back byte for byte. The fields are decoded from those bytes, never past an
// element's data. A record changed through its setters, or made by `Create`, is encoded again when
// it is written, in the form its reader reads back.
//
// Bodies, from byte 36; longs high word first, coordinates longs over the stream's divisor, knots,
// weights and boundary parameters longs of the value times 2147483647:
//   27: description length (long), params, pole count, knot count;
//   24: description length (long), u params, u pole count, u knot count, u rules, v params,
//       v pole count (rows), v knot count, v rules, boundary count;
//   26: the knots (a surface's u knots, then its v knots); 21: a count word, then the poles;
//   28: one weight per pole; 25: boundary number (from 1), point count, the (u, v) pairs.
// Parameter words: bits 0-3 order - 2, bit 4 displayed, bit 5 polygon displayed, bit 6 rational,
// bit 7 closed, bits 8-15 the curve type (kept as read).
//
// A component the run expects (a pole or weight element, or an optional knot or boundary element)
// that is of another type, deleted or cut short is not taken: the stream is set back before it, so
// that it is read as an element of its own. Counts are bounded by the elements that hold them; a
// count cut there, a missing component and a boundary number out of range are told as a repair of
// the read (kCountPastElement). Only elements with the complex bit are taken. A surface's boundary
// list is as long as the boundary elements the run holds name (never longer than their count), so
// a header that claims more makes no empty boundaries; a pole row longer or shorter than the
// header's u pole count is cut to it and told the same way.

#include <optional>
#include <vector>

#include "in_stream.h"
#include "records.h"

class CIsffOutStream;

class I_dgBSplineCurve {
public:
    virtual OdUInt8 getCurveType() const = 0;
    virtual double getKnot(OdUInt32 index) const = 0;
    virtual OdUInt32 getKnotCount() const = 0;
    virtual OdUInt32 getPoleCount() const = 0;
    virtual OdUInt32 getWeightCount() const = 0;
    virtual int getOrder() const = 0;
    virtual OdGePoint3d getPole(OdUInt32 index) const = 0;
    virtual double getWeight(OdUInt32 index) const = 0;
    virtual bool isClosed() const = 0;
    virtual bool isCurveDisplayed() const = 0;
    virtual bool isPolygonDisplayed() const = 0;
    virtual bool isRational() const = 0;
    virtual void setClosed(bool on) = 0;
    virtual void setCurveDisplayed(bool on) = 0;
    virtual void setCurveType(OdUInt8 type) = 0;
    virtual void setKnot(OdUInt32 index, double value) = 0;
    virtual void setKnotCount(OdUInt32 count) = 0;
    virtual void setPoleCount(OdUInt32 count) = 0;
    virtual void setWeightCount(OdUInt32 count) = 0;
    // Stores (order - 2) & 0xF and returns it.
    virtual int setOrder(int order) = 0;
    // The index brought into range first: modulo the count on a closed curve, else clamped;
    // error 28 on a curve without poles.
    virtual void setPole(OdInt64 index, const OdGePoint3d& pole) = 0;
    virtual void setPolygonDisplayed(bool on) = 0;
    virtual void setRational(bool on) = 0;
    virtual void setWeight(OdUInt32 index, double value) = 0;

protected:
    ~I_dgBSplineCurve() = default;
};

class I_dgBSplineSurface {
public:
    // Bits 0-4 u order, 5-9 v order, 10 displayed, 11 polygon displayed, 12 rational, 13 closed in
    // u, 14 closed in v; bit 15 left as the caller had it.
    virtual void getFlags(OdUInt16& flags) const = 0;
    virtual OdUInt32 getBoundaryCount() const = 0;
    virtual OdUInt32 getBoundaryPointCount(OdUInt16 boundary) const = 0;
    virtual void getBoundaryPoint(OdUInt16 boundary, OdUInt16 point, double& u, double& v) const = 0;
    virtual OdUInt16 getURuleCount() const = 0;
    virtual OdUInt16 getVRuleCount() const = 0;
    // Poles in row 0 and the number of rows; error 28 without rows.
    virtual void getPoleCounts(int& uCount, int& vCount) const = 0;
    virtual OdGePoint3d getPole(OdUInt16 u, OdUInt16 v) const = 0;
    // 1.0 without weight rows.
    virtual double getWeight(OdUInt16 u, OdUInt16 v) const = 0;
    virtual void getKnotCounts(int& uCount, int& vCount) const = 0;
    virtual double getUKnot(OdUInt16 index) const = 0;
    virtual double getVKnot(OdUInt16 index) const = 0;
    virtual void setFlags(OdUInt16 flags) = 0;
    virtual void setRuleCounts(OdUInt16 uRules, OdUInt16 vRules) = 0;
    virtual void setPoleCounts(OdUInt16 uCount, OdUInt16 vCount) = 0;
    virtual void setPole(OdUInt16 u, OdUInt16 v, const OdGePoint3d& pole) = 0;
    virtual void setWeight(OdUInt16 u, OdUInt16 v, double value) = 0;
    virtual void setKnotCounts(OdUInt16 uCount, OdUInt16 vCount) = 0;
    virtual void setUKnot(OdUInt16 index, double value) = 0;
    virtual void setVKnot(OdUInt16 index, double value) = 0;
    virtual void setBoundaryCount(OdUInt16 count) = 0;
    virtual void setBoundaryPointCount(OdUInt16 boundary, OdUInt16 count) = 0;
    virtual void setBoundaryPoint(OdUInt16 boundary, OdUInt16 point, double u, double v) = 0;

protected:
    ~I_dgBSplineSurface() = default;
};

namespace dgn7 {
// The scale of knots, weights and boundary parameters.
constexpr double kBSplineValueScale = 2147483647.0;
// The most points one boundary element holds; a longer boundary takes several.
constexpr OdUInt32 kBoundaryPointsPerElement = 151;
}  // namespace dgn7

// One element of a run after its header, as read: its header word and every byte after word 1.
struct CIsffRunElement {
    OdUInt16 headerWord = 0;
    OdArray<OdUInt8> bytes;
};

// What both run records share: the elements after the header, and what a write needs to encode a
// changed record again in the form it was read.
class CIsffBSplineRun : public CIsffRawElement {
public:
    using CIsffRawElement::CIsffRawElement;
    std::vector<CIsffRunElement> run;
    // Set by every setter and by Create: the writer encodes the fields rather than the bytes.
    bool changed = false;
    // False when the header is too short for its fields: the record keeps its bytes and the run it
    // took, is written back as read and is left out of the conversion. A setter makes it a whole
    // record again, encoded from its fields.
    bool decoded = true;
    // The dimension and coordinate divisor the record was read with (unset: the writer's).
    std::optional<bool> threeD;
    double unitsDivisor = 1.0;

protected:
    // Every setter: the record is encoded from its fields from now on.
    void touched() {
        changed = true;
        decoded = true;
    }
};

class CIsffBSplineCurve : public CIsffBSplineRun, public I_dgBSplineCurve {
public:
    using CIsffBSplineRun::CIsffBSplineRun;
    void* getTypeInterface() override { return static_cast<I_dgBSplineCurve*>(this); }

    OdUInt8 getCurveType() const override { return OdUInt8(params >> 8); }
    double getKnot(OdUInt32 index) const override;
    OdUInt32 getKnotCount() const override { return knots.size(); }
    OdUInt32 getPoleCount() const override { return poles.size(); }
    OdUInt32 getWeightCount() const override { return weights.size(); }
    int getOrder() const override { return (params & 0xF) + 2; }
    OdGePoint3d getPole(OdUInt32 index) const override;
    double getWeight(OdUInt32 index) const override;
    bool isClosed() const override { return (params & 0x80) != 0; }
    bool isCurveDisplayed() const override { return (params & 0x10) != 0; }
    bool isPolygonDisplayed() const override { return (params & 0x20) != 0; }
    bool isRational() const override { return (params & 0x40) != 0; }
    void setClosed(bool on) override { setBit(0x80, on); }
    void setCurveDisplayed(bool on) override { setBit(0x10, on); }
    void setCurveType(OdUInt8 type) override;
    void setKnot(OdUInt32 index, double value) override;
    void setKnotCount(OdUInt32 count) override;
    void setPoleCount(OdUInt32 count) override;
    void setWeightCount(OdUInt32 count) override;
    int setOrder(int order) override;
    void setPole(OdInt64 index, const OdGePoint3d& pole) override;
    void setPolygonDisplayed(bool on) override { setBit(0x20, on); }
    void setRational(bool on) override { setBit(0x40, on); }
    void setWeight(OdUInt32 index, double value) override;

    OdUInt16 params = 0x0011;
    OdArray<OdInt32> knots;
    OdArray<OdGePoint3d> poles;
    OdArray<OdInt32> weights;

private:
    void setBit(OdUInt16 bit, bool on);
};

class CIsffBSplineSurface : public CIsffBSplineRun, public I_dgBSplineSurface {
public:
    using CIsffBSplineRun::CIsffBSplineRun;
    void* getTypeInterface() override { return static_cast<I_dgBSplineSurface*>(this); }

    void getFlags(OdUInt16& flags) const override;
    OdUInt32 getBoundaryCount() const override { return OdUInt32(boundaries.size()); }
    OdUInt32 getBoundaryPointCount(OdUInt16 boundary) const override;
    void getBoundaryPoint(OdUInt16 boundary, OdUInt16 point, double& u, double& v) const override;
    OdUInt16 getURuleCount() const override { return uRules; }
    OdUInt16 getVRuleCount() const override { return vRules; }
    void getPoleCounts(int& uCount, int& vCount) const override;
    OdGePoint3d getPole(OdUInt16 u, OdUInt16 v) const override;
    double getWeight(OdUInt16 u, OdUInt16 v) const override;
    void getKnotCounts(int& uCount, int& vCount) const override;
    double getUKnot(OdUInt16 index) const override;
    double getVKnot(OdUInt16 index) const override;
    void setFlags(OdUInt16 flags) override;
    void setRuleCounts(OdUInt16 u, OdUInt16 v) override;
    void setPoleCounts(OdUInt16 uCount, OdUInt16 vCount) override;
    void setPole(OdUInt16 u, OdUInt16 v, const OdGePoint3d& pole) override;
    void setWeight(OdUInt16 u, OdUInt16 v, double value) override;
    void setKnotCounts(OdUInt16 uCount, OdUInt16 vCount) override;
    void setUKnot(OdUInt16 index, double value) override;
    void setVKnot(OdUInt16 index, double value) override;
    void setBoundaryCount(OdUInt16 count) override;
    void setBoundaryPointCount(OdUInt16 boundary, OdUInt16 count) override;
    void setBoundaryPoint(OdUInt16 boundary, OdUInt16 point, double u, double v) override;

    struct BoundaryPoint {
        OdInt32 u = 0, v = 0;
    };
    OdUInt16 uParams = 0, uRules = 0, vParams = 0, vRules = 0;
    std::vector<std::vector<OdGePoint3d>> poles;
    std::vector<std::vector<OdInt32>> weights;
    OdArray<OdInt32> uKnots, vKnots;
    std::vector<std::vector<BoundaryPoint>> boundaries;
};

// The read loop's readers, after the element header of a 27 or 24: the display header and the
// header's bytes, then the run's further elements, each taken only when it is of the type the run
// expects there; the fields decoded from the bytes kept.
std::unique_ptr<CRecHeader> readBSplineCurve(CIsffInStream& stream, OdUInt16 word);
std::unique_ptr<CRecHeader> readBSplineSurface(CIsffInStream& stream, OdUInt16 word);

// The fields from the kept bytes (the header's `body` and `run`), in the dimension and divisor
// given. Answers whether a count was cut or a component was missing. Error 46 when the header is
// too short for its fixed fields.
bool decodeBSplineCurve(CIsffBSplineCurve& record, bool threeD, double divisor);
bool decodeBSplineSurface(CIsffBSplineSurface& record, bool threeD, double divisor);

// The records `Create` makes: a curve at level 1, deleted until the caller clears the bit, params
// 0x0011; a surface at the requested level, not deleted, every word 0. Both are written encoded.
std::unique_ptr<CRecHeader> makeBSplineRecord(int type, int level);

// The writer's dispatch for both run records: a read, unchanged run goes out as its bytes (the
// header through `writeHeader`, the writer's form of a raw element, then every element of the
// run); a changed or created one is encoded from its fields, the components with the complex bit.
void writeBSplineRun(CIsffOutStream& out, CIsffBSplineRun& record,
                     void (*writeHeader)(CIsffOutStream&, CIsffRawElement&));
