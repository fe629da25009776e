// Vectors and matrices.
#include "scene/VOper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// The float nearest pi, used for right-angle and half-turn cases.
constexpr float Pi = 3.1415927f;
// The default absolute tolerance; tests pass 0 where they need an exact result.
constexpr float Tolerance = 1e-4f;

// Compares component by component with EXPECT_NEAR, so a tolerance of 0 requires exact equality.
void ExpectVector(const TVector3& expected, const TVector3& actual, float tolerance = Tolerance) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

// The trace is 1-based so it matches the _ij field names, e.g. At(1, 2) shows as element (2, 3),
// i.e. _23.
void ExpectMatrix(const TMatrix4& expected, const TMatrix4& actual, float tolerance = Tolerance) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      SCOPED_TRACE("element (" + std::to_string(i + 1) + ", " + std::to_string(j + 1) + ")");
      EXPECT_NEAR(expected.At(i, j), actual.At(i, j), tolerance);
    }
}

// These helpers wrap the out-parameter functions so that results can be written inline.
TMatrix4 Identity() {
  TMatrix4 m;
  MatrixIdentity(m);
  return m;
}

TMatrix4 Translation(float x, float y, float z) {
  TMatrix4 m;
  MatrixTranslation({x, y, z}, m);
  return m;
}

TVector3 Transform(const TMatrix4& m, const TVector3& v) {
  TVector3 out;
  V3TransformCoord(m, v, out);
  return out;
}

bool AllFinite(const TMatrix4& m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      if (!std::isfinite(m.At(i, j))) return false;
  return true;
}

// ---- Vectors -----------------------------------------------------------------

TEST(Vector, Normalize) {
  struct Case {
    TVector3 in;
    TVector3 expected;
  };
  // Each expected result is the input divided by its length, e.g. (3, 4, 0) has length 5 and gives
  // (0.6, 0.8, 0).
  const Case cases[] = {
      {{3, 4, 0}, {0.6f, 0.8f, 0}},
      {{0, 0, -7}, {0, 0, -1}},
      {{1, 1, 1}, {0.57735026f, 0.57735026f, 0.57735026f}},
      {{0, 0, 0}, {0, 0, 0}},  // a zero vector stays zero
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.x << "," << c.in.y << "," << c.in.z);
    // Prefilled with 9, so a component the function fails to write would show up.
    TVector3 out{9, 9, 9};
    V3Normalize(c.in, out);
    ExpectVector(c.expected, out, 1e-6f);
    TVector3 inPlace = c.in;
    // The same vector passed as input and output must give the same result.
    V3Normalize(inPlace, inPlace);
    ExpectVector(c.expected, inPlace, 1e-6f);
  }
}

TEST(Vector, CrossAndDot) {
  TVector3 out;
  V3Cross({1, 0, 0}, {0, 1, 0}, out);
  ExpectVector({0, 0, 1}, out, 0);
  V3Cross({0, 1, 0}, {1, 0, 0}, out);
  ExpectVector({0, 0, -1}, out, 0);
  // (2*6 - 3*5, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3); the dot product is 4 + 10 + 18 = 32.
  V3Cross({1, 2, 3}, {4, 5, 6}, out);
  ExpectVector({-3, 6, -3}, out, 0);
  EXPECT_EQ(32.0f, V3Dot({1, 2, 3}, {4, 5, 6}));
}

// ---- Matrices ------------------------------------------------------------------

TEST(Matrix, ElementsInRowOrder) {
  TMatrix4 m;
  MatrixTranslation({1, 2, 3}, m);
  EXPECT_EQ(&m._11, &m.At(0, 0));
  EXPECT_EQ(&m._23, &m.At(1, 2));
  EXPECT_EQ(&m._44, &m.At(3, 3));
  // Row order puts the translation in raw elements 12 to 14 (row 4), and sizeof confirms exactly
  // 16 floats with no padding.
  const float* raw = &m._11;
  EXPECT_EQ(1.0f, raw[12]);
  EXPECT_EQ(2.0f, raw[13]);
  EXPECT_EQ(3.0f, raw[14]);
  EXPECT_EQ(1.0f, raw[15]);
  EXPECT_EQ(sizeof(float) * 16, sizeof(TMatrix4));
}

TEST(Matrix, ZeroAndIdentity) {
  TMatrix4 m = Translation(5, 6, 7);
  MatrixZero(m);
  // i / 4 is the row and i % 4 the column.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0.0f, m.At(i / 4, i % 4));
  MatrixIdentity(m);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(i / 4 == i % 4 ? 1.0f : 0.0f, m.At(i / 4, i % 4));
}

TEST(Matrix, MultiplyAppliesTheSecondArgumentFirst) {
  TMatrix4 rotation;
  MatrixRotationAxis({0, 0, 1}, rotation, Pi / 2);
  TMatrix4 out;
  MatrixMultiply(Translation(1, 0, 0), rotation, out);
  // Rotated first ((1,0,0) -> (0,1,0)), then translated.
  ExpectVector({1, 1, 0}, Transform(out, {1, 0, 0}));

  // Element (i, j) is the sum over k of b(i, k) a(k, j).
  TMatrix4 a, b;
  // a holds 1 to 16, and b holds small integers from -2 to 2 (i = 1 gives 7 % 5 - 2 = 0, i = 2
  // gives 14 % 5 - 2 = 2), so every product sum is exact in float and EXPECT_EQ can be used.
  for (int i = 0; i < 16; ++i) {
    a.At(i / 4, i % 4) = static_cast<float>(i + 1);
    b.At(i / 4, i % 4) = static_cast<float>((i * 7) % 5 - 2);
  }
  MatrixMultiply(a, b, out);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0;
      // The reference is computed in double as b's row times a's column, which is why b acts
      // first.
      for (int k = 0; k < 4; ++k) sum += static_cast<double>(b.At(i, k)) * a.At(k, j);
      EXPECT_EQ(static_cast<float>(sum), out.At(i, j)) << i << "," << j;
    }
}

TEST(Matrix, RotationAxis) {
  struct Case {
    const char* name;
    TVector3 axis;
    float angle;
    TVector3 point;
    TVector3 expected;
  };
  // Each quarter turn sends one axis onto the next in x, y, z order; the fourth case rotates a
  // point lying on the axis itself, (3, 4, 0) = 5 * (0.6, 0.8, 0).
  const Case cases[] = {
      {"z turns +x towards +y", {0, 0, 1}, Pi / 2, {1, 0, 0}, {0, 1, 0}},
      {"x turns +y towards +z", {1, 0, 0}, Pi / 2, {0, 1, 0}, {0, 0, 1}},
      {"y turns +z towards +x", {0, 1, 0}, Pi / 2, {0, 0, 1}, {1, 0, 0}},
      {"the axis stays", {0.6f, 0.8f, 0}, 1.0f, {3, 4, 0}, {3, 4, 0}},
      {"half turn about z", {0, 0, 1}, Pi, {2, 3, 4}, {-2, -3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMatrix4 m;
    MatrixRotationAxis(c.axis, m, c.angle);
    ExpectVector(c.expected, Transform(m, c.point));
    // A rotation must have no projective or translation part.
    EXPECT_EQ(0.0f, m._14);
    EXPECT_EQ(0.0f, m._41);
    EXPECT_EQ(1.0f, m._44);
  }
}

TEST(Matrix, RotationToDirTurnsZIntoTheDirection) {
  struct Case {
    TVector3 dir;
    TVector3 expectedZ;  // where +z goes
  };
  // The expected image of +z is the direction divided by its length, e.g. (1, 2, 2) has length 3
  // and (-3, 0, 4) has length 5.
  const Case cases[] = {
      {{0, 0, 5}, {0, 0, 1}},
      {{0, -1, 0}, {0, -1, 0}},
      {{0, 2, 0}, {0, 1, 0}},
      {{1, 2, 2}, {1.0f / 3, 2.0f / 3, 2.0f / 3}},
      {{-3, 0, 4}, {-0.6f, 0, 0.8f}},
      {{-1, -1, 0}, {-0.70710677f, -0.70710677f, 0}},
      {{0, 0, -2}, {0, 0, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dir.x << "," << c.dir.y << "," << c.dir.z);
    TMatrix4 m;
    MatrixRotationToDir(c.dir, m);
    ExpectVector(c.expectedZ, Transform(m, {0, 0, 1}));
  }
}

TEST(Matrix, RotationToDirAngles) {
  // dir (0, 0, 5): the rotation about z by pi/2 (azimuth pi/2, polar angle 0).
  TMatrix4 m;
  MatrixRotationToDir({0, 0, 5}, m);
  TMatrix4 expected;
  MatrixRotationAxis({0, 0, 1}, expected, 1.5707964f);
  ExpectMatrix(expected, m, 1e-6f);
  // dir (0, -1, 0): azimuth 3 pi/2, so +x goes to -y... and on to -z after the tilt.
  MatrixRotationToDir({0, -1, 0}, m);
  ExpectVector({0, 0, -1}, Transform(m, {1, 0, 0}));
  // In the same turn, +y lands on +x.
  ExpectVector({1, 0, 0}, Transform(m, {0, 1, 0}));
  // A zero direction turns like +z.
  MatrixRotationToDir({0, 0, 0}, m);
  // Dividing by a zero length must not leave NaN or infinity in the matrix.
  EXPECT_TRUE(AllFinite(m));
  ExpectVector({0, 0, 1}, Transform(m, {0, 0, 1}));
}

TEST(Matrix, Projection) {
  TMatrix4 m;
  // With these arguments, c = cos(Pi/4) ≈ 0.7071 and q = c * 1010 / 1000 ≈ 0.7142; w is c * z, so
  // z = 1010 gives (1010q - 10q) / (1010c) = 1, z = 10 gives 0, and (10, 0, 10) gives x = 800c *
  // 10 / (10c) = 800.
  MatrixProjection(m, 10, 1010, Pi / 2, 800);
  const float c = std::cos(Pi / 4);
  const float q = c / (1 - 10.0f / 1010);
  EXPECT_FLOAT_EQ(800 * c, m._11);
  EXPECT_FLOAT_EQ(800 * c, m._22);
  EXPECT_FLOAT_EQ(q, m._33);
  EXPECT_FLOAT_EQ(c, m._34);
  EXPECT_FLOAT_EQ(-q * 10, m._43);
  // With _44 at 0, w comes from z alone through _34.
  EXPECT_EQ(0.0f, m._44);
  EXPECT_EQ(0.0f, m._12);

  struct Case {
    TVector3 point;
    TVector3 expected;
  };
  const Case cases[] = {
      {{10, 0, 10}, {800, 0, 0}},
      {{0, 0, 1010}, {0, 0, 1}},
      {{0, 0, 10}, {0, 0, 0}},
      {{0, -505, 1010}, {0, -400, 1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.point.x << "," << k.point.y << "," << k.point.z);
    ExpectVector(k.expected, Transform(m, k.point), 1e-3f);
  }
}

TEST(Matrix, LookAt) {
  TMatrix4 m;
  // Looking from z = -3500 at the origin with +y up needs no rotation, only a shift of +3500 along
  // z.
  MatrixLookAt({0, 0, -3500}, {0, 0, 0}, {0, 1, 0}, m);
  TMatrix4 expected = Identity();
  expected._43 = 3500;
  ExpectMatrix(expected, m, 0);

  // From +x towards the origin: the eye goes to the origin, the target onto +z,
  // and up stays up.
  MatrixLookAt({100, 0, 0}, {0, 0, 0}, {0, 1, 0}, m);
  ExpectVector({0, 0, 0}, Transform(m, {100, 0, 0}));
  ExpectVector({0, 0, 100}, Transform(m, {0, 0, 0}));
  ExpectVector({0, 1, 100}, Transform(m, {0, 1, 0}));
  // A point towards -z from the origin lands on -x, to the viewer's left.
  ExpectVector({-1, 0, 100}, Transform(m, {0, 0, -1}));
  EXPECT_EQ(0.0f, m._14);
  EXPECT_EQ(0.0f, m._24);
  EXPECT_EQ(0.0f, m._34);
  EXPECT_EQ(1.0f, m._44);
}

TEST(Matrix, LookAtDegenerateStaysFinite) {
  TMatrix4 m;
  MatrixLookAt({1, 2, 3}, {1, 2, 3}, {0, 1, 0}, m);  // eye = at
  EXPECT_TRUE(AllFinite(m));
  MatrixLookAt({0, 0, 0}, {0, 5, 0}, {0, 1, 0}, m);  // up along the view
  EXPECT_TRUE(AllFinite(m));
  EXPECT_FLOAT_EQ(1.0f, m._23);  // the view direction is still +y
}

TEST(Matrix, Inverse) {
  struct Case {
    const char* name;
    TMatrix4 m;
  };
  TMatrix4 rotation;
  MatrixRotationAxis({0, 0.6f, 0.8f}, rotation, 0.7f);
  TMatrix4 swapped{};  // needs row exchanges: zeros on the diagonal
  swapped._12 = 2;
  swapped._21 = 3;
  swapped._34 = 4;
  swapped._43 = 5;
  TMatrix4 general;
  // Entries are (i * 5) % 7 plus 3 on the diagonal, e.g. element 0 is 3 and element 5 is 4 + 3 =
  // 7.
  for (int i = 0; i < 16; ++i) general.At(i / 4, i % 4) = static_cast<float>((i * 5) % 7 + (i / 4 == i % 4 ? 3 : 0));
  const Case cases[] = {
      {"identity", Identity()}, {"rotation", rotation}, {"row exchanges", swapped}, {"general", general}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMatrix4 inverse;
    MatrixInverse(c.m, inverse);
    TMatrix4 product;
    // Multiplying by the inverse must give the identity within 1e-5.
    MatrixMultiply(c.m, inverse, product);
    ExpectMatrix(Identity(), product, 1e-5f);
  }

  TMatrix4 t = Translation(1, 2, 3);
  MatrixInverse(t, t);  // out may be m
  // An inverted translation must be exactly the opposite translation.
  ExpectMatrix(Translation(-1, -2, -3), t, 0);
}

TEST(Matrix, InverseOfDegenerateMatrices) {
  // An all-zero row leaves the output unchanged.
  TMatrix4 m = Translation(1, 2, 3);
  m._21 = m._22 = m._23 = m._24 = 0;
  TMatrix4 out = Translation(7, 8, 9);
  MatrixInverse(m, out);
  ExpectMatrix(Translation(7, 8, 9), out, 0);
  // A singular matrix without a zero row still gets an answer: its zero pivot
  // becomes 1e-20.
  TMatrix4 twoEqualRows = Identity();
  twoEqualRows._21 = 1;
  twoEqualRows._22 = 0;
  out = Identity();
  MatrixInverse(twoEqualRows, out);
  EXPECT_EQ(1.0f, out._33);  // the independent z part is inverted as usual
  // Dividing by the 1e-20 pivot pushes this element to at least 1e19 in magnitude.
  EXPECT_GE(std::fabs(out._24), 1e19f);
}

TEST(Vector, TransformCoordDividesByW) {
  TMatrix4 m = Translation(1, 2, 3);
  m._44 = 2;
  // Dividing (1 + 1, 1 + 2, 1 + 3) = (2, 3, 4) by w = 2 gives (1, 1.5, 2); below, w = 3 + 2 = 5
  // divides (4, 5, 6).
  ExpectVector({1, 1.5f, 2}, Transform(m, {1, 1, 1}), 0);
  m._14 = 1;  // w = x + 2
  ExpectVector({4.0f / 5, 5.0f / 5, 6.0f / 5}, Transform(m, {3, 3, 3}), 1e-6f);
}

TEST(Vector, ProjectInFrontOnlyForAPositiveW) {
  TMatrix4 m = Identity();
  // With this matrix, w equals the point's z, so the cases run through positive, tiny, zero,
  // negative and NaN values of w.
  m._34 = 1;  // w = z
  m._44 = 0;
  struct Case {
    float z;
    bool inFront;
  };
  const Case cases[] = {{2, true}, {1e-30f, true}, {1e-40f, false},  // 1 / w beyond a Single
                        {0, false}, {-0.0f, false}, {-2, false},
                        {std::numeric_limits<float>::quiet_NaN(), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    TVector3 out{};
    EXPECT_EQ(c.inFront, V3ProjectInFront(m, {4, 6, c.z}, out));
    const TVector3 same = Transform(m, {4, 6, c.z});
    // The output must match V3TransformCoord bit for bit even when the result is False, so it is
    // written in every case.
    EXPECT_EQ(0, std::memcmp(&same, &out, sizeof out));
  }
}

TEST(Ray, Triangle) {
  struct Case {
    const char* name;
    TVector3 orig, dir, p0, p1, p2;
    bool hit;
    float t, u, v;
  };
  // A triangle with legs of 1e13, large enough to push the hit distance out of float range.
  const TVector3 o{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0}, x13{1e13f, 0, 0}, y13{0, 1e13f, 0};
  const float inf = std::numeric_limits<float>::infinity();
  // Only triangles whose corners run clockwise as seen along dir are hit; u and v are the weights
  // of p1 and p2 (with p1 = +y, u is the hit's y), t is measured in multiples of dir, and a
  // negative t still counts as a hit.
  const Case cases[] = {
      {"counter-clockwise from the origin: missed", {0.25f, 0.25f, -10}, {0, 0, 1}, o, x, y, false, 0, 0, 0},
      {"clockwise: hit", {0.25f, 0.25f, -10}, {0, 0, 1}, o, y, x, true, 10, 0.25f, 0.25f},
      {"weights of p1 and p2", {0.1f, 0.6f, -10}, {0, 0, 1}, o, y, x, true, 10, 0.6f, 0.1f},
      {"distance in units of |dir|", {0.25f, 0.25f, -10}, {0, 0, 2}, o, y, x, true, 5, 0.25f, 0.25f},
      {"behind the origin", {0.25f, 0.25f, 10}, {0, 0, 1}, o, y, x, true, -10, 0.25f, 0.25f},
      {"u below 0", {-0.1f, 0.25f, -10}, {0, 0, 1}, o, y, x, false, 0, 0, 0},
      {"v below 0", {0.25f, -0.1f, -10}, {0, 0, 1}, o, y, x, false, 0, 0, 0},
      {"u + v above 1", {0.6f, 0.6f, -10}, {0, 0, 1}, o, y, x, false, 0, 0, 0},
      {"edge-on", {0.25f, 0.25f, -10}, {1, 0, 0}, o, y, x, false, 0, 0, 0},
      // A distance that is no finite number is no hit.
      {"distance beyond a Single", {0.25e13f, 0.25e13f, -1e14f}, {0, 0, 1}, o, y13, x13, false, 0, 0, 0},
      {"behind, beyond a Single", {0.25e13f, 0.25e13f, 1e14f}, {0, 0, 1}, o, y13, x13, false, 0, 0, 0},
      {"a corner at infinity", {0.25f, 0.25f, -10}, {0, 0, 1}, o, {0, inf, 0}, x, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Prefilled so unwritten outputs would show; on a miss the outputs are not checked.
    float t = -99, u = -99, v = -99;
    ASSERT_EQ(c.hit, RayTriangle(c.orig, c.dir, c.p0, c.p1, c.p2, t, u, v));
    if (!c.hit) continue;
    EXPECT_NEAR(c.t, t, 1e-5f);
    EXPECT_NEAR(c.u, u, 1e-6f);
    EXPECT_NEAR(c.v, v, 1e-6f);
  }
}

TEST(Plane, From3Points) {
  struct Case {
    const char* name;
    TVector3 p1, p2, p3;
    bool ok;
    float a, b, c, d;
  };
  // The plane is ax + by + cz = d, with the normal (p2 - p1) x (p3 - p1) normalised, e.g. (2, 0,
  // 0) x (0, 2, 0) = (0, 0, 4) gives c = 1 and d = 5; the nearly collinear normal has length only
  // 1e-5, is rejected, and is left unnormalised along with d = 1e-5 * 1.
  const Case cases[] = {
      {"z = 5", {0, 0, 5}, {2, 0, 5}, {0, 2, 5}, true, 0, 0, 1, 5},
      {"x = -3, normal towards -x", {-3, 0, 0}, {-3, 0, 4}, {-3, 4, 0}, true, -1, 0, 0, 3},
      {"tilted", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, true, 0.57735026f, 0.57735026f, 0.57735026f,
       0.57735026f},
      // Collinear: False, with the unnormalised values.
      {"collinear", {0, 0, 0}, {1, 1, 1}, {2, 2, 2}, false, 0, 0, 0, 0},
      {"nearly collinear", {0, 0, 1}, {1, 0, 1}, {2, 0.00001f, 1}, false, 0, 0, 0.00001f, 0.00001f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Prefilled with 9, so even a False result must write all four outputs.
    float a = 9, b = 9, c = 9, d = 9;
    EXPECT_EQ(k.ok, PlaneFrom3Points(k.p1, k.p2, k.p3, a, b, c, d));
    EXPECT_NEAR(k.a, a, 1e-6f);
    EXPECT_NEAR(k.b, b, 1e-6f);
    EXPECT_NEAR(k.c, c, 1e-6f);
    EXPECT_NEAR(k.d, d, 1e-6f);
  }
}

}  // namespace
