/*
 * Holds a colour as one 32-bit word, with the method in its top byte and the value below, next to
 * an optional pair of names. Setters change either the word or the names, never both, and
 * getDescription prefers the colour name to the word. Channel reads go through component, which
 * takes RGB bytes from the word and looks DGN indices up in a palette computed once.
 */
#include "tables/cm_color.h"

#include "cadkit/errors.h"

namespace {

// The index palette: 0 black, 1 to 9 the pure colours and two greys, 10 to 249 24 hues of ten
// shades (full and half saturation at five brightnesses), 250 to 255 a grey ramp.
struct IndexPalette {
    OdUInt8 rgb[256][3] = {};
    IndexPalette() {
        static const OdUInt8 first[10][3] = {{0, 0, 0},       {255, 0, 0},    {255, 255, 0}, {0, 255, 0},
                                             {0, 255, 255},   {0, 0, 255},    {255, 0, 255}, {255, 255, 255},
                                             {128, 128, 128}, {192, 192, 192}};
        for (int i = 0; i < 10; ++i)
            for (int c = 0; c < 3; ++c) rgb[i][c] = first[i][c];
        static const double brightness[5] = {1.0, 0.8, 0.6, 0.5, 0.3};
        for (int i = 10; i < 250; ++i) {
            // Integer division gives ten neighbouring indices one hue, 15 degrees apart; the last
            // digit picks the shade, even ones with full saturation and odd ones with half. Index
            // 31: hue 30, value 255, low 127.5.
            const double hue = ((i - 10) / 10) * 15.0;
            const double value = brightness[(i % 10) / 2] * 255.0;
            const double low = (i % 2) ? value * 0.5 : 0.0;
            // The hexcone: each 60-degree sector ramps one channel between low and value.
            const double sector = hue / 60.0;
            // Hue stays at or below 345, so k runs from 0 to 5 and the default case below is
            // sector 5. Index 31 has sector 0.5, so k is 0, f is 0.5 and up is 191.25.
            const int k = static_cast<int>(sector);
            const double f = sector - k;
            const double up = low + (value - low) * f, down = value - (value - low) * f;
            double r = 0, g = 0, b = 0;
            switch (k) {
                case 0: r = value, g = up, b = low; break;
                case 1: r = down, g = value, b = low; break;
                case 2: r = low, g = value, b = up; break;
                case 3: r = low, g = down, b = value; break;
                case 4: r = up, g = low, b = value; break;
                default: r = value, g = low, b = down; break;
            }
            // The casts cut the fraction off instead of rounding: index 31 is stored as 255, 191,
            // 127.
            rgb[i][0] = static_cast<OdUInt8>(r);
            rgb[i][1] = static_cast<OdUInt8>(g);
            rgb[i][2] = static_cast<OdUInt8>(b);
        }
        static const OdUInt8 greys[6] = {51, 91, 132, 173, 214, 255};
        for (int i = 0; i < 6; ++i) rgb[250 + i][0] = rgb[250 + i][1] = rgb[250 + i][2] = greys[i];
    }
};

}  // namespace

const OdUInt8 (&OdDgCmColor::palette())[256][3] {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const IndexPalette table;
    return table.rgb;
}

OdDgCmColor::OdDgCmColor(const OdCmColorBase& other) : colorName_(other.colorName()), bookName_(other.bookName()) {
    word_.setColor(other.color());
}

OdCmEntityColor::ColorMethod OdDgCmColor::colorMethod() const {
    return static_cast<OdCmEntityColor::ColorMethod>(word_.color() >> 24);
}

void OdDgCmColor::setColorMethod(OdCmEntityColor::ColorMethod method) { word_.setColorMethod(method); }

void OdDgCmColor::setColor(OdUInt32 word) {
    // The kit's rules: the method of the word decides which value bits stay.
    OdCmEntityColor next;
    // Worked out in a local, so the old colour stays if a step throws. The names are not touched:
    // getDescription goes on answering a colour name set earlier until setNames clears it.
    next.setColor(word);
    next.setColorMethod(static_cast<OdCmEntityColor::ColorMethod>(word >> 24));
    word_ = next;
}

void OdDgCmColor::setRed(OdUInt8 red) { word_.setRed(red); }
void OdDgCmColor::setGreen(OdUInt8 green) { word_.setGreen(green); }
void OdDgCmColor::setBlue(OdUInt8 blue) {
    // Thrown before the word is touched, so a refused call leaves the colour as it was.
    if (colorMethod() != OdCmEntityColor::kByColor) throw OdError(eNotApplicable);
    word_.setBlue(blue);
}

namespace {
OdUInt8 component(const OdCmEntityColor& word, int channel) {
    switch (word.color() >> 24) {
        case OdCmEntityColor::kByColor: return channel == 0 ? word.red() : channel == 1 ? word.green() : word.blue();
        case OdCmEntityColor::kByDgnIndex: {
            // The palette has 256 entries; a larger index answers black instead of reading past it.
            const OdUInt16 index = word.colorIndex();
            return index < 256 ? OdDgCmColor::palette()[index][channel] : 0;
        }
        // By level, by cell and none have no channels of their own. Their 0 looks the same as
        // black, so a caller has to ask colorMethod to tell them apart.
        default: return 0;
    }
}
}  // namespace

OdUInt8 OdDgCmColor::red() const { return component(word_, 0); }
OdUInt8 OdDgCmColor::green() const { return component(word_, 1); }
OdUInt8 OdDgCmColor::blue() const { return component(word_, 2); }

void OdDgCmColor::setDgnColorIndex(OdInt16 index) {
    // Clears the old value bits first, so none stay behind under the new method.
    word_.setColor(0);
    if (index == -2) {
        word_.setColorMethod(OdCmEntityColor::kByBlock);
    } else if (index == -1) {
        word_.setColorMethod(OdCmEntityColor::kByLayer);
    } else if (index < 0) {
        throw OdError(eInvalidInput);
    } else {
        // The index is not checked against the palette size: 300 is stored as given, and only the
        // channel reads answer 0 for it.
        word_.setColor((OdUInt32(OdCmEntityColor::kByDgnIndex) << 24) | static_cast<OdUInt16>(index));
    }
}

bool OdDgCmColor::setNames(const OdString& colorName, const OdString& bookName) {
    colorName_ = colorName;
    // Two empty names clear both and give true. An empty colour name with a book name also clears
    // both, but gives false.
    if (!colorName.isEmpty()) {
        bookName_ = bookName;
        return true;
    }
    bookName_ = OdString();
    return bookName.isEmpty();
}

OdString OdDgCmColor::getDescription() const {
    if (!colorName_.isEmpty()) return colorName_;
    OdString text;
    switch (word_.color() >> 24) {
        case OdCmEntityColor::kByLayer: return OdString(u"BYLEVEL");
        case OdCmEntityColor::kByBlock: return OdString(u"BYCELL");
        case OdCmEntityColor::kByColor: return text.format(u"%d,%d,%d", int(red()), int(green()), int(blue()));
        case OdCmEntityColor::kByDgnIndex: return text.format(u"%d", int(word_.colorIndex()));
        case OdCmEntityColor::kNone: return OdString(u"None");
        default: return OdString(u"INVALID");
    }
}
