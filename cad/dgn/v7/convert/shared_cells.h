#pragma once
// The shared cell families (shared_cells.cpp): definitions (34) into the database's shared cell
// definition table, instances (35) into shared cell references that name them.

#include "v7/convert/converter.h"

namespace dgn7 {

// Placed by the family: the definition goes into the table, the dispatcher converts its
// components into it. 5 for a record of another kind or a database without the table.
OdDgElementPtr convertSharedCellDefinition(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                           OdDgElement* owner, bool& placed);
OdDgElementPtr convertSharedCellInstance(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                         OdDgElement* owner, bool& placed);

}  // namespace dgn7
