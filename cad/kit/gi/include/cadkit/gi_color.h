#pragma once
// Colours of the drawing interfaces: the entity colour word, the abstract colour the DGN colour
// derives from, transparency and the 0x00BBGGRR palette colour.

#include "cadkit/types.h"
#include "cadkit/wide_string.h"

// A palette or background colour: 0x00BBGGRR.
typedef OdUInt32 OdColorRef;
constexpr OdColorRef ODRGB(OdUInt8 r, OdUInt8 g, OdUInt8 b) {
    return OdColorRef(r) | (OdColorRef(g) << 8) | (OdColorRef(b) << 16);
}
constexpr OdUInt8 ODGETRED(OdColorRef c) { return OdUInt8(c & 0xFF); }
constexpr OdUInt8 ODGETGREEN(OdColorRef c) { return OdUInt8((c >> 8) & 0xFF); }
constexpr OdUInt8 ODGETBLUE(OdColorRef c) { return OdUInt8((c >> 16) & 0xFF); }

// One 32-bit word: the colour method in bits 24–31 and its value below.
//  0xC0 by level (no value), 0xC1 by cell (no value), 0xC2 RGB (red 16–23, green 8–15, blue 0–7),
//  0xC3 index (read as 0xC7), 0xC7 DGN colour index (bits 0–15), 0xC8 none (no value).
class OdCmEntityColor {
public:
    enum ColorMethod : OdUInt8 {
        kByLayer = 0xC0,
        kByBlock = 0xC1,
        kByColor = 0xC2,
        kByACI = 0xC3,
        kByPen = 0xC4,
        kForeground = 0xC5,
        kLayerOff = 0xC6,
        kByDgnIndex = 0xC7,
        kNone = 0xC8,
    };

    constexpr OdCmEntityColor() = default;  // by level
    explicit OdCmEntityColor(ColorMethod method) { setColorMethod(method); }
    OdCmEntityColor(OdUInt8 red, OdUInt8 green, OdUInt8 blue) { setRGB(red, green, blue); }

    // The method as read: 0xC3 reads as 0xC7.
    ColorMethod colorMethod() const;
    // Sets the method: by level, by cell and none clear the value, RGB keeps 24 bits, the two
    // index methods keep 16 (0xC3 is stored as 0xC7); other methods keep 24 bits.
    void setColorMethod(ColorMethod method);

    OdUInt32 color() const { return value_; }
    void setColor(OdUInt32 word) { value_ = word; }

    // RGB: sets the method to by colour.
    void setRGB(OdUInt8 red, OdUInt8 green, OdUInt8 blue);
    void setRed(OdUInt8 red);
    void setGreen(OdUInt8 green);
    void setBlue(OdUInt8 blue);
    OdUInt8 red() const { return OdUInt8(value_ >> 16); }
    OdUInt8 green() const { return OdUInt8(value_ >> 8); }
    OdUInt8 blue() const { return OdUInt8(value_); }

    // Index: sets the method to the DGN index.
    void setColorIndex(OdUInt16 index);
    OdUInt16 colorIndex() const { return OdUInt16(value_); }

    bool isByLayer() const { return colorMethod() == kByLayer; }
    bool isByBlock() const { return colorMethod() == kByBlock; }
    bool isByColor() const { return colorMethod() == kByColor; }
    bool isByACI() const { return colorMethod() == kByDgnIndex; }
    bool isByDgnIndex() const { return colorMethod() == kByDgnIndex; }
    bool isNone() const { return colorMethod() == kNone; }

    bool operator==(const OdCmEntityColor& other) const { return value_ == other.value_; }
    bool operator!=(const OdCmEntityColor& other) const { return !(*this == other); }

    static const OdCmEntityColor kByLayerColor;
    static const OdCmEntityColor kByBlockColor;
    static const OdCmEntityColor kNoneColor;

private:
    OdUInt32 value_ = OdUInt32(kByLayer) << 24;
};

// The abstract colour with names (the DGN colour implements it).
class OdCmColorBase {
public:
    virtual ~OdCmColorBase() = default;

    virtual OdCmEntityColor::ColorMethod colorMethod() const = 0;
    virtual void setColorMethod(OdCmEntityColor::ColorMethod method) = 0;
    virtual bool isByColor() const = 0;
    virtual bool isByLayer() const = 0;
    virtual bool isByBlock() const = 0;
    virtual bool isByACI() const = 0;
    virtual bool isNone() const = 0;
    virtual OdUInt32 color() const = 0;
    virtual void setColor(OdUInt32 word) = 0;
    virtual void setRGB(OdUInt8 red, OdUInt8 green, OdUInt8 blue) = 0;
    virtual void setRed(OdUInt8 red) = 0;
    virtual void setGreen(OdUInt8 green) = 0;
    virtual void setBlue(OdUInt8 blue) = 0;
    virtual OdUInt8 red() const = 0;
    virtual OdUInt8 green() const = 0;
    virtual OdUInt8 blue() const = 0;
    virtual OdUInt16 colorIndex() const = 0;
    virtual void setColorIndex(OdUInt16 index) = 0;
    virtual bool setNames(const OdString& colorName, const OdString& bookName = OdString()) = 0;
    virtual OdString colorName() const = 0;
    virtual OdString bookName() const = 0;
};

// Transparency: a method in the top byte (2: by alpha) and the alpha in the low byte.
// 0x020000FF is opaque, 0x02000000 clear.
class OdCmTransparency {
public:
    enum transparencyMethod : OdUInt8 { kByLayer = 0, kByBlock = 1, kByAlpha = 2, kErrorValue = 3 };

    constexpr OdCmTransparency() = default;
    explicit OdCmTransparency(OdUInt8 alpha) : value_((OdUInt32(kByAlpha) << 24) | alpha) {}
    explicit OdCmTransparency(transparencyMethod method) { setMethod(method); }

    transparencyMethod method() const { return transparencyMethod(value_ >> 24); }
    void setMethod(transparencyMethod method);
    OdUInt8 alpha() const { return OdUInt8(value_); }
    void setAlpha(OdUInt8 alpha) { value_ = (OdUInt32(kByAlpha) << 24) | alpha; }
    // The alpha as a fraction in [0, 1] (1 opaque).
    double alphaPercent() const { return alpha() / 255.0; }
    void setAlphaPercent(double fraction);

    bool isByAlpha() const { return method() == kByAlpha; }
    bool isByLayer() const { return method() == kByLayer; }
    bool isByBlock() const { return method() == kByBlock; }
    bool isSolid() const { return isByAlpha() && alpha() == 255; }
    bool isClear() const { return isByAlpha() && alpha() == 0; }

    OdUInt32 serializeOut() const { return value_; }
    void serializeIn(OdUInt32 word) { value_ = word; }

    bool operator==(const OdCmTransparency& other) const { return value_ == other.value_; }
    bool operator!=(const OdCmTransparency& other) const { return value_ != other.value_; }

private:
    OdUInt32 value_ = 0x020000FF;
};
