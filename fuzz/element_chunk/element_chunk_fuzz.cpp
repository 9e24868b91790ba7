// Outside bytes as an inflated element chunk (its 16-byte prefix, then records) read into a
// model. What must hold: no crash, no read outside the bytes, nothing allocated beyond what they
// can describe; every record makes an element or is counted as dropped (records past the index
// too), the model holds the top-level ones, every element entered opens again, and the model
// draws without an exception leaving its drawing.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "dgn/dgn.h"
#include "dgn_module.h"
#include "draw/context.h"
#include "platform/common/byte_order.h"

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
    if (ids.size() > records) std::abort();
    // Bytes past the last indexed record are records lost, and counted.
    OdUInt64 indexedEnd = 16;
    if (records) {
        const OdUInt32 last = chunk->recordOffsets()[records - 1];
        indexedEnd = last + 4 + 2 * static_cast<OdUInt64>(load_le32(chunk->data() + last + 8));
    }
    if (indexedEnd < chunk->size() && gaps.recordsDropped == 0) std::abort();
    const auto* impl = model->modelImpl();
    if (impl->graphicElementCount() + impl->controlElementCount() != ids.size()) std::abort();
    for (const OdDgElementId& id : ids)
        if (!id.openElement(OdDg::kForRead)) std::abort();
    // Each element's failure is reported at that element; nothing leaves the model's drawing.
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db.get());
    cadkit::record::GiRecorder recorder(&context, cadkit::record::RecorderOptions());
    const dgn::ElementDrawFailureSink previous =
        dgn::setElementDrawFailureSink([](const OdDgElementId&, const OdDgElement*, const OdError&) {});
    try {
        recorder.draw(model.get());
    } catch (...) {
        std::abort();
    }
    dgn::setElementDrawFailureSink(previous);
    context.setDatabase(nullptr);
    return 0;
}
