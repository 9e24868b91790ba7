#pragma once
// A TrueType (or other sfnt) face read through FreeType: unhinted outlines, no kerning or shaping,
// one glyph per code point. Each font has its own FreeType library and one mutex over the face and
// its glyph cache, so any thread may draw with it.

#include <memory>
#include <string>

#include "cadkit/font.h"

namespace cadkit {

class TrueTypeFont : public OdFont {
public:
    // The face in the file at `path` (trusted: found through the path policy or fontconfig).
    // OdError(eInvalidInput) naming the file and the reason for a file that is not a usable face:
    // unreadable, larger than 64 MiB, a table past the end of the file, more glyphs claimed than
    // the file holds, or a face FreeType refuses.
    static OdSmartPtr<TrueTypeFont> load(const std::string& path);
    // The same over bytes already read; `name` only names the face in errors.
    static OdSmartPtr<TrueTypeFont> fromBytes(std::string bytes, const std::string& name);

    TrueTypeFont();
    ~TrueTypeFont() override;

    OdUInt32 flags() const override { return kTrueType; }
    // Capital height: the OS/2 capital height, else the top of "H", else 0.7 em.
    double getAbove() const override;
    // The descender's depth (hhea).
    double getBelow() const override;
    OdResult drawGlyphToGeometry(OdUInt32 code, OdGePoint2d& advance, OdGiConveyorGeometry* geometry,
                                 const OdTextProperties* properties) override;
    void listCharacterCodes(OdArray<OdUInt32>& codes) const override;
    bool containsCharacter(OdUInt32 code) const override;
    void glyphOutline(OdUInt32 code, double deviation, GlyphOutline& outline) override;
    GlyphBox glyphBox(OdUInt32 code) override;

    // The glyph a code draws with (0, the missing glyph, when the face lacks it).
    OdUInt32 glyphIndex(OdUInt32 code) const;
    double unitsPerEm() const;
    const std::string& path() const;
    const std::string& family() const;
    // The name table's version without its "Version " prefix ("2.37").
    const std::string& version() const;
    // The face's file bytes (the PDF renderer hands them to its own FreeType face).
    const std::string& bytes() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};
typedef OdSmartPtr<TrueTypeFont> TrueTypeFontPtr;

}  // namespace cadkit
