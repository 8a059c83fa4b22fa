// Growing procedural plants: a plant instance's ten level meshes (trunk,
// branch generations, leaves) grown from its growth record and the shared
// random table, each made into a render object that shares one of the four
// plant effects; sharing of equal plants and the releases.
//
// Growth is deterministic: the table's cursor restarts at 0 for every growth,
// so equal parameters give equal near forms. The far form's trunk (a
// three-sided flared tube) also draws from the shared crt_rand sequence.
//
// Hostile records are grown safely: a record that plant_growth_valid refuses
// (or a size that is not finite) is not grown, with one message, and its
// instance stays empty. A level builder holds PLANT_BUILDER_VERTICES and
// PLANT_BUILDER_FACES; a piece that does not fit is skipped before it is made,
// together with what would grow from it and its remaining siblings, so a
// plant whose parameters ask for more is cut, never overrun.
//
// Main thread only: the random table and the plant effects are globals.
#pragma once
#include <cstdint>

#include "scene/plant_records.h"

struct RenderObject;

enum : int32_t {
    PLANT_BUILDER_VERTICES = 65536,
    PLANT_BUILDER_FACES = 100000,
    PLANT_FORMAT_STILL = 0x8D,     // position, normal, texture from the vertices
    PLANT_FORMAT_SWAY = 0x808D,    // the same with blend weights
};

// The four shared plant effects.
enum PlantEffect : int32_t {
    PLANT_EFFECT_BRANCH,
    PLANT_EFFECT_LEAF,
    PLANT_EFFECT_BRANCH_SWAY,
    PLANT_EFFECT_LEAF_SWAY,
    PLANT_EFFECT_COUNT
};

// The four effect objects, made by the first growth on a device and kept for
// the process (null before). An object whose effect could not be made has a
// null effect, and the levels sharing it are not drawn.
extern RenderObject *plant_effect_branch;
extern RenderObject *plant_effect_leaf;
extern RenderObject *plant_effect_branch_sway;
extern RenderObject *plant_effect_leaf_sway;
// The effect object of one plant effect, or null before the first growth.
RenderObject *plant_effect_object(PlantEffect which);
// Releases the four effect objects; the renderer's owner calls it before it
// releases the device, and the next growth makes them again on the new one.
// Level objects still sharing them must be gone first.
void plant_effects_release();

// Grows the instance (variant 0 the near form, 1 the far form) and makes its
// level render objects.
void plant_generate(PlantGrowth *growth, PlantInstance *instance, float size, int32_t variant);
// Near-form and far-form growth of one branch at level d from base B along
// direction D with length f, with everything that grows from it. False when a
// builder could not take a piece (the caller then skips its remaining children).
bool plant_grow_branches_alt(PlantInstance *instance, int32_t level, const float base[3], const float direction[3],
                             float length);
bool plant_grow_branches(PlantInstance *instance, int32_t level, const float base[3], const float direction[3],
                         float length);

// Whether a later plant with growth b and size b may borrow the meshes of a
// plant with growth a and size a (top_level is compared by the caller; extra
// is not compared).
bool plant_params_equal(const PlantGrowth *a, const PlantGrowth *b, float size_a, float size_b);
// The target borrows the source's level meshes and objects and leaf box.
void plant_copy_instance(PlantInstance *target, const PlantInstance *source, PlantGrowth *growth);
// Releases the level meshes (a borrowing instance only forgets them) and the
// extra mesh; the render objects stay.
void plant_free_instance(PlantInstance *instance);
// Releases meshes and render objects (a borrowing instance only forgets them);
// shared becomes 0.
void plant_free_instance_all(PlantInstance *instance);
