// Draw calls per second through the Direct3D layer (fixed function, cached
// programs, a state change per draw as the renderer makes them) against the
// same draws written directly in GL 3.3, in one run. Both draw tiny triangles
// into a 64x64 target so the figures are dominated by per-draw CPU work.
#include <SDL2/SDL.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstring>
#include <vector>

#include "platform/d3d9.h"
#include "platform/d3d9_gl_lock.h"
#include "platform/d3d9_hooks.h"
#include "platform/win32.h"

namespace {

// Also the number of draws per iteration. scene_vertices places 8 objects in a row, so 64 fill the
// grid exactly, and a larger count would start a row at y = 1, the edge of clip space.
const int kObjects = 64;
const int kTarget = 64;

// 24 bytes with position at 0, colour at 12 and texture coordinates at 16. The order has to match
// kFvf and the attribute offsets in gl_scene.
struct Vertex {
    float x, y, z;
    D3DCOLOR colour;
    float u, v;
};
const DWORD kFvf = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// One small triangle per object on an 8 x 8 grid, the same for both scenes.
std::vector<Vertex> scene_vertices() {
    std::vector<Vertex> v(kObjects * 3);
    for (int i = 0; i < kObjects; i++) {
        // Column i % 8 and row i / 8 in steps of 0.25: object 10 is column 2, row 1, at x = -0.5,
        // y = -0.75. A side of 0.05 in clip space covers 1.6 of the 64 pixels.
        float x = -1.0f + 2.0f * (i % 8) / 8.0f, y = -1.0f + 2.0f * (i / 8) / 8.0f;
        v[i * 3 + 0] = {x, y, 0.5f, 0xFFFFFFFF, 0, 0};
        v[i * 3 + 1] = {x + 0.05f, y, 0.5f, 0xFFFF8080, 1, 0};
        v[i * 3 + 2] = {x, y + 0.05f, 0.5f, 0xFF8080FF, 0, 1};
    }
    return v;
}

// The flat colour of texture t.
uint32_t texel(int t) { return 0xFF000000u | (uint32_t)(t * 0x3F3F3F); }

// ---- Direct3D layer ------------------------------------------------------------

struct D3DScene {
    HWND hwnd = nullptr;
    IDirect3D9 *d3d = nullptr;
    IDirect3DDevice9 *dev = nullptr;
    IDirect3DVertexBuffer9 *vb = nullptr;
    IDirect3DIndexBuffer9 *ib = nullptr;
    IDirect3DTexture9 *textures[4] = {};
};

D3DScene &d3d_scene() {
    // Built on the first call and kept for the rest of the run. dev doubles as the mark that it is
    // built, and a dev still null on return tells the caller that no device could be made.
    static D3DScene scene;
    if (scene.dev)
        return scene;
    WNDCLASS wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "d3d9 bench";
    RegisterClass(&wc);
    scene.hwnd = CreateWindowEx(0, "d3d9 bench", "", WS_OVERLAPPEDWINDOW, 0, 0, kTarget, kTarget, nullptr, nullptr,
                                nullptr, nullptr);
    scene.d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp;
    memset(&pp, 0, sizeof pp);
    pp.BackBufferWidth = pp.BackBufferHeight = kTarget;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_FLIP;
    pp.hDeviceWindow = scene.hwnd;
    pp.Windowed = TRUE;
    // The draws switch the depth function, so a depth buffer is needed. gl_scene attaches one with
    // the same 24 depth and 8 stencil bits.
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    scene.d3d->CreateDevice(0, D3DDEVTYPE_HAL, scene.hwnd, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &scene.dev);
    if (!scene.dev)
        return scene;
    IDirect3DDevice9 *dev = scene.dev;
    std::vector<Vertex> vertices = scene_vertices();
    dev->CreateVertexBuffer((UINT)(vertices.size() * sizeof(Vertex)), D3DUSAGE_WRITEONLY, kFvf, D3DPOOL_MANAGED,
                            &scene.vb, nullptr);
    // 192 indices of 4 bytes, 768 bytes in all.
    dev->CreateIndexBuffer(kObjects * 3 * 4, 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &scene.ib, nullptr);
    void *v = nullptr;
    scene.vb->Lock(0, 0, &v, 0);
    memcpy(v, vertices.data(), vertices.size() * sizeof(Vertex));
    scene.vb->Unlock();
    uint32_t *idx = nullptr;
    scene.ib->Lock(0, 0, (void **)&idx, 0);
    // Each index equals its position, so object i owns indices i * 3 to i * 3 + 2 and no vertex is
    // shared.
    for (int i = 0; i < kObjects * 3; i++)
        idx[i] = (uint32_t)i;
    scene.ib->Unlock();
    // Each texture has one grey: t = 0 is black and t = 2 is 0xFF7E7E7E. Up to t = 3 the
    // multiplication does not carry from one channel into the next.
    for (int t = 0; t < 4; t++) {
        dev->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &scene.textures[t], nullptr);
        D3DLOCKED_RECT lr;
        scene.textures[t]->LockRect(0, &lr, nullptr, 0);
        for (int p = 0; p < 64; p++)
            ((uint32_t *)lr.pBits)[p] = texel(t);
        scene.textures[t]->UnlockRect(0);
    }
    return scene;
}

void BM_Direct3DLayerDraws(benchmark::State &state) {
    D3DScene &s = d3d_scene();
    if (!s.dev) {
        state.SkipWithError("no device");
        return;
    }
    // BM_RawGLDraws makes its own context current in the same process, so the device's has to be
    // selected before it is used here.
    d3d9_make_current(s.dev);
    IDirect3DDevice9 *dev = s.dev;
    // The vertices carry colours but no normals, so lighting is off and the diffuse colour is used
    // as it is. Without culling the winding of the triangles does not matter.
    dev->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    D3DMATRIX world;
    memset(&world, 0, sizeof world);
    world._11 = world._22 = world._33 = world._44 = 1.0f;
    for (auto _ : state) {
        dev->BeginScene();
        for (int i = 0; i < kObjects; i++) {
            // What the renderer does around every object: redundant resets,
            // a changing world matrix, texture, depth and blend state.
            world._41 = (float)(i & 3) * 0.001f;
            // The x translation runs through 0, 0.001, 0.002 and 0.003, so each draw brings a
            // matrix that differs from the one before.
            dev->SetTransform(D3DTS_WORLD, &world);
            dev->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
            dev->SetVertexDeclaration(nullptr);
            // Bit 0 of i picks the depth function and bit 1 the blending, which gives four
            // combinations in turn: i = 2 is ALWAYS with blending, i = 3 is LESSEQUAL with
            // blending.
            dev->SetRenderState(D3DRS_ZFUNC, (i & 1) ? D3DCMP_LESSEQUAL : D3DCMP_ALWAYS);
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, (i & 2) != 0);
            dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            dev->SetTexture(0, s.textures[i & 3]);
            dev->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
            dev->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            dev->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
            dev->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
            dev->SetStreamSource(0, s.vb, 0, sizeof(Vertex));
            dev->SetFVF(kFvf);
            dev->SetIndices(s.ib);
            // Draws one triangle from start index i * 3, so object 5 uses indices 15 to 17.
            dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kObjects * 3, i * 3, 1);
        }
        dev->EndScene();
        // glFinish is a direct GL call, so it is made under the layer's GL scope, which closes at
        // the end of each iteration. Waiting here keeps one iteration's queued work out of the
        // next, and BM_RawGLDraws waits in the same way.
        const D3D9GLScope gl;
        glFinish();
    }
    // One item is one draw, so the items per second are draw calls per second, while the reported
    // time covers all 64 draws.
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_Direct3DLayerDraws)->Unit(benchmark::kMicrosecond);

// ---- The same draws in GL ----------------------------------------------------------

struct GlScene {
    // A non-null window marks the scene as built.
    SDL_Window *window = nullptr;
    SDL_GLContext context = nullptr;
    GLuint program = 0, vao = 0, vbo = 0, ibo = 0, fbo = 0, colour = 0, depth = 0;
    GLuint textures[4] = {};
    GLint u_wvp = -1;
};

GLuint compile(GLenum type, const char *text) {
    GLuint s = glCreateShader(type);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

GlScene &gl_scene() {
    static GlScene scene;
    if (scene.window)
        return scene;
    // Both scenes draw in the same process: the Direct3D scene, whose device
    // sets up the allocator for the GL driver, is made first even when only
    // this benchmark runs.
    d3d_scene();
    // GL calls of its own keep the Direct3D layer's rule for threads.
    const D3D9GLScope gl;
    SDL_InitSubSystem(SDL_INIT_VIDEO);
    // SDL reads these attributes when the window and context are created, so they have to be set
    // first.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    scene.window = SDL_CreateWindow("gl bench", 0, 0, kTarget, kTarget, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    scene.context = SDL_GL_CreateContext(scene.window);
    SDL_GL_MakeCurrent(scene.window, scene.context);
    // Locations 0, 4 and 6 must agree with the glVertexAttribPointer calls below.
    GLuint vs = compile(GL_VERTEX_SHADER,
                        "#version 330 core\n"
                        "layout(location = 0) in vec3 p; layout(location = 4) in vec4 c; layout(location = 6) in vec2 t;\n"
                        "uniform mat4 u_wvp; out vec4 vc; out vec2 vt;\n"
                        "void main() { gl_Position = u_wvp * vec4(p, 1.0); vc = c; vt = t; }\n");
    // Texture times vertex colour is the same result as the MODULATE stage of the Direct3D scene.
    // The sampler is left at its default, unit 0, which is where the draw loop binds its textures.
    GLuint fs = compile(GL_FRAGMENT_SHADER,
                        "#version 330 core\nin vec4 vc; in vec2 vt; uniform sampler2D s; out vec4 o;\n"
                        "void main() { o = texture(s, vt) * vc; }\n");
    scene.program = glCreateProgram();
    glAttachShader(scene.program, vs);
    glAttachShader(scene.program, fs);
    glLinkProgram(scene.program);
    scene.u_wvp = glGetUniformLocation(scene.program, "u_wvp");
    glGenVertexArrays(1, &scene.vao);
    // Bound before the buffers are set up, because the vertex array records the attribute layout
    // and the index buffer binding. The benchmark then only has to bind this one object.
    glBindVertexArray(scene.vao);
    std::vector<Vertex> v = scene_vertices();
    glGenBuffers(1, &scene.vbo);
    glBindBuffer(GL_ARRAY_BUFFER, scene.vbo);
    glBufferData(GL_ARRAY_BUFFER, v.size() * sizeof(Vertex), v.data(), GL_STATIC_DRAW);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void *)0);
    // A D3DCOLOR is 0xAARRGGBB, in memory the bytes blue, green, red, alpha on a little-endian
    // machine. GL_BGRA puts them back in order, so 0xFFFF8080 arrives as full red with half green
    // and blue. With plain RGBA order red and blue would be swapped.
    glVertexAttribPointer(4, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), (void *)12);
    glVertexAttribPointer(6, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), (void *)16);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(4);
    glEnableVertexAttribArray(6);
    std::vector<uint32_t> idx(kObjects * 3);
    for (size_t i = 0; i < idx.size(); i++)
        idx[i] = (uint32_t)i;
    glGenBuffers(1, &scene.ibo);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, scene.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, idx.size() * 4, idx.data(), GL_STATIC_DRAW);
    glGenTextures(4, scene.textures);
    for (int t = 0; t < 4; t++) {
        std::vector<uint32_t> px(64, texel(t));
        glBindTexture(GL_TEXTURE_2D, scene.textures[t]);
        // This format and type pair reads each 32-bit value as 0xAARRGGBB, the form texel returns.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 8, 8, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, px.data());
        // The default minifying filter expects mipmaps. With only level 0 uploaded, the nearest
        // filter and the maximum level of 0 make the texture complete, so that it can be sampled.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    }
    glGenRenderbuffers(1, &scene.colour);
    glBindRenderbuffer(GL_RENDERBUFFER, scene.colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kTarget, kTarget);
    glGenRenderbuffers(1, &scene.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, scene.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kTarget, kTarget);
    glGenFramebuffers(1, &scene.fbo);
    // This binding and the viewport set below stay in the context. BM_RawGLDraws relies on them
    // and does not set them again.
    glBindFramebuffer(GL_FRAMEBUFFER, scene.fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, scene.colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, scene.depth);
    glViewport(0, 0, kTarget, kTarget);
    return scene;
}

void BM_RawGLDraws(benchmark::State &state) {
    GlScene &s = gl_scene();
    const D3D9GLScope gl;
    SDL_GL_MakeCurrent(s.window, s.context);
    glUseProgram(s.program);
    glBindVertexArray(s.vao);
    glEnable(GL_DEPTH_TEST);
    float wvp[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (auto _ : state) {
        for (int i = 0; i < kObjects; i++) {
            // GL matrices are stored by column, so element 12 is the x translation, the
            // counterpart of _41 in the Direct3D loop, with the same values.
            wvp[12] = (float)(i & 3) * 0.001f;
            glUniformMatrix4fv(s.u_wvp, 1, GL_FALSE, wvp);
            glDepthFunc((i & 1) ? GL_LEQUAL : GL_ALWAYS);
            // The blend function is set only when blending is on, and the resets that the Direct3D
            // loop repeats are left out, so this loop issues just the calls the draws need.
            if (i & 2) {
                glEnable(GL_BLEND);
                glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            } else {
                glDisable(GL_BLEND);
            }
            glBindTexture(GL_TEXTURE_2D, s.textures[i & 3]);
            // With an index buffer bound, the pointer argument is a byte offset: object 5 starts
            // at byte 60, which is index 15.
            glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_INT, (void *)(size_t)(i * 3 * 4));
        }
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
}
BENCHMARK(BM_RawGLDraws)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv) {
    // The driver has to be chosen before SDL starts its video, and the scenes are only built once
    // a benchmark runs, so this point is early enough. A driver already set in the environment is
    // kept.
    if (!getenv("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
