#pragma once
// The graphics element base. The text nodes it once declared live in the text area.

#include "cadkit/rx_overrule.h"
#include "complex.h"
#include "line_style_modifiers.h"

class OdDgGraphicsElement : public OdDgElement {
    ODDG_RX_FAMILY(OdDgGraphicsElement, ABST)
    // The attribute step: the drawing area's (installed by the module), or only the entity flag
    // while none is installed.
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override;
    // The explode area's explode through the element's drawing (installed by the module), or 153
    // while none is installed.
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;
    // ---- properties (every setter runs the write check first, 62 unless open for write) ----
    // Without display record the getters answer the "none" values (colour 0xFFFFFFFF, group and
    // weight -1, style 0x7FFFFFFF, class and priority 0) and the setters change nothing; a value
    // a setter does not take leaves the field as it was.
    OdUInt32 getColorIndex() const;
    void setColorIndex(OdUInt32 index);
    OdInt32 getGraphicsGroup() const;
    void setGraphicsGroup(OdUInt32 group);  // 0 to 65535
    OdUInt32 getElementClass() const;
    void setElementClass(OdUInt32 cls);  // the low four bits
    OdUInt32 getLevelEntryId() const;
    // With a database the level left and the level joined count the element (their used bit
    // follows); the header keeps the entry id even when no level has it.
    void setLevelEntryId(OdUInt32 entryId);
    OdDgElementId getLevelId() const;
    OdInt32 getLineStyleEntryId() const;
    void setLineStyleEntryId(OdInt32 entryId);
    OdInt32 getLineWeight() const;
    void setLineWeight(OdInt32 weight);  // 0 to 31, -1 and -2
    double getThickness() const;
    void setThickness(double thickness);
    // Stored values outside -10,000,000 to 10,000,000 read as 0; stored unchecked.
    OdInt32 getPriority() const;
    void setPriority(OdInt32 priority);
    // Through the visibility overrules while overruling is on and one applies: the get answers
    // the first overrule's word, the set tells the overrules and then sets the element's own bit.
    bool getInvisibleFlag() const;
    void setInvisibleFlag(bool on);
    // The element's own bit 7.
    bool getInvisibleFlagDefault() const;
    void setInvisibleFlagDefault(bool on);
    bool getPropertiesBit11() const;
    bool getPropertiesBit12() const;
    void setPropertiesBit12(bool on);
    bool getPropertiesBit13() const;
    void setPropertiesBit13(bool on);
    bool getPropertiesBit14() const;
    void setPropertiesBit14(bool on);
    bool getPropertiesBit15() const;
    void setPropertiesBit15(bool on);

    // The line style modifiers the last attribute step handed to the traits.
    // The traits keep a pointer to it while the element draws, so it lives with the element.
    OdGiDgLinetypeModifiers& drawModifiers() const { return drawModifiers_; }

private:
    mutable OdGiDgLinetypeModifiers drawModifiers_;
};

// What an application registers to decide for itself which graphics elements are invisible. The
// default bodies go on down the chain; the get ends in the element's own bit, the set in nothing.
class OdDgVisibilityOverrule : public OdRxOverrule {
    ODDG_RX_FAMILY(OdDgVisibilityOverrule, IFACE)
    virtual bool getInvisibleFlag(const OdDgGraphicsElement* element);
    virtual void setInvisibleFlag(OdDgGraphicsElement* element, bool on);
};

namespace dgn {
// The attribute step of graphics elements; null restores the plain one.
using GraphicsAttributeStep = OdUInt32 (*)(const OdDgGraphicsElement* element, OdGiDrawableTraits* traits);
void setGraphicsAttributeStep(GraphicsAttributeStep step);
}  // namespace dgn
typedef OdSmartPtr<OdDgGraphicsElement> OdDgGraphicsElementPtr;
