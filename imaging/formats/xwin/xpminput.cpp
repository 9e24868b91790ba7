// XPM reading: the C, plain (XPM2) and "#define" syntaxes, their comment-stripping line readers,
// the colour entries with their keys, the transparent colour, and the rows.
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <strings.h>

#include "io/io_budget.h"
#include "io/io_exchange.h"
#include "model/dib_info.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"
#include "xwin_pvt.h"

namespace {

constexpr const char* kOwner = "XPM";
constexpr size_t kHeaderLineLimit = 255;
constexpr uint32_t kBufferSize = 1 << 16;
constexpr int64_t kMaxCharsPerPixel = 255;
// Raster bytes one stored character can stand for at most: three bytes of a 24-bit pixel.
constexpr int64_t kRasterBytesPerStreamByte = 3;
// The fewest bytes a colour line can take: its quote, one key and value, closing quote and line end.
constexpr int64_t kColorLineMin = 6;

enum class syntax { define_, c_, plain };

// The line readers over the stream.
class line_source {
public:
    explicit line_source(IOb_buffer* b) : b_(b) {}
    bool ended() const { return ended_; }

    // A raw line without its line end (CR LF, LF or a lone CR); of a longer line only the first
    // limit bytes are kept, so no line makes the reader hold more than the image needs.
    void raw(std::string* line, size_t limit) {
        line->clear();
        for (;;) {
            // The buffered bytes are scanned in place for the line end.
            if (b_->available <= 0 && !IOb_peek_get(b_, 1)) {
                ended_ = true;
                return;
            }
            const auto* p = reinterpret_cast<const char*>(b_->buffer + b_->offset);
            const size_t n = static_cast<size_t>(b_->available);
            size_t i = 0;
            while (i < n && p[i] != '\n' && p[i] != '\r') ++i;
            line->append(p, std::min(i, limit - std::min(limit, line->size())));
            const bool found = i < n;
            const char end = found ? p[i] : '\0';
            IOb_read_get(b_, static_cast<uint32_t>(found ? i + 1 : i));
            if (!found) continue;
            if (end == '\r') {
                const uint8_t* next = IOb_peek_get(b_, 1);
                if (next && *next == '\n') IOb_read_get(b_, 1);
            }
            return;
        }
    }

    // A raw line with C comments removed; a comment may run over several lines and the text on
    // either side of it ends up on one line. Comment marks inside a quoted string are text.
    void logical(std::string* s, size_t limit) {
        raw(s, limit);
        size_t i = 0;
        while (i < s->size()) {
            const char c = (*s)[i];
            if (c == '"') {
                const size_t close = s->find('"', i + 1);
                if (close == std::string::npos) return;
                i = close + 1;
                continue;
            }
            if (c != '/' || i + 1 >= s->size() || (*s)[i + 1] != '*') {
                ++i;
                continue;
            }
            const size_t end = s->find("*/", i + 2);
            if (end != std::string::npos) {
                s->erase(i, end + 2 - i);
                continue;
            }
            s->erase(i);
            std::string more;
            for (;;) {
                if (ended_) return;
                raw(&more, limit);
                const size_t close = more.find("*/");
                if (close == std::string::npos) continue;
                const size_t room = limit > s->size() ? limit - s->size() : 0;
                s->append(more, close + 2, room);
                break;
            }
        }
    }

    // Logical lines until one is not empty; false when the data end first.
    bool next(std::string* s, size_t limit) {
        for (;;) {
            logical(s, limit);
            if (!s->empty()) return true;
            if (ended_) return false;
        }
    }

private:
    IOb_buffer* b_;
    bool ended_ = false;
};

std::vector<std::string_view> split(std::string_view s, const char* separators) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && std::strchr(separators, s[i]) && s[i]) ++i;
        const size_t start = i;
        while (i < s.size() && !(std::strchr(separators, s[i]) && s[i])) ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

// Lower case, the first "grey" spelled "gray".
std::string normalise(std::string_view value) {
    std::string s(value);
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const size_t grey = s.find("grey");
    if (grey != std::string::npos) s[grey + 2] = 'a';
    return s;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

uint8_t hex_pair(std::string_view v, size_t at) {
    return static_cast<uint8_t>(hex_digit(v[at]) << 4 | hex_digit(v[at + 1]));
}

// A "#" colour of at least 4 characters as 0xRRGGBB: one, two, three or four digits a channel,
// the high byte of each channel kept.
uint32_t hex_color(std::string_view v) {
    if (v.size() == 4) {
        // One digit a channel is its high digit, as X colour strings read it: #F0A is F000A0.
        return static_cast<uint32_t>(hex_digit(v[1]) * 16) << 16 | static_cast<uint32_t>(hex_digit(v[2]) * 16) << 8 |
               static_cast<uint32_t>(hex_digit(v[3]) * 16);
    }
    if (v.size() < 7) {
        // Five or six characters: the pairs that are there, the missing digits zero.
        std::string padded(v);
        padded.resize(7, '0');
        return uint32_t{hex_pair(padded, 1)} << 16 | uint32_t{hex_pair(padded, 3)} << 8 | hex_pair(padded, 5);
    }
    // Three digits a channel: the pairs at 1, 3 and 5 would mix the channels' digits.
    if (v.size() == 10) return uint32_t{hex_pair(v, 1)} << 16 | uint32_t{hex_pair(v, 4)} << 8 | hex_pair(v, 7);
    if (v.size() <= 12) return uint32_t{hex_pair(v, 1)} << 16 | uint32_t{hex_pair(v, 3)} << 8 | hex_pair(v, 5);
    return uint32_t{hex_pair(v, 1)} << 16 | uint32_t{hex_pair(v, 5)} << 8 | hex_pair(v, 9);
}

struct entry {
    uint32_t rgb = 0;
    bool has_color = false;
    int32_t mono = 256;  // 256: no "m" key; 0 black, 1 white
    bool none = false;   // the transparent entry: its colour is "none" (or, without a colour, its symbolic name)
    bool has_keys = false;

    uint32_t shown() const { return has_color ? rgb : mono == 1 ? 0xFFFFFFu : 0u; }
};

struct xpm_image {
    syntax kind = syntax::c_;
    int64_t width = 0, height = 0, colors = 0, cpp = 0;
    std::vector<entry> entries;
    std::string keys;             // colors x cpp characters, entry i's at i x cpp
    std::vector<int32_t> sorted;  // entry numbers by their characters
    std::vector<int32_t> direct;  // one or two characters: entry number by key value (-1 none)
    int64_t stream_length = 0;
};

const char* const kVisualKeys[] = {"m", "c", "g4", "g", "s"};

int visual_key(std::string_view k) {
    for (int i = 0; i < 5; ++i) {
        if (k == kVisualKeys[i]) return i;
    }
    return 5;
}

// One key and its value applied to an entry. 0, or the error recorded.
int32_t key_apply(xpm_image* img, int64_t index, int key, std::string_view raw_value) {
    entry& e = img->entries[static_cast<size_t>(index)];
    const std::string value = normalise(raw_value);
    e.has_keys = true;
    switch (key) {
        case 0:
            if (value == "white") e.mono = 1;
            if (value == "black" || value == "none") e.mono = 0;
            return 0;
        case 1: {
            if (value[0] == '#') {
                if (value.size() < 4) return KR_FAIL(KR_E_INVALID_FILE_HEADER, index, 1);
                e.rgb = hex_color(value);
            } else if (!XPM_color_lookup(value, &e.rgb)) {
                return KR_FAIL(KR_E_INVALID_FILE_HEADER, index, 1);
            }
            e.has_color = true;
            // The colour decides, whatever symbolic name the entry has.
            e.none = value == "none";
            return 0;
        }
        case 4:
            // A symbolic name stands for the colour only where the entry has none.
            if (!e.has_color) e.none = value == "none";
            return 0;
        default: return 0;
    }
}

int32_t sizes_take(xpm_image* img, const std::vector<std::string_view>& t) {
    if (t.size() < 4) return KR_FAIL(KR_E_INVALID_FILE_HEADER, static_cast<int64_t>(t.size()), 4);
    img->width = XWIN_number(t[0]);
    img->height = XWIN_number(t[1]);
    img->colors = XWIN_number(t[2]);
    img->cpp = XWIN_number(t[3]);
    return 0;
}

// Sizes and counts checked against the file before anything is allocated for them.
int32_t sizes_check(xpm_image* img) {
    if (img->width <= 0 || img->height <= 0) return KR_FAIL(KR_E_INVALID_FILE_HEADER, img->width, img->height);
    if (img->colors <= 0 || img->cpp <= 0 || img->cpp > kMaxCharsPerPixel)
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, img->colors, img->cpp);
    // Every colour needs a line, and one row its characters.
    const int64_t color_bytes = px_checked_mul(img->colors, img->cpp + kColorLineMin);
    const int64_t row_chars = px_checked_mul(img->width, img->cpp);
    if (color_bytes < 0 || color_bytes > img->stream_length || row_chars < 0 || row_chars > img->stream_length)
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, img->colors, img->width);
    img->entries.assign(static_cast<size_t>(img->colors), entry{});
    img->keys.assign(static_cast<size_t>(img->colors * img->cpp), '\0');
    return 0;
}

// The entry's characters from a line at position at (missing ones stay zero).
void chars_take(xpm_image* img, int64_t index, std::string_view line, size_t at) {
    const size_t n = static_cast<size_t>(img->cpp);
    std::string_view part = at < line.size() ? line.substr(at, n) : std::string_view{};
    if (!part.empty()) std::memcpy(&img->keys[static_cast<size_t>(index) * n], part.data(), part.size());
}

int32_t colors_c(line_source* src, xpm_image* img, bool define_syntax) {
    std::string line;
    int32_t status = 0;
    for (int64_t i = 0; i < img->colors; ++i) {
        if (!src->next(&line, kHeaderLineLimit) || line[0] != '"') return KR_FAIL(KR_E_INVALID_FILE_HEADER, i, 0);
        if (!define_syntax && line.back() != ',') return KR_FAIL(KR_E_INVALID_FILE_HEADER, i, 1);
        chars_take(img, i, line, 1);
        const size_t rest_at = std::min(line.size(), static_cast<size_t>(1 + img->cpp));
        const std::vector<std::string_view> t = split(std::string_view(line).substr(rest_at), " \",\t");
        if (define_syntax) {
            if (t.empty() || t[0][0] != '#' || t[0].size() < 4) return KR_FAIL(KR_E_INVALID_FILE_HEADER, i, 2);
            if (key_apply(img, i, 1, t[0]) != 0) return KR_error_check();
            continue;
        }
        if (t.empty()) return KR_FAIL(KR_E_INVALID_FILE_HEADER, i, 2);
        for (size_t k = 0; k < t.size(); k += 2) {
            const int key = visual_key(t[k]);
            if (key == 5 || k + 1 >= t.size()) {
                // The rest of this line is skipped; the parse fails once the colours are read.
                status = KR_FAIL(KR_E_INVALID_FILE_HEADER, i, 3);
                break;
            }
            if (key_apply(img, i, key, t[k + 1]) != 0) return KR_error_check();
        }
    }
    return status;
}

int32_t colors_plain(line_source* src, xpm_image* img) {
    std::string line;
    for (int64_t i = 0; i < img->colors; ++i) {
        if (src->ended()) return KR_FAIL(KR_E_INVALID_FILE_HEADER, i, 0);
        src->raw(&line, kHeaderLineLimit);
        chars_take(img, i, line, 0);
        const size_t rest_at = std::min(line.size(), static_cast<size_t>(img->cpp + 1));
        const std::vector<std::string_view> t = split(std::string_view(line).substr(rest_at), " \t");
        if (t.size() < 2 || visual_key(t[0]) == 5) return KR_FAIL(KR_E_INVALID_FILE_HEADER, i, 3);
        if (key_apply(img, i, visual_key(t[0]), t[1]) != 0) return KR_error_check();
    }
    return 0;
}

// The "#define" sizes up to the colour array.
int32_t define_header(line_source* src, xpm_image* img) {
    std::string line;
    for (;;) {
        if (!src->next(&line, kHeaderLineLimit)) return KR_FAIL(KR_E_INVALID_FILE_HEADER, 0, 0);
        const std::vector<std::string_view> t = split(line, " \t");
        if (t.empty()) continue;  // blanks only
        if (t[0] != "#define") {
            if (t[0] != "static") return KR_FAIL(KR_E_INVALID_FILE_HEADER, 0, 1);
            break;
        }
        if (t.size() < 3) continue;
        const std::string name = normalise(t[1]);
        const auto ends = [&](std::string_view word) {
            return name.size() > word.size() && name.compare(name.size() - word.size(), word.size(), word) == 0;
        };
        if (ends("chars_per_pixel")) {
            img->cpp = XWIN_number(t[2]);
        } else if (ends("ncolors")) {
            img->colors = XWIN_number(t[2]);
        } else if (ends("height")) {
            img->height = XWIN_number(t[2]);
        } else if (ends("width")) {
            img->width = XWIN_number(t[2]);
        }
    }
    return 0;
}

int compare_keys(const xpm_image& img, int32_t a, int32_t b) {
    const size_t n = static_cast<size_t>(img.cpp);
    return std::memcmp(&img.keys[static_cast<size_t>(a) * n], &img.keys[static_cast<size_t>(b) * n], n);
}

void index_build(xpm_image* img) {
    const size_t n = img->entries.size();
    img->sorted.resize(n);
    for (size_t i = 0; i < n; ++i) img->sorted[i] = static_cast<int32_t>(i);
    std::stable_sort(img->sorted.begin(), img->sorted.end(),
                     [img](int32_t a, int32_t b) { return compare_keys(*img, a, b) < 0; });
    if (img->cpp > 2) return;
    // Short keys are looked up directly; of equal keys the first in file order wins.
    img->direct.assign(size_t{1} << (8 * img->cpp), -1);
    for (size_t i = n; i-- > 0;) {
        const auto* k = reinterpret_cast<const uint8_t*>(&img->keys[i * static_cast<size_t>(img->cpp)]);
        const size_t v = img->cpp == 1 ? k[0] : (size_t{k[0]} << 8 | k[1]);
        img->direct[v] = static_cast<int32_t>(i);
    }
}

// The entry of the characters at key (cpp of them), -1 when none matches.
int32_t lookup(const xpm_image& img, const char* key) {
    const auto* k = reinterpret_cast<const uint8_t*>(key);
    if (img.cpp == 1) return img.direct[k[0]];
    if (img.cpp == 2) return img.direct[size_t{k[0]} << 8 | k[1]];
    const size_t n = static_cast<size_t>(img.cpp);
    size_t lo = 0, hi = img.sorted.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const int c = std::memcmp(&img.keys[static_cast<size_t>(img.sorted[mid]) * n], key, n);
        if (c == 0) return img.sorted[mid];
        if (c < 0) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return -1;
}

// Steps 2 to 8: syntax, sizes, colours, index. Leaves the source at the pixel rows.
int32_t header_parse(line_source* src, xpm_image* img) {
    std::string line;
    src->raw(&line, kHeaderLineLimit);
    if (line == "/* XPM */" || line == "/* XPM2 C */") {
        img->kind = syntax::c_;
    } else if (line.rfind("! XPM2", 0) == 0) {
        img->kind = syntax::plain;
    } else {
        img->kind = syntax::define_;
    }
    if (img->kind == syntax::c_) {
        do {
            if (src->ended() && line.empty()) return KR_FAIL(KR_E_INVALID_FILE_HEADER, 0, 0);
            src->logical(&line, kHeaderLineLimit);
        } while (line.find('"') == std::string::npos);
        if (sizes_take(img, split(line, " \",")) != 0 || sizes_check(img) != 0) return KR_error_check();
        if (colors_c(src, img, false) != 0) return KR_error_check();
    } else if (img->kind == syntax::plain) {
        if (!src->next(&line, kHeaderLineLimit)) return KR_FAIL(KR_E_INVALID_FILE_HEADER, 0, 0);
        if (sizes_take(img, split(line, " \t")) != 0 || sizes_check(img) != 0) return KR_error_check();
        if (colors_plain(src, img) != 0) return KR_error_check();
    } else {
        if (define_header(src, img) != 0 || sizes_check(img) != 0) return KR_error_check();
        if (colors_c(src, img, true) != 0) return KR_error_check();
    }
    index_build(img);
    return 0;
}

// The whole header from the stream's start: sizes, colours, index.
int32_t parse(IOb_buffer* b, line_source* src, xpm_image* img) {
    img->stream_length = b->end;
    return header_parse(src, img);
}

int32_t page_bits(int64_t colors) { return colors <= 2 ? 1 : colors <= 16 ? 4 : colors <= 256 ? 8 : 24; }

PXDIB* describe(const xpm_image& img) {
    const PXResolution dpi{300, 1, 300, 1, 3};
    PXDIB* info = nullptr;
    if (DIB_info_create_cnvt_res(&info, img.width, img.height, page_bits(img.colors), 0, &dpi) != 0 || !info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_FILE_HEADER, img.width, img.height);
        DIB_info_delete(info);
        return nullptr;
    }
    return info;
}

// Gives the transparent entries a colour no other entry has; true when the image has one.
bool transparency_choose(xpm_image* img, uint32_t* chosen) {
    int64_t last = -1;
    for (size_t i = 0; i < img->entries.size(); ++i) {
        if (img->entries[i].none) last = static_cast<int64_t>(i);
    }
    if (last < 0) return false;
    const uint32_t start = img->entries[static_cast<size_t>(last)].shown();
    // The colours the entries hold, sorted: each candidate is one search, whatever the count.
    std::vector<uint32_t> used;
    used.reserve(img->entries.size());
    for (const entry& e : img->entries) {
        if (e.has_color) used.push_back(e.rgb);
    }
    std::sort(used.begin(), used.end());
    const auto taken = [&used](uint32_t rgb) { return std::binary_search(used.begin(), used.end(), rgb); };
    uint32_t pick = start;
    for (uint32_t red = start >> 16; red <= 0xFF; ++red) {
        const uint32_t candidate = (start & 0x00FFFFu) | red << 16;
        if (!taken(candidate)) {
            pick = candidate;
            break;
        }
        if (red == 0xFF) {
            const uint32_t green = ((start >> 8) + 1) & 0xFFu;
            const uint32_t other = (start & 0xFFu) | green << 8;
            if (!taken(other)) pick = other;
        }
    }
    for (entry& e : img->entries) {
        if (e.none) {
            e.rgb = pick;
            e.has_color = true;
        }
    }
    *chosen = pick;
    return true;
}

}  // namespace

int32_t XPM_detect(IO_context*, const uint8_t* bytes, int32_t count) {
    if (!bytes) return 0;
    if (count >= 6 && std::memcmp(bytes, "/* XPM", 6) == 0) return 1;
    if (count >= 5 && std::memcmp(bytes, "! XPM", 5) == 0) return 1;
    if (count < 7 || std::memcmp(bytes, "#define", 7) != 0) return 0;
    // The first line names the format: "#define <name>format". Detection sees the first bytes
    // of the file, which hold that line.
    std::string_view first(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count));
    first = first.substr(0, std::min(first.find_first_of("\r\n"), kHeaderLineLimit));
    const std::vector<std::string_view> tk = split(first, " \t");
    const std::string name = tk.size() > 1 ? normalise(tk[1]) : std::string();
    return !tk.empty() && tk[0] == "#define" && name.size() > 6 && name.compare(name.size() - 6, 6, "format") == 0 ? 1
                                                                                                                   : 0;
}

int32_t XPM_header_read(IO_context* io, PXDIB** info, int32_t* compression, void*, int32_t page, fltrm_file_state*) {
    if (info) *info = nullptr;
    if (page != 1) return KR_FAIL(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, page, 1);
    return XWIN_header_read(io, info, compression, FMT_XPM, kOwner, kBufferSize, true, true,
                            [](IO_context*, IOb_buffer* b) {
                                xpm_image img;
                                line_source src(b);
                                return parse(b, &src, &img) == 0 ? describe(img) : nullptr;
                            });
}

int32_t XPM_read(IO_context* io, void*, int32_t page, int32_t, fltrm_file_state*) {
    if (page != 1) return KR_FAIL(KR_E_SPECIFIED_PAGE_DOES_NOT_EXIST, page, 1);
    fltr_position_guard guard(io);
    fltr_tag_scope t;
    IO_seek(io, 0, OS_SEEK_BEGIN);
    IOb_scope b(io, t.tag, kBufferSize, IOB_MODE_READ);
    if (b.status() != 0) return KR_error_check();
    xpm_image img;
    line_source src(b.get());
    XWIN_metad_group(io, kOwner, FMT_XPM, 1);
    parse(b.get(), &src, &img);
    XWIN_metad_group(io, kOwner, FMT_XPM, 3);
    if (KR_error_check()) return KR_error_check();
    fltr_info_scope info{describe(img)};
    if (!info.info) return KR_error_check();
    if (IO_raster_budget_check(info.info, img.stream_length, kRasterBytesPerStreamByte) != 0) return KR_error_check();

    uint32_t transparent = 0;
    const bool keyed = transparency_choose(&img, &transparent);
    const int64_t bits = DIB_bit_depth_get(info.info);
    if (bits <= 8) {
        DIB_palette_alloc(info.info);
        PXRGBQuad* p = DIB_palette_pointer_get(info.info);
        const int64_t n = DIB_palette_entries_get(info.info);
        for (int64_t i = 0; p && i < n; ++i) {
            const uint32_t rgb = i < img.colors ? img.entries[static_cast<size_t>(i)].shown() : 0;
            p[i] = PXRGBQuad{static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16),
                             0};
        }
    }
    if (IO_DIB_create_ex(io, info.info) != 0 || KR_error_check()) return KR_error_check();
    PXResolution res{};
    DIB_resolution_get(info.info, &res);
    IO_attribute_record_set(io, PX_PAGE_ATTR_RESOLUTION, &res);
    if (keyed) {
        const PXRGBTriple key{static_cast<uint8_t>(transparent), static_cast<uint8_t>(transparent >> 8),
                              static_cast<uint8_t>(transparent >> 16)};
        IO_attribute_record_set(io, PX_PAGE_ATTR_TRANSPARENT_COLOUR, &key);
    }

    std::string line;
    if (img.kind == syntax::define_) {
        // The pixel array follows its own "static" line.
        for (;;) {
            if (!src.next(&line, kHeaderLineLimit)) break;
            const std::vector<std::string_view> tk = split(line, " \t");
            if (!tk.empty() && tk[0] == "static") break;
        }
    }
    const int64_t out_size = IO_raster_size_get(info.info);
    std::vector<uint8_t> out(static_cast<size_t>(out_size), 0);
    const size_t limit = static_cast<size_t>(img.width * img.cpp + 20);
    const size_t first = img.kind == syntax::plain ? 0 : 1;
    const size_t cpp = static_cast<size_t>(img.cpp);
    std::string padded;
    bool ended = false, short_row = false, unknown_key = false;
    for (int64_t y = 0; y < img.height; ++y) {
        std::fill(out.begin(), out.end(), uint8_t{0});
        if (!ended && !src.next(&line, limit)) {
            if (y == 0) return KR_FAIL(KR_E_INVALID_FILE_HEADER, 0, img.height);
            // Rows the data did not reach keep colour index 0.
            KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, y, img.height, "Unexpected end of data.");
            ended = true;
        }
        if (!ended) {
            if (first == 1 && line[0] != '"') return KR_FAIL(KR_E_INVALID_FILE_HEADER, y, 0);
            // Keys past the end of the row's text (its closing quote in the C and #define
            // syntaxes) find entry 0; a row too short for the width is damage worth a warning.
            const size_t need = first + static_cast<size_t>(img.width) * cpp;
            const size_t quote = first == 1 ? line.find('"', 1) : std::string::npos;
            const size_t end = quote == std::string::npos ? line.size() : quote;
            if (end < need && !short_row) {
                KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, y, static_cast<int64_t>((end - first) / cpp),
                        "Pixel row shorter than the width.");
                short_row = true;
            }
            const char* text = line.data();
            if (line.size() < need) {
                padded.assign(need, '\0');
                std::memcpy(padded.data(), line.data(), line.size());
                text = padded.data();
            }
            for (int64_t x = 0; x < img.width; ++x) {
                const char* key = text + first + static_cast<size_t>(x) * cpp;
                const bool past = first + (static_cast<size_t>(x) + 1) * cpp > end;
                int32_t e = past ? 0 : lookup(img, key);
                if (e < 0) {
                    // Characters no colour was given for: entry 0, said once a page.
                    if (!unknown_key) {
                        KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, y, x, "Pixel characters not in the colour table.");
                        unknown_key = true;
                    }
                    e = 0;
                }
                if (bits == 24) {
                    const uint32_t rgb = img.entries[static_cast<size_t>(e)].shown();
                    uint8_t* o = out.data() + 3 * x;
                    o[0] = static_cast<uint8_t>(rgb >> 16);
                    o[1] = static_cast<uint8_t>(rgb >> 8);
                    o[2] = static_cast<uint8_t>(rgb);
                } else if (bits == 1) {
                    if (e & 1) out[static_cast<size_t>(x >> 3)] |= static_cast<uint8_t>(0x80u >> (x & 7));
                } else {
                    out[static_cast<size_t>(x)] = static_cast<uint8_t>(e);
                }
            }
        }
        if (IO_raster_set(io, out.data(), y, out_size) != 0 || KR_error_check()) break;
    }
    return KR_error_check();
}
