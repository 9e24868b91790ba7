#pragma once
// What a plot style does to one element: the actions of a symbology override, each applied only
// when its flag is set, and the result an evaluation leaves on the element (the override, a
// substituted text and its flag). Plain values, copied freely.

#include "cadkit/wide_string.h"

struct OdDgSymbologyOverride {
    enum Action {
        kExclude,
        kDisplayPriority,
        kFillMode,
        kLineColor,
        kFillColor,
        kScreening,
        kTransparency,
        kFillStyle,
        kWeight,
        kLineStyle,
        kEndStyle,
        kJoinStyle,
        kTexts,
        kActionCount
    };
    // mode 0 a colour index, 1 an RGB word (red in bits 0-7), 2 grey.
    struct Color {
        OdInt32 mode = 0;
        OdInt32 index = 0;
        OdInt32 rgb = 0;
    };
    // mode 0 a weight number, any other a width.
    struct Weight {
        OdInt32 mode = 0;
        OdInt32 number = 0;
        double width = 0.0;
    };
    struct LineStyle {
        OdString name;
        double scale = 1.0;
        OdUInt8 extra = 0;
    };

    bool flags[kActionCount] = {};
    OdInt32 displayPriority = 0;
    OdInt32 fillMode = 0;  // 1 filled
    Color lineColor;
    Color fillColor;
    OdUInt8 screening = 0;     // percent
    OdUInt8 transparency = 0;  // percent
    OdInt32 fillStyle = 73;    // 73, 4 and 5: the object's own fill, end and join styles
    Weight weight;
    LineStyle lineStyle;
    OdInt32 endStyle = 4;
    OdInt32 joinStyle = 5;
    OdString text1, text2;

    bool isSet(Action a) const { return flags[a]; }
    bool anySet() const {
        for (bool f : flags)
            if (f) return true;
        return false;
    }
    void setExclude() { flags[kExclude] = true; }
    void setDisplayPriority(OdInt32 v) { displayPriority = v, flags[kDisplayPriority] = true; }
    void setFillMode(OdInt32 v) { fillMode = v, flags[kFillMode] = true; }
    void setLineColor(const Color& v) { lineColor = v, flags[kLineColor] = true; }
    void setFillColor(const Color& v) { fillColor = v, flags[kFillColor] = true; }
    void setScreening(OdUInt8 v) { screening = v, flags[kScreening] = true; }
    void setTransparency(OdUInt8 v) { transparency = v, flags[kTransparency] = true; }
    void setFillStyle(OdInt32 v) { fillStyle = v, flags[kFillStyle] = true; }
    void setWeight(const Weight& v) { weight = v, flags[kWeight] = true; }
    const LineStyle& getLineStyle() const { return lineStyle; }
    void setLineStyle(const LineStyle& v) { lineStyle = v, flags[kLineStyle] = true; }
    void setEndStyle(OdInt32 v) { endStyle = v, flags[kEndStyle] = true; }
    void setJoinStyle(OdInt32 v) { joinStyle = v, flags[kJoinStyle] = true; }
    void getTexts(OdString& a, OdString& b) const { a = text1, b = text2; }
    void setTexts(const OdString& a, const OdString& b) { text1 = a, text2 = b, flags[kTexts] = true; }
};

// One evaluation of a plot style table against an element.
struct OdDgPlotStyleResult {
    OdDgSymbologyOverride symbology;
    OdString substitutedText;
    bool textSubstituted = false;
    // Whether the result changes anything when the element draws.
    bool hasEffect() const { return symbology.anySet() || textSubstituted; }
};
