#pragma once
// What the tests of dimensions read from generated designs share: the suite that makes them, an
// element drawn alone as a device draws it with the warnings it gave, the log kept for a person to look at, and for the
// hostile designs the dimensions of the default model, the section of one drawable in a log, the
// counts a drawing is judged by and an option of the wrong class.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "dimensions/dim_bytes.h"
#include "dimensions/dim_drawing_testing.h"
#include "dimensions/dim_options.h"
#include "dimensions/dimension.h"
#include "draw/context.h"
#include "models/model_classes.h"
#include "testing/generated_designs.h"
#include "text/text_testing.h"

namespace dgn::dimtesting {

// A suite over the generated designs: made (or found made) once for the suite, in dir_.
class GeneratedDesignsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = dgn::testing::generateV8Designs(dgn::testing::textEnvironment());
        ASSERT_FALSE(dir_.empty());
    }

    static inline std::string dir_;
};

// For a person to look at: the log kept under DGN_LOOK_DIR when it is set.
inline void keep(const std::string& log, const std::string& name) {
    const char* look = std::getenv("DGN_LOOK_DIR");
    if (!look || !*look) return;
    std::filesystem::create_directories(look);
    std::ofstream(std::filesystem::path(look) / name) << log;
}

// The element of that handle drawn alone as a device draws it, then the warnings it gave.
inline std::string drawnElement(OdDgDatabase* db, OdUInt64 handle) {
    const OdDgElementPtr element = db->findElementId(handle).openElement(OdDg::kForRead);
    if (!element) return "no element " + std::to_string(handle) + "\n";
    DesignRecorder r(db);
    r.recorder.drawCatching(element.get());
    r.context.setDatabase(nullptr);
    std::string text = r.recorder.log().toText();
    for (const std::string& w : dgn::testing::textEnvironment().host().warningTexts()) text += "warning " + w + "\n";
    return text;
}

// A handle as the warnings and draw records write it.
inline std::string handleText(OdUInt64 h) {
    char text[32];
    std::snprintf(text, sizeof text, "%llX", static_cast<unsigned long long>(h));
    return text;
}

// The dimensions among the graphics of the design's default model, in order.
inline std::vector<OdDgDimensionPtr> dimensionsOf(OdDgDatabase* db) {
    std::vector<OdDgDimensionPtr> out;
    OdDgModelPtr model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForRead).get());
    for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance())
        if (OdDgDimensionPtr d = OdDgDimension::cast(it->currentId().openElement(OdDg::kForRead).get()))
            out.push_back(d);
    return out;
}

// What a drawable draws as a device draws it: the log, its geometry records (of the kinds the
// caller counts) with their points, and its warnings.
struct Drawn {
    std::string log;
    int geometry = 0;
    int points = 0;
    std::vector<std::string> warnings;
};

inline Drawn drawCounting(OdDgDatabase* db, const OdGiDrawable* drawable,
                          const std::vector<std::string>& geometryKinds) {
    DesignRecorder dr(db, false);
    dr.recorder.drawCatching(drawable);
    dr.context.setDatabase(nullptr);
    Drawn out;
    out.log = dr.recorder.log().toText();
    for (const cadkit::record::Record& r : dr.recorder.log().records())
        for (const std::string& g : geometryKinds)
            if (r.name == g) {
                ++out.geometry;
                if (const cadkit::record::Value* n = r.find("n")) out.points += static_cast<int>(n->asInteger());
            }
    out.warnings = dgn::testing::textEnvironment().host().warningTexts();
    return out;
}

// The records of the drawable whose draw record starts with `head`, up to its end, without their
// indentation.
inline std::string section(const std::string& log, const std::string& head) {
    std::istringstream in(log);
    std::string line, out;
    int depth = -1;
    while (std::getline(in, line)) {
        const std::size_t at = line.find_first_not_of(' ');
        const std::string rec = at == std::string::npos ? std::string() : line.substr(at);
        if (depth < 0) {
            if (rec.rfind(head, 0) != 0) continue;
            depth = 0;
        }
        if (rec.rfind("draw ", 0) == 0) ++depth;
        if (rec == "end" && --depth == 0) break;
        out += rec + "\n";
    }
    return out;
}

// An option of the given type (the offset's, the terminators') that is of another class, as a
// hostile design or a careless caller might put one in that slot.
template <OdUInt32 kType>
class ForeignOption : public OdDgDimOption {
public:
    OdRxClass* isA() const override { return OdDgDimOptionView::desc(); }
    OdUInt32 getType() const override { return kType; }
    void readData(dgn::DimReader&) override {}
    void writeData(dgn::DimWriter&) const override {}
};

// A number that is not finite, as the log writes one.
inline const std::regex kNotFinite("(^|[^A-Za-z])-?(nan|inf)", std::regex::icase);

}  // namespace dgn::dimtesting
