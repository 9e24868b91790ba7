// What the Photo CD reader's files share: sector layout, page sizes and offsets, the pack
// attributes, the PhotoYCC conversion, and the Huffman residual decoding of the two largest
// resolutions.
#pragma once

#include <cstdint>
#include <vector>

#include "io/fltrm.h"
#include "io/format_ids.h"
#include "io/io_block.h"
#include "io/io_context.h"
#include "runtime/kr_memm.h"

class PXDIB;

constexpr int64_t PCD_SECTOR = 2048;
// The pack attributes: ten bytes, every fourth from offset 64.
constexpr int64_t PCD_ATTRIBUTES_AT = 64;
constexpr int32_t PCD_ATTRIBUTE_COUNT = 10;
// The image pack information block and its signature.
constexpr int64_t PCD_IPI_AT = 2048;
constexpr int64_t PCD_IPI_SIZE = 2392 - 2048;
constexpr char PCD_SIGNATURE[] = "PCD_IPI";
constexpr int32_t PCD_SIGNATURE_SIZE = 7;

// Data of the three stored resolutions.
constexpr int64_t PCD_BASE16_AT = 0x2000;
constexpr int64_t PCD_BASE4_AT = 0xB800;
constexpr int64_t PCD_BASE_AT = 0x30000;
constexpr int64_t PCD_BASE_WIDTH = 768;
constexpr int64_t PCD_BASE_HEIGHT = 512;
// The 4Base luminance residuals: their table, then their data.
constexpr int64_t PCD_4BASE_TABLE_SECTOR = 388;
constexpr int64_t PCD_4BASE_DATA_SECTOR = 389;
// Sectors after the 4Base stop offset: u and v, then the 16Base tables.
constexpr int64_t PCD_16BASE_OFFSETS_SECTOR = 10;
constexpr int64_t PCD_16BASE_TABLE_SECTOR = 12;
constexpr int32_t PCD_PAGES_MAX = 5;

// The compression codes header read reports: stored rows, or rebuilt from residuals.
constexpr int32_t PCD_COMPRESSION_STORED = 0;
constexpr int32_t PCD_COMPRESSION_RESIDUALS = 2;

// No controls: the block is one zero word.
struct PcdControlBlock {
    uint32_t reserved;
};
static_assert(sizeof(PcdControlBlock) == 4);

// The pack attributes as read (b0 to b9 of the ten attribute bytes).
struct PcdPack {
    uint8_t b[PCD_ATTRIBUTE_COUNT];
    int64_t length;  // the stream's length
    uint16_t base4_stop() const { return static_cast<uint16_t>(b[3] << 8 | b[4]); }
    uint16_t base16_stop() const { return static_cast<uint16_t>(b[5] << 8 | b[6]); }
    int32_t orientation_bits() const { return b[2] & 3; }
};

struct PcdPage {
    int64_t width, height, offset;
};
// Width, height and data offset of page 1 to 5; false for any other page.
bool PCD_page_geometry(int32_t page, PcdPage* out);
uint32_t PCD_page_count_of(const PcdPack& pack);

int32_t PCD_info(uint32_t format, int32_t query, void* params, uint64_t params_size, void* out, int32_t out_size);
int32_t PCD_detect(IO_context* io, const uint8_t* bytes, int32_t count);
int32_t PCD_page_count(IO_context* io, void* controls, uint32_t* pages, fltrm_file_state** state);
int32_t PCD_header_read(IO_context* io, PXDIB** info, int32_t* compression, void* controls, int32_t page,
                        fltrm_file_state* state);
int32_t PCD_read(IO_context* io, void* controls, int32_t page, int32_t tile, fltrm_file_state* state);

// ---- PhotoYCC to RGB --------------------------------------------------------------------------------

// One row: w luminance samples, w / 2 samples of each chrominance (pixels 2i and 2i + 1 share
// sample i), w pixels of red, green and blue out.
void PCD_row_convert(const uint8_t* luma, const uint8_t* c1, const uint8_t* c2, uint8_t* out, int64_t w);

// ---- residual decoding --------------------------------------------------------------------------------

// Codes of up to 12 bits are looked up directly: the residual of a code of L bits whose value is
// k lies at 2^L - 2 + k; 0x81 marks no code. Longer codes are searched in one list per length.
constexpr int32_t PCD_DIRECT_BITS = 12;
constexpr int32_t PCD_DIRECT_SIZE = 8192;
constexpr uint8_t PCD_NO_CODE = 0x81;
constexpr int32_t PCD_CODE_BITS_MAX = 16;
constexpr int32_t PCD_LIST_GROWTH = 64;
// A row marker: 23 one bits and a zero, then a 16-bit header.
constexpr uint16_t PCD_SYNC_HEADER_WANTED = 0x8000;
// Residual failures recorded per read; a hostile stream could otherwise make one per sample.
constexpr int32_t PCD_RESIDUAL_RECORDS_MAX = 16;

struct PcdCode {
    uint16_t code;
    int8_t value;
};

struct PcdTable {
    std::vector<uint8_t> direct;     // PCD_DIRECT_SIZE entries, empty when not read
    std::vector<PcdCode> longer[4];  // codes of 13 to 16 bits
    // The direct table by the next 12 bits of the stream: the shortest code they begin with, as
    // its length << 8 | its residual byte; 0 when they begin with none.
    std::vector<uint16_t> by_prefix;
    bool ready() const { return !direct.empty(); }
};

// A bit stream over one area of the file, most significant bit first.
class PcdBits {
public:
    PcdBits() = default;
    PcdBits(const PcdBits&) = delete;
    PcdBits& operator=(const PcdBits&) = delete;
    ~PcdBits();
    // Opens the stream at an absolute offset; the error count.
    int32_t open(IO_context* io, KR_memm_tag tag, int64_t offset);
    // The next bit, or -1 at the end of the stream.
    int bit() {
        if (held_ == 0 && !next_byte()) return -1;
        --held_;
        return static_cast<int>((bits_ >> held_) & 1);
    }
    // At least n bits (n up to 56) held when the stream has them; the bits held.
    int fill(int n) {
        while (held_ < n && next_byte()) {
        }
        return held_;
    }
    // The next n bits held, without taking them, and taking them.
    uint32_t peek(int n) const { return static_cast<uint32_t>(bits_ >> (held_ - n)) & ((1u << n) - 1); }
    void take(int n) { held_ -= n; }
    bool ended() const { return ended_; }

private:
    bool next_byte();
    IOb_buffer b_{};
    bool open_ = false;
    bool ended_ = false;
    uint64_t bits_ = 0;
    int held_ = 0;
};

// The failures of one read's residual decoding, recorded as warnings up to a limit.
struct PcdResidualLog {
    int64_t bad_codes = 0;
    int64_t bad_markers = 0;
    int32_t recorded = 0;
    bool end_reported = false;
};

// Reads one table block at the offset into t; the offset after the block in *next. The error count.
int32_t PCD_table_read(IO_context* io, const PcdPack& pack, int64_t offset, PcdTable* t, int64_t* next);
// The next residual of the stream with table t; 0 after a failure (recorded in the log).
int PCD_residual(PcdBits& bits, const PcdTable& t, PcdResidualLog& log);
// Searches the stream for a marker whose header is 0x8000; true when the stream stands after it.
bool PCD_sync_search(PcdBits& bits);

// Pages 4 and 5 rebuilt from the Base image and the residuals; the stream at the Base image.
int32_t PCD_4base_decode(IO_context* io, KR_memm_tag tag, const PcdPack& pack, const PXDIB* info);
int32_t PCD_16base_decode(IO_context* io, KR_memm_tag tag, const PcdPack& pack, const PXDIB* info);
