#pragma once
// The "convert" route: one page of a PDF file to SVG ("svg", "svga", "svgb"), PNG, JPEG or TIFF,
// rendered by the page renderer and, for SVG, finished by the SVG post-processor. All children of
// one request share one time budget.

#include <rapidjson/document.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/logger.h"
#include "framework/request_handler_result.h"

namespace pagepress {

// What the service knows about its renderer from the start-up probe.
struct renderer_features {
    // Whether the renderer accepts "-svgMaxImageSize"; the limit is passed only then.
    bool image_size_limit = false;
};

// The largest zero-based page number: its one-based form must still be an int for the renderer.
inline constexpr int max_page_number = INT_MAX - 1;

// The intermediate files of a request live in a folder of its own under `temp_folder`; only the
// finished page is moved to "dest". `child_memory_limit` caps each child's address space in bytes
// (0: no cap).
qvx_service::request_handler_result convert_request_handler(
    const std::string& body, qvx_service::logger::task_logger& task, const std::string& temp_folder, bool use_crop_box,
    int budget_ms, int image_size_limit, const renderer_features& features, std::uint64_t child_memory_limit = 0);

// Runs the renderer once. `renderer_format` is "svg", "png", "jpeg" or "tiff"; `budget_ms` loses
// the renderer's run time when it succeeds.
qvx_service::request_handler_result render_pdf_page(const std::string& source, const std::string& output,
                                                    const std::string& renderer_format, int size, int page_number,
                                                    const std::string& password, qvx_service::logger::task_logger& task,
                                                    const std::string& temp_folder, bool use_crop_box, int& budget_ms,
                                                    int image_size_limit, const renderer_features& features,
                                                    std::uint64_t child_memory_limit = 0);

// Runs the post-processor once; `watermarks` is the text of its options file, when there are any.
qvx_service::request_handler_result post_process_svg(const std::string& source, const std::string& target,
                                                     qvx_service::logger::task_logger& task,
                                                     const std::string& temp_folder, const std::string& dest_format,
                                                     const std::optional<std::string>& watermarks, int& budget_ms,
                                                     std::uint64_t child_memory_limit = 0);

// Creates the folders above a file path; false on a file-system error. `created`, when given,
// receives the folders made, top down.
bool create_destination_folders(const std::string& path);
bool create_destination_folders(const std::string& path, std::vector<std::string>* created);

// The post-processor's watermark options text: { "watermarks": <the array, compact> } with every
// number that is not an integer written as %g would write it.
std::string make_watermark_options(const rapidjson::Value& watermarks);

}  // namespace pagepress
