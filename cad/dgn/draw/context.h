#pragma once
// The drawing context of a DGN database: what the kit's drawing machinery asks while it draws a
// design's elements, and the symbology resolution the attribute step calls (colour, line weight
// and line style against levels, cells and the current view).
//
//   OdGiContextForDgDatabase                     bound to a database through a reactor, never
//                                                keeping it alive
//   OdGiContextForDgDatabaseToPlotStyleSupport   plot-style table and the overrides plot styles set
//   OdGiContextForDgDatabaseToExport             maps DGN weights 0-31 to the kit's standard weights
//
// Both subclasses are registered as children of the base class, so code that needs the
// plot-style face of a context finds it by a run-time cast (getDgGiContextForPlotStyles).

#include <map>
#include <vector>

#include "cadkit/gi_drawable.h"
#include "cadkit/rx_object.h"
#include "../database/database.h"
#include "../elements/symbology_override.h"
#include "../tables/color_table.h"
#include "../tables/level.h"
#include "../views/view.h"

namespace dgn::symbology {
constexpr OdUInt32 kColorByLevel = 0xFFFFFFFFu;
constexpr OdUInt32 kColorByCell = 0xFFFFFFFEu;
constexpr OdUInt32 kWeightByLevel = 0xFFFFFFFFu;
constexpr OdUInt32 kWeightByCell = 0xFFFFFFFEu;
constexpr OdUInt32 kStyleByLevel = 0x7FFFFFFFu;
constexpr OdUInt32 kStyleByCell = 0x7FFFFFFEu;
// Cells nest at most this deep in the by-cell symbology; a deeper push is refused, so a cell
// that contains itself cannot grow the stack without bound.
constexpr std::size_t kMaxCellDepth = 64;
}  // namespace dgn::symbology

class OdGiContextForDgDatabase : public OdGiDefaultContext {
    ODDG_RX_FAMILY(OdGiContextForDgDatabase, COUNTED)

    // The one pointer to the bound database, held as a database reactor whose count is static:
    // the database's goodbye unbinds the context, so a context that outlives its database never
    // touches it again.
    class DatabaseHolder : public OdStaticRxObject<OdDgDatabaseReactor> {
    public:
        void goodbye(const OdDgDatabase* database) override;
        OdDgDatabase* database = nullptr;
    };

    OdGiContextForDgDatabase();
    ~OdGiContextForDgDatabase() override;
    OdGiContextForDgDatabase(const OdGiContextForDgDatabase&) = delete;
    OdGiContextForDgDatabase& operator=(const OdGiContextForDgDatabase&) = delete;

    // Unbinds the previous database (its reactor list loses the holder), binds the new one (the
    // holder goes last in its list). No reference is kept.
    void setDatabase(OdDgDatabase* database);
    OdDgDatabase* getDatabase() const { return holder_.database; }
    // Holds the view (one more reference); the same view changes nothing.
    void setView(OdDgView* view);
    OdDgView* getView() const { return view_.get(); }

    // ---- kit queries ----
    OdDbBaseDatabase* database() const override { return holder_.database; }
    OdGiDrawablePtr openDrawable(OdDbStub* drawableId) override;
    // "CHAR_FAST_FONT", scales 1.0, nothing else set.
    void getDefaultTextStyle(OdGiTextStyle& textStyle) override;
    // 1, 0 and 3 for the three kinds; 0 for any other.
    OdUInt32 lineWeightConfiguration(LineWeightStyle kind) const override;
    void setLineWeightConfiguration(LineWeightStyle kind, OdUInt32 value);
    void plotStyleAt(int penNumber, OdPsPlotStyleData& data) const override;
    void plotStyleById(OdDbStub* plotStyleNameId, OdPsPlotStyleData& data) const override;
    // The material of that name in the database's material table; null unbound or without one.
    OdDbStub* materialByName(const OdString& name) const override;
    // The two constant answers of the kit's default-context interface that the kit here has no
    // query for.
    static constexpr int kQueryAfterOpenDrawable = 5;
    static constexpr bool kLastDefaultContextQuery = true;
    bool layoutCache() const { return layoutCache_; }
    void setLayoutCache(bool on) { layoutCache_ = on; }

    // ---- DGN operations ----
    // Base context: false, nothing held.
    virtual bool loadPlotStyleTable(const OdString& fileName);
    virtual OdRxObjectPtr getPlotStyleTable() const { return OdRxObjectPtr(); }
    // Plot styles are in force: plot generation with a table held.
    bool plotStylesEnabled() const { return isPlotGeneration() && !getPlotStyleTable().isNull(); }
    // The element's colour resolved by cell (before by level) and level overrides when the
    // caller asks for them and the view shows level symbology. False unbound, or by level without
    // a level; out then stays as it was.
    virtual bool getColor(OdUInt32 color, OdCmEntityColor& out, OdDgLevelTableRecordPtr level, bool useLevelOverrides);
    // By level before by cell; 0 when the caller honours the view's weights and they are off.
    virtual bool getLineWeight(OdUInt32 weight, OdUInt32& out, OdDgLevelTableRecordPtr level, bool honourViewWeights,
                               bool useLevelOverrides);
    virtual bool getLineStyle(OdUInt32 style, OdUInt32& out, OdDgLevelTableRecordPtr level, bool useLevelOverrides);

    // ---- by-cell symbology: what a cell being drawn hands to its components ----
    // False (nothing pushed) past kMaxCellDepth. A by-cell value takes the enclosing entry's (0
    // without one).
    bool pushByCell(OdUInt32 color, OdUInt32 weight, OdUInt32 style);
    void popByCell();
    std::size_t byCellDepth() const { return byCell_.size(); }

    // ---- a reference attachment's palette ----
    // While an attachment draws, the attached design's palette (as the attachment adjusts it)
    // stands in for the device's: a palette colour whose word differs from the device's goes out
    // as that true colour. The device's palette is the database's, white fixed up, entry 255 the
    // palette background (which the pushed palette's entry 255 becomes too).
    void pushReferencePalette(const dgn::ColorPalette& palette);
    void popReferencePalette();
    // Levels were switched off or on again for a part of the drawing (an attachment's level
    // masks): the layers' state is told again where they are used next.
    void levelsSwitched() { ++layerGeneration_; }
    OdUInt64 layerStateGeneration() const override { return layerGeneration_; }

protected:
    bool levelOverridesApply(bool asked) const;

private:
    struct ByCell {
        OdUInt32 color, weight, style;
    };
    DatabaseHolder holder_;
    bool layoutCache_ = false;
    OdDgViewPtr view_;
    OdUInt32 lineWeightConfig_[3] = {1, 0, 3};
    std::vector<ByCell> byCell_;
    struct ReferencePalette {
        dgn::ColorPalette palette, device;
    };
    std::vector<ReferencePalette> palettes_;
    OdUInt64 layerGeneration_ = 0;
};
typedef OdSmartPtr<OdGiContextForDgDatabase> OdGiContextForDgDatabasePtr;

class OdGiContextForDgDatabaseToPlotStyleSupport : public OdGiContextForDgDatabase {
    ODDG_RX_FAMILY(OdGiContextForDgDatabaseToPlotStyleSupport, COUNTED)

    // "DgPlotStyleServices" loaded by name: absent, or an empty name, answers false and keeps the
    // held table; a module of another kind is OdError 63. The name must pass the path policy (a
    // refused one holds no table); the services get its canonical path and the configured system
    // code page. True when a table is held afterwards.
    bool loadPlotStyleTable(const OdString& fileName) override;
    OdRxObjectPtr getPlotStyleTable() const override { return table_; }
    // By colour (pens) when the table has pen entries, by name otherwise; none without a table.
    PlotStyleType plotStyleType() const override;

    bool getColor(OdUInt32 color, OdCmEntityColor& out, OdDgLevelTableRecordPtr level, bool useLevelOverrides) override;
    bool getLineWeight(OdUInt32 weight, OdUInt32& out, OdDgLevelTableRecordPtr level, bool honourViewWeights,
                       bool useLevelOverrides) override;
    bool getLineStyle(OdUInt32 style, OdUInt32& out, OdDgLevelTableRecordPtr level, bool useLevelOverrides) override;

    // The overrides plot styles set while one element draws (set value: flag on).
    struct ColorOverride {
        OdUInt32 mode = 0;  // 0 index, 1 RGB, 2 grey
        OdUInt32 index = 0;
        OdUInt8 red = 0, green = 0, blue = 0;
    };
    struct WeightOverride {
        OdUInt32 mode = 0;  // 0 a weight number, 1 and 2 a width
        OdUInt32 weight = 0;
        double width = 0.0;
    };
    void setColorOverride(const ColorOverride& value) {
        colorOverride_ = value;
        colorOverrideOn_ = true;
    }
    const ColorOverride& getColorOverride() const { return colorOverride_; }
    void setColorOverrideFlag(bool on) { colorOverrideOn_ = on; }
    bool getColorOverrideFlag() const { return colorOverrideOn_; }
    void setLineWeightOverride(const WeightOverride& value) {
        weightOverride_ = value;
        weightOverrideOn_ = true;
    }
    const WeightOverride& getLineWeightOverride() const { return weightOverride_; }
    void setLineWeightOverrideFlag(bool on) { weightOverrideOn_ = on; }
    bool getLineWeightOverrideFlag() const { return weightOverrideOn_; }
    void setLineStyleOverrideId(OdUInt32 entryId, double scale) {
        styleOverrideId_ = entryId;
        styleOverrideScale_ = scale;
        styleOverrideOn_ = true;
    }
    OdUInt32 getLineStyleOverrideId() const { return styleOverrideId_; }
    double getLineStyleOverrideScale() const { return styleOverrideScale_; }
    void setLineStyleOverrideFlag(bool on) { styleOverrideOn_ = on; }
    bool getLineStyleOverrideFlag() const { return styleOverrideOn_; }
    // The line style override by name: "0" to "7" directly (scale 1), else the database's line
    // style of that name, remembered by name. Unbound, an empty name or a name not found: nothing.
    void setLineStyleOverride(const OdDgSymbologyOverride::LineStyle& record);
    const OdDgSymbologyOverride::LineStyle& getLineStyleOverride() const { return styleOverride_; }
    // The fill style and screening plot styles set while an element draws.
    void setFillOverride(OdInt32 value) { fillOverride_ = value, fillOverrideOn_ = true; }
    OdInt32 getFillOverride() const { return fillOverride_; }
    void setFillOverrideFlag(bool on) { fillOverrideOn_ = on; }
    bool getFillOverrideFlag() const { return fillOverrideOn_; }
    void setScreeningOverride(OdInt32 value) { screeningOverride_ = value, screeningOverrideOn_ = true; }
    OdInt32 getScreeningOverride() const { return screeningOverride_; }
    void setScreeningOverrideFlag(bool on) { screeningOverrideOn_ = on; }
    bool getScreeningOverrideFlag() const { return screeningOverrideOn_; }

protected:
    // The weight the override puts in place of the element's, and whether level overrides stay.
    OdUInt32 overriddenWeight(OdUInt32 weight, bool& useLevelOverrides) const;

private:
    OdRxObjectPtr table_;
    ColorOverride colorOverride_;
    WeightOverride weightOverride_;
    OdUInt32 styleOverrideId_ = 0;
    double styleOverrideScale_ = 1.0;
    bool colorOverrideOn_ = false, weightOverrideOn_ = false, styleOverrideOn_ = false;
    OdDgSymbologyOverride::LineStyle styleOverride_;
    std::map<OdString, OdUInt32, bool (*)(const OdString&, const OdString&)> styleNames_{
        [](const OdString& a, const OdString& b) { return a.compare(b.c_str()) < 0; }};
    OdInt32 fillOverride_ = 0, screeningOverride_ = 0;
    bool fillOverrideOn_ = false, screeningOverrideOn_ = false;
};
typedef OdSmartPtr<OdGiContextForDgDatabaseToPlotStyleSupport> OdGiContextForDgDatabaseToPlotStyleSupportPtr;

class OdGiContextForDgDatabaseToExport : public OdGiContextForDgDatabaseToPlotStyleSupport {
    ODDG_RX_FAMILY(OdGiContextForDgDatabaseToExport, COUNTED)

    // The element's (or the override's) weight mapped to the kit's standard weights, then
    // resolved; by-level and by-cell values reach the caller as the level's or cell's own.
    bool getLineWeight(OdUInt32 weight, OdUInt32& out, OdDgLevelTableRecordPtr level, bool honourViewWeights,
                       bool useLevelOverrides) override;
};
typedef OdSmartPtr<OdGiContextForDgDatabaseToExport> OdGiContextForDgDatabaseToExportPtr;

namespace dgn {
// DGN weights 0-31 as the kit's standard weights in hundredths of a millimetre; larger values
// unchanged.
OdUInt32 lineWeightFromIndex(OdUInt32 index);
// The DGN context behind a drawing object (the traits or world draw of a draw in progress): the
// world draw's context when it is a DGN one; null otherwise, never failing.
OdGiContextForDgDatabase* getDgGiContext(const OdRxObject* drawingObject);
// The same context when it has the plot-style face.
OdGiContextForDgDatabaseToPlotStyleSupport* getDgGiContextForPlotStyles(const OdRxObject* drawingObject);

// What an element with components (a cell, a text node) hands to the components that take their
// colour, weight or style by cell, pushed onto the draw's DGN context for as long as the scope
// lives; nothing outside a DGN context or past kMaxCellDepth.
class ByCellScope {
public:
    ByCellScope(OdGiWorldDraw* draw, OdUInt32 color, OdUInt32 weight, OdUInt32 style);
    ~ByCellScope();
    ByCellScope(const ByCellScope&) = delete;
    ByCellScope& operator=(const ByCellScope&) = delete;

private:
    OdGiContextForDgDatabase* context_;
    bool pushed_ = false;
};
}  // namespace dgn
