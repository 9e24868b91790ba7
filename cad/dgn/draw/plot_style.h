#pragma once
// Plot styles: the table a plot-style services module hands the drawing context (header, weight
// map, pens, text substitutions and sections of selection criteria with a symbology override
// each), its evaluation against one element, the internal plot style an element draws with and
// the per-database container that gives equal ones one id, and the scoped fix that turns the
// context's overrides on from an element's internal plot style while it (or its components) draw.

#include <map>
#include <set>
#include <utility>
#include <vector>

#include "cadkit/rx_module.h"
#include "context.h"
#include "../elements/complex.h"
#include "../elements/text_node.h"
#include "../elements/symbology_override.h"

namespace dgn::plotstyle {
// Sets keep their members in order without repeats; strings compare by 16-bit unit, case included.
struct StringLess {
    bool operator()(const OdString& a, const OdString& b) const { return a.compare(b.c_str()) < 0; }
};
using IntSet = std::set<OdInt32>;
using StringSet = std::set<OdString, StringLess>;
}  // namespace dgn::plotstyle

struct OdDgPlotStyleCriteria {
    OdInt32 inactive = 1;  // criteria never filled in never match
    dgn::plotstyle::IntSet elementTypes;
    dgn::plotstyle::StringSet lineStyleNames;
    dgn::plotstyle::IntSet classes;
    dgn::plotstyle::StringSet levelNames;
    OdString levelNamePattern;  // ".*" the only wildcard
    dgn::plotstyle::IntSet weights;
    dgn::plotstyle::IntSet colors;
    dgn::plotstyle::IntSet fillColors;
    OdInt32 furtherWord = 0;  // kept, never tested
    dgn::plotstyle::IntSet furtherSet;
    std::vector<std::pair<OdUInt32, OdUInt32>> idRanges;  // (low, high), both included
    struct Models {
        dgn::plotstyle::IntSet numbers;
        dgn::plotstyle::StringSet referenceNames;
    } models;
};

struct OdDgPlotStyleSection {
    OdString name;
    OdDgPlotStyleCriteria criteria;
    OdDgSymbologyOverride symbology;
};

struct OdDgPlotStylePenEntry {
    bool defined = false;
    bool hasColor = false;
    bool grey = false;
    OdInt32 rgb = 0;  // red in bits 0-7
    bool furtherFlag = false;
    OdInt32 weightUnit = 0;
    double weight = 0.0;
    double screening = 1.0;
    bool notApplying = true;
};

struct OdDgPlotStyleHeader {
    OdInt32 version = 890;
    dgn::plotstyle::IntSet numbers = {1, 2, 3, 4, 5, 6, 7, 8};
    // 1: by-level values resolve with the level's override symbology while sections match.
    OdInt32 levelOverrides = 1;
    // Not 0: the sections after a matching one are evaluated too.
    OdUInt8 continueAfterMatch = 0;
    OdUInt8 furtherBytes[6] = {};
};

class OdDgPsPlotStyle : public OdRxObject {
    ODDG_RX_FAMILY(OdDgPsPlotStyle, OWN)
    // Positions count from 0 in key order; a position out of range answers false with the outputs
    // untouched, and so does a missing key.
    virtual OdString getName() const = 0;
    virtual void setName(const OdString& name) = 0;
    virtual OdDgPlotStyleHeader getHeader() const = 0;
    virtual void setHeader(const OdDgPlotStyleHeader& header) = 0;

    virtual OdUInt32 getWeightCount() const = 0;
    virtual bool getWeightAt(OdUInt32 position, double& width, OdUInt32& value, OdUInt32& weight) const = 0;
    virtual void setWeight(double width, OdUInt32 value, OdUInt32 weight) = 0;
    virtual void removeWeight(OdUInt32 weight) = 0;
    virtual bool hasWeight(OdUInt32 weight) const = 0;
    // With useDefault a weight the map lacks answers w x 0.9 + 0.25 and value 0.
    virtual bool getWeight(OdUInt32 weight, bool useDefault, double& width, OdUInt32& value) const = 0;

    virtual OdUInt32 getPenCount() const = 0;
    virtual bool getPenAt(OdUInt32 position, OdDgPlotStylePenEntry& entry, OdUInt32& pen) const = 0;
    virtual void setPen(const OdDgPlotStylePenEntry& entry, OdUInt32 pen) = 0;
    virtual void removePen(OdUInt32 pen) = 0;
    virtual bool hasPen(OdUInt32 pen) const = 0;
    virtual bool getPen(OdUInt32 pen, OdDgPlotStylePenEntry& entry) const = 0;
    virtual bool hasPenEntries() const = 0;

    virtual void setTextSubstitution(const OdString& text, const OdString& replacement) = 0;
    virtual void removeTextSubstitution(const OdString& text) = 0;
    // The replacement when the text has one, else the text itself.
    virtual OdString substituteText(const OdString& text) const = 0;
    virtual bool hasTextSubstitution(const OdString& text) const = 0;
    virtual OdUInt32 getTextSubstitutionCount() const = 0;
    virtual bool getTextSubstitutionAt(OdUInt32 position, OdString& text, OdString& replacement) const = 0;

    virtual OdUInt32 getSectionCount() const = 0;
    // A fresh section past the end; setSection and removeSection do nothing there.
    virtual OdDgPlotStyleSection getSection(OdUInt32 index) const = 0;
    virtual void setSection(OdUInt32 index, const OdDgPlotStyleSection& section) = 0;
    virtual void appendSection(const OdDgPlotStyleSection& section) = 0;
    virtual void removeSection(OdUInt32 index) = 0;

    // Evaluates the sections against the element and appends the result to the element's
    // draw overrides; sets `changed` when the element is a reference attachment or a matching
    // section sets a display priority. Errors of the look-ups end the evaluation.
    virtual void applyToElement(OdDgElement* element, OdDgDatabase* database, OdGiContextForDgDatabase* context,
                                OdUInt8& changed) = 0;
};
typedef OdSmartPtr<OdDgPsPlotStyle> OdDgPsPlotStylePtr;

class OdDgPsPlotStyleImpl : public OdDgPsPlotStyle {
public:
    OdString getName() const override { return name_; }
    void setName(const OdString& name) override { name_ = name; }
    OdDgPlotStyleHeader getHeader() const override { return header_; }
    void setHeader(const OdDgPlotStyleHeader& header) override { header_ = header; }

    OdUInt32 getWeightCount() const override { return static_cast<OdUInt32>(weights_.size()); }
    bool getWeightAt(OdUInt32 position, double& width, OdUInt32& value, OdUInt32& weight) const override;
    void setWeight(double width, OdUInt32 value, OdUInt32 weight) override { weights_[weight] = {width, value}; }
    void removeWeight(OdUInt32 weight) override { weights_.erase(weight); }
    bool hasWeight(OdUInt32 weight) const override { return weights_.count(weight) != 0; }
    bool getWeight(OdUInt32 weight, bool useDefault, double& width, OdUInt32& value) const override;

    OdUInt32 getPenCount() const override { return static_cast<OdUInt32>(pens_.size()); }
    bool getPenAt(OdUInt32 position, OdDgPlotStylePenEntry& entry, OdUInt32& pen) const override;
    void setPen(const OdDgPlotStylePenEntry& entry, OdUInt32 pen) override { pens_[pen] = entry; }
    void removePen(OdUInt32 pen) override { pens_.erase(pen); }
    bool hasPen(OdUInt32 pen) const override { return pens_.count(pen) != 0; }
    bool getPen(OdUInt32 pen, OdDgPlotStylePenEntry& entry) const override;
    bool hasPenEntries() const override { return !pens_.empty(); }

    void setTextSubstitution(const OdString& text, const OdString& replacement) override { texts_[text] = replacement; }
    void removeTextSubstitution(const OdString& text) override { texts_.erase(text); }
    OdString substituteText(const OdString& text) const override;
    bool hasTextSubstitution(const OdString& text) const override { return texts_.count(text) != 0; }
    OdUInt32 getTextSubstitutionCount() const override { return static_cast<OdUInt32>(texts_.size()); }
    bool getTextSubstitutionAt(OdUInt32 position, OdString& text, OdString& replacement) const override;

    OdUInt32 getSectionCount() const override { return static_cast<OdUInt32>(sections_.size()); }
    OdDgPlotStyleSection getSection(OdUInt32 index) const override;
    void setSection(OdUInt32 index, const OdDgPlotStyleSection& section) override;
    void appendSection(const OdDgPlotStyleSection& section) override { sections_.push_back(section); }
    void removeSection(OdUInt32 index) override;

    void applyToElement(OdDgElement* element, OdDgDatabase* database, OdGiContextForDgDatabase* context,
                        OdUInt8& changed) override;
    // The substituted text of a text element whose string the table substitutes.
    void substituteElementText(const OdDgElement* element, OdDgPlotStyleResult& result) const;
    // Merges the section's override when its criteria are active and match.
    bool applySection(const OdDgElement* element, OdDgDatabase* database, OdGiContextForDgDatabase* context,
                      const OdDgPlotStyleSection& section, OdDgPlotStyleResult& result, OdUInt8& changed) const;
    // True when every test the criteria hold passes and at least one is held.
    bool matchesCriteria(const OdDgElement* element, OdDgDatabase* database, OdGiContextForDgDatabase* context,
                         const OdDgPlotStyleCriteria& criteria) const;

private:
    struct WeightEntry {
        double width;
        OdUInt32 value;
    };
    OdString name_;
    OdDgPlotStyleHeader header_;
    std::map<OdUInt32, WeightEntry> weights_;
    std::map<OdUInt32, OdDgPlotStylePenEntry> pens_;
    std::map<OdString, OdString, dgn::plotstyle::StringLess> texts_;
    std::vector<OdDgPlotStyleSection> sections_;
};

// The module "DgPlotStyleServices": reads a plot style table. The drawing context hands it the
// table's canonical path (already allowed by the path policy) and the configured code page of
// 8-bit texts in it; null when it cannot read one.
class OdDgPsPlotStyleServices : public OdRxModule {
    ODDG_RX_FAMILY(OdDgPsPlotStyleServices, IFACE)
    virtual OdDgPsPlotStylePtr loadPlotStyleTable(const OdString& path, int codePage) = 0;
};
typedef OdSmartPtr<OdDgPsPlotStyleServices> OdDgPsPlotStyleServicesPtr;

// The settings one element draws with under a plot style, each with a flag its setter sets.
class OdDgInternalPlotStyleImpl : public CDGElementUnknown {
public:
    using Color = OdDgSymbologyOverride::Color;
    using Weight = OdDgSymbologyOverride::Weight;
    using LineStyle = OdDgSymbologyOverride::LineStyle;
    struct WeightRecord {
        double value = 0.0;
        OdInt32 mode = 0;
    };
    enum Property {
        kColor,
        kLineWeight,
        kLineStyle,
        kScreening,
        kFillStyle,
        kEndStyle,
        kJoinStyle,
        kText,
        kWeightRecord,
        kPropertyCount
    };

    Color color;
    Weight lineWeight;
    LineStyle lineStyle;
    OdInt32 screening = 100;
    OdInt32 fillStyle = 73;
    OdInt32 endStyle = 4;
    OdInt32 joinStyle = 5;
    OdString text;
    WeightRecord weightRecord;
    bool flags[kPropertyCount] = {};

    bool isSet(Property p) const { return flags[p]; }
    void setColor(const Color& v) { color = v, flags[kColor] = true; }
    void setLineWeight(const Weight& v) { lineWeight = v, flags[kLineWeight] = true; }
    void setLineStyle(const LineStyle& v) { lineStyle = v, flags[kLineStyle] = true; }
    void setScreening(OdInt32 v) { screening = v, flags[kScreening] = true; }
    void setFillStyle(OdInt32 v) { fillStyle = v, flags[kFillStyle] = true; }
    void setEndStyle(OdInt32 v) { endStyle = v, flags[kEndStyle] = true; }
    void setJoinStyle(OdInt32 v) { joinStyle = v, flags[kJoinStyle] = true; }
    void setText(const OdString& v) { text = v, flags[kText] = true; }
    void setWeightRecord(const WeightRecord& v) { weightRecord = v, flags[kWeightRecord] = true; }
    bool isEmpty() const {
        for (bool f : flags)
            if (f) return false;
        return true;
    }
};

class OdDgInternalPlotStyle : public OdDgElement {
    ODDG_RX_FAMILY(OdDgInternalPlotStyle, ELEM)
    OdDgInternalPlotStyleImpl& style() const { return *static_cast<OdDgInternalPlotStyleImpl*>(impl()); }
};
typedef OdSmartPtr<OdDgInternalPlotStyle> OdDgInternalPlotStylePtr;

// One per database: equal internal plot styles share one id, on a record outside the file's handle
// space that holds its plot style until the container (the database) ends.
class OdDgPSTContainer {
public:
    OdDgPSTContainer() = default;
    ~OdDgPSTContainer();
    OdDgPSTContainer(const OdDgPSTContainer&) = delete;
    OdDgPSTContainer& operator=(const OdDgPSTContainer&) = delete;
    // The id of an equal plot style met before, else a new one bound to `style`. An id of another
    // class in the list: OdError 63.
    OdDgElementId getPlotStyleId(OdDgInternalPlotStyle* style);
    OdDgElementIteratorPtr createIterator() const { return dgn::createElementIterator(&ids_); }
    std::size_t stubCount() const { return stubs_.size(); }

private:
    dgn::ElementIdList ids_;
    std::vector<OdDbStub*> stubs_;
    OdDgStubFactory factory_;
};

namespace dgn::plotstyle {

bool plotStylesEqual(const OdDgInternalPlotStyleImpl& a, const OdDgInternalPlotStyleImpl& b);
// The database's container, made at the first call; null without a database.
OdDgPSTContainer* plotStyleContainer(OdDgDatabase* database);

// The override's line colour as an entity colour (mode 0 index, 1 RGB; grey cleared); mode 2 sets
// grey and answers false, as does a clear flag.
bool getPlotStyleLineColor(OdCmEntityColor& color, bool& grey, const OdDgSymbologyOverride& symbology);
// The override's fill colour; grey turns `color` (an index resolved through the database's palette)
// into its grey (30 R + 59 G + 11 B) / 100.
bool getPlotStyleFillColor(OdCmEntityColor& color, OdDgDatabase* database, const OdDgSymbologyOverride& symbology);
// The entry id of the override's line style: "0" to "7" directly at scale 1, else the line style
// of that name in the database with the override's scale.
bool getPlotStyleLineStyle(OdUInt32& entryId, double& scale, const OdDgSymbologyOverride& symbology,
                           OdDgDatabase* database);
// A name of one character, "0" or a digit 1 to 7.
bool isStandardLineCode(const OdString& name, OdUInt32& number);

// Level name patterns: ".*" matches any run; the first piece must start a longer name, the last
// must end a longer remainder.
bool matchLevelNamePattern(const OdString& pattern, const OdString& name);
// The first fill colour linkage's index of a shape, ellipse, complex shape, cell or B-spline
// surface boundary (types 2, 6, 14, 15, 27).
bool getElementFillColorIndex(const OdDgElement* element, OdUInt32& index);
bool elementTypeHasLineSymbology(OdUInt32 type, bool forWeights);
void mergeSymbologyOverride(OdDgPlotStyleResult& result, const OdDgSymbologyOverride& section, OdUInt8& changed);

// A model drawn under the context's table: every graphic element (and the components of text
// nodes), then every control element, gets its evaluation; answers whether a table applied.
// `plotMode`, when given, tells whether an evaluation changes the display order (a display
// priority or a reference attachment).
bool applyPlotStyle(const OdDgModel* model, OdGiContextForDgDatabase* context, bool* plotMode = nullptr);
// Drops the evaluations applyPlotStyle left on the model's elements.
void resetElementStates(const OdDgModel* model);

// The colour policy bit of plot style data that carries a colour.
constexpr int kPlotStyleDataHasColor = 4;

// Carries the internal plot style's settings into the kit's plot style data (apply flag set), then
// the context's colour and weight overrides where the style gave none.
void applyPlotStyleOverrides(OdGiContextForDgDatabase* context, const OdDgInternalPlotStyleImpl* style, bool apply,
                             OdPsPlotStyleData& data);

// The attribute step's plot-style part: colour, weight, line style, fill, transparency and
// visibility again through the element's evaluation, recorded in an internal plot style whose id
// goes onto the traits. Answers the drawable flags.
OdUInt32 applyPlotStyleAttributes(const OdDgGraphicsElement* element,
                                  OdGiContextForDgDatabaseToPlotStyleSupport* context,
                                  const OdDgLevelTableRecordPtr& level, OdGiSubEntityTraits& traits, OdUInt32 flags);

}  // namespace dgn::plotstyle

// Around the drawing of one element or its components: turns the context's overrides on from the
// plot style id on the traits (plot generation only), and puts them back when it ends. Components
// that keep their own weight and line style take only colour, fill and screening.
class OdDgContextSymbologyFix {
public:
    OdDgContextSymbologyFix(OdGiSubEntityTraits& traits, bool components);
    ~OdDgContextSymbologyFix();
    OdDgContextSymbologyFix(const OdDgContextSymbologyFix&) = delete;
    OdDgContextSymbologyFix& operator=(const OdDgContextSymbologyFix&) = delete;
    bool isActive() const { return context_ != nullptr; }

private:
    OdGiContextForDgDatabaseToPlotStyleSupport* context_ = nullptr;
    bool applied_[5] = {};  // colour, weight, line style, fill, screening
    OdGiContextForDgDatabaseToPlotStyleSupport::ColorOverride color_;
    OdGiContextForDgDatabaseToPlotStyleSupport::WeightOverride weight_;
    OdDgSymbologyOverride::LineStyle style_;
    OdInt32 fill_ = 0, screening_ = 0;
    bool flags_[5] = {};
};
