// The 3-vector helpers every layer shares, over the Vec3 of base/matrix.h:
// sums, differences and scaling, the dot and cross products, lengths and
// distances, and the unit vector. A point kept as three floats becomes a Vec3
// with vec3::from. Each computes in single precision in the order written
// here (x, then y, then z), which the results of the callers depend on.
#pragma once
#include <cmath>

#include "base/matrix.h"

namespace vec3 {

inline Vec3 from(const float p[3]) { return {p[0], p[1], p[2]}; }
inline Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 scale(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline float distance(Vec3 a, Vec3 b) { return length(sub(a, b)); }
// Across the ground: x and z only (the up axis is -Y).
inline float horizontal_distance(Vec3 a, Vec3 b)
{
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}
// a divided by its length; a vector without length is returned as it is.
inline Vec3 normalised(Vec3 a)
{
    const float n = length(a);
    return n > 0.0f ? Vec3{a.x / n, a.y / n, a.z / n} : a;
}

}  // namespace vec3
