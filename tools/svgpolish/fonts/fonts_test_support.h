#pragma once
// Helpers shared by the font tests: the XML library guard, SVG parsing and saving, temporary
// folders, peer tools run as child processes, and the font report of fontTools.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include <xercesc/dom/DOM.hpp>

#include "svgpolish/common/xerces_platform.h"
#include <xercesc/parsers/XercesDOMParser.hpp>

namespace svgpolish::fonts::testing {

using XercesGuard = svgpolish::XercesPlatform;

// A parsed SVG page: the parser owns the document. Parsed as the post-processor does: no
// validation, no namespaces, no external DTD.
class ParsedSvg {
public:
    static std::unique_ptr<ParsedSvg> fromText(const std::string& svg, const std::string& uri = "file:///page.svg");
    static std::unique_ptr<ParsedSvg> fromFile(const std::filesystem::path& file);

    xercesc::DOMDocument* document() const { return parser_->getDocument(); }
    xercesc::DOMElement* root() const { return document()->getDocumentElement(); }
    std::string serialize() const;

private:
    ParsedSvg();
    std::unique_ptr<xercesc::XercesDOMParser> parser_;
};

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

void writeFile(const std::filesystem::path& file, const std::string& bytes);
void writeFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes);
std::string readFile(const std::filesystem::path& file);

bool haveTool(const std::string& name);
// Single-quotes a path for /bin/sh.
std::string shellQuote(const std::string& text);

struct CommandResult {
    int exitCode = -1;
    std::string output;  // standard output and error together
};
CommandResult runCommand(const std::string& command);

// The WOFF bytes of the @font-face rule of a page, if any.
std::optional<std::vector<uint8_t>> extractWoff(const std::string& svg);

// fontTools' view of a font file (testdata/font_report.py): lines keyed by their first word;
// "glyph" lines keyed by code point.
struct FontReport {
    bool ran = false;
    std::string raw;
    std::map<std::string, std::string> facts;
    std::map<int, std::string> glyphs;  // code point -> "gid N width W cffwidth W outline ..."
    std::string fact(const std::string& key) const;
};
FontReport fontReport(const std::filesystem::path& fontFile);

// ots-sanitize's verdict; nullopt when the tool is missing.
std::optional<CommandResult> otsSanitize(const std::filesystem::path& fontFile);

// Expected fontTools outline text for simple absolute path data (M, L, C, Z with blanks), in font
// units: x * 1000/12 and -y * 1000/12, rounded half up.
std::string expectedOutline(const std::string& pathData, double xShift = 0);

}  // namespace svgpolish::fonts::testing
