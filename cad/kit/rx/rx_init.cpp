/*
 * Brings the kit up on the first initialize and down on the matching last uninitialize, with a
 * count in between. Start-up registers the kit classes, then the classes of later layers, then the
 * static modules; shutdown goes the other way, unloading modules first and removing the root class
 * last. Layers add their tables through addLayerClasses and addProvidedModules, before or after
 * start-up; the tables are kept, so a later initialize registers them again. One mutex covers the
 * count and both lists.
 */
#include "cadkit/rx_init.h"

#include <mutex>
#include <vector>

#include "cadkit/rx_class.h"
#include "cadkit/rx_dictionary.h"
#include "cadkit/rx_module.h"
#include "cadkit/rx_module_detail.h"
#include "cadkit/rx_overrule.h"

namespace cadkit::detail {
void unloadAllModules();
}  // namespace cadkit::detail

// Each kit class's descriptor, set by cadkit::initialize.
#define CADKIT_KIT_CLASS(Name)                        \
    namespace {                                       \
    OdRxClass* g_desc_##Name = nullptr;               \
    }                                                 \
    OdRxClass* Name::desc() { return g_desc_##Name; } \
    OdRxClass* Name::isA() const { return g_desc_##Name; }

// Each line defines a descriptor pointer with desc() and isA() reading it; both answer null before
// initialize and after the last uninitialize.
CADKIT_KIT_CLASS(OdRxObject)
CADKIT_KIT_CLASS(OdRxClass)
CADKIT_KIT_CLASS(OdRxDictionary)
CADKIT_KIT_CLASS(OdRxIterator)
CADKIT_KIT_CLASS(OdRxModule)
CADKIT_KIT_CLASS(OdRxOverrule)
CADKIT_KIT_CLASS(OdSelectionSet)
CADKIT_KIT_CLASS(OdSelectionSetIterator)
CADKIT_KIT_CLASS(OdEdCommandContext)
CADKIT_KIT_CLASS(OdEdUserIO)
#undef CADKIT_KIT_CLASS

namespace {

// A module that does nothing: the DGN module counts references on these.
class EmptyModule : public OdRxModule {
public:
    void initApp() override {}
    void uninitApp() override {}
};

OdRxObjectPtr newDictionary() { return OdRxDictionary::createObject(); }

// slot and parent are addresses of descriptor pointers, as these are still null when the table is
// built; the parent's value is read when initialize reaches the row.
struct KitClass {
    const OdChar* name;
    OdRxClass** slot;
    OdRxClass** parent;  // null for the root
    OdPseudoConstructorType constructor;
};

// Parents before children.
const KitClass kKitClasses[] = {
    {u"OdRxObject", &g_desc_OdRxObject, nullptr, nullptr},
    {u"OdRxClass", &g_desc_OdRxClass, &g_desc_OdRxObject, nullptr},
    {u"OdRxDictionary", &g_desc_OdRxDictionary, &g_desc_OdRxObject, &newDictionary},
    {u"OdRxIterator", &g_desc_OdRxIterator, &g_desc_OdRxObject, nullptr},
    {u"OdRxModule", &g_desc_OdRxModule, &g_desc_OdRxObject, nullptr},
    {u"OdRxOverrule", &g_desc_OdRxOverrule, &g_desc_OdRxObject, nullptr},
    {u"OdSelectionSet", &g_desc_OdSelectionSet, &g_desc_OdRxObject, nullptr},
    {u"OdSelectionSetIterator", &g_desc_OdSelectionSetIterator, &g_desc_OdRxObject, nullptr},
    {u"OdEdCommandContext", &g_desc_OdEdCommandContext, &g_desc_OdRxObject, nullptr},
    {u"OdEdUserIO", &g_desc_OdEdUserIO, &g_desc_OdRxObject, nullptr},
};

const cadkit::StaticModuleEntry kProvidedModules[] = {
    {u"TD_DbRoot.dll", &cadkit::createStaticModule<EmptyModule>},
    {u"TD_Gi.dll", &cadkit::createStaticModule<EmptyModule>},
    {nullptr, nullptr},
};

std::mutex gInitMutex;
int gInitCount = 0;

// Modules of later layers, in the order their static initialisers ran.
std::vector<const cadkit::StaticModuleEntry*>& layerModules() {
    // A function-local static exists from the first call on, so a static initialiser in another
    // source file can add to it whatever the order in which files are initialised.
    static std::vector<const cadkit::StaticModuleEntry*> modules;
    return modules;
}

// Tables of later layers, in the order their static initialisers ran.
std::vector<const cadkit::detail::LayerClass*>& layerTables() {
    static std::vector<const cadkit::detail::LayerClass*> tables;
    return tables;
}

// Registers every layer class whose parent is known, repeating until none is left or a pass adds
// nothing (a parent that never registers leaves its children out).
void registerLayerClasses() {
    // Classes with a filled slot are passed over, so the function can run again when a table
    // arrives after start-up.
    std::vector<const cadkit::detail::LayerClass*> pending;
    for (const cadkit::detail::LayerClass* table : layerTables())
        for (const cadkit::detail::LayerClass* c = table; c->name; ++c)
            if (!*c->slot) pending.push_back(c);
    // Example: with C (parent B) listed before B, whose parent is registered, pass 1 skips C and
    // registers B, pass 2 registers C, and the empty list ends the loop.
    bool progress = true;
    while (!pending.empty() && progress) {
        progress = false;
        for (auto it = pending.begin(); it != pending.end();) {
            OdRxClass* parent = (*it)->parent ? (*it)->parent() : nullptr;
            if ((*it)->parent && !parent) {
                ++it;
                continue;
            }
            *(*it)->slot = cadkit::newRxClass((*it)->name, parent, (*it)->constructor);
            it = pending.erase(it);
            progress = true;
        }
    }
}

// Children before parents: the reverse of registration order within and across tables.
void unregisterLayerClasses() {
    std::vector<const cadkit::detail::LayerClass*> all;
    for (const cadkit::detail::LayerClass* table : layerTables())
        for (const cadkit::detail::LayerClass* c = table; c->name; ++c) all.push_back(c);
    bool progress = true;
    while (progress) {
        progress = false;
        // A class goes once no other layer class still names it as parent; one skipped for a child
        // gets its turn in a later pass, after the child's slot was cleared.
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            OdRxClass* cls = *(*it)->slot;
            if (!cls) continue;
            bool hasChild = false;
            for (const cadkit::detail::LayerClass* other : all)
                if (*other->slot && *other->slot != cls && (*other->slot)->myParent() == cls) hasChild = true;
            if (hasChild) continue;
            // If the dictionary no longer holds this class under its name, deleteRxClass would
            // throw; the slot is cleared all the same.
            if (cadkit::classDictionary()->getAt((*it)->name).get() == cls) cadkit::deleteRxClass(cls);
            *(*it)->slot = nullptr;
            progress = true;
        }
    }
}

}  // namespace

namespace cadkit {

void initialize() {
    std::lock_guard lock(gInitMutex);
    if (gInitCount++ > 0) return;
    try {
        for (const KitClass& c : kKitClasses)
            *c.slot = newRxClass(c.name, c.parent ? *c.parent : nullptr, c.constructor);
    } catch (...) {
        gInitCount = 0;
        throw;
    }
    // Needs the kit descriptors set above, which layer classes ask for as parents.
    registerLayerClasses();
    registerStaticModules(kProvidedModules);
    for (const StaticModuleEntry* entries : layerModules()) registerStaticModules(entries);
}

void uninitialize() {
    std::lock_guard lock(gInitMutex);
    if (gInitCount == 0 || --gInitCount > 0) return;
    // Modules stop while the classes are still registered. gInitMutex is held meanwhile and is not
    // recursive, so an uninitApp must not call initialize or uninitialize.
    detail::unloadAllModules();
    std::vector<OdString> provided;
    for (const StaticModuleEntry* e = kProvidedModules; e->name; ++e) provided.emplace_back(e->name);
    for (const StaticModuleEntry* entries : layerModules())
        for (const StaticModuleEntry* e = entries; e->name; ++e) provided.emplace_back(e->name);
    detail::forgetStaticModules(provided);
    unregisterLayerClasses();
    for (auto it = std::rbegin(kKitClasses); it != std::rend(kKitClasses); ++it) {
        if (*it->slot && classDictionary()->getAt(it->name).get() == *it->slot) deleteRxClass(*it->slot);
        *it->slot = nullptr;
    }
}

}  // namespace cadkit

namespace cadkit::detail {

// Keeps the pointer, not a copy, so the table must outlive every later initialize and
// uninitialize. The constant result lets a static initialiser make the call.
bool addLayerClasses(const LayerClass* classes) {
    std::lock_guard lock(gInitMutex);
    layerTables().push_back(classes);
    if (gInitCount > 0) registerLayerClasses();
    return true;
}

bool addProvidedModules(const StaticModuleEntry* entries) {
    std::lock_guard lock(gInitMutex);
    layerModules().push_back(entries);
    if (gInitCount > 0) registerStaticModules(entries);
    return true;
}

}  // namespace cadkit::detail
