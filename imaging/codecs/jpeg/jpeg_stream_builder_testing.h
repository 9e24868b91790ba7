// Hand-made JPEG streams for the tests: segments, simple Huffman tables and the entropy coding of
// DC-only grey images and of lossless images, so that single fields can be set to hostile values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace jpeg_build {

using bytes = std::vector<uint8_t>;

struct bit_writer {
    bytes out;
    uint32_t acc = 0;
    int n = 0;
    void put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            acc = acc << 1 | ((value >> i) & 1);
            if (++n == 8) {
                out.push_back(static_cast<uint8_t>(acc));
                if ((acc & 0xFF) == 0xFF) out.push_back(0);
                acc = 0;
                n = 0;
            }
        }
    }
    void flush() {
        while (n != 0) put(1, 1);
    }
};

inline void append(bytes& to, const bytes& what) { to.insert(to.end(), what.begin(), what.end()); }

inline bytes segment(uint16_t marker, const bytes& body) {
    bytes s{0xFF, static_cast<uint8_t>(marker & 0xFF)};
    const size_t len = body.size() + 2;
    s.push_back(static_cast<uint8_t>(len >> 8));
    s.push_back(static_cast<uint8_t>(len));
    append(s, body);
    return s;
}

inline bytes soi() { return {0xFF, 0xD8}; }
inline bytes eoi() { return {0xFF, 0xD9}; }

inline bytes dqt(uint8_t table_byte, uint8_t value) {
    bytes b{table_byte};
    const int n = (table_byte >> 4) ? 128 : 64;
    for (int i = 0; i < n; ++i) b.push_back((table_byte >> 4) && (i & 1) == 0 ? 0 : value);
    return segment(0xFFDB, b);
}

// A table of `count` symbols 0..count-1, all with codes of `length` bits (code = symbol).
inline bytes dht_flat(uint8_t class_id, int length, int count) {
    bytes b{class_id};
    for (int l = 1; l <= 16; ++l) b.push_back(l == length ? static_cast<uint8_t>(count) : 0);
    for (int i = 0; i < count; ++i) b.push_back(static_cast<uint8_t>(i));
    return segment(0xFFC4, b);
}

// AC table with the single symbol 0x00 (end of block) coded "0".
inline bytes dht_eob_only(uint8_t class_id) {
    bytes b{class_id, 1};
    for (int l = 2; l <= 16; ++l) b.push_back(0);
    b.push_back(0x00);
    return segment(0xFFC4, b);
}

struct comp {
    uint8_t id, hv, tq;
};

inline bytes sof(uint16_t marker, int precision, int lines, int samples, std::initializer_list<comp> comps) {
    bytes b{static_cast<uint8_t>(precision),    static_cast<uint8_t>(lines >> 8), static_cast<uint8_t>(lines),
            static_cast<uint8_t>(samples >> 8), static_cast<uint8_t>(samples),    static_cast<uint8_t>(comps.size())};
    for (const comp& c : comps) {
        b.push_back(c.id);
        b.push_back(c.hv);
        b.push_back(c.tq);
    }
    return segment(marker, b);
}

struct scomp {
    uint8_t id, tables;
};

inline bytes sos(std::initializer_list<scomp> comps, int ss = 0, int se = 63, int ahal = 0) {
    bytes b{static_cast<uint8_t>(comps.size())};
    for (const scomp& c : comps) {
        b.push_back(c.id);
        b.push_back(c.tables);
    }
    b.push_back(static_cast<uint8_t>(ss));
    b.push_back(static_cast<uint8_t>(se));
    b.push_back(static_cast<uint8_t>(ahal));
    return segment(0xFFDA, b);
}

inline int category(int v) {
    int a = std::abs(v), s = 0;
    while (a) {
        ++s;
        a >>= 1;
    }
    return s;
}

inline void put_difference(bit_writer& w, int diff, int code_bits) {
    const int s = category(diff);
    w.put(static_cast<uint32_t>(s), code_bits);
    if (s > 0 && s < 16) w.put(static_cast<uint32_t>(diff < 0 ? diff - 1 : diff) & ((1u << s) - 1), s);
}

// DC-only grey blocks (levels in block order), DC codes of 4 bits, AC end of block "0". With a
// restart interval, RSTn markers after every `restart` blocks.
inline bytes dc_scan(const std::vector<int>& levels, int restart = 0) {
    bit_writer w;
    bytes out;
    int pred = 0, count = 0, rst = 0;
    for (size_t i = 0; i < levels.size(); ++i) {
        if (restart && count == restart) {
            w.flush();
            append(out, w.out);
            w.out.clear();
            out.push_back(0xFF);
            out.push_back(static_cast<uint8_t>(0xD0 + (rst++ & 7)));
            pred = 0;
            count = 0;
        }
        put_difference(w, levels[i] - pred, 4);
        pred = levels[i];
        w.put(0, 1);
        ++count;
    }
    w.flush();
    append(out, w.out);
    return out;
}

// A grey baseline image of DC-only blocks: block (bx, by) has the sample value value(bx, by).
// precision 12 writes an extended (SOF1) frame with 16 DC categories.
template <typename F>
bytes grey_dc_image(int width, int height, F value, int restart = 0, int precision = 8) {
    std::vector<int> levels;
    const int mid = 1 << (precision - 1);
    for (int by = 0; by < (height + 7) / 8; ++by)
        for (int bx = 0; bx < (width + 7) / 8; ++bx) levels.push_back(8 * (value(bx, by) - mid));
    bytes f = soi();
    append(f, dqt(0x00, 1));
    append(f, dht_flat(0x00, 4, precision == 8 ? 12 : 16));
    append(f, dht_eob_only(0x10));
    append(f, sof(precision == 8 ? 0xFFC0 : 0xFFC1, precision, height, width, {{1, 0x11, 0}}));
    if (restart) append(f, segment(0xFFDD, {0, static_cast<uint8_t>(restart)}));
    append(f, sos({{1, 0x00}}));
    append(f, dc_scan(levels, restart));
    append(f, eoi());
    return f;
}

// One AC symbol: a run of zeros and the value after it; {0, 0} is the end of block, {15, 0} a run
// of sixteen zeros.
struct ac_event {
    int run, value;
};
struct ac_block {
    int dc;  // the DC coefficient (quantizer 1)
    std::vector<ac_event> ac;
};

// A grey baseline image one block high, a block for each entry, coded as listed (nothing checks
// that the symbols describe a valid block). DC codes of 4 bits; every AC symbol used gets a code
// of ac_code_length bits.
inline bytes grey_ac_image(const std::vector<ac_block>& blocks, int ac_code_length) {
    std::vector<int> symbols;
    for (const ac_block& b : blocks)
        for (const ac_event& e : b.ac) symbols.push_back(e.run << 4 | category(e.value));
    std::sort(symbols.begin(), symbols.end());
    symbols.erase(std::unique(symbols.begin(), symbols.end()), symbols.end());
    bytes f = soi();
    append(f, dqt(0x00, 1));
    append(f, dht_flat(0x00, 4, 12));
    bytes table{0x10};
    for (int l = 1; l <= 16; ++l) table.push_back(l == ac_code_length ? static_cast<uint8_t>(symbols.size()) : 0);
    for (int sym : symbols) table.push_back(static_cast<uint8_t>(sym));
    append(f, segment(0xFFC4, table));
    append(f, sof(0xFFC0, 8, 8, 8 * static_cast<int>(blocks.size()), {{1, 0x11, 0}}));
    append(f, sos({{1, 0x00}}));
    bit_writer w;
    int pred = 0;
    for (const ac_block& b : blocks) {
        put_difference(w, b.dc - pred, 4);
        pred = b.dc;
        for (const ac_event& e : b.ac) {
            const int sym = e.run << 4 | category(e.value);
            const auto code = std::lower_bound(symbols.begin(), symbols.end(), sym) - symbols.begin();
            w.put(static_cast<uint32_t>(code), ac_code_length);
            const int s = category(e.value);
            if (s > 0) w.put(static_cast<uint32_t>(e.value < 0 ? e.value - 1 : e.value) & ((1u << s) - 1), s);
        }
    }
    w.flush();
    append(f, w.out);
    append(f, eoi());
    return f;
}

// Lossless (SOF3) image of `channels` interleaved components, each H = V = 1, with the given
// predictor; samples[c][y * width + x]. Difference codes: 17 categories of 5 bits.
inline bytes lossless_image(int width, int height, int precision, int predictor,
                            const std::vector<std::vector<int>>& samples) {
    const int nc = static_cast<int>(samples.size());
    bytes f = soi();
    append(f, dht_flat(0x00, 5, 17));
    bytes sofb{static_cast<uint8_t>(precision),  static_cast<uint8_t>(height >> 8), static_cast<uint8_t>(height),
               static_cast<uint8_t>(width >> 8), static_cast<uint8_t>(width),       static_cast<uint8_t>(nc)};
    for (int c = 0; c < nc; ++c) {
        sofb.push_back(static_cast<uint8_t>(c + 1));
        sofb.push_back(0x11);
        sofb.push_back(0);
    }
    append(f, segment(0xFFC3, sofb));
    bytes sosb{static_cast<uint8_t>(nc)};
    for (int c = 0; c < nc; ++c) {
        sosb.push_back(static_cast<uint8_t>(c + 1));
        sosb.push_back(0x00);
    }
    sosb.push_back(static_cast<uint8_t>(predictor));
    sosb.push_back(0);
    sosb.push_back(0);
    append(f, segment(0xFFDA, sosb));
    bit_writer w;
    const int mask = (1 << precision) - 1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < nc; ++c) {
                const std::vector<int>& s = samples[static_cast<size_t>(c)];
                auto at = [&](int xx, int yy) { return s[static_cast<size_t>(yy * width + xx)]; };
                int p;
                if (y == 0 && x == 0)
                    p = 1 << (precision - 1);
                else if (y == 0)
                    p = at(x - 1, y);
                else if (x == 0)
                    p = at(x, y - 1);
                else {
                    const int ra = at(x - 1, y), rb = at(x, y - 1), rc = at(x - 1, y - 1);
                    switch (predictor) {
                        case 1: p = ra; break;
                        case 2: p = rb; break;
                        case 3: p = rc; break;
                        case 4: p = ra + rb - rc; break;
                        case 5: p = ra + ((rb - rc) >> 1); break;
                        case 6: p = rb + ((ra - rc) >> 1); break;
                        default: p = (ra + rb) >> 1; break;
                    }
                }
                // Differences modulo 2^16, taken in -32767..32768.
                int diff = (at(x, y) - p) & 0xFFFF;
                if (precision <= 8)
                    diff = (at(x, y) - p) & mask,
                    diff = diff >= (1 << (precision - 1)) ? diff - (1 << precision) : diff;
                else if (diff > 32768)
                    diff -= 65536;
                put_difference(w, diff, 5);
            }
    w.flush();
    append(f, w.out);
    append(f, eoi());
    return f;
}

}  // namespace jpeg_build
