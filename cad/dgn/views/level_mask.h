#pragma once
// Level masks (type 99): which levels a view shows. Bit mode keeps one bit per level entry id (the
// stored record); index mode keeps two bits per level mask index (linkage 22288): whether the
// level is specified and its visibility. Hidden levels are handed to a receiver and kept in a
// registry that belongs to one drawing, never to the process.

#include <mutex>
#include <vector>

#include "../elements/element_general.h"

class OdGsView;

namespace dgn {
constexpr OdUInt16 kLevelMaskIndexLinkage = 22288;
// The most levels bit mode grows to on a set.
constexpr OdUInt32 kMaxMaskBits = 512;

// What applyToView hands hidden levels to: a kit view's freeze-layer step, or a test's list.
class LevelReceiver {
public:
    virtual ~LevelReceiver() = default;
    virtual void freezeLevel(OdDbStub* levelId) = 0;
};

// A kit view as a receiver.
class GsViewLevelReceiver : public LevelReceiver {
public:
    explicit GsViewLevelReceiver(OdGsView& view) : view_(view) {}
    void freezeLevel(OdDbStub* levelId) override;

private:
    OdGsView& view_;
};

// The levels one drawing has hidden. Each drawing (conversion) owns its own, so drawings on other
// threads never see or clear each other's.
class HiddenLevels {
public:
    // Appends (unless `once` and already there).
    void registerLevel(OdDbStub* id, bool once = true);
    void unregisterLevel(OdDbStub* id);
    bool isRegistered(OdDbStub* id) const;
    void clear();
    std::vector<OdDbStub*> levels() const;

private:
    mutable std::mutex mutex_;
    std::vector<OdDbStub*> ids_;
};
}  // namespace dgn

class OdDgLevelMaskImpl : public CDGElementGeneral {
public:
    OdDgLevelMaskImpl();
    // The record; a bit count whose words the record cannot hold is refused (5, OdError) before
    // anything is allocated.
    OdResult readData(OdDgFiler* filer) override;
    void writeData(OdDgFiler* filer) const override;
    // The base's linkages, then index mode from linkage 22288 (on only when it parses).
    OdResult readLinkageData(OdDgFiler* filer) override;
    // Linkage 22288 rebuilt when the index state changed, then the base.
    void writeLinkageData(OdDgFiler* filer) override;

    bool bitVisible(OdUInt32 entryId) const;
    void bitSet(OdUInt32 entryId, bool visible);
    bool getLevelVisibility(OdUInt32 entryId) const;
    void setLevelVisibility(OdUInt32 entryId, bool visible);
    bool isLevelVisibleByName(OdUInt32 entryId, const OdString& name) const;
    // Hidden levels of the level table to the receiver, each registered once in `hidden`; ids
    // not registered before are appended to `newlyHidden` when given. Levels are never changed.
    void applyToView(dgn::LevelReceiver& receiver, const OdDgElementId& levelTable, dgn::HiddenLevels& hidden,
                     std::vector<OdDbStub*>* newlyHidden = nullptr) const;

    bool switchToIndexMode();
    void indexAllLevels(const OdString& name);
    void addLevelToIndex(const OdString& name);
    void indexSet(const OdString& name, bool visible);

    OdInt16 leadingHalf = 0;
    OdInt32 leadingWord = 0;
    OdInt16 viewNumber = 0;
    OdUInt64 attachmentHandle = 0;
    OdUInt32 bitCount = 64;
    std::vector<OdUInt16> words = std::vector<OdUInt16>(4, 0xFFFF);

    bool indexMode = false;
    bool indexChanged = false;
    OdInt16 h1 = 0, h2 = 0;
    OdInt32 h3 = 0;
    OdInt32 covered = 0;
    std::vector<OdUInt16> indexWords;

private:
    // 0 when the name has no index (or there is no index table).
    OdUInt32 indexOf(const OdString& name) const;
    // -1 no answer, else 0 or 1.
    int indexAnswer(const OdString& name) const;
    void growIndexWords(std::size_t count);
};

class OdDgLevelMask : public OdDgElement {
    ODDG_RX_FAMILY(OdDgLevelMask, ELEM)
    DGN_ELEMENT_PAIR(99, 0)
    bool getLevelVisibility(OdUInt32 entryId) const;
    // Write check first.
    void setLevelVisibility(OdUInt32 entryId, bool visible);
    OdDgElementId getReferenceAttachmentId() const;
    // 5 (OdError) above 7; no write check.
    void setViewIndex(OdUInt16 number);
    OdUInt16 getViewIndex() const;
    OdDgLevelMaskImpl* mask() const;
};
typedef OdSmartPtr<OdDgLevelMask> OdDgLevelMaskPtr;
