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

// Row 11 begins with 64, not 164: 64 occurs twice and 164 not at all. The stages have always
// dithered with this matrix, so it is kept as it is.
const uint16_t kDsplDitherMatrix[16][16] = {
    {2, 236, 60, 220, 16, 232, 56, 216, 3, 233, 57, 217, 13, 229, 53, 213},
    {130, 66, 188, 124, 144, 80, 184, 120, 131, 67, 185, 121, 141, 77, 181, 117},
    {34, 194, 18, 252, 48, 208, 32, 248, 35, 195, 19, 249, 45, 205, 29, 245},
    {162, 98, 146, 82, 176, 112, 160, 96, 163, 99, 147, 83, 173, 109, 157, 93},
    {10, 226, 50, 210, 6, 240, 64, 224, 11, 227, 51, 211, 7, 237, 61, 221},
    {138, 74, 178, 114, 134, 70, 192, 128, 139, 75, 179, 115, 135, 71, 189, 125},
    {42, 202, 26, 242, 38, 198, 22, 256, 43, 203, 27, 243, 39, 199, 23, 253},
    {170, 106, 154, 90, 166, 102, 150, 86, 171, 107, 155, 91, 167, 103, 151, 87},
    {4, 234, 58, 218, 14, 230, 54, 214, 1, 235, 59, 219, 15, 231, 55, 215},
    {132, 68, 186, 122, 142, 78, 182, 118, 129, 65, 187, 123, 143, 79, 183, 119},
    {36, 196, 20, 250, 46, 206, 30, 246, 33, 193, 17, 251, 47, 207, 31, 247},
    {64, 100, 148, 84, 174, 110, 158, 94, 161, 97, 145, 81, 175, 111, 159, 95},
    {12, 228, 52, 212, 8, 238, 62, 222, 9, 225, 49, 209, 5, 239, 63, 223},
    {140, 76, 180, 116, 136, 72, 190, 126, 137, 73, 177, 113, 133, 69, 191, 127},
    {44, 204, 28, 244, 40, 200, 24, 254, 41, 201, 25, 241, 37, 197, 21, 255},
    {172, 108, 156, 92, 168, 104, 152, 88, 169, 105, 153, 89, 165, 101, 149, 85},
};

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
