// The 2D batch, screen quads and debug lines.
#include "render/batch2d.h"

#include <cstring>

#include "geometry/mesh.h"

namespace {

// Draws 2D rectangles, a textured world-space quad and debug lines through Direct 3D 9. Rectangles
// become four corners, which are either drawn at once as a fan or, when a batch buffer exists,
// copied into it as two triangles. The queue is drawn when it fills or when r3d_quad_flush is
// called, using the device state of that moment, so a flush must come before a texture or state
// change meant for later quads. The world quad, the lines and the backdrop bypass the queue and
// are drawn ahead of anything still waiting in it.
struct WorldQuadVertex {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(WorldQuadVertex) == 24, "quad_vb holds 24-byte vertices");

// Field order must follow the vertex format set in r3d_draw_debug_line: position, then colour.
struct LineVertex {
    float x, y, z;
    uint32_t colour;
};
static_assert(sizeof(LineVertex) == 16, "line_vb holds 16-byte vertices");

struct Rect {
    float x, y, w, h, tu0, tv0, tu1, tv1;
};

// Corners TL, TR, BR, BL.
void rect_corners(const Rect &r, float z, float rhw, uint32_t colour, QuadVertex out[4]) {
    // Going round the edge suits both a fan and the two-triangle split. Position 10, 20 with size
    // 30, 40 gives (10,20), (40,20), (40,60), (10,60).
    out[0] = {r.x, r.y, z, rhw, colour, r.tu0, r.tv0};
    out[1] = {r.x + r.w, r.y, z, rhw, colour, r.tu1, r.tv0};
    out[2] = {r.x + r.w, r.y + r.h, z, rhw, colour, r.tu1, r.tv1};
    out[3] = {r.x, r.y + r.h, z, rhw, colour, r.tu0, r.tv1};
}

void draw_fan(RendererState *s, const QuadVertex corners[4]) {
    s->device->SetFVF(R3D_QUAD_FVF);
    s->device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, corners, sizeof(QuadVertex));
}

// Queues the rectangle as (TL, TR, BR) and (TL, BR, BL), flushing first when
// the batch cannot take two more triangles.
void queue_rect(RendererState *s, const QuadVertex c[4]) {
    // Counts triangles and relies on growing by two: with room for 512, a count of 510 still fits
    // and 512 flushes first.
    if (s->quad_count > R3D_QUAD_BATCH_TRIANGLES - 1)
        r3d_quad_flush(s);
    // Three vertices per triangle, so a count of 4 starts writing at vertex 12.
    QuadVertex *out = s->quad_batch + s->quad_count * 3;
    const int order[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; i++)
        out[i] = c[order[i]];
    s->quad_count += 2;
}

// A rectangle of the first two operations: depth 0.01, drawn at once with rhw
// 2 / (far + near) or queued with rhw near + 0.1.
void add_rect(RendererState *s, const Rect &r, uint32_t colour) {
    QuadVertex c[4];
    if (!s->quad_batch) {
        rect_corners(r, 0.01f, 2.0f / (s->far_z + s->near_z), colour, c);
        draw_fan(s, c);
        return;
    }
    rect_corners(r, 0.01f, s->near_z + 0.1f, colour, c);
    queue_rect(s, c);
}

} // namespace

// The cast goes through a signed integer because converting a negative float straight to unsigned
// is undefined. Red 1, green 0.5, blue 0, alpha 1 gives 0xFFFF7F00. Values above 1 wrap instead of
// clamping: 2.0 becomes 510, then 0xFE.
uint32_t r3d_pack_colour(float red, float green, float blue, float alpha) {
    auto channel = [](float v) { return (uint32_t)(int32_t)(v * 255.0f) & 0xFF; };
    return channel(alpha) << 24 | channel(red) << 16 | channel(green) << 8 | channel(blue);
}

void r3d_quad_flush(RendererState *s) {
    if (s->quad_count <= 0 || !s->quad_batch)
        return;
    s->device->SetFVF(R3D_QUAD_FVF);
    s->device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)s->quad_count, s->quad_batch, sizeof(QuadVertex));
    // Resetting the count makes the next rectangle overwrite the batch from its start.
    s->quad_count = 0;
}

void r3d_quad_add(RendererState *s, float x, float y, float w, float h, float tu0, float tv0, float tu1, float tv1,
                  float red, float green, float blue, float alpha) {
    add_rect(s, {x, y, w, h, tu0, tv0, tu1, tv1}, r3d_pack_colour(red, green, blue, alpha));
}

// The texture's full height is used, but its width only up to u_extent; 0.25 shows the left
// quarter.
void r3d_quad_add_opaque(RendererState *s, float x, float y, float w, float h, float u_extent, float red, float green,
                         float blue) {
    add_rect(s, {x, y, w, h, 0.0f, 0.0f, u_extent, 1.0f}, r3d_pack_colour(red, green, blue, 1.0f));
}

void r3d_draw_quad_depth(RendererState *s, float z, float rhw, float x, float y, float w, float h, float tu0,
                         float tv0, float tu1, float tv1, float red, float green, float blue, float alpha) {
    QuadVertex c[4];
    rect_corners({x, y, w, h, tu0, tv0, tu1, tv1}, z, rhw, r3d_pack_colour(red, green, blue, alpha), c);
    if (s->quad_batch)
        queue_rect(s, c);
    else
        draw_fan(s, c);
}

// Opaque black, just nearer than the far limit of 1.0, so it passes a less-than depth test against
// a buffer cleared to 1.0.
void r3d_draw_backdrop_quad(RendererState *s, float width, float height) {
    QuadVertex c[4];
    rect_corners({0, 0, width, height, 0, 0, 1, 1}, 0.99999f, 1.0f / s->far_z, 0xFF000000u, c);
    draw_fan(s, c);
}

// Corners must be given in order round the edge, since the fan makes (a, b, c) and (a, c, d).
// Without a buffer, or if it cannot be locked, nothing is drawn.
void r3d_draw_vertex_quad(RendererState *s, const MeshVertex *a, const MeshVertex *b, const MeshVertex *c,
                          const MeshVertex *d, float alpha) {
    if (!s->quad_vb)
        return;
    uint32_t colour = r3d_pack_colour(1.0f, 1.0f, 1.0f, alpha);
    WorldQuadVertex *v = nullptr;
    if (FAILED(s->quad_vb->Lock(0, 0, (void **)&v, 0)) || !v)
        return;
    const MeshVertex *corners[4] = {a, b, c, d};
    for (int i = 0; i < 4; i++)
        v[i] = {corners[i]->pos.x, corners[i]->pos.y, corners[i]->pos.z, colour, corners[i]->uv[0], corners[i]->uv[1]};
    s->quad_vb->Unlock();
    s->device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    // Set on every call because DrawPrimitiveUP, used for the rectangles, clears stream 0.
    s->device->SetStreamSource(0, s->quad_vb, 0, sizeof(WorldQuadVertex));
    s->device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0, 2);
}

void r3d_draw_debug_line(float x1, float y1, float z1, float x2, float y2, float z2) {
    RendererState *s = &renderer_state;
    if (!s->line_vb)
        return;
    LineVertex *v = nullptr;
    if (FAILED(s->line_vb->Lock(0, 0, (void **)&v, 0)) || !v)
        return;
    v[0] = {x1, y1, z1, 0xFFFFFF00u};
    v[1] = {x2, y2, z2, 0xFFFFFF00u};
    s->line_vb->Unlock();
    s->device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    s->device->SetStreamSource(0, s->line_vb, 0, sizeof(LineVertex));
    s->device->DrawPrimitive(D3DPT_LINELIST, 0, 1);
}
