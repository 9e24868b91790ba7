// Boundary of the flat functions over the class-based image model: a failure raised inside is
// recorded on the calling thread's error stack and turned into the code of that record; nothing
// is thrown to the caller.
#pragma once

#include <cstdint>
#include <new>

#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

// 0 when the routine finished; otherwise the code of the record made for its failure.
template <class Routine>
int32_t model_guard(Routine&& routine) {
    try {
        routine();
        return 0;
    } catch (const PXException& e) {
        return static_cast<int32_t>(e.record());
    } catch (const std::bad_alloc&) {
        return static_cast<int32_t>(KR_ERR(-1000, 0, 0));
    }
}
