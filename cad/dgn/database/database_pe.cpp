/*
 * Answers the host's generic database questions for a DGN database. The application services and
 * file name requests first narrow the generic pointer to a DGN database, then forward to it. The
 * remaining operations throw eNotImplementedYet with their own name in the message. Callers reach
 * the object through a process-wide accessor, which prefers an installed implementation over the
 * built-in one.
 */
#include "database/database_pe.h"

#include "database/database.h"

namespace {

// Null is tested first because the class mismatch error calls isA() on the same pointer. The
// returned smart pointer keeps the database referenced until the caller's full expression ends.
OdDgDatabasePtr databaseOf(OdDbBaseDatabase* db) {
    if (!db) throw OdError(eNullObjectPointer, OdString(u"no database"));
    OdDgDatabasePtr database = OdDgDatabase::queryPtr(db);
    if (database.isNull()) throw OdError_NotThatKindOfClass(db->isA(), OdDgDatabase::desc());
    return database;
}

// The noreturn mark lets operations with a result, even a reference, have no return statement.
// Passing u"layers" gives the message "the DGN database's layers".
[[noreturn]] void notBuilt(const char16_t* operation) {
    throw OdError(eNotImplementedYet, OdString(u"the DGN database's ") + OdString(operation));
}

}  // namespace

namespace {
// Not owned: an installed object must outlive its use here, or be replaced first.
OdDgDatabasePE* gInstalled = nullptr;
}

// The built-in object is constructed on the first call, even when another implementation is
// installed, and stays available as the fallback.
OdDgDatabasePE* OdDgDatabasePE::instance() {
    static OdStaticRxObject<OdDgDatabasePE> object;
    return gInstalled ? gInstalled : &object;
}

// Passing null brings back the built-in object. Pointers obtained from instance() earlier keep
// referring to the previous implementation.
void OdDgDatabasePE::install(OdDgDatabasePE* implementation) { gInstalled = implementation; }

OdDbBaseHostAppServices* OdDgDatabasePE::appServices(OdDbBaseDatabase* db) const {
    return databaseOf(db)->hostAppServices();
}

OdString OdDgDatabasePE::getFilename(OdDbBaseDatabase* db) const { return databaseOf(db)->getFilename(); }

// The database argument is not examined, so a null one gives eNotImplementedYet here, not
// eNullObjectPointer.
OdGiDefaultContextPtr OdDgDatabasePE::createGiContext(OdDbBaseDatabase*) const { notBuilt(u"createGiContext"); }
void OdDgDatabasePE::putNamedViewInfo(OdDbBaseDatabase*, OdDbStub*, OdArray<OdString>&, OdArray<OdGePoint3d>&) {
    notBuilt(u"putNamedViewInfo");
}
OdGsDevicePtr OdDgDatabasePE::setupActiveLayoutViews(OdGsDevice*, OdGiContext*) { notBuilt(u"setupActiveLayoutViews"); }
OdGsDevicePtr OdDgDatabasePE::setupLayoutView(OdGsDevice*, OdGiContext*, OdDbStub*) { notBuilt(u"setupLayoutView"); }
OdDbStub* OdDgDatabasePE::getNextViewForActiveLayout(OdGiContext*, OdDbStub*) {
    notBuilt(u"getNextViewForActiveLayout");
}
void OdDgDatabasePE::applyLayoutSettings(OdGsDCRect&, OdGsDevice*, OdDbBaseDatabase*) {
    notBuilt(u"applyLayoutSettings");
}
void OdDgDatabasePE::zoomToExtents(const OdGsDCRect&, OdGsDevice*, OdDbBaseDatabase*, bool) {
    notBuilt(u"zoomToExtents");
}
void OdDgDatabasePE::loadPlotStyleTableForActiveLayout(OdGiDefaultContext*, OdDbBaseDatabase*) {
    notBuilt(u"loadPlotStyleTableForActiveLayout");
}
OdRxIteratorPtr OdDgDatabasePE::layers(OdDbBaseDatabase*) const { notBuilt(u"layers"); }
OdRxObjectPtr OdDgDatabasePE::currentLayout(OdDbBaseDatabase*) { notBuilt(u"currentLayout"); }
void OdDgDatabasePE::setCurrentLayout(OdDbBaseDatabase*, const OdString&) { notBuilt(u"setCurrentLayout"); }
OdRxIteratorPtr OdDgDatabasePE::layouts(OdDbBaseDatabase*) const { notBuilt(u"layouts"); }
OdRxObjectPtr OdDgDatabasePE::getLayout(OdDbBaseDatabase*, const OdString&) { notBuilt(u"getLayout"); }
OdRxObjectPtr OdDgDatabasePE::layoutOfObject(OdDbStub*) { notBuilt(u"layoutOfObject"); }
OdDbStub* OdDgDatabasePE::findLayoutView(OdDbBaseDatabase*, const OdString&) { notBuilt(u"findLayoutView"); }
OdRxObjectPtr OdDgDatabasePE::currentSpaceLayout(OdDbBaseDatabase*) { notBuilt(u"currentSpaceLayout"); }
OdTimeStamp OdDgDatabasePE::getCreationTime(OdDbBaseDatabase*) { notBuilt(u"getCreationTime"); }
OdTimeStamp OdDgDatabasePE::getUpdateTime(OdDbBaseDatabase*) { notBuilt(u"getUpdateTime"); }
OdUInt32 OdDgDatabasePE::getUnitsCode(OdDbBaseDatabase*) const { notBuilt(u"getUnitsCode"); }
OdUnitsFormatter& OdDgDatabasePE::getUnitsFormatter(OdDbBaseDatabase*) { notBuilt(u"getUnitsFormatter"); }
bool OdDgDatabasePE::getLinetypePattern(OdDbStub*, OdGiLinetype&) { notBuilt(u"getLinetypePattern"); }
bool OdDgDatabasePE::getTextStyleById(OdDbBaseDatabase*, OdDbStub*, OdGiTextStyle&) { notBuilt(u"getTextStyleById"); }
OdRxObjectPtr OdDgDatabasePE::openObject(OdDbStub*) { notBuilt(u"openObject"); }
OdCodePageId OdDgDatabasePE::getDatabaseCodePage(OdDbBaseDatabase*) { notBuilt(u"getDatabaseCodePage"); }
