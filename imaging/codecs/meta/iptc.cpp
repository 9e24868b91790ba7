// IPTC-NAA records (Information Interchange Model): a block of datasets (0x1C, record, dataset,
// length, data; numbers big-endian) reported as metadata items, one "IPTC_RECORD" group per record,
// and built back from such items for a writer.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "io/io_context.h"
#include "io/io_exchange.h"
#include "iptc.h"
#include "platform/common/byte_order.h"
#include "runtime/kr_err.h"
#include "runtime/kr_err_codes.h"
#include "runtime/kr_memm.h"

namespace {

// This value marks a table row only; dataset_report turns it into a U8, U16 or U32 item according
// to the data's length, so it is not passed on as an item type.
constexpr int32_t kNumber = 254;  // a binary number of 1 to 4 octets

// Reading uses the name and type; building uses only max_count, which counts values rather than
// bytes, with 0 for no limit. A U16 row with max_count 1 therefore allows two bytes.
struct dataset_def {
    uint8_t number;
    const char* name;
    int32_t type;
    uint32_t max_count;
};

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
const dataset_def kRecord7[] = {
    {10, "SizeMode", I8, 1},
    {20, "MaxSubfileSize", kNumber, 0},
    {90, "ObjectDataSizeAnnounced", kNumber, 0},
    {95, "MaximumObjectDataSize", kNumber, 0},
};
const dataset_def kRecord8[] = {{10, "Subfile", B, 0}};
const dataset_def kRecord9[] = {{10, "ConfirmedObjectDataSize", kNumber, 0}};

// The row count comes from the array type, so adding a row to a table needs no change elsewhere.
template <size_t N>
std::pair<const dataset_def*, size_t> table(const dataset_def (&t)[N]) {
    return {t, N};
}

// The binary search relies on every table staying in ascending order of number. For a gap, such as
// number 6 in record 2, lower_bound stops at 7 and the equality test turns that into null.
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
    const dataset_def* it =
        std::lower_bound(t.first, end, number, [](const dataset_def& d, int32_t n) { return d.number < n; });
    return it != end && it->number == number ? it : nullptr;
}

// The state kept between datasets. Record numbers come from one byte, so -1 cannot match a real
// one and means that no group is open.
struct walk {
    IO_context* io;
    int32_t open_record = -1;
};

// Kinds 1 and 3 begin and end a group, and kind 2 carries a value. Datasets of records 1, 1, 2
// give begin 1, two values, end 1, begin 2, one value. The last group stays open here and is ended
// by IPTC_metad_report. A record that comes back after another one gets a second group with the
// same id.
void dataset_report(walk* w, int32_t record, int32_t number, const uint8_t* data, uint32_t length) {
    if (w->open_record != record) {
        if (w->open_record >= 0) JPG_item(w->io, "IPTC_RECORD", w->open_record, 3);
        JPG_item(w->io, "IPTC_RECORD", record, 1);
        w->open_record = record;
    }
    const dataset_def* def = dataset_find(record, number);
    // A dataset without a table row is still reported, as raw bytes under a general name, with its
    // number as the id.
    if (!def) {
        JPG_item(w->io, "IPTC_DATASET", number, 2, data, JPG_ITEM_BYTES, static_cast<int32_t>(length));
        return;
    }
    // Values are converted to host order. An odd last byte is left out: 5 bytes give 2 values.
    if (def->type == U16) {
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
            // Three octets 01 02 03 give 0x010203. With four or more, the fourth is shifted in and
            // anything after it is not read.
            uint32_t v = uint32_t{data[0]} << 16 | uint32_t{data[1]} << 8 | data[2];
            if (length >= 4) v = v << 8 | data[3];
            JPG_item(w->io, def->name, number, 2, &v, JPG_ITEM_U32, 1);
        }
    } else {
        // The count is the dataset's own length and leaves out the zero byte that dataset_read
        // appends.
        JPG_item(w->io, def->name, number, 2, data, def->type, static_cast<int32_t>(length));
    }
}

// One dataset after its 0x1C; returns the bytes taken (0: nothing could be taken).
uint64_t dataset_read(walk* w, const uint8_t* p, uint64_t left) {
    // The four bytes are record, number and a two-byte length. The result steers the caller's
    // loop: 0 stops it without counting the marker, and returning left moves it exactly to the end
    // of the block.
    if (left < 4) {
        KR_WARN(KR_E_CANT_READ_HEADER, 4, 0, "Can not read IPTC tag header");
        return 0;
    }
    const int32_t record = p[0], number = p[1];
    uint64_t length = load_be16(p + 2);
    uint64_t at = 4;
    // The top bit means that the low 15 bits count the length octets that follow. 80 04 00 01 00
    // 00 is a length of 65536, with the data starting at offset 8.
    if (length & 0x8000) {
        const uint64_t n = length & 0x7FFF;
        if (n > 4) {
            KR_WARN(KR_E_FAILURE, 4, static_cast<int64_t>(n),
                    "IPTC: length of data field octet count field more than 4 is not supported");
            // Only the four header bytes are taken, so the walk goes on only if the byte after
            // them is another 0x1C.
            return at;
        }
        // This subtraction cannot wrap, since left is at least 4 and at is still 4 here.
        if (left - at < n) {
            KR_WARN(KR_E_CANT_READ_HEADER, static_cast<int64_t>(n), static_cast<int64_t>(left - at), nullptr);
            return left;
        }
        // A count of 0 octets skips the loop and leaves an empty dataset.
        length = 0;
        for (uint64_t i = 0; i < n; ++i) length = length << 8 | p[at + i];
        at += n;
        // Lengths of 2^31 and above are refused. Shorter octet counts reach at most 0xFFFFFF, so
        // the later casts of the length to int32_t stay positive.
        if (n == 4 && (length & 0x80000000u)) {
            KR_WARN(KR_E_CANT_READ_HEADER, 4, 0, "Can not read IPTC tag header");
            return at;
        }
    }
    // The length is checked against the data before anything is allocated.
    if (left - at < length) {
        KR_WARN(KR_E_CANT_READ_FILE, static_cast<int64_t>(length), static_cast<int64_t>(left - at),
                "Can not read IPTC tag data");
        return left;
    }
    // The copy makes room for the terminator without touching the caller's block, and gives even
    // an empty dataset a non-null pointer.
    std::vector<uint8_t> value(p + at, p + at + length);
    value.push_back(0);  // text values are zero-terminated
    dataset_report(w, record, number, value.data(), static_cast<uint32_t>(length));
    return at + length;
}

}  // namespace

// Begin and end markers (kinds 1 and 3) set the last field to 1, values set it to 0. All items go
// out under the "JFIF" owner name, including the IPTC ones.
void JPG_item(IO_context* io, const char* name, int32_t id, int32_t kind, const void* value, int32_t type,
              int32_t count) {
    IO_metad_item it{"JFIF", name, id, kind, value, type, count, kind != 2 ? 1 : 0};
    IO_metad_item_get(io, &it);
}

// Returns the number of bytes consumed, which can be less than size because the walk stops at the
// first byte that is not 0x1C. For 1C 02 05 00 02 48 69 00, dataset_read takes 6 bytes, the marker
// adds one, and the result is 7. Null data still produces an empty IPTC group.
uint64_t IPTC_metad_report(IO_context* io, const uint8_t* data, uint64_t size) {
    walk w{io};
    JPG_item(io, "IPTC", 7168, 1);
    uint64_t used = 0;
    while (data && used < size && data[used] == 0x1C) {
        const uint64_t taken = dataset_read(&w, data + used + 1, size - used - 1);
        if (taken == 0) break;
        used += taken + 1;
    }
    // The open record has to end before the outer group does, or the begin and end markers would
    // not nest.
    if (w.open_record >= 0) JPG_item(io, "IPTC_RECORD", w.open_record, 3);
    JPG_item(io, "IPTC", 7168, 3);
    return used;
}

namespace {

// The same id that IPTC_metad_report gives its outer group, so reported items can be recognised
// when a block is built.
constexpr int32_t kIptcGroup = 7168;
constexpr const char* kInvalidItem = "IPTC: Invalid metadata item";

// The block being built: in memory (grown as datasets arrive) or written to the stream.
struct builder {
    // The stream is both the source of the metadata items and, when to_stream is set, the
    // destination of the block.
    IO_context* io;
    KR_memm_tag tag;
    // Set when the caller gives no block pointer; bytes then stays empty.
    bool to_stream;
    std::vector<uint8_t> bytes;
    // The record group now open, or -1 for none. dataset_next refuses a value item while it is
    // negative.
    int32_t record = -1;
};

// Appends n bytes to whichever destination is in use. The header argument only affects the error
// report: a non-negative value is given as the expected count, and -1 means to use n.
int32_t put(builder* b, const uint8_t* data, uint64_t n, int64_t header) {
    if (b->to_stream) {
        const int32_t wrote = IO_write(b->io, data, static_cast<int32_t>(n));
        if (wrote != static_cast<int32_t>(n))
            return KR_FAIL_TEXT(KR_E_CANT_WRITE_FILE, wrote, header >= 0 ? header : static_cast<int64_t>(n), nullptr);
        return 0;
    }
    // Growing the vector can throw; the exception becomes an error code here, like a failed stream
    // write.
    try {
        b->bytes.insert(b->bytes.end(), data, data + n);
    } catch (...) {
        return KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(n), b->tag);
    }
    return 0;
}

// Bit 15 of the length field marks the extended form, so 32767 is the largest short length. A
// length of 300 is written as 01 2C, and 40000 as 80 04 00 00 9C 40, which is the form
// dataset_read decodes.
int32_t dataset_write(builder* b, int32_t record, int32_t number, const uint8_t* data, uint64_t length) {
    uint8_t head[9] = {0x1C, static_cast<uint8_t>(record), static_cast<uint8_t>(number)};
    uint64_t n = 5;
    if (length <= 32767) {
        head[3] = static_cast<uint8_t>(length >> 8);
        head[4] = static_cast<uint8_t>(length);
    } else {
        // The extended form: four length octets follow.
        head[3] = 0x80;
        head[4] = 0x04;
        for (int k = 0; k < 4; ++k) head[5 + k] = static_cast<uint8_t>(length >> (8 * (3 - k)));
        n = 9;
    }
    if (int32_t r = put(b, head, 5, 5); r != 0) return r;
    if (n == 9)
        if (int32_t r = put(b, head + 5, 4, 4); r != 0) return r;
    // An empty dataset consists of its header alone.
    return length ? put(b, data, length, -1) : 0;
}

// The next item of the writer's metadata as a dataset. 1 with a dataset, 0 when the block is
// complete, negative on an error (recorded).
int32_t dataset_next(builder* b, const char* owner, int32_t* more, int32_t* record, int32_t* number,
                     std::vector<uint8_t>* data) {
    // Group markers only update b->record and continue the loop; a value item is what leaves it
    // with 1.
    for (;;) {
        const char* name = nullptr;
        int32_t id = 0, level = 0, type = 0, count = 0, flag = 0, answer = 0;
        uint32_t size = 0;
        void* value = nullptr;
        const int32_t r = ORr_IO_metad_item_convert_add(b->io, b->tag, owner, &name, &id, &level, &value, &type, &count,
                                                        &flag, &size, &answer);
        *more = answer;
        // Positive error codes are negated, because the caller would take a positive result for a
        // dataset.
        if (r != 0) return r < 0 ? r : -r;
        if (!answer) return 0;
        const std::string item = name ? name : "";
        // The converted value has to be freed here with the builder's tag. Each return and
        // continue below calls this first, so a new exit has to do so too.
        const auto release = [&] {
            if (value) KR_MEMM_FREE(b->tag, value);
        };
        if (level == 1) {
            release();
            // The record number must fit the single byte that dataset_write gives it.
            if (item != "IPTC_RECORD" || id < 0 || id >= 256)
                return KR_FAIL_TEXT(KR_E_INCOMING_PARAMETER_INVALID_4880, id, 0, kInvalidItem);
            b->record = id;
            continue;
        }
        if (level == 3) {
            release();
            // The group's end completes the block while *more stays nonzero, so the caller can
            // tell this from running out of items.
            if (item == "IPTC" && id == kIptcGroup) return 0;
            if (item == "IPTC_RECORD") {
                // An end marker must name the record that is open; otherwise the groups are not
                // properly nested.
                if (id != b->record)
                    return KR_FAIL_TEXT(KR_E_INCOMING_PARAMETER_INVALID_4880, id, b->record, kInvalidItem);
                b->record = -1;
                continue;
            }
            return KR_FAIL_TEXT(KR_E_INCOMING_PARAMETER_INVALID_4880, id, 0, kInvalidItem);
        }
        if (level != 2) {
            release();
            return KR_FAIL_TEXT(KR_E_INCOMING_PARAMETER_INVALID_4880, level, 0, "IPTC: Invalid metadata item type");
        }
        // Besides the one-byte range of the id, this refuses group names used as values and values
        // outside any record.
        if (id < 0 || id >= 256 || item == "IPTC_RECORD" || (item == "IPTC" && id == kIptcGroup) || b->record < 0) {
            release();
            return KR_FAIL_TEXT(KR_E_INCOMING_PARAMETER_INVALID_4880, id, 0, kInvalidItem);
        }
        if (!value || count <= 0) {
            release();
            return 0;
        }
        const dataset_def* def = dataset_find(b->record, id);
        uint32_t n = static_cast<uint32_t>(count);
        // The table's limit shortens the value instead of failing: DateSent allows 8, so a text of
        // 12 characters keeps its first 8. Unknown datasets and a limit of 0 are not cut.
        if (def && def->max_count > 0) n = std::min(n, def->max_count);
        // At least 1, so a type whose size is given as 0 is handled as single bytes.
        const int32_t unit = std::max<int32_t>(metad_value_size(type), 1);
        const auto* p = static_cast<const uint8_t*>(value);
        uint64_t bytes = uint64_t{n} * static_cast<uint64_t>(unit);
        // A nonzero size from the conversion also caps the copy, so that count times unit cannot
        // read beyond it.
        bytes = std::min<uint64_t>(bytes, size ? size : bytes);
        // Text travels without its terminator.
        if (type == METAD_ASCII)
            while (bytes > 0 && p[bytes - 1] == 0) --bytes;
        // Working on a copy lets the byte reversal below leave the source alone and lets the value
        // be freed before returning. A two-byte value stored as 02 00 becomes 00 02.
        data->assign(p, p + bytes);
        // Numbers of more than one byte are big-endian in the block.
        if (unit > 1 && type != METAD_ASCII && type != METAD_UNDEFINED)
            for (uint64_t at = 0; at + unit <= bytes; at += unit)
                std::reverse(data->begin() + at, data->begin() + at + unit);
        release();
        *record = b->record;
        *number = id;
        return 1;
    }
}

}  // namespace

// A non-null block asks for memory allocated under tag, which passes to the caller; a null one
// writes to the stream, from offset unless that is negative. A nonzero inside means the caller has
// already taken the group's begin item. In stream mode *size stays 0.
int32_t IPTC_block_create(IO_context* io, KR_memm_tag tag, const char* owner, int64_t offset, uint8_t** block,
                          uint64_t* size, int32_t* more, int32_t inside) {
    int32_t has_more = 0;
    if (block) *block = nullptr;
    if (size) *size = 0;
    builder b{io, tag, block == nullptr, {}};
    uint32_t order = 0;
    if (b.to_stream) {
        // The stream's byte order is saved here and put back after the loop, on failure as well as
        // success.
        IO_byte_order_get(io, &order);
        IO_byte_order_set(io, 1);
        if (offset >= 0) IO_seek(io, offset, 0);
    }
    int32_t result = 0;
    if (!inside) {
        // Items up to the group's begin are not the block's.
        for (;;) {
            const char* name = nullptr;
            int32_t id = 0, level = 0, type = 0, count = 0, flag = 0, answer = 0;
            uint32_t bytes = 0;
            void* value = nullptr;
            result = ORr_IO_metad_item_convert_add(io, tag, owner, &name, &id, &level, &value, &type, &count, &flag,
                                                   &bytes, &answer);
            // Items met before the group's begin are consumed and dropped, so they are no longer
            // there for a later call to read.
            if (value) KR_MEMM_FREE(tag, value);
            has_more = answer;
            if (result != 0 || !answer) break;
            if (level == 1 && id == kIptcGroup && name && std::strcmp(name, "IPTC") == 0) break;
        }
    }
    // If no group begin was found, has_more is 0 and the result is an empty block rather than an
    // error.
    if (result == 0 && (inside || has_more)) {
        std::vector<uint8_t> data;
        for (int32_t record = 0, number = 0;;) {
            const int32_t r = dataset_next(&b, owner, &has_more, &record, &number, &data);
            // Zero ends the block normally and a negative value is an error; both become the
            // result unchanged.
            if (r <= 0) {
                result = r;
                break;
            }
            result = dataset_write(&b, record, number, data.data(), data.size());
            if (result != 0) break;
        }
    }
    if (b.to_stream) IO_byte_order_set(io, order);
    // The block is allocated only once everything has succeeded, so a failure does not hand out a
    // partial one. With no datasets, *block stays null and *size 0.
    if (result == 0 && KR_error_check() == 0 && block && !b.bytes.empty()) {
        *block = static_cast<uint8_t*>(KR_MEMM_ALLOC(tag, b.bytes.size()));
        if (!*block) {
            result = KR_FAIL(KR_E_GLOBAL_MEMORY_DEPLETED, static_cast<int64_t>(b.bytes.size()), tag);
        } else {
            std::memcpy(*block, b.bytes.data(), b.bytes.size());
            if (size) *size = b.bytes.size();
        }
    }
    // Set on failure too, from the last answer the conversion gave.
    if (more) *more = has_more;
    // An error of this call comes first; otherwise the count or code from KR_error_check is
    // returned, so errors recorded without a failing return still show.
    return result != 0 ? result : KR_error_check();
}
