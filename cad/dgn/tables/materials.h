#pragma once
// Included through table.h.
// Materials: the material record (type 95, kind 18) with its maps and map layers, their XML form
// (the material X-attribute, handler 0x57080000) and their palette text form. The record's own
// block is kept as read; name and second name live in string linkages 1 and 3; everything else
// comes from the X-attribute's XML after loading and goes back there only when it changed.
//
// Outside text is bounded before it is parsed: an XML text past kMaxMaterialXmlBytes and a
// palette past kMaxPaletteBytes are refused with a warning, a map or layer section stops taking
// stored lines at kMaxStoredLines. Numbers are read and written without the locale.

#include <string>
#include <vector>

#include "cadkit/ge_basic.h"
#include "cadkit/gi_traits.h"
#include "../linkages/xml_xattributes.h"

class TiXmlElement;

namespace dgn {
// XML texts above this many UTF-8 bytes are not parsed.
constexpr std::size_t kMaxMaterialXmlBytes = 4u << 20;
// Palette and assignment files above this size are not read.
constexpr std::size_t kMaxPaletteBytes = 16u << 20;
// Stored lines one map or layer keeps; further ones are dropped with a warning.
constexpr std::size_t kMaxStoredLines = 4096;
// User-data groups deeper than this are not followed.
constexpr int kMaxUserDataDepth = 32;
}  // namespace dgn

struct MaterialUserData {
    OdString name;
    OdString value;
    std::vector<MaterialUserData> children;
    bool isGroup = false;
};

namespace dgn {
// The user-data list that records, maps and layers share: exact, case-sensitive names.
class MaterialUserDataList {
public:
    OdUInt32 getUserDataCount() const { return static_cast<OdUInt32>(items.size()); }
    MaterialUserData getUserDataByName(const OdString& name) const;
    MaterialUserData getUserData(OdUInt32 index) const;
    // Only an existing name is replaced; nothing is added.
    void setUserDataByName(const OdString& name, const MaterialUserData& entry);
    // Nothing when another entry already has the entry's name.
    void setUserData(OdUInt32 index, const MaterialUserData& entry);
    // Nothing when the name is taken.
    void addUserData(const MaterialUserData& entry);
    void removeUserDataByName(const OdString& name);
    void removeUserData(OdUInt32 index);

    std::vector<MaterialUserData> items;
};

// The colour value of the material operations: method 0 inherit, 1 override.
struct MaterialColor {
    int method = 0;
    double factor = 1.0;
    OdUInt32 color = 0xC2000000u;  // 0xC2 in the top byte, then red, green, blue
};
// Each component times 255, truncated.
OdUInt32 entityColorOf(const double rgb[3]);

// Numbers as the C library reads them, but never through the locale: blanks, a sign, digits, a
// fraction, an exponent; `end` (when given) past what was read. Nothing readable gives 0.
double readNumber(const char* text, const char** end = nullptr);
int readInteger(const char* text);
// "%0.6f", "%1.4f" and the like: fixed notation with that many decimals.
std::string formatFixed(double value, int decimals);
}  // namespace dgn

// ---- map layers ----

class OdDgMaterialLayerPattern : public OdRxObject {
    ODDG_RX_FAMILY(OdDgMaterialLayerPattern, COUNTED)
public:
    enum LayerType {
        kNone = 0,
        kNormal = 1,
        kAdd = 2,
        kSubtract = 3,
        kAlpha = 4,
        kGradient = 5,
        kImage = 6,
        kProcedure = 7,
        kGamma = 8,
        kTint = 9,
        kGroupStart = 10,
        kGroupEnd = 11,
        kAlphaBackgroundStart = 12,
        kAlphaBackgroundEnd = 13,
    };
    // The type the first word of a name gives (case-insensitive); kNone for any other.
    static int typeOfName(const OdString& name);

    OdString getName() const { return name; }
    void setName(const OdString& value);
    int getType() const { return layerType; }
    // Another layer's values (OdError 63 for an object that is no layer); clone() uses it.
    void copyFrom(const OdRxObject* source) override;

    // 0x1 on, 0x2 background transparency.
    bool isOn() const { return (layerFlags & 0x1) != 0; }
    void setOn(bool on) { layerFlags = on ? (layerFlags | 0x1) : (layerFlags & ~0x1u); }
    bool isBackgroundTransparent() const { return (layerFlags & 0x2) != 0; }
    void setBackgroundTransparent(bool on) { layerFlags = on ? (layerFlags | 0x2) : (layerFlags & ~0x2u); }
    bool dataFlag(OdUInt32 bit) const { return (layerDataFlags & bit) != 0; }
    void setDataFlag(OdUInt32 bit, bool on) { layerDataFlags = on ? (layerDataFlags | bit) : (layerDataFlags & ~bit); }
    // Stored lines past dgn::kMaxStoredLines are dropped; false then.
    bool addLine(const OdString& line);

    OdString name;
    int layerType = 0;
    int projection = 0;
    int units = 1;
    double angle = 0;
    double scale[3] = {1, 1, 1};
    double offset[2] = {0, 0};
    double opacity = 0;
    OdUInt32 layerFlags = 0;
    OdUInt32 layerDataFlags = 0;  // 0x1 flip, 0x2 lock size, 0x10 u flip, 0x20/0x40 decal u/v, 0x80/0x100 mirror
    double gamma = 0;
    double tint[3] = {0, 0, 0};
    std::vector<OdString> lines;
    dgn::MaterialUserDataList userData;
};
typedef OdSmartPtr<OdDgMaterialLayerPattern> OdDgMaterialLayerPatternPtr;

// ---- maps ----

class OdDgMaterialPattern : public OdRxObject {
    ODDG_RX_FAMILY(OdDgMaterialPattern, COUNTED)
public:
    // Another map's values, its layers copied (OdError 63 for an object that is no map).
    void copyFrom(const OdRxObject* source) override;

    int getType() const { return type; }
    void setType(int value) { type = value, changed = true; }
    bool isOn() const { return on; }
    void setOn(bool value) { on = value, changed = true; }
    OdString getFileName() const { return fileName; }
    void setFileName(const OdString& value) { fileName = value, changed = true; }
    bool mapFlag(OdUInt32 bit) const { return (mapFlags & bit) != 0; }
    void setMapFlag(OdUInt32 bit, bool value) { mapFlags = value ? (mapFlags | bit) : (mapFlags & ~bit); }
    bool isBackgroundTransparent() const { return (patternFlags & 0x1) != 0; }
    void setBackgroundTransparent(bool v) { patternFlags = v ? (patternFlags | 0x1) : (patternFlags & ~0x1u); }
    bool isBumpInverted() const { return (bumpFlags & 0x1) != 0; }
    void setBumpInverted(bool v) { bumpFlags = v ? (bumpFlags | 0x1) : (bumpFlags & ~0x1u); }
    // The file name, upper-cased, contains ".PMA".
    bool isLayeredFile() const;
    // A plain file, or a two-layer map whose first layer is an image.
    bool isImageMap() const;
    // Past dgn::kMaxStoredLines: dropped, false.
    bool addLine(const OdString& line);
    void addLayer(const OdDgMaterialLayerPatternPtr& layer) {
        if (layer) layers.push_back(layer), changed = true;
    }
    OdUInt32 getLayerCount() const { return static_cast<OdUInt32>(layers.size()); }
    OdDgMaterialLayerPatternPtr getLayer(OdUInt32 i) const {
        return i < layers.size() ? layers[i] : OdDgMaterialLayerPatternPtr();
    }

    // The "Map" document printed compactly with CR LF; rebuilt only while the map changed.
    OdString getXmlText() const;
    // False for text that does not parse or holds no "Map" element.
    bool fromXmlText(const OdString& text);

    int type = 0;
    OdUInt32 mapFlags = 0;  // 0x1 flip, 0x2 lock size, 0x4 cylindrical cap, 0x10 u flip
    int projection = 0;
    int effectiveProjection = 0;
    int units = 1;
    bool on = false;
    double angle = 0;
    double scale[3] = {1, 1, 1};
    double offset[2] = {0, 0};
    bool mapLink = false;
    OdUInt32 patternFlags = 0;
    OdUInt32 bumpFlags = 0;
    double bumpScale = 1.0;
    double weight = 0;
    double projectionAngles[3] = {0, 0, 0};
    double projectionScale[3] = {1, 1, 1};
    double projectionOffset[3] = {1, 1, 1};
    OdString fileName;
    std::vector<OdString> lines;
    std::vector<OdDgMaterialLayerPatternPtr> layers;
    dgn::MaterialUserDataList userData;
    mutable bool changed = true;

private:
    mutable OdString xmlCache_;
};
typedef OdSmartPtr<OdDgMaterialPattern> OdDgMaterialPatternPtr;

// ---- the map a drawing uses ----

namespace dgn {
// What the drawing of a map needs: its file, blend factor and the placement of the texture.
struct MaterialMapValue {
    int source = 0;  // 1 a file
    OdString fileName;
    double blendFactor = 1.0;
    OdGeMatrix3d transform;
    int uTiling = 1, vTiling = 1;  // 1 tile, 2 decal, 4 mirror
    // The map's XML text, the data of a layered or procedural texture (kept opaque).
    OdString textureXml;
};
struct MaterialMapSettings {
    int projection = 0;
    int units = 0;
    bool backgroundTransparent = false, bumpInverted = false, cylindricalCapped = false;
    double rotation = 0;
    OdGeVector3d axis = OdGeVector3d(0, 0, 1);
    MaterialMapValue map;
};
// The kit's mapper: the projection code, tilings, automatic transform and a 4×4 transform.
using MaterialMapper = OdGiMapper;
// The code of a projection kind (a cylindrical map with its cap gives 53).
int mapperProjectionCode(int projection, bool capped);
}  // namespace dgn

// ---- the record ----

class OdDgMaterialTableRecordImpl : public OdDgTableRecordImpl {
public:
    OdDgMaterialTableRecordImpl();

    // The own block: a new record's 24 zero bytes, or every byte the record holds, kept as read.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // The base's linkages, then the name (string 1) and the second name (string 3).
    OdResult readLinkageData(OdDgFiler* filer) override;
    void writeLinkageData(OdDgFiler* filer) override;
    // The first X-attribute of handler 0x57080000 read as the material's XML (OdError 63 when it
    // is no material X-attribute). Answers 0.
    int afterRead();
    // The X-attribute replaced when the material's XML differs from the text last read; answers
    // whether it was.
    bool beforeWrite();

    OdString getName() const override { return name; }
    void setName(const OdString& value) override { name = value; }
    OdUInt32 getEntryId() const override { return entryId; }
    void setEntryId(OdUInt32 value) override { entryId = value; }

    void getDiffuseColor(dgn::MaterialColor& out) const;
    void setDiffuseColor(const dgn::MaterialColor& value);
    void getAmbientColor(dgn::MaterialColor& out) const;
    void getSpecularColor(dgn::MaterialColor& out) const;
    void setSpecularColor(const dgn::MaterialColor& value);
    double getReflect() const { return (materialFlags & 0x400) ? specular : reflect; }
    void setReflect(double x);
    double getFinish() const;
    void setFinish(double x);
    void setMaterialVersion(OdInt32 v);
    // 0 plastic, 1 metallic, 2 use element, 3 custom.
    int highlightKind() const;

    OdDgMaterialPatternPtr getPatternMap() const;
    OdDgMaterialPatternPtr getBumpMap() const;
    bool hasActiveMap() const;
    OdUInt32 getMapCount() const { return static_cast<OdUInt32>(maps.size()); }
    OdDgMaterialPatternPtr getMap(OdUInt32 i) const { return i < maps.size() ? maps[i] : OdDgMaterialPatternPtr(); }
    OdDgMaterialPatternPtr getMapByType(int type) const;
    void addMap(const OdDgMaterialPatternPtr& map);
    void removeMap(OdUInt32 i);
    void removeMapByType(int type);

    // Map settings of the pattern map (pattern) or the bump map; false (settings untouched) when
    // that map is missing or off. A scale below 1e-10 counts as 1, so the transform stays finite.
    bool getMapSettings(dgn::MaterialMapSettings& out, bool pattern, bool force) const;
    // The mapper of a surface; false (mapper untouched) when no map applies. `unitFactor` is the
    // factor of the map's units in the drawing's (1 without a model).
    bool getMapper(OdGePoint3d origin, OdGePoint3d point, OdGeVector3d xAxis, OdGeVector3d yAxis, OdGeVector3d normal,
                   double masterPerUor, double subPerMaster, dgn::MaterialMapper& out) const;

    // The "Material" document printed compactly with CR LF.
    OdString toXmlText() const;
    // Unparseable text (or text past the cap) changes nothing.
    void fromXmlText(const OdString& text);

    // Palette blocks (MS_PL--1 written; both versions read). The line reader is given.
    class LineSource;
    bool readPaletteText(LineSource& in, bool version1);
    bool readPaletteTextV1(LineSource& in);
    bool readPaletteTextV0(LineSource& in);
    // The block appended to `out`, lines ending in CR LF.
    bool writePaletteText(std::string& out) const;

    OdBinaryData ownData;
    OdString name;
    OdString secondName;
    OdUInt32 materialFlags = 0x110;
    double color[3] = {1, 1, 1};
    double specularColor[3] = {1, 1, 1};
    double ambient = 0, diffuse = 1.0, specular = 0.3, glow = 0.5, reflect = 0, finishExponent = 1.0;
    double transmit = 0, refract = 0, translucency = 0, thickness = 0;
    OdInt32 materialVersion = 1;
    bool versionGiven = false;
    OdUInt32 entryId = 0;
    OdDgMaterialPatternPtr patternMap;
    OdDgMaterialPatternPtr bumpMap;
    dgn::MaterialUserDataList userData;
    std::vector<OdDgMaterialPatternPtr> maps;
    OdString xmlText;
};

// Lines of 8-bit text ending in CR, LF or CR LF; a last line without an end is delivered too.
// Each byte is one character (the texts are written back byte for byte).
class OdDgMaterialTableRecordImpl::LineSource {
public:
    explicit LineSource(std::string_view text) : text_(text) {}
    // False at the end of the text.
    bool next(OdString& line);
    bool atEnd() const { return pos_ >= text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

class OdDgMaterialTableRecord : public OdDgTableRecord {
    ODDG_RX_FAMILY(OdDgMaterialTableRecord, ELEM)
    DGN_ELEMENT_PAIR(95, 18)
public:
    OdDgMaterialTableRecordImpl* material() const;
    double getOpacity() const;
    void setOpacity(double opacity);
    // Gloss := 1 − 0.5 × min(finish, 1).
    void getSpecular(dgn::MaterialColor& color, double& gloss) const;
    // Highlight mode 0–3, gloss, finish mode 0–2 (others change nothing).
    void setSpecular(const dgn::MaterialColor& color, int highlight, double gloss, int finishMode);
    bool getShadows() const;
    void setShadows(bool on);
    // The material handed to the kit's material traits; 0 (nothing) for other traits.
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override;
};
typedef OdSmartPtr<OdDgMaterialTableRecord> OdDgMaterialTableRecordPtr;

// The material a white element is drawn with, so that rendering does not tint it: plain white,
// with nothing of its own to store or draw.
class OdDgWhiteMaterial : public OdDgElement {
    ODDG_RX_FAMILY(OdDgWhiteMaterial, ELEM)
    DGN_ELEMENT_PAIR(2, 8)
public:
    // Diffuse white with an empty file map, ambient white at 0.7, opaque; 0 for other traits.
    OdUInt32 subSetAttributes(OdGiDrawableTraits* traits) const override;
};
typedef OdSmartPtr<OdDgWhiteMaterial> OdDgWhiteMaterialPtr;

namespace dgn {
// Writing the version-1 palette of materials (header, an empty line, each block).
std::string writePalette(const std::vector<const OdDgMaterialTableRecordImpl*>& materials);
// The materials of a palette text: none for an unknown header or a text past the cap; reading
// stops at the first block that does not end with "end" (that block is dropped). A warning
// tells what was left out.
std::vector<OdDgMaterialTableRecordPtr> readPalette(std::string_view text, const OdString& what);
// The names that follow each "material" and one separator up to the next line end.
void listPaletteMaterialNames(std::string_view text, std::vector<OdString>& names);
// The palette text of a map (its section alone), for the inspector.
std::string writeMapSection(const OdDgMaterialPattern& map);
}  // namespace dgn
