// The compound-file reader on outside bytes: open, list every storage, read every stream.
// What must hold: no crash, no hang, and a listed stream reads exactly its size or fails
// with a code.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "file/ole2_storage.h"

namespace {

void walk(CfStorage* storage, int depth) {
    std::vector<CfEntryInfo> children;
    if (CfStorage::list(storage, &children) != cfOk) return;
    for (const CfEntryInfo& e : children) {
        if (e.kind == 0) {
            CfStorage* sub = nullptr;
            if (CfStorage::openStorage(storage, e.name, &sub) == cfOk) {
                walk(sub, depth + 1);
                CfStorage::close(sub);
            }
            continue;
        }
        CfStream* s = nullptr;
        if (CfStorage::openStream(storage, e.name, &s) != cfOk) continue;
        std::vector<uint8_t> buffer(4096);
        uint64_t total = 0;
        CfResult rc = cfOk;
        while (rc == cfOk) {
            uint32_t n = static_cast<uint32_t>(buffer.size());
            rc = CfStream::read(s, buffer.data(), &n);
            total += n;
        }
        // Two handles on one stream share its chain.
        CfStream* again = nullptr;
        if (CfStorage::openStream(storage, e.name, &again) == cfOk) CfStream::close(again);
        // Compared with the entry opened: a storage may hold two children of one name.
        CfEntryInfo opened;
        if (CfStream::info(s, &opened) != cfOk) std::abort();
        if (rc == cfEndOfStream && total != opened.size) std::abort();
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
