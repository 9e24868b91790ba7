// The stand-in opcode modules through the real dispatcher and loader, judged by peer tools:
// PngSuite against ImageMagick's pixels, our JPEGs decoded by djpeg.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine_testing.h"
#include "imaging/engine/kxm.h"

using namespace engine_test;
namespace fs = std::filesystem;

namespace {

// The modules are looked for as a program host names them ("kxmn...").
const bool program_host = (kxm::set_host(kxm::host::program), true);

constexpr int kPngDecode = 49010, kJpegEncode = 10010;
const char* const kModuleFolder = QVX_KESTRIX_MODULE_DIR;

// Only standard output comes back: the exit status is dropped, and a pipe that fails to open gives
// an empty string, so callers must check what they receive. Appending by count keeps zero bytes in
// binary pixel data.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[65536];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The answer and status come from the last of requests 1 and 2 that was made. When request 1 is
// refused, the sizes stay 0 and the raster stays empty.
struct decoded {
    int answer = 0;
    int32_t status = 0;
    int width = 0, height = 0, stride = 0, bits = 0;
    std::vector<uint8_t> raster;  // bottom-up BGR(A)
};

// The block holds bare addresses into the vector, so the bytes must stay alive and unmoved until
// the last request that reads them. The end flag says that no more input follows.
void put_input(KxmRequestBlock& b, const std::vector<uint8_t>& bytes) {
    const auto start = reinterpret_cast<uint64_t>(bytes.data());
    b.input_start = b.input_front = start;
    b.input_rear = b.input_end = start + bytes.size();
    b.input_flags = kxm::kQueueEnd;
}

// As a tool calls the decoder: direct mode, the whole PNG in the input queue.
decoded decode_png(const std::vector<uint8_t>& png, bool alpha) {
    decoded d;
    auto b = make_block(kPngDecode, kModuleFolder);
    put_input(*b, png);
    b->flags = kxm::kFlagBridge;
    if (alpha) set<uint32_t>(*b, 0x28, 0x1000);
    // Request 1 reports the picture's sizes, which the caller needs to allocate the raster;
    // request 2 then fills it, and request 4 ends the job.
    d.answer = KxmRequest(b.get(), 1);
    d.status = b->status;
    if (d.answer != 1) return d;
    d.bits = b->image_header.bit_count;
    d.width = get<uint16_t>(*b, 0x32);
    d.height = get<uint16_t>(*b, 0x34);
    d.stride = get<int16_t>(*b, 0x36);
    // The filler is neither 0 nor a likely match for the pixels, so bytes the decoder leaves
    // unwritten show up in the padding and pixel comparisons.
    d.raster.assign(static_cast<std::size_t>(d.stride) * d.height, 0xEE);
    const auto out = reinterpret_cast<uint64_t>(d.raster.data());
    b->output_start = b->output_front = b->output_rear = out;
    b->output_end = out + d.raster.size();
    d.answer = KxmRequest(b.get(), 2);
    d.status = b->status;
    if (d.answer == 1) {
        EXPECT_EQ(b->output_rear - b->output_start, d.raster.size());
        KxmRequest(b.get(), 4);
    }
    return d;
}

std::string suite() { return std::string(QVX_TESTDATA_DIR) + "/pngsuite"; }

TEST(PngDecodeModule, PngSuiteGivesImageMagicksPixelsFlippedInBgr) {
    if (!fs::is_directory(suite())) GTEST_SKIP() << "no PngSuite";
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(suite())) {
        if (e.path().extension() == ".png") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    // Guards against passing on a nearly empty folder, where the loop below would compare little
    // or nothing.
    ASSERT_GT(files.size(), 150u);
    int good = 0, refused = 0;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        const std::vector<uint8_t> png = read_file(file.string());
        // PngSuite gives its deliberately broken files names that start with x; both output depths
        // must refuse them with the same status.
        const bool corrupt = name[0] == 'x';
        for (bool alpha : {false, true}) {
            const decoded d = decode_png(png, alpha);
            if (corrupt) {
                EXPECT_EQ(d.answer, 2) << name;
                EXPECT_EQ(d.status, -1009) << name;
                continue;
            }
            ASSERT_EQ(d.answer, 1) << name << " status " << d.status;
            const int bpp = alpha ? 4 : 3;
            EXPECT_EQ(d.bits, bpp * 8) << name;
            // Rows are rounded up to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and
            // give a stride of 16. At 32 bits the rounding changes nothing.
            EXPECT_EQ(d.stride, (d.width * bpp + 3) & ~3) << name;
            // The reference is RGBA for both depths, top row first and without row padding, so a
            // single length check and a single indexing rule serve both passes.
            const std::string theirs =
                run("/usr/bin/convert '" + file.string() + "' -set colorspace sRGB -depth 8 rgba:- 2>/dev/null");
            // Also catches a convert that is missing or failed, since its messages and exit status
            // are discarded. It has to stop the test, because the loops below index the reference
            // without checking bounds.
            ASSERT_EQ(theirs.size(), static_cast<std::size_t>(d.width) * d.height * 4) << name;
            // 16-bit samples: libpng and ImageMagick may round the last bit apart.
            const int tolerance = name.find("16") != std::string::npos ? 1 : 0;
            int worst = 0;
            for (int y = 0; y < d.height && worst <= tolerance; ++y) {
                // Our rows run bottom-up: in a picture 32 rows high, the reference's row 0 is
                // compared with our row 31.
                const uint8_t* ours = d.raster.data() + static_cast<std::size_t>(d.height - 1 - y) * d.stride;
                const auto* ref =
                    reinterpret_cast<const uint8_t*>(theirs.data()) + static_cast<std::size_t>(y) * d.width * 4;
                for (int x = 0; x < d.width; ++x) {
                    const uint8_t* p = ours + x * bpp;
                    const uint8_t* q = ref + x * 4;
                    // Channels are crossed over because ours are blue, green, red and the
                    // reference's are red, green, blue. The outer loop stops after the first row
                    // whose difference exceeds the tolerance.
                    worst = std::max({worst, std::abs(p[0] - q[2]), std::abs(p[1] - q[1]), std::abs(p[2] - q[0])});
                    if (alpha) worst = std::max(worst, std::abs(p[3] - q[3]));
                }
                for (int pad = d.width * bpp; pad < d.stride; ++pad) EXPECT_EQ(ours[pad], 0) << name << " row padding";
            }
            EXPECT_LE(worst, tolerance) << name << (alpha ? " (32 bits)" : " (24 bits)");
        }
        // Counts files, not decodes: the continue above leaves only the loop over depths, so a
        // corrupt file still arrives here once.
        corrupt ? ++refused : ++good;
    }
    EXPECT_GT(good, 150);
    EXPECT_GT(refused, 10);
}

TEST(PngDecodeModule, RefusalsAsATable) {
    const std::vector<uint8_t> ok = read_file(suite() + "/basn2c08.png");
    if (ok.empty()) GTEST_SKIP() << "no PngSuite";
    // A valid header claiming 70000 x 1 pixels: beyond the 16-bit size fields.
    auto wide = ok;
    // The PNG width is big-endian at offset 16: 00 01 11 70 is 65536 + 4464 = 70000.
    wide[16] = 0;
    wide[17] = 1;
    wide[18] = 0x11;
    wide[19] = 0x70;
    // The chunk's CRC no longer matches: libpng refuses that first, so mend it.
    {
        // A PNG chunk's CRC covers its type and data but not its length: here 4 + 13 bytes,
        // offsets 12 to 28. The result is stored big-endian in the 4 bytes that follow.
        uint32_t crc = 0xFFFFFFFFu;
        for (std::size_t i = 12; i < 29; ++i) {
            crc ^= wide[i];
            // The subtraction gives all ones when the low bit is set and 0 otherwise, so the
            // polynomial is applied only for a set bit, without a branch.
            for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
        crc ^= 0xFFFFFFFFu;
        for (int i = 0; i < 4; ++i) wide[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
    }
    // The header survives the cut, and the table does not tell which request refuses: decode_png
    // returns the status of whichever one failed.
    const std::vector<uint8_t> truncated(ok.begin(), ok.begin() + static_cast<std::ptrdiff_t>(ok.size() / 2));
    struct row {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t status;
    };
    const row rows[] = {
        {"not a PNG", std::vector<uint8_t>(100, 'A'), -1009},
        {"signature only", std::vector<uint8_t>(ok.begin(), ok.begin() + 8), -1009},
        {"width beyond 16 bits", wide, -1020},
        {"truncated image data", truncated, -1009},
    };
    for (const row& r : rows) {
        const decoded d = decode_png(r.bytes, false);
        EXPECT_EQ(d.answer, 2) << r.what;
        EXPECT_EQ(d.status, r.status) << r.what;
    }
    // No room in the output queue.
    auto b = make_block(kPngDecode, kModuleFolder);
    put_input(*b, ok);
    ASSERT_EQ(KxmRequest(b.get(), 1), 1);
    // Request 1 has already succeeded without an output queue, so the refusal must come from
    // request 2. A row of 32 pixels at 24 bits needs 96 bytes, far more than these 16.
    std::vector<uint8_t> small(16);
    b->output_start = b->output_front = b->output_rear = reinterpret_cast<uint64_t>(small.data());
    b->output_end = b->output_start + small.size();
    EXPECT_EQ(KxmRequest(b.get(), 2), 2);
    EXPECT_EQ(b->status, -1572);
}

// Callback mode: the client feeds the PNG through a small ring as the opcode asks (response 8).
struct feeder {
    // Borrowed from the test, which must keep the file's bytes alive while requests run; the next
    // field counts how many of them have been copied into the ring.
    const std::vector<uint8_t>* png;
    std::size_t at = 0;
    std::vector<uint8_t> ring = std::vector<uint8_t>(61);
    int asked = 0;
};
// The callback receives only the block and a response code, so its state travels through this
// pointer. It must be set before the first request that can ask for input.
feeder* active_feeder = nullptr;

int feed(KxmRequestBlock* b, int response) {
    if (response != kxm::kInputWanted) return 0;
    feeder& f = *active_feeder;
    ++f.asked;
    // An empty ring is rewound, so the next copy can be one run of up to 60 bytes instead of being
    // split at the end.
    if (b->input_front == b->input_rear) b->input_front = b->input_rear = b->input_start;
    while (f.at < f.png->size()) {
        // Front equal to rear means empty, so a full ring keeps one byte free. With front at
        // offset 0, rear stops at 60 of 61; with front at 20, rear may fill to 61, wrap to 0 and
        // go on to 19.
        const uint64_t limit = b->input_rear >= b->input_front
                                   ? b->input_end - (b->input_front == b->input_start ? 1 : 0)
                                   : b->input_front - 1;
        if (b->input_rear >= limit) {
            if (b->input_rear == b->input_end && b->input_front > b->input_start) {
                b->input_rear = b->input_start;
                continue;
            }
            break;
        }
        const std::size_t n = std::min<std::size_t>(limit - b->input_rear, f.png->size() - f.at);
        std::memcpy(reinterpret_cast<void*>(b->input_rear), f.png->data() + f.at, n);
        b->input_rear += n;
        f.at += n;
    }
    // Set as soon as the last byte is in the ring, even though the decoder may still have bytes
    // there to read.
    if (f.at == f.png->size()) b->input_flags |= kxm::kQueueEnd;
    return 0;
}

TEST(PngDecodeModule, CallbackModeTakesItsInputInPieces) {
    const std::vector<uint8_t> png = read_file(suite() + "/basi2c16.png");
    if (png.empty()) GTEST_SKIP() << "no PngSuite";
    feeder f;
    f.png = &png;
    active_feeder = &f;
    auto b = make_block(kPngDecode, kModuleFolder);
    const auto ring = reinterpret_cast<uint64_t>(f.ring.data());
    b->input_start = b->input_front = b->input_rear = ring;
    b->input_end = ring + f.ring.size();
    b->flags = kxm::kFlagCallbackMode;
    b->callback = reinterpret_cast<uint64_t>(&feed);
    ASSERT_EQ(KxmRequest(b.get(), 1), 1) << b->status;
    // Checked straight after request 1, so these calls were all made during that request: the ring
    // was refilled several times before it finished.
    EXPECT_GT(f.asked, 3);
    EXPECT_EQ(b->image_header.width, 32);
    KxmRequest(b.get(), 4);
    EXPECT_EQ(decode_png(png, false).answer, 1);
}

// --- JPEG encoding ---------------------------------------------------------------------------

constexpr int kW = 96, kH = 64, kMarker = 16;

// A smooth picture with a red square in its top-left corner, as bottom-up BGR rows.
std::vector<uint8_t> picture(int& stride) {
    // With 96 pixels the row is 288 bytes, already a multiple of 4, so these rows have no padding.
    stride = (kW * 3 + 3) & ~3;
    std::vector<uint8_t> rows(static_cast<std::size_t>(stride) * kH, 0);
    for (int y = 0; y < kH; ++y) {
        uint8_t* row = rows.data() + static_cast<std::size_t>(kH - 1 - y) * stride;
        for (int x = 0; x < kW; ++x) {
            uint8_t r = static_cast<uint8_t>(60 + x), g = static_cast<uint8_t>(80 + y * 2),
                    bl = static_cast<uint8_t>(140 + (x + y) / 4);
            // The commas join three assignments into one statement, so all of them depend on the
            // condition. Outside the square red reaches at most 60 + 95 = 155, well below the 190
            // the test uses to tell the two apart.
            if (x < kMarker && y < kMarker) r = 230, g = 20, bl = 20;
            row[x * 3] = bl;
            row[x * 3 + 1] = g;
            row[x * 3 + 2] = r;
        }
    }
    return rows;
}

// Leaves the output queue unset: callers supply it before request 2. The bits argument changes
// only the header, not the raster, which must outlive the block's requests.
std::unique_ptr<KxmRequestBlock> jpeg_block(const std::vector<uint8_t>& raster, int stride, int bits = 24) {
    auto b = make_block(kJpegEncode, kModuleFolder);
    b->image_header.size = 40;
    b->image_header.width = kW;
    b->image_header.height = kH;
    b->image_header.planes = 1;
    b->image_header.bit_count = static_cast<uint16_t>(bits);
    put_input(*b, raster);
    b->flags = 0x9000;
    set<uint32_t>(*b, 0x5C, static_cast<uint32_t>(stride));
    return b;
}

// Front and rear both return to the start, which discards whatever the queue held. Collect the
// written bytes before calling this again, and do not resize the vector while the block uses it.
void set_output(KxmRequestBlock& b, std::vector<uint8_t>& out) {
    b.output_start = b.output_front = b.output_rear = reinterpret_cast<uint64_t>(out.data());
    b.output_end = b.output_start + out.size();
}

std::vector<uint8_t> encode_whole(const std::vector<uint8_t>& raster, int stride) {
    auto b = jpeg_block(raster, stride);
    if (KxmRequest(b.get(), 1) != 1) return {};
    std::vector<uint8_t> out(1 << 20);
    set_output(*b, out);
    if (KxmRequest(b.get(), 2) != 1) return {};
    // Nothing here moves front, so rear minus front is the length written. A refused request
    // returns an empty vector instead, which callers can test for.
    out.resize(b->output_rear - b->output_front);
    EXPECT_EQ(KxmRequest(b.get(), 4), 1);
    return out;
}

TEST(JpegEncodeModule, DjpegReadsItBackCloseWithTheMarkerTopLeft) {
    int stride = 0;
    const std::vector<uint8_t> raster = picture(stride);
    const std::vector<uint8_t> jpeg = encode_whole(raster, stride);
    ASSERT_GT(jpeg.size(), 100u);
    char path[] = "/tmp/kxmjpegXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, jpeg.data(), jpeg.size()), static_cast<ssize_t>(jpeg.size()));
    close(fd);
    const std::string ppm = run(std::string("/usr/bin/djpeg -pnm ") + path + " 2>/dev/null");
    unlink(path);
    const std::string header = "P6\n" + std::to_string(kW) + " " + std::to_string(kH) + "\n255\n";
    ASSERT_EQ(ppm.substr(0, header.size()), header);
    ASSERT_EQ(ppm.size(), header.size() + static_cast<std::size_t>(kW) * kH * 3);
    const auto* px = reinterpret_cast<const uint8_t*>(ppm.data() + header.size());
    double squared = 0;
    for (int y = 0; y < kH; ++y) {
        const uint8_t* row = raster.data() + static_cast<std::size_t>(kH - 1 - y) * stride;
        for (int x = 0; x < kW; ++x) {
            for (int c = 0; c < 3; ++c) {
                // The decoded pixels are red, green, blue and the source rows blue, green, red, so
                // channel 0 is compared with offset 2, and channel 2 with offset 0.
                const double d = static_cast<double>(px[(y * kW + x) * 3 + c]) - row[x * 3 + 2 - c];
                squared += d * d;
            }
        }
    }
    // 35 dB allows a mean squared error of about 20.6, or some 4.5 levels a sample. An exact match
    // divides by zero and gives infinity, which passes.
    const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / (kW * kH * 3)));
    EXPECT_GE(psnr, 35.0);
    auto at = [&](int x, int y, int c) { return px[(y * kW + x) * 3 + c]; };
    // Sampled well inside the 16-pixel square. A picture flipped or with red and blue swapped
    // would fail here, which shows the orientation and channel order directly.
    EXPECT_GT(at(4, 4, 0), 190);  // red, top-left
    EXPECT_LT(at(4, 4, 1), 70);
    EXPECT_LT(at(kW - 4, kH - 4, 0), 190);  // not red, bottom-right
}

TEST(JpegEncodeModule, OutputTooSmallAnswers7AndContinues) {
    int stride = 0;
    const std::vector<uint8_t> raster = picture(stride);
    const std::vector<uint8_t> whole = encode_whole(raster, stride);
    ASSERT_FALSE(whole.empty());
    auto b = jpeg_block(raster, stride);
    ASSERT_EQ(KxmRequest(b.get(), 1), 1);
    std::vector<uint8_t> window(200), collected;
    set_output(*b, window);
    int answer = KxmRequest(b.get(), 2);
    int pieces = 0;
    while (answer == 7) {
        // Copy before the window is handed back, because set_output resets rear and the next
        // request writes over the same bytes.
        collected.insert(collected.end(), window.begin(),
                         window.begin() + static_cast<std::ptrdiff_t>(b->output_rear - b->output_front));
        set_output(*b, window);
        answer = KxmRequest(b.get(), 3);
        ++pieces;
    }
    ASSERT_EQ(answer, 1);
    // The last piece comes with answer 1, not 7, so the loop has not collected it.
    collected.insert(collected.end(), window.begin(),
                     window.begin() + static_cast<std::ptrdiff_t>(b->output_rear - b->output_front));
    EXPECT_EQ(KxmRequest(b.get(), 4), 1);
    EXPECT_GT(pieces, 1);
    // Stopping and resuming must not change the stream: the joined pieces equal the single-call
    // result byte for byte.
    EXPECT_EQ(collected, whole);
}

TEST(JpegEncodeModule, CoroutineModeYieldsEachFullOutputQueue) {
    int stride = 0;
    const std::vector<uint8_t> raster = picture(stride);
    const std::vector<uint8_t> whole = encode_whole(raster, stride);
    auto b = jpeg_block(raster, stride);
    // Added to the flags jpeg_block set, not assigned, so the rest of the setup matches the run
    // above.
    b->flags |= kxm::kFlagCoroutine;
    ASSERT_EQ(KxmRequest(b.get(), 1), 1);
    std::vector<uint8_t> window(300), collected;
    set_output(*b, window);
    int answer = KxmRequest(b.get(), 2);
    while (answer == 7) {
        collected.insert(collected.end(), window.begin(),
                         window.begin() + static_cast<std::ptrdiff_t>(b->output_rear - b->output_front));
        set_output(*b, window);
        answer = KxmRequest(b.get(), 3);
    }
    ASSERT_EQ(answer, 1);
    collected.insert(collected.end(), window.begin(),
                     window.begin() + static_cast<std::ptrdiff_t>(b->output_rear - b->output_front));
    EXPECT_EQ(KxmRequest(b.get(), 4), 1);
    EXPECT_EQ(collected, whole);
}

TEST(JpegEncodeModule, OnlyTwentyFourBits) {
    int stride = 0;
    const std::vector<uint8_t> raster = picture(stride);
    for (int bits : {8, 16, 32}) {
        auto b = jpeg_block(raster, stride, bits);
        // The refusal must come at request 1, before any output queue is given, so the unchanged
        // 24-bit raster does not matter.
        EXPECT_EQ(KxmRequest(b.get(), 1), 2) << bits;
        EXPECT_EQ(b->status, -1572) << bits;
    }
}

}  // namespace
