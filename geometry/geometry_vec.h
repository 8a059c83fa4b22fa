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
// Unit vector of a; a vector without length is returned as it is.
inline Vec3 unit(Vec3 a) {
    float len = length(a);
    return len > 0.0f ? scale(a, 1.0f / len) : a;
}
inline Vec3 centroid(const Vec3 p[3]) {
    return {(p[0].x + p[1].x + p[2].x) / 3.0f, (p[0].y + p[1].y + p[2].y) / 3.0f, (p[0].z + p[1].z + p[2].z) / 3.0f};
}
// Signed distance of p from the plane n.p + dist = 0 (in units of |n|).
inline float plane_distance(Vec3 normal, float dist, Vec3 p) { return dot(normal, p) + dist; }

}  // namespace geo
