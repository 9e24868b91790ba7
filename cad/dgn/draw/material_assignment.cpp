/*
 * Tries the level's assignment for the element's colour first and the level's element material
 * second, and resolves a name to an id only once one is found.
 */
#include "draw/material_assignment.h"

#include "database/materials_db.h"
#include "tables/table.h"

namespace dgn::drawing {

OdDbStub* assignedMaterial(const CDGElementGeneral& element, const OdDgLevelTableRecordPtr& level,
                           OdDgDatabase* database) {
    if (!database || level.isNull()) return nullptr;
    const OdUInt32 color = element.colorIndex();
    OdString name;
    // The loop ends at the first non-empty name, so a matching assignment with an empty name does
    // not stop a later match.
    for (OdUInt32 i = 0, n = level->getItemCount(); i < n && name.isEmpty(); ++i) {
        const LevelMaterialAssignment item = level->getItem(i);
        if (static_cast<OdUInt32>(item.assignmentNumber) == color) name = item.materialName;
    }
    if (name.isEmpty()) name = level->getElementMaterialName();
    if (name.isEmpty()) return nullptr;
    const OdDgElementId id = findMaterialByName(database, name);
    return id.isNull() ? nullptr : id.stub();
}

}  // namespace dgn::drawing
