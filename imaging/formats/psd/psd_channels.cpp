// Rows of the planes of a document: raw rows, PackBits rows found through their byte counts, and
// zip streams with or without prediction. Each plane reads through a window of its own, so the
// planes of one row are decoded without reading the file twice.
#include <algorithm>
#include <cstring>

#include "deflate.h"
#include "io/io_block.h"
#include "io/io_budget.h"
#include "packbits.h"
#include "platform/common/byte_order.h"
#include "psd_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

class PsdPlaneReader {
public:
    PsdPlaneReader(IO_context* io, KR_memm_tag tag, const PsdPlane& plane, int64_t row_bytes, int32_t sample_bytes)
        : plane_(plane),
          row_bytes_(row_bytes),
          sample_bytes_(sample_bytes),
          window_(io, tag, window_size(plane, row_bytes), IOB_MODE_READ) {
        status_ = window_.status();
        if (status_ == 0 && plane_.length > 0 && IOb_seek64(window_.get(), plane_.data, OS_SEEK_BEGIN) != plane_.data)
            status_ = KR_FAIL(KR_E_TIFF_SEEK_FAILURE, plane_.data, 0);
    }
    ~PsdPlaneReader() {
        // A record that was never opened has no memory of its own to give back.
        if (zip_opened_ && zip_.tag != 0) DEFLATE_stream_close(&zip_);
    }
    PsdPlaneReader(const PsdPlaneReader&) = delete;
    PsdPlaneReader& operator=(const PsdPlaneReader&) = delete;

    int32_t status() const { return status_; }

    bool row(uint8_t* out) {
        std::memset(out, 0, static_cast<size_t>(row_bytes_));
        const int64_t r = row_++;
        switch (plane_.compression) {
            case PSD_RAW: return read(out, row_bytes_) == row_bytes_;
            case PSD_PACKBITS: {
                if (r >= static_cast<int64_t>(plane_.counts.size())) return false;
                const int64_t n = plane_.counts[static_cast<size_t>(r)];
                packed_.resize(static_cast<size_t>(n));
                const int64_t got = read(packed_.data(), n);
                return PACKBITS_decode(packed_.data(), got, out, row_bytes_) == row_bytes_ && got == n;
            }
            default: return zip_row(out);
        }
    }

    // After the last row of a zip plane whose rows all came out: the stream is let run to its end
    // (data past the rows, up to 64 KiB, summed too) and its Adler-32 trailer compared. What goes
    // wrong past the rows is taken back, and the sum is then left unchecked. True when the whole
    // stream's trailer differs from its sum.
    bool sum_differs() {
        if (plane_.compression < PSD_ZIP || !zip_opened_ || zip_failed_) return false;
        const int32_t records = KR_err_count_get();
        uint8_t scratch[4096];
        bool ended = zip_.mode != DEFLATE_MODE_DECODER;
        for (uint32_t extra = 0; !ended && extra <= 65536;) {
            uint32_t available = 0;
            if (DEFLATE_inflate_blocks(&zip_, 1, &available) != 0) break;
            const uint32_t n = std::min<uint32_t>(available, sizeof scratch);
            if (DEFLATE_read(&zip_, scratch, n) != 0) break;
            adler_ = DEFLATE_adler32(adler_, scratch, n);
            extra += n;
            ended = zip_.mode != DEFLATE_MODE_DECODER;
            if (n == 0) break;
        }
        ended = ended && zip_.failed == 0 && zip_.final_seen && zip_.after_end_count >= 4;
        KR_err_records_drop_to(records);
        return ended && load_be32(zip_.after_end) != adler_;
    }

private:
    static uint32_t window_size(const PsdPlane& plane, int64_t row_bytes) {
        const int64_t wanted = std::max<int64_t>(row_bytes * 2 + 16, 16384);
        return static_cast<uint32_t>(
            std::min<int64_t>(std::min<int64_t>(wanted, 1 << 20), std::max<int64_t>(plane.length, 16)));
    }

    // Up to n bytes of the plane; the bytes read.
    int64_t read(uint8_t* out, int64_t n) {
        n = std::min(n, plane_.length - used_);
        if (n <= 0) return 0;
        const int64_t before = IOb_tell64(window_.get());
        IOb_read(window_.get(), out, static_cast<uint32_t>(n));
        const int64_t got = IOb_tell64(window_.get()) - before;
        used_ += got;
        return got;
    }

    bool zip_open() {
        zip_tried_ = true;
        // The whole stream is in the file (the plane's length was checked against it): it is
        // decoded in place from memory.
        compressed_.resize(static_cast<size_t>(plane_.length));
        if (read(compressed_.data(), plane_.length) != plane_.length || plane_.length < 2) return false;
        const uint8_t cmf = compressed_[0], flg = compressed_[1];
        if ((cmf * 256 + flg) % 31 != 0) return KR_ERR(KR_E_CANT_READ_HEADER, cmf, flg), false;
        if ((flg & 0x20) || (cmf & 15) != 8 || (cmf >> 4) > 7)
            return KR_ERR(KR_E_INVALID_COMPRESSION_2080, cmf, flg), false;
        zip_.input_memory = compressed_.data() + 2;
        zip_.input_memory_size = compressed_.size() - 2;
        zip_opened_ = true;
        return DEFLATE_stream_open(&zip_, nullptr, DEFLATE_MODE_DECODER, 0, (cmf >> 4) + 8, 16384, 0) == 0;
    }

    bool zip_row(uint8_t* out) {
        if (!zip_tried_ && !zip_open()) zip_failed_ = true;
        if (zip_failed_) return false;
        uint32_t produced = 0;
        if (DEFLATE_inflate_into(&zip_, out, static_cast<uint32_t>(row_bytes_), &produced) < 0 ||
            produced < row_bytes_) {
            zip_failed_ = true;
            return false;
        }
        adler_ = DEFLATE_adler32(adler_, out, produced);
        if (plane_.compression == PSD_ZIP_PREDICTED) {
            if (sample_bytes_ == 2) {
                for (int64_t i = 2; i + 1 < row_bytes_; i += 2)
                    store_be16(out + i, static_cast<uint16_t>(load_be16(out + i) + load_be16(out + i - 2)));
            } else {
                for (int64_t i = 1; i < row_bytes_; ++i) out[i] = static_cast<uint8_t>(out[i] + out[i - 1]);
            }
        }
        return true;
    }

    PsdPlane plane_;
    int64_t row_bytes_;
    int32_t sample_bytes_;
    IOb_scope window_;
    int32_t status_ = 0;
    int64_t used_ = 0;
    int64_t row_ = 0;
    std::vector<uint8_t> packed_;
    std::vector<uint8_t> compressed_;
    DeflateStream zip_{};
    bool zip_tried_ = false, zip_failed_ = false, zip_opened_ = false;
    uint32_t adler_ = 1;  // of the bytes the zip stream gave so far
};

PsdPlanes::PsdPlanes(IO_context* io, KR_memm_tag tag, int64_t row_bytes, int32_t sample_bytes)
    : io_(io), tag_(tag), row_bytes_(row_bytes), sample_bytes_(sample_bytes) {}

PsdPlanes::~PsdPlanes() {
    for (PsdPlaneReader* r : readers_) delete r;
}

int32_t PsdPlanes::add(const PsdPlane& plane) {
    auto* r = new PsdPlaneReader(io_, tag_, plane, row_bytes_, sample_bytes_);
    readers_.push_back(r);
    return r->status();
}

bool PsdPlanes::row(size_t i, uint8_t* out) { return readers_[i]->row(out); }

bool PsdPlanes::sum_differs(size_t i) { return readers_[i]->sum_differs(); }

namespace {

// Reads the PackBits byte-count table of `entries` rows at the buffer's position; checks each
// count against what a row can take and the sum against the bytes that follow. The error count.
int32_t counts_read(IOb_buffer* b, const PsdDocument& doc, int64_t entries, int64_t row_bytes, int64_t limit,
                    std::vector<uint32_t>* counts) {
    const int64_t width = doc.header.version == PSD_VERSION_PSB ? 4 : 2;
    const int64_t at = IOb_tell64(b);
    if (entries * width > limit - at) return KR_FAIL(KR_E_CANT_READ_FILE, entries * width, limit - at);
    std::vector<uint8_t> table(static_cast<size_t>(entries * width));
    const int64_t before = IOb_tell64(b);
    IOb_read(b, table.data(), static_cast<uint32_t>(table.size()));
    if (IOb_tell64(b) - before != static_cast<int64_t>(table.size()))
        return KR_FAIL(KR_E_CANT_READ_FILE, entries * width, IOb_tell64(b) - before);
    counts->resize(static_cast<size_t>(entries));
    // Some writers store rows of twice the samples the header names; the rest of such a row is
    // not pixels.
    const int64_t longest = 2 * PACKBITS_bound(row_bytes) + 256;
    for (int64_t i = 0; i < entries; ++i) {
        const uint32_t n =
            width == 4 ? load_be32(&table[static_cast<size_t>(4 * i)]) : load_be16(&table[static_cast<size_t>(2 * i)]);
        if (n > longest) return KR_FAIL(KR_E_INVALID_FILE_HEADER, n, i);
        (*counts)[static_cast<size_t>(i)] = n;
    }
    return 0;
}

}  // namespace

int32_t PSD_merged_planes(IO_context*, IOb_buffer* b, const PsdDocument& doc, int64_t row_bytes,
                          std::vector<PsdPlane>* planes) {
    const PsdHeader& h = doc.header;
    const int64_t end = doc.stream_length;
    planes->assign(static_cast<size_t>(h.channels), PsdPlane{});
    if (IOb_seek64(b, doc.image_data, OS_SEEK_BEGIN) != doc.image_data)
        return KR_FAIL(KR_E_TIFF_SEEK_FAILURE, doc.image_data, 0);
    if (doc.compression == PSD_PACKBITS) {
        std::vector<uint32_t> all;
        if (counts_read(b, doc, h.channels * h.rows, row_bytes, end, &all) != 0) return KR_error_check();
        int64_t at = IOb_tell64(b);
        for (int64_t c = 0; c < h.channels; ++c) {
            PsdPlane& p = (*planes)[static_cast<size_t>(c)];
            p.compression = PSD_PACKBITS;
            p.counts.assign(all.begin() + c * h.rows, all.begin() + (c + 1) * h.rows);
            int64_t sum = 0;
            for (uint32_t n : p.counts) sum += n;
            p.data = at;
            // A plane the file cuts short ends early; its rows then come out zero.
            p.length = std::max<int64_t>(0, std::min(sum, end - at));
            at += sum;
        }
        return 0;
    }
    if (doc.compression != PSD_RAW) return KR_FAIL(KR_E_INVALID_COMPRESSION_2080, doc.compression, 0);
    const int64_t plane_bytes = row_bytes * h.rows;
    for (int64_t c = 0; c < h.channels; ++c) {
        PsdPlane& p = (*planes)[static_cast<size_t>(c)];
        p.data = doc.image_data + c * plane_bytes;
        p.length = std::max<int64_t>(0, std::min(plane_bytes, end - p.data));
    }
    return 0;
}

int32_t PSD_layer_plane(IOb_buffer* b, const PsdDocument& doc, const PsdChannel& c, int64_t rows, int64_t row_bytes,
                        PsdPlane* plane) {
    *plane = PsdPlane{};
    plane->compression = c.compression;
    if (c.length < 2) return 0;  // no data: the channel is zero
    if (c.compression > PSD_ZIP_PREDICTED) return KR_FAIL(KR_E_INVALID_COMPRESSION_2080, c.compression, 0);
    plane->data = c.data;
    plane->length = c.length - 2;
    if (c.compression != PSD_PACKBITS) return 0;
    if (IOb_seek64(b, c.data, OS_SEEK_BEGIN) != c.data) return KR_FAIL(KR_E_TIFF_SEEK_FAILURE, c.data, 0);
    if (counts_read(b, doc, rows, row_bytes, c.data + plane->length, &plane->counts) != 0) return KR_error_check();
    const int64_t table = rows * (doc.header.version == PSD_VERSION_PSB ? 4 : 2);
    plane->data += table;
    plane->length -= table;
    return 0;
}
