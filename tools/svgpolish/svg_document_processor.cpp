/*
 * Reads an SVG into a DOM tree, changes that tree in place pass by pass and writes it back as
 * text. One parser, set up in the constructor, serves each load: parse sorts the outcome into a
 * LoadResult, reportLoad turns that into a message, and loadAndOptimize runs the passes in a fixed
 * order inside guarded. save then serializes whatever document the parser holds, so it needs a
 * load before it. The tree belongs to the parser, and pointers into it die with the parser.
 */
#include "svg_document_processor.h"

#include "dom_walk.h"
#include "file_io.h"
#include "svgpolish/common/xml_text.h"

#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/OutOfMemoryException.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>

using namespace xercesc;

namespace svgpolish {
namespace {

// Remembers whether the parse met a fatal (well-formedness) error; such a document is refused.
class FatalErrorRecorder : public ErrorHandler {
public:
    void warning(const SAXParseException&) override {}
    void error(const SAXParseException&) override {}
    // Nothing is thrown from here, so parse() has to check the flag before it uses the document.
    void fatalError(const SAXParseException&) override { failed = true; }
    void resetErrors() override { failed = false; }
    bool failed = false;
};

// The XML library writes and measures documents recursively; nesting beyond this (far deeper
// than any drawing) would exhaust the stack, so such a document is refused at load.
constexpr int kMaxElementDepth = 10000;

// Follows parent and sibling links instead of recursing, since a recursive check would itself run
// out of stack on the input it is meant to catch. The root counts as depth 0: a chain of 10000
// elements below it passes, one of 10001 is refused.
bool nestedTooDeep(DOMElement* root) {
    int depth = 0;
    DOMElement* e = root;
    for (;;) {
        if (DOMElement* child = firstElement(e)) {
            e = child;
            if (++depth > kMaxElementDepth) return true;
            continue;
        }
        // Climbs from a finished subtree to the nearest ancestor with a following element;
        // stopping at root ends the walk, also for a root without children.
        while (e != root && !nextElement(e)) {
            e = static_cast<DOMElement*>(e->getParentNode());
            --depth;
        }
        if (e == root) return false;
        e = nextElement(e);
    }
}

// Deleter for the DOM load/save objects, which are given back through release() rather than
// delete.
template <class T>
struct Releaser {
    void operator()(T* p) const {
        if (p) p->release();
    }
};

}  // namespace

SvgDocumentProcessor::SvgDocumentProcessor(std::ostream& out, std::ostream& err)
    : out_(out), err_(err), parser_(std::make_unique<ExpansionBoundedParser>(&memory_)) {
    parser_->setValidationScheme(XercesDOMParser::Val_Never);
    // With namespaces off, names are compared as they are written, prefix included: xlink:href is
    // one plain attribute name, and x:svg does not count as svg.
    parser_->setDoNamespaces(false);
    parser_->setDoSchema(false);
    parser_->setLoadExternalDTD(false);
    // Nothing outside the source is ever read: no external DTD, no external entity.
    parser_->setDisableDefaultEntityResolution(true);
    // Entities are expanded in place so that every element they bring in is seen (and scrubbed)
    // like any other; the security manager bounds how many expansions there are, the parser's
    // budget how large the expanded document may grow.
    parser_->setCreateEntityReferenceNodes(false);
    parser_->setSecurityManager(&securityManager_);

    for (const char16_t* name :
         {u"clipPath", u"defs", u"feColorMatrix", u"filter", u"g", u"image", u"linearGradient", u"mask", u"path",
          u"pattern", u"radialGradient", u"rect", u"stop", u"style", u"svg", u"symbol", u"text", u"use", u"xml"})
        elementWhiteList_.emplace(name);
    // Names are matched whole, so xml:space is not covered by the entry space. A pass that writes
    // a new element or attribute needs its name in these lists, or scrubbing takes it out again.
    for (const char16_t* name : {u"clip-path",
                                 u"clip-rule",
                                 u"clip-to-self",
                                 u"comp-op",
                                 u"cx",
                                 u"cy",
                                 u"d",
                                 u"fill",
                                 u"filter",
                                 u"filterUnits",
                                 u"fx",
                                 u"fy",
                                 u"gradientTransform",
                                 u"gradientUnits",
                                 u"height",
                                 u"id",
                                 u"in",
                                 u"mask",
                                 u"offset",
                                 u"overflow",
                                 u"r",
                                 u"space",
                                 u"stroke",
                                 u"style",
                                 u"transform",
                                 u"type",
                                 u"values",
                                 u"version",
                                 u"viewBox",
                                 u"width",
                                 u"x",
                                 u"x1",
                                 u"x2",
                                 u"xmlns",
                                 u"xmlns:xlink",
                                 u"y",
                                 u"y1",
                                 u"y2",
                                 u"xlink:href",
                                 u"patternUnits",
                                 u"patternTransform",
                                 u"patternContentUnits",
                                 u"className",
                                 u"ownerSVGElement",
                                 u"preserveAspectRatio",
                                 u"viewportElement"})
        attributeWhiteList_.emplace(name);
}

// The parser frees the document into memory_, so it has to go first. The symbol set holds bare
// pointers into that document; clearing it does not follow them.
SvgDocumentProcessor::~SvgDocumentProcessor() {
    parser_.reset();
    collectedSymbols_.clear();
}

DOMDocument* SvgDocumentProcessor::document() const { return parser_->getDocument(); }

DOMElement* SvgDocumentProcessor::root() const {
    DOMDocument* doc = document();
    return doc ? doc->getDocumentElement() : nullptr;
}

// Comparing with the quotient before multiplying keeps the product from overflowing. From 16 MiB
// of source on, the budget stays at 268435456; up to 65536 bytes give the minimum of 1048576.
uint64_t SvgDocumentProcessor::expandedCharacterBudget(uint64_t sourceBytes) {
    const uint64_t scaled = sourceBytes > kMaxExpandedCharacters / kExpansionFactor ? kMaxExpandedCharacters
                                                                                    : sourceBytes * kExpansionFactor;
    return std::clamp(scaled, kMinExpandedCharacters, kMaxExpandedCharacters);
}

SvgDocumentProcessor::LoadResult SvgDocumentProcessor::parse(const std::string& sourcePath) {
    FileRead file = readRegularFile(sourcePath, kMaxSourceBytes);
    switch (file.status) {
        case FileReadStatus::ok: break;
        case FileReadStatus::notRegularFile: return LoadResult::notRegularFile;
        case FileReadStatus::tooLarge: return LoadResult::tooLarge;
        case FileReadStatus::cannotOpen: return LoadResult::cannotOpen;
    }
    // The input source below refers to these bytes without copying them, so they have to live
    // until the parse is over.
    const std::vector<uint8_t> bytes = std::move(file.bytes);
    // The parser holds the address of this local handler, so each way out after the next line has
    // to unset it again.
    FatalErrorRecorder errors;
    parser_->setErrorHandler(&errors);
    // A 200000-byte source gets a budget of 3200000 characters and a memory cap of 25600000 +
    // 1048576 = 26648576 bytes.
    const uint64_t budget = expandedCharacterBudget(bytes.size());
    parser_->setBudget(budget);
    // An attribute value is built whole before it is counted; no buffer for one within the budget
    // (held at up to twice its length in 16-bit units) needs more than this.
    memory_.setCap(static_cast<size_t>(budget * 4 * sizeof(XMLCh) + (size_t{1} << 20)));
    const XString systemId = toX(sourcePath);
    MemBufInputSource source(bytes.data(), bytes.size(), systemId.c_str(), false);
    bool outgrown = false;
    try {
        parser_->parse(source);
    } catch (const ExpandedSizeExceeded&) {
        outgrown = true;
    } catch (const OutOfMemoryException&) {
        // Reaching the cap means the document is too large. Otherwise memory has really run out,
        // and guarded() reports that instead of blaming the file.
        if (!memory_.capReached()) {
            memory_.clearCap();
            parser_->setErrorHandler(nullptr);
            throw;
        }
        outgrown = true;
    } catch (...) {
        memory_.clearCap();
        parser_->setErrorHandler(nullptr);
        throw;
    }
    memory_.clearCap();
    parser_->setErrorHandler(nullptr);
    // The order matters: the tree is examined once the parse is known to have ended without a
    // fatal error, and nestedTooDeep() needs a root that is not null.
    if (outgrown || errors.failed || !root() || nestedTooDeep(root())) return LoadResult::malformed;
    if (std::u16string_view(root()->getTagName()) != u"svg") return LoadResult::notSvg;
    return LoadResult::ok;
}

bool SvgDocumentProcessor::reportLoad(LoadResult result, const std::string& sourcePath) {
    switch (result) {
        case LoadResult::ok: return true;
        case LoadResult::cannotOpen: err_ << "Failed open file: " << sourcePath << '\n'; break;
        case LoadResult::notRegularFile:
            err_ << "Failed open file: " << sourcePath << ": not a regular file" << '\n';
            break;
        case LoadResult::tooLarge:
            err_ << "Failed open file: " << sourcePath << ": larger than " << kMaxSourceBytes << " bytes" << '\n';
            break;
        case LoadResult::malformed: err_ << "Malformed xml file: " << sourcePath << '\n'; break;
        case LoadResult::notSvg: err_ << "Missing svg root element in file: " << sourcePath << '\n'; break;
    }
    err_.flush();
    return false;
}

// The Xerces exceptions do not derive from std::exception, so each has a handler of its own. Other
// types pass through to the caller.
bool SvgDocumentProcessor::guarded(const std::function<bool()>& body) {
    try {
        return body();
    } catch (const XMLException& e) {
        err_ << "Error optimizing: " << toUtf8(e.getMessage()) << '\n';
    } catch (const DOMException& e) {
        err_ << "Error optimizing: " << toUtf8(e.getMessage()) << '\n';
    } catch (const OutOfMemoryException&) {
        err_ << "Error optimizing: out of memory" << '\n';
    } catch (const std::exception& e) {
        err_ << "Error optimizing: " << e.what() << '\n';
    }
    err_.flush();
    return false;
}

// A mode other than 1 or 2 gets the reduced set of passes. A failure midway leaves a partly
// changed document that save() would still write, so callers must go by the result.
bool SvgDocumentProcessor::loadAndOptimize(const std::string& sourcePath, int mode) {
    const bool extraPasses = mode == 1 || mode == 2;
    return guarded([&] {
        if (!reportLoad(parse(sourcePath), sourcePath)) return false;
        DOMElement* svg = root();
        addBackgroundRect(svg);
        if (extraPasses) removeTextNodes(svg);
        collectEmptySymbols(svg);
        pruneEmptySymbols(svg);
        if (extraPasses) mergeEqualGroups(svg);
        // Placed after merging but before compaction, so the glyph pass sees coordinates at full
        // precision. Calling an empty function would throw, hence the test.
        if (extraPasses && glyphPass) glyphPass(svg, mode == 2);
        optimizeElements(svg);
        // Last, so that whatever the earlier passes brought in is held to the white lists as well.
        scrubElement(svg);
        return true;
    });
}

bool SvgDocumentProcessor::save(const std::string& targetPath) {
    DOMDocument* doc = document();
    if (!doc) return false;
    bool written = false;
    try {
        DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(u"LS");
        std::unique_ptr<DOMLSSerializer, Releaser<DOMLSSerializer>> serializer(impl->createLSSerializer());
        DOMConfiguration* config = serializer->getDomConfig();
        if (config->canSetParameter(XMLUni::fgDOMWRTFormatPrettyPrint, false))
            config->setParameter(XMLUni::fgDOMWRTFormatPrettyPrint, false);
        // Without a declaration a reader assumes UTF-8, which holds for both encodings tried
        // below, as ASCII is a subset of it.
        if (config->canSetParameter(XMLUni::fgDOMXMLDeclaration, false))
            config->setParameter(XMLUni::fgDOMXMLDeclaration, false);
        serializer->setNewLine(u"\r\n");
        // The size is a starting capacity. The target file is not touched until the whole text
        // exists in memory. Declared before output, which points at it and so must be released
        // first.
        MemBufFormatTarget target(1 << 20);
        std::unique_ptr<DOMLSOutput, Releaser<DOMLSOutput>> output(impl->createLSOutput());
        output->setByteStream(&target);
        // Characters outside ASCII become character references. Comments, CDATA sections and
        // processing instructions cannot hold references; a document with such characters there
        // is written as UTF-8 instead of being cut short.
        bool serialized = false;
        for (const char16_t* encoding : {u"US-ASCII", u"UTF-8"}) {
            // Drops what a failed first attempt has already written; otherwise the UTF-8 text
            // would follow a fragment.
            target.reset();
            output->setEncoding(encoding);
            if ((serialized = serializer->write(doc, output.get()))) break;
        }
        if (serialized) {
            written = writeFileAtomically(targetPath, std::span<const uint8_t>(target.getRawBuffer(), target.getLen()));
            if (!written) err_ << "Failed write file: " << targetPath << ": " << std::strerror(errno) << '\n';
        } else {
            err_ << "Failed write file: " << targetPath << '\n';
        }
    } catch (const XMLException& e) {
        err_ << "Failed write file: " << targetPath << ": " << toUtf8(e.getMessage()) << '\n';
    } catch (const DOMException& e) {
        err_ << "Failed write file: " << targetPath << ": " << toUtf8(e.getMessage()) << '\n';
    } catch (const OutOfMemoryException&) {
        err_ << "Failed write file: " << targetPath << ": out of memory" << '\n';
    }
    err_.flush();
    return written;
}

}  // namespace svgpolish
