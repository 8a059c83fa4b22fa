// Screen-space rectangles queued in one batch of 512 triangles and drawn in
// one call, or drawn at once when batching is off; special quads (at a depth,
// the far backdrop, a world-space quad through mesh vertices) and debug lines.
#pragma once
#include "render/renderer_state.h"

struct MeshVertex;

constexpr DWORD R3D_QUAD_FVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// ARGB from float channels in 0..1 (each x 255, truncated, low 8 bits).
uint32_t r3d_pack_colour(float red, float green, float blue, float alpha);

void r3d_quad_flush(RendererState *state);
void r3d_quad_add(RendererState *state, float x, float y, float w, float h, float tu0, float tv0, float tu1, float tv1,
                  float red, float green, float blue, float alpha);
void r3d_quad_add_opaque(RendererState *state, float x, float y, float w, float h, float u_extent, float red,
                         float green, float blue);
void r3d_draw_quad_depth(RendererState *state, float z, float rhw, float x, float y, float w, float h, float tu0,
                         float tv0, float tu1, float tv1, float red, float green, float blue, float alpha);
void r3d_draw_backdrop_quad(RendererState *state, float width, float height);
void r3d_draw_vertex_quad(RendererState *state, const MeshVertex *a, const MeshVertex *b, const MeshVertex *c,
                          const MeshVertex *d, float alpha);
// A yellow world-space segment, drawn through the global renderer_state.
void r3d_draw_debug_line(float x1, float y1, float z1, float x2, float y2, float z2);
