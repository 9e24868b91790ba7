// The XML form of materials, maps and layers ("Material", "Map", "Layer" documents), through
// TinyXML. Attribute order is the writers' order; reals are "%0.6f" without the locale. The
// projection attributes keep their historical names: "pattern_proj_angles" carries the projection
// offset, "pattern_proj_scale" the angles and "pattern_u_flip" the scale, both ways.
#include <cctype>
#include <memory>
#include <string>

#include <tinyxml.h>

#include "cadkit/path_policy.h"
#include "tables/table.h"

namespace dgn {
namespace {

// Stored lines travel as text nodes and must come back as they went, blanks included; TinyXML
// trims and collapses them unless told once, before any thread parses, to keep them. Only the
// tables area parses XML, and its other documents carry no text nodes.
[[maybe_unused]] const bool kWhiteSpaceKept = (TiXmlBase::SetCondenseWhiteSpace(false), true);

// Six decimals bound what survives a round trip: 1/3 goes out as 0.333333 and comes back as
// exactly that, so later trips no longer change it.
void setReal(TiXmlElement* e, const char* name, double value) { e->SetAttribute(name, formatFixed(value, 6)); }
// The wide parameter lets unsigned 32-bit flags through without a sign change: 0x80000000 is
// written as 2147483648, not as a negative number.
void setInt(TiXmlElement* e, const char* name, long long value) { e->SetAttribute(name, std::to_string(value)); }

// A text as XML may carry it: control characters XML 1.0 has no place for become U+FFFD, so the
// document stays well-formed for any reader and reads back to the same text.
std::string utf8(const OdString& text) {
    std::u16string t(text.c_str());
    // The swap is made one code unit for one, so the length stays the same, and surrogate pairs
    // pass untouched because neither half falls in the tested values.
    for (char16_t& c : t)
        if ((c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') || c == 0xFFFE || c == 0xFFFF) c = 0xFFFD;
    return OdString(t.c_str()).toUtf8();
}

// User data names become element and attribute names; one that is no XML name is left out, so the
// document stays well-formed whatever a file or a caller put there.
bool isXmlName(const std::string& n) {
    if (n.empty()) return false;
    // Bytes from 0x80 up are the parts of multi-byte UTF-8 characters and are accepted without
    // decoding. The unsigned char matters: std::isalpha and std::isdigit have no defined result
    // for a negative value. So "a2" and "_x" pass, while "2a" and "my key" are refused.
    auto first = [](unsigned char c) { return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80; };
    if (!first(static_cast<unsigned char>(n[0]))) return false;
    for (const char ch : n) {
        const auto c = static_cast<unsigned char>(ch);
        if (!first(c) && !std::isdigit(c) && c != '-' && c != '.') return false;
    }
    return true;
}

// Writes plain children as attributes and child groups as nested elements, so a mix of the two
// reads back with the plain values first. A refused or empty group takes its whole subtree with
// it. Names that repeat within a group share one attribute, and the last value stands.
void writeUserDataGroup(TiXmlElement* parent, const MaterialUserData& group, int depth) {
    if (!isXmlName(utf8(group.name)) || group.children.empty() || depth > kMaxUserDataDepth) return;
    auto* e = new TiXmlElement(utf8(group.name));
    // The parent owns the element from here on and deletes it with the tree, which is why no new
    // in these writers has a matching delete.
    parent->LinkEndChild(e);
    for (const MaterialUserData& child : group.children) {
        if (child.isGroup)
            writeUserDataGroup(e, child, depth + 1);
        else if (isXmlName(utf8(child.name)))
            e->SetAttribute(utf8(child.name), utf8(child.value));
    }
}

void writeUserAttributes(TiXmlElement* e, const MaterialUserDataList& list) {
    for (const MaterialUserData& item : list.items)
        if (!item.isGroup && isXmlName(utf8(item.name))) e->SetAttribute(utf8(item.name), utf8(item.value));
}
// Kept apart from writeUserAttributes so that callers can place the groups among their other child
// elements. Depth counts from 0 at this level, as it does in the readers.
void writeUserGroups(TiXmlElement* e, const MaterialUserDataList& list) {
    for (const MaterialUserData& item : list.items)
        if (item.isGroup) writeUserDataGroup(e, item, 0);
}

// Returns whether the element held anything worth keeping, and callers drop it on false. An
// element A whose only content is an empty B gives false for B, so B is not added, and then false
// for A as well.
bool readUserDataGroup(const TiXmlElement* e, MaterialUserData& group, int depth) {
    group.name = OdString::fromUtf8(e->Value());
    group.isGroup = true;
    bool any = false;
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        MaterialUserData child;
        child.name = OdString::fromUtf8(a->Name());
        child.value = OdString::fromUtf8(a->Value());
        group.children.push_back(child);
        any = true;
    }
    // Attributes at the deepest level are still read; only the descent stops. The writer refuses
    // depths above the same limit, so both sides handle levels 0 to kMaxUserDataDepth, and hostile
    // nesting cannot make this recursion deeper.
    if (depth >= kMaxUserDataDepth) return any;
    for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        MaterialUserData child;
        if (readUserDataGroup(c, child, depth + 1)) {
            group.children.push_back(child);
            any = true;
        }
    }
    return any;
}

// Takes in an attribute that the fixed names do not claim, so that writeUserAttributes can put it
// out again. The item is appended as it comes, with no look at names already in the list.
void addUserAttribute(MaterialUserDataList& list, const TiXmlAttribute* a) {
    MaterialUserData item;
    item.name = OdString::fromUtf8(a->Name());
    item.value = OdString::fromUtf8(a->Value());
    list.items.push_back(item);
}

// A stored line as a "UserData" element. A line of blanks alone is left out: XML readers drop a
// text node that holds nothing else, so it could not come back.
void writeStoredLine(TiXmlElement* e, const OdString& line) {
    // The test runs on the converted text, so a line holding only a control character counts as
    // content: it has already become U+FFFD and is written.
    const std::string text = utf8(line);
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return;
    auto* u = new TiXmlElement("UserData");
    u->LinkEndChild(new TiXmlText(text));
    e->LinkEndChild(u);
}

void writeLayerElement(TiXmlElement* parent, const OdDgMaterialLayerPattern& l) {
    auto* e = new TiXmlElement("Layer");
    parent->LinkEndChild(e);
    e->SetAttribute("LayerType", utf8(l.name));
    setInt(e, "LayerFlags", l.layerFlags);
    // The type decides which fields go out. Types 5 to 7 carry the full mapping set, 8 only gamma
    // and 9 only the tint; any other type gets just its name, flags and user data. Values held in
    // fields outside the type's set are not written.
    const int t = l.getType();
    if (t >= 5 && t <= 7) {
        setInt(e, "pattern_mapping", l.projection);
        setInt(e, "pattern_scalemode", l.units);
        setReal(e, "pattern_angle", l.angle);
        setReal(e, "pattern_scale.x", l.scale[0]);
        setReal(e, "pattern_scale.y", l.scale[1]);
        setReal(e, "pattern_offset.x", l.offset[0]);
        setReal(e, "pattern_offset.y", l.offset[1]);
        setReal(e, "layer_blend", l.opacity);
        setInt(e, "LayerDataFlags", l.layerDataFlags);
    } else if (t == 8) {
        setReal(e, "layer_color", l.gamma);
    } else if (t == 9) {
        setReal(e, "layer_brightness.r", l.tint[0]);
        setReal(e, "layer_brightness.g", l.tint[1]);
        setReal(e, "layer_brightness.b", l.tint[2]);
    }
    writeUserAttributes(e, l.userData);
    // Stored lines belong to types 5 to 7 alone, the same range as the mapping attributes above;
    // the two conditions have to change together.
    if (t >= 5 && t <= 7)
        for (const OdString& line : l.lines) writeStoredLine(e, line);
    writeUserGroups(e, l.userData);
}

// Unlike the writer, this takes each known attribute whatever the layer's type, so attribute order
// does not matter. Fields without an attribute keep the value they had. The result tells whether a
// LayerType was present; readMapElement drops the layer when it was not.
bool readLayerElement(const TiXmlElement* e, OdDgMaterialLayerPattern& l) {
    bool typed = false;
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        const std::string n = a->Name();
        const char* v = a->Value();
        if (n == "LayerType") {
            l.setName(OdString::fromUtf8(v));
            typed = true;
        } else if (n == "LayerFlags") {
            l.layerFlags = static_cast<OdUInt32>(readInteger(v));
        } else if (n == "pattern_mapping") {
            l.projection = readInteger(v);
        } else if (n == "pattern_scalemode") {
            l.units = readInteger(v);
        } else if (n == "pattern_angle") {
            l.angle = readNumber(v);
        } else if (n == "pattern_scale.x") {
            l.scale[0] = readNumber(v);
        } else if (n == "pattern_scale.y") {
            l.scale[1] = readNumber(v);
        } else if (n == "pattern_offset.x") {
            l.offset[0] = readNumber(v);
        } else if (n == "pattern_offset.y") {
            l.offset[1] = readNumber(v);
        } else if (n == "layer_blend") {
            l.opacity = readNumber(v);
        } else if (n == "LayerDataFlags") {
            l.layerDataFlags = static_cast<OdUInt32>(readInteger(v));
        } else if (n == "layer_color") {
            l.gamma = readNumber(v);
        } else if (n == "layer_brightness.r") {
            l.tint[0] = readNumber(v);
        } else if (n == "layer_brightness.g") {
            l.tint[1] = readNumber(v);
        } else if (n == "layer_brightness.b") {
            l.tint[2] = readNumber(v);
        } else {
            addUserAttribute(l.userData, a);
        }
    }
    for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        if (std::string(c->Value()) == "UserData") {
            // GetText gives null when the element is empty or does not begin with text; such an
            // element adds no line.
            const char* text = c->GetText();
            if (text && *text) l.addLine(OdString::fromUtf8(text));
        } else {
            MaterialUserData group;
            if (readUserDataGroup(c, group, 0)) l.userData.addUserData(group);
        }
    }
    return typed;
}

// The parent is a TiXmlNode rather than an element because a map is written both as the root of
// its own document, from getXmlText, and as a child of "Material", from toXmlText.
void writeMapElement(TiXmlNode* parent, const OdDgMaterialPattern& m) {
    auto* e = new TiXmlElement("Map");
    parent->LinkEndChild(e);
    setInt(e, "Type", m.type);
    setInt(e, "Flags", m.mapFlags);
    e->SetAttribute("Filename", utf8(m.fileName));
    setInt(e, "pattern_mapping", m.projection);
    setInt(e, "pattern_scalemode", m.units);
    // The sense is inverted in the file: a map that is on is written as 0. readMapElement turns it
    // back by testing for 0.
    setInt(e, "pattern_off", m.on ? 0 : 1);
    setReal(e, "pattern_angle", m.angle);
    setReal(e, "pattern_scale.x", m.scale[0]);
    setReal(e, "pattern_scale.y", m.scale[1]);
    setReal(e, "pattern_offset.x", m.offset[0]);
    setReal(e, "pattern_offset.y", m.offset[1]);
    setInt(e, "map_link", m.mapLink ? 1 : 0);
    // Type 2 writes the bump pair and the others the pattern pair, so the pair that does not fit
    // the type is not carried over.
    if (m.type == 2) {
        setInt(e, "BumpFlags", m.bumpFlags);
        setReal(e, "bump_map_scale", m.bumpScale);
    } else {
        setInt(e, "PatternFlags", m.patternFlags);
        setReal(e, "pattern_weight", m.weight);
    }
    static const char* const kAxis[] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i)
        setReal(e, (std::string("pattern_proj_angles.") + kAxis[i]).c_str(), m.projectionOffset[i]);
    for (int i = 0; i < 3; ++i)
        setReal(e, (std::string("pattern_proj_scale.") + kAxis[i]).c_str(), m.projectionAngles[i]);
    for (int i = 0; i < 3; ++i) setReal(e, (std::string("pattern_u_flip.") + kAxis[i]).c_str(), m.projectionScale[i]);
    writeUserAttributes(e, m.userData);
    for (const OdDgMaterialLayerPatternPtr& layer : m.layers)
        if (layer) writeLayerElement(e, *layer);
    writeUserGroups(e, m.userData);
    for (const OdString& line : m.lines) writeStoredLine(e, line);
}

// Applies the element on top of what the map already holds: a missing attribute leaves its field
// alone, and user attributes are appended to those present.
void readMapElement(const TiXmlElement* e, OdDgMaterialPattern& m) {
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        const std::string n = a->Name();
        const char* v = a->Value();
        bool known = true;
        // The three axis names near the end of this chain are matched by length, prefix and last
        // letter. "pattern_proj_angles." has 20 characters, so "pattern_proj_angles.y" has 21, and
        // 'y' - 'x' gives index 1 of projectionOffset. Changing a prefix means changing both
        // numbers here and the matching loop in writeMapElement.
        if (n == "Type")
            m.type = readInteger(v);
        else if (n == "Flags")
            m.mapFlags = static_cast<OdUInt32>(readInteger(v));
        else if (n == "Filename")
            m.fileName = OdString::fromUtf8(v);
        else if (n == "pattern_mapping")
            m.projection = readInteger(v);
        else if (n == "pattern_scalemode")
            m.units = readInteger(v);
        else if (n == "pattern_off")
            m.on = readInteger(v) == 0;
        else if (n == "pattern_angle")
            m.angle = readNumber(v);
        else if (n == "pattern_scale.x")
            m.scale[0] = readNumber(v);
        else if (n == "pattern_scale.y")
            m.scale[1] = readNumber(v);
        else if (n == "pattern_offset.x")
            m.offset[0] = readNumber(v);
        else if (n == "pattern_offset.y")
            m.offset[1] = readNumber(v);
        else if (n == "map_link")
            m.mapLink = readInteger(v) != 0;
        else if (n == "BumpFlags")
            m.bumpFlags = static_cast<OdUInt32>(readInteger(v));
        else if (n == "bump_map_scale")
            m.bumpScale = readNumber(v);
        else if (n == "PatternFlags")
            m.patternFlags = static_cast<OdUInt32>(readInteger(v));
        else if (n == "pattern_weight")
            m.weight = readNumber(v);
        else if (n.size() == 21 && n.compare(0, 20, "pattern_proj_angles.") == 0 && n[20] >= 'x' && n[20] <= 'z')
            m.projectionOffset[n[20] - 'x'] = readNumber(v);
        else if (n.size() == 20 && n.compare(0, 19, "pattern_proj_scale.") == 0 && n[19] >= 'x' && n[19] <= 'z')
            m.projectionAngles[n[19] - 'x'] = readNumber(v);
        else if (n.size() == 16 && n.compare(0, 15, "pattern_u_flip.") == 0 && n[15] >= 'x' && n[15] <= 'z')
            m.projectionScale[n[15] - 'x'] = readNumber(v);
        else
            known = false;
        if (!known) addUserAttribute(m.userData, a);
        m.changed = true;
    }
    for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        const std::string n = c->Value();
        if (n == "Layer") {
            OdDgMaterialLayerPatternPtr layer = OdDgMaterialLayerPattern::createObject();
            // The layer is filled before it is added, and one without a LayerType is released here
            // with all it had read.
            if (readLayerElement(c, *layer)) m.addLayer(layer);
        } else if (n == "UserData") {
            const char* text = c->GetText();
            if (text && *text) m.addLine(OdString::fromUtf8(text));
        } else {
            MaterialUserData group;
            if (readUserDataGroup(c, group, 0)) m.userData.addUserData(group);
        }
    }
}

OdString printCompact(const TiXmlDocument& doc) {
    TiXmlPrinter printer;
    // Stream printing leaves out indentation and line breaks and has to be set before the document
    // is visited. The only line end added is the one appended below.
    printer.SetStreamPrinting();
    doc.Accept(&printer);
    // CStr points into the printer's own buffer, so the text is copied before the printer goes out
    // of scope.
    return OdString::fromUtf8(std::string(printer.CStr()) + "\r\n");
}

// The document of a text, or null (with a warning) for one past the cap or no XML.
std::unique_ptr<TiXmlDocument> parse(const OdString& text, const char* what) {
    const std::string bytes = text.toUtf8();
    // The cap counts UTF-8 bytes, not characters, and is tested before parsing, so no tree is
    // built for an oversized text.
    if (bytes.size() > kMaxMaterialXmlBytes) {
        cadkit::warning(OdString::fromUtf8(std::string(what) + ": an XML text of " + std::to_string(bytes.size()) +
                                           " bytes is past the 4 MiB a material may take; it is left out"));
        return nullptr;
    }
    auto doc = std::make_unique<TiXmlDocument>();
    // Naming the encoding keeps TinyXML from following one declared in the text itself, since
    // these bytes are UTF-8 whatever the declaration says. An empty text is an error to TinyXML
    // and so ends in the warning below.
    doc->Parse(bytes.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc->Error()) {
        cadkit::warning(OdString::fromUtf8(std::string(what) + ": its XML text does not read (" + doc->ErrorDesc() +
                                           "); it is left out"));
        return nullptr;
    }
    return doc;
}

}  // namespace
}  // namespace dgn

// Rebuilds the text only when changed is set and otherwise returns the cached one. Code that sets
// a field directly must therefore set changed too, or the old text comes back. Although const, the
// call writes both the cache and the flag.
OdString OdDgMaterialPattern::getXmlText() const {
    if (changed) {
        TiXmlDocument doc;
        dgn::writeMapElement(&doc, *this);
        xmlCache_ = dgn::printCompact(doc);
        changed = false;
    }
    return xmlCache_;
}

bool OdDgMaterialPattern::fromXmlText(const OdString& text) {
    const auto doc = dgn::parse(text, "material map");
    // The element belongs to doc, which has to stay alive until the reading is done. Without a
    // "Map" root the map is left untouched.
    const TiXmlElement* e = doc ? doc->FirstChildElement("Map") : nullptr;
    if (!e) return false;
    dgn::readMapElement(e, *this);
    // Set here as well because readMapElement itself sets the flag only while walking attributes,
    // and an element may have children but no attributes.
    changed = true;
    return true;
}

// Built afresh from the fields on each call; the maps are written from their own fields too, not
// from their cached texts.
OdString OdDgMaterialTableRecordImpl::toXmlText() const {
    TiXmlDocument doc;
    auto* e = new TiXmlElement("Material");
    doc.LinkEndChild(e);
    dgn::setInt(e, "Flags", materialFlags);
    dgn::setReal(e, "color.r", color[0]);
    dgn::setReal(e, "color.g", color[1]);
    dgn::setReal(e, "color.b", color[2]);
    dgn::setReal(e, "specular_color.r", specularColor[0]);
    dgn::setReal(e, "specular_color.g", specularColor[1]);
    dgn::setReal(e, "specular_color.b", specularColor[2]);
    dgn::setReal(e, "ambient", ambient);
    dgn::setReal(e, "finish", finishExponent);
    dgn::setReal(e, "reflect", reflect);
    dgn::setReal(e, "transmit", transmit);
    dgn::setReal(e, "diffuse", diffuse);
    dgn::setReal(e, "specular", specular);
    dgn::setReal(e, "refract", refract);
    dgn::setReal(e, "thickness", thickness);
    dgn::setReal(e, "glow", glow);
    dgn::setReal(e, "translucency", translucency);
    // Written only when a version was given, so its absence survives a round trip and a given 0
    // stays distinct from none.
    if (versionGiven) dgn::setInt(e, "material_version", materialVersion);
    dgn::writeUserAttributes(e, userData);
    dgn::writeUserGroups(e, userData);
    for (const OdDgMaterialPatternPtr& map : maps)
        if (map) dgn::writeMapElement(e, *map);
    return dgn::printCompact(doc);
}

void OdDgMaterialTableRecordImpl::fromXmlText(const OdString& text) {
    const auto doc = dgn::parse(text, "material");
    if (!doc) return;
    // Keeps the document as reprinted, not the text as it came in. This happens before the root is
    // checked, so well-formed XML without a "Material" root replaces xmlText but leaves the other
    // fields alone.
    xmlText = dgn::printCompact(*doc);
    const TiXmlElement* e = doc->FirstChildElement("Material");
    if (!e) return;
    for (const TiXmlAttribute* a = e->FirstAttribute(); a; a = a->Next()) {
        const std::string n = a->Name();
        const char* v = a->Value();
        double* real = nullptr;
        if (n == "Flags") {
            materialFlags = static_cast<OdUInt32>(dgn::readInteger(v));
            continue;
        }
        if (n == "material_version") {
            materialVersion = dgn::readInteger(v);
            versionGiven = true;
            continue;
        }
        static const char* const kRgb[] = {"r", "g", "b"};
        // Whole names are compared, so "specular_color.g" cannot be taken for "color.g"; it
        // selects specularColor[1].
        for (int i = 0; i < 3 && !real; ++i) {
            if (n == std::string("color.") + kRgb[i]) real = &color[i];
            if (n == std::string("specular_color.") + kRgb[i]) real = &specularColor[i];
        }
        // Not static, unlike kRgb: the table holds addresses of this record's members, and a
        // static one would keep pointing into the first record read.
        const struct {
            const char* name;
            double* field;
        } kReals[] = {{"ambient", &ambient},          {"finish", &finishExponent}, {"reflect", &reflect},
                      {"transmit", &transmit},        {"diffuse", &diffuse},       {"specular", &specular},
                      {"refract", &refract},          {"thickness", &thickness},   {"glow", &glow},
                      {"translucency", &translucency}};
        for (const auto& r : kReals)
            if (!real && n == r.name) real = r.field;
        if (real)
            *real = dgn::readNumber(v);
        else
            dgn::addUserAttribute(userData, a);
    }
    for (const TiXmlElement* c = e->FirstChildElement(); c; c = c->NextSiblingElement()) {
        if (std::string(c->Value()) == "Map") {
            OdDgMaterialPatternPtr map = OdDgMaterialPattern::createObject();
            dgn::readMapElement(c, *map);
            // The type is known only after readMapElement has run. patternMap and bumpMap refer to
            // the same objects that go to addMap, not to copies, and when several maps share a
            // type the assignment here leaves the last one.
            if (map->getType() == 1) patternMap = map;
            if (map->getType() == 2) bumpMap = map;
            addMap(map);
        } else {
            MaterialUserData group;
            if (dgn::readUserDataGroup(c, group, 0)) userData.addUserData(group);
        }
    }
}
