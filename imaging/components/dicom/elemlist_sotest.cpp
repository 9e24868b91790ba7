// The "ElemList" interface through the finished library, as a caller meets it: a list built from
// the table's slots, measured, written to memory and read back, written to a file that dcmdump
// lists, and a failed file write that leaves the file it would have replaced as it was.
#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "dataset.h"
#include "encoding.h"
#include "runtime/file_testing.h"
#include "runtime/shared_library_testing.h"

namespace {

using med::ElemList;

// Declares a member named like the global function, with its pointer type taken from that
// function's own declaration, and fills it by looking the name up in the library. A declaration
// that changes its signature therefore changes the pointer type along with it.
#define PX_GET(lib, name) decltype(&::name) name = (lib).get<decltype(::name)>(#name)

struct list_api {
    // Must stay the first member: the pointers below are initialised from it, and members are
    // initialised in the order of declaration.
    pxcore_testing::shared_library lib;
    PX_GET(lib, PX_comm_comp_attach);
    PX_GET(lib, PX_comm_entry_request);
    PX_GET(lib, PX_error_clear);
    PX_GET(lib, PX_error_get);
    comm_direct_fn* slots = nullptr;
    template <class F>
    F* slot(int n) {
        // The cast checks nothing. The number and the function type given by the test must both
        // match the table, or the call goes through a wrong signature.
        return reinterpret_cast<F*>(slots[n]);
    }
    int64_t first_error() {
        int64_t code = 0;
        PX_error_get(0, nullptr, 0, nullptr, &code, nullptr, nullptr);
        return code;
    }
};

using init_fn = int32_t(ElemList**);
using insert_fn = int32_t(ElemList*, uint32_t, uint16_t, const void*, uint32_t);
using size_fn = int32_t(const ElemList*, const med::dcm_write_params*, uint64_t*);
using write_mem_fn = int32_t(void*, uint64_t*, const med::dcm_write_params*, const ElemList*);
using read_mem_fn = int32_t(const void*, uint64_t, const med::dcm_parse_params*, ElemList*);
using write_file_fn = int32_t(const char*, const med::dcm_write_params*, const ElemList*);
using destroy_fn = int32_t(ElemList*);
using find_first_fn = int32_t(ElemList*, int32_t, uint16_t, int32_t*);
using index_get_fn = int32_t(ElemList*, uint32_t*);
using move_index_fn = int32_t(ElemList*, uint32_t);
using info_fn = int32_t(ElemList*, uint32_t*, uint16_t*, uint32_t*, uint16_t*, int32_t*);
using string_fn = int32_t(ElemList*, char*, int32_t);

TEST(MedElemList, BuiltWrittenAndReadBackThroughTheTable) {
    list_api px;
    ASSERT_TRUE(px.lib.handle);
    ASSERT_EQ(px.PX_comm_comp_attach("MED"), 0);
    comm_direct_fn table = nullptr;
    ASSERT_EQ(px.PX_comm_entry_request("MED.ElemList", &table), 0);
    // The entry request hands back one function pointer that is really the address of the table,
    // so it is cast to an array before a slot is taken.
    px.slots = reinterpret_cast<comm_direct_fn*>(table);
    for (int n : {0, 2, 6, 7, 8, 11, 12, 13, 14, 16, 29, 33}) ASSERT_NE(px.slots[n], nullptr) << n;

    ElemList* list = nullptr;
    ASSERT_EQ(px.slot<init_fn>(0)(&list), 0);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(px.slot<insert_fn>(2)(list, 0x00100010, 15, "DOE^JANE", 8), 0);                    // PN
    // The UID has 25 characters and the length leaves the terminator out, so this value is odd and
    // has to be padded to 26 in the stream.
    ASSERT_EQ(px.slot<insert_fn>(2)(list, 0x00080016, 22, "1.2.840.10008.5.1.4.1.1.7", 25), 0);  // UI
    const uint16_t rows = 512;
    ASSERT_EQ(px.slot<insert_fn>(2)(list, 0x00280010, 24, &rows, 2), 0);  // US

    // Syntax 3 is explicit VR little endian. The same parameters serve the measuring, the memory
    // write and the file write, so the sizes can be compared.
    const med::dcm_write_params write{3, 0, 0, 1};
    uint64_t size = 0;
    ASSERT_EQ(px.slot<size_fn>(14)(list, &write, &size), 0);
    std::vector<uint8_t> buffer(size);
    uint64_t written = 0;
    ASSERT_EQ(px.slot<write_mem_fn>(13)(buffer.data(), &written, &write, list), 0);
    EXPECT_EQ(written, size);

    ElemList* back = nullptr;
    ASSERT_EQ(px.slot<init_fn>(0)(&back), 0);
    const med::dcm_parse_params read{3, 0, 0};
    ASSERT_EQ(px.slot<read_mem_fn>(11)(buffer.data(), buffer.size(), &read, back), 0);
    // Exactly the three inserted elements: group length elements, which these write parameters put
    // into the file further down, must not turn up as entries.
    ASSERT_EQ(back->count, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back->entries[i].tag, list->entries[i].tag);
        EXPECT_EQ(back->entries[i].vr, list->entries[i].vr);
        EXPECT_EQ(back->entries[i].length, list->entries[i].length);
    }
    int32_t found = 0;
    // Makes the first element of group 0010 the current one, which the string read below then
    // takes its value from.
    ASSERT_EQ(px.slot<find_first_fn>(33)(back, 0, 0x0010, &found), 0);
    EXPECT_EQ(found, 1);
    char text[64] = {};
    ASSERT_EQ(px.slot<string_fn>(29)(back, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "DOE^JANE");

    // An index past the end is refused and leaves the current index at the count.
    EXPECT_NE(px.slot<move_index_fn>(6)(back, 5), 0);
    EXPECT_EQ(px.first_error(), 22035);
    // The slots return the thread's error count, so an error left standing would make the next
    // call look failed.
    px.PX_error_clear();
    uint32_t index = 0;
    ASSERT_EQ(px.slot<index_get_fn>(7)(back, &index), 0);
    EXPECT_EQ(index, 3u);
    EXPECT_NE(px.slot<info_fn>(8)(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(px.first_error(), -3380);
    px.PX_error_clear();

    // To a file, listed by dcmdump as the same three elements with their values.
    pxcore_testing::temp_dir dir("dcmlist");
    const std::string path = dir.file("list.dcm");
    ASSERT_EQ(px.slot<write_file_fn>(12)(path.c_str(), &write, list), 0);
    // The options make dcmdump read a bare data set without file meta information, as explicit VR
    // little endian.
    const std::string dump =
        pxcore_testing::output_of("/usr/bin/dcmdump -q -f -te " + pxcore_testing::shell_quote(path) + " 2>&1");
    EXPECT_NE(dump.find("(0008,0016) UI =SecondaryCaptureImageStorage"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0010,0010) PN [DOE^JANE]"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(0028,0010) US 512"), std::string::npos) << dump;
    // The group length counts what follows it in group 0008: 8 bytes of header and the UID padded
    // to 26, together 34.
    EXPECT_NE(dump.find("(0008,0000) UL 34"), std::string::npos) << dump;

    // A write that cannot finish leaves the existing file as it was.
    const std::vector<uint8_t> before = pxcore_testing::read_file(path);
    // A directory under the temporary file's name keeps the writer from creating that file.
    ASSERT_EQ(mkdir((path + ".part").c_str(), 0700), 0);
    // The list now differs from the file, so a replaced file would not compare equal below.
    ASSERT_EQ(px.slot<insert_fn>(2)(list, 0x00100020, 10, "ID1", 3), 0);
    EXPECT_NE(px.slot<write_file_fn>(12)(path.c_str(), &write, list), 0);
    px.PX_error_clear();
    EXPECT_EQ(pxcore_testing::read_file(path), before);
    rmdir((path + ".part").c_str());

    EXPECT_EQ(px.slot<destroy_fn>(16)(back), 0);
    EXPECT_EQ(px.slot<destroy_fn>(16)(list), 0);
}

}  // namespace
