/*
 * Keeps the design file header as one block of little-endian bytes and gives typed access to
 * fields at fixed offsets in it. EFileHeader fills the block with defaults, reads a stored body
 * over them and writes back as many bytes as it read, followed by the data that came after.
 * OdDgDesignFileHeader adds no state here: its getters and setters, most of them made by macros
 * from property lists, reach the bytes through header(). Bytes that no setter touches therefore
 * survive a read and a write, apart from the reals that the zero rule changes on reading.
 */
#include "design_file_header.h"

#include <algorithm>
#include <cstring>

#include "../elements/complex.h"
#include "../elements/linkages.h"
#include "cadkit/ansi_string.h"
#include "platform/common/byte_order.h"

namespace {

using dgn::file_header::kRecordSize;

// The runs of reals in the record (offset, count) outside the opaque block: the fields the zero
// rule applies to when they are read.
// The 16 values at 592 are left out: no operation reads them, and designs from elsewhere hold
// integers there (GDAL's V8 sample a 1 at 704), which the rule would turn to 0 on write-back.
struct RealRun {
    // The offset is in bytes from the start of the record and the count is in reals of 8 bytes, so
    // {24, 4} covers bytes 24 to 55.
    OdUInt32 offset, count;
};
// A run must cover nothing but reals, since the rule rewrites whatever it is given. {5088, 19}
// ends at 5240, exactly where 16-bit fields begin. Offsets need not be multiples of 8, as 6604
// shows.
constexpr RealRun kRealRuns[] = {
    {24, 4},    {56, 6},    {104, 1},   {112, 4},   {144, 3},  {168, 3},  {240, 4},   {272, 1},   {288, 3},  {320, 8},
    {384, 2},   {424, 2},   {496, 1},   {520, 4},   {2768, 1}, {3800, 6}, {4880, 4},  {4912, 12}, {5008, 6}, {5056, 3},
    {5088, 19}, {5256, 12}, {5352, 16}, {5504, 1},  {5512, 3}, {5536, 3}, {5560, 4},  {5592, 4},  {5624, 4}, {5656, 3},
    {5680, 3},  {5704, 2},  {5728, 1},  {5736, 20}, {6520, 4}, {6604, 1}, {6624, 39}, {9696, 77},
};

// Every real of the runs that lies whole inside bytes [from, to) goes through the zero rule.
void applyZeroRule(OdUInt8* record, OdUInt32 from, OdUInt32 to) {
    // Takes the half-open range so that a record cut short can be handled in two passes, one when
    // it is read and one when it is completed.
    for (const RealRun& run : kRealRuns)
        for (OdUInt32 i = 0; i < run.count; ++i) {
            const OdUInt32 at = run.offset + 8 * i;
            // Offsets rise within a run, so once one real does not fit, the later ones do not
            // either. With to at 100, the real at 96 would end at 104 and is left alone. The next
            // run is still tried.
            if (at + 8 > to) break;
            if (at >= from) dgn::storeReal(record + at, dgn::storedReal(record + at));
        }
}

void put16(OdUInt8* p, OdUInt16 v) { store_le16(p, v); }
void put32(OdUInt8* p, OdUInt32 v) { store_le32(p, v); }
// Writes the values one after another, 8 bytes each, with no check of the space: the number of
// values decides where the writing stops.
void putReals(OdUInt8* p, std::initializer_list<double> values) {
    for (double v : values) {
        dgn::storeReal(p, v);
        p += 8;
    }
}

}  // namespace

// A new header has a full body of defaults, element id 0 and the current time as its last change.
// The type 9 is kept both in recordType and in the common header, so the two must be changed
// together.
EFileHeader::EFileHeader() {
    clearSettings();
    recordType = 9;
    header_.type = 9;
    header_.level = 8;
    header_.flags |= dgn::headerflags::kFlag0400;
    header_.elementId = 0;
    header_.lastModified = dgn::currentModificationTime();
    setDefaultSettings();
}

// Zeroes the block first because the defaults cover only some fields; the rest must be 0 and not
// what an earlier read left. The full body size makes the next write put out the whole record.
void EFileHeader::clearSettings() {
    record_.fill(0);
    bodySize_ = kRecordSize;
    setDefaultSettings();
}

// Sets only the fields named here and leaves all other bytes alone, so a clean result needs a
// zeroed block. Lists of reals run right up to their neighbours, and one value too many would
// overwrite the next field.
void EFileHeader::setDefaultSettings() {
    OdUInt8* r = record_.data();
    put32(r + 0, 8);
    put32(r + 4, 0);
    put32(r + 8, 0);
    put16(r + 12, 70);
    put16(r + 14, 1040);
    put32(r + 16, 0x30200600);
    put32(r + 20, 0);
    putReals(r + 24, {1000, 0, 1, 10000});
    putReals(r + 56, {0, 1, 1, 1, 1, 1, 0});
    // Ten reals from 112 end at 192, where the active level's entry id begins.
    putReals(r + 112, {0, 0, 0, 0, 0, -1866, -1886, 100000, 100000, 100000});
    put32(r + 192, 64);
    put32(r + 204, 2);
    put32(r + 208, 0xFFFFFFFF);
    put16(r + 212, 2048);
    // The active text style.
    std::memset(r + 312, 0, 192);
    put32(r + 312, 3);
    putReals(r + 320, {5000, 5000, 0, 5000, 0, 0, 0, 0});
    put16(r + 404, 255);
    put32(r + 468, 2048);
    put16(r + 508, 1);
    put16(r + 572, 2);
    put16(r + 574, 2);
    put16(r + 582, 5);
    put16(r + 584, 256);
    put16(r + 586, 1);
    putReals(r + 2768, {1});
    putReals(r + 3800, {1, 45, -45, 1000, 10000, 0});
    // Clears bytes 4878 to 5007 and stops just before the six reals written next.
    std::memset(r + 4878, 0, 5008 - 4878);
    putReals(r + 5008, {0, 0, 1000, 2000, 0, 0});
    put32(r + 5080, 5);
    put32(r + 5084, 7);
    putReals(r + 5088, {90, 0, 10000, 10000, 10, 10000, 10000, 0, 10000, 10000, 0, 30, 10000, 10000, 10000, 10000,
                        10000, 90, 10000});
    put16(r + 5240, 6);
    put16(r + 5242, 3);
    put16(r + 5244, 4);
    put16(r + 5246, 2);
    put16(r + 5248, 2);
    r[5251] = 3;
    r[5252] = 1;
    r[5253] = 1;
    put16(r + 5254, 1);
    putReals(r + 5256, {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1});
    // In the light getters at the end, 0x3955 reads as ambient light on, solar light off, solar
    // shadow off and solar direction fixed.
    put16(r + 5480, 0x3955);
    put16(r + 5484, 512);
    // The default latitude is 39 degrees 56 minutes, and the longitude below is -75 degrees 9
    // minutes. The bytes for the seconds are not set here.
    put16(r + 5488, 39);
    r[5490] = 56;
    put16(r + 5492, static_cast<OdUInt16>(-75));
    r[5494] = 9;
    put32(r + 5496, 0x66000A01);
    put32(r + 5500, 2001);
    // 27 reals from 5504 to 5719. The three at 5680, read by getSetting5680, are 1, 1 and 1.
    putReals(r + 5504, {-5, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0.3, 1, 1, 1, 1, 0, 0.75, 0, 1, 1, 1, 0.02, 0.5});
    put16(r + 5722, 7);
    put32(r + 5724, 2000);
    put32(r + 5900, 5);
    put32(r + 9488 + 16, 1);
    put32(r + 9488 + 36, 1);
    put32(r + 9612, 1);
}

// A body may be shorter than the record. If 100 bytes are left, they replace the first 100, the
// rest of the block keeps what it held, and bodySize_ becomes 100. Bytes beyond a full record go
// to the tail.
OdResult EFileHeader::readData(OdDgFiler* filer) {
    const OdUInt64 length = filer->length();
    const OdUInt64 position = filer->tell();
    // The values are unsigned, so a position past the end must be caught before subtracting or it
    // would wrap to a huge length.
    const OdUInt64 left = length > position ? length - position : 0;
    const auto n = static_cast<OdUInt32>(std::min<OdUInt64>(left, kRecordSize));
    if (n) filer->readBytes(record_.data(), n);
    bodySize_ = n;
    // Limited to the bytes just read. A real that the end of the body cuts in two is not touched,
    // so its bytes go back as they came.
    applyZeroRule(record_.data(), 0, n);
    // Has to follow the read of the body, because it takes what remains from the filer's current
    // position.
    tail_ = dgn::readRestOfWindow(filer);
    return eOk;
}

// Writes the size that was read and not the full record, so a short body stays short unless
// holdWholeRecord() has been called.
void EFileHeader::writeData(OdDgFiler* filer) const {
    if (bodySize_) filer->writeBytes(record_.data(), bodySize_);
    if (tail_.size()) filer->writeBytes(tail_.getPtr(), tail_.size());
}

// Makes a short body count as a whole record, so that fields past its old end are written too. A
// second call changes nothing.
void EFileHeader::holdWholeRecord() {
    if (bodySize_ == kRecordSize) return;
    // The reals before the one the body ended inside were taken when read; those after it hold
    // defaults, which the rule leaves as they are.
    applyZeroRule(record_.data(), bodySize_ > 7 ? bodySize_ - 7 : 0, kRecordSize);
    bodySize_ = kRecordSize;
}

// Stores the bits of the signed value, so -1 becomes 0xFFFFFFFF and reads back as -1. The id is
// not checked against any level.
OdResult EFileHeader::setActiveLevelEntryId(OdInt32 entryId) {
    put32(at(192), static_cast<OdUInt32>(entryId));
    return eOk;
}

// ---- the public element ----

const EFileHeader* OdDgDesignFileHeader::header() const {
    // The cast gives null both for a missing implementation and for one of another class, so
    // either case throws. Every getter and setter goes through here and can therefore throw.
    const auto* impl = dynamic_cast<const EFileHeader*>(this->impl());
    if (!impl)
        throw OdError_NotThatKindOfClass(isA() ? isA()->name() : OdString(u"(unknown)"),
                                         OdString(u"OdDgDesignFileHeader"));
    return impl;
}
EFileHeader* OdDgDesignFileHeader::header() {
    // Reuses the const version for its check. Casting const away is allowed because this overload
    // is called only on an object that is not const.
    return const_cast<EFileHeader*>(static_cast<const OdDgDesignFileHeader*>(this)->header());
}

// N completes the names of the getter and setter, and O is the field's byte offset in the record.
// The property lists below expand this once for each entry.
#define DGN_HEADER_DEFINE_INT32(N, O)                                                                         \
    OdInt32 OdDgDesignFileHeader::get##N() const { return static_cast<OdInt32>(load_le32(header()->at(O))); } \
    void OdDgDesignFileHeader::set##N(OdInt32 v) { put32(header()->at(O), static_cast<OdUInt32>(v)); }
#define DGN_HEADER_DEFINE_INT16(N, O)                                                    \
    OdUInt16 OdDgDesignFileHeader::get##N() const { return load_le16(header()->at(O)); } \
    void OdDgDesignFileHeader::set##N(OdUInt16 v) { put16(header()->at(O), v); }
#define DGN_HEADER_DEFINE_UINT8(N, O)                                         \
    OdUInt8 OdDgDesignFileHeader::get##N() const { return *header()->at(O); } \
    void OdDgDesignFileHeader::set##N(OdUInt8 v) { *header()->at(O) = v; }
// The getter passes the stored bytes through storedReal as well, so a value is normalised even if
// its offset is in no run of the table above.
#define DGN_HEADER_DEFINE_DOUBLE(N, O)                                                       \
    double OdDgDesignFileHeader::get##N() const { return dgn::storedReal(header()->at(O)); } \
    void OdDgDesignFileHeader::set##N(double v) { dgn::storeReal(header()->at(O), v); }
// Fills the caller's object and returns a reference to that same object. The three reals take 24
// bytes from O.
#define DGN_HEADER_DEFINE_TRIPLE(N, O, T)                                              \
    T& OdDgDesignFileHeader::get##N(T& p) const {                                      \
        const OdUInt8* at = header()->at(O);                                           \
        p = T(dgn::storedReal(at), dgn::storedReal(at + 8), dgn::storedReal(at + 16)); \
        return p;                                                                      \
    }                                                                                  \
    void OdDgDesignFileHeader::set##N(const T& p) { putReals(header()->at(O), {p.x, p.y, p.z}); }
#define DGN_HEADER_DEFINE_POINT(N, O) DGN_HEADER_DEFINE_TRIPLE(N, O, OdGePoint3d)
#define DGN_HEADER_DEFINE_VECTOR(N, O) DGN_HEADER_DEFINE_TRIPLE(N, O, OdGeVector3d)
// Four reals, 32 bytes in all, in the order red, green, blue, intensity.
#define DGN_HEADER_DEFINE_LIGHT(N, O)                                                                           \
    OdDgLightColor& OdDgDesignFileHeader::get##N(OdDgLightColor& c) const {                                     \
        const OdUInt8* at = header()->at(O);                                                                    \
        c = {dgn::storedReal(at), dgn::storedReal(at + 8), dgn::storedReal(at + 16), dgn::storedReal(at + 24)}; \
        return c;                                                                                               \
    }                                                                                                           \
    void OdDgDesignFileHeader::set##N(const OdDgLightColor& c) {                                                \
        putReals(header()->at(O), {c.red, c.green, c.blue, c.intensity});                                       \
    }
// Wide texts: 512 units, ended by the first zero unit when shorter; a new text leaves the units
// after its terminator as they were.
#define DGN_HEADER_DEFINE_TEXT(N, O)                                                        \
    OdString OdDgDesignFileHeader::get##N() const {                                         \
        const OdUInt8* at = header()->at(O);                                                \
        std::u16string s;                                                                   \
        for (int i = 0; i < 512; ++i) {                                                     \
            const char16_t u = load_le16(at + 2 * i);                                       \
            if (!u) break;                                                                  \
            s.push_back(u);                                                                 \
        }                                                                                   \
        return OdString(s.c_str());                                                         \
    }                                                                                       \
    void OdDgDesignFileHeader::set##N(OdString v) {                                         \
        OdUInt8* at = header()->at(O);                                                      \
        const int n = std::min(v.getLength(), 512);                                         \
        for (int i = 0; i < n; ++i) put16(at + 2 * i, static_cast<OdUInt16>(v.c_str()[i])); \
        if (n < 512) put16(at + 2 * n, 0);                                                  \
    }

// An entry added to a list gets its getter and setter here. Its offset must leave room in the
// record for the full width of its type.
DGN_HEADER_INT32_PROPERTIES(DGN_HEADER_DEFINE_INT32)
DGN_HEADER_INT16_PROPERTIES(DGN_HEADER_DEFINE_INT16)
DGN_HEADER_UINT8_PROPERTIES(DGN_HEADER_DEFINE_UINT8)
DGN_HEADER_DOUBLE_PROPERTIES(DGN_HEADER_DEFINE_DOUBLE)
DGN_HEADER_POINT_PROPERTIES(DGN_HEADER_DEFINE_POINT)
DGN_HEADER_VECTOR_PROPERTIES(DGN_HEADER_DEFINE_VECTOR)
DGN_HEADER_LIGHT_PROPERTIES(DGN_HEADER_DEFINE_LIGHT)
DGN_HEADER_TEXT_PROPERTIES(DGN_HEADER_DEFINE_TEXT)

OdInt32 OdDgDesignFileHeader::getActiveLevelEntryId() const {
    return static_cast<OdInt32>(load_le32(header()->at(192)));
}
void OdDgDesignFileHeader::setActiveLevelEntryId(OdInt32 entryId) { header()->setActiveLevelEntryId(entryId); }

// Gathers a 32-bit value at 220 and four reals from 240 to 271; the bytes between them belong to
// other fields and are not read.
OdDgLineStyleInfo OdDgDesignFileHeader::getLineStyleInfo() const {
    const EFileHeader* h = header();
    OdDgLineStyleInfo info;
    info.setValue(load_le32(h->at(220)));
    info.setDouble1(dgn::storedReal(h->at(240)));
    info.setDouble2(dgn::storedReal(h->at(248)));
    info.setDouble3(dgn::storedReal(h->at(256)));
    info.setDouble4(dgn::storedReal(h->at(264)));
    return info;
}
void OdDgDesignFileHeader::setLineStyleInfo(const OdDgLineStyleInfo& info) {
    EFileHeader* h = header();
    putReals(h->at(240), {info.getDouble1(), info.getDouble2(), info.getDouble3(), info.getDouble4()});
    put32(h->at(220), info.getValue());
}

// The handle fills bytes 552 to 559. The run of reals before it ends at 552, so the zero rule
// cannot alter it.
OdInt64 OdDgDesignFileHeader::getActiveViewGroupHandle() const {
    return static_cast<OdInt64>(load_le64(header()->at(552)));
}
void OdDgDesignFileHeader::setActiveViewGroupHandle(OdInt64 handle) {
    store_le64(header()->at(552), static_cast<OdUInt64>(handle));
}

// Only three reals are stored, so the intensity is set to 0 here. The next real, at 5704, is not
// part of this setting, which is why the setter takes three numbers and not a light colour.
OdDgLightColor& OdDgDesignFileHeader::getSetting5680(OdDgLightColor& c) const {
    const OdUInt8* at = header()->at(5680);
    c = {dgn::storedReal(at), dgn::storedReal(at + 8), dgn::storedReal(at + 16), 0.0};
    return c;
}
void OdDgDesignFileHeader::setSetting5680(double a, double b, double c) { putReals(header()->at(5680), {a, b, c}); }

namespace {
// Four bytes: signed 16-bit degrees, then a byte each for minutes and seconds. The sign is carried
// by the degrees alone, and -75 is stored as 0xFFB5.
OdDgAngleDms& readAngle(const OdUInt8* at, OdDgAngleDms& angle) {
    angle.degrees = static_cast<OdInt16>(load_le16(at));
    angle.minutes = at[2];
    angle.seconds = at[3];
    return angle;
}
void writeAngle(OdUInt8* at, const OdDgAngleDms& angle) {
    put16(at, static_cast<OdUInt16>(angle.degrees));
    at[2] = angle.minutes;
    at[3] = angle.seconds;
}
}  // namespace

OdDgAngleDms& OdDgDesignFileHeader::getLatitude(OdDgAngleDms& angle) const {
    return readAngle(header()->at(5488), angle);
}
void OdDgDesignFileHeader::setLatitude(const OdDgAngleDms& angle) { writeAngle(header()->at(5488), angle); }
OdDgAngleDms& OdDgDesignFileHeader::getLongitude(OdDgAngleDms& angle) const {
    return readAngle(header()->at(5492), angle);
}
void OdDgDesignFileHeader::setLongitude(const OdDgAngleDms& angle) { writeAngle(header()->at(5492), angle); }

namespace {
// The shift binds tighter than the mask, so the field is moved down first: 0x66000A01 shifted by 8
// and masked with 0xFF gives 10.
OdUInt32 field(OdUInt32 word, int shift, OdUInt32 mask) { return word >> shift & mask; }
// Clears the old field, then puts in the value cut to the mask, so a neighbour is never disturbed.
// A month of 17 would be stored as 1, because only its low four bits fit.
OdUInt32 withField(OdUInt32 word, int shift, OdUInt32 mask, OdUInt32 value) {
    return (word & ~(mask << shift)) | (value & mask) << shift;
}
}  // namespace

// Each setter reads the word, changes one field and writes the whole word back, so the other
// fields keep their values.
#define DGN_HEADER_SOLAR_FIELD(GET, SET, T, SHIFT, MASK)                                                       \
    T OdDgDesignFileHeader::GET() const {                                                                      \
        return static_cast<T>(field(static_cast<OdUInt32>(getSolarTimeWord()), SHIFT, MASK));                  \
    }                                                                                                          \
    void OdDgDesignFileHeader::SET(T value) {                                                                  \
        setSolarTimeWord(static_cast<OdInt32>(                                                                 \
            withField(static_cast<OdUInt32>(getSolarTimeWord()), SHIFT, MASK, static_cast<OdUInt32>(value)))); \
    }
// The fields do not overlap, and bit 31 has no accessor and is kept. The word 0x66000A01 reads as
// bits 30 and 29 set, bit 28 clear, month 6, minute 0, hour 10 and day 1.
DGN_HEADER_SOLAR_FIELD(getSolarTimeBit30, setSolarTimeBit30, bool, 30, 1)
DGN_HEADER_SOLAR_FIELD(isDaylightSavingTime, setDaylightSavingTime, bool, 29, 1)
DGN_HEADER_SOLAR_FIELD(isSolarTimePm, setSolarTimePm, bool, 28, 1)
DGN_HEADER_SOLAR_FIELD(getSolarMonth, setSolarMonth, OdUInt8, 24, 0xF)
DGN_HEADER_SOLAR_FIELD(getSolarMinute, setSolarMinute, OdUInt8, 16, 0xFF)
DGN_HEADER_SOLAR_FIELD(getSolarHour, setSolarHour, OdUInt8, 8, 0xFF)
DGN_HEADER_SOLAR_FIELD(getSolarDay, setSolarDay, OdUInt8, 0, 0xFF)

OdString OdDgDesignFileHeader::getSettingText6160() const {
    // The text has at most 256 bytes and no terminator when it fills them all, so the length is
    // counted here and passed on.
    const OdUInt8* at = header()->at(6160);
    int n = 0;
    while (n < 256 && at[n]) ++n;
    return OdString(OdAnsiString(reinterpret_cast<const char*>(at), n));
}
void OdDgDesignFileHeader::setSettingText6160(const OdString& text) {
    const OdAnsiString bytes(text);
    // The converted text can differ in length from the wide one; taking the smallest of the three
    // keeps the copy inside both the source and the field.
    const int n = std::min({text.getLength(), bytes.getLength(), 256});
    OdUInt8* at = header()->at(6160);
    std::memcpy(at, bytes.c_str(), static_cast<size_t>(n));
    // A text of 256 bytes fills the field and gets no terminator. After a shorter one, the bytes
    // past the terminator stay as they were.
    if (n < 256) at[n] = 0;
}

OdUInt16 OdDgDesignFileHeader::getUnitsCode() const {
    const OdUInt16 code = load_le16(header()->at(9692));
    // A code above 20 is reported as 0, but the record keeps it: after setUnitsCode(25) the getter
    // gives 0 and 25 is what gets written.
    return code <= 20 ? code : 0;
}
void OdDgDesignFileHeader::setUnitsCode(OdUInt16 code) { put16(header()->at(9692), code); }

// The four light switches are single bits of one 16-bit word at 5480; the shadow resolution has
// its own word at 5484.
bool OdDgDesignFileHeader::isAmbientLightOn() const { return (load_le16(header()->at(5480)) & 0x0001) != 0; }
bool OdDgDesignFileHeader::isSolarLightOn() const { return (load_le16(header()->at(5480)) & 0x0002) != 0; }
bool OdDgDesignFileHeader::isSolarShadowOn() const { return (load_le16(header()->at(5480)) & 0x0080) != 0; }
bool OdDgDesignFileHeader::isSolarDirectionFixed() const { return (load_le16(header()->at(5480)) & 0x1000) != 0; }
OdUInt16 OdDgDesignFileHeader::getSolarShadowResolution() const { return load_le16(header()->at(5484)); }
