// The narrow phase's hot paths: two oriented boxes (the separating-axis test
// alone and with contacts) side by side with ODE's box-box collision, and one
// box-tree body against a static collider of a 5,100-face room, side by side
// with ODE's box against the same triangles. Each pair of scenes is checked to
// give the same touch / no-touch answer on both sides before it is timed.
#include <benchmark/benchmark.h>
#include <ode/ode.h>

#include <cmath>
#include <vector>

#include "geometry/face_bsp.h"
#include "geometry/mesh.h"
#include "geometry/mesh_primitives.h"
#include "physics/physics_body.h"
#include "physics/physics_box_overlap.h"
#include "physics/physics_tuning.h"
#include "physics/physics_world.h"
#include "physics/physics_world_query.h"

namespace {

// Two unit boxes (half extents 0.5, 0.4, 0.3), the second turned about a
// skew axis, at a centre distance that separates or overlaps them.
struct BoxScene {
    PhysicsWorld *world = nullptr;
    PhysicsBody a, b;
    dGeomID ga = nullptr, gb = nullptr;

    // Builds the pair twice, for the game's physics and for ODE, from the same position and
    // rotation, so that both sides answer the same question.
    explicit BoxScene(float distance) {
        dInitODE2(0);
        world = phys_world_new();
        for (PhysicsBody *p : {&a, &b}) {
            phys_body_init(p);
            p->shape_type = PHYS_SHAPE_BOX_TREE;
            ObbNode *node = new ObbNode();
            // A tree of one leaf, so a test of the two trees comes down to one pair of boxes.
            node->kind = OBB_NODE_LEAF;
            node->axes[0] = {1, 0, 0};
            node->axes[1] = {0, 1, 0};
            node->axes[2] = {0, 0, 1};
            node->half_extents = {0.5f, 0.4f, 0.3f};
            p->shape_tree = node;
            // The distance from centre to corner, sqrt(0.25 + 0.16 + 0.09) = 0.707, rounded up so
            // that the sphere encloses the box.
            p->radius = 0.71f;
        }
        b.position = {distance, 0.1f, 0.05f};
        phys_body_set_euler(&b, 20.0f, 35.0f, 10.0f);
        // Both matrices follow from the position and the angles, so they are computed once those
        // are set; the ODE copy below reads the rotation matrix as well.
        for (PhysicsBody *p : {&a, &b}) {
            phys_body_world_matrix(p, &p->world_matrix);
            phys_body_rotation_matrix(p, &p->rotation_matrix);
        }
        // The order of adding gives a index 0 and b index 1, the numbers ours() passes.
        phys_add_body(world, &a, 1);
        phys_add_body(world, &b, 1);

        // The same boxes in ODE, rotated by the same matrix (ODE's rotation
        // maps column vectors, ours row vectors: the transpose).
        ga = dCreateBox(nullptr, 1.0, 0.8, 0.6);
        gb = dCreateBox(nullptr, 1.0, 0.8, 0.6);
        dGeomSetPosition(ga, 0, 0, 0);
        dGeomSetPosition(gb, b.position.x, b.position.y, b.position.z);
        // A dMatrix3 is three rows of four values, the fourth being padding. Row 0, column 1 is
        // r[1] and takes m[4].
        dMatrix3 r;
        const float *m = b.rotation_matrix.m;
        for (int row = 0; row < 3; row++) {
            for (int col = 0; col < 3; col++) r[row * 4 + col] = m[col * 4 + row];
            r[row * 4 + 3] = 0;
        }
        dGeomSetRotation(gb, r);
    }
    // The geoms were created in no space, so nothing else would destroy them.
    ~BoxScene() {
        dGeomDestroy(ga);
        dGeomDestroy(gb);
        phys_body_release(&a);
        phys_body_release(&b);
        phys_world_delete(world);
    }
    // Gives 1 for a touch and 0 for none. With record set, the contacts are also added to the
    // world's list, which the caller has to empty between calls.
    int ours(int record) { return phys_box_overlap(world, 0, 1, a.shape_tree, b.shape_tree, record); }
    // Returns the number of contacts found, 0 when apart. max_contacts must not exceed 8, the size
    // of the array; the last argument is the stride between its entries.
    int ode(int max_contacts) {
        dContactGeom contacts[8];
        return dCollide(ga, gb, max_contacts, contacts, sizeof(dContactGeom));
    }
};

// The centres are 1.6 apart, more than two corner distances of 0.707 together, so the boxes are
// apart however the second is turned.
constexpr float kSeparated = 1.6f;
// More than the two smallest half extents together (0.6), so here the touch depends on the turn;
// the check before each timing confirms it.
constexpr float kOverlapping = 0.8f;

void BM_BoxOverlap_Separated(benchmark::State &state) {
    BoxScene scene(kSeparated);
    // After SkipWithError the timing loop runs no iterations, so no return is needed.
    if (scene.ours(0) != 0 || scene.ode(1) != 0) state.SkipWithError("the sides disagree");
    for (auto _ : state) benchmark::DoNotOptimize(scene.ours(0));
}
BENCHMARK(BM_BoxOverlap_Separated);

void BM_OdeBoxBox_Separated(benchmark::State &state) {
    BoxScene scene(kSeparated);
    if (scene.ours(0) != 0 || scene.ode(1) != 0) state.SkipWithError("the sides disagree");
    for (auto _ : state) benchmark::DoNotOptimize(scene.ode(1));
}
BENCHMARK(BM_OdeBoxBox_Separated);

// Overlap can be declared only when no axis separates the boxes, so this is the long path of the
// test; one separating axis is enough to settle the other case.
void BM_BoxOverlap_Overlapping(benchmark::State &state) {
    BoxScene scene(kOverlapping);
    if (scene.ours(0) != 1 || scene.ode(1) == 0) state.SkipWithError("the sides disagree");
    for (auto _ : state) benchmark::DoNotOptimize(scene.ours(0));
}
BENCHMARK(BM_BoxOverlap_Overlapping);

// One contact is the least ODE can be asked for, which makes this the counterpart of the test that
// records nothing.
void BM_OdeBoxBox_OneContact(benchmark::State &state) {
    BoxScene scene(kOverlapping);
    if (scene.ours(0) != 1 || scene.ode(1) == 0) state.SkipWithError("the sides disagree");
    for (auto _ : state) benchmark::DoNotOptimize(scene.ode(1));
}
BENCHMARK(BM_OdeBoxBox_OneContact);

void BM_BoxOverlap_Recording(benchmark::State &state) {
    BoxScene scene(kOverlapping);
    if (scene.ours(1) != 1 || scene.ode(8) == 0) state.SkipWithError("the sides disagree");
    int contacts = 0;
    for (auto _ : state) {
        // Without this the contacts of each call, and those of the check above, would pile up in
        // the world.
        scene.world->contact_count = 0;
        benchmark::DoNotOptimize(scene.ours(1));
        contacts = scene.world->contact_count;
    }
    state.counters["contacts"] = contacts;
}
BENCHMARK(BM_BoxOverlap_Recording);

void BM_OdeBoxBox_AllContacts(benchmark::State &state) {
    BoxScene scene(kOverlapping);
    if (scene.ours(1) != 1 || scene.ode(8) == 0) state.SkipWithError("the sides disagree");
    int contacts = 0;
    // The count is kept from the timed call itself, so reporting it costs no extra collision.
    for (auto _ : state) benchmark::DoNotOptimize(contacts = scene.ode(8));
    state.counters["contacts"] = contacts;
}
BENCHMARK(BM_OdeBoxBox_AllContacts);

// A closed room: a sphere of 51 segments (5,100 faces) turned inside out, with
// a box-tree body (half extents 0.5) resting against its wall.
struct RoomScene {
    PhysicsWorld *world = nullptr;
    Mesh *room = nullptr;
    PhysicsBody body;
    // ODE's trimesh data keeps pointers into these two vectors instead of copying them, so they
    // must neither change nor go away while the trimesh exists.
    std::vector<float> vertices;
    std::vector<dTriIndex> indices;
    dTriMeshDataID data = nullptr;
    dGeomID trimesh = nullptr, box = nullptr;

    RoomScene() {
        dInitODE2(0);
        world = phys_world_new();
        room = mesh_new();
        meshgen_sphere(room, 20.0f, 51);
        // The body is inside the room, so the faces have to look inwards. This comes before the
        // face tree is built from them.
        mesh_flip_faces(room);
        Matrix4 identity;
        mat4_identity(&identity);
        // The ODE copy below reads each vertex's tpos, so the transform comes first; the identity
        // keeps the room in its own coordinates.
        mesh_transform(&identity, &identity, room);
        // Takes the next free place in the world's own array; in this new world that is the
        // collider 0 which ours() tests against.
        MeshCollider *collider = &world->colliders[world->collider_count++];
        collider->mesh = room;
        bsp_build_static(&collider->face_tree, room);
        mat4_identity(&collider->matrix);
        collider->enabled = 1;

        phys_body_init(&body);
        body.shape_type = PHYS_SHAPE_BOX_TREE;
        ObbNode *node = new ObbNode();
        node->kind = OBB_NODE_LEAF;
        node->axes[0] = {1, 0, 0};
        node->axes[1] = {0, 1, 0};
        node->axes[2] = {0, 0, 1};
        node->half_extents = {0.5f, 0.5f, 0.5f};
        body.shape_tree = node;
        // The corner distance, sqrt(3 * 0.25) = 0.866, rounded up.
        body.radius = 0.87f;
        // The box's far side reaches x = 19.7 + 0.5 = 20.2, past the sphere's radius of 20, so it
        // cuts the wall.
        body.position = {19.7f, 0.3f, 0.2f};
        phys_body_world_matrix(&body, &body.world_matrix);
        phys_body_rotation_matrix(&body, &body.rotation_matrix);
        phys_add_body(world, &body, 1);

        for (int32_t v = 0; v < room->vertex_count; v++) {
            const Vec3 &p = room->vertices[v].tpos;
            vertices.insert(vertices.end(), {p.x, p.y, p.z});
        }
        for (int32_t f = 0; f < room->face_count; f++)
            for (int k = 0; k < 3; k++) indices.push_back(static_cast<dTriIndex>(room->faces[f].v[k]));
        data = dGeomTriMeshDataCreate();
        // The Single variant takes float vertices whatever precision ODE was built with. Both
        // strides are three tightly packed values.
        dGeomTriMeshDataBuildSingle(data, vertices.data(), 3 * sizeof(float), room->vertex_count, indices.data(),
                                    static_cast<int>(indices.size()), 3 * sizeof(dTriIndex));
        trimesh = dCreateTriMesh(nullptr, data, nullptr, nullptr, nullptr);
        box = dCreateBox(nullptr, 1.0, 1.0, 1.0);
        dGeomSetPosition(box, body.position.x, body.position.y, body.position.z);
    }
    // The trimesh goes before the data it refers to, and the room goes last because the world's
    // collider points to it.
    ~RoomScene() {
        dGeomDestroy(box);
        dGeomDestroy(trimesh);
        dGeomTriMeshDataDestroy(data);
        phys_body_release(&body);
        phys_world_delete(world);
        mesh_destroy(room);
    }
    // Emptying the list first gives each call the same work and leaves the count of the last call
    // alone for the report.
    int ours() {
        world->contact_count = 0;
        return phys_body_vs_world(world, 0, &world->colliders[0], 1);
    }
    // Up to 16 contacts are asked for, the size of the array.
    int ode() {
        dContactGeom contacts[16];
        return dCollide(box, trimesh, 16, contacts, sizeof(dContactGeom));
    }
};

void BM_BodyVsRoomCollider(benchmark::State &state) {
    RoomScene scene;
    if (scene.ours() != 1 || scene.ode() == 0) state.SkipWithError("the sides disagree");
    for (auto _ : state) benchmark::DoNotOptimize(scene.ours());
    // Read after the loop, this is what the last call recorded.
    state.counters["contacts"] = scene.world->contact_count;
}
BENCHMARK(BM_BodyVsRoomCollider);

void BM_OdeBoxVsRoomTrimesh(benchmark::State &state) {
    RoomScene scene;
    if (scene.ours() != 1 || scene.ode() == 0) state.SkipWithError("the sides disagree");
    int contacts = 0;
    for (auto _ : state) benchmark::DoNotOptimize(contacts = scene.ode());
    state.counters["contacts"] = contacts;
}
BENCHMARK(BM_OdeBoxVsRoomTrimesh);

}  // namespace
BENCHMARK_MAIN();
