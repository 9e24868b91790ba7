// Metadata items between the format filters and the application. Readers report each item to
// the context's item-get callback; writers offer each item to the item-set callback (which may
// answer with a value of its own) and ask the item-add callback for further items. Values travel
// as the file holds them (binary form) or, when the control item "FLTR.METADATA_FORMAT" is "text",
// as text: the values of an item joined by ';'. Filters call the three convert wrappers instead of
// the raw callbacks so that the form is handled in one place.
//
// Text is produced and parsed without the process locale: '.' is always the decimal point.
#pragma once

#include <pxcore/pxdefs.h>

#include <cstdint>

#include "runtime/px_optional.h"

struct IO_context;

// Value types of an item and the size of one value in binary form.
enum metad_value_type : int32_t {
    METAD_INT8 = 21,
    METAD_UINT8 = 22,
    METAD_INT16 = 23,
    METAD_UINT16 = 24,
    METAD_INT32 = 25,
    METAD_UINT32 = 26,
    METAD_BOOL = 27,             // 4 bytes; 0 is FALSE
    METAD_ASCII = 28,            // characters
    METAD_RATIONAL_UINT32 = 29,  // numerator, denominator
    METAD_RATIONAL_INT32 = 30,
    METAD_FLOAT = 31,
    METAD_DOUBLE = 32,
    METAD_UNDEFINED = 33,  // bytes, passed unchanged
    METAD_INT64 = 34,
    METAD_UINT64 = 35,
};

// Bytes of one value, or 0 for a type that is not supported.
int32_t metad_value_size(int32_t type);
// The first value of an integer item (8 to 64 bits, signed or not, or BOOL), signed types sign
// extended and unsigned 64-bit values above INT64_MAX given as INT64_MAX. False for another type,
// no value, a count below 1 or fewer bytes than one value; each caller clamps to its own range.
bool metad_value_integer(int32_t type, const void* value, int32_t count, uint32_t size, int64_t* out);

// 1 binary form, 0 text form ("FLTR.METADATA_FORMAT" is "text" in any mix of cases).
int32_t ORr_IO_metad_format_is_binary();

// Binary values to text: 0 and a new text under tag (NUL-terminated, length without the NUL), or
// none for a null value or a count of 0; -1 (recorded) for an unsupported type or a value that
// cannot be written; -1000 without memory. owner and id go into the error records.
int32_t ORr_IO_metad_value_to_text(KR_memm_tag tag, uint32_t owner, uint32_t id, const void* values, uint32_t count,
                                   int32_t type, char** text, uint32_t* text_length);
// Text to binary values: 0 and a new block of count values under tag (one zero byte after them),
// or none for a null text or a count of 0; -1 (recorded) for an unsupported type or text that does
// not convert; -1000 without memory. size receives count x the value size (+1 for ASCII).
int32_t ORr_IO_metad_text_to_value(KR_memm_tag tag, uint32_t owner, uint32_t id, const char* text, uint32_t count,
                                   int32_t type, void** values, uint32_t* size);

// Reports an item that a reader found (text form: converted first). 0, or the conversion's failure
// (the item is then not reported). Nothing is reported without a callback or while an error is
// pending on the calling thread's stack.
PX_OPTIONAL int32_t ORr_IO_metad_item_convert_get(IO_context* io, KR_memm_tag tag, const char* owner, const char* name,
                                                  int32_t id, int32_t level, const void* value, int32_t type,
                                                  int32_t count, int32_t flag);
// Offers an item a writer is about to write. answer receives the callback's answer; when it is
// non-zero and the callback gave a value, value receives a new block under tag in binary form with
// its type, count and byte size (a type or count of 0 from the callback means the offered one).
// 0, or a conversion failure.
PX_OPTIONAL int32_t ORr_IO_metad_item_convert_set(IO_context* io, KR_memm_tag tag, const char* owner, const char* name,
                                                  int32_t id, int32_t level, const void* value, int32_t type,
                                                  int32_t count, int32_t flag, void** out_value, int32_t* out_type,
                                                  int32_t* out_count, uint32_t* out_size, int32_t* answer);
// Asks for one more item for a writer to add; answer is 0 when there is none. The value comes as
// a new block under tag in binary form. 0, or a conversion failure.
PX_OPTIONAL int32_t ORr_IO_metad_item_convert_add(IO_context* io, KR_memm_tag tag, const char* owner, const char** name,
                                                  int32_t* id, int32_t* level, void** value, int32_t* type,
                                                  int32_t* count, int32_t* flag, uint32_t* size, int32_t* answer);

// A writer's walk over the application's items: each next() asks for one more item (in binary
// form, its value a block under tag) and frees the value of the one before; the last value is
// freed when the cursor ends. The name is the callback's and holds until the next item is asked for.
class metad_item_cursor {
public:
    metad_item_cursor(IO_context* io, KR_memm_tag tag, const char* owner) : io_(io), tag_(tag), owner_(owner) {}
    ~metad_item_cursor() { release(); }
    metad_item_cursor(const metad_item_cursor&) = delete;
    metad_item_cursor& operator=(const metad_item_cursor&) = delete;

    // False when the application has no more items or the value could not be converted.
    bool next();
    // Frees the value now (the item's name, id and kind stay readable).
    void release();
    bool is(const char* item_name) const;
    const uint8_t* bytes() const { return static_cast<const uint8_t*>(value); }
    // The value as an integer (metad_value_integer).
    bool integer(int64_t* out) const { return metad_value_integer(type, value, count, size, out); }

    const char* name = nullptr;
    int32_t id = 0, kind = 0, type = 0, count = 0, flag = 0;
    uint32_t size = 0;
    void* value = nullptr;

private:
    IO_context* io_;
    KR_memm_tag tag_;
    const char* owner_;
};
