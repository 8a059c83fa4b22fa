// Random poses of the pairs the game reaches (box trees, mesh box trees,
// cylinders) and of bodies over a collider: no contact ever carries a NaN, and
// the contact arrays are never written past their end.
#include <random>

#include "narrow_fixture.h"
#include "physics/physics_pair.h"
#include "physics/physics_world_query.h"

namespace {

// Each test runs many rounds of random bodies through one collision call and then checks the
// contacts that the call added. The bounds on drops and touches at the end show that the rounds
// reached both the full arrays and real collisions.
class NarrowPropertyTest : public NarrowTest {
protected:
    // The nearly full starts make the append report drops; count them.
    static int &drops() {
        // Static because a lambda passed as a plain function pointer cannot capture the fixture;
        // SetUp therefore has to reset it for each test.
        static int count = 0;
        return count;
    }
    void SetUp() override {
        NarrowTest::SetUp();
        drops() = 0;
        // Any message counts as a drop, whatever its area or text.
        log_set_sink([](const char *, const char *, void *) { drops()++; }, nullptr);
    }
    void TearDown() override {
        // Taken off before the bodies and the world are released, so that no message from the
        // teardown is counted.
        log_set_sink(nullptr, nullptr);
        NarrowTest::TearDown();
    }
    // The fixed seed gives each test the same generator sequence on every run, so a failing round
    // can be repeated.
    std::mt19937 rng{20261214};
    float uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
    Vec3 random_point(float spread) { return {uniform(-spread, spread), uniform(-spread, spread), uniform(-spread, spread)}; }
    Vec3 random_euler() { return {uniform(-180, 180), uniform(-180, 180), uniform(-180, 180)}; }

    // A two-level box tree with random leaves inside a unit box.
    ObbNode *random_tree() {
        auto leaf = [&]() { return make_leaf(random_point(0.5f), {uniform(0.05f, 0.6f), uniform(0.05f, 0.6f), uniform(0.05f, 0.6f)}); };
        // Function arguments may be evaluated in any order, so which leaf gets which random
        // numbers can differ between compilers.
        return make_node(OBB_NODE_INNER, {0, 0, 0}, {1, 1, 1}, leaf(), make_node(OBB_NODE_INNER, {0, 0, 0}, {0.8f, 0.8f, 0.8f}, leaf(), leaf()));
    }
    PhysicsBody *random_body(int shape, Vec3 pos) {
        PhysicsBody *b = body(shape, pos, random_euler());
        switch (shape) {
        case PHYS_SHAPE_BOX_TREE:
            b->shape_tree = random_tree();
            // The root box has half extents of 1, so its half diagonal is sqrt(3), about 1.73, and
            // a radius of 1.8 encloses it.
            b->radius = 1.8f;
            break;
        case PHYS_SHAPE_MESH_BOX_TREE:
            b->shape_tree = make_leaf({0, 0, 0}, {0.5f, 0.5f, 0.5f});
            // 0.87 is about the half diagonal of the leaf box; the factor spreads the radius from
            // 0.26 to 2.61.
            b->radius = 0.87f * uniform(0.3f, 3.0f);  // both sides of the size rule
            b->mesh_collision = 1;
            b->attached_mesh = mesh([](Mesh *m) { meshgen_sphere(m, 0.6f, 6); }, translation(0, 0, 0));
            // Needs attached_mesh to be set already, since it moves that mesh to the body's pose.
            carry_mesh(b);
            break;
        case PHYS_SHAPE_CYLINDER:
            b->axis = random_point(1);
            b->radius = uniform(0.1f, 1.0f);
            b->length = uniform(0.1f, 3.0f);
            if (rng() % 4 == 0) b->shape_tree = make_leaf({0, 0, 0}, {b->radius, b->length / 2, b->radius});
            break;
        case PHYS_SHAPE_SPHERE:
            b->radius = uniform(0.1f, 1.0f);
            break;
        }
        return b;
    }
    // Contacts below from were there before the call and may hold leftovers, so they are not
    // checked. A failed ASSERT leaves only this helper; the caller's loop goes on.
    void expect_sane_contacts(int from, const char *what) {
        ASSERT_LE(world->contact_count, PHYS_MAX_CONTACTS) << what;
        for (int i = from; i < world->contact_count; i++) {
            Vec3 n = normal(i), p = point(i);
            ASSERT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z)) << what << " contact " << i;
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << what << " contact " << i;
            ASSERT_TRUE(std::isfinite(world->contact_depth[i])) << what;
            ASSERT_LE(vec_length(n), 1.0001f) << what;
        }
    }
};

TEST_F(NarrowPropertyTest, BodyPairsStayFiniteAndBounded) {
    const int shapes[][2] = {{3, 3}, {6, 6}, {6, 3}, {3, 6}, {5, 3}, {3, 5}, {5, 5}, {2, 5}, {5, 2}};
    int touches = 0;
    for (int round = 0; round < 3000; round++) {
        // Puts the next two bodies into slots 0 and 1 again; the earlier ones stay owned by the
        // bodies vector.
        world->body_count = 0;
        const auto &pair = shapes[round % 9];
        PhysicsBody *a = random_body(pair[0], random_point(0.3f));
        // One round in about sixteen puts both centres on the same point, where a direction
        // between them has no length to divide by.
        Vec3 pb = rng() % 16 == 0 ? a->position : random_point(1.5f);
        PhysicsBody *b = random_body(pair[1], pb);
        // Now and then the arrays start nearly full.
        int start = rng() % 8 == 0 ? PHYS_MAX_CONTACTS - 3 : 0;
        world->contact_count = start;
        touches += phys_collide_pair(world, a->index, b->index, 1);
        expect_sane_contacts(start, "pair");
        ASSERT_FALSE(std::isnan(world->separation_depth));
        // Two bodies are added per round, so the release comes at 66, after 33 rounds. The world's
        // slots then point to freed bodies until the next round resets the count and fills them
        // again.
        if (bodies.size() > 64) {
            for (auto &body : bodies) phys_body_release(body.get());
            bodies.clear();
        }
    }
    // Without a drop, the check on the contact count would never have met full arrays.
    EXPECT_GT(drops(), 0);
    EXPECT_GT(touches, 500);  // the poses do meet
}

TEST_F(NarrowPropertyTest, BodiesOverACollider) {
    // A closed room: a sphere of radius 6 turned inside out.
    Mesh *room = mesh([](Mesh *m) {
        meshgen_sphere(m, 6.0f, 16);
        mesh_flip_faces(m);
    }, translation(0, 0, 0));
    MeshCollider *collider = add_collider(room);
    const int shapes[] = {2, 3, 5, 6};
    int touches = 0;
    for (int round = 0; round < 2000; round++) {
        world->body_count = 0;
        // Offsets up to 6.5 on each axis place bodies inside the room, across its wall at radius 6
        // and outside it.
        PhysicsBody *b = random_body(shapes[round % 4], random_point(6.5f));
        int start = rng() % 8 == 0 ? PHYS_MAX_CONTACTS - 3 : 0;
        world->contact_count = start;
        touches += phys_body_vs_world(world, b->index, collider, 1);
        expect_sane_contacts(start, "collider");
        if (bodies.size() > 64) {
            for (auto &body : bodies) phys_body_release(body.get());
            bodies.clear();
        }
    }
    EXPECT_GT(touches, 200);
}

}  // namespace
