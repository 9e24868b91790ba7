// Drawing the watermarks onto one page: the colour mode the page needs so that each watermark is
// shown faithfully (a black-and-white page stays 1-bit only while every watermark is opaque black
// or white), pictures brought to that mode and sized for the page, then text laid out by pango
// and pictures painted through cairo on a 32-bit surface made from the page.

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "image_pipeline.h"
#include "output_normalisation.h"
#include "watermark.h"

namespace pixelpress {

namespace {

// A watermark fainter than this leaves no trace in 8-bit samples.
constexpr double least_visible_opacity = 1.0 / 512;
// The most pixels a resized picture may have when it is larger than the page (a "fill" of a very
// long picture): it is drawn clipped to the page, and beyond that size it would only take memory.
constexpr double max_picture_pixels = 134217728.0;  // 2^27
// The largest text height in pixels that is drawn.
constexpr double max_text_pixels = 32768;

std::int32_t colorspace_of(HIORRA image, std::int32_t& colorspace) {
    return PX_image_colorspace_get(image, &colorspace);
}

std::vector<std::int64_t> channel_depths(HIORRA image, std::int64_t channels) {
    if (channels <= 0 || channels > 64) throw imaging_error();
    std::vector<std::int64_t> depths(static_cast<std::size_t>(channels));
    if (PX_image_channel_depths_get(image, channels, depths.data()) != 0) throw imaging_error();
    return depths;
}

// Saves and restores the context's state around one text, whatever leaves the block.
class saved_context {
public:
    explicit saved_context(cairo_t* cr) : cr_(cr) { cairo_save(cr_); }
    ~saved_context() { cairo_restore(cr_); }
    saved_context(const saved_context&) = delete;
    saved_context& operator=(const saved_context&) = delete;

private:
    cairo_t* cr_;
};

}  // namespace

int colour_mode_of(std::int32_t colorspace) {
    if (colorspace == cs_indexed) return colour_mode_bitonal;
    if (colorspace & 2) return colour_mode_grey;
    return colour_mode_colour;
}

int page_margin(std::int64_t width, std::int64_t height) {
    const double h = static_cast<double>(height) * 0.005;
    const double w = static_cast<double>(width) * 0.005;
    const int margin = static_cast<int>(std::sqrt(h * h + w * w) + 0.5);
    return margin == 0 ? 1 : margin;
}

// ---- colour modes -------------------------------------------------------------------------------

int text_watermark::required_colour_mode(int page_mode) const {
    const bool black_or_white = color_ == 0x000000 || color_ == 0xFFFFFF;
    const std::uint32_t r = color_ >> 16 & 0xFF, g = color_ >> 8 & 0xFF, b = color_ & 0xFF;
    const bool grey = r == g && g == b;
    if (page_mode == colour_mode_bitonal) {
        const bool partial = opacity_ > 0 && opacity_ < 1;
        if (!partial && black_or_white) return colour_mode_bitonal;
        return grey ? colour_mode_grey : colour_mode_colour;
    }
    if (page_mode == colour_mode_grey) return grey ? colour_mode_grey : colour_mode_colour;
    return colour_mode_colour;
}

int image_watermark::required_colour_mode(int page_mode) const {
    std::int32_t colorspace = 0;
    std::int64_t depth = 0;
    if (PX_image_colorspace_get(picture_, &colorspace) != 0 || PX_image_channel_depth_get(picture_, 0, &depth) != 0)
        return colour_mode_colour;
    int mode = colour_mode_of(colorspace);
    if (mode == colour_mode_bitonal) {
        if (depth > 1) return colour_mode_colour;
        // As for text: only opaque black and white keep a page bitonal. A 1-bit picture of other
        // colours needs grey (grey entries) or colour.
        std::uint8_t entries[2][3] = {};
        if (PX_palette_entry_get(picture_, entries[0], 0) != 0 || PX_palette_entry_get(picture_, entries[1], 1) != 0)
            return colour_mode_colour;
        bool black_or_white = true, grey = true;
        for (const auto& e : entries) {
            grey = grey && e[0] == e[1] && e[1] == e[2];
            black_or_white = black_or_white && grey && (e[0] == 0 || e[0] == 255);
        }
        if (!grey) return colour_mode_colour;
        if (!black_or_white || (opacity_ != 1 && opacity_ != 0)) mode = colour_mode_grey;
    }
    return std::max(mode, page_mode);
}

int combined_colour_mode(int page_mode, const watermark_list& list) {
    int mode = 0;
    for (const auto& item : *list) {
        const int needed = item->required_colour_mode(page_mode);
        if (needed == colour_mode_bitonal && mode == 0)
            mode = colour_mode_bitonal;
        else if (needed == colour_mode_grey && mode < colour_mode_grey)
            mode = colour_mode_grey;
        else if (needed == colour_mode_colour)
            mode = colour_mode_colour;
    }
    if (mode == 0) throw watermark_error("watermarkIncorrectDataType");
    return mode;
}

std::int32_t apply_colour_mode(HIORRA image, int mode, bool* bitonal, bitonal_palette* saved) {
    std::int32_t colorspace = 0;
    if (const std::int32_t status = colorspace_of(image, colorspace); status != 0) return status;
    switch (colour_mode_of(colorspace)) {
        case colour_mode_bitonal:
            if (mode == colour_mode_bitonal) {
                bitonal_palette scratch;
                bitonal_palette& store = saved ? *saved : scratch;
                if (const std::int32_t status = PX_palette_entry_get(image, store.entries[0], 0); status != 0)
                    return status;
                if (const std::int32_t status = PX_palette_entry_get(image, store.entries[1], 1); status != 0)
                    return status;
                if (bitonal) *bitonal = true;
            }
            if (mode == colour_mode_bitonal || mode == colour_mode_grey) {
                // Drawn on as grey made from its palette: the surface shows the colours the page
                // shows, and what is drawn is written back as colours, never as palette indexes.
                if (const std::int32_t status = PX_IP_color_promote(image, 2); status != 0) return status;
                return PX_IP_convert_to_gray(image);
            }
            return PX_IP_color_promote(image, 3);
        case colour_mode_grey: return mode == colour_mode_colour ? PX_IP_color_promote(image, 3) : 0;
        default: return 0;
    }
}

std::int32_t restore_bitonal(HIORRA image, const bitonal_palette& saved) {
    if (const std::int32_t status = PX_IP_color_reduce_to_bitonal(image, 1, 100, 0, 0, 0); status != 0) return status;
    // The reduction gives 0 to dark pixels and 1 to light ones; a page whose entry 0 is the
    // lighter one (white is zero) gets its pixels the other way round.
    auto lightness = [](const std::uint8_t* e) { return int{e[0]} + e[1] + e[2]; };
    if (lightness(saved.entries[0]) > lightness(saved.entries[1])) {
        std::int64_t width = 0, height = 0, size = 0;
        if (const std::int32_t status = PX_image_dimensions_get(image, &width, &height, nullptr); status != 0)
            return status;
        if (const std::int32_t status = PX_DIB_raster_size_get(image, pixel_format_unpacked, &size); status != 0)
            return status;
        std::vector<std::uint8_t> row(static_cast<std::size_t>(std::max<std::int64_t>(size, width)));
        for (std::int64_t y = 0; y < height; ++y) {
            if (const std::int32_t status = PX_DIB_raster_get(image, y, row.data(), pixel_format_unpacked); status != 0)
                return status;
            for (std::int64_t x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] ^= 1;
            if (const std::int32_t status = PX_DIB_raster_set(image, y, row.data(), pixel_format_unpacked); status != 0)
                return status;
        }
    }
    if (const std::int32_t status = PX_palette_entry_set(image, saved.entries[0], 0); status != 0) return status;
    return PX_palette_entry_set(image, saved.entries[1], 1);
}

std::int32_t normalize_watermark_image(HIORRA picture) {
    std::int32_t colorspace = 0;
    if (const std::int32_t status = colorspace_of(picture, colorspace); status != 0) return status;
    std::int64_t channels = 0;
    if (const std::int32_t status = PX_image_channel_count_get(picture, &channels); status != 0) return status;
    if (channels <= 0 || channels > 64) return 1;
    std::vector<std::int64_t> depths(static_cast<std::size_t>(channels));
    if (const std::int32_t status = PX_image_channel_depths_get(picture, channels, depths.data()); status != 0)
        return status;
    if (colorspace == cs_indexed) {
        // Only a 1-bit picture is copied through its palette; a deeper one is shown in colour.
        if (depths[0] == 1) return 0;
        if (const std::int32_t status = PX_IP_color_promote(picture, 3); status != 0) return status;
        return normalize_watermark_image(picture);
    }
    // The surface copy reads one byte a sample: deeper samples (16-bit grey or RGB) are brought to
    // 8 bits first, as they would be for a page.
    bool eight = true;
    for (std::int64_t depth : depths) eight = eight && depth == 8;
    if ((colorspace == cs_rgb || colorspace == cs_grey) && eight) return 0;
    return normalize_for_tiff(picture, colorspace, channels, depths) ? 0 : 1;
}

// ---- preparing pictures -------------------------------------------------------------------------

void image_watermark::prepare(HIORRA /*page*/, int mode) {
    if (apply_colour_mode(picture_, mode, nullptr, nullptr) != 0) throw imaging_error();
    if (normalize_watermark_image(picture_) != 0) throw imaging_error();
}

void image_watermark::fit_to_page(HIORRA page) { fit_watermark_image(page, picture_, auto_size_, scale_, visible_); }

void fit_watermark_image(HIORRA page, HIORRA picture, int auto_size, double scale, bool& visible) {
    double page_x = 72, page_y = 72, picture_x = 72, picture_y = 72;
    image_resolution_dpi(page, page_x, page_y);
    image_resolution_dpi(picture, picture_x, picture_y);
    std::int64_t page_width = 0, page_height = 0, width = 0, height = 0;
    if (PX_image_dimensions_get(page, &page_width, &page_height, nullptr) != 0) throw imaging_error();
    if (PX_image_dimensions_get(picture, &width, &height, nullptr) != 0) throw imaging_error();

    double w = static_cast<double>(width), h = static_cast<double>(height);
    if (std::fabs(page_x - picture_x) > 1 || std::fabs(page_y - picture_y) > 1) {
        // The picture counts at the page's resolution; its pixels are resampled only below.
        w = std::trunc(w * page_x / picture_x + 0.5);
        h = std::trunc(h * page_y / picture_y + 0.5);
        auto fixed = [](double dpi) -> std::uint32_t {
            const double value = dpi * 10000;
            return value < 4294967295.0 ? static_cast<std::uint32_t>(value) : 4294967295u;
        };
        if (PX_image_resolution_set(picture, fixed(page_x), 10000, fixed(page_y), 10000, unit_inch) != 0)
            throw imaging_error();
    }
    // A picture that counts as nothing at the page's resolution has no shape to size.
    if (!(w >= 1 && h >= 1) || page_width <= 0 || page_height <= 0) {
        visible = false;
        return;
    }

    const double pw = static_cast<double>(page_width), ph = static_cast<double>(page_height);
    const double r = w / h, p = pw / ph;
    double new_w = 0, new_h = 0;
    switch (auto_size) {
        case 1:  // fit: the whole picture, touching two opposite edges
            if (r > p)
                new_w = pw, new_h = pw * h / w;
            else
                new_w = ph * w / h, new_h = ph;
            break;
        case 2:  // fill: the whole page, the excess cut off
            if (r > p)
                new_w = ph * w / h, new_h = ph;
            else
                new_w = pw, new_h = pw * h / w;
            break;
        case 3:  // stretch
            new_w = pw, new_h = ph;
            break;
        default: {
            const int m = page_margin(page_width, page_height);
            const double a = pw - 2.0 * m, b = ph - 2.0 * m;
            if (r > p)
                new_w = a * scale, new_h = h * scale * a / w;
            else
                new_w = w * scale * b / h, new_h = b * scale;
            break;
        }
    }
    new_w = std::trunc(new_w + 0.5);
    new_h = std::trunc(new_h + 0.5);

    std::int32_t colorspace = 0;
    if (PX_image_colorspace_get(picture, &colorspace) != 0) throw imaging_error();
    if (new_w < 1 || new_h < 1) {
        visible = false;
        return;
    }
    if (new_w * new_h > std::max(max_picture_pixels, pw * ph)) throw watermark_error("watermarkUnsupportedImage");
    const auto target_w = static_cast<std::int64_t>(new_w), target_h = static_cast<std::int64_t>(new_h);
    if (target_w == width && target_h == height) return;
    const std::uint32_t method = colour_mode_of(colorspace) == colour_mode_bitonal ? 0 : 2;
    if (PX_IP_resize(picture, target_w, target_h, method) != 0) throw imaging_error();
}

void prepare_watermarks(HIORRA page, const watermark_list& list, int mode) {
    for (const auto& item : *list) {
        item->prepare(page, mode);
        item->fit_to_page(page);
    }
}

// ---- drawing ------------------------------------------------------------------------------------

void watermark::draw_on(cairo_surface_t* surface) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    if (width <= 0 || height <= 0) return;
    cairo_t* cr = cairo_create(surface);
    try {
        draw(surface, cr, width, height);
    } catch (...) {
        cairo_destroy(cr);
        throw;
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

void draw_watermarks(cairo_surface_t* surface, const watermark_list& list) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    if (width <= 0 || height <= 0) return;
    cairo_t* cr = cairo_create(surface);
    try {
        for (const auto& item : *list)
            if (item->opacity() >= least_visible_opacity) item->draw(surface, cr, width, height);
    } catch (...) {
        cairo_destroy(cr);
        throw;
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

void diagonal_text_watermark::draw(cairo_surface_t* surface, cairo_t* cr, int width, int height) {
    if (width == 0 || height == 0) return;
    const double angle = std::atan(static_cast<double>(height) / width);
    render_text(surface, cr, slope_ == 0 ? -angle : angle, 1, 1);
}

void horizontal_text_watermark::draw(cairo_surface_t* surface, cairo_t* cr, int width, int height) {
    if (width == 0 || height == 0) return;
    render_text(surface, cr, 0, horizontal_align_, vertical_align_);
}

void text_watermark::render_text(cairo_surface_t* surface, cairo_t* cr, double angle, int horizontal,
                                 int vertical) const {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    if (width == 0 || height == 0) return;
    double x_dpi = 0, y_dpi = 0;
    cairo_surface_get_fallback_resolution(surface, &x_dpi, &y_dpi);
    // Points become pixels through one resolution: a page of oblong pixels has none to use.
    if (std::fabs(x_dpi - y_dpi) >= 1) throw watermark_error("watermarkUnsupportedImage");
    const double k = y_dpi / 72;
    // The font engine takes glyphs up to 65535 pixels and draws nothing beyond (leaking what it
    // began with): a size past the bound is refused rather than answered with a page without it.
    if (static_cast<double>(font_size_) * k > max_text_pixels)
        throw watermark_parameter_error("watermarkIncorrect", "fontSize", "Value");

    saved_context state(cr);
    cairo_font_options_t* options = cairo_font_options_create();
    if (cairo_font_options_status(options) == CAIRO_STATUS_SUCCESS) {
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_FULL);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
        cairo_set_font_options(cr, options);
    }
    cairo_font_options_destroy(options);

    // The layout's context keeps pango's 96 dots per inch: the size is given so that the text is
    // fontSize points high at the page's own resolution.
    const double size = static_cast<double>(font_size_) * k * PANGO_SCALE * 72 / 96;
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_family_new(font_family_.c_str()));
    pango_attr_list_insert(attributes, pango_attr_size_new(static_cast<int>(size)));
    pango_attr_list_insert(attributes,
                           pango_attr_weight_new(font_weight_ == 1 ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL));
    pango_attr_list_insert(attributes,
                           pango_attr_style_new(font_style_ == 1 ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL));
    pango_attr_list_insert(
        attributes, pango_attr_underline_new(text_decoration_ == 1 ? PANGO_UNDERLINE_SINGLE : PANGO_UNDERLINE_NONE));

    PangoLayout* layout = pango_cairo_create_layout(cr);
    pango_layout_set_attributes(layout, attributes);
    pango_layout_set_text(layout, text_.c_str(), -1);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    int layout_width = 0, layout_height = 0;
    pango_layout_get_size(layout, &layout_width, &layout_height);
    const double tw = static_cast<double>(layout_width) / PANGO_SCALE;
    const double th = static_cast<double>(layout_height) / PANGO_SCALE;

    if (std::fabs(angle) > 0.001) {
        cairo_translate(cr, width / 2.0, height / 2.0);
        cairo_rotate(cr, angle);
        cairo_translate(cr, -tw / 2, -th / 2);
    } else {
        const int m = page_margin(width, height);
        switch (horizontal) {
            case 0:
                cairo_translate(cr, m, 0);
                pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
                break;
            case 1: cairo_translate(cr, (width - tw) / 2, 0); break;
            case 2:
                cairo_translate(cr, width - m - tw, 0);
                pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
                break;
            default: break;
        }
        switch (vertical) {
            case 0: cairo_translate(cr, 0, m); break;
            case 1: cairo_translate(cr, 0, (height - th) / 2); break;
            case 2: cairo_translate(cr, 0, height - m - th); break;
            default: break;
        }
    }
    cairo_set_source_rgba(cr, (color_ & 0xFF0000) / 16711680.0, (color_ & 0xFF00) / 65280.0, (color_ & 0xFF) / 255.0,
                          opacity_);
    cairo_move_to(cr, 0, 0);
    pango_cairo_show_layout(cr, layout);
    pango_attr_list_unref(attributes);
    g_object_unref(layout);
}

namespace {

// Where a picture of `extent` starts along a page side of `side`: at the margin (0), centred (1)
// or against the far margin (2).
double aligned_start(int align, std::int64_t margin, std::int64_t side, std::int64_t extent) {
    switch (align) {
        case 0: return static_cast<double>(margin);
        case 1: return static_cast<double>((side - extent) / 2);
        case 2: return static_cast<double>(side - margin - extent);
        default: return 0;
    }
}

}  // namespace

// A picture sized to the page (auto size) is centred without a margin.
double image_watermark::offset_x(std::int64_t width, std::int64_t height, std::int64_t picture_width) const {
    if (auto_size_ != 0) return aligned_start(1, 0, width, picture_width);
    return aligned_start(horizontal_align_, page_margin(width, height), width, picture_width);
}

double image_watermark::offset_y(std::int64_t width, std::int64_t height, std::int64_t picture_height) const {
    if (auto_size_ != 0) return aligned_start(1, 0, height, picture_height);
    return aligned_start(vertical_align_, page_margin(width, height), height, picture_height);
}

void image_watermark::draw(cairo_surface_t* /*surface*/, cairo_t* cr, int width, int height) {
    if (width == 0 || height == 0 || !visible_) return;
    const auto picture = image_to_surface(picture_, opacity_);
    if (cairo_surface_status(picture->surface) != CAIRO_STATUS_SUCCESS)
        throw watermark_error("watermarkUnsupportedImage");
    const int pw = cairo_image_surface_get_width(picture->surface);
    const int ph = cairo_image_surface_get_height(picture->surface);
    const double x = offset_x(width, height, pw), y = offset_y(width, height, ph);
    cairo_set_source_surface(cr, picture->surface, x, y);
    cairo_rectangle(cr, x, y, pw, ph);
    cairo_fill(cr);
    // The context lets go of the picture before its surface is destroyed.
    cairo_set_source_rgb(cr, 0, 0, 0);
}

// ---- the stage ----------------------------------------------------------------------------------

void apply_watermarks(HIORRA image, const std::string& document, std::int64_t page_number, std::int64_t page_count,
                      std::uint32_t format_word) {
    const watermark_list list = parse_watermarks(document);
    prepare_watermark_texts(list, page_number, page_count);

    std::int32_t colorspace = 0;
    if (PX_image_colorspace_get(image, &colorspace) != 0) throw imaging_error();
    const int mode = combined_colour_mode(colour_mode_of(colorspace), list);
    bool bitonal = false;
    bitonal_palette saved;
    if (apply_colour_mode(image, mode, &bitonal, &saved) != 0) throw imaging_error();

    std::int64_t channels = 0;
    if (PX_image_channel_count_get(image, &channels) != 0) throw imaging_error();
    if (PX_image_colorspace_get(image, &colorspace) != 0) throw imaging_error();
    // cairo blends on premultiplied pixels: straight alpha goes there for the drawing and back
    // after it.
    const bool straight = (colorspace & cs_alpha) != 0;
    if (straight && !normalize_for_tiff(image, colorspace, channels, channel_depths(image, channels)))
        throw imaging_error();

    prepare_watermarks(image, list, mode);
    {
        const auto surface = image_to_surface(image, 1.0);
        draw_watermarks(surface->surface, list);
        surface_to_image(image, *surface);
    }
    if (straight && format_word != format_word_tiff && !normalize_for_format(image, channels, format_word_png))
        throw imaging_error();
    if (bitonal && restore_bitonal(image, saved) != 0) throw imaging_error();
}

}  // namespace pixelpress
