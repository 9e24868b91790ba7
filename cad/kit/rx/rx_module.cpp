/*
 * Loads modules from a table of named factories and counts the loads, so that a module starts at
 * its first load and stops at its last unload. registerStaticModules fills the table; loadModule
 * creates the module, records it and runs initApp; unloadModule undoes this once the count reaches
 * 0. All of it works on one registry under one mutex, and names are compared after normalising, so
 * spelling variants share a count.
 */
#include "cadkit/rx_module.h"

#include "cadkit/rx_module_detail.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace cadkit {
namespace {

struct Loaded {
    std::unique_ptr<OdRxModule> module;
    int loads = 0;
};

struct Registry {
    std::recursive_mutex mutex;
    std::map<OdString, StaticModuleEntry> entries;  // by key()
    std::map<OdString, OdString> names;             // key() → the name as registered
    std::map<OdString, Loaded> loaded;
    std::vector<OdString> loadOrder;
};

Registry& registry() {
    static Registry r;
    return r;
}

// Lower case, without ".dll" or ".txv".
OdString key(const OdString& name) {
    OdString k(name);
    k.trimLeft().trimRight().makeLower();
    const int n = k.getLength();
    // " DgDrawing.dll" is 13 characters once trimmed, and left(9) gives "dgdrawing"; with n > 4 a
    // bare ".dll" stays as it is instead of becoming empty.
    if (n > 4 && (k.right(4) == OD_T(".dll") || k.right(4) == OD_T(".txv"))) k = k.left(n - 4);
    return k;
}

}  // namespace

void registerStaticModules(const StaticModuleEntry* entries) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const StaticModuleEntry* e = entries; e && e->name; ++e) {
        const OdString k = key(e->name);
        r.entries[k] = *e;
        r.names[k] = OdString(e->name);
    }
}

OdRxModulePtr DynamicLinker::loadModule(const OdString& name, bool silent) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const OdString k = key(name);
    if (auto it = r.loaded.find(k); it != r.loaded.end()) {
        ++it->second.loads;
        return OdRxModulePtr(it->second.module.get());
    }
    const auto entry = r.entries.find(k);
    OdRxModule* created = entry == r.entries.end() || !entry->second.entry ? nullptr : entry->second.entry(r.names[k]);
    if (!created) {
        if (silent) return OdRxModulePtr();
        throw OdError_FileNotFound(name);
    }
    // Recorded before initApp runs, so a nested load of the same name finds the entry and raises
    // its count instead of creating a second module.
    Loaded& slot = r.loaded[k];
    slot.module.reset(created);
    slot.loads = 1;
    r.loadOrder.push_back(k);
    try {
        created->initApp();  // may load further modules: the mutex is recursive
    } catch (...) {
        // A failed start leaves no record of the module: erasing the entry deletes it, without
        // uninitApp, and the next load begins anew.
        r.loaded.erase(k);
        std::erase(r.loadOrder, k);
        throw;
    }
    return OdRxModulePtr(created);
}

void DynamicLinker::unloadModule(const OdString& name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const OdString k = key(name);
    const auto it = r.loaded.find(k);
    if (it == r.loaded.end()) throw OdError(eNotInitializedYet, name);
    if (--it->second.loads > 0) return;
    // Out of the map first, so that its uninitApp may unload the modules it loaded.
    std::unique_ptr<OdRxModule> module = std::move(it->second.module);
    r.loaded.erase(it);
    std::erase(r.loadOrder, k);
    // The unique_ptr deletes the module on return, whatever pointers callers still hold, so they
    // must be done with them by the last unload.
    module->uninitApp();
}

OdRxModulePtr DynamicLinker::getModule(const OdString& name) const {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.loaded.find(key(name));
    return it == r.loaded.end() ? OdRxModulePtr() : OdRxModulePtr(it->second.module.get());
}

int DynamicLinker::loadCount(const OdString& name) const {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const auto it = r.loaded.find(key(name));
    return it == r.loaded.end() ? 0 : it->second.loads;
}

DynamicLinker& dynamicLinker() {
    static DynamicLinker linker;
    return linker;
}

namespace detail {

// Unloads every module still loaded, the last loaded first, whatever its count.
void unloadAllModules() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    while (!r.loadOrder.empty()) {
        const OdString k = r.loadOrder.back();
        const auto it = r.loaded.find(k);
        // Pretends a single load is left, so the one unloadModule call below removes the module
        // even if its count was 4.
        if (it != r.loaded.end()) it->second.loads = 1;
        dynamicLinker().unloadModule(k);
    }
}

void forgetStaticModules(const std::vector<OdString>& names) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    for (const OdString& n : names) {
        r.entries.erase(key(n));
        r.names.erase(key(n));
    }
}

}  // namespace detail
}  // namespace cadkit
