#pragma once
// The compound-file library's own model of an open file, shared by its reading and writing halves
// (cf_reader.cpp, cf_writer.cpp); nothing outside the library includes it.

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <unordered_map>

#include "file/cf_reader.h"
#include "platform/common/byte_order.h"

namespace cfb::detail {

constexpr uint32_t kFreeSect = 0xFFFFFFFFu;
constexpr uint32_t kEndOfChain = 0xFFFFFFFEu;
constexpr uint32_t kFatSect = 0xFFFFFFFDu;
constexpr uint32_t kDifSect = 0xFFFFFFFCu;
constexpr size_t kHeaderSize = 76;
constexpr size_t kHeaderDifatCount = 109;
constexpr int kMaxNesting = 64;  // storages inside storages; real files use four levels

const uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

struct DirEntry {
    std::u16string name;
    uint8_t type = 0;
    uint8_t colour = 1;
    int32_t parent = -1;
    int32_t owner = -1;  // the storage whose child it is
    int32_t left = -1, right = -1, child = -1;
    uint8_t classId[16] = {};
    uint32_t stateBits = 0;
    int64_t creationTime = 0, modificationTime = 0;
    uint32_t startSector = kEndOfChain;
    uint64_t size = 0;
    bool valid = true;
    std::weak_ptr<CfStreamChain> chain;
};

}  // namespace cfb::detail

using namespace cfb::detail;

// The writing half's hooks into the shared open and close paths.
CfResult cfFlushStream(CfStream* stream);
CfResult cfFinishStream(CfStream* stream);
void cfFinishStorage(CfStorage* storage);
CfResult cfWriteBack(CfFile::Impl* f);
// Records the step a write failed in (cfLastWriteStep) and answers rc.
CfResult cfWriteFailed(CfResult rc, const char* step);
void cfResetWriteStep();

struct CfStreamChain {
    uint64_t size = 0;
    std::vector<uint32_t> sectors;
    bool small = false;
};

// A storage's children by name, for a file opened for reading: the first child in sibling-tree
// pre-order of each exact name, and of each name in upper case (cfb::upperCase).
struct CfNameIndex {
    std::unordered_map<std::u16string, int32_t> exact;
    std::unordered_map<std::u16string, int32_t> folded;
};

struct CfFile::Impl {
    CfIoFunctions* io = nullptr;
    bool ownsIo = false;
    int mode = 0;
    uint8_t header[512] = {};
    uint16_t majorVersion = 3;
    uint32_t sectorSize = 512;
    uint32_t miniSectorSize = 64;
    uint32_t miniCutoff = 4096;
    uint64_t fileLength = 0;
    uint64_t fileSectors = 0;  // sectors after the header, counting a last one cut short
    std::vector<uint32_t> fat;
    std::vector<uint32_t> miniFat;
    std::vector<DirEntry> entries;
    std::vector<uint32_t> directorySectors;
    std::vector<uint32_t> difatSectors;
    std::vector<bool> visited;  // all clear between chain walks
    std::vector<uint8_t> cache;
    int64_t cachedSector = -1;
    CfResult lastError = cfOk;
    CfStorage* root = nullptr;
    // The handle every small stream reads through (the root entry's stream), opened with the first
    // of them and kept until the file closes: walking its chain again for each small stream would
    // make a file of many of them read in time of their number squared. The writer adds the
    // sectors the mini stream grows by to its chain.
    CfStream* miniStream = nullptr;
    // Name lookups of a file opened for reading, per storage entry, each built at its storage's
    // first lookup; a file being written, whose storages gain children, searches them instead.
    std::unordered_map<int32_t, CfNameIndex> nameIndexes;

    // Writing (cf_writer.cpp), for a file made by CfFile::create or CfFile::createOnIo: close then
    // writes the directory, the allocation tables and the header back.
    bool writable = false;
    uint16_t sectorShift = 9;
    std::set<uint32_t> freeSectors;  // FAT entries to allocate from, lowest first
    std::set<uint32_t> freeMiniSectors;
    std::vector<uint32_t> miniStreamSectors;  // the root entry's chain
    std::vector<int32_t> unusedEntries;       // most recently freed last
    // For a disk file: renames the finished file into place (0 on success).
    int (*commit)(CfIoFunctions* io) = nullptr;
    // The first stream whose data could not be written (a flush, a move into the mini stream),
    // and the step: such a file is never written back or renamed into place, since it would
    // hold that stream empty or garbled.
    CfResult writeFailure = cfOk;
    const char* writeFailureStep = "";

    // Sector n through the one-sector cache. A last sector cut short by the end of the file reads
    // as zeros past that end.
    CfResult sector(uint32_t n, const uint8_t** data) {
        if (cachedSector == static_cast<int64_t>(n)) {
            *data = cache.data();
            return cfOk;
        }
        uint64_t offset = (static_cast<uint64_t>(n) + 1) * sectorSize;
        CfResult rc = cfOk;
        if (offset >= fileLength) {
            rc = cfIoError;
        } else if (io->seek(io, static_cast<int64_t>(offset), 0) != 0 || io->tell(io) != static_cast<int64_t>(offset)) {
            rc = cfIoError;
        } else {
            cachedSector = -1;
            size_t got = io->read(io, cache.data(), 1, sectorSize);
            if (got == 0) {
                rc = cfIoError;
            } else {
                std::fill(cache.begin() + static_cast<ptrdiff_t>(got), cache.end(), 0);
                cachedSector = n;
            }
        }
        if (rc != cfOk) {
            lastError = rc;
            return rc;
        }
        *data = cache.data();
        return cfOk;
    }

    // The chain from start in table. count 0: counted (bounded by the table). Otherwise exactly
    // count positions; a chain that ends before them, meets a special value or links back to a
    // sector it already holds (also from its last sector) is corrupt.
    CfResult chain(const std::vector<uint32_t>& table, uint32_t start, uint64_t count, std::vector<uint32_t>* out) {
        out->clear();
        const uint64_t length = table.size();
        if (count == 0) {
            if (start == kEndOfChain || start == kFreeSect) return cfOk;
            uint64_t n = 0;
            for (uint32_t s = start; s != kEndOfChain; s = table[s]) {
                if (s >= length) return cfCorrupt;
                if (++n > length) return cfCorrupt;
            }
            count = n;
        }
        if (count > length) return cfCorrupt;
        out->reserve(static_cast<size_t>(count));
        // Marks of the sectors this walk holds, cleared again through the list: the bitmap is
        // allocated once per file and each walk costs only its own length.
        if (visited.size() < length) visited.resize(static_cast<size_t>(length));
        CfResult rc = cfOk;
        uint32_t s = start;
        for (uint64_t i = 0; i < count; ++i) {
            if (s >= length || visited[s]) {
                rc = cfCorrupt;
                break;
            }
            visited[s] = true;
            out->push_back(s);
            if (i + 1 < count) s = table[s];
        }
        // The link after the last sector the size needs is not followed, but one that comes back
        // into the chain still makes it a loop.
        if (rc == cfOk && count > 0 && table[s] < length && visited[table[s]]) rc = cfCorrupt;
        for (uint32_t held : *out) visited[held] = false;
        if (rc != cfOk) out->clear();
        return rc;
    }

    CfResult loadTable(const std::vector<uint32_t>& tableSectors, std::vector<uint32_t>* table) {
        table->clear();
        if (tableSectors.empty() || tableSectors[0] == kEndOfChain) return cfOk;
        const uint32_t perSector = sectorSize / 4;
        table->reserve(tableSectors.size() * perSector);
        for (uint32_t ts : tableSectors) {
            const uint8_t* data = nullptr;
            if (CfResult rc = sector(ts, &data); rc != cfOk) return rc;
            for (uint32_t i = 0; i < perSector; ++i) table->push_back(load_le32(data + 4 * i));
        }
        size_t used = table->size();
        while (used > 0 && (*table)[used - 1] == kFreeSect) --used;
        table->resize(used);
        return cfOk;
    }

    // Whole sectors first..first+count-1, lying wholly inside the file, straight into dest.
    CfResult readRun(uint32_t first, uint32_t count, uint8_t* dest) {
        const uint64_t offset = (static_cast<uint64_t>(first) + 1) * sectorSize;
        const uint64_t bytes = static_cast<uint64_t>(count) * sectorSize;
        if (io->seek(io, static_cast<int64_t>(offset), 0) != 0 || io->read(io, dest, 1, bytes) != bytes) {
            cachedSector = -1;
            return lastError = cfIoError;
        }
        return cfOk;
    }

    CfResult open();
    CfResult loadDirectory();
};
