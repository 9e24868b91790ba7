#pragma once
// Tags (tags.cpp): the V7 tag sets (66/24) into tag definition sets of the database's table, and
// tag elements (37) into V8 tags that name their set and definition.
//
// Sets of one name end in one V8 set holding the definitions of all of them; a definition whose
// name is empty or taken already gets a free one ("Unnamed #1", "NAME #1 (duplicate name)"), with
// a warning to the database's host. The context's `tagSetTable` maps each set's key (the
// association id of its linkage, 0 without one) to the V8 set and its tag numbers to the V8
// definitions' ids. A 16-bit definition or tag becomes a text holding the decimal value; a tag's
// type is compared with its definition's after that mapping.

#include "v7/convert/converter.h"

class CDGAttribDefSet;

namespace dgn7 {

// The tag sets of `list` (its top level, in order) into the table; `tagSetTable` is filled anew.
// 5 without a list or database; errors of the V8 sets go on.
void convertTagSets(Dgn7Converter& context, I_dgRecordsList* list, OdDgDatabase* database);
// A free name of `set` for `name`: the name itself when it is not empty and the set does not hold
// it, else the first free "Unnamed #n" or "NAME #n (duplicate name)", told to `database`'s host.
OdString makeTagDefinitionNameUnique(const OdString& name, const CDGAttribDefSet& set, OdDgDatabase* database);
// The tag family: null for a tag whose set or definition the design does not hold, or whose
// value type differs from its definition's (told as a repair). A tag associated with an element
// the element pass has not made yet is attached to it by resolveTagAssociations.
OdDgElementPtr convertTagFamily(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                OdDgElement* owner, bool& placed);
// The end pass: each tag whose target came after it in the design gets its association, once
// every element is registered. A target the design does not hold leaves the tag unassociated.
void resolveTagAssociations(Dgn7Converter& context, OdDgDatabase* database);

}  // namespace dgn7
