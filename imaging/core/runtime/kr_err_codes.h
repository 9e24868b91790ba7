// The library's error and warning codes by name (KR_E_CANT_READ_HEADER is -2052 ...), generated
// from runtime/kr_err_codes.def, which also holds their texts. Record with the names, e.g.
// `return KR_FAIL(KR_E_CANT_READ_HEADER, wanted, got);`.
#pragma once

#include <cstdint>

enum kr_err_code : int32_t {
#define KR_ERROR(name, code, text) name = code,
#define KR_WARNING(name, code, text) name = code,
#include "runtime/kr_err_codes.def"
};
