// dgn-inspect dimstyles: each dimension style of a design with its entry id, name, units,
// symbology, sizes and symbols. Reals are printed in their shortest exact form.

#include <charconv>
#include <cstdio>
#include <string>

#include "commands.h"
#include "dgn/dgn.h"
#include "dimensions/dim_style.h"

namespace dgn::inspect {
namespace {

// Loads a design, goes through the record ids of its dimension style table and prints a block of
// lines for each style. A record that opens as some other class gets a single line with its class
// name instead. The formatters turn reals, strings and unit definitions into text, and printStyle
// puts these together in a fixed order. The exit code comes from reading the design, not from what
// was listed. The services object is static, so it outlives the database that the command holds.
OdStaticRxObject<OdDgHostAppServices> gDimStyleServices;

// to_chars writes no ending zero, so the string is cut at the returned end. The shortest form that
// reads back exactly is at most 24 characters, well within the buffer: 0.1 prints as 0.1, not
// 0.10000000000000001.
std::string real(double v) {
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

// Quotes are added around the text, but quotes inside it are not escaped.
std::string text(const OdString& s) { return "\"" + std::string(s.toUtf8().c_str()) + "\""; }

// The ratio is shown as its two stored numbers and never divided, so 1000 and 1 give ratio=1000/1
// and a zero denominator does no harm.
std::string unit(const OdDgDimUnitDefinition& u) {
    return text(u.name) + " base=" + std::to_string(u.base) + " system=" + std::to_string(u.system) +
           " ratio=" + real(u.numerator) + "/" + real(u.denominator);
}

void printStyle(const OdDgDimStyleTableRecord& s) {
    std::printf("dimstyle entry=%u name=%s description=%s parent=%u text_style=%u level=%u text_modes=%u,%u\n",
                s.getEntryId(), text(s.getName()).c_str(), text(s.getDescription()).c_str(),
                s.getReferencedStyleEntryId(), s.getTextStyleEntryId(), s.getLevelEntryId(), s.getTextModeA(),
                s.getTextModeB());
    std::printf("  units primary_master=%s primary_sub=%s\n", unit(s.getPrimaryMasterUnit()).c_str(),
                unit(s.getPrimarySubUnit()).c_str());
    std::printf("  units secondary_master=%s secondary_sub=%s\n", unit(s.getSecondaryMasterUnit()).c_str(),
                unit(s.getSecondarySubUnit()).c_str());
    // Precisions are raw codes in hex, padded to two digits: 5 prints as 0x05.
    std::printf("  units precision=0x%02X,0x%02X angle_precision=0x%02X primary_scale=%s secondary_scale=%s\n",
                s.getPrimaryPrecision(), s.getSecondaryPrecision(), s.getAnglePrecision(),
                real(s.getPrimaryUnitScale()).c_str(), real(s.getSecondaryUnitScale()).c_str());
    // Three calls build the symbology line and only the last one ends it, so they must stay
    // together. Each in_force digit is one flag in argument order: 101 means the first and third
    // are set.
    std::printf("  symbology dim_line=color:%u,weight:%u,style:%u text=color:%u,weight:%u,font:%u in_force=%d%d%d",
                s.getDimLineColor(), s.getDimLineWeight(), s.getDimLineStyle(), s.getTextColor(), s.getTextWeight(),
                s.getTextFont(), s.getTextFlagC12() ? 1 : 0, s.getTextFlagC13() ? 1 : 0, s.getTextFlagC14() ? 1 : 0);
    // Here and for the terminator the flags are passed from the highest number down, so the first
    // digit is F3, then F2 and F1.
    std::printf(" ext=color:%u,weight:%u,style:%u in_force=%d%d%d", s.getExtLineColor(), s.getExtLineWeight(),
                s.getExtLineStyle(), s.getExtFlagF3() ? 1 : 0, s.getExtFlagF2() ? 1 : 0, s.getExtFlagF1() ? 1 : 0);
    std::printf(" terminator=color:%u,weight:%u,style:%u in_force=%d%d%d\n", s.getTerminatorColor(),
                s.getTerminatorWeight(), s.getTerminatorLineStyle(), s.getTerminatorFlagF7() ? 1 : 0,
                s.getTerminatorFlagF6() ? 1 : 0, s.getTerminatorFlagF5() ? 1 : 0);
    // The line stays open for the terminator sizes printed by the next call.
    std::printf("  sizes text_height=%s text_width=%s in_force=%d%d ext=%s,%s text_values=%s,%s",
                real(s.getTextLength1()).c_str(), real(s.getTextLength2()).c_str(), s.getTextFlagC16() ? 1 : 0,
                s.getTextFlagF0() ? 1 : 0, real(s.getExtValue1()).c_str(), real(s.getExtValue2()).c_str(),
                real(s.getTextValue1()).c_str(), real(s.getTextValue2()).c_str());
    std::printf(" terminators=%s,%s,%s dim_line=%s placement=%s tolerance=%s,%s\n",
                real(s.getTerminatorValue1()).c_str(), real(s.getTerminatorValue2()).c_str(),
                real(s.getTerminatorValue3()).c_str(), real(s.getDimLineLength()).c_str(),
                real(s.getPlacementLength()).c_str(), real(s.getToleranceLength1()).c_str(),
                real(s.getToleranceLength2()).c_str());
    // Each symbol has its own getter; the arrays let the loop reach them by index.
    const OdUInt32 fonts[7] = {s.getSymbolFont0(), s.getSymbolFont1(), s.getSymbolFont2(), s.getSymbolFont3(),
                               s.getSymbolFont4(), s.getSymbolFont5(), s.getSymbolFont6()};
    const OdUInt16 chars[8] = {s.getSymbolChar0(), s.getSymbolChar1(), s.getSymbolChar2(), s.getSymbolChar3(),
                               s.getSymbolChar4(), s.getSymbolChar5(), s.getSymbolChar6(), s.getSymbolChar7()};
    // All eight symbols have a kind and a character, but only 0 to 6 have a font and 0 to 5 a cell
    // name. Symbol 6 thus prints no cell, and symbol 7 neither font nor cell.
    for (OdUInt32 i = 0; i < 8; ++i) {
        std::printf("  symbol %u kind=%u", i, s.getSymbolKind(i));
        // Without this test, symbol 7 would read past the end of the seven fonts.
        if (i < 7) std::printf(" font=%u", fonts[i]);
        std::printf(" char=%u", chars[i]);
        if (i < 6) std::printf(" cell=%s", text(s.getSymbolText(i)).c_str());
        std::printf("\n");
    }
}

}  // namespace

int dimstyles(const Args& args) {
    if (args.size() != 1) return 1;
    OdDgDatabasePtr db;
    // A nonzero code ends the command before the database is used.
    if (const int code = readDesign(args[0], gDimStyleServices, db)) return code;
    OdDgDimStyleTablePtr table = db->getDimStyleTable();
    // No style table is not an error in itself: nothing is listed and the read status is returned.
    if (!table) return readStatus(db.get());
    for (OdDbStub* member : table->recordIds()) {
        const OdDgElementId id(member);
        const OdDgElementPtr element = id.openElement(OdDg::kForRead);
        // The cast tells styles from other records; a member that yields neither a style nor an
        // element prints nothing.
        const OdDgDimStyleTableRecordPtr style = OdDgDimStyleTableRecord::queryPtr(element.get());
        if (style)
            forElement(id, "listing", [&] { printStyle(*style); });
        else if (element)
            std::printf("record %s kept as read\n", element->isA()->name().toUtf8().c_str());
    }
    return readStatus(db.get());
}

}  // namespace dgn::inspect
