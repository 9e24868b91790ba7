#include "dimensions/dim_ordinate.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "dimensions/dim_drawing_math.h"
#include "dimensions/dim_linear_state.h"
#include "dimensions/dim_segment_numbering.h"
#include "dimensions/dim_segments.h"
#include "dimensions/dimension_drawing.h"

namespace dgn::dimdraw {

namespace {

using namespace dimmath;

// The view's axis turned by the view rotation (the identity without a view option).
OdGeVector3d viewAxis(const OdDgDimension* d, const OdGeVector3d& axis) {
    DimensionRotation rotation;
    d->getViewRotation(rotation);
    return unitOr(rotation.toMatrix() * axis, axis);
}

// The text object as the implementation keeps it between drawings.
class KeptKindText : public OdRxObject {
public:
    OdDgDimTextDrawPtr text;
};

// What one drawing of an ordinate dimension reads once.
struct OrdinateSettings {
    bool stacked = false, autoSpacing = true, signedValues = false, embedded = false;
    double startValue = 0.0;
    double offset = 0.0, lift = 0.0, margin = 0.0, leader = 0.0, pitch = 0.0;
};

OrdinateSettings readSettings(const OdDgDimension* d, const EDimension* impl) {
    OrdinateSettings s;
    s.stacked = (impl->record().flagsC >> 15) & 1u;
    s.embedded = (impl->getFlagWord() >> 9) & 1u;
    if (const auto* tool = dynamic_cast<const OdDgDimTool*>(d)) {
        s.signedValues = tool->getInfoFlag1();
        s.autoSpacing = !tool->getInfoFlag2();
        s.startValue = tool->getInfoDistance1();
    }
    OdDgDimSizes sizes;
    dimlin::readDrawingSizes(d, sizes);
    OdDgDimTextSymbology symbology;
    dimlin::readDrawingTextSymbology(d, symbology);
    s.offset = sizes.extensionOffset;
    s.lift = sizes.textLift;
    s.margin = sizes.textMargin;
    s.leader = sizes.explicitMinLeader ? sizes.minLeader : 2 * sizes.terminatorWidth;
    s.pitch = std::fabs(s.margin) + symbology.height;
    return s;
}

// Why a dimension cannot be drawn at all, or "" when it can.
std::string unusable(const OdDgDimension* d, const OrdinateSettings& s, OdUInt32 n) {
    if (!std::isfinite(s.startValue)) return "not drawn: a start value that is not a finite number";
    for (OdUInt32 i = 0; i < n; ++i) {
        DimensionPointRecord p;
        d->getDimPoint(p, i);
        if (!finite(p.position) || !std::isfinite(p.firstOffset) || !std::isfinite(p.secondOffset))
            return "not drawn: point " + std::to_string(i) + " is not a finite number";
    }
    return "";
}

}  // namespace

OdDgDimTextDrawPtr keptKindText(const EDimension* impl, OdUInt32 key, bool& kept) {
    const OdRxObjectPtr entry = impl->getDrawCacheEntry(key);
    const auto* k = dynamic_cast<const KeptKindText*>(entry.get());
    kept = k != nullptr;
    return k ? k->text : OdDgDimTextDrawPtr();
}

void keepKindText(EDimension* impl, OdUInt32 key, const OdDgDimTextDrawPtr& text) {
    OdSmartPtr<KeptKindText> made = OdRxObjectImpl<KeptKindText>::createObject();
    made->text = text;
    impl->setDrawCacheEntry(OdRxObjectPtr(made.get()), key);
}

std::vector<OdUInt32> ordinateOrder(const std::vector<double>& ordinates) {
    std::vector<OdUInt32> order(ordinates.size());
    std::iota(order.begin(), order.end(), 0u);
    // A stable sort keeps equal ordinates in their stored order, as inserting each after its
    // equals would, without work that grows with the square of the count.
    std::stable_sort(order.begin(), order.end(), [&](OdUInt32 a, OdUInt32 b) { return ordinates[a] < ordinates[b]; });
    return order;
}

OrdinateFrame ordinateFrame(const OdDgDimension* d) {
    const OdGeMatrix3d r = DimensionRotation::fromDimension(d).toMatrix();
    OrdinateFrame f;
    f.xd = unitOr(r * OdGeVector3d::kXAxis, OdGeVector3d::kXAxis);
    const OdGeVector3d z = unitOr(r * OdGeVector3d::kZAxis, OdGeVector3d::kZAxis);
    f.yd = unitOr(OdGeVector3d(f.xd).rotateBy(kPi / 2, z), OdGeVector3d::kYAxis);
    f.zd = z.angleTo(viewAxis(d, OdGeVector3d::kZAxis)) > kPi / 2 ? -z : z;
    const OdGeVector3d vx = viewAxis(d, OdGeVector3d::kXAxis), vy = viewAxis(d, OdGeVector3d::kYAxis);
    dimmath::axesInPlane(vx, vy, f.zd, false, f.xv, f.yv);
    f.up = f.yd.angleTo(f.yv) > kPi / 2 ? -f.yd : f.yd;
    return f;
}

double ordinateOf(const OrdinateFrame& f, const OdGePoint3d& b, const OdGePoint3d& q) {
    // The foot: where the base line through b along Xd meets the line through q along Yd.
    const OdGeVector3d n = f.xd.crossProduct(f.yd);
    const double det = n.dotProduct(n);
    OdGePoint3d foot = q;
    if (det > kTol) foot = b + f.xd * ((q - b).crossProduct(f.yd).dotProduct(n) / det);
    const OdGeVector3d toQ = q - foot;
    const double j = toQ.length();
    if (j <= kTol || !std::isfinite(j)) return 0.0;
    // The side from the component along Up: the direction of a short ordinate far from the base
    // point is only as exact as the coordinates allow, a few 1e-9 radians off Up for 1e-7 at 2.
    return toQ.dotProduct(f.up) < 0 ? -j : j;
}

double OrdinateSpacing::place(double j, double v) {
    if (j < 0) {
        if (j > previousLower_) v = previousLower_ - j;
        lower_ = j + v - pitch_;
    } else if (j > 0) {
        if (j < upper_) v = upper_ - j;
        upper_ = j + v + pitch_;
    } else if (!zeroSeen_) {
        lower_ = -pitch_;
        upper_ = pitch_;
        zeroSeen_ = true;
    }
    previousLower_ = lower_;
    return v;
}

bool drawOrdinate(const OdDgDimension* d, EDimension* impl, OdGiWorldDraw* draw, int) {
    const OdUInt32 n = d->getPointCount();
    if (n == 0) return true;
    const OrdinateSettings s = readSettings(d, impl);
    const std::string why = unusable(d, s, n);
    if (!why.empty()) {
        warnDimension(d, why);
        return true;
    }
    const OrdinateFrame f = ordinateFrame(d);
    std::vector<DimensionPointRecord> points(n);
    for (OdUInt32 i = 0; i < n; ++i) d->getDimPoint(points[i], i);

    std::vector<OdUInt32> list(n);
    std::iota(list.begin(), list.end(), 0u);
    if (s.stacked) {
        std::vector<double> fromFirst(n);
        for (OdUInt32 i = 0; i < n; ++i) fromFirst[i] = ordinateOf(f, points[0].position, points[i].position);
        list = ordinateOrder(fromFirst);
    }
    const OdGePoint3d base = points[list[0]].position;

    // Which way along Xd reads towards the view's right: the angle of Xd to the view's x axis,
    // moved off a right angle towards the side Xd leans to in the view.
    double a = f.xd.angleTo(f.xv);
    if (std::fabs(a - kPi / 2) <= kTol) a = f.xd.angleTo(f.yv) < kPi / 2 ? a - kPi / 4 : a + kPi / 4;

    OrdinateSpacing spacing(s.pitch);
    OdUInt32 notFinite = 0;
    for (OdUInt32 j = 0; j < n; ++j) {
        const DimensionPointRecord& p = points[list[j]];
        const double ordinate = ordinateOf(f, base, p.position);
        const double value = (s.signedValues ? ordinate : std::fabs(ordinate)) + s.startValue;
        double v = p.secondOffset;
        if (s.stacked && s.autoSpacing) v = spacing.place(ordinate, v);
        if (p.flags & 0x10u) continue;

        bool kept = false;
        // The text of the point drawn, not of the place the order gives it: a point's own text
        // and tolerances go with it.
        const dimlin::DimSegmentNumber number =
            dimlin::dimSegmentNumber(impl, dimlin::DimSegmentCaller::kOrdinate, list[j], n);
        OdDgDimTextDrawPtr text = keptKindText(impl, number.cacheKey, kept);
        if (!kept) {
            OdDgDimTextDrawCreator().createTextDraw(text, d, impl, number.factoryNumber, false, false, false);
            if (text) text->layoutText(d, impl, draw, value, number.layoutIndex, 0.0);
            keepKindText(impl, number.cacheKey, text);
        }
        const double w = text ? finiteOr0(text->getWidth(false)) : 0.0;
        const double h = text ? finiteOr0(text->getHeight(false)) : 0.0;

        const double u = p.firstOffset;
        const double sgn = u > 0 ? 1.0 : -1.0;
        const bool right = (a < kPi / 2 && u > 0) || (a >= kPi / 2 && u <= 0);
        const double reach = right ? std::fabs(u) - s.margin : std::fabs(u);
        const OdGeVector3d along = f.xd * sgn;
        const OdGePoint3d& P = p.position;
        OdGePoint3d origin;
        OdGeVector3d t = along;
        OdGePoint3d line[4];
        int lineCount = 0;
        if (std::fabs(v) > kTol) {
            const OdGePoint3d jogged = P + f.yd * v;
            line[0] = P + along * s.offset;
            line[1] = P + along * (reach - 2 * s.leader);
            line[2] = jogged + along * (reach - s.leader);
            line[3] = jogged + along * reach;
            lineCount = 4;
            origin = jogged + along * (reach + s.margin);
        } else if (std::fabs(u) <= kTol) {
            origin = P;
            t = f.xv;
        } else {
            const bool long_enough =
                right ? std::fabs(u) > std::fabs(s.offset) + std::fabs(s.margin) : std::fabs(u) > std::fabs(s.offset);
            if (long_enough) {
                line[0] = P + along * s.offset;
                line[1] = P + along * reach;
                lineCount = 2;
            }
            origin = P + along * (reach + s.margin);
        }
        if (lineCount) {
            if (std::all_of(line, line + lineCount, [](const OdGePoint3d& p) { return finite(p); }))
                draw->geometry().polyline(lineCount, line);
            else
                ++notFinite;
        }

        const bool single = !text || !text->isDualUnit();
        const OdGeVector3d up = OdGeVector3d(t).rotateBy(kPi / 2, f.zd);
        if (single) origin += s.embedded ? -up * (h / 2) : up * s.lift;
        // Text that would read from right to left in the view is turned to read left to right,
        // ending where it began.
        const double toView = t.angleTo(f.xv);
        const bool flip = toView > kPi / 2 + kTol ||
                          (std::fabs(toView - kPi / 2) <= kTol && !(t.crossProduct(f.xv).dotProduct(f.zd) < -kTol));
        if (flip) {
            origin += t * w;
            if (single) origin += s.embedded ? up * h : -up * (2 * s.lift);
            t = -t;
        }
        if (!text) continue;
        if (!finite(origin) || !finite(t)) {
            ++notFinite;
            continue;
        }
        drawDimensionText(d, impl, draw, *text, origin, t, f.zd);
    }
    if (notFinite) warnDimension(d, std::to_string(notFinite) + " ordinate pieces not drawn: not finite numbers");
    return true;
}

}  // namespace dgn::dimdraw
