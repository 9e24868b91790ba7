// Complex chains (12) and complex shapes (14): the header element only; the dispatcher converts
// the components (read by the read loop, bounded by the component count) into the new element.

#include "geometry/chains.h"
#include "v7/convert/graphics.h"

namespace dgn7 {

OdDgElementPtr convertChain(Dgn7Converter&, OdDgDatabase*, I_dgRecHeader& record, OdDgElement*, bool&) {
    switch (record.getType()) {
        case 12: return OdDgComplexString::createObject();
        case 14: return OdDgComplexShape::createObject();
        default: return OdDgElementPtr();
    }
}

}  // namespace dgn7
