// Which loader reads a camera's sensor data, chosen by camera code and loader code, and how many
// raster bytes its layout can make of one stream byte (what the allocation budget allows).
#include "dcraw_decode.h"

namespace {

bool in(int32_t code, int32_t lo, int32_t hi) { return code >= lo && code <= hi; }

int64_t unpacked(const dc_load& l) {
    int32_t shift = 0;
    DCRAW_loader_of(l.s, &shift);
    // A depth the 16-bit words cannot hold (a stored 0 or above 16 bits) keeps the words as stored.
    if (shift < 0 || shift > 15) shift = 0;
    return DCRAW_unpacked_16_load_raw(l, shift);
}

}  // namespace

dc_loader_fn DCRAW_loader_of(const DCRaw_state* s, int32_t* shift) {
    const int32_t c = s->camera_code, bits = s->bits_per_sample;
    *shift = 0;
    if (in(c, 1, 3) || c == 8 || c == 201 || c == 251 || c == 253 || c == 254 || c == 256 || c == 258 || c == 259 ||
        c == 501) {
        *shift = 16 - bits;
        return unpacked;
    }
    if (in(c, 4, 6) || c == 10 || c == 11 || in(c, 16, 20)) return olympus_cseries_load_raw;
    if (c == 7 || c == 252 || c == 255) return olympus_packed_12_load_raw;
    if (in(c, 12, 15) && c != 13) return olympus_compressed_load_raw;
    if (c == 13 || c == 21) {
        if (int64_t{s->data_length} * 5 == s->raw_width * s->raw_height * 8) return olympus_packed_12_load_raw;
        *shift = 16 - bits;
        return unpacked;
    }
    if (in(c, 51, 72) || c == 177 || c == 178 || c == 301 || c == 302 || c == 310 || c == 311) {
        if (s->loader_code == 5) return nikon_huffman_load_raw;
        if (bits == 12) return nikon_load_raw;
        *shift = 14 - bits;
        return unpacked;
    }
    if (c == 111) return canon_600_load_raw;
    if (in(c, 112, 114) || c == 145) return canon_a5_load_raw;
    if (in(c, 151, 176)) {
        if (s->loader_code == 6) return kodak_easy_load_raw;
        if (s->loader_code == 8) return kodak_compressed_load_raw;
        if (s->loader_code == 9) return kodak_ycc_load_raw;
        return nullptr;
    }
    if (c == 257) return panasonic_block_load_raw;
    if (in(c, 351, 360) || c == 362 || in(c, 364, 370)) return fuji_diagonal_load_raw;
    if (c == 361 || c == 363 || c == 611) return unpacked;
    if (c == 455) return pentax_huffman_load_raw;
    if (c == 500 || c == 502) return sony_load_raw;
    if (c == 503) return sony_arw_raw;
    if (c == 504) return sony_arw_blocks_raw;
    return nullptr;
}

int64_t DCRAW_load_raw_dispatch(const dc_load& l) {
    int32_t shift = 0;
    const dc_loader_fn loader = DCRAW_loader_of(l.s, &shift);
    return loader ? loader(l) : 0;
}

int64_t DCRAW_loader_expansion(const DCRaw_state* s) {
    int32_t shift = 0;
    const dc_loader_fn loader = DCRAW_loader_of(s, &shift);
    const int64_t samples = s->samples_per_pixel == 3 ? 3 : 1;
    // Fixed layouts: 16-bit words, or 10- and 12-bit fields (two raster bytes for at most 1.5
    // stream bytes). Coded layouts: the shortest code of a sample (one bit of a Huffman code, a
    // Sony column code of three bits, an Olympus code of four, Kodak runs whose length nibbles
    // alone take a byte per two samples).
    if (loader == nikon_huffman_load_raw || loader == pentax_huffman_load_raw) return 16;
    if (loader == sony_arw_raw) return 6;
    if (loader == olympus_compressed_load_raw || loader == kodak_compressed_load_raw) return 4;
    if (loader == kodak_ycc_load_raw) return 8 * samples;
    if (loader == kodak_easy_load_raw) return 2;
    return 2 * samples;
}
