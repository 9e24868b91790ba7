/*
 * Makes the records of a V7 list, finds them and lets them go. Create masks the requested type and
 * level, walks a chain of branches to a record class and hands the result to append, so a new
 * record lands at the end. Special pointers such as colorMap own nothing and point into records,
 * so removal has to reset them along with the record. A search by association id also enters the
 * lists that records hold as components.
 */
#include "v7/records_list.h"

#include "v7/bspline_records.h"
#include "v7/dimension_record.h"
#include "v7/multiline_record.h"
#include "v7/records.h"
#include "v7/reference_records.h"
#include "v7/shared_cell_records.h"
#include "v7/solid_records.h"

// Create chooses between the raw complex and the raw element class by this, and hasDisplayHeader
// falls back on it, so a type added here affects both.
bool dgn7::isComplexType(int type) {
    switch (type) {
        case 2:
        case 7:
        case 12:
        case 14:
        case 18:
        case 19:
        case 34:
        case 87: return true;
        default: return false;
    }
}

namespace {

// Displayable families whose new record starts from the family's own state: level 1, the
// requested type.
bool madeAtLevelOne(int type, int level) {
    switch (type) {
        case 2:
        case 3:
        case 4:
        case 6:
        case 7:
        case 11:
        case 12:
        case 14:
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
        case 23:
        case 27:
        case 33:
        case 34:
        case 35:
        case 36:
        case 87:
        case 88: return true;
        case 5: return level == 9;
        case 66: return level == 5;
        default: return false;
    }
}

bool hasDisplayHeader(int type) {
    switch (type) {
        case 3:
        case 4:
        case 6:
        case 11:
        case 10:
        case 15:
        case 16:
        case 17:
        case 23:
        case 24:
        case 27:
        case 33:
        case 35:
        case 36:
        case 37:
        case 88:
        case 90: return true;
        default: return dgn7::isComplexType(type);
    }
}

// Depth first in list order: a record is tested before its components, and the first match ends
// the search. A record without a display header cannot match, but its components are still
// searched.
I_dgRecHeader* findIn(CIsffRecordsList& list, OdInt32 id) {
    for (auto& record : list.records) {
        if (I_dgElemHeader* el = record->getElemHeader()) {
            if (I_dgDispElemHeader* disp = el->getDispElemHeader()) {
                OdInt32 found = 0;
                if (disp->getAssociationId(found) && found == id) return record.get();
            }
        }
        if (auto* components = dynamic_cast<CIsffRecordsList*>(record->getComponents()))
            if (I_dgRecHeader* hit = findIn(*components, id)) return hit;
    }
    return nullptr;
}

}  // namespace

CIsffRecordsList::~CIsffRecordsList() {
    // Special references point into `records`; they go first so none dangles while records die.
    colorMap = nullptr;
    levelSymbology = nullptr;
    tcbExtension = nullptr;
    tagSets.clear();
    records.clear();
}

I_dgRecHeader* CIsffRecordsList::getColorMap() { return colorMap; }

I_dgRecHeader* CIsffRecordsList::getDesignSettings() {
    // A type 9 record further back is not looked for, so one appended to a list that starts with
    // another type gives null here.
    if (records.empty() || records.front()->getType() != 9) return nullptr;
    return records.front().get();
}

I_dgRecHeader* CIsffRecordsList::getLevelSymbology() {
    // The first call on a list without one appends a type 10 record, so this getter can raise
    // count(). Create does not set the pointer itself, hence the assignment.
    if (!levelSymbology) levelSymbology = static_cast<CIsffLevelSymbology*>(Create(10, 0));
    return levelSymbology;
}

I_dgRecHeader* CIsffRecordsList::getTcb() { return tcbExtension; }

I_dgRecHeader* CIsffRecordsList::Create(int type, int level) {
    // Only the low bits count: type 133 is handled as 5 and level 73 as 9. The branches below run
    // from special to general, and their order decides which class wins.
    type &= 0x7F;
    level &= 0x3F;
    const OdUInt16 word = dgn7::headerWord(type, level);
    std::unique_ptr<CRecHeader> record;
    if (type == 1) {
        record = std::make_unique<CIsffCellHeader>(word);
    } else if (type == 5 && level == 1) {
        auto map = std::make_unique<CIsffColorMap>(dgn7::headerWord(5, 1));
        map->setUndeleted(false);  // counts as deleted until its caller clears the bit
        // The pointer stays good after the move, which passes on ownership and not the object. A
        // second 5/1 record takes over colorMap while the earlier one stays in the list.
        colorMap = map.get();
        record = std::move(map);
    } else if (type == 9) {
        // The requested level is ignored: settings go to level 8.
        record = std::make_unique<CIsffSettings>(dgn7::headerWord(9, 8));
    } else if (type == 10) {
        record = std::make_unique<CIsffLevelSymbology>(word);
    } else if (type == 34 || type == 35) {
        record = makeSharedCellRecord(type);
    } else if (type == 18 || type == 19 || type == 23) {
        record = makeSolidRecord(type);
    } else if (type == 38) {
        record = std::make_unique<CIsffDgnStoreComponent>();
    } else if (type == 66 && level == 6) {
        record = std::make_unique<CIsffNamedLevel>(word);
    } else if (type == 66 && level == 7) {
        record = std::make_unique<CIsffViewsLayout>(word);
    } else if (type == 66 && level == 9) {
        record = std::make_unique<CIsffTcbExtension>(word);
    } else if (type == 66 && level == 23) {
        record = std::make_unique<CIsffCustLineStyleDef>(word);
    } else if (type == 66 && level == 24) {
        record = makeTagRecord(66, 24);
    } else if (type == 37) {
        record = makeTagRecord(37, level);
    } else if ((type == 5 && level == 9) || (type == 66 && level == 5)) {
        record = makeReferenceRecord(type, level);
    } else if (type == 33) {
        record = std::make_unique<CIsffDimension>();
    } else if (type == 36) {
        record = std::make_unique<CIsffMultiLine>();
    } else if (type == 24 || type == 27) {
        record = makeBSplineRecord(type, level);
    } else if (madeAtLevelOne(type, level)) {
        // A request for type 3 at level 20 ends up at level 1 here.
        OdUInt16 levelOne = dgn7::headerWord(type, 1);
        if (dgn7::isComplexType(type))
            record = std::make_unique<CIsffRawComplex>(levelOne);
        else
            record = std::make_unique<CIsffRawElement>(levelOne);
    } else if (type != 5 && type != 66 && type != 22 && hasDisplayHeader(type)) {
        // Of the types with a display header, 90 is the one no earlier branch takes; it keeps the
        // requested level.
        record = std::make_unique<CIsffRawElement>(word);
    } else {
        record = std::make_unique<CIsffUnknown>(word);
    }
    return append(std::move(record));
}

I_dgSharedCellDef* CIsffRecordsList::createSharedCellDefinition(I_dgRecHeader* record) {
    return createSharedCellDefinitionFrom(*this, record);
}

I_dgRecHeader* CIsffRecordsList::getAt(int index) {
    // The sign is tested before the cast, which would turn -1 into a huge index. Out of range
    // answers null, where at() throws.
    if (index < 0 || std::size_t(index) >= records.size()) return nullptr;
    return records[std::size_t(index)].get();
}

I_dgRecHeader* CIsffRecordsList::findByAssociationId(OdInt32 id) { return findIn(*this, id); }

CRecHeader* CIsffRecordsList::append(std::unique_ptr<CRecHeader> record) {
    records.push_back(std::move(record));
    // Later growth of the vector leaves this pointer valid, since only the owners move, not the
    // records.
    return records.back().get();
}

// Searches this list alone: a record held among another record's components is not found, and
// nothing happens.
void CIsffRecordsList::remove(CRecHeader* record) {
    for (auto it = records.begin(); it != records.end(); ++it) {
        if (it->get() != record) continue;
        // The casts need a live object, so these tests come before the erase.
        if (colorMap && dynamic_cast<CIsffColorMap*>(record) == colorMap) colorMap = nullptr;
        if (levelSymbology && dynamic_cast<CIsffLevelSymbology*>(record) == levelSymbology) levelSymbology = nullptr;
        if (tcbExtension && dynamic_cast<CIsffTcbExtension*>(record) == tcbExtension) tcbExtension = nullptr;
        if (auto* tagSet = dynamic_cast<CIsffTagSet*>(record)) std::erase(tagSets, tagSet);
        records.erase(it);
        return;
    }
}
