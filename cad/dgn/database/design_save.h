#pragma once
// Writing a database as a V8 design file: the block tree built in the order a load reads it (file
// header record, raw streams, summaries, model index, each model's header with its graphic and
// control elements, the non-model elements), then saved through the file layer. The property set
// writer of the two summary streams lives here too.

#include "design_load.h"

class OdDgDatabase;
class OdDgDatabaseImpl;

namespace dgn {

// The format ids of the summary information and document summary information sections.
extern const OdUInt8 kSummaryInformationFormat[16];
extern const OdUInt8 kDocumentSummaryFormat[16];

// A property set stream of one section (format `formatId`) holding every property of the map,
// ids ascending. Strings of type 30 are written in the code page the map's property 1 names
// (UTF-8 for 65001, one byte a character otherwise, '?' for a character past 255); every value
// is padded to a whole 32-bit word. A value of a type the reader does not keep is OdError 5.
OdBinaryData writePropertySet(const PropertyMap& properties, const OdUInt8 formatId[16]);

// What a save wrote.
struct SaveSummary {
    OdUInt64 elements = 0;  // element records, each component counted
    OdUInt32 models = 0;
};

// The non-model elements a save writes, each once: the design file header, the colour table, the
// tables the database holds as its own, the non-model collection in its order, then what the other
// collections (view groups, saved views, shared cell definitions, tag sets, templates, link sets,
// colour books) list beside it.
std::vector<OdDgElementId> nonModelElements(const OdDgDatabaseImpl& d);

// The V8 block tree of the database, named `name`: OdError naming the step that failed (and the
// element, for a record that could not be written).
OdSmartPtr<OdDgFile> buildDesignFile(OdDgDatabase* database, const OdString& name, SaveSummary* summary = nullptr);

// buildDesignFile, then the tree saved at `path`; the file layer stages the write, so that a
// failure leaves no half-written file (and a file already at the path as it was). OdError naming
// the step that failed.
SaveSummary saveDesignFile(OdDgDatabase* database, const OdString& path);

}  // namespace dgn
