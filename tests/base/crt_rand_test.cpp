#include "base/crt_rand.h"

#include <gtest/gtest.h>

namespace {

// The first values of the C run-time's sequence after srand(1) and srand(7).
TEST(CrtRand, ReproducesTheRuntimeSequence)
{
    crt_srand(1);
    const int32_t seed1[] = {41, 18467, 6334, 26500, 19169, 15724, 11478, 29358, 26962, 24464};
    for (int32_t v : seed1)
        EXPECT_EQ(crt_rand(), v);
    crt_srand(7);
    EXPECT_EQ(crt_rand(), 61);
    crt_srand(1);
    EXPECT_EQ(crt_rand(), 41);
}

TEST(CrtRand, IndependentGeneratorsDoNotDisturbTheSharedOne)
{
    crt_srand(1);
    CrtRandom own;
    for (int i = 0; i < 5; ++i)
        crt_rand_next(&own);
    EXPECT_EQ(crt_rand(), 41);
    EXPECT_EQ(crt_rand_next(&own), 15724);   // the sixth value
}

} // namespace
