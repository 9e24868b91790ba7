#pragma once
// The commands of dgn-inspect. Each area adds its own file and one line to the table in main.cpp.

#include <functional>
#include <string>
#include <vector>

class OdDgFile;
class OdDgAttributeLinkage;
class OdDgHostAppServices;
class OdDgDatabase;
class OdDgElementId;
class OdDgElement;
class OdError;
class OdString;
template <class T>
class OdSmartPtr;
typedef OdSmartPtr<OdDgDatabase> OdDgDatabasePtr;
class OdDgModel;
typedef OdSmartPtr<OdDgModel> OdDgModelPtr;

namespace cadkit::record {
struct Record;
}
namespace cadkit::render {
enum class Format;
}

namespace dgn::inspect {

using Args = std::vector<std::string>;

// The recorded drawing rendered in `format` and written to `out`: 0, 3 when it does not render, 2
// when the file cannot be written (each said on stderr); the renderer's warnings go to stderr.
int writeRenderedPicture(const std::vector<cadkit::record::Record>& records, cadkit::render::Format format,
                         const std::string& out);

// Each command prints to stdout and answers the process exit code: 0 success, 1 usage (main prints
// the command's usage), 2 unreadable file (the reason or code follows on stderr), 3 a load that
// threw, 4 a file read with repairs of its damage (the kit's warnings on stderr, one per kind).
int cfbList(const Args& args);
int cfbCat(const Args& args);
int tree(const Args& args);
// "records FILE [--rewrite]": every element record of each element chunk with its header, range,
// class, linkages and X-attributes, components indented under their complex header (which shows
// its stated element count and the records found below it); --rewrite writes each back in memory and says whether it
// came out the same (after putting linkages in id order with bit 13 clear).
int records(const Args& args);
// The lines `records` adds below a matrix or mesh record (empty for other records): the header's
// fields, or a data element's counts, flags and values.
std::string matrixRecordLines(const OdDgElement* element, const std::string& indent);
std::string multilineRecordLines(const OdDgElement* element, const std::string& indent);
// "linkages FILE": per element record, each linkage by primary id with its class and decoded
// fields (every data byte for the classes that keep them as read, proxies among them) and each
// X-attribute with its handler, id, class and its XML text or its bytes.
int linkages(const Args& args);
// The element's design-link tree as `linkages` lists it: "links root="NAME" top=N", then one line
// per node, a folder's children under it, each line indented by 2 * indent spaces and more per
// level; nothing when the element has no link tree.
void printElementLinks(const OdDgElement* element, int indent);
// The decoded fields `linkages` prints for the dependency, reference path, fill, pattern, seed
// point and line style modification linkages; empty for any other class.
std::string typedLinkageFields(const OdDgAttributeLinkage* linkage);
// "dimstyles FILE": each dimension style with its entry id, name, description, referenced style,
// text style and level, its four units with labels, precisions and unit scales, the symbology of
// the dimension line, text, extension lines and terminators with their in-force flags, the sizes
// and the eight symbols (kind, font, character, cell name); 4 when the load left something out.
int dimstyles(const Args& args);
// The dimension linkages' fields (dimension_linkage_fields.cpp); empty for any other class.
std::string dimensionLinkageFields(const OdDgAttributeLinkage* linkage);
// "models FILE": each model of the index with its number, storage name, name, description, type,
// 3D flag and units from its header, and for sheets the paper, size, scale and corners; 4 when
// the index is missing or refused.
int models(const Args& args);
// "load FILE": the design read into a database: each model with its element counts per (type,
// subtype), the non-model elements, the header record, the summary; 4 and "partial" with the
// streams left out when the load could not read everything.
int load(const Args& args);
// "rewrite IN OUT": the design read into a database, then the database saved as a V8 design
// file at OUT (IN itself too: the save writes beside it and renames), and "rewrite OUT models=N
// elements=N" for the element records written; 4 and "partial" (nothing written) when the load
// left something out, 4 after the rewrite when the load repaired damage (written as repaired), 5
// with the failed step on stderr when the save failed.
int rewrite(const Args& args);
// "levels FILE": the colour table (name and background, or none) and each level of the level
// table with its entry id, number, name, colour index and its RGB, line style, weight, priority
// and displayed, frozen and plotted flags; 4 when the load left something out.
int levels(const Args& args);
// "materials FILE": the design's material records (entry, name, flags, colours, factors, maps
// and their layers), the palette files its material assignment file names and the materials they
// offer, each level's assignments by colour with the material it resolves to (loading palettes),
// the palette table's records and the environment images; 4 when the load left something out.
int materials(const Args& args);
// "tables FILE": the level filters with their member definitions and expressions, then every
// environment map table with its environments, element template with its parameter values, link
// set, colour book with its colours, named group with its members, dictionary and registered
// application table and auxiliary coordinate system; 4 when the load left something out.
int tables(const Args& args);
// "views FILE": each view group with its name, model number and views, each view with its number,
// name, model, visible flag, rectangle, both flag words and its camera or box, and below it its
// level masks with the levels they hide; then the saved views. 4 when the load left something out.
int views(const Args& args);
// "attributes FILE [MODEL]": per graphic element of the model (by name or number; the active one
// by default), the traits its attribute step sets, as the recorder's set records on one line, and
// "invisible" where the step hides it. 2 for a model the design does not have.
int attributes(const Args& args);
// "draw --log OUT.gilog|--svg OUT|--png OUT|--pdf OUT FILE [MODEL]": the model (by name or
// number; the active one by default) drawn through the recorder as a device draws it, with a view
// record of the model's extents, palette and background; the pictures are rendered in the same
// run. An element that throws is an "error" record naming it and the next one draws; "partial"
// and 4 when the load left something out.
int draw(const Args& args);
// "export FILE OUT.svg|OUT.pdf|OUT.png [MODEL]": the model (its index in the model table; the
// active one by default) converted as the CAD service converts it; "partial" and 4 when the load
// left something out (4 also when it repaired damage), the kit's error code and 3 when the
// conversion failed.
int exportDesign(const Args& args);
// "v7 records FILE": every V7 record with its type, level, flags, range, key fields and linkages;
// 2 when the file is no V7 design, 4 when the read repaired damage.
int v7(const Args& args);

// "classes": every DGN class the module registered with its parent and implementation, the
// element (type, subtype) pairs, and the classes registered elsewhere or waiting for a kit layer.
int classes(const Args& args);

// "database --new": a new database with its default content: version, file name, page set-up,
// the active and default model ids, every table and collection with its class and handle, and
// every object entered with its handle.
int database(const Args& args);

// "fonts LIBRARY... | FILE [--svg|--png OUT]": the resource fonts the libraries give (later ones
// winning), or a design's font table with the resource fonts, each with number, name, kind and
// glyph codes; OUT draws every glyph of each resource font in a grid. 2 when a library is refused.
int fonts(const Args& args);

// "texts FILE [--big-font NAME=CODEPAGE]...": every text element of the design's models with its
// class, handle, font, stored form, string (UTF-8), sizes, rotation, origin, set property and
// override flags and enter data fields; a big font's code page as the host's settings give it.
int texts(const Args& args);

// "cells FILE": per model, every cell as a tree of its components with name, class, origin,
// class map, payload kind and payload size; store headers with their stored, carried and joined
// sizes; store components with their chunk index and size; shared cell instances with their
// definition, origin, flags and class map; then the shared cell definitions with their elements.
// 4 when the load left something out.
int cells(const Args& args);
// "symbols FILE": each detailing symbol with its class, type and properties, the texts of its
// text nodes and its design links; then each section clip (printSectionClips).
int symbols(const Args& args);
// "references FILE": per model, each reference attachment with its names, what it resolved to (a
// path, "own" or "unresolved" and why), units, scale and effective scale, nesting, placement and
// clip area, its level masks with the levels they hide and its overrides with their paths; then
// each reference order's handles.
int references(const Args& args);
// "rasters FILE": per model, each raster attachment with its names, the file it resolved to (or
// why none), its placement, clips and masks and the area they leave; each raster frame with its
// attachment and its raster clip X-attribute.
int rasters(const Args& args);
// "dimensions FILE": per dimension its kind and class, its fixed part, its points with their texts,
// its option blocks (known by class, others kept with their size) and its dimension linkages.
int dimensions(const Args& args);

// "tags FILE": the tag definition sets with their definitions, then per model every tag with its
// set, its definition's name, its value type and its value. 4 when the load left something out.
int tags(const Args& args);

// "explode FILE HANDLE": the elements the element of that handle (0x1A2 or 418) explodes into, one
// a line with class, type, level, colour and placement, fill colours where they carry them, an
// exploded cell's components indented under it. 2 for a handle the design does not have, 3 (and
// "error=N") for an element that does not explode.
int explode(const Args& args);
// "clone FILE HANDLE [--png OUT]": the element cloned into a new design: the source's and the
// clone's records with level, colour and line style (with names and RGB), then each table record
// the clone merged by name or cloned; --png draws the original and the clone side by side. 2 for
// a handle that names no graphic element, 3 (and "error=N") for a clone that failed.
int cloneElement(const Args& args);

// Each section clip of the database's models, one a line: handle, model number, name, origin,
// rotation row by row, distances 1 to 4, x length and flags 0 to 6 as digits; the count listed.
int printSectionClips(OdDgDatabase* db);

// "linestyles FILE|RSC": a design's built-in styles 1 to 7, its line style records with their
// definition, units and the dashes they draw with, and its definitions with their resources; or a
// line style resource file's definitions by position and its names with their values (2 for a
// file that gives nothing, 4 for a damaged one that gives what came before the damage).
int linestyles(const Args& args);

std::string utf8(const std::u16string& text);

// The model named or numbered so; the active model (or the default one) without a name; null
// when the design has none such.
OdDgModelPtr findModel(OdDgDatabase* db, const std::string& wanted);

// Reads the design named on the command line into a new database with these services (the
// file's folder the one root): 0, or 2 for a missing file and 3 for a load that threw (its code
// printed as "error=N", the reason on stderr).
int readDesign(const std::string& name, OdDgHostAppServices& services, OdDgDatabasePtr& db);
// "0x1A2" (hex, as the commands print handles) or "418" (decimal) into a handle other than 0; false
// for anything else.
bool parseHandle(const std::string& word, unsigned long long& handle);
// Tells why a design did not read (stderr, and "error=CODE" on stdout); the exit status, 2 for
// a file that is not there or not converted, else 3.
int tellReadError(const std::string& name, const std::string& path, const OdError& e);
// The exit status of a command that read a design: 4 when the load left something out or
// repaired damage (each told in a warning), else 0.
int readStatus(const OdDgDatabase* db);
// Runs `step` for the element of `id`; an error it throws is told in one warning naming the
// element's handle and the reason, and the caller goes on with the next element. False then.
bool forElement(const OdDgElementId& id, const char* what, const std::function<void()>& step);

// Loads the V8 design at `path` and hands it to `use`: 2 when it is no compound file (the reason
// on stderr; a V7 design said as such, with the commands that read one), 3 when the load throws
// (its code printed as "error=N"), else 0.
int withDesign(const std::string& path, const std::function<void(const OdDgFile* file)>& use);

// Whether the file at `path` reads as a V7 design (its repairs left unsaid: the commands that read
// it tell them).
bool isV7Design(const std::string& path);
// The kit's warnings as the tool prints them on stderr.
void printKitWarning(const OdString& text);

}  // namespace dgn::inspect
