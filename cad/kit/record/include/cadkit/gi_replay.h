#pragma once
// Follows the state a drawing log describes, record by record, as its renderers do: a top-level
// "draw" starts from the default traits, a nested one from its parent's, and "end" puts traits,
// transforms and clips back as they were at its "draw". Colours, weights, line types and
// transparency resolve by level to the layer's (from the log's layer lines) and by cell to the
// parent drawable's; at the top a by-cell colour is white.

#include <cstdint>
#include <map>
#include <vector>

#include "cadkit/gi_log.h"

namespace cadkit::record {

// What a "layer" line gave.
struct LogLayer {
    OdCmEntityColor color;
    int lineWeight = -3;
    std::uint64_t lineType = 0;
    std::uint32_t transparency = 0x020000FF;
    bool off = false;
    bool frozen = false;
};

// What a "linetype" line gave: dashes in drawing units (a gap negative, a dot 0).
struct LogLinetype {
    std::uint32_t flags = 0;
    std::vector<double> dashes;
};

// The traits "set" records change.
struct LogTraits {
    OdCmEntityColor trueColor;  // by level
    OdCmEntityColor secondaryTrueColor;
    std::uint64_t layer = 0;
    // Which of the log's layer lines `layer` took when it was set (-1: none told yet): a later
    // line for the handle, another attached design's layer, holds for what sets it from then on.
    std::int64_t layerLine = -1;
    std::uint64_t lineType = 0;
    double lineTypeScale = 1.0;
    int lineWeight = -1;  // by level
    int fillType = 2;     // never
    std::uint32_t drawFlags = 0;
    std::uint32_t transparency = 0x020000FF;  // opaque
};

class LogState {
public:
    // Draws, transforms and clips nest at most this deep; deeper is a malformed log.
    static constexpr int kMaxDepth = 1024;
    // Line-type flags of a "linetype" line.
    static constexpr std::uint32_t kLinetypeByCell = 0x8000, kLinetypeByLevel = 0x10000, kLinetypeContinuous = 0x20000;

    // Call with every record in log order. OdError(eInvalidInput) for a malformed record.
    void apply(const Record& record);

    // The trait colour as set (by level until a drawable sets one).
    const OdCmEntityColor& trueColor() const { return traits_.trueColor; }
    std::uint64_t layer() const { return traits_.layer; }
    const LogTraits& traits() const { return traits_; }
    // The colour drawing now takes: never by level or by cell.
    OdCmEntityColor effectiveColor() const;
    OdCmEntityColor effectiveSecondaryColor() const;
    // Hundredths of a mm, 0 for the default weight.
    int effectiveLineWeight() const;
    // The dashes drawing now takes, or null for a continuous line.
    const std::vector<double>* effectiveDashes() const;
    // 0 (clear) to 255 (opaque).
    int effectiveAlpha() const;
    // False on a layer that is off or frozen.
    bool layerVisible() const;
    // The layer told last under `handle`.
    const LogLayer* findLayer(std::uint64_t handle) const;
    // The layer drawing now takes: the one its "set" took, else the one told last under its handle.
    const LogLayer* currentLayer() const;

    const OdGeMatrix3d& modelToWorld() const;
    int clipDepth() const { return clips_; }
    int drawDepth() const { return static_cast<int>(frames_.size()); }

    static OdCmEntityColor white() { return OdCmEntityColor(255, 255, 255); }

private:
    struct Resolved {
        OdCmEntityColor color = white();
        OdCmEntityColor secondaryColor = white();
        int lineWeight = 0;
        // The line type whose dashes apply (0: continuous); a handle, not a pointer, so that a
        // copied state reads its own line types.
        std::uint64_t dashes = 0;
        int alpha = 255;
    };
    struct Frame {
        LogTraits traits;
        std::size_t transforms;
        int clips;
        Resolved parent;
    };
    OdCmEntityColor resolveColor(const OdCmEntityColor& c, const OdCmEntityColor& parent) const;
    std::uint64_t resolveDashes(std::uint64_t lineType, bool followLayer) const;
    Resolved resolved() const;
    const Resolved& parent() const;

    LogTraits traits_;
    std::vector<OdGeMatrix3d> transforms_;
    int clips_ = 0;
    std::vector<Frame> frames_;
    std::vector<LogLayer> layerLines_;             // every layer line, in log order
    std::map<std::uint64_t, std::size_t> layers_;  // the line told last under each handle
    std::map<std::uint64_t, LogLinetype> linetypes_;
};

}  // namespace cadkit::record
