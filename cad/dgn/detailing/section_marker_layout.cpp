// Section marker layout.

#include "detailing/section_marker_layout.h"

#include "detailing/symbol_components.h"

namespace dgn::detailing {
namespace {
void createMissing(OdDgDetailingSymbolImpl& symbol) {
    createRoleComponent(symbol, kSectionLine);
    createRoleComponent(symbol, kSectionCircle);
}
}  // namespace

const SymbolKindHooks& sectionMarkerHooks() {
    static const SymbolKindHooks hooks{&createMissing, nullptr};
    return hooks;
}
}  // namespace dgn::detailing
