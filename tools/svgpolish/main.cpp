#include "app.h"
#include "platform/dynlib/dynlib.h"
#include "svgpolish/fonts/glyph_font_pass.h"
#include "svgpolish/recompress/png_recompress.h"
#include "svgpolish/watermarks/watermark_step.h"

#include <iostream>

int main(int argc, char** argv) {
    svgpolish::PipelineHooks hooks;
    hooks.glyphPass = [](xercesc::DOMElement* root, bool cidKeyed) {
        svgpolish::fonts::runGlyphFontPass(root, cidKeyed);
    };
    // The engine's modules sit beside the real program: a link to it (as the conversion service
    // starts it) must not move the folder they are looked for in.
    svgpolish::recompress::setModuleFolder(platform::dynlib::program_folder());
    hooks.recompressImage = [](std::span<const uint8_t> png) { return svgpolish::recompress::recompressPng(png); };
    hooks.watermark = [](xercesc::DOMDocument* doc, const std::string& optionsFile) {
        return svgpolish::watermarks::applyWatermarkFile(doc, optionsFile);
    };
    return svgpolish::runSvgpolish(argc, argv, hooks, std::cout, std::cerr);
}
