#include "image_pipeline.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "append_lock.h"
#include "format_detection.h"
#include "imaging_binding.h"
#include "output_file.h"
#include "output_normalisation.h"
#include "raster_errors.h"
#include "service_errors.h"
#include "watermark.h"

namespace pixelpress {

using qvx_service::request_handler_result;

namespace {

constexpr int log_level_error = 50;

// The image model's code for a raster it will not allocate.
constexpr std::int64_t code_image_too_large = -401;

std::atomic<std::int64_t> page_pixel_limit{default_max_image_pixels};
std::atomic<std::int64_t> page_byte_limit{default_max_image_bytes};

// The records of a page that is refused for its size: the description's own (warnings of a
// damaged header) stay out of the reply.
std::int32_t refuse_page_size(std::int64_t width, std::int64_t height, const std::string& text) {
    (void)PX_err_stack_clear();
    (void)PX_err_error_set("image_pipeline", __LINE__, code_image_too_large, 0, width, height, text.c_str());
    return 1;
}

// The reply of a failed library call: the thread's records read now, then the image deleted and
// the records of a failed deletion added.
request_handler_result imaging_failure(page_image& image) {
    rapidjson::Document holder;
    rapidjson::Value list(rapidjson::kArrayType);
    read_error_records(list, holder.GetAllocator());
    if (image.reset() != 0) read_error_records(list, holder.GetAllocator());
    return imaging_error_reply(list);
}

// The page is deleted; a failed deletion is the reply.
request_handler_result finish(page_image& image) {
    if (image.reset() != 0) return imaging_error_result();
    return empty_success_result();
}

// The call's reply on success; the page left for the caller to save.
std::optional<request_handler_result> prepare_page(page_image& image, std::uint32_t format_word) {
    std::int64_t channels = 0;
    if (PX_image_channel_count_get(image.get(), &channels) != 0) return imaging_failure(image);
    std::int64_t depth0 = 0;
    if (PX_image_channel_depth_get(image.get(), 0, &depth0) != 0) return imaging_failure(image);
    const bool grey_lut = PX_image_grayscale_LUT_exists(image.get()) == 1;
    std::int32_t dicom = 0;
    const std::uint64_t exists_args[] = {reinterpret_cast<std::uint64_t>(image.get()),
                                         reinterpret_cast<std::uint64_t>(&dicom)};
    (void)PX_comm_function_call("MED.MED_DCM_DS_exists", exists_args);

    if (dicom != 1) {
        if (!normalize_for_format(image.get(), channels, format_word)) return imaging_failure(image);
    } else if (channels == 1 && (grey_lut || (depth0 >= 9 && depth0 <= 16))) {
        const std::uint64_t reduce_args[] = {reinterpret_cast<std::uint64_t>(image.get()), 0, 0};
        if (PX_comm_function_call("MED.MED_IP_reduce_depth_with_LUT", reduce_args) != 0) return imaging_failure(image);
    }
    if (apply_orientation(image.get()) != 0) return imaging_failure(image);
    make_square_pixels(image.get());
    return std::nullopt;
}

}  // namespace

void set_max_image_pixels(std::int64_t pixels) { page_pixel_limit.store(pixels, std::memory_order_relaxed); }

std::int64_t max_image_pixels() { return page_pixel_limit.load(std::memory_order_relaxed); }

void set_max_image_bytes(std::int64_t bytes) { page_byte_limit.store(bytes, std::memory_order_relaxed); }

std::int64_t max_image_bytes() { return page_byte_limit.load(std::memory_order_relaxed); }

std::int32_t check_page_size(const std::string& path, std::int32_t page, std::int64_t extra_bytes_per_pixel) {
    PXDIB* info = nullptr;
    std::uint32_t format = 0;
    std::int32_t compression = 0;
    // A description that came with warnings (a damaged header) still bounds the decode; without
    // one the load itself has nothing to go on either.
    (void)PX_fltr_pageinfo_get_ex(path.c_str(), page, &format, &compression, &info);
    if (!info) return 0;
    const std::int64_t width = PX_DIB_width_get(info);
    const std::int64_t height = PX_DIB_height_get(info);
    const std::int64_t row_bytes = PX_DIB_info_raster_size_get(info);
    (void)PX_DIB_info_delete(info);
    if (width <= 0 || height <= 0) return 0;
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
    if (const std::int64_t limit = max_image_pixels(); width > limit / height)
        return refuse_page_size(
            width, height,
            "Can't allocate the image: " + size + " is more than maxImagePixels (" + std::to_string(limit) + ")");
    std::int64_t raster = 0, extra = 0, bytes = 0;
    const bool overflow = __builtin_mul_overflow(std::max<std::int64_t>(row_bytes, 0), height, &raster) ||
                          __builtin_mul_overflow(extra_bytes_per_pixel, width * height, &extra) ||
                          __builtin_add_overflow(raster, extra, &bytes);
    if (overflow) bytes = INT64_MAX;
    if (const std::int64_t limit = max_image_bytes(); bytes > limit)
        return refuse_page_size(width, height,
                                "Can't allocate the image: " + size + " take " + std::to_string(bytes) +
                                    " bytes, more than maxImageBytes (" + std::to_string(limit) + ")");
    return 0;
}

std::uint32_t format_id_from_name(const std::string* name) {
    if (!name) return 0;
    if (*name == "png") return format_word_png;
    if (*name == "jpeg") return format_word_jpeg;
    if (*name == "tiff") return format_word_tiff;
    if (*name == "pdf") return format_word_pdf;
    return 0;
}

void image_resolution_dpi(HIORRA image, double& x_dpi, double& y_dpi) {
    x_dpi = 72;
    y_dpi = 72;
    std::uint32_t xn = 0, xd = 0, yn = 0, yd = 0;
    std::int32_t unit = 0;
    if (PX_image_resolution_get(image, &xn, &xd, &yn, &yd, &unit) != 0) throw imaging_error();
    if (xn == 0 || xd == 0 || yn == 0 || yd == 0) return;
    // The record holds signed fields: a value past their range is no resolution a page can have.
    if (xn > INT32_MAX || xd > INT32_MAX || yn > INT32_MAX || yd > INT32_MAX) return;
    PXResolution resolution{static_cast<std::int32_t>(xn), static_cast<std::int32_t>(xd), static_cast<std::int32_t>(yn),
                            static_cast<std::int32_t>(yd), unit};
    if (PX_util_resolution_units_convert(&resolution, unit_inch) != 0) return;
    if (resolution.x_denominator == 0 || resolution.y_denominator == 0) return;
    const double x = static_cast<double>(resolution.x_numerator) / resolution.x_denominator;
    const double y = static_cast<double>(resolution.y_numerator) / resolution.y_denominator;
    if (x <= 0 || y <= 0) return;
    x_dpi = x;
    y_dpi = y;
}

std::int32_t apply_orientation(HIORRA image) {
    std::int32_t orientation = 1;
    if (const std::int32_t status = PX_image_orientation_get(image, &orientation); status != 0) return status;
    auto rotate = [&](std::uint32_t turns) { return PX_IP_rotate_multiple_90_opt(image, turns, 1); };
    std::int32_t status = 0;
    switch (orientation) {
        case 2: status = PX_IP_flip(image, 0); break;
        case 3: status = rotate(2); break;
        case 4: status = PX_IP_flip(image, 1); break;
        case 5:
            status = rotate(3);
            if (status == 0) status = PX_IP_flip(image, 1);
            break;
        case 6: status = rotate(1); break;
        case 7:
            status = rotate(1);
            if (status == 0) status = PX_IP_flip(image, 1);
            break;
        case 8: status = rotate(3); break;
        default: break;
    }
    if (status != 0) return status;
    return PX_image_orientation_set(image, 1);
}

std::int32_t split_alpha_channel(HIORRA image, std::uint32_t format_word, HIORRA& alpha) {
    alpha = nullptr;
    if (format_word != format_word_png && format_word != format_word_tiff) return 0;
    std::int32_t colorspace = 0;
    if (const std::int32_t status = PX_image_colorspace_get(image, &colorspace); status != 0) return status;
    auto fail = [&](std::int32_t status) {
        if (alpha) (void)PX_image_delete(alpha);
        alpha = nullptr;
        return status ? status : 1;
    };
    if (colorspace & cs_premultiplied) {
        PXConversionOptions straight{};
        if (const std::int32_t status = PX_image_colorspace_convert(image, (colorspace & 0xFF) | cs_alpha, &straight);
            status != 0)
            return fail(status);
        if (const std::int32_t status = PX_image_colorspace_get(image, &colorspace); status != 0) return fail(status);
    }
    if (!(colorspace & cs_alpha)) return 0;
    const std::int64_t colours = PX_util_colorspace_color_count_get(colorspace);
    const PXChannelRef channel{image, colours};
    PXChannelRef copy{nullptr, 0};
    if (const std::int32_t status = PX_image_channel_copy_create(&channel, &copy); status != 0) return fail(status);
    alpha = copy.image;
    if (const std::int32_t status = PX_image_channel_remove(image, static_cast<std::uint64_t>(colours)); status != 0)
        return fail(status);
    PXConversionOptions relabel{};
    relabel.raw = 1;
    if (const std::int32_t status = PX_image_colorspace_convert(image, colorspace & 0xFF, &relabel); status != 0)
        return fail(status);
    return 0;
}

std::int32_t restore_alpha_channel(HIORRA image, HIORRA alpha) {
    if (!image || !alpha) return 0;
    std::int64_t depth = 0;
    if (const std::int32_t status = PX_image_channel_depth_get(image, 0, &depth); status != 0) return status;
    const std::int64_t depths[] = {depth};
    if (const std::int32_t status = PX_image_channel_depths_change(alpha, depths, 0); status != 0) return status;
    std::int32_t colorspace = 0;
    if (const std::int32_t status = PX_image_colorspace_get(image, &colorspace); status != 0) return status;
    const std::int64_t colours = PX_util_colorspace_color_count_get(colorspace);
    const PXChannelRef channel{alpha, 0};
    if (const std::int32_t status = PX_image_channel_add(image, static_cast<std::uint64_t>(colours), &channel);
        status != 0)
        return status;
    PXConversionOptions relabel{};
    relabel.raw = 1;
    return PX_image_colorspace_convert(image, colorspace | cs_alpha, &relabel);
}

std::unique_ptr<cairo_raster_surface> image_to_surface(HIORRA image, double opacity) {
    PXDIB* info = nullptr;
    if (PX_image_DIB_info_get(image, &info) != 0 || !info) throw imaging_error();
    const std::int32_t colorspace = PX_DIB_colorspace_get(info);
    const std::int64_t channels = PX_DIB_channel_count_get(info);
    (void)PX_DIB_info_delete(info);

    const auto alpha_byte = static_cast<unsigned>(opacity * 255 + 0.5);
    const bool scaling = alpha_byte != 255;
    std::int64_t width = 0, height = 0, bits = 0;
    if (PX_image_dimensions_get(image, &width, &height, &bits) != 0) throw imaging_error();

    const bool supported =
        colorspace == 1 || colorspace == 2 || colorspace == 3 || colorspace == 513 || colorspace == 514;
    if (!supported) throw qvx_service::server_error("colorSpaceNotYetSupportedForWatermarks");
    const bool bitonal = bits == 1 && (colorspace == 2 || colorspace == 3);
    if (!bitonal) {
        // The copy reads one byte a sample from the stored rows: a page stored otherwise (deeper
        // samples, or a channel count its colour space does not name) is refused, not misread.
        std::int64_t storage = 0;
        const std::int64_t expected = (colorspace == 1) ? 3 : (colorspace == 513) ? 4 : (colorspace == 514) ? 2 : 1;
        if (PX_image_bits_per_channel_get(image, &storage) != 0) throw imaging_error();
        if (storage != 8 || channels != expected)
            throw qvx_service::server_error("colorSpaceNotYetSupportedForWatermarks");
    }
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
        throw qvx_service::exception("Cairo error");

    const cairo_format_t format =
        (!(colorspace & cs_premultiplied) && !scaling) ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32;
    auto surface = create_raster_surface(format, static_cast<int>(width), static_cast<int>(height));
    double x_dpi = 72, y_dpi = 72;
    image_resolution_dpi(image, x_dpi, y_dpi);
    cairo_surface_set_fallback_resolution(surface->surface, x_dpi, y_dpi);

    auto s = [&](unsigned v) -> unsigned char {
        return static_cast<unsigned char>(scaling ? static_cast<unsigned>(v * opacity + 0.5) : v);
    };
    std::vector<unsigned char> unpacked;
    std::uint8_t palette[2][3] = {};
    if (bitonal) {
        std::int64_t size = 0;
        if (PX_DIB_raster_size_get(image, pixel_format_unpacked, &size) != 0) throw imaging_error();
        if (size < width) throw qvx_service::exception("Cairo error");
        unpacked.resize(static_cast<std::size_t>(size));
        if (PX_palette_entry_get(image, palette[0], 0) != 0) throw imaging_error();
        if (PX_palette_entry_get(image, palette[1], 1) != 0) throw imaging_error();
    }
    const auto n = static_cast<std::size_t>(channels);
    for (std::int64_t y = 0; y < height; ++y) {
        const unsigned char* row = nullptr;
        if (bitonal) {
            if (PX_DIB_raster_get(image, y, unpacked.data(), pixel_format_unpacked) != 0) throw imaging_error();
            row = unpacked.data();
        } else {
            void* pointer = nullptr;
            if (PX_image_DIB_raster_pntr_get(image, y, &pointer) != 0 || !pointer) throw imaging_error();
            row = static_cast<const unsigned char*>(pointer);
        }
        unsigned char* out = surface->data + y * surface->stride;
        for (std::int64_t x = 0; x < width; ++x, out += 4) {
            if (bitonal) {
                const std::uint8_t* entry = palette[row[x] ? 1 : 0];
                out[0] = s(entry[0]);
                out[1] = s(entry[1]);
                out[2] = s(entry[2]);
                if (scaling) out[3] = static_cast<unsigned char>(alpha_byte);
                continue;
            }
            const unsigned char* p = row + static_cast<std::size_t>(x) * n;
            switch (colorspace) {
                case 1:
                    out[0] = s(p[2]);
                    out[1] = s(p[1]);
                    out[2] = s(p[0]);
                    if (scaling) out[3] = static_cast<unsigned char>(alpha_byte);
                    break;
                case 513:
                    out[0] = s(p[2]);
                    out[1] = s(p[1]);
                    out[2] = s(p[0]);
                    out[3] = s(p[3]);
                    break;
                case 514:
                    out[0] = out[1] = out[2] = s(p[0]);
                    out[3] = s(p[1]);
                    break;
                default:  // grey, or an 8-bit index read as grey
                    out[0] = out[1] = out[2] = s(p[0]);
                    if (scaling) out[3] = static_cast<unsigned char>(alpha_byte);
                    break;
            }
        }
    }
    cairo_surface_mark_dirty(surface->surface);
    return surface;
}

void surface_to_image(HIORRA image, const cairo_raster_surface& surface) {
    PXDIB* info = nullptr;
    if (PX_image_DIB_info_get(image, &info) != 0 || !info) throw imaging_error();
    const std::int32_t colorspace = PX_DIB_colorspace_get(info);
    const std::int64_t channels = PX_DIB_channel_count_get(info);
    (void)PX_DIB_info_delete(info);
    if (colorspace != 1 && colorspace != 2 && colorspace != 3 && colorspace != 513 && colorspace != 514)
        throw qvx_service::server_error("colorSpaceNotYetSupportedForWatermarks");
    std::int64_t width = 0, height = 0, bits = 0;
    if (PX_image_dimensions_get(image, &width, &height, &bits) != 0) throw imaging_error();
    // Only a page of the surface's size, stored one byte a sample, takes its pixels.
    std::int64_t storage = 0;
    if (bits > 1 && PX_image_bits_per_channel_get(image, &storage) != 0) throw imaging_error();
    if (width != cairo_image_surface_get_width(surface.surface) ||
        height != cairo_image_surface_get_height(surface.surface) || storage != 8)
        throw qvx_service::server_error("colorSpaceNotYetSupportedForWatermarks");
    const auto n = static_cast<std::size_t>(channels);
    for (std::int64_t y = 0; y < height; ++y) {
        void* pointer = nullptr;
        if (PX_image_DIB_raster_pntr_get(image, y, &pointer) != 0 || !pointer) throw imaging_error();
        auto* row = static_cast<unsigned char*>(pointer);
        const unsigned char* in = surface.data + y * surface.stride;
        for (std::int64_t x = 0; x < width; ++x, in += 4) {
            unsigned char* p = row + static_cast<std::size_t>(x) * n;
            switch (colorspace) {
                case 1: p[0] = in[2], p[1] = in[1], p[2] = in[0]; break;
                case 513: p[0] = in[2], p[1] = in[1], p[2] = in[0], p[3] = in[3]; break;
                case 514: p[0] = in[0], p[1] = in[3]; break;
                default: p[0] = in[0]; break;
            }
        }
    }
}

std::int32_t save_page(HIORRA image, const std::string& path, std::uint32_t format_word) {
    // A NUL inside the path would cut it short and name another file.
    if (!image || path.empty() || path.find('\0') != std::string::npos) return 1;
    switch (format_word) {
        case format_word_jpeg:
        case format_word_png:
        case format_word_tiff: return write_library_page(image, path, format_word);
        case format_word_pdf: return save_pdf_page(image, path);
        default: return 1;
    }
}

std::int32_t save_pdf_page(HIORRA image, const std::string& path) {
    if (!image || path.empty()) return 1;
    try {
        std::int64_t width = 0, height = 0;
        if (PX_image_dimensions_get(image, &width, &height, nullptr) != 0) return 1;
        if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return 1;
        double x_dpi = 72, y_dpi = 72;
        image_resolution_dpi(image, x_dpi, y_dpi);
        const auto surface = image_to_surface(image, 1.0);
        return paint_surface_to_pdf(surface->surface, path, static_cast<int>(width), static_cast<int>(height), x_dpi,
                                    y_dpi)
                   ? 0
                   : 1;
    } catch (const std::exception&) {
        return 1;
    }
}

namespace {

request_handler_result convert_page(const std::string& source, const std::string& destination,
                                    const std::string& format_name, int page_number, bool append,
                                    qvx_service::logger::task_logger& task,
                                    const std::optional<std::string>& watermarks) {
    const std::uint32_t format_word = format_id_from_name(&format_name);
    if (format_word == 0) return qvx_service::parameter_value_error("destFormat");

    // Appends to one file run one at a time, from the destination test to the save.
    std::optional<append_lock> lock;
    if (append) {
        if (destination.empty() || destination.find('\0') != std::string::npos)
            return qvx_service::destination_path_error();
        lock.emplace(destination);
        switch (lock->state()) {
            case append_lock::outcome::locked: break;
            case append_lock::outcome::link:
                // The page would land in whatever file the link names, wherever that is.
                task.log_message(log_level_error, "Appending through a symbolic link is refused: " + destination);
                return qvx_service::parameter_value_error("dest");
            case append_lock::outcome::not_regular: return qvx_service::parameter_value_error("dest");
            case append_lock::outcome::failed:
                task.log_message(log_level_error,
                                 "Can't lock " + destination + " for appending: " + std::strerror(lock->error()));
                return qvx_service::destination_path_error();
        }
        // The file held is the one looked at and then copied: its name may lead elsewhere by now.
        // Detection leaves it at its start, where the copy begins.
        if (const int held = lock->file(); held >= 0) {
            std::uint32_t existing = 0;
            if (detect_file_format(held, existing) != 0) {
                task.log_message(log_level_error, "Destination file format detection error");
                return imaging_error_result();
            }
            // The library rewrites the file to add a page: anything but a classic TIFF (a BigTIFF
            // included) would be lost.
            if (existing != format_tiff || !is_classic_tiff(held))
                return request_handler_result(480, 480000001, "Destination file is not a TIFF image");
        }
    }

    std::uint32_t source_format = 0;
    if (detect_file_format(source, source_format) != 0) {
        task.log_message(log_level_error, "Source file format detection error");
        return imaging_error_result();
    }
    std::uint32_t pages = 0;
    if (PX_fltr_pagecount_file_format(source_format, source.c_str(), &pages) != 0) return imaging_error_result();

    // Filters of one-page formats hand back their page whatever number is asked for: a page
    // past the count is refused here, with the library's own record for it.
    if (static_cast<std::uint32_t>(page_number) >= pages) {
        (void)PX_error_set("image_pipeline", __LINE__, -2005, page_number, pages);
        return imaging_error_result();
    }

    // A page too large to hold is refused by its description, before anything of its size is made.
    // A JPEG file becomes the PDF page as it is stored; any other PDF page, and a page watermarks
    // are drawn on, is painted through a cairo surface held beside it.
    const bool stored_jpeg = (source_format == format_jpeg || source_format == format_exif_jpeg) &&
                             format_word == format_word_pdf && !watermarks;
    const bool painted = watermarks || (format_word == format_word_pdf && !stored_jpeg);
    const std::int32_t page = page_number < INT32_MAX ? page_number + 1 : INT32_MAX;
    if (check_page_size(source, page, painted ? pdf_surface_bytes_per_pixel : 0) != 0) return imaging_error_result();

    page_image image;
    if (PX_fltr_load_file_format(source_format, source.c_str(), page, image.out()) != 0) return imaging_failure(image);
    // A damaged file that still gave its page is converted; the log says what was wrong with it.
    log_warning_records(task);
    void* first_row = nullptr;
    (void)PX_image_DIB_raster_pntr_get(image.get(), 0, &first_row);
    if (!first_row) {
        image.reset();
        return missing_raster_data_error();
    }

    if (stored_jpeg) {
        std::int64_t width = 0, height = 0;
        if (PX_image_dimensions_get(image.get(), &width, &height, nullptr) != 0) return imaging_failure(image);
        double x_dpi = 72, y_dpi = 72;
        image_resolution_dpi(image.get(), x_dpi, y_dpi);
        // The page has given all it is needed for: it goes before cairo's surface of the same size
        // is made, so that the two never take memory at once. A failed deletion still answers only
        // when the PDF was written.
        std::optional<request_handler_result> deletion_failure;
        if (image.reset() != 0) deletion_failure = imaging_error_result();
        // A failed write answers with its own records only, not those earlier steps left.
        (void)PX_err_stack_clear();
        const bool written =
            width <= INT32_MAX && height <= INT32_MAX &&
            write_jpeg_as_pdf(source, static_cast<int>(width), static_cast<int>(height), x_dpi, y_dpi, destination);
        if (!written) {
            // The records name the path and the system's reason when the file could not be written.
            log_write_failures(task);
            rapidjson::Document holder;
            rapidjson::Value list(rapidjson::kArrayType);
            read_error_records(list, holder.GetAllocator());
            return raster_failure_reply("pdf saving failure", list);
        }
        if (deletion_failure) return *deletion_failure;
        return empty_success_result();
    }

    if (auto failure = prepare_page(image, format_word)) return *failure;

    if (watermarks) apply_watermarks(image.get(), *watermarks, std::int64_t{page_number} + 1, pages, format_word);

    // An append adds the page to a copy of the file the lock holds, never to what the name leads
    // to by then.
    const std::int32_t saved = append && lock->file() >= 0
                                   ? write_library_page(image.get(), destination, format_word, lock->file())
                                   : save_page(image.get(), destination, format_word);
    if (saved != 0) {
        log_write_failures(task);
        return imaging_failure(image);
    }
    return finish(image);
}

}  // namespace

void convert_image_page(request_handler_result& result, const std::string& source, const std::string& destination,
                        const std::string& format_name, int page_number, bool append,
                        qvx_service::logger::task_logger& task, const std::optional<std::string>& watermarks) {
    // Whatever a step throws, the page is deleted on the way out (page_image) and the error's own
    // reply is the answer.
    try {
        result = convert_page(source, destination, format_name, page_number, append, task, watermarks);
    } catch (const qvx_service::service_error& error) {
        result = error.to_result();
    } catch (const std::exception& error) {
        result = raster_failure_error(error.what());
    }
}

}  // namespace pixelpress
