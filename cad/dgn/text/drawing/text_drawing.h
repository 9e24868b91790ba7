#pragma once
// Drawing texts: the text style a text is drawn with (its style record, else the design's active
// settings), the font (by number, else the host's default font name), the justification point,
// the decorations (field highlight or background box, underline, overline, fraction stroke,
// enter-data dashes) and the one text call; text styles' kit style and attribute step; applying a
// style to a text. The module installs these as the text area's drawing service.
//
// The trait cache and the measuring context of a draw are locals, and the font answers kept
// between calls are the font table's own, under its lock, or a layout's of its thread's own
// (TextRunMemoHold): texts of different databases draw from any thread.

#include <string>
#include <utility>
#include <vector>

#include "database/database.h"
#include "text/font_table.h"
#include "text/text_element.h"
#include "text/text_style.h"

namespace dgn::text {

// The drawing service the module installs.
const TextDrawService& drawingService();

// The justification code's point of a text (2D: z 0), and the origin that puts it on `point`
// (write check first, 62 unless open for write).
OdGePoint3d getJustificationPoint(const OdDgElement* text);
void setJustificationPoint(const OdDgElement* text, const OdGePoint3d& point);

// The descender ratio a TrueType face gives justifications 16, 20 and 24: the depth below the
// baseline over the height above it (0.3 for other fonts or without metrics).
double descenderRatio(const OdGiTextStyle& style);

// The style's properties into the text, its lengths converted to the text's model: the style's
// entry id, then each copied property's override flag cleared. The style is resolved and scaled
// on a copy, so its record never changes. False for a null id, or when the text has no model.
bool applyTextStyle(OdDgElement* text, const OdDgElementId& styleId);
// The same for a text node: the style's entry id when the design knows it, then (with a model, the
// node's or the active one) font, justification, size, spacing, slant, offsets, big font,
// background, line groups, colour, the character flags and the line spacing, each copied
// property's override flag cleared. False for a null id or without a model.
bool applyTextStyleToNode(OdDgElement* node, const OdDgElementId& styleId);

// The record a text is drawn with: its style by entry id (`fromTable` true), else a new record
// of the design's active settings; null without a database.
OdDgTextStyleTableRecordPtr textStyleOf(const OdDgElement* text, bool& fromTable);

// The size of one text as a node's layout takes it: the extent of its box and the pen's advance
// after it (storage units), its height and its line height (the height grown by the font's depth
// below the baseline). Outside a database: the stored length (else characters × width), the
// characters × width and the height twice.
struct TextRunSize {
    double width = 0.0, advance = 0.0, height = 0.0, lineHeight = 0.0;
};
TextRunSize measureTextRun(const OdDgElement* text);

// What the texts of layouts share, resolved at the first text that needs it: the kit style of the
// design's active settings and the font records by number. Valid for one database while no
// setting, table record or style changes (the settings generation), under the same kit font
// configuration, file roots, host services, default font name and font map: a text in another
// state starts it again. A local of the layout, or the calling thread's own (TextRunMemoHold), so
// no other thread sees it.
struct TextRunMemo {
    // What the answers hold for.
    struct State {
        OdDgDatabase* db = nullptr;
        OdUInt64 serial = 0;  // the database's, against a later one at the same address
        OdUInt64 settings = 0, config = 0;
        const void* services = nullptr;
        const void* fontMap = nullptr;
        std::vector<std::string> roots;
        OdString fallback;  // the host's default font name
        bool operator==(const State&) const = default;
    };
    State state;
    bool activeKnown = false, activeFilled = false;
    OdGiTextStyle active;
    // The records by number, with what completing a style asks of them.
    struct Font {
        OdUInt32 number = 0;
        bool found = false;
        OdString name;
        OdUInt32 type = 0;
    };
    std::vector<Font> fonts;
    // The font objects of the last face loaded (kept ones only), by what names them.
    bool faceKnown = false;
    OdString typeface, fileName, bigFontFileName;
    bool bold = false, italic = false;
    OdFont* font = nullptr;
    OdFont* bigFont = nullptr;
};
// The calling thread's memo for one layout, kept for the next one while it holds; a fresh local
// one while another layout of the thread has it.
class TextRunMemoHold {
public:
    TextRunMemoHold();
    ~TextRunMemoHold();
    TextRunMemoHold(const TextRunMemoHold&) = delete;
    TextRunMemoHold& operator=(const TextRunMemoHold&) = delete;
    TextRunMemo& memo() { return *memo_; }

private:
    TextRunMemo* memo_ = nullptr;
    TextRunMemo local_;
    bool owner_ = false;
};
// The same size, with what the memo already holds taken from it.
TextRunSize measureTextRun(const OdDgElement* text, TextRunMemo& memo);

// Loads the kit style's fonts as its loadStyleRec does, from the calling thread's answers kept
// while the kit's font settings, the file roots and the database's host services stay the same
// (a look-up by name goes through the file system, and through fontconfig for a face the roots
// do not hold). Whether the answer is one kept there.
bool loadKeptFonts(OdGiTextStyle& style, OdDgDatabase* db);

}  // namespace dgn::text
