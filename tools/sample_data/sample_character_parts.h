// The pieces of the sample characters: a low-poly figure of boxes posed into
// the named MD2 frames, the skin atlas its texture coordinates point into,
// the painted colour and height pictures, and the synthesised voices.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/writers/md2_writer.h"

// Side of the square skin pictures, in pixels (the MD2 skin size).
constexpr int32_t kSampleSkinSize = 256;
// SCALE of the character files, in thousandths: the model files hold the
// figures 1000 / SCALE times their size in the level. The game casts a
// character's fireball SCALE x 0.04 above its feet and tests whether it is in
// view by a sphere of that radius around that point, so this puts both at
// chest height of the 1.78-unit figure.
constexpr int32_t kSampleCharacterScale = 35;
// Sample rate of the character sounds (the RATE the character files give).
constexpr int32_t kSampleVoiceRate = 22050;

// The boxes of a figure. Left and right limbs share one atlas region.
enum SampleFigurePart : int32_t {
    FIGURE_HEAD, FIGURE_CREST, FIGURE_TORSO, FIGURE_PELVIS,
    FIGURE_UPPER_ARM_L, FIGURE_FOREARM_L, FIGURE_UPPER_ARM_R, FIGURE_FOREARM_R,
    FIGURE_THIGH_L, FIGURE_SHIN_L, FIGURE_THIGH_R, FIGURE_SHIN_R,
    FIGURE_FOOT_L, FIGURE_FOOT_R, FIGURE_SWORD,
    FIGURE_PART_COUNT
};
// The faces of a box, as the figure faces them (front is where it looks).
enum SampleBoxFace : int32_t { BOX_FRONT, BOX_RIGHT, BOX_BACK, BOX_LEFT, BOX_TOP, BOX_BOTTOM, BOX_FACE_COUNT };

struct SamplePixelRect {
    int32_t x0, y0, x1, y1;  // x1, y1 one past the last pixel
};
// Where one face of one part lies in the skin atlas. Side faces stand
// upright (the top of the rectangle is the top of the part: for the sword,
// its pommel); the top and bottom faces have the figure's front upwards.
SamplePixelRect sample_figure_face_rect(int32_t part, int32_t face);

// The build of a figure.
struct SampleFigureStyle {
    float shoulder;       // half the distance between the shoulder joints
    float chest_width;    // half width of the torso at the shoulders
    float waist_width;    // half width of the torso at the waist
    float limb;           // half thickness of the upper arm and the thigh
    bool ponytail;        // the crest is a ponytail, else a helmet
    bool skirt;           // the pelvis flares into a short skirt
    float sword_length;
};
SampleFigureStyle sample_heroine_style();
SampleFigureStyle sample_guard_style();
// The figure's frames in order: stand01, stand02, run1, run2, attack1 to
// attack6, pain1, jump1, jump2, death1, death2. Every frame's lowest vertex is
// on the ground (file z 0) but jump2's, which is in the air. The file's units
// are the level's at kSampleCharacterScale.
Md2WriterModel sample_figure_model(const SampleFigureStyle &style);

// The colours of a skin.
struct SampleRgb {
    float r, g, b;  // 0 to 255
};
struct SampleSkinPalette {
    SampleRgb skin, hair, cloth, trim, legs, boots, leather, metal, grip, iris;
    bool helmet;  // the crest is a helmet (else hair), and the arms wear mail
    uint64_t seed;
};
SampleSkinPalette sample_heroine_palette();
SampleSkinPalette sample_heroine_blue_palette();
SampleSkinPalette sample_guard_palette();
// The colour picture (RGBA, 4 bytes per pixel, kSampleSkinSize square) and
// the height picture the bump texture is built from (grey in RGBA).
std::vector<uint8_t> sample_paint_skin(const SampleSkinPalette &palette);
std::vector<uint8_t> sample_paint_heights(const SampleSkinPalette &palette);

// The voices, mono 16-bit at kSampleVoiceRate.
enum SampleVoiceCue : int32_t { VOICE_HURT, VOICE_ATTACK, VOICE_DEATH, VOICE_SHOUT, VOICE_CUE_COUNT };
struct SampleVoice {
    float pitch;      // the speaking pitch, Hz
    float formant;    // scale of the vowel formants (smaller for a deeper voice)
    float metal;      // loudness of a blade ringing in the attack cue
    uint64_t seed;
};
SampleVoice sample_heroine_voice();
SampleVoice sample_guard_voice();
std::vector<int16_t> sample_voice_cue(const SampleVoice &voice, int32_t cue);
