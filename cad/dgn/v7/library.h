#pragma once
// The entry object of the V7 record library: a whole design read from a stream or a file into a
// records list, the seed designs, and the list given back. One object serves the program; it
// holds no state, so every operation may run on any thread at any time. Dgn7FileHandle holds the
// list one open made and closes it when it goes.

#include "records_list.h"

class I_dgLibrary {
public:
    // A new records list with the whole design, read from the stream's start (the bytes are read
    // through the stream, not copied). Error 5 naming the reason (short file, not a V7 design).
    virtual I_dgRecordsList* openStream(OdStreamBuf* stream) = 0;
    // The same from a file through the kit's file services: error 5 naming the reason (not found,
    // short file, not a V7 design).
    virtual I_dgRecordsList* openFile(const OdString& path) = 0;
    // "seed3d.dgn" or "seed2d.dgn", found in the allowed folders of the path policy (never the
    // working folder); a seed need not begin with design settings. Error 5 when none is found.
    virtual I_dgRecordsList* createFromSeed(bool is3d) = 0;
    // Writes the list as a V7 design file, replacing the file at the path in one step: on any
    // failure the destination is left as it was and no file is left behind. Error 5 for a null
    // list, 49 for a destination that cannot be written; the record writer's errors pass through.
    virtual void writeFile(const OdString& path, I_dgRecordsList* list) = 0;
    // Destroys a list the library made; error 5 for null.
    virtual void close(I_dgRecordsList* list) = 0;
    // The bytes the list's records take when written (without the end of design), and one record
    // with its components, counted without writing.
    virtual OdUInt32 getWrittenSize(I_dgRecordsList* list) = 0;
    virtual OdUInt32 getRecordWrittenSize(I_dgRecHeader* record) = 0;

protected:
    ~I_dgLibrary() = default;
};

// The program's library object.
I_dgLibrary& dgLibrary();

class Dgn7FileHandle {
public:
    explicit Dgn7FileHandle(I_dgLibrary& library = dgLibrary()) : library(library) {}
    ~Dgn7FileHandle();
    Dgn7FileHandle(const Dgn7FileHandle&) = delete;
    Dgn7FileHandle& operator=(const Dgn7FileHandle&) = delete;

    void openFile(const OdString& path);
    void openStream(OdStreamBuf* stream);

    OdString fileName;
    I_dgLibrary& library;
    I_dgRecordsList* records = nullptr;
};
