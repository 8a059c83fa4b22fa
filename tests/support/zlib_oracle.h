// zlib as the oracle of our raw DEFLATE streams (no zlib header): tests and
// benchmarks compress and decompress with it to check and compare ours.
#pragma once
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Raw DEFLATE of n bytes at zlib's level and strategy; empty when zlib fails
// (a finished stream is never empty).
inline std::vector<uint8_t> zlib_raw_deflate(const void *in, size_t n, int level = Z_BEST_COMPRESSION,
                                             int strategy = Z_DEFAULT_STRATEGY) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) return {};
    std::vector<uint8_t> out(deflateBound(&z, uLong(n)) + 16);
    z.next_in = static_cast<Bytef *>(const_cast<void *>(in));
    z.avail_in = uInt(n);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int ret = deflate(&z, Z_FINISH);
    out.resize(ret == Z_STREAM_END ? z.total_out : 0);
    deflateEnd(&z);
    return out;
}

inline std::vector<uint8_t> zlib_raw_deflate(const std::vector<uint8_t> &in, int level = Z_BEST_COMPRESSION,
                                             int strategy = Z_DEFAULT_STRATEGY) {
    return zlib_raw_deflate(in.data(), in.size(), level, strategy);
}

// Inflates a raw stream of n bytes into out, which ends up holding at most
// limit bytes; false unless zlib reaches the end of the stream.
inline bool zlib_raw_inflate(const void *in, size_t n, size_t limit, std::vector<uint8_t> *out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    out->assign(limit, 0);
    z.next_in = static_cast<Bytef *>(const_cast<void *>(in));
    z.avail_in = uInt(n);
    z.next_out = out->data();
    z.avail_out = uInt(out->size());
    int ret = inflate(&z, Z_FINISH);
    out->resize(z.total_out);
    inflateEnd(&z);
    return ret == Z_STREAM_END;
}
