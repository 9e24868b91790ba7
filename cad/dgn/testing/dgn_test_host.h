#pragma once
// The DGN test host: the kit's test host (temporary root, pinned fonts, captured warnings) with
// the DGN module "TG_Db" entered in the static module map and loaded, as a program's main does.
// The module is unloaded and its entry forgotten when the host ends. Linked by DGN tests only.

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "cadkit/testing.h"
#include "database/database.h"
#include "draw/plot_style.h"
#include "models/model_classes.h"

namespace dgn::testing {

class DgnTestHost : public cadkit::testing::TestHost {
public:
    // With the V7 reader "DU_Raz7OD" loaded after the DGN module, as programs do, unless the
    // tests look at the DGN module's own life cycle.
    explicit DgnTestHost(bool withV7Reader = true);
    ~DgnTestHost();
};

// The code of the OdError a call throws, or 0 when it throws none.
int errorCode(const std::function<void()>& call);

// One host for a whole test program: ::testing::AddGlobalTestEnvironment(new DgnEnvironment).
// Every test file of a program may add one: they share a single host (the kit has one current
// host and the module one load count), made by the first set-up and ended by the last tear-down.
class DgnEnvironment : public ::testing::Environment {
public:
    explicit DgnEnvironment(bool withV7Reader = true) : withV7Reader_(withV7Reader) {}
    void SetUp() override;
    void TearDown() override { host_.reset(); }
    // The host while the environment is set up (its captured warnings, for one).
    DgnTestHost& host() { return *host_; }

private:
    bool withV7Reader_;
    std::shared_ptr<DgnTestHost> host_;
};

// A new design in memory: a database on host services that live as long as the program, with
// its default model open for write and made 2D or 3D.
struct MemoryDesign {
    OdDgDatabasePtr db;
    OdDgModelPtr model;
    explicit MemoryDesign(bool threeD);
    // The element, added to the model.
    OdDgElementPtr add(const OdDgElementPtr& e);
};

// Plot-style services under the name "DgPlotStyleServices", for as long as the scope lives (then
// unloaded and forgotten): each load is noted with the path and code page it was handed and
// answers the scope's table (none while it is null).
class FakePlotStyleServices : public OdDgPsPlotStyleServices {
public:
    void initApp() override {}
    void uninitApp() override {}
    OdDgPsPlotStylePtr loadPlotStyleTable(const OdString& path, int codePage) override;
};
class PlotStyleServicesScope {
public:
    explicit PlotStyleServicesScope(OdDgPsPlotStylePtr table);
    ~PlotStyleServicesScope();
    PlotStyleServicesScope(const PlotStyleServicesScope&) = delete;
    PlotStyleServicesScope& operator=(const PlotStyleServicesScope&) = delete;
    // (path, code page) of each load, in order.
    static std::vector<std::pair<std::string, int>>& loads();
    static OdDgPsPlotStylePtr& table();
};

}  // namespace dgn::testing
