/*
 * Resolves raw element symbology into values that can be drawn, using the bound database, the
 * view, the element's level and a stack of enclosing cells. The base context replaces by-level and
 * by-cell values and applies level overrides. The plot-style context puts its own overrides in
 * front of that and then calls the base, and the export context also maps the resulting weight.
 * Cell values and reference palettes are pushed before nested content is drawn and popped after
 * it, and lookups read the top entry. ByCellScope ties a cell push to its pop.
 */
#include "draw/context.h"

#include "cadkit/gi_text_style.h"
#include "cadkit/rx_module.h"
#include "cadkit/config.h"
#include "cadkit/path_policy.h"
#include "draw/plot_style.h"
#include "tables/color_table.h"
#include "tables/line_styles.h"

// ---- binding ----

void OdGiContextForDgDatabase::DatabaseHolder::goodbye(const OdDgDatabase* dying) {
    // Ignores notice of any other database. For the bound one the pointer is cleared, so the
    // colour, weight and style getters return false from then on instead of reaching into a
    // destroyed database.
    if (dying != database) return;
    database->removeReactor(this);
    database = nullptr;
}

OdGiContextForDgDatabase::OdGiContextForDgDatabase() = default;

OdGiContextForDgDatabase::~OdGiContextForDgDatabase() {
    view_.release();
    // Unregisters the holder, which is a member of this object. Without this the database would go
    // on notifying a reactor that no longer exists.
    setDatabase(nullptr);
}

void OdGiContextForDgDatabase::setDatabase(OdDgDatabase* database) {
    // The old database lets go of the holder before the pointer changes, as afterwards there would
    // be no way to reach it. Binding the same database again therefore removes and adds the holder
    // once, without registering it twice.
    if (holder_.database) holder_.database->removeReactor(&holder_);
    holder_.database = database;
    OdGiDefaultContext::setDatabase(nullptr);  // the holder answers; the kit's copy stays unset
    if (database) database->addReactor(&holder_);
}

void OdGiContextForDgDatabase::setView(OdDgView* view) {
    if (view_.get() != view) view_ = view;
}

// ---- kit queries ----

OdGiDrawablePtr OdGiContextForDgDatabase::openDrawable(OdDbStub* drawableId) {
    if (!drawableId) return OdGiDrawablePtr();
    OdDgElementPtr element = OdDgElementId(drawableId).openElement(OdDg::kForRead);
    return OdGiDrawablePtr(element.get());
}

void OdGiContextForDgDatabase::getDefaultTextStyle(OdGiTextStyle& textStyle) {
    textStyle = OdGiTextStyle();
    textStyle.setFileName(OdString(u"CHAR_FAST_FONT"));
    textStyle.setXScale(1.0);
    textStyle.setTextSize(1.0);
}

OdUInt32 OdGiContextForDgDatabase::lineWeightConfiguration(LineWeightStyle kind) const {
    const int k = static_cast<int>(kind);
    // The kind indexes a three-entry array, so a value outside 0 to 2 reads as 0, and the setter
    // below ignores it.
    return k >= 0 && k < 3 ? lineWeightConfig_[k] : 0;
}

void OdGiContextForDgDatabase::setLineWeightConfiguration(LineWeightStyle kind, OdUInt32 value) {
    const int k = static_cast<int>(kind);
    if (k >= 0 && k < 3) lineWeightConfig_[k] = value;
}

void OdGiContextForDgDatabase::plotStyleAt(int, OdPsPlotStyleData& data) const { data = OdPsPlotStyleData(); }

void OdGiContextForDgDatabase::plotStyleById(OdDbStub*, OdPsPlotStyleData& data) const { data = OdPsPlotStyleData(); }

OdDbStub* OdGiContextForDgDatabase::materialByName(const OdString&) const {
    // Materials by name wait for the material table's look-up; unbound or not, none is found.
    return nullptr;
}

bool OdGiContextForDgDatabase::loadPlotStyleTable(const OdString&) { return false; }

// ---- resolution ----

bool OdGiContextForDgDatabase::levelOverridesApply(bool asked) const {
    return asked && !view_.isNull() && view_->getLevelSymbologyFlag();
}

// Replaces the colour in stages, and the order counts: a level override may itself be by cell or
// by level, and a cell's colour may be by level, so each result can still be resolved by the tests
// after it. With no enclosing cell, by cell means colour 0.
bool OdGiContextForDgDatabase::getColor(OdUInt32 color, OdCmEntityColor& out, OdDgLevelTableRecordPtr level,
                                        bool useLevelOverrides) {
    using namespace dgn::symbology;
    OdDgDatabase* db = holder_.database;
    if (!db) return false;
    if (levelOverridesApply(useLevelOverrides)) {
        // With overrides in force a missing level fails the whole call, even for an element with
        // an explicit colour of its own. The weight and style getters do the same.
        if (level.isNull()) return false;
        if (level->getUseOverrideColorFlag()) {
            if (level->hasRgbColor()) {
                out = level->getRgbColor();
                return true;
            }
            color = level->getOverrideColorIndex();
        }
    }
    if (color == kColorByCell) color = byCell_.empty() ? 0 : byCell_.back().color;
    if (color == kColorByLevel) {
        if (level.isNull()) return false;
        color = level->getElementColorIndex();
    }
    if (color >= 256) {
        if (dgn::isColorIndexDefined(db, color)) {
            out = dgn::getTrueColorForIndex(db, color);
            return true;
        }
        // An extended index that the database does not define falls back to its low byte: 261
        // becomes 5. This also keeps the index inside the 256-entry palettes read below.
        color &= 0xFF;
    }
    if (!palettes_.empty()) {
        const ReferencePalette& p = palettes_.back();
        // Entries that are equal in both palettes stay an index. Where they differ, the index
        // would pick the wrong colour from the device palette, so the reference's own colour is
        // given out directly.
        if (p.palette[color] != p.device[color]) {
            out = dgn::entityColorOfWord(p.palette[color]);
            return true;
        }
    }
    out.setColorIndex(static_cast<OdUInt16>(color));
    return true;
}

bool OdGiContextForDgDatabase::getLineWeight(OdUInt32 weight, OdUInt32& out, OdDgLevelTableRecordPtr level,
                                             bool honourViewWeights, bool useLevelOverrides) {
    using namespace dgn::symbology;
    if (!holder_.database) return false;
    if (levelOverridesApply(useLevelOverrides)) {
        if (level.isNull()) return false;
        if (level->getUseOverrideLineWeightFlag()) weight = level->getOverrideLineWeight();
    }
    if (weight == kWeightByLevel) {
        if (level.isNull()) return false;
        weight = level->getElementLineWeight();
    }
    // Comes after the by-level step, so a level whose weight is by cell still takes the enclosing
    // cell's weight.
    if (weight == kWeightByCell) weight = byCell_.empty() ? 0 : byCell_.back().weight;
    // The view's switch is applied last and overrides everything resolved so far. With no view
    // set, the weight is kept.
    out = honourViewWeights && !view_.isNull() && !view_->getLineWeightsFlag() ? 0 : weight;
    return true;
}

bool OdGiContextForDgDatabase::getLineStyle(OdUInt32 style, OdUInt32& out, OdDgLevelTableRecordPtr level,
                                            bool useLevelOverrides) {
    using namespace dgn::symbology;
    if (!holder_.database) return false;
    if (levelOverridesApply(useLevelOverrides)) {
        if (level.isNull()) return false;
        if (level->getUseOverrideLineStyleFlag()) style = static_cast<OdUInt32>(level->getOverrideLineStyleEntryId());
    }
    if (style == kStyleByLevel) {
        if (level.isNull()) return false;
        style = static_cast<OdUInt32>(level->getElementLineStyleEntryId());
    }
    if (style == kStyleByCell) style = byCell_.empty() ? 0 : byCell_.back().style;
    out = style;
    return true;
}

// Returns false, pushing nothing, once the depth limit is reached. The caller must then not pop,
// or it would remove the entry of an outer cell.
bool OdGiContextForDgDatabase::pushByCell(OdUInt32 color, OdUInt32 weight, OdUInt32 style) {
    using namespace dgn::symbology;
    if (byCell_.size() >= kMaxCellDepth) return false;
    // A value that is itself by cell hands on what the enclosing cell gave.
    const ByCell outer = byCell_.empty() ? ByCell{0, 0, 0} : byCell_.back();
    if (color == kColorByCell) color = outer.color;
    if (weight == kWeightByCell) weight = outer.weight;
    if (style == kStyleByCell) style = outer.style;
    byCell_.push_back({color, weight, style});
    return true;
}

void OdGiContextForDgDatabase::popByCell() {
    if (!byCell_.empty()) byCell_.pop_back();
}

void OdGiContextForDgDatabase::pushReferencePalette(const dgn::ColorPalette& palette) {
    // Keeps the reference's palette next to the database's own, because getColor compares the two
    // entry by entry. Both are copies, so later palette changes do not reach an entry already on
    // the stack.
    ReferencePalette p{palette, dgn::getColorPalette(holder_.database)};
    dgn::fixupColorPalette(p.device);
    // Both words are 0x00BBGGRR.
    p.device[255] = p.palette[255] = paletteBackground() & 0x00FFFFFFu;
    dgn::fixupColorPalette(p.palette);
    palettes_.push_back(p);
}

void OdGiContextForDgDatabase::popReferencePalette() {
    if (!palettes_.empty()) palettes_.pop_back();
}

// ---- plot-style support ----

bool OdGiContextForDgDatabaseToPlotStyleSupport::loadPlotStyleTable(const OdString& fileName) {
    OdRxModulePtr module = cadkit::dynamicLinker().loadModule(OdString(u"DgPlotStyleServices"), true);
    // Leaving here keeps a table loaded earlier. Past this point table_ is always replaced, so a
    // refused path or a failed load drops the earlier table and returns false.
    if (module.isNull() || fileName.isEmpty()) return false;
    OdDgPsPlotStyleServicesPtr services = OdDgPsPlotStyleServices::cast(module.get());
    // A table name comes from the request or the design: it reaches the file system only inside
    // the allowed roots. A refused name holds no table (the policy warned).
    const std::string path = cadkit::PathPolicy::resolve(fileName);
    OdRxObjectPtr table;
    if (!path.empty())
        table = OdRxObjectPtr(
            services->loadPlotStyleTable(OdString::fromUtf8(path), cadkit::config().systemCodePage).get());
    table_ = table;
    return !table_.isNull();
}

// The kind follows from the loaded table: pen entries mean plotting by colour, a table without
// them means by name, and no table means none.
OdGiContext::PlotStyleType OdGiContextForDgDatabaseToPlotStyleSupport::plotStyleType() const {
    const OdDgPsPlotStyle* table = dynamic_cast<const OdDgPsPlotStyle*>(table_.get());
    if (!table) return kPsNone;
    return table->hasPenEntries() ? kPsByColor : kPsByName;
}

void OdGiContextForDgDatabaseToPlotStyleSupport::setLineStyleOverride(const OdDgSymbologyOverride::LineStyle& record) {
    OdDgDatabase* db = getDatabase();
    if (!db || record.name.isEmpty()) return;
    // Switches the override on with its id and scale together. The paths that return without
    // calling it, such as an empty or unknown name, leave an earlier override in force.
    const auto use = [&](OdUInt32 id, double scale) {
        styleOverrideId_ = id;
        styleOverrideScale_ = scale;
        styleOverrideOn_ = true;
        styleOverride_ = record;
        styleOverride_.scale = scale;
    };
    // The cache holds ids by name and not scales, so the scale is taken from the record on every
    // call. Ids below 8 always use 1.0, matching the draw step, which scales styles above 7 only.
    if (const auto cached = styleNames_.find(record.name); cached != styleNames_.end()) {
        use(cached->second, cached->second < 8 ? 1.0 : record.scale);
        return;
    }
    OdDgLineStyleTablePtr table = db->getLineStyleTable(OdDg::kForRead);
    if (table.isNull()) return;
    OdUInt32 number = 0;
    // Tested before the table look-up, so a name that reads as a standard line code wins over a
    // table record of the same name.
    if (dgn::plotstyle::isStandardLineCode(record.name, number)) {
        styleNames_[record.name] = number;
        use(number, 1.0);
        return;
    }
    const OdDgElementId id = table->getAt(record.name);
    if (id.isNull()) return;
    OdDgLineStyleTableRecordPtr style = OdDgLineStyleTableRecord::cast(id.openElement(OdDg::kForRead).get());
    if (style.isNull()) return;
    styleNames_[record.name] = style->getEntryId();
    use(style->getEntryId(), record.scale);
}

bool OdGiContextForDgDatabaseToPlotStyleSupport::getColor(OdUInt32 color, OdCmEntityColor& out,
                                                          OdDgLevelTableRecordPtr level, bool useLevelOverrides) {
    if (colorOverrideOn_) {
        // Mode 1 gives a fixed RGB value and skips the base, so it succeeds even with no database
        // bound. Mode 0 swaps the index and lets the base resolve it. Any other mode keeps the
        // element's colour, yet still turns level overrides off.
        if (colorOverride_.mode == 1) {
            out.setRGB(colorOverride_.red, colorOverride_.green, colorOverride_.blue);
            return true;
        }
        if (colorOverride_.mode == 0) color = colorOverride_.index;
        useLevelOverrides = false;
    }
    return OdGiContextForDgDatabase::getColor(color, out, level, useLevelOverrides);
}

// Changes useLevelOverrides through the reference as well as returning the weight: while an
// override is on, a level must not replace it. Both getLineWeight versions below call this, so the
// plot-style and export contexts agree.
OdUInt32 OdGiContextForDgDatabaseToPlotStyleSupport::overriddenWeight(OdUInt32 weight, bool& useLevelOverrides) const {
    if (!weightOverrideOn_) return weight;
    useLevelOverrides = false;
    return weightOverride_.mode == 0 ? weightOverride_.weight : weight;
}

bool OdGiContextForDgDatabaseToPlotStyleSupport::getLineWeight(OdUInt32 weight, OdUInt32& out,
                                                               OdDgLevelTableRecordPtr level, bool honourViewWeights,
                                                               bool useLevelOverrides) {
    weight = overriddenWeight(weight, useLevelOverrides);
    return OdGiContextForDgDatabase::getLineWeight(weight, out, level, honourViewWeights, useLevelOverrides);
}

bool OdGiContextForDgDatabaseToPlotStyleSupport::getLineStyle(OdUInt32 style, OdUInt32& out,
                                                              OdDgLevelTableRecordPtr level, bool useLevelOverrides) {
    if (styleOverrideOn_) {
        style = styleOverrideId_;
        useLevelOverrides = false;
    }
    return OdGiContextForDgDatabase::getLineStyle(style, out, level, useLevelOverrides);
}

bool OdGiContextForDgDatabaseToExport::getLineWeight(OdUInt32 weight, OdUInt32& out, OdDgLevelTableRecordPtr level,
                                                     bool honourViewWeights, bool useLevelOverrides) {
    // Resolved first, then mapped: a weight by level or by cell, or a level's override, is a DGN
    // weight like the element's own and maps the same way.
    weight = overriddenWeight(weight, useLevelOverrides);
    // Calls the base directly, since the override was already applied above. For example, a
    // by-level weight that resolves to 5 leaves here as 18, and a view with weights off gives 0,
    // which maps to 0.
    if (!OdGiContextForDgDatabase::getLineWeight(weight, out, level, honourViewWeights, useLevelOverrides))
        return false;
    out = dgn::lineWeightFromIndex(out);
    return true;
}

namespace dgn {

// Index 10 gives 40. Several indexes share a value, such as 20 and 21 with 140, so the mapping
// cannot be reversed. An index of 32 or more is returned as it is.
OdUInt32 lineWeightFromIndex(OdUInt32 index) {
    static constexpr OdUInt32 kWeights[32] = {0,   5,   9,   13,  15,  18,  20,  25,  30,  35,  40,
                                              50,  53,  60,  70,  80,  90,  100, 106, 120, 140, 140,
                                              158, 158, 158, 200, 200, 200, 211, 211, 211, 211};
    return index < 32 ? kWeights[index] : index;
}

OdGiContextForDgDatabase* getDgGiContext(const OdRxObject* drawingObject) {
    if (!drawingObject) return nullptr;
    // The attach flag makes the smart pointer take over the reference that queryX returns, without
    // adding another. The context handed back is borrowed from the draw object, and is null when
    // the drawing runs on some other kind of context.
    const OdRxObjectPtr worldDraw(drawingObject->queryX(OdGiWorldDraw::desc()), cadkit::kAttach);
    const auto* draw = dynamic_cast<const OdGiWorldDraw*>(worldDraw.get());
    if (!draw) return nullptr;
    return dynamic_cast<OdGiContextForDgDatabase*>(draw->context());
}

OdGiContextForDgDatabaseToPlotStyleSupport* getDgGiContextForPlotStyles(const OdRxObject* drawingObject) {
    return dynamic_cast<OdGiContextForDgDatabaseToPlotStyleSupport*>(getDgGiContext(drawingObject));
}

ByCellScope::ByCellScope(OdGiWorldDraw* draw, OdUInt32 color, OdUInt32 weight, OdUInt32 style)
    : context_(draw ? dynamic_cast<OdGiContextForDgDatabase*>(draw->context()) : nullptr) {
    // Records whether the push really happened. It stays false for a null draw, a foreign context
    // or a stack at its depth limit, and the destructor then leaves the stack alone.
    pushed_ = context_ && context_->pushByCell(color, weight, style);
}

ByCellScope::~ByCellScope() {
    // Scopes end in the reverse order of their creation when they nest as locals, so this removes
    // the entry its own constructor pushed.
    if (pushed_) context_->popByCell();
}

}  // namespace dgn
