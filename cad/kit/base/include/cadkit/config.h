#pragma once
// Process-wide settings of the kit, set once at start-up before conversions run; immutable while
// serving (per-conversion folders live in a cadkit::FileAccessScope instead).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "cadkit/wide_string.h"

namespace cadkit {

// Folders whose files names from drawings may reach (absolute UTF-8 paths): with the font folders
// they are the fixed roots of the file-name policy. A folder that does not exist is ignored.
struct Folders {
    std::vector<std::string> resources;
    std::vector<std::string> references;
    std::vector<std::string> palettes;
    std::vector<std::string> materials;
    std::vector<std::string> modules;
};

// Font settings.
struct FontConfig {
    std::vector<std::string> fontFolders;  // absolute UTF-8 paths; roots of the file-name policy
    // Whether a typeface the folders and substitutions do not give is matched through fontconfig.
    bool useFontconfig = true;
    // Typeface → font file name (looked for in the font folders); "*" stands for any typeface.
    std::map<std::string, std::string> substitutions;
    // The file every text style ends with when nothing else resolves.
    std::string fallbackFile = "DejaVuSans.ttf";
    // Big-font file name → the code page its double-byte codes are in (starts empty).
    std::map<std::string, int> bigFontCodePages;
};

struct Config {
    // The Windows code page of code page id 0 (and of ids the kit does not know).
    int systemCodePage = 1252;
    FontConfig fonts;
    Folders folders;
    // The variables DGN code would read from the process environment ("XELB_DG" …); the kit never
    // reads the real one. Names match exactly.
    std::map<std::string, std::string> environment;
    // The folder the font search calls the system folder (UTF-8); empty: that step finds nothing.
    std::string systemFolder;
    // Bytes one DGN container load may hold at once for its streams, inflated chunks and records
    // together. A load that would pass it ends with OdError(eOutOfMemory) before allocating, so a
    // small hostile file cannot make a conversion exhaust the worker's memory.
    std::uint64_t containerBudget = 256u * 1024 * 1024;
    // Bytes the gradient fills of one drawing may hold together for their triangles, edge flags
    // and vertex colours. A fill that would pass it is refused with OdError(eOutOfMemory) before it
    // grows further and drawn as its outline, so a small design of flooded fills cannot exhaust the
    // worker's memory.
    std::uint64_t gradientBudget = 64u * 1024 * 1024;
};

// Throws OdError(eInvalidInput) for a code page the kit cannot convert.
void configure(const Config& config);
Config config();
// Changes with every configure call: what was worked out from one configuration holds while it
// stays the same (config copies the whole of it).
std::uint64_t configGeneration();

// The value of a configured environment variable; false (value untouched) when it is not set.
bool environmentVariable(const OdString& name, OdString& value);

}  // namespace cadkit
