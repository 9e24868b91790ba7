// The record of surfaces and solids, the roles of their components, their profiles and the
// operations of the public classes other than drawing.

#include "solids/solid.h"

#include "cells/cell_classes.h"
#include "cells/cell_drawing.h"
#include "cells/cells.h"
#include "draw/attributes.h"
#include "elements/element_record.h"
#include "geometry/chains.h"
#include "geometry/elements.h"
#include "geometry/support.h"
#include "solids/bspline.h"
#include "solids/cone.h"
#include "tables/level.h"

using namespace dgn::geo;

namespace {

// Reads and writes the fixed fields of surface and solid records, sorts the components into
// boundaries and rules, groups them into profiles and implements the public operations of both
// classes. The stored boundaryField is one less than the number of boundary elements in a profile,
// nested ones included; componentRoles() turns it into a role per component, and collectProfiles()
// builds on those roles. Nothing is cached: each call walks the component chain again, and the
// roles match by position only because both walks go through forEachComponent(). One macro gives
// OdDgSurface and OdDgSolid the same bodies.
constexpr OdUInt32 kDataSize = 12;
constexpr OdInt32 kBSplineCurve = 27, kLineString = 4, kSurface = 18, kSolid = 19;

// The single gate from a public element to its record: an implementation of another type, or none
// at all, ends in eInvalidInput, so callers can use the reference without a check. The element
// pointer itself must not be null.
const E3DObject& bodyOf(const OdDgElement* e) {
    const auto* body = dynamic_cast<const E3DObject*>(e->impl());
    if (!body) throw OdError(eInvalidInput, OdString(u"neither a surface nor a solid"));
    return *body;
}

// Calls f(component) for every live component in chain order; a component that does not open
// is passed over.
template <class F>
void forEachComponent(const CDGComplexGeneral& c, F&& f) {
    // Erased components are skipped both at the start and at every step; the two flags have to
    // agree, or positions would shift between callers.
    for (OdDgElementIteratorPtr it = c.newComponentIterator(true, true); !it->isDone(); it->advance(true, true)) {
        OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
        if (e) f(e);
    }
}

// The components nested in a complex component (not a B-spline curve's poles and knots).
OdUInt32 nestedCount(const OdDgElement* e) {
    if (static_cast<OdInt32>(e->getElementType()) == kBSplineCurve) return 0;
    const auto* complex = dynamic_cast<const CDGComplexGeneral*>(e->impl());
    // A simple element gives 0, so callers can add or subtract the result without asking what kind
    // of component they have.
    return complex ? complex->getComponentCount(true) : 0;
}

// The 3D and 2D vertex classes are tried in turn. Anything else gives 0, which splitFirstProfile()
// rejects as fewer than two vertices.
OdUInt32 vertexCount(const OdDgElement* e) {
    if (auto* v3 = dynamic_cast<const OdDgMultiVertex3d*>(e)) return v3->getVerticesCount();
    if (auto* v2 = dynamic_cast<const OdDgMultiVertex2d*>(e)) return v2->getVerticesCount();
    return 0;
}

}  // namespace

// ---- record ----

E3DObject::E3DObject(OdInt32 type) {
    header_.type = type;
    // The dimension flag and class are set only once the display data exists. If it cannot be
    // created, the constructor does not throw and leaves an element with little more than its
    // type.
    if (header_.createDisplayData() == eOk) {
        set3d(true);
        header_.deferred3d = false;
        setElementClass(0);
    }
}

OdResult E3DObject::readData(OdDgFiler* filer) {
    // The length is tested before the first read, so a short record throws without changing a
    // field.
    if (bytesLeft(filer) < kDataSize)
        throw OdError(eInvalidInput, OdString(u"surface or solid record shorter than its fields"));
    boundaryField = filer->readInt32();
    // The filer delivers signed words; casting to unsigned and back in writeData() keeps the bit
    // pattern of values above 32767.
    surfaceType = static_cast<OdUInt16>(filer->readInt16());
    for (OdUInt16& r : reserved) r = static_cast<OdUInt16>(filer->readInt16());
    // Whatever follows the known fields is kept as raw bytes and written back unchanged, so a read
    // and write loses nothing of it.
    tail = dgn::readRestOfWindow(filer);
    return eOk;
}

// Recounts the boundary elements from the components instead of relying on the stored word. Two
// chains of four elements followed by a rule count 2 * (1 + 4) = 10, and 10 / 2 - 1 writes 4. The
// method is const, so boundaryField itself keeps its old value.
void E3DObject::writeData(OdDgFiler* filer) const {
    OdInt64 counter = 0;
    bool stopped = false;
    for (OdDgElementIteratorPtr it = newComponentIterator(true, true); !it->isDone() && !stopped;
         it->advance(true, true)) {
        OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        const auto* g = dynamic_cast<const OdDgGraphicsElement*>(c.get());
        // A component that does not open or is no graphics element is neither counted nor taken as
        // the end of the boundaries.
        if (!g) continue;
        const OdUInt32 cls = g->getElementClass();
        if (cls == 0 || cls == 2)
            counter += 1 + nestedCount(g);
        else
            stopped = true;
    }
    // A count of no boundary at all would make the element unreadable as a body: the stored
    // word stays then.
    const OdInt64 computed = counter / 2 - 1;
    // The count is used only if a component of another class ended it. Without such an end the
    // chain does not show where the boundaries stop, and the stored word is written.
    filer->writeInt32(stopped && computed >= 0 ? static_cast<OdInt32>(computed) : boundaryField);
    filer->writeInt16(static_cast<OdInt16>(surfaceType));
    for (OdUInt16 r : reserved) filer->writeInt16(static_cast<OdInt16>(r));
    if (!tail.isEmpty()) filer->writeBytes(tail.getPtr(), tail.size());
}

// ---- roles and profiles ----

namespace dgn::solids {

// Returns one entry per component that opens, 0 for a boundary and 4 for a rule, and throws if the
// components cannot form profiles. The classes decide if they start with a boundary and end with a
// rule; otherwise positions do. Three lines of class 0 with a boundaryField of 0 give c = 1 and
// the roles 0, 0, 4. Callers may count on the first role being 0.
std::vector<int> componentRoles(const OdDgElement* element) {
    const E3DObject& body = bodyOf(element);
    // Widened before the addition, so that the largest 32-bit field value does not overflow.
    const OdInt64 boundaries = static_cast<OdInt64>(body.boundaryField) + 1;
    if (boundaries < 1) throw OdError(eInvalidInput, OdString(u"a boundary count below 1"));
    OdInt64 c = boundaries;
    std::vector<int> roles;
    std::vector<OdUInt32> types;
    OdInt64 i = 0;
    forEachComponent(body, [&](const OdDgElementPtr& e) {
        const auto* g = dynamic_cast<const OdDgGraphicsElement*>(e.get());
        if (!g) throw OdError(eNotThatKindOfClass);
        const OdUInt32 k = g->getElementClass();
        if (k < 3)
            roles.push_back(0);
        else if (k == 4 || k == 6)
            roles.push_back(4);
        else
            throw OdError(eInvalidInput, OdString(u"a component of a class that is neither boundary nor rule"));
        types.push_back(g->getElementType());
        // The stored count includes nested elements, but c has to count top-level components. With
        // a field of 4 and a chain of four elements in front, c goes from 5 to 1; the second chain
        // is at i = 1, no longer below c, and is not subtracted.
        if (i < c) c -= nestedCount(g);
        ++i;
    });
    const OdInt64 n = static_cast<OdInt64>(roles.size());
    if (n < 3) throw OdError(eInvalidInput, OdString(u"fewer than three components"));
    if (roles.front() == 0 && roles.back() == 4) return roles;
    // The positional split needs two profiles of c components and at least one rule, so n has to
    // reach 2c + 1. A nested count larger than the stored one can push c below 1, which is refused
    // here before c serves as an index.
    if (n <= c || n < 2 * c + 1 || c < 1) throw OdError(eInvalidInput, OdString(u"the components make no profiles"));
    // The classes were of no help, so equal element types at matching positions are the evidence
    // that the first 2c components are two profiles.
    for (OdInt64 j = 0; j < c; ++j)
        if (types[static_cast<std::size_t>(c + j)] != types[static_cast<std::size_t>(j)])
            throw OdError(eInvalidInput, OdString(u"the two profiles differ in their element types"));
    for (OdInt64 j = 0; j < n; ++j) roles[static_cast<std::size_t>(j)] = j < 2 * c ? 0 : 4;
    return roles;
}

namespace {

// The single profile becomes as many equal profiles as the first rule asks for.
void splitFirstProfile(std::vector<SurfaceProfile>& profiles, const OdDgElement* rule) {
    // Two profiles are the default; a line-string rule asks for one profile per vertex, as it runs
    // through all of them.
    std::size_t m = 2;
    if (static_cast<OdInt32>(rule->getElementType()) == kLineString) {
        m = vertexCount(rule);
        if (m < 2) throw OdError(eInvalidInput, OdString(u"a line-string rule of fewer than two vertices"));
    }
    std::vector<OdDgElementPtr>& first = profiles[0].boundaryElements;
    std::size_t n = first.size();
    // Five elements for two profiles become {0,1,2} and {2,3,4}. Four elements for three profiles
    // do not divide either, but are even, so the request falls back to two profiles of two. Six
    // elements for three profiles need no change and give two each.
    if (n % m != 0) {
        if (m == 2 || n % 2 != 0) {
            // Both halves then share the middle element.
            if (n / 2 >= first.size()) throw OdError(eInvalidIndex);
            // The inserted value is an element of the same vector; std::vector::insert allows that
            // for a single value.
            first.insert(first.begin() + static_cast<std::ptrdiff_t>(n / 2), first[n / 2]);
            ++n;
        }
        m = 2;
    }
    const std::size_t p = n / m;
    // The new profiles are gathered apart because "first" refers into profiles: appending there
    // may move the storage, so it happens only after the last use of "first".
    std::vector<SurfaceProfile> more(m - 1);
    for (std::size_t j = 1; j < m; ++j)
        more[j - 1].boundaryElements.assign(first.begin() + static_cast<std::ptrdiff_t>(j * p),
                                            first.begin() + static_cast<std::ptrdiff_t>((j + 1) * p));
    first.resize(p);
    for (SurfaceProfile& next : more) profiles.push_back(std::move(next));
}

}  // namespace

// Each unbroken run of boundaries becomes a profile, and a rule is added to every profile known so
// far except the first. The chain line, line, arc, arc starts as one run of two; the first arc
// splits it, so profile 0 holds the first line without rules and profile 1 the second line with
// both arcs.
std::vector<SurfaceProfile> collectProfiles(const OdDgElement* element) {
    const OdInt32 type = static_cast<OdInt32>(element->getElementType());
    if (type != kSurface && type != kSolid) throw OdError(eInvalidInput, OdString(u"neither a surface nor a solid"));
    const std::vector<int> roles = componentRoles(element);
    std::vector<SurfaceProfile> profiles;
    bool inBoundaries = false;
    std::size_t i = 0;
    forEachComponent(bodyOf(element), [&](const OdDgElementPtr& e) {
        if (!dynamic_cast<const OdDgGraphicsElement*>(e.get())) throw OdError(eNotThatKindOfClass);
        // The chain is walked a second time here, so the index is checked against the roles found
        // by the first walk.
        if (i >= roles.size()) throw OdError(eInvalidIndex);
        if (roles[i++] == 0) {
            if (!inBoundaries) profiles.emplace_back();
            inBoundaries = true;
            profiles.back().boundaryElements.push_back(e);
            return;
        }
        // Runs at most once, since the split leaves at least two profiles. There is a profile to
        // split because the first role is 0.
        if (profiles.size() == 1) splitFirstProfile(profiles, e.get());
        for (std::size_t j = 1; j < profiles.size(); ++j) profiles[j].ruleElements.push_back(e);
        inBoundaries = false;
    });
    return profiles;
}

}  // namespace dgn::solids

// ---- public classes ----

namespace {

// The new object gets the fields through a write and read of the record with the copy filer, then
// a deep copy of each component in chain order, which keeps the positions that the roles depend
// on. The result shares no component with its source.
OdDgElementPtr copyWithComponents(const OdDgElement* e) {
    OdDgElementPtr copy = OdDgElement::cast(e->isA()->create().get());
    if (copy.isNull()) throw OdError(eNotThatKindOfClass);
    const OdBinaryData record = dgn::writeElementRecord(e, OdDgFiler::kCopyFiler);
    dgn::readElementRecord(copy, record.getPtr(), record.size(), OdDgFiler::kCopyFiler);
    auto& to = static_cast<E3DObject&>(*copy->impl());
    forEachComponent(bodyOf(e), [&](const OdDgElementPtr& c) { to.addComponent(dgn::cells::copyDeep(c.get()).get()); });
    return copy;
}

OdResult explodeBody(const OdDgGraphicsElement* e, OdRxObjectPtrArray& out) {
    // The array may already hold objects of the caller, so only entries from this index on are
    // touched.
    const int before = static_cast<int>(out.size());
    const OdResult r = bodyOf(e).explodeToComponents(out);
    if (r != eOk) return r;
    const OdUInt32 cls = e->getElementClass();
    for (int i = before; i < static_cast<int>(out.size()); ++i) {
        auto* g = dynamic_cast<OdDgGraphicsElement*>(out[i].get());
        if (!g) throw OdError(eNotThatKindOfClass);
        // Each part takes the body's class; otherwise a former rule would go on as an element of
        // class 4 or 6.
        g->setElementClass(cls);
    }
    return eOk;
}

// The 2D counterpart of a component copy, as far as its family has one.
OdDgElementPtr flattened(const OdDgElementPtr& copy) {
    // These families have conversions of their own and are tried before the general one. A nested
    // surface or solid comes back through bodyTo2d(), so the conversion recurses to any depth.
    if (auto* cone = dynamic_cast<OdDgCone*>(copy.get())) return cone->convertTo2d();
    if (auto* curve = dynamic_cast<OdDgBSplineCurve3d*>(copy.get())) return OdDgElementPtr(curve->convertTo2d().get());
    if (auto* s = dynamic_cast<OdDgSurface*>(copy.get())) return s->convertTo2d();
    if (auto* s = dynamic_cast<OdDgSolid*>(copy.get())) return s->convertTo2d();
    return dgn::convertedComponent(copy, false);
}

// The result is a 2D cell, not a flat surface or solid: it takes over class, colour, weight, line
// style and level, and holds the converted components. Components that are no graphics elements
// are left out.
OdDgElementPtr bodyTo2d(const OdDgGraphicsElement* e) {
    OdDgCellHeader2dPtr cell = OdDgCellHeader2d::createObject();
    cell->setElementClass(e->getElementClass());
    cell->setColorIndex(e->getColorIndex());
    cell->setLineWeight(e->getLineWeight());
    cell->setLineStyleEntryId(e->getLineStyleEntryId());
    cell->setLevelEntryId(e->getLevelEntryId());
    forEachComponent(bodyOf(e), [&](const OdDgElementPtr& c) {
        if (!dynamic_cast<const OdDgGraphicsElement*>(c.get())) return;
        // Converts a deep copy, so the component of the source element stays as it is.
        OdDgElementPtr flat = flattened(dgn::cells::copyDeep(c.get()));
        if (auto* g = dynamic_cast<OdDgGraphicsElement*>(flat.get())) g->setElementClass(cell->getElementClass());
        cell->addComponent(flat.get());
    });
    return OdDgElementPtr(cell.get());
}

}  // namespace

// Setters, addComponent() and doTransformBy() call checkWriteAndRecord() before they touch the
// body, so the check and the record come ahead of the change; keep that order in new members.
// SOLID reaches only drawSolidOrSurface(). An element whose components yield no valid box reports
// eInvalidExtents. Each line but the last has to end in a backslash, and a // comment inside would
// swallow the lines joined to it.
#define DGN_SOLID_COMMON_DEFINITIONS(C, SOLID)                                                                  \
    void C::setBoundaryCount(OdUInt32 count) {                                                                  \
        checkWriteAndRecord(this);                                                                              \
        body()->setBoundaryCount(count);                                                                        \
    }                                                                                                           \
    void C::setSurfaceType(OdUInt32 type) {                                                                     \
        checkWriteAndRecord(this);                                                                              \
        body()->setSurfaceType(type);                                                                           \
    }                                                                                                           \
    void C::addComponent(OdDgElement* component) {                                                              \
        checkWriteAndRecord(this);                                                                              \
        body()->addComponent(component);                                                                        \
    }                                                                                                           \
    OdDgElementIteratorPtr C::createIterator(bool atBeginning, bool skipErased) const {                         \
        return body()->newComponentIterator(atBeginning, skipErased);                                           \
    }                                                                                                           \
    OdRxObjectPtr C::clone() const { return OdRxObjectPtr(copyWithComponents(this).get()); }                    \
    bool C::subWorldDraw(OdGiWorldDraw* draw) const {                                                           \
        dgn::solids::drawSolidOrSurface(this, draw, SOLID);                                                     \
        return true;                                                                                            \
    }                                                                                                           \
    OdResult C::explodeGeometry(OdRxObjectPtrArray& entitySet) const { return explodeBody(this, entitySet); }   \
    OdResult C::doExplodeToElements(OdRxObjectPtrArray& entitySet) const { return explodeGeometry(entitySet); } \
    OdResult C::doGetGeomExtents(OdGeExtents3d& extents) const {                                                \
        extents = dgn::getComponentExtents(*body());                                                            \
        return extents.isValidExtents() ? eOk : eInvalidExtents;                                                \
    }                                                                                                           \
    OdResult C::doTransformBy(const OdGeMatrix3d& xform) {                                                      \
        checkWriteAndRecord(this);                                                                              \
        return body()->transformBy(xform);                                                                      \
    }                                                                                                           \
    OdDgElementPtr C::convertTo2d() const { return bodyTo2d(this); }

DGN_SOLID_COMMON_DEFINITIONS(OdDgSurface, false)
DGN_SOLID_COMMON_DEFINITIONS(OdDgSolid, true)
#undef DGN_SOLID_COMMON_DEFINITIONS

OdUInt32 OdDgSolid::subSetAttributes(OdGiDrawableTraits* traits) const {
    // The base class sets the solid's own traits first; the colour below then replaces only the
    // colour. Each early return leaves the base traits in force.
    const OdUInt32 result = OdDgGraphicsElement::subSetAttributes(traits);
    OdDgElementIteratorPtr it = body()->newComponentIterator(true, true);
    if (it->isDone()) return result;
    OdDgElementPtr first = it->currentId().openElement(OdDg::kForRead);
    // Only the first live component is asked for its colour; it stands for the whole solid.
    const auto* g = dynamic_cast<const OdDgGraphicsElement*>(first.get());
    if (!g) return result;
    OdGiContextForDgDatabase* context = dgn::getDgGiContext(traits);
    OdSmartPtr<OdGiSubEntityTraits> sub = OdSmartPtr<OdGiSubEntityTraits>::query(traits);
    const OdDgElementId levelId = g->getLevelId();
    OdDgLevelTableRecordPtr level;
    if (!levelId.isNull()) {
        const OdDgElementPtr record = levelId.openElement(OdDg::kForRead);
        level = OdDgLevelTableRecord::cast(record.get());
        // An id that opens nothing leaves the level null and the colour alone, while one that
        // opens some other kind of element is an error.
        if (record && level.isNull()) throw OdError(eNotThatKindOfClass);
    }
    OdCmEntityColor color(0, 0, 0);
    // The tests run left to right, so getDrawColor() is called only with a context and a level at
    // hand, and the colour is applied only if it reports success.
    if (context && !sub.isNull() && !level.isNull() && dgn::drawing::getDrawColor(context, general(g), level, color))
        sub->setTrueColor(color);
    return result;
}
