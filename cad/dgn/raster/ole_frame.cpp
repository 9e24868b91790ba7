// OLE frames: the OLE linkage, the lazy load of linkage, border geometry and object bytes, the
// pieces in store components, the accessors and the drawing as an outline with the item painted
// into it.

#include "raster/ole_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "cadkit/path_policy.h"
#include "cadkit/rx_class.h"
#include "cadkit/rx_dictionary.h"
#include "../geometry/elements.h"
#include "../models/model_classes.h"

namespace {

// Throws when the element's data part is of another class, so callers use the result without a
// null test. The pointer is non-const even for a const element, which lets the const load stages
// below fill the frame's fields.
template <class Impl>
Impl* implOf(const OdDgElement* element) {
    auto* impl = dynamic_cast<Impl*>(element->impl());
    if (!impl) throw OdError(eNotThatKindOfClass);
    return impl;
}

// The cell's transformation as a 3D matrix without translation.
OdGeMatrix3d cellMatrix(const ECell* cell) {
    // With the translation column cleared the matrix acts on directions alone; positions come from
    // the cell's origin instead.
    OdGeMatrix3d m = cell->getTransformation();
    m.entry[0][3] = m.entry[1][3] = m.entry[2][3] = 0.0;
    return m;
}

// A vector too short to have a direction gives the fallback: (0, 3, 0) becomes (0, 1, 0), while
// (0, 0, 0) gives the fallback. A NaN length fails the comparison and ends there as well.
OdGeVector3d unitOr(const OdGeVector3d& v, const OdGeVector3d& fallback) {
    const double n = v.length();
    return n > 1e-10 ? v / n : fallback;
}

// A component that cannot be opened becomes null, so the loops over a cell's components skip it
// and go on with the rest.
OdDgElementPtr openComponent(const OdDgElementId& id) {
    try {
        return id.openElement(OdDg::kForRead);
    } catch (const OdError&) {
        return OdDgElementPtr();
    }
}

// Upper-case hexadecimal without leading zeros. A 64-bit handle takes at most 16 digits, so the
// buffer has room to spare.
std::string handleText(const OdDgElement* e) {
    char text[32];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(OdUInt64(e->elementId().getHandle())));
    return text;
}

}  // namespace

namespace dgn::ole {

// Full pieces followed by the remainder: 2 * kPieceSize + 5 bytes give kPieceSize, kPieceSize and
// 5. An exact multiple has no empty piece at the end, and a size of 0 gives an empty list.
std::vector<OdUInt32> pieceSizes(OdUInt64 size) {
    std::vector<OdUInt32> out;
    for (OdUInt64 at = 0; at < size; at += kPieceSize)
        out.push_back(OdUInt32(std::min<OdUInt64>(kPieceSize, size - at)));
    return out;
}

// Stored object sizes are divided by this value to give sizes in master units. With numerator 1
// and denominator 1 it is 100000; with numerator 1000 it is 100. A unit that yields zero, a
// negative or a non-finite value keeps the old divisor, since the getters divide by it.
double sizeDivisor(const UnitDefinition& masterUnit, double old) {
    if (masterUnit.numerator == 0.0) return old;
    const double divisor = 100000.0 * masterUnit.denominator / masterUnit.numerator;
    return std::isfinite(divisor) && divisor > 0.0 ? divisor : old;
}

}  // namespace dgn::ole

// ---- the data part ----

void OdDgOle2FrameImpl::copyFromLinkage(const OdDgOleLinkage& l) {
    // The words are unsigned in the linkage and signed in the frame: 0xFFFFFFFF is read as -1, and
    // copyToLinkage turns it back into the same bits.
    itemValue = OdInt32(l.getWord3());
    linkValue = OdInt32(l.getWord6());
    // Kept in stored units; the divisor is applied in getObjectWidth and getObjectHeight, so a
    // later change of divisor needs no new read.
    objectWidth = double(l.getWord4());
    objectHeight = double(l.getWord5());
    flag7 = l.getFlag(7);
    mode5 = l.getFlag(5);
    mode6 = l.getFlag(6);
    flag0 = l.getFlag(0);
    flag2 = l.getFlag(2);
    flag1 = l.getFlag(1);
    modified = false;
}

// Sets the words and flags the frame knows and leaves the others in the linkage alone. That is why
// storeLinkage reads the existing linkage before calling it.
void OdDgOle2FrameImpl::copyToLinkage(OdDgOleLinkage& l) const {
    l.setWord3(OdUInt32(itemValue));
    l.setWord6(OdUInt32(linkValue));
    // Whole units; a size of 0 would leave the object without extent.
    const auto whole = [](double v) {
        // The upper limit is applied before the cast, as converting a double out of range to an
        // integer is undefined. 12.9 gives 12, 5e9 gives 4294967295, and 0.4, a negative value or
        // NaN gives 1.
        const double w = std::isfinite(v) && v > 0 ? std::floor(std::min(v, 4294967295.0)) : 0.0;
        return w < 1.0 ? 1u : OdUInt32(w);
    };
    l.setWord4(whole(objectWidth));
    l.setWord5(whole(objectHeight));
    l.setFlag(7, flag7);
    l.setFlag(5, mode5);
    l.setFlag(6, mode6);
    l.setFlag(0, flag0);
    l.setFlag(2, flag2);
    l.setFlag(1, flag1);
}

OdResult OdDgOle2Frame2dImpl::readLinkageData(OdDgFiler* filer) {
    const OdResult r = ECell2D::readLinkageData(filer);
    // The fields may no longer match the linkages just read, so the next accessor's loadLinkage
    // fills them again.
    linkageLoaded = false;
    return r;
}

OdResult OdDgOle2Frame3dImpl::readLinkageData(OdDgFiler* filer) {
    const OdResult r = ECell3D::readLinkageData(filer);
    // As in the 2D frame: the next loadLinkage takes the values from the new linkages.
    linkageLoaded = false;
    return r;
}

// ---- load stages ----

void OdDgOle2Frame::writeCheck() const { OdDgElement::checkWriteAndRecord(element()); }

// First load stage, run by the accessors on demand. When the cell has no OLE linkage the flag
// stays false, the fields keep what they hold, and the next call looks again.
void OdDgOle2Frame::loadLinkage() const {
    OdDgOle2FrameImpl* f = frame();
    if (f->linkageLoaded) return;
    const ECell* c = cell();
    const auto range = c->linkageMap().equalRange(dgn::ole::kOleLinkage);
    if (range.first == range.second) return;
    // Several linkages may share the id; the first one counts.
    const OdBinaryData& bytes = c->linkageMap().entries()[range.first].bytes;
    const OdDgOleLinkagePtr lp = OdDgOleLinkage::createObject();
    OdDgOleLinkage& l = *lp;
    l.readLinkage(bytes.getPtr(), bytes.size());
    f->copyFromLinkage(l);
    f->linkageLoaded = true;
}

// Second load stage: width, height and rotation are measured on the border, a shape component
// (type 6) with at least four vertices. The loop does not stop at the first match, so the last
// usable shape decides. Without one, geometryDerived stays false and the values already in the
// frame remain.
void OdDgOle2Frame::loadGeometry() const {
    loadLinkage();
    OdDgOle2FrameImpl* f = frame();
    if (f->geometryDerived) return;
    const ECell* c = cell();
    OdGeMatrix3d inverse;
    try {
        // The border's axes are stored relative to the cell, which needs the inverse. A cell
        // matrix that has none leaves the geometry as it was.
        inverse = cellMatrix(c).inverse();
    } catch (const OdError&) {
        return;
    }
    for (OdDgElementIteratorPtr it = c->newComponentIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr e = openComponent(it->currentId());
        if (!e || e->getElementType() != 6) continue;
        OdGePoint3d p[4];
        if (const auto* s2 = dynamic_cast<const OdDgMultivertex2dData*>(e->impl())) {
            // Vertices 0, 1 and 3 are needed for the two edges that meet in the first corner.
            if (s2->vertexCount() <= 3) continue;
            for (int i = 0; i < 4; ++i) {
                const OdGePoint2d q = s2->vertices[i];
                p[i] = OdGePoint3d(q.x, q.y, 0.0);
            }
        } else if (const auto* s3 = dynamic_cast<const OdDgMultivertex3dData*>(e->impl())) {
            if (s3->vertexCount() <= 3) continue;
            for (int i = 0; i < 4; ++i) p[i] = s3->vertices[i];
        } else {
            continue;
        }
        // Both edges start at vertex 0. For (0,0), (4,0), (4,3), (0,3) u is (4,0) and w is (0,3),
        // so the width is 4 and the height 3.
        OdGeVector3d u = p[1] - p[0], w = p[3] - p[0];
        if (!threeD()) {
            u.z = w.z = 0.0;
        }
        // Measured before the cell's matrix is taken out, so a scale in the cell is already part
        // of the width and height.
        f->width = u.length();
        f->height = w.length();
        // The border's axes against the cell's transformation.
        OdGeVector3d a = unitOr(OdGeVector3d(u).transformBy(inverse), OdGeVector3d::kXAxis);
        OdGeVector3d b = unitOr(OdGeVector3d(w).transformBy(inverse), OdGeVector3d::kYAxis);
        if (!threeD()) {
            // In 2D the second axis is the first turned by 90 degrees, not the shape's own edge:
            // (0.6, 0.8) gives (-0.8, 0.6). The pair is then perpendicular even when the border is
            // skewed.
            a.z = b.z = 0.0;
            a = unitOr(a, OdGeVector3d::kXAxis);
            b = OdGeVector3d(-a.y, a.x, 0.0);
        } else if (std::fabs(a.dotProduct(b)) > 1e-10) {
            // Edges that are not perpendicular give no rotation; the frame then takes the cell's
            // own axes.
            a = OdGeVector3d::kXAxis;
            b = OdGeVector3d::kYAxis;
        }
        // The axes become the columns of storedRotation, relative to the cell. widthDirection and
        // heightDirection apply the cell's matrix again to get back to the model.
        f->storedRotation.setCoordSystem(OdGePoint3d::kOrigin, a, b, a.crossProduct(b));
        f->geometryDerived = true;
    }
}

// Gathers the object's bytes from the cell's store components, ordered by chunk index rather than
// by their place in the cell. statedTotal receives the size recorded in the piece with index 0, or
// 0 if there is none, so the caller can tell whether bytes are missing.
OdBinaryData OdDgOle2Frame::joinedPieces(OdUInt64* statedTotal) const {
    struct Piece {
        OdUInt32 index;
        OdBinaryData data;
    };
    std::vector<Piece> pieces;
    if (statedTotal) *statedTotal = 0;
    for (OdDgElementIteratorPtr it = cell()->newComponentIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr e = openComponent(it->currentId());
        const auto* store = e ? dynamic_cast<const EDgnStoreComponent*>(e->impl()) : nullptr;
        if (!store) continue;
        if (store->chunkIndex == 0 && statedTotal) *statedTotal = store->dataSize;
        pieces.push_back({store->chunkIndex, store->data});
    }
    // Stable, so pieces with the same index keep the order they have in the cell.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.index < b.index; });
    OdUInt64 total = 0;
    for (const Piece& p : pieces) total += OdUInt64(p.data.size());
    OdBinaryData out;
    out.resize(static_cast<int>(total), 0);
    OdUInt64 at = 0;
    for (const Piece& p : pieces) {
        // An empty piece may have a null pointer, which memcpy must not be given even for a length
        // of 0.
        if (p.data.size()) std::memcpy(out.asArrayPtr() + at, p.data.getPtr(), p.data.size());
        at += OdUInt64(p.data.size());
    }
    return out;
}

namespace {
// The handler's class is looked up by name at run time, so it must be registered before an item is
// loaded or set; otherwise this throws eNotInitializedYet.
OdOleItemHandlerPtr newItem() {
    const OdRxObjectPtr entry = cadkit::classDictionary()->getAt(OdString(u"OdOleItemHandler"));
    const auto* cls = dynamic_cast<const OdRxClass*>(entry.get());
    if (!cls) throw OdError(eNotInitializedYet, OdString(u"OdOleItemHandler"));
    const OdRxObjectPtr made = cls->create();
    OdOleItemHandlerPtr item(dynamic_cast<OdOleItemHandler*>(made.get()));
    if (!item) throw OdError(eNotInitializedYet, OdString(u"OdOleItemHandler"));
    return item;
}

void loadInto(OdOleItemHandler* item, const OdBinaryData& bytes) {
    // The stream wants writable memory and the bytes are const, hence the copy. It has to live
    // until load returns, as the stream works directly on it.
    OdBinaryData copy = bytes;
    const OdSmartPtr<OdFlatMemStream> stream =
        OdFlatMemStream::createNew(copy.size() ? copy.asArrayPtr() : nullptr, copy.size());
    item->load(*stream, copy.size());
}
}  // namespace

// Third load stage: the joined pieces are handed to a new item handler. A cell without store bytes
// gets no item and is searched again at the next call.
void OdDgOle2Frame::loadItem() const {
    loadGeometry();
    OdDgOle2FrameImpl* f = frame();
    if (f->itemPresent) return;
    OdUInt64 stated = 0;
    const OdBinaryData bytes = joinedPieces(&stated);
    if (bytes.isEmpty()) return;
    // Pieces that hold fewer bytes than the lead piece says (a piece lost or cut): no item, the frame
    // draws as its cell.
    if (stated > OdUInt64(bytes.size())) {
        // For example, 60000 bytes held where the lead piece states 100000. More bytes than stated
        // pass this test. piecesTold limits the warning to one per frame, since accessors and
        // drawing come through here repeatedly.
        f->piecesShort = true;
        if (!f->piecesTold) {
            f->piecesTold = true;
            cadkit::warning(OdString::fromUtf8("OLE frame h=" + handleText(element()) + " holds " +
                                               std::to_string(bytes.size()) + " of the " + std::to_string(stated) +
                                               " bytes its pieces state: drawn as its cell"));
        }
        return;
    }
    // Set before the handler is made, so an exception from newItem or from the load is not raised
    // again by later calls: they return at the test above.
    f->itemPresent = true;
    f->item = newItem();
    f->item->setItemValue(f->itemValue);
    loadInto(f->item.get(), bytes);
    f->itemChanged = false;
}

// ---- accessors ----

OdInt32 OdDgOle2Frame::getLinkValue() const {
    loadLinkage();
    return frame()->linkValue;
}

namespace {
// The OLE linkage of the element replaced by the frame's values.
void storeLinkage(ECell* cell, const OdDgOle2FrameImpl* f) {
    const OdDgOleLinkagePtr lp = OdDgOleLinkage::createObject();
    OdDgOleLinkage& l = *lp;
    const auto range = cell->linkageMap().equalRange(dgn::ole::kOleLinkage);
    // The existing linkage is read first so that words and flags the frame has no field for
    // survive the rewrite.
    if (range.first != range.second) {
        const OdBinaryData& bytes = cell->linkageMap().entries()[range.first].bytes;
        l.readLinkage(bytes.getPtr(), bytes.size());
    }
    f->copyToLinkage(l);
    // The new bytes are complete before the old linkages go. Removal takes out all linkages with
    // this id, so exactly one is left after the add.
    const OdBinaryData data = l.getData();
    cell->removeLinkagesById(dgn::ole::kOleLinkage);
    cell->addLinkageData(dgn::ole::kOleLinkage, data.getPtr(), data.size());
}
}  // namespace

// Writes a field through to the linkage, but only when the value differs. Callers run loadLinkage
// first: storeLinkage writes all the frame's fields, and unloaded ones would replace what the
// element stores. VALUE can be evaluated twice, so it must have no side effects. The do/while
// makes it one statement, usable after an if without braces.
#define DGN_OLE_CHANGE(FIELD, VALUE)     \
    do {                                 \
        OdDgOle2FrameImpl* f_ = frame(); \
        if (f_->FIELD != (VALUE)) {      \
            f_->FIELD = (VALUE);         \
            f_->modified = true;         \
            storeLinkage(cell(), f_);    \
        }                                \
    } while (0)

void OdDgOle2Frame::setLinkValue(OdInt32 v) {
    writeCheck();
    loadLinkage();
    DGN_OLE_CHANGE(linkValue, v);
}

OdInt32 OdDgOle2Frame::getItemValue() const {
    loadLinkage();
    return frame()->itemValue;
}

void OdDgOle2Frame::setItemValue(OdInt32 v) {
    writeCheck();
    loadLinkage();
    DGN_OLE_CHANGE(itemValue, v);
    // A handler that is already loaded is told here; one loaded later gets the value in loadItem.
    if (frame()->item) frame()->item->setItemValue(v);
}

// Two flags code three modes: mode5 gives 0, mode6 gives 2, neither gives 1. If both are set,
// mode5 wins. drawFrameViewport shows what each mode does.
OdUInt32 OdDgOle2Frame::getDisplayMode() const {
    loadLinkage();
    const OdDgOle2FrameImpl* f = frame();
    return f->mode5 ? 0u : f->mode6 ? 2u : 1u;
}

void OdDgOle2Frame::setDisplayMode(OdUInt32 mode) {
    // An unknown mode is ignored before the write check, so it leaves no trace on the element.
    if (mode > 2) return;
    writeCheck();
    loadLinkage();
    // Mode 0 sets mode5 and clears mode6, mode 2 the reverse, and mode 1 clears both.
    DGN_OLE_CHANGE(mode5, mode == 0);
    DGN_OLE_CHANGE(mode6, mode == 2);
}

// The object's natural size, not the size of its border: 250000 stored with a divisor of 100000 is
// 2.5.
double OdDgOle2Frame::getObjectWidth() const {
    loadLinkage();
    return frame()->objectWidth / frame()->sizeDivisor;
}

double OdDgOle2Frame::getObjectHeight() const {
    loadLinkage();
    return frame()->objectHeight / frame()->sizeDivisor;
}

void OdDgOle2Frame::setObjectWidth(double w) {
    // A size of 0 would leave the object without extent (and its scales without meaning): the old
    // value stays.
    if (!(w > 0)) return;
    writeCheck();
    loadLinkage();
    OdDgOle2FrameImpl* f = frame();
    // Compared in the caller's units, so setting a value just read changes nothing. With a divisor
    // of 100000 a width of 2.5 is kept as 250000; any fraction is cut in the linkage, not in the
    // field.
    if (std::fabs(f->objectWidth / f->sizeDivisor - w) > 1e-10) DGN_OLE_CHANGE(objectWidth, f->sizeDivisor * w);
}

void OdDgOle2Frame::setObjectHeight(double h) {
    // A size of 0 would leave the object without extent (and its scales without meaning): the old
    // value stays.
    if (!(h > 0)) return;
    writeCheck();
    loadLinkage();
    OdDgOle2FrameImpl* f = frame();
    if (std::fabs(f->objectHeight / f->sizeDivisor - h) > 1e-10) DGN_OLE_CHANGE(objectHeight, f->sizeDivisor * h);
}
#undef DGN_OLE_CHANGE

// 0 when there is no item, which includes a frame whose pieces are short.
OdUInt32 OdDgOle2Frame::getItemDataSize() const {
    loadItem();
    return frame()->item ? frame()->item->dataSize() : 0u;
}

OdBinaryData OdDgOle2Frame::getItemData() const {
    loadItem();
    OdBinaryData out;
    const OdOleItemHandler* item = frame()->item.get();
    if (!item) return out;
    out.resize(static_cast<int>(item->dataSize()), 0);
    // An item without bytes returns here, before a stream is made over an empty buffer.
    if (out.isEmpty()) return out;
    const OdSmartPtr<OdFlatMemStream> stream = OdFlatMemStream::createNew(out.asArrayPtr(), out.size());
    // The handler writes itself into memory sized by its own dataSize.
    item->write(*stream);
    return out;
}

void OdDgOle2Frame::setItemData(const OdBinaryData& bytes) {
    writeCheck();
    // Brings in the geometry that updateBorderShape tests and an existing handler, which is then
    // reused for the new bytes.
    loadItem();
    OdDgOle2FrameImpl* f = frame();
    if (!f->item) {
        f->item = newItem();
        f->item->setItemValue(f->itemValue);
    }
    loadInto(f->item.get(), bytes);
    // From here on the handler is what counts: loadItem returns early and does not read the pieces
    // back over it. A shortage found earlier no longer applies either.
    f->itemPresent = true;
    f->itemChanged = true;
    f->piecesShort = false;
    updateBorderShape();
    if (!bytes.isEmpty()) writePieces(bytes);
}

OdOleItemHandlerPtr OdDgOle2Frame::getItem() const {
    loadItem();
    return frame()->item;
}

void OdDgOle2Frame::getItemData(OdStreamBuf& stream) const {
    loadItem();
    if (const OdOleItemHandler* item = frame()->item.get()) item->write(stream);
}

void OdDgOle2Frame::setItemData(OdUInt32 size, OdStreamBuf& stream) {
    // A count past what the stream still holds is refused before anything is allocated.
    const OdUInt64 left = stream.length() > stream.tell() ? stream.length() - stream.tell() : 0;
    // With a length of 100 and a position of 40, a size of 60 is accepted and 61 throws. A
    // position past the end counts as 0 bytes left instead of wrapping around.
    if (OdUInt64(size) > left) throw OdError(eInvalidInput, OdString(u"OLE item size past the stream's end"));
    OdBinaryData bytes;
    bytes.resize(static_cast<int>(size), 0);
    if (size) stream.getBytes(bytes.asArrayPtr(), size);
    setItemData(bytes);
}

// For callers that changed the handler obtained from getItem: true stores its current bytes in new
// pieces, false merely clears the mark.
void OdDgOle2Frame::setItemModified(bool modified) {
    writeCheck();
    OdDgOle2FrameImpl* f = frame();
    f->itemChanged = modified;
    if (!modified) return;
    f->itemPresent = true;
    updateBorderShape();
    const OdBinaryData bytes = getItemData();
    if (!bytes.isEmpty()) writePieces(bytes);
}

// The old store components are erased and the bytes stored anew in pieces.
void OdDgOle2Frame::writePieces(const OdBinaryData& bytes) {
    ECell* c = cell();
    // The ids are collected first and erased afterwards, so the iterator does not walk the
    // components while they are being erased.
    std::vector<OdDgElementId> old;
    for (OdDgElementIteratorPtr it = c->newComponentIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr e = openComponent(it->currentId());
        if (e && e->getElementType() == 38) old.push_back(it->currentId());
    }
    for (const OdDgElementId& id : old) {
        try {
            const OdDgElementPtr e = id.openElement(OdDg::kForWrite);
            if (e) e->erase(true);
        } catch (const OdError&) {
            // A component that cannot be erased stays; the new pieces follow it.
        }
    }
    const std::vector<OdUInt32> sizes = dgn::ole::pieceSizes(bytes.size());
    // Computed over the whole data, and only when it is split; a single piece carries 0.
    const OdUInt32 checksum = sizes.size() >= 2 ? dgn::storeChecksum(bytes) : 0u;
    const OdRxObjectPtr entry = cadkit::classDictionary()->getAt(OdString(u"OdDgDgnStoreComponent"));
    const auto* cls = dynamic_cast<const OdRxClass*>(entry.get());
    if (!cls) throw OdError(eNotInitializedYet, OdString(u"OdDgDgnStoreComponent"));
    OdUInt64 at = 0;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const OdDgElementPtr store = OdDgElement::cast(cls->create().get());
        auto& s = dynamic_cast<EDgnStoreComponent&>(*store->impl());
        s.setComponentData(bytes.getPtr() + at, sizes[i]);
        s.chunkIndex = OdUInt32(i);
        // The lead piece describes the whole: how many pieces follow, the total size and its own
        // size. With three pieces its sizeOrCount is 2, while the other two hold their own sizes
        // there. dataSize is the total that joinedPieces reports and loadItem compares with.
        if (i == 0) {
            s.sizeOrCount = OdUInt32(sizes.size() - 1);
            s.storeSignature = dgn::ole::kFirstTag;
            s.applicationWord = dgn::ole::kSecondTag;
            s.checksum = checksum;
            s.dataSize = OdUInt32(bytes.size());
            s.ownSize = sizes[i];
        } else {
            s.sizeOrCount = sizes[i];
        }
        c->addComponent(store.get());
        at += sizes[i];
    }
}

// ---- geometry ----

double OdDgOle2Frame::getWidth() const {
    loadGeometry();
    return frame()->width;
}
double OdDgOle2Frame::getHeight() const {
    loadGeometry();
    return frame()->height;
}
// Border size over natural size: a border 5 wide around an object 2.5 wide gives 2. An object
// without width gives 0 instead of a division by zero.
double OdDgOle2Frame::getXScale() const {
    loadGeometry();
    const double natural = getObjectWidth();
    return natural != 0.0 ? frame()->width / natural : 0.0;
}
double OdDgOle2Frame::getYScale() const {
    loadGeometry();
    const double natural = getObjectHeight();
    return natural != 0.0 ? frame()->height / natural : 0.0;
}

// storedRotation gives the direction relative to the cell and the cell's matrix takes it into the
// model. Normalising drops any scale of the cell, which the width already includes.
OdGeVector3d OdDgOle2Frame::widthDirection() const {
    loadGeometry();
    OdGeVector3d d = frame()->storedRotation * OdGeVector3d::kXAxis;
    return unitOr(d.transformBy(cellMatrix(cell())), OdGeVector3d::kXAxis);
}

OdGeVector3d OdDgOle2Frame::heightDirection() const {
    loadGeometry();
    OdGeVector3d d = frame()->storedRotation * OdGeVector3d::kYAxis;
    return unitOr(d.transformBy(cellMatrix(cell())), OdGeVector3d::kYAxis);
}

OdGePoint3d OdDgOle2Frame::getCornerPoint3d() const {
    loadGeometry();
    OdGePoint3d o = cell()->origin;
    if (!threeD()) o.z = 0.0;
    // The cell's origin is the middle of the frame, so the corner lies half a width and half a
    // height back. An unrotated frame 4 by 2 at (10, 10) has its corner at (8, 9).
    return o - (widthDirection() * frame()->width + heightDirection() * frame()->height) / 2.0;
}

OdGePoint2d OdDgOle2Frame2d::getCornerPoint() const {
    const OdGePoint3d c = getCornerPoint3d();
    return OdGePoint2d(c.x, c.y);
}

// Radians from -pi to pi, measured from the X axis to the width direction.
double OdDgOle2Frame2d::getRotation() const {
    const OdGeVector3d d = widthDirection();
    return std::atan2(d.y, d.x);
}

// ---- drawing ----

bool OdDgOle2Frame::drawFrameGeometry(OdGiWorldDraw* draw, bool& handled) const {
    // handled tells subWorldDraw whether the returned value is final. A frame with an item returns
    // false with handled set, which asks for the viewport drawing; one without an item clears
    // handled, and the base class draws the cell.
    handled = true;
    const OdGeVector3d U = widthDirection() * frame()->width, V = heightDirection() * frame()->height;
    // Extents need the four corners only, so they are answered without loading the object's bytes.
    if (draw->regenType() == kOdGiForExtents) {
        const OdGePoint3d c = getCornerPoint3d();
        OdGeExtents3d box;
        for (const OdGePoint3d& p : {c, c + U, c + V, c + U + V}) box.addPoint(p);
        const OdGePoint3d corners[2] = {box.minPoint(), box.maxPoint()};
        draw->geometry().setExtents(corners);
        return true;
    }
    const OdOleItemHandlerPtr item = getItem();
    if (item && item->dataSize() != 0) return false;
    handled = false;
    return false;
}

void OdDgOle2Frame::drawFrameViewport(OdGiViewportDraw* draw) const {
    // getItem runs all the load stages, so the width, height and directions read below are up to
    // date.
    const OdOleItemHandlerPtr item = getItem();
    if (!item || item->dataSize() == 0) return;
    const double w = frame()->width, h = frame()->height;
    const OdGeVector3d U0 = widthDirection(), V0 = heightDirection();
    OdGePoint3d origin = cell()->origin;
    if (!threeD()) origin.z = 0.0;
    OdGePoint3d C;
    OdGeVector3d U, V;
    // The mode decides how the frame follows the view: 0 lies in the model as stored, 1 takes its
    // directions as eye directions and so faces the viewer, and 2 stands upright along the screen
    // axes. Modes 1 and 2 are centred on the cell's origin.
    switch (getDisplayMode()) {
        case 0:
            C = getCornerPoint3d();
            U = U0 * w;
            V = V0 * h;
            break;
        case 1: {
            const OdGeMatrix3d eyeToWorld = draw->viewport().getEyeToWorldTransform();
            U = OdGeVector3d(U0).transformBy(eyeToWorld) * w;
            V = OdGeVector3d(V0).transformBy(eyeToWorld) * h;
            C = origin - (U + V) / 2.0;
            break;
        }
        default: {
            // The picture fills the box that the frame covers in eye coordinates. A frame 4 by 2
            // turned by 90 degrees and seen from above covers 2 by 4, so the item is drawn upright
            // at that size.
            const OdGeMatrix3d toEye = draw->viewport().getWorldToEyeTransform();
            const OdGeMatrix3d eyeToWorld = draw->viewport().getEyeToWorldTransform();
            const OdGePoint3d c = getCornerPoint3d();
            OdGeExtents3d box;
            for (const OdGePoint3d& p : {c, c + U0 * w, c + U0 * w + V0 * h, c + V0 * h}) box.addPoint(toEye * p);
            const double bw = box.maxPoint().x - box.minPoint().x, bh = box.maxPoint().y - box.minPoint().y;
            U = OdGeVector3d(OdGeVector3d::kXAxis).transformBy(eyeToWorld) * bw;
            V = OdGeVector3d(OdGeVector3d::kYAxis).transformBy(eyeToWorld) * bh;
            C = origin - (U + V) / 2.0;
            break;
        }
    }
    // The first corner is repeated to close the line. The item is painted into the same
    // parallelogram, given by C, U and V.
    const OdGePoint3d outline[5] = {C, C + U, C + U + V, C + V, C};
    draw->geometry().polyline(5, outline, nullptr, -1);
    draw->geometry().ownerDrawDc(C, U, V, item.get(), true, false);
}

// Gives the shared code in OdDgOle2Frame the part common to both frames; a data part of the wrong
// dimension throws.
OdDgOle2FrameImpl* OdDgOle2Frame2d::frame() const { return implOf<OdDgOle2Frame2dImpl>(this); }
OdDgOle2FrameImpl* OdDgOle2Frame3d::frame() const { return implOf<OdDgOle2Frame3dImpl>(this); }

bool OdDgOle2Frame2d::subWorldDraw(OdGiWorldDraw* draw) const {
    bool handled = false;
    const bool done = drawFrameGeometry(draw, handled);
    // done has a meaning only if handled is set.
    return handled ? done : OdDgCellHeader2d::subWorldDraw(draw);
}
void OdDgOle2Frame2d::subViewportDraw(OdGiViewportDraw* draw) const { drawFrameViewport(draw); }

bool OdDgOle2Frame3d::subWorldDraw(OdGiWorldDraw* draw) const {
    bool handled = false;
    const bool done = drawFrameGeometry(draw, handled);
    return handled ? done : OdDgCellHeader3d::subWorldDraw(draw);
}
void OdDgOle2Frame3d::subViewportDraw(OdGiViewportDraw* draw) const { drawFrameViewport(draw); }

// ---- editing ----

namespace {

// Accepts null, so the result of writableComponent can be passed without a test of its own.
bool isShape(const OdDgElement* e) { return e && e->getElementType() == 6; }

// Throws for a name that is not registered, naming the class in the error.
OdDgElementPtr newElementNamed(const char16_t* name) {
    const OdRxObjectPtr entry = cadkit::classDictionary()->getAt(OdString(name));
    const auto* cls = dynamic_cast<const OdRxClass*>(entry.get());
    if (!cls) throw OdError(eNotInitializedYet, OdString(name));
    return OdDgElement::cast(cls->create().get());
}

// The component for write, or null when it cannot be opened so.
OdDgElementPtr writableComponent(const OdDgElementId& id) {
    try {
        return id.openElement(OdDg::kForWrite);
    } catch (const OdError&) {
        return OdDgElementPtr();
    }
}

// Gives the border a new size while vertex 0 and the directions of its edges stay. (0,0), (4,0),
// (4,3), (0,3) refitted to 8 by 6 become (0,0), (8,0), (8,6), (0,6). The array must hold at least
// four vertices, which callers test; a fifth, closing vertex is left alone because vertex 0 does
// not move.
template <class Point>
void refit(OdArray<Point>& v, double w, double h) {
    const auto at = [&](int i) {
        const Point& p = v[i];
        if constexpr (std::is_same_v<Point, OdGePoint2d>)
            return OdGePoint3d(p.x, p.y, 0.0);
        else
            return p;
    };
    const OdGePoint3d p0 = at(0);
    const OdGeVector3d e1 = unitOr(at(1) - p0, OdGeVector3d::kXAxis), e2 = unitOr(at(3) - p0, OdGeVector3d::kYAxis);
    // All new corners are computed before the first is written, since the edges are taken from
    // vertices 1 and 3, which the loop replaces.
    const OdGePoint3d q[3] = {p0 + e1 * w, p0 + e1 * w + e2 * h, p0 + e2 * h};
    for (int i = 0; i < 3; ++i) {
        if constexpr (std::is_same_v<Point, OdGePoint2d>)
            v[i + 1] = OdGePoint2d(q[i].x, q[i].y);
        else
            v[i + 1] = q[i];
    }
}

bool finite3(const OdGeVector3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

// The frame's current axes as columns, with the third from the cross product. setRotation compares
// a requested rotation with it.
OdGeMatrix3d OdDgOle2Frame::frameAxes() const {
    const OdGeVector3d u = widthDirection();
    OdGeVector3d v = heightDirection();
    OdGeMatrix3d m;
    m.setCoordSystem(OdGePoint3d::kOrigin, u, v, unitOr(u.crossProduct(v), OdGeVector3d::kZAxis));
    return m;
}

// Returns whether a shape was refitted, so the caller knows if a border matches the new size.
bool OdDgOle2Frame::resizeBorderShapes(double w, double h) {
    bool refitted = false;
    for (OdDgElementIteratorPtr it = cell()->newComponentIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr e = writableComponent(it->currentId());
        if (!isShape(e.get())) continue;
        if (auto* s2 = dynamic_cast<OdDgMultivertex2dData*>(e->impl()); s2 && s2->vertexCount() > 3) {
            refit(s2->vertices, w, h);
            refitted = true;
        } else if (auto* s3 = dynamic_cast<OdDgMultivertex3dData*>(e->impl()); s3 && s3->vertexCount() > 3) {
            refit(s3->vertices, w, h);
            refitted = true;
        }
    }
    return refitted;
}

// The corner stays and the origin moves to the new middle: with the corner at (0,0), going from 4
// by 2 to 8 by 4 moves the origin from (2,1) to (4,2). The corner depends on the old origin and
// size, so it is read first.
bool OdDgOle2Frame::applySize(double w, double h) {
    const OdGePoint3d corner = getCornerPoint3d();
    const OdGeVector3d u = widthDirection(), v = heightDirection();
    OdGePoint3d origin = corner + u * (w / 2.0) + v * (h / 2.0);
    if (!threeD()) origin.z = 0.0;
    cell()->origin = origin;
    return resizeBorderShapes(w, h);
}

void OdDgOle2Frame::setScale(double sx, double sy) {
    writeCheck();
    loadGeometry();
    // Negative and non-finite scales are ignored.
    if (!std::isfinite(sx) || !std::isfinite(sy) || sx < 0 || sy < 0) return;
    OdDgOle2FrameImpl* f = frame();
    const double w = sx * getObjectWidth(), h = sy * getObjectHeight();
    if (!std::isfinite(w) || !std::isfinite(h)) return;
    if (std::fabs(w - f->width) <= 1e-10 && std::fabs(h - f->height) <= 1e-10) return;
    // applySize still needs the old width and height, so they are replaced after it. Without a
    // border to refit the flag becomes false, and the values set here stand until a shape is
    // found.
    f->geometryDerived = applySize(w, h);
    f->width = w;
    f->height = h;
}

bool OdDgOle2Frame::moveBorderShapes(const OdGeVector3d& offset) {
    bool moved = false;
    for (OdDgElementIteratorPtr it = cell()->newComponentIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr e = writableComponent(it->currentId());
        if (!isShape(e.get())) continue;
        if (auto* s3 = dynamic_cast<OdDgMultivertex3dData*>(e->impl())) {
            // A 2D frame may hold a border with 3D vertices; their z is left alone.
            for (OdGePoint3d& p : s3->vertices) p += threeD() ? offset : OdGeVector3d(offset.x, offset.y, 0.0);
            moved = true;
        } else if (auto* s2 = dynamic_cast<OdDgMultivertex2dData*>(e->impl()); s2 && !threeD()) {
            for (OdGePoint2d& p : s2->vertices) p += OdGeVector2d(offset.x, offset.y);
            moved = true;
        }
    }
    return moved;
}

// Moves the origin and the border shapes, while other components stay where they are.
// moveCornerTo, in contrast, transforms the whole element.
void OdDgOle2Frame::moveOriginTo(const OdGePoint3d& to) {
    writeCheck();
    loadGeometry();
    OdGePoint3d p = to;
    if (!threeD()) p.z = 0.0;
    if (!finite3(p.asVector())) return;
    // Taken before the origin is replaced, as the border has to move by the same distance.
    const OdGeVector3d offset = p - cell()->origin;
    cell()->origin = p;
    frame()->geometryDerived = moveBorderShapes(offset);
}

// Turns a failed result into an exception. The callers have already made the write check that the
// const_cast would otherwise pass over.
void OdDgOle2Frame::transformWhole(const OdGeMatrix3d& xform) {
    const OdResult r = const_cast<OdDgElement*>(element())->transformBy(xform);
    if (r != eOk) throw OdError(r);
}

void OdDgOle2Frame::moveCornerTo(const OdGePoint3d& corner) {
    writeCheck();
    loadGeometry();
    OdGePoint3d to = corner;
    if (!threeD()) to.z = 0.0;
    const OdGeVector3d d = to - getCornerPoint3d();
    // The difference from the present corner moves the whole element; a move of 1e-10 or less is
    // dropped.
    if (finite3(d) && d.length() > 1e-10) transformWhole(OdGeMatrix3d::translation(d));
}

// Works only when no usable border has been measured: it takes the first shape of the frame's
// dimension that opens for write, or makes one, and puts the frame's outline into it. A derived
// border is left untouched.
void OdDgOle2Frame::updateBorderShape() {
    OdDgOle2FrameImpl* f = frame();
    if (f->geometryDerived) return;
    ECell* c = cell();
    OdDgElementPtr shape;
    for (OdDgElementIteratorPtr it = c->newComponentIterator(); !it->isDone() && !shape; it->advance()) {
        const OdDgElementPtr e = writableComponent(it->currentId());
        if (!isShape(e.get())) continue;
        if (threeD() ? dynamic_cast<OdDgMultivertex3dData*>(e->impl()) != nullptr
                     : dynamic_cast<OdDgMultivertex2dData*>(e->impl()) != nullptr)
            shape = e;
    }
    const bool made = shape.isNull();
    if (made) shape = newElementNamed(threeD() ? u"OdDgShape3d" : u"OdDgShape2d");
    const OdGePoint3d corner = getCornerPoint3d();
    // Scale times natural size gives back the frame's width, or 0 when the object has no width.
    const OdGeVector3d U = widthDirection() * (getXScale() * getObjectWidth()),
                       V = heightDirection() * (getYScale() * getObjectHeight());
    const OdGePoint3d q[5] = {corner, corner + U, corner + U + V, corner + V, corner};
    // A shape of fewer than five vertices takes the five (what it held before them would bend
    // the border); one of five or more has its first five replaced.
    if (auto* s3 = dynamic_cast<OdDgMultivertex3dData*>(shape->impl())) {
        if (s3->vertexCount() < 5) s3->vertices.resize(5);
        for (int i = 0; i < 5; ++i) s3->vertices[i] = q[i];
    } else if (auto* s2 = dynamic_cast<OdDgMultivertex2dData*>(shape->impl())) {
        if (s2->vertexCount() < 5) s2->vertices.resize(5);
        for (int i = 0; i < 5; ++i) s2->vertices[i] = OdGePoint2d(q[i].x, q[i].y);
    }
    // A new shape joins the cell after its vertices are set; one found in the cell is already
    // there.
    if (made) c->addComponent(shape.get());
}

// ---- the 2D frame's own edits ----

void OdDgOle2Frame2d::setRotation(double angle) {
    writeCheck();
    if (!std::isfinite(angle)) return;
    // Turns the whole element by the difference about the corner, so the corner stays and the
    // origin swings around it. Going from 0.5 to 2.0 turns by 1.5.
    const double delta = angle - getRotation();
    if (std::fabs(delta) <= 1e-10) return;
    transformWhole(OdGeMatrix3d::rotation(delta, OdGeVector3d::kZAxis, getCornerPoint3d()));
}

void OdDgOle2Frame2d::setCornerPoint(const OdGePoint2d& corner) { moveCornerTo(OdGePoint3d(corner.x, corner.y, 0.0)); }

void OdDgOle2Frame2d::setOrigin(const OdGePoint2d& origin) { moveOriginTo(OdGePoint3d(origin.x, origin.y, 0.0)); }

OdResult OdDgOle2Frame2d::setTransformation(const OdGeMatrix2d& m) {
    writeCheck();
    const double sx = std::hypot(m[0][0], m[1][0]), sy = std::hypot(m[0][1], m[1][1]);
    // Columns of length 1 leave the width and height valid, and the rotation is kept relative to
    // the cell. Any scale, such as a first column of (2, 0), calls for a new measurement; the
    // negated tests catch NaN as well.
    if (!(std::fabs(sx - 1.0) <= 1e-10) || !(std::fabs(sy - 1.0) <= 1e-10)) frame()->geometryDerived = false;
    return OdDgCellHeader2d::setTransformation(m);
}

OdDgElementPtr OdDgOle2Frame2d::convertTo3d() const { return dgn::convertCell(this, true); }

// ---- the 3D frame's own edits ----

void OdDgOle2Frame3d::setCornerPoint(const OdGePoint3d& corner) { moveCornerTo(corner); }

void OdDgOle2Frame3d::setOrigin(const OdGePoint3d& origin) { moveOriginTo(origin); }

OdResult OdDgOle2Frame3d::setTransformation(const OdGeMatrix3d& m) {
    writeCheck();
    // In 3D the border is measured again after any new matrix.
    frame()->geometryDerived = false;
    return OdDgCellHeader3d::setTransformation(m);
}

void OdDgOle2Frame3d::setRotation(const OdGeMatrix3d& rotation) {
    writeCheck();
    loadGeometry();
    OdGeMatrix3d n = rotation;
    n.entry[0][3] = n.entry[1][3] = n.entry[2][3] = 0.0;
    // Only a turn: orthonormal axes of a right-handed frame.
    const OdGeVector3d x(n[0][0], n[1][0], n[2][0]), y(n[0][1], n[1][1], n[2][1]), z(n[0][2], n[1][2], n[2][2]);
    // Scaled, skewed and mirrored matrices are ignored. With the axes (1,0,0), (0,1,0) and
    // (0,0,-1) the cross product is (0,0,1), which differs from z, so that mirror is refused.
    if (!finite3(x) || !finite3(y) || !finite3(z) || std::fabs(x.length() - 1) > 1e-9 ||
        std::fabs(y.length() - 1) > 1e-9 || std::fabs(x.dotProduct(y)) > 1e-9 ||
        !x.crossProduct(y).isEqualTo(z, OdGeTol(1e-9)))
        return;
    if (n.isEqualTo(frameAxes(), OdGeTol(1e-10))) return;
    OdGeMatrix3d s = frame()->storedRotation, c = cellMatrix(cell());
    try {
        s = s.inverse();
        c = c.inverse();
    } catch (const OdError&) {
        return;
    }
    const OdGePoint3d corner = getCornerPoint3d();
    // Read from right to left: the corner goes to the origin, the cell's matrix and the stored
    // rotation are undone, the new rotation is applied, and the corner goes back. The width
    // direction thus passes through the plain X axis and ends as the first column of n.
    const OdGeMatrix3d m =
        OdGeMatrix3d::translation(corner.asVector()) * n * s * c * OdGeMatrix3d::translation(-corner.asVector());
    transformWhole(m);
}

OdDgElementPtr OdDgOle2Frame3d::convertTo2d() const { return dgn::convertCell(this, false); }

// ---- scaling ----

OdResult OdDgOle2Frame2dImpl::scaleBy(double factor) {
    if (!std::isfinite(factor)) return eInvalidInput;
    if (modelId) {
        const OdDgModelPtr model = OdDgModel::cast(OdDgElementId(modelId).openElement(OdDg::kForRead).get());
        if (!model) throw OdError(eNotThatKindOfClass);
        // The divisor is refreshed from the model's master unit; a unit without a usable value
        // keeps the old one.
        sizeDivisor = dgn::ole::sizeDivisor(model->getMasterUnit(), sizeDivisor);
    }
    // Kept in step with the cell's components, which the base class scales. The object's natural
    // size stays, so at an unchanged divisor the X and Y scales grow by the factor.
    width *= factor;
    height *= factor;
    return ECell2D::scaleBy(factor);
}

OdResult OdDgOle2Frame3dImpl::scaleBy(double factor) {
    if (!std::isfinite(factor)) return eInvalidInput;
    const bool wasModified = modified;
    // Unlike in 2D the natural size grows too, so the frame's scales stay the same. 250000 at a
    // divisor of 100000 is 2.5; a factor of 2 makes it 5 and stores 500000. A factor that would
    // give 0 or less leaves the stored size alone.
    const auto scaled = [&](double& stored) {
        const double natural = stored / sizeDivisor, next = natural * factor;
        if (next > 0 && std::fabs(natural - next) > 1e-10) stored = sizeDivisor * next;
    };
    scaled(objectWidth);
    scaled(objectHeight);
    modified = wasModified;
    // The linkage is rewritten only if the frame had already changed it. The object is passed
    // twice because it is both the cell and the frame data.
    if (modified) storeLinkage(this, this);
    width *= factor;
    height *= factor;
    return ECell3D::scaleBy(factor);
}
