// The start-up files: the window and server settings, the install folder, the
// network game's eviction list, the interface texts with the credits, the
// story of a new game, and the font (the system's DejaVu Sans).
#include <string>
#include <vector>

#include "base/file_reader.h"
#include "tools/sample_data/sample_names.h"
#include "tools/sample_data/sample_tree.h"

namespace {

// The program reads config.txt word by word and ignores a last word with no
// line end after it, so the closing brace gets one.
const char kConfig[] =
    "CONFIG\n"
    "{\n"
    "SCREENX=640\n"
    "SCREENY=480\n"
    "SERVER=\"127.0.0.1\"\n"
    "}\n";

// A relative install folder: config.data, Levels/ and Captures/ go under it.
const char kRepertoire[] =
    "[Path]\n"
    "GamePath=inst/\n";

// In a network game the client's hero joins from its own marker: the host
// must not create it as a bot as well.
const char kEviction[] =
    "1\n"
    "data/heroine_blue.txt\n";

// The 24 interface texts in the order of their roles. The menu centres its
// lines on a third of the screen, and the first lines of the options pass
// beside the picture at its right: a label, with the marks of the selected
// line around it, must end before the picture.
const char *const kInterfaceTexts[24] = {
    "Play",                                 // main menu
    "Options",
    "Credits",
    "Start at level",
    "Quit",
    "Choose your heroine",                  // hero selection
    "Screen",                               // options labels
    "Music",
    "Sounds",
    "Bump maps",
    "Glow",
    "Back",
    "640 x 480",                            // resolutions 0, 1, 2
    "800 x 600",
    "1024 x 768",
    "Off",                                  // bump maps 0, 1
    "On",
    "Off",                                  // glow 0, 1
    "On",
    "Off",                                  // music and sound effects 0, 1
    "On",
    "You found:",                           // pick-up message, before the item's name
    "Level completed!",
    "You died...",
};

// The credits scroll up centred on a third of the screen, beside the picture
// at its right: a line must be short enough to end before the picture.
const char *const kCreditLines[] = {
    "BRIMHOLT",
    "",
    "Game, engine",
    "The Brimholt",
    "developers",
    "",
    "Sample data",
    "made by its",
    "generator",
    "",
    "Lettering",
    "DejaVu Sans",
    "",
    "Thank you",
    "for playing",
};

// The story column is narrow (two fifths of the screen) and every line is
// stretched to its width: a line must be short enough to keep its word gaps.
// The letter gaps come on top of that width, so a line whose words fill it
// runs on into the picture at the column's right.
const char *const kStoryLines[] = {
    "In Brimholt long ago",
    "the yard rang with",
    "markets and songs.",
    "",
    "Then the keep's men",
    "turned on the town,",
    "and its gates stayed",
    "shut for a hundred",
    "winters.",
    "",
    "Tonight a heroine",
    "climbs the yard wall.",
    "Past the guard and",
    "the heavy door,",
    "the hall lies open.",
    "",
    "Walk with the arrows,",
    "act with Space,",
    "let nothing stop you.",
};

std::string lines_then_end(const std::vector<std::string> &lines) {
    std::string text;
    for (const std::string &line : lines) text += line + "\n";
    return text + "[END]";
}

std::string credits_text() {
    std::vector<std::string> lines(std::begin(kInterfaceTexts), std::end(kInterfaceTexts));
    lines.push_back("-");  // the spare line the reader skips
    lines.insert(lines.end(), std::begin(kCreditLines), std::end(kCreditLines));
    return lines_then_end(lines);
}

void copy_font(SampleOutput *out) {
    std::vector<uint8_t> font;
    if (!file_read_all(kSampleSystemFont, &font) || font.empty()) {
        fprintf(stderr, "make_sample_data: cannot read the font %s (Debian: fonts-dejavu-core)\n", kSampleSystemFont);
        out->ok = false;
        return;
    }
    sample_write_bytes(out, "data/fonts/qov.fnt", font);
}

}  // namespace

void sample_write_startup(SampleOutput *out) {
    sample_write_text(out, "config.txt", kConfig);
    sample_write_text(out, "repertoire.ini", kRepertoire);
    sample_write_text(out, "data/bots_eviction.txt", kEviction);
    sample_write_text(out, "data/credits.txt", credits_text());
    sample_write_text(out, "data/story.txt",
                      lines_then_end(std::vector<std::string>(std::begin(kStoryLines), std::end(kStoryLines))));
    copy_font(out);
}
