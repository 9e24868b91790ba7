#pragma once
// Follows the state a drawing log describes, record by record, as its renderers do: a top-level
// "draw" starts from the default traits, a nested one from its parent's, and "end" puts traits,
// transforms and clips back as they were at its "draw". Colours resolve by level to the layer's
// (from the log's layer lines) and by cell to the parent drawable's, white at the top.

#include <cstdint>
#include <map>
#include <vector>

#include "cadkit/gi_log.h"

namespace cadkit::record {

class LogState {
public:
    // Call with every record in log order. OdError(eInvalidInput) for a malformed record.
    void apply(const Record& record);

    // The trait colour as set (by level until a drawable sets one).
    const OdCmEntityColor& trueColor() const { return color_; }
    std::uint64_t layer() const { return layer_; }
    // The colour drawing now takes: never by level or by cell.
    OdCmEntityColor effectiveColor() const;
    const OdGeMatrix3d& modelToWorld() const;
    int clipDepth() const { return clips_; }
    int drawDepth() const { return static_cast<int>(frames_.size()); }

    static OdCmEntityColor white() { return OdCmEntityColor(255, 255, 255); }

private:
    struct Frame {
        OdCmEntityColor color;
        std::uint64_t layer;
        std::size_t transforms;
        int clips;
        OdCmEntityColor parentColor;
    };
    OdCmEntityColor color_;
    std::uint64_t layer_ = 0;
    std::vector<OdGeMatrix3d> transforms_;
    int clips_ = 0;
    std::vector<Frame> frames_;
    std::map<std::uint64_t, OdCmEntityColor> layerColors_;
};

}  // namespace cadkit::record
