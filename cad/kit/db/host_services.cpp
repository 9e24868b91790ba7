/*
 * Registers five host and database interface classes and supplies the default host services. File
 * lookup, message texts and warnings are passed on to the path policy, the system services and the
 * kit's warning function, while the progress meter does nothing. bitmapDevice() needs two things
 * arranged beforehand: a module that can be loaded and a maker stored through
 * setBitmapDeviceMaker().
 */
#include "cadkit/host_services.h"

#include <atomic>

#include "cadkit/db_extensions.h"
#include "cadkit/path_policy.h"
#include "cadkit/rx_init.h"
#include "cadkit/rx_module.h"
#include "cadkit/system_services.h"

namespace {
OdRxClass* gHostServicesClass = nullptr;
OdRxClass* gDatabasePEClass = nullptr;
OdRxClass* gLayoutPEClass = nullptr;
OdRxClass* gLayerPEClass = nullptr;
OdRxClass* gTextIteratorClass = nullptr;

const cadkit::detail::LayerClass kDbClasses[] = {
    {u"OdDbBaseHostAppServices", &gHostServicesClass, &OdRxObject::desc, nullptr},
    {u"OdDbBaseDatabasePE", &gDatabasePEClass, &OdRxObject::desc, nullptr},
    {u"OdDbBaseLayoutPE", &gLayoutPEClass, &OdRxObject::desc, nullptr},
    {u"OdDbBaseLayerPE", &gLayerPEClass, &OdRxObject::desc, nullptr},
    {u"OdBaseTextIterator", &gTextIteratorClass, &OdRxObject::desc, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};
[[maybe_unused]] const bool gDbClassesAdded = cadkit::detail::addLayerClasses(kDbClasses);

// Atomic, so the maker can be set on one thread while another asks for a device; null means that
// none is set.
std::atomic<cadkit::detail::BitmapDeviceMaker> gBitmapDeviceMaker{nullptr};

// Handed out by every services object; it keeps no state.
OdDbBaseProgressMeter gSilentMeter;
}  // namespace

OdRxClass* OdDbBaseHostAppServices::desc() { return gHostServicesClass; }
OdRxClass* OdDbBaseHostAppServices::isA() const { return gHostServicesClass; }
OdRxClass* OdDbBaseDatabasePE::desc() { return gDatabasePEClass; }
OdRxClass* OdDbBaseDatabasePE::isA() const { return gDatabasePEClass; }
OdRxClass* OdDbBaseLayoutPE::desc() { return gLayoutPEClass; }
OdRxClass* OdDbBaseLayoutPE::isA() const { return gLayoutPEClass; }
OdRxClass* OdDbBaseLayerPE::desc() { return gLayerPEClass; }
OdRxClass* OdDbBaseLayerPE::isA() const { return gLayerPEClass; }
OdRxClass* OdBaseTextIterator::desc() { return gTextIteratorClass; }
OdRxClass* OdBaseTextIterator::isA() const { return gTextIteratorClass; }

void OdDbBaseProgressMeter::start(const OdString&) {}
void OdDbBaseProgressMeter::stop() {}
void OdDbBaseProgressMeter::meterProgress() {}
void OdDbBaseProgressMeter::setLimit(int) {}

// The database and the hint are ignored: the name and the policy alone decide.
OdString OdDbBaseHostAppServices::findFile(const OdString& fileName, OdDbBaseDatabase*, int) {
    return cadkit::PathPolicy::find(fileName);
}

OdString OdDbBaseHostAppServices::productName() { return OD_T("CAD kit stand-in"); }
OdString OdDbBaseHostAppServices::companyName() { return OdString(); }
OdString OdDbBaseHostAppServices::releaseName() { return OD_T("1.00"); }
OdString OdDbBaseHostAppServices::versionName() { return releaseName(); }

OdString OdDbBaseHostAppServices::messageText(unsigned int code, va_list* args) {
    return cadkit::systemServices().messageText(code, args);
}

OdString OdDbBaseHostAppServices::fallbackFontName() { return OdString(); }
OdString OdDbBaseHostAppServices::fontMappingFileName() { return OdString(); }
OdString OdDbBaseHostAppServices::preferredFontName(const OdString&, int) { return OdString(); }
// Goes through fallbackFontName(), so the two answers agree.
OdString OdDbBaseHostAppServices::substituteFontName(const OdString&, int) { return fallbackFontName(); }

OdRxObjectPtr OdDbBaseHostAppServices::bitmapDevice(OdRxObject* view, OdDbBaseDatabase* db, OdUInt32 flags) {
    OdRxModulePtr module = cadkit::dynamicLinker().loadModule(OD_T("WinBitmap.txv"), true);
    // An absent module is an ordinary case and gives a null device.
    if (module.isNull()) return OdRxObjectPtr();
    // Read once into a local, so the pointer tested is the pointer called even if the maker is
    // cleared in between. Acquire pairs with the setter's release, making what the setting thread
    // wrote earlier visible here.
    const auto maker = gBitmapDeviceMaker.load(std::memory_order_acquire);
    return maker ? maker(module.get(), view, db, flags) : OdRxObjectPtr();
}

// Callers share one static object, so the release below must not delete it.
OdDbBaseProgressMeter* OdDbBaseHostAppServices::newProgressMeter() { return &gSilentMeter; }
void OdDbBaseHostAppServices::releaseProgressMeter(OdDbBaseProgressMeter*) {}

// The cadkit:: prefix is needed: a bare warning() would find this member and call itself for ever.
void OdDbBaseHostAppServices::warning(const OdString& text) { cadkit::warning(text); }

namespace cadkit::detail {
// Storing null withdraws the maker, and bitmapDevice() then answers null even with the module
// loaded.
void setBitmapDeviceMaker(BitmapDeviceMaker maker) { gBitmapDeviceMaker.store(maker, std::memory_order_release); }
}  // namespace cadkit::detail
