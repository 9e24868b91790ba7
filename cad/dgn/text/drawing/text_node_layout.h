#pragma once
// Measuring and laying out text nodes: the node's texts broken into lines by the white space
// codes of their 22227 linkages (kind 6: tab, line break, paragraph break) and their end-of-line
// bytes, tabs on the stops and indents of the 22544 linkage (else every four character
// heights), line widths and heights added up, and for a justification code each text's origin
// placed in the block. Texts are measured with the kit's text extents in their style and font.

#include <vector>

#include "text/text_nodes.h"

namespace dgn::text {

// The next tab position after x: the first stop above x, else the next multiple of the interval.
// An interval of 1e-10 or less leaves x where it is; a negative x goes to the multiple above it
// (no wrap-around).
double nextTabStop(double x, double interval, const std::vector<double>& stops);

struct TextNodeParagraphSettings {
    double tabInterval = 0.0;
    double firstLineIndent = 0.0;
    double paragraphIndent = 0.0;
    std::vector<double> tabStops;  // ascending
    bool hasParagraphBreak = false;
};
// From the node (or its first component that has one) the indentation linkage, its values (kept
// as the file stores them) converted to the working units of the node's model, in which a read
// design holds its elements (1 for a node in no model); the paragraph flag from the white space
// linkages of the node and its texts.
TextNodeParagraphSettings getTextNodeParagraphSettings(const OdDgElement* node);

// The indentation linkage (22544) read from its stored bytes: false when they are too short for
// the fixed part. Tab stops beyond the bytes are not read.
struct TextIndentation {
    double firstIndent = 0.0, secondIndent = 0.0;
    std::vector<double> tabStops;
};
bool readTextIndentation(const OdUInt8* bytes, OdUInt32 length, TextIndentation& out);

struct TextNodeSize {
    double width = 0.0, height = 0.0, largestTextHeight = 0.0;
};
// The block's width and height and the largest text height (0 for a node without texts).
TextNodeSize measureTextNode(const OdDgElement* node);
// Sets each text's origin (and the node's rotation) for the justification code; answers the
// block's width and the largest text height. With notify, each changed text says so.
TextNodeSize layoutTextNode(OdDgElement* node, int justification, bool notify = false);

// The node's texts as the layout breaks them into lines (for listings).
std::vector<std::vector<OdString>> textNodeLines(const OdDgElement* node);

}  // namespace dgn::text
