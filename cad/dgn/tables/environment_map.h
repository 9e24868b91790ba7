#pragma once
// The environment map table (type 107): rendering environments, each kept as one XML text in an
// X-attribute (handler 0x58750001, its id the entry's position) of the table element, beside an
// 8-byte marker X-attribute (0x56EC0000). The element body is two words, 0 and the entry count.
//
// The entries are read from the X-attributes when first asked for; once changed, the X-attributes
// are rebuilt just before the element is written. A table nobody changed keeps its X-attributes
// and body as read. Numbers are written with "%0.6f" and read without the locale.

#include <vector>

#include "../elements/element_general.h"
#include "../elements/proxy.h"

namespace dgn::environment {
constexpr OdUInt32 kEntryHandler = 0x58750001u;
constexpr OdUInt32 kMarkerHandler = 0x56EC0000u;
constexpr OdUInt64 kMarkerValue = 0x58740001u;
}  // namespace dgn::environment

struct OdDgEnvironmentImageLayer {
    OdInt32 projection = 2;
    OdInt32 textureFilterType = 0;
    bool mirrorImage = false;
    bool autoCorrectGamma = false;
    bool useAntialiasing = false;
    double environmentGamma = 1.0;
    double antialiasStrength = 1.0;
    OdString file;
    double origin[3] = {0, 0, 0};
    double rotation[3] = {0, 0, 0};
    double scale[3] = {0, 0, 0};
};

struct OdDgEnvironmentCubeLayer {
    OdInt32 textureFilterType = 0;
    bool autoCorrectGamma = false;
    bool useAntialiasing = false;
    double environmentGamma = 1.0;
    double antialiasStrength = 1.0;
    // Held in the order File0, File1, File4, File5, File2, File3.
    OdString files[6];
    double rotation = 0.0;
};

struct OdDgEnvironmentGradientLayer {
    double skyExponent = 0.0;
    double groundExponent = 0.0;
    OdInt32 twoColors = 0;
    // Red in the low byte, then green, then blue.
    OdUInt32 zenithColor = 0x99471Fu;
    OdUInt32 nadirColor = 0x333329u;
    OdUInt32 skyColor = 0xFFAD85u;
    OdUInt32 groundColor = 0x8F7057u;
};

struct OdDgEnvironmentLayerSet {
    OdInt32 index = 0;
    double intensityExponent = 1.0;
    double luxIntensity = 10.0;
    bool useLuxIntensity = false;
    double solarSize = 1.0;
    OdDgEnvironmentImageLayer lightProbe;
    OdDgEnvironmentImageLayer image;
    OdDgEnvironmentCubeLayer cube;
    OdDgEnvironmentGradientLayer gradient;
};

struct OdDgEnvironmentMapEntry {
    bool untitled = false;
    bool enabled = false;
    bool showIndirect = false;
    bool showReflections = false;
    bool showRefractions = false;
    bool useIndirectLayer = false;
    bool useFog = false;
    bool overrideLights = false;
    OdString name;
    OdInt32 fogType = 0;
    OdUInt32 fogColor = 0;
    double fogBrightness = 1.0;
    double fogStart = 0.0;
    double fogEnd = 1.0;
    double fogDensity = 1.0;
    bool useEnvColorForFog = false;
    OdInt32 backgroundMode = 0;
    OdUInt32 backgroundColor = 0;
    OdString backgroundImage;
    OdDgEnvironmentLayerSet environment;
    OdDgEnvironmentLayerSet indirect;

    // Showing the camera and the background exclude each other: setting one clears the other.
    bool getShowCamera() const { return showCamera_; }
    void setShowCamera(bool on) {
        showCamera_ = on;
        if (on) backgroundEnabled_ = false;
    }
    bool getBackgroundEnabled() const { return backgroundEnabled_; }
    void setBackgroundEnabled(bool on) {
        backgroundEnabled_ = on;
        if (on) showCamera_ = false;
    }

private:
    bool showCamera_ = false;
    bool backgroundEnabled_ = false;
};

namespace dgn::environment {
// The entry's XML: "Environment" with its attributes, its five layer elements and an
// "IndirectLayers" element with the indirect ones, printed compactly with "\r\n" after it.
OdString entryToXml(const OdDgEnvironmentMapEntry& entry);
// False for a text that does not parse or has no "Environment" element.
bool entryFromXml(const OdString& text, OdDgEnvironmentMapEntry& entry);
// A channel c as "%0.6f" of ((c + 1) / 255 + c / 255) / 2, at most 1.
std::string formatColorComponent(OdUInt8 c);
}  // namespace dgn::environment

class OdDgEnvironmentMapTableImpl : public CDGElementGeneral {
public:
    OdDgEnvironmentMapTableImpl();
    // The two words as read; written as 0 and the count once the entries changed.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // The X-attributes rebuilt from the entries when they changed.
    void prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize) override;

    // Reads the entries from the X-attributes once (texts that do not read are skipped).
    std::vector<OdDgEnvironmentMapEntry>& entries() const;
    // The X-attributes of the entries, and the marker when it is missing.
    void save();

    mutable std::vector<OdDgEnvironmentMapEntry> entries_;
    mutable bool loaded = false;
    // A new table is changed, so that its first write stores its (empty) list.
    bool entriesChanged = true;
    OdBinaryData body;
};

class OdDgEnvironmentMapTable : public OdDgElement {
    ODDG_RX_FAMILY(OdDgEnvironmentMapTable, ELEM)
    DGN_ELEMENT_PAIR(107, 1)
    OdUInt32 getEntryCount() const;
    // The first entry of that exact name; the default entry when none.
    OdDgEnvironmentMapEntry getEntry(const OdString& name) const;
    // The default entry past the end.
    OdDgEnvironmentMapEntry getEntryAt(OdUInt32 index) const;
    // 106 for an empty name, 104 for a name another entry has; nothing past the end.
    void setEntryAt(OdUInt32 index, const OdDgEnvironmentMapEntry& entry);
    void addEntry(const OdDgEnvironmentMapEntry& entry);
    void removeEntry(const OdString& name);
    void removeEntryAt(OdUInt32 index);
    bool hasEntry(const OdString& name) const;

private:
    OdDgEnvironmentMapTableImpl* table() const { return static_cast<OdDgEnvironmentMapTableImpl*>(impl()); }
};
typedef OdSmartPtr<OdDgEnvironmentMapTable> OdDgEnvironmentMapTablePtr;
