#pragma once
// What the public text classes (OdDgText2d, OdDgText3d) and text node classes (OdDgTextNode2d,
// OdDgTextNode3d) share of their property code: the setters of the text properties family and
// their checks against the design's tables. `Record` is the implementation a class reaches
// through `impl()`: ETextBase or ETextNodeBase, both of which carry `properties` and
// `propertiesChanged`.
//
// Each setter runs the write check first (checkWriteAndRecord) and marks the properties changed,
// so that a 32980 linkage that did not parse is written anew from then on.

#include "text/text_element.h"

namespace dgn::text {

// The properties of a text or node that a setter may change, marked changed.
template <class Record>
TextPropertyBlock& writableProperties(const OdDgElement* element) {
    OdDgElement::checkWriteAndRecord(element);
    auto* r = static_cast<Record*>(element->impl());
    r->propertiesChanged = true;
    return r->properties;
}

// In a database, whether its table does not know the entry; outside one nothing is refused.
inline bool unknownEntry(const OdDgElement* element, OdDgDatabaseHooks::EntryTable table, OdUInt32 entryId) {
    OdDgDatabaseHooks* hooks = dgn::databaseHooks(element->impl()->database());
    return hooks && hooks->recordByEntryId(table, entryId).isNull();
}

// A font number of 256 or more the design's font table does not know (resource fonts, below 256,
// are served from the process's map rather than the table).
inline bool fontRefused(const OdDgElement* element, OdUInt32 number) {
    return number >= 256 && unknownEntry(element, OdDgDatabaseHooks::EntryTable::kFonts, number);
}

// The big font and its flag (0 clears it); BigFontOverride is raised. A font the table refuses
// changes nothing.
template <class Record>
void setBigFont(const OdDgElement* element, OdUInt32 number) {
    OdDgElement::checkWriteAndRecord(element);
    if (number != 0 && fontRefused(element, number)) return;
    TextPropertyBlock& b = writableProperties<Record>(element);
    b.BigFont = number;
    b.BigFontFlag = number != 0;
    b.setOverride(dgn::kOverride_BigFontOverride, true);
}

// The text style and its flag; an entry id the style table does not know changes nothing.
template <class Record>
void setTextStyle(const OdDgElement* element, OdUInt32 entryId) {
    OdDgElement::checkWriteAndRecord(element);
    if (unknownEntry(element, OdDgDatabaseHooks::EntryTable::kTextStyles, entryId)) return;
    TextPropertyBlock& b = writableProperties<Record>(element);
    b.TextStyleId = entryId;
    b.TextStyleFlag = true;
}

// The record's own colour while its colour flag is set, else the element's.
template <class Record>
OdUInt32 colorOf(const Record* r) {
    return r->properties.ColorFlag ? r->properties.Color : r->colorIndex();
}

}  // namespace dgn::text

// The override flag N (number K) of class C, whose record of type R IMPL() answers.
#define DGN_TEXT_OVERRIDE_MEMBERS_DEFINE(C, R, IMPL, N, K)               \
    bool C::get##N() const { return IMPL()->properties.getOverride(K); } \
    void C::set##N(bool on) { dgn::text::writableProperties<R>(this).setOverride(K, on); }

// The members both kinds define alike, for class C whose record of type R IMPL() answers.
#define DGN_TEXT_PROPERTY_MEMBERS_DEFINE(C, R, IMPL)                                                                   \
    void C::setJustification(OdUInt16 code) {                                                                          \
        dgn::text::writableProperties<R>(this).setOverride(dgn::kOverride_JustificationOverride, true);                \
        IMPL()->justification = code;                                                                                  \
    }                                                                                                                  \
    void C::setAuxModeA(OdUInt8 mode) { dgn::text::writableProperties<R>(this).AuxModeA = mode & 3; }                  \
    void C::setAuxModeB(OdUInt8 mode) { dgn::text::writableProperties<R>(this).AuxModeB = mode & 3; }                  \
    void C::setAuxModeC(OdUInt8 mode) { dgn::text::writableProperties<R>(this).AuxModeC = mode & 3; }                  \
    void C::setAuxModeD(OdUInt8 mode) { dgn::text::writableProperties<R>(this).AuxModeD = mode & 3; }                  \
    void C::setAuxByteB(OdUInt8 value) { dgn::text::writableProperties<R>(this).AuxByteB = value; }                    \
    double C::getCharacterSpacing(int& mode) const {                                                                   \
        mode = IMPL()->properties.spacingMode();                                                                       \
        return IMPL()->properties.CharacterSpacing;                                                                    \
    }                                                                                                                  \
    void C::setCharacterSpacing(double value, int mode) {                                                              \
        dgn::text::writableProperties<R>(this).setCharacterSpacing(value, mode);                                       \
    }                                                                                                                  \
    void C::setSlantAngle(double angle) { dgn::text::writableProperties<R>(this).setSlantAngle(angle); }               \
    void C::setSlant(bool on) { dgn::text::writableProperties<R>(this).setSlant(on); }                                 \
    void C::setUnderlineOffset(double offset) { dgn::text::writableProperties<R>(this).setUnderlineOffset(offset); }   \
    void C::setOverlineOffset(double offset) { dgn::text::writableProperties<R>(this).setOverlineOffset(offset); }     \
    OdGeVector2d C::getTextOffset() const { return {IMPL()->properties.TextOffsetX, IMPL()->properties.TextOffsetY}; } \
    void C::setTextOffset(const OdGeVector2d& offset) {                                                                \
        dgn::text::writableProperties<R>(this).setTextOffset(offset.x, offset.y);                                      \
    }                                                                                                                  \
    void C::setAuxValue(OdUInt32 value) { dgn::text::writableProperties<R>(this).setAuxValue(value); }                 \
    void C::setAuxLength(double length) { dgn::text::writableProperties<R>(this).setAuxLength(length); }               \
    void C::setBigFont(OdUInt32 number) { dgn::text::setBigFont<R>(this, number); }                                    \
    void C::setTextStyleId(OdUInt32 entryId) { dgn::text::setTextStyle<R>(this, entryId); }                            \
    OdGeVector2d C::getBackgroundBorderOffset() const {                                                                \
        return {IMPL()->properties.BackgroundBorderOffsetX, IMPL()->properties.BackgroundBorderOffsetY};               \
    }                                                                                                                  \
    void C::setBackground(OdUInt32 borderLineStyle, OdUInt32 borderLineWeight, OdUInt32 borderColor,                   \
                          OdUInt32 fillColor, const OdGeVector2d& borderOffset) {                                      \
        dgn::text::writableProperties<R>(this).setBackground(borderLineStyle, borderLineWeight, borderColor,           \
                                                             fillColor, borderOffset.x, borderOffset.y);               \
    }                                                                                                                  \
    /* The colour, line style and weight of the underline or the overline, its style flag, and the */                  \
    /* three override flags that follow each other from its style override. */                                         \
    void C::setUnderlineStyle(OdUInt32 color, OdUInt32 lineStyle, OdUInt32 lineWeight) {                               \
        dgn::text::writableProperties<R>(this).setLineStyle(true, color, lineStyle, lineWeight);                       \
    }                                                                                                                  \
    void C::setOverlineStyle(OdUInt32 color, OdUInt32 lineStyle, OdUInt32 lineWeight) {                                \
        dgn::text::writableProperties<R>(this).setLineStyle(false, color, lineStyle, lineWeight);                      \
    }
