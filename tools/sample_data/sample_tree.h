// The sample-data generator: the whole tree the game needs to start and play,
// written under one install folder. Each part writes its own files; the file
// names one part reads from another are in sample_names.h.
#pragma once
#include <string>

#include "tools/sample_data/sample_output.h"

// Writes every part in order; false when any file could not be written.
bool sample_write_tree(const std::string &root);

// config.txt, repertoire.ini, data/bots_eviction.txt, data/credits.txt,
// data/story.txt and the font.
void sample_write_startup(SampleOutput *out);
// The interface pictures (data/gfx, data/sky, data/images) and the loading
// pictures the levels name.
void sample_write_pictures(SampleOutput *out);
// The menu music and the level music.
void sample_write_music(SampleOutput *out);
// data/defines.txt, the texture bank, the levels with their scripts and
// tutorial, the object models and textures, the sound effects defines.txt names.
void sample_write_levels(SampleOutput *out);
// The character files, their MD2 models, pictures and sounds.
void sample_write_characters(SampleOutput *out);
