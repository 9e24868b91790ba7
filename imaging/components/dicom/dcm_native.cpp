// Native (uncompressed) pixel data: each decoder seeks to its frame in the Pixel Data value and
// hands the page over row by row; a stream that ends early gives zero-filled rows.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "dcm_read.h"
#include "med_core.h"
#include "med_depth.h"
#include "med_grey.h"
#include "tagutils.h"

namespace med {

namespace {

constexpr uint32_t kPixelData = 0x7FE00010u;

// One buffer under the read's memory tag, freed with it or by the holder.
class row_buffer {
public:
    row_buffer(uint32_t tag, int64_t size) : tag_(tag), size_(size) {
        if (size > 0)
            data_ = static_cast<uint8_t*>(p_KR_memm_alloc(tag, static_cast<uint64_t>(size), __FILE__, __LINE__));
        if (!data_) MED_ERR(22024, size, tag);
    }
    ~row_buffer() {
        if (data_) p_KR_memm_free(tag_, data_, __FILE__, __LINE__);
    }
    row_buffer(const row_buffer&) = delete;
    row_buffer& operator=(const row_buffer&) = delete;
    uint8_t* data() const { return data_; }
    int64_t size() const { return size_; }
    explicit operator bool() const { return data_ != nullptr; }

    // count bytes from the stream; what it lacks is zero.
    void fill(IO_context* io, int64_t count) const {
        const int64_t n = std::min(count, size_);
        const int32_t got = n > 0 ? p_IO_read(io, data_, static_cast<int32_t>(n)) : 0;
        const int64_t have = got > 0 ? got : 0;
        std::memset(data_ + have, 0, static_cast<size_t>(size_ - have));
    }

private:
    uint32_t tag_;
    int64_t size_;
    uint8_t* data_ = nullptr;
};

bool frame_seek(IO_context* io, const dcm_image_params* r, int64_t frame_bytes, uint32_t page) {
    const int64_t at = r->pixel_position + int64_t{page - 1} * frame_bytes;
    return p_IO_seek(io, at, 0) >= 0;
}

bool big_endian(const dcm_image_params* r) { return r->detection.byte_order == 2; }

void exchange_pairs(uint8_t* bytes, int64_t count) {
    for (int64_t i = 0; i + 1 < count; i += 2) std::swap(bytes[i], bytes[i + 1]);
}

// Samples of 8 bits or fewer in an OW value of a big-endian stream: OW is a run of 16-bit words,
// so the bytes as stored are the samples' with each pair, counted from the value's start, swapped.
bool bytes_exchanged(DCM_DS* ds, const dcm_image_params* r) {
    if (!big_endian(r) || r->bits_allocated > 8) return false;
    const ElemList* list = DCM_DS_list_get(ds, 1);
    for (uint32_t i = 0; list && i < list->count; ++i)
        if (list->entries[i].tag == kPixelData && list->entries[i].level == 0) return list->entries[i].vr == DCM_VR_OW;
    return false;
}

// Bytes of the Pixel Data value by their offset in it, in the samples' order (the word pairs of
// bytes_exchanged put back); what the stream lacks is zero.
class pixel_bytes {
public:
    pixel_bytes(IO_context* io, DCM_DS* ds, const dcm_image_params* r, uint32_t tag, int64_t most)
        : io_(io), r_(r), exchange_(bytes_exchanged(ds, r)), scratch_(tag, exchange_ ? most + 2 : 1) {}
    explicit operator bool() const { return static_cast<bool>(scratch_); }

    bool read(int64_t offset, int64_t count, uint8_t* out) {
        if (!exchange_) {
            if (p_IO_seek(io_, r_->pixel_position + offset, 0) < 0) return false;
            fill(out, count);
            return true;
        }
        const int64_t start = offset & ~int64_t{1};
        const int64_t lead = offset - start;
        const int64_t span = (lead + count + 1) & ~int64_t{1};
        if (span > scratch_.size() || p_IO_seek(io_, r_->pixel_position + start, 0) < 0) return false;
        fill(scratch_.data(), span);
        exchange_pairs(scratch_.data(), span);
        std::memcpy(out, scratch_.data() + lead, static_cast<size_t>(count));
        return true;
    }

private:
    void fill(uint8_t* out, int64_t count) {
        const int32_t got = count > 0 ? p_IO_read(io_, out, static_cast<int32_t>(count)) : 0;
        const int64_t have = got > 0 ? got : 0;
        if (have < count) std::memset(out + have, 0, static_cast<size_t>(count - have));
    }

    IO_context* io_;
    const dcm_image_params* r_;
    bool exchange_;
    row_buffer scratch_;
};

// The frame's stored 8-bit colour samples kept with the data set, so that a save of the unchanged
// page writes them back instead of rows that went through the colour conversion and back. A frame
// the Pixel Data or the stream does not hold whole, or above the bound, is not kept.
void stored_frame_keep(IO_context* io, DCM_DS* ds, const dcm_image_params* r, uint32_t mem_tag, int64_t offset,
                       int64_t size, uint64_t rows_hash) {
    DCM_DS_stored_frame_release(ds);
    if (r->bits_allocated != 8 || r->pixel_length == DCM_UNDEFINED_LENGTH || offset < 0 ||
        offset + size > int64_t{r->pixel_length} || size > DCM_STORED_FRAME_MAX)
        return;
    if (p_IO_seek(io, 0, 2) < r->pixel_position + offset + size) return;
    uint8_t* kept = DCM_DS_stored_frame_alloc(ds, size);
    pixel_bytes bytes(io, ds, r, mem_tag, size);
    if (!kept || !bytes || !bytes.read(offset, size, kept)) {
        DCM_DS_stored_frame_release(ds);
        return;
    }
    ds->stored_photometric = static_cast<uint32_t>(r->photometric);
    ds->stored_width = r->columns;
    ds->stored_height = r->rows;
    ds->stored_rows_hash = rows_hash;
}

// Overlay planes a 16-bit sample keeps above its 8 stored bits: a plane for each sample bit 8 .. 15
// that an Overlay Bit Position names (which is then taken out of the data set), packed as Overlay
// Data (pixel n = row × columns + column at bit n mod 8 of byte n / 8, so little-endian words).
class embedded_overlays {
public:
    embedded_overlays(DCM_DS* ds, uint32_t mem_tag, int64_t rows, int64_t columns, bool in_16_bits)
        : ds_(ds), columns_(columns) {
        ElemList* list = in_16_bits ? DCM_DS_list_get(ds, 1) : nullptr;
        for (uint32_t group = 0x6000; group <= 0x601E && list; group += 2) {
            const uint32_t tag = group << 16 | 0x0102u;
            for (uint32_t i = 0; i < list->count; ++i) {
                const DCM_DE& e = list->entries[i];
                if (e.tag != tag) continue;
                const uint8_t* v = DCM_DE_value(e);
                uint16_t bit = 0;
                if (v && e.length >= 2 && e.length != DCM_UNDEFINED_LENGTH) std::memcpy(&bit, v, 2);
                DCM_list_move_index(list, i);
                DCM_list_remove_current(list);
                if (bit >= 8 && bit <= 15) bits_ |= static_cast<uint16_t>(1u << bit);
                break;
            }
        }
        if (!bits_) return;
        // Whole words, so that the OW value has an even length.
        plane_bytes_ = (rows * columns + 15) / 16 * 2;
        planes_.emplace(mem_tag, 8 * plane_bytes_);
        if (!*planes_) {
            bits_ = 0;
            return;
        }
        std::memset(planes_->data(), 0, static_cast<size_t>(8 * plane_bytes_));
    }
    embedded_overlays(const embedded_overlays&) = delete;
    embedded_overlays& operator=(const embedded_overlays&) = delete;

    // The overlay bits of row y's samples.
    void gather(const uint8_t* words, int64_t y, bool swap) {
        if (!bits_) return;
        const int64_t first = y * columns_;
        for (int64_t x = 0; x < columns_; ++x) {
            const uint16_t high = (swap ? words[2 * x] : words[2 * x + 1]) & (bits_ >> 8);
            if (!high) continue;
            const int64_t n = first + x;
            for (int b = 0; b < 8; ++b)
                if (high & (1u << b)) planes_->data()[b * plane_bytes_ + n / 8] |= static_cast<uint8_t>(1u << (n % 8));
        }
    }

    // Planes with a set bit become Overlay Data, bit 15's first, in groups 6000, 6002 ...
    void store() {
        uint32_t group = 0x6000;
        for (int b = 7; b >= 0 && bits_; --b) {
            if (!(bits_ & (1u << (b + 8)))) continue;
            const uint8_t* plane = planes_->data() + b * plane_bytes_;
            if (std::all_of(plane, plane + plane_bytes_, [](uint8_t v) { return v == 0; })) continue;
            iMED_DCM_DS_DE_insert(ds_, group << 16 | 0x3000u, DCM_VR_OW, plane, static_cast<uint32_t>(plane_bytes_));
            group += 2;
        }
    }

private:
    DCM_DS* ds_;
    int64_t columns_;
    uint16_t bits_ = 0;
    int64_t plane_bytes_ = 0;
    std::optional<row_buffer> planes_;
};

int64_t sample_32(const uint8_t* row, int64_t x, bool is_signed) {
    uint32_t v = 0;
    std::memcpy(&v, row + 4 * x, 4);
    return is_signed ? int64_t{static_cast<int32_t>(v)} : int64_t{v};
}

// The window of a frame of 32-bit samples as a linear map onto 0 .. 255: the data set's window,
// else the window of the samples' range lo .. hi.
med_linear burn_map_of(DCM_DS* ds, int64_t lo, int64_t hi) {
    med_chain c{};
    if (!med_voi_read(ds, &c)) {
        if (lo > hi) lo = hi = 0;
        const med_voi_window w = med_window_from_min_max(med_round(static_cast<double>(lo) * c.slope + c.intercept),
                                                         med_round(static_cast<double>(hi) * c.slope + c.intercept));
        c.center = w.center;
        c.width = w.width;
    }
    return med_linear_from_window(c.slope, c.intercept, c.center, c.width);
}

void burn_row(const med_linear& map, uint8_t* samples, int64_t count, bool is_signed) {
    for (int64_t x = 0; x < count; ++x) {
        const double v = static_cast<double>(sample_32(samples, x, is_signed));
        const auto level = static_cast<uint32_t>(std::clamp<int64_t>(med_round(v * map.scale + map.offset), 0, 255));
        const uint32_t out = level * 0x01010101u;
        std::memcpy(samples + 4 * x, &out, 4);
    }
}

// The map of a native frame: the stream is read through once for the samples' range when the
// data set has no window.
med_linear burn_map_32(IO_context* io, DCM_DS* ds, const dcm_image_params* r, const row_buffer& row, uint32_t page) {
    med_chain c{};
    int64_t lo = INT64_MAX, hi = INT64_MIN;
    const bool is_signed = r->pixel_representation == 1;
    if (!med_voi_read(ds, &c)) {
        const int64_t columns = r->columns;
        if (frame_seek(io, r, int64_t{r->rows} * columns * 4, page)) {
            for (int64_t y = 0; y < r->rows; ++y) {
                row.fill(io, 4 * columns);
                if (big_endian(r)) p_iPX_IP_raster_byte_order_change(32, columns, 1, row.data());
                for (int64_t x = 0; x < columns; ++x) {
                    const int64_t v = sample_32(row.data(), x, is_signed);
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
            }
        }
    }
    return burn_map_of(ds, lo, hi);
}

// A row of 16-bit samples read to their stored bits (kMasked: some can change) and its range taken,
// padding left out. T is the samples' type (int16_t signed, uint16_t unsigned). Without padding the
// bits and the range are taken in one pass; the loops have no branch per sample, so that they run
// on vectors.
template <class T, bool kMasked>
void row_take(uint16_t* v, int64_t count, const med_sample_bits& bits, bool padding_on, uint16_t padding,
              int64_t* minimum, int64_t* maximum) {
    const uint32_t shift = bits.shift;
    const auto mask = static_cast<uint16_t>(bits.mask), sign = static_cast<uint16_t>(bits.sign);
    // A row of padding alone leaves lo above hi.
    T lo = std::numeric_limits<T>::max(), hi = std::numeric_limits<T>::min();
    if (!padding_on) {
        for (int64_t x = 0; x < count; ++x) {
            uint16_t word = v[x];
            if constexpr (kMasked) {
                word = static_cast<uint16_t>(((static_cast<uint16_t>(word >> shift) & mask) ^ sign) - sign);
                v[x] = word;
            }
            lo = std::min(lo, static_cast<T>(word));
            hi = std::max(hi, static_cast<T>(word));
        }
    } else {
        if constexpr (kMasked) med_samples_mask(bits, v, count);
        const auto pad = static_cast<T>(padding);
        for (int64_t x = 0; x < count; ++x) {
            const auto s = static_cast<T>(v[x]);
            const bool skip = s == pad;
            lo = std::min(lo, skip ? lo : s);
            hi = std::max(hi, skip ? hi : s);
        }
    }
    if (lo <= hi) *minimum = std::min<int64_t>(*minimum, lo), *maximum = std::max<int64_t>(*maximum, hi);
}

}  // namespace

void DCM_burn_32(DCM_DS* ds, const dcm_image_params* r, int64_t lo, int64_t hi, uint8_t* samples, int64_t count) {
    burn_row(burn_map_of(ds, lo, hi), samples, count, r->pixel_representation == 1);
}

int32_t DCM_read_native_1bit(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const dcm_controls*,
                             const dcm_image_params* r, PXDIB*, uint32_t page) {
    // The bits run on through the frame and from one frame into the next, sample n in bit n mod 8
    // of byte n / 8; the page's rows are packed from their most significant bit.
    const int64_t columns = r->columns;
    const int64_t row_bytes = (columns + 7) / 8;
    row_buffer in(mem_tag, row_bytes + 1);
    row_buffer row(mem_tag, row_bytes);
    pixel_bytes bytes(io, ds, r, mem_tag, row_bytes + 1);
    if (!in || !row || !bytes) return error_count();
    const int64_t frame_bits = int64_t{r->rows} * columns;
    for (int64_t y = 0; y < r->rows; ++y) {
        const int64_t first = int64_t{page - 1} * frame_bits + y * columns;
        const int64_t skip = first % 8;
        if (!bytes.read(first / 8, (skip + columns + 7) / 8, in.data())) return error_count();
        uint8_t* out = row.data();
        std::memset(out, 0, static_cast<size_t>(row_bytes));
        const uint8_t* bits = in.data();
        for (int64_t x = 0; x < columns; ++x) {
            const int64_t n = skip + x;
            const auto bit = static_cast<uint8_t>((bits[n >> 3] >> (n & 7)) & 1u);
            out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | bit << (7 - (x & 7)));
        }
        if (p_IO_raster_set(io, out, y, row_bytes) != 0) break;
    }
    return error_count();
}

int32_t DCM_read_native_grey(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const dcm_controls* controls,
                             const dcm_image_params* r, PXDIB* info, uint32_t page) {
    const int64_t columns = r->columns;
    const int32_t width = r->sample_width;
    if (width == 8) {
        row_buffer row(mem_tag, columns);
        pixel_bytes bytes(io, ds, r, mem_tag, columns);
        if (!row || !bytes) return error_count();
        const int64_t frame = int64_t{page - 1} * r->rows * columns;
        // Bytes keep their samples' stored patterns, signed ones not extended.
        const med_sample_bits bits = med_sample_bits_of(8, r->bits_stored, r->high_bit, 0);
        for (int64_t y = 0; y < r->rows; ++y) {
            if (!bytes.read(frame + y * columns, columns, row.data())) return error_count();
            if (bits.active) med_samples_mask(bits, row.data(), columns);
            if (p_IO_raster_set(io, row.data(), y, columns) != 0) break;
        }
        return error_count();
    }
    if (width >= 9 && width <= 16) {
        if (controls && controls->load_convert_to_8g == 1)
            return static_cast<int32_t>(MED_ERR_TEXT(-200, width, 0, "Not implemented"));
        const int64_t depth = p_DIB_bit_depth_get(info);
        row_buffer words(mem_tag, 2 * columns);
        if (!words || !frame_seek(io, r, int64_t{r->rows} * columns * 2, page)) return error_count();
        const bool swap = big_endian(r);
        // Words are extended to 16 bits for signed samples; bytes keep their stored patterns.
        const med_sample_bits bits =
            med_sample_bits_of(16, r->bits_stored, r->high_bit, depth <= 8 ? 0 : r->pixel_representation);
        if (depth <= 8) {
            // The sample is the low byte of its word once masked (a page of 8 bits or fewer, as 8-bit
            // words give it); the high byte may carry overlay planes, gathered first.
            row_buffer low(mem_tag, columns);
            if (!low) return error_count();
            embedded_overlays overlays(ds, mem_tag, r->rows, columns, r->bits_allocated == 16 && depth == 8);
            for (int64_t y = 0; y < r->rows; ++y) {
                words.fill(io, 2 * columns);
                uint8_t* w = words.data();
                if (swap) exchange_pairs(w, 2 * columns);
                overlays.gather(w, y, false);
                auto* v = reinterpret_cast<uint16_t*>(w);
                if (bits.active) med_samples_mask(bits, v, columns);
                for (int64_t x = 0; x < columns; ++x) low.data()[x] = static_cast<uint8_t>(v[x]);
                if (p_IO_raster_set(io, low.data(), y, columns) != 0) break;
            }
            overlays.store();
            return error_count();
        }
        // The page carries a 16-bit display table from now on.
        uint8_t* table = nullptr;
        p_IO_attribute_set(io, PX_PAGE_ATTR_GREY_LUT16_GET, static_cast<int64_t>(reinterpret_cast<intptr_t>(&table)));
        const bool is_signed = r->pixel_representation == 1;
        // The samples' range for an automatic window, padding left out.
        uint32_t padding_on = 0;
        int32_t padding = 0;
        DCM_DS_padding_get(ds, &padding_on, &padding, nullptr);
        const uint16_t pad = static_cast<uint16_t>(padding);
        int64_t minimum = INT64_MAX, maximum = INT64_MIN;
        for (int64_t y = 0; y < r->rows; ++y) {
            words.fill(io, 2 * columns);
            uint8_t* w = words.data();
            if (swap) exchange_pairs(w, 2 * columns);
            // The buffer is the allocator's, aligned for words.
            auto* v = reinterpret_cast<uint16_t*>(w);
            if (is_signed)
                bits.active ? row_take<int16_t, true>(v, columns, bits, padding_on, pad, &minimum, &maximum)
                            : row_take<int16_t, false>(v, columns, bits, padding_on, pad, &minimum, &maximum);
            else
                bits.active ? row_take<uint16_t, true>(v, columns, bits, padding_on, pad, &minimum, &maximum)
                            : row_take<uint16_t, false>(v, columns, bits, padding_on, pad, &minimum, &maximum);
            if (p_IO_raster_set(io, w, y, 2 * columns) != 0) break;
        }
        if (minimum > maximum) minimum = maximum = 0;
        med_grey_display_table_fill(ds, r, minimum, maximum, table);
        return error_count();
    }
    if (width == 32) {
        const int64_t row_size = std::max<int64_t>(p_DIBStd_raster_size_get(info), 4 * columns);
        row_buffer row(mem_tag, row_size);
        if (!row) return error_count();
        // With the burn the window's 8-bit value stands in all four bytes of each sample.
        const bool burn = DCM_read_burns_32(r, controls);
        const med_linear map = burn ? burn_map_32(io, ds, r, row, page) : med_linear{};
        if (!frame_seek(io, r, int64_t{r->rows} * columns * 4, page)) return error_count();
        const bool is_signed = r->pixel_representation == 1;
        for (int64_t y = 0; y < r->rows; ++y) {
            row.fill(io, 4 * columns);
            if (big_endian(r)) p_iPX_IP_raster_byte_order_change(32, columns, 1, row.data());
            if (burn) burn_row(map, row.data(), columns, is_signed);
            if (p_IO_raster_set(io, row.data(), y, p_DIBStd_raster_size_get(info)) != 0) break;
        }
        return error_count();
    }
    return static_cast<int32_t>(MED_ERR(22011, 0, width));
}

int32_t DCM_read_native_RGB(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const dcm_controls*,
                            const dcm_image_params* r, PXDIB* info, uint32_t page) {
    const int64_t columns = r->columns;
    const int64_t row_size = std::max<int64_t>(p_DIBStd_raster_size_get(info), 3 * columns);
    row_buffer row(mem_tag, row_size);
    pixel_bytes bytes(io, ds, r, mem_tag, 3 * columns);
    if (!row || !bytes) return error_count();
    const int64_t plane_bytes = int64_t{r->rows} * columns;
    const int64_t frame = int64_t{page - 1} * plane_bytes * 3;
    const bool ybr = r->photometric == 8;
    if (r->planar_configuration == 1) {
        // Each plane whole, then the next; YBR planes are gathered into pixels first.
        if (!ybr) {
            for (int32_t plane = 0; plane < 3; ++plane) {
                for (int64_t y = 0; y < r->rows; ++y) {
                    if (!bytes.read(frame + plane * plane_bytes + y * columns, columns, row.data()))
                        return error_count();
                    if (p_IO_raster_plane_set(io, row.data(), y, columns, plane) != 0) return error_count();
                }
            }
            return error_count();
        }
        row_buffer one(mem_tag, columns);
        if (!one) return error_count();
        for (int64_t y = 0; y < r->rows; ++y) {
            for (int32_t plane = 0; plane < 3; ++plane) {
                if (!bytes.read(frame + plane * plane_bytes + y * columns, columns, one.data())) return error_count();
                for (int64_t x = 0; x < columns; ++x) row.data()[3 * x + plane] = one.data()[x];
            }
            med_ybr_to_rgb(row.data(), columns, r->photometric);
            if (p_IO_raster_set(io, row.data(), y, p_DIBStd_raster_size_get(info)) != 0) break;
        }
        return error_count();
    }
    // Only a YBR frame that may be kept needs the fingerprint of what it delivered.
    const bool keeps = ybr && plane_bytes * 3 <= DCM_STORED_FRAME_MAX;
    uint64_t hash = 0;
    int64_t y = 0;
    for (; y < r->rows; ++y) {
        if (!bytes.read(frame + y * 3 * columns, 3 * columns, row.data())) return error_count();
        if (row_size > 3 * columns)
            std::memset(row.data() + 3 * columns, 0, static_cast<size_t>(row_size - 3 * columns));
        if (ybr) med_ybr_to_rgb(row.data(), columns, r->photometric);
        if (keeps) hash = DCM_rows_hash(hash, row.data(), 3 * columns);
        if (p_IO_raster_set(io, row.data(), y, p_DIBStd_raster_size_get(info)) != 0) break;
    }
    if (keeps && y == r->rows && error_count() == 0)
        stored_frame_keep(io, ds, r, mem_tag, frame, plane_bytes * 3, hash);
    return error_count();
}

int32_t DCM_read_native_palette16(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const dcm_controls*,
                                  const dcm_image_params* r, PXDIB* info, uint32_t page) {
    const int64_t columns = r->columns;
    if (r->sample_width < 9 || r->sample_width > 16) return static_cast<int32_t>(MED_ERR(22011, 0, r->sample_width));
    std::vector<uint8_t> rgb;
    if (med_palette_rgb(ds, 65536, &rgb) != 0) return error_count();
    if (rgb.empty()) return static_cast<int32_t>(MED_ERR(-2050, r->bits_stored, 0));
    const int64_t row_size = std::max<int64_t>(p_DIBStd_raster_size_get(info), 3 * columns);
    row_buffer out(mem_tag, row_size);
    row_buffer words(mem_tag, 2 * columns);
    if (!out || !words || !frame_seek(io, r, int64_t{r->rows} * columns * 2, page)) return error_count();
    // Indices are unsigned whatever the representation says.
    const med_sample_bits index_bits = med_sample_bits_of(16, r->bits_stored, r->high_bit, 0);
    for (int64_t y = 0; y < r->rows; ++y) {
        words.fill(io, 2 * columns);
        if (big_endian(r)) exchange_pairs(words.data(), 2 * columns);
        auto* v = reinterpret_cast<uint16_t*>(words.data());
        if (index_bits.active) med_samples_mask(index_bits, v, columns);
        for (int64_t x = 0; x < columns; ++x) std::memcpy(out.data() + 3 * x, rgb.data() + size_t{v[x]} * 3, 3);
        if (p_IO_raster_set(io, out.data(), y, p_DIBStd_raster_size_get(info)) != 0) break;
    }
    return error_count();
}

int32_t DCM_read_native_YBR422(IO_context* io, DCM_DS* ds, uint32_t mem_tag, const dcm_controls*,
                               const dcm_image_params* r, PXDIB* info, uint32_t page) {
    const int64_t columns = r->columns, rows = r->rows;
    // Two pixels share four bytes Y1 Y2 Cb Cr, in one run through the frame (rows × columns × 2
    // bytes). With an odd width a frame may instead give each row its own groups, the last pixel
    // of a row alone in its group; the Pixel Data's length tells the two apart.
    const uint32_t frames = std::max<uint32_t>(DCM_DS_frames_get(ds), 1);
    const int64_t padded_row = (columns + 1) / 2 * 4;
    const bool own_groups = (columns % 2) != 0 && r->pixel_length != DCM_UNDEFINED_LENGTH &&
                            int64_t{r->pixel_length} >= int64_t{frames} * rows * padded_row;
    const int64_t frame_bytes = own_groups ? rows * padded_row : rows * columns * 2;
    const int64_t frame_at = r->pixel_position + int64_t{page - 1} * frame_bytes;
    const int64_t frame_end = frame_at + frame_bytes;
    const int64_t in_bytes = padded_row + 4;
    const int64_t row_size = std::max<int64_t>(p_DIBStd_raster_size_get(info), 3 * columns);
    row_buffer out(mem_tag, row_size);
    row_buffer in(mem_tag, in_bytes);
    if (!out || !in) return error_count();
    const bool exchange = bytes_exchanged(ds, r);
    uint64_t hash = 0;
    for (int64_t y = 0; y < rows; ++y) {
        // The pixel index of the row's first pixel in the frame's run of groups, and the first
        // group the row touches.
        const int64_t first_pixel = own_groups ? y * (columns + 1) : y * columns;
        const int64_t at = frame_at + first_pixel / 2 * 4;
        const int64_t want = std::min(in_bytes, frame_end - at);
        if (p_IO_seek(io, at, 0) < 0) return error_count();
        in.fill(io, want);
        if (exchange) exchange_pairs(in.data(), in_bytes);
        const uint8_t* s = in.data();
        uint8_t* d = out.data();
        for (int64_t x = 0; x < columns; ++x) {
            const int64_t n = first_pixel % 2 + x;
            const int64_t group = n / 2 * 4;
            d[3 * x] = s[group + n % 2];
            if (group + 4 <= want) {
                d[3 * x + 1] = s[group + 2];
                d[3 * x + 2] = s[group + 3];
            } else {
                // A last pixel whose group ends with the frame has no colour of its own.
                d[3 * x + 1] = d[3 * x + 2] = 128;
            }
        }
        med_ybr_to_rgb(out.data(), columns, r->photometric);
        if (frame_bytes <= DCM_STORED_FRAME_MAX) hash = DCM_rows_hash(hash, out.data(), 3 * columns);
        if (p_IO_raster_set(io, out.data(), y, p_DIBStd_raster_size_get(info)) != 0) return error_count();
    }
    if (error_count() == 0) stored_frame_keep(io, ds, r, mem_tag, frame_at - r->pixel_position, frame_bytes, hash);
    return error_count();
}

}  // namespace med
