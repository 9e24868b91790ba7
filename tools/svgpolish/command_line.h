#pragma once
// The command line of Svgpolish: source, target, then the first recognised option.

#include <iosfwd>
#include <optional>
#include <string>

namespace svgpolish {

struct CommandLine {
    std::string source;
    std::string target;
    int mode = 0;  // 0 plain, 1 "-svga", 2 "-svgb"
    std::optional<std::string> watermarkFile;
    bool embedRasterImages = false;
    // Folder of the program, from its own name; the imaging engine's modules are looked for there.
    std::string programFolder;
};

// nullopt when the usage text is due (too few arguments, or "-watermark" without a file).
std::optional<CommandLine> parseCommandLine(int argc, const char* const* argv);

void writeUsage(std::ostream& out, const std::string& programName);

// The text before the last separator of the program's name ('\' or '/'); the whole name when it
// has none, or only one at its start.
std::string programFolderOf(const std::string& programName);

}  // namespace svgpolish
