#pragma once
// For the kit's own start-up and test hosts: dropping entries from the static module map.

#include <vector>

#include "cadkit/wide_string.h"

namespace cadkit::detail {

// Removes the names from the static module map (loaded modules stay loaded).
void forgetStaticModules(const std::vector<OdString>& names);

}  // namespace cadkit::detail
