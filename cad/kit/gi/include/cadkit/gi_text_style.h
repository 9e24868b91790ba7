#pragma once
// Text styles and raster images as drawables hand them to geometry.

#include "cadkit/array.h"
#include "cadkit/code_page_id.h"
#include "cadkit/db_stub.h"
#include "cadkit/gi_color.h"
#include "cadkit/rx_object.h"
#include "cadkit/wide_string.h"

class OdFont;

// A text style: the font asked for (a typeface or a file, with a big font) and the layout settings.
// loadStyleRec resolves the font through the fonts layer; until it has run (or when no fonts layer
// is linked) getFont answers null.
class OdGiTextStyle {
public:
    enum Flags : OdUInt32 {
        kUpsideDown = 0x2,
        kVertical = 0x4,
        kUnderlined = 0x8,
        kOverlined = 0x10,
        kBackward = 0x80,
    };

    OdGiTextStyle() = default;
    virtual ~OdGiTextStyle() = default;

    void setFont(const OdString& typeface, bool bold, bool italic, int charset, int pitchAndFamily);
    void font(OdString& typeface, bool& bold, bool& italic, int& charset, int& pitchAndFamily) const;
    const OdString& typeface() const { return typeface_; }
    bool isBold() const { return bold_; }
    bool isItalic() const { return italic_; }
    int charset() const { return charset_; }
    int pitchAndFamily() const { return pitch_; }

    void setFileName(const OdString& name) { fileName_ = name; }
    const OdString& ttfdecriptor() const { return fileName_; }
    const OdString& getFontFilePath() const { return fileName_; }
    const OdString& fileName() const { return fileName_; }
    void setBigFontFileName(const OdString& name) { bigFontFileName_ = name; }
    const OdString& bigFontFileName() const { return bigFontFileName_; }

    void setTextSize(double size) { textSize_ = size; }
    double textSize() const { return textSize_; }
    void setXScale(double scale) { xScale_ = scale; }
    double xScale() const { return xScale_; }
    void setObliquingAngle(double radians) { obliquingAngle_ = radians; }
    double obliquingAngle() const { return obliquingAngle_; }
    // 1.0 is normal spacing.
    void setTrackingPercent(double factor) { tracking_ = factor; }
    double trackingPercent() const { return tracking_; }

    void setBackward(bool on) { setFlag(kBackward, on); }
    bool isBackward() const { return flags_ & kBackward; }
    void setUpsideDown(bool on) { setFlag(kUpsideDown, on); }
    bool isUpsideDown() const { return flags_ & kUpsideDown; }
    void setVertical(bool on) { setFlag(kVertical, on); }
    bool isVertical() const { return flags_ & kVertical; }
    void setUnderlined(bool on) { setFlag(kUnderlined, on); }
    bool isUnderlined() const { return flags_ & kUnderlined; }
    void setOverlined(bool on) { setFlag(kOverlined, on); }
    bool isOverlined() const { return flags_ & kOverlined; }
    OdUInt32 flags() const { return flags_; }

    void setCodePage(OdCodePageId codePage) { codePage_ = codePage; }
    OdCodePageId getCodePage() const { return codePage_; }

    // Whether the style is a shape (not a text) style.
    void setShapeFile(bool on) { shapeFile_ = on; }
    bool isShape() const { return shapeFile_; }

    // Resolves the font and big font (fonts layer); a style always ends with a font there.
    void loadStyleRec(OdDbBaseDatabase* db) const;
    OdFont* getFont() const { return font_; }
    OdFont* getBigFont() const { return bigFont_; }
    // Set by the fonts layer's resolution; fonts live in the process-wide font table.
    void setFontObjects(OdFont* font, OdFont* bigFont) const {
        font_ = font;
        bigFont_ = bigFont;
    }

private:
    void setFlag(OdUInt32 bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }

    OdString typeface_;
    bool bold_ = false, italic_ = false;
    int charset_ = 0, pitch_ = 0;
    OdString fileName_, bigFontFileName_;
    double textSize_ = 0.0, xScale_ = 1.0, obliquingAngle_ = 0.0, tracking_ = 1.0;
    OdUInt32 flags_ = 0;
    OdCodePageId codePage_ = OdCodePageId(0);
    bool shapeFile_ = false;
    mutable OdFont* font_ = nullptr;
    mutable OdFont* bigFont_ = nullptr;
};

namespace cadkit::detail {
// Installed by the fonts layer: resolves a style's fonts and hands them to setFontObjects.
typedef void (*StyleLoader)(const OdGiTextStyle& style, OdDbBaseDatabase* db);
void setStyleLoader(StyleLoader loader);
}  // namespace cadkit::detail

// A raster image: size, bits per pixel, palette and scan lines (bottom-up unless the format says).
class OdGiRasterImage : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    enum Units { kNone = 0, kMillimeter, kCentimeter, kMeter, kKilometer, kInch, kFoot, kYard, kMile };
    enum ImageSource { kUndefinedSource = -1, kFromDwg = 0, kFromOleObject, kFromRender, kFromFile = 7 };
    enum TransparencyMode { kTransparencyDef = -1, kTransparencyOff = 0, kTransparency1Bit, kTransparency8Bit };

    virtual OdUInt32 pixelWidth() const = 0;
    virtual OdUInt32 pixelHeight() const = 0;
    // 1, 4, 8, 24 or 32.
    virtual OdUInt32 colorDepth() const = 0;
    virtual OdUInt32 numColors() const = 0;
    // Palette entry i as 0x00BBGGRR.
    virtual OdColorRef color(OdUInt32 index) const = 0;
    virtual OdUInt32 paletteDataSize() const = 0;
    virtual void paletteData(OdUInt8* bytes) const = 0;
    // Bytes per scan line, padded to `scanLineAlignment`.
    virtual OdUInt32 scanLineSize() const;
    virtual OdUInt32 scanLineAlignment() const { return 4; }
    // Copies `numLines` scan lines starting at `firstLine` (counted from the bottom).
    virtual void scanLines(OdUInt8* bytes, OdUInt32 firstLine, OdUInt32 numLines = 1) const = 0;
    // The pixels in place, or null when the image has no single buffer.
    virtual const OdUInt8* scanLines() const { return nullptr; }
    virtual TransparencyMode transparencyMode() const { return kTransparencyDef; }
    virtual ImageSource imageSource() const { return kUndefinedSource; }
    virtual OdString sourceFileName() const { return OdString(); }
};
typedef OdSmartPtr<OdGiRasterImage> OdGiRasterImagePtr;
