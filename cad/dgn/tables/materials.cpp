/*
 * Keeps a material's colours, finish, flags and maps, and turns them into the values a renderer
 * takes. After a read, afterRead fills the fields from the XML text held in an extended attribute,
 * and beforeWrite builds that text again and replaces the attribute if it differs. Bits in
 * materialFlags decide which stored colour or finish the getters report, so setters and getters
 * have to agree on them. getMapSettings works out the texture placement and also records the
 * effective projection on the map, which getMapper reads later to choose its frame.
 * subSetAttributes gathers the colours, maps and gloss and hands them to the drawing traits.
 */
#include "tables/table.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "cadkit/path_policy.h"
#include "file/filer.h"
#include "tables/table.h"

namespace dgn {

// ---- numbers ----

double readNumber(const char* text, const char** end) {
    // Parsing goes through from_chars, so the decimal point does not depend on the locale. For "
    // +2.5mm" the result is 2.5 and end points at "mm".
    const char* p = text;
    // Set before any parsing, so a failed read leaves end at the start of the text. That is how a
    // caller tells a real zero from text that holds no number.
    if (end) *end = text;
    if (!p) return 0.0;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    const char* start = p;
    if (*p == '+') ++p;
    double value = 0.0;
    // from_chars takes no leading '+'; a '-' it reads itself.
    const auto [ptr, ec] = std::from_chars(p, p + std::strlen(p), value);
    if (ec == std::errc::result_out_of_range) {
        // Past the range of a double: as the C library, the largest magnitude of that sign.
        const char* q = ptr;
        if (end) *end = q;
        return (*p == '-') ? -HUGE_VAL : HUGE_VAL;
    }
    if (ec != std::errc() || ptr == p) return 0.0;
    (void)start;
    if (end) *end = ptr;
    return value;
}

// Reads leading digits and stops at the first other character, so "12abc" gives 12 and text
// without digits gives 0. Values beyond 32 bits are held to the nearest limit.
int readInteger(const char* text) {
    if (!text) return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // The cap is one above INT32_MAX so that the lowest int survives: "-2147483648" stops at
        // 0x80000000 and negates to INT32_MIN, while the same digits without the sign are clamped
        // to 2147483647 below.
        if (value > 0x80000000ll) value = 0x80000000ll;  // saturates instead of overflowing
    }
    if (negative) value = -value;
    return static_cast<int>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

std::string formatFixed(double value, int decimals) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The largest double has 309 digits before the point, so with sign and point about 89 decimals
    // still fit. If the text does not fit, to_chars reports an error and the result is "0".
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (r.ec != std::errc()) return "0";
    return std::string(buffer, r.ptr);
}

// Packs red into bits 16 to 23, green into 8 to 15 and blue into the low byte, under the fixed top
// byte 0xC2. For example (1, 0.5, 0) gives bytes 255, 127 and 0, hence 0xC2FF7F00. A NaN component
// fails both comparisons and becomes 0.
OdUInt32 entityColorOf(const double rgb[3]) {
    OdUInt32 word = 0xC2000000u;
    for (int i = 0; i < 3; ++i) {
        const double scaled = rgb[i] * 255.0;
        // Truncated toward zero; values outside 0..1 are held to a byte.
        const OdUInt32 byte = scaled >= 255.0 ? 255u : scaled > 0.0 ? static_cast<OdUInt32>(scaled) : 0u;
        word |= byte << (16 - 8 * i);
    }
    return word;
}

namespace {
// Unpacks the three low bytes to the range 0 to 1. The top byte is ignored, so the method it may
// carry has to be handled by the caller.
void colorOfWord(OdUInt32 word, double rgb[3]) {
    rgb[0] = ((word >> 16) & 0xFF) / 255.0;
    rgb[1] = ((word >> 8) & 0xFF) / 255.0;
    rgb[2] = (word & 0xFF) / 255.0;
}
}  // namespace

// ---- user data ----

MaterialUserData MaterialUserDataList::getUserDataByName(const OdString& name) const {
    // The result is a copy, so a change to it reaches the list through one of the setters. An
    // unknown name gives a default entry.
    for (const MaterialUserData& item : items)
        if (item.name == name) return item;
    return MaterialUserData();
}
MaterialUserData MaterialUserDataList::getUserData(OdUInt32 index) const {
    return index < items.size() ? items[index] : MaterialUserData();
}
void MaterialUserDataList::setUserDataByName(const OdString& name, const MaterialUserData& entry) {
    for (MaterialUserData& item : items)
        if (item.name == name) {
            item = entry;
            // The entry may carry another name. Restoring the looked-up one keeps the names in the
            // list unique, which the lookups by name rely on.
            item.name = name;
            return;
        }
}
void MaterialUserDataList::setUserData(OdUInt32 index, const MaterialUserData& entry) {
    if (index >= items.size()) return;
    // Refuses an entry whose name is already held at another index. Keeping the same name at its
    // own index is allowed, which is why i is compared with index.
    for (std::size_t i = 0; i < items.size(); ++i)
        if (i != index && items[i].name == entry.name) return;
    items[index] = entry;
}
void MaterialUserDataList::addUserData(const MaterialUserData& entry) {
    // The first entry with a name wins; a second one is dropped without notice.
    for (const MaterialUserData& item : items)
        if (item.name == entry.name) return;
    items.push_back(entry);
}
void MaterialUserDataList::removeUserDataByName(const OdString& name) {
    for (auto it = items.begin(); it != items.end(); ++it)
        if (it->name == name) {
            items.erase(it);
            // erase invalidates the iterator, so the loop has to end here. One removal is enough
            // because the adding and setting methods keep names unique.
            return;
        }
}
void MaterialUserDataList::removeUserData(OdUInt32 index) {
    if (index < items.size()) items.erase(items.begin() + index);
}

// Translates the projection number stored in a map into the code that getMapper reports. The
// capped flag matters for kind 6 alone.
int mapperProjectionCode(int projection, bool capped) {
    switch (projection) {
        case 0: return 50;  // parametric: the surface's own parameters
        case 2: return 51;  // planar
        case 4: return 2;   // cubic: the box
        case 5: return 54;  // spherical
        case 6: return capped ? 53 : 52;
        default: return 1;  // the drapes, and kinds without a projection of their own
    }
}

}  // namespace dgn

// ---- layers ----

int OdDgMaterialLayerPattern::typeOfName(const OdString& name) {
    static const struct {
        const char* word;
        int type;
    } kWords[] = {{"NORMAL", kNormal},
                  {"ADD", kAdd},
                  {"SUBTRACT", kSubtract},
                  {"ALPHA", kAlpha},
                  {"GRADIENT", kGradient},
                  {"IMAGE", kImage},
                  {"PROCEDURE", kProcedure},
                  {"GAMMA", kGamma},
                  {"TINT", kTint},
                  {"GROUP_START", kGroupStart},
                  {"GROUP_END", kGroupEnd},
                  {"ALPHA_BACKGROUND_START", kAlphaBackgroundStart},
                  {"ALPHA_BACKGROUND_END", kAlphaBackgroundEnd}};
    // Only the first blank-delimited word counts, in any letter case: "image brick.jpg" is
    // compared as "IMAGE". Characters outside ASCII become '?', which occurs in none of the words,
    // so such a name ends as kNone.
    std::string word;
    const OdChar* p = name.c_str();
    while (*p == u' ') ++p;
    for (; *p && *p != u' '; ++p) word += static_cast<char>(*p < 0x80 ? std::toupper(static_cast<int>(*p)) : '?');
    for (const auto& w : kWords)
        if (word == w.word) return w.type;
    return kNone;
}

void OdDgMaterialLayerPattern::setName(const OdString& value) {
    name = value;
    // The type is derived from the name, so both are set together; changing the name alone would
    // leave the layer treated as its former kind.
    layerType = typeOfName(value);
}

void OdDgMaterialLayerPattern::copyFrom(const OdRxObject* source) {
    const OdDgMaterialLayerPatternPtr other = OdDgMaterialLayerPattern::cast(source);
    // Does nothing for a source of another class or for the layer itself, so the fields are either
    // copied as a set or left alone.
    if (other.isNull() || other.get() == this) return;
    const OdDgMaterialLayerPattern& o = *other;
    name = o.name, layerType = o.layerType, projection = o.projection, units = o.units, angle = o.angle;
    std::copy(o.scale, o.scale + 3, scale);
    std::copy(o.offset, o.offset + 2, offset);
    opacity = o.opacity, layerFlags = o.layerFlags, layerDataFlags = o.layerDataFlags, gamma = o.gamma;
    std::copy(o.tint, o.tint + 3, tint);
    lines = o.lines;
    userData = o.userData;
}

bool OdDgMaterialLayerPattern::addLine(const OdString& line) {
    // A full list refuses the line and stays as it was; the caller learns of it from the result.
    if (lines.size() >= dgn::kMaxStoredLines) return false;
    lines.push_back(line);
    return true;
}

// ---- maps ----

void OdDgMaterialPattern::copyFrom(const OdRxObject* source) {
    const OdDgMaterialPatternPtr other = OdDgMaterialPattern::cast(source);
    if (other.isNull() || other.get() == this) return;
    const OdDgMaterialPattern& o = *other;
    type = o.type, mapFlags = o.mapFlags, projection = o.projection, effectiveProjection = o.effectiveProjection;
    units = o.units, on = o.on, angle = o.angle, mapLink = o.mapLink;
    std::copy(o.scale, o.scale + 3, scale);
    std::copy(o.offset, o.offset + 2, offset);
    patternFlags = o.patternFlags, bumpFlags = o.bumpFlags, bumpScale = o.bumpScale, weight = o.weight;
    std::copy(o.projectionAngles, o.projectionAngles + 3, projectionAngles);
    std::copy(o.projectionScale, o.projectionScale + 3, projectionScale);
    std::copy(o.projectionOffset, o.projectionOffset + 3, projectionOffset);
    fileName = o.fileName;
    lines = o.lines;
    // The layers are cloned one by one instead of sharing the pointers. Otherwise editing a layer
    // of the copy would change the source map too.
    layers.clear();
    for (const OdDgMaterialLayerPatternPtr& layer : o.layers) {
        OdDgMaterialLayerPatternPtr copy = OdDgMaterialLayerPattern::createObject();
        copy->copyFrom(layer.get());
        layers.push_back(copy);
    }
    userData = o.userData;
    // Marks the map as modified, as its content now comes from elsewhere; addLine does the same
    // when it stores a line.
    changed = true;
}

bool OdDgMaterialPattern::isLayeredFile() const {
    // The name is raised to upper case for a-z and searched for ".PMA" anywhere, not just at the
    // end, so "wood.pma" and "wood.PMA" both count as layered.
    std::u16string upper;
    for (const OdChar* p = fileName.c_str(); *p; ++p)
        upper += (*p >= u'a' && *p <= u'z') ? static_cast<char16_t>(*p - 32) : static_cast<char16_t>(*p);
    return upper.find(u".PMA") != std::u16string::npos;
}

bool OdDgMaterialPattern::isImageMap() const {
    if (!isLayeredFile()) return true;
    // A layered map still counts as a plain image when it has exactly two layers and the first is
    // of the image kind. getMapSettings uses the same count of two to take its values from the
    // first layer.
    return layers.size() == 2 && layers[0] && layers[0]->getType() == OdDgMaterialLayerPattern::kImage;
}

bool OdDgMaterialPattern::addLine(const OdString& line) {
    if (lines.size() >= dgn::kMaxStoredLines) return false;
    lines.push_back(line);
    changed = true;
    return true;
}

// ---- the record ----

OdDgMaterialTableRecordImpl::OdDgMaterialTableRecordImpl() {
    // A new record starts with the material table's level and a block of 24 zero bytes, so
    // writeData has a block to write even if readData never ran. readData replaces that block with
    // whatever the file holds.
    header().level = dgn::kMaterialTable;
    header().flags |= dgn::headerflags::kFlag4000;
    ownData.resize(24, 0);
}

OdResult OdDgMaterialTableRecordImpl::readData(OdDgFiler* filer) {
    // Kept whole, so a record whose block is not the usual 24 bytes still writes back unchanged.
    ownData = dgn::readRestOfWindow(filer);
    return eOk;
}

void OdDgMaterialTableRecordImpl::writeData(OdDgFiler* filer) const {
    filer->writeBytes(ownData.getPtr(), ownData.size());
}

OdResult OdDgMaterialTableRecordImpl::readLinkageData(OdDgFiler* filer) {
    const OdResult result = OdDgTableRecordImpl::readLinkageData(filer);
    // The two names live in string linkages 1 and 3, so they are fetched after the base class has
    // read the linkages.
    name = getStringLinkage(1);
    secondName = getStringLinkage(3);
    return result;
}

void OdDgMaterialTableRecordImpl::writeLinkageData(OdDgFiler* filer) {
    // The names are moved into the linkages before the base class writes them. When the raw
    // linkage area is kept, this step is skipped and the linkages are left alone.
    if (!keepsRawLinkageArea()) {
        // A stored text that says the same is kept as it is, so an unchanged record writes back
        // byte for byte.
        if (getStringLinkage(1) != name) setStringLinkage(1, name);
        if (getStringLinkage(3) != secondName) setStringLinkage(3, secondName);
    }
    OdDgTableRecordImpl::writeLinkageData(filer);
}

int OdDgMaterialTableRecordImpl::afterRead() {
    OdDgXAttributePtrArray found;
    getXAttributesByHandler(0x57080000u, found);
    // A record without the attribute keeps the field values it already has.
    if (found.isEmpty()) return 0;
    const auto* xml = dynamic_cast<const OdDgMaterialXAttribute*>(found[0].get());
    if (!xml)
        throw OdError_NotThatKindOfClass(found[0]->isA() ? found[0]->isA()->name() : OdString(u"(unknown)"),
                                         OdString(u"OdDgMaterialXAttribute"));
    // Only the first attribute found is parsed. One of another class under this handler raises an
    // error above instead of being skipped.
    fromXmlText(xml->getXmlString());
    return 0;
}

bool OdDgMaterialTableRecordImpl::beforeWrite() {
    const OdString fresh = toXmlText();
    // Identical text means the attribute can stay as it was read, and the result tells the caller
    // that nothing was replaced.
    if (fresh == xmlText) return false;
    // The former attributes under this handler go first, since afterRead takes the first one it
    // finds and could otherwise pick up the old text.
    removeXAttributes(0x57080000u);
    OdDgMaterialXAttributePtr attribute = OdDgMaterialXAttribute::createObject();
    attribute->setXmlString(fresh);
    addXAttribute(0x57080000u, attribute.get());
    return true;
}

void OdDgMaterialTableRecordImpl::getDiffuseColor(dgn::MaterialColor& out) const {
    // Bit 0x4 says that the material has a colour of its own. Without it the method is 0 and
    // out.color is left as the caller passed it, so the method must be looked at first.
    if (materialFlags & 0x4) {
        out.method = 1;
        out.color = dgn::entityColorOf(color);
    } else {
        out.method = 0;
    }
    out.factor = diffuse;
}

void OdDgMaterialTableRecordImpl::getAmbientColor(dgn::MaterialColor& out) const {
    // Ambient has no colour of its own: it is the diffuse colour with a different factor.
    getDiffuseColor(out);
    out.factor = ambient;
}

void OdDgMaterialTableRecordImpl::setDiffuseColor(const dgn::MaterialColor& value) {
    if (value.method != 0) {
        materialFlags |= 0x4;
        dgn::colorOfWord(value.color, color);
    } else {
        materialFlags &= ~0x4u;
    }
    diffuse = value.factor;
    // Bit 0x1000 ties the highlight colour to the diffuse one, so the stored specular colour is
    // refreshed here and bit 0x8 follows bit 0x4. Without this the two would drift apart after a
    // change of diffuse colour.
    if (materialFlags & 0x1000) {
        std::copy(color, color + 3, specularColor);
        materialFlags = (materialFlags & 0x4) ? (materialFlags | 0x8) : (materialFlags & ~0x8u);
    }
}

void OdDgMaterialTableRecordImpl::getSpecularColor(dgn::MaterialColor& out) const {
    // The tests run in order: no 0x8 means no highlight colour, 0x1000 borrows the diffuse colour,
    // 0x4000 uses the stored specular colour, and 0x8 by itself gives white.
    if (!(materialFlags & 0x8)) {
        out.method = 0;
    } else if (materialFlags & 0x1000) {
        if (materialFlags & 0x4) {
            out.method = 1;
            out.color = dgn::entityColorOf(color);
        } else {
            out.method = 0;
        }
    } else if (materialFlags & 0x4000) {
        out.method = 1;
        out.color = dgn::entityColorOf(specularColor);
    } else {
        out.method = 1;
        out.color = 0xC2FFFFFFu;
    }
    out.factor = specular;
}

void OdDgMaterialTableRecordImpl::setSpecularColor(const dgn::MaterialColor& value) {
    if (value.method != 0) {
        // An explicit colour ends the tie to the diffuse colour, so 0x1000 is cleared. Bit 0x4000
        // is not touched here; whether the getter reports this colour or white depends on the
        // caller having set it.
        materialFlags = (materialFlags & ~0x1000u) | 0x8;
        dgn::colorOfWord(value.color, specularColor);
    } else {
        materialFlags &= ~(0x8u | 0x1000u);
    }
    specular = value.factor;
}

void OdDgMaterialTableRecordImpl::setReflect(double x) {
    reflect = x;
    // With bit 0x400 set the specular factor follows the reflection. The link runs one way:
    // setting the specular factor leaves reflect alone.
    if (materialFlags & 0x400) specular = x;
}

double OdDgMaterialTableRecordImpl::getFinish() const {
    // Bit 0x10 off gives a fixed small finish, and 0x2000 makes the specular factor serve as the
    // finish. The stored exponent is used in the remaining case.
    if (!(materialFlags & 0x10)) return 0.01;
    if (materialFlags & 0x2000) return specular;
    return (std::log(finishExponent) / std::log(1.037) + 25.0) / 100.0;
}

void OdDgMaterialTableRecordImpl::setFinish(double x) {
    // Inverse of the last formula in getFinish: the exponent is 1.037 to the power of 100x - 25.
    // For x = 0.25 the power is 0 and the exponent 1; reading back, log(1) is 0 and 25 / 100 gives
    // 0.25. The flags are not changed, so getFinish returns this value only if they select the
    // exponent.
    finishExponent = std::exp(std::log(1.037) * (100.0 * x - 25.0));
}

void OdDgMaterialTableRecordImpl::setMaterialVersion(OdInt32 v) {
    // Setting the present value again does not mark the version as given.
    if (v == materialVersion) return;
    materialVersion = v;
    versionGiven = true;
}

int OdDgMaterialTableRecordImpl::highlightKind() const {
    const OdUInt32 f = materialFlags;
    if ((f & 0x8) && (f & 0x1000) && !(f & 0x4000)) return 1;
    if ((f & 0x8) && (f & 0x4000)) return 3;
    if (!(f & 0x8)) return 2;
    return 0;
}

OdDgMaterialPatternPtr OdDgMaterialTableRecordImpl::getPatternMap() const {
    // The type is checked again because a map may have been given another type since addMap stored
    // this pointer; such a map is not returned.
    return (patternMap.isNull() || patternMap->getType() == 1) ? patternMap : OdDgMaterialPatternPtr();
}
OdDgMaterialPatternPtr OdDgMaterialTableRecordImpl::getBumpMap() const {
    return (bumpMap.isNull() || bumpMap->getType() == 2) ? bumpMap : OdDgMaterialPatternPtr();
}

bool OdDgMaterialTableRecordImpl::hasActiveMap() const {
    if (patternMap && patternMap->isOn()) return true;
    return bumpMap && bumpMap->isOn();
}

OdDgMaterialPatternPtr OdDgMaterialTableRecordImpl::getMapByType(int type) const {
    for (const OdDgMaterialPatternPtr& map : maps)
        if (map->getType() == type) return map;
    return OdDgMaterialPatternPtr();
}

void OdDgMaterialTableRecordImpl::addMap(const OdDgMaterialPatternPtr& map) {
    if (map.isNull()) return;
    // At most one map of a type is taken, and the first one stays. To replace a map, remove the
    // old one before adding the new.
    for (const OdDgMaterialPatternPtr& held : maps)
        if (held->getType() == map->getType()) return;
    maps.push_back(map);
    // patternMap and bumpMap are shortcuts to entries of maps for types 1 and 2. removeMap clears
    // them again, so the list should be changed through these methods.
    if (map->getType() == 1) patternMap = map;
    if (map->getType() == 2) bumpMap = map;
}

void OdDgMaterialTableRecordImpl::removeMap(OdUInt32 i) {
    if (i >= maps.size()) return;
    if (maps[i]->getType() == 1) patternMap = nullptr;
    if (maps[i]->getType() == 2) bumpMap = nullptr;
    maps.erase(maps.begin() + i);
}

void OdDgMaterialTableRecordImpl::removeMapByType(int type) {
    for (OdUInt32 i = 0; i < maps.size(); ++i)
        if (maps[i]->getType() == type) {
            removeMap(i);
            // The indices shift after a removal, so the loop stops here.
            return;
        }
}

namespace {

// Replaces a by a times b. The product is built in r because a is still being read. Points are
// column vectors, so the factor multiplied in last acts on a point first.
void multiply(OdGeMatrix3d& a, const OdGeMatrix3d& b) {
    OdGeMatrix3d r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a.entry[i][k] * b.entry[k][j];
            r.entry[i][j] = s;
        }
    a = r;
}
OdGeMatrix3d scaling(double x, double y, double z) {
    // Only the diagonal is filled in; the rest relies on a new matrix being the identity.
    // translation and rotation depend on that too.
    OdGeMatrix3d m;
    m.entry[0][0] = x, m.entry[1][1] = y, m.entry[2][2] = z;
    return m;
}
OdGeMatrix3d translation(double x, double y, double z) {
    OdGeMatrix3d m;
    m.entry[0][3] = x, m.entry[1][3] = y, m.entry[2][3] = z;
    return m;
}
// About the axis 0 (x), 1 (y) or 2 (z) through the origin.
OdGeMatrix3d rotation(double radians, int axis) {
    OdGeMatrix3d m;
    const double c = std::cos(radians), s = std::sin(radians);
    // The two other axes in cyclic order give the right sign for every axis: for axis 2 they are x
    // and y, for axis 1 they are z and x.
    const int a = (axis + 1) % 3, b = (axis + 2) % 3;
    m.entry[a][a] = c, m.entry[a][b] = -s, m.entry[b][a] = s, m.entry[b][b] = c;
    return m;
}
constexpr double kDegrees = 3.14159265358979323846 / 180.0;

// A scale so small it cannot be divided by stands for no scaling.
double usableScale(double s) { return std::isfinite(s) && std::fabs(s) >= 1e-10 ? s : 1.0; }

}  // namespace

bool OdDgMaterialTableRecordImpl::getMapSettings(dgn::MaterialMapSettings& out, bool pattern, bool force) const {
    const OdDgMaterialPatternPtr m = pattern ? getPatternMap() : getBumpMap();
    // A missing or switched-off map leaves out untouched, so callers that ignore the result see
    // whatever out held before.
    if (m.isNull() || !m->isOn()) return false;
    dgn::MaterialMapValue v;
    double scale[3] = {m->scale[0], m->scale[1], m->scale[2]};
    double offset[2] = {m->offset[0], m->offset[1]};
    double angle = m->angle;
    int k = m->projection;
    bool decalU = false, decalV = false, mirrorU = false, mirrorV = false;
    if (m->isLayeredFile() || force) {
        // Only a layered map with exactly two layers can be reduced to one picture, described by
        // its first layer. Other layered maps, and any map when force is set, pass on their XML
        // text instead and keep the map's own scale, offset and angle.
        if (m->layers.size() != 2 || force) {
            v.textureXml = m->getXmlText();
        } else {
            const OdDgMaterialLayerPattern& l = *m->layers[0];
            if (l.getType() == OdDgMaterialLayerPattern::kImage) {
                // The image name is the layer's name without its kind word and the blanks after it.
                const OdChar* p = l.name.c_str();
                while (*p == u' ') ++p;
                while (*p && *p != u' ') ++p;
                while (*p == u' ') ++p;
                // Only the blanks after the kind word are dropped, so "IMAGE brick wall.jpg" gives
                // "brick wall.jpg" with its inner blank kept.
                v.fileName = OdString(p);
                v.source = 1;
            }
            mirrorU = l.dataFlag(0x80), mirrorV = l.dataFlag(0x100), decalU = l.dataFlag(0x20),
            decalV = l.dataFlag(0x40);
            std::copy(l.scale, l.scale + 3, scale);
            offset[0] = l.offset[0], offset[1] = l.offset[1];
            angle = l.angle;
            k = l.projection;
        }
    } else {
        v.fileName = m->fileName;
        v.source = 1;
    }
    v.blendFactor = pattern ? m->weight : m->bumpScale;
    // Written to the map although this method is const, since getMapper chooses its frame by it.
    // For a two-layer map the value is the layer's projection, so getMapSettings has to run before
    // getMapper for that to take effect.
    m->effectiveProjection = k;
    const double sx = usableScale(scale[0]), sy = usableScale(scale[1]);
    double t[3];
    // For projection 1 the offset is a distance that the scale divides afterwards. Otherwise it is
    // multiplied by the scale first, which the later division cancels: with angle 0, scale 2 and
    // offset 3, t is 6 and the texture moves by 6 / 2 = 3.
    if (k == 1)
        t[0] = -offset[0], t[1] = -offset[1], t[2] = -0.0;
    else
        t[0] = offset[0] * sx, t[1] = -(sy * offset[1]), t[2] = 0;
    OdGeMatrix3d x;
    // In effect a point is first moved, then turned, then scaled, the reverse of the order of
    // these calls. Swapping them would let the scale or the angle distort the offset.
    multiply(x, scaling(1 / sx, 1 / sy, 1 / sy));
    multiply(x, rotation(-angle * kDegrees, 2));
    multiply(x, translation(t[0], t[1], t[2]));
    v.transform = x;
    // Mirroring takes precedence over decal in both directions. The flags come from a layer, so a
    // plain file map gets 1.
    v.uTiling = mirrorU ? 4 : decalU ? 2 : 1;
    v.vTiling = mirrorV ? 4 : decalV ? 2 : 1;
    out.map = v;
    out.projection = m->projection;
    out.units = m->units;
    out.backgroundTransparent = m->isBackgroundTransparent();
    out.bumpInverted = m->isBumpInverted();
    out.cylindricalCapped = m->mapFlag(0x4);
    // The z axis is turned about y by the second angle and then about x by the first. With angles
    // (0, 90) it becomes (1, 0, 0), and with (90, 0) it becomes (0, -1, 0). The third angle is
    // passed separately as the rotation about this axis.
    OdGeVector3d axis(0, 0, 1);
    const double ay = m->projectionAngles[1] * kDegrees, ax = m->projectionAngles[0] * kDegrees;
    axis = OdGeVector3d(axis.x * std::cos(ay) + axis.z * std::sin(ay), axis.y,
                        -axis.x * std::sin(ay) + axis.z * std::cos(ay));
    axis = OdGeVector3d(axis.x, axis.y * std::cos(ax) - axis.z * std::sin(ax),
                        axis.y * std::sin(ax) + axis.z * std::cos(ax));
    out.axis = axis;
    out.rotation = m->projectionAngles[2] * kDegrees;
    return true;
}

bool OdDgMaterialTableRecordImpl::getMapper(OdGePoint3d o, OdGePoint3d q, OdGeVector3d x, OdGeVector3d y,
                                            OdGeVector3d n, double masterPerUor, double subPerMaster,
                                            dgn::MaterialMapper& out) const {
    OdDgMaterialPatternPtr m = getPatternMap();
    // The bump map steps in when there is no pattern map or when the pattern map cannot be reduced
    // to a single image.
    if (m.isNull() || !m->isImageMap()) m = getBumpMap();
    if (m.isNull() || !m->isOn()) return false;
    const int code = dgn::mapperProjectionCode(m->projection, m->mapFlag(0x4));
    auto normalized = [](OdGeVector3d v, const OdGeVector3d& fallback) {
        const double l = v.length();
        return l > 1e-10 ? OdGeVector3d(v.x / l, v.y / l, v.z / l) : fallback;
    };
    switch (m->effectiveProjection) {
        case 2:
            // For a face that is not horizontal, x is made horizontal and y perpendicular to it
            // within the face. With n = (1, 0, 0), x is (0, -1, 0) and y is (0, 0, -1). A
            // horizontal face would give a zero cross product, so it keeps the axes passed in and
            // is anchored at the origin.
            if (std::fabs(std::fabs(n.z) - 1) > 1e-10) {
                x = normalized(n.crossProduct(OdGeVector3d(0, 0, 1)), x);
                y = normalized(n.crossProduct(x), y);
            } else {
                o = OdGePoint3d(0, 0, 0);
            }
            break;
        case 1:
            x = OdGeVector3d(1, 0, 0), y = OdGeVector3d(0, 1, 0), n = OdGeVector3d(0, 0, 1);
            o = OdGePoint3d(0, 0, 0);
            break;
        // The parametric kind is anchored at the second point passed in and keeps the given axes.
        case 0: o = q; break;
        case 3: o = OdGePoint3d(0, 0, 0); break;
        default: break;
    }
    OdGeMatrix3d c;
    const OdGeVector3d axes[3] = {x, y, n};
    // The axes become the columns and o the last column, so the matrix carries mapper coordinates
    // into the drawing.
    for (int col = 0; col < 3; ++col) {
        c.entry[0][col] = axes[col].x, c.entry[1][col] = axes[col].y, c.entry[2][col] = axes[col].z;
    }
    c.entry[0][3] = o.x, c.entry[1][3] = o.y, c.entry[2][3] = o.z;
    // Projection 3 adds the map's own scale, three angles and offset. They are multiplied on the
    // right, so they act inside the frame built above.
    if (m->projection == 3) {
        OdGeMatrix3d d = scaling(1 / usableScale(m->projectionScale[0]), 1 / usableScale(m->projectionScale[1]),
                                 1 / usableScale(m->projectionScale[2]));
        multiply(d, rotation(m->projectionAngles[0] * kDegrees, 0));
        multiply(d, rotation(m->projectionAngles[1] * kDegrees, 1));
        multiply(d, rotation(m->projectionAngles[2] * kDegrees, 2));
        multiply(d, translation(m->projectionOffset[0], m->projectionOffset[1], m->projectionOffset[2]));
        multiply(c, d);
    }
    const double e = masterPerUor, s = subPerMaster;
    double u = 1;
    switch (m->units) {
        // The division is guarded, so a zero ratio falls back to a factor of 1. With e = 0.001 and
        // s = 10 the factor is 0.0001.
        case 2: u = s != 0 ? e / s : 1; break;
        case 3: u = e; break;
        case 4: u = e / 1000; break;
        case 5: u = e * 0.3048; break;
        case 6: u = e * 2.54 / 100; break;
        default: u = 1; break;
    }
    // Multiplied on the right, the factor changes the length of the axes but leaves the origin
    // column as it is.
    multiply(c, scaling(u, u, u));
    out.projection = code;
    out.autoTransform = m->units == 0 ? 2 : 0;
    out.transform = c;
    return true;
}

// ---- the public record ----

OdDgMaterialTableRecordImpl* OdDgMaterialTableRecord::material() const {
    // Null when the implementation is of another class. The short accessors below use the result
    // directly and so need a record that holds a material.
    return dynamic_cast<OdDgMaterialTableRecordImpl*>(impl());
}
// The record stores transmission, the complement of opacity: an opacity of 0.75 is held as 0.25.
double OdDgMaterialTableRecord::getOpacity() const { return 1.0 - material()->transmit; }
void OdDgMaterialTableRecord::setOpacity(double opacity) { material()->transmit = 1.0 - opacity; }
// The flag is stored inverted: bit 0x2 set means no shadows.
bool OdDgMaterialTableRecord::getShadows() const { return (material()->materialFlags & 0x2) == 0; }
void OdDgMaterialTableRecord::setShadows(bool on) {
    OdUInt32& f = material()->materialFlags;
    f = on ? (f & ~0x2u) : (f | 0x2u);
}

void OdDgMaterialTableRecord::getSpecular(dgn::MaterialColor& color, double& gloss) const {
    material()->getSpecularColor(color);
    // Finish 0 to 1 maps to gloss 1 down to 0.5, and a larger finish is held at 0.5. A finish of
    // 0.5 gives a gloss of 0.75, which setSpecular turns back into 2 * (1 - 0.75) = 0.5.
    gloss = 1.0 - 0.5 * std::min(material()->getFinish(), 1.0);
}

void OdDgMaterialTableRecord::setSpecular(const dgn::MaterialColor& c, int highlight, double gloss, int finishMode) {
    OdDgMaterialTableRecordImpl* m = material();
    OdUInt32& f = m->materialFlags;
    switch (highlight) {
        case 0:
            // With 0x8 set and both source bits cleared, getSpecularColor reports white; of c only
            // the factor is used.
            f = (f & ~(0x1000u | 0x4000u)) | 0x8;
            m->setSpecularColor({1, c.factor, 0xC2FFFFFFu});
            break;
        case 1: {
            f = (f & ~0x4000u) | 0x1000 | 0x8;
            dgn::MaterialColor d;
            m->getDiffuseColor(d);
            d.factor = c.factor;
            m->setSpecularColor(d);
            break;
        }
        case 2:
            f &= ~(0x8u | 0x1000u | 0x4000u);
            m->setSpecularColor(c);
            break;
        case 3:
            f = (f & ~0x1000u) | 0x4000 | 0x8;
            m->setSpecularColor(c);
            break;
        default: break;
    }
    // The mode decides what getFinish returns: 0 the specular factor, 1 the fixed small value, 2
    // the exponent stored below. In modes 0 and 1 the given gloss is stored but does not show when
    // read back.
    switch (finishMode) {
        case 0: f |= 0x2000 | 0x10; break;
        case 1: f &= ~(0x2000u | 0x10u); break;
        case 2: f = (f & ~0x2000u) | 0x10; break;
        default: break;
    }
    m->setFinish(2.0 * (1.0 - gloss));
}

namespace {
OdGiMaterialColor kitColor(const dgn::MaterialColor& c) {
    OdGiMaterialColor out;
    out.method = c.method;
    out.factor = c.factor;
    // The casts keep the low eight bits, so the top byte of the packed word is dropped and the
    // three components arrive as red, green and blue.
    out.color = OdCmEntityColor(static_cast<OdUInt8>(c.color >> 16), static_cast<OdUInt8>(c.color >> 8),
                                static_cast<OdUInt8>(c.color));
    return out;
}
OdGiMaterialMap kitMap(const dgn::MaterialMapValue& v) {
    OdGiMaterialMap out;
    out.source = v.source;
    out.fileName = v.fileName;
    out.blendFactor = v.blendFactor;
    out.transform = v.transform;
    out.uTiling = v.uTiling, out.vTiling = v.vTiling;
    out.textureData = v.textureXml;
    return out;
}
}  // namespace

OdUInt32 OdDgMaterialTableRecord::subSetAttributes(OdGiDrawableTraits* traits) const {
    OdSmartPtr<OdGiMaterialTraits> t = OdSmartPtr<OdGiMaterialTraits>::query(traits);
    const OdDgMaterialTableRecordImpl* m = material();
    // Traits that do not accept materials, or a record without a material, are left alone without
    // an error.
    if (t.isNull() || !m) return 0;
    dgn::MaterialColor ambient, diffuse, specular;
    m->getAmbientColor(ambient);
    m->getDiffuseColor(diffuse);
    dgn::MaterialMapSettings diffuseSettings, bumpSettings;
    // The results can be ignored because the settings start at their defaults; a map that is
    // absent or off is then handed on as a default map.
    m->getMapSettings(diffuseSettings, true, false);
    m->getMapSettings(bumpSettings, false, false);
    // A map names its picture as stored; the drawing gets the file the map folders hold.
    if (OdDgDatabaseHooks* hooks = dgn::databaseHooks(m->database())) {
        // Only maps with a file source and a name are looked up, since a map described by XML text
        // has no single picture to find. The record keeps its stored name; only the local copy
        // changes.
        for (dgn::MaterialMapValue* v : {&diffuseSettings.map, &bumpSettings.map})
            if (v->source == 1 && !v->fileName.isEmpty()) v->fileName = hooks->findMapFile(v->fileName);
    }
    double gloss = 0;
    getSpecular(specular, gloss);
    OdGiMaterialMap reflection;
    reflection.blendFactor = m->getReflect();
    const OdGiMaterialMap none;
    t->setChannelFlags(127);
    t->setAmbient(kitColor(ambient));
    t->setDiffuse(kitColor(diffuse), kitMap(diffuseSettings.map));
    t->setSpecular(kitColor(specular), none, gloss);
    t->setOpacity(getOpacity(), none);
    t->setReflection(reflection);
    t->setRefraction(m->refract, none);
    t->setTranslucence(m->translucency);
    t->setSelfIllumination(m->glow);
    t->setBump(kitMap(bumpSettings.map));
    return 0;
}

OdUInt32 OdDgWhiteMaterial::subSetAttributes(OdGiDrawableTraits* traits) const {
    OdSmartPtr<OdGiMaterialTraits> t = OdSmartPtr<OdGiMaterialTraits>::query(traits);
    if (t.isNull()) return 0;
    OdGiMaterialColor white;
    white.method = 1;
    white.factor = 1.0;
    white.color = OdCmEntityColor(0xFF, 0xFF, 0xFF);
    // A file map without a file: the white stands alone, untextured.
    OdGiMaterialMap plain;
    plain.source = 1;
    plain.blendFactor = 1.0;
    t->setChannelFlags(1);
    t->setDiffuse(white, plain);
    // Copied from white so that method and colour stay the same; just the factor drops to 0.7.
    OdGiMaterialColor ambient = white;
    ambient.factor = 0.7;
    t->setAmbient(ambient);
    t->setOpacity(1.0, plain);
    return 0;
}
