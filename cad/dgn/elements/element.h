#pragma once
// The element base: OdDgElementImpl (everything an element is: id, database, open state and
// state bits, reference count, persistent reactors), OdDgElement (the public part every element
// class derives from, with the operations the kit's overrules may take over), OdDgObjectWithImpl
// (one allocation holding an element's public part and its implementation), and the hooks through
// which an element reaches the database it lives in.

#include <exception>
#include <memory>
#include <vector>

#include "cadkit/db_overrules.h"
#include "cadkit/gi_drawable.h"
#include "element_id.h"
#include "element_iterator.h"
#include "symbology_override.h"
#include "../classes/rx_family.h"

class OdDgFiler;
class OdDgElement;
class OdDgAttributeLinkage;
class OdDgXAttribute;

namespace dgn {
// What an element's reactors hear, in the order of their operations. The first and the eighth
// are part of the interface but sent by nothing of the element base.
enum class Notification {
    kCancelled,
    kErased,
    kDeleted,
    kOpenedForWrite,
    kModified,
    kGraphicsModified,
    kLinkagesModified,
    kSubElementModified,
    kModificationUndone,
    kUnappended,
    kReappended,
    kClosed,
};
// How deep components may nest: counts, transforms, explodes and closes that walk components
// stop there (a list that contains itself would otherwise never end).
constexpr int kMaxComponentDepth = 64;
// What a database's reactors hear of its elements.
enum class ElementEvent { kAppended, kUnappended, kReappended, kOpenedForWrite, kModified, kErased };
}  // namespace dgn

// What a listener hears of an element: a transient reactor, or an element that names it as a
// persistent reactor. Every operation does nothing by default.
class OdDgElementNotifications {
public:
    virtual ~OdDgElementNotifications() = default;
    virtual void cancelled(const OdDgElement*) {}
    virtual void erased(const OdDgElement*, bool erasing) { (void)erasing; }
    virtual void openedForWrite(const OdDgElement*) {}
    virtual void modified(const OdDgElement*) {}
    virtual void graphicsModified(const OdDgElement*) {}
    virtual void linkagesModified(const OdDgElement*) {}
    virtual void subElementModified(const OdDgElement*) {}
    virtual void modificationUndone(const OdDgElement*) {}
    virtual void unappended(const OdDgElement*) {}
    virtual void reappended(const OdDgElement*) {}
    // Last in every close that sends notifications.
    virtual void closed(const OdDgElementId&) {}
};

// A listener an element holds (with a reference).
class OdDgElementReactor : public OdRxObject, public OdDgElementNotifications {
    ODDG_RX_FAMILY(OdDgElementReactor, IFACE)
    // Only to transient reactors, when the element object is deleted.
    virtual void deleted(const OdDgElement*) {}
};
typedef OdSmartPtr<OdDgElementReactor> OdDgElementReactorPtr;

// What an element asks of the database it lives in. OdDgDatabase implements it; elements and
// containers reach it through their id record's database.
class OdDgDatabaseHooks {
public:
    virtual ~OdDgDatabaseHooks() = default;
    virtual OdDgDatabase* dgDatabase() = 0;
    // Enters an object into the database (OdDgDatabase::addObject); `handle` 0 asks for a new one
    // and comes back as the handle given.
    virtual OdDgElementId enterObject(OdDgElement* object, OdUInt64& handle) = 0;
    // Every database reactor hears of the event (one that throws is logged and the others still
    // hear it).
    virtual void tellReactors(dgn::ElementEvent event, const OdDgElement* element, bool erasing = false) = 0;
    virtual void setUnsavedChanges() = 0;
    // The record with that entry id in the level, line style, font (by font number) or text style
    // table; the null id when there is none.
    enum class EntryTable { kLevels, kLineStyles, kFonts, kTextStyles };
    virtual OdDgElementId recordByEntryId(EntryTable table, OdUInt32 entryId) {
        (void)table;
        (void)entryId;
        return OdDgElementId();
    }
    // An element arrives on (true) or leaves (false) the level: its use count and used bit.
    virtual void countLevelUse(const OdDgElementId& level, bool arriving) {
        (void)level;
        (void)arriving;
    }
    // The id of a handle the database knows, without making one; the null id otherwise.
    virtual OdDgElementId elementIdForHandle(OdUInt64 handle) {
        (void)handle;
        return OdDgElementId();
    }
    // The default model's units of resolution per storage unit, and the storage unit in master
    // units times that (both 1 without a default model): the scales line style lengths are read at.
    virtual void defaultModelUnitScales(double& uorsPerStorageUnit, double& lengthScale) {
        uorsPerStorageUnit = 1.0;
        lengthScale = 1.0;
    }
    // Every level mask of every view states the level's visibility explicitly, so a level added
    // later keeps what the masks said of its entry id.
    virtual void registerLevelInMasks(OdUInt32 entryId) { (void)entryId; }
    // The level table and the level mask index table (null ids when not entered).
    virtual OdDgElementId levelTableId() { return OdDgElementId(); }
    virtual OdDgElementId levelMaskIndexTableId() { return OdDgElementId(); }
    // The model of that number; the null id when none.
    virtual OdDgElementId modelIdByNumber(OdUInt32 number) {
        (void)number;
        return OdDgElementId();
    }
    // The ambient light as red, green, blue and intensity when the design switches it on.
    virtual bool ambientLight(double rgbi[4]) {
        (void)rgbi;
        return false;
    }
    // The database's image background object.
    virtual OdDgElementId imageBackgroundId() { return OdDgElementId(); }
    // The colour table element; the null id when the database has none.
    virtual OdDgElementId colorTableId() { return OdDgElementId(); }
    // The extended colour list: the value at a position (false past the end), and the position of
    // a value, added when new (4, OdError, without a list).
    virtual bool extendedColor(OdUInt32 position, OdUInt32& value) {
        (void)position;
        (void)value;
        return false;
    }
    virtual OdUInt32 extendedColorPosition(OdUInt32 value) {
        (void)value;
        throw OdError(eNotApplicable);
    }
    // A material map's file as the host's map folders find it by its base name; empty when no
    // folder has it.
    virtual OdString findMapFile(const OdString& name) { return name; }
    // Non-zero (the default) while filling a cell from one of the database's models expands the
    // model's reference attachments; a fill clears it while it fills from a referenced model.
    OdUInt8 referenceExpansion = 1;
};

namespace dgn {
// The hooks of a database object, or null for none (or another kind of object).
OdDgDatabaseHooks* databaseHooks(OdRxObject* database);
// Whether the object belongs to the registered class of that name (false when none is).
bool isKindOfNamed(const OdRxObject* object, const char16_t* className);
// Runs one reactor's notification: an error it throws is logged as a warning naming `what` and
// goes no further, so the reactors after it are told as well.
template <class Call>
void notifyGuarded(const char* what, Call call);
void reportReactorFailure(const char* what, const OdString& reason);
template <class Call>
void notifyGuarded(const char* what, Call call) {
    try {
        call();
    } catch (const OdError& e) {
        reportReactorFailure(what, e.description());
    } catch (const std::exception& e) {
        reportReactorFailure(what, OdString::fromUtf8(e.what()));
    }
}
}  // namespace dgn

// Failure of the write check: error 62 with the element's id and class name.
class OdDgErrorWithId : public OdError {
public:
    OdDgErrorWithId(OdResult code, const OdDgElementId& id, const OdString& className)
        : OdError(code, className), id_(id), className_(className) {}
    const OdDgElementId& elementId() const { return id_; }
    const OdString& className() const { return className_; }

private:
    OdDgElementId id_;
    OdString className_;
};

namespace dgn {
// The extents an element computed by drawing itself, kept until the element changes: its own
// (when `ownKnown`) and those in each view asked for, by the view's id record (null: no view).
// They hold for the database they were drawn in (its fonts and tables) only.
// Bumped by every change to an element that is not a graphics element (a view, a level, a
// table record, a style): drawn extents depend on those settings, so extents kept from before such
// a change are drawn again.
OdUInt64 settingsGeneration();
struct ExtentsMemo {
    struct Entry {
        OdResult result = eOk;
        OdGeExtents3d extents;
    };
    OdRxObject* database = nullptr;
    // The settings generation the extents were drawn under (see settingsGeneration).
    OdUInt64 settings = 0;
    bool ownKnown = false;
    Entry own;
    std::vector<std::pair<OdDbStub*, Entry>> views;
};
}  // namespace dgn

namespace dgn::statebits {
constexpr OdUInt16 kClone = 0x0001;
constexpr OdUInt16 kGraphicsModified = 0x0002;
constexpr OdUInt16 kNew = 0x0004;
constexpr OdUInt16 kOpenForRead = 0x0008;
constexpr OdUInt16 kOpenForWrite = 0x0010;
constexpr OdUInt16 kOpenForNotify = 0x0020;
constexpr OdUInt16 kNotifying = 0x0040;
constexpr OdUInt16 kModificationUndone = 0x0080;
constexpr OdUInt16 kLinkagesChanged = 0x0100;
constexpr OdUInt16 kModified = 0x0200;
constexpr OdUInt16 kErasedNotified = 0x0400;
constexpr OdUInt16 kUndoRecorded = 0x0800;
constexpr OdUInt16 kAppendUndone = 0x1000;
// A new element: new, open for read and write, modified.
constexpr OdUInt16 kFresh = 0x021C;
// What a close keeps.
constexpr OdUInt16 kKeptOnClose = 0xE001;
}  // namespace dgn::statebits

namespace dgn {
// What a plot style lays over an element while it draws (symbology_override.h). None is in force
// while it sets no action and substitutes no text.
struct DrawOverride : OdDgPlotStyleResult {
    DrawOverride() = default;
    explicit DrawOverride(const OdDgPlotStyleResult& result) : OdDgPlotStyleResult(result) {}
    bool isNone() const { return !hasEffect(); }
};
}  // namespace dgn

// An element's data. The count is a plain field: an element is used by one thread at a time.
class OdDgElementImpl {
public:
    OdDgElementImpl() = default;
    OdDgElementImpl(const OdDgElementImpl&) = delete;
    OdDgElementImpl& operator=(const OdDgElementImpl&) = delete;
    virtual ~OdDgElementImpl() = default;

    // The numbers of the record the element came from; all bits set for one made in memory.
    // Classes with a (type, subtype) pair of their own report that instead.
    OdUInt32 recordType = 0xFFFFFFFFu;
    OdUInt8 recordSubType = 255;

    OdUInt32 refs = 1;
    OdUInt16 stateBits = dgn::statebits::kFresh;
    OdGsCache* gsNode = nullptr;
    OdDbStub* id = nullptr;
    // The database of an element that has no id record yet.
    OdRxObject* ownDatabase = nullptr;
    OdInt32 value1 = 1;
    OdInt32 undoSerial = -1;
    OdInt32 modifySerial = -1;
    OdInt32 undoSuppression = 0;
    // The erased state the last open found in the id record.
    bool erased = false;
    std::vector<OdDbStub*> persistentReactors;
    std::vector<OdDgElementReactorPtr> reactors;
    // Set while the notification pass of a close runs, so that a close reached again from its
    // own notifications sends nothing.
    bool closing = false;
    // Extents drawn before; forgotten by every change (the write check) of the element or of a
    // component below it.
    std::unique_ptr<dgn::ExtentsMemo> extentsMemo;
    // Forgets what was drawn before (forgetDrawn) of this element and of every owner up its
    // chain.
    void forgetExtents();
    // The extents memo; the general element also drops its gradient triangulation.
    virtual void forgetDrawn() { extentsMemo.reset(); }
    // What the element keeps of its record's stored bytes for the values nothing changed; a
    // change of the element lets it go (the general element keeps reals read as 0, its stored
    // component flag and the stored forms of its family).
    virtual void forgetStoredValues() {}
    // A walk over what the element contains (a database its models, a model its graphic
    // elements); an element without contents has nothing to visit.
    virtual void visitContents() {}

    bool isDatabaseResident() const { return id && id->database && !id->object.isNull(); }
    OdRxObject* database() const { return isDatabaseResident() ? id->database : ownDatabase; }
    // 31 when the element is resident.
    void setDatabase(OdRxObject* database);
    OdDgElementId ownerId() const { return isDatabaseResident() ? OdDgElementId(id->owner) : OdDgElementId(); }
    // 138 without an id record. An owner that replaces another lets go of the stored owner form.
    void setOwnerId(const OdDgElementId& owner);
    // Set by the load for an element placed as its record was read: its header writes the
    // component flag as stored while it stays with the owner the load gave it and nothing changes
    // it, though the flag does not say whether that owner is a complex element.
    bool storedOwnerForm = false;

    // Modes add up: read sets bit 3, write bits 3 and 4, notify bits 3 to 5; -1 closes (keeps bits
    // 0, 10 (the erased state last told) and 13 to 15, resets the serials and the undo
    // suppression).
    void setOpenMode(int mode);
    // Write first, then read, then notify; -1 when not open. Notify reads back as write.
    int openMode() const;
    bool isWriteEnabled() const { return (stateBits & dgn::statebits::kOpenForWrite) != 0; }
    bool isGraphicsModified() const { return (stateBits & dgn::statebits::kGraphicsModified) != 0; }
    bool isClone() const { return (stateBits & dgn::statebits::kClone) != 0; }
    bool isModified() const { return (stateBits & dgn::statebits::kModified) != 0; }

    // Sets or clears the modified bit; answers the new value.
    virtual bool setModified(bool modified);
    virtual void ownerChanged() {}
    virtual bool mayBeErasedPermanently() const { return true; }
    virtual bool isLocked() const { return false; }
    virtual void setLocked(bool) {}
    virtual OdResult readHeader(OdDgFiler*) { return eOk; }
    virtual void writeHeader(OdDgFiler*) const {}
    virtual void setRecordSize(OdUInt64 dataSize, OdUInt64 recordSize) {
        (void)dataSize;
        (void)recordSize;
    }
    virtual OdResult readData(OdDgFiler*) { return eOk; }
    virtual void writeData(OdDgFiler*) const {}
    virtual OdResult readLinkageData(OdDgFiler*) { return eOk; }
    virtual void writeLinkageData(OdDgFiler*) {}
    virtual void handedOver(OdDgElementImpl* other) { (void)other; }

    // ---- the drawing override stack (plot styles push while the element draws) ----
    // A copy of the record goes on top; no override is in force when it is none.
    void pushDrawOverride(const dgn::DrawOverride& record);
    // The top record goes (nothing when there is none); no override is in force when the stack
    // is empty or its new top is none.
    void popDrawOverride();
    std::size_t drawOverrideDepth() const { return drawOverrides_ ? drawOverrides_->size() : 0; }
    // The top record; null when the stack is empty.
    const dgn::DrawOverride* topDrawOverride() const { return drawOverrideDepth() ? &drawOverrides_->back() : nullptr; }
    bool noDrawOverride() const { return noDrawOverride_; }
    // Pops down to that depth (a drawing that ended early leaves the stack as it found it).
    void restoreDrawOverrides(std::size_t depth) {
        while (drawOverrideDepth() > depth) popDrawOverride();
    }

private:
    // Allocated at the first push: most elements never draw with plot styles.
    std::unique_ptr<std::vector<dgn::DrawOverride>> drawOverrides_;
    bool noDrawOverride_ = true;
};

// The public part of every element. Setters begin with the write check; the operations the kit's
// overrules may take over dispatch to them while overruling is on and fall back to the element's
// own `do…` step otherwise.
class OdDgElement : public OdGiDrawable,
                    public OdDbObjectOverruled,
                    public OdDbGeometryOverruled,
                    public OdDbTransformOverruled,
                    public OdDbHighlightOverruled,
                    public OdDbGripOverruled,
                    public OdDbOsnapOverruled,
                    // As a persistent reactor of the elements that name it.
                    public OdDgElementNotifications {
    ODDG_RX_FAMILY(OdDgElement, IFACE)

    void addRef() override { ++impl_->refs; }
    // Releasing the last client reference of a resident element closes it first.
    void release() override;
    OdUInt32 numRefs() const override { return impl_->refs; }

    // The element's (type, subtype): its class's pair, or the stored record numbers.
    virtual OdUInt32 getElementType() const { return impl_->recordType; }
    virtual OdUInt8 getElementSubType() const { return impl_->recordSubType; }

    OdDgElementImpl* impl() const { return impl_; }

    // ---- identity ----
    OdDgElementId elementId() const { return OdDgElementId(impl_->id); }
    OdDgDatabase* database() const;
    bool isDatabaseResident() const { return impl_->isDatabaseResident(); }
    OdDgElementId ownerId() const { return impl_->ownerId(); }
    // Write check, then 138 when the element has no id record.
    void setOwnerId(const OdDgElementId& owner);
    bool isPersistent() const override { return impl_->id != nullptr; }
    OdDbStub* id() const override { return impl_->id; }
    void setGsNode(OdGsCache* node) override { impl_->gsNode = node; }
    OdGsCache* gsNode() const override { return impl_->gsNode; }

    // The write check every setter runs first: 62 naming the class unless open for write; for a
    // resident element with `recordModified`, the first modification is marked and told to the
    // database's reactors. Undo is never recorded (`undo` has no effect). Extents the element (or
    // an owner of it) drew before are forgotten.
    static void checkWriteAndRecord(const OdDgElement* element, bool undo = true, bool recordModified = true);
    void assertWriteEnabled(bool recordModified = true) const { checkWriteAndRecord(this, true, recordModified); }
    bool isReadEnabled() const { return (impl_->stateBits & dgn::statebits::kOpenForRead) != 0; }
    bool isWriteEnabled() const { return impl_->isWriteEnabled(); }

    // ---- life in a database ----
    // 122 without an element id; the erase step (or the object overrule's) may refuse. Without
    // undo an erased element leaves the database for good.
    OdResult erase(bool erasing = true);
    // The other element takes this one's place in the database under the same id. 44 unless this
    // one is resident and the other is not.
    void handOverTo(OdDgElement* other);
    // 62 unless open for write; otherwise null: undo is never recorded.
    OdDgFiler* undoFiler() const;
    void upgradeToWrite();
    // The close of a resident element: the object overrule's close, else doClose; then, when
    // open for write, the notification pass and the write bit cleared.
    void notifyModified();
    // The notification pass of a close: what the state bits gathered since the element was
    // opened goes to its reactors, its persistent reactors and the database's reactors, then the
    // owner hears of its component and `closed` ends it. Nothing unless the element is resident
    // and modified.
    void closeAndNotify();
    // One notification to the transient reactors (those still listed when their turn comes),
    // then, but for `deleted`, to the persistent reactors other than the element itself.
    void sendNotification(dgn::Notification what, bool erasing = false);

    // Transient reactors: appended with a reference, duplicates kept; the first equal one goes.
    void addReactor(OdDgElementReactor* reactor);
    void removeReactor(OdDgElementReactor* reactor);
    void getReactors(OdArray<OdDgElementReactorPtr>& out) const;

    // A component of this element was closed with changes.
    virtual void componentModified(const OdDgElement* component) { (void)component; }

    bool isLocked() const { return impl_->isLocked(); }
    void setLocked(bool locked);
    void addPersistentReactor(const OdDgElementId& reactor);
    void removePersistentReactor(const OdDgElementId& reactor);
    const std::vector<OdDbStub*>& persistentReactors() const { return impl_->persistentReactors; }
    virtual void handOverHook(OdDgElement* other) { (void)other; }

    // ---- linkages and X-attributes (elements with a record header; 4 for others) ----
    // Write check, then the linkage's block is added under the id.
    void addLinkage(OdUInt16 primaryId, OdRxObject* linkage);
    // Write check, then every linkage of the id goes.
    void removeLinkagesById(OdUInt16 primaryId);
    void getLinkages(OdArray<OdSmartPtr<OdDgAttributeLinkage>>& out) const;
    void getLinkagesById(OdUInt16 primaryId, OdArray<OdSmartPtr<OdDgAttributeLinkage>>& out) const;
    OdString getStringLinkage(OdUInt32 stringId) const;
    // No write check: X-attributes live outside the record.
    void addXAttribute(OdUInt32 handlerId, OdRxObject* xattribute);
    void getXAttributes(OdArray<OdSmartPtr<OdDgXAttribute>>& out) const;
    void getXAttributesByHandler(OdUInt32 handlerId, OdArray<OdSmartPtr<OdDgXAttribute>>& out) const;

    // ---- records ----
    // This element becomes a copy of `source` (same class) through the copy filer, its
    // X-attributes copied too: 20 for null, 63 for no element, 39 for another class, 40 for an
    // element of another database. An element without database takes the source's; the element
    // id field of the record becomes 0, the element's id and owner stay.
    void copyFrom(const OdRxObject* source) override;
    OdResult readFields(OdDgFiler* filer);
    void writeFields(OdDgFiler* filer) const;
    OdResult readData(OdDgFiler* filer);
    OdResult writeData(OdDgFiler* filer) const;

    // ---- overrulable operations ----
    OdResult getGeomExtents(OdGeExtents3d& extents) const override;
    OdResult transformBy(const OdGeMatrix3d& xform);
    OdResult getTransformedCopy(const OdGeMatrix3d& xform, OdDgElementPtr& copy) const;
    OdResult explodeToElements(OdRxObjectPtrArray& entitySet) const;
    // The exploded elements added to `owner` (a model, a cell or a shared cell definition): 5 for
    // no owner, 39 for an owner of another kind, else what the explode answers.
    OdResult explodeToElementsInOwner(OdDgElement* owner, std::vector<OdDgElementId>* ids = nullptr) const;
    bool cloneMeForDragging();
    bool hideMeForDragging() const;
    void highlight(bool doIt = true, bool highlightAll = false) const;
    OdResult getGripPoints(OdGePoint3dArray& gripPoints) const;
    OdResult moveGripPointsAt(const OdIntArray& indices, const OdGeVector3d& offset);
    OdResult getStretchPoints(OdGePoint3dArray& stretchPoints) const;
    OdResult moveStretchPointsAt(const OdIntArray& indices, const OdGeVector3d& offset);
    void gripStatusChanged(int status);
    OdResult getOsnapPoints(int osnapMode, OdInt64 gsSelectionMark, const OdGePoint3d& pickPoint,
                            const OdGePoint3d& lastPoint, const OdGeMatrix3d& xWorldToEye,
                            OdGePoint3dArray& snapPoints) const;
    bool isContentSnappable() const;

    // ---- own steps ----
    OdResult doOpen(int mode) override;
    OdResult doClose() override;
    OdResult doErase(bool erasing) override;
    // The kit's empty extents (1e20 low, -1e20 high) and 4.
    OdResult doGetGeomExtents(OdGeExtents3d& extents) const override;
    OdResult doTransformBy(const OdGeMatrix3d& xform) override;
    OdResult doGetTransformedCopy(const OdGeMatrix3d& xform, OdRxObjectPtr& copy) const override;
    // 153: nothing of the element base explodes.
    OdResult doExplodeToElements(OdRxObjectPtrArray& entitySet) const override;
    bool doCloneMeForDragging() override { return true; }
    bool doHideMeForDragging() const override { return false; }
    void doHighlight(bool doIt, bool highlightAll) const override;
    OdResult doGetGripPoints(OdGePoint3dArray& gripPoints) const override;
    // 5 for no indices, else the element moved by the offset.
    OdResult doMoveGripPointsAt(const OdIntArray& indices, const OdGeVector3d& offset) override;
    OdResult doGetStretchPoints(OdGePoint3dArray& stretchPoints) const override;
    OdResult doMoveStretchPointsAt(const OdIntArray& indices, const OdGeVector3d& offset) override;
    void doGripStatusChanged(int status) override { (void)status; }
    OdResult doGetOsnapPoints(int osnapMode, OdInt64 gsSelectionMark, const OdGePoint3d& pickPoint,
                              const OdGePoint3d& lastPoint, const OdGeMatrix3d& xWorldToEye,
                              OdGePoint3dArray& snapPoints) const override;
    bool doIsContentSnappable() const override { return true; }

protected:
    OdDgElement() = default;
    // An implementation the element still points at is its own heap object: delete it. Embedded
    // implementations are unhooked by their wrapper first.
    ~OdDgElement() override { delete impl_; }
    void setImpl(OdDgElementImpl* impl) { impl_ = impl; }

private:
    OdDgElementImpl* impl_ = nullptr;
};

// An element of public class X with its implementation Impl embedded: one allocation. The
// implementation pointer is set once Impl is built and cleared before Impl is destroyed, so the
// element base never deletes the embedded object.
template <class X, class Impl>
class OdDgObjectWithImpl final : public X {
public:
    OdDgObjectWithImpl() { this->setImpl(&impl_); }
    ~OdDgObjectWithImpl() override { this->setImpl(nullptr); }

private:
    Impl impl_;
};

// Element classes declared by an area other than the runtime report their pair like this.
#define DGN_ELEMENT_PAIR(T, S)                                                    \
    OdUInt32 getElementType() const override { return static_cast<OdUInt32>(T); } \
    OdUInt8 getElementSubType() const override { return static_cast<OdUInt8>(S); }
