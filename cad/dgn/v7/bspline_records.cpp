/*
 * Reads, edits and writes B-spline curves and surfaces, each stored as a header element followed
 * by a run of component elements for knots, boundaries, poles and weights. The read functions
 * gather the run from the stream as raw bytes, and the decode functions turn those bytes into the
 * record's arrays, answering whether anything had to be cut. Knots, weights and boundary points
 * stay in the record as scaled integers; getters and setters convert them, and the setters finish
 * with touched(). On writing, an unchanged record that came from a file goes out from its raw
 * bytes, while any other is encoded afresh from its arrays.
 */
#include "v7/bspline_records.h"

#include <algorithm>
#include <cmath>

#include "platform/common/byte_order.h"
#include "v7/out_stream.h"
#include "v7/read_loop.h"

namespace {

// The decoders walk a run with one index that never goes back, so components count only in this
// order: knots, a surface's boundaries, then poles, with the weights after the poles they belong
// to. The writers below emit the same order.
constexpr int kKnotType = 26, kPoleType = 21, kWeightType = 28, kBoundaryType = 25;
// Bytes 4 to 35 of an element: its range and display header, before the body at byte 36.
constexpr OdUInt32 kDisplayBytes = 32;

// Reads words and longs from a run of bytes, never past its end.
class Cursor {
public:
    // The bytes are not copied, so the array behind `data` must outlive the cursor and keep its
    // storage while the cursor is in use.
    Cursor(const OdUInt8* data, OdUInt32 size) : data_(data), size_(size) {}
    // at_ never passes size_, because word() checks before it advances; the unsigned difference
    // therefore cannot wrap.
    OdUInt32 left() const { return size_ - at_; }
    OdUInt16 word() {
        if (left() < 2) throw OdError(eEndOfFile);
        const OdUInt16 w = load_le16(data_ + at_);
        at_ += 2;
        return w;
    }
    // A long is stored as two little-endian words with the high word first: bytes 01 00 02 00 give
    // words 1 and 2, so 0x00010002 = 65538. The high word is read in a statement of its own
    // because C++ does not fix the order in which the two operands of `|` are evaluated.
    OdInt32 longValue() {
        const OdUInt32 high = word();
        return OdInt32((high << 16) | word());
    }

private:
    const OdUInt8* data_;
    OdUInt32 size_;
    OdUInt32 at_ = 0;
};

// The header's data: its body up to its linkages.
Cursor headerData(const CIsffRawElement& record) { return Cursor(record.body.getPtr(), OdUInt32(record.dataSize())); }

// The body (byte 36 on) of a run element up to its linkages, when it has any.
Cursor componentData(const CIsffRunElement& element) {
    // `bytes` begins at byte 4 of the element, after the header word and length, which is why
    // skipping kDisplayBytes lands on byte 36. An element that ends within its display header
    // gives an empty cursor, so callers see no items rather than an error.
    const OdArray<OdUInt8>& b = element.bytes;
    const OdUInt32 end = OdUInt32(std::min<OdUInt64>(b.size(), linkageStart(b.getPtr(), b.size())));
    if (end <= kDisplayBytes) return Cursor(b.getPtr(), 0);
    return Cursor(b.getPtr() + kDisplayBytes, end - kDisplayBytes);
}

// The type sits in bits 8 to 14 of the header word; the mask drops bit 15. With word 0x1505, the
// shift gives 0x15, which is type 21.
int typeOf(const CIsffRunElement& element) { return (element.headerWord >> 8) & 0x7F; }

// Takes the next element into `run` when it is of `type`, not deleted and whole (its display
// header included); otherwise the stream is set back before it, so that the read loop reads it
// as an element of its own.
bool takeNext(CIsffInStream& stream, int type, std::vector<CIsffRunElement>& run) {
    // Looking ahead moves the stream, so the four values that readHeader changes are noted first
    // and put back on refusal. A refused element thus leaves no trace, neither in the position nor
    // in the element count. If state is added to the stream that readHeader changes, it must be
    // saved and restored here too.
    const OdUInt64 start = stream.nextElement;
    if (start + 4 > stream.length()) return false;
    const OdUInt16 savedWord = stream.currentHeader.headerWord;
    const OdUInt64 savedBody = stream.bodyStart;
    const int savedCount = stream.elementCount;
    const CRecHeader& header = stream.readHeader();
    // A component carries the complex bit: an element without it ends the run.
    const bool fits = header.getType() == type && header.isComplexComponent() && !header.isDeleted() &&
                      stream.nextElement <= stream.length() && stream.nextElement >= stream.bodyStart + kDisplayBytes;
    if (!fits) {
        stream.currentHeader.headerWord = savedWord;
        stream.bodyStart = savedBody;
        stream.nextElement = start;
        stream.elementCount = savedCount;
        stream.seek(start);
        return false;
    }
    CIsffRunElement element;
    element.headerWord = header.headerWord;
    // The bytes are kept whole, display header and linkages included, so that writeBSplineRun can
    // send the element out again without decoding it.
    stream.readRestOfElement(element.bytes);
    run.push_back(std::move(element));
    return true;
}

// Truncation makes the conversion lossy: a scaled value of 7.9 is stored as 7, so a getter may
// answer slightly less than what was set. A value of 1.0 is stored as the scale itself, the number
// used below wherever a missing weight must count as 1.
OdInt32 toFixed(double value) {
    return truncatedInt32(value * dgn7::kBSplineValueScale);  // truncated, as the values are stored
}

double fromFixed(OdInt32 value) { return value / dgn7::kBSplineValueScale; }

// Works for both OdArray and std::vector. The index is widened to 64 bits before the comparison,
// and an empty array refuses every index, 0 included, which getPoleCounts relies on.
template <class Array>
void checkIndex(const Array& values, OdUInt64 index) {
    if (index >= OdUInt64(values.size())) throw OdError(eInvalidIndex);
}

// The coordinates are read in separate statements to keep the file's x, y, z order. A 2D pole
// takes 8 bytes and gets z = 0; a 3D pole takes 12. Dividing by `divisor` is undone on writing,
// when the stream's scale is set to the same number.
OdGePoint3d readPole(Cursor& c, bool threeD, double divisor) {
    OdGePoint3d p;
    p.x = c.longValue() / divisor;
    p.y = c.longValue() / divisor;
    p.z = threeD ? c.longValue() / divisor : 0.0;
    return p;
}

// The count of items of `bytesEach` bytes that `c` holds of the `claimed`; `cut` set when fewer.
OdUInt32 bounded(const Cursor& c, OdUInt32 claimed, OdUInt32 bytesEach, bool& cut) {
    // Partial items at the end do not count: with 30 bytes left and 4 bytes each there is room for
    // 7, so a claim of 9 gives 7 and sets `cut`. The flag is never cleared here, so one variable
    // can gather the result of several calls. Limiting the count first also keeps a false claim
    // from reserving memory the element cannot fill.
    const OdUInt32 room = c.left() / bytesEach;
    if (claimed <= room) return claimed;
    cut = true;
    return room;
}

}  // namespace

// A run whose header is too short for its fields: kept as read, its fields left as they are.
template <class Record>
std::unique_ptr<CRecHeader> undecoded(std::unique_ptr<Record> record, const CIsffInStream& stream) {
    // Dimension and divisor are still taken from the stream, since they do not depend on the
    // header's counts and writeEncodedRun needs them should the record be encoded.
    record->decoded = false;
    record->threeD = stream.is3d;
    record->unitsDivisor = stream.uorScale;
    return record;
}

// ---- the curve ----

double CIsffBSplineCurve::getKnot(OdUInt32 index) const {
    checkIndex(knots, index);
    return fromFixed(knots[index]);
}

OdGePoint3d CIsffBSplineCurve::getPole(OdUInt32 index) const {
    checkIndex(poles, index);
    return poles[index];
}

double CIsffBSplineCurve::getWeight(OdUInt32 index) const {
    checkIndex(weights, index);
    return fromFixed(weights[index]);
}

// Changes only the bits given in `bit`; the order in the low four bits and the curve type in the
// high byte keep their values unless the mask covers them.
void CIsffBSplineCurve::setBit(OdUInt16 bit, bool on) {
    params = on ? OdUInt16(params | bit) : OdUInt16(params & ~bit);
    touched();
}

void CIsffBSplineCurve::setCurveType(OdUInt8 type) {
    params = OdUInt16((params & 0x00FF) | (OdUInt16(type) << 8));
    touched();
}

// The knot must exist already: call setKnotCount first, as this setter never grows the array. The
// same holds for setWeight and its count.
void CIsffBSplineCurve::setKnot(OdUInt32 index, double value) {
    checkIndex(knots, index);
    knots[index] = toFixed(value);
    touched();
}

// Knots that remain keep their values and new ones start at 0. Poles and order are not adjusted to
// match, so the caller keeps the three consistent.
void CIsffBSplineCurve::setKnotCount(OdUInt32 count) {
    knots.resize(count, 0);
    touched();
}

void CIsffBSplineCurve::setPoleCount(OdUInt32 count) {
    poles.resize(count, OdGePoint3d());
    // A weight for every pole, so that a rational curve is written with all of them; a new one
    // weighs 1.
    if (isRational() || !weights.empty()) weights.resize(count, OdInt32(dgn7::kBSplineValueScale));
    touched();
}

void CIsffBSplineCurve::setWeightCount(OdUInt32 count) {
    weights.resize(count, 0);
    touched();
}

// The low four bits hold the order less 2, so order 4 is stored as 2 and orders 2 to 17 fit.
// Others wrap: 18 is stored as 0. The answer is the stored number, not the order.
int CIsffBSplineCurve::setOrder(int order) {
    const int stored = (order - 2) & 0xF;
    params = OdUInt16((params & ~0xF) | stored);
    touched();
    return stored;
}

// Out-of-range indexes are mapped rather than refused, unlike in getPole. With 5 poles, index -1
// becomes 4 on a closed curve and 0 on an open one; index 7 becomes 2 or 4. The second addition of
// n is needed because % keeps the sign of a negative index. The check for no poles comes first,
// since both the remainder and the clamp need n to be at least 1.
void CIsffBSplineCurve::setPole(OdInt64 index, const OdGePoint3d& pole) {
    const OdInt64 n = OdInt64(poles.size());
    if (n == 0) throw OdError(eInvalidIndex);
    if (isClosed())
        index = ((index % n) + n) % n;
    else
        index = std::clamp<OdInt64>(index, 0, n - 1);
    poles[OdUInt32(index)] = pole;
    touched();
}

void CIsffBSplineCurve::setWeight(OdUInt32 index, double value) {
    checkIndex(weights, index);
    weights[index] = toFixed(value);
    touched();
}

// Answers true when the run held less than the header claims; the record then has what could be
// read. The 10 bytes needed are one long and three words: params, pole count and knot count.
bool decodeBSplineCurve(CIsffBSplineCurve& record, bool threeD, double divisor) {
    Cursor header = headerData(record);
    if (header.left() < 10) throw OdError(eEndOfFile);  // the element is too short for its counts
    header.longValue();                                 // the description length: the run says it
    const OdUInt16 params = header.word();
    const OdUInt16 poleCount = header.word();
    const OdUInt16 knotCount = header.word();
    bool cut = false;
    // Everything is decoded into locals and handed to the record at the end, so an exception on
    // the way leaves the record's fields as they were.
    OdArray<OdInt32> knots, weights;
    OdArray<OdGePoint3d> poles;
    std::size_t i = 0;
    const auto& run = record.run;
    if (i < run.size() && typeOf(run[i]) == kKnotType) {
        Cursor c = componentData(run[i++]);
        const OdUInt32 n = bounded(c, knotCount, 4, cut);
        knots.reserve(n);
        for (OdUInt32 k = 0; k < n; ++k) knots.push_back(c.longValue());
    }
    if (i < run.size() && typeOf(run[i]) == kPoleType) {
        Cursor c = componentData(run[i++]);
        if (c.left() >= 2) c.word();  // the element's own count: the header's is the curve's
        // The element's count word has been consumed by now, so the room is measured in whole
        // poles. Five 3D poles need 60 bytes after that word; with only 50, four are read and
        // `cut` is set.
        const OdUInt32 n = bounded(c, poleCount, threeD ? 12 : 8, cut);
        poles.reserve(n);
        for (OdUInt32 k = 0; k < n; ++k) poles.push_back(readPole(c, threeD, divisor));
    } else if (poleCount != 0) {
        cut = true;  // the pole element is missing
    }
    if (params & 0x40) {
        if (i < run.size() && typeOf(run[i]) == kWeightType) {
            Cursor c = componentData(run[i++]);
            // The weights are measured against the poles actually read, not the header's count, so
            // a shortened pole list does not ask for weights that have no pole.
            const OdUInt32 n = bounded(c, poles.size(), 4, cut);
            weights.reserve(n);
            for (OdUInt32 k = 0; k < n; ++k) weights.push_back(c.longValue());
        } else if (!poles.empty()) {
            cut = true;  // the weight element is missing
        }
    }
    record.params = params;
    record.knots = knots;
    record.poles = poles;
    record.weights = weights;
    record.threeD = threeD;
    record.unitsDivisor = divisor;
    return cut;
}

// The stream stands just past the header's first four bytes, so `start` is the position of the
// element itself, which is what a repair is noted against.
std::unique_ptr<CRecHeader> readBSplineCurve(CIsffInStream& stream, OdUInt16 word) {
    const OdUInt64 start = stream.bodyStart - 4;
    auto record = std::make_unique<CIsffBSplineCurve>(word);
    stream.readDispHeader(*record);
    stream.readRestOfElement(record->body);
    // Linkages belong to the body but not to the counts, so they are taken off before the length
    // is tested. The min keeps the unsigned subtraction from wrapping.
    const OdUInt32 data = record->body.size() - std::min(record->body.size(), record->attributeBytes.size());
    // A header too short for its counts still takes the components that follow it, so that the
    // whole run is kept as read; a weight element may follow, whatever the params said.
    const bool rational = data < 10 || (load_le16(record->body.getPtr() + 4) & 0x40) != 0;
    takeNext(stream, kKnotType, record->run);
    takeNext(stream, kPoleType, record->run);
    if (rational) takeNext(stream, kWeightType, record->run);
    if (data < 10) return undecoded(std::move(record), stream);
    if (decodeBSplineCurve(*record, stream.is3d, stream.uorScale))
        dgn7::noteRepair(stream, dgn7::kCountPastElement, start);
    return record;
}

// ---- the surface ----

void CIsffBSplineSurface::getFlags(OdUInt16& flags) const {
    // Packs both directions into one word: u order in bits 0 to 4, v order in bits 5 to 9, then
    // single flags. Bit 15 is the caller's own and passes through, so `flags` must be initialised
    // before the call. For example, uParams 0x42 and vParams 0x01 give order 4, order 3 and
    // 0x1000, together 0x1064.
    OdUInt16 f = OdUInt16(flags & 0x8000);
    f |= OdUInt16((uParams & 0xF) + 2);
    f |= OdUInt16(((vParams & 0xF) + 2) << 5);
    if (uParams & 0x10) f |= 0x0400;
    if (uParams & 0x20) f |= 0x0800;
    if (uParams & 0x40) f |= 0x1000;
    if (uParams & 0x80) f |= 0x2000;
    if (vParams & 0x80) f |= 0x4000;
    flags = f;
}

OdUInt32 CIsffBSplineSurface::getBoundaryPointCount(OdUInt16 boundary) const {
    checkIndex(boundaries, boundary);
    return OdUInt32(boundaries[boundary].size());
}

void CIsffBSplineSurface::getBoundaryPoint(OdUInt16 boundary, OdUInt16 point, double& u, double& v) const {
    checkIndex(boundaries, boundary);
    checkIndex(boundaries[boundary], point);
    u = fromFixed(boundaries[boundary][point].u);
    v = fromFixed(boundaries[boundary][point].v);
}

// The u count is that of the first row. Rows read from a file may differ in length, which is why
// getPole checks `u` against the row it addresses. A surface without poles throws.
void CIsffBSplineSurface::getPoleCounts(int& uCount, int& vCount) const {
    checkIndex(poles, 0);
    uCount = int(poles[0].size());
    vCount = int(poles.size());
}

OdGePoint3d CIsffBSplineSurface::getPole(OdUInt16 u, OdUInt16 v) const {
    checkIndex(poles, v);
    checkIndex(poles[v], u);
    return poles[v][u];
}

// Without stored weights each pole weighs 1 and the indexes are not checked. The curve's getWeight
// throws in that case instead.
double CIsffBSplineSurface::getWeight(OdUInt16 u, OdUInt16 v) const {
    if (weights.empty()) return 1.0;
    checkIndex(weights, v);
    checkIndex(weights[v], u);
    return fromFixed(weights[v][u]);
}

void CIsffBSplineSurface::getKnotCounts(int& uCount, int& vCount) const {
    uCount = int(uKnots.size());
    vCount = int(vKnots.size());
}

double CIsffBSplineSurface::getUKnot(OdUInt16 index) const {
    checkIndex(uKnots, index);
    return fromFixed(uKnots[index]);
}

double CIsffBSplineSurface::getVKnot(OdUInt16 index) const {
    checkIndex(vKnots, index);
    return fromFixed(vKnots[index]);
}

// The reverse of getFlags for the bits both use: 0x1064 gives uParams 0x42 and a v order nibble of
// 1. Both words are rebuilt from nothing, so bits they held that have no place in `flags` are not
// carried over. Bit 15 of `flags` is ignored.
void CIsffBSplineSurface::setFlags(OdUInt16 flags) {
    OdUInt16 u = OdUInt16(((flags & 0x1F) - 2) & 0xF);
    if (flags & 0x0400) u |= 0x10;
    if (flags & 0x0800) u |= 0x20;
    if (flags & 0x1000) u |= 0x40;
    if (flags & 0x2000) u |= 0x80;
    OdUInt16 v = OdUInt16((((flags >> 5) & 0x1F) - 2) & 0xF);
    if (flags & 0x4000) v |= 0x80;
    v |= 0xB200;
    uParams = u;
    vParams = v;
    touched();
}

void CIsffBSplineSurface::setRuleCounts(OdUInt16 u, OdUInt16 v) {
    uRules = u;
    vRules = v;
    touched();
}

// Earlier poles and weights are discarded, not resized, so call this before setPole and setWeight.
// The outer index is v and the inner one u, here and in the file's rows. Weights are made whatever
// the params say, start at 0, and are written only when uParams has bit 0x40.
void CIsffBSplineSurface::setPoleCounts(OdUInt16 uCount, OdUInt16 vCount) {
    poles.assign(vCount, std::vector<OdGePoint3d>(uCount));
    weights.assign(vCount, std::vector<OdInt32>(uCount, 0));
    touched();
}

void CIsffBSplineSurface::setPole(OdUInt16 u, OdUInt16 v, const OdGePoint3d& pole) {
    checkIndex(poles, v);
    checkIndex(poles[v], u);
    poles[v][u] = pole;
    touched();
}

void CIsffBSplineSurface::setWeight(OdUInt16 u, OdUInt16 v, double value) {
    checkIndex(weights, v);
    checkIndex(weights[v], u);
    weights[v][u] = toFixed(value);
    touched();
}

void CIsffBSplineSurface::setKnotCounts(OdUInt16 uCount, OdUInt16 vCount) {
    uKnots.resize(uCount, 0);
    vKnots.resize(vCount, 0);
    touched();
}

void CIsffBSplineSurface::setUKnot(OdUInt16 index, double value) {
    checkIndex(uKnots, index);
    uKnots[index] = toFixed(value);
    touched();
}

void CIsffBSplineSurface::setVKnot(OdUInt16 index, double value) {
    checkIndex(vKnots, index);
    vKnots[index] = toFixed(value);
    touched();
}

// Boundaries are built from the outside in: first their count, then each one's point count, then
// the points. The setters further in throw when the level above them has not been sized.
void CIsffBSplineSurface::setBoundaryCount(OdUInt16 count) {
    boundaries.resize(count);
    touched();
}

void CIsffBSplineSurface::setBoundaryPointCount(OdUInt16 boundary, OdUInt16 count) {
    checkIndex(boundaries, boundary);
    boundaries[boundary].resize(count);
    touched();
}

void CIsffBSplineSurface::setBoundaryPoint(OdUInt16 boundary, OdUInt16 point, double u, double v) {
    checkIndex(boundaries, boundary);
    checkIndex(boundaries[boundary], point);
    boundaries[boundary][point] = {toFixed(u), toFixed(v)};
    touched();
}

namespace {

// The nine words that follow the description length. surfaceCounts fills them in the order of its
// list, which is the file's order and must match the list in writeSurface; with the long before
// them they make the 22 bytes it demands.
struct SurfaceCounts {
    OdUInt16 uParams = 0, uPoles = 0, uKnots = 0, uRules = 0, vParams = 0, vPoles = 0, vKnots = 0, vRules = 0,
             boundaries = 0;
};

SurfaceCounts surfaceCounts(const CIsffRawElement& record) {
    Cursor header = headerData(record);
    if (header.left() < 22) throw OdError(eEndOfFile);  // the element is too short for its counts
    header.longValue();                                 // the description length: the run says it
    SurfaceCounts s;
    for (OdUInt16* w :
         {&s.uParams, &s.uPoles, &s.uKnots, &s.uRules, &s.vParams, &s.vPoles, &s.vKnots, &s.vRules, &s.boundaries})
        *w = header.word();
    return s;
}

}  // namespace

bool decodeBSplineSurface(CIsffBSplineSurface& record, bool threeD, double divisor) {
    const SurfaceCounts s = surfaceCounts(record);
    const bool rational = (s.uParams & 0x40) != 0;
    bool cut = false;
    OdArray<OdInt32> uKnots, vKnots;
    std::vector<std::vector<OdGePoint3d>> poles;
    std::vector<std::vector<OdInt32>> weights;
    const auto& run = record.run;
    std::size_t i = 0;
    if (s.uKnots + s.vKnots != 0) {
        if (i < run.size() && typeOf(run[i]) == kKnotType) {
            Cursor c = componentData(run[i++]);
            // One element holds both knot lists, u first, and v gets what u leaves. If 10 longs
            // are present and the header claims 8 and 8, u gets 8, v gets 2 and `cut` is set.
            const OdUInt32 nu = bounded(c, s.uKnots, 4, cut);
            for (OdUInt32 k = 0; k < nu; ++k) uKnots.push_back(c.longValue());
            const OdUInt32 nv = bounded(c, s.vKnots, 4, cut);
            for (OdUInt32 k = 0; k < nv; ++k) vKnots.push_back(c.longValue());
        } else {
            cut = true;  // the knot element is missing
        }
    }
    // As many boundaries as the run's boundary elements name, and never more than there are of
    // them: the header's count alone allocates nothing.
    std::size_t boundaryElements = 0;
    OdUInt16 highest = 0;
    // A first pass that only looks: it uses its own index so that the loop below can consume the
    // same elements once the array has its size.
    for (std::size_t j = i; j < run.size() && typeOf(run[j]) == kBoundaryType; ++j) {
        ++boundaryElements;
        Cursor c = componentData(run[j]);
        if (c.left() < 4) continue;
        const OdUInt16 number = c.word();
        if (number <= s.boundaries) highest = std::max(highest, number);
    }
    // A boundary may be split over several elements, so neither number is enough alone. Elements
    // numbered 1, 2, 2 give min(2, 3) = 2 boundaries. A single element numbered 60000, where the
    // header allows that many, gives min(60000, 1) = 1, and its points are dropped below because
    // no such boundary is held.
    const std::size_t held = std::min<std::size_t>(highest, boundaryElements);
    if (held < s.boundaries) cut = true;  // the header claims boundaries the run does not hold
    std::vector<std::vector<CIsffBSplineSurface::BoundaryPoint>> boundaries(held);
    while (i < run.size() && typeOf(run[i]) == kBoundaryType) {
        Cursor c = componentData(run[i++]);
        if (c.left() < 4) {
            cut = true;
            continue;
        }
        const OdUInt16 number = c.word();
        // c.word() is evaluated before bounded() runs, so the room it measures no longer includes
        // the count word. Eight bytes make one point, a long each for u and v.
        const OdUInt32 n = bounded(c, c.word(), 8, cut);
        // A number naming no boundary of the header: its points have nowhere to go.
        if (number == 0 || number > boundaries.size()) {
            cut = true;
            continue;
        }
        // Numbers in the file start at 1. Points are appended, so elements that repeat a number
        // continue the same boundary in run order.
        auto& boundary = boundaries[number - 1];
        for (OdUInt32 k = 0; k < n; ++k) {
            const OdInt32 u = c.longValue();
            boundary.push_back({u, c.longValue()});
        }
    }
    for (OdUInt32 row = 0; row < s.vPoles; ++row) {
        if (i >= run.size() || typeOf(run[i]) != kPoleType) {
            cut = true;  // fewer pole rows than the header counts
            break;
        }
        Cursor c = componentData(run[i++]);
        // Every row holds the header's u pole count: a row that says otherwise is cut to it.
        const OdUInt32 stored = c.left() >= 2 ? c.word() : 0;
        if (stored != s.uPoles) cut = true;
        // Takes the least of three numbers: the row's own count, the header's, and what the bytes
        // hold. A row storing 6 against a header count of 4 gives at most 4 poles; one storing 3
        // keeps 3. Either way `cut` is set.
        const OdUInt32 n = bounded(c, std::min<OdUInt32>(stored, s.uPoles), threeD ? 12 : 8, cut);
        std::vector<OdGePoint3d>& points = poles.emplace_back();
        points.reserve(n);
        for (OdUInt32 k = 0; k < n; ++k) points.push_back(readPole(c, threeD, divisor));
        if (!rational) continue;
        // A weight row for every pole row; what the file does not hold weighs 1.
        std::vector<OdInt32>& w = weights.emplace_back();
        if (i < run.size() && typeOf(run[i]) == kWeightType) {
            Cursor wc = componentData(run[i++]);
            const OdUInt32 m = bounded(wc, s.uPoles, 4, cut);
            for (OdUInt32 k = 0; k < m; ++k) w.push_back(wc.longValue());
        } else {
            cut = true;
        }
        // With four poles and a weight element of 12 bytes, three weights are read and the fourth
        // becomes 1. Each pole read therefore has a weight when the surface is rational.
        if (w.size() < points.size()) {
            cut = true;
            w.resize(points.size(), OdInt32(dgn7::kBSplineValueScale));
        }
    }
    record.uParams = s.uParams;
    record.uRules = s.uRules;
    record.vParams = s.vParams;
    record.vRules = s.vRules;
    record.uKnots = uKnots;
    record.vKnots = vKnots;
    record.boundaries = std::move(boundaries);
    record.poles = std::move(poles);
    record.weights = std::move(weights);
    record.threeD = threeD;
    record.unitsDivisor = divisor;
    return cut;
}

// Takes the components that the header's counts call for, in file order, then decodes them. Pole
// rows past the header's v count are not taken and stay in the stream as elements of their own.
std::unique_ptr<CRecHeader> readBSplineSurface(CIsffInStream& stream, OdUInt16 word) {
    const OdUInt64 start = stream.bodyStart - 4;
    auto record = std::make_unique<CIsffBSplineSurface>(word);
    stream.readDispHeader(*record);
    stream.readRestOfElement(record->body);
    if (headerData(*record).left() < 22) {
        // Too short for its counts: the components that follow are taken as a whole surface's
        // would be, so that the run is kept as read.
        takeNext(stream, kKnotType, record->run);
        // Ends by itself: takeNext either moves the stream forward or answers false, at the latest
        // at the end of the data.
        while (takeNext(stream, kBoundaryType, record->run)) {
        }
        while (takeNext(stream, kPoleType, record->run)) takeNext(stream, kWeightType, record->run);
        return undecoded(std::move(record), stream);
    }
    const SurfaceCounts s = surfaceCounts(*record);
    if (s.uKnots + s.vKnots != 0) takeNext(stream, kKnotType, record->run);
    while (takeNext(stream, kBoundaryType, record->run)) {
    }
    for (OdUInt32 row = 0; row < s.vPoles; ++row) {
        if (!takeNext(stream, kPoleType, record->run)) break;
        // Weights are optional for each row: if the element is absent the stream has not moved,
        // and the next pass looks for the next pole row from the same place.
        if (s.uParams & 0x40) takeNext(stream, kWeightType, record->run);
    }
    if (decodeBSplineSurface(*record, stream.is3d, stream.uorScale))
        dgn7::noteRepair(stream, dgn7::kCountPastElement, start);
    return record;
}

// ---- Create ----

std::unique_ptr<CRecHeader> makeBSplineRecord(int type, int level) {
    // `level` applies to a surface only; a curve is made on level 1. Any type other than 27 gives
    // a surface. Setting `changed` makes writeBSplineRun encode the record from its arrays, as it
    // has no raw run to send out.
    if (type == 27) {
        auto curve = std::make_unique<CIsffBSplineCurve>(OdUInt16(dgn7::headerWord(27, 1) | dgn7::kDeletedBit));
        curve->changed = true;
        return curve;
    }
    auto surface = std::make_unique<CIsffBSplineSurface>(dgn7::headerWord(24, level));
    surface->changed = true;
    return surface;
}

// ---- writing ----

namespace {

// Writes the high word first, the order in which Cursor::longValue reads it back.
void patchLong(CIsffOutStream& out, OdUInt64 position, OdUInt32 value) {
    out.patchWord(position, OdUInt16(value >> 16));
    out.patchWord(position + 2, OdUInt16(value & 0xFFFF));
}

// The display header every component of an encoded run shares: the header's range, graphic
// group, symbology and properties without linkages.
class Component : public CDispHeader {
public:
    Component(const CDispHeader& header, OdUInt16 word) : CDispHeader(word) {
        rangeLow = header.rangeLow;
        rangeHigh = header.rangeHigh;
        graphicGroup = header.graphicGroup;
        symbology = header.symbology;
        properties = OdUInt16(header.properties & ~dgn7::kAttributesPresent);
    }
};

// Replaces only the type bits, so one Component can serve several elements in turn: word 0x1A05
// for type 21 becomes 0x1505, with the level bits unchanged.
void beginComponent(CIsffOutStream& out, Component& component, int type) {
    component.headerWord = OdUInt16((component.headerWord & ~0x7F00) | (type << 8));
    out.beginElement(component);
    out.writeDispHeader(component);
}

void writeLongs(CIsffOutStream& out, const OdArray<OdInt32>& values) {
    for (OdInt32 v : values) out.writeLong(v);
}

// The header's fixed part is written by `words`; the components by `components`; the
// description length is filled in once the last component is out.
template <class Words, class Components>
void writeEncodedRun(CIsffOutStream& out, CIsffBSplineRun& record, Words words, Components components) {
    // The stream's dimension and scale are borrowed for this run and must be given back on every
    // way out, or later elements would be written with this record's values. The depth is balanced
    // by the increment and decrement below, so only the exception path needs its saved value.
    const bool was3d = out.is3d;
    const double wasScale = out.scale;
    const OdInt16 wasDepth = out.complexDepth;
    // A record that knows its dimension is written with that and its own divisor, which restores
    // the stored units its poles were divided from. One without takes both from the stream.
    out.is3d = record.threeD.value_or(out.is3d);
    out.scale = record.threeD ? record.unitsDivisor : out.scale;
    try {
        out.beginElement(record);
        out.writeDispHeader(record);
        const OdUInt64 lengthAt = out.tell();
        out.writeLong(0);
        words();
        out.finishDispElement(record);
        ++out.complexDepth;
        components();
        --out.complexDepth;
        out.finishElement();
        const OdUInt64 end = out.tell();
        // The length counts 16-bit words after the length field itself, through the last
        // component. With the field at 100 and the end at 400, that is (400 - 100 - 4) / 2 = 148.
        patchLong(out, lengthAt, OdUInt32((end - lengthAt - 4) / 2));
    } catch (...) {
        out.is3d = was3d;
        out.scale = wasScale;
        out.complexDepth = wasDepth;
        throw;
    }
    out.is3d = was3d;
    out.scale = wasScale;
}

// The counts come from the arrays, not from what was once read. Knots are left out when there are
// none, but the pole element is written even when empty, and the weights follow the rational bit.
void writeCurve(CIsffOutStream& out, CIsffBSplineCurve& c) {
    writeEncodedRun(
        out, c,
        [&] {
            out.writeWord(c.params);
            out.writeWord(OdUInt16(c.poles.size()));
            out.writeWord(OdUInt16(c.knots.size()));
        },
        [&] {
            // The components keep the header's level and flag bits; beginElement sets bit 7.
            Component component(c, c.headerWord);
            if (!c.knots.empty()) {
                beginComponent(out, component, kKnotType);
                writeLongs(out, c.knots);
                out.finishDispElement(component);
            }
            beginComponent(out, component, kPoleType);
            out.writeWord(OdUInt16(c.poles.size()));
            out.writePointArray(c.poles);
            out.finishDispElement(component);
            if (c.isRational()) {
                beginComponent(out, component, kWeightType);
                writeLongs(out, c.weights);
                out.finishDispElement(component);
            }
        });
}

void writeSurface(CIsffOutStream& out, CIsffBSplineSurface& s) {
    writeEncodedRun(
        out, s,
        [&] {
            const OdUInt16 uPoles = s.poles.empty() ? 0 : OdUInt16(s.poles[0].size());
            for (OdUInt16 w :
                 {s.uParams, uPoles, OdUInt16(s.uKnots.size()), s.uRules, s.vParams, OdUInt16(s.poles.size()),
                  OdUInt16(s.vKnots.size()), s.vRules, OdUInt16(s.boundaries.size())})
                out.writeWord(w);
        },
        [&] {
            // The components: the level, the component type; bits 6 and 15 clear.
            Component component(s, OdUInt16(s.headerWord & dgn7::kLevelMask));
            if (!s.uKnots.empty() || !s.vKnots.empty()) {
                beginComponent(out, component, kKnotType);
                writeLongs(out, s.uKnots);
                writeLongs(out, s.vKnots);
                out.finishDispElement(component);
            }
            for (std::size_t b = 0; b < s.boundaries.size(); ++b) {
                const auto& points = s.boundaries[b];
                std::size_t first = 0;
                // A do loop, so that a boundary without points still gets one element carrying its
                // number; the decoder counts boundaries by those elements. One point more than the
                // limit makes two elements with the same number, the second holding a single
                // point, while an exact fit adds no empty one.
                do {
                    const std::size_t n = std::min<std::size_t>(points.size() - first, dgn7::kBoundaryPointsPerElement);
                    beginComponent(out, component, kBoundaryType);
                    out.writeWord(OdUInt16(b + 1));
                    out.writeWord(OdUInt16(n));
                    for (std::size_t k = first; k < first + n; ++k) out.writeLong(points[k].u).writeLong(points[k].v);
                    out.finishDispElement(component);
                    first += n;
                } while (first < points.size());
            }
            const bool rational = (s.uParams & 0x40) != 0;
            for (std::size_t row = 0; row < s.poles.size(); ++row) {
                const auto& points = s.poles[row];
                // A row's range is the box of its poles, in units of resolution as ranges are
                // written.
                Component rowComponent(s, component.headerWord);
                // The box starts inside out, so the first pole replaces both corners. Poles are
                // multiplied by the stream's scale, which writeEncodedRun has set by now.
                rowComponent.rangeLow = OdGePoint3d(1e15, 1e15, 1e15);
                rowComponent.rangeHigh = OdGePoint3d(-1e15, -1e15, -1e15);
                for (const OdGePoint3d& divided : points) {
                    const OdGePoint3d p(divided.x * out.scale, divided.y * out.scale, divided.z * out.scale);
                    rowComponent.rangeLow =
                        OdGePoint3d(std::min(rowComponent.rangeLow.x, p.x), std::min(rowComponent.rangeLow.y, p.y),
                                    std::min(rowComponent.rangeLow.z, p.z));
                    rowComponent.rangeHigh =
                        OdGePoint3d(std::max(rowComponent.rangeHigh.x, p.x), std::max(rowComponent.rangeHigh.y, p.y),
                                    std::max(rowComponent.rangeHigh.z, p.z));
                }
                beginComponent(out, rowComponent, kPoleType);
                out.writeWord(OdUInt16(points.size()));
                for (const OdGePoint3d& p : points) out.writePoint(p);
                out.finishDispElement(rowComponent);
                if (rational && row < s.weights.size()) {
                    beginComponent(out, component, kWeightType);
                    for (OdInt32 w : s.weights[row]) out.writeLong(w);
                    out.finishDispElement(component);
                }
            }
        });
}

}  // namespace

void writeBSplineRun(CIsffOutStream& out, CIsffBSplineRun& record,
                     void (*writeHeader)(CIsffOutStream&, CIsffRawElement&)) {
    // Unchanged records from a file keep their exact component bytes, including those of runs that
    // could not be decoded. Encoding is for records that were edited or have no place in a file; a
    // record that is neither curve nor surface then throws.
    if (record.changed || record.fileOffset == 0) {
        if (auto* curve = dynamic_cast<CIsffBSplineCurve*>(&record)) return writeCurve(out, *curve);
        if (auto* surface = dynamic_cast<CIsffBSplineSurface*>(&record)) return writeSurface(out, *surface);
        throw OdError(eInvalidInput);
    }
    writeHeader(out, record);
    for (const CIsffRunElement& element : record.run) {
        // Read from the design: the header word goes out as read.
        CRecHeader header(element.headerWord);
        header.fileOffset = record.fileOffset;
        out.beginElement(header);
        // These bytes start with the element's own display header, so none is written separately
        // here.
        out.writeBytes(element.bytes);
    }
}
