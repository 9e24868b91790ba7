#pragma once
// What the tests that draw dimensions built in a design share: the points and turns they are
// built of, the geometry records a drawing gives as text, the parts of an explode that draw, the
// counting of records in such a log, and a stand-in text of a fixed box that notes where it is
// drawn.

#include <cmath>
#include <initializer_list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "dimensions/dim_options.h"
#include "dimensions/dim_text_draw.h"
#include "dimensions/dimension.h"
#include "draw/context.h"
#include "models/model_classes.h"
#include "text/text_testing.h"

namespace dgn::dimtesting {

// A point of a dimension at (x, y) in its plane, its first offset and flags as given.
inline DimensionPointRecord point(double x, double y, double firstOffset = 0.0, OdUInt16 flags = 0) {
    DimensionPointRecord p;
    p.position = OdGePoint3d(x, y, 0);
    p.firstOffset = firstOffset;
    p.flags = flags;
    return p;
}

// The dimension turned by angle about the view's z axis.
inline void rotate(OdDgDimension* d, double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    const double m[9] = {c, -s, 0, s, c, 0, 0, 0, 1};
    d->setRotationMatrix(m);
}

// A recorder that draws in the design as a device draws, the warnings cleared when it is made.
// Without resolveResources it records the resources' references and not what they resolve to.
struct DesignRecorder {
    // The context already on the design when the recorder is made from it.
    struct Context : OdStaticRxObject<OdGiContextForDgDatabase> {
        explicit Context(OdDgDatabase* db) { setDatabase(db); }
    };

    explicit DesignRecorder(OdDgDatabase* db, bool resolveResources = true)
        : context(db), recorder(&context, options(resolveResources)) {
        dgn::testing::textEnvironment().host().clearWarnings();
    }
    static cadkit::record::RecorderOptions options(bool resolveResources) {
        cadkit::record::RecorderOptions o;
        o.resolveResources = resolveResources;
        return o;
    }

    Context context;
    cadkit::record::GiRecorder recorder;
};

// The log of the drawables drawn one after another in the design: the records that start with
// one of `kinds`, without indentation, then the warnings.
inline std::string geometryLog(OdDgDatabase* db, const std::vector<const OdGiDrawable*>& drawables,
                               std::initializer_list<const char*> kinds) {
    DesignRecorder r(db, false);
    for (const OdGiDrawable* d : drawables) r.recorder.draw(d);
    std::string out, line;
    std::istringstream in(r.recorder.log().toText());
    while (std::getline(in, line)) {
        const std::size_t at = line.find_first_not_of(' ');
        if (at == std::string::npos) continue;
        const std::string rec = line.substr(at);
        for (const char* g : kinds)
            if (rec.rfind(g, 0) == 0) out += rec + "\n";
    }
    for (const std::string& w : dgn::testing::textEnvironment().host().warningTexts()) out += "warning " + w + "\n";
    return out;
}

// The drawables drawn one after another in the design (the warnings cleared first), each record
// handed to `read` in order; the log as text.
template <class Read>
std::string drawnRecords(OdDgDatabase* db, const std::vector<const OdGiDrawable*>& drawables, Read&& read) {
    DesignRecorder dr(db);
    for (const OdGiDrawable* d : drawables) dr.recorder.draw(d);
    for (const cadkit::record::Record& r : dr.recorder.log().records()) read(r);
    return dr.recorder.log().toText();
}

// The points of a polyline record, in order.
inline std::vector<OdGePoint3d> pointsOf(const cadkit::record::Record& polyline) {
    std::vector<OdGePoint3d> pts;
    for (std::size_t i = 0; polyline.bare(i); ++i) pts.push_back(polyline.bare(i)->asPoint());
    return pts;
}

// The parts an explode gives that draw, in order.
inline std::vector<const OdGiDrawable*> drawablesOf(const OdRxObjectPtrArray& parts) {
    std::vector<const OdGiDrawable*> out;
    for (const OdRxObjectPtr& p : parts)
        if (const auto* e = dynamic_cast<const OdGiDrawable*>(p.get())) out.push_back(e);
    return out;
}

// How often `what` occurs in the log.
inline int count(const std::string& log, const std::string& what) {
    int n = 0;
    for (std::size_t at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
}

// A laid-out text of a fixed box (0,0)-(width,height) of the given kind that notes where it is
// drawn.
template <OdUInt32 kKind>
class RecordingBoxText : public OdDgDimTextDraw {
public:
    RecordingBoxText(double width, double height) : width_(width), height_(height) {}
    void buildText(const OdDgDimension*, const EDimension*) override {}
    bool layoutText(const OdDgDimension*, const EDimension*, OdGiWorldDraw*, double, OdUInt32, double) override {
        return true;
    }
    bool drawText(const OdDgDimension*, OdGiWorldDraw*, const OdGePoint3d& origin, const OdGeVector3d& direction,
                  const OdGeVector3d&) override {
        origins.push_back(origin);
        directions.push_back(direction);
        return true;
    }
    OdGeExtents3d& getExtents(OdGeExtents3d& e, OdUInt32, OdUInt32) const override {
        e.set(OdGePoint3d(0, 0, 0), OdGePoint3d(width_, height_, 0));
        return e;
    }
    OdUInt32 getTextKind() const override { return kKind; }

    std::vector<OdGePoint3d> origins;
    std::vector<OdGeVector3d> directions;

private:
    double width_, height_;
};

// A dual-unit box text, with or without symbols, whose separator line runs from its origin along
// its direction a box's width 1000 long: a length no other line of a test drawing has.
template <OdUInt32 kKind>
class DualBoxText : public RecordingBoxText<kKind> {
public:
    static constexpr double kSeparatorLength = 1000;
    DualBoxText(double width, double height, bool symbols)
        : RecordingBoxText<kKind>(width, height), symbols_(symbols) {}
    bool isDualUnit() const override { return true; }
    bool hasUnitSeparatorLine() const override { return symbols_; }
    bool getUnitSeparatorLine(const OdGePoint3d& origin, const OdGeVector3d& direction, const OdGeVector3d&,
                              OdGePoint3d& start, OdGePoint3d& end) const override {
        start = origin;
        end = origin + direction.normal() * kSeparatorLength;
        return true;
    }

private:
    bool symbols_;
};

// A tolerance option of the given values on the dimension, its texts 1 high and 0.75 wide, its
// gaps 0.5 across and 0.25 between the stacked values.
inline OdSmartPtr<OdDgDimOptionTolerance> addTolerance(OdDgDimension* dim, double upper, double lower) {
    OdSmartPtr<OdDgDimOptionTolerance> t = OdDgDimOptionTolerance::create();
    t->setUpperValue(upper);
    t->setLowerValue(lower);
    t->setTextHeight(1.0);
    t->setTextWidth(0.75);
    t->setFirstSpacing(0.5);
    t->setSecondSpacing(0.25);
    dim->setOption(t.get());
    return t;
}

// The prefix and suffix symbol codes of the dimension's record.
inline void setSymbolCodes(OdDgDimension* dim, OdUInt32 prefix, OdUInt32 suffix) {
    OdUInt32& c = dim->dimension()->record().flagsC;
    c = (c & ~(7u << 12) & ~(7u << 16)) | (prefix << 12) | (suffix << 16);
}

// A text object of class T built for the dimension.
template <class T>
std::unique_ptr<T> builtText(OdDgDimension* dim) {
    auto t = std::make_unique<T>();
    t->buildText(dim, dim->dimension());
    return t;
}

}  // namespace dgn::dimtesting
