/*
 * Vector, quaternion and 4x4 matrix helpers in which every angle is in degrees at the interface
 * and converted with kDegToRad inside. Quaternions are stored as X, Y, Z, W. Several routines
 * chain into each other: QuatToEulerAngles builds a matrix through FromQuat, which goes through
 * QuatToAxisAngle and Rotation. Matrices are read and written through at(row, column), with the
 * translation in column 3.
 */
#include "scene3d/Math3D.h"

#include <algorithm>

namespace atov::scene3d {

// A zero-length vector yields the default vector instead of dividing by zero.
T3DVector Normalize(T3DVector a)
{
    const double len = Length(a);
    return len > 0 ? a / len : T3DVector{};
}

T3DVector TriangleNormal(const TTriangle& t)
{
    // The normal follows the right-hand rule for P1, P2, P3 order; a degenerate triangle gives the
    // default vector.
    return Normalize(Cross(t.P2 - t.P1, t.P3 - t.P1));
}

void TBox::Add(T3DVector p)
{
    Min = {std::min(Min.X, p.X), std::min(Min.Y, p.Y), std::min(Min.Z, p.Z)};
    Max = {std::max(Max.X, p.X), std::max(Max.Y, p.Y), std::max(Max.Z, p.Z)};
}

// Hamilton product: rotating with a*b applies b first, then a.
TQuaternion QuatMultiply(const TQuaternion& a, const TQuaternion& b)
{
    return {a.W * b.X + a.X * b.W + a.Y * b.Z - a.Z * b.Y,
            a.W * b.Y - a.X * b.Z + a.Y * b.W + a.Z * b.X,
            a.W * b.Z + a.X * b.Y - a.Y * b.X + a.Z * b.W,
            a.W * b.W - a.X * b.X - a.Y * b.Y - a.Z * b.Z};
}

// For a unit quaternion the conjugate is also its inverse.
TQuaternion QuatConjugate(const TQuaternion& q) { return {-q.X, -q.Y, -q.Z, q.W}; }

TQuaternion QuatNormalize(const TQuaternion& q)
{
    const double n = std::sqrt(q.X * q.X + q.Y * q.Y + q.Z * q.Z + q.W * q.W);
    // The negated test also catches a NaN norm, which compares false with everything.
    if (!(n > 0) || !std::isfinite(n))
        return {};
    return {q.X / n, q.Y / n, q.Z / n, q.W / n};
}

T3DVector QuatRotate(const TQuaternion& q, T3DVector v)
{
    // Computes q p q*, which is a pure rotation only if q has unit length; otherwise the result is
    // scaled by the squared norm.
    const TQuaternion p{v.X, v.Y, v.Z, 0};
    const TQuaternion r = QuatMultiply(QuatMultiply(q, p), QuatConjugate(q));
    return {r.X, r.Y, r.Z};
}

TQuaternion EulerToQuat(double pitch, double yaw, double roll)
{
    // The product equals qYaw * qRoll * qPitch, so pitch about X acts first. Example: pitch = yaw
    // = 0 and roll = 90 give half-angle 45, so q = (0, 0, 0.7071, 0.7071), which is 90 degrees
    // about Z.
    const double p = pitch * kDegToRad / 2, y = yaw * kDegToRad / 2, r = roll * kDegToRad / 2;
    const double cp = std::cos(p), sp = std::sin(p), cy = std::cos(y), sy = std::sin(y);
    const double cr = std::cos(r), sr = std::sin(r);
    TQuaternion q;
    q.W = cy * cr * cp - sy * sr * sp;
    q.X = cy * cr * sp + sy * sr * cp;
    q.Y = cp * cr * sy + sp * cy * sr;
    q.Z = cp * cy * sr - sp * cr * sy;
    return q;
}

void QuatToEulerAngles(const TQuaternion& in, double& pitch, double& yaw, double& roll)
{
    // The matrix of q = Ry(yaw) Rz(roll) Rx(pitch):
    //   m10 = sin roll, m11 = cos roll cos pitch, m12 = -cos roll sin pitch,
    //   m00 = cos yaw cos roll, m20 = -sin yaw cos roll.
    const TMatrix4 m = TMatrix4::FromQuat(QuatNormalize(in));
    // Clamping keeps asin defined when rounding pushes the entry just past 1.
    const double s = std::clamp(m.at(1, 0), -1.0, 1.0);
    roll = std::asin(s) / kDegToRad;
    // Example: roll = 90 makes s = 1, so this branch runs and the combined turn is reported as
    // yaw.
    if (std::abs(s) > 1 - 1e-12) {
        // Roll at +-90: pitch and yaw turn about the same axis; give it all to yaw.
        pitch = 0;
        yaw = std::atan2(m.at(0, 2), m.at(2, 2)) / kDegToRad;
    } else {
        pitch = std::atan2(-m.at(1, 2), m.at(1, 1)) / kDegToRad;
        yaw = std::atan2(-m.at(2, 0), m.at(0, 0)) / kDegToRad;
    }
}

bool QuatToAxisAngle(const TQuaternion& in, double& angleDeg, T3DVector& axis)
{
    // s is sin(angle/2) and W is cos(angle/2). Example: (0, 0, 0.7071, 0.7071) gives s = 0.7071
    // and angle = 2 * 45 = 90 about Z.
    const TQuaternion q = QuatNormalize(in);
    const double s = std::sqrt(q.X * q.X + q.Y * q.Y + q.Z * q.Z);
    // With no rotation part the axis is undefined; a fixed Z axis and a false result let callers
    // tell this case apart.
    if (s < 1e-15) {
        angleDeg = 0;
        axis = {0, 0, 1};
        return false;
    }
    // Because s >= 0, atan2 lies in [0, 180] and the angle in [0, 360].
    angleDeg = 2 * std::atan2(s, q.W) / kDegToRad;
    axis = {q.X / s, q.Y / s, q.Z / s};
    return true;
}

TQuaternion AxisAngleToQuat(T3DVector axis, double angleDeg)
{
    const T3DVector a = Normalize(axis);
    const double h = angleDeg * kDegToRad / 2;
    const double s = std::sin(h);
    return {a.X * s, a.Y * s, a.Z * s, std::cos(h)};
}

TQuaternion QuatFromBasis(T3DVector x, T3DVector y, T3DVector z)
{
    // Rotation matrix with columns x, y, z.
    const double m00 = x.X, m10 = x.Y, m20 = x.Z;
    const double m01 = y.X, m11 = y.Y, m21 = y.Z;
    const double m02 = z.X, m12 = z.Y, m22 = z.Z;
    TQuaternion q;
    const double trace = m00 + m11 + m22;
    if (trace > 0) {
        // Each branch takes the square root of the largest of trace and the three diagonal terms,
        // so s stays well away from zero. Example: the identity basis has trace 3, so s = 4, W = 1
        // and X = Y = Z = 0.
        const double s = std::sqrt(trace + 1.0) * 2;
        q.W = 0.25 * s;
        q.X = (m21 - m12) / s;
        q.Y = (m02 - m20) / s;
        q.Z = (m10 - m01) / s;
    } else if (m00 > m11 && m00 > m22) {
        const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2;
        q.W = (m21 - m12) / s;
        q.X = 0.25 * s;
        q.Y = (m01 + m10) / s;
        q.Z = (m02 + m20) / s;
    } else if (m11 > m22) {
        const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2;
        q.W = (m02 - m20) / s;
        q.X = (m01 + m10) / s;
        q.Y = 0.25 * s;
        q.Z = (m12 + m21) / s;
    } else {
        const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2;
        q.W = (m10 - m01) / s;
        q.X = (m02 + m20) / s;
        q.Y = (m12 + m21) / s;
        q.Z = 0.25 * s;
    }
    // Renormalising absorbs rounding and slightly non-orthonormal input columns.
    return QuatNormalize(q);
}

TMatrix4 TMatrix4::Translation(T3DVector t)
{
    // Only the three translation entries are written; the rest keep the default matrix's values.
    TMatrix4 m;
    m.M[12] = t.X;
    m.M[13] = t.Y;
    m.M[14] = t.Z;
    return m;
}

TMatrix4 TMatrix4::Scaling(T3DVector s)
{
    TMatrix4 m;
    m.M[0] = s.X;
    m.M[5] = s.Y;
    m.M[10] = s.Z;
    return m;
}

TMatrix4 TMatrix4::Rotation(double angleDeg, T3DVector axis)
{
    TMatrix4 m;
    const T3DVector a = Normalize(axis);
    // A zero axis returns the default matrix unchanged.
    if (Length(a) == 0)
        return m;
    // Axis-angle (Rodrigues) formula with t = 1 - cos.
    const double r = angleDeg * kDegToRad, c = std::cos(r), s = std::sin(r), t = 1 - c;
    m.at(0, 0) = a.X * a.X * t + c;
    m.at(0, 1) = a.X * a.Y * t - a.Z * s;
    m.at(0, 2) = a.X * a.Z * t + a.Y * s;
    m.at(1, 0) = a.Y * a.X * t + a.Z * s;
    m.at(1, 1) = a.Y * a.Y * t + c;
    m.at(1, 2) = a.Y * a.Z * t - a.X * s;
    m.at(2, 0) = a.X * a.Z * t - a.Y * s;
    m.at(2, 1) = a.Y * a.Z * t + a.X * s;
    m.at(2, 2) = a.Z * a.Z * t + c;
    return m;
}

TMatrix4 TMatrix4::FromQuat(const TQuaternion& q)
{
    double angle;
    T3DVector axis;
    // A quaternion with no rotation axis produces the default matrix.
    if (!QuatToAxisAngle(q, angle, axis))
        return {};
    return Rotation(angle, axis);
}

TMatrix4 TMatrix4::LookAt(T3DVector eye, T3DVector target, T3DVector up)
{
    // The rows are side, true up and minus forward, so the camera looks down -Z. If up is parallel
    // to the view direction, s and u come out as zero vectors.
    const T3DVector f = Normalize(target - eye);
    const T3DVector s = Normalize(Cross(f, Normalize(up)));
    const T3DVector u = Cross(s, f);
    TMatrix4 m;
    m.at(0, 0) = s.X; m.at(0, 1) = s.Y; m.at(0, 2) = s.Z;
    m.at(1, 0) = u.X; m.at(1, 1) = u.Y; m.at(1, 2) = u.Z;
    m.at(2, 0) = -f.X; m.at(2, 1) = -f.Y; m.at(2, 2) = -f.Z;
    // Translating by -eye first moves the eye to the origin before the rotation.
    return m * Translation(-eye);
}

TMatrix4 TMatrix4::Frustum(double l, double r, double b, double t, double n, double f)
{
    TMatrix4 m;
    // Starting from all zeros leaves at(3,3) at 0, so the w of a transformed point becomes -z for
    // the perspective divide.
    m.M = {};
    m.at(0, 0) = 2 * n / (r - l);
    m.at(1, 1) = 2 * n / (t - b);
    m.at(0, 2) = (r + l) / (r - l);
    m.at(1, 2) = (t + b) / (t - b);
    m.at(2, 2) = -(f + n) / (f - n);
    m.at(2, 3) = -2 * f * n / (f - n);
    m.at(3, 2) = -1;
    return m;
}

TMatrix4 operator*(const TMatrix4& a, const TMatrix4& b)
{
    TMatrix4 m;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            double s = 0;
            for (int k = 0; k < 4; ++k)
                s += a.at(r, k) * b.at(k, c);
            m.at(r, c) = s;
        }
    return m;
}

T3DVector TMatrix4::TransformPoint(T3DVector p) const
{
    double x = at(0, 0) * p.X + at(0, 1) * p.Y + at(0, 2) * p.Z + at(0, 3);
    double y = at(1, 0) * p.X + at(1, 1) * p.Y + at(1, 2) * p.Z + at(1, 3);
    double z = at(2, 0) * p.X + at(2, 1) * p.Y + at(2, 2) * p.Z + at(2, 3);
    const double w = at(3, 0) * p.X + at(3, 1) * p.Y + at(3, 2) * p.Z + at(3, 3);
    // The divide is skipped when w = 0 as well as when w = 1. Example: a Frustum matrix maps a
    // point at z = -2 to w = 2, so x, y and z are halved.
    if (w != 1 && w != 0) {
        x /= w;
        y /= w;
        z /= w;
    }
    return {x, y, z};
}

T3DVector TMatrix4::TransformDir(T3DVector d) const
{
    // Column 3 and row 3 are ignored, so neither translation nor projection affects a direction.
    return {at(0, 0) * d.X + at(0, 1) * d.Y + at(0, 2) * d.Z,
            at(1, 0) * d.X + at(1, 1) * d.Y + at(1, 2) * d.Z,
            at(2, 0) * d.X + at(2, 1) * d.Y + at(2, 2) * d.Z};
}

TMatrix4 TMatrix4::Transposed() const
{
    TMatrix4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            m.at(r, c) = at(c, r);
    return m;
}

bool TMatrix4::Inverse(TMatrix4& out) const
{
    // Gauss-Jordan elimination with partial pivoting.
    double a[4][8];
    // The matrix is placed beside the identity as [A | I]; once the left half becomes the
    // identity, the right half holds the inverse.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            a[r][c] = at(r, c);
            a[r][c + 4] = r == c ? 1 : 0;
        }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        // Choosing the row with the largest magnitude in column c as the pivot limits growth of
        // rounding error.
        for (int r = c + 1; r < 4; ++r)
            if (std::abs(a[r][c]) > std::abs(a[pivot][c]))
                pivot = r;
        // A near-zero pivot marks the matrix as singular; out is reset and false is returned.
        if (std::abs(a[pivot][c]) < 1e-300) {
            out = {};
            return false;
        }
        if (pivot != c)
            for (int k = 0; k < 8; ++k)
                std::swap(a[c][k], a[pivot][k]);
        // The pivot row is scaled so its pivot becomes 1, and then column c is cleared in every
        // other row.
        const double d = a[c][c];
        for (int k = 0; k < 8; ++k)
            a[c][k] /= d;
        for (int r = 0; r < 4; ++r)
            if (r != c) {
                const double f = a[r][c];
                if (f != 0)
                    for (int k = 0; k < 8; ++k)
                        a[r][k] -= f * a[c][k];
            }
    }
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            out.at(r, c) = a[r][c + 4];
    return true;
}

} // namespace atov::scene3d
