/*
 * Defines the small value types the engine computes with (vectors, quaternions, matrices, colours,
 * rectangles and boxes) and a few scalar helpers. Arithmetic operators return new values and leave
 * their operands alone, while compound assignments and the Bounds setters change the object in
 * place. Short operations are inline and mostly constexpr; the heavier rotation and matrix work is
 * only declared. Bounds is built on the component-wise Vector3::Min and Max, and the clamped Lerp
 * functions differ from their unclamped partners only in limiting t to 0..1.
 */
#pragma once
// Engine math. Conventions (relied on by the placement and pose code):
// - Left-handed coordinates: +x right, +y up, +z forward (away from the viewer).
// - Angles in degrees at the API, radians inside.
// - Euler angles (x, y, z) rotate about z first, then x, then y:
//   Quaternion::Euler(x, y, z) == AngleAxis(y, up) * AngleAxis(x, right) * AngleAxis(z, forward).
// - Matrix4x4 element index i is column-major: m[i] = row (i % 4), column (i / 4).
// - Projection matrices follow the OpenGL clip convention (m[0] = 1 / (aspect * tan(fov/2)),
//   m[5] = 1 / tan(fov/2)).
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace arstage {

constexpr float kDeg2Rad = 0.017453292f;
constexpr float kRad2Deg = 57.29578f;

struct Vector2 {
  float x = 0, y = 0;
  constexpr Vector2() = default;
  constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}
  constexpr Vector2 operator+(Vector2 o) const { return {x + o.x, y + o.y}; }
  constexpr Vector2 operator-(Vector2 o) const { return {x - o.x, y - o.y}; }
  constexpr Vector2 operator*(float s) const { return {x * s, y * s}; }
  constexpr Vector2 operator/(float s) const { return {x / s, y / s}; }
  constexpr bool operator==(const Vector2& o) const = default;
  float Magnitude() const { return std::sqrt(x * x + y * y); }
  static constexpr Vector2 Zero() { return {0, 0}; }
  static constexpr Vector2 One() { return {1, 1}; }
};

struct Vector3 {
  float x = 0, y = 0, z = 0;
  constexpr Vector3() = default;
  constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
  constexpr Vector3 operator+(Vector3 o) const { return {x + o.x, y + o.y, z + o.z}; }
  constexpr Vector3 operator-(Vector3 o) const { return {x - o.x, y - o.y, z - o.z}; }
  constexpr Vector3 operator-() const { return {-x, -y, -z}; }
  constexpr Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
  constexpr Vector3 operator/(float s) const { return {x / s, y / s, z / s}; }
  Vector3& operator+=(Vector3 o) {
    x += o.x;
    y += o.y;
    z += o.z;
    return *this;
  }
  Vector3& operator-=(Vector3 o) {
    x -= o.x;
    y -= o.y;
    z -= o.z;
    return *this;
  }
  Vector3& operator*=(float s) {
    x *= s;
    y *= s;
    z *= s;
    return *this;
  }
  // Exact comparison of each component, with no tolerance: two results that differ in the last bit
  // are unequal, and a NaN component makes a vector unequal even to itself.
  constexpr bool operator==(const Vector3& o) const = default;
  // There is no range check: 0 is x, 1 is y and every other index, even a negative one, lands on
  // z.
  float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
  float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
  float Magnitude() const { return std::sqrt(x * x + y * y + z * z); }
  constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }
  // A length of 1e-5 or less gives the exact zero vector instead of dividing by almost nothing.
  // Callers may therefore compare the result with Vector3{}, as Physics::Raycast does to refuse a
  // ray without a direction.
  Vector3 Normalized() const {
    float m = Magnitude();
    return m > 1e-5f ? *this / m : Vector3{};
  }
  static constexpr Vector3 Zero() { return {0, 0, 0}; }
  static constexpr Vector3 One() { return {1, 1, 1}; }
  static constexpr Vector3 Up() { return {0, 1, 0}; }
  static constexpr Vector3 Right() { return {1, 0, 0}; }
  static constexpr Vector3 Forward() { return {0, 0, 1}; }
  static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
  // The order of operands sets the sign: Cross(Right(), Up()) is (0, 0, 1), which is Forward(),
  // and swapping them gives (0, 0, -1).
  static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
  }
  static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
  static Vector3 Lerp(Vector3 a, Vector3 b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return a + (b - a) * t;
  }
  static Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t) { return a + (b - a) * t; }
  static float Distance(Vector3 a, Vector3 b) { return (a - b).Magnitude(); }
  // Works on each component separately, so the result may be neither input: (1, 5, 0) and (3, 2,
  // 0) give (1, 2, 0). That is what makes it yield the low corner of a box around both points.
  static Vector3 Min(Vector3 a, Vector3 b) { return {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)}; }
  static Vector3 Max(Vector3 a, Vector3 b) { return {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)}; }
};
constexpr Vector3 operator*(float s, Vector3 v) { return v * s; }

struct Vector4 {
  float x = 0, y = 0, z = 0, w = 0;
  constexpr Vector4() = default;
  constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  constexpr bool operator==(const Vector4& o) const = default;
};

struct Quaternion {
  // w starts at 1, so a default quaternion is the identity rotation and not four zeros.
  float x = 0, y = 0, z = 0, w = 1;
  constexpr Quaternion() = default;
  constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
  static constexpr Quaternion Identity() { return {0, 0, 0, 1}; }

  // Hamilton product: p * q turns a vector by q first and then by p, the order on which the Euler
  // convention above rests. Swapping the operands generally gives another rotation.
  constexpr Quaternion operator*(const Quaternion& q) const {
    return {w * q.x + x * q.w + y * q.z - z * q.y, w * q.y + y * q.w + z * q.x - x * q.z,
            w * q.z + z * q.w + x * q.y - y * q.x, w * q.w - x * q.x - y * q.y - z * q.z};
  }
  Vector3 operator*(const Vector3& v) const;
  constexpr bool operator==(const Quaternion& o) const = default;

  static Quaternion AngleAxis(float degrees, Vector3 axis);
  static Quaternion Euler(float x, float y, float z);
  static Quaternion Euler(Vector3 e) { return Euler(e.x, e.y, e.z); }
  // Euler angles in [0, 360) that give this rotation back through Euler().
  Vector3 EulerAngles() const;
  Quaternion Normalized() const;
  // Negating x, y and z is the inverse only at length one: (0, 0, 0, 2) times its own result here
  // has w = 4, not 1. Normalise first if the quaternion may have drifted, as Physics.cpp does.
  constexpr Quaternion Inverse() const { return {-x, -y, -z, w}; }  // unit quaternions
  // q and -q are the same rotation, so for unit quaternions a result near -1 means as close a
  // match as one near 1.
  static float Dot(const Quaternion& a, const Quaternion& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
  static float Angle(const Quaternion& a, const Quaternion& b);
  static Quaternion Slerp(Quaternion a, Quaternion b, float t);
  static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::Up());
};

struct Matrix4x4 {
  std::array<float, 16> m{};  // column-major
  float& operator[](int i) { return m[i]; }
  float operator[](int i) const { return m[i]; }
  // Column-major lookup, so At(1, 3) is m[3 * 4 + 1] = m[13]. Neither index is checked, and a row
  // of 4 would quietly read the next column.
  float& At(int row, int col) { return m[col * 4 + row]; }
  float At(int row, int col) const { return m[col * 4 + row]; }
  static Matrix4x4 Identity();
  static Matrix4x4 TRS(Vector3 t, Quaternion r, Vector3 s);
  static Matrix4x4 Perspective(float fovYDegrees, float aspect, float zNear, float zFar);
  Matrix4x4 operator*(const Matrix4x4& o) const;
  Vector3 MultiplyPoint(Vector3 p) const;  // with perspective divide
  Vector3 MultiplyPoint3x4(Vector3 p) const;
  Vector3 MultiplyVector(Vector3 v) const;
  Vector4 operator*(Vector4 v) const;
  Matrix4x4 Inverse() const;
};

struct Color {
  float r = 0, g = 0, b = 0, a = 1;
  constexpr Color() = default;
  constexpr Color(float r_, float g_, float b_, float a_ = 1) : r(r_), g(g_), b(b_), a(a_) {}
  constexpr bool operator==(const Color& o) const = default;
  static constexpr Color White() { return {1, 1, 1, 1}; }
  static constexpr Color Black() { return {0, 0, 0, 1}; }
  static constexpr Color Clear() { return {0, 0, 0, 0}; }
  static Color Lerp(Color a, Color b, float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return LerpUnclamped(a, b, t);
  }
  // Values of t outside 0..1 extrapolate, and the channels are not limited: from 0 to 1 at t = 1.5
  // gives 1.5.
  static constexpr Color LerpUnclamped(Color a, Color b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
  }
  // 8-bit channels, as colour pickers and style tables give them.
  static constexpr Color FromBytes(int r, int g, int b, int a = 255) {
    // Divides by 255, not 256, so that 255 becomes exactly 1; 51 becomes 0.2. Input outside 0..255
    // is not clamped.
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
  }
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
  // The near edges belong to the rectangle and the far edges do not, so rectangles that share an
  // edge do not both claim a point on it. With x = 0 and width = 10, 0 is inside and 10 is
  // outside; a zero width or height contains nothing.
  constexpr bool Contains(Vector2 p) const { return p.x >= x && p.x < x + width && p.y >= y && p.y < y + height; }
  constexpr bool operator==(const Rect& o) const = default;
};

// Axis-aligned box given by centre and size.
struct Bounds {
  Vector3 center;
  Vector3 size;
  constexpr Bounds() = default;
  constexpr Bounds(Vector3 c, Vector3 s) : center(c), size(s) {}
  Vector3 Extents() const { return size * 0.5f; }
  Vector3 Min() const { return center - Extents(); }
  Vector3 Max() const { return center + Extents(); }
  // The size must be set first because the centre is derived from it: 1 and 5 give size 4, then
  // centre 1 + 2 = 3. The corners are not sorted, so swapped ones leave a negative size.
  void SetMinMax(Vector3 mn, Vector3 mx) {
    size = mx - mn;
    center = mn + size * 0.5f;
  }
  // A default Bounds is a point at the origin, not an empty box, so the origin stays included:
  // adding x = 4 gives 0..4. To enclose only given points, start from the first of them.
  void Encapsulate(Vector3 p) { SetMinMax(Vector3::Min(Min(), p), Vector3::Max(Max(), p)); }
  void Encapsulate(const Bounds& b) {
    Encapsulate(b.Min());
    Encapsulate(b.Max());
  }
  constexpr bool operator==(const Bounds& o) const = default;
};

namespace Mathf {
inline float Clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
inline float Lerp(float a, float b, float t) { return a + (b - a) * Clamp01(t); }
inline float LerpUnclamped(float a, float b, float t) { return a + (b - a) * t; }
inline bool Approximately(float a, float b) {
  // The tolerance grows with the larger magnitude: at 1000 it is about 0.001. The tiny second term
  // matters at zero, where a tolerance of 0 would make the strict comparison fail even for 0 and
  // 0.
  return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), 1e-45f * 8);
}
}  // namespace Mathf

std::string ToString(Vector3 v);
std::string ToString(float f);  // shortest text that reads back as the same float

}  // namespace arstage
