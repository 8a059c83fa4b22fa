// The particle systems without a device: the tests that include this header
// instead of a drawing fixture run with leak detection.
#pragma once
#include "tests/gamerender/level_builder.h"
#include "world/particles.h"
