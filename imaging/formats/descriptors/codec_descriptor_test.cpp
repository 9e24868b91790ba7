// Every codec linked into the library answers the filter protocol through its descriptor: the
// identity from its built-in row, its compressions, slots and controls. One row per codec.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "io/fltrm.h"
#include "io/fltrm_manager.h"
#include "io/format_ids.h"
#include "runtime/kr_err.h"

namespace {

// Puts one fixed series of queries to the info function of each codec in a table and compares the
// answers with the row's expected values. The function is found by format number, and small
// helpers wrap the common call form for strings, plain values and function pointers. The control
// queries share one byte block: it is filled with defaults first, then read by name, changed, read
// back and released last. A failed EXPECT lets the row continue, while a failed ASSERT in the test
// body ends the whole test, so later rows are not run.
struct codec_row {
    uint32_t format;
    const char* short_name;
    const char* long_name;
    const char* extensions;
    // Compared as a whole number, so a row must change with its codec's flags. In this table the
    // values that contain 16 belong to the rows with `writes` set, and those without 1 to the rows
    // with `detects` false: 18 is 16 + 2, a raw format that can be written.
    uint32_t capabilities;
    int32_t priority;
    // Bytes in the codec's control block. At least 4 even for a codec without controls, and it can
    // exceed what the listed names account for: KFX lists none and still has 8.
    uint32_t control_size;
    std::vector<std::string> listed;  // query 35, in order
    // Must not appear in `listed` as well, because the listed names are compared by count and
    // position. JFIF's ACTUAL_BIT_DEPTH, for example, answers a get but would break the comparison
    // if the codec listed it.
    const char* hidden;               // a control reached by name only (or nullptr)
    // Compared as a sequence, so the order counts too. Rows that do not write leave it empty.
    std::vector<int32_t> save_codes;
    bool writes;
    bool counts_pages;
    // This field and the next have defaults so that a row can stop after `counts_pages`. The
    // values are positional: the raw formats end in true, false, false for writes, counts_pages
    // and detects, and a new field belongs at the end with a default, or the values in existing
    // rows shift.
    bool detects = true;    // raw formats (no header) take no part in detection
    bool page_ops = false;  // tile count, page cache release, page delete and swap
};

// PSD and PSB share one control block.
const std::vector<std::string> kPsdControls = {"THUMBNAIL_ENABLE",
                                               "READ_LAYER_MASK",
                                               "SAVE_THUMBNAIL",
                                               "THUMBNAIL_WIDTH",
                                               "THUMBNAIL_HEIGHT",
                                               "READ_LAYER_INDEX",
                                               "LOAD_FIRST_EXTRA_CHANNEL_AS_ALPHA",
                                               "READ_LAYERS"};

// Has to stay below kPsdControls: both are built at start-up in the order they stand in this file,
// and the PSD and PSB rows copy that vector. The test loop walks this table and not the built-in
// list, so a new codec is checked once it has a row here.
const codec_row kRows[] = {
    {FMT_PNG,
     "PNG",
     "Portable Network Graphics",
     "*.png",
     19,
     960,
     24,
     {"STRIP_CONFIG", "BUFFER_SIZE", "STRIP_COUNT", "COMP_LEVEL", "KEEP_ALPHA", "SAVE_INDEXED_GRAY_AS_GRAY"},
     nullptr,
     {FLTR_COMPRESSION_DEFLATE},
     true,
     true},
    {FMT_JPG,
     "JFIF",
     "JPEG File Interchange Format",
     "*.jpg;*.jpeg",
     19,
     1000,
     128,
     {"QUALITY",
      "DECIMATION_TYPE",
      "SAVE_THUMBNAIL",
      "ENTROPY_OPTIMIZE",
      "OLD_LOSSLESS_READ",
      "THUMBNAIL_WIDTH",
      "THUMBNAIL_HEIGHT",
      "PREDICTOR",
      "SCAN_INFO_COUNT",
      "SCAN_INFO",
      "LOAD_SCANS",
      "KEEP_ALPHA",
      "SAVE_TYPE",
      "LOAD_SCALE_DENOM",
      "SAVE_ALLOW_CMYK",
      "SAVE_ALLOW_RGBA",
      "SAVE_ALLOW_LOSSY12BPCSAVING",
      "CALLER_ID",
      "LOAD_SAVE_DCT",
      "THUMBNAIL_COMPRESSED",
      "SAVE_JFIF_IN_EXIF"},
     "ACTUAL_BIT_DEPTH",
     {FLTR_COMPRESSION_JPEG},
     true,
     true},
    {FMT_EXIF_JPEG,
     "EXIF-JPEG",
     "Exchangeable image file format (EXIF-JPEG)",
     "*.jpg;*.xif",
     19,
     1015,
     36,
     {"SAVE_THUMBNAIL", "THUMBNAIL_WIDTH", "THUMBNAIL_HEIGHT", "THUMBNAIL_COMPRESSED", "FLASHPIX_READY",
      "LOAD_SCALE_DENOM", "SAVE_JFIF_SEGMENT"},
     "LOAD_SAVE_DCT",
     {FLTR_COMPRESSION_JPEG},
     true,
     true},
    {FMT_EXIF_TIFF,
     "EXIF-TIFF",
     "Exchangeable image file format (EXIF-TIFF)",
     "*.tif;*.xif",
     19,
     1015,
     36,
     {"SAVE_THUMBNAIL", "THUMBNAIL_WIDTH", "THUMBNAIL_HEIGHT"},
     nullptr,
     {FLTR_COMPRESSION_NONE},
     true,
     true},
    {FMT_BMP,
     "BMP",
     "Microsoft Windows Bitmap",
     "*.bmp;*.dib",
     19,
     990,
     20,
     {"UPSIDE_DOWN", "TYPE", "COMPRESSION", "B16_GRAY_SCANNER", "B16_GRAY_SCANTYPE"},
     nullptr,
     {FLTR_COMPRESSION_NONE, FLTR_COMPRESSION_RLE},
     true,
     true},
    {FMT_CLP,
     "CLP",
     "CLP",
     "*.clp",
     19,
     700,
     4,
     {},
     nullptr,
     {FLTR_COMPRESSION_NONE, FLTR_COMPRESSION_RLE},
     true,
     true},
    {FMT_ICO, "ICO", "ICO", "*.ico", 23, 690, 4, {"READ_AS_RGBA"}, nullptr, {FLTR_COMPRESSION_NONE}, true, true},
    {FMT_CUR, "CUR", "CUR", "*.cur", 23, 690, 4, {"READ_AS_RGBA"}, nullptr, {FLTR_COMPRESSION_NONE}, true, true},
    {FMT_XWD, "XWD", "XWD", "*.xwd;*.wd", 19, 720, 4, {}, nullptr, {FLTR_COMPRESSION_NONE}, true, true},
    {FMT_XPM, "XPM", "XPM", "*.xpm", 19, 820, 4, {}, nullptr, {FLTR_COMPRESSION_NONE}, true, true},
    {FMT_XBM, "XBM", "XBM", "*.xbm", 19, 815, 4, {}, nullptr, {FLTR_COMPRESSION_NONE}, true, true},
    {FMT_G3,
     "G3",
     "Group 3",
     "*.raw",
     18,
     630,
     32,
     {"WIDTH", "HEIGHT", "FILL_ORDER", "PACKED", "K_FACTOR"},
     nullptr,
     {FLTR_COMPRESSION_CCITT_G3},
     true,
     false,
     false},
    {FMT_G32D,
     "G32D",
     "Group 3 2D",
     "*.raw",
     18,
     620,
     32,
     {"WIDTH", "HEIGHT", "FILL_ORDER", "PACKED", "K_FACTOR"},
     nullptr,
     {FLTR_COMPRESSION_CCITT_G3_2D},
     true,
     false,
     false},
    {FMT_G4,
     "G4",
     "Group 4",
     "*.raw",
     18,
     610,
     32,
     {"WIDTH", "HEIGHT", "FILL_ORDER", "PACKED", "K_FACTOR"},
     nullptr,
     {FLTR_COMPRESSION_CCITT_G4},
     true,
     false,
     false},
    {FMT_PBM,
     "PBM",
     "PBM",
     "*.pbm",
     19,
     810,
     4,
     {},
     nullptr,
     {FLTR_COMPRESSION_BINARY, FLTR_COMPRESSION_ASCII},
     true,
     true},
    {FMT_RAS, "RAS", "RAS", "*.ras", 19, 800, 4, {"SAVE_COMPRESSED"}, nullptr, {FLTR_COMPRESSION_NONE}, true, true},
    {FMT_SGI,
     "SGI",
     "SGI",
     "*.sgi;*.bw;*.rgb;*.rgba",
     19,
     790,
     4,
     {"SAVE_COMPRESSED"},
     nullptr,
     {FLTR_COMPRESSION_NONE, FLTR_COMPRESSION_RLE},
     true,
     true},
    {FMT_PSD,
     "PSD",
     "Adobe PSD",
     "*.psd",
     19,
     890,
     32,
     kPsdControls,
     nullptr,
     {FLTR_COMPRESSION_NONE, FLTR_COMPRESSION_RLE},
     true,
     true},
    {FMT_PSB,
     "PSB",
     "Adobe PSD(PSB)",
     "*.psb",
     19,
     890,
     32,
     kPsdControls,
     nullptr,
     {FLTR_COMPRESSION_NONE, FLTR_COMPRESSION_RLE},
     true,
     true},
    {FMT_EPS,
     "EPS",
     "Encapsulated postscript",
     "*.eps;*.epi;*.epsf",
     19,
     870,
     80,
     {"SAVE_PREVIEW", "START", "FITTING_METHOD", "PIXEL_TO_PIXEL", "PAGE_WIDTH", "PAGE_HEIGHT", "MARGINS", "X_DPI",
      "Y_DPI", "TEXT_ENCODING"},
     nullptr,
     {FLTR_COMPRESSION_NONE, 3, 4, 6},
     true,
     true},
    {FMT_PICT,
     "PICT",
     "Mac PICT",
     "*.pct;*.pict",
     19,
     670,
     8,
     {"FORCE_VERSION"},
     nullptr,
     {FLTR_COMPRESSION_NONE},
     true,
     true},
    {FMT_QT, "QT", "QuickTime movie", "*.jpg;*.mov", 3, 700, 4, {}, nullptr, {}, false, true},
    {FMT_WMF,
     "WMF",
     "Windows MetaFile",
     "*.wmf",
     19,
     730,
     40,  // with the two unlisted preview sizes and the preview resolution an EPS hands on
     {"UPSIDE_DOWN", "TYPE", "COMPRESSION", "TRUE_METAFILE", "RESOLUTION_X", "RESOLUTION_Y", "DEPTH"},
     nullptr,
     {FLTR_COMPRESSION_NONE, FLTR_COMPRESSION_RLE},
     true,
     true},
    {FMT_AFX, "AFX", "Auto FX", "*.afx", 3, 980, 4, {}, nullptr, {}, false, true},
    {FMT_RAW,
     "RAW",
     "RAW",
     "*.raw",
     2,
     560,
     40,
     {"COMPRESSION", "WIDTH", "HEIGHT", "BITS_PER_PIXEL", "FILL_ORDER", "ALIGNMENT", "UNCOMPRESSED_PACKED"},
     nullptr,
     {},
     false,
     false,
     false},
    {FMT_TIFF,
     "TIFF",
     "Tagged Image File Format",
     "*.tif;*.tiff",
     255,
     1010,
     688,
     {"BUFFER_SIZE",
      "FILL_ORDER",
      "WRITE_CONFIG",
      "PHOTOMETRIC",
      "BIG_ENDIAN",
      "DOCUMENT_NAME",
      "DATETIME",
      "IMAGE_BEFORE_IFD",
      "PLANAR",
      "NUMBER_OF_STRIPS",
      "WRITE_CLASS_F",
      "UPDATE_LUT16",
      "NEW_SUBFILE_TYPE",
      "INCLUDE_PAGE_NUMBER",
      "WRITE70",
      "MISSING_COMPRESSION",
      "DO_NOT_WRITE_PALETTE",
      "TILE_H_COUNT",
      "TILE_V_COUNT",
      "TILE_WIDTH",
      "TILE_HEIGHT",
      "SAVE_DIFF_PREDICTOR",
      "IMAGE_WIDTH",
      "IMAGE_HEIGHT",
      "UPDATE_PAGE_NUMBERS",
      "READ_JPEG_AS_YCBCR",
      "FAST_PAGE_COUNT",
      "LOAD_FIRST_UNKNOWN_CHANNEL_AS_PALPHA",
      "SUBIFD_PATH",
      "STITCH_TILES",
      "SAVE_INDEXED_GRAY_AS_GRAY",
      "BITONAL_PALETTE_MODE",
      "SAVE_IPTC_NAA"},
     "CALLER_ID",
     {0, 1, 2, 3, 4, 5, 14},  // LZW (8) joins when its component attaches
     true,
     true,
     true,
     true},
    {FMT_PCX,
     "PCX",
     "PC Paintbrush File Format",
     "*.pcx",
     19,
     940,
     4,
     {"SAVE_COMPRESSED"},
     nullptr,
     {FLTR_COMPRESSION_RLE},
     true,
     true},
    {FMT_DCX,
     "DCX",
     "Paintbrush",
     "*.dcx",
     31,
     930,
     8,
     {"SAVE_COMPRESSED", "ADD_IMAGE"},
     nullptr,
     {FLTR_COMPRESSION_RLE},
     true,
     true},
    {FMT_TGA,
     "TGA",
     "TGA",
     "*.tga;*.tpic",
     19,
     680,
     724,
     {"KEEP_ALPHA",  "PROMOTE16",  "HEADER_TYPE", "STORES_TAMP",  "STAMP_WIDTH", "STAMP_HEIGHT", "PALETTE",
      "CONV_TO_16",  "THUMB_FLAG", "THUMB_WIDTH", "THUMB_HEIGHT", "IMAGE_ID",    "AUTHOR_NAME",  "AUTHOR_COMMENT",
      "SOFTWARE_ID", "STAMP_YEAR", "STAMP_MONTH", "STAMP_DAY",    "STAMP_HOUR",  "STAMP_MINUTE", "STAMP_SECOND"},
     nullptr,
     {FLTR_COMPRESSION_NONE, FLTR_COMPRESSION_RLE},
     true,
     true},
    {FMT_CUT, "CUT", "CUT", "*.cut;*.pal", 19, 660, 4, {}, nullptr, {FLTR_COMPRESSION_RLE}, true, true},
    {FMT_GEM, "GEM", "GEM Raster", "*.gem", 3, 950, 4, {}, nullptr, {}, false, true},
    {FMT_WPG, "WPG", "WPG", "*.wpg", 3, 900, 4, {}, nullptr, {}, false, true},
    {FMT_IMG, "IMG", "IMG", "*.img", 3, 570, 4, {}, nullptr, {}, false, true},
    {FMT_IFF,
     "IFF",
     "Interchange File Format",
     "*.iff",
     23,
     840,
     4,
     {},
     nullptr,
     {FLTR_COMPRESSION_NONE, FLTR_COMPRESSION_RLE},
     true,
     true},
    {FMT_MAC, "MAC", "MAC", "*.mac", 3, 650, 4, {}, nullptr, {}, false, true},
    {FMT_MSP, "MSP", "MSP", "*.msp", 3, 780, 4, {}, nullptr, {}, false, true},
    {FMT_WBMP,
     "WBMP",
     "Wireless Bitmap File Format",
     "*.wbmp",
     19,
     510,
     4,
     {},
     nullptr,
     {FLTR_COMPRESSION_NONE},
     true,
     true},
    {FMT_CAL, "CAL", "CAL", "*.cal;*.ras;*.cals", 19, 860, 4, {}, nullptr, {FLTR_COMPRESSION_CCITT_G4}, true, true},
    {FMT_BTR,
     "BTR",
     "BTR",
     "*.brk;*.301",
     19,
     750,
     8,
     {"COMRESSION"},
     nullptr,
     {FLTR_COMPRESSION_CCITT_G3, FLTR_COMPRESSION_CCITT_G3_2D},
     true,
     true},
    {FMT_NCR, "NCR", "NCR", "*.ncr", 19, 710, 8, {"COMRESSION"}, nullptr, {FLTR_COMPRESSION_CCITT_G4}, true, true},
    {FMT_IMT, "IMT", "IMT", "*.imt", 19, 760, 4, {}, nullptr, {FLTR_COMPRESSION_CCITT_G4}, true, true},
    {FMT_IMR, "IMR", "IMR", "*.ima", 3, 550, 4, {}, nullptr, {}, false, true},
    {FMT_KFX, "KFX", "KFX", "*.kfx", 3, 770, 8, {}, nullptr, {}, false, true},
    {FMT_LV, "LV", "LV", "*.lv", 3, 740, 4, {}, nullptr, {}, false, true},
    {FMT_PCD, "PCD", "PCD", "*.pcd", 7, 880, 4, {}, nullptr, {}, false, true},
    {FMT_SCITEX,
     "SciTex",
     "Scitex CT file",
     "*.sct",
     19,
     530,
     24,
     {"HEIGHT_IN_UNITS", "WIDTH_IN_UNITS", "FILE_TYPE", "SCAN_DIRECTION", "UNITS_MEASUREMENT"},
     nullptr,
     {FLTR_COMPRESSION_NONE},
     true,
     true},
    {FMT_AVI, "AVI", "AVI", "*.avi", 7, 830, 268, {"IMAGE_IS_KEY_FRAME", "FILE_NAME"}, nullptr, {}, false, true},
};

// Asks each built-in info function for its own format number and returns the first that matches,
// or nullptr if none does. The position in the built-in list therefore does not matter to the
// table.
fltrm_info_fn info_of(uint32_t format) {
    for (int32_t i = 0; i < fltrm_builtin_count(); ++i) {
        fltrm_info_fn f = fltrm_builtin_info(i);
        uint32_t id = 0;
        // The null check comes first, so an empty entry is skipped, and `id` is compared only
        // after the query has returned 0. The format argument is 0 because the number is what is
        // being asked for.
        if (f && f(0, FLTRM_Q_FORMAT_ID, nullptr, 0, &id, 4) == 0 && id == format) return f;
    }
    return nullptr;
}

// The buffer starts as zeros, so a query that fails without writing gives an empty string: the
// status check reports it here and the caller's comparison reports it again. A name has 127
// characters of room before the terminator.
std::string text(fltrm_info_fn f, int32_t query) {
    char buffer[128] = {};
    EXPECT_EQ(f(0, query, nullptr, 0, buffer, sizeof(buffer)), 0) << query;
    return buffer;
}

// T cannot be deduced from the arguments, so the caller names it, and its size is what the codec
// is told it may fill: 4 bytes for both int32_t and uint32_t. A failed query that writes nothing
// leaves zero.
template <class T>
T number(fltrm_info_fn f, int32_t query) {
    T value{};
    EXPECT_EQ(f(0, query, nullptr, 0, &value, sizeof(value)), 0) << query;
    return value;
}

// A null result is a valid answer and means the codec lacks that function. The query itself must
// still return 0, so "no such slot" and "query refused" stay distinct.
void* slot(fltrm_info_fn f, int32_t query) {
    void* fn = nullptr;
    EXPECT_EQ(f(0, query, nullptr, 0, &fn, sizeof(fn)), 0) << query;
    return fn;
}

// The steps within a row build on each other: the block size is checked before the block is used,
// the defaults are loaded before any get, and the calls that must be refused come after those that
// must succeed.
TEST(CodecDescriptors, EveryCodecAnswersFromItsDescriptor) {
    for (const codec_row& r : kRows) {
        // Adds the codec's short name to failures reported in this pass of the loop, including
        // those raised inside text, number and slot, whose own messages carry just the query
        // number.
        SCOPED_TRACE(r.short_name);
        fltrm_info_fn f = info_of(r.format);
        // Fatal because each following line calls through `f`.
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(text(f, FLTRM_Q_SHORT_NAME), r.short_name);
        EXPECT_EQ(text(f, FLTRM_Q_LONG_NAME), r.long_name);
        EXPECT_EQ(text(f, FLTRM_Q_EXTENSIONS), r.extensions);
        EXPECT_EQ(number<uint32_t>(f, FLTRM_Q_CAPABILITIES), r.capabilities);
        EXPECT_EQ(number<int32_t>(f, FLTRM_Q_PRIORITY), r.priority);
        EXPECT_EQ(number<int32_t>(f, FLTRM_Q_DETECT_ON), r.detects ? 1 : 0);

        // Slots: the codec's own detection (it refuses zeros), reading, and writing where built.
        auto detect = reinterpret_cast<fltrm_detect_fn>(slot(f, FLTRM_Q_DETECT_FN));
        ASSERT_EQ(detect != nullptr, r.detects);
        // 64 zero bytes stand for a file with no recognisable signature. A detector that accepted
        // them would claim files that are not its own.
        const uint8_t zeros[64] = {};
        if (detect) {
            // The stream argument is null, so a detector has to turn this input down from the
            // bytes alone, without reading further.
            EXPECT_EQ(detect(nullptr, zeros, sizeof(zeros)), 0);
        }
        // Header reading has no column of its own and is tied to `detects`: a raw format has
        // neither function, a format with a header has both.
        EXPECT_EQ(slot(f, FLTRM_Q_HEADERREAD_FN) != nullptr, r.detects);
        EXPECT_NE(slot(f, FLTRM_Q_READ_FN), nullptr);
        EXPECT_EQ(slot(f, FLTRM_Q_WRITE_FN) != nullptr, r.writes);
        EXPECT_EQ(slot(f, FLTRM_Q_PAGECOUNT_FN) != nullptr, r.counts_pages);
        // One flag covers four slots, so a codec must fill all of them or none. A codec with only
        // some of them would need separate columns. TIFF is the one row that sets it.
        for (int32_t q : {FLTRM_Q_TILECOUNT_FN, FLTRM_Q_STATE_FREE_FN, FLTRM_Q_PAGEDELETE_FN, FLTRM_Q_PAGESWAP_FN}) {
            EXPECT_EQ(slot(f, q) != nullptr, r.page_ops) << q;
        }
        // The thumbnail: JFIF's, the EXIF filters' and the PSD and PSB filters'.
        EXPECT_EQ(slot(f, FLTRM_Q_THUMBNAIL_FN) != nullptr, r.format == FMT_JPG || r.format == FMT_EXIF_JPEG ||
                                                                r.format == FMT_EXIF_TIFF || r.format == FMT_PSD ||
                                                                r.format == FMT_PSB);
        // The metadata update: TIFF's, JFIF's and the EXIF filters'.
        EXPECT_EQ(slot(f, FLTRM_Q_METADUPDATE_FN) != nullptr, r.format == FMT_TIFF || r.format == FMT_JPG ||
                                                                  r.format == FMT_EXIF_JPEG ||
                                                                  r.format == FMT_EXIF_TIFF);

        // Save compressions.
        const int32_t count = number<int32_t>(f, FLTRM_Q_SAVE_COMPRESSION_COUNT);
        // Sized from the codec's own count, so a wrong count shows up as a vector mismatch. With a
        // count of 0 the next query gets a zero-length output and must still return 0.
        std::vector<int32_t> codes(static_cast<size_t>(count));
        EXPECT_EQ(f(0, FLTRM_Q_SAVE_COMPRESSIONS, nullptr, 0, codes.data(), 4 * count), 0);
        EXPECT_EQ(codes, r.save_codes);

        // Controls: block size, listed names, get of defaults, set and get back, unknown names.
        const uint32_t size = number<uint32_t>(f, FLTRM_Q_CTRL_SIZE);
        EXPECT_EQ(size, r.control_size);
        ASSERT_GE(size, 4u);
        // Plain bytes, since the test knows a codec's block only by its size. The vector owns the
        // memory through the whole row and the codec works inside it.
        std::vector<uint8_t> block(size);
        // The block travels in the parameter position although it is what gets filled, and the
        // output is null. The release query at the end uses the same form.
        EXPECT_EQ(f(0, FLTRM_Q_CTRL_DEFAULTS, block.data(), size, nullptr, 0), 0);
        // Layout of the answer: an 8-byte count, then one 8-byte pointer per name. This has room
        // for 40 names in 328 bytes, and TIFF's 33 take 272, so a codec with more than 40 needs a
        // larger array.
        uint8_t names[8 + 8 * 40] = {};
        ASSERT_EQ(f(0, FLTRM_Q_CTRL_NAMES, nullptr, 0, names, sizeof(names)), 0);
        int64_t listed = 0;
        std::memcpy(&listed, names, 8);
        // Fatal because the loop below reads as many pointers as the row has names. With a shorter
        // answer it would reach entries still zero and build a string from a null pointer.
        ASSERT_EQ(listed, static_cast<int64_t>(r.listed.size()));
        for (size_t i = 0; i < r.listed.size(); ++i) {
            const char* name = nullptr;
            // Name i starts at byte 8 + 8 * i, so the third one (i = 2) occupies bytes 24 to 31.
            // The 8-byte copy relies on 64-bit pointers.
            std::memcpy(&name, names + 8 + 8 * i, 8);
            EXPECT_EQ(std::string(name), r.listed[i]);
        }
        // Holds borrowed pointers into the strings of kRows, which outlive the loop.
        std::vector<const char*> reachable;
        for (const std::string& n : r.listed) reachable.push_back(n.c_str());
        // Joins the list only after the names were compared, so a hidden control has to be absent
        // from the listing and still answer a get.
        if (r.hidden) reachable.push_back(r.hidden);
        for (const char* name : reachable) {
            fltrm_ctrl_get_params get{block.data(), name, 0};
            fltrm_ctrl_get_answer answer{};
            EXPECT_EQ(f(0, FLTRM_Q_CTRL_GET, &get, sizeof(get), &answer, sizeof(answer)), 0) << name;
            EXPECT_NE(answer.value, nullptr) << name;
            // The answer carries an address rather than a copy of the value. It must not lie
            // before the caller's block, which catches a codec that hands out an unrelated lower
            // address.
            EXPECT_GE(answer.value, static_cast<const void*>(block.data())) << name;
        }
        if (!r.listed.empty()) {
            // A switch or number every codec accepts as 1.
            const char* name = r.listed.back().c_str();
            // The last two members are the value 1 and its size of 4 bytes. This makes the last
            // listed name special: it has to accept a four-byte 1. EPS ends with TEXT_ENCODING,
            // whereas its MARGINS control takes only 32 bytes and would refuse.
            fltrm_ctrl_set_params set{block.data(), name, 1, 4};
            // Fatal because reading back after a refused set would only compare the default value.
            ASSERT_EQ(f(0, FLTRM_Q_CTRL_SET, &set, sizeof(set), nullptr, 0), 0) << name;
            fltrm_ctrl_get_params get{block.data(), name, 0};
            fltrm_ctrl_get_answer answer{};
            ASSERT_EQ(f(0, FLTRM_Q_CTRL_GET, &get, sizeof(get), &answer, sizeof(answer)), 0);
            int32_t value = 0;
            // Copies the value out of the block through its untyped address, so the test needs
            // neither the field's type nor its alignment.
            std::memcpy(&value, answer.value, 4);
            EXPECT_EQ(value, 1) << name;
        }
        // The next three calls are meant to fail. Errors are cleared before them and again
        // afterwards, so that what they record does not carry over into the next row.
        KR_error_clear();
        fltrm_ctrl_get_params unknown{block.data(), "NO_SUCH_CONTROL", 0};
        fltrm_ctrl_get_answer answer{};
        EXPECT_EQ(f(0, FLTRM_Q_CTRL_GET, &unknown, sizeof(unknown), &answer, sizeof(answer)), -512);
        fltrm_ctrl_set_params unknown_set{block.data(), "no_such_control", 1, 4};
        EXPECT_EQ(f(0, FLTRM_Q_CTRL_SET, &unknown_set, sizeof(unknown_set), nullptr, 0), -512);
        // An unknown query has its own code, -1005, apart from the -512 for an unknown control
        // name, so a caller can tell which of the two was not recognised.
        EXPECT_EQ(f(0, 77, nullptr, 0, nullptr, 0), -1005);
        KR_error_clear();
        // Comes last because the block is not to be used after it. A codec with nothing to
        // release, such as EPS with its null `release`, must still answer 0.
        EXPECT_EQ(f(0, FLTRM_Q_CTRL_RELEASE, block.data(), size, nullptr, 0), 0);
    }
}

}  // namespace
