#pragma once
// Code pages of DGN text: ids, names and conversions. Conversions never fit a character to a
// look-alike: what a code page cannot hold becomes '?' and is reported, so a writer can fall back
// to UTF-16.

#include <cstddef>

#include "cadkit/ansi_string.h"
#include "cadkit/code_page_id.h"
#include "cadkit/wide_string.h"

namespace cadkit {

// The Windows code page an id stands for: 0, 45 and unknown ids give the configured one; 43 gives
// 1200 (UTF-16LE).
int windowsCodePage(OdCodePageId id) noexcept;

// The id of a Windows code page; 0 for pages without one.
OdCodePageId codePageIdForWindowsCodePage(int windowsCodePage) noexcept;

// "1252", "CP1252", "ANSI_1252", "windows-1252" in any case; 0 for other names.
OdCodePageId codePageIdByName(const OdString& name);

// Decodes up to n bytes, stopping at the first zero byte (a zero unit for UTF-16LE); bytes that
// are not valid in the code page become U+FFFD.
OdString multiByteToWide(const char* bytes, std::size_t n, OdCodePageId id);

// Encodes wide text; characters the code page lacks become '?' and set *lossy (cleared otherwise).
OdAnsiString wideToMultiByte(const OdString& text, OdCodePageId id, bool* lossy = nullptr);

}  // namespace cadkit
