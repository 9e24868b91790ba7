/*
 * Replays a log of drawing records one at a time, keeping the traits, transform stack and clip
 * count in force, and answers what a primitive drawn at that point would look like. Records go in
 * through apply, which nests state in frames: "draw" saves it and "end" puts it back. The const
 * queries turn by-layer and by-block traits into concrete values, using the layer and line type
 * tables that earlier records filled and the values the enclosing draw had resolved to. Their
 * answers therefore depend on record order and hold only until the next apply.
 */
#include "cadkit/gi_replay.h"

#include <cmath>

namespace cadkit::record {

namespace {

constexpr std::size_t kMaxLayerLines = std::size_t(1) << 20;

// Covers every field that apply reads from a "layer" line. A field added there must be compared
// here too, or a changed line would pass for a repeat and overwrite the values that earlier traits
// still point at.
bool sameLayer(const LogLayer& a, const LogLayer& b) {
    return a.color == b.color && a.lineWeight == b.lineWeight && a.lineType == b.lineType &&
           a.transparency == b.transparency && a.off == b.off && a.frozen == b.frozen;
}

void tooDeep() { throw OdError(eInvalidInput, OD_T("draws, transforms or clips nested deeper than 1024")); }

}  // namespace

void LogState::apply(const Record& r) {
    if (r.name == "draw") {
        if (frames_.size() >= std::size_t(kMaxDepth)) tooDeep();
        const bool top = frames_.empty();
        // The parent values are resolved from the outer traits, so this must come before the reset
        // below. A top-level draw has no parent and gets defaults; a nested one starts with its
        // parent's traits still set.
        Frame f{traits_, transforms_.size(), clips_, top ? Resolved() : resolved()};
        if (top) traits_ = LogTraits();
        frames_.push_back(f);
    } else if (r.name == "end") {
        if (frames_.empty()) throw OdError(eInvalidInput, OD_T("\"end\" without \"draw\""));
        const Frame& f = frames_.back();
        traits_ = f.traits;
        // "popTransform" cannot go below the frame's saved size, so this only drops transforms the
        // draw left pushed.
        transforms_.resize(f.transforms);
        clips_ = f.clips;
        // Popped last, since f refers into this frame.
        frames_.pop_back();
    } else if (r.name == "set") {
        const Value* trait = r.bare(0);
        // The mapper and a material's channels carry their values by key; nothing drawn reads them.
        if (trait && (trait->text() == "mapper" || trait->text().rfind("material.", 0) == 0)) return;
        const Value* value = r.bare(1);
        if (!trait || !value) throw OdError(eInvalidInput, OD_T("\"set\" needs a trait and a value"));
        const std::string& t = trait->text();
        if (t == "trueColor")
            traits_.trueColor = value->asColor();
        else if (t == "secondaryTrueColor")
            traits_.secondaryTrueColor = value->asColor();
        else if (t == "layer") {
            traits_.layer = value->asHandle();
            const auto told = layers_.find(traits_.layer);
            // Pins the layer line in force now, so a later, different line for the same handle
            // leaves this trait as it was. With -1 the handle is looked up at each use instead,
            // which lets a layer told after the "set" still take effect.
            traits_.layerLine = told == layers_.end() ? -1 : std::int64_t(told->second);
        } else if (t == "lineType")
            traits_.lineType = value->asHandle();
        else if (t == "lineTypeScale")
            traits_.lineTypeScale = value->asReal();
        else if (t == "lineWeight")
            traits_.lineWeight = static_cast<int>(value->asInteger());
        else if (t == "fillType")
            traits_.fillType = static_cast<int>(value->asInteger());
        else if (t == "drawFlags")
            traits_.drawFlags = static_cast<std::uint32_t>(value->asHex());
        else if (t == "transparency")
            traits_.transparency = static_cast<std::uint32_t>(value->asHex());
    } else if (r.name == "layer") {
        const Value* h = r.find("h");
        if (!h) throw OdError(eInvalidInput, OD_T("\"layer\" needs h"));
        // Starts from defaults, so a key left out of the line falls back to its default and not to
        // the handle's earlier value.
        LogLayer layer;
        if (const Value* v = r.find("color")) layer.color = v->asColor();
        if (const Value* v = r.find("lw")) layer.lineWeight = static_cast<int>(v->asInteger());
        if (const Value* v = r.find("linetype")) layer.lineType = v->asHandle();
        if (const Value* v = r.find("transparency")) layer.transparency = static_cast<std::uint32_t>(v->asHex());
        if (const Value* v = r.find("off")) layer.off = v->asInteger() != 0;
        if (const Value* v = r.find("frozen")) layer.frozen = v->asInteger() != 0;
        // A line that tells again what its handle's last said changes nothing; past a bound on the
        // lines kept, a line takes its handle's last place (a hostile log of layer lines stays small).
        const auto last = layers_.find(h->asHandle());
        if (last != layers_.end() &&
            (sameLayer(layerLines_[last->second], layer) || layerLines_.size() >= kMaxLayerLines)) {
            layerLines_[last->second] = layer;
        } else {
            // The size before the push is the index of the new line. Older lines stay in place
            // because traits may hold their indexes. A handle not seen before gets a line even
            // past the bound.
            layers_[h->asHandle()] = layerLines_.size();
            layerLines_.push_back(layer);
        }
    } else if (r.name == "linetype") {
        const Value* h = r.find("h");
        if (!h) throw OdError(eInvalidInput, OD_T("\"linetype\" needs h"));
        LogLinetype lt;
        if (const Value* v = r.find("flags")) lt.flags = static_cast<std::uint32_t>(v->asHex());
        if (const Value* v = r.find("dashes")) {
            const TupleList t = v->asTuples();
            if (t.size() != 1) throw OdError(eInvalidInput, OD_T("\"linetype\" dashes are one tuple"));
            for (double d : t[0])
                if (!std::isfinite(d)) throw OdError(eInvalidInput, OD_T("\"linetype\" dash is not finite"));
            lt.dashes.assign(t[0].begin(), t[0].end());
        }
        // Replaces the whole entry; unlike layers, line types keep no earlier versions.
        linetypes_[h->asHandle()] = std::move(lt);
    } else if (r.name == "pushTransform") {
        const Value* m = r.find("m");
        if (!m) throw OdError(eInvalidInput, OD_T("\"pushTransform\" needs m"));
        if (transforms_.size() >= std::size_t(kMaxDepth)) tooDeep();
        // Each entry is the full product down to the root: pushing A then B stores A and A*B, so
        // the last entry alone is the model-to-world matrix and a pop needs no inverse.
        transforms_.push_back(modelToWorld() * m->asMatrix());
    } else if (r.name == "popTransform") {
        // The floor is the enclosing draw's starting size; a surplus pop is ignored, so a draw
        // cannot remove its parent's transforms.
        if (transforms_.size() > (frames_.empty() ? 0 : frames_.back().transforms)) transforms_.pop_back();
    } else if (r.name == "pushClip") {
        if (clips_ >= kMaxDepth) tooDeep();
        ++clips_;
    } else if (r.name == "popClip") {
        if (clips_ > (frames_.empty() ? 0 : frames_.back().clips)) --clips_;
    }
}

const LogLayer* LogState::findLayer(std::uint64_t handle) const {
    const auto it = layers_.find(handle);
    return it == layers_.end() ? nullptr : &layerLines_[it->second];
}

// Prefers the line pinned by "set", and returns null when the handle has no line yet.
const LogLayer* LogState::currentLayer() const {
    return traits_.layerLine >= 0 ? &layerLines_[std::size_t(traits_.layerLine)] : findLayer(traits_.layer);
}

const LogState::Resolved& LogState::parent() const {
    static const Resolved top;
    return frames_.empty() ? top : frames_.back().parent;
}

// The layer's own color is followed one step only: by-block there gives the parent's color, while
// by-layer there, or an unknown layer, gives white.
OdCmEntityColor LogState::resolveColor(const OdCmEntityColor& c, const OdCmEntityColor& parentColor) const {
    switch (c.colorMethod()) {
        case OdCmEntityColor::kByBlock: return parentColor;
        case OdCmEntityColor::kByLayer: {
            const LogLayer* layer = currentLayer();
            if (!layer) return white();
            const auto m = layer->color.colorMethod();
            if (m == OdCmEntityColor::kByBlock) return parentColor;
            return m == OdCmEntityColor::kByLayer ? white() : layer->color;
        }
        default: return c;
    }
}

OdCmEntityColor LogState::effectiveColor() const { return resolveColor(traits_.trueColor, parent().color); }

OdCmEntityColor LogState::effectiveSecondaryColor() const {
    return resolveColor(traits_.secondaryTrueColor, parent().secondaryColor);
}

int LogState::effectiveLineWeight() const {
    int w = traits_.lineWeight;
    // -1 takes the layer's weight, and that may itself be -2, which takes the parent's. A layer
    // holding -1, like a missing layer, ends as 0.
    if (w == -1) {
        const LogLayer* layer = currentLayer();
        w = layer ? layer->lineWeight : -3;
    }
    if (w == -2) return parent().lineWeight;
    return w < 0 ? 0 : w;
}

// Returns the handle of a line type to look up, or 0 for a solid line, which is also the result
// for an unknown handle. The layer's type is resolved with followLayer false, so a by-level type
// on a layer ends as 0 instead of recursing forever.
std::uint64_t LogState::resolveDashes(std::uint64_t lineType, bool followLayer) const {
    // A null line type, like a by-level one, follows the layer's.
    const auto it = lineType ? linetypes_.find(lineType) : linetypes_.end();
    const bool byLevel = !lineType || (it != linetypes_.end() && (it->second.flags & kLinetypeByLevel));
    if (byLevel) {
        if (!followLayer) return 0;
        const LogLayer* layer = currentLayer();
        return layer && layer->lineType ? resolveDashes(layer->lineType, false) : 0;
    }
    if (it == linetypes_.end() || (it->second.flags & kLinetypeContinuous)) return 0;
    if (it->second.flags & kLinetypeByCell) return parent().dashes;
    return lineType;
}

// Null means solid. Otherwise the pointer leads into the stored entry, so a later "linetype" line
// for that handle changes what it shows.
const std::vector<double>* LogState::effectiveDashes() const {
    const std::uint64_t lineType = resolveDashes(traits_.lineType, true);
    const auto it = lineType ? linetypes_.find(lineType) : linetypes_.end();
    return it == linetypes_.end() || it->second.dashes.empty() ? nullptr : &it->second.dashes;
}

int LogState::effectiveAlpha() const {
    std::uint32_t t = traits_.transparency;
    // The top byte picks the method and, for 2, the low byte is the alpha: 0x02000080 gives 128. A
    // layer that is itself by level gives 255.
    switch (t >> 24) {
        case 0: {  // by level
            const LogLayer* layer = currentLayer();
            t = layer ? layer->transparency : 0x020000FF;
            if ((t >> 24) == 1) return parent().alpha;
            return (t >> 24) == 2 ? int(t & 0xFF) : 255;
        }
        case 1: return parent().alpha;
        case 2: return int(t & 0xFF);
        default: return 255;
    }
}

// A layer with no line told counts as visible.
bool LogState::layerVisible() const {
    const LogLayer* layer = currentLayer();
    return !layer || (!layer->off && !layer->frozen);
}

// Snapshot that a nested draw stores as its parent values; the order must match the fields of
// Resolved.
LogState::Resolved LogState::resolved() const {
    return Resolved{effectiveColor(), effectiveSecondaryColor(), effectiveLineWeight(),
                    resolveDashes(traits_.lineType, true), effectiveAlpha()};
}

// The reference may point into the stack, so copy the matrix if it must outlive the next apply.
const OdGeMatrix3d& LogState::modelToWorld() const {
    return transforms_.empty() ? OdGeMatrix3d::kIdentity : transforms_.back();
}

}  // namespace cadkit::record
