#pragma once
// What attachments of DWG files ask of the module "TG_DwgDb": a database for a file, its drawing
// under the transform and clip the caller pushed, its extents and its unit scale. No part of this
// system provides the module; whatever stands in for it derives from this class, and without it
// DWG attachments draw nothing.

#include "cadkit/gi_drawable.h"
#include "cadkit/rx_module.h"
#include "../classes/rx_family.h"

class OdDgDatabase;

class OdDwgDbModule : public OdRxModule {
    ODDG_RX_FAMILY(OdDwgDbModule, IFACE)

    // The database of the DWG file at `path`, read for `host`; `options` is 32. A kit error when
    // the file does not read.
    virtual OdRxObjectPtr readDwgFile(const OdString& path, OdDgDatabase* host, OdUInt32 options) = 0;
    // Draws the database into `draw` under what the caller pushed.
    virtual void drawDwg(OdDgDatabase* host, OdRxObject* dwg, OdGiWorldDraw* draw) = 0;
    virtual OdGeExtents3d dwgExtents(OdRxObject* dwg) = 0;
    // The factor from the database's units to metres; `defaultFactor` is what the attachment's
    // units code says.
    virtual double dwgUnitScale(OdDgDatabase* host, OdRxObject* dwg, double defaultFactor) = 0;
};

namespace dgn::refs {
// The module's name.
extern const OdChar* const kDwgModuleName;
}  // namespace dgn::refs
