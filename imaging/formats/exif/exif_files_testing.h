// Hand-made EXIF files for the filters' tests: TIFF structures with an EXIF IFD and a thumbnail IFD
// (which peer tools do not write into TIFF files), JPEG segment chains, and the page and metadata
// helpers the tests share.
#pragma once

#include <gtest/gtest.h>

#include <pxcore/pxcore.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/file_testing.h"
#include "io/image_testing.h"

namespace exif_test {

using bytes = std::vector<uint8_t>;

// One IFD entry: SHORT (3), LONG (4), RATIONAL (5, values in pairs) or a byte type (1, 2, 7).
// ifd_ref / blob_ref: a LONG whose value is the offset of that IFD or data block.
struct entry {
    uint16_t tag;
    uint16_t type;
    std::vector<uint32_t> values;
    int ifd_ref = -1;
    int blob_ref = -1;
};

struct ifd {
    std::vector<entry> entries;
    int next = -1;  // index of the IFD the next-IFD link names
};

// A TIFF structure: the IFDs in order (the first is IFD0), then the data blocks.
class tiff_builder {
public:
    explicit tiff_builder(bool big_endian) : big_(big_endian) {}
    int add_ifd(const ifd& d) {
        ifds_.push_back(d);
        return static_cast<int>(ifds_.size()) - 1;
    }
    int add_blob(const bytes& b) {
        blobs_.push_back(b);
        return static_cast<int>(blobs_.size()) - 1;
    }
    ifd& at(int i) { return ifds_[static_cast<size_t>(i)]; }

    bytes build() const {
        // Layout: header, IFDs each followed by its out-of-line values, blocks.
        std::vector<uint32_t> ifd_at, blob_at;
        uint32_t at = 8;
        for (const ifd& d : ifds_) {
            ifd_at.push_back(at);
            at += 2 + 12 * static_cast<uint32_t>(d.entries.size()) + 4;
            for (const entry& e : d.entries) {
                const uint32_t n = value_bytes(e);
                if (n > 4) at += (n + 1) & ~1u;
            }
        }
        for (const bytes& b : blobs_) {
            blob_at.push_back(at);
            at += (static_cast<uint32_t>(b.size()) + 1) & ~1u;
        }
        bytes out;
        out.reserve(at);
        if (big_) {
            out = {'M', 'M'};
        } else {
            out = {'I', 'I'};
        }
        put16(out, 42);
        put32(out, ifds_.empty() ? 0 : ifd_at[0]);
        for (size_t i = 0; i < ifds_.size(); ++i) {
            const ifd& d = ifds_[i];
            uint32_t extra = ifd_at[i] + 2 + 12 * static_cast<uint32_t>(d.entries.size()) + 4;
            bytes values;
            put16(out, static_cast<uint16_t>(d.entries.size()));
            for (const entry& e : d.entries) {
                entry r = e;
                if (e.ifd_ref >= 0) r = {e.tag, 4, {ifd_at[static_cast<size_t>(e.ifd_ref)]}};
                if (e.blob_ref >= 0)
                    r = {e.tag, e.type ? e.type : uint16_t{4}, {blob_at[static_cast<size_t>(e.blob_ref)]}};
                put16(out, r.tag);
                put16(out, r.type);
                put32(out, count_of(r));
                bytes v = value_of(r);
                if (v.size() <= 4) {
                    v.resize(4, 0);
                    out.insert(out.end(), v.begin(), v.end());
                } else {
                    put32(out, extra + static_cast<uint32_t>(values.size()));
                    values.insert(values.end(), v.begin(), v.end());
                    if (values.size() & 1) values.push_back(0);
                }
            }
            put32(out, d.next >= 0 ? ifd_at[static_cast<size_t>(d.next)] : 0);
            out.insert(out.end(), values.begin(), values.end());
        }
        for (const bytes& b : blobs_) {
            out.insert(out.end(), b.begin(), b.end());
            if (b.size() & 1) out.push_back(0);
        }
        return out;
    }

private:
    static uint32_t unit(uint16_t type) { return type == 3 ? 2 : type == 4 ? 4 : type == 5 ? 8 : 1; }
    static uint32_t count_of(const entry& e) {
        return e.type == 5 ? static_cast<uint32_t>(e.values.size() / 2) : static_cast<uint32_t>(e.values.size());
    }
    static uint32_t value_bytes(const entry& e) {
        if (e.ifd_ref >= 0 || e.blob_ref >= 0) return 4;
        return e.type == 5 ? 4 * static_cast<uint32_t>(e.values.size()) : unit(e.type) * count_of(e);
    }
    bytes value_of(const entry& e) const {
        bytes v;
        for (uint32_t x : e.values) {
            if (e.type == 3) {
                put16(v, static_cast<uint16_t>(x));
            } else if (e.type == 4 || e.type == 5) {
                put32(v, x);
            } else {
                v.push_back(static_cast<uint8_t>(x));
            }
        }
        return v;
    }
    void put16(bytes& b, uint16_t v) const {
        if (big_) {
            b.push_back(static_cast<uint8_t>(v >> 8));
            b.push_back(static_cast<uint8_t>(v));
        } else {
            b.push_back(static_cast<uint8_t>(v));
            b.push_back(static_cast<uint8_t>(v >> 8));
        }
    }
    void put32(bytes& b, uint32_t v) const {
        if (big_) {
            put16(b, static_cast<uint16_t>(v >> 16));
            put16(b, static_cast<uint16_t>(v));
        } else {
            put16(b, static_cast<uint16_t>(v));
            put16(b, static_cast<uint16_t>(v >> 16));
        }
    }
    bool big_;
    std::vector<ifd> ifds_;
    std::vector<bytes> blobs_;
};

// What an EXIF-TIFF file's thumbnail IFD holds.
struct thumbnail_spec {
    enum kind_t { none, jpeg, plain } kind = none;
    bytes data;  // the JPEG stream, or the plain samples
    uint32_t width = 0, height = 0, samples = 3, photometric = 2, compression = 1;
    std::vector<uint32_t> bits;         // BitsPerSample of a plain thumbnail; empty: 8 for every sample
    uint32_t planar = 0;                // PlanarConfiguration; 0: no such tag
    std::vector<uint32_t> subsampling;  // YCbCrSubSampling; empty: no such tag
};

// An EXIF-TIFF file: an uncompressed RGB main image (IFD0 with an EXIF IFD naming its exposure
// time) and the thumbnail IFD when asked for. without_exif leaves the EXIF IFD out (a plain TIFF).
inline bytes exif_tiff(uint32_t width, uint32_t height, const bytes& pixels, const thumbnail_spec& thumb,
                       bool big_endian = false, bool without_exif = false) {
    tiff_builder t(big_endian);
    const int main_data = t.add_blob(pixels);
    ifd ifd0;
    ifd0.entries = {{256, 4, {width}},
                    {257, 4, {height}},
                    {258, 3, {8, 8, 8}},
                    {259, 3, {1}},
                    {262, 3, {2}},
                    {271, 2, {'M', 'a', 'k', 'e', 'r', 0}},
                    {273, 4, {}, -1, main_data},
                    {277, 3, {3}},
                    {278, 4, {height}},
                    {279, 4, {static_cast<uint32_t>(pixels.size())}},
                    {282, 5, {72, 1}},
                    {283, 5, {72, 1}},
                    {296, 3, {2}}};
    const int first = t.add_ifd(ifd0);
    if (!without_exif) {
        ifd exif;
        exif.entries = {{33434, 5, {1, 100}}, {36864, 7, {'0', '2', '3', '0'}}};
        const int e = t.add_ifd(exif);
        t.at(first).entries.push_back({34665, 4, {}, e});
    }
    if (thumb.kind != thumbnail_spec::none) {
        const int data = t.add_blob(thumb.data);
        ifd one;
        if (thumb.kind == thumbnail_spec::jpeg) {
            one.entries = {{259, 3, {6}}, {282, 5, {72, 1}},      {283, 5, {72, 1}},
                           {296, 3, {2}}, {513, 4, {}, -1, data}, {514, 4, {static_cast<uint32_t>(thumb.data.size())}}};
        } else {
            std::vector<uint32_t> bits = thumb.bits.empty() ? std::vector<uint32_t>(thumb.samples, 8) : thumb.bits;
            one.entries = {{256, 4, {thumb.width}},
                           {257, 4, {thumb.height}},
                           {258, 3, bits},
                           {259, 3, {thumb.compression}},
                           {262, 3, {thumb.photometric}},
                           {273, 4, {}, -1, data},
                           {277, 3, {thumb.samples}},
                           {278, 4, {thumb.height}},
                           {279, 4, {static_cast<uint32_t>(thumb.data.size())}},
                           {282, 5, {72, 1}},
                           {283, 5, {72, 1}},
                           {296, 3, {2}}};
            if (thumb.planar) one.entries.push_back({284, 3, {thumb.planar}});
            if (!thumb.subsampling.empty()) one.entries.push_back({530, 3, thumb.subsampling});
        }
        t.at(first).next = t.add_ifd(one);
    }
    // Entries in tag order, as readers expect.
    auto& entries = t.at(first).entries;
    std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) { return a.tag < b.tag; });
    return t.build();
}

// One JPEG marker segment: FF, marker, length, data.
inline bytes segment(uint8_t marker, const bytes& data) {
    bytes s = {0xFF, marker, static_cast<uint8_t>((data.size() + 2) >> 8), static_cast<uint8_t>(data.size() + 2)};
    s.insert(s.end(), data.begin(), data.end());
    return s;
}

inline bytes text_bytes(const std::string& s, size_t pad = 0) {
    bytes b(s.begin(), s.end());
    b.resize(b.size() + pad, 0);
    return b;
}

// The page's samples, rows one after another (unpacked, each channel one byte, colour in R, G, B
// order as the legacy pixel access hands them out).
inline std::vector<uint8_t> samples_of(HIORRA image) {
    const int32_t legacy = 1;
    PX_gctrl_item_set("DIB.PIX_ACCESS_USE_LEGACY_MODE", 11, &legacy, 4, nullptr);
    return pxcore_testing::samples_of(image);
}

inline int worst_difference(const std::vector<uint8_t>& a, const std::string& b) {
    if (a.size() != b.size()) return 1000;
    int worst = 0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, std::abs(int{a[i]} - int{static_cast<uint8_t>(b[i])}));
    return worst;
}

using pxcore_testing::image_holder;

// The metadata items a load reports, one line each: "<kind> <owner>/<name> <id>".
struct item_log {
    std::vector<std::string> lines;
    static int32_t get(void* user, IO_metad_item* item) {
        auto* self = static_cast<item_log*>(user);
        self->lines.push_back(std::to_string(item->level) + " " + (item->owner ? item->owner : "") + "/" +
                              (item->name ? item->name : "") + " " + std::to_string(item->id));
        return 0;
    }
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
};

// Tests over a small plasma picture that the peers (exiftool, cjpeg, djpeg, ImageMagick) turn into
// tagged files; skipped where a peer is missing.
class peer_picture_test : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pxcore_testing::tool_available("exiftool") || !pxcore_testing::tool_available("djpeg") ||
            !pxcore_testing::tool_available("cjpeg") || !pxcore_testing::tool_available("/usr/bin/convert"))
            GTEST_SKIP() << "exiftool, libjpeg-turbo-progs or ImageMagick missing";
        ASSERT_TRUE(pxcore_testing::run("/usr/bin/convert -seed 7 -size 61x45 plasma:fractal -depth 8 " + src()));
    }
    std::string src() const { return dir.file("src.ppm"); }
    pxcore_testing::temp_dir dir{"pxexif"};
};

}  // namespace exif_test
