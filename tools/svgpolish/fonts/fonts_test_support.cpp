/*
 * Gives the font tests their surroundings: parsed pages, scratch folders, files and child
 * processes. External programs go through runCommand, with paths passed through shellQuote;
 * haveTool lets a caller tell a missing program from a failing one. A typical check takes the font
 * out of a page with extractWoff, writes it to a TempDir, reads it back through fontReport and
 * compares a glyph line with expectedOutline. Xerces must be initialised before a ParsedSvg is
 * made and stay so until it is destroyed.
 */
#include "svgpolish/fonts/fonts_test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <xercesc/framework/LocalFileFormatTarget.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>

#include "svgpolish/fonts/number_text.h"
#include "svgpolish/common/base64.h"
#include "svgpolish/common/xml_text.h"

namespace svgpolish::fonts::testing {

using namespace xercesc;

ParsedSvg::ParsedSvg() : parser_(std::make_unique<XercesDOMParser>()) {
    parser_->setValidationScheme(XercesDOMParser::Val_Never);
    // Without namespace processing a name such as xlink:href is just a string with a colon, and a
    // page needs no declared prefix to parse.
    parser_->setDoNamespaces(false);
    parser_->setDoSchema(false);
    parser_->setLoadExternalDTD(false);
}

std::unique_ptr<ParsedSvg> ParsedSvg::fromText(const std::string& svg, const std::string& uri) {
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<ParsedSvg> parsed(new ParsedSvg());
    // The uri becomes the document URI, which GlyphFontPass hashes into the second part of the
    // family name.
    MemBufInputSource source(reinterpret_cast<const XMLByte*>(svg.data()), svg.size(), uri.c_str());
    parsed->parser_->parse(source);
    return parsed;
}

std::unique_ptr<ParsedSvg> ParsedSvg::fromFile(const std::filesystem::path& file) {
    std::unique_ptr<ParsedSvg> parsed(new ParsedSvg());
    parsed->parser_->parse(file.c_str());
    return parsed;
}

std::string ParsedSvg::serialize() const {
    DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(XStr("LS"));
    DOMLSSerializer* serializer = impl->createLSSerializer();
    DOMConfiguration* config = serializer->getDomConfig();
    // Leaves out the XML declaration, so the text starts with the page's own content.
    if (config->canSetParameter(XMLUni::fgDOMXMLDeclaration, false))
        config->setParameter(XMLUni::fgDOMXMLDeclaration, false);
    MemBufFormatTarget target;
    DOMLSOutput* output = impl->createLSOutput();
    output->setEncoding(XStr("UTF-8"));
    output->setByteStream(&target);
    serializer->write(document(), output);
    // The raw buffer belongs to target, so it is copied before the function returns. The output
    // and serializer are released by hand, as the DOM factory methods require.
    std::string text(reinterpret_cast<const char*>(target.getRawBuffer()), target.getLen());
    output->release();
    serializer->release();
    return text;
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "svgpolish-fonts-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so pattern must be a writable string and holds
    // the real folder name afterwards.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void writeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::filesystem::path& file, const std::vector<uint8_t>& bytes) {
    writeFile(file, std::string(bytes.begin(), bytes.end()));
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Searches PATH as the shell would, but skips empty entries, which a shell reads as the current
// folder.
bool haveTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((std::filesystem::path(dir) / name).c_str(), X_OK) == 0) return true;
    return false;
}

std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    // A quote cannot be escaped inside single quotes, so it closes the string, adds \' and reopens
    // it: it's becomes 'it'\''s'.
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The exit code stays -1 when the pipe cannot be opened and is also -1 when the shell is ended by
// a signal. A command the shell cannot find gives 127.
CommandResult runCommand(const std::string& command) {
    CommandResult result;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    size_t n = 0;
    while ((n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0) result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::optional<std::vector<uint8_t>> extractWoff(const std::string& svg) {
    const std::string marker = "base64,";
    const size_t start = svg.find("data:application/x-font-woff;");
    if (start == std::string::npos) return std::nullopt;
    const size_t data = svg.find(marker, start);
    // If the marker is missing, data is npos and this search finds nothing, so both results can be
    // tested together. Base64 has no ')', so the first one ends the data.
    const size_t end = svg.find(')', data);
    if (data == std::string::npos || end == std::string::npos) return std::nullopt;
    return base64Decode(std::string_view(svg).substr(data + marker.size(), end - data - marker.size()));
}

std::string FontReport::fact(const std::string& key) const {
    const auto found = facts.find(key);
    // The placeholder names the key, so a failed comparison in a test shows which fact was absent.
    return found == facts.end() ? std::string("<missing ") + key + ">" : found->second;
}

FontReport fontReport(const std::filesystem::path& fontFile) {
    FontReport report;
    const std::string script = std::string(QVX_SOURCE_DIR) + "/tools/svgpolish/fonts/testdata/font_report.py";
    const CommandResult run = runCommand("/usr/bin/python3 " + shellQuote(script) + " " + shellQuote(fontFile));
    report.raw = run.output;
    report.ran = run.exitCode == 0;
    std::istringstream lines(run.output);
    std::string line;
    // A line "glyph 65 gid 1" is stored as glyphs[65] = "gid 1"; any other line goes to facts,
    // where a repeated key keeps its last value. A line without a blank becomes a key with an
    // empty value. std::stoi throws if a glyph line has no number after its first word.
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        const std::string key = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (key == "glyph") {
            const size_t next = value.find(' ');
            report.glyphs[std::stoi(value.substr(0, next))] = value.substr(next + 1);
        } else {
            report.facts[key] = value;
        }
    }
    return report;
}

std::optional<CommandResult> otsSanitize(const std::filesystem::path& fontFile) {
    if (!haveTool("ots-sanitize")) return std::nullopt;
    const std::filesystem::path out = fontFile.string() + ".sanitized";
    return runCommand("ots-sanitize " + shellQuote(fontFile) + " " + shellQuote(out));
}

std::string expectedOutline(const std::string& pathData, double xShift) {
    // At 12 SVG units to 1000 font units, the point (0.3, -6) becomes " 25 500". The y axis flips
    // because SVG counts downwards and fonts upwards. xShift is in SVG units and is added before
    // scaling.
    auto point = [xShift](double x, double y) {
        return " " + std::to_string(static_cast<int>(std::trunc((x + xShift) * 1000.0 / 12 + 0.5))) + " " +
               std::to_string(static_cast<int>(std::trunc(0.5 - y * 1000.0 / 12)));
    };
    std::vector<std::pair<char, std::vector<double>>> segments;
    std::istringstream tokens(pathData);
    std::string token;
    while (tokens >> token) {
        if (token == "M" || token == "L" || token == "C" || token == "Z")
            segments.push_back({token[0], {}});
        else if (!segments.empty())
            segments.back().second.push_back(parseLeadingDouble(token));
    }
    // fontTools starts a contour only when something is drawn from the move, and closes every
    // contour it started.
    std::string out;
    // A move waits here until a line or curve follows, so "M 0 0 L 12 0 Z M 5 5" gives "M 0 0 L
    // 1000 0 Z" and the last move leaves no trace.
    std::string pendingMove;
    bool open = false;
    for (const auto& [command, numbers] : segments) {
        if (command == 'M' && numbers.size() >= 2) {
            if (open) out += " Z";
            open = false;
            pendingMove = " M" + point(numbers[0], numbers[1]);
        } else if (command == 'L' || command == 'C') {
            const size_t group = command == 'L' ? 2 : 6;
            // A command may carry several groups: twelve numbers after C give two curves. An
            // incomplete group at the end is ignored.
            for (size_t i = 0; i + group <= numbers.size(); i += group) {
                if (!open) {
                    out += pendingMove;
                    open = true;
                }
                out += command == 'L' ? " L" : " C";
                for (size_t k = 0; k < group; k += 2) out += point(numbers[i + k], numbers[i + k + 1]);
            }
        }
    }
    if (open) out += " Z";
    // Each piece begins with a blank, so the first one is cut off.
    return out.empty() ? out : out.substr(1);
}

}  // namespace svgpolish::fonts::testing
