#pragma once
// Vectors and 4 x 4 matrices of Singles in Direct3D's conventions: row vectors
// multiplied on the left (p becomes p x M), translation in the last row, a
// left-handed camera looking along +z. Angles are radians here.
//
// Where a routine scales by a reciprocal, the reciprocal is computed once,
// rounded to a Single, and the components are multiplied by it. Nothing here
// throws. Degenerate input never stops the program: a zero vector normalises
// to the zero vector, a zero direction turns like +z, and MatrixInverse of a
// matrix with an all-zero row leaves its output unchanged. Other divisions by
// zero give IEEE values (for instance V3TransformCoord of a point whose w is 0).
#include <cstdint>

struct TVector3 {
  float x, y, z;
};

// Sixteen Singles in row order, the memory layout of a Direct3D matrix.
struct TMatrix4 {
  float _11, _12, _13, _14;
  float _21, _22, _23, _24;
  float _31, _32, _33, _34;
  float _41, _42, _43, _44;

  // Element (row, column), both 0-based; no range check.
  float& At(int row, int column);
  float At(int row, int column) const;
};

// dst := src / |src|; dst may be src.
void V3Normalize(const TVector3& src, TVector3& dst);
// out := a x b; out must differ from a and b.
inline void V3Cross(const TVector3& a, const TVector3& b, TVector3& out) {
  out.x = a.y * b.z - a.z * b.y;
  out.y = a.z * b.x - a.x * b.z;
  out.z = a.x * b.y - a.y * b.x;
}
inline float V3Dot(const TVector3& a, const TVector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

void MatrixZero(TMatrix4& m);
void MatrixIdentity(TMatrix4& m);
void MatrixTranslation(const TVector3& v, TMatrix4& m);
// Rotation by angle about a unit axis; a positive angle about +z turns +x towards +y.
void MatrixRotationAxis(const TVector3& axis, TMatrix4& m, float angle);
// The rotation that turns +z into the direction of dir.
void MatrixRotationToDir(const TVector3& dir, TMatrix4& m);
// Perspective with a square aspect, multiplied through by sin(fov / 2): after the
// divide, x' = scale * cot(fov / 2) * x / z, and z' runs from 0 at zNear to 1 at zFar.
void MatrixProjection(TMatrix4& m, float zNear, float zFar, float fov, float scale);
// Left-handed view matrix.
void MatrixLookAt(const TVector3& eye, const TVector3& at, const TVector3& up, TMatrix4& m);
// out := inverse of m (LU decomposition with scaled partial pivoting); out may be
// m. Never reports failure: a zero pivot is replaced by 1e-20.
void MatrixInverse(const TMatrix4& m, TMatrix4& out);
// out := b x a, the matrix that applies b first and a second; out must differ
// from a and b.
void MatrixMultiply(const TMatrix4& a, const TMatrix4& b, TMatrix4& out);
// out := (v, 1) x m divided by its w; out must differ from v.
void V3TransformCoord(const TMatrix4& m, const TVector3& v, TVector3& out);
// V3TransformCoord, bit for bit, telling whether the point lies before the
// eye's plane: true when w is positive and its reciprocal a finite Single.
// Through a camera's view and projection (w the view depth times a positive
// factor) a point at or behind the eye's plane gives false: its projection is
// mirrored through the view's centre, or no number.
bool V3ProjectInFront(const TMatrix4& m, const TVector3& v, TVector3& out);
// Does the ray hit the front of the triangle (corners clockwise as seen from
// orig)? On a hit t is the distance along dir in units of |dir| (negative
// behind orig), u and v the weights of p1 and p2; a distance that is no finite
// number is no hit. On a miss t, u and v may hold partial values.
bool RayTriangle(const TVector3& orig, const TVector3& dir, const TVector3& p0,
                 const TVector3& p1, const TVector3& p2, float& t, float& u, float& v);
// The normalised plane a x + b y + c z = d through three points. False (with
// the unnormalised values) when the points are (nearly) collinear.
bool PlaneFrom3Points(const TVector3& p1, const TVector3& p2, const TVector3& p3, float& a,
                      float& b, float& c, float& d);
