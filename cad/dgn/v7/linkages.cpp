/*
 * Converts the linkages, the attribute records that trail an element, between file bytes and a
 * list of attribute objects. parseLinkages walks the area by each linkage's count byte and hands
 * user linkages to readUserLinkage, which picks the attribute type from the user id. writeLinkages
 * goes the other way: writeBody builds one body in memory, then the length is worked out and
 * header, body and zero padding go to the stream. The two body functions share no layout table
 * beyond the line style bits, so a field added, moved or made conditional in one needs the same
 * change in the other. Flag words decide which optional fields are present in both directions.
 */
#include "v7/linkages.h"

#include <cmath>
#include <cstring>

#include "platform/common/byte_order.h"
#include "v7/in_stream.h"
#include "v7/out_stream.h"

namespace {

constexpr double kUnitScale = 2147483647.0;
// The reader multiplies text spacings by this and the writer divides by it, so both must use the
// one constant: a stored 1000 with divisor 1 is 6.0 in memory.
constexpr double kSpacingFactor = 0.006;

// A field that would run past the end of the attribute area: the linkage is dropped and the
// parsing ends there.
struct AreaEnd {};

// A bounds-checked cursor over the attribute area. A read that does not fit throws AreaEnd before
// the position moves, and pos_ never passes end_, which keeps the unsigned subtractions from
// wrapping.
class AreaReader {
public:
    // `end` is the end of the whole area, not of one linkage, so a body that must stop at its own
    // linkage needs a separate limit, as the vertex case has.
    AreaReader(const OdUInt8* data, std::size_t end, std::size_t pos) : data_(data), end_(end), pos_(pos) {}
    std::size_t pos() const { return pos_; }
    std::size_t left() const { return end_ - pos_; }
    void need(std::size_t n) const {
        if (n > end_ - pos_) throw AreaEnd{};
    }
    OdUInt16 word() {
        need(2);
        OdUInt16 v = load_le16(data_ + pos_);
        pos_ += 2;
        return v;
    }
    // The more significant word comes first, though each word has its low byte first: 01 00 00 00
    // gives high 1, low 0, so 65536. nativeLong reads the same bytes as 1.
    OdInt32 longHighFirst() {
        OdUInt32 high = word(), low = word();
        return OdInt32((high << 16) | low);
    }
    // The sign bit is stored inverted, so bytes 00 80 00 00, which longHighFirst reads as
    // 0x80000000, mean 0 here.
    OdInt32 rangeLong() { return OdInt32(OdUInt32(longHighFirst()) ^ 0x80000000u); }
    OdInt32 nativeLong() {
        need(4);
        OdUInt32 v = load_le32(data_ + pos_);
        pos_ += 4;
        return OdInt32(v);
    }
    double dfloat() {
        need(8);
        double v = decodeVaxDouble(data_ + pos_);
        pos_ += 8;
        return v;
    }
    void bytes(OdArray<OdUInt8>& out, std::size_t n) {
        // Checked before the resize, so a length that does not fit costs no allocation.
        need(n);
        out.resize(OdUInt32(n));
        if (n) std::memcpy(out.data(), data_ + pos_, n);
        pos_ += n;
    }

private:
    const OdUInt8* data_;
    std::size_t end_;
    std::size_t pos_;
};

// Memory bit <- file bit of the custom line style modifiers.
struct ModifierBit {
    int file, memory;
};
// Used in both directions, with the columns swapped on writing. File bit 19 becomes memory bit 3,
// for example; a bit with no row here is dropped whichever way it travels.
constexpr ModifierBit kModifierBits[] = {{16, 0}, {19, 3}, {20, 4}, {21, 5}, {22, 6},  {23, 7}, {0, 16},
                                         {3, 17}, {4, 18}, {5, 19}, {6, 20}, {14, 30}, {15, 31}};

bool bit(OdUInt32 v, int n) { return (v >> n) & 1u; }

// Expects the reader just past the user id. An AreaEnd thrown midway destroys the half-filled
// attribute, so the caller's list receives complete ones only.
std::unique_ptr<CBaseAttrib> readUserLinkage(AreaReader& r, OdUInt8 count, OdUInt8 flags, OdUInt16 userId,
                                             std::size_t linkEnd, bool is3d, double divisor) {
    switch (userId) {
        case dgn7::kFillLinkage: {
            auto a = std::make_unique<CFillAttrib>(count, flags, userId);
            // These two words are not kept; writeBody puts fixed values in their place.
            r.word();
            r.word();
            a->fillColor = OdUInt8(r.word() & 0xFF);
            return a;
        }
        case dgn7::kVertexLinkage: {
            auto a = std::make_unique<CVertexAttrib>(count, flags, userId);
            // Counts single fractions, not vertices: 6 means two vertices in 3D and three in 2D.
            OdInt16 n = OdInt16(r.word());
            a->fractionFlags = r.word();
            int dims = is3d ? 3 : 2;
            // The count is clamped to the fractions the linkage holds; a negative count is 0.
            std::size_t room = linkEnd > r.pos() ? (linkEnd - r.pos()) / (2 * dims) : 0;
            // A remainder is dropped: 7 values in 3D make 2 vertices. With a count byte of 9 the
            // linkage has 20 bytes, 8 of them already read, so the room is 12 / 6 = 2 vertices
            // however large the stored number is.
            std::size_t vertices = n > 0 ? std::size_t(n / dims) : 0;
            if (vertices > room) vertices = room;
            a->vertexCount = OdInt16(vertices);
            a->fractions.resize(OdUInt32(vertices));
            for (std::size_t i = 0; i < vertices; ++i) {
                CVertexFraction& f = a->fractions[OdUInt32(i)];
                f.x = OdInt16(r.word());
                f.y = OdInt16(r.word());
                if (is3d) f.z = OdInt16(r.word());
            }
            return a;
        }
        case dgn7::kCustStyleLinkage: {
            auto a = std::make_unique<CCustStyleAttrib>(count, flags, userId);
            a->styleNumber = r.rangeLong();
            // A count of 3 is four words in all: header, user id and the two-word style number. No
            // modifiers follow, and reading on would take the next linkage's bytes.
            if (count == 3) return a;
            // The tests below use the file's bit numbers, not those of a->modifiers.
            OdUInt32 file = OdUInt32(r.rangeLong());
            for (const ModifierBit& m : kModifierBits)
                if (bit(file, m.file)) a->modifiers |= 1u << m.memory;
            if (bit(file, 16)) a->styleScale = r.dfloat();
            if (bit(file, 19)) a->startWidth = r.dfloat();
            if (bit(file, 20)) a->endWidth = r.dfloat();
            // Two flags share one stored value, so it is read once when either or both are set;
            // the auxiliary phase and the pattern symbology work the same way.
            if (bit(file, 21) || bit(file, 22)) a->phase = r.dfloat();
            if (bit(file, 0)) a->auxScale = r.longHighFirst() / divisor;
            if (bit(file, 3)) a->auxValue3 = r.longHighFirst() / divisor;
            if (bit(file, 4)) a->auxValue4 = r.longHighFirst() / divisor;
            if (bit(file, 5) || bit(file, 6)) a->auxPhase = r.longHighFirst() / divisor;
            return a;
        }
        case dgn7::kPatternLinkage: {
            auto a = std::make_unique<CPatternAttrib>(count, flags, userId);
            a->patternFlags = r.word();
            a->patternFlags2 = r.word();
            OdUInt32 f = a->patternFlags;
            if (bit(f, 0)) a->space1 = r.dfloat();
            if (bit(f, 1)) a->angle1 = r.dfloat();
            if (bit(f, 2)) a->space2 = r.dfloat();
            if (bit(f, 3)) a->angle2 = r.dfloat();
            if (bit(f, 4)) a->scale = r.dfloat();
            // The cell name has its high word first, while the other longs of this linkage are
            // plain little-endian.
            if (bit(f, 5)) a->cellName = OdUInt32(r.longHighFirst());
            if (bit(f, 6)) a->tolerance = r.nativeLong() / divisor;
            if (bit(f, 7) || bit(f, 8) || bit(f, 9)) a->symbology = r.word();
            if (bit(f, 11)) {
                double q[4];
                for (double& v : q) v = r.nativeLong() / kUnitScale;
                if (is3d) {
                    rotationFromQuaternion(q[0], q[1], q[2], q[3], a->rotation);
                } else {
                    // In 2D the four values are the upper left 2x2 entries themselves, not a
                    // quaternion.
                    a->rotation[0][0] = q[0];
                    a->rotation[0][1] = q[1];
                    a->rotation[1][0] = q[2];
                    a->rotation[1][1] = q[3];
                    a->rotation[2][2] = 0;
                }
            }
            // All three coordinates are stored, in 2D designs too.
            if (bit(f, 12)) {
                a->origin.x = r.nativeLong() / divisor;
                a->origin.y = r.nativeLong() / divisor;
                a->origin.z = r.nativeLong() / divisor;
            }
            if (bit(f, 13)) a->bit13Word = r.word();
            if (bit(a->patternFlags2, 1)) a->flags2Value = r.dfloat();
            if (bit(a->patternFlags2, 2)) a->flags2Word = r.word();
            return a;
        }
        case dgn7::kAssocLinkage: {
            auto a = std::make_unique<CAssocAttrib>(count, flags, userId);
            a->associationId = OdUInt32(r.nativeLong());
            return a;
        }
        case dgn7::kTextLinkage: {
            auto a = std::make_unique<CTextAttrib>(count, flags, userId);
            a->textFlags = r.word();
            OdUInt32 f = a->textFlags;
            if (bit(f, 0)) {
                double spacing = r.nativeLong() / divisor * kSpacingFactor;
                (bit(f, 1) ? a->fixedSpacing : a->charSpacing) = spacing;
            }
            if (bit(f, 3)) {
                // Stored in 1/360000 degree as a non-negative turn: 124200000 is 345 degrees and
                // becomes -15. writeBody adds the 360 back to negative slants.
                a->slant = r.nativeLong() / 360000.0;
                if (a->slant > 90) a->slant -= 360;
            }
            if (bit(f, 2) && !bit(f, 4)) {
                // Fewer than eight words means the spacing is not there. Clearing the flag keeps a
                // later write from emitting a value that was never read.
                if (count < 7)
                    a->textFlags &= OdUInt16(~0x4);
                else
                    a->underlineSpacing = r.nativeLong() / divisor * kSpacingFactor;
            }
            return a;
        }
        default: {
            // A count byte of 0 leaves no room for the user id; such a linkage is kept as four words.
            OdUInt8 words = count == 0 ? 4 : count;
            auto a = std::make_unique<CUnknownAttrib>(words, flags, userId);
            // The linkage is (count + 1) * 2 bytes, less the 4 already read: a count of 5 leaves 8
            // bytes of data.
            std::size_t n = std::size_t(words) * 2 - 2;
            // Matters only for a count byte of 0; for larger counts the caller has checked that
            // the whole linkage lies in the area.
            if (n > r.left()) n = r.left();
            r.bytes(a->data, n);
            return a;
        }
    }
}

// Bytes of a linkage body in the order the parser reads them back.
class BodyWriter {
public:
    std::vector<OdUInt8> bytes;
    void word(OdUInt16 v) { append_le16(bytes, v); }
    void longHighFirst(OdInt32 v) {
        word(OdUInt16(OdUInt32(v) >> 16));
        word(OdUInt16(OdUInt32(v) & 0xFFFF));
    }
    void nativeLong(OdInt32 v) {
        OdUInt32 u = OdUInt32(v);
        for (int i = 0; i < 4; ++i) bytes.push_back(OdUInt8(u >> (8 * i)));
    }
    void dfloat(double v) {
        OdUInt8 b[8];
        encodeVaxDouble(v, b);
        bytes.insert(bytes.end(), b, b + 8);
    }
};

// Drops the fraction toward zero and clamps to the 32-bit range, since converting an out-of-range
// double to an integer is undefined in C++. NaN becomes 0.
OdInt32 truncated(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return OdInt32(-2147483647 - 1);
    return OdInt32(v);
}

// The quaternion (w, x, y, z) that rotationFromQuaternion turns back into `m`.
void matrixToQuaternion(const double m[3][3], double q[4]) {
    // m is the transpose of the usual rotation R(q): R[i][j] = m[j][i].
    auto R = [&](int i, int j) { return m[j][i]; };
    double trace = R(0, 0) + R(1, 1) + R(2, 2);
    // Each branch takes the root for a component that is large enough to divide by, which keeps s
    // away from 0 for a rotation. A quarter turn about z has trace 1, s = 2.83, and gives w = z =
    // 0.707.
    if (trace > 0) {
        double s = std::sqrt(trace + 1.0) * 2;
        q[0] = 0.25 * s;
        q[1] = (R(2, 1) - R(1, 2)) / s;
        q[2] = (R(0, 2) - R(2, 0)) / s;
        q[3] = (R(1, 0) - R(0, 1)) / s;
    } else if (R(0, 0) > R(1, 1) && R(0, 0) > R(2, 2)) {
        // Here x is the largest: a half turn about x has diagonal 1, -1, -1, so s = 4 and q = (0,
        // 1, 0, 0).
        double s = std::sqrt(1.0 + R(0, 0) - R(1, 1) - R(2, 2)) * 2;
        q[0] = (R(2, 1) - R(1, 2)) / s;
        q[1] = 0.25 * s;
        q[2] = (R(0, 1) + R(1, 0)) / s;
        q[3] = (R(0, 2) + R(2, 0)) / s;
    } else if (R(1, 1) > R(2, 2)) {
        double s = std::sqrt(1.0 + R(1, 1) - R(0, 0) - R(2, 2)) * 2;
        q[0] = (R(0, 2) - R(2, 0)) / s;
        q[1] = (R(0, 1) + R(1, 0)) / s;
        q[2] = 0.25 * s;
        q[3] = (R(1, 2) + R(2, 1)) / s;
    } else {
        // Ties end here as well. An all-zero matrix gives s = 2 and (0, 0, 0, 0.5), not a division
        // by zero.
        double s = std::sqrt(1.0 + R(2, 2) - R(0, 0) - R(1, 1)) * 2;
        q[0] = (R(1, 0) - R(0, 1)) / s;
        q[1] = (R(0, 2) + R(2, 0)) / s;
        q[2] = (R(1, 2) + R(2, 1)) / s;
        q[3] = 0.25 * s;
    }
}

// Appends what follows the user id, in the order readUserLinkage expects. Optional fields go out
// only when their flag bit is set, so setting a field without its flag has no effect on the file.
// `scale` undoes the reader's divisor when the two are equal.
void writeBody(const CBaseAttrib& link, const CIsffOutStream& out, BodyWriter& w) {
    const double scale = out.scale;
    if (auto* a = dynamic_cast<const CFillAttrib*>(&link)) {
        w.word(1);
        w.word(0x0802);
        w.word(a->fillColor);
    } else if (auto* a = dynamic_cast<const CAssocAttrib*>(&link)) {
        w.nativeLong(OdInt32(a->associationId));
    } else if (auto* a = dynamic_cast<const CUnknownAttrib*>(&link)) {
        w.bytes.insert(w.bytes.end(), a->data.begin(), a->data.end());
    } else if (auto* a = dynamic_cast<const CVertexAttrib*>(&link)) {
        int dims = out.is3d ? 3 : 2;
        // The count comes from the fractions array, not from vertexCount, and is in single values:
        // two vertices in 3D write 6.
        w.word(OdUInt16(OdInt16(a->fractions.size() * dims)));
        w.word(a->fractionFlags);
        for (const CVertexFraction& f : a->fractions) {
            w.word(OdUInt16(f.x));
            w.word(OdUInt16(f.y));
            if (out.is3d) w.word(OdUInt16(f.z));
        }
    } else if (auto* a = dynamic_cast<const CTextAttrib*>(&link)) {
        OdUInt32 f = a->textFlags;
        w.word(a->textFlags);
        if (bit(f, 0)) w.nativeLong(truncated((bit(f, 1) ? a->fixedSpacing : a->charSpacing) / kSpacingFactor * scale));
        if (bit(f, 3)) w.nativeLong(truncated((a->slant < 0 ? a->slant + 360 : a->slant) * 360000.0));
        // Even as the only option this makes 5 words, padded to 8 by writeLinkages, so the count
        // byte is 7, the least for which the reader takes the spacing.
        if (bit(f, 2) && !bit(f, 4)) w.nativeLong(truncated(a->underlineSpacing / kSpacingFactor * scale));
    } else if (auto* a = dynamic_cast<const CCustStyleAttrib*>(&link)) {
        w.longHighFirst(OdInt32(OdUInt32(a->styleNumber) ^ 0x80000000u));
        OdUInt32 file = 0;
        for (const ModifierBit& m : kModifierBits)
            if (bit(a->modifiers, m.memory)) file |= 1u << m.file;
        // Without modifiers the linkage stays at four words and its count byte is 3, the form the
        // reader recognises as having no modifier long.
        if (file == 0) return;
        w.longHighFirst(OdInt32(file ^ 0x80000000u));
        if (bit(file, 16)) w.dfloat(a->styleScale);
        if (bit(file, 19)) w.dfloat(a->startWidth);
        if (bit(file, 20)) w.dfloat(a->endWidth);
        if (bit(file, 21) || bit(file, 22)) w.dfloat(a->phase);
        if (bit(file, 0)) w.longHighFirst(truncated(a->auxScale * scale));
        if (bit(file, 3)) w.longHighFirst(truncated(a->auxValue3 * scale));
        if (bit(file, 4)) w.longHighFirst(truncated(a->auxValue4 * scale));
        if (bit(file, 5) || bit(file, 6)) w.longHighFirst(truncated(a->auxPhase * scale));
    } else if (auto* a = dynamic_cast<const CPatternAttrib*>(&link)) {
        OdUInt32 f = a->patternFlags;
        w.word(a->patternFlags);
        w.word(a->patternFlags2);
        if (bit(f, 0)) w.dfloat(a->space1);
        if (bit(f, 1)) w.dfloat(a->angle1);
        if (bit(f, 2)) w.dfloat(a->space2);
        if (bit(f, 3)) w.dfloat(a->angle2);
        if (bit(f, 4)) w.dfloat(a->scale);
        if (bit(f, 5)) w.longHighFirst(OdInt32(a->cellName));
        if (bit(f, 6)) w.nativeLong(truncated(a->tolerance * scale));
        if (bit(f, 7) || bit(f, 8) || bit(f, 9)) w.word(a->symbology);
        if (bit(f, 11)) {
            double q[4];
            if (out.is3d) {
                matrixToQuaternion(a->rotation, q);
            } else {
                // The counterpart of the reader's 2D case: the entries go out as they are, each
                // scaled like a quaternion component.
                q[0] = a->rotation[0][0], q[1] = a->rotation[0][1], q[2] = a->rotation[1][0], q[3] = a->rotation[1][1];
            }
            for (double v : q) w.nativeLong(truncated(v * kUnitScale));
        }
        if (bit(f, 12)) {
            w.nativeLong(truncated(a->origin.x * scale));
            w.nativeLong(truncated(a->origin.y * scale));
            w.nativeLong(truncated(a->origin.z * scale));
        }
        if (bit(f, 13)) w.word(a->bit13Word);
        if (bit(a->patternFlags2, 1)) w.dfloat(a->flags2Value);
        if (bit(a->patternFlags2, 2)) w.word(a->flags2Word);
    }
}

}  // namespace

// Four words hold the header, user id and style number; the modifier long adds two and each
// D-float four. Scale plus phase is 6 + 8 = 14. The auxiliary longs are not counted here;
// writeLinkages picks them up from the bytes written.
OdUInt8 CCustStyleAttrib::bodyWords() const {
    int n = bit(modifiers, 0) + bit(modifiers, 3) + bit(modifiers, 4) + (bit(modifiers, 5) || bit(modifiers, 6));
    return OdUInt8(n == 0 ? 4 : 6 + 4 * n);
}

// Word length including header, user id and both flag words: flags 0 and 12 give 4 + 4 + 6 = 14.
// Bit 13 and the second flag word's values are left to the written size. The largest sum, 43, fits
// the byte.
OdUInt8 CPatternAttrib::bodyWords() const {
    OdUInt32 f = patternFlags;
    int words = 4;
    for (int b = 0; b <= 4; ++b) words += 4 * bit(f, b);
    words += 2 * bit(f, 5) + 2 * bit(f, 6) + (bit(f, 7) || bit(f, 8) || bit(f, 9)) + 8 * bit(f, 11) + 6 * bit(f, 12);
    return OdUInt8(words);
}

OdString CPatternAttrib::getCellName() const { return decodeRad50(cellName); }

// Does not touch patternFlags: the name is written only if bit 5 is set. A name over six
// characters leaves the old one in place.
void CPatternAttrib::setCellName(const OdString& name) { encodeRad50(name, cellName); }

void CPatternAttrib::setRotation(const double values[9]) {
    // Row by row: values[5] lands in rotation[1][2].
    for (int i = 0; i < 9; ++i) rotation[i / 3][i % 3] = values[i];
}

// High byte first, the reverse of the order in the file: 0x1234 gives 12 34.
void CPatternAttrib::getUserIdBytes(OdUInt8 bytes[2]) const { store_be16(bytes, userId); }

OdUInt8 CTextAttrib::bodyWords() const {
    OdUInt32 f = textFlags;
    return OdUInt8(3 + 2 * bit(f, 0) + 2 * bit(f, 1) + 2 * bit(f, 3) + 2 * (bit(f, 2) && !bit(f, 4)));
}

// The first match in list order, or null. With wantDatabase a database linkage matches whatever
// its user id. The list keeps ownership, so the pointer is good only while the linkage stays in
// it.
CBaseAttrib* findLinkage(const CAttribList& list, OdUInt16 userId, bool wantDatabase) {
    for (const auto& link : list)
        if (link->userId == userId || (wantDatabase && link->isDatabaseLinkage())) return link.get();
    return nullptr;
}

void parseLinkages(const OdUInt8* area, std::size_t size, bool is3d, double divisor, CAttribList& list) {
    std::size_t pos = 0;
    // pos never exceeds size, because both advances below are checked first, so the subtraction
    // cannot wrap. Fewer than 4 bytes left over are ignored.
    while (size - pos >= 4) {
        std::size_t start = pos;
        OdUInt8 count = area[pos], flags = area[pos + 1];
        OdUInt16 userId = load_le16(area + pos + 2);
        // The count leaves out the linkage's first word: 3 means 8 bytes.
        std::size_t linkSize = (std::size_t(count) + 1) * 2;
        // A linkage cut off by the area's end stops the parsing; those already in the list stay.
        if (start + linkSize > size) return;
        AreaReader r(area, size, start + 4);
        try {
            if (flags & dgn7::kUserDataFlag) {
                list.push_back(readUserLinkage(r, count, flags, userId, start + linkSize, is3d, divisor));
                // The next linkage is found from the count, not from where the reader stopped, so
                // unread padding is skipped.
                pos = start + linkSize;
            } else {
                // Its two key words, whatever its count: a linkage cut inside them ends the area.
                if (size - start < 8) return;
                auto a = std::make_unique<CDMRSAttrib>(count, flags, userId);
                a->keyLow = r.word();
                a->keyHigh = r.word();
                list.push_back(std::move(a));
                pos = start + 8;
            }
        } catch (const AreaEnd&) {
            return;
        }
    }
}

void writeLinkages(CIsffOutStream& out, const CAttribList& list) {
    for (const auto& link : list) {
        if (link->isDatabaseLinkage()) {
            // The cast is unchecked and relies on isDatabaseLinkage being true for CDMRSAttrib
            // objects only. They take a fixed 8 bytes and keep their stored count, matching the
            // fixed advance in parseLinkages.
            auto* db = static_cast<const CDMRSAttrib*>(link.get());
            out.writeByte(db->wordCount);
            out.writeByte(db->linkFlags);
            out.writeWord(db->userId);
            out.writeWord(db->keyLow);
            out.writeWord(db->keyHigh);
            continue;
        }
        // Built in memory first because the count byte stands before the body whose length it
        // gives.
        BodyWriter body;
        writeBody(*link, out, body);
        if (body.bytes.size() % 2) body.bytes.push_back(0);
        // The 2 is the count and flags word plus the user id.
        std::size_t written = 2 + body.bytes.size() / 2;
        // Whichever is larger wins, so the length can never be less than the bytes really written.
        // It is then rounded up to a multiple of four words: 5 becomes 8, and 8 stays.
        std::size_t words = link->bodyWords() > written ? link->bodyWords() : written;
        std::size_t total = (words + 3) / 4 * 4;
        if (link->isUnknown()) total = written;         // stored bytes go out as they were, padding included
        // 256 words still fit, as a count byte of 255. The throw comes before any byte of this
        // linkage, but earlier linkages are already in the stream.
        if (total > 256) throw OdError(eInvalidInput);  // the count byte cannot say it
        out.writeByte(OdUInt8(total - 1));
        out.writeByte(link->linkFlags);
        out.writeWord(link->userId);
        if (!body.bytes.empty()) out.writeBytes(body.bytes.data(), OdUInt32(body.bytes.size()));
        // Zero words fill the gap up to the announced length; without them the next linkage would
        // not start where the count says.
        for (std::size_t i = written; i < total; ++i) out.writeWord(0);
    }
}
