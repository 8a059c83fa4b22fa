// The fixed-function pipeline as generated GLSL: a vertex program from the
// vertex format, transforms, lighting (ambient, diffuse and specular from
// point, spot-as-point and directional lights with range and attenuation,
// material colour sources), tweening and texture-coordinate routing; a pixel
// program from the texture-stage operations and arguments, specular add and
// alpha test. Programs are cached by the bytes of the state that shapes them;
// supplied shader bodies are wrapped into the same interface.
//
// Left out: fog, texture transforms and generated coordinates, spot cones,
// vertex blending (blended formats draw unblended), point sprites,
// D3DTSS_CONSTANT (reads the texture factor).
#include <cstdio>
#include <cstdlib>

#include "platform/d3d9_gl_lock.h"
#include "platform/d3d9_internal.h"
#include "platform/glsl_text.h"

namespace {

// Writes GLSL for the current render, texture-stage and light state, compiles and links it, and
// feeds the result its uniforms. apply_program packs the state that shapes the code into a pixel
// key and a vertex key, finds or compiles a shader for each and joins them through link_program.
// The pixel side goes first, because the varyings it reads decide what a generated vertex shader
// writes. Values that do not alter the code travel as uniforms, which upload_uniforms mostly sends
// when a group's version number differs from the one the program last saw. The caches are keyed by
// GL names, so a shader and the programs built from it must be dropped together.
const char *k_fix_function =
    "uniform vec4 u_fix;\n"
    "vec4 d3d_fix(vec4 p) {\n"
    "    p.x += u_fix.x * p.w;\n"
    "    p.y -= u_fix.y * p.w;\n"
    "    p.y = -p.y;\n"
    "    p.z = 2.0 * p.z - p.w;\n"
    "    return p;\n"
    "}\n";

// Bits 0 to 7 of the mask are the texture coordinates, bits 8 and 9 the two colours. Both parts of
// a program need the same flat setting, because GLSL 3.30 requires a varying's interpolation to
// match between stages. Texture coordinates stay smooth under flat shading.
std::string varyings(bool out, bool flat, uint32_t mask) {
    std::string s;
    const char *dir = out ? "out" : "in";
    if (mask & (1u << 8))
        s += glsl_format("%s%s vec4 d3d_oD0;\n", flat ? "flat " : "", dir);
    if (mask & (1u << 9))
        s += glsl_format("%s%s vec4 d3d_oD1;\n", flat ? "flat " : "", dir);
    for (int i = 0; i < 8; i++)
        if (mask & (1u << i))
            s += glsl_format("%s vec4 d3d_oT%d;\n", dir, i);
    return s;
}

std::string cmp_expr(DWORD func, const char *a, const char *b) {
    switch (func) {
    case D3DCMP_NEVER: return "false";
    case D3DCMP_LESS: return glsl_format("%s < %s", a, b);
    case D3DCMP_EQUAL: return glsl_format("%s == %s", a, b);
    case D3DCMP_LESSEQUAL: return glsl_format("%s <= %s", a, b);
    case D3DCMP_GREATER: return glsl_format("%s > %s", a, b);
    case D3DCMP_NOTEQUAL: return glsl_format("%s != %s", a, b);
    case D3DCMP_GREATEREQUAL: return glsl_format("%s >= %s", a, b);
    default: return "true";
    }
}

// Core GL has no alpha test, so the shader discards what fails. Alpha is first rounded to a byte
// to match a reference of 0 to 255: 0.5 gives floor(127.5 + 0.5) = 128, which passes GREATEREQUAL
// against 128. A test that lets everything through adds no code.
std::string alpha_test(DWORD func, const char *colour) {
    if (func == 0 || func == D3DCMP_ALWAYS)
        return "";
    std::string a = glsl_format("floor(clamp(%s.a, 0.0, 1.0) * 255.0 + 0.5)", colour);
    return glsl_format("    if (!(%s)) discard;\n", cmp_expr(func, a.c_str(), "u_alpha_ref").c_str());
}

// The result is a name, a swizzled name or a bracketed difference, so stage_op can join arguments
// without bracketing them. Alpha replication is applied before the complement: a texture argument
// with both flags becomes (1.0 - tex.aaaa).
std::string stage_arg(DWORD arg, int stage) {
    std::string base;
    switch (arg & D3DTA_SELECTMASK) {
    case D3DTA_DIFFUSE: base = "d3d_oD0"; break;
    // The first stage has no earlier result to read, so CURRENT means the diffuse colour there.
    case D3DTA_CURRENT: base = stage == 0 ? "d3d_oD0" : "cur"; break;
    case D3DTA_TEXTURE: base = "tex"; break;
    case D3DTA_SPECULAR: base = "d3d_oD1"; break;
    case D3DTA_TEMP: base = "tmp"; break;
    default: base = "u_tfactor"; break;
    }
    if (arg & D3DTA_ALPHAREPLICATE)
        base = base + ".aaaa";
    if (arg & D3DTA_COMPLEMENT)
        base = "(1.0 - " + base + ")";
    return base;
}

// Builds one four-component expression; the caller takes rgb from the colour operation's and a
// from the alpha operation's. It can be a bare sum, so it has to be bracketed before a swizzle.
// Apart from the dot product nothing is clamped here: MODULATE2X of 0.8 and 0.9 gives 1.44 and is
// cut to 1.0 when the stage stores it.
std::string stage_op(DWORD op, const std::string &a1, const std::string &a2, const std::string &a0) {
    switch (op) {
    case D3DTOP_SELECTARG1: return a1;
    case D3DTOP_SELECTARG2: return a2;
    case D3DTOP_MODULATE: return a1 + " * " + a2;
    case D3DTOP_MODULATE2X: return "2.0 * " + a1 + " * " + a2;
    case D3DTOP_MODULATE4X: return "4.0 * " + a1 + " * " + a2;
    case D3DTOP_ADD: return a1 + " + " + a2;
    case D3DTOP_ADDSIGNED: return a1 + " + " + a2 + " - 0.5";
    case D3DTOP_ADDSIGNED2X: return "2.0 * (" + a1 + " + " + a2 + " - 0.5)";
    case D3DTOP_SUBTRACT: return a1 + " - " + a2;
    case D3DTOP_ADDSMOOTH: return a1 + " + " + a2 + " - " + a1 + " * " + a2;
    // mix returns its second value at a weight of 1, so the arguments go in reverse: a diffuse
    // alpha of 1 shows argument 1 alone.
    case D3DTOP_BLENDDIFFUSEALPHA: return "mix(" + a2 + ", " + a1 + ", d3d_oD0.a)";
    case D3DTOP_BLENDTEXTUREALPHA: return "mix(" + a2 + ", " + a1 + ", tex.a)";
    case D3DTOP_BLENDFACTORALPHA: return "mix(" + a2 + ", " + a1 + ", u_tfactor.a)";
    case D3DTOP_BLENDTEXTUREALPHAPM: return a1 + " + " + a2 + " * (1.0 - tex.a)";
    case D3DTOP_BLENDCURRENTALPHA: return "mix(" + a2 + ", " + a1 + ", cur.a)";
    case D3DTOP_MODULATEALPHA_ADDCOLOR: return a1 + " + (" + a1 + ").a * " + a2;
    case D3DTOP_MODULATECOLOR_ADDALPHA: return a1 + " * " + a2 + " + (" + a1 + ").a";
    case D3DTOP_MODULATEINVALPHA_ADDCOLOR: return "(1.0 - (" + a1 + ").a) * " + a2 + " + " + a1;
    case D3DTOP_MODULATEINVCOLOR_ADDALPHA: return "(1.0 - " + a1 + ") * " + a2 + " + (" + a1 + ").a";
    case D3DTOP_DOTPRODUCT3:
        // The arguments hold signed vectors packed around 0.5, and 4 makes up for the halved scale
        // of both: (0.5, 0.5, 1.0) with itself gives 4 * 0.25 = 1.
        return "vec4(clamp(4.0 * dot((" + a1 + ").rgb - 0.5, (" + a2 + ").rgb - 0.5), 0.0, 1.0))";
    case D3DTOP_MULTIPLYADD: return a0 + " + " + a1 + " * " + a2;
    case D3DTOP_LERP: return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
    default: return a1; // PREMODULATE and anything unknown: first argument
    }
}

bool arg_uses_texture(DWORD arg) { return (arg & D3DTA_SELECTMASK) == D3DTA_TEXTURE; }

} // namespace

// ---- Vertex programs -------------------------------------------------------------

std::string d3d9_generate_vertex_glsl(const D3D9VertexKey &k) {
    // The text follows from the key alone, which is what lets equal keys share one shader. A new
    // state that changes the code has to be added to the key as well.
    std::string s = "#version 330 core\n";
    for (int loc = 0; loc < D3D9_ATTR_COUNT; loc++)
        if (k.attribute_mask & (1u << loc))
            s += glsl_format("layout(location = %d) in vec4 %s;\n", loc, d3d9_attribute_name(loc));
    // d3d_fix turns a Direct3D clip position into GL's. It shifts by half a pixel, because
    // Direct3D 9 has pixel centres at whole numbers, turns y over so that the top row is stored
    // first, and stretches depth from 0..w to -w..w. The shift is multiplied by w so that it
    // survives the perspective divide.
    s += k_fix_function;
    s += "uniform mat4 u_wvp;\nuniform mat4 u_wv;\nuniform mat3 u_normal;\nuniform vec4 u_viewport;\n"
         "uniform float u_tween;\nuniform vec4 u_ambient;\nuniform vec4 u_material[5];\n";
    int n = k.light_count;
    // GLSL has no arrays of length zero, so these are declared only when a light is on. Their
    // length is the key's light_count, the same number upload_uniforms sends.
    if (k.lighting && n > 0)
        s += glsl_format("uniform vec4 u_light_diffuse[%d];\nuniform vec4 u_light_specular[%d];\n"
                 "uniform vec4 u_light_ambient[%d];\nuniform vec4 u_light_position[%d];\n"
                 "uniform vec4 u_light_direction[%d];\nuniform vec4 u_light_attenuation[%d];\n",
                 n, n, n, n, n, n);
    s += varyings(true, k.flat, k.outputs);
    s += "void main() {\n";
    bool has_normal = k.attribute_mask & (1u << D3D9_ATTR_NORMAL0);
    bool has_c0 = k.attribute_mask & (1u << D3D9_ATTR_COLOR0);
    bool has_c1 = k.attribute_mask & (1u << D3D9_ATTR_COLOR1);
    // The fourth component is 1 / w. The position is multiplied back by w so that GL's divide
    // returns the screen position while varyings are still interpolated with perspective. In a
    // viewport 640 wide starting at 0, x = 320 gives 320 * 2 / 640 - 1 = 0. A stored value of 0
    // counts as w = 1.
    if (k.pretransformed) {
        // Screen coordinates with Direct3D's integer pixel centres; rhw gives w.
        s += "    vec4 p = d3d_in_position0;\n"
             "    float w = p.w != 0.0 ? 1.0 / p.w : 1.0;\n"
             "    vec2 ndc = vec2((p.x - u_viewport.x) * 2.0 / u_viewport.z - 1.0,\n"
             "                    1.0 - (p.y - u_viewport.y) * 2.0 / u_viewport.w);\n"
             "    gl_Position = d3d_fix(vec4(ndc * w, p.z * w, w));\n";
    } else {
        s += "    vec4 pos = vec4(d3d_in_position0.xyz, 1.0);\n";
        if (has_normal)
            s += "    vec3 nrm = d3d_in_normal0.xyz;\n";
        else
            s += "    vec3 nrm = vec3(0.0);\n";
        // Blending happens in model space, before any transform. The normal is blended only when
        // the format has both normals; otherwise the first one is used as it is.
        if (k.tweening) {
            s += "    pos.xyz = mix(pos.xyz, d3d_in_position1.xyz, u_tween);\n";
            if (has_normal && (k.attribute_mask & (1u << D3D9_ATTR_NORMAL1)))
                s += "    nrm = mix(nrm, d3d_in_normal1.xyz, u_tween);\n";
        }
        s += "    gl_Position = d3d_fix(u_wvp * pos);\n";
    }
    // Only varyings in k.outputs have been declared, so an assignment to one of the others would
    // not compile. The same mask guards the texture coordinates below.
    bool need_d0 = k.outputs & (1u << 8), need_d1 = k.outputs & (1u << 9);
    if (k.lighting && !k.pretransformed) {
        // Indexed by material_source: 0 takes the material uniform, 1 and 2 a vertex colour.
        // vertex_key_for sets 1 or 2 only when the layout has that colour, so the attribute named
        // here has been declared above.
        const char *sources[3] = {"", "d3d_in_color0", "d3d_in_color1"};
        const char *names[4] = {"mdif", "mspe", "mamb", "mems"};
        for (int i = 0; i < 4; i++) {
            int src = k.material_source[i];
            int slot = i == 0 ? 0 : i == 1 ? 2 : i == 2 ? 1 : 3; // u_material: diffuse, ambient, specular, emissive
            if (src)
                s += glsl_format("    vec4 %s = %s;\n", names[i], sources[src]);
            else
                s += glsl_format("    vec4 %s = u_material[%d];\n", names[i], slot);
        }
        s += "    vec3 P = (u_wv * pos).xyz;\n    vec3 N = u_normal * nrm;\n";
        // A vertex format without normals gives N = 0, which normalising would divide by zero.
        // Left at zero it makes ndl 0, so such vertices get ambient and emissive light but no
        // diffuse or specular.
        if (k.normalize_normals)
            s += "    if (dot(N, N) > 0.0) N = normalize(N);\n";
        s += "    vec3 amb = vec3(0.0), dif = vec3(0.0), spe = vec3(0.0);\n";
        // In view space the camera sits at the origin and looks along +z. The local viewer uses
        // the true direction from the vertex to the origin, and the cheaper form takes the viewer
        // as infinitely far away along -z.
        if (k.specular)
            s += k.local_viewer ? "    vec3 V = length(P) > 0.0 ? normalize(-P) : vec3(0.0, 0.0, -1.0);\n"
                                : "    vec3 V = vec3(0.0, 0.0, -1.0);\n";
        for (int i = 0; i < n; i++) {
            s += "    {\n";
            if (k.light_type[i] == D3DLIGHT_DIRECTIONAL) {
                s += glsl_format("        vec3 L = -normalize(u_light_direction[%d].xyz);\n        float att = 1.0;\n", i);
            } else {
                // With attenuation factors 1, 0 and 0.25, a light at distance 2 has den = 1 + 0 +
                // 0.25 * 4 = 2 and counts half. Beyond the range, held in the position's w, it
                // counts nothing. A vertex exactly at the light gets L = 0, and a den that is not
                // positive gives full strength, so neither divides by zero.
                s += glsl_format("        vec3 Ld = u_light_position[%d].xyz - P;\n"
                         "        float d = length(Ld);\n"
                         "        vec3 L = d > 0.0 ? Ld / d : vec3(0.0);\n"
                         "        vec3 a = u_light_attenuation[%d].xyz;\n"
                         "        float den = a.x + a.y * d + a.z * d * d;\n"
                         "        float att = d > u_light_position[%d].w ? 0.0 : (den > 0.0 ? 1.0 / den : 1.0);\n",
                         i, i, i);
            }
            s += glsl_format("        float ndl = max(dot(N, L), 0.0);\n"
                     "        amb += u_light_ambient[%d].rgb * att;\n"
                     "        dif += u_light_diffuse[%d].rgb * ndl * att;\n",
                     i, i);
            // The half vector can still face the normal when the light is behind the surface, so
            // the highlight also needs ndl above zero. u_material[4].x is the specular power.
            if (k.specular)
                s += glsl_format("        vec3 H = normalize(L + V);\n"
                         "        if (ndl > 0.0) spe += u_light_specular[%d].rgb * pow(max(dot(N, H), 0.0), "
                         "u_material[4].x) * att;\n",
                         i);
            s += "    }\n";
        }
        // Global ambient and the lights' ambient share the ambient material colour. Lights do not
        // touch alpha, which comes from the diffuse source alone.
        if (need_d0)
            s += "    d3d_oD0 = clamp(vec4(mems.rgb + mamb.rgb * (u_ambient.rgb + amb) + mdif.rgb * dif, mdif.a), "
                 "0.0, 1.0);\n";
        if (need_d1)
            s += k.specular ? "    d3d_oD1 = clamp(vec4(mspe.rgb * spe, mspe.a), 0.0, 1.0);\n"
                            : "    d3d_oD1 = vec4(0.0);\n";
    } else {
        // Without lighting the vertex colours pass straight through. A missing diffuse colour
        // becomes opaque white and a missing specular one zero, so multiplying by the first or
        // adding the second changes nothing.
        if (need_d0)
            s += has_c0 ? "    d3d_oD0 = d3d_in_color0;\n" : "    d3d_oD0 = vec4(1.0);\n";
        if (need_d1)
            s += has_c1 ? "    d3d_oD1 = d3d_in_color1;\n" : "    d3d_oD1 = vec4(0.0);\n";
    }
    for (int i = 0; i < 8; i++) {
        if (!(k.outputs & (1u << i)))
            continue;
        // Several stages may read one coordinate set: indices 0 and 0 copy set 0 into both d3d_oT0
        // and d3d_oT1. A set the vertex format lacks reads as 0, 0, 0, 1.
        int set = k.texcoord_index[i];
        if (set < 8 && k.texcoord_size[set])
            s += glsl_format("    d3d_oT%d = d3d_in_texcoord%d;\n", i, set);
        else
            s += glsl_format("    d3d_oT%d = vec4(0.0, 0.0, 0.0, 1.0);\n", i);
    }
    s += "}\n";
    return s;
}

// ---- Pixel programs ----------------------------------------------------------------

std::string d3d9_generate_pixel_glsl(const D3D9PixelKey &k) {
    std::string s = "#version 330 core\n";
    // The target keeps its colour whatever is written, so this shader reads no varyings and no
    // textures; it still runs so that depth and stencil are updated.
    if (k.colour_unused)
        return s + "layout(location = 0) out vec4 d3d_oC0;\nvoid main() {\n    d3d_oC0 = vec4(0.0);\n}\n";
    // Has to agree with pixel_reads, which tells the vertex part what to write: a varying read
    // here but not written there stops the program from linking.
    uint32_t reads = (1u << 8) | (1u << 9);
    for (int i = 0; i < k.stage_count; i++)
        reads |= 1u << i;
    s += varyings(false, k.flat, reads);
    // A one-colour stage reads u_tconst instead of its texture, so it needs no sampler.
    for (int i = 0; i < k.stage_count; i++)
        if (k.stages[i].has_texture && !(k.one_colour & (1u << i)))
            s += glsl_format("uniform sampler2D d3d_s%d;\n", i);
    if (k.one_colour)
        s += "uniform vec4 u_tconst[8];\n";
    s += "uniform vec4 u_tfactor;\nuniform float u_alpha_ref;\nuniform vec4 u_bumpenv[8];\n"
         "layout(location = 0) out vec4 d3d_oC0;\n"
         "void main() {\n"
         "    vec4 cur = d3d_oD0;\n    vec4 tmp = vec4(0.0);\n    vec4 tex = vec4(1.0);\n"
         "    vec2 bump = vec2(0.0);\n";
    for (int i = 0; i < k.stage_count; i++) {
        const D3D9StageKey &st = k.stages[i];
        // These operations read tex without naming it in an argument, so the arguments alone would
        // miss them. A stage that uses the texture in neither way gets no look-up.
        bool uses_texture = st.color_op == D3DTOP_BUMPENVMAP || st.color_op == D3DTOP_BUMPENVMAPLUMINANCE ||
                            st.color_op == D3DTOP_BLENDTEXTUREALPHA || st.color_op == D3DTOP_BLENDTEXTUREALPHAPM ||
                            st.alpha_op == D3DTOP_BLENDTEXTUREALPHA || st.alpha_op == D3DTOP_BLENDTEXTUREALPHAPM;
        for (int a = 0; a < 3; a++)
            uses_texture |= arg_uses_texture(st.color_arg[a]) || arg_uses_texture(st.alpha_arg[a]);
        s += glsl_format("    // stage %d\n", i);
        if (uses_texture) {
            // A constant colour ignores the coordinates and the bump offset, since each texel is
            // the same. A stage with no texture reads white, which leaves a modulate unchanged.
            if (k.one_colour & (1u << i))
                s += glsl_format("    tex = u_tconst[%d];\n", i);
            else if (st.has_texture)
                s += glsl_format("    tex = texture(d3d_s%d, d3d_oT%d.xy + bump);\n", i, i);
            else
                s += "    tex = vec4(1.0);\n";
        }
        // A bump offset serves the one stage after it: that stage has sampled by now, so the
        // offset is cleared before it could reach another.
        s += "    bump = vec2(0.0);\n";
        // Red and green hold signed offsets around 0.5. A texel of 0.5, 0.5 shifts nothing, and
        // 1.0, 0.5 gives du = 1, 0 and so shifts by the first row of the stage's matrix.
        if (st.color_op == D3DTOP_BUMPENVMAP || st.color_op == D3DTOP_BUMPENVMAPLUMINANCE) {
            // The bump stage perturbs the next stage's coordinates and leaves the colour.
            s += glsl_format("    { vec2 du = tex.rg * 2.0 - 1.0;\n"
                     "      bump = vec2(du.x * u_bumpenv[%d].x + du.y * u_bumpenv[%d].z,\n"
                     "                  du.x * u_bumpenv[%d].y + du.y * u_bumpenv[%d].w); }\n",
                     i, i, i, i);
            continue;
        }
        std::string c = stage_op(st.color_op, stage_arg(st.color_arg[1], i), stage_arg(st.color_arg[2], i),
                                 stage_arg(st.color_arg[0], i));
        // A disabled alpha operation keeps the alpha reached so far, which at the first stage is
        // the diffuse one.
        std::string a = st.alpha_op == D3DTOP_DISABLE
                            ? std::string(i == 0 ? "d3d_oD0" : "cur")
                            : stage_op(st.alpha_op, stage_arg(st.alpha_arg[1], i), stage_arg(st.alpha_arg[2], i),
                                       stage_arg(st.alpha_arg[0], i));
        // What goes into tmp reaches the output only if a later stage reads it, because the final
        // colour is taken from cur.
        const char *dest = st.result_temp ? "tmp" : "cur";
        // The dot product fills all four components, so here the stage's alpha operation is built
        // but not used.
        if (st.color_op == D3DTOP_DOTPRODUCT3)
            s += glsl_format("    %s = clamp(%s, 0.0, 1.0);\n", dest, c.c_str()); // replicated into alpha too
        else
            s += glsl_format("    %s = clamp(vec4((%s).rgb, (%s).a), 0.0, 1.0);\n", dest, c.c_str(), a.c_str());
    }
    s += "    vec4 col = cur;\n";
    // The specular colour is added after the last stage and before the alpha test, and alpha is
    // left as the stages made it.
    if (k.specular)
        s += "    col.rgb = clamp(col.rgb + d3d_oD1.rgb, 0.0, 1.0);\n";
    s += alpha_test(k.alpha_test, "col");
    s += "    d3d_oC0 = col;\n}\n";
    return s;
}

// ---- Supplied bodies ------------------------------------------------------------------

std::string d3d9_wrap_vertex_body(const std::string &body, bool flat) {
    std::string s = "#version 330 core\n";
    for (int loc = 0; loc < D3D9_ATTR_COUNT; loc++)
        s += glsl_format("layout(location = %d) in vec4 %s;\n", loc, d3d9_attribute_name(loc));
    s += k_fix_function;
    s += "uniform vec4 vs_c[256];\n";
    // 0x3FF is bits 0 to 9, all ten varyings. The wrapper declares the full set whatever the body
    // writes, so one wrapped shader can pair with different pixel shaders.
    s += varyings(true, flat, 0x3FF);
    // The body brings its own main; the macro renames it so that the wrapper's main can run code
    // around it. The line directive makes compiler messages count from the body's first line.
    s += "#define main d3d_body_main\n#line 1\n" + body + "\n#undef main\n";
    // A varying the body never writes would be undefined in the pixel shader, so all ten start at
    // zero before the body runs.
    s += "void main() {\n    d3d_oD0 = vec4(0.0);\n    d3d_oD1 = vec4(0.0);\n";
    for (int i = 0; i < 8; i++)
        s += glsl_format("    d3d_oT%d = vec4(0.0);\n", i);
    // The body leaves gl_Position in Direct3D's clip space, so the correction has to come after
    // it, and once only.
    s += "    d3d_body_main();\n    gl_Position = d3d_fix(gl_Position);\n}\n";
    return s;
}

// Each look-up `texture(d3d_sN, ...)` of a one-colour sampler N becomes
// `u_tconst[N]`; the coordinates are plain expressions without effects.
static std::string one_colour_lookups(const std::string &body, uint8_t one_colour) {
    std::string out;
    size_t at = 0;
    for (;;) {
        // The search text is 13 characters long, so the sampler's digit is at call + 13. A body
        // that ends before that digit holds no complete look-up and is copied as it is.
        size_t call = body.find("texture(d3d_s", at);
        if (call == std::string::npos || call + 14 > body.size())
            break;
        const int n = body[call + 13] - '0';
        // A sampler that keeps its texture is copied up to its digit and the search goes on from
        // there, so look-ups nested in its coordinates are still found.
        if (n < 0 || n > 7 || !(one_colour & (1u << n))) {
            out.append(body, at, call + 13 - at);
            at = call + 13;
            continue;
        }
        // Counts brackets until the one that opened the call is closed, so nested calls are
        // swallowed whole: texture(d3d_s2, f(uv)).rgb becomes u_tconst[2].rgb.
        size_t end = call + 8; // just inside the call's parenthesis
        for (int depth = 1; end < body.size() && depth > 0; end++)
            depth += body[end] == '(' ? 1 : body[end] == ')' ? -1 : 0;
        out.append(body, at, call - at);
        out += glsl_format("u_tconst[%d]", n);
        at = end;
    }
    out.append(body, at, std::string::npos);
    return out;
}

std::string d3d9_wrap_pixel_body(const std::string &body, bool flat, DWORD alpha_func, uint8_t one_colour) {
    std::string s = "#version 330 core\n";
    s += varyings(false, flat, 0x3FF);
    s += "uniform vec4 ps_c[32];\nuniform float u_alpha_ref;\n";
    if (one_colour)
        s += "uniform vec4 u_tconst[8];\n";
    // All eight samplers are declared, replaced ones too. One that the code no longer reads gets
    // no location, and link_program passes it over.
    for (int i = 0; i < 8; i++)
        s += glsl_format("uniform sampler2D d3d_s%d;\n", i);
    s += "layout(location = 0) out vec4 d3d_oC0;\n";
    s += "#define main d3d_body_main\n#line 1\n" + (one_colour ? one_colour_lookups(body, one_colour) : body) +
         "\n#undef main\n";
    // The alpha test needs the final colour, so it follows the body. Its function is part of the
    // text, which is why apply_program puts it in the variant key.
    s += "void main() {\n    d3d_body_main();\n" + alpha_test(alpha_func, "d3d_oC0") + "}\n";
    return s;
}

// ---- Compilation and the cache -----------------------------------------------------------

GLuint D3D9Device::compile_part(GLenum type, const std::string &source) {
    if (getenv("BRIMHOLT_D3D_DUMP_GLSL")) // a debugging aid: every program as compiled
        fprintf(stderr, "%s\n", source.c_str());
    GLuint shader = glCreateShader(type);
    const char *text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    stats.shaders_compiled++;
    // Failure is reported with the source and returned as 0. cached_part stores that 0, so a
    // broken shader is compiled and printed once for its key and not at each draw.
    if (!ok) {
        char log[2048];
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        fprintf(stderr, "Direct3D layer: shader compilation failed:\n%s\n%s\n", log, source.c_str());
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

D3D9Program *D3D9Device::link_program(GLuint vs, GLuint fs) {
    // GL names have 32 bits, so a pair fits in one key: vertex shader 5 with pixel shader 9 is
    // 0x0000000500000009. release_variants takes the halves apart again.
    uint64_t key = ((uint64_t)vs << 32) | fs;
    auto it = programs.find(key);
    if (it != programs.end())
        return it->second;
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // A linked program no longer needs its parts. GL keeps a deleted shader alive while it is
    // attached, so detaching lets a later glDeleteShader take effect at once.
    glDetachShader(program, vs);
    glDetachShader(program, fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    stats.programs_linked++;
    if (!ok) {
        char log[2048];
        glGetProgramInfoLog(program, sizeof log, nullptr, log);
        fprintf(stderr, "Direct3D layer: program link failed:\n%s\n", log);
        glDeleteProgram(program);
        // The failed pair is remembered as null, so later draws with it neither link nor print
        // again.
        programs[key] = nullptr;
        return nullptr;
    }
    D3D9Program *p = new D3D9Program();
    p->program = program;
    // A uniform the linked code does not use gets location -1, which upload_uniforms tests before
    // it sends or counts anything.
    p->u_wvp = glGetUniformLocation(program, "u_wvp");
    p->u_wv = glGetUniformLocation(program, "u_wv");
    p->u_normal = glGetUniformLocation(program, "u_normal");
    p->u_tween = glGetUniformLocation(program, "u_tween");
    p->u_ambient = glGetUniformLocation(program, "u_ambient");
    p->u_material = glGetUniformLocation(program, "u_material");
    p->u_light_diffuse = glGetUniformLocation(program, "u_light_diffuse");
    p->u_light_specular = glGetUniformLocation(program, "u_light_specular");
    p->u_light_ambient = glGetUniformLocation(program, "u_light_ambient");
    p->u_light_position = glGetUniformLocation(program, "u_light_position");
    p->u_light_direction = glGetUniformLocation(program, "u_light_direction");
    p->u_light_attenuation = glGetUniformLocation(program, "u_light_attenuation");
    p->u_viewport = glGetUniformLocation(program, "u_viewport");
    p->u_fix = glGetUniformLocation(program, "u_fix");
    p->u_tfactor = glGetUniformLocation(program, "u_tfactor");
    p->u_alpha_ref = glGetUniformLocation(program, "u_alpha_ref");
    p->u_bumpenv = glGetUniformLocation(program, "u_bumpenv");
    p->u_vs_c = glGetUniformLocation(program, "vs_c");
    p->u_ps_c = glGetUniformLocation(program, "ps_c");
    p->u_tconst = glGetUniformLocation(program, "u_tconst");
    // glUniform1i writes to the program in use, so the new one is made current first. Sampler i
    // reads texture unit i, where apply_samplers binds stage i, and as the value stays with the
    // program, setting it once is enough.
    glUseProgram(program);
    for (int i = 0; i < 8; i++) {
        char name[16];
        snprintf(name, sizeof name, "d3d_s%d", i);
        GLint location = glGetUniformLocation(program, name);
        if (location >= 0)
            glUniform1i(location, i);
    }
    // A starting value meant to differ from the device's version numbers, so that the first
    // upload_uniforms for this program sends each group it uses.
    for (uint32_t &v : p->seen)
        v = 0xFFFFFFFFu;
    programs[key] = p;
    return p;
}

// Programs can be null after a failed link and parts 0 after a failed compile; the first are
// skipped and glDeleteShader ignores the second.
void D3D9Device::release_programs() {
    for (auto &entry : programs)
        if (entry.second) {
            glDeleteProgram(entry.second->program);
            delete entry.second;
        }
    programs.clear();
    for (auto &entry : vertex_parts)
        glDeleteShader(entry.second);
    for (auto &entry : pixel_parts)
        glDeleteShader(entry.second);
    vertex_parts.clear();
    pixel_parts.clear();
    // With no program chosen, the next apply_program cannot take its early return, so a program is
    // picked again even if no key bit is set.
    program = nullptr;
    vertex_part = pixel_part = 0;
    glUseProgram(0);
}

void D3D9ShaderBody::release_variants() {
    if (!owner)
        return;
    const D3D9GLScope gl;
    owner->make_current();
    // Programs built from these shaders go too: GL may reuse the names.
    for (auto &variant : variants) {
        for (auto it = owner->programs.begin(); it != owner->programs.end();) {
            if ((GLuint)(it->first >> 32) == variant.second || (GLuint)(it->first & 0xFFFFFFFFu) == variant.second) {
                if (it->second) {
                    // The device may still point at the program about to be deleted. Clearing the
                    // pointer keeps upload_uniforms off freed memory and makes the next draw
                    // choose again.
                    if (owner->program == it->second)
                        owner->program = nullptr;
                    glDeleteProgram(it->second->program);
                    delete it->second;
                }
                it = owner->programs.erase(it);
            } else {
                ++it;
            }
        }
        if (owner->vertex_part == variant.second || owner->pixel_part == variant.second)
            owner->dirty |= D3D9_DIRTY_VERTEX_KEY | D3D9_DIRTY_PIXEL_KEY;
        glDeleteShader(variant.second);
    }
    variants.clear();
    // Both key bits are raised so that the next draw looks its shaders up again instead of going
    // on with names deleted here.
    owner->dirty |= D3D9_DIRTY_VERTEX_KEY | D3D9_DIRTY_PIXEL_KEY;
}

// ---- Choosing the program for a draw ----------------------------------------------------

// A stage's texture read as a uniform: one colour in every texel and level,
// no border to sample, and a depth test on, which keeps the draw off
// llvmpipe's fixed-point path for simple untested draws whose rounding
// could tell a uniform from a texture.
static bool reads_one_colour(D3D9Device &d, DWORD i) {
    D3D9Texture *t = d.textures[i];
    float colour[4];
    const bool border = d.samp[i][D3DSAMP_ADDRESSU] == D3DTADDRESS_BORDER ||
                        d.samp[i][D3DSAMP_ADDRESSV] == D3DTADDRESS_BORDER;
    // The answer goes into the pixel key, so a change of texture, address mode or depth enable has
    // to raise D3D9_DIRTY_PIXEL_KEY for it to be asked again.
    return t && d.rs[D3DRS_ZENABLE] != D3DZB_FALSE && !border && t->one_colour(colour);
}

// Zero times the source plus one times the target, added or taken from the
// target: the target as it was.
static bool blend_keeps_target(DWORD src, DWORD dst, DWORD op) {
    // Plain SUBTRACT is not accepted, because with these factors it gives 0 - target; the reversed
    // form gives target - 0.
    return src == D3DBLEND_ZERO && dst == D3DBLEND_ONE && (op == D3DBLENDOP_ADD || op == D3DBLENDOP_REVSUBTRACT);
}

static bool colour_unused(const D3D9Device &d, const D3D9PixelKey &k) {
    // An alpha test can discard a pixel and so keep it out of depth and stencil, which matters
    // even when no colour is written. A supplied shader marked more_than_colour is likewise kept.
    if (k.alpha_test || (d.pixel_shader && d.pixel_shader->body.more_than_colour))
        return false;
    if ((d.rs[D3DRS_COLORWRITEENABLE] & 0xF) == 0)
        return true;
    if (!d.rs[D3DRS_ALPHABLENDENABLE])
        return false;
    // With separate alpha blending the alpha half has factors of its own, and both halves must
    // leave the target alone.
    const bool separate = d.rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    return blend_keeps_target(d.rs[D3DRS_SRCBLEND], d.rs[D3DRS_DESTBLEND], d.rs[D3DRS_BLENDOP]) &&
           (!separate || blend_keeps_target(d.rs[D3DRS_SRCBLENDALPHA], d.rs[D3DRS_DESTBLENDALPHA],
                                            d.rs[D3DRS_BLENDOPALPHA]));
}

static D3D9PixelKey pixel_key_for(D3D9Device &d) {
    D3D9PixelKey k;
    // The whole key is cleared, padding included, because the caches go by its bytes: leftover
    // padding would make equal states look different and compile the same shader again.
    memset(&k, 0, sizeof k);
    k.flat = d.rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    k.alpha_test = d.rs[D3DRS_ALPHATESTENABLE] ? (uint8_t)d.rs[D3DRS_ALPHAFUNC] : 0;
    // A test that passes everything is stored like no test at all, so both share a shader.
    if (k.alpha_test == D3DCMP_ALWAYS)
        k.alpha_test = 0;
    // The rest of the key stays zero, so draws that leave no colour share a shader whatever their
    // stages hold.
    if (colour_unused(d, k)) {
        k.colour_unused = 1;
        return k;
    }
    if (d.pixel_shader) {
        for (DWORD i = 0; i < 8; i++)
            if ((d.pixel_shader->body.samplers_mask & (1u << i)) && reads_one_colour(d, i))
                k.one_colour |= (uint8_t)(1u << i);
        return k;
    }
    k.specular = d.rs[D3DRS_SPECULARENABLE] != 0;
    DWORD stages = d.caps.MaxTextureBlendStages < 8 ? d.caps.MaxTextureBlendStages : 8;
    for (DWORD i = 0; i < stages; i++) {
        const DWORD *t = d.tss[i];
        // The first disabled stage ends the chain even if later ones are set: MODULATE, DISABLE,
        // ADD gives a stage_count of 1. An operation number above the last known one ends it too.
        if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE || t[D3DTSS_COLOROP] > D3DTOP_LERP)
            break;
        D3D9StageKey &st = k.stages[i];
        st.color_op = (uint8_t)t[D3DTSS_COLOROP];
        st.color_arg[0] = (uint8_t)t[D3DTSS_COLORARG0];
        st.color_arg[1] = (uint8_t)t[D3DTSS_COLORARG1];
        st.color_arg[2] = (uint8_t)t[D3DTSS_COLORARG2];
        st.alpha_op = (uint8_t)(t[D3DTSS_ALPHAOP] > D3DTOP_LERP ? D3DTOP_DISABLE : t[D3DTSS_ALPHAOP]);
        st.alpha_arg[0] = (uint8_t)t[D3DTSS_ALPHAARG0];
        st.alpha_arg[1] = (uint8_t)t[D3DTSS_ALPHAARG1];
        st.alpha_arg[2] = (uint8_t)t[D3DTSS_ALPHAARG2];
        st.result_temp = t[D3DTSS_RESULTARG] == D3DTA_TEMP;
        st.has_texture = d.textures[i] != nullptr;
        if (reads_one_colour(d, i))
            k.one_colour |= (uint8_t)(1u << i);
        k.stage_count = (uint8_t)(i + 1);
    }
    return k;
}

static uint16_t pixel_reads(const D3D9Device &d, const D3D9PixelKey &k) {
    if (d.pixel_shader)
        return (uint16_t)d.pixel_shader->body.reads_mask;
    uint16_t reads = (1u << 8) | (1u << 9);
    for (int i = 0; i < k.stage_count; i++)
        reads |= 1u << i;
    return reads;
}

// Takes the enabled lights in index order until the limit is reached and passes over the rest.
// With lights 2 and 5 enabled, active_lights starts with 2, 5 and the count is 2. Light i in the
// shader is therefore active_lights[i], not light i of the device.
void D3D9Device::update_active_lights() {
    active_light_count = 0;
    for (DWORD i = 0; i < D3D9_MAX_LIGHTS && active_light_count < (int)D3D9_ACTIVE_LIGHTS; i++)
        if (lights[i].enabled)
            active_lights[active_light_count++] = (int)i;
}

static D3D9VertexKey vertex_key_for(D3D9Device &d, const D3D9VertexLayout &layout, uint16_t outputs) {
    D3D9VertexKey k;
    memset(&k, 0, sizeof k);
    k.flat = d.rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT;
    k.outputs = outputs;
    // A supplied vertex shader replaces transforms, lighting and coordinate routing, so none of
    // the states below may split its variants.
    if (d.vertex_shader)
        return k;
    k.attribute_mask = layout.attribute_mask;
    memcpy(k.texcoord_size, layout.texcoord_size, 8);
    // The low three bits choose the coordinate set, and the flags in the higher bits are dropped,
    // so the index stays within 0 to 7.
    for (int i = 0; i < 8; i++)
        k.texcoord_index[i] = (uint8_t)(d.tss[i][D3DTSS_TEXCOORDINDEX] & 7);
    k.pretransformed = layout.pretransformed;
    k.tweening = d.rs[D3DRS_VERTEXBLEND] == D3DVBF_TWEENING &&
                 (layout.attribute_mask & (1u << D3D9_ATTR_POSITION1)) != 0;
    // Without tweening the second position and normal are not read. Taking them out of the key
    // keeps them from being declared and lets formats that differ only in them share a shader.
    if (!k.tweening)
        k.attribute_mask &= ~((1u << D3D9_ATTR_POSITION1) | (1u << D3D9_ATTR_NORMAL1));
    k.lighting = d.rs[D3DRS_LIGHTING] != 0 && !layout.pretransformed;
    if (k.lighting) {
        k.specular = d.rs[D3DRS_SPECULARENABLE] != 0;
        k.local_viewer = d.rs[D3DRS_LOCALVIEWER] != 0;
        k.normalize_normals = d.rs[D3DRS_NORMALIZENORMALS] != 0;
        k.color_vertex = d.rs[D3DRS_COLORVERTEX] != 0;
        const DWORD sources[4] = {d.rs[D3DRS_DIFFUSEMATERIALSOURCE], d.rs[D3DRS_SPECULARMATERIALSOURCE],
                                  d.rs[D3DRS_AMBIENTMATERIALSOURCE], d.rs[D3DRS_EMISSIVEMATERIALSOURCE]};
        for (int i = 0; i < 4; i++) {
            // A vertex colour is used when COLORVERTEX is on and the format has that colour.
            // Otherwise 0 stays, which means the material, so generated code never names an
            // attribute the layout lacks.
            uint8_t src = 0;
            if (k.color_vertex && sources[i] == D3DMCS_COLOR1 && (layout.attribute_mask & (1u << D3D9_ATTR_COLOR0)))
                src = 1;
            if (k.color_vertex && sources[i] == D3DMCS_COLOR2 && (layout.attribute_mask & (1u << D3D9_ATTR_COLOR1)))
                src = 2;
            k.material_source[i] = src;
        }
        // The list must be current before its count and types go into the key. upload_uniforms
        // makes the same test, so whichever comes first does the work and clears the bit.
        if (d.dirty & D3D9_DIRTY_ACTIVE_LIGHTS) {
            d.update_active_lights();
            d.dirty &= ~D3D9_DIRTY_ACTIVE_LIGHTS;
        }
        k.light_count = (uint8_t)d.active_light_count;
        for (int i = 0; i < d.active_light_count; i++)
            k.light_type[i] = (uint8_t)d.lights[d.active_lights[i]].light.Type;
    }
    return k;
}

// The stage shader cached under `key` in `parts`, compiled from make() the
// first time (a failed compile is cached too, as 0).
template <typename Map, typename Key, typename Make>
static GLuint cached_part(D3D9Device &d, Map &parts, const Key &key, GLenum type, Make make) {
    auto it = parts.find(key);
    if (it != parts.end())
        return it->second;
    GLuint part = d.compile_part(type, make());
    parts[key] = part;
    return part;
}

bool D3D9Device::apply_program(const D3D9VertexLayout &layout) {
    // The layout itself is not compared, so a change of vertex format has to raise
    // D3D9_DIRTY_VERTEX_KEY, or the draw keeps a program built for the old one.
    if (!(dirty & (D3D9_DIRTY_VERTEX_KEY | D3D9_DIRTY_PIXEL_KEY)) && program)
        return true;
    D3D9PixelKey pk = pixel_key_for(*this);
    GLuint fs = 0;
    // A supplied body is wrapped once for each mix of settings, packed as one_colour from bit 16,
    // flat from bit 8 and the alpha function below: samplers 0 and 2, flat shading and GREATER
    // give 0x050105. When the colour goes unused the body is left out and the small generated
    // shader stands in.
    if (pixel_shader && !pk.colour_unused)
        fs = cached_part(*this, pixel_shader->body.variants,
                         ((uint64_t)pk.one_colour << 16) | ((uint64_t)pk.flat << 8) | pk.alpha_test, GL_FRAGMENT_SHADER,
                         [&] { return d3d9_wrap_pixel_body(pixel_shader->body.glsl, pk.flat, pk.alpha_test, pk.one_colour); });
    else
        fs = cached_part(*this, pixel_parts, pk, GL_FRAGMENT_SHADER,
                         [&] { return d3d9_generate_pixel_glsl(pk); });
    // Built after the pixel key because its outputs mask comes from what the pixel side reads.
    D3D9VertexKey vk = vertex_key_for(*this, layout, pixel_reads(*this, pk));
    GLuint vs = 0;
    // Flat shading alone tells these variants apart, since the wrapper declares all ten varyings
    // whatever outputs says.
    if (vertex_shader)
        vs = cached_part(*this, vertex_shader->body.variants, (uint64_t)vk.flat, GL_VERTEX_SHADER,
                         [&] { return d3d9_wrap_vertex_body(vertex_shader->body.glsl, vk.flat); });
    else
        vs = cached_part(*this, vertex_parts, vk, GL_VERTEX_SHADER,
                         [&] { return d3d9_generate_vertex_glsl(vk); });
    pixel_key = pk;
    vertex_key = vk;
    dirty &= ~(D3D9_DIRTY_VERTEX_KEY | D3D9_DIRTY_PIXEL_KEY);
    // The key bits are already cleared, but a null program brings the next draw back here, where
    // the cached 0 fails it again without a compile.
    if (!vs || !fs) {
        program = nullptr;
        return false;
    }
    D3D9Program *p = link_program(vs, fs);
    vertex_part = vs;
    pixel_part = fs;
    // A null result makes no GL call: the old program stays in use in GL while the device records
    // none and the draw is refused.
    if (p != program && p)
        glUseProgram(p->program);
    program = p;
    return p != nullptr;
}

// ---- Uniforms ----------------------------------------------------------------------------

static void multiply(const float *a, const float *b, float *out) {
    // Row-major product of a and b. An element of out is written while a and b are still being
    // read, so out must be a separate array.
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++)
            out[r * 4 + c] = a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] + a[r * 4 + 3] * b[12 + c];
}

void D3D9Device::update_matrices() {
    // Direct3D multiplies row vectors from the left, so the transform applied first stands first:
    // world, then view, then projection.
    multiply(&world.m[0][0], &view.m[0][0], wv);
    multiply(wv, &projection.m[0][0], wvp);
    // Normals go through the inverse transpose of the world-view 3x3 block.
    const float *m = wv;
    float a = m[0], b = m[1], c = m[2], d = m[4], e = m[5], f = m[6], g = m[8], h = m[9], i = m[10];
    float co00 = e * i - f * h, co01 = -(d * i - f * g), co02 = d * h - e * g;
    float co10 = -(b * i - c * h), co11 = a * i - c * g, co12 = -(a * h - b * g);
    float co20 = b * f - c * e, co21 = -(a * f - c * d), co22 = a * e - b * d;
    float det = a * co00 + b * co01 + c * co02;
    // A flattening transform has no inverse; 0 then gives a zero matrix instead of infinities. For
    // a scale of 2 along x the diagonal cofactors are 1, 2, 2 and the determinant is 2, so normals
    // are scaled by 0.5, 1, 1.
    float inv = det != 0.0f ? 1.0f / det : 0.0f;
    // The cofactors over the determinant are the inverse transposed; read as a
    // column-major GLSL matrix they give the inverse, so GLSL's N * n equals
    // Direct3D's row-vector n * transpose(inverse).
    float it[9] = {co00 * inv, co01 * inv, co02 * inv, co10 * inv, co11 * inv, co12 * inv,
                   co20 * inv, co21 * inv, co22 * inv};
    memcpy(normal_matrix, it, sizeof it);
}

static void colour4(const D3DCOLORVALUE &c, float *out) {
    out[0] = c.r;
    out[1] = c.g;
    out[2] = c.b;
    out[3] = c.a;
}

void D3D9Device::upload_uniforms() {
    D3D9Program *p = program;
    if (!p)
        return;
    // The dirty bit is shared by the whole device while version numbers are kept by program, so
    // the matrices are worked out once and other programs pick them up when next used.
    if (dirty & D3D9_DIRTY_MATRICES) {
        update_matrices();
        dirty &= ~D3D9_DIRTY_MATRICES;
    }
    if (p->seen[D3D9_VER_TRANSFORM] != versions[D3D9_VER_TRANSFORM]) {
        p->seen[D3D9_VER_TRANSFORM] = versions[D3D9_VER_TRANSFORM];
        stats.uniform_uploads += p->u_wvp >= 0 || p->u_wv >= 0 || p->u_normal >= 0;
        // Sent without transposing: Direct3D's rows become GLSL's columns, so u_wvp * pos in the
        // shader equals the row vector times the matrix.
        if (p->u_wvp >= 0)
            glUniformMatrix4fv(p->u_wvp, 1, GL_FALSE, wvp);
        if (p->u_wv >= 0)
            glUniformMatrix4fv(p->u_wv, 1, GL_FALSE, wv);
        if (p->u_normal >= 0)
            glUniformMatrix3fv(p->u_normal, 1, GL_FALSE, normal_matrix);
    }
    if (p->seen[D3D9_VER_VIEWPORT] != versions[D3D9_VER_VIEWPORT]) {
        p->seen[D3D9_VER_VIEWPORT] = versions[D3D9_VER_VIEWPORT];
        stats.uniform_uploads += p->u_viewport >= 0 || p->u_fix >= 0;
        if (p->u_viewport >= 0)
            glUniform4f(p->u_viewport, (float)viewport.X, (float)viewport.Y, (float)viewport.Width,
                        (float)viewport.Height);
        // Clip space is 2 units wide, so 1 / width is half a pixel: in a viewport of 640 it moves
        // a point by 1 / 640 * 320 = 0.5 pixels. d3d_fix applies it.
        if (p->u_fix >= 0)
            glUniform4f(p->u_fix, 1.0f / viewport.Width, 1.0f / viewport.Height, 0.0f, 0.0f);
    }
    if (p->seen[D3D9_VER_MATERIAL] != versions[D3D9_VER_MATERIAL] && p->u_material >= 0) {
        p->seen[D3D9_VER_MATERIAL] = versions[D3D9_VER_MATERIAL];
        stats.uniform_uploads++;
        float m[20] = {};
        colour4(material.Diffuse, m);
        colour4(material.Ambient, m + 4);
        colour4(material.Specular, m + 8);
        colour4(material.Emissive, m + 12);
        // The specular power travels in x of the fifth vector, where the generated code reads it
        // as u_material[4].x.
        m[16] = material.Power;
        glUniform4fv(p->u_material, 5, m);
    }
    if (p->seen[D3D9_VER_LIGHTS] != versions[D3D9_VER_LIGHTS] && p->u_light_diffuse >= 0) {
        p->seen[D3D9_VER_LIGHTS] = versions[D3D9_VER_LIGHTS];
        stats.uniform_uploads++;
        if (dirty & D3D9_DIRTY_ACTIVE_LIGHTS) {
            update_active_lights();
            dirty &= ~D3D9_DIRTY_ACTIVE_LIGHTS;
        }
        float dif[32] = {}, spe[32] = {}, amb[32] = {}, pos[32] = {}, dir[32] = {}, att[32] = {};
        const float *v = &view.m[0][0];
        for (int i = 0; i < active_light_count; i++) {
            const D3DLIGHT9 &l = lights[active_lights[i]].light;
            colour4(l.Diffuse, dif + 4 * i);
            colour4(l.Specular, spe + 4 * i);
            colour4(l.Ambient, amb + 4 * i);
            // Lights are lit in view space: positions and directions go through the view.
            for (int c = 0; c < 3; c++) {
                // The position takes in the view's translation row, v[12] to v[14]. The direction
                // below leaves it out, since moving the camera does not turn a light.
                pos[4 * i + c] = l.Position.x * v[c] + l.Position.y * v[4 + c] + l.Position.z * v[8 + c] + v[12 + c];
                dir[4 * i + c] = l.Direction.x * v[c] + l.Direction.y * v[4 + c] + l.Direction.z * v[8 + c];
            }
            pos[4 * i + 3] = l.Range; // a point light lights nothing beyond it, range 0 included
            att[4 * i] = l.Attenuation0;
            att[4 * i + 1] = l.Attenuation1;
            att[4 * i + 2] = l.Attenuation2;
        }
        // The shader's arrays were declared with the light count of this key, so that many vectors
        // are sent, not the full eight that the local arrays hold.
        int n = vertex_key.light_count;
        if (n > 0) {
            glUniform4fv(p->u_light_diffuse, n, dif);
            if (p->u_light_specular >= 0)
                glUniform4fv(p->u_light_specular, n, spe);
            if (p->u_light_ambient >= 0)
                glUniform4fv(p->u_light_ambient, n, amb);
            if (p->u_light_position >= 0)
                glUniform4fv(p->u_light_position, n, pos);
            if (p->u_light_direction >= 0)
                glUniform4fv(p->u_light_direction, n, dir);
            if (p->u_light_attenuation >= 0)
                glUniform4fv(p->u_light_attenuation, n, att);
        }
    }
    if (p->seen[D3D9_VER_MISC] != versions[D3D9_VER_MISC]) {
        p->seen[D3D9_VER_MISC] = versions[D3D9_VER_MISC];
        // The group counts as one upload if the program uses at least one of its values, however
        // many glUniform calls follow.
        stats.uniform_uploads +=
            p->u_ambient >= 0 || p->u_tween >= 0 || p->u_tfactor >= 0 || p->u_alpha_ref >= 0 || p->u_bumpenv >= 0;
        if (p->u_ambient >= 0) {
            DWORD a = rs[D3DRS_AMBIENT];
            glUniform4f(p->u_ambient, ((a >> 16) & 0xFF) / 255.0f, ((a >> 8) & 0xFF) / 255.0f, (a & 0xFF) / 255.0f,
                        ((a >> 24) & 0xFF) / 255.0f);
        }
        if (p->u_tween >= 0) {
            float t;
            memcpy(&t, &rs[D3DRS_TWEENFACTOR], 4);
            glUniform1f(p->u_tween, t);
        }
        if (p->u_tfactor >= 0) {
            DWORD f = rs[D3DRS_TEXTUREFACTOR];
            glUniform4f(p->u_tfactor, ((f >> 16) & 0xFF) / 255.0f, ((f >> 8) & 0xFF) / 255.0f, (f & 0xFF) / 255.0f,
                        ((f >> 24) & 0xFF) / 255.0f);
        }
        // Sent as 0 to 255, the scale to which the shader's alpha test rounds alpha.
        if (p->u_alpha_ref >= 0)
            glUniform1f(p->u_alpha_ref, (float)(rs[D3DRS_ALPHAREF] & 0xFF));
        if (p->u_bumpenv >= 0) {
            float b[32];
            // The four matrix states have consecutive numbers, so a stage's x, y, z and w are
            // entries 00, 01, 10 and 11, as the generated bump code expects. They are float bits
            // in DWORDs, hence the copy.
            for (int s = 0; s < 8; s++)
                for (int e = 0; e < 4; e++)
                    memcpy(&b[s * 4 + e], &tss[s][D3DTSS_BUMPENVMAT00 + e], 4);
            glUniform4fv(p->u_bumpenv, 8, b);
        }
    }
    // These colours come from the textures and have no version number, so they are gathered at
    // each draw and compared with what this program was last sent. Stages read as real textures
    // stay at zero here, and the shader does not look at them.
    if (p->u_tconst >= 0) {
        float c[32] = {};
        for (int i = 0; i < 8; i++)
            if ((pixel_key.one_colour & (1u << i)) && textures[i])
                textures[i]->one_colour(c + 4 * i);
        if (!p->tconst_known || memcmp(p->tconst, c, sizeof c) != 0) {
            glUniform4fv(p->u_tconst, 8, c);
            stats.uniform_uploads++;
            memcpy(p->tconst, c, sizeof c);
            p->tconst_known = true;
        }
    }
    // The location is tested first because generated vertex programs have no vs_c. One changed
    // constant sends all 256 registers, since a single version number covers them.
    if (p->u_vs_c >= 0 && p->seen[D3D9_VER_VS_CONST] != versions[D3D9_VER_VS_CONST]) {
        p->seen[D3D9_VER_VS_CONST] = versions[D3D9_VER_VS_CONST];
        glUniform4fv(p->u_vs_c, 256, &vs_const[0][0]);
        stats.uniform_uploads++;
    }
    if (p->u_ps_c >= 0 && p->seen[D3D9_VER_PS_CONST] != versions[D3D9_VER_PS_CONST]) {
        p->seen[D3D9_VER_PS_CONST] = versions[D3D9_VER_PS_CONST];
        glUniform4fv(p->u_ps_c, 32, &ps_const[0][0]);
        stats.uniform_uploads++;
    }
}
