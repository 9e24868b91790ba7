/*
 * Turns a binary XML record into a list of entries, each a path of names with a value, and back.
 * Reading keeps the raw bytes first, then decodes the root name, the string table and a token
 * stream whose opens and closes build the path of each value. Writing returns the kept bytes as
 * long as no edit has cleared keptAsRead_; after an edit, encode builds the whole record from the
 * root name and the entries alone. Both directions rely on the same compact count form and colour
 * block layout, so a change to either has to be made on both sides.
 */
#include "linkages/bin_xml_xattribute.h"

#include <cstring>
#include <string>

#include "cadkit/path_policy.h"
#include "linkages/stored_fields.h"

namespace {
using namespace dgn::binxml;

// readData steps over these 18 bytes without comparing them, so their number must agree with the
// skip there.
constexpr OdUInt8 kFixedHead[18] = {0x01, 'B',  'E',  'C',  'X',  'M',  'L',  0x00, 0xFF,
                                    0x0A, 0x0D, 0x01, 0x00, 0x00, 0x03, 0x00, 0x00, 0x30};
// The last byte is kDeeper, which readData takes to enter the elements; it skips the ten before
// it.
constexpr OdUInt8 kRootTokens[11] = {0x03, 0x00, 0x05, 0x01, 0x11, 0x02, 0x05, 0x03, 0x11, 0x04, 0x06};

// Tokens of the element stream. One that readData does not handle is passed over as a single byte.
enum : OdUInt8 { kOpen = 0x02, kClose = 0x04, kAttribute = 0x05, kDeeper = 0x06, kTyped = 0x10, kStringRef = 0x11 };
// Tags of the value that follows kTyped. A first byte below 0xF0 is no tag but the value itself, 0
// to 239.
enum : OdUInt8 { kTagBool = 0xF0, kTagByte = 0xF1, kTagShort = 0xF2, kTagColor = 0xF6, kTagDouble = 0xF7 };
enum : OdUInt8 { kTagPoint = 0xF9, kTagString = 0xFA };

// The bytes of the stream as one reader: a read past the end marks it short and gives zeros.
class Reader {
public:
    Reader(const OdUInt8* p, OdUInt32 n) : p_(p), in_(p, n) {}
    bool ok() const { return in_.whole(); }
    bool atEnd() const { return in_.left() == 0; }
    OdUInt32 left() const { return in_.left(); }
    OdUInt8 u8() { return in_.u8(); }
    OdUInt16 u16() { return in_.u16(); }
    OdUInt32 u32() { return in_.u32(); }
    double real() { return in_.real(); }
    void skip(OdUInt32 n) { in_.skip(n); }
    void bytes(OdUInt32 n, OdBinaryData& out) { in_.bytes(n, out); }
    // The 16-bit form reads back signed: a negative count is answered as -1.
    OdInt32 compact() {
        // Bytes F2 2C 01 give 300. From 0x8000 on, the 16-bit form comes out below zero, so
        // callers test the sign before using the result as a size or an index.
        const OdUInt8 b = u8();
        if (b == 0xF1) return u8();
        if (b == 0xF2) return static_cast<OdInt16>(u16());
        return b;
    }
    // The next byte without taking it; 0 at the end.
    OdUInt8 peek() const { return in_.left() ? p_[in_.offset()] : 0; }

private:
    // Borrowed, not copied: the bytes must outlive the reader. Held beside in_ so that peek can
    // look without moving the offset.
    const OdUInt8* p_;
    dgn::StoredReader in_;
};

std::string narrow(const OdString& text) { return text.toUtf8(); }
OdString widen(const OdBinaryData& bytes) {
    return OdString::fromUtf8(std::string_view(reinterpret_cast<const char*>(bytes.getPtr()), bytes.size()));
}

void refuse(const char* why) { throw OdError(eInvalidInput, OdString::fromUtf8(std::string("binary XML: ") + why)); }

void putCount(OdBinaryData& out, OdUInt32 n) {
    // writeCompactCount takes up to 65535, but compact() reads 16 bits as signed, so the limit for
    // anything stored in a record is set here.
    if (n > kMaxCount) refuse("a count or length above 32767 does not read back");
    writeCompactCount(out, n);
}
void put8(OdBinaryData& out, OdUInt32 v) { out.append(static_cast<OdUInt8>(v)); }
// put8 keeps the low byte of what it is given, so the value goes in unmasked and the bytes come
// out lowest first.
void put16(OdBinaryData& out, OdUInt32 v) {
    put8(out, v);
    put8(out, v >> 8);
}
void put32(OdBinaryData& out, OdUInt32 v) {
    put16(out, v);
    put16(out, v >> 16);
}
void putReal(OdBinaryData& out, double v) {
    OdUInt8 b[8];
    dgn::storeReal(b, v);
    for (OdUInt8 c : b) out.append(c);
}
void putWide(OdBinaryData& out, const OdString& text) {
    for (int i = 0; i < text.getLength(); ++i) put16(out, text.c_str()[i]);
}
void putTableString(OdBinaryData& out, const std::string& s) {
    put8(out, kTagString);
    // The length counts UTF-8 bytes, not characters: a name of one accented letter may take 2.
    putCount(out, static_cast<OdUInt32>(s.size()));
    for (char c : s) out.append(static_cast<OdUInt8>(c));
}

void putColor(OdBinaryData& out, const OdDgBECXMLVariant& v) {
    if (v.colorIndex > 0xFF) refuse("a colour index above 255 does not fit its byte");
    const bool book = (v.flags & kBookName) != 0;
    // Built apart from the output because its byte length has to be written ahead of it.
    OdBinaryData block;
    put8(block, (v.flags & kColorFlags) ? v.colorFlags : 0);
    // The kind byte tells readColor which fields count. A book name wins over an RGB value, and
    // that over a plain index, when several flags are set.
    put8(block, book ? 3 : (v.flags & kRgb) ? 2 : 1);
    put8(block, v.colorIndex);
    // Lowest byte first: 0x332211 is stored as 11 22 33, at offsets 3 to 5 of the block.
    put8(block, v.rgb);
    put8(block, v.rgb >> 8);
    put8(block, v.rgb >> 16);
    // The two words are written for every kind, so they fill offsets 6 to 13 and a block without a
    // book is always 14 bytes long.
    put32(block, v.bookWord1);
    put32(block, v.bookWord2);
    if (book) {
        putWide(block, v.bookName);
        if (!v.bookName.isEmpty()) put16(block, 0);
        block.append(v.extraBytes);
    }
    put8(out, kTagColor);
    putCount(out, static_cast<OdUInt32>(block.size()));
    out.append(block);
}

void putTyped(OdBinaryData& out, const OdDgBECXMLVariant& v) {
    // The first flag that matches decides the form, so a value with several flags is stored as one
    // of them. Strings do not come here: encode writes them as table references.
    if (v.flags & kBool) {
        put8(out, kTagByte);
        put8(out, v.boolValue ? 1 : 0);
    } else if (v.flags & kByte) {
        put8(out, kTagByte);
        put8(out, v.byteValue);
    } else if (v.flags & kShort) {
        put8(out, kTagShort);
        put16(out, static_cast<OdUInt16>(v.shortValue));
    } else if (v.flags & kDouble) {
        put8(out, kTagDouble);
        putReal(out, v.doubleValue);
    } else if (v.flags & kPoint) {
        put8(out, kTagPoint);
        putReal(out, v.point.x);
        putReal(out, v.point.y);
        putReal(out, v.point.z);
    } else if (v.flags & (kRgb | kColorIndex | kColorFlags | kBookName)) {
        putColor(out, v);
    } else {
        // The kTyped token is already written and needs a value after it, so an entry without a
        // known flag becomes byte 0.
        put8(out, kTagByte);
        put8(out, 0);
    }
}

// A colour block of n bytes: each field only when n covers it.
void readColor(const OdBinaryData& block, OdDgBECXMLVariant& v) {
    const OdUInt32 n = static_cast<OdUInt32>(block.size());
    const OdUInt8* p = block.getPtr();
    if (n > 0 && p[0]) {
        v.flags |= kColorFlags;
        v.colorFlags = p[0];
    }
    // A block of one byte or less has no kind. If its flag byte is missing or zero too, no flag is
    // set and readData drops the entry.
    if (n <= 1) return;
    const OdUInt8 kind = p[1];
    const OdUInt8 index = n > 2 ? p[2] : 0;
    const OdUInt32 rgb = n > 5 ? OdUInt32(p[3]) | OdUInt32(p[4]) << 8 | OdUInt32(p[5]) << 16 : 0;
    if (kind == 1) {
        v.flags |= kColorIndex;
        v.colorIndex = index;
    } else if (kind == 2) {
        v.flags |= kRgb;
        v.rgb = rgb;
    } else if (kind == 3) {
        v.flags |= kRgb | kColorIndex | kBookName | kBookWord1 | kBookWord2;
        v.colorIndex = index;
        v.rgb = rgb;
        if (n > 9) v.bookWord1 = load_le32(p + 6);
        if (n > 13) v.bookWord2 = load_le32(p + 10);
        // The name starts at offset 14, so 16 bytes are the least that hold one UTF-16 unit.
        if (n > 15) {
            OdUInt32 at = 14;
            std::u16string name;
            // Stops at a zero unit, which is consumed, or when fewer than two bytes remain.
            // Whatever follows is kept as extra bytes, so that putColor can write it back behind
            // the name.
            while (at + 1 < n) {
                const OdChar unit = static_cast<OdChar>(load_le16(p + at));
                at += 2;
                if (!unit) break;
                name.push_back(unit);
            }
            v.bookName = name.empty() ? OdString() : OdString(name.data(), static_cast<int>(name.size()));
            if (at < n) {
                v.flags |= kExtraBytes;
                v.extraBytes.resize(static_cast<int>(n - at));
                std::memcpy(v.extraBytes.asArrayPtr(), p + at, n - at);
            }
        }
    }
}

// The typed value after token 0x10; false when its bytes run past the stream.
bool readTyped(Reader& in, OdDgBECXMLVariant& v) {
    const OdUInt8 tag = in.u8();
    if (tag <= 0xEF) {
        v.flags |= kByte;
        v.byteValue = tag;
    } else if (tag == kTagBool) {
        v.flags |= kBool;
        v.boolValue = in.u8() != 0;
    } else if (tag == kTagByte) {
        v.flags |= kByte;
        v.byteValue = in.u8();
    } else if (tag == kTagShort) {
        v.flags |= kShort;
        v.shortValue = static_cast<OdInt16>(in.u16());
    } else if (tag == kTagDouble) {
        v.flags |= kDouble;
        v.doubleValue = in.real();
    } else if (tag == kTagPoint) {
        v.flags |= kPoint;
        v.point.x = in.real();
        v.point.y = in.real();
        v.point.z = in.real();
    } else if (tag == kTagColor || tag == kTagString) {
        const OdInt32 n = in.compact();
        // The length is checked before the bytes are taken, so a damaged count cannot ask for more
        // than the record holds.
        if (n < 0 || static_cast<OdUInt32>(n) > in.left()) return false;
        OdBinaryData block;
        in.bytes(static_cast<OdUInt32>(n), block);
        if (tag == kTagColor) {
            readColor(block, v);
        } else {
            v.flags |= kString;
            v.stringValue = widen(block);
        }
    }
    // Numbers cut off by the end have been read as zeros by now; the false result keeps such a
    // value out of the entries.
    return in.ok();
}

}  // namespace

namespace dgn::binxml {
void writeCompactCount(OdBinaryData& out, OdUInt32 n) {
    if (n > 0xFFFF) throw OdError(eInvalidInput, OdString(u"binary XML: a count of 65536 or more"));
    // A bare byte must stay below 0xF0, where the tags begin: 239 is EF, 240 is F1 F0, and 256 is
    // F2 00 01.
    if (n < 240) {
        put8(out, n);
    } else if (n < 256) {
        put8(out, 0xF1);
        put8(out, n);
    } else {
        put8(out, 0xF2);
        put16(out, n);
    }
}
}  // namespace dgn::binxml

void OdDgBinXMLXAttribute::setRootName(const OdString& name) {
    root_ = name;
    keptAsRead_ = false;
}

void OdDgBinXMLXAttribute::getValue(OdUInt32 index, OdDgBinXMLPathValue& out) const {
    // An index out of range leaves the caller's value as it was.
    if (index < entries_.size()) out = entries_[index];
}

void OdDgBinXMLXAttribute::setValue(OdUInt32 index, const OdDgBinXMLPathValue& entry) {
    // An index out of range changes nothing, and the record still counts as unedited.
    if (index >= entries_.size()) return;
    entries_[index] = entry;
    keptAsRead_ = false;
}

void OdDgBinXMLXAttribute::appendValue(const OdDgBinXMLPathValue& entry) {
    entries_.push_back(entry);
    // From here on writeData encodes the entries anew instead of returning the bytes that were
    // read.
    keptAsRead_ = false;
}

void OdDgBinXMLXAttribute::removeValue(OdUInt32 index) {
    if (index >= entries_.size()) return;
    entries_.erase(entries_.begin() + index);
    keptAsRead_ = false;
}

void OdDgBinXMLXAttribute::readData(const OdBinaryData& data) {
    // Kept before any decoding, so each early return below leaves an object that still writes back
    // exactly what it was given.
    asRead_ = data;
    keptAsRead_ = true;
    decoded_ = false;
    Reader in(data.getPtr(), static_cast<OdUInt32>(data.size()));
    in.u32();
    std::u16string root;
    for (;;) {
        const OdChar unit = static_cast<OdChar>(in.u16());
        if (!in.ok() || !unit) break;
        root.push_back(unit);
    }
    // Two 32-bit words and the fixed head.
    in.skip(8 + 18);
    // The stored count is passed over: the table ends at the first byte that is not a string tag.
    in.compact();
    std::vector<OdString> table;
    while (in.ok() && in.peek() == kTagString) {
        in.u8();
        const OdInt32 n = in.compact();
        if (n < 0 || static_cast<OdUInt32>(n) > in.left()) {
            cadkit::warning(OdString(u"binary XML: a string runs past the record: kept as read"));
            return;
        }
        OdBinaryData bytes;
        in.bytes(static_cast<OdUInt32>(n), bytes);
        table.push_back(n ? widen(bytes) : OdString());
    }
    // All but the last byte of the root tokens.
    in.skip(10);
    if (!in.ok()) {
        cadkit::warning(OdString(u"binary XML: the record ends inside its head: kept as read"));
        return;
    }
    root_ = root.empty() ? OdString() : OdString(root.data(), static_cast<int>(root.size()));
    std::vector<OdDgBinXMLPathValue> found;
    if (in.u8() == kDeeper) {
        // Level 1 was opened by the kDeeper just read; the close that ends the record brings the
        // count back to 0.
        std::size_t depth = 1;
        std::vector<OdString> names;
        std::vector<OdUInt32> indices;
        // Names and indices grow and shrink together, so both always have the same length. An
        // index outside the table adds no name.
        auto push = [&](OdInt32 index) {
            if (index < 0 || static_cast<std::size_t>(index) >= table.size()) return;
            names.push_back(table[static_cast<std::size_t>(index)]);
            indices.push_back(static_cast<OdUInt32>(index));
        };
        while (depth > 0) {
            if (in.atEnd()) break;
            const OdUInt8 token = in.u8();
            if (token == kOpen) {
                ++depth;
                push(in.compact());
            } else if (token == kClose) {
                --depth;
                if (!names.empty()) {
                    names.pop_back();
                    indices.pop_back();
                }
            } else if (token == kAttribute) {
                names.clear();
                indices.clear();
                push(in.compact());
            } else if (token == kDeeper) {
                ++depth;
            } else if (token == kTyped) {
                OdDgBinXMLPathValue entry;
                // Leaves the loop with depth still above 0, so the check after it reports the
                // record as cut short.
                if (!readTyped(in, entry.value)) break;
                if (entry.value.flags) {
                    entry.path = names;
                    entry.pathIndices = indices;
                    found.push_back(std::move(entry));
                }
            } else if (token == kStringRef) {
                const OdInt32 index = in.compact();
                if (index >= 0 && static_cast<std::size_t>(index) < table.size()) {
                    OdDgBinXMLPathValue entry;
                    entry.path = names;
                    entry.pathIndices = indices;
                    entry.value.flags = kString;
                    entry.value.stringValue = table[static_cast<std::size_t>(index)];
                    entry.value.stringIndex = static_cast<OdUInt32>(index);
                    found.push_back(std::move(entry));
                }
            }
            if (names.size() > kMaxDepth) {
                cadkit::warning(OdString(u"binary XML: elements nested deeper than 64: kept as read"));
                return;
            }
        }
        if (depth > 0 || !in.ok()) {
            cadkit::warning(OdString(u"binary XML: the record ends inside its elements: kept as read"));
            // The entries found before the break stay available to callers, while decoded_ remains
            // false.
            entries_.insert(entries_.end(), found.begin(), found.end());
            return;
        }
    }
    entries_.insert(entries_.end(), found.begin(), found.end());
    decoded_ = true;
}

OdBinaryData OdDgBinXMLXAttribute::encode() const {
    // The string table: five fixed entries, then every path name and string value not yet in the
    // table from index 5 on, compared as their UTF-8 bytes.
    const std::string root = narrow(root_);
    std::vector<std::string> table = {root, "instanceId", "", "xmlns", root + ".01.00"};
    auto indexOf = [&](const std::string& s) {
        for (std::size_t i = 5; i < table.size(); ++i)
            if (table[i] == s) return static_cast<OdUInt32>(i);
        table.push_back(s);
        return static_cast<OdUInt32>(table.size() - 1);
    };
    // A first pass gives every name and string its index, because the table is written ahead of
    // the elements that refer to it. Indices remembered from reading are not used.
    std::vector<std::vector<OdUInt32>> paths(entries_.size());
    std::vector<OdUInt32> strings(entries_.size(), 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        for (const OdString& name : entries_[i].path) paths[i].push_back(indexOf(narrow(name)));
        if (entries_[i].value.flags & kString) strings[i] = indexOf(narrow(entries_[i].value.stringValue));
    }
    OdBinaryData out;
    put32(out, 0x01010000u);
    putWide(out, root_);
    put16(out, 0);
    put32(out, 1);
    put32(out, 0);
    for (OdUInt8 b : kFixedHead) out.append(b);
    putCount(out, static_cast<OdUInt32>(table.size()));
    for (const std::string& s : table) putTableString(out, s);
    for (OdUInt8 b : kRootTokens) out.append(b);
    // The number of leading path elements still open from the entry before. Paths A/B and A/C
    // write: open A, open B, value, close B, open C, value, close C, close A.
    std::size_t k = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const std::vector<OdUInt32>& path = paths[i];
        for (std::size_t j = k; j < path.size(); ++j) {
            put8(out, kOpen);
            putCount(out, path[j]);
        }
        const OdDgBECXMLVariant& v = entries_[i].value;
        if (v.flags & kString) {
            put8(out, kStringRef);
            putCount(out, strings[i]);
        } else {
            put8(out, kTyped);
            putTyped(out, v);
        }
        k = 0;
        if (i + 1 < entries_.size()) {
            // Equal names share one table index, so comparing indices compares names.
            const std::vector<OdUInt32>& next = paths[i + 1];
            while (k < path.size() && k < next.size() && path[k] == next[k]) ++k;
            // The last element of the next path is always opened anew (a repeated "Value" one
            // level more).
            if (k == next.size() && k > 0) {
                // For A/B followed by A/B, k drops from 2 to 1: B is closed and opened again,
                // which keeps the two values in separate elements. With A/Value twice it drops to
                // 0, and A is repeated as well.
                --k;
                if (k > 0 && entries_[i + 1].path.back() == OdString(u"Value")) --k;
            }
        }
        // After the last entry k is 0, so its whole path is closed.
        for (std::size_t j = k; j < path.size(); ++j) put8(out, kClose);
    }
    // Closes the level that the root tokens opened.
    put8(out, kClose);
    return out;
}

// When encode refuses a value it throws before the assignment, so the caller's data keeps its old
// content.
void OdDgBinXMLXAttribute::writeData(OdBinaryData& data) const { data = keptAsRead_ ? asRead_ : encode(); }

OdBinaryData OdDgBinXMLXAttribute::getData() const {
    OdBinaryData out;
    writeData(out);
    return out;
}
