/*
 * Carries failures of the class-based code as a thrown object holding its own copies of the
 * message and file name, which can later be turned into an error record. The allocation functions
 * below use the same throw, so a caller gets either a usable block or an exception.
 */
#include "px_exception.h"

#include <cstdlib>
#include <cstring>

#include "kr_err.h"

namespace {

// The target must have room for kTextMax + 1 bytes: a source of 2000 characters keeps 1024 and
// gets its terminator at index 1024.
void copy_text(char* target, const char* source) {
    if (!source) {
        target[0] = '\0';
        return;
    }
    std::size_t n = std::strlen(source);
    if (n > PXException::kTextMax) n = PXException::kTextMax;
    std::memcpy(target, source, n);
    target[n] = '\0';
}

}  // namespace

PXException::PXException(int32_t code, const char* message, int64_t value1, int64_t value2, const char* file,
                         int64_t line)
    : code_(code), value1_(value1), value2_(value2), line_(line) {
    copy_text(message_, message);
    copy_text(file_, file);
}

const char* PXException::description_get() const { return message_[0] ? message_ : "No description."; }

int64_t PXException::record() const {
    return KR_err_record_set(file_, static_cast<int32_t>(line_), code_, 0, value1_, value2_,
                             message_[0] ? message_ : nullptr);
}

void PX_raise_error(int32_t code, const char* message, int64_t value1, int64_t value2, const char* file, int64_t line) {
    throw PXException(code, message, value1, value2, file, line);
}

void* PX_malloc(std::size_t size) {
    void* block = std::malloc(size);
    // malloc may return null for a size of 0, so that case is handed back and does not count as a
    // failure.
    if (!block && size != 0) PX_raise_error(-1000, nullptr, 0, 0, __FILE__, __LINE__);
    return block;
}

void* PX_malloc_array(std::size_t count, std::size_t element_size) {
    std::size_t bytes = 0;
    // Without this check, 2^61 elements of 8 bytes would wrap to 0 in 64 bits and yield a far too
    // small block.
    if (__builtin_mul_overflow(count, element_size, &bytes)) {
        PX_raise_error(-1000, nullptr, static_cast<int64_t>(count), static_cast<int64_t>(element_size), __FILE__,
                       __LINE__);
    }
    return PX_malloc(bytes);
}

void PX_free(void* block) { std::free(block); }
