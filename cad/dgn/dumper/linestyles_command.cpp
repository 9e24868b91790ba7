// dgn-inspect linestyles: the line styles a design or a line style resource file gives, each with
// the strokes it draws with. Lengths are printed in their shortest exact form, so that a reader
// gets back the very doubles the library holds.

#include <charconv>
#include <cstdio>
#include <string>

#include "commands.h"
#include "dgn/dgn.h"
#include "tables/line_style_rsc_map.h"

namespace dgn::inspect {
namespace {

// Prints line styles from either of two sources. A path ending in .rsc or .RSC goes to listRsc,
// which loads a resource library into a map and prints its definitions and names; another path is
// read as a design into a database, whose entries 1 to 7, line style table and definition table
// are printed in that order. Both routes write a definition through printDefinition and
// printResource, so the two listings can be compared line by line. The exit status says how well
// the source was read.
OdStaticRxObject<OdDgHostAppServices> gStyleServices;

std::string real(double v) {
    char text[40];
    // Without a precision argument to_chars picks the fewest digits that read back as the same
    // double, so 0.1 comes out as 0.1. No double needs 40 characters in that form, which is why
    // the error code is not looked at. It writes no terminating zero, so the string is built from
    // the start and end pointers.
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

std::string dashList(const std::vector<double>& dashes) {
    std::string out = "(";
    // The comma goes before each value but the first: 1 and -0.5 give (1,-0.5), and an empty list
    // gives ().
    for (std::size_t i = 0; i < dashes.size(); ++i) out += (i ? "," : "") + real(dashes[i]);
    return out + ")";
}

const char* kindName(int kind) {
    // Component, base and symbol kinds all go through this one table. A number outside 0 to 5
    // still yields a string, so the %s of the callers always has one to print.
    switch (kind) {
        case 0: return "none";
        case 1: return "l8PS";
        case 2: return "lsPS";
        case 3: return "lsLS";
        case 4: return "lsLP";
        case 5: return "lsLC";
        default: return "unknown";
    }
}

// A definition's resource, one line.
void printResource(const OdDgLineStyleResource* r) {
    // The class of the resource decides what is printed. A null pointer fails every cast and ends
    // in " none", as does a resource of a class not tested here. Each branch starts with a space
    // and prints no newline, because printDefinition has begun the line and ends it.
    if (const auto* code = dynamic_cast<const OdDgLineCodeResource*>(r)) {
        std::vector<double> strokes;
        // The sign tells dash from gap: a dash of 2 followed by a gap of 1 prints as (2,-1).
        for (const OdDgLineCodeStroke& s : code->strokes) strokes.push_back(s.isDash() ? s.length : -s.length);
        std::printf(" line_code strokes=%s", dashList(strokes).c_str());
    } else if (const auto* compound = dynamic_cast<const OdDgCompoundLineStyleResource*>(r)) {
        std::printf(" compound components=%u", compound->getComponentCount());
        for (const OdDgCompoundComponentEntry& c : compound->components)
            std::printf(" (%s %d offset=%s)", kindName(c.getComponentKind()), c.id, real(c.offset).c_str());
    } else if (const auto* point = dynamic_cast<const OdDgLinePointResource*>(r)) {
        std::printf(" line_point base=(%s %d) symbols=%u", kindName(point->getBaseKind()), point->baseId,
                    point->getSymbolCount());
        for (const OdDgLinePointSymbolEntry& s : point->symbols)
            std::printf(" (%s %d stroke=%u mode=%u)", kindName(s.getSymbolKind()), s.symbolId, s.strokeNumber,
                        s.getMode());
    } else if (const auto* symbol = dynamic_cast<const OdDgPointSymbolResource*>(r)) {
        std::printf(" point_symbol scale=%s data=%u", real(symbol->scale).c_str(),
                    static_cast<unsigned>(symbol->symbolData.size()));
    } else if (const auto* unknown = dynamic_cast<const OdDgLineStyleUnknownResource*>(r)) {
        std::printf(" unknown type=%u bytes=%u", unknown->type, unknown->byteCount());
    } else {
        std::printf(" none");
    }
}

void printDefinition(const std::string& where, const OdDgLineStyleDefTableRecord& def) {
    std::printf("definition %s name=\"%s\"", where.c_str(), def.getName().toUtf8().c_str());
    // The resource pointer returned here lives until the call ends, long enough for printResource
    // to use the plain pointer.
    printResource(def.getResource().get());
    std::printf("\n");
}

int listRsc(const std::string& path) {
    OdDgLineStyleDefRscMap map;
    const bool whole = map.loadRscFile(OdString::fromUtf8(path));
    // A failed load counts as unreadable only if it left neither definitions nor names. With
    // either one present the listing goes on and the function ends with 4.
    if (!whole && map.definitions.empty() && map.nameMap.empty()) return 2;
    for (std::size_t i = 0; i < map.definitions.size(); ++i)
        printDefinition("position=" + std::to_string(i), *map.definitions[i]);
    for (OdUInt32 i = 0; i < map.nameCount(); ++i) {
        // The index only yields the name; the value and the file path are then looked up by that
        // name.
        const OdString name = map.nameAt(i);
        std::printf("name \"%s\" value=%d", name.toUtf8().c_str(), map.valueOf(name));
        std::printf(" file=\"%s\"\n", map.filePathOf(name).toUtf8().c_str());
    }
    // A damaged file keeps what came before the damage, told in the warning.
    return whole ? 0 : 4;
}

void printStyle(const char* kind, const OdDgLineStyleTableRecord& style) {
    double length = 0;
    // getDashes also fills in length through the pointer; it is printed only when there are
    // dashes.
    const std::vector<double> dashes = style.getDashes(&length);
    std::printf("style %s entry=%u name=\"%s\"", kind, style.getEntryId(), style.getName().toUtf8().c_str());
    // A style that refers to an element shows that element's handle in hex. Without one, a table
    // style is marked by_name and a builtin style gets no definition field. The kind is wrapped in
    // a string so that its text is compared, not its address.
    if (style.getRefersToElement())
        std::printf(" definition=%llX", static_cast<unsigned long long>(style.getDefinitionHandle()));
    else if (std::string(kind) != "builtin")
        std::printf(" definition=by_name");
    std::printf(" units=%u", style.getUnitsMode());
    if (dashes.empty())
        std::printf(" continuous\n");
    else
        std::printf(" length=%s dashes=%s\n", real(length).c_str(), dashList(dashes).c_str());
}

}  // namespace

int linestyles(const Args& args) {
    if (args.size() != 1) return 1;
    const std::string& name = args[0];
    // The name must be longer than the suffix, so a file called just .rsc takes the design route,
    // as does a mixed-case ending such as .Rsc.
    const bool rsc =
        name.size() > 4 && (name.substr(name.size() - 4) == ".rsc" || name.substr(name.size() - 4) == ".RSC");
    if (rsc) return listRsc(name);
    OdDgDatabasePtr db;
    // Any status but 0 ends the command and is passed on unchanged.
    if (const int code = readDesign(name, gStyleServices, db)) return code;
    OdDgLineStyleTablePtr table = db->getLineStyleTable();
    if (!table) return readStatus(db.get());
    for (OdUInt32 n = 1; n <= 7; ++n) {
        const OdDgLineStyleTableRecordPtr style =
            OdDgLineStyleTableRecord::queryPtr(table->getAtEntryId(n).openElement(OdDg::kForRead).get());
        // An entry that does not open as a line style record is left out without a line.
        if (style) printStyle("builtin", *style);
    }
    for (OdDbStub* member : table->recordIds()) {
        const OdDgLineStyleTableRecordPtr style =
            OdDgLineStyleTableRecord::queryPtr(OdDgElementId(member).openElement(OdDg::kForRead).get());
        if (style) forElement(OdDgElementId(member), "listing", [&] { printStyle("table", *style); });
    }
    OdDgLineStyleDefTablePtr defs = db->getLineStyleDefTable();
    // A design without a definition table still ends with the status of the read.
    if (defs) {
        for (OdDbStub* member : defs->recordIds()) {
            const OdDgElementId id(member);
            const OdDgLineStyleDefTableRecordPtr def =
                OdDgLineStyleDefTableRecord::queryPtr(id.openElement(OdDg::kForRead).get());
            if (def)
                forElement(id, "listing", [&] { printDefinition("handle=" + id.getHandle().ascii().toUtf8(), *def); });
        }
    }
    return readStatus(db.get());
}

}  // namespace dgn::inspect
