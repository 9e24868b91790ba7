#include "cadkit/gi_replay.h"

namespace cadkit::record {

void LogState::apply(const Record& r) {
    if (r.name == "draw") {
        Frame f{color_, layer_, transforms_.size(), clips_, frames_.empty() ? white() : effectiveColor()};
        if (frames_.empty()) {
            color_ = OdCmEntityColor();
            layer_ = 0;
        }
        frames_.push_back(f);
    } else if (r.name == "end") {
        if (frames_.empty()) throw OdError(eInvalidInput, OD_T("\"end\" without \"draw\""));
        const Frame& f = frames_.back();
        color_ = f.color;
        layer_ = f.layer;
        transforms_.resize(f.transforms);
        clips_ = f.clips;
        frames_.pop_back();
    } else if (r.name == "set") {
        const Value* trait = r.bare(0);
        const Value* value = r.bare(1);
        if (!trait || !value) throw OdError(eInvalidInput, OD_T("\"set\" needs a trait and a value"));
        if (trait->text() == "trueColor")
            color_ = value->asColor();
        else if (trait->text() == "layer")
            layer_ = value->asHandle();
    } else if (r.name == "layer") {
        const Value* h = r.find("h");
        const Value* c = r.find("color");
        if (h && c) layerColors_[h->asHandle()] = c->asColor();
    } else if (r.name == "pushTransform") {
        const Value* m = r.find("m");
        if (!m) throw OdError(eInvalidInput, OD_T("\"pushTransform\" needs m"));
        transforms_.push_back(modelToWorld() * m->asMatrix());
    } else if (r.name == "popTransform") {
        if (!transforms_.empty()) transforms_.pop_back();
    } else if (r.name == "pushClip") {
        ++clips_;
    } else if (r.name == "popClip") {
        if (clips_ > 0) --clips_;
    }
}

OdCmEntityColor LogState::effectiveColor() const {
    const OdCmEntityColor parent = frames_.empty() ? white() : frames_.back().parentColor;
    switch (color_.colorMethod()) {
        case OdCmEntityColor::kByBlock: return parent;
        case OdCmEntityColor::kByLayer: {
            const auto it = layerColors_.find(layer_);
            if (it == layerColors_.end()) return white();
            const auto m = it->second.colorMethod();
            if (m == OdCmEntityColor::kByBlock) return parent;
            return m == OdCmEntityColor::kByLayer ? white() : it->second;
        }
        default: return color_;
    }
}

const OdGeMatrix3d& LogState::modelToWorld() const {
    return transforms_.empty() ? OdGeMatrix3d::kIdentity : transforms_.back();
}

}  // namespace cadkit::record
