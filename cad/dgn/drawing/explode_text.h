#pragma once
// The explode of texts through their glyphs, as the module installs it into the text area.

#include "text/text_explode_service.h"

namespace dgn::explode {

// The text area's explode service: a text drawn into OdGiDrawDgnTextForExplodeGeometry.
const TextExplodeService& textExplodeService();

}  // namespace dgn::explode
