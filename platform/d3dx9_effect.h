// D3DX effects: effect text (parameters, techniques, passes of state
// assignments and assembly shaders) parsed and assembled at creation, drawn
// pass by pass with the device state saved at Begin and restored at End.
//
// The effect text grammar (keywords and state value names compare without case,
// parameter names with case):
//   effect     := { parameter | technique }
//   parameter  := type name [ "=" value ] ";"
//                 type: TEXTURE, MATRIX/float4x4, VECTOR/float4, DWORD/int, bool, float
//   technique  := "TECHNIQUE" [name] "{" { pass } "}"
//   pass       := "PASS" [name] "{" { assignment } "}"
//   assignment := state [ "[" index "]" ] "=" value ";"
//   value      := "<" parameter ">" | number | hex | enum name | "{" floats "}" | "NULL"
//               | [ "decl" "{" "}" ] "asm" "{" assembly "}"
#pragma once
#include "platform/d3dx9.h"

// The effect calls beyond the technique choice.
struct ID3DXEffect9 : ID3DXEffect {
    // Starts the current technique: *passes gets its pass count. flags 0 saves
    // every device state the technique's passes set, for End to restore;
    // D3DXFX_DONOTSAVESTATE saves nothing.
    virtual HRESULT Begin(UINT *passes, DWORD flags) = 0;
    virtual HRESULT BeginPass(UINT pass) = 0;
    // Re-applies the parameter-dependent assignments of the open pass.
    virtual HRESULT CommitChanges() = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;
    // Parameters by name (or by the handle GetParameterByName returns); an
    // unknown name or a wrong type gives D3DERR_INVALIDCALL and changes nothing.
    virtual D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) = 0;
    virtual HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX *matrix) = 0;
    virtual HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4 *vector) = 0;
    virtual HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9 *texture) = 0;
    virtual HRESULT SetBool(D3DXHANDLE parameter, BOOL value) = 0;
    virtual HRESULT SetInt(D3DXHANDLE parameter, INT value) = 0;
    virtual HRESULT SetFloat(D3DXHANDLE parameter, float value) = 0;
    virtual D3DXHANDLE GetCurrentTechnique() = 0;
};

enum : DWORD { D3DXFX_DONOTSAVESTATE = 1 };

// D3DXCreateEffect: parses `length` bytes of effect text, assembles every
// shader and creates the parameters. On failure returns D3DERR_INVALIDCALL,
// *effect null, and "memory(LINE): error: ..." lines in *errors (when given).
// Defines, includes and pools are not supported (must be null).
HRESULT d3dx9_create_effect(IDirect3DDevice9 *device, const void *text, UINT length, const D3DXMACRO *defines,
                            ID3DXInclude *include, DWORD flags, void *pool, ID3DXEffect9 **effect,
                            ID3DXBuffer **errors);

// D3DXCreateEffect itself: the same, returning the effect as an ID3DXEffect.
HRESULT D3DXCreateEffect(IDirect3DDevice9 *device, const void *text, UINT length, const D3DXMACRO *defines,
                         ID3DXInclude *include, DWORD flags, void *pool, ID3DXEffect **effect, ID3DXBuffer **errors);

// Shader objects shared by the effects of one device (those alive now): the
// same assembly is compiled once however many effects use it.
size_t d3dx9_effect_shader_cache_size();
