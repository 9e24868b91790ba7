// First byte 0: the rest is a packed stream for KxmSsmUnpack (must never read or write outside
// its buffers). Otherwise the rest is an image that must come back unchanged through the packer
// and the unpacker.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imaging/engine/kxm.h"
#include "platform/kestrix/ssm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    if (mode == 0) {
        if (size < 28 || size > 0xFFFFFFFFu) return 0;
        uint32_t unpacked = 0;
        std::memcpy(&unpacked, data + 20, 4);
        if (unpacked > (16u << 20)) return 0;
        // An exact-size copy, so the sanitizer sees any read past the packed data.
        std::vector<uint8_t> packed(data, data + size);
        std::vector<uint8_t> out(static_cast<size_t>(unpacked) + 4);
        KxmSsmUnpack(packed.data(), static_cast<uint32_t>(packed.size()), out.data());
        return 0;
    }
    const std::vector<uint8_t> packed = platform::kestrix::ssm_pack({data, size});
    std::vector<uint8_t> out(size + 4);
    if (KxmSsmUnpack(packed.data(), static_cast<uint32_t>(packed.size()), out.data()) != 1 ||
        std::memcmp(out.data(), data, size) != 0) {
        std::abort();
    }
    return 0;
}
