/*
 * Keeps a DGN model as the raw bytes of its settings and 500-byte header record, with units, sheet
 * values and linkages held beside them in parsed form. Reading a stream copies the bytes, unpacks
 * the units, frames the linkages and then fills the sheet and unit names from them; writing runs
 * the other way and changes the model as it goes. Until units are packed again, the parsed units
 * count and the record bytes may lag behind. The model's lengths are numbers in the current
 * working unit level, so a change of level rescales the elements in the id lists and the model's
 * own lengths together. Elements join one of two id lists when added, and those lists drive
 * scaling, extents and content walks.
 */
#include "model.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "cadkit/path_policy.h"
#include "../elements/element_general.h"
#include "../elements/linkages.h"
#include "../elements/text_node.h"
#include "../file/filer.h"
#include "../linkages/stored_fields.h"
#include "platform/common/byte_order.h"

namespace dgn {
namespace {

constexpr OdUInt16 kStringLinkageId = 22226;
constexpr OdUInt32 kLinkageIndexWord = 248;  // 4100 + 2 x 248 = 4596
// The record follows the format word and the settings: 4 + 4092 = 4096. The offsets below count
// from the record's first byte, so the model type at 38 lies at stream byte 4134.
constexpr OdUInt32 kRecordStart = 4 + CDGModel::kRawSettingsSize;

// Offsets inside the header record.
constexpr OdUInt32 kWordsToFollow = 8, kAttributeIndex = 12, kSixth = 16, kHandle = 20, kElementTime = 28;
constexpr OdUInt32 kModelType = 38, kStorageFlags = 68, kModelFlags = 72, kMasterFlags = 76, kSubFlags = 80;
constexpr OdUInt32 kUnitFactors = 84, kTimeStamp = 140, kRange = 148, kIndexWord = 212, kStorageFactors = 228;
constexpr OdUInt32 kSolidScale = 252, kLineStyleScale = 436, kBackground = 452;

// Bit 4 of the model flags. While it is clear the colour bytes in the record are ignored on
// reading.
constexpr OdUInt32 kBackgroundOwnFlag = 0x10;

// A unit factor read from a file: 0 (and so a value the zero rule reads as 0) counts as 1.
double factorOr1(double v) { return v == 0.0 ? 1.0 : v; }

// Rounds toward zero and clamps to the int64 limits, because converting an out-of-range double or
// a NaN to an integer is undefined in C++. The limit written here is 2^63 as a double; the largest
// int64, 2^63 - 1, has no exact double, hence the comparison with >=.
OdInt64 saturated(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547758e18) return std::numeric_limits<OdInt64>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<OdInt64>::min();
    return static_cast<OdInt64>(v);
}

}  // namespace

// The default clock of a model. setClock can replace it, so that two writes give the same time
// stamps.
double currentTimeMillis() {
    using namespace std::chrono;
    return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Both buffers get their full size here and are not resized afterwards, which is what lets the
// fixed offsets and the fixed-size copies work without further checks.
CDGModel::CDGModel() : settings_(kRawSettingsSize, 0), record_(kHeaderRecordSize, 0) {
    OdUInt8* r = record_.data();
    store_le16(r + 36, 4);
    store_le16(r + 40, 1);
    store_le32(r + 64, 10);
    // Bit 0 is the 3D flag, so a new model is three-dimensional.
    store_le32(r + kModelFlags, 1);
    for (int i = 0; i < 3; ++i) {
        // Lows start at the largest int64 and highs at the smallest, the empty range that
        // setRangeFromExtents also stores for an invalid box.
        store_le64(r + kRange + 8 * i, static_cast<OdUInt64>(std::numeric_limits<OdInt64>::max()));
        store_le64(r + kRange + 24 + 8 * i, static_cast<OdUInt64>(std::numeric_limits<OdInt64>::min()));
    }
    setReal(364, 1000.0);
    setReal(372, 1000.0);
    setReal(380, 1.0);
    master_ = metreUnit();
    sub_ = millimetreUnit();
    storage_ = metreUnit();
    storage_.name.empty();
    // Must come after the three units are set, so that the record starts out agreeing with them.
    packUnits();
}

// ---- storage names ----

OdString CDGModel::getStorageName() const {
    // Six digits are a minimum: 31 gives "#00001f", while a number above 0xffffff gives a longer
    // name, which setNumberFromStorageName does not take back.
    char text[16];
    std::snprintf(text, sizeof text, "#%06lx", static_cast<unsigned long>(number_));
    return OdString::fromUtf8(text);
}

void CDGModel::setNumberFromStorageName(const OdString& name) {
    if (name.getLength() != 7 || name[0] != '#') return;
    OdUInt32 n = 0;
    for (int i = 1; i < 7; ++i) {
        const OdChar c = name[i];
        // A character that is no hexadecimal digit leaves this 0 but still takes up its place:
        // "#0000g1" gives 1 and "#00001f" gives 31.
        OdUInt32 d = 0;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        n = n * 16 + d;
    }
    number_ = n;
}

// ---- header fields ----

double CDGModel::real(OdUInt32 at) const { return storedReal(record_.data() + at); }
// The caller's offset must leave eight bytes inside the 500-byte record, as nothing is checked
// here.
void CDGModel::setReal(OdUInt32 at, double v) { storeReal(record_.data() + at, v); }
// Three consecutive eight-byte reals. The origin at 116 fills bytes 116 to 139 and ends just where
// the time stamp at 140 begins.
OdGePoint3d CDGModel::point(OdUInt32 at) const { return OdGePoint3d(real(at), real(at + 8), real(at + 16)); }
void CDGModel::setPoint(OdUInt32 at, const OdGePoint3d& p) {
    setReal(at, p.x);
    setReal(at + 8, p.y);
    setReal(at + 16, p.z);
}

OdInt16 CDGModel::getModelType() const { return static_cast<OdInt16>(load_le16(record_.data() + kModelType)); }
void CDGModel::setModelType(OdInt16 type) { store_le16(record_.data() + kModelType, static_cast<OdUInt16>(type)); }
// The flags live in the record alone, so a change needs no packing before a write, unlike the
// units.
OdUInt32 CDGModel::modelFlags() const { return load_le32(record_.data() + kModelFlags); }
void CDGModel::setModelFlags(OdUInt32 flags) { store_le32(record_.data() + kModelFlags, flags); }
double CDGModel::getTimeStamp() const { return real(kTimeStamp); }
void CDGModel::setTimeStamp(double ms) { setReal(kTimeStamp, ms); }
OdInt16 CDGModel::getIndexWord() const { return static_cast<OdInt16>(load_le16(record_.data() + kIndexWord)); }
void CDGModel::setIndexWord(OdInt16 w) { store_le16(record_.data() + kIndexWord, static_cast<OdUInt16>(w)); }
double CDGModel::getSolidScale() const { return real(kSolidScale); }
double CDGModel::getLineStyleScale() const { return real(kLineStyleScale); }

// The lowest byte of the result is the first byte stored: bytes 10, 20, 30 in hexadecimal give
// 0x302010.
OdUInt32 CDGModel::getBackgroundColor(OdUInt32 databaseBackground) const {
    if (!(modelFlags() & kBackgroundOwnFlag)) return databaseBackground;
    const OdUInt8* c = record_.data() + kBackground;
    return c[0] | c[1] << 8 | c[2] << 16;
}

// Stores the low three bytes and drops the top one. The flag that makes the model use its own
// colour is not touched, so it has to be set separately for this colour to be answered.
void CDGModel::setBackgroundColor(OdUInt32 color) {
    OdUInt8* c = record_.data() + kBackground;
    c[0] = color & 0xFF;
    c[1] = (color >> 8) & 0xFF;
    c[2] = (color >> 16) & 0xFF;
}

std::array<OdInt64, 6> CDGModel::getRange() const {
    std::array<OdInt64, 6> r;
    for (int i = 0; i < 6; ++i) r[i] = static_cast<OdInt64>(load_le64(record_.data() + kRange + 8 * i));
    return r;
}

void CDGModel::setRangeFromExtents(const OdGePoint3d& low, const OdGePoint3d& high) {
    OdUInt8* r = record_.data() + kRange;
    // Written as a negated "all in order" test so that a NaN coordinate, for which each comparison
    // is false, also ends in the empty range.
    if (!(low.x <= high.x && low.y <= high.y && low.z <= high.z)) {
        for (int i = 0; i < 3; ++i) {
            store_le64(r + 8 * i, static_cast<OdUInt64>(std::numeric_limits<OdInt64>::max()));
            store_le64(r + 24 + 8 * i, static_cast<OdUInt64>(std::numeric_limits<OdInt64>::min()));
        }
        return;
    }
    // The box is in the current working units, so level_ must match the box when this is called.
    const OdGePoint3d lo = convertPointWorkingUnitsToUors(low), hi = convertPointWorkingUnitsToUors(high);
    const double v[6] = {lo.x, lo.y, lo.z, hi.x, hi.y, hi.z};
    for (int i = 0; i < 6; ++i) store_le64(r + 8 * i, static_cast<OdUInt64>(saturated(v[i])));
}

// ---- units ----

double CDGModel::getConversionFactor(OdInt32 from, OdInt32 to) const {
    if (from == to || from < 0 || from > 4 || to < 0 || to > 4) return 1.0;
    // The ratio numerator / denominator is units per metre, which is why it is inverted in the
    // table. Zero factors are kept out by the setters and by factorOr1 on reading, so these
    // divisions have nonzero divisors from those paths.
    const double u = uorsPerStorage_;
    const double s = storage_.numerator / storage_.denominator;
    const double m = master_.numerator / master_.denominator;
    const double b = sub_.numerator / sub_.denominator;
    // Metres per unit of each level, as the factor from that level to metres: UORs, storage
    // units, metres, master units, sub-units.
    const double toMetres[5] = {1.0 / (s * u), 1.0 / s, 1.0, 1.0 / m, 1.0 / b};
    return toMetres[from] / toMetres[to];
}

OdGePoint3d CDGModel::convertPointWorkingUnitsToUors(const OdGePoint3d& p) const {
    const double f = getConversionFactor(level_, kUors);
    return OdGePoint3d(p.x * f, p.y * f, p.z * f);
}

OdResult CDGModel::scaleLengths(double f) {
    // Any scaling makes the lengths remembered from the last level change stale.
    // setWorkingUnitLevel therefore copies that record before calling here and stores a new one
    // after.
    lastUnitStep_.valid = false;
    if (f == 1.0) return eOk;
    // An element whose components nest past the walks' limit scales as far as the limit; the
    // model and its other elements go on, told once.
    OdUInt64 stopped = 0;
    for (const ElementIdList* list : {&graphicIds, &controlIds, &viewGroupIds, &namedViewIds}) {
        for (OdDbStub* stub : *list) {
            OdDgElementPtr element = OdDgElementId(stub).openElement(OdDg::kForWrite);
            CDGElementGeneral* general = element ? generalImpl(element.get()) : nullptr;
            // An id that does not open, or whose element has no general implementation, is passed
            // over.
            if (!general) continue;
            try {
                general->scaleBy(f);
            } catch (const OdError& e) {
                // Running out of memory ends the whole scaling; any other OdError costs one
                // element its full scaling, and only the first is reported.
                if (e.code() == eOutOfMemory) throw;
                if (stopped++ == 0)
                    cadkit::warning(OdString(u"element h=") +
                                    OdString().format(u"%llX", static_cast<unsigned long long>(
                                                                   OdUInt64(OdDgElementId(stub).getHandle()))) +
                                    OdString(u": its units were scaled only in part: ") + e.description());
            }
        }
    }
    const auto scaled = [f](const OdGePoint3d& p) { return OdGePoint3d(p.x * f, p.y * f, p.z * f); };
    setOriginPoint(scaled(getOriginPoint()));
    setSecondPoint(scaled(getSecondPoint()));
    sheet_.scaleLengths(f);
    return eOk;
}

// Slots 0 to 2 are the origin, 3 to 5 the second point and 6 to 13 the sheet's eight lengths.
// setOwnLengths relies on the same order.
CDGModel::OwnLengths CDGModel::ownLengths() const {
    const OdGePoint3d o = getOriginPoint(), s = getSecondPoint();
    const std::array<double, 8> sheet = sheet_.lengths();
    OwnLengths v{o.x, o.y, o.z, s.x, s.y, s.z};
    std::copy(sheet.begin(), sheet.end(), v.begin() + 6);
    return v;
}

void CDGModel::setOwnLengths(const OwnLengths& v) {
    setPoint(116, OdGePoint3d(v[0], v[1], v[2]));
    setPoint(268, OdGePoint3d(v[3], v[4], v[5]));
    std::array<double, 8> sheet;
    std::copy(v.begin() + 6, v.end(), sheet.begin());
    sheet_.setLengths(sheet);
}

// Moves the model to another level and multiplies its lengths by the matching factor. When that
// factor is 1, as for two levels of equal size or an unknown level, only the level changes.
OdResult CDGModel::setWorkingUnitLevel(OdInt32 level) {
    if (level == level_) return eOk;
    const double f = getConversionFactor(level_, level);
    const OdInt32 from = level_;
    level_ = level;
    if (f == 1.0) return eOk;
    const dgn::UnitChangeScope unitChange;
    const OwnLengths before = ownLengths();
    // Copied now because scaleLengths marks the stored step invalid.
    const UnitStep last = lastUnitStep_;
    const OdResult r = scaleLengths(f);
    // The step is undone only when the levels are exactly reversed and the factor is the one
    // foreseen then. If a unit was redefined in between, the factors differ and the plain products
    // stand.
    if (last.valid && last.from == level && last.to == from && last.back == f) {
        // Each length as the last change left it goes back to what it was before that change;
        // bits compared, so that a NaN or a negative zero counts as unchanged too.
        OwnLengths now = ownLengths();
        // Compared with the lengths as they were before this scaling: one that still equals the
        // last result gets its earlier value back bit for bit, while one edited in between keeps
        // its product. This covers the model's own 14 lengths; elements keep what scaleBy gave
        // them.
        for (std::size_t i = 0; i < now.size(); ++i)
            if (std::memcmp(&before[i], &last.after[i], sizeof(double)) == 0) now[i] = last.before[i];
        setOwnLengths(now);
    }
    // Both sets are taken from the model itself, so the "after" values already include any
    // restored ones, and a model switched back and forth does not drift.
    lastUnitStep_ = {true, from, level, getConversionFactor(level, from), before, ownLengths()};
    return r;
}

namespace {

// Stores numerator then denominator, each only when not negative; the first negative one ends
// with 5.
OdResult storeFactors(UnitDefinition& into, const UnitDefinition& from) {
    // Base and system are stored before the sign checks, so they change even when a negative
    // factor is refused.
    into.base = normalBase(from.base);
    into.system = normalSystem(from.system);
    if (from.numerator < 0) return eInvalidInput;
    into.numerator = from.numerator;
    if (from.denominator < 0) return eInvalidInput;
    into.denominator = from.denominator;
    return eOk;
}

}  // namespace

OdResult CDGModel::setDisplayUnit(UnitDefinition& into, const UnitDefinition& unit, OdInt32 unitLevel) {
    // Checked before anything is touched, so a zero factor or an empty name leaves the model
    // exactly as it was.
    if (unit.numerator == 0 || unit.denominator == 0 || unit.name.isEmpty()) return eInvalidInput;
    // At that unit's own level the model goes to UORs and back, so its lengths keep their size.
    const OdInt32 was = level_;
    // With metres as master, 10000 UORs to the metre and a length of 2, this step gives 20000
    // UORs. If the new master unit is the millimetre, the return step multiplies by 0.1 and gives
    // 2000. At any other level the numbers do not depend on this unit and stay put.
    if (was == unitLevel) setWorkingUnitLevel(kUors);
    OdResult r = storeFactors(into, unit);
    if (r == eOk) into.name = unit.name;
    if (r == eOk && was == unitLevel) setWorkingUnitLevel(was);
    return r;
}

OdResult CDGModel::setMasterUnit(const UnitDefinition& unit) { return setDisplayUnit(master_, unit, kMasterUnits); }

OdResult CDGModel::setSubUnit(const UnitDefinition& unit) { return setDisplayUnit(sub_, unit, kSubUnits); }

// Unlike the master and sub-unit setters, this one takes no notice of the unit's name.
OdResult CDGModel::setStorageUnit(const UnitDefinition& unit, double uors) {
    if (unit.numerator == 0 || unit.denominator == 0 || uors == 0) return eInvalidInput;
    const OdInt32 was = level_;
    // At the storage level the count of UORs is what survives: 2 units at 10000 UORs each become
    // 20000 UORs, and 20 units if the new unit has 1000.
    if (was == kStorageUnits) setWorkingUnitLevel(kUors);
    OdResult r = storeFactors(storage_, unit);
    if (r == eOk) {
        if (uors < 0)
            r = eInvalidInput;
        else
            uorsPerStorage_ = uors;
    }
    if (r == eOk && was == kStorageUnits) setWorkingUnitLevel(was);
    return r;
}

// Reads the flag words and factors only. The names are not in the record; master and sub-unit
// names come later from string linkages 19 and 20.
void CDGModel::unpackUnits() {
    const OdUInt8* r = record_.data();
    unpackUnitFlags(load_le32(r + kMasterFlags), master_);
    unpackUnitFlags(load_le32(r + kSubFlags), sub_);
    unpackUnitFlags(load_le32(r + kStorageFlags), storage_);
    master_.numerator = factorOr1(real(kUnitFactors));
    master_.denominator = factorOr1(real(kUnitFactors + 8));
    sub_.numerator = factorOr1(real(kUnitFactors + 16));
    sub_.denominator = factorOr1(real(kUnitFactors + 24));
    uorsPerStorage_ = factorOr1(real(kStorageFactors));
    storage_.numerator = factorOr1(real(kStorageFactors + 8));
    storage_.denominator = factorOr1(real(kStorageFactors + 16));
    master_.name.empty();
    sub_.name.empty();
    storage_.name.empty();
}

// The record's unit fields are brought up to date here, by the constructor and by writeModel.
// After a unit setter the bytes from headerRecord() stay old until the next write.
void CDGModel::packUnits() {
    OdUInt8* r = record_.data();
    // The word already stored is handed in together with the unit, so packUnitFlags works from the
    // record's present bits.
    store_le32(r + kMasterFlags, packUnitFlags(load_le32(r + kMasterFlags), master_));
    store_le32(r + kSubFlags, packUnitFlags(load_le32(r + kSubFlags), sub_));
    store_le32(r + kStorageFlags, packUnitFlags(load_le32(r + kStorageFlags), storage_));
    setReal(kUnitFactors, master_.numerator);
    setReal(kUnitFactors + 8, master_.denominator);
    setReal(kUnitFactors + 16, sub_.numerator);
    setReal(kUnitFactors + 24, sub_.denominator);
    setReal(kStorageFactors, uorsPerStorage_);
    setReal(kStorageFactors + 8, storage_.numerator);
    setReal(kStorageFactors + 16, storage_.denominator);
}

// ---- linkages ----

OdString CDGModel::getStringLinkage(OdUInt32 stringId) const {
    // findString answers the size of the map when no linkage has the id.
    const std::size_t at = linkages_.findString(stringId);
    if (at == linkages_.size()) return OdString();
    const OdBinaryData& b = linkages_.entries()[at].bytes;
    return decodeStringLinkageText(b.getPtr(), b.size());
}

void CDGModel::setStringLinkage(OdUInt32 stringId, const OdString& text) {
    const std::size_t at = linkages_.findString(stringId);
    if (text.isEmpty()) {
        // No text under the id: every linkage that claims one goes.
        for (std::size_t i = at; i != linkages_.size(); i = linkages_.findString(stringId)) linkages_.erase(i);
        return;
    }
    const OdUInt32 units = static_cast<OdUInt32>(text.getLength());
    // Header word, string id, byte count, the wide-text mark, the UTF-16 text; zero padded to
    // the size the header word gives.
    OdDgAttributeLinkageHeader header(kStringLinkageId, 14 + 2 * units);
    StoredWriter w;
    w.u32(header.getWord());
    w.u32(stringId);
    // The count covers the two mark bytes as well as the text: three characters give 8.
    w.u32(2 * units + 2);
    w.u8(0xFF);
    w.u8(0xFD);
    for (OdUInt32 i = 0; i < units; ++i) w.u16(text.c_str()[i]);
    while (w.size() < header.getLinkageSize()) w.u8(0);
    // Replacing in place keeps the linkage's position in the run. Further linkages with the same
    // id stay, but getStringLinkage answers the first, so the new text is the one seen.
    if (at != linkages_.size())
        linkages_.replaceRaw(at, w.bytes().getPtr(), w.size());
    else
        linkages_.insertRaw(w.bytes().getPtr(), w.size());
}

void CDGModel::replaceLinkage(OdUInt16 id, const OdBinaryData& block) {
    // The old block goes first, so that the id does not end up with both; an empty new block just
    // removes it.
    linkages_.eraseKey(id);
    if (!block.isEmpty()) linkages_.insertRaw(block.getPtr(), static_cast<OdUInt32>(block.size()));
}

void CDGModel::writeSheetLinkages() {
    // Each flag guards its linkage, so a sheet part that was read and not changed keeps its stored
    // bytes. The paper name has no such guard and is written for each sheet.
    if (sheet_.propertiesSet) replaceLinkage(kSheetModelLinkageId, sheet_.sheetModelLinkage());
    if (sheet_.annotationScaleSet) replaceLinkage(kSheetAnnotationScaleLinkageId, sheet_.annotationScaleLinkage());
    if (sheet_.sheetNumberSet) replaceLinkage(kSheetExtensionLinkageId, sheet_.extensionLinkage());
    setStringLinkage(53, sheet_.getPaperName());
}

// Needs linkages_ to be filled already, and runs for each model read, sheet or not.
void CDGModel::takeSheetLinkages() {
    // Answers a pointer into the map's own entries, good only until the map changes; each one is
    // used up before anything is altered.
    const auto first = [&](OdUInt16 id) -> const OdBinaryData* {
        const auto [a, b] = linkages_.equalRange(id);
        return a < b ? &linkages_.entries()[a].bytes : nullptr;
    };
    if (const OdBinaryData* b = first(kSheetModelLinkageId))
        sheet_.readSheetModelLinkage(b->getPtr(), static_cast<OdUInt32>(b->size()));
    if (const OdBinaryData* b = first(kSheetAnnotationScaleLinkageId))
        sheet_.readAnnotationScaleLinkage(b->getPtr(), static_cast<OdUInt32>(b->size()));
    if (const OdBinaryData* b = first(kSheetExtensionLinkageId))
        sheet_.readExtensionLinkage(b->getPtr(), static_cast<OdUInt32>(b->size()));
    sheet_.setPaperName(getStringLinkage(53));
    // Cleared last, after the sheet has taken its values, so that reading alone does not count as
    // a change and make the next write rebuild the linkages.
    sheet_.propertiesSet = sheet_.annotationScaleSet = sheet_.sheetNumberSet = false;
}

void CDGModel::clearRasterFlags() {
    settings_[0] = 0;
    settings_[4] = 0;
}

// The path {3, 2, 1} is complete, as 0 + 3, 1 + 2 and 2 + 1 all reach the length 3. {1, 2, 1} is
// not, because 0 + 1 falls short.
bool CDGModel::isReferencePathComplete() const {
    const std::size_t n = referencePath.size();
    for (std::size_t i = 0; i < n; ++i)
        if (i + referencePath[i] < n) return false;
    return true;
}

// ---- elements ----

OdDgElementId CDGModel::addElement(OdDgElement* element, OdDgElement* model, List list) {
    if (!element) throw OdError(eNullObjectPointer);
    if (element->getElementType() == 90) clearRasterFlags();
    const OdDgElementId modelId = model ? model->elementId() : OdDgElementId();
    OdDgElementId id = element->elementId();
    if (id.isNotNull()) {
        if (id.databaseObject() != database()) throw OdError(eWrongDatabase);
        const OdDgElementId owner = element->ownerId();
        // An element with no owner yet may join any model of this database; one with an owner may
        // join that owner alone.
        if (owner.isNotNull() && owner != modelId) throw OdError(eInvalidOwnerObject);
    } else {
        OdDgDatabaseHooks* hooks = databaseHooks(database());
        if (!hooks) throw OdError(eNotInDatabase);
        OdUInt64 handle = 0;
        // A new element must be entered in the database before its id is listed, as the lists hold
        // the stub of that id.
        id = hooks->enterObject(element, handle);
    }
    // The class decides only for List::byClass; otherwise the caller's list holds even if the
    // class suggests the other one.
    const bool graphic =
        list == List::byClass ? dynamic_cast<OdDgGraphicsElement*>(element) != nullptr : list == List::graphic;
    (graphic ? graphicIds : controlIds).append(id.stub());
    if (modelId.isNotNull()) element->impl()->setOwnerId(modelId);
    if (auto* general = dynamic_cast<CDGElementGeneral*>(element->impl())) {
        general->modelId = modelId.stub();
        // The element is given the factor from the current working units to UORs, so the model's
        // level and units must be in place before elements are added.
        general->attachToModel(getWorkingUnitFactor());
        // An element that takes its 3D bit from its model takes it now.
        if (general->header().deferred3d) general->set3dFlag(isThreeDimensional() ? 1 : 0);
    }
    return id;
}

OdGeExtents3d CDGModel::elementExtents() const {
    OdGeExtents3d result;
    if (useExtentsElement) {
        if (OdDgElementPtr e = extentsElement.openElement(OdDg::kForRead)) {
            // Once the extents element opens, its answer is final, valid or not; only when it does
            // not open are the elements gone through.
            e->getGeomExtents(result);
            return result;
        }
    }
    const auto take = [&result](const OdDgElement* e) {
        OdGeExtents3d box;
        e->getGeomExtents(box);
        // An element that gives no valid box adds nothing. The first valid one is assigned instead
        // of united, as there is nothing yet to extend.
        if (!box.isValidExtents()) return;
        if (result.isValidExtents())
            result.addExt(box);
        else
            result = box;
    };
    for (OdDbStub* stub : graphicIds) {
        OdDgElementPtr e = OdDgElementId(stub).openElement(OdDg::kForRead);
        // Type 90 counts even where its class is not a graphics element, in this list and in the
        // control list.
        if (e && (dynamic_cast<OdDgGraphicsElement*>(e.get()) || e->getElementType() == 90)) take(e.get());
    }
    for (OdDbStub* stub : controlIds) {
        OdDgElementPtr e = OdDgElementId(stub).openElement(OdDg::kForRead);
        if (e &&
            (e->getElementType() == 100 || e->getElementType() == 90 || dynamic_cast<OdDgGraphicsElement*>(e.get())))
            take(e.get());
    }
    return result;
}

// ---- the header stream ----

OdResult CDGModel::readModelFromChunk(const OdUInt8* block, OdUInt64 length) {
    if (!block) return eInvalidInput;
    if (length < kModelDataSize) return eEndOfFile;
    lastUnitStep_.valid = false;
    // Taken now because the linkages that hold them are replaced further down.
    const OdString name = getName(), description = getDescription();
    dataFormatWord = static_cast<OdInt32>(load_le32(block));
    std::memcpy(settings_.data(), block + 4, kRawSettingsSize);
    std::memcpy(record_.data(), block + kRecordStart, kHeaderRecordSize);
    savedElementHandle = load_le64(record_.data() + kHandle);
    effectiveLineStyleScale = getLineStyleScale();
    unpackUnits();

    // Linkages from byte 4100 + 2 x index, 2 x (words to follow - index) bytes, as far as the
    // block holds them.
    const OdUInt64 index = load_le32(record_.data() + kAttributeIndex);
    const OdUInt64 words = load_le32(record_.data() + kWordsToFollow);
    // With index 248 this is 4096 + 4 + 496 = 4596, the end of the model data. With 260 words to
    // follow, the count is 2 x (260 - 248) = 24 bytes.
    const OdUInt64 start = kRecordStart + 4 + 2 * index;
    OdUInt64 count = words > index ? 2 * (words - index) : 0;
    // Tested before the subtraction, which is unsigned and would wrap for a start beyond the
    // block.
    if (start >= length)
        count = 0;
    else
        count = std::min(count, length - start);
    linkages_.setRawData(count ? block + start : nullptr, count);

    // From here on the order matters: the linkages are in place, so names and sheet values can be
    // looked up in them.
    takeSheetLinkages();
    // A header without a name keeps the one the index gave; an empty one never removes a
    // stored linkage.
    if (!name.isEmpty() && getName().isEmpty()) setName(name);
    if (!description.isEmpty() && getDescription().isEmpty()) setDescription(description);
    master_.name = getStringLinkage(19);
    sub_.name = getStringLinkage(20);
    linkage47_ = getStringLinkage(47);
    return eOk;
}

// Changes the model as well as answering bytes: format word, time stamps, packed units and
// linkages stay as written here.
OdBinaryData CDGModel::writeModel(OdInt32 formatWord) {
    dataFormatWord = formatWord ? formatWord : 1;
    OdUInt8* r = record_.data();
    store_le16(r + 4, kModelElementType);
    store_le32(r + kAttributeIndex, kLinkageIndexWord);
    store_le32(r + kSixth, 32);
    store_le64(r + kHandle, savedElementHandle);
    packUnits();
    // A model whose clock was set to an empty function gets time stamps of 0.
    const double now = clock_ ? clock_() : 0.0;
    setReal(kElementTime, now);
    setReal(kTimeStamp, now);
    // These linkages must all be in the map before it is turned into bytes below, or the stream
    // would miss them.
    if (isSheet()) writeSheetLinkages();
    setStringLinkage(19, master_.name);
    setStringLinkage(20, sub_.name);
    setStringLinkage(47, linkage47_);

    OdBinaryData linkageBytes;
    linkages_.getRawData(linkageBytes, true);
    // The element header counts whole 16-bit words: a run of odd length (a linkage kept as read
    // to the end of its area) gets a zero byte, so that its last byte is not lost on reading.
    if (linkageBytes.size() % 2) linkageBytes.append(0);
    const OdUInt64 l = linkageBytes.size();
    // Counts 16-bit words after the record's first 4 bytes, hence the 2 taken off. With 24 linkage
    // bytes it is (24 + 500) / 2 - 2 = 260, from which readModelFromChunk gets the 24 back.
    store_le32(r + kWordsToFollow, static_cast<OdUInt32>((l + kHeaderRecordSize) / 2 - 2));

    OdBinaryData out;
    out.resize(static_cast<int>(kModelDataSize + l), 0);
    OdUInt8* p = out.asArrayPtr();
    store_le32(p, static_cast<OdUInt32>(dataFormatWord));
    std::memcpy(p + 4, settings_.data(), kRawSettingsSize);
    std::memcpy(p + kRecordStart, record_.data(), kHeaderRecordSize);
    // Skipped for an empty run, whose pointer may be null and so must not reach memcpy.
    if (l) std::memcpy(p + kModelDataSize, linkageBytes.getPtr(), l);
    return out;
}

// Control elements, view groups and named views are not walked; a graphic id that does not open is
// skipped.
void CDGModel::visitContents() {
    for (OdDbStub* stub : graphicIds)
        if (const OdDgElementPtr e = OdDgElementId(stub).openElement(OdDg::kForRead)) e->impl()->visitContents();
}

}  // namespace dgn
