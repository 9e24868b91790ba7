#include "vectorize_log.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "cadkit/gi_vectorizer.h"
#include "cadkit/log_drawable.h"
#include "cadkit/log_vectorizer.h"

namespace cadkit::tools {

using record::GiLog;
using record::Record;
using vect::LogVectorizer;
using vect::LogWriter;

std::string vectorizeLog(const std::string& logText, double deviation) {
    auto log = std::make_shared<const GiLog>(GiLog::fromText(logText));
    const record::LogDrawable drawing(log);
    GiLog out;
    // Views, layer and line-type lines first, so that pages and by-level traits come out as in
    // the original.
    for (const Record& r : log->records())
        if (r.name == "view" || r.name == "layer" || r.name == "linetype") {
            Record copy = r;
            copy.depth = 0;
            out.records().push_back(std::move(copy));
        }
    LogVectorizer vect;
    LogWriter writer(out, vect);
    vect.writer = &writer;
    vect.setContext(drawing.context());
    vect.setDeviation(deviation);
    writer.setDrawContext(&vect);
    vect.setOutput(&writer);
    for (const OdGiDrawable* d : drawing.drawables()) vect.draw(d);
    return out.toText();
}

OdGeExtents3d logExtents(const std::string& logText) {
    auto log = std::make_shared<const GiLog>(GiLog::fromText(logText));
    const record::LogDrawable drawing(log);
    OdGiFastExtCalc calc;
    calc.setContext(drawing.context());
    for (const OdGiDrawable* d : drawing.drawables()) calc.draw(d);
    return calc.extents();
}

}  // namespace cadkit::tools
