#pragma once
// The watermark options file: a JSON object whose "watermarks" array holds one object per
// watermark, in drawing order.

#include <rapidjson/document.h>

#include <cstddef>
#include <string>

namespace svgpolish::watermarks {

class WatermarkerOptions {
public:
    WatermarkerOptions() = default;
    WatermarkerOptions(const WatermarkerOptions&) = delete;
    WatermarkerOptions& operator=(const WatermarkerOptions&) = delete;
    virtual ~WatermarkerOptions();

    // Reads and parses the file. Throws std::invalid_argument when it cannot be opened or is not
    // valid JSON.
    void load(const std::string& path);

    // Number of elements of "watermarks"; 0 when the root is not an object or the member is absent
    // or not an array.
    std::size_t count() const;

    // Element `index` of "watermarks"; std::range_error at or beyond count().
    const rapidjson::Value& at(std::size_t index) const;

private:
    const rapidjson::Value* watermarkArray() const;

    rapidjson::Document document_;
};

}  // namespace svgpolish::watermarks
