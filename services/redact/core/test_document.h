#pragma once
// Builds extracted-text JSON for tests and benchmarks: each UTF-16 code unit of a page's text gets a
// box on a grid of `columns` cells per line, cell (c, l) at x = 10c, y = 20l, 8 wide and 12 high, so
// the rectangles a match should give follow from its position alone.

#include <cstdint>
#include <string>
#include <string_view>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "platform/text/text.h"

namespace redact::testing {

inline constexpr double kCellWidth = 10;
inline constexpr double kLineHeight = 20;
inline constexpr double kBoxWidth = 8;
inline constexpr double kBoxHeight = 12;

class document_builder {
public:
    explicit document_builder(int columns = 40) : columns_(columns), writer_(buffer_) {
        writer_.StartObject();
        writer_.Key("pages");
        writer_.StartArray();
    }

    // boxes < 0: one box per code unit; otherwise only the first `boxes` units have one.
    document_builder& page(std::int32_t number, std::string_view text, long boxes = -1, double width = 612,
                           double height = 792) {
        const auto units = platform::text::utf8_to_utf16(text);
        const long count = units ? static_cast<long>(units->size()) : static_cast<long>(text.size());
        writer_.StartObject();
        writer_.Key("number");
        writer_.Int(number);
        writer_.Key("width");
        writer_.Double(width);
        writer_.Key("height");
        writer_.Double(height);
        writer_.Key("text");
        writer_.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        writer_.Key("rectangles");
        writer_.StartArray();
        const long n = boxes < 0 ? count : boxes;
        for (long i = 0; i < n; ++i) {
            writer_.StartArray();
            writer_.Double(kCellWidth * static_cast<double>(i % columns_));
            writer_.Double(kLineHeight * static_cast<double>(i / columns_));
            writer_.Double(kBoxWidth);
            writer_.Double(kBoxHeight);
            writer_.EndArray();
        }
        writer_.EndArray();
        writer_.EndObject();
        return *this;
    }

    // A page given as raw JSON text, for members of unusual types.
    document_builder& raw_page(std::string_view json) {
        writer_.RawValue(json.data(), json.size(), rapidjson::kObjectType);
        return *this;
    }

    std::string json() {
        if (!finished_) {
            writer_.EndArray();
            writer_.EndObject();
            finished_ = true;
        }
        return std::string(buffer_.GetString(), buffer_.GetSize());
    }

private:
    int columns_;
    rapidjson::StringBuffer buffer_;
    rapidjson::Writer<rapidjson::StringBuffer> writer_;
    bool finished_ = false;
};

}  // namespace redact::testing
