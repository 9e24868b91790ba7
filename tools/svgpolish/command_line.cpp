#include "command_line.h"

#include <ostream>
#include <string_view>

namespace svgpolish {

std::string programFolderOf(const std::string& programName) {
    const size_t sep = programName.find_last_of("\\/");
    if (sep == std::string::npos || sep == 0) return programName;
    return programName.substr(0, sep);
}

std::optional<CommandLine> parseCommandLine(int argc, const char* const* argv) {
    if (argc < 3) return std::nullopt;
    CommandLine cl;
    cl.source = argv[1];
    cl.target = argv[2];
    cl.programFolder = programFolderOf(argv[0] ? argv[0] : "");
    // Options never combine: the first one recognised decides and the rest is ignored.
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-svga") {
            cl.mode = 1;
            break;
        }
        if (arg == "-svgb") {
            cl.mode = 2;
            break;
        }
        if (arg == "-watermark") {
            if (i + 1 >= argc) return std::nullopt;
            cl.watermarkFile = argv[i + 1];
            break;
        }
        if (arg == "-embedRasterImages") {
            cl.embedRasterImages = true;
            break;
        }
    }
    return cl;
}

void writeUsage(std::ostream& out, const std::string& programName) {
    out << "Usage: " << programName
        << " sourceSvgFile outSvgFile [-svga][-svgb][-watermark watermarkFile][-embedRasterImages] \n"
        << "Where \n"
        << "\tsourceSvgFile is the svg file to be processed.\n"
        << "\toutSvgFile is the processed svg file.\n"
        << "\t-svga is an optional flag indicating the output should be svga.\n"
        << "\t-svgb is an optional flag indicating the output should be svgb.\n"
        << "\t-watermark is a flag indicating the path to an optional watermark.json file.\n"
        << "\t-embedRasterImages is a flag indicating that referred raster images should be embedded into "
           "resulting svg. Embedded image files are removed then.\n"
        << "Version v2.4\n";
    out.flush();
}

}  // namespace svgpolish
