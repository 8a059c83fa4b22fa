// The bots' room graph and perception. The first-hop table of a level is
// built at level load by one depth-limited search per pair of rooms; its peer
// here is a breadth-first search from every room with the Boost Graph
// Library, which answers the same question (the first room on a shortest way)
// for every pair. The perception natives run once per bot update; their cost
// is measured with 256 characters in a few rooms.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/breadth_first_search.hpp>

#include <cmath>
#include <vector>

#include "base/crt_rand.h"
#include "characters/ai_navigation.h"
#include "characters/character_exchange.h"
#include "characters/character_host.h"
#include "characters/character_instance.h"
#include "geometry/mesh.h"
#include "scene/scene_record.h"
#include "scene/scene_room_adjacency.h"

namespace {

// A level-like room graph: rooms on a grid, each linked to its grid
// neighbours and to a few diagonal ones, 4 to 8 neighbours a room.
struct RoomGraph {
    std::vector<RoomAdjacency> adjacency;
    int32_t n = 0;

    explicit RoomGraph(int32_t count) : adjacency(count), n(count)
    {
        crt_srand(7);
        const int32_t w = static_cast<int32_t>(std::ceil(std::sqrt(static_cast<double>(count))));
        for (RoomAdjacency &a : adjacency)
            a.count = 0;
        for (int32_t i = 0; i < count; i++) {
            const int32_t x = i % w;
            if (x + 1 < w && i + 1 < count)
                link(i, i + 1);
            if (i + w < count)
                link(i, i + w);
            if (x + 1 < w && i + w + 1 < count && crt_rand() % 2)
                link(i, i + w + 1);
            if (x > 0 && i + w - 1 < count && crt_rand() % 2)
                link(i, i + w - 1);
        }
    }
    void link(int32_t a, int32_t b)
    {
        adjacency[a].rooms[adjacency[a].count++] = b;
        adjacency[b].rooms[adjacency[b].count++] = a;
    }
    // The rooms of the scene: empty meshes, enough for the graph code.
    void install()
    {
        for (int32_t i = 0; i < n; i++)
            scene.first_set[i] = mesh_new();
        scene.first_count = n;
        room_adjacency = adjacency.data();
    }
    void remove()
    {
        for (int32_t i = 0; i < n; i++) {
            mesh_destroy(scene.first_set[i]);
            scene.first_set[i] = nullptr;
        }
        scene.first_count = 0;
        room_adjacency = nullptr;
    }
};

void BM_NextHopTable(benchmark::State &state)
{
    RoomGraph graph(static_cast<int32_t>(state.range(0)));
    graph.install();
    for (auto _ : state) {
        ai_build_room_next_hops();
        benchmark::DoNotOptimize(room_next_hop_matrix);
    }
    ai_free_room_next_hops();
    graph.remove();
}
BENCHMARK(BM_NextHopTable)->Arg(200)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

using BoostGraph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS>;

// Records, for every room reached, the first room after the source on the
// way to it.
class FirstHopRecorder : public boost::default_bfs_visitor {
public:
    FirstHopRecorder(int32_t source, std::vector<int32_t> *first) : source_(source), first_(first) {}
    template <class Edge, class Graph>
    void tree_edge(Edge e, const Graph &g) const
    {
        const int32_t u = static_cast<int32_t>(boost::source(e, g)), v = static_cast<int32_t>(boost::target(e, g));
        (*first_)[v] = u == source_ ? v : (*first_)[u];
    }

private:
    int32_t source_;
    std::vector<int32_t> *first_;
};

void BM_BoostBreadthFirstFromEveryRoom(benchmark::State &state)
{
    RoomGraph rooms(static_cast<int32_t>(state.range(0)));
    BoostGraph g(rooms.n);
    for (int32_t i = 0; i < rooms.n; i++)
        for (int32_t k = 0; k < rooms.adjacency[i].count; k++)
            if (rooms.adjacency[i].rooms[k] > i)
                boost::add_edge(i, rooms.adjacency[i].rooms[k], g);
    std::vector<int32_t> table(static_cast<size_t>(rooms.n) * rooms.n);
    std::vector<int32_t> first(rooms.n);
    for (auto _ : state) {
        for (int32_t s = 0; s < rooms.n; s++) {
            std::fill(first.begin(), first.end(), -1);
            first[s] = s;
            boost::breadth_first_search(g, boost::vertex(s, g), boost::visitor(FirstHopRecorder(s, &first)));
            for (int32_t j = 0; j < rooms.n; j++)
                table[s + static_cast<size_t>(j) * rooms.n] = first[j];
        }
        benchmark::DoNotOptimize(table.data());
    }
}
BENCHMARK(BM_BoostBreadthFirstFromEveryRoom)->Arg(200)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

// 256 characters in a chain of 8 rooms; the first is the running bot.
struct Crowd {
    RoomGraph graph{8};
    std::vector<CharacterInstance *> characters;

    Crowd()
    {
        graph.install();
        for (int32_t k = 0; k < CHAR_MAX_LIVE; k++) {
            CharacterInstance *c = char_instance_new();
            c->kind = k % 16 == 0 ? CHAR_KIND_PLAYER : CHAR_KIND_NON_PLAYER;
            c->room = c->next_room = k % 8;
            c->self.Coo = {static_cast<float>(k % 23), 0.0f, static_cast<float>(k % 17)};
            c->self.Vie = 10.0f;
            c->self.Ennemi = c->self.Added = -1;
            characters.push_back(c);
            character_instances[k] = c;
        }
        character_count = CHAR_MAX_LIVE;
        char_exchange_load(characters[1]);
        WO = characters[1]->room;
        Dir = {0.04f, 0.0f, 0.0f};
    }
    ~Crowd()
    {
        for (CharacterInstance *c : characters)
            char_free_instance(c);
        for (CharacterInstance *&c : character_instances)
            c = nullptr;
        character_count = 0;
        current_character = nullptr;
        graph.remove();
    }
};

void BM_Perception(benchmark::State &state, int32_t (*native)(ScriptVariable *))
{
    Crowd crowd;
    ScriptVariable args[2] = {};
    for (auto _ : state)
        benchmark::DoNotOptimize(native(args));
}
BENCHMARK_CAPTURE(BM_Perception, ennemi_in_environment, char_natives::ennemi_in_environment);
BENCHMARK_CAPTURE(BM_Perception, ennemi_close, char_natives::ennemi_close);
BENCHMARK_CAPTURE(BM_Perception, hero_in_environment, char_natives::hero_in_environment);
BENCHMARK_CAPTURE(BM_Perception, dead_near, char_natives::dead_near);
BENCHMARK_CAPTURE(BM_Perception, close_to_other_bot, char_natives::close_to_other_bot);

}  // namespace

BENCHMARK_MAIN();
