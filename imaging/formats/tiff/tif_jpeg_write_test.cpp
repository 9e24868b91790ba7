// The JPEG strip encoder on the save road's converted rows: strips written as Compression 7 (and a
// whole page as old-style Compression 6 tagged from the positions record) read back in libtiff
// with the source's pixels within the encoder's loss; the settings it refuses leave the stream
// where it was.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/fltrm_manager.h"
#include "io/format_converter.h"
#include "io/format_ids.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "io/save_callbacks.h"
#include "model/dib_info.h"
#include "model/px_colorspace.h"
#include "runtime/file_testing.h"
#include "runtime/kr_err.h"
#include "runtime/kr_memm.h"
#include "tif_jpeg.h"
#include "tif_jpeg_files_testing.h"
#include "io/image_testing.h"

using pxcore_testing::output_of;
using pxcore_testing::run;
using pxcore_testing::temp_dir;
using pxcore_testing::tool_available;

namespace {

using bytes = std::vector<uint8_t>;

using pxcore_testing::image_holder;

// Offers the converter a single candidate, 8-bit RGB. write() passes this as the layout callback
// and then tags three samples of 8 bits, so the layout here and the tags there must change
// together.
int32_t rgb_layout(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    const FC_layout layouts[] = {{PX_COLORSPACE_RGB, 8}};
    return FC_layouts_choose(source, layouts, 1, out);
}
// The grey counterpart: write() relies on it when it tags one sample and photometric 1.
int32_t grey_layout(const PXDIB* source, void*, int32_t, PXRasterFormatConverter** out) {
    const FC_layout layouts[] = {{PX_COLORSPACE_GY, 8}};
    return FC_layouts_choose(source, layouts, 1, out);
}

// Low byte first, and bits above 16 are dropped: 0x0102 goes out as 02 01.
void put16(bytes* b, uint32_t v) {
    b->push_back(static_cast<uint8_t>(v));
    b->push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so the whole value is little-endian: 0x01020304 goes out as 04 03 02 01.
void put32(bytes* b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// A little-endian IFD at the end of the data, out-of-line values after it.
void ifd_append(bytes* file, std::vector<std::pair<uint16_t, std::vector<uint32_t>>> tags) {
    // TIFF wants an IFD to begin on an even offset, and strips can end on an odd one.
    if (file->size() & 1) file->push_back(0);
    // Bytes 4 to 7 of the header point to the first IFD, so the data must already begin with the
    // 8-byte header.
    const auto at = static_cast<uint32_t>(file->size());
    (*file)[4] = static_cast<uint8_t>(at);
    (*file)[5] = static_cast<uint8_t>(at >> 8);
    (*file)[6] = static_cast<uint8_t>(at >> 16);
    (*file)[7] = static_cast<uint8_t>(at >> 24);
    // TIFF wants the entries in ascending tag order; write() adds 273 after 530, for instance.
    std::sort(tags.begin(), tags.end());
    // Out-of-line values start behind the entry count (2 bytes), the 12-byte entries and the
    // next-IFD offset (4 bytes). With 11 tags at offset 1000 that is 1000 + 2 + 132 + 4 = 1138.
    uint32_t extra = at + 2 + 12 * static_cast<uint32_t>(tags.size()) + 4;
    bytes values;
    put16(file, static_cast<uint32_t>(tags.size()));
    for (const auto& [tag, v] : tags) {
        // These tags go out as SHORT (field type 3), the others as LONG (4). The choice also sets
        // the value width below, so the field type and the bytes agree.
        const bool is_short = tag == 258 || tag == 259 || tag == 262 || tag == 277 || tag == 284 || tag == 530;
        put16(file, tag);
        put16(file, is_short ? 3 : 4);
        put32(file, static_cast<uint32_t>(v.size()));
        const size_t size = v.size() * (is_short ? 2 : 4);
        // Values of up to four bytes sit in the entry itself. The two SHORTs of tag 530 fit; the
        // three of tag 258 in a colour page take six bytes and go out of line.
        if (size <= 4) {
            bytes inline_value;
            for (uint32_t x : v) is_short ? put16(&inline_value, x) : put32(&inline_value, x);
            // A lone SHORT fills the first two bytes of the field; zeros complete the four that an
            // entry needs.
            inline_value.resize(4, 0);
            file->insert(file->end(), inline_value.begin(), inline_value.end());
        } else {
            // Must be taken before the values are appended: the size so far is where this tag's
            // values begin.
            put32(file, extra + static_cast<uint32_t>(values.size()));
            for (uint32_t x : v) is_short ? put16(&values, x) : put32(&values, x);
        }
    }
    put32(file, 0);
    // Has to follow the next-IFD offset directly, because the offsets in the entries were computed
    // for that place.
    file->insert(file->end(), values.begin(), values.end());
}

// Each test gets its own temporary directory with a colour and a grey source. write() encodes one
// of them into a TIFF there, and psnr() measures a file against the same source through libtiff.
class TiffJpegWrite : public ::testing::Test {
protected:
    void SetUp() override {
        if (!tool_available("tiffcp") || ::access("/usr/bin/convert", X_OK) != 0)
            GTEST_SKIP() << "libtiff-tools or ImageMagick missing";
        ASSERT_TRUE(tiff_jpeg_testing::write_sources_make(dir));
        ASSERT_EQ(PX_load_file(dir.file("src.tif").c_str(), &source.image), 0);
        ASSERT_EQ(PX_load_file(dir.file("grey.src.tif").c_str(), &grey_source.image), 0);
        // write() reads error record 0 after a refusal, so records left by the loads must not
        // stand before the encoder's.
        KR_error_clear();
        tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    }
    void TearDown() override {
        // TearDown also runs when SetUp skipped or failed early, and then no tag was taken.
        if (tag) KR_memm_free_all(tag, __FILE__, __LINE__);
    }
    // The page's strips through the encoder into a file; the IFD from the strips and positions.
    // Returns the error count of the encoding.
    int32_t write(const std::string& name, int32_t compression, int32_t rows_per_strip, bool planar, bool grey,
                  TIF_JPEG_POSITIONS* last = nullptr) {
        bytes room(1 << 20);
        IO_context_scope io;
        IO_mem_IO_set(io.get(), room.data(), static_cast<int64_t>(room.size()), 0);
        save_record record{};
        EXPECT_EQ(ORr_save_clip_rect_init(grey ? grey_source.image : source.image, io.get(), &record), 0);
        IO_save_record_attach(io.get(), &record);
        PXDIB* dib = nullptr;
        EXPECT_EQ(IO_DIB_convert_get(io.get(), &dib, grey ? grey_layout : rgb_layout, nullptr, 0), 0);
        if (!dib) return KR_error_check();
        // Written before the strips, so that stream positions equal file offsets and the first
        // strip lands at 8. The IFD offset stays zero until ifd_append fills it in.
        const uint8_t header[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
        IO_write(io.get(), header, 8);
        TIF_INFO info{};
        const int64_t height = DIB_height_get(dib), width = DIB_width_get(dib);
        info.compression = static_cast<uint16_t>(compression);
        info.rows_per_strip = rows_per_strip;
        // Rounds up, so a shorter last strip counts: 45 rows at 16 a strip give (45 + 15) / 16 =
        // 3.
        info.strip_count = static_cast<int32_t>((height + rows_per_strip - 1) / rows_per_strip);
        TIF_JPEG_POSITIONS positions{};
        positions.subsampling_h = positions.subsampling_v = 2;
        std::vector<uint32_t> offsets, counts;
        const int32_t planes = planar ? 3 : 1;
        int32_t status = 0;
        // All strips of one plane come before the next plane's, the order TIFF expects in
        // StripOffsets for separate planes. Three strips in three planes make nine entries.
        for (int32_t p = 0; p < planes && status == 0; ++p) {
            for (int32_t s = 0; s < info.strip_count && status == 0; ++s) {
                const int64_t at = IO_tell(io.get());
                // The strip index restarts with each plane; -1 stands for interleaved samples.
                status = TIF_JPEG_strip_write(io.get(), dib, &info, s, planar ? p : -1, &positions);
                if (status != 0) {
                    // Nothing of a refused strip stays in the stream.
                    EXPECT_EQ(IO_tell(io.get()), at);
                    char file[64] = {}, text[64] = {};
                    int32_t line = 0;
                    int64_t v1 = 0, v2 = 0;
                    KR_err_error_get(0, 0, file, sizeof file, &line, &last_code, &v1, &v2, text, sizeof text);
                }
                offsets.push_back(static_cast<uint32_t>(at));
                counts.push_back(static_cast<uint32_t>(IO_tell(io.get()) - at));
            }
        }
        // Copied before the status check, so the caller gets the record after a refusal too.
        if (last) *last = positions;
        bytes file(room.begin(), room.begin() + IO_tell(io.get()));
        // The record is attached to the context the DIB was made from, so it is finished only
        // after the DIB is gone.
        DIB_info_delete(dib);
        ORr_save_record_done(&record);
        if (status != 0) return status;
        const uint32_t samples = grey ? 1 : 3;
        std::vector<std::pair<uint16_t, std::vector<uint32_t>>> tags = {
            {256, {static_cast<uint32_t>(width)}},          {257, {static_cast<uint32_t>(height)}},
            {258, std::vector<uint32_t>(samples, 8)},       {259, {static_cast<uint32_t>(compression)}},
            {262, {grey ? 1u : planar ? 2u : 6u}},          {277, {samples}},
            {278, {static_cast<uint32_t>(rows_per_strip)}}, {284, {planar ? 2u : 1u}},
        };
        // Subsampling belongs to YCbCr, the photometric 6 given above to interleaved colour only.
        if (!grey && !planar) tags.push_back({530, {positions.subsampling_h, positions.subsampling_v}});
        // The record names one scan, so this branch describes a page written as a single strip;
        // the collected offsets and counts go unused.
        if (compression == 6) {
            // The old-style tags from where the encoder put its parts.
            tags.push_back({273, {positions.scan_offset}});
            tags.push_back({279, {positions.scan_length}});
            tags.push_back({513, {positions.interchange_offset}});
            tags.push_back({514, {positions.interchange_length}});
            std::vector<uint32_t> q, dc, ac;
            // The table positions are indexed by component from 1.
            for (uint32_t i = 1; i <= samples; ++i) {
                q.push_back(positions.q_table_pos[i]);
                dc.push_back(positions.dc_table_pos[i]);
                ac.push_back(positions.ac_table_pos[i]);
            }
            tags.push_back({512, {1}});
            tags.push_back({519, q});
            tags.push_back({520, dc});
            tags.push_back({521, ac});
        } else {
            tags.push_back({273, offsets});
            tags.push_back({279, counts});
        }
        // The IFD goes behind the strips, which leaves the offsets already collected valid.
        ifd_append(&file, tags);
        FILE* f = std::fopen(dir.file(name).c_str(), "wb");
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
        return 0;
    }
    double psnr(const std::string& file, bool grey) {
        return tiff_jpeg_testing::libtiff_psnr(file, dir.file(grey ? "grey.src.tif" : "src.tif"));
    }
    temp_dir dir{"pxtifjpgw"};
    image_holder source, grey_source;
    KR_memm_tag tag = 0;
    int64_t last_code = 0;
};

// At the JFIF filter's quality, libtiff decodes every layout as well (within 1.5 dB) as the same
// layout that its own encoder makes at that quality.
TEST_F(TiffJpegWrite, StripsReadBackInLibtiff) {
    // A peer strip of 48 rows covers the page as ours of 45 does, since libtiff wants strip
    // heights in multiples of 16 at this subsampling. The old-style row is compared with a
    // Compression 7 peer, because libtiff only reads Compression 6. The planar peer's ":r" keeps
    // RGB instead of YCbCr.
    const struct {
        const char* name;
        int32_t compression, rows;
        bool planar, grey;
        const char* peer;  // tiffcp's options for the same layout
    } rows[] = {
        {"strips.tif", 7, 16, false, false, "-c jpeg:70 -r 16"},
        {"one-strip.tif", 7, 45, false, false, "-c jpeg:70 -r 48"},
        {"planar.tif", 7, 16, true, false, "-c jpeg:70:r -p separate -r 16"},
        {"grey.tif", 7, 8, false, true, "-c jpeg:70 -r 8"},
        {"old-style.tif", 6, 45, false, false, "-c jpeg:70 -r 48"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(write(row.name, row.compression, row.rows, row.planar, row.grey), 0);
        const std::string peer = dir.file(row.name) + ".peer.tif";
        ASSERT_TRUE(run(std::string("tiffcp ") + row.peer + " " + dir.file(row.grey ? "grey.src.tif" : "src.tif") +
                        " " + peer));
        const double ours = psnr(dir.file(row.name), row.grey), theirs = psnr(peer, row.grey);
        std::printf("%s: %.2f dB (libtiff's own encoder: %.2f dB)\n", row.name, ours, theirs);
        // Keeps the next check meaningful: a badly decoded peer would set a bar that anything
        // clears.
        EXPECT_GT(theirs, 20.0);
        // With the peer at 34.0 dB, ours must exceed 32.5 dB.
        EXPECT_GT(ours, theirs - 1.5);
        // And through our own reader.
        image_holder back;
        // Only the load's status is checked here, not its pixels.
        EXPECT_EQ(PX_load_file(dir.file(row.name).c_str(), &back.image), 0);
    }
}

TEST_F(TiffJpegWrite, PositionsNameTheScanAndTheWholeStream) {
    TIF_JPEG_POSITIONS p{};
    ASSERT_EQ(write("p.tif", 6, 45, false, false, &p), 0);
    const bytes file = pxcore_testing::read_file(dir.file("p.tif"));
    // The added 1 lets the stream end exactly at the end of the file; the indexing below depends
    // on this bound.
    ASSERT_LT(p.interchange_offset + p.interchange_length, file.size() + 1);
    EXPECT_EQ(p.interchange_offset, 8u);
    EXPECT_EQ(file[p.interchange_offset], 0xFF);
    EXPECT_EQ(file[p.interchange_offset + 1], 0xD8);
    // The stream ends with EOI, and the scan runs from after SOS to there.
    EXPECT_EQ(file[p.interchange_offset + p.interchange_length - 2], 0xFF);
    EXPECT_EQ(file[p.interchange_offset + p.interchange_length - 1], 0xD9);
    // Both ranges end on the same byte, so the scan length includes the EOI marker.
    EXPECT_EQ(p.scan_offset + p.scan_length, p.interchange_offset + p.interchange_length);
    EXPECT_EQ(p.components, 3u);
    EXPECT_EQ(p.subsampling_h, 2);
    // Table positions point into DQT and DHT segments (their bytes before are the table ids).
    EXPECT_EQ(file[p.q_table_pos[1] - 1] & 15, 0);
    // The low four bits hold the table number, the high four the precision. The second component
    // uses table 1, the first table 0.
    EXPECT_EQ(file[p.q_table_pos[2] - 1] & 15, 1);
    EXPECT_EQ(file[p.dc_table_pos[1] - 1], 0x00);
    // In a DHT segment the high four bits give the class: 0 for DC, as in the line before, and 1
    // for AC. Both are table 0.
    EXPECT_EQ(file[p.ac_table_pos[1] - 1], 0x10);
}

}  // namespace
