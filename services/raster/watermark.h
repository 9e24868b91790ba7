#pragma once
// Watermarks of a convert request: the list parsed from the request's "watermarks" array (text
// across the page's diagonal, text at one of nine alignments, or a picture), checked member by
// member before anything is drawn, and drawn onto the page through cairo and pango.

#include <cairo.h>
#include <pxcore/pxcore.h>
#include <rapidjson/document.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf_output.h"
#include "service_errors.h"

namespace pixelpress {

// ---- errors: each answers status 480, number 480000000 and its text ----------------------------

class watermark_error : public qvx_service::client_error {
public:
    using client_error::client_error;
};

// A member's error: the prefix, the member's name with its first letter upper-cased, the suffix.
class watermark_parameter_error : public watermark_error {
public:
    watermark_parameter_error(const std::string& prefix, const std::string& member, const std::string& suffix);
};

// ---- the watermarks ---------------------------------------------------------------------------

// Colour modes, ordered: what a page must at least be for a watermark to be drawn faithfully.
inline constexpr int colour_mode_bitonal = 1;  // bitonal or indexed
inline constexpr int colour_mode_grey = 2;
inline constexpr int colour_mode_colour = 3;

// The mode of a colour space value: 1 exactly indexed, 2 any value with the grey bit, else 3.
int colour_mode_of(std::int32_t colorspace);

// One two-hundredth of the page's diagonal, rounded, at least 1.
int page_margin(std::int64_t width, std::int64_t height);

class watermark {
public:
    virtual ~watermark() = default;

    // Reads the members of the element (the member test has passed); throws watermark errors.
    virtual void parse(const rapidjson::Value& element);
    virtual int required_colour_mode(int page_mode) const = 0;
    // Draws on the surface with a context of its own.
    void draw_on(cairo_surface_t* surface);
    virtual void draw(cairo_surface_t* surface, cairo_t* cr, int width, int height) = 0;
    virtual const char* type_name() const = 0;
    virtual void clean_text() {}
    virtual void fill_placeholders(std::int64_t /*page_number*/, std::int64_t /*page_count*/) {}
    virtual void fit_to_page(HIORRA /*page*/) {}
    virtual void prepare(HIORRA /*page*/, int /*mode*/) {}
    virtual bool accepts_member(const std::string& name) const = 0;

    void set_opacity(const rapidjson::Value& value);
    double opacity() const { return opacity_; }

protected:
    double opacity_ = 1.0;
};

class text_watermark : public watermark {
public:
    void parse(const rapidjson::Value& element) override;
    int required_colour_mode(int page_mode) const override;
    void clean_text() override;
    void fill_placeholders(std::int64_t page_number, std::int64_t page_count) override;

    // Lays the text out with pango and draws it: rotated about the page's centre by a non-zero
    // angle, else placed at the alignments (0 start, 1 centre, 2 end) with the page's margin.
    void render_text(cairo_surface_t* surface, cairo_t* cr, double angle, int horizontal, int vertical) const;

    const std::string& text() const { return text_; }
    std::uint32_t color() const { return color_; }
    int font_size() const { return font_size_; }

protected:
    std::string text_;
    std::uint32_t color_ = 0;
    std::string font_family_ = "Sans";
    int font_size_ = 12;
    int font_weight_ = 0;
    int font_style_ = 0;
    int text_decoration_ = 0;
};

class diagonal_text_watermark : public text_watermark {
public:
    void parse(const rapidjson::Value& element) override;
    void draw(cairo_surface_t* surface, cairo_t* cr, int width, int height) override;
    const char* type_name() const override { return "diagonalText"; }
    bool accepts_member(const std::string& name) const override;

private:
    int slope_ = 0;  // 0 up, 1 down
};

class horizontal_text_watermark : public text_watermark {
public:
    void parse(const rapidjson::Value& element) override;
    void draw(cairo_surface_t* surface, cairo_t* cr, int width, int height) override;
    const char* type_name() const override { return "text"; }
    bool accepts_member(const std::string& name) const override;

private:
    int vertical_align_ = 1;
    int horizontal_align_ = 1;
};

class image_watermark : public watermark {
public:
    image_watermark() = default;
    image_watermark(const image_watermark&) = delete;
    image_watermark& operator=(const image_watermark&) = delete;
    ~image_watermark() override;

    void parse(const rapidjson::Value& element) override;
    int required_colour_mode(int page_mode) const override;
    void draw(cairo_surface_t* surface, cairo_t* cr, int width, int height) override;
    const char* type_name() const override { return "image"; }
    void fit_to_page(HIORRA page) override;
    void prepare(HIORRA page, int mode) override;
    bool accepts_member(const std::string& name) const override;

    double offset_x(std::int64_t width, std::int64_t height, std::int64_t picture_width) const;
    double offset_y(std::int64_t width, std::int64_t height, std::int64_t picture_height) const;

    HIORRA picture() const { return picture_; }
    bool visible() const { return visible_; }

private:
    void load_image();

    std::string src_;
    double scale_ = 0.25;
    int vertical_align_ = 1;
    int horizontal_align_ = 1;
    int auto_size_ = 0;  // 0 none, 1 fit, 2 fill, 3 stretch
    HIORRA picture_ = nullptr;
    bool visible_ = true;
};

using watermark_list = std::shared_ptr<std::vector<std::unique_ptr<watermark>>>;

// ---- requests -----------------------------------------------------------------------------------

// The list from the document {"watermarks": [...]}; throws the watermark errors, or imaging_error
// when a picture does not load.
watermark_list parse_watermarks(const std::string& document);

// Control characters out, tabs as spaces, then "{{pageNumber}}" (from 1) and "{{pageCount}}".
void prepare_watermark_texts(const watermark_list& list, std::int64_t page_number, std::int64_t page_count);

// The value readers: the code of the text, or the member's value error.
int parse_slope(const std::string& text);
int parse_font_weight(const std::string& text);
int parse_font_style(const std::string& text);
int parse_text_decoration(const std::string& text);
int parse_horizontal_align(const std::string& text);
int parse_vertical_align(const std::string& text);
int parse_auto_size(const std::string& text);
int parse_font_size(const std::string& text);        // "12pt"; above 0
std::uint32_t parse_color(const std::string& text);  // "#RRGGBB"

// ---- rendering ----------------------------------------------------------------------------------

// The mode the whole list needs on a page of that mode.
int combined_colour_mode(int page_mode, const watermark_list& list);

// The two palette entries of a bitonal page, three bytes each (blue, green, red).
struct bitonal_palette {
    std::uint8_t entries[2][3] = {};
};

// Brings the image to the mode. An indexed image asked to stay in mode 1 is made 8-bit grey from
// its palette colours, so that what is drawn lands on the colours it shows: `bitonal` is set and
// its entries 0 and 1 saved, for restore_bitonal. 0 or the library's failure value.
std::int32_t apply_colour_mode(HIORRA image, int mode, bool* bitonal, bitonal_palette* saved);

// Thresholds the drawn page back to 1 bit with its two saved entries: dark pixels take the darker
// entry, light ones the lighter, whichever index each had. 0 or the library's failure value.
std::int32_t restore_bitonal(HIORRA image, const bitonal_palette& saved);

void prepare_watermarks(HIORRA page, const watermark_list& list, int mode);
void draw_watermarks(cairo_surface_t* surface, const watermark_list& list);

// 0 when the picture can be copied to a surface as it is or was made so (8 bits a channel, grey
// or RGB, alpha premultiplied), else non-zero.
std::int32_t normalize_watermark_image(HIORRA picture);

// The picture's size on the page (autoSize 0 none, 1 fit, 2 fill, 3 stretch); resizes the picture
// or clears `visible` when it would be sized to nothing.
void fit_watermark_image(HIORRA page, HIORRA picture, int auto_size, double scale, bool& visible);

// The whole watermark stage of a page conversion: parse, texts, colour mode, drawing, and the
// page brought back to its destination layout. Throws a service error when anything fails.
void apply_watermarks(HIORRA image, const std::string& document, std::int64_t page_number, std::int64_t page_count,
                      std::uint32_t format_word);

}  // namespace pixelpress
