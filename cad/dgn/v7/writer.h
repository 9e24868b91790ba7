#pragma once
// The V7 record writer: one record by its type (the record writer), a records list with its
// complex components (the list writer, which splits cells too large for one element into shared
// cells), and the end of design. Records read from a design keep their bytes and go out as they
// were read; the counts a complex header keeps of its components are filled in from what was
// written, so a list read and written again is the same bytes.

#include "out_stream.h"
#include "records_list.h"

// Cells and shared cell definitions of this many bytes or more are written as shared cells.
constexpr OdUInt32 kLargeCellBytes = 98304;

// Writes one record and, for a complex one, its components. Null or a type without a writer:
// error 5; a DgnStore component (38) made or changed in memory: error 3 (one read goes out as read).
void writeRecord(CIsffOutStream& out, I_dgRecHeader* record);
// Every record of the list that is not deleted, in order; a cell or shared cell definition of
// kLargeCellBytes or more is split when the stream has a name table.
void writeRecords(CIsffOutStream& out, I_dgRecordsList* list);
// Splits a large cell (type 2) or shared cell definition (34) into shared cell definitions of at
// most kLargeCellBytes each, kept in the stream's `generatedDefinitions`, and writes in its place
// a record of its type whose components are one shared cell instance per definition. False (and
// nothing written) when the stream has no name table, the record no components or another type.
bool splitLargeCell(CIsffOutStream& out, I_dgRecHeader* record, OdUInt32 size);
// Closes the open element, writes the end-of-design word and zero words up to a multiple of 512 bytes.
void writeEndOfDesign(CIsffOutStream& out);
// A whole design as a file holds it: the list's records with their large cells split (the names
// of the new definitions unique in the list), the definitions the splitting made after them, and
// the end of design. A length counter counts what a file gets.
void writeDesign(CIsffOutStream& out, I_dgRecordsList& list);
// The bytes one record takes in a file: its large cells split as in writeDesign, the definitions
// made by the splitting included; no end of design.
OdUInt32 recordWrittenSizeInDesign(I_dgRecHeader& record, bool is3d);

// The bytes a record takes when written (its components included), counted without writing.
OdUInt32 recordWrittenSize(I_dgRecHeader* record, bool is3d);

namespace dgn7 {
// The name of a cell (type 2: its Radix-50 name without trailing spaces) or of a shared cell
// definition (34: its name and name extension); empty for other records or bytes too short for it.
OdString cellName(I_dgRecHeader& record);
}  // namespace dgn7
