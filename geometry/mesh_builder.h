// The mesh builder: large vertex and face arrays into which meshes are
// appended one after another, and from which one new Mesh is made. The
// world set-up, the scene loader, the face-patch builder, the modelling script
// and the plants merge meshes through it; it also carries the face-adjacency
// operations that work on its arrays.
//
// Indices are 32-bit throughout: a large builder holds 900,000 vertices, so
// neighbour links live in the builder's own table (the faces' 16-bit nb get a
// copy only where the index fits). Capacities are stored and every append
// checks them: an append that does not fit adds nothing and returns false.
// Everything an append does not set is zero.
#pragma once
#include <cstdint>

#include "geometry/mesh.h"

struct MeshBuilderIndex;  // spatial index of the welded merge

struct MeshBuilder {
    int32_t vertex_count = 0;  // vertices appended so far
    int32_t face_count = 0;    // faces appended so far
    MeshVertex *vertices = nullptr;
    MeshFace *faces = nullptr;
    int32_t vertex_capacity = 0;
    int32_t face_capacity = 0;
    // Per face and edge (0-1, 1-2, 2-0): the face across it, -1 none; filled by
    // meshop_link_neighbours (3 x face_capacity entries).
    int32_t *neighbours = nullptr;
    MeshBuilderIndex *index = nullptr;
};

constexpr int32_t MESH_BUILDER_LARGE_VERTICES = 900000;
constexpr int32_t MESH_BUILDER_LARGE_FACES = 300000;

void meshop_builder_init_large(MeshBuilder *builder);
// Allocates zeroed arrays of the given capacities; counts 0.
void meshop_builder_init(int32_t vertex_capacity, MeshBuilder *builder, int32_t face_capacity);
// Releases the arrays and tables; the builder is left empty.
void meshop_builder_free(MeshBuilder *builder);

// Sets every face's vertex pointers into the builder's vertices.
void meshop_builder_link_faces(MeshBuilder *builder);
// Appends the mesh's transformed geometry (tpos, tnormal; the mesh must have
// been transformed) or its object-space geometry.
bool meshop_builder_append_transformed(MeshBuilder *builder, const Mesh *mesh);
bool meshop_builder_append(MeshBuilder *builder, const Mesh *mesh);
// Appends every face as a part of its own with three vertices of its own, u
// and v shifted below their integer cell: u' = u - (trunc(min u) + 1). The
// mesh's face parts become 1 .. n (16-bit) and its vertex marks are scratch.
bool meshop_split_parts_into_builder(MeshBuilder *builder, Mesh *mesh);
// Appends the mesh plane by plane: each part is one plane (connected or not)
// whose faces share vertices. Returns 0, or -1 when the builder is full.
int32_t meshop_split_parts(MeshBuilder *builder, Mesh *mesh);
// Appends a welded, transformed copy of the mesh, sharing existing builder
// vertices closer than distance; faces that collapse or turn over are dropped.
// The mesh's morph frames are freed (frame_count 0). The builder's vertices
// are indexed by position as they come; a user that moves builder vertices in
// place between merges resets the counts first.
bool meshop_builder_merge_welded(Mesh *mesh, MeshBuilder *builder, float distance);
// A new mesh holding the builder's contents (normals as stored, faces linked).
Mesh *meshop_builder_to_mesh(const MeshBuilder *builder);

// The face across the edge from corner 0 to 1 (1 to 2, 2 to 0) of face a: the
// lowest other face holding that edge reversed, or -1.
int32_t meshop_find_edge_neighbour_01(const MeshBuilder *builder, int32_t a);
int32_t meshop_find_edge_neighbour_12(const MeshBuilder *builder, int32_t a);
int32_t meshop_find_edge_neighbour_20(const MeshBuilder *builder, int32_t a);
// Fills the neighbour table (and nb where the index fits in 16 bits).
void meshop_link_neighbours(MeshBuilder *builder);
// Gives group g to the region around face f whose normals lie within the
// coincident tolerance of reference face ref's (after meshop_link_neighbours).
void meshop_flood_coplanar(MeshBuilder *builder, int32_t f, int32_t ref, int32_t g);
// Unit normal (p2 - p0) x (p1 - p0) from the first usable corner; false (normal
// untouched) when every corner is degenerate.
bool meshop_face_normal_from_positions(const MeshVertex *vertices, MeshFace *face);
