// dgn-inspect <command...> <file> [more] (or -h, --help): prints what the DGN library reads, for
// tests to compare with independent tools.

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "cadkit/path_policy.h"
#include "cadkit/rx_init.h"
#include "commands.h"
#include "dgn/dgn.h"

namespace {

// Picks a command by the leading words of the command line and runs it between a start and a stop
// of the kit. main compares the words with the rows of kCommands in order, and the first row that
// fits gets the remaining words. Before the run it initializes the kit, loads the DGN module, then
// the V7 module, and sets the warning sink; afterwards it undoes these steps in reverse order. The
// command's return value becomes the exit status, unless the command throws or a module fails to
// start or stop, which gives 3.
struct Command {
    const char* words;  // the command's words, space-separated
    // Printed after the words, both in the full list and alone when the command returns 1.
    const char* usage;
    // Receives only the words after the command's own, so args[0] is its first argument. The
    // return value is an exit status as listed in kStatus.
    int (*run)(const dgn::inspect::Args& args);
};

// One line per command.
const Command kCommands[] = {
    {"cfb list", "FILE: every storage and stream with its size", dgn::inspect::cfbList},
    {"cfb cat", "FILE PATH...: the bytes of streams named by their paths (a/b/c)", dgn::inspect::cfbCat},
    {"tree", "FILE: the V8 block and chunk tree as loaded", dgn::inspect::tree},
    {"records", "FILE [--rewrite]: every V8 element record with header, range, class, linkages, X-attributes",
     dgn::inspect::records},
    {"linkages", "FILE: per V8 element record, each linkage and X-attribute with its class and decoded fields",
     dgn::inspect::linkages},
    {"models", "FILE: every model with number, storage, name, description, type, units and sheet corners",
     dgn::inspect::models},
    {"classes", "(no arguments): every DGN class with its parent and implementation, the element pairs",
     dgn::inspect::classes},
    {"database", "--new: a new database's version, file name, page set-up, model ids, tables and collections",
     dgn::inspect::database},
    {"load",
     "FILE [--budget MIB]: the design read into a database: models and element counts, header, summary, partial",
     dgn::inspect::load},
    {"rewrite", "IN OUT: the design read into a database and saved again as a V8 design file at OUT",
     dgn::inspect::rewrite},
    {"cells", "FILE: every cell as a tree with name, origin, class map, payload kind; stores with their sizes",
     dgn::inspect::cells},
    {"symbols", "FILE: every detailing symbol with its class, properties, texts and design links; every section clip",
     dgn::inspect::symbols},
    {"references", "FILE: every reference attachment, what it resolves to, units, scales, clip, overrides",
     dgn::inspect::references},
    {"rasters",
     "FILE: every raster attachment, the file it resolved to, its placement, clips and masks; the raster frames; "
     "the raster headers (format, size, flags, decoded or refused) and the OLE frames (mode, size, item bytes)",
     dgn::inspect::rasters},
    {"dimensions",
     "FILE: every dimension with its kind, fixed part, points and texts, options and linkages; each segment's "
     "text as formatted",
     dgn::inspect::dimensions},
    {"dimstyles", "FILE: every dimension style with entry id, name, units, symbology, sizes and symbols",
     dgn::inspect::dimstyles},
    {"linestyles", "FILE|RSC: line styles with their strokes, definitions and resource names",
     dgn::inspect::linestyles},
    {"tags", "FILE: the tag sets with their definitions, then every tag with its set, name, type and value",
     dgn::inspect::tags},
    {"levels", "FILE: the colour table and every level with number, name, colour index and RGB, style, weight, flags",
     dgn::inspect::levels},
    {"materials", "FILE: material records with their maps, palettes, assignments by level and colour, environment",
     dgn::inspect::materials},
    {"tables", "FILE: level filters, environments, templates, link sets, colour books, named groups, ACS",
     dgn::inspect::tables},
    {"attributes",
     "FILE [MODEL]: per element of the model, the traits its attribute step sets (colour, weight, style, fill)",
     dgn::inspect::attributes},
    {"draw", "--log OUT.gilog|--svg OUT|--png OUT|--pdf OUT FILE [MODEL]: the model drawn as a device draws it",
     dgn::inspect::draw},
    {"views",
     "FILE: every view group with its views (camera with its clip or box, flags, rectangle) and level masks; saved "
     "views",
     dgn::inspect::views},
    {"v7", "records FILE: every V7 record with type, level, flags, range, key fields, linkages", dgn::inspect::v7},
    {"v7", "rewrite IN OUT: the V7 records of IN written back as a V7 design file at OUT", dgn::inspect::v7},
    {"fonts", "LIBRARY...|FILE [--svg|--png OUT]: resource fonts (or a design's font table) and their glyph codes",
     dgn::inspect::fonts},
    {"texts", "FILE [--big-font NAME=CODEPAGE]...: each text element with font, stored form, string, sizes, flags",
     dgn::inspect::texts},
    {"explode", "FILE HANDLE: the elements one element explodes into, with type, level, colour, placement, fill",
     dgn::inspect::explode},
    {"clone", "FILE HANDLE [--png OUT]: the element cloned into a new design, its translated references",
     dgn::inspect::cloneElement},
    {"export", "FILE OUT.svg|OUT.pdf|OUT.png [MODEL]: the model (by index) converted as the CAD service converts it",
     dgn::inspect::exportDesign},
};

// Status 3 is also what main returns when a command throws or when the DGN modules do not start or
// stop.
const char kStatus[] =
    "exit status: 0 read, 1 usage, 2 unreadable file (the reason on stderr), 3 a load that threw,\n"
    "  4 read with repairs of damage (one warning per kind of repair on stderr),\n"
    "  5 a rewrite that could not be saved (the failed step on stderr),\n"
    "  6 a rewrite not written: the design was read only in part (4 is a rewrite written after repairs)\n";

// The caller picks the stream: stdout when help was asked for, stderr when the command line
// matched nothing.
void writeUsage(std::FILE* out) {
    std::fprintf(out, "usage: dgn-inspect COMMAND ARGS\n");
    for (const Command& c : kCommands) std::fprintf(out, "  %s %s\n", c.words, c.usage);
    std::fputs(kStatus, out);
}

}  // namespace

// The kit's warnings (a repaired read, a refused file name) go to stderr as they come.
void dgn::inspect::printKitWarning(const OdString& text) {
    // Warnings stay off stdout, which carries the listing that tests compare.
    std::fprintf(stderr, "dgn-inspect: warning: %s\n", text.toUtf8().c_str());
}

int main(int argc, char** argv) {
    dgn::inspect::Args words(argv + 1, argv + argc);
    // Help is recognised only as the sole word, before the kit is started. After a command, -h is
    // passed on as an ordinary argument.
    if (words.size() == 1 && (words[0] == "-h" || words[0] == "--help")) {
        writeUsage(stdout);
        // Output is buffered, so a write error may show only at the flush; it turns the status
        // into 1.
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // The first matching row wins. Both v7 rows have the same word and function, so the first one
    // serves both forms and the second adds its line to the usage list.
    for (const Command& c : kCommands) {
        dgn::inspect::Args cw;
        // Splits the row's words at single spaces: "cfb list" gives cfb and list. After the last
        // word p stands on the terminating zero, which ends the loop.
        for (const char* p = c.words; *p;) {
            const char* space = std::strchr(p, ' ');
            cw.emplace_back(p, space ? space : p + std::strlen(p));
            p = space ? space + 1 : p + std::strlen(p);
        }
        // The length is tested first because std::equal reads as many words as the row has. A lone
        // cfb therefore matches no row and ends in the full usage.
        if (words.size() < cw.size() || !std::equal(cw.begin(), cw.end(), words.begin())) continue;
        cadkit::initialize();
        // The DGN module registers every DGN class; it loads before anything else registers.
        cadkit::registerStaticModules(dgn::kStaticModules);
        try {
            // The V7 module holds the DGN module, so the DGN module is loaded first.
            cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
            cadkit::dynamicLinker().loadModule(OdString(dgn::kV7ModuleName), false);
        } catch (const OdError& e) {
            // This exit comes before the sink is set and before any command runs, so only the kit
            // itself is closed.
            std::fprintf(stderr, "dgn-inspect: the DGN module did not start: %s\n", e.description().toUtf8().c_str());
            cadkit::uninitialize();
            return 3;
        }
        cadkit::setWarningSink(dgn::inspect::printKitWarning);
        // The handlers below only report the reason; the status they leave is this starting value.
        int rc = 3;
        // Commands catch what one element throws at that element; what still escapes ends the
        // command with its reason and status 3, never the process on an uncaught exception.
        try {
            // Drops the command's own words: for "cfb cat F a/b" two are skipped and the command
            // gets F and a/b.
            rc = c.run(dgn::inspect::Args(words.begin() + static_cast<long>(cw.size()), words.end()));
        } catch (const OdError& e) {
            // The reason goes to stderr for a person to read, while the bare error number goes to
            // stdout and so becomes part of the output a test sees.
            std::fprintf(stderr, "dgn-inspect: %s failed: %s\n", c.words, e.description().toUtf8().c_str());
            std::printf("error=%d\n", static_cast<int>(e.code()));
        } catch (const std::bad_alloc&) {
            // bad_alloc derives from std::exception, so its handler must stand before the general
            // one, or it would be reported as eInvalidInput.
            std::fprintf(stderr, "dgn-inspect: %s failed: out of memory\n", c.words);
            std::printf("error=%d\n", static_cast<int>(eOutOfMemory));
        } catch (const std::exception& e) {
            // Other standard exceptions carry no OdError code, so they all share eInvalidInput and
            // differ only in the text on stderr.
            std::fprintf(stderr, "dgn-inspect: %s failed: %s\n", c.words, e.what());
            std::printf("error=%d\n", static_cast<int>(eInvalidInput));
        }
        // The listing is pushed out before the modules are unloaded, so that trouble while
        // stopping does not hold it back.
        std::fflush(stdout);
        cadkit::setWarningSink(nullptr);
        try {
            cadkit::dynamicLinker().unloadModule(OdString(dgn::kV7ModuleName));  // it holds the DGN module
            cadkit::dynamicLinker().unloadModule(OdString(dgn::kModuleName));    // before the kit modules it holds
        } catch (const OdError& e) {
            std::fprintf(stderr, "dgn-inspect: the DGN module did not stop cleanly: %s\n",
                         e.description().toUtf8().c_str());
            // A failed stop replaces the command's own status, even a 0.
            cadkit::uninitialize();
            return 3;
        }
        cadkit::uninitialize();
        // Status 1 means that the command refused its arguments, so the usage of this one row is
        // shown rather than the whole list.
        if (rc == 1) std::fprintf(stderr, "usage: dgn-inspect %s %s\n", c.words, c.usage);
        return rc;
    }
    // Reached only when no row matched; the kit was not started, so there is nothing to close.
    writeUsage(stderr);
    return 1;
}
