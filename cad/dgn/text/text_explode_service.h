#pragma once
// What the text classes hand to the explode area: the explode of a 2D or 3D text into the simple
// elements its glyphs draw as. The explode area sits above the text area (it creates shapes and
// cells), so the module installs it here; without it a text does not explode (153).

#include "cadkit/errors.h"
#include "cadkit/db_overrules.h"

class OdDgElement;

namespace dgn {

class TextExplodeService {
public:
    virtual ~TextExplodeService() = default;
    // The text's filled glyphs as shapes with a fill colour (a glyph of several loops a cell of
    // them), its stroked glyphs and decorations as lines and line strings, appended to `out`: 0,
    // or 153 when nothing came of it (`out` then unchanged).
    virtual OdResult explodeText(const OdDgElement* text, OdRxObjectPtrArray& out) const = 0;
};

// Null removes it.
void setTextExplodeService(const TextExplodeService* service);
const TextExplodeService* textExplodeService();

}  // namespace dgn
