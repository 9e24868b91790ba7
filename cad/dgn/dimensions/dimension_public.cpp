// The public dimension class: its getters and setters over the record, the points, the options
// and the info linkage; the writers of the settings records; the flag accessors; the tool
// interface of the kinds; copies; and the door to the drawing service.

#include <atomic>
#include <cmath>

#include "cadkit/code_pages.h"
#include "dimension.h"
#include "dimension_draw_service.h"
#include "elements/element_record.h"
#include "models/model_classes.h"
#include "platform/common/byte_order.h"
#include "text/font_table.h"

namespace {

// A plain pointer that this code neither owns nor deletes, so a registered service has to outlive
// the draws and explodes that use it. The atomic lets one thread register while another draws.
// Null means no service, which subWorldDraw and doExplodeToElements handle separately.
std::atomic<const dgn::DimensionDrawService*> gDrawService{nullptr};

// The info linkage values, by where the linkage keeps them: doubles and 16-bit numbers by their
// presence bit, switches as bits of option word 3 (bits 0-2 of which hold a number of its own).
namespace info {
// The numbers index one presence field shared by doubles and 16-bit values, so hasField(0) asks
// for the text mode and hasField(6) for factor 1. Reusing a number for a second value would make
// the two share their presence.
constexpr int kFactor1 = 6, kFactor2 = 7, kFactor3 = 8, kOptional1 = 9, kDistance2 = 13, kDistance1 = 14, kLength1 = 16,
              kOptional2 = 18;  // doubles
// The optional doubles: values 2 and 3 keep no presence of their own when set, and value 4 loses
// it at 0, so the dimension sets it with every value it stores (a value set reads back).
constexpr int kOptionalValue1 = 2, kOptionalValue2 = 3, kOptionalValue3 = 4;
constexpr int kTextMode = 0, kCode2 = 1;  // 16-bit numbers
// The two small counts are packed choices of option word 2 (E in bits 0-2, G in bits 3-4), read
// from the word whenever the dimension has a linkage: a count set to 0 reads back as 0 even when
// the word it leaves is 0.
constexpr char kCount1Choice = 'E', kCount2Choice = 'G';
// Reads bits 0-2: 1 gives 0, while 2, 3 and 4 give themselves, and what is left (0, 5, 6, 7) gives
// 1. A word of 0 thus reads 1, the same as getInfoCount1 gives without a linkage.
constexpr OdUInt32 count1Of(OdUInt32 word) {
    const OdUInt32 v = word & 7u;
    return v == 1 ? 0u : (v >= 2 && v <= 4) ? v : 1u;
}
// Reads bits 3-4 in place, without shifting: 0x8 gives 1, 0x10 gives 2, and both 0 and 0x18 give
// 0. A dimension without a linkage does not come here; getInfoCount2 answers 2 for it.
constexpr OdUInt32 count2Of(OdUInt32 word) {
    const OdUInt32 v = word & 0x18u;
    return v == 0x8 ? 1u : v == 0x10 ? 2u : 0u;
}
// Switch n (1-14) is bit 7 + n of option word 3; the minimum-leader switch bit 22.
constexpr int flagBit(int n) { return 7 + n; }
// The bit next to the highest switch: flagBit(14) is 21. A fifteenth switch under the same formula
// would land on this one.
constexpr int kMinLeaderBit = 22;
}  // namespace info

// The model that owns the dimension, or null (`ownedByOther` set when an owner is no model).
OdDgModelPtr owningModel(const OdDgElement* e, bool* ownedByOther = nullptr) {
    // No owner gives null and leaves ownedByOther as it was, so a caller can tell an ownerless
    // dimension from one whose owner is something other than a model.
    const OdDgElementId owner = e->ownerId();
    if (owner.isNull()) return OdDgModelPtr();
    OdDgElementPtr o = owner.openElement(OdDg::kForRead);
    OdDgModelPtr model = OdDgModel::queryPtr(o.get());
    if (!model && o && ownedByOther) *ownedByOther = true;
    return model;
}

// The linkage's copy goes through its setters, which store values 2 and 3 without their presence
// and drop value 4's at 0: a dimension that copied a linkage as read would lose those values
// when written again. The copy here keeps every field the source has, and the bytes of its
// stored record that no field holds, so that an edit of one field changes no other byte.
void copyInfo(OdDgDimensionInfoLinkage& to, const OdDgDimensionInfoLinkage& from) {
    // The order matters: the field copy runs through the setters that lose presence, so the marks
    // for bits 2 to 4 are put back after it. A mark is set just where the source has it, so an
    // absent value stays absent.
    to.copyInfoFrom(from);
    for (int bit : {2, 3, 4})
        if (from.hasField(bit)) to.setHasField(bit, true);
    to.keepStoredBytesOf(from);
}

}  // namespace

void dgn::setDimensionDrawService(const DimensionDrawService* service) { gDrawService = service; }
const dgn::DimensionDrawService* dgn::dimensionDrawService() { return gDrawService; }

// ---- EDimension: linkages ----

OdResult EDimension::readLinkageData(OdDgFiler* filer) {
    // The base class reads the linkages first; the objects below are built from what it stored.
    // The info, the overall values and the proxy state are reset before the result is looked at,
    // so a failed read leaves none of these from an earlier record.
    const OdResult rc = CDGElementGeneral::readLinkageData(filer);
    proxyCellValid_ = false;
    info_ = OdDgDimensionInfoLinkagePtr();
    overall_ = OdDgDimensionOverallLinkagePtr();
    if (rc != eOk) return rc;
    // The proxy cell pictures the dimension while its check word is the word sum of the record
    // as stored (its own block left out).
    const auto* cell = dynamic_cast<const OdDgDimOptionProxyCell*>(options_[18].get());
    if (cell && !keptRaw_ && filer->filerType() == OdDgFiler::kFileFiler) {
        const OdUInt64 size = filer->length();
        // The linkages start 4 bytes plus attributeIndex 16-bit words into the record: an index of
        // 50 puts them at byte 104, and a record of 300 bytes then has 196 bytes of linkages.
        const OdUInt64 linkageStart = 4 + 2 * OdUInt64{header_.attributeIndex};
        // The checksum takes 32-bit sizes, and size - linkageStart is unsigned. A record too long,
        // or an index pointing past the end, skips the test and leaves the proxy cell not valid.
        if (size <= 0xFFFFFFFFull && linkageStart <= size) {
            std::vector<OdUInt8> record(static_cast<size_t>(size));
            // The whole record is read again from its first byte, so the position is remembered
            // here and restored after, or whatever reads next from this filer would start at the
            // wrong place.
            const OdUInt64 at = filer->tell();
            filer->seek(0, cadkit::kSeekBegin);
            if (size) filer->readBytes(record.data(), static_cast<OdUInt32>(size));
            filer->seek(static_cast<OdInt64>(at), cadkit::kSeekBegin);
            OdUInt16 sum = 0;
            // The third argument is the byte count of the linkage area, not its offset. When no
            // sum can be computed the cell stays not valid, as set at the top.
            if (dgn::computeDimensionChecksum(record.data(), static_cast<OdUInt32>(size),
                                              static_cast<OdUInt32>(size - linkageStart), &sum))
                proxyCellValid_ = sum == cell->getCellFlags();
        }
    }
    loadLinkageObjects();
    return rc;
}

// Called with the finished bytes of the record, since the sum covers them as stored. A cell that
// still pictures the dimension gets a new sum, which readLinkageData compares on the next read;
// one that no longer does gets none. linkageStart must not exceed size, because the subtraction is
// unsigned.
void EDimension::finishWrittenRecord(OdUInt8* record, OdUInt32 size, OdUInt32 linkageStart) const {
    if (!proxyCellValid_ || keptRaw_ || !dynamic_cast<const OdDgDimOptionProxyCell*>(options_[18].get())) return;
    OdUInt16 sum = 0;
    if (dgn::computeDimensionChecksum(record, size, size - linkageStart, &sum))
        dgn::storeDimensionChecksum(record, size, sum);
}

// Splits the stored dimension linkages into working copies: text items grouped by number, the
// first info linkage and the first overall linkage. Later ones of those two types are not loaded
// but stay among the stored linkages. replaceDimensionLinkage also replaces the first of a type,
// so what is read here is what gets rewritten.
void EDimension::loadLinkageObjects() {
    // Taken from the stored linkages, the info goes back as it was stored until it changes.
    infoChanged_ = false;
    OdDgAttributeLinkagePtrArray list;
    getLinkagesById(dgn::linkageids::kDimension, list);
    bool haveInfo = false, haveOverall = false;
    textItems_.clear();
    for (const OdDgAttributeLinkagePtr& l : list) {
        if (const auto* t = dynamic_cast<const OdDgDimensionTextItemLinkage*>(l.get())) {
            // Items with the same number go into one group, and groups keep the order in which
            // their numbers first appear: numbers 3, 1, 3 give group 3 with two items, then group
            // 1 with one.
            const OdUInt32 key = t->getTextItemNumber();
            auto group =
                std::find_if(textItems_.begin(), textItems_.end(), [&](const auto& g) { return g.first == key; });
            if (group == textItems_.end()) group = textItems_.insert(textItems_.end(), {key, {}});
            group->second.push_back(dgn::copyTextItem(*t));
        }
        if (!haveInfo)
            if (const auto* i = dynamic_cast<const OdDgDimensionInfoLinkage*>(l.get())) {
                // A copy, not the stored object itself: edits to info_ leave the stored linkage
                // untouched until writeLinkageData puts the new one in its place.
                info_ = OdDgDimensionInfoLinkage::createObject();
                copyInfo(*info_, *i);
                haveInfo = true;
            }
        if (!haveOverall)
            if (const auto* o = dynamic_cast<const OdDgDimensionOverallLinkage*>(l.get())) {
                overall_ = OdDgDimensionOverallLinkage::createObject();
                overall_->copyOverallFrom(*o);
                overall_->keepStoredBytesOf(*o);
                haveOverall = true;
            }
    }
    // Just loaded, the overall values match the stored linkage, so a write has nothing to replace
    // until setOverallAngle sets the mark again.
    overallChanged_ = false;
}

namespace {
// The first stored dimension linkage of that type goes; the object, when it has something to
// store, is added in its place (after the others when there was none). The others are written
// again from their classes, which give back the bytes and size they were read with.
void replaceDimensionLinkage(CDGElementGeneral& e, OdUInt32 type, const OdDgDimensionLinkage* with) {
    // Builds a new list and hands it back whole. A null `with` means removal: the match is skipped
    // and nothing takes its place.
    OdDgAttributeLinkagePtrArray list;
    e.getLinkagesById(dgn::linkageids::kDimension, list);
    OdDgAttributeLinkagePtrArray kept;
    bool removed = false;
    for (const OdDgAttributeLinkagePtr& l : list) {
        const auto* d = dynamic_cast<const OdDgDimensionLinkage*>(l.get());
        if (!removed && d && d->getDimensionLinkageType() == type) {
            removed = true;
            // Pushed at the position of the one removed, so the order of the linkages does not
            // change. The const_cast is there because the list holds pointers to non-const
            // linkages.
            if (with) kept.push_back(OdDgAttributeLinkagePtr(const_cast<OdDgDimensionLinkage*>(with)));
            continue;
        }
        kept.push_back(l);
    }
    // Nothing found and nothing to add: the stored linkages are not even set again.
    if (!removed && !with) return;
    if (!removed) kept.push_back(OdDgAttributeLinkagePtr(const_cast<OdDgDimensionLinkage*>(with)));
    e.setLinkagesById(dgn::linkageids::kDimension, kept);
}
}  // namespace

// Edits reach the stored linkages here, before the base class writes them out. Without a database,
// or while the raw linkage area is kept, that step is passed over and the base class writes what
// it holds.
void EDimension::writeLinkageData(OdDgFiler* filer) {
    if (database() && !keepsRawLinkageArea()) {
        // Type 6 is the info linkage. One with no value left is passed as null, which removes the
        // stored linkage instead of writing an empty one.
        if (infoChanged_) replaceDimensionLinkage(*this, 6, info_ && !info_->isInfoEmpty() ? info_.get() : nullptr);
        if (overallChanged_) {
            // Type 0 is the overall linkage; it is stored while at least one of its three values
            // is present and removed otherwise.
            const bool any = overall_ && (overall_->hasOverallValueA() || overall_->hasOverallValueB() ||
                                          overall_->hasOverallValueC());
            replaceDimensionLinkage(*this, 0, any ? overall_.get() : nullptr);
            overallChanged_ = false;
        }
    }
    CDGElementGeneral::writeLinkageData(filer);
}

// Hands out a copy, so a change to it has no effect until it is given back through setInfoLinkage.
// An object made because none existed is not attached to the dimension either. changeInfo and
// setSizes follow this take, change and give back sequence.
OdDgDimensionInfoLinkagePtr EDimension::getInfoLinkage(bool createWhenAbsent) const {
    if (!info_) return createWhenAbsent ? OdDgDimensionInfoLinkage::createObject() : OdDgDimensionInfoLinkagePtr();
    OdDgDimensionInfoLinkagePtr copy = OdDgDimensionInfoLinkage::createObject();
    copyInfo(*copy, *info_);
    return copy;
}

// Tests presence, not size: a distance stored as 0 still counts as an elbow length.
bool EDimension::hasElbowLength() const { return info_ && info_->hasField(info::kDistance2); }

void EDimension::setInfoLinkage(const OdDgDimensionInfoLinkage* linkage) {
    if (!linkage) {
        info_ = OdDgDimensionInfoLinkagePtr();
        return;
    }
    if (!info_) info_ = OdDgDimensionInfoLinkage::createObject();
    // A fresh copy, so that values the given linkage lacks do not linger.
    OdDgDimensionInfoLinkagePtr fresh = OdDgDimensionInfoLinkage::createObject();
    // The linkage is copied rather than kept, so the caller may go on changing or release its own
    // object. infoChanged_ is what makes the next writeLinkageData store the copy.
    copyInfo(*fresh, *linkage);
    info_ = fresh;
    infoChanged_ = true;
}

// Without a stored value C the angle is pi/2, a right angle, in radians.
double EDimension::getOverallAngle() const {
    return overall_ && overall_->hasOverallValueC() ? overall_->getOverallValueC() : 1.5707963267948966;
}

// Changes value C alone; values A and B of an existing linkage stay as they are.
void EDimension::setOverallAngle(double angle) {
    if (!overall_) overall_ = OdDgDimensionOverallLinkage::createObject();
    overall_->setOverallValueC(angle);
    overallChanged_ = true;
}

// ---- OdDgDimension: record fields ----

namespace {
// The write check, the change, then the changed marks (which drop the proxy cell).
template <class F>
void changeSetting(OdDgDimension* d, F&& change) {
    OdDgElement::checkWriteAndRecord(d);
    change(*d->dimension());
    d->dimension()->markChanged();
}
}  // namespace

void OdDgDimension::setDimensionKind(OdUInt32 kind) {
    changeSetting(this, [&](EDimension& e) {
        // Tested before the cast to one byte, which would otherwise turn 0x105 into kind 5.
        if (kind <= 0xFF) e.setDimensionKind(static_cast<OdUInt8>(kind));
    });
}
void OdDgDimension::setAltLineStyle(OdInt32 style) {
    changeSetting(this, [&](EDimension& e) { e.record().altSymbology.first = static_cast<OdUInt32>(style); });
}
void OdDgDimension::setAltLineWeight(OdInt32 weight) {
    changeSetting(this, [&](EDimension& e) {
        // The two negative weights are kept in the unsigned field as 0xFFFFFFFF (-1) and
        // 0xFFFFFFFE (-2); outside them 0-31 is accepted. A weight of 32 leaves the field as it
        // was.
        if ((weight >= 0 && weight <= 31) || weight == -1 || weight == -2)
            e.record().altSymbology.second = static_cast<OdUInt32>(weight);
    });
}
void OdDgDimension::setAltColor(OdUInt32 color) {
    changeSetting(this, [&](EDimension& e) { e.record().altSymbology.third = color; });
}
void OdDgDimension::setScaleFactor(double factor) {
    changeSetting(this, [&](EDimension& e) {
        // isfinite is needed beside the comparison: NaN already fails factor > 0, but infinity
        // would pass it.
        if (factor > 0 && std::isfinite(factor)) e.record().scaleFactor = factor;
    });
}
void OdDgDimension::setKindSelector(OdUInt32 selector) {
    changeSetting(this, [&](EDimension& e) {
        if (selector <= 7) e.record().kindSelector = static_cast<OdUInt8>(selector);
    });
}
void OdDgDimension::setTextStyleId(OdUInt32 entryId) {
    changeSetting(this, [&](EDimension& e) { e.record().textStyleId = entryId; });
}

// Bits of `bits` outside the mask are dropped, so a caller cannot disturb its neighbours: mask
// 0x600 with bits 0x201 sets bits 9-10 to 1 and leaves bit 0 alone.
void OdDgDimension::setFlagBits(OdUInt32 mask, OdUInt32 bits) {
    checkWriteAndRecord(this);
    // The drawing's cache goes with any change; the proxy cell still pictures the dimension.
    dimension()->clearDrawCache();
    OdUInt32& word = dimension()->record().flagsB;
    word = (word & ~mask) | (bits & mask);
}
void OdDgDimension::setAuxBit(int bit, bool on) {
    checkWriteAndRecord(this);
    // Four switches, bits 0-3; another number changes nothing. The range test also keeps the shift
    // below from getting a negative count.
    if (bit < 0 || bit > 3) return;
    OdInt16& word = dimension()->record().auxShort;
    word = static_cast<OdInt16>(on ? word | (1 << bit) : word & ~(1 << bit));
}

// ---- points ----

namespace {
// A text the dimension can store: OdError 5 for one its code page cannot hold or longer than
// 4095 bytes.
void checkPointText(const EDimension& e, const OdString& text) {
    bool lossy = false;
    // The limit counts bytes in the dimension's code page, not characters: 2100 characters that
    // take two bytes come to 4200 and are refused.
    const OdAnsiString bytes = cadkit::wideToMultiByte(text, e.codePage(), &lossy);
    if (lossy || bytes.getLength() > 4095) throw OdError(eInvalidInput, OdString(u"a text the dimension cannot store"));
}
// Texts are numbered 1-6 in the point and 0-5 in the value's array, hence t - 1. assign is the
// reverse and uses the same numbering.
DimensionPointValue valueOf(const CDGDimensionPoint& p) {
    DimensionPointValue v;
    v.position = p.getPoint();
    v.firstOffset = p.getFirstDistance();
    v.secondOffset = p.getSecondDistance();
    v.reserved = p.getPointValue();
    v.flags = p.flags();
    v.reserved2 = p.extraWord();
    for (int t = 1; t <= 6; ++t) p.getText(t, v.texts[t - 1]);
    return v;
}
// Writes without checking: the caller has to have run checkPointText on the texts and must mark
// the change afterwards. The flags word goes in before the texts, and a text the value lacks is
// not written.
void assign(EDimension& e, OdUInt32 index, const DimensionPointValue& v) {
    CDGDimensionPoint& p = e.getPoint(index);
    p.setPoint(v.position);
    p.setFirstDistance(v.firstOffset);
    p.setSecondDistance(v.secondOffset);
    p.setPointValue(v.reserved);
    p.setExtraWord(v.reserved2);
    p.setFlags(v.flags);
    for (int t = 1; t <= 6; ++t)
        if (v.hasText(t - 1)) e.setPointText(index, t, v.texts[t - 1]);
}
}  // namespace

DimensionPointValue OdDgDimension::getPoint(OdUInt32 index) const { return valueOf(dimension()->getPoint(index)); }

void OdDgDimension::setPoint(OdUInt32 index, const DimensionPointValue& point) {
    checkWriteAndRecord(this);
    EDimension& e = *dimension();
    // Called for its exception alone: a bad index throws here, ahead of the text checks and the
    // writes.
    e.getPoint(index);  // 28 before anything changes
    // The texts are checked first, so that a refused text leaves the point as it was.
    for (int t = 0; t < 6; ++t)
        if (point.hasText(t)) checkPointText(e, point.texts[t]);
    assign(e, index, point);
    e.markChanged();
}

void OdDgDimension::addPoint(const DimensionPointValue& point) {
    checkWriteAndRecord(this);
    EDimension& e = *dimension();
    // Appends an empty point, then lets setPoint fill it by its index, so the new point passes the
    // same text checks as an existing one. If the append fails, the method returns without an
    // error and without a point.
    if (e.addPoint(CDGDimensionPoint()) != eOk) return;
    try {
        setPoint(e.getPointCount() - 1, point);
    } catch (...) {
        // A point that cannot be filled is not kept half made (fewer points keep the others).
        (void)e.setPointCount(e.getPointCount() - 1);
        throw;
    }
    e.markChanged();
}

// Clears the record, then packs the point's separate flags into one word: bit 0 flag 0, bits 1-2
// the first code, bits 3-5 flags 3-5, bits 6-7 the second code, bits 8-13 the presence of texts
// 1-6, bit 14 flag 14. A first code of 2 with text 1 present gives 0x0104.
DimensionPointRecord& OdDgDimension::getDimPoint(DimensionPointRecord& record, OdUInt32 index) const {
    record = DimensionPointRecord();
    const CDGDimensionPoint& p = dimension()->getPoint(index);
    record.position = p.getPoint();
    record.firstOffset = p.getFirstDistance();
    record.secondOffset = p.getSecondDistance();
    for (int t = 1; t <= 6; ++t) p.getText(t, record.texts[t - 1]);
    OdUInt16 f = 0;
    f |= p.getFlag0() ? 1u : 0u;
    f |= static_cast<OdUInt16>((p.getFirstCode() & 3u) << 1);
    f |= p.getFlag3() ? 0x8u : 0u;
    f |= p.getFlag4() ? 0x10u : 0u;
    f |= p.getFlag5() ? 0x20u : 0u;
    f |= static_cast<OdUInt16>((p.getSecondCode() & 3u) << 6);
    for (int t = 1; t <= 6; ++t) f |= p.isTextPresent(t) ? static_cast<OdUInt16>(1u << (7 + t)) : 0u;
    f |= p.getFlag14() ? 0x4000u : 0u;
    record.flags = f;
    return record;
}

// Unpacks the layout that getDimPoint builds; the shifts in the two must stay the same. Bit 15 is
// not looked at.
void OdDgDimension::setDimPoint(OdUInt32 index, const DimensionPointRecord& r) {
    checkWriteAndRecord(this);
    EDimension& e = *dimension();
    CDGDimensionPoint& p = e.getPoint(index);  // 28 before any field is written
    // The texts are tested before the first write, so a refusal leaves the point whole.
    for (int t = 0; t < 6; ++t)
        if (!r.texts[t].isEmpty()) checkPointText(e, r.texts[t]);
    p.setPoint(r.position);
    p.setFirstDistance(r.firstOffset);
    p.setSecondDistance(r.secondOffset);
    p.setFlag0(r.flags & 1u);
    p.setFirstCode((r.flags >> 1) & 3u);
    p.setFlag3((r.flags >> 3) & 1u);
    p.setFlag4((r.flags >> 4) & 1u);
    p.setFlag5((r.flags >> 5) & 1u);
    p.setSecondCode((r.flags >> 6) & 3u);
    // Presence comes from the flag bits, text from the record: an empty text is not written below,
    // so for it just the presence bit is taken over.
    for (int t = 1; t <= 6; ++t) p.setTextPresent(t, (r.flags >> (7 + t)) & 1u);
    p.setFlag14((r.flags >> 14) & 1u);
    for (int t = 1; t <= 6; ++t)
        if (!r.texts[t - 1].isEmpty()) e.setPointText(index, t, r.texts[t - 1]);
    e.markChanged();
}

// ---- settings records ----

OdDgDimTextSymbology& OdDgDimension::getTextSymbology(OdDgDimTextSymbology& r) const {
    // Colour and weight are the effective ones: the override where its flag is on, else the
    // element's own. The flags are filled in before they are asked about. Just the low 16 bits of
    // overrideFlags go out.
    const dgn::DimensionRecord& rec = dimension()->record();
    r.width = rec.lengthX;
    r.height = rec.lengthY;
    r.fontNumber = rec.fontNumber;
    r.flags = static_cast<OdUInt16>(rec.overrideFlags);
    r.colour = r.useColour() ? rec.overrideColor : dimension()->colorIndex();
    r.weight = r.useWeight() ? rec.overrideWeight : static_cast<OdUInt32>(dimension()->lineWeight());
    return r;
}

void OdDgDimension::setTextSymbology(const OdDgDimTextSymbology& r) {
    checkWriteAndRecord(this);
    EDimension& e = *dimension();
    // Checked before anything is written: a refusal changes nothing.
    if (r.useWeight() && r.weight > 31) throw OdError(eInvalidInput);
    // Font 0 is not looked up, and without database hooks there is no table to look in, so a
    // number then passes unchecked.
    if (r.fontNumber != 0)
        if (OdDgDatabaseHooks* hooks = dgn::databaseHooks(e.database()))
            if (hooks->recordByEntryId(OdDgDatabaseHooks::EntryTable::kFonts, r.fontNumber).isNull())
                throw OdError(eInvalidInput, OdString(u"no font of that number in the font table"));
    dgn::DimensionRecord& rec = e.record();
    rec.lengthX = r.width;
    rec.lengthY = r.height;
    // The record's word is wider than the caller's: its upper 16 bits are kept, so 0x00120001 with
    // flags 0x0004 becomes 0x00120004.
    rec.overrideFlags = (rec.overrideFlags & 0xFFFF0000u) | r.flags;
    // With the flag off, the earlier override colour stays in the record, and getTextSymbology
    // gives the element's colour instead.
    if (r.useColour()) rec.overrideColor = r.colour;
    if (r.useWeight()) rec.overrideWeight = r.weight;
    rec.fontNumber = r.fontNumber;
    e.markChanged();
}

OdDgDimValueFormat& OdDgDimension::getValueFormat(OdDgDimValueFormat& r) const {
    const dgn::DimensionRecord& rec = dimension()->record();
    // One field holds both codes, the primary in the high byte: 0x0203 gives primary 2 and
    // secondary 3.
    r.primaryAccuracyCode = rec.placementCodes >> 8;
    r.secondaryAccuracyCode = rec.placementCodes & 0xFFu;
    r.flags = rec.flagsA;
    return r;
}

void OdDgDimension::setValueFormat(const OdDgDimValueFormat& r) {
    checkWriteAndRecord(this);
    // Both codes are tested before either is stored, so a bad secondary code does not leave a new
    // primary one behind.
    if (!dgn::isValidDimensionFlagByte(r.primaryAccuracyCode) ||
        !dgn::isValidDimensionFlagByte(r.secondaryAccuracyCode))
        throw OdError(eInvalidInput, OdString(u"an accuracy code outside the accepted set"));
    EDimension& e = *dimension();
    e.setPlacementCodeHigh(r.primaryAccuracyCode);
    e.setPlacementCodeLow(r.secondaryAccuracyCode);
    e.record().flagsA = r.flags;
    e.markChanged();
}

OdDgDimSizes& OdDgDimension::getSizes(OdDgDimSizes& r) const {
    const dgn::DimensionRecord& rec = dimension()->record();
    for (int i = 0; i < 9; ++i) r.setSize(i, rec.geometry[i]);
    const OdDgDimensionInfoLinkage* info = dimension()->infoLinkage();
    // The stored bit has the opposite sense: set means not explicit. Without a linkage the answer
    // is true, so the usual case needs none.
    r.explicitMinLeader = !(info && info->getSingleOption(3, info::kMinLeaderBit));
    return r;
}

void OdDgDimension::setSizes(const OdDgDimSizes& r) {
    checkWriteAndRecord(this);
    EDimension& e = *dimension();
    for (int i = 0; i < 9; ++i) e.record().geometry[i] = r.size(i);
    // The switch needs a linkage only to be on.
    OdDgDimensionInfoLinkagePtr info = e.getInfoLinkage(!r.explicitMinLeader);
    if (info) {
        info->setSingleOption(3, info::kMinLeaderBit, !r.explicitMinLeader);
        e.setInfoLinkage(info.get());
    }
    e.markChanged();
}

// ---- options and rotations ----

OdDgDimOptionPtr OdDgDimension::getOption(OdUInt32 type) const { return dimension()->getOption(type); }

void OdDgDimension::setOption(const OdDgDimOption* option) {
    checkWriteAndRecord(this);
    if (!option) return;
    // Unlike the number setters, which ignore a bad value, this one throws when the option's type
    // has no class. A null option is ignored and does not remove one.
    if (dimension()->setOption(OdDgDimOptionPtr(const_cast<OdDgDimOption*>(option))) != eOk)
        throw OdError(eInvalidInput, OdString(u"an option of a type without a class"));
    dimension()->markChanged();
}

void OdDgDimension::getViewRotation(DimensionRotation& rotation) const {
    // Option 12 is the view option. When it is missing the rotation is left untouched, so the
    // caller should fill it in beforehand if it needs a default.
    const auto* view = dynamic_cast<const OdDgDimOptionView*>(getOption(12).get());
    if (!view) return;
    const double* r = view->values();
    if (is3d()) {
        // The first component changes sign on the way out; the other three do not.
        rotation.quaternion[0] = -r[0];
        rotation.quaternion[1] = r[1];
        rotation.quaternion[2] = r[2];
        rotation.quaternion[3] = r[3];
        rotation.useQuaternion = true;
    } else {
        rotation.matrix = OdGeMatrix3d();
        // The four values fill the matrix column by column: 0, 1, -1, 0 gives [1][0] = 1 and
        // [0][1] = -1, a quarter turn.
        rotation.matrix[0][0] = r[0];
        rotation.matrix[1][0] = r[1];
        rotation.matrix[0][1] = r[2];
        rotation.matrix[1][1] = r[3];
        rotation.useQuaternion = false;
    }
}

void OdDgDimension::setQuaternion(const OdDgQuaternion& q) {
    changeSetting(this, [&](EDimension& e) { e.setQuaternion(q); });
}

void OdDgDimension::getRotationMatrix(double (&m)[9]) const {
    const double* r = dimension()->matrix2d();
    // The 2x2 part goes to places 0, 1, 3 and 4 of the nine, with 1 in the last place for an
    // unturned third axis. setRotationMatrix takes the same four places back and ignores the other
    // five.
    const double out[9] = {r[0], r[1], 0, r[2], r[3], 0, 0, 0, 1};
    std::copy(out, out + 9, m);
}

void OdDgDimension::setRotationMatrix(const double (&m)[9]) {
    changeSetting(this, [&](EDimension& e) {
        const double two[4] = {m[0], m[1], m[3], m[4]};
        e.setMatrix2d(two);
    });
}

// ---- info linkage values ----

namespace {

// A value of the info linkage: the linkage's when it has one present, else the default.
double infoValue(const EDimension& e, int bit, double fallback) {
    const OdDgDimensionInfoLinkage* i = e.infoLinkage();
    return i && i->hasField(bit) ? i->getValueField(bit) : fallback;
}
// Stores into the linkage, made when absent and `create`; changes nothing otherwise.
template <class F>
void changeInfo(EDimension& e, bool create, F&& change) {
    // Works on a copy and gives it back, which sets infoChanged_ and so gets the change written.
    // With `create` false and no linkage, `change` does not run, yet the dimension is still marked
    // changed.
    OdDgDimensionInfoLinkagePtr i = e.getInfoLinkage(create);
    if (i) {
        change(*i);
        e.setInfoLinkage(i.get());
    }
    e.markChanged();
}
bool infoFlag(const EDimension& e, int n) {
    const OdDgDimensionInfoLinkage* i = e.infoLinkage();
    return i && i->getSingleOption(3, info::flagBit(n));
}
void setInfoFlag(EDimension& e, int n, bool on) {
    // `on` doubles as the create argument: switching off a flag on a dimension without a linkage
    // makes none, because a missing linkage already reads as off.
    changeInfo(e, on, [&](OdDgDimensionInfoLinkage& i) { i.setSingleOption(3, info::flagBit(n), on); });
}
// A factor above 0 that differs from 1 (1 is the value without a linkage).
void setInfoFactor(EDimension& e, int bit, double v) {
    // Written as !(v > 0) so that NaN is refused too; v <= 0 would let it through.
    if (!(v > 0) || !std::isfinite(v) || std::fabs(v - 1.0) <= 1e-10) {
        e.markChanged();
        return;
    }
    changeInfo(e, true, [&](OdDgDimensionInfoLinkage& i) { i.setValueField(bit, v); });
}

// Distances are kept in the owning model's working units: UORs through the model's units, and
// 1e10 of them without an owner.
double distanceFromKept(const OdDgElement* self, double kept) {
    // With no owner, 2.5 is kept as 2.5e10 and read back as 2.5. An owner that is not a model
    // gives no units, so the value then passes unchanged in both directions. distanceToKept has to
    // mirror these three cases exactly.
    if (self->ownerId().isNull()) return kept / 1e10;
    OdDgModelPtr model = owningModel(self);
    return model ? model->convertWorkingUnitsToUors(kept) : kept;
}
double distanceToKept(const OdDgElement* self, double uors) {
    if (self->ownerId().isNull()) return uors * 1e10;
    OdDgModelPtr model = owningModel(self);
    return model ? model->convertUorsToWorkingUnits(uors) : uors;
}

}  // namespace

// Makes the getter and setter for switch N. The write check sits here and not in setInfoFlag, so
// other callers of that helper do not get it from there.
#define DGN_DIM_INFO_FLAG(N)                                                         \
    bool OdDgDimension::getInfoFlag##N() const { return infoFlag(*dimension(), N); } \
    void OdDgDimension::setInfoFlag##N(bool on) {                                    \
        checkWriteAndRecord(this);                                                   \
        setInfoFlag(*dimension(), N, on);                                            \
    }
DGN_DIM_INFO_FLAG(5)
DGN_DIM_INFO_FLAG(6)
DGN_DIM_INFO_FLAG(7)
DGN_DIM_INFO_FLAG(8)
DGN_DIM_INFO_FLAG(9)
DGN_DIM_INFO_FLAG(10)
DGN_DIM_INFO_FLAG(11)
DGN_DIM_INFO_FLAG(12)
#undef DGN_DIM_INFO_FLAG

double OdDgDimension::getInfoFactor2() const { return infoValue(*dimension(), info::kFactor2, 1.0); }
void OdDgDimension::setInfoFactor2(double v) {
    checkWriteAndRecord(this);
    setInfoFactor(*dimension(), info::kFactor2, v);
}
double OdDgDimension::getInfoFactor3() const { return infoValue(*dimension(), info::kFactor3, 1.0); }
void OdDgDimension::setInfoFactor3(double v) {
    checkWriteAndRecord(this);
    setInfoFactor(*dimension(), info::kFactor3, v);
}
double OdDgDimension::getInfoLength1() const { return infoValue(*dimension(), info::kLength1, 0.0); }
void OdDgDimension::setInfoLength1(double v) {
    checkWriteAndRecord(this);
    // A length that is not above 0, or not finite, is ignored; a stored one stays.
    if (!(v > 0) || !std::isfinite(v)) return dimension()->markChanged();
    changeInfo(*dimension(), true, [&](OdDgDimensionInfoLinkage& i) { i.setValueField(info::kLength1, v); });
}

OdUInt32 OdDgDimension::getInfoTextMode() const {
    const OdDgDimensionInfoLinkage* i = dimension()->infoLinkage();
    // A stored mode other than 1 wins. A stored 1, or none, leaves the answer to bits 9-10 of
    // flagsB, where 1 and 3 read as 0 and 0 and 2 read as 1.
    if (i && i->hasField(info::kTextMode) && i->getWordField(info::kTextMode) != 1)
        return i->getWordField(info::kTextMode);
    const OdUInt32 codeB9 = (dimension()->record().flagsB >> 9) & 3u;
    return codeB9 == 1 || codeB9 == 3 ? 0u : 1u;
}
void OdDgDimension::setInfoTextMode(OdUInt32 c) {
    checkWriteAndRecord(this);
    EDimension& e = *dimension();
    OdUInt32& flags = e.record().flagsB;
    const OdUInt32 codeB9 = (flags >> 9) & 3u;
    // Writes bits 9-10 of flagsB and keeps the rest. For mode 0 a code of 0 or 1 becomes 1 and a
    // code of 2 or 3 becomes 3, so the upper of the two bits survives.
    const auto setCode = [&](OdUInt32 v) { flags = (flags & ~(3u << 9)) | (v << 9); };
    const auto forZero = [&] { setCode(codeB9 < 2 ? 1u : 3u); };
    // A code of 3 refuses the request for 2: it stays.
    const auto forNonZero = [&] {
        if (codeB9 < 2) setCode(0u);
    };
    // With a linkage, the mode goes into it and the record's code follows. Without one, modes 0
    // and 1 fit in the record's code, and a linkage is made just for 2 and 3, which the code
    // cannot express.
    if (e.infoLinkage()) {
        if (c <= 0xFFFF) changeInfo(e, false, [&](OdDgDimensionInfoLinkage& i) { i.setWordField(info::kTextMode, c); });
        c == 0 ? forZero() : forNonZero();
    } else if (c == 2 || c == 3) {
        changeInfo(e, true, [&](OdDgDimensionInfoLinkage& i) { i.setWordField(info::kTextMode, c); });
        forNonZero();
    } else {
        c == 1 ? forNonZero() : forZero();
    }
    e.markChanged();
}

OdUInt32 OdDgDimension::getInfoCode2() const {
    const OdDgDimensionInfoLinkage* i = dimension()->infoLinkage();
    return i && i->hasField(info::kCode2) ? i->getWordField(info::kCode2) : 0u;
}
void OdDgDimension::setInfoCode2(OdUInt32 v) {
    checkWriteAndRecord(this);
    // The linkage keeps 16 bits: a larger code is refused rather than cut.
    if (v > 0xFFFF) return dimension()->markChanged();
    // 0 is what a missing linkage reads as, so storing 0 makes none, though an existing linkage
    // does take the 0.
    changeInfo(*dimension(), v != 0, [&](OdDgDimensionInfoLinkage& i) { i.setWordField(info::kCode2, v); });
}

double OdDgDimension::getInfoDistance2() const {
    return distanceFromKept(this, infoValue(*dimension(), info::kDistance2, 0.0));
}
void OdDgDimension::setInfoDistance2(double uors) {
    checkWriteAndRecord(this);
    EDimension& e = *dimension();
    const double kept = distanceToKept(this, uors);
    // An existing linkage takes the value with its presence, so that it reads back.
    const bool create = std::fabs(uors) > 1e-10;
    changeInfo(e, create, [&](OdDgDimensionInfoLinkage& i) { i.setValueField(info::kDistance2, kept); });
}

namespace {
// A count kept as a packed choice: up to `max`, a larger one refused.
void setInfoCount(OdDgDimension* d, char choice, OdUInt32 max, OdUInt32 v) {
    OdDgElement::checkWriteAndRecord(d);
    // Ignored, not clamped: asking for 4 where 3 is the maximum leaves the earlier count.
    if (v > max) return d->dimension()->markChanged();
    changeInfo(*d->dimension(), true, [&](OdDgDimensionInfoLinkage& i) { i.setChoice(choice, v); });
}
}  // namespace

OdUInt32 OdDgDimension::getInfoCode1() const {
    const OdDgDimensionInfoLinkage* i = dimension()->infoLinkage();
    // This number shares option word 3 with the switches, in bits 0-2, which is why setInfoCode1
    // stops at 7.
    return i ? i->getOptionWord3Number() : 0u;
}
void OdDgDimension::setInfoCode1(OdUInt32 v) {
    checkWriteAndRecord(this);
    if (v > 7) return dimension()->markChanged();
    changeInfo(*dimension(), true, [&](OdDgDimensionInfoLinkage& i) { i.setOptionWord3Number(v); });
}
OdUInt32 OdDgDimension::getInfoCount1() const {
    const OdDgDimensionInfoLinkage* i = dimension()->infoLinkage();
    return i ? info::count1Of(i->getOptionWord(2)) : 1u;
}
void OdDgDimension::setInfoCount1(OdUInt32 v) { setInfoCount(this, info::kCount1Choice, 3, v); }
OdUInt32 OdDgDimension::getInfoCount2() const {
    const OdDgDimensionInfoLinkage* i = dimension()->infoLinkage();
    // The fallback is 2 without a linkage, but 0 for a linkage whose two bits are 0. Creating a
    // linkage for some other value can therefore change this answer.
    return i ? info::count2Of(i->getOptionWord(2)) : 2u;
}
void OdDgDimension::setInfoCount2(OdUInt32 v) { setInfoCount(this, info::kCount2Choice, 1, v); }
bool OdDgDimension::getInfoFlag13() const { return infoFlag(*dimension(), 13); }
void OdDgDimension::setInfoFlag13(bool on) {
    checkWriteAndRecord(this);
    setInfoFlag(*dimension(), 13, on);
}
bool OdDgDimension::getInfoFlag14() const { return infoFlag(*dimension(), 14); }
void OdDgDimension::setInfoFlag14(bool on) {
    checkWriteAndRecord(this);
    setInfoFlag(*dimension(), 14, on);
}

namespace {
// Returns false and leaves `out` untouched when the value is absent, so the caller can tell a
// missing value from a stored 0.
bool optionalValue(const EDimension& e, int bit, double& out) {
    const OdDgDimensionInfoLinkage* i = e.infoLinkage();
    if (!i || !i->hasField(bit)) return false;
    out = i->getValueField(bit);
    return true;
}
}  // namespace
// The presence mark is set after the value, because storing a 0 in value 4 takes its mark away.
#define DGN_DIM_INFO_OPTIONAL(N)                                          \
    bool OdDgDimension::getInfoOptional##N(double& v) const {             \
        return optionalValue(*dimension(), info::kOptionalValue##N, v);   \
    }                                                                     \
    void OdDgDimension::setInfoOptional##N(double v) {                    \
        checkWriteAndRecord(this);                                        \
        changeInfo(*dimension(), true, [&](OdDgDimensionInfoLinkage& i) { \
            i.setValueField(info::kOptionalValue##N, v);                  \
            i.setHasField(info::kOptionalValue##N, true);                 \
        });                                                               \
    }
DGN_DIM_INFO_OPTIONAL(1)
DGN_DIM_INFO_OPTIONAL(2)
DGN_DIM_INFO_OPTIONAL(3)
#undef DGN_DIM_INFO_OPTIONAL

namespace {
bool optionalInt(const EDimension& e, int bit, OdUInt32& out) {
    const OdDgDimensionInfoLinkage* i = e.infoLinkage();
    if (!i || !i->hasField(bit)) return false;
    // The field is a real in the file: one that is no number or past a 64-bit integer reads 0
    // rather than a conversion whose result is undefined.
    const double v = i->getValueField(bit);
    // The bounds are -2^63 and 2^63, both exact as doubles. The second cast keeps the low 32 bits,
    // so a stored -1.0 comes out as 4294967295.
    const bool whole = std::isfinite(v) && v > -9223372036854775808.0 && v < 9223372036854775808.0;
    out = whole ? static_cast<OdUInt32>(static_cast<OdInt64>(v)) : 0u;
    return true;
}
}  // namespace
bool OdDgDimension::getInfoOptionalInt1(OdUInt32& v) const { return optionalInt(*dimension(), info::kOptional1, v); }
void OdDgDimension::setInfoOptionalInt1(OdUInt32 v) {
    checkWriteAndRecord(this);
    // A double holds 32-bit integers exactly, so the number reads back unchanged.
    changeInfo(*dimension(), true, [&](OdDgDimensionInfoLinkage& i) { i.setValueField(info::kOptional1, v); });
}
bool OdDgDimension::getInfoOptionalInt2(OdUInt32& v) const { return optionalInt(*dimension(), info::kOptional2, v); }
void OdDgDimension::setInfoOptionalInt2(OdUInt32 v) {
    checkWriteAndRecord(this);
    changeInfo(*dimension(), true, [&](OdDgDimensionInfoLinkage& i) { i.setValueField(info::kOptional2, v); });
}

template <class Self>
void dgn::DimensionKindExtras<Self, 53>::setInfoFactor1(double v) {
    // The static_cast reaches the dimension class that derives from this base, so Self has to be
    // that class.
    setInfoFactor(*static_cast<Self*>(this)->dimension(), info::kFactor1, v);
}
template <class Self>
void dgn::DimensionKindExtras<Self, 53>::setInfoFlag3(bool on) {
    setInfoFlag(*static_cast<Self*>(this)->dimension(), 3, on);
}
// The member templates are defined in this file, so other files can link to them just for the
// classes instantiated here. Another kind using these extras needs its own line.
template class dgn::DimensionKindExtras<OdDgDimNote, 53>;

// ---- tool interface ----

namespace {
// Pairs 1-21 each kind answers, bit p - 1 for pair p.
constexpr OdUInt32 pairs(std::initializer_list<int> list) {
    // Pair 1 becomes bit 0 and pair 21 bit 20, so a number here must stay within 1-32 to fit the
    // word.
    OdUInt32 m = 0;
    for (int p : list) m |= 1u << (p - 1);
    return m;
}
// The one place that decides which settings a kind has. The numbers must match the PAIR arguments
// of the macros and the answering() calls below. A kind not listed gets 0 and answers no pair.
OdUInt32 answeredPairs(OdUInt32 kind) {
    switch (kind) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 15: return pairs({1, 2, 3, 9, 11, 12, 13, 14, 15, 16, 17});
        case 5:
        case 9:
        case 13:
        case 14: return pairs({1, 2, 3, 9, 12, 13, 16, 17});
        case 6: return pairs({1, 2, 3, 9, 10, 12, 13, 16, 17});
        case 7:
        case 8:
        case 50:
        case 51: return pairs({1, 2, 3, 9, 11, 12, 13, 16, 17});
        case 11:
        case 12:
        case 17:
        case 18: return pairs({1, 4, 5, 6, 7, 8, 9, 13, 16, 17, 21});
        case 16: return pairs({1, 9, 18, 19, 20});
        case 19: return pairs({5, 6, 7, 8});
        default: return 0;
    }
}
}  // namespace

bool OdDgDimTool::answers(int pair) const {
    // The range test runs before the shift, whose count would otherwise be negative for pair 0.
    // Pair 9 tests bit 8.
    return pair >= 1 && pair <= 21 && ((answeredPairs(toolDimension()->getClassKind()) >> (pair - 1)) & 1u);
}
void OdDgDimTool::changed() const { toolDimension()->dimension()->markChanged(); }

// For a kind that does not answer the pair, the getter gives false and the setter does nothing,
// with no error. The dimension is marked changed just when a flag was really set.
#define DGN_DIM_TOOL_FLAG(PAIR, NAME, BIT)     \
    bool OdDgDimTool::get##NAME() const {      \
        const EDimension* e = answering(PAIR); \
        return e && e->getFlagC(BIT);          \
    }                                          \
    void OdDgDimTool::set##NAME(bool on) {     \
        if (EDimension* e = answering(PAIR)) { \
            e->setFlagC(BIT, on);              \
            changed();                         \
        }                                      \
    }
DGN_DIM_TOOL_FLAG(1, FlagC15, 15)
DGN_DIM_TOOL_FLAG(2, FlagC22, 22)
DGN_DIM_TOOL_FLAG(3, FlagC23, 23)
DGN_DIM_TOOL_FLAG(4, FlagC26, 26)
DGN_DIM_TOOL_FLAG(5, FlagC27, 27)
DGN_DIM_TOOL_FLAG(6, FlagC28, 28)
DGN_DIM_TOOL_FLAG(7, FlagC29, 29)
DGN_DIM_TOOL_FLAG(8, FlagC30, 30)
DGN_DIM_TOOL_FLAG(9, FlagC19, 19)
DGN_DIM_TOOL_FLAG(10, FlagC31, 31)
#undef DGN_DIM_TOOL_FLAG

namespace {
// A three-bit code of flagsC at `shift`, read as 0 past `max`; the setter ignores such a value.
OdUInt32 codeC(const EDimension& e, int shift, OdUInt32 max) {
    // Three bits are taken whatever the width of the code; the caller's mask cuts the result down
    // afterwards.
    const OdUInt32 v = (e.record().flagsC >> shift) & 7u;
    return v > max ? 0u : v;
}
void setCodeC(EDimension& e, int shift, OdUInt32 width, OdUInt32 max, OdUInt32 v) {
    if (v > max) return;
    // The mask limits the write to the code's own bits, so the flags next to it survive: width 3
    // at shift 12 gives 0x7000, and a value of 5 writes 0x5000 while bit 15 stays. A `max` larger
    // than the width can hold would spill into the neighbour.
    const OdUInt32 mask = ((1u << width) - 1u) << shift;
    e.record().flagsC = (e.record().flagsC & ~mask) | (v << shift);
}
}  // namespace

#define DGN_DIM_TOOL_TERMINATOR(PAIR, N)             \
    OdUInt32 OdDgDimTool::getTerminator##N() const { \
        const EDimension* e = answering(PAIR);       \
        return e ? e->getTerminator(N) : 0u;         \
    }                                                \
    void OdDgDimTool::setTerminator##N(OdUInt32 v) { \
        if (EDimension* e = answering(PAIR)) {       \
            e->setTerminator(N, v);                  \
            changed();                               \
        }                                            \
    }
DGN_DIM_TOOL_TERMINATOR(11, 1)
DGN_DIM_TOOL_TERMINATOR(12, 2)
DGN_DIM_TOOL_TERMINATOR(13, 3)
DGN_DIM_TOOL_TERMINATOR(14, 4)
#undef DGN_DIM_TOOL_TERMINATOR

#define DGN_DIM_TOOL_CODE(PAIR, NAME, SHIFT, WIDTH, MAX, READMAX)         \
    OdUInt32 OdDgDimTool::get##NAME() const {                             \
        const EDimension* e = answering(PAIR);                            \
        return e ? codeC(*e, SHIFT, READMAX) & ((1u << WIDTH) - 1u) : 0u; \
    }                                                                     \
    void OdDgDimTool::set##NAME(OdUInt32 v) {                             \
        if (EDimension* e = answering(PAIR)) {                            \
            setCodeC(*e, SHIFT, WIDTH, MAX, v);                           \
            changed();                                                    \
        }                                                                 \
    }
// The two bits at 24 read 0 for the value 3.
DGN_DIM_TOOL_CODE(15, CodeC24, 24, 2, 2, 2)
DGN_DIM_TOOL_CODE(16, CodeC12, 12, 3, 5, 5)
DGN_DIM_TOOL_CODE(17, CodeC16, 16, 3, 5, 5)
DGN_DIM_TOOL_CODE(21, EndCode, 0, 3, 3, 3)
#undef DGN_DIM_TOOL_CODE

bool OdDgDimTool::getInfoFlag1() const {
    const EDimension* e = answering(18);
    return e && infoFlag(*e, 1);
}
void OdDgDimTool::setInfoFlag1(bool on) {
    // No changed() here, unlike the flagsC setters: changeInfo, under setInfoFlag, already marks
    // the dimension.
    if (EDimension* e = answering(18)) setInfoFlag(*e, 1, on);
}
bool OdDgDimTool::getInfoFlag2() const {
    const EDimension* e = answering(19);
    return e && infoFlag(*e, 2);
}
void OdDgDimTool::setInfoFlag2(bool on) {
    if (EDimension* e = answering(19)) setInfoFlag(*e, 2, on);
}
double OdDgDimTool::getInfoDistance1() const {
    const EDimension* e = answering(20);
    // The conversion needs the dimension object itself, not the record, because the units come
    // from its owner.
    return e ? distanceFromKept(toolDimension(), infoValue(*e, info::kDistance1, 0.0)) : 0.0;
}
void OdDgDimTool::setInfoDistance1(double uors) {
    if (EDimension* e = answering(20)) {
        const double kept = distanceToKept(toolDimension(), uors);
        changeInfo(*e, true, [&](OdDgDimensionInfoLinkage& i) { i.setValueField(info::kDistance1, kept); });
    }
}

// ---- copies and the drawing ----

void OdDgDimension::copyFrom(const OdRxObject* source) {
    const auto* from = dynamic_cast<const OdDgDimension*>(source);
    // The classes must be exactly the same; a class derived from the other is refused as well.
    if (!from || source->isA() != isA()) throw OdError(eNotThatKindOfClass);
    // The database is taken over before the record is read, so the read runs with the source's
    // database in place. The copy itself is a round trip: the source is written to bytes and read
    // back as if from a file.
    impl()->setDatabase(from->impl()->database());
    const OdBinaryData record = dgn::writeElementRecord(from, OdDgFiler::kCopyFiler);
    dgn::readElementRecord(this, record.getPtr(), record.size(), OdDgFiler::kFileFiler);
    // The bytes carry the source's element id; it is cleared so that the copy does not pass for
    // the same element.
    dimension()->getElementHeader().elementId = 0;
}

OdRxObjectPtr OdDgDimension::clone() const {
    OdRxObjectPtr made = isA()->create();
    OdDgDimensionPtr copy = OdDgDimension::cast(made.get());
    if (!copy) throw OdError(eNotThatKindOfClass);
    copy->copyFrom(this);
    // Reading the record decided the proxy state from its check word. The clone takes the source's
    // state instead, as it pictures the same dimension.
    copy->dimension()->setProxyCellValid(dimension()->proxyCellValid());
    copy->dimension()->setProxyCellRestyled(dimension()->proxyCellRestyled());
    return OdRxObjectPtr(copy.get());
}

bool OdDgDimension::subWorldDraw(OdGiWorldDraw* draw) const {
    const dgn::DimensionDrawService* service = dgn::dimensionDrawService();
    // The service pointer is loaded once into a local, so a change of service between the test and
    // the call cannot turn it into null.
    if (service) return service->drawDimension(this, draw);
    dgn::noteNothingDrawn();
    return true;
}

OdResult OdDgDimension::doExplodeToElements(OdRxObjectPtrArray& entitySet) const {
    const dgn::DimensionDrawService* service = dgn::dimensionDrawService();
    // Without a service the entity set is left as it was and an error is returned, whereas
    // subWorldDraw reports success and notes that nothing was drawn.
    return service ? service->explodeDimension(this, entitySet) : eCannotExplodeEntity;
}
