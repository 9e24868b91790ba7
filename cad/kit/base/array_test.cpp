/*
 * Tests of OdArray's copy-on-write behaviour: copies share a buffer until one of them is written,
 * empty arrays share one constant buffer, bad arguments throw and leave the array unchanged, and
 * room grows by doubling or by a fixed step. Sharing is observed by comparing asArrayPtr() values,
 * growth by watching physicalLength(), and errors by turning a thrown OdError into its code. The
 * last test copies and writes from several threads at once.
 */
#include "cadkit/array.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cadkit/wide_string.h"

#if defined(__SANITIZE_ADDRESS__)
// An impossible allocation must come back as a failure for the array to report, not end the run.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// One element is 1 MiB, so room for 1 << 30 of them would take 2^50 bytes, which is how the
// no-memory cases make allocation fail.
struct Huge {
    char bytes[1 << 20];
};

// True when the address lies in a mapping of this process that is not writable.
bool inReadOnlyMemory(const void* p) {
    // Linux lists one mapping per line, as a start, an exclusive end and permissions such as
    // "r--p", whose second character is '-' when writing is not allowed. If the list cannot be
    // read, the result is false and the expectation fails.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    while (std::getline(maps, line)) {
        std::uintptr_t lo = 0, hi = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &lo, &hi, perms) != 3) continue;
        if (a >= lo && a < hi) return perms[1] == '-';
    }
    return false;
}

// Returns 0 when nothing is thrown, so a call that wrongly succeeds shows up as a mismatch with
// the expected code.
int code(const std::function<void()>& f) {
    try {
        f();
    } catch (const OdError& e) {
        return e.code();
    }
    return 0;
}

}  // namespace

TEST(OdArray, CopiesStayIsolated) {
    OdArray<OdString> a;
    for (int i = 0; i < 20; ++i) a.append(OdString(OD_T("s")) + OdChar(u'a' + i));
    const OdArray<OdString> frozen(a);
    OdArray<OdString> b(a);
    // The const overload is needed here, as the other one hands out a writable pointer.
    EXPECT_EQ(std::as_const(a).asArrayPtr(), frozen.asArrayPtr());  // shared until written

    // Every kind of write on one copy leaves the others as they were.
    b[0] = OD_T("changed");
    b.append(b[1]);  // an element of the same array, while it is being copied
    // After this b is sb, changed, sb, sc and so on to st, then the appended sb: 22 elements.
    // Removing index 3 takes out sc, which leaves that last sb at index 20, and the resize fills
    // 21 to 39 with copies of the first element.
    b.insertAt(0, b.last());
    b.removeAt(3);
    b.resize(40, b.first());
    b.setAt(39, OD_T("end"));
    OdArray<OdString> c(b);
    c.clear();
    c.append(OD_T("only"));
    OdArray<OdString> d(frozen);
    std::reverse(d.begin(), d.end());
    // Both ends are included: reversed, d runs from st down to sa, and dropping indexes 0 to 9
    // removes st to sk, so ten elements remain, starting with sj.
    d.removeSubArray(0, 9);

    ASSERT_EQ(a.length(), 20);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(a[i], OdString(OD_T("s")) + OdChar(u'a' + i));
    EXPECT_EQ(a, frozen);
    EXPECT_EQ(b.length(), 40);
    EXPECT_EQ(b[0], OD_T("sb"));
    EXPECT_EQ(b[1], OD_T("changed"));
    EXPECT_EQ(b[20], OD_T("sb"));
    EXPECT_EQ(b[39], OD_T("end"));
    EXPECT_EQ(c.length(), 1);
    EXPECT_EQ(d.length(), 10);
    EXPECT_EQ(d.first(), OD_T("sj"));
}

TEST(OdArray, ThePointerIntoASharedArrayIsLostAtTheNextWrite) {
    OdArray<int> a{1, 2, 3};
    const OdArray<int> b(a);
    const int* before = b.asArrayPtr();
    a[0] = 9;  // copies first
    EXPECT_NE(a.asArrayPtr(), before);
    EXPECT_EQ(b.asArrayPtr(), before);
    EXPECT_EQ(b[0], 1);
    int* mine = a.asArrayPtr();
    a[1] = 8;  // a private buffer is written in place
    EXPECT_EQ(a.asArrayPtr(), mine);
}

TEST(OdArray, EmptyArraysShareOneBufferThatIsNeverWritten) {
    OdArray<double> a, b;
    OdArray<OdString> s;
    EXPECT_EQ(static_cast<const void*>(a.asArrayPtr()), static_cast<const void*>(b.asArrayPtr()));
    EXPECT_TRUE(inReadOnlyMemory(&cadkit::detail::kEmptyArrayBuffer));

    // Reads, copies, failed writes and writes that end empty all leave it untouched.
    OdArray<double> c(a);
    c = b;
    EXPECT_THROW(a[0], OdError_InvalidIndex);
    EXPECT_THROW(a.removeLast(), OdError_InvalidIndex);
    for (double x : a) ADD_FAILURE() << x;
    a.clear();
    a.resize(0);
    a.reserve(0);
    s.setPhysicalLength(0);
    // The append has to move b to a buffer of its own, and clearing it must not disturb the shared
    // one either.
    b.append(1.0);
    b.clear();
    // The count stays at zero although several arrays use the buffer, since even counting
    // references would be a write to read-only memory.
    EXPECT_EQ(cadkit::detail::kEmptyArrayBuffer.refs.load(), 0);
    EXPECT_EQ(cadkit::detail::kEmptyArrayBuffer.logicalLength, 0);
    EXPECT_EQ(cadkit::detail::kEmptyArrayBuffer.physicalLength, 0);
    EXPECT_TRUE(c.isEmpty());
}

TEST(OdArray, CheckedAccessAndErrors) {
    OdArray<int> a{10, 20, 30};
    // A const view of the same array, to reach the const accessors as well.
    const OdArray<int>& ca = a;
    struct Case {
        const char* what;
        std::function<void()> f;
        int code;
    } cases[] = {
        {"[] past the end", [&] { (void)a[3]; }, 28},
        {"[] negative", [&] { (void)ca[-1]; }, 28},
        {"at", [&] { (void)a.at(100); }, 28},
        {"getAt", [&] { (void)ca.getAt(3); }, 28},
        {"first of empty", [] { OdArray<int>().first(); }, 28},
        {"last of empty", [] { (void)static_cast<const OdArray<int>&>(OdArray<int>()).last(); }, 28},
        {"setAt", [&] { a.setAt(3, 1); }, 28},
        {"insertAt past the end", [&] { a.insertAt(4, 1); }, 28},
        {"removeAt", [&] { a.removeAt(3); }, 28},
        {"removeSubArray reversed", [&] { a.removeSubArray(2, 1); }, 28},
        {"resize negative", [&] { a.resize(-1); }, 5},
        {"no memory for the room", [] { OdArray<Huge>(1 << 30); }, 9},
        {"no memory to grow", [] { OdArray<Huge>().reserve(1 << 30); }, 9},
    };
    // The cases run in order on the same a, so the check after the loop shows that no failed call
    // changed it.
    for (const auto& c : cases) EXPECT_EQ(code(c.f), c.code) << c.what;
    EXPECT_EQ(a, (OdArray<int>{10, 20, 30}));
}

TEST(OdArray, GrowthFollowsTheGrowLength) {
    OdArray<int> doubling;
    std::vector<int> rooms;
    for (int i = 0; i < 40; ++i) {
        doubling.append(i);
        // Records the room only when it changes. Here that happens at the 1st, 9th, 17th and 33rd
        // append.
        if (rooms.empty() || rooms.back() != doubling.physicalLength()) rooms.push_back(doubling.physicalLength());
    }
    EXPECT_EQ(rooms, (std::vector<int>{8, 16, 32, 64}));

    // A grow length of 5 adds room in steps of five, at the 1st, 6th and 11th append.
    OdArray<int> stepped(0, 5);
    rooms.clear();
    for (int i = 0; i < 12; ++i) {
        stepped.append(i);
        if (rooms.empty() || rooms.back() != stepped.physicalLength()) rooms.push_back(stepped.physicalLength());
    }
    EXPECT_EQ(rooms, (std::vector<int>{5, 10, 15}));
    // One more step from 15 would give only 20, so the room goes straight to the 100 asked for.
    // The added elements start as zero.
    stepped.resize(100);
    EXPECT_EQ(stepped.physicalLength(), 100);  // the need wins over the step
    EXPECT_EQ(stepped[99], 0);
}

TEST(OdArray, CopiesAcrossThreads) {
    OdArray<OdString> shared;
    for (int i = 0; i < 100; ++i) shared.append(OD_T("x"));
    std::vector<std::thread> threads;
    // Each closure captures its own copy of the array, so all threads begin on one shared buffer
    // and its reference count is changed from all of them.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([shared] {
            for (int i = 0; i < 2000; ++i) {
                OdArray<OdString> copy(shared);
                // Every 50th copy is written, which must detach it while other threads are still
                // reading and copying the shared buffer.
                if (i % 50 == 0) copy[0] = OD_T("mine");
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(shared[0], OD_T("x"));
}
