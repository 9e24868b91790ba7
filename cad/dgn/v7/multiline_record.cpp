/*
 * Converts multiline elements between their file bytes and CIsffMultiLine, and holds that record's
 * accessors. Reading runs from readMultiLineElement through readMultiLine, which loads the display
 * header and linkages, to decodeMultiLine, which takes the fixed part, profiles, points, breaks
 * and trailing records in that order. encodeMultiLineBody emits the same sequence, and
 * writeMultiLineForOutput wraps it in an element with its linkages. The order is the format: a
 * field added or moved on one side has to change on the other. Editing methods set the record's
 * changed mark, and readMultiLine clears it once decoding is done.
 */
#include "v7/multiline_record.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "platform/common/byte_order.h"
#include "v7/out_stream.h"
#include "v7/read_loop.h"

namespace {

// Reads over the element's bytes, never past `end` (error 46).
class Cursor {
public:
    // Keeps a pointer into the array, not a copy: the array must outlive the cursor and must not
    // be resized meanwhile.
    Cursor(const OdArray<OdUInt8>& bytes, OdUInt32 end) : data_(bytes.getPtr()), end_(end) {}
    OdUInt32 pos() const { return pos_; }
    // Answers 0 once a seek has gone past the end, instead of letting the unsigned difference
    // wrap.
    OdUInt32 left() const { return pos_ < end_ ? end_ - pos_ : 0; }
    void seek(OdUInt32 to) { pos_ = to; }
    // Checks before it moves, so a failed read throws with the position unchanged. The other
    // readers go through here and share the bound.
    const OdUInt8* take(OdUInt32 n) {
        if (n > left()) throw OdError(eEndOfFile);
        const OdUInt8* at = data_ + pos_;
        pos_ += n;
        return at;
    }
    OdUInt8 byte() { return *take(1); }
    OdUInt16 word() { return load_le16(take(2)); }
    // Plain little-endian: bytes 78 56 34 12 are 0x12345678. The same value high word first is
    // stored as 34 12 78 56, so the two readers are not interchangeable.
    OdUInt32 native() { return load_le32(take(4)); }
    // High word first.
    OdInt32 longHighFirst() {
        const OdUInt8* b = take(4);
        return OdInt32((OdUInt32(load_le16(b)) << 16) | load_le16(b + 2));
    }
    // The sign bit is stored inverted: 0x80000005 is 5 and 0x7FFFFFFD is -3.
    OdInt32 rangeLong() { return OdInt32(OdUInt32(longHighFirst()) ^ 0x80000000u); }
    double dfloat() { return decodeVaxDouble(take(8)); }

private:
    const OdUInt8* data_;
    OdUInt32 end_;
    OdUInt32 pos_ = 0;
};

bool bit(OdUInt32 v, int n) { return (v >> n) & 1u; }

// The profile entries (0-15) or cap entries (16-18) a trailing record's flag word names.
std::vector<int> flaggedEntries(int kind, OdUInt16 flags, int profileCount) {
    // Entries come out in ascending order, which is the order their values follow each other in
    // the record's body.
    std::vector<int> entries;
    if (kind == 2 || kind == 3) {
        // Bits past the profile count are dropped: flags 0x0005 with 2 profiles name entry 0
        // alone.
        for (int i = 0; i < std::min(profileCount, 16); ++i)
            if (bit(flags, i)) entries.push_back(i);
    } else {
        // Caps use flag bits 1 to 3, so bit 0 names nothing; bit 1 is entry 16 and bit 3 entry 18.
        for (int cap = 1; cap <= 3; ++cap)
            if (bit(flags, cap)) entries.push_back(dgn7::kMlineStartCapStyle + cap - 1);
    }
    return entries;
}

// A hatch pattern record: its body is that of a pattern linkage, read by the linkage parser from
// a linkage header put in front of it; the record's own header then takes the linkage header's
// place (count L, flags K, user id F).
void readPatternRecord(CIsffMultiLine& record, const OdArray<OdUInt8>& body, OdUInt32 from, OdUInt32 end,
                       OdUInt8 length, OdUInt8 kind, OdUInt16 flags, bool is3d, double divisor) {
    OdUInt32 n = end > from ? end - from : 0;
    // Whole words only, and at most 508 bytes: with the 4 header bytes that makes 512, or 256
    // words, whose count less one is 255, the most the count byte holds.
    n = std::min<OdUInt32>(n & ~1u, 508);
    std::vector<OdUInt8> area(4 + n);
    area[0] = OdUInt8((4 + n) / 2 - 1);
    area[1] = dgn7::kUserDataFlag;
    store_le16(area.data() + 2, dgn7::kPatternLinkage);
    if (n) std::memcpy(area.data() + 4, body.getPtr() + from, n);
    CAttribList parsed;
    parseLinkages(area.data(), area.size(), is3d, divisor, parsed);
    // A body too short for its fields yields an empty list, so the front must not be touched
    // before the test.
    auto* pattern = parsed.empty() ? nullptr : dynamic_cast<CPatternAttrib*>(parsed.front().get());
    if (!pattern) throw OdError(eEndOfFile);  // the record ends inside its pattern
    // The parsed object belongs to the local list and dies with it, hence the copy.
    auto kept = std::make_unique<CPatternAttrib>(*pattern);
    kept->wordCount = length;
    kept->linkFlags = kind;
    // From here on userId is the record's flag word and no longer the pattern linkage id;
    // writePatternRecord puts it back in the same place.
    kept->userId = flags;
    record.patterns.push_back(std::move(kept));
}

// Modifier bits of a custom line style: file bits 16, 19, 20, 21 and 22 become 0, 3, 4, 5 and 6.
void readModifiers(Cursor& in, I_dgCustStyleAttrib& style) {
    // The values follow in this fixed order, each present when its bit is set. File modifiers
    // 0x00090000 mean a scale and then a start width, and set memory bits 0 and 3.
    const OdUInt32 m = OdUInt32(in.rangeLong());
    if (bit(m, 16)) style.setStyleScale(in.dfloat());
    if (bit(m, 19)) style.setStartWidth(in.dfloat());
    if (bit(m, 20)) style.setEndWidth(in.dfloat());
    // Bits 21 and 22 share a single phase value, so both together still take 8 bytes.
    if (bit(m, 21) || bit(m, 22)) style.setPhase(in.dfloat());
    // Added to the bits the style already has; the style records set them to 0 beforehand.
    OdUInt32 modifiers = style.getModifiers();
    const int moves[5][2] = {{16, 0}, {19, 3}, {20, 4}, {21, 5}, {22, 6}};
    for (const auto& move : moves)
        if (bit(m, move[0])) modifiers |= 1u << move[1];
    style.setModifiers(modifiers);
}

}  // namespace

CIsffMultiLine::CIsffMultiLine(OdUInt16 word) : CIsffRawElement(word) {}

// A new multiline starts out marked deleted, and none of the setters here clears that bit; whoever
// adds it to a design must undelete it.
CIsffMultiLine::CIsffMultiLine() : CIsffRawElement(OdUInt16(dgn7::headerWord(36, 1) | dgn7::kDeletedBit)) {
    extraBytes = {0, 0, 2};
    extraWords2[3] = 0x8000;
    extraLong = 0x7FFFFFFF;
    changed = true;
}

// The id is a field of the fixed part, so there is always one to give, unlike a raw element, which
// answers false without an association linkage.
bool CIsffMultiLine::getAssociationId(OdInt32& id) {
    id = OdInt32(associationId);
    return true;
}

// Bit 1 of the flags decides whether there is a fill. The colour byte may hold a value while the
// bit is clear, and the answer is then -1.
int CIsffMultiLine::getFillColor() { return (multilineFlags & 2) ? fillColor : -1; }

void CIsffMultiLine::setAssociationId(OdInt32 id) {
    associationId = OdUInt32(id);
    changed = true;
}

// A negative colour removes the fill and zeroes the byte. Other values keep their low 8 bits:
// 0x1FF is stored as 255.
void CIsffMultiLine::setFillColor(int colour) {
    if (colour < 0) {
        multilineFlags = OdUInt16(multilineFlags & ~2u);
        fillColor = 0;
    } else {
        multilineFlags = OdUInt16(multilineFlags | 2u);
        fillColor = OdUInt8(colour);
    }
    changed = true;
}

const DG_MLINE_POINT& CIsffMultiLine::getPoint(int index, int& kind) const {
    if (index < 0 || std::size_t(index) >= points.size()) throw OdError_InvalidIndex();
    const DG_MLINE_POINT& p = points[std::size_t(index)];
    // The low two bits are the point's kind: 1 is an association point, and 2 makes its vertex
    // fraction relative to the first.
    kind = p.pointFlags & 3;
    return p;
}

void CIsffMultiLine::getProfile(int index, OdUInt32& symbology, double& distance) const {
    if (index < 0 || std::size_t(index) >= profiles.size()) throw OdError_InvalidIndex();
    symbology = profiles[std::size_t(index)].symbology;
    distance = profiles[std::size_t(index)].distance;
}

void CIsffMultiLine::setEndCapAngle(double angle) {
    endCapAngle = angle;
    changed = true;
}

void CIsffMultiLine::setEndCapSymbology(const OdUInt32& value) {
    endCapSymbology = value;
    changed = true;
}

void CIsffMultiLine::setMiddleCapSymbology(const OdUInt32& value) {
    middleCapSymbology = value;
    changed = true;
}

void CIsffMultiLine::setProfileCount(int count) {
    // The count byte holds at most 255.
    if (count < 0 || count > 255) throw OdError_InvalidIndex();
    // Shrinking drops profiles from the end, and growing appends default ones. Line styles stay in
    // their table; those of profiles that no longer exist are left out when the record is encoded.
    profiles.resize(std::size_t(count));
    changed = true;
}

void CIsffMultiLine::setProfile(int index, const OdUInt32& symbology, double distance) {
    if (index < 0 || std::size_t(index) >= profiles.size()) throw OdError_InvalidIndex();
    profiles[std::size_t(index)] = {distance, symbology};
    changed = true;
}

void CIsffMultiLine::setPoint(int index, const DG_ASSOC_POINT& position, int kind) {
    if (index < 0 || std::size_t(index) >= points.size()) throw OdError_InvalidIndex();
    DG_MLINE_POINT& p = points[std::size_t(index)];
    p.position = position;
    // Changes the kind bits and keeps the other flags, and the point's breaks stay too. A kind is
    // cut to two bits, so 5 becomes 1.
    p.pointFlags = OdUInt16((p.pointFlags & ~3u) | (unsigned(kind) & 3u));
    changed = true;
}

void CIsffMultiLine::setPointCount(int count) {
    if (count < 0 || count > 255) throw OdError_InvalidIndex();
    // Each point owns its breaks, so those of removed points go with them.
    points.resize(std::size_t(count));
    changed = true;
}

void CIsffMultiLine::setStartCapAngle(double angle) {
    startCapAngle = angle;
    changed = true;
}

void CIsffMultiLine::setStartCapSymbology(const OdUInt32& value) {
    startCapSymbology = value;
    changed = true;
}

void CIsffMultiLine::setClosed(bool closed) {
    multilineFlags = OdUInt16(closed ? multilineFlags | 1u : multilineFlags & ~1u);
    changed = true;
}

// Switches the fill bit and leaves the colour alone, so filling again brings the old colour back;
// setFillColor(-1) does not allow that.
void CIsffMultiLine::setFilled(bool filled) {
    multilineFlags = OdUInt16(filled ? multilineFlags | 2u : multilineFlags & ~2u);
    changed = true;
}

// The reference points into a vector: changing the point count or this point's break count can
// leave it dangling.
DG_MLINE_BREAK& CIsffMultiLine::getBreak(int point, int index) {
    if (point < 0 || std::size_t(point) >= points.size()) throw OdError_InvalidIndex();
    std::vector<DG_MLINE_BREAK>& breaks = points[std::size_t(point)].breaks;
    if (index < 0 || std::size_t(index) >= breaks.size()) throw OdError_InvalidIndex();
    changed = true;  // the caller may change it through the reference
    return breaks[std::size_t(index)];
}

int CIsffMultiLine::getBreakCount(int point) const {
    // A point index out of range answers 0 here, where getBreak throws.
    if (point < 0 || std::size_t(point) >= points.size()) return 0;
    return int(points[std::size_t(point)].breaks.size());
}

void CIsffMultiLine::setBreakCount(int point, int count) {
    if (point < 0 || std::size_t(point) >= points.size() || count < 0 || count > 255) throw OdError_InvalidIndex();
    points[std::size_t(point)].breaks.resize(std::size_t(count));
    changed = true;
}

void CIsffMultiLine::setPatternCount(OdUInt8 count) {
    while (patterns.size() > count) patterns.pop_back();
    // New patterns carry flags 0x10, whose low four bits are not a record kind; writePatternRecord
    // turns them into kind 1.
    while (patterns.size() < count)
        patterns.push_back(std::make_unique<CPatternAttrib>(4, dgn7::kUserDataFlag, dgn7::kPatternLinkage));
    changed = true;
}

// The multiline keeps ownership; the pointer lasts until the pattern is removed. It allows edits,
// so handing it out already counts as a change.
I_dgPatternAttrib* CIsffMultiLine::getPattern(OdUInt8 index) {
    if (index >= patterns.size()) throw OdError_InvalidIndex();
    changed = true;
    return patterns[index].get();
}

I_dgCustStyleAttrib* CIsffMultiLine::getLineStyle(int index) {
    // A missing table, entry or index gives null rather than an exception, and a failed lookup
    // does not mark the record changed.
    if (!lineStyles || index < 0 || index >= dgn7::kMlineStyleEntries) return nullptr;
    CCustStyleAttrib* style = (*lineStyles)[std::size_t(index)].get();
    if (style) changed = true;
    return style;
}

I_dgCustStyleAttrib* CIsffMultiLine::getOrCreateLineStyle(int index) {
    if (index < 0 || index >= dgn7::kMlineStyleEntries) throw OdError_InvalidIndex();
    // The table is made on first use and a multiline without styles has none. Entries 0 to 15
    // belong to profiles, 16 to 18 to the caps.
    if (!lineStyles) lineStyles = std::make_unique<std::array<std::unique_ptr<CCustStyleAttrib>, 19>>();
    std::unique_ptr<CCustStyleAttrib>& entry = (*lineStyles)[std::size_t(index)];
    changed = true;
    // The short form: a style number only.
    if (!entry) entry = std::make_unique<CCustStyleAttrib>(3, dgn7::kUserDataFlag, dgn7::kCustStyleLinkage);
    return entry.get();
}

// Expects body, attributes and attributeBytes to be filled. False means that a count was cut or a
// trailing record was unusable, with what was read kept; a body too short for the fixed part
// throws instead.
bool decodeMultiLine(CIsffMultiLine& record, bool is3d, double divisor) {
    const OdArray<OdUInt8>& body = record.body;
    const OdUInt32 size = body.size();
    // The tables and trailing records lie before the linkages.
    const OdUInt32 linkages = record.attributeBytes.size();
    const OdUInt32 dataEnd = size > linkages ? size - linkages : 0;
    bool sound = true;
    // The bound is raised to cover the fixed part when the linkages claim to begin inside it, but
    // never past the body's own size.
    Cursor in(body, std::max(dataEnd, std::min(size, dgn7::kMlineFixedBytes)));
    record.startCapAngle = in.dfloat();
    record.endCapAngle = in.dfloat();
    for (OdUInt8& b : record.extraBytes) b = in.byte();
    int p = in.byte(), n = in.byte();
    const int t = in.byte();
    in.byte();  // the total break count: the points' own counts are read instead
    record.fillColor = in.byte();
    record.multilineFlags = in.word();
    for (OdUInt16& w : record.extraWords1) w = in.word();
    record.startCapSymbology = in.native();
    record.endCapSymbology = in.native();
    record.middleCapSymbology = in.native();
    for (OdUInt16& w : record.extraWords2) w = in.word();
    record.extraLong = in.longHighFirst();
    record.associationId = in.native();
    const OdUInt32 p0 = in.pos();
    // What lies after the fixed part up to the element's end, its linkages included.
    const OdUInt32 rest = size - p0;

    // Counts are bounded by the element's data before anything is allocated.
    if (OdUInt32(p) * 8 > in.left()) {
        // Keeps the entries that fit: 20 profiles claimed with 100 bytes left become 12.
        p = int(in.left() / 8);
        sound = false;
    }
    // Cannot wrap, because p has just been cut to fit what is left.
    const OdUInt32 afterProfiles = in.left() - OdUInt32(p) * 8;
    if (OdUInt32(n) * 16 > afterProfiles) {
        n = int(afterProfiles / 16);
        sound = false;
    }
    record.profiles.resize(std::size_t(p));
    for (DG_MLINE_PROFILE& profile : record.profiles) {
        profile.distance = double(OdInt32(in.native())) / divisor;
        profile.symbology = in.native();
    }

    // Null when the element has no vertex linkage; the cast also turns a missing result into null.
    auto* vertices = dynamic_cast<CVertexAttrib*>(findLinkage(record.attributes, dgn7::kVertexLinkage));
    record.points.assign(std::size_t(n), DG_MLINE_POINT());
    // Needed just to hand out the break table below. The indices are not kept in the record, and
    // the encoder works them out afresh.
    std::vector<OdUInt8> firstBreak(static_cast<std::size_t>(n));
    OdUInt32 breakTotal = 0;
    for (int i = 0; i < n; ++i) {
        DG_MLINE_POINT& point = record.points[std::size_t(i)];
        OdUInt8 position[12];
        // Copied aside because the flags that say how to read these 12 bytes come after them.
        std::memcpy(position, in.take(12), 12);
        point.pointFlags = in.word();
        // Makes room for the breaks; their values lie in the table behind the last point and are
        // filled in further down.
        point.breaks.resize(in.byte());
        firstBreak[std::size_t(i)] = in.byte();
        breakTotal += OdUInt32(point.breaks.size());
        decodeAssociationPoint(position, (point.pointFlags & 3) == 1, divisor, point.position);
        // Vertex fractions refine the points the linkage has entries for.
        if (vertices && i < vertices->fractions.size()) {
            const CVertexFraction& f = vertices->fractions[i];
            const CVertexFraction& f0 = vertices->fractions[0];
            // Points of kind 2 after the first have fractions relative to entry 0, so that entry
            // is subtracted. The difference is taken as int, where two 16-bit values cannot
            // overflow.
            const bool relative = (point.pointFlags & 3) == 2 && i > 0;
            point.position.point.x += (relative ? f.x - f0.x : f.x) / 32767.0;
            point.position.point.y += (relative ? f.y - f0.y : f.y) / 32767.0;
            point.position.point.z += (relative ? f.z - f0.z : f.z) / 32767.0;
        }
    }
    // Tables that fill the rest to the byte leave nothing for trailing records, whatever their
    // count says. For 2 profiles, 3 points and 4 breaks that is 16 + 48 + 48 = 112 bytes.
    const bool exact = OdUInt64(p) * 8 + OdUInt64(n) * 16 + OdUInt64(breakTotal) * 12 == rest;

    // The break table hands its breaks to the points in the order of their first-break indices.
    // An index is one byte: past 255 breaks it wraps, and the points' indices, which grow in point
    // order there, are unwrapped so (each the first value at or after the one before it).
    std::vector<OdUInt32> firstIndex(firstBreak.begin(), firstBreak.end());
    // For points with 200, 100 and 50 breaks the true indices are 0, 200 and 300. The last is
    // stored as 44 and gets 256 added, since 44 lies below 200.
    if (breakTotal > 256) {
        OdUInt32 last = 0;
        for (OdUInt32& index : firstIndex) {
            while (index < last) index += 256;
            last = index;
        }
    }
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // Stable, so that points sharing an index stay in point order; a point without breaks has the
    // same index as the one after it.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return firstIndex[std::size_t(a)] < firstIndex[std::size_t(b)]; });
    for (int i : order) {
        std::vector<DG_MLINE_BREAK>& breaks = record.points[std::size_t(i)].breaks;
        const std::size_t room = in.left() / 12;
        // The table is shared, so once it runs out the points still waiting get fewer breaks or
        // none.
        if (breaks.size() > room) {
            breaks.resize(room);
            sound = false;
        }
        for (DG_MLINE_BREAK& b : breaks) {
            b.lineMask = in.word();
            b.breakFlags = in.word();
            b.offset = double(OdInt32(in.native()));
            b.length = double(OdInt32(in.native()));
        }
    }

    // Cleared before the early return, so that decoding a record again leaves no patterns or
    // styles from the previous time.
    record.patterns.clear();
    record.lineStyles.reset();
    if (exact) return sound;
    for (int r = 0; r < t; ++r) {
        const OdUInt32 start = in.pos();
        if (in.left() < 4) return false;  // more records claimed than the element holds
        const OdUInt8 length = in.byte();
        const OdUInt8 kindByte = in.byte();
        const OdUInt16 flags = in.word();
        // A record shorter than its own header cannot be stepped over.
        if (length < 2) return false;
        // The low four bits choose the kind. The whole byte goes on to the pattern reader, which
        // keeps the upper bits for writing back.
        const int kind = kindByte & 0xF;
        try {
            switch (kind) {
                case 1:
                    readPatternRecord(record, body, in.pos(), dataEnd, length, kindByte, flags, is3d, divisor);
                    break;
                case 2:
                case 4:
                    for (int entry : flaggedEntries(kind, flags, p)) {
                        I_dgCustStyleAttrib* style = record.getOrCreateLineStyle(entry);
                        style->setStyleNumber(in.rangeLong());
                        // A later style record for the same entry starts over without the
                        // modifiers of an earlier one.
                        style->setModifiers(0);
                    }
                    break;
                case 3:
                case 5:
                    for (int entry : flaggedEntries(kind, flags, p))
                        if (I_dgCustStyleAttrib* style = record.getLineStyle(entry)) readModifiers(in, *style);
                    break;
                default: break;
            }
        } catch (const OdError&) {
            return false;  // the record runs past the element's data: what it held is kept
        }
        // The length counts words from the record's own start, header included. What was read from
        // a record that claims too much is kept, but no further record is looked for.
        if (OdUInt64(start) + 2 * OdUInt64(length) > dataEnd) return false;
        // Goes by the length and not by what was read, which steps over padding and over kinds not
        // handled above.
        in.seek(start + 2 * OdUInt32(length));
    }
    return sound;
}

void readMultiLine(CIsffInStream& stream, CIsffMultiLine& record) {
    const OdUInt64 start = stream.bodyStart - 4;
    // Must come first: decoding needs the linkages, for their size and for the vertex fractions.
    stream.readDispHeader(record);
    stream.readRestOfElement(record.body);
    // A false result is noted on the stream and the reading goes on with the shortened record.
    if (!decodeMultiLine(record, stream.is3d, stream.uorScale))
        dgn7::noteRepair(stream, dgn7::kCountPastElement, start);
    record.threeD = stream.is3d;
    // A scale that is zero, negative, infinite or not a number is kept as 1.0, so the encoder
    // multiplies by a usable value.
    record.unitsDivisor = stream.uorScale > 0 && std::isfinite(stream.uorScale) ? stream.uorScale : 1.0;
    // Has to be last, because decoding line styles goes through accessors that set the mark.
    record.changed = false;
}

std::unique_ptr<CRecHeader> readMultiLineElement(CIsffInStream& stream, OdUInt16 word) {
    auto record = std::make_unique<CIsffMultiLine>(word);
    readMultiLine(stream, *record);
    return record;
}

namespace {

// The modifier bits of a custom line style in their file positions (16, 19, 20, 21, 22).
OdUInt32 fileModifiers(OdUInt32 modifiers) {
    OdUInt32 m = 0;
    const int moves[5][2] = {{16, 0}, {19, 3}, {20, 4}, {21, 5}, {22, 6}};
    for (const auto& move : moves)
        if (bit(modifiers, move[1])) m |= 1u << move[0];
    return m;
}

// A trailing record of styles (kinds 2 and 4) or of their modifiers (3 and 5): length, kind, the
// flag word, then the body, padded with zero words to a multiple of four words.
void writeStyleRecord(CIsffOutStream& out, int kind, const CIsffMultiLine& record, const std::vector<int>& entries) {
    OdMemoryStreamPtr mem = OdMemoryStream::createNew();
    // The body is built apart because the length and the flag word stand before it and are known
    // only at the end.
    CIsffOutStream body{OdStreamBufPtr(mem)};
    OdUInt16 flags = 0;
    for (int entry : entries) {
        const CCustStyleAttrib& style = *(*record.lineStyles)[std::size_t(entry)];
        // Profiles use the bit of their own number, caps bits 1 to 3: entry 17 sets bit 2.
        flags |= OdUInt16(1u << (entry < 16 ? entry : entry - dgn7::kMlineStartCapStyle + 1));
        if (kind == 2 || kind == 4) {
            body.writeRangeLong(style.styleNumber);
            continue;
        }
        const OdUInt32 m = fileModifiers(style.modifiers);
        body.writeRangeLong(OdInt32(m));
        // Same order and conditions as in readModifiers, phase included: one value for either or
        // both of its bits.
        if (bit(m, 16)) body.writeDouble(style.styleScale);
        if (bit(m, 19)) body.writeDouble(style.startWidth);
        if (bit(m, 20)) body.writeDouble(style.endWidth);
        if (bit(m, 21) || bit(m, 22)) body.writeDouble(style.phase);
    }
    // One style number takes 4 bytes, so 2 + 2 words fill one group of four. Two of them make 6
    // words and are padded to 8.
    const OdUInt32 words = (2 + OdUInt32(mem->length()) / 2 + 3) / 4 * 4;
    out.writeByte(OdUInt8(words)).writeByte(OdUInt8(kind)).writeWord(flags);
    std::vector<OdUInt8> bytes(std::size_t(mem->length()));
    mem->rewind();
    if (!bytes.empty()) mem->getBytes(bytes.data(), OdUInt32(bytes.size()));
    if (!bytes.empty()) out.writeBytes(bytes.data(), OdUInt32(bytes.size()));
    for (OdUInt32 w = 2 + OdUInt32(bytes.size()) / 2; w < words; ++w) out.writeWord(0);
}

// A pattern as a trailing record of kind 1: the linkage writer's form, whose header becomes the
// record's (its word count L, kind 1, the pattern's user id as the flag word).
void writePatternRecord(CIsffOutStream& out, const CPatternAttrib& pattern) {
    OdMemoryStreamPtr mem = OdMemoryStream::createNew();
    CIsffOutStream linkage{OdStreamBufPtr(mem)};
    // Dimension and scale shape what the linkage writer puts out, so the buffer must take them
    // from the target stream.
    linkage.is3d = out.is3d;
    linkage.scale = out.scale;
    CAttribList one;
    // The list owns its members and the pattern belongs to the record, so a copy goes in.
    one.push_back(std::make_unique<CPatternAttrib>(pattern));
    writeLinkages(linkage, one);
    std::vector<OdUInt8> bytes(std::size_t(mem->length()));
    mem->rewind();
    mem->getBytes(bytes.data(), OdUInt32(bytes.size()));
    // A byte that already says kind 1 is kept whole, as 0x21. Otherwise its top three bits stay
    // and the kind is set: 0x10 becomes 0x01.
    const OdUInt8 kind = (pattern.linkFlags & 0xF) == 1 ? pattern.linkFlags : OdUInt8((pattern.linkFlags & 0xE0) | 1);
    out.writeByte(OdUInt8(bytes.size() / 2)).writeByte(kind).writeWord(pattern.userId);
    out.writeBytes(bytes.data() + 4, OdUInt32(bytes.size() - 4));
}

}  // namespace

void encodeMultiLineBody(CIsffOutStream& out, const CIsffMultiLine& record) {
    const double scale = out.scale;
    // Rounds halves away from zero, so 2.5 becomes 3 and -2.5 becomes -3. The clamp comes before
    // the cast because converting an out-of-range double is undefined.
    const auto scaled = [scale](double v) {
        const double r = v * scale;
        return OdInt32(std::clamp(r < 0 ? r - 0.5 : r + 0.5, -2147483648.0, 2147483647.0));
    };
    // Cuts toward zero instead: 2.9 becomes 2.
    const auto truncated = [scale](double v) { return OdInt32(std::clamp(v * scale, -2147483648.0, 2147483647.0)); };
    std::vector<int> profileStyles, capStyles, profileModifiers, capModifiers;
    if (record.lineStyles)
        for (int k = 0; k < dgn7::kMlineStyleEntries; ++k) {
            const CCustStyleAttrib* style = (*record.lineStyles)[std::size_t(k)].get();
            // A style whose profile does not exist is left out, as the reader would ignore its
            // flag bit.
            if (!style || (k < 16 && std::size_t(k) >= record.profiles.size())) continue;
            (k < 16 ? profileStyles : capStyles).push_back(k);
            // Styles with no modifier that has a file position get a style record alone.
            if (fileModifiers(style->modifiers)) (k < 16 ? profileModifiers : capModifiers).push_back(k);
        }
    std::size_t breaks = 0;
    for (const DG_MLINE_POINT& p : record.points) breaks += p.breaks.size();
    // Each non-empty list makes one record. Two patterns, styles on profiles 0 and 3 and modifiers
    // on profile 3 give 2 + 1 + 1 = 4.
    const std::size_t records = record.patterns.size() + !profileStyles.empty() + !capStyles.empty() +
                                !profileModifiers.empty() + !capModifiers.empty();
    // Tested before the first byte goes out, as each of these counts has a single byte in the
    // fixed part.
    if (record.profiles.size() > 255 || record.points.size() > 255 || records > 255)
        throw OdError(eInvalidInput, OD_T("a multiline counts more than its element can say"));

    out.writeDouble(record.startCapAngle).writeDouble(record.endCapAngle);
    for (OdUInt8 b : record.extraBytes) out.writeByte(b);
    out.writeByte(OdUInt8(record.profiles.size())).writeByte(OdUInt8(record.points.size()));
    // The break total keeps its low byte and may wrap; decodeMultiLine skips it and relies on the
    // points' own counts.
    out.writeByte(OdUInt8(records)).writeByte(OdUInt8(breaks & 0xFF)).writeByte(record.fillColor);
    out.writeWord(record.multilineFlags);
    for (OdUInt16 w : record.extraWords1) out.writeWord(w);
    out.writeNativeLong(OdInt32(record.startCapSymbology)).writeNativeLong(OdInt32(record.endCapSymbology));
    out.writeNativeLong(OdInt32(record.middleCapSymbology));
    for (OdUInt16 w : record.extraWords2) out.writeWord(w);
    out.writeLong(record.extraLong).writeNativeLong(OdInt32(record.associationId));
    for (const DG_MLINE_PROFILE& profile : record.profiles)
        out.writeNativeLong(truncated(profile.distance)).writeNativeLong(OdInt32(profile.symbology));
    // Index of the next point's first break. Breaks are written in point order, so the indices
    // never fall, which lets the reader undo the wrap of the byte: 300 goes out as 44.
    std::size_t first = 0;
    for (const DG_MLINE_POINT& p : record.points) {
        // This can throw with part of the body written; writeMultiLineForOutput encodes into a
        // buffer, so its target stream is untouched then.
        if (p.breaks.size() > 255) throw OdError(eInvalidInput, OD_T("a multiline point of more than 255 breaks"));
        const bool associated = (p.pointFlags & 3) == 1 && p.position.kind != 0;
        if (associated) {
            const std::array<OdUInt8, 12> r = CIsffOutStream::writeAssociationPoint(p.position, true, scale);
            out.writeBytes(r.data(), 12);
        } else {
            out.writeNativeLong(scaled(p.position.point.x)).writeNativeLong(scaled(p.position.point.y));
            out.writeNativeLong(scaled(p.position.point.z));
        }
        out.writeWord(p.pointFlags).writeByte(OdUInt8(p.breaks.size())).writeByte(OdUInt8(first & 0xFF));
        first += p.breaks.size();
    }
    for (const DG_MLINE_POINT& p : record.points)
        for (const DG_MLINE_BREAK& b : p.breaks)
            out.writeWord(b.lineMask)
                .writeWord(b.breakFlags)
                .writeNativeLong(truncated(b.offset))
                .writeNativeLong(truncated(b.length));
    for (const auto& pattern : record.patterns) writePatternRecord(out, *pattern);
    // Styles before their modifiers: the reader gives modifiers only to styles it has.
    if (!capStyles.empty()) writeStyleRecord(out, 4, record, capStyles);
    if (!profileStyles.empty()) writeStyleRecord(out, 2, record, profileStyles);
    if (!capModifiers.empty()) writeStyleRecord(out, 5, record, capModifiers);
    if (!profileModifiers.empty()) writeStyleRecord(out, 3, record, profileModifiers);
}

void writeMultiLineForOutput(CIsffOutStream& out, const CIsffMultiLine& record) {
    // Encoded into a buffer of its own in the record's dimension and units: the record keeps its
    // body and its changed mark, so that a copy or a size count never alters what it holds.
    OdMemoryStreamPtr mem = OdMemoryStream::createNew();
    CIsffOutStream encoded{OdStreamBufPtr(mem)};
    // A record that was never read has no dimension of its own and takes the target's.
    encoded.is3d = record.threeD.value_or(out.is3d);
    encoded.scale = record.unitsDivisor;
    encodeMultiLineBody(encoded, record);
    // Linkages and element lengths count in words, so the data must end on an even byte.
    if (encoded.tell() % 2) encoded.writeByte(0);
    const OdUInt64 dataBytes = encoded.tell();
    // Linkages go out only when the properties announce them as well; a list without that bit is
    // left out.
    if (!record.attributes.empty() && (record.properties & dgn7::kAttributesPresent))
        writeLinkages(encoded, record.attributes);
    // The longest body is 131038 bytes: with the 32 added it makes 131070, or 65535 words. Testing
    // here, before beginElement, means a refused multiline leaves nothing in the output.
    if (encoded.tell() + 32 > 2 * 0xFFFFull) throw OdError(eInvalidInput, OD_T("a multiline longer than 65535 words"));
    std::vector<OdUInt8> body(std::size_t(encoded.tell()));
    mem->rewind();
    if (!body.empty()) mem->getBytes(body.data(), OdUInt32(body.size()));
    out.beginElement(record);
    out.writeDispHeader(record);
    if (!body.empty()) out.writeBytes(body.data(), OdUInt32(body.size()));
    out.patchWord(out.attrIndexPosition - 2, OdUInt16((dataBytes + 4) / 2));
    out.attrIndexPending = false;
}
