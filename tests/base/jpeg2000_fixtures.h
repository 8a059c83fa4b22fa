// JPEG 2000 files made by the tests and the fuzz target: pictures of any
// depth, sign, sub-sampling and colour space through OpenJPEG's own encoder
// (lossless, one resolution), JP2 boxes written by hand where the encoder
// writes none (a palette, other colour spaces), and bare main headers that
// ask for more than the decoder may give.
#pragma once
#include <openjpeg.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace j2k_fixture {

using Bytes = std::vector<uint8_t>;

struct Component {
    uint32_t depth;
    bool is_signed;
    uint32_t dx, dy;  // sub-sampling
};

// Sample of component c at its own coordinates (x, y).
using SampleAt = std::function<int32_t(int c, int x, int y)>;

struct Sink {
    Bytes bytes;
    size_t pos = 0;
};

inline OPJ_SIZE_T sink_write(void *data, OPJ_SIZE_T n, void *user)
{
    Sink *s = static_cast<Sink *>(user);
    if (s->pos + n > s->bytes.size()) s->bytes.resize(s->pos + n);
    memcpy(&s->bytes[s->pos], data, n);
    s->pos += n;
    return n;
}

inline OPJ_OFF_T sink_skip(OPJ_OFF_T n, void *user)
{
    Sink *s = static_cast<Sink *>(user);
    s->pos += (size_t)n;
    if (s->pos > s->bytes.size()) s->bytes.resize(s->pos);
    return n;
}

inline OPJ_BOOL sink_seek(OPJ_OFF_T n, void *user)
{
    Sink *s = static_cast<Sink *>(user);
    s->pos = (size_t)n;
    if (s->pos > s->bytes.size()) s->bytes.resize(s->pos);
    return OPJ_TRUE;
}

// A code stream (OPJ_CODEC_J2K) or a JP2 file whose colour box names the
// colour space (OPJ_CODEC_JP2); empty when the encoder fails.
inline Bytes encode(OPJ_CODEC_FORMAT format, int width, int height, const std::vector<Component> &components,
                    OPJ_COLOR_SPACE space, const SampleAt &sample)
{
    std::vector<opj_image_cmptparm_t> params(components.size());
    memset(params.data(), 0, sizeof(params[0]) * params.size());
    for (size_t c = 0; c < components.size(); c++) {
        opj_image_cmptparm_t &p = params[c];
        p.dx = components[c].dx;
        p.dy = components[c].dy;
        p.w = (width + p.dx - 1) / p.dx;
        p.h = (height + p.dy - 1) / p.dy;
        p.prec = components[c].depth;
        p.sgnd = components[c].is_signed ? 1 : 0;
    }
    opj_image_t *image = opj_image_create((OPJ_UINT32)params.size(), params.data(), space);
    if (!image) return {};
    image->x0 = image->y0 = 0;
    image->x1 = (OPJ_UINT32)width;
    image->y1 = (OPJ_UINT32)height;
    for (size_t c = 0; c < params.size(); c++)
        for (uint32_t y = 0; y < params[c].h; y++)
            for (uint32_t x = 0; x < params[c].w; x++)
                image->comps[c].data[y * params[c].w + x] = sample((int)c, (int)x, (int)y);
    opj_cparameters_t coding;
    opj_set_default_encoder_parameters(&coding);
    coding.tcp_numlayers = 1;
    coding.tcp_rates[0] = 0;  // lossless
    coding.cp_disto_alloc = 1;
    coding.numresolution = 1;
    Sink sink;
    opj_codec_t *codec = opj_create_compress(format);
    opj_stream_t *stream = opj_stream_create(1 << 16, OPJ_FALSE);
    opj_stream_set_write_function(stream, sink_write);
    opj_stream_set_skip_function(stream, sink_skip);
    opj_stream_set_seek_function(stream, sink_seek);
    opj_stream_set_user_data(stream, &sink, nullptr);
    const bool ok = opj_setup_encoder(codec, &coding, image) && opj_start_compress(codec, image, stream) &&
                    opj_encode(codec, stream) && opj_end_compress(codec, stream);
    opj_stream_destroy(stream);
    opj_destroy_codec(codec);
    opj_image_destroy(image);
    return ok ? sink.bytes : Bytes();
}

inline void put32(Bytes *b, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8) b->push_back((uint8_t)(v >> s));
}

inline void put16(Bytes *b, uint32_t v)
{
    b->push_back((uint8_t)(v >> 8));
    b->push_back((uint8_t)v);
}

inline Bytes box(const char *type, const Bytes &contents)
{
    Bytes b;
    put32(&b, (uint32_t)(8 + contents.size()));
    b.insert(b.end(), type, type + 4);
    b.insert(b.end(), contents.begin(), contents.end());
    return b;
}

// Sets EnumCS of the first colour box of a JP2 file (12 CMYK, 14 CIELab,
// 16 sRGB, 17 grey, 18 sYCC, 24 e-sYCC).
inline void set_enumerated_colour(Bytes *jp2, uint32_t colour)
{
    for (size_t i = 0; i + 11 <= jp2->size(); i++)
        if (!memcmp(&(*jp2)[i], "colr", 4)) {
            for (int k = 0; k < 4; k++) (*jp2)[i + 7 + k] = (uint8_t)(colour >> (24 - 8 * k));
            return;
        }
}

// The JP2 boxes around a code stream of one 8-bit component: signature, file
// type, header (image header, sRGB colour, optionally a palette of RGB entries
// with its component mapping; header_boxes replaces the whole header's
// contents when given), and the code stream.
inline Bytes jp2_around(const Bytes &codestream, int width, int height, const std::vector<uint32_t> &palette,
                        bool component_map, const Bytes *header_boxes = nullptr)
{
    Bytes signature = {0x0D, 0x0A, 0x87, 0x0A};
    Bytes file_type = {'j', 'p', '2', ' ', 0, 0, 0, 0, 'j', 'p', '2', ' '};
    Bytes header;
    if (header_boxes) {
        header = *header_boxes;
    } else {
        Bytes ihdr;
        put32(&ihdr, (uint32_t)height);
        put32(&ihdr, (uint32_t)width);
        put16(&ihdr, 1);
        ihdr.insert(ihdr.end(), {7, 7, 0, 0});  // 8 bits, wavelet, colour space known, no IPR
        Bytes colr = {1, 0, 0};
        put32(&colr, 16);
        header = box("ihdr", ihdr);
        Bytes c = box("colr", colr);
        header.insert(header.end(), c.begin(), c.end());
        if (!palette.empty()) {
            Bytes pclr;
            put16(&pclr, (uint32_t)palette.size());
            pclr.insert(pclr.end(), {3, 7, 7, 7});
            for (uint32_t rgb : palette) pclr.insert(pclr.end(), {(uint8_t)(rgb >> 16), (uint8_t)(rgb >> 8), (uint8_t)rgb});
            Bytes p = box("pclr", pclr);
            header.insert(header.end(), p.begin(), p.end());
            if (component_map) {
                Bytes cmap;
                for (uint8_t column = 0; column < 3; column++) cmap.insert(cmap.end(), {0, 0, 1, column});
                Bytes m = box("cmap", cmap);
                header.insert(header.end(), m.begin(), m.end());
            }
        }
    }
    Bytes out = box("jP  ", signature);
    for (const Bytes &b : {box("ftyp", file_type), box("jp2h", header), box("jp2c", codestream)})
        out.insert(out.end(), b.begin(), b.end());
    return out;
}

// A main header and one empty tile part: width x height pixels in tiles of
// tile_w x tile_h, components of 8 bits with the given sub-sampling, code
// blocks of 2^(block_log2 / 2) square in the main header, and a tile-part
// coding style with blocks of 2^(tile_block_log2 / 2) square when that is
// not 0.
inline Bytes main_header(uint32_t width, uint32_t height, uint32_t tile_w, uint32_t tile_h, int components,
                         int block_log2 = 12, int tile_block_log2 = 0, uint32_t dx = 1)
{
    Bytes b = {0xFF, 0x4F, 0xFF, 0x51};
    put16(&b, 38 + 3 * components);
    put16(&b, 0);
    for (uint32_t v : {width, height, 0u, 0u, tile_w, tile_h, 0u, 0u}) put32(&b, v);
    put16(&b, (uint32_t)components);
    for (int c = 0; c < components; c++) b.insert(b.end(), {7, (uint8_t)dx, 1});
    auto coding_style = [&b](int log2) {
        const uint8_t exponent = (uint8_t)(log2 / 2 - 2);
        b.insert(b.end(), {0xFF, 0x52, 0, 12, 0, 0, 0, 1, 0, 0, exponent, exponent, 0, 1});
    };
    coding_style(block_log2);
    b.insert(b.end(), {0xFF, 0x5C, 0, 4, 0x40, 0x40});  // no quantisation, 2 guard bits
    const size_t tile_part = b.size();
    b.insert(b.end(), {0xFF, 0x90, 0, 10, 0, 0, 0, 0, 0, 0, 0, 1});
    if (tile_block_log2) coding_style(tile_block_log2);
    b.insert(b.end(), {0xFF, 0x93, 0, 0, 0, 0});
    const uint32_t part_length = (uint32_t)(b.size() - tile_part);
    for (int k = 0; k < 4; k++) b[tile_part + 6 + k] = (uint8_t)(part_length >> (24 - 8 * k));
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

// A main header and one empty tile part of one 8-bit component, side x side
// pixels in one tile, with the given decomposition levels, precincts of
// 2^precinct_log2 square at every resolution, code blocks of 64 x 64 and the
// given layers: the header alone sets how many precincts and packets the
// decoder lays out.
inline Bytes precinct_header(uint32_t side, int levels, int precinct_log2, uint32_t layers)
{
    Bytes b = {0xFF, 0x4F, 0xFF, 0x51};
    put16(&b, 41);
    put16(&b, 0);
    for (uint32_t v : {side, side, 0u, 0u, side, side, 0u, 0u}) put32(&b, v);
    put16(&b, 1);
    b.insert(b.end(), {7, 1, 1});
    b.insert(b.end(), {0xFF, 0x52});
    put16(&b, (uint32_t)(13 + levels));
    b.insert(b.end(), {1, 0});  // precinct sizes given, layer-resolution-component-position order
    put16(&b, layers);
    b.insert(b.end(), {0, (uint8_t)levels, 4, 4, 0, 1});
    for (int r = 0; r <= levels; r++) b.push_back((uint8_t)(precinct_log2 * 0x11));
    b.insert(b.end(), {0xFF, 0x5C});
    put16(&b, (uint32_t)(3 + 3 * levels + 1));
    b.push_back(0x40);  // no quantisation, 2 guard bits
    for (int band = 0; band < 3 * levels + 1; band++) b.push_back(8 << 3);
    b.insert(b.end(), {0xFF, 0x90, 0, 10, 0, 0, 0, 0, 0, 0, 0, 1, 0xFF, 0x93});
    b.insert(b.end(), 8, 0);
    b.insert(b.end(), {0xFF, 0xD9});
    return b;
}

}  // namespace j2k_fixture
