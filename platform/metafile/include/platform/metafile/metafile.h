// The metafile calls of the system's drawing code as `win::` names: standard (16-bit) and
// enhanced metafiles made from their bytes and played into a device context of platform/gdi by
// our own record players. Metafiles come from outside: only drawing records are interpreted,
// escapes and anything that could reach a file, a device or code are skipped, and a record whose
// size or counts leave the data ends the play with ERROR_INVALID_DATA.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/common/win_last_error.h"
#include "platform/gdi/gdi.h"

namespace win {

struct HENHMETAFILE__;
struct HMETAFILE__;
using HENHMETAFILE = HENHMETAFILE__*;
using HMETAFILE = HMETAFILE__*;

struct METAFILEPICT {
    LONG mm, xExt, yExt;
    HMETAFILE hMF;
};

constexpr DWORD ERROR_INVALID_DATA = 13;
constexpr DWORD ERROR_INVALID_HANDLE = 6;

// An enhanced metafile over a copy of its bytes; null (ERROR_INVALID_DATA) unless they start with
// an enhanced header.
HENHMETAFILE SetEnhMetaFileBits(UINT size, const BYTE* data);
// A standard metafile kept behind an enhanced handle: playing it with PlayEnhMetaFile fails with
// ERROR_INVALID_DATA, so the caller plays it as a standard metafile. pict may ask for
// MM_ANISOTROPIC with zero extents; ref is the reference context (unused).
HENHMETAFILE SetWinMetaFileBits(UINT size, const BYTE* data, HDC ref, const METAFILEPICT* pict);
// A standard metafile over a copy of its bytes (a standard header first).
HMETAFILE SetMetaFileBitsEx(UINT size, const BYTE* data);
// The bytes of an enhanced metafile: their count when out is null, else the bytes copied (at most
// size); 0 for a bad handle.
UINT GetEnhMetaFileBits(HENHMETAFILE metafile, UINT size, BYTE* out);
// Plays an enhanced metafile so that its frame fills rect (inclusive, logical coordinates of dc).
BOOL PlayEnhMetaFile(HDC dc, HENHMETAFILE metafile, const RECT* rect);
// Plays a standard metafile in dc's current mapping.
BOOL PlayMetaFile(HDC dc, HMETAFILE metafile);
BOOL DeleteEnhMetaFile(HENHMETAFILE metafile);
BOOL DeleteMetaFile(HMETAFILE metafile);

}  // namespace win

namespace platform::metafile {

// The records the calling thread's last PlayMetaFile or PlayEnhMetaFile met and did not draw
// (framed regions, bitmaps of codings not decoded, text whose spacing array leaves its record, an
// enhanced metafile's region fills and other skipped drawing records), each function number or
// record type once in the order first met, so that the caller can say the picture is not whole.
const std::vector<uint32_t>& undrawn_records();

// Decodes the JPEG (compression 4) or PNG (5) stream of a DIB record, size bytes, into a top-down
// picture of width x height pixels, 3 bytes each (blue, green, red), rows of 4 x ceil(3 width / 4)
// bytes; false when it cannot. The plays draw such DIBs through the decoder set (none: they are
// listed as not drawn); the caller that sets one keeps it for the process.
using compressed_dib_decoder = bool (*)(uint32_t compression, const uint8_t* data, uint64_t size, int32_t* width,
                                        int32_t* height, std::vector<uint8_t>* bgr);
void compressed_dib_decoder_set(compressed_dib_decoder decoder);

}  // namespace platform::metafile
