#pragma once
// Start and end of the kit's runtime, and the kit classes that DGN classes name as parents or
// query but that carry nothing here.

#include "cadkit/rx_class.h"
#include "cadkit/rx_object.h"

namespace cadkit {

struct StaticModuleEntry;

// Registers the kit's classes in the class dictionary, parents first, and the provided modules.
// Call once before any other kit call; uninitialize() removes what it registered.
void initialize();
void uninitialize();

}  // namespace cadkit

namespace cadkit::detail {

// A kit class of a later layer (streams, host services, drawing interfaces …): initialize()
// registers these after the runtime's own classes, parents first, and uninitialize() removes them.
struct LayerClass {
    const OdChar* name;  // null ends a table
    OdRxClass** slot;
    OdRxClass* (*parent)();
    OdPseudoConstructorType constructor;
};

// Called from a static initialiser in the file that defines the classes' desc(), so the table is
// linked in whenever the classes are used. A table added after initialize() registers at once.
bool addLayerClasses(const LayerClass* classes);

// Modules a later layer provides (a device layer's "WinBitmap.txv"): initialize() enters them in
// the static module map beside the runtime's own, and uninitialize() takes them out again. The
// entries end with a null name; called from a static initialiser, like addLayerClasses.
bool addProvidedModules(const StaticModuleEntry* entries);

}  // namespace cadkit::detail

#define CADKIT_EMPTY_RX_CLASS(Name)      \
    class Name : public OdRxObject {     \
    public:                              \
        static OdRxClass* desc();        \
        OdRxClass* isA() const override; \
    };
CADKIT_EMPTY_RX_CLASS(OdSelectionSet)
CADKIT_EMPTY_RX_CLASS(OdSelectionSetIterator)
CADKIT_EMPTY_RX_CLASS(OdEdCommandContext)
CADKIT_EMPTY_RX_CLASS(OdEdUserIO)
#undef CADKIT_EMPTY_RX_CLASS
