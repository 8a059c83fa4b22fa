// The scene's built-in effect scripts: one text per built-in effect slot
// (null for the slots that hold no script of the scene's) and the wave
// surface's effect.
#pragma once
#include <cstdint>

constexpr int32_t SCENE_BUILTIN_SCRIPT_SLOTS = 24;

extern const char scene_script_texbumplightdir[];
extern const char scene_script_texbumplightdir_w[];
extern const char scene_script_texbumplightdir_s[];
extern const char scene_script_ref[];
extern const char scene_script_bump[];
extern const char scene_script_bump2[];
extern const char scene_script_shadowobjtree[];
extern const char scene_script_bump_shaders[];
extern const char scene_script_lightdir[];
extern const char scene_script_lightdir_start[];
extern const char scene_script_lightdir_s[];
extern const char scene_script_lightdir_start_s[];
extern const char scene_script_lightdir_w[];
extern const char scene_script_lightdir_start_w[];
extern const char scene_script_textureonly[];
extern const char scene_script_weighted[];
extern const char scene_script_texonly_weighted[];
extern const char scene_script_shadows_weighted[];
extern const char scene_script_shadows_inside[];
extern const char scene_script_void[];
extern const char scene_script_bump_envmap[];
extern const char scene_script_wave[];

// Script text and log name of built-in slot i (null for 0, 1 and 17).
extern const char *const scene_builtin_script[SCENE_BUILTIN_SCRIPT_SLOTS];
extern const char *const scene_builtin_log_name[SCENE_BUILTIN_SCRIPT_SLOTS];
