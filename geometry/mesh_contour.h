// Contours: closed loops of vertex indices (an int list; the entry after the
// last is the first) into a vertex array, of which only pos is read. The
// clean-up passes read the tolerances in force at the time of the call.
#pragma once
#include <cstdint>

#include "base/list.h"
#include "geometry/mesh.h"

// Inserts the whole of hole B into outline A behind A's position k, starting
// and ending at B's position j, and returns to A's entry k: A grows by m + 2.
void mesh_contour_splice(int32_t k, IntList *outline, IntList *hole, int32_t j);
// Removes points that coincide with the next one, then points where the outline
// turns back on itself.
void mesh_contour_remove_spikes(IntList *contour, const MeshVertex *vertices);
// Removes points that coincide with the next one and points whose two edges lie
// on one line.
void mesh_contour_remove_redundant(IntList *contour, const MeshVertex *vertices);
