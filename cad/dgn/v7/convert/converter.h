#pragma once
// The conversion of one V7 design's records into a DGN database: the context of one conversion
// (Dgn7Converter), its passes (the file level: model, units, global origin, levels, colour table;
// then every record, placed through the owners' Complexity_extension; then the end passes of
// associations.h; then the model rescaled to master units), the common level and symbology steps,
// and the helpers the element families share.
//
// A record whose conversion throws is dropped (with what it made so far) and the rest goes on:
// the first is named in a warning with its offset and type, the others counted. Records of
// families that have no conversion yet are counted by type and told in one warning at the end.
// The context holds every table of one conversion, so conversions on several threads do not meet.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "database/database.h"
#include "models/model_classes.h"
#include "v7/in_stream.h"
#include "v7/records.h"

class Dgn7Converter {
public:
    // A family's conversion of one record into a new element (null: none); it may place the
    // element itself and say so through `placed`.
    using Family = std::function<OdDgElementPtr(Dgn7Converter& context, OdDgDatabase* database, I_dgRecHeader& record,
                                                OdDgElement* owner, bool& placed)>;

    // Over a records list or none (the element-buffer conversion).
    explicit Dgn7Converter(I_dgRecordsList* records);
    Dgn7Converter(const Dgn7Converter&) = delete;
    Dgn7Converter& operator=(const Dgn7Converter&) = delete;

    // Gives the conversion of V7 type `type` to `family` (an empty one removes it).
    void setFamily(int type, Family family);

    // The database set up for the design: its default content, the default model 2D or 3D as the
    // settings say. 5 without design settings, 224 without host services.
    void prepare(OdDgDatabase* database);
    // The passes into the active model; see above. 5 without design settings; the file level's
    // errors (settings no model can take) end the conversion.
    void convert(OdDgDatabase* database);
    // Every record of `list` as a component of `owner` (nothing for an owner that takes none).
    void convertRecords(OdDgDatabase* database, I_dgRecordsList* list, OdDgElement* owner);
    // One record: the new element when it takes components, else null.
    OdDgElementPtr convertRecord(OdDgDatabase* database, I_dgRecHeader* record, OdDgElement* owner);
    // The warnings of what was left out, once; counts start again.
    void tellSkipped();
    // A damaged element the conversion bounded (a count past its end and the like): the first is
    // told with its offset and type when the conversion ends, all are counted as repairs.
    void noteRepair(const I_dgRecHeader& record, const OdString& what);
    OdUInt64 repairedCount() const { return repaired_; }

    // ---- the context's tables ----
    // 27 for an id registered already (the map unchanged).
    void registerAssociation(OdUInt32 id, const OdDgElementId& element);
    OdDgElementId findAssociation(OdUInt32 id) const;
    void addLineStyle(OdUInt32 v7Id, OdUInt32 entryId) { lineStyleMap.emplace_back(v7Id & 0xFFFFFF, entryId); }
    void clearLineStyles() { lineStyleMap.clear(); }
    OdUInt32 findLineStyle(OdUInt32 v7Id) const;

    // ---- what the end passes complete (associations.cpp) ----
    struct PendingCellName {
        OdString name;
        OdDgElementId element;
    };
    struct PendingReference {
        OdUInt8 fileNumber = 0;
        OdDgElementId reference, owner;
    };
    // A reference order made by the element pass and the V7 file numbers of its entries, which
    // the V8 order does not hold.
    struct ReferenceOrder {
        OdDgElementId order;
        std::vector<OdUInt8> fileNumbers;
    };
    void addPendingCellName(const OdString& name, const OdDgElementId& element) {
        pendingCellNames.push_back({name, element});
    }
    int pendingCellNameCount() const { return int(pendingCellNames.size()); }
    // 28 past the count, as for the other two tables.
    PendingCellName pendingCellNameAt(int index) const;
    void clearPendingCellNames() { pendingCellNames.clear(); }
    void addPendingReference(OdUInt8 fileNumber, const OdDgElementId& reference, const OdDgElementId& owner) {
        pendingReferences.push_back({fileNumber, reference, owner});
    }
    int pendingReferenceCount() const { return int(pendingReferences.size()); }
    PendingReference pendingReferenceAt(int index) const;
    void addReferenceOrder(const OdDgElementId& order, std::vector<OdUInt8> fileNumbers) {
        referenceOrders.push_back({order, std::move(fileNumbers)});
    }
    int referenceOrderCount() const { return int(referenceOrders.size()); }
    const ReferenceOrder& referenceOrderAt(int index) const;
    // The names of shared cell definitions a family's element refers to (multiline patterns): the
    // driver records them for the element once it is placed.
    void handBackCellNames(std::vector<OdString> names) { familyCellNames_ = std::move(names); }
    // The point an association point stands for, computed from its targets in `records`
    // (associations.cpp). Mode 1 evaluates an association; 0, 2 and 3 give the point as stored;
    // any other mode (0, 0, 0).
    OdGePoint3d evaluateAssociationPoint(const DG_ASSOC_POINT& association, int mode);
    // A converted element taken away again after the element pass (erased by its caller): told
    // and counted as a dropped record.
    void noteDropped(const I_dgRecHeader& record, const OdString& why);

    I_dgRecordsList* records = nullptr;
    I_dgSettings* designSettings = nullptr;
    std::map<OdUInt32, OdDgElementId> assocMap;
    std::vector<std::pair<OdUInt32, OdUInt32>> lineStyleMap;
    // How database linkages of this design order the key's high byte and the type byte: off, the
    // type is the high byte of the second key word; on, its low byte.
    bool dmrsSwapped = false;
    // The top-level indices of associative dimensions and multilines, for the association pass.
    std::vector<int> associatedRecords;
    // Those inside cells and other complex elements, in file order, evaluated after them.
    std::vector<I_dgRecHeader*> nestedAssociatedRecords;
    // The records of `associatedRecords`, and the elements made from them, for the association
    // pass to find those whose record carries no association id of its own.
    std::set<const I_dgRecHeader*> associatedSet;
    std::map<const I_dgRecHeader*, OdDgElementPtr> associativeElements;
    std::vector<PendingCellName> pendingCellNames;
    std::vector<PendingReference> pendingReferences;
    std::vector<ReferenceOrder> referenceOrders;
    // The trimmed names of the design's shared cell definitions, gathered once an instance names
    // one the table does not hold yet (shared_cells.cpp).
    std::optional<std::set<std::u16string>> sharedCellNames;
    // The design's tag sets (tags.cpp): a set's key to its V8 set and the V8 definition of each of
    // its tag numbers; per V8 set (by handle) the first definition of each number its sets hold;
    // the tags whose associated element comes later, for the end pass.
    std::map<OdUInt32, std::pair<OdDgElementId, std::map<OdUInt32, OdUInt16>>> tagSetTable;
    std::map<OdUInt64, std::map<OdUInt32, OdUInt16>> tagSetNumbers;
    std::vector<std::pair<OdDgElementPtr, OdUInt32>> pendingTagAssociations;

    // What the last conversion left out.
    OdUInt64 droppedCount() const { return dropped_; }
    const std::map<int, OdUInt64>& skippedTypes() const { return skipped_; }

private:
    OdDgModelPtr activeModel(OdDgDatabase* database) const;
    void drop(const I_dgRecHeader& record, const OdString& why);

    std::map<int, Family> families_;
    std::map<int, OdUInt64> skipped_;
    OdUInt64 dropped_ = 0;
    OdString firstDrop_;
    OdUInt64 repaired_ = 0;
    OdString firstRepair_;
    OdDgElementPtr current_;  // the element of the record being converted, for the drop
    std::vector<OdString> familyCellNames_;
    // Targets of the association being evaluated (a cycle ends there) and the evaluations one
    // point may take, so that no design can make the evaluation run away.
    std::vector<OdUInt32> evaluating_;
    int evaluationBudget_ = 0;
    // The records by association id, the first of each id in list order (components after their
    // header), found once for every evaluation of the conversion.
    std::map<OdUInt32, I_dgRecHeader*> targets_;
    bool targetsIndexed_ = false;
    friend class AssociationEvaluation;
    bool modelIs3d_ = false;
};

// V7 types the driver looks at (1-19, 21-28, 33-39, 66, 87, 88, 90, 100-103, 105).
bool isConvertibleType(int type);

// ---- the file level ----
// Model "Default" with the design's units, working unit and global origin, the 63 levels and the
// colour table. 5 with a message for units no model can take or an origin that is no number.
void convertFileLevel(Dgn7Converter& context, OdDgDatabase* database, OdDgModel* model);
// The unit code of a master unit name (any case): "cm" 5, "ft" 12, "km" 2, "m" 3, "mi" 10,
// "mm" 6, "ui" 15, "um" 7, "yd" 11, "dm" 4, "in" 13; another name 12 with 12 sub units per
// master unit, else 0.
int unitCodeFromName(const DG_WORKING_UNITS& units);
// The master unit of a code (metres for 3, 0 and unknown codes).
dgn::UnitDefinition unitOfCode(int code);
// The first named levels record (type 66 level 6) of a list, or null.
I_dgNamedLevel* findNamedLevels(I_dgRecordsList* list);
// The saved views into views 0 to 7 of the active view group (camera from the TCB extension,
// window rectangles from the first view layout record, level masks 1 to 63); no view is made.
void convertViews(OdDgDatabase* database, I_dgRecordsList* list, I_dgSettings& settings);
// The first view layout record (type 66 level 7) of a list, or null.
I_dgMSViewsLayout* findViewsRecord(I_dgRecordsList* list);
// The named entries of every custom line style definitions record into the line style table,
// each new name mapped from its number's low 24 bits; a name the table holds adds nothing.
void convertCustomLineStyles(Dgn7Converter& context, OdDgDatabase* database);
// The attribute linkages of a record into the new element's (fill colour, database, pattern,
// raw ones; a custom line style linkage sets the element's line style).
void convertLinkages(Dgn7Converter& context, I_dgRecHeader& record, OdDgElement* element);

// ---- the common steps ----
// Level 0 becomes 64 (the default level's entry id); 1 to 63 stay.
void convertLevel(I_dgRecHeader& record, OdDgElement* element);
// Colour, style, weight, graphic group, class (rule classes only inside surfaces and solids), the
// four property flags and the range. 5 when exactly one of display header and graphics element
// is there.
void convertSymbology(I_dgRecHeader& record, OdDgElement* element);
OdGeMatrix3d rotationToTransform(const double m[9]);
// The angle of a 2D rotation, atan2(m10, m00).
double rotationAngle(const double m[9]);
