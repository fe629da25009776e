/*
 * Implements the routines of VOper.h. The matrix loops reach elements through At, which maps a row
 * and column onto the named fields. Lengths, transform sums and LU sums are accumulated in double
 * and rounded to a Single once per result. MatrixInverse decomposes a copy of m with LuDecompose,
 * then solves for each unit column with LuSolve. MatrixRotationToDir composes two rotations with
 * MatrixMultiply, and MatrixLookAt builds its axes with V3Cross and V3Normalize.
 */
#include "scene/VOper.h"

#include <cmath>
#include <limits>
#include <utility>

namespace {

constexpr float HalfPi = 1.5707964f;
constexpr float ThreeHalfPi = 4.712389f;
constexpr float Pi = 3.1415927f;
// Stands in for a zero pivot, so that LuSolve's back substitution divides by a tiny number instead
// of by zero.
constexpr float TinyPivot = 1e-20f;
// Below this determinant, RayTriangle takes the triangle as seen from behind or edge-on.
constexpr float MinDet = 0.0001f;
constexpr float MinPlaneLength = 0.0001f;
constexpr int Size = 4;

// Member pointers in row order, so At(1, 2) reaches _23.
constexpr float TMatrix4::* Elements[Size][Size] = {
    {&TMatrix4::_11, &TMatrix4::_12, &TMatrix4::_13, &TMatrix4::_14},
    {&TMatrix4::_21, &TMatrix4::_22, &TMatrix4::_23, &TMatrix4::_24},
    {&TMatrix4::_31, &TMatrix4::_32, &TMatrix4::_33, &TMatrix4::_34},
    {&TMatrix4::_41, &TMatrix4::_42, &TMatrix4::_43, &TMatrix4::_44},
};

// 1 / value, rounded to a Single once.
float SingleReciprocal(double value) { return static_cast<float>(1.0 / value); }

// The squares are summed in double, so a component near 2e19, whose square overflows a Single,
// still gives a finite length.
double LengthSquared(const TVector3& v) {
  return static_cast<double>(v.x) * v.x + static_cast<double>(v.y) * v.y +
         static_cast<double>(v.z) * v.z;
}

TVector3 Sub(const TVector3& a, const TVector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

using LuMatrix = float[Size][Size];

// Crout decomposition in place; row i of the result came from row pivots[i]
// as swapped so far. Returns false for a matrix with an all-zero row.
bool LuDecompose(LuMatrix a, int pivots[Size]) {
  // vv[i] is 1 over the largest magnitude in row i, so a pivot is chosen by its size relative to
  // its own row.
  float vv[Size];
  for (int i = 0; i < Size; ++i) {
    float big = 0.0f;
    for (int j = 0; j < Size; ++j) big = std::fmax(big, std::fabs(a[i][j]));
    if (big == 0.0f) return false;
    vv[i] = SingleReciprocal(big);
  }
  for (int j = 0; j < Size; ++j) {
    // The entries of column j above the diagonal become U's, using the L and U entries already
    // found.
    for (int i = 0; i < j; ++i) {
      double sum = a[i][j];
      for (int k = 0; k < i; ++k) sum -= static_cast<double>(a[i][k]) * a[k][j];
      a[i][j] = static_cast<float>(sum);
    }
    float big = 0.0f;
    int pivot = j;
    // Rows j and below get their reduced value, and the one largest relative to its row becomes
    // the pivot; on a tie the later row wins, since merit >= big.
    for (int i = j; i < Size; ++i) {
      double sum = a[i][j];
      for (int k = 0; k < j; ++k) sum -= static_cast<double>(a[i][k]) * a[k][j];
      a[i][j] = static_cast<float>(sum);
      const float merit = vv[i] * std::fabs(a[i][j]);
      if (merit >= big) {
        big = merit;
        pivot = i;
      }
    }
    if (pivot != j) {
      for (int k = 0; k < Size; ++k) std::swap(a[pivot][k], a[j][k]);
      // Row j's scale moves with the row to position pivot; vv[j] is not read again.
      vv[pivot] = vv[j];
    }
    pivots[j] = pivot;
    if (a[j][j] == 0.0f) a[j][j] = TinyPivot;
    if (j < Size - 1) {
      // Dividing the entries below the diagonal by the pivot turns them into L's multipliers; L's
      // diagonal is an implicit 1.
      const float scale = SingleReciprocal(a[j][j]);
      for (int i = j + 1; i < Size; ++i) a[i][j] *= scale;
    }
  }
  return true;
}

// Solves a x = b in place for the decomposition of LuDecompose.
void LuSolve(const LuMatrix a, const int pivots[Size], float b[Size]) {
  int first = -1;  // the first non-zero element of the permuted right-hand side
  for (int i = 0; i < Size; ++i) {
    // Forward substitution undoes the row swaps in the order they were made: element pivots[i] is
    // taken as the sum and b[i] moves into its place.
    double sum = b[pivots[i]];
    b[pivots[i]] = b[i];
    if (first >= 0) {
      for (int j = first; j < i; ++j) sum -= static_cast<double>(a[i][j]) * b[j];
    } else if (sum != 0.0) {
      first = i;
    }
    b[i] = static_cast<float>(sum);
  }
  // Back substitution with U, dividing by its diagonal.
  for (int i = Size - 1; i >= 0; --i) {
    double sum = b[i];
    for (int j = i + 1; j < Size; ++j) sum -= static_cast<double>(a[i][j]) * b[j];
    b[i] = static_cast<float>(sum / a[i][i]);
  }
}

}  // namespace

float& TMatrix4::At(int row, int column) { return this->*Elements[row][column]; }
float TMatrix4::At(int row, int column) const { return this->*Elements[row][column]; }

void V3Normalize(const TVector3& src, TVector3& dst) {
  const double lengthSquared = LengthSquared(src);
  if (lengthSquared == 0.0) {
    dst = {0.0f, 0.0f, 0.0f};
    return;
  }
  const float s = SingleReciprocal(std::sqrt(lengthSquared));
  dst = {src.x * s, src.y * s, src.z * s};
}

void MatrixZero(TMatrix4& m) { m = TMatrix4{}; }

void MatrixIdentity(TMatrix4& m) {
  MatrixZero(m);
  m._11 = m._22 = m._33 = m._44 = 1.0f;
}

void MatrixTranslation(const TVector3& v, TMatrix4& m) {
  MatrixIdentity(m);
  m._41 = v.x;
  m._42 = v.y;
  m._43 = v.z;
}

void MatrixRotationAxis(const TVector3& axis, TMatrix4& m, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const float x = axis.x, y = axis.y, z = axis.z;
  const float t = 1.0f - c;
  MatrixIdentity(m);
  m._11 = x * x + (1.0f - x * x) * c;
  m._12 = x * y * t + z * s;
  m._13 = x * z * t - y * s;
  m._21 = x * y * t - z * s;
  m._22 = y * y + (1.0f - y * y) * c;
  m._23 = y * z * t + x * s;
  m._31 = x * z * t + y * s;
  m._32 = y * z * t - x * s;
  m._33 = z * z + (1.0f - z * z) * c;
}

// azimuth is dir's angle in the xy plane, corrected from atan for the quadrant; polar below is its
// angle from +z.
void MatrixRotationToDir(const TVector3& dir, TMatrix4& m) {
  float azimuth;
  if (dir.x > 0.0f)
    azimuth = std::atan(dir.y / dir.x);
  else if (dir.x < 0.0f)
    azimuth = std::atan(dir.y / dir.x) + Pi;
  else
    azimuth = dir.y >= 0.0f ? HalfPi : ThreeHalfPi;
  // A zero direction has no polar angle; it is taken as +z.
  const double length = std::sqrt(LengthSquared(dir));
  const float polar = length == 0.0 ? 0.0f : static_cast<float>(std::acos(dir.z / length));

  TMatrix4 aboutZ;
  MatrixIdentity(aboutZ);
  aboutZ._11 = std::cos(azimuth);
  aboutZ._12 = std::sin(azimuth);
  aboutZ._21 = -std::sin(azimuth);
  aboutZ._22 = std::cos(azimuth);
  TMatrix4 aboutY;
  MatrixIdentity(aboutY);
  aboutY._11 = std::cos(polar);
  aboutY._13 = -std::sin(polar);
  aboutY._31 = std::sin(polar);
  aboutY._33 = std::cos(polar);
  // The product applies aboutY first: +z becomes (sin polar, 0, cos polar), and turning that by
  // azimuth gives dir's direction. For dir (0, 1, 0), azimuth and polar are both pi/2, giving (0,
  // 1, 0) up to rounding.
  MatrixMultiply(aboutZ, aboutY, m);
}

void MatrixProjection(TMatrix4& m, float zNear, float zFar, float fov, float scale) {
  const float c = std::cos(fov / 2.0f);
  const float s = std::sin(fov / 2.0f);
  // q makes z' = q (z - zNear) / (s z), which is 0 at zNear and q (1 - zNear / zFar) / s = 1 at
  // zFar.
  const float q = s / (1.0f - zNear / zFar);
  MatrixZero(m);
  m._11 = m._22 = scale * c;
  m._33 = q;
  // With _34 = s, w becomes s z, so the divide removes the factor s from every row.
  m._34 = s;
  m._43 = -q * zNear;
}

void MatrixLookAt(const TVector3& eye, const TVector3& at, const TVector3& up, TMatrix4& m) {
  TVector3 zaxis;
  V3Normalize(Sub(at, eye), zaxis);
  TVector3 xaxis;
  V3Cross(up, zaxis, xaxis);
  TVector3 yaxis;
  // yaxis is taken before xaxis is normalised; because zaxis is a unit vector perpendicular to
  // xaxis, yaxis has xaxis's length and both normalise alike. An up parallel to the view direction
  // gives zero axes.
  V3Cross(zaxis, xaxis, yaxis);
  V3Normalize(xaxis, xaxis);
  V3Normalize(yaxis, yaxis);
  // The axes go into the columns, so a point's dot products with them give its view x, y and z;
  // the last row subtracts the eye's, placing the eye at the origin.
  MatrixIdentity(m);
  m._11 = xaxis.x;
  m._21 = xaxis.y;
  m._31 = xaxis.z;
  m._12 = yaxis.x;
  m._22 = yaxis.y;
  m._32 = yaxis.z;
  m._13 = zaxis.x;
  m._23 = zaxis.y;
  m._33 = zaxis.z;
  m._41 = -V3Dot(xaxis, eye);
  m._42 = -V3Dot(yaxis, eye);
  m._43 = -V3Dot(zaxis, eye);
}

void MatrixInverse(const TMatrix4& m, TMatrix4& out) {
  LuMatrix lu;
  for (int i = 0; i < Size; ++i)
    for (int j = 0; j < Size; ++j) lu[i][j] = m.At(i, j);
  int pivots[Size];
  // For a matrix with an all-zero row, out is left as it was.
  if (!LuDecompose(lu, pivots)) return;
  TMatrix4 inverse;
  for (int j = 0; j < Size; ++j) {
    float column[Size] = {0.0f, 0.0f, 0.0f, 0.0f};
    column[j] = 1.0f;
    LuSolve(lu, pivots, column);
    for (int i = 0; i < Size; ++i) inverse.At(i, j) = column[i];
  }
  // out is written only at the end, so it may be m.
  out = inverse;
}

void MatrixMultiply(const TMatrix4& a, const TMatrix4& b, TMatrix4& out) {
  MatrixZero(out);
  for (int i = 0; i < Size; ++i)
    for (int j = 0; j < Size; ++j)
      for (int k = 0; k < Size; ++k) out.At(i, j) += b.At(i, k) * a.At(k, j);
}

void V3TransformCoord(const TMatrix4& m, const TVector3& v, TVector3& out) { V3ProjectInFront(m, v, out); }

bool V3ProjectInFront(const TMatrix4& m, const TVector3& v, TVector3& out) {
  const double x = v.x, y = v.y, z = v.z;
  // w is 1 over the homogeneous coordinate, the fourth column dotted with (v, 1) and summed in
  // double.
  const float w = SingleReciprocal(x * m._14 + y * m._24 + z * m._34 + m._44);
  out.x = static_cast<float>(x * m._11 + y * m._21 + z * m._31 + m._41) * w;
  out.y = static_cast<float>(x * m._12 + y * m._22 + z * m._32 + m._42) * w;
  out.z = static_cast<float>(x * m._13 + y * m._23 + z * m._33 + m._43) * w;
  // NaN fails both tests.
  return w > 0.0f && w <= std::numeric_limits<float>::max();
}

bool RayTriangle(const TVector3& orig, const TVector3& dir, const TVector3& p0,
                 const TVector3& p1, const TVector3& p2, float& t, float& u, float& v) {
  const TVector3 e1 = Sub(p1, p0);
  const TVector3 e2 = Sub(p2, p0);
  TVector3 p;
  V3Cross(dir, e2, p);
  const float det = V3Dot(e1, p);
  if (det < MinDet) return false;
  const TVector3 s = Sub(orig, p0);
  // u and v stay scaled by det until the hit is sure, so the tests compare them with det and only
  // a hit pays for the reciprocal.
  u = V3Dot(s, p);
  if (u < 0.0f || u > det) return false;
  TVector3 q;
  V3Cross(s, e1, q);
  v = V3Dot(dir, q);
  if (v < 0.0f || u + v > det) return false;
  t = V3Dot(e2, q);
  const float invDet = SingleReciprocal(det);
  t *= invDet;
  u *= invDet;
  v *= invDet;
  // A distance that overflowed (corners some 1e13 away) or is no number
  // places the hit nowhere.
  return std::isfinite(t);
}

bool PlaneFrom3Points(const TVector3& p1, const TVector3& p2, const TVector3& p3, float& a,
                      float& b, float& c, float& d) {
  TVector3 normal;
  V3Cross(Sub(p2, p1), Sub(p3, p1), normal);
  TVector3 p2xp3;
  // d = p1 . (p2 x p3) equals normal . p1, because expanding (p2 - p1) x (p3 - p1) leaves p2 x p3
  // plus terms perpendicular to p1; so the plane passes through p1.
  V3Cross(p2, p3, p2xp3);
  a = normal.x;
  b = normal.y;
  c = normal.z;
  d = V3Dot(p1, p2xp3);
  const float length = static_cast<float>(std::sqrt(LengthSquared(normal)));
  // The length is checked only after a, b, c and d are written, which is why a false return leaves
  // them unnormalised.
  if (std::fabs(length) < MinPlaneLength) return false;
  const float s = SingleReciprocal(length);
  a *= s;
  b *= s;
  c *= s;
  d *= s;
  return true;
}
