/*
 * Turns recorded views into log records, either as text that keeps each view's own coordinates or
 * as pages on which the views are placed and clipped. On a page, a view record comes first, and
 * each view then adds clips, a transform, its filtered records and the matching pops. openView and
 * closeView bracket the records, and both read the same drawing, so its region must stay unchanged
 * between them. Page coordinates have their origin at the page's centre. Both routes move records
 * out of the drawings, so a list of drawings can feed only one of them, once.
 */
#include "device_log.h"

#include <cmath>
#include <iterator>
#include <set>

namespace cadkit::gs::detail {

using record::GiLog;
using record::LogView;
using record::Record;
using record::Value;

namespace {

Value matrixValue(const OdGeMatrix3d& m) { return Value::matrix(m); }

// A clip pushed at the top of a page log, in page units less the page's centre (the page view's
// world), taken even-odd.
Record pageClip(const std::vector<OdGePoint3d>& ring, double cx, double cy) {
    // On a 200 by 100 page the centre is (100, 50), so a ring point at (150, 50) is stored as (50,
    // 0). The points are already in the page view's world, which is why both matrices stay
    // identity.
    std::vector<std::vector<double>> pts;
    for (const OdGePoint3d& p : ring) pts.push_back({p.x - cx, p.y - cy});
    Record r{0, "pushClip", {}};
    r.put("normal", Value::vector(OdGeVector3d::kZAxis))
        .put("point", Value::point(OdGePoint3d(0, 0, 0)))
        .put("points", Value::tuples(std::move(pts)))
        .put("toClip", matrixValue(OdGeMatrix3d()))
        .put("inverse", matrixValue(OdGeMatrix3d()))
        .put("front", Value::real(0))
        .put("back", Value::real(0))
        .put("clipFront", Value::flag(false))
        .put("clipBack", Value::flag(false))
        .put("drawBoundary", Value::flag(false));
    return r;
}

Record pushTransform(const OdGeMatrix3d& m) {
    Record r{0, "pushTransform", {}};
    r.put("m", matrixValue(m));
    return r;
}

// Filters while moving: pageRecord may edit a record in place before it is appended, and the order
// of those kept is unchanged, so a layer line still precedes what followed it.
void appendRecords(std::vector<Record>& out, std::vector<Record>&& records, const std::set<std::uint64_t>& frozen) {
    out.reserve(out.size() + records.size());
    for (Record& r : records)
        if (pageRecord(r, frozen)) out.push_back(std::move(r));
}

// The page log's view: a top view of the page itself, one drawing unit a page unit.
LogView pageView(const ViewDrawing* first, double w, double h, std::uint32_t background) {
    // Field and rectangle are both w by h, which gives the scale of one to one. With no first
    // view, the palette and scales keep LogView's defaults.
    LogView v;
    v.fieldWidth = w;
    v.fieldHeight = h;
    v.rect[0] = 0;
    v.rect[1] = 0;
    v.rect[2] = w;
    v.rect[3] = h;
    v.pageWidth = w;
    v.pageHeight = h;
    v.background = background;
    if (first) {
        v.palette = first->header.palette;
        v.lineWeightScale = first->header.lineWeightScale;
        v.linetypeScale = first->header.linetypeScale;
    }
    return v;
}

void appendView(std::vector<Record>& out, ViewDrawing& d, double w, double h, int index,
                const std::function<void(const std::string&)>& warn) {
    // On false nothing has been pushed, so closeView must be skipped too, or its pops would have
    // no matching pushes.
    if (!openView(out, d, w, h, index, warn)) return;
    const std::set<std::uint64_t> frozen = frozenIn(d);
    // This test must agree with the one in openView. Projected records are already in page units,
    // and the offset is zero because the pushed transform does the centring; the others are still
    // in world coordinates and rely on that transform for the whole mapping.
    if (d.projection.needsGeometry())
        appendRecords(out, projectedRecords(std::move(d.records), d.projection, OdGeVector3d(0, 0, 0), warn), frozen);
    else
        appendRecords(out, std::move(d.records), frozen);
    closeView(out, d);
}

}  // namespace

std::set<std::uint64_t> frozenIn(const ViewDrawing& d) {
    return std::set<std::uint64_t>(d.header.frozenLayers.begin(), d.header.frozenLayers.end());
}

bool pageRecord(Record& r, const std::set<std::uint64_t>& frozen) {
    if (r.name == "viewportTrait") return false;
    if (r.name == "layer" && !frozen.empty()) {
        const Value* h = r.find("h");
        // Only an existing "frozen" field is changed; a layer record without one, or without a
        // handle, passes through as it is.
        if (h && frozen.count(h->asHandle()))
            for (record::Field& f : r.fields)
                if (f.key == "frozen") f.value = Value::flag(true);
    }
    return true;
}

bool openView(std::vector<Record>& out, const ViewDrawing& d, double w, double h, int index,
              const std::function<void(const std::string&)>& warn) {
    const Projection& p = d.projection;
    // Tested before anything is pushed, so a refused view leaves the output untouched.
    if (!p.anythingPasses()) {
        warn("view " + std::to_string(index) + ": its front and back clips leave nothing to draw");
        return false;
    }
    const double cx = w / 2, cy = h / 2;
    // The view's part of the output rectangle.
    const LogView& v = d.header;
    // Width and height keep their sign, so a rectangle that runs backwards still works: from 200
    // to 0 the width is -200, and a viewport minimum of 0.25 gives x0 = 150.
    const double rw = v.rect[2] - v.rect[0], rh = v.rect[3] - v.rect[1];
    const double x0 = v.rect[0] + rw * v.viewportMin.x, x1 = v.rect[0] + rw * v.viewportMax.x;
    const double y0 = v.rect[1] + rh * v.viewportMin.y, y1 = v.rect[1] + rh * v.viewportMax.y;
    std::vector<OdGePoint3d> box;
    // The corners go round the perimeter and are mapped one by one, so the clip follows a
    // projection that turns or flips the view.
    for (const OdGePoint3d& c :
         {OdGePoint3d(x0, y0, 0), OdGePoint3d(x1, y0, 0), OdGePoint3d(x1, y1, 0), OdGePoint3d(x0, y1, 0)})
        box.push_back(p.deviceToPage(c));
    out.push_back(pageClip(box, cx, cy));
    if (!d.region.empty()) {
        // The contours as one ring: each returns to the first contour's start, so the bridges
        // cancel under the even-odd rule.
        std::vector<OdGePoint3d> ring;
        for (const auto& contour : d.region) {
            for (const OdGePoint2d& q : contour) ring.push_back(p.deviceToPage(OdGePoint3d(q.x, q.y, 0)));
            if (!d.region.front().empty())
                ring.push_back(p.deviceToPage(OdGePoint3d(d.region.front()[0].x, d.region.front()[0].y, 0)));
        }
        out.push_back(pageClip(ring, cx, cy));
    }
    OdGeMatrix3d shift;
    shift.entry[0][3] = -cx;
    shift.entry[1][3] = -cy;
    // The right-hand matrix applies first: world to page, then the move to the centre. The
    // transform goes on after the clips, whose points are already in page coordinates and must not
    // be mapped again.
    out.push_back(pushTransform(p.needsGeometry() ? shift : shift * p.worldToPage()));
    return true;
}

void closeView(std::vector<Record>& out, const ViewDrawing& d) {
    // Pops in the reverse order of openView: the transform, then one clip for the viewport box and
    // a second if the view has a region.
    out.push_back(Record{0, "popTransform", {}});
    const int clips = d.region.empty() ? 1 : 2;
    for (int i = 0; i < clips; ++i) out.push_back(Record{0, "popClip", {}});
}

Record pageViewRecord(const ViewDrawing* first, double w, double h, std::uint32_t background) {
    return record::viewRecord(pageView(first, w, h, background));
}

Record viewHeader(const ViewDrawing& d) {
    Record r = record::viewRecord(d.header);
    r.put("lens", Value::real(d.lens));
    // A dash marks a clip that is off, which keeps it distinct from an active clip at distance 0.
    r.put("front", d.clipFront ? Value::real(d.front) : Value::word("-"));
    r.put("back", d.clipBack ? Value::real(d.back) : Value::word("-"));
    r.put("clip3d", Value::flag(d.clip3d));
    r.put("mode", Value::integer(d.mode));
    if (d.region.empty()) {
        r.put("region", Value::word("-"));
    } else {
        std::vector<std::vector<double>> contours;
        for (const auto& c : d.region) {
            // Each contour becomes one flat run of numbers: (0,0), (4,0), (4,3) is written as 0 0
            // 4 0 4 3.
            std::vector<double> flat;
            for (const OdGePoint2d& q : c) flat.insert(flat.end(), {q.x, q.y});
            contours.push_back(std::move(flat));
        }
        r.put("region", Value::tuples(std::move(contours)));
    }
    return r;
}

std::string deviceLogText(std::vector<ViewDrawing>& drawings) {
    GiLog log;
    for (ViewDrawing& d : drawings) {
        log.records().push_back(viewHeader(d));
        log.records().insert(log.records().end(), std::make_move_iterator(d.records.begin()),
                             std::make_move_iterator(d.records.end()));
        d.records.clear();
    }
    return log.toText();
}

std::vector<Record> pageLogRecords(std::vector<ViewDrawing>& drawings, double w, double h, bool pagePerView,
                                   std::uint32_t background, const std::function<void(const std::string&)>& warn,
                                   const std::vector<int>* pageOf) {
    std::vector<Record> out;
    // With no drawings there is still one empty page, even when a page per view is asked for.
    if (!pagePerView || drawings.empty()) {
        out.push_back(pageViewRecord(drawings.empty() ? nullptr : &drawings.front(), w, h, background));
        if (pagePerView) out.back().put("own", Value::flag(true));
        for (std::size_t i = 0; i < drawings.size(); ++i) appendView(out, drawings[i], w, h, int(i), warn);
    } else {
        // With pageOf {0, 0, 2}, views 0 and 1 share the page of view 0 and view 2 has its own.
        // Views past the end of the list own their page. An entry must name a view that names
        // itself, since only those open a page.
        const auto owner = [&](std::size_t i) { return pageOf && i < pageOf->size() ? std::size_t((*pageOf)[i]) : i; };
        for (std::size_t i = 0; i < drawings.size(); ++i) {
            if (owner(i) != i) continue;
            LogView v = pageView(&drawings[i], w, h, background);
            // The index is the owning view's place in the drawings, not a running page number: in
            // that example the second page carries 2.
            v.index = int(i);
            out.push_back(record::viewRecord(v));
            // This page draws only the records up to the next view.
            out.back().put("own", Value::flag(true));
            for (std::size_t j = 0; j < drawings.size(); ++j)
                if (owner(j) == i) appendView(out, drawings[j], w, h, int(j), warn);
        }
    }
    return out;
}

}  // namespace cadkit::gs::detail
