// dgn-inspect symbols: every detailing symbol of a design with its class, symbol type and
// properties, the texts of its text nodes in role order and its design links as a tree (names
// and what they point at, never opened).

#include <cstdio>
#include <set>
#include <string>

#include "commands.h"
#include "detailing/detailing_symbol.h"
#include "dgn/dgn.h"
#include "element_text.h"
#include "text/text_element.h"

namespace dgn::inspect {
namespace {

// Static storage keeps the services alive longer than the database opened in symbols().
OdStaticRxObject<OdDgHostAppServices> gSymbolServices;

// Opens the components of one text node in their stored order and joins the 2d or 3d texts with a
// bar, so a node of two lines "A" and "1" gives A|1. An id that does not open, or an element that
// is not a complex one, gives an empty string.
std::string nodeTexts(const OdDgElementId& nodeId) {
    std::string out;
    OdDgElementPtr node = nodeId.openElement(OdDg::kForRead);
    const auto* complex = node ? dynamic_cast<const CDGComplexGeneral*>(node->impl()) : nullptr;
    if (!complex) return out;
    for (OdDgElementIteratorPtr it = complex->newComponentIterator(); !it->isDone(); it->advance()) {
        OdDgElementPtr t = it->currentId().openElement(OdDg::kForRead);
        if (!out.empty()) out += "|";
        if (auto t2 = OdDgText2d::queryPtr(t.get()))
            out += text(t2->getText());
        else if (auto t3 = OdDgText3d::queryPtr(t.get()))
            out += text(t3->getText());
    }
    return out;
}

// Prints one link and, for a folder, its children by recursion. The set holds the folders on the
// path from the root to this link, not every folder seen. Each level indents by two more spaces:
// depth 0 starts at column 4, depth 3 at column 10.
void printLink(const OdDgLinkNodePtr& link, int depth, std::set<const OdDgLinkNode*>& inside) {
    if (!link) return;
    const std::string indent(2 * depth + 4, ' ');
    std::printf("%slink kind=%u name=\"%s\"", indent.c_str(), link->getType(), text(link->getName()).c_str());
    // The fields are shown as stored, and an empty one is left out rather than printed as an empty
    // value.
    if (const auto* leaf = dynamic_cast<const OdDgLeafLinkNode*>(link.get())) {
        const OdDgLinkNodeFields& f = leaf->fields();
        if (!f.fileName.isEmpty()) std::printf(" file=\"%s\"", text(f.fileName).c_str());
        if (!f.modelName.isEmpty()) std::printf(" model=\"%s\"", text(f.modelName).c_str());
        if (!f.url.isEmpty()) std::printf(" url=\"%s\"", text(f.url).c_str());
    }
    std::printf("\n");
    const auto* folder = dynamic_cast<const OdDgFolderLinkNode*>(link.get());
    // A folder inside itself is listed once; the tree stops at 64 levels.
    if (!folder || depth >= 64 || !inside.insert(folder).second) return;
    for (OdUInt32 i = 0; i < folder->getChildCount(); ++i) printLink(folder->getChild(i), depth + 1, inside);
    // Taking the folder off the path again lets the same folder be listed in full under a sibling;
    // only nesting inside itself is cut off.
    inside.erase(folder);
}

// Descends through complex elements until it meets a symbol, so symbols nested in other complex
// elements are found too. The depth limit of 64 bounds the recursion when components nest deeply.
void walk(const OdDgElementId& id, int depth) {
    OdDgElementPtr element = id.openElement(OdDg::kForRead);
    if (!element) return;
    if (OdDgDetailingSymbolImpl* s = dgn::detailing::symbolOf(element.get())) {
        std::printf(
            "symbol h=%s class=%s type=%u symbol-scale=%.12g use-symbol-scale=%d size-factor=%.12g "
            "detail-radius=%.12g flip=%d\n",
            hex(handleOf(*element)).c_str(), text(element->isA()->name()).c_str(), s->getSymbolType(),
            s->getSymbolScale(), s->getUseSymbolScale() ? 1 : 0, s->getSizeFactor(), s->getDetailRadius(),
            s->getFlip() ? 1 : 0);
        // Roles are numbered from 1 to 4, and the number is printed, so a symbol with nodes for
        // roles 1 and 3 shows text 1 and text 3 and the gap stays visible.
        for (int n = 1; n <= 4; ++n) {
            s->findComponents(false, false);
            const OdDgElementId node = s->textNodeId(n);
            if (node.isNull()) continue;
            std::printf("    text %d \"%s\"\n", n, nodeTexts(node).c_str());
        }
        // One set serves all links of the symbol; printLink removes what it adds, so it is empty
        // again before each top-level link.
        std::set<const OdDgLinkNode*> inside;
        for (OdUInt32 i = 0; i < s->getLinkCount(); ++i) printLink(s->getLink(i), 0, inside);
        // A symbol's own components are not walked, so a symbol inside another symbol gets no line
        // of its own.
        return;
    }
    auto* complex = dynamic_cast<CDGComplexGeneral*>(element->impl());
    if (!complex || depth >= 64) return;
    for (OdDgElementIteratorPtr it = complex->newComponentIterator(); !it->isDone(); it->advance())
        walk(it->currentId(), depth + 1);
}

}  // namespace

int symbols(const Args& args) {
    if (args.size() != 1) return 1;
    OdDgDatabasePtr db;
    if (const int code = readDesign(args[0], gSymbolServices, db)) return code;
    OdDgModelTablePtr table = db->getModelTable();
    for (OdDgElementIteratorPtr it = table->createIterator(); !it->isDone(); it->advance()) {
        OdDgModelPtr model = OdDgModel::cast(it->currentId().openElement(OdDg::kForRead).get());
        std::printf("model number=%u name=\"%s\"\n", model->getModelNumber(), model->getName().toUtf8().c_str());
        // Graphic elements come before control elements, each list in its stored order, and both
        // start at depth 0.
        for (const auto* list : {&model->modelImpl()->graphicIds, &model->modelImpl()->controlIds})
            for (OdDbStub* stub : *list) walk(OdDgElementId(stub), 0);
    }
    // The section clips of all models follow as one block after the last model, which is why each
    // of their lines carries its model number. The count returned is not needed here.
    printSectionClips(db.get());
    return readStatus(db.get());
}

}  // namespace dgn::inspect
