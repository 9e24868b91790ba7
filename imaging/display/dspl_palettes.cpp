// The fixed palettes, the dither matrix and the quantisation tables, all constant data.
#include "dspl_palettes.h"

#include <array>
#include <cstddef>

using std::size_t;

namespace {

template <size_t N>
using palette = std::array<uint8_t, N * 4>;

constexpr palette<16> default16() {
    constexpr uint8_t bgr[16][3] = {
        {0, 0, 0}, {128, 0, 0}, {0, 128, 0}, {128, 128, 0}, {0, 0, 128}, {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
        {0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {255, 255, 0}, {0, 0, 255}, {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
    palette<16> p{};
    for (size_t i = 0; i < 16; ++i)
        for (size_t c = 0; c < 3; ++c) p[i * 4 + c] = bgr[i][c];
    return p;
}

// The default 256-colour palette rounds its eight levels (255 k / 7 to the nearest); the dither
// palette floors them. The two are kept apart on purpose.
constexpr palette<256> default256() {
    constexpr uint8_t L[8] = {0, 36, 73, 109, 146, 182, 219, 255};
    constexpr uint8_t B[4] = {0, 85, 170, 255};
    palette<256> p{};
    for (size_t i = 0; i < 256; ++i) {
        p[i * 4 + 0] = B[i % 4];
        p[i * 4 + 1] = L[(i / 4) % 8];
        p[i * 4 + 2] = L[i / 32];
    }
    return p;
}

constexpr palette<256> dither332() {
    palette<256> p{};
    for (size_t i = 0; i < 256; ++i) {
        p[i * 4 + 0] = static_cast<uint8_t>((i % 4) * 85);
        p[i * 4 + 1] = static_cast<uint8_t>(((i / 4) % 8) * 255 / 7);
        p[i * 4 + 2] = static_cast<uint8_t>((i / 32) * 255 / 7);
    }
    return p;
}

constexpr palette<16> dither16() {
    palette<16> p{};
    for (size_t i = 0; i < 16; ++i) {
        p[i * 4 + 0] = static_cast<uint8_t>((i % 2) * 255);
        p[i * 4 + 1] = static_cast<uint8_t>(((i / 2) % 4) * 85);
        p[i * 4 + 2] = static_cast<uint8_t>((i / 8) * 255);
    }
    return p;
}

constexpr palette<216> cube216() {
    palette<216> p{};
    for (size_t i = 0; i < 216; ++i) {
        p[i * 4 + 0] = static_cast<uint8_t>((i % 6) * 51);
        p[i * 4 + 1] = static_cast<uint8_t>(((i / 6) % 6) * 51);
        p[i * 4 + 2] = static_cast<uint8_t>((i / 36) * 51);
    }
    return p;
}

constexpr palette<2> kBilevel = {0, 0, 0, 0, 255, 255, 255, 0};
constexpr palette<16> kDefault16 = default16();
constexpr palette<256> kDefault256 = default256();
constexpr palette<256> kDither332 = dither332();
constexpr palette<16> kDither16 = dither16();
constexpr palette<216> kCube216 = cube216();

// Level k covers start[k] .. start[k + 1] - 1; up to end[k] the fraction is 0 (a dead zone around
// the level's own colour), above it it ramps by 256 / w.
template <size_t N>
constexpr PXDsplQuantTable quant(const int (&start)[N], const int (&end)[N], int w) {
    PXDsplQuantTable t{};
    for (int v = 0; v < 256; ++v) {
        size_t k = 0;
        while (k + 1 < N && v >= start[k + 1]) ++k;
        t.base[v] = static_cast<int16_t>(k);
        t.fraction[v] = static_cast<int16_t>(v <= end[k] ? 0 : (v - end[k]) * 256 / w);
    }
    return t;
}

constexpr int kStart2[] = {0, 240}, kEnd2[] = {15, 255};
constexpr int kStart4[] = {0, 80, 165, 250}, kEnd4[] = {5, 90, 175, 255};
constexpr int kStart6[] = {0, 48, 99, 150, 201, 252}, kEnd6[] = {3, 54, 105, 156, 207, 255};
constexpr int kStart8[] = {0, 35, 71, 108, 144, 181, 217, 253}, kEnd8[] = {2, 38, 74, 111, 147, 184, 220, 255};

constexpr PXDsplQuantTable kQuant2 = quant(kStart2, kEnd2, 224);
constexpr PXDsplQuantTable kQuant4 = quant(kStart4, kEnd4, 74);
constexpr PXDsplQuantTable kQuant6 = quant(kStart6, kEnd6, 44);
constexpr PXDsplQuantTable kQuant8 = quant(kStart8, kEnd8, 33);

}  // namespace

const uint8_t* ORb_dspl_default_palette_get(int32_t bits) { return bits == 4 ? kDefault16.data() : kDefault256.data(); }

const uint8_t* ORb_dspl_fixed_palette_get(int32_t entries) {
    switch (entries) {
        case 2: return kBilevel.data();
        case 16: return kDither16.data();
        case 256: return kDither332.data();
        case 216: return kCube216.data();
        default: return nullptr;
    }
}

const PXDsplQuantTable* ORb_dspl_quant_table_get(int32_t levels) {
    switch (levels) {
        case 2: return &kQuant2;
        case 4: return &kQuant4;
        case 6: return &kQuant6;
        case 8: return &kQuant8;
        default: return nullptr;
    }
}

int32_t dspl_dither_index16(uint8_t b, uint8_t g, uint8_t r, uint16_t d) {
    return dspl_dither_level(kQuant2, b, d) + 2 * dspl_dither_level(kQuant4, g, d) +
           8 * dspl_dither_level(kQuant2, r, d);
}

int32_t dspl_dither_index332(uint8_t b, uint8_t g, uint8_t r, uint16_t d) {
    return dspl_dither_level(kQuant4, b, d) + 4 * dspl_dither_level(kQuant8, g, d) +
           32 * dspl_dither_level(kQuant8, r, d);
}

int32_t dspl_dither_index216(uint8_t b, uint8_t g, uint8_t r, uint16_t d) {
    return dspl_dither_level(kQuant6, b, d) + 6 * dspl_dither_level(kQuant6, g, d) +
           36 * dspl_dither_level(kQuant6, r, d);
}
