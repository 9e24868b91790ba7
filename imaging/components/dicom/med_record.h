// Argument records and entry frames. A record is one 8-byte slot per argument in declaration
// order: pointers and 64-bit integers fill their slot, narrower integers sit in its low bytes
// (and only those are read), doubles are their IEEE bits. The record form of an entry reads
// every slot once, with the width of the argument it stands for, and then runs the direct form;
// it never writes the record, and slots past the function's arguments are never looked at.
#pragma once

#include <pxcore/pxdefs.h>
#include <pxcore/pximage.h>

#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "dataset.h"
#include "image_dataset.h"
#include "med_core.h"

namespace med {

// Slot n of a record as the argument's type.
template <class T>
T slot(const uint64_t* a, int n) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(static_cast<uintptr_t>(a[n]));
    } else if constexpr (std::is_floating_point_v<T>) {
        double d = 0;
        std::memcpy(&d, &a[n], sizeof(d));
        return static_cast<T>(d);
    } else {
        static_assert(std::is_integral_v<T>);
        using U = std::make_unsigned_t<T>;
        return static_cast<T>(static_cast<U>(a[n]));  // the low sizeof(T) bytes
    }
}

namespace record_detail {
template <class R, class... A, std::size_t... I>
R call(R (*fn)(A...), [[maybe_unused]] const uint64_t* a, std::index_sequence<I...>) {
    // A braced list reads the slots left to right, all before the call.
    const std::tuple<A...> values{slot<A>(a, static_cast<int>(I))...};
    return fn(std::get<I>(values)...);
}
}  // namespace record_detail

// The argument-record form of a direct form: the slots as its arguments, then the call.
template <auto Fn>
struct frame;

template <class R, class... A, R (*Fn)(A...)>
struct frame<Fn> {
    static int32_t record(const uint64_t* a) {
        return static_cast<int32_t>(record_detail::call(Fn, a, std::index_sequence_for<A...>{}));
    }
};

// The entry frames by family: on_data_set (the stack cleared, an invalid image does nothing, the
// operation gets the image's data set, null with 22020 without one; the error count), on_image
// (the same with the image itself) and plain (the stack cleared; the operation's result).
// An operation on a data set behind an entry that takes the image.
template <auto Fn>
struct on_data_set;

template <class R, class... A, R (*Fn)(DCM_DS*, A...)>
struct on_data_set<Fn> {
    static int32_t direct(HIORRA image, A... a) {
        if (!entry_ready(image)) return 0;
        Fn(DCM_DS_of_image(image), a...);
        return error_count();
    }
    static int32_t record(const uint64_t* a) { return frame<direct>::record(a); }
};

// An operation on an image behind a checking frame.
template <auto Fn>
struct on_image;

template <class R, class... A, R (*Fn)(HIORRA, A...)>
struct on_image<Fn> {
    static int32_t direct(HIORRA image, A... a) {
        if (!entry_ready(image)) return 0;
        Fn(image, a...);
        return error_count();
    }
    static int32_t record(const uint64_t* a) { return frame<direct>::record(a); }
};

// An operation whose entry only clears the stack and answers the operation's result.
template <auto Fn>
struct plain;

template <class R, class... A, R (*Fn)(A...)>
struct plain<Fn> {
    static int32_t direct(A... a) {
        p_KR_error_clear();
        return static_cast<int32_t>(Fn(a...));
    }
    static int32_t record(const uint64_t* a) { return frame<direct>::record(a); }
};

}  // namespace med
