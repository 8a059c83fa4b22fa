// STAND-IN, to be deleted when the level load lands: plays no level, records
// the level numbers it was asked for and returns the results a test queued
// (0 once the queue is empty).
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

extern std::vector<int32_t> level_standin_calls;
extern std::deque<int32_t> level_standin_results;

int32_t game_play_level(int32_t level);
