#pragma once
// The process-wide font table and the text-style resolution. Fonts are found by name in list
// order; each font file loads once per process. One mutex guards the table; fonts guard
// themselves.
//
// A text style resolves (OdGiTextStyle::loadStyleRec) in four steps:
//  1. its file name, else its typeface, in the font table (DGN resource fonts, registered shape
//     fonts);
//  2. a TrueType file name through the host's findFile, then the typeface: findFile, the
//     configured substitutions ("*" any typeface), then fontconfig when configured;
//  3. a ".shx" or extensionless name: findFile, then the shape loader;
//  4. the host's substituteFontName, then the configured fallback file, then a font of boxes.
// So a style always ends with a font. Names from drawings reach files only through findFile and
// the path policy. A file that is found but cannot be read as a font warns once and is passed over.

#include <string>

#include "cadkit/font.h"
#include "cadkit/gi_text_style.h"
#include "cadkit/stream_buf.h"

namespace cadkit {

class FontServices {
public:
    // Enters the font under the name; a name already there answers the font it holds.
    OdFont* registerFont(const OdString& name, OdFont* font);
    // By name: exact, then without case; null when absent.
    OdFont* findFont(const OdString& name) const;
    // In list order; null past the end.
    OdFont* fontAt(unsigned index) const;
    // False past the end.
    bool removeFontAt(unsigned index);
    unsigned numFonts() const;
    // See ShapeFont::create.
    OdFontPtr createShapeFont(OdStreamBuf* stream, OdUInt32 glyphCount, OdUInt32 dataLength, double above,
                              OdUInt32 entrySize, OdUInt32 unknown1, OdUInt32 unknown2);
    // The code page of a big font's double-byte codes (Config::fonts.bigFontCodePages by file
    // name, without case); 0 when it is not listed.
    int bigFontCodePage(const OdString& bigFontFileName) const;

    // Resolves the style's font and big font and hands them to setFontObjects.
    void loadStyle(const OdGiTextStyle& style, OdDbBaseDatabase* db);
    // The canonical path of the file a loaded font came from, or empty for a registered font.
    std::string fileOf(const OdFont* font) const;
};

FontServices& fontServices();

}  // namespace cadkit
