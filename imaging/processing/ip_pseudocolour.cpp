// Pseudocolour, hue and channel entries. The pseudocolour entries record their refusals directly
// and return the thread's error count; the channel entries answer with the channel operations'
// and the conversion's results.
#include "ip_pseudocolour.h"

#include <algorithm>
#include <array>

#include "colour/channel_ops.h"
#include "colour/colorspace_engine.h"
#include "ip_frame.h"
#include "model/px_colorspace.h"
#include "model/px_dib.h"
#include "model/px_page.h"
#include "model/px_palette.h"
#include "runtime/kr_err.h"

namespace {

// Returns the error count after recording, so an entry can refuse with a single return statement.
int32_t record(int32_t code, int32_t line, const char* text) {
    KR_err_record_set(PX_IP_MODULE_ENTRY, line, code, 0, 0, 0, text);
    return KR_error_check();
}

// Turns a valid 8-bit grey image into an Indexed one whose palette is the grey ramp of its former
// levels; the palette, or null with the refusal recorded.
PXPalette* indexed_grey(HIORRA image, int32_t handle_line, int32_t grey_line) {
    if (!iPX_image_is_valid(image)) {
        record(-3060, handle_line, "Invalid image handle specified.");
        return nullptr;
    }
    const PXDIB* dib = page_dib(image);
    // Tested before the conversion, so an image refused here keeps its colour space and pixels.
    if (!dib || dib->ChannelCount() < 1 || dib->DepthsGet()[0] != 8 || dib->ColorSpaceGet().id() != PX_CS_GY) {
        record(-401, grey_line, "Image must be grayscaled with 8 bits per pixel.");
        return nullptr;
    }
    const int32_t target = PX_CS_INDEXED | (dib->ChannelCount() > 1 ? 0x400 : 0);
    PXConversionOptions options{};
    options.raw = 1;
    // A failed conversion adds no record of its own here; the callers answer null with the current
    // error count.
    if (iPX_image_colorspace_convert(image, target, &options) != 0) return nullptr;
    // Fetched again, so that nothing below relies on the DIB pointer taken before the conversion.
    PXDIB* indexed = page_dib(image);
    PXPalette* palette = indexed ? indexed->PaletteGet() : nullptr;
    // Guarantees 256 entries, which lets both callers write indices 0 to 255 without checks of
    // their own.
    if (!palette || palette->Count() < 256) {
        record(-401, grey_line, "Image must be grayscaled with 8 bits per pixel.");
        return nullptr;
    }
    return palette;
}

// Leaves the fourth byte of the entry as it was.
void paint(PXRGBQuad& entry, const uint8_t* colour) {
    entry.blue = colour[0];
    entry.green = colour[1];
    entry.red = colour[2];
}

std::array<PXChannelRef, 4> first_channels(HIORRA first, HIORRA second, HIORRA third, HIORRA fourth) {
    return {{{first, 0}, {second, 0}, {third, 0}, {fourth, 0}}};
}

// The clamp matches the four references and four outputs the entries work with, so a larger colour
// count cannot run past those arrays.
int64_t colour_channels(int32_t value) { return std::clamp<int64_t>(iPX_util_colorspace_color_count_get(value), 0, 4); }

}  // namespace

int32_t iPX_IP_pseudocolor_limits(HIORRA image, const uint8_t* low, const uint8_t* high, uint8_t count,
                                  uint8_t threshold) {
    if (!iPX_image_is_valid(image)) return record(-3060, 2784, "Invalid image handle specified.");
    // Tested before indexed_grey, which changes the image: a null colour must be refused while the
    // image is still grey.
    if (!low || !high) return record(-3380, 2791, "NULL pointer not acceptable as parameter.");
    PXPalette* palette = indexed_grey(image, 2784, 2804);
    if (!palette) return KR_error_check();
    PXRGBQuad* entries = palette->Data();
    // The low range includes its last entry and stops short of the threshold: count 50 with
    // threshold 128 paints 0 to 50 and leaves 51 to 127 grey, while count 200 stops at 127. With
    // threshold 0 the second loop repaints every entry high.
    const int last_low = threshold == 0 ? 255 : std::min<int>(count, threshold - 1);
    for (int i = 0; i <= last_low; ++i) paint(entries[i], low);
    for (int i = threshold; i < 256; ++i) paint(entries[i], high);
    return KR_error_check();
}

int32_t iPX_IP_pseudocolor_small_grads(HIORRA image, int32_t bands) {
    PXPalette* palette = indexed_grey(image, 2853, 2866);
    if (!palette) return KR_error_check();
    PXRGBQuad* entries = palette->Data();
    // Products taken modulo 256 in unsigned arithmetic: a negative count wraps like the byte.
    const auto c = static_cast<uint32_t>(bands);
    for (int i = 255; i >= 0; --i) {
        entries[i].red = static_cast<uint8_t>(i);
        entries[i].green = static_cast<uint8_t>((c * static_cast<uint32_t>(i)) & 0xFF);
    }
    if (bands > 0) {
        // More than 256 bands give a width of 0 and no blue is written. The test on bands above
        // also keeps this division from a zero divisor.
        const int32_t w = 256 / bands;
        // Bands are laid against the top end, and blue restarts at 0 in each. Three bands are 85
        // wide and begin at 256 - 255 = 1, so the remainder, entry 0, keeps its grey blue.
        for (int32_t d = bands; d >= 1 && w > 0; --d)
            for (int32_t k = 0; k < w; ++k)
                entries[256 - w * d + k].blue = static_cast<uint8_t>((c * static_cast<uint32_t>(k)) & 0xFF);
    }
    return KR_error_check();
}

int32_t iPX_IP_RGB_to_hue(const uint8_t* colour, double* hue) {
    // Null pointers are not reported: the status is 0 and the hue is left unwritten.
    if (!colour || !hue) return 0;
    const double blue = colour[0], green = colour[1], red = colour[2];
    const double top = std::max({red, green, blue}), bottom = std::min({red, green, blue});
    const double d = top - bottom;
    // A grey has no spread, and dividing by d below would be a division by zero.
    if (d == 0) {
        *hue = 0;
        return 0;
    }
    double h = 0;
    // Exact comparison works because top is one of the three values. Red wins ties, so magenta
    // takes this branch with (0 - 255) / 255 = -1, which ends as 300 degrees.
    if (red == top)
        h = (green - blue) / d;
    else if (green == top)
        h = (blue - red) / d + 2;
    else
        h = (red - green) / d + 4;
    h *= 60;
    *hue = h < 0 ? h + 360 : h;
    return 0;
}

int32_t iPX_IP_color_combine(HIORRA* result, HIORRA first, HIORRA second, HIORRA third, HIORRA fourth,
                             int32_t colorspace) {
    // Translated first, because both the channel count and the combination expect the translated
    // value.
    const int32_t value = iPX_util_colorspace_value_to_ids(colorspace);
    const auto refs = first_channels(first, second, third, fourth);
    return iPX_image_channels_combine(refs.data(), colour_channels(value), value, result);
}

int32_t iPX_IP_color_combine_ex(HIORRA* result, HIORRA first, HIORRA second, HIORRA third, HIORRA fourth,
                                int32_t colorspace, int32_t converted) {
    const int32_t status = iPX_IP_color_combine(result, first, second, third, fourth, colorspace);
    if (status != 0 || !result) return status;
    // If this conversion fails, the combined image stays in *result and remains the caller's to
    // delete.
    return iPX_image_colorspace_convert(*result, iPX_util_colorspace_value_to_ids(converted), nullptr);
}

int32_t iPX_IP_color_convert(HIORRA image, int32_t colorspace) {
    return iPX_image_colorspace_convert(image, iPX_util_colorspace_value_to_ids(colorspace), nullptr);
}

int32_t iPX_IP_color_separate(HIORRA image, HIORRA* first, HIORRA* second, HIORRA* third, HIORRA* fourth,
                              int32_t colorspace) {
    HIORRA copy = nullptr;
    // The conversion below works in place, so it is done on a duplicate and the caller's image
    // keeps its colour space.
    if (iPX_image_duplicate(image, &copy) != 0 || !copy) return KR_error_check();
    const int32_t value = iPX_util_colorspace_value_to_ids(colorspace);
    if (iPX_image_colorspace_convert(copy, value, nullptr) != 0) {
        iPX_image_delete(copy);
        return KR_error_check();
    }
    std::array<PXChannelRef, 4> refs{};
    const int64_t count = colour_channels(value);
    iPX_image_channels_separate(copy, refs.data(), count);
    HIORRA* outs[4] = {first, second, third, fourth};
    for (int i = 0; i < 4; ++i) {
        // Outputs past the channel count receive null. A channel whose output pointer is null has
        // no owner and is deleted here, while the others pass to the caller.
        HIORRA channel = i < count ? refs[static_cast<std::size_t>(i)].image : nullptr;
        if (outs[i])
            *outs[i] = channel;
        else if (channel)
            iPX_image_delete(channel);
    }
    iPX_image_delete(copy);
    return KR_error_check();
}
