#pragma once
// The line style resource map: the definitions of every line style resource file the host lists,
// in reading order over all files, named from each file's name resource, with the references
// between the definitions of one file turned into positions in the definition list.
//
// The process has one map. It is made and filled once, inside std::call_once, by the first
// database the host services create, and only read afterwards, so any thread reads it without a
// lock. It is published before its files are read, so a database made while they are read (on
// the same thread) finds it and goes on instead of waiting on itself.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cadkit/host_services.h"
#include "line_styles.h"

namespace dgn {

// The 88-byte header of a resource file.
struct RscFileHeader {
    OdUInt8 block[64] = {};
    OdUInt32 words[3] = {};
    OdUInt32 directoryOffset = 0;
    OdUInt32 directoryCount = 0;
    OdUInt32 fileKind = 0;
};
// One directory entry: a resource type and its list.
struct RscTypeEntry {
    OdUInt32 word0 = 0;
    OdUInt32 typeCode = 0;
    OdUInt32 count = 0;
    OdUInt32 listOffset = 0;
    OdUInt32 word4 = 0, word5 = 0;
    std::vector<std::vector<OdUInt32>> entries;  // eight words each
};

void readRscFileHeader(RscFileHeader& header, OdDgFiler* filer);
// Seeks to the list and reads its entries; OdError 5 for a count the file cannot hold.
void readRscResourceEntries(RscTypeEntry& type, OdDgFiler* filer);

// A resource file is read whole into memory; larger ones are refused.
constexpr OdUInt64 kMaxLineStyleRscBytes = 64ull << 20;

}  // namespace dgn

class OdDgLineStyleDefRscMap {
public:
    // Each listed name found by the services' file search (font files, kind 1) is loaded; a name
    // not found is passed over.
    void loadRscFiles(const std::vector<OdString>& names, OdDbBaseHostAppServices* services);
    // A file that cannot be read or that is damaged is refused with a warning naming it and the
    // reason; what it defined before the damage stays. False when refused.
    bool loadRscFile(const OdString& path);
    // The same for bytes already in memory (named by `path` in warnings and in nameFiles).
    bool loadRscBytes(const OdString& path, const OdUInt8* bytes, OdUInt64 size);

    // Definitions are handed out uncounted: element counts are not atomic, and the map is read
    // from every thread. They live as long as the map.
    const OdDgLineStyleDefTableRecord* findDefinitionByName(const OdString& name) const;
    // The definition at a position; null for kind 0 or -1 or a position past the list.
    const OdDgLineStyleDefTableRecord* getDefinitionAt(OdInt64 position, int kind) const;
    OdUInt32 nameCount() const { return static_cast<OdUInt32>(nameMap.size()); }
    // The name at a position of the name map in key order; empty past the end.
    OdString nameAt(OdUInt32 position) const;
    // The value of a name (0 when unknown) and the file that first named it.
    OdInt32 valueOf(const OdString& name) const;
    OdString filePathOf(const OdString& name) const;
    // The position of a name's definition; -1 when the name has no definition here.
    OdInt64 positionOf(const OdString& name) const;

    std::vector<OdDgLineStyleDefTableRecordPtr> definitions;
    // A value the map keeps for the module (the line style table hands it out); nothing sets it
    // yet, so it reads 0.
    OdUInt32 resourceValue = 0;
    std::map<OdUInt32, OdUInt32> kindMaps[5];
    // The kind of each definition (1 to 5), by position, over all files.
    std::vector<int> definitionKinds;
    // The shape font of the point symbols' glyphs and what holds their cells while the map lives;
    // made once the files are read, by the symbol font builder when one is installed.
    OdRxObjectPtr symbolFont;
    OdRxObjectPtr symbolStore;
    std::map<std::string, OdInt32> nameMap;
    std::vector<std::pair<OdString, OdString>> nameFiles;

private:
    void readNames(OdDgFiler* filer, const std::vector<dgn::RscTypeEntry>& directory, const OdString& path,
                   OdUInt64 fileSize);
    void resolveReferences(std::size_t from);
    void addNameFile(const OdString& name, const OdString& path);
};

namespace dgn {

// Builds the glyphs and the shape font of a map's point symbols once its files are read; the
// builder keeps what it needs in the map. Installed by the DGN module: building takes cells, the
// element record reader and the V7 reader, which live above the tables.
typedef void (*RscSymbolFontBuilder)(OdDgLineStyleDefRscMap& map, OdDbBaseHostAppServices* services);
RscSymbolFontBuilder& rscSymbolFontBuilder();

// A cell of its own (in no database) holding the elements of V8 element records given without
// their first four bytes, or null; installed with the font builder, for drawing the point symbols
// of resource files.
typedef OdDgElementPtr (*SymbolCellMaker)(const OdBinaryData& records);
SymbolCellMaker& symbolCellMaker();

// Builds the process's map from the host's list once (later calls change nothing).
void initRscMap(const std::vector<OdString>& files, OdDbBaseHostAppServices* services);
// The process's map, or null before it is made.
const OdDgLineStyleDefRscMap* lineStyleRscMap();
bool hasLineStyleRscMap();

// Through the process's map; empty results without one.
const OdDgLineStyleDefTableRecord* rscFindDefinitionByName(const OdString& name);
const OdDgLineStyleDefTableRecord* rscGetDefinitionAt(OdInt64 position, int kind);
OdString rscNameAt(OdUInt32 position);
OdInt32 rscValueOf(const OdString& name);
OdString rscFilePathOf(const OdString& name);
OdUInt32 rscNameCount();

}  // namespace dgn
