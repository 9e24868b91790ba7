/*
 * Expands one cell item by recursive descent, with each cell gathering its components' items in a
 * list of its own. That list is judged once the walk is over: an empty or uniform one gives way to
 * the cell's own item, a mixed one is appended in walk order. Nested cells are therefore already
 * reduced when their parent compares priorities. The recursion shares one path of enclosing cells,
 * which bounds the depth and stops cycles. The caller's vector is written only as the outermost
 * cell finishes, so an OdError from a nested cell leaves it as it was.
 */
#include "cells/display_list.h"

#include <algorithm>
#include <cstring>

#include "cadkit/path_policy.h"
#include "cells/cell_classes.h"
#include "cells/tags.h"
#include "elements/proxy.h"
#include "text/text_element.h"
#include "text/text_nodes.h"

namespace dgn {
namespace {

// The sum must arrive in 64 bits, since narrowing first would wrap: 10000000 + 100 * 2147483647 =
// 214758364700 comes out as 2147483647.
OdInt32 clampToInt32(OdInt64 v) { return static_cast<OdInt32>(std::clamp<OdInt64>(v, INT32_MIN, INT32_MAX)); }

// The font number of a text, text node or tag; 0 for other classes of these types.
OdUInt32 fontOf(const OdDgElement* e) {
    if (const auto* t = dynamic_cast<const OdDgText2d*>(e)) return t->getFontEntryId();
    if (const auto* t = dynamic_cast<const OdDgText3d*>(e)) return t->getFontEntryId();
    if (const auto* n = dynamic_cast<const OdDgTextNode2d*>(e)) return n->getFontEntryId();
    if (const auto* n = dynamic_cast<const OdDgTextNode3d*>(e)) return n->getFontEntryId();
    // Tags are recognised by their implementation object, not by the element class as above. One
    // with rawKept set yields 0, whatever its fontId holds.
    if (const auto* tag = dynamic_cast<const EAttribute*>(e->impl()))
        return tag->rawKept ? 0 : static_cast<OdUInt32>(tag->fontId);
    return 0;
}

bool wholeCell(const OdDgElement* element, const ECell& cell) {
    if (isKindOfNamed(element, u"OdDgDetailingSymbolCellHeader2d") ||
        isKindOfNamed(element, u"OdDgDetailingSymbolCellHeader3d"))
        return true;
    if (cell.closedRegion(element, true) || cell.isAssociativeRegion()) return true;
    return cell.threeD() && getBRepKind(cell) != 0;
}

class Expansion {
public:
    Expansion(const LevelPriorityMap& levels, const FontFlagMap& fonts) : levels_(levels), fonts_(fonts) {}

    void expand(const OdDgDisplayArrayItem& cellItem, std::vector<OdDgDisplayArrayItem>& out) {
        if (cellItem.elementId.isNull()) {
            out.push_back(cellItem);
            return;
        }
        const OdDgElementPtr element = cellItem.elementId.openElement(OdDg::kForRead);
        if (!element) {
            // An element that does not open is drawn (and reported) where the list puts it.
            out.push_back(cellItem);
            return;
        }
        // This check must precede the static_cast below, which verifies nothing itself.
        if (!element->isKindOf(OdDgGraphicsElement::desc())) throw OdError(eNotThatKindOfClass);
        const auto& general = *static_cast<const CDGElementGeneral*>(element->impl());
        // An element without display data counts as 3D, so it has to be a 3D cell header to pass
        // the next test.
        const bool threeD = !general.header().hasDisplayData() || general.is3d();
        const OdRxClass* wanted = threeD ? OdDgCellHeader3d::desc() : OdDgCellHeader2d::desc();
        const auto* cell = dynamic_cast<const ECell*>(element->impl());
        if (!element->isKindOf(wanted) || !cell || cell->threeD() != threeD)
            throw OdError(eNotThatKindOfClass, OdString(u"no cell header of its dimension"));

        // Has to stay a named local: path_ must still list this cell while the nested expand calls
        // below run.
        const CellPathStep step(path_, cell);
        if (step.entry() == CellPathStep::kTooDeep) {
            cadkit::warning(OdString(u"cells nested deeper than 64: the display list leaves the deeper ones out"));
            return;
        }
        if (step.entry() == CellPathStep::kRepeated) {
            cadkit::warning(OdString(u"a cell holds itself: the display list leaves the repeat out"));
            return;
        }

        const bool whole = wholeCell(element.get(), *cell);
        // Keeps the incoming priority and font flag; the priority survives only if no component
        // supplies one, as in an empty cell.
        OdDgDisplayArrayItem own = cellItem;
        std::vector<OdDgDisplayArrayItem> list;
        for (OdDgElementIteratorPtr it = cell->newComponentIterator(true, true); !it->isDone();
             it->advance(true, true)) {
            const OdDgElementPtr c = it->currentId().openElement(OdDg::kForRead);
            // Null as well for a component that did not open, which is then skipped.
            const auto* component = dynamic_cast<const OdDgGraphicsElement*>(c.get());
            if (!component) continue;
            if (whole) {
                // Leaving the loop here keeps `list` empty, so the empty-list branch below emits
                // `own` with this priority.
                own.priority = component->getPriority();
                break;
            }
            OdDgDisplayArrayItem item = cellItem;
            item.elementId = it->currentId();
            const auto level = levels_.find(component->getLevelEntryId());
            // Held in 64 bits so that the multiplication by 100 cannot overflow.
            const OdInt64 levelPriority = level == levels_.end() ? 0 : level->second;
            item.priority = clampToInt32(OdInt64(component->getPriority()) + 100 * levelPriority);
            const OdUInt32 type = component->getElementType();
            if (type == 2) {
                // The priority computed for a nested cell is a fallback: its own components'
                // priorities replace it when there are any.
                expand(item, list);
                continue;
            }
            if (type == 17 || type == 7 || type == 37) {
                const auto font = fonts_.find(fontOf(component));
                if (font != fonts_.end() && font->second == 1) item.fontFlag = 1;
            }
            list.push_back(item);
        }
        // Also reached when the only components were nested cells refused for depth or repetition;
        // the cell then stands for itself.
        if (list.empty()) {
            out.push_back(own);
            return;
        }
        const OdInt32 first = list.front().priority;
        // A single item is trivially uniform, so a chain of cells holding one item each folds up
        // into the outermost cell.
        if (std::all_of(list.begin(), list.end(), [&](const OdDgDisplayArrayItem& i) { return i.priority == first; })) {
            own.priority = first;
            out.push_back(own);
            return;
        }
        out.insert(out.end(), list.begin(), list.end());
    }

private:
    // References, not copies: both maps must outlive the Expansion.
    const LevelPriorityMap& levels_;
    const FontFlagMap& fonts_;
    // The cells being expanded, outermost first.
    std::vector<const void*> path_;
};

}  // namespace

void expandCellDisplayItem(const OdDgDisplayArrayItem& cellItem, std::vector<OdDgDisplayArrayItem>& out,
                           const LevelPriorityMap& levelPriorities, const FontFlagMap& fonts) {
    // A fresh Expansion for each call starts with an empty path.
    Expansion(levelPriorities, fonts).expand(cellItem, out);
}

}  // namespace dgn
