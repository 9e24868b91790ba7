#pragma once
// OdDgCmColor: the DGN colour value handed to code written against the kit's colour interface. It
// adds the DGN index method (looked up in a fixed 256-entry palette) and a colour book name pair.

#include "cadkit/gi_color.h"
#include "cadkit/wide_string.h"

class OdDgCmColor : public OdCmColorBase {
public:
    OdDgCmColor() = default;
    OdDgCmColor(const OdDgCmColor&) = default;
    OdDgCmColor& operator=(const OdDgCmColor&) = default;
    explicit OdDgCmColor(const OdCmColorBase& other);

    OdCmEntityColor::ColorMethod colorMethod() const override;
    void setColorMethod(OdCmEntityColor::ColorMethod method) override;
    bool isByColor() const override { return colorMethod() == OdCmEntityColor::kByColor; }
    bool isByLayer() const override { return colorMethod() == OdCmEntityColor::kByLayer; }
    bool isByBlock() const override { return colorMethod() == OdCmEntityColor::kByBlock; }
    // The kit's index method is not the DGN one.
    bool isByACI() const override { return false; }
    bool isByDgnIndex() const { return colorMethod() == OdCmEntityColor::kByDgnIndex; }
    bool isNone() const override { return colorMethod() == OdCmEntityColor::kNone; }
    OdUInt32 color() const override { return word_.color(); }
    // Through the kit's entity colour rules.
    void setColor(OdUInt32 word) override;
    void setRGB(OdUInt8 red, OdUInt8 green, OdUInt8 blue) override { word_.setRGB(red, green, blue); }
    // As the kit's entity colour: the colour becomes an RGB colour.
    void setRed(OdUInt8 red) override;
    void setGreen(OdUInt8 green) override;
    // 4 (OdError) unless the colour is an RGB colour.
    void setBlue(OdUInt8 blue) override;
    // RGB: the byte; DGN index: the palette entry (0 for an index of 256 or more); else 0.
    OdUInt8 red() const override;
    OdUInt8 green() const override;
    OdUInt8 blue() const override;
    OdUInt16 colorIndex() const override { return word_.colorIndex(); }
    void setColorIndex(OdUInt16 index) override { word_.setColorIndex(index); }
    // -2 by cell, -1 by level, 0 and up the DGN index; other negative values 5 (OdError), the
    // colour left cleared.
    void setDgnColorIndex(OdInt16 index);
    // The colour name is kept; the book name only beside a colour name. False when a book name
    // came without a colour name.
    bool setNames(const OdString& colorName, const OdString& bookName = OdString()) override;
    OdString colorName() const override { return colorName_; }
    OdString bookName() const override { return bookName_; }
    // The colour name, else "BYLEVEL", "BYCELL", "R,G,B", the index, "None" or "INVALID".
    OdString getDescription() const;
    OdCmEntityColor entityColor() const { return word_; }

    // The fixed palette of DGN index colours: red, green, blue per entry.
    static const OdUInt8 (&palette())[256][3];

private:
    OdCmEntityColor word_;
    OdString colorName_;
    OdString bookName_;
};
