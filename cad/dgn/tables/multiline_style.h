#pragma once
// Multiline styles (records of type 95, table kind 6): a name, three cap symbologies (start, end,
// middle) and a list of profiles, in the value records multilines use. Fields the system does
// not interpret are read and written back unchanged, as are any bytes after the profiles.
//
// Record block (little-endian): two words, a short, the name (64 UTF-16 units, ending at the
// first zero), a short, a word, two doubles, the three cap symbologies (five words each), three
// words, the profile count (u8), three bytes, the style word, two shorts, three words, then 32
// bytes a profile (offset, a word read as 0, five symbology words).

#include <vector>

#include "table.h"
#include "../elements/symbology_references.h"

// The value records multilines (geometry/multiline.h) and their styles share.
struct MultilineSymbology {
    OdUInt32 flags = 0;
    OdInt32 style = 0;
    OdInt32 weight = 1;
    OdUInt32 color = 0;
    OdUInt32 level = 0;
    bool has(OdUInt32 bit) const { return (flags & bit) != 0; }
    // The bit set when the low byte of the value is not zero.
    void set(OdUInt32 bit, int value) { flags = (value & 0xFF) ? flags | bit : flags & ~bit; }
    bool getUseStyle() const { return has(0x10000); }
    bool getUseWeight() const { return has(0x20000); }
    bool getUseColor() const { return has(0x40000); }
    void read(OdDgFiler* filer);
    void write(OdDgFiler* filer) const;
    bool operator==(const MultilineSymbology&) const = default;
};

struct MultilineProfile {
    double offset = 0;
    MultilineSymbology symbology;
    // The offset, a word read and dropped (written as 0), the five symbology words.
    void read(OdDgFiler* filer);
    void write(OdDgFiler* filer) const;
    bool operator==(const MultilineProfile&) const = default;
};

class CDGMultiLineStyle : public OdDgTableRecordImpl {
public:
    CDGMultiLineStyle();
    // The name lives in string linkage 1; set, it is cut to 63 characters and kept in the record
    // block as well.
    OdString getName() const override { return getStringLinkage(1); }
    void setName(const OdString& name) override;
    // A style has no entry id.
    OdUInt32 getEntryId() const override { return 0xFFFFFFFFu; }
    void setEntryId(OdUInt32) override {}
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    OdResult setData(const OdUInt8*, OdUInt32) override { return eNotApplicable; }

    // ---- accessors: 0, 5 for a null output, 28 for an index past the profiles ----
    OdInt32 getStyleWord() const { return styleWord; }
    OdResult setStyleWord(OdInt32 v) {
        styleWord = v;
        return eOk;
    }
    // A default profile appended; 28 (index -1) when the style holds 255, the most its count
    // byte says.
    OdResult addProfile(OdInt32* index);
    OdResult removeProfile(OdUInt32 index);
    OdResult getProfileOffset(OdUInt32 index, double* out) const;
    OdResult setProfileOffset(OdUInt32 index, double value);
    OdResult getProfileLevel(OdUInt32 index, OdInt32* out) const;
    OdResult getProfileColorFromElement(OdUInt32 index, OdInt32* out) const;
    OdResult setProfileUseColor(OdUInt32 index, OdInt32 value);
    OdResult getProfileColor(OdUInt32 index, OdInt32* out) const;
    OdResult setProfileColor(OdUInt32 index, OdInt32 value);
    OdResult getProfileStyleFromElement(OdUInt32 index, OdInt32* out) const;
    OdResult setProfileUseStyle(OdUInt32 index, OdInt32 value);
    OdResult getProfileStyle(OdUInt32 index, OdInt32* out) const;
    OdResult setProfileStyle(OdUInt32 index, OdInt32 value);
    OdResult getProfileWeightFromElement(OdUInt32 index, OdInt32* out) const;
    OdResult setProfileUseWeight(OdUInt32 index, OdInt32 value);
    OdResult getProfileWeight(OdUInt32 index, OdInt32* out) const;
    OdResult setProfileWeight(OdUInt32 index, OdInt32 value);

    // The line style of each cap and profile that uses its own, caps first.
    void collectSymbologyReferences(dgn::SymbologyReferenceCollector& collector) const;
    // After a copy into another design: the second record word cleared, the line style and
    // colour of each cap and profile that uses its own translated.
    void translateSymbologyIds(const dgn::SymbologyReferenceMap& map);

    OdInt32 recordWord1 = 0, recordWord2 = 0;
    OdInt16 recordShort1 = 0;
    OdString styleName;
    OdInt16 recordShort2 = 0;
    OdInt32 recordWord3 = 0;
    double recordDouble1 = 0, recordDouble2 = 0;
    MultilineSymbology capSymbologies[3];
    OdInt32 recordWords4[3] = {0, 0, 0};
    OdUInt8 recordBytes[3] = {0, 0, 0};
    OdInt32 styleWord = 0;
    OdInt16 recordShort3 = 0, recordShort4 = 0;
    OdInt32 recordWords5[3] = {0, 0, 0};
    std::vector<MultilineProfile> profiles;
    OdBinaryData tail;
};
