#pragma once
// The V7 reader's module as the database sees it. The module, registered as "DU_Raz7OD" in the
// static module map beside "TG_Db", lives above the database; readFile reaches it by name.
// Programs load it at start-up after "TG_Db", so that no class is registered while designs load.

#include "cadkit/rx_module.h"
#include "cadkit/stream_buf.h"
#include "../classes/rx_family.h"

class OdDgDatabase;
class OdDgElement;

class OdDgn7IOModule : public OdRxModule {
    ODDG_RX_FAMILY(OdDgn7IOModule, IFACE)

    // A V7 design into a database that has host services and nothing loaded yet. Failures are
    // OdError: 5 naming why the file is no V7 design (the database is left as it was), 224
    // without host services, 5 with a message for settings no model can take.
    virtual void readFromFile(OdDgDatabase* database, const OdString& path) = 0;
    // The same from a stream, read from its start.
    virtual void readFromStream(OdDgDatabase* database, OdStreamBuf* stream) = 0;
    // V7 designs are not written: 3.
    virtual void writeToFile(OdDgDatabase* database, const OdString& path) = 0;
    // The V7 elements of `data` as components of `owner` (an element with a place for them).
    virtual void convertElementData(OdDgElement* owner, const OdBinaryData& data) = 0;
};
typedef OdSmartPtr<OdDgn7IOModule> OdDgn7IOModulePtr;
