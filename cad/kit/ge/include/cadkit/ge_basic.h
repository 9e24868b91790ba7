/*
 * Supplies the value types the geometry code computes with: points, vectors, matrices and boxes in
 * 2D and 3D, stored as plain doubles and freely copied. Points and vectors are moved by handing
 * them a matrix, either in place through transformBy or through the free operator*, which works on
 * a copy. Equality is judged against an OdGeTol that defaults to the shared constant in
 * OdGeContext, so == means close enough rather than identical. An extents box starts out empty and
 * has to be given points or corners before its corners mean anything.
 */
#pragma once
// Geometry basics: tolerances, 2D and 3D points and vectors, 3x3 and 4x4 matrices, extents.
//
// Conventions: column vectors, p' = M·p; entry[r][c]; the translation is in the last column
// (column 3 of OdGeMatrix3d, column 2 of OdGeMatrix2d). A·B applies B first; preMultBy(L) makes
// L·this and postMultBy(R) this·R. Angles are in radians, anticlockwise about the axis given.
// Failures go through OdGeContext::gErrorFunc, which throws OdError(code).

#include <cmath>

#include "cadkit/errors.h"

// The vector and point classes take matrices by reference before those are defined, and a
// declaration is enough for that. OdGePlane stays incomplete throughout, so a caller that builds a
// plane for setToMirroring needs its full definition as well.
class OdGeMatrix2d;
class OdGeMatrix3d;
class OdGePlane;

// Both limits are absolute, not relative to the size of the coordinates. Near 1,000,000
// neighbouring doubles lie about 1.16e-10 apart, so under the default 1e-10 two coordinates of
// that size must match to the last bit; large drawings need a wider tolerance passed in.
class OdGeTol {
public:
    // Not explicit, so a bare number converts wherever a tolerance is expected. Passing 1e-6
    // widens the point limit only; the vector limit keeps its 1e-10, so tests on vectors such as
    // isZeroLength do not change.
    constexpr OdGeTol(double equalPoint = 1e-10, double equalVector = 1e-10)
        : equalPoint_(equalPoint), equalVector_(equalVector) {}
    constexpr double equalPoint() const { return equalPoint_; }
    constexpr double equalVector() const { return equalVector_; }

private:
    double equalPoint_, equalVector_;
};

// Reached by name as the default argument of the tolerance parameters, which is why it must come
// before the classes below.
struct OdGeContext {
    // The default tolerances; other tolerances are passed by the caller. Nothing here is writable.
    static const OdGeTol gTol;
    // Reports a failure: throws OdError(code).
    static void (*const gErrorFunc)(OdResult code);
};

// ---- 2D ----

class OdGeVector2d {
public:
    double x = 0, y = 0;
    constexpr OdGeVector2d() = default;
    constexpr OdGeVector2d(double x_, double y_) : x(x_), y(y_) {}
    // The class is still incomplete at this point, so the constants can only be declared here and
    // need a definition outside the class.
    static const OdGeVector2d kXAxis, kYAxis, kIdentity;

    // hypot avoids overflow or underflow in the squares, so very large and very small components
    // still give a correct length; (3, 4) gives 5.
    double length() const { return std::hypot(x, y); }
    double lengthSqrd() const { return x * x + y * y; }
    double dotProduct(const OdGeVector2d& v) const { return x * v.x + y * v.y; }
    // The signed area spanned by the two vectors: positive when v lies anticlockwise from this
    // one, negative when clockwise, zero when they are parallel. (1, 0) with (0, 1) gives 1, and
    // swapping them gives -1. OdGeEllipArc2d reads its direction from this sign.
    double crossProduct(const OdGeVector2d& v) const { return x * v.y - y * v.x; }
    // The angle from the x axis, in [0, 2π).
    double angle() const;
    // The angle between the two, in [0, π].
    double angleTo(const OdGeVector2d& v) const;
    // Rotated a quarter turn anticlockwise.
    OdGeVector2d perpVector() const { return {-y, x}; }
    // Length at or below the tolerance: OdError(eInvalidInput).
    OdGeVector2d& normalize(const OdGeTol& tol = OdGeContext::gTol);
    // Normalizes a temporary copy, so this vector keeps its length. The reference that normalize
    // returns is copied into the result before the temporary dies. A vector too short for the
    // tolerance fails here just as it does in normalize.
    OdGeVector2d normal(const OdGeTol& tol = OdGeContext::gTol) const { return OdGeVector2d(*this).normalize(tol); }
    OdGeVector2d& rotateBy(double angle);
    OdGeVector2d& transformBy(const OdGeMatrix2d& m);  // without the translation
    // The comparison includes the limit itself, so an exact zero vector still counts as zero under
    // a tolerance of 0.
    bool isZeroLength(const OdGeTol& tol = OdGeContext::gTol) const { return length() <= tol.equalVector(); }
    bool isParallelTo(const OdGeVector2d& v, const OdGeTol& tol = OdGeContext::gTol) const;
    bool isEqualTo(const OdGeVector2d& v, const OdGeTol& tol = OdGeContext::gTol) const {
        // Measures the length of the difference, so both direction and magnitude must agree; (1,
        // 0) and (2, 0) are parallel but not equal.
        return std::hypot(x - v.x, y - v.y) <= tol.equalVector();
    }

    OdGeVector2d operator+(const OdGeVector2d& v) const { return {x + v.x, y + v.y}; }
    OdGeVector2d operator-(const OdGeVector2d& v) const { return {x - v.x, y - v.y}; }
    OdGeVector2d operator-() const { return {-x, -y}; }
    OdGeVector2d operator*(double s) const { return {x * s, y * s}; }
    // The divisor is not checked and nothing is reported through gErrorFunc: with IEEE doubles,
    // dividing by 0 gives infinities, or NaN where the component is 0 too.
    OdGeVector2d operator/(double s) const { return {x / s, y / s}; }
    // The sum is complete before anything is assigned, so the operand may be this same vector: v
    // += v doubles it and v -= v gives zero.
    OdGeVector2d& operator+=(const OdGeVector2d& v) { return *this = *this + v; }
    OdGeVector2d& operator-=(const OdGeVector2d& v) { return *this = *this - v; }
    OdGeVector2d& operator*=(double s) { return *this = *this * s; }
    // Closeness is not transitive: with the default tolerance x = 0 equals 0.8e-10 and that equals
    // 1.6e-10, yet 0 and 1.6e-10 differ. Do not use this operator where a strict equivalence is
    // needed, as for hash keys.
    bool operator==(const OdGeVector2d& v) const { return isEqualTo(v); }
    bool operator!=(const OdGeVector2d& v) const { return !isEqualTo(v); }
};
inline OdGeVector2d operator*(double s, const OdGeVector2d& v) { return v * s; }

// Kept apart from the vector type so that the operators allow only meaningful sums: point minus
// point is a vector, point plus vector is a point, and two points cannot be added.
class OdGePoint2d {
public:
    double x = 0, y = 0;
    constexpr OdGePoint2d() = default;
    constexpr OdGePoint2d(double x_, double y_) : x(x_), y(y_) {}
    static const OdGePoint2d kOrigin;

    double distanceTo(const OdGePoint2d& p) const { return std::hypot(x - p.x, y - p.y); }
    bool isEqualTo(const OdGePoint2d& p, const OdGeTol& tol = OdGeContext::gTol) const {
        // Uses the point limit, whereas the same coordinates compared as vectors use equalVector;
        // the answers can differ when the caller's tolerance sets the two apart.
        return distanceTo(p) <= tol.equalPoint();
    }
    OdGePoint2d& transformBy(const OdGeMatrix2d& m);
    OdGePoint2d& rotateBy(double angle, const OdGePoint2d& center = kOrigin);
    OdGeVector2d asVector() const { return {x, y}; }

    OdGePoint2d operator+(const OdGeVector2d& v) const { return {x + v.x, y + v.y}; }
    OdGePoint2d operator-(const OdGeVector2d& v) const { return {x - v.x, y - v.y}; }
    // The displacement that leads from p to this point: (5, 7) - (2, 3) is (3, 4), and adding it
    // to p returns here.
    OdGeVector2d operator-(const OdGePoint2d& p) const { return {x - p.x, y - p.y}; }
    OdGePoint2d& operator+=(const OdGeVector2d& v) { return *this = *this + v; }
    OdGePoint2d& operator-=(const OdGeVector2d& v) { return *this = *this - v; }
    bool operator==(const OdGePoint2d& p) const { return isEqualTo(p); }
    bool operator!=(const OdGePoint2d& p) const { return !isEqualTo(p); }
};

// ---- 3D ----

class OdGeVector3d {
public:
    double x = 0, y = 0, z = 0;
    constexpr OdGeVector3d() = default;
    constexpr OdGeVector3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    static const OdGeVector3d kXAxis, kYAxis, kZAxis, kIdentity;

    // Goes through the squares, unlike the 2D hypot, so components beyond roughly 1e154 give an
    // infinite length.
    double length() const { return std::sqrt(lengthSqrd()); }
    double lengthSqrd() const { return x * x + y * y + z * z; }
    double dotProduct(const OdGeVector3d& v) const { return x * v.x + y * v.y + z * v.z; }
    // Right-handed: (1, 0, 0) × (0, 1, 0) is (0, 0, 1), and swapping the operands flips the sign.
    // The result's length is the area the two span, so it shrinks to zero as they become parallel;
    // check for that before normalizing it.
    OdGeVector3d crossProduct(const OdGeVector3d& v) const {
        return {y * v.z - z * v.y, z * v.x - x * v.z, x * v.y - y * v.x};
    }
    // In [0, π].
    double angleTo(const OdGeVector3d& v) const;
    // From this to v anticlockwise about ref, in [0, 2π).
    double angleTo(const OdGeVector3d& v, const OdGeVector3d& ref) const;
    // A vector perpendicular to this one: (0,1,0) × this when |x| and |y| are both below 1/64,
    // else (0,0,1) × this. Not normalised.
    OdGeVector3d perpVector() const;
    OdGeVector3d& normalize(const OdGeTol& tol = OdGeContext::gTol);
    OdGeVector3d normal(const OdGeTol& tol = OdGeContext::gTol) const { return OdGeVector3d(*this).normalize(tol); }
    OdGeVector3d& rotateBy(double angle, const OdGeVector3d& axis);
    OdGeVector3d& transformBy(const OdGeMatrix3d& m);  // without the translation
    bool isZeroLength(const OdGeTol& tol = OdGeContext::gTol) const { return length() <= tol.equalVector(); }
    bool isParallelTo(const OdGeVector3d& v, const OdGeTol& tol = OdGeContext::gTol) const;
    bool isPerpendicularTo(const OdGeVector3d& v, const OdGeTol& tol = OdGeContext::gTol) const;
    bool isEqualTo(const OdGeVector3d& v, const OdGeTol& tol = OdGeContext::gTol) const {
        return (*this - v).length() <= tol.equalVector();
    }
    // The part of this vector in the plane with that normal.
    OdGeVector3d orthoProject(const OdGeVector3d& planeNormal) const;
    // This vector moved along `direction` into the plane with that normal; zero when the direction
    // lies in the plane.
    OdGeVector3d project(const OdGeVector3d& planeNormal, const OdGeVector3d& direction) const;

    OdGeVector3d operator+(const OdGeVector3d& v) const { return {x + v.x, y + v.y, z + v.z}; }
    OdGeVector3d operator-(const OdGeVector3d& v) const { return {x - v.x, y - v.y, z - v.z}; }
    OdGeVector3d operator-() const { return {-x, -y, -z}; }
    OdGeVector3d operator*(double s) const { return {x * s, y * s, z * s}; }
    OdGeVector3d operator/(double s) const { return {x / s, y / s, z / s}; }
    OdGeVector3d& operator+=(const OdGeVector3d& v) { return *this = *this + v; }
    OdGeVector3d& operator-=(const OdGeVector3d& v) { return *this = *this - v; }
    OdGeVector3d& operator*=(double s) { return *this = *this * s; }
    bool operator==(const OdGeVector3d& v) const { return isEqualTo(v); }
    bool operator!=(const OdGeVector3d& v) const { return !isEqualTo(v); }
};
inline OdGeVector3d operator*(double s, const OdGeVector3d& v) { return v * s; }

class OdGePoint3d {
public:
    double x = 0, y = 0, z = 0;
    constexpr OdGePoint3d() = default;
    constexpr OdGePoint3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
    static const OdGePoint3d kOrigin;

    double distanceTo(const OdGePoint3d& p) const { return (*this - p).length(); }
    bool isEqualTo(const OdGePoint3d& p, const OdGeTol& tol = OdGeContext::gTol) const {
        return distanceTo(p) <= tol.equalPoint();
    }
    OdGePoint3d& transformBy(const OdGeMatrix3d& m);
    OdGePoint3d& rotateBy(double angle, const OdGeVector3d& axis, const OdGePoint3d& center = kOrigin);
    OdGeVector3d asVector() const { return {x, y, z}; }

    OdGePoint3d operator+(const OdGeVector3d& v) const { return {x + v.x, y + v.y, z + v.z}; }
    OdGePoint3d operator-(const OdGeVector3d& v) const { return {x - v.x, y - v.y, z - v.z}; }
    OdGeVector3d operator-(const OdGePoint3d& p) const { return {x - p.x, y - p.y, z - p.z}; }
    OdGePoint3d& operator+=(const OdGeVector3d& v) { return *this = *this + v; }
    OdGePoint3d& operator-=(const OdGeVector3d& v) { return *this = *this - v; }
    bool operator==(const OdGePoint3d& p) const { return isEqualTo(p); }
    bool operator!=(const OdGePoint3d& p) const { return !isEqualTo(p); }
};

// ---- matrices ----

class OdGeMatrix2d {
public:
    // Starts as the identity. The array is public and nothing enforces a last row of 0, 0, 1, so
    // code that writes entries directly must keep it. A shift by (5, 7) has 5 in entry[0][2] and 7
    // in entry[1][2].
    double entry[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    static const OdGeMatrix2d kIdentity;

    OdGeMatrix2d& setToIdentity() { return *this = OdGeMatrix2d(); }
    OdGeMatrix2d& setToTranslation(const OdGeVector2d& v);
    OdGeMatrix2d& setToRotation(double angle, const OdGePoint2d& center = OdGePoint2d::kOrigin);
    OdGeMatrix2d& setToScaling(double scale, const OdGePoint2d& center = OdGePoint2d::kOrigin);
    // Columns x, y, origin.
    OdGeMatrix2d& setCoordSystem(const OdGePoint2d& origin, const OdGeVector2d& xAxis, const OdGeVector2d& yAxis);
    void getCoordSystem(OdGePoint2d& origin, OdGeVector2d& xAxis, OdGeVector2d& yAxis) const;
    OdGeMatrix2d& setToProduct(const OdGeMatrix2d& a, const OdGeMatrix2d& b);
    // The left factor acts after what the matrix already does, the right factor before it. Take a
    // quarter turn about the origin and a shift by (5, 0): with preMultBy the point (1, 0) turns
    // to (0, 1) and then shifts to (5, 1); with postMultBy it shifts to (6, 0) first and then
    // turns to (0, 6).
    OdGeMatrix2d& preMultBy(const OdGeMatrix2d& left);
    OdGeMatrix2d& postMultBy(const OdGeMatrix2d& right);
    double det() const;
    bool isSingular(const OdGeTol& tol = OdGeContext::gTol) const;
    // Singular: OdError(eInvalidInput).
    OdGeMatrix2d inverse(const OdGeTol& tol = OdGeContext::gTol) const;
    // The inverse is worked out in full before the assignment, so when a singular matrix makes
    // inverse throw, this one keeps its old entries.
    OdGeMatrix2d& invert(const OdGeTol& tol = OdGeContext::gTol) { return *this = inverse(tol); }
    OdGeVector2d translation() const { return {entry[0][2], entry[1][2]}; }
    double scale() const;

    // Gives a pointer to the row, so m[r][c] reads as entry[r][c]. Neither index is checked, and
    // the pointer is good only while the matrix lives.
    double* operator[](int row) { return entry[row]; }
    const double* operator[](int row) const { return entry[row]; }
    OdGeMatrix2d operator*(const OdGeMatrix2d& m) const { return OdGeMatrix2d().setToProduct(*this, m); }
    bool isEqualTo(const OdGeMatrix2d& m, const OdGeTol& tol = OdGeContext::gTol) const;
};

class OdGeMatrix3d {
public:
    double entry[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    static const OdGeMatrix3d kIdentity;

    OdGeMatrix3d& setToIdentity() { return *this = OdGeMatrix3d(); }
    OdGeMatrix3d& setToTranslation(const OdGeVector3d& v);
    // About the axis through `center`; a zero axis is OdError(eInvalidInput).
    OdGeMatrix3d& setToRotation(double angle, const OdGeVector3d& axis,
                                const OdGePoint3d& center = OdGePoint3d::kOrigin);
    OdGeMatrix3d& setToScaling(double scale, const OdGePoint3d& center = OdGePoint3d::kOrigin);
    // Reflection in a plane, or through a point.
    OdGeMatrix3d& setToMirroring(const OdGePlane& plane);
    OdGeMatrix3d& setToMirroring(const OdGePoint3d& point);
    // Columns x, y, z, origin.
    OdGeMatrix3d& setCoordSystem(const OdGePoint3d& origin, const OdGeVector3d& xAxis, const OdGeVector3d& yAxis,
                                 const OdGeVector3d& zAxis);
    void getCoordSystem(OdGePoint3d& origin, OdGeVector3d& xAxis, OdGeVector3d& yAxis, OdGeVector3d& zAxis) const;
    // The system (0, perp(n) normalised, n × that, n) with n normalised; zero n: OdError(eInvalidInput).
    OdGeMatrix3d& setToPlaneToWorld(const OdGeVector3d& normal);
    OdGeMatrix3d& setToWorldToPlane(const OdGeVector3d& normal);
    OdGeMatrix3d& setToProduct(const OdGeMatrix3d& a, const OdGeMatrix3d& b);
    OdGeMatrix3d& preMultBy(const OdGeMatrix3d& left);
    OdGeMatrix3d& postMultBy(const OdGeMatrix3d& right);
    OdGeMatrix3d& transposeIt();
    OdGeMatrix3d transpose() const { return OdGeMatrix3d(*this).transposeIt(); }
    double det() const;
    // |det| at or below the tolerance, a zero axis column, or two parallel axis columns.
    bool isSingular(const OdGeTol& tol = OdGeContext::gTol) const;
    // Singular: OdError(eInvalidInput).
    OdGeMatrix3d inverse(const OdGeTol& tol = OdGeContext::gTol) const;
    OdGeMatrix3d& invert(const OdGeTol& tol = OdGeContext::gTol) { return *this = inverse(tol); }
    OdGeVector3d translation() const { return {entry[0][3], entry[1][3], entry[2][3]}; }
    // The length of the longest axis column.
    double scale() const;
    // Axis columns of one length and at right angles to each other.
    bool isUniScaledOrtho(const OdGeTol& tol = OdGeContext::gTol) const;

    double* operator[](int row) { return entry[row]; }
    const double* operator[](int row) const { return entry[row]; }
    // Builds the product in a fresh matrix, leaving both operands unchanged. The right operand
    // acts first on a point, so the order of a chain reads from right to left.
    OdGeMatrix3d operator*(const OdGeMatrix3d& m) const { return OdGeMatrix3d().setToProduct(*this, m); }
    bool isEqualTo(const OdGeMatrix3d& m, const OdGeTol& tol = OdGeContext::gTol) const;

    // Overloads the member translation() that takes no argument: that one reads the shift out of a
    // matrix, this one builds a matrix from a shift. The setter returns a reference to the
    // temporary, which is copied into the result before the temporary ends.
    static OdGeMatrix3d translation(const OdGeVector3d& v) { return OdGeMatrix3d().setToTranslation(v); }
    static OdGeMatrix3d rotation(double angle, const OdGeVector3d& axis,
                                 const OdGePoint3d& center = OdGePoint3d::kOrigin) {
        return OdGeMatrix3d().setToRotation(angle, axis, center);
    }
    static OdGeMatrix3d scaling(double scale, const OdGePoint3d& center = OdGePoint3d::kOrigin) {
        return OdGeMatrix3d().setToScaling(scale, center);
    }
    // By the rule at setToPlaneToWorld, the normal (0, 0, 1) takes the (0, 1, 0) branch of
    // perpVector and yields x axis (1, 0, 0) and y axis (0, 1, 0), the identity. The normal (1, 0,
    // 0) takes the other branch: plane x runs along world y and plane y along world z.
    static OdGeMatrix3d planeToWorld(const OdGeVector3d& normal) { return OdGeMatrix3d().setToPlaneToWorld(normal); }
    static OdGeMatrix3d worldToPlane(const OdGeVector3d& normal) { return OdGeMatrix3d().setToWorldToPlane(normal); }
};

// The argument's type decides whether the shift applies. With a translation by (5, 0, 0), the
// point (1, 2, 3) becomes (6, 2, 3) while the vector (1, 2, 3) stays as it is.
inline OdGePoint3d operator*(const OdGeMatrix3d& m, const OdGePoint3d& p) { return OdGePoint3d(p).transformBy(m); }
inline OdGeVector3d operator*(const OdGeMatrix3d& m, const OdGeVector3d& v) { return OdGeVector3d(v).transformBy(m); }
inline OdGePoint2d operator*(const OdGeMatrix2d& m, const OdGePoint2d& p) { return OdGePoint2d(p).transformBy(m); }
inline OdGeVector2d operator*(const OdGeMatrix2d& m, const OdGeVector2d& v) { return OdGeVector2d(v).transformBy(m); }

// ---- extents ----

class OdGeExtents2d {
public:
    OdGeExtents2d() = default;
    // The corners are stored as given, not sorted: (5, 0) with (1, 3) leaves max.x below min.x,
    // and the box counts as invalid.
    OdGeExtents2d(const OdGePoint2d& min, const OdGePoint2d& max) : min_(min), max_(max) {}
    static const OdGeExtents2d kInvalid;

    const OdGePoint2d& minPoint() const { return min_; }
    const OdGePoint2d& maxPoint() const { return max_; }
    // min_ is written before max is read, so max must not be a reference to this box's own
    // minPoint().
    void set(const OdGePoint2d& min, const OdGePoint2d& max) { min_ = min, max_ = max; }
    OdGeExtents2d& addPoint(const OdGePoint2d& p);
    OdGeExtents2d& addExt(const OdGeExtents2d& e);
    // max ≥ min on every axis.
    bool isValidExtents() const { return max_.x >= min_.x && max_.y >= min_.y; }
    bool contains(const OdGePoint2d& p, const OdGeTol& tol = OdGeContext::gTol) const;
    // The box around the four transformed corners (unchanged while invalid).
    OdGeExtents2d& transformBy(const OdGeMatrix2d& m);

private:
    // Starts inverted, with min above max, so a new box is invalid, and taking the lower and upper
    // values with a first point gives that point for both corners. This relies on coordinates
    // staying within ±1e20.
    OdGePoint2d min_{1e20, 1e20}, max_{-1e20, -1e20};
};

class OdGeExtents3d {
public:
    OdGeExtents3d() = default;
    OdGeExtents3d(const OdGePoint3d& min, const OdGePoint3d& max) : min_(min), max_(max) {}
    static const OdGeExtents3d kInvalid;

    // Refers to the stored corner, so later changes to the box show through it. On an empty box it
    // reads 1e20 on each axis, so test isValidExtents() first.
    const OdGePoint3d& minPoint() const { return min_; }
    const OdGePoint3d& maxPoint() const { return max_; }
    void set(const OdGePoint3d& min, const OdGePoint3d& max) { min_ = min, max_ = max; }
    OdGeExtents3d& addPoint(const OdGePoint3d& p);
    OdGeExtents3d& addExt(const OdGeExtents3d& e);
    // Equality is allowed, so a box around a single point, or a flat one, is valid with zero size.
    // A NaN in any coordinate makes its comparison false and the box invalid.
    bool isValidExtents() const { return max_.x >= min_.x && max_.y >= min_.y && max_.z >= min_.z; }
    bool contains(const OdGePoint3d& p, const OdGeTol& tol = OdGeContext::gTol) const;
    OdGePoint3d center() const;
    // The box around the eight transformed corners (unchanged while invalid).
    OdGeExtents3d& transformBy(const OdGeMatrix3d& m);

private:
    OdGePoint3d min_{1e20, 1e20, 1e20}, max_{-1e20, -1e20, -1e20};
};
