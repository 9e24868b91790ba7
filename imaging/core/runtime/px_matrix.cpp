/*
 * Builds, combines and inverts matrices stored as one flat block, where the value at row i, column
 * j sits at i * columns + j. Operations that build a matrix go through construct, which hands out
 * a zeroed block, then fill it and pass ownership to the caller. Dimension errors and singular
 * input leave by exception, and the wrappers for plain code turn that into an error record and a
 * null result. PXMatrix3 does the same kind of work on nine values held inside the object, without
 * any allocation.
 */
#include "px_matrix.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "px_exception.h"

namespace {

constexpr const char* kSingular = "Matrix is singular.";

// Lets unique_ptr release matrices through destroy, since they come from PX_malloc and plain
// delete would not match.
struct matrix_deleter {
    void operator()(PXMatrix* m) const { PXMatrix::destroy(m); }
};
using matrix_ptr = std::unique_ptr<PXMatrix, matrix_deleter>;

}  // namespace

// A dimension of 0 is allowed and gives an object with a null values pointer and a count of 0. The
// rejected dimensions travel in the exception as value1 and value2.
PXMatrix* PXMatrix::construct(int64_t rows, int64_t columns) {
    int64_t count = 0;
    // The element count and the byte count are checked separately: with a 64-bit size_t, 2^31 by
    // 2^31 gives 2^62 elements, which fits int64_t, but the 2^65 bytes they need do not fit.
    if (rows < 0 || columns < 0 || __builtin_mul_overflow(rows, columns, &count) ||
        static_cast<uint64_t>(count) > SIZE_MAX / sizeof(double)) {
        PX_raise_error(-401, nullptr, rows, columns, __FILE__, __LINE__);
    }
    void* block = PX_malloc(sizeof(PXMatrix));
    auto* m = new (block) PXMatrix;
    m->rows_ = rows;
    m->columns_ = columns;
    if (count > 0) {
        try {
            m->values_.values = static_cast<double*>(PX_malloc_array(static_cast<std::size_t>(count), sizeof(double)));
        } catch (...) {
            // The object exists already but its values pointer is still null, so destroy frees
            // just the object before the exception goes on.
            destroy(m);
            throw;
        }
        std::memset(m->values_.values, 0, static_cast<std::size_t>(count) * sizeof(double));
    }
    // Set once the block exists, so a non-zero count implies a non-null values pointer; the loops
    // over count rely on this.
    m->values_.count = count;
    return m;
}

// The source must hold rows * columns doubles in row order. A null source leaves the matrix
// zeroed, which also lets clone copy an empty matrix.
PXMatrix* PXMatrix::construct_from(int64_t rows, int64_t columns, const double* values) {
    PXMatrix* m = construct(rows, columns);
    if (values && m->values_.count) {
        std::memcpy(m->values_.values, values, static_cast<std::size_t>(m->values_.count) * sizeof(double));
    }
    return m;
}

PXMatrix* PXMatrix::clone() const { return construct_from(rows_, columns_, values_.values); }

PXMatrix* PXMatrix::identity_create(int64_t n, int64_t m) {
    if (n != m) PX_raise_error(-401, "Matrix dimensions should be equal.", n, m, __FILE__, __LINE__);
    PXMatrix* r = construct(n, n);
    // The step of n + 1 walks the diagonal: for n = 3 the ones land at 0, 4 and 8, and the rest
    // stays zero from construct.
    for (int64_t i = 0; i < n; ++i) r->values_.values[i * n + i] = 1.0;
    return r;
}

// An a of 2 x 3 and a b of 3 x 4 give a 2 x 4 result. The two inner dimensions must agree because
// k runs along a row of a and down a column of b.
PXMatrix* PXMatrix::multiply(const PXMatrix& a, const PXMatrix& b) {
    if (a.columns_ != b.rows_) {
        PX_raise_error(-401, "Matrix dimensions don't match.", a.columns_, b.rows_, __FILE__, __LINE__);
    }
    PXMatrix* r = construct(a.rows_, b.columns_);
    for (int64_t i = 0; i < a.rows_; ++i) {
        for (int64_t j = 0; j < b.columns_; ++j) {
            double sum = 0.0;
            for (int64_t k = 0; k < a.columns_; ++k) {
                sum += a.values_.values[i * a.columns_ + k] * b.values_.values[k * b.columns_ + j];
            }
            r->values_.values[i * b.columns_ + j] = sum;
        }
    }
    return r;
}

PXVector PXMatrix::multiply_vector(const PXMatrix& m, const PXVector& v) {
    if (v.count != m.columns_) {
        PX_raise_error(-401, "Matrix and vector dimensions don't match.", m.columns_, v.count, __FILE__, __LINE__);
    }
    // With no rows the result stays null with a count of 0, which vector_free accepts.
    PXVector r{nullptr, m.rows_};
    if (m.rows_ > 0)
        r.values = static_cast<double*>(PX_malloc_array(static_cast<std::size_t>(m.rows_), sizeof(double)));
    for (int64_t i = 0; i < m.rows_; ++i) {
        double sum = 0.0;
        for (int64_t k = 0; k < m.columns_; ++k) sum += m.values_.values[i * m.columns_ + k] * v.values[k];
        r.values[i] = sum;
    }
    return r;
}

// No lengths are passed or checked: values needs one entry per column and out one per row. The two
// must not overlap, because values is read again for each row after earlier outputs were written.
void PXMatrix::multiply_int_vector(const PXMatrix& m, const uint32_t* values, int32_t* out) {
    for (int64_t i = 0; i < m.rows_; ++i) {
        double sum = 0.0;
        for (int64_t k = 0; k < m.columns_; ++k) sum += m.values_.values[i * m.columns_ + k] * values[k];
        const double rounded = sum + 0.5;
        // The limits are tested before the cast because converting an out-of-range double to
        // int32_t is undefined. A sum of 2.5 gives 3, -0.7 gives 0 and 3e9 gives INT32_MAX.
        if (rounded < 0.0) {
            out[i] = 0;
        } else if (rounded >= 2147483647.0) {
            out[i] = INT32_MAX;
        } else {
            out[i] = static_cast<int32_t>(rounded);
        }
    }
}

PXMatrix* PXMatrix::add(const PXMatrix& a, const PXMatrix& b) {
    if (a.rows_ != b.rows_ || a.columns_ != b.columns_) {
        PX_raise_error(-401, "Matrix dimensions don't match.", a.columns_, b.rows_, __FILE__, __LINE__);
    }
    PXMatrix* r = construct(a.rows_, a.columns_);
    for (int64_t i = 0; i < a.values_.count; ++i) r->values_.values[i] = a.values_.values[i] + b.values_.values[i];
    return r;
}

PXMatrix* PXMatrix::transpose() const {
    PXMatrix* r = construct(columns_, rows_);
    for (int64_t i = 0; i < rows_; ++i) {
        // In a 2 x 3 matrix the value at row 0, column 2 moves from index 2 to index 2 * 2 + 0 = 4
        // of the 3 x 2 result.
        for (int64_t j = 0; j < columns_; ++j) r->values_.values[j * rows_ + i] = values_.values[i * columns_ + j];
    }
    return r;
}

void PXMatrix::scale(double factor) {
    for (int64_t i = 0; i < values_.count; ++i) values_.values[i] *= factor;
}

PXMatrix* PXMatrix::scaled_copy(double factor) const {
    PXMatrix* r = clone();
    r->scale(factor);
    return r;
}

// Applies the same row steps to a copy of m and to an identity matrix; once the copy has become
// the identity, the other one holds the inverse. The input is not changed, and a 0 x 0 matrix
// gives an empty result.
PXMatrix* PXMatrix::inverse(const PXMatrix& m) {
    if (m.rows_ != m.columns_) PX_raise_error(-401, "Matrix must be square.", m.rows_, m.columns_, __FILE__, __LINE__);
    const int64_t n = m.rows_;
    // Both matrices are held by owning pointers so that the throw for a singular matrix, halfway
    // through the elimination, frees them.
    matrix_ptr work(m.clone());
    matrix_ptr result(identity_create(n, n));
    double* a = work->values_.values;
    double* r = result->values_.values;

    double largest = 0.0;
    for (int64_t i = 0; i < m.values_.count; ++i) largest = std::fmax(largest, std::fabs(m.values_.values[i]));
    // The limit grows with the largest value, so scaling a whole matrix does not change the
    // verdict. For n = 3 and a largest value of 100 it is about 6.7e-14; for an all-zero matrix it
    // is 0, and the strict comparison below still rejects the pivot.
    const double tolerance = static_cast<double>(n) * DBL_EPSILON * largest;

    for (int64_t i = 0; i < n; ++i) {
        // Pivot on the largest value of the column: a zero or tiny diagonal value would otherwise
        // turn the result into infinities.
        int64_t pivot_row = i;
        // The search starts below row i because the rows above already hold the pivots of earlier
        // columns.
        for (int64_t j = i + 1; j < n; ++j) {
            if (std::fabs(a[j * n + i]) > std::fabs(a[pivot_row * n + i])) pivot_row = j;
        }
        const double pivot = a[pivot_row * n + i];
        // Written as a negated comparison so that a not-a-number pivot is rejected too.
        if (!(std::fabs(pivot) > tolerance)) PX_raise_error(-401, kSingular, i, n, __FILE__, __LINE__);
        if (pivot_row != i) {
            for (int64_t k = 0; k < n; ++k) {
                std::swap(a[i * n + k], a[pivot_row * n + k]);
                std::swap(r[i * n + k], r[pivot_row * n + k]);
            }
        }
        for (int64_t k = 0; k < n; ++k) {
            // The divisor has to be the saved pivot: this loop turns the diagonal value itself
            // into 1 when k reaches i.
            a[i * n + k] /= pivot;
            r[i * n + k] /= pivot;
        }
        // Clears column i in the rows above as well as below, so no back substitution is needed
        // afterwards.
        for (int64_t j = 0; j < n; ++j) {
            if (j == i) continue;
            // Kept in a local because the loop below sets this element to 0 at k = i while later
            // columns still need the factor.
            const double f = a[j * n + i];
            if (f == 0.0) continue;
            for (int64_t k = 0; k < n; ++k) {
                a[j * n + k] -= f * a[i * n + k];
                r[j * n + k] -= f * r[i * n + k];
            }
        }
    }
    return result.release();
}

// A 4 x 3 matrix gives a 3 x 3 product to invert and a 3 x 4 result. The columns must be linearly
// independent; otherwise the product is singular and inverse is where the failure arises.
PXMatrix* PXMatrix::pseudo_inverse(const PXMatrix& m) {
    matrix_ptr t(m.transpose());
    matrix_ptr tm(multiply(*t, m));
    matrix_ptr inv(inverse(*tm));
    return multiply(*inv, *t);
}

double PXMatrix::item_get(int64_t row, int64_t column) const {
    // Row and column are tested separately because the flat index alone can look valid: in a 2 x 3
    // matrix, (0, 3) would land on index 3, which is (1, 0).
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) {
        PX_raise_error(-401, nullptr, row, column, __FILE__, __LINE__);
    }
    return values_.values[row * columns_ + column];
}

void PXMatrix::item_set(int64_t row, int64_t column, double value) {
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) {
        PX_raise_error(-401, nullptr, row, column, __FILE__, __LINE__);
    }
    values_.values[row * columns_ + column] = value;
}

PXMatrix* PXMatrix::identity_create_nothrow(int64_t n, int64_t m) {
    try {
        return identity_create(n, m);
    } catch (const PXException& e) {
        e.record();
        return nullptr;
    }
}

PXMatrix* PXMatrix::multiply_nothrow(const PXMatrix* a, const PXMatrix* b) {
    try {
        // Raised inside the try block so that a null argument is recorded and reported in the same
        // way as a dimension error.
        if (!a || !b) PX_raise_error(-3380, nullptr, 0, 0, __FILE__, __LINE__);
        return multiply(*a, *b);
    } catch (const PXException& e) {
        e.record();
        return nullptr;
    }
}

PXMatrix* PXMatrix::create_from_values(int64_t rows, int64_t columns, const double* values) {
    try {
        return construct_from(rows, columns, values);
    } catch (const PXException& e) {
        e.record();
        return nullptr;
    }
}

void PXMatrix::free(PXMatrix* m) { destroy(m); }

// Undoes construct in reverse: the values go first because they are reached through the object,
// then the destructor runs by hand to match the placement new. Null is accepted.
void PXMatrix::destroy(PXMatrix* m) {
    if (!m) return;
    PX_free(m->values_.values);
    m->~PXMatrix();
    PX_free(m);
}

void PXMatrix::vector_free(PXVector& v) {
    PX_free(v.values);
    // Resetting the vector makes a second vector_free on it harmless.
    v = PXVector{nullptr, 0};
}

void PXMatrix3::init(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                     double a8) {
    const double v[9] = {a0, a1, a2, a3, a4, a5, a6, a7, a8};
    std::memcpy(m, v, sizeof(m));
}

bool PXMatrix3::is_identity() const {
    for (int i = 0; i < 9; ++i) {
        const double expected = (i % 4 == 0) ? 1.0 : 0.0;
        // Indexes 0, 4 and 8 are the diagonal. The negated comparison makes a not-a-number value
        // fail the test.
        if (!(std::fabs(m[i] - expected) <= 1e-5)) return false;
    }
    return true;
}

// The three cofactors of the first row serve twice: they give the determinant, and they become the
// first column of the result, at 0, 3 and 6.
PXMatrix3 PXMatrix3::inverse() const {
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    double largest = 0.0;
    for (double v : m) largest = std::fmax(largest, std::fabs(v));
    // A 3 x 3 determinant is a sum of products of three values, so the limit uses the cube of the
    // largest. The identity times 0.001 has a determinant of 1e-9 against a limit near 6.7e-25 and
    // is accepted.
    if (!(std::fabs(det) > 3.0 * DBL_EPSILON * largest * largest * largest)) {
        PX_raise_error(-401, kSingular, 0, 3, __FILE__, __LINE__);
    }
    PXMatrix3 r{};
    r.m[0] = c00 / det;
    r.m[1] = (m[2] * m[7] - m[1] * m[8]) / det;
    r.m[2] = (m[1] * m[5] - m[2] * m[4]) / det;
    r.m[3] = c01 / det;
    r.m[4] = (m[0] * m[8] - m[2] * m[6]) / det;
    r.m[5] = (m[2] * m[3] - m[0] * m[5]) / det;
    r.m[6] = c02 / det;
    r.m[7] = (m[1] * m[6] - m[0] * m[7]) / det;
    r.m[8] = (m[0] * m[4] - m[1] * m[3]) / det;
    return r;
}

void PXMatrix3::transform(double* xyz) const {
    // All three inputs are copied first because the first store overwrites x, which the other two
    // rows still need.
    const double x = xyz[0];
    const double y = xyz[1];
    const double z = xyz[2];
    xyz[0] = m[0] * x + m[1] * y + m[2] * z;
    xyz[1] = m[3] * x + m[4] * y + m[5] * z;
    xyz[2] = m[6] * x + m[7] * y + m[8] * z;
}

int64_t ORb_math_max_get_int(int32_t count, const int64_t* values) {
    if (!values || count <= 0) return 0;
    // Starting from the first value rather than 0 keeps all-negative lists right: -5 and -3 give
    // -3. A null list or a count below 1 gives 0.
    int64_t largest = values[0];
    for (int32_t i = 1; i < count; ++i) {
        if (values[i] > largest) largest = values[i];
    }
    return largest;
}
