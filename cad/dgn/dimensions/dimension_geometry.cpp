// Dimensions under transforms, scaling and the change between 2D and 3D, and the references
// they hold into the tables.
//
// Rotations: a 3D dimension's frame (its x, y and z axes in world terms, as columns) is the
// transpose of the matrix its quaternion gives; a 2D dimension's 2 x 2 matrix, row by row, has
// its x axis in the first column. A proxy cell places its definition by S(m) Tr(O) R.

#include <cmath>

#include "dimension.h"
#include "elements/element_record.h"
#include "geometry/quaternion.h"
#include "models/model_classes.h"

namespace {

OdGeMatrix3d frameOf(const OdDgQuaternion& q) {
    OdGeMatrix3d m;
    OdDgRotationQuaternion::toMatrix(OdDgRotationQuaternion(q), m);
    return m.transposeIt();
}
OdDgQuaternion quaternionOf(const OdGeMatrix3d& frame) {
    OdDgRotationQuaternion q;
    OdDgRotationQuaternion::fromMatrix(q, frame.transpose());
    return q.stored();
}

OdGeVector3d unitOr(OdGeVector3d v, const OdGeVector3d& fallback) {
    const double n = v.length();
    return n > 1e-10 && std::isfinite(n) ? v / n : fallback;
}

// An axis length of 1 within rounding: a rotation about any axis keeps its lengths only so.
bool isOne(double v) { return std::fabs(v - 1.0) <= 1e-10; }

// The axes of a transform, each normalised: a zero x axis gives the world axes, a zero y axis a
// perpendicular one, a zero z axis x cross y.
OdGeMatrix3d rigidAxes(const OdGeMatrix3d& m) {
    OdGeVector3d x(m[0][0], m[1][0], m[2][0]), y(m[0][1], m[1][1], m[2][1]), z(m[0][2], m[1][2], m[2][2]);
    if (x.length() <= 1e-10) return OdGeMatrix3d();
    x = x / x.length();
    if (y.length() <= 1e-10) {
        y = unitOr(x.perpVector(), OdGeVector3d::kYAxis);
        z = x.crossProduct(y);
    } else {
        y = y / y.length();
        z = z.length() <= 1e-10 ? x.crossProduct(y) : z / z.length();
    }
    return OdGeMatrix3d().setCoordSystem(OdGePoint3d::kOrigin, x, y, z);
}

}  // namespace

OdResult EDimension::transformBy(const OdGeMatrix3d& xform) { return transformWith(xform, 0.0); }

double dgn::proxyCellScale(const EDimension& e) {
    const OdDgElementId owner = e.ownerId();
    if (owner.isNull()) return 1.0;
    const OdDgElementPtr o = owner.openElement(OdDg::kForRead);
    if (!o) return 1.0;
    const OdDgModel* model = dynamic_cast<const OdDgModel*>(o.get());
    if (!model) throw OdError_NotThatKindOfClass(o->isA()->name(), OdString(u"OdDgModel"));
    return model->convertUorsToWorkingUnits(1.0);
}

OdResult EDimension::transformWith(const OdGeMatrix3d& m, double cellScale) {
    // The texts the drawing laid out hold the values of the points before the move.
    clearDrawCache();
    // 1. The dimension's axes.
    OdGeVector3d X, Z;
    if (is3d()) {
        const OdGeMatrix3d frame = frameOf(quaternion_);
        X = unitOr(frame * OdGeVector3d::kXAxis, OdGeVector3d::kXAxis);
        Z = frame * OdGeVector3d::kZAxis;
        Z = Z.length() <= 1e-10 ? unitOr(X.perpVector(), OdGeVector3d::kYAxis) : Z / Z.length();
    } else {
        X = unitOr(OdGeVector3d(matrix_[0], matrix_[2], 0.0), OdGeVector3d::kXAxis);
        Z = OdGeVector3d::kZAxis;
    }
    const OdGeVector3d Y = Z.crossProduct(X);
    const double sx = (m * X).length(), sy = (m * Y).length(), sz = (m * Z).length();

    // 2. The proxy cell moves with a rigid transform; anything else drops it.
    if (!isOne(sx) || !isOne(sy) || (is3d() && !isOne(sz))) {
        proxyCellValid_ = false;
    } else if (auto* cell = dynamic_cast<OdDgDimOptionProxyCell*>(options_[18].get()); cell && proxyCellValid_) {
        if (!(cellScale > 0) || !std::isfinite(cellScale)) cellScale = dgn::proxyCellScale(*this);
        const double f = cellScale > 0 && std::isfinite(cellScale) ? cellScale : 1.0;
        OdGePoint3d o = cell->getOrigin();
        cell->setOrigin(OdGePoint3d::kOrigin + ((m * OdGePoint3d(o.x * f, o.y * f, o.z * f)).asVector() / f));
        OdGeMatrix3d r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) r[i][j] = cell->getRotation(i, j);
        // The cell turns with the dimension: the transform's axes before its own rotation.
        const OdGeMatrix3d turned = rigidAxes(m) * r;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) cell->setRotation(i, j, turned[i][j]);
    }

    // 3. Lengths along the dimension's axes.
    record_.lengthX *= sx;
    record_.lengthY *= sy;
    dgn::scaleDimensionSizes(record_.geometry, sx, sy);

    // 4. Points: relative ones stay relative to the absolute point before them.
    OdGePoint3d base = points_.empty() ? OdGePoint3d() : points_.front().getPoint();
    OdGePoint3d transformedBase = base;
    for (CDGDimensionPoint& p : points_) {
        OdGePoint3d at = p.getPoint();
        const bool relative = p.getFirstCode() != 0;
        if (relative)
            at = at + base.asVector();
        else
            base = at;
        p.setFirstDistance(p.getFirstDistance() * sy);
        p.setSecondDistance(p.getSecondDistance() * sy);
        const OdGePoint3d moved = m * at;
        if (relative) {
            p.setPoint(OdGePoint3d::kOrigin + (moved - transformedBase));
        } else {
            transformedBase = moved;
            p.setPoint(moved);
        }
    }

    // 5. Options with lengths of their own.
    if (options_[1]) options_[1]->scaleByXY(sx, sy);
    if (options_[13]) options_[13]->scaleBy(sx);
    if (options_[15]) options_[15]->scaleBy(sx);

    // 6. The rotation follows the transform's axes.
    if (is3d()) {
        quaternion_ = quaternionOf(rigidAxes(m) * frameOf(quaternion_));
    } else {
        const OdGeVector3d ax = unitOr(OdGeVector3d(m[0][0], m[1][0], 0.0), OdGeVector3d::kXAxis);
        const OdGeVector3d ay = unitOr(OdGeVector3d(m[0][1], m[1][1], 0.0), OdGeVector3d::kYAxis);
        const double r[4] = {matrix_[0], matrix_[1], matrix_[2], matrix_[3]};
        matrix_[0] = ax.x * r[0] + ay.x * r[2];
        matrix_[1] = ax.x * r[1] + ay.x * r[3];
        matrix_[2] = ax.y * r[0] + ay.y * r[2];
        matrix_[3] = ax.y * r[1] + ay.y * r[3];
    }
    return eOk;
}

OdResult EDimension::scaleBy(double s) {
    if (!std::isfinite(s) || s <= 0) return eInvalidInput;
    clearDrawCache();
    record_.lengthX *= s;
    record_.lengthY *= s;
    for (double& g : record_.geometry) g *= s;
    for (CDGDimensionPoint& p : points_) {
        p.setFirstDistance(p.getFirstDistance() * s);
        p.setSecondDistance(p.getSecondDistance() * s);
        const OdGePoint3d at = p.getPoint();
        p.setPoint(OdGePoint3d(at.x * s, at.y * s, at.z * s));
    }
    if (options_[1]) options_[1]->scaleBy(s);
    if (options_[13]) options_[13]->scaleBy(s);
    if (options_[15]) options_[15]->scaleBy(s);
    // The proxy cell keeps its placement: it is stored in UORs, which the drawing takes into the
    // model's units.
    return scaleUnitsAndThickness(s);
}

// ---- 2D and 3D ----

namespace {

OdDgElementPtr convertedCopy(const OdDgDimension* source, int filerType) {
    OdDgElementPtr out = OdDgElement::cast(source->isA()->create().get());
    if (!out) throw OdError(eNotThatKindOfClass);
    out->impl()->setDatabase(source->impl()->database());
    const OdBinaryData record = dgn::writeElementRecord(source, filerType);
    dgn::readElementRecord(out.get(), record.getPtr(), record.size(), filerType);
    auto* to = static_cast<EDimension*>(out->impl());
    to->getElementHeader().elementId = 0;
    OdDgXAttributePtrArray list;
    source->dimension()->getXAttributes(list);
    for (const OdDgXAttributePtr& x : list) to->addXAttribute(x->getHandlerId(), x.get());
    return out;
}

// The view option's rotation, put back when the conversion ends however it ends.
class ViewRotationScope {
public:
    explicit ViewRotationScope(EDimension& e)
        : view_(dynamic_cast<OdDgDimOptionView*>(e.getOption(12).get())),
          kept_(view_ ? view_->getRotation() : OdDgQuaternion()) {}
    ~ViewRotationScope() {
        if (view_) view_->setRotation(kept_);
    }
    OdDgDimOptionView* view() const { return view_; }
    ViewRotationScope(const ViewRotationScope&) = delete;
    ViewRotationScope& operator=(const ViewRotationScope&) = delete;

private:
    OdDgDimOptionView* view_;
    OdDgQuaternion kept_;
};

}  // namespace

OdDgElementPtr OdDgDimension::convertTo2d() const {
    EDimension& e = *dimension();
    if (!e.is3d()) return OdDgElementPtr(const_cast<OdDgDimension*>(this));
    const double kept[4] = {e.matrix2d()[0], e.matrix2d()[1], e.matrix2d()[2], e.matrix2d()[3]};
    struct MatrixScope {
        EDimension& e;
        double kept[4];
        ~MatrixScope() { e.setMatrix2d(kept); }
    } const restore{e, {kept[0], kept[1], kept[2], kept[3]}};
    const ViewRotationScope view(e);
    if (view.view()) view.view()->setRotation(OdDgQuaternion{1.0, 0.0, 0.0, 1.0});
    const OdGeMatrix3d frame = frameOf(e.quaternion());
    const OdGeVector3d X = frame * OdGeVector3d::kXAxis, Y = frame * OdGeVector3d::kYAxis,
                       Z = frame * OdGeVector3d::kZAxis;
    double two[4] = {1.0, 0.0, 0.0, 1.0};
    const bool upright =
        Z.length() > 1e-10 && std::fabs(Z.x) <= 1e-10 * Z.length() && std::fabs(Z.y) <= 1e-10 * Z.length();
    if (upright && ((e.record().flagsB >> 12) & 3u) != 3u) {
        double angle = 0.0;
        if (X.length() > 1e-10) {
            angle = std::atan2(X.y, X.x);
            if (Z.z < 0) angle += 3.141592653589793;
        } else if (Y.length() > 1e-10) {
            const double a = std::atan2(Y.y, Y.x) - 1.5707963267948966;
            angle = Z.z < 0 ? 3.141592653589793 - a : a;
        }
        const double c = std::cos(angle), s = std::sin(angle);
        two[0] = c;
        two[1] = -s;
        two[2] = s;
        two[3] = c;
    }
    e.setMatrix2d(two);
    OdDgElementPtr out = convertedCopy(this, OdDgFiler::k3dTo2dFiler);
    static_cast<EDimension*>(out->impl())->setProxyCellValid(false);
    return out;
}

OdDgElementPtr OdDgDimension::convertTo3d() const {
    EDimension& e = *dimension();
    if (e.is3d()) return OdDgElementPtr(const_cast<OdDgDimension*>(this));
    const OdDgQuaternion kept = e.quaternion();
    struct QuaternionScope {
        EDimension& e;
        OdDgQuaternion kept;
        ~QuaternionScope() { e.setQuaternion(kept); }
    } const restore{e, kept};
    const ViewRotationScope view(e);
    if (view.view()) {
        // The view's 2 x 2 rotation as a quaternion.
        const double* r = view.view()->values();
        OdGeMatrix3d m;
        m[0][0] = r[0];
        m[0][1] = r[1];
        m[1][0] = r[2];
        m[1][1] = r[3];
        view.view()->setRotation(quaternionOf(m));
    }
    const double* m = e.matrix2d();
    const OdGeVector2d x(m[0], m[2]), y(m[1], m[3]);
    double angle = std::atan2(x.y, x.x);
    // A mirrored matrix: its y axis lies clockwise of its x axis.
    if (x.crossProduct(y) <= 0 && std::atan2(x.crossProduct(y), x.dotProduct(y)) < 0) angle += 3.141592653589793;
    e.setQuaternion(quaternionOf(OdGeMatrix3d::rotation(angle, OdGeVector3d::kZAxis)));
    OdDgElementPtr out = convertedCopy(this, OdDgFiler::k2dTo3dFiler);
    static_cast<EDimension*>(out->impl())->setProxyCellValid(false);
    return out;
}

// ---- references ----

void OdDgDimension::collectReferences(dgn::SymbologyReferenceCollector& c) const {
    const EDimension& e = *dimension();
    const dgn::DimensionRecord& r = e.record();
    c.addHandleReference(r.dimStyleHandle);
    c.addTextStyleReference(r.textStyleId);
    c.addFontReference(r.fontNumber);
    c.addLineStyleReference(static_cast<OdInt32>(r.altSymbology.first));
    if (const auto* s = dynamic_cast<const OdDgDimOptionTerminatorSymbology*>(e.getOption(11).get()))
        if (s->getUseStyle()) c.addLineStyleReference(s->getStyle());
    if (const auto* t = dynamic_cast<const OdDgDimOptionTolerance*>(e.getOption(1).get()))
        c.addFontReference(static_cast<OdUInt32>(t->getFont()));
    if (const auto* t = dynamic_cast<const OdDgDimOptionTerminators*>(e.getOption(2).get()))
        for (auto w : {OdDgDimOptionTerminators::kArrow, OdDgDimOptionTerminators::kStroke,
                       OdDgDimOptionTerminators::kOrigin, OdDgDimOptionTerminators::kDot}) {
            const OdUInt32 kind = t->getKind(w);
            if (kind == 1) c.addFontReference(t->getFont(w));
            if (kind == 2 || kind == 3) c.addHandleReference(t->getCellHandle(w));
        }
    for (OdUInt32 type : {3u, 4u, 7u, 16u, 17u}) {
        const OdDgDimOptionPtr o = e.getOption(type);
        if (!o) continue;
        const auto* s = dynamic_cast<const OdDgDimOptionSymbol*>(o.get());
        if (!s) throw OdError_NotThatKindOfClass(o->isA()->name(), OdString(u"OdDgDimOptionSymbol"));
        c.addFontReference(static_cast<OdUInt32>(s->getFont()));
    }
}

void OdDgDimension::translateReferences(const dgn::SymbologyReferenceMap& map) {
    checkWriteAndRecord(this);
    EDimension& e = *dimension();
    // Checked first, so that a foreign option leaves everything as it was.
    for (OdUInt32 type : {3u, 4u, 7u, 16u, 17u}) {
        const OdDgDimOptionPtr o = e.getOption(type);
        if (o && !dynamic_cast<const OdDgDimOptionSymbol*>(o.get()))
            throw OdError_NotThatKindOfClass(o->isA()->name(), OdString(u"OdDgDimOptionSymbol"));
    }
    dgn::DimensionRecord& r = e.record();
    r.dimStyleHandle = map.translateHandle(r.dimStyleHandle);
    r.textStyleId = map.translateTextStyleId(r.textStyleId);
    r.fontNumber = map.translateFontId(r.fontNumber);
    r.altSymbology.first = static_cast<OdUInt32>(map.translateLineStyleId(static_cast<OdInt32>(r.altSymbology.first)));
    r.altSymbology.third = map.translateColorIndex(r.altSymbology.third);
    // The colour the dimension showed, translated, is its override colour from now on.
    const OdUInt32 shown = (r.overrideFlags & 1u) ? r.overrideColor : e.colorIndex();
    r.overrideColor = map.translateColorIndex(shown);
    r.overrideFlags |= 1u;
    if (auto* s = dynamic_cast<OdDgDimOptionTerminatorSymbology*>(e.getOption(11).get())) {
        if (s->getUseStyle()) s->setStyle(map.translateLineStyleId(s->getStyle()));
        if (s->getUseColor())
            s->setColor(static_cast<OdInt32>(map.translateColorIndex(static_cast<OdUInt32>(s->getColor()))));
    }
    if (auto* t = dynamic_cast<OdDgDimOptionTolerance*>(e.getOption(1).get()))
        if (t->getFont() != 0)
            t->setFont(static_cast<OdInt32>(map.translateFontId(static_cast<OdUInt32>(t->getFont()))));
    if (auto* t = dynamic_cast<OdDgDimOptionTerminators*>(e.getOption(2).get()))
        for (auto w : {OdDgDimOptionTerminators::kArrow, OdDgDimOptionTerminators::kStroke,
                       OdDgDimOptionTerminators::kOrigin, OdDgDimOptionTerminators::kDot}) {
            const OdUInt32 kind = t->getKind(w);
            // Only the font bits change: the character and the kept bits stay.
            if (kind == 1)
                t->setCellHandle(w, (t->getCellHandle(w) & ~OdUInt64{0xFFFFFFFF}) | map.translateFontId(t->getFont(w)));
            if (kind == 2 || kind == 3) t->setCellHandle(w, map.translateHandle(t->getCellHandle(w)));
        }
    for (OdUInt32 type : {3u, 4u, 7u, 16u, 17u})
        if (auto* s = dynamic_cast<OdDgDimOptionSymbol*>(e.getOption(type).get()))
            if (s->getFont() != 0)
                s->setFont(static_cast<OdInt32>(map.translateFontId(static_cast<OdUInt32>(s->getFont()))));
    e.markChanged();
}
