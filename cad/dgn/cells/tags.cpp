// Tag definition sets and tag elements: records, values, lookups and drawing.

#include "cells/tags.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "cadkit/errors.h"
#include "cadkit/gi_text_style.h"
#include "cadkit/path_policy.h"
#include "cells/stores.h"
#include "database/database.h"
#include "database/database_impl.h"
#include "draw/context.h"
#include "elements/geometry_helpers.h"
#include "geometry/elements.h"
#include "geometry/support.h"
#include "linkages/dependency_linkages.h"
#include "models/model_classes.h"
#include "tables/level.h"
#include "text/font_map.h"
#include "text/font_table.h"
#include "text/text_element.h"
#include "text/text_style.h"

namespace {

// Little-endian reads inside a buffer; a read past the end fails the cursor, and every later read
// gives zeros.
struct Cursor {
    // The cursor points into a buffer it does not own, so that buffer has to stay alive and
    // unresized while reads go on.
    const OdUInt8* p;
    // Here size is the end as an offset from p, not a count from at: Cursor{p, 40, 24} reads the
    // 16 bytes 24 to 39. Since at stays at or below size, the unsigned size - at in take and bytes
    // cannot wrap.
    OdUInt64 size, at = 0;
    bool ok = true;
    // The length is compared with what is left, not at + n with size, so a huge n read from a
    // damaged record cannot overflow the test. Because failure sticks, a caller may read a whole
    // run of fields and look at ok once at the end.
    bool take(void* out, OdUInt64 n) {
        if (!ok || n > size - at) {
            ok = false;
            std::memset(out, 0, n);
            return false;
        }
        std::memcpy(out, p + at, n);
        at += n;
        return true;
    }
    // Copies sizeof(T) bytes, so T sets both the width read and the advance. The copy works at odd
    // offsets too, which matters here because 8-bit texts of any length stand in front of the
    // numbers.
    template <class T>
    T get() {
        T v{};
        take(&v, sizeof v);
        return v;
    }
    // Takes 24 bytes in one go, so a record that ends inside the point gives (0, 0, 0) and not a
    // mix of read and missing coordinates.
    OdGePoint3d point() {
        double d[3];
        take(d, sizeof d);
        return {d[0], d[1], d[2]};
    }
    // Zero-ended 8-bit text, the zero taken too.
    std::string text() {
        // An empty text still costs one byte, its zero. Reaching the end with no zero fails the
        // cursor, though the characters gathered so far are returned, so the result counts only if
        // ok holds.
        std::string out;
        while (ok && at < size && p[at]) out.push_back(static_cast<char>(p[at++]));
        if (at >= size)
            ok = false;
        else
            ++at;
        return out;
    }
    // An empty result means either n was 0 or the bytes were not there; ok tells which. The bound
    // is checked before the resize, so a false length does not lead to a huge allocation.
    OdBinaryData bytes(OdUInt64 n) {
        OdBinaryData out;
        if (!ok || n > size - at) {
            ok = false;
            return out;
        }
        out.resize(static_cast<OdUInt32>(n), 0);
        if (n) std::memcpy(out.asArrayPtr(), p + at, n);
        at += n;
        return out;
    }
};

// The counterpart of Cursor: grows a byte buffer with no padding or alignment between fields, so
// the order of calls is the record's layout.
struct Out {
    OdBinaryData b;
    void put(const void* v, std::size_t n) {
        const auto* c = static_cast<const OdUInt8*>(v);
        for (std::size_t i = 0; i < n; ++i) b.append(c[i]);
    }
    // The argument's static type decides how many bytes go out. That is why literals are cast at
    // the call: OdUInt8(0) writes one byte, a bare 0 would write an int.
    template <class T>
    void put(T v) {
        put(&v, sizeof v);
    }
    void point(const OdGePoint3d& q) {
        put(q.x);
        put(q.y);
        put(q.z);
    }
    void text(const std::string& s) {
        put(s.data(), s.size());
        b.append(OdUInt8(0));
    }
    void bytes(const OdBinaryData& d) {
        if (!d.isEmpty()) put(d.getPtr(), d.size());
    }
};

// The extra text of a definition: nothing but a zero byte; 16-bit units behind FF FE (or a
// second byte FD) up to a zero unit; else 8-bit up to a zero byte.
OdBinaryData extraText(Cursor& in) {
    // The start is remembered because the result is the exact bytes passed over, marker and ending
    // zero included, which writeData can put back unchanged. A lone 00 gives one byte; FF FE 41 00
    // 00 00 gives all six.
    const OdUInt64 start = in.at;
    const OdUInt8 first = in.get<OdUInt8>();
    if (in.ok && first != 0) {
        const OdUInt8 second = in.get<OdUInt8>();
        if ((first == 0xFF && second == 0xFE) || second == 0xFD) {
            for (;;) {
                const OdUInt16 unit = in.get<OdUInt16>();
                if (!in.ok || unit == 0) break;
            }
        } else if (second != 0) {
            // A second byte of zero has already ended a one-character text, so the scan runs just
            // for longer ones.
            while (in.ok && in.get<OdUInt8>() != 0) {
            }
        }
    }
    if (!in.ok) return OdBinaryData();
    // Reads the range a second time through a cursor whose end is where the first pass stopped, so
    // the copy holds what was scanned and nothing more.
    Cursor again{in.p, in.at, start};
    return again.bytes(in.at - start);
}

// Byte widths of the number types 2, 3 and 4. Types 1 and 5 give 0, since their length comes from
// the data; callers deal with them before asking here.
OdUInt32 numberSize(OdUInt16 type) { return type == 2 ? 2 : type == 3 ? 4 : type == 4 ? 8 : 0; }

}  // namespace

namespace dgn::tags {

// Text with every unit below 0x80 goes out as single bytes and a zero; one unit above that
// switches the whole text to 16-bit units behind FF FE. "ab" gives 61 62 00, while a lone é gives
// FF FE E9 00 00 00. An empty text is one zero byte, so the result is not empty.
OdBinaryData encodeText(const OdString& text) {
    Out out;
    bool narrow = true;
    for (int i = 0; i < text.getLength(); ++i)
        if (text[i] >= 0x80) narrow = false;
    if (narrow) {
        for (int i = 0; i < text.getLength(); ++i) out.b.append(static_cast<OdUInt8>(text[i]));
        out.b.append(OdUInt8(0));
    } else {
        out.put(OdUInt8(0xFF));
        out.put(OdUInt8(0xFE));
        for (int i = 0; i < text.getLength(); ++i) out.put(static_cast<OdUInt16>(text[i]));
        out.put(OdUInt16(0));
    }
    return out.b;
}

// Gives the value as it is shown to the user. Numbers go through Cursor, so a value with too few
// bytes shows as 0. Types other than 1 to 4 come out as lower-case hex, two digits a byte: 0A FF
// becomes "0aff".
OdString valueText(OdUInt16 type, const OdBinaryData& bytes) {
    Cursor in{bytes.getPtr(), static_cast<OdUInt64>(bytes.size())};
    char buffer[64];
    switch (type) {
        case 1:
            return bytes.isEmpty() ? OdString()
                                   : dgn::decodeDgnString(bytes.getPtr(), static_cast<OdUInt32>(bytes.size()));
        case 2: std::snprintf(buffer, sizeof buffer, "%d", int(in.get<OdInt16>())); break;
        case 3: std::snprintf(buffer, sizeof buffer, "%d", int(in.get<OdInt32>())); break;
        // Fifteen significant digits keep binary rounding out of sight: 0.1 shows as 0.1 and not
        // as 0.10000000000000001.
        case 4: std::snprintf(buffer, sizeof buffer, "%.15g", in.get<double>()); break;
        default: {
            std::string hex;
            for (OdUInt32 i = 0; i < static_cast<OdUInt32>(bytes.size()); ++i) {
                std::snprintf(buffer, sizeof buffer, "%02x", bytes[i]);
                hex += buffer;
            }
            return OdString::fromUtf8(hex);
        }
    }
    return OdString::fromUtf8(buffer);
}

}  // namespace dgn::tags

// ---- the tag definition set ----

CDGAttribDefSet::CDGAttribDefSet() {
    // EAttribute::associatedElement tests for type 39 to tell a definition set from the element a
    // tag describes, so the two must agree.
    header().type = 39;
    header().level = 0;
    // Sets 0x40 and 0x400, clears 0x80 and 0x100 and leaves the other bits: flags of 0x0180 would
    // become 0x0440.
    header().flags = static_cast<OdUInt16>((header().flags | 0x40u | 0x400u) & ~(0x80u | 0x100u));
}

// Decodes a 24-byte head of six 4-byte words and then the block of definitions. A record that does
// not fit this form is not an error to the caller: the result is still eOk, rawKept is set and raw
// holds the bytes for writeData.
OdResult CDGAttribDefSet::readData(OdDgFiler* filer) {
    raw = dgn::readRestOfWindow(filer);
    Cursor in{raw.getPtr(), static_cast<OdUInt64>(raw.size())};
    storeWord = in.get<OdInt32>();
    signature = in.get<OdUInt32>();
    applicationWord = in.get<OdInt32>();
    in.get<OdUInt32>();  // checksum: recomputed on writing
    const OdUInt32 dataSize = in.get<OdUInt32>();
    const OdUInt32 firstChunk = in.get<OdUInt32>();
    definitions.clear();
    // Set before the checks, so each early return below leaves the set in the kept-as-read state;
    // it is cleared once the whole block has decoded.
    rawKept = true;
    // A block stated past the record's end is a count the bytes do not hold.
    if (!in.ok || signature != dgn::tags::kSetSignature || firstChunk != dataSize || dataSize > in.size - in.at) {
        // A record under the other store signature is kept quietly; the warning is for the rest.
        if (signature != dgn::kStoreSignature)
            cadkit::warning(OdString(u"a tag definition set that does not read: kept as read"));
        return eOk;
    }
    // The block ends at the stated size or at the record's end, whichever comes first.
    const OdUInt64 end = std::min<OdUInt64>(static_cast<OdUInt64>(raw.size()), in.at + OdUInt64(dataSize));
    // The block's cursor runs over the same buffer with the same offsets, so block.at can be
    // compared with end and used to index raw.
    Cursor block{raw.getPtr(), end, in.at};
    while (block.ok && block.at < end) {
        dgn::tags::Definition d;
        d.name = block.text();
        d.id = block.get<OdUInt16>();
        d.prompt = block.text();
        d.type = block.get<OdUInt16>();
        d.valueSize = block.get<OdUInt16>();
        d.flags = block.get<OdUInt16>();
        d.extraText = extraText(block);
        // The type must be known before the value is read, because it decides the value's length.
        // Clearing ok sends a bad type or an empty name down the same path as a short read.
        if (!block.ok || d.type < 1 || d.type > 5 || d.name.empty()) {
            block.ok = false;
            break;
        }
        if (d.type == 1) {
            // A text value is measured by its ending zero and not by valueSize: the first pass
            // finds the end, the second copies the bytes with the zero.
            const OdUInt64 start = block.at;
            block.text();
            Cursor again{raw.getPtr(), block.at, start};
            d.value = again.bytes(block.at - start);
        } else {
            // Type 5 has no width of its own and relies on the stated valueSize. Numbers take the
            // width of their type whatever valueSize says.
            d.value = block.bytes(d.type == 5 ? d.valueSize : numberSize(d.type));
        }
        if (!block.ok) break;
        definitions.push_back(std::move(d));
    }
    // The pad byte of an odd block is not part of the definitions.
    if (!block.ok || (block.at != end && !(block.at + 1 == end && dataSize % 2 == 1 && raw[block.at] == 0))) {
        cadkit::warning(OdString(u"a tag definition set whose definitions do not read: kept as read"));
        // All or nothing: definitions read before the bad one are dropped too, so a half-decoded
        // set is not mistaken for a full one.
        definitions.clear();
        return eOk;
    }
    rawKept = false;
    // From here the decoded definitions and head words are the one source for writing, so the
    // bytes are let go.
    raw = OdBinaryData();
    return eOk;
}

// A set kept as read goes out byte for byte and its decoded fields are not consulted. Otherwise
// the block is built first, because the head in front of it states the block's size and checksum.
void CDGAttribDefSet::writeData(OdDgFiler* filer) const {
    if (rawKept) {
        if (!raw.isEmpty()) filer->writeBytes(raw.getPtr(), raw.size());
        return;
    }
    Out block;
    for (const dgn::tags::Definition& d : definitions) {
        block.text(d.name);
        block.put(d.id);
        block.text(d.prompt);
        block.put(d.type);
        block.put(d.valueSize);
        // The flags word is kept as read (a new definition's is 0).
        block.put(d.flags);
        // Reading expects at least one byte here, so an empty extra text must still be written as
        // a zero; without it the following value would be shifted by one byte.
        if (d.extraText.isEmpty())
            block.put(OdUInt8(0));
        else
            block.bytes(d.extraText);
        block.bytes(d.value);
    }
    // The size is taken before the pad byte goes in. A 25-byte block states 25 but writes 26
    // bytes, and the checksum below covers all 26.
    const OdUInt32 size = static_cast<OdUInt32>(block.b.size());
    if (size % 2) block.put(OdUInt8(0));
    Out head;
    head.put(storeWord);
    head.put(signature);
    head.put(applicationWord);
    head.put(dgn::storeChecksum(block.b));
    // The size goes out twice, once as the data size and once as the first chunk; readData decodes
    // a set just when the two are equal.
    head.put(size);
    head.put(size);
    filer->writeBytes(head.b.getPtr(), head.b.size());
    if (!block.b.isEmpty()) filer->writeBytes(block.b.getPtr(), block.b.size());
}

// The first match wins, and null means there is none. The pointer leads into the definitions list,
// so it must not be held across a change to that list, such as addDefinition.
const dgn::tags::Definition* CDGAttribDefSet::definitionById(OdUInt16 id) const {
    for (const auto& d : definitions)
        if (d.id == id) return &d;
    return nullptr;
}

// Compares the bytes of the name exactly, so case matters. The lifetime rule of definitionById
// holds here as well.
const dgn::tags::Definition* CDGAttribDefSet::definitionByName(const std::string& name) const {
    for (const auto& d : definitions)
        if (d.name == name) return &d;
    return nullptr;
}

// Refuses a type outside 1 to 5, an empty name and a name already in the set, each by throwing
// before the set changes. The reference returned points into the list and lasts until the list
// next changes.
const dgn::tags::Definition& CDGAttribDefSet::addDefinition(OdUInt16 type, const std::string& name) {
    if (type < 1 || type > 5 || name.empty()) throw OdError(eInvalidInput);
    if (definitionByName(name))
        throw OdError(static_cast<OdResult>(27), OdString(u"a tag definition of that name exists"));
    dgn::tags::Definition d;
    // The new id is one above the highest in use, so gaps are not filled: ids 1 and 5 lead to 6. A
    // tag refers to its definition by this id.
    for (const auto& other : definitions) d.id = std::max<OdUInt16>(d.id, static_cast<OdUInt16>(other.id + 1));
    d.type = type;
    d.name = name;
    // The starting value must have the form readData expects for the type: a single zero byte for
    // text, 2, 4 or 8 zero bytes for numbers, nothing for type 5.
    d.value = type == 1 ? dgn::tags::encodeText(OdString()) : OdBinaryData();
    if (type >= 2 && type <= 4) d.value.resize(numberSize(type), 0);
    definitions.push_back(std::move(d));
    return definitions.back();
}

// The set's name is not part of the definitions block; it lives in string linkage 1 of the
// element, which setName writes too.
OdString OdDgTagDefinitionSet::getName() const { return tagSetImpl()->getStringLinkage(1); }
void OdDgTagDefinitionSet::setName(const OdString& name) {
    assertWriteEnabled();
    // Thrown before the linkage is touched, so the old name survives a refusal. A name of exactly
    // 32 characters passes.
    if (name.getLength() > 32) throw OdError(eNameTooLong);
    tagSetImpl()->setStringLinkage(1, name);
}

// ---- the tag element ----

EAttribute::EAttribute() {
    header().type = 37;
    // Level 64 is the default that InstanceLevelScope looks for; a tag left on it draws on the
    // level of its shared cell instance.
    header().level = 64;
    // Clears the low four property bits and keeps the others, provided the display data could be
    // created.
    if (header().createDisplayData() == eOk)
        header().setProperties(static_cast<OdUInt16>(header().getProperties() & ~0x000Fu));
    // Four zero bytes are the width numberSize gives for type 3.
    value.resize(4, 0);
}

// Reads 216 bytes of fixed fields in record order, then the value, then whatever is left.
// writeData must name the same fields in the same order. A value that cannot be read still returns
// eOk, with rawKept set and the bytes held in raw.
OdResult EAttribute::readData(OdDgFiler* filer) {
    raw = dgn::readRestOfWindow(filer);
    Cursor in{raw.getPtr(), static_cast<OdUInt64>(raw.size())};
    rangeLow = in.point();
    rangeHigh = in.point();
    headerWord = in.get<OdInt16>();
    tagFlags = in.get<OdUInt16>();
    headerLong = in.get<OdInt32>();
    origin = in.point();
    const OdGePoint3d o = in.point();
    offset = OdGeVector3d(o.x, o.y, o.z);
    definitionId = in.get<OdUInt16>();
    // Type and size stay in locals until the value has read, so the members valueType, valueSize
    // and value change together or not at all.
    const OdUInt16 type = in.get<OdUInt16>();
    spareWord = in.get<OdInt16>();
    textFlags = in.get<OdUInt16>();
    slantAngle = in.get<double>();
    charSpacing = in.get<double>();
    underlineSpacing = in.get<double>();
    storedWidth = in.get<double>();
    storedHeight = in.get<double>();
    // Four doubles in both kinds of element: in 3D a quaternion in the order w, x, y, z, in 2D an
    // angle in the first.
    for (double& r : rotation) r = in.get<double>();
    textFlags2 = in.get<OdUInt32>();
    textStyleId = in.get<OdInt32>();
    secondFontId = in.get<OdInt32>();
    fontId = in.get<OdInt32>();
    justification = in.get<OdUInt16>();
    spareByte1 = in.get<OdUInt8>();
    spareByte2 = in.get<OdUInt8>();
    spareLong1 = in.get<OdInt32>();
    const OdUInt16 size = in.get<OdUInt16>();
    spareWord2 = in.get<OdInt16>();
    spareLong2 = in.get<OdInt32>();
    OdBinaryData v;
    // Text and type 5 values take the stated size; numbers take the width of their type.
    if (in.ok && type >= 1 && type <= 5) v = in.bytes(type == 1 || type == 5 ? size : numberSize(type));
    if (!in.ok || type < 1 || type > 5) {
        cadkit::warning(OdString(u"a tag element whose value does not read: kept as read"));
        rawKept = true;
        return eOk;
    }
    valueType = type;
    valueSize = size;
    value = v;
    // Bytes after the value, a pad byte among them, are held so that writing returns them as they
    // came.
    tail = in.bytes(in.size - in.at);
    rawKept = false;
    raw = OdBinaryData();
    return eOk;
}

// The width of each field on disk is that of its member, so changing a member's type changes the
// record. A kept-as-read tag bypasses the fields and writes raw.
void EAttribute::writeData(OdDgFiler* filer) const {
    if (rawKept) {
        if (!raw.isEmpty()) filer->writeBytes(raw.getPtr(), raw.size());
        return;
    }
    Out out;
    out.point(rangeLow);
    out.point(rangeHigh);
    out.put(headerWord);
    out.put(tagFlags);
    out.put(headerLong);
    out.point(origin);
    out.point(OdGePoint3d(offset.x, offset.y, offset.z));
    out.put(definitionId);
    out.put(valueType);
    out.put(spareWord);
    out.put(textFlags);
    for (const double d : {slantAngle, charSpacing, underlineSpacing, storedWidth, storedHeight}) out.put(d);
    for (const double r : rotation) out.put(r);
    out.put(textFlags2);
    out.put(textStyleId);
    out.put(secondFontId);
    out.put(fontId);
    out.put(justification);
    out.put(spareByte1);
    out.put(spareByte2);
    out.put(spareLong1);
    // Written next to the value it measures. The setters update both; code that assigns value
    // directly must set valueSize too, or a text would be read back with the wrong length.
    out.put(valueSize);
    out.put(spareWord2);
    out.put(spareLong2);
    out.bytes(value);
    // A tail from reading goes back as it was. With none, the record is made even: the text "ab"
    // takes 3 bytes after the 216 fixed ones, so 219 becomes 220.
    if (!tail.isEmpty())
        out.bytes(tail);
    else if (out.b.size() % 2)
        out.put(OdUInt8(0));
    filer->writeBytes(out.b.getPtr(), out.b.size());
}

// Lengths are scaled; the rotation and the slant are angles and stay. The value stays too, as it
// is data and not geometry.
OdResult EAttribute::scaleBy(double factor) {
    if (factor == 1.0) return eOk;
    // The model's unit pass: the placement and the text's lengths go over to the new unit.
    origin = OdGePoint3d(origin.x * factor, origin.y * factor, origin.z * factor);
    offset *= factor;
    storedWidth *= factor;
    storedHeight *= factor;
    charSpacing *= factor;
    underlineSpacing *= factor;
    return scaleUnitsAndThickness(factor);
}

// The origin takes the full transform, while the offset and the text's axes take its linear part.
// If the axes collapse or are not finite, the rotation and sizes stay as they were, the origin and
// offset have still moved, and the result is eOk.
OdResult EAttribute::transformBy(const OdGeMatrix3d& xform) {
    origin = xform * origin;
    OdGeMatrix3d linear = xform;
    // Column 3 is the translation. With it cleared, a pure move changes the origin and leaves the
    // offset and axes alone.
    for (int r = 0; r < 3; ++r) linear[r][3] = 0;
    // The offset stays where it was beside the text, so it turns and scales with it.
    offset = linear * offset;
    if (is3d()) {
        // Four zeros stand for no turn. They are not a unit quaternion, so they are replaced by
        // the identity matrix and not converted.
        const bool none = rotation[0] == 0 && rotation[1] == 0 && rotation[2] == 0 && rotation[3] == 0;
        const OdGeMatrix3d r =
            none ? OdGeMatrix3d() : dgn::quaternionMatrix({rotation[0], rotation[1], rotation[2], rotation[3]});
        // The columns of the matrix are the text's own x and y axes; their lengths after the
        // transform are the scale along and across the text.
        OdGeVector3d x = linear * OdGeVector3d(r[0][0], r[1][0], r[2][0]);
        OdGeVector3d y = linear * OdGeVector3d(r[0][1], r[1][1], r[2][1]);
        const double h = x.length(), l = y.length();
        // Written as !(h > ...) so that NaN is caught along with zero.
        if (!(h > 1e-10) || !(l > 1e-10) || !std::isfinite(h) || !std::isfinite(l)) return eOk;
        x = x / h;
        // Square to the text's x axis, so that the three make a rotation.
        OdGeVector3d z = x.crossProduct(y);
        if (!(z.length() > 1e-10)) return eOk;
        z = z / z.length();
        // Rebuilding y drops any shear, which a quaternion cannot hold. The length l was measured
        // earlier, so the stretch across the text still reaches the height.
        y = z.crossProduct(x);
        const OdGeVector3d axes[3] = {x, y, z};
        const OdDgQuaternion q = dgn::quaternionOfAxes(axes);
        rotation[0] = q.w, rotation[1] = q.x, rotation[2] = q.y, rotation[3] = q.z;
        // Lengths along the baseline follow h, those across it follow l: doubling along the text's
        // x axis doubles the width and character spacing and leaves the height.
        storedWidth *= h, charSpacing *= h;
        storedHeight *= l, underlineSpacing *= l;
    } else {
        const double a = rotation[0];
        const OdGeVector3d along = linear * OdGeVector3d(std::cos(a), std::sin(a), 0);
        // A 2D tag takes one factor for all its lengths, the larger stretch of the world x and y
        // axes: scales of 2 and 3 make everything 3 times as large.
        const double d = std::max(std::hypot(xform[0][0], xform[1][0]), std::hypot(xform[0][1], xform[1][1]));
        if (!std::isfinite(d)) return eOk;
        storedWidth *= d, storedHeight *= d, underlineSpacing *= d, charSpacing *= d;
        // The new angle is that of the transformed baseline: angle 0 under a quarter turn becomes
        // π/2. A baseline shrunk to nothing has no direction, so the old angle stays.
        if (std::hypot(along.x, along.y) > 1e-10) rotation[0] = std::atan2(along.y, along.x);
    }
    return eOk;
}

// Setting the type the tag already has keeps the value. A real change discards it for the new
// type's blank: one zero byte for text, 2, 4 or 8 zero bytes for numbers, nothing for type 5.
void EAttribute::setValueType(OdUInt16 type) {
    // Checked before anything goes: a refused type leaves the value as it was.
    if (type < 1 || type > 5) throw OdError(eInvalidInput, OdString(u"a tag value type outside 1 to 5"));
    if (type == valueType) return;
    valueType = type;
    value = OdBinaryData();
    if (type == 1) value = dgn::tags::encodeText(OdString());
    if (type >= 2 && type <= 4) value.resize(numberSize(type), 0);
    valueSize = static_cast<OdUInt16>(value.size());
}

// The tag must be of type 1 already; this does not switch the type.
void EAttribute::setTextValue(const OdString& text) {
    if (valueType != 1) throw OdError(eInvalidInput);
    OdBinaryData bytes = dgn::tags::encodeText(text);
    // valueSize holds 16 bits and counts the marker and the ending zero. So 65534 ASCII characters
    // fit, but just 32765 once a character needs the 16-bit form. The test stands before the
    // assignment, so a refusal keeps the old text.
    if (bytes.size() > 0xFFFF) throw OdError(eInvalidInput, OdString(u"a tag text longer than 65535 bytes"));
    value = bytes;
    valueSize = static_cast<OdUInt16>(bytes.size());
}

// Finds the set through the tag's dependency linkages, with self giving the database to search.
// The first root that opens as a definition set wins; no database or no such root gives a null id.
OdDgElementId EAttribute::tagSet(const OdDgElement* self) const {
    OdDgDatabase* db = self ? self->database() : nullptr;
    if (!db) return OdDgElementId();
    OdDgAttributeLinkagePtrArray deps;
    getLinkagesById(dgn::linkageids::kDependency, deps);
    for (const auto& l : deps) {
        const auto* ids = dynamic_cast<const OdDgDepLinkageElementId*>(l.get());
        // Other dependencies share this linkage id, so the application id picks out the link to
        // the set.
        if (!ids || ids->getAppId() != dgn::tags::kTagSetDependency || ids->getRootCount() == 0) continue;
        const OdDgElementId id = db->findElementId(ids->getRoot(0));
        OdDgElementPtr e = id.openElement(OdDg::kForRead);
        // The root's class is checked and not just its presence, since a handle could lead to an
        // element of another kind.
        if (e && dynamic_cast<const CDGAttribDefSet*>(e->impl())) return id;
    }
    return OdDgElementId();
}

// Finds the element the tag describes. Where several linkages give one, the last wins, because
// found is overwritten as the loop goes on.
OdDgElementId EAttribute::associatedElement(const OdDgElement* self) const {
    OdDgDatabase* db = self ? self->database() : nullptr;
    if (!db) return OdDgElementId();
    OdDgAttributeLinkagePtrArray deps;
    getLinkagesById(dgn::linkageids::kDependency, deps);
    OdDgElementId found;
    const auto inDatabase = [&](const OdDgAssocPointRoot* a) {
        return a ? db->findElementId(a->getElementId()) : OdDgElementId();
    };
    for (const auto& l : deps) {
        if (const auto* ids = dynamic_cast<const OdDgDepLinkageElementId*>(l.get())) {
            for (OdUInt32 i = 0; i < ids->getRootCount(); ++i) {
                const OdDgElementId id = db->findElementId(ids->getRoot(i));
                OdDgElementPtr e = id.openElement(OdDg::kForRead);
                // The link to the tag's own set is an element id linkage too, so type 39 is passed
                // over. With roots A, the set and B, the result is B.
                if (e && e->getElementType() != 39) found = id;
            }
        } else if (const auto* points = dynamic_cast<const OdDgDepLinkageAssocPoint*>(l.get())) {
            for (OdUInt32 i = 0; i < points->getRootCount(); ++i)
                if (const OdDgElementId id = inDatabase(points->getRoot(i).get()); id.isNotNull()) {
                    // Within one point linkage the first root found in the database is enough,
                    // unlike the id linkages above, where the last one counts.
                    found = id;
                    break;
                }
        } else if (const auto* pointsI = dynamic_cast<const OdDgDepLinkageAssocPointI*>(l.get())) {
            for (OdUInt32 i = 0; i < pointsI->getRootCount(); ++i)
                if (const OdDgElementId id = inDatabase(pointsI->getRoot(i).association.get()); id.isNotNull()) {
                    found = id;
                    break;
                }
        }
    }
    return found;
}

// Adds a point linkage with a single root holding the handle; associatedElement finds it again in
// its OdDgDepLinkageAssocPoint branch.
void EAttribute::setAssociation(OdUInt64 handle) {
    OdDgDepLinkageAssocPointPtr link = OdDgDepLinkageAssocPoint::createObject();
    link->setAppId(10000);
    link->setAppValue(1);
    link->setFlagBit1(true);
    OdSmartPtr<OdDgOriginAssociation> point = OdDgOriginAssociation::createObject();
    point->setElementId(handle);
    link->addRoot(OdDgAssocPointRootPtr(point.get()));
    addLinkage(dgn::linkageids::kDependency, link.get());
}

void OdDgTagElement::setAssociation(const OdDgElementId& target) {
    assertWriteEnabled();
    tagImpl()->setAssociation(OdUInt64(target.getHandle()));
}

bool& dgn::tags::inSharedCellDraw() {
    // One flag per thread, handed out by reference, so a draw on one thread does not change what
    // tags show on another. Code that turns it on has to restore it. While on, displayString shows
    // values and subWorldDraw leaves out tags with flag 0x0010.
    thread_local bool on = false;
    return on;
}

// Flag 0x1 means show the value; without it the tag shows its definition's name, found through
// tagSet and definitionId. A missing set or definition gives an empty text, as does a tag kept as
// read, and subWorldDraw then draws nothing.
OdString EAttribute::displayString(const OdDgElement* self) const {
    if (rawKept) return OdString();
    if ((tagFlags & 0x1u) || dgn::tags::inSharedCellDraw()) return dgn::tags::valueText(valueType, value);
    OdDgElementPtr set = tagSet(self).openElement(OdDg::kForRead);
    const auto* impl = set ? dynamic_cast<const CDGAttribDefSet*>(set->impl()) : nullptr;
    const dgn::tags::Definition* d = impl ? impl->definitionById(definitionId) : nullptr;
    return d ? OdString::fromUtf8(d->name.c_str()) : OdString();
}

namespace {
// Puts a tag's placement back as it was however the conversion ends.
struct KeptPlacement {
    // The conversions change the tag itself for a moment, so that the record written from it has
    // the new form. Just the members saved here come back; a conversion that alters another one
    // must save it here too.
    EAttribute& tag;
    OdGePoint3d origin;
    OdGeVector3d offset;
    double rotation[4];
    double width, height;
    explicit KeptPlacement(EAttribute& t)
        : tag(t), origin(t.origin), offset(t.offset), width(t.storedWidth), height(t.storedHeight) {
        std::copy(t.rotation, t.rotation + 4, rotation);
    }
    ~KeptPlacement() {
        tag.origin = origin, tag.offset = offset, tag.storedWidth = width, tag.storedHeight = height;
        std::copy(rotation, rotation + 4, tag.rotation);
    }
};
}  // namespace

// A tag that is 3D already is returned itself, not a copy, so the caller may be holding the same
// object.
OdDgTagElementPtr OdDgTagElement::convertTo3d() const {
    EAttribute& t = *tagImpl();
    if (t.is3d()) return OdDgTagElementPtr(const_cast<OdDgTagElement*>(this));
    // Must stand before the first change below, since it saves what it finds at this point.
    const KeptPlacement kept(t);
    if (!t.rawKept) {
        // The 2D angle becomes a quaternion about z, since the four rotation fields mean something
        // else in 3D. An angle that is not finite counts as 0.
        const OdDgQuaternion q = dgn::quaternionAboutZ(std::isfinite(t.rotation[0]) ? t.rotation[0] : 0.0);
        t.rotation[0] = q.w, t.rotation[1] = q.x, t.rotation[2] = q.y, t.rotation[3] = q.z;
    }
    OdDgTagElementPtr out = OdDgTagElement::createObject();
    // Has to run while the changed placement is in force; the destructor of kept puts the old one
    // back on return.
    dgn::geo::convertRecord(this, out.get(), OdDgFiler::k2dTo3dFiler);
    return out;
}

// Projects the tag onto the xy plane: z is dropped, the angle comes from the flattened x axis and
// the size from the flattened y axis. As in convertTo3d, a tag of the wanted kind is returned
// itself and a kept-as-read one goes over with its fields unchanged.
OdDgTagElementPtr OdDgTagElement::convertTo2d() const {
    EAttribute& t = *tagImpl();
    if (!t.is3d()) return OdDgTagElementPtr(const_cast<OdDgTagElement*>(this));
    const KeptPlacement kept(t);
    if (!t.rawKept) {
        t.origin.z = 0, t.offset.z = 0;
        const bool none = t.rotation[0] == 0 && t.rotation[1] == 0 && t.rotation[2] == 0 && t.rotation[3] == 0;
        const OdGeMatrix3d r =
            none ? OdGeMatrix3d() : dgn::quaternionMatrix({t.rotation[0], t.rotation[1], t.rotation[2], t.rotation[3]});
        OdGeVector3d x(r[0][0], r[1][0], 0), y(r[0][1], r[1][1], 0);
        // A baseline pointing straight along z leaves no direction in the plane, so the world x
        // axis stands in.
        if (!(x.length() > 1e-10)) x = OdGeVector3d::kXAxis;
        const double ly = y.length();
        // Height and width shrink together, which keeps the letters' proportions: a tag tilted 60°
        // about its baseline has a projected y of length 0.5, so both are halved.
        if (ly > 1e-10 && std::isfinite(ly)) t.storedHeight *= ly, t.storedWidth *= ly;
        // The angle of the projected x axis, in (0, 2π]: an unturned tag gets 2π.
        double a = std::atan2(x.y, x.x);
        // atan2 gives -π to π, so -π/2 becomes 3π/2 while π/2 stays.
        if (!(a > 0)) a += 2 * M_PI;
        t.rotation[0] = a, t.rotation[1] = t.rotation[2] = t.rotation[3] = 0;
    }
    OdDgTagElementPtr out = OdDgTagElement::createObject();
    dgn::geo::convertRecord(this, out.get(), OdDgFiler::k3dTo2dFiler);
    return out;
}

void OdDgTagElement::setValueType(OdUInt16 type) {
    assertWriteEnabled();
    tagImpl()->setValueType(type);
}

namespace {

// The text style a tag draws with: the record of its entry id (from 1), else a record of the
// design's active text settings.
OdDgTextStyleTableRecordPtr tagTextStyle(OdDgDatabase* db, OdInt32 entryId) {
    if (!db) return OdDgTextStyleTableRecordPtr();
    if (entryId >= 1) {
        const OdDgElementId id =
            db->recordByEntryId(OdDgDatabaseHooks::EntryTable::kTextStyles, static_cast<OdUInt32>(entryId));
        const OdDgElementPtr e = id.openElement(OdDg::kForRead);
        if (auto* record = dynamic_cast<OdDgTextStyleTableRecord*>(e.get())) return OdDgTextStyleTableRecordPtr(record);
    }
    OdDgTextStyleTablePtr table = db->getTextStyleTable();
    return table ? table->createActiveStyle() : OdDgTextStyleTableRecordPtr();
}

// While a tag on the default level (64) that describes a shared cell instance on another level
// draws: the traits' layer is the instance's level and the tag's colour resolves through it. The
// tag's own level is not touched; the traits come back when the draw ends.
class InstanceLevelScope {
public:
    // Each early return leaves active_ false, which makes the destructor do nothing. So the object
    // can be made for any tag, and the conditions are tested in one place.
    InstanceLevelScope(const OdDgTagElement* tag, OdGiWorldDraw* draw) : traits_(draw->subEntityTraits()) {
        const EAttribute& t = *tag->tagImpl();
        if (t.levelEntryId() != 64) return;
        OdDgElementPtr target = t.associatedElement(tag).openElement(OdDg::kForRead);
        const CDGElementGeneral* instance = target ? dgn::generalImpl(target.get()) : nullptr;
        // Type 35 is the shared cell instance. An instance on the tag's own level needs no change.
        if (!instance || target->getElementType() != 35 || instance->levelEntryId() == t.levelEntryId()) return;
        const OdDgElementId levelId = instance->levelId();
        if (levelId.isNull()) return;
        // Layer and colour are saved before either is set, and active_ turns on just after, so the
        // destructor restores values that were really taken.
        layer_ = traits_.layer();
        color_ = traits_.trueColor();
        active_ = true;
        traits_.setLayer(levelId.stub());
        const OdDgLevelTableRecordPtr record = OdDgLevelTableRecord::cast(levelId.openElement(OdDg::kForRead).get());
        OdCmEntityColor c(0, 0, 0);
        // With no context, or a colour it cannot resolve, the layer still changes and the colour
        // stays as it was.
        if (OdGiContextForDgDatabase* context = dgn::getDgGiContext(draw))
            if (context->getColor(t.colorIndex(), c, record, true)) traits_.setTrueColor(c);
    }
    ~InstanceLevelScope() {
        if (!active_) return;
        traits_.setTrueColor(color_);
        traits_.setLayer(layer_);
    }
    // A copy would restore the traits a second time, at the wrong moment.
    InstanceLevelScope(const InstanceLevelScope&) = delete;
    InstanceLevelScope& operator=(const InstanceLevelScope&) = delete;

private:
    OdGiSubEntityTraits& traits_;
    OdDbStub* layer_ = nullptr;
    OdCmEntityColor color_;
    bool active_ = false;
};

// The font a tag draws in: its number in the design's font table, else the host's default font
// name; null when neither names one.
OdDgFontTableRecordPtr tagFont(OdDgDatabase* db, OdInt32 number) {
    if (!db) return OdDgFontTableRecordPtr();
    // The font map is made on first need from the host's settings. One that exists is used as it
    // is, so settings changed later do not reach it from here.
    if (!dgn::rscFontMap() && db->hostAppServices()) {
        OdDgHostAppServices* services = db->hostAppServices();
        dgn::RscFontSettings settings;
        settings.resourceFile = services->resourceFileName();
        settings.resourceFiles = services->resourceFiles();
        settings.defaultFontName = services->defaultFontName();
        dgn::createRscFontMap(settings, services);
    }
    const OdDgFontTablePtr& fonts = db->impl() ? db->impl()->fontTable : OdDgFontTablePtr();
    const auto* table = fonts ? dynamic_cast<const CDGFontTable*>(fonts->impl()) : nullptr;
    if (!table) return OdDgFontTableRecordPtr();
    // Every negative number becomes the same key: -1 and -7 both ask for 0xFFFFFFFF.
    const OdUInt32 n = number < 0 ? 0xFFFFFFFFu : static_cast<OdUInt32>(number);
    // Without host services there is no default name to fall back on, so the number alone decides.
    if (!db->hostAppServices()) return table->findFont(n, nullptr);
    const OdString fallback = db->hostAppServices()->defaultFontName();
    return table->findFont(n, &fallback);
}

// Sizes and angles at or below this count as zero while drawing.
constexpr double kTagTol = 1e-10;

}  // namespace

// Settles the text and font first, then the text's axes, the style, the position and at last the
// lines and glyphs. Cases with nothing to show return true; false comes back just when no font is
// found.
bool OdDgTagElement::subWorldDraw(OdGiWorldDraw* draw) const {
    const EAttribute& tag = *tagImpl();
    if (dgn::tags::inSharedCellDraw() && (tag.tagFlags & 0x0010u)) return true;
    // A tag that shows its name is the host design's own: not drawn through a reference.
    if (!(tag.tagFlags & 0x1u))
        if (const OdDgElementPtr owner = ownerId().openElement(OdDg::kForRead))
            if (const auto* model = dynamic_cast<const OdDgModel*>(owner.get()))
                if (!model->modelImpl()->referencePath.empty()) return true;
    const OdString text = tag.displayString(this);
    if (text.isEmpty()) return true;
    OdDgDatabase* db = database();
    const OdDgFontTableRecordPtr font = tagFont(db, tag.fontId);
    if (!font) return false;
    // Needs a name so that it lives to the end of the function: the lines and glyphs below must
    // all draw under the instance's level.
    const InstanceLevelScope level(this, draw);
    // Converts the stored sizes to drawn ones: a stored height of 1000 gives an H of 6.
    const double H = tag.storedHeight * 0.006, L = tag.storedWidth * 0.006;
    // H divides L further down, so a zero height has to leave here. A zero width may go on.
    if (!std::isfinite(H) || !std::isfinite(L) || std::fabs(H) <= kTagTol) return true;
    OdGeVector3d xdir = OdGeVector3d::kXAxis, ydir = OdGeVector3d::kYAxis, normal = OdGeVector3d::kZAxis;
    if (tag.is3d()) {
        // The quaternion (w, x, y, z) turns the three axes; four zeros are no turn.
        const double w = tag.rotation[0], x = tag.rotation[1], y = tag.rotation[2], z = tag.rotation[3];
        const double n = std::sqrt(w * w + x * x + y * y + z * z);
        if (n > 0 && std::isfinite(n)) {
            // Normalised first, so a quaternion of any length works. (2, 0, 0, 2) gives a = d =
            // 0.7071, hence xdir (0, 1, 0) and ydir (-1, 0, 0), a quarter turn about z. Zero or
            // non-finite input keeps the world axes.
            const double a = w / n, b = x / n, c = y / n, d = z / n;
            xdir = OdGeVector3d(1 - 2 * (c * c + d * d), 2 * (b * c + a * d), 2 * (b * d - a * c));
            ydir = OdGeVector3d(2 * (b * c - a * d), 1 - 2 * (b * b + d * d), 2 * (c * d + a * b));
            normal = OdGeVector3d(2 * (b * d + a * c), 2 * (c * d - a * b), 1 - 2 * (b * b + c * c));
        }
    } else if (std::isfinite(tag.rotation[0])) {
        xdir = OdGeVector3d(std::cos(tag.rotation[0]), std::sin(tag.rotation[0]), 0);
        // The baseline turned a quarter counter-clockwise; the normal stays the z axis.
        ydir = OdGeVector3d(-xdir.y, xdir.x, 0);
    }
    const bool slant = (tag.textFlags & 0x0008u) != 0, underline = (tag.textFlags & 0x0004u) != 0;
    const bool overline = (tag.textFlags2 & 0x0001u) != 0;
    const bool trueType = font->getType() == dgn::kFontTypeTrueType;

    OdGiTextStyle style;
    // What the text style gives first; the tag's own font, sizes and flags then take its place.
    if (const OdDgTextStyleTableRecordPtr record = tagTextStyle(db, tag.textStyleId)) {
        try {
            record->fillGiTextStyle(style);
        } catch (const OdError&) {
            // A style whose parent is missing gives nothing: the tag's own settings still draw.
            style = OdGiTextStyle();
        }
    }
    // Mirroring that the style record may bring is switched off, as the tag's own settings decide.
    style.setBackward(false);
    style.setUpsideDown(false);
    if (trueType) {
        // A slant flag without an angle asks for the italic face. With an angle the obliquing
        // further down does the work, so the two are not added up.
        style.setFont(font->getName(), (tag.textFlags2 & 0x8000u) != 0, slant && std::fabs(tag.slantAngle) <= kTagTol,
                      0, 0);
        // The style's own file names would load its font in place of the tag's face.
        style.setFileName(OdString());
        style.setBigFontFileName(OdString());
    } else {
        style.setFont(font->getName(), false, false, 0, 0);
        style.setFileName(font->getName());
        style.setVertical((tag.textFlags & 0x0010u) != 0);
    }
    // Comes after the font and file names, since it loads the fonts they name.
    style.loadStyleRec(db);
    style.setTextSize(H);
    // The style takes the width as a ratio to the height: L of 3 and H of 6 give 0.5.
    style.setXScale(std::fabs(L) / std::fabs(H));
    if ((tag.textFlags & 0x0001u) && !(tag.textFlags & 0x0002u)) {
        // The spacing is turned into a factor on a nominal advance of 0.8 L: with L = 1 and a
        // charSpacing of 0.4, (0.4 + 0.8) / 0.8 = 1.5. A width near zero would divide by zero, so
        // it is skipped.
        const double w = L * 0.8;
        if (std::fabs(w) > kTagTol && std::isfinite(tag.charSpacing))
            style.setTrackingPercent((tag.charSpacing + w) / w);
    }
    if (slant && std::fabs(tag.slantAngle) > kTagTol && std::isfinite(tag.slantAngle))
        style.setObliquingAngle(tag.slantAngle);

    // The text's height and its advance, for the justification and the drawn lines.
    double E = std::fabs(H), F = 0.0;
    // Measured at full size, before any sub- or superscript reduction. With no context F stays 0,
    // so nothing shifts along the baseline and drawn lines have no length.
    if (OdGiContext* context = draw->context()) {
        OdGePoint3d lo, hi, end;
        context->textExtents(style, text.c_str(), text.getLength(), 0, lo, hi, &end);
        if (std::isfinite(end.x)) F = end.x;
    }
    OdGePoint3d pos = tag.origin;
    if (tag.tagFlags & 0x0008u) {
        const double kShift[25][2] = {// (along x in F, along y in E) by code
                                      {0, -1},      {0, -0.5}, {0, 0},   {-1, -1},  {-1, -0.5}, {-1, 0},  {-0.5, -1},
                                      {-0.5, -0.5}, {-0.5, 0}, {0, -1},  {0, -0.5}, {0, 0},     {-1, -1}, {-1, -0.5},
                                      {-1, 0},      {0, 0},    {0, 0.3}, {0, 0},    {0, 0},     {0, 0},   {-0.5, 0.3},
                                      {0, 0},       {0, 0},    {0, 0},   {-1, 0.3}};
        // The low five bits can reach 31 but the table ends at 24, so higher codes shift nothing.
        // Code 7 is (-0.5, -0.5): with F = 10 and E = 2 the text moves back 5 and down 1.
        const unsigned code = tag.justification & 0x1Fu;
        if (code < 25) pos += xdir * (kShift[code][0] * F) + ydir * (kShift[code][1] * E);
    }
    // The offset is added along the world axes and not the text's, which is why transformBy has to
    // turn it with the tag.
    pos += tag.offset;
    // Lowered, reduced text; when both bits are set this one wins. The shift uses the full height,
    // so it must precede the scaling of E: at H = 10 the text drops 2.5 and is 3 high, while the
    // other branch raises it 7.5. E and F shrink too, so that drawn lines fit the smaller text.
    if (tag.textFlags & 0x1000u) {
        pos -= ydir * (0.25 * E);
        style.setTextSize(0.3 * H);
        E *= 0.3, F *= 0.3;
    } else if (tag.textFlags & 0x2000u) {
        style.setTextSize(0.3 * H);
        pos += ydir * (0.75 * E);
        E *= 0.3, F *= 0.3;
    }
    if (!dgn::isFinitePoint(pos)) return true;
    // Under- and overlines: the face's own for TrueType, drawn lines for other fonts, spaced out
    // along the slant.
    const bool tilted = slant && std::fabs(std::fabs(tag.slantAngle) - M_PI / 2) > kTagTol;
    // A slant of a quarter turn has a cosine of zero, which would send the lines off to infinity,
    // so it counts as no slant. At 60° the cosine is 0.5 and the lines stand twice as far away.
    const double slantFactor = tilted ? std::cos(tag.slantAngle) : 1.0;
    // Draws one line from a along the baseline for the text's advance F, and skips it if either
    // end is not finite.
    const auto line = [&](const OdGePoint3d& a) {
        const OdGePoint3d points[2] = {a, a + xdir * F};
        if (dgn::isFinitePoint(points[0]) && dgn::isFinitePoint(points[1]))
            draw->geometry().polyline(2, points, nullptr, -1);
    };
    style.setUnderlined(underline && trueType);
    style.setOverlined(overline && trueType);
    // The underline lies at the tag's own spacing below the text; the overline sits at 1.1 times
    // the height, reduced already for sub- and superscripts.
    if (underline && !trueType) line(pos - ydir * (std::fabs(tag.underlineSpacing) / slantFactor));
    if (overline && !trueType) line(pos + ydir * (std::fabs(E * 1.1) / slantFactor));
    // Glyphs are filled, as texts draw; the traits' fill comes back afterwards.
    OdGiSubEntityTraits& traits = draw->subEntityTraits();
    const OdGiFillType fill = traits.fillType();
    traits.setFillType(kOdGiFillAlways);
    // The true asks for raw text: control codes such as %%u are drawn as characters, so a tag's
    // value appears as stored.
    draw->geometry().text(pos, normal, xdir, text.c_str(), text.getLength(), true, &style);
    traits.setFillType(fill);
    return true;
}
