// 4x4 matrices for row vectors (v' = v * M), left-handed, as the sprite
// transform chain is written: world = centre * scale * rx * ry * rz * move,
// then the view and the orthographic projection.
#pragma once

#include <cmath>

namespace kiv {

// Every Mat4 starts as the identity, and each factory below changes only the entries it needs, so
// the other entries keep their identity values.
struct Mat4 {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  // Entry (i, j) is row i of this matrix times column j of b. With row vectors, A * B applies A
  // first and then B, so the transform chain reads left to right.
  Mat4 operator*(const Mat4& b) const {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        float s = 0;
        for (int k = 0; k < 4; ++k) s += m[i][k] * b.m[k][j];
        r.m[i][j] = s;
      }
    return r;
  }
  // v * M for the point (x, y, z, 1).
  void apply(float x, float y, float z, float out[4]) const {
    // The fourth output is w. It stays 1 under translation, scaling and rotation, whose last
    // column is untouched.
    for (int j = 0; j < 4; ++j) out[j] = x * m[0][j] + y * m[1][j] + z * m[2][j] + m[3][j];
  }

  static Mat4 translation(float x, float y, float z) {
    Mat4 r;
    r.m[3][0] = x, r.m[3][1] = y, r.m[3][2] = z;
    return r;
  }
  static Mat4 scaling(float x, float y, float z) {
    Mat4 r;
    r.m[0][0] = x, r.m[1][1] = y, r.m[2][2] = z;
    return r;
  }
  static Mat4 rotation_x(float a) {
    Mat4 r;
    const float c = std::cos(a), s = std::sin(a);
    // This gives y' = y·c − z·s and z' = y·s + z·c. For example, a = π/2 takes (0, 1, 0) to (0, 0,
    // 1).
    r.m[1][1] = c, r.m[1][2] = s, r.m[2][1] = -s, r.m[2][2] = c;
    return r;
  }
  static Mat4 rotation_y(float a) {
    Mat4 r;
    const float c = std::cos(a), s = std::sin(a);
    r.m[0][0] = c, r.m[0][2] = -s, r.m[2][0] = s, r.m[2][2] = c;
    return r;
  }
  static Mat4 rotation_z(float a) {
    Mat4 r;
    const float c = std::cos(a), s = std::sin(a);
    r.m[0][0] = c, r.m[0][1] = s, r.m[1][0] = -s, r.m[1][1] = c;
    return r;
  }
  static Mat4 ortho(float w, float h, float zn, float zf) {
    Mat4 r;
    // x in [−w/2, w/2] maps to [−1, 1], and z' = (z − zn) / (zf − zn), so zn goes to 0 and zf to
    // 1.
    r.m[0][0] = 2 / w, r.m[1][1] = 2 / h, r.m[2][2] = 1 / (zf - zn), r.m[3][2] = zn / (zn - zf);
    return r;
  }
  // Eye, target and up vector.
  static Mat4 look_at(const float eye[3], const float at[3], const float up[3]) {
    // The forward axis runs from eye to target. x = up × z and y = z × x complete the basis.
    float z[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
    normalise(z);
    float x[3];
    cross(up, z, x);
    normalise(x);
    float y[3];
    cross(z, x, y);
    Mat4 r;
    // The axes are stored as columns, so v * M projects a point onto each axis. The last row
    // subtracts the eye's projections, which puts the eye at the origin.
    for (int i = 0; i < 3; ++i) r.m[i][0] = x[i], r.m[i][1] = y[i], r.m[i][2] = z[i], r.m[i][3] = 0;
    r.m[3][0] = -dot(x, eye), r.m[3][1] = -dot(y, eye), r.m[3][2] = -dot(z, eye), r.m[3][3] = 1;
    return r;
  }

 private:
  static float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
  static void cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
  }
  static void normalise(float v[3]) {
    const float n = std::sqrt(dot(v, v));
    // A zero-length vector is left as it is rather than divided by zero.
    if (n > 0) v[0] /= n, v[1] /= n, v[2] /= n;
  }
};

}  // namespace kiv
