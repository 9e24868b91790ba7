#pragma once
// The glyph-to-font pass: replaces the glyph symbols of an SVG page (one path each, drawn through
// `use` elements) by one embedded WOFF font and the glyph uses by `text` runs.

#include <cstdint>
#include <string>
#include <vector>
#include <xercesc/dom/DOM.hpp>

#include "svgpolish/common/xml_text.h"

namespace svgpolish::fonts {

// Runs the pass once on the root `svg` element. cidKeyed builds the CID-keyed font (up to 1068
// code points) instead of the name-keyed one (up to 101).
void runGlyphFontPass(xercesc::DOMElement* root, bool cidKeyed);

struct GlyphUse {
    double x = 0;
    double y = 0;
    xercesc::DOMElement* use = nullptr;
};

struct GlyphRecord {
    XString id;
    std::string pathData;  // the outline as the font receives it (shifted when the glyph was)
    xercesc::DOMAttr* dAttribute = nullptr;
    xercesc::DOMElement* symbol = nullptr;
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    double xShift = 0, yShift = 0;
    bool rejected = false;
    std::vector<GlyphUse> uses;
    int32_t codePoint = -1;
};

class GlyphFontPass {
public:
    GlyphFontPass(xercesc::DOMElement* root, bool cidKeyed);
    GlyphFontPass(const GlyphFontPass&) = delete;
    GlyphFontPass& operator=(const GlyphFontPass&) = delete;

    void run();

    // 27 lowercase letters: 16 that change from run to run, then 11 derived from the document URI.
    const std::string& familyName() const { return familyName_; }

    // The position texts of `text` elements: "%.2f" with its last digit folded away.
    static std::string compactPosition(std::string fixedTwoDecimals);

private:
    void makeFamilyName();
    void collectGlyphSymbols();
    void addGlyphRecord(xercesc::DOMElement* symbol);
    static void measureGlyph(GlyphRecord& record);
    void collectGlyphUses();
    void assignCodePoints();
    static void shiftGlyph(GlyphRecord& record);
    std::vector<uint8_t> buildEmbeddedFont() const;
    void insertFontFace(const std::vector<uint8_t>& woff);
    void removeGlyphSymbols();
    void replaceUsesWithText();

    xercesc::DOMElement* root_;
    xercesc::DOMDocument* document_;
    std::vector<GlyphRecord> records_;
    std::string familyName_;
    bool cidKeyed_;
    // Ids of glyph symbols that a `use` this pass leaves in place still draws; those symbols stay.
    std::vector<XString> stillReferenced_;
};

}  // namespace svgpolish::fonts
