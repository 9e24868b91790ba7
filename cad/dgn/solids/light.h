#pragma once
// Lights: 3D cells (type 2) named "DISTLT", "PNTLT", "SPOTLT", "AREALT" or "SKYLT" whose settings
// are text components of one line each, "Key: value". The record is the 3D cell's; the light
// keeps a cache of the values read from its texts and the id of each property's text.
//
// Reading: the texts are parsed at the first read of any property (and again after a copy);
// every setter refreshes the cache first, so that on a loaded light it rewrites the property's
// line rather than adding a second one. A setter whose value equals the cached one changes
// nothing; otherwise it writes the property's text, making it (invisible, at the cell's origin,
// with its enter data field) when there is none yet.

#include <string>

#include "../cells/cell_classes.h"
#include "../cells/cells.h"
#include "../database/design_load.h"

namespace dgn::lights {
enum Property {
    kOn,
    kName,
    kIntensity,
    kBrightness,
    kShadow,
    kResolution,
    kRed,
    kGreen,
    kBlue,
    kAttenuate,
    kDistance,
    kIesData,
    kIesRotation,
    kIesFileName,
    kConeAngle,
    kDeltaAngle,
    kSamples,
    kMinSamples,
    kMaxSamples,
    kPropertyCount
};
// The dependency linkage a light set up with its defaults carries.
constexpr OdUInt16 kDependencyPrimaryId = 22224, kDependencyAppId = 22239;
constexpr OdUInt64 kDependencyRoot = 0xCCCCCCCCu;
}  // namespace dgn::lights

class OdDgLightImpl : public ECell3D {
public:
    explicit OdDgLightImpl(int lightType) : lightType(lightType) {}

    // Parses every text component; a property without a text keeps its cached value.
    void readPropertyTexts() const;
    // The texts parsed when the cache is stale.
    void refresh() const;

    bool isOn() const { return (refresh(), on_); }
    OdString getName() const { return (refresh(), name_); }
    double getIntensity() const { return (refresh(), intensity_); }
    double getBrightness() const { return (refresh(), brightness_); }
    bool isShadowOn() const { return (refresh(), shadow_); }
    OdUInt32 getShadowResolution() const { return (refresh(), resolution_); }
    double getRed() const { return (refresh(), red_); }
    double getGreen() const { return (refresh(), green_); }
    double getBlue() const { return (refresh(), blue_); }
    bool isAttenuated() const { return (refresh(), attenuate_); }
    double getAttenuationDistance() const { return (refresh(), distance_); }
    bool isIesDataOn() const { return (refresh(), iesData_); }
    double getIesRotation() const { return (refresh(), iesRotation_); }
    OdString getIesFileName() const { return (refresh(), iesFileName_); }
    double getConeAngle() const { return (refresh(), coneAngle_); }
    double getDeltaAngle() const { return (refresh(), deltaAngle_); }
    OdUInt32 getSamples() const { return (refresh(), samples_); }
    OdUInt32 getMinSamples() const { return (refresh(), minSamples_); }
    OdUInt32 getMaxSamples() const { return (refresh(), maxSamples_); }
    // The id of a property's text (null while it has none).
    OdDgElementId propertyTextId(dgn::lights::Property p) const { return (refresh(), ids_[p]); }

    void setOn(bool on);
    void setName(const OdString& name);
    void setIntensity(double v);
    void setBrightness(double v);
    void setShadowOn(bool on);
    void setShadowResolution(OdUInt32 v);
    void setRed(double v);
    void setGreen(double v);
    void setBlue(double v);
    void setAttenuated(bool on);
    void setAttenuationDistance(double v);
    void setIesDataOn(bool on);
    void setIesRotation(double v);
    void setIesFileName(const OdString& name);
    void setConeAngle(double degrees);
    void setDeltaAngle(double degrees);
    void setSamples(OdUInt32 v);
    void setMinSamples(OdUInt32 v);
    void setMaxSamples(OdUInt32 v);

    // The kind's defaults, the light cell name, the symbol geometry when asked (distant, point
    // and spot lights; `size` its scale), then the dependency linkage. `owner` is the public
    // light, whose database gives the symbols' white.
    void setupDefaults(OdDgElement* owner, bool symbols, double size);
    // The settings handed to the kit's light traits, when the traits offer them: on, colour
    // (channels clamped to 0-255), intensity, shadows (map sizes other than the powers of two
    // from 64 to 4096 give 256), then the kind's direction, place, target, cone and attenuation.
    // OdError 63 when the traits offer standard light traits but not the kind's own.
    void setLightTraits(OdGiDrawableTraits* traits) const;
    // The next read parses the texts again (their ids changed with the copy).
    void markStale() { stale_ = true; }

    const int lightType;
    OdUInt32 sunFlag = 0;  // distant lights only

private:
    bool write(dgn::lights::Property p, const std::string& value);
    void addSymbols(OdDgElement* owner, double size);

    mutable bool on_ = false, shadow_ = false, attenuate_ = false, iesData_ = false;
    mutable OdString name_, iesFileName_;
    mutable double intensity_ = 0, brightness_ = 0, red_ = 0, green_ = 0, blue_ = 0, distance_ = 0, iesRotation_ = 0,
                   coneAngle_ = 0, deltaAngle_ = 0;
    mutable OdUInt32 resolution_ = 0, samples_ = 0, minSamples_ = 0, maxSamples_ = 0;
    mutable bool distanceForm_ = false;
    mutable bool stale_ = true;
    mutable OdDgElementId ids_[dgn::lights::kPropertyCount];
};

class OdDgLightDistantImpl : public OdDgLightImpl {
public:
    OdDgLightDistantImpl() : OdDgLightImpl(2) {}
};
class OdDgLightPointImpl : public OdDgLightImpl {
public:
    OdDgLightPointImpl() : OdDgLightImpl(3) {}
};
class OdDgLightSpotImpl : public OdDgLightImpl {
public:
    OdDgLightSpotImpl() : OdDgLightImpl(4) {}
};
class OdDgLightAreaImpl : public OdDgLightImpl {
public:
    OdDgLightAreaImpl() : OdDgLightImpl(5) {}
};
class OdDgLightOpenSkyImpl : public OdDgLightImpl {
public:
    OdDgLightOpenSkyImpl() : OdDgLightImpl(6) {}
};

// The members every light class shares. Setters run the write check first.
#define DGN_LIGHT_COMMON_MEMBERS                                                                  \
    int getLightType() const { return light()->lightType; }                                       \
    OdString getName() const { return light()->getName(); }                                       \
    void setName(const OdString& name);                                                           \
    bool isOn() const { return light()->isOn(); }                                                 \
    void setOn(bool on);                                                                          \
    /* The kind's defaults; `symbols` adds the symbol geometry of that size. */                   \
    void setupDefaults(bool symbols, double size);                                                \
    /* A light keeps its light cell name. */                                                      \
    void setCellName(const OdString&) {}                                                          \
    /* A copy whose texts are found again by their new ids. */                                    \
    OdRxObjectPtr clone() const override;                                                         \
    /* The 3D cell's step, then the light's settings to the traits' light traits (none for the */ \
    /* sky opening). */                                                                           \
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override;                         \
    OdDgLightImpl* light() const { return static_cast<OdDgLightImpl*>(impl()); }

class OdDgLightDistant : public OdDgCellHeader3d {
    ODDG_RX_FAMILY(OdDgLightDistant, ELEM)
    DGN_ELEMENT_PAIR(2, 2)
    DGN_LIGHT_COMMON_MEMBERS
    void setIntensity(double v);
    void setShadowOn(bool on);
    void setShadowResolution(OdUInt32 v);
    void setRed(double v);
    void setGreen(double v);
    void setBlue(double v);
    // No write mark: the database sets it while it makes its solar light.
    void setSunFlag(OdUInt32 flag) { light()->sunFlag = flag; }
    OdUInt32 getSunFlag() const { return light()->sunFlag; }
};
class OdDgLightPoint : public OdDgCellHeader3d {
    ODDG_RX_FAMILY(OdDgLightPoint, ELEM)
    DGN_ELEMENT_PAIR(2, 3)
    DGN_LIGHT_COMMON_MEMBERS
};
class OdDgLightSpot : public OdDgCellHeader3d {
    ODDG_RX_FAMILY(OdDgLightSpot, ELEM)
    DGN_ELEMENT_PAIR(2, 4)
    DGN_LIGHT_COMMON_MEMBERS
};
class OdDgLightArea : public OdDgCellHeader3d {
    ODDG_RX_FAMILY(OdDgLightArea, ELEM)
    DGN_ELEMENT_PAIR(2, 5)
    DGN_LIGHT_COMMON_MEMBERS
};
class OdDgLightOpenSky : public OdDgCellHeader3d {
    ODDG_RX_FAMILY(OdDgLightOpenSky, ELEM)
    DGN_ELEMENT_PAIR(2, 6)
    DGN_LIGHT_COMMON_MEMBERS
};
typedef OdSmartPtr<OdDgLightDistant> OdDgLightDistantPtr;
typedef OdSmartPtr<OdDgLightPoint> OdDgLightPointPtr;
typedef OdSmartPtr<OdDgLightSpot> OdDgLightSpotPtr;
typedef OdSmartPtr<OdDgLightArea> OdDgLightAreaPtr;
typedef OdSmartPtr<OdDgLightOpenSky> OdDgLightOpenSkyPtr;

// The image background: its file name is data (nothing reads the picture); the record is the
// general element's, kept raw.
class OdDgImageBackgroundImpl : public CDGElementUnknown {
public:
    OdString fileName;
    OdUInt32 value = 0;
};
class OdDgImageBackground : public OdDgElement {
    ODDG_RX_FAMILY(OdDgImageBackground, ELEM)
    DGN_ELEMENT_PAIR(2, 7)
    // No write mark: the database fills it in while it loads.
    void setFileName(const OdString& name) { background()->fileName = name; }
    OdString getFileName() const { return background()->fileName; }

private:
    OdDgImageBackgroundImpl* background() const { return static_cast<OdDgImageBackgroundImpl*>(impl()); }
};
typedef OdSmartPtr<OdDgImageBackground> OdDgImageBackgroundPtr;

namespace dgn::lights {
// The database's distant light after a load: "Sun", the sun flag set, the header's on state,
// colour, intensity and shadow settings, its axes at the origin. Nothing for another element.
void setUpSolarLight(OdDgElement* light, const dgn::detail::SolarLightSettings& settings);
// The image background's file name from the design-file header; nothing for another element.
void setBackgroundFileName(OdDgElement* background, const OdString& name);
}  // namespace dgn::lights
