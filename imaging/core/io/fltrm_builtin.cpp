// The built-in format filters in registration order. Each filter answers the protocol with its
// identity (names, format, extensions, capabilities, priority, detection switch). Until a
// filter's codec is part of the library its operations answer "not present" (-510 recorded) and
// its detection recognises nothing, so that the list, its order and the extension choice already
// hold; a filter's entry moves to its codec's own info callback when the codec lands.
#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#include "fltrm.h"
#include "fltrm_manager.h"
#include "runtime/kr_err.h"

namespace {

struct builtin_entry {
    const char* short_name;
    uint32_t format;
    const char* long_name;
    const char* extensions;
    uint32_t capabilities;
    int32_t priority;
    int32_t detect_on;
    const char* slots;  // D detect, H header read, R read, W write, C page count, T tile count,
                        // F file-state release, X page delete, S page swap, N thumbnail, M metadata
};

constexpr builtin_entry kBuiltin[] = {
    {"DCRAW", 104, "Digital camera RAW file", "*.*", 3, 1020, 1, "DHRCN"},
    {"DNG", 108, "Digital Negative file format", "*.dng", 3, 1020, 1, "DHRCTN"},
    {"TIFF", 40, "Tagged Image File Format", "*.tif;*.tiff", 255, 1010, 1, "DHRWCTFXSM"},
    {"JFIF", 21, "JPEG File Interchange Format", "*.jpg;*.jpeg", 19, 1000, 1, "DHRWCNM"},
    {"BMP", 2, "Microsoft Windows Bitmap", "*.bmp;*.dib", 19, 990, 1, "DHRWC"},
    {"AFX", 49, "Auto FX", "*.afx", 3, 980, 1, "DHRC"},
    {"PNG", 33, "Portable Network Graphics", "*.png", 19, 960, 1, "DHRWC"},
    {"GEM", 13, "GEM Raster", "*.gem", 3, 950, 1, "DHRC"},
    {"PCX", 31, "PC Paintbrush File Format", "*.pcx", 19, 940, 1, "DHRWC"},
    {"DCX", 8, "Paintbrush", "*.dcx", 31, 930, 1, "DHRWC"},
    {"IOCA", 16, "IBM IOCA", "*.ica;*.mod", 23, 920, 1, "DHRWCT"},
    {"MODCA", 26, "IBM MO:DCA", "*.mod;*.ica", 31, 910, 1, "DHRWCT"},
    {"AFP", 106, "IBM AFP", "*.afp", 31, 910, 1, "DHRCT"},
    {"WPG", 42, "WPG", "*.wpg", 3, 900, 1, "DHRC"},
    {"PSD", 36, "Adobe PSD", "*.psd", 19, 890, 1, "DHRWCN"},
    {"PSB", 112, "Adobe PSD(PSB)", "*.psb", 19, 890, 1, "DHRWCN"},
    {"PCD", 29, "PCD", "*.pcd", 7, 880, 1, "DHRC"},
    {"EPS", 10, "Encapsulated postscript", "*.eps;*.epi;*.epsf", 19, 870, 1, "DHRWC"},
    {"CAL", 4, "CAL", "*.cal;*.ras;*.cals", 19, 860, 1, "DHRWC"},
    {"IFF", 18, "Interchange File Format", "*.iff", 23, 840, 1, "DHRWC"},
    {"AVI", 52, "AVI", "*.avi", 7, 830, 1, "DHRC"},
    {"XPM", 45, "XPM", "*.xpm", 19, 820, 1, "DHRWC"},
    {"XBM", 43, "XBM", "*.xbm", 19, 815, 1, "DHRWC"},
    {"PBM", 28, "PBM", "*.pbm", 19, 810, 1, "DHRWC"},
    {"RAS", 37, "RAS", "*.ras", 19, 800, 1, "DHRWC"},
    {"SGI", 38, "SGI", "*.sgi;*.bw;*.rgb;*.rgba", 19, 790, 1, "DHRWC"},
    {"MSP", 25, "MSP", "*.msp", 3, 780, 1, "DHRC"},
    {"KFX", 22, "KFX", "*.kfx", 3, 770, 1, "DHRC"},
    {"IMT", 20, "IMT", "*.imt", 19, 760, 1, "DHRWC"},
    {"BTR", 3, "BTR", "*.brk;*.301", 19, 750, 1, "DHRWC"},
    {"LV", 23, "LV", "*.lv", 3, 740, 1, "DHRC"},
    {"WMF", 44, "Windows MetaFile", "*.wmf", 19, 730, 1, "DHRWC"},
    {"XWD", 47, "XWD", "*.xwd;*.wd", 19, 720, 1, "DHRWC"},
    {"NCR", 27, "NCR", "*.ncr", 19, 710, 1, "DHRWC"},
    {"CLP", 5, "CLP", "*.clp", 19, 700, 1, "DHRWC"},
    {"ICO", 17, "ICO", "*.ico", 23, 690, 1, "DHRWC"},
    {"TGA", 39, "TGA", "*.tga;*.tpic", 19, 680, 1, "DHRWC"},
    {"PICT", 30, "Mac PICT", "*.pct;*.pict", 19, 670, 1, "DHRWC"},
    {"HLDCRAW", 114, "Headerless Digital camera file", "*.*", 3, 665, 0, "DHRCN"},
    {"CUT", 7, "CUT", "*.cut;*.pal", 19, 660, 1, "DHRWC"},
    {"MAC", 24, "MAC", "*.mac", 3, 650, 1, "DHRC"},
    {"TXT", 41, "TXT", "*.txt", 7, 640, 0, "DHRC"},
    {"G3", 11, "Group 3", "*.raw", 18, 630, 0, "RW"},
    {"G32D", 53, "Group 3 2D", "*.raw", 18, 620, 0, "RW"},
    {"G4", 12, "Group 4", "*.raw", 18, 610, 0, "RW"},
    {"IMG", 46, "IMG", "*.img", 3, 570, 1, "DHRC"},
    {"RAW", 58, "RAW", "*.raw", 2, 560, 0, "R"},
    {"IMR", 59, "IMR", "*.ima", 3, 550, 1, "DHRC"},
    {"QT", 76, "QuickTime movie", "*.jpg;*.mov", 3, 700, 1, "DHRC"},
    {"PTOCA", 65, "PTOCA file", "*.pto;*.mod", 7, 540, 1, "DHRC"},
    {"SciTex", 91, "Scitex CT file", "*.sct", 19, 530, 1, "DHRWC"},
    {"CUR", 96, "CUR", "*.cur", 23, 690, 1, "DHRWC"},
    {"WBMP", 66, "Wireless Bitmap File Format", "*.wbmp", 19, 510, 1, "DHRWC"},
    {"EXIF-JPEG", 71, "Exchangeable image file format (EXIF-JPEG)", "*.jpg;*.xif", 19, 1015, 1, "DHRWCNM"},
    {"EXIF-TIFF", 74, "Exchangeable image file format (EXIF-TIFF)", "*.tif;*.xif", 19, 1015, 1, "DHRWCNM"},
};
constexpr int32_t kBuiltinCount = static_cast<int32_t>(std::size(kBuiltin));
static_assert(kBuiltinCount == 55);

// Operations of a filter whose codec is not part of the library yet.
int32_t absent() { return KR_FAIL(-510, 0, 0); }
int32_t detect_absent(IO_context*, const uint8_t*, int32_t) { return 0; }
int32_t headerread_absent(IO_context*, PXDIB**, int32_t*, void*, int32_t, fltrm_file_state*) { return absent(); }
int32_t read_absent(IO_context*, void*, int32_t, int32_t, fltrm_file_state*) { return absent(); }
int32_t write_absent(IO_context*, void*, int32_t, int32_t, int32_t, fltrm_file_state*) { return absent(); }
int32_t pagecount_absent(IO_context*, void*, uint32_t*, fltrm_file_state**) { return absent(); }
int32_t tilecount_absent(IO_context*, void*, int32_t, uint32_t*, uint32_t*, fltrm_file_state*) { return absent(); }
int32_t state_free_absent(fltrm_file_state*) { return 0; }
int32_t pagedelete_absent(IO_context*, void*, int32_t, int32_t, fltrm_file_state*) { return absent(); }
int32_t pageswap_absent(IO_context*, void*, int32_t, int32_t, fltrm_file_state*) { return absent(); }
int32_t thumbnail_absent(IO_context*, void*, int32_t, int64_t) { return absent(); }
int32_t metadupdate_absent(IO_context*, IO_context*, void*, int32_t) { return absent(); }

using generic_fn = void (*)();

generic_fn slot_function(const builtin_entry& e, int32_t query) {
    static constexpr struct {
        int32_t query;
        char letter;
    } kLetters[] = {{FLTRM_Q_DETECT_FN, 'D'},    {FLTRM_Q_HEADERREAD_FN, 'H'}, {FLTRM_Q_READ_FN, 'R'},
                    {FLTRM_Q_WRITE_FN, 'W'},     {FLTRM_Q_PAGECOUNT_FN, 'C'},  {FLTRM_Q_TILECOUNT_FN, 'T'},
                    {FLTRM_Q_STATE_FREE_FN, 'F'}, {FLTRM_Q_PAGEDELETE_FN, 'X'}, {FLTRM_Q_PAGESWAP_FN, 'S'},
                    {FLTRM_Q_THUMBNAIL_FN, 'N'}, {FLTRM_Q_METADUPDATE_FN, 'M'}};
    char letter = 0;
    for (const auto& l : kLetters) {
        if (l.query == query) letter = l.letter;
    }
    if (!letter || !std::strchr(e.slots, letter)) return nullptr;
    switch (query) {
        case FLTRM_Q_DETECT_FN: return reinterpret_cast<generic_fn>(detect_absent);
        case FLTRM_Q_HEADERREAD_FN: return reinterpret_cast<generic_fn>(headerread_absent);
        case FLTRM_Q_READ_FN: return reinterpret_cast<generic_fn>(read_absent);
        case FLTRM_Q_WRITE_FN: return reinterpret_cast<generic_fn>(write_absent);
        case FLTRM_Q_PAGECOUNT_FN: return reinterpret_cast<generic_fn>(pagecount_absent);
        case FLTRM_Q_TILECOUNT_FN: return reinterpret_cast<generic_fn>(tilecount_absent);
        case FLTRM_Q_STATE_FREE_FN: return reinterpret_cast<generic_fn>(state_free_absent);
        case FLTRM_Q_PAGEDELETE_FN: return reinterpret_cast<generic_fn>(pagedelete_absent);
        case FLTRM_Q_PAGESWAP_FN: return reinterpret_cast<generic_fn>(pageswap_absent);
        case FLTRM_Q_THUMBNAIL_FN: return reinterpret_cast<generic_fn>(thumbnail_absent);
        case FLTRM_Q_METADUPDATE_FN: return reinterpret_cast<generic_fn>(metadupdate_absent);
        default: return nullptr;
    }
}

int32_t answer(const builtin_entry& e, int32_t query, void* out, int32_t out_size) {
    switch (query) {
        case FLTRM_Q_SHORT_NAME: return fltrm_answer_text(e.short_name, out, out_size);
        case FLTRM_Q_LONG_NAME: return fltrm_answer_text(e.long_name, out, out_size);
        case FLTRM_Q_EXTENSIONS: return fltrm_answer_text(e.extensions, out, out_size);
        case FLTRM_Q_CAPABILITIES: return fltrm_answer_u32(e.capabilities, out, out_size);
        case FLTRM_Q_FORMAT_ID: return fltrm_answer_u32(e.format, out, out_size);
        case FLTRM_Q_PRIORITY: return fltrm_answer_i32(e.priority, out, out_size);
        case FLTRM_Q_DETECT_ON: return fltrm_answer_i32(e.detect_on, out, out_size);
        case FLTRM_Q_CTRL_SIZE: return fltrm_answer_u32(0, out, out_size);
        case FLTRM_Q_SAVE_COMPRESSION_COUNT: return fltrm_answer_i32(0, out, out_size);
        case FLTRM_Q_SAVE_COMPRESSIONS: return 0;
        default:
            if (query >= FLTRM_Q_DETECT_FN && query <= FLTRM_Q_METADUPDATE_FN) {
                return fltrm_answer_fn(slot_function(e, query), out, out_size);
            }
            return fltrm_answer_unknown(query);
    }
}

template <int32_t Index>
int32_t builtin_info(uint32_t /*format*/, int32_t query, void* /*params*/, uint64_t /*params_size*/, void* out,
                     int32_t out_size) {
    return answer(kBuiltin[Index], query, out, out_size);
}

template <int32_t... Indexes>
constexpr std::array<fltrm_info_fn, sizeof...(Indexes)> make_table(std::integer_sequence<int32_t, Indexes...>) {
    return {builtin_info<Indexes>...};
}

constexpr auto kInfo = make_table(std::make_integer_sequence<int32_t, kBuiltinCount>{});

}  // namespace

int32_t fltrm_builtin_count() { return kBuiltinCount; }

// Codecs linked into the library answer for their own entries. The references are weak so that
// the core alone (its unit tests) keeps the placeholder entries.
int32_t PNG_info(uint32_t, int32_t, void*, uint64_t, void*, int32_t) __attribute__((weak));
int32_t JPG_info(uint32_t, int32_t, void*, uint64_t, void*, int32_t) __attribute__((weak));
int32_t BMP_info(uint32_t, int32_t, void*, uint64_t, void*, int32_t) __attribute__((weak));
int32_t CLP_info(uint32_t, int32_t, void*, uint64_t, void*, int32_t) __attribute__((weak));
int32_t ICO_info(uint32_t, int32_t, void*, uint64_t, void*, int32_t) __attribute__((weak));
int32_t CUR_info(uint32_t, int32_t, void*, uint64_t, void*, int32_t) __attribute__((weak));

namespace {

fltrm_info_fn codec_info(uint32_t format) {
    if (format == 33 && PNG_info) return PNG_info;
    if (format == 21 && JPG_info) return JPG_info;
    if (format == 2 && BMP_info) return BMP_info;
    if (format == 5 && CLP_info) return CLP_info;
    if (format == 17 && ICO_info) return ICO_info;
    if (format == 96 && CUR_info) return CUR_info;
    return nullptr;
}

}  // namespace

fltrm_info_fn fltrm_builtin_info(int32_t index) {
    if (index < 0 || index >= kBuiltinCount) return nullptr;
    if (fltrm_info_fn codec = codec_info(kBuiltin[index].format)) return codec;
    return kInfo[static_cast<size_t>(index)];
}

// ---- answer helpers for info callbacks ---------------------------------------------------------------

int32_t fltrm_answer_text(const char* text, void* out, int32_t out_size) {
    if (!out || out_size <= 0) return KR_FAIL(-1005, 0, out_size);
    const size_t n = text ? std::min(std::strlen(text), static_cast<size_t>(out_size - 1)) : 0;
    if (n) std::memcpy(out, text, n);
    static_cast<char*>(out)[n] = '\0';
    return 0;
}

int32_t fltrm_answer_u32(uint32_t value, void* out, int32_t out_size) {
    if (!out || out_size < 4) return KR_FAIL(-1005, 0, out_size);
    std::memcpy(out, &value, 4);
    return 0;
}

int32_t fltrm_answer_i32(int32_t value, void* out, int32_t out_size) {
    if (!out || out_size < 4) return KR_FAIL(-1005, 0, out_size);
    std::memcpy(out, &value, 4);
    return 0;
}

int32_t fltrm_answer_save_compressions(const int32_t* codes, int32_t count, int32_t query, void* out,
                                       int32_t out_size) {
    if (query == FLTRM_Q_SAVE_COMPRESSION_COUNT) return fltrm_answer_i32(count, out, out_size);
    if (out && out_size > 0) {
        std::memcpy(out, codes, static_cast<size_t>(std::min<int64_t>(out_size, int64_t{4} * count)));
    }
    return 0;
}

int32_t single_page_count(IO_context*, void*, uint32_t* pages, fltrm_file_state**) {
    if (pages) *pages = 1;
    return KR_error_check();
}

int32_t fltrm_answer_fn(void (*fn)(), void* out, int32_t out_size) {
    if (!out || out_size < 8) return KR_FAIL(-1005, 0, out_size);
    std::memcpy(out, &fn, sizeof(fn));
    return 0;
}

int32_t fltrm_answer_unknown(int32_t query) { return KR_FAIL(-1005, query, 0); }
