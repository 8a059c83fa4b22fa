// Plant silhouettes for the shadow textures: a small software rasteriser
// that blends textured triangles towards white, the plant's bounds, and the
// coverage map of a plant seen along the sun (or from above).
#pragma once
#include <cstdint>
#include <vector>

struct PlantInstance;
struct SceneRecord;

struct RasterPixel {
    uint32_t colour;  // 0x00RRGGBB
    float depth;
};

struct RasterTarget {
    RasterPixel *pixels = nullptr;  // width x height, row-major; none: nothing is drawn
    int32_t width = 0;
    int32_t height = 0;
    int32_t depth_mode = 2;  // 0: draw when nearer, 1: when farther, 2: always
    float near_plane = 0.001f;
    float far_plane = 10000.0f;
    const uint8_t *texture = nullptr;  // 8-bit coverage map, or none
    int32_t texture_width = 0;
    int32_t texture_height = 0;
};

// Corner of a triangle in raster space.
struct RasterCorner {
    float x, y, depth;
};

// The values interpolated across one row span: depth (normalised 1/depth)
// and texture coordinates, at the span's start and end.
struct RasterSpanValues {
    float depth_start, depth_end;
    float u_start, u_end;
    float v_start, v_end;
};

// Draws one triangle: corners truncated to whole texels, rotated so the top
// one comes first; a triangle of negative signed area is not drawn.
void raster_triangle(RasterTarget *target, const RasterCorner corners[3], const float uv[3][2]);
// Draws row `row` from `start` (raised to 0) up to, not including, `end`
// (limited to the width).
void raster_span(RasterTarget *target, int32_t row, int32_t end, int32_t start, const RasterSpanValues &values);

// The plant's box from its level meshes (position + 1.5 x vertex).
void scene_compute_plant_bounds(PlantInstance *instance);

// The W x H coverage map of plant i's near form (malloc'd), its leaf level
// textured with the map (mw x mh), the other levels solid. Null when the
// plant has no near form or a flat extent would divide by zero.
uint8_t *plant_rasterise_shadow(SceneRecord *scene, int32_t i, int32_t width, int32_t height, const uint8_t *map,
                                int32_t map_width, int32_t map_height);

// The effect text of the plants' shadow decals.
extern const char *const shadow_effect_script;
