// The step's candidate pairs and contact-pass order: the sweep finds exactly
// the pairs the test of every pair gives, and the quick sort gives the
// exchange sort's order.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "physics/physics_body.h"
#include "physics/physics_step_common.h"
#include "physics/physics_world.h"

namespace {

uint32_t lcg_state = 1;
float uniform(float lo, float hi) {
    lcg_state = lcg_state * 214013u + 2531011u;
    return lo + (hi - lo) * static_cast<float>((lcg_state >> 8) & 0xFFFFFF) / 16777216.0f;
}

class StepPairs : public testing::Test {
protected:
    void SetUp() override {
        world = phys_world_new();
        phys_world_clear(world);
        world->time_step = 0.07f;
    }
    void TearDown() override {
        for (PhysicsBody &b : bodies) phys_body_release(&b);
        phys_world_clear(world);
        phys_world_delete(world);
    }
    void place(int n) {
        bodies.assign(static_cast<size_t>(n), PhysicsBody());
        for (int i = 0; i < n; i++) {
            phys_body_init(&bodies[i]);
            bodies[i].mass = 1.0f;
            world->bodies[i] = &bodies[i];
        }
        world->body_count = n;
    }
    // What the test of every pair gives, from the predicted positions and
    // margins the build left.
    bool expected_pair(int i, int j) const {
        const PhysicsBody *a = &bodies[std::min(i, j)], *b = &bodies[std::max(i, j)];
        const float reach = a->radius + b->radius + a->motion_margin + b->motion_margin;
        return reach > geo::distance(a->predicted_position, b->predicted_position) || a->always_pair;
    }
    // Pairs that differ from the test of every pair, or partner lists that
    // differ from the matrix.
    int wrong_pairs() {
        PhysStepTables tables;
        phys_step_tables_init(&tables, world);
        phys_step_build_pairs(world, &tables);
        int wrong = 0;
        for (int i = 0; i < tables.count; i++) {
            std::vector<int32_t> listed(tables.partners_begin(i), tables.partners_end(i));
            std::vector<int32_t> want;
            for (int j = 0; j < tables.count; j++) {
                if (j == i) continue;
                wrong += (tables.pair(i, j) != 0) != expected_pair(i, j);
                if (tables.pair(i, j)) want.push_back(j);
            }
            wrong += listed != want;
        }
        return wrong;
    }
    PhysicsWorld *world = nullptr;
    std::vector<PhysicsBody> bodies;
};

TEST_F(StepPairs, TheSweepFindsEveryPairTheFullTestFinds) {
    struct Case {
        const char *name;
        int bodies;
        float centre, spread, speed;
    };
    const Case cases[] = {
        {"a tight pile", 150, 0, 6, 2},
        {"a room far from the origin", 150, 5000, 10, 1},
        {"few bodies, fast", 20, -30, 40, 40},
        {"more than a stepped world's 64, sparse", 192, 0, 200, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        place(c.bodies);
        for (PhysicsBody &b : bodies) {
            b.position = {c.centre + uniform(-c.spread, c.spread), uniform(-c.spread, c.spread) * 0.5f,
                          c.centre * 0.5f + uniform(-c.spread, c.spread)};
            b.velocity = {uniform(-c.speed, c.speed), uniform(-c.speed, c.speed), uniform(-c.speed, c.speed)};
            b.force = {0.0f, uniform(0, 20), 0.0f};
            b.radius = uniform(0.3f, 1.2f);
        }
        bodies[3].always_pair = 1;
        EXPECT_EQ(wrong_pairs(), 0);
    }
}

TEST_F(StepPairs, BodiesJustWithinAndJustBeyondReachAndUnplacedBodies) {
    // Neighbours in a row along x, near the origin and far from it, each the
    // reach less or more a hair from the one before; one body with no number
    // for a position pairs with nothing (the full test then runs).
    for (float start : {0.0f, 5000.0f, -70000.0f}) {
        SCOPED_TRACE(start);
        place(16);
        float x = start;
        for (int i = 0; i < 16; i++) {
            bodies[i].position = {x, 1.0f, 2.0f};
            bodies[i].radius = 1.0f;
            x += (i % 2 ? 1.00001f : 0.99999f) * 2.0f;
        }
        EXPECT_EQ(wrong_pairs(), 0);
        bodies[5].position.y = NAN;
        EXPECT_EQ(wrong_pairs(), 0);
    }
}

TEST_F(StepPairs, TheContactOrderIsTheExchangeSortsAlsoForEqualKeys) {
    for (int with_ties : {0, 1}) {
        place(60);
        for (PhysicsBody &b : bodies) {
            b.radius = 0.5f;
            b.position.y = with_ties ? float(int(uniform(0, 6))) : uniform(-10, 10);
        }
        for (bool descending : {false, true}) {
            SCOPED_TRACE(testing::Message() << "ties " << with_ties << " descending " << descending);
            // The exchange sort as the step defines its order.
            std::vector<int32_t> order(60);
            std::vector<float> keys(60);
            for (int i = 0; i < 60; i++) order[i] = i, keys[i] = bodies[i].radius + bodies[i].position.y;
            for (int i = 0; i < 60; i++)
                for (int j = i + 1; j < 60; j++)
                    if (descending ? keys[j] > keys[i] : keys[j] < keys[i]) {
                        std::swap(keys[i], keys[j]);
                        std::swap(order[i], order[j]);
                    }
            PhysStepTables tables;
            phys_step_tables_init(&tables, world);
            phys_step_sort(world, &tables, descending);
            EXPECT_EQ(std::vector<int32_t>(tables.order, tables.order + 60), order);
            EXPECT_EQ(std::vector<float>(tables.keys, tables.keys + 60), keys);
        }
    }
}

}  // namespace
