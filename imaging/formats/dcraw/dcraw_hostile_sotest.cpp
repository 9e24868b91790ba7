// Hostile files through identification: directories that loop or nest without end, records that
// hold themselves, lengths that step back or claim 4 GB in a file of a hundred bytes, offsets past
// the end. Each runs in a child with 1 GiB of address space and a watchdog, and must end with an
// error or a warning (a file that names a known camera may still be taken). The reads of sensor
// data and previews whose files the TIFF reader decodes go through the finished library, which
// holds the TIFF family (dcraw_library_testing.h).
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <functional>

#include "ciff_testing.h"
#include "dcraw_child_testing.h"
#include "dcraw_files_testing.h"
#include "dcraw_library_testing.h"
#include "dcraw_lossless_testing.h"
#include "dcraw_testing.h"
#include "io/io_testing.h"
#include "runtime/child_testing.h"

namespace {

using bytes = std::vector<uint8_t>;
using ciff_testing::put16;
using ciff_testing::put32;

// A little-endian TIFF: header, then one directory at offset 8 with the given entries (tag, type,
// count, value field) and next-directory link.
bytes tiff(const std::vector<std::array<uint32_t, 4>>& entries, uint32_t next = 0, size_t pad = 0) {
    bytes b = {'I', 'I', 42, 0};
    put32(b, 8);
    dcraw_testing::ifd_put(b, entries, next);
    b.resize(b.size() + pad, 0);
    return b;
}

// Text values placed after the directory: their offsets.
void text_at(bytes& b, uint32_t at, const std::string& s) {
    if (b.size() < at + s.size() + 1) b.resize(at + s.size() + 1, 0);
    std::copy(s.begin(), s.end(), b.begin() + at);
}

// Leaf records nested `depth` deep, each holding the next.
bytes pkts_nest(int depth) {
    bytes inner;
    for (int i = 0; i < depth; ++i) {
        bytes r;
        put32(r, 0x504B5453);  // "PKTS" in the file's byte order
        put32(r, 0);
        bytes name(40, 0);
        const std::string n = "Nested";
        std::copy(n.begin(), n.end(), name.begin());
        r.insert(r.end(), name.begin(), name.end());
        put32(r, static_cast<uint32_t>(inner.size()));
        r.insert(r.end(), inner.begin(), inner.end());
        inner = r;
    }
    return inner;
}

struct hostile {
    const char* what;
    std::function<bytes()> make;
};

const hostile kHostile[] = {
    {"a first directory past the end",
     [] {
         bytes b = {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0x7F};
         b.resize(100, 0);
         return b;
     }},
    {"a directory of 65535 entries",
     [] {
         bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0, 0xFF, 0xFF};
         b.resize(100, 0);
         return b;
     }},
    {"a directory chain that loops",
     [] {
         return tiff({{256, 3, 1, 16}}, 8, 80);
     }},
    {"a make of 4 GB in 100 bytes",
     [] {
         return tiff({{271, 2, 0xFFFFFFFFu, 40}}, 0, 40);
     }},
    {"a maker note past the end",
     [] {
         bytes b = tiff({{271, 2, 6, 100}, {34665, 4, 1, 40}}, 0, 80);
         text_at(b, 100, "NIKON");
         // The EXIF directory at 40: one maker note far past the end.
         bytes exif;
         put16(exif, 1);
         put16(exif, 37500);
         put16(exif, 7);
         put32(exif, 0xFFFFFFF0u);
         put32(exif, 0x7FFFFF00u);
         put32(exif, 0);
         std::copy(exif.begin(), exif.end(), b.begin() + 40);
         return b;
     }},
    {"a Sony block of 4 GB",
     [] {
         bytes b = tiff({{271, 2, 5, 80}, {0x7200, 4, 1, 8}, {0x7201, 4, 1, 0xFFFFFFF0u}, {0x7221, 4, 1, 1}}, 0, 40);
         text_at(b, 80, "SONY");
         return b;
     }},
    {"a Sony block that holds its own directory again",
     [] {
         // The block is the file's first directory; deciphered it is noise, and whatever it names
         // the walk ends at its depth.
         bytes b = tiff({{271, 2, 5, 80}, {0x7200, 4, 1, 8}, {0x7201, 4, 1, 64}, {0x7221, 4, 1, 0}}, 0, 40);
         text_at(b, 80, "SONY");
         return b;
     }},
    {"a private DNG block that names its own directory",
     [] {
         bytes b = tiff({{271, 2, 5, 100}, {272, 2, 10, 110}, {50740, 1, 4, 8}}, 0, 40);
         text_at(b, 100, "SONY");
         text_at(b, 110, "DSLR-A100");
         return b;
     }},
    {"Leaf records nested 200 deep",
     [] {
         const bytes leaf = pkts_nest(200);
         bytes b = tiff({{34310, 7, static_cast<uint32_t>(leaf.size()), 64}}, 0, 64);
         b.resize(64);
         b.insert(b.end(), leaf.begin(), leaf.end());
         return b;
     }},
    {"MRW block lengths that step back",
     [] {
         bytes b = {0, 'M', 'R', 'M'};
         put32(b, 200, true);
         b.insert(b.end(), {0, 'P', 'R', 'D'});
         put32(b, 0xFFFFFFF0u, true);
         b.resize(100, 0);
         return b;
     }},
    {"MRW holding a TIFF that holds MRW",
     [] {
         // The TTW block's TIFF names a private DNG block at the MRW start again.
         bytes b = {0, 'M', 'R', 'M'};
         put32(b, 200, true);
         b.insert(b.end(), {0, 'T', 'T', 'W'});
         put32(b, 120, true);
         const bytes inner = tiff({{272, 2, 10, 100}, {50740, 1, 4, 0}}, 0, 20);
         b.insert(b.end(), inner.begin(), inner.end());
         text_at(b, 116, "DSLR-A100");
         b.resize(220, 0);
         return b;
     }},
    {"a CIFF heap that holds itself",
     [] {
         using namespace ciff_testing;
         bytes f = crw_file(heap({record::in_heap(0x1031, words({0, 1, 2, 3}))}));
         const size_t table = f.size() - 4 - 12;
         f[table + 2] = 0x0A;
         f[table + 3] = 0x30;
         const uint32_t whole = static_cast<uint32_t>(f.size() - 26);
         std::memcpy(&f[table + 4], &whole, 4);
         std::memset(&f[table + 8], 0, 4);
         return f;
     }},
    {"CIFF sub-heaps nested 50 deep",
     [] {
         using namespace ciff_testing;
         bytes h = heap({record::in_heap(0x1031, words({0, 1, 2, 3}))});
         for (int i = 0; i < 50; ++i) h = heap({record::sub_heap(0x300A, h)});
         return crw_file(h);
     }},
    {"a Fuji header whose directory lies past the end",
     [] {
         bytes b(120, 0);
         const std::string sig = "FUJIFILM";
         std::copy(sig.begin(), sig.end(), b.begin());
         b[92] = 0x7F;
         b[93] = 0xFF;
         b[84] = 0x7F;
         return b;
     }},
    {"an EXIF JPEG whose TIFF directory loops",
     [] {
         bytes b = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x40, 'E', 'x', 'i', 'f', 0, 0};
         const bytes t = tiff({{256, 3, 1, 16}}, 8, 80);
         b.insert(b.end(), t.begin(), t.end());
         b.resize(100, 0);
         return b;
     }},
};

using dcraw_testing::child_result;

// Runs step over the file in a child with 1 GiB of address space and a watchdog.
child_result in_child(const bytes& file, const std::function<int32_t(const bytes&)>& step) {
    return dcraw_testing::in_child([&] { return step(file); });
}

TEST(DcrawHostile, EndWithAnErrorOrWarningUnderTheLimit) {
    for (const hostile& h : kHostile) {
        SCOPED_TRACE(h.what);
        const child_result r =
            in_child(h.make(), [](const bytes& file) { return dcraw_testing::identify_bytes(file).answer; });
        ASSERT_TRUE(r.exited) << "the child died";
        EXPECT_GT(r.records, 0) << "an error or a warning says what was wrong";
        RecordProperty(h.what, std::to_string(r.seconds));
    }
}

// An Olympus E-1 file: 16-bit words of width x height at offset 512, of which the file holds
// `stored` bytes; extra entries after the camera's.
bytes olympus_e1(uint32_t width, uint32_t height, size_t stored, std::vector<std::array<uint32_t, 4>> extra = {}) {
    std::vector<std::array<uint32_t, 4>> entries = {
        {256, 4, 1, width}, {257, 4, 1, height}, {258, 3, 1, 12},  {259, 3, 1, 1}, {262, 3, 1, 32803},
        {271, 2, 8, 400},   {272, 2, 8, 420},    {273, 4, 1, 512}, {277, 3, 1, 1}, {279, 4, 1, width * height * 2}};
    entries.insert(entries.end(), extra.begin(), extra.end());
    std::sort(entries.begin(), entries.end());
    bytes b = tiff(entries, 0, 0);
    text_at(b, 400, "OLYMPUS");
    text_at(b, 420, "E-1");
    b.resize(512 + stored, 0x35);
    return b;
}

// A Pentax *ist DS file, whose sensor data the TIFF reader decodes: 16-bit samples of width x height
// by its tags (12-bit fields in fact) at offset 512, of which the file holds `stored` bytes.
bytes pentax_ist_ds(uint32_t width, uint32_t height, size_t stored) {
    bytes b = tiff({{256, 4, 1, width},
                    {257, 4, 1, height},
                    {258, 3, 1, 16},
                    {259, 3, 1, 1},
                    {262, 3, 1, 1},
                    {271, 2, 20, 400},
                    {272, 2, 15, 440},
                    {273, 4, 1, 512},
                    {277, 3, 1, 1},
                    {278, 4, 1, height},
                    {279, 4, 1, width * height * 2}},
                   0, 0);
    text_at(b, 400, "PENTAX Corporation ");
    text_at(b, 440, "PENTAX *ist DS");
    b.resize(512 + stored, 0x35);
    return b;
}

struct hostile_read {
    const char* what;
    std::function<bytes()> make;
    int64_t error;       // the error the read records
    int32_t camera = 1;  // the camera code the file names
};

const hostile_read kHostileReads[] = {
    {"a 65535 x 65535 raster claimed by a small file", [] { return olympus_e1(65534, 65534, 4096); },
     KR_E_CANT_READ_PIXEL_DATA},
    {"sensor data cut short", [] { return olympus_e1(64, 48, 64 * 30); }, KR_E_CANT_READ_PIXEL_DATA},
    {"a curve tag of a million entries and no sensor data",
     [] {
         return olympus_e1(64, 48, 0, {{291, 3, 1000000, 512}});
     },
     KR_E_CANT_READ_PIXEL_DATA},
    {"TIFF-based sensor data cut short", [] { return pentax_ist_ds(3040, 2024, 3040 * 100); },
     KR_E_CANT_READ_PIXEL_DATA, 451},
    {"a TIFF-based 65535 x 65535 raster claimed by a small file", [] { return pentax_ist_ds(65535, 65535, 4096); },
     KR_E_CANT_READ_PIXEL_DATA, 451},
    {"TIFF-based rows narrower than the camera's", [] { return pentax_ist_ds(64, 2024, 64 * 2024 * 2); },
     KR_E_INVALID_FILE_HEADER, 451},
};

// The finished library, opened before the first child so that each child has it already.
const pxcore_testing::pxcore_exports& library() {
    static const pxcore_testing::pxcore_exports px;
    return px;
}

TEST(DcrawHostile, ReadsFailUnderTheLimit) {
    for (const hostile_read& h : kHostileReads) {
        SCOPED_TRACE(h.what);
        const bytes file = h.make();
        const dcraw_testing::identified id = dcraw_testing::identify_bytes(file);
        ASSERT_EQ(id.state.camera_code, h.camera)
            << "the file names its camera: " << id.state.make << "/" << id.state.model;
        ASSERT_TRUE(library().ok());
        const child_result r = in_child(file, [&](const bytes& f) {
            const int64_t first = dcraw_testing::library_read_bytes(library(), f);
            return static_cast<int32_t>(first);
        });
        ASSERT_TRUE(r.exited) << "the child died";
        EXPECT_EQ(r.answer, h.error);
        EXPECT_LT(r.seconds, 10.0);
        RecordProperty(h.what, std::to_string(r.seconds));
    }
}

// Where a generated camera file names its sensor data: the StripOffsets value of its first
// directory or of that directory's first sub-directory, or the Fuji header's data offset.
enum class data_place { first_ifd, sub_ifd, fuji_header };

// The position of the 4-byte field, or 0 when the file has none there.
size_t data_offset_field(const bytes& f, data_place place) {
    if (place == data_place::fuji_header) return f.size() >= 104 ? 100 : 0;
    if (f.size() < 8) return 0;
    const bool little = f[0] == 'I';
    const auto get = [&](size_t at, int n) -> uint32_t {
        uint32_t v = 0;
        for (int k = 0; k < n && at + k < f.size(); ++k) v |= uint32_t{f[at + k]} << (8 * (little ? k : n - 1 - k));
        return v;
    };
    const auto entry_of = [&](uint32_t ifd, uint16_t tag) -> size_t {
        const uint32_t n = get(ifd, 2);
        for (uint32_t i = 0; i < n && ifd + 2 + 12 * (i + 1) <= f.size(); ++i)
            if (get(ifd + 2 + 12 * i, 2) == tag) return ifd + 2 + 12 * i;
        return 0;
    };
    uint32_t ifd = get(4, 4);
    if (place == data_place::sub_ifd) {
        const size_t sub = entry_of(ifd, 330);
        if (sub == 0) return 0;
        ifd = get(sub + 8, 4);
    }
    const size_t strips = entry_of(ifd, 273);
    return strips == 0 || get(strips + 4, 4) != 1 ? 0 : strips + 8;
}

// Camera files of the loader generator, one for each layout the loaders decode, whose sensor data
// the file names at offsets near 2^31 (2^31 - 7 and 2^31 - 1, where seven bytes on overflow 32
// bits; 2^32 - 1, of which identification keeps 31 bits) or just past its end: refused with -2051
// before any loader seeks, never read from wherever a seek would stop (the start of the file, for
// a position that wrapped below zero, or its last byte).
TEST(DcrawHostile, SensorDataOutsideTheFileAreRefused) {
    if (!dcraw_testing::generator_ready()) GTEST_SKIP() << "python3-tifffile is not installed";
    pxcore_testing::temp_dir dir("pxdcrawoffsets");
    ASSERT_TRUE(dcraw_testing::generated_into("make_loader_fixtures", dir.file("")));
    const struct {
        const char* file;
        data_place place;
        const char* layout;
    } files[] = {
        {"olympus_e1.orf", data_place::first_ifd, "16-bit words"},
        {"olympus_e500_packed.orf", data_place::first_ifd, "Olympus 12-bit groups"},
        {"olympus_c5050.orf", data_place::first_ifd, "Olympus C series fields"},
        {"olympus_e3_coded.orf", data_place::first_ifd, "Olympus adaptive code"},
        {"nikon_d70_packed.nef", data_place::sub_ifd, "Nikon 12-bit fields"},
        {"nikon_d70_coded.nef", data_place::sub_ifd, "Nikon Huffman code"},
        {"pentax_k10d.pef", data_place::first_ifd, "Pentax Huffman code"},
        {"kodak_slr_c.dcr", data_place::first_ifd, "Kodak bytes through a curve"},
        {"kodak_slr_c_coded.dcr", data_place::sub_ifd, "Kodak runs"},
        {"kodak_slr_c_ycc.dcr", data_place::sub_ifd, "Kodak YCC runs"},
        {"panasonic_l10.raw", data_place::first_ifd, "Panasonic blocks"},
        {"sony_a700.arw", data_place::sub_ifd, "Sony blocks"},
        {"fuji_s5000.raf", data_place::fuji_header, "Fuji diagonal"},
    };
    ASSERT_TRUE(library().ok());
    for (const auto& f : files) {
        const bytes file = io_test::read_file(dir.file(f.file));
        const size_t field = data_offset_field(file, f.place);
        ASSERT_NE(field, 0u) << f.file;
        const dcraw_testing::identified plain = dcraw_testing::identify_bytes(file);
        ASSERT_EQ(plain.answer, 1) << f.file;
        const auto size = static_cast<uint32_t>(file.size());
        for (const uint32_t offset : {0x7FFFFFF9u, 0x7FFFFFFFu, 0xFFFFFFFFu, size, size + 4096}) {
            SCOPED_TRACE(std::string(f.file) + " (" + f.layout + "), data at " + std::to_string(offset));
            bytes hostile = file;
            const bool big = f.place == data_place::fuji_header || file[0] == 'M';
            for (int k = 0; k < 4; ++k) hostile[field + k] = static_cast<uint8_t>(offset >> (8 * (big ? 3 - k : k)));
            const dcraw_testing::identified id = dcraw_testing::identify_bytes(hostile);
            ASSERT_EQ(id.state.camera_code, plain.state.camera_code) << "the camera is still named";
            // Nikon's tags are read as signed numbers, their magnitude taken: 2^32 - 1 names byte 1.
            const bool outside = id.state.data_offset < 0 || id.state.data_offset >= static_cast<int64_t>(size);
            const child_result r = in_child(hostile, [](const bytes& h) {
                return static_cast<int32_t>(dcraw_testing::library_read_bytes(library(), h));
            });
            ASSERT_TRUE(r.exited) << "the child died";
            if (outside) {
                EXPECT_EQ(r.answer, KR_E_CANT_READ_PIXEL_DATA);
            }
        }
    }
}

// A DCS760C file whose first directory claims an RGB YCC preview of width x height at offset 2560,
// of which the file holds `stored` bytes (the file ends there), with a small sensor image (32 x 24
// 16-bit words at 1024) in its sub-directory.
bytes dcs760c_preview(uint32_t width, uint32_t height, size_t stored, uint32_t compression = 65000) {
    bytes b = tiff({{256, 4, 1, width},
                    {257, 4, 1, height},
                    {258, 3, 1, 16},
                    {259, 3, 1, compression},
                    {262, 3, 1, 2},
                    {271, 2, 22, 400},
                    {272, 2, 8, 440},
                    {273, 4, 1, 2560},
                    {277, 3, 1, 3},
                    {330, 4, 1, 460}},
                   0, 0);
    text_at(b, 400, "EASTMAN KODAK COMPANY");
    text_at(b, 440, "DCS760C");
    b.resize(460, 0);
    dcraw_testing::ifd_put(b,
                           {{256, 4, 1, 32},
                            {257, 4, 1, 24},
                            {258, 3, 1, 16},
                            {259, 3, 1, 1},
                            {262, 3, 1, 32803},
                            {273, 4, 1, 1024},
                            {277, 3, 1, 1},
                            {279, 4, 1, 32 * 24 * 2}},
                           0);
    b.resize(2560, 0);
    b.resize(2560 + stored, 0x11);
    return b;
}

TEST(DcrawHostile, KodakPreviewsFailUnderTheLimit) {
    const hostile_read kPreviews[] = {
        {"a 65534 x 65534 preview claimed by a small file", [] { return dcs760c_preview(65534, 65534, 4096); },
         KR_E_CANT_READ_PIXEL_DATA, 166},
        // Rounded up to even, the preview is wider than any raster.
        {"a 65535 x 65535 preview", [] { return dcs760c_preview(65535, 65535, 4096); }, KR_E_INVALID_FILE_HEADER, 166},
        {"a preview cut short", [] { return dcs760c_preview(64, 48, 40); }, KR_E_CANT_READ_PIXEL_DATA, 166},
        // The TIFF reader's picture, collected for the output curve.
        {"an uncompressed 65534 x 65534 preview claimed by a small file",
         [] { return dcs760c_preview(65534, 65534, 4096, 1); }, KR_E_CANT_READ_PIXEL_DATA, 166},
        // The TIFF reader fills the rows a cut strip lacks (with its warning), as in any TIFF file.
        {"an uncompressed preview cut short", [] { return dcs760c_preview(64, 48, 40, 1); }, 0, 166},
    };
    for (const hostile_read& h : kPreviews) {
        SCOPED_TRACE(h.what);
        const bytes file = h.make();
        ASSERT_EQ(dcraw_testing::identify_bytes(file).state.camera_code, h.camera);
        ASSERT_TRUE(library().ok());
        const child_result r = in_child(file, [](const bytes& f) {
            return static_cast<int32_t>(dcraw_testing::library_thumbnail_bytes(library(), f));
        });
        ASSERT_TRUE(r.exited) << "the child died";
        EXPECT_EQ(r.answer, h.error);
        EXPECT_LT(r.seconds, 10.0);
        RecordProperty(h.what, std::to_string(r.seconds));
    }
}

// Camera files whose sensor data are a lossless JPEG stream (EOS 40D: 2622 x 3944 raw samples, a
// frame of two components 1972 wide; an sRAW frame sets its own size): frames and slice tables
// that do not fit the raw size, a Huffman table that overfills its code space, a huge sRAW frame,
// a stream cut short.
bytes eos_40d(const dcraw_testing::lossless_frame& f, const std::vector<uint16_t>& slices, size_t data_bytes) {
    return dcraw_testing::cr2_file("Canon EOS 40D", dcraw_testing::lossless_stream(f, bytes(data_bytes, 0x5A), false),
                                   slices);
}
dcraw_testing::lossless_frame frame_of(int32_t rows, int32_t columns, std::vector<uint8_t> sampling = {1, 1}) {
    dcraw_testing::lossless_frame f;
    f.rows = rows;
    f.columns = columns;
    f.sampling = std::move(sampling);
    return f;
}

const hostile_read kHostileLossless[] = {
    // sRAW frames (three components, Y sampled 2 x 1) are small enough for every table to be read.
    {"a slice table that does not add up to the raw width",
     [] {
         return eos_40d(frame_of(200, 320, {2, 1, 1}), {1, 320, 100}, 4096);
     },
     KR_E_INVALID_FILE_HEADER},
    {"a slice table of 65535 slices",
     [] {
         return eos_40d(frame_of(200, 320, {2, 1, 1}), {65535, 65535, 1}, 4096);
     },
     KR_E_INVALID_FILE_HEADER},
    {"a lossless frame narrower than the raw width", [] { return eos_40d(frame_of(100, 100), {}, 4096); },
     KR_E_INVALID_FILE_HEADER},
    {"a Huffman table that overfills its code space",
     [] {
         dcraw_testing::lossless_frame f = frame_of(2622, 1972);
         f.counts = {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
         f.symbols = {0, 1, 2};
         return eos_40d(f, {2, 1300, 1344}, 4096);
     },
     KR_E_INVALID_HUFFMAN_TABLE},
    {"an sRAW frame of 65535 x 65534 in a small file",
     [] {
         return eos_40d(frame_of(65535, 65534, {2, 1, 1}), {}, 4096);
     },
     KR_E_CANT_READ_PIXEL_DATA},
    {"sRAW data cut short",
     [] {
         return eos_40d(frame_of(200, 320, {2, 1, 1}), {1, 320, 320}, 100);
     },
     KR_E_CANT_READ_PIXEL_DATA},
};

TEST(DcrawHostile, LosslessReadsFailUnderTheLimit) {
    for (const hostile_read& h : kHostileLossless) {
        SCOPED_TRACE(h.what);
        const bytes file = h.make();
        ASSERT_EQ(dcraw_testing::identify_bytes(file).state.camera_code, 703) << "the file names the EOS 40D";
        ASSERT_TRUE(library().ok());
        // The lossless stream is decoded by the JFIF family, which the finished library holds.
        const child_result r = in_child(file, [&](const bytes& f) {
            return static_cast<int32_t>(dcraw_testing::library_read_bytes(library(), f));
        });
        ASSERT_TRUE(r.exited) << "the child died";
        EXPECT_EQ(r.answer, h.error);
        EXPECT_LT(r.seconds, 10.0);
        RecordProperty(h.what, std::to_string(r.seconds));
    }
}

}  // namespace
