// The D3DX shader assembler entry and the D3DX byte buffer.
#pragma once
#include <string>

#include "platform/d3dx9.h"

// A buffer holding a copy of `size` bytes.
ID3DXBuffer *d3dx9_create_buffer(const void *data, DWORD size);
// A buffer holding zero-terminated text (the size counts the terminator).
ID3DXBuffer *d3dx9_create_text_buffer(const std::string &text);

// D3DXAssembleShader: assembles vs.1.1, vs.2.0/2.x, ps.1.4, ps.2.0/2.x text into
// the token stream that CreateVertexShader / CreatePixelShader accept. On
// failure returns D3DERR_INVALIDCALL, *shader null and the assembler's messages
// in *errors. Defines and include handlers are not supported (must be null).
HRESULT d3dx9_assemble_shader(LPCSTR source, UINT length, const D3DXMACRO *defines, ID3DXInclude *include,
                              DWORD flags, ID3DXBuffer **shader, ID3DXBuffer **errors);
