#pragma once
// Everything a DGN database holds: its tables and collections (each made at construction, so
// that the getters never see a null object), the ids of its design-file header and colour table,
// its handle map, the file header record and the two raw streams of a V8 file, the page set-up,
// the reactor lists and the bookkeeping counters.

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "cadkit/array.h"
#include "database.h"
#include "units_formatter.h"
#include "design_load.h"

class OdDgPSTContainer;

// The "Dgn~H" record as far as the database uses it; the other fields are kept at their defaults
// until the V8 load reads them.
struct OdDgFileHeaderRecord {
    // Clears the record and sets the defaults of a new database (the save time is now).
    void initialize();
    // The record from the root block's "Dgn~H" chunk: 5 (thrown) without one or for one shorter
    // than the 824 bytes of the short form; the second table only from a chunk of 1596 bytes or more.
    void readFromRootBlock(const OdDgBaseBlock* root);
    static constexpr OdUInt32 kShortSize = 824;
    static constexpr OdUInt32 kLongSize = 1596;

    OdUInt16 headerWord1 = 1;
    OdUInt16 headerWord2 = 4;
    OdUInt32 headerWords3To6[4] = {0, 0, 0, 0};
    OdUInt8 headerBlock1[16] = {};
    OdUInt8 headerBlock2[256] = {};
    OdUInt32 headerWord7 = 0;
    OdUInt32 headerWord8 = 8;
    OdUInt32 headerWord9 = 5;
    OdUInt32 headerWord10 = 2;
    OdInt32 lastModelNumber = -1;
    OdUInt32 defaultModelNumber = 0;
    // The highest element handle given out.
    OdUInt64 handleSeed = 0;
    double saveTime = 0.0;  // milliseconds since 1970
    OdUInt32 headerWord11 = 0;
    OdUInt32 nextTextNodeNumber = 1;
    // As the file stored it; the text nodes it numbered while they joined, stored with 0.
    OdUInt32 nextTextNodeNumberAsStored = 1;
    std::vector<OdDbStub*> textNodesNumberedUnstored;
    OdUInt32 headerWord12 = 0;
    OdUInt32 headerTable1[113] = {};
    OdUInt32 headerWord13 = 0;
    OdUInt32 headerWords14To19[6] = {0, 0, 2, 0, 0, 0};
    OdUInt32 headerTable2[193] = {};  // the long form's
    // What the signature stream carries (0 without one, or without the host's key).
    OdUInt32 signatureValue = 0;
};

// A root stream a V8 file carries that the database keeps as bytes.
struct OdDgRawStreamCopy {
    OdString name;
    OdBinaryData bytes;
    // "Dgn~S": 208 bytes of 0xFF.
    void setDefaultsS();
    // "Dgn~Mf": 276 bytes, the first two 16 and 1.
    void setDefaultsMf();
    // The whole chunk of this name from the root block; 5 (thrown) when there is none.
    void readFromRootBlock(const OdDgBaseBlock* root);
};

// The page set-up: read and written only through the database's operations.
struct OdDgPageSetup {
    OdString paperName = OdString(u"ISO_A4_(210.00_x_297.00_MM)");
    bool printLineweights = true;
    bool showPlotStyles = false;
    bool layoutFlag = false;
    bool plotOptionFlag = false;
    double paperWidth = 210.0, paperHeight = 297.0;
    OdInt32 plotRotation = 0;
    double marginTop = 20.0, marginBottom = 20.0, marginLeft = 7.5, marginRight = 7.5;
    bool useStandardScale = true;
    double standardScale = 1.0;
    double customNumerator = 1.0, customDenominator = 1.0;
    double plotWindow[4] = {0.0, 0.0, 100.0, 100.0};
    double plotOriginX = 0.0, plotOriginY = 0.0;
    OdInt32 plotOptionValue = 1;
    OdInt32 plotType = 0;
};

class OdDgDesignFileHeader;
typedef OdSmartPtr<OdDgDesignFileHeader> OdDgDesignFileHeaderPtr;

class OdDgDatabaseImpl : public OdDgElementImpl {
public:
    // Makes every table and collection (254 when one of their classes is not registered; what
    // was made goes again).
    OdDgDatabaseImpl();
    // The handle map and its records go first, then the members.
    ~OdDgDatabaseImpl() override;

    enum Flags : OdUInt32 { kUndoRecording = 2, kUnsavedChanges = 4 };

    // Given once per database in the process: what a memo keyed by the database's address keeps
    // beside it, so that a later database at the same address is not taken for this one.
    const OdUInt64 serial;

    // The larger of the handle map's next handle and the handle seed plus 1; 5 once either would
    // pass the largest handle. The map counts the handle as given out.
    OdUInt64 nextHandle(const OdString& databaseName);
    OdDgHostAppServices* hostAppServices() const { return hostServices_; }
    void setHostAppServices(OdDgHostAppServices* services) { hostServices_ = services; }
    OdInt32 getLastModelNumber() const { return fileHeader.lastModelNumber; }
    void setLastModelNumber(OdInt32 number) { fileHeader.lastModelNumber = number; }

    // The default content of a new database: every table and collection entered (the objects of
    // a new design in their fixed order, then the rest), the file header record and the raw
    // streams reset.
    void createDefaultContent(bool defaultModelIs3d);
    // Makes sure the design has a header element (entered when new), then sets its active level
    // to the first level record's entry id (-1 without one), the active model number to 0 and the
    // active view group to the active model's first view group (handle 0 without one).
    void initializeHeader();
    OdUInt64 findViewGroupOfActiveModel() const;
    // The design-file header open for read; null without one, OdError 63 for an element of
    // another class under its id.
    OdDgDesignFileHeaderPtr openDesignFileHeader() const;
    // A design's material file: the host services' file search (kind 0, no database), then each
    // of their material folders joined with the name's last component, through the kit's path
    // policy. Empty without host services or when nothing is found; never an error.
    OdString findMaterialFile(const OdString& name) const;
    // The distant light, the image background and the white material, when not yet entered.
    void addEnvironmentObjects();
    // What a V8 load sets up once its models and control elements are in: the distant light
    // becomes "Sun" with the design-file header's solar settings (nothing without a header or a
    // distant light); the image background takes the header's file name.
    void postLoadPass();
    // The model table's walk.
    void visitContents() override { modelsList()->visitContents(); }
    // The view groups and named views of the tables handed to the models whose numbers they
    // carry (erased entries and entries of no model skipped, none listed twice).
    void bindViewsToModels();
    void setupSolarLight();

    // The three integer stacks: top of an empty stack is 0; a pop of one is OdError_InvalidIndex.
    OdInt32 firstStackTop() const { return top(stacks_[0]); }
    void firstStackPush(OdInt32 value) { stacks_[0].push_back(value); }
    void firstStackPop() { pop(stacks_[0]); }
    OdInt32 secondStackTop() const { return top(stacks_[1]); }
    void secondStackPush(OdInt32 value) { stacks_[1].push_back(value); }
    void secondStackPop() { pop(stacks_[1]); }
    OdInt32 thirdStackTop() const { return top(stacks_[2]); }
    void thirdStackPush(OdInt32 value) { stacks_[2].push_back(value); }
    void thirdStackPop() { pop(stacks_[2]); }

    // The extended colour list: a colour's packed 32-bit value and its position, found or added
    // (positions are never reused); the value at a position, false past the end.
    OdUInt32 getExtendedColorIndexForValue(OdUInt32 colorValue);
    bool getExtendedColor(OdUInt32 position, OdUInt32& colorValue) const;
    // Line style resources: the element joins the line style resource collection and its id is
    // kept under the number in map A or B (a later one replaces an earlier one); the null id for
    // a number not kept.
    void addLineStyleResource(OdDgElement* element, OdUInt32 number, bool useMapA);
    OdDgElementId findLineStyleResource(OdUInt32 number, bool useMapA) const;

    OdInt32 getModelPassValue() const { return modelPassValue; }
    // Every model of the model table to the working-unit level (their own results are not
    // examined), which becomes the model pass value; 0 (eOk).
    OdResult modelPass(OdInt32 level);
    // The models of the table that iteration visits (erased ones are not counted).
    OdUInt32 countModels() const;
    // The model steps of a V8 load: the model table enters the database when it has no id yet,
    // then takes the models of the file's index with their headers, each entered under the handle
    // its header names (see CDGModelsList::loadFromFile); the index read's result.
    OdResult loadModels(const OdDgFile* file);
    CDGModelsList* modelsList() const { return modelTable->models(); }
    OdInt32 getSecondCounter() const { return secondCounter; }
    void setSecondCounter(OdInt32 value) { secondCounter = value; }

    // Every table and collection with the name the database knows it by, in the order a new
    // design enters them.
    struct Member {
        const char* role;
        OdDgElementPtr object;
    };
    std::vector<Member> members() const;

    OdUInt32 flags = 0;
    OdDgLevelMaskIndexTablePtr levelMaskIndexTable;
    OdDgLevelTablePtr levelTable;
    OdDgFontTablePtr fontTable;
    OdDgTextStyleTablePtr textStyleTable;
    OdDgDimStyleTablePtr dimStyleTable;
    OdDgMaterialTablePtr materialTable;
    OdDgMaterialTablePtr secondMaterialTable;
    OdDgMultilineStyleTablePtr multilineStyleTable;
    OdDgLineStyleTablePtr lineStyleTable;
    OdDgLineStyleDefTablePtr lineStyleDefTable;
    OdDgRegAppTablePtr regAppTable;
    OdDgLevelFilterTablePtr levelFilterTable;
    OdDgElementPtr distantLight;
    OdDgElementPtr imageBackground;
    OdDgElementPtr whiteMaterial;
    std::map<OdString, OdRxObjectPtr> objectMap;
    OdDgViewGroupTablePtr viewGroupTable;
    OdDgNamedViewTablePtr namedViewTable;
    OdDgModelTablePtr modelTable;
    OdDgSharedCellDefinitionTablePtr sharedCellDefinitionTable;
    OdDgTagDefinitionSetTablePtr tagDefinitionSetTable;
    OdDgElementTemplateTablePtr elementTemplateTable;
    OdDgLinkSetTablePtr linkSetTable;
    OdDgColorBookTablePtr colorBookTable;
    OdDgNonModelElementCollectionPtr nonModelCollection;
    OdDgNonModelElementCollectionPtr lineStyleResourceCollection;
    OdDgElementId designFileHeaderId;
    OdDgElementId colorTableId;
    OdRxObjectPtr summaryInformation;
    OdRxObjectPtr documentSummaryInformation;
    std::vector<OdDgDatabaseReactor*> reactors;
    // Records found by entry id (levels, line styles), kept while the table's list keeps its
    // generation; cleared whenever an element is added or erased.
    struct EntryCache {
        OdUInt64 generation = ~OdUInt64(0);
        std::map<OdUInt32, OdDbStub*> records;  // null: no record has that entry id
    };
    EntryCache entryCaches[2];
    OdInt32 firstCounter = 1;
    // The database's own id record (handle 0, not in the handle map); freed by the database.
    OdDbStub* ownRecord = nullptr;
    std::vector<OdRxObject*> transactionReactors;
    OdDgFileHeaderRecord fileHeader;
    OdDgRawStreamCopy rawStreamS;
    OdDgRawStreamCopy rawStreamMf;
    OdInt32 modelPassValue = 0;
    OdUInt32 versionMajor = 8, versionMinor = 0;
    OdInt32 secondCounter = 1;
    std::vector<OdString> materialFileNames;
    OdInt32 undoMark = 0;
    OdDgPageSetup pageSetup;
    OdDgStubFactory stubFactory;
    std::unique_ptr<cadkit::HandleMap> handleMap;
    OdString fileName;
    OdInt32 thirdCounter = 1;
    std::vector<OdUInt32> extendedColors;
    std::map<OdUInt32, OdUInt32> extendedColorPositions;
    OdDgUnitsFormatterImpl unitsFormatter;
    OdString formatterText;
    std::map<OdUInt32, OdDbStub*> lineStyleResourcesA, lineStyleResourcesB;
    // The internal plot styles its elements drew with (the drawing area's, made at first use).
    std::shared_ptr<OdDgPSTContainer> plotStyles;

    // ---- what a V8 load read ----
    // The properties of the summary and document summary information streams, by id.
    dgn::PropertyMap summaryProperties, documentSummaryProperties;
    // Streams or records the load could not read: the database holds less than the file.
    dgn::LoadGaps loadGaps;
    // The root's streams and storages that no part of the load reads (another application's
    // data), kept as read so that a save writes them back.
    std::vector<OdDgBaseChunkPtr> foreignRootChunks;
    std::vector<OdDgBaseBlockPtr> foreignRootBlocks;
    // What one model's storage held beside what the load takes from it, kept as read for a save:
    // the X-attribute sets of "Dgn^GA" and "Dgn^CA" that no element of their chunk holds (they
    // belong to nobody, so nothing changes them), and the storage's other streams and storages.
    struct KeptModelEntries {
        std::vector<OdDgXAttributeSetPtr> graphicOrphans, controlOrphans;
        std::vector<OdDgBaseChunkPtr> foreignChunks;
        std::vector<OdDgBaseBlockPtr> foreignBlocks;
    };
    // By the handle of the model.
    std::map<OdUInt64, KeptModelEntries> keptModelEntries;
    // The sets of "Dgn^NmA" no non-model element holds.
    std::vector<OdDgXAttributeSetPtr> nonModelOrphanSets;
    // Loads a V8 block tree into this (empty) database, in the order: header record, "Dgn~S",
    // summaries, models and their elements, non-model elements, "Dgn~Mf", the model pass.
    void loadDesignFile(const OdDgFile* file);
    void keepForeignRootEntries(const OdDgBaseBlock& root, const dgn::SignatureKey* key);
    void keepForeignModelEntries(const OdDgBaseBlock& storage, const OdString& path, const dgn::SignatureKey* key,
                                 KeptModelEntries& into);
    // The non-model elements of "Dgn^Nm" (with "Dgn^NmA"), each handed to the member that owns its kind.
    void loadControlElements(const OdDgFile* file);
    // The design's extended colours, from the true-colour X-attribute of its design file header.
    void loadTrueColorTable();

private:
    // The element chunks of one element block (`path` names it in the file) into the database;
    // a chunk that did not inflate is left out and listed. The X-attribute sets of the block's
    // chunks that no element took are appended to `orphans`.
    void loadElementBlock(const OdDgBaseBlock& parent, const OdDgBaseBlock& block, const OdString& path,
                          OdDgDatabase* db, OdDgModel* model, std::vector<OdDgElementId>* ids,
                          std::vector<OdDgXAttributeSetPtr>& orphans, bool control = false);
    void dispatchControlElement(const OdDgElementPtr& element);
    // The member becomes the element when it is of the member's class; false otherwise.
    template <class T>
    static bool replace(OdSmartPtr<T>& member, const OdDgElementPtr& element) {
        OdSmartPtr<T> table = T::queryPtr(element.get());
        if (!table) return false;
        member = table;
        return true;
    }

public:
private:
    static OdDgDatabase* dgDatabaseOf(OdRxObject* database);
    static OdInt32 top(const std::vector<OdInt32>& stack) { return stack.empty() ? 0 : stack.back(); }
    static void pop(std::vector<OdInt32>& stack);
    std::vector<OdInt32> stacks_[3];
    OdDgHostAppServices* hostServices_ = nullptr;
};
