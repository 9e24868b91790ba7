#pragma once
// The kit's system services: files opened by name (behind cadkit::PathPolicy), the current time
// and message texts.

#include <cstdarg>
#include <string>

#include "cadkit/errors.h"
#include "cadkit/path_policy.h"
#include "cadkit/stream_buf.h"
#include "cadkit/time_stamp.h"

namespace cadkit {

// Access bits of createFile and accessFile.
constexpr OdUInt32 kFileRead = 0x80000000u;
constexpr OdUInt32 kFileWrite = 0x40000000u;
// Creation dispositions of createFile.
enum FileCreation : OdUInt32 {
    kCreateNew = 1,         // fails when the file exists
    kCreateAlways = 2,      // creates or empties
    kOpenExisting = 3,      // fails when the file is missing
    kOpenAlways = 4,        // creates when missing, keeps the contents otherwise
    kTruncateExisting = 5,  // empties an existing file (needs write access)
};

class SystemServices {
public:
    virtual ~SystemServices() = default;

    // A buffered stream over the file (the share flags are only recorded), or OdError_FileNotFound(name) when the
    // policy refuses the name or the file cannot be opened. A creation that writes needs kFileWrite (else
    // OdError(eInvalidInput)). Writes are buffered; one that fails throws OdError(eFileWriteError).
    virtual OdStreamBufPtr createFile(const OdString& name, OdUInt32 access = kFileRead, OdUInt32 share = 0,
                                      OdUInt32 creation = kOpenExisting);
    // Whether the file could be opened with these access bits.
    virtual bool accessFile(const OdString& name, OdUInt32 access = kFileRead);
    // The file's size in bytes; -1 when it cannot be opened.
    virtual OdInt64 fileSize(const OdString& name);
    virtual OdTimeStamp currentTime();
    // The kit's text of a result code (arguments are not used by any kit text).
    virtual OdString messageText(unsigned int code, va_list* args = nullptr);
};

SystemServices& systemServices();

// The UTF-8 path the policy resolves `name` to, for code that opens files itself (the compound-file
// reader); empty when the name is refused or, for reading, missing.
std::string toNativePath(const OdString& name, PathPolicy::Access access = PathPolicy::Access::read);

}  // namespace cadkit
