#pragma once
// V7 DgnStore records (type 38) as V8 store components.

#include "../elements/element.h"
#include "records.h"

// A V8 store component with the record's words (data size, form flag, second, third and fifth
// values, long data size, checksum, in that order) and its data; the bytes after the data are
// not carried over. A record whose data size says more than it holds converts the bytes it has.
OdDgElementPtr convertDgnStoreComponent(const CIsffDgnStoreComponent& record);
