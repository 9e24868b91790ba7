// tree: the V8 block and chunk tree as the container loader builds it.

#include <cstdio>

#include "commands.h"
#include "dgn/dgn.h"

namespace dgn::inspect {
namespace {

// Prints the storage tree of a design by recursion: a block gives its own line, then its child
// blocks, then its chunks, two spaces deeper per level. Opening and error reporting sit in
// withDesign, which takes the work as a callback and turns failures into exit codes, and tree
// passes it the printing.
std::string name(const OdString& s) { return utf8(std::u16string(s.c_str(), static_cast<size_t>(s.getLength()))); }
std::string className(const OdRxObject* o) { return o->isA() ? name(o->isA()->name()) : "?"; }

void printChunk(const OdDgBaseChunk* chunk, int depth) {
    // The %*s with an empty string pads by the given width, so depth 3 indents six spaces. The
    // queries below append details that apply to particular chunk classes.
    std::printf("%*s%s %s size=%u result=%d", depth * 2, "", name(chunk->getName()).c_str(), className(chunk).c_str(),
                chunk->size(), static_cast<int>(chunk->loadResult()));
    if (auto zip = OdSmartPtr<OdDgZipChunk>::query(chunk)) std::printf(" header=%u", zip->headerLength());
    if (auto el = OdDgElementChunkPtr::query(chunk))
        std::printf(" count=%u records=%u", el->storedCount(), el->numRecords());
    if (auto xa = OdDgXAttributeChunkPtr::query(chunk))
        std::printf(" sets=%u", static_cast<unsigned>(xa->sets().size()));
    std::printf("\n");
    if (auto xa = OdDgXAttributeChunkPtr::query(chunk)) {
        for (const OdDgXAttributeSetPtr& set : xa->sets()) {
            std::printf("%*sset handle=%llu records=%u", depth * 2 + 2, "",
                        static_cast<unsigned long long>(set->elementHandle),
                        static_cast<unsigned>(set->records.size()));
            // Records read handler:attribute:bytes, with a trailing f when the flag is set;
            // 22:1:40f is a flagged record of 40 bytes.
            for (const auto& r : set->records)
                std::printf(" %u:%u:%u%s", r.handlerId, r.xAttrId, static_cast<unsigned>(r.xAttrData.size()),
                            r.flag ? "f" : "");
            std::printf("\n");
        }
    }
}

void printBlock(const OdDgBaseBlock* block, int depth, bool root) {
    std::printf("%*s%s/ %s\n", depth * 2, "", root ? "" : name(block->getName()).c_str(), className(block).c_str());
    for (OdUInt32 i = 0; i < block->numBlocks(); ++i) printBlock(block->getBlockAt(i), depth + 1, false);
    for (OdUInt32 i = 0; i < block->numChunks(); ++i) printChunk(block->getChunkAt(i), depth + 1);
}

}  // namespace

// Returns 0 on success, 2 when the compound file cannot be opened and 3 when a kit error is raised
// while loading the design or inside use.
int withDesign(const std::string& path, const std::function<void(const OdDgFile* file)>& use) {
    OdDgOle2StoragePtr root = OdDgOle2StoragePortableImpl::openNativeFile(path);
    if (!root) {
        const int why = static_cast<int>(OdDgOle2StoragePortableImpl::lastOpenResult());
        // The V7 trial read is made just for these two open errors, since it parses the whole
        // file; other errors go straight to the general message.
        if ((why == cfNotCompoundFile || why == cfIoError) && isV7Design(path)) {
            std::fprintf(stderr,
                         "dgn-inspect: %s: a V7 design, which has no V8 storages or records: \"v7 records\" lists its "
                         "records; load, draw and the other listings convert it\n",
                         path.c_str());
            return 2;
        }
        std::fprintf(stderr, "dgn-inspect: %s: compound file error %d\n", path.c_str(), why);
        return 2;
    }
    try {
        OdDgFilePtr file = OdDgFile::openStorage(root, OdString::fromUtf8(path));
        root = nullptr;
        // Runs inside the try, so an error thrown by the callback also yields code 3, after
        // whatever it has already printed.
        use(file);
    } catch (const OdError& e) {
        std::printf("error=%d\n", static_cast<int>(e.code()));
        return 3;
    }
    return 0;
}

int tree(const Args& args) {
    if (args.size() != 1) return 1;
    return withDesign(args[0], [](const OdDgFile* file) {
        printBlock(file, 0, true);
        std::printf("elements=%u\n", file->numElements());
    });
}

}  // namespace dgn::inspect
