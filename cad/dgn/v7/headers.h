#pragma once
// The element header every V7 record holds: CRecHeader (the type and level word), CElHeader (plus a
// range) and CDispHeader (displayable elements: range, graphic group, properties, symbology and the
// attribute linkages after the body), with their interfaces.

#include "cadkit/Kit.h"
#include "linkages.h"

class CIsffInStream;
class CIsffOutStream;
class I_dgRecordsList;
class I_dgElemHeader;
class I_dgDispElemHeader;

namespace dgn7 {
constexpr int kEndOfDesign = 127;
constexpr OdUInt16 kLevelMask = 0x003F;
constexpr OdUInt16 kReservedBit = 0x0040;
constexpr OdUInt16 kComplexBit = 0x0080;
constexpr OdUInt16 kDeletedBit = 0x8000;
constexpr OdUInt16 kAttributesPresent = 0x0800;  // properties bit 11
inline OdUInt16 headerWord(int type, int level) { return OdUInt16(((type & 0x7F) << 8) | (level & 0x3F)); }
}  // namespace dgn7

class I_dgRecHeader {
public:
    virtual I_dgRecordsList* getComponents() { return nullptr; }
    virtual bool isKnown() const { return true; }
    virtual void* getTypeInterface() { return nullptr; }
    virtual I_dgElemHeader* getElemHeader() { return nullptr; }
    virtual int getLevel() const = 0;
    virtual void setUndeleted(bool undeleted) = 0;
    virtual void setLevel(int level) = 0;
    virtual int getType() const = 0;
    virtual bool isDeleted() const = 0;
    virtual ~I_dgRecHeader() = default;
    virtual void* getReserved() { return nullptr; }
};

class CRecHeader : public I_dgRecHeader {
public:
    CRecHeader() = default;
    CRecHeader(int type, int level) : headerWord(dgn7::headerWord(type, level)) {}
    explicit CRecHeader(OdUInt16 word) : headerWord(word) {}
    CRecHeader(const CRecHeader&) = default;
    CRecHeader& operator=(const CRecHeader&) = default;

    int getLevel() const override { return headerWord & dgn7::kLevelMask; }
    void setUndeleted(bool undeleted) override;
    void setLevel(int level) override;
    int getType() const override { return (headerWord >> 8) & 0x7F; }
    bool isDeleted() const override { return (headerWord & dgn7::kDeletedBit) != 0; }
    bool isComplexComponent() const { return (headerWord & dgn7::kComplexBit) != 0; }

    OdUInt16 headerWord = 0;
    // Where the element began in its design (0 for a record made in memory), for messages.
    OdUInt64 fileOffset = 0;
};

class I_dgElemHeader {
public:
    virtual void getRange(OdGePoint3d& low, OdGePoint3d& high) const = 0;
    virtual void setRange(const OdGePoint3d& low, const OdGePoint3d& high) = 0;
    virtual I_dgDispElemHeader* getDispElemHeader() { return nullptr; }

protected:
    ~I_dgElemHeader() = default;
};

class CElHeader : public CRecHeader, public I_dgElemHeader {
public:
    using CRecHeader::CRecHeader;
    CElHeader(const CElHeader&) = default;

    I_dgElemHeader* getElemHeader() override { return this; }
    void getRange(OdGePoint3d& low, OdGePoint3d& high) const override;
    void setRange(const OdGePoint3d& low, const OdGePoint3d& high) override;

    OdGePoint3d rangeLow, rangeHigh;
};

class I_dgDispElemHeader {
public:
    virtual bool getAssociationId(OdInt32& id) = 0;
    virtual int getFillColor() = 0;
    virtual OdUInt16 getSymbology() = 0;
    virtual void setProperties(OdUInt16 value) = 0;
    virtual OdUInt16 getProperties() = 0;
    virtual void setAssociationId(OdInt32 id) = 0;
    virtual void setFillColor(int colour) = 0;
    virtual void setSymbology(OdUInt16 value) = 0;
    virtual OdUInt16 getGraphicGroup() = 0;
    virtual void setGraphicGroup(OdUInt16 value) = 0;
    virtual CAttribList& getAttributes() = 0;

protected:
    ~I_dgDispElemHeader() = default;
};

class CDispHeader : public CElHeader, public I_dgDispElemHeader {
public:
    using CElHeader::CElHeader;
    // Copies the header word, range, graphic group, properties and symbology of a prototype; the
    // new record starts without linkages.
    CDispHeader(const CDispHeader& prototype);
    CDispHeader& operator=(const CDispHeader&) = delete;

    I_dgDispElemHeader* getDispElemHeader() override { return this; }
    bool getAssociationId(OdInt32& id) override;
    int getFillColor() override;
    OdUInt16 getSymbology() override { return symbology; }
    void setProperties(OdUInt16 value) override { properties = value; }
    OdUInt16 getProperties() override { return properties; }
    void setAssociationId(OdInt32 id) override;
    void setFillColor(int colour) override;
    void setSymbology(OdUInt16 value) override { symbology = value; }
    OdUInt16 getGraphicGroup() override { return graphicGroup; }
    void setGraphicGroup(OdUInt16 value) override { graphicGroup = value; }
    CAttribList& getAttributes() override { return attributes; }

    virtual void readAttributes(CIsffInStream& stream, OdUInt64 byteCount);
    virtual void writeAttributes(CIsffOutStream& out);

    CAttribList attributes;
    OdArray<OdUInt8> attributeBytes;
    OdUInt16 graphicGroup = 0;
    OdUInt16 properties = 0;
    OdUInt16 symbology = 0;
    OdUInt16 attributeIndex = 0;  // word 15 as read, so that an element without linkages writes back as it was
    // Set when a setter changed `attributes`: the writer then writes them after the data, no
    // longer the linkage bytes as read.
    bool linkagesChanged = false;
};
