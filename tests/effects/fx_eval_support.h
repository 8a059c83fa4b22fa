// Compiling a small script and running its programs through the reference
// interpreter.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/effects/fx_shader_eval.h"
#include "tests/effects/fx_support.h"

struct FxRun {
    FxVec4 value;           // oPos of the vertex program, or the pixel colour
    std::string error;      // the interpreter's first complaint
    std::string text;       // the effect text
    std::string limit;      // the compiler's capacity failure
};

// Values of the parameters A, B, C, I (vectors) and M (matrix) of the test scripts.
struct FxInputs {
    std::map<std::string, FxVec4> vectors;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

inline void fx_fill_inputs(FxMachine *m) {
    for (int i = 0; i < 16; i++) m->regs["v" + std::to_string(i)] = fx_vec(0.25f * i, 0.5f, -0.5f, 1.0f);
    for (int i = 0; i < 6; i++) m->regs["t" + std::to_string(i)] = fx_vec(0.1f * i, 0.2f, 0.3f, 1.0f);
}

// Runs pass 0 of a compiled effect text; the vertex program's oPos, or with
// `pixel` the pixel program's r0 (ps.1.4) or oC0 (ps.2.x).
inline FxRun fx_run_text(const std::string &text, const FxInputs &inputs, bool pixel) {
    FxRun run;
    run.text = text;
    std::vector<FxProgram> programs = fx_pass_programs(text, 0);
    FxMachine m;
    fx_fill_inputs(&m);
    const FxProgram &program = programs[pixel ? 1 : 0];
    if (program.version.empty()) {
        run.error = "no program";
        return run;
    }
    for (const auto &p : program.parameter_names) {
        auto v = inputs.vectors.find(p.second);
        if (program.parameter_sizes.at(p.first) == 4)
            m.set_matrix(p.first, inputs.matrix);
        else
            m.regs["c" + std::to_string(p.first)] = v == inputs.vectors.end() ? FxVec4() : v->second;
    }
    m.run(program);
    run.error = m.error;
    run.value = pixel ? (program.version == "ps.2.x" ? m.regs["oC0"] : m.regs["r0"]) : m.regs["oPos"];
    return run;
}

// Compiles a vertex-program test script: parameters A, B, C, I and M, the
// named temporaries a, b, c loaded from A, B, C, then the statements, then
// oPos=x. `model2` compiles it as a MODEL2X technique (vs.2.x).
inline FxRun fx_eval_vertex(const std::string &statements, const FxInputs &inputs, bool model2,
                            const std::string &extra_defines = "") {
    std::string script = "[VERTEXFORMAT] XYZ NORMAL TEX0\n[DEFINES] VECTOR A; VECTOR B; VECTOR C; "
                         "VECTOR I; MATRIX M; " + extra_defines + "\n[TECHNIQUE] " +
                         (model2 ? "Model2x" : "All") +
                         "\n[PASS0]\n[POSITION]\na=A; b=B; c=C;\n" + statements + "\noPos=x;\n[END]\n";
    FxCompiled compiled(script.c_str(), FX_TEST_CAPS_PS20);
    FxRun run = fx_run_text(compiled.text, inputs, false);
    run.limit = compiled.ctx->limit_error;
    return run;
}

// Compiles a pixel-program test script whose pixel constants P, Q and R hold
// the given values; `statements` must assign Out.
inline FxRun fx_eval_pixel(const std::string &statements, const FxVec4 &p, const FxVec4 &q,
                           const FxVec4 &r, bool model2) {
    char defines[512];
    snprintf(defines, sizeof defines,
             "PSCONST P=%.9g,%.9g,%.9g,%.9g; PSCONST Q=%.9g,%.9g,%.9g,%.9g; "
             "PSCONST R=%.9g,%.9g,%.9g,%.9g;",
             p[0], p[1], p[2], p[3], q[0], q[1], q[2], q[3], r[0], r[1], r[2], r[3]);
    std::string script = std::string("[VERTEXFORMAT] XYZ TEX0\n[DEFINES] TEXTURE T; ") + defines +
                         "\n[TECHNIQUE] " + (model2 ? "Model2x" : "Shaders") +
                         "\n[PASS0]\n[POSITION] oPos=iPos;\n[MAPPING0] oTexture0=iTexture0;\n"
                         "[SHADER]\n" + statements + "\n[END]\n";
    FxCompiled compiled(script.c_str(), FX_TEST_CAPS_PS20);
    FxRun run = fx_run_text(compiled.text, FxInputs{}, true);
    run.limit = compiled.ctx->limit_error;
    return run;
}
