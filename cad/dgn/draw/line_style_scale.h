#pragma once
// The line style scale that an owner outside every model (a shared cell definition) gives the
// elements it holds while it draws them; the attribute step asks the owner chain for it.

namespace dgn::drawing {

class LineStyleScaleSource {
public:
    virtual double lineStyleDrawScale() const = 0;

protected:
    ~LineStyleScaleSource() = default;
};

}  // namespace dgn::drawing
