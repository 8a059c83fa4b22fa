// libFuzzer target for the shader assembler: any text goes through
// D3DXAssembleShader; a program that assembles is also carried through its
// token stream, translated to GLSL and run once on the CPU reference, as the
// device would use it. Seeds are the programs inside the effect texts the
// effect compiler writes from the built-in scripts.
#include <string>

#include "platform/d3dx9_shader.h"
#include "platform/d3dx9_shader_asm.h"
#include "support/fuzz_seeds.h"
#include "tests/platform/effect_seeds.h"

static FuzzSeeds make_seeds() {
    FuzzSeeds seeds;
    for (const std::string &program : assembly_programs(compiled_effect_texts()))
        seeds.push_back(fuzz_bytes(program));
    seeds.push_back(fuzz_bytes("vs.2.0\ndcl_position v0\nmova a0.x, v0.x\nmov oPos, c[a0.x + 3]\n"));
    seeds.push_back(fuzz_bytes("ps.2.0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmov oC0, r0\n"));
    return seeds;
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    fuzz_seed_corpus(argc, argv, make_seeds);
    return 0;
}

static void sample_grey(int, const float *, float *out, void *) {
    for (int i = 0; i < 4; i++)
        out[i] = 0.5f;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string text(reinterpret_cast<const char *>(data), size);
    ID3DXBuffer *shader = nullptr, *errors = nullptr;
    if (SUCCEEDED(D3DXAssembleShader(text.c_str(), (UINT)text.size(), nullptr, nullptr, 0, &shader, &errors))) {
        std::string carried;
        if (!asm_text_from_tokens(static_cast<const DWORD *>(shader->GetBufferPointer()), &carried))
            __builtin_trap();
        shader->Release();
        AsmProgram program;
        std::string messages;
        if (!asm_parse(carried.data(), carried.size(), 1, &program, &messages))
            __builtin_trap();  // the canonical text of a program must assemble again
        asm_glsl(program);
        AsmMachine machine;
        machine.sample = sample_grey;
        asm_run(program, &machine);
    }
    if (errors)
        errors->Release();
    return 0;
}
