#pragma once
// Starts the CAD kit and the DGN module once for a fuzz target's whole run, and takes them down at
// exit: the module goes before the kit's classes and the objects it attached to them.

#include <cstdlib>

#include "cadkit/rx_init.h"
#include "dgn/dgn.h"

inline void fuzz_dgn_module_start() {
    cadkit::initialize();
    cadkit::registerStaticModules(dgn::kStaticModules);
    cadkit::dynamicLinker().loadModule(OdString(dgn::kModuleName), false);
    cadkit::dynamicLinker().loadModule(OdString(dgn::kV7ModuleName), false);
    std::atexit([] {
        cadkit::dynamicLinker().unloadModule(OdString(dgn::kV7ModuleName));
        cadkit::dynamicLinker().unloadModule(OdString(dgn::kModuleName));
        cadkit::uninitialize();
    });
}
