/*
 * Converts between bytes in a given code page and UTF-16 text. The two public converters pick one
 * of three routes by page number: hand-written code for UTF-8 and UTF-16LE, iconv for the
 * double-byte pages, and lookup tables for the single-byte ones. Tables are built on first use and
 * shared by the process, while iconv converters carry state and are kept per thread. Decoding
 * either refuses bad input or puts a replacement character in its place; encoding writes '?' and
 * reports the loss through a flag.
 */
#include "platform/text/code_page.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/text/text.h"

namespace platform::text {
namespace {

// Stands in for undecodable bytes when decoding; the encoders use '?' instead, which the target
// pages can hold.
constexpr char16_t replacement = 0xFFFD;

// Together the two halves cover D800 to DFFF. A high unit followed by a low one forms a single
// character, and either of them alone is malformed.
bool is_high(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// ---- single-byte code pages: one table per process, immutable once built ----

struct single_byte_table {
    std::array<char16_t, 256> to_wide{};
    // Needed beside to_wide because 0 is a real mapping, that of byte 0, and so cannot mark a
    // hole.
    std::array<bool, 256> defined{};
    std::unordered_map<char16_t, unsigned char> from_wide;

    void set(unsigned byte, char16_t unit) {
        to_wide[byte] = unit;
        defined[byte] = true;
        // emplace keeps an existing entry, so if two bytes decode to the same unit, the lower byte
        // is the one written when encoding, as the builders go upwards from 0.
        from_wide.emplace(unit, static_cast<unsigned char>(byte));
    }
};

// 0x80-0x9F of Windows-1252. The five holes of the published table map to the C1 controls of the
// same number, as Windows converts them, so that every byte round-trips.
constexpr char16_t cp1252_high[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

std::unique_ptr<single_byte_table> make_cp1252() {
    auto t = std::make_unique<single_byte_table>();
    // Outside 0x80 to 0x9F the byte is its own code point: 0xE9 gives U+00E9, while 0x80 is looked
    // up at index 0 and gives U+20AC.
    for (unsigned b = 0; b < 256; ++b) t->set(b, b >= 0x80 && b < 0xA0 ? cp1252_high[b - 0x80] : char16_t(b));
    return t;
}

// Built byte by byte, flushing after each, so that converters which compose a base letter with a
// following mark (1255, 1258) give one character per byte as Windows does.
std::unique_ptr<single_byte_table> make_from_iconv(unsigned code_page) {
    const std::string name = "CP" + std::to_string(code_page);
    // Naming the byte order keeps iconv from putting a byte order mark in front, which would break
    // the two-byte check below.
    iconv_t cd = iconv_open("UTF-16LE", name.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
    auto t = std::make_unique<single_byte_table>();
    for (unsigned b = 0; b < 256; ++b) {
        // Drops whatever state the previous byte left, so that each byte is judged alone.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in = static_cast<char>(b);
        char out[16];
        char* inp = &in;
        char* outp = out;
        std::size_t inleft = 1, outleft = sizeof out;
        // A byte that is invalid or incomplete on its own stays undefined in the table.
        if (iconv(cd, &inp, &inleft, &outp, &outleft) == static_cast<std::size_t>(-1) || inleft != 0) continue;
        // Pushes out a letter the converter held back in case a mark followed. It appends to the
        // same buffer, so the length check sees the total.
        if (iconv(cd, nullptr, nullptr, &outp, &outleft) == static_cast<std::size_t>(-1)) continue;
        // Two bytes are exactly one UTF-16 unit; nothing else fits in a table slot.
        if (outp - out != 2) continue;
        const auto unit =
            static_cast<char16_t>(static_cast<unsigned char>(out[0]) | static_cast<unsigned char>(out[1]) << 8);
        if (!is_high(unit) && !is_low(unit)) t->set(b, unit);
    }
    iconv_close(cd);
    return t;
}

// The position in this list is also the index of the page's once flag and table in single_byte().
constexpr unsigned single_byte_pages[] = {874, 1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258};
constexpr unsigned double_byte_pages[] = {932, 936, 949, 950, 1361};

const single_byte_table* single_byte(unsigned code_page) {
    constexpr std::size_t n = std::size(single_byte_pages);
    static std::once_flag once[n];
    static std::unique_ptr<single_byte_table> tables[n];
    for (std::size_t i = 0; i < n; ++i) {
        if (single_byte_pages[i] != code_page) continue;
        // The build runs once even when threads race for it, and the table is not changed
        // afterwards, so readers need no lock. If iconv lacks the page, the null result is kept
        // too and later calls return it without another try.
        std::call_once(once[i], [&] { tables[i] = code_page == 1252 ? make_cp1252() : make_from_iconv(code_page); });
        return tables[i].get();
    }
    return nullptr;
}

bool is_double_byte(unsigned code_page) {
    for (unsigned cp : double_byte_pages)
        if (cp == code_page) return true;
    return false;
}

// ---- double-byte code pages: iconv, one converter per thread and direction ----

class converter_cache {
public:
    converter_cache() = default;
    // A copy would hold the same descriptors, and both destructors would close them.
    converter_cache(const converter_cache&) = delete;
    converter_cache& operator=(const converter_cache&) = delete;
    ~converter_cache() {
        for (auto& e : entries_) iconv_close(e.cd);
    }

    // (iconv_t)-1 when iconv lacks the code page.
    iconv_t get(unsigned code_page, bool to_wide) {
        for (auto& e : entries_)
            if (e.code_page == code_page && e.to_wide == to_wide) return e.cd;
        const std::string name = "CP" + std::to_string(code_page);
        iconv_t cd = to_wide ? iconv_open("UTF-16LE", name.c_str()) : iconv_open(name.c_str(), "UTF-16LE");
        // A failure is not stored, so the next call asks iconv_open again.
        if (cd != reinterpret_cast<iconv_t>(-1)) entries_.push_back({code_page, to_wide, cd});
        return cd;
    }

private:
    struct entry {
        unsigned code_page;
        bool to_wide;
        iconv_t cd;
    };
    std::vector<entry> entries_;
};

iconv_t thread_converter(unsigned code_page, bool to_wide) {
    // Two threads must not use one iconv descriptor at once. The cache keeps ownership and closes
    // its converters when the thread ends, so callers neither close the result nor hand it to
    // another thread.
    thread_local converter_cache cache;
    return cache.get(code_page, to_wide);
}

void append_utf16le(std::u16string& out, const char* bytes, std::size_t n) {
    // Low byte first: AC 20 becomes 0x20AC. The casts to unsigned char stop bytes from 0x80 up
    // from being sign-extended into the high half. An odd last byte is ignored here, and
    // decode_utf16le deals with it.
    for (std::size_t i = 0; i + 1 < n; i += 2)
        out +=
            static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8);
}

std::optional<std::u16string> decode_iconv(iconv_t cd, std::string_view bytes, bad_input mode) {
    // The converter is reused between calls, and an earlier one may have stopped in the middle of
    // a character.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::u16string out;
    out.reserve(bytes.size());
    // The iconv prototype wants a non-const pointer, though the input is not written to.
    char* inp = const_cast<char*>(bytes.data());
    std::size_t inleft = bytes.size();
    char buf[4096];
    for (;;) {
        char* outp = buf;
        std::size_t outleft = sizeof buf;
        const std::size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
        // Saved at once, since appending to the string may allocate and change errno.
        const int err = errno;
        // Comes before the error check because iconv may have converted good characters ahead of
        // the one it stopped at.
        append_utf16le(out, buf, static_cast<std::size_t>(outp - buf));
        if (r != static_cast<std::size_t>(-1)) break;
        // The output buffer was full; inp and inleft already mark where to go on.
        if (err == E2BIG) continue;
        if (mode == bad_input::refuse) return std::nullopt;
        out += replacement;
        if (err == EILSEQ) {
            // Gives up one byte, not a whole pair, so a valid character starting at the next byte
            // is still found. Each such step adds one replacement.
            ++inp, --inleft;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        inleft = 0;  // EINVAL: the input ends inside a character
        break;
    }
    return out;
}

std::string encode_iconv(iconv_t cd, std::u16string_view text, bool& exact) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::string in;
    in.reserve(text.size() * 2);
    // Lays the units out low byte first whatever the machine's own order, to match the UTF-16LE
    // converter.
    for (char16_t u : text) {
        in += static_cast<char>(u & 0xFF);
        in += static_cast<char>(u >> 8);
    }
    std::string out;
    out.reserve(text.size() * 2);
    char* inp = in.data();
    std::size_t inleft = in.size();
    char buf[4096];
    for (;;) {
        char* outp = buf;
        std::size_t outleft = sizeof buf;
        const std::size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
        const int err = errno;
        out.append(buf, static_cast<std::size_t>(outp - buf));
        if (r != static_cast<std::size_t>(-1)) break;
        if (err == E2BIG) continue;
        out += '?';
        exact = false;
        // Any other error, such as a high surrogate at the very end, leaves nothing to resume
        // from, so the '?' just written ends the output.
        if (err != EILSEQ || inleft < 2) break;
        // Skip the whole character the code page lacks: a surrogate pair is one.
        const std::size_t at = static_cast<std::size_t>(inp - in.data()) / 2;
        // The byte offset halved gives the unit index. For U+1F600, stored as D83D DE00, the skip
        // is 4 bytes and the result one '?'; a single unmappable unit skips 2.
        const bool pair = at + 1 < text.size() && is_high(text[at]) && is_low(text[at + 1]);
        const std::size_t skip = pair ? 4 : 2;
        inp += skip;
        inleft -= skip;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

// ---- UTF-8 and UTF-16LE ----

std::optional<std::u16string> decode_utf8_text(std::string_view bytes, bad_input mode) {
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        // The loop relies on decode_utf8 to move pos past a character it accepts, as the branches
        // below advance it just for a failure.
        const auto cp = decode_utf8(bytes, pos);
        if (!cp) {
            if (mode == bad_input::refuse) return std::nullopt;
            out += replacement;
            ++pos;
        } else if (*cp >= 0x10000) {
            // Splits the 20 bits above 0x10000 into two halves of ten. For U+1F600 the rest is
            // 0xF600, whose halves 0x3D and 0x200 give D83D and DE00.
            out += static_cast<char16_t>(0xD800 | ((*cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 | ((*cp - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(*cp);
        }
    }
    return out;
}

std::optional<std::u16string> decode_utf16le(std::string_view bytes, bad_input mode) {
    std::u16string units;
    append_utf16le(units, bytes.data(), bytes.size());
    std::u16string out;
    // The extra place is for the replacement that an odd last byte may add.
    out.reserve(units.size() + 1);
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        // The index check comes first, so a high surrogate in the last position is not paired with
        // a unit past the end.
        if (is_high(u) && i + 1 < units.size() && is_low(units[i + 1])) {
            out += u;
            out += units[++i];
        } else if (is_high(u) || is_low(u)) {
            if (mode == bad_input::refuse) return std::nullopt;
            out += replacement;
        } else {
            out += u;
        }
    }
    // With 5 bytes, two units were handled above and the fifth byte becomes one replacement, or
    // refuses the whole input.
    if (bytes.size() % 2 != 0) {
        if (mode == bad_input::refuse) return std::nullopt;
        out += replacement;
    }
    return out;
}

// Calls f(code point) for each character, or f(nullopt) for a lone surrogate.
template <class F>
void for_each_code_point(std::u16string_view text, F&& f) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t u = text[i];
        if (is_high(u) && i + 1 < text.size() && is_low(text[i + 1])) {
            // The reverse of the split when decoding: D83D DE00 gives 0xF400 + 0x200 + 0x10000,
            // which is 0x1F600.
            f(std::optional<char32_t>(0x10000 + ((char32_t(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00)));
            ++i;
        } else if (is_high(u) || is_low(u)) {
            f(std::optional<char32_t>());
        } else {
            f(std::optional<char32_t>(u));
        }
    }
}

}  // namespace

bool is_supported_code_page(unsigned code_page) {
    if (code_page == cp_utf8 || code_page == cp_utf16le) return true;
    // The converter opened for this test stays in the thread's cache, where a later from_code_page
    // call finds it.
    if (is_double_byte(code_page)) return thread_converter(code_page, true) != reinterpret_cast<iconv_t>(-1);
    return single_byte(code_page) != nullptr;
}

// Fixed, whatever the locale of the process.
unsigned ansi_code_page() { return 1252; }

// nullopt has two meanings: the code page is not available, in either mode, or the input was bad
// and the mode is refuse.
std::optional<std::u16string> from_code_page(std::string_view bytes, unsigned code_page, bad_input mode) {
    if (code_page == cp_utf8) return decode_utf8_text(bytes, mode);
    if (code_page == cp_utf16le) return decode_utf16le(bytes, mode);
    if (is_double_byte(code_page)) {
        iconv_t cd = thread_converter(code_page, true);
        if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
        return decode_iconv(cd, bytes, mode);
    }
    const single_byte_table* t = single_byte(code_page);
    if (!t) return std::nullopt;
    std::u16string out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (t->defined[b]) {
            out += t->to_wide[b];
        } else {
            if (mode == bad_input::refuse) return std::nullopt;
            out += replacement;
        }
    }
    return out;
}

// A loss does not fail the call: the text comes back with '?' in it and *exact false. nullopt
// means the code page is not available, and then *exact is left untouched.
std::optional<std::string> to_code_page(std::u16string_view text, unsigned code_page, bool* exact) {
    bool ok = true;
    std::string out;
    if (code_page == cp_utf8) {
        for_each_code_point(text, [&](std::optional<char32_t> cp) {
            if (cp) {
                append_utf8(out, *cp);
            } else {
                out += '?';
                ok = false;
            }
        });
    } else if (code_page == cp_utf16le) {
        for_each_code_point(text, [&](std::optional<char32_t> cp) {
            char16_t units[2];
            std::size_t n = 1;
            if (!cp) {
                units[0] = u'?';
                ok = false;
            } else if (*cp >= 0x10000) {
                units[0] = static_cast<char16_t>(0xD800 | ((*cp - 0x10000) >> 10));
                units[1] = static_cast<char16_t>(0xDC00 | ((*cp - 0x10000) & 0x3FF));
                n = 2;
            } else {
                units[0] = static_cast<char16_t>(*cp);
            }
            for (std::size_t i = 0; i < n; ++i) {
                out += static_cast<char>(units[i] & 0xFF);
                out += static_cast<char>(units[i] >> 8);
            }
        });
    } else if (is_double_byte(code_page)) {
        iconv_t cd = thread_converter(code_page, false);
        if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
        out = encode_iconv(cd, text, ok);
    } else {
        const single_byte_table* t = single_byte(code_page);
        if (!t) return std::nullopt;
        out.reserve(text.size());
        for_each_code_point(text, [&](std::optional<char32_t> cp) {
            // The range check must come before the narrowing cast: U+120AC cut to 16 bits would be
            // 0x20AC and would come out as the euro sign.
            const auto it = cp && *cp < 0x10000 ? t->from_wide.find(static_cast<char16_t>(*cp)) : t->from_wide.end();
            if (it != t->from_wide.end()) {
                out += static_cast<char>(it->second);
            } else {
                out += '?';
                ok = false;
            }
        });
    }
    if (exact) *exact = ok;
    return out;
}

}  // namespace platform::text
