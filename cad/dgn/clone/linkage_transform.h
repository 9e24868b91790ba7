#pragma once
// The lengths an element keeps in its linkages follow a transformation: the thickness of a 3D
// element by the image of its normal, the scale of a line style modification by the larger of
// the images of the x and y axes, a pattern's spacings, scale and offset by the larger image of
// two axes of its plane. A transformation that keeps lengths changes nothing, not even the stored
// linkage words.

#include <vector>

#include "../elements/element_general.h"

namespace dgn::clone {

// No element family answers a normal yet: 2D elements and 3D elements alike take the z axis.
void transformLinkages(OdDgElement* element, const OdGeMatrix3d& xform);

// The element's stored linkages replaced by the objects, in their order, each rebuilt from its
// object; an object whose `keep` entry is false is left out.
void replaceLinkages(CDGElementGeneral& general, const OdDgAttributeLinkagePtrArray& linkages,
                     const std::vector<bool>* keep = nullptr);

}  // namespace dgn::clone
