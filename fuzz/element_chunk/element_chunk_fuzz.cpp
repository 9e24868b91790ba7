// Outside bytes as an inflated element chunk (its 16-byte prefix, then records) read into a
// model. What must hold: no crash, no read outside the bytes, nothing allocated beyond what they
// can describe; every record makes an element or is counted as dropped, the model holds the
// top-level ones and every element entered opens again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dgn/dgn.h"
#include "dgn_module.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_dgn_module_start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 24)) return 0;
    OdDgElementChunkPtr chunk = OdDgElementChunk::createObject(OdString(u"$1"));
    chunk->setBytes(0, data, static_cast<OdUInt32>(size));
    chunk->buildIndex();
    OdDgDatabasePtr db = OdDgDatabase::create();
    OdDgModelTablePtr table = db->getModelTable(OdDg::kForWrite);
    OdDgModelPtr model = OdDgModel::createObject();
    table->models()->addComponent(model);
    std::vector<OdDgElementId> ids;
    dgn::LoadGaps gaps;
    try {
        dgn::readChunkElements(*chunk, nullptr, db.get(), model.get(), &ids, gaps);
    } catch (const OdError& e) {
        if (e.code() != eOutOfMemory) std::abort();
        return 0;
    }
    const OdUInt64 records = chunk->numRecords();
    if (ids.size() + gaps.recordsDropped > records) std::abort();
    const auto* impl = model->modelImpl();
    if (impl->graphicElementCount() + impl->controlElementCount() != ids.size()) std::abort();
    for (const OdDgElementId& id : ids)
        if (!id.openElement(OdDg::kForRead)) std::abort();
    return 0;
}
