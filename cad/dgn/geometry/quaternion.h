#pragma once
// Rotation quaternions of 3D elements and their matrices. The matrix a quaternion gives is the
// transpose of the usual column-vector one (the usual matrix of the conjugate): entry [0][1] is
// 2(xy + wz). Nothing is normalised: a quaternion of length s gives s² times a rotation.

#include "cadkit/ge_basic.h"
#include "../file/filer.h"

struct OdDgRotationQuaternion {
    double w = 1.0, x = 0.0, y = 0.0, z = 0.0;

    OdDgRotationQuaternion() = default;
    OdDgRotationQuaternion(double w_, double x_, double y_, double z_) : w(w_), x(x_), y(y_), z(z_) {}
    explicit OdDgRotationQuaternion(const OdDgQuaternion& q) : w(q.w), x(q.x), y(q.y), z(q.z) {}
    OdDgQuaternion stored() const { return OdDgQuaternion{w, x, y, z}; }

    // The identity with the 3×3 block filled; also returned.
    static OdGeMatrix3d& toMatrix(const OdDgRotationQuaternion& q, OdGeMatrix3d& out);
    // From the 3×3 block only; also returned. A unit quaternion comes back as itself or its
    // negative (the same rotation).
    static OdDgRotationQuaternion& fromMatrix(OdDgRotationQuaternion& out, const OdGeMatrix3d& m);
    // The 3×3 block applied to the point, no translation.
    static OdGePoint3d rotatePoint(const OdDgRotationQuaternion& q, OdGePoint3d p);
};
