#pragma once
// One V8 element record as bytes: what its fixed part says, reading it into an element (header,
// body inside its own window, linkage words), writing an element back into a record, and the
// normal form two records are compared in.

#include <functional>

#include "proxy.h"

namespace dgn {

struct RecordFacts {
    OdUInt32 size = 0;  // 4 + 2 × words to follow
    OdInt32 type = 0;
    OdUInt16 flags = 0;
    OdUInt32 words = 0;
    OdUInt32 attributeIndex = 0;
    OdUInt32 level = 0;
    bool display = false;  // a display record follows the header
    bool complex = false;  // an element count follows
    bool is3d = false;
    OdUInt32 fixedSize = 0;     // header, display record and element count
    OdUInt64 linkageStart = 0;  // 4 + 2 × attribute index
    // The attribute index points into the fixed part.
    bool indexInFixedPart = false;
    LinkageMap::Parse linkages = LinkageMap::Parse::kWhole;
    // The first thickness linkage is too short to hold a thickness.
    bool shortThickness = false;
    // The stored attribute index was 0, which no record can mean: the record is read as one
    // without linkages (the index taken as the words to follow).
    bool attributeIndexRepaired = false;

    // Whether only a raw-bodied element (a proxy) can keep every byte of the record.
    bool needsRawLinkageArea() const {
        return indexInFixedPart || linkages != LinkageMap::Parse::kWhole || shortThickness;
    }
};

// The fixed part of the record at `bytes`. OdError 5 for fewer than 36 bytes, a record that
// runs past `available`, a fixed part longer than the record or an attribute index past the
// words to follow. An attribute index of 0 reads as the words to follow (no linkages).
RecordFacts inspectRecord(const OdUInt8* bytes, OdUInt64 available);

// Reads the record into an element with a record header (one made for it, or open for write).
// A record whose linkage area does not split into whole linkages, or whose attribute index
// points into the fixed part, is kept raw by a raw-bodied element (with an empty body in the
// second case) and refused with OdError 5 by any other. Reads never leave the record's bytes.
void readElementRecord(OdDgElement* element, const OdUInt8* bytes, OdUInt64 available,
                       int filerType = OdDgFiler::kFileFiler);

// The same through filers the caller makes over the record's streams (a clone's filers, whose
// kinds the list above does not know).
void readElementRecordWith(OdDgElement* element, const OdUInt8* bytes, OdUInt64 available,
                           const std::function<OdDgFileFilerPtr(OdStreamBuf*)>& makeFiler);

// Each X-attribute of the source added to the copy as an object of its own (same class, handler
// and data), so that changing the copy's leaves the source's alone.
void copyXAttributes(const OdDgElement* source, OdDgElement* copy);

// The element's record as its writer lays it out. `movedRealsKept`, when given, says whether a
// file write put back the stored bits of a real the units' scaling had moved.
OdBinaryData writeElementRecord(const OdDgElement* element, int filerType = OdDgFiler::kFileFiler,
                                bool* movedRealsKept = nullptr);

// The record with its linkages in primary-id order and bit 13 of each linkage header cleared;
// a record whose linkage area does not split stays as it is.
OdBinaryData normalizedRecord(const OdUInt8* bytes, OdUInt32 size);

// The first offset at which the two byte runs differ (the shorter length when one is a prefix of
// the other), or -1 when they are equal.
OdInt64 firstDifference(const OdBinaryData& a, const OdBinaryData& b);

}  // namespace dgn
