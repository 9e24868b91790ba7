/*
 * Connects a design to its materials in two stages, so that palettes are listed cheaply and parsed
 * late. Reading a design lets its material records finish loading, then walks the assignment file,
 * which puts level assignments, environment images and the names that palettes offer into the
 * tables. A later lookup by name uses those lists to choose which palettes to parse, and their
 * records enter the palette table through the same add routine that callers use. The lists live in
 * the palette table's implementation object, so a lookup finds palette materials only after the
 * listing, or after an explicit load.
 */
#include "database/materials_db.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "cadkit/path_policy.h"
#include "database/database_impl.h"
#include "tables/table.h"

namespace dgn {
namespace {

OdDgMaterialTableImpl* tableImpl(const OdDgMaterialTable* table) {
    // Null comes back both for a null table and for an implementation of another type, so one
    // check in the caller covers both.
    return table ? dynamic_cast<OdDgMaterialTableImpl*>(table->impl()) : nullptr;
}

std::u16string folderOfName(const OdString& path) {
    std::u16string p = toU16(path);
    for (char16_t& c : p)
        if (c == u'\\') c = u'/';
    const std::size_t slash = p.rfind(u'/');
    // The slash stays on the result: "C:\work\plan.dgn" gives "C:/work/". A bare name gives an
    // empty folder, and resolveIn then resolves the base name by itself.
    return slash == std::u16string::npos ? std::u16string() : p.substr(0, slash + 1);
}

// The last component of a name that came from a file, with one warning when it had more.
OdString baseNameOf(const OdString& name, const char* what) {
    const OdString base = cadkit::PathPolicy::lastComponent(name);
    if (base != name)
        cadkit::warning(OdString::fromUtf8(std::string(what) + " \"") + name +
                        OdString(u"\" is looked for by its base name \"") + base + OdString(u"\" only"));
    return base;
}

OdString resolveIn(const std::u16string& folder, const OdString& base) {
    std::u16string f = folder;
    for (char16_t& c : f)
        if (c == u'\\') c = u'/';
    // Configured folders may come without a final slash, while those from folderOfName carry one.
    // An empty folder must stay empty, or the name would turn into one at the root.
    if (!f.empty() && f.back() != u'/') f += u'/';
    const std::string resolved = cadkit::PathPolicy::resolve(OdString((f + toU16(base)).c_str()));
    return resolved.empty() ? OdString() : OdString::fromUtf8(resolved);
}

// The base name in the drawing's folder, then in each of the folders.
OdString searchByBaseName(OdDgDatabase* database, const OdString& name, const std::vector<OdString>& folders,
                          const char* what) {
    if (name.isEmpty()) return OdString();
    const OdString base = baseNameOf(name, what);
    if (base.isEmpty()) return OdString();
    // The drawing's own folder is tried before the host's folders, so a companion kept beside the
    // design wins over one of the same name elsewhere. A database without a file name goes
    // straight to the folder list.
    if (database && !database->getFilename().isEmpty()) {
        const OdString found = resolveIn(folderOfName(database->getFilename()), base);
        if (!found.isEmpty()) return found;
    }
    for (const OdString& folder : folders) {
        if (folder.isEmpty()) continue;
        const OdString found = resolveIn(toU16(folder), base);
        if (!found.isEmpty()) return found;
    }
    return OdString();
}

std::vector<OdString> hostPaletteFolders(OdDgDatabase* database) {
    OdDgHostAppServices* services = database ? database->hostAppServices() : nullptr;
    return services ? services->paletteFolders() : std::vector<OdString>();
}

// Lists the palette (once by its path) and, unless it is a design, the materials it offers.
void listPalette(OdDgMaterialTableImpl& t, const OdString& path) {
    // Paths are compared after resolution, so different spellings in the assignment file that lead
    // to one file give one entry.
    for (const auto& p : t.paletteFiles)
        if (p.path == path) return;
    // Listed before it is read and marked as not loaded: a file that fails below stays listed, so
    // naming it again brings no second warning. The materials themselves are parsed later, by
    // findMaterialByName.
    t.paletteFiles.push_back({path, false});
    std::u16string lower = toU16(path);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
    // A design named as a palette stays in the file list but offers no names, so no lookup is led
    // to it from here. The extension is matched without regard to ASCII case, and a path of just
    // ".dgn" does not count.
    if (lower.size() > 4 && lower.compare(lower.size() - 4, 4, u".dgn") == 0) return;
    std::string bytes;
    if (!readBoundedFile(path, bytes, OdString(u"material palette"))) return;
    std::vector<OdString> names;
    listPaletteMaterialNames(bytes, names);
    for (const OdString& n : names) t.paletteMaterials.push_back({n, path});
}

bool hasQuote(const std::string& s) { return s.find('"') != std::string::npos; }

// As wcstol with base 10: blanks, a sign, digits up to the first other character.
long decimalOf(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    long long v = 0;
    // Capping at 2^31 on each digit keeps the next multiplication by ten well inside long long,
    // however many digits the file holds. "12abc" stops at 'a' and gives 12; "x" has no digits and
    // gives 0.
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = std::min<long long>(v * 10 + (s[i] - '0'), 1ll << 31);
    return static_cast<long>(negative ? -v : v);
}

std::string bytesOf(const OdString& text) {
    // One byte per character, so positions found in the result are also positions in the line.
    // Characters from 0x100 up become '?'; those below survive the way back through textOf.
    std::string out;
    for (const OdChar* p = text.c_str(); *p; ++p) out += static_cast<char>(*p < 0x100 ? *p : '?');
    return out;
}
OdString textOf(const std::string& bytes) {
    std::u16string out;
    for (const char c : bytes) out += static_cast<char16_t>(static_cast<unsigned char>(c));
    return OdString(out.c_str());
}

}  // namespace

bool readBoundedFile(const OdString& path, std::string& bytes, const OdString& what) {
    const std::string p = path.toUtf8();
    // The error_code form reports a missing or unreadable path through ec instead of throwing, so
    // the failure becomes a warning here.
    std::error_code ec;
    const auto size = std::filesystem::file_size(p, ec);
    if (ec) {
        cadkit::warning(what + OdString(u" ") + path + OdString(u" does not open; it is left out"));
        return false;
    }
    // Checked before the buffer is allocated, so an oversized file costs no memory. A file of
    // exactly kMaxPaletteBytes is still accepted.
    if (size > kMaxPaletteBytes) {
        cadkit::warning(what + OdString(u" ") + path +
                        OdString::fromUtf8(" holds " + std::to_string(size) +
                                           " bytes, past the 16 MiB such a file may take; none of it is read"));
        return false;
    }
    std::ifstream in(p, std::ios::binary);
    bytes.assign(static_cast<std::size_t>(size), '\0');
    // The read must deliver the full size measured above. If the file has shrunk since, the read
    // fails and the buffer is cleared, so callers do not get part of a file. An empty file
    // succeeds with empty bytes.
    if (!in || !in.read(bytes.data(), static_cast<std::streamsize>(size))) {
        cadkit::warning(what + OdString(u" ") + path + OdString(u" does not read; it is left out"));
        bytes.clear();
        return false;
    }
    return true;
}

OdString findPaletteFile(OdDgDatabase* database, const OdString& name) {
    return searchByBaseName(database, name, hostPaletteFolders(database), "material palette");
}

OdString findMapFile(OdDgDatabase* database, const OdString& name) {
    // Without a database there is no drawing folder and no host to ask, so the name passes through
    // unresolved, unlike findPaletteFile, which then returns empty.
    if (!database) return name;
    return searchByBaseName(database, name, hostPaletteFolders(database), "material map");
}

OdString materialFileNameFor(const OdString& designName) {
    // Four characters are cut whatever they are, with no look for a dot: "plan.dgn" gives
    // "plan.mat", but "plans" gives "p.mat".
    const int n = designName.getLength();
    // A name too short to lose four characters keeps them all.
    if (n <= 4) return designName + OdString(u".mat");
    return OdString(designName.c_str(), n - 4) + OdString(u".mat");
}

void readMaterialFile(OdDgDatabase* database) {
    if (!database) return;
    OdDgMaterialTablePtr palettes = database->getPaletteMaterialTable();
    OdDgMaterialTableImpl* pt = tableImpl(palettes.get());
    if (!pt) return;
    OdDgHostAppServices* services = database->hostAppServices();
    const OdString wanted = materialFileNameFor(database->getFilename());
    OdString path;
    // An unnamed database would otherwise look for a file called just ".mat".
    if (!database->getFilename().isEmpty()) {
        // Beside the design first, then the host's material folders.
        path = resolveIn(folderOfName(wanted), cadkit::PathPolicy::lastComponent(wanted));
        if (path.isEmpty()) path = database->impl()->findMaterialFile(cadkit::PathPolicy::lastComponent(wanted));
    }
    // The host's palette list stands in only when no assignment file is found. One that is found
    // but cannot be read, or has the wrong first line, ends the reading without this fallback.
    if (path.isEmpty()) {
        if (!services) return;
        for (const OdString& name : services->paletteFiles()) {
            const OdString found = findPaletteFile(database, name);
            if (!found.isEmpty()) listPalette(*pt, found);
        }
        return;
    }
    std::string bytes;
    if (!readBoundedFile(path, bytes, OdString(u"material assignment file"))) return;
    OdDgMaterialTableRecordImpl::LineSource in(bytes);
    OdString line;
    // The first line must match exactly; even a trailing blank makes the whole file be refused.
    if (!in.next(line) || line != OdString(u"MV_AS--0")) {
        cadkit::warning(OdString(u"material assignment file ") + path +
                        OdString(u" does not begin with \"MV_AS--0\"; it is left out"));
        return;
    }
    enum class Section { none, assign, rendering } section = Section::none;
    OdString current;
    OdDgLevelTablePtr levels = database->getLevelTable();
    OdDgMaterialTablePtr own = database->getMaterialTable();
    OdDgMaterialTableImpl* ot = tableImpl(own.get());
    while (in.next(line)) {
        if (line.isEmpty()) continue;
        const std::string b = bytesOf(line);
        // The keywords are tested before the section is considered, so "assign",
        // "rendering_parameters" and "end" act as keywords wherever they stand and cannot serve as
        // material names in an assign section.
        if (b == "assign") {
            section = Section::assign;
            continue;
        }
        if (b == "rendering_parameters") {
            section = Section::rendering;
            continue;
        }
        if (b == "end") {
            section = Section::none;
            // Forgetting the material keeps a level line in a later assign section from being
            // given to a material named in this one.
            current = OdString();
            continue;
        }
        if (section == Section::assign) {
            if (!levels) continue;
            // A line without a quote names the material for the quoted level lines that follow,
            // until another name or "end". Under "Brick", both "Walls" 3 and "Walls" 4 assign
            // Brick.
            if (!hasQuote(b)) {
                current = line;
                continue;
            }
            if (current.isEmpty()) continue;
            const std::size_t q1 = b.find('"');
            const std::size_t q2 = b.find('"', q1 + 1);
            if (q2 == std::string::npos) continue;
            // For the line "Walls" 3 the quotes are at 0 and 6 and the blank at 7, so the colour
            // is read from position 8. A line with no blank after the closing quote, or nothing
            // after that blank, is skipped.
            const std::size_t blank = b.find(' ', q2 + 1);
            if (blank == std::string::npos || blank + 1 >= b.size()) continue;
            const OdString levelName = textOf(b.substr(q1 + 1, q2 - q1 - 1));
            const long colour = decimalOf(b.substr(blank + 1));
            const OdDgElementId id = levels->getAt(levelName);
            // A level the design does not have is passed over without a warning.
            if (id.isNull()) continue;
            OdDgLevelTableRecordPtr level = OdDgLevelTableRecord::cast(id.openElement(OdDg::kForWrite).get());
            level->addItem({static_cast<OdInt32>(colour), current});
        } else if (section == Section::rendering) {
            if (!ot) continue;
            // Key and value are split at the first tab. Further tabs and the quotes around the
            // value are stripped below, so top, a tab and "sky.jpg" in quotes store sky.jpg. Keys
            // other than the six sides are ignored.
            const std::size_t tab = b.find('\t');
            if (tab == std::string::npos) continue;
            std::string key = b.substr(0, tab);
            for (char& c : key)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
            std::string value = b.substr(tab + 1);
            const auto strip = [](char c) { return c == '\t' || c == '"'; };
            while (!value.empty() && strip(value.front())) value.erase(value.begin());
            while (!value.empty() && strip(value.back())) value.pop_back();
            OdString* side = key == "top"      ? &ot->environmentTop
                             : key == "bottom" ? &ot->environmentBottom
                             : key == "left"   ? &ot->environmentLeft
                             : key == "right"  ? &ot->environmentRight
                             : key == "front"  ? &ot->environmentFront
                             : key == "back"   ? &ot->environmentBack
                                               : nullptr;
            if (!side) continue;
            *side = textOf(value);
            ot->hasEnvironment = true;
        } else if (b.compare(0, 8, "palette ") == 0) {
            // Reached only outside the two sections; 8 is the length of "palette " with its blank.
            // The name is searched for by its last component, so any folder written in the file
            // has no effect beyond a warning.
            const OdString found = findPaletteFile(database, textOf(b.substr(8)));
            if (!found.isEmpty()) listPalette(*pt, found);
        }
    }
}

void readMaterials(OdDgDatabase* database) {
    if (!database) return;
    if (OdDgMaterialTablePtr own = database->getMaterialTable())
        for (const OdDgElementId id : own->recordIds()) {
            OdDgElementPtr record = id.openElement(OdDg::kForRead);
            auto* m = record ? dynamic_cast<OdDgMaterialTableRecordImpl*>(record->impl()) : nullptr;
            if (!m) continue;
            // Caught for each record, so one damaged material does not keep the rest, or the
            // assignment file, from being read. Running out of memory is no fault of the data and
            // is passed on.
            try {
                m->afterRead();
            } catch (const OdError& e) {
                if (e.code() == eOutOfMemory) throw;
                cadkit::warning(OdString(u"material \"") + m->name +
                                OdString(u"\": its X-attribute is no material X-attribute; it is left out"));
            }
        }
    // Assignments and palettes taken in before the error stay in the tables; nothing is rolled
    // back.
    try {
        readMaterialFile(database);
    } catch (const OdError& e) {
        if (e.code() == eOutOfMemory) throw;
        cadkit::warning(OdString(u"material assignment file: ") + e.description() +
                        OdString(u"; the rest is left out"));
    }
}

namespace {
// Reads the palette at a path already found into the table.
int loadPaletteAt(OdDgMaterialTable* table, const OdString& path) {
    std::string bytes;
    if (!readBoundedFile(path, bytes, OdString(u"material palette"))) return 0;
    int added = 0;
    for (const OdDgMaterialTableRecordPtr& record : readPalette(bytes, OdString(u"material palette ") + path)) {
        try {
            addMaterial(table, record.get());
            ++added;
        } catch (const OdError& e) {
            // A name the table already holds is skipped and not counted, so the earlier material
            // stays and loading the same palette again returns 0. Other errors end the load.
            if (e.code() != eDuplicateRecordName) throw;
        }
    }
    return added;
}
}  // namespace

int loadPalette(OdDgMaterialTable* table, const OdString& name) {
    if (!table) return 0;
    OdDgDatabase* database = dynamic_cast<OdDgDatabase*>(table->impl()->database());
    if (!database) return 0;
    const OdString path = findPaletteFile(database, name);
    if (path.isEmpty()) {
        cadkit::warning(OdString(u"material palette \"") + name + OdString(u"\" is not found"));
        return 0;
    }
    return loadPaletteAt(table, path);
}

void addMaterial(OdDgMaterialTable* table, OdDgElement* element) {
    OdDgMaterialTableRecordPtr record = OdDgMaterialTableRecord::cast(element);
    if (!record) return;
    const OdString name = record->material()->name;
    OdDgDatabase* database = dynamic_cast<OdDgDatabase*>(table->impl()->database());
    // The design's own table is checked through the full lookup, which also searches palettes and
    // may load them. Any other table is checked by its own names alone: palette loading comes
    // through here, so a full lookup would start further loads and refuse palette materials that
    // share a name with the design's. Implementations are compared because separate table pointers
    // can stand for one table.
    const bool found = database && table->impl() == database->getMaterialTable()->impl()
                           ? !findMaterialByName(database, name).isNull()
                           : !table->getAt(name).isNull();
    if (found)
        throw OdError(eDuplicateRecordName, OdString(u"a material named \"") + name + OdString(u"\" is there already"));
    // Gaps are filled: with 2, 3 and 5 taken, the new record gets 4. The id is set before the
    // record is added, so the next search finds it in use.
    OdUInt32 entry = 2;
    while (!table->getAt(entry).isNull()) ++entry;
    record->material()->setEntryId(entry);
    table->add(record.get());
}

OdDgElementId findMaterialByName(OdDgDatabase* database, const OdString& name) {
    if (!database || name.isEmpty()) return OdDgElementId();
    if (OdDgMaterialTablePtr own = database->getMaterialTable()) {
        const OdDgElementId id = own->getAt(name);
        if (!id.isNull()) return id;
    }
    OdDgMaterialTablePtr palettes = database->getPaletteMaterialTable();
    OdDgMaterialTableImpl* pt = tableImpl(palettes.get());
    if (!pt) return OdDgElementId();
    OdDgElementId id = palettes->getAt(name);
    if (!id.isNull()) return id;
    bool loaded = false;
    // A copy: loading may list more palettes.
    const auto assignments = pt->paletteMaterials;
    // There is no early exit, so every unread palette listed for the name is loaded. When several
    // hold it, the first in list order supplies the material, as addMaterial refuses the later
    // ones.
    for (const auto& a : assignments) {
        if (a.name != name) continue;
        auto it = std::find_if(pt->paletteFiles.begin(), pt->paletteFiles.end(),
                               [&](const OdDgMaterialTableImpl::PaletteFile& p) { return p.path == a.path; });
        if (it != pt->paletteFiles.end()) {
            // Already parsed, so it cannot bring anything new, even if its file has changed or
            // never held the name it was listed for.
            if (it->loaded) continue;
            // Marked before it is read: a palette that leads back to itself is not read again.
            it->loaded = true;
        } else {
            // An assignment may point to a palette that is not in the file list; it is entered as
            // loaded so that the next lookup does not read it again.
            pt->paletteFiles.push_back({a.path, true});
        }
        OdDgMaterialTablePtr writable = database->getPaletteMaterialTable(OdDg::kForWrite);
        loadPaletteAt(writable.get(), a.path);
        loaded = true;
    }
    // With nothing newly read, the search of the palette table above still stands.
    if (!loaded) return OdDgElementId();
    return palettes->getAt(name);
}

bool savePalette(OdDgMaterialTable* table, const OdString& path) {
    // The raw pointers in materials point into these open records, so held must keep them alive
    // until writePalette has run.
    std::vector<OdDgElementPtr> held;
    std::vector<const OdDgMaterialTableRecordImpl*> materials;
    for (const OdDgElementId id : table->recordIds()) {
        if (id.isErased()) continue;
        OdDgElementPtr record = id.openElement(OdDg::kForRead);
        auto* m = record ? dynamic_cast<const OdDgMaterialTableRecordImpl*>(record->impl()) : nullptr;
        if (!m) continue;
        held.push_back(record);
        materials.push_back(m);
    }
    // The text is complete before the file is opened, because opening truncates it: an error while
    // building the text leaves an existing palette as it was.
    const std::string text = writePalette(materials);
    const std::string resolved = cadkit::PathPolicy::resolve(path, cadkit::PathPolicy::Access::write);
    if (resolved.empty()) {
        cadkit::warning(OdString(u"material palette ") + path + OdString(u" may not be written; nothing is saved"));
        return false;
    }
    std::ofstream out(resolved, std::ios::binary | std::ios::trunc);
    // The flush is part of the test because a write may only have reached the stream's buffer;
    // without it, a full disk could pass for success.
    if (!out || !out.write(text.data(), static_cast<std::streamsize>(text.size())) || !out.flush()) {
        cadkit::warning(OdString(u"material palette ") + path + OdString(u" could not be written"));
        return false;
    }
    return true;
}

void getEnvironmentImages(const OdDgMaterialTable* table, OdString out[6]) {
    const OdDgMaterialTableImpl* t = tableImpl(table);
    // The caller's strings are left untouched when the table is null or of another kind.
    if (!t) return;
    out[0] = t->environmentTop, out[1] = t->environmentBottom, out[2] = t->environmentFront;
    out[3] = t->environmentBack, out[4] = t->environmentLeft, out[5] = t->environmentRight;
}

}  // namespace dgn
