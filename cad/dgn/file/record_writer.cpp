/*
 * Writes the header twice: a first pass takes up its room while the sizes are unknown, and a
 * second overwrites it once data and linkages are measured.
 */
#include "file/record_writer.h"

namespace dgn {

void writeRecord(OdDgFiler* filer, RecordParts& parts) {
    if (!filer) throw OdError(eNullObjectPointer);
    const OdUInt64 start = filer->tell();
    parts.writeHeaderPart(filer);
    parts.writeDataPart(filer);
    // A word count in bytes would drop an odd last byte.
    if ((filer->tell() - start) & 1) filer->writeInt8(0);
    const OdUInt64 dataEnd = filer->tell();
    parts.writeLinkagePart(filer);
    if ((filer->tell() - start) & 1) filer->writeInt8(0);
    const OdUInt64 recordEnd = filer->tell();
    const OdUInt64 linkageOffset = dataEnd - start, recordSize = recordEnd - start;
    if (linkageOffset < 4 || recordSize - 4 > 2 * static_cast<OdUInt64>(0xFFFFFFFFu)) {
        filer->seek(static_cast<OdInt64>(start), cadkit::kSeekBegin);
        throw OdError(eInvalidInput);
    }
    // With a 36-byte header, 5 data bytes and 8 linkage bytes this passes 42 and 50. The second
    // header must be as long as the first, or it would overwrite data.
    parts.prepareHeaderForWrite(linkageOffset, recordSize);
    filer->seek(static_cast<OdInt64>(start), cadkit::kSeekBegin);
    parts.writeHeaderPart(filer);
    filer->seek(static_cast<OdInt64>(recordEnd), cadkit::kSeekBegin);
}

}  // namespace dgn
