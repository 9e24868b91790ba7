/*
 * Builds the table of resource fonts by number, publishes it once for the process and enters a
 * font object for each named slot in the kit's font list. A number is resolved in two steps, from
 * number to name in the map and from name to font in the kit, so a font can be drawn only while it
 * is registered there. Map creation and module start may come in either order, because both end in
 * registerRscFonts, which waits for the map and for the font class. At teardown the kit's list is
 * emptied of these fonts first and the references in gFonts are dropped after that.
 */
#include "text/font_map.h"

#include <atomic>
#include <mutex>

#include "cadkit/font_services.h"
#include "cadkit/path_policy.h"

// ---- the map ----

bool OdDgRscFontMap::loadFontFiles(const std::vector<OdString>& names, OdDbBaseHostAppServices* services) {
    bool any = false;
    for (const OdString& name : names) {
        // build passes the single resource file even when its name is empty, so empty names end
        // here. Null services skip each name too, which leaves the result false.
        if (name.isEmpty() || !services) continue;
        const OdString path = services->findFile(name, nullptr, cadkit::kFontFile);
        if (path.isEmpty()) continue;
        std::vector<RscFontDescriptor> fonts;
        if (!readRscFontLibrary(path, fonts)) continue;
        // The last write to a slot wins, within one file as well as between files. A file holding
        // only font 300 fills no slot but still counts as read.
        for (RscFontDescriptor& f : fonts)
            if (f.fontNumber < kSlots) slots_[f.fontNumber] = std::move(f);
        any = true;
    }
    return any;
}

std::shared_ptr<const OdDgRscFontMap> OdDgRscFontMap::build(const dgn::RscFontSettings& settings,
                                                            OdDbBaseHostAppServices* services) {
    auto map = std::make_shared<OdDgRscFontMap>();
    map->fallbackName_ = settings.defaultFontName;
    bool read = map->loadFontFiles({settings.resourceFile}, services);
    // The call stands left of the || because short-circuiting would otherwise skip the whole list
    // once the single resource file had been read.
    read = map->loadFontFiles(settings.resourceFiles, services) || read;
    RscFontDescriptor fast;
    makeFastFontDescriptor(fast);
    fast.name = settings.defaultFontName;
    if (!read) {
        map->slots_.assign(kSlots, RscFontDescriptor());
        map->slots_[127] = fast;
        map->fallbackSlot_ = 127;
        return map;
    }
    int firstFree = -1;
    for (unsigned i = 0; i < kSlots; ++i) {
        const RscFontDescriptor& slot = map->slots_[i];
        if (slot.name.isEmpty()) {
            if (firstFree < 0) firstFree = int(i);
        } else if (map->fallbackSlot_ < 0 && slot.name == settings.defaultFontName) {
            map->fallbackSlot_ = int(i);
        }
    }
    if (map->fallbackSlot_ < 0) {
        // Slot 127 is preferred. With 0 to 127 taken, firstFree is 128 and is chosen; with all 256
        // taken, firstFree is still -1 and the choice stays 127.
        const int chosen = map->slots_[127].name.isEmpty() || firstFree < 0 ? 127 : firstFree;
        // With every slot taken, the font in slot 127 answers to the fallback name.
        if (map->slots_[std::size_t(chosen)].name.isEmpty())
            map->slots_[std::size_t(chosen)] = fast;
        else
            map->slots_[std::size_t(chosen)].name = settings.defaultFontName;
        map->fallbackSlot_ = chosen;
    }
    return map;
}

OdString OdDgRscFontMap::getFontName(OdUInt32 n) const { return n < kSlots ? slots_[n].name : OdString(); }

// The name alone marks a slot as taken: a library font without a name gets no font object, and
// build may put the built-in font over it.
const RscFontDescriptor* OdDgRscFontMap::descriptor(OdUInt32 n) const {
    return n < kSlots && !slots_[n].name.isEmpty() ? &slots_[n] : nullptr;
}

// ---- the process's map and its fonts ----

namespace dgn {
namespace {

std::once_flag gBuilt;
// Keeps the map alive for the plain pointer in gMap.
std::shared_ptr<const OdDgRscFontMap> gMapOwner;
// Published once the map is whole, so a look-up on any thread sees either no map or all of it.
std::atomic<const OdDgRscFontMap*> gMap{nullptr};

// The fonts made for the kit's list since the module last started, by slot.
std::mutex gFontsLock;
std::vector<OdRscFontPtr> gFonts;
bool gRegistered = false;

}  // namespace

void createRscFontMap(const RscFontSettings& settings, OdDbBaseHostAppServices* services) {
    // If build throws, call_once lets a later call try again. Registration stays outside it, so
    // that a call after a module restart can still enter the fonts.
    std::call_once(gBuilt, [&] {
        gMapOwner = OdDgRscFontMap::build(settings, services);
        gMap.store(gMapOwner.get(), std::memory_order_release);
    });
    registerRscFonts();
}

const OdDgRscFontMap* rscFontMap() { return gMap.load(std::memory_order_acquire); }

OdString rscFontName(OdUInt32 n) {
    const OdDgRscFontMap* map = rscFontMap();
    return map ? map->getFontName(n) : OdString();
}

void registerRscFonts() {
    std::lock_guard<std::mutex> hold(gFontsLock);
    const OdDgRscFontMap* map = rscFontMap();
    // Without the font class nothing is made and gRegistered stays false, so the next call does
    // the work.
    if (!map || gRegistered || !OdRscFont::desc()) return;
    std::vector<OdRscFontPtr> fonts(OdDgRscFontMap::kSlots);
    for (OdUInt32 i = 0; i < OdDgRscFontMap::kSlots; ++i) {
        const RscFontDescriptor* d = map->descriptor(i);
        if (!d) continue;
        fonts[i] = OdRscFont::createObject();
        fonts[i]->assignDescriptor(*d);
        cadkit::fontServices().registerFont(d->name, fonts[i].get());
    }
    gFonts = std::move(fonts);
    gRegistered = true;
}

void releaseRscFonts() {
    std::lock_guard<std::mutex> hold(gFontsLock);
    gFonts.clear();
    gRegistered = false;
}

unsigned removeRscFontsFromKit() {
    unsigned removed = 0;
    cadkit::FontServices& kit = cadkit::fontServices();
    // This has to run while the class is still registered, since without its descriptor no font
    // can be recognised. The comparison is exact, so a derived class would stay in the list.
    const OdRxClass* rsc = OdRscFont::desc();
    if (!rsc) return 0;
    // An entry removed brings the next one to the same index: look at it again.
    for (unsigned i = 0; i < kit.numFonts();) {
        OdFont* font = kit.fontAt(i);
        if (font && font->isA() == rsc && kit.removeFontAt(i)) {
            ++removed;
            continue;
        }
        ++i;
    }
    return removed;
}

OdFont* RscFontLookup::font(OdUInt32 number) {
    const OdDgRscFontMap* map = rscFontMap();
    if (!map) return nullptr;
    const OdString name = map->getFontName(number);
    if (!name.isEmpty())
        if (OdFont* f = cadkit::fontServices().findFont(name)) return f;
    const OdString fallback = map->getFontName(OdUInt32(map->fallbackSlot()));
    // The flag covers the whole look-up object, not one number: after a warning for 42, a miss on
    // 43 is silent.
    if (!warned_) {
        warned_ = true;
        OdString text;
        text.format(u"resource font %u is not in the configured libraries: drawn in %ls", unsigned(number),
                    fallback.c_str());
        if (!drawing_.isEmpty()) text = drawing_ + u": " + text;
        cadkit::warning(text);
    }
    return cadkit::fontServices().findFont(fallback);
}

}  // namespace dgn
