#pragma once
// Resource font libraries: binary files that each hold several stroke fonts (number, name, a
// 96-byte header of metrics, a character table and each character's stroke words), read into
// descriptors; and the built-in font "CHAR_FAST_FONT", which needs no file.
//
// Every count and offset of a library is checked against the file's size before anything is
// allocated or read, and every stroke run must end inside its character's words: a library that
// fails any check is refused whole (false, with the reason), never read in part.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cadkit/wide_string.h"

// One character of a font's table.
struct RscGlyphInfo {
    OdInt16 code = 0;
    OdUInt16 width = 0;  // horizontal advance in font units
    OdInt16 leftExtent = 0;
    OdInt16 rightExtent = 0;
    OdUInt8 kept[12] = {};
};

// One character's strokes: runs of a nonzero marker word, a point count n and 2n words (x, y);
// zero words between runs are skipped.
struct RscGlyphVectors {
    OdInt32 offset = 0;     // of the vector record within the vector data
    OdInt32 wordCount = 0;  // of the stroke words
    std::vector<OdInt16> words;
};

struct RscFontDescriptor {
    OdUInt32 fontNumber = 0;
    OdUInt32 resourceIndex = 0;
    OdString name;

    // The 96-byte font header, field by field.
    OdUInt8 headerPrefix[32] = {};  // its 16-bit word at bytes 18-19 is the flags word
    OdUInt16 characterCount = 0;
    OdInt16 firstCharacter = 0;
    OdInt16 lastCharacter = 0;
    OdInt16 defaultCharacter = 0;
    OdUInt8 kept40[8] = {};
    OdUInt16 kept48 = 0;
    OdUInt16 fullHeight = 0;
    OdUInt16 cellSize = 0;
    OdUInt16 ascent = 0;
    OdInt16 defaultWidth = 0;
    OdUInt16 kept58 = 0;
    OdUInt16 missingAdvance = 0;
    OdUInt8 kept62[10] = {};
    OdUInt16 kept72 = 0;
    OdUInt8 kept74[16] = {};
    OdUInt16 kept90[3] = {};

    // Shared between copies of the descriptor and never changed once read, so fonts on any thread
    // may read them.
    std::shared_ptr<const std::vector<RscGlyphInfo>> glyphs;
    std::shared_ptr<const std::vector<RscGlyphVectors>> vectors;

    OdUInt16 flagsWord() const { return static_cast<OdUInt16>(headerPrefix[18] | headerPrefix[19] << 8); }
    // Bit 14 with bit 15 clear: the characters are filled outlines.
    bool isFilled() const { return (flagsWord() & 0xC000) == 0x4000; }
    std::size_t glyphCount() const { return glyphs ? glyphs->size() : 0; }
};

namespace dgn {

// Reads a library already in memory. False, with the reason, for a library that is cut short or
// whose counts, offsets or stroke runs do not fit.
bool parseRscFontLibrary(const std::uint8_t* data, std::size_t size, std::vector<RscFontDescriptor>& fonts,
                         std::string* reason = nullptr);

// Libraries larger than this are refused before they are read.
constexpr std::uint64_t kMaxRscLibraryBytes = std::uint64_t(64) << 20;

}  // namespace dgn

// Reads the library at `path` (a path the file search gave, or one a user named). True when the
// library was read whole; on false `fonts` is empty and a warning names the library and the
// reason (cadkit::warning).
bool readRscFontLibrary(const OdString& path, std::vector<RscFontDescriptor>& fonts);

// The built-in font: number 127, "CHAR_FAST_FONT", 89 stroked characters (33 to 122 but 96).
void makeFastFontDescriptor(RscFontDescriptor& font);
