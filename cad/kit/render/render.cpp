/*
 * Wraps each of the three forms a log can take, text, parsed records or a stream of records, in a
 * LogSource and hands it to one function that picks the writer for the format. Warnings are built
 * afresh in each call, so "once a log" starts over with every output.
 */
#include "cadkit/render.h"

#include <cmath>

#include "canvas.h"

namespace cadkit::render {

namespace {

std::string render(const detail::LogSource& log, Format format, const RenderOptions& options) {
    detail::Warnings warnings(&options.warning, options.leaveOutFailing);
    switch (format) {
        case Format::svg: return detail::svgOf(log, warnings);
        case Format::pdf: return detail::pdfOf(log, warnings);
        case Format::png:
            // Negated so that a NaN resolution, for which both comparisons are false, is refused
            // as well. SVG and PDF do not look at dpi.
            if (!(options.dpi >= 1 && options.dpi <= 1e6))
                throw OdError(eInvalidInput, OD_T("the resolution is 1 to 1000000 dpi"));
            return detail::pngOf(log, warnings, options.dpi);
    }
    // Reached only with a value outside the enumeration; the output is then empty.
    return {};
}

}  // namespace

std::string renderLog(std::string_view text, Format format, const RenderOptions& options) {
    return render(detail::LogSource(text), format, options);
}

std::string renderRecords(const std::vector<record::Record>& records, Format format, const RenderOptions& options) {
    return render(detail::LogSource(records), format, options);
}

std::string renderRecordStream(const record::Record& first, const std::function<void(const RecordFeed&)>& rest,
                               Format format, const RenderOptions& options) {
    return render(detail::LogSource(first, rest), format, options);
}

}  // namespace cadkit::render
