// The mirror images of the rooms near flat zones: before the main view, for
// every plane group with a zone in view, the nearby rooms in front of the
// group's plane are drawn reflected in it (far to near, culling swapped since
// the mirror reverses the winding), followed by the reflected particles of the
// lights. The main view is drawn afterwards over the same colour buffer.
#pragma once
#include <cstdint>

#include "base/matrix.h"

// Rooms farther than this from the camera are not reflected.
constexpr float REFLECTION_RANGE = 13.0f;

// The reflection in the plane a x + b y + c z + d = 0 (unit normal): a row
// vector p goes to p - 2 (a p.x + b p.y + c p.z + d) (a, b, c).
Matrix4 reflection_matrix(const float plane[4]);

// Lists the zones reflected in plane group g (their frame marks set, every
// other zone's cleared) into `zones`, farthest first; the zones' pass marks
// must already mark the group's neighbourhood. Returns the count.
int32_t reflection_zone_list(int32_t g, int32_t *zones, int32_t capacity);

// Draws the reflections; width is that of the current render target.
void draw_planar_reflections(float width);
