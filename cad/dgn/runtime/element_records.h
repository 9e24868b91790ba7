#pragma once
// An element made from one V8 element record: its class from the element class registry, or a
// proxy (a complex proxy for a complex header) when the pair has no class or when only a proxy
// keeps every byte of the record; then the record read into it.

#include "../elements/element_record.h"

namespace dgn {
// OdError 254 without a DGN module; 5 for a record its bytes cannot hold (inspectRecord).
OdDgElementPtr loadElementRecord(const OdUInt8* bytes, OdUInt64 available, int filerType = OdDgFiler::kFileFiler);
}  // namespace dgn
