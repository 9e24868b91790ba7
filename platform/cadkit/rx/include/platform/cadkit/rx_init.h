#pragma once
// Start and end of the kit's runtime, and the kit classes that DGN classes name as parents or
// query but that carry nothing here.

#include "platform/cadkit/rx_object.h"

namespace cadkit {

// Registers the kit's classes in the class dictionary, parents first, and the provided modules.
// Call once before any other kit call; uninitialize() removes what it registered.
void initialize();
void uninitialize();

}  // namespace cadkit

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
