// A TIFF page's metadata as the application receives it through the metadata callback of
// PX_load_file: tags exiftool planted (text, IPTC, XMP, ICC) in both byte orders; Photoshop image
// resources walked record by record, hostile ones included; and the JFIF reader's APP13 through
// the same walk.
#include <gtest/gtest.h>
#include <pxcore/pxcore.h>
#include <pxcore/pxio.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "runtime/file_testing.h"
#include "tiff_testing.h"
#include "io/image_testing.h"

using pxcore_testing::output_of;
using pxcore_testing::read_file;
using pxcore_testing::run;
using pxcore_testing::temp_dir;
using pxcore_testing::tool_available;
using namespace tiff_testing;

namespace {

struct item {
    std::string owner, name;
    int32_t id, kind, type, count, flag;
    bytes value;
    std::string text() const { return std::string(value.begin(), value.end()); }
};

int32_t value_size(int32_t type) {
    switch (type) {
        case 23:
        case 24: return 2;
        case 25:
        case 26:
        case 31: return 4;
        case 29:
        case 30:
        case 32: return 8;
        default: return 1;
    }
}

struct session {
    std::vector<item> items;
    bytes profile;
    session() {
        PX_fltr_metad_callback_set(this, nullptr, nullptr, [](void* user, IO_metad_item* it) -> int32_t {
            item i{it->owner ? it->owner : "",
                   it->name ? it->name : "",
                   it->id,
                   it->level,
                   it->type,
                   it->count,
                   it->flag,
                   {}};
            if (it->value && it->count > 0) {
                const auto* p = static_cast<const uint8_t*>(it->value);
                i.value.assign(p, p + value_size(it->type) * static_cast<size_t>(it->count));
            }
            static_cast<session*>(user)->items.push_back(std::move(i));
            return 0;
        });
        PX_fltr_ICC_callback_set(
            this,
            [](void* user, const void* data, int64_t length) -> int32_t {
                const auto* p = static_cast<const uint8_t*>(data);
                static_cast<session*>(user)->profile.assign(p, p + length);
                return 0;
            },
            nullptr, nullptr);
    }
    ~session() {
        PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
        PX_fltr_ICC_callback_set(nullptr, nullptr, nullptr, nullptr);
    }
    std::vector<std::string> values(const std::string& name) const {
        std::vector<std::string> out;
        for (const item& i : items)
            if (i.name == name && i.kind == 2) out.push_back(i.text());
        return out;
    }
    // The items of the first group with that name and id, the group's own begin and end left out.
    std::vector<item> group(const std::string& name, int32_t id) const {
        std::vector<item> out;
        int depth = -1;
        for (const item& i : items) {
            if (depth < 0) {
                if (i.kind == 1 && i.name == name && i.id == id) depth = 0;
                continue;
            }
            if (i.kind == 3 && depth == 0) break;
            depth += i.kind == 1 ? 1 : i.kind == 3 ? -1 : 0;
            out.push_back(i);
        }
        return out;
    }
};

using pxcore_testing::image_holder;

int64_t first_code(int32_t level) {
    for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
        int64_t code = 0;
        int32_t record_level = 0;
        PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, &record_level, nullptr, nullptr,
                          nullptr, 0);
        if (record_level == level) return code;
    }
    return 0;
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// Hands the items, one a call, to the next save or update through the metadata write callback;
// they must outlive it.
// One load reports the page twice (header read, then read): the read's items are the page's.
std::vector<item> page_items(const session& s) {
    size_t start = 0;
    for (size_t i = 1; i < s.items.size(); ++i)
        if (s.items[i].kind == 1 && s.items[i].name == "TIFF" && s.items[i].id == 40) start = i;
    return {s.items.begin() + static_cast<std::ptrdiff_t>(start), s.items.end()};
}

void feed_items(const std::vector<item>& items) {
    static const std::vector<item>* feed = nullptr;
    static size_t next = 0;
    feed = &items;
    next = 0;
    PX_fltr_metad_callback_set(
        nullptr, nullptr,
        [](void*, IO_metad_item* it) -> int32_t {
            if (next >= feed->size()) return 0;
            const item& i = (*feed)[next++];
            it->owner = "TIFF";
            it->name = i.name.c_str();
            it->id = i.id;
            it->level = i.kind;
            it->type = i.type;
            it->count = i.count;
            it->flag = i.flag;
            it->value = i.value.empty() ? nullptr : i.value.data();
            return 1;
        },
        nullptr);
}

bool peers_present() {
    return tool_available("exiftool") && tool_available("tiffcp") && ::access("/usr/bin/convert", X_OK) == 0 &&
           ::access("/usr/share/color/icc/sRGB.icc", R_OK) == 0;
}

// exiftool's view of the planted tags against the items and the profile our load reports.
TEST(TiffMetadata, PlantedTagsIptcXmpAndIccReachTheCallback) {
    if (!peers_present()) GTEST_SKIP() << "exiftool, ImageMagick or icc-profiles-free missing";
    temp_dir dir("pxtifmeta");
    for (const char* endian : {"LSB", "MSB"}) {
        SCOPED_TRACE(endian);
        const std::string tif = dir.file(std::string("m-") + endian + ".tif");
        ASSERT_TRUE(run("/usr/bin/convert -size 21x13 xc:teal -compress zip TIFF:" + tif + ".p && tiffcp " +
                        (endian[0] == 'M' ? "-B " : "-L ") + tif + ".p " + tif));
        ASSERT_TRUE(
            run("exiftool -q -overwrite_original -Artist=Ann '-ImageDescription=a small page' "
                "-IPTC:Keywords=alpha -IPTC:Keywords=beta -IPTC:City=Ghent -XMP-dc:Title=Harbour "
                "'-ICC_Profile<=/usr/share/color/icc/sRGB.icc' " +
                tif));
        session s;
        image_holder page;
        ASSERT_EQ(PX_load_file(tif.c_str(), &page.image), 0);
        ASSERT_FALSE(s.items.empty());
        // The root group wraps everything the page reports.
        EXPECT_EQ(s.items.front().name, "TIFF");
        EXPECT_EQ(s.items.front().id, 40);
        const auto header = s.group("TIFF", 40);
        ASSERT_FALSE(header.empty());
        EXPECT_EQ(header[0].name, "TIF_HEADER");
        EXPECT_EQ(header[0].value, endian[0] == 'L' ? bytes({'I', 'I'}) : bytes({'M', 'M'}));
        for (const char* tag : {"Artist", "ImageDescription"}) {
            ASSERT_FALSE(s.values(tag).empty()) << tag;
            EXPECT_EQ(s.values(tag)[0], trimmed(output_of("exiftool -s3 -" + std::string(tag) + " " + tif)));
        }
        std::string keywords;
        for (const std::string& k : s.values("Keywords"))
            keywords += (keywords.empty() ? "" : ",") + std::string(k.c_str());
        EXPECT_EQ(keywords, trimmed(output_of("exiftool -s3 -sep , -IPTC:Keywords " + tif)));
        ASSERT_EQ(s.values("City").size(), 1u);
        EXPECT_STREQ(s.values("City")[0].c_str(), "Ghent");
        // The XMP packet became the XMP item tree.
        const auto xmp = s.group("XMP", 113);
        EXPECT_TRUE(std::any_of(xmp.begin(), xmp.end(), [](const item& i) {
            return i.name == "Value" && std::string(i.text().c_str()) == "Harbour";
        }));
        // The profile reached the load, byte for byte what exiftool extracts.
        const std::string icc = output_of("exiftool -b -ICC_Profile " + tif);
        ASSERT_FALSE(icc.empty());
        EXPECT_EQ(s.profile, bytes(icc.begin(), icc.end()));
    }
}

// Load, then save with the items the load reported handed back: exiftool finds the same tags,
// IPTC datasets, XMP and profile in the saved file, and the pixels are the source's.
TEST(TiffMetadata, ItemsSurviveLoadThenSave) {
    if (!peers_present() || !tool_available("tiffcmp"))
        GTEST_SKIP() << "exiftool, libtiff-tools or ImageMagick missing";
    temp_dir dir("pxtifmeta");
    const std::string tif = dir.file("m.tif"), out = dir.file("saved.tif");
    ASSERT_TRUE(run("/usr/bin/convert -seed 2 -size 23x17 plasma:fractal -depth 8 -compress none TIFF:" + tif));
    ASSERT_TRUE(
        run("exiftool -q -overwrite_original '-ImageDescription=a small page' -Make=Maker -Model=M1 "
            "-IPTC:Keywords=alpha -IPTC:Keywords=beta -IPTC:City=Ghent -XMP-dc:Title=Harbour "
            "-XMP-dc:Creator=Ann '-ICC_Profile<=/usr/share/color/icc/sRGB.icc' " +
            tif));
    struct round {
        session* s;
        size_t next = 0;
    };
    session s;
    image_holder page;
    ASSERT_EQ(PX_load_file(tif.c_str(), &page.image), 0);
    const std::vector<item> items = page_items(s);
    feed_items(items);
    const int32_t on = 1;
    PX_fltr_ctrl_set(40, "SAVE_IPTC_NAA", on, 4);
    const int32_t saved = PX_save_file(page.image, out.c_str(), FLTR_format_word_make(FMT_TIFF, FLTR_COMPRESSION_NONE));
    PX_fltr_ctrl_set(40, "SAVE_IPTC_NAA", 0, 4);
    PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(saved, 0);
    for (const char* tag : {"ImageDescription", "Make", "Model", "IPTC:Keywords", "IPTC:City", "XMP-dc:Title",
                            "XMP-dc:Creator", "ICC_Profile:ProfileDescription"}) {
        SCOPED_TRACE(tag);
        const std::string before = trimmed(output_of("exiftool -s3 -sep , -" + std::string(tag) + " " + tif));
        ASSERT_FALSE(before.empty());
        EXPECT_EQ(trimmed(output_of("exiftool -s3 -sep , -" + std::string(tag) + " " + out)), before);
    }
    EXPECT_TRUE(run("tiffcmp " + tif + " " + out));
}

// A packet that does not parse is still the file's: the load warns, and a save with the items
// the load reported writes the packet back as it was. Damage after a whole rdf:RDF element leaves
// that element's items, and those alone: the save writes one packet with the file's properties.
TEST(TiffMetadata, MalformedXmpIsWrittenBackAsTheFileCarriedIt) {
    if (!peers_present()) GTEST_SKIP() << "exiftool or ImageMagick missing";
    const struct {
        const char* from;
        const char* to;
        bool whole;  // the packet is handed on as bytes
    } damages[] = {{"</rdf:li>", "</rdf:la>", true}, {"</x:xmpmeta>", "</x:xmpmetb>", false}};
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.to);
        temp_dir dir("pxtifmeta");
        const std::string tif = dir.file("x.tif"), out = dir.file("saved.tif");
        ASSERT_TRUE(run("/usr/bin/convert -size 12x9 xc:teal -depth 8 -compress none TIFF:" + tif));
        ASSERT_TRUE(run("exiftool -q -overwrite_original -XMP-dc:Title=Tom -XMP-dc:Subject=one " + tif));
        std::vector<uint8_t> bytes = read_file(tif);
        const std::string from = damage.from, to = damage.to;
        auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
        ASSERT_NE(at, bytes.end());
        std::copy(to.begin(), to.end(), at);
        pxcore_testing::write_file(tif, bytes.data(), bytes.size());

        session s;
        image_holder page;
        ASSERT_GE(PX_load_file(tif.c_str(), &page.image), 0);
        const std::vector<item> items = page_items(s);
        feed_items(items);
        const int32_t saved =
            PX_save_file(page.image, out.c_str(), FLTR_format_word_make(FMT_TIFF, FLTR_COMPRESSION_NONE));
        PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
        ASSERT_EQ(saved, 0);
        const std::string packet = output_of("exiftool -b -XMP " + tif);
        ASSERT_NE(packet.find(to), std::string::npos);
        const auto raw =
            std::count_if(items.begin(), items.end(), [](const item& i) { return i.name == "XMP" && i.id == 700; });
        EXPECT_EQ(raw, damage.whole ? 1 : 0);
        if (damage.whole)
            EXPECT_EQ(output_of("exiftool -b -XMP " + out), packet);
        else
            EXPECT_EQ(output_of("exiftool -s3 -XMP-dc:Title -XMP-dc:Subject " + out), "Tom\none\n");
        EXPECT_EQ(output_of("tiffdump " + out + " | grep -c '^700 (0x2bc)'"), "1\n");
    }
}

// A metadata update of page 2 of three: that page gets the caller's description and IPTC record,
// keeps what the caller did not give (resolution, page number), the other pages keep everything,
// and every page's pixels stay (tiffcmp).
TEST(TiffMetadata, UpdateChangesOnlyTheChosenPage) {
    if (!peers_present() || !tool_available("tiffcmp"))
        GTEST_SKIP() << "exiftool, libtiff-tools or ImageMagick missing";
    temp_dir dir("pxtifmeta");
    std::string parts;
    for (int i = 1; i <= 3; ++i) {
        const std::string part = dir.file("p" + std::to_string(i) + ".tif");
        ASSERT_TRUE(run("/usr/bin/convert -seed " + std::to_string(i) + " -size " + std::to_string(10 * i) +
                        "x9 plasma:fractal -depth 8 -density 150 -compress none TIFF:" + part));
        ASSERT_TRUE(run("exiftool -q -overwrite_original '-ImageDescription=page " + std::to_string(i) + "' " + part));
        parts += " " + part;
    }
    const std::string src = dir.file("three.tif"), dst = dir.file("updated.tif");
    ASSERT_TRUE(run("tiffcp -c zip" + parts + " " + src));
    std::vector<item> feed;
    const auto value = [](const std::string& t) { return bytes(t.begin(), t.end()); };
    feed = {{"", "TIFF", 40, 1, 0, 0, 1, {}},
            {"", "IFD", 0, 1, 0, 0, 1, {}},
            {"", "ImageDescription", 270, 2, 28, 7, 0, value("updated")},
            {"", "IPTC", 7168, 1, 0, 0, 1, {}},
            {"", "IPTC_RECORD", 2, 1, 0, 0, 1, {}},
            {"", "City", 90, 2, 28, 5, 0, value("Ghent")},
            {"", "IPTC_RECORD", 2, 3, 0, 0, 1, {}},
            {"", "IPTC", 7168, 3, 0, 0, 1, {}},
            {"", "IFD", 0, 3, 0, 0, 1, {}},
            {"", "TIFF", 40, 3, 0, 0, 1, {}}};
    feed_items(feed);
    PX_fltr_ctrl_set(40, "SAVE_IPTC_NAA", 1, 4);
    const int32_t status = PX_fltr_metad_update_file(src.c_str(), dst.c_str(), FLTR_format_word_make(FMT_TIFF, 0), 2);
    PX_fltr_ctrl_set(40, "SAVE_IPTC_NAA", 0, 4);
    PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(output_of("tiffinfo -D " + dst + " 2>&1 >/dev/null"), "");
    EXPECT_TRUE(run("tiffcmp " + src + " " + dst));
    EXPECT_EQ(trimmed(output_of("exiftool -s3 -IFD0:ImageDescription " + dst)), "page 1");
    EXPECT_EQ(trimmed(output_of("exiftool -s3 -IFD1:ImageDescription " + dst)), "updated");
    EXPECT_EQ(trimmed(output_of("exiftool -s3 -IFD2:ImageDescription " + dst)), "page 3");
    EXPECT_EQ(trimmed(output_of("exiftool -s3 -IPTC:City " + dst)), "Ghent");
    for (const char* tag : {"IFD1:XResolution", "IFD1:PageNumber", "IFD2:XResolution", "IFD0:PageNumber"}) {
        EXPECT_EQ(trimmed(output_of("exiftool -s3 -" + std::string(tag) + " " + dst)),
                  trimmed(output_of("exiftool -s3 -" + std::string(tag) + " " + src)))
            << tag;
    }
}

// Multi-page files of JPEG pages: every page is copied as it is (tiffcmp finds the same pixels,
// tiffinfo no fault) and the chosen page takes the new description.
TEST(TiffMetadata, UpdateCopiesJpegPages) {
    if (!peers_present() || !tool_available("tiffcmp"))
        GTEST_SKIP() << "exiftool, libtiff-tools or ImageMagick missing";
    temp_dir dir("pxtifmeta");
    const std::string a = dir.file("a.tif"), b = dir.file("b.tif");
    ASSERT_TRUE(run("/usr/bin/convert -size 32x24 gradient:red-blue -depth 8 -compress none TIFF:" + a));
    ASSERT_TRUE(run("/usr/bin/convert -seed 3 -size 40x16 plasma:fractal -depth 8 -compress none TIFF:" + b));
    const std::string src = dir.file("jpeg.tif"), dst = dir.file("out.tif");
    ASSERT_TRUE(run("tiffcp -c jpeg -r 16 " + a + " " + b + " " + a + " " + src));
    const auto value = [](const std::string& t) { return bytes(t.begin(), t.end()); };
    // The callbacks read the items while the update runs: they live until it ends.
    const std::vector<item> feed = {{"", "TIFF", 40, 1, 0, 0, 1, {}},
                                    {"", "IFD", 0, 1, 0, 0, 1, {}},
                                    {"", "ImageDescription", 270, 2, 28, 7, 0, value("updated")},
                                    {"", "IFD", 0, 3, 0, 0, 1, {}},
                                    {"", "TIFF", 40, 3, 0, 0, 1, {}}};
    feed_items(feed);
    const int32_t status = PX_fltr_metad_update_file(src.c_str(), dst.c_str(), FLTR_format_word_make(FMT_TIFF, 0), 2);
    PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(status, 0);
    EXPECT_EQ(output_of("tiffinfo -D " + dst + " 2>&1 >/dev/null"), "");
    // tiffcmp reads decoded strips: both files through libtiff's own decode first.
    const std::string plain_src = dir.file("src-plain.tif"), plain_dst = dir.file("dst-plain.tif");
    ASSERT_TRUE(run("tiffcp -c none " + src + " " + plain_src + " && tiffcp -c none " + dst + " " + plain_dst));
    EXPECT_TRUE(run("tiffcmp " + plain_src + " " + plain_dst));
    EXPECT_EQ(trimmed(output_of("exiftool -s3 -IFD1:ImageDescription " + dst)), "updated");
}

// Pages the update cannot copy: it fails with their error and the destination is not left behind.
TEST(TiffMetadata, UpdateRefusesTiledPages) {
    if (!tool_available("tiffcp") || ::access("/usr/bin/convert", X_OK) != 0) GTEST_SKIP() << "tools missing";
    temp_dir dir("pxtifmeta");
    const std::string plain = dir.file("plain.tif");
    ASSERT_TRUE(run("/usr/bin/convert -size 32x32 gradient:red-blue -depth 8 -compress none TIFF:" + plain));
    const struct {
        const char* name;
        const char* options;
        int64_t code;
    } rows[] = {{"tiled.tif", "-t -w 16 -l 16", -200}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string src = dir.file(row.name), dst = dir.file(std::string("out-") + row.name);
        ASSERT_TRUE(run(std::string("tiffcp ") + row.options + " " + plain + " " + src));
        EXPECT_NE(PX_fltr_metad_update_file(src.c_str(), dst.c_str(), FLTR_format_word_make(FMT_TIFF, 0), 1), 0);
        bool found = false;
        for (int32_t i = 0, n = PX_err_count_get(); i < n; ++i) {
            int64_t code = 0;
            PX_err_record_get(static_cast<uint32_t>(i), nullptr, 0, nullptr, &code, nullptr, nullptr, nullptr, nullptr,
                              0);
            found = found || code == row.code;
        }
        EXPECT_TRUE(found);
        EXPECT_FALSE(std::filesystem::exists(dst));
    }
}

// A grey 8-bit page of one-row strips, 8 samples wide: the block at offset 8, the strip tables
// behind it, then the IFD; each strip's (offset, byte count) as given, Compression as given.
bytes strips_naming(const bytes& block, const std::vector<std::pair<uint32_t, uint32_t>>& strips,
                    uint32_t compression = 1) {
    bytes f{'I', 'I', 42, 0, 0, 0, 0, 0};
    const auto put = [&](uint32_t v, int n) {
        for (int k = 0; k < n; ++k) f.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    f.insert(f.end(), block.begin(), block.end());
    const auto n = static_cast<uint32_t>(strips.size());
    const auto tables = static_cast<uint32_t>(f.size());
    for (const auto& s : strips) put(s.first, 4);
    for (const auto& s : strips) put(s.second, 4);
    const auto ifd = static_cast<uint32_t>(f.size());
    for (int k = 0; k < 4; ++k) f[4 + k] = static_cast<uint8_t>(ifd >> (8 * k));
    const uint32_t entries[][4] = {{256, 3, 1, 8},           {257, 3, 1, n}, {258, 3, 1, compression == 1 ? 8u : 1u},
                                   {259, 3, 1, compression}, {262, 3, 1, 0}, {273, 4, n, tables},
                                   {277, 3, 1, 1},           {278, 3, 1, 1}, {279, 4, n, tables + 4 * n}};
    put(9, 2);
    for (const auto& e : entries) {
        put(e[0], 2);
        put(e[1], 2);
        put(e[2], 4);
        put(e[3], e[1] == 3 ? 2 : 4);
        if (e[1] == 3) put(0, 2);
    }
    put(0, 4);
    return f;
}

// Sources whose strips name their bytes over and over (each strip from its own place to the end of
// the file, as a fuzzer made them): the update either writes a classic TIFF that ends within twice
// the source and 64 KiB, or fails with -2100 and leaves no file behind. Strips naming one block
// (a writer's shared blank strips) share one copy, so such a file copies to about its own size.
TEST(TiffMetadata, UpdateOfSourcesNamingTheirBytesOverAndOverStaysBounded) {
    const bytes block(2000, 0x5A);
    std::vector<std::pair<uint32_t, uint32_t>> to_the_end, shared;
    for (uint32_t i = 0; i < 500; ++i) to_the_end.push_back({8 + 4 * i, 2000 - 4 * i});
    for (uint32_t i = 0; i < 1000; ++i) shared.push_back({8, 8});
    const struct {
        const char* name;
        bytes file;
        int64_t error;  // 0: the update succeeds
        size_t most;    // 0: only the general bound
    } rows[] = {
        {"the fuzzer's Group 4 strips overlapping to the end",
         read_file(std::string(QVX_TESTDATA_DIR) + "/faults/tiff-metadata-update-unbounded-fuzz.bin"), 0, 0},
        {"500 strips, each from its own place to the end", strips_naming(block, to_the_end), -2100, 0},
        {"the same strips coded in Group 4", strips_naming(block, to_the_end, 4), -2100, 0},
        {"1000 strips naming one block", strips_naming(block, shared), 0, 2000 + 8000 + 1024},
    };
    temp_dir dir("pxtifbound");
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_GT(row.file.size(), 8u);
        const std::string src = dir.file("src.tif"), dst = dir.file("dst.tif");
        pxcore_testing::write_file(src, row.file);
        std::filesystem::remove(dst);
        const int32_t status =
            PX_fltr_metad_update_file(src.c_str(), dst.c_str(), FLTR_format_word_make(FMT_TIFF, 0), 1);
        EXPECT_EQ(status == 0 ? 0 : first_code(0), row.error);
        if (row.error != 0) {
            EXPECT_FALSE(std::filesystem::exists(dst));
            continue;
        }
        const bytes out = read_file(dst);
        ASSERT_GE(out.size(), 8u);
        EXPECT_TRUE(out[0] == 'I' && out[1] == 'I' && out[2] == 42 && out[3] == 0);
        // No items given: nothing of the caller's comes on top.
        EXPECT_LE(out.size(), 2 * row.file.size() + 65536 - 256);
        if (row.most) {
            EXPECT_LE(out.size(), row.most);
            if (tool_available("tiffinfo")) {
                EXPECT_EQ(output_of("tiffinfo -D " + dst + " 2>&1 >/dev/null"), "");
            }
        }
    }
}

// Multi-page files, one strip a page, grey 8-bit (palette with a ColorMap). A large out-of-line
// value (tag, type, its bytes) sits on every page: at one place all pages name, or, in the twin,
// a copy of its own on each page; the pages' strips name one block or each its own.
struct sharing {
    const char* name;
    uint32_t pages, width, rows;
    bool strip_shared;
    uint16_t tag, type;
    bytes value;
    bool value_shared;
};

bytes pages_sharing(const sharing& s) {
    bytes f{'I', 'I', 42, 0, 0, 0, 0, 0};
    const auto put = [&](uint32_t v, int n) {
        for (int k = 0; k < n; ++k) f.push_back(static_cast<uint8_t>(v >> (8 * k)));
    };
    const auto even = [&] {
        if (f.size() & 1) f.push_back(0);
    };
    const uint32_t strip_bytes = s.width * s.rows;
    const auto strip_put = [&](uint32_t page) {
        even();
        const auto at = static_cast<uint32_t>(f.size());
        for (uint32_t k = 0; k < strip_bytes; ++k) f.push_back(static_cast<uint8_t>(k * 7 + page * 31));
        return at;
    };
    const auto value_put = [&] {
        even();
        const auto at = static_cast<uint32_t>(f.size());
        f.insert(f.end(), s.value.begin(), s.value.end());
        return at;
    };
    const uint32_t shared_value = s.value_shared ? value_put() : 0;
    const uint32_t shared_strip = s.strip_shared ? strip_put(0) : 0;
    const auto items = static_cast<uint32_t>(s.value.size() / static_cast<size_t>(s.type == 3 ? 2 : 1));
    size_t link = 4;
    for (uint32_t p = 0; p < s.pages; ++p) {
        const uint32_t value = s.value_shared ? shared_value : value_put();
        const uint32_t strip = s.strip_shared ? shared_strip : strip_put(p + 1);
        even();
        const auto ifd = static_cast<uint32_t>(f.size());
        for (int k = 0; k < 4; ++k) f[link + static_cast<size_t>(k)] = static_cast<uint8_t>(ifd >> (8 * k));
        std::vector<std::array<uint32_t, 4>> entries = {{256, 3, 1, s.width},
                                                        {257, 3, 1, s.rows},
                                                        {258, 3, 1, 8},
                                                        {259, 3, 1, 1},
                                                        {262, 3, 1, s.tag == 320 ? 3u : 1u},
                                                        {273, 4, 1, strip},
                                                        {277, 3, 1, 1},
                                                        {278, 3, 1, s.rows},
                                                        {279, 4, 1, strip_bytes}};
        if (s.tag) entries.push_back({s.tag, s.type, items, value});
        std::sort(entries.begin(), entries.end());
        put(static_cast<uint32_t>(entries.size()), 2);
        for (const auto& e : entries) {
            put(e[0], 2);
            put(e[1], 2);
            put(e[2], 4);
            put(e[3], e[1] == 3 && e[2] == 1 ? 2 : 4);
            if (e[1] == 3 && e[2] == 1) put(0, 2);
        }
        link = f.size();
        put(0, 4);
    }
    return f;
}

// Pages that share a large value or block, as writers store them once, copy to about the source's
// size: each is written once and every page names it. The twin that shares nothing keeps a copy a
// page. libtiff reads every page of the copy without complaint, and our reader finds each page's
// pixels, description and profile as in the source.
TEST(TiffMetadata, UpdateOfPagesSharingValuesCopiesAtAboutTheirSize) {
    bytes profile(20000), description(20000), colormap(2 * 768);
    for (size_t k = 0; k < profile.size(); ++k) profile[k] = static_cast<uint8_t>(k * 13 + 5);
    // An ICC header's length and signature, the rest arbitrary.
    profile[0] = 0, profile[1] = 0, profile[2] = 0x4E, profile[3] = 0x20;
    std::memcpy(&profile[36], "acsp", 4);
    for (size_t k = 0; k < description.size(); ++k) description[k] = static_cast<uint8_t>('a' + k % 26);
    description.back() = 0;
    for (size_t k = 0; k < colormap.size(); k += 2) colormap[k + 1] = static_cast<uint8_t>(k / 6);
    const sharing rows[] = {
        {"10 pages naming one ICC profile", 10, 16, 4, false, 34675, 7, profile, true},
        {"10 pages naming one description", 10, 16, 4, false, 270, 2, description, true},
        {"100 palette pages naming one colormap", 100, 16, 4, false, 320, 3, colormap, true},
        {"10 pages naming one strip block", 10, 100, 160, true, 0, 0, {}, false},
        {"the twin: 10 pages, each with its own profile and strip", 10, 16, 4, false, 34675, 7, profile, false},
    };
    temp_dir dir("pxtifshare");
    for (const sharing& row : rows) {
        SCOPED_TRACE(row.name);
        const bytes file = pages_sharing(row);
        const std::string src = dir.file("src.tif"), dst = dir.file("dst.tif");
        pxcore_testing::write_file(src, file);
        std::filesystem::remove(dst);
        const int32_t status =
            PX_fltr_metad_update_file(src.c_str(), dst.c_str(), FLTR_format_word_make(FMT_TIFF, 0), 1);
        ASSERT_EQ(status, 0) << first_code(0);
        const bytes out = read_file(dst);
        EXPECT_LE(out.size(), 2 * file.size() + 65536 - 256);
        EXPECT_LE(out.size(), file.size() + 64 * row.pages);
        if (tool_available("tiffinfo")) {
            EXPECT_EQ(output_of("tiffinfo -D " + dst + " 2>&1 >/dev/null"), "");
            EXPECT_EQ(output_of("tiffdump " + dst + " 2>&1 >/dev/null"), "");
            EXPECT_TRUE(run("tiffcmp " + src + " " + dst));
        }
        struct page_seen {
            std::vector<uint8_t> pixels;
            std::vector<std::string> descriptions;
            bytes profile;
        };
        const auto seen = [](const std::string& path, int32_t p, page_seen* out) {
            session s;
            image_holder image;
            ASSERT_EQ(PX_fltr_load_file(path.c_str(), p, &image.image), 0);
            out->pixels = pxcore_testing::samples_of(image.image);
            out->descriptions = s.values("ImageDescription");
            for (std::string& d : out->descriptions)
                while (!d.empty() && d.back() == 0) d.pop_back();
            out->profile = s.profile;
        };
        for (int32_t p = 1; p <= static_cast<int32_t>(row.pages); ++p) {
            SCOPED_TRACE(p);
            page_seen from, to;
            seen(src, p, &from);
            seen(dst, p, &to);
            ASSERT_FALSE(from.pixels.empty());
            EXPECT_EQ(to.pixels, from.pixels);
            EXPECT_EQ(to.descriptions, from.descriptions);
            EXPECT_EQ(to.profile, from.profile);
            if (row.tag == 270) {
                ASSERT_FALSE(to.descriptions.empty());
                EXPECT_EQ(to.descriptions.back(), std::string(description.begin(), description.end() - 1));
            }
            if (row.tag == 34675) {
                EXPECT_EQ(to.profile, profile);
            }
        }
    }
}

// The chosen page of pages sharing one description takes the caller's, of the same length: its
// own copy, while the pages before and after it keep naming the shared one.
TEST(TiffMetadata, UpdatedPageAmongPagesSharingAValueGetsItsOwn) {
    if (!tool_available("tiffinfo")) GTEST_SKIP() << "libtiff-tools missing";
    const std::string shared(39, 'a'), given(39, 'b');
    bytes value(shared.begin(), shared.end());
    value.push_back(0);
    const bytes file = pages_sharing({"", 3, 16, 4, false, 270, 2, value, true});
    temp_dir dir("pxtifshare");
    const std::string src = dir.file("src.tif"), dst = dir.file("dst.tif");
    pxcore_testing::write_file(src, file);
    const std::vector<item> feed = {{"", "TIFF", 40, 1, 0, 0, 1, {}},
                                    {"", "IFD", 0, 1, 0, 0, 1, {}},
                                    {"", "ImageDescription", 270, 2, 28, 39, 0, bytes(given.begin(), given.end())},
                                    {"", "IFD", 0, 3, 0, 0, 1, {}},
                                    {"", "TIFF", 40, 3, 0, 0, 1, {}}};
    feed_items(feed);
    const int32_t status = PX_fltr_metad_update_file(src.c_str(), dst.c_str(), FLTR_format_word_make(FMT_TIFF, 0), 2);
    PX_fltr_metad_callback_set(nullptr, nullptr, nullptr, nullptr);
    ASSERT_EQ(status, 0) << first_code(0);
    EXPECT_EQ(output_of("tiffinfo -D " + dst + " 2>&1 >/dev/null"), "");
    const std::string listing = output_of("tiffinfo " + dst + " 2>/dev/null | grep ImageDescription");
    EXPECT_EQ(listing, "  ImageDescription: " + shared + "\n  ImageDescription: " + given +
                           "\n  ImageDescription: " + shared + "\n");
}

// The caller's own tags when it gives no items: a tag the writer made is replaced (never doubled),
// one the writer computes from the page is not, new ones are added.
TEST(TiffMetadata, CallerTagsReplaceOrAddButNeverDouble) {
    if (!tool_available("tiffdump") || ::access("/usr/bin/convert", X_OK) != 0) GTEST_SKIP() << "tools missing";
    temp_dir dir("pxtifmeta");
    const std::string src = dir.file("src.tif"), out = dir.file("out.tif");
    ASSERT_TRUE(run("/usr/bin/convert -size 12x7 gradient:red-blue -depth 8 -compress none TIFF:" + src));
    image_holder page;
    ASSERT_EQ(PX_load_file(src.c_str(), &page.image), 0);
    static int calls = 0;
    calls = 0;
    PX_save_tag_CB_register(
        nullptr,
        [](void*, uint32_t* tag, int32_t* type, void* buffer, int32_t* size) -> int32_t {
            const struct {
                uint32_t tag;
                int32_t type;
                std::string bytes;
            } given[] = {{305, 2, std::string("my tool\0", 8)},
                         {256, 4, std::string("\x05\0\0\0", 4)},
                         {65000, 4, std::string("\x07\0\0\0", 4)},
                         {305, 2, std::string("my tool\0", 8)}};
            // Asked first for the size (no buffer), then for the bytes.
            if (calls >= 4) return 0;
            const auto& g = given[calls];
            *tag = g.tag;
            *type = g.type;
            *size = static_cast<int32_t>(g.bytes.size());
            if (buffer) {
                std::memcpy(buffer, g.bytes.data(), g.bytes.size());
                ++calls;
            }
            return 1;
        },
        nullptr);
    const int32_t saved = PX_save_file(page.image, out.c_str(), FLTR_format_word_make(FMT_TIFF, FLTR_COMPRESSION_NONE));
    PX_save_tag_CB_register(nullptr, nullptr, nullptr);
    ASSERT_EQ(saved, 0);
    const std::string dump = output_of("tiffdump " + out);
    const auto occurrences = [&](const std::string& what) {
        int n = 0;
        for (size_t at = dump.find(what); at != std::string::npos; at = dump.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(occurrences("Software (305)"), 1);
    EXPECT_NE(dump.find("<my tool"), std::string::npos) << dump;
    EXPECT_EQ(occurrences("65000 (0xfde8)"), 1) << dump;
    EXPECT_NE(dump.find("ImageWidth (256) LONG (4) 1<12>"), std::string::npos) << dump;
}

// Hand-made pages for what peers do not write: the text counts, unknown tags, a short profile,
// the XMP switch.
TEST(TiffMetadata, TextCountsUnknownTagsShortProfileAndRawXmp) {
    const bytes pixels(4 * 2, 0x80);
    page p = simple_page(4, 2, 1, 8, 1, pixels);
    p.entries.push_back({270, 2, {'a', 'b', 'c', 0}});                      // count 4, three characters
    p.entries.push_back({271, 2, {'x', 'y', 0, 'z', 'z', 0, 0, 0, 0, 0}});  // count 10, text ends after two
    p.entries.push_back({40000, 3, {7, 8}});                                // no dictionary row
    p.entries.push_back({700, 1, {'<', 'x', '/', '>'}});
    p.entries.push_back({34675, 7, std::vector<uint32_t>(100, 1)});
    std::sort(p.entries.begin(), p.entries.end(), [](const entry& a, const entry& b) { return a.tag < b.tag; });
    const bytes file = tiff_make({p});
    const int32_t off = 0;
    PX_gctrl_item_set("XMP.Parse", 11, &off, 4, nullptr);
    session s;
    image_holder image;
    ASSERT_EQ(PX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 0, &image.image), 0);
    const int64_t warning = first_code(1);
    const int32_t on = 1;
    PX_gctrl_item_set("XMP.Parse", 11, &on, 4, nullptr);
    const auto find = [&](const std::string& name) {
        const auto it = std::find_if(s.items.begin(), s.items.end(), [&](const item& i) { return i.name == name; });
        return it == s.items.end() ? item{} : *it;
    };
    EXPECT_EQ(find("ImageDescription").count, 3);
    EXPECT_EQ(find("Make").count, 2);
    const item unknown = find("UNDEFINED");
    EXPECT_EQ(unknown.id, 40000);
    EXPECT_EQ(unknown.count, 2);
    const item xmp = find("XMP");
    EXPECT_EQ(xmp.id, 700);
    EXPECT_EQ(xmp.text(), "<x/>");
    // A profile too short for its header: its item, a warning, and nothing attached.
    EXPECT_EQ(find("ICCColorProfile").count, 100);
    EXPECT_TRUE(s.profile.empty());
    EXPECT_EQ(warning, -4750);
}

// The tag-set road: every tag of the page with its field type and value bytes, numbers below
// 10000 moved up by 10000.
TEST(TiffMetadata, TagSetCallbackGetsEveryTag) {
    page p = simple_page(4, 2, 1, 8, 1, bytes(8, 0x10));
    p.entries.push_back({33432, 2, {'m', 'e', 0}});  // Copyright
    const bytes file = tiff_make({p});
    struct tag_seen {
        uint32_t tag;
        int32_t type, size;
        bytes value;
    };
    std::vector<tag_seen> seen;
    PX_load_tag_CB_register(
        [](void* user, uint32_t tag, int32_t type, const void* value, int32_t size) -> int32_t {
            const auto* b = static_cast<const uint8_t*>(value);
            static_cast<std::vector<tag_seen>*>(user)->push_back({tag, type, size, b ? bytes(b, b + size) : bytes()});
            return 0;
        },
        &seen);
    image_holder image;
    const int32_t status = PX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 0, &image.image);
    PX_load_tag_CB_register(nullptr, nullptr);
    ASSERT_EQ(status, 0);
    const auto find = [&](uint32_t tag) {
        const auto it = std::find_if(seen.begin(), seen.end(), [&](const tag_seen& t) { return t.tag == tag; });
        return it == seen.end() ? tag_seen{0, 0, 0, {}} : *it;
    };
    const tag_seen width = find(10256);
    EXPECT_EQ(width.type, 4);  // the hand-made page writes its sizes as LONG
    EXPECT_EQ(width.value, bytes({4, 0, 0, 0}));
    const tag_seen copyright = find(33432);
    EXPECT_EQ(copyright.type, 2);
    EXPECT_EQ(copyright.value, bytes({'m', 'e', 0}));
    EXPECT_EQ(find(256).tag, 0u);
}

std::vector<uint32_t> as_values(const bytes& b) { return std::vector<uint32_t>(b.begin(), b.end()); }

// Resource blocks in the PhotoshopResources tag: the records reported, in order, until the walk
// meets a record it cannot take.
TEST(TiffMetadata, PhotoshopResourcesWalkedUntilARecordDoesNotFit) {
    const bytes iptc = {0x1C, 2, 25, 0, 5, 'a', 'l', 'p', 'h', 'a'};
    const bytes names = {3, 'R', 'e', 'd', 4, 'G', 'r', 'e', 'y'};
    struct row {
        const char* name;
        bytes block;
        std::vector<int32_t> ids;           // resources reported, in order
        std::vector<std::string> comments;  // their names, where not empty
    };
    const bytes odd = psir_record(1000, "", bytes(3, 9));
    const bytes five = psir_record(1001, "abcde", bytes(2, 1));
    const bytes four = psir_record(1002, "abcd", bytes(4, 2));
    bytes past_end = psir_record(1003, "", bytes(8, 3));
    past_end[past_end.size() - 9] = 200;  // the size reaches past the block
    bytes name_past = {'8', 'B', 'I', 'M', 0x03, 0xEE, 60, 'x', 'y'};
    const std::vector<row> rows = {
        {"odd data, names of five, four and no characters",
         [&] {
             bytes b = odd;
             b.insert(b.end(), five.begin(), five.end());
             b.insert(b.end(), four.begin(), four.end());
             return b;
         }(),
         {1000, 1001, 1002},
         {"abcde", "abcd"}},
        {"second record not 8BIM",
         [&] {
             bytes b = odd;
             b.insert(b.end(), {'X', 'B', 'I', 'M', 0, 0, 0, 0, 0, 0, 0, 0});
             return b;
         }(),
         {1000},
         {}},
        {"size past the block",
         [&] {
             bytes b = odd;
             b.insert(b.end(), past_end.begin(), past_end.end());
             return b;
         }(),
         {1000},
         {}},
        {"name past the block",
         [&] {
             bytes b = odd;
             b.insert(b.end(), name_past.begin(), name_past.end());
             return b;
         }(),
         {1000},
         {}},
        {"IPTC record and channel names",
         [&] {
             bytes b = psir_record(1028, "", iptc);
             const bytes n = psir_record(1006, "", names);
             b.insert(b.end(), n.begin(), n.end());
             return b;
         }(),
         {1028, 1006},
         {}},
        {"shorter than a record", bytes{'8', 'B', 'I'}, {}, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        page p = simple_page(4, 2, 1, 8, 1, bytes(8, 0x40));
        p.entries.push_back({34377, 7, as_values(r.block)});
        const bytes file = tiff_make({p});
        session s;
        image_holder image;
        ASSERT_EQ(PX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 0, &image.image), 0);
        const auto group = s.group("PhotoshopResources", 34377);
        std::vector<int32_t> ids;
        std::vector<std::string> comments;
        for (const item& i : group) {
            if (i.kind == 1 && i.name == "PhotoshopImageResource") ids.push_back(i.id);
            if (i.kind == 2 && i.name == "Comment") comments.push_back(i.text());
        }
        EXPECT_EQ(ids, r.ids);
        EXPECT_EQ(comments, r.comments);
        if (!r.ids.empty() && r.ids[0] == 1000) {
            const auto size = std::find_if(group.begin(), group.end(),
                                           [](const item& i) { return i.name == "PhotoshopImageResourceSize"; });
            ASSERT_NE(size, group.end());
            EXPECT_EQ(size->value, bytes({3, 0, 0, 0}));
        }
        if (!r.ids.empty() && r.ids[0] == 1028) {
            EXPECT_EQ(s.values("Keywords"), std::vector<std::string>{"alpha"});
        }
    }
}

// Alpha-channel names and display infos in the page's resources describe its extra channels.
TEST(TiffMetadata, ChannelNamesAndDisplayInfosDescribeExtraChannels) {
    const bytes names = {4, 'S', 'p', 'o', 't', 5, 'S', 'h', 'a', 'd', 'e'};
    const auto record = [](uint16_t space, std::vector<uint16_t> c, uint16_t opacity, uint8_t kind) {
        bytes r;
        const auto be = [&](uint16_t v) {
            r.push_back(static_cast<uint8_t>(v >> 8));
            r.push_back(static_cast<uint8_t>(v));
        };
        be(space);
        for (uint16_t v : c) be(v);
        be(opacity);
        r.push_back(kind);
        r.push_back(0);
        return r;
    };
    bytes infos = record(0, {65535, 0, 0, 0}, 70, 2);         // RGB red, a spot colour
    const bytes second = record(2, {0, 0, 0, 65535}, 30, 0);  // CMYK black, a mask
    infos.insert(infos.end(), second.begin(), second.end());
    bytes block = psir_record(1006, "", names);
    const bytes b2 = psir_record(1007, "", infos);
    block.insert(block.end(), b2.begin(), b2.end());
    page p = simple_page(3, 2, 5, 8, 2, bytes(3 * 2 * 5, 0x55));
    p.entries.push_back({338, 3, {0, 0}});  // two unspecified extra samples
    p.entries.push_back({34377, 7, as_values(block)});
    std::sort(p.entries.begin(), p.entries.end(), [](const entry& a, const entry& b) { return a.tag < b.tag; });
    const bytes file = tiff_make({p});
    image_holder image;
    ASSERT_EQ(PX_load_mem(file.data(), static_cast<int64_t>(file.size()), 1, 0, &image.image), 0);
    int64_t count = 0;
    PX_image_extra_channel_info_count_get(image.image, &count);
    ASSERT_EQ(count, 2);
    const struct {
        const char* name;
        int16_t opacity;
    } expected[] = {{"Spot", 70}, {"Shade", 30}};
    const auto check = [&](HIORRA page) {
        int64_t n = 0;
        PX_image_extra_channel_info_count_get(page, &n);
        ASSERT_EQ(n, 2);
        for (int64_t i = 0; i < n; ++i) {
            PXExtraChannelInfo* info = nullptr;
            ASSERT_EQ(PX_image_extra_channel_info_entry_copy_get(page, i, &info), 0);
            const char* name = nullptr;
            PX_extra_channel_info_name_get(info, &name);
            int16_t opacity = 0;
            PX_extra_channel_info_opacity_get(info, &opacity);
            EXPECT_STREQ(name, expected[i].name);
            EXPECT_EQ(opacity, expected[i].opacity);
            PX_extra_channel_info_delete(info);
        }
    };
    check(image.image);
    // Saved and loaded again: the writer describes the channels the same way.
    temp_dir dir("pxtifmeta");
    const std::string out = dir.file("channels.tif");
    ASSERT_EQ(PX_save_file(image.image, out.c_str(), FLTR_format_word_make(FMT_TIFF, FLTR_COMPRESSION_NONE)), 0);
    image_holder again;
    ASSERT_EQ(PX_load_file(out.c_str(), &again.image), 0);
    SCOPED_TRACE("after a save");
    check(again.image);
}

}  // namespace
