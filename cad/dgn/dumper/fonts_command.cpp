// fonts: the resource fonts a program gets from resource font libraries (the process's resource
// font map built from them, later libraries winning), or the font table of a design with the
// resource fonts beside it; with --svg or --png every glyph of each font drawn in a grid through
// the recorder and the render library.

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cadkit/font_services.h"
#include "cadkit/gi_recorder.h"
#include "cadkit/path_policy.h"
#include "cadkit/render.h"
#include "commands.h"
#include "dgn/dgn.h"
#include "text/font_map.h"
#include "text/glyph_sheet.h"

namespace dgn::inspect {
namespace {

struct Services : OdDgHostAppServices {};
OdStaticRxObject<Services> gServices;

const char* typeName(OdUInt32 type) {
    switch (type) {
        case kFontTypeShx: return "shape";
        case kFontTypeTrueType: return "truetype";
        case kFontTypeRsc: return "resource";
        default: return "unknown";
    }
}

std::string codeList(const OdArray<OdUInt32>& codes) {
    std::string out;
    for (OdUInt32 c : codes) out += (out.empty() ? "" : ",") + std::to_string(c);
    return out;
}

bool isCompoundFile(const std::string& path) {
    static const unsigned char kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::ifstream in(path, std::ios::binary);
    unsigned char head[8] = {};
    return in.read(reinterpret_cast<char*>(head), 8) && std::equal(head, head + 8, kSignature);
}

// Whether the file reads as a library (quietly: the map's reading warns).
bool isLibrary(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxRscLibraryBytes) return false;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()))) return false;
    std::vector<RscFontDescriptor> fonts;
    return parseRscFontLibrary(bytes.data(), bytes.size(), fonts);
}

// Every glyph of each resource font: a filled font twice, stroked and filled.
int draw(const std::string& out, cadkit::render::Format format) {
    GlyphSheet sheet;
    const OdDgRscFontMap* map = rscFontMap();
    for (OdUInt32 n = 0; map && n < OdDgRscFontMap::kSlots; ++n) {
        if (!map->descriptor(n)) continue;
        OdFont* font = cadkit::fontServices().findFont(map->getFontName(n));
        if (!font) continue;
        OdArray<OdUInt32> codes;
        font->listCharacterCodes(codes);
        const std::vector<OdUInt32> list(codes.begin(), codes.end());
        sheet.bands.push_back({OdFontPtr(font), list, false});
        if (map->descriptor(n)->isFilled()) sheet.bands.push_back({OdFontPtr(font), list, true});
    }
    cadkit::record::GiRecorder rec(nullptr);
    rec.draw(&sheet);
    std::string bytes;
    try {
        bytes = cadkit::render::renderRecords(rec.log().records(), format);
    } catch (const OdError& e) {
        std::fprintf(stderr, "dgn-inspect: the glyphs did not render: %s\n", e.description().toUtf8().c_str());
        return 3;
    }
    std::ofstream file(out, std::ios::binary | std::ios::trunc);
    if (!file.write(bytes.data(), std::streamsize(bytes.size())) || !file.flush()) {
        std::fprintf(stderr, "dgn-inspect: cannot write %s\n", out.c_str());
        return 2;
    }
    return 0;
}

void printResourceFonts() {
    const OdDgRscFontMap* map = rscFontMap();
    for (OdUInt32 n = 0; map && n < OdDgRscFontMap::kSlots; ++n) {
        const RscFontDescriptor* d = map->descriptor(n);
        if (!d) continue;
        OdFont* font = cadkit::fontServices().findFont(d->name);
        OdArray<OdUInt32> codes;
        if (font) font->listCharacterCodes(codes);
        std::printf("font number=%u name=\"%s\" kind=resource style=%s glyphs=%d codes=%s\n", n,
                    d->name.toUtf8().c_str(), d->isFilled() ? "filled" : "stroked", int(codes.size()),
                    codeList(codes).c_str());
    }
}

}  // namespace

int fonts(const Args& args) {
    std::vector<std::string> inputs;
    std::string out;
    cadkit::render::Format format = cadkit::render::Format::svg;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--svg" || args[i] == "--png") {
            if (i + 1 >= args.size() || !out.empty()) return 1;
            format = args[i] == "--svg" ? cadkit::render::Format::svg : cadkit::render::Format::png;
            out = args[++i];
        } else {
            inputs.push_back(args[i]);
        }
    }
    if (inputs.empty()) return 1;
    // A V7 design is converted like a V8 one: its font table, not a resource library.
    const bool design = inputs.size() == 1 && (isCompoundFile(inputs[0]) || isV7Design(inputs[0]));
    // The inputs' folders are the roots the file search may look in; libraries are named by their
    // base names, as a host's settings name them.
    std::vector<std::string> roots;
    std::vector<OdString> libraries;
    for (const std::string& input : inputs) {
        std::error_code ec;
        const std::filesystem::path path = std::filesystem::weakly_canonical(input, ec);
        if (ec || !std::filesystem::is_regular_file(path)) {
            std::fprintf(stderr, "dgn-inspect: %s: not a readable file\n", input.c_str());
            return 2;
        }
        roots.push_back(path.parent_path().string());
        libraries.push_back(OdString::fromUtf8(path.filename().string()));
    }
    cadkit::FileAccessScope scope(roots);
    int status = 0;
    if (design) {
        gServices.setResourceFiles({});
        OdDgDatabasePtr db;
        try {
            db = gServices.readFile(OdString::fromUtf8(std::filesystem::weakly_canonical(inputs[0]).string()));
        } catch (const OdError& e) {
            std::printf("error=%d\n", int(e.code()));
            return 3;
        }
        OdDgFontTablePtr table = db->getFontTable();
        for (OdDbStub* member : table->recordIds()) {
            OdDgFontTableRecordPtr r = OdDgFontTableRecord::queryPtr(OdDgElementId(member).openElement().get());
            if (!r) continue;
            std::printf("font number=%u name=\"%s\" kind=%s\n", r->getNumber(), r->getName().toUtf8().c_str(),
                        typeName(r->getType()));
        }
    } else {
        gServices.setResourceFileName(OdString());
        gServices.setResourceFiles(libraries);
        // The map names a refused library in a warning and lists the others all the same.
        for (const std::string& input : inputs)
            if (!isLibrary(input)) status = 2;
        gServices.createDatabase(0);
    }
    printResourceFonts();
    if (!out.empty()) {
        const int drawn = draw(out, format);
        if (drawn) return drawn;
    }
    return status;
}

}  // namespace dgn::inspect
