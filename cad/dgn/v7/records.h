#pragma once
// The record classes the read loop builds. Families whose own readers come later are held as raw
// records: the display header decoded, every other byte of the element kept as read, and complex
// elements with their components read into their own list.

#include "design_records.h"
#include "records_list.h"
#include "view_records.h"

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
    void setDataSize(OdUInt32 value) override {
        dataSize = value;
        rawData.clear();
    }
    OdUInt32 getShortForm() const override { return shortForm; }
    void setShortForm(OdUInt32 value) override {
        shortForm = value;
        rawData.clear();
    }
    OdUInt32 getSecondValue() const override { return secondValue; }
    void setSecondValue(OdUInt32 value) override {
        secondValue = value;
        rawData.clear();
    }
    OdUInt32 getThirdValue() const override { return thirdValue; }
    void setThirdValue(OdUInt32 value) override {
        thirdValue = value;
        rawData.clear();
    }
    OdUInt32 getFifthValue() const override { return fifthValue; }
    void setFifthValue(OdUInt32 value) override {
        fifthValue = value;
        rawData.clear();
    }
    OdUInt32 getLongDataSize() const override { return longDataSize; }
    void setLongDataSize(OdUInt32 value) override {
        longDataSize = value;
        rawData.clear();
    }
    OdUInt32 getChecksum() const override { return checksum; }
    void setChecksum(OdUInt32 value) override {
        checksum = value;
        rawData.clear();
    }
    const OdArray<OdUInt8>* getData() const override { return &data; }
    void setData(const OdArray<OdUInt8>& value) override {
        data = value;
        rawData.clear();
    }
    const OdArray<OdUInt8>* getExtraData() const override { return &extraData; }
    void setExtraData(const OdArray<OdUInt8>& value) override {
        extraData = value;
        rawData.clear();
    }

    OdUInt32 dataSize = 0, shortForm = 0, secondValue = 0, thirdValue = 0, checksum = 0, fifthValue = 0,
             longDataSize = 0;
    OdArray<OdUInt8> data, extraData;
    // Every byte after word 1 as read, written back as they are; a setter empties them, and a
    // component without them has no writer.
    OdArray<OdUInt8> rawData;
};

// False when the element ends inside the three words of its long form: refused by its length.
bool readDgnStoreComponent(CIsffInStream& stream, CIsffDgnStoreComponent& record);
void writeUnknownRecord(CIsffOutStream& out, CIsffUnknown& record);

// A displayable element whose family reader comes later: the display header decoded, the bytes
// from word 18 to the end of the element (its linkages included) kept in `body`.
class CIsffRawElement : public CDispHeader {
public:
    using CDispHeader::CDispHeader;
    // The data part of `body`: the bytes before its linkages.
    OdUInt64 dataSize() const {
        const OdUInt64 all = body.size(), links = attributeBytes.size();
        return all > links ? all - links : 0;
    }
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

// A raw complex record with the header word, place in the file, display header, linkage bytes
// and body of `from`, without its parsed linkages and components.
std::unique_ptr<CIsffRawComplex> rawComplexLike(const CIsffRawComplex& from);

// A complex record whose family's reader refused its body, as the raw complex record it was read
// as: the display header, linkages, body and components of `refused` are moved into it.
std::unique_ptr<CIsffRawComplex> keptAsRead(CIsffRawComplex& refused);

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

// The design settings: the bytes after word 1 kept in `rawData` (file offset 4 is index 0) and
// the fields the conversion reads decoded from them (decodeDesignSettings).
class CIsffSettings : public CIsffRawRecord, public I_dgSettings {
public:
    using CIsffRawRecord::CIsffRawRecord;
    void* getTypeInterface() override { return static_cast<I_dgSettings*>(this); }

    void set3d(bool on) override {
        headerWord = on ? OdUInt16(headerWord | dgn7::kComplexBit) : OdUInt16(headerWord & ~dgn7::kComplexBit);
    }
    bool is3d() const override { return (headerWord & dgn7::kComplexBit) != 0; }
    OdGePoint3d getGlobalOrigin() const override { return globalOrigin; }
    void getWorkingUnits(DG_WORKING_UNITS& out) const override { out = units; }
    void setWorkingUnits(const DG_WORKING_UNITS& in) override { units = in; }
    int getViewCount() const override { return 8; }
    I_dgViewInfo* getView(int index) override { return index >= 0 && index < 9 ? &views[std::size_t(index)] : nullptr; }
    void setGlobalOrigin(const OdGePoint3d& origin) override { globalOrigin = origin; }
    OdGePoint3d getDesignPointA() const override { return designPointA; }
    OdGePoint3d getDesignPointB() const override { return designPointB; }

    // Built from a type 5 level 8 header: the body is not read.
    bool fromOldHeader = false;
    DG_WORKING_UNITS units;
    std::array<CIsffViewInfo, 9> views;
    OdGePoint3d designPointA, designPointB, globalOrigin;  // points in master units, origin in UORs
};
// Fills the fields of a settings record from its bytes: error 58 when the element ends before the
// byte after its global origin. A record made from a type 5 level 8 header gets units 1 and 1.
void decodeDesignSettings(CIsffSettings& settings);
// The view layout (66/7): the element's bytes kept, the rectangles decoded (decodeViewLayout).
class CIsffViewsLayout : public CIsffRawRecord, public I_dgMSViewsLayout {
public:
    using CIsffRawRecord::CIsffRawRecord;
    void* getTypeInterface() override { return static_cast<I_dgMSViewsLayout*>(this); }
    const OdInt16* getScreenRect() const override { return screenRect.data(); }
    const OdInt16* getViewRect(int view) const override;
    void setScreenRect(const OdInt16 rect[4]) override;
    void setViewRect(int view, const OdInt16 rect[4]) override;

    std::array<OdInt16, 4> screenRect{};
    std::array<std::array<OdInt16, 4>, 8> viewRects{};
};
void decodeViewLayout(CIsffViewsLayout& record);

// The TCB extension (66/9): the element's bytes kept, the fields decoded (decodeTcbExtension);
// the labels keep their raw Radix-50 values. `tail` holds the bytes after the fixed fields.
class CIsffTcbExtension : public CIsffRawRecord, public I_dgMicroStationTCB {
public:
    using CIsffRawRecord::CIsffRawRecord;
    void* getTypeInterface() override { return static_cast<I_dgMicroStationTCB*>(this); }
    void getData(DG_TCB_DATA& out) const override;
    void setData(const DG_TCB_DATA& in) override;

    DG_TCB_DATA data;  // the labels' texts unused: the raw values below stand for them
    std::array<OdUInt32, 4> rawLabels{};
    OdArray<OdUInt8> tail;
    // False when the element ends before its fixed fields do (what it holds is decoded).
    bool complete = false;
};
void decodeTcbExtension(CIsffTcbExtension& record);
// The custom line style definitions (66/23): the element's bytes kept, the entries decoded
// (decodeCustomLineStyles) up to the first empty name or the element's end.
class CIsffCustLineStyleDef : public CIsffRawRecord, public I_dgCustLineStyles {
public:
    using CIsffRawRecord::CIsffRawRecord;
    void* getTypeInterface() override { return static_cast<I_dgCustLineStyles*>(this); }
    int getStyleCount() const override { return int(styles.size()); }
    void setStyleCount(int count) override;
    const DG_CUSTOM_STYLE* getStyle(int i) override;
    void setStyle(int i, const DG_CUSTOM_STYLE* style) override;

    std::vector<DG_CUSTOM_STYLE> styles;
    DG_CUSTOM_STYLE currentStyle;
};
void decodeCustomLineStyles(CIsffCustLineStyleDef& record);
// Every type 66 level 6 element of a design, one after the other, and the level entries they
// name: the first entry of a number within one element wins, a later element replaces an earlier
// one's entry in place (decodeNamedLevels, once per element).
class CIsffNamedLevel : public CIsffRawRecord, public I_dgNamedLevel {
public:
    using CIsffRawRecord::CIsffRawRecord;
    void* getTypeInterface() override { return static_cast<I_dgNamedLevel*>(this); }
    int getLevelCount() const override { return int(levels.size()); }
    OdInt16 getLevelNumber(int i) const override { return level(i).levelNumber; }
    OdString getLevelName(int i) const override { return level(i).name; }
    OdString getLevelDescription(int i) const override { return level(i).description; }
    OdInt16 getLevelWord(int i) const override { return level(i).levelWord; }
    int getSecondaryCount() const override { return int(secondaryEntries.size()); }
    OdString getSecondaryName(int i) const override;

    std::vector<OdArray<OdUInt8>> chunks;  // the bytes after word 1 of each element
    std::vector<DG_NAMED_LEVEL> levels;
    std::vector<DG_SECONDARY_ENTRY> secondaryEntries;

private:
    const DG_NAMED_LEVEL& level(int i) const;
};
void decodeNamedLevels(CIsffNamedLevel& record, const OdArray<OdUInt8>& chunk);

// The level symbology (type 10: no range and no display header): a flag word and one symbology
// word per level 1 to 64.
class CIsffLevelSymbology : public CIsffRawRecord, public I_dgLevelSymbology {
public:
    using CIsffRawRecord::CIsffRawRecord;
    void* getTypeInterface() override { return static_cast<I_dgLevelSymbology*>(this); }
    OdUInt16 getSymbology(OdUInt16& word, int level) const override;
    bool getFlagBit17() const override { return (symbologyFlags >> 17) & 1; }
    bool getFlagBit18() const override { return (symbologyFlags >> 18) & 1; }
    bool getFlagBit31() const override { return (symbologyFlags >> 31) & 1; }
    bool getInverseFlagBit16() const override { return ((symbologyFlags >> 16) & 1) == 0; }
    void setSymbology(int level, OdUInt16 word) override;

    OdUInt32 symbologyFlags = 0;
    std::array<OdUInt16, 64> levelSymbology{};
};
void decodeLevelSymbology(CIsffLevelSymbology& record);

class CIsffColorMap : public CIsffRawElement, public I_dgColorMap {
public:
    using CIsffRawElement::CIsffRawElement;
    void* getTypeInterface() override { return static_cast<I_dgColorMap*>(this); }
    const OdUInt8* getColors() const override { return colors.data(); }
    bool setColors(int first, int count, const OdUInt8* triplets) override;
    OdString getName() const override { return name; }

    OdUInt16 screenFlag = 0;
    OdUInt16 nameLength = 0;
    OdString name;
    std::array<OdUInt8, 768> colors{};
};
// The screen flag, the colours, the name length and the name from `body` (the bytes after the
// display header); a body cut short leaves what it does not hold as it was.
void decodeColorTable(CIsffColorMap& record);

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
    OdArray<OdUInt8> rawData;  // every byte after word 1 as read, written back unchanged
};

#include "tag_records.h"  // CIsffTagSet, which the read loop and the records list keep
