/*
 * Finds the font record that a number or a name stands for, from the design's own table records
 * and the process's resource font map. By number the table's record comes first and the map
 * second; by name the order is reversed. findFont chains the two look-ups and remembers the
 * outcome under the memo's lock, until a generation count, the map or the fallback name differs
 * from what the memo was filled with. The public table and record classes only check and forward
 * to CDGFontTable and CDGFont, which hold the data.
 */
#include "text/font_table.h"

#include <map>
#include <memory>
#include <mutex>

#include "cadkit/errors.h"
#include "file/filer.h"
#include "text/font_map.h"

namespace {

// Null when the implementation is of another class, so callers handed a record from outside have
// to test the result.
CDGFont* fontImpl(const OdDgElement* record) { return dynamic_cast<CDGFont*>(record->impl()); }

// Throws instead of returning null, which is why the table methods below use the result untested.
CDGFontTable* fontTableImpl(const OdDgElement* table) {
    auto* t = dynamic_cast<CDGFontTable*>(table->impl());
    if (!t)
        throw OdError_NotThatKindOfClass(table->isA() ? table->isA()->name() : OdString(), OdString(u"CDGFontTable"));
    return t;
}

// Both ends belong to the range; addFont sizes its array by that.
struct Range {
    OdUInt32 low, high;
};

}  // namespace

namespace {
std::mutex gShxNamesLock;
std::unique_ptr<std::map<OdUInt8, OdString>> gShxNames;
}  // namespace

OdString getRscFontShxName(OdUInt8 number) {
    std::lock_guard<std::mutex> hold(gShxNamesLock);
    // Made on first use, so a look-up after clearRscFontShxNameMap simply starts a new empty map.
    if (!gShxNames) gShxNames = std::make_unique<std::map<OdUInt8, OdString>>();
    const auto it = gShxNames->find(number);
    return it == gShxNames->end() ? OdString() : it->second;
}

void clearRscFontShxNameMap() {
    std::lock_guard<std::mutex> hold(gShxNamesLock);
    gShxNames.reset();
}

bool isRscFontNumber(OdUInt32 number) { return number < 256; }
// Numbers 256 to 511 are neither resource nor shape fonts.
bool isShxFontNumber(OdUInt32 number) { return number >= 512 && number <= 1023; }

// ---- CDGFont ----

CDGFont::CDGFont() {
    recordType = 95;
    recordSubType = dgn::kFontTable;
    header_.type = 95;
    header_.level = dgn::kFontTable;
    header_.flags |= dgn::headerflags::kFlag0400 | dgn::headerflags::kFlag4000;
}

// The ranges do not overlap, so at most one test applies: 700 gives the shape type, while 300
// matches none and leaves type_ as it was.
void CDGFont::setTypeFromNumber() {
    if (number_ <= 255) type_ = dgn::kFontTypeRsc;
    if (number_ >= 1024 && number_ <= 65534) type_ = dgn::kFontTypeTrueType;
    if (number_ >= 512 && number_ <= 1023) type_ = dgn::kFontTypeShx;
}

OdResult CDGFont::readData(OdDgFiler* filer) {
    firstWord = OdUInt32(filer->readInt32());
    secondFontNumber = OdUInt32(filer->readInt32());
    number_ = OdUInt32(filer->readInt32());
    // A count of bytes, not characters, taken as unsigned so that values above 32767 do not turn
    // negative.
    const OdUInt16 length = OdUInt16(filer->readInt16());
    setName(filer->readWideString(length));
    // The type is not in the file data. One set by setType against the number's range is therefore
    // lost once the record is written and read back.
    setTypeFromNumber();
    return eOk;
}

// Must keep the field order of readData. A five-letter name is written as length 10 followed by
// five 16-bit units, with no terminator.
void CDGFont::writeData(OdDgFiler* filer) const {
    filer->writeInt32(OdInt32(firstWord));
    filer->writeInt32(OdInt32(secondFontNumber));
    filer->writeInt32(OdInt32(number_));
    const OdString name = getName();
    filer->writeInt16(OdInt16(OdUInt16(name.getLength() * 2)));
    for (int i = 0; i < name.getLength(); ++i) filer->writeInt16(OdInt16(name[i]));
}

// ---- OdDgFontTableRecord ----

void OdDgFontTableRecord::setType(OdUInt32 type) {
    assertWriteEnabled();
    if (CDGFont* f = fontImpl(this)) f->setType(type);
}
OdUInt32 OdDgFontTableRecord::getType() const {
    const CDGFont* f = fontImpl(this);
    return f ? f->getType() : 0;
}
OdString OdDgFontTableRecord::getLinkageName() const {
    const CDGFont* f = fontImpl(this);
    return f ? f->getLinkageName() : OdString();
}
OdUInt32 OdDgFontTableRecord::getNumber() const {
    const CDGFont* f = fontImpl(this);
    return f ? f->getNumber() : 0;
}

// ---- CDGFontTable ----

OdDgFontTableRecordPtr CDGFontTable::transientRecord(OdUInt32 number, const OdString& name) const {
    OdDgFontTableRecordPtr record = OdDgFontTableRecord::createObject();
    CDGFont* f = fontImpl(record.get());
    f->setNumber(number);
    f->setType(dgn::kFontTypeRsc);
    // Named on its implementation: through the record's write check, a record no database holds
    // would count as a change of the settings and drop every kept answer and extent.
    f->setName(name);
    // Bound to the table's database, so that it resolves what a record of it would; it has no id.
    f->setDatabase(database());
    return record;
}

OdDgFontTableRecordPtr CDGFontTable::getRecordByNumber(OdUInt32 number) const {
    const OdDgElementId id = getAt(number);
    // A record in the table decides the answer even for numbers 0 to 255, so a design's own font 3
    // hides the map's font 3.
    if (!id.isNull()) return OdDgFontTableRecord::queryPtr(id.openElement(OdDg::kForRead).get());
    if (!isRscFontNumber(number)) return OdDgFontTableRecordPtr();
    const OdString name = dgn::rscFontName(number);
    if (name.isEmpty()) return OdDgFontTableRecordPtr();
    return transientRecord(number, name);
}

OdDgFontTableRecordPtr CDGFontTable::getRecordByName(const OdString& name) const {
    // The empty name names no font, also not a free slot of the font map.
    if (name.isEmpty()) return OdDgFontTableRecordPtr();
    // The map is asked first, so a table record that shares its name with a resource font is not
    // reached by name, only by number. If two slots match, the lower one answers.
    if (const OdDgRscFontMap* map = dgn::rscFontMap()) {
        for (OdUInt32 i = 0; i < OdDgRscFontMap::kSlots; ++i) {
            // Lengths first, on the slot's own name (no copy): a case-blind comparison of every
            // slot's name is what texts pay for each draw that falls back to the default font.
            const RscFontDescriptor* slot = map->descriptor(i);
            if (slot && slot->name.getLength() == name.getLength() && slot->name.iCompare(name) == 0)
                return transientRecord(i, name);
        }
    }
    const OdDgElementId id = getAt(name);
    if (id.isNull()) return OdDgFontTableRecordPtr();
    OdDgElementPtr element = id.openElement(OdDg::kForRead);
    if (!element) return OdDgFontTableRecordPtr();
    return OdDgFontTableRecord::cast(element.get());
}

OdDgFontTableRecordPtr CDGFontTable::findFont(OdUInt32 number, const OdString* fallbackName) const {
    // Held for the whole call, including the look-ups. std::mutex is not recursive, so
    // getRecordByNumber, getRecordByName and transientRecord must not call findFont.
    std::lock_guard<std::mutex> hold(memo_.lock);
    // The counts are taken before the look-up. A change made while it runs leaves the memo marked
    // with the old count, and the next call clears it.
    const OdUInt64 settings = dgn::settingsGeneration();
    const void* map = dgn::rscFontMap();
    const OdUInt64 records = componentIds().generation();
    const bool withFallback = fallbackName != nullptr;
    // The fallback name is part of the key because it decides the answer for missing numbers;
    // callers that alternate between two names clear the memo each time. withFallback is tested
    // before the pointer is read, as that may be null.
    if (memo_.settings != settings || memo_.map != map || memo_.records != records ||
        memo_.withFallback != withFallback || (withFallback && !(memo_.fallback == *fallbackName))) {
        memo_.answers.clear();
        memo_.settings = settings;
        memo_.map = map;
        memo_.records = records;
        memo_.withFallback = withFallback;
        memo_.fallback = withFallback ? *fallbackName : OdString();
    }
    if (const auto hit = memo_.answers.find(number); hit != memo_.answers.end()) {
        const FontMemo::Answer& a = hit->second;
        // The transient flag is tested first, since a transient answer also has a null record. A
        // null record without the flag is a remembered miss. A transient record is made anew on
        // each hit, so callers do not share one.
        if (a.transient) return transientRecord(a.number, a.name);
        if (!a.record) return OdDgFontTableRecordPtr();
        // An answer whose record went away is looked up again.
        if (OdDgFontTableRecordPtr record =
                OdDgFontTableRecord::queryPtr(OdDgElementId(a.record).openElement(OdDg::kForRead).get()))
            return record;
    }
    OdDgFontTableRecordPtr record = getRecordByNumber(number);
    if (!record && fallbackName) record = getRecordByName(*fallbackName);
    FontMemo::Answer a;
    // A null id is what tells a transient record from one of the table. Only the stub, or the
    // number and name, is kept, so the memo holds no record open.
    if (record && !record->elementId().isNull()) {
        a.record = record->elementId().stub();
    } else if (record) {
        a.transient = true;
        // This can differ from the number asked for: if 42 is missing and the fallback name is in
        // slot 127, the entry under 42 holds 127.
        a.number = record->getNumber();
        a.name = record->getName();
    }
    // Bounded, so that a design asking for ever new numbers cannot grow it without end.
    if (memo_.answers.size() >= 4096) memo_.answers.clear();
    memo_.answers[number] = a;
    return record;
}

void CDGFontTable::addFont(OdDgElement* element) {
    OdDgFontTableRecordPtr record = OdDgFontTableRecord::cast(element);
    if (!record) throw OdError(eInvalidInput);
    CDGFont* f = fontImpl(record.get());
    if (!f) throw OdError_NotThatKindOfClass(record->isA()->name(), OdString(u"CDGFont"));
    Range range{0, 0};
    // The type chooses the range; a number already on the record plays no part and is overwritten
    // below. All checks come before setNumber, so a refused record keeps its number.
    switch (f->getType()) {
        case dgn::kFontTypeRsc: throw OdError(eAlreadyInDb);
        case dgn::kFontTypeShx: range = {512, 1023}; break;
        case dgn::kFontTypeTrueType: range = {1024, 65534}; break;
        default: throw OdError(eInvalidInput);
    }
    const OdString name = f->getName();
    if (name.isEmpty()) throw OdError(eEmptyRecordName);
    // Only the table's own names are compared, so a shape or TrueType font may bear the name of a
    // resource font.
    if (!getAt(name).isNull()) throw OdError(eDuplicateRecordName);
    // The numbers taken, in one pass over the records.
    std::vector<bool> taken(range.high - range.low + 1, false);
    for (OdDbStub* member : componentIds()) {
        OdDgElementPtr other = OdDgElementId(member).openElement(OdDg::kForRead);
        const CDGFont* o = other ? fontImpl(other.get()) : nullptr;
        // Records outside the range must be passed over, as the subtraction would index past the
        // array. For shape fonts 514 marks entry 2.
        if (o && o->getNumber() >= range.low && o->getNumber() <= range.high) taken[o->getNumber() - range.low] = true;
    }
    // The lowest gap is used: with 512, 513 and 515 taken, the new font gets 514. A full range
    // ends the loop at high + 1.
    OdUInt32 number = range.low;
    while (number <= range.high && taken[number - range.low]) ++number;
    if (number > range.high) throw OdError(eInvalidInput);
    // Set before addComponent, because the number is also the record's entry id.
    f->setNumber(number);
    addComponent(record.get());
}

// ---- OdDgFontTable ----

OdDgFontTableRecordPtr OdDgFontTable::getRecordByNumber(OdUInt32 number) const {
    return fontTableImpl(this)->getRecordByNumber(number);
}
OdDgFontTableRecordPtr OdDgFontTable::getRecordByName(const OdString& name) const {
    return fontTableImpl(this)->getRecordByName(name);
}
void OdDgFontTable::add(OdDgElement* record, bool) {
    // A null record returns before the write check.
    if (!record) return;
    OdDgElementPtr held(record);
    assertWriteEnabled();
    fontTableImpl(this)->addFont(record);
}
