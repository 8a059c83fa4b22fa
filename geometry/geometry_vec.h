// Small 3-vector helpers shared by the geometry operations (adjacency, contact
// tests, contours and the BSP code).
#pragma once
#include <cmath>

#include "base/matrix.h"

namespace geo {

inline Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 scale(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(Vec3 a) { return sqrtf(dot(a, a)); }
inline float distance(Vec3 a, Vec3 b) { return length(sub(a, b)); }
// a + (b - a) t
inline Vec3 lerp(Vec3 a, Vec3 b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t}; }
inline float axis_value(Vec3 a, int axis) { return axis == 0 ? a.x : (axis == 1 ? a.y : a.z); }

}  // namespace geo
