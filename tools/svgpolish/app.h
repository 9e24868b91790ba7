#pragma once
// One run of Svgpolish: command line, load, passes, watermarks or raster embedding, save.

#include "svg_document_processor.h"

#include <xercesc/dom/DOMDocument.hpp>

#include <functional>
#include <iosfwd>
#include <string>

namespace svgpolish {

// Draws the watermarks of an options file onto the document; answers the exit code: 0 to go on
// and save, anything else to end the run with that code and no target (message already printed).
using WatermarkStep = std::function<int(xercesc::DOMDocument* doc, const std::string& optionsFile)>;

// The steps that live outside the core; each one left empty is skipped.
struct PipelineHooks {
    SvgDocumentProcessor::GlyphPass glyphPass;
    SvgDocumentProcessor::InlineImageRecompressor recompressImage;
    WatermarkStep watermark;
};

// Exit codes: 0 done (or load failure: no target), 1 usage, 2 watermark step failed or the
// target could not be written (no target).
int runSvgpolish(int argc, const char* const* argv, const PipelineHooks& hooks, std::ostream& out,
                 std::ostream& err);

}  // namespace svgpolish
