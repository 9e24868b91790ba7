#pragma once
// Finding what a reference attachment shows, once per request. The design a request opened holds
// a reference session: the designs its attachments loaded (and those their attachments loaded),
// by canonical path, the names that failed, and the caps that bound one request. A design loaded
// through an attachment shares the session of the design that opened the request without keeping
// it alive, so a session and its designs go with that design.
//
// Names resolve only inside the opening design's folder, the folder of the design that names them
// and the configured roots, through the host services' file search (and so the kit's path policy):
// an absolute, drive, UNC or climbing name is looked for by its last component only. A file is
// read as a design only when it starts as a compound file or a V7 design; one that starts as a DWG
// file goes to the "TG_DwgDb" module (reference_dwg.h), and without it shows nothing.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../database/database.h"

class OdDgReferenceAttachmentHeader;

namespace dgn::refs {

struct ReferenceLimits {
    // Designs one request may load through attachments.
    std::uint32_t files = 32;
    // Their bytes on disk together.
    std::uint64_t bytes = std::uint64_t(256) << 20;
    // Attachments nested inside one another.
    std::uint32_t depth = 16;
};
// The caps of the requests that start after the call (a program's configuration or a test).
void setReferenceLimits(const ReferenceLimits& limits);
ReferenceLimits referenceLimits();

// What resolving an attachment found: the design, the path it was read from (empty for the
// host's own design), or why there is none.
struct Resolution {
    OdDgDatabasePtr database;
    // The database the DWG module read for a DWG file (then `database` is null).
    OdRxObjectPtr dwg;
    std::string path;
    // "unresolved", "not read", "capped", "DWG" (no module, or it did not read the file),
    // "DWG module" (a module that offers no DWG databases), "own design"
    std::string reason;
};
Resolution resolveAttachment(const OdDgReferenceAttachmentHeader* attachment);

// One step of the drawing (or measuring) of attachments inside attachments: the attachment and
// the model it shows. The path lives in the session of the request, so it belongs to one drawing.
struct DrawStep {
    const OdDgReferenceAttachmentHeader* attachment = nullptr;
    const void* model = nullptr;  // the model it shows
    const void* host = nullptr;   // the model that holds it
};
// The drawing path of the request that `database` belongs to; null when it has no session.
std::vector<DrawStep>* drawPathOf(OdDgDatabase* database);
// True the first time a key is told in the request (one warning per attachment and request).
bool firstTimeInRequest(OdDgDatabase* database, const std::string& key);

}  // namespace dgn::refs
