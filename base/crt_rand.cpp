/*
 * Steps a linear congruential generator, either the shared one or a caller's own, and returns bits
 * 16 to 30 of its state.
 */
#include "base/crt_rand.h"

static CrtRandom shared_random;

int32_t crt_rand_next(CrtRandom *random)
{
    // Unsigned arithmetic wraps at 32 bits by design; state 1 becomes 2745024, which yields 41.
    random->state = random->state * 214013u + 2531011u;
    return static_cast<int32_t>((random->state >> 16) & 0x7fff);
}

void crt_srand(uint32_t seed)
{
    shared_random.state = seed;
}

int32_t crt_rand()
{
    return crt_rand_next(&shared_random);
}

uint32_t crt_rand_state()
{
    return shared_random.state;
}
