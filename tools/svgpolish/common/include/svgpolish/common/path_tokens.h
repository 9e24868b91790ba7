#pragma once
// SVG path data read as the path grammar reads it: command letters and numbers, where a number
// ends at the first character that cannot continue it. Blanks and commas separate; so do a sign
// ("1-2" is two numbers), a second decimal point ("1.5.5" is 1.5 and .5) and a letter
// ("M12.96-5.57L1 2"). Every reader of path data in Svgpolish goes through this one tokenizer.

#include <string_view>

namespace svgpolish {

struct PathToken {
    enum class Kind { command, number, unknown };
    Kind kind = Kind::unknown;
    // The command letter; the number as written (sign and exponent included); or the character
    // that fits nowhere in the grammar (one whole UTF-8 sequence, or a sign or point without digits).
    std::string_view text;
    // Numbers only, read without the process locale (unless the tokenizer was told not to read
    // them: then 0). Out of range: infinite, or 0 when too small.
    double value = 0;
    // Blanks or commas stood between this token and the one before it.
    bool afterSeparator = false;
    // How many of them were commas: the grammar allows one, and only between two numbers.
    unsigned commas = 0;
};

class PathTokenizer {
public:
    // Readers that only rewrite the text skip reading the values, which costs most of the time.
    explicit PathTokenizer(std::string_view data, bool readValues = true) : data_(data), readValues_(readValues) {}
    // The next token; false at the end of the data.
    bool next(PathToken& token);

private:
    std::string_view data_;
    bool readValues_;
    size_t at_ = 0;
};

}  // namespace svgpolish
