/*
 * Drives the conversion of a V7 records list into a database and keeps the tables the element
 * families share. A conversion sets up the model, runs the file level, walks the records, then
 * runs the end passes, which need the elements and association ids the walk left behind. The walk
 * recurses into components and hands each record to the family registered for its type; an error
 * there costs that record, not the design. The element in progress is held in a member so that a
 * failure can erase it. Counts of repairs, drops and skipped types build up until they are told as
 * warnings, which resets them.
 */
#include "v7/convert/converter.h"

#include <new>

#include "cadkit/path_policy.h"
#include "database/database_impl.h"
#include "v7/convert/associations.h"
#include "v7/convert/graphics.h"
#include "v7/convert/tags.h"
#include "v7/convert/v7_module.h"
#include "v7/store_conversion.h"

namespace {

// What V7 types become: nothing at this level, or elements whose families come later.
bool makesNoElement(int type, int level) {
    switch (type) {
        case 8:
        case 10:
        case 21:
        case 25:
        case 26:
        case 28:
        case 39:
        case 101:
        case 102:
        case 103:
        case 105: return true;
        // convertRecord has already turned type 5 level 9 into type 100 when it asks here, so any
        // type 5 it still brings makes nothing.
        case 5: return level != 9;
        default: return false;
    }
}

}  // namespace

// A type outside these ranges, such as 20 or 30, is passed over without entering the skipped
// counts, because convertRecord returns before it looks for a family.
bool isConvertibleType(int type) {
    return (type >= 1 && type <= 19) || (type >= 21 && type <= 28) || (type >= 33 && type <= 39) || type == 66 ||
           type == 87 || type == 88 || type == 90 || (type >= 100 && type <= 103) || type == 105;
}

// The list is borrowed and designSettings may point into it, so it must outlive the converter.
// Without a list the families are still registered and single records can be converted, while
// prepare and convert throw.
Dgn7Converter::Dgn7Converter(I_dgRecordsList* list) : records(list) {
    if (I_dgRecHeader* settings = list ? list->getDesignSettings() : nullptr)
        if (settings->getType() == 9) designSettings = static_cast<I_dgSettings*>(settings->getTypeInterface());
    dgn7::addGraphicFamilies(*this);
}

void Dgn7Converter::setFamily(int type, Family family) {
    if (family)
        families_[type] = std::move(family);
    else
        families_.erase(type);
}

void Dgn7Converter::registerAssociation(OdUInt32 id, const OdDgElementId& element) {
    // emplace leaves an existing entry alone, so the first element registered under an id keeps
    // it; convertRecord relies on code 27 to recognise the duplicate.
    if (!assocMap.emplace(id, element).second) throw OdError(OdResult(27));
}

OdDgElementId Dgn7Converter::findAssociation(OdUInt32 id) const {
    const auto it = assocMap.find(id);
    return it == assocMap.end() ? OdDgElementId() : it->second;
}

// addLineStyle stores only the low 24 bits of a number, so an id with higher bits set matches
// nothing here. The earliest entry wins, and 0 means not found.
OdUInt32 Dgn7Converter::findLineStyle(OdUInt32 v7Id) const {
    for (const auto& [from, to] : lineStyleMap)
        if (from == v7Id) return to;
    return 0;
}

OdDgModelPtr Dgn7Converter::activeModel(OdDgDatabase* database) const {
    OdDgElementId id = database->getActiveModelId();
    if (id.isNull()) id = database->getDefaultModelId();
    if (id.isNull()) throw OdError(eInvalidInput, OdString(u"the database has no model"));
    return OdDgModel::cast(id.openElement(OdDg::kForWrite).get());
}

void Dgn7Converter::prepare(OdDgDatabase* database) {
    if (!designSettings) throw OdError(eInvalidInput, OdString(u"the design has no settings"));
    if (!database->hostAppServices()) throw OdError(eInvalidContext);
    // The seed is built in: a new design's content, in the design's dimension.
    database->initialize(designSettings->is3d());
}

void Dgn7Converter::convert(OdDgDatabase* database) {
    if (!database || !records) throw OdError(eInvalidInput);
    if (!designSettings) throw OdError(eInvalidInput, OdString(u"the design has no settings"));
    OdDgModelPtr model = activeModel(database);
    // Kept because the active model may change during the record pass; the rescaling at the end
    // must reach this same model.
    const OdDgElementId modelId = model->elementId();
    model->setThreeDimensional(designSettings->is3d());
    convertFileLevel(*this, database, model.get());
    convertRecords(database, records, model.get());
    // The end passes: every element exists and is registered now.
    resolveAssociations(*this, database);
    linkPendingCells(*this, database);
    resolveReferenceOrders(*this, database);
    dgn7::resolveTagAssociations(*this, database);
    // The element pass wrote units of resolution: the model goes to master units as a whole (the
    // design's own model, also when library cells made others active since).
    model = modelId.isNull() ? activeModel(database) : OdDgModel::cast(modelId.openElement(OdDg::kForWrite).get());
    if (!model) throw OdError(eInvalidInput, OdString(u"the design's model went away"));
    if (const OdResult r = model->setWorkingUnitLevel(dgn::kMasterUnits); r != eOk)
        throw OdError(r, OdString(u"the model could not go to master units"));
    dgn::LoadGaps& gaps = database->impl()->loadGaps;
    if (auto* list = dynamic_cast<CIsffRecordsList*>(records))
        for (unsigned bits = list->repairs; bits; bits &= bits - 1) ++gaps.recordsRepaired;
    // The totals are taken over before tellSkipped, which sets both counters back to zero.
    gaps.recordsRepaired += repaired_;
    gaps.recordsDropped += dropped_;
    tellSkipped();
}

void Dgn7Converter::convertRecords(OdDgDatabase* database, I_dgRecordsList* list, OdDgElement* owner) {
    if (!list) throw OdError(eInvalidInput);
    // An owner without a complexity extension takes no components, so its list is left unread and
    // nothing is counted.
    if (!complexityOf(owner)) return;
    for (int i = 0; i < list->count(); ++i) {
        I_dgRecHeader* record = list->getAt(i);
        if (!record) continue;
        current_ = nullptr;
        try {
            OdDgElementPtr element = convertRecord(database, record, owner);
            // The nested call catches the errors of its own records, so a bad component is dropped
            // alone and its owner stays. A null element means the components are not visited.
            if (element && record->getComponents()) convertRecords(database, record->getComponents(), element.get());
        } catch (const OdError& e) {
            drop(*record, e.description());
        } catch (const std::bad_alloc&) {
            drop(*record, OdString(u"out of memory"));
        }
        current_ = nullptr;
    }
}

void Dgn7Converter::drop(const I_dgRecHeader& record, const OdString& why) {
    // What the record made so far goes with it.
    if (current_ && current_->elementId().isNotNull()) {
        // A failing erase is swallowed so that the record is still counted and the walk goes on.
        try {
            if (OdDgElementPtr made = current_->elementId().openElement(OdDg::kForWrite)) made->erase(true);
        } catch (const OdError&) {
        }
    }
    current_ = nullptr;
    noteDropped(record, why);
}

void Dgn7Converter::noteDropped(const I_dgRecHeader& record, const OdString& why) {
    // Only the first drop pays for formatting its text; later ones just raise the count. A record
    // that is not a CRecHeader is reported at byte 0.
    if (dropped_++ == 0) {
        const auto* header = dynamic_cast<const CRecHeader*>(&record);
        firstDrop_.format(
            u"V7 conversion: the element at byte %llu (type %d) could not be converted and was "
            u"dropped: %ls",
            static_cast<unsigned long long>(header ? header->fileOffset : 0), record.getType(), why.c_str());
    }
}

void Dgn7Converter::noteRepair(const I_dgRecHeader& record, const OdString& what) {
    if (repaired_++ == 0) {
        const auto* header = dynamic_cast<const CRecHeader*>(&record);
        firstRepair_.format(u"V7 conversion repaired: the element at byte %llu (type %d): %ls",
                            static_cast<unsigned long long>(header ? header->fileOffset : 0), record.getType(),
                            what.c_str());
    }
}

void Dgn7Converter::tellSkipped() {
    if (repaired_) {
        OdString text = firstRepair_;
        if (repaired_ > 1) {
            OdString more;
            more.format(u" (%llu repairs in all)", static_cast<unsigned long long>(repaired_));
            text += more;
        }
        cadkit::warning(text);
    }
    repaired_ = 0;
    firstRepair_ = OdString();
    if (dropped_) {
        OdString text = firstDrop_;
        if (dropped_ > 1) {
            OdString more;
            more.format(u" (%llu elements dropped in all)", static_cast<unsigned long long>(dropped_));
            text += more;
        }
        cadkit::warning(text);
    }
    if (!skipped_.empty()) {
        OdUInt64 total = 0;
        OdString list;
        // The map yields types in ascending order: 3 records of type 17 and 2 of type 24 give a
        // total of 5 and the list "3 of type 17, 2 of type 24".
        for (const auto& [type, n] : skipped_) {
            total += n;
            OdString part;
            part.format(u"%ls%llu of type %d", list.isEmpty() ? u"" : u", ", static_cast<unsigned long long>(n), type);
            list += part;
        }
        OdString text;
        text.format(u"V7 conversion: %llu elements of kinds not converted yet were left out (%ls)",
                    static_cast<unsigned long long>(total), list.c_str());
        cadkit::warning(text);
    }
    dropped_ = 0;
    firstDrop_ = OdString();
    skipped_.clear();
}

// Null does not mean failure: it also stands for a record that makes nothing and for an element
// whose components must not be visited. Failures leave as exceptions for convertRecords to catch.
OdDgElementPtr Dgn7Converter::convertRecord(OdDgDatabase* database, I_dgRecHeader* record, OdDgElement* owner) {
    if (!record) return OdDgElementPtr();
    int type = record->getType();
    if (!isConvertibleType(type) || !record->isKnown()) return OdDgElementPtr();
    const int level = record->getLevel();
    // Reference attachments come as 5/9 and 66/5.
    if ((type == 5 && level == 9) || (type == 66 && level == 5)) type = 100;
    if (makesNoElement(type, level)) return OdDgElementPtr();

    OdDgElementPtr element;
    bool placed = false;
    const auto family = families_.find(type);
    if (family != families_.end()) {
        // Names handed back for an earlier record that was then dropped would otherwise be
        // attached to this one.
        familyCellNames_.clear();
        element = family->second(*this, database, *record, owner, placed);
    } else if (type == 38) {
        auto* store = dynamic_cast<CIsffDgnStoreComponent*>(record);
        if (!store) throw OdError(eInvalidInput, OdString(u"a store record without its data"));
        element = convertDgnStoreComponent(*store);
    } else if (type == 9 || type == 66) {
        // The settings were read by the file level; application elements make nothing here.
        return OdDgElementPtr();
    } else {
        // No family is registered for this type; the count feeds the closing warning.
        ++skipped_[type];
        return OdDgElementPtr();
    }
    if (!element) return OdDgElementPtr();
    // From here on an exception makes drop erase this element.
    current_ = element;
    if (associatedSet.count(record)) associativeElements[record] = element;
    // Placement precedes the registration and the pending cell names, since both store the
    // element's id.
    if (!placed) placeInOwner(owner, element.get());
    // The association id of the record's linkage names the new element.
    if (I_dgElemHeader* header = record->getElemHeader())
        if (I_dgDispElemHeader* disp = header->getDispElemHeader()) {
            OdInt32 id = 0;
            if (disp->getAssociationId(id) && id != 0) {
                try {
                    registerAssociation(OdUInt32(id), element->elementId());
                } catch (const OdError& e) {
                    // On a duplicate id the first element keeps the association, and a second one
                    // of type 33 is erased. Any other error drops the record.
                    if (e.code() != 27) throw;
                    if (element->getElementType() == 33) element->erase(true);
                }
            }
        }
    const OdUInt32 v8Type = element->getElementType();
    // These types are finished once placed and registered: they get no level, symbology or
    // linkages, and the null keeps the walk out of their components.
    if (v8Type == 90 || v8Type == 9 || v8Type == 1) return OdDgElementPtr();
    convertLevel(*record, element.get());
    // Type 100 takes a level but no symbology or linkages.
    if (v8Type == 100) return OdDgElementPtr();
    convertSymbology(*record, element.get());
    convertLinkages(*this, *record, element.get());
    // The exchange empties the member while the loop runs over the list taken from it, so no name
    // is recorded twice.
    for (const OdString& name : std::exchange(familyCellNames_, {})) addPendingCellName(name, element->elementId());
    return element;
}
