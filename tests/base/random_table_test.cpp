/*
 * Checks that the random table holds what a fresh generator yields once the discarded values are
 * skipped, and that reads step through it as a ring.
 */
#include <gtest/gtest.h>

#include "base/crt_rand.h"
#include "base/random_table.h"

TEST(RandomTable, HoldsValues1501To2500OfAFreshSequenceAndReadsWithAStep)
{
    crt_srand(1);
    random_table_init();
    CrtRandom fresh;
    for (int i = 0; i < RANDOM_TABLE_DISCARDED; ++i)
        crt_rand_next(&fresh);
    ASSERT_EQ(random_table.count, RANDOM_TABLE_COUNT);
    for (int i = 0; i < RANDOM_TABLE_COUNT; ++i)
        ASSERT_EQ(random_table.values[static_cast<size_t>(i)], crt_rand_next(&fresh)) << i;

    random_table.next = 998;
    EXPECT_EQ(random_table_read(&random_table, 3), random_table.values[998]);
    EXPECT_EQ(random_table.next, 1); // wrapped at count
    // Stepping back 3 from index 1 gives -2, which wraps to 998 in the 1000 values.
    random_table_read(&random_table, -3);
    EXPECT_EQ(random_table.next, 998);

    random_table_release();
    EXPECT_EQ(random_table.count, 0);
    EXPECT_EQ(random_table_read(&random_table, 1), 0);
    crt_srand(1);
}
