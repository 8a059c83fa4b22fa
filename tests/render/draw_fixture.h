// Drawing tests: a renderer with resources, a camera looking at the origin,
// textures and lightmap pages filled with colours or given pixels, render
// objects made from box, cube and quad meshes, a one-object draw through
// r3d_draw_object, and a PNG of the back buffer for a person to look at.
#pragma once
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "base/matrix.h"
#include "base/png.h"
#include "geometry/mesh.h"
#include "geometry/mesh_primitives.h"
#include "mesh_object_fixture.h"
#include "render/device.h"
#include "render/draw_object.h"
#include "render/mesh_convert.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"

class DrawTest : public MeshObjectTest {
  protected:
    DrawTest() { size = 32; }

    void SetUp() override {
        MeshObjectTest::SetUp();
        if (HasFatalFailure())
            return;
        s->device->SetRenderState(D3DRS_LIGHTING, FALSE);
        s->device->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        camera({0.0f, 0.0f, -5.0f}, {0.0f, 0.0f, 0.0f});
    }

    // Camera at `eye` looking at `target` with the given vertical field of view;
    // the world transform becomes the identity. The engine's up is -Y, so
    // objects at negative y appear in the upper half of the picture.
    void camera(Vec3 eye, Vec3 target, float fov_degrees = 60.0f) {
        s->focal = (float)s->height / (2.0f * std::tan(fov_degrees * 3.14159265f / 360.0f));
        r3d_set_projection(s);
        Vec3 direction = {target.x - eye.x, target.y - eye.y, target.z - eye.z};
        vec3_normalize(&direction);
        Matrix4 view;
        mat4_look_along(&view, eye, direction);
        r3d_set_view_matrix(s, view.m);
        place(0.0f, 0.0f, 0.0f);
    }
    // World transform: a translation.
    void place(float x, float y, float z) {
        Matrix4 world;
        mat4_identity(&world);
        mat4_translate(&world, x, y, z);
        r3d_set_world_matrix(s, world.m);
    }

    // RGBA (R in the low byte) repeated over a 4 x 4 image.
    static std::vector<uint8_t> solid(uint32_t rgba, int32_t width = 4, int32_t height = 4) {
        std::vector<uint8_t> pixels((size_t)width * height * 4);
        for (size_t i = 0; i < pixels.size(); i += 4)
            for (int c = 0; c < 4; c++)
                pixels[i + c] = (uint8_t)(rgba >> (8 * c));
        return pixels;
    }
    // General texture slot n from RGBA pixels, or one colour (0xAABBGGRR).
    void texture(int32_t n, int32_t width, int32_t height, const uint8_t *rgba, int32_t flags = TEX_ALPHA) {
        tex_set_from_pixels(s->textures, n, width, height, rgba, width, height, flags);
    }
    void texture(int32_t n, uint32_t rgba) { texture(n, 4, 4, solid(rgba).data()); }
    // Lightmap-atlas slot n, likewise.
    void lightmap(int32_t n, int32_t width, int32_t height, const uint8_t *rgba, int32_t flags = TEX_ALPHA) {
        tex_set_from_pixels(s->lightmaps, n, width, height, rgba, width, height, flags);
    }
    void lightmap(int32_t n, uint32_t rgba) { lightmap(n, 4, 4, solid(rgba).data()); }

    // A 2 x 2 x 2 cube of 24 white vertices (each side its own four, with
    // texture coordinates over the side), released after the test.
    Mesh *cube() {
        Mesh *m = mesh_new();
        meshgen_cube(m, 2, 2, 2);
        for (int32_t i = 0; i < m->vertex_count; i++)
            for (float &c : m->vertices[i].colour)
                c = 1.0f;
        meshes.push_back(m);
        return m;
    }
    // A square from (-h, -h) to (h, h) in the z = 0 plane facing the default
    // camera (normal -Z), texture coordinates 0..1 with u along +x and v along
    // +y, white vertices, lightmap coordinates equal to the texture's.
    Mesh *quad(float h = 1.0f) {
        Mesh *m = mesh_new();
        mesh_alloc(m, 4, 2);
        const float corner[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
        for (int i = 0; i < 4; i++) {
            MeshVertex &v = m->vertices[i];
            v.pos = {corner[i][0], corner[i][1], 0.0f};
            v.normal = {0.0f, 0.0f, -1.0f};
            v.uv[0] = v.uv2[0] = corner[i][0] > 0 ? 1.0f : 0.0f;
            v.uv[1] = v.uv2[1] = corner[i][1] > 0 ? 1.0f : 0.0f;
            for (float &c : v.colour)
                c = 1.0f;
        }
        const int32_t faces[2][3] = {{0, 1, 2}, {0, 2, 3}};
        for (int k = 0; k < 2; k++) {
            MeshFace &f = m->faces[k];
            for (int c = 0; c < 3; c++) {
                f.v[c] = faces[k][c];
                f.uv[2 * c] = m->vertices[faces[k][c]].uv[0];
                f.uv[2 * c + 1] = m->vertices[faces[k][c]].uv[1];
            }
            f.normal = {0.0f, 0.0f, -1.0f};
        }
        meshes.push_back(m);
        return m;
    }

    // A batched object (r3d_mesh_to_object), released after the test; null
    // when the mesh cannot be converted.
    RenderObject *batched(const Mesh *m, uint32_t flags, LightmapBlock *const *blocks = nullptr) {
        RenderObject *o = r3d_mesh_to_object(s, m, flags, blocks);
        if (o)
            made.push_back(o);
        return o;
    }
    // A 1:1 object without batches (robj_from_mesh), released after the test.
    RenderObject *plain(const Mesh *m, uint32_t flags) {
        RenderObject *o = robj_init(new RenderObject());
        robj_set_renderer(o, s);
        made.push_back(o);
        robj_from_mesh(o, flags, m);
        return o;
    }
    // Replaces the object's batches by the given ones.
    static void set_batches(RenderObject *o, const std::vector<DrawBatch> &batches) {
        list_clear(&o->batches);
        for (const DrawBatch &b : batches)
            list_draw_batch_append(&o->batches, b);
        o->has_batches = batches.empty() ? 0 : 1;
    }

    // Frame around draws: begin clears colour (0xRRGGBB), depth and stencil.
    void begin(uint32_t colour = 0x000000) {
        ASSERT_TRUE(r3d_begin_frame(s));
        s->device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, colour, 1.0f, 0);
    }
    void end() { r3d_end_frame(s); }
    // Draws one object through r3d_draw_object (optionally with another
    // object's effect), leaving current_object as it was.
    HRESULT draw(RenderObject *o, RenderObject *effects_of = nullptr) {
        RenderObject *saved = s->current_object, *saved_force = s->force_object_effects;
        s->current_object = o;
        s->force_object_effects = effects_of;
        HRESULT hr = r3d_draw_object(s);
        s->current_object = saved;
        s->force_object_effects = saved_force;
        return hr;
    }
    // begin, draw, end.
    HRESULT draw_frame(RenderObject *o, uint32_t clear_colour = 0x000000) {
        begin(clear_colour);
        HRESULT hr = draw(o);
        end();
        return hr;
    }

    // The current render target as an RGB PNG; false when it cannot be written.
    bool save_png(const std::string &path) {
        IDirect3DSurface9 *surface = nullptr;
        if (FAILED(s->device->GetRenderTarget(0, &surface)))
            return false;
        D3DSURFACE_DESC desc;
        surface->GetDesc(&desc);
        surface->Release();
        std::vector<uint32_t> words = read_target();
        if (words.size() != (size_t)desc.Width * desc.Height)
            return false;
        std::vector<uint8_t> rgba(words.size() * 4);
        for (size_t i = 0; i < words.size(); i++) {
            rgba[4 * i] = (uint8_t)(words[i] >> 16);
            rgba[4 * i + 1] = (uint8_t)(words[i] >> 8);
            rgba[4 * i + 2] = (uint8_t)words[i];
            rgba[4 * i + 3] = 255;
        }
        ImageBuffer image;
        image.pixels = rgba.data();
        image.width = (int32_t)desc.Width;
        image.height = (int32_t)desc.Height;
        return png_write_rgb(path.c_str(), &image);
    }
};
