#pragma once
// The V7 read loop: one record per element, each read by its family's reader; complex elements call
// it again for their components. An error in one element drops that element only.

#include "in_stream.h"
#include "records.h"

// Reads elements into `list` until the end of design, the end of the stream, an element that
// begins at or after `endPosition` (-1: no limit) or, with `count` not -1, once `count` elements
// that are not deleted were read. `rasterRun` is set by a raster header reading its data elements:
// only there does an element of another type end the call and get read again by the caller.
void readRecords(CIsffInStream& stream, OdInt64 endPosition, CIsffRecordsList& list, int count, bool rasterRun = false);

// Reads a whole design file. Failures are error 5 whose text names the reason: the file cannot be
// opened, is too short to hold an element, or does not begin with a design settings element.
void readDesignFile(const OdString& path, CIsffRecordsList& list);
// The same over an open stream; `name` (the file's path) goes into the reasons.
void readDesign(CIsffInStream& stream, const OdString& name, CIsffRecordsList& list);

namespace dgn7 {
// Complex elements nest at most this deep; a deeper one is refused (error 5) and dropped.
constexpr int kMaxNesting = 64;

// Keeps the stream's nesting depth of complex elements while their components are read: one
// level more, refused (5) past kMaxNesting.
class Nesting {
public:
    explicit Nesting(CIsffInStream& stream) : stream_(stream) {
        if (stream_.nesting >= kMaxNesting) throw OdError(eInvalidInput, OD_T("complex elements nest too deep"));
        ++stream_.nesting;
    }
    ~Nesting() { --stream_.nesting; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

private:
    CIsffInStream& stream_;
};

// Damage the read loop works around instead of failing. The first repair of each kind on a stream
// is reported through cadkit::warning with the byte offset of the element concerned, and its bit
// is set in `CIsffInStream::repairs`, so that a caller can tell a repaired read from a sound one.
enum Repair : unsigned {
    kCutElement = 1,       // runs past the end of the file (cut, or a wrong size): dropped, the read ends
    kNoEndOfDesign = 2,    // the file ends without an end-of-design word
    kBadElement = 4,       // not even its bytes could be kept: dropped, the read goes on after it
    kDeepNesting = 8,      // nests deeper than kMaxNesting: dropped with its components
    kComplexPastEnd = 16,  // its size in words runs past the end of the file: components up to the end
    // A chain, shape, text node or surface claims more components than follow.
    kFewerComponents = 32,
    kCountPastElement = 64,  // a multiline's profile, point, break or record count runs past its element
    // Its family's reader refused its body: kept as its bytes, written back as read.
    kKeptAsRead = 128,
};
void noteRepair(CIsffInStream& stream, Repair kind, OdUInt64 offset);
}  // namespace dgn7
