// The 3-vector helpers of the geometry operations (adjacency, contact tests,
// contours and the BSP code) and of the physics: the shared ones of
// base/vec3.h, and those only these need.
#pragma once
#include <cmath>

#include "base/matrix.h"
#include "base/vec3.h"

namespace geo {

using vec3::add;
using vec3::cross;
using vec3::distance;
using vec3::dot;
using vec3::length;
using vec3::scale;
using vec3::sub;

// a + (b - a) t
inline Vec3 lerp(Vec3 a, Vec3 b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t}; }
inline float axis_value(Vec3 a, int axis) { return axis == 0 ? a.x : (axis == 1 ? a.y : a.z); }
// Unit vector of a by its reciprocal length (the geometry's results depend on
// the product); a vector without length is returned as it is.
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
