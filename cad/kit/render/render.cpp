#include "cadkit/render.h"

#include <cmath>

#include "canvas.h"

namespace cadkit::render {

std::string renderLog(std::string_view text, Format format, const RenderOptions& options) {
    detail::Warnings warnings(&options.warning);
    switch (format) {
        case Format::svg: return detail::svgOf(text, warnings);
        case Format::pdf: return detail::pdfOf(text, warnings);
        case Format::png:
            if (!(options.dpi >= 1 && options.dpi <= 1e6))
                throw OdError(eInvalidInput, OD_T("the resolution is 1 to 1000000 dpi"));
            return detail::pngOf(text, warnings, options.dpi);
    }
    return {};
}

}  // namespace cadkit::render
