#pragma once
// Link nodes as text for listings: one line a node, a folder's children indented under it.

#include <string>
#include <vector>

#include "cells/link_nodes.h"

namespace dgn::links {

// "kind=3 ModelLink name="Plans" file="a.dgn" path="C:\\x\\a.dgn" model="Main" type=1 text="Design" valid":
// the kind number with its handler name, the name, then the kind's own fields; texts in UTF-8 with
// quotes and control characters escaped.
std::string describeLinkNode(const OdDgLinkNode& node);

// A text in double quotes as the lines show it: UTF-8, quotes and backslashes escaped with a
// backslash, control characters as \xNN.
std::string quotedLinkText(const OdString& text);

// One line per node of the links, each indented by 2 * (indent + its depth) spaces and ending in
// a line feed. A folder met again inside itself is listed with "(again)" and not entered; folders
// deeper than dgn::kMaxLinkDepth are listed without their children.
std::string linkTreeLines(const std::vector<OdDgLinkNodePtr>& links, int indent = 0);

}  // namespace dgn::links
