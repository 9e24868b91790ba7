#pragma once
// What a device's update hands its output: per view the header, the recorded records and the
// projection; and what is made of them (the recording device's log text, and the page log's
// records the renderers draw).

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "cadkit/gi_log.h"
#include "projection.h"

namespace cadkit::gs::detail {

struct ViewDrawing {
    record::LogView header;  // rectangle in device units
    double lens = 50;
    bool clipFront = false, clipBack = false, clip3d = false;
    double front = 0, back = 0;
    int mode = 0;
    std::vector<std::vector<OdGePoint2d>> region;  // device units
    Projection projection;                         // onto the page
    std::vector<record::Record> records;           // viewport traits, then the drawables
};

// The header record of a view: the renderers' "view" record with lens, clips, mode and region.
record::Record viewHeader(const ViewDrawing& drawing);

// The recording device's log: each view's header, then its records (moved out of the drawings).
std::string deviceLogText(std::vector<ViewDrawing>& drawings);

// A log in page space for the renderers: one page holding every view (SVG, bitmap) or a page per
// view (PDF), each view clipped to its part of the output rectangle and its clip region. The
// drawings' records are moved into it. With `pageOf` (a view's index for each view) a page per
// view that names itself, holding in their order the views that name it.
std::vector<record::Record> pageLogRecords(std::vector<ViewDrawing>& drawings, double pageWidth, double pageHeight,
                                           bool pagePerView, std::uint32_t background,
                                           const std::function<void(const std::string&)>& warn,
                                           const std::vector<int>* pageOf = nullptr);

// What a view puts on a page log, for a device that hands the renderer its records as they are
// recorded. The page's "view" record (a top view of the page, `first` giving the palette and the
// scales).
record::Record pageViewRecord(const ViewDrawing* first, double pageWidth, double pageHeight, std::uint32_t background);
// What opens the view: its clips and its transform; false, with a warning, when its front and back
// clips leave nothing to draw (and then nothing of the view goes on the page).
bool openView(std::vector<record::Record>& out, const ViewDrawing& drawing, double pageWidth, double pageHeight,
              int index, const std::function<void(const std::string&)>& warn);
// The layers frozen in the view.
std::set<std::uint64_t> frozenIn(const ViewDrawing& drawing);
// A recorded record as it goes on the page: false for what the page leaves out (viewport traits);
// the line of a layer frozen in the view is marked frozen (a page holds several views).
bool pageRecord(record::Record& record, const std::set<std::uint64_t>& frozen);
// What closes the view, after its records.
void closeView(std::vector<record::Record>& out, const ViewDrawing& drawing);

// The records of a view whose projection needs the geometry (perspective, front or back clips):
// flattened through the vectorizer, cut in eye space, projected onto the page, shifted by
// `offset` (page units). Texts and images are kept or dropped whole; a shell's face the
// triangulator refuses is left out alone, told to `warn` once with its drawable and the number of
// such faces; a drawable whose geometry fails otherwise is left out and told once.
// The records are consumed.
std::vector<record::Record> projectedRecords(std::vector<record::Record> records, const Projection& projection,
                                             const OdGeVector3d& offset,
                                             const std::function<void(const std::string&)>& warn = {});

}  // namespace cadkit::gs::detail
