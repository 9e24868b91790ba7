/*
 * Turns the bytes of line style resource files into one list of definitions and answers look-ups
 * by name or position from it. initRscMap makes the process's map and hands it the file list; a
 * file found goes through loadRscFile, which reads it into memory, and loadRscBytes, which walks
 * header, directory, entry lists, definitions and names in that order. Meanwhile kindMaps ties
 * that file's ids to positions in the shared list, and resolveReferences uses it last to rewrite
 * the references. The free functions at the end forward to the published map and give empty
 * results before there is one.
 */
#include "tables/line_style_rsc_map.h"

#include <atomic>
#include <mutex>

#include "cadkit/code_pages.h"
#include "cadkit/path_policy.h"
#include "cadkit/stream_buf.h"
#include "platform/fs/fs.h"

namespace dgn {

namespace {

// Gives 0 at or past the end, so the unsigned subtraction cannot wrap. The readers compare counts
// from the file with this before they allocate anything.
OdUInt64 bytesLeft(OdDgFiler* filer) {
    const OdUInt64 end = filer->length(), at = filer->tell();
    return end > at ? end - at : 0;
}

// An offset equal to the length passes and leaves nothing to read: in a file of 100 bytes, 100 is
// accepted and 101 throws.
void seekTo(OdDgFiler* filer, OdUInt64 offset) {
    if (offset > filer->length()) throw OdError(eInvalidInput);
    filer->seek(static_cast<OdInt64>(offset), cadkit::kSeekBegin);
}

// nameMap is keyed by the name bytes as the file stores them, so a look-up turns its wide name
// into bytes first. The code page must be the one nameOfKey uses, or names would not match their
// own keys.
std::string keyOf(const OdString& name) {
    const OdAnsiString bytes = cadkit::wideToMultiByte(name, CP_UNDEFINED);
    return std::string(bytes.c_str(), static_cast<std::size_t>(bytes.getLength()));
}

OdString nameOfKey(const std::string& key) { return cadkit::multiByteToWide(key.data(), key.size(), CP_UNDEFINED); }

}  // namespace

// Reads in file order from the filer's position. From the start of a file the directory offset
// lies at byte 76 (64 raw bytes and three words), the count at 80 and the kind at 84.
void readRscFileHeader(RscFileHeader& header, OdDgFiler* filer) {
    filer->readBytes(header.block, sizeof header.block);
    for (OdUInt32& w : header.words) w = static_cast<OdUInt32>(filer->readInt32());
    header.directoryOffset = static_cast<OdUInt32>(filer->readInt32());
    header.directoryCount = static_cast<OdUInt32>(filer->readInt32());
    header.fileKind = static_cast<OdUInt32>(filer->readInt32());
}

void readRscResourceEntries(RscTypeEntry& type, OdDgFiler* filer) {
    dgn::seekTo(filer, type.listOffset);
    // An entry is eight words, 32 bytes. The product is taken in 64 bits, since a count of
    // 0x08000000 would give 0 in 32, and the test comes before the assign so that a damaged count
    // allocates nothing.
    if (32ull * type.count > bytesLeft(filer)) throw OdError(eInvalidInput);
    type.entries.assign(type.count, std::vector<OdUInt32>(8));
    for (std::vector<OdUInt32>& e : type.entries)
        for (OdUInt32& w : e) w = static_cast<OdUInt32>(filer->readInt32());
}

}  // namespace dgn

// ---- one map ----

void OdDgLineStyleDefRscMap::loadRscFiles(const std::vector<OdString>& names, OdDbBaseHostAppServices* services) {
    for (const OdString& name : names) {
        // Without services the name itself is taken as the path. The result of loadRscFile is not
        // looked at, so a refused file does not stop the ones after it.
        const OdString path = services ? services->findFile(name, nullptr, cadkit::kFontFile) : name;
        if (!path.isEmpty()) loadRscFile(path);
    }
    // The symbols of every file read get their glyphs, not only those of the last one.
    if (const dgn::RscSymbolFontBuilder build = dgn::rscSymbolFontBuilder(); build && !definitions.empty()) {
        // An OdError from the builder costs only the glyphs: the definitions and names read so far
        // stay in use. Other exceptions pass on to the caller.
        try {
            build(*this, services);
        } catch (const OdError& e) {
            cadkit::warning(
                OdString::fromUtf8("line style symbols of resource files are not drawn: " + e.description().toUtf8()));
        }
    }
}

bool OdDgLineStyleDefRscMap::loadRscFile(const OdString& path) {
    // Warns and returns false, so that a check below can refuse the file in one statement.
    auto refuse = [&](const char* why) {
        cadkit::warning(OdString::fromUtf8("line style resource file " + path.toUtf8() + " skipped: " + why));
        return false;
    };
    auto fd = platform::fs::open_regular_file(path.toUtf8(), platform::fs::access::read);
    if (!fd) return refuse("it cannot be opened");
    // The size is asked of the open descriptor, not of the path, so it belongs to the file that is
    // read below.
    const auto size = platform::fs::file_size(fd->get());
    if (!size) return refuse("its size cannot be read");
    // Tested before the buffer is allocated; a file of exactly the limit still passes.
    if (*size > dgn::kMaxLineStyleRscBytes) return refuse("it is larger than 64 MiB");
    std::vector<OdUInt8> bytes(static_cast<std::size_t>(*size));
    const auto got = platform::fs::read_at(fd->get(), 0, bytes.data(), bytes.size());
    // A file that has become shorter since its size was taken gives fewer bytes and is refused,
    // not parsed with a tail of zeros.
    if (!got || *got != bytes.size()) return refuse("it cannot be read");
    return loadRscBytes(path, bytes.data(), bytes.size());
}

bool OdDgLineStyleDefRscMap::loadRscBytes(const OdString& path, const OdUInt8* bytes, OdUInt64 size) {
    OdStreamBufPtr stream = OdFlatMemStream::createNew(const_cast<OdUInt8*>(bytes), size);
    OdDgFileFilerPtr filer = OdDgFileFiler::createFor(stream.get());
    // Where this file's definitions begin. The references of earlier files are positions already;
    // remapping them would take those positions for ids.
    const std::size_t first = definitions.size();
    // Ids are unique to a file at best, so the ties of the file before must go, or its definitions
    // would answer for this one's ids.
    for (auto& map : kindMaps) map.clear();
    try {
        dgn::RscFileHeader header;
        dgn::readRscFileHeader(header, filer.get());
        std::vector<dgn::RscTypeEntry> directory;
        // Any other file kind leaves the directory empty: the file counts as read and adds no
        // definitions or names.
        if (header.fileKind == 1 || header.fileKind == 10) {
            dgn::seekTo(filer.get(), header.directoryOffset);
            // A directory entry is six words, 24 bytes; the count is checked before the resize.
            if (24ull * header.directoryCount > dgn::bytesLeft(filer.get())) throw OdError(eInvalidInput);
            directory.resize(header.directoryCount);
            for (dgn::RscTypeEntry& t : directory) {
                t.word0 = static_cast<OdUInt32>(filer->readInt32());
                t.typeCode = static_cast<OdUInt32>(filer->readInt32());
                t.count = static_cast<OdUInt32>(filer->readInt32());
                t.listOffset = static_cast<OdUInt32>(filer->readInt32());
                t.word4 = static_cast<OdUInt32>(filer->readInt32());
                t.word5 = static_cast<OdUInt32>(filer->readInt32());
            }
            // A second pass, because reading a list seeks away from the directory and the next
            // directory entry would be read from the wrong place.
            for (dgn::RscTypeEntry& t : directory) dgn::readRscResourceEntries(t, filer.get());
        }
        // A later entry of a type replaces an earlier one.
        std::map<OdUInt32, std::size_t> types;
        for (std::size_t i = 0; i < directory.size(); ++i)
            if (directory[i].typeCode) types[directory[i].typeCode] = i;
        // Positions in the definition list follow this order, not that of the directory. A type
        // the directory lacks is passed over.
        const OdUInt32 order[] = {dgn::kTypeV8PointSymbol, dgn::kTypeV7PointSymbol, dgn::kTypeCompound,
                                  dgn::kTypeLineCode, dgn::kTypeLinePoint};
        for (OdUInt32 code : order) {
            const auto found = types.find(code);
            if (found == types.end()) continue;
            const int k = dgn::rscKindOfTypeCode(code);
            // Kinds 1 and 2 both give resource type 1, kind 3 gives 2, kind 4 gives 4 and kind 5
            // gives 3.
            const OdUInt16 resourceType = k <= 2 ? 1 : k == 3 ? 2 : k == 4 ? 4 : 3;
            for (const std::vector<OdUInt32>& e : directory[found->second].entries) {
                const OdUInt64 offset = e[2], dataSize = e[3];
                // The first test keeps the subtraction in the second from wrapping. With a size of
                // 1000 and an offset of 900, 100 bytes pass and 101 throw.
                if (offset > size || dataSize > size - offset) throw OdError(eInvalidInput);
                dgn::seekTo(filer.get(), offset);
                OdDgLineStyleDefTableRecordPtr def = OdDgLineStyleDefTableRecord::createForResourceType(resourceType);
                def->getResource()->readResource(filer.get(), static_cast<OdUInt32>(dataSize));
                // Reached only when the resource was read without a throw, so a damaged definition
                // never enters the list. definitionKinds grows in step and shares the positions.
                definitions.push_back(def);
                definitionKinds.push_back(k);
                // Word 1 of the entry is the id that names and references use. A repeated id of
                // one kind points to the later definition; the earlier one keeps its position.
                kindMaps[k - 1][e[1]] = static_cast<OdUInt32>(definitions.size() - 1);
            }
        }
        // Names come after the definitions because they are attached through kindMaps.
        readNames(filer.get(), directory, path, size);
    } catch (const OdError& e) {
        // What was read before the damage still needs its references as positions, or its file ids
        // would be taken for positions later.
        resolveReferences(first);
        cadkit::warning(OdString::fromUtf8("line style resource file " + path.toUtf8() +
                                           " is damaged: " + e.description().toUtf8() + "; kept what came before"));
        return false;
    }
    resolveReferences(first);
    return true;
}

void OdDgLineStyleDefRscMap::readNames(OdDgFiler* filer, const std::vector<dgn::RscTypeEntry>& directory,
                                       const OdString& path, OdUInt64 fileSize) {
    // The first names entry with this type code is used, while for definition types the last one
    // counts. Without one the definitions stay unnamed.
    const dgn::RscTypeEntry* names = nullptr;
    for (const dgn::RscTypeEntry& t : directory)
        if (t.typeCode == dgn::kTypeNames) {
            names = &t;
            break;
        }
    if (!names || names->entries.empty()) return;
    const OdUInt64 offset = names->entries[0][2];
    if (offset > fileSize) throw OdError(eInvalidInput);
    dgn::seekTo(filer, offset);
    const OdInt32 format = filer->readInt32();
    if (format != 7 && format != 5) return;
    const OdInt32 count = filer->readInt32();
    // The smallest entry: tag, type, id, twelve bytes and the length.
    if (count < 0 || 28ull * static_cast<OdUInt64>(count) > dgn::bytesLeft(filer)) throw OdError(eInvalidInput);
    for (OdInt32 i = 0; i < count; ++i) {
        const OdInt32 tag = filer->readInt32();
        // In format 7 another tag ends the list. Format 5 takes any tag, and the tag then decides
        // whether 20 or 12 bytes are skipped.
        if (tag != 7 && format != 5) break;
        const auto type = static_cast<OdUInt32>(filer->readInt32());
        const auto id = static_cast<OdUInt32>(filer->readInt32());
        OdUInt8 skipped[20];
        filer->readBytes(skipped, tag == 7 ? 20 : 12);
        const OdInt32 length = filer->readInt32();
        // Checked before the string is made, so a damaged length cannot ask for more memory than
        // the file has bytes.
        if (length < 0 || static_cast<OdUInt64>(length) > dgn::bytesLeft(filer)) throw OdError(eInvalidInput);
        std::string key(static_cast<std::size_t>(length), '\0');
        if (length) filer->readBytes(key.data(), static_cast<OdUInt32>(length));
        // Padding to four bytes, which some files leave out: a byte that starts the next tag
        // ends it.
        if (length % 4) {
            // A length of 5 gives 3 bytes of padding, 6 gives 2 and 7 gives 1.
            const int pad = 4 - length % 4;
            for (int p = 0; p < pad && dgn::bytesLeft(filer) > 0; ++p) {
                const auto b = static_cast<OdUInt8>(filer->readInt8());
                // Only a byte equal to the low byte of the current tag can start the next entry.
                // It is then read again as a whole word: if that is the tag, the filer goes back
                // to its first byte and the padding ends there.
                if (b != static_cast<OdUInt8>(tag)) continue;
                const OdUInt64 at = filer->tell() - 1;
                filer->seek(static_cast<OdInt64>(at), cadkit::kSeekBegin);
                if (dgn::bytesLeft(filer) >= 4 && filer->readInt32() == tag) {
                    filer->seek(static_cast<OdInt64>(at), cadkit::kSeekBegin);
                    break;
                }
                // The trial read may have moved the filer four bytes on, or not at all near the
                // end; either way the scan goes on just after the byte tested.
                filer->seek(static_cast<OdInt64>(at + 1), cadkit::kSeekBegin);
            }
        }
        const OdString name = dgn::nameOfKey(key);
        const int k = dgn::rscKindOfTypeCode(type);
        if (k >= 1 && k <= 5) {
            const auto found = kindMaps[k - 1].find(id);
            // A name whose definition this file did not give is dropped, together with its file
            // path.
            if (found == kindMaps[k - 1].end() || found->second >= definitions.size()) continue;
            definitions[found->second]->defImpl()->setName(name);
            // A name met again moves to the newer definition, while addNameFile keeps the path
            // that came first.
            nameMap[key] = static_cast<OdInt32>(found->second);
        } else {
            nameMap[key] = static_cast<OdInt32>(id);
        }
        addNameFile(name, path);
    }
}

void OdDgLineStyleDefRscMap::resolveReferences(std::size_t from) {
    // A reference the file does not define becomes absent (kind 0), not the first definition.
    auto remap = [&](OdInt32& type, OdInt32& id) {
        // A reference of kind 5 with id 12 looks in kindMaps[4]; if 12 is tied to position 3, the
        // id becomes 3 and the type stays. Types without a kind keep their id untouched.
        const int k = dgn::rscKindOfTypeCode(static_cast<OdUInt32>(type));
        if (k <= 0) return;
        const auto found = kindMaps[k - 1].find(static_cast<OdUInt32>(id));
        if (found == kindMaps[k - 1].end() || found->second >= definitions.size()) {
            type = 0;
            id = 0;
            return;
        }
        id = static_cast<OdInt32>(found->second);
    };
    for (std::size_t i = from; i < definitions.size(); ++i) {
        const OdDgLineStyleResourcePtr r = definitions[i]->getResource();
        if (auto* compound = dynamic_cast<OdDgCompoundLineStyleResource*>(r.get())) {
            for (OdDgCompoundComponentEntry& c : compound->components) remap(c.type, c.id);
        } else if (auto* point = dynamic_cast<OdDgLinePointResource*>(r.get())) {
            remap(point->baseType, point->baseId);
            for (OdDgLinePointSymbolEntry& s : point->symbols) remap(s.symbolType, s.symbolId);
        }
    }
}

void OdDgLineStyleDefRscMap::addNameFile(const OdString& name, const OdString& path) {
    for (const auto& pair : nameFiles)
        if (pair.first == name) return;
    nameFiles.emplace_back(name, path);
}

// Unlike valueOf, this tells an unknown name (-1) from the definition at position 0, and it
// refuses values outside the list.
OdInt64 OdDgLineStyleDefRscMap::positionOf(const OdString& name) const {
    const auto found = nameMap.find(dgn::keyOf(name));
    if (found == nameMap.end() || found->second < 0 || static_cast<std::size_t>(found->second) >= definitions.size())
        return -1;
    return found->second;
}

const OdDgLineStyleDefTableRecord* OdDgLineStyleDefRscMap::findDefinitionByName(const OdString& name) const {
    const OdInt64 at = positionOf(name);
    return at < 0 ? nullptr : definitions[static_cast<std::size_t>(at)].get();
}

// The kind only rules out absent references; it is not compared with the definition's own kind, so
// the caller has to check the class of the resource it gets.
const OdDgLineStyleDefTableRecord* OdDgLineStyleDefRscMap::getDefinitionAt(OdInt64 position, int kind) const {
    if (kind == 0 || kind == -1 || position < 0 || static_cast<OdUInt64>(position) >= definitions.size())
        return nullptr;
    return definitions[static_cast<std::size_t>(position)].get();
}

// Steps through the map from its start, so the cost grows with the position. The order is that of
// the name bytes.
OdString OdDgLineStyleDefRscMap::nameAt(OdUInt32 position) const {
    if (position >= nameMap.size()) return OdString();
    auto it = nameMap.begin();
    std::advance(it, position);
    return dgn::nameOfKey(it->first);
}

// 0 stands for an unknown name and is also the value of a name at position 0.
OdInt32 OdDgLineStyleDefRscMap::valueOf(const OdString& name) const {
    const auto found = nameMap.find(dgn::keyOf(name));
    return found == nameMap.end() ? 0 : found->second;
}

OdString OdDgLineStyleDefRscMap::filePathOf(const OdString& name) const {
    for (const auto& pair : nameFiles)
        if (pair.first == name) return pair.second;
    return OdString();
}

// ---- the process's map ----

namespace dgn {

// Returns a reference so that the installer can assign the hook. It has to be set before the files
// are loaded, since loadRscFiles looks at it once at its end.
RscSymbolFontBuilder& rscSymbolFontBuilder() {
    static RscSymbolFontBuilder hook = nullptr;
    return hook;
}
SymbolCellMaker& symbolCellMaker() {
    static SymbolCellMaker hook = nullptr;
    return hook;
}

namespace {
std::once_flag gMapOnce;
std::atomic<const OdDgLineStyleDefRscMap*> gMap{nullptr};
// Set while this thread reads the files: a database made meanwhile must not wait on itself.
thread_local bool tLoading = false;
}  // namespace

void initRscMap(const std::vector<OdString>& files, OdDbBaseHostAppServices* services) {
    // Entering call_once again from inside its own callable would block for good, so a nested call
    // on the loading thread returns at once.
    if (tLoading) return;
    std::call_once(gMapOnce, [&] {
        // Lives until the process ends; it is only read once built.
        auto* map = new OdDgLineStyleDefRscMap();
        // The release store pairs with the acquire load in lineStyleRscMap. Another thread should
        // come through initRscMap first: call_once holds it there until the map is filled.
        gMap.store(map, std::memory_order_release);
        tLoading = true;
        try {
            map->loadRscFiles(files, services);
        } catch (...) {
            // Cleared on this way out too, or the thread would skip its later calls. A callable
            // that throws does not use up the once flag, so the next caller starts again with a
            // new map.
            tLoading = false;
            throw;
        }
        tLoading = false;
    });
}

const OdDgLineStyleDefRscMap* lineStyleRscMap() { return gMap.load(std::memory_order_acquire); }
bool hasLineStyleRscMap() { return lineStyleRscMap() != nullptr; }

const OdDgLineStyleDefTableRecord* rscFindDefinitionByName(const OdString& name) {
    const OdDgLineStyleDefRscMap* map = lineStyleRscMap();
    return map ? map->findDefinitionByName(name) : nullptr;
}
const OdDgLineStyleDefTableRecord* rscGetDefinitionAt(OdInt64 position, int kind) {
    const OdDgLineStyleDefRscMap* map = lineStyleRscMap();
    return map ? map->getDefinitionAt(position, kind) : nullptr;
}
OdString rscNameAt(OdUInt32 position) {
    const OdDgLineStyleDefRscMap* map = lineStyleRscMap();
    return map ? map->nameAt(position) : OdString();
}
OdInt32 rscValueOf(const OdString& name) {
    const OdDgLineStyleDefRscMap* map = lineStyleRscMap();
    return map ? map->valueOf(name) : 0;
}
OdString rscFilePathOf(const OdString& name) {
    const OdDgLineStyleDefRscMap* map = lineStyleRscMap();
    return map ? map->filePathOf(name) : OdString();
}
OdUInt32 rscNameCount() {
    const OdDgLineStyleDefRscMap* map = lineStyleRscMap();
    return map ? map->nameCount() : 0;
}

}  // namespace dgn
