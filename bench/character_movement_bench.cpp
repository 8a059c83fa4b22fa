// Characters in a level: the surface cast under a character's feet over a
// 500-room level, side by side with Bullet's ray test on the same triangles
// (checked to find the same floor first); and the per-frame update of 256
// characters running a wandering bot script (turn, step with collision,
// walk or idle, now and then an attack).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/app_state.h"
#include "base/crt_rand.h"
#include "base/log.h"
#include "characters/character_create.h"
#include "characters/character_exchange.h"
#include "characters/character_instance.h"
#include "characters/character_segment_casts.h"
#include "characters/character_type.h"
#include "characters/character_update.h"
#include "gamerender/view_state.h"
#include "geometry/mesh.h"
#include "geometry/mesh_copy.h"
#include "scene/scene_record.h"
#include "scene/scene_zone_links.h"
#include "script/script.h"
#include "tools/writers/md2_writer.h"
#include "world/camera.h"

#if BRIMHOLT_HAVE_BULLET
#include <btBulletCollisionCommon.h>
#endif

namespace {

// A room's index is row * kColumns + column, so room 37 is row 1, column 12. build_level() and
// feet() both count on this numbering.
constexpr int kColumns = 25, kRows = 20;  // 500 rooms of 10 x 6 x 10
constexpr float kRoomSize = 10.0f;

// The level: rooms as inward boxes on a grid, floors at y 0, every room
// marked visible (the cast's worst case), neighbours linked.
void build_level()
{
    // The level is built once and shared by all the benchmarks here. A repeat call finds 500 rooms
    // and returns; without this test it would append another 500 to the scene.
    if (scene.first_count == kColumns * kRows)
        return;
    for (int r = 0; r < kRows; r++)
        for (int c = 0; c < kColumns; c++) {
            Mesh *m = mesh_new();
            meshgen_box(m, kRoomSize, 6.0f, kRoomSize);
            mesh_flip_faces(m);
            // The centre lies half a room in from the corner, and y runs from -6 at the ceiling to
            // 0 at the floor because up is -Y. Column 2, row 1 gives centre (25, -3, 15) and a box
            // of x 20 to 30, z 10 to 20.
            m->position = {c * kRoomSize + 5.0f, -3.0f, r * kRoomSize + 5.0f};
            mesh_apply_own_transform(m);
            float *b = m->box;
            b[0] = c * kRoomSize, b[1] = b[0] + kRoomSize, b[2] = -6.0f, b[3] = 0.0f;
            b[4] = r * kRoomSize, b[5] = b[4] + kRoomSize;
            m->mark = m->drawn = 1;
            m->slots[1] = m->slots[2] = m->slots[3] = -666;
            // Rooms are appended row by row, which is what makes the index match row * kColumns +
            // column.
            scene.first_set[scene.first_count++] = m;
        }
    for (int r = 0; r < kRows; r++)
        for (int c = 0; c < kColumns; c++) {
            // Links go to the rooms sharing a wall, with the grid's edges left out: room 0 gets 1
            // and 25, an inner room gets four.
            ZoneLinkList &l = scene.zone_links[r * kColumns + c];
            if (c > 0)
                l.zone[l.count++] = r * kColumns + c - 1;
            if (c + 1 < kColumns)
                l.zone[l.count++] = r * kColumns + c + 1;
            if (r > 0)
                l.zone[l.count++] = (r - 1) * kColumns + c;
            if (r + 1 < kRows)
                l.zone[l.count++] = (r + 1) * kColumns + c;
        }
}

// Feet positions spread over the level, one per room in turn.
Vec3 feet(int k)
{
    // 37 shares no factor with 500, so 500 successive values of k visit each room once before any
    // repeats. For k = 1 the room is 37, and the point is x = 120 + 2 + 1 = 123, z = 10 + 3 + 1 =
    // 14. The offsets stay within 2 to 8 in x and 3 to 7 in z, so a point never touches a wall.
    const int room = (k * 37) % (kColumns * kRows);
    return {(room % kColumns) * kRoomSize + 2.0f + (k % 7), -0.5f, (room / kColumns) * kRoomSize + 3.0f + (k % 5)};
}

// One character, made on first use, serves every cast, so its creation is not repeated for each
// one.
CharacterInstance *caster()
{
    static CharacterInstance *c = nullptr;
    if (!c) {
        c = char_instance_new();
        c->kind = CHAR_KIND_NON_PLAYER;
    }
    return c;
}

float cast_ours(int k)
{
    const Vec3 p = feet(k);
    CharacterInstance *c = caster();
    // This must stay the same formula as in feet(), or the character would be assigned a room
    // other than the one its point lies in.
    c->room = (k * 37) % (kColumns * kRows);
    current_character = c;
    // The segment runs from y -2.6 down to y 4.5. It starts below the ceiling at -6 and crosses
    // the floor at 0, and the result is read back from the global cast_hit_point.
    ai_cast_segment(p, {p.x, p.y - 2.1f, p.z}, {p.x, p.y + 5.0f, p.z});
    return cast_hit_point.y;
}

void BM_FloorCast_Brimholt(benchmark::State &state)
{
    build_level();
    int k = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(cast_ours(k++ & 1023));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorCast_Brimholt);

#if BRIMHOLT_HAVE_BULLET
// Every room triangle in one static triangle mesh with its bounding-volume
// tree, in a collision world.
struct BulletLevel {
    btTriangleMesh triangles;
    btBvhTriangleMeshShape *shape = nullptr;
    btCollisionObject object;
    // The dispatcher is given the address of the configuration, so the configuration has to be
    // declared before it.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btCollisionWorld *world = nullptr;

    BulletLevel()
    {
        build_level();
        for (int32_t r = 0; r < scene.first_count; r++) {
            const Mesh *m = scene.first_set[r];
            for (int32_t f = 0; f < m->face_count; f++) {
                const MeshFace &face = m->faces[f];
                btVector3 v[3];
                for (int i = 0; i < 3; i++) {
                    // These positions must be in level coordinates, since cast() shoots its rays
                    // at the same feet() points.
                    const Vec3 &p = m->vertices[face.v[i]].tpos;
                    v[i] = btVector3(p.x, p.y, p.z);
                }
                triangles.addTriangle(v[0], v[1], v[2]);
            }
        }
        // The shape builds its tree here and keeps using the triangle mesh rather than a copy, so
        // all triangles are added first and the mesh has to outlive the shape.
        shape = new btBvhTriangleMeshShape(&triangles, true);
        object.setCollisionShape(shape);
        world = new btCollisionWorld(&dispatcher, &broadphase, &configuration);
        world->addCollisionObject(&object);
        world->updateAabbs();
    }
    ~BulletLevel()
    {
        world->removeCollisionObject(&object);
        delete world;
        delete shape;
    }
    // The first surface met going down: the top of the column (smallest y).
    float cast(int k) const
    {
        const Vec3 p = feet(k);
        const btVector3 from(p.x, p.y - 2.1f, p.z), to(p.x, p.y + 5.0f, p.z);
        btCollisionWorld::ClosestRayResultCallback hit(from, to);
        world->rayTest(from, to, hit);
        // A miss gives a height far from the floor at 0, so it cannot pass for a floor hit.
        return hit.hasHit() ? hit.m_hitPointWorld.y() : 100000.0f;
    }
};

BulletLevel &bullet_level()
{
    // Built on the first call only, since the benchmark function may be entered several times with
    // different iteration counts.
    static BulletLevel level;
    return level;
}

void BM_FloorCast_Bullet(benchmark::State &state)
{
    BulletLevel &level = bullet_level();
    // The first 64 positions lie in 64 different rooms. The comparison runs before the timed loop
    // and so adds nothing to the measurement.
    for (int k = 0; k < 64; k++)
        if (std::fabs(level.cast(k) - cast_ours(k)) > 1e-3f) {
            state.SkipWithError("Bullet and the cast disagree on the floor");
            return;
        }
    int k = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(level.cast(k++ & 1023));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorCast_Bullet);
#endif

// ---- The per-frame update ----

const char *const bot_definition =
    "DATA\n{\nSCALE=1000\nVIE=100\nNON_PLAYER=1\nFICHIER_MD2=\"%s\"\n"
    "ANIM\n{\nSTAND=\"stand\"\nCSTAND=2\nRUN=\"run\"\nCRUN=2\nATTACK=\"attack\"\nCATTACK=4\n}\n}\n"
    "PROG\n{\nvoid OPEN()\n{\nTHIS.State=IDLE;\n}\nvoid LOOP()\n{\n"
    "if (THIS.State<2)\n{\n"
    "THIS.Angle=THIS.Angle+2*DT;\n"
    "if (step(DT)>0) state_walk();\nelse state_idle();\n"
    "if (rand(100)>97) state_hit();\n"
    "}\n}\n}\n";

void write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    if (std::FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

std::string write_bot()
{
    char folder[] = "/tmp/brimholt-bench-XXXXXX";
    const std::string dir = mkdtemp(folder) ? folder : "/tmp";
    Md2WriterModel m;
    m.vertex_count = 5;
    m.st = {0, 0, 64, 0, 0, 64, 32, 32};
    // Six indices make a triangle, three for vertices and three for st pairs, with equal numbers
    // here. The four triangles close a tetrahedron over vertices 0 to 3.
    m.triangles = {0, 1, 3, 0, 1, 3, 1, 2, 3, 1, 2, 3, 2, 0, 3, 2, 0, 3, 0, 2, 1, 0, 2, 1};
    // The frame names and their numbers must agree with bot_definition: two stand, two run and
    // four attack frames.
    for (const char *name : {"stand01", "stand02", "run1", "run2", "attack1", "attack2", "attack3", "attack4"}) {
        Md2WriterFrame f;
        f.name = name;
        f.xyz = {0, 0, 0, 4, 0, 0, 0, 4, 0, 2, 2, 10, 2, 2, 3};
        m.frames.push_back(f);
    }
    write_file(dir + "/bot.md2", md2_writer::write(m));
    char text[2048];
    std::snprintf(text, sizeof text, bot_definition, (dir + "/bot.md2").c_str());
    std::string crlf;
    // The definition is written with LF in the source, and each one becomes CR LF in the file.
    for (const char *p = text; *p; p++)
        crlf += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
    write_file(dir + "/bot.txt", std::vector<uint8_t>(crlf.begin(), crlf.end()));
    return dir + "/bot.txt";
}

void BM_CharacterUpdate256(benchmark::State &state)
{
    log_set_sink([](const char *, const char *, void *) {}, nullptr);
    script_install_program_reader();
    build_level();
    frame_time = 1.0f;
    view_far_distance = 1000.0f;
    const std::string file = write_bot();
    if (!char_load_type(file.c_str())) {
        state.SkipWithError("the bot type does not load");
        return;
    }
    crt_srand(1);
    for (int k = 0; k < CHAR_MAX_LIVE; k++) {
        CharacterInstance *c = char_instance_new();
        c->self.Coo = feet(k);
        // feet() gives points half a unit above the floor; the bots are placed on the floor
        // itself.
        c->self.Coo.y = 0.0f;
        if (char_create_counted(file.c_str(), c) < 0) {
            state.SkipWithError("a bot was not created");
            return;
        }
    }
    // One iteration updates every bot once, and each carries on from where the last iteration left
    // it.
    for (auto _ : state)
        for (int k = 0; k < character_count; k++)
            char_update(character_instances[k]);
    state.SetItemsProcessed(state.iterations() * character_count);
    // The rate is inverted into seconds per character update: 2,560 updates in 5.12 ms are 500,000
    // a second, shown as 2 microseconds.
    state.counters["per_character"] = benchmark::Counter(
        static_cast<double>(state.iterations() * character_count),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The instances are freed before the type they were created from. Clearing the slots and the
    // count lets the next entry to this function start with no characters, while the level stays.
    for (int k = 0; k < character_count; k++) {
        char_free_instance(character_instances[k]);
        character_instances[k] = nullptr;
    }
    character_count = 0;
    char_free_types();
    char_release_shared_effects();
}
BENCHMARK(BM_CharacterUpdate256)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
