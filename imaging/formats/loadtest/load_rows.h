// The rows of the format load test and what a family's rows file uses. Each family keeps its rows
// in its own folder (imaging/formats/<family>/<fam>_load_rows.cpp) and registers them with one
// file-scope rows_registration; format_load_test.cpp runs every registered row. The rows files
// call the library only through its public API, as the runner does.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace load_test {

using bytes = std::vector<uint8_t>;

// djpeg_replicated: djpeg repeating subsampled chroma samples (-nosmooth), as the reader does
// for non-interleaved files; tiff2rgba: libtiff's own RGBA decode (8-bit colour), with the alpha
// samples ImageMagick reads; netpbm: netpbm's own converter for the file's extension (xbmtopbm,
// xpmtoppm, pcxtoppm, tgatoppm, rasttopnm, sgitopnm, gemtopnm, ilbmtoppm, macptopbm, wbmptopbm,
// pamtopam for .pbm, .pgm and .ppm, else anytopnm; tgatoppm keeps the row order the file's
// descriptor names, which ImageMagick leaves to an orientation tag); pillow: Python's imaging
// library (python3-pil), for formats no other peer reads; magick_companion: ImageMagick's read of
// {OUT}.tif, the TIFF the fixture's command left beside it (formats no peer reads, whose data the
// command took from that TIFF); command: the row's own peer_command (with {OUT}) printing a netpbm
// picture, whose fourth channel is a sample like the others (CMYK), not alpha.
enum class peer { pngtopam, djpeg, djpeg_replicated, magick, tiff2rgba, netpbm, pillow, magick_companion, command };

// A good fixture: the load must give the peer's pixels. Commands may use {DIR}, the folder of the
// sources (src.ppm 61 x 45 colour, src16.ppm the same at 16 bits, grey.pgm, alpha.pam with a
// varying alpha, small.ppm 17 x 11, keyed.ppm and keyed.pgm with areas of pure red, black and
// grey 127), and {OUT}, the fixture's path.
struct load_row {
    const char* name;  // fixture file name; "pngsuite/…" reads the shared PngSuite file
    const char* make;  // command making {OUT} from the sources in {DIR}; null for shared files
    peer oracle;
    int tolerance;                       // largest difference allowed, in 8-bit steps
    int edge_tolerance = -1;             // in the last row and column, when it differs (-1: the same)
    int64_t warning = 0;                 // the one warning the load records (0: none)
    bool keyed = false;                  // the file names a transparent colour that some pixels have
    int32_t page = 1;                    // the page loaded (PX_fltr_load_file beyond the first)
    const char* peer_command = nullptr;  // for peer::command
    // Filter controls the load takes: called with true before it (PX_fltr_ctrl_set) and with false
    // after it, to put the defaults back (null: the defaults).
    void (*controls)(bool loading) = nullptr;
    // The share of pixels that may differ by more than the tolerance (0: none). For pictures that
    // two players draw each their own way (metafiles: an edge a pixel apart, a bitmap resampled),
    // where the bulk of the picture must agree.
    double stray_share = 0;
};

constexpr int64_t kAnyWarning = 1;

// A damaged or hostile file: the load succeeds with the warning or fails with the fault's code.
struct damaged_row {
    const char* name;
    const char* make;  // command making {OUT} from the sources, or null: damage() builds the file
    std::function<bool(bytes&)> damage;
    int64_t error;           // the load's error code (0: it loads)
    int64_t warning;         // a warning a load that succeeds records (kAnyWarning: some warning)
    const char* peer_check;  // command on {OUT} whose output names the damage as well ("" none)
    const char* peer_says;
    // Words the warning's own text holds, where its code is shared by other warnings (null: any).
    const char* warning_says = nullptr;
    int32_t page = 1;  // the page loaded (PX_fltr_load_file beyond the first)
    // The format the load is asked for (PX_fltr_load_file_format), for files that detection
    // rightly turns away (0: the format detected).
    uint32_t format = 0;
};

// A damage() that cuts the file to num / den of its length.
inline std::function<bool(bytes&)> keep_part(size_t num, size_t den) {
    return [num, den](bytes& f) {
        f.resize(f.size() * num / den);
        return true;
    };
}

// A family's rows, asked for when the test program lists its cases (after every file-scope
// object is made). Either may be null.
struct family_rows {
    const char* family;
    std::vector<load_row> (*rows)();
    std::vector<damaged_row> (*damaged)();
};

// One file-scope object of this type in a family's rows file adds its rows to the test.
struct rows_registration {
    explicit rows_registration(const family_rows& rows);
};

// The rows of a family's fixed table, for family_rows: table_rows<kRows>.
template <const auto& Table>
auto table_rows() {
    return std::vector(std::begin(Table), std::end(Table));
}

// Every registered family's rows, the families in name order.
std::vector<load_row> all_load_rows();
std::vector<damaged_row> all_damaged_rows();

// ---- what rows files share with the runner ---------------------------------------------------------

inline std::string suite_dir() { return std::string(QVX_TESTDATA_DIR) + "/pngsuite"; }

// A folder for one test's files, removed afterwards.
struct temp_dir {
    std::string path;
    temp_dir() {
        char name[] = "/tmp/pxloadXXXXXX";
        path = ::mkdtemp(name) ? name : "";
    }
    ~temp_dir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const bytes& data);

// Sets the size a baseline JPEG stream's frame header names (the first SOF0 marker); false when
// the stream has none. Wrapper formats use it for frames their stream could never fill.
inline bool jpeg_sof0_size_set(bytes& jpeg, uint16_t width, uint16_t height) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<uint8_t>(height);
            jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<uint8_t>(width);
            return true;
        }
    }
    return false;
}

// Warnings (level 1) left on the calling thread's stack after a load.
std::vector<int64_t> warnings();

// The first error (level 0) on the calling thread's stack, or 0.
int64_t first_error();

}  // namespace load_test
