// The mesh header and its data sets in matrices: finding, reading and writing a set, and each
// kind's load and store.

#include <algorithm>
#include <cmath>

#include "geometry/meshes.h"

using namespace dgn::mesh;

namespace {

// Every live component in stored order, opened in that mode.
template <class Visit>
void forEachComponent(const CDGComplexGeneral& owner, OdDg::OpenMode mode, Visit visit) {
    // The visitor returns true to go on and false to stop the walk. Components that do not open
    // are passed over without reaching it.
    for (OdDgElementIteratorPtr it = owner.newComponentIterator(true, true); !it->isDone(); it->advance(true, true))
        if (OdDgElementPtr c = it->currentId().openElement(mode))
            if (!visit(c)) return;
}

// The set layouts the writers use.
SetLayout loopLayout(OdInt32 tag) { return {tag, 1, 1, true, -1, 0, 2, 2, 1, 1}; }
// The class code 1 and width code 3 here have to agree with readRows, which throws on any other
// pair when a loader asks for class 1. The false leaves an existing header's index marker as it
// is.
SetLayout coordinateLayout(OdInt32 width, OdInt32 indexedBy) {
    return {kCoordinates, 3, width, false, 0, indexedBy, 1, 3, 0, 0};
}
// Normals carry class code 3 where coordinates carry 1, so a normal set read with the coordinate
// class is refused by readRows.
SetLayout normalLayout(OdInt32 width, OdInt32 indexedBy) {
    return {kNormals, 3, width, false, 0, indexedBy, 3, 3, 0, 1};
}

// A point with a NaN or infinite coordinate leaves the box as it was, so one bad point does not
// spoil the extents of the others.
void widen(OdGeExtents3d& box, const OdGePoint3d& p) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return;
    box.addPoint(p);
}

}  // namespace

// ---- the header ----

EMeshHeader::EMeshHeader(OdInt32 kind) : meshKind(kind) {
    header_.type = 105;
    // A mesh made in memory has 3D points: it is a 3D element until its 2D copy says otherwise.
    if (header_.createDisplayData() == eOk) {
        setElementClass(0);
        set3d(true);
    }
}

OdResult EMeshHeader::readData(OdDgFiler* filer) {
    // Whatever follows the kind is kept as raw bytes in tail, and writeData puts it back in the
    // same place, so content this class does not interpret survives a read and a write.
    meshKind = filer->readInt32();
    tail = dgn::readRestOfWindow(filer);
    return eOk;
}

void EMeshHeader::writeData(OdDgFiler* filer) const {
    filer->writeInt32(meshKind);
    if (!tail.isEmpty()) filer->writeBytes(tail.getPtr(), tail.size());
}

// A component added from outside makes the arrays stale, so the next ensureLoaded reads the
// matrices again. While store() runs, the new components come from the arrays themselves, and
// dropping the flag then would force a needless reload.
OdDgElementId EMeshHeader::addComponent(OdDgElement* component) {
    if (!storingArrays) arraysLoaded = false;
    return CDGComplexGeneral::addComponent(component);
}

// Fills the arrays from the matrices on first use. A load that returns an error or throws may have
// filled some arrays already, so they are all cleared; the caller sees the failure once, and later
// calls return eOk with an empty mesh.
OdResult EMeshHeader::ensureLoaded() const {
    if (arraysLoaded) return eOk;
    auto* self = const_cast<EMeshHeader*>(this);
    // Set before the load rather than after it, so that a failed load is not tried again on the
    // next call.
    arraysLoaded = true;
    OdResult rc;
    try {
        rc = self->loadArrays();
    } catch (...) {
        self->clearArrays();
        modified = false;
        throw;
    }
    if (rc != eOk) self->clearArrays();
    modified = false;
    return rc;
}

// Loading comes first because the write functions erase a set whose array is empty: storing arrays
// that were never read would remove the matrices they should have come from.
void EMeshHeader::store() {
    (void)ensureLoaded();
    // The destructor lowers the flag even when storeArrays throws. Left raised, it would keep
    // later addComponent calls from marking the arrays stale.
    struct Storing {
        bool& flag;
        explicit Storing(bool& f) : flag(f) { flag = true; }
        ~Storing() { flag = false; }
    } storing(storingArrays);
    storeArrays();
    // Reached only when storeArrays returned, so a store that throws leaves the mesh marked as
    // modified.
    modified = false;
}

// The first match in stored order wins, and the result is null when there is none. With
// indexedByZero, sets of the same tag that are indexed by something else are skipped.
OdDgMatrixHeaderPtr EMeshHeader::findSet(OdInt32 tag, bool indexedByZero) const {
    OdDgMatrixHeaderPtr found;
    forEachComponent(*this, OdDg::kForRead, [&](const OdDgElementPtr& c) {
        OdDgMatrixHeaderPtr m = OdDgMatrixHeader::queryPtr(c.get());
        if (m && m->getTag() == tag && (!indexedByZero || m->getIndexedBy() == 0)) found = m;
        return found.isNull();
    });
    return found;
}

// Splits the set's integers into loops. A 0 ends a loop, and in a set with more than one entry a
// row a full row ends it too. With width 4, the values 1 2 3 4 5 6 7 0 give {1,2,3,4} and {5,6,7};
// with width 1 only zeros divide. Returns false, with loops untouched, when the set is absent.
bool EMeshHeader::readIndexLoops(OdInt32 tag, Loops& loops) const {
    OdDgMatrixHeaderPtr set = findSet(tag, true);
    if (!set) return false;
    const OdInt32 width = set->getEntriesPerRow();
    // The loops counted first, so that a large mesh holds no slack.
    std::size_t expected = 0;
    // This pass yields only a size for reserve: rows per component plus one for a remainder, or
    // the number of zeros. The result does not depend on it being exact.
    forEachComponent(*set->data(), OdDg::kForRead, [&](const OdDgElementPtr& c) {
        if (auto d = OdDgMatrixIntegerData::queryPtr(c.get()))
            expected += width > 1 ? std::size_t(d->getData().size()) / std::size_t(width) + 1
                                  : std::size_t(std::count(d->getData().begin(), d->getData().end(), 0));
        return true;
    });
    Loops out;
    out.reserve(expected + 1);
    // Kept outside the walk because writeIntegers cuts at the component capacity without regard to
    // loops, so a loop can begin in one component and end in the next.
    std::vector<OdInt32> current;
    forEachComponent(*set->data(), OdDg::kForRead, [&](const OdDgElementPtr& c) {
        if (auto d = OdDgMatrixIntegerData::queryPtr(c.get()))
            for (OdInt32 v : d->getData()) {
                if (v != 0) current.push_back(v);
                // The test for an empty loop keeps a 0 that follows a full row, or another 0, from
                // adding a loop of no vertices.
                if ((v == 0 || (width > 1 && static_cast<OdInt32>(current.size()) >= width)) && !current.empty()) {
                    out.push_back(std::move(current));
                    // A moved-from vector has unspecified contents, so it is cleared before the
                    // next loop is gathered.
                    current.clear();
                }
            }
        return true;
    });
    // The last loop counts even when no 0 closes it.
    if (!current.empty()) out.push_back(std::move(current));
    loops = std::move(out);
    return true;
}

// Joins the integers of all data components in stored order. The caller's vector is replaced only
// at the end, so it keeps its old contents when the set is absent or the function throws.
bool EMeshHeader::readIntegerTable(OdInt32 tag, std::vector<OdInt32>& out) const {
    OdDgMatrixHeaderPtr set = findSet(tag);
    if (!set) return false;
    if (set->getValuesPerEntry() != 1 || set->getEntriesPerRow() == 0)
        throw OdError(eInvalidInput, OdString(u"an integer table of more than one value an entry"));
    std::vector<OdInt32> values;
    forEachComponent(*set->data(), OdDg::kForRead, [&](const OdDgElementPtr& c) {
        if (auto d = OdDgMatrixIntegerData::queryPtr(c.get()))
            values.insert(values.end(), d->getData().begin(), d->getData().end());
        return true;
    });
    out = std::move(values);
    return true;
}

// The count stated by each component, not the size of its array, decides how much is read, and a
// negative count reads nothing. A count that ends inside a point takes the whole point: with
// dimension 3, a count of 7 reads nine values, or throws eInvalidIndex if fewer are stored.
bool EMeshHeader::readPointTable(OdInt32 tag, int dimension, std::vector<double>& out) const {
    OdDgMatrixHeaderPtr set = findSet(tag);
    if (!set) return false;
    if (set->getValuesPerEntry() != dimension || set->getEntriesPerRow() == 0)
        throw OdError(eInvalidInput, OdString(u"a point table of another dimension"));
    std::vector<double> values;
    forEachComponent(*set->data(), OdDg::kForRead, [&](const OdDgElementPtr& c) {
        auto d = OdDgMatrixDoubleData::queryPtr(c.get());
        if (!d) return true;
        const OdArray<double>& stored = d->getData();
        const OdInt64 used = std::max<OdInt64>(0, d->getValueCount());
        for (OdInt64 at = 0; at < used; at += dimension) {
            if (at + dimension > stored.size()) throw OdError(eInvalidIndex);
            values.insert(values.end(), stored.begin() + at, stored.begin() + at + dimension);
        }
        return true;
    });
    out = std::move(values);
    return true;
}

// Groups the stored triples into rows of the set's width. Rows may span components, and points
// left over at the end that do not fill a row are not returned, so each row handed back has
// exactly width points.
bool EMeshHeader::readRows(OdInt32 tag, OdUInt32 classCode, Rows& rows) const {
    OdDgMatrixHeaderPtr set = findSet(tag);
    if (!set) return false;
    const OdInt32 width = set->getEntriesPerRow();
    if (set->getValuesPerEntry() != 3 || width <= 0)
        throw OdError(eInvalidInput, OdString(u"a coordinate set that is not rows of 3D points"));
    Rows out;
    std::vector<OdGePoint3d> current;
    forEachComponent(*set->data(), OdDg::kForRead, [&](const OdDgElementPtr& c) {
        auto d = OdDgMatrixDoubleData::queryPtr(c.get());
        if (!d) return true;
        // A set with the right tag can still hold data of another class, so each double component
        // is checked before its values are taken as points.
        if (d->getClassCode() != classCode || d->getWidthCode() != 3)
            throw OdError(eInvalidInput, OdString(u"coordinate data of another class or width"));
        const OdArray<double>& stored = d->getData();
        const OdInt64 used = std::max<OdInt64>(0, d->getValueCount());
        // Checked before the loop, which indexes the array directly up to the stated count.
        if (used > stored.size()) throw OdError(eInvalidIndex);
        // A triple cut short at the end of a component is dropped: a count of 8 gives two points.
        for (OdInt64 at = 0; at + 2 < used; at += 3) {
            current.emplace_back(stored[int(at)], stored[int(at + 1)], stored[int(at + 2)]);
            if (static_cast<OdInt32>(current.size()) == width) {
                out.push_back(std::move(current));
                current.clear();
            }
        }
        return true;
    });
    rows = std::move(out);
    return true;
}

namespace {

// The set's matrix: the first of its tag, else a new one added to the mesh.
OdDgMatrixHeaderPtr setHeaderFor(EMeshHeader& mesh, OdInt32 tag) {
    // Takes the same set as findSet does without its filter, so what is written here is what the
    // next load reads.
    OdDgMatrixHeaderPtr found;
    forEachComponent(mesh, OdDg::kForWrite, [&](const OdDgElementPtr& c) {
        OdDgMatrixHeaderPtr m = OdDgMatrixHeader::queryPtr(c.get());
        if (m && m->getTag() == tag) found = m;
        return found.isNull();
    });
    if (found) return found;
    found = OdDgMatrixHeader::createObject();
    found->setTag(tag);
    mesh.addComponent(found.get());
    return found;
}

// Erases each matrix of the tag, not just the first; otherwise findSet would come upon the next
// one and its old data would return.
void eraseSet(EMeshHeader& mesh, OdInt32 tag) {
    // Gathered first and erased after the walk, so the iterator does not run over a list that is
    // changing.
    std::vector<OdDgElementPtr> doomed;
    forEachComponent(mesh, OdDg::kForWrite, [&](const OdDgElementPtr& c) {
        OdDgMatrixHeaderPtr m = OdDgMatrixHeader::queryPtr(c.get());
        if (m && m->getTag() == tag) doomed.push_back(c);
        return true;
    });
    for (const OdDgElementPtr& e : doomed) e->erase(true);
}

void applyLayout(const OdDgMatrixHeaderPtr& header, const SetLayout& layout) {
    header->setValuesPerEntry(layout.valuesPerEntry);
    header->setEntriesPerRow(layout.entriesPerRow);
    header->setIndexedBy(layout.indexedBy);
    // A layout that does not set the marker leaves the one already in the header.
    if (layout.setIndexMarker) header->setIndexMarker(layout.indexMarker);
}

// The header's first `needed` data components of the class, made when missing; the rest erased.
template <class Data>
std::vector<OdSmartPtr<Data>> dataComponents(const OdDgMatrixHeaderPtr& header, std::size_t needed) {
    // Components are reused in stored order, so an existing set is rewritten in place. A cloud cut
    // from 10839 points to 5419 needs one component instead of three: the first stays and the
    // other two are erased. Components of another data class are not touched.
    std::vector<OdSmartPtr<Data>> kept;
    std::vector<OdDgElementPtr> surplus;
    forEachComponent(*header->data(), OdDg::kForWrite, [&](const OdDgElementPtr& c) {
        if (OdSmartPtr<Data> d = Data::queryPtr(c.get())) {
            if (kept.size() < needed)
                kept.push_back(d);
            else
                surplus.push_back(c);
        }
        return true;
    });
    for (const OdDgElementPtr& e : surplus) e->erase(true);
    while (kept.size() < needed) {
        OdSmartPtr<Data> d = Data::createObject();
        header->addComponent(d.get());
        kept.push_back(d);
    }
    return kept;
}

}  // namespace

// Writes the values over as many components as they need, or erases the set when there are none,
// since a matrix left behind would bring old data back on the next load.
void EMeshHeader::writeIntegers(const SetLayout& layout, const std::vector<OdInt32>& values) {
    if (values.empty()) return eraseSet(*this, layout.tag);
    OdDgMatrixHeaderPtr header = setHeaderFor(*this, layout.tag);
    applyLayout(header, layout);
    // Division rounded up. With a capacity of 32518, 40000 values need two components, the first
    // full and the second with 7482.
    const std::size_t parts = (values.size() + kIntCapacity - 1) / kIntCapacity;
    std::size_t at = 0;
    for (const OdDgMatrixIntegerDataPtr& d : dataComponents<OdDgMatrixIntegerData>(header, parts)) {
        const std::size_t n = std::min<std::size_t>(kIntCapacity, values.size() - at);
        d->setClassCode(layout.classCode);
        d->setWidthCode(layout.widthCode);
        d->setSecondaryCode(layout.secondaryCode);
        d->setMarkerBit(layout.markerBit);
        OdArray<OdInt32>& out = d->dataForWrite();
        out.resize(static_cast<int>(n));
        std::copy(values.begin() + std::ptrdiff_t(at), values.begin() + std::ptrdiff_t(at + n), out.begin());
        // The stated count must follow the resize: readers of double data go by it, and a reused
        // component still has its earlier one.
        d->setValueCount(static_cast<OdInt32>(n));
        at += n;
    }
}

// The capacity should be a whole number of points. readRows drops a triple cut by a component's
// end, and a matrix transform moves only the whole triples within one component. With 16257, which
// is 3 x 5419, the 32517 values of 10839 points split into 16257, 16257 and 3.
void EMeshHeader::writeDoubles(const SetLayout& layout, OdUInt32 capacity, const std::vector<double>& values) {
    if (values.empty()) return eraseSet(*this, layout.tag);
    OdDgMatrixHeaderPtr header = setHeaderFor(*this, layout.tag);
    applyLayout(header, layout);
    const std::size_t parts = (values.size() + capacity - 1) / capacity;
    std::size_t at = 0;
    for (const OdDgMatrixDoubleDataPtr& d : dataComponents<OdDgMatrixDoubleData>(header, parts)) {
        const std::size_t n = std::min<std::size_t>(capacity, values.size() - at);
        d->setClassCode(layout.classCode);
        d->setWidthCode(layout.widthCode);
        d->setMarkerBit(layout.markerBit);
        OdArray<double>& out = d->dataForWrite();
        out.resize(static_cast<int>(n));
        std::copy(values.begin() + std::ptrdiff_t(at), values.begin() + std::ptrdiff_t(at + n), out.begin());
        d->setValueCount(static_cast<OdInt32>(n));
        at += n;
    }
}

// Puts a 0 after each loop, so {1,-2,3} and {4,5,6} become 1 -2 3 0 4 5 6 0. Negative entries pass
// through as they are. An empty loop writes a lone 0, which readIndexLoops passes over.
void EMeshHeader::writeIndexLoops(const Loops& loops, OdInt32 tag) {
    std::vector<OdInt32> values;
    std::size_t total = 0;
    for (const auto& l : loops) total += l.size() + 1;
    values.reserve(total);
    for (const auto& l : loops) {
        values.insert(values.end(), l.begin(), l.end());
        values.push_back(0);
    }
    writeIntegers(loopLayout(tag), values);
}

// The first row sets the width. A shorter row throws eInvalidIndex while the values are still
// being gathered, before any matrix has been changed; of a longer row only the first width points
// are written.
void EMeshHeader::writeRows(const Rows& rows, OdInt32 tag, OdInt32 indexedBy) {
    const std::size_t width = rows.empty() ? 0 : rows[0].size();
    std::vector<double> values;
    if (width) {
        values.reserve(rows.size() * width * 3);
        for (const auto& row : rows) {
            if (row.size() < width) throw OdError(eInvalidIndex);
            for (std::size_t i = 0; i < width; ++i) values.insert(values.end(), {row[i].x, row[i].y, row[i].z});
        }
    }
    // Keeps the layout's row width at 1 or more, as the matrix header refuses 0. With no values
    // the set is erased before the layout is applied.
    const OdInt32 w = static_cast<OdInt32>(std::max<std::size_t>(width, 1));
    writeDoubles(tag == kNormals ? normalLayout(w, indexedBy) : coordinateLayout(w, indexedBy), kPoint3dCapacity,
                 values);
}

// ---- point clouds ----

OdResult EMeshHeader_PointCloud::loadArrays() {
    // No coordinates: a cloud of no points (an emptied cloud stores no coordinate set).
    Rows rows;
    readRows(kCoordinates, 1, rows);
    std::vector<OdGePoint3d> out;
    // Rows have no meaning for a cloud, so they are joined in order and any row width is accepted.
    for (const auto& r : rows) out.insert(out.end(), r.begin(), r.end());
    points = std::move(out);
    return eOk;
}
void EMeshHeader_PointCloud::storeArrays() {
    Rows rows;
    // The whole cloud goes out as a single row, which makes the set's entries per row equal to the
    // number of points.
    if (!points.empty()) rows.push_back(points);
    writeRows(rows, kCoordinates, 0);
}
void EMeshHeader_PointCloud::copyArraysFrom(const EMeshHeader& other) {
    // The cast is unchecked: the caller must pass a mesh of this same kind. The other kinds'
    // copies rely on this too.
    points = static_cast<const EMeshHeader_PointCloud&>(other).points;
}
void EMeshHeader_PointCloud::flattenArrays() {
    for (OdGePoint3d& p : points) p.z = 0;
}
void EMeshHeader_PointCloud::extents(OdGeExtents3d& box) const {
    for (const OdGePoint3d& p : points) widen(box, p);
}
// Scales the array here and the stored components through the base class, so the two agree without
// a new store. Leaving out either half would make the next load or store bring back unscaled
// points.
OdResult EMeshHeader_PointCloud::scaleBy(double factor) {
    for (OdGePoint3d& p : points) p = OdGePoint3d(p.x * factor, p.y * factor, p.z * factor);
    return CDGComplexGeneral::scaleBy(factor);
}
OdResult EMeshHeader_PointCloud::transformBy(const OdGeMatrix3d& xform) {
    for (OdGePoint3d& p : points) p.transformBy(xform);
    return CDGComplexGeneral::transformBy(xform);
}

// ---- triangle and quad lists ----

template <int N>
OdResult EMeshHeader_Cells<N>::loadArrays() {
    Rows rows;
    this->readRows(kCoordinates, 1, rows);
    std::vector<std::array<OdGePoint3d, N>> out;
    out.reserve(rows.size());
    for (const auto& r : rows) {
        // readRows gives rows of one width, so this in effect tests the set's entries per row: a
        // triangle list whose set has rows of 4 is refused. The cells are replaced only after all
        // rows pass.
        if (r.size() != N) return kNotThisMesh;
        std::array<OdGePoint3d, N> cell;
        std::copy(r.begin(), r.end(), cell.begin());
        out.push_back(cell);
    }
    cells = std::move(out);
    return eOk;
}
template <int N>
void EMeshHeader_Cells<N>::storeArrays() {
    std::vector<double> values;
    values.reserve(cells.size() * N * 3);
    for (const auto& cell : cells)
        for (const OdGePoint3d& p : cell) values.insert(values.end(), {p.x, p.y, p.z});
    // A row here is one cell of N points, and the set is written as indexed by 1, where clouds and
    // grids use 0.
    this->writeDoubles(coordinateLayout(N, 1), kPoint3dCapacity, values);
}
template <int N>
void EMeshHeader_Cells<N>::copyArraysFrom(const EMeshHeader& other) {
    cells = static_cast<const EMeshHeader_Cells<N>&>(other).cells;
}
template <int N>
void EMeshHeader_Cells<N>::flattenArrays() {
    for (auto& cell : cells)
        for (OdGePoint3d& p : cell) p.z = 0;
}
template <int N>
void EMeshHeader_Cells<N>::extents(OdGeExtents3d& box) const {
    for (const auto& cell : cells)
        for (const OdGePoint3d& p : cell) widen(box, p);
}
template <int N>
OdResult EMeshHeader_Cells<N>::scaleBy(double factor) {
    for (auto& cell : cells)
        for (OdGePoint3d& p : cell) p = OdGePoint3d(p.x * factor, p.y * factor, p.z * factor);
    return CDGComplexGeneral::scaleBy(factor);
}
template <int N>
OdResult EMeshHeader_Cells<N>::transformBy(const OdGeMatrix3d& xform) {
    for (auto& cell : cells)
        for (OdGePoint3d& p : cell) p.transformBy(xform);
    return CDGComplexGeneral::transformBy(xform);
}
// The member bodies are in this source file, so other sources can link only against the sizes
// instantiated here.
template class EMeshHeader_Cells<3>;
template class EMeshHeader_Cells<4>;

// ---- grids ----

OdResult EMeshHeader_TriangleGrid::loadArrays() {
    Rows read;
    readRows(kCoordinates, 1, read);
    for (const auto& r : read)
        if (r.size() != read[0].size()) return kNotThisMesh;
    // columnCount has to change together with rows, because the extents, the transforms and
    // columnMajor all use it as the bound within a row.
    columnCount = read.empty() ? 0 : static_cast<OdInt32>(read[0].size());
    rows = std::move(read);
    return eOk;
}
void EMeshHeader_TriangleGrid::storeArrays() { writeRows(rows, kCoordinates, 0); }
void EMeshHeader_TriangleGrid::copyArraysFrom(const EMeshHeader& other) {
    const auto& g = static_cast<const EMeshHeader_TriangleGrid&>(other);
    rows = g.rows;
    columnCount = g.columnCount;
}
void EMeshHeader_TriangleGrid::flattenArrays() {
    for (auto& row : rows)
        for (OdGePoint3d& p : row) p.z = 0;
}
void EMeshHeader_TriangleGrid::extents(OdGeExtents3d& box) const {
    // Negative counts are raised to 0 before the cast, which would otherwise turn them into a huge
    // unsigned bound. Short rows simply end early here, while scaling and transforming throw on
    // them.
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size() && c < std::size_t(std::max(columnCount, 0)); ++c) widen(box, row[c]);
}
OdResult EMeshHeader_TriangleGrid::scaleBy(double factor) {
    for (auto& row : rows) {
        if (row.size() < std::size_t(std::max(columnCount, 0))) throw OdError(eInvalidIndex);
        for (OdInt32 c = 0; c < columnCount; ++c)
            row[std::size_t(c)] = OdGePoint3d(row[std::size_t(c)].x * factor, row[std::size_t(c)].y * factor,
                                              row[std::size_t(c)].z * factor);
    }
    return CDGComplexGeneral::scaleBy(factor);
}
OdResult EMeshHeader_TriangleGrid::transformBy(const OdGeMatrix3d& xform) {
    for (auto& row : rows) {
        if (row.size() < std::size_t(std::max(columnCount, 0))) throw OdError(eInvalidIndex);
        for (OdInt32 c = 0; c < columnCount; ++c) row[std::size_t(c)].transformBy(xform);
    }
    return CDGComplexGeneral::transformBy(xform);
}
// Lists the points column by column, so the point at row r and column c lands at c * rows.size() +
// r. In a grid of 2 rows and 3 columns, row 1 and column 2 is at 2 * 2 + 1 = 5. A grid without
// rows or columns gives an empty list, and a row shorter than columnCount throws.
std::vector<OdGePoint3d> EMeshHeader_TriangleGrid::columnMajor() const {
    std::vector<OdGePoint3d> out;
    if (rows.empty() || columnCount <= 0) return out;
    out.reserve(rows.size() * std::size_t(columnCount));
    for (OdInt32 c = 0; c < columnCount; ++c)
        for (const auto& row : rows) {
            if (row.size() <= std::size_t(c)) throw OdError(eInvalidIndex);
            out.push_back(row[std::size_t(c)]);
        }
    return out;
}
