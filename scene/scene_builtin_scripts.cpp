// The texts of the scene's built-in effect scripts, in the engine's effect
// language. The effect compiler keeps the first technique the device runs.
#include "scene/scene_builtin_scripts.h"

// Slot 2: one light on a lightmapped, bump-mapped surface, drawn on top of
// the lit frame. Vertex program: the intensity falls with the light's distance
// from the surface's plane through Attenuation (clamped to 0..1, 0 behind the
// surface, at least MinW.z) and multiplies Color; the offset from the light to
// the vertex, projected on the surface's tangent and bitangent (grown with the
// light's distance), gives the spot coordinates 0.5 + Scale x offset and the
// direction-map coordinates 0.5 + ScaleDir x offset.
//   Dot3 (2 passes): pass 0 adds Tex x the clamped spot Diff x the intensity
//     colour (One/One); pass 1 multiplies the frame by 1 + Bump . Vects
//     (DstColor/One, the direction map dotted with the normal map).
//   Multitexture (2 passes): pass 0 as in Dot3; pass 1 without the dot
//     product: the frame times 1 + Bump x Vects.
//   All Cards (1 pass): the spot Diff x the intensity colour, added.
// Five passes over the three techniques.
const char scene_script_texbumplightdir[] = R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST half=0.5,0.5,0.5,0.0;
	CONST up=0.0,-1.0,0.0;
	CONST up2=1.0,0.0,0.0;
	CONST SMALLF=0.9;
	TEXTURE Tex;
	TEXTURE Bump;
	TEXTURE Diff;
	TEXTURE Vects;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	VECTOR Light;
	VECTOR Attenuation;
	VECTOR Color;
	VECTOR Scale;
	VECTOR ScaleDir;
	VECTOR MinW;
[MACROS]
Tangente(v)
 {
		s.x = (up | v);
		s.y = SCALAR_ZERO - s.x;
		if (s.x<SCALAR_ZERO)
		{
			s.x = s.y;
		}
		temp1 = tgt(up , v);
		temp2 = tgt(up2 , v);
		if (s.x>SMALLF.x)
		{
			temp = temp2;
		}
		else
		{
			temp = temp1;
		}
		temp;
 }
[TECHNIQUE]	Dot3
[PASS0]
	[POSITION]
		tmp = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		oPos = tmp *4 VIEWPROJ;
		w = equation(N , tmp);
		s = plane(Light , w);
		w.z = inv(s) * Attenuation;
		w.z = max(w.z , SCALAR_ZERO);
		w.z = min(w.z , SCALAR_ONE);
		if (s.x<SCALAR_ZERO)
		{
			w.z = SCALAR_ZERO;
		}
		w.z = max(w.z , MinW.z);
		tmp = tmp - Light;
		s.z = SCALAR_ONE + abs(s.z);
		T = Tangente(N);
		T = normalise(T);
		w.x = (tmp | T) * s.z;
		T = N ^ T;
		T = normalise(T);
		w.y = (tmp | T) * s.z;
	[DIFFUSE]
		oDiffuse = w.z * Color;
	[MAPPING0]
		oTexture0 = iTexture0;
	[MAPPING1]
		oTexture1.x = half.x + Scale.x * w.x;
		oTexture1.y = half.y + Scale.y * w.y;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				One
		DstBlend				One
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		TextureCoordinate[0]	TexCoo0
		Texture[1]				Diff
		AddressU[1]				Clamp
		AddressV[1]				Clamp
		ColorOp[1]				Modulate
		ColorArg1[1]			Texture
		ColorArg2[1]			Current
		AlphaOp[1]				Disable
		TextureCoordinate[1]	TexCoo1
		ZBuffer					True
		ZBufferWrite			False
[PASS1]
	[MAPPING1]
		oTexture1.x = half.x + ScaleDir.x * w.x;
		oTexture1.y = half.y + ScaleDir.y * w.y;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				DstColor
		DstBlend				One
		Texture[0]				Bump
		ColorOp[0]				SelectArg1
		ColorArg1[0]			Texture
		AlphaOp[0]				Disable
		TextureCoordinate[0]	TexCoo0
		Texture[1]				Vects
		AddressU[1]				Clamp
		AddressV[1]				Clamp
		ColorOp[1]				Dot3
		ColorArg1[1]			Texture
		ColorArg2[1]			Current
		AlphaOp[1]				Disable
		TextureCoordinate[1]	TexCoo1
		ZBuffer					True
		ZBufferWrite			False
[TECHNIQUE]	Multitexture
[PASS0]
	[POSITION]
		tmp = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		oPos = tmp *4 VIEWPROJ;
		w = equation(N , tmp);
		s = plane(Light , w);
		w.z = inv(s) * Attenuation;
		w.z = max(w.z , SCALAR_ZERO);
		w.z = min(w.z , SCALAR_ONE);
		if (s.x<SCALAR_ZERO)
		{
			w.z = SCALAR_ZERO;
		}
		w.z = max(w.z , MinW.z);
		tmp = tmp - Light;
		s.z = SCALAR_ONE + abs(s.z);
		T = Tangente(N);
		T = normalise(T);
		w.x = (tmp | T) * s.z;
		T = N ^ T;
		T = normalise(T);
		w.y = (tmp | T) * s.z;
	[DIFFUSE]
		oDiffuse = w.z * Color;
	[MAPPING0]
		oTexture0 = iTexture0;
	[MAPPING1]
		oTexture1.x = half.x + Scale.x * w.x;
		oTexture1.y = half.y + Scale.y * w.y;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				One
		DstBlend				One
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		TextureCoordinate[0]	TexCoo0
		Texture[1]				Diff
		AddressU[1]				Clamp
		AddressV[1]				Clamp
		ColorOp[1]				Modulate
		ColorArg1[1]			Texture
		ColorArg2[1]			Current
		AlphaOp[1]				Disable
		TextureCoordinate[1]	TexCoo1
		ZBuffer					True
		ZBufferWrite			False
[PASS1]
	[MAPPING1]
		oTexture1.x = half.x + ScaleDir.x * w.x;
		oTexture1.y = half.y + ScaleDir.y * w.y;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				DstColor
		DstBlend				One
		Texture[0]				Bump
		ColorOp[0]				SelectArg1
		ColorArg1[0]			Texture
		AlphaOp[0]				Disable
		TextureCoordinate[0]	TexCoo0
		Texture[1]				Vects
		AddressU[1]				Clamp
		AddressV[1]				Clamp
		ColorOp[1]				Modulate
		ColorArg1[1]			Texture
		ColorArg2[1]			Current
		AlphaOp[1]				Disable
		TextureCoordinate[1]	TexCoo1
		ZBuffer					True
		ZBufferWrite			False
[TECHNIQUE]	All Cards
[PASS0]
	[POSITION]
		tmp = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		oPos = tmp *4 VIEWPROJ;
		w = equation(N , tmp);
		s = plane(Light , w);
		w.z = inv(s) * Attenuation;
		w.z = max(w.z , SCALAR_ZERO);
		w.z = min(w.z , SCALAR_ONE);
		if (s.x<SCALAR_ZERO)
		{
			w.z = SCALAR_ZERO;
		}
		w.z = max(w.z , MinW.z);
		tmp = tmp - Light;
		s.z = SCALAR_ONE + abs(s.z);
		T = Tangente(N);
		T = normalise(T);
		w.x = (tmp | T) * s.z;
		T = N ^ T;
		T = normalise(T);
		w.y = (tmp | T) * s.z;
	[DIFFUSE]
		oDiffuse = w.z * Color;
	[MAPPING0]
		oTexture0.x = half.x + Scale.x * w.x;
		oTexture0.y = half.y + Scale.y * w.y;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				One
		DstBlend				One
		Texture[0]				Diff
		AddressU[0]				Clamp
		AddressV[0]				Clamp
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		TextureCoordinate[0]	TexCoo0
		ZBuffer					True
		ZBufferWrite			False
[END]
)";

// Slot 3: slot 2 for skinned objects: position and normal blended over four
// PALETTE matrices by the vertex's blend indices and weights.
const char scene_script_texbumplightdir_w[] = R"([VERTEXFORMAT]
	XYZ NORMAL BLEND TEX0
[DEFINES]
	CONST half=0.5,0.5,0.5,0.0;
	CONST up=0.0,-1.0,0.0;
	CONST up2=1.0,0.0,0.0;
	CONST SMALLF=0.9;
	TEXTURE Tex;
	TEXTURE Bump;
	TEXTURE Diff;
	TEXTURE Vects;
	MATRIX PALETTE[10];
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	VECTOR Light;
	VECTOR Attenuation;
	VECTOR Color;
	VECTOR Scale;
	VECTOR ScaleDir;
	VECTOR MinW;
[MACROS]
Tangente(v)
 {
		s.x = (up | v);
		s.y = SCALAR_ZERO - s.x;
		if (s.x<SCALAR_ZERO)
		{
			s.x = s.y;
		}
		temp1 = tgt(up , v);
		temp2 = tgt(up2 , v);
		if (s.x>SMALLF.x)
		{
			temp = temp2;
		}
		else
		{
			temp = temp1;
		}
		temp;
 }
[TECHNIQUE]	Dot3
[PASS0]
	[POSITION]
		w = iPos *4 PALETTE[iWIndices.x];
		tmp = iWeights.x * w;
		w = iPos *4 PALETTE[iWIndices.y];
		w = iWeights.y * w;
		tmp = tmp + w;
		w = iPos *4 PALETTE[iWIndices.z];
		w = iWeights.z * w;
		tmp = tmp + w;
		w = iPos *4 PALETTE[iWIndices.w];
		w = iWeights.w * w;
		tmp = tmp + w;
		T = iNorm *3 PALETTE[iWIndices.x];
		N = iWeights.x * T;
		T = iNorm *3 PALETTE[iWIndices.y];
		T = iWeights.y * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.z];
		T = iWeights.z * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.w];
		T = iWeights.w * T;
		N = N + T;
		N = normalise(N);
		oPos = tmp *4 VIEWPROJ;
		w = equation(N , tmp);
		s = plane(Light , w);
		w.z = inv(s) * Attenuation;
		w.z = max(w.z , SCALAR_ZERO);
		w.z = min(w.z , SCALAR_ONE);
		if (s.x<SCALAR_ZERO)
		{
			w.z = SCALAR_ZERO;
		}
		w.z = max(w.z , MinW.z);
		tmp = tmp - Light;
		s.z = SCALAR_ONE + abs(s.z);
		T = Tangente(N);
		T = normalise(T);
		w.x = (tmp | T) * s.z;
		T = N ^ T;
		T = normalise(T);
		w.y = (tmp | T) * s.z;
	[DIFFUSE]
		oDiffuse = w.z * Color;
	[MAPPING0]
		oTexture0 = iTexture0;
	[MAPPING1]
		oTexture1.x = half.x + Scale.x * w.x;
		oTexture1.y = half.y + Scale.y * w.y;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				One
		DstBlend				One
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		TextureCoordinate[0]	TexCoo0
		Texture[1]				Diff
		AddressU[1]				Clamp
		AddressV[1]				Clamp
		ColorOp[1]				Modulate
		ColorArg1[1]			Texture
		ColorArg2[1]			Current
		AlphaOp[1]				Disable
		TextureCoordinate[1]	TexCoo1
		ZBuffer					True
		ZBufferWrite			False
[PASS1]
	[MAPPING1]
		oTexture1.x = half.x + ScaleDir.x * w.x;
		oTexture1.y = half.y + ScaleDir.y * w.y;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				DstColor
		DstBlend				One
		Texture[0]				Bump
		ColorOp[0]				SelectArg1
		ColorArg1[0]			Texture
		AlphaOp[0]				Disable
		TextureCoordinate[0]	TexCoo0
		Texture[1]				Vects
		AddressU[1]				Clamp
		AddressV[1]				Clamp
		ColorOp[1]				Dot3
		ColorArg1[1]			Texture
		ColorArg2[1]			Current
		AlphaOp[1]				Disable
		TextureCoordinate[1]	TexCoo1
		ZBuffer					True
		ZBufferWrite			False
[TECHNIQUE]	Multitexture
[PASS0]
	[POSITION]
		w = iPos *4 PALETTE[iWIndices.x];
		tmp = iWeights.x * w;
		w = iPos *4 PALETTE[iWIndices.y];
		w = iWeights.y * w;
		tmp = tmp + w;
		w = iPos *4 PALETTE[iWIndices.z];
		w = iWeights.z * w;
		tmp = tmp + w;
		w = iPos *4 PALETTE[iWIndices.w];
		w = iWeights.w * w;
		tmp = tmp + w;
		T = iNorm *3 PALETTE[iWIndices.x];
		N = iWeights.x * T;
		T = iNorm *3 PALETTE[iWIndices.y];
		T = iWeights.y * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.z];
		T = iWeights.z * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.w];
		T = iWeights.w * T;
		N = N + T;
		N = normalise(N);
		oPos = tmp *4 VIEWPROJ;
		w = equation(N , tmp);
		s = plane(Light , w);
		w.z = inv(s) * Attenuation;
		w.z = max(w.z , SCALAR_ZERO);
		w.z = min(w.z , SCALAR_ONE);
		if (s.x<SCALAR_ZERO)
		{
			w.z = SCALAR_ZERO;
		}
		w.z = max(w.z , MinW.z);
		tmp = tmp - Light;
		s.z = SCALAR_ONE + abs(s.z);
		T = Tangente(N);
		T = normalise(T);
		w.x = (tmp | T) * s.z;
		T = N ^ T;
		T = normalise(T);
		w.y = (tmp | T) * s.z;
	[DIFFUSE]
		oDiffuse = w.z * Color;
	[MAPPING0]
		oTexture0 = iTexture0;
	[MAPPING1]
		oTexture1.x = half.x + Scale.x * w.x;
		oTexture1.y = half.y + Scale.y * w.y;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				One
		DstBlend				One
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		TextureCoordinate[0]	TexCoo0
		Texture[1]				Diff
		AddressU[1]				Clamp
		AddressV[1]				Clamp
		ColorOp[1]				Modulate
		ColorArg1[1]			Texture
		ColorArg2[1]			Current
		AlphaOp[1]				Disable
		TextureCoordinate[1]	TexCoo1
		ZBuffer					True
		ZBufferWrite			False
[PASS1]
	[MAPPING1]
		oTexture1.x = half.x + ScaleDir.x * w.x;
		oTexture1.y = half.y + ScaleDir.y * w.y;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				DstColor
		DstBlend				One
		Texture[0]				Bump
		ColorOp[0]				SelectArg1
		ColorArg1[0]			Texture
		AlphaOp[0]				Disable
		TextureCoordinate[0]	TexCoo0
		Texture[1]				Vects
		AddressU[1]				Clamp
		AddressV[1]				Clamp
		ColorOp[1]				Modulate
		ColorArg1[1]			Texture
		ColorArg2[1]			Current
		AlphaOp[1]				Disable
		TextureCoordinate[1]	TexCoo1
		ZBuffer					True
		ZBufferWrite			False
[TECHNIQUE]	All Cards
[PASS0]
	[POSITION]
		w = iPos *4 PALETTE[iWIndices.x];
		tmp = iWeights.x * w;
		w = iPos *4 PALETTE[iWIndices.y];
		w = iWeights.y * w;
		tmp = tmp + w;
		w = iPos *4 PALETTE[iWIndices.z];
		w = iWeights.z * w;
		tmp = tmp + w;
		w = iPos *4 PALETTE[iWIndices.w];
		w = iWeights.w * w;
		tmp = tmp + w;
		T = iNorm *3 PALETTE[iWIndices.x];
		N = iWeights.x * T;
		T = iNorm *3 PALETTE[iWIndices.y];
		T = iWeights.y * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.z];
		T = iWeights.z * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.w];
		T = iWeights.w * T;
		N = N + T;
		N = normalise(N);
		oPos = tmp *4 VIEWPROJ;
		w = equation(N , tmp);
		s = plane(Light , w);
		w.z = inv(s) * Attenuation;
		w.z = max(w.z , SCALAR_ZERO);
		w.z = min(w.z , SCALAR_ONE);
		if (s.x<SCALAR_ZERO)
		{
			w.z = SCALAR_ZERO;
		}
		w.z = max(w.z , MinW.z);
		tmp = tmp - Light;
		s.z = SCALAR_ONE + abs(s.z);
		T = Tangente(N);
		T = normalise(T);
		w.x = (tmp | T) * s.z;
		T = N ^ T;
		T = normalise(T);
		w.y = (tmp | T) * s.z;
	[DIFFUSE]
		oDiffuse = w.z * Color;
	[MAPPING0]
		oTexture0.x = half.x + Scale.x * w.x;
		oTexture0.y = half.y + Scale.y * w.y;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				One
		DstBlend				One
		Texture[0]				Diff
		AddressU[0]				Clamp
		AddressV[0]				Clamp
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		TextureCoordinate[0]	TexCoo0
		ZBuffer					True
		ZBufferWrite			False
[END]
)";

// Slot 4: slot 2 for the highlight: the spot centre is the point where the
// light's mirror image in the surface's plane is seen from Camera.
const char scene_script_texbumplightdir_s[] = R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST half=0.5,0.5,0.5,0.0;
	CONST up=0.0,-1.0,0.0;
	CONST up2=1.0,0.0,0.0;
	CONST SMALLF=0.9;
	TEXTURE Tex;
	TEXTURE Bump;
	TEXTURE Diff;
	TEXTURE Vects;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	VECTOR Light;
	VECTOR Attenuation;
	VECTOR Color;
	VECTOR Scale;
	VECTOR ScaleDir;
	VECTOR MinW;
	MATRIX VIEW;
	VECTOR Camera;
[MACROS]
Tangente(v)
 {
		s.x = (up | v);
		s.y = SCALAR_ZERO - s.x;
		if (s.x<SCALAR_ZERO)
		{
			s.x = s.y;
		}
		temp1 = tgt(up , v);
		temp2 = tgt(up2 , v);
		if (s.x>SMALLF.x)
		{
			temp = temp2;
		}
		else
		{
			temp = temp1;
		}
		temp;
 }
[TECHNIQUE]	Dot3
[PASS0]
	[POSITION]
		tmp = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		oPos = tmp *4 VIEWPROJ;
		w = equation(N , tmp);
		s = plane(Light , w);
		s.w = plane(Camera , w);
		w.z = inv(s) * Attenuation;
		w.z = max(w.z , SCALAR_ZERO);
		w.z = min(w.z , SCALAR_ONE);
		if (s.x<SCALAR_ZERO)
		{
			w.z = SCALAR_ZERO;
		}
		w.z = max(w.z , MinW.z);
		T = s + s.xxxx;
		w.w = s.w / T;
		T = Light - s.xxxx * N;
		T = T - s.xxxx * N;
		T = T - Camera;
		T = Camera + w.wwww * T;
		tmp = tmp - T;
		s.z = SCALAR_ONE + abs(s.z);
		T = Tangente(N);
		T = normalise(T);
		w.x = (tmp | T) * s.z;
		T = N ^ T;
		T = normalise(T);
		w.y = (tmp | T) * s.z;
	[DIFFUSE]
		oDiffuse = w.z * Color;
	[MAPPING0]
		oTexture0 = iTexture0;
	[MAPPING1]
		oTexture1.x = half.x + Scale.x * w.x;
		oTexture1.y = half.y + Scale.y * w.y;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				One
		DstBlend				One
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		TextureCoordinate[0]	TexCoo0
		Texture[1]				Diff
		AddressU[1]				Clamp
		AddressV[1]				Clamp
		ColorOp[1]				Modulate
		ColorArg1[1]			Texture
		ColorArg2[1]			Current
		AlphaOp[1]				Disable
		TextureCoordinate[1]	TexCoo1
		ZBuffer					True
		ZBufferWrite			False
[PASS1]
	[MAPPING1]
		oTexture1.x = half.x + ScaleDir.x * w.x;
		oTexture1.y = half.y + ScaleDir.y * w.y;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				DstColor
		DstBlend				One
		Texture[0]				Bump
		ColorOp[0]				SelectArg1
		ColorArg1[0]			Texture
		AlphaOp[0]				Disable
		TextureCoordinate[0]	TexCoo0
		Texture[1]				Vects
		AddressU[1]				Clamp
		AddressV[1]				Clamp
		ColorOp[1]				Dot3
		ColorArg1[1]			Texture
		ColorArg2[1]			Current
		AlphaOp[1]				Disable
		TextureCoordinate[1]	TexCoo1
		ZBuffer					True
		ZBufferWrite			False
[TECHNIQUE]	Multitexture
[PASS0]
	[POSITION]
		tmp = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		oPos = tmp *4 VIEWPROJ;
		w = equation(N , tmp);
		s = plane(Light , w);
		s.w = plane(Camera , w);
		w.z = inv(s) * Attenuation;
		w.z = max(w.z , SCALAR_ZERO);
		w.z = min(w.z , SCALAR_ONE);
		if (s.x<SCALAR_ZERO)
		{
			w.z = SCALAR_ZERO;
		}
		w.z = max(w.z , MinW.z);
		T = s + s.xxxx;
		w.w = s.w / T;
		T = Light - s.xxxx * N;
		T = T - s.xxxx * N;
		T = T - Camera;
		T = Camera + w.wwww * T;
		tmp = tmp - T;
		s.z = SCALAR_ONE + abs(s.z);
		T = Tangente(N);
		T = normalise(T);
		w.x = (tmp | T) * s.z;
		T = N ^ T;
		T = normalise(T);
		w.y = (tmp | T) * s.z;
	[DIFFUSE]
		oDiffuse = w.z * Color;
	[MAPPING0]
		oTexture0 = iTexture0;
	[MAPPING1]
		oTexture1.x = half.x + Scale.x * w.x;
		oTexture1.y = half.y + Scale.y * w.y;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				One
		DstBlend				One
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		TextureCoordinate[0]	TexCoo0
		Texture[1]				Diff
		AddressU[1]				Clamp
		AddressV[1]				Clamp
		ColorOp[1]				Modulate
		ColorArg1[1]			Texture
		ColorArg2[1]			Current
		AlphaOp[1]				Disable
		TextureCoordinate[1]	TexCoo1
		ZBuffer					True
		ZBufferWrite			False
[PASS1]
	[MAPPING1]
		oTexture1.x = half.x + ScaleDir.x * w.x;
		oTexture1.y = half.y + ScaleDir.y * w.y;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				DstColor
		DstBlend				One
		Texture[0]				Bump
		ColorOp[0]				SelectArg1
		ColorArg1[0]			Texture
		AlphaOp[0]				Disable
		TextureCoordinate[0]	TexCoo0
		Texture[1]				Vects
		AddressU[1]				Clamp
		AddressV[1]				Clamp
		ColorOp[1]				Modulate
		ColorArg1[1]			Texture
		ColorArg2[1]			Current
		AlphaOp[1]				Disable
		TextureCoordinate[1]	TexCoo1
		ZBuffer					True
		ZBufferWrite			False
[TECHNIQUE]	All Cards
[PASS0]
	[POSITION]
		tmp = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		oPos = tmp *4 VIEWPROJ;
		w = equation(N , tmp);
		s = plane(Light , w);
		s.w = plane(Camera , w);
		w.z = inv(s) * Attenuation;
		w.z = max(w.z , SCALAR_ZERO);
		w.z = min(w.z , SCALAR_ONE);
		if (s.x<SCALAR_ZERO)
		{
			w.z = SCALAR_ZERO;
		}
		w.z = max(w.z , MinW.z);
		T = s + s.xxxx;
		w.w = s.w / T;
		T = Light - s.xxxx * N;
		T = T - s.xxxx * N;
		T = T - Camera;
		T = Camera + w.wwww * T;
		tmp = tmp - T;
		s.z = SCALAR_ONE + abs(s.z);
		T = Tangente(N);
		T = normalise(T);
		w.x = (tmp | T) * s.z;
		T = N ^ T;
		T = normalise(T);
		w.y = (tmp | T) * s.z;
	[DIFFUSE]
		oDiffuse = w.z * Color;
	[MAPPING0]
		oTexture0.x = half.x + Scale.x * w.x;
		oTexture0.y = half.y + Scale.y * w.y;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				One
		DstBlend				One
		Texture[0]				Diff
		AddressU[0]				Clamp
		AddressV[0]				Clamp
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		TextureCoordinate[0]	TexCoo0
		ZBuffer					True
		ZBufferWrite			False
[END]
)";

// Slot 5: reflective objects (the texture plus a Phong map looked up by the
// reflected eye direction).
const char scene_script_ref[] = R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST zero;
	CONST one=1.0,1.0,1.0,1.0;
	CONST med=0.5,0.5,0.5,0.0;
	CONST cst=0.075,0.075,0.075,0.0;
	PSCONST psone=1.0,1.0,1.0,0.5;
	TEXTURE Tex;
	TEXTURE Phong;
	MATRIX LIGHT;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	VECTOR Camera;
[TECHNIQUE]	Model2x
[PASS0]
	[POSITION]
		tPos = iPos *4 WORLD;
		tN = iNorm *3 WORLD;
		N = tN *3 VIEWPROJ;
		oPos = tPos *4 VIEWPROJ;
	[DIFFUSE]
		u.x = med.x * N.z;
		u.x = max( zero.x , u.x );
		u.x = one.x - u.x;
		u.x = u.x - cst.x;
		oDiffuse.x = max( u.x , zero.x );
		oDiffuse.y = max( u.x , zero.x );
		oDiffuse.z = max( u.x , zero.x );
		oDiffuse.w = one.x;
	[MAPPING0]
		oTexture0.xy = iTexture0.xy;
	[MAPPING1]
		v = tPos - Camera;
		v = normalise( v );
		s.x = (tN | v);
		tmp = tN + tN;
		s = s.xxxx * tmp;
		u = s - v;
		u = normalise( u );
		u = u *3 LIGHT;
		u.xy = med.xy * u.xy;
		oTexture1.xy = med.xy - u.xy;
   [SHADER] 
		r0 = sample(0,Tex0); 
		r1 = sample(1,Tex1); 
		r1 = r0 + r1;
		r1 = r1 * Diffuse; 
		r1.a = psone.a;
		Out = r1;
	[RENDER_STATE]
		ShadeMode				Smooth
		Texture[0]				Tex
		Texture[1]				Phong
		Blend					True
		SrcBlend				SrcAlpha
		DstBlend				InvSrcAlpha
		TextureCoordinate[0]	TexCoo0
[END]
)";

// Slot 6: per-pixel bump lighting by two point lights (Light, Light2) with
// ambient and a specular highlight of the first light; each light falls off
// as 1 - distance x Attenuation. The drawn position passes through REFLEC
// (identity except in mirrored draws); the lighting stays in world space.
//   Model2x (1 pass): light directions in tangent space per vertex, the
//     normal map dotted with each per pixel; Tex x (ambient + lights) + the
//     highlight.
//   Dot3 (2 passes): pass 0 lights per vertex (Tex x (Ambient + both
//     lights)); pass 1 multiplies the frame by the normal map dotted with the
//     first light's tangent-space direction (DstColor/Zero).
//   All cards (1 pass): pass 0 of Dot3.
const char scene_script_bump[] = R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST zero;
	CONST one=1.0,1.0,1.0,1.0;
	CONST med=0.5,0.5,0.5,0.5;
	CONST up=0.0,-1.0,0.0;
	CONST up2=1.0,0.0,0.0;
	CONST SMALLF=0.99,-0.99;
	CONST deux=2.0,2.0,2.0,2.0;
	CONST shine=0.0,0.0,0.0,16.0;
	PSCONST psone=1.0,1.0,1.0,1.0;
	PSCONST pszero=0.0,0.0,0.0,0.0;
	TEXTURE Tex;
	TEXTURE Bump;
	MATRIX WORLD;
	MATRIX REFLEC;
	MATRIX VIEWPROJ;
	VECTOR Ambient;
	VECTOR Camera;
	VECTOR Specular;
	VECTOR Light;
	VECTOR Color;
	VECTOR Attenuation;
	VECTOR Light2;
	VECTOR Color2;
	VECTOR Attenuation2;
[MACROS]
Tangente(v)
 {
		s.x = (up | v);
		s.y = SCALAR_ZERO - s.x;
		if (s.x<SCALAR_ZERO)
		{
			s.x = s.y;
		}
		temp1 = tgt(up , v);
		temp2 = tgt(up2 , v);
		if (s.x>SMALLF.x)
		{
			temp = temp2;
		}
		else
		{
			temp = temp1;
		}
		temp;
 }
[TECHNIQUE]	Model2x
[PASS0]
	[POSITION]
		tPos = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		N = normalise(N);
		u = tPos *4 REFLEC;
		oPos = u *4 VIEWPROJ;
		T = Tangente(N);
		T = normalise(T);
	[DIFFUSE]
		u = Light - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		oDiffuse = temp1 * Color;
	[SPECULAR]
		u = Light2 - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation2;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		oSpecular = temp1 * Color2;
	[MAPPING0]
		oTexture0 = iTexture0;
	[MAPPING1]
		u = Light - tPos;
		u = normalise(u);
		oTexture1.x = (u | T);
		temp1 = N ^ T;
		oTexture1.y = (u | temp1);
		oTexture1.z = (u | N);
		oTexture1.w = one.x;
	[MAPPING2]
		u = Light2 - tPos;
		u = normalise(u);
		oTexture2.x = (u | T);
		temp1 = N ^ T;
		oTexture2.y = (u | temp1);
		oTexture2.z = (u | N);
		oTexture2.w = one.x;
	[MAPPING3]
		oTexture3 = Ambient;
	[MAPPING4]
		u = Light - tPos;
		u = normalise(u);
		temp1 = Camera - tPos;
		temp1 = normalise(temp1);
		temp1 = u + temp1;
		temp1 = normalise(temp1);
		s = zero;
		s.x = (N | u);
		s.y = (N | temp1);
		s.w = shine.w;
		s = lit(s);
		s = s.zzzz * Specular;
		s = s * Color;
		oTexture4 = s;
  [SHADER]
		Out = sample(0,Tex0);
		n = sample(1,Tex0);
		n = n - zerocinq;
		n = n + n;
		l = coord(Tex1);
		d = dot(n , l);
		d = max(d , pszero);
		c = d * Diffuse;
		l = coord(Tex2);
		d = dot(n , l);
		d = max(d , pszero);
		d = d * Specular;
		c = c + d;
		l = coord(Tex3);
		c = c + l;
		Out = Out * c;
		l = coord(Tex4);
		Out = Out + l;
		Out.a = psone.a;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					False
		Texture[0]				Tex
		Texture[1]				Bump
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
		Mip[0]					Linear
		Mip[1]					Linear
[TECHNIQUE]	Dot3
[PASS0]
	[POSITION]
		tPos = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		N = normalise(N);
		u = tPos *4 REFLEC;
		oPos = u *4 VIEWPROJ;
		T = Tangente(N);
		T = normalise(T);
	[DIFFUSE]
		u = Light - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		temp2 = (u | N);
		temp2 = max(temp2 , zero);
		temp1 = temp1 * temp2;
		s = temp1 * Color;
		u = Light2 - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation2;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		temp2 = (u | N);
		temp2 = max(temp2 , zero);
		temp1 = temp1 * temp2;
		s = s + temp1 * Color2;
		oDiffuse = Ambient + s;
	[MAPPING0]
		oTexture0 = iTexture0;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					False
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[PASS1]
	[DIFFUSE]
		u = Light - tPos;
		u = normalise(u);
		s.x = (u | T);
		temp1 = N ^ T;
		s.y = (u | temp1);
		s.z = (u | N);
		s.w = one.x;
		oDiffuse = med + med * s;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				DstColor
		DstBlend				Zero
		Texture[0]				Bump
		ColorOp[0]				Dot3
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			False
		TextureCoordinate[0]	TexCoo0
[TECHNIQUE]	All cards
[PASS0]
	[POSITION]
		tPos = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		N = normalise(N);
		u = tPos *4 REFLEC;
		oPos = u *4 VIEWPROJ;
		T = Tangente(N);
		T = normalise(T);
	[DIFFUSE]
		u = Light - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		temp2 = (u | N);
		temp2 = max(temp2 , zero);
		temp1 = temp1 * temp2;
		s = temp1 * Color;
		u = Light2 - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation2;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		temp2 = (u | N);
		temp2 = max(temp2 , zero);
		temp1 = temp1 * temp2;
		s = s + temp1 * Color2;
		oDiffuse = Ambient + s;
	[MAPPING0]
		oTexture0 = iTexture0;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					False
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[END]
)";

// Slot 7: slot 6 for skinned objects over 48 PALETTE matrices. Under vs.1.1
// the palette does not fit below constant c96, so only Model2x builds.
const char scene_script_bump2[] = R"([VERTEXFORMAT]
	XYZ NORMAL BLEND TEX0
[DEFINES]
	CONST zero;
	CONST one=1.0,1.0,1.0,1.0;
	CONST med=0.5,0.5,0.5,0.5;
	CONST up=0.0,-1.0,0.0;
	CONST up2=1.0,0.0,0.0;
	CONST SMALLF=0.99,-0.99;
	CONST deux=2.0,2.0,2.0,2.0;
	CONST shine=0.0,0.0,0.0,16.0;
	PSCONST psone=1.0,1.0,1.0,1.0;
	PSCONST pszero=0.0,0.0,0.0,0.0;
	TEXTURE Tex;
	TEXTURE Bump;
	MATRIX WORLD;
	MATRIX REFLEC;
	MATRIX VIEWPROJ;
	VECTOR Ambient;
	VECTOR Camera;
	VECTOR Specular;
	VECTOR Light;
	VECTOR Color;
	VECTOR Attenuation;
	VECTOR Light2;
	VECTOR Color2;
	VECTOR Attenuation2;
	MATRIX PALETTE[48];
[MACROS]
Tangente(v)
 {
		s.x = (up | v);
		s.y = SCALAR_ZERO - s.x;
		if (s.x<SCALAR_ZERO)
		{
			s.x = s.y;
		}
		temp1 = tgt(up , v);
		temp2 = tgt(up2 , v);
		if (s.x>SMALLF.x)
		{
			temp = temp2;
		}
		else
		{
			temp = temp1;
		}
		temp;
 }
[TECHNIQUE]	Model2x
[PASS0]
	[POSITION]
		u = iPos *4 PALETTE[iWIndices.x];
		tPos = iWeights.x * u;
		u = iPos *4 PALETTE[iWIndices.y];
		u = iWeights.y * u;
		tPos = tPos + u;
		u = iPos *4 PALETTE[iWIndices.z];
		u = iWeights.z * u;
		tPos = tPos + u;
		u = iPos *4 PALETTE[iWIndices.w];
		u = iWeights.w * u;
		tPos = tPos + u;
		T = iNorm *3 PALETTE[iWIndices.x];
		N = iWeights.x * T;
		T = iNorm *3 PALETTE[iWIndices.y];
		T = iWeights.y * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.z];
		T = iWeights.z * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.w];
		T = iWeights.w * T;
		N = N + T;
		N = normalise(N);
		u = tPos *4 REFLEC;
		oPos = u *4 VIEWPROJ;
		T = Tangente(N);
		T = normalise(T);
	[DIFFUSE]
		u = Light - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		oDiffuse = temp1 * Color;
	[SPECULAR]
		u = Light2 - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation2;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		oSpecular = temp1 * Color2;
	[MAPPING0]
		oTexture0 = iTexture0;
	[MAPPING1]
		u = Light - tPos;
		u = normalise(u);
		oTexture1.x = (u | T);
		temp1 = N ^ T;
		oTexture1.y = (u | temp1);
		oTexture1.z = (u | N);
		oTexture1.w = one.x;
	[MAPPING2]
		u = Light2 - tPos;
		u = normalise(u);
		oTexture2.x = (u | T);
		temp1 = N ^ T;
		oTexture2.y = (u | temp1);
		oTexture2.z = (u | N);
		oTexture2.w = one.x;
	[MAPPING3]
		oTexture3 = Ambient;
	[MAPPING4]
		u = Light - tPos;
		u = normalise(u);
		temp1 = Camera - tPos;
		temp1 = normalise(temp1);
		temp1 = u + temp1;
		temp1 = normalise(temp1);
		s = zero;
		s.x = (N | u);
		s.y = (N | temp1);
		s.w = shine.w;
		s = lit(s);
		s = s.zzzz * Specular;
		s = s * Color;
		oTexture4 = s;
  [SHADER]
		Out = sample(0,Tex0);
		n = sample(1,Tex0);
		n = n - zerocinq;
		n = n + n;
		l = coord(Tex1);
		d = dot(n , l);
		d = max(d , pszero);
		c = d * Diffuse;
		l = coord(Tex2);
		d = dot(n , l);
		d = max(d , pszero);
		d = d * Specular;
		c = c + d;
		l = coord(Tex3);
		c = c + l;
		Out = Out * c;
		l = coord(Tex4);
		Out = Out + l;
		Out.a = psone.a;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					False
		Texture[0]				Tex
		Texture[1]				Bump
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
		Mip[0]					Linear
		Mip[1]					Linear
[TECHNIQUE]	Dot3
[PASS0]
	[POSITION]
		u = iPos *4 PALETTE[iWIndices.x];
		tPos = iWeights.x * u;
		u = iPos *4 PALETTE[iWIndices.y];
		u = iWeights.y * u;
		tPos = tPos + u;
		u = iPos *4 PALETTE[iWIndices.z];
		u = iWeights.z * u;
		tPos = tPos + u;
		u = iPos *4 PALETTE[iWIndices.w];
		u = iWeights.w * u;
		tPos = tPos + u;
		T = iNorm *3 PALETTE[iWIndices.x];
		N = iWeights.x * T;
		T = iNorm *3 PALETTE[iWIndices.y];
		T = iWeights.y * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.z];
		T = iWeights.z * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.w];
		T = iWeights.w * T;
		N = N + T;
		N = normalise(N);
		u = tPos *4 REFLEC;
		oPos = u *4 VIEWPROJ;
		T = Tangente(N);
		T = normalise(T);
	[DIFFUSE]
		u = Light - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		temp2 = (u | N);
		temp2 = max(temp2 , zero);
		temp1 = temp1 * temp2;
		s = temp1 * Color;
		u = Light2 - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation2;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		temp2 = (u | N);
		temp2 = max(temp2 , zero);
		temp1 = temp1 * temp2;
		s = s + temp1 * Color2;
		oDiffuse = Ambient + s;
	[MAPPING0]
		oTexture0 = iTexture0;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					False
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[PASS1]
	[DIFFUSE]
		u = Light - tPos;
		u = normalise(u);
		s.x = (u | T);
		temp1 = N ^ T;
		s.y = (u | temp1);
		s.z = (u | N);
		s.w = one.x;
		oDiffuse = med + med * s;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				DstColor
		DstBlend				Zero
		Texture[0]				Bump
		ColorOp[0]				Dot3
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			False
		TextureCoordinate[0]	TexCoo0
[TECHNIQUE]	All cards
[PASS0]
	[POSITION]
		u = iPos *4 PALETTE[iWIndices.x];
		tPos = iWeights.x * u;
		u = iPos *4 PALETTE[iWIndices.y];
		u = iWeights.y * u;
		tPos = tPos + u;
		u = iPos *4 PALETTE[iWIndices.z];
		u = iWeights.z * u;
		tPos = tPos + u;
		u = iPos *4 PALETTE[iWIndices.w];
		u = iWeights.w * u;
		tPos = tPos + u;
		T = iNorm *3 PALETTE[iWIndices.x];
		N = iWeights.x * T;
		T = iNorm *3 PALETTE[iWIndices.y];
		T = iWeights.y * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.z];
		T = iWeights.z * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.w];
		T = iWeights.w * T;
		N = N + T;
		N = normalise(N);
		u = tPos *4 REFLEC;
		oPos = u *4 VIEWPROJ;
		T = Tangente(N);
		T = normalise(T);
	[DIFFUSE]
		u = Light - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		temp2 = (u | N);
		temp2 = max(temp2 , zero);
		temp1 = temp1 * temp2;
		s = temp1 * Color;
		u = Light2 - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation2;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		temp2 = (u | N);
		temp2 = max(temp2 , zero);
		temp1 = temp1 * temp2;
		s = s + temp1 * Color2;
		oDiffuse = Ambient + s;
	[MAPPING0]
		oTexture0 = iTexture0;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					False
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[END]
)";

// Slot 8: shadow volume of a skinned object over 48 PALETTE matrices (two
// stencil passes as slot 21). Without VIEW, VAR.x is the extrusion length and
// VAR.z the depth (the projected w) below which PROJNEARPLANE applies first.
const char scene_script_shadowobjtree[] = R"([VERTEXFORMAT]
	XYZ NORMAL BLEND TEX0
[DEFINES]
	CONST zero;
	CONST one=1.0,1.0,1.0,1.0;
	MATRIX VIEWPROJ;
	MATRIX PROJNEARPLANE;
	MATRIX PALETTE[48];
	VECTOR Light;
	VECTOR VAR;
[TECHNIQUE]	Model2x
[PASS0]
	[POSITION]
		u = iPos *4 PALETTE[iWIndices.x];
		tmp = iWeights.x * u;
		u = iPos *4 PALETTE[iWIndices.y];
		u = iWeights.y * u;
		tmp = tmp + u;
		u = iPos *4 PALETTE[iWIndices.z];
		u = iWeights.z * u;
		tmp = tmp + u;
		u = iPos *4 PALETTE[iWIndices.w];
		u = iWeights.w * u;
		tmp = tmp + u;
		s = iNorm *3 PALETTE[iWIndices.x];
		N = iWeights.x * s;
		s = iNorm *3 PALETTE[iWIndices.y];
		s = iWeights.y * s;
		N = N + s;
		s = iNorm *3 PALETTE[iWIndices.z];
		s = iWeights.z * s;
		N = N + s;
		s = iNorm *3 PALETTE[iWIndices.w];
		s = iWeights.w * s;
		N = N + s;
		u = tmp - Light;
		u = normalise( u );
		s = slt( (u | N) , zero );
		s = s * VAR.x * iTexture0.x;
		u = tmp + s * u;
		s = u *4 VIEWPROJ;
		if ( s.w > VAR.z )
		{
			p = u;
		}
		else
		{
			p = u *4 PROJNEARPLANE;
		}
		oPos = p *4 VIEWPROJ;
	[RENDER_STATE]
		ZBuffer					True
		ZBufferWrite			False
		RenderTarget			Stencil
		Cull					Ccw
		Stencil					Increment
		TextureCoordinate[0]	TexCoo0
[PASS1]
	[POSITION]
		u = iPos *4 PALETTE[iWIndices.x];
		tmp = iWeights.x * u;
		u = iPos *4 PALETTE[iWIndices.y];
		u = iWeights.y * u;
		tmp = tmp + u;
		u = iPos *4 PALETTE[iWIndices.z];
		u = iWeights.z * u;
		tmp = tmp + u;
		u = iPos *4 PALETTE[iWIndices.w];
		u = iWeights.w * u;
		tmp = tmp + u;
		s = iNorm *3 PALETTE[iWIndices.x];
		N = iWeights.x * s;
		s = iNorm *3 PALETTE[iWIndices.y];
		s = iWeights.y * s;
		N = N + s;
		s = iNorm *3 PALETTE[iWIndices.z];
		s = iWeights.z * s;
		N = N + s;
		s = iNorm *3 PALETTE[iWIndices.w];
		s = iWeights.w * s;
		N = N + s;
		u = tmp - Light;
		u = normalise( u );
		s = slt( (u | N) , zero );
		s = s * VAR.x * iTexture0.x;
		u = tmp + s * u;
		s = u *4 VIEWPROJ;
		if ( s.w > VAR.z )
		{
			p = u;
		}
		else
		{
			p = u *4 PROJNEARPLANE;
		}
		oPos = p *4 VIEWPROJ;
	[RENDER_STATE]
		ZBuffer					True
		ZBufferWrite			False
		RenderTarget			Stencil
		Cull					Cw
		Stencil					Decrement
		TextureCoordinate[0]	TexCoo0
[END]
)";

// Slot 9: the bump pass's script: as slot 6, with a ps.1.4 first technique.
//   Shaders (1 pass): the first light per pixel (normal map . tangent-space
//     direction), the highlight, the second light and the ambient per vertex.
//   Dot3 (2 passes) and All cards (1 pass) as in slot 6.
const char scene_script_bump_shaders[] = R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST zero;
	CONST one=1.0,1.0,1.0,1.0;
	CONST med=0.5,0.5,0.5,0.5;
	CONST up=0.0,-1.0,0.0;
	CONST up2=1.0,0.0,0.0;
	CONST SMALLF=0.9999,-0.9999;
	CONST two=2.0,2.0,2.0,1.0;
	CONST shine=0.0,0.0,0.0,16.0;
	PSCONST psone=1.0,1.0,1.0,1.0;
	PSCONST pszero=0.0,0.0,0.0,0.0;
	TEXTURE Tex;
	TEXTURE Bump;
	MATRIX WORLD;
	MATRIX REFLEC;
	MATRIX VIEWPROJ;
	VECTOR Ambient;
	VECTOR Camera;
	VECTOR Specular;
	VECTOR Light;
	VECTOR Color;
	VECTOR Attenuation;
	VECTOR Light2;
	VECTOR Color2;
	VECTOR Attenuation2;
[MACROS]
Tangente(v)
 {
		s.x = (up | v);
		s.y = SCALAR_ZERO - s.x;
		if (s.x<SCALAR_ZERO)
		{
			s.x = s.y;
		}
		temp1 = tgt(up , v);
		temp2 = tgt(up2 , v);
		if (s.x>SMALLF.x)
		{
			temp = temp2;
		}
		else
		{
			temp = temp1;
		}
		temp;
 }
[TECHNIQUE]	Shaders
[PASS0]
	[POSITION]
		tPos = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		N = normalise(N);
		u = tPos *4 REFLEC;
		oPos = u *4 VIEWPROJ;
		T = Tangente(N);
		T = normalise(T);
	[DIFFUSE]
		u = Light - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		oDiffuse = temp1 * Color;
	[SPECULAR]
		u = Light - tPos;
		u = normalise(u);
		temp1 = Camera - tPos;
		temp1 = normalise(temp1);
		temp1 = u + temp1;
		temp1 = normalise(temp1);
		s = zero;
		s.x = (N | u);
		s.y = (N | temp1);
		s.w = shine.w;
		s = lit(s);
		s = s.zzzz * Specular;
		s = s * Color;
		u = Light2 - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation2;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		temp2 = (u | N);
		temp2 = max(temp2 , zero);
		temp1 = temp1 * temp2;
		s = s + temp1 * Color2;
		oSpecular = Ambient + s;
	[MAPPING0]
		oTexture0 = iTexture0;
	[MAPPING1]
		u = Light - tPos;
		u = normalise(u);
		s.x = (u | T);
		temp1 = N ^ T;
		s.y = (u | temp1);
		s.z = (u | N);
		s.w = one.x;
		oTexture1 = med - s;
  [SHADER]
		Out = sample(0,Tex0);
		bump = sample(1,Tex0);
		l = coord(Tex1);
		d = dotbx2(bump , l);
		d = d * Diffuse;
		d = d + Specular;
		Out = Out * d;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					False
		Texture[0]				Tex
		Texture[1]				Bump
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
		Mip[0]					Linear
		Mip[1]					Linear
[TECHNIQUE]	Dot3
[PASS0]
	[POSITION]
		tPos = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		N = normalise(N);
		u = tPos *4 REFLEC;
		oPos = u *4 VIEWPROJ;
		T = Tangente(N);
		T = normalise(T);
	[DIFFUSE]
		u = Light - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		temp2 = (u | N);
		temp2 = max(temp2 , zero);
		temp1 = temp1 * temp2;
		s = temp1 * Color;
		u = Light2 - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation2;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		temp2 = (u | N);
		temp2 = max(temp2 , zero);
		temp1 = temp1 * temp2;
		s = s + temp1 * Color2;
		oDiffuse = Ambient + s;
	[MAPPING0]
		oTexture0 = iTexture0;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					False
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[PASS1]
	[DIFFUSE]
		u = Light - tPos;
		u = normalise(u);
		s.x = (u | T);
		temp1 = N ^ T;
		s.y = (u | temp1);
		s.z = (u | N);
		s.w = one.x;
		oDiffuse = med + med * s;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				DstColor
		DstBlend				Zero
		Texture[0]				Bump
		ColorOp[0]				Dot3
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			False
		TextureCoordinate[0]	TexCoo0
[TECHNIQUE]	All cards
[PASS0]
	[POSITION]
		tPos = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		N = normalise(N);
		u = tPos *4 REFLEC;
		oPos = u *4 VIEWPROJ;
		T = Tangente(N);
		T = normalise(T);
	[DIFFUSE]
		u = Light - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		temp2 = (u | N);
		temp2 = max(temp2 , zero);
		temp1 = temp1 * temp2;
		s = temp1 * Color;
		u = Light2 - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation2;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		temp2 = (u | N);
		temp2 = max(temp2 , zero);
		temp1 = temp1 * temp2;
		s = s + temp1 * Color2;
		oDiffuse = Ambient + s;
	[MAPPING0]
		oTexture0 = iTexture0;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					False
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[END]
)";

// Slot 10: the additive light-direction pass of one light.
const char scene_script_lightdir[] = R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST half=0.5,0.5,0.5,0.0;
	CONST up=0.0,-1.0,0.0;	
	CONST up2=1.0,0.0,0.0;	
	CONST SMALLF=0.9;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	VECTOR Light;
	VECTOR Attenuation;
	VECTOR Color;
	VECTOR Scale;
	VECTOR MinW;
	TEXTURE Tex;
[MACROS]
Tangente(v)
 {
		s.x = (up | v);
		s.y = SCALAR_ZERO - s.x;
		if (s.x<SCALAR_ZERO)
		{
			s.x = s.y;
		}
		temp1 = tgt(up , v);
		temp2 = tgt(up2 , v);
		if (s.x>SMALLF.x)
		{
			temp = temp2;
		}
		else
		{
			temp = temp1;
		}
		temp;
 }
[TECHNIQUE]	All Cards
[PASS0]
	[POSITION]
		tmp = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		oPos = tmp *4 VIEWPROJ;
      w = equation(N , tmp);
		s = plane(Light , w);
		w.z = inv(s) * Attenuation;
		w.z = max(w.z , SCALAR_ZERO);
		w.z = min(w.z , SCALAR_ONE);
		if (s.x<SCALAR_ZERO)
		{
			w.z = SCALAR_ZERO;
		}
		w.z = max(w.z , MinW.z);
		tmp = tmp - Light;
		s.z = SCALAR_ONE + abs(s.z);
		T = Tangente(N);
		T = normalise(T);
		w.x = half.x + Scale.x * (tmp | T) * s.z;
		T = N ^ T;
		T = normalise(T);
		w.y = half.y + Scale.y * (tmp | T) * s.z;
	[DIFFUSE]
		oDiffuse = w.z * Color;
	[MAPPING0]
		oTexture0.x = w.x;
		oTexture0.y = w.y;
	[RENDER_STATE]
		Blend					True
		SrcBlend				One
		DstBlend				One
		Texture[0]				Tex
		AddressU[0]				Clamp
		AddressV[0]				Clamp
		ColorOp[0]				Modulate
		ColorArg1[0]			Diffuse
		ColorArg2[0]			Texture
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[END]
)";

// Slot 11: slot 10 without blending (the first light of a sequence).
const char scene_script_lightdir_start[] = R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST half=0.5,0.5,0.5,0.0;
	CONST up=0.0,-1.0,0.0;	
	CONST up2=1.0,0.0,0.0;	
	CONST SMALLF=0.9;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	VECTOR Light;
	VECTOR Attenuation;
	VECTOR Color;
	VECTOR Scale;
	VECTOR MinW;
	TEXTURE Tex;
[MACROS]
Tangente(v)
 {
		s.x = (up | v);
		s.y = SCALAR_ZERO - s.x;
		if (s.x<SCALAR_ZERO)
		{
			s.x = s.y;
		}
		temp1 = tgt(up , v);
		temp2 = tgt(up2 , v);
		if (s.x>SMALLF.x)
		{
			temp = temp2;
		}
		else
		{
			temp = temp1;
		}
		temp;
 }
[TECHNIQUE]	All Cards
[PASS0]
	[POSITION]
		tmp = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		oPos = tmp *4 VIEWPROJ;
      w = equation(N , tmp);
		s = plane(Light , w);
		w.z = inv(s) * Attenuation;
		w.z = max(w.z , SCALAR_ZERO);
		w.z = min(w.z , SCALAR_ONE);
		if (s.x<SCALAR_ZERO)
		{
			w.z = SCALAR_ZERO;
		}
		w.z = max(w.z , MinW.z);
		tmp = tmp - Light;
		s.z = SCALAR_ONE + abs(s.z);
		T = Tangente(N);
		T = normalise(T);
		w.x = half.x + Scale.x * (tmp | T) * s.z;
		T = N ^ T;
		T = normalise(T);
		w.y = half.y + Scale.y * (tmp | T) * s.z;
	[DIFFUSE]
		oDiffuse = w.z * Color;
	[MAPPING0]
		oTexture0.x = w.x;
		oTexture0.y = w.y;
	[RENDER_STATE]
		Blend					False
		Texture[0]				Tex
		AddressU[0]				Clamp
		AddressV[0]				Clamp
		ColorOp[0]				Modulate
		ColorArg1[0]			Diffuse
		ColorArg2[0]			Texture
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[END]
)";

// Slot 12: slot 10 taking the texture offset from the point where the light's
// mirror image in the surface's plane is seen from Camera.
const char scene_script_lightdir_s[] = R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST half=0.5,0.5,0.5,0.0;
	CONST up=0.0,-1.0,0.0;	
	CONST up2=1.0,0.0,0.0;	
	CONST SMALLF=0.9;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	VECTOR Light;
	VECTOR Attenuation;
	VECTOR Color;
	VECTOR Scale;
	VECTOR MinW;
	MATRIX VIEW;
	VECTOR Camera;
	TEXTURE Tex;
[MACROS]
Tangente(v)
 {
		s.x = (up | v);
		s.y = SCALAR_ZERO - s.x;
		if (s.x<SCALAR_ZERO)
		{
			s.x = s.y;
		}
		temp1 = tgt(up , v);
		temp2 = tgt(up2 , v);
		if (s.x>SMALLF.x)
		{
			temp = temp2;
		}
		else
		{
			temp = temp1;
		}
		temp;
 }
[TECHNIQUE]	All Cards
[PASS0]
	[POSITION]
		tmp = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		oPos = tmp *4 VIEWPROJ;
		w = equation(N , tmp);
		s = plane(Light , w);
		s.w = plane(Camera , w);
		w.z = inv(s) * Attenuation;
		w.z = max(w.z , SCALAR_ZERO);
		w.z = min(w.z , SCALAR_ONE);
		if (s.x<SCALAR_ZERO)
		{
			w.z = SCALAR_ZERO;
		}
		w.z = max(w.z , MinW.z);
		T = s + s.xxxx;
		w.w = s.w / T;
		T = Light - s.xxxx * N;
		T = T - s.xxxx * N;
		T = T - Camera;
		T = Camera + w.wwww * T;
		tmp = tmp - T;
		s.z = SCALAR_ONE + abs(s.z);
		T = Tangente(N);
		T = normalise(T);
		w.x = half.x + Scale.x * (tmp | T) * s.z;
		T = N ^ T;
		T = normalise(T);
		w.y = half.y + Scale.y * (tmp | T) * s.z;
	[DIFFUSE]
		oDiffuse = w.z * Color;
	[MAPPING0]
		oTexture0.x = w.x;
		oTexture0.y = w.y;
	[RENDER_STATE]
		Blend					True
		SrcBlend				One
		DstBlend				One
		Texture[0]				Tex
		AddressU[0]				Clamp
		AddressV[0]				Clamp
		ColorOp[0]				Modulate
		ColorArg1[0]			Diffuse
		ColorArg2[0]			Texture
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[END]
)";

// Slot 13: slot 12 without blending.
const char scene_script_lightdir_start_s[] = R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST half=0.5,0.5,0.5,0.0;
	CONST up=0.0,-1.0,0.0;	
	CONST up2=1.0,0.0,0.0;	
	CONST SMALLF=0.9;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	VECTOR Light;
	VECTOR Attenuation;
	VECTOR Color;
	VECTOR Scale;
	VECTOR MinW;
	MATRIX VIEW;
	VECTOR Camera;
	TEXTURE Tex;
[MACROS]
Tangente(v)
 {
		s.x = (up | v);
		s.y = SCALAR_ZERO - s.x;
		if (s.x<SCALAR_ZERO)
		{
			s.x = s.y;
		}
		temp1 = tgt(up , v);
		temp2 = tgt(up2 , v);
		if (s.x>SMALLF.x)
		{
			temp = temp2;
		}
		else
		{
			temp = temp1;
		}
		temp;
 }
[TECHNIQUE]	All Cards
[PASS0]
	[POSITION]
		tmp = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		oPos = tmp *4 VIEWPROJ;
		w = equation(N , tmp);
		s = plane(Light , w);
		s.w = plane(Camera , w);
		w.z = inv(s) * Attenuation;
		w.z = max(w.z , SCALAR_ZERO);
		w.z = min(w.z , SCALAR_ONE);
		if (s.x<SCALAR_ZERO)
		{
			w.z = SCALAR_ZERO;
		}
		w.z = max(w.z , MinW.z);
		T = s + s.xxxx;
		w.w = s.w / T;
		T = Light - s.xxxx * N;
		T = T - s.xxxx * N;
		T = T - Camera;
		T = Camera + w.wwww * T;
		tmp = tmp - T;
		s.z = SCALAR_ONE + abs(s.z);
		T = Tangente(N);
		T = normalise(T);
		w.x = half.x + Scale.x * (tmp | T) * s.z;
		T = N ^ T;
		T = normalise(T);
		w.y = half.y + Scale.y * (tmp | T) * s.z;
	[DIFFUSE]
		oDiffuse = w.z * Color;
	[MAPPING0]
		oTexture0.x = w.x;
		oTexture0.y = w.y;
	[RENDER_STATE]
		Blend					False
		Texture[0]				Tex
		AddressU[0]				Clamp
		AddressV[0]				Clamp
		ColorOp[0]				Modulate
		ColorArg1[0]			Diffuse
		ColorArg2[0]			Texture
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[END]
)";

// Slot 14: slot 10 with position and normal blended over four PALETTE
// matrices instead of WORLD.
const char scene_script_lightdir_w[] = R"([VERTEXFORMAT]
	XYZ NORMAL BLEND TEX0
[DEFINES]
	CONST half=0.5,0.5,0.5,0.0;
	CONST up=0.0,-1.0,0.0;	
	CONST up2=1.0,0.0,0.0;	
	CONST SMALLF=0.9;
	MATRIX PALETTE[10];
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	VECTOR Light;
	VECTOR Attenuation;
	VECTOR Color;
	VECTOR Scale;
	VECTOR MinW;
	TEXTURE Tex;
[MACROS]
Tangente(v)
 {
		s.x = (up | v);
		s.y = SCALAR_ZERO - s.x;
		if (s.x<SCALAR_ZERO)
		{
			s.x = s.y;
		}
		temp1 = tgt(up , v);
		temp2 = tgt(up2 , v);
		if (s.x>SMALLF.x)
		{
			temp = temp2;
		}
		else
		{
			temp = temp1;
		}
		temp;
 }
[TECHNIQUE]	All Cards
[PASS0]
	[POSITION]
		w = iPos *4 PALETTE[iWIndices.x];
		tmp = iWeights.x * w;
		w = iPos *4 PALETTE[iWIndices.y];
		w = iWeights.y * w;
		tmp = tmp + w;
		w = iPos *4 PALETTE[iWIndices.z];
		w = iWeights.z * w;
		tmp = tmp + w;
		w = iPos *4 PALETTE[iWIndices.w];
		w = iWeights.w * w;
		tmp = tmp + w;
		T = iNorm *3 PALETTE[iWIndices.x];
		N = iWeights.x * T;
		T = iNorm *3 PALETTE[iWIndices.y];
		T = iWeights.y * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.z];
		T = iWeights.z * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.w];
		T = iWeights.w * T;
		N = N + T;
		N = normalise(N);
		oPos = tmp *4 VIEWPROJ;
      w = equation(N , tmp);
		s = plane(Light , w);
		w.z = inv(s) * Attenuation;
		w.z = max(w.z , SCALAR_ZERO);
		w.z = min(w.z , SCALAR_ONE);
		if (s.x<SCALAR_ZERO)
		{
			w.z = SCALAR_ZERO;
		}
		w.z = max(w.z , MinW.z);
		tmp = tmp - Light;
		s.z = SCALAR_ONE + abs(s.z);
		T = Tangente(N);
		T = normalise(T);
		w.x = half.x + Scale.x * (tmp | T) * s.z;
		T = N ^ T;
		T = normalise(T);
		w.y = half.y + Scale.y * (tmp | T) * s.z;
	[DIFFUSE]
		oDiffuse = w.z * Color;
	[MAPPING0]
		oTexture0.x = w.x;
		oTexture0.y = w.y;
	[RENDER_STATE]
		Blend					True
		SrcBlend				One
		DstBlend				One
		Texture[0]				Tex
		AddressU[0]				Clamp
		AddressV[0]				Clamp
		ColorOp[0]				Modulate
		ColorArg1[0]			Diffuse
		ColorArg2[0]			Texture
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[END]
)";

// Slot 15: slot 14 without blending.
const char scene_script_lightdir_start_w[] = R"([VERTEXFORMAT]
	XYZ NORMAL BLEND TEX0
[DEFINES]
	CONST half=0.5,0.5,0.5,0.0;
	CONST up=0.0,-1.0,0.0;	
	CONST up2=1.0,0.0,0.0;	
	CONST SMALLF=0.9;
	MATRIX PALETTE[10];
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	VECTOR Light;
	VECTOR Attenuation;
	VECTOR Color;
	VECTOR Scale;
	VECTOR MinW;
	TEXTURE Tex;
[MACROS]
Tangente(v)
 {
		s.x = (up | v);
		s.y = SCALAR_ZERO - s.x;
		if (s.x<SCALAR_ZERO)
		{
			s.x = s.y;
		}
		temp1 = tgt(up , v);
		temp2 = tgt(up2 , v);
		if (s.x>SMALLF.x)
		{
			temp = temp2;
		}
		else
		{
			temp = temp1;
		}
		temp;
 }
[TECHNIQUE]	All Cards
[PASS0]
	[POSITION]
		w = iPos *4 PALETTE[iWIndices.x];
		tmp = iWeights.x * w;
		w = iPos *4 PALETTE[iWIndices.y];
		w = iWeights.y * w;
		tmp = tmp + w;
		w = iPos *4 PALETTE[iWIndices.z];
		w = iWeights.z * w;
		tmp = tmp + w;
		w = iPos *4 PALETTE[iWIndices.w];
		w = iWeights.w * w;
		tmp = tmp + w;
		T = iNorm *3 PALETTE[iWIndices.x];
		N = iWeights.x * T;
		T = iNorm *3 PALETTE[iWIndices.y];
		T = iWeights.y * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.z];
		T = iWeights.z * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.w];
		T = iWeights.w * T;
		N = N + T;
		N = normalise(N);
		oPos = tmp *4 VIEWPROJ;
      w = equation(N , tmp);
		s = plane(Light , w);
		w.z = inv(s) * Attenuation;
		w.z = max(w.z , SCALAR_ZERO);
		w.z = min(w.z , SCALAR_ONE);
		if (s.x<SCALAR_ZERO)
		{
			w.z = SCALAR_ZERO;
		}
		w.z = max(w.z , MinW.z);
		tmp = tmp - Light;
		s.z = SCALAR_ONE + abs(s.z);
		T = Tangente(N);
		T = normalise(T);
		w.x = half.x + Scale.x * (tmp | T) * s.z;
		T = N ^ T;
		T = normalise(T);
		w.y = half.y + Scale.y * (tmp | T) * s.z;
	[DIFFUSE]
		oDiffuse = w.z * Color;
	[MAPPING0]
		oTexture0.x = w.x;
		oTexture0.y = w.y;
	[RENDER_STATE]
		Blend					False
		Texture[0]				Tex
		AddressU[0]				Clamp
		AddressV[0]				Clamp
		ColorOp[0]				Modulate
		ColorArg1[0]			Diffuse
		ColorArg2[0]			Texture
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[END]
)";

// Slot 16: the texture alone.
const char scene_script_textureonly[] = R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST one=1.0,1.0,1.0,1.0;
	TEXTURE Tex;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
[TECHNIQUE]	All Cards
[PASS0]
	[POSITION]
		tmp=iPos*4WORLD;
		oPos=tmp*4VIEWPROJ;
	[DIFFUSE]
		oDiffuse=one;
	[MAPPING0]
		oTexture0=iTexture0;
	[RENDER_STATE]
		ShadeMode				Smooth
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[END]
)";

// Slot 18: slot 9 for skinned objects over ten PALETTE matrices.
const char scene_script_weighted[] = R"([VERTEXFORMAT]
	XYZ NORMAL BLEND TEX0
[DEFINES]
	CONST zero;
	CONST one=1.0,1.0,1.0,1.0;
	CONST med=0.5,0.5,0.5,0.5;
	CONST up=0.0,-1.0,0.0;
	CONST up2=1.0,0.0,0.0;
	CONST SMALLF=0.9999,-0.9999;
	CONST two=2.0,2.0,2.0,1.0;
	CONST shine=0.0,0.0,0.0,16.0;
	PSCONST psone=1.0,1.0,1.0,1.0;
	PSCONST pszero=0.0,0.0,0.0,0.0;
	TEXTURE Tex;
	TEXTURE Bump;
	MATRIX WORLD;
	MATRIX REFLEC;
	MATRIX VIEWPROJ;
	VECTOR Ambient;
	VECTOR Camera;
	VECTOR Specular;
	VECTOR Light;
	VECTOR Color;
	VECTOR Attenuation;
	VECTOR Light2;
	VECTOR Color2;
	VECTOR Attenuation2;
	MATRIX PALETTE[10];
[MACROS]
Tangente(v)
 {
		s.x = (up | v);
		s.y = SCALAR_ZERO - s.x;
		if (s.x<SCALAR_ZERO)
		{
			s.x = s.y;
		}
		temp1 = tgt(up , v);
		temp2 = tgt(up2 , v);
		if (s.x>SMALLF.x)
		{
			temp = temp2;
		}
		else
		{
			temp = temp1;
		}
		temp;
 }
[TECHNIQUE]	Shaders
[PASS0]
	[POSITION]
		u = iPos *4 PALETTE[iWIndices.x];
		tPos = iWeights.x * u;
		u = iPos *4 PALETTE[iWIndices.y];
		u = iWeights.y * u;
		tPos = tPos + u;
		u = iPos *4 PALETTE[iWIndices.z];
		u = iWeights.z * u;
		tPos = tPos + u;
		u = iPos *4 PALETTE[iWIndices.w];
		u = iWeights.w * u;
		tPos = tPos + u;
		T = iNorm *3 PALETTE[iWIndices.x];
		N = iWeights.x * T;
		T = iNorm *3 PALETTE[iWIndices.y];
		T = iWeights.y * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.z];
		T = iWeights.z * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.w];
		T = iWeights.w * T;
		N = N + T;
		N = normalise(N);
		u = tPos *4 REFLEC;
		oPos = u *4 VIEWPROJ;
		T = Tangente(N);
		T = normalise(T);
	[DIFFUSE]
		u = Light - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		oDiffuse = temp1 * Color;
	[SPECULAR]
		u = Light - tPos;
		u = normalise(u);
		temp1 = Camera - tPos;
		temp1 = normalise(temp1);
		temp1 = u + temp1;
		temp1 = normalise(temp1);
		s = zero;
		s.x = (N | u);
		s.y = (N | temp1);
		s.w = shine.w;
		s = lit(s);
		s = s.zzzz * Specular;
		s = s * Color;
		u = Light2 - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation2;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		temp2 = (u | N);
		temp2 = max(temp2 , zero);
		temp1 = temp1 * temp2;
		s = s + temp1 * Color2;
		oSpecular = Ambient + s;
	[MAPPING0]
		oTexture0 = iTexture0;
	[MAPPING1]
		u = Light - tPos;
		u = normalise(u);
		s.x = (u | T);
		temp1 = N ^ T;
		s.y = (u | temp1);
		s.z = (u | N);
		s.w = one.x;
		oTexture1 = med - s;
  [SHADER]
		Out = sample(0,Tex0);
		bump = sample(1,Tex0);
		l = coord(Tex1);
		d = dotbx2(bump , l);
		d = d * Diffuse;
		d = d + Specular;
		Out = Out * d;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					False
		Texture[0]				Tex
		Texture[1]				Bump
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
		Mip[0]					Linear
		Mip[1]					Linear
[TECHNIQUE]	Dot3
[PASS0]
	[POSITION]
		u = iPos *4 PALETTE[iWIndices.x];
		tPos = iWeights.x * u;
		u = iPos *4 PALETTE[iWIndices.y];
		u = iWeights.y * u;
		tPos = tPos + u;
		u = iPos *4 PALETTE[iWIndices.z];
		u = iWeights.z * u;
		tPos = tPos + u;
		u = iPos *4 PALETTE[iWIndices.w];
		u = iWeights.w * u;
		tPos = tPos + u;
		T = iNorm *3 PALETTE[iWIndices.x];
		N = iWeights.x * T;
		T = iNorm *3 PALETTE[iWIndices.y];
		T = iWeights.y * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.z];
		T = iWeights.z * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.w];
		T = iWeights.w * T;
		N = N + T;
		N = normalise(N);
		u = tPos *4 REFLEC;
		oPos = u *4 VIEWPROJ;
		T = Tangente(N);
		T = normalise(T);
	[DIFFUSE]
		u = Light - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		temp2 = (u | N);
		temp2 = max(temp2 , zero);
		temp1 = temp1 * temp2;
		s = temp1 * Color;
		u = Light2 - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation2;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		temp2 = (u | N);
		temp2 = max(temp2 , zero);
		temp1 = temp1 * temp2;
		s = s + temp1 * Color2;
		oDiffuse = Ambient + s;
	[MAPPING0]
		oTexture0 = iTexture0;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					False
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[PASS1]
	[DIFFUSE]
		u = Light - tPos;
		u = normalise(u);
		s.x = (u | T);
		temp1 = N ^ T;
		s.y = (u | temp1);
		s.z = (u | N);
		s.w = one.x;
		oDiffuse = med + med * s;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					True
		SrcBlend				DstColor
		DstBlend				Zero
		Texture[0]				Bump
		ColorOp[0]				Dot3
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			False
		TextureCoordinate[0]	TexCoo0
[TECHNIQUE]	All cards
[PASS0]
	[POSITION]
		u = iPos *4 PALETTE[iWIndices.x];
		tPos = iWeights.x * u;
		u = iPos *4 PALETTE[iWIndices.y];
		u = iWeights.y * u;
		tPos = tPos + u;
		u = iPos *4 PALETTE[iWIndices.z];
		u = iWeights.z * u;
		tPos = tPos + u;
		u = iPos *4 PALETTE[iWIndices.w];
		u = iWeights.w * u;
		tPos = tPos + u;
		T = iNorm *3 PALETTE[iWIndices.x];
		N = iWeights.x * T;
		T = iNorm *3 PALETTE[iWIndices.y];
		T = iWeights.y * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.z];
		T = iWeights.z * T;
		N = N + T;
		T = iNorm *3 PALETTE[iWIndices.w];
		T = iWeights.w * T;
		N = N + T;
		N = normalise(N);
		u = tPos *4 REFLEC;
		oPos = u *4 VIEWPROJ;
		T = Tangente(N);
		T = normalise(T);
	[DIFFUSE]
		u = Light - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		temp2 = (u | N);
		temp2 = max(temp2 , zero);
		temp1 = temp1 * temp2;
		s = temp1 * Color;
		u = Light2 - tPos;
		temp1 = norme(u);
		temp1 = temp1 * Attenuation2;
		temp1 = one - temp1;
		temp1 = max(temp1 , zero);
		u = normalise(u);
		temp2 = (u | N);
		temp2 = max(temp2 , zero);
		temp1 = temp1 * temp2;
		s = s + temp1 * Color2;
		oDiffuse = Ambient + s;
	[MAPPING0]
		oTexture0 = iTexture0;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					False
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[END]
)";

// Slot 19: the texture alone on a skinned object.
const char scene_script_texonly_weighted[] = R"([VERTEXFORMAT]
	XYZ NORMAL BLEND TEX0
[DEFINES]
	CONST zero;
	CONST one=1.0,1.0,1.0,1.0;
	TEXTURE Tex;
	MATRIX PALETTE[10];
	MATRIX WORLD;
	MATRIX VIEWPROJ;
[TECHNIQUE]	All cards
[PASS0]
	[POSITION]
		tmp=iPos*4PALETTE[iWIndices.x];
		u=iWeights.x*tmp;
		tmp=iPos*4PALETTE[iWIndices.y];
		tmp=iWeights.y*tmp;
		u=u+tmp;
		tmp=iPos*4PALETTE[iWIndices.z];
		tmp=iWeights.z*tmp;
		u=u+tmp;
		tmp=iPos*4PALETTE[iWIndices.w];
		tmp=iWeights.w*tmp;
		u=u+tmp;
		tmp=u;
		oPos=tmp*4VIEWPROJ;
	[DIFFUSE]
		oDiffuse=one;
	[MAPPING0]
		oTexture0=iTexture0;
	[RENDER_STATE]
		ShadeMode				Smooth
		Blend					False
		Texture[0]				Tex
		ColorOp[0]				Modulate
		ColorArg1[0]			Texture 
		ColorArg2[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
		Mip[0]					Linear
[END]
)";

// Slot 20: slot 21 for skinned objects over ten PALETTE matrices.
const char scene_script_shadows_weighted[] = R"([VERTEXFORMAT]
	XYZ NORMAL BLEND TEX0
[DEFINES]
	CONST zero;
	CONST one=1.0,1.0,1.0,1.0;
	CONST SMALLF=0.1,0.1,0.1,0.1;
	MATRIX PALETTE[10];
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	MATRIX VIEW;
	MATRIX PROJNEARPLANE;
	VECTOR Light;
	VECTOR Len;
	VECTOR ZNear;
[TECHNIQUE]	All cards
[PASS0]
	[POSITION]
		u = iPos *4 PALETTE[iWIndices.x];
		tmp = iWeights.x * u;
		u = iPos *4 PALETTE[iWIndices.y];
		u = iWeights.y * u;
		tmp = tmp + u;
		u = iPos *4 PALETTE[iWIndices.z];
		u = iWeights.z * u;
		tmp = tmp + u;
		u = iPos *4 PALETTE[iWIndices.w];
		u = iWeights.w * u;
		tmp = tmp + u;
		s = iNorm *3 PALETTE[iWIndices.x];
		N = iWeights.x * s;
		s = iNorm *3 PALETTE[iWIndices.y];
		s = iWeights.y * s;
		N = N + s;
		s = iNorm *3 PALETTE[iWIndices.z];
		s = iWeights.z * s;
		N = N + s;
		s = iNorm *3 PALETTE[iWIndices.w];
		s = iWeights.w * s;
		N = N + s;
		u = tmp - Light;
		u = normalise( u );
		s = slt( (u | N) , zero );
		s = s * Len * iTexture0.x;
		u = tmp + s * u;
		s = u *4 VIEW;
		if ( s.z > ZNear.z )
		{
			p = u;
		}
		else
		{
			p = u *4 PROJNEARPLANE;
		}
		oPos = p *4 VIEWPROJ;
	[RENDER_STATE]
		ZBuffer					True
		ZBufferWrite			False
		RenderTarget			Stencil
		Cull					Ccw
		Stencil					Increment
		TextureCoordinate[0]	TexCoo0
[PASS1]
	[POSITION]
		u = iPos *4 PALETTE[iWIndices.x];
		tmp = iWeights.x * u;
		u = iPos *4 PALETTE[iWIndices.y];
		u = iWeights.y * u;
		tmp = tmp + u;
		u = iPos *4 PALETTE[iWIndices.z];
		u = iWeights.z * u;
		tmp = tmp + u;
		u = iPos *4 PALETTE[iWIndices.w];
		u = iWeights.w * u;
		tmp = tmp + u;
		s = iNorm *3 PALETTE[iWIndices.x];
		N = iWeights.x * s;
		s = iNorm *3 PALETTE[iWIndices.y];
		s = iWeights.y * s;
		N = N + s;
		s = iNorm *3 PALETTE[iWIndices.z];
		s = iWeights.z * s;
		N = N + s;
		s = iNorm *3 PALETTE[iWIndices.w];
		s = iWeights.w * s;
		N = N + s;
		u = tmp - Light;
		u = normalise( u );
		s = slt( (u | N) , zero );
		s = s * Len * iTexture0.x;
		u = tmp + s * u;
		s = u *4 VIEW;
		if ( s.z > ZNear.z )
		{
			p = u;
		}
		else
		{
			p = u *4 PROJNEARPLANE;
		}
		oPos = p *4 VIEWPROJ;
	[RENDER_STATE]
		ZBuffer					True
		ZBufferWrite			False
		RenderTarget			Stencil
		Cull					Cw
		Stencil					Decrement
		TextureCoordinate[0]	TexCoo0
[END]
)";

// Slot 21: the stencil shadow volume (two passes, counter-clockwise faces
// increment, clockwise faces decrement).
const char scene_script_shadows_inside[] = R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST zero;
	CONST one=1.0,1.0,1.0,1.0;
	CONST SMALLF=0.1,0.1,0.1,0.1;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	MATRIX VIEW;
	MATRIX PROJNEARPLANE;
	VECTOR Light;
	VECTOR Len;
	VECTOR ZNear;
[TECHNIQUE]	All cards
[PASS0]
	[POSITION]
		tmp = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		u = tmp - Light;
		u = normalise( u );
		s = slt( (u | N) , zero );
		s = s * Len * iTexture0.x;
		u = tmp + s * u;
		s = u *4 VIEW;
		if ( s.z > ZNear.z )
		{
			p = u;
		}
		else
		{
			p = u *4 PROJNEARPLANE;
		}
		oPos = p *4 VIEWPROJ;
	[RENDER_STATE]
		ZBuffer					True
		ZBufferWrite			False
		RenderTarget			Stencil
		Cull					Ccw
		Stencil					Increment
		TextureCoordinate[0]	TexCoo0
[PASS1]
	[POSITION]
		tmp = iPos *4 WORLD;
		N = iNorm *3 WORLD;
		u = tmp - Light;
		u = normalise( u );
		s = slt( (u | N) , zero );
		s = s * Len * iTexture0.x;
		u = tmp + s * u;
		s = u *4 VIEW;
		if ( s.z > ZNear.z )
		{
			p = u;
		}
		else
		{
			p = u *4 PROJNEARPLANE;
		}
		oPos = p *4 VIEWPROJ;
	[RENDER_STATE]
		ZBuffer					True
		ZBufferWrite			False
		RenderTarget			Stencil
		Cull					Cw
		Stencil					Decrement
		TextureCoordinate[0]	TexCoo0
[END]
)";

// Slot 22: depth only; the colour is blended away.
const char scene_script_void[] = R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	CONST one=1.0,1.0,1.0,1.0;
	MATRIX WORLD;
	MATRIX VIEWPROJ;
[TECHNIQUE]	All Cards
[PASS0]
	[POSITION]
		tmp=iPos*4WORLD;
		oPos=tmp*4VIEWPROJ;
	[DIFFUSE]
		oDiffuse=one;
	[RENDER_STATE]
		Blend					True
		SrcBlend				Zero
		DstBlend				One
		ColorOp[0]				SelectArg1
		ColorArg1[0]			Diffuse
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		TextureCoordinate[0]	TexCoo0
[END]
)";

// Slot 23: bump-mapped objects with an environment map.
const char scene_script_bump_envmap[] = R"([VERTEXFORMAT]
	XYZ NORMAL TEX0
[DEFINES]
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	VECTOR VECLIGHT;
	VECTOR CAMERA;
	VECTOR AMBIENT;
	CONST zero;
	CONST one=1.0,1.0,1.0,1.0;
	CONST med=0.5,0.3;
	TEXTURE Tex;
	TEXTURE Env;
	TEXTURE Bump;
	PSCONST psone=0.2,0.2,0.8,1.0;
	
[TECHNIQUE]	Model2x
[PASS0]
	[POSITION]
		tPos = iPos *4 WORLD;
		tNorm = iNorm *3 WORLD;
       ldir = tPos - CAMERA;
       ldir = normalise( ldir );
       N = tNorm + tNorm + ldir;
       N = normalise( N );
       ripoux.x = ( tNorm | VECLIGHT );
		oPos = tPos *4 VIEWPROJ;
	[DIFFUSE]
		oDiffuse.x = AMBIENT.x - min( ripoux.x , zero.x );
		oDiffuse.y = AMBIENT.x - min( ripoux.x , zero.x );
		oDiffuse.z = AMBIENT.x - min( ripoux.x , zero.x );
		oDiffuse.w = one.x;
	[MAPPING0]
		oTexture0.x = iTexture0.x;
		oTexture0.y = iTexture0.y;
	[MAPPING1]
		oTexture1.x = med.x - med.x * N.x;
		oTexture1.y = med.x + med.x * N.y;
   [SHADER] 
		r1 = coord(Tex1); 
		r1.zw = psone.aa;	 
		r2 = sample(2,Tex0);	 
		r2 = psone * r2; 
		r2 = r1 + r2; 
		Out = sample(0,Tex0); 
		r1 = sample(1,r2); 
		Out = Out + r1; 
		Out = Out * Diffuse; 
	[RENDER_STATE]
		ShadeMode				Smooth
		Texture[0]				Tex
		Texture[1]				Env
		Texture[2]				Bump
		ZBuffer					True
		TextureCoordinate[0]	TexCoo0
		Mip[0]					Linear
		Mip[1]					Linear
		Mip[2]					Linear
		Mag[0]					Linear
		Mag[1]					Linear
		Mag[2]					Linear
		Min[0]					Linear
		Min[1]					Linear
		Min[2]					Linear
[END]
)";

// The wave surface of first-set objects: vertex colours red and green carry
// the position across the surface, which drives the wave.
const char scene_script_wave[] = R"([VERTEXFORMAT]
	XYZ DIFFUSE TEX0
[DEFINES]
	MATRIX WORLD;
	MATRIX VIEWPROJ;
	CONST K=0.2,0.5,3.0,3.0;
	CONST PI=3.14159,3,4;
	CONST color=1.0,1.0,1.0,1.0;
	CONST zero=;
  VECTOR d;
	TEXTURE Tex;
[TECHNIQUE]	All cards
[PASS0]
	[POSITION]
		tPos=iPos*4WORLD;
		s1.x=iDiffuse.x*PI.y +d.x;
		dep=sin(s1);
		s2.x=iDiffuse.y*PI.z +d.y;
		dep2=cos(s2);
		s1.x=iDiffuse.x*PI.x;
		factor=sin(s1);
		s1.x=iDiffuse.y*PI.x;
		factor=factor*sin(s1);
		tPos.y=tPos.y-factor*max(dep2.x*K.y,zero.x);
		oPos=tPos*4VIEWPROJ;
	[DIFFUSE]
		oDiffuse.x=color.x-dep.x;
		oDiffuse.y=color.y-dep.y;
		oDiffuse.z=color.z-dep.z;
		oDiffuse.w=color.w-dep.w;
	[MAPPING0]
		oTexture0.x=iTexture0.x+dep2.x*K.x;
		oTexture0.y=iTexture0.y+dep.x*K.x;
	[RENDER_STATE]
		Texture[0]				Tex
		ShadeMode				Smooth
		Blend					False
		ColorOp[0]				SelectArg2
		ColorArg1[0]			Diffuse 
		ColorArg2[0]			Texture
		AlphaOp[0]				Disable
		ColorOp[1]				Disable
		AlphaOp[1]				Disable
		Cull					Ccw
		ZBuffer					True
		ZBufferWrite			True
		TextureCoordinate[0]	TexCoo0
[END]
)";

// The index is the effect slot, so the order of the entries must not change: entry 9, for example,
// is scene_script_bump_shaders. Entries 0, 1 and 17 are null because they have no text here; slot
// 1, the decal effect, is compiled from shadow_effect_script by the plant shadow code. The
// creation code hands an entry to the compiler without testing it, so a slot may join its visiting
// order only once it has a script in this table. The wave script is not listed, as it belongs to
// no built-in slot.
const char *const scene_builtin_script[SCENE_BUILTIN_SCRIPT_SLOTS] = {
    nullptr,
    nullptr,
    scene_script_texbumplightdir,
    scene_script_texbumplightdir_w,
    scene_script_texbumplightdir_s,
    scene_script_ref,
    scene_script_bump,
    scene_script_bump2,
    scene_script_shadowobjtree,
    scene_script_bump_shaders,
    scene_script_lightdir,
    scene_script_lightdir_start,
    scene_script_lightdir_s,
    scene_script_lightdir_start_s,
    scene_script_lightdir_w,
    scene_script_lightdir_start_w,
    scene_script_textureonly,
    nullptr,
    scene_script_weighted,
    scene_script_texonly_weighted,
    scene_script_shadows_weighted,
    scene_script_shadows_inside,
    scene_script_void,
    scene_script_bump_envmap,
};

// Runs parallel to scene_builtin_script, with null at the same indices, so a new script needs an
// entry in both tables. The name is logged before the slot's script is compiled, so a compiler
// message in the log belongs to the name above it. Slots 6 and 9 log the same text; they are told
// apart by order, since slot 6 is visited before slot 9 when both are created in one run.
const char *const scene_builtin_log_name[SCENE_BUILTIN_SCRIPT_SLOTS] = {
    nullptr,
    nullptr,
    "EFFECT_SCRIPT_TEXBUMPLIGHTDIR",
    "EFFECT_SCRIPT_TEXBUMPLIGHTDIR_W",
    "EFFECT_SCRIPT_TEXBUMPLIGHTDIR_S",
    "EFFECT_SCRIPT_REF",
    "EFFECT_SCRIPT_BUMP",
    "EFFECT_SCRIPT_BUMP2",
    "EFFECT_SCRIPT_SHADOWOBJTREE",
    "EFFECT_SCRIPT_BUMP",
    "EFFECT_SCRIPT_LIGHTDIR",
    "EFFECT_SCRIPT_LIGHTDIR_START",
    "EFFECT_SCRIPT_LIGHTDIR_S",
    "EFFECT_SCRIPT_LIGHTDIR_START_S",
    "EFFECT_SCRIPT_LIGHTDIR_W",
    "EFFECT_SCRIPT_LIGHTDIR_START_W",
    "EFFECT_SCRIPT_TEXTUREONLY",
    nullptr,
    "EFFECT_SCRIPT_WEIGHTED",
    "EFFECT_SCRIPT_TEXONLY_WEIGHTED",
    "EFFECT_SCRIPT_SHADOWS_WEIGHTED",
    "EFFECT_SCRIPT_SHADOWS_INSIDE",
    "EFFECT_SCRIPT_VOID",
    "EFFECT_SCRIPT_BUMP_ENVMAP",
};
