// The component's frame and its TIFF LZW strip codec, reached as the TIFF reader and writer reach
// them: through the core's component manager by "LZW.<name>". Strips written by tiffcp decode to
// the pixels ImageMagick reads; strips we encode, wrapped in a one-strip TIFF, decode with
// tiffcp to the source bytes.
#include <dlfcn.h>

#include <algorithm>
#include <random>

#include "io/fltrm_manager.h"
#include "io/io_context.h"
#include "io/io_exchange.h"
#include "lzw_testing.h"
#include "model/dib_info.h"
#include "model/px_lut.h"
#include "model/px_pixel.h"
#include "runtime/kr_memm.h"

// Drives an LZW component through the core's name lookup and compares its output with tiffcp,
// ImageMagick or bytes known in advance. Decoding tests hand a TIFF's directory values to the
// component, which delivers rows through a callback into a map that is then joined and compared.
// Encoding tests run the other way, wrapping the packed bytes in a one-strip TIFF for the peer
// tools to read. Attachment, the core's name table and failed start-up have their own tests, the
// last using a second copy of the library with fake core callbacks. Error state is shared across
// the process, so tests clear it around their work.
struct TIF_INFO;

namespace {

using namespace lzw_test;

using decode_fn = int32_t (*)(IO_context*, TIF_INFO*, KR_memm_tag, PXDIB*, uint32_t, int32_t, int32_t, int32_t, int32_t,
                              int16_t*, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t*, uint32_t*, int32_t);
using compress_fn = int32_t (*)(KR_memm_tag, const uint8_t*, uint32_t, uint8_t**, uint32_t*);
using write_fn = int32_t (*)(IO_context*, KR_memm_tag, const uint8_t*, uint32_t*);

// Attaches the component before the lookup, since its names resolve through the core. Gives null
// if either step fails. The cast is unchecked, so F must match the real signature exactly.
template <class F>
F component_function(const char* path) {
    comm_direct_fn direct = nullptr;
    if (attach_component() != 0 || iPX_comm_entry_request(path, &direct) != 0) return nullptr;
    return reinterpret_cast<F>(direct);
}

// Receives decoded rows through the context's callback. The map is keyed by row index, so
// iteration runs top to bottom whatever order the rows arrive in, and a row delivered twice keeps
// the later bytes.
struct rows_sink {
    std::map<int64_t, std::vector<uint8_t>> rows;
    int64_t stop_after = -1;
    static int32_t set(void* user, const void* row, int64_t index, int64_t bytes) {
        auto* s = static_cast<rows_sink*>(user);
        const auto* p = static_cast<const uint8_t*>(row);
        // The row is copied here, so the sink does not depend on the decoder's buffer after the
        // callback returns.
        s->rows[index].assign(p, p + bytes);
        // The result is 1 once the number of distinct rows reaches stop_after, otherwise 0. With
        // the default of -1 the first test fails and the result stays 0.
        return s->stop_after >= 0 && static_cast<int64_t>(s->rows.size()) >= s->stop_after ? 1 : 0;
    }
};

// Decodes the first page of a classic TIFF file (strips as its directory names them) through the
// component into rows, with a page description of the given colour space and depths.
struct decoded_page {
    // Stays at -1 when decode_file gives up before calling the decoder, so a test expecting 0 also
    // catches a file that could not be parsed or opened.
    int32_t status = -1;
    rows_sink sink;
};

// Builds the decoder's long argument list from the TIFF directory, much as a reader would. With
// pass_offsets false the decoder gets no offset table and has to read from the current stream
// position.
decoded_page decode_file(const std::string& path, int32_t colorspace, int64_t channels, int64_t depth,
                         bool pass_offsets = true) {
    decoded_page out;
    const auto bytes = read_file(path);
    tiff_dir d;
    if (!tiff_parse(bytes, &d)) return out;
    auto decode = component_function<decode_fn>("LZW.TIF_Proc_LZW_Comp");
    if (!decode) return out;
    const uint32_t width = d.get(256), height = d.get(257);
    PXDIB* dib = nullptr;
    // One-bit pages are described through the resolution variant, and colorspace and channels are
    // then ignored. Other depths use equal channels of the given depth.
    if (depth == 1) {
        const PXResolution res{0, 1, 0, 1, 1};
        DIB_info_create_cnvt_res(&dib, width, height, 1, 0, &res);
    } else {
        DIB_info_create_equal_channels(&dib, width, height, colorspace, channels, depth);
    }
    IO_context io{};
    IO_context_defaults_set(&io);
    if (IO_open(&io, path.c_str(), 0x80000000u) < 0) return out;
    IO_byte_order_set(&io, d.big_endian ? 1 : 0);
    io.raster_set_cb = rows_sink::set;
    // The sink's address is held by the context, so out must stay in place until decoding has
    // finished.
    io.raster_set_user = &out.sink;
    std::vector<int16_t> bps;
    // The directory holds 32-bit values while the decoder takes 16-bit depths, hence the
    // conversion one by one.
    for (uint32_t b : d.tags[258]) bps.push_back(static_cast<int16_t>(b));
    std::vector<uint32_t> offsets = d.tags[273], counts = d.tags[279];
    // The second argument of get is the value for an absent tag: one sample, chunky layout, and
    // below also fill order 1, no predictor and one strip as tall as the page.
    const int32_t samples = static_cast<int32_t>(d.get(277, 1));
    const int32_t planar = static_cast<int32_t>(d.get(284, 1));
    const int32_t entries = static_cast<int32_t>(offsets.size());
    // With separate planes the strip table holds the strips of one plane after those of another.
    // For 31 rows, 7 rows per strip and 3 samples there are 15 entries, so 15 / 3 = 5 strips per
    // plane.
    const int32_t per_plane = planar == 2 ? entries / samples : entries;
    // Without a table the stream must already stand at the first strip, and the strips must follow
    // one another without gaps.
    if (!pass_offsets) IO_seek(&io, offsets[0], 0);
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    out.status = decode(&io, nullptr, tag, dib, 0, planar, static_cast<int32_t>(d.get(262)),
                        static_cast<int32_t>(d.get(266, 1)), static_cast<int32_t>(d.get(317, 1)), bps.data(), samples,
                        static_cast<int32_t>(d.tags[338].size()), static_cast<int32_t>(d.get(278, height)), per_plane,
                        per_plane, pass_offsets ? offsets.data() : nullptr, counts.data(), entries);
    // Releases what was allocated under this call's tag. The rows in the sink are separate copies
    // and stay valid.
    KR_memm_free_all(tag, __FILE__, __LINE__);
    IO_close(&io);
    IO_inst_cleanup(&io);
    DIB_info_delete(dib);
    return out;
}

// Samples of row r from a page whose rows hold `unit` bytes per sample.
std::vector<uint8_t> joined_rows(const decoded_page& p, size_t row_bytes) {
    // Joins the rows in index order, cutting each to row_bytes so that padding at the row's end is
    // left out. Each row must hold at least row_bytes. A missing row is not filled in, so the
    // result comes out shorter and the comparison fails.
    std::vector<uint8_t> all;
    for (const auto& [index, row] : p.sink.rows) all.insert(all.end(), row.begin(), row.begin() + row_bytes);
    return all;
}

// Skips its tests when a peer tool is missing, and clears the error state before and after each
// one so that an error left by one test is not seen by the next. Each test gets its own temporary
// directory.
class LzwCodec : public ::testing::Test {
protected:
    void SetUp() override {
        KR_error_clear();
        if (!tool("/usr/bin/tiffcp") || !tool("/usr/bin/convert")) GTEST_SKIP() << "tiffcp or convert missing";
    }
    void TearDown() override { KR_error_clear(); }
    temp_dir dir;
};

TEST(LzwComponent, AttachesAndRegistersItsFunctionsAndFilters) {
    KR_error_clear();
    ASSERT_EQ(attach_component(), 0);
    EXPECT_EQ(iPX_comm_comp_check("LZW"), 1);
    for (const char* name : {"LZW.TIF_Proc_LZW_Comp", "LZW.TIFF_LZW_Write", "LZW.PX_LZW_compress"}) {
        comm_direct_fn fn = nullptr;
        EXPECT_EQ(iPX_comm_entry_request(name, &fn), 0) << name;
        EXPECT_NE(fn, nullptr) << name;
    }
    // The filters are looked up in the core's registry, not in the component, so these checks show
    // that attaching also ran the filter registration.
    EXPECT_EQ(ORb_fltrm_filter_check(0, 14), 1);
    EXPECT_EQ(ORb_fltrm_filter_check(0, 109), 1);
    EXPECT_EQ(KR_error_check(), 0);
}

// The core's name table: the rows of image I/O and the image model that components bind, and the
// interface rows "pixel" and "LUT" (fixed arrays in their published order).
TEST(CoreNameTable, RowsComponentsBind) {
    KR_error_clear();
    struct row_case {
        const char* path;
        comm_direct_fn expected;
    };
    // A null expected pointer means the row is checked for presence alone. The others must resolve
    // to the very function this test is linked against.
    const row_case rows[] = {
        {"CORE.IO_read", reinterpret_cast<comm_direct_fn>(IO_read)},
        {"CORE.IO_raster_set", reinterpret_cast<comm_direct_fn>(IO_raster_set)},
        {"CORE.DIB_info_create_cnvt_res", reinterpret_cast<comm_direct_fn>(DIB_info_create_cnvt_res)},
        {"CORE.ORb_fltrm_filter_register", reinterpret_cast<comm_direct_fn>(ORb_fltrm_filter_register)},
        {"CORE.ORr_load_CB_data_done", nullptr},
        {"CORE.iPX_image_create_DIB", nullptr},
        {"CORE.iPX_IP_planar_raster_unpack", nullptr},
        {"CORE._TIF_tag_val_return", nullptr},
    };
    for (const row_case& r : rows) {
        comm_direct_fn fn = nullptr;
        EXPECT_EQ(iPX_comm_entry_request(r.path, &fn), 0) << r.path;
        EXPECT_NE(fn, nullptr) << r.path;
        if (r.expected) {
            EXPECT_EQ(fn, r.expected) << r.path;
        }
    }
    // These two names resolve to arrays of function pointers, not to functions, so the result is
    // cast back to a table before indexing. The checked slots 0, 6 and 18 pin the order: a row
    // inserted ahead of one of them would shift it and fail here.
    comm_direct_fn pixel = nullptr, lut = nullptr;
    ASSERT_EQ(iPX_comm_entry_request("CORE.pixel", &pixel), 0);
    ASSERT_EQ(iPX_comm_entry_request("CORE.LUT", &lut), 0);
    EXPECT_EQ(reinterpret_cast<const comm_direct_fn*>(pixel)[0], reinterpret_cast<comm_direct_fn>(iPX_pixel_create));
    EXPECT_EQ(reinterpret_cast<const comm_direct_fn*>(pixel)[6],
              reinterpret_cast<comm_direct_fn>(iPX_pixel_data_pointer_get));
    EXPECT_EQ(reinterpret_cast<const comm_direct_fn*>(lut)[18],
              reinterpret_cast<comm_direct_fn>(iPX_LUT_start_index_get));
    KR_error_clear();
}

// A private copy of the library, so that its entries can be driven by a fake core.
struct private_component {
    // Loading the file from another path gives a second instance with its own globals, so failed
    // start-ups here leave the attached component's state alone. The destructor body closes the
    // library before the members are destroyed, so the directory outlives the handle.
    temp_dir dir;
    void* handle = nullptr;
    private_component() {
        const std::string copy = dir.file("libpxlzwcopy.so");
        run("cp '" + kComponentDir + "/libpxlzw.so' '" + copy + "'");
        // RTLD_NOW makes an unresolved symbol fail at this call rather than at first use, and
        // RTLD_LOCAL keeps the copy's symbols from being used by libraries loaded later. A failed
        // copy shows up as a null handle.
        handle = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    ~private_component() {
        if (handle) dlclose(handle);
    }
    // F is a function type, not a pointer type, and must match the exported entry. A missing name
    // gives null. The handle must be checked first, because on Linux a null handle makes dlsym
    // search the default scope.
    template <class F>
    F* get(const char* name) {
        return reinterpret_cast<F*>(dlsym(handle, name));
    }
};

// Names that fake_register accepted, in order. The refused name is not added.
std::vector<std::string> g_registered;
// Zero-based number of the lookup that fake_resolve fails, or -1 for none.
int32_t g_reject_at = -1;
// Accepts names until TIFF_LZW_Write, which it refuses with 77, a result the test can recognise
// when attach hands it back. It never touches the component pointer.
int32_t fake_register(comm_component*, const char* name, comm_direct_fn, comm_args_fn) {
    if (name == std::string("TIFF_LZW_Write")) return 77;
    g_registered.push_back(name);
    return 0;
}
int32_t g_resolved = 0;
int32_t fake_resolve(const char* path, comm_direct_fn* direct, const char* caller) {
    EXPECT_STREQ(caller, "LZW");
    // The count rises on every lookup, the failed one included, but the comparison uses the value
    // before the increment. With g_reject_at at 21, lookups 0 to 20 go to the real core, the 22nd
    // fails, and g_resolved ends at 22.
    if (g_resolved++ == g_reject_at) return -3702;
    return iPX_comm_entry_request(path, direct);
}

TEST(LzwComponent, EntriesAgainstAFakeCore) {
    private_component c;
    ASSERT_NE(c.handle, nullptr) << dlerror();
    auto* info =
        c.get<int32_t(const char**, int32_t*, int32_t*, int32_t*, const char**, const char**)>("CPb_LZW_info_get");
    auto* attach = c.get<int32_t(comm_component*, comm_function_register_fn)>("CPb_LZW_attach");
    auto* init = c.get<int32_t(comm_entry_resolve_fn)>("CPb_LZW_init");
    auto* done = c.get<void()>("CPb_LZW_done");
    ASSERT_TRUE(info && attach && init && done);
    // Every output of the info entry is optional, so a call with nothing but nulls must still
    // succeed.
    EXPECT_EQ(info(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    const char* name = nullptr;
    int32_t major = 0, minor = 0;
    EXPECT_EQ(info(&name, &major, &minor, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(name, "LZW");
    // Both numbers are checked in one value; major 18 with minor 1 gives 1801.
    EXPECT_EQ(major * 100 + minor, 1801);

    // A rejected row stops the table there and its result comes back.
    int dummy = 0;
    g_registered.clear();
    // The address of a plain int can stand in for the component because the fake never looks
    // behind it.
    EXPECT_EQ(attach(reinterpret_cast<comm_component*>(&dummy), fake_register), 77);
    EXPECT_EQ(g_registered, std::vector<std::string>{"TIF_Proc_LZW_Comp"});

    // A core lacking a name: init fails at once, before anything is registered, and done copes
    // with the half-bound state (the unregister functions are not bound yet at these points).
    ASSERT_EQ(attach_component(), 0);
    for (int32_t missing : {0, 21, 44}) {
        SCOPED_TRACE(missing);
        g_resolved = 0;
        g_reject_at = missing;
        EXPECT_NE(init(fake_resolve), 0);
        // Exactly missing + 1 lookups show that init stopped at the first failure instead of
        // trying the remaining names.
        EXPECT_EQ(g_resolved, missing + 1);
        done();
    }
    // The filter registered by the attached component must still be there, so neither the failed
    // init nor done in the copy may unregister it.
    EXPECT_EQ(ORb_fltrm_filter_check(0, 14), 1);
    KR_error_clear();
}

// Packs each input, then unpacks it twice, once with tiffcp and once with the component. An
// encoder and decoder sharing the same mistake would agree with each other, so the peer's result
// is needed as well.
TEST_F(LzwCodec, EncodedStripsDecodeWithThePeerAndWithUs) {
    auto compress = component_function<compress_fn>("LZW.PX_LZW_compress");
    ASSERT_NE(compress, nullptr);
    std::mt19937 rng(53);
    // Gives values from 0 to symbols - 1. The fixed seed and the plain remainder make the bytes
    // the same on every run, whereas the standard distributions may differ between libraries.
    auto random_bytes = [&](size_t n, int symbols) {
        std::vector<uint8_t> v(n);
        for (auto& b : v) b = static_cast<uint8_t>(rng() % symbols);
        return v;
    };
    struct input_case {
        const char* what;
        uint32_t width;
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> ramp(256 * 64);
    // Successive rows of 256 start one higher: at i = 256 the sum is 1792 + 1 = 1793, which is 1
    // after truncation to a byte. No two neighbouring rows are therefore equal.
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<uint8_t>(i * 7 + i / 256);
    // Each width must divide its data size exactly, because the height is found by division and a
    // remainder would drop bytes. The zeros, for instance, give 3145728 / 4096 = 768 rows.
    const std::vector<input_case> cases = {
        {"one byte", 1, {0x5A}},
        {"ramp", 256, ramp},
        {"random", 1000, random_bytes(300000, 256)},
        {"two symbols: many table restarts", 1000, random_bytes(400000, 2)},
        {"zeros, long runs", 4096, std::vector<uint8_t>(3u << 20, 0)},
        {"random, output past the first megabyte", 1024, random_bytes(3u << 19, 256)},
    };
    for (const input_case& c : cases) {
        SCOPED_TRACE(c.what);
        const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
        uint8_t* packed = nullptr;
        uint32_t packed_length = 0;
        ASSERT_EQ(compress(tag, c.data.data(), static_cast<uint32_t>(c.data.size()), &packed, &packed_length), 0);
        ASSERT_NE(packed, nullptr);
        // The packed bytes are copied out before the tag is freed, since the pointer must not be
        // used after that.
        std::vector<uint8_t> code(packed, packed + packed_length);
        KR_memm_free_all(tag, __FILE__, __LINE__);
        // The codes 256, 90 and 257 take nine bits each, high bit first: 100000000 001011010
        // 100000001. Five zero bits fill the fourth byte, giving 80 16 A0 20.
        if (c.data.size() == 1) {
            // Clear (9 bits), the byte, the end code, padded: 27 bits.
            EXPECT_EQ(code, (std::vector<uint8_t>{0x80, 0x16, 0xA0, 0x20}));
        }
        const uint32_t height = static_cast<uint32_t>(c.data.size() / c.width);
        const std::string lzw = dir.file("ours.tif"), plain = dir.file("plain.tif");
        write_file(lzw, tiff_one_strip(c.width, height, {8}, 1, code));
        ASSERT_TRUE(run("tiffcp -c none " + lzw + " " + plain));
        tiff_dir d;
        const auto bytes = read_file(plain);
        ASSERT_TRUE(tiff_parse(bytes, &d));
        std::vector<uint8_t> back;
        // The uncompressed copy may be divided into several strips, so they are joined in table
        // order before comparing.
        for (size_t s = 0; s < d.tags[273].size(); ++s) {
            const uint32_t at = d.tags[273][s], n = d.tags[279][s];
            back.insert(back.end(), bytes.begin() + at, bytes.begin() + at + n);
        }
        // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of data; the size
        // is shown instead.
        EXPECT_TRUE(back == c.data) << back.size();
        const decoded_page ours = decode_file(lzw, 2, 1, 8);
        EXPECT_EQ(ours.status, 0);
        EXPECT_TRUE(joined_rows(ours, c.width) == c.data);
    }
}

TEST_F(LzwCodec, WriteStoresTheStripAndItsLength) {
    auto write = component_function<write_fn>("LZW.TIFF_LZW_Write");
    ASSERT_NE(write, nullptr);
    std::vector<uint8_t> strip(64 * 40);
    // Forty equal rows running from 0 to 252 in steps of 4. The repetition is what makes the later
    // check that the output is shorter than the input hold.
    for (size_t i = 0; i < strip.size(); ++i) strip[i] = static_cast<uint8_t>((i % 64) * 4);
    std::vector<uint8_t> buffer(1 << 16, 0);
    IO_context io{};
    IO_context_defaults_set(&io);
    IO_mem_IO_set(&io, buffer.data(), static_cast<int64_t>(buffer.size()), 0);
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    // The length works both ways: the source byte count goes in and the stored byte count comes
    // back.
    uint32_t length = static_cast<uint32_t>(strip.size());
    EXPECT_EQ(write(&io, tag, strip.data(), &length), 0);
    EXPECT_GT(length, 0u);
    EXPECT_LT(length, strip.size());
    // The stream must have moved by exactly the reported length, since a TIFF writer records that
    // number as the strip's byte count.
    EXPECT_EQ(IO_tell(&io), length);
    EXPECT_EQ(write(&io, tag, strip.data(), nullptr), 0);  // no length: nothing happens
    EXPECT_EQ(IO_tell(&io), length);
    KR_memm_free_all(tag, __FILE__, __LINE__);
    IO_inst_cleanup(&io);
    const std::string lzw = dir.file("w.tif"), plain = dir.file("w.raw");
    // The strip is cut to the reported length, so a length that is too short would lose the end of
    // the data and the peer's pixels would differ.
    write_file(lzw, tiff_one_strip(64, 40, {8}, 1, std::vector<uint8_t>(buffer.begin(), buffer.begin() + length)));
    ASSERT_TRUE(run("convert " + lzw + " -depth 8 gray:" + plain));
    EXPECT_TRUE(read_file(plain) == strip);
}

// Files that tiffcp compresses, read by us and by ImageMagick.
TEST_F(LzwCodec, PeerStripsLoadWithThePeersPixels) {
    const std::string src = dir.file("src.png");
    // The fixed seed makes the picture repeatable. Its 31 rows leave a short last strip in the
    // cases that set a strip height: 4 rows per strip gives 7 full strips and one of 3 rows.
    ASSERT_TRUE(run("convert -seed 5 -size 45x31 plasma:fractal -depth 8 " + src));
    struct file_case {
        const char* what;
        const char* make;    // from SRC to a TIFF named TIF (before tiffcp)
        const char* tiffcp;  // options
        const char* peer;    // ImageMagick raw output
        int32_t colorspace;
        int64_t channels, depth;
    };
    // In the tiffcp options, lzw:2 adds horizontal differencing, -p separate splits the planes, -r
    // sets the rows per strip and -B writes big-endian. The 16-bit peer output is low byte first
    // even for the big-endian file, because decoded rows are compared in that order.
    const file_case cases[] = {
        {"rgb8", "convert SRC -depth 8 TIF", "-c lzw", "-depth 8 rgb:", 1, 3, 8},
        {"rgb8 predictor", "convert SRC -depth 8 TIF", "-c lzw:2 -r 4", "-depth 8 rgb:", 1, 3, 8},
        {"rgb8 planar", "convert SRC -depth 8 TIF", "-c lzw -p separate -r 7", "-depth 8 rgb:", 1, 3, 8},
        {"rgb8 planar predictor", "convert SRC -depth 8 TIF", "-c lzw:2 -p separate", "-depth 8 rgb:", 1, 3, 8},
        {"grey8 predictor", "convert SRC -colorspace gray -depth 8 TIF", "-c lzw:2 -r 3", "-depth 8 gray:", 2, 1, 8},
        {"grey16 predictor", "convert SRC -colorspace gray -depth 16 TIF", "-c lzw:2", "-depth 16 -endian LSB gray:", 2,
         1, 16},
        {"rgb16 big-endian", "convert SRC -depth 16 -endian MSB TIF", "-c lzw:2 -B", "-depth 16 -endian LSB rgb:", 1, 3,
         16},
        {"rgba8", "convert SRC -alpha set -channel A -fx 'i/w' -depth 8 TIF", "-c lzw", "-depth 8 rgba:", 0x101, 4, 8},
    };
    for (const file_case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string make = c.make;
        const std::string tif = dir.file("made.tif"), lzw = dir.file("lzw.tif"), raw = dir.file("peer.raw");
        // SRC is filled in first and then the first TIF found, so the temporary path itself must
        // not contain TIF.
        make.replace(make.find("SRC"), 3, src);
        make.replace(make.find("TIF"), 3, tif);
        ASSERT_TRUE(run(make));
        ASSERT_TRUE(run(std::string("tiffcp ") + c.tiffcp + " " + tif + " " + lzw));
        ASSERT_TRUE(run("convert " + lzw + " " + c.peer + raw));
        const auto expected = read_file(raw);
        const decoded_page ours = decode_file(lzw, c.colorspace, c.channels, c.depth);
        EXPECT_EQ(ours.status, 0);
        EXPECT_EQ(ours.sink.rows.size(), 31u);
        // For 16-bit RGB this is 45 * 3 * 16 / 8 = 270 bytes, without any padding a delivered row
        // may carry.
        const size_t row_bytes = static_cast<size_t>(45 * c.channels * c.depth / 8);
        EXPECT_TRUE(joined_rows(ours, row_bytes) == expected);
    }
}

// The file stores white as 0, while the decoded rows must have a set bit for white, so the decoder
// has to invert. The 37 columns end inside a fifth byte, and 19 rows at 5 per strip leave a last
// strip of 4.
TEST_F(LzwCodec, BilevelWhiteIsZeroAndBackToBackStrips) {
    const std::string tif = dir.file("b.tif"), lzw = dir.file("bl.tif"), raw = dir.file("b.gray");
    ASSERT_TRUE(
        run("convert -size 37x19 pattern:checkerboard -threshold 50% -type bilevel -depth 1 -define "
            "quantum:polarity=min-is-white " +
            tif));
    ASSERT_TRUE(run("tiffcp -c lzw -r 5 " + tif + " " + lzw));
    ASSERT_TRUE(run("convert " + lzw + " -depth 8 gray:" + raw));
    const auto grey = read_file(raw);
    ASSERT_EQ(grey.size(), 37u * 19u);
    // The second pass withholds the offset table, so it also checks that reading one strip leaves
    // the stream exactly at the start of the next.
    for (bool offsets : {true, false}) {
        SCOPED_TRACE(offsets ? "offsets" : "from the stream position");
        const decoded_page ours = decode_file(lzw, 3, 1, 1, offsets);
        EXPECT_EQ(ours.status, 0);
        ASSERT_EQ(ours.sink.rows.size(), 19u);
        int wrong = 0;
        for (int y = 0; y < 19; ++y) {
            const auto& row = ours.sink.rows.at(y);
            for (int x = 0; x < 37; ++x) {
                // Pixels run from the high bit down: x = 10 is bit 5 of byte 1.
                const bool white = (row[x / 8] >> (7 - x % 8)) & 1;
                wrong += white != (grey[y * 37 + x] > 127);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Checks the colour conversion that follows unpacking, using ImageMagick's RGB output as the
// reference.
TEST_F(LzwCodec, YCbCrStripsBecomeRgb) {
    auto compress = component_function<compress_fn>("LZW.PX_LZW_compress");
    ASSERT_NE(compress, nullptr);
    const int w = 9, h = 5;
    std::vector<uint8_t> ycc;
    // With i up to 44 the samples stay within 40 to 216, 100 to 144 and 116 to 160, so no value
    // wraps when cut to a byte.
    for (int i = 0; i < w * h; ++i) {
        ycc.push_back(static_cast<uint8_t>(40 + i * 4));
        ycc.push_back(static_cast<uint8_t>(100 + i));
        ycc.push_back(static_cast<uint8_t>(160 - i));
    }
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    uint8_t* packed = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(compress(tag, ycc.data(), static_cast<uint32_t>(ycc.size()), &packed, &n), 0);
    const std::string tif = dir.file("y.tif"), raw = dir.file("y.rgb");
    // The final {1, 1} declares no chroma subsampling, so each pixel carries its own three
    // samples, as the loop above wrote them.
    write_file(tif, tiff_one_strip(w, h, {8, 8, 8}, 6, std::vector<uint8_t>(packed, packed + n), 1, 5, {1, 1}));
    KR_memm_free_all(tag, __FILE__, __LINE__);
    ASSERT_TRUE(run("convert " + tif + " -depth 8 rgb:" + raw));
    const auto expected = read_file(raw);
    const decoded_page ours = decode_file(tif, 1, 3, 8);
    EXPECT_EQ(ours.status, 0);
    const auto got = joined_rows(ours, w * 3);
    // The sizes must match before the loop below indexes both arrays with one counter.
    ASSERT_EQ(got.size(), expected.size());
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - expected[i]));
    // Two conversions to RGB may round differently, so a sample may be off by up to 2.
    EXPECT_LE(worst, 2);
}

// Damaged and hostile strips: rows that decode are delivered, nothing is read or written out of
// bounds, and layouts the row stage cannot take are refused.
TEST_F(LzwCodec, HostileStripsAndLayouts) {
    auto decode = component_function<decode_fn>("LZW.TIF_Proc_LZW_Comp");
    ASSERT_NE(decode, nullptr);
    struct hostile_case {
        const char* what;
        std::vector<uint8_t> strip;
        std::vector<int16_t> bps;
        int32_t planar;
        int32_t expect_errors;  // 0 or 1
        // An upper bound, because damaged data may yield fewer rows. Sixteen is the page height;
        // zero means that no row may be delivered.
        size_t rows_at_most;
    };
    std::vector<uint8_t> noise(5000);
    std::mt19937 rng(7);
    for (auto& b : noise) b = static_cast<uint8_t>(rng());
    const hostile_case cases[] = {
        {"empty strip", {}, {8}, 1, 0, 0},
        {"noise", noise, {8}, 1, 0, 16},
        {"only clear codes", std::vector<uint8_t>(300, 0x80), {8}, 1, 0, 16},
        {"planes of different depths", noise, {8, 16, 8}, 2, 1, 0},
        {"depth without an unpacker", noise, {7}, 1, 1, 0},
        {"mixed chunky depths", noise, {8, 4, 8}, 1, 1, 0},
    };
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.what);
        KR_error_clear();
        std::vector<uint8_t> file = c.strip;
        IO_context io{};
        IO_context_defaults_set(&io);
        // Sixteen zero bytes follow the strip, but the stream is told the strip's own length. They
        // also give the empty strip a buffer to point at.
        file.resize(file.size() + 16, 0);
        IO_mem_IO_set(&io, file.data(), static_cast<int64_t>(file.size()), static_cast<int64_t>(c.strip.size()));
        rows_sink sink;
        io.raster_set_cb = rows_sink::set;
        io.raster_set_user = &sink;
        PXDIB* dib = nullptr;
        // The page is always described as 8 bits deep, whatever depths the case passes to the
        // decoder. One listed depth makes a single-channel page, three make a three-channel one.
        DIB_info_create_equal_channels(&dib, 16, 16, c.bps.size() == 1 ? 2 : 1, c.bps.size() == 1 ? 1 : 3, 8);
        uint32_t offsets[3] = {0, 0, 0};
        // The byte counts are zero, so the table does not tell the decoder how long a strip is.
        uint32_t counts[3] = {0, 0, 0};
        std::vector<int16_t> bps = c.bps;
        const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
        // The rows per strip are set to 1 << 30, far above the page's 16, so the decoder has to
        // limit itself to the page height. The result is compared as a number of errors.
        const int32_t errors = decode(&io, nullptr, tag, dib, 0, c.planar, c.bps.size() == 1 ? 1 : 2, 1, 1, bps.data(),
                                      static_cast<int32_t>(bps.size()), 0, 1 << 30, 1, 1, offsets, counts, 3);
        EXPECT_EQ(errors, c.expect_errors);
        EXPECT_LE(sink.rows.size(), c.rows_at_most);
        KR_memm_free_all(tag, __FILE__, __LINE__);
        IO_inst_cleanup(&io);
        DIB_info_delete(dib);
    }
    KR_error_clear();
}

}  // namespace

namespace {

// Packs the same pixels in both LZW bit orders. The decoder is not told which one a file uses, so
// it has to find out from the strip itself.
TEST_F(LzwCodec, BothBitOrdersAndTheirWidthRules) {
    std::vector<uint8_t> bytes(40 * 30);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>((i * 37) ^ (i >> 3));
    for (bool old_style : {false, true}) {
        SCOPED_TRACE(old_style ? "old style" : "new style");
        const auto code = literal_stream(bytes, old_style);
        // The leading clear code, 256 in nine bits, tells the styles apart. Low bit first it gives
        // a byte of 0 and then a set lowest bit; high bit first the stream begins with 0x80.
        EXPECT_EQ(old_style, code[0] == 0 && (code[1] & 1) == 1);
        const std::string lzw = dir.file("lit.tif"), plain = dir.file("lit.gray");
        write_file(lzw, tiff_one_strip(40, 30, {8}, 1, code));
        ASSERT_TRUE(run("convert " + lzw + " -depth 8 gray:" + plain));
        EXPECT_TRUE(read_file(plain) == bytes);
        const decoded_page ours = decode_file(lzw, 2, 1, 8);
        EXPECT_EQ(ours.status, 0);
        EXPECT_TRUE(joined_rows(ours, 40) == bytes);
    }
}

}  // namespace
