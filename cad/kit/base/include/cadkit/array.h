/*
 * Keeps a counted buffer behind one pointer, b_, which copying, assigning and swapping arrays
 * merely pass around. Const members read through elements(), while writers go through
 * mutableElements() when the length stays or shrinks and through makeRoom() when it may grow. Both
 * lead to reallocate(), which fills a new buffer from the old one, swaps it in and drops the old
 * reference through release(). The logical length is the record of which slots hold live objects,
 * so code that constructs or destroys elements must keep it in step.
 */
#pragma once
// OdArray: the kit's copy-on-write array. Copies share one buffer {count, growLength,
// physicalLength, logicalLength, elements}; every call that may write first takes a private copy
// when the buffer is shared, so a pointer into an array is lost at the next write. All empty
// arrays share one static buffer that is never written (it lives in read-only memory). Element
// access is checked in every build: an index outside the array throws OdError_InvalidIndex (28);
// a failed allocation throws OdError(eOutOfMemory) (9).

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

#include "cadkit/errors.h"
#include "cadkit/types.h"

namespace cadkit::detail {

struct ArrayBuffer {
    std::atomic<int> refs;
    int growLength;      // > 0: grow by this many; <= 0: double (at least 8)
    int physicalLength;  // room, in elements
    // Slots from 0 up to this count hold constructed objects; slots from here to physicalLength
    // are raw memory that needs placement new, not assignment.
    int logicalLength;   // elements in use
};
static_assert(sizeof(ArrayBuffer) == 16);

// The shared buffer of every empty array. Its count is never touched.
extern const ArrayBuffer kEmptyArrayBuffer;

}  // namespace cadkit::detail

// Growing compiles both the copy and the move branch of reallocate, so T must be copyable even if
// its arrays are never shared. A default constructor is needed only by append() without a value,
// the resize calls and setPhysicalLength, and operator== only by find, contains, remove and array
// comparison.
template <class T>
class OdArray {
    using Buffer = cadkit::detail::ArrayBuffer;
    // Buffers come from plain operator new, which gives no stricter alignment than this for
    // granted.
    static_assert(alignof(T) <= alignof(std::max_align_t), "over-aligned elements are not supported");
    // The header size rounded up to a multiple of T's alignment: for alignment 8 it is (16 + 7) /
    // 8 * 8 = 16, so the elements start right behind the header.
    static constexpr std::size_t kDataOffset = (sizeof(Buffer) + alignof(T) - 1) / alignof(T) * alignof(T);

public:
    typedef int size_type;
    typedef T value_type;
    typedef T* iterator;
    typedef const T* const_iterator;

    OdArray() noexcept : b_(emptyBuffer()) {}
    explicit OdArray(size_type physicalLength, int growLength = 0) : b_(emptyBuffer()) {
        if (physicalLength < 0) throw OdError(eInvalidInput);
        // A growLength alone also needs an own buffer, because it is stored in the header and the
        // static one cannot hold it.
        if (physicalLength > 0 || growLength != 0) b_ = allocate(physicalLength, growLength);
    }
    OdArray(std::initializer_list<T> values) : b_(emptyBuffer()) {
        reserve(checkedCount(values.size()));
        for (const T& v : values) append(v);
    }
    OdArray(const OdArray& other) noexcept : b_(other.b_) { addRef(b_); }
    // The source is left on the static empty buffer, so it stays a usable array of length 0.
    OdArray(OdArray&& other) noexcept : b_(std::exchange(other.b_, emptyBuffer())) {}
    ~OdArray() { release(b_); }

    // The copy takes its reference before the old buffer is given up, so assigning an array to
    // itself keeps the elements. The old buffer is released when the local goes out of scope.
    OdArray& operator=(const OdArray& other) noexcept {
        OdArray copy(other);
        swap(copy);
        return *this;
    }
    OdArray& operator=(OdArray&& other) noexcept {
        OdArray moved(std::move(other));
        swap(moved);
        return *this;
    }
    void swap(OdArray& other) noexcept { std::swap(b_, other.b_); }

    // ---- reading ----
    size_type length() const noexcept { return b_->logicalLength; }
    size_type size() const noexcept { return b_->logicalLength; }
    size_type logicalLength() const noexcept { return b_->logicalLength; }
    size_type physicalLength() const noexcept { return b_->physicalLength; }
    int growLength() const noexcept { return b_->growLength; }
    bool isEmpty() const noexcept { return b_->logicalLength == 0; }
    bool empty() const noexcept { return b_->logicalLength == 0; }

    const T& operator[](size_type index) const { return elements()[checked(index)]; }
    const T& at(size_type index) const { return elements()[checked(index)]; }
    const T& getAt(size_type index) const { return elements()[checked(index)]; }
    const T& first() const { return elements()[checked(0)]; }
    // On an empty array this checks index -1 and so throws like any other bad index.
    const T& last() const { return elements()[checked(length() - 1)]; }
    const T* asArrayPtr() const noexcept { return elements(); }
    const T* getPtr() const noexcept { return elements(); }
    const T* data() const noexcept { return elements(); }
    const_iterator begin() const noexcept { return elements(); }
    const_iterator end() const noexcept { return elements() + length(); }

    // A negative start counts as 0 and one past the end finds nothing. foundAt is written only on
    // success.
    bool find(const T& value, size_type& foundAt, size_type start = 0) const {
        for (size_type i = std::max(start, 0); i < length(); ++i) {
            if (elements()[i] == value) {
                foundAt = i;
                return true;
            }
        }
        return false;
    }
    bool contains(const T& value, size_type start = 0) const {
        size_type unused;
        return find(value, unused, start);
    }

    friend bool operator==(const OdArray& a, const OdArray& b) {
        // Arrays on the same buffer are equal without looking at elements, so a value that differs
        // from itself, such as a NaN, does not make an array unequal to a copy that still shares
        // its buffer.
        return a.b_ == b.b_ || std::equal(a.begin(), a.end(), b.begin(), b.end());
    }
    friend bool operator!=(const OdArray& a, const OdArray& b) { return !(a == b); }

    // ---- writing (each takes a private buffer first) ----
    T& operator[](size_type index) { return mutableElements()[checked(index)]; }
    T& at(size_type index) { return mutableElements()[checked(index)]; }
    T& first() { return mutableElements()[checked(0)]; }
    T& last() { return mutableElements()[checked(length() - 1)]; }
    T* asArrayPtr() { return mutableElements(); }
    T* data() { return mutableElements(); }
    // On a non-const array even a plain read loop lands here and copies a shared buffer; iterate
    // through a const reference to avoid that.
    iterator begin() { return mutableElements(); }
    iterator end() { return mutableElements() + length(); }

    OdArray& setAt(size_type index, const T& value) {
        // Checked before mutableElements(), so a bad index throws without first copying a shared
        // buffer.
        checked(index);
        mutableElements()[index] = value;
        return *this;
    }

    // Returns the new element's index.
    size_type append(const T& value) {
        T copy(value);  // `value` may live in this array's buffer
        const size_type n = length();
        makeRoom(grownCount(n, 1));
        new (elements() + n) T(std::move(copy));
        // Counted only once the constructor has succeeded; if it throws, the length still covers
        // just the live elements.
        ++b_->logicalLength;
        return n;
    }
    size_type append() { return append(T()); }
    OdArray& append(const OdArray& other) {
        // The extra reference matters when other is *this: it makes the buffer shared, so makeRoom
        // copies the elements instead of moving them, and keep still has intact values to read.
        const OdArray keep(other);  // may be *this
        const size_type n = length();
        makeRoom(grownCount(n, keep.length()));
        for (size_type i = 0; i < keep.length(); ++i) {
            new (elements() + n + i) T(keep.elements()[i]);
            ++b_->logicalLength;
        }
        return *this;
    }
    void push_back(const T& value) { append(value); }
    void pop_back() { removeLast(); }

    // index in [0, length()].
    OdArray& insertAt(size_type index, const T& value) {
        if (index < 0 || index > length()) throw OdError_InvalidIndex();
        append(value);
        T* e = elements();
        // Brings the appended element into place: inserting X at 1 into A B C first gives A B C X,
        // then rotating the last three slots gives A X B C. With index equal to the old length
        // nothing moves.
        std::rotate(e + index, e + length() - 1, e + length());
        return *this;
    }

    OdArray& removeAt(size_type index) { return removeSubArray(index, index); }
    OdArray& removeFirst() { return removeAt(0); }
    OdArray& removeLast() { return removeAt(length() - 1); }
    // Removes the elements from startIndex to endIndex, both included.
    OdArray& removeSubArray(size_type startIndex, size_type endIndex) {
        if (startIndex < 0 || endIndex < startIndex || endIndex >= length()) throw OdError_InvalidIndex();
        T* e = mutableElements();
        const size_type n = length();
        const size_type count = endIndex - startIndex + 1;
        // Closes the gap, then the loop destroys the slots left over at the end. With 5 elements
        // and the range 1 to 2, count is 2: elements 3 and 4 move to 1 and 2, slots 3 and 4 are
        // destroyed and the length becomes 3.
        std::move(e + endIndex + 1, e + n, e + startIndex);
        for (size_type i = n - count; i < n; ++i) e[i].~T();
        b_->logicalLength = n - count;
        return *this;
    }
    bool remove(const T& value, size_type start = 0) {
        size_type at;
        if (!find(value, at, start)) return false;
        removeAt(at);
        return true;
    }

    OdArray& resize(size_type logicalLength) { return resizeWith(logicalLength, nullptr); }
    OdArray& resize(size_type logicalLength, const T& value) {
        // value may be an element of this array, which makeRoom would move away before it is used.
        T copy(value);
        return resizeWith(logicalLength, &copy);
    }
    OdArray& setLogicalLength(size_type logicalLength) { return resize(logicalLength); }

    // Sets the room to exactly physicalLength, dropping elements beyond it.
    OdArray& setPhysicalLength(size_type physicalLength) {
        if (physicalLength < 0) throw OdError(eInvalidInput);
        if (physicalLength < length()) resize(physicalLength);
        // With a growLength set, room 0 still keeps a private header, since returning to the
        // static buffer would lose that setting.
        if (physicalLength == 0 && b_->growLength == 0) {
            release(std::exchange(b_, emptyBuffer()));
        } else if (physicalLength != b_->physicalLength || shared()) {
            reallocate(physicalLength);
        }
        return *this;
    }
    OdArray& setGrowLength(int growLength) {
        // The header is shared with the other copies, so the setting needs a private buffer first,
        // even for an empty array.
        if (b_ == emptyBuffer() || shared()) reallocate(std::max(physicalLength(), length()));
        b_->growLength = growLength;
        return *this;
    }
    OdArray& reserve(size_type physicalLength) {
        if (physicalLength < 0) throw OdError(eInvalidInput);
        // Never shrinks. When room is lacking, makeRoom may reserve more than asked;
        // setPhysicalLength is the call for an exact size.
        makeRoom(std::max(physicalLength, length()));
        return *this;
    }

    // Keeps a private buffer's room; a shared buffer is left to its other owners.
    void clear() {
        // Leaving a shared buffer avoids copying elements just to destroy them, but gives up its
        // room and growLength as well.
        if (shared()) {
            release(std::exchange(b_, emptyBuffer()));
        } else if (b_ != emptyBuffer()) {
            T* e = elements();
            for (size_type i = 0; i < length(); ++i) e[i].~T();
            b_->logicalLength = 0;
        }
    }

    OdArray& reverse() {
        std::reverse(begin(), end());
        return *this;
    }
    OdArray& swap(size_type i, size_type j) {
        checked(i);
        checked(j);
        T* e = mutableElements();
        std::swap(e[i], e[j]);
        return *this;
    }
    template <class It>
    OdArray& assign(It first, It last) {
        // Built aside and swapped in at the end, so the range may point into this array and an
        // exception leaves it as it was. Its former room and growLength are not carried over.
        OdArray fresh;
        for (; first != last; ++first) fresh.append(*first);
        swap(fresh);
        return *this;
    }

private:
    // Recognised by address. The const_cast only makes the pointer types match: code that writes a
    // header or touches refs must first rule this buffer out.
    static Buffer* emptyBuffer() noexcept {
        Buffer* b = const_cast<Buffer*>(&cadkit::detail::kEmptyArrayBuffer);
        // Hides which object this is from the optimiser, which otherwise warns about element loops
        // over the 16-byte empty buffer that can never run (its length is 0).
        asm("" : "+r"(b));
        return b;
    }

    // False for the static buffer too, so a caller about to write a header has to test for that
    // one separately. The acquire load pairs with the decrement in release(): once 1 is seen, the
    // former owners are done with the elements.
    bool shared() const noexcept { return b_ != emptyBuffer() && b_->refs.load(std::memory_order_acquire) > 1; }

    static void addRef(Buffer* b) noexcept {
        if (b != emptyBuffer()) b->refs.fetch_add(1, std::memory_order_relaxed);
    }
    static void release(Buffer* b) noexcept {
        // The address test comes first because the static buffer's count may not be decremented.
        // Only the owner that takes the count from 1 to 0 goes on to destroy and free.
        if (b == emptyBuffer() || b->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        T* e = elementsOf(b);
        for (int i = 0; i < b->logicalLength; ++i) e[i].~T();
        b->~Buffer();
        ::operator delete(b);
    }

    static T* elementsOf(Buffer* b) noexcept {
        return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(b) + kDataOffset);
    }
    T* elements() const noexcept { return elementsOf(b_); }

    static size_type checkedCount(std::size_t n) {
        if (n > static_cast<std::size_t>(INT_MAX)) throw OdError(eOutOfMemory);
        return static_cast<size_type>(n);
    }

    size_type checked(size_type index) const {
        if (index < 0 || index >= length()) throw OdError_InvalidIndex();
        return index;
    }

    static size_type grownCount(size_type n, size_type add) {
        // Compared by subtraction because n + add itself could overflow int.
        if (add > INT_MAX - n) throw OdError(eOutOfMemory);
        return n + add;
    }

    static Buffer* allocate(size_type physicalLength, int growLength) {
        // Bounds the count so that the byte size computed below cannot wrap around.
        constexpr std::size_t maxCount = (SIZE_MAX - kDataOffset) / sizeof(T);
        if (physicalLength < 0 || static_cast<std::size_t>(physicalLength) > maxCount) throw OdError(eOutOfMemory);
        void* p = ::operator new(kDataOffset + sizeof(T) * static_cast<std::size_t>(physicalLength), std::nothrow);
        if (!p) throw OdError(eOutOfMemory);
        Buffer* b = new (p) Buffer;
        b->refs.store(1, std::memory_order_relaxed);
        b->growLength = growLength;
        b->physicalLength = physicalLength;
        b->logicalLength = 0;
        return b;
    }

    // Replaces the buffer by a private one with room for exactly `physicalLength` elements
    // (at least the current count), copying from a shared buffer and moving from a private one.
    void reallocate(size_type physicalLength) {
        Buffer* fresh = allocate(std::max(physicalLength, length()), b_->growLength);
        T* to = elementsOf(fresh);
        const T* from = elements();
        // Read once, so the whole loop either copies or moves even if another owner lets go
        // meanwhile.
        const bool copy = shared();
        try {
            for (size_type i = 0; i < length(); ++i) {
                if (copy)
                    new (to + i) T(from[i]);
                else
                    new (to + i) T(std::move(const_cast<T&>(from[i])));
                // Counts each element as it is built, so that the release in the handler destroys
                // exactly those and frees the new buffer.
                ++fresh->logicalLength;
            }
        } catch (...) {
            release(fresh);
            throw;
        }
        release(std::exchange(b_, fresh));
    }

    // A private buffer with room for `needed` elements.
    void makeRoom(size_type needed) {
        const size_type physical = b_->physicalLength;
        if (needed <= physical && !shared() && b_ != emptyBuffer()) return;
        if (needed == 0 && b_ == emptyBuffer()) return;
        size_type target = std::max(needed, length());
        if (needed > physical) {
            const int grow = b_->growLength;
            const long long step =
                grow > 0 ? static_cast<long long>(physical) + grow : std::max<long long>(8, 2LL * physical);
            // Takes the larger of the need and the growth step, computed in long long to avoid
            // overflow and capped at INT_MAX. With growLength 0, a first append gets room 8 and
            // the ninth element 16; appending 20 to a full 8 gets 28, since 28 exceeds 16. With
            // growLength 5, room 10 becomes 15.
            target = static_cast<size_type>(std::min<long long>(std::max<long long>(needed, step), INT_MAX));
        } else {
            // Here the room suffices and only a private buffer is wanted, so the copy keeps the
            // present room.
            target = std::max(needed, physical);
        }
        reallocate(target);
    }

    T* mutableElements() {
        // Passing the present room keeps spare capacity in the private copy. An empty array may
        // get a pointer just past the static header, which must not be written through.
        if (shared()) reallocate(physicalLength());
        return elements();
    }

    OdArray& resizeWith(size_type logicalLength, const T* value) {
        if (logicalLength < 0) throw OdError(eInvalidInput);
        const size_type n = length();
        if (logicalLength < n) {
            T* e = mutableElements();
            for (size_type i = logicalLength; i < n; ++i) e[i].~T();
            b_->logicalLength = logicalLength;
        } else if (logicalLength > n) {
            makeRoom(logicalLength);
            T* e = elements();
            if constexpr (std::is_trivially_copyable_v<T> && std::is_trivially_default_constructible_v<T>) {
                // Nothing can throw: one fill instead of an element loop (megabyte byte arrays).
                std::fill(e + n, e + logicalLength, value ? *value : T());
                b_->logicalLength = logicalLength;
                return *this;
            }
            // A null value means value-initialised elements, so numbers and pointers start at
            // zero. The length rises with each one, so a throwing constructor leaves the elements
            // built so far in the array.
            for (size_type i = n; i < logicalLength; ++i) {
                if (value)
                    new (e + i) T(*value);
                else
                    new (e + i) T();
                ++b_->logicalLength;
            }
        }
        return *this;
    }

    Buffer* b_;
};

typedef OdArray<OdUInt8> OdBinaryData;
