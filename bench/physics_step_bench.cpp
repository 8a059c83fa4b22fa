// The world step side by side with ODE on the same scene: a stack of 20 unit
// boxes and a pile of dropped unit boxes (mass 1, friction 0.3, restitution
// 0.1) on a floor under gravity 9.81 along +Y, simulated for 10 seconds in
// slices of 0.07 s. Ours: one room-world step per slice (12 base sub-steps,
// adaptive with ceiling 4, the game's rest values). ODE: 12 quick steps of
// 0.07 / 12 per slice, contacts from dSpaceCollide. Before timing, each scene
// is run once on both sides and the sanity lines say how many boxes ended on
// the floor and still. Scenes of 80 to 192 boxes, 192 being the most a
// world's body table holds (worlds of more than 64 run on tables sized to
// them), timed in process CPU time. Counters: seconds per slice and per
// simulated second, and our mean sub-step count.
#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "geometry/mesh.h"
#include "physics/physics_body.h"
#include "physics/physics_collider.h"
#include "physics/physics_shapes.h"
#include "physics/physics_step.h"
#include "physics/physics_tuning.h"
#include "physics/physics_world.h"

namespace {

constexpr float kSlice = 0.07f;
constexpr int kSlices = 143;  // 10 simulated seconds
constexpr int kStack = 20;
constexpr int kOdeSubsteps = 12;

struct BoxStart {
    Vec3 position;
    Vec3 euler;  // degrees
};

// The stack stands at x = -6 with small gaps; the pile is dropped as layers
// of 5 x 5 turned boxes above x = +6, or (spread) as two layers of a square
// that grows with the pile, so that a larger pile is wider rather than taller
// and each box keeps about as many neighbours. Every box starts at 1 unit/s
// downward, so that it is awake under the game's rest speed.
std::vector<BoxStart> scene_boxes(int pile, bool spread) {
    const int side = spread ? std::max(5, static_cast<int>(std::ceil(std::sqrt(pile / 2.0)))) : 5;
    std::vector<BoxStart> boxes;
    for (int i = 0; i < kStack; i++) boxes.push_back({{-6.0f, -0.51f - 1.02f * static_cast<float>(i), 0.0f}, {0, 0, 0}});
    for (int i = 0; i < pile; i++) {
        const int layer = i / (side * side), row = (i / side) % side, col = i % side;
        const float jitter = 0.15f * static_cast<float>((i * 7) % 5 - 2);
        const float centre = static_cast<float>(side - 1) / 2.0f;
        boxes.push_back({{6.0f + 1.4f * (static_cast<float>(col) - centre) + (spread ? 1.4f * centre - 2.8f : 0.0f) +
                              jitter,
                          -2.0f - 1.5f * static_cast<float>(layer), 1.4f * (static_cast<float>(row) - centre) - jitter},
                         {static_cast<float>((i * 37) % 90), static_cast<float>((i * 53) % 90),
                          static_cast<float>((i * 71) % 90)}});
    }
    return boxes;
}

// ---- Ours ----

struct OurScene {
    PhysicsWorld *world = nullptr;
    Mesh *floor = nullptr;
    std::vector<PhysicsBody> bodies;
    long long substeps = 0;

    explicit OurScene(const std::vector<BoxStart> &boxes) : bodies(boxes.size()) {
        phys_rest_speed = 0.9f;
        phys_rest_torque = 0.25f;
        world = phys_world_new();
        phys_world_clear(world);
        world->substeps = 12;
        world->adaptive_substeps = 1;
        world->substep_ceiling = 4;
        world->gravity = 9.81f;
        world->final_pair_separation = 1;
        world->record_contacts = 1;
        world->rest_frames = 1;
        world->tree_depth_limit = 0;
        world->time_step = kSlice;
        floor = mesh_new();
        meshgen_box(floor, 60.0f, 1.0f, 60.0f);
        floor->position = {0.0f, 0.5f, 0.0f};
        phys_add_static_mesh(world, floor);  // friction 0.3, restitution 0.1
        for (size_t i = 0; i < boxes.size(); i++) {
            PhysicsBody *b = &bodies[i];
            phys_body_init(b);
            ObbNode *node = new ObbNode();
            node->kind = OBB_NODE_LEAF;
            node->axes[0] = {1, 0, 0};
            node->axes[1] = {0, 1, 0};
            node->axes[2] = {0, 0, 1};
            node->half_extents = {0.5f, 0.5f, 0.5f};
            node->neg_half_extents = {-0.5f, -0.5f, -0.5f};
            b->shape_tree = node;
            phys_body_set_shape3(b);
            b->mass = 1.0f;
            b->restitution = 0.1f;
            b->friction = 0.3f;
            b->position = boxes[i].position;
            phys_body_set_euler(b, boxes[i].euler.x, boxes[i].euler.y, boxes[i].euler.z);
            phys_body_clear_motion(b);
            phys_body_compute_inertia(b);
            b->velocity = {0.0f, 1.0f, 0.0f};
            phys_add_body(world, b, 0);
        }
    }
    ~OurScene() {
        for (PhysicsBody &b : bodies) phys_body_release(&b);
        phys_world_delete(world);
        mesh_destroy(floor);
    }
    void run() {
        for (int s = 0; s < kSlices; s++) {
            phys_step_mode1(world);
            substeps += phys_step_substeps_taken;
        }
    }
    // Boxes whose centre lies below the floor's surface less half a side, or
    // that fell through; and boxes still awake (a resting body keeps the
    // velocity it had, so the rest flag is the engine's own "still").
    int off_floor() const {
        int bad = 0;
        for (const PhysicsBody &b : bodies)
            if (!(b.position.y < -0.45f) || !(b.position.y > -30.0f)) bad++;
        return bad;
    }
    int awake() const {
        int n = 0;
        for (const PhysicsBody &b : bodies) n += b.at_rest ? 0 : 1;
        return n;
    }
};

// ---- ODE ----

struct OdeScene {
    dWorldID world;
    dSpaceID space;
    dJointGroupID contacts;
    std::vector<dBodyID> bodies;

    explicit OdeScene(const std::vector<BoxStart> &boxes) {
        dInitODE2(0);
        world = dWorldCreate();
        space = dHashSpaceCreate(nullptr);
        contacts = dJointGroupCreate(0);
        dWorldSetGravity(world, 0, 9.81, 0);
        dWorldSetAutoDisableFlag(world, 1);
        // The floor's surface y = 0 with free space toward -y.
        dCreatePlane(space, 0, -1, 0, 0);
        for (const BoxStart &start : boxes) {
            dBodyID body = dBodyCreate(world);
            dMass mass;
            dMassSetBox(&mass, 1.0, 1.0, 1.0, 1.0);
            dMassAdjust(&mass, 1.0);
            dBodySetMass(body, &mass);
            dGeomID geom = dCreateBox(space, 1.0, 1.0, 1.0);
            dGeomSetBody(geom, body);
            dBodySetPosition(body, start.position.x, start.position.y, start.position.z);
            // The same rotation as ours (ODE's maps column vectors: the transpose).
            PhysicsBody probe;
            phys_body_set_euler(&probe, start.euler.x, start.euler.y, start.euler.z);
            Matrix4 r;
            phys_body_rotation_matrix(&probe, &r);
            dMatrix3 m;
            for (int row = 0; row < 3; row++) {
                for (int col = 0; col < 3; col++) m[row * 4 + col] = r.m[col * 4 + row];
                m[row * 4 + 3] = 0;
            }
            dBodySetRotation(body, m);
            dBodySetLinearVel(body, 0, 1, 0);
            bodies.push_back(body);
        }
    }
    ~OdeScene() {
        dJointGroupDestroy(contacts);
        dSpaceDestroy(space);
        dWorldDestroy(world);
    }
    static void near(void *data, dGeomID a, dGeomID b) {
        OdeScene *scene = static_cast<OdeScene *>(data);
        dBodyID ba = dGeomGetBody(a), bb = dGeomGetBody(b);
        dContact contact[8];
        const int n = dCollide(a, b, 8, &contact[0].geom, sizeof(dContact));
        for (int i = 0; i < n; i++) {
            contact[i].surface.mode = dContactBounce | dContactApprox1;
            contact[i].surface.mu = 0.3;
            contact[i].surface.bounce = 0.1;
            contact[i].surface.bounce_vel = 0.1;
            dJointID j = dJointCreateContact(scene->world, scene->contacts, &contact[i]);
            dJointAttach(j, ba, bb);
        }
    }
    void run() {
        const dReal dt = static_cast<dReal>(kSlice) / kOdeSubsteps;
        for (int s = 0; s < kSlices; s++)
            for (int k = 0; k < kOdeSubsteps; k++) {
                dSpaceCollide(space, this, &OdeScene::near);
                dWorldQuickStep(world, dt);
                dJointGroupEmpty(contacts);
            }
    }
    int off_floor() const {
        int bad = 0;
        for (dBodyID body : bodies) {
            const dReal *p = dBodyGetPosition(body);
            if (!(p[1] < -0.45) || !(p[1] > -30.0)) bad++;
        }
        return bad;
    }
    // Bodies neither disabled by ODE's auto-disable nor slower than 0.1.
    int awake() const {
        int n = 0;
        for (dBodyID body : bodies) {
            const dReal *v = dBodyGetLinearVel(body);
            const dReal speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            n += dBodyIsEnabled(body) && !(speed < 0.1) ? 1 : 0;
        }
        return n;
    }
};

void sanity(int pile, bool spread) {
    static int checked[512] = {};
    if (checked[pile + (spread ? 256 : 0)]++) return;
    const std::vector<BoxStart> boxes = scene_boxes(pile, spread);
    OurScene ours(boxes);
    ours.run();
    OdeScene ode(boxes);
    ode.run();
    const int boxes_n = static_cast<int>(boxes.size());
    for (int side = 0; side < 2; side++) {
        const int off = side == 0 ? ours.off_floor() : ode.off_floor();
        const int moving = side == 0 ? ours.awake() : ode.awake();
        fprintf(stderr, "sanity %d boxes%s after 10 s, %s: %d of %d on the floor, %d of %d still%s\n", boxes_n,
                spread ? " spread" : "", side == 0 ? "ours" : "ODE ", boxes_n - off, boxes_n, boxes_n - moving, boxes_n,
                off == 0 && moving == 0 ? "" : "  <-- not all settled");
    }
    fprintf(stderr, "sanity %d boxes%s: our mean sub-step count %.2f\n", boxes_n, spread ? " spread" : "",
            static_cast<double>(ours.substeps) / kSlices);
}

void report(benchmark::State &state, long long runs) {
    state.counters["s_per_slice"] =
        benchmark::Counter(static_cast<double>(runs) * kSlices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["s_per_sim_s"] = benchmark::Counter(static_cast<double>(runs) * kSlices * kSlice,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OursStep(benchmark::State &state) {
    const int pile = static_cast<int>(state.range(0));
    const bool spread = state.range(1) != 0;
    sanity(pile, spread);
    const std::vector<BoxStart> boxes = scene_boxes(pile, spread);
    long long runs = 0, substeps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OurScene *scene = new OurScene(boxes);
        state.ResumeTiming();
        scene->run();
        state.PauseTiming();
        substeps += scene->substeps;
        delete scene;
        state.ResumeTiming();
        runs++;
    }
    report(state, runs);
    state.counters["mean_substeps"] = static_cast<double>(substeps) / (static_cast<double>(runs) * kSlices);
}
// Piles of 60 to 172 boxes beside the stack of 20: 80 to 192 bodies, as a
// tall pile (second argument 0) and spread out (1).
void pile_sizes(benchmark::internal::Benchmark *b) {
    for (int spread : {0, 1})
        for (int pile : {60, 100, 140, 172}) b->Args({pile, spread});
}
BENCHMARK(BM_OursStep)->Apply(pile_sizes)->Iterations(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_OdeQuickStep(benchmark::State &state) {
    const int pile = static_cast<int>(state.range(0));
    const bool spread = state.range(1) != 0;
    sanity(pile, spread);
    const std::vector<BoxStart> boxes = scene_boxes(pile, spread);
    long long runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        OdeScene *scene = new OdeScene(boxes);
        state.ResumeTiming();
        scene->run();
        state.PauseTiming();
        delete scene;
        state.ResumeTiming();
        runs++;
    }
    report(state, runs);
}
BENCHMARK(BM_OdeQuickStep)->Apply(pile_sizes)->Iterations(3)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
