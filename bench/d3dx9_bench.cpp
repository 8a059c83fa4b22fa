// Effect creation (parse, assemble, shader objects from the shared cache) and
// the per-draw cost of Begin/BeginPass/EndPass/End with state save and
// restore, against the same draw with the states set by hand.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/d3d9.h"
#include "platform/d3dx9_effect.h"
#include "platform/d3dx9_shader.h"
#include "platform/win32.h"

namespace {

// The pass loads VIEWPROJ into c0 to c3, LIGHT into c4 and the literal vector into c5, the
// registers the assembly reads. BM_EffectDraw sets the two parameters by these names, so renaming
// one here means changing it there too.
const char *const k_effect =
    "TEXTURE Tex;\nMATRIX VIEWPROJ;\nVECTOR LIGHT;\n\n"
    "TECHNIQUE T0\n{\n  \n  PASS P0\n  {\n"
    "    Texture[0] = <Tex>;\n    ColorOp[0] = Modulate;\n    ColorArg1[0] = Texture;\n    ColorArg2[0] = Diffuse;\n"
    "    AlphaBlendEnable = True;\n    SrcBlend = SrcAlpha;\n    DestBlend = InvSrcAlpha;\n    CullMode = None;\n"
    "    StencilEnable = True;\n    StencilFunc = Always;\n    StencilPass = Replace;\n    StencilRef = 0x1;\n"
    "    \n    VertexShaderConstant4[0] = <VIEWPROJ>;\n    VertexShaderConstant1[4] = <LIGHT>;\n"
    "    VertexShaderConstant1[5] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };\n    \n"
    "    VertexShader =\n    decl\n    {\n    }\n    asm\n    {\n      vs.1.1\n      dcl_position v0\n"
    "      dcl_normal v3\n      dcl_texcoord0 v7\n      m4x4 oPos,v0,c0\n      dp3 r0,v3,c4\n"
    "      max r0,r0,-r0\n      mul r1,r0,c5.x\n      mov oD0,r1\n      mov oT0,v7\n    };\n    \n  }\n}\n\n";

struct Scene {
    HWND hwnd = nullptr;
    IDirect3D9 *d3d = nullptr;
    IDirect3DDevice9 *dev = nullptr;
};

Scene &scene() {
    // The benchmarks share one device, made on the first call. A null dev on return means creation
    // failed, and the callers end with an error message.
    static Scene s;
    if (s.dev)
        return s;
    // Has to come before the window and device are created. The final 0 leaves a driver the user
    // has already chosen in place.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    WNDCLASS wc;
    memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "d3dx9 bench";
    RegisterClass(&wc);
    s.hwnd = CreateWindowEx(0, "d3dx9 bench", "", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr, nullptr,
                            nullptr);
    s.d3d = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS pp;
    memset(&pp, 0, sizeof pp);
    pp.BackBufferWidth = pp.BackBufferHeight = 64;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_FLIP;
    pp.hDeviceWindow = s.hwnd;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    s.d3d->CreateDevice(0, D3DDEVTYPE_HAL, s.hwnd, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &s.dev);
    return s;
}

// The benchmark effect on dev, or null when there is no device or it fails.
ID3DXEffect9 *make_effect(IDirect3DDevice9 *dev) {
    ID3DXEffect9 *effect = nullptr;
    if (dev)
        d3dx9_create_effect(dev, k_effect, (UINT)strlen(k_effect), nullptr, nullptr, 0, nullptr, &effect, nullptr);
    return effect;
}

void BM_CreateEffect(benchmark::State &state) {
    IDirect3DDevice9 *dev = scene().dev;
    if (!dev) {
        state.SkipWithError("no device");
        return;
    }
    ID3DXEffect9 *keep = make_effect(dev); // keeps the shared shaders alive, as a running game does
    for (auto _ : state) {
        ID3DXEffect9 *effect = make_effect(dev);
        benchmark::DoNotOptimize(effect);
        // Released in each iteration, so that effects do not pile up as the count grows and each
        // creation starts from the same state.
        if (effect)
            effect->Release();
    }
    if (keep)
        keep->Release();
}
BENCHMARK(BM_CreateEffect);

void BM_AssembleShader(benchmark::State &state) {
    // The same instructions as the asm block in k_effect, so this figure shows how much of
    // BM_CreateEffect goes into assembling. No device is needed here.
    const char *text = "vs.1.1\ndcl_position v0\ndcl_normal v3\ndcl_texcoord0 v7\nm4x4 oPos,v0,c0\n"
                       "dp3 r0,v3,c4\nmax r0,r0,-r0\nmul r1,r0,c5.x\nmov oD0,r1\nmov oT0,v7\n";
    for (auto _ : state) {
        ID3DXBuffer *code = nullptr;
        d3dx9_assemble_shader(text, (UINT)strlen(text), nullptr, nullptr, 0, &code, nullptr);
        benchmark::DoNotOptimize(code);
        if (code)
            code->Release();
    }
}
BENCHMARK(BM_AssembleShader);

// 32 bytes in the order k_fvf describes: position, normal, texture coordinates. The shader
// declares these three as its inputs v0, v3 and v7.
struct Vertex {
    float x, y, z;
    float nx, ny, nz;
    float u, v;
};

const Vertex k_triangle[3] = {{-0.1f, -0.1f, 0.5f, 0, 0, 1, 0, 0},
                              {0.1f, -0.1f, 0.5f, 0, 0, 1, 1, 0},
                              {0.0f, 0.1f, 0.5f, 0, 0, 1, 0, 1}};
const DWORD k_fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// One draw per iteration through the effect: Begin (saving), BeginPass,
// CommitChanges, draw, EndPass, End (restoring).
void BM_EffectDraw(benchmark::State &state) {
    IDirect3DDevice9 *dev = scene().dev;
    ID3DXEffect9 *effect = make_effect(dev);
    // Covers a missing device as well, since make_effect returns null for a null dev.
    if (!effect) {
        state.SkipWithError("no effect");
        return;
    }
    D3DXMATRIX m;
    memset(&m, 0, sizeof m);
    for (int i = 0; i < 4; i++)
        m.m[i][i] = 1.0f;
    D3DXVECTOR4 light = {0, 0, 1, 0};
    dev->SetFVF(k_fvf);
    dev->BeginScene();
    for (auto _ : state) {
        UINT passes = 0;
        // Setting both parameters by name in each iteration counts the name lookup as part of the
        // draw. They are set before BeginPass, so the pass starts with the new values.
        effect->SetMatrix("VIEWPROJ", &m);
        effect->SetVector("LIGHT", &light);
        // Flags of 0 ask Begin to save the device state, which End puts back, and that cost is the
        // point of the comparison. The effect has a single pass, so pass 0 is used without a loop
        // over passes.
        effect->Begin(&passes, 0);
        effect->BeginPass(0);
        effect->CommitChanges();
        // The vertices are handed over from memory on each call. BM_DirectDraw does the same, so
        // this cost is in both figures.
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, k_triangle, sizeof(Vertex));
        effect->EndPass();
        effect->End();
    }
    dev->EndScene();
    effect->Release();
}
BENCHMARK(BM_EffectDraw);

// The same draw with the pass's states set directly and nothing restored: the
// floor the effect path is measured against.
void BM_DirectDraw(benchmark::State &state) {
    IDirect3DDevice9 *dev = scene().dev;
    ID3DXEffect9 *effect = make_effect(dev);
    if (!effect) {
        state.SkipWithError("no effect");
        return;
    }
    UINT passes = 0;
    // The effect is begun once outside the timing, and its pass puts the shader and states on the
    // device for the whole loop. With this flag nothing is saved, so End has nothing to restore.
    effect->Begin(&passes, D3DXFX_DONOTSAVESTATE);
    effect->BeginPass(0);
    float columns[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    dev->SetFVF(k_fvf);
    dev->BeginScene();
    for (auto _ : state) {
        // Four registers from c0, the place VIEWPROJ has in the effect. The matrix is the
        // identity, so rows and columns are interchangeable.
        dev->SetVertexShaderConstantF(0, columns, 4);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, k_triangle, sizeof(Vertex));
    }
    dev->EndScene();
    // The pass is closed before the effect and both before the release, because the loop ran
    // inside the open pass.
    effect->EndPass();
    effect->End();
    effect->Release();
}
BENCHMARK(BM_DirectDraw);

} // namespace

BENCHMARK_MAIN();
