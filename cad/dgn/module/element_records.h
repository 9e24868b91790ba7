#pragma once
// An element made from one V8 element record: its class from the element class registry, or a
// proxy (a complex proxy for a complex header) when the pair has no class or when only a proxy
// keeps every byte of the record; then the record read into it.

#include "../elements/element_record.h"

namespace dgn {
// OdError 254 without a DGN module; 5 for a record its bytes cannot hold (inspectRecord).
OdDgElementPtr loadElementRecord(const OdUInt8* bytes, OdUInt64 available, int filerType = OdDgFiler::kFileFiler);

// The more specific class a loaded element's linkages, name, body or X-attributes call for, with
// the element's record read into it and the X-attributes attached; null when the element keeps
// its class. 3D cells: an OLE linkage (0xB01E) makes an OLE frame, the names "DISTLT", "PNTLT",
// "SPOTLT", "AREALT" and "SKYLT" the five lights, bit 0 of the second body word an annotation
// cell (2D cells: OLE frame, annotation cell); application data with signature 0x583B and an
// X-attribute of handler 0x583B0001 an element template, 0x5842 with 0x56F50000 a link set;
// type 106 with handlers 0x006D0000 and 0x006D0001 a section clip; type 107 with 0x58750001 an
// environment map table. A class not registered is OdError 254.
OdDgElementPtr promoteElement(const OdDgElement* element, OdDgXAttributeSet* xattributes);
}  // namespace dgn
