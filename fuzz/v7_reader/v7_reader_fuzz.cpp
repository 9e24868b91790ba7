// The V7 read loop on outside bytes: every element through its reader into a records list, then
// every record's linkages written and parsed again, the list written back; then the design
// converted into a database.
// What must hold: no read leaves the bytes given, nothing is allocated beyond what the bytes can
// hold, and written linkages read back as the same number of linkages.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "dgn_module.h"
#include "v7/convert/converter.h"
#include "v7/out_stream.h"
#include "v7/read_loop.h"
#include "v7/writer.h"

namespace {

void visit(CIsffRecordsList& list, int is3d) {
    for (auto& record : list.records) {
        if (auto* disp = dynamic_cast<CDispHeader*>(record.get())) {
            OdInt32 id = 0;
            disp->getAssociationId(id);
            disp->getFillColor();
            OdMemoryStreamPtr mem = OdMemoryStream::createNew();
            CIsffOutStream out{OdStreamBufPtr(mem)};
            out.is3d = is3d != 0;
            try {
                writeLinkages(out, disp->attributes);
            } catch (const OdError&) {
                continue;  // a linkage too long for its count byte
            }
            std::vector<OdUInt8> bytes(std::size_t(mem->length()));
            mem->rewind();
            if (!bytes.empty()) mem->getBytes(bytes.data(), OdUInt32(bytes.size()));
            CAttribList back;
            parseLinkages(bytes.data(), bytes.size(), out.is3d, 1.0, back);
            // A database linkage goes out with its header bytes as stored; one whose count byte
            // declares more than its four words may then reach past the rewritten area.
            bool plain = true;
            for (const auto& link : disp->attributes)
                if (link->isDatabaseLinkage() && link->wordCount > 3) plain = false;
            if (plain && back.size() != disp->attributes.size()) std::abort();
        }
        if (auto* components = dynamic_cast<CIsffRecordsList*>(record->getComponents())) visit(*components, is3d);
    }
}

OdStaticRxObject<OdDgHostAppServices> gServices;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_dgn_module_start();
    cadkit::setWarningSink([](const OdString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CIsffRecordsList list;
    CIsffInStream stream(data, size);
    readRecords(stream, -1, list, -1);
    visit(list, stream.is3d);
    list.findByAssociationId(1);
    // The records written back as a rewrite writes them: a record the writer refuses is an
    // error, never a crash or a write past what the records hold.
    {
        OdMemoryStreamPtr mem = OdMemoryStream::createNew();
        CIsffOutStream out{OdStreamBufPtr(mem)};
        out.is3d = stream.is3d;
        try {
            writeRecords(out, &list);
            writeEndOfDesign(out);
        } catch (const OdError&) {
        }
    }
    // Then into a database, as a design that opens is: a failure is an error with a reason, and
    // what converts is finite.
    if (!list.getDesignSettings()) return 0;
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    try {
        Dgn7Converter converter(&list);
        converter.prepare(db.get());
        converter.convert(db.get());
    } catch (const OdError& e) {
        if (e.code() != eInvalidInput) std::abort();
        return 0;
    }
    const OdGePoint3d origin =
        OdDgModel::cast(db->getActiveModelId().openElement(OdDg::kForRead).get())->getOriginPoint();
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || !std::isfinite(origin.z)) std::abort();
    return 0;
}
