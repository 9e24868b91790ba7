#include "testing/dgn_test_host.h"

#include "cadkit/rx_module_detail.h"
#include "runtime/module.h"

namespace dgn::testing {

DgnTestHost::DgnTestHost() {
    cadkit::registerStaticModules(dgn::kStaticModules);
    cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
}

DgnTestHost::~DgnTestHost() {
    const OdString name(dgn::kModuleName);
    while (cadkit::dynamicLinker().loadCount(name) > 0) cadkit::dynamicLinker().unloadModule(name);
    cadkit::detail::forgetStaticModules({name});
}

}  // namespace dgn::testing
