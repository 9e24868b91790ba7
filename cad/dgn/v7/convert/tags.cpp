// Tags: V7 tag sets into the database's tag definition sets, tag elements into V8 tags.
//
// A V8 set holds its definitions' names as 8-bit texts shown as UTF-8; a V7 name's characters
// (bytes widened one a character) go in as UTF-8, so that they show as they were read. The
// context keeps the table from set keys to V8 sets, so that conversions on several threads never
// share it.

#include "v7/convert/tags.h"

#include <cstring>
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "cells/tags.h"
#include "database/database.h"
#include "database/database_impl.h"
#include "linkages/dependency_linkages.h"
#include "linkages/linkage_classes.h"
#include "tables/collection.h"
#include "text/font_table.h"
#include "v7/convert/associations.h"
#include "v7/convert/graphics.h"
#include "v7/tag_records.h"

namespace dgn7 {

namespace {

constexpr OdUInt16 kV8TagText = 1;
constexpr int kMaxSetName = 32;                // what a V8 set's name holds
constexpr OdUInt32 kMaxDefinitionId = 0xFFFF;  // the definitions' ids are 16-bit

const char16_t* const kEmptyRenamed = u"V7-V8 converter: a tag definition with empty name was renamed automatically";
const char16_t* const kDuplicateRenamed =
    u"V7-V8 converter: a tag definition with duplicate name was renamed automatically";

// V7 value types as the V8 definitions and tags hold them: 16-bit values become texts.
OdUInt16 v8Type(OdUInt16 v7Type) { return v7Type == kTagShort ? kV8TagText : v7Type; }

OdString decimal(long long value) {
    OdString text;
    text.format(u"%lld", value);
    return text;
}

OdBinaryData numberBytes(const void* value, std::size_t size) {
    OdBinaryData bytes;
    bytes.resize(OdUInt32(size));
    std::memcpy(bytes.data(), value, size);
    return bytes;
}

// The names a V8 set holds and, per name, the last number its renaming took: names are only
// added, so a number found taken stays taken and every rename starts where the last one ended.
class NameIndex {
public:
    explicit NameIndex(const CDGAttribDefSet& set) {
        for (const dgn::tags::Definition& d : set.definitions) names_.insert(d.name);
    }
    OdString unique(const OdString& name, OdDgDatabase* database) {
        const std::string text = name.toUtf8();
        if (!text.empty() && !names_.count(text)) return take(name);
        const bool empty = text.empty();
        int& n = next_[text];
        OdString candidate;
        do {
            ++n;
            if (empty)
                candidate.format(u"Unnamed #%d", n);
            else
                candidate.format(u"%ls #%d (duplicate name)", name.c_str(), n);
        } while (names_.count(candidate.toUtf8()));
        if (database && database->hostAppServices())
            database->hostAppServices()->warning(OdString(empty ? kEmptyRenamed : kDuplicateRenamed));
        return take(candidate);
    }

private:
    OdString take(const OdString& name) {
        names_.insert(name.toUtf8());
        return name;
    }
    std::set<std::string> names_;
    std::map<std::string, int> next_;
};

// A V8 set while the sets convert: its names indexed and its next definition id, once a
// definition goes into it.
struct SetState {
    SetState(OdDgElementPtr e, CDGAttribDefSet* i) : set(std::move(e)), impl(i) {}
    OdDgElementPtr set;
    CDGAttribDefSet* impl = nullptr;
    std::shared_ptr<NameIndex> names;
    OdUInt32 nextId = 0;
    void open() {
        names = std::make_shared<NameIndex>(*impl);
        for (const dgn::tags::Definition& d : impl->definitions) nextId = std::max<OdUInt32>(nextId, d.id + 1u);
    }
};

OdString damageText(unsigned damage) {
    if (damage & kTagCountPastElement)
        return OdString(u"a tag set counts more definitions than it holds: those it holds kept");
    if (damage & kTagUnknownType)
        return OdString(u"a tag set holds a definition of an unknown value type: the definitions after it are lost");
    if (damage & kTagValuePastElement) return OdString(u"a tag value runs past its element: cut there");
    return OdString(u"a tag set's texts run to the element's end");
}

CDGAttribDefSet& setImpl(OdDgElement& e) {
    auto* impl = dynamic_cast<CDGAttribDefSet*>(e.impl());
    if (!impl)
        throw OdError_NotThatKindOfClass(e.isA() ? e.isA()->name() : OdString(u"(null)"),
                                         OdString(u"OdDgTagDefinitionSet"));
    return *impl;
}

// The default of a V7 definition as the V8 definition holds it.
OdBinaryData defaultBytes(const TagDefinition& d) {
    switch (d.valueType) {
        case kTagText: return dgn::tags::encodeText(d.stringDefault);
        case kTagShort: return dgn::tags::encodeText(decimal(d.shortDefault));
        case kTagLong: return numberBytes(&d.longDefault, sizeof d.longDefault);
        case kTagDouble: return numberBytes(&d.doubleDefault, sizeof d.doubleDefault);
        default: return OdBinaryData();
    }
}

}  // namespace

OdString makeTagDefinitionNameUnique(const OdString& name, const CDGAttribDefSet& set, OdDgDatabase* database) {
    NameIndex index(set);
    return index.unique(name, database);
}

void convertTagSets(Dgn7Converter& context, I_dgRecordsList* list, OdDgDatabase* database) {
    if (!list || !database) throw OdError(eInvalidInput);
    OdDgTagDefinitionSetTablePtr table = database->getTagDefinitionSetTable(OdDg::kForWrite);
    if (!table) throw OdError(eInvalidInput, OdString(u"the database has no tag definition set table"));
    context.tagSetTable.clear();
    context.tagSetNumbers.clear();
    // The sets by name, the table's own first: each is found once, so that a design of many sets
    // converts in time linear in its definitions.
    std::map<std::string, SetState> byName;
    for (OdDgElementIteratorPtr it = dgn::createElementIterator(&table->memberIds()); !it->isDone(); it->advance()) {
        OdDgElementPtr e = it->currentId().openElement(OdDg::kForWrite);
        if (e) byName.emplace(e->getStringLinkage(1).toUtf8(), SetState(e, &setImpl(*e)));
    }
    for (int i = 0; i < list->count(); ++i) {
        I_dgRecHeader* record = list->getAt(i);
        if (!record || record->getType() != 66 || record->getLevel() != 24) continue;
        auto* v7 = dynamic_cast<CIsffTagSet*>(record);
        if (!v7) continue;
        if (v7->damage & kTagCutShort) {
            // Nothing of it decoded: the set stays in the records as read, the database without it.
            context.noteRepair(*record, OdString(u"a tag set too short for its fields: left out"));
            continue;
        }
        if (v7->damage) context.noteRepair(*record, damageText(v7->damage));
        OdString name = v7->getName();
        if (name.getLength() > kMaxSetName) {
            context.noteRepair(*record, OdString(u"a tag set name longer than 32 characters: cut"));
            name = name.left(kMaxSetName);
        }
        auto found = byName.find(name.toUtf8());
        if (found == byName.end()) {
            OdDgTagDefinitionSetPtr made = OdDgTagDefinitionSet::createObject();
            made->setName(name);
            table->collection()->addComponent(made.get());
            OdDgElementPtr e(made.get());
            found = byName.emplace(name.toUtf8(), SetState(e, &setImpl(*e))).first;
        }
        SetState& state = found->second;
        const OdDgElementId id = state.set->elementId();
        std::map<OdUInt32, OdUInt16> own;
        std::map<OdUInt32, OdUInt16>& shared = context.tagSetNumbers[OdUInt64(id.getHandle())];
        for (int k = 0; k < v7->getDefinitionCount(); ++k) {
            const TagDefinition* d = v7->getDefinition(k);
            if (!d || d->valueType < kTagText || d->valueType > kTagBinary) continue;
            if (!state.names) state.open();
            if (state.nextId > kMaxDefinitionId) {
                context.noteRepair(*record, OdString(u"a tag set with more definitions than ids: the rest left out"));
                break;
            }
            dgn::tags::Definition made;
            made.id = OdUInt16(state.nextId++);
            made.type = v8Type(d->valueType);
            made.name = state.names->unique(d->getName(), database).toUtf8();
            made.prompt = d->getPrompt().toUtf8();
            made.value = defaultBytes(*d);
            made.valueSize = OdUInt16(made.value.size());
            state.impl->definitions.push_back(made);
            own[d->getTagNumber()] = made.id;
            // Other keys of the V8 set see it where they declare no definition of that number.
            shared.emplace(d->getTagNumber(), made.id);
        }
        OdUInt32 key = 0;
        v7->getSetKey(key);
        context.tagSetTable[key] = {id, own};
    }
}

OdDgElementPtr convertTagFamily(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record, OdDgElement*,
                                bool&) {
    auto* tag = dynamic_cast<CIsffTag*>(&record);
    if (!tag) throw OdError(eInvalidInput, OdString(u"a tag without its element data"));
    if (tag->damage & kTagCutShort) {
        // Its value and placement are not all there: the tag stays in the records as read.
        context.noteRepair(record, OdString(u"a tag element too short for its fields: left out"));
        return OdDgElementPtr();
    }
    if (tag->damage) context.noteRepair(record, damageText(tag->damage));
    // The definition of the tag's number in its own set, else in another set of the V8 set.
    const auto found = context.tagSetTable.find(tag->getTagSetId());
    std::optional<OdUInt16> entryId;
    if (found != context.tagSetTable.end()) {
        const auto& own = found->second.second;
        if (const auto n = own.find(tag->getTagNumber()); n != own.end()) entryId = n->second;
        const auto shared = context.tagSetNumbers.find(OdUInt64(found->second.first.getHandle()));
        if (!entryId && shared != context.tagSetNumbers.end())
            if (const auto n = shared->second.find(tag->getTagNumber()); n != shared->second.end()) entryId = n->second;
    }
    if (!entryId) {
        OdString text;
        text.format(u"a tag names no tag definition of the design (set %u, tag %u): left out",
                    unsigned(tag->getTagSetId()), unsigned(tag->getTagNumber()));
        context.noteRepair(record, text);
        return OdDgElementPtr();
    }
    const OdDgElementId setId = found->second.first;
    OdDgElementPtr set = setId.openElement(OdDg::kForRead);
    if (!set) throw OdError(eInvalidInput, OdString(u"a tag definition set went away"));
    const dgn::tags::Definition* definition = setImpl(*set).definitionById(*entryId);
    if (!definition) throw OdError(eInvalidIndex);
    if (v8Type(tag->getValueType()) != definition->type) {
        OdString text;
        text.format(u"a tag of value type %u names a definition of type %u: left out", unsigned(tag->getValueType()),
                    unsigned(definition->type));
        context.noteRepair(record, text);
        return OdDgElementPtr();
    }

    OdDgTagElementPtr element = OdDgTagElement::createObject();
    EAttribute& t = *element->tagImpl();
    t.set3d(designIs3d(context, database));
    // The definition: its set by dependency, its id, its type and default.
    OdDgDepLinkageElementIdPtr link = OdDgDepLinkageElementId::createObject();
    link->setAppId(dgn::tags::kTagSetDependency);
    link->addRoot(OdUInt64(setId.getHandle()));
    element->addLinkage(dgn::linkageids::kDependency, link.get());
    t.definitionId = *entryId;
    t.valueType = definition->type;
    t.value = definition->type == kTagBinary ? OdBinaryData() : definition->value;
    t.valueSize = OdUInt16(t.value.size());
    switch (tag->getValueType()) {
        case kTagText: t.setTextValue(tag->getStringValue()); break;
        case kTagShort: t.setTextValue(decimal(tag->getShortValue())); break;
        case kTagLong: {
            const OdInt32 v = tag->getLongValue();
            t.value = numberBytes(&v, sizeof v);
            t.valueSize = 4;
            break;
        }
        case kTagDouble: {
            const double v = tag->getDoubleValue();
            t.value = numberBytes(&v, sizeof v);
            t.valueSize = 8;
            break;
        }
        default: break;  // a binary tag keeps the empty value
    }
    // A font the design's table does not hold leaves the tag's own.
    const OdDgFontTablePtr& fonts = database && database->impl() ? database->impl()->fontTable : OdDgFontTablePtr();
    if (const auto* table = fonts ? dynamic_cast<const CDGFontTable*>(fonts->impl()) : nullptr)
        if (table->getRecordByNumber(tag->getFont())) t.fontId = tag->getFont();
    if (tag->getJustification() < 15) {
        t.justification = tag->getJustification();
        t.tagFlags |= 0x0008u;  // the justification counts
    }
    t.tagFlags |= 0x0002u;
    if (tag->getTextWidth() != 0) t.storedWidth = tag->getTextWidth() / kTagSizeUnit;
    if (tag->getTextHeight() != 0) t.storedHeight = tag->getTextHeight() / kTagSizeUnit;

    DG_ASSOC_POINT origin;
    OdGePoint3d offset;
    tag->getOrigin(origin, offset);
    OdGePoint3d at = origin.point;
    if (origin.kind != 0) {
        at = OdGePoint3d();
        OdString why;
        if (!context.records || !findAssociationTarget(context, origin.targetId)) {
            why.format(u"no element of association id %u", unsigned(origin.targetId));
        } else {
            try {
                at = context.evaluateAssociationPoint(origin, 1);
            } catch (const OdError& e) {
                at = OdGePoint3d();
                why = e.description();
            }
        }
        if (!why.isEmpty()) {
            OdString text;
            text.format(u"a tag's origin could not be evaluated (%ls): placed at (0, 0, 0)", why.c_str());
            context.noteRepair(record, text);
        }
    }
    t.origin = at;
    t.offset = OdGeVector3d(offset.x, offset.y, offset.z);
    double m[9];
    tag->getRotation(m);
    if (t.is3d()) {
        const double rows[3][3] = {{m[0], m[1], m[2]}, {m[3], m[4], m[5]}, {m[6], m[7], m[8]}};
        const OdDgRotationQuaternion q = rotationToQuaternion(rows);
        t.rotation[0] = q.w, t.rotation[1] = q.x, t.rotation[2] = q.y, t.rotation[3] = q.z;
    } else {
        t.rotation[0] = rotationAngle(m);
        t.rotation[1] = t.rotation[2] = t.rotation[3] = 0;
    }
    // The element the origin is associated with; one that comes later is attached by the end pass.
    if (origin.kind != 0 && origin.targetId != 0) {
        const OdDgElementId target = context.findAssociation(origin.targetId);
        if (target.isNotNull())
            element->setAssociation(target);
        else if (context.records && findAssociationTarget(context, origin.targetId))
            context.pendingTagAssociations.emplace_back(element, origin.targetId);
    }
    t.tagFlags |= 0x0001u;  // shows its value
    element->setInvisibleFlag(!tag->isDisplayed());
    return element;
}

void resolveTagAssociations(Dgn7Converter& context, OdDgDatabase* database) {
    for (const auto& [element, targetId] : context.pendingTagAssociations) {
        const OdDgElementId id = element ? element->elementId() : OdDgElementId();
        if (id.isNull() || id.database() != database) continue;  // dropped with its record
        const OdDgElementId target = context.findAssociation(targetId);
        if (target.isNull()) continue;
        const OdDgElementPtr opened = id.openElement(OdDg::kForWrite);
        auto* tag = dynamic_cast<OdDgTagElement*>(opened.get());
        if (!tag) continue;
        tag->setAssociation(target);
    }
    context.pendingTagAssociations.clear();
}

}  // namespace dgn7
