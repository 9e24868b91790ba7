// The CCITT decoders on outside bytes. A 6-byte prefix picks the format (G3, G3 2-D, G4; or plain
// modified Huffman and IOCA or MO:DCA framed data, which only the codec reaches), the fill order and the page
// size; the rest is the compressed data, loaded through the raw fax filters' memory road with those controls.
// What must hold: a load that succeeds gives a page of the asked size with every row delivered.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ccitt.h"
#include "ccitt_testing.h"
#include "io/load_variants.h"
#include "model/dib_info.h"
#include "model/px_page.h"
#include "runtime/kr_err.h"
#include "runtime/lib_startup.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (iPX_library_startup() != 0) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6) return 0;
    const int kind = data[0] % 6;
    const int32_t fill = (data[1] & 1) ? 1 : 2;
    const int64_t width = 1 + ((data[2] | (data[3] << 8)) % 4096);
    const int64_t height = 1 + ((data[4] | (data[5] << 8)) % 512);
    const std::vector<uint8_t> bytes(data + 6, data + size);
    KR_error_clear();
    if (kind >= 3) {
        // Codec paths the filters do not take: modified Huffman without EOL codes, and IOCA and
        // MO:DCA framing (through the G4 and the IBM MMR decoders).
        const auto which = kind == 3   ? ccitt_testing::decoder::mh_1d
                           : kind == 4 ? ccitt_testing::decoder::g4
                                       : ccitt_testing::decoder::mmr;
        const uint32_t code = kind == 3 ? CCITT_MH : kind == 4 ? CCITT_IOCA : CCITT_IOCA_MODCA;
        const auto d = ccitt_testing::decode(which, bytes, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                                             code, fill, data[1] & 2 ? 1 : 0, 0, 1 + (data[1] >> 2));
        // IBM MMR leaves missing rows out (with its error); the others deliver every row.
        if (d.errors == 0 && d.rows_delivered != height) std::abort();
        for (uint8_t px : d.pixels.black)
            if (px > 1 && d.errors == 0) std::abort();
        return 0;
    }
    static const int32_t types[] = {3, 5, 12};
    HIORRA image = nullptr;
    const int32_t status =
        iPX_load_CCITT_mem(bytes.data(), static_cast<int64_t>(bytes.size()), width, height, types[kind], fill, &image);
    if (status == 0 && image) {
        const PXDIB* dib = page_dib(image);
        if (!dib || DIB_width_get(dib) != width || DIB_height_get(dib) != height) std::abort();
    }
    if (image) iPX_image_delete(image);
    KR_error_clear();
    return 0;
}
