// IPTC-NAA records (Information Interchange Model): a block of datasets (0x1C, record, dataset,
// length, data; numbers big-endian) reported as metadata items, one "IPTC_RECORD" group per record.
#include <algorithm>
#include <cstring>
#include <vector>

#include "jfif_read.h"
#include "runtime/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"

namespace {

// A type code private to these tables. dataset_report compares against it and picks U8, U16 or
// JPG_ITEM_U32 by the data length, so this value is never handed to JPG_item and has to differ
// from the JPG_ITEM codes used in the same column.
constexpr int32_t kNumber = 254;  // a binary number of 1 to 4 octets

// One row of a record's table. The name and type of the matching row decide how dataset_report
// presents the data; a dataset without a row is still reported, under a general name and as raw
// bytes.
struct dataset_def {
    uint8_t number;
    const char* name;
    int32_t type;
    uint32_t max_count;
};

// Short names that keep the tables readable. A row's type is passed to JPG_item as it stands,
// except kNumber, which is replaced by a width chosen from the length.
constexpr int32_t T = JPG_ITEM_TEXT, B = JPG_ITEM_BYTES, U8 = JPG_ITEM_U8, U16 = JPG_ITEM_U16, I8 = JPG_ITEM_I8;

// Sorted by dataset number.
const dataset_def kRecord1[] = {
    {0, "ModelVersion", U16, 1},       {5, "Destination", T, 1024},      {20, "FileFormat", U16, 1},
    {22, "FileFormatVersion", U16, 1}, {30, "ServiceIdentifier", T, 10}, {40, "EnvelopeNumber", T, 8},
    {50, "ProductID", T, 32},          {60, "EnvelopePriority", T, 1},   {70, "DateSent", T, 8},
    {80, "TimeSent", T, 11},           {90, "CodedCharacterSet", T, 32}, {100, "UNO", T, 80},
    {120, "ARMIdentifier", U16, 1},    {122, "ARMVersion", U16, 1},
};
const dataset_def kRecord2[] = {
    {0, "RecordVersion", U16, 1},
    {3, "ObjectTypeReference", T, 67},
    {4, "ObjectAttributeReference", T, 68},
    {5, "ObjectName", T, 64},
    {7, "EditStatus", T, 64},
    {8, "EditorialUpdate", T, 2},
    {10, "Urgency", T, 1},
    {12, "SubjectReference", T, 236},
    {15, "Category", T, 3},
    {20, "SupplementalCategory", T, 32},
    {22, "FixtureIdentifier", T, 32},
    {25, "Keywords", T, 64},
    {26, "ContentLocationCode", T, 3},
    {27, "ContentLocationName", T, 64},
    {30, "ReleaseDate", T, 8},
    {35, "ReleaseTime", T, 11},
    {37, "ExpirationDate", T, 8},
    {38, "ExpirationTime", T, 11},
    {40, "SpecialInstructions", T, 256},
    {42, "ActionAdvised", T, 2},
    {45, "ReferenceService", T, 10},
    {47, "ReferenceDate", T, 8},
    {50, "ReferenceNumber", T, 8},
    {55, "DateCreated", T, 8},
    {60, "TimeCreated", T, 11},
    {62, "DigitalCreationDate", T, 8},
    {63, "DigitalCreationTime", T, 11},
    {65, "OriginatingProgram", T, 32},
    {70, "ProgramVersion", T, 10},
    {75, "ObjectCycle", T, 1},
    {80, "By-line", T, 32},
    {85, "By-lineTitle", T, 32},
    {90, "City", T, 32},
    {92, "Sublocation", T, 32},
    {95, "Province/State", T, 32},
    {100, "Country/PrimaryLocationCode", T, 3},
    {101, "Country/PrimaryLocationName", T, 64},
    {103, "OriginalTransmissionReference", T, 32},
    {105, "Headline", T, 256},
    {110, "Credit", T, 32},
    {115, "Source", T, 32},
    {116, "CopyrightNotice", T, 128},
    {118, "Contact", T, 128},
    {120, "Caption/Abstract", T, 2000},
    {122, "Writer/Editor", T, 32},
    {125, "RasterizedCaption", B, 7360},
    {130, "ImageType", T, 2},
    {131, "ImageOrientation", T, 1},
    {135, "LanguageIdentifier", T, 3},
    {150, "AudioType", T, 2},
    {151, "AudioSamplingRate", T, 6},
    {152, "AudioSamplingResolution", T, 2},
    {153, "AudioDuration", T, 6},
    {154, "AudioOutcue", T, 64},
    {200, "ObjectDataPreviewFileFormat", U16, 1},
    {201, "ObjectDataPreviewFileFormatVersion", U16, 1},
    {202, "ObjectDataPreviewData", B, 0},
};
const dataset_def kRecord3[] = {
    {0, "RecordVersion", U16, 1},
    {10, "PictureNumber", B, 16},
    {20, "PixelsPerLine", U16, 1},
    {30, "NumberOfLine", U16, 1},
    {40, "PixelSizeInScanningDirection", U16, 1},
    {50, "PixelSizePerpendicularToScanningDirection", U16, 1},
    {55, "SupplementType", U8, 1},
    {60, "ColourRepresentation", U8, 2},
    {64, "InterchangeColourSpace", U8, 1},
    {65, "ColourSequence", U8, 4},
    {66, "ICCInputColourProfile", B, 0},
    {70, "ColourCalibrationMatrixTable", B, 0},
    {80, "LookupTable", B, 131072},
    {84, "NumberOfIndexEntries", U16, 1},
    {85, "ColourPalette", B, 0},
    {86, "NumberOfBitsPerSample", U8, 1},
    {90, "SamplingStructure", U8, 1},
    {100, "ScanningDirection", U8, 1},
    {102, "ImageRotation", U8, 1},
    {110, "DataCompressionMethod", B, 4},
    {120, "QuantisationMethod", U8, 1},
    {125, "EndPoints", U8, 0},
    {130, "ExcursionTolerance", U8, 1},
    {135, "BitsPerComponent", U8, 0},
    {140, "MaximumDensityRange", U16, 1},
    {145, "GammaCompensatedValue", U16, 1},
};
// The sizes here are kNumber because their width varies from block to block; the octets present
// decide the reported type.
const dataset_def kRecord7[] = {
    {10, "SizeMode", I8, 1},
    {20, "MaxSubfileSize", kNumber, 0},
    {90, "ObjectDataSizeAnnounced", kNumber, 0},
    {95, "MaximumObjectDataSize", kNumber, 0},
};
const dataset_def kRecord8[] = {{10, "Subfile", B, 0}};
const dataset_def kRecord9[] = {{10, "ConfirmedObjectDataSize", kNumber, 0}};

// Takes the array by reference so that N is deduced. A row added to a table is therefore counted
// without any other change.
template <size_t N>
std::pair<const dataset_def*, size_t> table(const dataset_def (&t)[N]) {
    return {t, N};
}

// Returns the row for a record and dataset number, or null when the record has no table or the
// table has no such row. The result points into the static tables, so it stays valid and is not to
// be freed.
const dataset_def* dataset_find(int32_t record, int32_t number) {
    std::pair<const dataset_def*, size_t> t{nullptr, 0};
    switch (record) {
        case 1: t = table(kRecord1); break;
        case 2: t = table(kRecord2); break;
        case 3: t = table(kRecord3); break;
        case 7: t = table(kRecord7); break;
        case 8: t = table(kRecord8); break;
        case 9: t = table(kRecord9); break;
        default: return nullptr;
    }
    const dataset_def* end = t.first + t.second;
    // The binary search depends on ascending dataset numbers; a row put in the wrong place could
    // make itself or its neighbours unfindable.
    const dataset_def* it = std::lower_bound(t.first, end, number,
                                             [](const dataset_def& d, int32_t n) { return d.number < n; });
    // lower_bound gives the first row not below the number, which need not be a match: number 24
    // in record 2 lands on the row for 25 and must be answered with null.
    return it != end && it->number == number ? it : nullptr;
}

// The state carried from one dataset to the next. open_record is the record whose group is
// currently open; -1 means none, because 0 is a value the record octet can hold.
struct walk {
    IO_context* io;
    int32_t open_record = -1;
};

// Reports one dataset, first switching the record group if needed. The data pointer must be
// readable for length octets and is non-null even at length 0, since dataset_read always appends a
// zero octet to its copy.
void dataset_report(walk* w, int32_t record, int32_t number, const uint8_t* data, uint32_t length) {
    // Groups follow the order of the data, not the record numbers: datasets of records 1, 2, 2, 1
    // give three groups, the last one opening record 1 again. The previous group is closed first
    // so that groups never nest.
    if (w->open_record != record) {
        if (w->open_record >= 0) JPG_item(w->io, "IPTC_RECORD", w->open_record, 3);
        JPG_item(w->io, "IPTC_RECORD", record, 1);
        w->open_record = record;
    }
    const dataset_def* def = dataset_find(record, number);
    if (!def) {
        // The dataset number is the only identification left here, so it goes out as the item's id
        // with the octets untouched.
        JPG_item(w->io, "IPTC_DATASET", number, 2, data, JPG_ITEM_BYTES, static_cast<int32_t>(length));
        return;
    }
    if (def->type == U16) {
        // The stored numbers are big-endian and are converted to host order in a separate array.
        // The division rounds down, so 5 octets give 2 values and the last octet is not reported.
        std::vector<uint16_t> v(length / 2);
        for (size_t i = 0; i < v.size(); ++i) v[i] = load_be16(data + 2 * i);
        JPG_item(w->io, def->name, number, 2, v.data(), U16, static_cast<int32_t>(v.size()));
    } else if (def->type == kNumber) {
        // A zero-length number carries no value.
        if (length == 0) {
            JPG_item(w->io, def->name, number, 2, nullptr, U8, 0);
        } else if (length == 1) {
            JPG_item(w->io, def->name, number, 2, data, U8, 1);
        } else if (length == 2) {
            const uint16_t v = load_be16(data);
            JPG_item(w->io, def->name, number, 2, &v, U16, 1);
        } else {
            // Three octets have no item type of their own and are widened to 32 bits: 01 02 03
            // becomes 0x00010203, or 66051. With a fourth octet the value is shifted up once more
            // and that octet becomes the lowest.
            uint32_t v = uint32_t{data[0]} << 16 | uint32_t{data[1]} << 8 | data[2];
            if (length >= 4) v = v << 8 | data[3];
            JPG_item(w->io, def->name, number, 2, &v, JPG_ITEM_U32, 1);
        }
    } else {
        JPG_item(w->io, def->name, number, 2, data, def->type, static_cast<int32_t>(length));
    }
}

// One dataset after its 0x1C; returns the bytes taken (0: nothing could be taken).
uint64_t dataset_read(walk* w, const uint8_t* p, uint64_t left) {
    // The smallest dataset after its marker is 4 octets: record, number and a two-octet length.
    // Returning 0 makes the caller stop without counting the marker as used.
    if (left < 4) {
        KR_WARN(KR_E_CANT_READ_HEADER, 4, 0, "Can not read IPTC tag header");
        return 0;
    }
    const int32_t record = p[0], number = p[1];
    uint64_t length = load_be16(p + 2);
    uint64_t at = 4;
    // With the top bit set, the low 15 bits are not the data length but the count of octets that
    // hold it. Octets 80 04 00 00 9C 40 give n = 4, then length 40000, with the data starting at
    // offset 8.
    if (length & 0x8000) {
        const uint64_t n = length & 0x7FFF;
        if (n > 4) {
            KR_WARN(KR_E_FAILURE, 4, static_cast<int64_t>(n),
                    "IPTC: length of data field octet count field more than 4 is not supported");
            // Only the 4 header octets are taken. The caller goes on right behind them and ends
            // its loop unless a 0x1C happens to stand there.
            return at;
        }
        // at never exceeds left, here or in the later check, so the unsigned subtraction can't
        // wrap around.
        if (left - at < n) {
            KR_WARN(KR_E_CANT_READ_HEADER, static_cast<int64_t>(n), static_cast<int64_t>(left - at), nullptr);
            // Taking everything that is left brings the caller's position exactly to the end of
            // the block, which ends the walk.
            return left;
        }
        length = 0;
        for (uint64_t i = 0; i < n; ++i) length = length << 8 | p[at + i];
        at += n;
        // Only a four-octet length can reach this bit. Refusing it keeps every accepted length
        // below 2^31, which the int32_t counts in dataset_report rely on.
        if (n == 4 && (length & 0x80000000u)) {
            KR_WARN(KR_E_CANT_READ_HEADER, 4, 0, "Can not read IPTC tag header");
            return at;
        }
    }
    // The length is checked against the data before anything is allocated.
    if (left - at < length) {
        KR_WARN(KR_E_CANT_READ_FILE, static_cast<int64_t>(length), static_cast<int64_t>(left - at), "Can not read IPTC tag data");
        return left;
    }
    std::vector<uint8_t> value(p + at, p + at + length);
    value.push_back(0);  // text values are zero-terminated
    // The length passed on leaves out the appended zero, so the terminator is there for text
    // readers but is not counted as data.
    dataset_report(w, record, number, value.data(), static_cast<uint32_t>(length));
    return at + length;
}

}  // namespace

// Walks the block and returns how many octets were consumed, which may be less than size when the
// walk stops early. The outer IPTC group is opened and closed in every case, so null or empty data
// yields an empty group and 0.
uint64_t IPTC_metad_report(IO_context* io, const uint8_t* data, uint64_t size) {
    walk w{io};
    JPG_item(io, "IPTC", 7168, 1);
    uint64_t used = 0;
    // The walk goes on only while a marker stands exactly at the current position; it doesn't
    // search ahead for the next one, so padding or foreign octets end it.
    while (data && used < size && data[used] == 0x1C) {
        const uint64_t taken = dataset_read(&w, data + used + 1, size - used - 1);
        if (taken == 0) break;
        // The extra 1 is the marker, which dataset_read neither sees nor counts.
        used += taken + 1;
    }
    // dataset_report closes a record group only when another record begins, so the last one has to
    // be closed here, before the outer group.
    if (w.open_record >= 0) JPG_item(io, "IPTC_RECORD", w.open_record, 3);
    JPG_item(io, "IPTC", 7168, 3);
    return used;
}
