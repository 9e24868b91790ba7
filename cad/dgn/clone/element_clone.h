#pragma once
// Copying elements through an id map: a deep clone inside a database, a wblock clone into
// another, cloning a list of ids into an owner, and the translation that follows (each copy's
// owner in the destination, then the levels, styles, colours and handles it carries rewritten to
// the copies'). The source database is never written to.

#include <vector>

#include "../elements/element.h"
#include "id_mapping.h"

class OdDgDatabase;

namespace dgn::clone {

// The copy of `source` in the map's destination (added to the model that holds the source), or
// null when the map already holds a copy of it. 122 when the map has no destination. A complex
// element's components are cloned with it.
OdDgElementPtr deepCloneElement(const OdDgElement* source, OdDgIdMapping& map);
// The same into another database, the copy left without owner until the owner step; with the
// clone context 6 the source itself (opened for write) and nothing mapped.
OdDgElementPtr wblockCloneElement(const OdDgElement* source, OdDgIdMapping& map);

// Clones `ids` into the owner. 188 for a null owner, 40 when the map's destination is not the
// owner's database, 122 without a destination, 5 for a clone kind other than 1, 2, 4 and 5, 63
// for a map that is not an OdDgIdMappingImpl. Kind 1 clones inside a database (deep clone), the
// others into another (wblock clone). Unless deferred, the translation runs at the end.
void cloneElementsIntoOwnerId(OdDgDatabase* sourceDb, const std::vector<OdDgElementId>& ids,
                              const OdDgElementId& ownerId, OdDgIdMapping* map, int cloneKind, bool deferTranslation);
// The same with the owner as an element (188 for none, or for a map without destination).
void cloneElementsIntoOwner(OdDgDatabase* sourceDb, const std::vector<OdDgElementId>& ids, OdDgElement* owner,
                            OdDgIdMapping* map, int cloneKind, bool deferTranslation);

// Every copy that has no owner yet gets the copy of its source's owner (187 when that copy lies
// outside the destination); copies that find none are handed back in `orphans`.
void attachClonesToOwners(OdDgIdMapping& map, std::vector<OdDgElementPtr>& orphans);
// The owner step, then every copy's references translated; orphans are dropped.
void translateClones(OdDgIdMapping& map);

// The one call for a single element: `source` (of any database) cloned into `owner` (a model or
// a complex element, resident), translated; the copy's id. A new map is used when none is given.
OdDgElementId cloneElementInto(const OdDgElement* source, OdDgElement* owner, OdDgIdMapping* map = nullptr);

// The ratio of the source container's unit of resolution to the destination's, in working units,
// for the copy of `sourceId` (1 when either is no model, or when the id was not cloned).
double modelUnitRatio(const OdDgIdMapping& map, const OdDgElementId& sourceId);

}  // namespace dgn::clone
