#pragma once
// The general element: the 36-byte record header every V8 element record starts with, the
// 72-byte display header of graphic elements, and CDGElementGeneral, the implementation base of
// every element that carries them: symbology, thickness, the linkage store and its operations,
// the element's X-attributes, and the read and write steps of the parts of a record it owns.

#include <memory>
#include <utility>
#include <vector>

#include "cadkit/ge_basic.h"
#include "cadkit/time_stamp.h"
#include "element.h"
#include "gradient_cache.h"
#include "linkage_map.h"
#include "linkages.h"
#include "xattributes.h"

namespace dgn::headerflags {
constexpr OdUInt16 kFlag0400 = 0x0400;
constexpr OdUInt16 kLocked = 0x0800;
constexpr OdUInt16 kFlag1000 = 0x1000;
constexpr OdUInt16 kGraphic = 0x1000;
constexpr OdUInt16 kComplex = 0x2000;
constexpr OdUInt16 kFlag4000 = 0x4000;
constexpr OdUInt16 kComponent = 0x4000;
}  // namespace dgn::headerflags

namespace dgn::record {
constexpr OdUInt32 kHeaderSize = 36;
constexpr OdUInt32 kDisplaySize = 72;
// Reference attachments never hold a display record, whatever their flags say.
constexpr OdInt32 kReferenceAttachmentType = 100;
}  // namespace dgn::record

// The display record of a graphic element, in record order.
struct DispHeaderData {
    OdUInt32 graphicsGroup = 0;
    OdUInt32 priority = 0x80000000u;  // unset
    OdUInt16 properties = 0;
    OdUInt16 reserved = 0;
    OdInt32 lineStyle = 0;
    OdInt32 lineWeight = 0;
    OdUInt32 color = 0;
    // Low x, y, z, then size x, y, z.
    OdInt64 range[6] = {0, 0, 0, 0, 0, 0};
};

// The first 36 bytes of a record.
class CDGElmHeader {
public:
    CDGElmHeader();
    virtual ~CDGElmHeader() = default;

    // The eight fields in record order; the copy and wblock-clone filers clear the element id.
    virtual void readFields(OdDgFiler* filer);
    virtual void writeFields(OdDgFiler* filer) const;
    virtual bool getFlag10() const { return (flags & 0x0400u) != 0; }
    virtual bool isLocked() const { return (flags & dgn::headerflags::kLocked) != 0; }
    virtual OdResult setLocked(bool locked);
    virtual void setElementHandle(OdUInt64 handle) { elementId = handle; }
    virtual void setLevelEntryId(OdUInt32 entryId) { level = entryId; }
    bool isComplexHeader() const { return (flags & dgn::headerflags::kComplex) != 0; }

    OdUInt32 word0 = 0;
    OdInt32 type = 0;
    OdUInt16 flags = 0;
    OdUInt32 wordsToFollow = 0;
    OdUInt32 attributeIndex = 0;
    OdUInt32 level = 0;
    OdUInt64 elementId = 0;
    double lastModified = 0.0;
};

// The record header with the display record of graphic elements. Getters answer the "none"
// values without display record; setters answer 5 then and change nothing.
class CDGDispHeader : public CDGElmHeader {
public:
    // The header, then the display record when the graphic flag is set and the type is not 100
    // (any held display record is released otherwise).
    void readFields(OdDgFiler* filer) override;
    // The header and the display record when there is one; the 3D-to-2D filer writes properties
    // bit 11 clear, the 2D-to-3D filer set.
    void writeFields(OdDgFiler* filer) const override;

    bool hasDisplayData() const { return disp_ != nullptr; }
    DispHeaderData* displayData() { return disp_.get(); }
    const DispHeaderData* displayData() const { return disp_.get(); }
    // A zero-filled display record (priority unset), the graphic flag and level 64.
    OdResult createDisplayData();
    void freeDisplayData() { disp_.reset(); }

    virtual OdUInt32 getColorIndex() const;  // 0xFFFFFFFF without display record
    virtual OdResult setColorIndex(OdUInt32 color);
    virtual OdUInt32 getGraphicsGroup() const;  // 0xFFFFFFFF without
    // 0 to 0xFFFF only.
    virtual OdResult setGraphicsGroup(OdUInt32 group);
    virtual OdInt32 getLineStyleEntryId() const;  // 0x7FFFFFFF without
    virtual OdResult setLineStyleEntryId(OdInt32 style);
    virtual OdInt32 getLineWeight() const;  // -1 without
    // 0 to 31, -1 and -2 only.
    virtual OdResult setLineWeight(OdInt32 weight);
    virtual OdString getHeaderText() const { return OdString(); }
    virtual OdResult setHeaderText(const OdString&) { return eNotImplementedYet; }
    virtual OdUInt32 getElementClass() const;
    // The stored range; without display record the constant range of smallest lows and
    // largest sizes.
    virtual const OdInt64* getRangeData() const;
    // Low corner and low + size (the sums saturate); 5 without display record or target.
    virtual OdResult getRange(OdGeExtents3d* extents) const;
    virtual OdUInt16 getProperties() const;
    virtual OdResult setProperties(OdUInt16 properties);
    // 3 without display record, 5 for a negative size.
    OdResult setRange(const OdInt64 range[6]);
    // The priority; unset and values outside -10,000,000 to 10,000,000 read as 0.
    OdInt32 getPriority() const;

    // While set, the 3D bit comes from the model the element is added to.
    bool deferred3d = false;
    OdUInt64 afterRead = 0;

private:
    std::unique_ptr<DispHeaderData> disp_;
};

class OdDgElementRecordAccess;

// The implementation base of every element with a V8 record header.
class CDGElementGeneral : public OdDgElementImpl {
public:
    CDGElementGeneral();

    CDGDispHeader& header() { return header_; }
    const CDGDispHeader& header() const { return header_; }

    // ---- the record ----
    // The record header and display record, then the element count of a complex header.
    OdResult readHeader(OdDgFiler* filer) override;
    void writeHeader(OdDgFiler* filer) const override;
    // The layout update after a write: `dataSize` is where the linkage words begin.
    void setRecordSize(OdUInt64 dataSize, OdUInt64 recordSize) override;
    // The linkage words from byte 4 + 2 × attribute index to the record's end (5 when the index
    // passes the words to follow), then the thickness from the first thickness linkage.
    OdResult readLinkageData(OdDgFiler* filer) override;
    // Thickness linkage rebuilt, then every linkage in primary-id order; the file filer writes
    // bit 13 of each header word cleared.
    void writeLinkageData(OdDgFiler* filer) override;
    // Attribute index and words to follow from the layout; while the element lives in a database,
    // header flag bit 14 from the owner (a complex element) and a graphics element's range from
    // its finite extents (floor of the low corner, ceiling of the sizes); else both as read.
    virtual void prepareHeaderForWrite(OdUInt64 linkageOffset, OdUInt64 recordSize);
    // The element count a complex header writes: the one read, unless a complex element knows
    // its components.
    virtual OdUInt32 componentCountForWrite() const { return storedComponentCount; }
    OdUInt32 storedComponentCount = 0;
    // The whole record as written (`size` bytes, its linkages from `linkageStart`), for values
    // computed over the written bytes themselves; nothing by default.
    virtual void finishWrittenRecord(OdUInt8* /*record*/, OdUInt32 /*size*/, OdUInt32 /*linkageStart*/) const {}
    // The reals the record held as a NaN, an infinity or a denormal (read as 0), and those its
    // model's scale to working units and back would move a unit in the last place or two: their
    // offsets and stored bits, with the size of the record they were read from. A file write of a
    // record of that size puts the bits back where it still writes 0 (the first kind) or a real
    // of the same sign a few units in the last place away (the second), so that a value nothing
    // changed keeps its bytes. `asRead` says the element holds what the record held, scaled as a
    // load scales it (read while its model's factors were known, nothing changed since): one
    // without any real to keep has the list too then, empty. `everyReal` says the list holds
    // every real of the record (one that derives reals from others as it writes).
    struct RepairedReals {
        OdUInt32 recordSize = 0;
        bool asRead = false;
        bool everyReal = false;
        std::vector<std::pair<OdUInt32, OdUInt64>> at;
    };
    std::shared_ptr<const RepairedReals> repairedReals;
    // The units factor as a value of its own (a save that scaled the element to UORs and back
    // puts back the one it held before).
    void restoreLengthScale(double value) { lengthScale_ = value; }
    // Run when the element is opened to change: a class that writes a value of its own making in
    // place of stored bytes only while nothing changed the element lets go of them here.
    virtual void dropStoredForms() {}

    // An element whose linkage area does not split into whole linkages keeps it as read: no
    // linkages, the area written back unchanged, the attribute index as read.
    bool keepsRawLinkageArea() const { return keepRawLinkages_; }
    // Keeps the bytes as the element's whole linkage area: no linkages, thickness 0.
    void setRawLinkageArea(const OdUInt8* bytes, OdUInt32 length);
    const OdBinaryData& rawLinkageArea() const { return rawLinkages_; }

    // ---- linkages ----
    LinkageMap& linkageMap() { return linkages_; }
    const LinkageMap& linkageMap() const { return linkages_; }
    // Adds the linkage's block under its primary id with bit 13 set; 63 (OdError) for an object
    // that is no linkage, 5 when the block does not match its header's size (id 0 takes 6 data
    // bytes only), 4 while the element keeps a raw linkage area.
    void addLinkage(OdUInt16 primaryId, OdRxObject* linkage);
    void addLinkageData(OdUInt16 primaryId, const OdUInt8* data, OdUInt32 length);
    void removeLinkagesById(OdUInt16 primaryId);
    void setLinkagesById(OdUInt16 primaryId, const OdDgAttributeLinkagePtrArray& linkages);
    void getLinkages(OdDgAttributeLinkagePtrArray& out) const;
    void getLinkagesById(OdUInt16 primaryId, OdDgAttributeLinkagePtrArray& out) const;
    // The text of the first string linkage with that string id; empty when none.
    OdString getStringLinkage(OdUInt32 stringId) const;
    // A non-empty text replaces or adds that string linkage; an empty one removes it.
    void setStringLinkage(OdUInt32 stringId, const OdString& text);

    // ---- X-attributes ----
    // Adds a record of the handler (id 0 takes the handler's next id); 63 for an object that is no
    // X-attribute.
    void addXAttribute(OdUInt32 handlerId, OdRxObject* xattribute);
    void getXAttributes(OdDgXAttributePtrArray& out) const;
    void getXAttributesByHandler(OdUInt32 handlerId, OdDgXAttributePtrArray& out) const;
    void removeXAttributes(OdUInt32 handlerId);
    OdDgXAttributeSetPtr xAttributeSet() const { return xattributes_; }
    void setXAttributeSet(OdDgXAttributeSet* set) { xattributes_ = set; }

    // ---- symbology and flags ----
    bool setModified(bool modified) override;
    void forgetDrawn() override;
    void forgetStoredValues() override {
        repairedReals = nullptr;
        storedOwnerForm = false;
        dropStoredForms();
    }
    bool isLocked() const override { return header_.isLocked(); }
    void setLocked(bool locked) override { header_.setLocked(locked); }
    OdUInt32 levelEntryId() const { return header_.level; }
    // The level record of the level entry id, cached: looked up in the database's level table
    // when the cache is null or names an erased record and the element has a database.
    OdDgElementId levelId() const;
    // The same for the line style entry id and the line style table.
    OdDgElementId lineStyleId() const;
    // The level by entry id: the header field always; with a database also the level record
    // (null when none has that entry id) and the use counts of the level left and the one joined.
    void setLevelEntryIdCounted(OdUInt32 entryId);
    // The level by its record: its entry id (0xFFFFFFFF for the null id), counted as above.
    void setLevelIdCounted(const OdDgElementId& level, OdUInt32 entryId);
    // The line style record is looked up again at the next lineStyleId().
    void forgetLineStyleRecord() { cachedLineStyle_ = nullptr; }
    OdUInt32 colorIndex() const { return header_.getColorIndex(); }
    OdResult setColorIndex(OdUInt32 color) { return header_.setColorIndex(color); }
    OdUInt32 graphicsGroup() const { return header_.getGraphicsGroup(); }
    OdResult setGraphicsGroup(OdUInt32 group) { return header_.setGraphicsGroup(group); }
    OdInt32 lineStyle() const { return header_.getLineStyleEntryId(); }
    OdResult setLineStyle(OdInt32 style) { return header_.setLineStyleEntryId(style); }
    OdInt32 lineWeight() const { return header_.getLineWeight(); }
    OdResult setLineWeight(OdInt32 weight) { return header_.setLineWeight(weight); }
    OdUInt32 elementClass() const { return header_.getElementClass(); }
    // The low four bits of the value; nothing without display record.
    void setElementClass(OdUInt32 cls);
    bool headerFlagBit11() const { return (header_.flags & 0x0800u) != 0; }
    void setHeaderFlagBit11(bool on);
    // Properties bits: without display record 7, 12, 13 and 15 read false, 11 and 14 true.
    bool propertiesBit(int bit) const;
    void setPropertiesBit(int bit, bool on);
    bool invisibleFlag() const { return propertiesBit(7); }
    void setInvisibleFlag(bool on) { setPropertiesBit(7, on); }
    // The 3D bit of the properties word; false without display record.
    bool is3d() const;
    void set3d(bool on);
    // The 3D bit as 0 or 1 (0 without display record).
    int get3dFlag() const { return is3d() ? 1 : 0; }
    // 1 sets the 3D bit, any other value clears it; the model's deferred 3D state is dropped
    // either way. Nothing without display record.
    void set3dFlag(int value) {
        if (header_.hasDisplayData()) set3d(value == 1);
    }
    // Bit 13 of the header flags (the complex header bit) as 0 or 1.
    int getHeaderFlag() const { return header_.isComplexHeader() ? 1 : 0; }
    void setLevelField(OdUInt32 value) { header_.setLevelEntryId(value); }
    CDGElmHeader& getElementHeader() { return header_; }
    // The display header, or null without display record.
    CDGDispHeader* getDisplayHeader() { return header_.hasDisplayData() ? &header_ : nullptr; }
    double thickness() const { return thickness_; }
    void setThickness(double value) { thickness_ = value; }
    double lengthScale() const { return lengthScale_; }
    // Joining a model: the units factor becomes 1 over the model's working units per unit of
    // resolution (a factor that is not positive and finite leaves it).
    void attachToModel(double workingUnitFactor) {
        if (workingUnitFactor > 0.0 && workingUnitFactor < 1e300) lengthScale_ = 1.0 / workingUnitFactor;
    }
    // The units factor and the thickness multiplied by the factor; 0.
    OdResult scaleUnitsAndThickness(double factor);
    virtual OdResult scaleBy(double factor) { return scaleUnitsAndThickness(factor); }
    // Nothing of the general element moves: its families transform their data.
    virtual OdResult transformBy(const OdGeMatrix3d& xform) {
        (void)xform;
        return eOk;
    }
    // Takes the other element's database when it has one (an element with a live id keeps its
    // own), then its colour, level entry id, line style and weight, in this order.
    virtual void inheritPropertiesFrom(const CDGElementGeneral& other);
    // Run by the graphics element's setters after its own colour, class, weight, level or line
    // style was set, whatever class the call went through: a cell whose components follow its
    // symbology reaches them here.
    enum class Symbology { color, elementClass, weight, level, lineStyle };
    virtual void symbologySet(Symbology which, OdInt64 value) {
        (void)which;
        (void)value;
    }
    // Whether the element shows: the invisible flag hides it (levels and views join when their
    // families are built).
    bool isVisible() const { return !invisibleFlag(); }
    // 0 with the display record's range as corners, 35 without display record or for a range
    // whose low corner passes its high one.
    OdResult storedRange(OdGeExtents3d& extents) const;

    // ---- gradient fills ----
    // The triangulation cache (empty when there is none); a change to the element drops it.
    dgn::GradientCachePtr getGradientCache() const { return gradientCache_; }
    // The element shares the cache from now on (a cache is drawing state, so a read-only element
    // takes one too).
    void setGradientCache(dgn::GradientCachePtr cache) const { gradientCache_ = std::move(cache); }
    // True when a gradient fill was drawn; `outline` false, or the gradient's outline flag once
    // one is found. `element` is the element drawn, where the caller has it (one made in memory
    // has no id to be opened by). False without the gradient drawing installed.
    virtual bool drawGradientFill(OdGiWorldDraw* draw, bool& outline, const OdDgElement* element = nullptr) const;
    virtual bool drawGradient(OdGiWorldDraw* draw, const OdDgGradientFillLinkage* gradient,
                              const OdDgElement* element = nullptr) const;

    OdDbStub* modelId = nullptr;

protected:
    CDGDispHeader header_;
    LinkageMap linkages_;
    OdDgXAttributeSetPtr xattributes_;
    double lengthScale_ = 1.0;
    double thickness_ = 0.0;
    bool keepRawLinkages_ = false;
    mutable OdDbStub* cachedLevel_ = nullptr;
    mutable OdDbStub* cachedLineStyle_ = nullptr;
    OdBinaryData rawLinkages_;
    mutable dgn::GradientCachePtr gradientCache_;
};

namespace dgn {
// While a model changes the units its lengths are held in (the load's pass from storage units
// to master units, a unit definition changed), the elements' scale keeps the drawing's size:
// records that keep lengths in the units they were read in tell it apart from a user's scale.
class UnitChangeScope {
public:
    UnitChangeScope() { ++depth(); }
    ~UnitChangeScope() { --depth(); }
    UnitChangeScope(const UnitChangeScope&) = delete;
    UnitChangeScope& operator=(const UnitChangeScope&) = delete;
    static bool active() { return depth() > 0; }

private:
    static int& depth() {
        thread_local int d = 0;
        return d;
    }
};
// Now, in milliseconds since 1970 (whole seconds), from the kit's universal time.
double currentModificationTime();
// A file time (100 ns ticks since 1601) as a time stamp to whole seconds; values up to the start
// of 1970 give the zero stamp.
OdTimeStamp fileTimeToTimeStamp(OdUInt64 fileTime);
OdUInt64 timeStampToFileTime(const OdTimeStamp& stamp);
// "$" and index + 1.
OdString makeElementChunkName(OdUInt32 index);
// Whether the value is within the tolerance of its nearest integer (halves away from zero).
bool isIntegral(double value, double tolerance);
// 1, or 1 + the live components of a complex element.
OdUInt32 getElementRecordCount(const OdDgElement* element);
// The implementation of an element with a record header, or null.
CDGElementGeneral* generalImpl(const OdDgElement* element);
// What makes the lengths kept in an element's linkages (thickness, line style scale, pattern
// spacings and offset) follow a transformation after the element's own data did. It knows the
// linkage classes, above this area, so the module installs it; null leaves the linkages alone.
using LinkageTransform = void (*)(OdDgElement* element, const OdGeMatrix3d& xform);
void setLinkageTransform(LinkageTransform transform);
LinkageTransform linkageTransform();
// a + b, saturating at the ends of the 64-bit range.
OdInt64 saturatingAdd(OdInt64 a, OdInt64 b);
}  // namespace dgn
