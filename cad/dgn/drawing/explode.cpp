#include "drawing/explode.h"

#include "cadkit/errors.h"

namespace dgn::explode {
namespace {
FaceLoopMeshSink& meshSink() {
    static FaceLoopMeshSink sink;
    return sink;
}
}  // namespace

void setFaceLoopMeshSink(FaceLoopMeshSink sink) { meshSink() = std::move(sink); }

OdUInt32 fontEntryFor(OdDgDatabase*, const OdGiTextStyle&, bool) { return 0; }
OdString fontLookupName(const OdString& fileName) { return fileName; }
OdString doublePercents(const OdString& text) { return text; }
OdResult explodeThroughDrawing(const OdDgElement*, OdRxObjectPtrArray&) { return eCannotExplodeEntity; }
}  // namespace dgn::explode

struct OdGiDrawDgnElementForExplode::ShellState {};

OdGiDrawDgnElementForExplode::OdGiDrawDgnElementForExplode() {}
OdGiDrawDgnElementForExplode::~OdGiDrawDgnElementForExplode() {}

void OdGiDrawDgnElementForExplode::draw(const OdGiDrawable* drawable) { OdGiBaseVectorizer::draw(drawable); }
void OdGiDrawDgnElementForExplode::drawNested(const OdGiDrawable* drawable, bool) { drawNestedInPlace(drawable); }
void OdGiDrawDgnElementForExplode::addElement(OdDgElementPtr element, bool) { results_.push_back(element); }
void OdGiDrawDgnElementForExplode::addElementAsIs(OdDgElementPtr element) { results_.push_back(element); }
OdResult OdGiDrawDgnElementForExplode::explode(const OdDgElement*, OdRxObjectPtrArray&) { return eCannotExplodeEntity; }
void OdGiDrawDgnElementForExplode::applyTraits(OdDgElement*) const {}
OdUInt32 OdGiDrawDgnElementForExplode::colorIndexFor(const OdCmEntityColor&) const { return 0; }
void OdGiDrawDgnElementForExplode::polyline(OdInt32, const OdGePoint3d*, const OdGeVector3d*, OdInt32) {}
void OdGiDrawDgnElementForExplode::polygon(OdInt32, const OdGePoint3d*, const OdGeVector3d*) {}
void OdGiDrawDgnElementForExplode::circle(const OdGePoint3d&, double, const OdGeVector3d&, const OdGeVector3d*) {}
void OdGiDrawDgnElementForExplode::circle3p(const OdGePoint3d&, const OdGePoint3d&, const OdGePoint3d&,
                                            const OdGeVector3d*) {}
void OdGiDrawDgnElementForExplode::circularArc(const OdGePoint3d&, double, const OdGeVector3d&, const OdGeVector3d&,
                                               double, OdGiArcType, const OdGeVector3d*) {}
void OdGiDrawDgnElementForExplode::circularArc3p(const OdGePoint3d&, const OdGePoint3d&, const OdGePoint3d&,
                                                 OdGiArcType, const OdGeVector3d*) {}
void OdGiDrawDgnElementForExplode::ellipArc(const OdGeEllipArc3d&, const OdGePoint3d*, OdGiArcType,
                                            const OdGeVector3d*) {}
void OdGiDrawDgnElementForExplode::polylineOut(OdInt32, const OdGePoint3d*) {}
void OdGiDrawDgnElementForExplode::polygonOut(OdInt32, const OdGePoint3d*, const OdGeVector3d*) {}
void OdGiDrawDgnElementForExplode::textOut(const OdGeMatrix3d&, const OdGiTextStyle&, const OdChar*, OdInt32, bool) {}
void OdGiDrawDgnElementForExplode::drawNestedDrawable(const OdGiDrawable* drawable) { drawNested(drawable, false); }
OdDgElementPtr OdGiDrawDgnElementForExplode::makeLine(const OdGePoint3d&, const OdGePoint3d&) const {
    return OdDgElementPtr();
}
OdDgElementPtr OdGiDrawDgnElementForExplode::makeLineString(OdInt32, const OdGePoint3d*) const {
    return OdDgElementPtr();
}
OdDgElementPtr OdGiDrawDgnElementForExplode::makeShape(OdInt32, const OdGePoint3d*) const { return OdDgElementPtr(); }
void OdGiDrawDgnElementForExplode::addPolyline(OdInt32, const OdGePoint3d*, bool) {}
void OdGiDrawDgnElementForExplode::addArc(const OdGePoint3d&, const OdGeVector3d&, const OdGeVector3d&, double,
                                          double) {}
