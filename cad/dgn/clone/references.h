#pragma once
// What a copy carries of its source's surroundings: the elements it names (handed to a wblock
// clone filer so that they are cloned along) and, once every copy is made, the levels, styles,
// fonts, colours and element handles rewritten to those of the destination. A table record the
// copy names comes along by name: a destination record of the same name stands for it, else the
// record is cloned into the destination's table.

#include <memory>

#include "../cells/cells_from_model.h"
#include "../elements/element.h"
#include "../elements/symbology_references.h"
#include "id_mapping.h"

class OdDgDeepCloneFiler;

namespace dgn::clone {

// The elements the source's linkages and X-attributes name, queued on the filer.
void collectReferences(const OdDgElement* source, OdDgDeepCloneFiler* filer);

// The references of a copy through the map: its own level, line style and colour; those held in
// linkages (with the model unit ratio of the copy of `sourceId` for pattern lengths and line style
// scales; a dependency with copy option 0 is dropped); those held in X-attributes.
void translateReferences(OdDgElement* copy, const OdDgElementId& sourceId, OdDgIdMapping& map);

// A dimension style's copy keeps the entry id of its source unless its table gives that number
// to another record already (or it is 0): it then takes the smallest free one from 1. Its entry
// id afterwards; 0 for an element that is no dimension style.
OdUInt32 settleDimStyleEntryId(OdDgElement* copy);

// The translator a cell fill uses for copies of a model of another database: one map from
// `source` into `destination` for the whole fill, each copy and its components translated as a
// clone's copy is (the same merges by name, clones and extended colours), lengths left as they are
// since the fill's placement converts the units. Null when both are one database.
std::unique_ptr<dgn::cells::CopyTranslator> fillCopyTranslator(OdDgDatabase* source, OdDgDatabase* destination);

// The map's translations of table numbers and handles, from the map's source into its
// destination; records the copy needs are merged by name or cloned on first use.
class TableTranslator : public SymbologyReferenceMap {
public:
    explicit TableTranslator(OdDgIdMapping& map) : map_(map) {}
    OdUInt64 translateHandle(OdUInt64 handle) const override;
    OdUInt32 translateLevelId(OdUInt32 entryId) const override;
    OdUInt32 translateTextStyleId(OdUInt32 entryId) const override;
    OdUInt32 translateFontId(OdUInt32 number) const override;
    OdInt32 translateLineStyleId(OdInt32 number) const override;
    OdUInt32 translateColorIndex(OdUInt32 color) const override;
    // The copy of the source's style with that entry id, else the destination's style of its
    // name, else a copy of it added to the destination's table; the number unchanged when the
    // source has no such style.
    OdUInt32 translateDimStyleId(OdUInt32 entryId) const override;
    // The handle in the destination of the source's line style definition or point symbol cell
    // with that handle, carried into the destination's definition table on first use with the
    // definitions and cells it names (a definition merged by name with one the destination has);
    // 0, with a warning, for one that cannot be carried, which then names nothing there.
    OdUInt64 carryLineStyleDefinition(OdUInt64 handle) const;

private:
    OdUInt32 translateRecord(OdDgDatabaseHooks::EntryTable table, OdUInt32 entryId) const;
    OdDgIdMapping& map_;
};

}  // namespace dgn::clone
