// The exception of the class-based parts and their allocation functions. Every class-based entry
// point that plain code calls catches PXException, records it and returns its own failure value;
// no exception leaves an exported function.
#pragma once

#include <cstddef>
#include <cstdint>

class PXException {
public:
    static constexpr std::size_t kTextMax = 1024;

    PXException(int32_t code, const char* message, int64_t value1, int64_t value2, const char* file, int64_t line);
    PXException(const PXException&) = default;
    PXException& operator=(const PXException&) = default;
    virtual ~PXException() = default;

    virtual int32_t code_get() const { return code_; }
    // The message, or "No description." when none was given.
    virtual const char* description_get() const;
    virtual int64_t value1_get() const { return value1_; }
    virtual int64_t value2_get() const { return value2_; }
    virtual const char* file_get() const { return file_; }
    virtual int64_t line_get() const { return line_; }
    // Pushes the exception as a level-0 record; without a message the code's table text applies.
    // Returns what KR_err_record_set returned.
    virtual int64_t record() const;

private:
    int32_t code_;
    char message_[kTextMax + 1];
    int64_t value1_;
    int64_t value2_;
    char file_[kTextMax + 1];
    int64_t line_;
};

// Builds a PXException (message and file cut to 1024 characters) and throws it.
[[noreturn]] void PX_raise_error(int32_t code, const char* message, int64_t value1, int64_t value2, const char* file,
                                 int64_t line);
#define PX_RAISE(code, message, value1, value2) \
    PX_raise_error((code), (message), (value1), (value2), __FILE__, __LINE__)

// Process-heap allocation; a failed request of non-zero size throws -1000.
void* PX_malloc(std::size_t size);
// As PX_malloc for count elements of element_size bytes; a product that overflows throws -1000.
void* PX_malloc_array(std::size_t count, std::size_t element_size);
void PX_free(void* block);
