#pragma once
// The DGN database: OdDgDatabase, the public handle every DGN class and the CAD service reach a
// design through, its reactors and the host application services it is created by. All state
// lives in the implementation (database_impl.h).

#include <vector>

#include "cadkit/gi_drawable.h"
#include "cadkit/host_services.h"
#include "../elements/element.h"
#include "../models/model_classes.h"
#include "../tables/collection.h"
#include "../tables/table.h"
#include "../text/font_table.h"
#include "../text/text_style.h"
#include "../views/view_group.h"

class OdDgDatabaseImpl;
class OdDgDatabase;
typedef OdSmartPtr<OdDgDatabase> OdDgDatabasePtr;
class OdDgFile;
class OdDgUnitsFormatter;
namespace dgn {
struct SignatureKey;
}

// The host application services of DGN databases.
class OdDgHostAppServices : public OdDbBaseHostAppServices {
    ODDG_RX_FAMILY(OdDgHostAppServices, IFACE)
    // The canonical path of a file a design names, or empty; never an error. Kinds
    // (cadkit::FileKind): a font name of kind 1 or 2 without an extension is looked for as ".shx",
    // of kind 3 as ".ttf". Candidates in order: the name; its last component; for kinds 4 and 5
    // with a database, the database's folder joined with the last component and with the name
    // (each also with ".dgn" for kind 5) and nothing more; otherwise each folder of "XELB_DG"
    // (";" separated) with the last component, then (kinds other than 3) the database's folder with
    // it. Every candidate goes through cadkit::PathPolicy: only readable regular files inside the
    // allowed roots, an absolute, climbing or foreign name only by its last component, one
    // warning per refused name.
    virtual OdString locateFile(const OdString& fileName, OdDgDatabase* database, int kind);
    // The kit's search is this one.
    OdString findFile(const OdString& fileName, OdDbBaseDatabase* db = nullptr, int kind = cadkit::kAnyFile) override;
    // 839 "Saving to %ls ... ", 840 "Auditing...", 841 "Loading DGN file..."; codes below 839
    // are the kit's; above 841 "Unknown message (code: %d)".
    OdString messageText(unsigned int code, va_list* args = nullptr) override;
    virtual OdRxClass* databaseClass() const;
    // A new database bound to these services; mode above 0 enters the default content (a 3D
    // default model for mode 1). The process-wide maps the first database builds are built once.
    virtual OdDgDatabasePtr createDatabase(int mode = 1);
    // createDatabase(0), then its readFile: the reader's errors pass through.
    virtual OdDgDatabasePtr readFile(const OdString& fileName, int shareMode = 0);
    // The summary information's thumbnail picture of a compound file, without loading the design;
    // false (and empty) for a file that is no compound file or has no bitmap thumbnail.
    virtual bool fileThumbnail(const OdString& fileName, OdBinaryData& picture);
    // The bytes one design load may hold in memory (streams read, chunks inflated, records
    // indexed); past it the streams not yet read are left out and the load is partial.
    virtual OdUInt64 loadBudget() const { return kDefaultLoadBudget; }
    // The scramble of the signature stream, when the host knows it; null (the default) leaves the
    // header record's signature value 0.
    virtual const dgn::SignatureKey* signatureKey() const { return nullptr; }
    // The folders a design's material file is looked for in after the file search (empty at
    // first).
    virtual std::vector<OdString> materialFileFolders() const { return materialFolders_; }
    virtual void setMaterialFileFolders(const std::vector<OdString>& folders) { materialFolders_ = folders; }
    // The folders material palettes and map files are looked for in (by their last component),
    // and the palettes a design without a material file offers (empty at first).
    virtual std::vector<OdString> paletteFolders() const { return paletteFolders_; }
    virtual void setPaletteFolders(const std::vector<OdString>& folders) { paletteFolders_ = folders; }
    virtual std::vector<OdString> paletteFiles() const { return paletteFiles_; }
    virtual void setPaletteFiles(const std::vector<OdString>& names) { paletteFiles_ = names; }
    // The resource font libraries (found as font files, kind 1): one file, then a list read after
    // it, and the name the built-in font answers to. The first database made reads them into the
    // process's resource font map; changing them later changes nothing.
    virtual OdString resourceFileName() const { return resourceFile_; }
    virtual std::vector<OdString> resourceFiles() const { return resourceFiles_; }
    virtual OdString defaultFontName() const { return defaultFont_; }
    void setResourceFileName(const OdString& name) { resourceFile_ = name; }
    void setResourceFiles(const std::vector<OdString>& names) { resourceFiles_ = names; }
    // The line style resource files, read once a process by the first database made (empty unless
    // the host sets a list).
    virtual std::vector<OdString> lineStyleResourceFiles() const { return lineStyleFiles_; }
    void setLineStyleResourceFiles(const std::vector<OdString>& names) { lineStyleFiles_ = names; }
    void setDefaultFontName(const OdString& name) { defaultFont_ = name; }
    static constexpr OdUInt64 kDefaultLoadBudget = 1ull << 30;

private:
    std::vector<OdString> materialFolders_;
    std::vector<OdString> paletteFolders_;
    std::vector<OdString> paletteFiles_;
    OdString resourceFile_ = OdString(u"font.rsc");
    std::vector<OdString> resourceFiles_;
    std::vector<OdString> lineStyleFiles_;
    OdString defaultFont_ = OdString(u"CHAR_FAST_FONT");
};

// Told of what happens to a database. The database keeps plain pointers: a reactor removes
// itself before it dies. The first six notifications come with the element notifications: the
// first modification of a resident element is elementOpenedForModify, its close elementAppended
// (a new one), elementErased and elementModified.
class OdDgDatabaseReactor : public OdRxObject {
    ODDG_RX_FAMILY(OdDgDatabaseReactor, STATIC)
    virtual void elementAppended(const OdDgDatabase*, const OdDgElement*) {}
    virtual void elementUnAppended(const OdDgDatabase*, const OdDgElement*) {}
    virtual void elementReAppended(const OdDgDatabase*, const OdDgElement*) {}
    virtual void elementModified(const OdDgDatabase*, const OdDgElement*) {}
    virtual void elementErased(const OdDgDatabase*, const OdDgElement*, bool erasing) { (void)erasing; }
    virtual void elementOpenedForModify(const OdDgDatabase*, const OdDgElement*) {}
    virtual void headerSysVarWillChange(const OdDgDatabase*, const OdString&) {}
    virtual void headerSysVarChanged(const OdDgDatabase*, const OdString&) {}
    // The database is going away.
    virtual void goodbye(const OdDgDatabase*) {}
};

class OdDgDatabase : public OdGiDrawable, public OdDgDatabaseHooks {
    ODDG_RX_FAMILY(OdDgDatabase, OWN)
    // create() (and the class's pseudo-constructor): a new, empty database with one reference.

    void addRef() override;
    // At 0: the own id record goes, the reactors hear goodbye, the database is deleted.
    void release() override;
    OdUInt32 numRefs() const override;

    OdDgDatabaseImpl* impl() const { return impl_; }

    // ---- creation and files ----
    // Stores the path, then reads the design. A compound file loads as a V8 design: its file header
    // record, summaries, models with their elements and non-model elements (5 without "Dgn~H",
    // "Dgn~S" or "Dgn~Mf", or with a "Dgn~H" short of 824 bytes). A missing or refused file is 57
    // naming it, a damaged compound file 5 naming it and the reader's code; a file that is no
    // compound file goes to the V7 reader module "DU_Raz7OD" (57 naming the module when the module
    // map has none; 5 naming why a file is no V7 design), and a V7 design loads as version 7.0.
    void readFile(const OdString& path);
    // A load that could not read everything: streams left out (each named in a warning when it
    // was met) or records that made no element. The database then holds less than the file.
    bool isPartiallyLoaded() const;
    const std::vector<OdString>& streamsLeftOut() const;
    OdUInt64 recordsDropped() const;
    // Records read after a repair of their damage (each kind named in one warning at the end of
    // the load); the database holds them as repaired.
    OdUInt64 recordsRepaired() const;
    // The default content of a new drawing; 224 without host application services.
    void initialize(bool defaultModelIs3d = true);
    const OdString& getFilename() const;
    OdUInt32 getFileVersion(OdUInt32* minor = nullptr) const;
    OdDgHostAppServices* hostAppServices() const;
    void setHostAppServices(OdDgHostAppServices* services);

    // ---- tables and collections (mode 0 read, 1 write, 2 notify) ----
    // A table not in the database yet comes back unopened for read or notify; mode 1 enters it
    // first. A table in the database is opened in the mode (null when the open fails).
    OdDgLevelTablePtr getLevelTable(OdDg::OpenMode mode = OdDg::kForRead);
    OdDgLevelFilterTablePtr getLevelFilterTable(OdDg::OpenMode mode = OdDg::kForRead);
    OdDgFontTablePtr getFontTable(OdDg::OpenMode mode = OdDg::kForRead);
    OdDgTextStyleTablePtr getTextStyleTable(OdDg::OpenMode mode = OdDg::kForRead);
    OdDgDimStyleTablePtr getDimStyleTable(OdDg::OpenMode mode = OdDg::kForRead);
    OdDgMaterialTablePtr getMaterialTable(OdDg::OpenMode mode = OdDg::kForRead);
    // The second material table, which holds what palettes gave (dgn/database/materials_db.h).
    OdDgMaterialTablePtr getPaletteMaterialTable(OdDg::OpenMode mode = OdDg::kForRead);
    OdDgMultilineStyleTablePtr getMultilineStyleTable(OdDg::OpenMode mode = OdDg::kForRead);
    OdDgLineStyleTablePtr getLineStyleTable(OdDg::OpenMode mode = OdDg::kForRead);
    OdDgLineStyleDefTablePtr getLineStyleDefTable(OdDg::OpenMode mode = OdDg::kForRead);
    OdDgRegAppTablePtr getRegAppTable(OdDg::OpenMode mode = OdDg::kForRead);
    // The collections, as held (the mode is not used).
    OdDgViewGroupTablePtr getViewGroupTable(OdDg::OpenMode mode = OdDg::kForRead);
    OdDgNamedViewTablePtr getNamedViewTable(OdDg::OpenMode mode = OdDg::kForRead);
    OdDgModelTablePtr getModelTable(OdDg::OpenMode mode = OdDg::kForRead);
    OdDgSharedCellDefinitionTablePtr getSharedCellDefinitionTable(OdDg::OpenMode mode = OdDg::kForRead);
    OdDgTagDefinitionSetTablePtr getTagDefinitionSetTable(OdDg::OpenMode mode = OdDg::kForRead);
    OdDgElementTemplateTablePtr getElementTemplateTable();
    OdDgLinkSetTablePtr getLinkSetTable(OdDg::OpenMode mode = OdDg::kForRead);
    OdDgColorBookTablePtr getColorBookTable(OdDg::OpenMode mode = OdDg::kForRead);
    OdDgNonModelElementCollectionPtr getNonModelElementCollection(OdDg::OpenMode mode = OdDg::kForRead);
    // Null until a colour table exists; mode 1 makes one, enters it and answers it open for write.
    OdDgColorTablePtr getColorTable(OdDg::OpenMode mode = OdDg::kForRead);

    // ---- models ----
    // The model the design-file header names as active; null without a header or such a model.
    OdDgElementId getActiveModelId();
    // The design-file header's active model number becomes the model's (0 for the null id); 5
    // for an id that does not open as a model, 20 without a header.
    void setActiveModelId(const OdDgElementId& id);
    // The model the file header record names, else the first model that is not erased (whose
    // number the record then keeps); null without models.
    OdDgElementId getDefaultModelId();
    // The models of a loaded V8 container ("Dgn^Ix/Dgn~Mix" and each "Dgn-Md/#…/Dgn~Mh") into the
    // model table, entered under the handles their headers name: the index read's result (5 when
    // the file has no index). A header that is missing or refused leaves its model as the index
    // describes it, listed in the table's `headerResults`.
    OdResult loadModels(const OdDgFile* file);

    // ---- handles and elements ----
    // Handle 0 is the null id; otherwise the handle's record, made (without object) when `create`.
    OdDgElementId getElementIdForHandle(OdUInt64 handle, bool create = false);
    OdDgElementId findElementId(OdUInt64 handle) { return getElementIdForHandle(handle, false); }
    // Enters an object that has no id: handle 0 asks for a new one (the larger of the handle
    // map's next handle and the handle seed plus 1, which becomes the seed); a taken handle is
    // replaced by a new one; the caller's handle shows the one given. 122 without a database,
    // 31 for an object that has an id, 5 once the handles are used up (nothing entered).
    static OdDgElementId addObject(OdDgDatabase* database, OdDgElement* object, OdUInt64& handle);
    // Enters an element with an owner (null id and nothing done for a null or already resident
    // element), marks unsaved changes and runs the write check.
    OdDgElementId addElement(OdDgElement* element, const OdDgElementId& ownerId, OdUInt64& handle);

    // ---- reactors ----
    void addReactor(OdDgDatabaseReactor* reactor);
    void removeReactor(OdDgDatabaseReactor* reactor);
    void addTransactionReactor(OdRxObject* reactor);
    void removeTransactionReactor(OdRxObject* reactor);

    // ---- undo: never recorded ----
    OdRxObject* getUndoRecorder() const { return nullptr; }
    OdInt32 getUndoMark() const;

    // ---- units ----
    OdDgUnitsFormatter& getUnitsFormatter();
    // 0 to 20 from the design-file header; larger values, and no header, give 0.
    OdUInt32 getUnitsCode();
    void setFormatterText(const OdString& text);
    OdString getFormatterText() const;

    // ---- page set-up ----
    OdString getPaperName() const;
    void setPaperName(const OdString& name);
    bool getPrintLineweights() const;
    void setPrintLineweights(bool on);
    bool getLayoutFlag() const;
    void setLayoutFlag(bool on);
    bool getShowPlotStyles() const;
    void setShowPlotStyles(bool on);
    void getPaperSize(double& width, double& height) const;
    void setPaperSize(double width, double height);
    OdInt32 getPlotRotation() const;
    void setPlotRotation(OdInt32 rotation);
    void getMargins(double& top, double& bottom, double& left, double& right) const;
    void setMargins(double top, double bottom, double left, double right);
    bool getUseStandardScale() const;
    void setUseStandardScale(bool on);
    bool getPlotOptionFlag() const;
    void setPlotOptionFlag(bool on);
    double getStandardScale() const;
    void setStandardScale(double scale);
    void getCustomScale(double& numerator, double& denominator) const;
    void setCustomScale(double numerator, double denominator);
    void getPlotWindow(double& x1, double& y1, double& x2, double& y2) const;
    void setPlotWindow(double x1, double y1, double x2, double y2);
    void getPlotOrigin(double& x, double& y) const;
    void setPlotOrigin(double x, double y);
    OdInt32 getPlotOptionValue() const;
    void setPlotOptionValue(OdInt32 value);
    OdInt32 getPlotType() const;
    void setPlotType(OdInt32 type);

    // ---- hooks of the elements ----
    OdDgDatabase* dgDatabase() override { return this; }
    OdDgElementId enterObject(OdDgElement* object, OdUInt64& handle) override {
        return addObject(this, object, handle);
    }
    void tellReactors(dgn::ElementEvent event, const OdDgElement* element, bool erasing) override;
    void setUnsavedChanges() override;
    OdDgElementId recordByEntryId(EntryTable table, OdUInt32 entryId) override;
    void countLevelUse(const OdDgElementId& level, bool arriving) override;
    // Forgets the records found by entry id (an element was added or erased).
    void clearEntryCaches();
    OdDgElementId elementIdForHandle(OdUInt64 handle) override { return findElementId(handle); }
    void defaultModelUnitScales(double& uorsPerStorageUnit, double& lengthScale) override;
    void registerLevelInMasks(OdUInt32 entryId) override;
    OdDgElementId levelTableId() override;
    OdDgElementId levelMaskIndexTableId() override;
    OdDgElementId modelIdByNumber(OdUInt32 number) override;
    bool ambientLight(double rgbi[4]) override;
    OdDgElementId imageBackgroundId() override;
    OdDgElementId colorTableId() override;
    bool extendedColor(OdUInt32 position, OdUInt32& value) override;
    OdUInt32 extendedColorPosition(OdUInt32 value) override;
    OdString findMapFile(const OdString& name) override;

protected:
    OdDgDatabase();
    ~OdDgDatabase() override;

private:
    OdDgDatabaseImpl* impl_;
};
typedef OdSmartPtr<OdDgDatabase> OdDgDatabasePtr;
