#pragma once
// The end passes of a V7 conversion, which need every element converted and registered first:
// the association pass (associative points of dimensions and multilines computed again from the
// elements they are attached to), the cell-name pass (elements linked to the shared cell
// definitions their patterns name) and the reference-order pass (V7 file numbers of reference
// orders replaced by the converted attachments' handles).
//
// Association points are evaluated from the V7 records of the design (Dgn7Converter::
// evaluateAssociationPoint). Hostile designs stay bounded: a target that is missing, a cycle of
// associations, a kind 3 target that is no arc or ellipse all give (0, 0, 0); a fraction with a
// zero divisor gives the segment's first point; the target id 0 names nothing; one point's
// evaluation takes at most kMaxAssociationSteps nested evaluations. An element whose association
// names the element itself is erased with a warning (counted as dropped) and the rest converts.

#include "v7/convert/converter.h"

namespace dgn7 {

constexpr int kMaxAssociationSteps = 128;

// The top-level indices of dimensions (33) and multilines (36) with at least one associated point
// into `context.associatedRecords`, and such records inside cells and other complex elements into
// `context.nestedAssociatedRecords` (both emptied first): the association pass evaluates them all.
void collectAssociatedRecords(Dgn7Converter& context);

// ---- what the evaluation reads of its targets (for the tests) ----
// The vertices of a line (3), line string (4), shape (6) or curve (11) record, bounded by its
// element; empty for another record.
std::vector<OdGePoint3d> recordVertices(I_dgRecHeader& record, bool threeD);
// The origin of a target by its V7 type (cells, line strings, shapes, text nodes, curves, complex
// chains and shapes, ellipses and arcs, texts, dimensions, shared cell definitions and
// instances); (0, 0, 0) for other types.
OdGePoint3d recordOrigin(Dgn7Converter& context, I_dgRecHeader& record, bool threeD);
// The record of an association id as the evaluation finds it (top level and components), through
// the index the converter makes once: null for the id 0 or an id no record carries.
I_dgRecHeader* findAssociationTarget(Dgn7Converter& context, OdUInt32 id);

}  // namespace dgn7

void resolveAssociations(Dgn7Converter& context, OdDgDatabase* database);
void linkPendingCells(Dgn7Converter& context, OdDgDatabase* database);
void resolveReferenceOrders(Dgn7Converter& context, OdDgDatabase* database);
