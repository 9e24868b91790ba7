#pragma once
// The DGN text iterator: the kit's reading of "%%" codes over a DGN text, with the code page and
// fonts of a text style; and the element fill style attribute, a small shared value.

#include "cadkit/text_layout.h"
#include "text_style.h"

// A DGN text iterator is a kit text iterator.
class OdDgTextIterator : public OdBaseTextIterator {};
typedef OdSmartPtr<OdDgTextIterator> OdDgTextIteratorPtr;

// Over the kit's OdMTextIterator, which it owns; the text must outlive it.
class OdDgTextIteratorImpl : public OdDgTextIterator {
public:
    OdDgTextIteratorImpl(const OdChar* text, int length, bool raw, OdCodePageId codePage, const OdFont* font,
                         const OdFont* bigFont)
        : characters_(text, length, raw, codePage, font, bigFont) {}
    OdUInt32 nextChar() override { return characters_.nextChar(); }
    const OdCharacterProperties& currProperties() const override { return characters_.currProperties(); }
    const OdChar* currPos() const override { return characters_.currPos(); }

private:
    OdMTextIterator characters_;
};

namespace dgn {
// A new iterator over the text (length -1: up to the terminator; raw: no "%%" codes) with the
// code page of the style's big font when it has one, else of its font, in the database (the
// system code page when neither gives one), and the style's resource fonts.
OdDgTextIteratorPtr createTextIterator(OdRxObject* database, const OdChar* text, int length, bool raw,
                                       const TextStyleData& style);
}  // namespace dgn

// Two 32-bit values and a flags word: while bit 0 is clear both values are one shared field,
// while it is set each has its own. Shared by the elements that hold it (reference counted).
class CDGAttribFillStyle : public OdRxObject {
public:
    OdUInt32 getFirstValue() const { return first_; }
    OdResult setFirstValue(OdUInt32 value) {
        first_ = value;
        return eOk;
    }
    OdUInt32 getSecondValue() const { return (flags_ & 1u) ? second_ : first_; }
    OdResult setSecondValue(OdUInt32 value) {
        ((flags_ & 1u) ? second_ : first_) = value;
        return eOk;
    }
    OdUInt32 getFlags() const { return flags_; }
    // Setting bit 0 gives the second value a field of its own, starting as the shared value.
    void setFlags(OdUInt32 flags) {
        if ((flags & 1u) && !(flags_ & 1u)) second_ = first_;
        flags_ = flags;
    }

private:
    OdUInt32 first_ = 0, second_ = 0, flags_ = 0;
};
typedef OdSmartPtr<CDGAttribFillStyle> CDGAttribFillStylePtr;
