// Ogg Vorbis encoder for the sample-data generator and the tests (never linked
// into the game).
#pragma once
#include <dlfcn.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/file_reader.h"

// Encodes interleaved float samples (-1..1) into an Ogg Vorbis file. The
// encoder's setup function lives in libvorbisenc, which the engine itself does
// not link; it is looked up at run time. False when it is not installed.
inline bool write_ogg(const std::string &path, const std::vector<float> &interleaved, int channels, int rate) {
    typedef int (*EncodeInitVbr)(vorbis_info *, long, long, float);
    static void *library = dlopen("libvorbisenc.so.2", RTLD_NOW);
    if (!library)
        return false;
    EncodeInitVbr encode_init_vbr = (EncodeInitVbr)dlsym(library, "vorbis_encode_init_vbr");
    if (!encode_init_vbr)
        return false;

    vorbis_info info;
    vorbis_info_init(&info);
    if (encode_init_vbr(&info, channels, rate, 0.4f) != 0)
        return false;
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1234);

    std::string bytes;
    auto take_pages = [&](bool flush) {
        ogg_page page;
        while (flush ? ogg_stream_flush(&stream, &page) : ogg_stream_pageout(&stream, &page)) {
            bytes.append((const char *)page.header, (size_t)page.header_len);
            bytes.append((const char *)page.body, (size_t)page.body_len);
        }
    };
    ogg_packet header, header_comment, header_code;
    vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &header_comment);
    ogg_stream_packetin(&stream, &header_code);
    take_pages(true);

    const int frames = (int)interleaved.size() / channels;
    const int chunk = 1024;
    int start = 0;
    for (;;) {
        // A last call with 0 frames marks the end of the stream.
        int n = std::min(chunk, frames - start);
        if (n > 0) {
            float **input = vorbis_analysis_buffer(&dsp, n);
            for (int i = 0; i < n; i++)
                for (int c = 0; c < channels; c++)
                    input[c][i] = interleaved[(size_t)(start + i) * channels + c];
        }
        vorbis_analysis_wrote(&dsp, n);
        start += n;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                take_pages(false);
            }
        }
        if (n == 0)
            break;
    }
    take_pages(true);
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return file_write_all(path.c_str(), bytes.data(), bytes.size());
}
