// The QuickTime and AFX readers in process, where the page comes from nowhere: a movie opened as
// format 76 without a frame is refused, and the AFX header's fields come as tags 3000 to 3013.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "io/io_context.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "platform/common/byte_order.h"
#include "qtafx_pvt.h"
#include "runtime/kr_err.h"

namespace {

using bytes = std::vector<uint8_t>;

// Builds small movies and AFX files in memory, attaches them to an IO context and calls the
// readers' functions directly, then checks results, recorded error codes and stream position. The
// error records are shared by all the tests, so each one that reads them clears them first and
// takes the first record of level 0 as the failure. Tags reach the AFX test through a callback on
// the context, which gathers them in a map.
int64_t first_error() {
    for (int32_t i = 0; i < KR_err_count_get(); ++i) {
        int64_t code = 0;
        int32_t level = 0;
        KR_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &level, nullptr, nullptr, nullptr, 0);
        if (level == 0) return code;
    }
    return 0;
}

// The big-endian size counts the 8 header bytes too, so an atom with empty data has size 8, the
// smallest that lets the walk move on.
bytes atom(const char* type, const bytes& data) {
    bytes out;
    append_be32(out, static_cast<uint32_t>(data.size() + 8));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

TEST(QuickTime, AMovieWithoutAFrameIsRefused) {
    bytes file = atom("moov", bytes(16, 0));
    // The data holds FF D8 and FF D9 but never FF D8 FF, so both atoms are of known types and
    // detection still answers 0 for want of a frame.
    const bytes data = atom("mdat", {0xFF, 0xD8, 0x00, 0xFF, 0xD9, 0x00});
    file.insert(file.end(), data.begin(), data.end());
    for (const bool header : {true, false}) {
        // Each pass must start with no records, or the second would find the first one's -2061 and
        // pass without failing itself.
        KR_error_clear();
        IO_context_scope io;
        IO_mem_IO_set(io.get(), file.data(), static_cast<int64_t>(file.size()), static_cast<int64_t>(file.size()));
        EXPECT_EQ(QT_detect(io.get(), file.data(), static_cast<int32_t>(file.size())), 0);
        PXDIB* info = nullptr;
        int32_t compression = 0;
        const int32_t r = header ? QT_header_read(io.get(), &info, &compression, nullptr, 1, nullptr)
                                 : QT_read(io.get(), nullptr, 1, 1, nullptr);
        EXPECT_NE(r, 0);
        EXPECT_EQ(first_error(), -2061);
        EXPECT_EQ(info, nullptr);
        EXPECT_EQ(IO_tell(io.get()), 0) << "the stream goes back where the call found it";
    }
    KR_error_clear();
}

TEST(QuickTime, TheFramePositionIsTheFirstFullStart) {
    struct search_case {
        const char* what;
        bytes data;
        int64_t at;  // in the data; -1 none
    };
    // The start lies at index 65536 of the data, while the search reads indexes 0 to 65535, so not
    // even its first byte is seen.
    bytes beyond(QT_SEARCH_BYTES, 0);
    beyond.insert(beyond.end(), {0xFF, 0xD8, 0xFF});
    const search_case cases[] = {
        {"FF D8 00 then FF D8 FF", {0xFF, 0xD8, 0x00, 0x01, 0xFF, 0xD8, 0xFF, 0xE0}, 4},
        {"FF FF D8 FF", {0xFF, 0xFF, 0xD8, 0xFF}, 1},
        {"only beyond 64 KiB", beyond, -1},
    };
    for (const search_case& c : cases) {
        SCOPED_TRACE(c.what);
        // An 8-byte atom in front makes the search step over one atom; with the 8-byte header of
        // the next, the data begins at 16. A start at index 4 is therefore expected at 20.
        bytes file = atom("wide", {});
        const bytes data = atom("mdat", c.data);
        file.insert(file.end(), data.begin(), data.end());
        IO_context_scope io;
        IO_mem_IO_set(io.get(), file.data(), static_cast<int64_t>(file.size()), static_cast<int64_t>(file.size()));
        EXPECT_EQ(QT_frame_search(io.get()), c.at < 0 ? 0 : 16 + c.at);
    }
}

struct tag_seen {
    int32_t type;
    bytes value;
};

// Copies the value's bytes, so the checks do not depend on the pointer after the call. A tag sent
// twice would replace its entry, so the map's size counts distinct tags.
int32_t collect(void* user, uint32_t tag, int32_t type, const void* value, int32_t size) {
    auto* seen = static_cast<std::map<uint32_t, tag_seen>*>(user);
    const auto* p = static_cast<const uint8_t*>(value);
    (*seen)[tag] = tag_seen{type, bytes(p, p + size)};
    return 0;
}

TEST(Afx, TheHeaderFieldsComeAsTags) {
    // A stored 0x01 undoes to 0, so fields not set below come out as zeros.
    bytes file(AFX_HEADER_SIZE, 0x01);
    file[0] = 0x00;
    std::memcpy(&file[1], "AFX", 3);
    file[20] = 0x01;  // stored 01 00: 00 01 once undone, 1 big-endian
    file[21] = 0x00;
    file[12] = 0x00;  // a dword stored 00 01 01 01: 01 00 00 00 once undone
    file.insert(file.end(), {0x00, 0x00});
    KR_error_clear();
    IO_context_scope io;
    IO_mem_IO_set(io.get(), file.data(), static_cast<int64_t>(file.size()), static_cast<int64_t>(file.size()));
    std::map<uint32_t, tag_seen> seen;
    // The callback has to be in place before the header is read, since the tags are sent during
    // that call.
    io->load_tag_cb = collect;
    io->load_tag_user = &seen;
    EXPECT_EQ(AFX_detect(io.get(), file.data(), static_cast<int32_t>(file.size())), 1);
    PXDIB* info = nullptr;
    int32_t compression = 0;
    // The status is left unchecked: the two bytes after the header are no JPEG data, and only the
    // tags matter here.
    AFX_header_read(io.get(), &info, &compression, nullptr, 1, nullptr);
    DIB_info_delete(info);
    ASSERT_EQ(seen.size(), 14u);
    EXPECT_EQ(seen[3007].value, (bytes{1, 0})) << "word 1 in the host's order";
    uint16_t word = 0;
    std::memcpy(&word, seen[3007].value.data(), 2);
    EXPECT_EQ(word, 1);
    uint32_t dword = 0;
    std::memcpy(&dword, seen[3005].value.data(), 4);
    EXPECT_EQ(dword, 0x01000000u);
    EXPECT_EQ(seen[3000].value, (bytes{0x01, 'A' ^ 1, 'F' ^ 1, 'X' ^ 1, 0, 0, 0, 0}));
    EXPECT_EQ(seen[3010].value.size(), 256u);
    EXPECT_EQ(seen[3013].value.size(), 730u);
    EXPECT_EQ(seen[3001].value.size(), 1u);
    KR_error_clear();
}

TEST(Afx, AShortHeaderIsRefused) {
    // One byte short of the 1020 that the fields cover (the last starts at 290 and takes 730).
    bytes file(1019, 0x01);
    std::memcpy(&file[1], "AFX", 3);
    KR_error_clear();
    IO_context_scope io;
    IO_mem_IO_set(io.get(), file.data(), static_cast<int64_t>(file.size()), static_cast<int64_t>(file.size()));
    EXPECT_NE(AFX_read(io.get(), nullptr, 1, 1, nullptr), 0);
    EXPECT_EQ(first_error(), -2052);
    EXPECT_EQ(IO_tell(io.get()), 0);
    KR_error_clear();
}

}  // namespace
