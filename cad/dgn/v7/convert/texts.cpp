// Texts (17) and text nodes (7): the text bytes in their three forms, the enter-data fields,
// the multipliers (× 0.006 to units of resolution) and the text options linkage; a node's line
// spacing and its components, which the dispatcher converts into the node.

#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "cadkit/code_pages.h"
#include "text/text_element.h"
#include "text/text_nodes.h"
#include "v7/convert/graphics.h"

namespace dgn7 {

namespace {

constexpr double kMultiplierScale = 0.006;

// The lock and the map are function-local statics, so each is built on first use and neither
// depends on the order in which source files initialise their globals. The map is touched only by
// fontCodePageName and setFontCodePageName, both of which hold this lock for the whole access.
std::mutex& codePageLock() {
    static std::mutex lock;
    return lock;
}
std::map<OdUInt32, OdString>& codePageNames() {
    static std::map<OdUInt32, OdString> names;
    return names;
}

// A name set for the font wins, but only if cadkit knows it. No name, or one that yields
// CP_UNDEFINED, falls back to the code page the database gives for the font.
OdCodePageId codePageOfFont(OdUInt32 font, OdDgDatabase* database) {
    const OdString name = fontCodePageName(font);
    if (!name.isEmpty())
        if (const OdCodePageId id = cadkit::codePageIdByName(name); id != CP_UNDEFINED) return id;
    return dgn::fontCodePage(database, font);
}

struct TextPlacement {
    double m[3][3];
    OdGePoint3d origin;
};

// The two reads must stay in this order, rotation and then origin, because each one moves the
// stream on to the next field.
void readPlacement(CIsffInStream& in, TextPlacement& p) {
    in.readRotation(p.m);
    in.readPoint(p.origin);
}

// Flattens the matrix row by row into the nine-value form rotationAngle takes. Only the 2D
// elements need a single angle; the 3D ones take the whole matrix as a quaternion.
double angleOf(const double m[3][3]) {
    const double flat[9] = {m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]};
    return rotationAngle(flat);
}

// Returns a copy of the linkage's options. With no linkage, or one of another class, the cast
// gives null and the caller gets default-constructed options, so it needs no check of its own.
DG_TEXT_OPTIONS textOptions(CIsffRawElement& record) {
    if (auto* link = dynamic_cast<CTextAttrib*>(findLinkage(record.attributes, kTextLinkage)))
        return static_cast<const DG_TEXT_OPTIONS&>(*link);
    return DG_TEXT_OPTIONS();
}

// A template because the 2D and 3D texts are filled through the same setter names on separate
// classes. It takes the multipliers unscaled and applies kMultiplierScale itself, so callers must
// not scale them first: a multiplier of 1000 is set as 6.
template <class Text>
void applyTextProperties(Text* text, const OdString& string, const std::vector<EnterDataField>& fields,
                         double lengthMultiplier, double heightMultiplier, OdUInt32 font, OdUInt16 justification,
                         const DG_TEXT_OPTIONS& options) {
    for (const EnterDataField& f : fields) text->addEnterDataField(f);
    text->setText(string);
    // One scaled value goes to both the text height and the height multiplier; a change to one has
    // to be made to the other to keep them equal.
    text->setTextHeight(heightMultiplier * kMultiplierScale);
    text->setHeightMultiplier(heightMultiplier * kMultiplierScale);
    text->setLengthMultiplier(lengthMultiplier * kMultiplierScale);
    text->setFontEntryId(font);
    text->setJustification(justification);
    const double slant = options.slant * kSlantRadiansPerUnit;
    text->setSlantAngle(slant);
    // The slant flag is only ever turned on here. An angle within 1e-10 of zero leaves the flag as
    // the new element has it.
    if (std::fabs(slant) > 1e-10) text->setSlant(true);
    // Zero spacing counts as "not given", so the element keeps its own underline offset.
    if (options.underlineSpacing != 0) text->setUnderlineOffset(options.underlineSpacing);
    // The flags are tested bit by bit: a textFlags of 5 turns underline on (5 & 4), leaves
    // vertical off (5 & 16 is 0) and lets the character spacing through (5 & 1).
    text->setUnderlineFlag((options.textFlags & 4) != 0);
    text->setVerticalFlag((options.textFlags & 16) != 0);
    if (options.textFlags & 1) text->setCharacterSpacing(options.charSpacing, 1);
}

}  // namespace

// The name is returned by value, copied while the lock is held, so a later change to the map
// cannot affect the caller. An empty string means that no name is set.
OdString fontCodePageName(OdUInt32 font) {
    std::lock_guard<std::mutex> hold(codePageLock());
    const auto it = codePageNames().find(font);
    return it == codePageNames().end() ? OdString() : it->second;
}

// Names are keyed by font number alone and shared by the whole process, so one setting applies to
// every database that uses that number. An empty name removes the entry and hands the font back to
// the database's code page.
void setFontCodePageName(OdUInt32 font, const OdString& name) {
    std::lock_guard<std::mutex> hold(codePageLock());
    if (name.isEmpty())
        codePageNames().erase(font);
    else
        codePageNames()[font] = name;
}

// The first two bytes choose the form: FF FE for 16-bit units, FF FD for swapped pairs, and
// otherwise plain multi-byte text. A mark with nothing after it (n of 2) is too short for either
// marked form and is decoded as plain text.
OdString decodeV7Text(const OdUInt8* bytes, OdUInt32 n, OdUInt32 font, OdDgDatabase* database) {
    if (n >= 3 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
        std::u16string units;
        // Units are stored low byte first, so 41 00 becomes 0x0041. The division keeps whole units
        // only: with n = 7 it makes two, from bytes 2 to 5, and leaves out the last byte.
        for (OdUInt32 i = 0; i < (n - 2) / 2; ++i)
            units.push_back(char16_t(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8)));
        return OdString(units.c_str(), int(units.size()));
    }
    // Looked up only after the 16-bit form has returned, since that form needs no code page.
    const OdCodePageId page = codePageOfFont(font, database);
    if (n >= 3 && bytes[0] == 0xFF && bytes[1] == 0xFD) {
        // Each pair of bytes after the mark is stored swapped.
        if (n % 2) throw OdError(eInvalidIndex, OdString(u"a byte-swapped text of an odd length"));
        // For example, FF FD 42 41 44 43 has n = 6 and gives the four bytes 41 42 43 44, which are
        // then decoded in the font's code page. The length is even by now, so each byte has a
        // partner.
        std::vector<char> swapped(n - 2);
        for (OdUInt32 i = 2; i + 1 < n; i += 2) {
            swapped[i - 2] = char(bytes[i + 1]);
            swapped[i - 1] = char(bytes[i]);
        }
        return cadkit::multiByteToWide(swapped.data(), swapped.size(), page);
    }
    return cadkit::multiByteToWide(reinterpret_cast<const char*>(bytes), n, page);
}

OdDgElementPtr convertText(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record, OdDgElement*, bool&) {
    CIsffRawElement& raw = rawElement(record);
    const bool threeD = designIs3d(context, database);
    ElementBody body = bodyOf(raw, threeD);
    CIsffInStream& in = body.in();
    const OdUInt8 font = in.readByte();
    const OdUInt8 justification = in.readByte();
    const double lengthMultiplier = in.readScaledLong();
    const double heightMultiplier = in.readScaledLong();
    TextPlacement place;
    readPlacement(in, place);
    // Both counts are stored side by side ahead of the data, so the field count must be read
    // before the text bytes, although it is used only after them.
    const int claimedBytes = in.readByte();
    const int claimedFields = in.readByte();
    // The bounded count, not the claimed one, sizes the buffer and the read. The second argument
    // is the size of one item in bytes: 1 here, and 3 for an enter-data field, matching the three
    // single-byte reads in the loop below.
    const int n = body.bounded(claimedBytes, 1, context, record, "text byte");
    // The spare byte keeps the buffer non-empty, so data() points at real storage even when the
    // text has no bytes. Decoding is given n, so the spare byte never becomes part of the text.
    std::vector<OdUInt8> bytes(std::size_t(n) + 1);
    in.readBytes(bytes.data(), OdUInt32(n));
    const int m = body.bounded(claimedFields, 3, context, record, "enter-data field");
    std::vector<EnterDataField> fields(static_cast<std::size_t>(m));
    for (EnterDataField& f : fields) {
        f.startPosition = in.readByte();
        f.length = in.readByte();
        f.extraByte = in.readByte();
    }
    const OdString text = decodeV7Text(bytes.data(), OdUInt32(n), font, database);
    const DG_TEXT_OPTIONS options = textOptions(raw);
    if (threeD) {
        OdDgText3dPtr e = OdDgText3d::createObject();
        e->setOrigin(place.origin);
        e->setRotation(rotationToQuaternion(place.m).stored());
        applyTextProperties(e.get(), text, fields, lengthMultiplier, heightMultiplier, font, justification, options);
        return e;
    }
    OdDgText2dPtr e = OdDgText2d::createObject();
    // A 2D text keeps only x and y of the origin and reduces the rotation to one angle.
    e->setOrigin(OdGePoint2d(place.origin.x, place.origin.y));
    e->setRotation(angleOf(place.m));
    applyTextProperties(e.get(), text, fields, lengthMultiplier, heightMultiplier, font, justification, options);
    return e;
}

OdDgElementPtr convertTextNode(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record, OdDgElement*,
                               bool&) {
    CIsffRawElement& raw = rawElement(record);
    const bool threeD = designIs3d(context, database);
    ElementBody body = bodyOf(raw, threeD);
    CIsffInStream& in = body.in();
    // Values that are not used must still be read: each read moves the stream, and leaving one out
    // would shift all the fields after it.
    in.readWord();  // total words
    in.readWord();  // the component count: the read loop bounded the components by it
    const OdUInt16 number = in.readWord();
    const OdUInt8 maxLength = in.readByte();
    in.readByte();  // the maximum used length, derived from the texts
    const OdUInt8 font = in.readByte();
    const OdUInt8 justification = in.readByte();
    OdInt32 lineSpacing = 0, lengthMultiplier = 0, heightMultiplier = 0;
    in.readLong(lineSpacing);
    in.readLong(lengthMultiplier);
    in.readLong(heightMultiplier);
    TextPlacement place;
    readPlacement(in, place);
    // The spacing is a length in units of resolution: the model's rescale to master units divides
    // it by the units of resolution per master unit, once. Without design settings (an element
    // buffer) nothing rescales it, and it stays as stored.
    const double spacing = double(lineSpacing);
    // A generic lambda, because the 2D and 3D nodes are separate classes with the same setters.
    // Origin and rotation stay outside it, as their types differ between the two.
    const auto apply = [&](auto* node) {
        node->setFontEntryId(font);
        node->setTextNodeNumber(number);
        node->setLineSpacing(spacing);
        node->setJustification(justification);
        node->setLineLength(maxLength);
        node->setHeightMultiplier(heightMultiplier * kMultiplierScale);
        node->setLengthMultiplier(lengthMultiplier * kMultiplierScale);
    };
    if (threeD) {
        OdDgTextNode3dPtr node = OdDgTextNode3d::createObject();
        apply(node.get());
        node->setOrigin(place.origin);
        node->setRotation(rotationToQuaternion(place.m).stored());
        return node;
    }
    OdDgTextNode2dPtr node = OdDgTextNode2d::createObject();
    apply(node.get());
    node->setOrigin(OdGePoint2d(place.origin.x, place.origin.y));
    node->setRotation(angleOf(place.m));
    return node;
}

}  // namespace dgn7
