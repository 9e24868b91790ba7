// The residual streams of the two largest Photo CD resolutions: the Huffman table blocks, the bit
// streams, the residual decoder with its row markers, and the search for the chrominance stream's
// first marker.
#include <algorithm>
#include <cstring>

#include "pcd_pvt.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

constexpr uint32_t kBitBuffer = 4096;
constexpr uint8_t kMarkerTail = 0xFE;
constexpr int32_t kMarkerOnes = 23;
constexpr uint32_t kAllOnes16 = 0xFFFF;
constexpr int32_t kEntrySize = 4;

void residual_warn(PcdResidualLog& log, int64_t value) {
    if (log.recorded >= PCD_RESIDUAL_RECORDS_MAX) return;
    ++log.recorded;
    KR_WARN(KR_E_GLOBAL_MEMORY_DEPLETED, value, log.bad_codes + log.bad_markers, "Global memory has been depleted");
}

// Skips n bits; false at the end of the stream.
bool skip(PcdBits& bits, int n) {
    for (int i = 0; i < n; ++i) {
        if (bits.bit() < 0) return false;
    }
    return true;
}

}  // namespace

PcdBits::~PcdBits() {
    if (open_) IOb_done(&b_);
}

int32_t PcdBits::open(IO_context* io, KR_memm_tag tag, int64_t offset) {
    if (IOb_init(io, tag, &b_, kBitBuffer, IOB_MODE_READ) != 0) return KR_error_check();
    open_ = true;
    if (offset >= b_.end || IOb_seek64(&b_, offset, OS_SEEK_BEGIN) != offset) {
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, offset, b_.end);
    }
    return 0;
}

bool PcdBits::next_byte() {
    uint8_t byte = 0;
    if (ended_ || !open_ || !IOb_byte_read(&b_, &byte)) {
        ended_ = true;
        return false;
    }
    bits_ = bits_ << 8 | byte;
    held_ += 8;
    return true;
}

int32_t PCD_table_read(IO_context* io, const PcdPack& pack, int64_t offset, PcdTable* t, int64_t* next) {
    uint8_t count = 0;
    // The block must lie inside the file: its count byte and every entry it announces.
    if (offset < 0 || offset + 1 > pack.length || IO_seek(io, offset, OS_SEEK_BEGIN) != offset ||
        IO_read(io, &count, 1) != 1) {
        return KR_FAIL(KR_E_INVALID_FILE_HEADER, offset, pack.length);
    }
    const int32_t entries = count + 1;
    const int64_t size = int64_t{entries} * kEntrySize;
    if (offset + 1 + size > pack.length) return KR_FAIL(KR_E_INVALID_FILE_HEADER, offset + 1 + size, pack.length);
    uint8_t raw[256 * kEntrySize];
    if (IO_read(io, raw, static_cast<int32_t>(size)) != size) return KR_FAIL(KR_E_INVALID_FILE_HEADER, offset, size);
    t->direct.assign(PCD_DIRECT_SIZE, PCD_NO_CODE);
    for (auto& list : t->longer) list.clear();
    for (int32_t i = 0; i < entries; ++i) {
        const uint8_t* e = raw + i * kEntrySize;
        const int32_t length = e[0] + 1;
        if (length > PCD_CODE_BITS_MAX) continue;
        const uint16_t code = static_cast<uint16_t>((e[1] << 8 | e[2]) >> (16 - length));
        if (length <= PCD_DIRECT_BITS) {
            t->direct[static_cast<size_t>((1 << length) - 2 + code)] = e[3];
        } else {
            auto& list = t->longer[length - PCD_DIRECT_BITS - 1];
            if (list.size() == list.capacity()) list.reserve(list.size() + PCD_LIST_GROWTH);
            list.push_back(PcdCode{code, static_cast<int8_t>(e[3])});
        }
    }
    // Longer codes first, so that a shorter one a prefix begins with is the one found, as when
    // the bits are looked up one at a time.
    t->by_prefix.assign(size_t{1} << PCD_DIRECT_BITS, 0);
    for (int32_t length = PCD_DIRECT_BITS; length >= 1; --length) {
        const int32_t area = (1 << length) - 2, spread = PCD_DIRECT_BITS - length;
        for (int32_t k = 0; k < (1 << length); ++k) {
            const uint8_t v = t->direct[static_cast<size_t>(area + k)];
            if (v == PCD_NO_CODE) continue;
            const auto entry = static_cast<uint16_t>(length << 8 | v);
            std::fill_n(t->by_prefix.begin() + (k << spread), size_t{1} << spread, entry);
        }
    }
    if (next) *next = offset + 1 + size;
    return 0;
}

int PCD_residual(PcdBits& bits, const PcdTable& t, PcdResidualLog& log) {
    // The common case: a code of up to 12 bits among the next 12.
    if (bits.fill(PCD_DIRECT_BITS) >= PCD_DIRECT_BITS) {
        const uint16_t e = t.by_prefix[bits.peek(PCD_DIRECT_BITS)];
        if (e != 0) {
            bits.take(e >> 8);
            return static_cast<int8_t>(e & 0xFF);
        }
    }
    for (;;) {
        uint32_t code = 0;
        for (int32_t length = 1; length <= PCD_CODE_BITS_MAX; ++length) {
            const int b = bits.bit();
            if (b < 0) {
                if (!log.end_reported) {
                    log.end_reported = true;
                    KR_WARN(KR_E_FAIL_COMPLETE_DECODING_PIXELS, 0, 0, "Unexpected end of residual data");
                }
                return 0;
            }
            code = code << 1 | static_cast<uint32_t>(b);
            if (length <= PCD_DIRECT_BITS) {
                const uint8_t v = t.direct[static_cast<size_t>((1u << length) - 2 + code)];
                if (v != PCD_NO_CODE) return static_cast<int8_t>(v);
                continue;
            }
            if (length == PCD_CODE_BITS_MAX && code == kAllOnes16) break;
            for (const PcdCode& c : t.longer[length - PCD_DIRECT_BITS - 1]) {
                if (c.code == code) return c.value;
            }
        }
        if (code != kAllOnes16) {
            ++log.bad_codes;
            residual_warn(log, 16);
            return 0;
        }
        // A row marker: eight more bits, FE, then a 16-bit header that is skipped.
        uint32_t tail = 0;
        for (int i = 0; i < 8; ++i) {
            const int b = bits.bit();
            if (b < 0) return 0;
            tail = tail << 1 | static_cast<uint32_t>(b);
        }
        if (tail != kMarkerTail) {
            ++log.bad_markers;
            residual_warn(log, 8);
            return 0;
        }
        if (!skip(bits, 16)) return 0;
    }
}

bool PCD_sync_search(PcdBits& bits) {
    int32_t ones = 0;
    for (;;) {
        const int b = bits.bit();
        if (b < 0) return false;
        if (b == 1) {
            ++ones;
            continue;
        }
        const bool marker = ones >= kMarkerOnes;
        ones = 0;
        if (!marker) continue;
        // After the marker: a header starting with 0 is not the one wanted.
        const int first = bits.bit();
        if (first < 0) return false;
        if (first == 0) {
            if (!skip(bits, 16)) return false;
            continue;
        }
        bool zeros = true;
        for (int i = 0; i < 15 && zeros; ++i) {
            const int next = bits.bit();
            if (next < 0) return false;
            zeros = next == 0;
        }
        if (zeros) return true;
        if (!skip(bits, 15)) return false;
    }
}
