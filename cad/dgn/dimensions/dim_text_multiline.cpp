#include "dimensions/dim_text_multiline.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cadkit/errors.h"
#include "cadkit/path_policy.h"
#include "database/database.h"
#include "dimensions/dim_text_blocks.h"
#include "dimensions/dim_text_geometry.h"
#include "dimensions/dim_text_measurer.h"
#include "models/model_classes.h"
#include "text/drawing/text_drawing.h"
#include "text/text_element.h"
#include "text/text_style.h"

namespace {

using dgn::dimtext::finite;
using dgn::dimtext::kLongestText;
using dgn::dimtext::safeDivisor;
using dgn::dimtext::textStyleOfEntry;

constexpr double kTiny = 1e-10;
constexpr double kSmallScript = 0.3;
// The width and spacing factors handed to the kit stay within the bounds the text drawing keeps:
// a huge or tiny finite size must not reach it as an infinite factor.
constexpr double kMaxFactor = 1e6;

bool finite2(const OdGePoint2d& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

double bounded(double v, double low, double high) { return std::isfinite(v) ? std::clamp(v, low, high) : 1.0; }

// What is left out is told against the dimension; a text handed no dimension still tells it.
void warnLeftOut(const OdDgDimension* dimension, const std::string& why) {
    const OdString reason = OdString::fromUtf8(why);
    if (dimension)
        dgn::dimtext::warnTextLeftOut(dimension, reason.c_str());
    else
        cadkit::warning(OdString(u"DGN dimension: ") + reason + OdString(u"; the text is left out"));
}

std::string counted(int n, const char* one, const char* many) { return std::to_string(n) + (n == 1 ? one : many); }

// The text style's properties into the item's copy of its text parameters, row by row as every
// text block takes a style: each where the item keeps no override words (its flag that they are
// present is off) or its override bit for that property is clear. The style's text size is taken
// at the model's scale, or at the item's own width against the style's when both have one.
// Colour, spacing and offsets are no part of what a style gives: the item keeps its own.
void applyItemStyle(dgn::dimtext::ItemTextParameters& p, const OdDgTextStyleTableRecord* record, OdDgDatabase* database,
                    const OdDgElementId& modelId) {
    if (!record) return;
    TextStyleData d;
    try {
        d = dgn::textStyleImpl(record)->resolvedData();
    } catch (const OdError& e) {
        // A style whose parents cannot be reached leaves the item to its own properties.
        if (e.code() != eInvalidInput) throw;
        return;
    }
    double a = dgn::dimtext::modelFactor(database, modelId);
    if (std::fabs(p.textSizeX) > kTiny && std::fabs(d.Width) > kTiny) a = p.textSizeX / d.Width;
    TextPropertyBlock& b = p.block;
    // The flag under which the override words are kept with the item.
    const bool overridesPresent = b.AuxFlagE;
    const auto open = [&](int k) { return !overridesPresent || !b.getOverride(k); };
    const OdUInt32 smallScript = d.Flags & 0x30u;
    if (open(41)) b.SubscriptFlag = smallScript == 0x20u;
    if (open(42)) b.SuperscriptFlag = smallScript == 0x10u;
    if (open(16)) b.BoldFlag = d.flag(0x8);
    if (open(15)) b.SlantFlag = d.flag(0x4);
    if (open(4)) b.SlantAngle = d.SlantAngle;
    if (open(20)) b.BackgroundFlag = d.flag(0x40);
    if (open(24)) b.BackgroundFillColor = d.BackgroundFillColor;
    if (open(23)) b.BackgroundBorderColor = d.BackgroundBorderColor;
    if (open(21)) b.BackgroundBorderLineStyle = d.BackgroundBorderLineStyle;
    if (open(22)) b.BackgroundBorderLineWeight = d.BackgroundBorderLineWeight;
    if (open(14)) b.OverlineFlag = d.flag(0x2);
    if (open(31)) b.OverlineColor = d.OverlineColor;
    if (open(30)) b.OverlineLineWeight = d.OverlineLineWeight;
    if (open(29)) b.OverlineLineStyle = d.OverlineLineStyle;
    if (open(13)) b.UnderlineFlag = d.flag(0x1);
    if (open(26)) b.UnderlineLineStyle = d.UnderlineLineStyle;
    if (open(28)) b.UnderlineColor = d.UnderlineColor;
    if (open(27)) b.UnderlineLineWeight = d.UnderlineLineWeight;
    if (open(25) && std::isfinite(a)) {
        p.textSizeX = d.Width * a;
        p.textSizeY = d.Height * a;
    }
}

// The decorations the string drawing takes from an item's text properties.
DgnTextParameters decorations(const TextPropertyBlock& b) {
    DgnTextParameters p;
    p.underline = b.UnderlineFlag;
    p.slanted = b.SlantFlag;
    p.slantAngle = b.SlantAngle;
    p.backgroundBox = b.BackgroundFlag;
    p.underlineOffset = b.UnderlineOffset;
    p.overline = b.OverlineFlag;
    p.overlineOffset = b.OverlineOffset;
    p.ownUnderlineSymbology = b.UnderlineStyleFlag;
    p.underlineColor = b.UnderlineColor;
    p.underlineWeight = b.UnderlineLineWeight;
    p.underlineStyle = b.UnderlineLineStyle;
    p.ownOverlineSymbology = b.OverlineStyleFlag;
    p.overlineColor = b.OverlineColor;
    p.overlineWeight = b.OverlineLineWeight;
    p.overlineStyle = b.OverlineLineStyle;
    p.backgroundFillColor = b.BackgroundFillColor;
    p.backgroundBorderColor = b.BackgroundBorderColor;
    p.backgroundBorderStyle = b.BackgroundBorderLineStyle;
    p.backgroundBorderWeight = b.BackgroundBorderLineWeight;
    p.backgroundMarginX = b.BackgroundBorderOffsetX;
    p.backgroundMarginY = b.BackgroundBorderOffsetY;
    return p;
}

bool smallScript(const TextPropertyBlock& b) { return b.SubscriptFlag || b.SuperscriptFlag; }

// One item (its "*" already replaced) measured: its box from (0,0,0) to the measured width and
// height.
void layoutItem(OdDgDimensionMultilineTextItem& item, const OdDgDimension* dimension, OdGiWorldDraw* drawContext) {
    const TextPropertyBlock& b = item.textParams.block;
    OdDgDatabase* database = dimension ? dimension->database() : nullptr;
    // Without a style of its own the item is measured in the design's active settings (the
    // measurer's own fall-back).
    const OdInt32 entry = item.textParams.textStyleEntryId();
    OdDgTextStyleTableRecordPtr style =
        entry > 0 ? textStyleOfEntry(database, static_cast<OdUInt32>(entry)) : OdDgTextStyleTableRecordPtr();
    OdDgDimTextMeasurer measurer(drawContext, database, style.get(), item.fontNumber,
                                 item.textWidth / safeDivisor(item.textHeight));
    item.box = OdGeExtents3d();
    item.box.addPoint(OdGePoint3d(0, 0, 0));
    double height = item.textHeight, width = item.textWidth;
    if (smallScript(b)) {
        height *= kSmallScript;
        width *= kSmallScript;
    }
    double w = item.text.getLength() * width;
    OdGeExtents3d measured;
    if (!item.text.isEmpty() && measurer.measure(height, item.text, b.UnderlineFlag, measured, b.SlantAngle, false)) {
        item.box.addPoint(measured.minPoint());
        item.box.addPoint(measured.maxPoint());
        w = item.box.maxPoint().x;
    }
    const OdGePoint3d top = item.box.maxPoint();
    item.box.addPoint(OdGePoint3d(w, top.y, top.z));
}

struct Line {
    double width = 0.0;
    double height = 0.0;
};

}  // namespace

bool OdDgDimensionMultilineTextItem::isEmpty() const { return std::fabs(width()) <= kTiny; }

double OdDgDimensionMultilineTextItem::width() const {
    return box.isValidExtents() ? box.maxPoint().x - box.minPoint().x : 0.0;
}

namespace dgn::dimtext {

OdDgDimensionMultilineTextItem itemFromLinkage(const OdDgDimensionTextItemLinkage& linkage, OdCodePageId codePage) {
    OdDgDimensionMultilineTextItem item;
    item.fontNumber = linkage.getWord(1);
    item.justification = static_cast<OdInt32>(linkage.getWord(2));
    item.textParams.lineBreak = linkage.getWord(3) != 0;
    item.offset = linkage.getPoint();
    item.textHeight = linkage.getValue(1);
    item.textWidth = linkage.getValue(2);
    item.textParams.textSizeX = linkage.getValue(3);
    item.textParams.textSizeY = linkage.getValue(4);
    const OdBinaryData& bytes = linkage.getStringBytes();
    item.text = bytes.size() == 0 ? OdString()
                                  : dgn::decodeTextBytes(bytes.getPtr(), static_cast<OdUInt32>(bytes.size()), codePage);
    // A record that ends early keeps the values read before its end; one that cannot be read at
    // all leaves the defaults.
    CDGAttribText record;
    if (dgn::readTextItemAttributes(linkage, record) != eInvalidInput) item.textParams.block.unpackFrom(record);
    TextPropertyBlock& b = item.textParams.block;
    if (!b.SlantFlag) b.SlantAngle = 0.0;
    return item;
}

void fillMultilineItems(OdDgDimMultilineTextItems& items, const OdDgDimension* dimension,
                        const EDimension* implementation, OdUInt32 segmentIndex) {
    if (!dimension || !implementation) return;
    items.clear();
    const OdUInt32 k = segmentIndex > 0 ? segmentIndex - 1 : 0;
    const OdUInt32 count = implementation->getTextItemCount(k);
    if (count == 0) return;
    // The items keep their lengths in the model's master units, whatever units the model's
    // geometry is in now: they go into the units the dimension's own lengths are drawn in.
    OdDgModelPtr model = dgn::dimtext::owningModel(dimension);
    const double f = model ? model->getConversionFactor(dgn::kMasterUnits, model->getWorkingUnitLevel()) : 1.0;
    const auto uors = [f](double v) { return v * f; };
    items.reserve(static_cast<int>(std::min<OdUInt32>(count, 1u << 20)));
    int leftOut = 0;
    for (OdUInt32 i = 0; i < count; ++i) {
        OdDgDimensionTextItemLinkagePtr linkage = implementation->getTextItem(k, i);
        if (linkage.isNull()) continue;
        OdDgDimensionMultilineTextItem item = itemFromLinkage(*linkage, implementation->codePage());
        item.textHeight = uors(item.textHeight);
        item.textWidth = uors(item.textWidth);
        item.offset = OdGePoint2d(uors(item.offset.x), uors(item.offset.y));
        TextPropertyBlock& b = item.textParams.block;
        b.TextOffsetX = uors(b.TextOffsetX);
        b.TextOffsetY = uors(b.TextOffsetY);
        item.textParams.textSizeX = uors(item.textParams.textSizeX);
        item.textParams.textSizeY = uors(item.textParams.textSizeY);
        const bool usable = std::isfinite(item.textHeight) && std::isfinite(item.textWidth) && finite2(item.offset) &&
                            std::isfinite(b.TextOffsetX) && std::isfinite(b.TextOffsetY) &&
                            std::isfinite(b.SlantAngle) && std::isfinite(b.CharacterSpacing);
        if (!usable) {
            // Only this item is left out; the line it ended ends on the item before.
            ++leftOut;
            if (item.textParams.lineBreak && !items.isEmpty()) items[items.size() - 1].textParams.lineBreak = true;
            continue;
        }
        items.append(item);
    }
    if (leftOut > 0)
        warnLeftOut(dimension, counted(leftOut, " text item has", " text items have") +
                                   " a size or an offset that is not a number");
}

void layoutMultilineItems(OdDgDimMultilineTextItems& items, const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                          const OdString& valueString) {
    if (items.isEmpty()) return;
    // A text grown past the longest one by the value string is left out before anything is
    // measured: it would only cost time and fill the line.
    OdDgDimMultilineTextItems kept;
    kept.reserve(items.size());
    int tooLong = 0;
    // The limit holds for the text as stored and for the value in it: a stored text of the
    // longest length keeps its place whatever the value adds.
    const bool valueTooLong = valueString.getLength() > kLongestText;
    for (const OdDgDimensionMultilineTextItem& item : items) {
        OdDgDimensionMultilineTextItem copy = item;
        const int star = copy.text.find(OdChar('*'));
        if (copy.text.getLength() > kLongestText || (star >= 0 && valueTooLong)) {
            ++tooLong;
            if (copy.textParams.lineBreak && !kept.isEmpty()) kept[kept.size() - 1].textParams.lineBreak = true;
            continue;
        }
        if (star >= 0) copy.text = copy.text.left(star) + valueString + copy.text.mid(star + 1);
        kept.append(copy);
    }
    if (tooLong > 0)
        warnLeftOut(dimension, counted(tooLong, " text item is", " text items are") + " longer than " +
                                   std::to_string(kLongestText) + " characters");
    // Each item measured; one whose size or box is no finite number is left out alone.
    items.clear();
    int notNumbers = 0;
    for (OdDgDimensionMultilineTextItem& item : kept) {
        layoutItem(item, dimension, drawContext);
        if (!std::isfinite(item.textHeight) || !std::isfinite(item.textWidth) || !finite2(item.offset) ||
            !finite(item.box.minPoint()) || !finite(item.box.maxPoint())) {
            ++notNumbers;
            if (item.textParams.lineBreak && !items.isEmpty()) items[items.size() - 1].textParams.lineBreak = true;
            continue;
        }
        items.append(item);
    }
    if (notNumbers > 0)
        warnLeftOut(dimension,
                    counted(notNumbers, " text item has", " text items have") + " a size that is not a number");
    const int n = items.size();
    if (n == 0) return;

    // The lines: width, and height from the first item's height grown by the spread of the
    // items' offsets against the line's first item that takes room.
    std::vector<Line> lines;
    std::vector<int> lineOf(static_cast<std::size_t>(n));
    double width = items[0].width(), base = items[0].textHeight, g = 0.0, h = 0.0;
    bool hasReference = !items[0].isEmpty();
    double reference = items[0].offset.y;
    for (int i = 1; i < n; ++i) {
        const OdDgDimensionMultilineTextItem& item = items[i];
        if (items[i - 1].textParams.lineBreak) {
            lines.push_back(Line{width, base + g - h});
            width = item.width();
            base = item.textHeight;
            g = h = 0.0;
            hasReference = !item.isEmpty();
            reference = item.offset.y;
        } else {
            width += item.width();
            if (!item.isEmpty()) {
                if (!hasReference) {
                    hasReference = true;
                    reference = item.offset.y;
                } else {
                    const double d = reference - item.offset.y;
                    if (d > g)
                        g = d;
                    else if (d < h)
                        h = d;
                }
            }
        }
        lineOf[static_cast<std::size_t>(i)] = static_cast<int>(lines.size());
    }
    lines.push_back(Line{width, base + g - h});
    const double gap = lines.back().height / 2;

    double widest = 0.0;
    for (const Line& l : lines) widest = std::max(widest, l.width);
    const OdInt32 code = items[0].justification;
    const auto lineStart = [&](const Line& l) {
        if (code >= 6 && code <= 8) return (widest - l.width) / 2;
        if (code >= 9 && code <= 14) return widest - l.width;
        return 0.0;
    };
    // Stacked from the top down, the last line's bottom at 0.
    std::vector<double> bottom(lines.size(), 0.0);
    for (std::size_t j = lines.size() - 1; j-- > 0;) bottom[j] = bottom[j + 1] + gap + lines[j + 1].height;
    // Items each of finite size can still add up past the numbers: lines too wide or a stack too
    // high leave the whole text out.
    bool placesFinite = std::isfinite(widest) && std::isfinite(bottom[0]) && std::isfinite(gap);
    for (const Line& l : lines) placesFinite = placesFinite && std::isfinite(l.width) && std::isfinite(l.height);

    int current = -1;
    double x = 0.0;
    for (int i = 0; i < n && placesFinite; ++i) {
        OdDgDimensionMultilineTextItem& item = items[i];
        const int l = lineOf[static_cast<std::size_t>(i)];
        const Line& line = lines[static_cast<std::size_t>(l)];
        if (l != current) {
            current = l;
            x = lineStart(line);
        }
        item.offset.x = x - item.box.minPoint().x;
        item.offset.y = bottom[static_cast<std::size_t>(l)] + (line.height - item.textHeight) / 2;
        x += item.width();
        placesFinite = placesFinite && std::isfinite(x) && finite2(item.offset);
    }
    if (placesFinite) {
        const OdGeExtents3d e = multilineExtents(items);
        placesFinite = finite(e.minPoint()) && finite(e.maxPoint());
    }
    if (!placesFinite) {
        warnLeftOut(dimension, "its text items have sizes that are not numbers");
        items.clear();
    }
}

OdGeExtents3d multilineExtents(const OdDgDimMultilineTextItems& items) {
    OdGeExtents3d e;
    e.addPoint(OdGePoint3d(0, 0, 0));
    for (const OdDgDimensionMultilineTextItem& item : items) {
        if (item.isEmpty()) continue;
        const OdGePoint3d lo = item.box.minPoint(), hi = item.box.maxPoint();
        e.addPoint(OdGePoint3d(hi.x + item.offset.x, hi.y + item.offset.y, hi.z));
        e.addPoint(OdGePoint3d(lo.x + item.offset.x, lo.y + item.offset.y, lo.z));
    }
    return e;
}

namespace {

// One item at `at` in the frame of x, y and normal. False when its place is no finite number
// (it is not drawn).
bool drawItem(const OdDgDimensionMultilineTextItem& item, const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
              const OdGePoint3d& at, const OdGeVector3d& x, const OdGeVector3d& y, const OdGeVector3d& normal,
              const OdDgDimTextSymbology& symbology) {
    OdDgDatabase* database = dimension->database();
    if (!database) return true;
    dgn::dimtext::ItemTextParameters params = item.textParams;
    const OdInt32 entry = params.textStyleEntryId();
    OdDgTextStyleTableRecordPtr record =
        entry < 1 ? dimensionTextStyle(dimension) : textStyleOfEntry(database, static_cast<OdUInt32>(entry));
    if (record.isNull()) record = transientActiveStyle(database);
    OdGiTextStyle style;
    if (record) record->fillGiTextStyle(style);
    if (entry >= 1 && record) {
        OdDgModelPtr model = dgn::dimtext::owningModel(dimension);
        const OdDgElementId modelId = model ? model->elementId() : database->getActiveModelId();
        applyItemStyle(params, record.get(), database, modelId);
    }
    const TextPropertyBlock& b = params.block;
    OdUInt32 colour = 0;
    bool applyColour = false;
    if (b.ColorFlag) {
        colour = b.Color;
        applyColour = true;
    } else if (symbology.useColour()) {
        colour = symbology.colour;
        applyColour = true;
    }
    OdDgFontTableRecordPtr font = findDimensionFont(database, item.fontNumber);
    if (!font) return true;
    const bool italic = b.SlantFlag && std::fabs(b.SlantAngle) <= kTiny;
    setKitFont(style, font.get(), b.BoldFlag, italic);
    dgn::text::loadKeptFonts(style, database);

    const double textHeight = item.textHeight, textWidth = item.textWidth;
    style.setTextSize(textHeight);
    style.setXScale(bounded(std::fabs(textWidth) / safeDivisor(std::fabs(textHeight)), 1.0 / kMaxFactor, kMaxFactor));
    const double pitch = textWidth * 0.7;
    style.setTrackingPercent(
        std::fabs(pitch) <= kTiny ? 1.0 : bounded((b.CharacterSpacing + pitch) / pitch, -kMaxFactor, kMaxFactor));
    const bool slanted = b.SlantFlag && std::fabs(b.SlantAngle) > kTiny;
    style.setObliquingAngle(slanted ? b.SlantAngle : 0.0);

    OdGePoint3d position = at;
    if (b.OffsetFlag) position += x * b.TextOffsetX + y * b.TextOffsetY;
    OdGeVector3d up = y;
    if (b.SlantFlag) up.rotateBy(-b.SlantAngle, normal);
    double height = std::fabs(textHeight), charWidth = std::fabs(textWidth);
    if (b.SubscriptFlag || b.SuperscriptFlag) {
        style.setTextSize(kSmallScript * textHeight);
        position += up * (std::fabs(textHeight) * (b.SubscriptFlag ? -0.25 : 0.75));
        height *= kSmallScript;
        charWidth *= kSmallScript;
    }
    if (!finite(position) || !finite(up)) return false;
    OdDgDimTextGeometryDraw geometry;
    geometry.initFromDimension(dimension);
    geometry.drawString(database, dimension->getLevelId(), drawContext, position, x, up, normal, colour, applyColour,
                        item.box.maxPoint().x, charWidth, height, style, item.text, decorations(b));
    return true;
}

}  // namespace

void drawMultilineItems(OdDgDimTextDraw& text, const OdDgDimMultilineTextItems& items, const OdDgDimension* dimension,
                        OdGiWorldDraw* drawContext, const OdGePoint3d& origin, const OdGeVector3d& direction,
                        const OdGeVector3d& normal) {
    // Without a dimension there is no design to draw in.
    if (!dimension) return;
    TextFrame f;
    if (!makeFrame(text, dimension, origin, direction, normal, f)) return;
    OdDgDimTextSymbology symbology;
    OdDgDimTextSymbology::clear(symbology);
    dimension->getTextSymbology(symbology);
    int notDrawn = 0;
    drawFramed(text, dimension, drawContext, f, [&] {
        for (const OdDgDimensionMultilineTextItem& item : items) {
            if (item.isEmpty()) continue;
            if (!drawItem(item, dimension, drawContext, f.at(OdGePoint3d(item.offset.x, item.offset.y, 0)), f.x, f.y,
                          f.normal, symbology))
                ++notDrawn;
        }
    });
    if (notDrawn > 0)
        warnLeftOut(dimension,
                    counted(notDrawn, " text item has", " text items have") + " a place that is not a number");
}

}  // namespace dgn::dimtext

// ---- angular ----

OdDgDimMultilineAngularImpl::~OdDgDimMultilineAngularImpl() = default;

bool OdDgDimMultilineAngularImpl::layoutText(const OdDgDimension* dimension, const EDimension* implementation,
                                             OdGiWorldDraw* drawContext, double value, OdUInt32 segmentIndex, double) {
    // Nothing to read the value or the items from: the last layout stands.
    if (!dimension) return true;
    anglePart.pattern = OdString(u"*");
    // An angle that cannot be shown leaves the "*" of the items empty; the items still stand.
    dgn::dimtext::layoutAngularText(anglePart, dimension, drawContext, value);
    const OdString valueString = anglePart.text;
    dgn::dimtext::fillMultilineItems(items, dimension, implementation, segmentIndex);
    dgn::dimtext::layoutMultilineItems(items, dimension, drawContext, valueString);
    return true;
}

bool OdDgDimMultilineAngularImpl::drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                                           const OdGePoint3d& origin, const OdGeVector3d& direction,
                                           const OdGeVector3d& normal) {
    dgn::dimtext::drawMultilineItems(*this, items, dimension, drawContext, origin, direction, normal);
    return true;
}

OdGeExtents3d& OdDgDimMultilineAngularImpl::getExtents(OdGeExtents3d& extents, OdUInt32, OdUInt32) const {
    extents = dgn::dimtext::multilineExtents(items);
    return extents;
}

// ---- linear ----

OdDgDimMultilineLinearImpl::~OdDgDimMultilineLinearImpl() = default;

void OdDgDimMultilineLinearImpl::buildText(const OdDgDimension* dimension, const EDimension* implementation) {
    OdDgDimSimpleOneUnitTextImpl::buildText(dimension, implementation);
    builtValue_ = valuePart;
}

void OdDgDimMultilineLinearImpl::clearPrefixSuffix() {
    OdDgDimSimpleOneUnitTextImpl::clearPrefixSuffix();
    builtValue_.prefix = builtValue_.suffix = OdString();
}

bool OdDgDimMultilineLinearImpl::layoutText(const OdDgDimension* dimension, const EDimension* implementation,
                                            OdGiWorldDraw* drawContext, double value, OdUInt32 segmentIndex,
                                            double scale) {
    // Nothing to read the value or the items from: the last layout stands.
    if (!dimension) return true;
    // The alternate format is applied to a fresh copy at every layout, as the one-unit text does.
    valuePart = builtValue_;
    const double s = std::fabs(scale) > kTiny ? scale : 1.0;
    const double v = value * s * valueScale;
    OdString valueString;
    if (std::isfinite(v) && std::fabs(v) < 1e200) {
        altRule.applyTo(valuePart, v, unitRatio);
        valuePart.pattern = OdString(u"*");
        valuePart.layout(dimension, drawContext, v, false);
        valueString = valuePart.getValueString();
    } else {
        // The value cannot be shown: the items stand without it.
        dgn::dimtext::warnTextLeftOut(dimension, u"its value cannot be shown");
        dgn::dimtext::emptyPart(valuePart);
    }
    dgn::dimtext::fillMultilineItems(items, dimension, implementation, segmentIndex);
    dgn::dimtext::layoutMultilineItems(items, dimension, drawContext, valueString);
    return true;
}

bool OdDgDimMultilineLinearImpl::drawText(const OdDgDimension* dimension, OdGiWorldDraw* drawContext,
                                          const OdGePoint3d& origin, const OdGeVector3d& direction,
                                          const OdGeVector3d& normal) {
    dgn::dimtext::drawMultilineItems(*this, items, dimension, drawContext, origin, direction, normal);
    return true;
}

OdGeExtents3d& OdDgDimMultilineLinearImpl::getExtents(OdGeExtents3d& extents, OdUInt32, OdUInt32) const {
    extents = dgn::dimtext::multilineExtents(items);
    return extents;
}
