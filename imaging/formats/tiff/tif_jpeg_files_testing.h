#pragma once
// Hand-made TIFF files of one IFD and the parts of a baseline JPEG stream, for the JPEG-strip tests
// of the unit program and of the finished library alike.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/file_testing.h"

namespace tiff_jpeg_testing {

using bytes = std::vector<uint8_t>;

// A little-endian TIFF of one IFD: values that do not fit an entry, and blobs, precede the IFD.
struct tiff_file {
    bytes data{'I', 'I', 42, 0, 0, 0, 0, 0};
    struct field {
        uint16_t tag, type;
        std::vector<uint32_t> values;
    };
    std::vector<field> fields;

    uint32_t blob(const bytes& b) {
        if (data.size() & 1) data.push_back(0);
        const auto at = static_cast<uint32_t>(data.size());
        data.insert(data.end(), b.begin(), b.end());
        return at;
    }
    void add(uint16_t tag, uint16_t type, std::vector<uint32_t> values) {
        fields.push_back({tag, type, std::move(values)});
    }
    bytes finish() {
        std::sort(fields.begin(), fields.end(), [](const field& a, const field& b) { return a.tag < b.tag; });
        std::vector<std::pair<uint32_t, uint32_t>> slots;  // count, value or offset
        for (const field& f : fields) {
            const uint32_t size = f.type == 3 ? 2 : 4;
            bytes v;
            for (uint32_t x : f.values)
                for (uint32_t k = 0; k < size; ++k) v.push_back(static_cast<uint8_t>(x >> (8 * k)));
            uint32_t word = 0;
            if (v.size() <= 4) {
                for (size_t k = 0; k < v.size(); ++k) word |= uint32_t{v[k]} << (8 * k);
            } else {
                word = blob(v);
            }
            slots.push_back({static_cast<uint32_t>(f.values.size()), word});
        }
        if (data.size() & 1) data.push_back(0);
        const auto ifd = static_cast<uint32_t>(data.size());
        for (int k = 0; k < 4; ++k) data[4 + k] = static_cast<uint8_t>(ifd >> (8 * k));
        const auto put = [&](uint32_t x, int n) {
            for (int k = 0; k < n; ++k) data.push_back(static_cast<uint8_t>(x >> (8 * k)));
        };
        put(static_cast<uint32_t>(fields.size()), 2);
        for (size_t i = 0; i < fields.size(); ++i) {
            put(fields[i].tag, 2);
            put(fields[i].type, 2);
            put(slots[i].first, 4);
            put(slots[i].second, 4);
        }
        put(0, 4);
        return data;
    }
};

// The parts of a baseline JPEG stream: its tables as the old table tags hold them, and where its
// scan data begins.
struct jpeg_parts {
    bytes stream;
    std::vector<bytes> q;       // 64 bytes each, by table number
    std::vector<bytes> dc, ac;  // counts and values, by table number
    size_t scan = 0;            // first byte after the SOS segment
};

inline jpeg_parts parts_of(const bytes& j) {
    jpeg_parts p;
    p.stream = j;
    p.q.resize(4);
    p.dc.resize(4);
    p.ac.resize(4);
    for (size_t i = 2; i + 4 <= j.size();) {
        const uint8_t m = j[i + 1];
        const size_t length = size_t{j[i + 2]} << 8 | j[i + 3];
        const size_t body = i + 4, end = i + 2 + length;
        if (m == 0xDB) {
            for (size_t at = body; at + 65 <= end; at += 65)
                p.q[j[at] & 3].assign(j.begin() + at + 1, j.begin() + at + 65);
        } else if (m == 0xC4) {
            for (size_t at = body; at + 17 <= end;) {
                size_t n = 0;
                for (int k = 0; k < 16; ++k) n += j[at + 1 + k];
                bytes table(j.begin() + at + 1, j.begin() + at + 17 + n);
                ((j[at] >> 4) ? p.ac : p.dc)[j[at] & 3] = table;
                at += 17 + n;
            }
        } else if (m == 0xDA) {
            p.scan = end;
            break;
        }
        i = end;
    }
    return p;
}

// The tags every hand-made JPEG page of 75x53 shares: 8-bit samples, strips of 16 rows, YCbCr
// without chroma subsampling or grey.
inline void common_tags(tiff_file& t, bool colour) {
    t.add(256, 3, {75});
    t.add(257, 3, {53});
    t.add(258, 3, colour ? std::vector<uint32_t>{8, 8, 8} : std::vector<uint32_t>{8});
    t.add(259, 3, {6});
    t.add(262, 3, {colour ? 6u : 1u});
    t.add(277, 3, {colour ? 3u : 1u});
    t.add(278, 3, {16});
    if (colour) t.add(530, 3, {1, 1});
}

// The JPEG-strip writer's source pages in dir: src.tif (RGB) and grey.src.tif, 70x45, uncompressed.
inline bool write_sources_make(const pxcore_testing::temp_dir& dir) {
    using pxcore_testing::run;
    return run("/usr/bin/convert -seed 5 -size 70x45 plasma:fractal -depth 8 -compress none TIFF:" +
               dir.file("src.tif")) &&
           run("/usr/bin/convert " + dir.file("src.tif") +
               " -colorspace Gray -depth 8 -compress none TIFF:" + dir.file("grey.src.tif"));
}

// PSNR of libtiff's decode of a file (tiff2rgba, which reads every JPEG kind) against its source; 0
// when a tool fails.
inline double libtiff_psnr(const std::string& file, const std::string& source) {
    using pxcore_testing::output_of;
    const std::string rgba = file + ".rgba.tif";
    if (!pxcore_testing::run("tiff2rgba -n " + file + " " + rgba)) return 0;
    const std::string theirs = output_of("/usr/bin/convert " + rgba + " -alpha off -depth 8 RGB:-");
    const std::string ours = output_of("/usr/bin/convert " + source + " -depth 8 RGB:-");
    if (theirs.size() != ours.size() || ours.empty()) return 0;
    double sum = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        const double d = double(uint8_t(ours[i])) - double(uint8_t(theirs[i]));
        sum += d * d;
    }
    const double mse = sum / static_cast<double>(ours.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace tiff_jpeg_testing
