#pragma once
// Traits a drawable sets in setAttributes: the sub-entity traits of geometry, the traits of a layer
// and of a plain line type, and the plot-style data a context answers.

#include "cadkit/array.h"
#include "cadkit/db_stub.h"
#include "cadkit/ge_basic.h"
#include "cadkit/gi_color.h"
#include "cadkit/rx_object.h"

// What setAttributes answers (bits may combine).
enum OdGiDrawableFlags : OdUInt32 {
    kDrawableNone = 0,
    kDrawableIsAnEntity = 0x1,
    kDrawableIsInvisible = 0x10,  // stop: nothing of the drawable is drawn
};
// What a layer's setAttributes answers.
enum OdGiLayerTraitsFlags : OdUInt32 {
    kLayerFrozen = 0x10000,
    kLayerOff = 0x20000,
    kLayerPlottable = 0x40000,
};
// What a line type's setAttributes answers.
enum OdGiLinetypeTraitsFlags : OdUInt32 {
    kLinetypeByBlock = 0x8000,
    kLinetypeByLayer = 0x10000,
    kLinetypeContinuous = 0x20000,
};

// Line weights in hundredths of a millimetre; three negative values stand for the others.
enum OdDb_LineWeight : int {
    kLnWt000 = 0,
    kLnWtByLayer = -1,
    kLnWtByBlock = -2,
    kLnWtByLwDefault = -3,
};
typedef OdDb_LineWeight OdDbLineWeight;

enum OdGiFillType : int { kOdGiFillAlways = 1, kOdGiFillNever = 2 };

enum OdDbPlotStyleNameType : int {
    kPlotStyleNameByLayer = 0,
    kPlotStyleNameByBlock = 1,
    kPlotStyleNameIsDictDefault = 2,
    kPlotStyleNameById = 3,
};

// How a material's texture lies on the surface drawn: the projection (1 automatic, 2 box, 50
// parametric, 51 planar, 52 cylinder, 53 capped cylinder, 54 sphere), the tilings (1 tile, 2 crop,
// 4 mirror), the automatic-transform setting and the transform from the surface into the texture.
struct OdGiMapper {
    int projection = 1;
    int uTiling = 1, vTiling = 1;
    int autoTransform = 1;
    OdGeMatrix3d transform;
    bool operator==(const OdGiMapper& o) const {
        if (projection != o.projection || uTiling != o.uTiling || vTiling != o.vTiling ||
            autoTransform != o.autoTransform)
            return false;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (transform.entry[r][c] != o.transform.entry[r][c]) return false;
        return true;
    }
    bool operator!=(const OdGiMapper& o) const { return !(*this == o); }
};

class OdGiDrawableTraits : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;
};

class OdGiSubEntityTraits : public OdGiDrawableTraits {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    enum DrawFlags : OdUInt32 {
        kNoDrawFlags = 0,
        kDrawSecondaryFill = 0x8000,  // fill in the secondary colour, outline in the primary
        kDrawContourFill = 0x400000,  // recorded only
    };

    virtual void setTrueColor(const OdCmEntityColor& color) = 0;
    virtual OdCmEntityColor trueColor() const = 0;
    virtual void setSecondaryTrueColor(const OdCmEntityColor& color) = 0;
    virtual OdCmEntityColor secondaryTrueColor() const = 0;
    virtual void setLayer(OdDbStub* layerId) = 0;
    virtual OdDbStub* layer() const = 0;
    virtual void setLineType(OdDbStub* lineTypeId) = 0;
    virtual OdDbStub* lineType() const = 0;
    virtual void setLineTypeScale(double scale = 1.0) = 0;
    virtual double lineTypeScale() const = 0;
    virtual void setLineWeight(OdDb_LineWeight weight) = 0;
    virtual OdDb_LineWeight lineWeight() const = 0;
    virtual void setThickness(double thickness) = 0;
    virtual double thickness() const = 0;
    virtual void setFillType(OdGiFillType fillType) = 0;
    virtual OdGiFillType fillType() const = 0;
    virtual void setDrawFlags(OdUInt32 flags) = 0;
    virtual OdUInt32 drawFlags() const = 0;
    virtual void setMaterial(OdDbStub* materialId) = 0;
    virtual OdDbStub* material() const = 0;
    // The traits keep a copy of the mapper (null clears it); mapper() is that copy, or null.
    virtual void setMapper(const OdGiMapper* mapper) = 0;
    virtual const OdGiMapper* mapper() const = 0;
    virtual void setTransparency(const OdCmTransparency& transparency) = 0;
    virtual OdCmTransparency transparency() const = 0;
    virtual void setPlotStyleName(OdDbPlotStyleNameType type, OdDbStub* plotStyleNameId = nullptr) = 0;
    virtual OdDbPlotStyleNameType plotStyleNameType() const = 0;
    virtual OdDbStub* plotStyleNameId() const = 0;
    // The DGN line-style modifiers, kept as an opaque object the drawable owns while it draws.
    virtual void setLineStyleModifiers(const void* modifiers) = 0;
    virtual const void* lineStyleModifiers() const = 0;
};

// What a layer (a DGN level) gives in its setAttributes.
class OdGiLayerTraits : public OdGiDrawableTraits {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual void setColor(const OdCmEntityColor& color) = 0;
    virtual OdCmEntityColor color() const = 0;
    virtual void setLineweight(OdDb_LineWeight weight) = 0;
    virtual OdDb_LineWeight lineweight() const = 0;
    virtual void setLinetype(OdDbStub* linetypeId) = 0;
    virtual OdDbStub* linetype() const = 0;
    virtual void setPlotStyleName(OdDbPlotStyleNameType type, OdDbStub* id = nullptr) = 0;
    virtual void setTransparency(const OdCmTransparency& transparency) = 0;
    virtual OdCmTransparency transparency() const = 0;
};

// What a viewport object gives in its setAttributes (a DGN view: its ambient light colour and
// background). Devices hand it over; the recorder records its setters. Every render mode draws
// as wireframe with fills.
class OdGiViewportTraits : public OdGiDrawableTraits {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual void setBackground(OdDbStub* backgroundId) = 0;
    virtual void setVisualStyle(OdDbStub* visualStyleId) = 0;
    virtual void setRenderMode(int mode) = 0;
    virtual void setAmbientLightColor(const OdCmEntityColor& color) = 0;
    virtual void setBrightness(double brightness) = 0;
    virtual void setContrast(double contrast) = 0;
};

// A material's colour: method 0 inherits the entity's colour, 1 overrides it with `color`.
struct OdGiMaterialColor {
    int method = 0;
    double factor = 1.0;
    OdCmEntityColor color;
};
// A material's map: source 0 none (or a texture given by data), 1 a file; the mapper's transform
// and tilings (1 tile, 2 decal, 4 mirror). A layered or procedural texture travels as its data,
// kept opaque.
struct OdGiMaterialMap {
    int source = 0;
    OdString fileName;
    double blendFactor = 1.0;
    OdGeMatrix3d transform;
    int uTiling = 1, vTiling = 1;
    OdString textureData;
};

// What a material gives in its setAttributes. Renderers draw no materials; the recorder records
// the setters.
class OdGiMaterialTraits : public OdGiDrawableTraits {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual void setChannelFlags(OdUInt32 flags) = 0;
    virtual void setAmbient(const OdGiMaterialColor& color) = 0;
    virtual void setDiffuse(const OdGiMaterialColor& color, const OdGiMaterialMap& map) = 0;
    virtual void setSpecular(const OdGiMaterialColor& color, const OdGiMaterialMap& map, double gloss) = 0;
    virtual void setOpacity(double opacity, const OdGiMaterialMap& map) = 0;
    virtual void setReflection(const OdGiMaterialMap& map) = 0;
    virtual void setRefraction(double index, const OdGiMaterialMap& map) = 0;
    virtual void setTranslucence(double value) = 0;
    virtual void setSelfIllumination(double value) = 0;
    virtual void setBump(const OdGiMaterialMap& map) = 0;
};

// What a light's attribute step hands to a device: the standard settings of every light, then
// the distant light's direction, the point light's place and falloff with distance, the spot
// light's target and cone. Devices that light their scenes take them; the recorder records each
// setter as a "set" record.
struct OdGiShadowParameters {
    bool shadowsOn = true;
    int shadowType = 1;
    OdUInt16 shadowMapSize = 256;
    int shadowMapSoftness = 1;
};
struct OdGiLightAttenuation {
    int attenuationType = 0;  // 0 none, 1 inverse linear
    bool useLimits = false;
    double startLimit = 1.0, endLimit = 10.0;
};

class OdGiLightTraits : public OdGiDrawableTraits {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual void setOn(bool on) = 0;
    virtual void setLightColor(const OdCmEntityColor& color) = 0;
    virtual void setIntensity(double intensity) = 0;
    virtual void setShadowParameters(const OdGiShadowParameters& parameters) = 0;
};
class OdGiStandardLightTraits : public OdGiLightTraits {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;
};
class OdGiDistantLightTraits : public OdGiStandardLightTraits {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual void setLightDirection(const OdGeVector3d& direction) = 0;
    virtual void setIsSunlight(bool sunlight) = 0;
};
class OdGiPointLightTraits : public OdGiStandardLightTraits {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual void setPosition(const OdGePoint3d& position) = 0;
    virtual void setAttenuation(const OdGiLightAttenuation& attenuation) = 0;
};
class OdGiSpotLightTraits : public OdGiPointLightTraits {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual void setTargetLocation(const OdGePoint3d& target) = 0;
    // Radians; the hotspot within the falloff.
    virtual bool setHotspotAndFalloff(double hotspot, double falloff) = 0;
};

// One dash of a plain line type: positive drawn, negative a gap, 0 a dot. A dash may carry a
// symbol, a drawable placed where the dash begins: moved by symbolX along the line and symbolY
// across it, turned by symbolRotation (radians) from the line's direction and scaled by
// symbolScale, all of it then scaled with the dashes.
struct OdGiLinetypeDashData {
    double length = 0.0;
    OdDbStub* symbolId = nullptr;
    double symbolX = 0.0;
    double symbolY = 0.0;
    double symbolRotation = 0.0;
    double symbolScale = 1.0;
};

// What a plain line type gives in its setAttributes.
class OdGiLinetypeTraits : public OdGiDrawableTraits {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual void setDashes(const OdArray<OdGiLinetypeDashData>& dashes) = 0;
    virtual OdArray<OdGiLinetypeDashData> dashes() const = 0;
    virtual void setPatternLength(double length) = 0;
    virtual double patternLength() const = 0;
};

// One dash of a DGN line type component: a stroke with its widths and caps, and the symbol it
// carries when it carries one.
struct OdGiDgLinetypeDash {
    double length = 0.0;
    double startWidth = 0.0;
    double endWidth = 0.0;
    OdUInt32 widthMode = 0;
    OdUInt32 capMode = 0;
    // 0x1 drawn (a dash, not a gap); 0x80 a dash of a symbol-carrying stroke pattern.
    OdUInt32 strokeFlags = 0;
    OdDbStub* symbolId = nullptr;  // the cell that draws the symbol, null for none
    double symbolX = 0.0;
    double symbolY = 0.0;
    double symbolRotation = 0.0;  // radians
    double symbolScale = 1.0;
    OdUInt32 symbolMode = 0;
    OdUInt32 symbolFlags = 0;
};

// One component of a DGN line type: a stroke pattern drawn at an offset across the line.
struct OdGiDgLinetypeItem {
    OdUInt32 flags = 0;
    double patternLength = 0.0;
    double parameter = 0.0;
    OdInt32 parameterInt = 0;
    double offset = 0.0;
    OdArray<OdGiDgLinetypeDash> dashes;
};

// What a DGN line type gives when the sink asks for its components. The renderers answer only
// as plain line-type traits; this one is recorded only.
class OdGiDgLinetypeTraits : public OdGiLinetypeTraits {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual void setComponents(const OdArray<OdGiDgLinetypeItem>& components) = 0;
    virtual OdArray<OdGiDgLinetypeItem> components() const = 0;
};

class OdGiTextStyle;

// What a text style gives in its setAttributes: the style itself. The recorder records it as a
// font line.
class OdGiTextStyleTraits : public OdGiDrawableTraits {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual void setTextStyle(const OdGiTextStyle& style) = 0;
};

// Pen settings of a plot style. A fresh object holds the defaults.
class OdPsPlotStyleData {
public:
    OdPsPlotStyleData();

    const OdCmEntityColor& color() const { return color_; }
    void setColor(const OdCmEntityColor& color) { color_ = color; }
    int colorPolicy() const { return colorPolicy_; }
    void setColorPolicy(int policy) { colorPolicy_ = policy; }
    int screening() const { return screening_; }
    void setScreening(int percent) { screening_ = percent; }
    int physicalPenNumber() const { return physicalPen_; }
    void setPhysicalPenNumber(int pen) { physicalPen_ = pen; }
    int virtualPenNumber() const { return virtualPen_; }
    void setVirtualPenNumber(int pen) { virtualPen_ = pen; }
    int linetype() const { return linetype_; }
    void setLinetype(int linetype) { linetype_ = linetype; }
    int fillStyle() const { return fillStyle_; }
    void setFillStyle(int style) { fillStyle_ = style; }
    int endStyle() const { return endStyle_; }
    void setEndStyle(int style) { endStyle_ = style; }
    int joinStyle() const { return joinStyle_; }
    void setJoinStyle(int style) { joinStyle_ = style; }
    double lineweight() const { return lineweight_; }
    void setLineweight(double weight) { lineweight_ = weight; }

private:
    OdCmEntityColor color_;
    int colorPolicy_ = 0;
    int screening_ = 100;
    int physicalPen_ = -1;
    int virtualPen_ = -1;
    int linetype_ = 31;
    int fillStyle_ = 73;
    int endStyle_ = 4;
    int joinStyle_ = 5;
    double lineweight_ = -1.0;
};
