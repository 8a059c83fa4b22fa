// Drawing tests: a renderer with resources, a camera looking at the origin,
// textures and lightmap pages filled with colours or given pixels, render
// objects made from box, cube and quad meshes (plain, lightmapped bump-mapped,
// environment-mapped, shadow volumes), ground and box receivers with their
// stencilled shadow made visible, a one-object draw through r3d_draw_object,
// and a PNG of the back buffer for a person to look at.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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
#include "render/shadow_volume.h"
#include "render/texture_manager.h"
#include "render/transforms_lights.h"

// Colour channels 0..255.
struct Rgb {
    float r, g, b;
};

// Quarters of a 4 x 4 opaque texture, as for an environment map: [bottom][right].
inline std::vector<uint8_t> quarter_texture(const Rgb (&quarter)[2][2]) {
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 4; x++) {
            Rgb c = quarter[y >= 2][x >= 2];
            uint8_t *p = &pixels[(y * 4 + x) * 4];
            p[0] = (uint8_t)c.r, p[1] = (uint8_t)c.g, p[2] = (uint8_t)c.b, p[3] = 255;
        }
    return pixels;
}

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
    // A 4 x 4 grey texture in general slot n: the middle 2 x 2 texels at
    // `centre`, the border at `border` (a light spot).
    void centre_texture(int32_t n, uint8_t centre, uint8_t border) {
        std::vector<uint8_t> p(4 * 4 * 4);
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 4; x++) {
                const uint8_t v = (x == 1 || x == 2) && (y == 1 || y == 2) ? centre : border;
                uint8_t *q = &p[(y * 4 + x) * 4];
                q[0] = q[1] = q[2] = v;
                q[3] = 255;
            }
        texture(n, 4, 4, p.data());
    }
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

    // ---- Lightmapped bump-mapped objects ----

    // Slots a lightmapped batch draws from: its texture in the general
    // textures, with its bump, displacement and horizon maps at the bases
    // above it; its page and light vectors in the lightmap atlas.
    enum : int32_t {
        LIGHTMAP_TEXTURE = 5,
        BUMP_BASE = 100,
        DISPLACE_BASE = 200,
        HORIZON_BASE = 300,
        LIGHTMAP_PAGE = 2,
        LIGHTMAP_VECTORS = 3,
    };
    // Makes the derived maps of a texture live at the bases above.
    void use_lightmap_slots() {
        s->texture_slot_base = 0;
        s->bump_slot_base = BUMP_BASE;
        s->displace_slot_base = DISPLACE_BASE;
        s->horizon_slot_base = HORIZON_BASE;
    }
    // The textures of a lightmapped batch (0xAABBGGRR colours); the parallax
    // maps flat (height 0.5) with no horizon (all channels 1).
    void lightmap_textures(uint32_t object, uint32_t page, uint32_t bump, uint32_t vectors) {
        texture(LIGHTMAP_TEXTURE, object);
        texture(LIGHTMAP_TEXTURE + BUMP_BASE, bump);
        texture(LIGHTMAP_TEXTURE + DISPLACE_BASE, 0x80808080);
        texture(LIGHTMAP_TEXTURE + HORIZON_BASE, 0xFFFFFFFF);
        lightmap(LIGHTMAP_PAGE, page);
        lightmap(LIGHTMAP_VECTORS, vectors);
    }
    // A 2 x 2 quad facing the camera (normal -Z) as a kind 7 object, or a
    // kind 9 object with normals and the parallax scale (`scale`, 1) in set 3;
    // sets 0, 1 and 2 run 0..1 with u along +x and v along +y. One batch of
    // the given layer on the slots above.
    RenderObject *lightmap_quad(bool kind9, int16_t layer = 0, float scale = 1.0f) {
        RenderObject *o = robj_init(new RenderObject());
        robj_set_renderer(o, s);
        made.push_back(o);
        o->flags = ROBJ_COLOUR | ROBJ_UV0 | ROBJ_UV2 | (kind9 ? ROBJ_NORMAL | ROBJ_UV3 : 0u);
        robj_create_buffers(o, 4, 6, 0);
        EXPECT_EQ(o->kind, kind9 ? 9 : 7);
        EXPECT_TRUE(robj_lock_vertices(o));
        const float corner[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (int i = 0; i < 4; i++) {
            float u = corner[i][0] > 0 ? 1.0f : 0.0f, v = corner[i][1] > 0 ? 1.0f : 0.0f;
            robj_write_vertex_position(o, i, corner[i][0], corner[i][1], 0.0f);
            robj_set_vertex_colour(o, i, 1, 1, 1, 1);
            robj_set_vertex_uv(o, i, u, v);
            robj_set_vertex_uv1(o, i, u, v);
            robj_set_vertex_uv2(o, i, u, v);
            if (kind9) {
                robj_set_vertex_normal(o, i, 0, 0, -1);
                robj_set_vertex_uv3(o, i, scale);
            }
        }
        robj_unlock_vertices(o);
        EXPECT_TRUE(robj_lock_indices(o));
        const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
        memcpy(o->locked_indices, indices, sizeof indices);
        robj_unlock_indices(o);
        set_batches(o, {lightmap_batch(layer)});
        return o;
    }
    // The quad's whole batch on the slots above.
    static DrawBatch lightmap_batch(int16_t layer) {
        DrawBatch b;
        memset(&b, 0, sizeof b);
        b.end_index = 6;
        b.end_vertex = 4;
        b.texture = LIGHTMAP_TEXTURE;
        b.lightmap = LIGHTMAP_PAGE;
        b.vectors = LIGHTMAP_VECTORS;
        b.layer = layer;
        return b;
    }

    // ---- Environment-mapped objects ----

    // Kind 5 with the environment bit.
    static constexpr uint32_t KIND5_ENVIRONMENT = ROBJ_NORMAL | ROBJ_UV0 | ROBJ_ENVIRONMENT;
    // Ready for an environment draw: the map centre the object's map turns
    // by, the map on stage 0 and the object's own texture on stage 1.
    void environment_setup(RenderObject *o, const float (&centre)[3], int32_t map, int32_t own) {
        memcpy(o->position, centre, sizeof o->position);
        r3d_bind_texture(s, map);
        r3d_bind_texture_stage1(s, own);
    }

    // ---- Shadow volumes and what they fall on ----

    // Kind 5, a shadow volume.
    static constexpr uint32_t k_volume_flags =
        ROBJ_STATIC | ROBJ_NORMAL | ROBJ_UV0 | ROBJ_POSITION | ROBJ_SHADOW_VOLUME;

    // The volume of a box of the given side centred on the origin, cast from
    // light slot 0 over `length`.
    RenderObject *volume(float side, uint32_t flags = k_volume_flags, float length = 30.0f) {
        Mesh *m = mesh_new();
        meshgen_box(m, side, side, side);
        meshes.push_back(m);
        RenderObject *o = robj_init(new RenderObject());
        robj_set_renderer(o, s);
        made.push_back(o);
        robj_build_shadow_volume(o, m, flags);
        o->shadow_light = 0;
        o->shadow_length = length;
        return o;
    }

    // Depth on, no stencil, no blending, both faces, the vertex colour only.
    void set_receiver_states() {
        IDirect3DDevice9 *d = s->device;
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        d->SetTexture(0, nullptr);
        d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }

    // A box (centre, half its side) standing over a square of the ground
    // plane y = 0, in world coordinates; colours 0xAARRGGBB. Shaded sides
    // darken the box's sides by how far they turn from the eye's usual view,
    // so its shape shows.
    struct Receivers {
        Vec3 box;
        float half;
        uint32_t box_colour = 0xFFFFFFFFu, ground_colour = 0xFFFFFFFFu;
        Vec3 ground_centre = {0.0f, 0.0f, 0.0f};
        float ground_half = 40.0f;
        bool shaded_sides = false;
    };
    // The ground and box, writing depth.
    void draw_receivers(const Receivers &r) {
        struct ColourVertex {
            float x, y, z;
            uint32_t colour;
        };
        place(0.0f, 0.0f, 0.0f);
        set_receiver_states();
        std::vector<ColourVertex> v;
        auto quad = [&](Vec3 a, Vec3 b, Vec3 c, Vec3 e, uint32_t colour) {
            for (Vec3 p : {a, b, c, a, c, e})
                v.push_back({p.x, p.y, p.z, colour});
        };
        const Vec3 o = r.ground_centre;
        const float g = r.ground_half;
        quad({o.x - g, 0, o.z - g}, {o.x + g, 0, o.z - g}, {o.x + g, 0, o.z + g}, {o.x - g, 0, o.z + g},
             r.ground_colour);
        auto corner = [&](int i) {
            return Vec3{r.box.x + (i & 1 ? r.half : -r.half), r.box.y + (i & 2 ? r.half : -r.half),
                        r.box.z + (i & 4 ? r.half : -r.half)};
        };
        // Sides facing -z, +z, -y (top), +y, -x, +x.
        const int sides[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
        const float shade[6] = {0.8f, 0.5f, 1.0f, 0.3f, 0.65f, 0.65f};
        for (int k = 0; k < 6; k++) {
            const int *f = sides[k];
            quad(corner(f[0]), corner(f[1]), corner(f[2]), corner(f[3]),
                 r.shaded_sides ? scaled_colour(r.box_colour, shade[k]) : r.box_colour);
        }
        s->device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
        s->device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (UINT)v.size() / 3, v.data(), sizeof(ColourVertex));
    }
    // 0xAARRGGBB with the colour channels times k.
    static uint32_t scaled_colour(uint32_t argb, float k) {
        uint32_t out = argb & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8)
            out |= (uint32_t)std::lround(((argb >> shift) & 0xFF) * k) << shift;
        return out;
    }

    // Black over every pixel whose stencil is not 0; with `opacity` below 1
    // the black is blended over what is there, darkening it.
    void darken_stencilled(float opacity = 1.0f) {
        IDirect3DDevice9 *d = s->device;
        set_receiver_states();
        d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
        d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
        d->SetRenderState(D3DRS_TWOSIDEDSTENCILMODE, FALSE);
        d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL);
        d->SetRenderState(D3DRS_STENCILREF, 0);
        d->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFFu);
        d->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
        d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
        d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
        if (opacity < 1.0f) {
            d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        }
        const uint32_t black = (uint32_t)std::lround(std::min(std::max(opacity, 0.0f), 1.0f) * 255.0f) << 24;
        struct {
            float x, y, z, rhw;
            uint32_t colour;
        } quad[4];
        const float e = (float)size + 1.0f;
        const float corners[4][2] = {{-1.0f, -1.0f}, {e, -1.0f}, {-1.0f, e}, {e, e}};
        for (int i = 0; i < 4; i++)
            quad[i] = {corners[i][0], corners[i][1], 0.5f, 1.0f, black};
        d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]);
        d->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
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
