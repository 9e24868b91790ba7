// Palette files in every form, and palette and entry access on images.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "ip_testing.h"
#include "palette.h"
#include "runtime/file_testing.h"

namespace {

using ip_test::image_ref;
using pxcore_testing::read_file;
using pxcore_testing::write_file;

// Makes repeatable entries that differ in all four bytes. PXRGBQuad is filled in the order blue,
// green, red, reserved.
std::vector<PXRGBQuad> entries(int32_t count, uint32_t seed) {
    std::vector<PXRGBQuad> out(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // The unsigned product wraps, which is well defined, and its four bytes become the four
        // fields. Adding 1 keeps entry 0 from being just the seed.
        const uint32_t v = (static_cast<uint32_t>(i) + 1) * 2654435761u ^ seed;
        out[static_cast<std::size_t>(i)] = PXRGBQuad{static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                                                     static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    }
    return out;
}

// The starting values are ones a load does not produce, so a test can tell a result that was
// written from one left alone. Each entry starts as blue 1, green 2, red 3, reserved 4.
struct loaded {
    int32_t status = 0;
    int32_t count = -1;
    uint32_t form = 99;
    std::vector<PXRGBQuad> entries = std::vector<PXRGBQuad>(256, PXRGBQuad{1, 2, 3, 4});
};

// Clears earlier errors first, because the status is the thread's error count and would otherwise
// include them.
loaded load(const std::string& path, int32_t raw_order) {
    loaded l;
    KR_error_clear();
    l.status = iPX_palette_load(path.c_str(), l.entries.data(), &l.count, raw_order, &l.form);
    return l;
}

// reserved is compared on request, since four of the six forms do not store it.
bool same(const PXRGBQuad& a, const PXRGBQuad& b, bool reserved) {
    return a.red == b.red && a.green == b.green && a.blue == b.blue && (!reserved || a.reserved == b.reserved);
}

TEST(PaletteFiles, EveryFormLoadsBackWhatWasSaved) {
    pxcore_testing::temp_dir dir("pxpalette");
    struct Case {
        uint32_t form;
        int32_t count;
        // Expected file size in bytes, or -1 for text, where the size is not checked.
        int64_t size;
        int32_t raw_order;  // for loading raw forms as saved
    };
    // The Halo counts sit on the block boundary: 170 entries fill 510 bytes of one block, and
    // entry 171 needs a second. The empty palettes check that a file with no entries still loads
    // and reports its form.
    const Case cases[] = {
        {1, 2, 6, 1},          {2, 16, 64, 1},         {3, 16, 48, 0},         {4, 256, 1024, 0},   {1, 256, 768, 1},
        {5, 0, -1, 0},         {5, 1, -1, 0},          {5, 256, -1, 0},        {6, 0, 40 + 512, 0}, {6, 1, 40 + 512, 0},
        {6, 170, 40 + 512, 0}, {6, 171, 40 + 1024, 0}, {6, 256, 40 + 1024, 0},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("p" + std::to_string(c.form) + "_" + std::to_string(c.count));
        const auto saved = entries(c.count, c.form);
        KR_error_clear();
        ASSERT_EQ(iPX_palette_save(path.c_str(), saved.data(), c.count, c.form), 0) << c.form << "/" << c.count;
        if (c.size >= 0) {
            EXPECT_EQ(static_cast<int64_t>(read_file(path).size()), c.size) << c.form << "/" << c.count;
        }
        // Raw files do not record their byte order, so the load must be told the order used for
        // saving.
        const loaded l = load(path, c.raw_order);
        EXPECT_EQ(l.status, 0);
        EXPECT_EQ(l.form, c.form);
        EXPECT_EQ(l.count, c.count);
        const bool reserved = c.form == 2 || c.form == 4;
        for (int32_t i = 0; i < c.count; ++i) {
            ASSERT_TRUE(same(l.entries[static_cast<std::size_t>(i)], saved[static_cast<std::size_t>(i)], reserved))
                << "form " << c.form << " entry " << i;
        }
        // Forms without a reserved byte leave the caller's reserved bytes alone.
        if (c.count > 0 && !reserved) {
            // The 4 is the value that loaded puts there before the call.
            EXPECT_EQ(l.entries[0].reserved, 4);
        }
    }
}

TEST(PaletteFiles, LayoutsOfTheForms) {
    pxcore_testing::temp_dir dir("pxpalette");
    // A raw 3-byte file read in the other byte order swaps red and blue.
    const auto saved = entries(16, 5);
    const std::string raw = dir.file("raw");
    ASSERT_EQ(iPX_palette_save(raw.c_str(), saved.data(), 16, 3), 0);
    // The file was saved red first as form 3. Reading it blue first is no error, as the 48 bytes
    // fit both orders, so it comes back as form 1 with red and blue exchanged.
    const loaded swapped = load(raw, 1);
    EXPECT_EQ(swapped.form, 1u);
    EXPECT_EQ(swapped.entries[3].blue, saved[3].red);
    EXPECT_EQ(swapped.entries[3].red, saved[3].blue);

    // Halo: header fields, a filler after entry 170, the data padded to 512-byte blocks.
    const auto many = entries(256, 6);
    const std::string halo = dir.file("halo");
    ASSERT_EQ(iPX_palette_save(halo.c_str(), many.data(), 256, 6), 0);
    const auto h = read_file(halo);
    // A 40-byte header and two blocks of 512 bytes.
    ASSERT_EQ(h.size(), 1064u);
    EXPECT_EQ(h[0], 'A');
    EXPECT_EQ(h[1], 'H');
    // The size field counts the data blocks without the header.
    EXPECT_EQ(h[4] | (h[5] << 8), 1024);
    EXPECT_EQ(h[6], 10);
    EXPECT_EQ(h[12] | (h[13] << 8), 256);
    uint8_t max_red = 0;
    for (const auto& e : many) max_red = std::max(max_red, e.red);
    EXPECT_EQ(h[14] | (h[15] << 8), max_red);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[20])), "Zentrova 18.1.0");
    // Entries 0 to 170 take 171 * 3 = 513 bytes, so the two filler bytes lie at data offsets 513
    // and 514 and entry 171 starts at 515.
    EXPECT_EQ(h[40 + 171 * 3], 0);
    EXPECT_EQ(h[40 + 171 * 3 + 1], 0);
    EXPECT_EQ(h[40 + 171 * 3 + 2], many[171].red);
    // The entries and the filler take 768 + 2 = 770 bytes, which leaves 1024 - 770 = 254 bytes of
    // padding.
    for (std::size_t i = h.size() - 254; i < h.size(); ++i) {
        ASSERT_EQ(h[i], 0) << i;
    }

    // Text: the header line and one line per entry, CR LF.
    const std::string text = dir.file("text");
    ASSERT_EQ(iPX_palette_save(text.c_str(), saved.data(), 2, 5), 0);
    const auto t = read_file(text);
    char want[200];
    std::snprintf(want, sizeof(want), "Zentrova Palette File ver 18.1.0\r\n  0  %3d %3d %3d\r\n  1  %3d %3d %3d\r\n",
                  saved[0].red, saved[0].green, saved[0].blue, saved[1].red, saved[1].green, saved[1].blue);
    EXPECT_EQ(std::string(t.begin(), t.end()), want);

    // Indices above 255 are skipped; values are taken modulo 256.
    const std::string hand = dir.file("hand");
    // Commas and spaces both separate numbers. The group for index 300 is dropped, so two entries
    // are counted, and 256, 257 and 511 become red 0, green 1 and blue 255.
    const std::string body = "Zentrova Palette File ver 18.1.0\r\n0, 255, 0, 0\r\n300 1 2 3\r\n7 256 257 511\r\n";
    write_file(hand, body.data(), body.size());
    const loaded l = load(hand, 0);
    EXPECT_EQ(l.status, 0);
    EXPECT_EQ(l.form, 5u);
    EXPECT_EQ(l.count, 2);
    EXPECT_TRUE(same(l.entries[0], PXRGBQuad{0, 0, 255, 0}, false));
    EXPECT_TRUE(same(l.entries[7], PXRGBQuad{255, 1, 0, 0}, false));
}

TEST(PaletteFiles, BadAndHostileFilesAreErrors) {
    pxcore_testing::temp_dir dir("pxpalette");
    struct Case {
        const char* what;
        std::string bytes;
        // The code and line expected in the last record; where a load leaves two records, the
        // earlier one is not compared.
        int64_t code;
        int32_t line;
    };
    // The smallest header recognised as Halo, with a declared count of 0. The cases below change
    // the count or cut it short.
    std::string halo_head(40, '\0');
    halo_head[0] = 'A';
    halo_head[1] = 'H';
    halo_head[6] = 10;
    std::string halo_256 = halo_head;
    halo_256[12] = 0;
    // The low byte comes first, so 0 and 1 mean 256. Those entries need 770 bytes and the case
    // supplies 700.
    halo_256[13] = 1;  // 256 entries declared
    std::string halo_huge = halo_head;
    halo_huge[12] = static_cast<char>(0xE8);
    // 0x03E8 is 1000. The 4000 bytes that follow would be enough for 3000 bytes of entries and
    // their fillers, so the refusal comes from the limit of 256 and not from a short file.
    halo_huge[13] = 3;  // 1000 entries
    const Case cases[] = {
        {"1000 bytes of nothing", std::string(1000, 'x'), -2395, 397},
        {"empty file", "", -2395, 397},
        {"Halo cut inside the entries", halo_256 + std::string(700, '\x11'), -2397, 692},
        {"Halo cut inside the header", halo_head.substr(0, 30), -2397, 667},
        {"Halo with more entries than a palette holds", halo_huge + std::string(4000, '\0'), -3320, 680},
        {"text cut inside an entry", "Zentrova Palette File ver 18.1.0\r\n0 1 2 3\r\n1 4", -2397, 2},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("bad");
        write_file(path, c.bytes.data(), c.bytes.size());
        loaded l = load(path, 0);
        // Only the sign of failure is checked here, because an unrecognised file counts two errors
        // and the others one.
        EXPECT_GT(l.status, 0) << c.what;
        const auto r = ip_test::last_record();
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(r.line, c.line) << c.what;
        EXPECT_EQ(r.file, "palette") << c.what;
        // Text is left out because its complete entries are stored before the cut one is noticed;
        // Halo files are checked in full first.
        if (std::string(c.what).rfind("Halo", 0) == 0) {
            EXPECT_EQ(l.count, 0) << c.what;
            EXPECT_TRUE(same(l.entries[0], PXRGBQuad{1, 2, 3, 4}, true)) << c.what << ": nothing stored";
        }
    }
    // Not detected: both records, form 0 and no entries.
    write_file(dir.file("bad"), std::string(1000, 'x').data(), 1000);
    // 1000 bytes match neither a signature nor a raw size.
    loaded l = load(dir.file("bad"), 0);
    EXPECT_EQ(l.status, 2);
    EXPECT_EQ(l.form, 0u);
    EXPECT_EQ(l.count, 0);

    // Names that are no palette file: missing, a folder, a pipe (never waited on).
    const std::string fifo = dir.file("fifo");
    // Nothing opens the other end, so a load that waited for a writer would hang the test here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The empty name stands for the test folder itself. All three cases end at the same record,
    // made before any form is looked for.
    for (const std::string& name : {dir.file("missing"), dir.file(""), fifo}) {
        l = load(name, 0);
        EXPECT_EQ(l.status, 1) << name;
        EXPECT_EQ(ip_test::last_record().code, -2030) << name;
        EXPECT_EQ(ip_test::last_record().line, 409) << name;
    }

    // Saves refused before any file is made.
    const auto some = entries(4, 1);
    const std::string out = dir.file("out");
    KR_error_clear();
    EXPECT_EQ(iPX_palette_save(out.c_str(), some.data(), 4, 7), 1);
    EXPECT_EQ(ip_test::last_record().code, -2395);
    EXPECT_EQ(ip_test::last_record().line, 542);
    KR_error_clear();
    // The vector holds just 4 entries, so the count must be refused before any entry is read.
    EXPECT_EQ(iPX_palette_save(out.c_str(), some.data(), 300, 6), 1);
    EXPECT_EQ(ip_test::last_record().code, -3320);
    EXPECT_FALSE(std::filesystem::exists(out));
    KR_error_clear();
    // The arguments are valid this time, and the failure comes from creating the file in a folder
    // that does not exist.
    EXPECT_EQ(iPX_palette_save(dir.file("no/such/folder").c_str(), some.data(), 4, 1), 1);
    EXPECT_EQ(ip_test::last_record().code, -2031);

    // A save replaces the old file whole and leaves no temporary behind.
    KR_error_clear();
    ASSERT_EQ(iPX_palette_save(out.c_str(), some.data(), 2, 1), 0);
    // Writes text over the 6-byte raw file saved just before. Getting 4 entries back shows that
    // the new contents were taken in full.
    ASSERT_EQ(iPX_palette_save(out.c_str(), some.data(), 4, 5), 0);
    EXPECT_EQ(load(out, 0).count, 4);
    // A temporary file left beside the target would raise this number.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("")), {}), 3);  // bad, fifo, out
}

// Uses a 4-bit indexed page with 16 entries for the working cases, then pages whose depth is
// refused.
TEST(PaletteImages, EntriesOfImagesWithAndWithoutPalettes) {
    image_ref indexed(ip_test::page(4, 4, PX_CS_INDEXED, {4}, 1));
    page_dib(indexed.h)->PaletteAlloc(16);
    KR_error_clear();
    const uint8_t bgr[3] = {10, 20, 30};
    // A nonzero reserved byte set beforehand makes the clearing by iPX_palette_entry_set visible
    // below.
    page_dib(indexed.h)->PaletteGet()->Data()[5].reserved = 9;
    EXPECT_EQ(iPX_palette_entry_set(indexed.h, bgr, 5), 0);
    uint8_t back[3] = {};
    EXPECT_EQ(iPX_palette_entry_get(indexed.h, back, 5), 0);
    EXPECT_EQ(std::vector<uint8_t>(back, back + 3), std::vector<uint8_t>(bgr, bgr + 3));
    EXPECT_EQ(page_dib(indexed.h)->PaletteGet()->Data()[5].reserved, 0);
    // Index 16 is the first one past the palette, and the record carries it as value1.
    EXPECT_EQ(iPX_palette_entry_get(indexed.h, back, 16), 1);
    EXPECT_EQ(ip_test::last_record().code, -3320);
    EXPECT_EQ(ip_test::last_record().line, 210);
    EXPECT_EQ(ip_test::last_record().value1, 16);
    KR_error_clear();
    EXPECT_EQ(iPX_palette_entry_set(indexed.h, bgr, 16), 1);
    EXPECT_EQ(ip_test::last_record().line, 170);

    std::vector<PXRGBQuad> all(16);
    KR_error_clear();
    EXPECT_EQ(iPX_palette_get(indexed.h, all.data()), 0);
    // The triple is blue, green, red, so red is its third value.
    EXPECT_EQ(all[5].red, 30);
    all[0] = PXRGBQuad{1, 2, 3, 4};
    EXPECT_EQ(iPX_palette_set(indexed.h, all.data()), 0);
    // Setting the whole palette keeps the reserved byte given, whereas setting one entry zeroes
    // it.
    EXPECT_EQ(page_dib(indexed.h)->PaletteGet()->Data()[0].reserved, 4);

    struct NoPalette {
        int32_t colorspace;
        std::vector<int64_t> depths;
        // The sum of the channel depths, which the record reports as value1: three channels of 8
        // give 24.
        int64_t bits;
    };
    for (const NoPalette& n :
         {NoPalette{PX_CS_RGB, {8, 8, 8}, 24}, NoPalette{PX_CS_GY, {16}, 16}, NoPalette{PX_CS_GY, {12}, 12}}) {
        image_ref image(ip_test::page(4, 4, n.colorspace, n.depths, 2));
        // Brings the four routines to one signature so that the loop can run them alike; the
        // lambdas capture nothing and so convert to plain function pointers. The expected line
        // shows which routine made the record, as the code is the same for all.
        struct Call {
            int32_t line;
            int32_t (*run)(HIORRA, std::vector<PXRGBQuad>&, uint8_t*);
        };
        const Call calls[] = {
            {85, [](HIORRA i, std::vector<PXRGBQuad>& a, uint8_t*) { return iPX_palette_get(i, a.data()); }},
            {116, [](HIORRA i, std::vector<PXRGBQuad>& a, uint8_t*) { return iPX_palette_set(i, a.data()); }},
            {196, [](HIORRA i, std::vector<PXRGBQuad>&, uint8_t* b) { return iPX_palette_entry_get(i, b, 0); }},
            {152, [](HIORRA i, std::vector<PXRGBQuad>&, uint8_t* b) { return iPX_palette_entry_set(i, b, 0); }},
        };
        for (const Call& c : calls) {
            KR_error_clear();
            // A return of 1 shows that the refusal is recorded once and that the routine adds no
            // second error after palette_dib.
            EXPECT_EQ(c.run(image.h, all, back), 1);
            const auto r = ip_test::last_record();
            EXPECT_EQ(r.code, -3101);
            EXPECT_EQ(r.line, c.line);
            EXPECT_EQ(r.value1, n.bits);
        }
    }
}

}  // namespace
