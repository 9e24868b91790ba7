// The design-link tree an element carries, as `linkages` lists it below the element's
// X-attributes and as other listings show it for their elements.

#include <cstdio>
#include <string>

#include "commands.h"
#include "detailing/link_node.h"
#include "detailing/link_tree.h"

namespace dgn::inspect {

void printElementLinks(const OdDgElement* element, int indent) {
    const dgn::links::ElementLinks links = dgn::links::readElementLinks(element);
    if (!links.found) return;
    const std::string pad(2 * static_cast<size_t>(indent < 0 ? 0 : indent), ' ');
    std::printf("%slinks root=%s top=%u\n", pad.c_str(), dgn::links::quotedLinkText(links.rootName).c_str(),
                static_cast<unsigned>(links.links.size()));
    std::fputs(dgn::links::linkTreeLines(links.links, indent + 1).c_str(), stdout);
}

}  // namespace dgn::inspect
