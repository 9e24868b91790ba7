// "database --new": a new database with its default content, as the library makes it: version,
// file name, page set-up, the active and default model ids, every table and collection the
// database hands out with its class and handle, and every object entered with its handle.

#include <cstdio>
#include <string>

#include "commands.h"
#include "dgn/dgn.h"

namespace dgn::inspect {

namespace {

// The host services a new drawing needs; nothing of them is asked yet.
OdStaticRxObject<OdDgHostAppServices> gServices;

std::string idText(const OdDgElementId& id) {
    return id.isNull() ? std::string("null") : id.getHandle().ascii().toUtf8();
}

void printHeld(const char* kind, const char* role, const OdDgElementPtr& object) {
    if (!object) {
        std::printf("%s %s none\n", kind, role);
        return;
    }
    std::printf("%s %s class=%s handle=%s\n", kind, role, object->isA()->name().toUtf8().c_str(),
                idText(object->elementId()).c_str());
}

}  // namespace

int database(const Args& args) {
    if (args.size() != 1 || args[0] != "--new") return 1;
    try {
        OdDgDatabasePtr db = OdDgDatabase::create();
        db->setHostAppServices(&gServices);
        db->initialize();
        OdUInt32 minor = 0;
        const OdUInt32 major = db->getFileVersion(&minor);
        std::printf("version %u.%u\n", major, minor);
        std::printf("file name \"%s\"\n", db->getFilename().toUtf8().c_str());
        std::printf("paper name \"%s\"\n", db->getPaperName().toUtf8().c_str());
        double width = 0, height = 0, top = 0, bottom = 0, left = 0, right = 0;
        db->getPaperSize(width, height);
        db->getMargins(top, bottom, left, right);
        std::printf("paper size %g x %g mm\n", width, height);
        std::printf("margins top %g bottom %g left %g right %g mm\n", top, bottom, left, right);
        std::printf("active model %s\n", idText(db->getActiveModelId()).c_str());
        std::printf("default model %s\n", idText(db->getDefaultModelId()).c_str());

        const struct {
            const char* role;
            OdDgElementPtr object;
        } tables[] = {
            {"level", db->getLevelTable()},
            {"level-filter", db->getLevelFilterTable()},
            {"font", db->getFontTable()},
            {"text-style", db->getTextStyleTable()},
            {"dimension-style", db->getDimStyleTable()},
            {"material", db->getMaterialTable()},
            {"multiline-style", db->getMultilineStyleTable()},
            {"line-style", db->getLineStyleTable()},
            {"line-style-definition", db->getLineStyleDefTable()},
            {"registered-application", db->getRegAppTable()},
            {"colour", db->getColorTable()},
        };
        for (const auto& t : tables) printHeld("table", t.role, t.object);
        const struct {
            const char* role;
            OdDgElementPtr object;
        } collections[] = {
            {"view-group", db->getViewGroupTable()},
            {"named-view", db->getNamedViewTable()},
            {"model", db->getModelTable()},
            {"shared-cell-definition", db->getSharedCellDefinitionTable()},
            {"tag-definition-set", db->getTagDefinitionSetTable()},
            {"element-template", db->getElementTemplateTable()},
            {"link-set", db->getLinkSetTable()},
            {"colour-book", db->getColorBookTable()},
            {"non-model-element", db->getNonModelElementCollection()},
        };
        for (const auto& c : collections) printHeld("collection", c.role, c.object);

        // Every object entered, by handle: a new database gives them out one after another.
        for (OdUInt64 handle = 1;; ++handle) {
            const OdDgElementId id = db->findElementId(handle);
            OdDgElementPtr object = id.openElement();
            if (!object) break;
            std::printf("handle %s class=%s\n", idText(id).c_str(), object->isA()->name().toUtf8().c_str());
        }
    } catch (const OdError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "dgn-inspect: a new database failed: %s\n", e.description().toUtf8().c_str());
        return 3;
    }
    return 0;
}

}  // namespace dgn::inspect
