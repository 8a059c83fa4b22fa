// The silhouette rasteriser and the plant coverage maps.
#include "scene/plant_shadow_raster.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/matrix.h"
#include "geometry/mesh.h"
#include "scene/plant_records.h"
#include "scene/scene_record.h"

// The two texture stages multiply: Tex by the diffuse colour, then that result by Shadow, in
// colour and alpha alike. Decal shifts only the second coordinate set, so the shadow can move
// while the card's own picture stays in place. Depth is tested but not written, so cards drawn
// with this effect do not hide what is drawn after them.
const char *const shadow_effect_script =
    "[VERTEXFORMAT]\n"
    "\tXYZ DIFFUSE TEX0 TEX1\n"
    "[DEFINES]\n"
    "\tCONST one=1.0,1.0,1.0,1.0;\n"
    "\tTEXTURE Tex;\n"
    "\tTEXTURE Shadow;\n"
    "\tVECTOR Decal;\n"
    "\tMATRIX WORLD;\n"
    "\tMATRIX VIEWPROJ;\n"
    "[TECHNIQUE]\tAll Cards\n"
    "[PASS0]\n"
    "\t[POSITION]\n"
    "\t\ttmp=iPos*4WORLD;\n"
    "\t\toPos=tmp*4VIEWPROJ;\n"
    "\t[DIFFUSE]\n"
    "\t\toDiffuse=iDiffuse;\n"
    "\t[MAPPING0]\n"
    "\t\toTexture0.x=iTexture0.x;\n"
    "\t\toTexture0.y=iTexture0.y;\n"
    "\t[MAPPING1]\n"
    "\t\toTexture1.x=iTexture1.x + Decal.x;\n"
    "\t\toTexture1.y=iTexture1.y + Decal.y;\n"
    "\t[RENDER_STATE]\n"
    "\t\tShadeMode\tSmooth\n"
    "\t\tTexture[0]\tTex\n"
    "\t\tTexture[1]\tShadow\n"
    "\t\tColorOp[0]\tModulate\n"
    "\t\tColorArg1[0]\tTexture\n"
    "\t\tColorArg2[0]\tDiffuse\n"
    "\t\tAlphaOp[0]\tModulate\n"
    "\t\tAlphaArg1[0]\tTexture\n"
    "\t\tAlphaArg2[0]\tDiffuse\n"
    "\t\tColorOp[1]\tModulate\n"
    "\t\tColorArg1[1]\tTexture\n"
    "\t\tColorArg2[1]\tCurrent\n"
    "\t\tAlphaOp[1]\tModulate\n"
    "\t\tAlphaArg1[1]\tTexture\n"
    "\t\tAlphaArg2[1]\tCurrent\n"
    "\t\tZBuffer\tTrue\n"
    "\t\tZBufferWrite\tFalse\n"
    "\t\tTextureCoordinate[0]\tTexCoo0\n"
    "\t\tTextureCoordinate[1]\tTexCoo1\n"
    "[END]\n"
    "\n";

namespace {

// Coverage at or below this leaves a pixel untouched. The smallest non-zero texel, 1/255 or about
// 0.004, still passes, so only texels of 0 are dropped.
constexpr float kCoverageThreshold = 0.001f;

// Normalised 1/depth between the target's near and far planes.
float depth_value(const RasterTarget *t, float depth) {
    // Near maps to 0 and far to 1. With planes 1 and 2, a depth of 4/3 gives (0.75 - 1) / (0.5 -
    // 1) = 0.5.
    const float inv_near = 1.0f / t->near_plane, inv_far = 1.0f / t->far_plane;
    return (1.0f / depth - inv_near) / (inv_far - inv_near);
}

// Values where an edge crosses a row: x in pixels, depth already normalised by depth_value.
struct EdgeValues {
    float x, depth, u, v;
};

EdgeValues edge_at(const RasterCorner &a, const float *uva, float da, const RasterCorner &b, const float *uvb, float db,
                   float y) {
    // A horizontal edge has no height to divide by, so it yields corner a's values.
    const float t = b.y != a.y ? (y - a.y) / (b.y - a.y) : 0.0f;
    return {a.x + (b.x - a.x) * t, da + (db - da) * t, uva[0] + (uvb[0] - uva[0]) * t, uva[1] + (uvb[1] - uva[1]) * t};
}

bool depth_passes(const RasterTarget *t, float depth, float stored) {
    // Mode 0 keeps the smaller depth and mode 1 the larger; with another mode each pixel passes,
    // whatever is stored.
    if (t->depth_mode == 0) return depth < stored;
    if (t->depth_mode == 1) return depth > stored;
    return true;
}

int32_t wrap(int32_t i, int32_t n) {
    // The remainder keeps the sign of i, so negatives are moved up by n: -1 with n = 16 gives 15.
    // n must be above 0, which raster_span checks before sampling.
    i %= n;
    return i < 0 ? i + n : i;
}

}  // namespace

// Fills the half-open range from start up to but not including end; note that end comes first in
// the parameters. Rows outside the target and empty or reversed ranges draw nothing.
void raster_span(RasterTarget *t, int32_t row, int32_t end, int32_t start, const RasterSpanValues &v) {
    if (!t->pixels || row < 0 || row >= t->height || end <= 0 || start >= t->width || end <= start) return;
    const float length = float(end - start);
    const int32_t from = start < 0 ? 0 : start;
    const int32_t to = end > t->width ? t->width : end;
    for (int32_t x = from; x < to; x++) {
        // Measured from the unclipped start, so cutting a span at the target's edge does not shift
        // its texture or depth. For start -4 and end 4, the first pixel drawn, x = 0, has f = 0.5.
        const float f = (float(x) - float(start)) / length;
        const float depth = v.depth_start + (v.depth_end - v.depth_start) * f;
        // Without a texture these values stand and the pixel is painted 0; with one, the texel is
        // the opacity of a white layer.
        float a = 1.0f, blend = 0.0f;
        if (t->texture && t->texture_width > 0 && t->texture_height > 0) {
            const float u = v.u_start + (v.u_end - v.u_start) * f;
            const float w = v.v_start + (v.v_end - v.v_start) * f;
            const int32_t tx = wrap(int32_t(u * float(t->texture_width)), t->texture_width);
            const int32_t ty = wrap(int32_t(w * float(t->texture_height)), t->texture_height);
            a = float(t->texture[size_t(ty) * size_t(t->texture_width) + size_t(tx)]) / 255.0f;
            blend = 1.0f;
        }
        RasterPixel &p = t->pixels[size_t(row) * size_t(t->width) + size_t(x)];
        if (!depth_passes(t, depth, p.depth) || !(a > kCoverageThreshold)) continue;
        uint32_t colour = 0;
        for (int32_t c = 0; c < 3; c++) {
            const float old = float((p.colour >> (8 * c)) & 0xFF);
            // Moves the old value towards 255 by the fraction a, so overlapping textured layers
            // add up: from 0, a = 0.5 gives 127, and another such layer about 191.
            const int32_t value = int32_t((old / 255.0f * (1.0f - a) + blend * a) * 255.0f);
            colour |= uint32_t(value < 0 ? 0 : value > 255 ? 255 : value) << (8 * c);
        }
        // Bits 24 to 31 become 0, since only three channels are rebuilt.
        p.colour = colour;
        p.depth = depth;
    }
}

// Turns the corner order so that the topmost corner comes first, then fills row by row between two
// edges. The turn is cyclic, which preserves the winding that the culling test relies on.
void raster_triangle(RasterTarget *t, const RasterCorner corners[3], const float uv[3][2]) {
    if (!t->pixels) return;
    RasterCorner c[3];
    const float *tc[3];
    float d[3];
    int32_t first = 0;
    if (corners[2].y < corners[0].y && corners[2].y < corners[1].y) first = 2;
    else if (corners[0].y > corners[1].y) first = 1;
    // Compare after truncation, as drawn.
    for (int32_t k = 0; k < 3; k++) {
        const RasterCorner &src = corners[(first + k) % 3];
        c[k] = {truncf(src.x), truncf(src.y), src.depth};
        tc[k] = uv[(first + k) % 3];
        d[k] = depth_value(t, src.depth);
    }
    // Drops triangles of the opposite winding. Corners (0,0), (4,0), (0,4) give 16 and are kept:
    // corner 1 lies to the right of corner 2, as the left and right edges below assume.
    if ((c[1].x - c[0].x) * (c[2].y - c[0].y) - (c[2].x - c[0].x) * (c[1].y - c[0].y) < 0.0f) return;
    // Edge 0-2 starts each row, edge 0-1 ends it; below the middle corner
    // the shorter side continues along 1-2.
    const float bottom = fmaxf(c[1].y, c[2].y);
    // The bottom row is excluded, so triangles that meet at a row do not both blend into it.
    int32_t row_from = int32_t(c[0].y), row_to = int32_t(bottom);
    if (row_from < 0) row_from = 0;
    if (row_to > t->height) row_to = t->height;
    for (int32_t row = row_from; row < row_to; row++) {
        const float y = float(row);
        EdgeValues left, right;
        // For corners (0,0), (4,2), (0,4), row 3 has left x = 0 on edge 0-2 and right x = 2
        // halfway along edge 1-2, so pixels 0 and 1 are filled.
        if (y < c[2].y) left = edge_at(c[0], tc[0], d[0], c[2], tc[2], d[2], y);
        else left = edge_at(c[2], tc[2], d[2], c[1], tc[1], d[1], y);
        if (y < c[1].y) right = edge_at(c[0], tc[0], d[0], c[1], tc[1], d[1], y);
        else right = edge_at(c[1], tc[1], d[1], c[2], tc[2], d[2], y);
        const RasterSpanValues v = {left.depth, right.depth, left.u, right.u, left.v, right.v};
        // The end is rounded and the start truncated: if both edges cross at 2.5, the span is 2 to
        // 3 and one pixel is still drawn.
        raster_span(t, row, int32_t(right.x + 0.5f), int32_t(left.x), v);
    }
}

// Builds the box in scene coordinates from the level meshes, so it must run while they are still
// held. Without a growth record only level 0 is read.
void scene_compute_plant_bounds(PlantInstance *p) {
    float lo[3] = {100000.0f, 100000.0f, 100000.0f}, hi[3] = {-100000.0f, -100000.0f, -100000.0f};
    const int32_t top = p->growth ? p->growth->top_level : 0;
    for (int32_t l = 0; l <= top && l < PLANT_LEVELS; l++) {
        const Mesh *m = p->level_meshes[l];
        if (!m) continue;
        for (int32_t v = 0; v < m->vertex_count; v++) {
            const float q[3] = {m->vertices[v].pos.x, m->vertices[v].pos.y, m->vertices[v].pos.z};
            for (int c = 0; c < 3; c++) {
                // Vertices are scaled by 1.5 about the plant's position: at position 10,
                // coordinates from -2 to 4 give a box from 7 to 16.
                const float w = p->position[c] + 1.5f * q[c];
                lo[c] = fminf(lo[c], w);
                hi[c] = fmaxf(hi[c], w);
            }
        }
    }
    for (int c = 0; c < 3; c++) {
        p->box_min[c] = lo[c];
        p->box_max[c] = hi[c];
        p->box_centre[c] = (lo[c] + hi[c]) * 0.5f;
    }
    // Set even when no mesh was found; the box then stays inverted, with its centre at 0.
    p->bounds_done = 1;
}

namespace {

// Full coverage for trunk and branches. A null texture would not do, because raster_span then
// paints 0 instead of 255.
const uint8_t kSolidMap[16 * 16] = {
#define ROW 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255
    ROW, ROW, ROW, ROW, ROW, ROW, ROW, ROW, ROW, ROW, ROW, ROW, ROW, ROW, ROW, ROW
#undef ROW
};

// Fits the box lo to hi onto w by h pixels; axes names the coordinates used for column, row and
// depth. The extents must be non-zero, which the caller checks.
void draw_mesh(RasterTarget *t, const Mesh *m, const float lo[3], const float hi[3], int32_t axes[3], bool use_tpos,
               float offset, int32_t w, int32_t h) {
    for (int32_t f = 0; f < m->face_count; f++) {
        const MeshFace &face = m->faces[f];
        if (!mesh_face_corners_valid(m, face)) continue;
        RasterCorner c[3];
        float uv[3][2];
        for (int k = 0; k < 3; k++) {
            const MeshVertex &v = m->vertices[face.v[k]];
            const Vec3 p = use_tpos ? v.tpos : v.pos;
            const float q[3] = {p.x, p.y, p.z};
            const float a = q[axes[0]], b = q[axes[1]], z = q[axes[2]];
            c[k].x = (a - lo[axes[0]]) / (hi[axes[0]] - lo[axes[0]]) * float(w) - offset;
            c[k].y = (b - lo[axes[1]]) / (hi[axes[1]] - lo[axes[1]]) * float(h);
            // Depth runs from 1 to 2 across the box, so depth_value never divides by zero here.
            c[k].depth = (z - lo[axes[2]]) / (hi[axes[2]] - lo[axes[2]]) + 1.0f;
            uv[k][0] = v.uv[0];
            uv[k][1] = v.uv[1];
        }
        raster_triangle(t, c, uv);
    }
}

// Only ever grows the box, so one box can gather several meshes; the caller starts it inverted.
// With use_tpos, mesh_transform must have run on the mesh first.
void widen(const Mesh *m, bool use_tpos, float lo[3], float hi[3]) {
    for (int32_t v = 0; v < m->vertex_count; v++) {
        const Vec3 p = use_tpos ? m->vertices[v].tpos : m->vertices[v].pos;
        const float q[3] = {p.x, p.y, p.z};
        for (int c = 0; c < 3; c++) lo[c] = fminf(lo[c], q[c]), hi[c] = fmaxf(hi[c], q[c]);
    }
}

}  // namespace

// Returns a w by h byte map of the near form, allocated with malloc or calloc, which the caller
// must release with free. Null means a bad index or size, an absent plant or growth record, or a
// failed allocation of the result.
uint8_t *plant_rasterise_shadow(SceneRecord *s, int32_t i, int32_t w, int32_t h, const uint8_t *map, int32_t mw,
                                int32_t mh) {
    if (i < 0 || i >= SCENE_MAX_PLANTS || w <= 0 || h <= 0) return nullptr;
    PlantInstance *plant = s->plants[i][0];
    if (!plant || !plant->growth) return nullptr;
    const int32_t top = plant->growth->top_level < PLANT_LEVELS ? plant->growth->top_level : PLANT_LEVELS - 1;
    std::vector<RasterPixel> pixels(size_t(w) * size_t(h), RasterPixel{0, 10000.0f});
    RasterTarget t;
    t.pixels = pixels.data();
    t.width = w;
    t.height = h;
    // Each pixel passes the depth test, so layers accumulate coverage instead of the nearest one
    // hiding the rest.
    t.depth_mode = 2;
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    // Non-zero mode draws all levels as seen along the sun direction; otherwise only the leaf
    // level is drawn, projected along the vertical axis.
    const bool along_sun = s->plant_shadow_mode != 0;
    if (along_sun) {
        Matrix4 view;
        mat4_look_along(&view, Vec3{0, 0, 0}, s->sun_direction);
        Matrix4 normal_matrix = view;
        // The box must cover all levels before any is drawn, since they share one scale.
        for (int32_t l = 0; l <= top; l++) {
            Mesh *m = plant->level_meshes[l];
            if (!m) continue;
            mesh_transform(&normal_matrix, &view, m);
            widen(m, true, lo, hi);
        }
    } else if (plant->level_meshes[top]) {
        widen(plant->level_meshes[top], false, lo, hi);
    }
    // A flat silhouette (or none) covers nothing: no division by a zero extent.
    for (int c = 0; c < 3; c++)
        if (!(hi[c] > lo[c])) return static_cast<uint8_t *>(calloc(size_t(w) * size_t(h), 1));

    if (along_sun) {
        float offset = 0.0f;
        if (const Mesh *base = plant->level_meshes[0]) {
            float best = 0.0f;
            float best_x = lo[0];
            // Finds the trunk vertex with the largest transformed y and shifts the picture so that
            // it lands on column w / 2. With w = 64 and that vertex three quarters across, the
            // offset is 48 - 32 = 16.
            for (int32_t v = 0; v < base->vertex_count; v++) {
                const Vec3 p = base->vertices[v].tpos;
                const float r = (p.y - lo[1]) / (hi[1] - lo[1]) * float(h);
                if (r > best) best = r, best_x = p.x;
            }
            offset = (best_x - lo[0]) / (hi[0] - lo[0]) * float(w) - float(w / 2);
        }
        int32_t axes[3] = {0, 1, 2};
        for (int32_t l = 0; l <= top; l++) {
            const Mesh *m = plant->level_meshes[l];
            if (!m) continue;
            const bool leaves = l == top;
            t.texture = leaves ? map : kSolidMap;
            t.texture_width = leaves ? mw : 16;
            t.texture_height = leaves ? mh : 16;
            draw_mesh(&t, m, lo, hi, axes, true, offset, w, h);
        }
    } else {
        // Column from x, row from z, depth from y.
        int32_t axes[3] = {0, 2, 1};
        t.texture = map;
        t.texture_width = mw;
        t.texture_height = mh;
        // The mesh cannot be null here: without it the box would have stayed inverted and the
        // empty map been returned above.
        draw_mesh(&t, plant->level_meshes[top], lo, hi, axes, false, 0.0f, w, h);
    }
    uint8_t *out = static_cast<uint8_t *>(malloc(size_t(w) * size_t(h)));
    if (!out) return nullptr;
    for (int32_t r = 0; r < h; r++)
        for (int32_t c = 0; c < w; c++) {
            // The three colour channels start at 0 and are blended alike, so the lowest one holds
            // the coverage.
            const uint8_t low = uint8_t(pixels[size_t(r) * size_t(w) + size_t(c)].colour & 0xFF);
            // Along the sun the map comes out turned by a quarter turn.
            const size_t at = along_sun ? size_t(h - 1 - r) + size_t(w) * size_t(c) : size_t(r) * size_t(w) + size_t(c);
            if (at < size_t(w) * size_t(h)) out[at] = low;
        }
    return out;
}
