// The records of B-spline surfaces and their boundaries, the surface's component lists (collected
// from the components, rebuilt into their written order) and the surface operations.

#include <algorithm>
#include <map>

#include "geometry/chains.h"
#include "solids/bspline_surface.h"

namespace {

// Bytes between the read position and the end. The test before the subtraction matters because
// both values are unsigned: a position past the end would otherwise wrap to a huge count and pass
// the length checks in the readers.
OdUInt64 bytesLeft(const OdDgFiler* filer) {
    const OdUInt64 length = filer->length(), at = filer->tell();
    return length > at ? length - at : 0;
}

void writeTail(OdDgFiler* filer, const OdBinaryData& tail) {
    if (!tail.isEmpty()) filer->writeBytes(tail.getPtr(), tail.size());
}

void setBit(OdUInt32& flags, OdUInt32 bit, bool on) { flags = on ? flags | bit : flags & ~bit; }

// A null id and an OdError thrown while opening both come back as a null pointer, so callers
// handle a component that cannot be opened by one null test. Other exception types pass through.
OdDgElementPtr open(const OdDgElementId& id, OdDg::OpenMode mode) {
    if (id.isNull()) return OdDgElementPtr();
    try {
        return id.openElement(mode);
    } catch (const OdError&) {
        return OdDgElementPtr();
    }
}

// The cast is checked at run time, so an element whose data is of another class gives null, just
// as a null element does. Callers therefore need no type test of their own.
template <class T>
T* dataOf(const OdDgElementPtr& e) {
    return e ? dynamic_cast<T*>(e->impl()) : nullptr;
}

// The component's data outlives the smart pointer: the element stays alive as a component of the
// surface (held by its id) while the surface is.
template <class T>
T* component(const OdDgElementId& id, OdDg::OpenMode mode = OdDg::kForRead) {
    return dataOf<T>(open(id, mode));
}

// The id that the base class returned when the component was added or, when that is null, the
// element's own id.
OdDgElementId idOf(OdDgElement* e, const OdDgElementId& added) { return added.isNull() ? e->elementId() : added; }

}  // namespace

// ---- boundaries ----

EBSurfBoundary::EBSurfBoundary() { header_.type = 25; }

// Reads into locals first and assigns the members after the loop, so a refused count or a read
// that throws among the points leaves the number and points as they were.
OdResult EBSurfBoundary::readData(OdDgFiler* filer) {
    if (bytesLeft(filer) < 8) throw OdError(eInvalidInput, OdString(u"boundary record shorter than its count"));
    const OdUInt32 n = static_cast<OdUInt32>(filer->readInt32());
    const OdUInt32 count = static_cast<OdUInt32>(filer->readInt32());
    // The count is checked against the points the record holds before anything is reserved.
    if (count > bytesLeft(filer) / 16) throw OdError(eInvalidInput, OdString(u"boundary point count past the record"));
    OdArray<OdGePoint2d> read;
    read.resize(static_cast<int>(count));
    OdGePoint2d* out = read.asArrayPtr();
    for (OdUInt32 i = 0; i < count; ++i) {
        // u is read in a statement of its own because C++ does not fix the order in which function
        // arguments are evaluated; two reads inside one call could swap u and v.
        const double u = filer->readDouble();
        out[i] = OdGePoint2d(u, filer->readDouble());
    }
    number = n;
    points = read;
    tail = dgn::readRestOfWindow(filer);
    return eOk;
}

void EBSurfBoundary::writeData(OdDgFiler* filer) const {
    filer->writeInt32(static_cast<OdInt32>(number));
    filer->writeInt32(static_cast<OdInt32>(points.size()));
    for (const OdGePoint2d& p : points) {
        filer->writeDouble(p.x);
        filer->writeDouble(p.y);
    }
    writeTail(filer, tail);
}

void OdDgBSplineBoundary::setBoundaryNumber(OdUInt32 n) {
    checkWriteAndRecord(this);
    data()->number = n;
}

void OdDgBSplineBoundary::setNumberOfPoints(OdUInt32 count) {
    checkWriteAndRecord(this);
    // The array takes its size as an int, so a count above the largest int is refused before the
    // cast could turn it negative.
    if (count > 0x7FFFFFFFu) throw OdError(eOutOfMemory);
    data()->points.resize(static_cast<int>(count), OdGePoint2d(0, 0));
}

OdGePoint2d OdDgBSplineBoundary::getPoint(OdUInt32 index) const {
    if (index >= getNumberOfPoints()) throw OdError(eInvalidIndex);
    return data()->points[static_cast<int>(index)];
}

void OdDgBSplineBoundary::setPoint(OdUInt32 index, const OdGePoint2d& p) {
    checkWriteAndRecord(this);
    if (index >= getNumberOfPoints()) throw OdError(eInvalidIndex);
    data()->points.setAt(static_cast<int>(index), p);
}

// ---- the surface header ----

EBSplineSurface::EBSplineSurface() {
    header_.type = 24;
    // The 3D flag and the element class are set once the display data exists; when it cannot be
    // created, both steps are passed over.
    if (header_.createDisplayData() == eOk) {
        set3d(true);
        header_.deferred3d = false;
        setElementClass(0);
    }
}

OdResult EBSplineSurface::readData(OdDgFiler* filer) {
    if (bytesLeft(filer) < 36) throw OdError(eInvalidInput, OdString(u"B-spline surface record shorter than 36 bytes"));
    // Forgets the lists and knots of an earlier read, and empties the knot component if one is
    // known. It also marks the component list stale, which is why the flag is reset on the next
    // line: a surface just read needs no rebuild until something is edited.
    clear();
    stale = false;
    // This order is the record layout. writeData keeps the same order and addresses the words by
    // index, so the two arrays have to change together.
    OdUInt32* words[9] = {&flagsU, &polesU, &knotsU, &rulesU, &flagsV, &polesV, &knotsV, &rulesV, &boundaryCount};
    for (OdUInt32* w : words) *w = static_cast<OdUInt32>(filer->readInt32());
    tail = dgn::readRestOfWindow(filer);
    return eOk;
}

void EBSplineSurface::writeData(OdDgFiler* filer) const {
    // The refreshed counts go into this local copy and the members stay untouched, which lets a
    // const method write them.
    OdUInt32 words[9] = {flagsU, polesU, knotsU, rulesU, flagsV, polesV, knotsV, rulesV, boundaryCount};
    // A header known without components (a record read alone) goes back as it came.
    const bool known = !residentList().empty() || !pendingList().empty();
    // The counts come from the components, so they match what follows the header. For 5 pole rows
    // of 4 poles each, word 1 becomes 4 and word 5 becomes 5. The flag and rule words go out as
    // the members hold them.
    if (known && validate()) {
        words[2] = static_cast<OdUInt32>(uKnots.size());
        words[6] = static_cast<OdUInt32>(vKnots.size());
        words[1] = getNumberOfPolesU();
        words[5] = static_cast<OdUInt32>(poleRows.size());
        words[8] = static_cast<OdUInt32>(boundaries.size());
    }
    for (OdUInt32 w : words) filer->writeInt32(static_cast<OdInt32>(w));
    writeTail(filer, tail);
}

OdUInt32 EBSplineSurface::componentCountForWrite() const {
    // The rebuild has to come before the count, since it can change the number of components: a
    // boundary of 400 points turns into three, and knots that so far exist just in the arrays gain
    // a component.
    if (stale) const_cast<EBSplineSurface*>(this)->rebuildComponentList();
    return CDGComplexGeneral::componentCountForWrite();
}

OdDgElementId EBSplineSurface::addComponent(OdDgElement* c) {
    const OdDgElementId added = CDGComplexGeneral::addComponent(c);
    if (!c) return added;
    // Before the first collection the id lists are left alone, because collectComponents will find
    // the new component in the base list. After it, the id has to be entered here or the lists
    // would miss it. A knot component added this way is recorded but not split into the arrays;
    // rescanComponents does that.
    if (collected) {
        const OdDgElementId id = idOf(c, added);
        switch (c->getElementType()) {
            case 21: poleRows.push_back(id); break;
            case 25: boundaries.push_back(id); break;
            case 26: knotsId = id; break;
            case 28: weightRows.push_back(id); break;
            default: break;
        }
    }
    return added;
}

void EBSplineSurface::clear() {
    // This empties the knot component itself, not just the arrays, so it has to run while knotsId
    // still names it.
    if (auto* k = component<EBSplineValues>(knotsId, OdDg::kForWrite)) k->setCount(0);
    uKnots.clear();
    vKnots.clear();
    flagsU = polesU = knotsU = rulesU = flagsV = polesV = knotsV = rulesV = boundaryCount = 0;
    knotsId = OdDgElementId();
    poleRows.clear();
    weightRows.clear();
    boundaries.clear();
    collected = false;
    stale = true;
}

// Fills the id lists on first use and returns at once afterwards. It is const and the lists are
// mutable, so getters can call it; setters call it before an edit so that a later first collection
// cannot overwrite what they changed.
void EBSplineSurface::collectComponents() const {
    if (collected) return;
    poleRows.clear();
    weightRows.clear();
    boundaries.clear();
    knotsId = OdDgElementId();
    for (OdDgElementIteratorPtr it = newComponentIterator(true, true); !it->isDone(); it->advance(true, true)) {
        const OdDgElementId id = it->currentId();
        const OdDgElementPtr e = open(id, OdDg::kForRead);
        if (!e) continue;
        switch (e->getElementType()) {
            case 21:
                // An element of the right type number whose data is of another class is left out,
                // so the ids in the lists refer to data the accessors can cast.
                if (dataOf<EBSplinePolesData>(e)) poleRows.push_back(id);
                break;
            case 25:
                if (dataOf<EBSurfBoundary>(e)) boundaries.push_back(id);
                break;
            case 26:
                // If there are several knot components, the last one met is used.
                if (dataOf<EBSplineValues>(e)) knotsId = id;
                break;
            case 28:
                if (dataOf<EBSplineValues>(e)) weightRows.push_back(id);
                break;
            default: break;
        }
    }
    // Has to be set before splitKnots, which asks for the U pole count and so calls
    // collectComponents again; with the flag still clear that call would recurse without end. The
    // pole rows must also be filled by now, as the split compares their length with the U order.
    collected = true;
    if (knotsId.isNotNull()) splitKnots();
}

void EBSplineSurface::rescanComponents() {
    collected = false;
    collectComponents();
}

// The component holds one run of values and the header's U knot count says where to cut it: with
// 14 values and a count of 8, the first 8 are U knots and the other 6 are V knots. A component
// that is missing or empty clears both arrays and counts as success.
OdResult EBSplineSurface::splitKnots() const {
    const EBSplineValues* k = component<EBSplineValues>(knotsId);
    const std::size_t n = k ? k->getCount() : 0;
    if (n == 0) {
        uKnots.clear();
        vKnots.clear();
        return eOk;
    }
    // The second test keeps the cut inside the values; without it the iterators below could run
    // past their end. Both tests come before the first assignment, so a refusal leaves the arrays
    // alone.
    if (getNumberOfPolesU() < static_cast<OdUInt32>(orderU()) || n < knotsU) return eInvalidInput;
    uKnots.assign(k->values.begin(), k->values.begin() + knotsU);
    vKnots.assign(k->values.begin() + knotsU, k->values.end());
    return eOk;
}

// Carries the knot arrays back into the component, U first, which is the order splitKnots expects.
// Knot setters change just the arrays, so their edits reach the component here, when the list is
// rebuilt.
void EBSplineSurface::mergeKnots() {
    if (uKnots.empty() && vKnots.empty()) {
        // With no knots left the id is forgotten, and the rebuild then takes the old type 26
        // component off the list.
        knotsId = OdDgElementId();
        return;
    }
    EBSplineValues* k = component<EBSplineValues>(knotsId, OdDg::kForWrite);
    if (!k) {
        OdDgBSplineKnotsPtr e = OdDgBSplineKnots::createObject();
        // The base class version is called because the id is recorded right here; the override
        // would record it as well.
        knotsId = idOf(e.get(), CDGComplexGeneral::addComponent(e.get()));
        k = e->data();
    }
    k->setCount(static_cast<OdUInt32>(uKnots.size() + vKnots.size()));
    std::size_t i = 0;
    for (double v : uKnots) k->values.setAt(static_cast<int>(i++), v);
    for (double v : vKnots) k->values.setAt(static_cast<int>(i++), v);
}

// Checks the grid row by row against the length of the first pole row: rows of 4, 4 and 3 poles
// fail at the third. Each failing return uses the comma operator to set the message and then yield
// false. Knots and boundaries are not checked.
bool EBSplineSurface::validate() const {
    message = "ok";
    collectComponents();
    if (poleRows.empty()) return message = "b-spline surface has no poles", false;
    const OdUInt32 a = getNumberOfPolesU();
    for (const OdDgElementId& id : poleRows) {
        const EBSplinePolesData* p = component<EBSplinePolesData>(id);
        if (a == 0 || !p || p->poleCount() != a) return message = "invalid U pole count", false;
    }
    // A surface without weight rows passes whatever its rational flag says; the flag is not
    // consulted here.
    if (weightRows.empty()) return true;
    if (weightRows.size() != poleRows.size())
        return message = "V weight count is not equal to V pole count and is not zero", false;
    for (const OdDgElementId& id : weightRows) {
        const EBSplineValues* w = component<EBSplineValues>(id);
        if (!w || w->getCount() != a)
            return message = "U weight count is not equal to U pole count and is not zero", false;
    }
    return true;
}

// Builds the written order in a separate list and swaps it in at the end, because merging knots
// and splitting boundaries append to the live list on the way. The ids have to be collected first,
// as the order is made from them.
void EBSplineSurface::rebuildComponentList() {
    collectComponents();
    stale = false;
    // A surface in a database keeps its components in one list and a surface outside it in
    // another; the rebuild works on whichever is in use.
    dgn::ElementIdList& list = isDatabaseResident() ? resident_ : pending_;
    // Taken before mergeKnots and the boundary pieces can add anything, so the later pass over it
    // looks at just the components that were there at the start.
    const std::vector<OdDbStub*> before(list.begin(), list.end());
    std::vector<OdDbStub*> order;
    mergeKnots();
    if (const EBSplineValues* k = component<EBSplineValues>(knotsId))
        if (k->getCount() > 0) order.push_back(knotsId.stub());
    // Boundaries: one number per loop, so that the pieces of one loop stay one loop; an
    // oversized boundary gives way to its pieces and leaves the list.
    std::map<OdUInt32, OdUInt32> numbers;
    std::vector<OdDgElementId> kept, gone;
    for (const OdDgElementId& id : std::vector<OdDgElementId>(boundaries)) {
        EBSurfBoundary* b = component<EBSurfBoundary>(id, OdDg::kForWrite);
        if (!b) continue;
        // Loops are renumbered from 1 in the order they first appear. emplace keeps an entry that
        // already exists, so boundaries numbered 7, 7, 3 become 1, 1, 2. The new number is worked
        // out before the insertion, hence the + 1.
        const OdUInt32 number = numbers.emplace(b->number, static_cast<OdUInt32>(numbers.size() + 1)).first->second;
        const OdUInt32 n = static_cast<OdUInt32>(b->points.size());
        if (n <= kBoundaryPiece) {
            b->number = number;
            kept.push_back(id);
            order.push_back(id.stub());
            continue;
        }
        // Pieces follow one another without a shared point: 400 points give pieces of 151, 151 and
        // 98, starting at 0, 151 and 302. They all take the loop's number, which is what ties them
        // together again.
        for (OdUInt32 start = 0; start < n; start += kBoundaryPiece) {
            OdDgBSplineBoundaryPtr piece = OdDgBSplineBoundary::createObject();
            EBSurfBoundary* d = piece->data();
            d->number = number;
            const OdUInt32 size = std::min(n - start, kBoundaryPiece);
            d->points.resize(static_cast<int>(size));
            for (OdUInt32 j = 0; j < size; ++j)
                d->points.setAt(static_cast<int>(j), b->points[static_cast<int>(start + j)]);
            const OdDgElementId pid = idOf(piece.get(), CDGComplexGeneral::addComponent(piece.get()));
            kept.push_back(pid);
            order.push_back(pid.stub());
        }
        gone.push_back(id);
    }
    // From here on a boundary index counts pieces. A boundary of 400 points that was index 0 now
    // takes indices 0 to 2, and the boundaries after it move up by two, so indices held across a
    // rebuild may no longer fit.
    boundaries = kept;
    const std::size_t rows = weightRows.empty() ? poleRows.size() : std::min(poleRows.size(), weightRows.size());
    // A rational surface of three rows is written as pole row 0, weight row 0, pole row 1, weight
    // row 1, pole row 2, weight row 2.
    for (std::size_t v = 0; v < rows; ++v) {
        order.push_back(poleRows[v].stub());
        if (!weightRows.empty()) order.push_back(weightRows[v].stub());
    }
    // Components of other kinds follow, so that nothing read is lost.
    auto listed = [&](OdDbStub* s) { return std::find(order.begin(), order.end(), s) != order.end(); };
    auto isGone = [&](OdDbStub* s) {
        return std::any_of(gone.begin(), gone.end(), [&](const OdDgElementId& g) { return g.stub() == s; });
    };
    std::vector<OdDbStub*> dropped;
    for (OdDbStub* s : before) {
        if (listed(s)) continue;
        const OdDgElementPtr e = open(OdDgElementId(s), OdDg::kForRead);
        // A component that cannot be opened gets type -1, matches none of the types tested below
        // and so keeps its place in the list.
        const int type = e ? e->getElementType() : -1;
        if (isGone(s) || type == 21 || type == 26 || type == 28)
            dropped.push_back(s);
        else
            order.push_back(s);
    }
    // Pieces added above were appended to the list; they are in `order` already.
    list.clear();
    for (OdDbStub* s : order) list.append(s);
    // Erasing waits until the new list is in place, so the list never names an erased component.
    // Outside a database there is nothing to erase.
    if (isDatabaseResident())
        for (OdDbStub* s : dropped)
            if (OdDgElementPtr e = open(OdDgElementId(s), OdDg::kForWrite)) e->erase(true);
}

// The length of the first pole row stands for the whole grid; validate is what checks that the
// other rows agree. The header's recorded pole count is not used.
OdUInt32 EBSplineSurface::getNumberOfPolesU() const {
    collectComponents();
    if (poleRows.empty()) return 0;
    const EBSplinePolesData* p = component<EBSplinePolesData>(poleRows[0]);
    return p ? p->poleCount() : 0;
}

OdUInt32 EBSplineSurface::getNumberOfPolesV() const {
    collectComponents();
    return static_cast<OdUInt32>(poleRows.size());
}

// v picks the row and u the pole within it. The row is checked here, while u is handed to the
// row's own accessor.
OdGePoint3d EBSplineSurface::getPole(OdUInt32 u, OdUInt32 v) const {
    collectComponents();
    if (v >= poleRows.size()) throw OdError(eInvalidIndex);
    const EBSplinePolesData* p = component<EBSplinePolesData>(poleRows[v]);
    if (!p) throw OdError(eInvalidIndex);
    return p->pole3d(u);
}

double EBSplineSurface::getWeight(OdUInt32 u, OdUInt32 v) const {
    collectComponents();
    if (v >= weightRows.size()) throw OdError(eInvalidIndex);
    const EBSplineValues* w = component<EBSplineValues>(weightRows[v]);
    if (!w) throw OdError(eInvalidIndex);
    return w->getValue(u);
}

OdUInt32 EBSplineSurface::getNumberOfKnotsU() const {
    collectComponents();
    return static_cast<OdUInt32>(uKnots.size());
}
OdUInt32 EBSplineSurface::getNumberOfKnotsV() const {
    collectComponents();
    return static_cast<OdUInt32>(vKnots.size());
}
double EBSplineSurface::getKnotU(OdUInt32 index) const {
    collectComponents();
    // An empty U array is reported as eNullObjectPointer, whereas getKnotV reports eInvalidIndex
    // for an empty V array. Callers that catch by code have to allow for both.
    if (uKnots.empty()) throw OdError(eNullObjectPointer);
    if (index >= uKnots.size()) throw OdError(eInvalidIndex);
    return uKnots[index];
}
double EBSplineSurface::getKnotV(OdUInt32 index) const {
    collectComponents();
    if (index >= vKnots.size()) throw OdError(eInvalidIndex);
    return vKnots[index];
}

void EBSplineSurface::setNumberOfPoles(OdUInt32 a, OdUInt32 m) {
    collectComponents();
    if (m > 0x100000u || a > 0x7FFFFFFFu) throw OdError(eOutOfMemory);
    while (poleRows.size() > m) poleRows.pop_back();
    while (poleRows.size() < m) {
        OdDgBSplinePoles3dPtr row = OdDgBSplinePoles3d::createObject();
        row->data()->setPoleCount(a);
        // Added through the base class because the id is pushed here. The lists are collected by
        // now, so the override would push the same row a second time.
        poleRows.push_back(idOf(row.get(), CDGComplexGeneral::addComponent(row.get())));
    }
    if (isRational()) setNumberOfWeights(a, m);
    stale = true;
}

void EBSplineSurface::setNumberOfWeights(OdUInt32 a, OdUInt32 m) {
    collectComponents();
    if (m > 0x100000u) throw OdError(eOutOfMemory);
    while (weightRows.size() > m) weightRows.pop_back();
    while (weightRows.size() < m) {
        OdDgBSplineWeightsPtr row = OdDgBSplineWeights::createObject();
        weightRows.push_back(idOf(row.get(), CDGComplexGeneral::addComponent(row.get())));
    }
    // Every weight row gets the new length, those already present as well as the new ones.
    for (const OdDgElementId& id : weightRows)
        if (auto* w = component<EBSplineValues>(id, OdDg::kForWrite)) w->setCount(a);
    stale = true;
}

void EBSplineSurface::createWeights() {
    collectComponents();
    // With one weight row per pole row already there, nothing is touched, so switching an already
    // rational surface to rational keeps its weights.
    if (weightRows.size() == poleRows.size()) return;
    setNumberOfWeights(getNumberOfPolesU(), static_cast<OdUInt32>(poleRows.size()));
}

// A bad v comes back as a result code, but a row whose data cannot be opened throws, so callers
// have to expect both. The pole is written straight into the row's component; the list and its
// order do not change, so the surface is not marked stale.
OdResult EBSplineSurface::setPole(OdUInt32 u, OdUInt32 v, const OdGePoint3d& p) {
    collectComponents();
    if (v >= poleRows.size()) return eInvalidIndex;
    auto* row = component<EBSplinePolesData>(poleRows[v], OdDg::kForWrite);
    if (!row) throw OdError(eInvalidIndex);
    row->setPole3d(u, p);
    return eOk;
}

void EBSplineSurface::setWeight(OdUInt32 u, OdUInt32 v, double w) {
    collectComponents();
    if (v >= weightRows.size()) throw OdError(eInvalidIndex);
    auto* row = component<EBSplineValues>(weightRows[v], OdDg::kForWrite);
    if (!row) throw OdError(eInvalidIndex);
    row->setValue(u, w);
}

void EBSplineSurface::setNumberOfBoundaries(OdUInt32 n) {
    collectComponents();
    if (n > 0x100000u) throw OdError(eOutOfMemory);
    while (boundaries.size() > n) boundaries.pop_back();
    while (boundaries.size() < n) {
        // A new boundary has no points yet; they come through setNumberOfBoundaryPoints and
        // setBoundaryPoint.
        OdDgBSplineBoundaryPtr b = OdDgBSplineBoundary::createObject();
        b->data()->number = static_cast<OdUInt32>(boundaries.size() + 1);
        boundaries.push_back(idOf(b.get(), CDGComplexGeneral::addComponent(b.get())));
    }
    stale = true;
}

// ---- the public surface ----

void OdDgBSplineSurface::setOrderU(OdUInt8 order) {
    checkWriteAndRecord(this);
    if (order < 2 || order > 33) throw OdError(eInvalidInput);
    // Five bits hold the order less 2, so order 4 is stored as 2 and the limit of 33 as 31. The
    // mask clears the old order and keeps the display, rational and closed bits: 0x20 with order 4
    // becomes 0x22.
    surface()->flagsU = (surface()->flagsU & ~0x1Fu) | static_cast<OdUInt32>(order - 2);
}
void OdDgBSplineSurface::setOrderV(OdUInt8 order) {
    checkWriteAndRecord(this);
    if (order < 2 || order > 33) throw OdError(eInvalidInput);
    surface()->flagsV = (surface()->flagsV & ~0x1Fu) | static_cast<OdUInt32>(order - 2);
}
void OdDgBSplineSurface::setSurfaceDisplay(bool on) {
    checkWriteAndRecord(this);
    setBit(surface()->flagsU, 0x20u, on);
}
void OdDgBSplineSurface::setPolygonDisplay(bool on) {
    checkWriteAndRecord(this);
    setBit(surface()->flagsU, 0x40u, on);
}
void OdDgBSplineSurface::setClosedU(bool on) {
    checkWriteAndRecord(this);
    setBit(surface()->flagsU, 0x100u, on);
}
void OdDgBSplineSurface::setClosedV(bool on) {
    checkWriteAndRecord(this);
    setBit(surface()->flagsV, 0x40u, on);
}
void OdDgBSplineSurface::setNumberOfRulesU(OdUInt32 count) {
    checkWriteAndRecord(this);
    surface()->rulesU = count;
}
void OdDgBSplineSurface::setNumberOfRulesV(OdUInt32 count) {
    checkWriteAndRecord(this);
    surface()->rulesV = count;
}

void OdDgBSplineSurface::setRational(bool on) {
    checkWriteAndRecord(this);
    EBSplineSurface& s = *surface();
    setBit(s.flagsU, 0x80u, on);
    if (on) {
        // Without this call the flag would be set on a surface that has no weight rows for
        // getWeight and setWeight to reach.
        s.createWeights();
        return;
    }
    // The weight rows leave the surface: kept, they would be read back as weights.
    s.collectComponents();
    if (s.weightRows.empty()) return;
    // Emptying the id list is enough: the lists are already collected and will not be filled again
    // by themselves, and the next rebuild drops type 28 components that are no longer listed.
    s.weightRows.clear();
    s.stale = true;
}

void OdDgBSplineSurface::setNumberOfPoles(OdUInt32 countU, OdUInt32 countV) {
    checkWriteAndRecord(this);
    surface()->setNumberOfPoles(countU, countV);
}
OdResult OdDgBSplineSurface::setPole(OdUInt32 u, OdUInt32 v, const OdGePoint3d& p) {
    checkWriteAndRecord(this);
    return surface()->setPole(u, v, p);
}
void OdDgBSplineSurface::setWeight(OdUInt32 u, OdUInt32 v, double w) {
    checkWriteAndRecord(this);
    surface()->setWeight(u, v, w);
}

void OdDgBSplineSurface::setNumberOfKnotsU(OdUInt32 count) {
    checkWriteAndRecord(this);
    if (count > 0x1000000u) throw OdError(eOutOfMemory);
    // Collecting first matters: a collection that ran after the resize would split the knot
    // component again and replace the edited array. Knots added by the resize are 0.0 until they
    // are set.
    surface()->collectComponents();
    surface()->uKnots.resize(count, 0.0);
    surface()->stale = true;
}
void OdDgBSplineSurface::setNumberOfKnotsV(OdUInt32 count) {
    checkWriteAndRecord(this);
    if (count > 0x1000000u) throw OdError(eOutOfMemory);
    surface()->collectComponents();
    surface()->vKnots.resize(count, 0.0);
    surface()->stale = true;
}
void OdDgBSplineSurface::setKnotU(OdUInt32 index, double value) {
    checkWriteAndRecord(this);
    EBSplineSurface& s = *surface();
    s.collectComponents();
    if (s.uKnots.empty()) throw OdError(eNullObjectPointer);
    if (index >= s.uKnots.size()) throw OdError(eInvalidIndex);
    s.uKnots[index] = value;
    // The value so far lives in the array alone; the stale flag makes the next rebuild merge it
    // into the knot component.
    s.stale = true;
}
void OdDgBSplineSurface::setKnotV(OdUInt32 index, double value) {
    checkWriteAndRecord(this);
    EBSplineSurface& s = *surface();
    s.collectComponents();
    if (index >= s.vKnots.size()) throw OdError(eInvalidIndex);
    s.vKnots[index] = value;
    s.stale = true;
}

namespace {
// Shared lookup for the boundary accessors. An index past the list and a boundary that cannot be
// opened give the same error, so the callers can use the pointer without a test.
EBSurfBoundary* boundaryAt(const EBSplineSurface& s, OdUInt32 boundary, OdDg::OpenMode mode) {
    s.collectComponents();
    if (boundary >= s.boundaries.size()) throw OdError(eInvalidIndex);
    EBSurfBoundary* b = component<EBSurfBoundary>(s.boundaries[boundary], mode);
    if (!b) throw OdError(eInvalidIndex);
    return b;
}
}  // namespace

OdUInt32 OdDgBSplineSurface::getNumberOfBoundaries() const {
    surface()->collectComponents();
    return static_cast<OdUInt32>(surface()->boundaries.size());
}
void OdDgBSplineSurface::setNumberOfBoundaries(OdUInt32 count) {
    checkWriteAndRecord(this);
    surface()->setNumberOfBoundaries(count);
}
OdUInt32 OdDgBSplineSurface::getNumberOfBoundaryPoints(OdUInt32 boundary) const {
    return static_cast<OdUInt32>(boundaryAt(*surface(), boundary, OdDg::kForRead)->points.size());
}
void OdDgBSplineSurface::setNumberOfBoundaryPoints(OdUInt32 boundary, OdUInt32 count) {
    checkWriteAndRecord(this);
    if (count > 0x7FFFFFFFu) throw OdError(eOutOfMemory);
    boundaryAt(*surface(), boundary, OdDg::kForWrite)->points.resize(static_cast<int>(count), OdGePoint2d(0, 0));
    // The new count may pass the limit for one boundary, in which case the rebuild has to split
    // it. setBoundaryPoint leaves the count alone and so does not need this.
    surface()->stale = true;
}
OdGePoint2d OdDgBSplineSurface::getBoundaryPoint(OdUInt32 boundary, OdUInt32 index) const {
    const EBSurfBoundary* b = boundaryAt(*surface(), boundary, OdDg::kForRead);
    if (index >= static_cast<OdUInt32>(b->points.size())) throw OdError(eInvalidIndex);
    return b->points[static_cast<int>(index)];
}
void OdDgBSplineSurface::setBoundaryPoint(OdUInt32 boundary, OdUInt32 index, const OdGePoint2d& p) {
    checkWriteAndRecord(this);
    EBSurfBoundary* b = boundaryAt(*surface(), boundary, OdDg::kForWrite);
    if (index >= static_cast<OdUInt32>(b->points.size())) throw OdError(eInvalidIndex);
    b->points.setAt(static_cast<int>(index), p);
}

OdDgElementIteratorPtr OdDgBSplineSurface::componentIterator() const {
    // The rebuild can create, reorder and erase components, so even this const call may change the
    // surface; it has to finish before an iterator is made over the list.
    if (surface()->stale) surface()->rebuildComponentList();
    return surface()->newComponentIterator();
}

OdUInt32 OdDgBSplineSurface::componentCount() const {
    if (surface()->stale) surface()->rebuildComponentList();
    return surface()->getComponentCount();
}

OdRxObjectPtr OdDgBSplineSurface::clone() const {
    // Merges pending knot edits into their component and splits large boundaries first, since the
    // copy is made from the components and would otherwise miss them.
    if (surface()->stale) surface()->rebuildComponentList();
    // The header through the copy filer, then a copy of every component: the rows, knots and
    // boundaries are the surface.
    OdDgElementPtr copy = dgn::copyElement(this);
    auto* to = static_cast<EBSplineSurface*>(copy->impl());
    for (OdDgElementIteratorPtr it = surface()->newComponentIterator(); !it->isDone(); it->advance())
        if (const OdDgElementPtr c = open(it->currentId(), OdDg::kForRead))
            to->addComponent(dgn::copyElement(c.get()).get());
    // Run once all components are in place, because adding a knot component does not split it and
    // the split needs the pole rows to be known.
    to->rescanComponents();
    return OdRxObjectPtr(copy.get());
}
