#pragma once
// The linkage creators the DGN module enters by primary id, and the classes it enters by
// X-attribute handler id. A creator handed the bytes of a stored linkage (header word first)
// answers the typed object, or null when the record is not one it takes: too short for its
// fields, a selector word without a class, a note without its signature, a DB record without its
// marker. The record then stays a proxy that writes the same bytes back; a creator never throws
// for what a file holds.

#include "../elements/linkages.h"

namespace dgn {

// The creator of a primary id: the element base's for string, thickness and B-rep linkages, this
// area's for the other thirty; null for an id without one.
LinkageCreator linkageCreatorFor(OdUInt16 primaryId);

}  // namespace dgn
