/*
 * Builds a text iterator whose code page and fonts come from a text style.
 */
#include "text/text_iterator.h"

#include "text/font_map.h"
#include "text/font_table.h"
#include "text/text_element.h"

OdDgTextIteratorPtr dgn::createTextIterator(OdRxObject* database, const OdChar* text, int length, bool raw,
                                            const TextStyleData& style) {
    const OdUInt32 fontNumber = style.BigFont != 0 ? style.BigFont : style.FontNumber;
    const OdCodePageId codePage = fontCodePage(database, fontNumber);
    RscFontLookup fonts;
    // A style font outside the resource range leaves this pointer null; only its number then
    // counts, in the code page lookup above.
    const OdFont* font = isRscFontNumber(style.FontNumber) ? fonts.font(style.FontNumber) : nullptr;
    const OdFont* bigFont = style.BigFont != 0 && isRscFontNumber(style.BigFont) ? fonts.font(style.BigFont) : nullptr;
    // The smart pointer takes over the new object's first reference.
    return OdDgTextIteratorPtr(new OdRxObjectImpl<OdDgTextIteratorImpl>(text, length, raw, codePage, font, bigFont),
                               cadkit::kAttach);
}
