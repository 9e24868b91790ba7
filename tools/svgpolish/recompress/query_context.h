#pragma once
// The state every identification test reads and writes: the block, the stream reader over the
// queued bytes, and the found items. A test that runs out of data, or finds data that is not its
// format, ends by throwing `test_stopped` with the block's status set.

#include <cstddef>
#include <cstdint>

#include "format_query.h"

namespace svgpolish::recompress {

struct test_stopped {};

namespace status {
constexpr int32_t mismatch = -1008, unidentified = -1009, unsupported = -1016, short_data = -1515, no_page = -1703,
                  null_queue = -7010, held_queue = -1547, bad_tiff_order = -1035, low_tiff_offset = -7130;
}

class query_context {
public:
    explicit query_context(KxmRequestBlock& block);

    KxmRequestBlock& block;
    KxmImageHeader& header() { return block.image_header; }
    uint32_t requested = 0x20;
    uint32_t found = 0;
    bool wants(uint32_t bit) const { return (requested & bit) != 0; }

    [[noreturn]] void stop(int32_t code);

    // Reads from the current position; running past the queued data stops with -1515.
    uint8_t u8();
    uint16_t be16();
    uint16_t le16();
    uint32_t be32();
    uint32_t le32();
    void read(void* into, std::size_t n);
    void skip(uint64_t n);
    void back(std::size_t n);
    // Positions count from the origin: the start of the data, or of an image inside a container.
    std::size_t tell() const { return position_ - origin; }
    void seek(uint64_t offset);
    std::size_t length() const { return length_ - origin; }
    std::size_t left() const { return length_ - position_; }
    std::size_t origin = 0;
    bool whole_file_queued() const;
    // The byte at an offset from the start of the data without moving; -1 past the end.
    int peek(std::size_t offset) const;

    // Colour-table entry i (at most 272) as blue, green, red, 0.
    void colour(std::size_t i, uint8_t blue, uint8_t green, uint8_t red);
    // A comment of n bytes at the current position, cut to the caller's buffer (terminated).
    void comment(std::size_t n);
    // Row bytes of the tests' convention: ((bits × width + 31) ÷ 8) rounded down to 4.
    static uint64_t row_bytes(uint64_t bits, uint64_t width) { return ((bits * width + 31) / 8) & ~uint64_t{3}; }
    void image_size_from_rows();
    uint32_t wanted_page() const;

private:
    uint8_t at(std::size_t offset) const;
    const uint8_t* front_ = nullptr;
    const uint8_t* start_ = nullptr;
    std::size_t first_part_ = 0;
    std::size_t length_ = 0;
    std::size_t position_ = 0;
};

inline uint32_t magnitude(int32_t v) { return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v); }
inline int32_t negated(uint32_t v) { return static_cast<int32_t>(0u - v); }

// A grey colour table of up to 272 entries, entry i = i × 255 ÷ (colours − 1).
void grey_ramp(query_context& c, uint32_t colours, bool reversed);

// Tests of structured formats.
int test_container(query_context& c);
int test_jpeg_at_start(query_context& c);
int jpeg_marker_parser(query_context& c);
int test_jpeg_anywhere(query_context& c);
int test_jpeg2000(query_context& c);
int test_gif(query_context& c);
int test_tiff(query_context& c);
int test_jbig2(query_context& c);
int test_modca(query_context& c);
int test_hd_photo(query_context& c);
int test_cals(query_context& c);
int test_photo_cd(query_context& c);

// The chain of tests from the current data start (the container test runs it on its image).
int run_chain(query_context& c);

}  // namespace svgpolish::recompress
