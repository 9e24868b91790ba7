#pragma once
// What an element hands over of its references into the tables when elements are gathered or
// copied between databases: a collector told each reference, and the id map of a copy that gives
// each its counterpart in the destination. The helpers leave out the values that name nothing.

#include "cadkit/types.h"
#include "element_general.h"

namespace dgn {

class SymbologyReferenceCollector {
public:
    virtual ~SymbologyReferenceCollector() = default;
    virtual void handle(OdUInt64 handle) = 0;
    virtual void level(OdUInt32 entryId) = 0;
    virtual void textStyle(OdUInt32 entryId) = 0;
    virtual void font(OdUInt32 number) = 0;
    virtual void lineStyle(OdInt32 number) = 0;

    // Nothing for 0.
    void addHandleReference(OdUInt64 h) {
        if (h) handle(h);
    }
    void addLevelReference(OdUInt32 id) {
        if (id) level(id);
    }
    void addTextStyleReference(OdUInt32 id) {
        if (id) textStyle(id);
    }
    void addFontReference(OdUInt32 number) {
        if (number) font(number);
    }
    // Nothing for the built-in styles 0-7 and the by-level and by-cell values.
    void addLineStyleReference(OdInt32 number) {
        if ((number < 0 || number > 7) && number != 0x7FFFFFFF && number != 0x7FFFFFFE) lineStyle(number);
    }
};

// A value the copy did not map stays as it is.
class SymbologyReferenceMap {
public:
    virtual ~SymbologyReferenceMap() = default;
    virtual OdUInt64 translateHandle(OdUInt64 handle) const = 0;
    virtual OdUInt32 translateLevelId(OdUInt32 entryId) const = 0;
    virtual OdUInt32 translateTextStyleId(OdUInt32 entryId) const = 0;
    virtual OdUInt32 translateFontId(OdUInt32 number) const = 0;
    virtual OdInt32 translateLineStyleId(OdInt32 number) const = 0;
    virtual OdUInt32 translateColorIndex(OdUInt32 color) const = 0;
    // Entry ids of dimension styles; a map that knows none keeps the number.
    virtual OdUInt32 translateDimStyleId(OdUInt32 entryId) const { return entryId; }
};

// An element's own references, which every element's collection and translation start with: its
// level and line style (and, translated, its colour); nothing for an element without graphics
// data.
inline void collectElementSymbology(CDGElementGeneral& element, SymbologyReferenceCollector& c) {
    CDGDispHeader* display = element.getDisplayHeader();
    if (!display) return;
    c.addLevelReference(element.getElementHeader().level);
    c.addLineStyleReference(element.lineStyle());
}
inline void translateElementSymbology(CDGElementGeneral& element, const SymbologyReferenceMap& map) {
    CDGDispHeader* display = element.getDisplayHeader();
    if (!display) return;
    element.setLevelField(map.translateLevelId(element.getElementHeader().level));
    element.setLineStyle(map.translateLineStyleId(element.lineStyle()));
    element.setColorIndex(map.translateColorIndex(element.colorIndex()));
}

}  // namespace dgn
