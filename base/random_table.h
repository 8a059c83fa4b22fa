// The start-up table of 1,000 values of the shared rand() sequence: the
// procedural plants read it with a cursor restarted for every plant, so a
// plant grows the same on every run and on every machine.
#pragma once
#include <cstdint>
#include <vector>

struct RandomTable {
    std::vector<int32_t> values; // outputs of crt_rand(), 0..32767
    int32_t count = 0;           // 1,000 once built, 0 after the release
    int32_t next = 0;            // read cursor
};

extern RandomTable random_table;

constexpr int32_t RANDOM_TABLE_DISCARDED = 1500;
constexpr int32_t RANDOM_TABLE_COUNT = 1000;

// Drops the first 1,500 values of the shared sequence and keeps the next
// 1,000; must run before anything else draws from it.
void random_table_init();
void random_table_release();

// Returns values[next] and moves the cursor k places on, wrapping at count;
// 0 from an empty table.
int32_t random_table_read(RandomTable *table, int32_t k);
