// EPS writing: a one-page Encapsulated PostScript file drawing the page with the level-2 image
// operator: the comment header, the colour space, placement and scale, the image dictionary, the
// samples as binary, ASCII85 or hexadecimal text, uncompressed or as Group 3, Group 4 or JPEG
// data, and the trailer.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ascii85.h"
#include "ccitt.h"
#include "eps_pvt.h"
#include "io/fltr_scopes.h"
#include "io/fltrm_manager.h"
#include "io/format_converter.h"
#include "io/io_exchange.h"
#include "io/metad_items.h"
#include "runtime/kr_memm.h"
#include "model/dib_info.h"
#include "model/page_attributes.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/os_platform.h"

namespace {

// The compression codes taken besides FLTR_COMPRESSION_NONE. EPS_write turns away other codes
// before it asks for a conversion, so a new code needs a place in that check, in eps_layouts and
// in the filter text of the image dictionary.
constexpr int32_t kGroup3 = 3, kGroup4 = 4, kJpeg = 6;

// Callback handed to the conversion calls in EPS_write: it names the sample layouts the chosen
// compression can carry, and FC_layouts_choose picks the converter from them. The count passed
// with each table must match its length.
int32_t eps_layouts(const PXDIB* source, void*, int32_t compression, PXRasterFormatConverter** out) {
    static const FC_layout kNone[] = {{PX_COLORSPACE_INDEXED, 1},
                                      {PX_COLORSPACE_INDEXED, 4},
                                      {PX_COLORSPACE_INDEXED, 8},
                                      {PX_COLORSPACE_GY, 8},
                                      {PX_COLORSPACE_RGB, 8}};
    // Group 3 and Group 4 code runs of two colours, so a one-bit layout is the single choice here.
    // EPS_write checks the depth again after the conversion.
    static const FC_layout kBilevel[] = {{PX_COLORSPACE_INDEXED, 1}};
    static const FC_layout kDct[] = {{PX_COLORSPACE_GY, 8}, {PX_COLORSPACE_RGB, 8}};
    switch (compression) {
        case FLTR_COMPRESSION_NONE: return FC_layouts_choose(source, kNone, 5, out);
        case kGroup3:
        case kGroup4: return FC_layouts_choose(source, kBilevel, 1, out);
        case kJpeg: return FC_layouts_choose(source, kDct, 2, out);
        default: return KR_FAIL(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, compression, 0);
    }
}

// Decides three things that must agree in the PostScript: the colour space, the Decode array and
// the bits per component.
enum class model { rgb, grey, indexed };

// Numbers with five decimals, half a unit of the last added.
std::string number(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.5f", v + (v >= 0 ? 0 : 0));
    return text;
}

// A text of the application's for a comment line: control characters (line ends included) are
// dropped, so that it cannot end the comment and add PostScript.
std::string comment_text(const std::string& text) {
    // The test is on the unsigned value, so bytes from 0x80 up are kept where char is signed.
    // "A\r\nshowpage" becomes "Ashowpage" and stays inside its comment line.
    std::string out;
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) out.push_back(c);
    return out.substr(0, 256);
}

// Whether text is `count` numbers separated by single spaces (an optional sign, digits, an
// optional fraction).
bool numbers_only(const std::string& text, int count) {
    // One index walks the whole text, and the last test wants it to stop exactly at the end. "10
    // -2.5" passes for a count of 2; "10  5", "+1 2", "1. 2", ".5 1" and "1 2 " all fail, as does
    // an exponent.
    size_t i = 0;
    for (int k = 0; k < count; ++k) {
        if (k > 0 && (i >= text.size() || text[i++] != ' ')) return false;
        if (i < text.size() && text[i] == '-') ++i;
        const size_t digits = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
        if (i == digits) return false;
        if (i < text.size() && text[i] == '.') {
            ++i;
            const size_t fraction = i;
            while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
            if (i == fraction) return false;
        }
    }
    return i == text.size();
}

// A box of numbers in whole points, rounded outwards.
std::string whole_box(const std::string& box) {
    double v[4] = {};
    const char* p = box.data();
    const char* end = box.data() + box.size();
    for (double& x : v) {
        while (p < end && *p == ' ') ++p;
        p = std::from_chars(p, end, x).ptr;
    }
    return std::to_string(static_cast<int64_t>(std::floor(v[0]))) + " " +
           std::to_string(static_cast<int64_t>(std::floor(v[1]))) + " " +
           std::to_string(static_cast<int64_t>(std::ceil(v[2]))) + " " +
           std::to_string(static_cast<int64_t>(std::ceil(v[3])));
}

// The application's text for a tag (703 to 707), or the default.
std::string tag_text(IO_context* io, uint32_t tag, const std::string& fallback) {
    // One byte longer than the size passed to IO_tag_get and zeroed, so a text that fills all 256
    // bytes still has a terminator after it.
    char buffer[257] = {};
    int32_t type = 2;
    if (!IO_tag_get(io, tag, &type, buffer, 256)) return fallback;
    return std::string(buffer, strnlen(buffer, 256));
}

// The text offered to the application's metadata as an item of the "EPS" group; the text that
// comes back (cut to 256 bytes), or the one offered.
std::string metadata_text(IO_context* io, const char* name, int32_t id, const std::string& text) {
    const KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    void* value = nullptr;
    int32_t type = 0, count = 0, answer = 0;
    uint32_t size = 0;
    // Starts as the offered text, so a callback that gives no answer, no value or another type
    // leaves it as it was.
    std::string out = text;
    ORr_IO_metad_item_convert_set(io, tag, "EPS", name, id, 2, text.c_str(), METAD_ASCII,
                                  static_cast<int32_t>(text.size()), 0, &value, &type, &count, &size, &answer);
    if (answer && value && type == METAD_ASCII) {
        const auto* p = static_cast<const char*>(value);
        // Copied before the memory under the tag is freed below, because value may point into it.
        // strnlen stops at the reported size, so an answer without a terminator is not read past
        // its end.
        out.assign(p, strnlen(p, std::min<uint32_t>(size, 256)));
    }
    KR_memm_free_all(tag, __FILE__, __LINE__);
    return out;
}

// The tag's text, then the metadata's.
std::string offered(IO_context* io, uint32_t tag, const char* name, const std::string& fallback) {
    // The tag's text is what the metadata callback sees as the offered value, so where both supply
    // a text the metadata's wins. The tag number also serves as the item's id.
    return metadata_text(io, name, static_cast<int32_t>(tag), tag_text(io, tag, fallback));
}

// Dots per inch of the page's resolution; 72 where none is known.
void image_dpi(IO_context* io, double* x, double* y) {
    PXResolution r{};
    *x = *y = 72;
    if (!IO_attribute_get(io, PX_PAGE_ATTR_RESOLUTION, &r)) return;
    const auto per_inch = [&](int64_t num, int64_t den) -> double {
        // A zero denominator makes the numerator the whole value instead of dividing by zero.
        const double v = den != 0 ? static_cast<double>(num) / static_cast<double>(den) : static_cast<double>(num);
        double d = 0;
        // Each known unit is brought to whole dots per inch. Unit 2 counts per metre: 11811 *
        // 0.0254 + 0.5 is about 300.5, cut to 300. Unit 4 counts per centimetre: 118 * 2.54 + 0.5
        // is about 300.2, also 300. Units 3 and 5 are cut without rounding.
        switch (r.unit) {
            case 2: d = static_cast<int64_t>(v * 0.0254 + 0.5); break;
            case 3: d = static_cast<int64_t>(v); break;
            case 4: d = static_cast<int64_t>(v * 2.54 + 0.5); break;
            case 5: d = static_cast<int64_t>(v / 10); break;
            case 6: d = static_cast<int64_t>(v * 2.54 / 10 + 0.5); break;
            default: return 72;
        }
        // The result divides the image size in place, so a resolution that comes out as 0 is
        // replaced by 72.
        return d == 0 ? 72 : d;
    };
    *x = per_inch(r.x_numerator, r.x_denominator);
    *y = per_inch(r.y_numerator, r.y_denominator);
}

// The image's lower left corner and its size on paper, in points of 1/72 inch.
struct placement {
    double x = 0, y = 0, width = 0, height = 0;
};

placement place(IO_context* io, const EpsControlBlock& c, int64_t w, int64_t h) {
    // Page sizes and margins are in thousandths of an inch: 8500 gives 612 points and 250 gives
    // 18.
    const auto pt = [](int64_t thousandths) { return static_cast<double>(thousandths) * 72 / 1000; };
    placement p;
    switch (c.fitting_method) {
        case 1: {
            const double a = pt(c.page_width - c.margins.right - c.margins.left);
            const double v = pt(c.page_height - c.margins.bottom - c.margins.top);
            // The height the image would have at the full width between the margins. If that is
            // too tall, the height limits instead. On an 8500 by 11000 page with margins of 250
            // the space is 576 by 756 points; an image of 1000 by 2000 would need 1152, so it
            // becomes 378 by 756.
            const double n = static_cast<double>(h) * a / static_cast<double>(w);
            if (n > v) {
                p.width = static_cast<double>(w) * v / static_cast<double>(h);
                p.height = v;
            } else {
                p.width = a;
                p.height = n;
            }
            p.x = pt(c.margins.left);
            p.y = pt(c.margins.top);
            break;
        }
        case 2:
        case 3: {
            double xd = 0, yd = 0;
            if (c.fitting_method == 2) {
                image_dpi(io, &xd, &yd);
            } else {
                // A resolution of 0 is taken as 72.
                xd = c.x_dpi ? c.x_dpi : 72;
                yd = c.y_dpi ? c.y_dpi : 72;
            }
            // Pixels over dots per inch give inches, times 72 points: 300 pixels at 300 dpi are 72
            // points. The axes are scaled apart, so unequal resolutions keep the intended shape.
            p.width = static_cast<double>(w) * 72 / xd;
            p.height = static_cast<double>(h) * 72 / yd;
            p.x = pt(c.margins.left);
            // PostScript measures y upwards from the bottom of the page, so the top margin is
            // turned into a lower edge. A height of 72 points on a page of 11000 with a top margin
            // of 250 gives 792 - 72 - 18 = 702.
            p.y = pt(c.page_height) - p.height - pt(c.margins.top);
            break;
        }
        default: break;
    }
    return p;
}

// Writes all of text; false on a short write.
bool put(IO_context* io, const std::string& text) {
    return text.empty() ||
           IO_write(io, text.data(), static_cast<int32_t>(text.size())) == static_cast<int32_t>(text.size());
}

// The encoder of the chosen text form: bytes in, text out to the stream.
class data_writer {
public:
    // The ASCII85 encoder appends to this object's own text_, so a copied writer would hold an
    // encoder that still points at the first one's text.
    data_writer(IO_context* io, int32_t encoding) : io_(io), encoding_(encoding), a85_(&text_) {}
    // One row or the whole compressed buffer.
    bool piece(const uint8_t* bytes, int64_t n) {
        // Binary data bypasses text_ and goes straight to the stream, so the bytes must already be
        // in the form the image dictionary describes.
        if (encoding_ == EPS_BINARY) return IO_write(io_, bytes, static_cast<int32_t>(n)) == n;
        if (encoding_ == EPS_ASCII85) {
            a85_.piece(bytes, n);
        } else {
            static const char kDigits[] = "0123456789ABCDEF";
            int64_t line = 0;
            for (int64_t i = 0; i < n; ++i) {
                text_.push_back(kDigits[bytes[i] >> 4]);
                text_.push_back(kDigits[bytes[i] & 15]);
                // Two digits a byte, so a break follows every 30 bytes of a piece. The count
                // starts again with each piece: a row of 45 bytes has one break, and the next row
                // carries on the line its last 30 digits began. The hex decoder skips white space,
                // so line lengths do not change the data.
                if ((line += 2) >= 60) {
                    text_.append("\r\n");
                    line = 0;
                }
            }
        }
        return flush(false);
    }
    // Must be called once after the last piece: it writes the end of the ASCII85 data or the ">"
    // that closes hexadecimal data, and sends out what flush has held back.
    bool finish() {
        if (encoding_ == EPS_ASCII85) a85_.finish();
        if (encoding_ == EPS_HEX) text_.append(">\r");
        return flush(true);
    }

private:
    bool flush(bool all) {
        // Small rows gather here until there are 1024 characters, which saves a stream write for
        // each row. A true result may therefore mean that the text is still waiting.
        if (!all && text_.size() < 1024) return true;
        const bool ok = put(io_, text_);
        text_.clear();
        return ok;
    }
    IO_context* io_;
    int32_t encoding_;
    // Declared before a85_ because members are built in this order and destroyed in reverse: the
    // text exists for the encoder's whole life.
    std::string text_;
    Ascii85Encoder a85_;
};

// The compressed image in memory: counted first, then written into a buffer of that size.
template <class Encode>
bool compressed_get(IO_context* io, std::vector<uint8_t>* out, Encode encode) {
    // encode runs twice and must give the same bytes both times. The inner block ends the counting
    // redirect before the second one is set up on the same stream.
    int64_t size = 0;
    {
        io_memory_redirect redirect(io);
        redirect.count_only();
        if (encode() != 0) return false;
        size = redirect.written();
    }
    if (size <= 0) return false;
    out->assign(static_cast<size_t>(size), 0);
    io_memory_redirect redirect(io);
    if (!redirect.into(out->data(), size)) return false;
    // A second run of another length counts as a failure, so a partly filled buffer is not passed
    // on as image data.
    return encode() == 0 && redirect.written() == size;
}

// The TIFF preview of the page behind the PostScript, and the binary header's fields that say
// where the two are (offsets from the header).
int32_t preview_write(IO_context* io, int64_t start) {
    // The stream stands just after the PostScript trailer here, so this is both the end of the
    // PostScript and the start of the preview.
    const int64_t at = IO_tell(io);
    {
        fltr_local_controls tiff(FMT_TIFF);
        tiff.set("BUFFER_SIZE", 32768);
        tiff.set("NUMBER_OF_STRIPS", 1);
        tiff.set("FILL_ORDER", 1);
        tiff.set("UPDATE_LUT16", 1);
        if (tiff.status() != 0 ||
            ORb_fltrm_WRITE_call_param(FLTRM_KIND_FORMAT, FMT_TIFF, io, 1, 1, 0, nullptr, tiff.get()) != 0)
            return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, at, 0);
    }
    const int64_t end = IO_seek(io, 0, OS_SEEK_END);
    uint8_t fields[4];
    const auto patch = [&](int64_t field, int64_t value) {
        store_le32(fields, static_cast<uint32_t>(value));
        return IO_seek(io, start + field, OS_SEEK_BEGIN) == start + field && IO_write(io, fields, 4) == 4;
    };
    // Offsets count from the header, not from the start of the stream. With start 100, the preview
    // at 5100 and the end at 9100, field 20 gets 5000, field 24 gets 4000 and field 8 gets 5000
    // less the header size. The first test also catches a seek that returned a negative position.
    if (end < at || !patch(8, at - start - EPS_DOS_HEADER_SIZE) || !patch(20, at - start) || !patch(24, end - at))
        return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, end, at);
    // Patching left the stream inside the header; going back to the end keeps whatever is written
    // next from landing on the PostScript.
    IO_seek(io, end, OS_SEEK_BEGIN);
    return KR_error_check();
}

}  // namespace

// The order matters: the page is converted and checked before the first byte goes out, then come
// the optional binary header, the PostScript head, the samples, the trailer and last the preview,
// whose position and length are known only then. The result is 0 or the pending error code.
int32_t EPS_write(IO_context* io, void* controls, int32_t, int32_t, int32_t compression, fltrm_file_state*) {
    static const EpsControlBlock kFallback = {0, 0, 2, 0, 8500, 11000, {250, 250, 250, 250}, 300, 300, 3};
    EpsControlBlock* c = controls ? static_cast<EpsControlBlock*>(controls) : nullptr;
    // Settings are read through ctl, which falls back to constant defaults when no control block
    // is given; c is kept apart because start is written back into the caller's block alone.
    const EpsControlBlock& ctl = c ? *c : kFallback;
    fltr_tag_scope t;
    if (compression != FLTR_COMPRESSION_NONE && compression != kGroup3 && compression != kGroup4 &&
        compression != kJpeg)
        return KR_FAIL(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, compression, 0);
    fltr_info_scope converted;
    const int32_t got = compression == kGroup4
                            ? IO_DIB_convert_get_runends(io, &converted.info, eps_layouts, nullptr, compression)
                            : IO_DIB_convert_get(io, &converted.info, eps_layouts, nullptr, compression);
    if (got != 0 || !converted.info) {
        if (!KR_error_check()) KR_ERR(KR_E_INVALID_BITCOUNT_DEPTH_FORMAT, 0, 0);
        return KR_error_check();
    }
    const PXDIB* info = converted.info;
    const int64_t w = DIB_width_get(info), h = DIB_height_get(info), depth = DIB_bit_depth_get(info);
    const PXRGBQuad* palette = DIB_palette_pointer_get(info);
    const int64_t entries = palette ? std::min<int64_t>(DIB_palette_entries_get(info), 256) : 0;
    model m = model::indexed;
    if (depth == 24)
        m = model::rgb;
    else if ((DIB_colorspace_get(info) & 0xFF) == PX_COLORSPACE_GY ||
             (palette && DIB_palette_is_gray_scale(info, palette)))
        m = model::grey;
    // The row arithmetic and colour models below cover samples of up to 8 bits and 24-bit RGB, so
    // other depths stop here, before anything is written.
    if (depth > 8 && depth != 24) return KR_FAIL(KR_E_BIT_DEPTH_NOT_SUPPORTED_WRITE, depth, 0);
    if ((compression == kGroup3 || compression == kGroup4) && depth != 1)
        return KR_FAIL(KR_E_BIT_DEPTH_NOT_SUPPORTED_WRITE, depth, 0);
    if (compression == kJpeg && depth != 24 && m != model::grey)
        return KR_FAIL(KR_E_BIT_DEPTH_NOT_SUPPORTED_WRITE, depth, 0);

    IO_byte_order_set(io, IO_BYTE_ORDER_II);
    const int64_t start = IO_tell(io);
    // Records where this file begins in the stream, which need not be 0.
    if (c) c->start = static_cast<uint32_t>(start);
    if (ctl.save_preview) {
        // The binary header; the PostScript length and the preview's place are filled in at the end.
        uint8_t dos[EPS_DOS_HEADER_SIZE] = {};
        std::memcpy(dos, EPS_DOS_MAGIC, 4);
        store_le32(dos + 4, EPS_DOS_HEADER_SIZE);
        store_le32(dos + 28, 0xFFFF);
        if (IO_write(io, dos, EPS_DOS_HEADER_SIZE) != EPS_DOS_HEADER_SIZE)
            return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, EPS_DOS_HEADER_SIZE, 0);
    }
    const placement p = place(io, ctl, w, h);
    const std::string box =
        number(p.x) + " " + number(p.y) + " " + number(p.x + p.width) + " " + number(p.y + p.height);
    IO_metad_item open{"EPS", "EPS", static_cast<int32_t>(FMT_EPS), 1, nullptr, 0, 0, 1};
    // Opens the "EPS" group; the five items offered next belong between this call and the closing
    // one with level 3.
    IO_metad_item_set(io, &open);
    const std::string title = offered(io, 703, "Title", "Pixorra");
    const std::string creator = offered(io, 704, "Creator", "Created by Zentrova Pixorra");
    std::string bbox = offered(io, 705, "BoundingBox", box);
    std::string translate = offered(io, 706, "Translate", number(p.x) + " " + number(p.y));
    std::string scale = offered(io, 707, "Scale", number(p.width) + " " + number(p.height));
    IO_metad_item close{"EPS", "EPS", static_cast<int32_t>(FMT_EPS), 3, nullptr, 0, 0, 1};
    IO_metad_item_set(io, &close);
    // Placement from outside is taken only as numbers: anything else could add PostScript.
    if (!numbers_only(bbox, 4)) bbox = box;
    if (!numbers_only(translate, 2)) translate = number(p.x) + " " + number(p.y);
    if (!numbers_only(scale, 2)) scale = number(p.width) + " " + number(p.height);
    char when[64] = {};
    OS_local_time_string_get(when);
    std::string head = "%!PS-Adobe-2.0 EPSF-2.0\r\n";
    head += "%%Title: " + comment_text(title) + "\r\n";
    head += "%%Creator: " + comment_text(creator) + "\r\n";
    head += std::string("%%CreationDate: ") + when + "\r\n";
    // Readers of the comments take the bounding box in whole points: the exact box goes with it as
    // the high-resolution one.
    head += "%%BoundingBox: " + whole_box(bbox) + "\r\n%%HiResBoundingBox: " + bbox + "\r\n";
    head += "%%Pages: 1\r\n";
    head += "%%EndComments\r\n%%EndProlog\r\n\r\n%%Page: 1 1\r\n\r\n% remember original state\r\ngsave\r\n\r\n";
    // BitsPerComponent counts one channel, so 24-bit RGB is written as 8, while grey and indexed
    // samples use the full depth.
    const int64_t bits = m == model::rgb ? 8 : depth;
    // The largest sample value: 1, 15 or 255 for depths 1, 4 and 8. An indexed image needs it as
    // the upper Decode bound, so that samples reach the palette as plain indexes instead of being
    // scaled to 0..1.
    const int64_t highest = (int64_t{1} << depth) - 1;
    std::string decode = m == model::rgb    ? "[0 1 0 1 0 1]"
                         : m == model::grey ? "[0 1]"
                                            : "[0 " + std::to_string(highest) + "]";
    if (m == model::rgb) {
        head += "/DeviceRGB  setcolorspace";
    } else if (m == model::grey) {
        head += "/DeviceGray  setcolorspace";
    } else {
        head += "[\n/Indexed /DeviceRGB " + std::to_string(highest) + " \n<";
        for (int64_t i = 0; i <= highest; ++i) {
            char hex[8];
            // The lookup string must hold all highest + 1 colours, so a shorter palette is filled
            // up with zero entries: 10 colours at depth 4 are followed by 6 black ones.
            const PXRGBQuad q = i < entries ? palette[i] : PXRGBQuad{};
            std::snprintf(hex, sizeof hex, "%02x%02x%02x", q.red, q.green, q.blue);
            head += hex;
        }
        head += ">\n]\n setcolorspace";
    }
    head += "\r\n";
    // Bytes in one row without padding. A width of 10 gives 2, 5, 10 and 30 for depths 1, 4, 8 and
    // 24. The picstr string and the rows written later share this size, which keeps readstring in
    // step with the data.
    const int64_t row_bytes = depth == 1 ? (w + 7) / 8 : depth == 4 ? (w + 1) / 2 : depth == 8 ? w : 3 * w;
    if (ctl.text_encoding == EPS_BINARY)
        head += "% define string to hold a scanline's worth of data\r\n/picstr " + std::to_string(row_bytes) +
                " string def";
    head += "\r\n\r\n";
    // The translation must come before the scale: PostScript applies it in the current units, so
    // after the scale the offsets would be multiplied by the image size.
    head += "%% position the image on the page\r\n" + translate + " translate\r\n\r\n";
    head += "%% size of image (on paper, in 1/72inch coords)\r\n" + scale + " scale\r\n\r\n";
    // The image fills a unit square that scale has stretched to its paper size. The matrix turns
    // that square upside down because rows are stored from the top: for 100 by 50, the corner
    // (0,1) maps to sample (0,0) and (1,0) maps to (100,50).
    head += "<<\n/ImageType 1\n/Width " + std::to_string(w) + "\n/Height " + std::to_string(h) + "\n/Decode " + decode +
            "\n/BitsPerComponent " + std::to_string(bits) + "\n/ImageMatrix [" + std::to_string(w) + " 0 0 " +
            std::to_string(-h) + " 0 " + std::to_string(h) + "]\n";
    const bool compressed = compression != FLTR_COMPRESSION_NONE;
    // Uncompressed binary samples are read a row at a time through picstr. Compressed binary data
    // gets its source below, where the filter reads currentfile directly.
    if (ctl.text_encoding == EPS_BINARY && !compressed) head += "/DataSource {currentfile picstr readstring pop}\n";
    if (ctl.text_encoding == EPS_ASCII85) head += "/DataSource currentfile /ASCII85Decode filter\n";
    if (ctl.text_encoding == EPS_HEX) head += "/DataSource currentfile /ASCIIHexDecode filter\n";
    if (compressed) {
        std::string filter = "/DCTDecode";
        if (compression != kJpeg)
            filter = "<</Columns " + std::to_string(w) + " /Rows " + std::to_string(h) + " /K " +
                     (compression == kGroup4 ? "-1" : "0") + " /EndOfBlock true /BlackIs1 false>> /CCITTFaxDecode";
        // Filters are stacked on the operand left by the lines above: with ASCII85 or hexadecimal
        // the text decoder feeds the image decoder. Binary has no text decoder, so currentfile is
        // named here.
        head += (ctl.text_encoding == EPS_BINARY ? "/DataSource currentfile " : "") + filter + " filter\n";
    }
    // The interpreter starts reading samples right after this operator's line end, so nothing may
    // be written between the head and the first piece of data.
    head += ">>\nimage\n";
    if (!put(io, head)) return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, 0, 0);

    data_writer out(io, ctl.text_encoding);
    if (ctl.text_encoding >= EPS_BINARY && ctl.text_encoding <= EPS_HEX) {
        bool ok = true;
        if (!compressed) {
            // Holds one row of 4-bit samples packed two to a byte; the other depths are written
            // from the converter's own row.
            std::vector<uint8_t> packed(static_cast<size_t>(row_bytes));
            for (int64_t y = 0; y < h && ok; ++y) {
                void* row = nullptr;
                if (IO_raster_convert_get(io, y, &row) != 0 || !row) {
                    ok = false;
                    break;
                }
                const auto* bytes = static_cast<const uint8_t*>(row);
                if (depth == 4) {
                    // Rows come one sample a byte; the image operator takes two a byte.
                    for (int64_t x = 0; x < row_bytes; ++x)
                        packed[static_cast<size_t>(x)] =
                            static_cast<uint8_t>((bytes[2 * x] << 4) | (2 * x + 1 < w ? bytes[2 * x + 1] & 15 : 0));
                    bytes = packed.data();
                }
                ok = out.piece(bytes, row_bytes);
            }
        } else {
            std::vector<uint8_t> data;
            // The encoders write to io as usual, and the redirect inside compressed_get gathers
            // their output in memory. It then passes through data_writer as one piece, so it gets
            // the same text form as plain rows.
            ok = compressed_get(io, &data, [&]() -> int32_t {
                if (compression == kJpeg) {
                    // Built anew on each of the two runs, so both start from the same JPEG
                    // settings and give the same length.
                    fltr_local_controls jpeg(FMT_JPG);
                    return ORb_fltrm_WRITE_call_param(FLTRM_KIND_FORMAT, FMT_JPG, io, 1, 1, 0, nullptr, jpeg.get());
                }
                if (compression == kGroup3)
                    // Ended by RTC, which the decoder is told to expect: a decoder that looks ahead
                    // past the last row's codes then finds them, where bare data ending at that row
                    // leaves it short of bits (Ghostscript drops the last row then).
                    return CCITT_encode_1D(io, t.tag, info, 1, 4, 1, static_cast<uint32_t>(h), 0, 0, 1, 1);
                return CCITT_encode_G4(io, t.tag, info, 1, 12, 1, static_cast<uint32_t>(h), 0);
            });
            ok = ok && out.piece(data.data(), static_cast<int64_t>(data.size()));
        }
        // finish is skipped once a row or the encoder has failed; an error already recorded is
        // returned ahead of the general write error.
        if (!ok || !out.finish())
            return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, 0, 0);
    }
    // showpage comes before grestore, and grestore undoes the gsave of the head, so the
    // translation, scale and colour space do not reach a document that embeds this page.
    const std::string tail =
        "\r\n\r\n% eject the page\r\nshowpage\r\n\r\n% restore the original state\r\ngrestore\r\n\r\n%%Trailer\r\n\r\n";
    if (!put(io, tail)) return KR_error_check() ? KR_error_check() : KR_FAIL(KR_E_CANT_WRITE_PIXEL_DATA, 0, 0);
    // The preview goes after the trailer because the header's PostScript length is worked out from
    // the stream position at this point.
    if (ctl.save_preview) return preview_write(io, start);
    return KR_error_check();
}
