#pragma once
// Reading compound files (structured storage): a small file system of storages and streams inside
// one file. Plain result codes and opaque handles; the storage and stream wrappers (ole2_storage.h)
// are its only callers in the library.
//
// Hostile files are refused, never trusted: the sector and mini sector sizes must be the published
// ones, every table is capped by the file length before it is allocated, chains are checked for
// loops and early ends, and the directory tree is walked with range checks, a visited set and a
// nesting limit.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum CfResult : int {
    cfOk = 0,
    cfCannotOpen = 1,
    cfRefused = 2,
    cfNotCompoundFile = 3,
    cfIoError = 4,
    cfNoMemory = 5,
    cfInvalidArgument = 6,
    cfCorrupt = 8,
    cfNotStorage = 9,
    cfNotStream = 10,
    cfNotFound = 11,
    cfEndOfStream = 15,
};

// The functions the library reads a file through; positions are 64-bit byte offsets.
struct CfIoFunctions {
    void* handle = nullptr;
    // Whole items read or written.
    size_t (*read)(CfIoFunctions* io, void* buffer, size_t itemSize, size_t itemCount) = nullptr;
    size_t (*write)(CfIoFunctions* io, const void* buffer, size_t itemSize, size_t itemCount) = nullptr;
    int (*close)(CfIoFunctions* io) = nullptr;                             // 0 on success
    int (*seek)(CfIoFunctions* io, int64_t offset, int origin) = nullptr;  // 0 start, 1 current, 2 end
    int64_t (*tell)(CfIoFunctions* io) = nullptr;                          // -1 on failure
    int (*setSize)(CfIoFunctions* io, uint64_t size) = nullptr;            // writing only
};

// A table over a disk file opened with fopen ("rb"); null when it cannot be opened.
CfIoFunctions* cfOpenDiskIo(const std::string& nativePath);

struct CfFile;
struct CfStorage;
struct CfStream;
struct CfStreamChain;

// One child of a storage, or the entry of an open handle.
struct CfEntryInfo {
    std::u16string name;
    int kind = 0;  // 0 storage (types 1 and 5), 1 stream (type 2)
    uint32_t stateBits = 0;
    uint64_t size = 0;
    int64_t creationTime = 0;  // seconds since 1970-01-01 UTC, 0 when the file holds 0
    int64_t modificationTime = 0;
    int mode = 0;
    uint8_t classId[16] = {};
    int32_t entry = -1;  // the directory entry, for openStorageAt / openStreamAt
};

struct CfFile {
    // mode 0 (read-only); 2 (changing a file in place) is not offered and is refused (2), as is
    // any other mode. 1 when the file cannot be opened.
    static CfResult openForReading(const std::string& nativePath, int mode, CfFile** file);
    // Opens over any table. With ownsIo the file closes and frees the table at close (and on a
    // failed open); a caller's table is left open when the open fails.
    static CfResult openOnIo(CfIoFunctions* io, CfFile** file, bool ownsIo, int mode);
    static CfResult rootStorage(CfFile* file, CfStorage** storage);
    // Writing (cf_writer.cpp). A new file of type 1 (write-only) or 2 (read-write) with
    // 512-byte sectors (hint 0 or 512, version 3) or 4096-byte ones (hint 4096, version 4).
    // create writes beside the path and renames the finished file over it at close; a path that
    // is a link, a folder or anything but a regular file is refused (4).
    static CfResult create(const std::string& nativePath, int type, CfFile** file, uint32_t sectorSizeHint);
    // Over a caller's table, which the file owns from a successful create on; after a failed
    // one it is the caller's again.
    static CfResult createOnIo(CfIoFunctions* io, int type, CfFile** file, uint32_t sectorSizeHint);
    // A file made for writing writes its directory, tables and header back first; the file is
    // freed whatever that returns.
    static CfResult close(CfFile* file);

    struct Impl;
    std::unique_ptr<Impl> impl;
    ~CfFile();
};

struct CfStorage {
    static CfResult openStorage(CfStorage* parent, const std::u16string& name, CfStorage** storage);
    static CfResult openStream(CfStorage* parent, const std::u16string& name, CfStream** stream);
    // A child named by its directory entry (CfEntryInfo::entry from list): no name lookup, so a
    // listing is opened child by child in linear time. An entry that is no child of the storage
    // gives 11.
    static CfResult openStorageAt(CfStorage* parent, int32_t entry, CfStorage** storage);
    static CfResult openStreamAt(CfStorage* parent, int32_t entry, CfStream** stream);
    static CfResult info(CfStorage* storage, CfEntryInfo* info);
    // The children in the order of the directory's sibling tree: its root, then the whole left
    // subtree, then the whole right subtree (neither name nor file order).
    static CfResult list(CfStorage* storage, std::vector<CfEntryInfo>* infos);
    // Writing: a new child of at most 31 UTF-16 units; a name the storage holds already (without
    // case) gives 2.
    static CfResult createStorage(CfStorage* parent, const std::u16string& name, CfStorage** storage);
    static CfResult createStream(CfStorage* parent, const std::u16string& name, CfStream** stream);
    // Closes every handle opened under it first; the root storage closes only with its file (6).
    static CfResult close(CfStorage* storage);

    CfFile* file = nullptr;
    int32_t entry = 0;
    CfStorage* parent = nullptr;
    int mode = 0;
    struct Child {
        int kind;  // 0 storage, 1 stream
        void* handle;
    };
    std::vector<Child> children;
};

struct CfStream {
    // length is in/out: bytes asked for, bytes read. At or past the end: length 0 and 15.
    static CfResult read(CfStream* stream, void* buffer, uint32_t* length);
    static CfResult seek(CfStream* stream, int64_t offset, int origin);
    static CfResult remaining(CfStream* stream, uint32_t* count);
    static CfResult info(CfStream* stream, CfEntryInfo* info);
    // Writing: length is in/out (bytes given, bytes written). A position past the end is filled
    // with zeros first.
    static CfResult write(CfStream* stream, const void* buffer, uint32_t* length);
    static CfResult close(CfStream* stream);

    CfFile* file = nullptr;
    int32_t entry = 0;
    CfStorage* parent = nullptr;
    uint64_t position = 0;
    std::shared_ptr<CfStreamChain> chain;
    int mode = 0;
    // Writing: the one sector being written, by its place in the stream (-1 none).
    std::vector<uint8_t> writeBuffer;
    int64_t bufferedSector = -1;
    bool bufferDirty = false;
};

namespace cfb {
// The fixed upper-case table names compare with: ASCII, Latin-1, Latin Extended-A, basic Greek
// and Cyrillic. Independent of the C library and its locale.
char16_t upperCase(char16_t unit);
// Equal length and equal code units after upperCase.
bool namesMatch(const std::u16string& a, const std::u16string& b);
}  // namespace cfb
