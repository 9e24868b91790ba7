/*
 * Measures, places and draws DGN texts and text nodes through the kit's text layout, and copies
 * text styles into them. A text's property block is first copied and merged with its style
 * (prepare), then its font number is resolved and the kit style completed (completeStyle); the
 * result is measured (measureRun, offsetOf) or drawn with its decorations (drawBody). Drawing and
 * measuring work on the copy; the element itself changes only when a style is applied or a
 * justification point is set. Faces and measuring answers are kept per thread and dropped when the
 * settings, file roots or host services they depend on change. Service is the one entry through
 * which the rest of the DGN module reaches this.
 */
#include "text/drawing/text_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "cadkit/errors.h"
#include "cadkit/config.h"
#include "cadkit/font.h"
#include "cadkit/font_services.h"
#include "cadkit/gi_traits.h"
#include "cadkit/path_policy.h"
#include "cadkit/text_layout.h"
#include "database/design_file_header.h"
#include "database/database_impl.h"
#include "draw/context.h"
#include "draw/plot_style.h"
#include "elements/complex.h"
#include "elements/element_iterator.h"
#include "models/model_classes.h"
#include "tables/line_styles.h"
#include "text/font_map.h"
#include "text/font_table.h"
#include "text/text_nodes.h"

namespace {

// An absolute threshold below which lengths, angles and divisors count as zero: a text 1e-11 high
// is treated as having no height, whatever the units of its model.
constexpr double kTol = 1e-10;
// Kit style factors stay within these, so a hostile width or spacing cannot overflow the layout.
constexpr double kMaxFactor = 1e6;

// Not-finite input ends at a bound instead of passing through std::clamp, which would return a NaN
// as it is. Positive infinity gives high; negative infinity and NaN give low, as NaN > 0 is false.
// With the bounds 1e-6 and 1e6 of the width factor, a NaN becomes 1e-6.
double saturate(double v, double low, double high) {
    if (!std::isfinite(v)) return v > 0 ? high : low;
    return std::clamp(v, low, high);
}
// A divisor near zero counts as 1, so the numerator comes back unchanged: safeDivide(3, 0) is 3
// and safeDivide(3, 2) is 1.5. Callers get a finite factor from a missing unit or a zero height
// without testing for it.
double safeDivide(double a, double b) { return std::fabs(b) <= kTol ? a : a / b; }
bool finite(const OdGePoint3d& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The raw pointer holds no reference, so the database must be kept open by someone else while it
// is used. Null means that the element is in no database, which callers test for.
OdDgDatabase* databaseOf(const OdDgElement* e) { return OdDgDatabase::cast(e->impl()->database()).get(); }

OdString elementName(const OdDgElement* text) {
    const OdDgElementId id = text->elementId();
    return id.isNull() ? OdString(u"(not in a database)") : id.getHandle().ascii();
}

// The process's resource font map, from the database's host services when no database made by
// them has built it yet (a design read into a database its caller created).
void ensureFontMap(OdDgDatabase* db) {
    // A map that exists is left alone, so the host services of a later database do not change the
    // settings it was built from. Without host services there is nothing to build from, and the
    // look-up goes on without a map.
    if (dgn::rscFontMap() || !db->hostAppServices()) return;
    OdDgHostAppServices* services = db->hostAppServices();
    dgn::RscFontSettings settings;
    settings.resourceFile = services->resourceFileName();
    settings.resourceFiles = services->resourceFiles();
    settings.defaultFontName = services->defaultFontName();
    dgn::createRscFontMap(settings, services);
}

// The font record of a number, else of the host's default font name; null when neither names one.
OdDgFontTableRecordPtr findFont(OdDgDatabase* db, OdUInt32 number) {
    if (!db) return OdDgFontTableRecordPtr();
    ensureFontMap(db);
    // The database's table as it stands, not opened again for each text: the look-up only reads
    // its records (opening it cost more than the answer).
    const OdDgFontTablePtr& fonts = db->impl() ? db->impl()->fontTable : OdDgFontTablePtr();
    // A table that is missing, or whose implementation is of another class, gives a null pointer
    // here and ends as "no font", the same answer as for a missing database.
    const auto* table = fonts ? dynamic_cast<const CDGFontTable*>(fonts->impl()) : nullptr;
    if (!table) return OdDgFontTableRecordPtr();
    if (!db->hostAppServices()) return table->findFont(number, nullptr);
    const OdString fallback = db->hostAppServices()->defaultFontName();
    return table->findFont(number, &fallback);
}

// ---- fonts ----

// Loading a style's font looks for files by name, through the file system; a model of many texts
// in one face asks the same question again and again. The answers that are fonts loaded from
// files (which live to the end of the process) are kept per thread, while the font settings, the
// thread's file roots and the database's host services stay the same. Whether the answer is one
// kept there.
bool loadFonts(OdGiTextStyle& style, OdDgDatabase* db) {
    // The key holds what decides which font files are loaded. Size, width, slant and spacing are
    // left out on purpose: texts of one face in many sizes share an entry, and a hit sets only the
    // font objects, leaving the rest of the caller's style as it is.
    struct Key {
        std::u16string typeface, file, bigFont;
        bool bold, italic;
        // The map orders its keys by this comparison, member by member. A field added to Key joins
        // it by itself; a font choice kept out of Key would let two different faces share one
        // answer.
        auto operator<=>(const Key&) const = default;
    };
    struct Cache {
        std::uint64_t settings = 0;  // the kit's configuration generation
        std::vector<std::string> roots;
        const void* services = nullptr;
        std::map<Key, std::pair<OdFont*, OdFont*>> fonts;
    };
    // One cache for each thread: it needs no lock, and the file roots it is compared with are the
    // current thread's own.
    thread_local Cache cache;
    // The generation, not a copy of the whole configuration to compare with.
    const std::uint64_t now = cadkit::configGeneration();
    const cadkit::FileAccessScope* scope = cadkit::FileAccessScope::current();
    static const std::vector<std::string> kNoRoots;
    const std::vector<std::string>& roots = scope ? scope->roots() : kNoRoots;
    const void* services = db ? db->hostAppServices() : nullptr;
    // An answer is good only under all three conditions. Other roots may hide a file or reach
    // another one of the same name, so on any difference the whole cache is emptied rather than
    // single entries checked.
    const bool same = cache.settings == now && cache.roots == roots && cache.services == services;
    if (!same) {
        cache.settings = now;
        cache.roots = roots;
        cache.services = services;
        cache.fonts.clear();
    }
    const auto text = [](const OdString& s) { return std::u16string(s.c_str(), std::size_t(s.getLength())); };
    const Key key{text(style.typeface()), text(style.fileName()), text(style.bigFontFileName()), style.isBold(),
                  style.isItalic()};
    if (const auto hit = cache.fonts.find(key); hit != cache.fonts.end()) {
        style.setFontObjects(hit->second.first, hit->second.second);
        return true;
    }
    style.loadStyleRec(db);
    OdFont* font = style.getFont();
    OdFont* bigFont = style.getBigFont();
    const cadkit::FontServices& fonts = cadkit::fontServices();
    // A null font passes this test, as most styles have no big font and that must not keep them
    // out of the cache. The main font is therefore tested for null separately below.
    const auto fromFile = [&fonts](OdFont* f) { return !f || !fonts.fileOf(f).empty(); };
    // With 256 faces kept, further ones are still loaded into the style but not stored, and
    // nothing is thrown out. The false result also tells completeStyle not to put the fonts into
    // its memo.
    if (!font || !fromFile(font) || !fromFile(bigFont) || cache.fonts.size() >= 256) return false;
    cache.fonts[key] = {font, bigFont};
    return true;
}

// ---- the symbology of decorations, put back as the draw goes ----

class TraitCache {
public:
    // Each trait has a "saved" and a "changed" flag. The value in force is read once, before the
    // first change, and never again, so a second decoration cannot save the first one's colour as
    // the original. A restore acts only when something was changed and clears just the "changed"
    // flag; the saved value stays, and a trait can be changed and put back many times in one draw.
    TraitCache(OdGiSubEntityTraits& traits, OdGiContextForDgDatabase* context, OdDgDatabase* db)
        : traits_(traits), context_(context), db_(db) {}

    void color(OdUInt32 index, const OdDgLevelTableRecordPtr& level, bool asFill) {
        saveColor();
        if (!context_) return;
        OdCmEntityColor c;
        c.setColorMethod(OdCmEntityColor::kByColor);
        // When the context cannot resolve the index, the traits keep the colour they have, and no
        // change is noted by this call.
        if (!context_->getColor(index, c, level, true)) return;
        setResolved(c, asFill);
    }
    // A 0x00BBGGRR colour.
    void trueColor(OdUInt32 bgr, bool asFill) {
        saveColor();
        OdCmEntityColor c;
        c.setRGB(OdUInt8(bgr & 0xFF), OdUInt8((bgr >> 8) & 0xFF), OdUInt8((bgr >> 16) & 0xFF));
        setResolved(c, asFill);
    }
    void lineWeight(OdUInt32 weight, const OdDgLevelTableRecordPtr& level) {
        saveWeight();
        if (!context_) return;
        OdUInt32 out = 0;
        const OdDgView* view = context_->getView();
        // The weight is resolved first but set only when the view shows line weights; without a
        // view, or with weights switched off, the traits keep theirs.
        if (context_->getLineWeight(weight, out, level, true, true) && view && view->getLineWeightsFlag()) {
            traits_.setLineWeight(OdDb_LineWeight(out));
            weightChanged_ = true;
        }
    }
    // Goes round the context: neither the level nor the view's line weight flag is asked, and it
    // works when there is no DGN context. The DGN weight is turned into the kit's by
    // lineWeightFromIndex.
    void setWeightDirect(OdUInt32 dgnWeight) {
        saveWeight();
        traits_.setLineWeight(OdDb_LineWeight(dgn::lineWeightFromIndex(dgnWeight)));
        weightChanged_ = true;
    }
    void lineStyle(OdUInt32 style, const OdDgLevelTableRecordPtr& level) {
        if (!typeSaved_) {
            savedType_ = traits_.lineType();
            typeSaved_ = true;
        }
        if (!context_ || !db_) return;
        OdUInt32 entry = 0;
        if (!context_->getLineStyle(style, entry, level, true)) return;
        OdDgLineStyleTablePtr styles = db_->getLineStyleTable(OdDg::kForRead);
        if (!styles) return;
        // Continuous (0) is the null line type, as in the attribute step.
        traits_.setLineType(entry ? styles->getAt(entry) : OdDgElementId());
        typeChanged_ = true;
    }
    void fillAlways() {
        if (!fillSaved_) {
            savedFill_ = traits_.fillType();
            fillSaved_ = true;
        }
        // A fill type that is already "always" needs no change, and unless an earlier call made
        // one, restoreFill then leaves it alone.
        if (traits_.fillType() == kOdGiFillAlways) return;
        traits_.setFillType(kOdGiFillAlways);
        fillChanged_ = true;
    }
    void restoreColor() {
        if (!colorChanged_) return;
        // The draw flags go back together with the colour because a fill colour sets a bit in them
        // (see setResolved). Restoring the colour alone would leave later shapes with the fill's
        // flag.
        traits_.setDrawFlags(savedFlags_);
        traits_.setTrueColor(savedColor_);
        colorChanged_ = false;
    }
    void restoreWeight() {
        if (!weightChanged_) return;
        traits_.setLineWeight(savedWeight_);
        weightChanged_ = false;
    }
    void restoreType() {
        if (!typeChanged_) return;
        traits_.setLineType(savedType_);
        typeChanged_ = false;
    }
    void restoreFill() {
        if (!fillChanged_) return;
        traits_.setFillType(savedFill_);
        fillChanged_ = false;
    }
    // The fill type is left out: the decoration lines put it back on their own, before they choose
    // between their own symbology and the text's.
    void restoreLines() {
        restoreColor();
        restoreWeight();
        restoreType();
    }
    void restoreAll() {
        restoreFill();
        restoreLines();
    }

private:
    void saveWeight() {
        if (weightSaved_) return;
        savedWeight_ = traits_.lineWeight();
        weightSaved_ = true;
    }
    void saveColor() {
        if (colorSaved_) return;
        savedColor_ = traits_.trueColor();
        savedFlags_ = traits_.drawFlags();
        colorSaved_ = true;
    }
    void setResolved(const OdCmEntityColor& c, bool asFill) {
        // The colour in force already needs no record of its own (nor putting back).
        if (!asFill && traits_.trueColor() == c) return;
        if (asFill) {
            // A fill colour goes into the secondary colour, with the draw flag beside it, and the
            // main colour stays. A background can thus have one colour for its border and another
            // for its inside in a single polygon.
            traits_.setDrawFlags(traits_.drawFlags() | 0x8000u);
            traits_.setSecondaryTrueColor(c);
        } else {
            traits_.setTrueColor(c);
        }
        colorChanged_ = true;
    }

    OdGiSubEntityTraits& traits_;
    // May be null when the draw is not into a DGN context. Then color, lineWeight and lineStyle
    // save the trait but change nothing, so decorations take the symbology in force.
    OdGiContextForDgDatabase* context_;
    OdDgDatabase* db_;
    OdCmEntityColor savedColor_;
    OdUInt32 savedFlags_ = 0;
    OdDbStub* savedType_ = nullptr;
    OdDb_LineWeight savedWeight_ = OdDb_LineWeight(0);
    OdGiFillType savedFill_ = kOdGiFillNever;
    bool colorSaved_ = false, colorChanged_ = false, weightSaved_ = false, weightChanged_ = false;
    bool typeSaved_ = false, typeChanged_ = false, fillSaved_ = false, fillChanged_ = false;
};

void segment(OdGiWorldGeometry& g, const OdGePoint3d& a, const OdGePoint3d& b, const OdGeVector3d& normal) {
    const OdGePoint3d pts[2] = {a, b};
    g.polyline(2, pts, &normal, -1);
}

// n dashes over A-B, each a fifteenth of its cell short at both ends; one line for n ≤ 1.
void drawDataFieldDashes(OdGiWorldGeometry& g, const OdGePoint3d& a, const OdGePoint3d& b, int n,
                         const OdGeVector3d& normal) {
    const double length = (b - a).length();
    if (n <= 1 || length <= kTol) {
        segment(g, a, b, normal);
        return;
    }
    // With a length of 30 and n = 2 the cell is 15 and the gap 1, so the dashes run from 1 to 14
    // and from 16 to 29. Neighbours stand two gaps apart. The division by the length is why a
    // short span was turned away above.
    const OdGeVector3d u = (b - a) * (1.0 / length);
    const double cell = length / n, gap = cell / 15.0;
    for (int i = 0; i < n; ++i) segment(g, a + u * (i * cell + gap), a + u * ((i + 1) * cell - gap), normal);
}

// ---- the style a text is drawn with ----

void fillFromStyle(const OdDgTextStyleTableRecord* style, OdGiTextStyle& out);
void fillFromData(const TextStyleData& d, OdDgDatabase* db, OdGiTextStyle& out);
bool activeSettings(OdDgDatabase* db, TextStyleData& out);

// The kit style's font, size and layout factors from the text and its font record.
// The font record's name and type given.
void completeStyle(OdGiTextStyle& style, const OdString& fontName, OdUInt32 fontType, const TextPropertyBlock& b,
                   double L, double H, OdDgDatabase* db, bool forDrawing, dgn::text::TextRunMemo* memo) {
    // A slant flag with an angle of zero asks for the italic face; with a real angle the letters
    // are leaned by the obliquing angle further down instead. The two are never applied together.
    const bool italic = b.SlantFlag && std::fabs(b.SlantAngle) <= kTol;
    if (fontType == dgn::kFontTypeTrueType) {
        style.setFont(fontName, b.BoldFlag, italic, 0, 0);
        style.setFileName(OdString());
        style.setBigFontFileName(OdString());
    } else {
        // For any other font type the font's name is also its file name, and bold and italic are
        // not passed on. The big font file that the style brought stays, while the TrueType branch
        // clears it.
        style.setFont(fontName, false, false, 0, 0);
        style.setFileName(fontName);
    }
    // The memo remembers one face, the last one loaded. Comparing five fields here spares a run of
    // texts in one font the building of the cache key and the look-up. The style's font must be
    // set before this point, since these are the fields compared.
    if (memo && memo->faceKnown && memo->bold == style.isBold() && memo->italic == style.isItalic() &&
        memo->typeface == style.typeface() && memo->fileName == style.fileName() &&
        memo->bigFontFileName == style.bigFontFileName()) {
        style.setFontObjects(memo->font, memo->bigFont);
    } else if (loadFonts(style, db) && memo) {
        memo->faceKnown = true;
        memo->typeface = style.typeface();
        memo->fileName = style.fileName();
        memo->bigFontFileName = style.bigFontFileName();
        memo->bold = style.isBold();
        memo->italic = style.isItalic();
        memo->font = style.getFont();
        memo->bigFont = style.getBigFont();
    }
    style.setTextSize(H);
    // The width factor is character width over height, both without sign: L = -6 and H = 3 give 2.
    // Mirroring from negative sizes is not expressed here but by the backward and upside-down
    // flags.
    style.setXScale(saturate(safeDivide(std::fabs(L), std::fabs(H)), 1.0 / kMaxFactor, kMaxFactor));
    // Spacing is given as a length, while the kit wants a factor on the pitch, taken as 0.7 of the
    // character width. For L = 2 the pitch is 1.4: a spacing of 1.4 gives 2.8 / 1.4 = 2, and no
    // spacing gives 1. A pitch near zero cannot be divided by and leaves the factor at 1.
    const double pitch = 0.7 * L;
    style.setTrackingPercent(
        std::fabs(pitch) <= kTol ? 1.0 : saturate((b.CharacterSpacing + pitch) / pitch, -kMaxFactor, kMaxFactor));
    style.setVertical(b.VerticalFlag);
    // Vertical text is drawn upright whatever its slant. Measuring passes forDrawing as false and
    // keeps the angle, so the two styles of one text can differ in this alone.
    const bool slanted = b.SlantFlag && std::fabs(b.SlantAngle) > kTol && !(forDrawing && b.VerticalFlag);
    style.setObliquingAngle(slanted ? b.SlantAngle : 0.0);
}

void completeStyle(OdGiTextStyle& style, const OdDgFontTableRecord& font, const TextPropertyBlock& b, double L,
                   double H, OdDgDatabase* db, bool forDrawing) {
    completeStyle(style, font.getName(), font.getType(), b, L, H, db, forDrawing, nullptr);
}

// What the text's style gives the drawing copy of its properties where the text leaves them to
// the style: the decorations, their symbology and the character flags.
void mergeStyle(TextPropertyBlock& b, const TextStyleData& d) {
    using namespace dgn;
    // An override that is set means the text keeps its own value; a clear one lets the style
    // decide. A text marked bold without the override, in a style that is not bold, is therefore
    // drawn without bold.
    const auto open = [&b](int k) { return !b.getOverride(k); };
    if (open(kOverride_UnderlineOverride)) b.UnderlineFlag = d.flag(0x1);
    if (open(kOverride_OverlineOverride)) b.OverlineFlag = d.flag(0x2);
    if (open(kOverride_BoldOverride)) b.BoldFlag = d.flag(0x8);
    if (open(kOverride_SuperscriptOverride)) b.SuperscriptFlag = d.flag(0x10);
    if (open(kOverride_SubscriptOverride)) b.SubscriptFlag = d.flag(0x20);
    // The slant has two overrides, for the angle and for the flag. Flag and angle are taken from
    // the style only together, when neither is overridden, so a text never mixes its own flag with
    // the style's angle.
    if (open(kOverride_SlantOverride) && open(kOverride_SlantFlagOverride)) {
        b.SlantFlag = d.flag(0x4);
        b.SlantAngle = d.SlantAngle;
    }
    if (open(kOverride_UnderlineOffsetOverride)) b.UnderlineOffset = d.UnderlineOffset;
    if (open(kOverride_OverlineOffsetOverride)) b.OverlineOffset = d.OverlineOffset;
    // Here the style can only add: when it has no background, the text's own one stays. The styles
    // of the underline and overline below follow the same rule, unlike the plain flags above,
    // which the style can also switch off.
    if (open(kOverride_BackgroundOverride) && d.flag(0x40)) {
        b.BackgroundFlag = true;
        b.BackgroundBorderLineStyle = d.BackgroundBorderLineStyle;
        b.BackgroundBorderLineWeight = d.BackgroundBorderLineWeight;
        b.BackgroundBorderColor = d.BackgroundBorderColor;
        b.BackgroundFillColor = d.BackgroundFillColor;
        b.BackgroundBorderOffsetX = d.BackgroundBorderOffsetX;
        b.BackgroundBorderOffsetY = d.BackgroundBorderOffsetY;
    }
    if (open(kOverride_UnderlineStyleOverride) && d.flag(0x100)) {
        b.UnderlineStyleFlag = true;
        b.UnderlineColor = d.UnderlineColor;
        b.UnderlineLineStyle = d.UnderlineLineStyle;
        b.UnderlineLineWeight = d.UnderlineLineWeight;
    }
    if (open(kOverride_OverlineStyleOverride) && d.flag(0x80)) {
        b.OverlineStyleFlag = true;
        b.OverlineColor = d.OverlineColor;
        b.OverlineLineStyle = d.OverlineLineStyle;
        b.OverlineLineWeight = d.OverlineLineWeight;
    }
}

// The model a text belongs to: the one its record names, else the active model.
OdDgModelPtr modelOf(const OdDgElement* text, OdDgDatabase* db) {
    // The cast is unchecked: the element handed in must be a text. Nodes have another
    // implementation class and look up their model themselves.
    const auto* t = static_cast<const ETextBase*>(text->impl());
    OdDgElementId id(t->modelId);
    if (id.isNull() && db) id = db->getActiveModelId();
    if (id.isNull()) return OdDgModelPtr();
    return OdDgModel::cast(id.openElement(OdDg::kForRead).get());
}

// The factor from a style's lengths to the text model's: the first model's working unit in
// storage units, times the ratio of the two models' master units.
double styleScale(OdDgDatabase* db, const OdDgModel& model) {
    OdDgModelTablePtr models = db->getModelTable(OdDg::kForRead);
    if (!models) return 1.0;
    OdDgElementIteratorPtr it = models->createIterator();
    OdDgModelPtr first;
    // The loop stops at the first entry that opens as a model; entries that do not are passed
    // over.
    for (; it && !it->isDone() && !first; it->advance()) first = OdDgModel::cast(it->currentId().openElement().get());
    if (!first) return 1.0;
    const double u = first->convertWorkingUnitsToUors(1.0);
    const dgn::UnitDefinition mt = model.getMasterUnit(), mf = first->getMasterUnit();
    // Suppose one working unit of the first model is 10000 storage units, its master unit is 1/1
    // and the text model's is 1000/1. The factor is 10000 * 1000 * 1 = 1e7. A zero numerator or
    // denominator counts as 1 through safeDivide.
    const double s = u * safeDivide(mt.numerator, mt.denominator) * safeDivide(mf.denominator, mf.numerator);
    // A factor that is zero or not finite would make every offset and size of the style vanish or
    // overflow, so the style's lengths are then used unscaled.
    return std::isfinite(s) && std::fabs(s) > kTol ? s : 1.0;
}

// The plain point symbol text style of the design when the text is the one text of a point
// symbol's cell (a 2D cell of the line style definitions holding it alone): such a symbol draws as
// that text in the plain style, not in the design's active text settings. Null for any other text.
OdDgTextStyleTableRecordPtr symbolTextStyle(const OdDgElement* text, const ETextBase& t, OdDgDatabase* db) {
    const dgn::SymbolTextStyleSource source = dgn::symbolTextStyleSource();
    // The tests run from cheap to costly, since this is asked for each text without a style of its
    // own: first the hook and the text's dimension, then its owner's id, and only then are the
    // cell and its table opened.
    if (!source || !db || t.threeD()) return OdDgTextStyleTableRecordPtr();
    // Most texts lie in their model itself: known without opening anything.
    const OdDgElementId cellId = text->ownerId();
    if (cellId.isNull() || cellId == OdDgElementId(t.modelId)) return OdDgTextStyleTableRecordPtr();
    const OdDgElementPtr cell = cellId.openElement(OdDg::kForRead);
    if (!cell || !dgn::isKindOfNamed(cell.get(), u"OdDgCellHeader2d") || cell->ownerId().isNull())
        return OdDgTextStyleTableRecordPtr();
    const OdDgElementPtr table = cell->ownerId().openElement(OdDg::kForRead);
    if (!table || !dgn::isKindOfNamed(table.get(), u"OdDgLineStyleDefTable")) return OdDgTextStyleTableRecordPtr();
    const auto* components = dynamic_cast<const CDGComplexGeneral*>(cell->impl());
    // The cell must hold this text and nothing else. In a cell with more components the text
    // follows the active settings like any other.
    if (!components || components->getComponentCount() != 1) return OdDgTextStyleTableRecordPtr();
    return OdDgTextStyleTableRecord::queryPtr(OdDgElementId(source(db)).openElement(OdDg::kForRead).get());
}

// What one text needs for measuring or drawing. b is a copy, so merging a style never touches the
// element. style is filled in two steps, by prepare and then completeStyle. font stays null when a
// memo supplies the font's name and type.
struct Prepared {
    TextPropertyBlock b;
    OdGiTextStyle style;
    OdDgFontTableRecordPtr font;
};

// The drawing copy of a text's properties and its kit style, with the style record's fill and
// merge; the font stays to be completed.
void prepare(const OdDgElement* text, const ETextBase& t, OdDgDatabase* db, Prepared& out,
             dgn::text::TextRunMemo* memo = nullptr) {
    out.b = t.properties;
    try {
        // Without a style of its own a text takes the design's active settings; those without a
        // parent fill the kit style from the header's block, with no record made for them.
        if (!t.properties.TextStyleFlag || t.properties.TextStyleId == 0 || t.properties.TextStyleId == 0xFFFFFFFFu) {
            // Asked before the memo, because the answer belongs to this one text and the memo's to
            // the whole design. The symbol style fills the kit style only; the text's own
            // decorations stay as they are.
            if (const OdDgTextStyleTableRecordPtr plain = symbolTextStyle(text, t, db)) {
                fillFromStyle(plain.get(), out.style);
                return;
            }
            // The memo knows three states: not asked yet, asked and filled, and asked but not to
            // be filled from the header block. The last one falls through to the record below
            // without reading the header's block here again.
            if (memo && memo->activeKnown) {
                if (memo->activeFilled) {
                    out.style = memo->active;
                    return;
                }
            } else {
                TextStyleData active;
                // Active settings with a parent need its inherited values, which the plain block
                // does not carry, so they take the longer way through textStyleOf and its record.
                const bool filled = activeSettings(db, active) && active.ParentTextStyleId == 0;
                if (filled) fillFromData(active, db, out.style);
                if (memo) {
                    memo->activeKnown = true;
                    memo->activeFilled = filled;
                    if (filled) memo->active = out.style;
                }
                if (filled) return;
            }
        }
        bool fromTable = false;
        OdDgTextStyleTableRecordPtr record = dgn::text::textStyleOf(text, fromTable);
        if (!record) return;
        fillFromStyle(record.get(), out.style);
        // The record made from the active settings fills the kit style but is not merged:
        // underlines, background and the like come from a style only when the text names one in
        // the table.
        if (!fromTable) return;
        OdDgModelPtr model = modelOf(text, db);
        if (!model) return;
        TextStyleData d = dgn::textStyleImpl(record.get())->resolvedData();
        // Offsets in the style are lengths in the style's own units. They are scaled to the text's
        // model before the merge, so that mergeStyle can copy them beside the text's own lengths.
        d.scale(styleScale(db, *model));
        mergeStyle(out.b, d);
    } catch (const OdError& e) {
        // A style whose parents cannot be reached (or that names itself) leaves the text to its
        // own properties.
        if (e.code() != eInvalidInput) throw;
        out.b = t.properties;
        out.style = OdGiTextStyle();
        cadkit::warning(OdString(u"DGN text ") + elementName(text) +
                        OdString(u": its text style cannot be resolved; the text's own properties are used"));
    }
}

struct Axes {
    OdGeVector3d x, y, n;
};

// A 3D text takes its axes from the quaternion's matrix, a 2D text from its angle about z. y is n
// cross x, which keeps the three right-handed: a rotation of 90 degrees gives x = (0, 1, 0) and y
// = (-1, 0, 0).
Axes axesOf(const ETextBase& t) {
    Axes a;
    if (t.threeD()) {
        const OdGeMatrix3d r = dgn::quaternionMatrix(t.quaternion);
        a.x = r * OdGeVector3d(1, 0, 0);
        a.n = r * OdGeVector3d(0, 0, 1);
    } else {
        a.x = OdGeVector3d(std::cos(t.rotation), std::sin(t.rotation), 0);
        a.n = OdGeVector3d(0, 0, 1);
    }
    a.y = a.n.crossProduct(a.x);
    return a;
}

cadkit::TextExtents measure(OdGiContext* context, const OdGiTextStyle& style, const OdChar* text, int length) {
    OdGePoint3d lo, hi, end;
    context->textExtents(style, text, length, 0, lo, hi, &end);
    return {OdGePoint2d(lo.x, lo.y), OdGePoint2d(hi.x, hi.y), OdGePoint2d(end.x, end.y)};
}

// The length a measured string covers along its baseline: the kit mirrors a backward layout
// about the start, so its box then lies on the negative side.
double advanceOf(const cadkit::TextExtents& e) { return std::max({e.max.x, -e.min.x, std::fabs(e.end.x)}); }

// The vector from a text's origin to its justification point; getJustificationPoint adds it and
// setJustificationPoint subtracts it. The origin of a horizontal text is the left end of its
// baseline, so heights count upwards: with W = 10 and H = 4, code 7 gives 5 along X and 2 along Y.
// Codes not listed, 2 and 5 among them, give the origin itself.
OdGeVector3d justificationOffset(int code, bool vertical, double W, double H, double m, const OdGeVector3d& X,
                                 const OdGeVector3d& Y) {
    if (!vertical) {
        switch (code) {
            case 0:
            case 3: return Y * H;
            case 1:
            case 4: return Y * (H / 2);
            case 6: return X * (W / 2) + Y * H;
            case 7: return X * (W / 2) + Y * (H / 2);
            case 8: return X * (W / 2);
            case 9:
            case 12: return X * W + Y * H;
            case 10:
            case 13: return X * W + Y * (H / 2);
            case 11:
            case 14: return X * W;
            // The last three codes lie below the baseline by the share m of the height: with m =
            // 0.3 and H = 4 that is 1.2 down, at the start, middle or end of the width.
            case 16: return Y * -(m * H);
            case 20: return X * (W / 2) - Y * (m * H);
            case 24: return X * W - Y * (m * H);
            default: return OdGeVector3d();
        }
    }
    // A vertical text runs down from its origin, so heights are subtracted here: codes 1 and 4 lie
    // half the height down, 2 and 5 the whole height, and codes 0 and 3 fall to the default, the
    // origin.
    switch (code) {
        case 1:
        case 4: return Y * -(H / 2);
        case 2:
        case 5: return Y * -H;
        case 6: return X * (W / 2);
        case 7: return X * (W / 2) - Y * (H / 2);
        case 8: return X * (W / 2) - Y * H;
        case 9:
        case 12: return X * W;
        case 10:
        case 13: return X * W - Y * (H / 2);
        case 11:
        case 14: return X * W - Y * H;
        case 16: return Y * -H - Y * (m * H);
        case 20: return Y * -H + X * (W / 2) - Y * (m * H);
        case 24: return Y * -H + X * W - Y * (m * H);
        default: return OdGeVector3d();
    }
}

// The offset from a text's origin to its justification point (32-bit codes beyond the table: 0).
}  // namespace

namespace {

// The memo's entry of the number, looked up the first time it is asked for.
const dgn::text::TextRunMemo::Font& findFont(OdDgDatabase* db, OdUInt32 number, dgn::text::TextRunMemo& memo) {
    // A text run uses few fonts, so a plain search is enough. Numbers without a font get an entry
    // too, with found left false, and are not looked up again. The reference points into the memo
    // and must not be used after the memo is restarted.
    for (const dgn::text::TextRunMemo::Font& f : memo.fonts)
        if (f.number == number) return f;
    dgn::text::TextRunMemo::Font& f = memo.fonts.emplace_back();
    f.number = number;
    // What completing a style asks of the record, not the record: a memo kept for the thread
    // holds no element of a database.
    if (const OdDgFontTableRecordPtr record = findFont(db, number)) {
        f.found = true;
        f.name = record->getName();
        f.type = record->getType();
    }
    return f;
}

// The state a memo's answers are found under, for a text of the database.
dgn::text::TextRunMemo::State memoStateOf(OdDgDatabase* db) {
    dgn::text::TextRunMemo::State s;
    s.db = db;
    // The address of a closed database can be given to a new one. The serial is compared beside
    // the pointer, so that a match does not rest on the address alone.
    s.serial = db->impl() ? db->impl()->serial : 0;
    s.settings = dgn::settingsGeneration();
    s.config = cadkit::configGeneration();
    s.services = db->hostAppServices();
    s.fontMap = dgn::rscFontMap();
    // Without a file access scope the roots stay empty, which differs from the state under any
    // scope that has roots, so answers found in one are not used in the other.
    if (const cadkit::FileAccessScope* scope = cadkit::FileAccessScope::current()) s.roots = scope->roots();
    if (db->hostAppServices()) s.fallback = db->hostAppServices()->defaultFontName();
    return s;
}

// Starts the memo again unless its answers were found for this database in this state.
void keepOrRestart(dgn::text::TextRunMemo& memo, OdDgDatabase* db) {
    // The state is built anew for each measured text and compared as a whole; one difference drops
    // all answers, since fonts and active settings alike may depend on it. The new state is stored
    // after the reset, which would otherwise wipe it.
    dgn::text::TextRunMemo::State s = memoStateOf(db);
    if (memo.state == s) return;
    memo = dgn::text::TextRunMemo();
    memo.state = std::move(s);
}

// The memo that a thread keeps between runs. busy is true while a hold uses it, so that a hold
// made inside another does not get the same memo.
struct ThreadMemo {
    dgn::text::TextRunMemo memo;
    bool busy = false;
};

ThreadMemo& threadMemo() {
    thread_local ThreadMemo kept;
    return kept;
}

dgn::text::TextRunSize measureRun(const OdDgElement* text, dgn::text::TextRunMemo* memo);

}  // namespace

dgn::text::TextRunSize dgn::text::measureTextRun(const OdDgElement* text) { return measureRun(text, nullptr); }

bool dgn::text::loadKeptFonts(OdGiTextStyle& style, OdDgDatabase* db) { return loadFonts(style, db); }

dgn::text::TextRunSize dgn::text::measureTextRun(const OdDgElement* text, TextRunMemo& memo) {
    return measureRun(text, &memo);
}

dgn::text::TextRunMemoHold::TextRunMemoHold() {
    ThreadMemo& kept = threadMemo();
    // The flag is read before it is set. The first hold on a thread finds it false and owns the
    // kept memo; one made while that lives finds it true and works with its own local memo. A
    // nested run for another database would otherwise restart the memo under the outer one.
    owner_ = !kept.busy;
    kept.busy = true;
    memo_ = owner_ ? &kept.memo : &local_;
}

dgn::text::TextRunMemoHold::~TextRunMemoHold() {
    // Only the owner frees the memo: an inner hold ending first must leave it marked as taken. As
    // the flag is the thread's own, a hold has to end on the thread that made it.
    if (owner_) threadMemo().busy = false;
}

namespace {

dgn::text::TextRunSize measureRun(const OdDgElement* text, dgn::text::TextRunMemo* memo) {
    using dgn::text::TextRunSize;
    const auto& t = *static_cast<const ETextBase*>(text->impl());
    const OdString str = t.text();
    const int n = str.getLength();
    const double L = t.charWidth(), Hm = t.charHeight();
    TextRunSize out;
    // First the answer for a text without a database: the stored length, or the number of
    // characters times their width. Five characters of width 2 with no stored length give 10. With
    // a database the layout replaces width and advance further down.
    out.width = std::fabs(t.textLength);
    out.advance = n * std::fabs(L);
    out.height = out.lineHeight = Hm;
    if (out.width <= kTol) out.width = out.advance;
    OdDgDatabase* db = databaseOf(text);
    if (!db) return out;
    // Must come before the first use of the memo: prepare and findFont trust its answers without
    // checking which database they belong to.
    if (memo) keepOrRestart(*memo, db);
    Prepared p;
    prepare(text, t, db, p, memo);
    bool found = false;
    if (memo) {
        const dgn::text::TextRunMemo::Font& f = findFont(db, t.fontNumber, *memo);
        found = f.found;
        if (found) completeStyle(p.style, f.name, f.type, p.b, L, Hm, db, false, memo);
    } else if ((p.font = findFont(db, t.fontNumber))) {
        found = true;
        completeStyle(p.style, *p.font, p.b, L, Hm, db, false);
    }
    // A face without an ascent leaves the line height at the text height.
    if (const OdFont* font = p.style.getFont(); found && font && std::fabs(font->getAbove()) > kTol) {
        // The line height covers the part below the baseline as well: with 0.8 above and 0.2 below
        // the ratio is 1.25, and a text height of 4 gives a line height of 5.
        const double ratio = (std::fabs(font->getAbove()) + std::fabs(font->getBelow())) / font->getAbove();
        if (std::isfinite(ratio)) out.lineHeight *= ratio;
    }
    // The kit's layout itself, as a drawing context's text extents would run it for the database.
    const cadkit::TextLayout layout(p.style, db);
    const cadkit::TextExtents e = layout.measure(str.c_str(), n, false);
    out.width = e.max.x;
    out.advance = e.end.x;
    // The kit's box reaches the pen after trailing spaces already: they count once, not twice.
    int blanks = 0;
    while (blanks < n && str[n - 1 - blanks] == u' ') ++blanks;
    // Blanks are added only when the box ends short of the pen, that is, when the layout left them
    // out of the box. A box of 10 with the pen at 12 and two blanks of width 1 becomes 12.
    if (blanks > 0 && e.max.x + kTol < e.end.x) {
        const OdChar space = u' ';
        out.width += blanks * layout.measure(&space, 1, false).max.x;
    }
    return out;
}

OdGeVector3d offsetOf(const OdDgElement* text, bool forSet) {
    const auto& t = *static_cast<const ETextBase*>(text->impl());
    const double L = t.charWidth(), Hm = t.charHeight();
    OdDgDatabase* db = databaseOf(text);
    Prepared p;
    if (db) prepare(text, t, db, p);
    const OdString str = t.text();
    const int n = str.getLength();
    const bool vertical = p.b.VerticalFlag;
    // forSet is true when a justification point is being set. A text with no width or height then
    // skips the layout and keeps the stored length and its height, as there is nothing to measure.
    const bool zero = std::fabs(Hm) <= kTol || std::fabs(L) <= kTol;
    const double W0 = std::fabs(t.textLength);
    double W = W0, H = std::fabs(Hm);
    // A horizontal text with a stored length uses that length and is not laid out. Vertical texts
    // and those without a stored length are measured below; without a database the stored or
    // counted width has to do.
    if ((W0 > kTol && !vertical) || !db) {
        if (W0 <= kTol) {
            if (!forSet && !t.threeD() && vertical) {
                W = std::fabs(L);
                H = std::fabs(Hm) * n;
            } else {
                W = std::fabs(L) * n;
            }
        }
    } else if (!(forSet && zero)) {
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.setDatabase(db);
        p.font = findFont(db, t.fontNumber);
        if (p.font) completeStyle(p.style, *p.font, p.b, L, Hm, db, false);
        const cadkit::TextExtents e = measure(&context, p.style, str.c_str(), n);
        int blanks = 0;
        while (blanks < n && str[n - 1 - blanks] == u' ') ++blanks;
        if (!vertical) {
            // The kit's box already reaches the pen after trailing blanks, so they count once.
            W = advanceOf(e);
        } else {
            W = advanceOf(e);
            // A vertical layout goes down from the origin, so its height is the lowest point with
            // the sign turned. Trailing blanks add nothing to the box, and each counts as one
            // character height.
            H = -e.min.y + blanks * std::fabs(Hm);
        }
        // The context is detached from the database before it goes out of scope, as in the other
        // places that make one for measuring.
        context.setDatabase(nullptr);
    }
    double m = 0.3;
    const int code = t.justification;
    if ((code == 16 || code == 20 || code == 24) && db) {
        OdDgFontTableRecordPtr font = findFont(db, t.fontNumber);
        if (font && font->getType() == dgn::kFontTypeTrueType) {
            // A plain style of its own, neither bold nor italic, so the depth depends on the
            // typeface only and not on the flags of this text. It must be loaded before
            // descenderRatio, which only reads the font object.
            OdGiTextStyle face;
            face.setFont(font->getName(), false, false, 0, 0);
            loadFonts(face, db);
            m = dgn::text::descenderRatio(face);
        }
    }
    Axes a = axesOf(t);
    OdGeVector3d X = a.x, Y = a.y;
    if (!t.threeD()) {
        const bool backwards = p.b.BackwardsFlag || L < 0, upside = p.b.UpsideDownFlag || Hm < 0;
        // Upside down alone turns Y and leaves X, because the two turns of X cancel; backwards
        // alone turns X. Both together turn both, which is a half turn. A negative character width
        // or height counts as the matching flag, and 3D texts are not mirrored here.
        if (upside) {
            X = -X;
            Y = -Y;
        }
        if (backwards != upside) X = -X;
    }
    return justificationOffset(code, vertical, W, H, m, X, Y);
}

// ---- drawing ----

struct DrawInput {
    // Borrowed for the length of one draw call: world and viewport drawing each fill it from their
    // own draw object, and drawBody need not know which of them called.
    const OdDgElement* text;
    const ETextBase* t;
    OdGiSubEntityTraits& traits;
    OdGiWorldGeometry& geometry;
    OdGiContext* context;
};

// The shared body of 2D and 3D texts: x and n are the 3D axes (unused for 2D texts).
bool drawBody(const DrawInput& in, OdGeVector3d x, OdGeVector3d n) {
    const ETextBase& t = *in.t;
    const double L = t.charWidth(), Hm = t.charHeight();
    OdDgDatabase* db = databaseOf(in.text);
    // True means there is nothing more to do, also when nothing was drawn. False comes only from a
    // missing font, further down.
    if (std::fabs(Hm) <= kTol || std::fabs(L) <= kTol || !db) return true;
    const OdString str = t.text();
    const int count = str.getLength();

    Prepared p;
    prepare(in.text, t, db, p);
    TextPropertyBlock& b = p.b;
    OdGiTextStyle& style = p.style;
    // The style may have brought a mirroring of its own. It is cleared, and the text's flags and
    // the signs of its sizes decide anew below.
    style.setBackward(false);
    style.setUpsideDown(false);
    p.font = findFont(db, t.fontNumber);
    if (!p.font) {
        cadkit::warning(OdString(u"DGN text ") + elementName(in.text) + OdString(u": font ") +
                        OdString(std::to_string(t.fontNumber).c_str(), OdCodePageId(0)) +
                        OdString(u" is neither in the font table nor the default font; the text is not drawn"));
        return false;
    }
    completeStyle(style, *p.font, b, L, Hm, db, true);
    const bool trueType = p.font->getType() == dgn::kFontTypeTrueType;
    const bool threeD = t.threeD();
    const double thickness = static_cast<const OdDgGraphicsElement*>(in.text)->getThickness();
    // A 3D text with a thickness is drawn without fill and its decorations lose their own
    // symbology; the thickness of a 2D text is ignored.
    const bool thick = threeD && std::fabs(thickness) > kTol;

    // Axes, start point and mirroring.
    OdGeVector3d y;
    OdGePoint3d P = t.origin;
    if (!threeD) {
        x = OdGeVector3d(std::cos(t.rotation), std::sin(t.rotation), 0);
        n = OdGeVector3d(0, 0, 1);
        P.z = 0;
    } else if (L < 0) {
        // Turning both x and n leaves y = n cross x as it was, so a 3D text of negative width is
        // turned half round about its upright axis. The letters run the other way without a
        // backward flag.
        x = -x;
        n = -n;
    }
    y = n.crossProduct(x);
    // The offset is applied before any mirroring turns the axes, so it moves a mirrored text in
    // the same direction as a plain one.
    if (b.OffsetFlag) P += x * b.TextOffsetX + y * b.TextOffsetY;
    // d is the direction in which the letters really run, and decorations are laid along it. x is
    // the direction handed to the kit, which does the backward mirroring itself; the two part when
    // the text is mirrored in just one way.
    OdGeVector3d d = x;
    if (!threeD) {
        if (b.BackwardsFlag || L < 0) style.setBackward(true);
        if (b.UpsideDownFlag || Hm < 0) {
            style.setUpsideDown(true);
            x = -x;
            y = -y;
        }
        d = x;
        if (style.isBackward() != style.isUpsideDown()) {
            d = -d;
            // A single mirroring also reverses the lean of the letters, so the angle changes its
            // sign; with two, a half turn, it stays.
            if (b.SlantFlag && std::fabs(b.SlantAngle) > kTol) style.setObliquingAngle(-b.SlantAngle);
        }
    }

    OdGiContextForDgDatabase* dgContext = dgn::getDgGiContext(&in.traits);
    TraitCache cache(in.traits, dgContext, db);

    double W = 0.0;
    if (count > 0) W = std::fabs(measure(in.context, style, str.c_str(), count).end.x);
    // When the layout gives no width, the stored length takes its place and after that the counted
    // character widths, so that the background and the lines still have an extent.
    if (count == 0 || std::fabs(W) <= kTol) {
        W = std::fabs(t.textLength);
        if (W <= kTol) W = std::fabs(L) * count;
    }
    // From here on y leans with the letters. The sides of the boxes and the offsets of the lines
    // follow the slant, while d stays on the baseline.
    if (b.SlantFlag) y = y.rotateBy(-b.SlantAngle, n);
    double h = std::fabs(Hm), w = std::fabs(L);
    if (b.SubscriptFlag || b.SuperscriptFlag) {
        style.setTextSize(Hm * 0.3);
        // The shift uses the full height and comes before h is cut. For a height of 10 a
        // superscript rises by 7.5 and a subscript drops by 2.5, both drawn at size 3. With both
        // flags set the subscript decides the shift.
        const double f = b.SubscriptFlag ? -0.25 : 0.75;
        P += y * (h * f);
        W *= 0.3;
        w *= 0.3;
        h *= 0.3;
    }
    if (!finite(P) || !std::isfinite(W) || !std::isfinite(h)) {
        cadkit::warning(OdString(u"DGN text ") + elementName(in.text) +
                        OdString(u": its size or position is out of range; the text is not drawn"));
        return true;
    }
    const double cosSlant = std::cos(b.SlantAngle);
    // Distances are meant at right angles to the baseline, but they are stepped along the leaning
    // y, so they are divided by the cosine: at 60 degrees a distance of 2 takes a step of 4. Near
    // a right angle the cosine is close to zero and the distances stay undivided.
    const bool divideBySlant = b.SlantFlag && std::fabs(b.SlantAngle - M_PI / 2) > kTol && std::fabs(cosSlant) > kTol;
    const OdGeVector3d normal = d.crossProduct(y);
    const bool flip = threeD ? b.VerticalFlag : style.isUpsideDown();

    OdDgLevelTableRecordPtr level =
        OdDgLevelTableRecord::cast(static_cast<const OdDgGraphicsElement*>(in.text)->getLevelId().openElement().get());

    if (!b.VerticalFlag) {
        OdDgXAttributePtrArray fields;
        t.getXAttributesByHandler(0x57050000u, fields);
        if (!fields.empty()) {
            // The field highlight: grey, from below the baseline by the font's share of depth.
            const OdFont* font = style.getFont();
            double e = 0.0, hh = h;
            // The share of the height below the baseline: with 0.8 above, 0.2 below and h = 10, e
            // is 2. The box then runs from 2 below the baseline to 10.2 above it, because the
            // total height adds 1.1 * e.
            if (font) e = h * std::fabs(safeDivide(font->getBelow(), font->getAbove() + font->getBelow()));
            if (divideBySlant) {
                e /= cosSlant;
                hh /= cosSlant;
            }
            const OdGePoint3d A = P - y * e, B = A + d * W, C = B + y * (1.1 * e + hh), D = C - d * W;
            const OdGePoint3d box[5] = {A, B, C, D, A};
            cache.fillAlways();
            cache.trueColor(0xA0A0A0, false);
            cache.trueColor(0xA0A0A0, true);
            in.geometry.polygon(5, box);
            cache.restoreAll();
        } else if (b.BackgroundFlag) {
            // The offsets widen the box on both sides: a text 20 wide and 10 high with offsets 1
            // and 2 gets a box of 22 by 14. It is drawn before the string, which would otherwise
            // be covered by the fill.
            double e = b.BackgroundBorderOffsetY, f = b.BackgroundBorderOffsetX, hh = h;
            if (divideBySlant) {
                e /= cosSlant;
                hh /= cosSlant;
            }
            const OdGePoint3d A = P - y * e - d * f, B = A + d * (2 * f + W), C = B + y * (2 * e + hh),
                              D = C - d * (2 * f + W);
            const OdGePoint3d box[5] = {A, B, C, D, A};
            if (thick) {
                // A text with thickness gets only the outline of its background, in the symbology
                // the traits had before.
                cache.restoreAll();
                in.geometry.polyline(5, box, &normal, -1);
            } else {
                cache.fillAlways();
                cache.color(b.BackgroundBorderColor, level, false);
                cache.color(b.BackgroundFillColor, level, true);
                cache.lineStyle(b.BackgroundBorderLineStyle, level);
                cache.lineWeight(b.BackgroundBorderLineWeight, level);
                in.geometry.polygon(5, box);
                cache.restoreAll();
            }
        }
        // The kit must not draw an underline of its own, since the line is drawn here as a segment
        // with its own offset and symbology. The same holds for the overline below.
        style.setUnderlined(false);
        const auto line = [&](bool under) {
            double e = under ? b.UnderlineOffset : b.OverlineOffset;
            // With h = 10 and an offset of 2 the underline lies 2 below the baseline and the
            // overline 12 above it. In an upside-down text y points the other way, so the two
            // swap: the underline goes to 12 along y and stays on the same side of the text as
            // before.
            if (under == flip) e += h;
            if (divideBySlant) e /= cosSlant;
            const OdGePoint3d S = (under != flip) ? P - y * e : P + y * e;
            cache.restoreFill();
            const bool own = under ? b.UnderlineStyleFlag : b.OverlineStyleFlag;
            if (!own || thick) {
                cache.restoreLines();
            } else {
                // What is set here is not put back at once: the next line, the fraction stroke and
                // the string each set or restore the line traits before they draw.
                cache.color(under ? b.UnderlineColor : b.OverlineColor, level, false);
                cache.lineStyle(under ? b.UnderlineLineStyle : b.OverlineLineStyle, level);
                cache.lineWeight(under ? b.UnderlineLineWeight : b.OverlineLineWeight, level);
            }
            segment(in.geometry, S, S + d * W, normal);
        };
        if (b.UnderlineFlag) line(true);
        style.setOverlined(false);
        if (b.OverlineFlag) line(false);
    }
    if (b.AuxModeB == 2 && b.AuxModeC == 2) {
        // The fraction stroke, in the text's own symbology.
        OdGePoint3d F = P;
        OdGeVector3d fy = y;
        // An upside-down text has its letters along the turned y. The stroke starts from their
        // other end and goes back, so that it keeps its lean on the drawing.
        if (style.isUpsideDown()) {
            F += fy * h;
            fy = -fy;
        }
        // The stroke is one character wide and one high, and starts half a character before the
        // origin at half height: for w = 2 and h = 4 it runs from (-1, 2) to (1, 6).
        const OdGePoint3d Q0 = F - d * (w / 2) + fy * (h / 2), Q1 = Q0 + d * w + fy * h;
        cache.restoreLines();
        segment(in.geometry, Q0, Q1, d.crossProduct(fy));
    }

    // The string, in the text's colour, filled.
    cache.color(static_cast<const OdDgGraphicsElement*>(in.text)->getColorIndex(), level, false);
    // Type and weight go back to what they were, while the colour was just resolved from the
    // text's own index: a decoration's colour must not reach the letters.
    cache.restoreType();
    cache.restoreWeight();
    if (!thick) cache.fillAlways();
    in.geometry.text(P, n, x, str.c_str(), count, false, &style);
    cache.restoreFill();

    // Enter-data fields, where the view shows them.
    const OdDgView* view = dgContext ? dgContext->getView() : nullptr;
    if (!t.enterDataFields.empty() && !b.VerticalFlag && !thick && view && view->getDataFieldsFlag()) {
        for (const EnterDataField& field : t.enterDataFields) {
            if (field.length == 0) continue;
            // Start positions count from 1, and 0 is taken as 1. A field at 3 with length 4 in a
            // string of 5 starts at index 2 and is cut to 3 characters. A start past the end is
            // held at the end, so the pointer into the string stays within it.
            const int start = std::min<int>(std::max<int>(field.startPosition, 1) - 1, count);
            const int length = std::min<int>(field.length, count - start);
            double X = 0.0, Wf = W;
            // A field over the whole string uses the width already found. Others measure the part
            // before the field for its start and the field itself for its width, with the style as
            // it was used to draw.
            if (!(start == 0 && length == count)) {
                X = start > 0 ? std::fabs(measure(in.context, style, str.c_str(), start).end.x) : 0.0;
                Wf = length > 0 ? std::fabs(measure(in.context, style, str.c_str() + start, length).end.x) : 0.0;
            }
            const OdGePoint3d A = P + d * X - y * (h / 10), B = P + d * (X + Wf) - y * (h / 10);
            // In a TrueType font the dashes get a weight set directly, whatever the view's line
            // weight flag says, and it is put back after each field.
            if (trueType) cache.setWeightDirect(4);
            drawDataFieldDashes(in.geometry, A, B, field.length, normal);
            if (trueType) cache.restoreWeight();
        }
    }
    return true;
}

// The kit style of a style's values (the record's own flags; values as given).
void fillFromData(const TextStyleData& d, OdDgDatabase* db, OdGiTextStyle& out) {
    OdDgFontTableRecordPtr font = findFont(db, d.FontNumber);
    // Without a font the kit's default style replaces everything in out, and the other values of
    // the style, its height and direction included, are not used.
    if (!font) {
        OdStaticRxObject<OdGiContextForDgDatabase> context;
        context.getDefaultTextStyle(out);
        return;
    }
    out.setFileName(font->getName());
    if (font->getType() == dgn::kFontTypeTrueType) {
        out.setFont(font->getName(), d.flag(0x8), d.flag(0x4), 0, 0);
        out.setFileName(OdString());
        out.setBigFontFileName(OdString());
    }
    // The number is looked up only when it is one of an SHX font. db needs no test here: a font
    // was found above, and findFont gives none without a database.
    if (d.BigFont != 0 && isShxFontNumber(d.BigFont)) {
        OdDgFontTablePtr fonts = db->getFontTable(OdDg::kForRead);
        OdDgFontTableRecordPtr bigFont = fonts ? fonts->getRecordByNumber(d.BigFont) : OdDgFontTableRecordPtr();
        if (bigFont) out.setBigFontFileName(bigFont->getName());
    }
    out.setTextSize(d.Height);
    // These three are only switched on, never off, so out should be a fresh style; flags left in
    // it from another one would remain.
    if (d.flag(0x1)) out.setUnderlined(true);
    if (d.flag(0x2)) out.setOverlined(true);
    if (d.flag(0x4)) out.setObliquingAngle(d.SlantAngle);
    // The direction is one value, so at most one of the three is set; a style cannot ask for
    // backwards and upside down at once.
    out.setBackward(d.TextDirection == dgn::kDirectionBackwards);
    out.setUpsideDown(d.TextDirection == dgn::kDirectionUpsideDown);
    out.setVertical(d.TextDirection == dgn::kDirectionVertical);
}

// Values with inheritance, flags the style's own.
void fillFromStyle(const OdDgTextStyleTableRecord* s, OdGiTextStyle& out) {
    OdDgDatabase* db = databaseOf(s);
    if (!db) return;
    TextStyleData d = dgn::textStyleImpl(s)->data;
    // The raw block holds this record's own values, while the getters also answer for what a
    // parent gives. With no parent the block is enough. d is a copy, so the record does not
    // change.
    if (d.ParentTextStyleId != 0) {
        d.FontNumber = s->getFontNumber();
        d.BigFont = s->getBigFont();
        d.Height = s->getHeight();
        d.SlantAngle = s->getSlantAngle();
        d.TextDirection = s->getTextDirection();
    }
    fillFromData(d, db, out);
}

// ---- text nodes ----

struct NodeAxes {
    OdGePoint3d origin;
    OdGeVector3d x, y, n;
};

NodeAxes nodeAxes(const ETextNodeBase& t) {
    NodeAxes a;
    a.origin = t.threeD() ? t.origin : OdGePoint3d(t.origin.x, t.origin.y, 0.0);
    const dgn::TextNodeAxes axes = dgn::textNodeAxes(t);
    a.x = axes.x;
    a.y = axes.y;
    a.n = axes.n;
    return a;
}

// The cross at the node's origin and the node number placed by the node's justification.
void drawTextNodeMarker(const ETextNodeBase& t, OdGiWorldDraw* draw, const NodeAxes& a, double L, double H,
                        const TextPropertyBlock& b, OdGiTextStyle& style) {
    OdDgDatabase* db = OdDgDatabase::cast(t.database()).get();
    if (!db) return;
    OdGiWorldGeometry& g = draw->geometry();
    // The arms are as long as the node's character width and height, centred on its origin. The
    // cross is drawn before the font is looked up, so a node whose font is missing still shows it.
    const OdGePoint3d cross[4] = {a.origin - a.x * (L / 2), a.origin + a.x * (L / 2), a.origin - a.y * (H / 2),
                                  a.origin + a.y * (H / 2)};
    g.polyline(2, cross, nullptr, -1);
    g.polyline(2, cross + 2, nullptr, -1);
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(t.textNodeNumber));
    const OdString label = OdString::fromUtf8(digits);
    OdDgFontTableRecordPtr font = findFont(db, t.fontNumber);
    if (!font) return;
    if (font->getType() == dgn::kFontTypeTrueType) {
        style.setFont(font->getName(), b.BoldFlag, b.SlantFlag && std::fabs(b.SlantAngle) <= kTol, 0, 0);
        style.setFileName(OdString());
    } else {
        style.setFileName(font->getName());
    }
    OdGeVector3d x = a.x, y = a.y;
    double h = H;
    if (b.BackwardsFlag || L < 0) style.setBackward(true);
    if (b.UpsideDownFlag || H < 0) {
        style.setUpsideDown(true);
        x = -x;
        y = -y;
        // The letters of an upside-down number already hang down from their start, so the
        // placement below must not lower them by the height again.
        h = 0.0;
    }
    loadFonts(style, db);
    style.setTextSize(H);
    style.setXScale(saturate(safeDivide(std::fabs(L), std::fabs(H)), 1.0 / kMaxFactor, kMaxFactor));
    const double pitch = 0.7 * std::fabs(L);
    style.setTrackingPercent(pitch <= kTol ? 1.0
                                           : saturate((pitch + b.CharacterSpacing) / pitch, -kMaxFactor, kMaxFactor));
    if (b.SlantFlag && std::fabs(b.SlantAngle) > kTol)
        style.setObliquingAngle(style.isBackward() != style.isUpsideDown() ? -b.SlantAngle : b.SlantAngle);
    style.setUnderlined(false);
    style.setOverlined(false);
    const cadkit::TextExtents e = measure(draw->context(), style, label.c_str(), label.getLength());
    const double W = e.max.x;
    const OdGeVector3d& X = a.x;
    const OdGeVector3d& Y = a.y;
    OdGePoint3d p = a.origin;
    // The signs are the reverse of justificationOffset: the start of the number is moved so that
    // its justification point falls on the node's origin. For W = 6 and h = 2, code 7 moves it 3
    // back along X and 1 down along Y. The depth below the baseline is a fixed 0.3 here, not the
    // font's.
    switch (t.justification) {
        case 0:
        case 3: p -= Y * h; break;
        case 1:
        case 4: p -= Y * (h / 2); break;
        case 6: p -= X * (W / 2) + Y * h; break;
        case 7: p -= X * (W / 2) + Y * (h / 2); break;
        case 8: p -= X * (W / 2); break;
        case 9:
        case 12: p -= X * W + Y * h; break;
        case 10:
        case 13: p -= X * W + Y * (h / 2); break;
        case 11:
        case 14: p -= X * W; break;
        case 16: p += Y * (0.3 * h); break;
        case 20: p += Y * (0.3 * h) - X * (W / 2); break;
        case 24: p += Y * (0.3 * h) - X * W; break;
        default: break;
    }
    // The offset follows the mirrored x and y, whereas the placement above used the node's own
    // axes.
    if (b.OffsetFlag) p += x * b.TextOffsetX + y * b.TextOffsetY;
    OdGiSubEntityTraits& traits = draw->subEntityTraits();
    // The fill type is saved and put back by hand, as no TraitCache is at work here and the node's
    // components are drawn next.
    const OdGiFillType fill = traits.fillType();
    traits.setFillType(kOdGiFillAlways);
    g.text(p, a.n, x, label.c_str(), label.getLength(), true, &style);
    traits.setFillType(fill);
}

// The marker shows in a DGN drawing context whose view shows text nodes, for a node with a size
// and without a note linkage (22062).
bool wantsMarker(const ETextNodeBase& t, OdGiWorldDraw* draw, double L, double H) {
    // In a context of another kind the cast gives null and no marker is drawn, though the node's
    // components still are.
    auto* context = dynamic_cast<OdGiContextForDgDatabase*>(draw->context());
    if (!context || !context->getView() || !context->getView()->getTextNodesFlag()) return false;
    if (std::fabs(H) <= kTol || std::fabs(L) <= kTol) return false;
    const auto [first, last] = t.linkageMap().equalRange(22062);
    return first == last;
}

bool drawNode(const OdDgElement* node, OdGiWorldDraw* draw) {
    const auto& t = *static_cast<const ETextNodeBase*>(node->impl());
    OdGiSubEntityTraits& traits = draw->subEntityTraits();
    // The node's plot style reaches its components through the context's overrides, as a cell's.
    const OdDgContextSymbologyFix plotStyle(traits, false);
    // Read before the marker and before the components draw: each component may leave its own
    // colour, weight and line type in the shared traits, and the loop below sets these again for
    // the next one.
    const OdCmEntityColor color = traits.trueColor();
    const OdDb_LineWeight weight = traits.lineWeight();
    OdDbStub* lineType = traits.lineType();
    const double L = t.getLengthMultiplier(), H = t.getHeightMultiplier();
    if (wantsMarker(t, draw, L, H)) {
        TextPropertyBlock copy = t.properties;
        OdGiTextStyle style;
        OdDgDatabase* db = OdDgDatabase::cast(t.database()).get();
        if (OdDgTextStyleTablePtr table = db ? db->getTextStyleTable(OdDg::kForRead) : OdDgTextStyleTablePtr()) {
            // As a signed number the id 0xFFFFFFFF becomes -1, so one test for id >= 1 covers both
            // "no style" values, that one and 0.
            const OdInt32 id = static_cast<OdInt32>(copy.TextStyleId);
            OdDgTextStyleTableRecordPtr record;
            if (id >= 1)
                if (const OdDgElementId rid = table->getAt(static_cast<OdUInt32>(id)); !rid.isNull())
                    record = OdDgTextStyleTableRecord::cast(rid.openElement(OdDg::kForRead).get());
            // A node without a style, or with one the table does not know, uses the design's
            // active settings for its number.
            if (!record) record = table->createActiveStyle();
            if (record) fillFromStyle(record.get(), style);
            if (record && id >= 1) {
                // When the node names a style, mirroring comes from that style, which has already
                // set it in the kit style. The node's own flags are cleared in the copy so that
                // they add nothing to it.
                copy.BackwardsFlag = copy.UpsideDownFlag = false;
                OdDgElementId modelId(t.modelId);
                if (modelId.isNull()) modelId = db->getActiveModelId();
                if (!modelId.isNull())
                    if (OdDgModelPtr model = OdDgModel::cast(modelId.openElement(OdDg::kForRead).get())) {
                        TextStyleData d = dgn::textStyleImpl(record.get())->resolvedData();
                        d.scale(styleScale(db, *model));
                        mergeStyle(copy, d);
                    }
            }
        }
        drawTextNodeMarker(t, draw, nodeAxes(t), L, H, copy, style);
    }
    // The components draw into the same context under the node's symbology: what they take by
    // cell is the node's. In plot generation each is handed to the geometry as a drawable of its
    // own, so that it takes its own attribute step (and its plot style) as any element does.
    const auto* g = static_cast<const OdDgGraphicsElement*>(node);
    // Must live until the loop has ended, since the components resolve their by-cell values
    // against it while they draw.
    const dgn::ByCellScope byCell(draw, g->getColorIndex(), static_cast<OdUInt32>(g->getLineWeight()),
                                  static_cast<OdUInt32>(g->getLineStyleEntryId()));
    const OdGiContextForDgDatabase* dgContext = dgn::getDgGiContext(draw);
    const bool nested = dgContext && dgContext->isPlotGeneration();
    for (OdDgElementIteratorPtr it = t.newComponentIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
        if (!c) continue;
        traits.setTrueColor(color);
        traits.setLineWeight(weight);
        traits.setLineType(lineType);
        // In plot generation worldDraw is not called at all. Otherwise a component that answers
        // false has not finished its drawing and is handed to the geometry as well.
        if (nested || !c->worldDraw(draw)) draw->geometry().draw(c.get());
    }
    return true;
}

// Has no state of its own and only const methods, so the one static instance in drawingService
// serves all callers.
class Service final : public dgn::TextDrawService {
public:
    bool drawTextNode(const OdDgElement* node, OdGiWorldDraw* worldDraw) const override {
        return drawNode(node, worldDraw);
    }
    bool applyTextStyleToNode(OdDgElement* node, const OdDgElementId& styleId) const override {
        return dgn::text::applyTextStyleToNode(node, styleId);
    }
    bool drawText(const OdDgElement* text, OdGiWorldDraw* worldDraw) const override {
        const auto* t = static_cast<const ETextBase*>(text->impl());
        // A text of no height has no glyphs to show; the user learns why it is missing.
        if (!(std::fabs(t->charHeight()) > kTol)) {
            char handle[32];
            std::snprintf(handle, sizeof handle, "%llX",
                          static_cast<unsigned long long>(OdUInt64(text->elementId().getHandle())));
            cadkit::warning(OdString::fromUtf8(std::string("element h=") + handle + " (") + text->isA()->name() +
                            OdString(u"): a text of height 0 draws nothing"));
            return true;
        }
        DrawInput in{text, t, worldDraw->subEntityTraits(), worldDraw->geometry(), worldDraw->context()};
        if (!t->threeD()) return drawBody(in, OdGeVector3d(), OdGeVector3d());
        const auto* g = static_cast<const OdDgGraphicsElement*>(text);
        // False leaves the text to drawTextInViewport, since its axes depend on the view. With a
        // thickness the text is a solid in the model and keeps its own axes, so it is drawn here.
        if (t->propertiesBit(12) && std::fabs(g->getThickness()) <= kTol) return false;
        const OdGeMatrix3d r = dgn::quaternionMatrix(t->quaternion);
        drawBody(in, r * OdGeVector3d(1, 0, 0), r * OdGeVector3d(0, 0, 1));
        return true;
    }
    void drawTextInViewport(const OdDgElement* text, OdGiViewportDraw* viewportDraw) const override {
        const auto* t = static_cast<const ETextBase*>(text->impl());
        if (!t->threeD()) return;
        // The eye's x and z axes brought into the model make the text face the viewer in each
        // viewport. The matrix may also scale, so the vectors are brought back to length 1; one
        // close to zero is left alone rather than divided by.
        const OdGeMatrix3d m = viewportDraw->viewport().getEyeToModelTransform();
        OdGeVector3d x = m * OdGeVector3d(1, 0, 0), n = m * OdGeVector3d(0, 0, 1);
        if (x.length() > kTol) x *= 1.0 / x.length();
        if (n.length() > kTol) n *= 1.0 / n.length();
        DrawInput in{text, t, viewportDraw->subEntityTraits(), viewportDraw->geometry(), viewportDraw->context()};
        drawBody(in, x, n);
    }
    OdUInt32 setStyleAttributes(const OdDgTextStyleTableRecord* style, OdGiDrawableTraits* traits) const override {
        OdGiTextStyle kit;
        fillFromStyle(style, kit);
        OdDgDatabase* db = databaseOf(style);
        if (db) {
            OdDgTextStyleTableRecordExPtr ex = OdDgTextStyleTableRecordExPtr::query(style);
            // A font object attached to the record is used when the style has none of its own yet;
            // in all other cases the font is loaded by name through the thread's cache.
            if (ex && ex->fontObject() && !kit.getFont())
                kit.setFontObjects(ex->fontObject(), nullptr);
            else
                loadFonts(kit, db);
        }
        if (OdSmartPtr<OdGiTextStyleTraits> styleTraits = OdSmartPtr<OdGiTextStyleTraits>::query(traits))
            styleTraits->setTextStyle(kit);
        return 0;
    }
    void fillGiTextStyle(const OdDgTextStyleTableRecord* style, OdGiTextStyle& out) const override {
        fillFromStyle(style, out);
    }
    OdGePoint3d justificationPoint(const OdDgElement* text) const override {
        return dgn::text::getJustificationPoint(text);
    }
    void setJustificationPoint(const OdDgElement* text, const OdGePoint3d& point) const override {
        dgn::text::setJustificationPoint(text, point);
    }
    bool applyTextStyle(OdDgElement* text, const OdDgElementId& styleId) const override {
        return dgn::text::applyTextStyle(text, styleId);
    }
};

}  // namespace

const dgn::TextDrawService& dgn::text::drawingService() {
    static const Service service;
    return service;
}

double dgn::text::descenderRatio(const OdGiTextStyle& style) {
    // Loads nothing: the style must have been through loadFonts, or the fixed 0.3 is returned. A
    // font with 0.8 above and 0.2 below gives 0.25, whatever the sign of the lower part.
    const OdFont* font = style.getFont();
    if (!font || std::fabs(font->getAbove()) <= kTol) return 0.3;
    return std::fabs(font->getBelow() / font->getAbove());
}

OdDgTextStyleTableRecordPtr dgn::text::textStyleOf(const OdDgElement* text, bool& fromTable) {
    fromTable = false;
    OdDgDatabase* db = databaseOf(text);
    if (!db) return OdDgTextStyleTableRecordPtr();
    const auto& b = static_cast<const ETextBase*>(text->impl())->properties;
    // Widened to 64 bits so that 0xFFFFFFFF stays a large positive number and can be told from the
    // -1 of a text without a style.
    const OdInt64 entry = b.TextStyleFlag ? OdInt64(b.TextStyleId) : -1;
    OdDgTextStyleTablePtr table = db->getTextStyleTable(OdDg::kForRead);
    if (!table) return OdDgTextStyleTableRecordPtr();
    if (entry >= 1 && entry != 0xFFFFFFFF) {
        const OdDgElementId id = table->getAt(OdUInt32(entry));
        if (!id.isNull()) {
            OdDgTextStyleTableRecordPtr record = OdDgTextStyleTableRecord::cast(id.openElement(OdDg::kForRead).get());
            if (record) {
                fromTable = true;
                return record;
            }
        }
    }
    // Also reached when the table has no record for the text's id. fromTable is still false, which
    // tells the caller that this is a fresh record with the active settings and not a style the
    // text names.
    return table->createActiveStyle();
}

OdGePoint3d dgn::text::getJustificationPoint(const OdDgElement* text) {
    const auto& t = *static_cast<const ETextBase*>(text->impl());
    // Without a size there is no box to justify within, so the point is the origin itself.
    if (std::fabs(t.charHeight()) <= kTol || std::fabs(t.charWidth()) <= kTol) return t.origin;
    return t.origin + offsetOf(text, false);
}

void dgn::text::setJustificationPoint(const OdDgElement* text, const OdGePoint3d& point) {
    // Comes before the change, although the element is passed as const: it checks that the text is
    // open for write and records it while it still has its old origin.
    OdDgElement::checkWriteAndRecord(text);
    auto& t = *static_cast<ETextBase*>(text->impl());
    // The offset depends on the text's size, style and angle but not on its origin, so it can be
    // worked out first. For the point (10, 5) and an offset of (4, 2) the origin becomes (6, 3).
    OdGePoint3d origin = point - offsetOf(text, true);
    if (!t.threeD()) origin.z = 0;
    t.origin = origin;
}

namespace {

// The text offset, the big font and (when the style has one) the background of a style into a
// text's or node's block, their overrides cleared.
void takeStyleOffsetAndBackground(TextPropertyBlock& b, const TextStyleData& d) {
    using namespace dgn;
    b.TextOffsetX = d.TextOffsetX;
    b.TextOffsetY = d.TextOffsetY;
    // Set even when both offsets are zero, as drawBody reads the offsets only with this flag. An
    // earlier offset of the text is thus replaced and not kept.
    b.OffsetFlag = true;
    b.setOverride(kOverride_TextOffsetOverride, false);
    b.BigFont = d.BigFont;
    b.BigFontFlag = d.BigFont != 0;
    b.setOverride(kOverride_BigFontOverride, false);
    if (d.flag(0x40)) {
        b.BackgroundBorderLineStyle = d.BackgroundBorderLineStyle;
        b.BackgroundBorderLineWeight = d.BackgroundBorderLineWeight;
        b.BackgroundBorderColor = d.BackgroundBorderColor;
        b.BackgroundFillColor = d.BackgroundFillColor;
        b.BackgroundBorderOffsetX = d.BackgroundBorderOffsetX;
        b.BackgroundBorderOffsetY = d.BackgroundBorderOffsetY;
        b.BackgroundFlag = true;
        // The loop counts on the background's override numbers following one another without a gap
        // between these two. One moved out of that row would stay set and keep shielding the
        // text's own value.
        for (int k = kOverride_BackgroundOverride; k <= kOverride_BackgroundBorderOffsetOverride; ++k)
            b.setOverride(k, false);
    }
}

// The underline and overline styles a style has into a text's or node's block, their three
// overrides each cleared.
void takeStyleLineStyles(TextPropertyBlock& b, const TextStyleData& d) {
    using namespace dgn;
    // A style without line styles of its own leaves those of the text, and their overrides,
    // untouched, as for the background above.
    if (d.flag(0x100)) {
        b.UnderlineColor = d.UnderlineColor;
        b.UnderlineLineStyle = d.UnderlineLineStyle;
        b.UnderlineLineWeight = d.UnderlineLineWeight;
        b.UnderlineStyleFlag = true;
        for (int k : {kOverride_UnderlineStyleOverride, kOverride_UnderlineLineWeightOverride,
                      kOverride_UnderlineColorOverride})
            b.setOverride(k, false);
    }
    if (d.flag(0x80)) {
        b.OverlineColor = d.OverlineColor;
        b.OverlineLineStyle = d.OverlineLineStyle;
        b.OverlineLineWeight = d.OverlineLineWeight;
        b.OverlineStyleFlag = true;
        for (int k :
             {kOverride_OverlineStyleOverride, kOverride_OverlineLineWeightOverride, kOverride_OverlineColorOverride})
            b.setOverride(k, false);
    }
}

}  // namespace

bool dgn::text::applyTextStyle(OdDgElement* text, const OdDgElementId& styleId) {
    if (styleId.isNull()) return false;
    // An id that cannot be opened throws here, before the text is touched, while a null id or a
    // missing model is answered with false.
    OdDgTextStyleTableRecordPtr record = OdDgTextStyleTableRecord::cast(styleId.openElementOrThrow().get());
    OdDgDatabase* db = databaseOf(text);
    // Everything is found before the text changes.
    OdDgModelPtr model = db ? modelOf(text, db) : OdDgModelPtr();
    if (!model) return false;
    TextStyleData d = dgn::textStyleImpl(record.get())->resolvedData();
    // The style's widths, heights and offsets are in its own units, so they are brought to the
    // text's model before they are stored in the text.
    d.scale(styleScale(db, *model));

    OdDgElement::checkWriteAndRecord(text);
    auto& t = *static_cast<ETextBase*>(text->impl());
    TextPropertyBlock& b = t.properties;
    const OdUInt32 entryId = record->getEntryId();
    b.TextStyleId = entryId;
    b.TextStyleFlag = true;
    const auto clear = [&b](std::initializer_list<int> flags) {
        for (int k : flags) b.setOverride(k, false);
    };
    t.text();  // decoded in the font it was read with
    t.fontNumber = d.FontNumber;
    clear({kOverride_FontOverride});
    t.justification = d.Justification;
    clear({kOverride_JustificationOverride});
    // The text's implementation stores its sizes divided by 0.006: a scaled width of 0.6 becomes
    // 100. Nodes go through setters that take the size itself.
    t.lengthMultiplier = d.Width / 0.006;
    clear({kOverride_WidthOverride});
    t.heightMultiplier = d.Height / 0.006;
    clear({kOverride_HeightOverride});
    // The third value is the spacing mode: flag 0x200 gives 2 and wins over 0x1000, which gives 3;
    // with neither it is 0. The mode has two overrides of its own, cleared together with the
    // spacing's.
    b.setCharacterSpacing(d.CharacterSpacing, d.flag(0x200) ? 2 : d.flag(0x1000) ? 3 : 0);
    clear({kOverride_CharacterSpacingOverride, kOverride_SpacingModeBOverride, kOverride_SpacingModeCOverride});
    b.SlantFlag = d.flag(0x4);
    b.SlantAngle = d.SlantAngle;
    clear({kOverride_SlantOverride});
    b.UnderlineOffset = d.UnderlineOffset;
    clear({kOverride_UnderlineOffsetOverride});
    takeStyleOffsetAndBackground(b, d);
    b.OverlineOffset = d.OverlineOffset;
    clear({kOverride_OverlineOffsetOverride});
    takeStyleLineStyles(b, d);
    b.Color = d.Color;
    b.ColorFlag = true;
    // The colour is kept twice, in the property block and as the element's colour index. drawBody
    // draws the string with the index, so setting only the block would not change what is seen.
    t.setColorIndex(d.Color);
    clear({kOverride_ColorOverride});
    // These flags match the style whether or not their overrides are set: a clear override makes
    // mergeStyle take the style's flag, and a set one keeps the flag copied here.
    b.OverlineFlag = d.flag(0x2);
    b.UnderlineFlag = d.flag(0x1);
    b.SubscriptFlag = d.flag(0x20);
    b.SuperscriptFlag = d.flag(0x10);
    b.BoldFlag = d.flag(0x8);
    t.propertiesChanged = true;
    return true;
}

bool dgn::text::applyTextStyleToNode(OdDgElement* node, const OdDgElementId& styleId) {
    if (styleId.isNull()) return false;
    OdDgTextStyleTableRecordPtr record = OdDgTextStyleTableRecord::cast(styleId.openElementOrThrow().get());
    OdDgDatabase* db = databaseOf(node);
    auto& t = *static_cast<ETextNodeBase*>(node->impl());
    // The node is opened for change before its model is looked up, unlike a text, because the
    // style id may be stored even when no model is found. A false result therefore does not mean
    // an unchanged node.
    OdDgElement::checkWriteAndRecord(node);
    TextPropertyBlock& b = t.properties;
    // The style id is taken when the design's table knows it, whether a model is found or not.
    const OdUInt32 entryId = record->getEntryId();
    if (OdDgTextStyleTablePtr table = db ? db->getTextStyleTable(OdDg::kForRead) : OdDgTextStyleTablePtr())
        if (!table->getAt(entryId).isNull()) {
            b.TextStyleId = entryId;
            b.TextStyleFlag = true;
            t.propertiesChanged = true;
        }
    OdDgModelPtr model;
    if (db) {
        OdDgElementId id(t.modelId);
        if (id.isNull()) id = db->getActiveModelId();
        if (!id.isNull()) model = OdDgModel::cast(id.openElement(OdDg::kForRead).get());
    }
    if (!model) return false;
    TextStyleData d = dgn::textStyleImpl(record.get())->resolvedData();
    d.scale(styleScale(db, *model));
    const auto clear = [&b](std::initializer_list<int> flags) {
        for (int k : flags) b.setOverride(k, false);
    };
    t.fontNumber = d.FontNumber;
    // Each clear goes with the value set before it: once the node holds the style's value, the
    // override that marks it as the node's own no longer applies. A value added here needs its
    // override cleared in the same way.
    clear({kOverride_FontOverride});
    t.justification = d.Justification;
    clear({kOverride_JustificationOverride});
    t.setLengthMultiplier(d.Width);
    clear({kOverride_WidthOverride});
    t.setHeightMultiplier(d.Height);
    clear({kOverride_HeightOverride});
    b.setCharacterSpacing(d.CharacterSpacing, d.flag(0x200) ? 2 : d.flag(0x1000) ? 3 : 0);
    clear({kOverride_SpacingModeCOverride, kOverride_SpacingModeBOverride, kOverride_CharacterSpacingOverride});
    b.SlantAngle = d.SlantAngle;
    if (std::fabs(d.SlantAngle) > kTol) b.SlantFlag = true;
    clear({kOverride_SlantOverride});
    b.UnderlineOffset = d.UnderlineOffset;
    b.UnderlineFlag = true;
    clear({kOverride_UnderlineOffsetOverride});
    takeStyleOffsetAndBackground(b, d);
    b.OverlineOffset = d.OverlineOffset;
    b.OverlineFlag = true;
    clear({kOverride_OverlineOffsetOverride});
    takeStyleLineStyles(b, d);
    b.Color = d.Color;
    b.ColorFlag = true;
    t.setColorIndex(d.Color);
    clear({kOverride_ColorOverride});
    // The character flags raise their overrides, which stay.
    b.OverlineFlag = d.flag(0x2);
    b.UnderlineFlag = d.flag(0x1);
    b.SubscriptFlag = d.flag(0x20);
    b.SuperscriptFlag = d.flag(0x10);
    b.BoldFlag = d.flag(0x8);
    // With these five overrides set, mergeStyle leaves the flags alone when the node's marker is
    // drawn. Later changes to the style do not reach them until it is applied again.
    b.raise({kOverride_OverlineOverride, kOverride_UnderlineOverride, kOverride_SubscriptOverride,
             kOverride_SuperscriptOverride, kOverride_BoldOverride});
    t.setLineSpacing(d.LineSpacing);
    clear({kOverride_OverrideFlag5});
    t.propertiesChanged = true;
    return true;
}

// ---- the active settings ----

namespace {
// createActiveStyle, setActiveStyle and prepare all reach the active settings at this one place in
// the header, so what is packed there is what is unpacked later.
constexpr OdUInt32 kActiveStyleOffset = 312;

// The returned pointer lies inside the element that held keeps open, so the caller must keep held
// for as long as it uses the header. Null when there is no database or its header does not open.
EFileHeader* activeSettings(OdDgDatabase* db, OdDg::OpenMode mode, OdDgElementPtr& held) {
    if (!db || !db->impl()) return nullptr;
    held = db->impl()->designFileHeaderId.openElement(mode);
    return held ? dynamic_cast<EFileHeader*>(held->impl()) : nullptr;
}

bool activeSettings(OdDgDatabase* db, TextStyleData& out) {
    OdDgElementPtr held;
    const EFileHeader* header = activeSettings(db, OdDg::kForRead, held);
    if (!header) return false;
    // A block handed in keeps its earlier values when there is no header; only the false result
    // tells the caller so.
    out.unpack(header->at(kActiveStyleOffset));
    return true;
}
}  // namespace

OdDgTextStyleTableRecordPtr OdDgTextStyleTable::createActiveStyle() const {
    OdDgTextStyleTableRecordPtr record = OdDgTextStyleTableRecord::createObject();
    OdDgDatabase* db = databaseOf(this);
    // The record is new and in no table, so it must be told its database: fillFromStyle does
    // nothing for a style without one, and parents and fonts are looked up through it.
    record->impl()->setDatabase(impl()->database());
    OdDgElementPtr held;
    // When the header cannot be reached, the record keeps the values it was created with and is
    // returned all the same, so the result is not null for lack of a header.
    if (EFileHeader* header = activeSettings(db, OdDg::kForRead, held))
        dgn::textStyleImpl(record.get())->data.unpack(header->at(kActiveStyleOffset));
    return record;
}

void OdDgTextStyleTable::setActiveStyle(const OdDgTextStyleTableRecord* record) {
    if (!record) return;
    // Takes a reference for the length of the call, so that the record stays alive while the
    // header is opened and written.
    OdDgElementPtr hold(const_cast<OdDgTextStyleTableRecord*>(record));
    OdDgElementPtr held;
    EFileHeader* header = activeSettings(databaseOf(this), OdDg::kForWrite, held);
    if (!header) return;
    // The header is marked changed, so that the active settings are saved with it.
    OdDgElement::checkWriteAndRecord(held.get());
    // Packs the record's own block, not the values resolved through its parents. The parent's id
    // goes with it, and prepare later sees from it that inheritance is needed.
    dgn::textStyleImpl(record)->data.pack(header->at(kActiveStyleOffset));
}
