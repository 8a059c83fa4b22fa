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
#include <string>

#include "platform/d3dx9.h"

// The full effect interface is ID3DXEffect (platform/d3dx9.h); this name is the
// one the effect layer's own code uses for it.
typedef ID3DXEffect ID3DXEffect9;

enum : DWORD { D3DXFX_DONOTSAVESTATE = 1 };

// D3DXCreateEffect: parses `length` bytes of effect text, assembles every
// shader and creates the parameters. On failure returns D3DERR_INVALIDCALL,
// *effect null, and "memory(LINE): error: ..." lines in *errors (when given).
// Defines, includes and pools are not supported (must be null).
HRESULT d3dx9_create_effect(IDirect3DDevice9 *device, const void *text, UINT length, const D3DXMACRO *defines,
                            ID3DXInclude *include, DWORD flags, void *pool, ID3DXEffect9 **effect,
                            ID3DXBuffer **errors);

// The text stage of d3dx9_create_effect on its own, with no device: parses
// the effect text and assembles its shaders. False with the same messages in
// *errors (when given) where creation would fail on the text.
bool d3dx9_parse_effect_text(const void *text, UINT length, std::string *errors);

// D3DXCreateEffect itself: the same, returning the effect as an ID3DXEffect.
HRESULT D3DXCreateEffect(IDirect3DDevice9 *device, const void *text, UINT length, const D3DXMACRO *defines,
                         ID3DXInclude *include, DWORD flags, void *pool, ID3DXEffect **effect, ID3DXBuffer **errors);

// Shader objects shared by the effects of one device (those alive now): the
// same assembly is compiled once however many effects use it.
size_t d3dx9_effect_shader_cache_size();
