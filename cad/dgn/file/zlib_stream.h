#pragma once
// Whole zlib streams, for the container's zip chunks and for the compressed text of X-attributes.
// Inflating stops at a size the caller gives, so a small stream that claims or unpacks to far more
// never takes more memory than that.

#include <cstddef>
#include <memory>

#include "cadkit/array.h"

namespace dgn {

// Inflates the zlib stream of `inLength` bytes into at most `most` bytes. The scratch buffer
// starts from a guess and doubles; each size is charged to the running load's budget before it is
// allocated (outside a load the buffer is `own`), so a stream that would pass the budget or `most`
// stops as soon as that shows. Bytes after the stream's end are ignored, as a streaming inflater
// does. False for a damaged or cut stream and for one over `most`; else *out holds *length bytes,
// valid until the next inflate of the load (or while `own` holds them).
bool inflateZlib(const OdUInt8* in, size_t inLength, size_t most, const OdUInt8** out, size_t* length,
                 std::unique_ptr<OdUInt8[]>* own);

// The zlib stream (RFC 1950) of `length` bytes at the default level.
OdBinaryData deflateZlib(const OdUInt8* in, size_t length);

}  // namespace dgn
