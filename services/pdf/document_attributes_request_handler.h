#pragma once
// The "documentAttributes" route: the page count of a PDF file, read from the document information
// tool's output, with the fixed attributes of this service.

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/logger.h"
#include "framework/request_handler_result.h"

namespace pagepress {

struct document_attributes_request_handler {
    // Raised by parse_page_count. Not derived from std::exception.
    class exception {
    public:
        explicit exception(std::string message) : message_(std::move(message)) {}
        const std::string& message() const noexcept { return message_; }

    private:
        std::string message_;
    };

    static qvx_service::request_handler_result handle(const std::string& body, qvx_service::logger::task_logger& task,
                                                      const std::string& temp_folder, int budget_ms,
                                                      std::uint64_t child_memory_limit = 0);
};

// The count of the first line "Pages" after a line feed: the digits from the first digit after it to
// the next blank, tab, CR or LF. Raises "Can't find page count in pdfinfo output" or
// "Can't parse page count".
int parse_page_count(std::string_view text);

// Status 200 with the page count, confidence 100 and the output formats of "convert".
qvx_service::request_handler_result make_document_attributes_reply(int page_count);

}  // namespace pagepress
