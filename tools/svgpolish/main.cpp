#include "app.h"
#include "svgpolish/fonts/glyph_font_pass.h"
#include "svgpolish/watermarks/watermark_step.h"

#include <iostream>

int main(int argc, char** argv) {
    svgpolish::PipelineHooks hooks;
    hooks.glyphPass = [](xercesc::DOMElement* root, bool cidKeyed) {
        svgpolish::fonts::runGlyphFontPass(root, cidKeyed);
    };
    hooks.watermark = [](xercesc::DOMDocument* doc, const std::string& optionsFile) {
        return svgpolish::watermarks::applyWatermarkFile(doc, optionsFile);
    };
    return svgpolish::runSvgpolish(argc, argv, hooks, std::cout, std::cerr);
}
