/*
 * Breaks an element into simpler elements by drawing it through a vectorizer that records geometry
 * as new elements instead of displaying it. explodeThroughDrawing picks a vectorizer, whose
 * explode sets the database and the 2D or 3D mode before it draws; the conveyor methods then
 * receive the geometry, the make functions and addArc build elements, and addElement gives them
 * the current traits and stores them in results_. Nested drawables take another path, where
 * drawNested tries to store a transformed copy with its own symbology and otherwise works on the
 * element's parts. results_ is appended to the caller's array only after the whole drawing has
 * succeeded.
 */
#include "drawing/explode.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "cadkit/errors.h"
#include "cadkit/path_policy.h"
#include "cells/cells.h"
#include "elements/explode_service.h"
#include "elements/text_node.h"
#include "geometry/arcs.h"
#include "geometry/elements.h"
#include "geometry/quaternion.h"
#include "linkages/fill_pattern_linkages.h"
#include "linkages/linkage_classes.h"
#include "linkages/point_style_linkages.h"
#include "tables/color_table.h"
#include "text/font_table.h"
#include "text/text_element.h"

namespace dgn::explode {
// The sink is a function-local static, built on first use, so it is ready even when another static
// initializer asks for it.
FaceLoopMeshSink& faceLoopMeshSinkRef() {
    static FaceLoopMeshSink sink;
    return sink;
}

namespace {

// Explodes in progress on this thread: a nested element that explodes further runs another
// explode, so the depth is counted across vectorizers.
thread_local int tExplodeDepth = 0;

// Compared with getElementType() in applyTraits to decide which linkages a new element receives.
constexpr OdUInt32 kLineType = 3, kLineStringType = 4, kShapeType = 6, kEllipseType = 15, kArcType = 16,
                   kMeshType = 105;

}  // namespace

void setFaceLoopMeshSink(FaceLoopMeshSink sink) { faceLoopMeshSinkRef() = std::move(sink); }

// Reduces a font file name to the key that fontEntryFor searches by: no folder, upper case, no
// .SHX or .TTF ending. For example "fonts\romans.shx" becomes "fonts/romans.shx", then
// "romans.shx", "ROMANS.SHX" and finally "ROMANS".
OdString fontLookupName(const OdString& fileName) {
    OdString name = fileName;
    name.replace(u'\\', u'/');
    const int slash = name.reverseFind(u'/');
    // Without a slash reverseFind gives a negative index, and the whole name is kept.
    if (slash >= 0) name = name.mid(slash + 1);
    name.makeUpper();
    // The suffixes are in upper case, so this must come after makeUpper.
    for (const char16_t* suffix : {u".SHX", u".TTF"})
        if (name.getLength() >= 4 && name.right(4) == OdString(suffix)) name = name.left(name.getLength() - 4);
    return name;
}

// Turns each pair of percent signs into four and leaves a lone one as it is. Pairs are taken from
// the left without overlap: "a%%d" becomes "a%%%%d", and "%%%" becomes five signs, four for the
// pair and one for the rest.
OdString doublePercents(const OdString& text) {
    OdString out;
    for (int i = 0; i < text.getLength(); ++i) {
        if (text.getAt(i) == u'%' && i + 1 < text.getLength() && text.getAt(i + 1) == u'%') {
            out += OdString(u"%%%%");
            // Skips the second sign of the pair, which would otherwise be read again as the start
            // of another pair.
            ++i;
        } else {
            out += text.getAt(i);
        }
    }
    return out;
}

// Finds the number of the font table record for a text style. The result is 0 when there is no
// database, no table, no usable name or no matching record, so callers need no separate failure
// check.
OdUInt32 fontEntryFor(OdDgDatabase* database, const OdGiTextStyle& style, bool useTypeface) {
    if (!database) return 0;
    OdDgFontTablePtr table = database->getFontTable(OdDg::kForRead);
    if (!table) return 0;
    const OdFont* font = style.getFont();
    // A font flagged as a resource is looked up by the style's file name exactly as written,
    // without the key reduction used below.
    if (font && (font->flags() & OdFont::kResource)) {
        OdDgFontTableRecordPtr record = table->getRecordByName(style.fileName());
        return record ? record->getNumber() : 0;
    }
    OdString name = style.fileName();
    // The typeface stands in only for an empty file name, and only if the caller asks; textOut
    // asks for it in 3D.
    if (name.isEmpty() && useTypeface) name = style.typeface();
    const OdString key = fontLookupName(name);
    if (key.isEmpty()) return 0;
    // Names are compared without regard to case, and the first match in table order wins if
    // several records share a name.
    for (const OdDgElementId id : table->recordIds()) {
        OdDgFontTableRecordPtr record = OdDgFontTableRecord::cast(id.openElement(OdDg::kForRead).get());
        if (!record) continue;
        OdString recordName = record->getName();
        if (recordName.makeUpper() == key) return record->getNumber();
    }
    return 0;
}

// Each call uses a vectorizer of its own, so an explode started from within another has separate
// results_ and database settings and does not disturb the outer one.
OdResult explodeThroughDrawing(const OdDgElement* element, OdRxObjectPtrArray& out) {
    if (!element) return eCannotExplodeEntity;
    // Solid and surface cells draw as faces for the explode, not as their isolines.
    const auto* impl = dynamic_cast<const CDGElementGeneral*>(element->impl());
    if (impl && element->getElementType() == 2 && dgn::getBRepKind(*impl) != 0) {
        OdStaticRxObject<OdGiDrawBrepDgnElementForExplodeGeometry> vectorizer;
        return vectorizer.explode(element, out);
    }
    OdStaticRxObject<OdGiDrawDgnElementForExplodeGeometry> vectorizer;
    return vectorizer.explode(element, out);
}

namespace {
// The graphics elements' default explode, as the module installs it.
class GeometryExplodeService : public ExplodeService {
public:
    OdResult explodeGraphics(const OdDgElement* element, OdRxObjectPtrArray& out) const override {
        return explodeThroughDrawing(element, out);
    }
};
}  // namespace

// The service holds no state, so one shared instance, built on the first call, serves all callers.
const ExplodeService& explodeService() {
    static const GeometryExplodeService service;
    return service;
}

}  // namespace dgn::explode

using namespace dgn::explode;

namespace {

// The comparison is exact. A matrix that differs from identity by rounding alone counts as a real
// transform, which costs an extra transformBy but never skips a needed one.
bool isIdentity(const OdGeMatrix3d& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (m[r][c] != (r == c ? 1.0 : 0.0)) return false;
    return true;
}

CDGElementGeneral* generalOf(OdDgElement* e) { return e ? dynamic_cast<CDGElementGeneral*>(e->impl()) : nullptr; }

// A rotation whose x and y axes are the unit vectors given (at right angles).
OdDgRotationQuaternion rotationOf(const OdGeVector3d& x, const OdGeVector3d& y) {
    // Taking z from the cross product makes the axes right-handed, as a pure rotation requires; a
    // mirrored set could not be expressed as a quaternion.
    const OdGeVector3d z = x.crossProduct(y);
    OdGeMatrix3d m;
    m.setCoordSystem(OdGePoint3d(), x, y, z);
    OdDgRotationQuaternion q;
    return OdDgRotationQuaternion::fromMatrix(q, m);
}

void warnDepth() {
    // The exchange lets exactly one caller see false, so the warning appears once per process even
    // when several threads reach the limit together.
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        cadkit::warning(
            OdString(u"explode: drawables nest deeper than the explode follows; the deeper ones are left "
                     u"out"));
}

}  // namespace

OdGiDrawDgnElementForExplode::OdGiDrawDgnElementForExplode() {
    // With these flags, entities that are invisible or on layers switched off are drawn too, and
    // so take part in the explode.
    setVectorizerFlags(kSuppressViewportDraw | kDrawInvisibleEnts | kDrawLayerOff);
    // The object is its own context, draw context and output, which is how the geometry of a
    // drawing comes back to the conveyor methods below.
    setContext(this);
    setDrawContext(this);
    setOutput(this);
    OdGiBaseVectorizer::setRegenType(kOdGiForExplode);
}

OdGiDrawDgnElementForExplode::~OdGiDrawDgnElementForExplode() {
    results_.clear();
    setDatabase(nullptr);
}

void OdGiDrawDgnElementForExplode::draw(const OdGiDrawable* drawable) { OdGiBaseVectorizer::draw(drawable); }

void OdGiDrawDgnElementForExplode::drawNestedDrawable(const OdGiDrawable* drawable) { drawNested(drawable, true); }

// Tries the cheapest way first: a transformed copy of the element stored whole. If the copy is
// refused with eExplodeBeforeTransform, the element is exploded in its own coordinates and the
// parts are moved to world instead.
void OdGiDrawDgnElementForExplode::drawNested(const OdGiDrawable* drawable, bool explodeOnlyBeforeTransform) {
    if (!drawable) return;
    (void)explodeOnlyBeforeTransform;
    // This counts nesting within one vectorizer, while tExplodeDepth counts explodes within one
    // another on the thread. Both use the same limit, and both are needed because recursion can go
    // through either route.
    if (nestedDepth_ >= kMaxNestedDepth) {
        warnDepth();
        return;
    }
    // The destructor takes the count back on every way out, including the early returns and
    // exceptions.
    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(depth) { ++d; }
        ~Depth() { --d; }
    } depth(nestedDepth_);
    const auto* element = dynamic_cast<const OdDgElement*>(drawable);
    // A drawable that is not an element offers no transformed copy, so it is drawn in place.
    if (!element) {
        drawNestedInPlace(drawable);
        return;
    }
    OdDgElementPtr copy;
    OdResult rc;
    try {
        rc = element->getTransformedCopy(modelToWorld(), copy);
    } catch (const OdError& e) {
        // A thrown refusal is reduced to its code, so it is judged below just like a returned one.
        rc = e.code();
    }
    if (rc == eOk && copy) {
        // The copy is already in world coordinates and carries its own symbology, so neither the
        // transform nor the current traits may be applied again.
        addElementAsIs(copy);
        return;
    }
    // Other failures drop the element quietly, unless the vectorizer chooses to explode on any of
    // them. A result of eOk with a null copy also arrives here and counts as a failure.
    if (rc != eExplodeBeforeTransform && !explodesOnAnyCopyFailure()) return;
    OdRxObjectPtrArray parts;
    if (element->explodeToElements(parts) != eOk) return;
    const OdGeMatrix3d m = modelToWorld();
    for (const OdRxObjectPtr& part : parts) {
        OdDgElementPtr e = OdDgElement::cast(part.get());
        if (!e) continue;
        // A new part is placed where it is: an element whose copy was refused would, drawn
        // again, explode into itself once more.
        if (e->impl() && !e->impl()->isDatabaseResident() && e->impl()->isWriteEnabled()) {
            // With an identity matrix transformBy is not called at all, so even a part that
            // refuses transforms is kept as it is.
            OdResult placed = eOk;
            if (!isIdentity(m)) try {
                    placed = e->transformBy(m);
                } catch (const OdError& error) {
                    placed = error.code();
                }
            if (placed == eOk) {
                addElementAsIs(e);
                continue;
            }
        }
        // Reached by parts that are database resident, not open for writing or unwilling to be
        // transformed. They go through the same steps one level deeper, so the depth limit ends
        // any endless chain.
        drawNested(e.get(), explodeOnlyBeforeTransform);
    }
}

// Stores a newly built element with the current traits. A null element is ignored, which lets
// callers pass on the empty result of makeShape unchecked.
void OdGiDrawDgnElementForExplode::addElement(OdDgElementPtr element, bool applyTransform) {
    if (!element) return;
    if (applyTransform) {
        const OdGeMatrix3d m = modelToWorld();
        if (!isIdentity(m)) {
            OdResult rc;
            try {
                rc = element->transformBy(m);
            } catch (const OdError& e) {
                rc = e.code();
            }
            // An element that cannot be changed in place may still give a transformed copy; if
            // that fails as well, the element is left out rather than stored in the wrong
            // position.
            if (rc != eOk) {
                OdDgElementPtr copy;
                try {
                    rc = element->getTransformedCopy(m, copy);
                } catch (const OdError& e) {
                    rc = e.code();
                }
                if (rc != eOk || !copy) return;
                element = copy;
            }
        }
    }
    // Traits come after the transform because the element may have been replaced by its copy, and
    // the linkages must end up on the one that is stored.
    applyTraits(element.get());
    results_.push_back(element);
}

// For elements that already have their final position and symbology, as the copies and parts from
// drawNested do.
void OdGiDrawDgnElementForExplode::addElementAsIs(OdDgElementPtr element) {
    if (element) results_.push_back(element);
}

// Runs one complete explode and appends to out, leaving what the caller already had there. It
// succeeds only if at least one element was added; a drawing that yields nothing returns
// eCannotExplodeEntity.
OdResult OdGiDrawDgnElementForExplode::explode(const OdDgElement* element, OdRxObjectPtrArray& out) {
    if (!element) return eCannotExplodeEntity;
    if (tExplodeDepth >= kMaxNestedDepth) {
        warnDepth();
        return eCannotExplodeEntity;
    }
    struct Depth {
        Depth() { ++tExplodeDepth; }
        ~Depth() { --tExplodeDepth; }
    } depth;
    const int before = out.size();
    results_.clear();
    // A drawing that ends midway leaves no override of its own on the element.
    OdDgElementImpl* impl = element->impl();
    // The depth of overrides before drawing is remembered so that a failure removes only those
    // added since, not ones that were already in force.
    const std::size_t overrides = impl ? impl->drawOverrideDepth() : 0;
    try {
        // Reset first, because the object may have been used before. The top element's flag then
        // decides for the whole run whether the builders make 2D or 3D elements.
        threeD_ = false;
        if (dynamic_cast<const OdDgGraphicsElement*>(element))
            if (const auto* impl = dynamic_cast<const CDGElementGeneral*>(element->impl()))
                threeD_ = impl->get3dFlag() == 1;
        // Must precede the drawing: traits, colour indexes and font numbers are all looked up
        // through this database.
        setDatabase(element->database());
        draw(element);
        for (const OdDgElementPtr& e : results_) out.append(OdRxObjectPtr(e.get()));
    } catch (...) {
        // Nothing of a failed explode reaches the caller.
        if (impl) impl->restoreDrawOverrides(overrides);
        // Cuts the array back to its earlier length. If it held 3 items and 2 were appended before
        // the exception, the caller gets the same 3 back.
        out.resize(before);
        results_.clear();
        setDatabase(nullptr);
        return eCannotExplodeEntity;
    }
    results_.clear();
    setDatabase(nullptr);
    return out.size() > before ? eOk : eCannotExplodeEntity;
}

// Translates a drawing colour into a design colour index. By-layer becomes by-level and by-block
// becomes by-cell; a true colour is matched through the database's colours, and without a database
// the colour's own index is used.
OdUInt32 OdGiDrawDgnElementForExplode::colorIndexFor(const OdCmEntityColor& color) const {
    switch (color.colorMethod()) {
        case OdCmEntityColor::kByLayer: return dgn::symbology::kColorByLevel;
        case OdCmEntityColor::kByBlock: return dgn::symbology::kColorByCell;
        case OdCmEntityColor::kByColor:
            if (OdDgDatabase* db = getDatabase()) return dgn::getColorIndexForRGB(db, dgn::wordOfEntityColor(color));
            return color.colorIndex();
        default: return color.colorIndex();
    }
}

// Carries the current drawing traits over to a new element: level, colour, weight, line style, and
// the linkages its type can hold. Elements that are not graphics, or have another kind of
// implementation, are left untouched.
void OdGiDrawDgnElementForExplode::applyTraits(OdDgElement* element) const {
    auto* graphics = dynamic_cast<OdDgGraphicsElement*>(element);
    CDGElementGeneral* impl = generalOf(element);
    if (!graphics || !impl) return;
    const cadkit::record::TraitValues& t = traits();
    OdDgDatabase* db = getDatabase();
    // A new element knows its database (not resident in it), as the other explodes give it.
    if (db && !impl->isDatabaseResident() && !impl->database()) impl->setDatabase(db);

    // With no layer, or an id that does not open as a level record, the element keeps the level it
    // was created with.
    if (t.layer) {
        OdDgLevelTableRecordPtr level =
            OdDgLevelTableRecord::cast(OdDgElementId(t.layer).openElement(OdDg::kForRead).get());
        if (level) impl->setLevelField(level->getLevelEntryId());
    }
    impl->setColorIndex(colorIndexFor(t.trueColor));
    impl->setLineWeight(static_cast<OdInt32>(t.lineWeight));

    // Style 0 remains when the traits name no line type or its record cannot be opened.
    OdInt32 style = 0;
    if (t.lineType) {
        // A record of another class throws; during an explode the exception is caught in explode,
        // so the whole explode fails and returns nothing.
        OdDgElementPtr record = OdDgElementId(t.lineType).openElement(OdDg::kForRead);
        if (record && !record->isKindOf(OdDgLineStyleTableRecord::desc()))
            throw OdError(eNotThatKindOfClass, OdString(u"the traits' line type is no line style record"));
        if (record) style = static_cast<OdInt32>(static_cast<OdDgTableRecordImpl*>(record->impl())->getEntryId());
    }
    impl->setLineStyle(style);

    const OdUInt32 type = element->getElementType();
    // The scale is stored only for styles above 7 and only when it differs from 1. Style 12 at
    // scale 2.0 gets the linkage, while style 5 at 2.0 and style 12 at 1.0 do not.
    if (style > 7 && std::fabs(t.lineTypeScale - 1.0) > 1e-10 &&
        (type == kLineType || type == kLineStringType || type == kArcType || type == kShapeType)) {
        OdDgLineStyleModificationLinkagePtr scale = OdDgLineStyleModificationLinkage::createObject();
        scale->setFactorBit0(t.lineTypeScale);
        element->addLinkage(dgn::linkageids::kLineStyleMod, scale.get());
    }
    if ((type == kShapeType || type == kMeshType) && t.material && db) {
        OdDgElementPtr record = OdDgElementId(t.material).openElement(OdDg::kForRead);
        if (record && !record->isKindOf(OdDgMaterialTableRecord::desc()))
            throw OdError(eNotThatKindOfClass, OdString(u"the traits' material is no material record"));
        OdDgMaterialTablePtr table = db->getMaterialTable(OdDg::kForRead);
        // Materials of another table would need the material linkage by name, whose family
        // keeps no fields yet: they are left out.
        if (record && table && record->ownerId() == table->elementId()) {
            OdDgInternalMaterialLinkagePtr material = OdDgInternalMaterialLinkage::createObject();
            material->setMaterialId(static_cast<OdUInt64>(record->elementId().getHandle()));
            element->addLinkage(dgn::linkageids::kFill, material.get());
        }
    }
    // The other half of the choice in addArc, which builds a filled whole curve as an ellipse so
    // that it passes this type test.
    if ((type == kShapeType || type == kEllipseType) && (t.drawFlags & OdGiSubEntityTraits::kDrawSecondaryFill)) {
        OdDgFillColorLinkagePtr fill = OdDgFillColorLinkage::createObject();
        fill->setFillColor(colorIndexFor(t.secondaryTrueColor));
        element->addLinkage(dgn::linkageids::kFill, fill.get());
    }
}

// ---- element builders ----

OdDgElementPtr OdGiDrawDgnElementForExplode::makeLine(const OdGePoint3d& from, const OdGePoint3d& to) const {
    // A 2D line drops z and has no thickness; in 3D the thickness is set only when it is more than
    // rounding noise.
    if (threeD_) {
        OdDgLine3dPtr line = OdDgLine3d::createObject();
        line->setStartPoint(from);
        line->setEndPoint(to);
        if (std::fabs(traits().thickness) > 1e-10) line->setThickness(traits().thickness);
        return line;
    }
    OdDgLine2dPtr line = OdDgLine2d::createObject();
    line->setStartPoint(OdGePoint2d(from.x, from.y));
    line->setEndPoint(OdGePoint2d(to.x, to.y));
    return line;
}

OdDgElementPtr OdGiDrawDgnElementForExplode::makeLineString(OdInt32 n, const OdGePoint3d* points) const {
    if (threeD_) {
        OdDgLineString3dPtr string = OdDgLineString3d::createObject();
        for (OdInt32 i = 0; i < n; ++i) string->addVertex(points[i]);
        if (std::fabs(traits().thickness) > 1e-10) string->setThickness(traits().thickness);
        return string;
    }
    OdDgLineString2dPtr string = OdDgLineString2d::createObject();
    for (OdInt32 i = 0; i < n; ++i) string->addVertex(OdGePoint2d(points[i].x, points[i].y));
    return string;
}

OdDgElementPtr OdGiDrawDgnElementForExplode::makeShape(OdInt32 n, const OdGePoint3d* points) const {
    // Fewer than three points enclose no area, so the result is a null pointer, which addElement
    // ignores.
    if (n < 3 || !points) return OdDgElementPtr();
    if (threeD_) {
        OdDgShape3dPtr shape = OdDgShape3d::createObject();
        for (OdInt32 i = 0; i < n; ++i) shape->addVertex(points[i]);
        return shape;
    }
    OdDgShape2dPtr shape = OdDgShape2d::createObject();
    for (OdInt32 i = 0; i < n; ++i) shape->addVertex(OdGePoint2d(points[i].x, points[i].y));
    return shape;
}

void OdGiDrawDgnElementForExplode::addPolyline(OdInt32 n, const OdGePoint3d* points, bool applyTransform) {
    // A single point makes no element. Two points become a line and three or more a line string.
    if (n < 2 || !points) return;
    addElement(n == 2 ? makeLine(points[0], points[1]) : makeLineString(n, points), applyTransform);
}

// Shared end of the circle, arc and ellipse methods. The axis vectors carry both direction and
// radius in their lengths, and the angles are measured from the major axis towards the minor one.
void OdGiDrawDgnElementForExplode::addArc(const OdGePoint3d& center, const OdGeVector3d& major,
                                          const OdGeVector3d& minor, double start, double sweep) {
    const double primary = major.length(), secondary = minor.length();
    // A circle of no size is a point: a line of no length, as designs hold points.
    if (!(primary > 1e-12) || !(secondary > 1e-12)) {
        // Both axes must vanish for a point: a circle of radius 0 becomes a line from the centre
        // to itself. If only one vanishes, nothing is added. The negated comparisons also catch
        // lengths that are not numbers.
        if (!(primary > 1e-12) && !(secondary > 1e-12)) addElement(makeLine(center, center), false);
        return;
    }
    // The lengths are known to be above zero here, so the divisions are defined.
    const OdGeVector3d x = major / primary, y = minor / secondary;
    // A whole curve drawn filled is an ellipse, the element that holds a fill; an arc holds none.
    if (std::fabs(sweep) >= 2 * M_PI - 1e-10 && (traits().drawFlags & OdGiSubEntityTraits::kDrawSecondaryFill)) {
        // A whole ellipse has no start or end, so start and sweep are not passed on.
        if (threeD_) {
            OdDgEllipse3dPtr ellipse = OdDgEllipse3d::createObject();
            ellipse->setOrigin(center);
            ellipse->setPrimaryAxis(primary);
            ellipse->setSecondaryAxis(secondary);
            ellipse->setRotation(rotationOf(x, y));
            addElement(ellipse, false);
            return;
        }
        OdDgEllipse2dPtr ellipse = OdDgEllipse2d::createObject();
        ellipse->setOrigin(OdGePoint2d(center.x, center.y));
        // In 2D the direction of the primary axis in the xy plane is the only rotation there is.
        ellipse->setRotationAngle(std::atan2(x.y, x.x));
        ellipse->setPrimaryAxis(primary);
        ellipse->setSecondaryAxis(secondary);
        addElement(ellipse, false);
        return;
    }
    if (threeD_) {
        OdDgArc3dPtr arc = OdDgArc3d::createObject();
        arc->setOrigin(center);
        arc->setPrimaryAxis(primary);
        arc->setSecondaryAxis(secondary);
        arc->setRotation(rotationOf(x, y));
        arc->setStartAngle(start);
        arc->setSweepAngle(sweep);
        if (std::fabs(traits().thickness) > 1e-10) arc->setThickness(traits().thickness);
        addElement(arc, false);
        return;
    }
    OdDgArc2dPtr arc = OdDgArc2d::createObject();
    arc->setOrigin(OdGePoint2d(center.x, center.y));
    arc->setRotationAngle(std::atan2(x.y, x.x));
    arc->setPrimaryAxis(primary);
    // An arc seen from below runs the other way round: its secondary axis points backwards.
    arc->setSecondaryAxis(x.x * y.y - x.y * y.x < 0 ? -secondary : secondary);
    // The angles stay as given, since the sign of the secondary axis already carries the reversal.
    // For x = (1,0) and y = (0,-1) the cross product is -1, the secondary axis is negated, and a
    // positive sweep runs clockwise.
    arc->setStartAngle(start);
    arc->setSweepAngle(sweep);
    addElement(arc, false);
}

// ---- the conveyor ----

void OdGiDrawDgnElementForExplode::polyline(OdInt32 n, const OdGePoint3d* points, const OdGeVector3d*, OdInt32) {
    addPolyline(n, points, false);
}

void OdGiDrawDgnElementForExplode::polygon(OdInt32 n, const OdGePoint3d* points, const OdGeVector3d*) {
    // Points are stored as received: false keeps addElement from applying the model transform. The
    // other conveyor methods do the same.
    addElement(makeShape(n, points), false);
}

void OdGiDrawDgnElementForExplode::polylineOut(OdInt32 n, const OdGePoint3d* points) { addPolyline(n, points, false); }

void OdGiDrawDgnElementForExplode::polygonOut(OdInt32 n, const OdGePoint3d* points, const OdGeVector3d*) {
    addElement(makeShape(n, points), false);
}

void OdGiDrawDgnElementForExplode::circle(const OdGePoint3d& center, double radius, const OdGeVector3d& normal,
                                          const OdGeVector3d* extrusion) {
    // An extruded circle is a surface, not a curve, so the simplifier breaks it down into simpler
    // primitives.
    if (extrusion) {
        OdGiGeometrySimplifier::circle(center, radius, normal, extrusion);
        return;
    }
    // A zero normal cannot be normalized, so the z axis stands in for it.
    OdGeVector3d n = normal.isZeroLength() ? OdGeVector3d::kZAxis : normal.normal();
    // Any direction in the plane will do as the first axis, because a full sweep covers the circle
    // wherever it begins.
    const OdGeVector3d x = n.perpVector().normal();
    const OdGeVector3d y = n.crossProduct(x);
    addArc(center, x * radius, y * radius, 0.0, 2 * M_PI);
}

void OdGiDrawDgnElementForExplode::circle3p(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3,
                                            const OdGeVector3d* extrusion) {
    OdGeCircArc3d arc;
    arc.set(p1, p2, p3);
    circle(arc.center(), arc.radius(), arc.normal(), extrusion);
}

void OdGiDrawDgnElementForExplode::circularArc(const OdGePoint3d& center, double radius, const OdGeVector3d& normal,
                                               const OdGeVector3d& startVector, double sweepAngle, OdGiArcType arcType,
                                               const OdGeVector3d* extrusion) {
    if (extrusion) {
        OdGiGeometrySimplifier::circularArc(center, radius, normal, startVector, sweepAngle, arcType, extrusion);
        return;
    }
    // The arc's own axes: the first along the start vector, so the arc starts at angle 0.
    const OdGeVector3d n = normal.isZeroLength() ? OdGeVector3d::kZAxis : normal.normal();
    // Removes the part of the start vector that lies along the normal. With n = (0,0,1) and a
    // start of (3,0,4) the dot product is 4, which leaves (3,0,0) and, normalized, (1,0,0).
    OdGeVector3d x = startVector - n * startVector.dotProduct(n);
    // A zero start vector, or one parallel to the normal, gives no direction in the plane, so some
    // perpendicular is used.
    if (x.isZeroLength()) x = n.perpVector();
    x.normalize();
    // Normal cross x makes a positive sweep run counterclockwise as seen from the tip of the
    // normal.
    const OdGeVector3d y = n.crossProduct(x);
    addArc(center, x * radius, y * radius, 0.0, sweepAngle);
}

void OdGiDrawDgnElementForExplode::circularArc3p(const OdGePoint3d& p1, const OdGePoint3d& p2, const OdGePoint3d& p3,
                                                 OdGiArcType arcType, const OdGeVector3d* extrusion) {
    OdGeCircArc3d arc;
    arc.set(p1, p2, p3);
    // Turns the reference vector by the start angle within the arc's plane. With a reference along
    // x, a normal along z and a start angle of 90 degrees, the result points along y. circularArc
    // counts from this vector, so only the sweep is passed.
    const OdGeVector3d start =
        arc.refVec() * std::cos(arc.startAng()) + arc.normal().crossProduct(arc.refVec()) * std::sin(arc.startAng());
    circularArc(arc.center(), arc.radius(), arc.normal(), start, arc.endAng() - arc.startAng(), arcType, extrusion);
}

void OdGiDrawDgnElementForExplode::ellipArc(const OdGeEllipArc3d& arc, const OdGePoint3d* endPointOverrides,
                                            OdGiArcType arcType, const OdGeVector3d* extrusion) {
    if (extrusion) {
        OdGiGeometrySimplifier::ellipArc(arc, endPointOverrides, arcType, extrusion);
        return;
    }
    // The unit axes are scaled by their radii because addArc reads the radii back from the vector
    // lengths.
    addArc(arc.center(), arc.majorAxis() * arc.majorRadius(), arc.minorAxis() * arc.minorRadius(), arc.startAng(),
           arc.endAng() - arc.startAng());
}

// Builds one text element from a string and the matrix that places it. Size and direction are
// separated: the lengths of the matrix axes go into height and width, and the unit axes give the
// rotation.
void OdGiDrawDgnElementForExplode::textOut(const OdGeMatrix3d& toWorld, const OdGiTextStyle& style, const OdChar* text,
                                           OdInt32 length, bool raw) {
    if (!text) return;
    // A negative length means the text ends at its terminating null.
    OdString string = length < 0 ? OdString(text) : OdString(text, length);
    string.trimRight(u' ');
    // Trailing spaces are gone by now, so a string of spaces alone makes no element.
    if (string.isEmpty()) return;
    OdGePoint3d origin;
    OdGeVector3d x, y, z;
    toWorld.getCoordSystem(origin, x, y, z);
    const double sx = x.length(), sy = y.length();
    // A collapsed axis would make the division below fail, and such text could not be seen anyway.
    if (!(sx > 0) || !(sy > 0)) return;
    x = x / sx;
    y = y / sy;
    // For text size 2, x scale 0.5 and both axes 3 long, the height is 6 and the width 3.
    const double height = style.textSize() * sy, width = style.textSize() * style.xScale() * sx;
    const bool backward = (style.flags() & OdGiTextStyle::kBackward) != 0;
    const bool upsideDown = (style.flags() & OdGiTextStyle::kUpsideDown) != 0;
    // The drawing turns a backward or upside-down text's slant round; the stored angle undoes it.
    const double slant = backward != upsideDown ? -style.obliquingAngle() : style.obliquingAngle();
    OdDgDatabase* db = getDatabase();
    // Generic over the pointer type, so 2D and 3D texts share these settings; origin, rotation and
    // string are set by each branch.
    auto fill = [&](auto& t) {
        t->setHeightMultiplier(height);
        t->setLengthMultiplier(width);
        if (std::fabs(slant) > 1e-10) {
            t->setSlant(true);
            t->setSlantAngle(slant);
        }
        t->setBackwardsFlag(backward);
        t->setUpsideDownFlag(upsideDown);
        t->setFontEntryId(fontEntryFor(db, style, threeD_));
    };
    if (threeD_) {
        OdDgText3dPtr t = OdDgText3d::createObject();
        t->setOrigin(origin);
        // A text's quaternion is of the column-vector matrix, the transpose of the geometry's.
        const OdGeVector3d axes[3] = {x, y, x.crossProduct(y)};
        t->setRotation(dgn::quaternionOfAxes(axes));
        fill(t);
        t->setText(string);
        if (std::fabs(traits().thickness) > 1e-10) t->setThickness(traits().thickness);
        addElement(t, false);
        return;
    }
    OdDgText2dPtr t = OdDgText2d::createObject();
    t->setOrigin(OdGePoint2d(origin.x, origin.y));
    t->setRotation(std::atan2(x.y, x.x));
    fill(t);
    t->setText(raw ? doublePercents(string) : string);
    addElement(t, false);
}
