#pragma once
// The DOM parser of Svgpolish, held to a budget: the document it builds may not grow beyond a
// given number of characters however its entities expand, and no single allocation made while it
// parses may exceed a given size.

#include <xercesc/framework/MemoryManager.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include <cstddef>
#include <cstdint>
#include <limits>

namespace svgpolish {

// Allocations of the parser and of the document it builds. While a cap is set, an allocation above
// it fails (the XML library's out-of-memory exception) and is remembered, so that the caller can
// tell a document that outgrew its budget from a machine out of memory. An attribute value is
// built whole before the parser hands it over, so this is what bounds one made of many entity
// references.
class CappedMemoryManager : public xercesc::MemoryManager {
public:
    xercesc::MemoryManager* getExceptionMemoryManager() override;
    void* allocate(XMLSize_t size) override;
    void deallocate(void* p) override;

    void setCap(size_t bytes) {
        cap_ = bytes;
        capReached_ = false;
    }
    void clearCap() { cap_ = std::numeric_limits<size_t>::max(); }
    bool capReached() const { return capReached_; }

private:
    size_t cap_ = std::numeric_limits<size_t>::max();
    bool capReached_ = false;
};

// Thrown out of a parse that delivered more characters than its budget.
struct ExpandedSizeExceeded {};

class ExpansionBoundedParser : public xercesc::XercesDOMParser {
public:
    explicit ExpansionBoundedParser(CappedMemoryManager* memory);

    // The characters the next parse may deliver in all: text, attribute values (defaults from the
    // document type included), names, comments and processing instructions, counted after entity
    // expansion.
    void setBudget(uint64_t characters) {
        budget_ = characters;
        delivered_ = 0;
    }
    uint64_t delivered() const { return delivered_; }

    void docCharacters(const XMLCh* chars, XMLSize_t length, bool cdataSection) override;
    void docComment(const XMLCh* comment) override;
    void docPI(const XMLCh* target, const XMLCh* data) override;
    void ignorableWhitespace(const XMLCh* chars, XMLSize_t length, bool cdataSection) override;
    void startElement(const xercesc::XMLElementDecl& elemDecl, unsigned int urlId, const XMLCh* elemPrefix,
                      const xercesc::RefVectorOf<xercesc::XMLAttr>& attrList, XMLSize_t attrCount, bool isEmpty,
                      bool isRoot) override;

private:
    void count(uint64_t characters);

    uint64_t budget_ = std::numeric_limits<uint64_t>::max();
    uint64_t delivered_ = 0;
};

}  // namespace svgpolish
