/*
 * Unit tests for the 3D math helpers. They check that Euler angles in degrees convert to
 * quaternions and back, that rotations compose in the order yaw, roll, pitch, and that FromQuat
 * matrices rotate points the same way as quaternions. They also cover degenerate quaternions,
 * GL-style LookAt and Frustum matrices stored column-major, and matrix inversion.
 */
#include "scene3d/Math3D.h"

#include <gtest/gtest.h>

using namespace atov::scene3d;

TEST(Math3D, EulerToQuatOfAYawQuarterTurn)
{
    // A 90 degree yaw is a half angle of 45 degrees about Y, so only Y and W are non-zero, each
    // sin 45 = cos 45 = 0.7071068.
    const TQuaternion q = EulerToQuat(0, 90, 0);
    EXPECT_NEAR(q.X, 0, 1e-7);
    EXPECT_NEAR(q.Y, 0.7071068, 1e-7);
    EXPECT_NEAR(q.Z, 0, 1e-7);
    EXPECT_NEAR(q.W, 0.7071068, 1e-7);
}

TEST(Math3D, EulerAnglesRoundTrip)
{
    // Every case keeps the first angle inside (-90, 90) and the yaw inside (-180, 180), where the
    // round trip is expected to give back the same triple to 1e-9.
    const double cases[][3] = {{30, 40, 50}, {-20, 170, 10}, {10, -60, -30}, {0, 0, 0}, {-89, 179, 89}};
    for (const auto& c : cases) {
        double p, y, r;
        QuatToEulerAngles(EulerToQuat(c[0], c[1], c[2]), p, y, r);
        EXPECT_NEAR(p, c[0], 1e-9) << c[0] << "," << c[1] << "," << c[2];
        EXPECT_NEAR(y, c[1], 1e-9);
        EXPECT_NEAR(r, c[2], 1e-9);
    }
}

TEST(Math3D, QuaternionOrderIsYawRollPitch)
{
    // q = yaw * roll * pitch: pitch turns first.
    const TQuaternion q = EulerToQuat(30, 40, 50);
    // Each factor turns one angle alone: (0, 40, 0) is the yaw, (0, 0, 50) the roll and (30, 0, 0)
    // the pitch.
    const TQuaternion composed =
        QuatMultiply(QuatMultiply(EulerToQuat(0, 40, 0), EulerToQuat(0, 0, 50)), EulerToQuat(30, 0, 0));
    EXPECT_NEAR(q.X, composed.X, 1e-12);
    EXPECT_NEAR(q.Y, composed.Y, 1e-12);
    EXPECT_NEAR(q.Z, composed.Z, 1e-12);
    EXPECT_NEAR(q.W, composed.W, 1e-12);
    // The matrix rotates like the quaternion.
    const T3DVector v{0.3, -1.2, 2.5};
    const T3DVector a = QuatRotate(q, v), b = TMatrix4::FromQuat(q).TransformPoint(v);
    EXPECT_NEAR(a.X, b.X, 1e-12);
    EXPECT_NEAR(a.Y, b.Y, 1e-12);
    EXPECT_NEAR(a.Z, b.Z, 1e-12);
}

TEST(Math3D, ZeroAngleQuaternionTurnsNothing)
{
    double angle;
    T3DVector axis;
    // The identity quaternion has no turn, so QuatToAxisAngle must report false. The all-zero
    // quaternion has no axis and must report false as well.
    EXPECT_FALSE(QuatToAxisAngle({0, 0, 0, 1}, angle, axis));
    EXPECT_FALSE(QuatToAxisAngle({0, 0, 0, 0}, angle, axis)); // not even a NaN
    // EXPECT_EQ rather than NEAR: the zero quaternion must give the exact identity matrix.
    const TMatrix4 m = TMatrix4::FromQuat({0, 0, 0, 0});
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(m.M[i], TMatrix4::Identity().M[i]);
}

TEST(Math3D, LookAtAndFrustumAsGLComputesThem)
{
    // The eye is at z = 10 looking at the origin with Y up, so the view is a shift of -10 in z:
    // (1, 2, 3) becomes (1, 2, -7).
    const TMatrix4 v = TMatrix4::LookAt({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    const T3DVector p = v.TransformPoint({1, 2, 3});
    EXPECT_NEAR(p.X, 1, 1e-12);
    EXPECT_NEAR(p.Y, 2, 1e-12);
    EXPECT_NEAR(p.Z, -7, 1e-12);
    // With near = 1, 2 * near / (right - left) = 2 / 0.2 = 10 and 2 * near / (top - bottom) = 2 /
    // 0.1 = 20, while -1 is the perspective divide term of glFrustum.
    const TMatrix4 f = TMatrix4::Frustum(-0.1, 0.1, -0.05, 0.05, 1, 1e6);
    EXPECT_NEAR(f.at(0, 0), 10, 1e-12);
    EXPECT_NEAR(f.at(1, 1), 20, 1e-12);
    EXPECT_EQ(f.at(3, 2), -1);
    // Column-major like glLoadMatrixd: the translation sits in elements 12..14.
    EXPECT_EQ(TMatrix4::Translation({4, 5, 6}).M[12], 4);
}

TEST(Math3D, InverseUndoesATransform)
{
    // Translation, a rotation about a non-unit axis and a non-uniform scale, so that the inverse
    // is tested on a general affine matrix.
    const TMatrix4 m = TMatrix4::Translation({1, 2, 3}) * TMatrix4::Rotation(33, {1, 1, 0}) *
                       TMatrix4::Scaling({2, 3, 4});
    TMatrix4 inv;
    ASSERT_TRUE(m.Inverse(inv));
    const T3DVector p = inv.TransformPoint(m.TransformPoint({0.5, -7, 2}));
    EXPECT_NEAR(p.X, 0.5, 1e-12);
    EXPECT_NEAR(p.Y, -7, 1e-12);
    EXPECT_NEAR(p.Z, 2, 1e-12);
    // A zero scale factor makes the matrix singular, so Inverse must return false.
    EXPECT_FALSE(TMatrix4::Scaling({0, 1, 1}).Inverse(inv));
}
