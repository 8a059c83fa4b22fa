// Maps derived from a scene texture's 8-bit height map, as textures of the
// renderer's general manager: the normal map (k + 128), the sun-lit copy of
// the colour image (k + 640), the blurred height map (k + 256) and the
// four-direction horizon map (k + 384). Each slot is released before it is
// made again.
#pragma once
#include <cstdint>

struct SceneRecord;

constexpr int32_t SCENE_NORMAL_MAP_OFFSET = 128;
constexpr int32_t SCENE_BLURRED_HEIGHT_OFFSET = 256;
constexpr int32_t SCENE_HORIZON_MAP_OFFSET = 384;
// Widest and highest image the sun-lit copy takes.
constexpr int32_t SCENE_SUNLIT_MAX_SIDE = 16384;

// Normal map of texture k and, per the scene's settings, the sun-lit copy
// (variant A), the blurred height map and the horizon map. Nothing with
// vertex_buffer_mode 0; with bump_mode 0 earlier blurred and horizon maps of
// the texture are released.
void scene_build_bump_map(SceneRecord *scene, int32_t k, const uint8_t *heights, int32_t width, int32_t height);
// The normal map in memory only and, with sunlit_textures set, the sun-lit
// copy (variant B) in slot k + 640.
void scene_build_sunlit_texture(SceneRecord *scene, int32_t k, const uint8_t *heights, int32_t width,
                                int32_t height);
// scene_build_bump_map for every texture whose height map is in use.
void scene_build_all_bump_maps(SceneRecord *scene);
// Gives texture k a 16 x 16 height map of zeros, and its maps, when it has
// no height map; nothing otherwise.
void scene_ensure_bump_map(SceneRecord *scene, int32_t k);
// 3 x 3 blur (1 2 1 / 2 4 2 / 1 2 1, >> 4) in place; outside the map counts 0.
void height_blur3x3(int32_t width, uint8_t *heights, int32_t height);

// The pure computations behind the maps, on RGBA texels (4 bytes each).
// Normal map: neighbours wrap around the edges.
void bump_normal_texels(const uint8_t *heights, int32_t width, int32_t height, uint8_t *out);
// Horizon bytes towards +x, +y, -x, -y over (already blurred) heights.
void bump_horizon_texels(const uint8_t *heights, int32_t width, int32_t height, uint8_t *out);
// Sun-lit copy of an image (iw x ih RGBA) from a normal map (nw x nh): variant
// A keeps the image's alpha and scales by the ambient colour to 255, variant B
// clamps to 1 first, scales to 256 and writes alpha 255. False (nothing
// written) for an image wider or higher than SCENE_SUNLIT_MAX_SIDE.
bool bump_sunlit_texels(const uint8_t *image, int32_t iw, int32_t ih, const uint8_t *normals, int32_t nw, int32_t nh,
                        const float sun_direction[3], const float ambient[3], bool variant_b, uint8_t *out);
