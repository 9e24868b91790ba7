#pragma once
// The per-run document object of Svgpolish: owns the parser and the parsed SVG, runs the
// optimisation passes, the scrubbing and the raster embedding, and saves the result.

#include "bounded_parser.h"
#include "svgpolish/common/xerces_platform.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace svgpolish {

class SvgDocumentProcessor {
public:
    // Turns the glyph symbols below root into an embedded font; cidKeyed selects variant b.
    using GlyphPass = std::function<void(xercesc::DOMElement* root, bool cidKeyed)>;
    // Gets the bytes of an inline PNG; answers JPEG bytes when they should replace it.
    using InlineImageRecompressor = std::function<std::optional<std::vector<uint8_t>>(std::span<const uint8_t> png)>;

    // Messages about single elements go to out (path data, embedding) and err (load failures,
    // scrubbing); the program passes std::cout and std::cerr.
    SvgDocumentProcessor(std::ostream& out, std::ostream& err);
    ~SvgDocumentProcessor();
    SvgDocumentProcessor(const SvgDocumentProcessor&) = delete;
    SvgDocumentProcessor& operator=(const SvgDocumentProcessor&) = delete;

    // The largest source read; a page beyond it is refused unread.
    static constexpr uint64_t kMaxSourceBytes = uint64_t{256} << 20;
    // The parsed document may hold this many characters per byte of source (at least
    // kMinExpandedCharacters, at most kMaxExpandedCharacters) once its entities are expanded; a
    // document that would grow beyond that is refused as malformed.
    static constexpr uint64_t kExpansionFactor = 16;
    static constexpr uint64_t kMinExpandedCharacters = uint64_t{1} << 20;
    static constexpr uint64_t kMaxExpandedCharacters = uint64_t{256} << 20;
    static uint64_t expandedCharacterBudget(uint64_t sourceBytes);

    // Both unset by default: the glyph pass is skipped and inline images stay as they are.
    GlyphPass glyphPass;
    InlineImageRecompressor recompressImage;

    // Loads source and runs the passes of the mode (0, 1 or 2). False after a failure, whose
    // message has been printed.
    bool loadAndOptimize(const std::string& sourcePath, int mode);

    // Writes the document to target. The target appears only when it was written completely;
    // false (message printed) otherwise.
    bool save(const std::string& targetPath);

    // Raster-embedding mode: loads source and replaces every linked raster file by a data URI.
    // False after a load failure (message printed).
    bool embedRasterImages(const std::string& sourcePath);
    bool anyImageEmbedded() const { return embedded_; }
    const std::set<std::string>& embeddedFiles() const { return embeddedFiles_; }
    // Deletes the embedded files that are still the regular files read; call only after the
    // target has been saved.
    void deleteEmbeddedFiles();
    // Byte copy of source to target (a regular file of at most kMaxSourceBytes); false (message
    // printed) when it failed.
    bool copyFile(const std::string& sourcePath, const std::string& targetPath);

    xercesc::DOMDocument* document() const;
    xercesc::DOMElement* root() const;

    // The passes, public so that they can be run on their own.
    void addBackgroundRect(xercesc::DOMElement* root);
    void removeTextNodes(xercesc::DOMNode* node);
    void collectEmptySymbols(xercesc::DOMElement* e);
    void pruneEmptySymbols(xercesc::DOMElement* e);
    void mergeEqualGroups(xercesc::DOMElement* e);
    void optimizeElements(xercesc::DOMElement* e);
    void recompressInlineImage(xercesc::DOMElement* image);
    // False when the path was removed: its data draws nothing.
    bool compactPathData(xercesc::DOMElement* path);
    void scrubElement(xercesc::DOMElement* e);

private:
    enum class LoadResult { ok, cannotOpen, notRegularFile, tooLarge, malformed, notSvg };
    LoadResult parse(const std::string& sourcePath);
    bool reportLoad(LoadResult result, const std::string& sourcePath);
    // Runs body; a parser, DOM, memory or standard exception it throws is reported as
    // "Error optimizing: ..." and the result is false.
    bool guarded(const std::function<bool()>& body);
    void embedImage(xercesc::DOMElement* image, const std::string& baseFolder);
    void scrubAttributes(xercesc::DOMElement* e);

    std::ostream& out_;
    std::ostream& err_;
    XercesPlatform platform_;
    xercesc::SecurityManager securityManager_;
    // Outlives the parser: the document's memory comes from it.
    CappedMemoryManager memory_;
    std::unique_ptr<ExpansionBoundedParser> parser_;
    std::unordered_set<const xercesc::DOMElement*> collectedSymbols_;
    std::set<std::string> embeddedFiles_;
    // The identity (device, inode) of each embedded file as it was read.
    std::map<std::string, std::pair<uint64_t, uint64_t>> embeddedIdentity_;
    std::map<std::string, std::string> embeddedLinks_;
    std::string baseFolder_;
    bool embedded_ = false;
    std::set<std::u16string, std::less<>> elementWhiteList_;
    std::set<std::u16string, std::less<>> attributeWhiteList_;
};

}  // namespace svgpolish
