// Lighting geometry for scene files that store no lightmaps: the loader
// computes the lightmaps of such a file and draws the lighting geometry with
// the block numbers and second texture coordinates the file gives, so the
// file must give what the computation will allocate.
#pragma once
#include <cstdint>

#include "tools/writers/scene_writer.h"

// Makes the description a file that stores no lightmaps (no lightmap
// section) and makes every lighting-geometry object a copy of its main
// object with the blocks and uv2 the load-time lightmap computation gives
// that object: base blocks 0 to 7, then eight blocks per face group, objects
// in slot order, objects with a skeleton or marked in `lightmap_skip` left
// out (their lighting geometry stays as it is). The uv2 are those of
// lightmap size 16, which the loader refits to a smaller size. Returns the
// number of blocks the computation will hold.
int32_t scene_writer_computed_lighting(SceneFileDescription *description, int32_t resolution_mode);

// The scene draws an object's lighting geometry. Its passes cull clockwise
// faces of open zones (kind 2) and counter-clockwise faces of rooms and
// objects, so the lighting geometry of an open zone takes the opposite
// winding of its main object, whose faces (normals, collisions) turn towards
// the inside. Nothing for other kinds.
void scene_writer_wind_lit_geometry(SceneWriterObject *lit);
