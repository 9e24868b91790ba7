#pragma once
// The font table: the shape and TrueType fonts a design names by number, each a record with its
// number (the record's entry id), name and type, and the resource fonts (numbers 0 to 255), which
// the table serves as transient records from the process's resource font map whether or not the
// design lists them.
//
// Number ranges: resource fonts 0–255 (type 5), shape fonts 512–1023 (type 1), TrueType fonts
// 1024–65534 (type 2); other numbers have no type (0).

#include <map>
#include <mutex>

#include "../tables/table.h"

namespace dgn {
enum FontType : OdUInt32 {
    kFontTypeUnknown = 0,
    kFontTypeShx = 1,
    kFontTypeTrueType = 2,
    kFontTypeRsc = 5,
};
// The string linkage id of a font record's linkage name.
constexpr OdUInt32 kFontLinkageStringId = 41;
}  // namespace dgn

// A font record's body: first word, second font number, font number, the name's byte length and
// the name in UTF-16LE (a zero unit ends it early on reading).
class CDGFont : public OdDgTableRecordImpl {
public:
    CDGFont();
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;

    OdUInt32 getEntryId() const override { return getNumber(); }
    void setEntryId(OdUInt32 entryId) override { setNumber(entryId); }
    // The type of the number's range; a number of no range keeps the type.
    void setTypeFromNumber();
    OdUInt32 getNumber() const { return number_; }
    void setNumber(OdUInt32 number) { number_ = number; }
    OdString getLinkageName() const { return getStringLinkage(dgn::kFontLinkageStringId); }
    // An empty text removes the linkage.
    void setLinkageName(const OdString& name) { setStringLinkage(dgn::kFontLinkageStringId, name); }
    OdUInt32 getType() const { return type_; }
    void setType(OdUInt32 type) { type_ = type; }

    OdUInt32 firstWord = 0;
    OdUInt32 secondFontNumber = 0;

private:
    OdUInt32 number_ = 0;
    OdUInt32 type_ = dgn::kFontTypeUnknown;
};

class OdDgFontTableRecord : public OdDgTableRecord {
    ODDG_RX_FAMILY(OdDgFontTableRecord, ELEM)
    DGN_ELEMENT_PAIR(95, 2)
    // Write check, then the type (no range check).
    void setType(OdUInt32 type);
    OdUInt32 getType() const;
    OdString getLinkageName() const;
    OdUInt32 getNumber() const;
};
typedef OdSmartPtr<OdDgFontTableRecord> OdDgFontTableRecordPtr;

class CDGFontTable : public ETable {
public:
    CDGFontTable() { presetTable(dgn::kFontTable, dgn::headerflags::kFlag0400, 4); }
    // The table's record of that number (open for read), else for a resource number a transient
    // record with the resource font map's name; null otherwise.
    OdDgFontTableRecordPtr getRecordByNumber(OdUInt32 number) const;
    // A resource font whose name matches without case (a transient record carrying the name as
    // asked), else the table's record of exactly that name; null for none and for the empty name.
    OdDgFontTableRecordPtr getRecordByName(const OdString& name) const;
    // Numbers the record (the first free number of its type's range) and adds it. Errors: 31 for
    // a resource font, 5 for another type or a full range, 106 for an empty name, 104 for a name
    // the table has; 63 for a record of another class. Nothing changes on an error.
    void addFont(OdDgElement* record);
    // The record of that number, else (given a fallback name) of the fallback name, as the two
    // look-ups above answer. Texts ask this for every measure and draw, so the answers are kept
    // until the table's records, any table record or style, or the resource font map change;
    // safe from several threads at once (the memo is under its own lock).
    OdDgFontTableRecordPtr findFont(OdUInt32 number, const OdString* fallbackName) const;

private:
    OdDgFontTableRecordPtr transientRecord(OdUInt32 number, const OdString& name) const;

    struct FontMemo {
        // A table record by its id record, else a resource font by number and name, else none.
        struct Answer {
            OdDbStub* record = nullptr;
            bool transient = false;
            OdUInt32 number = 0;
            OdString name;
        };
        FontMemo() = default;
        // A copied table starts with no answers of its own.
        FontMemo(const FontMemo&) {}
        FontMemo& operator=(const FontMemo&) { return *this; }

        std::mutex lock;
        OdUInt64 settings = 0, records = ~OdUInt64(0);
        const void* map = nullptr;
        bool withFallback = false;
        OdString fallback;
        std::map<OdUInt32, Answer> answers;
    };
    mutable FontMemo memo_;
};

class OdDgFontTable : public OdDgTable {
    ODDG_RX_FAMILY(OdDgFontTable, ELEM)
    DGN_ELEMENT_PAIR(96, 2)
    OdDgFontTableRecordPtr getRecordByNumber(OdUInt32 number) const;
    OdDgFontTableRecordPtr getRecordByName(const OdString& name) const;
    // Write check, then CDGFontTable::addFont; the check flag is not used.
    void add(OdDgElement* record, bool check = true);
};
typedef OdSmartPtr<OdDgFontTable> OdDgFontTablePtr;

bool isRscFontNumber(OdUInt32 number);
bool isShxFontNumber(OdUInt32 number);

// The shape font whose code page stands for a resource font: the process's table of them, under
// one lock. Nothing enters names yet, so every look-up answers the empty text and callers derive
// no code page from it. Module teardown empties it.
OdString getRscFontShxName(OdUInt8 number);
void clearRscFontShxNameMap();
