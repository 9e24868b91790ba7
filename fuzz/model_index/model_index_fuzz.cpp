// Outside bytes as a model index stream (first byte even) or a model header stream (odd).
// What must hold: no crash, no read outside the bytes, nothing allocated beyond what they can
// describe; an index that reads writes out one that reads back to the same models and the same
// bytes; a header that reads writes out one that reads again and writes out the same bytes, and
// its model enters a database's model table under a handle of its own, whatever handle it names.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dgn/dgn.h"
#include "dgn_module.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_dgn_module_start();
    return 0;
}

namespace {

bool same(const OdBinaryData& a, const OdBinaryData& b) {
    return a.size() == b.size() && (a.isEmpty() || std::memcmp(a.getPtr(), b.getPtr(), a.size()) == 0);
}

void index(const uint8_t* data, size_t size) {
    dgn::CDGModelsList table;
    table.setClock([] { return 1.0; });
    table.loadModelIndex(data, size);
    for (const dgn::CDGModelPtr& m : table.pendingModels) table.addComponent(m);
    const OdBinaryData out = table.saveModelIndex();
    dgn::CDGModelsList again;
    again.setClock([] { return 1.0; });
    if (again.loadModelIndex(out.getPtr(), out.size()) != eOk) std::abort();
    if (again.pendingModels.size() != table.countModels()) std::abort();
    for (const dgn::CDGModelPtr& m : again.pendingModels) again.addComponent(m);
    if (!same(again.saveModelIndex(), out)) std::abort();
}

void header(const uint8_t* data, size_t size) {
    dgn::CDGModel model;
    model.setClock([] { return 2.0; });
    if (model.readModelFromChunk(data, size) != eOk) return;
    const OdBinaryData out = model.writeModel(model.dataFormatWord);
    dgn::CDGModel again;
    again.setClock([] { return 2.0; });
    if (again.readModelFromChunk(out.getPtr(), out.size()) != eOk) std::abort();
    if (!same(again.writeModel(again.dataFormatWord), out)) std::abort();

    OdDgDatabasePtr db = OdDgDatabase::create();
    OdDgModelTablePtr table = db->getModelTable(OdDg::kForWrite);
    OdDgModelPtr entered = OdDgModel::createObject();
    if (entered->modelImpl()->readModelFromChunk(data, size) != eOk) std::abort();
    table->models()->addComponent(entered);
    const OdDgElementId id = entered->elementId();
    if (id.isNull() || id == table->elementId() || table->countModels() != 1) std::abort();
    if (table->getAt(entered->getModelNumber()) != id) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    try {
        if (data[0] & 1)
            header(data + 1, size - 1);
        else
            index(data + 1, size - 1);
    } catch (const OdError&) {
    }
    return 0;
}
