// The property texts of lights, their setters and defaults, and the lights' symbol geometry.

#include "solids/light.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cells/cell_drawing.h"
#include "database/database.h"
#include "geometry/elements.h"
#include "linkages/dependency_linkages.h"
#include "solids/cone.h"
#include "tables/color_table.h"
#include "text/text_element.h"

using namespace dgn::lights;

namespace {

// Absolute tolerance, used both for deciding that a new value equals the cached one and for
// treating a vector as having no length.
constexpr double kZero = 1e-10;
constexpr double kPi = 3.141592653589793;

// write() only tells Flag from the rest: a flag's enter data field keeps its length, while the
// field of the other three follows the length of the written value.
enum class Kind { Flag, Real, Whole, Text };

struct PropertyLine {
    // The key is both matched whole when reading and put in front of the value when writing, so a
    // change here means texts written with the old key are no longer recognised.
    const char* key;  // with its ": "
    Kind kind;
    // start counts from 1 and is the place of the value's first character, the key's length plus
    // one: "Name: " has 6 characters, so its start is 7. Change it together with the key. length
    // is only the first width, which write() replaces for all but flags.
    OdUInt8 start, length, justification;  // the enter data field of a new text
};

// In the order of the Property enumeration.
const PropertyLine kLines[kPropertyCount] = {
    {"On: ", Kind::Flag, 5, 1, 1},
    {"Name: ", Kind::Text, 7, 13, 0},
    {"Intensity: ", Kind::Real, 12, 6, 0},
    {"Brightness: ", Kind::Real, 13, 6, 0},
    {"Shadow: ", Kind::Flag, 9, 1, 0},
    {"Resolution: ", Kind::Whole, 13, 3, 0},
    {"Red: ", Kind::Real, 6, 5, 0},
    {"Green: ", Kind::Real, 8, 5, 0},
    {"Blue: ", Kind::Real, 7, 5, 0},
    {"Attenuate: ", Kind::Flag, 12, 1, 0},
    {"Distance: ", Kind::Real, 11, 7, 0},
    {"IES Data: ", Kind::Flag, 11, 1, 0},
    {"IES Rotation: ", Kind::Real, 15, 5, 0},
    {"IES Filename: ", Kind::Text, 15, 12, 0},
    {"Cone Angle: ", Kind::Whole, 13, 2, 0},
    {"Delta Angle: ", Kind::Whole, 14, 1, 0},
    {"Samples: ", Kind::Whole, 10, 1, 0},
    {"Min Samples: ", Kind::Whole, 14, 1, 0},
    {"Max Samples: ", Kind::Whole, 14, 2, 0},
};

// The order in which a text's key is recognised: "Min Samples: " before nothing that it
// begins with, each key whole.
const Property kReadOrder[] = {kName,        kOn,          kBrightness, kIntensity,  kRed,       kGreen,    kBlue,
                               kConeAngle,   kDeltaAngle,  kShadow,     kResolution, kAttenuate, kDistance, kIesData,
                               kIesRotation, kIesFileName, kSamples,    kMinSamples, kMaxSamples};

// A text shorter than the key compares as different, so no length check is needed. The match is
// case-sensitive and tied to the beginning: "Min Samples: 8" does not match "Samples: ".
bool startsWith(const std::string& s, const char* key) { return s.compare(0, std::strlen(key), key) == 0; }

// A decimal number as far as one goes, leading blanks skipped; 0 when there is none.
double number(const std::string& s) {
    // strtod leaves end at begin when it converts nothing, which is how "abc" gives 0 while
    // "12.5abc" gives 12.5.
    const char* begin = s.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    return end == begin ? 0.0 : v;
}
long long integer(const std::string& s) {
    // Base 10 is fixed so that a leading zero does not mean octal: "010" is 10. Parsing stops at a
    // decimal point, so "16.5" gives 16.
    const char* begin = s.c_str();
    char* end = nullptr;
    const long long v = std::strtoll(begin, &end, 10);
    return end == begin ? 0 : v;
}

std::string format(const char* f, double v) {
    // Large enough for the formats used here: the largest double has 309 digits before the point,
    // and sign, point and four decimals still fit.
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, f, v);
    return buffer;
}
// A whole number as the texts write it: the whole part, 0 for what is below 0 or no number.
std::string whole(double v) {
    // Written as a negated test so that NaN, for which every ordered comparison is false, also
    // ends here. Above 0 the value is cut, not rounded, and held to the largest 32-bit number:
    // 45.9 gives "45".
    if (!(v > 0)) return "0";
    return format("%.0f", std::floor(std::min(v, 4294967295.0)));
}
std::string flag(bool on) { return on ? "Y" : "N"; }
std::string utf8(const OdString& s) { return s.toUtf8(); }

// NaN never equals itself, so without the second half setting NaN again would rewrite the text
// each time.
bool sameReal(double a, double b) { return std::fabs(a - b) <= kZero || (std::isnan(a) && std::isnan(b)); }

}  // namespace

// ---- reading ----

void OdDgLightImpl::refresh() const {
    // Each getter and setter comes through here. The flag is cleared only after the parse returns,
    // so an exception while parsing leaves the cache stale and the next call tries again.
    if (!stale_) return;
    readPropertyTexts();
    stale_ = false;
}

// Works on the mutable cache and must not call the getters, which would come back here through
// refresh() while the flag is still set. Values are overwritten in component order, so if two
// texts carry the same key the later one gives both the value and the id.
void OdDgLightImpl::readPropertyTexts() const {
    for (OdDgElementIteratorPtr it = newComponentIterator(true, true); !it->isDone(); it->advance(true, true)) {
        const OdDgElementId id = it->currentId();
        OdDgElementPtr e = id.openElement(OdDg::kForRead);
        OdDgText3dPtr text = OdDgText3d::queryPtr(e.get());
        // Components that are not 3D texts, such as the symbol's lines and cones, are passed over.
        if (text.isNull()) continue;
        const std::string s = utf8(text->getText());
        if (s.empty()) continue;
        // The first key that matches claims the text, and a text that matches none is left alone
        // without an error.
        for (Property p : kReadOrder) {
            const PropertyLine& line = kLines[p];
            if (!startsWith(s, line.key)) continue;
            // No key has ": " before its end, so the first one found closes the key, and a later
            // one stays in the value: "Name: A: B" gives "A: B".
            const std::string value = s.substr(s.find(": ") + 2);
            switch (p) {
                // A flag is off only if its value contains a capital N, so "Y", an empty value and
                // even "n" read as on. The other three flags follow the same rule.
                case kOn: on_ = value.find('N') == std::string::npos; break;
                case kShadow: shadow_ = value.find('N') == std::string::npos; break;
                case kAttenuate: attenuate_ = value.find('N') == std::string::npos; break;
                case kIesData: iesData_ = value.find('N') == std::string::npos; break;
                case kName: name_ = OdString::fromUtf8(value); break;
                case kIesFileName:
                    // A text with nothing after its key leaves the cached file name as it was, but
                    // its id is still recorded below, so a setter finds and reuses the text.
                    if (s != line.key) iesFileName_ = OdString::fromUtf8(value);
                    break;
                case kIntensity: intensity_ = number(value); break;
                case kBrightness: brightness_ = number(value); break;
                case kRed: red_ = number(value); break;
                case kGreen: green_ = number(value); break;
                case kBlue: blue_ = number(value); break;
                case kIesRotation: iesRotation_ = number(value); break;
                case kConeAngle: coneAngle_ = number(value); break;
                case kDeltaAngle: deltaAngle_ = number(value); break;
                case kResolution: resolution_ = static_cast<OdUInt32>(integer(value)); break;
                case kSamples: samples_ = static_cast<OdUInt32>(integer(value)); break;
                case kMinSamples: minSamples_ = static_cast<OdUInt32>(integer(value)); break;
                case kMaxSamples: maxSamples_ = static_cast<OdUInt32>(integer(value)); break;
                case kDistance: {
                    // Two forms are read: a plain number, or whole units and twelfths split by a
                    // colon. "5:6.0000" gives 5 + 6 / 12 = 5.5. The form is remembered so that
                    // setAttenuationDistance() writes the text back in the same one.
                    const std::size_t colon = value.find(':');
                    distanceForm_ = colon != std::string::npos;
                    distance_ = distanceForm_ ? number(value.substr(0, colon)) + number(value.substr(colon + 1)) / 12.0
                                              : number(value);
                    break;
                }
                default: break;
            }
            // The breaks above leave only the switch, so every recognised text gets here and has
            // its id stored. write() depends on this to change the existing text instead of adding
            // another.
            ids_[p] = id;
            break;
        }
    }
}

// ---- writing ----

bool OdDgLightImpl::write(Property p, const std::string& value) {
    // Callers must have run refresh() first: with a stale cache the ids may be null or belong to
    // the light this one was copied from. A false result means that nothing was written and the
    // caller must keep its cached value.
    const PropertyLine& line = kLines[p];
    // A property without a text gets one here, with its field but no wording yet. The wording is
    // set further down, on the same path an existing text takes.
    if (ids_[p].isNull()) {
        OdDgText3dPtr text = OdDgText3d::createObject();
        text->setInvisibleFlagDefault(true);
        text->setOrigin(origin);
        text->setLengthMultiplier(0.01);
        text->setHeightMultiplier(0.01);
        EnterDataField field;
        field.startPosition = line.start;
        field.length = line.length;
        field.extraByte = line.justification;
        text->addEnterDataField(field);
        const OdDgElementId added = addComponent(text.get());
        // A light outside a database holds the text under its local id.
        ids_[p] = added.isNull() && !heldComponents().empty()
                      ? OdDgElementId(heldComponents()[heldComponents().size() - 1])
                      : added;
        // Neither the database nor the held components gave an id, so the text cannot be reached
        // again.
        if (ids_[p].isNull()) return false;
    }
    // The text is opened again through its id even when it has just been made, so new and old
    // texts are changed in the same way.
    OdDgElementPtr e = ids_[p].openElement(OdDg::kForWrite);
    if (e.isNull()) return false;
    OdDgText3dPtr text = OdDgText3d::queryPtr(e.get());
    // The stored id leads to an element that is not a 3D text. This is thrown rather than returned
    // as false, so it reaches the caller of the setter.
    if (text.isNull()) throw OdError(eNotThatKindOfClass);
    text->setText(OdString::fromUtf8(std::string(line.key) + value));
    // The field is fitted to the new value: intensity 1 is written as "1.0000" and gets length 6.
    // The length is a single byte, hence the cap at 255. A flag is one letter either way and keeps
    // its length of 1.
    if (line.kind != Kind::Flag && text->getEnterDataFieldCount() > 0) {
        EnterDataField field = text->getEnterDataField(0);
        field.length = static_cast<OdUInt8>(std::min<std::size_t>(value.size(), 255));
        text->setEnterDataField(0, field);
    }
    return true;
}

// The order matters: refresh() first, so that the comparison and the text's id are current, and
// the cache last, only if the write succeeded. On a new light setOn(true) differs from the cached
// false and writes "On: Y", while setOn(false) would write nothing.
#define DGN_LIGHT_FLAG_SETTER(NAME, FIELD, P) \
    void OdDgLightImpl::NAME(bool on) {       \
        refresh();                            \
        if (FIELD == on) return;              \
        if (write(P, flag(on))) FIELD = on;   \
    }
DGN_LIGHT_FLAG_SETTER(setOn, on_, kOn)
DGN_LIGHT_FLAG_SETTER(setShadowOn, shadow_, kShadow)
DGN_LIGHT_FLAG_SETTER(setAttenuated, attenuate_, kAttenuate)
DGN_LIGHT_FLAG_SETTER(setIesDataOn, iesData_, kIesData)
#undef DGN_LIGHT_FLAG_SETTER

#define DGN_LIGHT_REAL_SETTER(NAME, FIELD, P, TEXT) \
    void OdDgLightImpl::NAME(double v) {            \
        refresh();                                  \
        if (sameReal(FIELD, v)) return;             \
        if (write(P, TEXT)) FIELD = v;              \
    }
DGN_LIGHT_REAL_SETTER(setIntensity, intensity_, kIntensity, format("%.4f", v))
DGN_LIGHT_REAL_SETTER(setBrightness, brightness_, kBrightness, format("%.1f", v))
DGN_LIGHT_REAL_SETTER(setRed, red_, kRed, format("%.3f", v))
DGN_LIGHT_REAL_SETTER(setGreen, green_, kGreen, format("%.3f", v))
DGN_LIGHT_REAL_SETTER(setBlue, blue_, kBlue, format("%.3f", v))
DGN_LIGHT_REAL_SETTER(setIesRotation, iesRotation_, kIesRotation, format("%.1f", v))
DGN_LIGHT_REAL_SETTER(setConeAngle, coneAngle_, kConeAngle, whole(v))
DGN_LIGHT_REAL_SETTER(setDeltaAngle, deltaAngle_, kDeltaAngle, whole(v))
#undef DGN_LIGHT_REAL_SETTER

void OdDgLightImpl::setAttenuationDistance(double v) {
    // The cache must be current before the comparison, and also because distanceForm_, which
    // chooses the wording below, is set by the parse.
    refresh();
    if (sameReal(distance_, v)) return;
    // A negative distance prints as 0, in either form.
    const double shown = v > 0 ? v : 0.0;
    std::string text;
    if (distanceForm_) {
        // 5.5 splits into 5 and 0.5 * 12 and is written "5:6.0000". Beyond the 32-bit limit the
        // excess goes into the second part, so reading the two parts back still gives the sum.
        const double part = std::floor(std::min(shown, 4294967295.0));
        text = whole(part) + ":" + format("%.4f", (shown - part) * 12.0);
    } else {
        text = format("%.4f", shown);
    }
    if (write(kDistance, text)) distance_ = v;
}

// A double holds every 32-bit whole number exactly, so going through format() with no decimals
// loses nothing.
#define DGN_LIGHT_WHOLE_SETTER(NAME, FIELD, P)                           \
    void OdDgLightImpl::NAME(OdUInt32 v) {                               \
        refresh();                                                       \
        if (FIELD == v) return;                                          \
        if (write(P, format("%.0f", static_cast<double>(v)))) FIELD = v; \
    }
DGN_LIGHT_WHOLE_SETTER(setShadowResolution, resolution_, kResolution)
DGN_LIGHT_WHOLE_SETTER(setSamples, samples_, kSamples)
DGN_LIGHT_WHOLE_SETTER(setMinSamples, minSamples_, kMinSamples)
DGN_LIGHT_WHOLE_SETTER(setMaxSamples, maxSamples_, kMaxSamples)
#undef DGN_LIGHT_WHOLE_SETTER

void OdDgLightImpl::setName(const OdString& name) {
    refresh();
    // A new light's cached name is empty, so setting an empty name on it makes no text, unlike the
    // file name below.
    if (name_ == name) return;
    if (write(kName, utf8(name))) name_ = name;
}

void OdDgLightImpl::setIesFileName(const OdString& name) {
    refresh();
    // An empty name is written once, so that a new light has its (empty) file name text.
    if (iesFileName_ == name && !iesFileName_.isEmpty()) return;
    // An empty name over an empty cached one gets this far. If the text exists there is nothing to
    // do; if not, the write below makes it.
    if (iesFileName_ == name && ids_[kIesFileName].isNotNull()) return;
    if (write(kIesFileName, utf8(name))) iesFileName_ = name;
}

// ---- defaults and symbols ----

void OdDgLightImpl::setupDefaults(OdDgElement* owner, bool symbols, double size) {
    // Both tables are indexed by lightType - 2, so their order must follow the type numbers: 2 is
    // the distant light and 6 the sky opening.
    static const char* const names[] = {"Distant light", "Point light", "Spot light", "Area light", "Sky opening"};
    static const char16_t* const cellNames[] = {u"DISTLT", u"PNTLT", u"SPOTLT", u"AREALT", u"SKYLT"};
    // Checked before the tables are indexed and before any text is made, so an unknown type leaves
    // the light untouched.
    if (lightType < 2 || lightType > 6) throw OdError(eNotImplementedYet);
    // On a new light each setter that changes a value adds a text component, so the order of these
    // calls is the order of the texts in the cell.
    setOn(true);
    setName(OdString::fromUtf8(names[lightType - 2]));
    if (lightType == 6) {
        setMaxSamples(20);
        setMinSamples(8);
    } else {
        setIntensity(1);
        setBrightness(1500);
        setShadowOn(true);
        setShadowResolution(256);
        setRed(1);
        setGreen(1);
        setBlue(1);
        if (lightType != 2) {
            // On a new light false, false and 0 already equal the cache, so the flag and rotation
            // setters in this block add no texts. The distance and the empty file name do.
            setAttenuated(false);
            setAttenuationDistance(0.001);
            setIesDataOn(false);
            setIesRotation(0);
            setIesFileName(OdString());
        }
        if (lightType == 4) {
            setConeAngle(30);
            setDeltaAngle(5);
        }
        if (lightType == 5) setSamples(4);
    }
    // The name is set here directly because setCellName() of the public light classes does
    // nothing.
    setStringLinkage(1, OdString(cellNames[lightType - 2]));
    // addSymbols() throws for an owner without a database, so symbols may only be asked for when
    // the light has one. Types 5 and 6 ignore the request.
    if (symbols && lightType <= 4) addSymbols(owner, size);
    // The setters have kept the values and ids in step with the texts they wrote, so the next read
    // need not parse them.
    stale_ = false;
    OdDgDepLinkageElementIdPtr dependency = OdDgDepLinkageElementId::createObject();
    dependency->setAppId(kDependencyAppId);
    dependency->addRoot(kDependencyRoot);
    addLinkage(kDependencyPrimaryId, dependency.get());
}

namespace {

// The 32 rays of the point light's symbol, inner and outer end per ray (a unit symbol).
const double kRays[32][6] = {
    {0.0057, 0, 0, 0.0482, 0, 0},
    {0.004, 0.004, 0, 0.0341, 0.0341, 0},
    {0, 0.0057, 0, 0, 0.0482, 0},
    {-0.004, 0.004, 0, -0.0341, 0.0341, 0},
    {-0.0057, 0, 0, -0.0482, 0, 0},
    {-0.004, -0.004, 0, -0.0341, -0.0341, 0},
    {0, -0.0057, 0, 0, -0.0482, 0},
    {0.004, -0.004, 0, 0.0341, -0.0341, 0},
    {0.004, 0, 0.004, 0.0341, 0, 0.0341},
    {0.0028, 0.004, 0.0028, 0.0241, 0.0341, 0.0241},
    {0, 0.0057, 0, 0, 0.0482, 0},
    {-0.0028, 0.004, -0.0028, -0.0241, 0.0341, -0.0241},
    {-0.004, 0, -0.004, -0.0341, 0, -0.0341},
    {-0.0028, -0.004, -0.0028, -0.0241, -0.0341, -0.0241},
    {0, -0.0057, 0, 0, -0.0482, 0},
    {0.0028, -0.004, 0.0028, 0.0241, -0.0341, 0.0241},
    {0, 0, 0.0057, 0, 0, 0.0482},
    {0, 0.004, 0.004, 0, 0.0341, 0.0341},
    {0, 0.0057, 0, 0, 0.0482, 0},
    {0, 0.004, -0.004, 0, 0.0341, -0.0341},
    {0, 0, -0.0057, 0, 0, -0.0482},
    {0, -0.004, -0.004, 0, -0.0341, -0.0341},
    {0, -0.0057, 0, 0, -0.0482, 0},
    {0, -0.004, 0.004, 0, -0.0341, 0.0341},
    {-0.004, 0, 0.004, -0.0341, 0, 0.0341},
    {-0.0028, 0.004, 0.0028, -0.0241, 0.0341, 0.0241},
    {0, 0.0057, 0, 0, 0.0482, 0},
    {0.0028, 0.004, -0.0028, 0.0241, 0.0341, -0.0241},
    {0.004, 0, -0.004, 0.0341, 0, -0.0341},
    {0.0028, -0.004, -0.0028, 0.0241, -0.0341, -0.0241},
    {0, -0.0057, 0, 0, -0.0482, 0},
    {-0.0028, -0.004, 0.0028, -0.0241, -0.0341, 0.0241},
};

OdDgLine3dPtr symbolLine(const OdGePoint3d& a, const OdGePoint3d& b) {
    OdDgLine3dPtr l = OdDgLine3d::createObject();
    l->setStartPoint(a);
    l->setEndPoint(b);
    return l;
}

}  // namespace

void OdDgLightImpl::addSymbols(OdDgElement* owner, double s) {
    // White as the database's colour table has it: a light outside a database has none.
    OdDgDatabase* db = owner ? owner->database() : nullptr;
    // Thrown before any part is built, so a failure here adds no symbol geometry.
    if (!db) throw OdError(eNoDatabase, OdString(u"a light's symbol needs its database's colour table"));
    const OdUInt32 white = dgn::getColorIndexForRGB(db, 0xFFFFFF);
    const OdGePoint3d o = origin;
    const OdGeMatrix3d& t = getTransformation();
    // Takes a point of the unit symbol, scales it by s, turns it with the light's matrix and moves
    // it to the light's origin. The symbols built with it lie on negative x, behind the light,
    // since setLightTraits() aims types 2 and 4 along positive x.
    auto place = [&](double x, double y, double z) { return o + (t * OdGePoint3d(x * s, y * s, z * s)).asVector(); };
    std::vector<OdDgGraphicsElementPtr> parts;
    if (lightType == 2) {
        // An arrow with its tip at the origin: a shaft 0.256 long and two short barbs. With s = 10
        // the shaft reaches 2.56 back.
        const double ends[3][2] = {{-0.256, 0}, {-0.048, 0.026}, {-0.048, -0.026}};
        for (const auto& e : ends) parts.push_back(OdDgGraphicsElementPtr(symbolLine(o, place(e[0], e[1], 0)).get()));
    } else if (lightType == 3) {
        // The rays are scaled and moved but not turned with the light's matrix. With s = 100 the
        // first runs from 0.57 to 4.82 along x.
        for (const auto& r : kRays)
            parts.push_back(OdDgGraphicsElementPtr(
                symbolLine(o + OdGeVector3d(r[0], r[1], r[2]) * s, o + OdGeVector3d(r[3], r[4], r[5]) * s).get()));
    } else {
        // The spot light's symbol narrows from radius 0.088 at the origin to 0.048 at p1, then
        // keeps 0.048 up to p2. The two cones must share p1 and that radius to join without a
        // step.
        const OdGePoint3d p1 = place(-0.096, 0, 0), p2 = place(-0.336, 0, 0);
        OdDgRotationQuaternion q;
        // Both cones lie on one axis, so a single rotation serves them.
        OdDgRotationQuaternion::fromMatrix(q, OdGeMatrix3d::rotation(kPi / 2, OdGeVector3d::kXAxis) * t);
        OdDgConePtr first = OdDgCone::createObject(), second = OdDgCone::createObject();
        first->setConeType(0);
        first->setCenter1(o);
        first->setCenter2(p1);
        first->setRadius1(0.088 * s);
        first->setRadius2(0.048 * s);
        first->setRotation(q);
        second->setConeType(2);
        second->setCenter1(p1);
        second->setCenter2(p2);
        second->setRadius1(0.048 * s);
        second->setRadius2(0.048 * s);
        second->setSolid(true);
        second->setRotation(q);
        parts.push_back(OdDgGraphicsElementPtr(first.get()));
        parts.push_back(OdDgGraphicsElementPtr(second.get()));
    }
    for (const OdDgGraphicsElementPtr& part : parts) {
        addComponent(part.get());
        part->setColorIndex(white);
    }
}

// ---- light traits ----

namespace {

// Limits before the cast, because converting a double outside the target's range is undefined in
// C++. 1.0 gives 255, 0.5 gives 127, and NaN fails both comparisons and gives 0.
OdUInt8 channel(double v) {
    const double c = std::floor(v * 255.0);
    return static_cast<OdUInt8>(c > 255 ? 255 : c > 0 ? c : 0);
}

// A matrix that flattens the axis or holds infinite or NaN parts would make the division
// meaningless, so the given fallback direction is returned instead.
OdGeVector3d unitOr(OdGeVector3d v, const OdGeVector3d& otherwise) {
    const double l = v.length();
    return l > kZero && std::isfinite(l) ? v / l : otherwise;
}

}  // namespace

void OdDgLightImpl::setLightTraits(OdGiDrawableTraits* traits) const {
    if (lightType == 6 || !traits) return;
    OdSmartPtr<OdGiStandardLightTraits> standard;
    OdSmartPtr<OdGiDistantLightTraits> distant;
    if (lightType == 2) {
        // The distant light asks for its own traits and uses them as the standard ones too. If
        // they are not offered both pointers are null and the check below returns, so distant can
        // be used further down without another test.
        distant = OdSmartPtr<OdGiDistantLightTraits>::query(traits);
        standard = distant.get();
    } else {
        standard = OdSmartPtr<OdGiStandardLightTraits>::query(traits);
    }
    if (standard.isNull()) return;
    standard->setOn(isOn());
    standard->setLightColor(OdCmEntityColor(channel(getRed()), channel(getGreen()), channel(getBlue())));
    standard->setIntensity(getIntensity());
    OdGiShadowParameters shadow;
    shadow.shadowsOn = isShadowOn();
    const OdUInt16 size = static_cast<OdUInt16>(getShadowResolution() & 0xFFFFu);
    // A power of two has a single bit set, so size & (size - 1) is 0: 1024 & 1023 is 0 and passes,
    // while 1000 & 999 is 992 and falls back to 256. The lower bound also rules out 0, which would
    // pass the bit test.
    shadow.shadowMapSize = size >= 64 && size <= 4096 && (size & (size - 1)) == 0 ? size : 256;
    standard->setShadowParameters(shadow);
    const OdGeMatrix3d& t = getTransformation();
    // The light's own x axis, turned by its matrix, is the direction for types 2 and 4. Type 5
    // uses z instead.
    const OdGeVector3d x = unitOr(OdGeVector3d(OdGeVector3d::kXAxis).transformBy(t), OdGeVector3d::kXAxis);
    if (lightType == 2) {
        distant->setLightDirection(x);
        distant->setIsSunlight(sunFlag != 0);
        return;
    }
    // Without attenuation the object is still handed over below, with the values its constructor
    // gave it.
    OdGiLightAttenuation attenuation;
    if (isAttenuated()) {
        attenuation.attenuationType = 1;
        attenuation.useLimits = true;
        attenuation.startLimit = 0.0;
        attenuation.endLimit = getAttenuationDistance();
    }
    if (lightType == 3) {
        // Traits without standard light support were passed over quietly above, but standard
        // traits that lack this kind's interface are an error.
        OdSmartPtr<OdGiPointLightTraits> point = OdSmartPtr<OdGiPointLightTraits>::query(standard.get());
        if (point.isNull()) throw OdError(eNotThatKindOfClass);
        point->setPosition(origin);
        point->setAttenuation(attenuation);
        return;
    }
    OdSmartPtr<OdGiSpotLightTraits> spot = OdSmartPtr<OdGiSpotLightTraits>::query(standard.get());
    if (spot.isNull()) throw OdError(eNotThatKindOfClass);
    spot->setPosition(origin);
    if (lightType == 4) {
        spot->setTargetLocation(origin + x);
        spot->setAttenuation(attenuation);
        // The settings count from the axis to the edge, while the traits take full angles in
        // radians, hence the doubling: 30 and 5 give 60 and 70 degrees, about 1.047 and 1.222.
        // Negative or NaN settings count as 0, so the falloff is not less than the hotspot.
        const double cone = std::max(0.0, getConeAngle()), delta = std::max(0.0, getDeltaAngle());
        spot->setHotspotAndFalloff(2 * cone * kPi / 180, 2 * (cone + delta) * kPi / 180);
    } else {
        // The area light is passed on as a spot light aimed along its z axis, with equal hotspot
        // and falloff and so no band between them.
        spot->setTargetLocation(origin +
                                unitOr(OdGeVector3d(OdGeVector3d::kZAxis).transformBy(t), OdGeVector3d::kZAxis));
        spot->setAttenuation(attenuation);
        spot->setHotspotAndFalloff(2.7894274393694056, 2.7894274393694056);
    }
}

// ---- public classes ----

#define DGN_LIGHT_COMMON_DEFINITIONS(C, CHECKS)                             \
    void C::setName(const OdString& name) {                                 \
        if (CHECKS) checkWriteAndRecord(this);                              \
        light()->setName(name);                                             \
    }                                                                       \
    void C::setOn(bool on) {                                                \
        if (CHECKS) checkWriteAndRecord(this);                              \
        light()->setOn(on);                                                 \
    }                                                                       \
    void C::setupDefaults(bool symbols, double size) {                      \
        checkWriteAndRecord(this);                                          \
        light()->setupDefaults(this, symbols, size);                        \
    }                                                                       \
    OdUInt32 C::subSetAttributes(OdGiDrawableTraits* traits) const {        \
        const OdUInt32 result = OdDgCellHeader3d::subSetAttributes(traits); \
        light()->setLightTraits(traits);                                    \
        return result;                                                      \
    }                                                                       \
    OdRxObjectPtr C::clone() const {                                        \
        OdDgElementPtr copy = dgn::cells::copyDeep(this);                   \
        static_cast<OdDgLightImpl*>(copy->impl())->markStale();             \
        return OdRxObjectPtr(copy.get());                                   \
    }
// The second argument decides whether setName() and setOn() run the write check, while
// setupDefaults() runs it in each class. clone() marks the copy stale because its texts have new
// ids, and a setter using the old ones would not reach the copy's own texts.
DGN_LIGHT_COMMON_DEFINITIONS(OdDgLightDistant, true)
DGN_LIGHT_COMMON_DEFINITIONS(OdDgLightPoint, true)
DGN_LIGHT_COMMON_DEFINITIONS(OdDgLightSpot, true)
DGN_LIGHT_COMMON_DEFINITIONS(OdDgLightArea, true)
DGN_LIGHT_COMMON_DEFINITIONS(OdDgLightOpenSky, false)
#undef DGN_LIGHT_COMMON_DEFINITIONS

#define DGN_DISTANT_SETTER(NAME, T)    \
    void OdDgLightDistant::NAME(T v) { \
        checkWriteAndRecord(this);     \
        light()->NAME(v);              \
    }
DGN_DISTANT_SETTER(setIntensity, double)
DGN_DISTANT_SETTER(setShadowOn, bool)
DGN_DISTANT_SETTER(setShadowResolution, OdUInt32)
DGN_DISTANT_SETTER(setRed, double)
DGN_DISTANT_SETTER(setGreen, double)
DGN_DISTANT_SETTER(setBlue, double)
#undef DGN_DISTANT_SETTER

void dgn::lights::setUpSolarLight(OdDgElement* element, const dgn::detail::SolarLightSettings& s) {
    // The public class is used rather than the implementation, so its value setters run the write
    // check and the element must be open for writing.
    const OdDgLightDistantPtr light = OdDgLightDistant::queryPtr(element);
    if (light.isNull()) return;
    light->setName(OdString(u"Sun"));
    light->setOn(s.on);
    // Passed on by setLightTraits(), which reports the light as sunlight when the flag is not 0.
    light->setSunFlag(1);
    light->setIntensity(s.intensity);
    light->setRed(s.red);
    light->setGreen(s.green);
    light->setBlue(s.blue);
    light->setShadowOn(s.shadowOn);
    light->setShadowResolution(s.shadowResolution);
    OdGeMatrix3d axes;
    // s.x becomes the light's x axis and therefore the direction in which setLightTraits() makes
    // it shine.
    axes.setCoordSystem(OdGePoint3d::kOrigin, s.x, s.y, s.z);
    light->setOrigin(OdGePoint3d::kOrigin);
    // Axes that give no frame (parts too large to cross) leave the light as it was turned.
    light->setTransformation(axes);
}

void dgn::lights::setBackgroundFileName(OdDgElement* element, const OdString& name) {
    const OdDgImageBackgroundPtr background = OdDgImageBackground::queryPtr(element);
    if (!background.isNull()) background->setFileName(name);
}
