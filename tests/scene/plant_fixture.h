// Plants grown on a real renderer: a windowed device with the effect layer
// installed, the start-up random table, instances and growth records released
// after each test, and the log captured.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/crt_rand.h"
#include "base/log.h"
#include "base/random_table.h"
#include "geometry/mesh.h"
#include "render/renderer_services.h"
#include "scene/plant_generate.h"
#include "scene/plant_records.h"
#include "tests/render/renderer_fixture.h"

// A small tree: trunk, three generations of three branches, leaves.
inline PlantParams plant_test_params() {
    PlantParams p = {};
    p.top_level = 4;
    p.param1 = 1.0f;
    p.length_ratio = 0.6f;
    p.radius_ratio = 0.06f;
    p.branching = 0.4f;
    p.leaf_size = 0.35f;
    p.side_base = 10.0f;
    p.spread = 50.0f;
    p.start_fraction = 0.4f;
    p.size = 3.0f;
    p.cluster_level = 4;
    for (int32_t l = 0; l < PLANT_TEXTURE_LEVELS; l++) {
        p.textures[l] = 10 + l;
        p.bump_textures[l] = 20 + l;
    }
    return p;
}

class PlantTest : public RendererTest {
  protected:
    void SetUp() override {
        r3d_install_services();
        RendererTest::SetUp();
        crt_srand(1);
        random_table_init();
        log_set_sink(
            [](const char *, const char *text, void *user) {
                static_cast<std::vector<std::string> *>(user)->push_back(text);
            },
            &messages);
    }
    void TearDown() override {
        log_set_sink(nullptr, nullptr);
        for (PlantInstance *instance : instances) {
            plant_free_instance_all(instance);
            plant_free_instance(instance);
            delete instance;
        }
        instances.clear();
        growths.clear();
        plant_effects_release();
        random_table_release();
        RendererTest::TearDown();
    }

    // A new instance for the renderer (not grown).
    PlantInstance *instance(bool sway = false) {
        PlantInstance *i = new PlantInstance();
        plant_instance_init(i);
        i->renderer = s;
        i->sway = sway ? 1 : 0;
        instances.push_back(i);
        return i;
    }
    PlantGrowth *growth(const PlantParams &p) {
        growths.emplace_back(new PlantGrowth());
        plant_growth_from_params(growths.back().get(), p);
        return growths.back().get();
    }
    // The parameters grown into a new instance: variant 0 near, 1 far.
    PlantInstance *grow(const PlantParams &p, int32_t variant = 0, bool sway = false) {
        PlantInstance *i = instance(sway);
        plant_generate(growth(p), i, p.size, variant);
        return i;
    }

    std::vector<PlantInstance *> instances;
    std::vector<std::unique_ptr<PlantGrowth>> growths;
    std::vector<std::string> messages;
};

// The positions of a level mesh, flattened.
inline std::vector<float> plant_level_positions(const PlantInstance *i, int32_t level) {
    std::vector<float> out;
    const Mesh *m = i->level_meshes[level];
    for (int32_t v = 0; m && v < m->vertex_count; v++) {
        out.push_back(m->vertices[v].pos.x);
        out.push_back(m->vertices[v].pos.y);
        out.push_back(m->vertices[v].pos.z);
    }
    return out;
}
