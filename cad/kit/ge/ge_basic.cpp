/*
 * Implements the vectors, points, matrices and bounding boxes that the geometry code is built on,
 * along with the shared tolerance and error hook. Matrices act on column vectors: the first
 * columns hold the axes, the last column holds the translation, and a product applies its right
 * operand first. Vectors take only the axis part of a matrix, while points take the translation as
 * well. Failed preconditions go through OdGeContext::gErrorFunc, which throws an OdError, so the
 * code following such a call depends on it not returning. Most setters return the object itself so
 * that calls can be chained.
 */
#include "cadkit/ge_basic.h"

#include <algorithm>
#include <utility>

#include "cadkit/ge_linear.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Callers carry on after the call as if the check had passed, for example by dividing by a length
// just found too small. Any replacement must therefore also leave by exception.
[[noreturn]] void throwGeError(OdResult code) { throw OdError(code); }

}  // namespace

// Both limits are 1e-10. Code here applies the vector limit to lengths and also to ratios such as
// the sine between two directions, so it does not always stand for a distance.
const OdGeTol OdGeContext::gTol{1e-10, 1e-10};
void (*const OdGeContext::gErrorFunc)(OdResult) = &throwGeError;

const OdGeVector2d OdGeVector2d::kXAxis{1, 0};
const OdGeVector2d OdGeVector2d::kYAxis{0, 1};
// All components are one, so this is the neutral element for componentwise scaling and not a
// unit-length vector.
const OdGeVector2d OdGeVector2d::kIdentity{1, 1};
const OdGePoint2d OdGePoint2d::kOrigin{0, 0};
const OdGeVector3d OdGeVector3d::kXAxis{1, 0, 0};
const OdGeVector3d OdGeVector3d::kYAxis{0, 1, 0};
const OdGeVector3d OdGeVector3d::kZAxis{0, 0, 1};
const OdGeVector3d OdGeVector3d::kIdentity{1, 1, 1};
const OdGePoint3d OdGePoint3d::kOrigin{0, 0, 0};
const OdGeMatrix2d OdGeMatrix2d::kIdentity{};
const OdGeMatrix3d OdGeMatrix3d::kIdentity{};
const OdGeExtents2d OdGeExtents2d::kInvalid{};
const OdGeExtents3d OdGeExtents3d::kInvalid{};

// ---- 2D vectors and points ----

double OdGeVector2d::angle() const {
    const double a = std::atan2(y, x);
    // std::atan2 returns negative angles below the x axis, and these move up by a turn: (0, -1)
    // gives about 4.71 instead of -1.57.
    return a < 0 ? a + 2 * kPi : a;
}

// The unsigned angle, from 0 to π. Using std::atan2 on the cross and dot products needs no unit
// vectors and stays accurate near 0 and π, where an arccosine loses digits.
double OdGeVector2d::angleTo(const OdGeVector2d& v) const {
    return std::fabs(std::atan2(crossProduct(v), dotProduct(v)));
}

OdGeVector2d& OdGeVector2d::normalize(const OdGeTol& tol) {
    const double len = length();
    // Written as a negation so that a NaN length is rejected along with a length that is too
    // short.
    if (!(len > tol.equalVector())) OdGeContext::gErrorFunc(eInvalidInput);
    return *this = *this / len;
}

OdGeVector2d& OdGeVector2d::rotateBy(double a) {
    const double c = std::cos(a), s = std::sin(a);
    // Both components are computed from the old x and y before the assignment. Updating x first
    // would corrupt y.
    return *this = {c * x - s * y, s * x + c * y};
}

// The translation column is left out because a vector is a difference of points, and translation
// cancels in a difference.
OdGeVector2d& OdGeVector2d::transformBy(const OdGeMatrix2d& m) {
    return *this = {m.entry[0][0] * x + m.entry[0][1] * y, m.entry[1][0] * x + m.entry[1][1] * y};
}

// The ratio is the absolute sine of the angle, so opposite vectors count as parallel too. A vector
// shorter than the tolerance has no usable direction and is parallel to nothing.
bool OdGeVector2d::isParallelTo(const OdGeVector2d& v, const OdGeTol& tol) const {
    const double la = length(), lb = v.length();
    if (la <= tol.equalVector() || lb <= tol.equalVector()) return false;
    return std::fabs(crossProduct(v)) / (la * lb) <= tol.equalVector();
}

OdGePoint2d& OdGePoint2d::transformBy(const OdGeMatrix2d& m) {
    return *this = {m.entry[0][0] * x + m.entry[0][1] * y + m.entry[0][2],
                    m.entry[1][0] * x + m.entry[1][1] * y + m.entry[1][2]};
}

OdGePoint2d& OdGePoint2d::rotateBy(double angle, const OdGePoint2d& center) {
    return *this = center + (*this - center).rotateBy(angle);
}

// ---- 3D vectors and points ----

double OdGeVector3d::angleTo(const OdGeVector3d& v) const {
    return std::atan2(crossProduct(v).length(), dotProduct(v));
}

// Measures counterclockwise about ref over a whole turn. From x to -y with ref along z the plain
// angle is π/2, but the cross product points against ref, so the result is 3π/2.
double OdGeVector3d::angleTo(const OdGeVector3d& v, const OdGeVector3d& ref) const {
    const double a = angleTo(v);
    // Opposite vectors have a zero cross product and stay at π whichever way ref points.
    if (crossProduct(v).dotProduct(ref) >= 0 || a == 0) return a;
    const double r = 2 * kPi - a;
    // For a very small angle the subtraction can round to exactly 2π, which is returned as 0 to
    // keep the range half open.
    return r >= 2 * kPi ? 0 : r;
}

// Returns some perpendicular vector, chosen the same way each time for a given input. Crossing
// with z fails for vectors near the z axis, so those are crossed with y instead: (0, 0, 1) gives
// (1, 0, 0) and (1, 0, 0) gives (0, 1, 0). The result is not normalised, and the fixed threshold
// suits unit-length input.
OdGeVector3d OdGeVector3d::perpVector() const {
    constexpr double arbitrary = 1.0 / 64;
    if (std::fabs(x) < arbitrary && std::fabs(y) < arbitrary) return kYAxis.crossProduct(*this);
    return kZAxis.crossProduct(*this);
}

OdGeVector3d& OdGeVector3d::normalize(const OdGeTol& tol) {
    const double len = length();
    if (!(len > tol.equalVector())) OdGeContext::gErrorFunc(eInvalidInput);
    return *this = *this / len;
}

OdGeVector3d& OdGeVector3d::rotateBy(double angle, const OdGeVector3d& axis) {
    return transformBy(OdGeMatrix3d::rotation(angle, axis));
}

OdGeVector3d& OdGeVector3d::transformBy(const OdGeMatrix3d& m) {
    const auto& e = m.entry;
    return *this = {e[0][0] * x + e[0][1] * y + e[0][2] * z, e[1][0] * x + e[1][1] * y + e[1][2] * z,
                    e[2][0] * x + e[2][1] * y + e[2][2] * z};
}

bool OdGeVector3d::isParallelTo(const OdGeVector3d& v, const OdGeTol& tol) const {
    const double la = length(), lb = v.length();
    if (la <= tol.equalVector() || lb <= tol.equalVector()) return false;
    return crossProduct(v).length() / (la * lb) <= tol.equalVector();
}

// The ratio is the absolute cosine of the angle. As in the parallel test, a vector that is too
// short yields false, so both tests can be false for the same pair.
bool OdGeVector3d::isPerpendicularTo(const OdGeVector3d& v, const OdGeTol& tol) const {
    const double la = length(), lb = v.length();
    if (la <= tol.equalVector() || lb <= tol.equalVector()) return false;
    return std::fabs(dotProduct(v)) / (la * lb) <= tol.equalVector();
}

// Removes the component along the normal. The normal is scaled to unit length first, since the dot
// product measures that component only against a unit vector.
OdGeVector3d OdGeVector3d::orthoProject(const OdGeVector3d& planeNormal) const {
    const OdGeVector3d n = planeNormal.normal();
    return *this - n * dotProduct(n);
}

// Slides the vector along direction until it lies in the plane through the origin. For (1, 2, 3),
// normal (0, 0, 1) and direction (1, 0, 1) the factor is 3, which gives (-2, 2, 0). The length of
// the normal cancels in the quotient.
OdGeVector3d OdGeVector3d::project(const OdGeVector3d& planeNormal, const OdGeVector3d& direction) const {
    const double along = direction.dotProduct(planeNormal);
    // A direction lying in the plane never reaches it, and the division below would blow up. The
    // limit is scaled by both lengths, so only the angle matters.
    if (std::fabs(along) <= OdGeContext::gTol.equalVector() * direction.length() * planeNormal.length())
        return OdGeVector3d();
    return *this - direction * (dotProduct(planeNormal) / along);
}

// Adds the translation column to the axis part. The bottom row is not read, so there is no
// perspective division.
OdGePoint3d& OdGePoint3d::transformBy(const OdGeMatrix3d& m) {
    const auto& e = m.entry;
    return *this = {e[0][0] * x + e[0][1] * y + e[0][2] * z + e[0][3],
                    e[1][0] * x + e[1][1] * y + e[1][2] * z + e[1][3],
                    e[2][0] * x + e[2][1] * y + e[2][2] * z + e[2][3]};
}

OdGePoint3d& OdGePoint3d::rotateBy(double angle, const OdGeVector3d& axis, const OdGePoint3d& center) {
    return transformBy(OdGeMatrix3d::rotation(angle, axis, center));
}

// ---- OdGeMatrix2d ----

OdGeMatrix2d& OdGeMatrix2d::setToTranslation(const OdGeVector2d& v) {
    setToIdentity();
    entry[0][2] = v.x;
    entry[1][2] = v.y;
    return *this;
}

OdGeMatrix2d& OdGeMatrix2d::setToRotation(double angle, const OdGePoint2d& c) {
    const double co = std::cos(angle), s = std::sin(angle);
    setToIdentity();
    entry[0][0] = co, entry[0][1] = -s, entry[1][0] = s, entry[1][1] = co;
    // The translation is c - R·c, which keeps c fixed. A quarter turn about (1, 0) gets the offset
    // (1, -1), so (2, 0) goes to (0, 2) and then to (1, 1).
    entry[0][2] = c.x - (co * c.x - s * c.y);
    entry[1][2] = c.y - (s * c.x + co * c.y);
    return *this;
}

OdGeMatrix2d& OdGeMatrix2d::setToScaling(double scale, const OdGePoint2d& c) {
    setToIdentity();
    entry[0][0] = entry[1][1] = scale;
    // Scaling by 3 about x = 2 needs an offset of -4, so that 2 goes to 6 and back to 2.
    entry[0][2] = c.x * (1 - scale);
    entry[1][2] = c.y * (1 - scale);
    return *this;
}

// The axes become the columns, so (1, 0) maps to o + xa. They are stored as given, and vectors
// that are neither unit length nor perpendicular produce scaling and shear.
OdGeMatrix2d& OdGeMatrix2d::setCoordSystem(const OdGePoint2d& o, const OdGeVector2d& xa, const OdGeVector2d& ya) {
    setToIdentity();
    entry[0][0] = xa.x, entry[1][0] = xa.y;
    entry[0][1] = ya.x, entry[1][1] = ya.y;
    entry[0][2] = o.x, entry[1][2] = o.y;
    return *this;
}

void OdGeMatrix2d::getCoordSystem(OdGePoint2d& o, OdGeVector2d& xa, OdGeVector2d& ya) const {
    xa = {entry[0][0], entry[1][0]};
    ya = {entry[0][1], entry[1][1]};
    o = {entry[0][2], entry[1][2]};
}

// The result acts as b first and then a. It is built in a local matrix and assigned at the end, so
// either operand may be this matrix.
OdGeMatrix2d& OdGeMatrix2d::setToProduct(const OdGeMatrix2d& a, const OdGeMatrix2d& b) {
    OdGeMatrix2d r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            double s = 0;
            for (int k = 0; k < 3; ++k) s += a.entry[i][k] * b.entry[k][j];
            r.entry[i][j] = s;
        }
    return *this = r;
}

// The existing transform acts first and left follows. For a translation by 5 and a scaling by 2,
// premultiplying by the scaling sends 1 to 12, while postmultiplying sends it to 7.
OdGeMatrix2d& OdGeMatrix2d::preMultBy(const OdGeMatrix2d& left) { return setToProduct(left, OdGeMatrix2d(*this)); }
OdGeMatrix2d& OdGeMatrix2d::postMultBy(const OdGeMatrix2d& right) { return setToProduct(OdGeMatrix2d(*this), right); }

double OdGeMatrix2d::det() const {
    const auto& e = entry;
    return e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) - e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
           e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
}

bool OdGeMatrix2d::isSingular(const OdGeTol& tol) const {
    const OdGeVector2d xa{entry[0][0], entry[1][0]}, ya{entry[0][1], entry[1][1]};
    // The determinant limit is absolute, so with a tolerance of 1e-10 a uniform scaling by 1e-6,
    // whose determinant is 1e-12, counts as singular. The parallel test is relative to the axis
    // lengths and catches axes that are long but nearly aligned.
    return std::fabs(det()) <= tol.equalVector() || xa.isZeroLength(tol) || ya.isZeroLength(tol) ||
           xa.isParallelTo(ya, tol);
}

OdGeMatrix2d OdGeMatrix2d::inverse(const OdGeTol& tol) const {
    if (isSingular(tol)) OdGeContext::gErrorFunc(eInvalidInput);
    const auto& e = entry;
    // Past the singularity check the determinant is larger than the tolerance, so the divisions
    // are defined. The entries that follow are the transposed cofactors, which is why indices such
    // as [0][1] and [1][0] appear exchanged.
    const double d = det();
    OdGeMatrix2d r;
    r.entry[0][0] = (e[1][1] * e[2][2] - e[1][2] * e[2][1]) / d;
    r.entry[0][1] = (e[0][2] * e[2][1] - e[0][1] * e[2][2]) / d;
    r.entry[0][2] = (e[0][1] * e[1][2] - e[0][2] * e[1][1]) / d;
    r.entry[1][0] = (e[1][2] * e[2][0] - e[1][0] * e[2][2]) / d;
    r.entry[1][1] = (e[0][0] * e[2][2] - e[0][2] * e[2][0]) / d;
    r.entry[1][2] = (e[0][2] * e[1][0] - e[0][0] * e[1][2]) / d;
    r.entry[2][0] = (e[1][0] * e[2][1] - e[1][1] * e[2][0]) / d;
    r.entry[2][1] = (e[0][1] * e[2][0] - e[0][0] * e[2][1]) / d;
    r.entry[2][2] = (e[0][0] * e[1][1] - e[0][1] * e[1][0]) / d;
    return r;
}

// The longer of the two axis columns, so scaling x by 1 and y by 3 gives 3. Mirroring does not
// show, because lengths carry no sign.
double OdGeMatrix2d::scale() const {
    return std::max(std::hypot(entry[0][0], entry[1][0]), std::hypot(entry[0][1], entry[1][1]));
}

// Every entry is compared against the vector tolerance, including the translation, where the point
// tolerance plays no part.
bool OdGeMatrix2d::isEqualTo(const OdGeMatrix2d& m, const OdGeTol& tol) const {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (std::fabs(entry[i][j] - m.entry[i][j]) > tol.equalVector()) return false;
    return true;
}

// ---- OdGeMatrix3d ----

OdGeMatrix3d& OdGeMatrix3d::setToTranslation(const OdGeVector3d& v) {
    setToIdentity();
    entry[0][3] = v.x, entry[1][3] = v.y, entry[2][3] = v.z;
    return *this;
}

// Rotates by the right-hand rule about an axis through c. The formula holds for a unit axis only,
// hence the normalisation on entry.
OdGeMatrix3d& OdGeMatrix3d::setToRotation(double angle, const OdGeVector3d& axis, const OdGePoint3d& c) {
    const OdGeVector3d u = axis.normal();
    const double co = std::cos(angle), s = std::sin(angle), t = 1 - co;
    setToIdentity();
    entry[0][0] = t * u.x * u.x + co;
    entry[0][1] = t * u.x * u.y - s * u.z;
    entry[0][2] = t * u.x * u.z + s * u.y;
    entry[1][0] = t * u.x * u.y + s * u.z;
    entry[1][1] = t * u.y * u.y + co;
    entry[1][2] = t * u.y * u.z - s * u.x;
    entry[2][0] = t * u.x * u.z - s * u.y;
    entry[2][1] = t * u.y * u.z + s * u.x;
    entry[2][2] = t * u.z * u.z + co;
    // The centre stays: translation = c − R·c.
    OdGeVector3d rc = c.asVector();
    // Needs the nine rotation entries to be in place already. As a vector, rc ignores the
    // translation column, which is filled in only afterwards.
    rc.transformBy(*this);
    entry[0][3] = c.x - rc.x, entry[1][3] = c.y - rc.y, entry[2][3] = c.z - rc.z;
    return *this;
}

OdGeMatrix3d& OdGeMatrix3d::setToScaling(double scale, const OdGePoint3d& c) {
    setToIdentity();
    entry[0][0] = entry[1][1] = entry[2][2] = scale;
    entry[0][3] = c.x * (1 - scale), entry[1][3] = c.y * (1 - scale), entry[2][3] = c.z * (1 - scale);
    return *this;
}

// Reflects with I - 2·n·nᵀ and moves the result by 2·d·n, where d is the signed distance of the
// plane from the origin along n. For the plane z = 3, a point at z = 5 goes to -5 + 6 = 1.
OdGeMatrix3d& OdGeMatrix3d::setToMirroring(const OdGePlane& plane) {
    const OdGeVector3d n = plane.normal();
    const double d = n.dotProduct(plane.pointOnPlane().asVector());
    const double nv[3] = {n.x, n.y, n.z};
    setToIdentity();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) entry[i][j] -= 2 * nv[i] * nv[j];
        entry[i][3] = 2 * d * nv[i];
    }
    return *this;
}

// Scaling by -1 sends each point q to 2p - q, the reflection through p. In three dimensions this
// also reverses handedness.
OdGeMatrix3d& OdGeMatrix3d::setToMirroring(const OdGePoint3d& p) { return setToScaling(-1, p); }

OdGeMatrix3d& OdGeMatrix3d::setCoordSystem(const OdGePoint3d& o, const OdGeVector3d& xa, const OdGeVector3d& ya,
                                           const OdGeVector3d& za) {
    setToIdentity();
    const OdGeVector3d cols[3] = {xa, ya, za};
    for (int c = 0; c < 3; ++c) entry[0][c] = cols[c].x, entry[1][c] = cols[c].y, entry[2][c] = cols[c].z;
    entry[0][3] = o.x, entry[1][3] = o.y, entry[2][3] = o.z;
    return *this;
}

void OdGeMatrix3d::getCoordSystem(OdGePoint3d& o, OdGeVector3d& xa, OdGeVector3d& ya, OdGeVector3d& za) const {
    xa = {entry[0][0], entry[1][0], entry[2][0]};
    ya = {entry[0][1], entry[1][1], entry[2][1]};
    za = {entry[0][2], entry[1][2], entry[2][2]};
    o = {entry[0][3], entry[1][3], entry[2][3]};
}

// Maps plane coordinates to world coordinates, with both origins at the world origin. The x axis
// depends on the normal alone, so equal normals give equal systems, and y = n × x makes the system
// right-handed. The normal (0, 0, 1) gives the identity.
OdGeMatrix3d& OdGeMatrix3d::setToPlaneToWorld(const OdGeVector3d& normal) {
    const OdGeVector3d n = normal.normal();
    const OdGeVector3d xa = n.perpVector().normal();
    const OdGeVector3d ya = n.crossProduct(xa);
    return setCoordSystem(OdGePoint3d::kOrigin, xa, ya, n);
}

OdGeMatrix3d& OdGeMatrix3d::setToWorldToPlane(const OdGeVector3d& normal) {
    // The plane-to-world system is orthonormal with no translation: its inverse is its transpose.
    return setToPlaneToWorld(normal).transposeIt();
}

OdGeMatrix3d& OdGeMatrix3d::setToProduct(const OdGeMatrix3d& a, const OdGeMatrix3d& b) {
    OdGeMatrix3d r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0;
            for (int k = 0; k < 4; ++k) s += a.entry[i][k] * b.entry[k][j];
            r.entry[i][j] = s;
        }
    return *this = r;
}

OdGeMatrix3d& OdGeMatrix3d::preMultBy(const OdGeMatrix3d& left) { return setToProduct(left, OdGeMatrix3d(*this)); }
OdGeMatrix3d& OdGeMatrix3d::postMultBy(const OdGeMatrix3d& right) { return setToProduct(OdGeMatrix3d(*this), right); }

// Swaps the whole 4×4 matrix, so a translation would end up in the bottom row. Starting j above i
// exchanges each pair once; a full loop would swap everything back.
OdGeMatrix3d& OdGeMatrix3d::transposeIt() {
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) std::swap(entry[i][j], entry[j][i]);
    return *this;
}

namespace {

// Gauss-Jordan with partial pivoting on a copy; false when a pivot vanishes.
bool invert4(const double (&in)[4][4], double (&out)[4][4], double& determinant) {
    // The left half holds the input and the right half the identity. Row operations that turn the
    // left half into the identity turn the right half into the inverse.
    double a[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) a[i][j] = j < 4 ? in[i][j] : (j - 4 == i ? 1 : 0);
    determinant = 1;
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        // Dividing by the largest available entry limits the growth of rounding errors and avoids
        // a zero on the diagonal when another row can supply a pivot.
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        // Only an exact zero stops the elimination, and nearly singular input is left to
        // isSingular. On this path the output matrix is not written.
        if (a[pivot][c] == 0) {
            determinant = 0;
            return false;
        }
        if (pivot != c) {
            std::swap(a[pivot], a[c]);
            // Each row exchange flips the sign of the determinant, which is otherwise the product
            // of the pivots before their rows are scaled.
            determinant = -determinant;
        }
        const double p = a[c][c];
        determinant *= p;
        for (int j = 0; j < 8; ++j) a[c][j] /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0) continue;
            const double f = a[r][c];
            for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out[i][j] = a[i][j + 4];
    return true;
}

}  // namespace

// The inverse is computed and discarded. The return value can be ignored because d is set to 0
// when the elimination fails.
double OdGeMatrix3d::det() const {
    double unused[4][4], d;
    invert4(entry, unused, d);
    return d;
}

bool OdGeMatrix3d::isSingular(const OdGeTol& tol) const {
    OdGePoint3d o;
    OdGeVector3d c[3];
    getCoordSystem(o, c[0], c[1], c[2]);
    for (const auto& v : c)
        if (v.isZeroLength(tol)) return true;
    // Pairwise tests miss three different axes in one plane, such as (1, 0, 0), (0, 1, 0) and (1,
    // 1, 0). The determinant below finds those.
    if (c[0].isParallelTo(c[1], tol) || c[0].isParallelTo(c[2], tol) || c[1].isParallelTo(c[2], tol)) return true;
    return std::fabs(det()) <= tol.equalVector();
}

OdGeMatrix3d OdGeMatrix3d::inverse(const OdGeTol& tol) const {
    OdGeMatrix3d r;
    double d;
    // The tolerance test runs first and skips the elimination for singular input. Because the
    // error function throws, r is returned only after invert4 has filled it.
    if (isSingular(tol) || !invert4(entry, r.entry, d)) OdGeContext::gErrorFunc(eInvalidInput);
    return r;
}

double OdGeMatrix3d::scale() const {
    double longest = 0;
    for (int c = 0; c < 3; ++c)
        longest = std::max(
            longest, std::sqrt(entry[0][c] * entry[0][c] + entry[1][c] * entry[1][c] + entry[2][c] * entry[2][c]));
    return longest;
}

// True for rotation combined with uniform scaling, so that shapes keep their angles and
// proportions. Mirrored systems pass as well, since only lengths and right angles are tested, and
// the translation is ignored.
bool OdGeMatrix3d::isUniScaledOrtho(const OdGeTol& tol) const {
    OdGePoint3d o;
    OdGeVector3d c[3];
    getCoordSystem(o, c[0], c[1], c[2]);
    const double l = c[0].length();
    if (l <= tol.equalVector()) return false;
    // Lengths are compared with the first axis, using a limit that is relative above length 1 and
    // absolute below it.
    for (int i = 1; i < 3; ++i)
        if (std::fabs(c[i].length() - l) > tol.equalVector() * std::max(1.0, l)) return false;
    return c[0].isPerpendicularTo(c[1], tol) && c[0].isPerpendicularTo(c[2], tol) && c[1].isPerpendicularTo(c[2], tol);
}

bool OdGeMatrix3d::isEqualTo(const OdGeMatrix3d& m, const OdGeTol& tol) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(entry[i][j] - m.entry[i][j]) > tol.equalVector()) return false;
    return true;
}

// ---- extents ----

OdGeExtents2d& OdGeExtents2d::addPoint(const OdGePoint2d& p) {
    // Each corner moves only outward. Growing a box from nothing therefore relies on the default
    // box having its minimum above its maximum, so that the first point sets both corners.
    min_ = {std::min(min_.x, p.x), std::min(min_.y, p.y)};
    max_ = {std::max(max_.x, p.x), std::max(max_.y, p.y)};
    return *this;
}

OdGeExtents2d& OdGeExtents2d::addExt(const OdGeExtents2d& e) {
    // An empty box is skipped because its corners are not real points and would distort this box.
    if (e.isValidExtents()) addPoint(e.min_).addPoint(e.max_);
    return *this;
}

bool OdGeExtents2d::contains(const OdGePoint2d& p, const OdGeTol& tol) const {
    const double t = tol.equalPoint();
    return p.x >= min_.x - t && p.x <= max_.x + t && p.y >= min_.y - t && p.y <= max_.y + t;
}

// Returns the axis-aligned box around the transformed corners, not around the original contents. A
// unit square turned by 45 degrees gets sides of about 1.41, so repeated rotations keep enlarging
// the box. An empty box stays empty.
OdGeExtents2d& OdGeExtents2d::transformBy(const OdGeMatrix2d& m) {
    if (!isValidExtents()) return *this;
    OdGeExtents2d r;
    // Bit 0 of i picks the x side and bit 1 the y side, so i = 2 is the corner with minimum x and
    // maximum y. All four are needed because a rotation can make any of them extreme.
    for (int i = 0; i < 4; ++i)
        r.addPoint(OdGePoint2d(i & 1 ? max_.x : min_.x, i & 2 ? max_.y : min_.y).transformBy(m));
    return *this = r;
}

OdGeExtents3d& OdGeExtents3d::addPoint(const OdGePoint3d& p) {
    min_ = {std::min(min_.x, p.x), std::min(min_.y, p.y), std::min(min_.z, p.z)};
    max_ = {std::max(max_.x, p.x), std::max(max_.y, p.y), std::max(max_.z, p.z)};
    return *this;
}

OdGeExtents3d& OdGeExtents3d::addExt(const OdGeExtents3d& e) {
    if (e.isValidExtents()) addPoint(e.min_).addPoint(e.max_);
    return *this;
}

bool OdGeExtents3d::contains(const OdGePoint3d& p, const OdGeTol& tol) const {
    const double t = tol.equalPoint();
    return p.x >= min_.x - t && p.x <= max_.x + t && p.y >= min_.y - t && p.y <= max_.y + t && p.z >= min_.z - t &&
           p.z <= max_.z + t;
}

// Meaningful only for a valid box, as there is no check here for an empty one.
OdGePoint3d OdGeExtents3d::center() const {
    return {(min_.x + max_.x) / 2, (min_.y + max_.y) / 2, (min_.z + max_.z) / 2};
}

OdGeExtents3d& OdGeExtents3d::transformBy(const OdGeMatrix3d& m) {
    if (!isValidExtents()) return *this;
    OdGeExtents3d r;
    // The three bits of i choose the x, y and z sides. For example, i = 5 is the corner with
    // maximum x, minimum y and maximum z.
    for (int i = 0; i < 8; ++i)
        r.addPoint(
            OdGePoint3d(i & 1 ? max_.x : min_.x, i & 2 ? max_.y : min_.y, i & 4 ? max_.z : min_.z).transformBy(m));
    return *this = r;
}
