/*
 * Converts colour lists between XML text and entries, for colour books and for extended colours,
 * and gives the X-attributes that hold such text their access methods. Reading goes through
 * parse(), which warns and yields no document for text that is too long or malformed, so bad input
 * ends as an empty list or false. Writing builds a TinyXML tree and prints it through
 * printCompact. Both lists write a colour as "(r,g,b)", made by formatTriple and read back by
 * parseColorTriple.
 */
#include "tables/color_xattributes.h"

#include <charconv>
#include <memory>
#include <string>

#include <tinyxml.h>

#include "cadkit/path_policy.h"

namespace dgn {

namespace {

// One integer at p, as "%d" reads it (leading blanks, a sign, digits); its low byte kept.
const char* readInt(const char* p, int& out) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    bool negative = false;
    // Steps over the sign whichever it is, but only a minus sets the flag.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return nullptr;
    // Unsigned, so a number with too many digits wraps around instead of overflowing a signed int.
    unsigned value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<unsigned>(*p - '0');
    out = static_cast<int>(negative ? 0u - value : value);
    return p;
}

std::string formatTriple(OdUInt8 r, OdUInt8 g, OdUInt8 b) {
    // Integers through to_chars: the same digits whatever the locale.
    std::string text = "(";
    char digits[8];
    const OdUInt8 parts[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
        const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<int>(parts[i])).ptr;
        text.append(digits, end);
        text += i < 2 ? "," : ")";
    }
    return text;
}

// The document of a text, or null for one that is too long or no XML.
std::unique_ptr<TiXmlDocument> parse(const OdString& text, const char* what) {
    const std::string utf8 = text.toUtf8();
    // Tested before the parser runs, so an oversized text costs no document tree.
    if (utf8.size() > kMaxColorXmlBytes) {
        cadkit::warning(OdString::fromUtf8(std::string(what) + ": an XML text of " + std::to_string(utf8.size()) +
                                           " bytes is too long to be a colour list; it is left out"));
        return nullptr;
    }
    auto doc = std::make_unique<TiXmlDocument>();
    // The text was converted to UTF-8 above, so the encoding is fixed here and not left to the
    // parser to detect.
    doc->Parse(utf8.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc->Error()) {
        cadkit::warning(OdString::fromUtf8(std::string(what) + ": its XML text does not read (" + doc->ErrorDesc() +
                                           " at line " + std::to_string(doc->ErrorRow()) + "); it is left out"));
        return nullptr;
    }
    return doc;
}

OdString printCompact(const TiXmlDocument& doc) {
    TiXmlPrinter printer;
    // Stream printing leaves out indentation and line breaks; the one line end in the result is
    // the pair added below.
    printer.SetStreamPrinting();
    doc.Accept(&printer);
    return OdString::fromUtf8(std::string(printer.CStr()) + "\r\n");
}

}  // namespace

bool parseColorTriple(const char* text, OdUInt8 rgb[3]) {
    if (!text || *text != '(') return false;
    const char* p = text + 1;
    int v[3];
    for (int i = 0; i < 3; ++i) {
        p = readInt(p, v[i]);
        // A comma must follow the first two numbers directly and the bracket the third. Blanks are
        // accepted before a number but not after it, and text behind the bracket is not looked at.
        if (!p || *p != (i < 2 ? ',' : ')')) return false;
        ++p;
    }
    // Written only once all three numbers have been read, so a refused text leaves rgb untouched.
    // The low byte is kept: "(256,-1,0)" gives 0, 255, 0.
    for (int i = 0; i < 3; ++i) rgb[i] = static_cast<OdUInt8>(v[i] & 0xFF);
    return true;
}

std::vector<OdDgColorBookEntry> parseColorBookXml(const OdString& text) {
    std::vector<OdDgColorBookEntry> entries;
    const auto doc = parse(text, "colour book");
    if (!doc) return entries;
    const TiXmlElement* book = doc->FirstChildElement("ColorBook");
    if (!book) {
        cadkit::warning(OdString(u"colour book: its XML text holds no ColorBook; it is left out"));
        return entries;
    }
    std::size_t skipped = 0;
    for (const TiXmlElement* e = book->FirstChildElement("Entry"); e; e = e->NextSiblingElement("Entry")) {
        OdUInt8 rgb[3];
        // A missing Color attribute arrives as null, which parseColorTriple refuses, so it is
        // counted like a malformed one.
        if (!parseColorTriple(e->Attribute("Color"), rgb)) {
            ++skipped;
            continue;
        }
        const char* name = e->Attribute("Name");
        // A missing name does not cost the entry its colour; it gets an empty name. The colour
        // "(1,2,3)" becomes the word 0x030201.
        entries.push_back({name ? OdString::fromUtf8(name) : OdString(),
                           OdUInt32(rgb[0]) | (OdUInt32(rgb[1]) << 8) | (OdUInt32(rgb[2]) << 16)});
    }
    if (skipped)
        cadkit::warning(OdString::fromUtf8("colour book: " + std::to_string(skipped) +
                                           " entries without a colour \"(r,g,b)\" are left out"));
    return entries;
}

OdString buildColorBookXml(const std::vector<OdDgColorBookEntry>& entries) {
    TiXmlDocument doc;
    auto* book = new TiXmlElement("ColorBook");
    // The document takes ownership of the linked element and frees it together with its children,
    // so nothing here is deleted by hand.
    doc.LinkEndChild(book);
    for (const OdDgColorBookEntry& entry : entries) {
        auto* e = new TiXmlElement("Entry");
        e->SetAttribute("Name", entry.name.toUtf8());
        e->SetAttribute("Color", formatTriple(OdUInt8(entry.rgb), OdUInt8(entry.rgb >> 8), OdUInt8(entry.rgb >> 16)));
        book->LinkEndChild(e);
    }
    return printCompact(doc);
}

bool parseExtendedColorsXml(const OdString& text, std::vector<OdDgCmColor>& colors) {
    // Cleared before parsing, so the caller does not keep old colours when the result is false.
    colors.clear();
    const auto doc = parse(text, "extended colours");
    const TiXmlElement* list = doc ? doc->FirstChildElement("ExtendedColors") : nullptr;
    if (!list) return false;
    for (const TiXmlElement* e = list->FirstChildElement("Entry"); e; e = e->NextSiblingElement("Entry")) {
        OdUInt8 rgb[3];
        if (!parseColorTriple(e->Attribute("Color"), rgb)) continue;
        OdDgCmColor color;
        color.setRGB(rgb[0], rgb[1], rgb[2]);
        const char* book = e->Attribute("Book");
        const char* name = e->Attribute("Name");
        // The names are set only as a pair; an entry with just one of them keeps its colour and
        // stays unnamed.
        if (book && *book && name && *name) color.setNames(OdString::fromUtf8(name), OdString::fromUtf8(book));
        colors.push_back(color);
    }
    return !colors.empty();
}

OdString buildExtendedColorsXml(const std::vector<OdDgCmColor>& colors) {
    // No colours give an empty text, not a document with an empty list.
    if (colors.empty()) return OdString();
    TiXmlDocument doc;
    auto* list = new TiXmlElement("ExtendedColors");
    doc.LinkEndChild(list);
    for (const OdDgCmColor& color : colors) {
        auto* e = new TiXmlElement("Entry");
        e->SetAttribute("Color", formatTriple(color.red(), color.green(), color.blue()));
        if (!color.colorName().isEmpty()) {
            e->SetAttribute("Book", color.bookName().toUtf8());
            e->SetAttribute("Name", color.colorName().toUtf8());
        }
        list->LinkEndChild(e);
    }
    return printCompact(doc);
}

}  // namespace dgn

OdDgColorBookEntry OdDgColorBookXAttribute::getEntry(OdUInt32 index) const {
    // An index out of range gives a default entry, and the two methods below ignore one;
    // OdDgColorBook throws in these cases.
    return index < entries_.size() ? entries_[index] : OdDgColorBookEntry();
}
void OdDgColorBookXAttribute::setEntry(OdUInt32 index, const OdDgColorBookEntry& entry) {
    if (index < entries_.size()) entries_[index] = entry;
}
void OdDgColorBookXAttribute::removeEntry(OdUInt32 index) {
    if (index < entries_.size()) entries_.erase(entries_.begin() + index);
}

void OdDgColorBookXAttribute::readData(const OdBinaryData& data) {
    // Replaces the old entries in any case: text that does not parse leaves the list empty.
    entries_ = dgn::parseColorBookXml(dgn::readXmlEnvelope(data.getPtr(), static_cast<OdUInt32>(data.size())).text);
}

void OdDgColorBookXAttribute::writeData(OdBinaryData& data) const {
    if (entries_.empty()) return;
    data = dgn::writeXmlEnvelope(dgn::buildColorBookXml(entries_));
}

OdBinaryData OdDgColorBookXAttribute::getData() const {
    OdBinaryData data;
    writeData(data);
    return data;
}

bool OdDgTrueColorXAttribute::setXmlString(const OdString& text) {
    std::vector<OdDgCmColor> colors;
    // Parsed only as a test: text without a single readable colour is refused and the stored
    // string stays as it was. Accepted text is stored as given, not rebuilt from the colours.
    if (!dgn::parseExtendedColorsXml(text, colors)) return false;
    storeXmlString(text);
    return true;
}

bool OdDgTrueColorXAttribute::getColors(std::vector<OdDgCmColor>& colors) const {
    return dgn::parseExtendedColorsXml(getXmlString(), colors);
}

void OdDgTrueColorXAttribute::setColors(const std::vector<OdDgCmColor>& colors) {
    // Stores directly, without the test in setXmlString, so an empty list can be set and is stored
    // as an empty string.
    storeXmlString(dgn::buildExtendedColorsXml(colors));
}
