// Inner loops shared by the MOD and XM channel renderers.
//
// A channel frame is v = trunc(amplitude * (a + f * (b - a))) with a and b the
// two interpolation points and f the position's fraction, split into
// left = trunc(v * pan) and right = v - left. The position advances by the
// step in single precision, one addition per frame.
//
// modplay_render_run renders groups of four frames with the same float
// operations four lanes at a time (so the output is identical to the frame
// by frame rule); it stops before the first group in which one index needs
// the frame-by-frame path (a loop wrap or the end of the data), which the
// caller then takes for one frame.
#pragma once
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

inline void modplay_put_frame(int16_t *out, float amplitude, float pan, int32_t a, int32_t b, float f) {
    int32_t v = int32_t(amplitude * (float(a) + f * float(b - a)));
    int32_t left = int32_t(float(v) * pan);
    out[0] = int16_t(left);
    out[1] = int16_t(v - left);
}

// lane(i, &a, &b) gives the two points for index i, or false when index i
// needs the frame-by-frame path. Returns the number of frames rendered.
// Groups whose indices lie below direct_limit - 1 read their points straight
// from data (i and i + 1), and groups inside [mirror_low, mirror_high) read
// them mirrored (mirror - i and the one before it, the way back of a
// ping-pong loop); either way they skip the lane calls. The step is never
// negative, so the last lane of a group has the highest index.
struct ModplayDirect {
    int32_t limit;
    int32_t mirror_low = INT32_MAX;
    int32_t mirror_high = 0;
    int32_t mirror = 0;
};

template <class Lane>
inline int32_t modplay_render_run(float *position, float step, int32_t frames, float amplitude, float pan,
                                  const int16_t *data, ModplayDirect direct, const Lane &lane, int16_t *out) {
#if defined(__SSE2__)
    float pos = *position;
    int32_t k = 0;
    const __m128 amp4 = _mm_set1_ps(amplitude), pan4 = _mm_set1_ps(pan);
    while (frames - k >= 4) {
        float p1 = pos + step, p2 = p1 + step, p3 = p2 + step;
        __m128 p = _mm_setr_ps(pos, p1, p2, p3);
        __m128i index = _mm_cvttps_epi32(p);
        alignas(16) int32_t i[4];
        _mm_store_si128(reinterpret_cast<__m128i *>(i), index);
        __m128i va, vb;
        if (i[3] + 1 < direct.limit) {
            // Each lane's two points are adjacent: one 32-bit load holds both.
            int32_t pair[4];
            for (int n = 0; n < 4; n++) memcpy(&pair[n], data + i[n], 4);
            __m128i pairs = _mm_setr_epi32(pair[0], pair[1], pair[2], pair[3]);
            va = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
            vb = _mm_srai_epi32(pairs, 16);
        } else if (i[0] >= direct.mirror_low && i[3] < direct.mirror_high) {
            int32_t pair[4];
            for (int n = 0; n < 4; n++) memcpy(&pair[n], data + direct.mirror - i[n] - 1, 4);
            __m128i pairs = _mm_setr_epi32(pair[0], pair[1], pair[2], pair[3]);
            va = _mm_srai_epi32(pairs, 16);
            vb = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
        } else {
            int32_t a0, a1, a2, a3, b0, b1, b2, b3;
            if (!(lane(i[0], &a0, &b0) && lane(i[1], &a1, &b1) && lane(i[2], &a2, &b2) &&
                  lane(i[3], &a3, &b3)))
                break;
            // Built from registers: four scalar stores read back as one vector
            // would stall on store forwarding.
            va = _mm_setr_epi32(a0, a1, a2, a3);
            vb = _mm_setr_epi32(b0, b1, b2, b3);
        }
        __m128 f = _mm_sub_ps(p, _mm_cvtepi32_ps(index));
        __m128 x = _mm_add_ps(_mm_cvtepi32_ps(va), _mm_mul_ps(f, _mm_cvtepi32_ps(_mm_sub_epi32(vb, va))));
        __m128i v = _mm_cvttps_epi32(_mm_mul_ps(amp4, x));
        __m128i left = _mm_cvttps_epi32(_mm_mul_ps(_mm_cvtepi32_ps(v), pan4));
        __m128i right = _mm_sub_epi32(v, left);
        __m128i lo = _mm_unpacklo_epi32(left, right), hi = _mm_unpackhi_epi32(left, right);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 2 * k), _mm_packs_epi32(lo, hi));
        pos = p3 + step;
        k += 4;
    }
    *position = pos;
    return k;
#else
    (void)position, (void)step, (void)frames, (void)amplitude, (void)pan, (void)data, (void)direct;
    (void)lane, (void)out;
    return 0;
#endif
}

// Renders frames k..frames of a loop whose positions repeat every len samples
// from start (a forward loop, or a whole back-and-forth cycle of a ping-pong
// loop): the fast runs up to each wrap, and at a wrap the index folded back
// into the cycle. Returns the position after the last frame.
template <class Lane>
inline float modplay_render_loop(float pos, float step, int32_t k, int32_t frames, float amplitude, float pan,
                                 const int16_t *data, ModplayDirect direct, int32_t start, int32_t len,
                                 const Lane &lane, int16_t *out) {
    const int32_t end = start + len;
    while (k < frames) {
        k += modplay_render_run(&pos, step, frames - k, amplitude, pan, data, direct, lane, out + 2 * k);
        if (k >= frames) break;
        int32_t i = int32_t(pos);
        float f = pos - float(i);
        if (i >= end) {
            i = start + (i - start) % len;
            pos = float(i) + f;
        }
        pos += step;
        int32_t a = 0, b = 0;
        lane(i, &a, &b);
        modplay_put_frame(out + 2 * k, amplitude, pan, a, b, f);
        k++;
    }
    return pos;
}

// Renders frames k..frames of an unlooped sample of length values read up to
// index last. Returns false when the position passed last: the note has run
// off its sample and the rest of out is silence.
inline bool modplay_render_to_end(float *position, float step, int32_t k, int32_t frames, float amplitude,
                                  float pan, const int16_t *data, int32_t length, int32_t last, int16_t *out) {
    auto lane = [&](int32_t i, int32_t *a, int32_t *b) {
        if (i > last) return false;
        *a = data[i];
        *b = i + 1 < length ? data[i + 1] : data[i];
        return true;
    };
    float pos = *position;
    bool playing = true;
    while (k < frames) {
        k += modplay_render_run(&pos, step, frames - k, amplitude, pan, data, {length}, lane, out + 2 * k);
        if (k >= frames) break;
        int32_t i = int32_t(pos);
        if (i > last) {
            memset(out + 2 * k, 0, size_t(frames - k) * 4);
            playing = false;
            break;
        }
        float f = pos - float(i);
        pos += step;
        int32_t a = 0, b = 0;
        lane(i, &a, &b);
        modplay_put_frame(out + 2 * k, amplitude, pan, a, b, f);
        k++;
    }
    *position = pos;
    return playing;
}
