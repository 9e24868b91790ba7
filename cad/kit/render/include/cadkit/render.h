#pragma once
// Renderers of drawing logs (gi_log.h): SVG by our own writer, PNG and PDF on cairo.
//
// A log's "view" records each make one page (PDF holds them all; SVG and PNG the first). A log
// without one is fitted: its geometry fills an A4 page with a 5 % margin, seen from the top.
// Page space is points (1/72 inch); PNG has `dpi` pixels an inch.
//
// Every call renders on its own: a renderer keeps no state between calls or threads.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cadkit/gi_log.h"

namespace cadkit::render {

enum class Format { svg, png, pdf };

struct RenderOptions {
    // Pixels an inch of a PNG.
    double dpi = 96;
    // Told each kind of warning once a log (index colours without a palette, images without pixels …).
    std::function<void(const std::string&)> warning;
    // A geometry record that cannot be drawn (a circle whose normal is zero) is left out with a
    // warning naming its drawable, and the page goes on; otherwise it is the log's error.
    bool leaveOutFailing = false;
};

// A page side may need at most this many pixels (PNG) or points (SVG, PDF).
constexpr double kMaxPageSide = 16384;

// The output's bytes. OdError(eInvalidInput) "drawing log line N: …" for a log it cannot render
// (line 1 when no line is to blame, such as a page too large at the given dpi).
std::string renderLog(std::string_view logText, Format format, const RenderOptions& options = RenderOptions());

// The same for a log's records, parsed or made in memory: no text is written or read again. An
// error names the line the record would have in the log's text (its header is line 1).
std::string renderRecords(const std::vector<record::Record>& records, Format format,
                          const RenderOptions& options = RenderOptions());

// Takes each record of a log, in order.
using RecordFeed = std::function<void(const record::Record&)>;
// The same for a log made while it is drawn, which is then never held whole: `first` is its first
// record and `rest` hands every other one to the feed it is given. `rest` runs once for every
// pass over the log: once when `first` is the log's only view (a log without one is fitted first).
std::string renderRecordStream(const record::Record& first, const std::function<void(const RecordFeed&)>& rest,
                               Format format, const RenderOptions& options = RenderOptions());

}  // namespace cadkit::render
