/*
 * Compares the start of the data with fixed signatures in turn and answers the type of the first
 * that fits.
 */
#include "svgpolish/common/media_type.h"

#include <cstring>

namespace svgpolish {
namespace {
bool startsWith(std::span<const uint8_t> b, const char* sig, std::size_t n, std::size_t at = 0) {
    return b.size() >= at + n && std::memcmp(b.data() + at, sig, n) == 0;
}
}  // namespace

std::string_view sniffImageMediaType(std::span<const uint8_t> b) {
    if (startsWith(b, "\x89PNG\r\n\x1a\n", 8)) return "image/png";
    if (startsWith(b, "\xFF\xD8\xFF", 3)) return "image/jpeg";
    if (startsWith(b, "GIF87a", 6) || startsWith(b, "GIF89a", 6)) return "image/gif";
    if (startsWith(b, "BM", 2) && b.size() >= 14) return "image/bmp";
    // Bytes 4 to 7 of a RIFF file hold its length, so the form name is looked for at offset 8.
    if (startsWith(b, "RIFF", 4) && startsWith(b, "WEBP", 4, 8)) return "image/webp";
    if (startsWith(b, "II*\0", 4) || startsWith(b, "MM\0*", 4)) return "image/tiff";
    return {};
}

}  // namespace svgpolish
