/*
 * Owns the life cycle of the module: the constructor publishes the object through gModule and
 * installs the hooks by which other parts of the library reach it, and the destructor takes both
 * back. initApp walks the class table in order, slips the protocol extensions, linkage creators
 * and X-attribute handlers in between its steps, and keeps an undo list so that a failure unwinds.
 * uninitApp goes roughly the other way, carries on past errors and reports at the end. The free
 * functions and the hook functions all work on the registry and maps inside the one current module
 * object.
 */
#include "module/module.h"

#include <exception>
#include <functional>
#include <string>

#include "linkages/creators.h"
#include "database/database_pe.h"
#include "database/design_load.h"
#include "draw/attributes.h"
#include "drawing/explode.h"
#include "drawing/explode_text.h"
#include "draw/extents.h"
#include "draw/plot_style.h"
#include "elements/explode_service.h"
#include "geometry/meshes.h"
#include "export/database_pe_export.h"
#include "export/layout_layer_pe.h"
#include "module/classes.h"
#include "module/element_records.h"
#include "text/font_map.h"
#include "text/drawing/text_drawing.h"
#include "v7/convert/v7_module.h"
#include "drawing/area_pattern.h"
#include "symbols/rsc_symbol_font.h"
#include "symbols/symbol_text_styles.h"
#include "tables/line_styles.h"
#include "tables/line_style_rsc_map.h"
#include "drawing/gradient_fill.h"
#include "dimensions/dimension_drawing.h"
#include "clone/linkage_transform.h"
#include "clone/references.h"
#include "cells/cells_from_model.h"
#include "references/reference_classes.h"

namespace {

// The current module object, not owned here. The constructor sets it and the destructor clears it,
// so it is valid even before initApp and after uninitApp, when the maps and registry exist but are
// empty.
OdDgnModule* gModule = nullptr;

// Loaded in this order before the first class is registered and unloaded in reverse as the last
// step of teardown.
const char16_t* const kKitModules[] = {u"TD_DbRoot.dll", u"TD_Gi.dll"};

// The protocol extensions: the class served, the protocol, the serving object. The database,
// layout and layer extensions are the export road's.
struct Extension {
    // Functions instead of stored pointers, because a descriptor exists only while its class is
    // registered; start-up calls them when the classes are in place, and again on every later
    // start.
    OdRxClass* (*cls)();
    OdRxClass* (*protocol)();
    OdRxObject* (*server)();
};
OdRxObject* databaseServer() {
    // The export implementation is installed on each start-up before the serving object is handed
    // out, so the extension never gets attached without it by this road.
    OdDgDatabasePE::install(dgn::OdDgDatabaseExportPE::instance());
    return OdDgDatabasePE::instance();
}
OdRxObject* layoutServer() { return dgn::OdDgBaseLayoutPEImpl::instance(); }
OdRxObject* layerServer() { return dgn::OdDgBaseLayerPEImpl::instance(); }
OdRxObject* brepServer() { return OdDgBRepEntityPE::instance(); }
OdRxObject* clipServer() { return OdDgReferenceAttachClipBoundaryPE::instance(); }
OdRxObject* graphicsServer() { return OdDgGraphicsElementPE::instance(); }
const Extension kExtensions[] = {
    {&OdDgDatabase::desc, &OdDbBaseDatabasePE::desc, &databaseServer},
    {&OdDgLevelTableRecord::desc, &OdDbBaseLayerPE::desc, &layerServer},
    {&OdDgModel::desc, &OdDbBaseLayoutPE::desc, &layoutServer},
    {&OdDgCellHeader3d::desc, &OdDgBRepEntityPE::desc, &brepServer},
    {&OdDgReferenceAttachmentHeader::desc, &OdDgReferenceAttachClipBoundaryPE::desc, &clipServer},
    {&OdDgGraphicsElement::desc, &OdDgGraphicsElementPE::desc, &graphicsServer},
};

// Teardown step 6: the drawing, plot-style, module and modeler classes of start-up step 7.
const char* const kServiceClasses[] = {
    "OdDgModelerGeometryCreator",
    "OdDgModelerGeometry",
    "OdDgn7IOModule",
    "OdDwgDbModule",
    "OdDgPsPlotStyleServices",
    "OdDgInternalPlotStyle",
    "OdDgPsPlotStyle",
    "OdDgElementIterator",
    "OdGsDeviceForDgModel",
    "OdGiContextForDgDatabaseToExport",
    "OdGiContextForDgDatabaseToPlotStyleSupport",
    "OdGiContextForDgDatabase",
};

// Gate for the code that needs the maps: without a module object it throws instead of handing out
// a reference to nothing.
OdDgnModule& current() {
    if (!gModule) throw OdError(eNotInitializedYet, OdString(u"TG_Db"));
    return *gModule;
}

// Joins with a comma and a space: {"A", "B"} becomes "A, B". An empty list gives an empty string.
OdString names(const std::vector<std::string>& list) {
    std::string joined;
    for (const std::string& n : list) joined += (joined.empty() ? "" : ", ") + n;
    return OdString::fromUtf8(joined);
}

}  // namespace

// The module class names this struct as its friend, so the functions of this file reach the
// private members through it. The two maps throw without a module object, while the registry
// answers null, so callers of registry() must test the result.
struct ModuleAccess {
    static std::map<OdUInt32, OdRxClassPtr>& xattributes() { return current().xAttributeClasses_; }
    static std::map<OdUInt16, OdDgLinkageCreator>& linkages() { return current().linkageCreators_; }
    static ElementClassRegistry* registry() { return gModule ? &gModule->registry_ : nullptr; }
};

namespace dgn {

// The null pair ends the table; registerStaticModules gets the array without a length.
const cadkit::StaticModuleEntry kStaticModules[] = {
    {kModuleName, &cadkit::createStaticModule<OdDgnModule>},
    {kV7ModuleName, &createDgn7IOModule},
    {nullptr, nullptr},
};

// 0 is an ordinary id in this list, not an end mark. The test counts 33 entries in the map after
// start-up, so a new id has to be unique and changes that number.
const std::vector<OdUInt16>& linkageHandlerIds() {
    static const std::vector<OdUInt16> ids = {
        22226, 22224, 21038, 22353, 22237, 31225, 32040, 22234, 22062, 65,    22228,
        22253, 22254, 22273, 32,    3969,  6513,  14664, 14967, 20312, 24162, 22528,
        24721, 29179, 0,     22238, 20314, 22257, 45086, 22229, 22227, 22544, 22236,
    };
    return ids;
}

// Each className has to be a row of the class table that the module registers by step 13: start-up
// uses findClassRow's answer directly and enters the descriptor found there.
const std::vector<XAttributeHandlerRow>& xAttributeHandlerRows() {
    static const std::vector<XAttributeHandlerRow> rows = {
        {0x57020000, "OdDgAnnotationCellXAttribute"},  {0x57090000, "OdDgTrueColorXAttribute"},
        {0x57040000, "OdDgColorBookXAttribute"},       {0x56F50000, "OdDgDgnLinkNodeXAttribute"},
        {0x57080000, "OdDgMaterialXAttribute"},        {0x56DF0002, "OdDgMatProjectionXAttribute"},
        {0x56FF0001, "OdDgBinXMLXAttribute"},          {0x583B0001, "OdDgTemplateHeaderXAttribute"},
        {0x583B0004, "OdDgTemplateIdXAttribute"},      {0x570B0000, "OdDgRasterClipXAttribute"},
        {0x57050000, "OdDgTextFieldXAttribute"},       {0x57000000, "OdDgDetailingSymbolXAttribute"},
        {0x006D0000, "OdDgSectionClipDataXAttribute"}, {0x006D0001, "OdDgSectionClipDataExtXAttribute"},
        {0x58750001, "OdDgEnvironmentMapXAttribute"},  {0x58750000, "OdDgLuxologySetupXAttribute"},
        {0x58660000, "OdDgDisplayStyleXAttribute"},
    };
    return rows;
}

OdDgLinkageCreator setLinkageHandler(OdUInt16 primaryId, OdDgLinkageCreator creator) {
    auto& map = ModuleAccess::linkages();
    const auto it = map.find(primaryId);
    // Taken before the map changes, since the assignment below overwrites the same entry. A null
    // creator is never stored, so being in the map means having a creator.
    const OdDgLinkageCreator previous = it == map.end() ? nullptr : it->second;
    if (creator)
        map[primaryId] = creator;
    else if (it != map.end())
        map.erase(it);
    return previous;
}
void removeLinkageHandler(OdUInt16 primaryId) { ModuleAccess::linkages().erase(primaryId); }
bool hasLinkageHandler(OdUInt16 primaryId) { return ModuleAccess::linkages().count(primaryId) != 0; }
std::size_t linkageHandlerCount() { return ModuleAccess::linkages().size(); }

OdRxClassPtr setXAttributeHandler(OdUInt32 handlerId, OdRxClass* cls) {
    auto& map = ModuleAccess::xattributes();
    const auto it = map.find(handlerId);
    OdRxClassPtr previous = it == map.end() ? OdRxClassPtr() : it->second;
    // Null is handled before the class check, which needs an object to ask. Removing an id that
    // has no entry is no error and answers null.
    if (!cls) {
        if (it != map.end()) map.erase(it);
        return previous;
    }
    // Thrown before the map is touched, so a refused class leaves the earlier handler in force.
    if (!cls->isDerivedFrom(OdDgXAttribute::desc()))
        throw OdError_NotThatKindOfClass(cls->name(), OdString(u"OdDgXAttribute"));
    map[handlerId] = cls;
    return previous;
}
// Answers a plain pointer that the map's smart pointer keeps referenced; null means that no class
// is entered for the id. Without a module object it throws.
OdRxClass* xAttributeHandler(OdUInt32 handlerId) {
    auto& map = ModuleAccess::xattributes();
    const auto it = map.find(handlerId);
    return it == map.end() ? nullptr : it->second.get();
}
std::size_t xAttributeHandlerCount() { return ModuleAccess::xattributes().size(); }

ElementClassRegistry* getElementClassRegistry() { return ModuleAccess::registry(); }

}  // namespace dgn

namespace {
// Installed as a hook by the constructor, so that element classes find the registry while they
// register. Without a module object the call does nothing.
void enterClass(int type, int subtype, OdRxClass* cls) {
    if (ElementClassRegistry* r = dgn::getElementClassRegistry())
        r->setClass(static_cast<OdUInt32>(type), static_cast<OdUInt32>(subtype), cls);
}
void leaveClass(int type, int subtype) {
    if (ElementClassRegistry* r = dgn::getElementClassRegistry())
        r->removeClass(static_cast<OdUInt32>(type), static_cast<OdUInt32>(subtype));
}
}  // namespace

namespace {
// The factories the element base reaches: the creator entered for a primary id (null while its
// family is not built), the class entered for a handler id.
bool lookUpLinkage(OdUInt16 primaryId, dgn::LinkageCreator* creator) {
    // False means that there is no module to ask, and *creator is left alone. True with a null
    // *creator means that the module was asked and has no entry for the id.
    if (!gModule) return false;
    const auto& map = ModuleAccess::linkages();
    const auto it = map.find(primaryId);
    *creator = it == map.end() ? nullptr : it->second;
    return true;
}
bool lookUpXAttribute(OdUInt32 handlerId, OdRxClass** cls) {
    // Tested first because xAttributeHandler throws without a module object, whereas this hook has
    // to answer false.
    if (!gModule) return false;
    *cls = dgn::xAttributeHandler(handlerId);
    return true;
}
}  // namespace

// Works on the maps of the module gModule points to, not on members of this object directly. The
// two are the same as long as only one module object exists; with a second one, the object
// constructed last is used.
OdDgLinkageCreator OdDgnModule::registerLinkageCreator(OdUInt16 primaryId, OdDgLinkageCreator creator) {
    return dgn::setLinkageHandler(primaryId, creator);
}

OdDgAttributeLinkagePtr OdDgnModule::createLinkage(OdUInt16 primaryId, const OdUInt8* data, OdUInt32 length) const {
    return dgn::makeLinkage(primaryId, data, length);
}

OdRxClassPtr OdDgnModule::registerXAttributeClass(OdUInt32 handlerId, OdRxClass* cls) {
    return dgn::setXAttributeHandler(handlerId, cls);
}

// Packs the three values into the record form that makeXAttribute takes, so an attribute created
// here goes through the same factory as any other record given to it.
OdDgXAttributePtr OdDgnModule::createXAttribute(OdUInt32 handlerId, OdUInt32 attributeId,
                                                const OdBinaryData& data) const {
    OdDgXAttributeSet::Record record;
    record.handlerId = handlerId;
    record.xAttrId = attributeId;
    record.xAttrData = data;
    return dgn::makeXAttribute(record);
}

// Gives the loader the two-parameter signature of the hook. Default arguments do not travel
// through a function pointer, so loadElementRecord with its third parameter cannot be installed
// directly.
static OdDgElementPtr loadRecord(const OdUInt8* bytes, OdUInt64 available) {
    return dgn::loadElementRecord(bytes, available);
}

// What a reference attachment places, for the cells filled from a model.
static bool readAttachment(const OdDgElement* element, dgn::cells::AttachmentPlacement& out) {
    const OdDgReferenceAttachmentHeaderPtr a = OdDgReferenceAttachmentHeader::queryPtr(element);
    // Any element that is not a reference attachment answers false, and `out` keeps its old
    // contents.
    if (a.isNull()) return false;
    out.model = a->getReferencedModel();
    out.refOrigin = a->getReferenceOrigin();
    out.masterOrigin = a->getMasterOrigin();
    out.rotation = a->getRotation();
    out.scale = a->getScale();
    return true;
}

static OdDgElementPtr promote(const OdDgElement* element, OdDgXAttributeSet* xattributes) {
    return dgn::promoteElement(element, xattributes);
}

// The hooks are set here and not in initApp, so they are in place before the first class
// registers, and they survive a teardown followed by a new start on the same object. Every hook
// set here has a matching reset in the destructor; a new one needs both.
OdDgnModule::OdDgnModule() {
    gModule = this;
    dgn::setGradientDrawService(&dgn::gradient::drawingService());
    dgn::setPatternDrawService(&dgn::pattern::drawingService());
    dgn::detail::elementClassEntry() = &enterClass;
    dgn::detail::elementClassExit() = &leaveClass;
    dgn::detail::linkageLookup() = &lookUpLinkage;
    dgn::detail::xAttributeLookup() = &lookUpXAttribute;
    dgn::detail::recordLoader() = &loadRecord;
    dgn::detail::elementPromoter() = &promote;
    dgn::rscSymbolFontBuilder() = &dgn::buildRscSymbolFont;
    dgn::symbolCellMaker() = &dgn::makeSymbolCell;
    // The source hands on only the first of the style ids that ensureSymbolTextStyles answers.
    dgn::symbolTextStyleSource() = [](OdDgDatabase* database) { return dgn::ensureSymbolTextStyles(database).ids[0]; };
    dgn::detail::solarLightSetup() = &dgn::lights::setUpSolarLight;
    dgn::detail::backgroundFileNameSetter() = &dgn::lights::setBackgroundFileName;
    dgn::setExplodeService(&dgn::explode::explodeService());
    dgn::setGraphicsAttributeStep(&dgn::drawing::setDrawAttributes);
    // The hook takes the general drawing context. One that is not an OdGiContextForDgDatabase
    // turns into null in the cast, and applyPlotStyle receives that null.
    dgn::setModelPlotStyleStep({[](const OdDgModel* model, OdGiContext* context, bool& plotMode) {
                                    return dgn::plotstyle::applyPlotStyle(
                                        model, dynamic_cast<OdGiContextForDgDatabase*>(context), &plotMode);
                                },
                                &dgn::plotstyle::resetElementStates});
    // True only for a face-loop mesh that uses a colour table or double colours; for every other
    // element the cast gives null and the answer is false.
    dgn::drawing::setMeshColorSwitchQuery([](const OdDgGraphicsElement* element) {
        const auto* loops = dynamic_cast<const OdDgMeshFaceLoops*>(element);
        return loops && (loops->getUseColorTable() || loops->getUseDoubleColors());
    });
    dgn::setTextDrawService(&dgn::text::drawingService());
    dgn::setGraphicsExtentsService(&dgn::drawing::extentsService());
    dgn::setTextExplodeService(&dgn::explode::textExplodeService());
    dgn::setDimensionDrawService(&dgn::dimdraw::drawingService());
    dgn::setLinkageTransform(&dgn::clone::transformLinkages);
    dgn::cells::setAttachmentReader(&readAttachment);
    dgn::cells::setCopyTranslatorMaker(&dgn::clone::fillCopyTranslator);
}

OdDgnModule::~OdDgnModule() {
    // If another module object has been constructed since, the pointer and the hooks belong to it,
    // and destroying this one must not take them away.
    if (gModule == this) {
        gModule = nullptr;
        dgn::setGradientDrawService(nullptr);
        dgn::setPatternDrawService(nullptr);
        dgn::detail::elementClassEntry() = nullptr;
        dgn::detail::elementClassExit() = nullptr;
        dgn::detail::linkageLookup() = nullptr;
        dgn::detail::xAttributeLookup() = nullptr;
        dgn::detail::recordLoader() = nullptr;
        dgn::detail::elementPromoter() = nullptr;
        dgn::rscSymbolFontBuilder() = nullptr;
        dgn::symbolCellMaker() = nullptr;
        dgn::symbolTextStyleSource() = nullptr;
        dgn::detail::solarLightSetup() = nullptr;
        dgn::detail::backgroundFileNameSetter() = nullptr;
        dgn::setExplodeService(nullptr);
        dgn::setGraphicsAttributeStep(nullptr);
        dgn::setModelPlotStyleStep({});
        dgn::drawing::setMeshColorSwitchQuery(nullptr);
        dgn::setTextDrawService(nullptr);
        dgn::setGraphicsExtentsService(nullptr);
        dgn::setTextExplodeService(nullptr);
        dgn::setDimensionDrawService(nullptr);
        dgn::setLinkageTransform(nullptr);
        dgn::cells::setAttachmentReader(nullptr);
        dgn::cells::setCopyTranslatorMaker(nullptr);
    }
}

void OdDgnModule::initApp() {
    // Each completed action adds its inverse here right after it succeeded, so the list describes
    // what this call has done and nothing that an earlier start did.
    std::vector<std::function<void()>> undo;
    // How many of the three groups below have run, from 0 to 3. It makes each group run once
    // although actionsBefore is called for every class row.
    int actionsDone = 0;
    // The steps that are no class registrations, each after the classes of the steps before it.
    auto actionsBefore = [&](int step) {
        // The test is "greater than" so that a group still runs when the table has no row of the
        // next step. If a row of step 7 is followed by one of step 12, the call for 12 runs the
        // extensions and then the linkage creators. This relies on the rows being sorted by step.
        if (actionsDone < 1 && step > 8) {  // step 8: the protocol extensions
            for (const Extension& e : kExtensions) {
                OdRxObject* server = e.server();
                OdRxClass* cls = e.cls();
                OdRxClass* protocol = e.protocol();
                // An extension with any of its three parts absent is left out; it is then not in
                // attached_ either, so teardown does not try to detach it.
                if (!server || !cls || !protocol) continue;
                cls->addX(protocol, server);  // what was there before is released at once
                attached_.emplace_back(cls, protocol);
                // Uses the last entry instead of a captured index. The undo list runs backwards,
                // so when this action runs, the entries added after its own have already been
                // popped and back() is the right one.
                undo.push_back([this] {
                    attached_.back().first->delX(attached_.back().second);
                    attached_.pop_back();
                });
            }
            actionsDone = 1;
        }
        if (actionsDone < 2 && step > 10) {  // step 11: the linkage creators
            for (OdUInt16 id : dgn::linkageHandlerIds()) {
                dgn::setLinkageHandler(id, dgn::linkageCreatorFor(id));
                undo.push_back([id] { dgn::removeLinkageHandler(id); });
            }
            actionsDone = 2;
        }
        // Waits for the classes up to step 13, because desc() is null until a class is registered,
        // and a null class would make setXAttributeHandler remove the id instead of entering it.
        if (actionsDone < 3 && step > 13) {  // step 14: the X-attribute handlers
            for (const dgn::XAttributeHandlerRow& h : dgn::xAttributeHandlerRows()) {
                dgn::setXAttributeHandler(h.id, dgn::findClassRow(h.className)->desc());
                undo.push_back([id = h.id] { dgn::setXAttributeHandler(id, nullptr); });
            }
            actionsDone = 3;
        }
    };
    try {
        for (const char16_t* name : kKitModules) {
            cadkit::dynamicLinker().loadModule(OdString(name), false);
            undo.push_back([name] { cadkit::dynamicLinker().unloadModule(OdString(name)); });
        }
        for (std::size_t i = 0; i < dgn::classRowCount(); ++i) {
            const dgn::ClassRow& row = dgn::classRows()[i];
            if (!dgn::moduleRegisters(row)) continue;
            actionsBefore(row.step);
            row.registerClass();
            // Added only after registerClass returned. A class whose registration threw, say
            // because its name was taken, is therefore not unregistered, and the holder of that
            // name keeps it.
            undo.push_back(row.unregisterClass);
        }
        // 99 lies above every threshold, so groups that no class row has triggered run now.
        actionsBefore(99);
        // The resource fonts of a map built under an earlier start of the module.
        dgn::registerRscFonts();
        undo.push_back([] {
            dgn::removeRscFontsFromKit();
            dgn::releaseRscFonts();
        });
    } catch (...) {
        // Last action first: handlers and extensions go before the classes they refer to, derived
        // classes before their parents, and the kit modules at the very end.
        for (auto it = undo.rbegin(); it != undo.rend(); ++it) {
            try {
                (*it)();
            } catch (...) {  // rolling back: what is already gone stays gone
            }
        }
        // Passes on the error that stopped the start-up; errors of the undo actions were swallowed
        // inside the loop.
        throw;
    }
}

void OdDgnModule::uninitApp() {
    std::vector<std::string> missing;
    // Teardown goes on past every failure and reports the first one that was not a missing class.
    std::exception_ptr failure;
    // Must be called from inside a catch block: the bare throw raises the exception being handled
    // again to sort it by type, and with none active the program would terminate. An
    // eNotInitializedYet error only adds the name to the missing list.
    auto note = [&](const std::string& what) {
        try {
            throw;
        } catch (const OdError& e) {
            if (e.code() == eNotInitializedYet) {
                missing.emplace_back(what);
                return;
            }
        } catch (...) {
        }
        // The inner handlers have ended here, so the current exception is the caller's again. Only
        // the first one is kept.
        if (!failure) failure = std::current_exception();
    };
    // One flag per table row. A class can be reached both by name in step 6 and by its step number
    // in another pass, and the flag lets it be unregistered and reported only once.
    std::vector<bool> removed(dgn::classRowCount(), false);
    auto remove = [&](std::size_t i) {
        const dgn::ClassRow& row = dgn::classRows()[i];
        if (removed[i] || !dgn::moduleRegisters(row)) return;
        // Set before the attempt, so a class that failed is not tried again.
        removed[i] = true;
        try {
            row.unregisterClass();
        } catch (...) {
            note(row.name);
        }
    };
    // Takes the steps in the order given and the rows of each step from last to first. The table
    // lists parents first, so derived classes leave before their bases.
    auto removeSteps = [&](std::initializer_list<int> steps) {
        for (int step : steps)
            for (std::size_t i = dgn::classRowCount(); i-- > 0;)
                if (dgn::classRows()[i].step == step) remove(i);
    };
    // The distance from the start of the table is the row's index. A name without a row is passed
    // over silently.
    auto removeNamed = [&](const char* name) {
        if (const dgn::ClassRow* row = dgn::findClassRow(name))
            remove(static_cast<std::size_t>(row - dgn::classRows()));
    };

    // 1. Resource fonts leave the kit's font list.
    dgn::removeRscFontsFromKit();
    // 2. The font objects made for it (the process's resource font map itself is built once and
    //    kept; the next start registers its fonts again) and the resource fonts' shape names. No
    //    line-style map is made yet.
    dgn::releaseRscFonts();
    clearRscFontShxNameMap();
    // 3. The handlers.
    xAttributeClasses_.clear();
    // Clearing the whole maps also drops handlers that a program entered under ids of its own, and
    // it comes before the classes those handlers refer to are unregistered.
    linkageCreators_.clear();
    // 4. Services, dimension options, X-attributes, linkages, file-level classes, extension classes.
    removeSteps({15, 13, 12, 10, 9, 8});
    // 5. The protocol extensions.
    for (auto it = attached_.rbegin(); it != attached_.rend(); ++it) {
        try {
            it->first->delX(it->second);
        } catch (...) {
            note("protocol extension");
        }
    }
    // Drops the class references even where delX failed, so that a later start begins with an
    // empty list.
    attached_.clear();
    // 6. Modeler, modules, plot styles, iterator, devices and drawing contexts.
    for (const char* name : kServiceClasses) removeNamed(name);
    // 7. Containers, database, element classes, resources, tables and the rest.
    removeSteps({7, 6, 5, 4, 3});
    // 8. The element base and the host services.
    removeSteps({2});
    // 9. The kit modules, the last taken first.
    // A kit module the kit already unloaded (its own shutdown takes them first) is skipped.
    for (auto it = std::rbegin(kKitModules); it != std::rend(kKitModules); ++it) {
        if (!cadkit::dynamicLinker().getModule(OdString(*it))) continue;
        try {
            cadkit::dynamicLinker().unloadModule(OdString(*it));
        } catch (...) {
            note(OdString(*it).toUtf8());
        }
    }
    // A real failure wins over missing classes, whose names are then not reported. Both are thrown
    // only now, when every step has been carried out.
    if (failure) std::rethrow_exception(failure);
    if (!missing.empty()) throw OdError(eNotInitializedYet, names(missing));
}
