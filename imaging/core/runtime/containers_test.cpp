#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "dt_array.h"
#include "ggrowing_array.h"
#include "kr_err.h"
#include "kr_memm.h"
#include "px_exception.h"
#include "px_matrix.h"
#include "px_string.h"

namespace {

int32_t compare_strings(const void* a, const void* b) {
    return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

struct array_fixture : ::testing::Test {
    KR_memm_tag tag = KR_memm_unique_tag_get(__FILE__, __LINE__);
    DT_array* array = nullptr;
    void TearDown() override {
        if (array) {
            EXPECT_EQ(DT_array_destroy(array), 0);
        }
        EXPECT_EQ(KR_memm_free_all(tag, __FILE__, __LINE__), -1);  // the array left nothing behind
    }
};

TEST_F(array_fixture, SortedArrayKeepsEqualElementsInArrivalOrder) {
    ASSERT_EQ(DT_array_create(tag, &array, 4, 1, compare_strings), 0);
    char b1[] = "b";
    char a[] = "a";
    char b2[] = "b";
    std::vector<int32_t> indexes;
    for (char* e : {b1, a, b2}) {
        int32_t index = -1;
        ASSERT_EQ(DT_array_add(array, e, &index), 0);
        indexes.push_back(index);
    }
    EXPECT_EQ(indexes, (std::vector<int32_t>{0, 0, 2}));
    void* e = nullptr;
    DT_array_item_get(array, 1, &e);
    EXPECT_EQ(e, b1);
    DT_array_item_get(array, 2, &e);
    EXPECT_EQ(e, b2);
    EXPECT_EQ(DT_array_item_set(array, 0, b1), -1);  // refused in a sorted array
    int32_t index = -1;
    EXPECT_EQ(DT_array_find_index(array, "a", &index), 0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(DT_array_find(array, "c", &e), -1);
}

TEST_F(array_fixture, RemoveMovesTheLastElementAndShrinksByWholeSteps) {
    ASSERT_EQ(DT_array_create(tag, &array, 10, 0, DT_compare_identity), 0);
    int items[11];
    for (int& item : items) ASSERT_EQ(DT_array_add(array, &item, nullptr), 0);
    EXPECT_EQ(array->capacity, 20);
    int32_t removed = -1;
    ASSERT_EQ(DT_array_item_remove(array, 0, &removed), 0);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(array->capacity, 10);
    void* first = nullptr;
    DT_array_item_get(array, 0, &first);
    EXPECT_EQ(first, &items[10]);  // the last element took the removed place
    EXPECT_EQ(DT_array_find_index(array, &items[5], &removed), 0);
    EXPECT_EQ(removed, 5);
    EXPECT_EQ(DT_array_item_remove(array, 10, &removed), 0);  // beyond the count
    EXPECT_EQ(removed, 0);
    int32_t count = 0;
    while (DT_array_count_get(array, &count) == 0 && count > 0) DT_array_item_remove(array, count - 1, nullptr);
    EXPECT_EQ(array->capacity, 0);
    EXPECT_EQ(array->elements, nullptr);
}

TEST_F(array_fixture, RecordsThatAreNotLiveArraysAreRefused) {
    DT_array fake{DT_ARRAY_MARK, DT_ARRAY_SIGNATURE, tag, 0, 0, 10, nullptr, 0, nullptr};
    EXPECT_EQ(DT_array_add(&fake, &fake, nullptr), -1);
    EXPECT_EQ(DT_array_count_get(nullptr, nullptr), -1);
    ASSERT_EQ(DT_array_create(tag, &array, 2, 0, nullptr), 0);
    DT_array* gone = nullptr;
    ASSERT_EQ(DT_array_create(tag, &gone, 2, 0, nullptr), 0);
    ASSERT_EQ(DT_array_destroy(gone), 0);
    EXPECT_EQ(DT_array_destroy(gone), -1);  // a destroyed array is no longer live
    void* e = nullptr;
    EXPECT_EQ(DT_array_item_get(array, 0, &e), -1);
    EXPECT_EQ(DT_array_find(array, "x", &e), -1);  // no compare function
}

int32_t compare_u32(uint32_t a, uint32_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
int32_t compare_u16(uint16_t a, uint16_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
int32_t compare_ptr(void* a, void* b) { return DT_compare_identity(a, b); }

TEST(Sort, AllThreeVariantsSortAscending) {
    std::mt19937 rng(7);
    for (int count : {0, 1, 2, 9, 10, 11, 100, 1000}) {
        std::vector<uint32_t> v32(static_cast<std::size_t>(count));
        for (auto& v : v32) v = rng() % 50;  // many equal values
        std::vector<uint32_t> expected = v32;
        std::sort(expected.begin(), expected.end());
        ORr_array_sort_32(v32.data(), compare_u32, count);
        EXPECT_EQ(v32, expected) << count;

        std::vector<uint16_t> v16(static_cast<std::size_t>(count));
        for (auto& v : v16) v = static_cast<uint16_t>(rng());
        std::vector<uint16_t> expected16 = v16;
        std::sort(expected16.begin(), expected16.end());
        ORr_array_sort(v16.data(), compare_u16, count);
        EXPECT_EQ(v16, expected16) << count;
    }
    std::vector<int> storage(20);
    std::vector<void*> pointers;
    for (auto& s : storage) pointers.push_back(&s);
    std::reverse(pointers.begin(), pointers.end());
    ORr_array_sort_PTR(pointers.data(), compare_ptr, static_cast<int32_t>(pointers.size()));
    EXPECT_TRUE(std::is_sorted(pointers.begin(), pointers.end()));
}

TEST(Exception, RecordsWithItsMessageOrTheTableText) {
    KR_error_clear();
    try {
        PX_raise_error(-3020, nullptr, 1, 2, "file.cpp", 77);
        FAIL();
    } catch (const PXException& e) {
        EXPECT_STREQ(e.description_get(), "No description.");
        EXPECT_EQ(e.code_get(), -3020);
        EXPECT_EQ(e.line_get(), 77);
        EXPECT_EQ(e.record(), -3020);
    }
    const std::string long_message(3000, 'm');
    const PXException copy(-401, long_message.c_str(), 0, 0, nullptr, 0);
    EXPECT_EQ(std::strlen(copy.description_get()), 1024u);
    EXPECT_STREQ(copy.file_get(), "");
    char file[64];
    char text[64];
    int64_t value2 = 0;
    KR_err_record_get(0, file, sizeof(file), nullptr, nullptr, nullptr, nullptr, &value2, text, sizeof(text));
    EXPECT_STREQ(file, "file.cpp");
    EXPECT_STREQ(text, "Memory alloc failed");
    EXPECT_EQ(value2, 2);
    EXPECT_THROW(PX_malloc_array(SIZE_MAX / 2, 4), PXException);
}

TEST(String, OperationsAndGrowth) {
    PXString s("abcdef", 0);
    EXPECT_EQ(s.length_get(), 6);
    EXPECT_EQ(s.capacity_get(), 16);
    EXPECT_STREQ(s.substring(2, 3).c_str(), "cde");
    EXPECT_TRUE(s.substring(4, 3).is_empty());
    EXPECT_TRUE(s.substring(-1, 2).is_empty());
    EXPECT_EQ(s.find_char('d', 0), 3);
    EXPECT_EQ(s.find_char('a', 1), -1);
    EXPECT_EQ(s.rfind_char('f'), 5);
    EXPECT_EQ(s.char_at(10), '\0');
    PXString part("abcdef", 2);
    EXPECT_STREQ(part.c_str(), "ab");
    PXString empty(nullptr, 0);
    EXPECT_TRUE(empty.is_empty());
    EXPECT_STREQ(empty.c_str(), "");

    s.append(std::string(20, 'x').c_str());
    EXPECT_EQ(s.length_get(), 26);
    EXPECT_EQ(s.capacity_get(), 32);  // doubled from 16
    s.append(s.c_str());              // appending itself
    EXPECT_EQ(s.length_get(), 52);
    s.reserve_one_more('!');
    EXPECT_EQ(s.char_at(52), '!');
    s.assign(s);
    EXPECT_EQ(s.length_get(), 53);
    PXString copy(s);
    EXPECT_TRUE(copy.equals(s));
    copy.assign_cstr(copy.c_str() + 50);
    EXPECT_STREQ(copy.c_str(), "xx!");
    copy.clear();
    EXPECT_TRUE(copy.is_empty());
    EXPECT_EQ(PXString::self(5), 5);
}

struct matrix_deleter {
    void operator()(PXMatrix* m) const { PXMatrix::destroy(m); }
};
using matrix_ptr = std::unique_ptr<PXMatrix, matrix_deleter>;

TEST(Matrix, DimensionErrorsThrowWithTheirDetails) {
    try {
        PXMatrix::identity_create(3, 2);
        FAIL();
    } catch (const PXException& e) {
        EXPECT_EQ(e.code_get(), -401);
        EXPECT_STREQ(e.description_get(), "Matrix dimensions should be equal.");
        EXPECT_EQ(e.value1_get(), 3);
        EXPECT_EQ(e.value2_get(), 2);
    }
    matrix_ptr a(PXMatrix::construct(2, 3));
    matrix_ptr b(PXMatrix::construct(2, 3));
    EXPECT_THROW(PXMatrix::multiply(*a, *b), PXException);
    EXPECT_THROW(PXMatrix::inverse(*a), PXException);
    EXPECT_THROW(a->item_get(2, 0), PXException);
    EXPECT_THROW(PXMatrix::construct(-1, 2), PXException);
    EXPECT_THROW(PXMatrix::construct(INT64_MAX, 2), PXException);
    KR_error_clear();
    EXPECT_EQ(PXMatrix::multiply_nothrow(a.get(), b.get()), nullptr);
    char text[64];
    KR_err_record_get(0, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, text, sizeof(text));
    EXPECT_STREQ(text, "Matrix dimensions don't match.");
}

TEST(Matrix, InverseAgainstTheProduct) {
    // Includes a zero on the diagonal, which elimination without row exchanges cannot handle.
    const double values[] = {0, 2, 1, 1, 1, 0, 3, 0, 1};
    matrix_ptr m(PXMatrix::construct_from(3, 3, values));
    matrix_ptr inv(PXMatrix::inverse(*m));
    matrix_ptr product(PXMatrix::multiply(*m, *inv));
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(product->item_get(i, j), i == j ? 1.0 : 0.0, 1e-12);
    }
    const double singular[] = {1, 2, 3, 2, 4, 6, 1, 0, 1};
    matrix_ptr s(PXMatrix::construct_from(3, 3, singular));
    try {
        PXMatrix::inverse(*s);
        FAIL();
    } catch (const PXException& e) {
        EXPECT_EQ(e.code_get(), -401);
        EXPECT_STREQ(e.description_get(), "Matrix is singular.");
    }
    // Pseudo-inverse of a tall matrix: P x M is the identity.
    const double tall[] = {1, 0, 0, 1, 1, 1};
    matrix_ptr t(PXMatrix::construct_from(3, 2, tall));
    matrix_ptr p(PXMatrix::pseudo_inverse(*t));
    matrix_ptr pm(PXMatrix::multiply(*p, *t));
    EXPECT_NEAR(pm->item_get(0, 0), 1.0, 1e-12);
    EXPECT_NEAR(pm->item_get(0, 1), 0.0, 1e-12);
    EXPECT_NEAR(pm->item_get(1, 1), 1.0, 1e-12);
}

TEST(Matrix, ArithmeticHelpers) {
    matrix_ptr id(PXMatrix::identity_create(3, 3));
    matrix_ptr twice(id->scaled_copy(2.0));
    matrix_ptr sum(PXMatrix::add(*id, *twice));
    EXPECT_EQ(sum->item_get(1, 1), 3.0);
    EXPECT_EQ(sum->item_get(0, 1), 0.0);
    const double row[] = {-0.4, 0, 1, 2.5};
    matrix_ptr m(PXMatrix::construct_from(2, 2, row));
    const uint32_t in[] = {1, 1};
    int32_t out[2] = {-7, -7};
    PXMatrix::multiply_int_vector(*m, in, out);
    EXPECT_EQ(out[0], 0);  // -0.4 + 0.5 truncates to 0
    EXPECT_EQ(out[1], 4);  // 3.5 + 0.5
    const double one_row[] = {2.5, 0};
    matrix_ptr r(PXMatrix::construct_from(1, 2, one_row));
    PXMatrix::multiply_int_vector(*r, in, out);
    EXPECT_EQ(out[0], 3);
    matrix_ptr tr(m->transpose());
    EXPECT_EQ(tr->item_get(0, 1), 1.0);
    double v[] = {1, 2};
    PXVector vec{v, 2};
    PXVector mv = PXMatrix::multiply_vector(*m, vec);
    EXPECT_NEAR(mv.values[1], 6.0, 1e-12);
    PXMatrix::vector_free(mv);

    PXMatrix3 m3{};
    m3.init(2, 0, 0, 0, 4, 0, 1, 0, 1);
    const PXMatrix3 inv3 = m3.inverse();
    double xyz[] = {2, 4, 3};
    inv3.transform(xyz);
    m3.transform(xyz);
    EXPECT_NEAR(xyz[0], 2, 1e-12);
    EXPECT_NEAR(xyz[1], 4, 1e-12);
    EXPECT_NEAR(xyz[2], 3, 1e-12);
    PXMatrix3 near_id{};
    near_id.init(1.000001, 0, 0, 0, 1, 0, 0, 0, 1);
    EXPECT_TRUE(near_id.is_identity());
    PXMatrix3 flat{};
    flat.init(1, 2, 3, 2, 4, 6, 0, 0, 1);
    EXPECT_THROW(flat.inverse(), PXException);

    const int64_t values[] = {3, -1, 7};
    EXPECT_EQ(ORb_math_max_get_int(3, values), 7);
    EXPECT_EQ(ORb_math_max_get_int(1, values), 3);
}

}  // namespace

namespace {

struct counted {
    static inline int alive = 0;
    counted() { ++alive; }
    virtual ~counted() { --alive; }
};
struct derived_counted : counted {};

TEST(GrowingArray, TheOwningFormDeletesItsElements) {
    {
        GGrowingArrayDelete<counted*> owned(2);
        for (int i = 0; i < 5; ++i) owned.add(i % 2 ? new derived_counted : new counted);
        EXPECT_EQ(owned.count(), 5);
        EXPECT_EQ(counted::alive, 5);
        counted* taken = owned.remove(0);
        EXPECT_EQ(owned.count(), 4);
        delete taken;
        owned.GGrowingArrayDelete_destroy();
        EXPECT_EQ(counted::alive, 0);
        owned.add(new counted);
    }
    EXPECT_EQ(counted::alive, 0);
    GGrowingArray<counted*> plain;
    counted outside;
    plain.add(&outside);
    EXPECT_EQ(plain.at(0), &outside);
    EXPECT_EQ(plain.at(1), nullptr);
}

}  // namespace
