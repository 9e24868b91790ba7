/*
 * Opens a compound file through a table of I/O functions and hands out storage and stream handles
 * for reading it. Opening checks the header, then loads the sector tables, which the directory
 * needs, and finally walks the directory tree once, so that later code can follow its links
 * without checking them again. Handles refer to directory entries by index and form a tree of
 * their own, in which closing a storage closes what was opened beneath it. Streams below the
 * cutoff size are read through one hidden stream shared by the whole file. Files being written use
 * the same handles and close path, with flushing and write-back done by the writer's functions.
 */
#include "file/cf_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

#include "file/cf_file_impl.h"
#include "file/cf_writer.h"
#include "platform/common/byte_order.h"

namespace {

int64_t fileTimeToUnix(uint64_t value) {
    // Zero means no time was recorded and stays zero instead of becoming a date in 1601. For
    // example, 116444736000000000 / 10000000 is 11644473600, which gives 0, the start of 1970.
    if (value == 0) return 0;
    // 100-nanosecond units since 1601; the epochs lie 11644473600 seconds apart.
    return static_cast<int64_t>(value / 10000000u) - 11644473600LL;
}

// Disk table.
size_t diskRead(CfIoFunctions* io, void* buffer, size_t itemSize, size_t itemCount) {
    // Returns the number of whole items, not bytes. Callers that pass the full length as the item
    // size and a count of 1 therefore get 1 for a complete read and 0 for a short one.
    return std::fread(buffer, itemSize, itemCount, static_cast<FILE*>(io->handle));
}
size_t diskWrite(CfIoFunctions* io, const void* buffer, size_t itemSize, size_t itemCount) {
    return std::fwrite(buffer, itemSize, itemCount, static_cast<FILE*>(io->handle));
}
int diskClose(CfIoFunctions* io) {
    int rc = io->handle ? std::fclose(static_cast<FILE*>(io->handle)) : 0;
    // The table itself is freed here along with the file, so io must not be used after its close
    // function has run.
    delete io;
    return rc;
}
int diskSeek(CfIoFunctions* io, int64_t offset, int origin) {
    // Origin 0 is the start and 1 the current position; any other value counts as the end.
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    return fseeko(static_cast<FILE*>(io->handle), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
}
int64_t diskTell(CfIoFunctions* io) { return static_cast<int64_t>(ftello(static_cast<FILE*>(io->handle))); }
// The disk table is opened with "rb", so changing the file's size is refused.
int diskSetSize(CfIoFunctions*, uint64_t) { return -1; }

}  // namespace

// Defined here rather than in the header because destroying impl needs the full definition of
// Impl. It does not close open handles; CfFile::close does that before deleting the file.
CfFile::~CfFile() = default;

namespace cfb {

// Maps one UTF-16 unit to exactly one unit, so a name keeps its length when folded. Units outside
// the ranges below, surrogate halves among them, come back unchanged.
char16_t upperCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    if (c < 0xB5) return c;
    if (c == 0xB5) return 0x39C;
    // 0xF7 is the division sign, which sits among the lower-case letters but has no capital. For
    // example, 0xE9 becomes 0xC9.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 0x20);
    // The capital of this letter lies outside Latin-1, so the fixed distance of 0x20 does not
    // apply.
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Pairs: upper case even below 0x138 and above 0x149 ... odd between.
        if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? static_cast<char16_t>(c - 1) : c;
        // In these two ranges the capital is the odd unit of the pair: 0x13A becomes 0x139, and
        // 0x139 stays.
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : static_cast<char16_t>(c - 1);
        // Reached by 0x138, 0x149, 0x178 and 0x17F, which belong to none of the pairs above.
        return c;
    }
    // 0x3C2 is the final sigma; subtracting 0x20 would give 0x3A2, which is not a letter.
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 0x20);
    // This block lies 0x50 above its capitals, not 0x20: 0x451 becomes 0x401.
    if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 0x50);
    return c;
}

bool namesMatch(const std::u16string& a, const std::u16string& b) {
    // Comparing lengths first is sound because folding does not change a name's length, and it
    // keeps b[i] in range below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upperCase(a[i]) != upperCase(b[i])) return false;
    return true;
}

}  // namespace cfb

// Fills the tables in the order they depend on each other: header, DIFAT, FAT, mini FAT,
// directory. On failure it leaves io open; openOnIo decides whether to close it.
CfResult CfFile::Impl::open() {
    if (io->seek(io, 0, 2) != 0) return cfIoError;
    int64_t end = io->tell(io);
    if (end < 0) return cfIoError;
    fileLength = static_cast<uint64_t>(end);
    // Measuring the length left the position at the end, and the header is read from wherever the
    // position is.
    if (io->seek(io, 0, 0) != 0) return cfIoError;
    if (io->read(io, header, kHeaderSize, 1) != 1) return cfIoError;
    // The byte-order field holds the bytes FE FF on disk, which marks the little-endian layout
    // that all the loads here assume.
    if (std::memcmp(header, kSignature, 8) != 0 || load_le16(header + 28) != 0xFFFE) return cfNotCompoundFile;
    majorVersion = load_le16(header + 26);
    const uint16_t sectorShift = load_le16(header + 30);
    const uint16_t miniShift = load_le16(header + 32);
    miniCutoff = load_le32(header + 56);
    // Version 3 files use 512-byte sectors, version 4 files 4096-byte ones; nothing else is read.
    const bool knownShift = (majorVersion == 3 && sectorShift == 9) || (majorVersion == 4 && sectorShift == 12);
    // A mini shift of 6 means 64-byte mini sectors. CfStream::read depends on this, since its
    // buffer for one mini sector has a fixed 64 bytes.
    if (!knownShift || miniShift != 6 || miniCutoff != 4096) return cfCorrupt;
    sectorSize = 1u << sectorShift;
    miniSectorSize = 1u << miniShift;
    // The DIFAT entries of the header lie at 76..511.
    if (io->read(io, header + kHeaderSize, 512 - kHeaderSize, 1) != 1) return cfIoError;

    const uint32_t fatCount = load_le32(header + 44);
    const uint32_t firstDirectory = load_le32(header + 48);
    const uint32_t firstMiniFat = load_le32(header + 60);
    const uint32_t miniFatCount = load_le32(header + 64);
    uint32_t nextDifat = load_le32(header + 68);
    const uint32_t difatCount = load_le32(header + 72);
    // Rounded up so that a partial last sector counts. With 512-byte sectors a file of 1537 bytes
    // has 4, and one of them is taken by the header, which leaves 3 in fileSectors.
    const uint64_t sectorsInFile = (fileLength + sectorSize - 1) / sectorSize;
    fileSectors = sectorsInFile > 0 ? sectorsInFile - 1 : 0;
    // Tested before anything is reserved, so a header claiming a huge count cannot cause an
    // allocation out of proportion to the file.
    if (fatCount > sectorsInFile || miniFatCount > sectorsInFile || difatCount > sectorsInFile) return cfCorrupt;

    try {
        cache.assign(sectorSize, 0);
        std::vector<uint32_t> fatSectors;
        fatSectors.reserve(fatCount);
        // The first FAT sector numbers are in the header itself; the loop after this one runs only
        // when the file has more than fit there.
        for (size_t i = 0; i < std::min<size_t>(fatCount, kHeaderDifatCount); ++i)
            fatSectors.push_back(load_le32(header + 76 + 4 * i));
        // The last 4 bytes of a DIFAT sector link to the next one, so a 512-byte sector carries
        // 127 numbers and one link.
        const uint32_t perDifat = sectorSize / 4 - 1;
        while (fatSectors.size() < fatCount) {
            // The list of DIFAT sectors holds the header's count: a chain that needs more, or comes
            // back to a sector it visited, is corrupt.
            if (difatSectors.size() >= difatCount || nextDifat == kEndOfChain || nextDifat == kFreeSect)
                return cfCorrupt;
            if (std::find(difatSectors.begin(), difatSectors.end(), nextDifat) != difatSectors.end()) return cfCorrupt;
            difatSectors.push_back(nextDifat);
            const uint8_t* data = nullptr;
            if (CfResult rc = sector(nextDifat, &data); rc != cfOk) return rc;
            for (uint32_t i = 0; i < perDifat && fatSectors.size() < fatCount; ++i)
                fatSectors.push_back(load_le32(data + 4 * i));
            nextDifat = load_le32(data + 4 * perDifat);
        }
        if (CfResult rc = loadTable(fatSectors, &fat); rc != cfOk) return cfCorrupt;

        if (miniFatCount != 0) {
            std::vector<uint32_t> miniFatSectors;
            if (CfResult rc = chain(fat, firstMiniFat, miniFatCount, &miniFatSectors); rc != cfOk) return rc;
            if (CfResult rc = loadTable(miniFatSectors, &miniFat); rc != cfOk) return rc;
        }
        // The directory's length is not known beforehand, so 0 is passed where the mini FAT call
        // gives its sector count. The number of sectors found then decides how many entries there
        // are.
        if (CfResult rc = chain(fat, firstDirectory, 0, &directorySectors); rc != cfOk) return rc;
        if (directorySectors.empty()) return cfCorrupt;
        if (CfResult rc = loadDirectory(); rc != cfOk) return rc;
    } catch (const std::bad_alloc&) {
        return cfNoMemory;
    }

    // Entry 0 exists: the directory has at least one sector, and a sector yields 4 entries of 128
    // bytes at 512 bytes or 32 at 4096.
    const DirEntry& rootEntry = entries[0];
    if (rootEntry.type != 1 && rootEntry.type != 5) return cfNotStorage;
    // The mini stream's chain must be sound when there is one.
    if (rootEntry.startSector != kEndOfChain && rootEntry.startSector != kFreeSect) {
        try {
            // The list is thrown away, as only the result of the walk matters here. openStreamOn
            // builds the list that is used when the first small stream with data is opened.
            std::vector<uint32_t> ministream;
            if (CfResult rc = chain(fat, rootEntry.startSector, 0, &ministream); rc != cfOk) return rc;
        } catch (const std::bad_alloc&) {
            return cfNoMemory;
        }
    }
    return cfOk;
}

// Works in two passes: the first decodes the 128-byte records in index order, the second follows
// the links from the root and fills in parent and owner.
CfResult CfFile::Impl::loadDirectory() {
    const uint32_t perSector = sectorSize / 128;
    const size_t count = directorySectors.size() * perSector;
    entries.assign(count, DirEntry());
    for (size_t i = 0; i < count; ++i) {
        DirEntry& e = entries[i];
        const uint8_t* data = nullptr;
        // An unreadable sector does not end the load. Its entries are marked as invalid streams,
        // and the other sectors are still decoded.
        if (sector(directorySectors[i / perSector], &data) != cfOk) {
            e.type = 2;
            e.valid = false;
            continue;
        }
        // With 4 entries to a sector, entry 5 is in the second directory sector, slot 1, at byte
        // 128.
        const uint8_t* p = data + (i % perSector) * 128;
        // The name ends at the first zero unit, or after 32 units when there is none.
        for (int k = 0; k < 32; ++k) {
            char16_t unit = load_le16(p + 2 * k);
            if (unit == 0) break;
            e.name.push_back(unit);
        }
        e.type = p[66];
        e.colour = p[67];
        e.left = static_cast<int32_t>(load_le32(p + 68));
        e.right = static_cast<int32_t>(load_le32(p + 72));
        e.child = static_cast<int32_t>(load_le32(p + 76));
        std::memcpy(e.classId, p + 80, 16);
        e.stateBits = load_le32(p + 96);
        e.creationTime = fileTimeToUnix(load_le64(p + 100));
        e.modificationTime = fileTimeToUnix(load_le64(p + 108));
        e.startSector = load_le32(p + 116);
        // Version 3 files define only the low 32 bits of the size; the upper half may hold
        // leftover data and is ignored.
        e.size = majorVersion >= 4 ? load_le64(p + 120) : load_le32(p + 120);
        // -1 is the mark for no link, stored as 0xFFFFFFFF. Any other negative link turns the
        // entry into an empty stream without links, so the walk below does not go on from it.
        // Links that are too large are left for the walk to reject.
        if (e.left < -1 || e.right < -1 || e.child < -1) {
            e.type = 2;
            e.size = 0;
            e.left = e.right = e.child = -1;
            e.valid = false;
        }
    }

    // Parents from entry 0. Every link reached must name an entry, each entry is reached once, and
    // storages nest at most kMaxNesting deep; anything else is corrupt.
    std::vector<uint8_t> visited(count, 0);
    // parent is the entry above in the tree of siblings, or -1 at its top; owner is the storage
    // that contains the entry. Both are -1 for entry 0.
    struct Item {
        int32_t index;
        int32_t parent;
        int32_t owner;
        int depth;
    };
    // An explicit stack replaces recursion, because siblings linked in one long chain could
    // otherwise exhaust the call stack.
    std::vector<Item> work{{0, -1, -1, 0}};
    while (!work.empty()) {
        Item item = work.back();
        work.pop_back();
        if (item.index < 0 || static_cast<size_t>(item.index) >= count) return cfCorrupt;
        // A second visit means a loop or an entry shared by two places. Refusing it also bounds
        // the walk to the number of entries.
        if (visited[item.index]) return cfCorrupt;
        visited[item.index] = 1;
        DirEntry& e = entries[item.index];
        // Types are checked just for entries that can be reached; records no link leads to may
        // hold anything.
        if (e.type != 0 && e.type != 1 && e.type != 2 && e.type != 5) return cfInvalidArgument;
        e.parent = item.parent;
        e.owner = item.owner;
        // Siblings keep the owner and depth of the entry that links to them, so only real nesting
        // counts towards kMaxNesting. If entry 0 has child 3 and entry 3 has right sibling 5, then
        // 3 gets parent -1 and owner 0, and 5 gets parent 3 and owner 0.
        if (e.left != -1) work.push_back({e.left, item.index, item.owner, item.depth});
        if (e.right != -1) work.push_back({e.right, item.index, item.owner, item.depth});
        if (e.child != -1) {
            if (item.depth + 1 > kMaxNesting) return cfCorrupt;
            work.push_back({e.child, -1, item.index, item.depth + 1});
        }
    }
    return cfOk;
}

namespace {

CfFile::Impl* implOf(CfFile* file) { return file ? file->impl.get() : nullptr; }

void fillInfo(CfFile::Impl* f, const DirEntry& e, CfEntryInfo* info) {
    info->name = e.name;
    // Kind 1 is a stream; storages and the root both report 0.
    info->kind = e.type == 2 ? 1 : 0;
    info->stateBits = e.stateBits;
    info->size = e.size;
    info->creationTime = e.creationTime;
    info->modificationTime = e.modificationTime;
    info->mode = f->mode;
    std::memcpy(info->classId, e.classId, 16);
    // The index is worked out from the address, so e must be a reference into f->entries and not a
    // copy.
    info->entry = static_cast<int32_t>(&e - f->entries.data());
}

CfResult entryInfo(CfFile* file, int32_t index, CfEntryInfo* info) {
    CfFile::Impl* f = implOf(file);
    if (!f || !info || index < 0 || static_cast<size_t>(index) >= f->entries.size()) return cfInvalidArgument;
    const DirEntry& e = f->entries[index];
    // Unused entries of type 0 have nothing to describe and are refused.
    if (e.type != 1 && e.type != 2 && e.type != 5) return cfInvalidArgument;
    fillInfo(f, e, info);
    return cfOk;
}

// The children of a storage entry in sibling-tree pre-order. The tree was checked at open (links
// in range, each entry reached once), so this terminates.
std::vector<int32_t> childrenOf(CfFile::Impl* f, int32_t index) {
    std::vector<int32_t> out;
    std::vector<int32_t> work;
    if (f->entries[index].child != -1) work.push_back(f->entries[index].child);
    while (!work.empty()) {
        int32_t n = work.back();
        work.pop_back();
        out.push_back(n);
        const DirEntry& e = f->entries[n];
        // The right link is pushed first so that the left one is taken off first. A child 3 with
        // left 1 and right 5 is listed as 3, 1, 5.
        if (e.right != -1) work.push_back(e.right);
        if (e.left != -1) work.push_back(e.left);
    }
    return out;
}

std::u16string upperCased(const std::u16string& name) {
    std::u16string out(name);
    for (char16_t& c : out) c = cfb::upperCase(c);
    return out;
}

// A child by name: an exact match first, else the first that matches without case. Names of
// another length never match. A file opened for reading answers from its storage's name index, so
// that opening each of a storage's streams by name stays linear in their number.
CfResult lookup(CfFile::Impl* f, int32_t storageEntry, const std::u16string& name, int32_t* found) {
    const DirEntry& s = f->entries[storageEntry];
    if (s.type != 1 && s.type != 5) return cfInvalidArgument;
    if (s.child == -1) return cfNotFound;
    try {
        // The index is built once and not updated here, so it serves only files whose entries stay
        // as they were loaded. A writable file is searched through its current children further
        // down.
        if (!f->writable) {
            auto [at, fresh] = f->nameIndexes.try_emplace(storageEntry);
            CfNameIndex& index = at->second;
            if (fresh) {
                try {
                    const std::vector<int32_t> kids = childrenOf(f, storageEntry);
                    index.exact.reserve(kids.size());
                    index.folded.reserve(kids.size());
                    for (int32_t k : kids) {
                        // emplace keeps the first entry stored under a key. Among equal names the
                        // earliest in pre-order wins, as it does in the scan for writable files.
                        index.exact.emplace(f->entries[k].name, k);
                        index.folded.emplace(upperCased(f->entries[k].name), k);
                    }
                } catch (const std::bad_alloc&) {
                    f->nameIndexes.erase(at);  // no half index answers a later lookup
                    throw;
                }
            }
            // With children "Foo" and "FOO", asking for "FOO" finds that one, while "foo" finds
            // whichever comes first in pre-order.
            if (const auto exact = index.exact.find(name); exact != index.exact.end()) {
                *found = exact->second;
                return cfOk;
            }
            const auto folded = index.folded.find(upperCased(name));
            if (folded == index.folded.end()) return cfNotFound;
            *found = folded->second;
            return cfOk;
        }
        // Two passes are needed: in a single one, an early match that differs in case would hide
        // an exact match later in the list.
        const std::vector<int32_t> kids = childrenOf(f, storageEntry);
        for (int32_t k : kids)
            if (f->entries[k].name == name) {
                *found = k;
                return cfOk;
            }
        for (int32_t k : kids)
            if (cfb::namesMatch(f->entries[k].name, name)) {
                *found = k;
                return cfOk;
            }
    } catch (const std::bad_alloc&) {
        return cfNoMemory;
    }
    return cfNotFound;
}

// From the most recently opened: a storage closes its children last first, and a caller that
// opens, reads and closes one stream at a time has it at the end.
void removeChild(CfStorage* parent, void* handle) {
    // The root storage and the file's shared mini stream have no parent and are in no list.
    if (!parent) return;
    auto& list = parent->children;
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->handle == handle) {
            // The base of a reverse iterator points one element past the one it refers to, so it
            // is advanced once before being converted for erase.
            list.erase(std::next(it).base());
            return;
        }
}

CfResult openStreamOn(CfFile* file, CfStorage* parent, int32_t index, int mode, CfStream** out);

CfResult closeStreamHandle(CfStream* stream) {
    // In a file made for writing the stream's last sector and its entry are finished first; the
    // handle goes whatever that returns.
    const CfResult rc = implOf(stream->file)->writable ? cfFinishStream(stream) : cfOk;
    removeChild(stream->parent, stream);
    // This releases the handle's share of the chain. The entry holds just a weak reference, so the
    // sector list goes with the last handle on that stream.
    delete stream;
    return rc;
}

// The first failure of what it closes is returned; everything is closed all the same.
CfResult closeStorageHandle(CfStorage* storage) {
    CfResult rc = cfOk;
    while (!storage->children.empty()) {
        // Copied, not referenced, because closing the child erases its element from this list
        // through removeChild. That erasure is also what ends the loop.
        CfStorage::Child last = storage->children.back();
        const CfResult one = last.kind == 0 ? closeStorageHandle(static_cast<CfStorage*>(last.handle))
                                            : closeStreamHandle(static_cast<CfStream*>(last.handle));
        if (rc == cfOk) rc = one;
    }
    if (implOf(storage->file)->writable) cfFinishStorage(storage);
    removeChild(storage->parent, storage);
    delete storage;
    return rc;
}

// Handles opened on the same entry share one chain, with its size and sector list, while each
// keeps its own position. The entry's weak reference lets a later open find a chain that is still
// in use.
CfResult openStreamOn(CfFile* file, CfStorage* parent, int32_t index, int mode, CfStream** out) {
    CfFile::Impl* f = implOf(file);
    DirEntry& e = f->entries[index];
    // Type 5, the root, is accepted because its data is the mini stream, which is opened through
    // this same function.
    if (e.type != 2 && e.type != 5) return cfNotStream;
    std::shared_ptr<CfStreamChain> chain = e.chain.lock();
    try {
        if (!chain) {
            auto fresh = std::make_shared<CfStreamChain>();
            fresh->size = e.size;
            // The root is excluded whatever its size, since the mini stream lies in regular
            // sectors and could not be found through itself. For other streams, 4095 bytes is
            // small and 4096 is regular.
            fresh->small = e.type != 5 && e.size < f->miniCutoff;
            const std::vector<uint32_t>& table = fresh->small ? f->miniFat : f->fat;
            const uint64_t unit = fresh->small ? f->miniSectorSize : f->sectorSize;
            // Rounded up to whole sectors: a small stream of 100 bytes takes (100 + 63) / 64 = 2
            // mini sectors.
            const uint64_t positions = (fresh->size + unit - 1) / unit;
            // Bounded before the list is allocated: a regular stream cannot hold more sectors than
            // the file, a small one more mini sectors than the mini stream.
            const uint64_t ministreamSize = f->entries[0].size;
            if (fresh->small ? positions > (ministreamSize + unit - 1) / unit : positions > f->fileSectors)
                return cfCorrupt;
            // An empty stream has no chain to follow, so its start sector is not looked at.
            if (positions > 0) {
                if (CfResult rc = f->chain(table, e.startSector, positions, &fresh->sectors); rc != cfOk) return rc;
            }
            // The mini stream is opened when first needed and kept until CfFile::close. It gets no
            // parent, so closing a storage does not take it away from other streams. The recursion
            // goes one level deep, as a type 5 entry is not small.
            if (fresh->small && positions > 0 && !f->miniStream) {
                if (CfResult rc = openStreamOn(file, nullptr, 0, mode, &f->miniStream); rc != cfOk) return rc;
            }
            chain = fresh;
            // Published after the chain has been checked, so a failed open leaves nothing for a
            // later one to pick up.
            e.chain = chain;
        }
        auto* stream = new CfStream;
        stream->file = file;
        stream->entry = index;
        stream->parent = parent;
        stream->mode = mode;
        stream->chain = std::move(chain);
        if (parent) parent->children.push_back({1, stream});
        *out = stream;
    } catch (const std::bad_alloc&) {
        return cfNoMemory;
    }
    return cfOk;
}

}  // namespace

// The caller owns the returned table and frees it by calling its close function. A file that
// cannot be opened gives a null pointer.
CfIoFunctions* cfOpenDiskIo(const std::string& nativePath) {
    FILE* fp = std::fopen(nativePath.c_str(), "rb");
    if (!fp) return nullptr;
    // Must come before the first read. The larger buffer lets many sector-sized reads be served
    // without a system call.
    std::setvbuf(fp, nullptr, _IOFBF, 64 * 1024);
    auto* io = new CfIoFunctions;
    io->handle = fp;
    io->read = diskRead;
    io->write = diskWrite;
    io->close = diskClose;
    io->seek = diskSeek;
    io->tell = diskTell;
    io->setSize = diskSetSize;
    return io;
}

CfResult CfFile::openForReading(const std::string& nativePath, int mode, CfFile** file) {
    if (!file || nativePath.empty()) return cfInvalidArgument;
    // Mode 0 is reading, the one mode served here; others are refused before the disk is touched.
    if (mode != 0) return cfRefused;
    CfIoFunctions* io = cfOpenDiskIo(nativePath);
    if (!io) return cfCannotOpen;
    CfResult rc = openOnIo(io, file, true, mode);
    return rc;
}

CfResult CfFile::openOnIo(CfIoFunctions* io, CfFile** file, bool ownsIo, int mode) {
    // Just the functions that reading needs are required; a table may leave write, setSize and
    // close empty.
    if (!io || !file || !io->read || !io->seek || !io->tell) return cfInvalidArgument;
    if (mode != 0) return cfRefused;
    auto* created = new (std::nothrow) CfFile;
    if (!created) return cfNoMemory;
    try {
        created->impl = std::make_unique<Impl>();
    } catch (const std::bad_alloc&) {
        delete created;
        return cfNoMemory;
    }
    Impl* f = created->impl.get();
    f->io = io;
    f->mode = mode;
    CfResult rc = f->open();
    if (rc == cfOk) {
        f->root = new (std::nothrow) CfStorage;
        if (!f->root) rc = cfNoMemory;
    }
    if (rc != cfOk) {
        if (ownsIo && io->close) io->close(io);
        delete created;
        return rc;
    }
    // From now on CfFile::close closes the table. Until this point a failed open handled it above,
    // and a table the file does not own stays with the caller.
    f->ownsIo = ownsIo;
    f->root->file = created;
    f->root->entry = 0;
    f->root->mode = mode;
    *file = created;
    return cfOk;
}

// Hands out the file's one root handle, not a new one. It lives until CfFile::close, and
// CfStorage::close refuses it.
CfResult CfFile::rootStorage(CfFile* file, CfStorage** storage) {
    CfFile::Impl* f = implOf(file);
    if (!f || !storage) return cfInvalidArgument;
    if (!f->root) return cfNotFound;
    *storage = f->root;
    return cfOk;
}

// Ends the file and all handles opened from it, so none may be used afterwards. The file is
// deleted even when a failure is returned.
CfResult CfFile::close(CfFile* file) {
    CfFile::Impl* f = implOf(file);
    if (!f) return cfInvalidArgument;
    if (f->writable) cfResetWriteStep();
    CfResult rc = cfOk;
    if (f->root) rc = closeStorageHandle(f->root);
    f->root = nullptr;
    // Closed after the root and everything beneath it, because small streams work through this
    // stream until they are closed.
    if (f->miniStream) closeStreamHandle(f->miniStream);
    f->miniStream = nullptr;
    if (f->writable) {
        // A stream that lost data, here or through a handle closed before, keeps the file from
        // being written back: the failure and its step are the close's.
        if (f->writeFailure != cfOk) {
            rc = f->writeFailure;
            cfResetWriteStep();
            cfWriteFailed(rc, f->writeFailureStep);
        }
        // Write-back runs only if every earlier step succeeded, and the commit after it only if
        // write-back did too, so a failed write is not moved into place.
        if (rc == cfOk) rc = cfWriteBack(f);
        if (rc == cfOk && f->commit && f->commit(f->io) != 0)
            rc = cfWriteFailed(cfIoError, "renaming the file into place");
    }
    if (f->ownsIo && f->io && f->io->close) f->io->close(f->io);
    delete file;
    return rc;
}

CfResult CfStorage::openStorage(CfStorage* parent, const std::u16string& name, CfStorage** storage) {
    if (!parent || !storage || name.empty()) return cfInvalidArgument;
    // Modes 0 and 2 allow reading; mode 1 does not, so its storages cannot be searched.
    if (parent->mode != 0 && parent->mode != 2) return cfInvalidArgument;
    CfFile::Impl* f = implOf(parent->file);
    int32_t index = -1;
    if (CfResult rc = lookup(f, parent->entry, name, &index); rc != cfOk) return rc;
    return openStorageAt(parent, index, storage);
}

// Takes an index such as CfEntryInfo::entry, which tells apart children whose names are equal.
// Repeated calls for one index give separate handles, each with its own place in the parent's
// list.
CfResult CfStorage::openStorageAt(CfStorage* parent, int32_t index, CfStorage** storage) {
    if (!parent || !storage) return cfInvalidArgument;
    if (parent->mode != 0 && parent->mode != 2) return cfInvalidArgument;
    CfFile::Impl* f = implOf(parent->file);
    // The owner test limits the index to direct children of this storage; an entry elsewhere in
    // the tree counts as not found.
    if (index < 0 || static_cast<size_t>(index) >= f->entries.size() || f->entries[index].owner != parent->entry)
        return cfNotFound;
    const DirEntry& e = f->entries[index];
    if (e.type != 1 && e.type != 5) return cfNotStorage;
    auto* s = new (std::nothrow) CfStorage;
    if (!s) return cfNoMemory;
    s->file = parent->file;
    s->entry = index;
    s->parent = parent;
    s->mode = parent->mode;
    try {
        // The parent's list is what closes this handle if the caller does not. If it cannot be
        // added, the handle is deleted and the caller's pointer is left alone.
        parent->children.push_back({0, s});
    } catch (const std::bad_alloc&) {
        delete s;
        return cfNoMemory;
    }
    *storage = s;
    return cfOk;
}

CfResult CfStorage::openStream(CfStorage* parent, const std::u16string& name, CfStream** stream) {
    if (!parent || !stream || name.empty()) return cfInvalidArgument;
    if (parent->mode == 1) return cfRefused;
    CfFile::Impl* f = implOf(parent->file);
    int32_t index = -1;
    if (CfResult rc = lookup(f, parent->entry, name, &index); rc != cfOk) return rc;
    return openStreamOn(parent->file, parent, index, parent->mode, stream);
}

CfResult CfStorage::openStreamAt(CfStorage* parent, int32_t index, CfStream** stream) {
    if (!parent || !stream) return cfInvalidArgument;
    if (parent->mode == 1) return cfRefused;
    CfFile::Impl* f = implOf(parent->file);
    if (index < 0 || static_cast<size_t>(index) >= f->entries.size() || f->entries[index].owner != parent->entry)
        return cfNotFound;
    return openStreamOn(parent->file, parent, index, parent->mode, stream);
}

CfResult CfStorage::info(CfStorage* storage, CfEntryInfo* info) {
    if (!storage) return cfInvalidArgument;
    return entryInfo(storage->file, storage->entry, info);
}

CfResult CfStorage::list(CfStorage* storage, std::vector<CfEntryInfo>* infos) {
    if (!storage || !infos) return cfInvalidArgument;
    CfFile::Impl* f = implOf(storage->file);
    const DirEntry& s = f->entries[storage->entry];
    if (s.type != 1 && s.type != 5) return cfInvalidArgument;
    try {
        std::vector<int32_t> kids = childrenOf(f, storage->entry);
        // Built aside and moved over at the end, so a failure part of the way leaves the caller's
        // list as it was.
        std::vector<CfEntryInfo> out(kids.size());
        for (size_t i = 0; i < kids.size(); ++i)
            if (CfResult rc = entryInfo(storage->file, kids[i], &out[i]); rc != cfOk) return rc;
        *infos = std::move(out);
    } catch (const std::bad_alloc&) {
        return cfNoMemory;
    }
    return cfOk;
}

CfResult CfStorage::close(CfStorage* storage) {
    // Each can finish or flush a stream being written: a failure then names its own step.
    cfResetWriteStep();
    if (!storage) return cfInvalidArgument;
    // A storage without a parent is the root, which belongs to the file and is closed with it.
    if (!storage->parent) return cfInvalidArgument;
    return closeStorageHandle(storage);
}

// On entry length is the number of bytes wanted, on return the number delivered. A 100-byte stream
// at position 90 asked for 50 gives 10 and cfOk; the next call gives 0 and cfEndOfStream.
CfResult CfStream::read(CfStream* stream, void* buffer, uint32_t* length) {
    cfResetWriteStep();
    if (!stream || !buffer || !length) return cfInvalidArgument;
    if (stream->mode != 0 && stream->mode != 2) return cfInvalidArgument;
    if (*length == 0) return cfOk;
    // Bytes still in the write buffer must reach the sectors first, or the read would miss them.
    if (stream->bufferDirty) {
        if (CfResult rc = cfFlushStream(stream); rc != cfOk) return rc;
    }
    CfStreamChain& chain = *stream->chain;
    if (stream->position >= chain.size) {
        *length = 0;
        return cfEndOfStream;
    }
    CfFile::Impl* f = implOf(stream->file);
    uint64_t want = std::min<uint64_t>(*length, chain.size - stream->position);
    const uint32_t unit = chain.small ? f->miniSectorSize : f->sectorSize;
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    CfResult rc = cfOk;
    uint8_t mini[64];
    while (done < want) {
        const uint64_t pos = stream->position + done;
        // With 512-byte sectors, position 1000 is in slot 1 at byte 488. A read of 100 bytes from
        // there copies 24 bytes and then 76 from the next slot.
        const uint64_t slot = pos / unit;
        const uint32_t within = static_cast<uint32_t>(pos % unit);
        // A size larger than the chain covers ends in an error rather than an index past the list.
        if (slot >= chain.sectors.size()) {
            rc = cfCorrupt;
            break;
        }
        const uint8_t* data = nullptr;
        if (!chain.small && within == 0 && want - done >= unit) {
            // Consecutive whole sectors go to the caller in one read.
            const uint32_t first = chain.sectors[slot];
            uint64_t run = 1;
            const uint64_t most = (want - done) / unit;
            while (run < most && slot + run < chain.sectors.size() && chain.sectors[slot + run] == first + run) ++run;
            // The 1 added stands for the header, which takes the place of one sector at the start.
            // Sectors 4 to 6 of 512 bytes end at (4 + 3 + 1) * 512 = 4096. A run that passes the
            // end of the file, or a single sector, goes through the one-sector path below.
            if ((static_cast<uint64_t>(first) + run + 1) * unit <= f->fileLength && run > 1) {
                if ((rc = f->readRun(first, static_cast<uint32_t>(run), out + done)) != cfOk) break;
                done += run * unit;
                continue;
            }
        }
        if (chain.small) {
            CfStream* ms = f->miniStream;
            const uint64_t at = static_cast<uint64_t>(chain.sectors[slot]) * unit;
            // The whole mini sector must lie inside the mini stream, so that the nested read fills
            // all 64 bytes. Mini sector 10 needs bytes 640 to 703.
            if (!ms || at + unit > ms->chain->size) {
                rc = cfCorrupt;
                break;
            }
            // All small streams of the file share this handle, so its position is set before each
            // use and means nothing afterwards. Two streams of one file must therefore not be read
            // at the same time from different threads.
            ms->position = at;
            uint32_t got = unit;
            if ((rc = CfStream::read(ms, mini, &got)) != cfOk) break;
            data = mini;
        } else if ((rc = f->sector(chain.sectors[slot], &data)) != cfOk) {
            break;
        }
        const uint64_t n = std::min<uint64_t>(unit - within, want - done);
        std::memcpy(out + done, data + within, static_cast<size_t>(n));
        done += n;
    }
    // After an error too, the position and length cover exactly the bytes already copied.
    stream->position += done;
    *length = static_cast<uint32_t>(done);
    return rc;
}

CfResult CfStream::seek(CfStream* stream, int64_t offset, int origin) {
    cfResetWriteStep();
    if (!stream) return cfInvalidArgument;
    // Flushed while the position is still the old one, before the move below.
    if (stream->bufferDirty) {
        if (CfResult rc = cfFlushStream(stream); rc != cfOk) return rc;
    }
    int64_t base;
    switch (origin) {
        case 0: base = 0; break;
        case 1: base = static_cast<int64_t>(stream->position); break;
        case 2: base = static_cast<int64_t>(stream->chain->size); break;
        default: return cfInvalidArgument;
    }
    if ((offset < 0 && base < -offset) || (offset > 0 && base > INT64_MAX - offset)) return cfInvalidArgument;
    // A position past the end is accepted here; read then delivers 0 bytes with cfEndOfStream, and
    // remaining reports 0.
    stream->position = static_cast<uint64_t>(base + offset);
    return cfOk;
}

CfResult CfStream::remaining(CfStream* stream, uint32_t* count) {
    if (!stream || !count) return cfInvalidArgument;
    if (stream->mode != 0 && stream->mode != 2) return cfInvalidArgument;
    const uint64_t size = stream->chain->size;
    *count = stream->position >= size ? 0 : static_cast<uint32_t>(size - stream->position);
    return cfOk;
}

CfResult CfStream::info(CfStream* stream, CfEntryInfo* info) {
    if (!stream) return cfInvalidArgument;
    const CfResult rc = entryInfo(stream->file, stream->entry, info);
    // A stream being written has its size in its chain until it is closed.
    if (rc == cfOk && stream->chain) info->size = stream->chain->size;
    return rc;
}

// The handle is gone after this call even when it returns a failure from finishing a written
// stream.
CfResult CfStream::close(CfStream* stream) {
    cfResetWriteStep();
    if (!stream) return cfInvalidArgument;
    return closeStreamHandle(stream);
}
