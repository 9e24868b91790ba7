// Shared cells: a definition (34) becomes an OdDgSharedCellDefinition of the database's table,
// into which the dispatcher converts its components; an instance (35) an OdDgSharedCellReference
// naming it, with origin, transformation, class word and the seven flag bits.
//
// Names lose their trailing blanks on both sides, so that an instance, the table and the names
// the end passes look up (trimmed too) agree whatever padding the writer used. A name the table
// holds already still adds the definition (nothing of the design is lost); the table finds the
// first of a name. An instance refers to its definition by name only, so one stored before its
// definition finds it once the definition is converted.

#include <set>
#include <string>

#include "cells/shared_cells.h"
#include "database/database.h"
#include "tables/collection.h"
#include "v7/convert/associations.h"
#include "v7/convert/graphics.h"
#include "v7/convert/shared_cells.h"
#include "v7/shared_cell_records.h"

namespace dgn7 {

namespace {

std::u16string trimmed(const CIsffSharedCellFields& fields) {
    const OdString full = fields.fullName();
    std::u16string s(full.c_str(), std::size_t(full.getLength()));
    while (!s.empty() && s.back() == u' ') s.pop_back();
    return s;
}

OdString trimmedName(const CIsffSharedCellFields& fields) {
    const std::u16string s = trimmed(fields);
    return OdString(s.c_str(), int(s.size()));
}

std::u16string lowerAscii(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return s;
}

// Every definition of the list and of its components' lists (they nest at most as deep as the
// read loop allowed), by trimmed name in lower case, as the table compares names.
void gatherDefinitions(I_dgRecordsList* list, std::set<std::u16string>& names, int depth) {
    if (!list || depth > 64) return;
    for (int i = 0; i < list->count(); ++i) {
        I_dgRecHeader* record = list->getAt(i);
        if (!record) continue;
        if (auto* def = dynamic_cast<CIsffSharedCellDef*>(record)) names.insert(lowerAscii(trimmed(def->fields)));
        gatherDefinitions(record->getComponents(), names, depth + 1);
    }
}

// An instance whose definition the design does not hold (before or after it) draws nothing:
// kept, and told as a repair. The names are gathered once a conversion, so that the check stays
// linear in the design's size.
void checkDefinition(Dgn7Converter& context, I_dgRecHeader& record, const OdString& name) {
    if (!context.records) return;  // element data of no design: its definitions are the database's
    if (!context.sharedCellNames) {
        context.sharedCellNames.emplace();
        gatherDefinitions(context.records, *context.sharedCellNames, 0);
    }
    if (context.sharedCellNames->count(lowerAscii(std::u16string(name.c_str(), std::size_t(name.getLength()))))) return;
    OdString text;
    text.format(u"a shared cell instance names no definition of the design (\"%ls\")", name.c_str());
    context.noteRepair(record, text);
}

// The origin: the plain point, or what the association point stands for, evaluated on the
// design's records. One that cannot be evaluated (a missing target) leaves the instance at the
// record's point, told as a repair.
OdGePoint3d instanceOrigin(Dgn7Converter& context, CIsffSharedCellInst& inst) {
    DG_ASSOC_POINT origin;
    if (!inst.getOrigin(origin) || origin.kind == 0 || !context.records) return origin.point;
    OdString why;
    if (!dgn7::findAssociationTarget(context, origin.targetId)) {
        why.format(u"no element of association id %u", unsigned(origin.targetId));
    } else {
        try {
            return context.evaluateAssociationPoint(origin, 1);
        } catch (const OdError& e) {
            why = e.description();
        }
    }
    OdString text;
    text.format(u"a shared cell instance's origin could not be evaluated (%ls): placed at its record's point",
                why.c_str());
    context.noteRepair(inst, text);
    return origin.point;
}

}  // namespace

OdDgElementPtr convertSharedCellDefinition(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                           OdDgElement*, bool& placed) {
    auto* def = dynamic_cast<CIsffSharedCellDef*>(&record);
    if (!def) throw OdError(eInvalidInput, OdString(u"a shared cell definition without its element data"));
    if (!database) throw OdError(eInvalidInput);
    OdDgSharedCellDefinitionTablePtr table = database->getSharedCellDefinitionTable(OdDg::kForWrite);
    if (!table) throw OdError(eInvalidInput, OdString(u"the database has no shared cell definition table"));
    OdDgSharedCellDefinitionPtr definition = OdDgSharedCellDefinition::createObject();
    definition->setName(trimmedName(def->fields));
    definition->setOrigin(def->origin);
    definition->set3d(designIs3d(context, database));
    // In the table, not in the model: the dispatcher only converts the components into it.
    table->collection()->addComponent(definition.get());
    placed = true;
    return definition;
}

OdDgElementPtr convertSharedCellInstance(Dgn7Converter& context, OdDgDatabase*, I_dgRecHeader& record, OdDgElement*,
                                         bool&) {
    auto* inst = dynamic_cast<CIsffSharedCellInst*>(&record);
    if (!inst) throw OdError(eInvalidInput, OdString(u"a shared cell instance without its element data"));
    const OdString name = trimmedName(inst->fields);
    checkDefinition(context, record, name);
    OdDgSharedCellReferencePtr reference = OdDgSharedCellReference::createObject();
    reference->setDefinitionName(name);
    reference->setOrigin(instanceOrigin(context, *inst));
    double m[3][3];
    inst->getTransformation(m);
    const double rows[9] = {m[0][0], m[0][1], m[0][2], m[1][0], m[1][1], m[1][2], m[2][0], m[2][1], m[2][2]};
    reference->setTransformation(rotationToTransform(rows));
    reference->setClassMap(inst->getClass());
    reference->setOverrideLevel(inst->getFlagBit0());
    reference->setFlagBit1(inst->getFlagBit1());
    reference->setOverrideClass(inst->getFlagBit2());
    reference->setOverrideColor(inst->getFlagBit3());
    reference->setOverrideLineWeight(inst->getFlagBit4());
    reference->setOverrideLineStyle(inst->getFlagBit5());
    reference->setFlagBit6(inst->isOriginAssociated());
    return reference;
}

}  // namespace dgn7
