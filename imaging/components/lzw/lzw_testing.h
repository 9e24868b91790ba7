// Helpers of the LZW component's tests: shell commands and files, a private folder, the component
// attached through the core's component manager, a small reader of classic TIFF directories (to
// find strips that tiffcp wrote) and a writer of one-strip TIFFs around a code stream.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/comm_manager.h"
#include "runtime/gctrl.h"
#include "runtime/kr_err.h"

namespace lzw_test {

inline bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
inline bool tool(const char* path) { return ::access(path, X_OK) == 0; }

inline std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
inline void write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}
// The bytes a command writes on its standard output.
inline std::vector<uint8_t> output_of(const std::string& command) {
    std::vector<uint8_t> out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    uint8_t chunk[65536];
    size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof(chunk), pipe)) > 0) out.insert(out.end(), chunk, chunk + n);
    ::pclose(pipe);
    return out;
}

struct temp_dir {
    std::string path;
    temp_dir() {
        char pattern[] = "/tmp/pxlzw_test_XXXXXX";
        path = ::mkdtemp(pattern);
    }
    ~temp_dir() { run("rm -rf '" + path + "'"); }
    std::string file(const std::string& name) const { return path + "/" + name; }
};

// `codes` with `erase` codes from `at` (past the end: none) replaced by `put`: a code stream
// damaged at one place.
inline std::vector<int> with(std::vector<int> codes, size_t at, const std::vector<int>& put, size_t erase = 0) {
    at = std::min(at, codes.size());
    codes.erase(codes.begin() + static_cast<ptrdiff_t>(at),
                codes.begin() + static_cast<ptrdiff_t>(std::min(codes.size(), at + erase)));
    codes.insert(codes.begin() + static_cast<ptrdiff_t>(at), put.begin(), put.end());
    return codes;
}

// Codes of data as an encoder writes them: a clear code (`roots`) first, an end code (`roots` + 1)
// last, and when `limit` entries are made either a clear code or nothing (the table then stays as
// it is). GIF's table takes 4096 entries; TIFF's early change leaves it at 4094.
inline std::vector<int> model_encode(const std::vector<uint8_t>& data, int roots, int limit, bool clear_when_full) {
    std::map<std::pair<int, int>, int> table;
    std::vector<int> codes = {roots};
    int next = roots + 2, prefix = data[0];
    for (size_t i = 1; i < data.size(); ++i) {
        const auto found = table.find({prefix, data[i]});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        codes.push_back(prefix);
        if (next < limit) {
            table[{prefix, data[i]}] = next++;
        } else if (clear_when_full) {
            codes.push_back(roots);
            table.clear();
            next = roots + 2;
        }
        prefix = data[i];
    }
    codes.push_back(prefix);
    codes.push_back(roots + 1);
    return codes;
}

inline const std::string kComponentDir = std::string(QVX_BINARY_DIR) + "/lib";

// Points "COMM.PATH" at the built component and attaches it; 0 on success.
inline int32_t attach_component() {
    iPX_gctrl_item_set("COMM.PATH", GCTRL_TYPE_TEXT, kComponentDir.c_str(),
                       static_cast<int32_t>(kComponentDir.size() + 1), nullptr);
    return iPX_comm_comp_attach("LZW");
}

// The directory entries of a classic TIFF's first IFD, each as its values.
struct tiff_dir {
    bool big_endian = false;
    std::map<uint16_t, std::vector<uint32_t>> tags;
    uint32_t get(uint16_t tag, uint32_t fallback = 0) const {
        auto it = tags.find(tag);
        return it == tags.end() || it->second.empty() ? fallback : it->second[0];
    }
};

inline bool tiff_parse(const std::vector<uint8_t>& b, tiff_dir* out) {
    if (b.size() < 8) return false;
    out->big_endian = b[0] == 'M';
    auto u16 = [&](size_t at) -> uint32_t {
        if (at + 2 > b.size()) return 0;
        return out->big_endian ? (b[at] << 8 | b[at + 1]) : (b[at] | b[at + 1] << 8);
    };
    auto u32 = [&](size_t at) -> uint32_t {
        if (at + 4 > b.size()) return 0;
        return out->big_endian ? (uint32_t(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3])
                               : (b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24);
    };
    const uint32_t ifd = u32(4);
    const uint32_t n = u16(ifd);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = ifd + 2 + 12 * i;
        const uint16_t tag = static_cast<uint16_t>(u16(e));
        const uint32_t type = u16(e + 2);
        const uint32_t count = u32(e + 4);
        const uint32_t size = type == 3 ? 2 : type == 4 ? 4 : type == 5 ? 8 : 1;
        const size_t at = uint64_t{count} * size <= 4 ? e + 8 : u32(e + 8);
        std::vector<uint32_t> values;
        for (uint32_t j = 0; j < count && j < 100000; ++j) {
            if (type == 3) values.push_back(u16(at + 2 * j));
            if (type == 4) values.push_back(u32(at + 4 * j));
            if (type == 5) {
                values.push_back(u32(at + 8 * j));
                values.push_back(u32(at + 8 * j + 4));
            }
        }
        out->tags[tag] = values;
    }
    return n > 0;
}

// A little-endian TIFF with one strip holding data (compression 5 unless given otherwise).
inline std::vector<uint8_t> tiff_one_strip(uint32_t width, uint32_t height, const std::vector<uint16_t>& bps,
                                           uint16_t photometric, const std::vector<uint8_t>& data,
                                           uint16_t predictor = 1, uint16_t compression = 5,
                                           std::vector<uint16_t> subsampling = {}) {
    struct entry {
        uint16_t tag, type;
        std::vector<uint32_t> values;
    };
    std::vector<entry> entries = {
        {256, 4, {width}},
        {257, 4, {height}},
        {258, 3, std::vector<uint32_t>(bps.begin(), bps.end())},
        {259, 3, {compression}},
        {262, 3, {photometric}},
        {273, 4, {0}},
        {277, 3, {static_cast<uint32_t>(bps.size())}},
        {278, 4, {height}},
        {279, 4, {static_cast<uint32_t>(data.size())}},
        {284, 3, {1}},
    };
    if (predictor != 1) entries.push_back({317, 3, {predictor}});
    if (!subsampling.empty()) entries.push_back({530, 3, {subsampling[0], subsampling[1]}});
    std::vector<uint8_t> out = {'I', 'I', 42, 0, 8, 0, 0, 0};
    auto put16 = [&](std::vector<uint8_t>& v, uint32_t x) {
        v.push_back(static_cast<uint8_t>(x));
        v.push_back(static_cast<uint8_t>(x >> 8));
    };
    auto put32 = [&](std::vector<uint8_t>& v, uint32_t x) {
        put16(v, x & 0xFFFF);
        put16(v, x >> 16);
    };
    const uint32_t ifd_size = 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    uint32_t extra_at = 8 + ifd_size;
    std::vector<uint8_t> extra;
    std::vector<uint8_t> ifd;
    put16(ifd, static_cast<uint32_t>(entries.size()));
    size_t strip_field = 0;
    for (const entry& e : entries) {
        put16(ifd, e.tag);
        put16(ifd, e.type);
        put32(ifd, static_cast<uint32_t>(e.values.size()));
        const uint32_t size = (e.type == 3 ? 2 : 4) * static_cast<uint32_t>(e.values.size());
        std::vector<uint8_t> v;
        for (uint32_t x : e.values) {
            if (e.type == 3) {
                put16(v, x);
            } else {
                put32(v, x);
            }
        }
        if (e.tag == 273) strip_field = ifd.size();
        if (size <= 4) {
            v.resize(4, 0);
            ifd.insert(ifd.end(), v.begin(), v.end());
        } else {
            put32(ifd, extra_at + static_cast<uint32_t>(extra.size()));
            extra.insert(extra.end(), v.begin(), v.end());
        }
    }
    put32(ifd, 0);
    const uint32_t data_at = extra_at + static_cast<uint32_t>(extra.size());
    for (int i = 0; i < 4; ++i) ifd[strip_field + i] = static_cast<uint8_t>(data_at >> (8 * i));
    out.insert(out.end(), ifd.begin(), ifd.end());
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Codes packed in either bit order with the decoder's width rule: an entry for every code after the
// first one since a clear code, the width growing as the bit order's form says.
inline std::vector<uint8_t> code_stream(const std::vector<int>& codes, bool old_style) {
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    int bits = 0, width = 9, next = 258;
    bool first = true;
    for (int code : codes) {
        const uint64_t value = static_cast<uint64_t>(code & ((1 << width) - 1));
        if (old_style) {
            acc |= value << bits;
            bits += width;
            while (bits >= 8) {
                out.push_back(static_cast<uint8_t>(acc));
                acc >>= 8;
                bits -= 8;
            }
        } else {
            acc = (acc << width) | value;
            bits += width;
            while (bits >= 8) {
                bits -= 8;
                out.push_back(static_cast<uint8_t>(acc >> bits));
            }
        }
        if (code == 256) {
            width = 9, next = 258, first = true;
        } else if (first) {
            first = false;
        } else if (next < 4095) {
            ++next;
            const int grow = old_style ? (1 << width) : (1 << width) - 1;
            if (next >= grow && width < 12) ++width;
        }
    }
    if (bits > 0) out.push_back(static_cast<uint8_t>(old_style ? acc : acc << (8 - bits)));
    return out;
}

// A code stream of literal codes only (every code a single byte, as an encoder may always write),
// in either bit order, with each form's rule for widening the codes.
inline std::vector<uint8_t> literal_stream(const std::vector<uint8_t>& bytes, bool old_style) {
    std::vector<int> codes = {256};
    codes.insert(codes.end(), bytes.begin(), bytes.end());
    codes.push_back(257);
    return code_stream(codes, old_style);
}

// GIF codes of minimum code size m packed least significant bit first, each as wide as a decoder
// reads it then (no early change).
inline std::vector<uint8_t> gif_code_stream(const std::vector<int>& codes, int m) {
    std::vector<uint8_t> out;
    uint64_t acc = 0;
    int bits = 0, width = m + 1, next = (1 << m) + 2;
    bool first = true;
    for (int code : codes) {
        acc |= static_cast<uint64_t>(code & ((1 << width) - 1)) << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
        if (code == (1 << m)) {
            width = m + 1, next = (1 << m) + 2, first = true;
        } else if (first) {
            first = false;
        } else if (next < 4096) {
            ++next;
            if (next >= (1 << width) && width < 12) ++width;
        }
    }
    if (bits > 0) out.push_back(static_cast<uint8_t>(acc));
    return out;
}

}  // namespace lzw_test
