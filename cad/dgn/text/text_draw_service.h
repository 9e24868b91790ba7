#pragma once
// What the text classes hand to the drawing area: the drawing of a text, a text style's attribute
// step and its kit text style, the justification point (which measures) and applying a style
// (which needs the models). The drawing area sits above the text area (it needs the database,
// the models and the drawing context), so the module installs it here; without it texts draw
// nothing and styles fill nothing.

#include "cadkit/ge_basic.h"
#include "cadkit/gi_drawable.h"

class OdDgElement;
class OdDgElementId;
class OdDgTextStyleTableRecord;
class OdGiTextStyle;

namespace dgn {

class TextDrawService {
public:
    virtual ~TextDrawService() = default;
    // A 2D or 3D text into a world draw; false asks for the viewport draw.
    virtual bool drawText(const OdDgElement* text, OdGiWorldDraw* worldDraw) const = 0;
    virtual void drawTextInViewport(const OdDgElement* text, OdGiViewportDraw* viewportDraw) const = 0;
    virtual OdUInt32 setStyleAttributes(const OdDgTextStyleTableRecord* style, OdGiDrawableTraits* traits) const = 0;
    virtual void fillGiTextStyle(const OdDgTextStyleTableRecord* style, OdGiTextStyle& out) const = 0;
    virtual OdGePoint3d justificationPoint(const OdDgElement* text) const = 0;
    virtual void setJustificationPoint(const OdDgElement* text, const OdGePoint3d& point) const = 0;
    virtual bool applyTextStyle(OdDgElement* text, const OdDgElementId& styleId) const = 0;
    // A text node: its marker where the view shows text nodes, then its components.
    virtual bool drawTextNode(const OdDgElement* node, OdGiWorldDraw* worldDraw) const = 0;
    virtual bool applyTextStyleToNode(OdDgElement* node, const OdDgElementId& styleId) const = 0;
};

// Null removes it.
void setTextDrawService(const TextDrawService* service);
const TextDrawService* textDrawService();

}  // namespace dgn
