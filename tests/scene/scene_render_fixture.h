// A scene whose renderer has a real device (capability profile chosen by the
// test), with the effect layer installed, built-in effects on demand and every
// slot's meshes and render objects released afterwards.
#pragma once
#include <gtest/gtest.h>

#include "geometry/mesh.h"
#include "platform/d3d9_hooks.h"
#include "render/renderer_fixture.h"
#include "render/renderer_services.h"
#include "scene/scene_builtin_effects.h"
#include "scene/scene_record.h"
#include "scene/scene_release.h"

class SceneRenderTest : public RendererTest {
protected:
    virtual D3D9CapsProfile profile() const { return D3D9CapsProfile::Full; }
    void before_device() override { d3d9_set_caps_profile(profile()); }
    void SetUp() override {
        RendererTest::SetUp();
        if (HasFatalFailure()) return;
        r3d_install_services();
        sc = scene_record_construct();
        sc->renderer = s;
    }
    void TearDown() override {
        if (sc) {
            scene_release_all_objects(sc);
            scene_release_builtin_effects(sc);
            sc->renderer = nullptr;
        }
        d3d9_set_caps_profile(D3D9CapsProfile::Full);
        RendererTest::TearDown();
    }

    // An axis-aligned box mesh from lo to hi, placed (vertices in world space)
    // with its box filled, texture t on every face.
    static Mesh *box(Vec3 lo, Vec3 hi, int32_t kind = 0, int32_t t = 3) {
        Mesh *m = mesh_new();
        meshgen_box(m, hi.x - lo.x, hi.y - lo.y, hi.z - lo.z);
        const Vec3 c = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f};
        for (int32_t v = 0; v < m->vertex_count; v++) {
            m->vertices[v].pos.x += c.x;
            m->vertices[v].pos.y += c.y;
            m->vertices[v].pos.z += c.z;
        }
        m->position = c;
        m->kind = kind;
        mesh_set_texture(m, t);
        float *b = m->box;
        b[0] = lo.x, b[1] = hi.x, b[2] = lo.y, b[3] = hi.y, b[4] = lo.z, b[5] = hi.z;
        return m;
    }
    int32_t add_first(Mesh *m) {
        int32_t i = sc->first_count++;
        sc->first_set[i] = m;
        return i;
    }
    int32_t add_second(Mesh *m) {
        int32_t i = sc->second_count++;
        sc->second_set[i] = m;
        return i;
    }

    SceneRecord *sc = nullptr;
};
