// Boundary of the colour routines that answer 0 or 1: a failure thrown inside is recorded on the
// calling thread's error stack and answered with 1; nothing is thrown to the caller.
#pragma once

#include <cstdint>
#include <new>

#include "runtime/kr_err.h"
#include "runtime/px_exception.h"

template <class Routine>
int32_t colour_guarded(Routine&& routine) {
    try {
        routine();
        return 0;
    } catch (const PXException& e) {
        e.record();
    } catch (const std::bad_alloc&) {
        KR_err_record_set(__FILE__, __LINE__, -1000, 0, 0, 0, nullptr);
    } catch (...) {
        KR_err_record_set(__FILE__, __LINE__, -1005, 0, 0, 0, nullptr);
    }
    return 1;
}
