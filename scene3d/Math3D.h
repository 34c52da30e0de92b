#pragma once
// Vectors, quaternions and 4x4 matrices of the 3D scene.
//
// Matrices are column-major doubles (element (row r, column c) at [c * 4 + r]),
// the layout OpenGL loads. Angles seen by programs are degrees. Orientation
// quaternions follow q = yaw * roll * pitch (Y, then Z, then X axis); Euler
// angles are (pitch, yaw, roll).
#include <array>
#include <cmath>

namespace atov::scene3d {

struct T3DVector {
    double X = 0, Y = 0, Z = 0;
    friend T3DVector operator+(T3DVector a, T3DVector b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }
    friend T3DVector operator-(T3DVector a, T3DVector b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
    friend T3DVector operator-(T3DVector a) { return {-a.X, -a.Y, -a.Z}; }
    friend T3DVector operator*(T3DVector a, double s) { return {a.X * s, a.Y * s, a.Z * s}; }
    friend T3DVector operator/(T3DVector a, double s) { return {a.X / s, a.Y / s, a.Z / s}; }
    T3DVector& operator+=(T3DVector b) { X += b.X; Y += b.Y; Z += b.Z; return *this; }
    friend bool operator==(const T3DVector&, const T3DVector&) = default;
};

struct T2DVector {
    double X = 0, Y = 0;
    friend bool operator==(const T2DVector&, const T2DVector&) = default;
};

struct TTriangle {
    T3DVector P1, P2, P3;
};
struct T3DRectangle {
    T3DVector P1, P2, P3, P4;
};
struct T3DLine {
    T3DVector P1, P2;
};

struct TQuaternion {
    double X = 0, Y = 0, Z = 0, W = 1;
    T3DVector V() const { return {X, Y, Z}; }
    friend bool operator==(const TQuaternion&, const TQuaternion&) = default;
};

inline double Dot(T3DVector a, T3DVector b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }
inline T3DVector Cross(T3DVector a, T3DVector b)
{
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
}
inline double Length(T3DVector a) { return std::sqrt(Dot(a, a)); }
// Unit vector; the zero vector stays zero.
T3DVector Normalize(T3DVector a);
// Normal of a counter-clockwise triangle (unit length; zero when degenerate).
T3DVector TriangleNormal(const TTriangle& t);

constexpr double kDegToRad = 3.14159265358979323846 / 180.0;

// Quaternions.
TQuaternion QuatMultiply(const TQuaternion& a, const TQuaternion& b); // a * b: b first, then a
TQuaternion QuatConjugate(const TQuaternion& q);
TQuaternion QuatNormalize(const TQuaternion& q);
T3DVector QuatRotate(const TQuaternion& q, T3DVector v);
TQuaternion EulerToQuat(double pitch, double yaw, double roll);
// Inverse of EulerToQuat: pitch, yaw, roll in degrees (roll in -90..90).
void QuatToEulerAngles(const TQuaternion& q, double& pitch, double& yaw, double& roll);
// Angle (degrees) and unit axis; false (angle 0) when the quaternion turns nothing.
bool QuatToAxisAngle(const TQuaternion& q, double& angleDeg, T3DVector& axis);
TQuaternion AxisAngleToQuat(T3DVector axis, double angleDeg);
// Orientation whose matrix has the columns (right, up, dir) mapped from X, Y, Z.
TQuaternion QuatFromBasis(T3DVector right, T3DVector up, T3DVector dir);

struct TMatrix4 {
    std::array<double, 16> M{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double& at(int r, int c) { return M[c * 4 + r]; }
    double at(int r, int c) const { return M[c * 4 + r]; }
    static TMatrix4 Identity() { return {}; }
    static TMatrix4 Translation(T3DVector t);
    static TMatrix4 Scaling(T3DVector s);
    // glRotate: angle in degrees about the (not necessarily unit) axis.
    static TMatrix4 Rotation(double angleDeg, T3DVector axis);
    static TMatrix4 FromQuat(const TQuaternion& q);
    // gluLookAt and glFrustum.
    static TMatrix4 LookAt(T3DVector eye, T3DVector target, T3DVector up);
    static TMatrix4 Frustum(double l, double r, double b, double t, double n, double f);

    friend TMatrix4 operator*(const TMatrix4& a, const TMatrix4& b);
    T3DVector TransformPoint(T3DVector p) const;
    T3DVector TransformDir(T3DVector d) const;
    T3DVector TranslationPart() const { return {M[12], M[13], M[14]}; }
    TMatrix4 Transposed() const;
    // General inverse; false (identity) when singular.
    bool Inverse(TMatrix4& out) const;
};

// Bounding box helper.
struct TBox {
    T3DVector Min{1.7e308, 1.7e308, 1.7e308};
    T3DVector Max{-1.7e308, -1.7e308, -1.7e308};
    bool Empty() const { return Min.X > Max.X; }
    void Add(T3DVector p);
};

} // namespace atov::scene3d
