// The Canon CIFF heap: a hand-made CRW file (make and model, sensor size, image information, a time
// stamp in a record, a sub-heap, raw data) through identification and through the heap parser's
// metadata report, checked against what exiftool shows for the same file; and the heap faults
// the parser refuses or skips.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <sstream>

#include "ciff_testing.h"
#include "dcraw_testing.h"
#include "io/io_testing.h"
#include "io/metad_items.h"
#include "io/metad_items_testing.h"

namespace {

using ciff_testing::bytes;
using ciff_testing::crw_file;
using ciff_testing::heap;
using ciff_testing::record;

// Builds CRW files in memory, runs them through the heap parser and camera identification, and
// checks what comes out. metad_read drives the parser with a collecting callback and returns the
// items, status, warnings and errors as one report; item and value_at then pick values from it.
// One test also compares the report with exiftool's output when that tool is installed, and
// another patches heaps by hand to reach the faults.
struct report {
    int32_t status = 0;
    std::vector<pxcore_testing::metad_record> items;
    std::vector<int64_t> warnings, errors;
};

report metad_read(const bytes& file) {
    // Clears the shared error records before and after the read, so codes of one file do not show
    // up in the report of the next. The codes must be collected before the second clear.
    KR_error_clear();
    report out;
    // The memory stream takes a writable pointer. copy and seen are declared before the context,
    // so both outlive it.
    bytes copy = file;
    pxcore_testing::metad_items seen(metad_value_size);
    IO_context_scope io;
    IO_mem_IO_set(io.get(), copy.data(), static_cast<int64_t>(copy.size()), static_cast<int64_t>(copy.size()));
    io->metad_item_get_cb = pxcore_testing::metad_items::get;
    io->metad_user = &seen;
    out.status = CIFF_metad_read(io.get());
    out.items = seen.reported;
    // Argument 1 selects warnings and 0 errors.
    out.warnings = io_test::codes(1);
    out.errors = io_test::codes(0);
    KR_error_clear();
    return out;
}

// Level 2 is an ordinary item, while 1 and 3 open and close a group, so the default skips group
// marks of the same name. The first match wins and null means none; the pointer is valid as long
// as the report is.
const pxcore_testing::metad_record* item(const report& r, const std::string& name, int32_t level = 2) {
    for (const auto& i : r.items) {
        if (i.name == name && i.level == level) return &i;
    }
    return nullptr;
}

// The i-th value of type T. An index past the end gives zero instead of reading outside the bytes,
// so a missing value shows up as a failed comparison.
template <typename T>
T value_at(const pxcore_testing::metad_record& r, size_t i) {
    T v{};
    if ((i + 1) * sizeof(T) <= r.value.size()) std::memcpy(&v, r.value.data() + i * sizeof(T), sizeof(T));
    return v;
}

// The camera of the tests: an EOS D30 heap as its files lay it out.
bytes d30_file(const bytes& thumbnail = {}) {
    // 64 bytes stand for the sensor data. The shared writer puts the properties sub-heap before
    // this record.
    std::vector<record> root = {record::in_heap(0x2005, bytes(64, 0x5A))};
    if (!thumbnail.empty()) root.push_back(record::in_heap(0x2008, thumbnail));
    return ciff_testing::d30_file(root);
}

class CiffHeap : public ::testing::Test {
protected:
    // The time stamp is turned into local time, so the zone is fixed to UTC; 86400 seconds then
    // give 1970:01:02 00:00:00 on any machine. exiftool, started from this process, inherits the
    // setting.
    void SetUp() override {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        KR_error_clear();
    }
};

TEST_F(CiffHeap, IdentificationTakesTheCameraFromItsHeap) {
    const dcraw_testing::identified r = dcraw_testing::identify_bytes(d30_file());
    const DCRaw_state& s = r.state;
    ASSERT_EQ(r.answer, 1);
    EXPECT_EQ(s.camera_code, 108);
    EXPECT_STREQ(s.make, "Canon");
    EXPECT_STREQ(s.model, "EOS D30");
    // The raw sizes are words 1 and 2 of the SensorInfo record that the writer makes.
    EXPECT_EQ(s.raw_width, 2224);
    EXPECT_EQ(s.raw_height, 1456);
    EXPECT_EQ(s.width, 2176);
    EXPECT_EQ(s.height, 1448);
    EXPECT_EQ(s.top_margin, 6);
    EXPECT_EQ(s.left_margin, 48);
    EXPECT_EQ(s.loader_code, 13);
    // The root heap's first byte in these files: mark 2, heap position 4, signature 8 and three
    // dwords make 26.
    EXPECT_EQ(s.data_offset, 26);
    EXPECT_STREQ(s.timestamp, "1970:01:02 00:00:00");
}

TEST_F(CiffHeap, ReportShowsWhatExiftoolShows) {
    const bytes file = d30_file();
    const report r = metad_read(file);
    ASSERT_EQ(r.status, 0);
    ASSERT_FALSE(r.items.empty());
    // The whole report is enclosed in the CIFF group: its first item opens the group at level 1
    // and its last closes it at level 3.
    EXPECT_EQ(r.items.front().name, "CIFF");
    EXPECT_EQ(r.items.front().level, 1);
    EXPECT_EQ(r.items.back().level, 3);
    const auto* make_model = item(r, "CanonRawMakeModel");
    const auto* sensor = item(r, "SensorInfo");
    const auto* stamp = item(r, "TimeStamp");
    ASSERT_TRUE(make_model && sensor && stamp);
    // Sixteen bytes in the heap, read as words.
    EXPECT_EQ(sensor->count, 8);
    // A LONG held in the record has 8 / 4 = 2 values; the second is the writer's zero.
    EXPECT_EQ(stamp->count, 2);
    // ImageInfo is split into one entry a value, tags 0 to 5.
    ASSERT_NE(item(r, "ImageInfo", 1), nullptr);
    EXPECT_EQ(item(r, "RawData"), nullptr) << "the raw data are never read";

    // Placed after the checks that need no other program, so those still run where exiftool is
    // missing.
    if (!pxcore_testing::tool_available("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    io_test::temp_dir dir;
    io_test::write_file(dir.file("d30.crw"), file);
    std::istringstream lines(
        pxcore_testing::output_of("exiftool -a -s -n -Make -Model -SensorWidth -SensorHeight "
                                  "-ImageWidth -ImageHeight -DateTimeOriginal " +
                                  pxcore_testing::shell_quote(dir.file("d30.crw"))));
    std::map<std::string, std::string> peer;
    std::string line;
    while (std::getline(lines, line)) {
        // Cuts at the first colon with spaces around it, so the colons inside a date stay in the
        // value. Names are padded to a column, hence the trim below.
        const size_t colon = line.find(" : ");
        if (colon == std::string::npos) continue;
        std::string name = line.substr(0, colon);
        name.erase(name.find_last_not_of(' ') + 1);
        peer[name] = line.substr(colon + 3);
    }
    const std::string text(make_model->value.begin(), make_model->value.end());
    // The record holds two strings, one after the other, each ended by a zero. The make is the
    // text before the first zero.
    EXPECT_EQ(peer["Make"], text.substr(0, text.find('\0')));
    EXPECT_EQ(peer["Model"], dcraw_testing::identify_bytes(file).state.full_name);
    EXPECT_EQ(peer["SensorWidth"], std::to_string(value_at<uint16_t>(*sensor, 1)));
    EXPECT_EQ(peer["SensorHeight"], std::to_string(value_at<uint16_t>(*sensor, 2)));
    EXPECT_EQ(peer["DateTimeOriginal"], "1970:01:02 00:00:00");
    EXPECT_EQ(value_at<uint32_t>(*stamp, 0), 86400u);
    // The split ImageInfo: entry 0 is the width, entry 1 the height.
    std::vector<uint32_t> info;
    // Walks from the group's opening item to its closing one and keeps the level 2 items between
    // them. Their order is that of the values in the split array.
    bool inside = false;
    for (const auto& i : r.items) {
        if (i.level == 1 && i.name == "ImageInfo")
            inside = true;
        else if (i.level == 3 && i.name == "ImageInfo")
            inside = false;
        else if (inside && i.level == 2)
            info.push_back(value_at<uint32_t>(i, 0));
    }
    // The writer puts six LONGs into the record: 2160, 1440, 0, 0, 12 and 24.
    ASSERT_EQ(info.size(), 6u);
    EXPECT_EQ(peer["ImageWidth"], std::to_string(info[0]));
    EXPECT_EQ(peer["ImageHeight"], std::to_string(info[1]));
}

TEST_F(CiffHeap, ByteOrderFollowsTheMark) {
    // Header, table and values are all big-endian here. Read in the other order, the root position
    // 26 would become 0x1A000000, far past the file's end, and the parse would fail before
    // reaching the record.
    bytes big = crw_file(heap({record::in_heap(0x1031, ciff_testing::words({0, 300, 200, 0}, true))}, true), true);
    const report r = metad_read(big);
    ASSERT_EQ(r.status, 0);
    const auto* sensor = item(r, "SensorInfo");
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(value_at<uint16_t>(*sensor, 1), 300);
}

// A heap's faults: the code the parse ends with, or the warning it goes on with.
TEST_F(CiffHeap, FaultsEndTheParseOrLeaveTheSubHeapEmpty) {
    // status is what CIFF_metad_read must return. warning is a code that must be among the
    // warnings, or 0 when none is looked for.
    struct fault {
        const char* what;
        bytes file;
        int32_t status;
        int64_t warning;
    };
    // 1001 and 1000 records stand on either side of the limit. The values are held in the records,
    // so the heaps need no data of their own.
    std::vector<record> many(1001, record::in_record(0x5804, ciff_testing::longs({1, 2})));
    std::vector<record> thousand(1000, record::in_record(0x5804, ciff_testing::longs({1, 2})));
    // Starts as a valid one-record heap, then has its record patched in place.
    bytes self = crw_file(heap({record::in_heap(0x1031, ciff_testing::words({0, 1, 2, 3}))}));
    // The root heap's only record names the whole root heap as its sub-heap.
    {
        const size_t root_start = 26;
        // Counted back from the end: four bytes of table offset, a ten-byte record and the
        // two-byte count. In this 50-byte file the table is at 34, the type word at 36, the size
        // at 38 and the offset at 42.
        const size_t table = self.size() - 4 - (2 + 10);
        self[table + 2] = 0x0A;
        self[table + 3] = 0x30;  // type 0x300A: a sub-heap
        // Size 24 with offset 0 is exactly the root heap's own span, which values_load refuses to
        // enter.
        const uint32_t whole = static_cast<uint32_t>(self.size() - root_start);
        std::memcpy(&self[table + 4], &whole, 4);
        std::memset(&self[table + 8], 0, 4);
    }
    bytes huge = crw_file(heap({record::in_heap(0x1031, ciff_testing::words({0, 1, 2, 3}))}));
    {
        const size_t table = huge.size() - 4 - (2 + 10);
        // Only the size field changes; the parser must refuse the value before allocating for it.
        const uint32_t size = 0xFFFFFFFFu;  // 4 GB of values in a file of a hundred bytes
        std::memcpy(&huge[table + 4], &size, 4);
    }
    // Too many records end the parse in the root heap but only warn in a sub-heap, while a failed
    // byte count ends it in both. Type 0x9031 has storage bits 2, so 2 + 2 = 4 bytes are counted
    // instead of 12; with 0x7800 it is 5. In the 30-byte file the heap is just its offset,
    // 0x7FFFFFFF, with no room for a table.
    const fault kFaults[] = {
        {"1000 records are read", crw_file(heap(thousand)), 0, 0},
        {"1001 records in the root heap", crw_file(heap(many)), KR_E_INVALID_TIFF_IFD, 0},
        {"1001 records in a sub-heap", crw_file(heap({record::sub_heap(0x300A, heap(many))})), 0,
         KR_E_INVALID_TIFF_IFD},
        {"a heap that holds itself", self, 0, KR_E_INVALID_TIFF_IFD},
        {"a value of 4 GB", huge, 0, KR_E_INVALID_TIFF_IFD},
        {"storage bits 10 fail the byte count", crw_file(heap({record::raw(0x9031, bytes(8, 0))})),
         KR_E_CANT_READ_HEADER, 0},
        {"format 0x3800 in the record reads one byte", crw_file(heap({record::in_record(0x7800, bytes(8, 1))})),
         KR_E_CANT_READ_HEADER, 0},
        {"a sub-heap whose table fails its byte count ends the parse",
         crw_file(heap({record::sub_heap(0x300A, heap({record::raw(0x9031, bytes(8, 0))}))})), KR_E_CANT_READ_HEADER,
         0},
        {"a table offset past the heap", bytes{'I', 'I', 26, 0, 0, 0, 'H', 'E', 'A', 'P', 'C', 'C',  'D',  'R',  0,
                                               0,   0,   0,  0, 0, 0, 0,   0,   0,   0,   0,   0xFF, 0xFF, 0xFF, 0x7F},
         KR_E_CANT_READ_HEADER, 0},
        {"a file shorter than its header", bytes{'I', 'I', 26, 0, 0, 0, 'H', 'E', 'A', 'P'}, KR_E_CANT_READ_HEADER, 0},
    };
    for (const fault& f : kFaults) {
        SCOPED_TRACE(f.what);
        const report r = metad_read(f.file);
        EXPECT_EQ(r.status, f.status);
        // A status of 0 alone would not show that the fault was noticed, so the warning is looked
        // for as well.
        if (f.warning) {
            EXPECT_NE(std::find(r.warnings.begin(), r.warnings.end(), f.warning), r.warnings.end());
        }
        // Identification walks the same heaps without failing on them.
        const dcraw_testing::identified id = dcraw_testing::identify_bytes(f.file);
        // None of these heaps holds a make and model record, unlike the D30 file, which is
        // answered with 1.
        EXPECT_EQ(id.answer, 0);
    }
}

TEST_F(CiffHeap, InHeapCountsDropTheRemainder) {
    // Ten bytes are a whole number of words but two and a half LONGs; the last two bytes are
    // dropped without an error or a lost record.
    const report r = metad_read(crw_file(heap({record::in_heap(0x1031, bytes(10, 1)),      // 5 words
                                               record::in_heap(0x1807, bytes(10, 1))})));  // 2 longs
    ASSERT_EQ(r.status, 0);
    // Asserted first, because item returns null for a missing record and the counts are read
    // through its result.
    ASSERT_TRUE(item(r, "SensorInfo") && item(r, "TargetDistanceSetting"));
    EXPECT_EQ(item(r, "SensorInfo")->count, 5);
    EXPECT_EQ(item(r, "TargetDistanceSetting")->count, 2);
}

}  // namespace
