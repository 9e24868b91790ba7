// The palette text of materials: "MS_PL--1" blocks written and read, "MS_PL--0" blocks read.
// Keys, switches and the names of projections, units and highlights are compared lower-cased.
// Each byte of a line is one character, so a palette reads back and writes again byte for byte.
#include <algorithm>
#include <cstring>

#include "cadkit/path_policy.h"
#include "tables/table.h"

namespace dgn {
namespace {

// Turns materials into palette text and palette text into materials, one keyword line at a time.
// Reading starts at readPalette, which picks the version from the first line and lets each new
// record read one block from a shared LineSource. Version 1 passes nested map and layer sections
// down through the section readers; these share one current line, so the line that ends a section
// is handled by the caller and not lost. Version 0 gathers the map settings and applies them at
// "end". Writing goes through Writer in a fixed order, with the material's own values before its
// maps. The word tables tie keywords to the case numbers of the switches.
std::string bytesOf(const OdString& text) {
    std::string out;
    out.reserve(static_cast<std::size_t>(text.getLength()));
    // Characters from 0x100 up do not fit one byte and become '?'. The loop stops at the first
    // zero character, whatever getLength() says.
    for (const OdChar* p = text.c_str(); *p; ++p) out += static_cast<char>(*p < 0x100 ? *p : '?');
    return out;
}
OdString textOf(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    // Going through unsigned char keeps bytes from 0x80 up positive: 0xE9 becomes U+00E9, where a
    // signed char would be extended to 0xFFE9. This makes it the inverse of bytesOf.
    for (const char c : bytes) out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return OdString(out.c_str());
}
// Only A to Z change, whatever the locale, so bytes above 0x7F in names stay as they are.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return s;
}

// A line without its leading blanks, split at its first blank.
struct Split {
    std::string whole;  // leading blanks removed
    std::string key;    // lower-cased
    std::string value;
    bool hasValue = false;
};
// "  pattern_scale 1 2" gives the whole "pattern_scale 1 2", the key "pattern_scale" and the value
// "1 2". Only the space character separates, and only the first one is removed, so further blanks
// stay in the value. A key followed by a single blank has a value, though an empty one. The result
// owns its strings and stays valid when the caller's line is overwritten.
Split split(const OdString& line) {
    Split s;
    std::string b = bytesOf(line);
    std::size_t i = 0;
    while (i < b.size() && b[i] == ' ') ++i;
    s.whole = b.substr(i);
    const std::size_t sp = s.whole.find(' ');
    if (sp == std::string::npos) {
        s.key = lower(s.whole);
    } else {
        s.key = lower(s.whole.substr(0, sp));
        s.value = s.whole.substr(sp + 1);
        s.hasValue = true;
    }
    return s;
}

// Any text other than "on" in some letter case counts as off, "on" with a trailing blank included.
bool isOn(const std::string& value) { return lower(value) == "on"; }
const char* onOff(bool on) { return on ? "on" : "off"; }
// Each number starts where the previous one ended. All n entries are written even when the text
// runs out, so the caller's earlier values do not survive a short line.
void numbers(const std::string& value, double* out, int n) {
    const char* p = value.c_str();
    for (int i = 0; i < n; ++i) {
        // Starting from p keeps the position defined if readNumber leaves end alone.
        const char* end = p;
        out[i] = readNumber(p, &end);
        p = end;
    }
}
double number(const std::string& value) { return readNumber(value.c_str()); }

// Gives the position of the first equal word plus base. Not found is 0, which is distinct from a
// hit only when base is 1; with base 0 an unknown word looks like the first entry, and the caller
// must accept that or check for it. The count is passed by hand and must follow the length of the
// table.
int lookUp(const std::string& key, const char* const* words, int count, int base = 1) {
    for (int i = 0; i < count; ++i)
        if (key == words[i]) return i + base;
    return 0;
}

// Material keywords: codes 1 to 21 and 36 ("end"); 22 to 35 only for version 0.
const char* const kMaterialWords[] = {"material",
                                      "color",
                                      "specular_color",
                                      "lock_efficiency",
                                      "lock_specular_and_reflect",
                                      "lock_finish_to_specular",
                                      "ambient",
                                      "diffuse",
                                      "specular",
                                      "reflect",
                                      "actual_reflect",
                                      "highlight",
                                      "finish",
                                      "transmit",
                                      "refract",
                                      "translucency",
                                      "thickness",
                                      "shadows",
                                      "radiosity",
                                      "pattern",
                                      "bump_map",
                                      "pattern_size",
                                      "pattern_angle",
                                      "pattern_offset",
                                      "pattern_scale",
                                      "pattern_flip",
                                      "pattern_weight",
                                      "pattern_scalemode",
                                      "bump_map_scale",
                                      "bump_map_invert",
                                      "bgtrans",
                                      "fresnel",
                                      "pixie_pattern",
                                      "pixie_color",
                                      "pattern_mapping",
                                      "end"};
// With extended false, codes 22 to 35 turn into 0, because version 1 has those keywords inside map
// sections and not on the material itself. "pattern_angle" is thus 23 for version 0 and unknown
// for version 1.
int materialCode(const std::string& key, bool extended) {
    const int code = lookUp(key, kMaterialWords, 36);
    if (code >= 22 && code <= 35 && !extended) return 0;
    return code;
}

// The position, counted from 1, is the case number in readMapSection, so inserting a word shifts
// all the cases after it. The four tile words must stay together at 14 to 17, as the code minus 14
// is used as an index.
const char* const kMapWords[] = {"bgtrans",
                                 "pattern_weight",
                                 "map_state",
                                 "pattern_angle",
                                 "pattern_offset",
                                 "pattern_scale",
                                 "pattern_proj_offset",
                                 "pattern_proj_angles",
                                 "pattern_proj_scale",
                                 "pattern_u_flip",
                                 "pattern_flip",
                                 "pattern_lock_projection_scale",
                                 "pattern_cylindrical_projection_capped",
                                 "pattern_tile_decal_u",
                                 "pattern_tile_decal_v",
                                 "pattern_tile_mirror_u",
                                 "pattern_tile_mirror_v",
                                 "pattern_lock_size",
                                 "pattern_scalemode",
                                 "pattern_mapping",
                                 "bump_map_scale",
                                 "bump_map_invert",
                                 "pattern_units",
                                 "pattern",
                                 "bump_map",
                                 "layer",
                                 "layer_blend",
                                 "map_link"};
// Case numbers for readLayerSection, again counted from 1. Many words also occur in the map table
// under other numbers: "pattern_angle" is 6 here and 4 there.
const char* const kLayerWords[] = {"layer",
                                   "layer_state",
                                   "pattern_mapping",
                                   "pattern_scalemode",
                                   "pattern_units",
                                   "pattern_angle",
                                   "pattern_scale",
                                   "pattern_offset",
                                   "pattern_opacity",
                                   "pattern_u_flip",
                                   "pattern_flip",
                                   "pattern_tile_decal_u",
                                   "pattern_tile_decal_v",
                                   "pattern_tile_mirror_u",
                                   "pattern_tile_mirror_v",
                                   "pattern_lock_projection_scale",
                                   "pattern_cylindrical_projection_capped",
                                   "pattern_lock_size",
                                   "bgtrans",
                                   "layer_blend",
                                   "layer_gamma",
                                   "layer_color",
                                   "bump_map_invert"};
// Here the position from 0 is the stored projection number itself.
const char* const kProjections[] = {"parametric", "elevation_drape", "planar",     "directional_drape",
                                    "cubic",      "spherical",       "cylindrical"};
const char* const kHighlights[] = {"plastic", "metallic", "use_element", "custom"};

// An unknown name gives 0, the same as "parametric".
int projectionOf(const std::string& value) { return lookUp(lower(value), kProjections, 7, 0); }
const char* projectionName(int p) { return (p >= 1 && p <= 6) ? kProjections[p] : "parametric"; }
// "master" and every unknown word end as 1. The numbers are those unitName turns back into words.
int unitsOf(const std::string& value) {
    const std::string v = lower(value);
    if (v == "relative") return 0;
    if (v == "meters") return 3;
    if (v == "millimeters") return 4;
    if (v == "feet") return 5;
    if (v == "inches") return 6;
    return 1;
}
const char* unitName(int u) {
    switch (u) {
        case 0: return "relative";
        case 3: return "meters";
        case 4: return "millimeters";
        case 5: return "feet";
        case 6: return "inches";
        default: return "master";
    }
}

// "Lines" as written: the text and CR LF.
struct Writer {
    // Refers to the caller's string and appends to it; the string must outlive the writer.
    std::string& out;
    void line(const std::string& text) { out += text, out += "\r\n"; }
    // The blank after the key is written even for an empty value. The version 1 reader needs it,
    // since it skips a key without a value unless it is "end".
    void pair(int indent, const std::string& key, const std::string& value) {
        line(std::string(static_cast<std::size_t>(indent), ' ') + key + " " + value);
    }
    void real(int indent, const char* key, double v, int decimals) { pair(indent, key, formatFixed(v, decimals)); }
    void reals(int indent, const char* key, const double* v, int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += (i ? " " : "") + formatFixed(v[i], 6);
        pair(indent, key, text);
    }
    // Units of 0 need one line, "relative". Any other value first gets "master", and a concrete
    // unit is then named in a second line: 5 gives "pattern_scalemode master" and "pattern_units
    // feet". On reading, the first line leaves 1 and the second makes it 5.
    void unitsLines(int units) {
        if (units == 0) {
            pair(2, "pattern_scalemode", "relative");
        } else {
            pair(2, "pattern_scalemode", "master");
            if (units != 1 && units != 2) pair(2, "pattern_units", unitName(units));
        }
    }
};

// What is written depends on the layer's type: up to 4 a blend step with its name, 5 to 7 the full
// set of placement values, 8 a gamma, 9 a tint, and 10 to 13 only name and state. Other types
// write nothing. The capped and invert arguments are the map's own values repeated in the layer,
// and readLayerSection skips them.
void writeLayerSection(Writer& w, const OdDgMaterialLayerPattern& l, bool capped, bool invert, bool pattern) {
    const int t = l.getType();
    if (t < 1 || t > 13) return;
    // The blank line only separates the sections for the eye; the readers pass over empty lines.
    w.line("");
    const std::string n = bytesOf(l.name);
    if (t <= 4) {
        w.pair(2, "layer_blend", n);
    } else {
        w.pair(2, "layer", n);
    }
    if (t >= 5 && t <= 7) {
        w.real(2, "pattern_angle", l.angle, 4);
        w.reals(2, "pattern_offset", l.offset, 2);
        w.real(2, "pattern_opacity", l.opacity, 6);
        w.reals(2, "pattern_scale", l.scale, 2);
        w.pair(2, "pattern_flip", onOff(l.dataFlag(0x1)));
        w.pair(2, "pattern_u_flip", onOff(l.dataFlag(0x10)));
        w.pair(2, "pattern_lock_projection_scale", "off");
        w.pair(2, "pattern_cylindrical_projection_capped", onOff(capped));
        w.pair(2, "pattern_tile_decal_u", onOff(l.dataFlag(0x20)));
        w.pair(2, "pattern_tile_decal_v", onOff(l.dataFlag(0x40)));
        w.pair(2, "pattern_tile_mirror_u", onOff(l.dataFlag(0x80)));
        w.pair(2, "pattern_tile_mirror_v", onOff(l.dataFlag(0x100)));
        w.pair(2, "pattern_lock_size", onOff(l.dataFlag(0x2)));
        w.unitsLines(l.units);
        if (l.projection != 0) w.pair(2, "pattern_mapping", projectionName(l.projection));
        if (pattern)
            w.pair(2, "bgtrans", onOff(l.isBackgroundTransparent()));
        else
            w.pair(2, "bump_map_invert", onOff(invert));
        // Unrecognised lines kept by the reader go out again with a new indent. The reader strips
        // leading blanks, so the indent does not grow from one round to the next.
        for (const OdString& s : l.lines) w.line("  " + bytesOf(s));
    } else if (t == 8) {
        w.real(2, "layer_gamma", l.gamma, 4);
    } else if (t == 9) {
        w.reals(2, "layer_color", l.tint, 3);
    }
    w.pair(2, "layer_state", onOff(l.isOn()));
}

// A map is written as stored, two-layer maps included: its own values, then every layer, so
// reading the section back gives the same map.
bool writeMapSectionTo(Writer& w, const OdDgMaterialPattern& m) {
    const std::string file = bytesOf(m.fileName);
    const bool bg = m.isBackgroundTransparent(), on = m.on, flip = m.mapFlag(0x1), uflip = m.mapFlag(0x10);
    // The map's own four tile lines are always written as off, because tiling is held by the
    // layers. If one of them were on in a map without layers, readMapSection would turn the map
    // into a layered one.
    const bool decalU = false, decalV = false, mirrorU = false, mirrorV = false, lockSize = m.mapFlag(0x2);
    const double angle = m.angle, offset[2] = {m.offset[0], m.offset[1]}, scale[2] = {m.scale[0], m.scale[1]};
    const int projection = m.projection, units = m.units;
    const std::vector<OdString>* lines = &m.lines;
    // Any type other than 1 is written as a bump map. The opening keyword is also what tells the
    // reader which kind of map follows, so it has to come first.
    if (m.type == 1) {
        w.pair(1, "pattern", file);
        w.pair(2, "bgtrans", onOff(bg));
        w.real(2, "pattern_weight", m.weight, 4);
    } else {
        w.pair(1, "bump_map", file);
        w.real(2, "bump_map_scale", m.bumpScale, 4);
        w.pair(2, "bump_map_invert", onOff(m.isBumpInverted()));
        if (m.mapLink) w.pair(2, "map_link", "pattern");
    }
    w.pair(2, "map_state", onOff(on));
    w.real(2, "pattern_angle", angle, 4);
    w.reals(2, "pattern_offset", offset, 2);
    w.reals(2, "pattern_scale", scale, 2);
    w.reals(2, "pattern_proj_offset", m.projectionOffset, 3);
    w.reals(2, "pattern_proj_angles", m.projectionAngles, 3);
    // Written as stored: a fixed 1 1 1 would lose what was read.
    w.reals(2, "pattern_proj_scale", m.projectionScale, 3);
    w.pair(2, "pattern_flip", onOff(flip));
    w.pair(2, "pattern_u_flip", onOff(uflip));
    w.pair(2, "pattern_lock_projection_scale", "off");
    w.pair(2, "pattern_cylindrical_projection_capped", onOff(m.mapFlag(0x4)));
    w.pair(2, "pattern_tile_decal_u", onOff(decalU));
    w.pair(2, "pattern_tile_decal_v", onOff(decalV));
    w.pair(2, "pattern_tile_mirror_u", onOff(mirrorU));
    w.pair(2, "pattern_tile_mirror_v", onOff(mirrorV));
    w.pair(2, "pattern_lock_size", onOff(lockSize));
    w.unitsLines(units);
    // Projection 0 is left out, and the reader starts from 0, so a missing line and "parametric"
    // mean the same.
    if (projection != 0) w.pair(2, "pattern_mapping", projectionName(projection));
    for (const OdString& s : *lines) w.line("  " + bytesOf(s));
    for (const OdDgMaterialLayerPatternPtr& layer : m.layers)
        if (layer) writeLayerSection(w, *layer, m.mapFlag(0x4), m.isBumpInverted(), m.type == 1);
    return true;
}

// The keys that open a map or a material.
bool startsBlock(const std::string& key) { return key == "pattern" || key == "bump_map" || key == "material"; }

// The flag belongs to one section being read, so a section with thousands of surplus lines warns
// once.
void warnDropped(bool& warned, const char* what) {
    if (warned) return;
    warned = true;
    cadkit::warning(OdString::fromUtf8(std::string("material palette: a ") + what + " holds more than " +
                                       std::to_string(kMaxStoredLines) + " stored lines; the rest are left out"));
}

// Reads a layer section from `current`; `current` is then the line it stopped at.
bool readLayerSection(OdDgMaterialLayerPattern& l, OdDgMaterialTableRecordImpl::LineSource& in, OdString& current) {
    l.projection = 0;
    bool named = false, warned = false;
    for (bool first = true;; first = false) {
        if (!first && !in.next(current)) return false;
        const Split s = split(current);
        if (s.whole.empty()) continue;
        const int code = lookUp(s.key, kLayerWords, 23);
        switch (code) {
            case 1:
            case 20:
                // The first name line opens this layer and the second belongs to the next one, so
                // it is left in current for the caller.
                if (named) return true;
                l.setName(textOf(s.value));
                named = true;
                break;
            case 2: l.setOn(isOn(s.value)); break;
            case 19: l.setBackgroundTransparent(isOn(s.value)); break;
            case 3: l.projection = projectionOf(s.value); break;
            case 4:
                // The scale mode counts only while the units are still at 1. If "pattern_units
                // feet" came first and set 5, a later "pattern_scalemode master" leaves it, so the
                // two lines may come in either order.
                if (l.units == 1) l.units = unitsOf(s.value);
                break;
            case 5: l.units = unitsOf(s.value); break;
            case 6: l.angle = number(s.value); break;
            case 9: l.opacity = number(s.value); break;
            case 21: l.gamma = number(s.value); break;
            case 8: numbers(s.value, l.offset, 2); break;
            case 7:
                numbers(s.value, l.scale, 2);
                l.scale[2] = 1.0;
                break;
            case 22: numbers(s.value, l.tint, 3); break;
            case 10: l.setDataFlag(0x10, isOn(s.value)); break;
            case 11: l.setDataFlag(0x1, isOn(s.value)); break;
            case 12: l.setDataFlag(0x20, isOn(s.value)); break;
            case 13: l.setDataFlag(0x40, isOn(s.value)); break;
            case 14: l.setDataFlag(0x80, isOn(s.value)); break;
            case 15: l.setDataFlag(0x100, isOn(s.value)); break;
            case 18: l.setDataFlag(0x2, isOn(s.value)); break;
            case 16:
            case 17:
            case 23: break;
            default:
                // A following map or material starts with its key and a value; taking it as a
                // stored line of the layer would lose that map or material.
                if (materialCode(lower(s.whole), false) || startsBlock(s.key)) return true;
                if (!l.addLine(textOf(s.whole))) warnDropped(warned, "map layer");
                break;
        }
    }
}

bool readMapSection(OdDgMaterialPattern& m, OdDgMaterialTableRecordImpl::LineSource& in, OdString& current,
                    bool pattern) {
    // The type is set from the opening keyword, and the first round then handles that same line
    // again to take the file name. As in the layer reader, false means the text ran out, and true
    // leaves the ending line in current.
    m.setType(pattern ? 1 : 2);
    m.projection = 0;
    m.changed = true;
    bool tile[4] = {false, false, false, false};
    bool ended = false, warned = false;
    for (bool first = true; !ended;) {
        if (!first && !in.next(current)) return false;
        first = false;
        const Split s = split(current);
        if (s.whole.empty()) continue;
        const int code = lookUp(s.key, kMapWords, 28);
        switch (code) {
            case 1: m.setBackgroundTransparent(isOn(s.value)); break;
            case 3: m.on = isOn(s.value); break;
            case 2: m.weight = number(s.value); break;
            case 21: m.bumpScale = number(s.value); break;
            case 4: m.angle = number(s.value); break;
            case 5: numbers(s.value, m.offset, 2); break;
            case 6:
                numbers(s.value, m.scale, 2);
                m.scale[2] = 1.0;
                break;
            case 7: numbers(s.value, m.projectionOffset, 3); break;
            case 8: numbers(s.value, m.projectionAngles, 3); break;
            case 9: numbers(s.value, m.projectionScale, 3); break;
            case 10: m.setMapFlag(0x10, isOn(s.value)); break;
            case 11: m.setMapFlag(0x1, isOn(s.value)); break;
            case 13: m.setMapFlag(0x4, isOn(s.value)); break;
            case 18: m.setMapFlag(0x2, isOn(s.value)); break;
            case 22: m.setBumpInverted(isOn(s.value)); break;
            case 14:
            case 15:
            case 16:
            // The tile switches are only collected here, since it is not known before the end of
            // the section whether the map has layers of its own.
            case 17: tile[code - 14] = isOn(s.value); break;
            case 12: break;
            case 19:
                if (m.units == 1) m.units = unitsOf(s.value);
                break;
            case 23: m.units = unitsOf(s.value); break;
            case 20: m.projection = projectionOf(s.value); break;
            case 24:
                // In a pattern map this line gives the file name; in a bump map it opens the next
                // map and ends this one. The case below is the mirror image, so two maps may
                // follow each other in either order.
                if (!pattern)
                    ended = true;
                else
                    m.fileName = textOf(s.value);
                break;
            case 25:
                if (pattern)
                    ended = true;
                else
                    m.fileName = textOf(s.value);
                break;
            case 28:
                if (s.value == "pattern") m.mapLink = true;
                break;
            case 26:
            case 27: {
                OdDgMaterialLayerPatternPtr layer = OdDgMaterialLayerPattern::createObject();
                // The layer reader takes over from the current line. If it fails, the whole map is
                // given up, since the layer never reached the end of its block.
                if (!readLayerSection(*layer, in, current)) return false;
                m.layers.push_back(layer);
                // The line the layer stopped at is handled next.
                first = true;
                break;
            }
            default:
                // As in a layer, a bare keyword or the next material ends the map, and other
                // unknown lines are stored with it. Known material keywords that carry a value are
                // stored too, so they do not reach the material once a map has begun.
                if (materialCode(lower(s.whole), false) || s.key == "material") {
                    ended = true;
                } else if (!m.addLine(textOf(s.whole))) {
                    warnDropped(warned, "map");
                }
                break;
        }
    }
    // A map that brought its own layers is left as it is.
    if (m.layers.empty() && (tile[0] || tile[1] || tile[2] || tile[3])) {
        // A tiled plain map becomes a two-layer map: the image layer with the tiling, and a normal
        // blend step that is off.
        OdDgMaterialLayerPatternPtr l1 = OdDgMaterialLayerPattern::createObject();
        l1->projection = m.projection;
        l1->setDataFlag(0x80, tile[2]);
        l1->setDataFlag(0x100, tile[3]);
        l1->opacity = 1.0;
        l1->setDataFlag(0x10, m.mapFlag(0x10));
        l1->setDataFlag(0x1, m.mapFlag(0x1));
        l1->setDataFlag(0x2, m.mapFlag(0x2));
        l1->angle = m.angle;
        std::copy(m.offset, m.offset + 2, l1->offset);
        std::copy(m.scale, m.scale + 3, l1->scale);
        l1->units = m.units;
        l1->setBackgroundTransparent(m.isBackgroundTransparent());
        l1->setOn(true);
        // The old name is saved before the map is renamed, because the layer's name is built from
        // it. "brick.jpg" leaves the map as "layer.pma" and names the layer "IMAGE brick.jpg";
        // "wood.pma" gives "PROCEDURE wood.pma", and only "grad1d.pma" in any letter case becomes
        // "GRADIENT".
        const OdString old = m.fileName;
        std::string upper = bytesOf(old);
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        m.fileName = OdString(u"layer.pma");
        const char* word = upper.find(".PMA") == std::string::npos ? "IMAGE "
                           : upper == "GRAD1D.PMA"                 ? "GRADIENT "
                                                                   : "PROCEDURE ";
        l1->setName(OdString(textOf(word)) + old);
        // The stored lines move to the image layer and are cleared on the map; otherwise they
        // would be written twice.
        for (const OdString& line : m.lines) l1->addLine(line);
        m.lines.clear();
        m.layers.push_back(l1);
        OdDgMaterialLayerPatternPtr l2 = OdDgMaterialLayerPattern::createObject();
        l2->setName(OdString(u"NORMAL"));
        l2->setOn(false);
        m.layers.push_back(l2);
    }
    m.changed = true;
    return true;
}

void setFlag(OdUInt32& flags, OdUInt32 bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }

}  // namespace
}  // namespace dgn

// Gives the next line without its end and moves past it. A text that ends in a line end has no
// empty line after it: "a\r\n\r\nb" gives "a", an empty line and "b", and then false.
bool OdDgMaterialTableRecordImpl::LineSource::next(OdString& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = pos_;
    while (end < text_.size() && text_[end] != '\r' && text_[end] != '\n') ++end;
    line = dgn::textOf(text_.substr(pos_, end - pos_));
    if (end < text_.size()) {
        // CR LF is one end; a lone CR or LF each ends a line too.
        if (text_[end] == '\r' && end + 1 < text_.size() && text_[end + 1] == '\n') ++end;
        ++end;
    }
    pos_ = end;
    return true;
}

bool OdDgMaterialTableRecordImpl::readPaletteText(LineSource& in, bool version1) {
    return version1 ? readPaletteTextV1(in) : readPaletteTextV0(in);
}

// Reads up to and including one "end" line and returns true; false means the text ran out first.
// Fields are filled as their lines arrive, so a failed read leaves a partly filled record, which
// the caller must discard.
bool OdDgMaterialTableRecordImpl::readPaletteTextV1(LineSource& in) {
    using namespace dgn;
    OdString current;
    // Set when a map section has stopped at a line it did not use. That line is already in current
    // and must be handled before another is fetched, since it may be the "end" or the second map.
    bool pending = false;
    for (;;) {
        if (!pending && !in.next(current)) return false;
        pending = false;
        const Split s = split(current);
        if (s.whole.empty()) continue;
        // A keyword without a value is ignored and does not reset its field. Only "end" stands
        // alone.
        if (!s.hasValue && s.key != "end") continue;
        switch (materialCode(s.key, false)) {
            case 1: setName(textOf(s.value)); break;
            case 2: numbers(s.value, color, 3); break;
            case 3: numbers(s.value, specularColor, 3); break;
            case 4: setFlag(materialFlags, 0x800, isOn(s.value)); break;
            case 5: setFlag(materialFlags, 0x400, isOn(s.value)); break;
            case 6: setFlag(materialFlags, 0x2000, isOn(s.value)); break;
            case 7: ambient = number(s.value); break;
            case 8: diffuse = number(s.value); break;
            case 9: specular = number(s.value); break;
            case 10: reflect = number(s.value); break;
            case 14: transmit = number(s.value); break;
            case 15: refract = number(s.value); break;
            case 16: translucency = number(s.value); break;
            case 17: thickness = number(s.value); break;
            case 13: finishExponent = number(s.value); break;
            case 12: {
                const int h = lookUp(lower(s.value), kHighlights, 4, 0);
                // The look-up gives 0 both for "plastic" and for an unknown word, so the word is
                // compared once more and an unknown one becomes custom, 3.
                const int kind = (h == 0 && lower(s.value) != "plastic") ? 3 : h;
                // Three bits hold the four kinds: plastic is 0x8 alone, metallic 0x8 with 0x1000,
                // custom 0x8 with 0x4000, and use_element none of them. Each branch also clears
                // the bits of the other kinds, so a repeated line replaces the earlier choice.
                OdUInt32& f = materialFlags;
                if (kind == 0)
                    f = (f & ~(0x1000u | 0x4000u)) | 0x8;
                else if (kind == 1)
                    f = (f & ~0x4000u) | 0x1000 | 0x8;
                else if (kind == 2)
                    f &= ~(0x8u | 0x1000u | 0x4000u);
                else
                    f = (f & ~0x1000u) | 0x4000 | 0x8;
                break;
            }
            // The bit means no shadows, so the switch is inverted here, in version 0 and again
            // when writing.
            case 18: setFlag(materialFlags, 0x2, !isOn(s.value)); break;
            case 19: setFlag(materialFlags, 0x1, isOn(s.value)); break;
            case 20:
            case 21: {
                const bool pattern = materialCode(s.key, false) == 20;
                OdDgMaterialPatternPtr map = OdDgMaterialPattern::createObject();
                // The map is attached only after its whole section was read, so a cut section
                // leaves no half-read map on the material.
                if (!readMapSection(*map, in, current, pattern)) return false;
                if (pattern)
                    patternMap = map;
                else
                    bumpMap = map;
                addMap(map);
                pending = true;
                break;
            }
            case 36: return true;
            // "actual_reflect" ends here: it is a derived value, which writePaletteText computes
            // again from reflect and specular.
            default: break;
        }
    }
}

bool OdDgMaterialTableRecordImpl::readPaletteTextV0(LineSource& in) {
    using namespace dgn;
    // Map settings are collected for the block as a whole, because they can stand before or after
    // the lines that name the files, and one set serves both maps. They reach the maps at "end",
    // so a block without it attaches none.
    double angle = 0, offset[2] = {0, 0}, scale[2] = {1, 1}, weight = 0, bumpScale = 0;
    bool flip = false, bumpInvert = false, bg = false;
    int units = 1, projection = 0;
    OdDgMaterialPatternPtr pattern, bump;
    bool warned = false;
    // The stored line goes to the map whose layered file's base name starts the key.
    auto claims = [](const OdDgMaterialPatternPtr& map, const std::string& key) {
        if (!map) return false;
        std::string f = bytesOf(map->fileName);
        std::replace(f.begin(), f.end(), '\\', '/');
        std::string upper = f;
        for (char& c : upper)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        // Only a layered file with a name before its extension can claim lines; a bare ".pma"
        // would have an empty stem, with which every key begins.
        if (upper.size() <= 4 || upper.compare(upper.size() - 4, 4, ".PMA") != 0) return false;
        const std::size_t slash = upper.rfind('/');
        const std::string base = upper.substr(slash == std::string::npos ? 0 : slash + 1);
        const std::string stem = base.substr(0, base.size() - 4);
        // For the file "maps\wood.pma" the stem is WOOD, so a line with the key "wood_grain"
        // belongs to it. The key arrives lower-cased and is raised to compare with the upper-cased
        // stem.
        std::string k = key;
        for (char& c : k)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        return k.compare(0, stem.size(), stem) == 0;
    };
    OdString current;
    for (;;) {
        if (!in.next(current)) return false;
        const Split s = split(current);
        if (s.whole.empty()) continue;
        switch (materialCode(s.key, true)) {
            case 1: setName(textOf(s.value)); break;
            case 2:
                numbers(s.value, color, 3);
                // Version 0 also records that the line was present: 0x4 for the colour, 0x8 for
                // the specular colour and 0x10 for the finish.
                materialFlags |= 0x4;
                break;
            case 3:
                numbers(s.value, specularColor, 3);
                materialFlags |= 0x8;
                break;
            case 13:
                finishExponent = number(s.value);
                materialFlags |= 0x10;
                break;
            case 7: ambient = number(s.value); break;
            case 8: diffuse = number(s.value); break;
            case 9: specular = number(s.value); break;
            case 10: reflect = number(s.value); break;
            case 14: transmit = number(s.value); break;
            case 15: refract = number(s.value); break;
            case 18: setFlag(materialFlags, 0x2, !isOn(s.value)); break;
            case 19: setFlag(materialFlags, 0x1, isOn(s.value)); break;
            case 20:
            case 21: {
                std::string upper = s.value;
                for (char& c : upper)
                    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
                // An empty name or "null" in any letter case means no map. A map named by an
                // earlier line is kept.
                if (upper.empty() || upper == "NULL") break;
                OdDgMaterialPatternPtr map = OdDgMaterialPattern::createObject();
                map->fileName = textOf(s.value);
                (materialCode(s.key, true) == 20 ? pattern : bump) = map;
                break;
            }
            case 23: angle = number(s.value); break;
            case 24: numbers(s.value, offset, 2); break;
            case 25: numbers(s.value, scale, 2); break;
            case 26: flip = isOn(s.value); break;
            case 27: weight = number(s.value); break;
            case 29: bumpScale = number(s.value); break;
            case 30: bumpInvert = isOn(s.value); break;
            case 31: bg = isOn(s.value); break;
            case 28: units = unitsOf(s.value); break;
            case 35: projection = projectionOf(s.value); break;
            case 36: {
                // Gives a map the values gathered so far. The single flip switch of version 0 sets
                // both flip flags, and the third scale is fixed at 1 because the line carries only
                // two numbers.
                auto settle = [&](const OdDgMaterialPatternPtr& map, int type) {
                    map->type = type;
                    map->angle = angle;
                    map->scale[0] = scale[0], map->scale[1] = scale[1], map->scale[2] = 1.0;
                    map->offset[0] = offset[0], map->offset[1] = offset[1];
                    map->units = units, map->projection = projection;
                    map->setMapFlag(0x1, flip);
                    map->setMapFlag(0x10, flip);
                    map->on = true;
                    map->changed = true;
                };
                if (pattern) {
                    settle(pattern, 1);
                    pattern->weight = weight;
                    pattern->setBackgroundTransparent(bg);
                    patternMap = pattern;
                    addMap(pattern);
                }
                if (bump) {
                    settle(bump, 2);
                    bump->bumpScale = bumpScale;
                    bump->setBumpInverted(bumpInvert);
                    bumpMap = bump;
                    addMap(bump);
                }
                return true;
            }
            case 0:
                // Both maps are asked, so when the two files share a stem each gets the line. A
                // map can claim only lines that come after its own, and lines no map claims are
                // dropped.
                for (const OdDgMaterialPatternPtr* map : {&pattern, &bump})
                    if (claims(*map, s.key) && !(*map)->addLine(textOf(s.whole))) warnDropped(warned, "map");
                break;
            default: break;
        }
    }
}

// Appends one complete block to out, so several materials can follow each other in one string. The
// material's own values must stay ahead of the maps, because a map section read back stores
// unknown lines that carry a value as its own.
bool OdDgMaterialTableRecordImpl::writePaletteText(std::string& out) const {
    using namespace dgn;
    Writer w{out};
    w.line("material " + bytesOf(name));
    w.reals(1, "color", color, 3);
    w.reals(1, "specular_color", specularColor, 3);
    w.pair(1, "lock_efficiency", onOff(materialFlags & 0x800));
    w.pair(1, "lock_specular_and_reflect", onOff(materialFlags & 0x400));
    w.pair(1, "lock_finish_to_specular", onOff(materialFlags & 0x2000));
    w.real(1, "ambient", ambient, 4);
    w.real(1, "diffuse", diffuse, 4);
    w.real(1, "specular", specular, 4);
    w.real(1, "reflect", reflect, 4);
    // Written for information only: a reflect of 0.5 and a specular of 0.4 give 0.200000, and
    // reading ignores the line.
    w.real(1, "actual_reflect", reflect * specular, 6);
    // The kind is used directly as an index, so highlightKind() must give 0 to 3 in the order of
    // the table.
    w.pair(1, "highlight", kHighlights[highlightKind()]);
    w.real(1, "finish", finishExponent, 4);
    w.real(1, "transmit", transmit, 4);
    w.real(1, "refract", refract, 4);
    w.real(1, "translucency", translucency, 4);
    w.real(1, "thickness", thickness, 4);
    w.pair(1, "shadows", onOff(!(materialFlags & 0x2)));
    w.pair(1, "radiosity", onOff(materialFlags & 0x1));
    // A map whose type does not fit its place is left out, since its keyword would make it the
    // other kind of map when read back.
    if (patternMap && patternMap->getType() == 1) writeMapSectionTo(w, *patternMap);
    if (bumpMap && bumpMap->getType() == 2) writeMapSectionTo(w, *bumpMap);
    w.line("end");
    // The blank line parts the blocks. After the last material it is what remains when readPalette
    // asks for one more block.
    w.line("");
    return true;
}

namespace dgn {

// Gives a single map as text without header or "end". It shares the code of the full writer, so
// both forms agree.
std::string writeMapSection(const OdDgMaterialPattern& map) {
    std::string out;
    Writer w{out};
    writeMapSectionTo(w, map);
    return out;
}

// The header must be the very first line, because readPalette compares that line exactly. Null
// entries are passed over.
std::string writePalette(const std::vector<const OdDgMaterialTableRecordImpl*>& materials) {
    std::string out = "MS_PL--1\r\n\r\n";
    for (const OdDgMaterialTableRecordImpl* m : materials)
        if (m) m->writePaletteText(out);
    return out;
}

std::vector<OdDgMaterialTableRecordPtr> readPalette(std::string_view text, const OdString& what) {
    std::vector<OdDgMaterialTableRecordPtr> out;
    // The size is checked before any line is split, so an oversized text costs only the warning.
    // An empty result is the answer to this, to an empty text and to a wrong header alike.
    if (text.size() > kMaxPaletteBytes) {
        cadkit::warning(what + OdString::fromUtf8(": a palette of " + std::to_string(text.size()) +
                                                  " bytes is past the 16 MiB a palette may take; it is left out"));
        return out;
    }
    OdDgMaterialTableRecordImpl::LineSource in(text);
    OdString header;
    if (!in.next(header)) return out;
    // The version is settled once by the first line and holds for every material after it. The
    // comparison is exact, letter case and trailing blanks included.
    const bool v1 = header == OdString(u"MS_PL--1");
    if (!v1 && header != OdString(u"MS_PL--0")) {
        cadkit::warning(what + OdString(u": no palette header (\"MS_PL--1\" or \"MS_PL--0\"); no material is read"));
        return out;
    }
    while (!in.atEnd()) {
        OdDgMaterialTableRecordPtr record = OdDgMaterialTableRecord::createObject();
        // A written palette always ends with a blank line, so after the last "end" one more record
        // is begun, finds only that line and fails with an empty name. That is the normal end and
        // gives no warning. A name means a block was begun and cut; the materials read before it
        // are still returned.
        if (!record->material()->readPaletteText(in, v1)) {
            // Trailing blank lines end a palette without a block; anything else is a cut block.
            if (!record->material()->name.isEmpty())
                cadkit::warning(what + OdString(u": the material \"") + record->material()->name +
                                OdString(u"\" does not end with \"end\"; it and what follows are left out"));
            break;
        }
        out.push_back(record);
    }
    return out;
}

// Collects names by searching for the word, without reading the blocks, and adds them to what the
// list already holds. In "material Brick\r\n" the word is at 0, the name starts at 9, past the
// eight letters and one separator, and ends at 14.
void listPaletteMaterialNames(std::string_view text, std::vector<OdString>& names) {
    std::size_t at = 0;
    while ((at = text.find("material", at)) != std::string_view::npos) {
        const std::size_t start = at + 9;
        if (start > text.size()) break;
        std::size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        // The name has to be closed by a line end; when the text stops first, the unfinished name
        // is not listed.
        if (end >= text.size()) break;
        names.push_back(textOf(text.substr(start, end - start)));
        at += 8;
    }
}

}  // namespace dgn
