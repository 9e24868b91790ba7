/*
 * Looks up plot style table entries, keeps each database's internal plot styles, and turns a style
 * into the colours, weights and line styles of a plot. OdDgPSTContainer hands out the ids, reusing
 * one when an equal style is already held. OdDgContextSymbologyFix opens the style named by the
 * traits and lays its set properties over the context's overrides until the scope ends.
 * applyPlotStyleOverrides merges a style with the context's overrides into the plot data, the
 * style winning. Colour mode 0 is an index and 1 an RGB value; the remaining mode is handled as
 * grey.
 */
#include "draw/plot_style.h"

#include <cmath>
#include <iterator>

#include "database/database_impl.h"
#include "tables/color_table.h"
#include "tables/line_styles.h"

// ---- the table ----

OdSmartPtr<OdDgPsPlotStyle> OdDgPsPlotStyle::create() {
    return OdSmartPtr<OdDgPsPlotStyle>(new OdRxObjectImpl<OdDgPsPlotStyleImpl>(), cadkit::kAttach);
}

namespace {
// A position at or past the size gives end(), because std::next must not step beyond it. Positions
// follow the map's iteration order, so they can shift when entries are added or removed.
template <class Map>
auto positionIn(const Map& map, OdUInt32 position) {
    return position < map.size() ? std::next(map.begin(), position) : map.end();
}
}  // namespace

// Returns false past the last entry with the outputs untouched, so a walk upwards from position 0
// can stop at the first false.
bool OdDgPsPlotStyleImpl::getWeightAt(OdUInt32 position, double& width, OdUInt32& value, OdUInt32& weight) const {
    const auto it = positionIn(weights_, position);
    if (it == weights_.end()) return false;
    weight = it->first, width = it->second.width, value = it->second.value;
    return true;
}

// The key here is the weight number, not a position. With useDefault an unlisted weight gets a
// linear width and the value 0: weight 3 gives 3 * 0.9 + 0.25 = 2.95. Without it the outputs keep
// the caller's values.
bool OdDgPsPlotStyleImpl::getWeight(OdUInt32 weight, bool useDefault, double& width, OdUInt32& value) const {
    if (const auto it = weights_.find(weight); it != weights_.end()) {
        width = it->second.width, value = it->second.value;
        return true;
    }
    if (!useDefault) return false;
    width = static_cast<double>(weight) * 0.9 + 0.25;
    value = 0;
    return true;
}

bool OdDgPsPlotStyleImpl::getPenAt(OdUInt32 position, OdDgPlotStylePenEntry& entry, OdUInt32& pen) const {
    const auto it = positionIn(pens_, position);
    if (it == pens_.end()) return false;
    pen = it->first, entry = it->second;
    return true;
}

bool OdDgPsPlotStyleImpl::getPen(OdUInt32 pen, OdDgPlotStylePenEntry& entry) const {
    const auto it = pens_.find(pen);
    if (it == pens_.end()) return false;
    entry = it->second;
    return true;
}

// Matches the whole text and replaces it once: with A to B and B to C in the table, A gives B, not
// C.
OdString OdDgPsPlotStyleImpl::substituteText(const OdString& text) const {
    const auto it = texts_.find(text);
    return it == texts_.end() ? text : it->second;
}

bool OdDgPsPlotStyleImpl::getTextSubstitutionAt(OdUInt32 position, OdString& text, OdString& replacement) const {
    const auto it = positionIn(texts_, position);
    if (it == texts_.end()) return false;
    text = it->first, replacement = it->second;
    return true;
}

// An index past the end yields a default section, which looks the same to the caller as a stored
// default one.
OdDgPlotStyleSection OdDgPsPlotStyleImpl::getSection(OdUInt32 index) const {
    return index < sections_.size() ? sections_[index] : OdDgPlotStyleSection();
}

// An index past the end is ignored; the list does not grow here.
void OdDgPsPlotStyleImpl::setSection(OdUInt32 index, const OdDgPlotStyleSection& section) {
    if (index < sections_.size()) sections_[index] = section;
}

// Later sections move down by one: after removing index 1 of four, the former index 2 is found at
// 1. Removing several by index therefore has to go from the highest down.
void OdDgPsPlotStyleImpl::removeSection(OdUInt32 index) {
    if (index < sections_.size()) sections_.erase(sections_.begin() + index);
}

// ---- internal plot styles and their container ----

namespace dgn::plotstyle {

bool plotStylesEqual(const OdDgInternalPlotStyleImpl& a, const OdDgInternalPlotStyleImpl& b) {
    using P = OdDgInternalPlotStyleImpl;
    // Returns false when just one side sets the property. The compare flag is true when both do,
    // so a property unset on both sides passes without its values being read.
    const auto both = [&](P::Property p, bool& compare) {
        compare = a.isSet(p) && b.isSet(p);
        return a.isSet(p) == b.isSet(p);
    };
    bool c = false;
    if (!both(P::kColor, c)) return false;
    if (c) {
        // The index counts in mode 0 and the RGB value in mode 1; two colours of mode 2 are equal
        // whatever else they hold.
        if (a.color.mode != b.color.mode) return false;
        if (a.color.mode == 0 && a.color.index != b.color.index) return false;
        if (a.color.mode == 1 && a.color.rgb != b.color.rgb) return false;
    }
    if (!both(P::kLineWeight, c)) return false;
    if (c) {
        if (a.lineWeight.mode != b.lineWeight.mode) return false;
        // The number counts in mode 0 alone, but the width below is compared in every mode.
        if (a.lineWeight.mode == 0 && a.lineWeight.number != b.lineWeight.number) return false;
        if (std::fabs(a.lineWeight.width - b.lineWeight.width) > 0.001) return false;
    }
    // The record's mode is not compared: equal widths draw alike.
    if (!both(P::kWeightRecord, c)) return false;
    if (c && std::fabs(a.weightRecord.value - b.weightRecord.value) > 0.001) return false;
    if (!both(P::kLineStyle, c)) return false;
    if (c && (!(a.lineStyle.name == b.lineStyle.name) || std::fabs(a.lineStyle.scale - b.lineStyle.scale) > 1e-6))
        return false;
    if (!both(P::kScreening, c)) return false;
    if (c && a.screening != b.screening) return false;
    if (!both(P::kFillStyle, c)) return false;
    if (c && a.fillStyle != b.fillStyle) return false;
    if (!both(P::kEndStyle, c)) return false;
    if (c && a.endStyle != b.endStyle) return false;
    if (!both(P::kJoinStyle, c)) return false;
    if (c && a.joinStyle != b.joinStyle) return false;
    if (!both(P::kText, c)) return false;
    if (c && !(a.text == b.text)) return false;
    return true;
}

// Creates the container on first request and returns a borrowed pointer; the database's
// implementation object keeps the ownership. Null without a database or its implementation.
OdDgPSTContainer* plotStyleContainer(OdDgDatabase* database) {
    OdDgDatabaseImpl* impl = database ? database->impl() : nullptr;
    if (!impl) return nullptr;
    if (!impl->plotStyles) impl->plotStyles = std::make_shared<OdDgPSTContainer>();
    return impl->plotStyles.get();
}

}  // namespace dgn::plotstyle

OdDgPSTContainer::~OdDgPSTContainer() {
    // Holds a reference to each object while its stub is freed, so no object loses its last
    // reference in the middle of the loop. The references go when this local vector does, before
    // the container's own members are destroyed.
    std::vector<OdRxObjectPtr> held;
    for (OdDbStub* stub : stubs_) {
        held.push_back(stub->object);
        factory_.freeStub(stub);
    }
}

// Searches the held styles one by one and returns the first that plotStylesEqual accepts, so the
// id may belong to another object whose widths differ within the tolerance. Without a match the
// given style is bound to a new stub.
OdDgElementId OdDgPSTContainer::getPlotStyleId(OdDgInternalPlotStyle* style) {
    for (OdDgElementIteratorPtr it = createIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr element = it->currentId().openElement(OdDg::kForRead);
        if (!element) continue;
        const OdDgInternalPlotStylePtr known = OdDgInternalPlotStyle::cast(element.get());
        if (dgn::plotstyle::plotStylesEqual(known->style(), style->style())) return it->currentId();
    }
    OdDbStub* stub = factory_.createStub(OdDbHandle(), nullptr);
    // The destructor frees exactly the stubs recorded here, so a stub made by the factory has to
    // be added.
    stubs_.push_back(stub);
    const OdDgElementId id(stub);
    id.bindObject(style);
    ids_.append(stub);
    return id;
}

// ---- colours and line styles of an override ----

namespace dgn::plotstyle {
namespace {
// Red sits in the lowest byte: 0xFF8040 gives red 64, green 128 and blue 255. Every mode but 0 is
// read as RGB, so callers must sort out grey beforehand.
OdCmEntityColor colorOf(const OdDgSymbologyOverride::Color& c) {
    OdCmEntityColor out;
    if (c.mode == 0) {
        out.setColorIndex(static_cast<OdUInt16>(c.index));
    } else {
        const auto rgb = static_cast<OdUInt32>(c.rgb);
        out.setRGB(static_cast<OdUInt8>(rgb & 0xFF), static_cast<OdUInt8>((rgb >> 8) & 0xFF),
                   static_cast<OdUInt8>((rgb >> 16) & 0xFF));
    }
    return out;
}
}  // namespace

// False has two meanings: no line colour is set, with grey left as the caller had it, or the
// colour is to be greyed, with grey set to true. The caller should therefore initialise grey. The
// colour changes only on true.
bool getPlotStyleLineColor(OdCmEntityColor& color, bool& grey, const OdDgSymbologyOverride& symbology) {
    if (!symbology.isSet(OdDgSymbologyOverride::kLineColor)) return false;
    if (symbology.lineColor.mode != 0 && symbology.lineColor.mode != 1) {
        grey = true;
        return false;
    }
    color = colorOf(symbology.lineColor);
    grey = false;
    return true;
}

// The colour is input as well as output: for grey it must arrive holding the fill colour to be
// greyed.
bool getPlotStyleFillColor(OdCmEntityColor& color, OdDgDatabase* database, const OdDgSymbologyOverride& symbology) {
    if (!symbology.isSet(OdDgSymbologyOverride::kFillColor)) return false;
    const OdDgSymbologyOverride::Color& c = symbology.fillColor;
    if (c.mode == 0 || c.mode == 1) {
        color = colorOf(c);
        return true;
    }
    // An index has to become a true colour first, since the grey is computed from the channels.
    // The weights add up to 100: (200, 100, 50) gives (6000 + 5900 + 550) / 100 = 124 in integer
    // arithmetic, which stays within a byte.
    if (color.isByDgnIndex() || color.isByACI()) color = dgn::getTrueColorForIndex(database, color.colorIndex());
    const int grey = (30 * color.red() + 59 * color.green() + 11 * color.blue()) / 100;
    color.setRGB(static_cast<OdUInt8>(grey), static_cast<OdUInt8>(grey), static_cast<OdUInt8>(grey));
    return true;
}

// Accepts exactly one character from 0 to 7: "3" gives 3, while "8" and "03" are refused, leave
// the number alone and are then looked up as names in the table.
bool isStandardLineCode(const OdString& name, OdUInt32& number) {
    if (name.getLength() != 1) return false;
    const OdChar c = name.c_str()[0];
    if (c < u'0' || c > u'7') return false;
    number = static_cast<OdUInt32>(c - u'0');
    return true;
}

bool getPlotStyleLineStyle(OdUInt32& entryId, double& scale, const OdDgSymbologyOverride& symbology,
                           OdDgDatabase* database) {
    if (!symbology.isSet(OdDgSymbologyOverride::kLineStyle)) return false;
    const OdString& name = symbology.lineStyle.name;
    if (name.isEmpty() || !database) return false;
    OdDgLineStyleTablePtr table = database->getLineStyleTable(OdDg::kForRead);
    if (table.isNull()) return false;
    // A standard code is its own entry id and takes scale 1, not the override's scale. It is
    // tested before the table lookup, so a table record named "3" is not reached by that name.
    if (isStandardLineCode(name, entryId)) {
        scale = 1.0;
        return true;
    }
    const OdDgElementId id = table->getAt(name);
    if (id.isNull()) return false;
    OdDgLineStyleTableRecordPtr record = OdDgLineStyleTableRecord::cast(id.openElement(OdDg::kForRead).get());
    if (record.isNull()) return false;
    entryId = record->getEntryId();
    scale = symbology.lineStyle.scale;
    return true;
}

void applyPlotStyleOverrides(OdGiContextForDgDatabase* context, const OdDgInternalPlotStyleImpl* style, bool apply,
                             OdPsPlotStyleData& data) {
    auto* ps = dynamic_cast<OdGiContextForDgDatabaseToPlotStyleSupport*>(context);
    if (!ps) return;
    using P = OdDgInternalPlotStyleImpl;
    // The data's weight is in millimetres: a width of mode 2, or a table weight of mode 1, is in
    // inches.
    const auto widthMm = [](OdUInt32 mode, double width) { return mode == 2 ? width * 25.4 : width; };
    // These record what the style itself supplied, so that the context's overrides further down
    // fill just the gaps.
    bool gaveColor = false, gaveWeight = false;
    const auto giveColor = [&](const OdCmEntityColor& color) {
        data.setColor(color);
        // The flag is added to the policy already there, keeping its other bits.
        data.setColorPolicy(data.colorPolicy() | kPlotStyleDataHasColor);
        gaveColor = true;
    };
    if (apply && style) {
        if (style->isSet(P::kColor) && style->color.mode != 2) {
            OdCmEntityColor color = colorOf(style->color);
            if (color.isByDgnIndex()) color = dgn::getTrueColorForIndex(context->getDatabase(), color.colorIndex());
            giveColor(color);
        }
        // A weight record wins over a line weight. A line weight of mode 0 carries a number rather
        // than a width, so it sets nothing here and leaves room for the context's override.
        if (style->isSet(P::kWeightRecord)) {
            data.setLineweight(style->weightRecord.mode == 1 ? style->weightRecord.value * 25.4
                                                             : style->weightRecord.value);
            gaveWeight = true;
        } else if (style->isSet(P::kLineWeight) && style->lineWeight.mode != 0) {
            data.setLineweight(widthMm(style->lineWeight.mode, style->lineWeight.width));
            gaveWeight = true;
        }
        if (style->isSet(P::kScreening)) data.setScreening(style->screening);
        if (style->isSet(P::kFillStyle)) data.setFillStyle(style->fillStyle);
    }
    // A grey override is the element's own colour greyed, which the attribute step resolved.
    if (ps->getColorOverrideFlag() && !gaveColor && ps->getColorOverride().mode != 2) {
        const auto& c = ps->getColorOverride();
        OdCmEntityColor color;
        if (c.mode == 1)
            color.setRGB(c.red, c.green, c.blue);
        else
            color = dgn::getTrueColorForIndex(context->getDatabase(), c.index);
        giveColor(color);
    }
    if (ps->getLineWeightOverrideFlag() && !gaveWeight) {
        const auto& w = ps->getLineWeightOverride();
        // Mode 0 is again skipped. In mode 2 a width of 0.02 becomes 0.02 * 25.4 = 0.508 mm; mode
        // 1 passes unchanged.
        if (w.mode != 0) data.setLineweight(widthMm(w.mode, w.width));
    }
}

}  // namespace dgn::plotstyle

// ---- the scoped fix ----

OdDgContextSymbologyFix::OdDgContextSymbologyFix(OdGiSubEntityTraits& traits, bool components) {
    OdGiContextForDgDatabaseToPlotStyleSupport* context = dgn::getDgGiContextForPlotStyles(&traits);
    // Each early return leaves context_ unassigned, which the destructor takes as nothing to
    // restore.
    if (!context || !context->isPlotGeneration() || !traits.plotStyleNameId()) return;
    const OdDgElementPtr element = OdDgElementId(traits.plotStyleNameId()).openElement(OdDg::kForRead);
    // The traits may name another kind of object: only an internal plot style sets overrides.
    const OdSmartPtr<OdDgInternalPlotStyle> plotStyle =
        element.isNull() || !element->isKindOf(OdDgInternalPlotStyle::desc())
            ? nullptr
            : OdDgInternalPlotStyle::cast(element.get());
    if (plotStyle.isNull()) return;
    const OdDgInternalPlotStyleImpl& style = plotStyle->style();
    using P = OdDgInternalPlotStyleImpl;
    // All flags and values are saved before the first setter runs, so they are those of the
    // enclosing scope. Nested fixes thus unwind correctly, innermost first.
    flags_[0] = context->getColorOverrideFlag();
    flags_[1] = context->getLineWeightOverrideFlag();
    flags_[2] = context->getLineStyleOverrideFlag();
    flags_[3] = context->getFillOverrideFlag();
    flags_[4] = context->getScreeningOverrideFlag();
    color_ = context->getColorOverride();
    weight_ = context->getLineWeightOverride();
    style_ = context->getLineStyleOverride();
    fill_ = context->getFillOverride();
    screening_ = context->getScreeningOverride();
    if (style.isSet(P::kColor)) {
        OdGiContextForDgDatabaseToPlotStyleSupport::ColorOverride c;
        c.mode = static_cast<OdUInt32>(style.color.mode);
        c.index = static_cast<OdUInt32>(style.color.index);
        const auto rgb = static_cast<OdUInt32>(style.color.rgb);
        c.red = static_cast<OdUInt8>(rgb & 0xFF);
        c.green = static_cast<OdUInt8>((rgb >> 8) & 0xFF);
        c.blue = static_cast<OdUInt8>((rgb >> 16) & 0xFF);
        context->setColorOverride(c);
        applied_[0] = true;
    }
    // With components set, the style's weight and line style are left out and the context keeps
    // its own; colour, fill and screening still apply.
    if (style.isSet(P::kLineWeight) && !components) {
        OdGiContextForDgDatabaseToPlotStyleSupport::WeightOverride w;
        w.mode = static_cast<OdUInt32>(style.lineWeight.mode);
        w.weight = static_cast<OdUInt32>(style.lineWeight.number);
        w.width = style.lineWeight.width;
        context->setLineWeightOverride(w);
        applied_[1] = true;
    }
    if (style.isSet(P::kLineStyle) && !components) {
        context->setLineStyleOverride(style.lineStyle);
        applied_[2] = true;
    }
    if (style.isSet(P::kFillStyle)) {
        context->setFillOverride(style.fillStyle);
        applied_[3] = true;
    }
    if (style.isSet(P::kScreening)) {
        context->setScreeningOverride(style.screening);
        applied_[4] = true;
    }
    context_ = context;
}

OdDgContextSymbologyFix::~OdDgContextSymbologyFix() {
    if (!context_) return;
    // Only overrides this object replaced are put back, so a change made to another one during the
    // scope survives.
    if (applied_[0]) {
        context_->setColorOverride(color_);
        // The flag is restored after the value, so the saved flag stands even if setting the value
        // alters it.
        context_->setColorOverrideFlag(flags_[0]);
    }
    if (applied_[2]) {
        context_->setLineStyleOverride(style_);
        context_->setLineStyleOverrideFlag(flags_[2]);
    }
    if (applied_[1]) {
        context_->setLineWeightOverride(weight_);
        context_->setLineWeightOverrideFlag(flags_[1]);
    }
    if (applied_[3]) {
        context_->setFillOverride(fill_);
        context_->setFillOverrideFlag(flags_[3]);
    }
    if (applied_[4]) {
        context_->setScreeningOverride(screening_);
        context_->setScreeningOverrideFlag(flags_[4]);
    }
}
