#include "database/database.h"
#include "database/materials_db.h"
#include "database/design_file_header.h"

#include <algorithm>
#include <cmath>

#include "cadkit/path_policy.h"
#include "cadkit/rx_dictionary.h"
#include "cadkit/rx_module.h"
#include "database/database_impl.h"
#include "database/v7_io_module.h"
#include "elements/text_node.h"
#include "file/ole2_storage.h"

namespace {

const char16_t kV7Module[] = u"DU_Raz7OD";

// The name the database goes by in messages: its file, or that it has none yet.
OdString nameOf(const OdDgDatabaseImpl& impl) {
    return impl.fileName.isEmpty() ? OdString(u"(a new database)") : impl.fileName;
}

// The table a getter hands out: one not in the database yet comes back as it is, unless it is
// asked for write, which enters it first; one in the database is opened in the mode.
template <class T>
OdSmartPtr<T> openTable(OdDgDatabase* db, const OdSmartPtr<T>& table, OdDg::OpenMode mode) {
    if (table->elementId().isNull()) {
        if (mode != OdDg::kForWrite) return table;
        OdUInt64 handle = 0;
        OdDgDatabase::addObject(db, table.get(), handle);
    }
    // The database and the id record both hold the table, so letting go of the last client's
    // reference never closes it: a table no client holds is closed here, so that it opens in the
    // mode asked for and not in every mode it was ever opened in.
    if (table->impl()->openMode() >= 0 && table->numRefs() == 2) {
        table->notifyModified();
        table->impl()->setOpenMode(-1);
    }
    return T::cast(table->elementId().openElement(mode, false).get());
}

}  // namespace

OdSmartPtr<OdDgDatabase> OdDgDatabase::create() {
    return OdSmartPtr<OdDgDatabase>(new OdDgDatabase(), cadkit::kAttach);
}

OdDgDatabase::OdDgDatabase() : impl_(new OdDgDatabaseImpl()) {
    OdDgDatabaseImpl& d = *impl_;
    try {
        d.ownRecord = d.stubFactory.createStub(OdDbHandle(), this);
    } catch (...) {
        delete impl_;
        throw;
    }
    d.undoSerial = -1;
    d.modifySerial = -1;
    d.ownDatabase = this;
    OdDgElement* const bound[] = {
        d.levelTable.get(),
        d.levelFilterTable.get(),
        d.fontTable.get(),
        d.textStyleTable.get(),
        d.dimStyleTable.get(),
        d.materialTable.get(),
        d.secondMaterialTable.get(),
        d.multilineStyleTable.get(),
        d.lineStyleTable.get(),
        d.regAppTable.get(),
        d.viewGroupTable.get(),
        d.namedViewTable.get(),
        d.modelTable.get(),
        d.sharedCellDefinitionTable.get(),
        d.tagDefinitionSetTable.get(),
        d.nonModelCollection.get(),
        d.lineStyleResourceCollection.get(),
        d.elementTemplateTable.get(),
        d.colorBookTable.get(),
        d.linkSetTable.get(),
        d.distantLight.get(),
    };
    for (OdDgElement* object : bound) object->impl()->setDatabase(this);
    d.unitsFormatter.bind(this);
}

OdDgDatabase::~OdDgDatabase() { delete impl_; }

void OdDgDatabase::addRef() { ++impl_->refs; }
OdUInt32 OdDgDatabase::numRefs() const { return impl_->refs; }

void OdDgDatabase::release() {
    if (--impl_->refs != 0) return;
    OdDgDatabaseImpl& d = *impl_;
    if (d.ownRecord) {
        OdDgElementId(d.ownRecord).detachObject();
        d.ownRecord->object = nullptr;
        d.stubFactory.freeStub(d.ownRecord);
        d.ownRecord = nullptr;
    }
    d.stateBits |= dgn::statebits::kOpenForRead;
    const std::vector<OdDgDatabaseReactor*> snapshot = d.reactors;
    for (OdDgDatabaseReactor* reactor : snapshot)
        if (std::find(d.reactors.begin(), d.reactors.end(), reactor) != d.reactors.end()) reactor->goodbye(this);
    d.setOpenMode(-1);
    delete this;
}

// ---- files ----

namespace {
// A loaded design gets the distant light, the image background and the white material a new one
// has, after every element it holds, so that no loaded handle changes. A design whose handle seed
// leaves no handle for them loads without them.
void enterEnvironmentObjects(OdDgDatabaseImpl& impl) {
    try {
        impl.addEnvironmentObjects();
    } catch (const OdError& e) {
        if (e.code() == eOutOfMemory) throw;
        cadkit::warning(OdString(u"the design's light, background and white material are not entered: ") +
                        e.description());
    }
}
}  // namespace

void OdDgDatabase::readFile(const OdString& path) {
    impl_->fileName = path;
    OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::openFile(path);
    if (root) {
        const OdDgHostAppServices* services = impl_->hostAppServices();
        try {
            OdDgFilePtr file = OdDgFile::openStorage(
                root, path, services ? services->loadBudget() : OdDgHostAppServices::kDefaultLoadBudget);
            root = nullptr;
            impl_->loadDesignFile(file);
        } catch (const OdError& e) {
            // The caller learns which file failed, and why.
            throw OdError(e.code(), path + u": " + e.description());
        }
        dgn::readMaterials(this);
        enterEnvironmentObjects(*impl_);
        return;
    }
    const CfResult why = OdDgOle2StoragePortableImpl::lastOpenResult();
    if (why == cfCannotOpen || why == cfRefused) throw OdError_FileNotFound(path);
    // No compound file (or too short to be one): a V7 design, read by the V7 reader's module.
    if (why != cfNotCompoundFile && why != cfIoError)
        throw OdError(eInvalidInput, path + OdString().format(u" is a damaged compound file (code %d)", int(why)));
    const OdString moduleName(kV7Module);
    OdRxModulePtr module = cadkit::dynamicLinker().loadModule(moduleName, true);
    if (!module) throw OdError_FileNotFound(moduleName);
    // The load is given back on every path; a program that loaded the module at start-up keeps it.
    struct Unload {
        const OdString& name;
        ~Unload() {
            try {
                cadkit::dynamicLinker().unloadModule(name);
            } catch (const OdError&) {
            }
        }
    } unload{moduleName};
    const OdDgn7IOModulePtr reader = OdDgn7IOModule::queryPtr(module.get());
    if (!reader)
        throw OdError_NotThatKindOfClass(module->isA() ? module->isA()->name() : OdString(u"(unknown)"),
                                         OdString(u"OdDgn7IOModule"));
    module = nullptr;
    reader->readFromFile(this, path);
    impl_->versionMajor = 7;
    impl_->versionMinor = 0;
    dgn::readMaterials(this);
    enterEnvironmentObjects(*impl_);
}

bool OdDgDatabase::isPartiallyLoaded() const { return impl_->loadGaps.partial(); }
const std::vector<OdString>& OdDgDatabase::streamsLeftOut() const { return impl_->loadGaps.streams; }
OdUInt64 OdDgDatabase::recordsDropped() const { return impl_->loadGaps.recordsDropped; }
OdUInt64 OdDgDatabase::recordsRepaired() const { return impl_->loadGaps.recordsRepaired; }

void OdDgDatabase::initialize(bool defaultModelIs3d) {
    if (!impl_->hostAppServices()) throw OdError(eInvalidContext);
    impl_->createDefaultContent(defaultModelIs3d);
}

const OdString& OdDgDatabase::getFilename() const { return impl_->fileName; }

OdUInt32 OdDgDatabase::getFileVersion(OdUInt32* minor) const {
    if (minor) *minor = impl_->versionMinor;
    return impl_->versionMajor;
}

OdDgHostAppServices* OdDgDatabase::hostAppServices() const { return impl_->hostAppServices(); }
void OdDgDatabase::setHostAppServices(OdDgHostAppServices* services) { impl_->setHostAppServices(services); }

// ---- tables and collections ----

OdDgLevelTablePtr OdDgDatabase::getLevelTable(OdDg::OpenMode mode) { return openTable(this, impl_->levelTable, mode); }
OdDgLevelFilterTablePtr OdDgDatabase::getLevelFilterTable(OdDg::OpenMode mode) {
    return openTable(this, impl_->levelFilterTable, mode);
}
OdDgFontTablePtr OdDgDatabase::getFontTable(OdDg::OpenMode mode) { return openTable(this, impl_->fontTable, mode); }
OdDgTextStyleTablePtr OdDgDatabase::getTextStyleTable(OdDg::OpenMode mode) {
    return openTable(this, impl_->textStyleTable, mode);
}
OdDgDimStyleTablePtr OdDgDatabase::getDimStyleTable(OdDg::OpenMode mode) {
    return openTable(this, impl_->dimStyleTable, mode);
}
OdDgMaterialTablePtr OdDgDatabase::getMaterialTable(OdDg::OpenMode mode) {
    return openTable(this, impl_->materialTable, mode);
}
OdDgMaterialTablePtr OdDgDatabase::getPaletteMaterialTable(OdDg::OpenMode mode) {
    return openTable(this, impl_->secondMaterialTable, mode);
}
OdDgMultilineStyleTablePtr OdDgDatabase::getMultilineStyleTable(OdDg::OpenMode mode) {
    return openTable(this, impl_->multilineStyleTable, mode);
}
OdDgLineStyleTablePtr OdDgDatabase::getLineStyleTable(OdDg::OpenMode mode) {
    return openTable(this, impl_->lineStyleTable, mode);
}
OdDgLineStyleDefTablePtr OdDgDatabase::getLineStyleDefTable(OdDg::OpenMode mode) {
    return openTable(this, impl_->lineStyleDefTable, mode);
}
OdDgRegAppTablePtr OdDgDatabase::getRegAppTable(OdDg::OpenMode mode) {
    return openTable(this, impl_->regAppTable, mode);
}

OdDgViewGroupTablePtr OdDgDatabase::getViewGroupTable(OdDg::OpenMode) { return impl_->viewGroupTable; }
OdDgNamedViewTablePtr OdDgDatabase::getNamedViewTable(OdDg::OpenMode) { return impl_->namedViewTable; }
OdDgModelTablePtr OdDgDatabase::getModelTable(OdDg::OpenMode) { return impl_->modelTable; }
OdDgSharedCellDefinitionTablePtr OdDgDatabase::getSharedCellDefinitionTable(OdDg::OpenMode) {
    return impl_->sharedCellDefinitionTable;
}
OdDgTagDefinitionSetTablePtr OdDgDatabase::getTagDefinitionSetTable(OdDg::OpenMode) {
    return impl_->tagDefinitionSetTable;
}
OdDgElementTemplateTablePtr OdDgDatabase::getElementTemplateTable() { return impl_->elementTemplateTable; }
OdDgLinkSetTablePtr OdDgDatabase::getLinkSetTable(OdDg::OpenMode) { return impl_->linkSetTable; }
OdDgColorBookTablePtr OdDgDatabase::getColorBookTable(OdDg::OpenMode) { return impl_->colorBookTable; }
OdDgNonModelElementCollectionPtr OdDgDatabase::getNonModelElementCollection(OdDg::OpenMode) {
    return impl_->nonModelCollection;
}

OdDgColorTablePtr OdDgDatabase::getColorTable(OdDg::OpenMode mode) {
    if (impl_->colorTableId.isNull()) {
        if (mode != OdDg::kForWrite) return OdDgColorTablePtr();
        OdDgColorTablePtr table = OdDgColorTable::createObject();
        OdUInt64 handle = 0;
        impl_->colorTableId = addObject(this, table.get(), handle);
    }
    return OdDgColorTable::cast(impl_->colorTableId.openElement(mode, false).get());
}

// ---- models ----

OdDgElementId OdDgDatabase::getActiveModelId() {
    // The active model number is the design-file header's; without a header there is none.
    const OdDgDesignFileHeaderPtr header = impl_->openDesignFileHeader();
    if (!header) return OdDgElementId();
    const OdDgModelPtr model =
        impl_->modelsList()->findModelByNumber(static_cast<OdUInt32>(header->getActiveModelNumber()));
    return model ? model->elementId() : OdDgElementId();
}

void OdDgDatabase::setActiveModelId(const OdDgElementId& id) {
    OdUInt32 number = 0;
    if (!id.isNull()) {
        const OdDgModelPtr model = OdDgModel::queryPtr(id.openElement().get());
        if (!model) throw OdError(eInvalidInput);
        number = model->getModelNumber();
    }
    const OdDgDesignFileHeaderPtr header = impl_->openDesignFileHeader();
    if (!header) throw OdError(eNullObjectPointer, OdString(u"no design-file header"));
    const OdDgDesignFileHeaderPtr open =
        OdDgDesignFileHeader::queryPtr(header->elementId().openElement(OdDg::kForWrite).get());
    if (!open) throw OdError(eNullObjectPointer, OdString(u"no design-file header"));
    open->setActiveModelNumber(static_cast<OdInt32>(number));
}

OdDgElementId OdDgDatabase::getDefaultModelId() {
    OdDgFileHeaderRecord& header = impl_->fileHeader;
    CDGModelsList* list = impl_->modelsList();
    if (const OdDgModelPtr model = list->findModelByNumber(header.defaultModelNumber)) return model->elementId();
    for (OdDbStub* member : list->memberIds()) {
        const OdDgElementId id(member);
        if (id.isNull() || id.isErased()) continue;
        const OdDgModelPtr model = OdDgModel::cast(id.openElementOrThrow(OdDg::kForRead).get());
        header.defaultModelNumber = model->getModelNumber();
        return id;
    }
    return OdDgElementId();
}

OdResult OdDgDatabase::loadModels(const OdDgFile* file) { return impl_->loadModels(file); }

// ---- handles and elements ----

OdDgElementId OdDgDatabase::getElementIdForHandle(OdUInt64 handle, bool create) {
    if (handle == 0) return OdDgElementId();
    if (OdDbStub* record = impl_->handleMap->find(handle)) return OdDgElementId(record);
    if (!create) return OdDgElementId();
    return OdDgElementId(impl_->handleMap->create(handle, this));
}

OdDgElementId OdDgDatabase::addObject(OdDgDatabase* database, OdDgElement* object, OdUInt64& handle) {
    if (!database) throw OdError(eNoDatabase);
    if (!object) throw OdError(eNullObjectPointer);
    if (object->elementId().isNotNull()) throw OdError(eAlreadyInDb);
    OdDgDatabaseImpl& d = *database->impl_;
    auto freshHandle = [&] {
        handle = d.nextHandle(nameOf(d));
        d.fileHeader.handleSeed = handle;
    };
    if (handle == 0) freshHandle();
    auto* complex = dynamic_cast<CDGComplexGeneral*>(object->impl());
    OdDbStub* record = nullptr;
    try {
        record = d.handleMap->create(handle, database);
    } catch (const OdError& e) {
        if (e.code() != eDuplicateKey) throw;
        freshHandle();
        record = d.handleMap->create(handle, database);
    }
    if (object->getElementType() == 7) {
        // Only text nodes are numbered; anything else of type 7 is refused.
        auto* text = dynamic_cast<ETextNode*>(object->impl());
        if (!text) throw OdError(eNotThatKindOfClass);
        OdUInt32 next = d.fileHeader.nextTextNodeNumber;
        if (text->textNodeNumber == 0) {
            text->textNodeNumber = next++;
            if (text->numberUnstored) d.fileHeader.textNodesNumberedUnstored.push_back(record);
        }
        d.fileHeader.nextTextNodeNumber = next;
    }
    const OdDgElementId id(record);
    id.bindObject(object);
    if (complex) complex->attachComponents();
    return id;
}

OdDgElementId OdDgDatabase::addElement(OdDgElement* element, const OdDgElementId& ownerId, OdUInt64& handle) {
    if (!element) return OdDgElementId();
    if (element->isDatabaseResident() && element->elementId().databaseObject() == this) return OdDgElementId();
    OdDgDatabaseImpl& d = *impl_;
    element->impl()->setDatabase(this);
    if (handle == 0) {
        handle = d.nextHandle(nameOf(d));
        d.fileHeader.handleSeed = handle;
    }
    OdDbStub* record = d.handleMap->find(handle);
    if (!record) record = d.handleMap->create(handle, this);
    if (record->object.get() != element) {
        OdDgElementId(record).detachObject();
        record->object = element;
    }
    element->impl()->id = record;
    record->owner = ownerId.stub();
    d.flags |= OdDgDatabaseImpl::kUnsavedChanges;
    OdDgElement::checkWriteAndRecord(element, false, true);
    element->impl()->modifySerial = d.undoMark;
    element->setOwnerId(ownerId);
    return OdDgElementId(record);
}

// ---- reactors ----

void OdDgDatabase::addReactor(OdDgDatabaseReactor* reactor) { impl_->reactors.push_back(reactor); }

void OdDgDatabase::removeReactor(OdDgDatabaseReactor* reactor) {
    auto& list = impl_->reactors;
    const auto it = std::find(list.begin(), list.end(), reactor);
    if (it != list.end()) list.erase(it);
}

void OdDgDatabase::addTransactionReactor(OdRxObject* reactor) { impl_->transactionReactors.push_back(reactor); }

void OdDgDatabase::removeTransactionReactor(OdRxObject* reactor) {
    auto& list = impl_->transactionReactors;
    const auto it = std::find(list.begin(), list.end(), reactor);
    if (it != list.end()) list.erase(it);
}

void OdDgDatabase::tellReactors(dgn::ElementEvent event, const OdDgElement* element, bool erasing) {
    using dgn::ElementEvent;
    if (event != ElementEvent::kOpenedForWrite && event != ElementEvent::kModified) clearEntryCaches();
    const std::vector<OdDgDatabaseReactor*> snapshot = impl_->reactors;
    for (OdDgDatabaseReactor* reactor : snapshot) {
        if (std::find(impl_->reactors.begin(), impl_->reactors.end(), reactor) == impl_->reactors.end()) continue;
        dgn::notifyGuarded("a database notification", [&] {
            switch (event) {
                case ElementEvent::kAppended: reactor->elementAppended(this, element); break;
                case ElementEvent::kUnappended: reactor->elementUnAppended(this, element); break;
                case ElementEvent::kReappended: reactor->elementReAppended(this, element); break;
                case ElementEvent::kOpenedForWrite: reactor->elementOpenedForModify(this, element); break;
                case ElementEvent::kModified: reactor->elementModified(this, element); break;
                case ElementEvent::kErased: reactor->elementErased(this, element, erasing); break;
            }
        });
    }
}

OdDgElementId OdDgDatabase::recordByEntryId(EntryTable table, OdUInt32 entryId) {
    // Fonts and text styles are asked for by texts only: their tables are walked each time.
    if (table == EntryTable::kFonts) {
        OdDgFontTablePtr fonts = getFontTable(OdDg::kForRead);
        return fonts ? fonts->getAt(entryId) : OdDgElementId();
    }
    if (table == EntryTable::kTextStyles) {
        OdDgTextStyleTablePtr styles = getTextStyleTable(OdDg::kForRead);
        return styles ? styles->getAt(entryId) : OdDgElementId();
    }
    OdDgTablePtr records;
    if (table == EntryTable::kLevels)
        records = getLevelTable(OdDg::kForRead).get();
    else
        records = getLineStyleTable(OdDg::kForRead).get();
    if (!records) return OdDgElementId();
    // Every element drawn asks for its level and line style: the walk over the table runs once
    // per entry id until the table changes.
    OdDgDatabaseImpl::EntryCache& cache = impl_->entryCaches[table == EntryTable::kLevels ? 0 : 1];
    const OdUInt64 generation = records->recordIds().generation();
    if (cache.generation != generation) {
        cache.records.clear();
        cache.generation = generation;
    }
    const auto hit = cache.records.find(entryId);
    if (hit != cache.records.end()) {
        if (!hit->second) return OdDgElementId();
        // A record whose entry id changed, or that went, is looked for again.
        const OdDgTableRecordPtr record =
            OdDgTableRecord::queryPtr(OdDgElementId(hit->second).openElement(OdDg::kForRead).get());
        const auto* impl = record ? dynamic_cast<const OdDgTableRecordImpl*>(record->impl()) : nullptr;
        if (impl && impl->getEntryId() == entryId) return OdDgElementId(hit->second);
    }
    const OdDgElementId found = records->getAt(entryId);
    cache.records[entryId] = found.stub();
    return found;
}

void OdDgDatabase::defaultModelUnitScales(double& uorsPerStorageUnit, double& lengthScale) {
    uorsPerStorageUnit = lengthScale = 1.0;
    const OdDgModelPtr model = OdDgModel::queryPtr(getDefaultModelId().openElement(OdDg::kForRead).get());
    if (!model) return;
    const dgn::UnitDefinition storage = model->getStorageUnit(), master = model->getMasterUnit();
    const double u = model->getUorsPerStorageUnit();
    if (u > 0 && std::isfinite(u)) uorsPerStorageUnit = u;
    const double ratio = (storage.numerator / storage.denominator) / (master.numerator / master.denominator);
    lengthScale = std::isfinite(ratio) && ratio > 0 ? ratio * uorsPerStorageUnit : uorsPerStorageUnit;
}

void OdDgDatabase::countLevelUse(const OdDgElementId& level, bool arriving) {
    // Counted on the level opened for read: no undo and no modification notice.
    const OdDgElementPtr record = level.openElementOrThrow(OdDg::kForRead);
    if (auto* impl = dynamic_cast<CDGLevel*>(record->impl())) impl->countUse(arriving);
}

void OdDgDatabase::clearEntryCaches() {
    for (OdDgDatabaseImpl::EntryCache& cache : impl_->entryCaches) {
        cache.records.clear();
        cache.generation = ~OdUInt64(0);
    }
}

void OdDgDatabase::registerLevelInMasks(OdUInt32 entryId) {
    for (OdDbStub* member : impl_->viewGroupTable->memberIds()) {
        const OdDgElementPtr element = OdDgElementId(member).openElement(OdDg::kForWrite);
        const OdDgViewGroupPtr group = OdDgViewGroup::cast(element.get());
        if (!group) throw OdError_NotThatKindOfClass(element ? element->isA() : nullptr, OdDgViewGroup::desc());
        for (OdDgElementIteratorPtr it = group->createIterator(); !it->isDone(); it->advance()) {
            const OdDgElementPtr viewElement = it->currentId().openElement(OdDg::kForWrite);
            const OdDgViewPtr view = OdDgView::cast(viewElement.get());
            if (!view) throw OdError_NotThatKindOfClass(viewElement ? viewElement->isA() : nullptr, OdDgView::desc());
            for (OdDgElementIteratorPtr m = view->createLevelMaskIterator(); !m->isDone(); m->advance())
                if (const OdDgLevelMaskPtr mask =
                        OdDgLevelMask::cast(m->currentId().openElement(OdDg::kForWrite).get()))
                    mask->setLevelVisibility(entryId, mask->getLevelVisibility(entryId));
        }
    }
}
OdDgElementId OdDgDatabase::levelTableId() { return impl_->levelTable->elementId(); }
OdDgElementId OdDgDatabase::levelMaskIndexTableId() { return impl_->levelMaskIndexTable->elementId(); }
OdDgElementId OdDgDatabase::modelIdByNumber(OdUInt32 number) {
    const OdDgModelTablePtr models = getModelTable();
    return models ? models->getAt(number) : OdDgElementId();
}
bool OdDgDatabase::ambientLight(double rgbi[4]) {
    const OdDgDesignFileHeaderPtr header = impl_->openDesignFileHeader();
    if (!header || !header->isAmbientLightOn()) return false;
    OdDgLightColor light;
    header->getAmbientLight(light);
    rgbi[0] = light.red, rgbi[1] = light.green, rgbi[2] = light.blue, rgbi[3] = light.intensity;
    return true;
}
OdDgElementId OdDgDatabase::imageBackgroundId() {
    return impl_->imageBackground ? impl_->imageBackground->elementId() : OdDgElementId();
}
OdDgElementId OdDgDatabase::colorTableId() { return impl_->colorTableId; }
bool OdDgDatabase::extendedColor(OdUInt32 position, OdUInt32& value) {
    return impl_->getExtendedColor(position, value);
}
OdUInt32 OdDgDatabase::extendedColorPosition(OdUInt32 value) { return impl_->getExtendedColorIndexForValue(value); }
OdString OdDgDatabase::findMapFile(const OdString& name) { return dgn::findMapFile(this, name); }

void OdDgDatabase::setUnsavedChanges() { impl_->flags |= OdDgDatabaseImpl::kUnsavedChanges; }

OdInt32 OdDgDatabase::getUndoMark() const { return impl_->undoMark; }

// ---- units ----

OdDgUnitsFormatter& OdDgDatabase::getUnitsFormatter() { return impl_->unitsFormatter; }
OdUInt32 OdDgDatabase::getUnitsCode() { return 0; }
void OdDgDatabase::setFormatterText(const OdString& text) { impl_->formatterText = text; }
OdString OdDgDatabase::getFormatterText() const { return impl_->formatterText; }

// ---- page set-up ----

OdString OdDgDatabase::getPaperName() const { return impl_->pageSetup.paperName; }
void OdDgDatabase::setPaperName(const OdString& name) { impl_->pageSetup.paperName = name; }
bool OdDgDatabase::getPrintLineweights() const { return impl_->pageSetup.printLineweights; }
void OdDgDatabase::setPrintLineweights(bool on) { impl_->pageSetup.printLineweights = on; }
bool OdDgDatabase::getLayoutFlag() const { return impl_->pageSetup.layoutFlag; }
void OdDgDatabase::setLayoutFlag(bool on) { impl_->pageSetup.layoutFlag = on; }
bool OdDgDatabase::getShowPlotStyles() const { return impl_->pageSetup.showPlotStyles; }
void OdDgDatabase::setShowPlotStyles(bool on) { impl_->pageSetup.showPlotStyles = on; }
void OdDgDatabase::getPaperSize(double& width, double& height) const {
    width = impl_->pageSetup.paperWidth;
    height = impl_->pageSetup.paperHeight;
}
void OdDgDatabase::setPaperSize(double width, double height) {
    impl_->pageSetup.paperWidth = width;
    impl_->pageSetup.paperHeight = height;
}
OdInt32 OdDgDatabase::getPlotRotation() const { return impl_->pageSetup.plotRotation; }
void OdDgDatabase::setPlotRotation(OdInt32 rotation) { impl_->pageSetup.plotRotation = rotation; }
void OdDgDatabase::getMargins(double& top, double& bottom, double& left, double& right) const {
    const OdDgPageSetup& p = impl_->pageSetup;
    top = p.marginTop, bottom = p.marginBottom, left = p.marginLeft, right = p.marginRight;
}
void OdDgDatabase::setMargins(double top, double bottom, double left, double right) {
    OdDgPageSetup& p = impl_->pageSetup;
    p.marginTop = top, p.marginBottom = bottom, p.marginLeft = left, p.marginRight = right;
}
bool OdDgDatabase::getUseStandardScale() const { return impl_->pageSetup.useStandardScale; }
void OdDgDatabase::setUseStandardScale(bool on) { impl_->pageSetup.useStandardScale = on; }
bool OdDgDatabase::getPlotOptionFlag() const { return impl_->pageSetup.plotOptionFlag; }
void OdDgDatabase::setPlotOptionFlag(bool on) { impl_->pageSetup.plotOptionFlag = on; }
double OdDgDatabase::getStandardScale() const { return impl_->pageSetup.standardScale; }
void OdDgDatabase::setStandardScale(double scale) { impl_->pageSetup.standardScale = scale; }
void OdDgDatabase::getCustomScale(double& numerator, double& denominator) const {
    numerator = impl_->pageSetup.customNumerator;
    denominator = impl_->pageSetup.customDenominator;
}
void OdDgDatabase::setCustomScale(double numerator, double denominator) {
    impl_->pageSetup.customNumerator = numerator;
    impl_->pageSetup.customDenominator = denominator;
}
void OdDgDatabase::getPlotWindow(double& x1, double& y1, double& x2, double& y2) const {
    const double* w = impl_->pageSetup.plotWindow;
    x1 = w[0], y1 = w[1], x2 = w[2], y2 = w[3];
}
void OdDgDatabase::setPlotWindow(double x1, double y1, double x2, double y2) {
    double* w = impl_->pageSetup.plotWindow;
    w[0] = x1, w[1] = y1, w[2] = x2, w[3] = y2;
}
void OdDgDatabase::getPlotOrigin(double& x, double& y) const {
    x = impl_->pageSetup.plotOriginX;
    y = impl_->pageSetup.plotOriginY;
}
void OdDgDatabase::setPlotOrigin(double x, double y) {
    impl_->pageSetup.plotOriginX = x;
    impl_->pageSetup.plotOriginY = y;
}
OdInt32 OdDgDatabase::getPlotOptionValue() const { return impl_->pageSetup.plotOptionValue; }
void OdDgDatabase::setPlotOptionValue(OdInt32 value) { impl_->pageSetup.plotOptionValue = value; }
OdInt32 OdDgDatabase::getPlotType() const { return impl_->pageSetup.plotType; }
void OdDgDatabase::setPlotType(OdInt32 type) { impl_->pageSetup.plotType = type; }
