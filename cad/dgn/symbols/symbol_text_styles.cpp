/*
 * Keeps one entry per design in a map guarded by a single lock, and fills in whichever of the
 * entry's styles are still missing when asked. ensureSymbolTextStyles creates the entry and adds
 * it to the design as a reactor. Through that the design's goodbye reaches the entry, takes it out
 * of the map and frees its ids, so a later design at the same address starts afresh.
 */
#include "symbols/symbol_text_styles.h"

#include <map>
#include <memory>
#include <mutex>

#include "database/database.h"
#include "symbols/symbol_font.h"
#include "tables/line_style_rsc_map.h"
#include "text/text_style.h"

namespace dgn {
namespace {

// What one design keeps: the three records, their ids and the design's symbol font (the styles
// hand the kit a plain pointer to it). Its goodbye frees the ids and lets the records go before
// the design is deleted.
class DesignStyles : public OdDgDatabaseReactor {
public:
    SymbolTextStyles ids() const {
        SymbolTextStyles out;
        for (int i = 0; i < 3; ++i) out.ids[i] = stubs_[i];
        return out;
    }
    bool has(int i) const { return stubs_[i] != nullptr; }
    // The id is created here by hand, so this object has to free it, which dropAll does.
    void bind(int i, OdDgDatabase* database, OdDgElement* record) {
        OdDgStubFactory factory;
        OdDbStub* stub = factory.createStub(OdDbHandle(), database);
        OdDgElementId(stub).bindObject(record);
        stubs_[i] = stub;
    }
    OdFontPtr designFont;

    void goodbye(const OdDgDatabase* database) override;
    void dropAll();

private:
    OdDbStub* stubs_[3] = {nullptr, nullptr, nullptr};
};

std::mutex gLock;
std::map<const OdDgDatabase*, std::unique_ptr<OdStaticRxObject<DesignStyles>>>& designs() {
    static std::map<const OdDgDatabase*, std::unique_ptr<OdStaticRxObject<DesignStyles>>> all;
    return all;
}

void DesignStyles::dropAll() {
    OdDgStubFactory factory;
    for (OdDbStub*& stub : stubs_) {
        factory.freeStub(stub);
        stub = nullptr;
    }
    // The font goes last, since the second style refers to it by plain pointer only.
    designFont = OdFontPtr();
}

void DesignStyles::goodbye(const OdDgDatabase* database) {
    // Moved out under the lock and taken apart after it is released. The local pointer also keeps
    // this object alive until the function ends; erasing the map entry alone would destroy it
    // while its own method runs.
    std::unique_ptr<OdStaticRxObject<DesignStyles>> gone;
    {
        std::lock_guard<std::mutex> hold(gLock);
        auto it = designs().find(database);
        if (it == designs().end()) return;
        gone = std::move(it->second);
        designs().erase(it);
    }
    const_cast<OdDgDatabase*>(database)->removeReactor(gone.get());
    gone->dropAll();
}

OdDgTextStyleTableRecordExPtr fontStyle(OdFont* font) {
    OdDgTextStyleTableRecordExPtr style = OdDgTextStyleTableRecordEx::createObject();
    style->setFontObject(font);
    return style;
}

}  // namespace

SymbolTextStyles ensureSymbolTextStyles(OdDgDatabase* database) {
    if (!database) return SymbolTextStyles();
    // Held while the font is built too, so two threads cannot export one design's symbols twice.
    // The mutex is not recursive: nothing called below may come back here or to goodbye on the
    // same thread.
    std::lock_guard<std::mutex> hold(gLock);
    auto& slot = designs()[database];
    if (!slot) {
        slot = std::make_unique<OdStaticRxObject<DesignStyles>>();
        database->addReactor(slot.get());
    }
    DesignStyles& d = *slot;
    if (!d.has(0)) {
        OdDgTextStyleTableRecordPtr plain = OdDgTextStyleTableRecord::createObject();
        plain->setHeight(10000.0);
        plain->setWidth(10000.0);
        d.bind(0, database, plain.get());
    }
    if (!d.has(1)) {
        // Stored before the style is made, which gets only the plain pointer. A null font still
        // leaves a bound style, so the build is not tried again.
        d.designFont = buildSymbolFont(database);
        d.bind(1, database, fontStyle(d.designFont.get()).get());
    }
    if (!d.has(2)) {
        const OdDgLineStyleDefRscMap* map = lineStyleRscMap();
        auto* font = map ? dynamic_cast<OdFont*>(map->symbolFont.get()) : nullptr;
        d.bind(2, database, fontStyle(font).get());
    }
    return d.ids();
}

}  // namespace dgn
