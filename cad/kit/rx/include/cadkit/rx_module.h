#pragma once
// Modules: the init/teardown pairs of kit components and the DGN library, found by name in a
// static map that the program's main fills. Nothing is loaded by a name from a drawing, and no
// shared object is opened.
//
// Threads: load and unload run under one (recursive) mutex, so a module may load others from its
// initApp; modules are normally loaded at start-up.

#include <atomic>

#include "cadkit/rx_object.h"
#include "cadkit/wide_string.h"

class OdRxModule : public OdRxObject {
public:
    static OdRxClass* desc();
    OdRxClass* isA() const override;

    virtual void initApp() = 0;
    virtual void uninitApp() = 0;
    virtual OdString moduleName() const = 0;
};
typedef OdSmartPtr<OdRxModule> OdRxModulePtr;

// A module class T (with initApp and uninitApp) given its name and an atomic reference count. The
// dynamic linker owns it: the count never deletes it.
template <class T>
class OdRxStaticModule : public T {
public:
    explicit OdRxStaticModule(const OdString& name) : name_(name) {}

    OdString moduleName() const override { return name_; }
    void addRef() override { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() override { refs_.fetch_sub(1, std::memory_order_acq_rel); }
    OdUInt32 numRefs() const override { return static_cast<OdUInt32>(refs_.load(std::memory_order_acquire)); }

private:
    OdString name_;
    std::atomic<OdInt32> refs_{0};
};

namespace cadkit {

struct StaticModuleEntry {
    const OdChar* name;
    OdRxModule* (*entry)(const OdString& name);
};

// The entry of a static module of class T.
template <class T>
OdRxModule* createStaticModule(const OdString& name) {
    return new OdRxStaticModule<T>(name);
}

// Adds entries (ending with a null name) to the static module map; a name already present is
// replaced. Called from main before modules load.
void registerStaticModules(const StaticModuleEntry* entries);

class DynamicLinker {
public:
    // Names match without regard to case, with or without ".dll" or ".txv". The first load creates
    // the module and runs its initApp; later loads count. An unknown name gives null when silent,
    // else OdError_FileNotFound naming it.
    OdRxModulePtr loadModule(const OdString& name, bool silent = true);
    // One load fewer; at none, uninitApp runs and the module is destroyed. A module that is not
    // loaded gives OdError(eNotInitializedYet).
    void unloadModule(const OdString& name);
    // The loaded module, or null.
    OdRxModulePtr getModule(const OdString& name) const;
    // Loads of a module now (0 when not loaded).
    int loadCount(const OdString& name) const;
};

DynamicLinker& dynamicLinker();

}  // namespace cadkit
