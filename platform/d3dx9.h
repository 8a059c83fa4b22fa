// The D3DX 9 subset the renderer core calls: the effect interface as far as the
// technique choice and device loss use it, shader assembly for the four-texture
// blend, and the two matrix helpers. Names and signatures are D3DX's.
#pragma once
#include "platform/d3d9.h"

typedef const char *D3DXHANDLE;

struct D3DXMATRIX : D3DMATRIX {};

struct D3DXVECTOR4 {
    float x, y, z, w;
};

// Preprocessor definitions and include handlers of the assembler; the renderer
// passes none.
struct D3DXMACRO {
    LPCSTR Name;
    LPCSTR Definition;
};
struct ID3DXInclude;

// A block of bytes made by D3DX (assembled tokens, error text).
struct ID3DXBuffer : IDirect3DUnknown9 {
    virtual void *GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};

// An effect: techniques chosen by handle, validated against the device, and
// told when the device is lost and reset.
struct ID3DXEffect : IDirect3DUnknown9 {
    virtual D3DXHANDLE GetTechniqueByName(LPCSTR name) = 0;
    virtual HRESULT SetTechnique(D3DXHANDLE technique) = 0;
    virtual HRESULT ValidateTechnique(D3DXHANDLE technique) = 0;
    // The first valid technique after `technique` (from the first when null);
    // *next is null when there is none.
    virtual HRESULT FindNextValidTechnique(D3DXHANDLE technique, D3DXHANDLE *next) = 0;
    virtual HRESULT OnLostDevice() = 0;
    virtual HRESULT OnResetDevice() = 0;
    // Starts the current technique: *passes gets its pass count. flags 0 saves
    // every device state the technique's passes set, for End to restore.
    virtual HRESULT Begin(UINT *passes, DWORD flags) = 0;
    virtual HRESULT BeginPass(UINT pass) = 0;
    // Re-applies the parameter-dependent assignments of the open pass.
    virtual HRESULT CommitChanges() = 0;
    virtual HRESULT EndPass() = 0;
    virtual HRESULT End() = 0;
    // Parameters by name (names serve as handles); an unknown name or a wrong
    // type gives D3DERR_INVALIDCALL and changes nothing.
    virtual D3DXHANDLE GetParameterByName(D3DXHANDLE parent, LPCSTR name) = 0;
    virtual HRESULT SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX *matrix) = 0;
    virtual HRESULT SetVector(D3DXHANDLE parameter, const D3DXVECTOR4 *vector) = 0;
    virtual HRESULT SetTexture(D3DXHANDLE parameter, IDirect3DBaseTexture9 *texture) = 0;
    virtual HRESULT SetBool(D3DXHANDLE parameter, BOOL value) = 0;
    virtual HRESULT SetInt(D3DXHANDLE parameter, INT value) = 0;
    virtual HRESULT SetFloat(D3DXHANDLE parameter, float value) = 0;
    virtual D3DXHANDLE GetCurrentTechnique() = 0;
};

// out = m1 x m2 (row vectors: m1 applies first). out may be m1 or m2.
D3DXMATRIX *D3DXMatrixMultiply(D3DXMATRIX *out, const D3DXMATRIX *m1, const D3DXMATRIX *m2);
// Left-handed perspective projection: vertical field of view in radians, aspect
// width / height, depth mapped to [0, 1] between zn and zf.
D3DXMATRIX *D3DXMatrixPerspectiveFovLH(D3DXMATRIX *out, float fovy, float aspect, float zn, float zf);
// out = m^-1 (out may be m); *determinant, when asked, gets m's determinant.
// Null, with out untouched, when m is singular.
D3DXMATRIX *D3DXMatrixInverse(D3DXMATRIX *out, float *determinant, const D3DXMATRIX *m);

// Assembles shader text into the token stream CreateVertexShader and
// CreatePixelShader take; on failure the assembler's messages ("memory(LINE):
// error: ...") come back in *errors.
HRESULT d3dx9_assemble_shader(LPCSTR source, UINT length, const D3DXMACRO *defines, ID3DXInclude *include,
                              DWORD flags, ID3DXBuffer **shader, ID3DXBuffer **errors);
inline HRESULT D3DXAssembleShader(LPCSTR source, UINT length, const D3DXMACRO *defines, ID3DXInclude *include,
                                  DWORD flags, ID3DXBuffer **shader, ID3DXBuffer **errors) {
    return d3dx9_assemble_shader(source, length, defines, include, flags, shader, errors);
}

// Parses effect text, assembles its shaders and creates its parameters; on
// failure *effect stays null and the messages come back in *errors. The
// effect layer (platform/d3dx9_effect.h) has the grammar and the save flag.
HRESULT D3DXCreateEffect(IDirect3DDevice9 *device, const void *text, UINT length, const D3DXMACRO *defines,
                         ID3DXInclude *include, DWORD flags, void *pool, ID3DXEffect **effect, ID3DXBuffer **errors);
