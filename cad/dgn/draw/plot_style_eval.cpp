// A plot style table applied to one element: the text substitution, the selection criteria of each
// section in turn and the merge of the matching sections' overrides into the element's result.

#include <algorithm>
#include <string_view>
#include <vector>

#include "draw/plot_style.h"
#include "linkages/linkage_classes.h"
#include "models/model_classes.h"
#include "tables/level.h"
#include "tables/line_styles.h"
#include "text/text_element.h"
#include "text/text_nodes.h"

namespace dgn::plotstyle {
namespace {
constexpr OdUInt32 kCellType = 2;
constexpr OdUInt32 kTextType = 17;
constexpr OdUInt32 kTagType = 37;
constexpr OdUInt32 kReferenceType = 100;
// Entry id of the level that stands in for a cell without a level of its own when level names are
// tested and by-level values resolved; see step 3 of matchesCriteria.
constexpr OdUInt32 kDefaultLevelEntry = 64;

// Takes a 64-bit value so that an unsigned 32-bit index or type above INT32_MAX is refused instead
// of wrapping to a negative member: 4294967295 does not match a set holding -1.
bool inSet(const IntSet& set, OdInt64 value) {
    return value >= INT32_MIN && value <= INT32_MAX && set.count(static_cast<OdInt32>(value)) != 0;
}
}  // namespace

// Cuts the pattern at each ".*" into literal pieces, then consumes the name from left to right.
// "A.*B" gives "A" and "B": for "AxB" the "A" is taken off, "xB" is longer than "B" and ends with
// it, so it matches. For "AB" only "B" is left, which is not longer than the last piece, so it
// fails.
bool matchLevelNamePattern(const OdString& pattern, const OdString& name) {
    const std::u16string_view p(pattern.c_str(), static_cast<std::size_t>(pattern.getLength()));
    std::vector<std::u16string_view> pieces;
    for (std::size_t at = 0;;) {
        const std::size_t star = p.find(u".*", at);
        const std::u16string_view piece =
            p.substr(at, star == std::u16string_view::npos ? std::u16string_view::npos : star - at);
        // Adjacent wildcards, or one at either end, leave an empty piece. Dropping it makes
        // "A.*.*B" behave as "A.*B"; whether the ends were wild is read from the pattern itself
        // below.
        if (!piece.empty()) pieces.push_back(piece);
        if (star == std::u16string_view::npos) break;
        at = star + 2;
    }
    if (pieces.empty()) return true;  // only wildcards
    const bool startsWild = p.substr(0, 2) == u".*";
    // The size test comes first because size() - 2 would wrap for a pattern of one character, and
    // substr throws when it starts past the end.
    const bool endsLiteral = p.size() < 2 || p.substr(p.size() - 2) != u".*";
    std::u16string_view rest(name.c_str(), static_cast<std::size_t>(name.getLength()));
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::u16string_view piece = pieces[i];
        // A pattern without any wildcard is a single piece and takes this branch alone, so it
        // works as a strict prefix: "Wall" matches "Wall-1" but not "Wall".
        if (i == 0 && !startsWild) {
            if (rest.size() <= piece.size() || rest.substr(0, piece.size()) != piece) return false;
            rest.remove_prefix(piece.size());
        } else if (i + 1 == pieces.size() && endsLiteral) {
            if (rest.size() <= piece.size() || rest.substr(rest.size() - piece.size()) != piece) return false;
        } else {
            // Taking the leftmost occurrence leaves the longest remainder for the pieces after it,
            // so no backtracking is needed. Here the wildcard may stand for an empty run: "A.*B.*"
            // matches "AB".
            const std::size_t found = rest.find(piece);
            if (found == std::u16string_view::npos) return false;
            rest.remove_prefix(found + piece.size());
        }
    }
    return true;
}

// `index` is written only when the answer is true; matchesCriteria relies on this to keep its
// preset 0 for elements without a fill colour.
bool getElementFillColorIndex(const OdDgElement* element, OdUInt32& index) {
    static constexpr OdUInt32 kCarriers[] = {2, 6, 14, 15, 27};
    if (!element ||
        std::find(std::begin(kCarriers), std::end(kCarriers), element->getElementType()) == std::end(kCarriers))
        return false;
    OdDgAttributeLinkagePtrArray linkages;
    element->getLinkagesById(dgn::linkageids::kFill, linkages);
    for (const OdDgAttributeLinkagePtr& linkage : linkages)
        if (const auto* fill = dynamic_cast<const OdDgFillColorLinkage*>(linkage.get())) {
            index = fill->getFillColor();
            return true;
        }
    return false;
}

// Weights are tested for a wider group of types than line styles: type 19 answers true with
// forWeights and false without, while type 3 answers true both ways.
bool elementTypeHasLineSymbology(OdUInt32 type, bool forWeights) {
    static constexpr OdUInt32 kStyled[] = {2, 3, 4, 6, 11, 12, 14, 15, 16, 27, 33, 35};
    static constexpr OdUInt32 kWeighted[] = {18, 19, 23, 24, 36, 105};
    if (std::find(std::begin(kStyled), std::end(kStyled), type) != std::end(kStyled)) return true;
    return forWeights && std::find(std::begin(kWeighted), std::end(kWeighted), type) != std::end(kWeighted);
}

// Copies only the settings whose flag the section holds, so when several sections match, the last
// one to give a setting wins and the others' remaining settings stay. `changed` is raised and
// never cleared here.
void mergeSymbologyOverride(OdDgPlotStyleResult& result, const OdDgSymbologyOverride& s, OdUInt8& changed) {
    using O = OdDgSymbologyOverride;
    O& r = result.symbology;
    // An excluding section adds nothing else: its other settings are ignored, a display priority
    // among them, so `changed` stays as it was. What earlier sections merged is kept.
    if (s.isSet(O::kExclude)) {
        r.setExclude();
        return;
    }
    if (s.isSet(O::kDisplayPriority)) {
        r.setDisplayPriority(s.displayPriority);
        changed = 1;
    }
    if (s.isSet(O::kFillMode)) r.setFillMode(s.fillMode);
    if (s.isSet(O::kLineColor)) r.setLineColor(s.lineColor);
    if (s.isSet(O::kFillColor)) r.setFillColor(s.fillColor);
    if (s.isSet(O::kScreening)) r.setScreening(s.screening);
    if (s.isSet(O::kTransparency)) r.setTransparency(s.transparency);
    // Must come after the fill mode and fill colour steps: a fill style drops the colour given by
    // this section or an earlier one and sets fill mode 0. A later matching section can still give
    // a colour or mode again.
    if (s.isSet(O::kFillStyle)) {
        r.setFillStyle(s.fillStyle);
        r.flags[O::kFillColor] = false;
        r.setFillMode(0);
    }
    if (s.isSet(O::kWeight)) r.setWeight(s.weight);
    if (s.isSet(O::kLineStyle)) r.setLineStyle(s.lineStyle);
    if (s.isSet(O::kEndStyle)) r.setEndStyle(s.endStyle);
    if (s.isSet(O::kJoinStyle)) r.setJoinStyle(s.joinStyle);
    if (s.isSet(O::kTexts)) r.setTexts(s.text1, s.text2);
}

}  // namespace dgn::plotstyle

// The element's whole string is the key, compared with case; a part of it is never replaced.
// Without a substitution the result stays unflagged, so the element keeps its own text.
void OdDgPsPlotStyleImpl::substituteElementText(const OdDgElement* element, OdDgPlotStyleResult& result) const {
    if (texts_.empty() || !element) return;
    const OdUInt32 type = element->getElementType();
    if (type != dgn::plotstyle::kTextType && type != dgn::plotstyle::kTagType) return;
    OdString text;
    if (const OdDgText3dPtr t3 = OdDgText3d::queryPtr(element))
        text = t3->getText();
    else if (const OdDgText2dPtr t2 = OdDgText2d::queryPtr(element))
        text = t2->getText();
    // Tags are drawn by the cells area, whose values this area cannot read: they keep their text.
    if (text.isEmpty() || !hasTextSubstitution(text)) return;
    result.substitutedText = substituteText(text);
    result.textSubstituted = true;
}

bool OdDgPsPlotStyleImpl::applySection(const OdDgElement* element, OdDgDatabase* database,
                                       OdGiContextForDgDatabase* context, const OdDgPlotStyleSection& section,
                                       OdDgPlotStyleResult& result, OdUInt8& changed) const {
    const OdDgPlotStyleCriteria criteria = section.criteria;
    // The answer tells that the section matched, not that its override held anything: a matching
    // section with no settings still ends the evaluation when the header does not ask to continue.
    if (criteria.inactive != 0 || !matchesCriteria(element, database, context, criteria)) return false;
    dgn::plotstyle::mergeSymbologyOverride(result, section.symbology, changed);
    return true;
}

bool OdDgPsPlotStyleImpl::matchesCriteria(const OdDgElement* element, OdDgDatabase* database,
                                          OdGiContextForDgDatabase* context, const OdDgPlotStyleCriteria& c) const {
    using namespace dgn::plotstyle;
    if (!element) return false;
    const OdUInt32 type = element->getElementType();
    const auto* graphic = dynamic_cast<const OdDgGraphicsElement*>(element);
    const auto* general = dynamic_cast<const CDGElementGeneral*>(element->impl());
    const bool levelOverrides = header_.levelOverrides == 1;
    // Raised by each kind of test the criteria hold, so that active criteria with no test at all
    // match nothing. Step 12 also reads it part-way, so the order of the steps matters.
    bool present = false;

    // 1. element types
    if (!c.elementTypes.empty()) {
        present = true;
        if (!inSet(c.elementTypes, type)) return false;
    }
    // 2. only reference attachments among the non-graphics elements, and only by model
    if (!graphic && (type != kReferenceType || c.models.numbers.empty())) return false;
    // 3. level
    OdDgLevelTableRecordPtr level;
    bool ownLevel = false;
    if (graphic && general) {
        const OdDgElementId levelId = general->levelId();
        if (!levelId.isNull()) level = OdDgLevelTableRecord::cast(levelId.openElement(OdDg::kForRead).get());
        ownLevel = !level.isNull();
        if (level.isNull() && type == kCellType && database) {
            const OdDgLevelTablePtr table = database->getLevelTable(OdDg::kForRead);
            if (!table.isNull())
                level = OdDgLevelTableRecord::cast(table->getAt(kDefaultLevelEntry).openElement(OdDg::kForRead).get());
        }
    }
    // Stays empty when no level was found, which fails both the pattern and the name test.
    const OdString levelName = level.isNull() ? OdString() : level->getName();
    // 4. level name pattern: only the element's own level counts
    if (!c.levelNamePattern.isEmpty()) {
        present = true;
        if (!ownLevel || levelName.isEmpty() || !matchLevelNamePattern(c.levelNamePattern, levelName)) return false;
    }
    // 5. level names
    if (!c.levelNames.empty()) {
        present = true;
        if (levelName.isEmpty() || c.levelNames.count(levelName) == 0) return false;
    }
    // 6. colours
    if (!c.colors.empty()) {
        present = true;
        if (!graphic || !general) return false;
        OdCmEntityColor color;
        OdUInt32 index = general->colorIndex();
        // The index tested is the one the context resolves, by-level values included. A colour
        // that resolves to something other than an index cannot be in the set and fails; if the
        // context resolves nothing, the element's own index is tested.
        if (context && context->getColor(general->colorIndex(), color, level, levelOverrides)) {
            if (!color.isByDgnIndex()) return false;
            index = color.colorIndex();
        }
        if (!inSet(c.colors, index)) return false;
    }
    // 7. classes
    if (!c.classes.empty()) {
        present = true;
        if (!graphic || !general || !inSet(c.classes, general->elementClass())) return false;
    }
    // 8. line style names
    if (!c.lineStyleNames.empty()) {
        present = true;
        if (!elementTypeHasLineSymbology(type, false) || !graphic || !general || !database) return false;
        OdUInt32 style = static_cast<OdUInt32>(general->lineStyle());
        // `style` is both the input and the output of this call, so the element's own value is
        // read again when the call does not succeed.
        if (!context || !context->getLineStyle(style, style, level, levelOverrides))
            style = static_cast<OdUInt32>(general->lineStyle());
        const OdDgLineStyleTablePtr table = database->getLineStyleTable(OdDg::kForRead);
        const OdDgElementId id = table.isNull() ? OdDgElementId() : table->getAt(style);
        const OdDgElementPtr record = id.openElement(OdDg::kForRead);
        // A missing table, entry or record, or a record of another class, ends as an empty name,
        // which fails the test.
        const OdSmartPtr<OdDgLineStyleTableRecord> named =
            record.isNull() || !record->isKindOf(OdDgLineStyleTableRecord::desc())
                ? nullptr
                : OdDgLineStyleTableRecord::cast(record.get());
        const OdString name = named.isNull() ? OdString() : named->getName();
        if (name.isEmpty() || c.lineStyleNames.count(name) == 0) return false;
    }
    // 9. weights, the view's weight display not honoured
    if (!c.weights.empty()) {
        present = true;
        if (!elementTypeHasLineSymbology(type, true) || !graphic || !general) return false;
        OdUInt32 weight = 0;
        if (!context ||
            !context->getLineWeight(static_cast<OdUInt32>(general->lineWeight()), weight, level, false, levelOverrides))
            weight = static_cast<OdUInt32>(general->lineWeight());
        if (!inSet(c.weights, static_cast<OdInt32>(weight))) return false;
    }
    // 10. fill colours: 0 without one
    if (!c.fillColors.empty()) {
        present = true;
        // Elements that carry no fill colour are tested as 0, so a set holding 0 also selects
        // them: a type 3 element is not among the fill carriers, keeps 0 and passes {0}.
        OdUInt32 index = 0;
        if (graphic && getElementFillColorIndex(element, index)) {
            OdCmEntityColor color;
            if (context && context->getColor(index, color, level, levelOverrides)) {
                if (!color.isByDgnIndex()) return false;
                index = color.colorIndex();
            }
        }
        if (!inSet(c.fillColors, index)) return false;
    }
    // 11. id ranges, for elements in a database
    if (!c.idRanges.empty() && element->isDatabaseResident()) {
        // Elements outside a database skip this step without raising `present`, so criteria
        // holding only id ranges do not match them.
        present = true;
        // Compared in 64 bits, so a handle too large for the 32-bit bounds falls in no range
        // instead of being cut down into one. With (100, 200), handle 200 passes and 201 fails.
        const auto number = static_cast<OdUInt64>(element->elementId().getHandle());
        const bool inside = std::any_of(c.idRanges.begin(), c.idRanges.end(),
                                        [&](const auto& r) { return r.first <= number && number <= r.second; });
        if (!inside) return false;
    }
    // 12. models. No model of this system carries the option that gives it a number of its own, so
    // a graphics element tests -1 and a reference attachment makes no number or name test.
    if (!c.models.numbers.empty()) {
        // For a reference attachment, holding model numbers is enough, whatever they are. For a
        // graphics element they only narrow another test: {-1} alone does not match, {-1} together
        // with a passing class test does.
        if (type == kReferenceType) {
            present = true;
        } else {
            // Only as a further test of a graphics element.
            if (!graphic || !present) return false;
            if (!inSet(c.models.numbers, -1)) return false;
            present = true;
        }
    }
    return present;
}

void OdDgPsPlotStyleImpl::applyToElement(OdDgElement* element, OdDgDatabase* database,
                                         OdGiContextForDgDatabase* context, OdUInt8& changed) {
    if (!element) return;
    OdDgPlotStyleResult result;
    const bool reference = element->getElementType() == dgn::plotstyle::kReferenceType &&
                           dynamic_cast<const OdDgGraphicsElement*>(element) == nullptr;
    substituteElementText(element, result);
    // Gathered apart from `changed`, which the caller shares between all elements of a model: this
    // element may raise that value but must not reset it.
    OdUInt8 priority = 0;
    for (OdUInt32 i = 0; i < getSectionCount(); ++i) {
        const OdDgPlotStyleSection section = getSection(i);
        // Say section A gives colour 3, section B gives colour 5 and weight 2, and both match.
        // With continueAfterMatch 0 the element gets colour 3 alone; otherwise B merges over A and
        // it gets colour 5 and weight 2.
        if (applySection(element, database, context, section, result, priority) && header_.continueAfterMatch == 0)
            break;
    }
    if (reference || priority) changed = 1;
    // Pushed even when no section matched and the result is empty, so that each evaluated element
    // carries one more override for resetElementStates to take off.
    element->impl()->pushDrawOverride(dgn::DrawOverride(result));
}

// ---- a model under a table ----

namespace dgn::plotstyle {
namespace {
// Shared by applyPlotStyle and resetElementStates so that both visit the same elements; a change
// to the walk must serve both, or pushes and pops no longer pair up. The parts of a text node are
// visited right after the node; components of other graphic elements are not entered here.
template <class Fn>
void forEachElement(const OdDgModel* model, Fn fn) {
    for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr element = it->currentId().openElement(OdDg::kForRead);
        if (!element) continue;
        fn(element.get());
        OdDgElementIteratorPtr parts;
        if (const OdDgTextNode2dPtr node = OdDgTextNode2d::queryPtr(element.get())) parts = node->createIterator();
        if (const OdDgTextNode3dPtr node = OdDgTextNode3d::queryPtr(element.get())) parts = node->createIterator();
        // `parts` stays null for an element that is no text node.
        for (; !parts.isNull() && !parts->isDone(); parts->advance())
            if (const OdDgElementPtr part = parts->currentId().openElement(OdDg::kForRead)) fn(part.get());
    }
    for (OdDgElementIteratorPtr it = model->createElementIterator(); !it->isDone(); it->advance())
        if (const OdDgElementPtr element = it->currentId().openElement(OdDg::kForRead)) fn(element.get());
}
}  // namespace

// On a false answer no element was touched and `plotMode` is not written, so the caller must give
// it a starting value.
bool applyPlotStyle(const OdDgModel* model, OdGiContextForDgDatabase* context, bool* plotMode) {
    if (!model || !context) return false;
    const OdRxObjectPtr held = context->getPlotStyleTable();
    if (held.isNull()) return false;
    const OdDgPsPlotStylePtr table = OdDgPsPlotStyle::cast(held.get());
    OdDgDatabase* database = model->database();
    // One value for the whole walk: a single element with a display priority, or a single
    // reference attachment, sets `plotMode` for the model.
    OdUInt8 changed = 0;
    forEachElement(model, [&](OdDgElement* e) { table->applyToElement(e, database, context, changed); });
    if (plotMode) *plotMode = changed != 0;
    return true;
}

// Takes one override off each element, the counterpart of the one applyToElement pushed. Call it
// once for each applyPlotStyle that answered true; applying again without it stacks a second
// evaluation on the first.
void resetElementStates(const OdDgModel* model) {
    if (!model) return;
    forEachElement(model, [](OdDgElement* e) { e->impl()->popDrawOverride(); });
}

}  // namespace dgn::plotstyle
