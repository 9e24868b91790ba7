/*
 * Decides which text class a dimension segment gets and creates that text ready for layout. The
 * decision runs through an ordered list of rows in which the first match wins, and gives both a
 * row number and a kind code. createTextDraw turns the kind into an object through
 * newTextDrawOfKind, lets it read the dimension in buildText, and strips it down for a label line.
 * When no object can be made, the caller gets a null result and a warning is logged.
 */
#include <cmath>
#include <string>

#include "cadkit/path_policy.h"
#include "dimensions/dim_text_draw.h"
#include "dimensions/dim_text_angular.h"
#include "dimensions/dim_text_double_unit.h"
#include "dimensions/dim_text_one_unit.h"
#include "dimensions/dim_text_multiline.h"

namespace {

constexpr double kTol = 1e-10;

bool above(double v) { return std::fabs(v) > kTol; }

// The outcome of the selection. Several rows lead to the same kind (9 and 13 both give the simple
// double-unit text), so the row tells which rule matched where the kind alone cannot.
struct Choice {
    int row;
    OdUInt32 kind;
};

// Gathers the tests first and then walks the rows from top to bottom. The order of the returns is
// part of the rule: moving one changes which class wins when several conditions hold.
Choice choose(const OdDgDimension* dimension, const EDimension* implementation, OdUInt32 segmentNumber, bool angular,
              bool labelLine, bool note) {
    if (!dimension) return {0, kDimTextNone};
    if (!implementation) implementation = dimension->dimension();
    OdDgDimValueFormat format;
    dimension->getValueFormat(format);
    // A missing option, or one of another class, leaves its tests false.
    const OdDgDimOptionPtr toleranceOption = dimension->getOption(1);
    // This raw pointer is borrowed from toleranceOption, which therefore has to stay in scope as
    // long as tolerance is used.
    const auto* tolerance = dynamic_cast<const OdDgDimOptionTolerance*>(toleranceOption.get());
    const OdDgDimOptionPtr secondaryOption = dimension->getOption(10);
    const bool secondary = dynamic_cast<const OdDgDimOptionSecondaryUnits*>(secondaryOption.get()) != nullptr;
    const bool dual = dimension->getFlagBit6();
    // A tolerance with a text width or height of zero counts as absent in the rows that ask for
    // usable, and the plain value text is chosen.
    const bool usable = tolerance && above(tolerance->getTextWidth()) && above(tolerance->getTextHeight());
    // Upper 0.2 with lower 0.1 is stacked, because they differ. Upper and lower both 0.1 are
    // equal, unless the option asks for equal values to be stacked. Both 0 is neither, so a simple
    // text follows.
    const bool stacked =
        tolerance && (tolerance->getStackEqual() || above(tolerance->getUpperValue() - tolerance->getLowerValue()));
    const bool equal = tolerance && !stacked && above(tolerance->getUpperValue());
    const bool limit = dimension->getFlagBit8();
    // Segment numbers count from 1 here and item lists from 0, so number 3 reads list 2. Number 0
    // also reads list 0; without the test the unsigned subtraction would wrap to 4294967295.
    const OdUInt32 segment = segmentNumber == 0 ? 0 : segmentNumber - 1;
    const bool items = implementation && implementation->getTextItemCount(segment) != 0;

    // A note that has text items is not caught here and goes on to the rows below, where the items
    // lead to a multiline text unless a label line is asked for.
    if (note && !items) return {1, kDimTextNote};
    if (labelLine) return angular ? Choice{2, kDimTextLabelLineAngular} : Choice{3, kDimTextSimpleOneUnit};
    // An angular dimension whose format does not ask for an angle measure falls through to the
    // linear rows.
    if (angular && format.angleMeasure()) {
        if (items) return {4, kDimTextMultilineAngular};
        // The angular rows ask the tolerance flag as well; the linear ones do not.
        if (tolerance && dimension->getFlagBit7() && !limit && usable) {
            if (stacked) return {5, kDimTextAngularStackTolerance};
            if (equal) return {6, kDimTextAngularEqualTolerance};
        }
        return {7, kDimTextSimpleAngular};
    }
    if (items) return {8, kDimTextMultilineLinear};
    if (secondary && dual) {
        // Limit is asked before stacked and equal, so a limit text is chosen whatever the two
        // tolerance values are.
        if (!usable) return {9, kDimTextSimpleDoubleUnit};
        if (limit) return {10, kDimTextLimitToleranceDoubleUnit};
        if (stacked) return {11, kDimTextStackToleranceDoubleUnit};
        if (equal) return {12, kDimTextEqualToleranceDoubleUnit};
        return {13, kDimTextSimpleDoubleUnit};
    }
    if (!usable) return {14, kDimTextSimpleOneUnit};
    if (limit) return {15, kDimTextLimitToleranceOneUnit};
    if (stacked) return {16, kDimTextStackToleranceOneUnit};
    if (equal) return {17, kDimTextEqualToleranceOneUnit};
    return {18, kDimTextSimpleOneUnit};
}

}  // namespace

OdDgDimTextDrawPtr& OdDgDimTextDrawCreator::createTextDraw(OdDgDimTextDrawPtr& result, const OdDgDimension* dimension,
                                                           const EDimension* implementation, OdUInt32 segmentNumber,
                                                           bool angular, bool labelLine, bool note) const {
    // Cleared first, so that each early return leaves the caller a null pointer and not the text
    // of an earlier call.
    result.reset();
    if (!dimension) return result;
    // Filled in here as well as in choose, because buildText below needs the same implementation.
    if (!implementation) implementation = dimension->dimension();
    const OdUInt32 kind =
        dgn::dimtext::chooseTextKind(dimension, implementation, segmentNumber, angular, labelLine, note);
    OdString reason;
    OdDgDimTextDraw* text = dgn::dimtext::newTextDrawOfKind(kind, reason);
    if (!text) {
        cadkit::warning(OdString(u"DGN dimension text: ") + reason);
        return result;
    }
    // The new text is handed to result before buildText, so that it already has a holder while it
    // reads the dimension.
    result.reset(text);
    text->buildText(dimension, implementation);
    // The label-line changes come after buildText and act on the finished text.
    if (labelLine) {
        text->clearPrefixSuffix();
        text->disableTextFrame();
    }
    return result;
}

namespace dgn::dimtext {

OdUInt32 chooseTextKind(const OdDgDimension* dimension, const EDimension* implementation, OdUInt32 segmentNumber,
                        bool angular, bool labelLine, bool note) {
    return choose(dimension, implementation, segmentNumber, angular, labelLine, note).kind;
}

int chooseTextRow(const OdDgDimension* dimension, const EDimension* implementation, OdUInt32 segmentNumber,
                  bool angular, bool labelLine, bool note) {
    return choose(dimension, implementation, segmentNumber, angular, labelLine, note).row;
}

// An unknown kind gives an empty string and never null, which newTextDrawOfKind relies on when it
// looks at the first character.
const char* textKindClassName(OdUInt32 kind) {
    switch (kind) {
        case kDimTextSimpleAngular: return "OdDgDimSimpleAngularTextImpl";
        case kDimTextAngularEqualTolerance: return "OdDgDimAngularEqualToleranceTextImpl";
        case kDimTextAngularStackTolerance: return "OdDgDimAngularStackToleranceTextImpl";
        case kDimTextSimpleOneUnit: return "OdDgDimSimpleOneUnitTextImpl";
        case kDimTextEqualToleranceOneUnit: return "OdDgDimEqualToleranceOneUnitTextImpl";
        case kDimTextStackToleranceOneUnit: return "OdDgDimStackToleranceOneUnitTextImpl";
        case kDimTextLimitToleranceOneUnit: return "OdDgDimLimitToleranceOneUnitTextImpl";
        case kDimTextSimpleDoubleUnit: return "OdDgDimSimpleDoubleUnitTextImpl";
        case kDimTextEqualToleranceDoubleUnit: return "OdDgDimEqualToleranceDoubleUnitTextImpl";
        case kDimTextStackToleranceDoubleUnit: return "OdDgDimStackToleranceDoubleUnitTextImpl";
        case kDimTextLimitToleranceDoubleUnit: return "OdDgDimLimitToleranceDoubleUnitTextImpl";
        case kDimTextLabelLineAngular: return "OdDgDimLabelLineAngularTextImpl";
        case kDimTextMultilineLinear: return "OdDgDimMultilineLinearImpl";
        case kDimTextMultilineAngular: return "OdDgDimMultilineAngularImpl";
        case kDimTextNote: return "OdDgDimNoteTextImpl";
        default: return "";
    }
}

// The classes by kind code. A class that is built gets its case here (one line each).
OdDgDimTextDraw* newTextDrawOfKind(OdUInt32 kind, OdString& reason) {
    // The caller takes over the new object. The reason is written only when null is returned.
    switch (kind) {
        case kDimTextSimpleOneUnit: return new OdDgDimSimpleOneUnitTextImpl;
        case kDimTextEqualToleranceOneUnit: return new OdDgDimEqualToleranceOneUnitTextImpl;
        case kDimTextStackToleranceOneUnit: return new OdDgDimStackToleranceOneUnitTextImpl;
        case kDimTextLimitToleranceOneUnit: return new OdDgDimLimitToleranceOneUnitTextImpl;
        case kDimTextSimpleAngular: return new OdDgDimSimpleAngularTextImpl;
        case kDimTextAngularEqualTolerance: return new OdDgDimAngularEqualToleranceTextImpl;
        case kDimTextAngularStackTolerance: return new OdDgDimAngularStackToleranceTextImpl;
        case kDimTextLabelLineAngular: return new OdDgDimLabelLineAngularTextImpl;
        case kDimTextNote: return new OdDgDimNoteTextImpl;
        case kDimTextSimpleDoubleUnit: return new OdDgDimSimpleDoubleUnitTextImpl;
        case kDimTextEqualToleranceDoubleUnit: return new OdDgDimEqualToleranceDoubleUnitTextImpl;
        case kDimTextStackToleranceDoubleUnit: return new OdDgDimStackToleranceDoubleUnitTextImpl;
        case kDimTextLimitToleranceDoubleUnit: return new OdDgDimLimitToleranceDoubleUnitTextImpl;
        case kDimTextMultilineLinear: return new OdDgDimMultilineLinearImpl;
        case kDimTextMultilineAngular: return new OdDgDimMultilineAngularImpl;
        default: break;
    }
    // A kind that has a name but no case above gets the first wording, a code without a name the
    // second.
    const char* name = textKindClassName(kind);
    reason = *name ? OdString::fromUtf8(std::string(name) + " is not built yet; the segment has no text")
                   : OdString::fromUtf8("kind code " + std::to_string(kind) + " has no text class");
    return nullptr;
}

}  // namespace dgn::dimtext
