// Helpers of the CCITT tests, fuzz target and benchmark: bilevel pages, peer-made strips and a
// decode harness that collects the delivered rows as pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ccitt_testing {

// A bilevel page: one byte a pixel, 1 = black (as PBM).
struct page {
    int64_t width = 0;
    int64_t height = 0;
    std::vector<uint8_t> black;
    bool operator==(const page&) const = default;
};

// A deterministic page with text-like strokes, long runs and rows that start black.
page sample_page(int64_t width, int64_t height, uint32_t seed);
bool write_pbm(const std::string& path, const page& p);
page read_pbm(const std::string& path);

// Runs a shell command (stderr discarded); true on exit status 0.
bool run(const std::string& command);
// A TIFF that fax2tiff wrote holds the source TIFF's page: `tiffcmp -t` finds no row of the source
// differing from the same row of it. Plain tiffcmp compares no pixels at all once a tag differs
// (the compression always does); fax2tiff also reads the closing EOL codes (RTC, EOFB) as a few
// more white rows, which the comparison leaves out. Callers have fax2tiff write LZW (-z): its
// default Group 3 output of rows that change colour at every pixel is more than libtiff reads
// back itself ("Buffer overflow" in its 1-D decoder).
bool tiff_holds(const std::string& tif, const std::string& source_tif);
// The bytes of strip 0 of a TIFF file, located with `tiffinfo -s`.
std::vector<uint8_t> tiff_strip(const std::string& tiff);

enum class decoder { mh_1d, g3_2d, g4, mmr, uncompressed };

struct decoded {
    page pixels;
    int32_t errors = 0;
    int32_t first_error = 0;  // code of the first record (errors and warnings)
    int64_t rows_delivered = 0;
};

// Decodes `data` through the decoder with the given codec code, white-as-one and fill order;
// rows of either form are unpacked into pixels (white-as-one: 1 bits white).
decoded decode(decoder which, const std::vector<uint8_t>& data, uint32_t width, uint32_t rows, uint32_t code,
               int32_t fill_order = 1, int32_t white_is_one = 1, int32_t leading_eol = 0, int32_t capacity = 65534,
               int32_t strict = 0);

// ---- encoding through the save road ---------------------------------------------------------------

enum class encoder { e_1d, e_2d, mmr, g4 };

// One encoder call: the arguments after the fill order. rows 0: the page's height.
struct encode_call {
    encoder which = encoder::g4;
    uint32_t code = 12;
    int32_t fill_order = 1;
    int32_t white_is_one = 1;
    int32_t k_factor = 2;
    int32_t leading_eol = 1;
    int32_t no_eol_after_last = 0;
    int32_t finish = 1;
    uint32_t rows = 0;
    uint32_t first_row = 0;
};

struct encoded {
    std::vector<uint8_t> bytes;  // the file the save wrote (empty when it failed)
    int32_t errors = 0;
    std::vector<int64_t> records;  // codes of the records on the stack, in order
};

// Saves `p` as a real 1-bit page through the save road to a test writer that calls the encoder on
// the rows IO_raster_convert_get hands it (run-ends rows for G4, packed rows otherwise). With
// white_is_one 0 the page's 1 bits are black, so the coded pixels are still `p`'s. resolution:
// x/1 and y/1 in the unit (PXResolution codes), none when unit is 0. A memory_capacity above 0
// saves into a memory block of that size instead of the file.
encoded encode(const page& p, const encode_call& call, const std::string& path, uint32_t x_resolution = 0,
               uint32_t y_resolution = 0, int32_t unit = 0, int64_t memory_capacity = 0);

}  // namespace ccitt_testing
