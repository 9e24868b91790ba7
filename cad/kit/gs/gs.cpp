// The device layer's classes, its module "WinBitmap.txv" and the bitmap device the host services
// hand out once the module loads.

#include "cadkit/gs.h"

#include "cadkit/gs_device.h"
#include "cadkit/host_services.h"
#include "cadkit/rx_init.h"
#include "cadkit/rx_module.h"

#define CADKIT_GS_CLASS(Name)                       \
    namespace {                                     \
    OdRxClass* g_gs_##Name = nullptr;               \
    }                                               \
    OdRxClass* Name::desc() { return g_gs_##Name; } \
    OdRxClass* Name::isA() const { return g_gs_##Name; }

CADKIT_GS_CLASS(OdGsDevice)
CADKIT_GS_CLASS(OdGsView)
CADKIT_GS_CLASS(OdGsModel)
CADKIT_GS_CLASS(OdGsCache)
CADKIT_GS_CLASS(OdGsModule)
#undef CADKIT_GS_CLASS

namespace {

const cadkit::detail::LayerClass kGsClasses[] = {
    {u"OdGsDevice", &g_gs_OdGsDevice, &OdRxObject::desc, nullptr},
    {u"OdGsView", &g_gs_OdGsView, &OdRxObject::desc, nullptr},
    {u"OdGsModel", &g_gs_OdGsModel, &OdRxObject::desc, nullptr},
    {u"OdGsCache", &g_gs_OdGsCache, &OdRxObject::desc, nullptr},
    {u"OdGsModule", &g_gs_OdGsModule, &OdRxModule::desc, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
[[maybe_unused]] const bool gGsClassesAdded = cadkit::detail::addLayerClasses(kGsClasses);

const cadkit::StaticModuleEntry kGsModules[] = {
    {u"WinBitmap.txv", &cadkit::createStaticModule<OdGsModule>},
    {nullptr, nullptr},
};
[[maybe_unused]] const bool gGsModulesAdded = cadkit::detail::addProvidedModules(kGsModules);

OdRxObjectPtr makeBitmapDevice(OdRxModule* module, OdRxObject*, OdDbBaseDatabase*, OdUInt32) {
    OdGsModulePtr gs = OdGsModulePtr::query(module);
    return gs.isNull() ? OdRxObjectPtr() : OdRxObjectPtr(gs->createBitmapDevice().get());
}

[[maybe_unused]] const bool gMakerInstalled = (cadkit::detail::setBitmapDeviceMaker(&makeBitmapDevice), true);

}  // namespace

// Named by the layer's link options, so that a program linking the layer keeps this file (and with
// it the module entry and the bitmap device maker) when it calls nothing of it by name.
extern "C" {
extern const int cadkit_gs_hooks;
const int cadkit_gs_hooks = 1;
}

void OdGsModel::onAdded(OdGiDrawable*, OdGiDrawable*) { added_.fetch_add(1, std::memory_order_relaxed); }
void OdGsModel::onModified(OdGiDrawable*, OdGiDrawable*) { modified_.fetch_add(1, std::memory_order_relaxed); }
void OdGsModel::onErased(OdGiDrawable*, OdGiDrawable*) { erased_.fetch_add(1, std::memory_order_relaxed); }

OdGsDevicePtr OdGsModule::createDevice() { return cadkit::gs::createDevice(cadkit::gs::Output::bitmap); }
OdGsDevicePtr OdGsModule::createBitmapDevice() { return cadkit::gs::createDevice(cadkit::gs::Output::bitmap); }
