// Metadata through the finished library: the IPTC, XMP and EXIF a JPEG's load reports, handed to a
// PSD save as the application's items, are in the document as exiftool reads it; a document read
// and saved again keeps them, with the resources the writer makes itself there once.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "psd_peer_testing.h"
#include "io/metad_items_testing.h"
#include "runtime/file_testing.h"
#include "runtime/library_exports_testing.h"

namespace {

using namespace pxcore_testing;

const char kTags[] =
    "-Artist=Tom -Make=Acme -Model=X1 '-DateTimeOriginal=2020:01:02 03:04:05' '-Copyright=(c) Tom' "
    "'-XMP-dc:Title=Tom & Jerry' -XMP-xmp:Rating=4 -IPTC:City=Paris -IPTC:Keywords=one -IPTC:Keywords=two";
const char kAsked[] =
    "exiftool -s3 -IFD0:Artist -IFD0:Make -IFD0:Model -ExifIFD:DateTimeOriginal -IFD0:Copyright -XMP-dc:Title "
    "-XMP-xmp:Rating -IPTC:City -IPTC:Keywords ";
const char kExpected[] = "Tom\nAcme\nX1\n2020:01:02 03:04:05\n(c) Tom\nTom & Jerry\n4\nParis\none, two\n";

// The ids of the document's image resources in file order (a dictionary such as psd-tools keeps
// would hide a second copy).
std::vector<int> resource_ids(const std::string& file) {
    const std::vector<uint8_t> d = read_file(file);
    const auto be = [&](size_t at, int n) {
        uint32_t v = 0;
        for (int i = 0; i < n && at + i < d.size(); ++i) v = v << 8 | d[at + i];
        return v;
    };
    std::vector<int> ids;
    if (d.size() < 30) return ids;
    size_t at = 26 + 4 + be(26, 4);
    const size_t end = at + 4 + be(at, 4);
    for (at += 4; at + 12 <= end && at + 12 <= d.size();) {
        ids.push_back(static_cast<int>(be(at + 4, 2)));
        const size_t name = (d[at + 6] + 2u) & ~1u;
        const uint32_t size = be(at + 6 + name, 4);
        at += 6 + name + 4 + size + (size & 1);
    }
    return ids;
}

// The offers a save makes to the item-set callback, as "kind name".
std::vector<std::string> g_offers;

int32_t offer_seen(void*, IO_metad_item* offer) {
    if (offer && offer->name) g_offers.push_back(std::to_string(offer->level) + " " + offer->name);
    return 0;
}

// Loads src reporting its items, then saves the page as a PSD with the first `group` of them.
int32_t carry(pxcore_exports& px, const std::string& src, const char* group, const std::string& out) {
    metad_items reported(exported_metad_value_size);
    px.PX_fltr_metad_callback_set(&reported, metad_items::set, metad_items::add, metad_items::get);
    HIORRA image = nullptr;
    int32_t status = px.PX_load_file(src.c_str(), &image);
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    if (status != 0) return status;
    metad_items given(exported_metad_value_size, metad_first_group(reported.reported, group));
    g_offers.clear();
    px.PX_fltr_metad_callback_set(&given, offer_seen, metad_items::add, nullptr);
    status = px.PX_save_file(image, out.c_str(), FLTR_format_word_make(FMT_PSD, 7));
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    px.PX_image_delete(image);
    return status;
}

TEST(PsdMetadata, JpegMetadataIsCarriedIntoTheDocumentAndBackOnce) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tool_available("exiftool") || !tool_available("convert") || !run("/usr/bin/python3 -c 'import psd_tools'"))
        GTEST_SKIP() << "exiftool, ImageMagick or psd-tools missing";
    temp_dir dir;
    const std::string jpeg = dir.file("a.jpg"), first = dir.file("a.psd"), second = dir.file("b.psd");
    ASSERT_TRUE(run("/usr/bin/convert -size 40x30 plasma:fractal -depth 8 " + shell_quote(jpeg)));
    ASSERT_TRUE(run("exiftool -q -overwrite_original " + std::string(kTags) + " " + shell_quote(jpeg)));
    ASSERT_EQ(output_of(kAsked + shell_quote(jpeg)), kExpected);

    px.PX_fltr_ctrl_set(FMT_PSD, "SAVE_THUMBNAIL", 1, 4);
    ASSERT_EQ(carry(px, jpeg, "EXIF", first), 0);
    // The writer's group frames what the thumbnail's and the EXIF block's writers offer.
    ASSERT_GE(g_offers.size(), 2u);
    EXPECT_EQ(g_offers.front(), "1 PSD");
    EXPECT_EQ(g_offers.back(), "3 PSD");
    // Read again and saved again: the document's own items come back, the writer's resources once.
    const int32_t again = carry(px, first, "PSD", second);
    px.PX_fltr_ctrl_set(FMT_PSD, "SAVE_THUMBNAIL", 0, 4);
    ASSERT_EQ(again, 0);
    for (const std::string& file : {first, second}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(output_of(kAsked + shell_quote(file)), kExpected);
        const std::vector<int> ids = resource_ids(file);
        for (int id : {1005, 1036, 1028, 1058, 1060}) EXPECT_EQ(std::count(ids.begin(), ids.end(), id), 1) << id;
        EXPECT_EQ(output_of("exiftool -validate -warning -s3 " + shell_quote(file)).substr(0, 2), "OK");
    }
}

// The EXIF directory of a TIFF page is saved as resource 1058, read back by exiftool.
TEST(PsdMetadata, TiffExifIsCarriedIntoTheDocument) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tool_available("exiftool") || !tool_available("convert")) GTEST_SKIP() << "exiftool or ImageMagick missing";
    temp_dir dir;
    const std::string tiff = dir.file("a.tif"), out = dir.file("a.psd");
    ASSERT_TRUE(run("/usr/bin/convert -size 40x30 plasma:fractal -depth 8 -compress none TIFF:" + shell_quote(tiff)));
    ASSERT_TRUE(run("exiftool -q -overwrite_original '-DateTimeOriginal=2020:01:02 03:04:05' -ExposureTime=1/125 " +
                    shell_quote(tiff)));
    metad_items reported(exported_metad_value_size);
    px.PX_fltr_metad_callback_set(&reported, metad_items::set, metad_items::add, metad_items::get);
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(tiff.c_str(), &image), 0);
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    metad_items given(exported_metad_value_size, reported.reported);
    px.PX_fltr_metad_callback_set(&given, offer_seen, metad_items::add, nullptr);
    const int32_t saved = px.PX_save_file(image, out.c_str(), FLTR_format_word_make(FMT_PSD, 7));
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    px.PX_image_delete(image);
    ASSERT_EQ(saved, 0);
    const std::vector<int> ids = resource_ids(out);
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 1058), 1);
    EXPECT_EQ(output_of("exiftool -s3 -ExifIFD:DateTimeOriginal -ExifIFD:ExposureTime " + shell_quote(out)),
              "2020:01:02 03:04:05\n1/125\n");
}

// Big-endian fields appended to a document made byte by byte.
struct bytes_out {
    std::vector<uint8_t> d;
    void be(uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i) d.push_back(i < 4 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
    }
    void text(const char* t) { d.insert(d.end(), t, t + std::char_traits<char>::length(t)); }
    void at(size_t where, uint32_t v) {
        for (int i = 0; i < 4; ++i) d[where + i] = static_cast<uint8_t>(v >> (8 * (3 - i)));
    }
};

// A raw RGB document of 8 x 6 pixels with one spot channel named "Spot A" (resources 1006 and
// 1007), made byte by byte.
std::vector<uint8_t> spot_document() {
    bytes_out o;
    o.text("8BPS");
    o.be(1, 2), o.be(0, 6);
    o.be(4, 2), o.be(6, 4), o.be(8, 4), o.be(8, 2), o.be(3, 2);
    o.be(0, 4);
    o.be(12 + 8 + 12 + 14, 4);
    o.text("8BIM"), o.be(1006, 2), o.be(0, 2), o.be(7, 4);
    o.be(6, 1), o.text("Spot A"), o.be(0, 1);
    // A CMYK ink at full opacity, kind 2 (spot).
    o.text("8BIM"), o.be(1007, 2), o.be(0, 2), o.be(14, 4);
    o.be(2, 2), o.be(0, 2), o.be(65535, 2), o.be(0, 2), o.be(0, 2), o.be(100, 2), o.be(2, 1), o.be(0, 1);
    o.be(0, 4);
    o.be(0, 2);
    for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t i = 0; i < 48; ++i) o.be(c * 60 + i, 1);
    return o.d;
}

// The names and display infos of a document's extra channels come through a load onto the page
// and are saved again (psd-tools reads them back with the spot channel's samples).
TEST(PsdMetadata, ExtraChannelNamesAndDisplayInfosSurviveALoadAndASave) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!run("/usr/bin/python3 -c 'import psd_tools'")) GTEST_SKIP() << "psd-tools missing";
    temp_dir dir;
    const std::string src = dir.file("spot.psd"), out = dir.file("out.psd");
    const std::vector<uint8_t> doc = spot_document();
    write_file(src, doc.data(), doc.size());
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(src.c_str(), &image), 0);
    const int32_t saved = px.PX_save_file(image, out.c_str(), FLTR_format_word_make(FMT_PSD, 0));
    px.PX_image_delete(image);
    ASSERT_EQ(saved, 0);
    const std::string script =
        "from psd_tools import PSDImage\n"
        "p = PSDImage.open('" +
        out +
        "')\n"
        "r = p.image_resources\n"
        "print(p.channels, r.get_data(1006), r.get_data(1007).hex() if 1007 in r else None)\n"
        "print([int(v * 255 + 0.5) for v in p.numpy('channel')[0, :2, 3]])\n";
    EXPECT_EQ(psd_testing::python_output(out, script), "4 ['Spot A'] 00020000ffff0000000000640200\n[180, 181]\n");
}

// The items a load reports, as "level id name[=text]" lines.
std::vector<std::string> load_lines(pxcore_exports& px, const std::string& file) {
    metad_items reported(exported_metad_value_size);
    px.PX_fltr_metad_callback_set(&reported, metad_items::set, metad_items::add, metad_items::get);
    HIORRA image = nullptr;
    const int32_t status = px.PX_load_file(file.c_str(), &image);
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    px.PX_image_delete(image);
    std::vector<std::string> lines;
    if (status != 0) return lines;
    for (const metad_record& r : metad_first_group(reported.reported, "PSD")) {
        std::string line = std::to_string(r.level) + " " + std::to_string(r.id) + " " + r.name;
        if (r.type == 28) line += "=" + std::string(std::string(r.value.begin(), r.value.end()).c_str());
        if (r.type == 24 && r.value.size() == 2) line += "=" + std::to_string(r.value[0] | r.value[1] << 8);
        lines.push_back(line);
    }
    return lines;
}

int lines_with(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

// A document of 8 x 6 pixels in a mode (3 RGB; 0 bitmap, 2 indexed, 8 duotone of one channel)
// with one 3 x 2 layer "Red" carrying a "luni" block, a global layer mask and a section block
// "Patt".
std::vector<uint8_t> layered_document(int mode = 3) {
    const uint32_t channels = mode == 3 ? 3 : 1, depth = mode == 0 ? 1 : 8;
    const int layer_row = mode == 0 ? 1 : 3, merged_row = mode == 0 ? 1 : 8;
    bytes_out o;
    o.text("8BPS");
    o.be(1, 2), o.be(0, 6), o.be(channels, 2), o.be(6, 4), o.be(8, 4), o.be(depth, 2),
        o.be(static_cast<uint32_t>(mode), 2);
    const uint32_t colour = mode == 2 ? 768 : mode == 8 ? 12 : 0;
    o.be(colour, 4);
    for (uint32_t i = 0; i < colour; ++i) o.be(i % 256, 1);
    o.be(0, 4);
    const size_t section = o.d.size();
    o.be(0, 4);
    const size_t info = o.d.size();
    o.be(0, 4);
    o.be(1, 2);
    o.be(0, 4), o.be(0, 4), o.be(2, 4), o.be(3, 4);
    o.be(channels, 2);
    for (uint32_t c = 0; c < channels; ++c) o.be(c, 2), o.be(2 + 2 * layer_row, 4);
    o.text("8BIMnorm");
    o.be(255, 1), o.be(0, 1), o.be(0, 1), o.be(0, 1);
    const size_t extra = o.d.size();
    o.be(0, 4);
    o.be(0, 4), o.be(0, 4);
    o.be(3, 1), o.text("Red");
    o.text("8BIMluni"), o.be(12, 4), o.be(3, 4);
    for (char ch : {'R', 'e', 'd'}) o.be(static_cast<uint32_t>(ch), 2);
    o.be(0, 2);
    o.at(extra, static_cast<uint32_t>(o.d.size() - extra - 4));
    for (uint32_t c = 0; c < channels; ++c) {
        o.be(0, 2);
        for (int i = 0; i < 2 * layer_row; ++i) o.be(c == 0 ? 255u : 0u, 1);
    }
    if ((o.d.size() - info - 4) & 1) o.be(0, 1);
    o.at(info, static_cast<uint32_t>(o.d.size() - info - 4));
    o.be(14, 4), o.be(0, 2), o.be(0, 8), o.be(100, 2), o.be(128, 1), o.be(0, 1);
    o.text("8BIMPatt"), o.be(0, 4);
    o.at(section, static_cast<uint32_t>(o.d.size() - section - 4));
    o.be(0, 2);
    for (uint32_t c = 0; c < channels; ++c)
        for (int i = 0; i < 6 * merged_row; ++i) o.be(static_cast<uint32_t>(c * 60 + i), 1);
    return o.d;
}

// A layer of a bitmap, indexed or duotone document is refused when asked for (-2061); the merged
// image of the same document reads, as does the layer of an RGB one.
TEST(PsdMetadata, LayersOfSinglePlaneDocumentsAreRefusedTheirMergedImageReads) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    temp_dir dir;
    const struct {
        int mode;
        bool layer_reads;
    } cases[] = {{0, false}, {2, false}, {8, false}, {3, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const std::string file = dir.file("mode" + std::to_string(c.mode) + ".psd");
        const std::vector<uint8_t> doc = layered_document(c.mode);
        write_file(file, doc.data(), doc.size());
        for (const int32_t index : {0, -1}) {
            SCOPED_TRACE(index);
            px.PX_fltr_ctrl_set(FMT_PSD, "READ_LAYER_INDEX", static_cast<uint64_t>(static_cast<uint32_t>(index)), 4);
            HIORRA image = nullptr;
            const int32_t status = px.PX_load_file(file.c_str(), &image);
            const std::vector<int64_t> codes = px.error_codes();
            px.PX_fltr_ctrl_set(FMT_PSD, "READ_LAYER_INDEX", static_cast<uint64_t>(static_cast<uint32_t>(-1)), 4);
            int64_t width = 0, height = 0, bits = 0;
            if (image) px.PX_image_dimensions_get(image, &width, &height, &bits);
            px.PX_image_delete(image);
            if (index == 0 && !c.layer_reads) {
                EXPECT_NE(status, 0);
                EXPECT_NE(std::find(codes.begin(), codes.end(), -2061), codes.end());
                continue;
            }
            ASSERT_EQ(status, 0);
            EXPECT_EQ(width, index == 0 ? 3 : 8);
            EXPECT_EQ(height, index == 0 ? 2 : 6);
        }
    }
}

// A 16-bit RGB document with one extra channel keeps every channel's full samples, the extra
// channel's too.
TEST(PsdMetadata, SixteenBitExtraChannelsKeepTheFullSample) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    bytes_out o;
    o.text("8BPS");
    o.be(1, 2), o.be(0, 6), o.be(4, 2), o.be(2, 4), o.be(5, 4), o.be(16, 2), o.be(3, 2);
    o.be(0, 4), o.be(0, 4), o.be(0, 4);
    o.be(0, 2);
    const auto sample = [](uint32_t c, uint32_t i) { return c * 4099 + i * 257 + 1; };
    for (uint32_t c = 0; c < 4; ++c)
        for (uint32_t i = 0; i < 10; ++i) o.be(sample(c, i), 2);
    temp_dir dir;
    const std::string file = dir.file("deep.psd");
    write_file(file, o.d.data(), o.d.size());
    HIORRA image = nullptr;
    ASSERT_EQ(px.PX_load_file(file.c_str(), &image), 0);
    int64_t width = 0, height = 0, bits = 0;
    px.PX_image_dimensions_get(image, &width, &height, &bits);
    EXPECT_EQ(bits, 64);
    std::vector<uint32_t> got, want;
    for (int64_t y = 0; y < height && bits == 64; ++y) {
        void* row = nullptr;
        ASSERT_EQ(px.PX_image_DIB_raster_pntr_get(image, y, &row), 0);
        const auto* p = static_cast<const uint16_t*>(row);
        for (int64_t x = 0; x < width; ++x)
            for (uint32_t c = 0; c < 4; ++c) {
                got.push_back(p[x * 4 + c]);
                want.push_back(sample(c, static_cast<uint32_t>(y * width + x)));
            }
    }
    px.PX_image_delete(image);
    EXPECT_EQ(got, want);
}

// An older document whose thumbnail is resource 1033: the thumbnail road loads its JPEG, the
// pixels ImageMagick gives for the same stream (psd-tools decodes it as it stands too). Saved
// again with its items, the document carries no 1033: like 1036, the thumbnail shows the picture
// as loaded, and the writer writes its own 1036 when asked.
TEST(PsdMetadata, TheOlderThumbnailResourceLoads) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tool_available("convert") || !tool_available("compare")) GTEST_SKIP() << "ImageMagick missing";
    temp_dir dir;
    const std::string jpeg = dir.file("thumb.jpg"), file = dir.file("old.psd"), back = dir.file("back.png");
    ASSERT_TRUE(run("/usr/bin/convert -size 16x12 gradient:red-blue -quality 95 JPEG:" + shell_quote(jpeg)));
    const std::vector<uint8_t> stream = read_file(jpeg);
    ASSERT_FALSE(stream.empty());
    bytes_out o;
    o.text("8BPS");
    o.be(1, 2), o.be(0, 6), o.be(1, 2), o.be(2, 4), o.be(2, 4), o.be(8, 2), o.be(1, 2);
    o.be(0, 4);
    const uint32_t size = static_cast<uint32_t>(28 + stream.size());
    o.be(12 + size + (size & 1), 4);
    o.text("8BIM"), o.be(1033, 2), o.be(0, 2), o.be(size, 4);
    o.be(1, 4), o.be(16, 4), o.be(12, 4), o.be(48, 4), o.be(48 * 12, 4), o.be(static_cast<uint32_t>(stream.size()), 4);
    o.be(24, 2), o.be(1, 2);
    o.d.insert(o.d.end(), stream.begin(), stream.end());
    if (size & 1) o.be(0, 1);
    o.be(0, 4);
    o.be(0, 2), o.be(0x01020304, 4);
    write_file(file, o.d.data(), o.d.size());
    HIORRA thumb = nullptr;
    ASSERT_EQ(px.PX_load_thumbnail(file.c_str(), &thumb, 0), 0);
    const int32_t saved = px.PX_save_file(thumb, back.c_str(), FLTR_format_word_make(FMT_PNG, 0));
    px.PX_image_delete(thumb);
    ASSERT_EQ(saved, 0);
    EXPECT_EQ(differing_pixels(back, jpeg, 2.0), 0);
    const std::string saved_again = dir.file("again.psd");
    for (const int32_t thumbnail : {0, 1}) {
        SCOPED_TRACE(thumbnail);
        px.PX_fltr_ctrl_set(FMT_PSD, "SAVE_THUMBNAIL", thumbnail, 4);
        const int32_t carried = carry(px, file, "PSD", saved_again);
        px.PX_fltr_ctrl_set(FMT_PSD, "SAVE_THUMBNAIL", 0, 4);
        ASSERT_EQ(carried, 0);
        const std::vector<int> ids = resource_ids(saved_again);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 1033), 0);
        EXPECT_EQ(std::count(ids.begin(), ids.end(), 1036), thumbnail);
    }
}

// A layered document with XMP added by exiftool (psd-tools reads the layer's name and blocks):
// the load reports the layer record, its additional block with its key's tag and description, the
// section's block and the global mask, and the XMP packet as items while "XMP.Parse" is on, as
// resource 1060 while it is off.
TEST(PsdMetadata, LayersAdditionalBlocksAndXmpAreReported) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    if (!tool_available("exiftool") || !run("/usr/bin/python3 -c 'import psd_tools'"))
        GTEST_SKIP() << "exiftool or psd-tools missing";
    temp_dir dir;
    const std::string file = dir.file("layers.psd");
    const std::vector<uint8_t> doc = layered_document();
    write_file(file, doc.data(), doc.size());
    ASSERT_TRUE(run("exiftool -q -overwrite_original '-XMP-dc:Title=Tom & Jerry' " + shell_quote(file)));
    const std::string script = "from psd_tools import PSDImage\nfor l in PSDImage.open('" + file +
                               "'):\n    print(l.name, l.left, l.top, l.width, l.height, "
                               "[k.value.decode() for k in l.tagged_blocks.keys()])\n";
    ASSERT_EQ(psd_testing::python_output(file, script), "Red 0 0 3 2 ['luni']\n");

    std::vector<std::string> lines = load_lines(px, file);
    ASSERT_FALSE(lines.empty());
    for (const char* line :
         {"1 2165 Layers", "2 2123 LayersNumber=1", "1 2156 PhotoshopLayerInfo", "2 2114 LayerChanelsNumber=3",
          "2 2120 LayerAsciiName=Red", "1 2163 ExtraData", "1 2164 PhotoshopAdditionalLayerInfo2", "2 2146 Key=luni",
          "2 2149 Description=LayerUnicodeName", "1 2144 AdditionalLayersInfo", "1 2145 PhotoshopAdditionalLayerInfo",
          "2 2146 Key=Patt", "2 2112 GlobalMask", "1 2151 PhotoshopResources", "2 8 Value=Tom & Jerry"})
        EXPECT_EQ(lines_with(lines, line), 1) << line;
    EXPECT_EQ(lines_with(lines, "1 1060 PhotoshopImageResource"), 0);

    const int32_t off = 0, on = 1;
    px.PX_gctrl_item_set("XMP.Parse", 10, &off, 4, nullptr);
    lines = load_lines(px, file);
    px.PX_gctrl_item_set("XMP.Parse", 10, &on, 4, nullptr);
    EXPECT_EQ(lines_with(lines, "2 8 Value=Tom & Jerry"), 0);
    EXPECT_EQ(lines_with(lines, "1 1060 PhotoshopImageResource"), 1);
}

// A packet that does not parse leaves the load alone and is handed on whole, as the item a save
// writes back as resource 1060.
TEST(PsdMetadata, ADamagedXmpPacketIsHandedOnWhole) {
    pxcore_exports px;
    ASSERT_TRUE(px.ok());
    const std::string packet =
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/"
        "02/22-rdf-syntax-ns#'><rdf:Description></rdf:RDF>";
    const uint32_t size = static_cast<uint32_t>(packet.size());
    bytes_out o;
    o.text("8BPS");
    o.be(1, 2), o.be(0, 6), o.be(1, 2), o.be(2, 4), o.be(2, 4), o.be(8, 2), o.be(1, 2);
    o.be(0, 4);
    o.be(12 + size + (size & 1), 4);
    o.text("8BIM"), o.be(1060, 2), o.be(0, 2), o.be(size, 4), o.text(packet.c_str());
    if (size & 1) o.be(0, 1);
    o.be(0, 4);
    o.be(0, 2), o.be(0x01020304, 4);
    temp_dir dir;
    const std::string file = dir.file("xmp.psd");
    write_file(file, o.d.data(), o.d.size());
    metad_items reported(exported_metad_value_size);
    px.PX_fltr_metad_callback_set(&reported, metad_items::set, metad_items::add, metad_items::get);
    HIORRA image = nullptr;
    const int32_t status = px.PX_load_file(file.c_str(), &image);
    px.PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    px.PX_image_delete(image);
    ASSERT_EQ(status, 0);
    int whole = 0;
    for (const metad_record& r : metad_first_group(reported.reported, "PSD"))
        whole += r.name == "XMP" && r.level == 2 &&
                 std::string(r.value.begin(), r.value.begin() + std::min<size_t>(r.value.size(), size)) == packet;
    EXPECT_EQ(whole, 1);
}

}  // namespace
