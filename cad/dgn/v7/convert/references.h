#pragma once
// Reference attachments (5/9 and 66/5, which the dispatcher takes as type 100) into V8
// attachments, and reference orders (66/25) into V8 reference orders whose handles the end pass
// fills (references.cpp).

#include "v7/convert/converter.h"

namespace dgn7 {

// Placed by the family: the attachment goes into the owner, then its eight level masks and its
// own level table (levels 1 to 63 with the record's symbology); the file number, when not 0, is
// kept for the reference order pass. The name is data: the part after the last "\" or "/" is the
// file name, the whole text the full file name when it has a directory part; nothing is opened
// here. A clip count the record bounded, a body cut short and a name equal to the design's own
// are told as repairs. 5 for a record of another kind.
OdDgElementPtr convertReference(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                OdDgElement* owner, bool& placed);
// Type 66: a reference order (one entry per file number, each handle -1 until the end pass)
// placed in the owner and handed to the end pass; null for any other type 66 record.
OdDgElementPtr convertReferenceOrder(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                     OdDgElement* owner, bool& placed);

// The file name and full file name of a reference name: split at the last "\" or "/"; the full
// name empty when there is no directory part.
void splitReferenceName(const OdString& name, OdString& fileName, OdString& fullFileName);

}  // namespace dgn7
