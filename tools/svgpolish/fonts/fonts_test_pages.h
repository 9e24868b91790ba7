#pragma once
// Small SVG pages in the shape the PDF renderer writes them: glyph symbols in defs, drawn through
// `use` elements inside styled groups; and a minimal PDF with text for pages the renderer makes.

#include <filesystem>
#include <string>
#include <vector>

namespace svgpolish::fonts::testing {

std::string glyphSymbol(const std::string& id, const std::string& pathData);
std::string glyphUse(const std::string& id, double x, double y);
// A page of the given size with `defs` content inside <defs><g>…</g></defs>, then the body.
std::string svgPage(const std::string& defs, const std::string& body, int width = 600, int height = 400);

// A page drawing `count` distinct glyph outlines, each used once (or `usesPerGlyph` times), in
// lines of text.
std::string manyGlyphPage(int count, int usesPerGlyph = 1);

// A one-page PDF with a few lines of text in the standard fonts (which the renderer substitutes).
std::string textPdf();

// Renders page `page` of the PDF to SVG with pdftocairo; false when the tool is missing or fails.
bool pdfPageToSvg(const std::filesystem::path& pdf, const std::filesystem::path& svg, int page = 1);

}  // namespace svgpolish::fonts::testing
