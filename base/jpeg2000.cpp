#include "base/jpeg2000.h"

#include <openjpeg.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/file_reader.h"
#include "base/image_alpha.h"
#include "base/jpeg2000_header.h"
#include "base/log.h"
#include "platform/quit_request.h"

uint8_t j2kimg_alpha_value = 255;

// ---------------------------------------------------------------------------
// Allocation table
// ---------------------------------------------------------------------------

J2kAllocTable *j2kimg_alloc_begin()
{
    J2kAllocTable *table = (J2kAllocTable *)malloc(sizeof(J2kAllocTable));
    if (table) table->count = 0;
    return table;
}

static void *record(J2kAllocTable *table, void *block, size_t size)
{
    if (!block) return nullptr;
    if (table->count >= kJ2kAllocCapacity) {
        free(block);
        return nullptr;
    }
    table->blocks[table->count] = block;
    table->sizes[table->count] = size;
    table->count++;
    return block;
}

void *j2kimg_alloc(J2kAllocTable *table, size_t size)
{
    if (!table) return nullptr;
    return record(table, malloc(size ? size : 1), size);
}

void *j2kimg_alloc_zeroed(J2kAllocTable *table, size_t count, size_t size)
{
    if (!table || (size && count > SIZE_MAX / size)) return nullptr;
    return record(table, calloc(count ? count : 1, size ? size : 1), count * size);
}

void *j2kimg_realloc(J2kAllocTable *table, void *block, size_t new_size)
{
    if (!table) return nullptr;
    for (int32_t i = table->count - 1; i >= 0 && block; i--) {
        if (table->blocks[i] != block) continue;
        void *moved = malloc(new_size ? new_size : 1);
        if (!moved) return nullptr;
        memcpy(moved, block, table->sizes[i] < new_size ? table->sizes[i] : new_size);
        free(block);
        table->blocks[i] = moved;
        table->sizes[i] = new_size;
        return moved;
    }
    return j2kimg_alloc(table, new_size);
}

void j2kimg_alloc_free_all(J2kAllocTable *table)
{
    if (!table) return;
    for (int32_t i = 0; i < table->count; i++) free(table->blocks[i]);
    free(table);
}

// ---------------------------------------------------------------------------
// OpenJPEG streams over memory
// ---------------------------------------------------------------------------

namespace {

void quiet(const char *, void *) {}

void silence(opj_codec_t *codec)
{
    opj_set_info_handler(codec, quiet, nullptr);
    opj_set_warning_handler(codec, quiet, nullptr);
    opj_set_error_handler(codec, quiet, nullptr);
}

struct MemorySource {
    const uint8_t *data;
    size_t length;
    size_t pos;
    bool stopped;  // a read was refused because the program is ending
};

// The codec reads and seeks as it reaches each tile's data (its buffer holds
// a megabyte), so a quit request ends a long decode of a large tiled picture
// at the next tile: every read and seek fails from then on, and the picture
// is not handed over.
bool source_stopped(MemorySource *s)
{
    if (quit_requested()) s->stopped = true;
    return s->stopped;
}

OPJ_SIZE_T source_read(void *buffer, OPJ_SIZE_T n, void *user)
{
    MemorySource *s = (MemorySource *)user;
    if (source_stopped(s) || s->pos >= s->length) return (OPJ_SIZE_T)-1;
    size_t k = s->length - s->pos < n ? s->length - s->pos : n;
    memcpy(buffer, s->data + s->pos, k);
    s->pos += k;
    return k;
}

OPJ_OFF_T source_skip(OPJ_OFF_T n, void *user)
{
    MemorySource *s = (MemorySource *)user;
    if (n < 0 || source_stopped(s)) return -1;
    size_t k = s->length - s->pos < (size_t)n ? s->length - s->pos : (size_t)n;
    s->pos += k;
    return (OPJ_OFF_T)k;
}

OPJ_BOOL source_seek(OPJ_OFF_T n, void *user)
{
    MemorySource *s = (MemorySource *)user;
    if (n < 0 || (size_t)n > s->length || source_stopped(s)) return OPJ_FALSE;
    s->pos = (size_t)n;
    return OPJ_TRUE;
}

struct MemorySink {
    J2kAllocTable *table;
    uint8_t *data;
    size_t capacity;
    size_t length;
    size_t pos;
    bool failed;
};

bool sink_reserve(MemorySink *s, size_t end)
{
    if (end <= s->capacity) return true;
    size_t cap = s->capacity ? s->capacity : 65536;
    while (cap < end) cap *= 2;
    uint8_t *grown = (uint8_t *)j2kimg_realloc(s->table, s->data, cap);
    if (!grown) {
        s->failed = true;
        return false;
    }
    s->data = grown;
    s->capacity = cap;
    return true;
}

OPJ_SIZE_T sink_write(void *buffer, OPJ_SIZE_T n, void *user)
{
    MemorySink *s = (MemorySink *)user;
    if (!sink_reserve(s, s->pos + n)) return (OPJ_SIZE_T)-1;
    memcpy(s->data + s->pos, buffer, n);
    s->pos += n;
    if (s->pos > s->length) s->length = s->pos;
    return n;
}

OPJ_OFF_T sink_skip(OPJ_OFF_T n, void *user)
{
    MemorySink *s = (MemorySink *)user;
    if (n < 0 || !sink_reserve(s, s->pos + (size_t)n)) return -1;
    s->pos += (size_t)n;
    if (s->pos > s->length) s->length = s->pos;
    return n;
}

OPJ_BOOL sink_seek(OPJ_OFF_T n, void *user)
{
    MemorySink *s = (MemorySink *)user;
    if (n < 0 || !sink_reserve(s, (size_t)n)) return OPJ_FALSE;
    s->pos = (size_t)n;
    return OPJ_TRUE;
}

// Why a decoding failed: refused marks a picture the glue declines (beyond a
// limit, or in colours it cannot give), as opposed to a damaged one; stopped
// one whose decoding a quit request cut short.
struct Outcome {
    bool refused = false;
    bool stopped = false;
    char reason[160] = "";
};

bool fail(Outcome *outcome, bool refused, const char *reason)
{
    outcome->refused = refused;
    snprintf(outcome->reason, sizeof outcome->reason, "%s", reason);
    return false;
}

// One component's samples as bytes: signed samples are moved up by half their
// range, and depths other than 8 bits are scaled to 0 .. 255.
struct ComponentBytes {
    const opj_image_comp_t *c;
    int64_t offset, top;  // top: the largest unsigned value at this depth

    explicit ComponentBytes(const opj_image_comp_t &comp) : c(&comp)
    {
        const uint32_t depth = comp.prec < 1 ? 1 : comp.prec > 31 ? 31 : comp.prec;
        offset = comp.sgnd ? int64_t(1) << (depth - 1) : 0;
        top = (int64_t(1) << depth) - 1;
    }

    // The sample for picture pixel (x, y): components may be sub-sampled, and
    // each is read at its own resolution.
    uint8_t at(int32_t x, int32_t y, int32_t width, int32_t height) const
    {
        size_t cx = c->w == (OPJ_UINT32)width ? (size_t)x : (size_t)x * c->w / (size_t)width;
        size_t cy = c->h == (OPJ_UINT32)height ? (size_t)y : (size_t)y * c->h / (size_t)height;
        int64_t v = (int64_t)c->data[cy * c->w + cx] + offset;
        v = v < 0 ? 0 : v > top ? top : v;
        return (uint8_t)(top == 255 ? v : (v * 255 + top / 2) / top);
    }
};

uint8_t clamp_byte(int v)
{
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

// sYCC to RGB (the luma and chroma of IEC 61966-2-1), chroma centred on 128,
// each product truncated toward zero.
void sycc_to_rgb(uint8_t *p)
{
    const int y = p[0], cb = p[1] - 128, cr = p[2] - 128;
    p[0] = clamp_byte(y + (int)(1.402 * (float)cr));
    p[1] = clamp_byte(y - (int)(0.344 * (float)cb + 0.714 * (float)cr));
    p[2] = clamp_byte(y + (int)(1.772 * (float)cb));
}

// Refuses colour spaces whose samples are not RGB or grey and that the glue
// does not convert; an ICC profile is left to the pixels as they are.
bool colours_usable(const opj_image_t *img, Outcome *outcome)
{
    if (img->color_space == OPJ_CLRSPC_CMYK) return fail(outcome, true, "CMYK colours are not supported");
    if (img->color_space == OPJ_CLRSPC_EYCC) return fail(outcome, true, "e-sYCC colours are not supported");
    if (img->icc_profile_buf && img->icc_profile_len == 0)  // the codec's mark for CIELab
        return fail(outcome, true, "CIELab colours are not supported");
    if (img->color_space == OPJ_CLRSPC_SYCC && img->numcomps < 3)
        return fail(outcome, true, "sYCC colours with fewer than 3 components");
    return true;
}

// Converts the decoded components; three-component pixels get alpha 255 and
// *rgb tells that the image was RGB, so the loader can give them its own alpha.
bool convert(const opj_image_t *img, ImageBuffer *image, bool *rgb, Outcome *outcome)
{
    if (!img || img->numcomps == 0 || !img->comps) return fail(outcome, false, "no components");
    if (!colours_usable(img, outcome)) return false;
    const int32_t width = (int32_t)img->comps[0].w, height = (int32_t)img->comps[0].h;
    if (width <= 0 || height <= 0 || width > kJ2kMaxSide || height > kJ2kMaxSide)
        return fail(outcome, false, "no pixels");
    const uint32_t used = img->numcomps > 4 ? 4 : img->numcomps;
    std::vector<ComponentBytes> comps;
    for (uint32_t c = 0; c < used; c++) {
        if (!img->comps[c].data || img->comps[c].w == 0 || img->comps[c].h == 0)
            return fail(outcome, false, "a component without samples");
        comps.emplace_back(img->comps[c]);
    }
    const bool sycc = img->color_space == OPJ_CLRSPC_SYCC;
    const size_t pixels = (size_t)width * height;
    const bool grey = used == 1;
    uint8_t *out = (uint8_t *)malloc(grey ? pixels : pixels * 4);
    if (!out) return fail(outcome, false, "no memory for the pixels");
    uint8_t *o = out;
    for (int32_t y = 0; y < height; y++) {
        for (int32_t x = 0; x < width; x++) {
            if (grey) {
                *o++ = comps[0].at(x, y, width, height);
                continue;
            }
            if (used == 2) {
                o[0] = o[1] = o[2] = comps[0].at(x, y, width, height);
                o[3] = comps[1].at(x, y, width, height);
            } else {
                o[0] = comps[0].at(x, y, width, height);
                o[1] = comps[1].at(x, y, width, height);
                o[2] = comps[2].at(x, y, width, height);
                if (sycc) sycc_to_rgb(o);
                o[3] = used == 4 ? comps[3].at(x, y, width, height) : 255;
            }
            o += 4;
        }
    }
    image->pixels = out;
    image->width = width;
    image->height = height;
    image->has_alpha = (used == 2 || used == 4) ? 1 : 0;
    image->grey = grey ? 1 : 0;
    *rgb = used == 3;
    return true;
}

// Reads the header and decodes the stream with the given codec: a bare code
// stream, or a JP2 file whose colour boxes the codec applies (the palette
// included). *header_read tells whether the codec took the header, *stopped
// whether a quit request cut the decoding short (the codec takes a stream
// that ends early as a cut picture, so its result alone does not tell).
opj_image_t *decode_with(OPJ_CODEC_FORMAT format, const uint8_t *data, size_t length, bool *header_read,
                         bool *stopped)
{
    *header_read = false;
    MemorySource source{data, length, 0, false};
    opj_stream_t *stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    opj_codec_t *codec = opj_create_decompress(format);
    opj_image_t *img = nullptr;
    bool ok = false;
    if (stream && codec) {
        opj_stream_set_read_function(stream, source_read);
        opj_stream_set_skip_function(stream, source_skip);
        opj_stream_set_seek_function(stream, source_seek);
        opj_stream_set_user_data(stream, &source, nullptr);
        opj_stream_set_user_data_length(stream, length);
        silence(codec);
        opj_dparameters_t params;
        opj_set_default_decoder_parameters(&params);
        if (opj_setup_decoder(codec, &params) && opj_read_header(stream, codec, &img) && img) {
            *header_read = true;
            ok = opj_decode(codec, stream, img) && opj_end_decompress(codec, stream);
        }
    }
    if (codec) opj_destroy_codec(codec);
    if (stream) opj_stream_destroy(stream);
    *stopped = source.stopped;
    if ((!ok || source.stopped) && img) {
        opj_image_destroy(img);
        img = nullptr;
    }
    return img;
}

// Colour spaces a bare code stream gives right: none declared, sRGB, grey.
bool plain_colours(const Jp2Boxes &boxes)
{
    return !boxes.has_palette && (boxes.enumerated_colour == 0 || boxes.enumerated_colour == 16 ||
                                  boxes.enumerated_colour == 17);
}

bool decode_found(size_t length, const uint8_t *data, ImageBuffer *image, bool *rgb, Outcome *outcome)
{
    *rgb = false;
    // A JP2 file's code stream lies in its first 'jp2c' box; anything else is
    // searched for the first code stream.
    Jp2Boxes boxes;
    const bool jp2 = j2kimg_read_boxes(data, length, &boxes) && boxes.codestream >= 0;
    const int64_t at = jp2 ? boxes.codestream : j2kimg_find_codestream(data, length);
    if (at < 0) return fail(outcome, false, "no JPEG 2000 code stream");
    const uint8_t *stream = data + at;
    const size_t stream_length = length - (size_t)at;

    J2kShape shape;
    if (!j2kimg_read_shape(stream, stream_length, &shape)) return fail(outcome, false, "the code stream is damaged");
    char reason[sizeof outcome->reason];
    if (j2kimg_refusal(shape, reason, sizeof reason)) return fail(outcome, true, reason);
    if (jp2 && boxes.has_palette && !boxes.has_component_map)
        return fail(outcome, true, "a palette without a component mapping");

    opj_image_t *img = nullptr;
    bool header_read = false, stopped = false;
    if (jp2 && boxes.has_header) {
        img = decode_with(OPJ_CODEC_JP2, data, length, &header_read, &stopped);
        // Boxes the codec does not take are passed over, as long as the code
        // stream alone gives the colours they declare.
        if (!header_read && !stopped && !plain_colours(boxes))
            return fail(outcome, true, "its colour boxes cannot be read");
    }
    if (!header_read && !stopped) img = decode_with(OPJ_CODEC_J2K, stream, stream_length, &header_read, &stopped);
    if (stopped) {
        outcome->stopped = true;
        return fail(outcome, false, "the program is ending");
    }
    if (!img) return fail(outcome, false, "the code stream is damaged");
    const bool ok = convert(img, image, rgb, outcome);
    // Everything the codec handed out is released before returning.
    opj_image_destroy(img);
    return ok;
}

}  // namespace

int64_t j2kimg_find_codestream(const uint8_t *data, size_t length)
{
    if (!data || length < 5) return -1;
    for (size_t i = 0; i + 5 <= length; i++)
        if (data[i] == 0xFF && data[i + 1] == 0x4F && data[i + 2] == 0xFF && data[i + 3] == 0x51)
            return (int64_t)i;
    return -1;
}

// Pictures refused by the limits or for their colours are reported by the
// memory and chunk readers too (their callers report damage in their own
// terms); the file reader reports every failure.
bool j2kimg_decode_memory(size_t length, const uint8_t *data, ImageBuffer *image)
{
    bool rgb = false;
    Outcome outcome;
    const bool ok = decode_found(length, data, image, &rgb, &outcome);
    if (!ok && outcome.refused) log_message("jpeg2000", "a picture in memory is refused: %s", outcome.reason);
    return ok;
}

bool j2kimg_read_file_chunk(FILE *file, ImageBuffer *image)
{
    uint8_t len_bytes[4];
    if (!file || fread(len_bytes, 1, 4, file) != 4) return false;
    const uint32_t length = len_bytes[0] | (len_bytes[1] << 8) | (len_bytes[2] << 16) | ((uint32_t)len_bytes[3] << 24);
    // The length comes from the file: never trust it beyond what the file holds.
    long here = ftell(file);
    if (here < 0 || fseek(file, 0, SEEK_END) != 0) return false;
    long end = ftell(file);
    if (end < here || fseek(file, here, SEEK_SET) != 0) return false;
    if ((uint64_t)length > (uint64_t)(end - here)) {
        fseek(file, 0, SEEK_END);
        return false;
    }
    J2kAllocTable *table = j2kimg_alloc_begin();
    uint8_t *bytes = (uint8_t *)j2kimg_alloc(table, length);
    bool ok = false;
    if (bytes && fread(bytes, 1, length, file) == length) {
        bool rgb = false;
        Outcome outcome;
        ok = decode_found(length, bytes, image, &rgb, &outcome);
        if (!ok && outcome.refused)
            log_message("jpeg2000", "a picture chunk at offset %ld is refused: %s", here - 4, outcome.reason);
    }
    j2kimg_alloc_free_all(table);
    return ok;
}

bool j2kimg_decode_file(const char *path, ImageBuffer *image, int alpha_mode)
{
    std::vector<uint8_t> data;
    if (!file_read_all(path, &data)) return false;
    bool rgb = false;
    Outcome outcome;
    bool ok = decode_found(data.size(), data.data(), image, &rgb, &outcome);
    // A decoding that the program's end cut short is no fault of the file.
    if (!ok && !outcome.stopped)
        log_message("jpeg2000", "%s: %s: %s", path, outcome.refused ? "picture refused" : "not a usable picture",
                    outcome.reason);
    if (ok && rgb) image_apply_j2k_alpha(image, alpha_mode, j2kimg_alpha_value);
    return ok;
}

uint8_t *j2kimg_encode(const ImageBuffer *image, int quality, size_t *length)
{
    *length = 0;
    if (!image || !image->pixels || image->width <= 0 || image->height <= 0) return nullptr;
    if (image->width > kJ2kMaxSide || image->height > kJ2kMaxSide) return nullptr;
    const uint32_t w = (uint32_t)image->width, h = (uint32_t)image->height;
    const int comps = image->grey ? 1 : image->has_alpha ? 4 : 3;
    const int src_bpp = image->grey ? 1 : 4;

    opj_image_cmptparm_t cp[4];
    memset(cp, 0, sizeof cp);
    for (int c = 0; c < comps; c++) {
        cp[c].dx = cp[c].dy = 1;
        cp[c].w = w;
        cp[c].h = h;
        cp[c].prec = 8;
        cp[c].sgnd = 0;
    }
    opj_image_t *img = opj_image_create((OPJ_UINT32)comps, cp, comps == 1 ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
    if (!img) return nullptr;
    img->x0 = img->y0 = 0;
    img->x1 = w;
    img->y1 = h;
    const size_t pixels = (size_t)w * h;
    for (int c = 0; c < comps; c++) {
        OPJ_INT32 *dst = img->comps[c].data;
        const uint8_t *src = image->pixels + c;
        for (size_t i = 0; i < pixels; i++, src += src_bpp) dst[i] = *src;
    }

    opj_cparameters_t params;
    opj_set_default_encoder_parameters(&params);
    params.tcp_numlayers = 1;
    params.cp_disto_alloc = 1;
    // Target size in 64 bits; a target at or above the raw size means lossless.
    const int64_t target = (int64_t)h * w * quality * 3 / 100;
    const int64_t raw = (int64_t)pixels * comps;
    params.tcp_rates[0] = target >= raw ? 0.0f : (float)((double)raw / (double)(target > 0 ? target : 1));
    params.tcp_mct = comps >= 3 ? 1 : 0;
    params.numresolution = 6;
    // The codec needs at least one sample per band at the lowest resolution.
    while (params.numresolution > 1 && ((w >> (params.numresolution - 1)) == 0 || (h >> (params.numresolution - 1)) == 0))
        params.numresolution--;
    params.cblockw_init = 64;
    params.cblockh_init = 64;
    params.irreversible = 0;  // reversible 5/3 wavelet, no quantisation

    J2kAllocTable *table = j2kimg_alloc_begin();
    MemorySink sink{table, nullptr, 0, 0, 0, false};
    opj_codec_t *codec = opj_create_compress(OPJ_CODEC_J2K);
    opj_stream_t *stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_FALSE);
    bool ok = false;
    if (table && codec && stream) {
        silence(codec);
        opj_stream_set_write_function(stream, sink_write);
        opj_stream_set_skip_function(stream, sink_skip);
        opj_stream_set_seek_function(stream, sink_seek);
        opj_stream_set_user_data(stream, &sink, nullptr);
        ok = opj_setup_encoder(codec, &params, img) && opj_start_compress(codec, img, stream) &&
             opj_encode(codec, stream) && opj_end_compress(codec, stream);
    }
    if (stream) opj_stream_destroy(stream);  // flushes into the sink
    if (codec) opj_destroy_codec(codec);
    opj_image_destroy(img);
    uint8_t *result = nullptr;
    if (ok && !sink.failed && sink.length > 0) {
        result = (uint8_t *)malloc(sink.length);
        if (result) {
            memcpy(result, sink.data, sink.length);
            *length = sink.length;
        }
    }
    j2kimg_alloc_free_all(table);
    return result;
}

int j2kimg_encode_to_file(FILE *file, const ImageBuffer *image, int quality)
{
    size_t length = 0;
    uint8_t *code = j2kimg_encode(image, quality, &length);
    if (!code) return 1;
    if (length > 0xFFFFFFFFu || !file) {
        free(code);
        return 1;
    }
    uint8_t len_bytes[4] = {(uint8_t)length, (uint8_t)(length >> 8), (uint8_t)(length >> 16), (uint8_t)(length >> 24)};
    bool ok = fwrite(len_bytes, 1, 4, file) == 4 && fwrite(code, 1, length, file) == length;
    free(code);
    return ok ? 0 : 1;
}
