// A small painting kit for the generated pictures: a float canvas, gradients,
// soft glows, value noise, parchment and lettering in the system's DejaVu Sans
// through FreeType. Everything is deterministic: the same calls paint the same
// pixels on every run.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/sample_data/sample_output.h"

// A colour with components from 0 to 1.
struct PaintColour {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 1.0f;
};

// width x height pixels of four floats (R, G, B, A, 0..1), rows from the top.
struct PaintCanvas {
    int width = 0;
    int height = 0;
    std::vector<float> rgba;
};

// A grey mask of coverage values 0..1, the size of the canvas it is used on.
struct PaintMask {
    int width = 0;
    int height = 0;
    std::vector<float> value;
};

PaintColour paint_rgb(int r, int g, int b, int a = 255);
PaintColour paint_mix(const PaintColour &from, const PaintColour &to, float t);

PaintCanvas paint_canvas(int width, int height, const PaintColour &fill);
PaintMask paint_mask(int width, int height);
float *paint_pixel(PaintCanvas *canvas, int x, int y);

// Blends colour over pixel (x, y) with coverage 0..1 (times the colour's alpha);
// the pixel's alpha grows as paint covers it.
void paint_blend(PaintCanvas *canvas, int x, int y, const PaintColour &colour, float coverage);
// Adds colour x amount to the pixel's colour and alpha, clamped at 1.
void paint_add(PaintCanvas *canvas, int x, int y, const PaintColour &colour, float amount);

// Top to bottom gradient over the whole canvas (alpha included).
void paint_vertical_gradient(PaintCanvas *canvas, const PaintColour &top, const PaintColour &bottom);
// A soft round glow added around (cx, cy): strength (1 - d / radius)^falloff.
void paint_glow(PaintCanvas *canvas, float cx, float cy, float radius, const PaintColour &colour, float falloff);
// A filled disc with a one-pixel soft edge.
void paint_disc(PaintCanvas *canvas, float cx, float cy, float radius, const PaintColour &colour);
// A line of the given width with soft ends and edges.
void paint_line(PaintCanvas *canvas, float x0, float y0, float x1, float y1, float width, const PaintColour &colour);
// Darkens the canvas towards its edges by up to `amount`.
void paint_vignette(PaintCanvas *canvas, float amount);

// Smooth value noise on an integer lattice that repeats every `period` cells
// (0: never), in 0..1.
float paint_value_noise(float x, float y, uint32_t seed, int period);
// Sums `octaves` of value noise, each twice as fine and half as strong, in 0..1.
// cells: lattice cells across the picture at the first octave; with tile set
// the noise repeats across the picture's edges.
float paint_fractal_noise(float u, float v, int cells, int octaves, uint32_t seed, bool tile);
// Colours every pixel from `low` to `high` by fractal noise.
void paint_noise(PaintCanvas *canvas, const PaintColour &low, const PaintColour &high, int cells, int octaves,
                 uint32_t seed);
// Aged paper: warm noise, darker fibres and stains, burnt edges.
void paint_parchment(PaintCanvas *canvas, uint32_t seed);

// Lettering in DejaVu Sans of pixel size `size`: the text's coverage is added
// to the mask with its baseline at y, starting at x, or centred on x when
// centred is set. False when the font cannot be opened.
bool paint_text_mask(PaintMask *mask, const std::string &text, float x, float y, int size, bool centred);
// Width in pixels of the text at that size (0 when the font cannot be opened).
int paint_text_width(const std::string &text, int size);
// A box blur of the given radius, run twice (close to a Gaussian).
void paint_blur(PaintMask *mask, int radius);
// Paints colour through the mask (coverage = mask value), with an offset.
void paint_through_mask(PaintCanvas *canvas, const PaintMask &mask, const PaintColour &colour, int dx = 0,
                        int dy = 0);
// Lettering with a soft dark shadow and a glow of glow_colour around it.
bool paint_lettering(PaintCanvas *canvas, const std::string &text, float x, float y, int size, bool centred,
                     const PaintColour &colour, const PaintColour &glow_colour);

// The canvas as 8-bit pixels (4 per pixel) in an ImageBuffer over `bytes`.
ImageBuffer paint_image(const PaintCanvas &canvas, std::vector<uint8_t> *bytes);
bool paint_write_png(SampleOutput *out, const std::string &relative, const PaintCanvas &canvas, bool with_alpha);
