#pragma once
// A small generator of V7 design files for tests, fuzz seeds and benchmarks: elements are put
// together word by word, with the display header, body and linkages the caller gives.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dgn7::testing {

using Bytes = std::vector<std::uint8_t>;

inline void putWord(Bytes& b, std::uint16_t w) {
    b.push_back(std::uint8_t(w & 0xFF));
    b.push_back(std::uint8_t(w >> 8));
}
inline void putLong(Bytes& b, std::int32_t v) {  // high word first
    putWord(b, std::uint16_t(std::uint32_t(v) >> 16));
    putWord(b, std::uint16_t(std::uint32_t(v) & 0xFFFF));
}
inline void putRangeLong(Bytes& b, std::int32_t v) { putLong(b, std::int32_t(std::uint32_t(v) ^ 0x80000000u)); }
inline void putNativeLong(Bytes& b, std::int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(std::uint8_t(std::uint32_t(v) >> (8 * i)));
}
// VAX D-float: 1.0 is 80 40 00 00 00 00 00 00.
inline void putDouble(Bytes& b, double v) {
    std::uint8_t o[8] = {};
    if (v != 0) {
        int e2;
        double f = std::frexp(std::fabs(v), &e2);
        int e = e2 + 128;
        std::uint64_t m = std::uint64_t(std::ldexp(f, 56));
        std::uint8_t fr[7];
        for (int i = 6; i >= 0; --i, m >>= 8) fr[i] = std::uint8_t(m & 0xFF);
        o[0] = std::uint8_t(((e & 1) << 7) | (fr[0] & 0x7F));
        o[1] = std::uint8_t((v < 0 ? 0x80 : 0) | (e >> 1));
        o[3] = fr[1], o[2] = fr[2], o[5] = fr[3], o[4] = fr[4], o[7] = fr[5], o[6] = fr[6];
    }
    b.insert(b.end(), o, o + 8);
}
inline void putBytes(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
inline std::uint16_t rad50Word(const char* three) {
    auto code = [](char c) -> unsigned {
        if (c >= 'A' && c <= 'Z') return unsigned(c - 'A' + 1);
        if (c >= '0' && c <= '9') return unsigned(c - '0' + 30);
        return 0;
    };
    return std::uint16_t(1600 * code(three[0]) + 40 * code(three[1]) + code(three[2]));
}

inline std::uint16_t headerWord(int type, int level, bool complex = false, bool deleted = false) {
    return std::uint16_t(((type & 0x7F) << 8) | (level & 0x3F) | (complex ? 0x80 : 0) | (deleted ? 0x8000 : 0));
}

// One element from its header word and the bytes after word 1 (padded to whole words).
inline Bytes element(std::uint16_t word, Bytes rest) {
    if (rest.size() % 2) rest.push_back(0);
    Bytes b;
    putWord(b, word);
    putWord(b, std::uint16_t(rest.size() / 2));
    putBytes(b, rest);
    return b;
}

struct Display {
    int type = 3;
    int level = 1;
    bool complex = false;
    bool deleted = false;
    std::int32_t low[3] = {0, 0, 0};
    std::int32_t high[3] = {0, 0, 0};
    std::uint16_t graphicGroup = 0;
    std::uint16_t properties = 0;
    int colour = 0, weight = 0, style = 0;
    Bytes body;      // from word 18 on
    Bytes linkages;  // the attribute area; sets properties bit 11 when not empty
};

inline Bytes displayElement(const Display& d) {
    Bytes rest;
    for (std::int32_t v : d.low) putRangeLong(rest, v);
    for (std::int32_t v : d.high) putRangeLong(rest, v);
    putWord(rest, d.graphicGroup);
    Bytes body = d.body;
    if (body.size() % 2) body.push_back(0);
    putWord(rest, d.linkages.empty() ? 0 : std::uint16_t(2 + body.size() / 2));
    putWord(rest, std::uint16_t(d.properties | (d.linkages.empty() ? 0 : 0x0800)));
    putWord(rest, std::uint16_t((d.colour << 8) | ((d.weight & 0x1F) << 3) | (d.style & 7)));
    putBytes(rest, body);
    putBytes(rest, d.linkages);
    return element(headerWord(d.type, d.level, d.complex, d.deleted), rest);
}

// Linkages, padded to a multiple of four words as files have them.
inline Bytes userLinkage(std::uint16_t userId, const Bytes& body) {
    Bytes b = body;
    if (b.size() % 2) b.push_back(0);
    std::size_t words = 2 + b.size() / 2;
    std::size_t total = (words + 3) / 4 * 4;
    Bytes out{std::uint8_t(total - 1), 0x10};
    putWord(out, userId);
    putBytes(out, b);
    for (std::size_t i = words; i < total; ++i) putWord(out, 0);
    return out;
}
inline Bytes fillLinkage(int colour) {
    Bytes body;
    putWord(body, 1);
    putWord(body, 0x0802);
    putWord(body, std::uint16_t(colour));
    return userLinkage(65, body);
}
inline Bytes databaseLinkage(std::uint16_t entity, std::uint32_t msLink) {
    Bytes out{0x00, 0x80};  // a database linkage: no user-data bit
    putWord(out, entity);
    putWord(out, std::uint16_t(msLink & 0xFFFF));
    putWord(out, std::uint16_t(msLink >> 16));
    return out;
}

// The design settings element (1536 bytes) with its working units and global origin.
struct Settings {
    bool is3d = false;
    std::int32_t subPerMaster = 10;
    std::int32_t uorPerSub = 100;
    char masterName[3] = {'m', 'u', 0};
    char subName[3] = {'s', 'u', 0};
    double origin[3] = {0, 0, 0};
};

inline Bytes settingsElement(const Settings& s) {
    Bytes rest(1532, 0);
    auto at = [&](std::size_t fileOffset) { return rest.begin() + std::ptrdiff_t(fileOffset - 4); };
    Bytes units;
    putLong(units, s.subPerMaster);
    putLong(units, s.uorPerSub);
    std::copy(units.begin(), units.end(), at(1112));
    std::copy(s.masterName, s.masterName + 2, at(1120));
    std::copy(s.subName, s.subName + 2, at(1122));
    Bytes origin;
    for (double v : s.origin) putDouble(origin, v);
    std::copy(origin.begin(), origin.end(), at(1240));
    return element(std::uint16_t(0x0908 | (s.is3d ? 0xC0 : 0)), rest);
}

inline Bytes endOfDesign() { return Bytes{0xFF, 0xFF}; }

// Element bodies of the common 2D families.
inline Bytes lineString2d(const std::vector<std::int32_t>& xy) {
    Bytes b;
    putWord(b, std::uint16_t(xy.size() / 2));
    for (std::int32_t v : xy) putLong(b, v);
    return b;
}
inline Bytes line2d(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2) {
    Bytes b;
    for (std::int32_t v : {x1, y1, x2, y2}) putLong(b, v);
    return b;
}
// An arc (type 16): angles in degrees, axes and origin in units of resolution.
inline Bytes arc2d(double start, double sweep, double primary, double secondary, double x, double y) {
    Bytes b;
    putLong(b, std::int32_t(start * 360000));
    putLong(b, std::int32_t(sweep * 360000));
    putDouble(b, primary);
    putDouble(b, secondary);
    putLong(b, 0);
    putDouble(b, x);
    putDouble(b, y);
    return b;
}
inline Bytes ellipse2d(double primary, double secondary, double x, double y) {
    Bytes b;
    putDouble(b, primary);
    putDouble(b, secondary);
    putLong(b, 0);
    putDouble(b, x);
    putDouble(b, y);
    return b;
}
// A complex chain or shape header: words to the end of the last component, component count.
inline Bytes complexHeader(std::uint16_t componentWords, std::uint16_t count) {
    Bytes b;
    putWord(b, componentWords);
    putWord(b, count);
    return b;
}
// A 2D cell header body (after word 17) whose words in description are filled in by cell().
inline Bytes cellBody2d(const char* name6, std::int32_t ox, std::int32_t oy) {
    Bytes b;
    putWord(b, 0);  // words in description, patched by cell()
    putWord(b, rad50Word(name6));
    putWord(b, rad50Word(name6 + 3));
    putWord(b, 0);                                   // class
    for (int i = 0; i < 4; ++i) putWord(b, 0xFFFF);  // levels
    for (std::int32_t v : {ox - 10, oy - 10, ox + 10, oy + 10}) putLong(b, v);
    for (std::int32_t v : {214748, 0, 0, 214748}) putLong(b, v);  // transformation
    putLong(b, ox);
    putLong(b, oy);
    return b;
}
// The cell header element followed by its components, with the words in description set.
inline Bytes cell(Display header, const std::vector<Bytes>& components) {
    std::size_t componentBytes = 0;
    for (const Bytes& c : components) componentBytes += c.size();
    Bytes el = displayElement(header);
    std::size_t words = (el.size() - 38 + componentBytes) / 2;
    el[36] = std::uint8_t(words & 0xFF);
    el[37] = std::uint8_t(words >> 8);
    for (const Bytes& c : components) putBytes(el, c);
    return el;
}
inline Bytes complexElement(Display header, const std::vector<Bytes>& components) {
    std::size_t componentBytes = 0;
    for (const Bytes& c : components) componentBytes += c.size();
    header.body = complexHeader(0, std::uint16_t(components.size()));
    Bytes el = displayElement(header);
    std::size_t words = (el.size() - 38 + componentBytes) / 2;
    el[36] = std::uint8_t(words & 0xFF);
    el[37] = std::uint8_t(words >> 8);
    for (const Bytes& c : components) putBytes(el, c);
    return el;
}
// A 2D text element body.
inline Bytes text2d(const std::string& text, std::int32_t x, std::int32_t y) {
    Bytes b{0, 0};  // font, justification
    putLong(b, 1000);
    putLong(b, 1000);
    putLong(b, 0);
    putLong(b, x);
    putLong(b, y);
    b.push_back(std::uint8_t(text.size()));
    b.push_back(0);
    b.insert(b.end(), text.begin(), text.end());
    return b;
}
// A 2D text node body with the number of its text components.
inline Bytes textNode2d(std::uint16_t count, std::int32_t x, std::int32_t y) {
    Bytes b;
    putWord(b, 0);  // words in description, patched by textNode()
    putWord(b, count);
    putWord(b, 1);  // node number
    b.push_back(255);
    b.push_back(0);
    b.push_back(0);  // font
    b.push_back(0);  // justification
    putLong(b, 100);
    putLong(b, 1000);
    putLong(b, 1000);
    putLong(b, 0);
    putLong(b, x);
    putLong(b, y);
    return b;
}
inline Bytes textNode(Display header, const std::vector<Bytes>& components) {
    std::size_t componentBytes = 0;
    for (const Bytes& c : components) componentBytes += c.size();
    Bytes el = displayElement(header);
    std::size_t words = (el.size() - 38 + componentBytes) / 2;
    el[36] = std::uint8_t(words & 0xFF);
    el[37] = std::uint8_t(words >> 8);
    for (const Bytes& c : components) putBytes(el, c);
    return el;
}

}  // namespace dgn7::testing
