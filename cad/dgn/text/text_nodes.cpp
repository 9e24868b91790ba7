/*
 * Reads, writes, scales, transforms, measures, copies and converts text nodes of both dimensions
 * over one implementation, ETextNodeBase, whose threeD_ flag picks the placement fields in use.
 * The two public classes get most of their members from the same macros, which reach the fields
 * through nodeImpl() and writable(). Text properties travel in the element's linkages, apart from
 * the fixed fields that readData and writeData handle. Copying and converting both write the
 * source's record through a filer, read it into a new element and then add the components one by
 * one. Extents start from an inverted box that grows by the marker and the component texts.
 */
#include "text/text_nodes.h"

#include <algorithm>
#include <cmath>

#include "../elements/element_record.h"
#include "../elements/xattributes.h"
#include "../views/view.h"
#include "text/text_property_members.h"

namespace dgn {

void scaleTextParameters(TextPropertyBlock& block, double factor) { block.scale(factor); }

void scaleTextParametersXY(TextPropertyBlock& block, double a, double b) { block.scaleXY(a, b); }

TextNodeAxes textNodeAxes(const ETextNodeBase& t) {
    TextNodeAxes a;
    if (t.threeD()) {
        const OdGeMatrix3d r = quaternionMatrix(t.quaternion);
        // The axes are the images of the unit vectors, so they stay unit length and perpendicular
        // as long as the quaternion matrix is a pure rotation.
        a.x = r * OdGeVector3d(1, 0, 0);
        a.y = r * OdGeVector3d(0, 1, 0);
        a.n = r * OdGeVector3d(0, 0, 1);
    } else {
        a.x = OdGeVector3d(std::cos(t.rotation), std::sin(t.rotation), 0);
        // This is x turned a quarter turn counter-clockwise: a rotation of π/2 gives x = (0, 1, 0)
        // and y = (-1, 0, 0).
        a.y = OdGeVector3d(-a.x.y, a.x.x, 0);
        a.n = OdGeVector3d(0, 0, 1);
    }
    return a;
}

}  // namespace dgn

namespace {

OdUInt64 bytesLeft(const OdDgFiler* filer) {
    // The comparison comes first because the difference is unsigned: a position past the end would
    // otherwise wrap to a huge count and pass the size check in readData.
    return filer->length() > filer->tell() ? filer->length() - filer->tell() : 0;
}

}  // namespace

ETextNodeBase::ETextNodeBase(bool threeD) : threeD_(threeD) {
    recordType = 7;
    header_.type = 7;
    header_.createDisplayData();
    set3d(threeD);
}

// The order of the reads is the record layout, so writeData has to put out the same fields in the
// same order and widths. What follows the known fields goes into tail_ and is written back behind
// them unchanged.
OdResult ETextNodeBase::readData(OdDgFiler* filer) {
    tail_.clear();
    numberUnstored = false;
    // This is decided before the first field is read, so that no read starts on a record that
    // cannot hold them all. writeData looks at the same flag and then puts out the kept bytes
    // alone.
    short_ = bytesLeft(filer) < dataSize();
    if (short_) {
        // Data cut short keeps its bytes as read; the fields stay at their defaults.
        tail_ = dgn::readRestOfWindow(filer);
        return eOk;
    }
    textNodeNumber = static_cast<OdUInt32>(filer->readInt32());
    // Remembers that the file itself held 0, so that writeData can store 0 again whatever number
    // the node carries in memory. A zero that comes through another kind of filer is not marked.
    numberUnstored = textNodeNumber == 0 && filer->filerType() == OdDgFiler::kFileFiler;
    fontNumber = static_cast<OdUInt32>(filer->readInt32());
    lineLength = static_cast<OdUInt16>(filer->readInt16());
    justification = static_cast<OdUInt16>(filer->readInt16());
    lineSpacing = filer->readDouble();
    lengthMultiplier = filer->readDouble();
    heightMultiplier = filer->readDouble();
    if (threeD_) {
        quaternion = filer->readQuaternion();
        origin = filer->readPoint3d();
    } else {
        rotation = filer->readDouble();
        const OdGePoint2d p = filer->readPoint2d();
        // Both dimensions share one 3D origin field; a 2D node keeps its z at 0.
        origin = OdGePoint3d(p.x, p.y, 0.0);
    }
    tail_ = dgn::readRestOfWindow(filer);
    return eOk;
}

void ETextNodeBase::writeData(OdDgFiler* filer) const {
    if (short_) {
        filer->writeBytes(tail_.getPtr(), static_cast<OdUInt32>(tail_.size()));
        return;
    }
    // Only a file gets the 0 back. A copy or conversion filer receives the number held in memory,
    // so a copied node keeps it.
    const bool unstored = numberUnstored && filer->filerType() == OdDgFiler::kFileFiler;
    filer->writeInt32(unstored ? 0 : static_cast<OdInt32>(textNodeNumber));
    filer->writeInt32(static_cast<OdInt32>(fontNumber));
    filer->writeInt16(static_cast<OdInt16>(lineLength));
    filer->writeInt16(static_cast<OdInt16>(justification));
    filer->writeDouble(lineSpacing);
    filer->writeDouble(lengthMultiplier);
    filer->writeDouble(heightMultiplier);
    dgn::writeTextPlacement(filer, *this, threeD_);
    if (tail_.size()) filer->writeBytes(tail_.getPtr(), static_cast<OdUInt32>(tail_.size()));
}

OdResult ETextNodeBase::readLinkageData(OdDgFiler* filer) {
    // The base class reads first, because the text attributes are then parsed out of the linkage
    // map.
    const OdResult r = CDGComplexGeneral::readLinkageData(filer);
    if (r != eOk) return r;
    // A linkage too short to parse stays as read; the properties start from their defaults.
    attributesUnread_ = dgn::readTextAttributeLinkage(linkageMap(), textAttributes, properties);
    // Properties just read count as unchanged. The flag goes to writeTextAttributeLinkage together
    // with attributesUnread_, so a new setter that changes properties must see that it gets set,
    // as setFont does.
    propertiesChanged = false;
    return eOk;
}

void ETextNodeBase::writeLinkageData(OdDgFiler* filer) {
    // The attributes go into the linkage map before the base class writes the linkages; in the
    // opposite order a changed property would miss the record.
    dgn::writeTextAttributeLinkage(linkageMap(), textAttributes, properties, attributesUnread_, propertiesChanged);
    CDGComplexGeneral::writeLinkageData(filer);
}

OdResult ETextNodeBase::setLineSpacing(double spacing) {
    // Written as a negated comparison so that NaN is refused too, since every comparison with NaN
    // is false. Zero is accepted here, unlike in the two multiplier setters.
    if (!(spacing >= 0.0)) return eInvalidInput;
    lineSpacing = spacing;
    return eOk;
}

OdResult ETextNodeBase::setLengthMultiplier(double length) {
    if (!(length > 0.0)) return eInvalidInput;
    // The argument is a length in drawing terms while the field holds multiples of 0.006: a length
    // of 0.6 is stored as 100. Code that touches the field directly, as scaleBy and transformBy
    // do, works on the stored multiple.
    lengthMultiplier = length / 0.006;
    return eOk;
}

OdResult ETextNodeBase::setHeightMultiplier(double height) {
    if (!(height > 0.0)) return eInvalidInput;
    heightMultiplier = height / 0.006;
    return eOk;
}

OdResult ETextNodeBase::scaleBy(double s) {
    origin = OdGePoint3d(origin.x * s, origin.y * s, origin.z * s);
    // A stored multiple is proportional to the size, so it takes the factor as it is. Going
    // through setLengthMultiplier would divide by 0.006 a second time.
    lengthMultiplier *= s;
    heightMultiplier *= s;
    // The spacing follows the scale only while it is a length; otherwise the stored value does not
    // depend on the size of the drawing and stays.
    if (lineSpacingIsLength()) lineSpacing *= s;
    dgn::scaleTextParameters(properties, s);
    return CDGComplexGeneral::scaleBy(s);
}

OdResult ETextNodeBase::transformBy(const OdGeMatrix3d& m) {
    if (!threeD_) {
        // The x, y part of the matrix, its translation included.
        OdGeMatrix3d flat;
        // Column 2 and row 2 are left out, so neither a z component nor a tilt in the matrix can
        // move a 2D node out of its plane.
        for (int r : {0, 1})
            for (int c : {0, 1, 3}) flat[r][c] = m[r][c];
        origin = flat * OdGePoint3d(origin.x, origin.y, 0.0);
        // The first two columns are the images of the x and y axes, and the longer one gives a
        // single factor for both multipliers. A pure rotation gives 1; a matrix that stretches x
        // by 2 and y by 3 gives 3, so the text keeps its proportions.
        const double e = std::max(std::hypot(flat[0][0], flat[1][0]), std::hypot(flat[0][1], flat[1][1]));
        lengthMultiplier *= e;
        heightMultiplier *= e;
        if (lineSpacingIsLength()) lineSpacing *= e;
        textAttributes.scaleLengths(e);
        dgn::scaleTextParameters(properties, e);
        OdGeVector3d d = flat * OdGeVector3d(std::cos(rotation), std::sin(rotation), 0.0);
        // A matrix that squeezes the text direction to nothing leaves no angle to compute, so the
        // old rotation stays.
        if (d.length() > 1e-10) {
            d *= 1.0 / d.length();
            // Rounding can leave d.x a hair above 1 or below -1, where acos would return NaN.
            const double a = std::acos(std::clamp(d.x, -1.0, 1.0));
            // acos covers only 0 to π, so the sign of d.y picks the half turn: a direction of (0,
            // -1) has acos π/2 and gives -π/2.
            rotation = d.y < 0 ? -a : a;
        }
        return CDGComplexGeneral::transformBy(m);
    }
    origin = m * origin;
    const OdGeMatrix3d r = dgn::quaternionMatrix(quaternion);
    OdGeVector3d axes[3] = {r * OdGeVector3d(1, 0, 0), r * OdGeVector3d(0, 1, 0), r * OdGeVector3d(0, 0, 1)};
    for (OdGeVector3d& a : axes) a = m * a;
    // Measured before the axes are normalized, as these lengths are the stretch along the node's
    // own axes, not the world's. h belongs to the x axis and scales the length multiplier; l
    // belongs to the y axis and scales the height and the line spacing. A node turned 90° about z
    // under a matrix that doubles world x gets h = 1 and l = 2.
    const double h = axes[0].length(), l = axes[1].length();
    for (OdGeVector3d& a : axes)
        if (a.length() > 1e-10) a *= 1.0 / a.length();
    quaternion = dgn::quaternionOfAxes(axes);
    lengthMultiplier *= h;
    heightMultiplier *= l;
    if (lineSpacingIsLength()) lineSpacing *= l;
    textAttributes.scaleLengthsXY(h, l);
    dgn::scaleTextParametersXY(properties, h, l);
    return CDGComplexGeneral::transformBy(m);
}

// ---- public classes ----

namespace {

TextPropertyBlock& writable(const OdDgElement* element) {
    return dgn::text::writableProperties<ETextNodeBase>(element);
}

void setFont(const OdDgElement* element, OdUInt32 number) {
    // Comes before the refusal test, so the element must be open for write even when the font is
    // then refused. A refused number leaves the font, its override and the changed flag as they
    // were.
    OdDgElement::checkWriteAndRecord(element);
    if (dgn::text::fontRefused(element, number)) return;
    auto* n = static_cast<ETextNodeBase*>(element->impl());
    n->fontNumber = number;
    // The font number is a field of the node, not of the property block, so the override and the
    // changed flag are set here by hand for the linkage to be written with them.
    n->properties.setOverride(dgn::kOverride_FontOverride, true);
    n->propertiesChanged = true;
}

// The text copy of a component in the other dimension: texts through their own conversion,
// nested nodes through theirs, every other element as a copy of its record.
OdDgElementPtr convertedComponent(const OdDgElement* c, bool threeD) {
    if (auto* t = OdDgText2d::queryPtr(c).get(); t && threeD) return OdDgElementPtr(t->convertTo3d().get());
    if (auto* t = OdDgText3d::queryPtr(c).get(); t && !threeD) return OdDgElementPtr(t->convertTo2d().get());
    // A text that already has the wanted dimension also ends up here and is copied without
    // conversion.
    OdDgElementPtr copy = OdDgElement::cast(c->isA()->create().get());
    copy->impl()->setDatabase(c->impl()->database());
    const OdBinaryData record = dgn::writeElementRecord(c, OdDgFiler::kCopyFiler);
    dgn::readElementRecord(copy.get(), record.getPtr(), record.size(), OdDgFiler::kFileFiler);
    // The record carries the source's id. Clearing it keeps two elements from claiming the same
    // one.
    static_cast<CDGElementGeneral*>(copy->impl())->header().elementId = 0;
    return copy;
}

// The node's record and copies of its components into `target`, a new node of the same class.
void copyNode(const OdRxObject* source, OdDgElement* target) {
    const auto* from = dynamic_cast<const OdDgElement*>(source);
    // The classes must match exactly, since the record is read into the target and both
    // implementations are cast without a further check. A 2D node is therefore not copied into a
    // 3D one; convertTo3d and convertTo2d are for that.
    if (!from || !source->isA() || source->isA() != target->isA()) throw OdError(eNotThatKindOfClass);
    const auto* node = static_cast<const ETextNodeBase*>(from->impl());
    target->impl()->setDatabase(from->impl()->database());
    const OdBinaryData record = dgn::writeElementRecord(from, OdDgFiler::kCopyFiler);
    dgn::readElementRecord(target, record.getPtr(), record.size(), OdDgFiler::kFileFiler);
    auto* to = static_cast<ETextNodeBase*>(target->impl());
    to->header().elementId = 0;
    for (OdDgElementIteratorPtr it = node->newComponentIterator(); !it->isDone(); it->advance())
        if (const OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead)) {
            OdDgElementPtr copy = OdDgElement::cast(c->isA()->create().get());
            copy->impl()->setDatabase(c->impl()->database());
            const OdBinaryData bytes = dgn::writeElementRecord(c.get(), OdDgFiler::kCopyFiler);
            dgn::readElementRecord(copy.get(), bytes.getPtr(), bytes.size(), OdDgFiler::kFileFiler);
            static_cast<CDGElementGeneral*>(copy->impl())->header().elementId = 0;
            to->addComponent(copy.get());
        }
}

// The source node's record through the converting filer into the new node, its X-attributes
// shared, then each component converted and added in order.
void convertNode(const OdDgElement* source, OdDgElement* target, int filerType, bool threeD) {
    target->impl()->setDatabase(source->impl()->database());
    // The filer type makes the source write itself in the layout of the other dimension, so the
    // target can read the result like an ordinary file record. Values the source needs for this,
    // such as convertedRotation or convertedAngle, must be set before this call.
    const OdBinaryData record = dgn::writeElementRecord(source, filerType);
    dgn::readElementRecord(target, record.getPtr(), record.size(), OdDgFiler::kFileFiler);
    auto* out = static_cast<ETextNodeBase*>(target->impl());
    out->header().elementId = 0;
    OdDgXAttributePtrArray list;
    static_cast<const ETextNodeBase*>(source->impl())->getXAttributes(list);
    for (const OdDgXAttributePtr& x : list) out->addXAttribute(x->getHandlerId(), x.get());
    const auto* from = static_cast<const ETextNodeBase*>(source->impl());
    for (OdDgElementIteratorPtr it = from->newComponentIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        // A component that does not open is dropped; the others keep their order.
        if (!c) continue;
        out->addComponent(convertedComponent(c.get(), threeD).get());
    }
}

OdGeExtents3d emptyExtents() {
    OdGeExtents3d e;
    // The minimum lies above the maximum, which valid() reports as empty until addPoint replaces
    // the box with its first point.
    e.set(OdGePoint3d(1e20, 1e20, 1e20), OdGePoint3d(-1e20, -1e20, -1e20));
    return e;
}

bool valid(const OdGeExtents3d& e) {
    const OdGePoint3d lo = e.minPoint(), hi = e.maxPoint();
    // Equal corners pass, so a box around a single point or a flat 2D box counts as valid.
    return hi.x >= lo.x && hi.y >= lo.y && hi.z >= lo.z;
}

void addPoint(OdGeExtents3d& e, const OdGePoint3d& p) {
    if (!valid(e)) {
        e.set(p, p);
        return;
    }
    e.addPoint(p);
}

void addBox(OdGeExtents3d& e, const OdGeExtents3d& box) {
    // Without this check the corners of an empty box, at 1e20 and -1e20, would stretch the result
    // across all space.
    if (!valid(box)) return;
    addPoint(e, box.minPoint());
    addPoint(e, box.maxPoint());
}

// Whether the view shows text nodes: without a view, or when nothing opens under the id, yes; an
// element of another kind throws 63.
bool showsNodes(const OdDgElementId& viewId) {
    if (viewId.isNull()) return true;
    const OdDgViewPtr view = dgn::openView(viewId);
    return !view || view->getTextNodesFlag();
}

// The components that are texts of the node's dimension, their extents added (in the view when
// one is given).
void addComponentExtents(const ETextNodeBase& t, const OdDgElementId* viewId, OdGeExtents3d& out) {
    for (OdDgElementIteratorPtr it = t.newComponentIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        OdGeExtents3d box;
        // Stays an error for a component that is not a text of the node's dimension, so its unset
        // box is not added.
        OdResult r = eInvalidExtents;
        if (t.threeD()) {
            if (const OdDgText3dPtr text = OdDgText3d::queryPtr(c.get()))
                r = viewId ? text->computeViewExtents(*viewId, box) : text->computeExtents(box);
        } else if (const OdDgText2dPtr text = OdDgText2d::queryPtr(c.get())) {
            r = viewId ? text->computeViewExtents(*viewId, box) : text->computeExtents(box);
        }
        if (r == eOk) addBox(out, box);
    }
}

// The marker's points: 2D the cross (half the length and height to each side), 3D a box of c
// lengths (c the digits of the node number) and a height to each side.
void addMarker(const ETextNodeBase& t, const OdGeVector3d& x, const OdGeVector3d& y, OdGeExtents3d& out) {
    const double L = t.getLengthMultiplier(), H = t.getHeightMultiplier();
    const OdGePoint3d o = t.threeD() ? t.origin : OdGePoint3d(t.origin.x, t.origin.y, 0.0);
    // Sixteen characters hold any 32-bit int with its sign and terminator: the longest,
    // -2147483648, takes 12.
    char digits[16];
    const int c = std::snprintf(digits, sizeof digits, "%d", static_cast<int>(t.textNodeNumber));
    // A 3D node numbered 125 with length 2 and height 3 has c = 3, so it reaches 6 to each side
    // along x and 3 along y. A 2D node of the same size reaches 1 and 1.5, whatever its number.
    const double along = t.threeD() ? c * L : L / 2, across = t.threeD() ? H : H / 2;
    for (const OdGePoint3d& p : {o - x * along, o + x * along, o - y * across, o + y * across}) addPoint(out, p);
}

// Returns eOk even when nothing was added, as with a hidden marker and no text components; `out`
// is then still the inverted box. Callers that need a real box test it with valid(), as
// doGetGeomExtents does.
OdResult nodeExtents(const ETextNodeBase& t, const OdDgElementId* viewId, OdGeExtents3d& out) {
    out = emptyExtents();
    const dgn::TextNodeAxes a = dgn::textNodeAxes(t);
    if (!t.threeD()) {
        // The view's text node flag hides only the marker; the component texts are measured either
        // way.
        const bool shows = viewId ? showsNodes(*viewId) : true;
        if (shows) addMarker(t, a.x, a.y, out);
        addComponentExtents(t, viewId, out);
        return eOk;
    }
    const OdDgViewPtr view = viewId && !viewId->isNull() ? dgn::openView(*viewId) : OdDgViewPtr();
    // A null id, or one under which no view opens, is treated like a call without a view: the
    // marker is included and the texts give their plain extents.
    if (!view) {
        addMarker(t, a.x, a.y, out);
        addComponentExtents(t, nullptr, out);
        return eOk;
    }
    if (view->getTextNodesFlag()) {
        // Stays the identity unless bit 12 is set, so an ordinary node's marker keeps the node's
        // own axes. The transpose of a rotation is its inverse, which here turns view directions
        // back into world directions.
        OdGeMatrix3d v;
        // A view-independent node faces the view.
        if (t.propertiesBit(12))
            v = (view->getUseCameraFlag() ? view->getCameraRotation() : view->getRotation()).transpose();
        addMarker(t, v * a.x, v * a.y, out);
    }
    addComponentExtents(t, viewId, out);
    return eOk;
}

}  // namespace

// N names the accessor pair and the field of the property block at once, so a name in the property
// list must match a field exactly.
#define DGN_TEXT_NODE_BOOL_DEFINE(C, N)                         \
    bool C::get##N() const { return nodeImpl()->properties.N; } \
    void C::set##N(bool on) { writable(this).N = on; }
// W and B go unused; they are there because the shared list passes three arguments for each
// property.
#define DGN_TEXT_NODE_BOOL_DEFINE_2D(N, W, B) DGN_TEXT_NODE_BOOL_DEFINE(OdDgTextNode2d, N)
#define DGN_TEXT_NODE_BOOL_DEFINE_3D(N, W, B) DGN_TEXT_NODE_BOOL_DEFINE(OdDgTextNode3d, N)
#define DGN_TEXT_NODE_OVERRIDE_DEFINE_2D(N, K) \
    DGN_TEXT_OVERRIDE_MEMBERS_DEFINE(OdDgTextNode2d, ETextNodeBase, nodeImpl, N, K)
#define DGN_TEXT_NODE_OVERRIDE_DEFINE_3D(N, K) \
    DGN_TEXT_OVERRIDE_MEMBERS_DEFINE(OdDgTextNode3d, ETextNodeBase, nodeImpl, N, K)

// Holds the members both node classes define alike, so an edit here changes the 2D and the 3D
// class together. A colour is kept twice, in the property block and in the element itself, and
// setColorIndex has to update both. Without an installed draw service subWorldDraw draws nothing
// and returns true, while applyTextStyle returns false. A line comment inside the body would
// swallow the lines continued after it.
#define DGN_TEXT_NODE_DEFINE(C)                                                                                     \
    DGN_TEXT_PROPERTY_MEMBERS_DEFINE(C, ETextNodeBase, nodeImpl)                                                    \
    void C::setTextNodeNumber(OdUInt32 number) {                                                                    \
        assertWriteEnabled();                                                                                       \
        nodeImpl()->textNodeNumber = number;                                                                        \
    }                                                                                                               \
    void C::setLineSpacing(double spacing) {                                                                        \
        writable(this).setOverride(dgn::kOverride_OverrideFlag5, true);                                             \
        nodeImpl()->setLineSpacing(spacing);                                                                        \
    }                                                                                                               \
    void C::setLineLength(OdUInt16 length) {                                                                        \
        assertWriteEnabled();                                                                                       \
        nodeImpl()->lineLength = length;                                                                            \
    }                                                                                                               \
    void C::setFontEntryId(OdUInt32 number) { setFont(this, number); }                                              \
    void C::setLengthMultiplier(double length) {                                                                    \
        writable(this).setOverride(dgn::kOverride_WidthOverride, true);                                             \
        nodeImpl()->setLengthMultiplier(length);                                                                    \
    }                                                                                                               \
    void C::setHeightMultiplier(double height) {                                                                    \
        writable(this).setOverride(dgn::kOverride_HeightOverride, true);                                            \
        nodeImpl()->setHeightMultiplier(height);                                                                    \
    }                                                                                                               \
    OdUInt32 C::getColorIndex() const { return dgn::text::colorOf(nodeImpl()); }                                    \
    void C::setColorIndex(OdUInt32 color) {                                                                         \
        TextPropertyBlock& b = writable(this);                                                                      \
        b.Color = color;                                                                                            \
        b.ColorFlag = true;                                                                                         \
        b.setOverride(dgn::kOverride_ColorOverride, true);                                                          \
        nodeImpl()->setColorIndex(color);                                                                           \
    }                                                                                                               \
    void C::add(OdDgElement* component) {                                                                           \
        assertWriteEnabled();                                                                                       \
        nodeImpl()->addComponent(component);                                                                        \
    }                                                                                                               \
    OdDgElementIteratorPtr C::createIterator(bool atBeginning, bool skipDeleted) const {                            \
        return nodeImpl()->newComponentIterator(atBeginning, skipDeleted);                                          \
    }                                                                                                               \
    void C::copyFrom(const OdRxObject* source) { copyNode(source, this); }                                          \
    bool C::subWorldDraw(OdGiWorldDraw* worldDraw) const {                                                          \
        const dgn::TextDrawService* service = dgn::textDrawService();                                               \
        return service ? service->drawTextNode(this, worldDraw) : true;                                             \
    }                                                                                                               \
    bool C::applyTextStyle(const OdDgElementId& styleId) {                                                          \
        const dgn::TextDrawService* service = dgn::textDrawService();                                               \
        return service && service->applyTextStyleToNode(this, styleId);                                             \
    }                                                                                                               \
    OdResult C::computeExtents(OdGeExtents3d& extents) const { return nodeExtents(*nodeImpl(), nullptr, extents); } \
    OdResult C::computeViewExtents(const OdDgElementId& viewId, OdGeExtents3d& extents) const {                     \
        return nodeExtents(*nodeImpl(), &viewId, extents);                                                          \
    }                                                                                                               \
    OdResult C::doGetGeomExtents(OdGeExtents3d& extents) const {                                                    \
        computeExtents(extents);                                                                                    \
        return valid(extents) ? eOk : eInvalidExtents;                                                              \
    }                                                                                                               \
    OdResult C::doExplodeToElements(OdRxObjectPtrArray& entitySet) const {                                          \
        return nodeImpl()->explodeToComponents(entitySet);                                                          \
    }

DGN_TEXT_NODE_DEFINE(OdDgTextNode2d)
DGN_TEXT_NODE_DEFINE(OdDgTextNode3d)
DGN_TEXT_BOOL_PROPERTIES(DGN_TEXT_NODE_BOOL_DEFINE_2D)
DGN_TEXT_BOOL_PROPERTIES(DGN_TEXT_NODE_BOOL_DEFINE_3D)
DGN_TEXT_OVERRIDE_FLAGS(DGN_TEXT_NODE_OVERRIDE_DEFINE_2D)
DGN_TEXT_OVERRIDE_FLAGS(DGN_TEXT_NODE_OVERRIDE_DEFINE_3D)

void OdDgTextNode2d::setRotation(double angle) {
    assertWriteEnabled();
    // In radians, as textNodeAxes passes it straight to cos and sin.
    nodeImpl()->rotation = angle;
}
void OdDgTextNode2d::setOrigin(const OdGePoint2d& origin) {
    assertWriteEnabled();
    nodeImpl()->origin = OdGePoint3d(origin.x, origin.y, 0.0);
}
void OdDgTextNode3d::setRotation(const OdDgQuaternion& q) {
    assertWriteEnabled();
    nodeImpl()->quaternion = q;
}
void OdDgTextNode3d::setOrigin(const OdGePoint3d& origin) {
    assertWriteEnabled();
    nodeImpl()->origin = origin;
}

OdDgTextNode3dPtr OdDgTextNode2d::convertTo3d() const {
    ETextNodeBase* n = nodeImpl();
    // Set before convertNode, which makes this node write itself through the converting filer. The
    // turn about z is the 3D form of the plane angle.
    n->convertedRotation = dgn::quaternionAboutZ(n->rotation);
    OdDgTextNode3dPtr out = OdDgTextNode3d::createObject();
    convertNode(this, out.get(), OdDgFiler::k2dTo3dFiler, true);
    return out;
}

OdDgTextNode2dPtr OdDgTextNode3d::convertTo2d() const {
    ETextNodeBase* n = nodeImpl();
    // The multipliers are scaled while the node writes itself and come back on every path.
    struct Restore {
        ETextNodeBase* node;
        double length, height;
        ~Restore() {
            node->lengthMultiplier = length;
            node->heightMultiplier = height;
        }
    } restore{n, n->lengthMultiplier, n->heightMultiplier};
    const OdGeMatrix3d r = dgn::quaternionMatrix(n->quaternion);
    OdGeVector3d x = r * OdGeVector3d(1, 0, 0), y = r * OdGeVector3d(0, 1, 0);
    // Dropping z projects the axes onto the XY plane, and the length that remains is the
    // foreshortening. A node tilted 60° about its y axis keeps an x of length 0.5, so a length
    // multiplier of 100 is written as 50.
    x.z = y.z = 0;
    if (x.length() > 1e-10) {
        n->lengthMultiplier *= x.length();
        x *= 1.0 / x.length();
    } else {
        // The text direction points straight along z and has no angle in the plane, so the x axis
        // stands in and the length multiplier stays unscaled.
        x = OdGeVector3d(1, 0, 0);
    }
    // Only the length of y is used; its direction is lost, since a 2D node has its y axis at a
    // right angle to x.
    if (y.length() > 1e-10) n->heightMultiplier *= y.length();
    // The angle from x to the x axis counter-clockwise, in [0, 2π), taken from 2π: the identity
    // gives 2π.
    double a = -std::atan2(x.y, x.x);
    while (a < 0) a += 2 * M_PI;
    while (a >= 2 * M_PI) a -= 2 * M_PI;
    // For x pointing along +y, atan2 gives π/2, a becomes -π/2 and then 3π/2, and the result is
    // π/2. The result lies above 0 and goes up to 2π.
    n->convertedAngle = 2 * M_PI - a;
    OdDgTextNode2dPtr out = OdDgTextNode2d::createObject();
    // Must run while the scaled multipliers are in place; `restore` puts the old ones back when
    // the function ends. The component texts are converted on their own and do not use these
    // multipliers.
    convertNode(this, out.get(), OdDgFiler::k3dTo2dFiler, false);
    return out;
}
