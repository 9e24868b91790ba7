// The EPS rows of the format load test (imaging/formats/loadtest): damaged and hostile DOS EPS
// headers. Good files come from epstool, in the family's own tests.
#include <cstdint>
#include <vector>

#include "load_rows.h"
#include "platform/common/byte_order.h"

namespace {

using namespace load_test;

// A DOS EPS file: the binary header, a little PostScript, and `preview` bytes at the TIFF or
// metafile offset.
bytes dos_eps(uint32_t wmf_offset, uint32_t wmf_length, uint32_t tiff_offset, uint32_t tiff_length) {
    bytes f = {0xC5, 0xD0, 0xD3, 0xC6};
    for (uint32_t v : {32u, 16u, wmf_offset, wmf_length, tiff_offset, tiff_length}) append_le32(f, v);
    append_le32(f, 0xFFFF);
    const char ps[] = "%!PS-Adobe-3.0\n";
    f.insert(f.end(), ps, ps + 16);
    f.resize(f.size() + 64, 0);
    return f;
}

const damaged_row kDamaged[] = {
    {"eps-tiff-past-end.eps", nullptr,
     [](bytes& f) {
         f = dos_eps(0, 0, 48, 0x7FFFFFF0);
         return true;
     },
     -2061, 0, "", ""},
    {"eps-tiff-offset-past-end.eps", nullptr,
     [](bytes& f) {
         f = dos_eps(0, 0, 0xFFFFFF00, 10);
         return true;
     },
     -2061, 0, "", ""},
    {"eps-wmf-past-end.eps", nullptr,
     [](bytes& f) {
         f = dos_eps(0x10000, 64, 0, 0);
         return true;
     },
     -2061, 0, "", ""},
    {"eps-no-preview.eps", nullptr,
     [](bytes& f) {
         f = dos_eps(0, 0, 0, 0);
         return true;
     },
     -2392, 0, "", ""},
};

const rows_registration kRegistration{{"eps", nullptr, table_rows<kDamaged>}};

}  // namespace
