// The sample characters: the two heroines (one model, two skins) and the
// guard, each a definition file with its MD2 model, colour and height
// pictures, four sounds and its program.
//
// Every file gives every keyword the character reader keeps from the file
// read before it (SCALE, VIE, the FICHIER_ paths, CSURF, CDEATH, the sound
// files), so that no file depends on the order the game loads them in.
#include <string>

#include "tools/sample_data/sample_character_parts.h"
#include "tools/sample_data/sample_names.h"
#include "tools/sample_data/sample_tree.h"
#include "tools/writers/wav_writer.h"

namespace {

// The player's control. The arrows turn and walk, Space uses the nearest
// door, lever or pickable item and strikes when there is none (a blow lands
// on the object ahead it took as target, so that a crate breaks), Tab jumps, P
// drinks a potion, 1 to 4 choose the next attack: blows, a fireball, a
// thunder or the gem's power.
//
// The script language reads keywords as substrings: names avoid them, "if"
// is followed by a blank, and there is neither "!=" nor a unary minus.
const char kHeroProgram[] = R"(PROG
{
void OPEN()
{
THIS.State=IDLE;
THIS.Mode=0;
THIS.var2=0;
}
void LOOP()
{
Potions();
choose_attack();
if (Right()>0)
{
THIS.Angle=THIS.Angle+3*DT;
}
if (Left()>0)
{
THIS.Angle=THIS.Angle-3*DT;
}
if (THIS.State<2)
{
walk_or_stand();
}
if (THIS.State==JUMP)
{
if (Step()>0)
{
step(DT);
}
}
use_or_strike();
if (THIS.State==HURT)
{
sound_play(0);
}
}
void CLOSE()
{
sound_play(2);
}
void walk_or_stand()
{
THIS.var3=0;
if (Step()>0)
{
step(DT);
THIS.var3=1;
}
if (THIS.var3==0)
{
if (BackStep()>0)
{
step(0-DT*0.6);
THIS.var3=1;
}
}
if (THIS.var3==1)
{
state_walk();
}
if (THIS.var3==0)
{
state_idle();
}
}
void use_or_strike()
{
if (Action()==0)
{
THIS.var2=0;
}
if (Action()>0)
{
if (THIS.var2==0)
{
THIS.var2=1;
if (THIS.State<2)
{
strike();
}
}
}
if (Action2()>0)
{
if (THIS.State<2)
{
state_jump();
sound_play(3);
}
}
}
void strike()
{
if (run_script_object_closer()==0)
{
if (target_object()==0)
{
search_objects();
}
state_hit();
sound_play(1);
}
}
void choose_attack()
{
if (Weapon1()>0)
{
mode_normal();
}
if (Weapon2()>0)
{
mode_fireballs();
}
if (Weapon3()>0)
{
mode_thunders();
}
if (Weapon4()>0)
{
THIS.Mode=4;
}
}
}
)";

// The guard stands its ground until an opponent comes within reach of its
// senses (8 units, all around: Dir is cleared before the search), calls out,
// walks up to it with the movement's wall tests, and fights it at close range
// with the fighting behaviour (approach, charge, strike, back off).
const char kGuardProgram[] = R"(PROG
{
void OPEN()
{
THIS.State=IDLE;
THIS.Rest=4;
THIS.var1=0;
THIS.var2=0;
}
void LOOP()
{
Dir.x=0.0;
Dir.y=0.0;
Dir.z=0.0;
ia_basic_stuffs(1);
if (target_ennemi()>0)
{
engage();
}
if (target_ennemi()==0)
{
THIS.var2=0;
if (THIS.State<2)
{
state_idle_or_rest();
}
}
if (THIS.State==HURT)
{
sound_play(0);
}
}
void CLOSE()
{
sound_play(2);
}
void engage()
{
if (THIS.var2==0)
{
THIS.var2=1;
sound_play(3);
}
THIS.var3=distance_to_ennemi();
if (THIS.var3>299)
{
THIS.var1=0;
goto_ennemi();
THIS.Angle=rotation_update();
move(DT);
if (THIS.State<2)
{
state_walk();
}
}
if (THIS.var3<300)
{
ia_basic_fight1(0);
if (THIS.State<2)
{
THIS.var3=distance_to_ennemi();
if (THIS.var3>160)
{
state_walk();
}
if (THIS.var3<161)
{
state_idle();
}
}
}
}
}
)";

struct CharacterFile {
    std::string comment;   // the file's first lines, each starting with "#"
    int vie, gender, non_player;
    std::string model, image, bump;
    std::string sounds[VOICE_CUE_COUNT];
    const char *program;
};

std::string quoted(const std::string &text) { return "\"" + text + "\""; }

std::string character_text(const CharacterFile &c)
{
    std::string t = c.comment;
    t += "DATA\n{\n";
    t += "SCALE=" + std::to_string(kSampleCharacterScale) + "\nVIE=" + std::to_string(c.vie) + "\nGENDER=" + std::to_string(c.gender) +
         "\nNON_PLAYER=" + std::to_string(c.non_player) + "\nATTACKPOSE=1\nNO_TESSELATE=1\nSHADOWS=1\nDRAW=1\n";
    t += "FICHIER_MD2=" + quoted(c.model) + "\nFICHIER_IMAGE=" + quoted(c.image) + "\nFICHIER_BUMP=" +
         quoted(c.bump) + "\n";
    // No weapon model: the sword is part of the figure. The weapon pictures
    // and the alternative models (read only with WEAPON3) name the main ones.
    t += "FICHIER_IMAGE_W=" + quoted(c.image) + "\nFICHIER_BUMP_W=" + quoted(c.bump) + "\n";
    for (const char *slot : {"FICHIER_W1_MD2", "FICHIER_W1_MD2_W", "FICHIER_W2_MD2", "FICHIER_W2_MD2_W"})
        t += std::string(slot) + "=" + quoted(c.model) + "\n";
    t += "ANIM\n{\n"
         "STAND=\"stand\"\nCSTAND=2\n"
         "RUN=\"run\"\nCRUN=2\n"
         "ATTACK=\"attack\"\nCATTACK=6\nVATTACK=1\n"
         "HURT=\"pain\"\nCHURT=1\n"
         "JUMP=\"jump\"\nCJUMP=2\n"
         "DEATH=\"death\"\nCDEATH=2\n"
         "CSURF=1\n"
         "}\n}\n";
    t += "SOUND\n{\nNB=" + std::to_string(VOICE_CUE_COUNT) + "\n";
    for (int n = 0; n < VOICE_CUE_COUNT; n++)
        t += "SND:" + std::to_string(n) + "\n{\nFILE=" + quoted(c.sounds[n]) +
             "\nRATE=" + std::to_string(kSampleVoiceRate) + "\n}\n";
    t += "}\n";
    return t + c.program;
}

void write_picture(SampleOutput *out, const std::string &base_name, const std::vector<uint8_t> &rgba)
{
    ImageBuffer image;
    image.pixels = const_cast<uint8_t *>(rgba.data());
    image.width = image.height = kSampleSkinSize;
    sample_write_png(out, base_name + ".png", image, false);
}

// Writes the four sounds of a voice under the given name; returns their paths.
void write_voice(SampleOutput *out, const std::string &name, const SampleVoice &voice, std::string paths[])
{
    static const char *const cue_names[VOICE_CUE_COUNT] = {"hurt", "attack", "death", "call"};
    for (int cue = 0; cue < VOICE_CUE_COUNT; cue++) {
        paths[cue] = "data/sound/characters/" + name + "_" + cue_names[cue] + ".wav";
        sample_write_bytes(out, paths[cue], wav_write_pcm16(sample_voice_cue(voice, cue), 1, kSampleVoiceRate));
    }
}

// Writes a character's model, pictures and sounds under data/characters/ and
// data/sound/characters/ by its name, then its definition file.
void write_character(SampleOutput *out, const char *file, const std::string &name, CharacterFile *c,
                     const SampleFigureStyle &style, const SampleSkinPalette &palette, const SampleVoice &voice)
{
    const std::string folder = "data/characters/";
    c->model = folder + name + ".md2";
    c->image = folder + name;
    c->bump = folder + name + "_bump";
    sample_write_bytes(out, c->model, md2_writer::write(sample_figure_model(style)));
    write_picture(out, c->image, sample_paint_skin(palette));
    write_picture(out, c->bump, sample_paint_heights(palette));
    write_voice(out, name, voice, c->sounds);
    sample_write_text(out, file, character_text(*c));
}

}  // namespace

void sample_write_characters(SampleOutput *out)
{
    CharacterFile heroine;
    heroine.comment = "# The heroine: the arrows walk and turn, Space uses a door or strikes, Tab jumps,\n"
                      "# P drinks a potion, 1 to 4 choose blows, fireballs, thunders or the gem's power.\n";
    heroine.vie = 100, heroine.gender = 1, heroine.non_player = 0;
    heroine.program = kHeroProgram;
    write_character(out, kSampleHeroFiles[0], "heroine", &heroine, sample_heroine_style(), sample_heroine_palette(),
                    sample_heroine_voice());

    // The same figure, bump picture and voice in other colours.
    CharacterFile blue = heroine;
    blue.comment = "# The heroine in blue: the same figure and controls as data/heroine.txt.\n";
    blue.image = "data/characters/heroine_blue";
    write_picture(out, blue.image, sample_paint_skin(sample_heroine_blue_palette()));
    sample_write_text(out, kSampleHeroFiles[1], character_text(blue));

    CharacterFile guard;
    guard.comment = "# The guard: stands watch, and fights whoever comes near.\n";
    guard.vie = 60, guard.gender = 0, guard.non_player = 1;
    guard.program = kGuardProgram;
    write_character(out, kSampleGuardFile, "guard", &guard, sample_guard_style(), sample_guard_palette(),
                    sample_guard_voice());
}
