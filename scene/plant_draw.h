// Drawing one grown plant instance level by level through the plant effects
// its level objects share: leaves cut out by alpha testing, and in the swaying
// form every vertex blended between its placement and the placement turned by
// the instance's sway angles.
#pragma once

struct PlantInstance;

// Draws the instance with its renderer. The caller has set the world matrix
// to the plant's placement. Levels without a render object or without a
// usable effect are skipped; the alpha test is off afterwards. An instance
// that was not grown draws nothing.
void plant_draw(PlantInstance *instance, float camera_x, float camera_y, float camera_z, float light_x,
                float light_y, float light_z, float ambient_r, float ambient_g, float ambient_b, float colour_r,
                float colour_g, float colour_b);
