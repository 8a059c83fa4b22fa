// D3DX byte buffers and the assembler entry.
#include "platform/d3dx9_shader.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/d3dx9_shader_asm.h"

namespace {

// Wraps bytes in a reference-counted buffer and turns shader text into a token buffer.
// d3dx9_assemble_shader parses the text, installs the translator, then packs the tokens; on
// failure the messages go back in a text buffer. A new buffer starts with one reference, which
// belongs to whoever receives it.
struct Buffer : ID3DXBuffer {
    std::atomic<DWORD> refs{1};
    std::vector<unsigned char> bytes;
    DWORD AddRef() override { return ++refs; }
    DWORD Release() override {
        // The count is kept in a local because the member is gone after delete.
        DWORD left = --refs;
        if (left == 0)
            delete this;
        return left;
    }
    void *GetBufferPointer() override { return bytes.data(); }
    DWORD GetBufferSize() override { return (DWORD)bytes.size(); }
};

} // namespace

ID3DXBuffer *d3dx9_create_buffer(const void *data, DWORD size) {
    Buffer *b = new Buffer();
    b->bytes.resize(size);
    // With size zero, data is not read and may be null.
    if (size)
        memcpy(b->bytes.data(), data, size);
    return b;
}

ID3DXBuffer *d3dx9_create_text_buffer(const std::string &text) {
    return d3dx9_create_buffer(text.c_str(), (DWORD)text.size() + 1);
}

HRESULT d3dx9_assemble_shader(LPCSTR source, UINT length, const D3DXMACRO *defines, ID3DXInclude *include,
                              DWORD flags, ID3DXBuffer **shader, ID3DXBuffer **errors) {
    (void)flags;
    // Both outputs are cleared first, so each failure path leaves *shader null.
    if (shader)
        *shader = nullptr;
    if (errors)
        *errors = nullptr;
    if (!source || !shader)
        return D3DERR_INVALIDCALL;
    std::string messages;
    AsmProgram program;
    bool ok = true;
    if (defines || include) {
        messages = "memory(1): error: preprocessor definitions and includes are not supported\n";
        ok = false;
    }
    // The text ends at a zero byte or at length, whichever comes first.
    std::string text(source, strnlen(source, length));
    ok = ok && asm_parse(text.data(), text.size(), 1, &program, &messages);
    if (!ok) {
        if (errors)
            *errors = d3dx9_create_text_buffer(messages);
        return D3DERR_INVALIDCALL;
    }
    asm_install_translator();
    std::vector<DWORD> tokens = asm_tokens(program, text);
    *shader = d3dx9_create_buffer(tokens.data(), (DWORD)(tokens.size() * sizeof(DWORD)));
    return D3D_OK;
}
