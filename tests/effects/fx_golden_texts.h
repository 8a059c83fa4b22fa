// Golden effect texts of whole scripts, byte for byte.
#pragma once

// PASS1 states nothing but a texture mapping, so its expected text shows what a pass takes over
// from the one before it. The script also mixes a constant, a matrix and a vector to fix their
// register order.
static const char *const FX_GOLDEN_VS11_SCRIPT = R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST half=0.5;
	MATRIX WORLD;
	VECTOR Light;
	TEXTURE Tex;
[TECHNIQUE]	All cards
[PASS0]
	[POSITION]
		tmp=iPos*4WORLD;
		oPos=tmp;
	[DIFFUSE]
		oDiffuse=half+(Light|iNorm);
	[RENDER_STATE]
		Blend			True
		Texture[0]		Tex
[PASS1]
	[MAPPING0]
		oTexture0.xy=iTexture0.xy*half.x;
[END]
)";

// Registers follow declaration order: half in c0, WORLD in c1 to c4, Light in c5, then five
// registers of built-in constants in c6 to c10. P1 repeats the position and diffuse code of P0 and
// adds its own mul, but does not repeat the render states. The comparison is by byte, so the
// indented blank lines must keep their trailing spaces.
static const char *const FX_GOLDEN_VS11_TEXT = R"(TEXTURE Tex;
MATRIX WORLD;
VECTOR Light;

TECHNIQUE T0
{
  
  PASS P0
  {
    Texture[0] = <Tex>;
    AlphaBlendEnable = True;
    
    
    VertexShaderConstant1[0] = { 0.50000000f,0.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant4[1] = <WORLD>;
    VertexShaderConstant1[5] = <Light>;
    VertexShaderConstant1[6] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };
    VertexShaderConstant1[7] = { 0.00000000f,1.57079637f,1.00000000f,3.14159274f };
    VertexShaderConstant1[8] = { 0.16666667f,0.00833333f,0.00019841f,0.50000000f };
    VertexShaderConstant1[9] = { 0.33333334f,0.13333334f,0.05396825f,0.10000000f };
    VertexShaderConstant1[10] = { -0.33333334f,0.20000000f,-0.14285715f,0.25000000f };
    
    VertexShader =
    decl
    {
    }
    asm
    {
      vs.1.1
      dcl_position v0
      dcl_normal v3
      dcl_texcoord0 v7
      m4x4 r0,v0,c1
      mov oPos,r0
      mov r2,c0
      dp3 r1,c5,v3
      add r2,r2,r1
      mov oD0,r2
    };
    
    
  }
  
  PASS P1
  {
    
    
    VertexShaderConstant1[0] = { 0.50000000f,0.00000000f,0.00000000f,0.00000000f };
    VertexShaderConstant4[1] = <WORLD>;
    VertexShaderConstant1[5] = <Light>;
    VertexShaderConstant1[6] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };
    VertexShaderConstant1[7] = { 0.00000000f,1.57079637f,1.00000000f,3.14159274f };
    VertexShaderConstant1[8] = { 0.16666667f,0.00833333f,0.00019841f,0.50000000f };
    VertexShaderConstant1[9] = { 0.33333334f,0.13333334f,0.05396825f,0.10000000f };
    VertexShaderConstant1[10] = { -0.33333334f,0.20000000f,-0.14285715f,0.25000000f };
    
    VertexShader =
    decl
    {
    }
    asm
    {
      vs.1.1
      dcl_position v0
      dcl_normal v3
      dcl_texcoord0 v7
      m4x4 r0,v0,c1
      mov oPos,r0
      mov r2,c0
      dp3 r1,c5,v3
      add r2,r2,r1
      mov oD0,r2
      mul oT0.xy,v7.xy,c0.x
    };
    
    
  }
}

)";

// The second sample takes its coordinates from the result of the first, which in ps.1.4 is
// possible only after a phase change.
static const char *const FX_GOLDEN_PS14_SCRIPT = R"([VERTEXFORMAT]
	XYZ TEX0
[DEFINES]
	PSCONST tint=1.0,0.5,0.25,1.0;
	TEXTURE Base;
	TEXTURE Bump;
[TECHNIQUE]	Shaders
[PASS0]
	[POSITION]
		oPos=iPos;
	[MAPPING0]
		oTexture0=iTexture0;
	[SHADER]
		Out=sample(0,Tex0);
		n=sample(1,Out);
		Out=Out*tint;
		Out=lerp(n,Out,tint);
[END]
)";

// The phase instruction stands between the two texld lines because r1 is sampled with the contents
// of r0. Stage 1 lands in r1 and n stays there. The lrp operands keep the order of the lerp
// arguments, so n is the blend factor: n*Out + (1-n)*tint. With no script constants for the vertex
// program, the built-in ones start at c0.
static const char *const FX_GOLDEN_PS14_TEXT = R"(TEXTURE Base;
TEXTURE Bump;

TECHNIQUE T0
{
  
  PASS P0
  {
    
    
    VertexShaderConstant1[0] = { 3.14159274f,0.15915494f,6.28318548f,4.71238899f };
    VertexShaderConstant1[1] = { 0.00000000f,1.57079637f,1.00000000f,3.14159274f };
    VertexShaderConstant1[2] = { 0.16666667f,0.00833333f,0.00019841f,0.50000000f };
    VertexShaderConstant1[3] = { 0.33333334f,0.13333334f,0.05396825f,0.10000000f };
    VertexShaderConstant1[4] = { -0.33333334f,0.20000000f,-0.14285715f,0.25000000f };
    
    VertexShader =
    decl
    {
    }
    asm
    {
      vs.1.1
      dcl_position v0
      dcl_texcoord0 v7
      mov oPos,v0
      mov oT0,v7
    };
    
    PixelShader =
    asm
    {
      ps.1.4
      
      def  c0, 1.00000000,0.50000000,0.25000000,1.00000000
      
      texld r0,t0
      phase
      texld r1,r0
      mul r0,r0,c0
      lrp r0,r1,r0,c0
    };
    
  }
}

)";
