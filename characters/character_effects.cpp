// The effect-language texts of the ten shared character effects. Slots 1 to
// 9 draw morph objects: stream 0 holds morph slot A, stream 1 slot B, and
// the drawn shape is A x (1 - w) + B x w with w = Interpolant.x, which the
// character draw sets from the render object's blend weight.
//
// The texts are assembled from fragments (adjacent string literals); the
// effect language itself has no comments, so the notes live here.
#include "characters/character_create.h"

namespace {

#define END_OF_SCRIPT "[END]\n"

// ---- Declarations ------------------------------------------------------------

#define MORPH_FORMAT "[VERTEXFORMAT]\n\tMORPH\n"

#define BASE_CONSTANTS                                                                                             \
    "\tCONST zero;\n"                                                                                              \
    "\tCONST one=1.0,1.0,1.0,1.0;\n"                                                                               \
    "\tCONST med=0.5,0.5,0.5,0.5;\n"                                                                               \
    "\tCONST up=0.0,-1.0,0.0,0.0;\n"

#define MATRICES "\tMATRIX WORLD;\n\tMATRIX VIEWPROJ;\n"
#define LIGHT_ONE "\tVECTOR Light;\n\tVECTOR Color;\n\tVECTOR Attenuation;\n"
#define LIGHT_TWO "\tVECTOR Light2;\n\tVECTOR Color2;\n\tVECTOR Attenuation2;\n"
// The least bump term of the two-light pixel programs.
#define BUMP_FLOOR "\tPSCONST pshalf=0.5,0.5,0.5,0.5;\n"
#define INTERPOLANT "\tVECTOR Interpolant;\n"

// Tex and Bump, the matrices, the ambient colour, the camera and the lights.
#define BUMP_DEFINES(lights)                                                                                       \
    "[DEFINES]\n" BASE_CONSTANTS "\tCONST up2=1.0,0.0,0.0,0.0;\n\tCONST SMALLF=0.9,0.9,0.9,0.9;\n"                 \
    "\tTEXTURE Tex;\n\tTEXTURE Bump;\n" MATRICES "\tVECTOR Ambient;\n\tVECTOR Camera;\n" lights INTERPOLANT

// ---- Vertex sections -----------------------------------------------------------

// The blended morph position and normal (normal_interpolation does not
// normalise, so the normal is normalised here).
#define MORPH_POSITION                                                                                             \
    "\t[POSITION]\n"                                                                                               \
    "\t\tv = Interpolant;\n"                                                                                     \
    "\t\tv = one - v;\n"                                                                                 \
    "\t\ttPos = interpolation(iPos,iPos2,v.x,Interpolant.x,WORLD);\n"                                              \
    "\t\tN = normal_interpolation(iNorm,iNorm2,v.x,Interpolant.x,WORLD);\n"                                        \
    "\t\tN = normalise(N);\n"                                                                                      \
    "\t\toPos = tPos *4 VIEWPROJ;\n"

// The lit colour of one point light, into c: Color x max(0, 1 - distance x
// Attenuation) x max(0, direction . N).
#define POINT_LIGHT(light, colour, attenuation, into)                                                              \
    "\t\tu = " light " - tPos;\n"                                                                                  \
    "\t\td = norme(u);\n"                                                                                          \
    "\t\tu = normalise(u);\n"                                                                                      \
    "\t\td = one - d * " attenuation ";\n"                                                                         \
    "\t\td = max(d , zero);\n"                                                                                     \
    "\t\tu = max((u|N) , zero);\n"                                                                                 \
    "\t\t" into " " colour " * d * u;\n"

#define DIFFUSE_ONE_LIGHT                                                                                          \
    "\t[DIFFUSE]\n" POINT_LIGHT("Light", "Color", "Attenuation", "c =") "\t\toDiffuse = Ambient + c;\n"

#define DIFFUSE_TWO_LIGHTS                                                                                         \
    "\t[DIFFUSE]\n" POINT_LIGHT("Light", "Color", "Attenuation", "c =")                                            \
        POINT_LIGHT("Light2", "Color2", "Attenuation2", "c = c +") "\t\toDiffuse = Ambient + c;\n"

// The tangent axis of the normal, into d: along up projected onto the
// surface; the second form takes (1, 0, 0) instead when the normal is within
// 0.9 of up, chosen by a comparison rather than a branch.
#define TANGENT_UP "\t\td = normalise(tgt(up,N));\n"
#define TANGENT_TWO_AXES                                                                                           \
    "\t\ts = (up|N);\n"                                                                                            \
    "\t\ts = abs(s);\n"                                                                                            \
    "\t\ts = sge(s , SMALLF);\n"                                                                                   \
    "\t\td = tgt(up,N);\n"                                                                                         \
    "\t\tc = tgt(up2,N);\n"                                                                                        \
    "\t\tc = c - d;\n"                                                                                             \
    "\t\td = d + s * c;\n"                                                                                         \
    "\t\td = normalise(d);\n"

// The direction from the vertex to a light in tangent space, packed into
// 0..1 as med + med x vector, into the output: a flat bump texel (0.5, 0.5,
// 1) gives the light's cosine on the surface.
#define TANGENT_LIGHT(light, tangent, output)                                                                      \
    "\t\tu = " light " - tPos;\n"                                                                                  \
    "\t\tu = normalise(u);\n" tangent                                                                              \
    "\t\tc = zero;\n"                                                                                              \
    "\t\tc.x = (u|d);\n"                                                                                           \
    "\t\td = N ^ d;\n"                                                                                             \
    "\t\tc.y = (u|d);\n"                                                                                           \
    "\t\tc.z = (u|N);\n"                                                                                           \
    "\t\t" output " = med + med * c;\n"

#define MAPPING_TEXTURE "\t[MAPPING0]\n\t\toTexture0 = iTexture0;\n"

// ---- Render states -------------------------------------------------------------

#define RS_BEGIN "\t[RENDER_STATE]\n\t\tShadeMode\t\t\t\tSmooth\n"
#define RS_OPAQUE "\t\tBlend\t\t\t\t\tFalse\n"
#define RS_BLEND(src, dst)                                                                                         \
    "\t\tBlend\t\t\t\t\tTrue\n\t\tSrcBlend\t\t\t\t" src "\n\t\tDstBlend\t\t\t\t" dst "\n"
#define RS_STAGE(n, texture, op, arg1, arg2)                                                                       \
    "\t\tTexture[" #n "]\t\t\t\t" texture "\n\t\tColorOp[" #n "]\t\t\t\t" op "\n\t\tColorArg1[" #n "]\t\t\t" arg1 \
    "\n\t\tColorArg2[" #n "]\t\t\t" arg2 "\n"
#define RS_STAGE_OFF(n) "\t\tColorOp[" #n "]\t\t\t\tDisable\n\t\tAlphaOp[" #n "]\t\t\t\tDisable\n"
#define RS_ALPHA_OFF(n) "\t\tAlphaOp[" #n "]\t\t\t\tDisable\n"
#define RS_DEPTH(write) "\t\tZBuffer\t\t\t\t\tTrue\n\t\tZBufferWrite\t\t\t" write "\n"
#define RS_COORD(n, set) "\t\tTextureCoordinate[" #n "]\t" set "\n"

// The lit texture in one fixed-function stage.
#define RS_LIT_TEXTURE(blend, op)                                                                                  \
    RS_BEGIN blend RS_STAGE(0, "Tex", op, "Texture", "Diffuse") RS_ALPHA_OFF(0) RS_STAGE_OFF(1)                     \
        RS_DEPTH("True") RS_COORD(0, "TexCoo0")

// ---- Techniques ----------------------------------------------------------------

// One pass with a pixel program: texture x 2 x diffuse x (bump . light 1 in
// tangent space + bump . light 2 in tangent space), light 1 reaching the
// pixel program as texture coordinates 1 and light 2 as the specular colour.
// The bump term is held at 0.5 or more: the diffuse colour holds the ambient,
// and a side turned away from the lights shows texture x ambient instead of
// black.
#define SHADERS_TWO_LIGHTS(tangent, doubling, blend)                                                               \
    "[TECHNIQUE]\tShaders\n[PASS0]\n" MORPH_POSITION DIFFUSE_TWO_LIGHTS                                            \
    "\t[SPECULAR]\n" TANGENT_LIGHT("Light2", tangent, "oSpecular") MAPPING_TEXTURE                                  \
    "\t[MAPPING1]\n" TANGENT_LIGHT("Light", tangent, "oTexture1")                                                  \
    "\t[SHADER]\n"                                                                                                 \
    "\t\tOut = sample(0,Tex0);\n"                                                                                  \
    "\t\tbump = sample(1,Tex0);\n"                                                                                 \
    "\t\tl = coord(Tex1);\n"                                                                                       \
    "\t\tl = dotbx2(bump,l);\n"                                                                                    \
    "\t\ts = dotbx2(bump,Specular);\n"                                                                             \
    "\t\tl = l + s;\n"                                                                                             \
    "\t\ts = l - pshalf;\n"                                                                                        \
    "\t\tl = cmp(s,l,pshalf);\n"                                                                                   \
    "\t\tOut = Out * Diffuse;\n"                                                                                   \
    "\t\tOut = " doubling ";\n" RS_BEGIN blend "\t\tTexture[0]\t\t\t\tTex\n\t\tTexture[1]\t\t\t\tBump\n"            \
    RS_DEPTH("True") RS_COORD(0, "TexCoo0")

#define SHADERS_ONE_LIGHT(blend)                                                                                   \
    "[TECHNIQUE]\tShaders\n[PASS0]\n" MORPH_POSITION DIFFUSE_ONE_LIGHT MAPPING_TEXTURE                              \
    "\t[MAPPING1]\n" TANGENT_LIGHT("Light", TANGENT_UP, "oTexture1")                                               \
    "\t[SHADER]\n"                                                                                                 \
    "\t\tOut = sample(0,Tex0);\n"                                                                                  \
    "\t\tbump = sample(1,Tex0);\n"                                                                                 \
    "\t\tl = coord(Tex1);\n"                                                                                       \
    "\t\tl = dotbx2(bump,l);\n"                                                                                    \
    "\t\tOut = Out * Diffuse;\n"                                                                                   \
    "\t\tOut = mul_x2(Out,l);\n" RS_BEGIN blend "\t\tTexture[0]\t\t\t\tTex\n\t\tTexture[1]\t\t\t\tBump\n"           \
    RS_DEPTH("True") RS_COORD(0, "TexCoo0")

// The lit texture, then the DOT3 bump pass of light 1 blended over it.
#define DOT3(diffuse, tangent, first_blend, bump_blend)                                                            \
    "[TECHNIQUE]\tDot3\n[PASS0]\n" MORPH_POSITION diffuse MAPPING_TEXTURE RS_LIT_TEXTURE(first_blend, "Modulate")   \
    "[PASS1]\n\t[DIFFUSE]\n" TANGENT_LIGHT("Light", tangent, "oDiffuse") RS_BEGIN bump_blend                        \
    RS_STAGE(0, "Bump", "Dot3", "Texture", "Diffuse") RS_ALPHA_OFF(0) RS_STAGE_OFF(1) RS_DEPTH("False")             \
    RS_COORD(0, "TexCoo0")

#define ALL_CARDS(name, diffuse, blend, op)                                                                        \
    "[TECHNIQUE]\t" name "\n[PASS0]\n" MORPH_POSITION diffuse MAPPING_TEXTURE RS_LIT_TEXTURE(blend, op)

// The direction of Light in tangent space as the colour.
#define LIGHT_DIRECTION_TEXT(blend)                                                                                \
    MORPH_FORMAT "[DEFINES]\n" BASE_CONSTANTS MATRICES LIGHT_ONE INTERPOLANT "\tVECTOR Scale;\n"                    \
    "[TECHNIQUE]\tAll Cards\n[PASS0]\n" MORPH_POSITION                                                             \
    "\t[DIFFUSE]\n" TANGENT_LIGHT("Light", TANGENT_UP, "oDiffuse") RS_BEGIN blend                                   \
    "\t\tColorOp[0]\t\t\t\tSelectArg1\n\t\tColorArg1[0]\t\t\tDiffuse\n" RS_ALPHA_OFF(0) RS_STAGE_OFF(1)              \
    RS_DEPTH("True") END_OF_SCRIPT

// clang-format off

// Slot 0: the projectiles. Pass 0 darkens what lies behind by the texture
// lit from the view side; pass 1 adds the Phong texture looked up by the
// reflected view direction turned by LIGHT.
const char slot0[] =
    "[VERTEXFORMAT]\n\tXYZ NORMAL TEX0\n"
    "[DEFINES]\n"
    "\tCONST zero;\n"
    "\tCONST one=1.0,1.0,1.0,1.0;\n"
    "\tCONST cst=0.075,0.075,0.075,0.0;\n"
    "\tCONST koef=2.0,2.0,2.0,2.0;\n"
    "\tCONST half=0.5,0.5,0.5,0.0;\n"
    "\tCONST half2=0.5,-0.5,0.0,0.0;\n"
    "\tCONST up=0.0,-1.0,0.0,0.0;\n"
    "\tTEXTURE Tex;\n"
    "\tTEXTURE Phong;\n"
    "\tMATRIX LIGHT;\n"
    MATRICES
    "\tVECTOR Camera;\n"
    "\tVECTOR Color;\n"
    "[TECHNIQUE]\tAllCards\n"
    "[PASS0]\n"
    "\t[POSITION]\n"
    "\t\ttPos = iPos *4 WORLD;\n"
    "\t\ttN = iNorm *3 WORLD;\n"
    "\t\tN = tN *3 VIEWPROJ;\n"
    "\t\toPos = tPos *4 VIEWPROJ;\n"
    "\t[DIFFUSE]\n"
    "\t\tu.x = half.x * N.z;\n"
    "\t\tu.x = max( zero.x , u.x );\n"
    "\t\tu.x = one.x - u.x;\n"
    "\t\tu = Color * u.xxxx;\n"
    "\t\tu = u - cst;\n"
    "\t\toDiffuse = max( u , zero );\n"
    "\t[MAPPING0]\n"
    "\t\toTexture0.xy = iTexture0.xy;\n"
    RS_BEGIN RS_BLEND("DstColor", "Zero") RS_STAGE(0, "Tex", "Modulate", "Texture", "Diffuse") RS_ALPHA_OFF(0)
    RS_STAGE_OFF(1) RS_DEPTH("True") RS_COORD(0, "TexCoo0")
    "[PASS1]\n"
    "\t[MAPPING0]\n"
    "\t\tv = tPos - Camera;\n"
    "\t\tv = normalise( v );\n"
    "\t\ts.x = (tN | v);\n"
    "\t\ttmp = tN + tN;\n"
    "\t\ts = s.xxxx * tmp;\n"
    "\t\tu = s - v;\n"
    "\t\tu = normalise( u );\n"
    "\t\tu = u *3 LIGHT;\n"
    "\t\tu.xy = half.xy * u.xy;\n"
    "\t\toTexture0.xy = half.xy - u.xy;\n"
    RS_BEGIN RS_BLEND("One", "One") RS_STAGE(0, "Phong", "SelectArg1", "Texture", "Diffuse") RS_ALPHA_OFF(0)
    RS_STAGE_OFF(1) RS_DEPTH("False") RS_COORD(0, "TexCoo0")
    END_OF_SCRIPT;

// Slot 1: every character.
const char slot1[] =
    MORPH_FORMAT BUMP_DEFINES(LIGHT_ONE LIGHT_TWO BUMP_FLOOR)
    SHADERS_TWO_LIGHTS(TANGENT_UP, "mul_x2(Out,l)", RS_OPAQUE)
    DOT3(DIFFUSE_TWO_LIGHTS, TANGENT_UP, RS_OPAQUE, RS_BLEND("DstColor", "One"))
    ALL_CARDS("AllCards", DIFFUSE_TWO_LIGHTS, RS_OPAQUE, "Modulate")
    END_OF_SCRIPT;

// Slot 2: slot 1 with every pass added to what lies behind.
const char slot2[] =
    MORPH_FORMAT BUMP_DEFINES(LIGHT_ONE LIGHT_TWO BUMP_FLOOR)
    SHADERS_TWO_LIGHTS(TANGENT_UP, "mul_x2(Out,l)", RS_BLEND("One", "One"))
    DOT3(DIFFUSE_TWO_LIGHTS, TANGENT_UP, RS_BLEND("One", "One"), RS_BLEND("One", "One"))
    ALL_CARDS("AllCards", DIFFUSE_TWO_LIGHTS, RS_BLEND("One", "One"), "Modulate")
    END_OF_SCRIPT;

// Slot 3: the additive glow of one light.
const char slot3[] =
    MORPH_FORMAT BUMP_DEFINES(LIGHT_ONE)
    SHADERS_ONE_LIGHT(RS_BLEND("One", "One"))
    DOT3(DIFFUSE_ONE_LIGHT, TANGENT_UP, RS_BLEND("One", "One"), RS_BLEND("One", "One"))
    ALL_CARDS("AllCards", DIFFUSE_ONE_LIGHT, RS_BLEND("One", "One"), "Modulate")
    END_OF_SCRIPT;

// Slot 4: the alpha draw: the lit texture doubled, its alpha taken from
// Alpha at four times the texture coordinates.
const char slot4[] =
    MORPH_FORMAT
    "[DEFINES]\n" BASE_CONSTANTS "\tCONST multex=4.0,4.0,1.0,1.0;\n"
    "\tTEXTURE Tex;\n\tTEXTURE Alpha;\n" MATRICES "\tVECTOR Ambient;\n" LIGHT_ONE LIGHT_TWO INTERPOLANT
    "[TECHNIQUE]\tAllCards\n[PASS0]\n" MORPH_POSITION DIFFUSE_TWO_LIGHTS MAPPING_TEXTURE
    "\t[MAPPING1]\n\t\toTexture1 = iTexture0 * multex;\n"
    RS_BEGIN RS_BLEND("SrcAlpha", "InvSrcAlpha")
    RS_STAGE(0, "Tex", "Modulate2x", "Texture", "Diffuse")
    "\t\tAlphaOp[0]\t\t\t\tSelectArg1\n\t\tAlphaArg1[0]\t\t\tDiffuse\n"
    RS_STAGE(1, "Alpha", "SelectArg1", "Current", "Diffuse")
    "\t\tAlphaOp[1]\t\t\t\tSelectArg1\n\t\tAlphaArg1[1]\t\t\tTexture\n"
    RS_STAGE_OFF(2) RS_DEPTH("False") RS_COORD(0, "TexCoo0") RS_COORD(1, "TexCoo1")
    END_OF_SCRIPT;

// Slot 5: slot 1 with the two-axis tangent and half the light term; its
// fixed-function fallback is additive.
const char slot5[] =
    MORPH_FORMAT BUMP_DEFINES(LIGHT_ONE LIGHT_TWO BUMP_FLOOR)
    SHADERS_TWO_LIGHTS(TANGENT_TWO_AXES, "Out * l", RS_OPAQUE)
    DOT3(DIFFUSE_TWO_LIGHTS, TANGENT_TWO_AXES, RS_OPAQUE, RS_BLEND("DstColor", "One"))
    ALL_CARDS("AllCards", DIFFUSE_TWO_LIGHTS, RS_BLEND("One", "One"), "Modulate")
    END_OF_SCRIPT;

// Slot 6: the lit texture.
const char slot6[] =
    MORPH_FORMAT
    "[DEFINES]\n" BASE_CONSTANTS "\tTEXTURE Tex;\n" MATRICES "\tVECTOR Ambient;\n" LIGHT_ONE LIGHT_TWO INTERPOLANT
    ALL_CARDS("All Cards", DIFFUSE_TWO_LIGHTS, RS_OPAQUE, "Modulate")
    END_OF_SCRIPT;

// Slot 7: the unlit texture.
const char slot7[] =
    MORPH_FORMAT
    "[DEFINES]\n" BASE_CONSTANTS "\tTEXTURE Tex;\n" MATRICES INTERPOLANT
    "[TECHNIQUE]\tAllCards\n[PASS0]\n" MORPH_POSITION MAPPING_TEXTURE
    RS_BEGIN RS_OPAQUE RS_STAGE(0, "Tex", "SelectArg1", "Texture", "Diffuse") RS_ALPHA_OFF(0) RS_STAGE_OFF(1)
    RS_DEPTH("True") RS_COORD(0, "TexCoo0")
    END_OF_SCRIPT;

// Slots 8 and 9: the light direction as a colour, added or drawn.
const char slot8[] = LIGHT_DIRECTION_TEXT(RS_BLEND("One", "One"));
const char slot9[] = LIGHT_DIRECTION_TEXT(RS_OPAQUE);

// clang-format on

}  // namespace

const char *const character_effect_scripts[CHAR_SHARED_EFFECTS] = {slot0, slot1, slot2, slot3, slot4,
                                                                    slot5, slot6, slot7, slot8, slot9};
