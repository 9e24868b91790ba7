// Title text layout.

#include "detailing/title_text_layout.h"

#include "detailing/symbol_components.h"

namespace dgn::detailing {
namespace {
void createMissing(OdDgDetailingSymbolImpl& symbol) { createRoleComponent(symbol, kTitleLine); }
}  // namespace

const SymbolKindHooks& titleTextHooks() {
    static const SymbolKindHooks hooks{&createMissing, nullptr};
    return hooks;
}
}  // namespace dgn::detailing
