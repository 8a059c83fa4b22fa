// The cell grid of a shape-6 body's mesh: at most 3 x 3 x 3 cells with
// bounding spheres, so that polygon tests skip the faces of far cells.
#pragma once
#include "physics/physics_records.h"

// A new grid (the caller owns it) over the box of the mesh's base vertex
// positions, split into cubes of a third of its longest extent (at most 3 cells
// per axis). Stamps the mesh: each vertex's cell field gets its cell index and
// each face's cell byte the cell of one of its corners (two corners sharing a
// cell win). A flat or single-point mesh gets one cell along its empty axes
// and cell indices 0 there. A mesh whose faces name vertices it does not have
// is refused with a message (null).
ShapeCellGrid *phys_build_mesh_cell_grid(Mesh *mesh);
