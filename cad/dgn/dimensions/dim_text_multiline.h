#pragma once
// Multiline dimension text: a segment whose text is a run of text items instead of one value
// string. Each item has its own font, size, text properties and offset, and may end the line
// after it; a "*" in an item stands for the segment's formatted value. The items are laid out in
// lines stacked from the top down, the last line's bottom at y = 0, every line aligned by the
// first item's justification code (6 to 8 centred, 9 to 14 right, others left) on the widest one.
//
// The items come from the dimension's text item linkages (22238, type 5) that its implementation
// keeps under the item segment: layout index - 1, at least 0. A linkage gives an item:
//   word 1      font number
//   word 2      justification code
//   word 3      not 0: the line ends after this item
//   point       offset (its y takes part in the line's height)
//   value 1, 2  text height and character width (the width factor is their ratio)
//   value 3, 4  the text size pair
//   string      the text, 8-bit in the dimension's code page
//   attributes  the text properties (underline, slant, bold, small script, own offset, colour,
//               character spacing, text style entry id, decorations, the two override words)
// Lengths are kept in the model's master units; when the dimension lies in a model they go into
// the units its geometry is drawn in (those of the model's working-unit level).
//
// The inherited value (one-unit) or angle block only formats the value; it is never drawn.

#include "dimensions/dim_text_angular.h"
#include "dimensions/dim_text_one_unit.h"
#include "text/text_properties.h"

namespace dgn::dimtext {

// The text properties of one item.
struct ItemTextParameters {
    // Flags, slant, spacing, own offset, colour, style entry id, decorations and the two override
    // words, as a text keeps them.
    TextPropertyBlock block;
    double textSizeX = 0.0, textSizeY = 0.0;
    bool lineBreak = false;
    // The entry id as the item names it: -1 (no style) at construction.
    OdInt32 textStyleEntryId() const { return static_cast<OdInt32>(block.TextStyleId); }
};

}  // namespace dgn::dimtext

// One text item of a multiline text.
class OdDgDimensionMultilineTextItem {
public:
    OdDgDimensionMultilineTextItem() = default;
    virtual ~OdDgDimensionMultilineTextItem() = default;
    OdDgDimensionMultilineTextItem(const OdDgDimensionMultilineTextItem&) = default;
    OdDgDimensionMultilineTextItem& operator=(const OdDgDimensionMultilineTextItem&) = default;

    // The 44 override flags by which the item's properties stay its own when a text style is
    // applied: bits 0 to 31 of the first override word, then bits 0 to 11 of the second.
#define DGN_MULTILINE_ITEM_OVERRIDE_GETTER(N, K) \
    virtual bool get##N() const { return textParams.block.getOverride(K); }
    DGN_TEXT_OVERRIDE_FLAGS(DGN_MULTILINE_ITEM_OVERRIDE_GETTER)
#undef DGN_MULTILINE_ITEM_OVERRIDE_GETTER

    // Whether the laid-out item takes no room (its box within 1e-10 of zero width): it is neither
    // drawn nor part of the extents.
    bool isEmpty() const;
    double width() const;

    OdUInt32 fontNumber = 0;
    double textHeight = 0.0;
    double textWidth = 0.0;
    // On filling the linkage's offset; after layout the item's place in the text frame.
    OdGePoint2d offset;
    OdInt32 justification = 0;
    dgn::dimtext::ItemTextParameters textParams;
    OdString text;
    // After layout (0,0,0) to (measured width, measured height, 0).
    OdGeExtents3d box;
};

using OdDgDimMultilineTextItems = OdArray<OdDgDimensionMultilineTextItem>;

namespace dgn::dimtext {

// The items of the dimension's item segment for this layout index (index - 1, at least 0),
// each filled from its linkage and converted from master units to the model's working units when
// the dimension lies in a model. Without a dimension or implementation the items stay as they
// are. An item whose sizes or offsets are no finite numbers is left out (the line it ended ends on
// the item before); one warning tells how many.
void fillMultilineItems(OdDgDimMultilineTextItems& items, const OdDgDimension* dimension,
                        const EDimension* implementation, OdUInt32 segmentIndex);
// One item from its linkage (no model conversion).
OdDgDimensionMultilineTextItem itemFromLinkage(const OdDgDimensionTextItemLinkage& linkage, OdCodePageId codePage);
// Each item measured (its first "*" replaced by the value string), then placed in its line. An
// item whose stored text is longer than kLongestText, or that would show a value longer than that,
// is left out, and so is one whose measured size is no finite number: one warning for each kind
// tells how many, and the line such an item ended ends on the item before. Lines that together
// overflow the finite numbers leave every item out with one warning.
void layoutMultilineItems(OdDgDimMultilineTextItems& items, const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                          const OdString& valueString);
// The union of the items' boxes at their offsets, with (0,0,0).
OdGeExtents3d multilineExtents(const OdDgDimMultilineTextItems& items);
// Every item that is not empty drawn in the frame, then the text frame; the text symbology is
// applied around them. An item whose place is no finite number is not drawn (one warning tells
// how many); without a dimension nothing is drawn.
void drawMultilineItems(OdDgDimTextDraw& text, const OdDgDimMultilineTextItems& items, const OdDgDimension* dimension,
                        OdGiWorldDraw* drawContext, const OdGePoint3d& origin, const OdGeVector3d& direction,
                        const OdGeVector3d& normal);

}  // namespace dgn::dimtext

// Multiline text of an angular dimension (kind 15): the angle formatted as the simple angle text
// does, shown where an item has a "*".
class OdDgDimMultilineAngularImpl : public OdDgDimSimpleAngularTextImpl {
public:
    ~OdDgDimMultilineAngularImpl() override;
    // The implementation passed as the second argument is where the items are read from.
    bool layoutText(const OdDgDimension* dimension, const EDimension* implementation, OdGiWorldDraw* drawContext,
                    double value, OdUInt32 segmentIndex, double scale) override;
    bool drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                  const OdGeVector3d& direction, const OdGeVector3d& normal) override;
    OdGeExtents3d& getExtents(OdGeExtents3d& extents, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    OdUInt32 getTextKind() const override { return kDimTextMultilineAngular; }

    OdDgDimMultilineTextItems items;
    OdGeExtents3d box;
};

// Multiline text of a linear dimension (kind 14): the value scaled and formatted as the simple
// one-unit text does, shown where an item has a "*".
class OdDgDimMultilineLinearImpl : public OdDgDimSimpleOneUnitTextImpl {
public:
    ~OdDgDimMultilineLinearImpl() override;
    void buildText(const OdDgDimension* dimension, const EDimension* implementation) override;
    // The implementation passed as the second argument is where the items are read from.
    bool layoutText(const OdDgDimension* dimension, const EDimension* implementation, OdGiWorldDraw* drawContext,
                    double value, OdUInt32 segmentIndex, double scale) override;
    bool drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext, const OdGePoint3d& origin,
                  const OdGeVector3d& direction, const OdGeVector3d& normal) override;
    OdGeExtents3d& getExtents(OdGeExtents3d& extents, OdUInt32 reserved1 = 0, OdUInt32 reserved2 = 0) const override;
    OdUInt32 getTextKind() const override { return kDimTextMultilineLinear; }
    void clearPrefixSuffix() override;

    OdDgDimMultilineTextItems items;
    OdGeExtents3d box;

private:
    OdDgDimTextPart builtValue_;
};
