#pragma once
// The steps of the cell drawing: the traits kept while a cell draws, the walk to a cell's first
// leaf, the loops of a region and the region drawn as one shell with holes. Internal to the cells
// area (the public classes are in cell_classes.h).

#include <optional>
#include <vector>

#include "cadkit/gi_drawable.h"
#include "cells.h"

class OdDgGraphicsElement;

namespace dgn::cells {

// Every sub-entity trait as found, put back when the scope ends (on every way out): the cell's
// drawing changes the traits for its region and its outlines, never for what follows it.
class SymbologyFix {
public:
    explicit SymbologyFix(OdGiSubEntityTraits& traits);
    ~SymbologyFix();
    SymbologyFix(const SymbologyFix&) = delete;
    SymbologyFix& operator=(const SymbologyFix&) = delete;

private:
    OdGiSubEntityTraits& traits_;
    OdCmEntityColor color_, secondary_;
    OdDbStub* layer_;
    OdDbStub* lineType_;
    double lineTypeScale_;
    OdDb_LineWeight weight_;
    double thickness_;
    OdGiFillType fill_;
    OdUInt32 flags_;
    OdDbStub* material_;
    std::optional<OdGiMapper> mapper_;
    OdCmTransparency transparency_;
    OdDbPlotStyleNameType plotStyleType_;
    OdDbStub* plotStyle_;
    const void* modifiers_;
};

// The element itself when it is a graphics element and no 3D cell; for a 3D cell the first
// element, depth first in component order, that is not a 3D cell. Null when there is none (or
// only deeper than 64 levels).
OdDgElementPtr findFirstLeafElement(const OdDgElement* element);

// The attribute step of the first component, depth first in component order, that is no cell,
// run on the draw's traits: true when one was found.
bool applyFirstLeafAttributes(const OdDgElement* cell, OdGiWorldDraw* draw);

// The boundary of one region component: `points` emptied and filled, `normal` set to the z axis
// first. 2D shapes their vertices at z 0; 3D shapes their vertices and their plane normal;
// complex shapes and ellipses their outline stroked at the draw's deviation and its plane normal.
// False for any other kind, and for an outline that cannot be made or holds a coordinate that is
// no finite number.
bool getRegionLoop(const OdDgElement* component, OdGiWorldDraw* draw, OdGePoint3dArray& points, OdGeVector3d& normal);

// The cell's components drawn as one shell: the first loop a face, every later one a hole of it,
// the loops' planes within 0.01 rad of the first's (or of its reverse). Where fills show and the
// traits say never fill, the cell fills only under draw flag 0x8000 (then in the secondary
// colour, with invisible edges and every loop's outline in its component's symbology); with a
// pattern linkage it draws the outlines alone; with neither it answers false. False too when a
// loop cannot be made or lies in another plane: the caller then draws the components. The fill
// type is put back on every way out. Loops that cross one another fill nothing sensible: they are
// drawn as outlines, with a warning naming `self` (the cell's element) when it is given.
bool drawRegionWithHoles(const ECell& cell, OdGiWorldDraw* draw, const OdDgElement* self = nullptr);

// Whether an edge of one loop crosses an edge of another, the loops given as a shell's face list
// (counts, negative for holes, then vertex indices) over `vertices`, seen along `normal`. Also
// true when the check would take more than some 10^8 edge pairs (a region too tangled to trust).
bool loopsCross(const OdGePoint3dArray& vertices, const std::vector<OdInt32>& faces, const OdGeVector3d& normal);

// The drawing of a cell of either dimension (its clip, gradient, region, B-rep body step and
// components) and the attribute step of 3D cells after the general one.
// A copy of the element without id or owner: cells with copies of their components (to 64
// levels, else 5), chains with theirs, other elements their record.
OdDgElementPtr copyDeep(const OdDgElement* element);

bool drawCell(const OdDgGraphicsElement* cell, OdGiWorldDraw* draw, bool threeD);
// Whether the drawing's DGN view shows constructions.
bool viewShowsConstructions(OdGiWorldDraw* draw);
OdUInt32 setCell3dAttributes(const OdDgGraphicsElement* cell, OdGiDrawableTraits* traits, OdUInt32 general);

}  // namespace dgn::cells
