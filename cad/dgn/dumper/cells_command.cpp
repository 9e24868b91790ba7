// dgn-inspect cells: the cells and stores of a design as a tree, with what a user places by
// (names, origins), the classes each cell holds, its payload kind and the sizes of its stores;
// shared cell instances with the definition they find, then the definitions with their elements.

#include <cstdio>
#include <string>

#include "cells/cells.h"
#include "cells/shared_cells.h"
#include "cells/stores.h"
#include "commands.h"
#include "dgn/dgn.h"

namespace dgn::inspect {
namespace {

// Prints one indented tree per listed element: cells, shared cell definitions and instances, and
// stores. cells reads the design, then hands walk each id of a model's graphic list and then of
// its control list, and after the models each shared cell definition. walk picks the line to print
// by the class of the element's implementation object, then calls itself on the components of a
// complex element. Loading goes through the one services object below, and the exit code comes
// from how complete that load was.
OdStaticRxObject<OdDgHostAppServices> gCellServices;

// An unrecognised element is named by its class only when it is a component (depth above 0), so
// the tree shows the full content of a cell while loose top-level elements stay out of the list.
void walk(const OdDgElementId& id, int depth) {
    OdDgElementPtr element = id.openElement(OdDg::kForRead);
    // An id that opens to nothing ends its branch with no line printed.
    if (!element) return;
    const std::string indent(2 * depth + 2, ' ');
    OdDgElementImpl* impl = element->impl();
    if (auto* cell = dynamic_cast<ECell*>(impl)) {
        const OdGePoint3d& o = cell->origin;
        std::printf("%scell name=\"%s\" class=%s origin=%.12g,%.12g", indent.c_str(),
                    cell->getStringLinkage(1).toUtf8().c_str(), element->isA()->name().toUtf8().c_str(), o.x, o.y);
        // A 2D cell shows x and y only; z is added for a 3D one.
        if (cell->threeD()) std::printf(",%.12g", o.z);
        const OdInt32 kind = cell->getEmbeddedDataKind();
        std::printf(" class_map=0x%04x kind=%d embedded=%u\n", cell->classMap, kind, cell->getEmbeddedData().size());
    } else if (auto* def = dynamic_cast<ESharedCellDef*>(impl)) {
        const OdGePoint3d& o = def->origin;
        std::printf("%sshared cell definition h=%llX name=\"%s\" origin=%.12g,%.12g,%.12g\n", indent.c_str(),
                    static_cast<unsigned long long>(OdUInt64(element->elementId().getHandle())),
                    def->getStringLinkage(1).toUtf8().c_str(), o.x, o.y, o.z);
    } else if (auto* inst = dynamic_cast<ESharedCellInst*>(impl)) {
        const OdGePoint3d& o = inst->origin;
        const OdDgElementId found = inst->findDefinition(element.get());
        std::printf("%sshared cell instance name=\"%s\" definition=", indent.c_str(),
                    inst->getStringLinkage(1).toUtf8().c_str());
        if (found.isNull())
            std::printf("none");
        else
            std::printf("h=%llX", static_cast<unsigned long long>(OdUInt64(found.getHandle())));
        std::printf(" origin=%.12g,%.12g,%.12g flags=0x%04x class_map=0x%04x\n", o.x, o.y, o.z, inst->instanceFlags,
                    inst->computeClassMap(element.get()));
    } else if (auto* header = dynamic_cast<OdDgDgnStoreHeaderImpl*>(impl)) {
        std::printf("%sstore header size=%u carried=%u joined=%llu checksum=0x%08x\n", indent.c_str(), header->dataSize,
                    header->firstChunkSize, static_cast<unsigned long long>(header->getDataSize()), header->checksum);
    } else if (auto* store = dynamic_cast<EDgnStoreComponent*>(impl)) {
        std::printf("%sstore component chunk=%u size=%u", indent.c_str(), store->chunkIndex, store->data.size());
        // Only chunk 0 prints the whole size and checksum; later chunks show just their index and
        // own size.
        if (store->chunkIndex == 0) std::printf(" whole=%u checksum=0x%08x", store->dataSize, store->checksum);
        std::printf("\n");
    } else if (depth > 0) {
        std::printf("%s%s\n", indent.c_str(), element->isA()->name().toUtf8().c_str());
    } else {
        // Returning here also skips the components, so a cell inside some other kind of top-level
        // complex element is not listed.
        return;  // a top-level element that is neither a cell nor a store
    }
    auto* complex = dynamic_cast<CDGComplexGeneral*>(impl);
    // Elements at depth 64 are still printed but not opened further. The cap bounds the recursion,
    // which a component chain leading back to itself would otherwise keep going until the stack
    // ran out.
    if (!complex || depth >= 64) return;
    for (OdDgElementIteratorPtr it = complex->newComponentIterator(); !it->isDone(); it->advance())
        walk(it->currentId(), depth + 1);
}

}  // namespace

int cells(const Args& args) {
    if (args.size() != 1) return 1;
    OdDgDatabasePtr db;
    // readDesign has already reported the failure, so its code is passed on as it is.
    if (const int code = readDesign(args[0], gCellServices, db)) return code;
    OdDgModelTablePtr table = db->getModelTable();
    for (OdDgElementIteratorPtr it = table->createIterator(); !it->isDone(); it->advance()) {
        OdDgModelPtr model = OdDgModel::cast(it->currentId().openElement(OdDg::kForRead).get());
        std::printf("model number=%u name=\"%s\"\n", model->getModelNumber(), model->getName().toUtf8().c_str());
        for (const auto* list : {&model->modelImpl()->graphicIds, &model->modelImpl()->controlIds})
            for (OdDbStub* stub : *list) walk(OdDgElementId(stub), 0);
    }
    std::printf("shared cell definitions\n");
    for (const OdDgElementId& def : dgn::shcells::definitionIds(db.get())) walk(def, 0);
    // Asked for last, so a design that loaded only in part is still listed in full before the
    // command answers 4.
    return readStatus(db.get());
}

}  // namespace dgn::inspect
