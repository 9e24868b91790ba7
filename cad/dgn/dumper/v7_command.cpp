// dgn-inspect's V7 commands: "v7 records FILE" lists every record the V7 read loop builds, one line
// each (components indented under their complex element): type, level, header flags, range, the
// display header, key fields of the record and its linkages.

#include "commands.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "dgn/dgn.h"

namespace {

// Reads a V7 design into a record list and prints it, or just tells whether a file reads as V7.
// inspectV7 picks the command, opens the stream under a file scope, lets readDesign fill the list
// and starts printList at depth 0. printList and printRecord call each other to go down through
// components, and printRecord hands element ranges and linkages to the helpers. isV7Design runs
// the same read on a throwaway list with warnings switched off, and its answer is whether that
// read finished without a kit error.
void printRange(std::ostream& out, const OdGePoint3d& low, const OdGePoint3d& high) {
    // The casts cut the fraction towards zero, so 12.7 prints as 12, and keep large coordinates
    // out of exponent notation.
    out << " range=(" << std::int64_t(low.x) << ',' << std::int64_t(low.y) << ',' << std::int64_t(low.z) << ")-("
        << std::int64_t(high.x) << ',' << std::int64_t(high.y) << ',' << std::int64_t(high.z) << ')';
}

void printLinkages(std::ostream& out, const CAttribList& list) {
    if (list.empty()) return;
    out << " linkages=";
    const char* sep = "";
    for (const auto& link : list) {
        out << sep;
        sep = ",";
        if (auto* db = dynamic_cast<const CDMRSAttrib*>(link.get())) {
            // The link number joins two parts: the low word, and the low byte of the high part
            // shifted above it. keyLow 5 with keyHigh 2 gives 5 + 2 * 65536 = 131077. Higher bits
            // of keyHigh are masked off.
            out << "db(entity=" << db->userId << ",mslink=" << (db->keyLow | ((db->keyHigh & 0xFF) << 16)) << ')';
            // A database linkage is complete at this point; going on would print a user entry for
            // it as well.
            continue;
        }
        // The printed size is one above the stored count, so wordCount 7 shows words=8.
        out << "user(id=" << link->userId << ",words=" << (link->wordCount + 1);
        if (auto* fill = dynamic_cast<const CFillAttrib*>(link.get())) out << ",fill=" << int(fill->fillColor);
        if (auto* assoc = dynamic_cast<const CAssocAttrib*>(link.get())) out << ",assoc=" << assoc->associationId;
        if (auto* style = dynamic_cast<const CCustStyleAttrib*>(link.get())) out << ",style=" << style->styleNumber;
        if (auto* pattern = dynamic_cast<const CPatternAttrib*>(link.get()))
            out << ",pattern=" << pattern->patternFlags;
        if (auto* text = dynamic_cast<const CTextAttrib*>(link.get())) out << ",textflags=" << text->textFlags;
        if (auto* vertex = dynamic_cast<const CVertexAttrib*>(link.get())) out << ",vertices=" << vertex->vertexCount;
        out << ')';
    }
}

// Declared ahead because printRecord needs it for components and it needs printRecord in turn.
void printList(std::ostream& out, CIsffRecordsList& list, int depth);

void printRecord(std::ostream& out, CRecHeader& record, int depth) {
    out << std::string(std::size_t(depth) * 2, ' ') << "type=" << record.getType() << " level=" << record.getLevel();
    out << " flags=" << (record.isDeleted() ? "D" : "-") << (record.isComplexComponent() ? "C" : "-");
    if (!record.isKnown()) out << " unknown";
    // Range and display data appear when the record has an element header, and the display part
    // when that header has a display header as well.
    if (I_dgElemHeader* el = record.getElemHeader()) {
        OdGePoint3d low, high;
        el->getRange(low, high);
        printRange(out, low, high);
        if (I_dgDispElemHeader* disp = el->getDispElemHeader()) {
            // One word packs three values: colour in the high byte, weight in bits 3 to 7, style
            // in bits 0 to 2. 0x0329 gives colour 3, weight 5 and style 1. The 0x1F mask is needed
            // because the shift by 3 leaves the colour bits above the weight.
            OdUInt16 symbology = disp->getSymbology();
            out << " gg=" << disp->getGraphicGroup() << " props=" << disp->getProperties()
                << " colour=" << (symbology >> 8) << " weight=" << ((symbology >> 3) & 0x1F)
                << " style=" << (symbology & 7);
            int fill = disp->getFillColor();
            // A negative value means there is no fill to show, while colour 0 is a real one and is
            // printed.
            if (fill >= 0) out << " fill=" << fill;
            OdInt32 assoc = 0;
            if (disp->getAssociationId(assoc)) out << " assoc=" << assoc;
        }
    }
    // These casts are independent tests, so a record gets a token for each class it matches and
    // none when it matches none.
    if (auto* raw = dynamic_cast<CIsffRawElement*>(&record)) out << " body=" << raw->body.size();
    if (auto* map = dynamic_cast<CIsffColorMap*>(&record)) out << " screen=" << map->screenFlag;
    if (auto* unknown = dynamic_cast<CIsffUnknown*>(&record)) out << " bytes=" << unknown->rawData.size();
    if (auto* raw = dynamic_cast<CIsffRawRecord*>(&record)) out << " bytes=" << raw->rawData.size();
    if (auto* named = dynamic_cast<CIsffNamedLevel*>(&record)) out << " elements=" << named->chunks.size();
    if (auto* order = dynamic_cast<CIsffReferenceOrder*>(&record)) {
        out << " files=";
        for (int i = 0; i < order->fileNumberCount(); ++i) out << (i ? "," : "") << int(order->fileNumberAt(i));
    }
    if (auto* store = dynamic_cast<CIsffDgnStoreComponent*>(&record))
        out << " datasize=" << store->dataSize << " shortform=" << store->shortForm << " data=" << store->data.size()
            << " extra=" << store->extraData.size();
    if (auto* disp = dynamic_cast<CDispHeader*>(&record)) printLinkages(out, disp->attributes);
    // Null when the record has no component list, in which case neither the count nor the
    // recursion runs. An empty list still prints components=0.
    auto* components = dynamic_cast<CIsffRecordsList*>(record.getComponents());
    if (components) out << " components=" << components->count();
    out << '\n';
    if (components) printList(out, *components, depth + 1);
}

void printList(std::ostream& out, CIsffRecordsList& list, int depth) {
    for (auto& record : list.records) printRecord(out, *record, depth);
}

}  // namespace

// args: the words after "v7". Answers the process exit code; the read's repairs reach stderr
// through the kit's warning sink that main installs.
int inspectV7Rewrite(const std::string& input, const std::string& output, std::ostream& out, std::ostream& err);
// Exit codes for records: 1 for wrong usage, 2 when the file cannot be opened or read, 4 when the
// listing is complete but the read made repairs, 0 otherwise.
int inspectV7(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() == 3 && args[0] == "rewrite") return inspectV7Rewrite(args[1], args[2], out, err);
    if (args.size() != 2 || args[0] != "records") return 1;
    // The file is named on the command line, so its own folder is the one root the kit may read.
    std::filesystem::path path = std::filesystem::absolute(args[1]);
    cadkit::FileAccessScope scope({path.parent_path().string()});
    const OdString name = OdString::fromUtf8(path.string());
    // Held outside the try block because is3d and repairs are read from the stream after the
    // records are loaded.
    std::unique_ptr<CIsffInStream> stream;
    try {
        stream = std::make_unique<CIsffInStream>(name);
    } catch (const OdError& e) {
        err << "dgn-inspect: " << args[1] << ": " << e.description().toUtf8() << '\n';
        return 2;
    }
    CIsffRecordsList list;
    try {
        // Its failures name their reason and the file.
        readDesign(*stream, name, list);
    } catch (const OdError& e) {
        err << "dgn-inspect: " << e.description().toUtf8() << '\n';
        return 2;
    }
    out << "records=" << list.count() << " 3d=" << (stream->is3d ? 1 : 0) << '\n';
    printList(out, list, 0);
    return stream->repairs ? 4 : 0;
}

namespace dgn::inspect {

int v7(const Args& args) { return inspectV7(args, std::cout, std::cerr); }

bool isV7Design(const std::string& path) {
    const std::filesystem::path absolute = std::filesystem::absolute(path);
    cadkit::FileAccessScope scope({absolute.parent_path().string()});
    const OdString name = OdString::fromUtf8(absolute.string());
    // The trial read may well meet a file that is not V7, and its warnings would mix with the
    // caller's own message.
    cadkit::setWarningSink(nullptr);
    bool v7 = false;
    try {
        CIsffInStream stream(name);
        CIsffRecordsList list;
        readDesign(stream, name, list);
        // Reached after both the stream and the full record read succeed; a kit error from either
        // leaves the answer false.
        v7 = true;
    } catch (const OdError&) {
    }
    // Runs on both outcomes, since the kit error is swallowed above. It installs printKitWarning
    // rather than whatever sink was set before the call.
    cadkit::setWarningSink(printKitWarning);
    return v7;
}

}  // namespace dgn::inspect
