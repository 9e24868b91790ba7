// dgn-inspect tags: the tag definition sets of a design with their definitions, then every tag of
// every model with its set, its definition's name, its value type and its value.

#include <cstdio>
#include <string>

#include "cells/tags.h"
#include "commands.h"
#include "dgn/dgn.h"

namespace dgn::inspect {
namespace {

// Lives as long as the program, and so longer than the database in tags().
OdStaticRxObject<OdDgHostAppServices> gTagServices;

std::string utf8(const OdString& s) { return s.toUtf8(); }

}  // namespace

// Runs in two parts: the definition sets first, then the tags model by model. Each tag finds its
// set again through its own reference, so the second part does not depend on what the first one
// printed.
int tags(const Args& args) {
    if (args.size() != 1) return 1;
    OdDgDatabasePtr db;
    if (const int code = readDesign(args[0], gTagServices, db)) return code;
    OdDgTagDefinitionSetTablePtr sets = db->getTagDefinitionSetTable();
    for (OdDgElementIteratorPtr it = dgn::createElementIterator(&sets->memberIds()); !it->isDone(); it->advance()) {
        OdDgElementPtr e = it->currentId().openElement(OdDg::kForRead);
        const auto* set = e ? dynamic_cast<const CDGAttribDefSet*>(e->impl()) : nullptr;
        if (!set) continue;
        // String linkage 1 is read as the set's name, here and again for each tag below; the two
        // must stay alike for the names to match in the output.
        std::printf("set h=%llX name=\"%s\" definitions=%zu%s\n",
                    static_cast<unsigned long long>(OdUInt64(e->elementId().getHandle())),
                    utf8(set->getStringLinkage(1)).c_str(), set->definitions.size(),
                    set->rawKept ? " kept-as-read" : "");
        // The default is turned into text by the definition's own type, with the same function
        // that prints the values of tags.
        for (const dgn::tags::Definition& d : set->definitions)
            std::printf("  definition id=%u name=\"%s\" prompt=\"%s\" type=%u default=\"%s\"\n", d.id, d.name.c_str(),
                        d.prompt.c_str(), d.type, utf8(dgn::tags::valueText(d.type, d.value)).c_str());
    }
    OdDgModelTablePtr table = db->getModelTable();
    for (OdDgElementIteratorPtr it = table->createIterator(); !it->isDone(); it->advance()) {
        OdDgModelPtr model = OdDgModel::cast(it->currentId().openElement(OdDg::kForRead).get());
        std::printf("model number=%u name=\"%s\"\n", model->getModelNumber(), model->getName().toUtf8().c_str());
        for (OdDbStub* stub : model->modelImpl()->graphicIds) {
            OdDgElementPtr e = OdDgElementId(stub).openElement(OdDg::kForRead);
            const auto* tag = e ? dynamic_cast<const EAttribute*>(e->impl()) : nullptr;
            if (!tag) continue;
            std::printf("  tag h=%llX", static_cast<unsigned long long>(OdUInt64(e->elementId().getHandle())));
            // For a tag kept as read only the handle and the mark are printed; the line is ended
            // here because the fields below are not shown for it.
            if (tag->rawKept) {
                std::printf(" kept-as-read\n");
                continue;
            }
            // Both names stay empty if the set does not open or is not a definition set. If the
            // set is found but has no definition with the tag's id, the set name is shown and only
            // the definition name is empty.
            std::string setName, name;
            OdDgElementPtr s = tag->tagSet(e.get()).openElement(OdDg::kForRead);
            if (const auto* set = s ? dynamic_cast<const CDGAttribDefSet*>(s->impl()) : nullptr) {
                setName = utf8(set->getStringLinkage(1));
                if (const dgn::tags::Definition* d = set->definitionById(tag->definitionId)) name = d->name;
            }
            // The value is formatted by the type stored in the tag, not by that of its definition,
            // so it is printed even when no definition was found.
            std::printf(" set=\"%s\" name=\"%s\" type=%u value=\"%s\"\n", setName.c_str(), name.c_str(), tag->valueType,
                        utf8(dgn::tags::valueText(tag->valueType, tag->value)).c_str());
        }
    }
    return readStatus(db.get());
}

}  // namespace dgn::inspect
