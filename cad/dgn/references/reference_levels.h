#pragma once
// The level tables a host design keeps for its attachments, and the redirection of an attached
// design's levels to them while an attachment draws: the attached elements take the settings of
// the host's copies (display, colours, styles), and the attached design's own records are back
// as they were when the drawing ends.

#include <vector>

#include "cadkit/gi_drawable.h"
#include "../tables/level.h"

class OdDgReferenceAttachmentHeader;
class OdGiContextForDgDatabase;

namespace dgn::refs {

// The level table `db` keeps for the element of handle `owner` (an attachment or an override):
// the one recorded for it or read with it; null without one.
OdDgLevelTablePtr keptLevelTable(OdDgDatabase* db, OdUInt64 owner);

class LevelRedirection {
public:
    explicit LevelRedirection(OdGiWorldDraw* draw);
    ~LevelRedirection();
    LevelRedirection(const LevelRedirection&) = delete;
    LevelRedirection& operator=(const LevelRedirection&) = delete;
    // Each level of `source` stands in for the level of `attached` with its entry id; levels
    // already redirected elsewhere are left alone.
    void apply(const OdDgLevelTable* source, OdDgDatabase* attached);

private:
    OdGiContextForDgDatabase* context_;
    std::vector<OdDbStub*> redirected_;
};

}  // namespace dgn::refs
