#pragma once
// The record classes the read loop builds. Families whose own readers come later are held as raw
// records: the display header decoded, every other byte of the element kept as read, and complex
// elements with their components read into their own list.

#include "records_list.h"

class CIsffInStream;

// Every byte of an element after its first two words, for elements without a class of their own.
class I_dgUnknownRecord {
public:
    // The bytes and their count; an empty record sets the count 0 and fails with error 28.
    virtual const OdUInt8* getData(int& count) = 0;

protected:
    ~I_dgUnknownRecord() = default;
};

class CIsffUnknown : public CRecHeader, public I_dgUnknownRecord {
public:
    using CRecHeader::CRecHeader;
    bool isKnown() const override { return false; }
    void* getTypeInterface() override { return static_cast<I_dgUnknownRecord*>(this); }
    const OdUInt8* getData(int& count) override;

    OdArray<OdUInt8> rawData;
};

class I_dgDgnStoreComponent {
public:
    virtual OdUInt32 getDataSize() const = 0;
    virtual void setDataSize(OdUInt32 value) = 0;
    virtual OdUInt32 getShortForm() const = 0;
    virtual void setShortForm(OdUInt32 value) = 0;
    virtual OdUInt32 getSecondValue() const = 0;
    virtual void setSecondValue(OdUInt32 value) = 0;
    virtual OdUInt32 getThirdValue() const = 0;
    virtual void setThirdValue(OdUInt32 value) = 0;
    virtual OdUInt32 getFifthValue() const = 0;
    virtual void setFifthValue(OdUInt32 value) = 0;
    virtual OdUInt32 getLongDataSize() const = 0;
    virtual void setLongDataSize(OdUInt32 value) = 0;
    virtual OdUInt32 getChecksum() const = 0;
    virtual void setChecksum(OdUInt32 value) = 0;
    virtual const OdArray<OdUInt8>* getData() const = 0;
    virtual void setData(const OdArray<OdUInt8>& value) = 0;
    virtual const OdArray<OdUInt8>* getExtraData() const = 0;
    virtual void setExtraData(const OdArray<OdUInt8>& value) = 0;

protected:
    ~I_dgDgnStoreComponent() = default;
};

class CIsffDgnStoreComponent : public CRecHeader, public I_dgDgnStoreComponent {
public:
    CIsffDgnStoreComponent() : CRecHeader(38, 1) {}
    explicit CIsffDgnStoreComponent(OdUInt16 word) : CRecHeader(word) {}
    void* getTypeInterface() override { return static_cast<I_dgDgnStoreComponent*>(this); }

    OdUInt32 getDataSize() const override { return dataSize; }
    void setDataSize(OdUInt32 value) override { dataSize = value; }
    OdUInt32 getShortForm() const override { return shortForm; }
    void setShortForm(OdUInt32 value) override { shortForm = value; }
    OdUInt32 getSecondValue() const override { return secondValue; }
    void setSecondValue(OdUInt32 value) override { secondValue = value; }
    OdUInt32 getThirdValue() const override { return thirdValue; }
    void setThirdValue(OdUInt32 value) override { thirdValue = value; }
    OdUInt32 getFifthValue() const override { return fifthValue; }
    void setFifthValue(OdUInt32 value) override { fifthValue = value; }
    OdUInt32 getLongDataSize() const override { return longDataSize; }
    void setLongDataSize(OdUInt32 value) override { longDataSize = value; }
    OdUInt32 getChecksum() const override { return checksum; }
    void setChecksum(OdUInt32 value) override { checksum = value; }
    const OdArray<OdUInt8>* getData() const override { return &data; }
    void setData(const OdArray<OdUInt8>& value) override { data = value; }
    const OdArray<OdUInt8>* getExtraData() const override { return &extraData; }
    void setExtraData(const OdArray<OdUInt8>& value) override { extraData = value; }

    OdUInt32 dataSize = 0, shortForm = 0, secondValue = 0, thirdValue = 0, checksum = 0, fifthValue = 0,
             longDataSize = 0;
    OdArray<OdUInt8> data, extraData;
};

void readDgnStoreComponent(CIsffInStream& stream, CIsffDgnStoreComponent& record);
void writeUnknownRecord(CIsffOutStream& out, CIsffUnknown& record);

// A displayable element whose family reader comes later: the display header decoded, the bytes
// from word 18 to the end of the element (its linkages included) kept in `body`.
class CIsffRawElement : public CDispHeader {
public:
    using CDispHeader::CDispHeader;
    OdArray<OdUInt8> body;
};

// A complex element held raw: its own bytes up to its components in `body`, its components read
// into `components`.
class CIsffRawComplex : public CIsffRawElement {
public:
    using CIsffRawElement::CIsffRawElement;
    I_dgRecordsList* getComponents() override { return &components; }
    CIsffRecordsList components;
};

// The cell library header: a range of its own form (no display header) and components.
class CIsffCellHeader : public CElHeader {
public:
    using CElHeader::CElHeader;
    I_dgRecordsList* getComponents() override { return &components; }
    OdArray<OdUInt8> body;  // bytes from word 14 up to the components
    CIsffRecordsList components;
};

// A non-displayable record held raw (design settings, view layout, TCB extension ...).
class CIsffRawRecord : public CRecHeader {
public:
    using CRecHeader::CRecHeader;
    OdArray<OdUInt8> rawData;  // every byte after word 1
};

class CIsffSettings : public CIsffRawRecord {
public:
    using CIsffRawRecord::CIsffRawRecord;
    // Built from a type 5 level 8 header: the body is not read.
    bool fromOldHeader = false;
};
class CIsffViewsLayout : public CIsffRawRecord {
public:
    using CIsffRawRecord::CIsffRawRecord;
};
class CIsffTcbExtension : public CIsffRawRecord {
public:
    using CIsffRawRecord::CIsffRawRecord;
};
class CIsffTagSet : public CIsffRawRecord {
public:
    using CIsffRawRecord::CIsffRawRecord;
};
class CIsffCustLineStyleDef : public CIsffRawRecord {
public:
    using CIsffRawRecord::CIsffRawRecord;
};
// Every type 66 level 6 element of a design, one after the other.
class CIsffNamedLevel : public CIsffRawRecord {
public:
    using CIsffRawRecord::CIsffRawRecord;
    std::vector<OdArray<OdUInt8>> chunks;  // the bytes after word 1 of each element
};
class CIsffLevelSymbology : public CIsffRawElement {
public:
    using CIsffRawElement::CIsffRawElement;
};
class CIsffColorMap : public CIsffRawElement {
public:
    using CIsffRawElement::CIsffRawElement;
    OdUInt16 screenFlag = 0;
};

class I_dgReferenceOrder {
public:
    virtual void addFileNumber(OdUInt8 number) = 0;
    virtual int fileNumberCount() const = 0;
    virtual OdUInt8 fileNumberAt(int index) const = 0;

protected:
    ~I_dgReferenceOrder() = default;
};

class CIsffReferenceOrder : public CElHeader, public I_dgReferenceOrder {
public:
    using CElHeader::CElHeader;
    void* getTypeInterface() override { return static_cast<I_dgReferenceOrder*>(this); }
    void addFileNumber(OdUInt8 number) override { fileNumbers.push_back(number); }
    int fileNumberCount() const override { return int(fileNumbers.size()); }
    OdUInt8 fileNumberAt(int index) const override { return fileNumbers.at(OdUInt32(index)); }
    OdArray<OdUInt8> fileNumbers;
};
