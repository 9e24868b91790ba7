#pragma once
// The steps the geometry element families share: record windows, the gradient fill, the pattern
// hook, the fill scope, warnings that name an element and the record conversion through
// a converting filer. Internal to the geometry area.

#include "cadkit/gi_drawable.h"
#include "elements.h"

namespace dgn::geo {

OdUInt64 bytesLeft(const OdDgFiler* filer);
OdGePoint3d lift(const OdGePoint2d& p);
// The 2D transform of a 4×4 matrix: rows and columns 0, 1 and 3.
OdGeMatrix2d planar(const OdGeMatrix3d& m);
CDGElementGeneral& general(const OdDgElement* e);
bool thicknessSet(const OdDgElement* e);
// One warning per drawing of an element whose vertices are not all finite numbers.
void warnNonFinite(const OdDgElement* e);
// A warning naming the element: "element h=… (class): what".
void warnElement(const OdDgElement* e, const char* what);
// The pattern hook and gradients without their drawing installed: nothing drawn, said once a
// process.
void inertHook(const char* what);
// The element's gradient fill where the draw shows fills: true when one was drawn; `outline` says
// whether the element's outline is drawn as well.
bool drawGradientFill(const OdDgElement* e, OdGiWorldDraw* draw, bool& outline);
// Whether the element carries a fill colour or a gradient fill linkage.
bool hasFillLinkage(const OdDgElement* e);
// The element's area patterns (the pattern drawing the module installs); true.
bool drawPatterns(const OdDgElement* e, OdGiWorldDraw* draw);
OdGePoint3dArray finitePoints(const OdGePoint3dArray& points, bool& nonFinite);
// The record written through a converting filer and read into the new element, with the
// source's X-attributes; the copy has no element id and no database place.
void convertRecord(const OdDgElement* source, OdDgElement* target, int filerType);
// Fills show and the attribute step asked for one (draw flag 0x8000).
bool wantsFill(OdGiWorldDraw* draw);

// Fill type 1 while it lives when asked; the fill type as found afterwards.
class FillScope {
public:
    FillScope(OdGiWorldDraw* draw, bool fill) : traits_(draw->subEntityTraits()), on_(fill) {
        if (!on_) return;
        saved_ = traits_.fillType();
        traits_.setFillType(kOdGiFillAlways);
    }
    ~FillScope() {
        if (on_) traits_.setFillType(saved_);
    }
    FillScope(const FillScope&) = delete;
    FillScope& operator=(const FillScope&) = delete;

private:
    OdGiSubEntityTraits& traits_;
    bool on_;
    OdGiFillType saved_ = kOdGiFillNever;
};

}  // namespace dgn::geo
