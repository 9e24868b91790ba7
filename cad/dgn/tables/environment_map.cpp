/*
 * Turns environment entries into XML and back, and keeps them as X-attributes on a table element,
 * one entry to each. Reading the record only stores its body; the XML is parsed when the entry
 * list is first asked for, and from then on the list in memory is what counts. The public methods
 * edit that list and mark it changed, and the X-attributes are rebuilt from it when the header is
 * prepared for writing. Reader and writer share the attribute names, the cube slot table and the
 * colour rounding, so a change on one side needs its match on the other.
 */
#include "tables/environment_map.h"

#include <tinyxml.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "cadkit/path_policy.h"
#include "elements/complex.h"
#include "linkages/stored_fields.h"
#include "linkages/xml_xattributes.h"
#include "tables/table.h"

namespace {

// XML texts above this size are not parsed: an environment is a few kilobytes.
constexpr std::size_t kMaxEnvironmentXmlBytes = 1u << 20;

std::string utf8(const OdString& s) { return s.toUtf8(); }
// A null pointer gives an empty string.
OdString wide(const char* s) { return s ? OdString::fromUtf8(s) : OdString(); }

void setReal(TiXmlElement* e, const char* name, double v) { e->SetAttribute(name, dgn::formatFixed(v, 6)); }
void setInt(TiXmlElement* e, const char* name, long long v) { e->SetAttribute(name, std::to_string(v)); }
// A false flag leaves no attribute at all. On reading it therefore gets whatever a fresh entry
// holds, since entryFromXml starts from one.
void setFlag(TiXmlElement* e, const char* name, bool on) {
    if (on) e->SetAttribute(name, "true");
}
void setText(TiXmlElement* e, const char* name, const OdString& s) { e->SetAttribute(name, utf8(s)); }
// Red is the low byte, so 0x0700FF gives R from 255, G from 0 and B from 7.
void setColor(TiXmlElement* e, const std::string& stem, OdUInt32 rgb) {
    const char* channel[3] = {".R", ".G", ".B"};
    for (int i = 0; i < 3; ++i)
        e->SetAttribute(stem + channel[i],
                        dgn::environment::formatColorComponent(static_cast<OdUInt8>(rgb >> (8 * i))));
}

// Only the word "true", in upper, lower or mixed case, counts; "1", an empty text and null are
// false. The cast to unsigned char is needed because toupper is undefined for negative values.
bool isTrue(const char* v) {
    if (!v) return false;
    std::string s(v);
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s == "TRUE";
}
double real(const char* v) { return dgn::readNumber(v); }
OdInt32 integer(const char* v) { return dgn::readInteger(v); }
// A channel read as a double times 255, truncated to a byte (clamped, so a hostile value cannot
// overflow the conversion).
OdUInt32 channel(const char* v) {
    // For example 0.5 gives 127.5 and is cut to 127. Because this cuts and does not round,
    // formatColorComponent writes values that lie between two steps.
    const double scaled = std::trunc(real(v) * 255.0);
    // Written as a negated test so that a NaN, for which each comparison is false, also ends as 0.
    if (!(scaled > 0)) return 0;
    return scaled >= 255 ? 255u : static_cast<OdUInt32>(scaled);
}

// The channels of one colour attribute stem ("FogColor"), by the attribute's name.
bool colorChannel(const std::string& name, const char* stem, const char* value, OdUInt32 rgb[3]) {
    // The name must be the stem, a dot and one channel letter, nothing more: "FogColor.G" has the
    // stem's 8 characters plus 2 and sets rgb[1]. The result says whether the attribute was taken,
    // which lets callers try several stems in a row with ||.
    const std::size_t n = std::strlen(stem);
    if (name.size() != n + 2 || name.compare(0, n, stem) != 0 || name[n] != '.') return false;
    const char c = name[n + 1];
    const int i = c == 'R' ? 0 : c == 'G' ? 1 : c == 'B' ? 2 : -1;
    if (i < 0) return false;
    rgb[i] = channel(value);
    return true;
}
// The parts are not masked, so each must be at most 255, as channel guarantees; a larger one would
// spill into its neighbour.
OdUInt32 assemble(const OdUInt32 rgb[3]) { return rgb[0] | rgb[1] << 8 | rgb[2] << 16; }

// ---- layers out ----

void writeImage(TiXmlElement* parent, const char* tag, const OdDgEnvironmentImageLayer& l) {
    // Allocated with new because LinkEndChild hands it to the parent, which deletes it with the
    // rest of the tree.
    auto* e = new TiXmlElement(tag);
    setInt(e, "Projection", l.projection);
    setInt(e, "MirrorImage", l.mirrorImage ? 1 : 0);
    setInt(e, "AutoCorrectGamma", l.autoCorrectGamma ? 1 : 0);
    // Off is written as -1 here, unlike the 0 of the two flags above. The reader compares with 1,
    // so both count as off.
    setInt(e, "UseAntialiasing", l.useAntialiasing ? 1 : -1);
    setInt(e, "TextureFilterType", l.textureFilterType);
    setReal(e, "EnvironmentGamma", l.environmentGamma);
    setReal(e, "AntialiasStrength", l.antialiasStrength);
    setText(e, "File", l.file);
    const char* axes[3] = {".X", ".Y", ".Z"};
    for (int i = 0; i < 3; ++i) setReal(e, (std::string("Origin") + axes[i]).c_str(), l.origin[i]);
    for (int i = 0; i < 3; ++i) setReal(e, (std::string("Rotation") + axes[i]).c_str(), l.rotation[i]);
    for (int i = 0; i < 3; ++i) setReal(e, (std::string("Scale") + axes[i]).c_str(), l.scale[i]);
    parent->LinkEndChild(e);
}

// The attribute FileK is held at slot kCubeSlot[K].
constexpr int kCubeSlot[6] = {0, 1, 4, 5, 2, 3};

// Writes one set of layers below the given element. entryToXml calls it twice, once for the
// environment and once for the indirect set, so both have the same form.
void writeLayers(TiXmlElement* parent, const OdDgEnvironmentLayerSet& set) {
    auto* sky = new TiXmlElement("SkyLight");
    setReal(sky, "SolarSize", set.solarSize);
    parent->LinkEndChild(sky);
    // The probe always goes out with projection 8, whatever the entry holds. The change is made on
    // a copy, so the entry in memory keeps its own value.
    OdDgEnvironmentImageLayer probe = set.lightProbe;
    probe.projection = 8;
    writeImage(parent, "LightProbe", probe);
    OdDgEnvironmentImageLayer image = set.image;
    // The plain image never goes out with 8, the value used for the probe; it becomes 6, again on
    // a copy only.
    if (image.projection == 8) image.projection = 6;
    writeImage(parent, "Image", image);
    auto* cube = new TiXmlElement("ImageCube");
    setReal(cube, "Rotation", set.cube.rotation);
    setReal(cube, "EnvironmentGamma", set.cube.environmentGamma);
    setReal(cube, "AntialiasStrength", set.cube.antialiasStrength);
    setInt(cube, "AutoCorrectGamma", set.cube.autoCorrectGamma ? 1 : 0);
    setInt(cube, "UseAntialiasing", set.cube.useAntialiasing ? 1 : -1);
    setInt(cube, "TextureFilterType", set.cube.textureFilterType);
    // The attribute number and the array index differ: File2 comes from files[4] and File4 from
    // files[2]. readLayers uses the same table, so a round trip puts each name back in its slot.
    for (int k = 0; k < 6; ++k) setText(cube, ("File" + std::to_string(k)).c_str(), set.cube.files[kCubeSlot[k]]);
    parent->LinkEndChild(cube);
    auto* g = new TiXmlElement("Gradient");
    // Any value other than 1 writes no attribute, and the reader then keeps the default of its
    // fresh entry.
    if (set.gradient.twoColors == 1) g->SetAttribute("Grad2", "true");
    setReal(g, "GroundExponent", set.gradient.groundExponent);
    setReal(g, "SkyExponent", set.gradient.skyExponent);
    setColor(g, "ZenithColor", set.gradient.zenithColor);
    setColor(g, "NadirColor", set.gradient.nadirColor);
    setColor(g, "SkyColor", set.gradient.skyColor);
    setColor(g, "GroundColor", set.gradient.groundColor);
    parent->LinkEndChild(g);
}

// ---- layers in ----

void readImage(const TiXmlElement* e, OdDgEnvironmentImageLayer& l) {
    // The three vectors are collected here and copied over the layer at the end, so an axis
    // without an attribute becomes 0 whatever the layer held. The other fields keep their old
    // value when their attribute is missing.
    double origin[3] = {0, 0, 0}, rotation[3] = {0, 0, 0}, scale[3] = {0, 0, 0};
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        // The order of the attributes does not matter, and unknown names are passed over. For the
        // axes the last letter gives the index: "Origin.Y" has 8 characters and 'Y' - 'X' is 1.
        const std::string n = a->Name();
        const char* v = a->Value();
        if (n == "Projection")
            l.projection = integer(v);
        else if (n == "TextureFilterType")
            l.textureFilterType = integer(v);
        else if (n == "MirrorImage")
            l.mirrorImage = integer(v) == 1;
        else if (n == "AutoCorrectGamma")
            l.autoCorrectGamma = integer(v) == 1;
        else if (n == "UseAntialiasing")
            l.useAntialiasing = integer(v) == 1;
        else if (n == "EnvironmentGamma")
            l.environmentGamma = real(v);
        else if (n == "AntialiasStrength")
            l.antialiasStrength = real(v);
        else if (n == "File")
            l.file = wide(v);
        else if (n.size() == 8 && n.compare(0, 6, "Origin") == 0 && n[6] == '.' && n[7] >= 'X' && n[7] <= 'Z')
            origin[n[7] - 'X'] = real(v);
        else if (n.size() == 10 && n.compare(0, 8, "Rotation") == 0 && n[8] == '.' && n[9] >= 'X' && n[9] <= 'Z')
            rotation[n[9] - 'X'] = real(v);
        else if (n.size() == 7 && n.compare(0, 5, "Scale") == 0 && n[5] == '.' && n[6] >= 'X' && n[6] <= 'Z')
            scale[n[6] - 'X'] = real(v);
    }
    std::copy(origin, origin + 3, l.origin);
    std::copy(rotation, rotation + 3, l.rotation);
    std::copy(scale, scale + 3, l.scale);
}

// Fills the set from the direct children of the parent only, so the environment's layers are not
// mixed up with those inside IndirectLayers. A missing element leaves its part of the set as it
// was, and of several with the same tag the first is used.
void readLayers(const TiXmlElement* parent, OdDgEnvironmentLayerSet& set) {
    if (const TiXmlElement* sky = parent->FirstChildElement("SkyLight"))
        if (const char* v = sky->Attribute("SolarSize")) set.solarSize = real(v);
    if (const TiXmlElement* e = parent->FirstChildElement("LightProbe")) readImage(e, set.lightProbe);
    if (const TiXmlElement* e = parent->FirstChildElement("Image")) readImage(e, set.image);
    if (const TiXmlElement* e = parent->FirstChildElement("ImageCube")) {
        for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
            const std::string n = a->Name();
            const char* v = a->Value();
            if (n == "TextureFilterType")
                set.cube.textureFilterType = integer(v);
            else if (n == "AutoCorrectGamma")
                set.cube.autoCorrectGamma = integer(v) == 1;
            else if (n == "UseAntialiasing")
                set.cube.useAntialiasing = integer(v) == 1;
            else if (n == "EnvironmentGamma")
                set.cube.environmentGamma = real(v);
            else if (n == "AntialiasStrength")
                set.cube.antialiasStrength = real(v);
            else if (n == "Rotation")
                set.cube.rotation = real(v);
            else if (n.size() == 5 && n.compare(0, 4, "File") == 0 && n[4] >= '0' && n[4] <= '5')
                set.cube.files[kCubeSlot[n[4] - '0']] = wide(v);
        }
    }
    if (const TiXmlElement* e = parent->FirstChildElement("Gradient")) {
        // Once a Gradient element exists, all four colours are replaced, and channels that are not
        // given count as 0. Without the element the colours stay as they were.
        OdUInt32 zenith[3] = {}, nadir[3] = {}, sky[3] = {}, ground[3] = {};
        for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
            const std::string n = a->Name();
            const char* v = a->Value();
            if (n == "SkyExponent")
                set.gradient.skyExponent = real(v);
            else if (n == "GroundExponent")
                set.gradient.groundExponent = real(v);
            else if (n == "Grad2")
                set.gradient.twoColors = isTrue(v) ? 1 : 0;
            else if (colorChannel(n, "ZenithColor", v, zenith) || colorChannel(n, "NadirColor", v, nadir) ||
                     colorChannel(n, "SkyColor", v, sky) || colorChannel(n, "GroundColor", v, ground)) {
            }
        }
        set.gradient.zenithColor = assemble(zenith);
        set.gradient.nadirColor = assemble(nadir);
        set.gradient.skyColor = assemble(sky);
        set.gradient.groundColor = assemble(ground);
    }
}

}  // namespace

namespace dgn::environment {

// Gives the middle between c/255 and (c+1)/255, at most 1, so that the cut in channel returns the
// same byte. For 20 that is 0.080392, which times 255 is 20.49 and reads as 20; a plain 20/255
// would be written as 0.078431 and read as 19. For 255 the cap gives 1.
std::string formatColorComponent(OdUInt8 c) {
    const double v = std::min(1.0, ((c + 1) / 255.0 + c / 255.0) / 2.0);
    return formatFixed(v, 6);
}

// Builds the whole tree and prints it as one text. The order of the attributes follows the calls
// here, while the reader accepts any order.
OdString entryToXml(const OdDgEnvironmentMapEntry& entry) {
    TiXmlDocument doc;
    auto* e = new TiXmlElement("Environment");
    setFlag(e, "Untitled", entry.untitled);
    setFlag(e, "Enabled", entry.enabled);
    setFlag(e, "VisCamera", entry.getShowCamera());
    setFlag(e, "VisIndirect", entry.showIndirect);
    setFlag(e, "VisReflect", entry.showReflections);
    setFlag(e, "VisRefract", entry.showRefractions);
    setFlag(e, "UseFog", entry.useFog);
    setFlag(e, "UseEnvColorForFog", entry.useEnvColorForFog);
    setFlag(e, "BackgroundEnabled", entry.getBackgroundEnabled());
    setFlag(e, "OverrideLights", entry.overrideLights);
    setFlag(e, "UseIndirectLayer", entry.useIndirectLayer);
    setInt(e, "BackgroundMode", entry.backgroundMode);
    setText(e, "Name", entry.name);
    setInt(e, "Index", entry.environment.index);
    setInt(e, "IndirectLayerIndex", entry.indirect.index);
    setInt(e, "FogType", entry.fogType);
    setReal(e, "IntensityExponent", entry.environment.intensityExponent);
    setReal(e, "IndirectIntensityExponent", entry.indirect.intensityExponent);
    setReal(e, "FogDensity", entry.fogDensity);
    setReal(e, "FogStart", entry.fogStart);
    setReal(e, "FogEnd", entry.fogEnd);
    setReal(e, "FogBrightness", entry.fogBrightness);
    setText(e, "BackgroundImage", entry.backgroundImage);
    setReal(e, "EnvironmentLuxIntensity", entry.environment.luxIntensity);
    setFlag(e, "UseEnvironmentLuxIntensity", entry.environment.useLuxIntensity);
    setReal(e, "IndirectLuxIntensity", entry.indirect.luxIntensity);
    setFlag(e, "UseIndirectLuxIntensity", entry.indirect.useLuxIntensity);
    setColor(e, "FogColor", entry.fogColor);
    setColor(e, "BackgroundColor", entry.backgroundColor);
    // The environment's layers are put straight below the root and the indirect ones below an
    // element of their own. The tags inside are the same, so this extra level is what tells the
    // two sets apart.
    writeLayers(e, entry.environment);
    auto* indirect = new TiXmlElement("IndirectLayers");
    writeLayers(indirect, entry.indirect);
    e->LinkEndChild(indirect);
    // From here the document owns the root and, through it, the layers, and frees them when it
    // goes out of scope.
    doc.LinkEndChild(e);
    TiXmlPrinter printer;
    // Stream printing leaves out indentation and line breaks, so the only line end added by the
    // writer is the one appended below.
    printer.SetStreamPrinting();
    doc.Accept(&printer);
    return OdString::fromUtf8(std::string(printer.CStr()) + "\r\n");
}

// Fills a local entry and copies it to the caller's only at the end, so on false the caller's
// entry is unchanged. It fails for a text that is too long, is not XML or has no Environment root;
// a missing or unknown attribute is no failure.
bool entryFromXml(const OdString& text, OdDgEnvironmentMapEntry& out) {
    const std::string bytes = text.toUtf8();
    // The limit is on the UTF-8 bytes and is checked before parsing, since the parser builds the
    // whole tree in memory.
    if (bytes.size() > kMaxEnvironmentXmlBytes) return false;
    TiXmlDocument doc;
    doc.Parse(bytes.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error()) return false;
    const TiXmlElement* e = doc.FirstChildElement("Environment");
    if (!e) return false;
    // Attributes that are absent leave the defaults of this fresh entry in place.
    OdDgEnvironmentMapEntry entry;
    OdUInt32 fog[3] = {}, background[3] = {};
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        const std::string n = a->Name();
        const char* v = a->Value();
        if (n == "Untitled")
            entry.untitled = isTrue(v);
        else if (n == "Enabled")
            entry.enabled = isTrue(v);
        else if (n == "VisCamera")
            entry.setShowCamera(isTrue(v));
        else if (n == "VisIndirect")
            entry.showIndirect = isTrue(v);
        else if (n == "VisReflect")
            entry.showReflections = isTrue(v);
        else if (n == "VisRefract")
            entry.showRefractions = isTrue(v);
        else if (n == "UseIndirectLayer")
            entry.useIndirectLayer = isTrue(v);
        else if (n == "BackgroundEnabled")
            entry.setBackgroundEnabled(isTrue(v));
        else if (n == "UseFog")
            entry.useFog = isTrue(v);
        else if (n == "OverrideLights")
            entry.overrideLights = isTrue(v);
        else if (n == "Name")
            entry.name = wide(v);
        else if (n == "FogType")
            entry.fogType = integer(v);
        else if (n == "FogBrightness")
            entry.fogBrightness = real(v);
        else if (n == "FogStart")
            entry.fogStart = real(v);
        else if (n == "FogEnd")
            entry.fogEnd = real(v);
        else if (n == "FogDensity")
            entry.fogDensity = real(v);
        else if (n == "UseEnvColorForFog")
            entry.useEnvColorForFog = isTrue(v);
        else if (n == "BackgroundMode")
            entry.backgroundMode = integer(v);
        else if (n == "BackgroundImage")
            entry.backgroundImage = wide(v);
        else if (n == "Index")
            entry.environment.index = integer(v);
        else if (n == "IndirectLayerIndex")
            entry.indirect.index = integer(v);
        else if (n == "IntensityExponent")
            entry.environment.intensityExponent = real(v);
        else if (n == "IndirectIntensityExponent")
            entry.indirect.intensityExponent = real(v);
        else if (n == "EnvironmentLuxIntensity")
            entry.environment.luxIntensity = real(v);
        else if (n == "IndirectLuxIntensity")
            entry.indirect.luxIntensity = real(v);
        else if (n == "UseEnvironmentLuxIntensity")
            entry.environment.useLuxIntensity = isTrue(v);
        else if (n == "UseIndirectLuxIntensity")
            entry.indirect.useLuxIntensity = isTrue(v);
        else if (colorChannel(n, "FogColor", v, fog) || colorChannel(n, "BackgroundColor", v, background)) {
        }
    }
    // These two are set even when the text has no channel for them, so a missing colour reads as 0
    // and not as the entry's default.
    entry.fogColor = assemble(fog);
    entry.backgroundColor = assemble(background);
    readLayers(e, entry.environment);
    if (const TiXmlElement* indirect = e->FirstChildElement("IndirectLayers")) readLayers(indirect, entry.indirect);
    out = entry;
    return true;
}

}  // namespace dgn::environment

// ---- the table element ----

OdDgEnvironmentMapTableImpl::OdDgEnvironmentMapTableImpl() {
    // The type is held in two places, the element and its header, and both are set to the same
    // number.
    recordType = 107;
    header().type = 107;
    header().level = 0;
    // Clears this one flag and leaves the others; the cast brings the inverted mask back to the 16
    // bits of the field.
    header().flags &= static_cast<OdUInt16>(~dgn::headerflags::kFlag4000);
}

// Keeps the rest of the record as raw bytes and parses nothing. Clearing the two marks makes the
// next call of entries() build the list anew, so edits that were not saved before a new read are
// dropped.
OdResult OdDgEnvironmentMapTableImpl::readData(OdDgFiler* filer) {
    body = dgn::readRestOfWindow(filer);
    entriesChanged = false;
    loaded = false;
    return eOk;
}

// While the entries have not been asked for, the body goes out byte for byte as it was read. After
// that, or when there is no body, two 32-bit numbers are written instead: 0 and the length of the
// list. A plain lookup is enough to cause the switch, as it loads the list too.
void OdDgEnvironmentMapTableImpl::writeData(OdDgFiler* filer) const {
    if (!loaded && !body.isEmpty()) {
        filer->writeBytes(body.getPtr(), body.size());
        return;
    }
    filer->writeInt32(0);
    filer->writeInt32(static_cast<OdInt32>(entries_.size()));
}

// Loads the list on the first call and afterwards returns the same one. It is const so that
// lookups can use it, yet it hands out a reference that can be changed; whoever changes the list
// must set entriesChanged, or save is not called on writing.
std::vector<OdDgEnvironmentMapEntry>& OdDgEnvironmentMapTableImpl::entries() const {
    if (!loaded) {
        loaded = true;
        entries_.clear();
        OdDgXAttributePtrArray list;
        getXAttributesByHandler(dgn::environment::kEntryHandler, list);
        for (const OdDgXAttributePtr& x : list) {
            // An X-attribute of another class gives null here and is reported and left out like
            // one whose XML does not read.
            const auto* xml = dynamic_cast<const OdDgXmlXAttribute*>(x.get());
            OdDgEnvironmentMapEntry entry;
            if (xml && dgn::environment::entryFromXml(xml->getXmlString(), entry))
                entries_.push_back(entry);
            else
                cadkit::warning(OdString(u"an environment whose XML does not read is left out"));
        }
    }
    return entries_;
}

void OdDgEnvironmentMapTableImpl::save() {
    // The list must be loaded before the old X-attributes are removed, because it is read from
    // them; the other way round an unloaded table would lose its entries.
    entries();
    // Removes all under this handler, also those that were left out on loading, so only entries in
    // the list are written again.
    removeXAttributes(dgn::environment::kEntryHandler);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        OdDgEnvironmentMapXAttributePtr x = OdDgEnvironmentMapXAttribute::createObject();
        x->setXmlString(dgn::environment::entryToXml(entries_[i]));
        // The id is the position in the list, so ids run from 0 without gaps and change when an
        // earlier entry is removed.
        x->setXAttrId(static_cast<OdUInt32>(i));
        addXAttribute(dgn::environment::kEntryHandler, x.get());
    }
    OdDgXAttributePtrArray marker;
    getXAttributesByHandler(dgn::environment::kMarkerHandler, marker);
    // The marker is added only when there is none; an existing one is kept with the data it has,
    // so repeated saves do not pile them up.
    if (marker.isEmpty()) {
        OdDgProxyXAttributePtr proxy = OdDgProxyXAttribute::createObject();
        proxy->setHandlerId(dgn::environment::kMarkerHandler);
        proxy->setXAttrId(1);
        dgn::StoredWriter w;
        w.u64(dgn::environment::kMarkerValue);
        proxy->setData(w.bytes());
        addXAttribute(dgn::environment::kMarkerHandler, proxy.get());
    }
    entriesChanged = false;
}

// Saves only after an edit, so a table that was merely read keeps its X-attributes as they came,
// including any whose XML does not read.
void OdDgEnvironmentMapTableImpl::prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize) {
    if (entriesChanged) save();
    CDGElementGeneral::prepareHeaderForWrite(linkageOffset, recordSize);
}

// ---- public table ----

namespace {
// Throws for an empty name or one already in use, and callers run it before they touch the list,
// so a refused entry changes nothing. The position in except is skipped, which lets an entry be
// replaced under its own name. Names loaded from XML do not pass through here, so a loaded list
// can hold duplicates.
void checkName(const std::vector<OdDgEnvironmentMapEntry>& list, const OdDgEnvironmentMapEntry& entry,
               std::size_t except) {
    if (entry.name.isEmpty()) throw OdError(eEmptyRecordName);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (i != except && list[i].name == entry.name) throw OdError(eDuplicateRecordName);
}
}  // namespace

OdUInt32 OdDgEnvironmentMapTable::getEntryCount() const { return static_cast<OdUInt32>(table()->entries().size()); }

// Returns a copy of the first entry with this name. A default entry comes back when there is none,
// so use hasEntry to tell whether the name exists.
OdDgEnvironmentMapEntry OdDgEnvironmentMapTable::getEntry(const OdString& name) const {
    for (const auto& e : table()->entries())
        if (e.name == name) return e;
    return OdDgEnvironmentMapEntry();
}

OdDgEnvironmentMapEntry OdDgEnvironmentMapTable::getEntryAt(OdUInt32 index) const {
    const auto& list = table()->entries();
    return index < list.size() ? list[index] : OdDgEnvironmentMapEntry();
}

// An index past the end does nothing and returns before the name is checked, so it does not throw
// for a bad name either.
void OdDgEnvironmentMapTable::setEntryAt(OdUInt32 index, const OdDgEnvironmentMapEntry& entry) {
    assertWriteEnabled();
    auto& list = table()->entries();
    if (index >= list.size()) return;
    checkName(list, entry, index);
    list[index] = entry;
    table()->entriesChanged = true;
}

void OdDgEnvironmentMapTable::addEntry(const OdDgEnvironmentMapEntry& entry) {
    assertWriteEnabled();
    auto& list = table()->entries();
    // The list's size matches no position, so the new name is compared with every entry.
    checkName(list, entry, list.size());
    list.push_back(entry);
    table()->entriesChanged = true;
}

// Removes the first entry with this name only, and does nothing when there is none. The return
// right after the erase matters, since the iterator is no longer valid for the loop.
void OdDgEnvironmentMapTable::removeEntry(const OdString& name) {
    assertWriteEnabled();
    auto& list = table()->entries();
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->name == name) {
            list.erase(it);
            table()->entriesChanged = true;
            return;
        }
}

void OdDgEnvironmentMapTable::removeEntryAt(OdUInt32 index) {
    assertWriteEnabled();
    auto& list = table()->entries();
    if (index >= list.size()) return;
    list.erase(list.begin() + index);
    // Set only after a real removal; a call with an index past the end has already returned and
    // does not cause a save.
    table()->entriesChanged = true;
}

bool OdDgEnvironmentMapTable::hasEntry(const OdString& name) const {
    for (const auto& e : table()->entries())
        if (e.name == name) return true;
    return false;
}
