// texts: the text elements of a V8 design read into a database: each with its class, handle,
// font, the form its bytes were stored in, the string as UTF-8, sizes, rotation, the set text
// properties and override flags, its enter data fields, and what drawing resolves: its text style
// (by name, or the design's active settings), its justification point and its extents. A big font's code page comes
// from the command line (--big-font FILE=CODEPAGE), as a host's settings give it.

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cadkit/config.h"
#include "cadkit/path_policy.h"
#include "commands.h"
#include "dgn/dgn.h"
#include "element_text.h"
#include "text/drawing/text_drawing.h"
#include "text/text_element.h"
#include "text/drawing/text_node_layout.h"
#include "text/text_nodes.h"

namespace dgn::inspect {
namespace {

// Prints one block of rows per text element or text node. The command line is gathered into a
// copied configuration, which is applied before the design is read under a file scope. The graphic
// and control elements of the models then go to walk, which descends into complex elements and
// calls print. Nodes branch off to printNode, while plain texts show their stored fields and then
// what printResolved works out. Kit errors raised while resolving a style, a point or node lines
// become error=N within the output, so the listing goes on.
struct Services : OdDgHostAppServices {};
OdStaticRxObject<Services> gServices;

// The property flags that are set, by name.
std::string setFlags(const TextPropertyBlock& p) {
    std::string out;
// The macro writes one test per entry of the property list, and #N turns the member name into the
// printed name, so a property added to that list appears here without further edits. The comma
// goes in when out already holds a name.
#define DGN_INSPECT_FLAG(N, W, B) \
    if (p.N) out += (out.empty() ? "" : ",") + std::string(#N);
    DGN_TEXT_BOOL_PROPERTIES(DGN_INSPECT_FLAG)
#undef DGN_INSPECT_FLAG
    return out.empty() ? "none" : out;
}

std::string setOverrides(const TextPropertyBlock& p) {
    std::string out;
// Same scheme as setFlags, but the test asks getOverride for the key K while the output shows the
// name N.
#define DGN_INSPECT_OVERRIDE(N, K) \
    if (p.getOverride(K)) out += (out.empty() ? "" : ",") + std::string(#N);
    DGN_TEXT_OVERRIDE_FLAGS(DGN_INSPECT_OVERRIDE)
#undef DGN_INSPECT_OVERRIDE
    return out.empty() ? "none" : out;
}

// An error of the kit as the listing shows it.
std::string failed(const OdError& e) { return "error=" + std::to_string(static_cast<int>(e.code())); }

// Style and justification point are caught separately, so a failure in one still leaves the other
// on the row. Extents report failure through a result code instead of the catch blocks here.
void printResolved(const OdDgElement* element) {
    std::string style = "none";
    try {
        bool fromTable = false;
        // A null style is not an error and leaves the word none in place.
        if (OdDgTextStyleTableRecordPtr s = dgn::text::textStyleOf(element, fromTable)) {
            char values[160];
            std::snprintf(values, sizeof values, " entry=%u font=%u height=%.17g width=%.17g", s->getEntryId(),
                          s->getFontNumber(), s->getHeight(), s->getWidth());
            // A style found in the table shows its quoted name, the active settings show the bare
            // word active, and the same values follow in both cases.
            style = (fromTable ? "\"" + text(s->getName()) + "\"" : std::string("active")) + values;
        }
    } catch (const OdError& e) {
        style = failed(e);
    }
    std::string point;
    try {
        const OdGePoint3d p = dgn::text::getJustificationPoint(element);
        char at[96];
        std::snprintf(at, sizeof at, "%.17g,%.17g,%.17g", p.x, p.y, p.z);
        point = at;
    } catch (const OdError& e) {
        point = failed(e);
    }
    OdGeExtents3d box;
    // Starts as a failure so that an element which is neither a 2D nor a 3D text prints
    // extents=none.
    OdResult extents = eInvalidExtents;
    if (const OdDgText2dPtr t2 = OdDgText2d::queryPtr(element)) extents = t2->computeExtents(box);
    if (const OdDgText3dPtr t3 = OdDgText3d::queryPtr(element)) extents = t3->computeExtents(box);
    char range[200] = "none";
    if (extents == eOk)
        std::snprintf(range, sizeof range, "%.17g,%.17g,%.17g..%.17g,%.17g,%.17g", box.minPoint().x, box.minPoint().y,
                      box.minPoint().z, box.maxPoint().x, box.maxPoint().y, box.maxPoint().z);
    std::printf("  style=%s justification-point=%s extents=%s\n", style.c_str(), point.c_str(), range);
}

// A text node: its fields, then its lines as the layout breaks them (the components follow).
void printNode(const OdDgElement* element, const ETextNodeBase* n) {
    std::printf("node handle=0x%llx class=%s number=%d font=%u justification=%u line-spacing=%.17g line-length=%u",
                static_cast<unsigned long long>(element->elementId().getHandle()), text(element->isA()->name()).c_str(),
                static_cast<int>(n->textNodeNumber), n->fontNumber, n->justification, n->lineSpacing, n->lineLength);
    std::printf(" width=%.17g height=%.17g aux-length=%.17g components=%u\n", n->getLengthMultiplier(),
                n->getHeightMultiplier(), n->properties.AuxLength, n->getComponentCount());
    try {
        int k = 0;
        // The layout call runs once, ahead of the first iteration, so when it throws, an error row
        // stands in place of the numbered lines.
        for (const std::vector<OdString>& line : dgn::text::textNodeLines(element)) {
            std::string texts;
            for (const OdString& s : line) texts += (texts.empty() ? "\"" : " \"") + text(s) + "\"";
            std::printf("  line %d: %s\n", ++k, texts.c_str());
        }
    } catch (const OdError& e) {
        std::printf("  lines %s\n", failed(e).c_str());
    }
}

void print(const OdDgElement* element) {
    // Nodes are tested first and leave here. An element that is neither node nor text fails the
    // next cast and prints nothing.
    if (const auto* n = dynamic_cast<const ETextNodeBase*>(element->impl())) return printNode(element, n);
    const ETextBase* t = dynamic_cast<const ETextBase*>(element->impl());
    if (!t) return;
    std::string fields;
    // A field is shown as start:length:extra, so start 4, length 3 and extra byte 0 give 4:3:0,
    // with commas between fields.
    for (const EnterDataField& f : t->enterDataFields)
        fields += (fields.empty() ? "" : ",") + std::to_string(f.startPosition) + ":" + std::to_string(f.length) + ":" +
                  std::to_string(f.extraByte);
    std::printf("text handle=0x%llx class=%s font=%u encoding=%s bytes=%u string=\"%s\"\n",
                static_cast<unsigned long long>(element->elementId().getHandle()), text(element->isA()->name()).c_str(),
                t->fontNumber, dgn::textEncodingName(t->encodingRead()), t->rawTextByteCount(),
                text(t->text()).c_str());
    std::printf("  width=%.17g height=%.17g length=%.17g justification=%u", t->charWidth(), t->charHeight(),
                t->textLength, t->justification);
    // A 3D text prints a quaternion, w first, and three origin coordinates; otherwise there is a
    // single angle and two coordinates.
    if (t->threeD())
        std::printf(" rotation=%.17g,%.17g,%.17g,%.17g origin=%.17g,%.17g,%.17g\n", t->quaternion.w, t->quaternion.x,
                    t->quaternion.y, t->quaternion.z, t->origin.x, t->origin.y, t->origin.z);
    else
        std::printf(" rotation=%.17g origin=%.17g,%.17g\n", t->rotation, t->origin.x, t->origin.y);
    std::printf("  flags=%s overrides=%s fields=%s\n", setFlags(t->properties).c_str(),
                setOverrides(t->properties).c_str(), fields.empty() ? "none" : fields.c_str());
    printResolved(element);
}

// Depth-first: a complex element is handled before its components, so a node's row precedes the
// texts it holds. An id that opens to null is skipped.
void walk(const OdDgElementId& id, int depth = 0) {
    OdDgElementPtr element = id.openElement(OdDg::kForRead);
    if (!element) return;
    print(element.get());
    auto* complex = dynamic_cast<CDGComplexGeneral*>(generalImpl(element));
    // Bounds the recursion. An element at depth 65 is still printed but its components are not
    // visited, so the descent ends even if components lead back to an ancestor.
    if (!complex || depth > 64) return;
    for (OdDgElementIteratorPtr it = complex->newComponentIterator(); !it->isDone(); it->advance())
        walk(it->currentId(), depth + 1);
}

// "NAME=CODEPAGE" into the kit's big-font table.
bool addBigFont(const std::string& mapping, cadkit::Config& config) {
    // Splits at the first equals sign: a.shx=932 gives the name a.shx and the page 932. An empty
    // name is refused.
    const std::size_t eq = mapping.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    char* end = nullptr;
    const long page = std::strtol(mapping.c_str() + eq + 1, &end, 10);
    // A leftover character, as in 932x, is refused through *end. An empty number parses as 0 and
    // fails the lower bound, and strtol clamps a number too large for long, which then fails a
    // bound too.
    if (!end || *end || page <= 0 || page > 65535) return false;
    // A name given twice keeps the page given last.
    config.fonts.bigFontCodePages[mapping.substr(0, eq)] = static_cast<int>(page);
    return true;
}

}  // namespace

int texts(const Args& args) {
    std::string file;
    // A copy, so a bad argument later on the command line returns before the kit's settings are
    // touched.
    cadkit::Config config = cadkit::config();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--big-font") {
            // The bound is tested before ++i takes the value, so a trailing --big-font ends as a
            // usage error.
            if (i + 1 >= args.size() || !addBigFont(args[++i], config)) return 1;
        } else if (file.empty()) {
            file = args[i];
        } else {
            return 1;
        }
    }
    if (file.empty()) return 1;
    try {
        cadkit::configure(config);
    } catch (const OdError&) {
        std::fprintf(stderr, "dgn-inspect: a code page given with --big-font cannot be converted\n");
        return 1;
    }
    // Made absolute so that a bare file name still yields a parent folder for the scope.
    const std::filesystem::path path = std::filesystem::absolute(file);
    cadkit::FileAccessScope scope({path.parent_path().string()});
    OdDgDatabasePtr db = OdDgDatabase::create();
    db->setHostAppServices(&gServices);
    try {
        db->readFile(OdString::fromUtf8(path.string()));
    } catch (const OdError& e) {
        return tellReadError(file, path.string(), e);
    }
    OdDgModelTablePtr table = db->getModelTable();
    for (OdDgElementIteratorPtr it = table->createIterator(); !it->isDone(); it->advance()) {
        OdDgModelPtr model = OdDgModel::cast(it->currentId().openElement(OdDg::kForRead).get());
        std::printf("model number=%u name=\"%s\"\n", model->getModelNumber(), model->getName().toUtf8().c_str());
        for (const auto* list : {&model->modelImpl()->graphicIds, &model->modelImpl()->controlIds})
            for (OdDbStub* stub : *list) walk(OdDgElementId(stub));
    }
    return readStatus(db.get());
}

}  // namespace dgn::inspect
