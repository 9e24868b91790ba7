#include "svgpolish/watermarks/watermarker_options.h"

#include <rapidjson/error/en.h>
#include <rapidjson/filereadstream.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace svgpolish::watermarks {
namespace {
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

WatermarkerOptions::~WatermarkerOptions() = default;

void WatermarkerOptions::load(const std::string& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "r"));
    if (!file) throw std::invalid_argument("Failed to open watermark options file.");

    char buffer[65536];
    rapidjson::FileReadStream stream(file.get(), buffer, sizeof buffer);
    // The iterative parser accepts exactly what the recursive one does, but a file of deeply
    // nested arrays cannot exhaust the stack.
    rapidjson::Document parsed;
    parsed.ParseStream<rapidjson::kParseIterativeFlag>(stream);
    if (parsed.HasParseError()) {
        throw std::invalid_argument(std::string("Failed to parse invalid watermark options file: Error: '") +
                                    rapidjson::GetParseError_En(parsed.GetParseError()) + "' at file offset " +
                                    std::to_string(parsed.GetErrorOffset()) + ".");
    }
    document_.Swap(parsed);
}

const rapidjson::Value* WatermarkerOptions::watermarkArray() const {
    if (!document_.IsObject()) return nullptr;
    const auto it = document_.FindMember("watermarks");
    if (it == document_.MemberEnd() || !it->value.IsArray()) return nullptr;
    return &it->value;
}

std::size_t WatermarkerOptions::count() const {
    const rapidjson::Value* list = watermarkArray();
    return list ? list->Size() : 0;
}

const rapidjson::Value& WatermarkerOptions::at(std::size_t index) const {
    if (index >= count()) throw std::range_error("Watermark index does not exist.");
    return (*watermarkArray())[static_cast<rapidjson::SizeType>(index)];
}

}  // namespace svgpolish::watermarks
