// Numbered image controls: the identifiers through which applications set format options before
// filters had named controls. An identifier is (control index << 8) | format; each names one
// control of one filter, and the value lives in that filter's stored controls.
#pragma once

#include <cstdint>

// Sets the control an identifier names. Numbers travel in the value; text controls take the
// address of NUL-terminated text. The number of errors on the calling thread's stack.
int32_t iPX_image_control_set(uint32_t id, uint64_t value);
// Reads the control into buffer (4 bytes unless the control is wider: 8 for page sizes, up to 256
// for texts, 40 per scan record). The number of errors on the calling thread's stack.
int32_t iPX_image_control_get(uint32_t id, void* buffer);
