#include "testing/dgn_test_host.h"

#include <gtest/gtest.h>

#include <exception>
#include <memory>

#include "cadkit/rx_module_detail.h"
#include "module/module.h"

namespace dgn::testing {

DgnTestHost::DgnTestHost(bool withV7Reader) {
    cadkit::registerStaticModules(dgn::kStaticModules);
    cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
    if (withV7Reader) cadkit::dynamicLinker().loadModule(OdString(dgn::kV7ModuleName), false);
}

DgnTestHost::~DgnTestHost() {
    // The V7 reader holds the DGN module: it goes first.
    for (const char16_t* module : {dgn::kV7ModuleName, dgn::kModuleName}) {
        const OdString name(module);
        // A destructor must not throw: a failed teardown fails the test instead.
        try {
            while (cadkit::dynamicLinker().loadCount(name) > 0) cadkit::dynamicLinker().unloadModule(name);
        } catch (const OdError& e) {
            ADD_FAILURE() << "the DGN module did not unload: " << e.description().toUtf8();
        } catch (const std::exception& e) {
            ADD_FAILURE() << "the DGN module did not unload: " << e.what();
        }
    }
    cadkit::detail::forgetStaticModules({OdString(dgn::kV7ModuleName), OdString(dgn::kModuleName)});
}

void DgnEnvironment::SetUp() {
    static std::weak_ptr<DgnTestHost> shared;
    static bool sharedWithV7Reader = true;
    // The weak pointer keeps no host alive: once the last environment has reset its host_, lock()
    // gives null and the next set-up makes a new host.
    host_ = shared.lock();
    if (host_) {
        // One program's files must agree on the host they test against.
        if (sharedWithV7Reader != withV7Reader_) ADD_FAILURE() << "test files of one program ask for different hosts";
        return;
    }
    host_ = std::make_shared<DgnTestHost>(withV7Reader_);
    shared = host_;
    sharedWithV7Reader = withV7Reader_;
}

OdDgPsPlotStylePtr FakePlotStyleServices::loadPlotStyleTable(const OdString& path, int codePage) {
    PlotStyleServicesScope::loads().emplace_back(path.toUtf8(), codePage);
    return PlotStyleServicesScope::table();
}

namespace {
constexpr const char16_t* kPlotStyleServices = u"DgPlotStyleServices";
}  // namespace

PlotStyleServicesScope::PlotStyleServicesScope(OdDgPsPlotStylePtr held) {
    table() = std::move(held);
    // The list is static and outlives each scope, so it is emptied here; otherwise a test would
    // count the loads of the one before.
    loads().clear();
    const cadkit::StaticModuleEntry entries[] = {
        {kPlotStyleServices, &cadkit::createStaticModule<FakePlotStyleServices>},
        {nullptr, nullptr},
    };
    cadkit::registerStaticModules(entries);
}

PlotStyleServicesScope::~PlotStyleServicesScope() {
    const OdString name(kPlotStyleServices);
    while (cadkit::dynamicLinker().loadCount(name) > 0) cadkit::dynamicLinker().unloadModule(name);
    cadkit::detail::forgetStaticModules({name});
    // The table is static too: without this the plot style would stay referenced after its scope
    // has ended.
    table().release();
}

std::vector<std::pair<std::string, int>>& PlotStyleServicesScope::loads() {
    static std::vector<std::pair<std::string, int>> calls;
    return calls;
}

OdDgPsPlotStylePtr& PlotStyleServicesScope::table() {
    static OdDgPsPlotStylePtr held;
    return held;
}

int errorCode(const std::function<void()>& call) {
    try {
        // Only an OdError becomes a code; an exception of another type passes through to the test.
        call();
    } catch (const OdError& e) {
        return e.code();
    }
    return 0;
}

MemoryDesign::MemoryDesign(bool threeD) {
    static OdStaticRxObject<OdDgHostAppServices> services;
    db = OdDgDatabase::create();
    db->setHostAppServices(&services);
    db->initialize();
    model = OdDgModel::cast(db->getDefaultModelId().openElement(OdDg::kForWrite).get());
    model->setThreeDimensional(threeD);
}

OdDgElementPtr MemoryDesign::add(const OdDgElementPtr& e) {
    model->addElement(e.get());
    return e;
}

}  // namespace dgn::testing
