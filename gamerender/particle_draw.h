// The two ways a particle system (world/particles.h) reaches the screen: a
// quad mesh baked once and expanded on the device by a billboard effect
// (static sets: motes, clouds, grass), or one screen-space quad per particle
// through the renderer's 2D batch (systems that move every frame).
#pragma once

struct ParticleSystem;

// Bakes the system's particles into its quad mesh, sorted by texture with grass
// last, one draw batch per texture and group run. Nothing for an empty system.
void particle_build_quad_mesh(ParticleSystem *system);
// Draws a system: through its mesh with effect A when it has one, else one
// screen quad per particle. `scale` is the width in pixels of the target.
void particle_draw(ParticleSystem *system, float scale);
// Draws particle_white_system (effect B on the mesh path).
void particle_draw_white(float scale);
