/*
 * Makes a copy in another database name that database's own records and elements. Before cloning,
 * collectReferences queues what a source names by handle; afterwards translateReferences walks the
 * copy's symbology, text, linkages and X-attributes and asks TableTranslator for the counterparts.
 * The translator places records on demand: it tries the id map, then a record of the same name,
 * then clones one and maps it, so later requests get the same answer. Placing a record can start
 * further placements, and the pair mapped beforehand ends a cycle. Within one database entry
 * numbers stay as they are, while handles still follow the map.
 */
#include "references.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "../database/database.h"
#include "cadkit/path_policy.h"
#include "../dimensions/dim_style.h"
#include "../dimensions/dimension.h"
#include "../elements/complex.h"
#include "../elements/element_general.h"
#include "../elements/element_record.h"
#include "../elements/xattributes.h"
#include "../geometry/multiline.h"
#include "../linkages/dependency_linkages.h"
#include "../linkages/dimension_linkages.h"
#include "../linkages/fill_pattern_linkages.h"
#include "../linkages/linkage_classes.h"
#include "../linkages/point_style_linkages.h"
#include "../linkages/typed_xattributes.h"
#include "../tables/level.h"
#include "../tables/line_styles.h"
#include "../tables/table.h"
#include "../text/font_table.h"
#include "../text/text_element.h"
#include "../text/text_nodes.h"
#include "../text/text_style.h"
#include "clone_filers.h"
#include "element_clone.h"
#include "linkage_transform.h"

namespace dgn::clone {
namespace {

constexpr double kScaleTolerance = 1e-10;

OdDgElementId idOfHandle(OdRxObject* database, OdUInt64 handle) {
    OdDgDatabaseHooks* hooks = handle ? databaseHooks(database) : nullptr;
    return hooks ? hooks->elementIdForHandle(handle) : OdDgElementId();
}

// Queued as a hard pointer. A handle that resolves to no element is dropped here without a
// message, and translateHandle later gives it back as it was.
void queueHandle(const OdDgElement* source, OdDgDeepCloneFiler* filer, OdUInt64 handle) {
    const OdDgElementId id = idOfHandle(source->database(), handle);
    if (id.isNotNull()) filer->writeHardPointerId(id.stub());
}

const char16_t* tableName(OdDgDatabaseHooks::EntryTable table) {
    switch (table) {
        case OdDgDatabaseHooks::EntryTable::kLevels: return u"level";
        case OdDgDatabaseHooks::EntryTable::kLineStyles: return u"line style";
        case OdDgDatabaseHooks::EntryTable::kFonts: return u"font";
        case OdDgDatabaseHooks::EntryTable::kTextStyles: return u"text style";
    }
    return u"";
}

OdDgElementPtr destinationTable(OdDgDatabase* db, OdDgDatabaseHooks::EntryTable table) {
    switch (table) {
        case OdDgDatabaseHooks::EntryTable::kLevels: return OdDgElementPtr(db->getLevelTable(OdDg::kForWrite).get());
        case OdDgDatabaseHooks::EntryTable::kLineStyles:
            return OdDgElementPtr(db->getLineStyleTable(OdDg::kForWrite).get());
        case OdDgDatabaseHooks::EntryTable::kFonts: return OdDgElementPtr(db->getFontTable(OdDg::kForWrite).get());
        case OdDgDatabaseHooks::EntryTable::kTextStyles:
            return OdDgElementPtr(db->getTextStyleTable(OdDg::kForWrite).get());
    }
    return OdDgElementPtr();
}

OdDgTableRecordImpl* recordImpl(const OdDgElement* e) {
    return e ? dynamic_cast<OdDgTableRecordImpl*>(e->impl()) : nullptr;
}

// The record joins the destination's table under the source's entry id; one the table already
// gives out is replaced by the next free one, never one of the built-in line styles 0-7 (the
// level table does this itself).
void addToTable(OdDgElement* table, OdDgElement* record, OdUInt32 entryId, OdUInt32 lowest) {
    // The level table settles a clash by itself, so the number set here is only a proposal.
    // Callers must read the final number back from the record after this function returns.
    if (OdDgLevelTablePtr levels = OdDgLevelTable::queryPtr(table)) {
        if (OdDgTableRecordImpl* impl = recordImpl(record)) impl->setEntryId(entryId);
        levels->add(record);
        return;
    }
    OdDgTablePtr generic = OdDgTable::queryPtr(table);
    if (!generic) throw OdError(eNotThatKindOfClass);
    if (OdDgTableRecordImpl* impl = recordImpl(record)) {
        // The wanted number is set first and replaced on a clash. A line style 9 meeting a 9 in a
        // table whose highest number is 12 becomes 13; with lowest 8, a 5 in a table whose highest
        // number is 3 becomes max(4, 8) = 8.
        impl->setEntryId(entryId);
        if (entryId < lowest || generic->getAt(entryId).isNotNull())
            impl->setEntryId(std::max(generic->getMaxEntryId() + 1, lowest));
    }
    if (OdDgFontTablePtr fonts = OdDgFontTable::queryPtr(table))
        fonts->add(record);
    else if (OdDgTextStyleTablePtr styles = OdDgTextStyleTable::queryPtr(table))
        styles->add(record);
    else
        generic->add(record);
}

// ---- linkages ----

struct LinkageStep {
    const TableTranslator& tables;
    double ratio = 1.0;
};

bool scaled(double r) { return std::fabs(r - 1.0) > kScaleTolerance; }

// Calls the setter only when the value differs and reports that, so a linkage whose numbers stay
// the same does not cause the element's linkages to be written again.
template <class Value, class Get, class Set>
bool change(Get get, Set set, Value to) {
    if (get() == to) return false;
    set(to);
    return true;
}

bool translateFill(OdDgAttributeLinkage* l, const TableTranslator& t) {
    if (auto* m = dynamic_cast<OdDgInternalMaterialLinkage*>(l)) {
        const OdUInt64 to = t.translateHandle(m->getMaterialId());
        return change<OdUInt64>([&] { return m->getMaterialId(); }, [&](OdUInt64 v) { m->setMaterialId(v); }, to);
    }
    if (auto* f = dynamic_cast<OdDgFillColorLinkage*>(l)) {
        const OdUInt32 to = t.translateColorIndex(f->getFillColor());
        return change<OdUInt32>([&] { return f->getFillColor(); }, [&](OdUInt32 v) { f->setFillColor(v); }, to);
    }
    return false;
}

// False in `keep` for a dependency its copy option leaves behind.
bool translateDependency(OdDgAttributeLinkage* l, const TableTranslator& t, bool& keep) {
    auto* d = dynamic_cast<OdDgDependencyLinkage*>(l);
    if (!d) return false;
    // The true result matters for a dropped linkage: it makes translateLinkages go on to
    // replaceLinkages, where the false entry in keep takes effect. With a false result the stored
    // linkage would stay on the copy.
    if (d->getCopyOption() == 0) {
        keep = false;
        return true;
    }
    bool changed = false;
    if (auto* ids = dynamic_cast<OdDgDepLinkageElementId*>(l))
        for (OdUInt32 i = 0; i < ids->getRootCount(); ++i) {
            const OdUInt64 to = t.translateHandle(ids->getRoot(i));
            if (to != ids->getRoot(i)) {
                ids->setRoot(i, to);
                changed = true;
            }
        }
    return changed;
}

bool translatePath(OdDgAttributeLinkage* l, const TableTranslator& t) {
    auto* p = dynamic_cast<OdDgReferenceAttachPathLinkage*>(l);
    if (!p) return false;
    bool changed = false;
    for (OdUInt32 i = 0; i < p->getPathLength(); ++i) {
        const OdUInt64 to = t.translateHandle(p->getPathElement(i));
        if (to != p->getPathElement(i)) {
            p->setPathElement(to, i);
            changed = true;
        }
    }
    return changed;
}

// A dimension point's own line style and colour; a text item's fonts, text style, colour and
// the line symbology of its background, underline and overline (a group written back whole when
// any of its values changed).
bool translateDimensionLinkage(OdDgAttributeLinkage* l, const TableTranslator& t) {
    bool changed = false;
    if (auto* p = dynamic_cast<OdDgDimensionPointLinkage*>(l)) {
        // A style or colour the point does not have is not looked up, so no record is placed in
        // the destination for a value that is not in use.
        if (p->hasLineStyle())
            changed |= change<OdInt32>([&] { return p->getLineStyle(); }, [&](OdInt32 v) { p->setLineStyle(v); },
                                       t.translateLineStyleId(p->getLineStyle()));
        if (p->hasColor())
            changed |= change<OdUInt32>([&] { return p->getColor(); }, [&](OdUInt32 v) { p->setColor(v); },
                                        t.translateColorIndex(p->getColor()));
        return changed;
    }
    auto* item = dynamic_cast<OdDgDimensionTextItemLinkage*>(l);
    if (!item) return false;
    OdUInt32 value = 0;
    if (item->getBigFont(value)) {
        const OdUInt32 there = t.translateFontId(value);
        if (there != value) changed |= item->setBigFont(there);
    }
    changed |= change<OdUInt32>([&] { return item->getFontNumber(); }, [&](OdUInt32 v) { item->setFontNumber(v); },
                                t.translateFontId(item->getFontNumber()));
    // A style entry id of -1 names no style.
    if (item->getTextStyleId(value) && value != 0xFFFFFFFFu) {
        const OdUInt32 there = t.translateTextStyleId(value);
        if (there != value) changed |= item->setTextStyleId(there);
    }
    if (item->getTextColor(value)) {
        const OdUInt32 there = t.translateColorIndex(value);
        if (there != value) changed |= item->setTextColor(there);
    }
    for (int group : {OdDgDimensionTextItemLinkage::kBackground, OdDgDimensionTextItemLinkage::kUnderline,
                      OdDgDimensionTextItemLinkage::kOverline}) {
        OdDgDimensionTextItemLinkage::Symbology s;
        if (!item->isSymbologyEnabled(group) || !item->getSymbology(group, s)) continue;
        // Starts from the source's values, so what is not translated, such as the second colour of
        // an underline or overline, compares equal below and goes back unchanged when the group is
        // written.
        OdDgDimensionTextItemLinkage::Symbology there = s;
        there.lineStyle = t.translateLineStyleId(s.lineStyle);
        there.color = t.translateColorIndex(s.color);
        if (group == OdDgDimensionTextItemLinkage::kBackground)
            there.secondColor = t.translateColorIndex(s.secondColor);
        if (there.lineStyle != s.lineStyle || there.color != s.color || there.secondColor != s.secondColor)
            changed |= item->setSymbology(group, there);
    }
    return changed;
}

// The pattern's own line style and colour (when it uses them).
template <class P>
bool translatePatternSymbology(P* p, const TableTranslator& t) {
    bool changed = false;
    if (p->hasPatternLineStyle()) {
        const OdInt32 to = t.translateLineStyleId(p->getPatternLineStyle());
        changed |= change<OdInt32>([&] { return p->getPatternLineStyle(); },
                                   [&](OdInt32 v) { p->setPatternLineStyle(v); }, to);
    }
    if (p->hasPatternColor()) {
        const OdInt32 to = static_cast<OdInt32>(t.translateColorIndex(static_cast<OdUInt32>(p->getPatternColor())));
        changed |= change<OdInt32>([&] { return p->getPatternColor(); }, [&](OdInt32 v) { p->setPatternColor(v); }, to);
    }
    return changed;
}

// The lengths of a pattern follow the ratio: one for a linear pattern, two for a cross pattern,
// three for a symbol pattern.
bool translatePattern(OdDgAttributeLinkage* l, const TableTranslator& t, double r) {
    // Symbology is translated before the ratio is tested, because the numbers must change even
    // when the units agree. Once the ratio differs from 1 the result is true whatever the
    // symbology did. With ratio 10 a cross pattern spaced 2 and 3 becomes 20 and 30.
    if (auto* linear = dynamic_cast<OdDgLinearPatternLinkage*>(l)) {
        const bool changed = translatePatternSymbology(linear, t);
        if (!scaled(r)) return changed;
        linear->setDistance1(linear->getDistance1() * r);
    } else if (auto* cross = dynamic_cast<OdDgCrossPatternLinkage*>(l)) {
        const bool changed = translatePatternSymbology(cross, t);
        if (!scaled(r)) return changed;
        cross->setDistance1(cross->getDistance1() * r);
        cross->setDistance2(cross->getDistance2() * r);
    } else if (auto* symbol = dynamic_cast<OdDgSymbolPatternLinkage*>(l)) {
        const bool changed = translatePatternSymbology(symbol, t);
        if (!scaled(r)) return changed;
        symbol->setDistance1(symbol->getDistance1() * r);
        symbol->setDistance2(symbol->getDistance2() * r);
        symbol->setScale(symbol->getScale() * r);
    } else {
        return false;
    }
    return true;
}

// Without flag bit 0 the factor is left alone. With it, a ratio of 0.5 turns a factor of 4 into 2.
bool scaleLineStyle(OdDgAttributeLinkage* l, double r) {
    auto* m = dynamic_cast<OdDgLineStyleModificationLinkage*>(l);
    if (!m || !scaled(r) || !m->getFlagBit0()) return false;
    m->setFactorBit0(m->getFactorBit0() * r);
    return true;
}

// A boundary clip keeps its origin and points in units of resolution: they follow the ratio, so
// that the clip stays where it was in working units.
bool scaleBoundaryClip(OdDgAttributeLinkage* l, double r) {
    auto* clip = dynamic_cast<OdDgBoundaryClipLinkage*>(l);
    if (!clip || !scaled(r)) return false;
    // Origin and points must take the same ratio, or the outline would shift against its origin.
    // With ratio 10 the origin (5, 2, 0) becomes (50, 20, 0) and a point (1, 3) becomes (10, 30).
    const OdGePoint3d o = clip->getOrigin();
    clip->setOrigin(OdGePoint3d(o.x * r, o.y * r, o.z * r));
    for (OdUInt32 i = 0; i < clip->getPointCount(); ++i) {
        const OdGePoint2d p = clip->getPoint(i);
        clip->setPoint(OdGePoint2d(p.x * r, p.y * r), i);
    }
    return true;
}

// Whether the element's line style is a stored one whose scale follows the model units.
bool lineStyleFollowsUnits(const OdDgElement* copy, const CDGElementGeneral& general) {
    // By now the copy carries the destination's line style number, since translateReferences
    // translates the symbology before the linkages. That is why the record is sought in the copy's
    // own database; called earlier, this would look up a source number there.
    const OdInt32 style = general.lineStyle();
    // The cast turns a negative number into a large one, so -1 is not taken for a built-in style 0
    // to 7 and goes on to the record lookup.
    if (static_cast<OdUInt32>(style) <= 7) return false;
    OdDgDatabaseHooks* hooks = databaseHooks(copy->database());
    if (!hooks) return false;
    OdDgElementPtr record =
        hooks->recordByEntryId(OdDgDatabaseHooks::EntryTable::kLineStyles, static_cast<OdUInt32>(style))
            .openElement(OdDg::kForRead);
    OdDgLineStyleTableRecordPtr lineStyle = OdDgLineStyleTableRecord::queryPtr(record.get());
    // Bit 0 of the record's flags.
    return lineStyle && lineStyle->getRefersToElement();
}

// Linkages are read as objects, changed in place and written back together at the end. The primary
// id picks the helper, which checks the object's class again, so a linkage of an unexpected class
// passes through unchanged.
void translateLinkages(OdDgElement* copy, CDGElementGeneral& general, const OdDgElementId& sourceId, OdDgIdMapping& map,
                       const TableTranslator& t) {
    OdDgAttributeLinkagePtrArray linkages;
    copy->getLinkages(linkages);
    std::vector<bool> keep(static_cast<std::size_t>(linkages.size()), true);
    bool any = false;
    double ratio = 0.0;  // worked out on first need
    // Zero stands for a ratio not yet computed. The line style case asks for it only after its
    // record test, so an element without such styles, patterns or clips does without the
    // computation.
    auto r = [&] {
        if (ratio == 0.0) ratio = modelUnitRatio(map, sourceId);
        return ratio;
    };
    for (int i = 0; i < linkages.size(); ++i) {
        OdDgAttributeLinkage* l = linkages[i].get();
        bool kept = true;
        switch (l->getPrimaryId()) {
            case linkageids::kFill: any |= translateFill(l, t); break;
            case linkageids::kDependency: any |= translateDependency(l, t, kept); break;
            case linkageids::kReferencePath: any |= translatePath(l, t); break;
            case linkageids::kDimension: any |= translateDimensionLinkage(l, t); break;
            case linkageids::kLineStyleMod:
                if (lineStyleFollowsUnits(copy, general)) any |= scaleLineStyle(l, r());
                break;
            case linkageids::kPattern: any |= translatePattern(l, t, r()); break;
            case linkageids::kBoundaryClip: any |= scaleBoundaryClip(l, r()); break;
            default: break;
        }
        keep[static_cast<std::size_t>(i)] = kept;
    }
    if (!any) return;
    replaceLinkages(general, linkages, &keep);
    // A dimension draws its text items from objects taken from its linkages: taken again.
    if (auto* dimension = dynamic_cast<EDimension*>(&general)) dimension->translateLinkageIds();
}

// ---- X-attributes ----

void translateXAttributes(OdDgElement* copy, const TableTranslator& t) {
    OdArray<OdDgXAttributePtr> xattributes;
    copy->getXAttributes(xattributes);
    for (int i = 0; i < xattributes.size(); ++i) {
        OdDgXAttribute* x = xattributes[i].get();
        if (auto* header = dynamic_cast<OdDgTemplateHeaderXAttribute*>(x))
            header->setTemplateRef(static_cast<OdUInt32>(t.translateHandle(header->getTemplateRef())));
        else if (auto* id = dynamic_cast<OdDgTemplateIdXAttribute*>(x))
            id->setTemplateRef(static_cast<OdUInt32>(t.translateHandle(id->getTemplateRef())));
    }
}

// ---- copies of a cell fill ----

// The components of a copy are its own, not yet in any database: opened for write in place.
constexpr int kMaxComponentDepth = 64;

// The first call has depth 0, so components at depth 64 are still translated but their own
// components are not. The bound limits the recursion on deeply nested copies.
void translateCopyTree(OdDgElement* copy, OdDgIdMapping& map, int depth) {
    // A copy without a map pair: its lengths keep their units (ratio 1).
    translateReferences(copy, OdDgElementId(), map);
    const auto* complex = dynamic_cast<const CDGComplexGeneral*>(copy->impl());
    if (!complex || depth >= kMaxComponentDepth) return;
    for (OdDgElementIteratorPtr it = complex->newComponentIterator(true, true); !it->isDone(); it->advance(true, true))
        if (OdDgElementPtr c = it->currentId().openElement(OdDg::kForWrite)) translateCopyTree(c.get(), map, depth + 1);
}

// One map serves the whole fill: a font or style placed for the first copy is found again for the
// next one and is not placed a second time.
class FillTranslator : public dgn::cells::CopyTranslator {
public:
    FillTranslator(OdDgDatabase* source, OdDgDatabase* destination) : map_(OdDgIdMappingImpl::createObject()) {
        map_->setSourceDb(source);
        map_->setDestinationDb(destination);
    }
    void translate(OdDgElement* copy) override {
        if (copy) translateCopyTree(copy, *map_, 0);
    }

private:
    // Holds both databases; clears the flags it set in the source's records when the fill ends.
    OdDgIdMappingImplPtr map_;
};

}  // namespace

std::unique_ptr<dgn::cells::CopyTranslator> fillCopyTranslator(OdDgDatabase* source, OdDgDatabase* destination) {
    if (!source || !destination || source == destination) return nullptr;
    return std::make_unique<FillTranslator>(source, destination);
}

// The handles queued here must match those that translateLinkages and translateXAttributes change
// later, or a target is missing from the map by then. Roots of a dependency with copy option 0 are
// skipped because that linkage is dropped from the copy. Fonts, styles and colours are not queued,
// as TableTranslator handles them when they are first asked for.
void collectReferences(const OdDgElement* source, OdDgDeepCloneFiler* filer) {
    OdDgAttributeLinkagePtrArray linkages;
    if (generalImpl(source)) source->getLinkages(linkages);
    for (int i = 0; i < linkages.size(); ++i) {
        OdDgAttributeLinkage* l = linkages[i].get();
        if (auto* m = dynamic_cast<OdDgInternalMaterialLinkage*>(l)) queueHandle(source, filer, m->getMaterialId());
        if (auto* d = dynamic_cast<OdDgDepLinkageElementId*>(l))
            if (d->getCopyOption() != 0)
                for (OdUInt32 j = 0; j < d->getRootCount(); ++j) queueHandle(source, filer, d->getRoot(j));
        if (auto* p = dynamic_cast<OdDgReferenceAttachPathLinkage*>(l))
            for (OdUInt32 j = 0; j < p->getPathLength(); ++j) queueHandle(source, filer, p->getPathElement(j));
    }
    OdArray<OdDgXAttributePtr> xattributes;
    source->getXAttributes(xattributes);
    for (int i = 0; i < xattributes.size(); ++i) {
        if (auto* header = dynamic_cast<OdDgTemplateHeaderXAttribute*>(xattributes[i].get()))
            queueHandle(source, filer, header->getTemplateRef());
        else if (auto* id = dynamic_cast<OdDgTemplateIdXAttribute*>(xattributes[i].get()))
            queueHandle(source, filer, id->getTemplateRef());
    }
}

// A text's or text node's font and text style name records of the source design's tables: the
// copy names the destination's records (merged by name or cloned there).
template <class Text>
bool translateTextTables(OdDgElement* copy, const TableTranslator& tables) {
    // A true result means that the copy is of this class, not that something changed. The caller
    // uses it to stop trying further classes.
    Text* text = dynamic_cast<Text*>(copy);
    if (!text) return false;
    const OdUInt32 font = text->getFontEntryId(), fontThere = tables.translateFontId(font);
    if (fontThere != font) text->setFontEntryId(fontThere);
    const OdUInt32 style = text->getTextStyleId(), styleThere = tables.translateTextStyleId(style);
    if (styleThere != style) text->setTextStyleId(styleThere);
    return true;
}

// The order counts: symbology comes before linkages, because a line style linkage is judged by the
// copy's translated style. Run this once per copy. A second pass would read destination numbers as
// source numbers: a font 5 that became 9 would then be looked up as the source's font 9.
void translateReferences(OdDgElement* copy, const OdDgElementId& sourceId, OdDgIdMapping& map) {
    if (!map.sourceDb() || !copy) return;
    TableTranslator tables(map);
    CDGElementGeneral* general = generalImpl(copy);
    if (!general) return;
    // A dimension's own records first: the colour it shows becomes its override colour, taken
    // from the source's numbers before the element's colour is translated.
    if (auto* dimension = dynamic_cast<OdDgDimension*>(copy)) dimension->translateReferences(tables);
    // A dimension style's own number first, so that styles naming it find it settled.
    if (auto* style = dynamic_cast<CDGDimStyle*>(general)) {
        if (copy->isWriteEnabled()) settleDimStyleEntryId(copy);
        style->translateSymbologyIds(tables);
    }
    // A multiline translates its element symbology with its profile lines' own.
    if (auto* multiline = dynamic_cast<EMultiLine*>(general))
        multiline->translateSymbologyIds(tables);
    else
        translateElementSymbology(*general, tables);
    translateTextTables<OdDgText2d>(copy, tables) || translateTextTables<OdDgText3d>(copy, tables) ||
        translateTextTables<OdDgTextNode2d>(copy, tables) || translateTextTables<OdDgTextNode3d>(copy, tables);
    translateLinkages(copy, *general, sourceId, map, tables);
    translateXAttributes(copy, tables);
}

// ---- the table translator ----

OdUInt64 TableTranslator::translateHandle(OdUInt64 handle) const {
    // A handle unknown to the source comes back as it is, and a mapped element gives its copy's
    // handle. A dimension style not yet mapped is placed now and looked up again. What is left
    // keeps the source's handle.
    const OdDgElementId id = idOfHandle(map_.sourceDb(), handle);
    if (id.isNull()) return handle;
    OdDgIdPair pair(id);
    if (map_.compute(pair) && pair.value.isNotNull()) return static_cast<OdUInt64>(pair.value.getHandle());
    // A dimension style named by its handle (a dimension's own style) comes along as one named by
    // its number does: the destination's style of its name, or a copy.
    if (map_.sourceDb() != map_.destinationDb()) {
        OdDgElementPtr record = id.openElement(OdDg::kForRead);
        if (OdDgDimStyleTableRecordPtr style = OdDgDimStyleTableRecord::queryPtr(record.get())) {
            // The entry number this returns is not needed. The call is made for the pair it adds
            // to the map, from which the handle is read just after.
            translateDimStyleId(style->getEntryId());
            OdDgIdPair placed(id);
            if (map_.compute(placed) && placed.value.isNotNull())
                return static_cast<OdUInt64>(placed.value.getHandle());
        }
    }
    return handle;
}

namespace {
// Takes the destination's copy of a level, text style or line style, open for write and still
// holding source numbers. Each lookup may place another record and come back here for it: a level
// names a line style, and that names a definition.
void translateRecordReferences(OdDgElement* record, const TableTranslator& t) {
    if (auto* level = dynamic_cast<OdDgLevelTableRecord*>(record)) {
        const OdInt32 style = level->getElementLineStyleEntryId(), there = t.translateLineStyleId(style);
        if (there != style) level->setElementLineStyleEntryId(there);
        const OdInt32 over = level->getOverrideLineStyleEntryId(), overThere = t.translateLineStyleId(over);
        if (overThere != over) level->setOverrideLineStyleEntryId(overThere);
    } else if (auto* style = dynamic_cast<OdDgTextStyleTableRecord*>(record)) {
        const OdUInt32 font = style->getFontNumber(), there = t.translateFontId(font);
        if (there != font) style->setFontNumber(there);
    } else if (auto* line = dynamic_cast<OdDgLineStyleTableRecord*>(record)) {
        // The definition it names by handle comes along; the source's handle would name nothing
        // in the destination, or an unrelated element.
        OdDgLineStyleTableRecordImpl* s = line->styleImpl();
        if (!s->refersToElement() || !s->definitionHandle) return;
        // A definition that could not be carried comes back as 0, and the style then stores 0
        // instead of a handle that belongs to the source.
        const OdUInt64 there = t.carryLineStyleDefinition(s->definitionHandle);
        if (there == s->definitionHandle) return;
        OdDgElement::checkWriteAndRecord(record);
        s->definitionHandle = there;
    }
}

// A chain of definitions deeper than this is cut: each step is a compound's component, a line
// point's base or symbol, a symbol's cell, or a style one of that cell's elements is drawn in.
constexpr int kMaxDefinitionDepth = 32;

// The carries under way on this thread, however they were reached (through the styles of a
// symbol cell's elements too): what bounds the chain.
thread_local int definitionNesting = 0;
// Counts one carry for as long as the guard lives. The destructor also runs when an exception
// unwinds the stack, so a failed carry does not leave the count too high for the rest of the
// thread. Copying is ruled out because a copy would count down without having counted up.
struct NestingGuard {
    NestingGuard() { ++definitionNesting; }
    ~NestingGuard() { --definitionNesting; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

std::string hex(OdUInt64 v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

void warnDefinitionLeftOut(OdUInt64 handle, const std::string& why) {
    cadkit::warning(OdString::fromUtf8("line style definition " + hex(handle) + " " + why +
                                       ": left out of the clone, the style naming it draws without it"));
}

OdUInt64 handleOf(const OdDgElementId& id) { return id.isNull() ? 0 : static_cast<OdUInt64>(id.getHandle()); }

// The copies of a cell and its components, translated once here: marked as no longer waiting
// for the translation pass, which would read the destination's numbers as the source's.
void translateCarriedTree(const OdDgElement* source, OdDgIdMapping& map, int depth) {
    // Walks the source tree and reaches each copy through the map, so the clone must already have
    // put its pairs there. An element that is unmapped, or no longer marked as cloned, ends the
    // walk on its branch; this keeps a copy from being translated twice.
    OdDgIdPair pair(source->elementId());
    if (!map.compute(pair) || pair.value.isNull() || !pair.isCloned) return;
    if (OdDgElementPtr copy = pair.value.openElement(OdDg::kForWrite)) translateReferences(copy.get(), pair.key, map);
    pair.isCloned = false;
    pair.isOwnerXlated = true;
    map.assign(pair);
    const auto* complex = dynamic_cast<const CDGComplexGeneral*>(source->impl());
    if (!complex || depth >= kMaxComponentDepth) return;
    for (OdDgElementIteratorPtr it = complex->newComponentIterator(true, true); !it->isDone(); it->advance(true, true))
        if (OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead))
            translateCarriedTree(c.get(), map, depth + 1);
}
}  // namespace

// Gives the destination's handle for a line style definition or symbol cell, bringing it along if
// needed. The result is the same handle when there are not two databases to cross, the handle
// already mapped, that of a definition of the same name, that of a new copy, or 0 after a warning.
// A copied definition carries what it names by calling this function again.
OdUInt64 TableTranslator::carryLineStyleDefinition(OdUInt64 handle) const {
    OdDgDatabase* source = map_.sourceDb();
    OdDgDatabase* destination = map_.destinationDb();
    if (!handle || !source || !destination || source == destination) return handle;
    const OdDgElementId id = idOfHandle(source, handle);
    if (id.isNull()) {
        warnDefinitionLeftOut(handle, "names no element of the source");
        return 0;
    }
    // Only a definition or a symbol cell is what a definition handle may name.
    OdDgElementPtr named = id.openElement(OdDg::kForRead);
    // The kind is checked before the map and the depth bound, so a handle of the wrong kind is
    // refused with its own message even if its element is already mapped.
    const bool cell =
        named && (isKindOfNamed(named.get(), u"OdDgCellHeader2d") || isKindOfNamed(named.get(), u"OdDgCellHeader3d"));
    if (!cell && !OdDgLineStyleDefTableRecord::queryPtr(named.get())) {
        warnDefinitionLeftOut(handle, "is neither a definition nor a symbol cell");
        return 0;
    }
    named.release();
    OdDgIdPair known(id);
    // Comes before the depth bound, so a mapped definition is answered however deep the chain is.
    // A cycle ends here too: if A names B and B names A, the second request for A finds the pair
    // made before B was carried.
    if (map_.compute(known) && known.value.isNotNull()) return handleOf(known.value);
    // With 32 carries under way the next one is refused and gives 0, while the outer ones still
    // finish.
    if (definitionNesting >= kMaxDefinitionDepth) {
        warnDefinitionLeftOut(handle, "lies deeper than " + std::to_string(kMaxDefinitionDepth) + " steps");
        return 0;
    }
    const NestingGuard nested;
    auto* placedList = dynamic_cast<OdDgIdMappingImpl*>(&map_);
    // A nested carry catches its own OdError and returns 0, so the definition that names the
    // failed one is still kept, with that one reference empty.
    try {
        OdDgElementPtr element = id.openElement(OdDg::kForRead);
        OdDgLineStyleDefTablePtr into = destination->getLineStyleDefTable(OdDg::kForWrite);
        if (!element || !into) {
            warnDefinitionLeftOut(handle, "cannot be opened");
            return 0;
        }
        if (OdDgLineStyleDefTableRecordPtr def = OdDgLineStyleDefTableRecord::queryPtr(element.get())) {
            const OdString name = def->getName();
            OdDgPlacedRecord placed{u"line style definition", name, handle, 0, false};
            // A definition of the same name in the destination stands for the source's.
            const OdDgElementId same = name.isEmpty() ? OdDgElementId() : into->getAt(name);
            // The merge is taken only if the record found opens as a definition. Otherwise the
            // source's definition is copied as though the name were free.
            if (OdDgLineStyleDefTableRecord::queryPtr(same.openElement(OdDg::kForRead).get())) {
                map_.assign(OdDgIdPair(id, same, false, true));
                placed.to = handleOf(same);
                placed.merged = true;
                if (placedList) placedList->placedRecords().push_back(placed);
                return handleOf(same);
            }
            OdDgLineStyleDefTableRecordPtr copy = OdDgLineStyleDefTableRecord::createObject();
            // The copy is made by writing the source's record to bytes and reading them into a new
            // object, so until the references are carried below it still holds the source's
            // handles.
            const OdBinaryData bytes = writeElementRecord(def.get(), OdDgFiler::kCopyFiler);
            readElementRecord(copy.get(), bytes.getPtr(), bytes.size(), OdDgFiler::kCopyFiler);
            into->add(copy.get());
            // Mapped before what it names is carried, so that a chain that comes back to it ends.
            map_.assign(OdDgIdPair(id, copy->elementId(), false, true));
            placed.to = handleOf(copy->elementId());
            if (placedList) placedList->placedRecords().push_back(placed);
            OdDgLineStyleDefTableRecordImpl* impl = copy->defImpl();
            impl->gatherReferences();
            // Entries are replaced in place and zeros stay, so distributeReferences gets the list
            // back in the length and order gatherReferences gave it. For {0x10, 0, 0x20} the first
            // and third are carried, and one that fails becomes 0.
            std::vector<OdUInt64> references = impl->references;
            for (OdUInt64& r : references)
                if (r) r = carryLineStyleDefinition(r);
            impl->references = references;
            impl->distributeReferences();
            return handleOf(copy->elementId());
        }
        if (isKindOfNamed(element.get(), u"OdDgCellHeader2d") || isKindOfNamed(element.get(), u"OdDgCellHeader3d")) {
            OdDgElementPtr copy = wblockCloneElement(element.get(), map_);
            if (!copy || copy->database() != destination) {
                warnDefinitionLeftOut(handle, "(a symbol cell) did not clone");
                return 0;
            }
            into->add(copy.get());
            translateCarriedTree(element.get(), map_, 0);
            return handleOf(copy->elementId());
        }
        warnDefinitionLeftOut(handle, "is neither a definition nor a symbol cell");
    } catch (const OdError& e) {
        warnDefinitionLeftOut(handle, "did not clone (" + e.description().toUtf8() + ")");
    }
    return 0;
}

// Gives the destination's entry number for a source record. A mapped record answers from its copy;
// failing that, a record of the same name stands in; failing that, the record is cloned and
// placed, and its own references are translated last. When the source record, the destination's
// table or a new object cannot be had, the source's number comes back unchanged.
OdUInt32 TableTranslator::translateRecord(OdDgDatabaseHooks::EntryTable table, OdUInt32 entryId) const {
    OdDgDatabase* source = map_.sourceDb();
    OdDgDatabase* destination = map_.destinationDb();
    if (!source || !destination || source == destination) return entryId;
    OdDgDatabaseHooks* hooks = databaseHooks(source);
    const OdDgElementId recordId = hooks ? hooks->recordByEntryId(table, entryId) : OdDgElementId();
    if (recordId.isNull()) return entryId;
    OdDgIdPair pair(recordId);
    if (map_.compute(pair) && pair.value.isNotNull()) {
        OdDgElementPtr copy = pair.value.openElement(OdDg::kForRead);
        OdDgTableRecordImpl* impl = recordImpl(copy.get());
        return impl ? impl->getEntryId() : entryId;
    }
    OdDgElementPtr record = recordId.openElement(OdDg::kForRead);
    const OdDgTableRecordImpl* from = recordImpl(record.get());
    OdDgElementPtr into = destinationTable(destination, table);
    const ETable* intoTable = into ? dynamic_cast<const ETable*>(into->impl()) : nullptr;
    if (!from || !intoTable) return entryId;
    OdDgPlacedRecord placed{tableName(table), from->getName(), entryId, entryId, false};
    // A record of the same name in the destination stands for the source's.
    const OdDgElementId same = from->getName().isEmpty() ? OdDgElementId() : intoTable->getAt(from->getName());
    OdDgElementPtr cloned;
    OdDgElementPtr target = same.openElement(OdDg::kForRead);
    if (const OdDgTableRecordImpl* existing = recordImpl(target.get())) {
        placed.to = existing->getEntryId();
        placed.merged = true;
        // Not marked as cloned, since the record was in the destination already.
        // translateDimStyleId makes the same distinction and does not renumber a style it merged
        // with.
        map_.assign(OdDgIdPair(recordId, same, false, true));
    } else {
        OdDgElementPtr copy = record->isA() ? OdDgElement::queryPtr(record->isA()->create().get()) : OdDgElementPtr();
        if (!copy) return entryId;
        const OdBinaryData bytes = writeElementRecord(record.get(), OdDgFiler::kCopyFiler);
        readElementRecord(copy.get(), bytes.getPtr(), bytes.size(), OdDgFiler::kCopyFiler);
        // Line styles start at 8 because translateLineStyleId passes 0 to 7 through as built-in.
        // The other tables start at 1 because their translators return 0 without a lookup.
        const OdUInt32 lowest = table == OdDgDatabaseHooks::EntryTable::kLineStyles ? 8 : 1;
        addToTable(into.get(), copy.get(), from->getEntryId(), lowest);
        OdDgTableRecordImpl* made = recordImpl(copy.get());
        // Read back after the record was added, since the number may have changed on the way. A
        // source style 9 that became 13 is listed with from 9 and to 13.
        placed.to = made ? made->getEntryId() : entryId;
        map_.assign(OdDgIdPair(recordId, copy->elementId(), true, true));
        cloned = copy;
    }
    // Listed before the copy's own references are translated, so a level stands ahead of the line
    // style cloned for it.
    if (auto* impl = dynamic_cast<OdDgIdMappingImpl*>(&map_)) impl->placedRecords().push_back(placed);
    // The copy still names the source's records (a level's line styles, a text style's font): a
    // second pass gives it the destination's once it is placed, so that a record naming one that
    // names it back finds its copy.
    if (cloned)
        if (OdDgElementPtr writable = cloned->elementId().openElement(OdDg::kForWrite))
            translateRecordReferences(writable.get(), *this);
    return static_cast<OdUInt32>(placed.to);
}

// Gives a dimension style a number that no other record of its table holds, and returns it. Called
// again on the same style, it finds the style itself as the holder and changes nothing. An element
// that is no dimension style gives 0, and one whose owner is no table keeps its number.
OdUInt32 settleDimStyleEntryId(OdDgElement* copy) {
    auto* style = copy ? dynamic_cast<CDGDimStyle*>(copy->impl()) : nullptr;
    if (!style) return 0;
    OdDgElementPtr owner = copy->ownerId().openElement(OdDg::kForRead);
    const auto* table = owner ? dynamic_cast<const ETable*>(owner->impl()) : nullptr;
    const OdUInt32 id = style->getEntryId();
    if (!table) return id;
    const OdDgElementId holder = id ? table->getAt(id) : OdDgElementId();
    if (id && (holder.isNull() || holder == copy->elementId())) return id;
    // Bounded by the table's size: among n + 1 numbers one is free.
    const std::size_t most = table->componentIds().size() + 1;
    // The lowest free number wins. With 1 and 2 held by other styles and a copy that also says 2,
    // the loop passes 1 and 2 and settles on 3.
    for (OdUInt32 n = 1; n <= most; ++n)
        if (table->getAt(n).isNull()) {
            OdDgElement::checkWriteAndRecord(copy);
            style->setEntryId(n);
            return n;
        }
    return id;
}

// Follows the steps of translateRecord through the dimension style table, which that function does
// not cover. Unlike there, a cloned style's own references are not translated here but left to the
// translation pass.
OdUInt32 TableTranslator::translateDimStyleId(OdUInt32 entryId) const {
    OdDgDatabase* source = map_.sourceDb();
    OdDgDatabase* destination = map_.destinationDb();
    if (!entryId || !source || !destination || source == destination) return entryId;
    OdDgDimStyleTablePtr from = source->getDimStyleTable();
    const OdDgElementId recordId = from ? from->getAt(entryId) : OdDgElementId();
    if (recordId.isNull()) return entryId;
    OdDgIdPair pair(recordId);
    if (map_.compute(pair) && pair.value.isNotNull()) {
        OdDgElementPtr copy = pair.value.openElement(OdDg::kForWrite);
        if (!copy) return entryId;
        // A copy the clone made itself may still carry a number its table gives out.
        return pair.isCloned ? settleDimStyleEntryId(copy.get()) : recordImpl(copy.get())->getEntryId();
    }
    OdDgElementPtr record = recordId.openElement(OdDg::kForRead);
    const OdDgTableRecordImpl* style = recordImpl(record.get());
    OdDgDimStyleTablePtr into = destination->getDimStyleTable(OdDg::kForWrite);
    if (!style || !into) return entryId;
    OdDgPlacedRecord placed{u"dimension style", style->getName(), entryId, entryId, false};
    const OdDgElementId same = style->getName().isEmpty() ? OdDgElementId() : into->getAt(style->getName());
    OdDgElementPtr target = same.openElement(OdDg::kForRead);
    if (const OdDgTableRecordImpl* existing = recordImpl(target.get())) {
        placed.to = existing->getEntryId();
        placed.merged = true;
        map_.assign(OdDgIdPair(recordId, same, false, true));
    } else {
        OdDgElementPtr copy = record->isA() ? OdDgElement::queryPtr(record->isA()->create().get()) : OdDgElementPtr();
        if (!copy) return entryId;
        const OdBinaryData bytes = writeElementRecord(record.get(), OdDgFiler::kCopyFiler);
        readElementRecord(copy.get(), bytes.getPtr(), bytes.size(), OdDgFiler::kCopyFiler);
        // Its own parent may be missing in the destination: the translation pass reaches it.
        into->add(copy.get(), false);
        placed.to = recordImpl(copy.get())->getEntryId();
        map_.assign(OdDgIdPair(recordId, copy->elementId(), true, true));
    }
    if (auto* impl = dynamic_cast<OdDgIdMappingImpl*>(&map_)) impl->placedRecords().push_back(placed);
    return static_cast<OdUInt32>(placed.to);
}

// Number 0 is returned without a lookup, here and in the text style and font versions below, so it
// does not bring a record along.
OdUInt32 TableTranslator::translateLevelId(OdUInt32 entryId) const {
    return entryId ? translateRecord(OdDgDatabaseHooks::EntryTable::kLevels, entryId) : entryId;
}
OdUInt32 TableTranslator::translateTextStyleId(OdUInt32 entryId) const {
    return entryId ? translateRecord(OdDgDatabaseHooks::EntryTable::kTextStyles, entryId) : entryId;
}
OdUInt32 TableTranslator::translateFontId(OdUInt32 number) const {
    return number ? translateRecord(OdDgDatabaseHooks::EntryTable::kFonts, number) : number;
}
OdInt32 TableTranslator::translateLineStyleId(OdInt32 number) const {
    // The built-in styles and the two highest signed values pass unchanged. A negative number is
    // looked up in its unsigned form, -1 as 0xFFFFFFFF, and comes back unchanged if no record has
    // it.
    if ((number >= 0 && number <= 7) || number == 0x7FFFFFFF || number == 0x7FFFFFFE) return number;
    return static_cast<OdInt32>(
        translateRecord(OdDgDatabaseHooks::EntryTable::kLineStyles, static_cast<OdUInt32>(number)));
}

// From 256 up, an index holds a position in the extended colours plus one above its low byte.
// 0x0205 is position 1 with low byte 5; if the destination has that colour value at position 4,
// the result is 0x0505. Lower indices and the two highest values stay as they are.
OdUInt32 TableTranslator::translateColorIndex(OdUInt32 color) const {
    OdDgDatabase* source = map_.sourceDb();
    OdDgDatabase* destination = map_.destinationDb();
    if (color < 256 || color >= 0xFFFFFFFEu || !source || !destination || source == destination) return color;
    OdDgDatabaseHooks* from = databaseHooks(source);
    OdDgDatabaseHooks* to = databaseHooks(destination);
    OdUInt32 value = 0;
    if (!from || !to || !from->extendedColor((color >> 8) - 1, value)) return color;
    // If the destination throws while finding a position for the colour, the copy keeps the
    // source's index and the clone goes on.
    try {
        return ((to->extendedColorPosition(value) + 1) << 8) | (color & 0xFFu);
    } catch (const OdError&) {
        return color;
    }
}

}  // namespace dgn::clone
