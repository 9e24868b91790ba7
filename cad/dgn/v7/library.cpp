#include "v7/library.h"

#include <sys/stat.h>

#include <memory>
#include <new>

#include "cadkit/system_services.h"
#include "platform/fs/staged_file.h"
#include "v7/read_loop.h"
#include "v7/writer.h"

namespace {

class I_dgLibraryImpl final : public I_dgLibrary {
public:
    I_dgRecordsList* openStream(OdStreamBuf* stream) override {
        if (!stream) throw OdError(eInvalidInput, OD_T("no stream"));
        auto list = std::make_unique<CIsffRecordsList>();
        stream->seek(0, cadkit::kSeekBegin);
        read([&] {
            CIsffInStream in{OdStreamBufPtr(stream)};
            readDesign(in, OdString(OD_T("(stream)")), *list);
            list->repairs = in.repairs;
        });
        return list.release();
    }

    I_dgRecordsList* openFile(const OdString& path) override {
        auto list = std::make_unique<CIsffRecordsList>();
        read([&] {
            std::unique_ptr<CIsffInStream> in;
            try {
                in = std::make_unique<CIsffInStream>(path);
            } catch (const OdError&) {
                throw OdError(eInvalidInput, OdString(OD_T("not found: ")) + path);
            }
            readDesign(*in, path, *list);
            list->repairs = in->repairs;
        });
        return list.release();
    }

    I_dgRecordsList* createFromSeed(bool is3d) override {
        const OdString name(is3d ? OD_T("seed3d.dgn") : OD_T("seed2d.dgn"));
        auto list = std::make_unique<CIsffRecordsList>();
        read([&] {
            std::unique_ptr<CIsffInStream> in;
            try {
                in = std::make_unique<CIsffInStream>(name);
            } catch (const OdError&) {
                throw OdError(eInvalidInput, OdString(OD_T("not found: ")) + name);
            }
            readRecords(*in, -1, *list, -1);
            list->repairs = in->repairs;
        });
        return list.release();
    }

    // The design goes to a temporary file beside the destination, renamed over it once complete:
    // a write that fails removes the temporary file and leaves the destination as it was.
    void writeFile(const OdString& path, I_dgRecordsList* list) override {
        if (!list) throw OdError(eInvalidInput);
        const std::string target = cadkit::toNativePath(path, cadkit::PathPolicy::Access::write);
        if (target.empty()) throw OdError(eFileWriteError, OdString(OD_T("cannot write: ")) + path);
        // Only a regular file is replaced: a link would send the design elsewhere, and a folder or
        // a device is no place for one.
        struct stat st {};
        if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            throw OdError(eFileWriteError, OdString(OD_T("not a regular file: ")) + path);
        auto staged = platform::fs::staged_file::create(target, {.tag = "dgn7", .keep_target_mode = true});
        if (!staged) throw OdError(eFileWriteError, OdString(OD_T("cannot write: ")) + path);
        {
            CIsffOutStream out(OdString::fromUtf8(staged->path()));
            writeDesign(out, *list);
            // Flushed here, where a failed write is an error and not a warning from a destructor.
            out.stream()->truncate();
        }
        if (!staged->commit()) throw OdError(eFileWriteError, OdString(OD_T("cannot write: ")) + path);
    }

    void close(I_dgRecordsList* list) override {
        if (!list) throw OdError(eInvalidInput);
        delete list;
    }

    OdUInt32 getWrittenSize(I_dgRecordsList* list) override {
        if (!list) throw OdError(eInvalidInput);
        CIsffOutStreamLengthCounter counter;
        writeDesign(counter, *list);
        return counter.byteCount;
    }

    OdUInt32 getRecordWrittenSize(I_dgRecHeader* record) override {
        if (!record) throw OdError(eInvalidInput);
        return recordWrittenSizeInDesign(*record, false);
    }

private:
    // Every failure of a read is error 5; the reader's reason stays in the text, and memory
    // running out stays error 9.
    template <class Step>
    static void read(Step step) {
        try {
            step();
        } catch (const OdError& e) {
            if (e.code() == eOutOfMemory || e.code() == eInvalidInput) throw;
            throw OdError(eInvalidInput, e.description());
        } catch (const std::bad_alloc&) {
            throw OdError(eOutOfMemory);
        }
    }
};

}  // namespace

I_dgLibrary& dgLibrary() {
    static I_dgLibraryImpl library;
    return library;
}

Dgn7FileHandle::~Dgn7FileHandle() {
    if (records) library.close(records);
}

void Dgn7FileHandle::openFile(const OdString& path) {
    I_dgRecordsList* list = library.openFile(path);
    if (records) library.close(records);
    fileName = path;
    records = list;
}

void Dgn7FileHandle::openStream(OdStreamBuf* stream) {
    I_dgRecordsList* list = library.openStream(stream);
    if (records) library.close(records);
    fileName = OdString();
    records = list;
}
