#pragma once
// One glyph outline as a Type 2 charstring, converted from the path data of a glyph symbol
// (absolute "M", "L", "C" and "Z" commands in SVG user units, y pointing down), read with the
// path tokenizer the rest of Svgpolish uses. Coordinates map to
// font units at 1000/12, so that text drawn at 12px matches the outline it replaces.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "svgpolish/fonts/font_bytes.h"

namespace svgpolish::fonts {

class Charstring : public ICanConvertToBytes {
public:
    Charstring() : Charstring(std::string_view{}) {}
    explicit Charstring(std::string_view pathData);
    Charstring(const Charstring&) = default;
    Charstring& operator=(const Charstring&) = default;

    // The width operand (xMax - nominalWidth) followed by the outline; an empty glyph is endchar
    // alone and takes the default width.
    Bytes toBytes() const override;

    const std::string& pathData() const { return pathData_; }
    bool empty() const { return empty_; }
    bool boxUnset() const { return boxUnset_; }
    int16_t xMin() const { return xMin_; }
    int16_t yMin() const { return yMin_; }
    int16_t xMax() const { return xMax_; }
    int16_t yMax() const { return yMax_; }
    int32_t nominalWidth() const { return nominalWidth_; }
    void setNominalWidth(int32_t w) { nominalWidth_ = w; }
    // The outline without the width operand, always ending with endchar.
    const Bytes& outlineBytes() const { return bytes_; }

private:
    void convertPathData();
    void addToBox(int16_t x, int16_t y);

    std::string pathData_;
    int16_t fontSize_ = 12;
    int16_t unitsPerEm_ = 1000;
    bool empty_ = true;
    int16_t xMin_ = 0, yMin_ = 0, xMax_ = 0, yMax_ = 0;
    bool boxUnset_ = true;
    int32_t nominalWidth_ = 0;
    Bytes bytes_;
};

}  // namespace svgpolish::fonts
