#pragma once
// The resource font map: 256 slots, by font number, filled from the host's resource font
// libraries (found by the file search as font files, kind 1; a later library's font replaces an
// earlier one of the same number; numbers from 256 up are left out), each font registered with
// the kit's font table under its name, and the built-in "CHAR_FAST_FONT" under the host's default
// font name unless a library font bears that name.
//
// The process has one map, built once (std::call_once) when the host services make their first
// database and never changed afterwards; so it is read from any thread without a lock. Its
// fonts enter the kit's font list again each time the DGN module starts after the map was built
// (module teardown takes every resource font out of that list).

#include <memory>
#include <vector>

#include "cadkit/host_services.h"
#include "rsc_font.h"
#include "rsc_library.h"

namespace dgn {

// What the host's services name: their resource file, their list of resource files (read after
// it) and the default font name.
struct RscFontSettings {
    OdString resourceFile;
    std::vector<OdString> resourceFiles;
    OdString defaultFontName = OdString(u"CHAR_FAST_FONT");
};

}  // namespace dgn

class OdDgRscFontMap {
public:
    static constexpr unsigned kSlots = 256;

    // Fills the slots from the settings' files, each looked for with `services` (kind 1): a file
    // that is not found is passed over, one that is found but no library is passed over with a
    // warning naming it (readRscFontLibrary). Null services: only the built-in font.
    static std::shared_ptr<const OdDgRscFontMap> build(const dgn::RscFontSettings& settings,
                                                       OdDbBaseHostAppServices* services);

    // The name of slot n; empty for a free slot or n past the slots.
    OdString getFontName(OdUInt32 n) const;
    // The descriptor of slot n, or null.
    const RscFontDescriptor* descriptor(OdUInt32 n) const;
    // The slot holding the fallback (the default font name), or -1 (never after build).
    int fallbackSlot() const { return fallbackSlot_; }
    const OdString& fallbackName() const { return fallbackName_; }

    // Reads the files into the slots; whether at least one file was found and read.
    bool loadFontFiles(const std::vector<OdString>& names, OdDbBaseHostAppServices* services);

private:
    std::vector<RscFontDescriptor> slots_ = std::vector<RscFontDescriptor>(kSlots);
    int fallbackSlot_ = -1;
    OdString fallbackName_;
};

namespace dgn {

// The process's map: built from the settings the first time (later calls change nothing), and its
// fonts registered with the kit's font list when they are not there yet.
void createRscFontMap(const RscFontSettings& settings, OdDbBaseHostAppServices* services);
// The process's map, or null before it is built.
const OdDgRscFontMap* rscFontMap();
// The name of resource font n in the process's map; empty without a map or a font there.
OdString rscFontName(OdUInt32 n);

// Makes a font object for each slot of the process's map (through the OdRscFont class) and
// enters it in the kit's font list, unless this was done since the module last started. The
// module calls it at start-up; nothing happens before the map is built.
void registerRscFonts();
// Forgets the font objects made for the kit's list (module teardown, after taking every resource
// font out of the kit's font list).
void releaseRscFonts();
// Takes every OdRscFont out of the kit's font list, and nothing else; the count removed.
unsigned removeRscFontsFromKit();

// What one drawing uses to find its resource fonts: the registered font of a number, else the
// built-in font, with one warning for the drawing (at the first number it misses).
class RscFontLookup {
public:
    explicit RscFontLookup(OdString drawingName = OdString()) : drawing_(std::move(drawingName)) {}
    // Null only when there is no map.
    OdFont* font(OdUInt32 number);

private:
    OdString drawing_;
    bool warned_ = false;
};

}  // namespace dgn
