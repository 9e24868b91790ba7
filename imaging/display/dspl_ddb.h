// Device-dependent bitmaps and logical palettes: an image drawn through its display group into a
// new bitmap with the palette the display would use, bitmaps drawn back to a device and imported
// as new images, palettes made from the display layer's entries and realised in a window.
#pragma once

#include <cstdint>

#include "dspl_types.h"
#include "platform/user/user.h"

// Largest pixel area of a bitmap made or imported here; bigger ones are refused with -1000.
constexpr int64_t kDsplMaxBitmapBytes = 0x7FFFFFFF;

// The draw's result, -1000 (no memory, or a bitmap past the maximum) or -1013.
int64_t OS_ddb_create_ex(HIORRA image, int32_t group, void* annotation, win::HDC dc, int64_t width, int64_t height,
                         win::HBITMAP* bitmap, win::HPALETTE* palette);
int64_t OS_ddb_create(HIORRA image, int32_t group, win::HDC dc, int64_t width, int64_t height, win::HBITMAP* bitmap,
                      win::HPALETTE* palette);
bool OS_ddb_draw(void* ignored, win::HDC dc, win::HBITMAP bitmap, win::HPALETTE palette, int64_t x, int64_t y);
// The import's result; 0 without an image when the bitmap cannot be queried. A bitmap past the
// maximum records -1000, rows the device could not read record -4910; no image is made then.
int32_t OS_ddb_import(win::HDC dc, win::HBITMAP bitmap, win::HPALETTE palette, HIORRA* image);
int32_t OS_bitmap_dimensions_get(win::HBITMAP bitmap, int64_t* width, int64_t* height, int64_t* bits);
// Entries blue, green, red, reserved; the caller owns the palette.
win::HPALETTE OS_palette_create(const uint8_t* entries, int32_t count);
void OS_object_delete(win::HGDIOBJ object);
int64_t OS_dspl_palette_realize(HIORRA image, int32_t group, win::HWND window, win::HDC dc, int32_t mode,
                                int32_t* changed);

// Entries; each answers the calling thread's error count.
int32_t iPX_dspl_DDB_create(HIORRA image, int32_t group, win::HDC dc, int64_t width, int64_t height,
                            int32_t delete_image, win::HBITMAP* bitmap, win::HPALETTE* palette);
int32_t iPX_dspl_artx_DDB_create(HIORRA image, int32_t group, void* annotation, win::HDC dc, int64_t width,
                                 int64_t height, int32_t delete_image, win::HBITMAP* bitmap, win::HPALETTE* palette);
int32_t iPX_dspl_DDB_import(win::HDC dc, win::HBITMAP bitmap, win::HPALETTE palette, HIORRA* image);
int32_t iPX_dspl_DDB_draw(void* spare, win::HDC dc, win::HBITMAP bitmap, win::HPALETTE palette, int64_t x, int64_t y);
int32_t iPX_dspl_palette_create(HIORRA image, int32_t group, win::HWND window, win::HDC dc, win::HPALETTE* palette);
int32_t iPX_dspl_palette_handle(HIORRA image, int32_t group, win::HWND window, win::HDC dc, int32_t mode,
                                int32_t* changed);
