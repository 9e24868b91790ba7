// Hand-made PTOCA documents for the reader's tests, load-test rows and fuzz seeds: structured
// fields, page descriptors, font maps and control sequences.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/common/byte_order.h"

namespace ptoca_testing {

using bytes = std::vector<uint8_t>;

inline void be24(bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 16));
    append_be16(out, v);
}

inline void field(bytes& out, uint32_t id, const bytes& data) {
    append_be16(out, static_cast<uint32_t>(8 + data.size()));
    be24(out, id);
    out.insert(out.end(), {0x00, 0x00, 0x00});
    out.insert(out.end(), data.begin(), data.end());
}

// Page or text descriptor data of an extent (in the file's units).
inline bytes descriptor(uint32_t x, uint32_t y) {
    bytes d = {0x00, 0x00};
    append_be16(d, 14400);
    append_be16(d, 14400);
    be24(d, x);
    be24(d, y);
    d.insert(d.end(), {0x00, 0x00});
    return d;
}

struct font {
    uint16_t code_page, font_code, size;
};
inline bytes font_map(std::initializer_list<font> fonts) {
    bytes d;
    for (const font& f : fonts) {
        append_be16(d, 14);
        d.insert(d.end(), {0x0C, 0x02, 0x84, 0x00});
        append_be16(d, 0);
        append_be16(d, f.code_page);
        append_be16(d, f.font_code);
        append_be16(d, f.size);
    }
    return d;
}

// One control sequence with its escape.
inline bytes control(uint8_t type, const bytes& parameters = {}) {
    bytes c = {0x2B, 0xD3, static_cast<uint8_t>(2 + parameters.size()), type};
    c.insert(c.end(), parameters.begin(), parameters.end());
    return c;
}
inline bytes word(uint32_t v) {
    bytes b;
    append_be16(b, v);
    return b;
}
inline bytes move_to(uint32_t x, uint32_t y) {
    bytes t = control(0xC6, word(x));
    const bytes b = control(0xD2, word(y));
    t.insert(t.end(), b.begin(), b.end());
    return t;
}
inline bytes font_select(uint8_t id) { return control(0xF0, {id}); }
inline bytes colour(uint32_t code) { return control(0x74, word(code)); }
inline bytes transparent(const std::string& text) { return control(0xDA, bytes(text.begin(), text.end())); }
inline bytes rule(bool inline_axis, uint32_t length, uint32_t width, uint8_t fraction = 0) {
    bytes p = word(length);
    append_be16(p, width);
    p.push_back(fraction);
    return control(inline_axis ? 0xE4 : 0xE6, p);
}

// EBCDIC (code page 37) for the letters, digits and space of a text.
inline bytes ebcdic(const std::string& text) {
    bytes out;
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 'A' && u <= 'I')
            out.push_back(static_cast<uint8_t>(0xC1 + (u - 'A')));
        else if (u >= 'J' && u <= 'R')
            out.push_back(static_cast<uint8_t>(0xD1 + (u - 'J')));
        else if (u >= 'S' && u <= 'Z')
            out.push_back(static_cast<uint8_t>(0xE2 + (u - 'S')));
        else if (u >= 'a' && u <= 'i')
            out.push_back(static_cast<uint8_t>(0x81 + (u - 'a')));
        else if (u >= 'j' && u <= 'r')
            out.push_back(static_cast<uint8_t>(0x91 + (u - 'j')));
        else if (u >= 's' && u <= 'z')
            out.push_back(static_cast<uint8_t>(0xA2 + (u - 's')));
        else if (u >= '0' && u <= '9')
            out.push_back(static_cast<uint8_t>(0xF0 + (u - '0')));
        else
            out.push_back(0x40);
    }
    return out;
}

inline bytes join(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A document: Begin Document, the Page Descriptor and font map, then for each page a Begin
// Presentation Text, its text data and End Presentation Text.
inline bytes document(const std::vector<bytes>& texts, uint32_t width = 12240, uint32_t height = 15840,
                      const bytes& fonts = font_map({{37, 2304, 240}, {37, 2308, 360}, {500, 420, 200}})) {
    bytes out;
    field(out, 0xD3A8A8, bytes(8, 0xFF));
    field(out, 0xD3A6AF, descriptor(width, height));
    field(out, 0xD3AB8A, fonts);
    for (const bytes& t : texts) {
        field(out, 0xD3A89B, {});
        field(out, 0xD3EE9B, t);
        field(out, 0xD3A99B, {});
    }
    field(out, 0xD3A9A8, bytes(8, 0xFF));
    return out;
}

}  // namespace ptoca_testing
