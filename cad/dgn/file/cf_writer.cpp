/*
 * Builds compound files. Stream data goes straight to the file through a one-sector buffer for
 * each stream, while the FAT, the mini FAT and the directory grow in the shared CfFile::Impl.
 * Closing a stream shorter than the cut-off moves it from regular sectors to the mini stream.
 * cfWriteBack then stores the directory, mini FAT, FAT, DIFAT and header in that order, so all
 * streams have to be finished before it runs. Files made by path go through a staged file that
 * takes the destination's place only on commit. Failures are told twice: as a result code and as
 * the first failed step, kept for each thread.
 */
#include "file/cf_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <memory>
#include <new>
#include <optional>

#include "file/cf_file_impl.h"
#include "platform/fs/staged_file.h"

namespace {

// Holds the pointer and not a copy, so a step text must outlive the call; the ones here are string
// literals. Empty means that nothing has failed since the last reset, and each create or write
// operation starts with one.
thread_local const char* tStep = "";

// Stream data stays below the sector numbers the format keeps for its own marks.
constexpr uint32_t kMaxDataSector = 0xFF000000u;
constexpr uint32_t kMaxSector = 0xFFFFFFF9u;
// A file of 512-byte sectors counts its bytes in 31 bits.
constexpr uint64_t kSmallSectorFileEnd = 0x80000000ull;
// An entry has 64 bytes for the name: 31 units and the ending zero.
constexpr size_t kMaxNameUnits = 31;
// Entry numbers are int32_t with -1 for none, so the last usable index is 0x7FFFFFFE.
constexpr size_t kMaxEntries = 0x7FFFFFFF;

CfFile::Impl* implOf(CfFile* file) { return file ? file->impl.get() : nullptr; }

int64_t now() { return static_cast<int64_t>(std::time(nullptr)); }

// 100-nanosecond units since 1601. An unset time (0: the root's creation, free entries) stays
// 0, which every reader takes as none.
uint64_t toFileTime(int64_t unixSeconds) {
    // Times at or before the start of 1601 would come out as zero or wrap to a huge unsigned
    // value, so they count as unset too. One second after the start of 1970 becomes 11644473601 *
    // 10000000.
    if (unixSeconds == 0 || unixSeconds <= -11644473600LL) return 0;
    return static_cast<uint64_t>(unixSeconds + 11644473600LL) * 10000000ull;
}

void resetStep() { tStep = ""; }

// Records the first failure that loses stream data; answers rc.
CfResult lostData(CfFile::Impl* f, CfResult rc) {
    // The result stays in the file after the operation has returned, because a flush may run from
    // a destructor that has nobody to tell. Later failures don't replace it.
    if (rc != cfOk && f->writeFailure == cfOk) {
        f->writeFailure = rc;
        f->writeFailureStep = *tStep ? tStep : "writing stream data";
    }
    return rc;
}

// ---- sectors ----

CfResult writeAt(CfFile::Impl* f, uint64_t offset, const void* data, size_t n, const char* step) {
    CfIoFunctions* io = f->io;
    // Every write seeks first. Reads of sectors share the same table and move its position, so no
    // write may count on where the last one ended.
    if (io->seek(io, static_cast<int64_t>(offset), 0) != 0) return cfWriteFailed(cfIoError, step);
    // With an item size of 1 the returned count is in bytes, so a write cut short anywhere is
    // noticed.
    if (io->write(io, data, 1, n) != n) return cfWriteFailed(cfIoError, step);
    return cfOk;
}

// Sector n gets its full length; the one-sector cache then holds it.
CfResult writeSector(CfFile::Impl* f, uint32_t n, const uint8_t* data, const char* step) {
    // The header takes up one whole sector, so sector 0 starts at 512 or at 4096. With 512-byte
    // sectors the last one that fits below 2 GiB is 4194302, since (4194302 + 2) * 512 is exactly
    // 0x80000000.
    const uint64_t offset = (static_cast<uint64_t>(n) + 1) * f->sectorSize;
    if (f->sectorSize == 512 && offset + f->sectorSize > kSmallSectorFileEnd)
        return cfWriteFailed(cfRefused, "placing a sector past 2 GiB, where a file of 512-byte sectors ends");
    if (CfResult rc = writeAt(f, offset, data, f->sectorSize, step); rc != cfOk) {
        // A failed write may have changed part of the sector, so the cache may no longer vouch for
        // its content.
        f->cachedSector = -1;
        return rc;
    }
    // writeMiniSector edits the cache in place and passes it here as the source; memcpy must not
    // copy a block onto itself.
    if (data != f->cache.data()) std::memcpy(f->cache.data(), data, f->sectorSize);
    f->cachedSector = n;
    // Only ever raised: writing to a reused sector in the middle must not make the file look
    // shorter than it is.
    f->fileLength = std::max<uint64_t>(f->fileLength, offset + f->sectorSize);
    f->fileSectors = std::max<uint64_t>(f->fileSectors, static_cast<uint64_t>(n) + 1);
    return cfOk;
}

// The lowest free FAT entry, else a new one at the end; marked as a chain's end.
CfResult allocateSector(CfFile::Impl* f, bool streamData, uint32_t* out) {
    uint32_t n;
    // With 10 table entries and sectors 3 and 7 free, this gives 3 and the table stays at 10; with
    // none free it gives 10 and the table grows to 11. Low numbers first keep the file compact and
    // leave free sectors at the end, where writeBack can cut them off.
    if (!f->freeSectors.empty()) {
        n = *f->freeSectors.begin();
    } else {
        if (f->fat.size() > kMaxSector) return cfWriteFailed(cfRefused, "allocating a sector");
        n = static_cast<uint32_t>(f->fat.size());
    }
    // Tested before anything changes, so a refusal leaves the table and the free list as they
    // were. The directory passes false and may use the numbers above this limit.
    if (streamData && n > kMaxDataSector) return cfWriteFailed(cfRefused, "allocating a sector for stream data");
    try {
        if (n == f->fat.size()) f->fat.push_back(kEndOfChain);
    } catch (const std::bad_alloc&) {
        return cfWriteFailed(cfNoMemory, "allocating a sector");
    }
    f->freeSectors.erase(n);
    f->fat[n] = kEndOfChain;
    *out = n;
    return cfOk;
}

// Changes only the table, not the bytes in the file. Whatever pointed to this sector, a chain
// before it or an entry's start, must be dropped or set anew by the caller.
void releaseSector(CfFile::Impl* f, uint32_t n) {
    f->fat[n] = kFreeSect;
    // Without room in the free list the sector only stays unused; the table marks it free.
    try {
        f->freeSectors.insert(n);
    } catch (const std::bad_alloc&) {
    }
}

// ---- the mini stream ----

CfResult allocateMiniSector(CfFile::Impl* f, uint32_t* out) {
    uint32_t m;
    if (!f->freeMiniSectors.empty()) {
        m = *f->freeMiniSectors.begin();
        f->freeMiniSectors.erase(f->freeMiniSectors.begin());
    } else {
        if (f->miniFat.size() > kMaxSector) return cfWriteFailed(cfRefused, "allocating a mini sector");
        m = static_cast<uint32_t>(f->miniFat.size());
        try {
            f->miniFat.push_back(kEndOfChain);
        } catch (const std::bad_alloc&) {
            return cfWriteFailed(cfNoMemory, "allocating a mini sector");
        }
    }
    // A new mini sector ends its chain until moveToMiniStream links the next one to it, so the
    // chain is closed after every step.
    f->miniFat[m] = kEndOfChain;
    *out = m;
    return cfOk;
}

// One mini sector's bytes (n of them, zeros after) at mini sector m; the mini stream (the root
// entry's stream) grows by regular sectors as it needs them.
CfResult writeMiniSector(CfFile::Impl* f, uint32_t m, const uint8_t* bytes, size_t n) {
    const char* step = "moving a small stream into the mini stream";
    // With 64-byte mini sectors and 512-byte sectors, mini sector 100 starts at byte 6400 of the
    // mini stream: slot 12 of its sector list, 256 bytes into that sector.
    const uint64_t at = static_cast<uint64_t>(m) * f->miniSectorSize;
    const uint64_t slot = at / f->sectorSize;
    DirEntry& root = f->entries[0];
    while (f->miniStreamSectors.size() <= slot) {
        uint32_t s = 0;
        if (CfResult rc = allocateSector(f, true, &s); rc != cfOk) return rc;
        try {
            // Room is made before the sector is linked, so the push_back below can't fail and the
            // list always agrees with the chain in the FAT.
            f->miniStreamSectors.reserve(f->miniStreamSectors.size() + 1);
            const std::vector<uint8_t> zeros(f->sectorSize, 0);
            // The zeros make the sector exist in the file, so it can be read back below. It is
            // linked only after this write, so on a failure it goes back to the free ones and no
            // chain is touched.
            if (CfResult rc = writeSector(f, s, zeros.data(), step); rc != cfOk) {
                releaseSector(f, s);
                return rc;
            }
        } catch (const std::bad_alloc&) {
            releaseSector(f, s);
            return cfWriteFailed(cfNoMemory, step);
        }
        // The first sector becomes the start in the root entry; each later one is linked from the
        // sector that was last until now. allocateSector has already marked the new one as the
        // end.
        if (f->miniStreamSectors.empty())
            root.startSector = s;
        else
            f->fat[f->miniStreamSectors.back()] = s;
        f->miniStreamSectors.push_back(s);
    }
    const uint32_t target = f->miniStreamSectors[slot];
    const uint8_t* current = nullptr;
    // Loads the sector into the one-sector cache. The other mini sectors in it belong to other
    // streams and must survive, so only 64 bytes are replaced before the whole sector is written
    // again.
    if (CfResult rc = f->sector(target, &current); rc != cfOk) return cfWriteFailed(rc, step);
    uint8_t* place = f->cache.data() + (at % f->sectorSize);
    std::memcpy(place, bytes, n);
    std::memset(place + n, 0, f->miniSectorSize - n);
    if (CfResult rc = writeSector(f, target, f->cache.data(), step); rc != cfOk) return rc;
    // The mini stream is counted in whole mini sectors: after mini sector 100 its size is at least
    // 6464, however few bytes the stream put there. The maximum keeps a reused lower mini sector
    // from shrinking it.
    root.size = std::max<uint64_t>(root.size, at + f->miniSectorSize);
    // The file's handle on the mini stream, once a small stream was read, sees it grow: a stream
    // moved in after that reads from the new sectors.
    if (f->miniStream && f->miniStream->chain->sectors.size() < f->miniStreamSectors.size()) {
        CfStreamChain& chain = *f->miniStream->chain;
        try {
            chain.sectors.insert(chain.sectors.end(),
                                 f->miniStreamSectors.begin() + static_cast<ptrdiff_t>(chain.sectors.size()),
                                 f->miniStreamSectors.end());
        } catch (const std::bad_alloc&) {
            return cfWriteFailed(cfNoMemory, step);
        }
    }
    // The size also grows while the sector list stays the same, since one 512-byte sector takes
    // eight mini sectors. It is therefore updated on every call.
    if (f->miniStream) f->miniStream->chain->size = root.size;
    return cfOk;
}

// A closed stream below the cut-off goes from its regular sectors to mini sectors, which are
// then its chain; its regular sectors are free again.
CfResult moveToMiniStream(CfFile::Impl* f, CfStream* stream) {
    CfStreamChain& chain = *stream->chain;
    DirEntry& e = f->entries[stream->entry];
    // finishStream calls this only below the cut-off, so at most 4095 bytes, or 64 mini sectors,
    // are held in memory.
    const size_t size = static_cast<size_t>(chain.size);
    std::vector<uint8_t> data;
    std::vector<uint32_t> minis;
    try {
        data.resize(size);
        minis.reserve((size + f->miniSectorSize - 1) / f->miniSectorSize);
    } catch (const std::bad_alloc&) {
        return cfWriteFailed(cfNoMemory, "moving a small stream into the mini stream");
    }
    // All the data is copied out before the first mini sector is written. Reading and writing
    // share the one-sector cache, so writeMiniSector would overwrite what p points to.
    for (size_t done = 0, k = 0; done < size; ++k) {
        const uint8_t* p = nullptr;
        if (k >= chain.sectors.size()) return cfWriteFailed(cfCorrupt, "moving a small stream into the mini stream");
        if (CfResult rc = f->sector(chain.sectors[k], &p); rc != cfOk)
            return cfWriteFailed(rc, "moving a small stream into the mini stream");
        const size_t n = std::min<size_t>(f->sectorSize, size - done);
        std::memcpy(data.data() + done, p, n);
        done += n;
    }
    for (size_t done = 0; done < size; done += f->miniSectorSize) {
        uint32_t m = 0;
        if (CfResult rc = allocateMiniSector(f, &m); rc != cfOk) return rc;
        if (!minis.empty()) f->miniFat[minis.back()] = m;
        minis.push_back(m);
        const size_t n = std::min<size_t>(f->miniSectorSize, size - done);
        if (CfResult rc = writeMiniSector(f, m, data.data() + done, n); rc != cfOk) return rc;
    }
    // The regular sectors are given up only after every mini sector has been written. If a step
    // above fails, the entry and the chain still describe the stream in its regular sectors.
    for (uint32_t s : chain.sectors) releaseSector(f, s);
    // An empty stream takes no mini sector, and its entry starts at the end mark.
    e.startSector = minis.empty() ? kEndOfChain : minis.front();
    chain.sectors = std::move(minis);
    // From here on the chain's numbers are mini sectors. The flag makes CfStream::write refuse the
    // stream and finishStream leave it alone, as both would treat them as regular sectors.
    chain.small = true;
    return cfOk;
}

// ---- directory entries ----

int compareNames(const std::u16string& a, const std::u16string& b) {
    // The length decides first and the letters only among equal lengths: "z" comes before "aa".
    // The format prescribes this order, and readers that search the tree by name rely on it.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
        const char16_t x = cfb::upperCase(a[i]), y = cfb::upperCase(b[i]);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// The sibling tree of one storage's children, kept as a red-black tree through the entries'
// links and tree parents (-1 stands for the black nil node).
struct SiblingTree {
    // Holds no nodes of its own: the tree lives in the directory entries, and the owner's child
    // link is its root. Building one for a single insert therefore costs nothing.
    CfFile::Impl* f;
    int32_t owner;

    // The reference points into the entry vector and is valid only until that grows. Nothing in
    // this struct adds entries.
    DirEntry& at(int32_t i) { return f->entries[static_cast<size_t>(i)]; }
    // Colour 0 is red and 1 is black, as the entries are stored in the file. The missing node -1
    // counts as black.
    bool red(int32_t i) { return i >= 0 && at(i).colour == 0; }
    // Puts `to` where `from` hung. Without a parent the node was the root, so the owner's child
    // link changes instead.
    void replaceChild(int32_t parent, int32_t from, int32_t to) {
        if (parent < 0)
            at(owner).child = to;
        else if (at(parent).left == from)
            at(parent).left = to;
        else
            at(parent).right = to;
        if (to >= 0) at(to).parent = parent;
    }
    // Needs a right child. That child y takes the place of x, x becomes its left child, and y's
    // former left subtree moves under x, which keeps the name order. replaceChild must run before
    // x's parent link is overwritten, as it is called with the old parent.
    void rotateLeft(int32_t x) {
        const int32_t y = at(x).right;
        at(x).right = at(y).left;
        if (at(y).left >= 0) at(at(y).left).parent = x;
        replaceChild(at(x).parent, x, y);
        at(y).left = x;
        at(x).parent = y;
    }
    void rotateRight(int32_t x) {
        const int32_t y = at(x).left;
        at(x).left = at(y).right;
        if (at(y).right >= 0) at(at(y).right).parent = x;
        replaceChild(at(x).parent, x, y);
        at(y).right = x;
        at(x).parent = y;
    }

    // 2 for a name the tree holds already (without case).
    CfResult insert(int32_t n) {
        // Walks down as a search would and keeps the last entry met as the parent. A duplicate is
        // found before any link is written, so the caller only has to take its entry back.
        int32_t cur = at(owner).child, parent = -1;
        int side = 0;
        while (cur >= 0) {
            side = compareNames(at(n).name, at(cur).name);
            if (side == 0) return cfRefused;
            parent = cur;
            cur = side < 0 ? at(cur).left : at(cur).right;
        }
        DirEntry& e = at(n);
        e.parent = parent;
        e.left = e.right = e.child = -1;
        // A new entry starts red, which leaves the number of black entries on every path as it
        // was. The only rule it can break is that a red entry has no red parent, and the loop
        // below repairs that.
        e.colour = 0;
        if (parent < 0)
            at(owner).child = n;
        else if (side < 0)
            at(parent).left = n;
        else
            at(parent).right = n;
        int32_t x = n;
        while (x != at(owner).child && red(at(x).parent)) {
            int32_t p = at(x).parent;
            // The grandparent exists here: the parent is red, and the root is black between
            // inserts.
            const int32_t g = at(p).parent;
            if (p == at(g).left) {
                const int32_t u = at(g).right;
                // With a red uncle recolouring is enough: both parents turn black and the
                // grandparent red, which may clash one level higher, so the loop goes on from
                // there.
                if (red(u)) {
                    at(p).colour = 1, at(u).colour = 1, at(g).colour = 0;
                    x = g;
                    continue;
                }
                // An inner grandchild is first turned into an outer one, since a single rotation
                // of the grandparent repairs only the outer case.
                if (x == at(p).right) {
                    x = p;
                    rotateLeft(x);
                    p = at(x).parent;
                }
                at(p).colour = 1, at(g).colour = 0;
                rotateRight(g);
            } else {
                const int32_t u = at(g).left;
                if (red(u)) {
                    at(p).colour = 1, at(u).colour = 1, at(g).colour = 0;
                    x = g;
                    continue;
                }
                if (x == at(p).left) {
                    x = p;
                    rotateRight(x);
                    p = at(x).parent;
                }
                at(p).colour = 1, at(g).colour = 0;
                // Inserting a, b and c in that order ends here: a is the black root, b its red
                // right child and c red under b. The rotation makes b the black root, with a and c
                // as its red children.
                rotateLeft(g);
            }
        }
        // Recolouring may have reached the root and left it red; making it black adds one black
        // entry to every path alike.
        at(at(owner).child).colour = 1;
        return cfOk;
    }
};

// A free entry as the format has it: no name, links none, start sector 0, no times.
void clearEntry(DirEntry& e) {
    e = DirEntry();
    e.colour = 0;
    e.startSector = 0;
}

// A directory slot for a new child of `owner`: the most recently freed unused entry, else a new
// one at the end; placed in the owner's sibling tree.
CfResult makeEntry(CfStorage* parent, const std::u16string& name, uint8_t type, int32_t* index) {
    CfFile::Impl* f = implOf(parent->file);
    if (name.empty() || name.size() > kMaxNameUnits) return cfWriteFailed(cfInvalidArgument, "naming an entry");
    // A unit 0 would end the stored name early: the entry would come back under another name.
    if (name.find(u'\0') != std::u16string::npos) return cfWriteFailed(cfInvalidArgument, "naming an entry");
    // Readers split paths at these: "a/b" would come back as b inside a.
    if (name.find_first_of(u"/\\:!") != std::u16string::npos)
        return cfWriteFailed(cfInvalidArgument, "naming an entry (no '/', '\\', ':' or '!')");
    // Used only before entries.emplace_back, which may move the vector and leave this reference
    // dangling.
    const DirEntry& owner = f->entries[static_cast<size_t>(parent->entry)];
    if (owner.type != 1 && owner.type != 5) return cfWriteFailed(cfInvalidArgument, "creating an entry");
    // The reader refuses deeper nesting, so such a file could not be opened again.
    int depth = 0;
    // Counts the storages from the parent up to the root, which is entry 0 and adds nothing. A
    // parent directly under the root has depth 1.
    for (int32_t at = parent->entry; at > 0; at = f->entries[static_cast<size_t>(at)].owner) ++depth;
    if (depth >= kMaxNesting)
        return cfWriteFailed(cfRefused, "creating an entry under a storage nested 64 deep, the most a reader takes");
    int32_t n;
    // Remembered for the duplicate case, where a reused slot goes back to the unused list and a
    // new one is taken off the end.
    const bool reused = !f->unusedEntries.empty();
    try {
        if (reused) {
            n = f->unusedEntries.back();
            f->unusedEntries.pop_back();
        } else {
            if (f->entries.size() >= kMaxEntries) return cfWriteFailed(cfRefused, "creating an entry");
            f->entries.emplace_back();
            n = static_cast<int32_t>(f->entries.size() - 1);
        }
        DirEntry& e = f->entries[static_cast<size_t>(n)];
        clearEntry(e);
        e.name = name;
        e.type = type;
        e.owner = parent->entry;
    } catch (const std::bad_alloc&) {
        return cfWriteFailed(cfNoMemory, "creating an entry");
    }
    SiblingTree tree{f, parent->entry};
    if (tree.insert(n) != cfOk) {
        if (reused) {
            clearEntry(f->entries[static_cast<size_t>(n)]);
            f->unusedEntries.push_back(n);
        } else {
            // Possible only because the refused entry is still the last one and the tree holds no
            // link to it.
            f->entries.pop_back();
        }
        return cfWriteFailed(cfRefused, "creating an entry whose name the storage holds already");
    }
    *index = n;
    return cfOk;
}

// The parent must not be null, which both callers test first. The handle has to be a writing one
// and the file made for writing.
CfResult checkWritableParent(CfStorage* parent) {
    CfFile::Impl* f = implOf(parent->file);
    if (!f || (parent->mode != 1 && parent->mode != 2) || !f->writable)
        return cfWriteFailed(cfInvalidArgument, "creating an entry");
    return cfOk;
}

// ---- stream data ----

CfResult loadBuffer(CfFile::Impl* f, CfStream* s, uint64_t k, bool keepContent) {
    try {
        // Starts from zeros, so a new sector has no leftover bytes after the stream's end. What
        // was buffered before is overwritten here, so writePieces flushes first.
        s->writeBuffer.assign(f->sectorSize, 0);
    } catch (const std::bad_alloc&) {
        return cfWriteFailed(cfNoMemory, "writing stream data");
    }
    const CfStreamChain& chain = *s->chain;
    // A sector that is about to be overwritten completely isn't read first. For k at the end of
    // the chain there is no sector to read yet, and the zeros stand.
    if (keepContent && k < chain.sectors.size()) {
        const uint8_t* p = nullptr;
        if (CfResult rc = f->sector(chain.sectors[k], &p); rc != cfOk) return cfWriteFailed(rc, "writing stream data");
        std::memcpy(s->writeBuffer.data(), p, f->sectorSize);
    }
    s->bufferedSector = static_cast<int64_t>(k);
    s->bufferDirty = false;
    return cfOk;
}

// Bytes (zeros for a null source) at the stream's position, through its one-sector buffer.
CfResult writePieces(CfFile::Impl* f, CfStream* s, const uint8_t* source, uint64_t n, uint64_t* done) {
    const uint32_t unit = f->sectorSize;
    CfStreamChain& chain = *s->chain;
    while (n > 0) {
        // Cuts the data at sector borders. 100 bytes at position 500 with 512-byte sectors become
        // 12 bytes that fill sector 0, which is flushed, and 88 bytes that wait in the buffer as
        // sector 1.
        const uint64_t k = s->position / unit;
        const uint32_t within = static_cast<uint32_t>(s->position % unit);
        const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(unit - within, n));
        if (s->bufferedSector != static_cast<int64_t>(k)) {
            if (CfResult rc = cfFlushStream(s); rc != cfOk) return rc;
            if (CfResult rc = loadBuffer(f, s, k, !(within == 0 && piece == unit)); rc != cfOk) return rc;
        }
        if (source)
            std::memcpy(s->writeBuffer.data() + within, source + *done, piece);
        else
            std::memset(s->writeBuffer.data() + within, 0, piece);
        s->bufferDirty = true;
        s->position += piece;
        // The size runs ahead of the file: it counts bytes still in the buffer, which get a sector
        // only when they are flushed.
        chain.size = std::max(chain.size, s->position);
        // Zeros that fill a gap aren't the caller's bytes and don't count as written.
        if (source) *done += piece;
        n -= piece;
        // A full sector goes out at once, so sectors written one after another reach flushStream
        // in order. It can add a sector only directly at the end of the chain.
        if (within + piece == unit) {
            if (CfResult rc = cfFlushStream(s); rc != cfOk) return rc;
        }
    }
    return cfOk;
}

uint64_t largestStream(const CfFile::Impl* f) {
    // With 4096-byte sectors the limit is 0xFF000000 * 4096 bytes, a little under 16 TiB. This is
    // an early test for one stream; writeSector still checks the place of each sector in a file of
    // 512-byte ones.
    return f->sectorSize == 512 ? kSmallSectorFileEnd : static_cast<uint64_t>(kMaxDataSector) * f->sectorSize;
}

// ---- serialising ----

void putEntry(const DirEntry& e, uint8_t* p) {
    std::memset(p, 0, 128);
    const size_t units = std::min(e.name.size(), kMaxNameUnits);
    for (size_t i = 0; i < units; ++i) store_le16(p + 2 * i, e.name[i]);
    // The length is in bytes and includes the ending zero: "Root Entry" has 10 units and stores
    // 22. An entry without a name stores 0.
    store_le16(p + 64, static_cast<uint16_t>(units ? (units + 1) * 2 : 0));
    p[66] = e.type;
    p[67] = e.colour;
    // The missing link -1 becomes 0xFFFFFFFF, the format's mark for no entry.
    store_le32(p + 68, static_cast<uint32_t>(e.left));
    store_le32(p + 72, static_cast<uint32_t>(e.right));
    store_le32(p + 76, static_cast<uint32_t>(e.child));
    std::memcpy(p + 80, e.classId, 16);
    store_le32(p + 96, e.stateBits);
    store_le64(p + 100, toFileTime(e.creationTime));
    store_le64(p + 108, toFileTime(e.modificationTime));
    store_le32(p + 116, e.startSector);
    store_le64(p + 120, e.size);
}

void putTableSector(const std::vector<uint32_t>& table, size_t first, uint32_t perSector, uint8_t* p) {
    // Places past the table's end are marked free. A table of 130 entries fills one sector of 128;
    // the second holds 2 entries and 126 free marks.
    for (uint32_t i = 0; i < perSector; ++i) {
        const size_t at = first + i;
        store_le32(p + 4 * i, at < table.size() ? table[at] : kFreeSect);
    }
}

struct HeaderFields {
    // The defaults describe a file without any table, which is what makeFile writes first.
    uint32_t directorySectors = 0, fatSectors = 0, firstDirectory = kEndOfChain, firstMiniFat = kEndOfChain,
             miniFatSectors = 0, firstDifat = kEndOfChain, difatSectors = 0;
};

// The 76 header bytes, then 109 free DIFAT places.
void putHeader(const CfFile::Impl* f, const HeaderFields& h, uint8_t (&out)[512]) {
    // The order of the two fills matters: 0xFF everywhere makes the 109 DIFAT places free marks,
    // then zeros cover the 76 bytes of fields, including those not set below. 76 + 109 * 4 gives
    // the 512 bytes.
    std::memset(out, 0xFF, sizeof out);
    std::memset(out, 0, kHeaderSize);
    std::memcpy(out, kSignature, 8);
    store_le16(out + 24, 0x003E);
    store_le16(out + 26, f->majorVersion);
    store_le16(out + 28, 0xFFFE);
    store_le16(out + 30, f->sectorShift);
    store_le16(out + 32, 6);
    store_le32(out + 40, h.directorySectors);
    store_le32(out + 44, h.fatSectors);
    store_le32(out + 48, h.firstDirectory);
    // The transaction signature: 0, as a file without transactions has it (readers call any
    // other value a damaged header).
    store_le32(out + 52, 0);
    store_le32(out + 56, f->miniCutoff);
    store_le32(out + 60, h.firstMiniFat);
    store_le32(out + 64, h.miniFatSectors);
    store_le32(out + 68, h.firstDifat);
    store_le32(out + 72, h.difatSectors);
}

// ---- the disk table of a created file: a staged file renamed into place at close ----

struct StagedIo : CfIoFunctions {
    std::optional<platform::fs::staged_file> staged;
    // Kept here because pread and pwrite take an explicit offset and don't move the descriptor's
    // own position.
    int64_t position = 0;
};

// Valid only for tables made in CfFile::create; a caller's table for createOnIo never comes here.
StagedIo* stagedOf(CfIoFunctions* io) { return static_cast<StagedIo*>(io); }

size_t stagedRead(CfIoFunctions* io, void* buffer, size_t itemSize, size_t itemCount) {
    StagedIo* s = stagedOf(io);
    // Also keeps the division at the end from dividing by zero.
    if (itemSize == 0 || itemCount == 0) return 0;
    const size_t bytes = itemSize * itemCount;
    size_t got = 0;
    while (got < bytes) {
        const ssize_t n = ::pread(s->staged->fd(), static_cast<uint8_t*>(buffer) + got, bytes - got,
                                  s->position + static_cast<int64_t>(got));
        // An interrupted call is repeated and a short one continued; only the end of the file or a
        // real error stops the loop. 10 bytes got for items of 4 count as 2 items.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    s->position += static_cast<int64_t>(got);
    return got / itemSize;
}

size_t stagedWrite(CfIoFunctions* io, const void* buffer, size_t itemSize, size_t itemCount) {
    StagedIo* s = stagedOf(io);
    if (itemSize == 0 || itemCount == 0) return 0;
    const size_t bytes = itemSize * itemCount;
    size_t put = 0;
    while (put < bytes) {
        const ssize_t n = ::pwrite(s->staged->fd(), static_cast<const uint8_t*>(buffer) + put, bytes - put,
                                   s->position + static_cast<int64_t>(put));
        if (n < 0 && errno == EINTR) continue;
        // Stopping early gives a count below the request, which writeAt turns into cfIoError.
        if (n <= 0) break;
        put += static_cast<size_t>(n);
    }
    s->position += static_cast<int64_t>(put);
    return put / itemSize;
}

int stagedSeek(CfIoFunctions* io, int64_t offset, int origin) {
    StagedIo* s = stagedOf(io);
    int64_t base = 0;
    if (origin == 1) {
        base = s->position;
    } else if (origin == 2) {
        struct stat st {};
        if (::fstat(s->staged->fd(), &st) != 0) return -1;
        base = st.st_size;
    } else if (origin != 0) {
        return -1;
    }
    // A position before the start is refused and the old one kept. One past the end is allowed; a
    // write there leaves a gap that reads as zeros.
    if (base + offset < 0) return -1;
    s->position = base + offset;
    return 0;
}

int64_t stagedTell(CfIoFunctions* io) { return stagedOf(io)->position; }

int stagedSetSize(CfIoFunctions* io, uint64_t size) {
    return ::ftruncate(stagedOf(io)->staged->fd(), static_cast<off_t>(size)) == 0 ? 0 : -1;
}

// Without a commit the temporary file is removed here.
int stagedClose(CfIoFunctions* io) {
    std::unique_ptr<StagedIo> owned(stagedOf(io));
    return 0;
}

int stagedCommit(CfIoFunctions* io) { return stagedOf(io)->staged->commit() ? 0 : -1; }

// Closes the table while create still owns it, so that a failure on the way also removes the
// temporary file.
struct IoCloser {
    void operator()(CfIoFunctions* io) const {
        if (io && io->close) io->close(io);
    }
};

bool validHint(uint32_t hint) { return hint == 0 || hint == 512 || hint == 4096; }

CfResult makeFile(CfIoFunctions* io, int type, uint32_t hint, CfFile** file) {
    // Until the release at the end the half-built file belongs to this pointer, and ownsIo is set
    // only after the last step that can fail. A failed call therefore leaves the table with the
    // caller.
    std::unique_ptr<CfFile> created(new (std::nothrow) CfFile);
    if (!created) return cfWriteFailed(cfNoMemory, "creating the file");
    try {
        created->impl = std::make_unique<CfFile::Impl>();
        CfFile::Impl* f = created->impl.get();
        f->io = io;
        f->mode = type;
        f->writable = true;
        f->sectorShift = hint == 4096 ? 12 : 9;
        f->sectorSize = 1u << f->sectorShift;
        f->majorVersion = f->sectorShift == 9 ? 3 : 4;
        f->miniSectorSize = 64;
        f->miniCutoff = 4096;
        f->cache.assign(f->sectorSize, 0);
        // Entry 0 is the root and must come first: an owner of 0 ends the nesting count in
        // makeEntry, and writeMiniSector keeps the mini stream's start and size in it.
        f->entries.emplace_back();
        DirEntry& root = f->entries[0];
        root.name = u"Root Entry";
        root.type = 5;
        root.colour = 1;
        root.startSector = kEndOfChain;
        auto rootStorage = std::make_unique<CfStorage>();
        rootStorage->file = created.get();
        rootStorage->entry = 0;
        rootStorage->mode = type;

        // The header as it stands until close: no tables yet, every DIFAT place free.
        uint8_t header[512];
        putHeader(f, HeaderFields{}, header);
        // Only 512 bytes are written, even with 4096-byte sectors; writeBack fills the rest of the
        // header sector. A table that can't be written to is noticed here, before any stream
        // exists.
        if (CfResult rc = writeAt(f, 0, header, sizeof header, "writing the header"); rc != cfOk) return rc;
        f->fileLength = sizeof header;
        // The file's close frees it, with every handle under it.
        f->root = rootStorage.release();
    } catch (const std::bad_alloc&) {
        return cfWriteFailed(cfNoMemory, "creating the file");
    }
    created->impl->ownsIo = true;
    *file = created.release();
    return cfOk;
}

}  // namespace

// An empty string when nothing has failed. The answer is for the calling thread, so ask on the
// thread that did the writing.
const char* cfLastWriteStep() { return tStep; }

// The first failure of an operation is the one told: what fails after it (a close goes on closing
// everything) follows from it.
CfResult cfWriteFailed(CfResult rc, const char* step) {
    if (rc != cfOk && !*tStep) tStep = step;
    return rc;
}

void cfResetWriteStep() { resetStep(); }

// ---- hooks of the shared paths ----

namespace {

// Stores the buffered sector either over its place in the chain or as a new one directly after the
// last. A gap can't be stored and gives cfCorrupt, which is why CfStream::write fills gaps with
// zeros first. After a failure the buffer stays dirty, so a later flush tries again.
CfResult flushStream(CfFile::Impl* f, CfStream* s) {
    if (s->bufferedSector < 0) return cfOk;
    if (!s->bufferDirty) {
        s->bufferedSector = -1;
        return cfOk;
    }
    CfStreamChain& chain = *s->chain;
    const uint64_t k = static_cast<uint64_t>(s->bufferedSector);
    const char* step = "writing stream data";
    if (k < chain.sectors.size()) {
        if (CfResult rc = writeSector(f, chain.sectors[k], s->writeBuffer.data(), step); rc != cfOk) return rc;
    } else if (k == chain.sectors.size()) {
        uint32_t n = 0;
        if (CfResult rc = allocateSector(f, true, &n); rc != cfOk) return rc;
        // Written before it is linked: if this fails, the chain is as it was and the new sector is
        // free again.
        if (CfResult rc = writeSector(f, n, s->writeBuffer.data(), step); rc != cfOk) {
            releaseSector(f, n);
            return rc;
        }
        try {
            chain.sectors.push_back(n);
        } catch (const std::bad_alloc&) {
            releaseSector(f, n);
            return cfWriteFailed(cfNoMemory, step);
        }
        // The first sector goes into the directory entry, a later one into the FAT place of the
        // sector before it. The new sector is already marked as the end.
        if (k == 0)
            f->entries[static_cast<size_t>(s->entry)].startSector = n;
        else
            f->fat[chain.sectors[k - 1]] = n;
    } else {
        return cfWriteFailed(cfCorrupt, step);
    }
    s->bufferedSector = -1;
    s->bufferDirty = false;
    return cfOk;
}

CfResult finishStream(CfFile::Impl* f, CfStream* s) {
    // The mini stream's own handle and handles that could not write leave the entry alone.
    if (s->entry == 0 || (s->mode != 1 && s->mode != 2) || !s->chain || s->chain->small) return cfOk;
    // Has to come first: the move to the mini stream reads the data back from the sectors, and
    // what is still in the buffer would be missing.
    const CfResult rc = flushStream(f, s);
    if (rc != cfOk) return rc;
    DirEntry& e = f->entries[static_cast<size_t>(s->entry)];
    e.creationTime = e.modificationTime = now();
    // A size under the cut-off tells readers the chain is in mini sectors: it is set only once
    // the stream is there.
    if (s->chain->size < f->miniCutoff && s->chain.use_count() == 1) {
        // Only the last handle on the chain moves it, as another one would go on using the regular
        // sectors freed here. A stream of 4095 bytes is moved; one of 4096 stays where it is.
        if (CfResult moved = moveToMiniStream(f, s); moved != cfOk) return moved;
    }
    e.size = s->chain->size;
    return cfOk;
}

}  // namespace

// The hooks run from handle destructors as well: no exception leaves them.
CfResult cfFlushStream(CfStream* s) {
    CfFile::Impl* f = implOf(s->file);
    try {
        return lostData(f, flushStream(f, s));
    } catch (const std::bad_alloc&) {
        return lostData(f, cfWriteFailed(cfNoMemory, "writing stream data"));
    }
}

// Needs the stream's file to be alive still. A failure also stays in the file's writeFailure, so
// it isn't lost when the result is dropped.
CfResult cfFinishStream(CfStream* s) {
    CfFile::Impl* f = implOf(s->file);
    try {
        return lostData(f, finishStream(f, s));
    } catch (const std::bad_alloc&) {
        return lostData(f, cfWriteFailed(cfNoMemory, "writing stream data"));
    }
}

void cfFinishStorage(CfStorage* storage) {
    CfFile::Impl* f = implOf(storage->file);
    if (storage->mode == 1 || storage->mode == 2)
        f->entries[static_cast<size_t>(storage->entry)].modificationTime = now();
}

namespace {

// The order is fixed: the directory may still take freed sectors, so the FAT is trimmed only after
// it, and the FAT is written once no more sectors are added. The header comes last, since it holds
// the places of all the others; until then it describes a file without tables.
CfResult writeBack(CfFile::Impl* f) {
    const uint32_t ss = f->sectorSize;
    const uint32_t perTableSector = ss / 4;
    std::vector<uint8_t> buffer(ss, 0);

    // The directory, in entry order, its last sector filled up with empty entries.
    const uint32_t perDirectory = ss / 128;
    // Rounded up: 5 entries at 4 to a 512-byte sector take 2 sectors, with 3 empty entries at the
    // end. The root is always there, so there is at least one sector.
    const size_t directorySectors = (f->entries.size() + perDirectory - 1) / perDirectory;
    uint32_t firstDirectory = kEndOfChain, previous = kEndOfChain;
    DirEntry empty;
    clearEntry(empty);
    for (size_t d = 0; d < directorySectors; ++d) {
        for (uint32_t i = 0; i < perDirectory; ++i) {
            const size_t at = d * perDirectory + i;
            putEntry(at < f->entries.size() ? f->entries[at] : empty, buffer.data() + 128 * i);
        }
        uint32_t n = 0;
        if (CfResult rc = allocateSector(f, false, &n); rc != cfOk) return cfWriteFailed(rc, "writing the directory");
        if (CfResult rc = writeSector(f, n, buffer.data(), "writing the directory"); rc != cfOk) return rc;
        if (previous == kEndOfChain)
            firstDirectory = n;
        else
            f->fat[previous] = n;
        previous = n;
    }

    // Free sectors at the end are cut off; those left inside are marked free.
    while (!f->fat.empty() && f->freeSectors.count(static_cast<uint32_t>(f->fat.size() - 1))) {
        // Only a free sector at the very end can go, since removing one from the middle would
        // renumber the others. The tables below are then placed where the cut sectors were.
        f->freeSectors.erase(static_cast<uint32_t>(f->fat.size() - 1));
        f->fat.pop_back();
    }
    for (uint32_t s : f->freeSectors) f->fat[s] = kFreeSect;
    f->freeSectors.clear();

    // The mini FAT, in consecutive sectors at the end of the FAT.
    uint32_t firstMiniFat = kEndOfChain, miniFatSectors = 0;
    try {
        if (!f->miniFat.empty()) {
            for (uint32_t m : f->freeMiniSectors) f->miniFat[m] = kFreeSect;
            miniFatSectors = static_cast<uint32_t>((f->miniFat.size() + perTableSector - 1) / perTableSector);
            // Taken before the entries are added, so it is the number of the first new sector. The
            // chain simply counts up from it.
            firstMiniFat = static_cast<uint32_t>(f->fat.size());
            for (uint32_t i = 0; i < miniFatSectors; ++i)
                f->fat.push_back(i + 1 < miniFatSectors ? firstMiniFat + i + 1 : kEndOfChain);
            for (uint32_t i = 0; i < miniFatSectors; ++i) {
                putTableSector(f->miniFat, static_cast<size_t>(i) * perTableSector, perTableSector, buffer.data());
                if (CfResult rc = writeSector(f, firstMiniFat + i, buffer.data(), "writing the mini FAT"); rc != cfOk)
                    return rc;
            }
        }

        // The FAT covers every sector including its own and the DIFAT's; the DIFAT holds the FAT
        // sector numbers the header has no room for.
        const uint64_t used = f->fat.size();
        uint64_t fatCount = 0, difatCount = 0;
        // Adding FAT and DIFAT sectors can call for more of them, so this repeats until both
        // counts stand still. With 512-byte sectors and 14000 used, the first pass gives 110 FAT
        // sectors and 1 DIFAT sector; the next needs places for 14111 and gives 111 and 1, which
        // then holds.
        for (;;) {
            const uint64_t need = used + fatCount + difatCount;
            const uint64_t fat = (need + perTableSector - 1) / perTableSector;
            const uint64_t difat =
                fat > kHeaderDifatCount ? (fat - kHeaderDifatCount + perTableSector - 2) / (perTableSector - 1) : 0;
            if (fat == fatCount && difat == difatCount) break;
            fatCount = fat;
            difatCount = difat;
        }
        if (used + fatCount + difatCount > kMaxSector) return cfWriteFailed(cfRefused, "writing the FAT");
        const uint32_t firstFat = static_cast<uint32_t>(used);
        const uint32_t firstDifat = static_cast<uint32_t>(used + fatCount);
        f->fat.resize(static_cast<size_t>(used + fatCount + difatCount), kFreeSect);
        // These sectors aren't chained; each carries a mark for what it is. The marks must be in
        // the table before it is written, because the FAT describes its own sectors too.
        for (uint64_t i = 0; i < fatCount; ++i) f->fat[firstFat + i] = kFatSect;
        for (uint64_t i = 0; i < difatCount; ++i) f->fat[firstDifat + i] = kDifSect;
        for (uint64_t i = 0; i < fatCount; ++i) {
            putTableSector(f->fat, static_cast<size_t>(i) * perTableSector, perTableSector, buffer.data());
            if (CfResult rc = writeSector(f, static_cast<uint32_t>(firstFat + i), buffer.data(), "writing the FAT");
                rc != cfOk)
                return rc;
        }
        // The last place in each DIFAT sector holds the number of the next one, so 127 of the 128
        // places are left for FAT sectors.
        const uint32_t perDifat = perTableSector - 1;
        for (uint64_t d = 0; d < difatCount; ++d) {
            for (uint32_t i = 0; i < perDifat; ++i) {
                // Goes on after the 109 numbers in the header: the first place of the second DIFAT
                // sector stands for FAT sector 109 + 127 = 236.
                const uint64_t index = kHeaderDifatCount + d * perDifat + i;
                store_le32(buffer.data() + 4 * i,
                           index < fatCount ? static_cast<uint32_t>(firstFat + index) : kFreeSect);
            }
            store_le32(buffer.data() + 4 * perDifat,
                       d + 1 < difatCount ? static_cast<uint32_t>(firstDifat + d + 1) : kEndOfChain);
            if (CfResult rc = writeSector(f, static_cast<uint32_t>(firstDifat + d), buffer.data(), "writing the DIFAT");
                rc != cfOk)
                return rc;
        }

        // The header sector: the header, the first 109 FAT sector numbers, zeros past 512 bytes.
        HeaderFields h;
        // The format wants 0 here in version 3 files; only version 4 stores the count.
        h.directorySectors = f->sectorShift == 9 ? 0 : static_cast<uint32_t>(directorySectors);
        h.fatSectors = static_cast<uint32_t>(fatCount);
        h.firstDirectory = firstDirectory;
        h.firstMiniFat = firstMiniFat;
        h.miniFatSectors = miniFatSectors;
        h.firstDifat = difatCount ? firstDifat : kEndOfChain;
        h.difatSectors = static_cast<uint32_t>(difatCount);
        uint8_t first[512];
        putHeader(f, h, first);
        for (uint64_t i = 0; i < std::min<uint64_t>(fatCount, kHeaderDifatCount); ++i)
            store_le32(first + kHeaderSize + 4 * i, static_cast<uint32_t>(firstFat + i));
        std::fill(buffer.begin(), buffer.end(), 0);
        std::memcpy(buffer.data(), first, sizeof first);
        if (CfResult rc = writeAt(f, 0, buffer.data(), ss, "writing the header"); rc != cfOk) return rc;

        // One sector for the header and one for each FAT entry: 10 entries of 512 bytes give 5632.
        // This also cuts off the data of freed sectors that were trimmed from the end.
        const uint64_t length = (static_cast<uint64_t>(f->fat.size()) + 1) * ss;
        if (!f->io->setSize || f->io->setSize(f->io, length) != 0)
            return cfWriteFailed(cfIoError, "setting the file's size");
    } catch (const std::bad_alloc&) {
        return cfWriteFailed(cfNoMemory, "writing the allocation tables");
    }
    return cfOk;
}

}  // namespace

// Catches what the inner handler doesn't cover, such as the sector buffer, so running out of
// memory comes back as a result code and no exception reaches the caller.
CfResult cfWriteBack(CfFile::Impl* f) {
    try {
        return writeBack(f);
    } catch (const std::bad_alloc&) {
        return cfWriteFailed(cfNoMemory, "writing the directory");
    }
}

// ---- operations ----

CfResult CfFile::createOnIo(CfIoFunctions* io, int type, CfFile** file, uint32_t sectorSizeHint) {
    resetStep();
    // The whole table is needed, even for a write-only file: sectors are read back to change part
    // of them and to move small streams.
    if (!io || !file || !io->read || !io->write || !io->close || !io->seek || !io->tell || !io->setSize)
        return cfWriteFailed(cfInvalidArgument, "creating the file");
    if (!validHint(sectorSizeHint)) return cfWriteFailed(cfInvalidArgument, "choosing the sector size");
    if (type != 1 && type != 2) return cfWriteFailed(cfRefused, "creating the file");
    return makeFile(io, type, sectorSizeHint, file);
}

CfResult CfFile::create(const std::string& nativePath, int type, CfFile** file, uint32_t sectorSizeHint) {
    resetStep();
    if (!file || nativePath.empty()) return cfWriteFailed(cfInvalidArgument, "creating the file");
    if (!validHint(sectorSizeHint)) return cfWriteFailed(cfInvalidArgument, "choosing the sector size");
    if (type != 1 && type != 2) return cfWriteFailed(cfRefused, "creating the file");
    // Only a regular file is replaced: a link would send the file elsewhere, and a folder or a
    // device is no place for one.
    struct stat st {};
    // lstat looks at the link itself and not at what it points to. When nothing is found at the
    // path the call fails, and the creation goes on.
    if (::lstat(nativePath.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return cfWriteFailed(cfIoError, "checking the destination (a link, a folder or no regular file)");
    // A file saved over keeps who may read it.
    auto staged = platform::fs::staged_file::create(nativePath, {.tag = "cfb", .keep_target_mode = true});
    if (!staged) return cfWriteFailed(cfIoError, "creating the file");
    std::unique_ptr<CfIoFunctions, IoCloser> io;
    try {
        auto table = std::make_unique<StagedIo>();
        table->staged.emplace(std::move(*staged));
        table->read = stagedRead;
        table->write = stagedWrite;
        table->close = stagedClose;
        table->seek = stagedSeek;
        table->tell = stagedTell;
        table->setSize = stagedSetSize;
        io.reset(table.release());
    } catch (const std::bad_alloc&) {
        return cfWriteFailed(cfNoMemory, "creating the file");
    }
    CfResult rc = makeFile(io.get(), type, sectorSizeHint, file);
    if (rc != cfOk) return rc;
    (*file)->impl->commit = stagedCommit;
    // The file owns the table by now, so this pointer has to let go, or the table would be closed
    // twice.
    io.release();
    return cfOk;
}

CfResult CfStorage::createStorage(CfStorage* parent, const std::u16string& name, CfStorage** storage) {
    resetStep();
    if (!parent || !storage) return cfWriteFailed(cfInvalidArgument, "creating a storage");
    if (CfResult rc = checkWritableParent(parent); rc != cfOk) return rc;
    // The handle is allocated before the directory is touched, so a lack of memory here leaves no
    // entry behind.
    std::unique_ptr<CfStorage> s(new (std::nothrow) CfStorage);
    if (!s) return cfWriteFailed(cfNoMemory, "creating a storage");
    int32_t index = -1;
    if (CfResult rc = makeEntry(parent, name, 1, &index); rc != cfOk) return rc;
    CfFile::Impl* f = implOf(parent->file);
    f->entries[static_cast<size_t>(index)].creationTime = now();
    f->entries[static_cast<size_t>(index)].startSector = 0;
    s->file = parent->file;
    s->entry = index;
    s->parent = parent;
    // The mode is handed down, and cfFinishStorage uses it to decide whether closing the handle
    // stamps a modification time.
    s->mode = parent->mode;
    try {
        parent->children.push_back({0, s.get()});
    } catch (const std::bad_alloc&) {
        return cfWriteFailed(cfNoMemory, "creating a storage");
    }
    *storage = s.release();
    return cfOk;
}

CfResult CfStorage::createStream(CfStorage* parent, const std::u16string& name, CfStream** stream) {
    resetStep();
    if (!parent || !stream) return cfWriteFailed(cfInvalidArgument, "creating a stream");
    if (CfResult rc = checkWritableParent(parent); rc != cfOk) return rc;
    std::unique_ptr<CfStream> s(new (std::nothrow) CfStream);
    std::shared_ptr<CfStreamChain> chain;
    try {
        chain = std::make_shared<CfStreamChain>();
    } catch (const std::bad_alloc&) {
        return cfWriteFailed(cfNoMemory, "creating a stream");
    }
    if (!s) return cfWriteFailed(cfNoMemory, "creating a stream");
    int32_t index = -1;
    if (CfResult rc = makeEntry(parent, name, 2, &index); rc != cfOk) return rc;
    CfFile::Impl* f = implOf(parent->file);
    DirEntry& e = f->entries[static_cast<size_t>(index)];
    // No sector is taken before the first flush, so a stream that is never written has no chain.
    e.startSector = kEndOfChain;
    // The entry refers to the same chain object as the handle, so there is one sector list and one
    // size for the stream.
    e.chain = chain;
    s->file = parent->file;
    s->entry = index;
    s->parent = parent;
    s->mode = parent->mode;
    s->chain = std::move(chain);
    try {
        parent->children.push_back({1, s.get()});
    } catch (const std::bad_alloc&) {
        return cfWriteFailed(cfNoMemory, "creating a stream");
    }
    *stream = s.release();
    return cfOk;
}

CfResult CfStream::write(CfStream* stream, const void* buffer, uint32_t* length) {
    resetStep();
    if (!stream || !length || (!buffer && *length)) return cfWriteFailed(cfInvalidArgument, "writing stream data");
    CfFile::Impl* f = implOf(stream->file);
    if (!f || !f->writable || (stream->mode != 1 && stream->mode != 2))
        return cfWriteFailed(cfInvalidArgument, "writing stream data");
    // Once a short stream has been closed its chain lists mini sectors, and the buffer code here
    // would take those numbers for regular ones.
    if (stream->chain->small) return cfWriteFailed(cfInvalidArgument, "writing a stream held in the mini stream");
    const uint64_t want = *length;
    *length = 0;
    if (want == 0) return cfOk;
    // Refused before any byte is taken, with *length already 0: the request is never cut down to
    // what would still fit.
    if (stream->position + want > largestStream(f))
        return cfWriteFailed(cfRefused, "writing stream data past the largest size the file can hold");
    CfStreamChain& chain = *stream->chain;
    // Goes back to the old end and writes zeros up to the wanted position, so no sector is
    // skipped. With a size of 100 and a position of 600, 500 zeros go in first and the data then
    // starts at 600.
    if (stream->position > chain.size) {
        const uint64_t target = stream->position;
        stream->position = chain.size;
        uint64_t ignored = 0;
        if (CfResult rc = writePieces(f, stream, nullptr, target - chain.size, &ignored); rc != cfOk) return rc;
    }
    uint64_t done = 0;
    // Bytes that are still in the buffer count as written; they reach the file with the next
    // flush. After a failure the count tells how many were taken before it.
    const CfResult rc = writePieces(f, stream, static_cast<const uint8_t*>(buffer), want, &done);
    *length = static_cast<uint32_t>(done);
    return rc;
}
