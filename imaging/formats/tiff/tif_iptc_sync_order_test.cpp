// An IPTC-NAA entry of LONG values (as some writers store IPTC) folded into the Photoshop
// resources: the resource gets the byte stream the entry holds in a block of either byte order,
// not the host's order of its values.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "io/fltr_scopes.h"
#include "io/io_context.h"
#include "runtime/byte_order.h"
#include "runtime/kr_err.h"
#include "tif_metadata.h"
#include "tiff_testing.h"

namespace {

using bytes = std::vector<uint8_t>;

TEST(TifIptcSyncOrder, LongIptcValuesGiveTheStreamOfTheBlocksByteOrder) {
    // The stream 1C 02 19 00 04 'a' 'b' 'c' 'd' 00 00 00 as three LONG values in host order.
    const bytes stream = {0x1C, 2, 25, 0, 4, 'a', 'b', 'c', 'd', 0, 0, 0};
    struct order_case {
        uint32_t order;
        bool big;
    };
    for (const order_case c : {order_case{IO_BYTE_ORDER_MM, true}, order_case{IO_BYTE_ORDER_II, false}}) {
        SCOPED_TRACE(c.order);
        KR_error_clear();
        fltr_tag_scope tag;
        uint32_t values[3];
        for (size_t k = 0; k < 3; ++k)
            values[k] = c.big ? load_be32(stream.data() + 4 * k) : load_le32(stream.data() + 4 * k);
        const bytes old_iptc = {0x1C, 2, 25, 0, 1, 'x'};
        const bytes block = tiff_testing::psir_record(1028, "", old_iptc);
        TIF_IFD* ifd = nullptr;
        ASSERT_EQ(TIF_writer_IFD_create(tag.tag, &ifd, 4), 0);
        TIF_IFD_entry_set(tag.tag, &ifd, 0, TIF_TAG_IPTC, TIF_LONG, 3, values, sizeof values);
        TIF_IFD_entry_set(tag.tag, &ifd, 0, 34377, TIF_BYTE, static_cast<uint32_t>(block.size()), block.data(),
                          static_cast<uint32_t>(block.size()));
        EXPECT_EQ(TIF_IPTC_to_PSIR_sync(tag.tag, ifd, c.order), 0);
        const TIF_ENTRY* resources = TIF_IFD_tag_find(ifd, 0, 34377);
        ASSERT_NE(resources, nullptr);
        const auto* p = reinterpret_cast<const uint8_t*>(resources->value);
        EXPECT_EQ(bytes(p, p + resources->count), tiff_testing::psir_record(1028, "", stream));
        EXPECT_EQ(KR_error_check(), 0);
    }
}

}  // namespace
