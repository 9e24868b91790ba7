#pragma once
// The colour X-attributes: a colour book's entries (handler 0x57040000) and a design's extended
// colours (handler 0x57090000), each an XML text in the XML envelope. Texts longer than a colour
// list can plausibly be are refused with a warning before they are parsed, so a hostile record
// cannot make the parser build a huge tree; numbers are read and written without the locale.

#include <vector>

#include "cm_color.h"
#include "../linkages/xml_xattributes.h"

struct OdDgColorBookEntry {
    OdString name;
    OdUInt32 rgb = 0;  // red in bits 0-7, green 8-15, blue 16-23
};

namespace dgn {
// XML texts above this many UTF-8 bytes are not parsed (about 80,000 entries).
constexpr std::size_t kMaxColorXmlBytes = 4u << 20;
// "(r,g,b)" with three decimal integers, each cut to 8 bits; false for anything else.
bool parseColorTriple(const char* text, OdUInt8 rgb[3]);
std::vector<OdDgColorBookEntry> parseColorBookXml(const OdString& text);
OdString buildColorBookXml(const std::vector<OdDgColorBookEntry>& entries);
// False when no colour was read.
bool parseExtendedColorsXml(const OdString& text, std::vector<OdDgCmColor>& colors);
OdString buildExtendedColorsXml(const std::vector<OdDgCmColor>& colors);
}  // namespace dgn

class OdDgColorBookXAttribute : public OdDgXAttribute {
public:
    ODDG_RX_FAMILY(OdDgColorBookXAttribute, COUNTED)
    OdDgColorBookXAttribute() { handlerId_ = 0x57040000u; }

    OdUInt32 getEntryCount() const { return static_cast<OdUInt32>(entries_.size()); }
    // An empty entry past the end.
    OdDgColorBookEntry getEntry(OdUInt32 index) const;
    // Nothing past the end.
    void setEntry(OdUInt32 index, const OdDgColorBookEntry& entry);
    void addEntry(const OdDgColorBookEntry& entry) { entries_.push_back(entry); }
    void removeEntry(OdUInt32 index);

    // The envelope's "ColorBook" entries; entries whose colour does not read are skipped.
    void readData(const OdBinaryData& data) override;
    // No entries leave the data as it was; else the XML in a format 3 envelope.
    void writeData(OdBinaryData& data) const override;
    void setData(const OdBinaryData& data) override { readData(data); }
    OdBinaryData getData() const override;

private:
    std::vector<OdDgColorBookEntry> entries_;
};
typedef OdSmartPtr<OdDgColorBookXAttribute> OdDgColorBookXAttributePtr;

class OdDgTrueColorXAttribute : public OdDgXmlXAttribute {
public:
    ODDG_RX_FAMILY(OdDgTrueColorXAttribute, COUNTED)
    OdDgTrueColorXAttribute() : OdDgXmlXAttribute(0x57090000u) {}
    // Taken only when it gives at least one colour.
    bool setXmlString(const OdString& text) override;
    bool getColors(std::vector<OdDgCmColor>& colors) const;
    void setColors(const std::vector<OdDgCmColor>& colors);
};
typedef OdSmartPtr<OdDgTrueColorXAttribute> OdDgTrueColorXAttributePtr;
