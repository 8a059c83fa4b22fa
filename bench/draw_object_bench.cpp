// Objects drawn per second through r3d_draw_object: scenes of 150 and 300
// textured cubes, each one render object of three draw batches, drawn by the
// fixed-function batch path and by an own effect (vertex and pixel shader)
// batch by batch, on the renderer's own windowed device. Each frame ends with
// a read-back of the target so the GPU work is counted.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "base/matrix.h"
#include "bench/bench_renderer.h"
#include "geometry/mesh.h"
#include "geometry/mesh_primitives.h"
#include "platform/d3d9_hooks.h"
#include "platform/d3dx9.h"
#include "platform/win32.h"
#include "render/device.h"
#include "render/draw_object.h"
#include "render/draw_paths.h"
#include "render/mesh_convert.h"
#include "render/render_object.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"

namespace {

constexpr int kColumns = 20;
constexpr int kSize = 128;

const char k_effect[] =
    "texture tex;\n"
    "float4x4 matWorldViewProj;\n"
    "technique T0 {\n"
    "    pass P0 {\n"
    "        Texture[0] = <tex>;\n"
    "        VertexShaderConstant4[0] = <matWorldViewProj>;\n"
    "        VertexShader = asm {\n"
    "            vs.1.1\n"
    "            dcl_position v0\n"
    "            dcl_color v5\n"
    "            dcl_texcoord v7\n"
    "            m4x4 oPos, v0, c0\n"
    "            mov oD0, v5\n"
    "            mov oT0, v7\n"
    "        };\n"
    "        PixelShader = asm {\n"
    "            ps.1.4\n"
    "            texld r0, t0\n"
    "            mul r0, r0, v0\n"
    "        };\n"
    "    }\n"
    "}\n";

struct Scene {
    RendererState *s = nullptr;
    std::vector<RenderObject *> cubes;
    std::vector<Matrix4> placements;
    ID3DXEffect *effect = nullptr;
};


void make_textures(RendererState *s) {
    for (int32_t n = 0; n < 3; n++) {
        std::vector<uint8_t> pixels(16 * 16 * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = (uint8_t)(80 * n + i);
            pixels[i + 1] = (uint8_t)(255 - 60 * n);
            pixels[i + 2] = (uint8_t)(i >> 2);
            pixels[i + 3] = 255;
        }
        tex_set_from_pixels(s->textures, n, 16, 16, pixels.data(), 16, 16, TEX_MIPS);
    }
}

// A cube whose sides use three textures: three batches.
RenderObject *make_cube(RendererState *s) {
    Mesh *m = mesh_new();
    meshgen_cube(m, 1, 1, 1);
    for (int32_t i = 0; i < m->vertex_count; i++)
        for (float &c : m->vertices[i].colour)
            c = 1.0f;
    for (int32_t k = 0; k < m->face_count; k++)
        m->faces[k].texture = (int16_t)(k / 4);
    RenderObject *o = r3d_mesh_to_object(s, m, ROBJ_COLOUR | ROBJ_UV0, nullptr);
    mesh_destroy(m);
    return o;
}

// The scene of `cubes` cubes in rows of kColumns, made once per count on the
// one device.
Scene *scene(int cubes) {
    static std::map<int, Scene *> made;
    auto found = made.find(cubes);
    if (found != made.end())
        return found->second;
    made[cubes] = nullptr;
    Scene *sc = new Scene;
    sc->s = bench_renderer(kSize);
    if (!sc->s)
        return nullptr;
    RendererState *s = sc->s;
    s->device->SetRenderState(D3DRS_LIGHTING, FALSE);
    s->device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    s->focal = (float)kSize;
    make_textures(s);
    if (FAILED(D3DXCreateEffect(s->device, k_effect, sizeof k_effect - 1, nullptr, nullptr, 0, nullptr, &sc->effect,
                                nullptr)))
        sc->effect = nullptr;
    const int rows = (cubes + kColumns - 1) / kColumns;
    for (int i = 0; i < cubes; i++) {
        RenderObject *o = make_cube(s);
        if (!o)
            return nullptr;
        robj_set_name(o, 1, "tex");
        sc->cubes.push_back(o);
        Matrix4 place;
        mat4_identity(&place);
        mat4_rotate_euler_deg(&place, 20.0f * (float)i, 35.0f, 10.0f * (float)i);
        mat4_translate(&place, 1.6f * (float)(i % kColumns - kColumns / 2), 1.6f * (float)(i / kColumns - rows / 2),
                       30.0f);
        sc->placements.push_back(place);
    }
    made[cubes] = sc;
    return sc;
}

// Every cube once; with the effect, its matrix follows each placement.
void draw_scene(Scene *sc, bool own_effect) {
    RendererState *s = sc->s;
    if (!r3d_begin_frame(s))
        return;
    s->device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0x203040, 1.0f, 0);
    r3d_set_projection(s);
    Matrix4 view;
    mat4_look_along(&view, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f});
    r3d_set_view_matrix(s, view.m);
    D3DXMATRIX view_projection;
    r3d_read_transforms(s, nullptr, nullptr, &view_projection);
    for (size_t i = 0; i < sc->cubes.size(); i++) {
        RenderObject *o = sc->cubes[i];
        r3d_set_world_matrix(s, sc->placements[i].m);
        if (own_effect) {
            o->flags |= ROBJ_OWN_EFFECT;
            o->effect = sc->effect;
            D3DXMATRIX world, world_view_projection;
            memcpy(world.m, sc->placements[i].m, sizeof world.m);
            D3DXMatrixMultiply(&world_view_projection, &world, &view_projection);
            sc->effect->SetMatrix("matWorldViewProj", &world_view_projection);
        } else {
            o->flags &= ~(uint32_t)ROBJ_OWN_EFFECT;
            o->effect = nullptr;
        }
        s->current_object = o;
        r3d_draw_object(s);
    }
    s->current_object = nullptr;
    r3d_end_frame(s);
    // Reading the target waits for the frame to be drawn.
    IDirect3DSurface9 *target = nullptr;
    if (SUCCEEDED(s->device->GetRenderTarget(0, &target))) {
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(target->LockRect(&locked, nullptr, D3DLOCK_READONLY)))
            target->UnlockRect();
        target->Release();
    }
}

// A few frames first: the programs, the effect's shaders and the driver's
// state for them are made before the measurement.
void warm_up(Scene *sc, bool own_effect) {
    for (int frame = 0; frame < 5; frame++)
        draw_scene(sc, own_effect);
}

void run(benchmark::State &state, bool own_effect) {
    const int cubes = (int)state.range(0);
    Scene *sc = scene(cubes);
    if (!sc) {
        state.SkipWithError("no device or objects");
        return;
    }
    if (own_effect && !sc->effect) {
        state.SkipWithError("effect not created");
        return;
    }
    warm_up(sc, own_effect);
    uint64_t draws_before = d3d9_device_stats(sc->s->device).draw_calls;
    for (auto _ : state)
        draw_scene(sc, own_effect);
    uint64_t draws = d3d9_device_stats(sc->s->device).draw_calls - draws_before;
    state.SetItemsProcessed((int64_t)state.iterations() * cubes);
    // Device draws per object: 3 when every batch reached the device.
    state.counters["draws/object"] = (double)draws / ((double)state.iterations() * cubes);
    state.counters["batches/s"] =
        benchmark::Counter((double)state.iterations() * cubes * 3, benchmark::Counter::kIsRate);
}

void BM_DrawObjectsFixedFunction(benchmark::State &state) { run(state, false); }
void BM_DrawObjectsOwnEffect(benchmark::State &state) { run(state, true); }
BENCHMARK(BM_DrawObjectsFixedFunction)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawObjectsOwnEffect)->Arg(150)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
