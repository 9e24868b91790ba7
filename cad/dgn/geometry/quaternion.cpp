/*
 * Converts rotation quaternions to matrices and back, and rotates points through the matrix form.
 * toMatrix and fromMatrix share one sign convention, so a sign changed in one must change in the
 * other; rotatePoint follows toMatrix.
 */
#include "geometry/quaternion.h"

#include <algorithm>
#include <cmath>

OdGeMatrix3d& OdDgRotationQuaternion::toMatrix(const OdDgRotationQuaternion& q, OdGeMatrix3d& m) {
    m = OdGeMatrix3d::kIdentity;
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    m[0][0] = w * w + x * x - y * y - z * z;
    m[0][1] = 2 * (x * y + w * z);
    m[0][2] = 2 * (x * z - w * y);
    m[1][0] = 2 * (x * y - w * z);
    m[1][1] = w * w - x * x + y * y - z * z;
    m[1][2] = 2 * (y * z + w * x);
    m[2][0] = 2 * (x * z + w * y);
    m[2][1] = 2 * (y * z - w * x);
    m[2][2] = w * w - x * x - y * y + z * z;
    return m;
}

OdDgRotationQuaternion& OdDgRotationQuaternion::fromMatrix(OdDgRotationQuaternion& q, const OdGeMatrix3d& m) {
    const double t = m[0][0] + m[1][1] + m[2][2];
    if (t > 0) {
        q.w = 0.5 * std::sqrt(t + 1);
        const double d = 4 * q.w;
        q.x = (m[1][2] - m[2][1]) / d;
        q.y = (m[2][0] - m[0][2]) / d;
        q.z = (m[0][1] - m[1][0]) / d;
        return q;
    }
    // With a trace of zero or less, w may be near zero, so the component with the largest diagonal
    // entry becomes the divisor. A half turn about z has diagonal (-1, -1, 1): d = 2, g = 2, z =
    // 1, w = 0.
    int d = 0;
    if (m[2][2] > std::max(m[0][0], m[1][1]))
        d = 2;
    else if (m[0][0] < m[1][1])
        d = 1;
    // Cyclic order after d keeps the sign of w right: d = 2 gives f = 0, e = 1.
    const int f = (d + 1) % 3, e = (d + 2) % 3;
    const double g = std::sqrt(m[d][d] - (m[f][f] + m[e][e]) + 1);
    double c[3];
    c[d] = g / 2;
    const double s = g == 0.0 ? 0.0 : 0.5 / g;
    c[f] = (m[f][d] + m[d][f]) * s;
    c[e] = (m[e][d] + m[d][e]) * s;
    q.w = (m[f][e] - m[e][f]) * s;
    q.x = c[0];
    q.y = c[1];
    q.z = c[2];
    return q;
}

OdGePoint3d OdDgRotationQuaternion::rotatePoint(const OdDgRotationQuaternion& q, OdGePoint3d v) {
    OdGeMatrix3d m;
    toMatrix(q, m);
    return OdGePoint3d(m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
                       m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z);
}
