#pragma once
// The DGN library as its callers see it: open a design and walk what it holds.
//
// V8 designs are compound files. OdDgOle2StoragePortableImpl::openFile, openNativeFile or
// openOnStream give the root storage, or null for anything that is no compound file (the caller
// may then try the file as V7); OdDgFile::openStorage loads the block and chunk tree from it, and
// CfFile, CfStorage and CfStream list and read the storages and streams themselves.
// The DGN module "TG_Db" (dgn::kStaticModules) registers every DGN class; a program enters it in
// the kit's static module map and loads it before anything else registers. dgn::classRows() is the
// class table, and dgn::getElementClassRegistry() gives the class of an element (type, subtype).
// OdDgDatabase::create gives a new database; initialize (with host services set) enters its tables
// and collections, readFile loads a design (isPartiallyLoaded and streamsLeftOut tell what it could
// not read; the implementation keeps the header record and the summaries); elements are
// reached through OdDgElementId and opened for read, write or notify.
// dgn::componentTree places the records of an element chunk under the complex headers that hold
// them.
// dgn::convert_dgn_to_svg, convert_dgn_to_pdf and convert_dgn_to_raster draw one model of a
// design file as the CAD service delivers it (export/conversions.h).
// V7 designs are one stream of elements: CIsffInStream over a file or a caller's bytes, then
// readRecords or readDesignFile fill a CIsffRecordsList with the records and their linkages.
//
// The rest (filers, the V7 writers, byte layouts) is private to the library. Its area headers stay
// beside their sources and are on the include path only of the library, its tests and the tools
// that link dgn_internal; this header reaches the ones above by their place in the tree.

#include "../../database/database_impl.h"
#include "../../database/design_save.h"
#include "../../elements/component_tree.h"
#include "../../export/conversions.h"
#include "../../file/blocks.h"
#include "../../models/model_table.h"
#include "../../module/classes.h"
#include "../../module/element_records.h"
#include "../../module/module.h"
#include "../../v7/read_loop.h"
