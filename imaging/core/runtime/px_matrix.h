// Matrices of doubles (row by row) and the 3 x 3 helper of the class-based parts. Operations
// that build a matrix return a new one that the caller frees with PXMatrix::destroy. Failures
// throw PXException: -401 for dimension errors and singular matrices, -1000 for memory. The
// _nothrow forms and create_from_values/free serve plain code: they record the exception and
// return absent.
#pragma once

#include <cstdint>

struct PXVector {
    double* values;
    int64_t count;
};

class PXMatrix {
public:
    static PXMatrix* construct(int64_t rows, int64_t columns);
    static PXMatrix* construct_from(int64_t rows, int64_t columns, const double* values);
    PXMatrix* clone() const;
    static PXMatrix* identity_create(int64_t n, int64_t m);
    static PXMatrix* multiply(const PXMatrix& a, const PXMatrix& b);
    // A new vector (values from PX_malloc; free with PXMatrix::vector_free).
    static PXVector multiply_vector(const PXMatrix& m, const PXVector& v);
    // Each output: the row's sum of products plus 0.5, truncated; 0 when negative.
    static void multiply_int_vector(const PXMatrix& m, const uint32_t* values, int32_t* out);
    static PXMatrix* add(const PXMatrix& a, const PXMatrix& b);
    PXMatrix* transpose() const;
    void scale(double factor);
    PXMatrix* scaled_copy(double factor) const;
    // Gauss-Jordan elimination with partial pivoting; a singular or near-singular matrix throws
    // -401 rather than returning infinite or not-a-number values.
    static PXMatrix* inverse(const PXMatrix& m);
    // (transpose(M) x M) inverted, times transpose(M).
    static PXMatrix* pseudo_inverse(const PXMatrix& m);
    // Throw -401 outside the matrix.
    double item_get(int64_t row, int64_t column) const;
    void item_set(int64_t row, int64_t column, double value);
    int64_t row_count_get() const { return rows_; }
    int64_t column_count_get() const { return columns_; }
    const double* values() const { return values_.values; }

    static PXMatrix* identity_create_nothrow(int64_t n, int64_t m);
    static PXMatrix* multiply_nothrow(const PXMatrix* a, const PXMatrix* b);
    static PXMatrix* create_from_values(int64_t rows, int64_t columns, const double* values);
    static void free(PXMatrix* m);
    static void destroy(PXMatrix* m);
    static void vector_free(PXVector& v);

private:
    PXMatrix() = default;
    ~PXMatrix() = default;
    PXMatrix(const PXMatrix&) = delete;
    PXMatrix& operator=(const PXMatrix&) = delete;

    int64_t rows_ = 0;
    int64_t columns_ = 0;
    PXVector values_{nullptr, 0};
};

struct PXMatrix3 {
    double m[9];

    void init(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7, double a8);
    // True when every value is within 1e-5 of the identity's.
    bool is_identity() const;
    // The adjugate divided by the determinant; a singular or near-singular matrix throws -401.
    PXMatrix3 inverse() const;
    // The matrix times the column (x, y, z), in place.
    void transform(double* xyz) const;
};

// The largest of count signed 64-bit values (count >= 1).
int64_t ORb_math_max_get_int(int32_t count, const int64_t* values);
