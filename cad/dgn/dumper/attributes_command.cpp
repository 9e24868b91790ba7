// dgn-inspect attributes: what the attribute step of each graphic element of a model sets, as the
// drawing recorder notes it.

#include <cstdio>
#include <sstream>

#include "cadkit/gi_recorder.h"
#include "commands.h"
#include "dgn/dgn.h"
#include "draw/context.h"

namespace dgn::inspect {
namespace {

// Draws a model's graphic elements one by one through a recorder and prints a line for each with
// its handle, class, level where it has one, and the attributes set. The attributes are picked out
// of the recorder's text log, not asked of the element. One context serves the whole run and holds
// the database from before the first draw until after the last.
OdStaticRxObject<OdDgHostAppServices> gAttributeServices;

// The "set" records of the element's draw joined on one line, or "invisible".
std::string attributesOf(OdGiContextForDgDatabase& context, const OdDgElement* element) {
    cadkit::record::RecorderOptions options;
    options.resolveResources = false;
    cadkit::record::GiRecorder recorder(&context, options);
    recorder.draw(element);
    std::istringstream in(recorder.log().toText());
    std::string line, out;
    bool invisible = false;
    while (std::getline(in, line)) {
        const auto at = line.find_first_not_of(' ');
        if (at == std::string::npos) continue;
        if (line.compare(at, 5, "draw ") == 0) {
            // The marker is 8 characters long, so the hexadecimal digits start right after it; a
            // draw record without flags counts as visible.
            const auto flags = line.find("flags=0x");
            invisible = flags != std::string::npos &&
                        (std::stoul(line.substr(flags + 8), nullptr, 16) & kDrawableIsInvisible) != 0;
        } else if (line.compare(at, 4, "set ") == 0) {
            out += (out.empty() ? "" : "; ") + line.substr(at + 4);
        }
    }
    if (invisible) out += out.empty() ? "invisible" : "; invisible";
    return out;
}

}  // namespace

// Returns 1 for a wrong number of arguments, 2 when the model isn't found, the code of readDesign
// when that is not 0, and otherwise what readStatus gives.
int attributes(const Args& args) {
    if (args.empty() || args.size() > 2) return 1;
    OdDgDatabasePtr db;
    if (const int code = readDesign(args[0], gAttributeServices, db)) return code;
    // Without a second argument the name passed is empty, and the message below then reads "no
    // model to draw".
    const OdDgModelPtr model = findModel(db.get(), args.size() == 2 ? args[1] : std::string());
    if (!model) {
        std::fprintf(stderr, "dgn-inspect: %s: no model %s\n", args[0].c_str(),
                     args.size() == 2 ? args[1].c_str() : "to draw");
        return 2;
    }
    std::printf("model number=%u name=\"%s\"\n", model->getModelNumber(), model->getName().toUtf8().c_str());
    OdStaticRxObject<OdGiContextForDgDatabase> context;
    context.setDatabase(db.get());
    for (OdDgElementIteratorPtr it = model->createGraphicsElementIterator(); !it->isDone(); it->advance()) {
        const OdDgElementPtr element = it->currentId().openElement(OdDg::kForRead);
        if (!element) continue;
        const auto* graphic = dynamic_cast<const OdDgGraphicsElement*>(element.get());
        // An element whose drawing throws is told and left out; the next one is listed.
        forElement(it->currentId(), "drawing", [&] {
            // The draw comes before the first print, so an element that throws leaves no
            // half-written line.
            const std::string traits = attributesOf(context, element.get());
            std::printf("element h=%llX class=%s",
                        static_cast<unsigned long long>(OdUInt64(it->currentId().getHandle())),
                        element->isA()->name().toUtf8().c_str());
            if (graphic) std::printf(" level=%u", graphic->getLevelEntryId());
            std::printf(" %s\n", traits.c_str());
        });
    }
    context.setDatabase(nullptr);
    return readStatus(db.get());
}

}  // namespace dgn::inspect
