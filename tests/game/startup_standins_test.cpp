// The particle-system stand-in's release: the particles go, and a render object
// made while the system was in use goes with them.
#include "game/startup_standins.h"

#include <gtest/gtest.h>

#include "render/render_object.h"
#include "render/renderer_state.h"

TEST(StartupStandins, ParticleSystemReleaseTakesItsRenderObject)
{
    ParticleSystem system;
    particle_system_construct(&system, 64);
    EXPECT_EQ(system.capacity, 64);
    EXPECT_EQ(system.renderer, &renderer_state);
    ASSERT_NE(system.items, nullptr);
    system.render_object = robj_init(new RenderObject());
    particle_system_release(&system);
    EXPECT_EQ(system.items, nullptr);
    EXPECT_EQ(system.render_object, nullptr);
    particle_system_release(&system);   // nothing left: nothing done
    EXPECT_EQ(system.items, nullptr);
}
