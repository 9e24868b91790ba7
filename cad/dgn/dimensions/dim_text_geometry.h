#pragma once
// Drawing dimension strings: the background box, underline and overline with their own
// symbology, the string through the kit, and the diameter ("%%c") and square (U+25A1) symbols
// drawn as geometry over blanks; the text style set-up the blocks share and the note block.

#include <cmath>

#include "cadkit/ge_basic.h"
#include "cadkit/gi_drawable.h"
#include "cadkit/wide_string.h"
#include "dimensions/dim_text_draw.h"
#include "elements/element_id.h"

class OdDgDatabase;

// The decorations of a text that the dimension strings take from their text style.
struct DgnTextParameters {
    bool underline = false;
    bool slanted = false;
    double slantAngle = 0.0;
    bool backgroundBox = false;
    double underlineOffset = 0.0;
    bool overline = false;
    double overlineOffset = 0.0;
    bool ownUnderlineSymbology = false;
    OdUInt32 underlineColor = 0, underlineWeight = 0, underlineStyle = 0;
    bool ownOverlineSymbology = false;
    OdUInt32 overlineColor = 0, overlineWeight = 0, overlineStyle = 0;
    OdUInt32 backgroundFillColor = 0;
    OdUInt32 backgroundBorderColor = 0;
    OdUInt32 backgroundBorderStyle = 0;
    OdUInt32 backgroundBorderWeight = 0;
    double backgroundMarginX = 0.0, backgroundMarginY = 0.0;
    // The two flags after the overline flag in a style's flags, kept as they come.
    bool styleFlagAfterOverline1 = false, styleFlagAfterOverline2 = false;
    // Both 2: the extra line under the string.
    OdUInt8 extraLineSelector1 = 0, extraLineSelector2 = 0;
};

// One string (or block) of dimension text drawn onto a world draw.
class OdDgDimTextGeometryDraw {
public:
    OdDgDimTextGeometryDraw() = default;
    virtual ~OdDgDimTextGeometryDraw() = default;

    // The dimension's diameter symbol option (type 7), when it has one, replaces the drawn
    // circle and stroke by the option's character in the option's font.
    void initFromDimension(const OdDgDimension* dimension);
    // A DGN colour, weight or line style mapped through the level onto the traits; the trait is
    // saved at its first change.
    void applyColorIndex(OdUInt32 colour);
    void applyLineWeight(OdUInt32 weight);
    void applyLineStyle(OdUInt32 style);
    // Puts back each changed trait whose value was saved.
    void restoreTraits();

    // width: the string's laid-out width; charWidth: the height the symbols are measured at;
    // height: the text height. Every point is checked finite before it goes out: a string with a
    // point that is not draws nothing.
    void drawString(OdDgDatabase* database, const OdDgElementId& levelId, OdGiWorldDraw* drawContext,
                    const OdGePoint3d& position, const OdGeVector3d& xDirection, const OdGeVector3d& yDirection,
                    const OdGeVector3d& normal, OdUInt32 colorIndex, bool applyColor, double width, double charWidth,
                    double height, OdGiTextStyle& kitTextStyle, const OdString& string,
                    const DgnTextParameters& parameters);

    void drawBackground(const OdGePoint3d& position, const OdGeVector3d& xDirection, const OdGeVector3d& yDirection,
                        double width, double height, const DgnTextParameters& parameters);
    void drawUnderline(const OdGePoint3d& position, const OdGeVector3d& xDirection, const OdGeVector3d& yDirection,
                       double width, const DgnTextParameters& parameters);
    void drawOverline(const OdGePoint3d& position, const OdGeVector3d& xDirection, const OdGeVector3d& yDirection,
                      double width, double height, const DgnTextParameters& parameters);
    // kind 0 diameter, 1 square; positions index the string after the symbols were replaced.
    void drawSymbols(int kind, const OdArray<OdUInt32>& positions, const OdString& string, const OdGePoint3d& position,
                     const OdGeVector3d& xDirection, const OdGeVector3d& yDirection, const OdGeVector3d& normal,
                     double charWidth, double height, const OdGiTextStyle& kitTextStyle);
    void drawSymbolText(const OdGePoint3d& position, const OdGeVector3d& xDirection, const OdGeVector3d& normal,
                        const OdGiTextStyle& kitTextStyle);

    bool diameterAsGeometry() const { return diameterAsGeometry_; }
    OdUInt32 diameterFont() const { return diameterFont_; }
    OdUInt16 diameterChar() const { return diameterChar_; }

private:
    OdDgDatabase* database_ = nullptr;
    OdDgElementId levelId_;
    OdGiWorldDraw* drawContext_ = nullptr;
    OdCmEntityColor savedColor_{OdCmEntityColor::kByColor};
    OdDbStub* savedLineStyle_ = nullptr;
    OdUInt32 savedWeight_ = 0;
    OdUInt32 savedFill_ = 0;
    bool colorChanged_ = false, styleChanged_ = false, weightChanged_ = false, fillChanged_ = false;
    bool colorSaved_ = false, styleSaved_ = false, weightSaved_ = false, fillSaved_ = false;
    bool diameterAsGeometry_ = true;
    OdUInt32 diameterFont_ = 0;
    OdUInt16 diameterChar_ = 0;
};

namespace dgn::dimtext {

// What the three block draws share: the kit style (record or the design's transient active
// settings, font by number or the default name, size = height, width factor, underline) and the
// decorations of the block's text style. False without a database.
bool setUpBlockStyle(const OdDgDimension* dimension, const OdDgTextStyleTableRecord* textStyle, OdUInt32 fontNumber,
                     double height, double charWidth, bool underline, OdGiTextStyle& kitStyle,
                     DgnTextParameters& parameters);

// From a style's lengths to the model's: the default model's working unit in storage units,
// times the ratio of the two models' master units; 1 where that is no usable number.
double modelFactor(OdDgDatabase* database, const OdDgElementId& modelId);

// The decoration fields of the parameters from the style, its lengths scaled to the model's
// units for the call (the record itself is not changed).
void applyStyleDecorations(const OdDgTextStyleTableRecord* textStyle, DgnTextParameters& parameters,
                           const OdDgElementId& modelId);

// The note's string in the note's colour (nothing for an empty string).
void drawNoteText(const OdDgDimNoteTextPart& part, const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                  const OdGePoint3d& origin, const OdGeVector3d& xDirection, const OdGeVector3d& normal);

// Every coordinate is finite.
inline bool finite(const OdGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }
inline bool finite(const OdGeVector3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool allFinite(const OdGePoint3d* points, int count);

}  // namespace dgn::dimtext
