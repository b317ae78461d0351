/*
 * Checks the engine's rotation, matrix, bounds and date types against values worked out by hand.
 * Rotations are compared by what they do to a vector or by the angle between them, because several
 * Euler triples can describe one rotation. Each test builds its own values, so no order or running
 * engine is needed.
 */
#include <gtest/gtest.h>

#include "engine/Math.h"

using namespace arstage;

namespace {
void ExpectNear(Vector3 a, Vector3 b, float eps = 1e-4f) {
  EXPECT_NEAR(a.x, b.x, eps);
  EXPECT_NEAR(a.y, b.y, eps);
  EXPECT_NEAR(a.z, b.z, eps);
}
}  // namespace

TEST(MathTest, EulerRotatesZThenXThenY) {
  // 90 about y turns forward into right (left-handed, y up).
  ExpectNear(Quaternion::Euler(0, 90, 0) * Vector3::Forward(), Vector3::Right());
  // 90 about x turns up into forward.
  ExpectNear(Quaternion::Euler(90, 0, 0) * Vector3::Up(), Vector3::Forward());
  // z applies first: right -> up (z 90), then x 90: up -> forward.
  ExpectNear(Quaternion::Euler(90, 0, 90) * Vector3::Right(), Vector3::Forward());
}

TEST(MathTest, EulerAnglesRoundTrip) {
  const Vector3 cases[] = {{10, 20, 30}, {0, 0, -45}, {80, 170, 5}, {-30, 300, 200}, {0, 90, 0}};
  for (Vector3 e : cases) {
    Quaternion q = Quaternion::Euler(e);
    Quaternion back = Quaternion::Euler(q.EulerAngles());
    EXPECT_LT(Quaternion::Angle(q, back), 0.05f) << ToString(e);
  }
  // A negative angle comes back as its positive equivalent: -45 + 360 = 315.
  ExpectNear(Quaternion::Euler(0, 0, -45).EulerAngles(), {0, 0, 315}, 1e-3f);
}

TEST(MathTest, MatrixIsColumnMajorAndInverts) {
  Matrix4x4 t = Matrix4x4::TRS({1, 2, 3}, Quaternion::Euler(10, 20, 30), {2, 2, 2});
  // With column-major storage the translation is the fourth column, at index 3 * 4 + row.
  EXPECT_FLOAT_EQ(t[12], 1);
  EXPECT_FLOAT_EQ(t[13], 2);
  EXPECT_FLOAT_EQ(t[14], 3);
  ExpectNear((t.Inverse() * t).MultiplyPoint({5, -1, 7}), {5, -1, 7});
  Matrix4x4 p = Matrix4x4::Perspective(60, 16.0f / 9.0f, 0.3f, 1000);
  // 1 / tan(60 / 2) = 1.7320508, so the 60 degrees are the vertical field of view; the horizontal
  // entry is divided by the aspect.
  EXPECT_NEAR(p[5], 1.7320508f, 1e-5f);
  EXPECT_NEAR(p[0], 1.7320508f * 9 / 16, 1e-5f);
}

TEST(MathTest, BoundsEncapsulate) {
  Bounds b({0, 0, 0}, {1, 1, 1});
  b.Encapsulate(Bounds({2, 0, 0}, {1, 1, 1}));
  // Along x the boxes span -0.5..0.5 and 1.5..2.5; their union is -0.5..2.5, centre 1 and size 3.
  ExpectNear(b.center, {1, 0, 0});
  ExpectNear(b.size, {3, 1, 1});
}

#include "engine/DateTime.h"

TEST(DateTimeTest, ParsesFormatsAndCounts) {
  auto d = DateTime::Parse("2019-07-04 09:15:00");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->Format("yyyy-MM-dd HH"), "2019-07-04 09");
  EXPECT_EQ(d->DayOfWeek(), 4);  // a Thursday
  for (const char* bad : {"0000-00-00 00:00:00", "2019-02-29", "2019-13-01", "x", "2019-07-04 25:00:00", ""})
    EXPECT_FALSE(DateTime::Parse(bad)) << bad;
  EXPECT_EQ(DateTime::ParseOrMin(std::nullopt), DateTime::MinValue());
  EXPECT_EQ(DateTime::MinValue().ToSeconds(), 0);
  EXPECT_EQ(DateTime::FromSeconds(d->ToSeconds()), *d);
  EXPECT_EQ(d->AddDays(1).Format("yyyy-MM-dd"), "2019-07-05");
  // 2024 is a leap year, so an hour after 23:00 on 28 February is still February.
  EXPECT_EQ((DateTime{2024, 2, 28, 23, 0, 0}).AddSeconds(3600).Format("MM-dd HH"), "02-29 00");
  // File time of the Unix epoch.
  EXPECT_EQ((DateTime{1970, 1, 1}).ToFileTime(), 116444736000000000LL);
  EXPECT_EQ(DateTime::FromFileTime(116444736000000000LL), (DateTime{1970, 1, 1}));
}
