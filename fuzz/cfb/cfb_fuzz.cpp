// The compound-file reader on outside bytes: open, list every storage, read every stream.
// What must hold: no crash, no hang, and a listed stream reads exactly its listed size or fails
// with a code.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dgn/dgn.h"

namespace {

void walk(CfStorage* storage, int depth) {
    std::vector<CfEntryInfo> children;
    if (CfStorage::list(storage, &children) != cfOk) return;
    for (const CfEntryInfo& e : children) {
        if (e.kind == 0) {
            CfStorage* sub = nullptr;
            if (CfStorage::openStorageAt(storage, e.entry, &sub) == cfOk) {
                walk(sub, depth + 1);
                CfStorage::close(sub);
            }
            continue;
        }
        CfStream* s = nullptr;
        if (CfStorage::openStreamAt(storage, e.entry, &s) != cfOk) continue;
        std::vector<uint8_t> buffer(4096);
        uint64_t total = 0;
        CfResult rc = cfOk;
        while (rc == cfOk) {
            uint32_t n = static_cast<uint32_t>(buffer.size());
            rc = CfStream::read(s, buffer.data(), &n);
            total += n;
        }
        // Two handles on one stream share its chain; the name finds a stream or storage too.
        CfStream* again = nullptr;
        if (CfStorage::openStream(storage, e.name, &again) == cfOk) CfStream::close(again);
        if (CfStorage::openStreamAt(storage, e.entry, &again) == cfOk) CfStream::close(again);
        if (rc == cfEndOfStream && total != e.size) std::abort();
        CfStream::close(s);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    auto stream = OdFlatMemStream::createNew(copy.data(), copy.size());
    OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::openOnStream(stream);
    if (!root) return 0;
    walk(static_cast<OdDgOle2StoragePortableImpl*>(root.get())->handle(), 0);
    return 0;
}
