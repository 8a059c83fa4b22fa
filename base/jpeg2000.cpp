#include "base/jpeg2000.h"

#include <openjpeg.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/file_reader.h"
#include "base/image_alpha.h"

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

constexpr int64_t kMaxPixels = (int64_t)1 << 26;
constexpr int32_t kMaxSide = 16384;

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
};

OPJ_SIZE_T source_read(void *buffer, OPJ_SIZE_T n, void *user)
{
    MemorySource *s = (MemorySource *)user;
    if (s->pos >= s->length) return (OPJ_SIZE_T)-1;
    size_t k = s->length - s->pos < n ? s->length - s->pos : n;
    memcpy(buffer, s->data + s->pos, k);
    s->pos += k;
    return k;
}

OPJ_OFF_T source_skip(OPJ_OFF_T n, void *user)
{
    MemorySource *s = (MemorySource *)user;
    if (n < 0) return -1;
    size_t k = s->length - s->pos < (size_t)n ? s->length - s->pos : (size_t)n;
    s->pos += k;
    return (OPJ_OFF_T)k;
}

OPJ_BOOL source_seek(OPJ_OFF_T n, void *user)
{
    MemorySource *s = (MemorySource *)user;
    if (n < 0 || (size_t)n > s->length) return OPJ_FALSE;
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

inline uint8_t sample_at(const opj_image_comp_t &c, int32_t x, int32_t y, int32_t width, int32_t height)
{
    // Components may be sub-sampled: each is read at its own resolution.
    size_t cx = c.w == (OPJ_UINT32)width ? (size_t)x : (size_t)x * c.w / (size_t)width;
    size_t cy = c.h == (OPJ_UINT32)height ? (size_t)y : (size_t)y * c.h / (size_t)height;
    return (uint8_t)(c.data[cy * c.w + cx] & 0xFF);
}

// Converts the decoded components; three-component pixels get alpha 255 and
// *rgb tells that the image was RGB, so the loader can give them its own alpha.
bool convert(const opj_image_t *img, ImageBuffer *image, bool *rgb)
{
    if (!img || img->numcomps == 0 || !img->comps) return false;
    const int32_t width = (int32_t)img->comps[0].w, height = (int32_t)img->comps[0].h;
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide) return false;
    const uint32_t used = img->numcomps > 4 ? 4 : img->numcomps;
    for (uint32_t c = 0; c < used; c++)
        if (!img->comps[c].data || img->comps[c].w == 0 || img->comps[c].h == 0) return false;
    const size_t pixels = (size_t)width * height;
    const bool grey = used == 1;
    uint8_t *out = (uint8_t *)malloc(grey ? pixels : pixels * 4);
    if (!out) return false;
    uint8_t *o = out;
    for (int32_t y = 0; y < height; y++) {
        for (int32_t x = 0; x < width; x++) {
            if (grey) {
                *o++ = sample_at(img->comps[0], x, y, width, height);
                continue;
            }
            if (used == 2) {
                o[0] = o[1] = o[2] = sample_at(img->comps[0], x, y, width, height);
                o[3] = sample_at(img->comps[1], x, y, width, height);
            } else {
                o[0] = sample_at(img->comps[0], x, y, width, height);
                o[1] = sample_at(img->comps[1], x, y, width, height);
                o[2] = sample_at(img->comps[2], x, y, width, height);
                if (used == 4) {
                    o[3] = sample_at(img->comps[3], x, y, width, height);
                } else {
                    o[3] = 255;
                }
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

bool decode_codestream(const uint8_t *data, size_t length, ImageBuffer *image, bool *rgb)
{
    MemorySource source{data, length, 0};
    opj_stream_t *stream = opj_stream_create(OPJ_J2K_STREAM_CHUNK_SIZE, OPJ_TRUE);
    opj_codec_t *codec = opj_create_decompress(OPJ_CODEC_J2K);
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
            // Refuse absurd sizes before the codec allocates for them.
            const int64_t w = (int64_t)img->x1 - img->x0, h = (int64_t)img->y1 - img->y0;
            if (w > 0 && h > 0 && w <= kMaxSide && h <= kMaxSide && w * h <= kMaxPixels)
                ok = opj_decode(codec, stream, img) && opj_end_decompress(codec, stream);
        }
    }
    if (ok) ok = convert(img, image, rgb);
    // Everything the codec handed out is released before returning.
    if (img) opj_image_destroy(img);
    if (codec) opj_destroy_codec(codec);
    if (stream) opj_stream_destroy(stream);
    return ok;
}

bool decode_found(size_t length, const uint8_t *data, ImageBuffer *image, bool *rgb)
{
    *rgb = false;
    int64_t at = j2kimg_find_codestream(data, length);
    if (at < 0) return false;
    return decode_codestream(data + at, length - (size_t)at, image, rgb);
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

bool j2kimg_decode_memory(size_t length, const uint8_t *data, ImageBuffer *image)
{
    bool rgb = false;
    return decode_found(length, data, image, &rgb);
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
        ok = decode_found(length, bytes, image, &rgb);
    }
    j2kimg_alloc_free_all(table);
    return ok;
}

bool j2kimg_decode_file(const char *path, ImageBuffer *image, int alpha_mode)
{
    std::vector<uint8_t> data;
    if (!file_read_all(path, &data)) return false;
    bool rgb = false;
    bool ok = decode_found(data.size(), data.data(), image, &rgb);
    if (ok && rgb) image_apply_j2k_alpha(image, alpha_mode, j2kimg_alpha_value);
    return ok;
}

uint8_t *j2kimg_encode(const ImageBuffer *image, int quality, size_t *length)
{
    *length = 0;
    if (!image || !image->pixels || image->width <= 0 || image->height <= 0) return nullptr;
    if (image->width > kMaxSide || image->height > kMaxSide) return nullptr;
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
