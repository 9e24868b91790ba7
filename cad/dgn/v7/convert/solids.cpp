// Cones, surfaces and solids. A surface's or solid's boundary count says how many of its first
// components make one profile; a count past the components it holds would make no profile at
// all, so it is cut to them and the cut told.

#include "v7/convert/solids.h"

#include <algorithm>

#include "solids/cone.h"
#include "solids/solid.h"
#include "v7/convert/graphics.h"
#include "v7/solid_records.h"

namespace dgn7 {

namespace {

// Compared against solids (19) only; a surface (18) with this type keeps it.
constexpr OdUInt8 kSolidTypeEight = 8;

}  // namespace

// Types 18 and 19 share one handler, which tells them apart again by the record's type when it
// picks the element to create.
void addSolidFamilies(Dgn7Converter& converter) {
    converter.setFamily(23, convertCone);
    for (int type : {18, 19}) converter.setFamily(type, convertSurface);
}

OdDgElementPtr convertCone(Dgn7Converter& context, OdDgDatabase*, I_dgRecHeader& record, OdDgElement*, bool&) {
    auto* cone = dynamic_cast<CIsffCone3D*>(&record);
    if (!cone) throw OdError(eInvalidInput, OdString(u"a cone record without its cone data"));
    // Tested before the element is created, so no cone is ever built from partly read fields; the
    // empty pointer means there is nothing to add.
    if (!cone->complete) {
        context.noteRepair(record, OdString(u"a cone cut short before the end of its fields: left out"));
        return OdDgElementPtr();
    }
    const I_dgCone3D& v7 = *cone;
    OdDgConePtr e = OdDgCone::createObject();
    e->setCenter1(v7.getCentre1());
    e->setCenter2(v7.getCentre2());
    e->setRadius1(v7.getRadius1());
    e->setRadius2(v7.getRadius2());
    e->setRotation(rotationToQuaternion(v7.getConeRotation()));
    e->setConeType(OdUInt32(v7.getConeKind()));
    // The sense is inverted: a set bit 15 gives a cone that is not solid, a clear one a solid
    // cone.
    e->setSolid(!v7.getConeFlag15());
    return e;
}

OdDgElementPtr convertSurface(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record, OdDgElement* owner,
                              bool&) {
    // Comes before the cast below, so that a record cut this early is told as a repair and neither
    // reaches the throw nor has its fields read.
    if (dynamic_cast<CIsffCutSurface*>(&record)) {
        context.noteRepair(record, OdString(u"a surface or solid cut short before its component count: left out, "
                                            u"the elements after it converted on their own"));
        return OdDgElementPtr();
    }
    auto* surface = dynamic_cast<CIsffSurface3D*>(&record);
    if (!surface) throw OdError(eInvalidInput, OdString(u"a surface record without its surface data"));
    if (!surface->complete) {
        // Its components are ordinary elements: they go to the surface's owner rather than being
        // lost with it.
        context.noteRepair(record, OdString(u"a surface or solid cut short before its surface type: left out, its "
                                            u"components converted on their own"));
        context.convertRecords(database, &surface->components, owner);
        return OdDgElementPtr();
    }
    const I_dgSurface3D& v7 = *surface;
    if (surface->componentsPastWords)
        context.noteRepair(record, OdString(u"its component count runs past its component words: kept by the count"));
    // The record stores one less than the number of boundaries, so a stored 0 means one.
    OdUInt32 boundaries = OdUInt32(v7.getBoundaryCount()) + 1;
    // At least 1, so an element without components keeps a boundary count of 1 and a stored 0 is
    // not told as a repair. With 3 components and a stored 9, 10 are claimed and the count is cut
    // to 3.
    const OdUInt32 held = OdUInt32(std::max(surface->components.count(), 1));
    if (boundaries > held) {
        OdString text;
        text.format(u"%u boundary elements claimed, the element holds %u components", boundaries, held);
        context.noteRepair(record, text);
        boundaries = held;
    }
    if (record.getType() == 19) {
        OdDgSolidPtr e = OdDgSolid::createObject();
        e->setSurfaceType(v7.getSurfaceType() == kSolidTypeEight ? 1u : v7.getSurfaceType());
        // The bound comes from the record's components, as the new element has none yet: the
        // dispatcher adds them after this returns. An element without a body gets no count.
        if (e->body()) e->setBoundaryCount(boundaries);
        return e;
    }
    OdDgSurfacePtr e = OdDgSurface::createObject();
    e->setSurfaceType(v7.getSurfaceType());
    if (e->body()) e->setBoundaryCount(boundaries);
    return e;
}

}  // namespace dgn7
