// The clipboard stand-in: one process-wide store of formats with the Windows clipboard's calls in
// namespace win. One window opens it at a time; EmptyClipboard makes the opener its owner; data
// handed over with SetClipboardData belongs to the clipboard. CF_DIB and CF_BITMAP are made from
// each other on request as Windows does. Data blocks are movable global blocks with lock counts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/user/user.h"

namespace win {

struct HGLOBAL__;
using HGLOBAL = HGLOBAL__*;
using HANDLE = void*;
using SIZE_T = std::size_t;

inline constexpr UINT CF_TEXT = 1, CF_BITMAP = 2, CF_METAFILEPICT = 3, CF_DIB = 8, CF_PALETTE = 9, CF_ENHMETAFILE = 14;
inline constexpr UINT GMEM_MOVEABLE = 0x0002, GMEM_ZEROINIT = 0x0040, GHND = 0x0042;
// Last errors the calls leave.
inline constexpr DWORD ERROR_CLIPBOARD_NOT_OPEN = 1418;  // and user.h's 5 (held elsewhere), 87

// Global blocks: null when the size cannot be had; a lock returns the bytes and counts; GlobalFree
// returns null on success and the handle when it is not a live block.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
void* GlobalLock(HGLOBAL block);
BOOL GlobalUnlock(HGLOBAL block);
SIZE_T GlobalSize(HGLOBAL block);
HGLOBAL GlobalFree(HGLOBAL block);

// Fails (error 5) while another window, or another owner held by the test switch, has it open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Drops every format; the opener becomes the owner. Fails unless this thread's opener holds it.
BOOL EmptyClipboard();
// The clipboard takes the handle (a global block, or a bitmap, palette or metafile handle for
// those formats); null on failure (not open, or a null handle), the handle is then still the
// caller's.
HANDLE SetClipboardData(UINT format, HANDLE data);
// The clipboard's handle for the format (it stays the clipboard's), or null; only while open.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
int CountClipboardFormats();
// Identifiers from 0xC000 up, one per name (case-insensitive); 0 for an empty or null name.
UINT RegisterClipboardFormatA(const char* name);
HWND GetClipboardOwner();

namespace testing {

// While on, another program is taken to hold the clipboard open: every OpenClipboard fails.
void hold_by_other_owner(bool held);
// Empties the store and closes it, whoever had it open (between tests).
void reset();
// Live global blocks (to find leaks).
std::size_t live_global_blocks();

}  // namespace testing

}  // namespace win
