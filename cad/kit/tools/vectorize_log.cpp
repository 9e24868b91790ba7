/*
 * Both functions parse the log text, wrap it in a LogDrawable and draw its drawables one after
 * another, one into a new log, the other into a bounding box.
 */
#include "vectorize_log.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cadkit/gi_vectorizer.h"
#include "cadkit/log_drawable.h"
#include "cadkit/log_vectorizer.h"
#include "cadkit/path_policy.h"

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
            // These records now precede every drawable, so one nested at depth 2, say, must become
            // top-level.
            copy.depth = 0;
            out.records().push_back(std::move(copy));
        }
    LogVectorizer vect;
    LogWriter writer(out, vect);
    // Needed before the first draw: beginDrawable and endDrawable use this pointer without a null
    // check.
    vect.writer = &writer;
    vect.setContext(drawing.context());
    vect.setDeviation(deviation);
    writer.setDrawContext(&vect);
    vect.setOutput(&writer);
    for (const OdGiDrawable* d : drawing.drawables()) vect.draw(d);
    // A refused face doesn't stop the conversion; three of them give one warning, "3 faces not
    // drawn: " and the first one's reason.
    if (const LogWriter::FacesLeftOut& left = writer.facesLeftOut(); left.count > 0)
        cadkit::warning(OdString::fromUtf8(std::to_string(left.count) + (left.count == 1 ? " face" : " faces") +
                                           " not drawn: " + left.why));
    return out.toText();
}

OdGeExtents3d logExtents(const std::string& logText) {
    auto log = std::make_shared<const GiLog>(GiLog::fromText(logText));
    const record::LogDrawable drawing(log);
    // One collector serves the whole loop, so its box spans all the drawables.
    OdGiFastExtCalc calc;
    calc.setContext(drawing.context());
    for (const OdGiDrawable* d : drawing.drawables()) calc.draw(d);
    return calc.extents();
}

}  // namespace cadkit::tools
