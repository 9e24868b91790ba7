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

namespace dgn7 {
// Complex elements nest at most this deep; a deeper one is refused (error 5) and dropped.
constexpr int kMaxNesting = 64;
}  // namespace dgn7
