// The raster services against images the peer tools make at test time (ImageMagick's and djpeg's
// pixels are the oracle), the PngSuite, hostile files and names, and the OLE item handler.

#include <sys/resource.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "cadkit/gi_recorder.h"
#include "cadkit/ole_item_handler.h"
#include "cadkit/raster_services.h"
#include "cadkit/render.h"
#include "cadkit/rx_dictionary.h"
#include "cadkit/testing.h"
#include "platform/common/byte_order.h"
#include "svc_test_support.h"

namespace {

using cadkit::svc::testing::havePeers;
using cadkit::svc::testing::largestDifference;
using cadkit::svc::testing::peerPixels;
using cadkit::svc::testing::pixelsOf;
using cadkit::svc::testing::rasterServices;
using cadkit::svc::testing::readFile;
using cadkit::svc::testing::run;
using cadkit::svc::testing::writeFile;

// Absolute paths, among the ones havePeers() probes, so a test that has passed that check runs
// exactly the programs it found.
const std::string kConvert = "/usr/bin/convert", kCjpeg = "/usr/bin/cjpeg", kTiffcp = "/usr/bin/tiffcp";

// The source pictures every fixture is made from: 97 pixels wide, so rows need padding at every
// depth.
void makeSources(const std::string& root) {
    // The fixed seed is there to make the plasma repeat between runs. At 97 pixels a 1-bit row
    // takes 13 bytes and pads to 16, and a 24-bit row takes 291 and pads to 292. ASSERT_TRUE
    // returns from the function it stands in, so this helper must be void, and a failure leaves
    // the helper rather than the calling test.
    ASSERT_TRUE(run(kConvert, {"-seed", "7", "-size", "97x61", "plasma:fractal", "-depth", "8", root + "/src.png"}));
    ASSERT_TRUE(run(kConvert, {root + "/src.png", root + "/src.ppm"}));
    // The fax codings hold bilevel pictures only, so tiffcp needs a 1-bit source for G3 and G4.
    // Both TIFF sources are uncompressed, which leaves the compression to the tiffcp step that
    // makes each fixture.
    ASSERT_TRUE(
        run(kConvert, {root + "/src.png", "-monochrome", "-depth", "1", "-compress", "none", root + "/bw.tif"}));
    ASSERT_TRUE(run(kConvert, {root + "/src.png", "-depth", "8", "-compress", "none", root + "/rgb.tif"}));
}

// One picture to make and what the services must answer for it. A new row needs its output name in
// both file and args: file is what the tests load, args is where the tool writes it.
struct Fixture {
    const char* file;
    // The program making it, and its arguments ({} is the root folder).
    std::string program;
    std::vector<std::string> args;
    // The depth of the decoded image, which may differ from the depth in the file: g2.png is
    // written with 2 bits and expected at 4, rgb16.png has 16 bits a channel and is expected at
    // 24, and p8t.png is a palette picture whose transparency makes it 32.
    unsigned depth;
    int colors;  // -1: not looked at
    cadkit::svc::testing::Peer peer = cadkit::svc::testing::Peer::imageMagickAsTagged;
};

// Replaces "{}" anywhere in an argument, so prefixed names work too: with root /tmp/r,
// "PNG8:{}/p8t.png" becomes "PNG8:/tmp/r/p8t.png". The search restarts from the front after each
// replacement, so it ends only if root itself holds no "{}".
std::vector<std::string> inRoot(const std::vector<std::string>& args, const std::string& root) {
    std::vector<std::string> out;
    for (std::string a : args) {
        for (std::size_t at; (at = a.find("{}")) != std::string::npos;) a.replace(at, 2, root);
        out.push_back(a);
    }
    return out;
}

// Built once, on the first call, and handed out by reference, so the making loop and the checking
// loops walk the same rows in the same order.
const std::vector<Fixture>& fixtures() {
    static const std::vector<Fixture> all = {
        // PNG of 1 to 16 bits, palettes, grey, alpha and interlace.
        {"p1.png", kConvert, {"{}/src.png", "-monochrome", "-define", "png:bit-depth=1", "{}/p1.png"}, 1, 2},
        {"g2.png",
         kConvert,
         {"{}/src.png", "-colorspace", "gray", "-depth", "2", "-define", "png:color-type=0", "-define",
          "png:bit-depth=2", "{}/g2.png"},
         4,
         4},
        {"p16.png", kConvert, {"{}/src.png", "-colors", "16", "-type", "palette", "{}/p16.png"}, 8, -1},
        {"p8t.png",
         kConvert,
         {"{}/src.png", "-colors", "100", "-fuzz", "10%", "-transparent", "#808080", "PNG8:{}/p8t.png"},
         32,
         -1},
        {"g8.png",
         kConvert,
         {"{}/src.png", "-colorspace", "gray", "-define", "png:color-type=0", "-depth", "8", "{}/g8.png"},
         8,
         256},
        {"rgb16.png",
         kConvert,
         {"{}/src.png", "-depth", "16", "-evaluate", "multiply", "0.987", "PNG48:{}/rgb16.png"},
         24,
         -1},
        {"rgba16.png",
         kConvert,
         {"{}/src.png", "-depth", "16", "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel",
          "PNG64:{}/rgba16.png"},
         32,
         -1},
        {"ga16.png",
         kConvert,
         {"{}/src.png", "-colorspace", "gray", "-alpha", "set", "-channel", "A", "-fx", "j/h", "+channel", "-depth",
          "16", "-define", "png:color-type=4", "{}/ga16.png"},
         32,
         -1},
        {"rgbi.png", kConvert, {"{}/src.png", "-interlace", "PNG", "PNG24:{}/rgbi.png"}, 24, -1},
        // JPEG baseline, progressive, grey and without subsampling, against djpeg.
        {"base.jpg",
         kCjpeg,
         {"-quality", "85", "-outfile", "{}/base.jpg", "{}/src.ppm"},
         24,
         -1,
         cadkit::svc::testing::Peer::djpeg},
        {"prog.jpg",
         kCjpeg,
         {"-progressive", "-outfile", "{}/prog.jpg", "{}/src.ppm"},
         24,
         -1,
         cadkit::svc::testing::Peer::djpeg},
        {"grey.jpg",
         kCjpeg,
         {"-grayscale", "-outfile", "{}/grey.jpg", "{}/src.ppm"},
         8,
         256,
         cadkit::svc::testing::Peer::djpeg},
        {"s11.jpg",
         kCjpeg,
         {"-sample", "1x1", "-optimize", "-restart", "3", "-outfile", "{}/s11.jpg", "{}/src.ppm"},
         24,
         -1,
         cadkit::svc::testing::Peer::djpeg},
        // CMYK as ImageMagick writes it (Adobe's inverted samples), against its own reading.
        {"cmyk.jpg",
         kConvert,
         {"{}/src.png", "-colorspace", "CMYK", "{}/cmyk.jpg"},
         24,
         -1,
         cadkit::svc::testing::Peer::imageMagick},
        // BMP of each depth (ImageMagick writes 8 bits run-length coded), the old 12-byte header and
        // the 124-byte one.
        {"b1.bmp", kConvert, {"{}/src.png", "-colors", "2", "-type", "palette", "BMP3:{}/b1.bmp"}, 1, 2},
        {"b4.bmp", kConvert, {"{}/src.png", "-colors", "16", "-type", "palette", "BMP3:{}/b4.bmp"}, 4, 16},
        {"b8.bmp", kConvert, {"{}/src.png", "-colors", "200", "-type", "palette", "BMP3:{}/b8.bmp"}, 8, -1},
        {"b24.bmp", kConvert, {"{}/src.png", "-type", "truecolor", "BMP3:{}/b24.bmp"}, 24, -1},
        {"b32.bmp",
         kConvert,
         {"{}/src.png", "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel", "-define", "bmp3:alpha=true",
          "BMP3:{}/b32.bmp"},
         32,
         -1},
        {"b4core.bmp", kConvert, {"{}/src.png", "-colors", "16", "-type", "palette", "BMP2:{}/b4core.bmp"}, 4, 16},
        {"bv5.bmp", kConvert, {"{}/src.png", "-type", "truecolor", "BMP:{}/bv5.bmp"}, 24, -1},
        // TIFF: bilevel G3, G4 (strips and tiles), colour LZW (with a predictor, tiled, planar),
        // deflate, PackBits, palette and min-is-white grey.
        {"g4.tif", kTiffcp, {"-c", "g4", "{}/bw.tif", "{}/g4.tif"}, 1, 2},
        {"g3.tif", kTiffcp, {"-c", "g3", "{}/bw.tif", "{}/g3.tif"}, 1, 2},
        {"g32d.tif", kTiffcp, {"-c", "g3:2d", "-r", "9", "{}/bw.tif", "{}/g32d.tif"}, 1, 2},
        {"g4tiles.tif", kTiffcp, {"-t", "-w", "32", "-l", "16", "-c", "g4", "{}/bw.tif", "{}/g4tiles.tif"}, 1, 2},
        {"lzw.tif", kTiffcp, {"-c", "lzw", "{}/rgb.tif", "{}/lzw.tif"}, 24, -1},
        {"lzw2.tif", kTiffcp, {"-c", "lzw:2", "-r", "5", "{}/rgb.tif", "{}/lzw2.tif"}, 24, -1},
        {"tiles.tif", kTiffcp, {"-t", "-w", "32", "-l", "32", "-c", "lzw", "{}/rgb.tif", "{}/tiles.tif"}, 24, -1},
        {"planar.tif", kTiffcp, {"-p", "separate", "-c", "lzw", "{}/rgb.tif", "{}/planar.tif"}, 24, -1},
        {"zip.tif", kTiffcp, {"-c", "zip", "{}/rgb.tif", "{}/zip.tif"}, 24, -1},
        {"packbits.tif", kTiffcp, {"-c", "packbits", "{}/rgb.tif", "{}/packbits.tif"}, 24, -1},
        {"pal4.tif",
         kConvert,
         {"{}/src.png", "-colors", "16", "-type", "palette", "-compress", "lzw", "{}/pal4.tif"},
         4,
         16},
        {"pal8.tif",
         kConvert,
         {"{}/src.png", "-colors", "200", "-type", "palette", "-define", "tiff:rows-per-strip=7", "-compress", "zip",
          "{}/pal8.tif"},
         8,
         256},
        {"greyw.tif",
         kConvert,
         {"{}/src.png", "-colorspace", "gray", "-depth", "8", "-define", "quantum:polarity=min-is-white", "-compress",
          "lzw", "{}/greyw.tif"},
         8,
         256},
    };
    return all;
}

// Makes every fixture in the host's root.
void makeFixtures(const std::string& root) {
    // The sources come first because each fixture command reads src.png, src.ppm, bw.tif or
    // rgb.tif from the root.
    makeSources(root);
    for (const Fixture& f : fixtures()) ASSERT_TRUE(run(f.program, inRoot(f.args, root))) << "cannot make " << f.file;
}

// rasterServices() asks for the module as "RxRasterServices". Asking again in lower case with a
// .dll ending must give the very same object, so the lookup may depend on neither case nor ending
// and may not make a second instance.
TEST(RasterServices, ModuleAndOleClassByName) {
    cadkit::testing::TestHost host;
    OdRxRasterServicesPtr byName = rasterServices();
    ASSERT_FALSE(byName.isNull());
    EXPECT_EQ(
        byName.get(),
        OdRxRasterServicesPtr::cast(cadkit::dynamicLinker().loadModule(OD_T("rxrasterservices.dll"), false)).get());
    OdRxObjectPtr item = cadkit::createObject(OD_T("OdOleItemHandler"));
    ASSERT_FALSE(item.isNull());
    EXPECT_TRUE(item->isKindOf(OdGiDrawable::desc()));
    EXPECT_FALSE(OdOleItemHandlerPtr::cast(item).isNull());
}

TEST(RasterServices, PeerMadeImagesDecodeToThePeersPixels) {
    if (!havePeers()) GTEST_SKIP() << "ImageMagick, libjpeg-progs or libtiff-tools is missing";
    cadkit::testing::TestHost host;
    makeFixtures(host.root());
    OdRxRasterServicesPtr services = rasterServices();
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.file);
        // Cleared for each fixture, so the check for no warnings below speaks of this file alone.
        host.clearWarnings();
        OdGiRasterImagePtr image = services->loadRasterImage(OdString::fromUtf8(f.file));
        ASSERT_FALSE(image.isNull()) << (host.warnings().empty() ? "" : host.warnings()[0].toUtf8());
        EXPECT_TRUE(host.warnings().empty());
        EXPECT_EQ(image->colorDepth(), f.depth);
        if (f.colors >= 0) {
            EXPECT_EQ(image->numColors(), OdUInt32(f.colors));
        }
        // Alpha exists only in 32-bit results; a palette picture with a transparent colour gets it
        // by being widened, as p8t.png is.
        EXPECT_EQ(image->transparencyMode(),
                  f.depth == 32 ? OdGiRasterImage::kTransparency8Bit : OdGiRasterImage::kTransparencyOff);
        // Rows are padded to four bytes: 97 pixels at 24 bits are 291 bytes, so the scan line is
        // 292.
        EXPECT_EQ(image->scanLineSize() % 4, 0u);
        // JPEG: the same libjpeg decoding as djpeg's, so the stated fuzz is 0.
        const auto peer = peerPixels(host.root() + "/" + f.file, f.peer);
        // A peer that fails gives empty pixels. Stopping here keeps a failed tool from being
        // reported as a decoding difference.
        ASSERT_FALSE(peer.rgba.empty());
        EXPECT_EQ(largestDifference(pixelsOf(*image), peer), 0);
    }
}

// A BMP with a 256-entry palette of 4 or 8 bits and run-length codes (ImageMagick writes no 4-bit
// ones; these use runs, absolute runs with their padding, a delta and the end marks).
std::string rleBmp(unsigned bits, std::int32_t width, std::int32_t height, const std::vector<std::uint8_t>& codes) {
    // Padded to a word, as writers pad their pixel data.
    std::string data(codes.begin(), codes.end());
    // These two zeros also count in the image size and file size written below, so the header
    // agrees with the bytes that follow it.
    data += std::string(2, '\0');
    const unsigned entries = 1u << bits;
    // 14 bytes of file header, 40 of info header, then four per palette entry. With 4 bits that is
    // 54 + 64 = 118 bytes and with 8 bits 54 + 1024 = 1078, which is also the pixel offset stored
    // at byte 10.
    std::string b(54 + 4 * entries, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(b.data());
    p[0] = 'B';
    p[1] = 'M';
    store_le32(p + 2, std::uint32_t(b.size() + data.size()));
    store_le32(p + 10, std::uint32_t(b.size()));
    store_le32(p + 14, 40);
    store_le32(p + 18, std::uint32_t(width));
    store_le32(p + 22, std::uint32_t(height));
    store_le16(p + 26, 1);
    store_le16(p + 28, bits);
    // Compression 1 is the 8-bit run-length coding and 2 the 4-bit one; the value has to match the
    // bit count stored just above.
    store_le32(p + 30, bits == 8 ? 1 : 2);
    store_le32(p + 34, std::uint32_t(data.size()));
    store_le32(p + 46, entries);
    for (unsigned i = 0; i < entries; ++i) {
        // Entries are stored blue, green, red and an unused byte. Green differs for each index, so
        // a wrong index always shows as a wrong colour: entry 5 is blue 15, green 250, red 35.
        p[54 + 4 * i] = std::uint8_t(i * 3);
        p[55 + 4 * i] = std::uint8_t(255 - i);
        p[56 + 4 * i] = std::uint8_t(i * 7);
    }
    return b + data;
}

TEST(RasterServices, RunLengthBmpsDecodeAsImageMagickReadsThem) {
    if (!havePeers()) GTEST_SKIP() << "ImageMagick is missing";
    cadkit::testing::TestHost host;
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Rows are stored bottom first. In rle4 the run 5, 0x12 gives 1 2 1 2 1, and the absolute run
    // gives 3 4 5 6 7 in three bytes plus one of padding. In rle8-delta the bottom row is 1 2 3 9
    // 9 and the next starts 7 7 7; the delta then moves from column 3 one right and one up, so the
    // single 9 lands in the last column of the top row.
    const Case cases[] = {
        {"rle4.bmp", rleBmp(4, 5, 2, {5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 0, 1})},
        {"rle8-delta.bmp", rleBmp(8, 5, 3, {0, 3, 1, 2, 3, 0, 2, 9, 0, 0, 3, 7, 0, 2, 1, 1, 1, 9, 0, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        host.writeFile(c.name, c.bytes);
        OdGiRasterImagePtr image = rasterServices()->loadRasterImage(OdString::fromUtf8(c.name));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(largestDifference(pixelsOf(*image), peerPixels(host.root() + "/" + c.name)), 0);
        // Cut inside its last row's codes: refused.
        const std::string cut = std::string("cut-") + c.name;
        // Eight bytes take off the two padding bytes and six code bytes. The rle4 data then stops
        // after 0x56, inside the absolute run, and the rle8 data stops after 0, 2, before the two
        // offsets of the delta.
        host.writeFile(cut, c.bytes.substr(0, c.bytes.size() - 8));
        host.clearWarnings();
        EXPECT_TRUE(rasterServices()->loadRasterImage(OdString::fromUtf8(cut)).isNull());
        EXPECT_EQ(host.warnings().size(), 1u);
    }
}

TEST(RasterServices, PngSuiteDecodesToImageMagicksPixelsAndRefusesItsCorruptFiles) {
    const std::string suite = std::string(QVX_TESTDATA_DIR) + "/pngsuite";
    if (!std::filesystem::is_directory(suite)) GTEST_SKIP() << "no PngSuite in " << suite;
    if (!havePeers()) GTEST_SKIP() << "ImageMagick is missing";
    cadkit::testing::TestHost host;
    OdRxRasterServicesPtr services = rasterServices();
    int good = 0, corrupt = 0;
    for (const auto& entry : std::filesystem::directory_iterator(suite)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".png") continue;
        SCOPED_TRACE(name);
        // The file is copied under the host's root because the services look names up only there.
        // The peer then reads the same copy.
        const std::string bytes = readFile(entry.path().string());
        const std::string copy = host.root() + "/" + name;
        writeFile(copy, bytes);
        host.clearWarnings();
        OdGiRasterImagePtr image = services->loadRasterImage(OdString::fromUtf8(name));
        // PngSuite names its deliberately broken files with a leading x. They must give null and
        // exactly one warning, and they never reach the pixel comparison.
        if (name[0] == 'x') {
            ++corrupt;
            EXPECT_TRUE(image.isNull());
            EXPECT_EQ(host.warnings().size(), 1u);
            continue;
        }
        ++good;
        ASSERT_FALSE(image.isNull()) << (host.warnings().empty() ? "" : host.warnings()[0].toUtf8());
        // A two-colour image answers a palette of two.
        if (name.rfind("bas", 0) == 0 &&
            (name.find("0g01") != std::string::npos || name.find("3p01") != std::string::npos)) {
            EXPECT_EQ(image->numColors(), 2u);
        }
        EXPECT_EQ(largestDifference(pixelsOf(*image), peerPixels(copy)), 0);
    }
    // Lower bounds on both counts, so a folder that is empty or only partly there cannot pass by
    // checking nothing.
    EXPECT_GE(good, 150);
    EXPECT_GE(corrupt, 10);
}

// ---- hostile input ----

std::string pngChunk(const char* type, const std::string& data) {
    // The length is big-endian and counts the data alone, not the type or the checksum. An empty
    // chunk such as IEND therefore has length 0 but still carries a checksum over its type.
    std::string out(4, '\0');
    store_be32(reinterpret_cast<std::uint8_t*>(out.data()), std::uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    // CRC-32 of type and data, as the format asks.
    std::uint32_t crc = 0xFFFFFFFFu;
    // Bit by bit, lowest bit first. 0u - (crc & 1) is all ones when the low bit is set and zero
    // otherwise, so it applies the polynomial without a branch. The result is inverted when
    // stored; for an empty IEND it is 0xAE426082.
    for (unsigned char c : body) {
        crc ^= c;
        for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    std::string tail(4, '\0');
    store_be32(reinterpret_cast<std::uint8_t*>(tail.data()), ~crc);
    return out + tail;
}

// Claims 70,000 × 70,000 pixels of three bytes, 14.7 GB, in a file of well under a hundred bytes.
// The chunks are well formed with correct checksums, so the size limit is what should refuse it,
// not a damaged header.
std::string hugePng() {
    std::string ihdr(13, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(ihdr.data());
    store_be32(p, 70000);
    store_be32(p + 4, 70000);
    p[8] = 8;  // bits
    p[9] = 2;  // RGB
    // The IDAT bytes include zeros, so the explicit length of 8 is needed; built from the bare
    // literal, the string would end at the first zero.
    return std::string("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) +
           pngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + pngChunk("IEND", "");
}

// A row of 70,000 pixels at 24 bits is 210,000 bytes, so the header asks for 14.7 GB while 64
// bytes of pixels follow. The compression field stays 0, meaning uncompressed.
std::string hugeBmp() {
    std::string b(54, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(b.data());
    p[0] = 'B';
    p[1] = 'M';
    store_le32(p + 10, 54);
    store_le32(p + 14, 40);
    store_le32(p + 18, 70000);
    store_le32(p + 22, 70000);
    store_le16(p + 26, 1);
    store_le16(p + 28, 24);
    return b + std::string(64, '\x7f');
}

std::string hugeTiff() {
    // One IFD of nine entries: 70,000 × 70,000 RGB, one strip of 64 bytes.
    const std::uint16_t tags[][3] = {{256, 4, 0}, {257, 4, 0}, {258, 3, 8}, {259, 3, 1}, {262, 3, 2},
                                     {273, 4, 0}, {277, 3, 3}, {278, 4, 0}, {279, 4, 64}};
    // Header 8, entry count 2, nine entries of 12, next-directory offset 4, then the strip: 8 + 2
    // + 108 + 4 = 122, the strip offset stored for tag 273. The next-directory offset stays zero,
    // which ends the chain.
    std::string t(8 + 2 + 9 * 12 + 4 + 64, '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(t.data());
    p[0] = p[1] = 'I';
    store_le16(p + 2, 42);
    store_le32(p + 4, 8);
    store_le16(p + 8, 9);
    for (int i = 0; i < 9; ++i) {
        std::uint8_t* e = p + 10 + 12 * i;
        store_le16(e, tags[i][0]);
        store_le16(e + 2, tags[i][1]);
        store_le32(e + 4, 1);
        // The table holds 16-bit numbers, which cannot carry 70,000. Width, height and rows per
        // strip are therefore 0 in it and filled in here, as is the strip offset.
        std::uint32_t value = tags[i][2];
        if (tags[i][0] == 256 || tags[i][0] == 257 || tags[i][0] == 278) value = 70000;
        if (tags[i][0] == 273) value = 8 + 2 + 9 * 12 + 4;
        // Type 3 is a 16-bit value and type 4 a 32-bit one. A short value sits in the first two
        // bytes of the four-byte field, and the rest stay zero.
        if (tags[i][1] == 3)
            store_le16(e + 8, value);
        else
            store_le32(e + 8, value);
    }
    return t;
}

// A baseline JPEG whose frame claims 65,000 × 65,000 pixels (the format's limit is 65,535).
std::string hugeJpeg(const std::string& small) {
    // Patches a copy of a real file, so the tables and scan data stay genuine and only the claimed
    // size is false. If no frame header is found, the copy comes back unchanged.
    std::string j = small;
    // Starts past the two-byte start marker. Both 0xC0 (baseline) and 0xC2 (progressive) frames
    // are accepted, since the test passes one of each. The bound i + 9 < size keeps the four bytes
    // written at i + 5 to i + 8 inside the string.
    for (std::size_t i = 2; i + 9 < j.size(); ++i)
        if (std::uint8_t(j[i]) == 0xFF && (std::uint8_t(j[i + 1]) == 0xC0 || std::uint8_t(j[i + 1]) == 0xC2)) {
            // Five bytes skip the marker (2), the segment length (2) and the sample precision (1);
            // the height comes next, then the width.
            auto* p = reinterpret_cast<std::uint8_t*>(j.data() + i + 5);
            store_be16(p, 65000);
            store_be16(p + 2, 65000);
            break;
        }
    return j;
}

// Linux reports ru_maxrss in KiB. It is a high-water mark that never falls, so the difference of
// two readings shows how far the peak rose between them. Child processes are not in it, which
// keeps the peer tools out of the figure.
long peakKiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

TEST(RasterServices, HostileFilesGiveNullAndOneWarning) {
    if (!havePeers()) GTEST_SKIP() << "ImageMagick, libjpeg-progs or libtiff-tools is missing";
    cadkit::testing::TestHost host;
    makeFixtures(host.root());
    OdRxRasterServicesPtr services = rasterServices();
    struct Case {
        std::string name, bytes, says;
    };
    // The third string must appear in the warning; an empty one asks only for a single warning
    // that names the file. The huge files have to meet the size limit, which shows they were
    // refused for their claimed size and not for missing data.
    std::vector<Case> cases = {
        {"huge.png", hugePng(), "256 MiB"},
        {"huge.bmp", hugeBmp(), "256 MiB"},
        {"huge.tif", hugeTiff(), "256 MiB"},
        {"huge.jpg", hugeJpeg(readFile(host.root() + "/base.jpg")), "256 MiB"},
        {"huge-progressive.jpg", hugeJpeg(readFile(host.root() + "/prog.jpg")), "256 MiB"},
        {"empty.png", "", "no PNG, JPEG, TIFF or BMP"},
        {"text.tif", "just some words", "no PNG, JPEG, TIFF or BMP"},
        {"header.bmp", "BM\x10\0\0\0", "ends early"},
    };
    // Every fixture cut short, at a tenth and at nine tenths.
    for (const Fixture& f : fixtures()) {
        const std::string bytes = readFile(host.root() + "/" + f.file);
        // The tenth goes into the name, so p1.png gives cut-1-p1.png and cut-9-p1.png. The cuts
        // fall at different places in different formats, so no particular wording is asked of
        // their warnings.
        for (double part : {0.1, 0.9})
            cases.push_back({std::string("cut-") + std::to_string(int(part * 10)) + "-" + f.file,
                             bytes.substr(0, std::size_t(double(bytes.size()) * part)), ""});
    }
    // Read after the fixtures are made and all the case bytes are in memory, so only what the
    // loads add is measured. The allowance at the end is 64 MiB, a quarter of the limit named in
    // the warnings.
    const long before = peakKiB();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(host.root() + "/" + c.name, c.bytes);
        host.clearWarnings();
        EXPECT_TRUE(services->loadRasterImage(OdString::fromUtf8(c.name)).isNull());
        // Fatal, because the lines below index the first warning.
        ASSERT_EQ(host.warnings().size(), 1u);
        EXPECT_NE(host.warnings()[0].toUtf8().find(c.name), std::string::npos);
        if (!c.says.empty()) {
            EXPECT_NE(host.warnings()[0].toUtf8().find(c.says), std::string::npos) << host.warnings()[0].toUtf8();
        }
    }
    // Nothing of the sizes the headers claim (gigabytes) was allocated.
    EXPECT_LT(peakKiB() - before, 64 * 1024);
}

TEST(RasterServices, NamesResolveOnlyInsideTheRoots) {
    if (!havePeers()) GTEST_SKIP() << "ImageMagick is missing";
    cadkit::testing::TestHost host;
    makeSources(host.root());
    const std::string png = readFile(host.root() + "/src.png");
    // These stand in the root so that a resolver which dropped the folder part and fell back to
    // the bare file name would find a file. The names that must fail below would then load and
    // show the mistake.
    for (const char* name : {"x.png", "x.tif", "x.jpg", "sub/y.png"}) host.writeFile(name, png);
    // The same names outside the roots.
    const std::string outside =
        std::filesystem::temp_directory_path() / ("cadkit-svc-outside-" + std::to_string(getpid()));
    // The process id in the name keeps test runs side by side apart. The folder lies outside the
    // host's root, so the test removes it itself at the end.
    std::filesystem::create_directories(outside);
    writeFile(outside + "/x.png", png);
    OdRxRasterServicesPtr services = rasterServices();
    struct Case {
        std::string name;
        bool loads;
    };
    // Case may differ, a backslash separates folders like a slash, and an absolute path works when
    // it lies under the root. "sub/../../x.png" goes down one level and up two, so it ends above
    // the root. The file URL is refused although its path points at a file inside the root: URLs
    // are not names here.
    const Case cases[] = {
        {"x.png", true},
        {"X.PNG", true},
        {"sub/y.png", true},
        {"sub\\y.png", true},
        {host.root() + "/sub/y.png", true},
        {"/etc/x.png", false},
        {outside + "/x.png", false},
        {"..\\x.tif", false},
        {"sub/../../x.png", false},
        {"http://h/x.jpg", false},
        {"file:///" + host.root() + "/x.png", false},
        {"C:\\x.png", false},
        {"\\\\host\\share\\x.png", false},
        {"missing.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(services->loadRasterImage(OdString::fromUtf8(c.name)).isNull(), !c.loads);
    }
    EXPECT_TRUE(services->loadRasterImage(OdString()).isNull());
    std::filesystem::remove_all(outside);
}

TEST(RasterServices, StreamsAreReadFromTheirPosition) {
    if (!havePeers()) GTEST_SKIP() << "ImageMagick is missing";
    cadkit::testing::TestHost host;
    makeSources(host.root());
    const std::string png = readFile(host.root() + "/src.png");
    OdMemoryStreamPtr stream = OdMemoryStream::createNew(256);
    stream->putBytes("junk", 4);
    stream->putBytes(png.data(), OdUInt32(png.size()));
    // Writing leaves the position at the end, so the stream is moved back to byte 4, where the PNG
    // signature starts.
    stream->seek(4, cadkit::kSeekBegin);
    OdGiRasterImagePtr image = rasterServices()->loadRasterImage(stream.get());
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(largestDifference(pixelsOf(*image), peerPixels(host.root() + "/src.png")), 0);
    // From byte 0 the loader meets "junk" first and must give up: it may not search ahead for a
    // signature.
    stream->rewind();
    EXPECT_TRUE(rasterServices()->loadRasterImage(stream.get()).isNull());
    // The cast gives the null a type and so picks the stream overload.
    EXPECT_TRUE(rasterServices()->loadRasterImage(static_cast<OdStreamBuf*>(nullptr)).isNull());
}

TEST(RasterServices, DecodedImagesGoIntoTheDrawingLogWithTheirPixels) {
    if (!havePeers()) GTEST_SKIP() << "ImageMagick or libtiff-tools is missing";
    cadkit::testing::TestHost host;
    makeSources(host.root());
    ASSERT_TRUE(run(kTiffcp, {"-c", "g4", host.root() + "/bw.tif", host.root() + "/g4.tif"}));
    OdRxRasterServicesPtr services = rasterServices();
    // One bilevel picture and one in colour, so the log is checked both for pixels looked up in a
    // palette and for pixels stored directly.
    for (const char* name : {"g4.tif", "src.png"}) {
        SCOPED_TRACE(name);
        OdGiRasterImagePtr image = services->loadRasterImage(OdString::fromUtf8(name));
        ASSERT_FALSE(image.isNull());
        cadkit::testing::FnDrawable attachment([&](OdGiWorldDraw* wd) {
            wd->geometry().image(OdGePoint3d(), OdGeVector3d::kXAxis, OdGeVector3d::kYAxis, image.get(), nullptr, 0,
                                 false, 50, 50, 0);
        });
        OdStaticRxObject<OdGiDefaultContext> context;
        cadkit::record::RecorderOptions options;
        // Set because the comparison below reads the pixels back out of the log text; the log must
        // also hold no "left-out" mark.
        options.imagePixels = true;
        cadkit::record::GiRecorder recorder(&context, options);
        recorder.draw(&attachment);
        const std::string log = recorder.log().toText();
        EXPECT_EQ(log.find("left-out"), std::string::npos);
        // The recorder reads the scan lines and palette as the renderers will draw them: the
        // picture the peer sees, top row first.
        const cadkit::record::Value* pixels = nullptr;
        // The log is parsed back from its text, so the pixels have survived a round trip. pixels
        // points into this object, which must therefore stay alive until they are decoded.
        const cadkit::record::GiLog parsed = cadkit::record::GiLog::fromText(log);
        for (const auto& r : parsed.records())
            if (r.name == "image") pixels = r.find("pixels");
        ASSERT_NE(pixels, nullptr);
        const auto peer = peerPixels(host.root() + "/" + name);
        // Compared byte for byte with no tolerance; a flipped row order or swapped red and blue
        // would fail here.
        EXPECT_EQ(cadkit::record::decodePixels(pixels->text(), peer.rgba.size()), peer.rgba);
    }
}

// ---- the OLE item handler ----

TEST(OleItemHandler, BytesLoadAndWriteBackUnchanged) {
    cadkit::testing::TestHost host;
    // 307,200 bytes, more than a 16-bit count can hold, so a size cut to 16 bits would show. The
    // generator has a fixed seed, so the same bytes come each run.
    std::vector<OdUInt8> bytes(300 * 1024);
    std::mt19937 random(167);
    for (auto& b : bytes) b = OdUInt8(random());
    OdOleItemHandlerPtr item = OdOleItemHandlerPtr::cast(cadkit::createObject(OD_T("OdOleItemHandler")));
    // A new item answers 1 before anything is set.
    EXPECT_EQ(item->itemValue(), 1);
    item->setItemValue(7);
    EXPECT_EQ(item->itemValue(), 7);
    OdFlatMemStreamPtr in = OdFlatMemStream::createNew(bytes.data(), bytes.size());
    item->load(*in, OdUInt32(bytes.size()));
    EXPECT_EQ(item->dataSize(), bytes.size());
    OdMemoryStreamPtr out = OdMemoryStream::createNew(2048);
    item->write(*out);
    ASSERT_EQ(out->length(), bytes.size());
    std::vector<OdUInt8> back(bytes.size());
    // write() leaves the position at the end, so reading back starts with a rewind.
    out->rewind();
    out->getBytes(back.data(), OdUInt32(back.size()));
    EXPECT_EQ(back, bytes);

    // A stream shorter than the count: 46, and the item keeps what it had.
    OdFlatMemStreamPtr shorter = OdFlatMemStream::createNew(bytes.data(), 1000);
    try {
        // One byte more than the stream holds, the smallest shortfall there is. The line after it
        // runs only if nothing was thrown.
        item->load(*shorter, 1001);
        ADD_FAILURE() << "a short stream loaded";
    } catch (const OdError& e) {
        EXPECT_EQ(e.code(), eEndOfFile);
    }
    // The size is still 307,200, so a failed load must not clear or shorten the item before it
    // knows that all the bytes are there.
    EXPECT_EQ(item->dataSize(), bytes.size());
    // A count of zero is a valid load that empties the item, wherever the failed load left the
    // stream.
    item->load(*shorter, 0);
    EXPECT_EQ(item->dataSize(), 0u);
}

TEST(OleItemHandler, DrawsItsRectangleWithACross) {
    if (!havePeers()) GTEST_SKIP() << "ImageMagick is missing";
    cadkit::testing::TestHost host;
    OdOleItemHandlerPtr item = OdOleItemHandlerPtr::cast(cadkit::createObject(OD_T("OdOleItemHandler")));
    std::vector<OdUInt8> bytes(64, 0xD0);
    OdFlatMemStreamPtr in = OdFlatMemStream::createNew(bytes.data(), bytes.size());
    item->load(*in, 64);
    // As an OLE frame draws: its outline, then the item through the owner-draw call.
    cadkit::testing::FnDrawable frame([&](OdGiWorldDraw* wd) {
        wd->subEntityTraits().setTrueColor(OdCmEntityColor(0, 0, 255));
        // c is a corner and u and v are the edges from it, so the frame runs from (10, 20) to (50,
        // 50). The outline repeats its first point to close itself.
        const OdGePoint3d c(10, 20, 0);
        const OdGeVector3d u(40, 0, 0), v(0, 30, 0);
        const OdGePoint3d outline[] = {c, c + u, c + u + v, c + v, c};
        wd->geometry().polyline(5, outline);
        // The cast is unchecked: it holds only while the geometry the recorder hands out really is
        // a viewport geometry.
        static_cast<OdGiViewportGeometry&>(wd->geometry()).ownerDrawDc(c, u, v, item.get(), true, false);
    });
    OdStaticRxObject<OdGiDefaultContext> context;
    cadkit::record::GiRecorder recorder(&context);
    recorder.draw(&frame);
    const std::string log = recorder.log().toText();
    CADKIT_EXPECT_GOLDEN(log, "ole_frame.gilog");
    const std::string png = host.root() + "/ole_frame.png";
    // The picture is rendered from the log text rather than from the recorder, so both goldens
    // describe the same recorded drawing.
    writeFile(png, cadkit::render::renderLog(log, cadkit::render::Format::png));
    const std::string golden = std::string(QVX_SOURCE_DIR) + "/cad/kit/svc/testdata/golden/ole_frame.png";
    // With the variable set, the golden is replaced before it is read, so the comparison below
    // then sees the new picture on both sides.
    if (std::getenv("CADKIT_UPDATE_GOLDENS")) writeFile(golden, readFile(png));
    // Both files go through the peer, so pixels are compared and not PNG bytes; a change in
    // compression alone does not matter.
    const auto ours = peerPixels(png), reviewed = peerPixels(golden);
    // Two empty results would compare as equal with difference 0, so a failed read has to stop the
    // test here.
    ASSERT_FALSE(ours.rgba.empty());
    EXPECT_EQ(largestDifference(ours, reviewed), 0);
    // The cross shows: the centre is inked, the middle of a side's triangle is not.
    auto at = [&](double fx, double fy) {
        // Fractions run from the left and the top and must stay below 1 to remain inside the
        // picture. Only red is returned: the blue ink has red 0, so ink reads low and light paper
        // high.
        const std::size_t x = std::size_t(fx * ours.width), y = std::size_t(fy * ours.height);
        return ours.rgba[(y * ours.width + x) * 4];
    };
    EXPECT_LT(at(0.5, 0.5), 128);
    // Straight above the crossing the two diagonals have moved apart to either side, so this point
    // lies between them.
    EXPECT_GT(at(0.5, 0.3), 200);
}

}  // namespace
