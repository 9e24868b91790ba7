// String encoder: converts text between the library's three encodings. Here the narrow "ANSI"
// encoding is UTF-8 (file names and narrow text are UTF-8 on this platform), so a UTF-16 text is
// "exact" in it whenever it is well-formed.
#pragma once

#include <pxcore/pxdefs.h>

#include <cstdint>

constexpr int32_t PX_ENCODING_ANSI = 0;
constexpr int32_t PX_ENCODING_UTF16 = 1;
constexpr int32_t PX_ENCODING_UTF8 = 2;

// Sizes are bytes; a source length of -1 means "up to and including the terminator". With an
// absent target only the size is measured. The size becomes the bytes written or needed (-1 on a
// refused pair). Returns the calling thread's error count.
int32_t Orb_str_encoder_convert(int32_t source_encoding, const void* source, int32_t source_length,
                                int32_t target_encoding, void* target, int32_t* size);
// A new block under tag 0 with the converted text (always followed by a zero UTF-16 unit), or absent.
void* Orb_str_encoder_encode_string(int32_t source_encoding, const void* source, int32_t source_length,
                                    int32_t target_encoding, int32_t* size);
// As encode_string; an absent text output frees the text at once. Returns the error count.
int32_t Orb_str_encoder_encode_string_check(int32_t source_encoding, const void* source, int32_t source_length,
                                            int32_t target_encoding, void** text, int32_t* size);
void Orb_str_encoder_free_string(void* text);
// 1 when the UTF-8 text converts to the ANSI encoding without replacement; 0 for an absent or empty
// text or malformed input.
int32_t Orr_str_encoder_UTF8_to_MBCS_is_exact(const char* text, int32_t length);

// Platform conversions. Counts of -1 take the source up to and including its terminator. Results
// are the units written, or needed when the target is absent or its size 0; 0 and a -1 record on
// failure (malformed input, or a target too small).
int32_t OS_str_encoder_UTF16_to_UTF8(const PX_wchar* source, int32_t count, char* target, int32_t target_size);
int32_t OS_str_encoder_UTF16_to_MBCS(const PX_wchar* source, int32_t count, char* target, int32_t target_size);
int32_t OS_str_encoder_UTF8_to_UTF16(const char* source, int32_t count, PX_wchar* target, int32_t target_size);
int32_t OS_str_encoder_MBCS_to_UTF16(const char* source, int32_t count, PX_wchar* target, int32_t target_size);
int32_t OS_str_encoder_UTF16_to_MBCS_is_exact(const PX_wchar* source, int32_t count);
