// "classes": the DGN classes as the loaded module registered them (each with its parent and
// implementation), the element class registry's (type, subtype) pairs, and the classes that wait
// for a kit layer or belong to another module.

#include <cstdio>
#include <string>

#include "commands.h"
#include "dgn/dgn.h"

namespace dgn::inspect {

namespace {

// Compares the fixed table of class rows with what the loaded DGN module registered and prints the
// result as text lines. classes needs the module's registry and answers 3 without it. It goes
// through the rows once to count for the heading, again to print the registered classes, and a
// last time for those that wait or live elsewhere, with the registry's element pairs in between.
// The two small helpers only choose the wording for a row.
const char* implementationText(const ClassRow& row) {
    const std::string impl = row.implementation;
    if (impl == "none") return "-";
    if (impl == "itself") return "(itself)";
    return row.implementation;
}

// Two parent names have a wording of their own; every other parent gets the general one.
const char* waitingFor(const ClassRow& row) {
    const std::string parent = row.parent;
    if (parent == "OdFont") return "the kit's fonts layer";
    if (parent == "OdGsDevice") return "the kit's device layer";
    return "a kit layer";
}

}  // namespace

int classes(const Args& args) {
    if (!args.empty()) return 1;
    const ElementClassRegistry* registry = getElementClassRegistry();
    if (!registry) {
        std::fprintf(stderr, "dgn-inspect: the DGN module is not loaded\n");
        return 3;
    }
    std::size_t registered = 0, waiting = 0;
    // Counted ahead of the listing because the totals stand on the first line.
    for (std::size_t i = 0; i < classRowCount(); ++i) {
        const ClassRow& row = classRows()[i];
        if (!moduleRegisters(row)) {
            ++waiting;
            continue;
        }
        // A row the module should register but that has no descriptor is in neither count, and the
        // listing below leaves it out too.
        if (row.desc()) ++registered;
    }
    const auto pairs = registry->pairs();
    std::printf("# %zu classes, %zu element pairs, %zu not registered by this module\n", registered, pairs.size(),
                waiting);
    for (std::size_t i = 0; i < classRowCount(); ++i) {
        const ClassRow& row = classRows()[i];
        // The descriptor is asked for only when the row belongs to this module; the others are
        // skipped as null.
        const OdRxClass* cls = moduleRegisters(row) ? row.desc() : nullptr;
        if (!cls) continue;
        const OdRxClass* parent = cls->myParent();
        // A class without a parent prints a dash.
        std::printf("class %s parent=%s implementation=%s\n", row.name, parent ? parent->name().toUtf8().c_str() : "-",
                    implementationText(row));
    }
    for (const auto& [type, subtype] : pairs)
        std::printf("pair type=%u subtype=%u class=%s\n", type, subtype,
                    registry->findClass(type, subtype)->name().toUtf8().c_str());
    // Rows with any other home print nothing in this pass.
    for (std::size_t i = 0; i < classRowCount(); ++i) {
        const ClassRow& row = classRows()[i];
        if (row.home == ClassHome::WAIT)
            std::printf("waiting %s parent=%s (%s)\n", row.name, row.parent, waitingFor(row));
        else if (row.home == ClassHome::V7)
            std::printf("elsewhere %s parent=%s (the V7 reader's module)\n", row.name, row.parent);
    }
    return 0;
}

}  // namespace dgn::inspect
