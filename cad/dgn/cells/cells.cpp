/*
 * Reads, writes, places and converts cell elements, whose record holds a class map, a range, a
 * linear matrix and an origin, and whose content is a list of components. Reading and writing
 * mirror each other field by field; before writing, the values derived from the components are
 * refreshed, unless the components are unknown. Position lives in the origin, so placement code
 * keeps translation out of the matrix. The class map, region answers, embedded bytes and
 * annotation scale are cached in the cell, and changes must go through the methods that reset
 * them. Recursive walks over nested cells stop at kMaxComponentDepth.
 */
#include "cells/cells.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "cadkit/gi_drawable.h"
#include "cadkit/path_policy.h"
#include "cadkit/rx_dictionary.h"
#include "cells/shared_cells.h"
#include "cells/stores.h"
#include "geometry/multiline.h"
#include "database/database.h"
#include "elements/linkages.h"
#include "elements/xattributes.h"
#include "elements/proxy.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/linkage_classes.h"
#include "linkages/typed_xattributes.h"
#include "models/model_classes.h"
#include "geometry/bspline_components.h"
#include "geometry/chains.h"
#include "geometry/support.h"

using dgn::geo::bytesLeft;

namespace {

// Bytes of a full body: two 16-bit words, two range points, the matrix and the origin. In 2D that
// is 4 + 32 + 32 + 16 = 84, in 3D 4 + 48 + 72 + 24 = 148.
constexpr OdUInt32 kBody2d = 84, kBody3d = 148;

// Every component in list order, opened for reading.
template <class Visit>
void forEachComponent(const CDGComplexGeneral& complex, Visit visit) {
    // A component that does not open is skipped without a word, so visitors get a valid pointer
    // but may see fewer components than the list has.
    for (OdDgElementIteratorPtr it = complex.newComponentIterator(true, true); !it->isDone(); it->advance(true, true))
        if (OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead)) visit(c.get());
}

const ECell* cellOf(const OdDgElement* e) { return e ? dynamic_cast<const ECell*>(e->impl()) : nullptr; }
const CDGElementGeneral* generalOf(const OdDgElement* e) {
    return e ? dynamic_cast<const CDGElementGeneral*>(e->impl()) : nullptr;
}

// A NaN fails both comparisons and so counts as no length.
bool longer(double length) { return length > 1e-10 || length < -1e-10; }

// The angle in [0, 2π) of atan2(y, x).
double positiveAngle(double y, double x) {
    double a = std::atan2(y, x);
    if (a < 0) a += 2 * M_PI;
    return a;
}

// The rightmost factor acts first: p goes to the zero point, m is applied, and p goes back, so p
// itself stays where it was when m is linear.
OdGeMatrix3d aboutPoint(const OdGeMatrix3d& m, const OdGePoint3d& p) {
    return OdGeMatrix3d::translation(p.asVector()) * m * OdGeMatrix3d::translation(-p.asVector());
}

// The matrix's 2D part (rows and columns 0, 1 and 3) as a 3×3.
OdGeMatrix2d planarOf(const OdGeMatrix3d& m) { return dgn::geo::planar(m); }
// The reverse of planarOf: index 2 of the small matrix, its translation, goes to index 3 of the
// large one, and the z row and column keep their defaults.
OdGeMatrix3d liftPlanar(const OdGeMatrix2d& m) {
    OdGeMatrix3d out;
    const int idx[3] = {0, 1, 3};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[idx[r]][idx[c]] = m[r][c];
    return out;
}

}  // namespace

namespace dgn {

// Components that report no extents are left out. With none left the result is an invalid box,
// which callers must test for.
OdGeExtents3d getComponentExtents(const CDGComplexGeneral& complex) {
    OdGeExtents3d out;
    forEachComponent(complex, [&](const OdDgElement* c) {
        OdGeExtents3d box;
        if (c->getGeomExtents(box) == eOk && box.isValidExtents()) out.addExt(box);
    });
    return out;
}

OdResult parseEmbeddedBRep(CDGAttribEmbeddedBRep& brep, const OdUInt8* bytes, OdUInt32 length) {
    // The fields end at byte 16: the header word at 0, kind at 4, type at 6 and value at 8. The
    // check comes before any assignment, so a refused block leaves brep as it was.
    if (!bytes || length < 16) return eInvalidInput;
    OdUInt32 word = 0;
    std::memcpy(&word, bytes, 4);
    OdUInt64 value = 0;
    std::memcpy(&value, bytes + 8, 8);
    // A double whose exponent bits are all 0 or all 1 reads as 0.0.
    const OdUInt64 exponent = (value >> 52) & 0x7FF;
    if (exponent == 0 || exponent == 0x7FF) value = 0;
    brep.linkageHeader.setWord(word);
    brep.kind = static_cast<OdUInt16>(bytes[4] | bytes[5] << 8);
    brep.type = static_cast<OdUInt16>(bytes[6] | bytes[7] << 8);
    brep.value = value;
    return eOk;
}

// Later tests overrule earlier ones, so 3 wins over 1 and 1 over 2; 0 means that the element is no
// B-rep.
int getBRepKind(const CDGElementGeneral& element) {
    const OdString name = element.getStringLinkage(1);
    // Trailing spaces go only for the short names that start exactly so.
    auto shortName = [&](const char16_t* prefix, int minLength) {
        const OdString p(prefix);
        // The minimum length asks for at least one character after the prefix. "SMSLD  " trims to
        // the name and counts, "smsld" is caught by the case-blind comparison, but "smsld "
        // matches neither.
        if (name.getLength() < minLength || name.left(p.getLength()) != p) return false;
        OdString trimmed = name;
        trimmed.trimRight(u' ');
        return trimmed.iCompare(p) == 0;
    };
    int kind = 0;
    if (name.iCompare(OdString(u"Smart Surface")) == 0 || name.iCompare(OdString(u"SMSURF")) == 0 ||
        shortName(u"SMSURF", 7))
        kind = 2;
    if (name.iCompare(OdString(u"Smart Solid")) == 0 || name.iCompare(OdString(u"SMSLD")) == 0 ||
        shortName(u"SMSLD", 6))
        kind = 1;
    const auto brep = element.linkageMap().equalRange(ECell::kBRepLinkage);
    const auto feature = element.linkageMap().equalRange(21033);
    // The two linkages together decide for 3 whatever the name says; one of them alone changes
    // nothing.
    if ((brep.first != brep.second && feature.first != feature.second) ||
        name.iCompare(OdString(u"Feature Solid")) == 0)
        kind = 3;
    return kind;
}

// Gives the name's place in the table counted from 1, or 0 for no match. Unlike the B-rep names,
// these are compared with exact case and no trimming.
int getLightKind(const CDGElementGeneral& element) {
    const OdString name = element.getStringLinkage(1);
    const char16_t* names[] = {u"DISTLT", u"PNTLT", u"SPOTLT", u"AREALT", u"SKYLT"};
    for (int i = 0; i < 5; ++i)
        if (name == OdString(names[i])) return i + 1;
    return 0;
}

namespace {

// Counts the cells that closedAt is inside of on this thread. A guard object lowers it again on
// every way out, also when an error is thrown.
thread_local int gRegionDepth = 0;

// Decides for one element and recurses for the components of a cell. Both flags concern the
// outermost element: the recursion passes false for each, so a multiline inside a cell has to be
// closed itself.
bool closedAt(const OdDgElement* element, bool requireTwo, bool acceptMultiline) {
    switch (element->getElementType()) {
        case 6:
        case 14:
        case 15: return true;
        case 27: {
            const auto* curve = dynamic_cast<const EBSplineCurveComponents*>(element->impl());
            return curve && curve->isClosedCurve();
        }
        // A closed multiline bounds the band between its outermost profiles.
        case 36: {
            const auto* ml = dynamic_cast<const OdDgMultiline*>(element);
            return acceptMultiline || (ml && ml->isClosed());
        }
        case 2: break;
        default: return false;
    }
    const ECell* cell = cellOf(element);
    if (!cell) throw OdError(eNotThatKindOfClass);
    // Deeper than 64 levels (or a cell that holds itself) is no region; the drawing says why.
    if (gRegionDepth >= kMaxComponentDepth) return false;
    ++gRegionDepth;
    struct Leave {
        ~Leave() { --gRegionDepth; }
    } leave;
    // With requireTwo a cell needs two plain components, or a nested cell, which ends the
    // counting. One closed component alone gives a count of 1 and fails; one nested cell alone
    // passes.
    bool counting = requireTwo, first = true, ok = true;
    int count = 0;
    for (OdDgElementIteratorPtr it = cell->newComponentIterator(true, false); ok && !it->isDone();
         it->advance(true, false)) {
        OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        const CDGElementGeneral* g = generalOf(c.get());
        if (!c || !g || !g->header().hasDisplayData() || !closedAt(c.get(), false, false)) {
            ok = false;
            break;
        }
        const bool nestedCell = c->getElementType() == 2;
        if (counting) {
            if (nestedCell)
                counting = false;
            else
                ++count;
        }
        // Cells are made with bit 15 set, so a nested cell's bit says nothing about holes
        // when it leads; after the first component it is read like any other.
        const bool hole = g->propertiesBit(15);
        // The first component must be solid and each later one a hole. Hole bits 0, 1, 1 pass; 0,
        // 1, 0 fail at the third.
        if (first ? (hole && !nestedCell) : !hole) ok = false;
        first = false;
    }
    if (!ok) return false;
    // The count matters just while counting is still on. Without requireTwo a cell with no
    // components gets here and returns true.
    return !(counting && count < 2);
}

}  // namespace

bool isClosedRegion(const OdDgElement* element, bool requireTwoComponents, bool acceptMultiline) {
    // closedAt uses the element unchecked, so null has to be answered here.
    if (!element) return false;
    return closedAt(element, requireTwoComponents, acceptMultiline);
}

}  // namespace dgn

// ---- the cell ----

ECell::ECell(bool threeD) : threeD_(threeD) {
    header().type = 2;
    header().level = 0;
    if (header().createDisplayData() == eOk) {
        // Clears the low four property bits and sets bits 9, 14 and 15. Bit 15 is the one closedAt
        // reads as the hole mark, which is why it exempts a leading nested cell.
        OdUInt16 p = static_cast<OdUInt16>(header().getProperties() & ~0x000Fu);
        p = static_cast<OdUInt16>(p | 0xC200u);
        header().setProperties(p);
        set3d(threeD);
    }
}

OdResult ECell::readData(OdDgFiler* filer) {
    // The body's width as the filer reads it: the converting filers take the other dimension.
    const int kind = filer->filerType();
    // Example: a 2D cell read through k2dTo3dFiler needs 148 bytes, so with 100 left it counts as
    // cut short, although a plain 2D body of 84 would fit.
    const bool asThreeD = threeD_ ? kind != OdDgFiler::k3dTo2dFiler : kind == OdDgFiler::k2dTo3dFiler;
    const OdUInt64 left = bytesLeft(filer);
    classMapAsStored = false;
    short_ = left < (asThreeD ? kBody3d : kBody2d);
    if (short_) {
        // A body cut short keeps its words as read and the rest byte for byte; placement and
        // range stay at their defaults.
        cadkit::warning(OdString(u"cell body shorter than its fields: kept as read"));
        if (left >= 4) {
            classMap = static_cast<OdUInt16>(filer->readInt16());
            cellFlags = static_cast<OdUInt16>(filer->readInt16());
        } else {
            // With fewer than 4 bytes the two words are not taken at all and everything goes to
            // the tail; the flag tells writeData not to put words in front of it.
            shortWords_ = false;
        }
        tail = dgn::readRestOfWindow(filer);
        return eOk;
    }
    classMap = static_cast<OdUInt16>(filer->readInt16());
    // From here the map is written back as it was read, until forgetDrawn clears the flag and lets
    // it be computed from the components.
    classMapAsStored = true;
    cellFlags = static_cast<OdUInt16>(filer->readInt16());
    OdGeMatrix3d m;
    if (threeD_) {
        rangeLow = filer->readPoint3d();
        rangeHigh = filer->readPoint3d();
        // A narrow matrix is four doubles, the upper left 2×2 by rows. The choice must match the
        // one in writeData, or every later field would be read from the wrong place.
        if (kind == OdDgFiler::k3dTo2dFiler) {
            m[0][0] = filer->readDouble();
            m[0][1] = filer->readDouble();
            m[1][0] = filer->readDouble();
            m[1][1] = filer->readDouble();
        } else {
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) m[r][c] = filer->readDouble();
        }
        origin = filer->readPoint3d();
    } else {
        const OdGePoint2d lo = filer->readPoint2d(), hi = filer->readPoint2d();
        rangeLow = OdGePoint3d(lo.x, lo.y, 0);
        rangeHigh = OdGePoint3d(hi.x, hi.y, 0);
        if (kind == OdDgFiler::k2dTo3dFiler) {
            // All nine values have to be consumed to keep the position in the stream. By rows, the
            // 2D part is v[0], v[1], v[3] and v[4].
            double v[9];
            for (double& d : v) d = filer->readDouble();
            m[0][0] = v[0], m[0][1] = v[1], m[1][0] = v[3], m[1][1] = v[4];
        } else {
            m[0][0] = filer->readDouble();
            m[0][1] = filer->readDouble();
            m[1][0] = filer->readDouble();
            m[1][1] = filer->readDouble();
        }
        const OdGePoint2d o = filer->readPoint2d();
        origin = OdGePoint3d(o.x, o.y, 0);
    }
    transformation_ = m;
    // Whatever follows the known fields is kept and written back after them, so a longer record
    // survives a round trip.
    tail = dgn::readRestOfWindow(filer);
    return eOk;
}

// The range is kept in the cell's own frame: the components' box is moved by minus the origin and
// taken back through the matrix. With origin 10 and scale 2, a box of 10..14 becomes 0..4 and then
// 0..2.
void ECell::computeRange() const {
    OdGeExtents3d box = dgn::getComponentExtents(*this);
    if (box.isValidExtents()) {
        const OdGeVector3d shift(origin.x, origin.y, threeD_ ? origin.z : 0.0);
        box.set(box.minPoint() - shift, box.maxPoint() - shift);
        OdGeMatrix3d linear = transformation_;
        for (int r = 0; r < 3; ++r) linear[r][3] = 0;
        // A matrix that cannot be inverted leaves the box shifted but otherwise unchanged.
        if (!linear.isSingular(OdGeTol(0.001))) box.transformBy(linear.inverse(OdGeTol(0.001)));
    }
    // With no valid component extents these take the corners of the default, invalid box.
    rangeLow = box.minPoint();
    rangeHigh = box.maxPoint();
}

void ECell::writeData(OdDgFiler* filer) const {
    // A body that was cut short goes out in the shape it came in, without any refresh; padding it
    // to full length would invent a placement that was never read.
    if (short_) {
        if (shortWords_) {
            filer->writeInt16(static_cast<OdInt16>(classMap));
            filer->writeInt16(static_cast<OdInt16>(cellFlags));
        }
        if (!tail.isEmpty()) filer->writeBytes(tail.getPtr(), tail.size());
        return;
    }
    if (!classMapAsStored) computeClassMap();
    filer->writeInt16(static_cast<OdInt16>(classMap));
    filer->writeInt16(static_cast<OdInt16>(cellFlags));
    if (threeD_ && dgn::getBRepKind(*this) != 0) refreshBRepStore();
    // A cell record read alone (outside a database, components unknown) keeps the range it was
    // read with.
    if (isDatabaseResident() || !componentIds().empty() || !heldComponents().empty()) computeRange();
    const OdGeMatrix3d& m = transformation_;
    const int kind = filer->filerType();
    if (threeD_) {
        filer->writePoint3d(rangeLow);
        filer->writePoint3d(rangeHigh);
        if (kind == OdDgFiler::k3dTo2dFiler) {
            for (const double v : {m[0][0], m[0][1], m[1][0], m[1][1]}) filer->writeDouble(v);
        } else {
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) filer->writeDouble(m[r][c]);
        }
        filer->writePoint3d(origin);
    } else {
        filer->writePoint2d(OdGePoint2d(rangeLow.x, rangeLow.y));
        filer->writePoint2d(OdGePoint2d(rangeHigh.x, rangeHigh.y));
        if (kind == OdDgFiler::k2dTo3dFiler) {
            // The z row and column are filled from the identity, at the places that readData skips
            // over when it takes v[0], v[1], v[3] and v[4].
            for (const double v : {m[0][0], m[0][1], 0.0, m[1][0], m[1][1], 0.0, 0.0, 0.0, 1.0}) filer->writeDouble(v);
        } else {
            for (const double v : {m[0][0], m[0][1], m[1][0], m[1][1]}) filer->writeDouble(v);
        }
        filer->writePoint2d(OdGePoint2d(origin.x, origin.y));
    }
    if (!tail.isEmpty()) filer->writeBytes(tail.getPtr(), tail.size());
}

void ECell::refreshBRepStore() const {
    // The ids are collected first and opened for writing afterwards, when the walk no longer holds
    // a component open for reading.
    std::vector<OdDgElementId> stores;
    forEachComponent(*this, [&](const OdDgElement* c) {
        if (dynamic_cast<const EDgnStoreComponent*>(c->impl())) stores.push_back(c->elementId());
    });
    if (stores.empty()) return;
    OdBinaryData all;
    OdDgElementPtr first;
    for (std::size_t i = 0; i < stores.size(); ++i) {
        OdDgElementPtr c = stores[i].openElement(OdDg::kForWrite);
        auto* store = c ? dynamic_cast<EDgnStoreComponent*>(c->impl()) : nullptr;
        if (!store) continue;
        // The index follows list order, which is also the order in which the data is joined for
        // the checksum; assembleEmbeddedData sorts by it later.
        store->chunkIndex = static_cast<OdUInt32>(i);
        all.append(store->data);
        if (i == 0) first = c;
    }
    auto* head = first ? dynamic_cast<EDgnStoreComponent*>(first->impl()) : nullptr;
    if (!head) return;
    // The first store describes the whole chain: it counts the stores after itself, so three
    // stores give 2, while size and checksum cover the data of all that were joined.
    head->sizeOrCount = static_cast<OdUInt32>(stores.size() - 1);
    head->dataSize = all.size();
    head->storeSignature = dgn::kStoreSignature;
    head->applicationWord = dgn::kBRepApplication;
    head->checksum = dgn::storeChecksum(all);
}

OdUInt16 ECell::classMapAt(int depth) const {
    // Bit n stands for element class n, the cell's own included: classes 0 and 6 give 0x0041.
    // Masking with 0xF keeps the shift within 16 bits, so the casts lose nothing.
    OdUInt32 map = 1u << (elementClass() & 0xFu);
    if (depth >= dgn::kMaxComponentDepth) {
        cadkit::warning(OdString(u"cells nested deeper than 64: their classes are left out of the class map"));
        return static_cast<OdUInt16>(map);
    }
    forEachComponent(*this, [&](const OdDgElement* c) {
        const CDGElementGeneral* g = generalOf(c);
        if (!g) return;
        map |= 1u << (g->elementClass() & 0xFu);
        if (const ECell* nested = cellOf(c)) {
            // The nested cell is asked through classMapAt and not computeClassMap, so that the
            // depth is carried along and its cached map is neither used nor changed.
            map |= nested->classMapAt(depth + 1);
        } else if (const auto* instance = dynamic_cast<const ESharedCellInst*>(g)) {
            map |= instance->computeClassMap(c);
        }
    });
    return static_cast<OdUInt16>(map);
}

OdUInt16 ECell::computeClassMap() const {
    // Without its components (a record read alone) the map stays as stored.
    if (!isDatabaseResident() && componentIds().empty() && heldComponents().empty()) return classMap;
    const OdUInt16 map = classMapAt(0);
    // A map kept as stored is not replaced by a look at the components for another element.
    if (!classMapAsStored) classMap = map;
    return map;
}

// The origin and the range are lengths and scale with the factor; the matrix is not touched here.
OdResult ECell::scaleBy(double factor) {
    origin = OdGePoint3d(origin.x * factor, origin.y * factor, origin.z * factor);
    rangeLow = OdGePoint3d(rangeLow.x * factor, rangeLow.y * factor, rangeLow.z * factor);
    rangeHigh = OdGePoint3d(rangeHigh.x * factor, rangeHigh.y * factor, rangeHigh.z * factor);
    return CDGComplexGeneral::scaleBy(factor);
}

OdResult ECell::transformBy(const OdGeMatrix3d& xform) {
    // The base class goes first, so if it fails the cell's own origin and matrix are still
    // unchanged.
    const OdResult r = CDGComplexGeneral::transformBy(xform);
    if (r != eOk) return r;
    if (threeD_) {
        origin = xform * origin;
        transformation_ = xform * transformation_;
        // The position was moved with the origin just above. A translation left in the matrix
        // would be added a second time wherever a point is taken through the matrix and then the
        // origin.
        for (int row = 0; row < 3; ++row) transformation_[row][3] = 0;
    } else {
        const OdGeMatrix2d n = planarOf(xform);
        const OdGePoint2d o = n * OdGePoint2d(origin.x, origin.y);
        origin = OdGePoint3d(o.x, o.y, 0);
        OdGeMatrix2d t = n * planarOf(transformation_);
        t[0][2] = t[1][2] = 0;
        transformation_ = liftPlanar(t);
    }
    return eOk;
}

OdGeMatrix2d ECell::getTransformation2d() const { return planarOf(transformation_); }

OdResult ECell::setTransformation2d(const OdGeMatrix2d& m, bool apply) {
    // This also rules out a zero column, so the divisions by the two column lengths below are
    // defined.
    if (m.isSingular()) return eInvalidInput;
    OdGeVector2d x(m[0][0], m[1][0]), y(m[0][1], m[1][1]);
    const double sx = x.length();
    const OdGePoint2d o(origin.x, origin.y);
    transformation_ = liftPlanar(m);
    if (!apply) return eOk;
    const double c = m[0][0] / sx, s = m[1][0] / sx;
    // The translation that keeps the origin fixed under the rotation, o - R·o. For a quarter turn
    // and o = (10, 0), R·o is (0, 10) and t is (10, -10), which brings it back to (10, 0).
    const OdGeVector2d t(o.x - c * o.x + s * o.y, o.y - s * o.x - c * o.y);
    x = x * (1.0 / sx);
    y = y * (1.0 / y.length());
    OdGeMatrix2d a;
    a[0][0] = x.x, a[1][0] = x.y, a[0][1] = y.x, a[1][1] = y.y, a[0][2] = t.x, a[1][2] = t.y;
    OdGeMatrix2d scale;
    scale[0][0] = scale[1][1] = sx;
    scale[0][2] = o.x - sx * o.x;
    scale[1][2] = o.y - sx * o.y;
    // Calls the base class by name: the cell's own transformBy would multiply the matrix stored
    // above by this one again and move the origin too.
    return CDGComplexGeneral::transformBy(liftPlanar(a * scale));
}

OdResult ECell::setTransformation(const OdGeMatrix3d& given, bool apply) {
    if (!threeD_) return setTransformation2d(planarOf(given), apply);
    OdGeMatrix3d m = given;
    for (int r = 0; r < 3; ++r) m[r][3] = 0;
    OdGeVector3d axis[3];
    double scale[3];
    bool missing[3];
    int present = 0;
    // Each column is one axis of the frame. Its length is the scale along it, and a column with no
    // length or a non-finite one counts as missing.
    for (int c = 0; c < 3; ++c) {
        axis[c] = OdGeVector3d(m[0][c], m[1][c], m[2][c]);
        scale[c] = axis[c].length();
        missing[c] = !longer(scale[c]) || !std::isfinite(scale[c]);
        if (!missing[c]) {
            axis[c] = axis[c] * (1.0 / scale[c]);
            ++present;
        }
    }
    // One missing axis is rebuilt from the other two (the frame stays right-handed); a matrix
    // whose axes give no frame (two or three missing, or the others parallel) is refused.
    const int gone = missing[0] ? 0 : missing[1] ? 1 : missing[2] ? 2 : -1;
    if (present < 2) return eInvalidInput;
    if (gone >= 0) {
        // The cyclic order gives the right sign: for a missing y axis it is z × x, which is +Y for
        // the standard frame. Two parallel axes give no product and are refused.
        const OdGeVector3d built = axis[(gone + 1) % 3].crossProduct(axis[(gone + 2) % 3]);
        if (!longer(built.length())) return eInvalidInput;
        axis[gone] = built * (1.0 / built.length());
    } else if (std::fabs(axis[0].dotProduct(axis[1].crossProduct(axis[2]))) <= 1e-10) {
        return eInvalidInput;
    }
    // Stored after all the refusals, so a rejected matrix leaves the old one in place. What is
    // stored is the given matrix without its translation; a rebuilt axis serves just the rotation
    // below.
    transformation_ = m;
    if (!apply) return eOk;
    const OdGeVector3d &x = axis[0], &z = axis[2];
    // The rotation that takes the frame's z onto +Z and then its x onto +X, as three angles.
    OdGeVector3d v(0, z.y, z.z);
    const double l = longer(v.length()) ? positiveAngle(v.y, v.z) : 0.0;
    const OdGeMatrix3d rl = OdGeMatrix3d::rotation(l, OdGeVector3d::kXAxis);
    const OdGeVector3d r = rl * z;
    const double mAngle = positiveAngle(-r.x, r.z);
    const OdGeMatrix3d rm = OdGeMatrix3d::rotation(mAngle, OdGeVector3d::kYAxis);
    const OdGeVector3d q = rm * (rl * x);
    const double n = positiveAngle(-q.y, q.x);
    const OdGeMatrix3d rot = OdGeMatrix3d::rotation(-l, OdGeVector3d::kXAxis) *
                             OdGeMatrix3d::rotation(-mAngle, OdGeVector3d::kYAxis) *
                             OdGeMatrix3d::rotation(-n, OdGeVector3d::kZAxis);
    OdGeMatrix3d s;
    s[0][0] = scale[0], s[1][1] = scale[1], s[2][2] = scale[2];
    // The scale acts first, along the unrotated axes, then the rotation, both about the cell's
    // origin. The base class is called by name because the matrix is already set.
    return CDGComplexGeneral::transformBy(aboutPoint(rot * s, origin));
}

OdResult ECell::readLinkageData(OdDgFiler* filer) {
    const OdResult r = CDGComplexGeneral::readLinkageData(filer);
    // The kind is derived from the linkages, so it can be settled no earlier than this.
    if (r == eOk) detectEmbeddedDataKind();
    return r;
}

void ECell::addLinkageBytes(OdUInt16 primaryId, const OdUInt8* bytes, OdUInt32 length) {
    addLinkageData(primaryId, bytes, length);
    detectEmbeddedDataKind();
}

void ECell::detectEmbeddedDataKind() {
    const auto brep = linkageMap().equalRange(kBRepLinkage);
    if (brep.first != brep.second) {
        const OdBinaryData& bytes = linkageMap().entries()[brep.first].bytes;
        // An existing object is parsed into again, so others that share the pointer see the new
        // values.
        auto parsed = brep_ ? brep_ : std::make_shared<CDGAttribEmbeddedBRep>();
        if (dgn::parseEmbeddedBRep(*parsed, bytes.getPtr(), bytes.size()) == eOk) {
            brep_ = parsed;
            embeddedKind_ = dgn::cellkind::kBRep;
        } else {
            brep_.reset();
        }
        // A B-rep linkage, even one too short to parse, ends the search, so an OLE linkage beside
        // it is not considered. In the failed case the kind keeps its earlier value.
        return;
    }
    const auto ole = linkageMap().equalRange(kOleLinkage);
    if (ole.first != ole.second) embeddedKind_ = dgn::cellkind::kOle;
}

void ECell::assembleEmbeddedData() {
    // Set before the early return, so an empty result counts as assembled too and the components
    // are not walked at every request.
    embeddedAssembled_ = true;
    embedded_.clear();
    if (embeddedKind_ == dgn::cellkind::kNone) return;
    detectEmbeddedDataKind();
    std::vector<std::pair<OdUInt32, OdBinaryData>> chunks;
    forEachComponent(*this, [&](const OdDgElement* c) {
        if (const auto* store = dynamic_cast<const EDgnStoreComponent*>(c->impl()))
            chunks.emplace_back(store->chunkIndex, store->data);
    });
    // List order need not be chunk order: chunks found as 2, 0, 1 are joined as 0, 1, 2. The
    // stable sort keeps chunks with equal indexes in list order.
    std::stable_sort(chunks.begin(), chunks.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& chunk : chunks) embedded_.append(chunk.second);
}

OdInt32 ECell::getEmbeddedDataKind() {
    if (!embeddedAssembled_) {
        // assembleEmbeddedData gives up at once on kNone. Asking for the kind therefore marks it
        // unknown first, so that the linkages are looked at; if they tell nothing, kUnknown is the
        // answer.
        if (embeddedKind_ == dgn::cellkind::kNone) embeddedKind_ = dgn::cellkind::kUnknown;
        assembleEmbeddedData();
    }
    return embeddedKind_;
}

const OdBinaryData& ECell::getEmbeddedData() {
    if (!embeddedAssembled_) assembleEmbeddedData();
    return embedded_;
}

OdResult ECell::setEmbeddedData(const OdUInt8* bytes, OdUInt32 length) {
    // Assembling first sets the flag; otherwise the next getter would assemble from the components
    // and overwrite the bytes given here.
    if (!embeddedAssembled_) assembleEmbeddedData();
    embedded_.resize(length, 0);
    if (!bytes) return length ? eInvalidInput : eOk;
    if (length) std::memcpy(embedded_.asArrayPtr(), bytes, length);
    return eOk;
}

namespace {

// The model a cell lies in (its outermost owner), else the database's active one.
OdDgModelPtr modelOfCell(const ECell& cell) {
    OdDgElementId owner = cell.ownerId();
    // The limit ends the walk even if the owners form a loop. A chain that breaks off or runs too
    // long falls through to the active model.
    for (int depth = 0; owner.isNotNull() && depth <= dgn::kMaxComponentDepth; ++depth) {
        OdDgElementPtr e = owner.openElement(OdDg::kForRead);
        if (!e) break;
        if (e->isKindOf(OdDgModel::desc())) return OdDgModel::cast(e.get());
        owner = e->ownerId();
    }
    OdRxObject* base = cell.database();
    if (auto* db = base && base->isKindOf(OdDgDatabase::desc()) ? OdDgDatabase::cast(base).get() : nullptr) {
        const OdDgElementId active = db->getActiveModelId();
        if (active.isNotNull()) return OdDgModel::cast(active.openElement(OdDg::kForRead).get());
    }
    return OdDgModelPtr();
}

}  // namespace

bool ECell::pushClipBoundary(OdGiGeometry& geometry) const {
    const OdDgModelPtr model = modelOfCell(*this);
    // The linkage keeps its lengths in UORs, as the file does; the element's own coordinates are
    // read into working units.
    const double a = model ? model->convertUorsToWorkingUnits(1.0) : 1.0;
    // Without a model the factor is 1, so the linkage's lengths are then used as they stand.
    return dgn::pushBoundaryClip(*this, a, transformation_, origin, geometry);
}

// Pushes the first linkage that really is a boundary clip and returns true; the caller then has
// one clip to pop. With false nothing was pushed.
bool dgn::pushBoundaryClip(const CDGElementGeneral& element, double a, const OdGeMatrix3d& transformation,
                           const OdGePoint3d& origin, OdGiGeometry& geometry) {
    OdDgAttributeLinkagePtrArray found;
    element.getLinkagesById(dgn::linkageids::kBoundaryClip, found);
    OdDgBoundaryClipLinkagePtr clip;
    for (const OdDgAttributeLinkagePtr& l : found)
        if ((clip = OdDgBoundaryClipLinkage::cast(l.get()))) break;
    if (!clip) return false;
    const OdGeMatrix3d rotation = clip->getRotation();
    const OdGePoint3d at = clip->getOrigin();
    const OdGeVector3d shift(at.x * a, at.y * a, at.z * a);
    OdGiClipBoundary boundary;
    boundary.m_vNormal = OdGeVector3d::kZAxis;
    for (OdUInt32 i = 0; i < clip->getPointCount(); ++i) {
        const OdGePoint2d p = clip->getPoint(i);
        // The linkage's own rotation and origin come first, then the cell's placement. With a =
        // 0.001, a point at x = 1000 becomes 1, and a cell origin of 5 with an identity matrix
        // puts it at 6.
        OdGePoint3d q = rotation * OdGePoint3d(p.x * a, p.y * a, 0) + shift;
        q = transformation * q + origin.asVector();
        boundary.m_Points.append(OdGePoint2d(q.x, q.y));
    }
    geometry.pushClipBoundary(&boundary);
    return true;
}

bool ECell::isAssociativeRegion() const {
    // The pattern linkage is a must. Beyond it one sign is enough: linkage 22232, the name in any
    // case, or a pattern type of 3, which is tried last because the linkage has to be built for
    // it.
    const auto pattern = linkageMap().equalRange(32040);
    if (pattern.first == pattern.second) return false;
    const auto region = linkageMap().equalRange(22232);
    if (region.first != region.second) return true;
    OdString name = getStringLinkage(1);
    if (name.makeUpper() == OdString(u"ASSOCIATIVE REGION")) return true;
    const OdBinaryData& bytes = linkageMap().entries()[pattern.first].bytes;
    OdDgAttributeLinkagePtr l = dgn::makeLinkage(32040, bytes.getPtr(), bytes.size());
    const auto* kind = dynamic_cast<const OdDgPatternLinkage*>(l.get());
    return kind && kind->getPatternType() == 3;
}

double ECell::annotationScale() {
    if (!annotationRead_) {
        // Set whatever the search finds, so that a cell without a scale is not searched again. A
        // result of 1.0 can mean a scale of 1 or none; hasAnnotationScale tells them apart.
        annotationRead_ = true;
        hasAnnotationScale_ = false;
        OdDgXAttributePtrArray list;
        getXAttributesByHandler(kAnnotationHandler, list);
        // Only the first counts; one of another class (an unregistered handler) leaves the scale.
        if (!list.isEmpty()) {
            if (const auto* x = dynamic_cast<const OdDgAnnotationCellXAttribute*>(list[0].get())) {
                annotationScale_ = x->getAnnotationScale();
                hasAnnotationScale_ = true;
            }
        }
    }
    return hasAnnotationScale_ ? annotationScale_ : 1.0;
}

bool ECell::hasAnnotationScale() {
    annotationScale();
    return hasAnnotationScale_;
}

OdResult ECell::setAnnotationScale(double scale) {
    OdDgAnnotationCellXAttributePtr x = OdDgAnnotationCellXAttribute::createObject();
    // The new attribute judges the value before the old one is removed, so a refused scale leaves
    // the cell as it was.
    if (!x->setAnnotationScale(scale)) return eInvalidInput;
    removeXAttributes(kAnnotationHandler);
    addXAttribute(kAnnotationHandler, x.get());
    annotationRead_ = hasAnnotationScale_ = true;
    annotationScale_ = scale;
    return eOk;
}

namespace {

// The element at the top of an owner chain (a model or a shared cell definition), or null.
OdDgElementPtr outermostOwner(OdDgElementId owner) {
    OdDgElementPtr top;
    // Stops at a model or at an element of type 34. If the chain ends earlier, the last owner
    // opened is returned, so callers must check what they got.
    for (int depth = 0; owner.isNotNull() && depth <= dgn::kMaxComponentDepth + 1; ++depth) {
        OdDgElementPtr e = owner.openElement(OdDg::kForRead);
        if (!e) break;
        top = e;
        if (e->isKindOf(OdDgModel::desc()) || e->getElementType() == 34) break;
        owner = e->ownerId();
    }
    return top;
}

// One UOR in the model's working units.
double uorInWorkingUnits(const OdDgElementPtr& model) {
    return OdDgModel::cast(model.get())->convertUorsToWorkingUnits(1.0);
}

}  // namespace

OdResult ECell3D::translateSymbologyIds(const OdDgElement* source) {
    const auto* from = source ? dynamic_cast<const ECell*>(source->impl()) : nullptr;
    if (!from) return eInvalidInput;
    // Just cells that carry a B-rep are adjusted; for others, and when an owner needed for the
    // ratio is not found, the clone stays as copied and the result is still eOk.
    if (dgn::getBRepKind(*this) == 0) return eOk;
    const OdDgElementPtr destination = outermostOwner(ownerId());
    const OdDgElementPtr origin = outermostOwner(source->ownerId());
    if (!destination || !origin || !origin->isKindOf(OdDgModel::desc())) return eOk;
    double x = 1.0;
    if (destination->isKindOf(OdDgModel::desc())) {
        const double fs = uorInWorkingUnits(origin);
        if (fs == 0 || !std::isfinite(fs)) return eOk;
        // Example: with a UOR of 0.001 in the source and 0.01 in the destination, x is 10. A
        // stored value of 50 becomes 5 and the matrix grows tenfold, so their product is the same.
        x = uorInWorkingUnits(destination) / fs;
        // The clone's B-rep scale value: the source's over x.
        const auto brep = from->linkageMap().equalRange(kBRepLinkage);
        if (brep.first != brep.second && from->linkageMap().entries()[brep.first].bytes.size() >= 16) {
            const OdBinaryData& theirs = from->linkageMap().entries()[brep.first].bytes;
            double value = dgn::storedReal(theirs.getPtr() + 8) / x;
            // Removal by id takes out all the B-rep blocks, so they are copied first and put back
            // in the same order. The value is changed in the first one alone, the one that
            // detectEmbeddedDataKind reads.
            std::vector<OdBinaryData> blocks;
            const auto mine = linkageMap().equalRange(kBRepLinkage);
            for (std::size_t i = mine.first; i < mine.second; ++i) blocks.push_back(linkageMap().entries()[i].bytes);
            if (!blocks.empty() && blocks[0].size() >= 16 && std::isfinite(value)) {
                dgn::storeReal(blocks[0].asArrayPtr() + 8, value);
                removeLinkagesById(kBRepLinkage);
                for (const OdBinaryData& b : blocks) linkageMap().insertRaw(b.getPtr(), b.size());
                detectEmbeddedDataKind();
            }
        }
    } else if (destination->getElementType() == 34) {
        const double fs = uorInWorkingUnits(origin);
        if (fs == 0 || !std::isfinite(fs)) return eOk;
        // In an element of type 34 the factor is the inverse of the source's UOR, 1000 for 0.001,
        // and the linkage value is left alone.
        x = 1.0 / fs;
    }
    // A factor of 1 within the tolerance changes nothing, so it is skipped and the matrix keeps
    // its exact numbers.
    if (std::fabs(x - 1.0) > 1e-10 && std::isfinite(x)) transformation_ = transformation_ * OdGeMatrix3d::scaling(x);
    return eOk;
}

namespace dgn {
namespace {

// The same kind of guard as gRegionDepth, but running out of depth here throws, since a conversion
// cut short would lose components.
thread_local int gConvertDepth = 0;

OdDgElementPtr newElementOf(const char16_t* name) {
    OdRxObjectPtr cls = cadkit::classDictionary()->getAt(OdString(name));
    // A name that is not registered gives no class object and ends in an error that carries the
    // name.
    const auto* desc = dynamic_cast<const OdRxClass*>(cls.get());
    if (!desc) throw OdError(eNotInitializedYet, OdString(name));
    return OdDgElement::cast(desc->create().get());
}

// The rotation about z that takes the x axis onto the projection of the matrix's x axis (or,
// when that has no length, the y axis onto the projected y axis).
OdGeMatrix3d projectedRotation(const OdGeMatrix3d& m) {
    // Example: an x axis along +Z has no projection, so a y axis projected onto +Y, at 90°, gives
    // 90° - 90° = 0. With neither projection the angle stays 0.
    const OdGeVector3d x(m[0][0], m[1][0], 0), y(m[0][1], m[1][1], 0);
    double angle = 0;
    if (x.length() > 1e-10)
        angle = std::atan2(x.y, x.x);
    else if (y.length() > 1e-10)
        angle = std::atan2(y.y, y.x) - M_PI / 2;
    return OdGeMatrix3d::rotation(angle, OdGeVector3d::kZAxis);
}

}  // namespace

OdDgElementPtr convertCell(const OdDgElement* cell, bool threeD) {
    const ECell* from = cell ? dynamic_cast<const ECell*>(cell->impl()) : nullptr;
    if (!from) throw OdError(eNotThatKindOfClass);
    // A cell that already has the wanted dimension is returned itself, not a copy, so changing the
    // result would change the source.
    if (from->threeD() == threeD) return OdDgElementPtr(const_cast<OdDgElement*>(cell));
    if (gConvertDepth >= kMaxComponentDepth) throw OdError(eInvalidInput, OdString(u"cells nested deeper than 64"));
    ++gConvertDepth;
    struct Leave {
        ~Leave() { --gConvertDepth; }
    } leave;
    const bool ole = isKindOfNamed(cell, u"OdDgOle2Frame2d") || isKindOfNamed(cell, u"OdDgOle2Frame3d");
    const char16_t* name =
        threeD ? (ole ? u"OdDgOle2Frame3d" : u"OdDgCellHeader3d") : (ole ? u"OdDgOle2Frame2d" : u"OdDgCellHeader2d");
    OdDgElementPtr twin = newElementOf(name);
    if (threeD) {
        geo::convertRecord(cell, twin.get(), OdDgFiler::k2dTo3dFiler);
    } else {
        const OdGeMatrix3d own = from->getTransformation();
        // The source's matrix is swapped for the time of the write. The destructor puts it back
        // also when convertRecord throws, which matters because the source is const to the caller.
        struct Restore {
            const ECell* cell;
            OdGeMatrix3d m;
            ~Restore() { cell->replaceTransformationForWrite(m); }
        } restore{from, own};
        // The narrowing write takes just the upper left 2×2. From a tilted cell that would be a
        // skewed or flattened matrix, so a plain rotation about z is put there first.
        from->replaceTransformationForWrite(projectedRotation(own));
        geo::convertRecord(cell, twin.get(), OdDgFiler::k3dTo2dFiler);
        auto& to = *static_cast<CDGElementGeneral*>(twin->impl());
        // These are the two linkages that getBRepKind looks for; the flat twin does not keep them.
        to.removeLinkagesById(ECell::kBRepLinkage);
        to.removeLinkagesById(21033);
    }
    auto* to = static_cast<ECell*>(twin->impl());
    forEachComponent(*from, [&](const OdDgElement* c) {
        // On the way to 2D, components that are not graphics are dropped, except in OLE cells,
        // which keep all of theirs.
        if (!threeD && !ole && !dynamic_cast<const OdDgGraphicsElement*>(c)) return;
        if (dynamic_cast<const ECell*>(c->impl()))
            to->addComponent(convertCell(c, threeD).get());
        else
            to->addComponent(convertedComponent(copyElement(c), threeD).get());
    });
    return twin;
}

}  // namespace dgn

bool ECell::closedRegion(const OdDgElement* self, bool requireTwoComponents) const {
    // Each question has two bits, a known bit and an answer bit above it: bits 0 and 1 without the
    // two-component rule, bits 2 and 3 with it. A yes under the rule stores 0x0C, a no stores
    // 0x04.
    const int shift = requireTwoComponents ? 2 : 0;
    if (!(regionCache_ & (1u << shift))) {
        const bool yes = self && dgn::isClosedRegion(self, requireTwoComponents, false);
        regionCache_ = static_cast<OdUInt8>(regionCache_ | (1u << shift) | (yes ? 2u << shift : 0u));
    }
    return (regionCache_ & (2u << shift)) != 0;
}

OdDgElementId ECell::addComponent(OdDgElement* component) {
    // A new component can change either region answer, so both are forgotten before the list
    // grows.
    regionCache_ = 0;
    return CDGComplexGeneral::addComponent(component);
}

void ECell::forgetDrawn() {
    CDGComplexGeneral::forgetDrawn();
    regionCache_ = 0;
    // The components may have changed, so the next write computes the class map afresh instead of
    // repeating the one that was read.
    classMapAsStored = false;
}

OdResult ECell::setAnnotationOn(bool on) {
    // Turning on keeps a scale that is already there and adds 1.0 only when there is none.
    if (on) return hasAnnotationScale() ? eOk : setAnnotationScale(1.0);
    removeXAttributes(kAnnotationHandler);
    // The absence is now known, so the next question is answered from the cache without a search.
    annotationRead_ = true;
    hasAnnotationScale_ = false;
    annotationScale_ = 1.0;
    return eOk;
}

// Records one cell on the path of a walk. Depth is tested before repetition, so a repeated cell on
// a full path reports kTooDeep. The path grows just for kEntered, so an entry may be taken off
// again in that case alone.
dgn::CellPathStep::CellPathStep(std::vector<const void*>& path, const void* cell) : path_(path) {
    if (path.size() >= static_cast<std::size_t>(kMaxComponentDepth))
        entry_ = kTooDeep;
    else if (std::find(path.begin(), path.end(), cell) != path.end())
        entry_ = kRepeated;
    else {
        path.push_back(cell);
        entry_ = kEntered;
    }
}
