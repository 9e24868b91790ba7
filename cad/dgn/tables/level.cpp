/*
 * Loads, edits and saves the level records and level mask index records of a DGN file, and settles
 * or checks their names and numbers as they join their tables. The public record classes work
 * directly on the fields of their impl object; a level's readData and writeData carry those fields
 * to and from the fixed body. The linkage pair carries the true colour text, the material texts
 * and the material handles, turning linkages into fields after the base has read them and fields
 * into linkages before the base writes them. The level table's add settles a unique entry id and
 * level number before storing a record and telling the view masks. The mask index table refuses
 * duplicates instead, and answers name lookups from a map rebuilt after a record is added.
 */
#include "tables/level.h"

#include <cwctype>

#include "cadkit/gi_drawable.h"
#include "file/filer.h"
#include "linkages/fill_pattern_linkages.h"
#include "tables/color_table.h"

namespace dgn {

namespace {
constexpr OdChar kQuote = u'"';

// The last position of a quote among the first `end` characters; -1 when none.
int lastQuote(const OdString& text, int end) {
    // The position passed as `end` is itself left out, so handing back a found quote steps to the
    // one before it. An `end` of 0 gives -1 at once.
    for (int i = end - 1; i >= 0; --i)
        if (text.c_str()[i] == kQuote) return i;
    return -1;
}

}  // namespace

// Three decimal numbers separated by white space, as "%d %d %d" scans them.
bool scanTrueColorText(const OdString& text, long long out[3]) {
    // The numbers are stored as they are scanned, so a false return may leave the first ones in
    // `out` already set. Text after the third number is ignored, and "1,2,3" fails at the first
    // comma.
    const OdChar* p = text.c_str();
    for (int n = 0; n < 3; ++n) {
        while (*p && std::iswspace(static_cast<wint_t>(*p))) ++p;
        bool negative = false;
        // A digit must follow the sign directly: "-5" is read, "- 5" is refused.
        if (*p == u'+' || *p == u'-') negative = *p++ == u'-';
        if (*p < u'0' || *p > u'9') return false;
        long long value = 0;
        // Only the low byte is kept, so the digits may wrap freely past it.
        for (; *p >= u'0' && *p <= u'9'; ++p) value = (value * 10 + (*p - u'0')) & 0xFFFFFFFFll;
        out[n] = negative ? -value : value;
    }
    return true;
}

// Takes the text apart from its end, looking for the form joinMaterialText builds: two quoted
// parts, palette then name. With fewer than two quotes the whole text is the name and the palette
// is empty. Both results are overwritten before `text` has been fully read, so neither may be the
// same object as `text`.
void splitMaterialText(const OdString& text, OdString& palette, OdString& name) {
    palette = OdString();
    name = text;
    const int b = lastQuote(text, text.getLength());
    if (b < 0) return;
    const int g = lastQuote(text, b);
    if (g < 0) return;
    // In "Pal" "Wood" the quotes stand at 0, 4, 6 and 11. Here b is 11 and g is 6, so the name is
    // the 4 characters from position 7, Wood.
    name = OdString(text.c_str() + g + 1, b - g - 1);
    const int m = lastQuote(text, g);
    // With m at 4 the palette is the 3 characters from position 1, Pal; position 0 is taken to be
    // the opening quote and is not checked. Without a third quote, as in Pal "Wood", everything
    // before the name's quote is the palette, the space included. An m of 0 gives an empty palette
    // rather than a length of -1.
    palette = m < 0 ? OdString(text.c_str(), g) : OdString(text.c_str() + 1, m > 0 ? m - 1 : 0);
}

OdString joinMaterialText(const OdString& palette, const OdString& name) {
    // Two empty parts give an empty text, not two pairs of quotes. If only one is empty its quotes
    // stay, so that splitMaterialText can still tell which part is missing.
    if (palette.isEmpty() && name.isEmpty()) return OdString();
    OdString text(u"\"");
    text += palette;
    text += u"\" \"";
    text += name;
    text += u"\"";
    return text;
}

}  // namespace dgn

// ---- CDGLevel ----

CDGLevel::CDGLevel() {
    // The type and the table kind are held both in the record fields and in the header, and are
    // set together so that the two agree.
    recordType = 95;
    recordSubType = dgn::kLevelTable;
    header_.type = 95;
    header_.level = dgn::kLevelTable;
    header_.flags |= dgn::headerflags::kFlag4000;
}

// The fields come in the fixed order of the record body, and writeData must follow the same order
// and widths. What may come after `number` depends on the length of the record.
OdResult CDGLevel::readData(OdDgFiler* filer) {
    entryId = filer->readInt32();
    recordWord1 = filer->readInt32();
    recordShort = filer->readInt16();
    flags = static_cast<OdUInt16>(filer->readInt16());
    recordWord2 = filer->readInt32();
    overrideLineStyle = filer->readInt32();
    overrideLineWeight = filer->readInt32();
    overrideColor = filer->readInt32();
    overrideFillColor = filer->readInt32();
    elementLineStyle = filer->readInt32();
    elementLineWeight = filer->readInt32();
    elementColor = filer->readInt32();
    elementFillColor = filer->readInt32();
    recordWord3 = filer->readInt32();
    displayPriority = filer->readInt32();
    recordWord4 = filer->readInt32();
    number = filer->readInt32();
    // The 8-byte word is optional and is read only if it fits whole. With 5 bytes left,
    // hasRecordLong stays false and those bytes go to tailBytes. Testing end > at first keeps the
    // unsigned subtraction from wrapping.
    const OdUInt64 end = filer->length(), at = filer->tell();
    recordLong = 0;
    hasRecordLong = end > at && end - at >= 8;
    if (hasRecordLong) recordLong = filer->readInt64();
    tailBytes = dgn::readRestOfWindow(filer);
    return eOk;
}

void CDGLevel::writeData(OdDgFiler* filer) const {
    for (OdInt32 v : {entryId, recordWord1}) filer->writeInt32(v);
    filer->writeInt16(recordShort);
    filer->writeInt16(static_cast<OdInt16>(flags));
    for (OdInt32 v :
         {recordWord2, overrideLineStyle, overrideLineWeight, overrideColor, overrideFillColor, elementLineStyle,
          elementLineWeight, elementColor, elementFillColor, recordWord3, displayPriority, recordWord4, number})
        filer->writeInt32(v);
    // A word that was present is written back even when it is 0, and one given a value since is
    // added. A record read without it and left alone therefore keeps its length.
    if (hasRecordLong || recordLong != 0) filer->writeInt64(recordLong);
    if (!tailBytes.isEmpty()) filer->writeBytes(tailBytes.getPtr(), tailBytes.size());
}

// Kind 0 is the element material and kind 1 the override material; other kinds are passed over. If
// a kind occurs twice the last one wins, and an id with no linkage keeps the value it had.
void CDGLevel::readMaterialLinkages() {
    OdDgAttributeLinkagePtrArray linkages;
    getLinkagesById(dgn::linkageids::kFill, linkages);
    for (const OdDgAttributeLinkagePtr& linkage : linkages) {
        const OdDgInternalMaterialLinkagePtr material = OdDgInternalMaterialLinkage::cast(linkage.get());
        // A linkage filed under the fill id may be of another class, and the cast sorts those out.
        if (!material) continue;
        const OdUInt32 kind = material->getMaterialKind();
        if (kind == 0) elementMaterialId = material->getMaterialId();
        if (kind == 1) overrideMaterialId = material->getMaterialId();
    }
}

OdResult CDGLevel::readLinkageData(OdDgFiler* filer) {
    // The base goes first, since the texts and handles below are picked from the linkages it
    // reads. Its result is handed back unchanged.
    const OdResult result = OdDgTableRecordImpl::readLinkageData(filer);
    long long rgb[3];
    // A text that does not scan leaves hasTrueColor and trueColor as they were.
    if (dgn::scanTrueColorText(getStringLinkage(dgn::kLevelTrueColorString), rgb)) {
        hasTrueColor = true;
        // Each number is cut to its low byte: "-1 256 300" gives 255, 0 and 44.
        trueColor.setRGB(OdUInt8(rgb[0] & 0xFF), OdUInt8(rgb[1] & 0xFF), OdUInt8(rgb[2] & 0xFF));
    }
    dgn::splitMaterialText(getStringLinkage(dgn::kLevelElementMaterialString), elementMaterialPalette,
                           elementMaterialName);
    dgn::splitMaterialText(getStringLinkage(dgn::kLevelOverrideMaterialString), overrideMaterialPalette,
                           overrideMaterialName);
    readMaterialLinkages();
    return result;
}

// The joined form, unless the two do not split back out of it (a name holding a quote, say) while
// the stored text does give them: that text is kept as it is rather than rewritten into one that
// reads back otherwise.
void CDGLevel::keepOrJoinMaterialText(OdUInt32 stringId, const OdString& palette, const OdString& name) {
    const OdString stored = getStringLinkage(stringId);
    const OdString joined = dgn::joinMaterialText(palette, name);
    // Unchanged, the linkages stay as they were read.
    if (stored == joined) return;
    // Tests whether the joined text survives a round trip. With palette P and name A"B it is "P"
    // "A"B", whose last two quotes enclose just B, so the name would come back wrong.
    OdString p, n;
    dgn::splitMaterialText(joined, p, n);
    if (p != palette || n != name) {
        // A stored bare text A"B has a single quote, so it splits into an empty palette and the
        // name A"B. If those are still the current values it stays; if the stored text does not
        // give them either, the joined form is written after all.
        dgn::splitMaterialText(stored, p, n);
        if (p == palette && n == name) return;
    }
    setStringLinkage(stringId, joined);
}

void CDGLevel::writeLinkageData(OdDgFiler* filer) {
    // While the raw linkage area is kept, the linkages are not rebuilt from the fields.
    if (!keepsRawLinkageArea()) {
        keepOrJoinMaterialText(dgn::kLevelElementMaterialString, elementMaterialPalette, elementMaterialName);
        keepOrJoinMaterialText(dgn::kLevelOverrideMaterialString, overrideMaterialPalette, overrideMaterialName);
        removeLinkagesById(dgn::linkageids::kFill);
        // The position in this array is the material kind that readMaterialLinkages looks for, so
        // the order matters. A handle of 0 means no material and gets no linkage.
        const OdUInt64 handles[2] = {elementMaterialId, overrideMaterialId};
        for (OdUInt32 kind = 0; kind < 2; ++kind) {
            if (!handles[kind]) continue;
            OdDgInternalMaterialLinkagePtr material = OdDgInternalMaterialLinkage::createObject();
            material->setMaterialKind(kind);
            material->setMaterialId(handles[kind]);
            addLinkage(dgn::linkageids::kFill, material.get());
        }
    }
    // Comes last, so that the base writes the linkages as just updated.
    OdDgTableRecordImpl::writeLinkageData(filer);
}

// The used bit is set on each arrival and cleared only when the count drops from 1 to 0: after two
// arrivals the first departure leaves it set, the second clears it. A departure at 0 changes
// nothing, so the count cannot go below zero and a bit that came from the file stays.
void CDGLevel::countUse(bool arriving) {
    if (arriving) {
        ++usageCount;
        flags |= dgn::levelflags::kUsed;
    } else if (usageCount > 0) {
        if (--usageCount == 0) flags &= static_cast<OdUInt16>(~dgn::levelflags::kUsed);
    }
}

// ---- OdDgLevelTableRecord ----

CDGLevel* OdDgLevelTableRecord::level() const {
    // The checked cast turns an impl of the wrong kind into an exception, so the callers use the
    // result without testing it for null.
    auto* impl = dynamic_cast<CDGLevel*>(this->impl());
    if (!impl) throw OdError_NotThatKindOfClass(isA() ? isA()->name() : OdString(), OdString(u"CDGLevel"));
    return impl;
}

namespace {
bool flag(const CDGLevel* l, OdUInt16 bit) { return (l->flags & bit) != 0; }
void setFlag(CDGLevel* l, OdUInt16 bit, bool on) {
    // Both operands are widened to int, which gives ~bit high bits as well; the cast brings the
    // result back to 16 bits.
    l->flags = static_cast<OdUInt16>(on ? (l->flags | bit) : (l->flags & ~bit));
}
}  // namespace

// Only the low 16 bits reach the colour object, so a stored 0xFFFFFFFF comes out as 65535.
// getElementColorIndex gives the whole word.
void OdDgLevelTableRecord::getElementColor(OdCmColorBase& color) const {
    color.setColorIndex(static_cast<OdUInt16>(level()->elementColor));
}
void OdDgLevelTableRecord::setElementColor(const OdCmColorBase& color) {
    assertWriteEnabled();
    level()->elementColor = static_cast<OdInt32>(static_cast<OdUInt32>(color.colorIndex()));
}
// All 32 bits are returned. 0xFFFFFFFF is the value for which subSetAttributes sets no colour.
OdUInt32 OdDgLevelTableRecord::getElementColorIndex() const { return static_cast<OdUInt32>(level()->elementColor); }
void OdDgLevelTableRecord::setElementColorIndex(OdUInt32 index) {
    assertWriteEnabled();
    level()->elementColor = static_cast<OdInt32>(index);
}
OdInt32 OdDgLevelTableRecord::getElementLineStyleEntryId() const { return level()->elementLineStyle; }
void OdDgLevelTableRecord::setElementLineStyleEntryId(OdInt32 style) {
    assertWriteEnabled();
    level()->elementLineStyle = style;
}
OdUInt32 OdDgLevelTableRecord::getElementLineWeight() const {
    return static_cast<OdUInt32>(level()->elementLineWeight);
}
void OdDgLevelTableRecord::setElementLineWeight(OdUInt32 weight) {
    assertWriteEnabled();
    level()->elementLineWeight = static_cast<OdInt32>(weight);
}
void OdDgLevelTableRecord::getOverrideColor(OdCmColorBase& color) const {
    color.setColorIndex(static_cast<OdUInt16>(level()->overrideColor));
}
void OdDgLevelTableRecord::setOverrideColor(const OdCmColorBase& color) {
    assertWriteEnabled();
    level()->overrideColor = static_cast<OdInt32>(static_cast<OdUInt32>(color.colorIndex()));
}
OdUInt32 OdDgLevelTableRecord::getOverrideColorIndex() const { return static_cast<OdUInt32>(level()->overrideColor); }
void OdDgLevelTableRecord::setOverrideColorIndex(OdUInt32 index) {
    assertWriteEnabled();
    level()->overrideColor = static_cast<OdInt32>(index);
}
OdInt32 OdDgLevelTableRecord::getOverrideLineStyleEntryId() const { return level()->overrideLineStyle; }
void OdDgLevelTableRecord::setOverrideLineStyleEntryId(OdInt32 style) {
    assertWriteEnabled();
    level()->overrideLineStyle = style;
}
OdUInt32 OdDgLevelTableRecord::getOverrideLineWeight() const {
    return static_cast<OdUInt32>(level()->overrideLineWeight);
}
void OdDgLevelTableRecord::setOverrideLineWeight(OdUInt32 weight) {
    assertWriteEnabled();
    level()->overrideLineWeight = static_cast<OdInt32>(weight);
}

// Each use defines a getter and a setter for one bit of the flags word, with the write check in
// the setter.
#define DGN_LEVEL_FLAG(GET, SET, BIT)                                     \
    bool OdDgLevelTableRecord::GET() const { return flag(level(), BIT); } \
    void OdDgLevelTableRecord::SET(bool on) {                             \
        assertWriteEnabled();                                             \
        setFlag(level(), BIT, on);                                        \
    }
DGN_LEVEL_FLAG(getUseOverrideColorFlag, setUseOverrideColorFlag, dgn::levelflags::kOverrideColor)
DGN_LEVEL_FLAG(getUseOverrideLineStyleFlag, setUseOverrideLineStyleFlag, dgn::levelflags::kOverrideLineStyle)
DGN_LEVEL_FLAG(getUseOverrideLineWeightFlag, setUseOverrideLineWeightFlag, dgn::levelflags::kOverrideLineWeight)
DGN_LEVEL_FLAG(getUseOverrideMaterialFlag, setUseOverrideMaterialFlag, dgn::levelflags::kOverrideMaterial)
DGN_LEVEL_FLAG(getIsDisplayedFlag, setIsDisplayedFlag, dgn::levelflags::kDisplayed)
#undef DGN_LEVEL_FLAG

void OdDgLevelTableRecord::setIsPlotFlag(bool on) { setFlag(level(), dgn::levelflags::kPlotted, on); }
void OdDgLevelTableRecord::setFlagBit10(bool on) { setFlag(level(), dgn::levelflags::kBit10, on); }
void OdDgLevelTableRecord::setIsFrozenFlag(bool on) { setFlag(level(), dgn::levelflags::kFrozen, on); }
bool OdDgLevelTableRecord::getIsPlotFlag() const { return flag(level(), dgn::levelflags::kPlotted); }
bool OdDgLevelTableRecord::getIsFrozenFlag() const { return flag(level(), dgn::levelflags::kFrozen); }

OdString OdDgLevelTableRecord::getDescription() const {
    return level()->getStringLinkage(dgn::kLevelDescriptionString);
}
void OdDgLevelTableRecord::setDescription(const OdString& text) {
    assertWriteEnabled();
    level()->setStringLinkage(dgn::kLevelDescriptionString, text);
}
// The option is kept in recordWord3 and goes into the body as given, with no range check.
OdInt32 OdDgLevelTableRecord::getLevelOption() const { return level()->recordWord3; }
void OdDgLevelTableRecord::setLevelOption(OdInt32 option) {
    assertWriteEnabled();
    level()->recordWord3 = option;
}
// The priority is stored in thousandths and the division drops the rest towards zero: 1500 gives 1
// and -999 gives 0. Setting a priority just read can therefore change the stored value, here from
// 1500 to 1000.
OdInt32 OdDgLevelTableRecord::getPriority() const { return level()->displayPriority / 1000; }
void OdDgLevelTableRecord::setPriority(OdInt32 priority) {
    assertWriteEnabled();
    // Limited to -500 to 500 before scaling, so 700 is stored as 500000.
    level()->displayPriority = std::max(-500, std::min(500, priority)) * 1000;
}
OdUInt32 OdDgLevelTableRecord::getLevelEntryId() const { return level()->getEntryId(); }
OdInt32 OdDgLevelTableRecord::getLevelCode() const { return level()->number; }
void OdDgLevelTableRecord::setLevelCode(OdInt32 code) {
    assertWriteEnabled();
    level()->number = code;
}

namespace {
// The handle is resolved through the database hooks at each call. A zero handle, or a database
// without hooks, gives the null id.
OdDgElementId materialIdOf(const CDGLevel* level, OdUInt64 handle) {
    if (!handle) return OdDgElementId();
    OdDgDatabaseHooks* hooks = dgn::databaseHooks(level->database());
    return hooks ? hooks->elementIdForHandle(handle) : OdDgElementId();
}

// A material record keeps its handle and name with an empty palette; anything else clears them.
void takeMaterial(const OdDgElementId& id, OdUInt64& handle, OdString& name, OdString& palette) {
    // Cleared before any test, so that each early return leaves no material behind. Passing a null
    // id is thus the way to remove a material.
    handle = 0;
    name = OdString();
    palette = OdString();
    if (id.isNull()) return;
    const OdDgElementPtr element = id.openElement(OdDg::kForRead);
    const OdDgMaterialTableRecordPtr material = OdDgMaterialTableRecord::queryPtr(element.get());
    if (!material) return;
    // The handle is kept rather than the id because it is what the material linkage stores.
    handle = id.getHandle();
    name = material->getName();
}
}  // namespace

OdDgElementId OdDgLevelTableRecord::getElementMaterialId() const {
    return materialIdOf(level(), level()->elementMaterialId);
}
void OdDgLevelTableRecord::setElementMaterial(const OdDgElementId& id) {
    assertWriteEnabled();
    CDGLevel* l = level();
    takeMaterial(id, l->elementMaterialId, l->elementMaterialName, l->elementMaterialPalette);
}
OdDgElementId OdDgLevelTableRecord::getOverrideMaterialId() const {
    return materialIdOf(level(), level()->overrideMaterialId);
}
void OdDgLevelTableRecord::setOverrideMaterial(const OdDgElementId& id) {
    assertWriteEnabled();
    CDGLevel* l = level();
    takeMaterial(id, l->overrideMaterialId, l->overrideMaterialName, l->overrideMaterialPalette);
}

// Setting one of these texts leaves the material handle alone, whereas setElementMaterial and
// setOverrideMaterial replace handle, name and palette together.
#define DGN_LEVEL_TEXT(GET, SET, FIELD)                                   \
    OdString OdDgLevelTableRecord::GET() const { return level()->FIELD; } \
    void OdDgLevelTableRecord::SET(const OdString& text) {                \
        assertWriteEnabled();                                             \
        level()->FIELD = text;                                            \
    }
DGN_LEVEL_TEXT(getElementMaterialName, setElementMaterialName, elementMaterialName)
DGN_LEVEL_TEXT(getElementMaterialPalette, setElementMaterialPalette, elementMaterialPalette)
DGN_LEVEL_TEXT(getOverrideMaterialName, setOverrideMaterialName, overrideMaterialName)
DGN_LEVEL_TEXT(getOverrideMaterialPalette, setOverrideMaterialPalette, overrideMaterialPalette)
#undef DGN_LEVEL_TEXT

OdUInt32 OdDgLevelTableRecord::getItemCount() const {
    return static_cast<OdUInt32>(level()->materialAssignments.size());
}
// An index past the end gives a default assignment here and is ignored without an error by setItem
// and removeItem.
dgn::LevelMaterialAssignment OdDgLevelTableRecord::getItem(OdUInt32 index) const {
    const auto& items = level()->materialAssignments;
    return index < items.size() ? items[index] : dgn::LevelMaterialAssignment();
}
void OdDgLevelTableRecord::setItem(OdUInt32 index, const dgn::LevelMaterialAssignment& item) {
    assertWriteEnabled();
    auto& items = level()->materialAssignments;
    if (index < items.size()) items[index] = item;
}
void OdDgLevelTableRecord::addItem(const dgn::LevelMaterialAssignment& item) {
    assertWriteEnabled();
    level()->materialAssignments.push_back(item);
}
void OdDgLevelTableRecord::removeItem(OdUInt32 index) {
    assertWriteEnabled();
    auto& items = level()->materialAssignments;
    // The items after the removed one move down by one index.
    if (index < items.size()) items.erase(items.begin() + index);
}

bool OdDgLevelTableRecord::hasRgbColor() const { return level()->hasTrueColor; }
// The colour is returned whether or not there is one, so ask hasRgbColor first.
OdCmEntityColor OdDgLevelTableRecord::getRgbColor() const { return level()->trueColor.entityColor(); }

OdUInt32 OdDgLevelTableRecord::subSetAttributes(OdGiDrawableTraits* traits) const {
    const CDGLevel* l = level();
    OdUInt32 result = OdDgTableRecord::subSetAttributes(traits);
    // The base's answer for these three bits is dropped and rebuilt from the level's own flags;
    // its other bits pass through.
    result &= ~static_cast<OdUInt32>(kLayerFrozen | kLayerOff | kLayerPlottable);
    if (flag(l, dgn::levelflags::kFrozen)) result |= kLayerFrozen;
    // The sense is reversed: the file marks a level as displayed, the drawing side marks it as
    // off.
    if (!flag(l, dgn::levelflags::kDisplayed)) result |= kLayerOff;
    if (flag(l, dgn::levelflags::kPlotted)) result |= kLayerPlottable;
    const OdSmartPtr<OdGiLayerTraits> layer = OdSmartPtr<OdGiLayerTraits>::cast(traits);
    // Traits that are not layer traits get no colour, only the returned bits. Otherwise the low 24
    // bits of the element colour are looked up in the database's colours, except for 0xFFFFFFFF,
    // which sets none.
    const auto index = static_cast<OdUInt32>(l->elementColor);
    if (layer && index != 0xFFFFFFFFu)
        layer->setColor(dgn::entityColorOfWord(dgn::getColorRGB(l->database(), index & 0xFFFFFFu)));
    return result;
}

// Draws nothing itself. It answers true when none of the four override bits is set, and false as
// soon as one is.
bool OdDgLevelTableRecord::subWorldDraw(OdGiWorldDraw*) const {
    const OdUInt16 overrides = dgn::levelflags::kOverrideColor | dgn::levelflags::kOverrideLineStyle |
                               dgn::levelflags::kOverrideLineWeight | dgn::levelflags::kOverrideMaterial;
    return (level()->flags & overrides) == 0;
}

// ---- the level table ----

OdResult CDGLevelTable::readData(OdDgFiler* filer) {
    recordShort1 = filer->readInt16();
    recordShort2 = filer->readInt16();
    // A nonzero handle marks the level table of a reference attachment, for which
    // OdDgLevelTable::add leaves the view masks alone.
    referenceHandle = filer->readUInt64();
    recordDouble1 = filer->readDouble();
    recordDouble2 = filer->readDouble();
    return eOk;
}

void CDGLevelTable::writeData(OdDgFiler* filer) const {
    filer->writeInt16(recordShort1);
    filer->writeInt16(recordShort2);
    filer->writeUInt64(referenceHandle);
    filer->writeDouble(recordDouble1);
    filer->writeDouble(recordDouble2);
}

bool CDGLevelTable::acceptsClass(const OdRxClass* cls) const {
    return cls && OdDgLevelTableRecord::desc() && cls->isDerivedFrom(OdDgLevelTableRecord::desc());
}

namespace {
// Walks the live level records in table order; stops when `visit` answers true.
template <class Visit>
void forEachLevel(const ETable& table, Visit visit) {
    // Members that do not open as level records are passed over. The level handed to `visit` is
    // held by `record` only for that step, so a visitor must copy what it needs and not keep the
    // reference.
    for (OdDbStub* member : table.componentIds()) {
        const OdDgElementId id(member);
        const OdDgLevelTableRecordPtr record = OdDgLevelTableRecord::queryPtr(id.openElement(OdDg::kForRead).get());
        if (record && visit(id, *record->level())) return;
    }
}
}  // namespace

// Looks for the level number, not the entry id. If several levels share the number the first in
// table order is returned, and the null id if there is none.
OdDgElementId CDGLevelTable::getAtNumber(OdUInt32 number) const {
    OdDgElementId found;
    forEachLevel(*this, [&](const OdDgElementId& id, const CDGLevel& level) {
        if (static_cast<OdUInt32>(level.number) != number) return false;
        found = id;
        return true;
    });
    return found;
}

OdUInt32 CDGLevelTable::getMaxEntryIdExceptDefault() const {
    OdUInt32 largest = 0;
    forEachLevel(*this, [&](const OdDgElementId&, const CDGLevel& level) {
        const OdUInt32 e = level.getEntryId();
        // The default level's fixed id is passed over so that it does not push up the ids that add
        // derives from this maximum. A table with no other level gives 0.
        if (e != dgn::kDefaultLevelEntryId && e > largest) largest = e;
        return false;
    });
    return largest;
}

OdUInt32 CDGLevelTable::getMaxNumber() const {
    OdUInt32 largest = 0;
    forEachLevel(*this, [&](const OdDgElementId&, const CDGLevel& level) {
        // The default level is counted here too, but the number 0 that addDefaultRecords gives it
        // cannot raise the maximum.
        largest = std::max(largest, static_cast<OdUInt32>(level.number));
        return false;
    });
    return largest;
}

void CDGLevelTable::addDefaultRecords() {
    // The record goes straight to addComponent. OdDgLevelTable::add would take its number 0 as
    // unset and replace it, and would also register the level in the view masks.
    OdDgLevelTableRecordPtr record = OdDgLevelTableRecord::createObject();
    CDGLevel* level = record->level();
    level->setName(OdString(u"Default"));
    level->setEntryId(dgn::kDefaultLevelEntryId);
    level->number = 0;
    addComponent(record.get());
}

namespace {
CDGLevelTable* levelTableImpl(const OdDgTable* table) {
    auto* impl = dynamic_cast<CDGLevelTable*>(table->impl());
    if (!impl) throw OdError_NotThatKindOfClass(table->isA() ? table->isA()->name() : OdString(), u"CDGLevelTable");
    return impl;
}
}  // namespace

void OdDgLevelTable::add(OdDgElement* element, bool skipMaskUpdate) {
    // Holds a reference so that the element stays alive until add returns or throws.
    OdDgElementPtr held(element);
    assertWriteEnabled();
    const OdDgLevelTableRecordPtr record = OdDgLevelTableRecord::queryPtr(element);
    if (!record)
        throw OdError_NotThatKindOfClass(element && element->isA() ? element->isA()->name() : OdString(),
                                         OdString(u"OdDgLevelTableRecord"));
    CDGLevelTable* table = levelTableImpl(this);
    CDGLevel* level = record->level();
    const OdString name = level->getName();
    // These refusals come before anything is changed, so a rejected level keeps its ids and the
    // table stays as it was.
    if (name.isEmpty()) throw OdError(eEmptyRecordName);
    if (table->getAt(name).isNotNull()) throw OdError(eDuplicateRecordName, name);
    OdUInt32 e = level->getEntryId();
    // An entry id that is nonzero and free is kept. Otherwise the level gets one above the
    // largest: with ids 1, 2 and 5 taken, a second 2 becomes 6, and the gaps at 3 and 4 are not
    // filled.
    if (e == 0 || table->getAt(e).isNotNull()) {
        e = table->getMaxEntryIdExceptDefault() + 1;
        // The default level's id must not go to another level. Reaching it means that the largest
        // other id lies just below, so the id after the default's is free.
        if (e == dgn::kDefaultLevelEntryId) e = dgn::kDefaultLevelEntryId + 1;
        level->setEntryId(e);
    }
    auto n = static_cast<OdUInt32>(level->number);
    // 0 counts as unset. The entry id is the first choice for the number: a level with id 6 gets 6
    // if that is free, and if it is taken while the largest number is 9, it gets 10.
    if (n == 0 || table->getAtNumber(n).isNotNull()) {
        n = table->getAtNumber(e).isNotNull() ? table->getMaxNumber() + 1 : e;
        level->number = static_cast<OdInt32>(n);
    }
    // Added only once the ids are settled, since the lookups above walk the table and would find
    // the level itself and take its own ids for duplicates.
    table->addComponent(element);
    // The masks of the views learn of the level; those of a reference attachment's level table
    // wait for reference attachments.
    if (skipMaskUpdate || table->referenceHandle != 0) return;
    // The masks are given the entry id as settled above, not the level number. Without database
    // hooks nothing is registered.
    if (OdDgDatabaseHooks* hooks = dgn::databaseHooks(table->database())) hooks->registerLevelInMasks(e);
}

OdDgElementId OdDgLevelTable::getAtNumber(OdUInt32 number) const { return levelTableImpl(this)->getAtNumber(number); }

void OdDgLevelTable::addDefaultRecords() { levelTableImpl(this)->addDefaultRecords(); }

// ---- the level mask index table ----

OdResult OdDgLevelMaskIndexTableRecordImpl::readData(OdDgFiler* filer) {
    // The mask index is kept as the record's entry id, which lets addIndexRecord find a duplicate
    // with the table's lookup by id. The three words after it are not kept, and writeData puts 0
    // in their place.
    setEntryId(static_cast<OdUInt32>(filer->readInt32()));
    for (int i = 0; i < 3; ++i) filer->readInt32();
    return eOk;
}

void OdDgLevelMaskIndexTableRecordImpl::writeData(OdDgFiler* filer) const {
    filer->writeInt32(static_cast<OdInt32>(getEntryId()));
    for (int i = 0; i < 3; ++i) filer->writeInt32(0);
}

namespace {
OdDgLevelMaskIndexTableRecordImpl* maskRecordImpl(const OdDgElement* record) {
    auto* impl = dynamic_cast<OdDgLevelMaskIndexTableRecordImpl*>(record->impl());
    if (!impl)
        throw OdError_NotThatKindOfClass(record->isA() ? record->isA()->name() : OdString(),
                                         u"OdDgLevelMaskIndexTableRecordImpl");
    return impl;
}
}  // namespace

OdUInt32 OdDgLevelMaskIndexTableRecord::getMaskIndex() const { return maskRecordImpl(this)->getEntryId(); }
void OdDgLevelMaskIndexTableRecord::setMaskIndex(OdUInt32 index) {
    assertWriteEnabled();
    maskRecordImpl(this)->setEntryId(index);
}

OdResult OdDgLevelMaskIndexTableImpl::readData(OdDgFiler* filer) {
    filer->readInt32();
    // Only the middle one of the three words is kept; writeData writes the outer two as 0.
    maxMaskIndex = static_cast<OdUInt32>(filer->readInt32());
    filer->readInt32();
    return eOk;
}

void OdDgLevelMaskIndexTableImpl::writeData(OdDgFiler* filer) const {
    filer->writeInt32(0);
    filer->writeInt32(static_cast<OdInt32>(maxMaskIndex));
    filer->writeInt32(0);
}

OdUInt32 OdDgLevelMaskIndexTableImpl::getMaskIndexByName(const OdString& name) {
    if (nameMapDirty) {
        // Built aside and swapped in at the end, so that if a member of the wrong class throws,
        // the old map and the dirty flag stay as they were.
        std::map<OdString, OdUInt32> rebuilt;
        for (OdDbStub* member : componentIds()) {
            const OdDgElementPtr element = OdDgElementId(member).openElement(OdDg::kForRead);
            if (!element) continue;
            const OdDgLevelMaskIndexTableRecordPtr record = OdDgLevelMaskIndexTableRecord::queryPtr(element.get());
            if (!record)
                throw OdError_NotThatKindOfClass(element->isA() ? element->isA()->name() : OdString(),
                                                 OdString(u"OdDgLevelMaskIndexTableRecord"));
            // If two records share a name, the later one in table order wins.
            rebuilt[record->getName()] = record->getMaskIndex();
        }
        nameMap.swap(rebuilt);
        nameMapDirty = false;
    }
    const auto it = nameMap.find(name);
    // An unknown name gives 0, which cannot be told from a record whose index is 0.
    return it == nameMap.end() ? 0 : it->second;
}

OdDgLevelMaskIndexTableImpl* OdDgLevelMaskIndexTable::maskTable() const {
    auto* impl = dynamic_cast<OdDgLevelMaskIndexTableImpl*>(this->impl());
    if (!impl) throw OdError_NotThatKindOfClass(isA() ? isA()->name() : OdString(), u"OdDgLevelMaskIndexTableImpl");
    return impl;
}

OdUInt32 OdDgLevelMaskIndexTable::getMaxMaskIndex() const { return maskTable()->maxMaskIndex; }

void OdDgLevelMaskIndexTable::setMaxMaskIndex(OdUInt32 index) {
    assertWriteEnabled();
    maskTable()->maxMaskIndex = index;
}

void OdDgLevelMaskIndexTable::addIndexRecord(OdDgElement* element) {
    OdDgElementPtr held(element);
    assertWriteEnabled();
    const OdDgLevelMaskIndexTableRecordPtr record = OdDgLevelMaskIndexTableRecord::queryPtr(element);
    if (!record)
        throw OdError_NotThatKindOfClass(element && element->isA() ? element->isA()->name() : OdString(),
                                         OdString(u"OdDgLevelMaskIndexTableRecord"));
    OdDgLevelMaskIndexTableImpl* table = maskTable();
    const OdString name = record->getName();
    if (name.isEmpty()) throw OdError(eEmptyRecordName);
    if (table->getAt(name).isNotNull()) throw OdError(eDuplicateRecordName, name);
    const OdUInt32 index = record->getMaskIndex();
    // Unlike the level table, which assigns a new id, this one refuses an index already in use.
    if (table->getAt(index).isNotNull()) throw OdError(eDuplicateIndex);
    table->addComponent(element);
    // Adding only ever raises the maximum: from 4, adding index 7 makes it 7, and adding 3 after
    // that leaves it at 7.
    if (index > table->maxMaskIndex) table->maxMaskIndex = index;
    // The next lookup by name rebuilds the map and so finds the new record.
    table->nameMapDirty = true;
}

OdUInt32 OdDgLevelMaskIndexTable::getMaskIndexByName(const OdString& name) const {
    // A lookup may rebuild the map even though this method is const, because maskTable returns an
    // impl that can be changed.
    return maskTable()->getMaskIndexByName(name);
}
