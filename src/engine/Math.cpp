/*
 * Implements the rotation, matrix and number-formatting arithmetic behind transforms and cameras.
 * Quaternions are built from an axis and angle, from Euler angles or from a viewing direction, and
 * TRS turns one into a matrix by rotating the scaled axes. Matrices are stored column by column
 * and multiply column vectors, so in a product the right-hand factor acts first. Degenerate input
 * such as a zero axis or a singular matrix is caught before it causes a division by zero.
 */
#include "engine/Math.h"

#include <charconv>

namespace arstage {

// Expects a unit quaternion; another length would distort the vector as well as turn it.
Vector3 Quaternion::operator*(const Vector3& v) const {
  // v' = q v q*, expanded.
  float num = x * 2, num2 = y * 2, num3 = z * 2;
  float xx = x * num, yy = y * num2, zz = z * num3;
  float xy = x * num2, xz = x * num3, yz = y * num3;
  float wx = w * num, wy = w * num2, wz = w * num3;
  return {(1 - (yy + zz)) * v.x + (xy - wz) * v.y + (xz + wy) * v.z,
          (xy + wz) * v.x + (1 - (xx + zz)) * v.y + (yz - wx) * v.z,
          (xz - wy) * v.x + (yz + wx) * v.y + (1 - (xx + yy)) * v.z};
}

Quaternion Quaternion::AngleAxis(float degrees, Vector3 axis) {
  Vector3 n = axis.Normalized();
  if (n.SqrMagnitude() == 0) return Identity();
  // A quaternion holds half the angle: 90 degrees about y gives roughly (0, 0.707, 0, 0.707).
  float h = degrees * kDeg2Rad * 0.5f;
  float s = std::sin(h);
  return {n.x * s, n.y * s, n.z * s, std::cos(h)};
}

// The rightmost factor acts first, so a vector is turned about z, then x, then y. EulerAngles
// takes its matrix terms from this same order, so the two must change together.
Quaternion Quaternion::Euler(float ex, float ey, float ez) {
  return AngleAxis(ey, Vector3::Up()) * AngleAxis(ex, Vector3::Right()) * AngleAxis(ez, Vector3::Forward());
}

namespace {
// fmod keeps the sign, so -90 stays -90 and becomes 270 by the addition. A tiny negative angle
// rounds to exactly 360 when 360 is added, which the last test turns into 0.
float Wrap360(float a) {
  a = std::fmod(a, 360.0f);
  if (a < 0) a += 360.0f;
  if (a >= 360.0f) a -= 360.0f;
  return a;
}
}  // namespace

Vector3 Quaternion::EulerAngles() const {
  // Rotation matrix of R = Ry * Rx * Rz; m12 = -sin(x).
  Quaternion q = Normalized();
  float m12 = 2 * (q.y * q.z - q.w * q.x);
  // Rounding can push the sine slightly past 1, where asin would return NaN.
  float sx = std::clamp(-m12, -1.0f, 1.0f);
  float ax = std::asin(sx);
  float ay, az;
  if (std::fabs(sx) < 0.9999f) {
    // m02 and m22 share the factor cos(x), as do m10 and m11. It is positive here because asin
    // stays within 90 degrees of zero, so it cancels in each atan2 and leaves y and z.
    float m02 = 2 * (q.x * q.z + q.w * q.y);
    float m22 = 1 - 2 * (q.x * q.x + q.y * q.y);
    float m10 = 2 * (q.x * q.y + q.w * q.z);
    float m11 = 1 - 2 * (q.x * q.x + q.z * q.z);
    ay = std::atan2(m02, m22);
    az = std::atan2(m10, m11);
  } else {
    // Gimbal lock: put everything in y.
    float m01 = 2 * (q.x * q.y - q.w * q.z);
    float m00 = 1 - 2 * (q.y * q.y + q.z * q.z);
    ay = std::atan2(-m01 * (sx > 0 ? 1.0f : -1.0f), m00);
    az = 0;
    (void)m01;
  }
  return {Wrap360(ax * kRad2Deg), Wrap360(ay * kRad2Deg), Wrap360(az * kRad2Deg)};
}

Quaternion Quaternion::Normalized() const {
  float n = std::sqrt(x * x + y * y + z * z + w * w);
  if (n < 1e-12f) return Identity();
  return {x / n, y / n, z / n, w / n};
}

float Quaternion::Angle(const Quaternion& a, const Quaternion& b) {
  // q and -q are the same rotation, hence the absolute value; the cap keeps acos in its domain.
  // Angles under about 0.16 degrees are reported as exactly 0.
  float d = std::min(std::fabs(Dot(a, b)), 1.0f);
  return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * kRad2Deg;
}

Quaternion Quaternion::Slerp(Quaternion a, Quaternion b, float t) {
  t = std::clamp(t, 0.0f, 1.0f);
  float d = Dot(a, b);
  // Flipping the sign of b keeps its rotation but makes the blend take the shorter way round.
  if (d < 0) {
    b = {-b.x, -b.y, -b.z, -b.w};
    d = -d;
  }
  // For nearly equal rotations sin(th) approaches 0 and the weights below would lose precision, so
  // a straight blend is used and brought back to unit length.
  if (d > 0.9995f) {
    return Quaternion{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t}
        .Normalized();
  }
  float th = std::acos(d);
  float s = std::sin(th);
  // With d = 0.5, th is 60 degrees, and at t = 0.5 both weights are sin(30) / sin(60), about
  // 0.577.
  float wa = std::sin((1 - t) * th) / s, wb = std::sin(t * th) / s;
  return {a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb, a.w * wa + b.w * wb};
}

Quaternion Quaternion::LookRotation(Vector3 forward, Vector3 up) {
  Vector3 f = forward.Normalized();
  if (f.SqrMagnitude() == 0) return Identity();
  Vector3 r = Vector3::Cross(up, f).Normalized();
  // When up is parallel to forward, as when looking along an up of (0, 1, 0), the cross product
  // has no direction and world right stands in.
  if (r.SqrMagnitude() == 0) r = Vector3::Right();
  Vector3 u = Vector3::Cross(f, r);
  // Columns r, u, f form the rotation matrix.
  float m00 = r.x, m01 = u.x, m02 = f.x;
  float m10 = r.y, m11 = u.y, m12 = f.y;
  float m20 = r.z, m21 = u.z, m22 = f.z;
  float tr = m00 + m11 + m22;
  Quaternion q;
  // Each branch solves for a component that is large enough to divide by, with s equal to four
  // times it; the others follow from sums or differences of mirrored entries. For the identity, tr
  // = 3 gives s = 4 and w = 1.
  if (tr > 0) {
    float s = std::sqrt(tr + 1.0f) * 2;
    q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
  } else if (m00 > m11 && m00 > m22) {
    float s = std::sqrt(1.0f + m00 - m11 - m22) * 2;
    q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
  } else if (m11 > m22) {
    float s = std::sqrt(1.0f + m11 - m00 - m22) * 2;
    q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
  } else {
    float s = std::sqrt(1.0f + m22 - m00 - m11) * 2;
    q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
  }
  return q.Normalized();
}

Matrix4x4 Matrix4x4::Identity() {
  Matrix4x4 r;
  r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1;
  return r;
}

// Scales, then rotates, then translates. The first three columns are the rotated, scaled axes and
// the last is the translation: with no rotation, x scale 2 and t = (5, 0, 0), the point (1, 0, 0)
// lands on (7, 0, 0).
Matrix4x4 Matrix4x4::TRS(Vector3 t, Quaternion q, Vector3 s) {
  Vector3 cx = q * Vector3{s.x, 0, 0};
  Vector3 cy = q * Vector3{0, s.y, 0};
  Vector3 cz = q * Vector3{0, 0, s.z};
  Matrix4x4 r;
  r.m = {cx.x, cx.y, cx.z, 0, cy.x, cy.y, cy.z, 0, cz.x, cz.y, cz.z, 0, t.x, t.y, t.z, 1};
  return r;
}

// fovY is the full vertical angle in degrees, and the camera looks along -z. Depth runs from -1 at
// the near plane to 1 at the far one: with n = 1 and f = 3, z = -3 gives 6 - 3 = 3 over w = 3,
// which is 1. n and f must differ and aspect must not be 0.
Matrix4x4 Matrix4x4::Perspective(float fovY, float aspect, float n, float f) {
  float c = 1.0f / std::tan(fovY * kDeg2Rad * 0.5f);
  Matrix4x4 r;
  r.At(0, 0) = c / aspect;
  r.At(1, 1) = c;
  r.At(2, 2) = -(f + n) / (f - n);
  r.At(2, 3) = -(2 * f * n) / (f - n);
  r.At(3, 2) = -1;
  return r;
}

Matrix4x4 Matrix4x4::operator*(const Matrix4x4& o) const {
  Matrix4x4 r;
  for (int c = 0; c < 4; ++c)
    for (int rr = 0; rr < 4; ++rr) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += At(rr, k) * o.At(k, c);
      r.At(rr, c) = s;
    }
  return r;
}

Vector4 Matrix4x4::operator*(Vector4 v) const {
  return {At(0, 0) * v.x + At(0, 1) * v.y + At(0, 2) * v.z + At(0, 3) * v.w,
          At(1, 0) * v.x + At(1, 1) * v.y + At(1, 2) * v.z + At(1, 3) * v.w,
          At(2, 0) * v.x + At(2, 1) * v.y + At(2, 2) * v.z + At(2, 3) * v.w,
          At(3, 0) * v.x + At(3, 1) * v.y + At(3, 2) * v.z + At(3, 3) * v.w};
}

Vector3 Matrix4x4::MultiplyPoint(Vector3 p) const {
  Vector4 r = *this * Vector4{p.x, p.y, p.z, 1};
  // The division completes a perspective projection; a w of 0 leaves the coordinates undivided.
  float w = r.w != 0 ? r.w : 1;
  return {r.x / w, r.y / w, r.z / w};
}

// Skips the division by w, so it suits matrices such as those from TRS, whose last row is (0, 0,
// 0, 1).
Vector3 Matrix4x4::MultiplyPoint3x4(Vector3 p) const {
  Vector4 r = *this * Vector4{p.x, p.y, p.z, 1};
  return {r.x, r.y, r.z};
}

// Leaves out the translation column, since directions and offsets have no position.
Vector3 Matrix4x4::MultiplyVector(Vector3 v) const {
  return {At(0, 0) * v.x + At(0, 1) * v.y + At(0, 2) * v.z, At(1, 0) * v.x + At(1, 1) * v.y + At(1, 2) * v.z,
          At(2, 0) * v.x + At(2, 1) * v.y + At(2, 2) * v.z};
}

// Divides the transposed cofactors by the determinant, so it also works for matrices that are not
// plain transforms.
Matrix4x4 Matrix4x4::Inverse() const {
  const auto& a = m;
  std::array<float, 16> inv{};
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
           a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
            a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
           a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] + a[13] * a[2] * a[7] -
           a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] - a[9] * a[2] * a[7] +
           a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] + a[8] * a[2] * a[7] -
           a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] - a[8] * a[1] * a[7] +
            a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] + a[8] * a[1] * a[6] -
            a[8] * a[2] * a[5];
  // Expands along the first row, reusing the cofactors already computed for the first column of
  // the inverse.
  float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  Matrix4x4 r;
  // A singular matrix, such as a TRS with x scale 0, returns the default-constructed matrix, with
  // no error reported.
  if (det == 0) return r;
  for (int i = 0; i < 16; ++i) r.m[i] = inv[i] / det;
  return r;
}

std::string ToString(float f) {
  char buf[64];
  // Writes the shortest text that reads back as the same float, whatever the locale. No terminator
  // is added, so the length comes from res.ptr.
  auto res = std::to_chars(buf, buf + sizeof buf, f);
  return std::string(buf, res.ptr);
}

std::string ToString(Vector3 v) { return "(" + ToString(v.x) + ", " + ToString(v.y) + ", " + ToString(v.z) + ")"; }

}  // namespace arstage
