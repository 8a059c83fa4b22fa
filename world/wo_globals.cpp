// The level-logic globals that the tag language, the timed items and the
// frame loop share. Kept apart from the tag interpreter so that readers of
// these values do not link the interpreter with them.
#include "world/wo_tags.h"

int32_t targets_reached = 0;
int32_t level_end_code = 0;
int32_t level_config = 0;
int32_t camera_shake_frames = 0;
