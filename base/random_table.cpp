/*
 * Fills one shared table from the crt_rand() sequence and hands its values out through a cursor
 * that wraps in both directions.
 */
#include "base/random_table.h"

#include "base/crt_rand.h"

#include <cstddef>

RandomTable random_table;

void random_table_init()
{
    for (int32_t i = 0; i < RANDOM_TABLE_DISCARDED; ++i)
        crt_rand();
    random_table.values.resize(RANDOM_TABLE_COUNT);
    for (int32_t &v : random_table.values)
        v = crt_rand();
    random_table.count = RANDOM_TABLE_COUNT;
    random_table.next = 0;
}

void random_table_release()
{
    random_table.values.clear();
    // clear() alone keeps the allocation; this asks for the memory to be given back.
    random_table.values.shrink_to_fit();
    random_table.count = 0;
    random_table.next = 0;
}

int32_t random_table_read(RandomTable *table, int32_t k)
{
    if (table->count <= 0 || table->values.size() < static_cast<std::size_t>(table->count))
        return 0;
    const int32_t value = table->values[static_cast<std::size_t>(table->next)];
    // k may be negative or large in a damaged plant record: keep the cursor in range.
    int64_t moved = (static_cast<int64_t>(table->next) + k) % table->count;
    // The remainder takes the sign of the dividend: next 3 and k -5 give -2, which becomes 998
    // with 1,000 values.
    if (moved < 0)
        moved += table->count;
    table->next = static_cast<int32_t>(moved);
    return value;
}
