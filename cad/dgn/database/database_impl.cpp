/*
 * Holds the state behind OdDgDatabase: it makes the tables and collections, finds the next handle,
 * fills a new design and completes a loaded one. The constructor makes the member objects without
 * entering them; createDefaultContent, loadModels and addEnvironmentObjects later give them ids
 * through OdDgDatabase::addObject. Settings sit in two places, the plain file header record
 * (handle seed, model numbers) and the design-file header element, which is opened again by its id
 * for each use. After a load, views are bound to their models first, then the solar light and
 * image background are set from the header element.
 */
#include "database/database_impl.h"

#include "database/design_file_header.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "cadkit/path_policy.h"
#include "cadkit/rx_dictionary.h"
#include "cadkit/time_stamp.h"

namespace {

// A new object of a class the module registers by name (the classes of later families); 254
// naming the class when it is not registered.
OdRxObjectPtr createNamed(const char16_t* className) {
    OdRxObjectPtr entry = cadkit::classDictionary()->getAt(OdString(className));
    auto* cls = dynamic_cast<OdRxClass*>(entry.get());
    // The object stays null when the name is not in the dictionary, when its entry is no class, or
    // when the class makes nothing, so one throw below covers all three.
    OdRxObjectPtr object = cls ? cls->create() : OdRxObjectPtr();
    if (!object) throw OdError(eNotInitializedYet, OdString(className));
    return object;
}

OdDgElementPtr createElementNamed(const char16_t* className) { return OdDgElement::cast(createNamed(className).get()); }

}  // namespace

// Assigning a fresh record puts every field back to its declared default, so a field added later
// is reset without a change here. Only the save time has to be worked out.
void OdDgFileHeaderRecord::initialize() {
    *this = OdDgFileHeaderRecord();
    saveTime = static_cast<double>(OdTimeStamp(OdTimeStamp::kInitUniversalTime).millisecondsSince1970());
}

void OdDgRawStreamCopy::setDefaultsS() {
    name = OdString(u"Dgn~S");
    // The buffer is emptied first because a resize with a fill value fills only the bytes it adds;
    // bytes from an earlier load would otherwise stay.
    bytes = OdBinaryData();
    bytes.resize(208, 0xFF);
}

void OdDgRawStreamCopy::setDefaultsMf() {
    name = OdString(u"Dgn~Mf");
    bytes = OdBinaryData();
    bytes.resize(276, 0);
    bytes[0] = 16;
    bytes[1] = 1;
}

namespace {
// Counts the databases made in the process. It is atomic so that databases made on different
// threads get different serials; relaxed order is enough because no other data depends on it.
std::atomic<OdUInt64> gDatabaseSerial{0};
}  // namespace

// Serials start at 1, since the count before the increment has 1 added. The members made here have
// no id yet.
OdDgDatabaseImpl::OdDgDatabaseImpl() : serial(gDatabaseSerial.fetch_add(1, std::memory_order_relaxed) + 1) {
    fileHeader.initialize();
    rawStreamS.setDefaultsS();
    rawStreamMf.setDefaultsMf();
    handleMap = std::make_unique<cadkit::HandleMap>(stubFactory);
    levelTable = OdDgLevelTable::createObject();
    levelMaskIndexTable = OdDgLevelMaskIndexTable::createObject();
    levelFilterTable = OdDgLevelFilterTable::createObject();
    fontTable = OdDgFontTable::createObject();
    textStyleTable = OdDgTextStyleTable::createObject();
    dimStyleTable = OdDgDimStyleTable::createObject();
    materialTable = OdDgMaterialTable::createObject();
    secondMaterialTable = OdDgMaterialTable::createObject();
    multilineStyleTable = OdDgMultilineStyleTable::createObject();
    lineStyleTable = OdDgLineStyleTable::createObject();
    lineStyleDefTable = OdDgLineStyleDefTable::createObject();
    regAppTable = OdDgRegAppTable::createObject();
    viewGroupTable = OdDgViewGroupTable::createObject();
    namedViewTable = OdDgNamedViewTable::createObject();
    modelTable = OdDgModelTable::createObject();
    sharedCellDefinitionTable = OdDgSharedCellDefinitionTable::createObject();
    tagDefinitionSetTable = OdDgTagDefinitionSetTable::createObject();
    elementTemplateTable = OdDgElementTemplateTable::createObject();
    linkSetTable = OdDgLinkSetTable::createObject();
    colorBookTable = OdDgColorBookTable::createObject();
    nonModelCollection = OdDgNonModelElementCollection::createObject();
    lineStyleResourceCollection = OdDgNonModelElementCollection::createObject();
    // These five classes are looked up by name, so they must be registered before the first
    // database is made; otherwise the constructor throws eNotInitializedYet naming the class.
    distantLight = createElementNamed(u"OdDgLightDistant");
    imageBackground = createElementNamed(u"OdDgImageBackground");
    whiteMaterial = createElementNamed(u"OdDgWhiteMaterial");
    summaryInformation = createNamed(u"OdDgSummaryInformation");
    documentSummaryInformation = createNamed(u"OdDgDocumentSummaryInformation");
    // Both material tables are of one class, so this flag is what marks the palette one. The cast
    // is unchecked and relies on the implementation that createObject gave the table.
    static_cast<OdDgMaterialTableImpl*>(secondMaterialTable->impl())->isSecond = true;
}

OdDgDatabaseImpl::~OdDgDatabaseImpl() {
    // The records hold the entered objects; they go before the members that hold them too.
    handleMap->clear();
    // From here on the handle map is null, so nothing later in this destructor may look up a
    // handle.
    handleMap.reset();
    // A table or collection a client still holds forgets the database it was made for.
    for (const Member& m : members())
        if (m.object && m.object->impl()->ownDatabase == ownDatabase) m.object->impl()->ownDatabase = nullptr;
}

// Answers the larger of the map's next handle and the seed plus 1, so that neither source can fall
// behind the other. With a seed of 500 the result is 501 when the map offers 320, and 900 when the
// map offers 900.
OdUInt64 OdDgDatabaseImpl::nextHandle(const OdString& databaseName) {
    // Handles never wrap: past the largest one there is no new handle.
    const OdString used = OdString(u"no handle is left in ") + databaseName;
    // Tested before the addition below, because the largest seed plus 1 would wrap to 0, the
    // handle of the null id.
    if (fileHeader.handleSeed == std::numeric_limits<OdUInt64>::max()) throw OdError(eInvalidInput, used);
    OdUInt64 fromMap = 0;
    try {
        fromMap = handleMap->nextHandle();
    } catch (const OdError& e) {
        // A used-up map is reported with the same text as a used-up seed, naming the database;
        // other errors pass through unchanged.
        if (e.code() == eInvalidInput) throw OdError(eInvalidInput, used);
        throw;
    }
    return std::max(fromMap, fileHeader.handleSeed + 1);
}

// The order of the rows is the order in which createDefaultContent asks for handles, so moving a
// row changes the handles of new designs. The destructor walks the same list to detach the
// objects. The two summary information objects are not in it and get no id this way.
std::vector<OdDgDatabaseImpl::Member> OdDgDatabaseImpl::members() const {
    return {
        {"level table", levelTable},
        {"level mask index table", levelMaskIndexTable},
        {"level filter table", levelFilterTable},
        {"font table", fontTable},
        {"text style table", textStyleTable},
        {"dimension style table", dimStyleTable},
        {"second material table", secondMaterialTable},
        {"material table", materialTable},
        {"multiline style table", multilineStyleTable},
        {"line style table", lineStyleTable},
        {"registered application table", regAppTable},
        {"distant light", distantLight},
        {"image background", imageBackground},
        {"white material", whiteMaterial},
        {"line style definition table", lineStyleDefTable},
        {"view group table", viewGroupTable},
        {"named view table", namedViewTable},
        {"model table", modelTable},
        {"shared cell definition table", sharedCellDefinitionTable},
        {"tag definition set table", tagDefinitionSetTable},
        {"element template table", elementTemplateTable},
        {"link set table", linkSetTable},
        {"colour book table", colorBookTable},
        {"non-model element collection", nonModelCollection},
        {"line style resource collection", lineStyleResourceCollection},
    };
}

void OdDgDatabaseImpl::createDefaultContent(bool defaultModelIs3d) {
    OdDgDatabase* db = dgDatabaseOf(ownDatabase);
    // The objects of a new design in their fixed order, then the tables and collections that
    // order leaves out, so that every one of them has an id.
    for (const Member& m : members()) {
        // addObject refuses an object that already has an id, so those are passed over and only
        // the missing ones are entered.
        if (m.object->elementId().isNotNull()) continue;
        // Set to 0 anew for each object, because addObject writes the handle it gave back into
        // this variable.
        OdUInt64 handle = 0;
        OdDgDatabase::addObject(db, m.object.get(), handle);
    }
    fileHeader.initialize();
    rawStreamMf.setDefaultsMf();
    rawStreamS.setDefaultsS();
    // The default model takes its number from the header's counter, which it then moves on.
    CDGModelsList* list = modelsList();
    list->lastModelNumber = static_cast<OdUInt32>(fileHeader.lastModelNumber);
    const OdDgModelPtr model = list->createDefaultModel(defaultModelIs3d);
    fileHeader.lastModelNumber = static_cast<OdInt32>(list->lastModelNumber);
    fileHeader.defaultModelNumber = model->getModelNumber();
    // The tables' default records: the level "Default" (the other tables add none).
    levelTable->addDefaultRecords();
    // Comes last because it reads the first level record and looks for the model's view group, so
    // the level table and the model must be filled by now.
    initializeHeader();
}

void OdDgDatabaseImpl::initializeHeader() {
    OdDgDesignFileHeaderPtr header = openDesignFileHeader();
    if (!header) {
        header = OdDgDesignFileHeader::createObject();
        OdUInt64 handle = 0;
        OdDgDatabase::addObject(dgDatabaseOf(ownDatabase), header.get(), handle);
        // Kept at once, since openDesignFileHeader finds the header only through this id, and the
        // view group search below depends on it.
        designFileHeaderId = header->elementId();
    }
    // The first level record's entry id, -1 for an empty level table.
    OdInt32 activeLevel = -1;
    const dgn::ElementIdList& levels = levelTable->recordIds();
    // The -1 also stays when the first record does not open or is no table record.
    if (!levels.empty())
        if (OdDgElementPtr first = OdDgElementId(levels[0]).openElement(OdDg::kForRead))
            if (auto* record = dynamic_cast<OdDgTableRecordImpl*>(first->impl()))
                activeLevel = static_cast<OdInt32>(record->getEntryId());
    header->setActiveLevelEntryId(activeLevel);
    header->setActiveModelNumber(0);
    // Must follow the model number above: the search opens the header again and reads that number
    // from it. The handle is 0 when the model lists no view group.
    header->setActiveViewGroupHandle(static_cast<OdInt64>(findViewGroupOfActiveModel()));
}

OdDgDesignFileHeaderPtr OdDgDatabaseImpl::openDesignFileHeader() const {
    // A null result is a normal answer for a design without a usable header, so each caller has to
    // test for it.
    const OdDgElementPtr element = designFileHeaderId.openElement(OdDg::kForRead);
    if (!element) return OdDgDesignFileHeaderPtr();
    // Only a header read as one stands for the design's settings.
    OdDgDesignFileHeaderPtr header = OdDgDesignFileHeader::queryPtr(element.get());
    if (!header || !dynamic_cast<const EFileHeader*>(header->impl())) return OdDgDesignFileHeaderPtr();
    return header;
}

// Asks the host's file search first, then tries the material folders in their order and takes the
// first path the policy accepts. Without services, or with a name that has no last component, the
// answer is empty.
OdString OdDgDatabaseImpl::findMaterialFile(const OdString& name) const {
    OdDgHostAppServices* services = hostAppServices();
    if (!services || name.isEmpty()) return OdString();
    // No database is passed, so the design's own folder takes no part in this search.
    const OdString located = services->locateFile(name, nullptr, cadkit::kAnyFile);
    if (!located.isEmpty()) return located;
    // A name from a file joins a folder only by its last component.
    const std::u16string bare = dgn::toU16(cadkit::PathPolicy::lastComponent(name));
    if (bare.empty()) return OdString();
    for (const OdString& folder : services->materialFileFolders()) {
        // Separators are made uniform so that one test for a closing slash is enough: the folder
        // "lib\mat" and the name "x/wood.mat" give "lib/mat/wood.mat".
        std::u16string f = dgn::toU16(folder);
        for (char16_t& c : f)
            if (c == u'\\') c = u'/';
        // An empty folder has no last character to look at, and joining it would turn the bare
        // name into a path from the root.
        if (f.empty()) continue;
        if (f.back() != u'/') f += u'/';
        const std::string resolved = cadkit::PathPolicy::resolve(OdString((f + bare).c_str()));
        if (!resolved.empty()) return OdString::fromUtf8(resolved);
    }
    return OdString();
}

// The first view group in the model's list that is not erased wins; 0, the null handle, means
// there is no header, model or group.
OdUInt64 OdDgDatabaseImpl::findViewGroupOfActiveModel() const {
    const OdDgDesignFileHeaderPtr header = openDesignFileHeader();
    if (!header) return 0;
    const OdDgModelPtr model = modelsList()->findModelByNumber(static_cast<OdUInt32>(header->getActiveModelNumber()));
    if (!model) return 0;
    for (OdDgElementIteratorPtr it = model->modelImpl()->createViewGroupIterator(); !it->isDone(); it->advance()) {
        const OdDgElementId id = it->currentId();
        if (id.isNotNull() && !id.isErased()) return static_cast<OdUInt64>(id.getHandle());
    }
    return 0;
}

// The level is recorded only after the pass, so a pass that throws leaves the earlier value.
// Failures come as exceptions; the returned result is eOk in every other case.
OdResult OdDgDatabaseImpl::modelPass(OdInt32 level) {
    modelsList()->modelPass(level);
    modelPassValue = level;
    return eOk;
}

OdUInt32 OdDgDatabaseImpl::countModels() const { return modelsList()->countModels(); }

OdResult OdDgDatabaseImpl::loadModels(const OdDgFile* file) {
    // A table that already has an id is left alone, because addObject would refuse it.
    if (modelTable->elementId().isNull()) {
        OdUInt64 handle = 0;
        OdDgDatabase::addObject(dgDatabaseOf(ownDatabase), modelTable.get(), handle);
    }
    // Numbers for models added later go on from the header's counter, never onto a loaded one.
    CDGModelsList* list = modelsList();
    list->lastModelNumber = static_cast<OdUInt32>(fileHeader.lastModelNumber);
    return list->loadFromFile(file);
}

void OdDgDatabaseImpl::addEnvironmentObjects() {
    OdDgDatabase* db = dgDatabaseOf(ownDatabase);
    for (const OdDgElementPtr& object : {distantLight, imageBackground, whiteMaterial}) {
        // Objects the database already holds keep their handles, so calling this again enters
        // nothing twice.
        if (!object || object->isDatabaseResident()) continue;
        OdUInt64 handle = 0;
        OdDgDatabase::addObject(db, object.get(), handle);
    }
}

void OdDgDatabaseImpl::bindViewsToModels() {
    // A model lists the view groups and named views that carry its number, each once, so that
    // the active model's view group is found through its model.
    for (const dgn::CDGModelPtr& model : modelsList()->models()) {
        const OdInt32 number = static_cast<OdInt32>(model->getModelNumber());
        auto bind = [&](const dgn::ElementIdList& members, dgn::ElementIdList& list, bool groups) {
            for (OdDbStub* stub : members) {
                const OdDgElementId id(stub);
                // Erased members are skipped here, but an id already in a model's list is not
                // taken out.
                if (id.isErased()) continue;
                const OdDgElementPtr element = id.openElement();
                OdInt32 owner = -1;
                if (groups) {
                    const OdDgViewGroupPtr group = OdDgViewGroup::queryPtr(element.get());
                    if (group.isNull()) continue;
                    owner = group->group()->getModelIndex();
                } else {
                    const OdDgViewPtr view = OdDgView::queryPtr(element.get());
                    if (view.isNull()) continue;
                    owner = view->view()->getModelIndex();
                }
                // For model 2, a group with model index 2 is added and one with index 0 is passed
                // over. The search in the list keeps a second run from adding the same record
                // again.
                if (owner != number || std::find(list.begin(), list.end(), stub) != list.end()) continue;
                list.append(stub);
            }
        };
        if (viewGroupTable) bind(viewGroupTable->memberIds(), model->modelImpl()->viewGroupIds, true);
        if (namedViewTable) bind(namedViewTable->memberIds(), model->modelImpl()->namedViewIds, false);
    }
}

void OdDgDatabaseImpl::postLoadPass() {
    // Stands outside the try, so an error here reaches the caller, while those of the light and
    // background become a warning.
    bindViewsToModels();
    // A header whose settings the light or the background refuse costs the design its sun, not
    // its load.
    try {
        setupSolarLight();
        const dgn::detail::BackgroundFileNameSetter setter = dgn::detail::backgroundFileNameSetter();
        // The light is set up by now, so leaving here costs only the background's file name.
        if (!imageBackground || !setter) return;
        if (const OdDgDesignFileHeaderPtr header = openDesignFileHeader())
            setter(imageBackground.get(), header->getSettingText6160());
    } catch (const OdError& e) {
        // Running out of memory is not a fault of the header's settings, so it is passed on and
        // not turned into a warning.
        if (e.code() == eOutOfMemory) throw;
        cadkit::warning(OdString(u"the design's solar light and image background are not set up: ") + e.description());
    }
}

namespace {

// Lengths up to this count as zero, and a unit direction whose z part is this close to 1 or -1
// counts as vertical.
constexpr double kSolarZero = 1e-10;

// v over its length, or `otherwise` when it has none. Scaled by its largest part first, so that
// a direction of huge parts still gives an axis.
OdGeVector3d unitOr(const OdGeVector3d& v, const OdGeVector3d& otherwise) {
    const double largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    // Written as a negated comparison so that a NaN, which fails every comparison, takes the
    // fallback too.
    if (!(largest > 0) || !std::isfinite(largest)) return otherwise;
    // Squaring the parts of (3e200, 4e200, 0) would overflow. Scaled they are (0.75, 1, 0) with
    // length 1.25, which gives the axis (0.6, 0.8, 0).
    const OdGeVector3d scaled = v / largest;
    const double l = scaled.length();
    // The length is multiplied back, so the limit applies to the vector as given and not to the
    // scaled one, whose length is at least 1.
    return l * largest > kSolarZero ? scaled / l : otherwise;
}

}  // namespace

void OdDgDatabaseImpl::setupSolarLight() {
    // Without a setup function, a light or a header nothing is changed, and the light keeps the
    // settings it has.
    const dgn::detail::SolarLightSetup setup = dgn::detail::solarLightSetup();
    if (!distantLight || !setup) return;
    const OdDgDesignFileHeaderPtr header = openDesignFileHeader();
    if (!header) return;
    OdDgLightColor color;
    header->getSolarLight(color);
    OdGeVector3d direction;
    header->getSolarDirection(direction);
    dgn::detail::SolarLightSettings s;
    s.on = header->isSolarLightOn();
    s.shadowOn = header->isSolarShadowOn();
    s.shadowResolution = header->getSolarShadowResolution();
    s.red = color.red;
    s.green = color.green;
    s.blue = color.blue;
    s.intensity = color.intensity;
    // The light shines against the header's solar direction; its x axis is that direction as it
    // stands, its y and z axes the unit frame around it.
    OdGeVector3d d = -direction;
    // A zero or NaN direction falls back to the x axis, so the light has a direction in either
    // case.
    if (!(d.length() > kSolarZero)) d = OdGeVector3d(1, 0, 0);
    const OdGeVector3d u = unitOr(d, OdGeVector3d(1, 0, 0));
    // Handed over with its own length, while the other two axes are built from the unit vector u.
    s.x = d;
    // A vertical u has no cross product with the z axis to take a direction from, so y is fixed
    // for it. For a solar direction of (-1, 0, 0), u is (1, 0, 0), y becomes (0, -1, 0) and z
    // becomes (0, 0, 1).
    s.y = std::fabs(std::fabs(u.z) - 1.0) <= kSolarZero
              ? OdGeVector3d(0, 1, 0)
              : unitOr(u.crossProduct(OdGeVector3d(0, 0, 1)), OdGeVector3d(0, 1, 0));
    s.z = unitOr(s.y.crossProduct(u), OdGeVector3d(0, 0, 1));
    setup(distantLight.get(), s);
}

// Finds the position of a colour value, adding the value when it is new. On an empty list the
// values 7, 9 and 7 give 0, 1 and 0. The vector and the map are each other's inverse, so both must
// change together.
OdUInt32 OdDgDatabaseImpl::getExtendedColorIndexForValue(OdUInt32 colorValue) {
    const auto it = extendedColorPositions.lower_bound(colorValue);
    if (it != extendedColorPositions.end() && it->first == colorValue) return it->second;
    // Taken before the push, when the size is still the index the new value will get.
    const auto position = static_cast<OdUInt32>(extendedColors.size());
    extendedColors.push_back(colorValue);
    // The lower bound is the place where the missing key belongs, so the map need not search
    // again.
    extendedColorPositions.emplace_hint(it, colorValue, position);
    return position;
}

bool OdDgDatabaseImpl::getExtendedColor(OdUInt32 position, OdUInt32& colorValue) const {
    // For a position past the end the caller's value is left as it was.
    if (position >= extendedColors.size()) return false;
    colorValue = extendedColors[position];
    return true;
}

void OdDgDatabaseImpl::addLineStyleResource(OdDgElement* element, OdUInt32 number, bool useMapA) {
    if (!element) throw OdError(eNullObjectPointer);
    // Both maps share this one collection, and the id is read only after the element is in it.
    // Using a number again in the same map redirects it to the new element, while the old one is
    // not removed from the collection.
    lineStyleResourceCollection->collection()->addComponent(element);
    (useMapA ? lineStyleResourcesA : lineStyleResourcesB)[number] = element->elementId().stub();
}

// The flag must be the one the resource was added with, as the same number can stand for different
// elements in the two maps. An unknown number gives the null id.
OdDgElementId OdDgDatabaseImpl::findLineStyleResource(OdUInt32 number, bool useMapA) const {
    const auto& map = useMapA ? lineStyleResourcesA : lineStyleResourcesB;
    const auto it = map.find(number);
    return it == map.end() ? OdDgElementId() : OdDgElementId(it->second);
}

void OdDgDatabaseImpl::pop(std::vector<OdInt32>& stack) {
    // Taking from an empty vector is undefined behaviour, so an unmatched pop becomes an error
    // instead.
    if (stack.empty()) throw OdError_InvalidIndex();
    stack.pop_back();
}

// Reaches the database through its hooks interface and throws eNoDatabase when there is none, so
// callers here use the result without a null test.
OdDgDatabase* OdDgDatabaseImpl::dgDatabaseOf(OdRxObject* database) {
    OdDgDatabaseHooks* hooks = dgn::databaseHooks(database);
    if (!hooks) throw OdError(eNoDatabase);
    return hooks->dgDatabase();
}
