// The environment-map and two-texture effect texts. The near-identical parts
// are written once as fragments (adjacent string literals) and assembled by
// the preprocessor, so each text stays a plain constant.
#include "render/builtin_effects.h"

// ---- Fragments shared by every text ----------------------------------------

#define FX_PASS_BEGIN(name) "    pass " name "\n    {\n"
// Closes the brace that FX_PASS_BEGIN opened. The C++ compiler sees only string literals here, so
// a forgotten or doubled end still builds and shows up only when the effect text itself is parsed.
// States pasted after it would fall outside the pass.
#define FX_PASS_END "    }\n"
// `name` has to be a quoted literal, because it is joined to its neighbours by literal
// concatenation; a variable or a bare word does not compile. In the texts below "T0" does its work
// in one pass over two texture stages, and "T1" reaches its result in two passes that sample on
// stage 0 alone.
#define FX_TECHNIQUE_BEGIN(name) "technique " name "\n{\n"
// Closes the brace of FX_TECHNIQUE_BEGIN. In the environment texts the last use carries the
// semicolon that ends the array initialiser, so a further technique has to be inserted before that
// use, not after it.
#define FX_TECHNIQUE_END "}\n"

// Wrap addressing and linear filtering on a sampler.
#define FX_SAMPLER(n)                                                                                              \
    "        AddressU[" #n "] = Wrap;\n"                                                                           \
    "        AddressV[" #n "] = Wrap;\n"                                                                           \
    "        MinFilter[" #n "] = Linear;\n"                                                                        \
    "        MagFilter[" #n "] = Linear;\n"

// Ends the stage cascade before stage n.
#define FX_STAGE_OFF(n)                                                                                            \
    "        ColorOp[" #n "] = Disable;\n"                                                                         \
    "        AlphaOp[" #n "] = Disable;\n"

// The target receives source x `src` + target x `dest`. "One", "One" adds the pass to what is
// there; "DestColor", "Zero" multiplies the two, so 0.5 drawn over 0.4 leaves 0.2; "SrcAlpha",
// "InvSrcAlpha" mixes by the pass's alpha, so alpha 0.25 takes a quarter of the new colour and
// three quarters of the old. Passes without this fragment do not state any blending, so they run
// with the setting already in force.
#define FX_BLEND(src, dest)                                                                                        \
    "        AlphaBlendEnable = True;\n"                                                                           \
    "        SrcBlend = " src ";\n"                                                                                \
    "        DestBlend = " dest ";\n"

// ---- Environment mapping ---------------------------------------------------
//
// Vertex constants: c0 matWorld, c4 matViewProj, c8 matLight, c12 vecLight,
// c13 posCamera, c14 the environment-coordinate scale (x, y) and offset (z, w),
// c15 (1, -1, 2, 0); B adds c16 vecLight2 and c17 ambient.
// Vertex inputs: position, normal and one texture coordinate set (the stride
// 32 layout both paths draw with).

#define ENV_PARAMETERS                                                                                             \
    "texture texMap;\n"                                                                                            \
    "texture texEnvMap;\n"                                                                                         \
    "float4x4 matWorld;\n"                                                                                         \
    "float4x4 matViewProj;\n"                                                                                      \
    "float4x4 matLight;\n"                                                                                         \
    "float4 vecLight;\n"                                                                                           \
    "float4 posCamera;\n"

// Each matrix fills four registers, which is why the vectors start at c12. The x and y of c14
// scale an environment direction and its z and w shift it, taking -1..1 to 0..1: with a scale of
// 0.5, -1 gives 0, 0 gives 0.5 and 1 gives 1. `scale_x` is a quoted literal, and its sign decides
// whether u runs with the direction or against it. The shaders pick the numbers of c15 by
// component: x for full alpha and the upper clamp, y for the lower clamp, z for the factor 2.
// Reordering them changes the arithmetic.
#define ENV_CONSTANTS(scale_x)                                                                                     \
    "        VertexShaderConstant4[0] = <matWorld>;\n"                                                             \
    "        VertexShaderConstant4[4] = <matViewProj>;\n"                                                          \
    "        VertexShaderConstant4[8] = <matLight>;\n"                                                             \
    "        VertexShaderConstant1[12] = <vecLight>;\n"                                                            \
    "        VertexShaderConstant1[13] = <posCamera>;\n"                                                           \
    "        VertexShaderConstant1[14] = { " scale_x ", 0.5, 0.5, 0.5 };\n"                                        \
    "        VertexShaderConstant1[15] = { 1.0, -1.0, 2.0, 0.0 };\n"

// The positive scale keeps u running with e.x: e.x = 0.6 gives 0.6 x 0.5 + 0.5 = 0.8. Shader A
// neither normalises nor clamps e, so the coordinates stay within 0..1 only while matWorld and
// matLight leave the normal at unit length; past that the Wrap addressing repeats the map. Only
// the first pass of each technique loads these registers. The second pass of "T1" reads the values
// left there by "P0", so the passes have to run in order.
#define ENV_A_CONSTANTS ENV_CONSTANTS("0.5")
// The negative scale mirrors u: e.x = 0.6 gives 0.6 x -0.5 + 0.5 = 0.2, where map A gets 0.8; v is
// scaled as in A. The two added registers follow c15 so that they do not overlap the common set.
// They refer to vecLight2 and ambient, which only the text of map B declares, so this fragment
// cannot be used in A as it stands.
#define ENV_B_CONSTANTS                                                                                            \
    ENV_CONSTANTS("-0.5")                                                                                          \
    "        VertexShaderConstant1[16] = <vecLight2>;\n"                                                           \
    "        VertexShaderConstant1[17] = <ambient>;\n"

// Leaves the world position in r0 and the world normal in r1 for the code that follows. That code
// may use r2 and up freely but must keep r0 intact, because ENV_SHADER_END projects it to the
// screen. The m3x3 takes only the 3x3 part of matWorld, so translation does not touch the normal,
// but a scale in the matrix changes its length and with it the lighting. The remarks after the
// slashes are part of the effect text; each needs its "\n", or it would swallow the next
// instruction.
#define ENV_SHADER_BEGIN                                                                                           \
    "        VertexShader =\n"                                                                                     \
    "        decl\n"                                                                                               \
    "        {\n"                                                                                                  \
    "        }\n"                                                                                                  \
    "        asm\n"                                                                                                \
    "        {\n"                                                                                                  \
    "            vs.1.1\n"                                                                                         \
    "            dcl_position v0\n"                                                                                \
    "            dcl_normal v3\n"                                                                                  \
    "            dcl_texcoord v7\n"                                                                                \
    "            m4x4 r0, v0, c0           // world position p\n"                                                  \
    "            m3x3 r1.xyz, v3, c0       // world normal n\n"

// The lighting code writes only oD0.xyz, so alpha is set to 1 here; a stage that modulates texture
// alpha by Diffuse therefore gets the texture's alpha unchanged. With no pixel shader bound, the
// ColorOp and AlphaOp stages do the texturing. The index lines tie oT0 to stage 0 and oT1 to stage
// 1, so the output names passed to the shader macros must match the stage that samples each
// texture. They also replace an index left by another effect, such as the coord0 and coord1
// settings further down.
#define ENV_SHADER_END                                                                                             \
    "            mov oD0.w, c15.x\n"                                                                               \
    "            m4x4 oPos, r0, c4\n"                                                                              \
    "        };\n"                                                                                                 \
    "        PixelShader = NULL;\n"                                                                                \
    "        TexCoordIndex[0] = 0;\n"                                                                              \
    "        TexCoordIndex[1] = 1;\n"

// Environment map A: coordinates from the turned normal, one light.
// `uv` and `env` name the output sets of the vertex's own coordinates and of
// the environment coordinates.
#define ENV_A_SHADER(uv, env)                                                                                      \
    ENV_SHADER_BEGIN                                                                                               \
    "            m3x3 r2.xyz, -r1, c8      // e = (-n) x matLight\n"                                               \
    "            mad " env ".xy, r2, c14.xy, c14.zw\n"                                                             \
    "            mov " uv ".xy, v7\n"                                                                              \
    "            dp3 oD0.xyz, -r1, c12     // diffuse = dot(-n, vecLight)\n"                                       \
    ENV_SHADER_END

// Environment map B: coordinates from the reflected eye ray, two lights
// with the ambient colour as the floor of each.
#define ENV_B_SHADER(uv, env)                                                                                      \
    ENV_SHADER_BEGIN                                                                                               \
    "            add r2, r0, -c13\n"                                                                               \
    "            dp3 r2.w, r2, r2\n"                                                                               \
    "            rsq r2.w, r2.w\n"                                                                                 \
    "            mul r2.xyz, r2, r2.w      // r = normalise(p - posCamera)\n"                                      \
    "            mad r3.xyz, r1, -c15.z, r2\n"                                                                     \
    "            dp3 r3.w, r3, r3\n"                                                                               \
    "            rsq r3.w, r3.w\n"                                                                                 \
    "            mul r3.xyz, r3, r3.w      // s = normalise(r - 2n)\n"                                             \
    "            m3x3 r4.xyz, -r3, c8      // e = (-s) x matLight\n"                                               \
    "            max r4.xy, r4, c15.y\n"                                                                           \
    "            min r4.xy, r4, c15.x\n"                                                                           \
    "            mad " env ".xy, r4, c14.xy, c14.zw\n"                                                             \
    "            mov " uv ".xy, v7\n"                                                                              \
    "            dp3 r5, -r1, c12\n"                                                                               \
    "            max r5, r5, c17\n"                                                                                \
    "            dp3 r6, -r1, c16\n"                                                                               \
    "            max r6, r6, c17\n"                                                                                \
    "            add r5, r5, r6\n"                                                                                 \
    "            min oD0.xyz, r5, c15.x\n"                                                                         \
    ENV_SHADER_END

// A stage that samples `texture` and combines it with `arg2` by `op`, and
// its alpha by `alpha_op` from `alpha_arg` and `arg2`.
#define ENV_STAGE(n, texture, op, arg2, alpha_op, alpha_arg)                                                       \
    "        Texture[" #n "] = <" texture ">;\n"                                                                   \
    "        ColorOp[" #n "] = " op ";\n"                                                                          \
    "        ColorArg1[" #n "] = Texture;\n"                                                                       \
    "        ColorArg2[" #n "] = " arg2 ";\n"                                                                      \
    "        AlphaOp[" #n "] = " alpha_op ";\n"                                                                    \
    "        AlphaArg1[" #n "] = " alpha_arg ";\n"                                                                 \
    "        AlphaArg2[" #n "] = " arg2 ";\n"                                                                      \
    FX_SAMPLER(n)

// clang-format off
const char r3d_effect_environment_a[] =
    ENV_PARAMETERS
    FX_TECHNIQUE_BEGIN("T0")
    FX_PASS_BEGIN("P0")
    ENV_A_CONSTANTS
    ENV_A_SHADER("oT1", "oT0")
    ENV_STAGE(0, "texEnvMap", "Modulate", "Diffuse", "SelectArg1", "Texture")
    ENV_STAGE(1, "texMap", "Add", "Current", "SelectArg1", "Current")
    FX_STAGE_OFF(2)
    FX_PASS_END
    FX_TECHNIQUE_END
    FX_TECHNIQUE_BEGIN("T1")
    FX_PASS_BEGIN("P0")
    ENV_A_CONSTANTS
    ENV_A_SHADER("oT0", "oT1")
    ENV_STAGE(0, "texMap", "SelectArg1", "Diffuse", "SelectArg1", "Texture")
    FX_STAGE_OFF(1)
    FX_BLEND("SrcAlpha", "InvSrcAlpha")
    FX_PASS_END
    FX_PASS_BEGIN("P1")
    ENV_A_SHADER("oT1", "oT0")
    ENV_STAGE(0, "texEnvMap", "Modulate", "Diffuse", "SelectArg1", "Diffuse")
    FX_BLEND("One", "One")
    FX_PASS_END
    FX_TECHNIQUE_END;

// The colour is texMap x light + texEnvMap: 0.5 x 0.6 + 0.2 = 0.5. "T1" draws the product first,
// mixed by texMap's alpha, then adds the environment map at full strength, even where that alpha
// is low. The output sets swap in "P1" because the environment map moves to stage 0, while stage 1
// stays off from "P0". Both passes compute the position with the same instructions; if "P0" writes
// depth, the depth test has to accept equal values for "P1" to show. Each light is raised to
// ambient before the sum: dots of 0.5 and -0.3 with ambient 0.2 give 0.7, and a vertex facing
// neither light gets 0.4.
const char r3d_effect_environment_b[] =
    ENV_PARAMETERS
    "float4 vecLight2;\n"
    "float4 ambient;\n"
    FX_TECHNIQUE_BEGIN("T0")
    FX_PASS_BEGIN("P0")
    ENV_B_CONSTANTS
    ENV_B_SHADER("oT0", "oT1")
    ENV_STAGE(0, "texMap", "Modulate", "Diffuse", "Modulate", "Texture")
    ENV_STAGE(1, "texEnvMap", "Add", "Current", "SelectArg1", "Current")
    FX_STAGE_OFF(2)
    FX_PASS_END
    FX_TECHNIQUE_END
    FX_TECHNIQUE_BEGIN("T1")
    FX_PASS_BEGIN("P0")
    ENV_B_CONSTANTS
    ENV_B_SHADER("oT0", "oT1")
    ENV_STAGE(0, "texMap", "Modulate", "Diffuse", "Modulate", "Texture")
    FX_STAGE_OFF(1)
    FX_BLEND("SrcAlpha", "InvSrcAlpha")
    FX_PASS_END
    FX_PASS_BEGIN("P1")
    ENV_B_SHADER("oT1", "oT0")
    ENV_STAGE(0, "texEnvMap", "SelectArg1", "Diffuse", "SelectArg1", "Texture")
    FX_BLEND("One", "One")
    FX_PASS_END
    FX_TECHNIQUE_END;
// clang-format on

// ---- Two-texture blending --------------------------------------------------
//
// Fixed function over the object's own vertex format: "tex1" with coordinate
// set "coord0" on stage 0, "tex2" with set "coord1" on stage 1. The four texts
// differ only in the stage operations and the blending of the second pass
// that stands in for stage 1 on single-texture devices.

#define TT_FIXED_FUNCTION                                                                                          \
    "        VertexShader = NULL;\n"                                                                               \
    "        PixelShader = NULL;\n"

// The same `op` serves colour and alpha, so "Add" sums the alphas too: texture 0.2 with diffuse
// 0.5 gives 0.7, where "Modulate" gives 0.1. Under "Add" a white diffuse colour hides tex1, as the
// sum is already at 1 or more. The coordinate set comes from the coord0 parameter, whose default
// is 0. "T0" and the first pass of "T1" share this fragment, so both start from the same result.
// The second pass of "T1" restates the texture, index and operations of stage 0 but keeps the
// sampler settings made here.
#define TT_STAGE0(op)                                                                                              \
    "        Texture[0] = <tex1>;\n"                                                                               \
    "        TexCoordIndex[0] = <coord0>;\n"                                                                       \
    "        ColorOp[0] = " op ";\n"                                                                               \
    "        ColorArg1[0] = Texture;\n"                                                                            \
    "        ColorArg2[0] = Diffuse;\n"                                                                            \
    "        AlphaOp[0] = " op ";\n"                                                                               \
    "        AlphaArg1[0] = Texture;\n"                                                                            \
    "        AlphaArg2[0] = Diffuse;\n"                                                                            \
    FX_SAMPLER(0)

// clang-format off
#define TT_TEXT(op0, op1, src_blend, dest_blend)                                                                   \
    "texture tex1;\n"                                                                                              \
    "texture tex2;\n"                                                                                              \
    "int coord0 = 0;\n"                                                                                            \
    "int coord1 = 1;\n"                                                                                            \
    FX_TECHNIQUE_BEGIN("T0")                                                                                       \
    FX_PASS_BEGIN("P0")                                                                                            \
    TT_FIXED_FUNCTION                                                                                              \
    TT_STAGE0(op0)                                                                                                 \
    "        Texture[1] = <tex2>;\n"                                                                               \
    "        TexCoordIndex[1] = <coord1>;\n"                                                                       \
    "        ColorOp[1] = " op1 ";\n"                                                                              \
    "        ColorArg1[1] = Texture;\n"                                                                            \
    "        ColorArg2[1] = Current;\n"                                                                            \
    "        AlphaOp[1] = Modulate;\n"                                                                             \
    "        AlphaArg1[1] = Texture;\n"                                                                            \
    "        AlphaArg2[1] = Current;\n"                                                                            \
    FX_SAMPLER(1)                                                                                                  \
    FX_STAGE_OFF(2)                                                                                                \
    FX_PASS_END                                                                                                    \
    FX_TECHNIQUE_END                                                                                               \
    FX_TECHNIQUE_BEGIN("T1")                                                                                       \
    FX_PASS_BEGIN("P0")                                                                                            \
    TT_FIXED_FUNCTION                                                                                              \
    TT_STAGE0(op0)                                                                                                 \
    FX_STAGE_OFF(1)                                                                                                \
    FX_PASS_END                                                                                                    \
    FX_PASS_BEGIN("P1")                                                                                            \
    "        Texture[0] = <tex2>;\n"                                                                               \
    "        TexCoordIndex[0] = <coord1>;\n"                                                                       \
    "        ColorOp[0] = SelectArg1;\n"                                                                           \
    "        ColorArg1[0] = Texture;\n"                                                                            \
    "        AlphaOp[0] = SelectArg1;\n"                                                                           \
    "        AlphaArg1[0] = Diffuse;\n"                                                                            \
    FX_BLEND(src_blend, dest_blend)                                                                                \
    FX_PASS_END                                                                                                    \
    FX_TECHNIQUE_END

// Gives diffuse x tex1 x tex2: 0.8 x 0.5 x 0.5 = 0.2. In "T1" the first pass writes 0.4 and the
// second multiplies it by tex2 through the blend, 0.5 x 0.4 + 0.4 x 0 = 0.2. The second pass
// multiplies whatever the target holds, so the match depends on the first pass having replaced the
// background, not mixed with it.
static const char two_texture_1[] = TT_TEXT("Modulate", "Modulate", "DestColor", "Zero");
// AddSigned yields tex2 + current - 0.5, so a mid-grey tex2 leaves the first stage unchanged,
// brighter texels lighten it and darker ones darken it: 0.4 with 0.7 gives 0.6. The One, One blend
// of the second pass is a plain sum without the half taken off, so there tex2 can only lighten.
static const char two_texture_2[] = TT_TEXT("Modulate", "AddSigned", "One", "One");
// The order counts: diffuse and tex1 are added before tex2 multiplies the sum, so (0.3 + 0.5) x
// 0.5 = 0.4. In "T1" the first pass writes 0.8 and the second scales it to 0.4. Black in tex2
// gives black whatever the other two hold.
static const char two_texture_3[] = TT_TEXT("Add", "Modulate", "DestColor", "Zero");
static const char two_texture_4[] = TT_TEXT("Add", "Add", "One", "One");
// clang-format on

const char *const r3d_effect_two_texture[R3D_TWO_TEXTURE_EFFECTS] = {two_texture_1, two_texture_2, two_texture_3,
                                                                     two_texture_4};
