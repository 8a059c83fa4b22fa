// The C run-time's rand() sequence (LCG 214013/2531011, results 0..32767),
// reproduced so that everything the game draws at random (the start-up random
// table, procedural shapes, the script's rand) gives the same values on every
// system.
#pragma once
#include <cstdint>

constexpr int32_t CRT_RAND_MAX = 32767;

// Restarts the sequence; the process starts with seed 1.
void crt_srand(uint32_t seed);
int32_t crt_rand();
// Where the sequence stands: crt_srand(crt_rand_state()) goes on from there.
uint32_t crt_rand_state();

// An independent generator on the same sequence, for code that must not
// disturb the shared one.
struct CrtRandom {
    uint32_t state = 1;
};
int32_t crt_rand_next(CrtRandom *random);
