#pragma once
// Declares a DGN class's descriptor. The descriptors of this folder are plain kit classes,
// registered by cadkit::initialize() through each file's table of cadkit::detail::LayerClass.

#include "cadkit/rx_class.h"
#include "cadkit/rx_init.h"

#define ODDG_DECLARE_CLASS()  \
    static OdRxClass* desc(); \
    OdRxClass* isA() const override;

#define ODDG_DEFINE_CLASS(Name, slot)        \
    OdRxClass* Name::desc() { return slot; } \
    OdRxClass* Name::isA() const { return slot; }
