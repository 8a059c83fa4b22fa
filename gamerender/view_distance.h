// The far distance of the level view, which the frame loop adjusts and the
// character code reads to size the room marking around the hero.
#pragma once

extern float view_far_distance;
