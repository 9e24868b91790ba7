/*
 * Assembles test input as plain strings. Glyph symbols and uses are built first and handed to
 * svgPage, which wraps them in a complete page; manyGlyphPage does this in bulk for a chosen
 * number of glyphs. Separately, textPdf writes a small PDF with a correct cross-reference table,
 * and pdfPageToSvg turns such a file into SVG through an external program. The builders insert
 * their arguments unescaped, so ids and path data must already be valid inside an XML attribute.
 */
#include "svgpolish/fonts/fonts_test_pages.h"

#include <cstdio>
#include <string>

#include "svgpolish/fonts/fonts_test_support.h"
#include "svgpolish/fonts/number_text.h"

namespace svgpolish::fonts::testing {

// The attributes are exactly those GlyphFontPass::addGlyphRecord accepts: id, overflow="visible",
// d and style="stroke:none;". Any other attribute here would make the pass leave the symbol alone.
std::string glyphSymbol(const std::string& id, const std::string& pathData) {
    return "<symbol overflow=\"visible\" id=\"" + id + "\">\n<path style=\"stroke:none;\" d=\"" + pathData +
           "\"/>\n</symbol>\n";
}

std::string glyphUse(const std::string& id, double x, double y) {
    return "  <use xlink:href=\"#" + id + "\" x=\"" + formatFixed(x, 6) + "\" y=\"" + formatFixed(y, 6) + "\"/>\n";
}

std::string svgPage(const std::string& defs, const std::string& body, int width, int height) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
           std::to_string(width) + "pt\" height=\"" + std::to_string(height) + "pt\" viewBox=\"0 0 " +
           std::to_string(width) + " " + std::to_string(height) + "\" version=\"1.2\">\n<defs>\n<g>\n" + defs +
           "</g>\n</defs>\n<g id=\"surface1\">\n<rect x=\"0\" y=\"0\" width=\"" + std::to_string(width) +
           "\" height=\"" + std::to_string(height) +
           "\" style=\"fill:rgb(100%,100%,100%);fill-opacity:1;stroke:none;\"/>\n" + body + "</g>\n</svg>\n";
}

// The pair (i % 37, i / 37 % 29) first repeats at i = 37 * 29 = 1073, so outlines are distinct up
// to that count. Widths run from 2 to 7.4 and heights from 4 to 9.6, well inside the box that
// measureGlyph allows.
std::string manyGlyphPage(int count, int usesPerGlyph) {
    // Every glyph differs: a bar of varying width with a notch whose height varies too.
    std::string defs;
    std::vector<std::string> ids;
    for (int i = 0; i < count; ++i) {
        const std::string id = "glyph0-" + std::to_string(i + 1);
        const double w = 2 + (i % 37) * 0.15;
        const double h = 4 + (i / 37 % 29) * 0.2;
        const std::string ws = formatFixed(w, 6), hs = formatFixed(h, 6), ns = formatFixed(h / 2, 6);
        defs += glyphSymbol(id, "M 0.5 0 L 0.5 -" + hs + " C 1.5 -" + hs + " " + ws + " -" + ns + " " + ws + " -" + ns +
                                    " L " + ws + " 0 L " + formatFixed(w / 2, 6) + " -1.5 Z M 0.5 0 ");
        ids.push_back(id);
    }
    std::string body;
    const int perLine = 40;
    int placed = 0;
    // Each round places all glyphs once, so equal glyphs stand count places apart and lines mix
    // different ones.
    for (int u = 0; u < usesPerGlyph; ++u) {
        for (int i = 0; i < count; ++i, ++placed) {
            // A new styled group starts at every 40th use and closes the one before it; the last
            // group is closed after the loops.
            if (placed % perLine == 0) {
                if (placed > 0) body += "</g>\n";
                body += "<g style=\"fill:rgb(0%,0%,0%);fill-opacity:1;\">\n";
            }
            const double x = 20 + (placed % perLine) * 7.25;
            // Integer division gives all 40 uses of a line the same y, so the pass can join them
            // into one text element.
            const double y = 30 + (placed / perLine) * 14.5;
            body += glyphUse(ids[static_cast<size_t>(i)], x, y);
        }
    }
    if (placed > 0) body += "</g>\n";
    // Rounds up: 40 uses make 1 line, 41 make 2. The page grows by 15 per line against a line
    // pitch of 14.5, so the last baseline stays on it.
    const int lines = (placed + perLine - 1) / perLine;
    return svgPage(defs, body, 340, std::max(400, 40 + lines * 15));
}

std::string textPdf() {
    const std::string content =
        "BT /F1 24 Tf 72 720 Td (Glyphs to fonts: Hello, World!) Tj ET\n"
        "BT /F2 12 Tf 72 690 Td (The quick brown fox jumps over the lazy dog. 0123456789) Tj ET\n"
        "BT /F1 10 Tf 72 670 Td (Sphinx of black quartz, judge my vow; \\(parens\\) & <angles> [brackets]) "
        "Tj ET\n"
        "BT /F3 11 Tf 72 650 Td (Courier lines: x = y + 2 * z / 4 - 1 # ~ @ $ %) Tj ET\n"
        "BT /F2 18 Tf 72 620 Td (Quousque tandem abutere, Catilina, patientia nostra?) Tj ET\n"
        "BT /F1 9 Tf 72 600 Td (Small print at nine points with several words.) Tj ET\n";
    // Position decides the object number: entry i becomes object i + 1. References such as "4 0 R"
    // and the /Root entry depend on this order.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << /Font << /F1 5 0 "
        "R "
        "/F2 6 0 R /F3 7 0 R >> >> >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        // The offset must be taken before the object is appended, since the table points at the
        // first byte of "N 0 obj".
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    // The count includes the free entry 0, so seven objects give 8, as does /Size in the trailer.
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        // A cross-reference entry must be exactly 20 bytes: ten digits, a blank, five digits, a
        // blank, the letter, a blank and the newline.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

bool pdfPageToSvg(const std::filesystem::path& pdf, const std::filesystem::path& svg, int page) {
    if (!haveTool("pdftocairo")) return false;
    const std::string n = std::to_string(page);
    return runCommand("pdftocairo -svg -f " + n + " -l " + n + " " + shellQuote(pdf) + " " + shellQuote(svg))
                   .exitCode == 0 &&
           std::filesystem::exists(svg);
}

}  // namespace svgpolish::fonts::testing
